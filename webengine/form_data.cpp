#include "webengine/form_data.h"

#include "platform/base/text.h"

namespace webengine {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::u16string DecodeComponent(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            bytes += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return platform::FromUtf8(bytes);
}

// The value of a `name="value"` parameter in a header line.
std::optional<std::string> QuotedParameter(std::string_view line, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    size_t at = 0;
    while ((at = line.find(key, at)) != std::string_view::npos) {
        // "name=" must not be the tail of "filename=".
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ';') {
            const size_t start = at + key.size();
            const size_t end = line.find('"', start);
            if (end == std::string_view::npos) return std::nullopt;
            return std::string(line.substr(start, end - start));
        }
        at += key.size();
    }
    return std::nullopt;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && platform::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

FormFields ParseQueryText(std::string_view text) {
    FormFields fields;
    while (!text.empty()) {
        const size_t end = text.find('&');
        const std::string_view pair = text.substr(0, end);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            fields.emplace_back(
                DecodeComponent(pair.substr(0, equals)),
                equals == std::string_view::npos ? u"" : DecodeComponent(pair.substr(equals + 1)));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return fields;
}

std::string MultipartBoundary(std::string_view contentType) {
    const size_t at = contentType.find("boundary=");
    if (at == std::string_view::npos) return {};
    std::string_view value = contentType.substr(at + 9);
    value = value.substr(0, value.find(';'));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::optional<UploadBody> ParseUploadBody(std::string_view body, std::string_view boundary) {
    if (boundary.empty() || !body.starts_with(boundary)) return std::nullopt;
    const std::string separator = "\r\n" + std::string(boundary);
    UploadBody result;
    size_t position = boundary.size();
    for (;;) {
        const std::string_view rest = body.substr(position);
        if (rest == "--\r\n" || rest == "--") return result;
        if (!rest.starts_with("\r\n")) return std::nullopt;
        const size_t headersStart = position + 2;
        const size_t headersEnd = body.find("\r\n\r\n", headersStart);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        const size_t contentStart = headersEnd + 4;
        const size_t contentEnd = body.find(separator, contentStart);
        if (contentEnd == std::string_view::npos) return std::nullopt;

        std::optional<std::string> name;
        std::optional<std::string> fileName;
        std::string contentType;
        std::string_view headers = body.substr(headersStart, headersEnd - headersStart);
        while (!headers.empty()) {
            const size_t lineEnd = headers.find("\r\n");
            const std::string_view line = headers.substr(0, lineEnd);
            if (StartsWithNoCase(line, "Content-Disposition:")) {
                name = QuotedParameter(line, "name");
                fileName = QuotedParameter(line, "filename");
            } else if (StartsWithNoCase(line, "Content-Type:")) {
                std::string_view value = line.substr(13);
                while (!value.empty() && value.front() == ' ')
                    value.remove_prefix(1);
                contentType = value;
            }
            if (lineEnd == std::string_view::npos) break;
            headers.remove_prefix(lineEnd + 2);
        }
        if (!name) return std::nullopt;
        const std::string_view content = body.substr(contentStart, contentEnd - contentStart);
        if (fileName) {
            if (result.file) return std::nullopt;
            result.file = UploadedFile{*name, *fileName, contentType, std::string(content)};
        } else {
            result.fields.emplace_back(platform::FromUtf8(*name), platform::FromUtf8(content));
        }
        position = contentEnd + separator.size();
    }
}

}  // namespace webengine
