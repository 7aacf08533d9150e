/*
 * Converts text between UTF-16 and the 8-bit form of a code page through iconv, and maps a code
 * page to its character set. Both directions copy ASCII straight across and open one descriptor
 * per call for the rest, feeding it a character at a time so that a failure costs little. The ANSI
 * code page is a process-wide atomic that the conversions do not consult: the caller passes the
 * page it wants.
 */
#include "platform/base/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {

namespace {

std::atomic<uint32_t> g_ansiCodePage{kDefaultAnsiCodePage};

struct CodePageCharSet {
    uint32_t codePage;
    uint32_t charSet;
};

constexpr CodePageCharSet kCharSets[] = {
    {1252, 0},   {1250, 238}, {1251, 204}, {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178},
    {1257, 186}, {1258, 163}, {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},
};

// Other numbers become "CP" plus the digits, so 1252 gives "CP1252". A number iconv does not know
// is not caught here; it shows later as an invalid Converter.
std::string IconvName(uint32_t codePage) {
    switch (codePage) {
        case 65001:
            return "UTF-8";
        case 20127:
            return "ASCII";
        case 28591:
            return "ISO-8859-1";
        default:
            return "CP" + std::to_string(codePage);
    }
}

// One conversion descriptor for the length of a conversion; invalid when the system lacks the code page.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        // iconv_open reports failure as -1 rather than null, and that value must not be closed.
        if (valid()) iconv_close(cd_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in` whole; false when any of it is not convertible, with `out` then unspecified.
    bool Convert(const char* in, size_t inSize, std::string& out) {
        // Returns the descriptor to its initial state, since an earlier call may have failed
        // halfway through a character.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        char buffer[64];
        auto* source = const_cast<char*>(in);
        while (inSize > 0) {
            char* target = buffer;
            size_t room = sizeof buffer;
            const size_t done = iconv(cd_, &source, &inSize, &target, &room);
            out.append(buffer, static_cast<size_t>(target - buffer));
            // E2BIG only means the buffer is full: its bytes are already appended and the next
            // round goes on from the advanced source. Other errors, an incomplete character at the
            // end included, fail the conversion.
            if (done == static_cast<size_t>(-1) && errno != E2BIG) return false;
        }
        char* target = buffer;
        size_t room = sizeof buffer;
        // A null input flushes what a stateful encoding still holds back.
        if (iconv(cd_, nullptr, nullptr, &target, &room) == static_cast<size_t>(-1)) return false;
        out.append(buffer, static_cast<size_t>(target - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

// Low byte first whatever the host's order, to match "UTF-16LE": 0x20AC gives AC 20.
void AppendUtf16Le(std::string& bytes, char16_t unit) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

uint32_t GetACP() { return g_ansiCodePage.load(std::memory_order_relaxed); }

void SetACP(uint32_t codePage) { g_ansiCodePage.store(codePage, std::memory_order_relaxed); }

bool CharSetFromCodePage(uint32_t codePage, uint32_t& charSet) {
    for (const CodePageCharSet& entry : kCharSets) {
        if (entry.codePage == codePage) {
            charSet = entry.charSet;
            return true;
        }
    }
    return false;
}

std::string ToCodePage(std::u16string_view text, uint32_t codePage) {
    Converter converter(IconvName(codePage), "UTF-16LE");
    std::string result;
    std::string unit;
    std::string converted;
    // One character at a time, so that a character the code page lacks costs only itself.
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
            continue;
        }
        unit.clear();
        AppendUtf16Le(unit, c);
        // A surrogate pair is converted as one character, so a pair the code page lacks gives one
        // "?" and not two.
        const bool pair =
            c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (pair) AppendUtf16Le(unit, text[++i]);
        if (converter.valid() && converter.Convert(unit.data(), unit.size(), converted) &&
            !converted.empty()) {
            result += converted;
        } else {
            result.push_back('?');
        }
    }
    return result;
}

std::u16string FromCodePage(std::string_view bytes, uint32_t codePage) {
    Converter converter("UTF-16LE", IconvName(codePage));
    std::u16string result;
    std::string converted;
    auto appendUtf16 = [&result](const std::string& utf16) {
        for (size_t i = 0; i + 1 < utf16.size(); i += 2)
            result.push_back(static_cast<char16_t>(static_cast<uint8_t>(utf16[i]) |
                                                   (static_cast<uint8_t>(utf16[i + 1]) << 8)));
    };
    size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        // Only a byte that starts a character is tested here. In 932 the bytes 83 5C are one
        // character, and the 5C is skipped with it instead of being read as a backslash.
        if (byte < 0x80) {
            result.push_back(byte);
            ++i;
            continue;
        }
        // The shortest run of bytes from here that reads as text: a multi-byte character takes up to 4.
        bool read = false;
        // For UTF-8 E2 82 AC, lengths 1 and 2 fail as incomplete, length 3 gives U+20AC, and i
        // moves on by 3.
        for (size_t length = 1; converter.valid() && length <= 4 && i + length <= bytes.size(); ++length) {
            if (converter.Convert(bytes.data() + i, length, converted) && !converted.empty()) {
                appendUtf16(converted);
                i += length;
                read = true;
                break;
            }
        }
        // Skipping just one byte keeps the loop moving and lets the next byte start a character of
        // its own.
        if (!read) {
            result.push_back(u'\uFFFD');
            ++i;
        }
    }
    return result;
}

}  // namespace platform
