/*
 * Converts a registry tree to its text form and back. Writing goes from FormatRegistryText through
 * AppendKey to AppendValue, which picks a readable form only when that form gives back exactly the
 * same bytes, and otherwise writes the type number and the raw bytes. Reading goes line by line:
 * ParseLine either moves `current` to the key of a section or lets a LineReader take a value apart
 * and stores it in that key. The two halves mirror each other, so a change to an escape, a prefix
 * or a byte order has to be made in both.
 */
#include "platform/registry/registry_text.h"

#include <optional>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/registry/registry_types.h"

namespace platform {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// UTF-16 writes a character above U+FFFF as a high unit followed by a low one, for example U+1F600
// as D83D DE00. Either unit without its partner is no character and has no UTF-8 form.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// ----- Writing -----

void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out += ToUtf8(text.substr(i, 2));
            ++i;
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out += FormatNarrow("\\u%04x", static_cast<unsigned>(c));
        } else {
            out += ToUtf8(text.substr(i, 1));
        }
    }
    out += '"';
}

void AppendHexBytes(std::string& out, std::span<const uint8_t> data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) out += ',';
        // High half first: the bytes 0x0A and 0xFF give "0a,ff".
        out += kHexDigits[data[i] >> 4];
        out += kHexDigits[data[i] & 0xF];
    }
}

std::vector<char16_t> CodeUnits(std::span<const uint8_t> data) {
    // Units are stored low byte first, so AC 20 is 0x20AC. Half of an odd size rounds down and
    // would drop the last byte, which is why callers reject odd sizes first.
    std::vector<char16_t> units(data.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return units;
}

// The text of a REG_SZ or REG_EXPAND_SZ value whose bytes are exactly one text and its terminator.
std::optional<std::u16string> ReadableText(std::span<const uint8_t> data) {
    // The bytes 61 00 00 00 are the text "a", and 00 00 is the empty text. 61 00 alone has no
    // terminator, so it gets no readable form and AppendValue writes the raw bytes.
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    const std::vector<char16_t> units = CodeUnits(data);
    if (units.back() != 0) return std::nullopt;
    std::u16string text(units.begin(), units.end() - 1);
    if (text.find(u'\0') != std::u16string::npos) return std::nullopt;
    return text;
}

// The texts of a REG_MULTI_SZ value whose bytes are its texts, each with its terminator, and one more
// terminator; an empty text inside would end the list early, so it has no readable form.
std::optional<std::vector<std::u16string>> ReadableTexts(std::span<const uint8_t> data) {
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    const std::vector<char16_t> units = CodeUnits(data);
    if (units.back() != 0) return std::nullopt;
    std::vector<std::u16string> texts;
    std::u16string current;
    // Stops before the last unit, the terminator of the list itself. The units a 0 b 0 0 give "a"
    // and "b"; a single 0 gives an empty list.
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        if (units[i] != 0) {
            current += units[i];
        } else if (current.empty()) {
            return std::nullopt;
        } else {
            texts.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next text
            // is collected.
            current.clear();
        }
    }
    // Units left over here belong to a text without its own terminator, as in a 0, where the only
    // zero was taken for the end of the list.
    if (!current.empty()) return std::nullopt;
    return texts;
}

void AppendValue(std::string& out, const RegistryValue& value) {
    // The default value is a bare @. A value actually named "@" is written in quotes, so the two
    // stay apart.
    if (value.name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, value.name);
    }
    out += '=';
    const std::span<const uint8_t> data = value.data;
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        if (const auto text = ReadableText(data)) {
            if (value.type == REG_EXPAND_SZ) out += "expand:";
            AppendQuoted(out, *text);
            return;
        }
    } else if (value.type == REG_MULTI_SZ) {
        if (const auto texts = ReadableTexts(data)) {
            out += "multi:";
            for (size_t i = 0; i < texts->size(); ++i) {
                if (i > 0) out += ',';
                AppendQuoted(out, (*texts)[i]);
            }
            return;
        }
    } else if (value.type == REG_DWORD) {
        if (data.size() == 4) {
            // The lowest byte comes first: 78 56 34 12 is written as dword:12345678. The last byte
            // is widened to unsigned before its shift, since it may reach the top bit.
            const uint32_t number = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
            out += FormatNarrow("dword:%08x", number);
            return;
        }
    } else if (value.type == REG_BINARY) {
        out += "hex:";
        AppendHexBytes(out, data);
        return;
    }
    // Reached by types without a form of their own and by values whose bytes do not fit their
    // type's form. A REG_SZ of the bytes 61 00 becomes hex(1):61,00 and a REG_DWORD of three bytes
    // also lands here, so type and length are both kept.
    out += FormatNarrow("hex(%x):", value.type);
    AppendHexBytes(out, data);
}

void AppendKey(std::string& out, const std::string& path, const RegistryKey& key) {
    // The section line is written even for a key without values, because it is the only trace of
    // such a key in the file. Each section carries the full path, so the nesting needs no other
    // mark.
    out += "\n[" + path + "]\n";
    for (size_t i = 0; i < key.ValueCount(); ++i) {
        AppendValue(out, key.Value(i));
        out += '\n';
    }
    for (size_t i = 0; i < key.SubkeyCount(); ++i) {
        const RegistryKey& subkey = key.Subkey(i);
        AppendKey(out, path + "\\" + ToUtf8(subkey.Name()), subkey);
    }
}

// ----- Reading -----

// Reads one line; every method answers false with `error` set when the text does not fit.
class LineReader {
public:
    // Keeps a view, not a copy: the line must outlive the reader. pos_ moves forward only and does
    // not pass the end of the line.
    explicit LineReader(std::string_view line) : line_(line) {}

    bool AtEnd() const { return pos_ == line_.size(); }
    bool Peek(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
    // Sets no error when the prefix is absent, so callers can try one form after another at the
    // same position.
    bool Skip(std::string_view prefix) {
        if (line_.substr(pos_).starts_with(prefix)) {
            pos_ += prefix.size();
            return true;
        }
        return false;
    }
    bool Expect(char c, std::string& error) {
        if (Peek(c)) {
            ++pos_;
            return true;
        }
        error = FormatNarrow("expected '%c'", c);
        return false;
    }

    bool ReadQuoted(std::u16string& text, std::string& error) {
        if (!Expect('"', error)) return false;
        text.clear();
        // Start of the stretch not yet converted. Plain characters are converted in whole
        // stretches, which keeps multi-byte UTF-8 sequences together. In "a\tb" with its quotes,
        // the stretch 1 to 2 gives a, the escape gives a tab, and the stretch 4 to 5 gives b.
        size_t rawStart = pos_;
        auto flushRaw = [&] { text += FromUtf8(line_.substr(rawStart, pos_ - rawStart)); };
        while (pos_ < line_.size()) {
            const char c = line_[pos_];
            if (c == '"') {
                flushRaw();
                ++pos_;
                return true;
            }
            // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would be
            // negative and be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                error = "a control character inside quotes (write it as an escape)";
                return false;
            }
            if (c != '\\') {
                ++pos_;
                continue;
            }
            flushRaw();
            // A backslash as the last character of the line has nothing to escape and ends as a
            // missing closing quote.
            if (++pos_ == line_.size()) break;
            const char escaped = line_[pos_++];
            switch (escaped) {
                case '\\':
                    text += u'\\';
                    break;
                case '"':
                    text += u'"';
                    break;
                case 'n':
                    text += u'\n';
                    break;
                case 'r':
                    text += u'\r';
                    break;
                case 't':
                    text += u'\t';
                    break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!ReadHex(4, unit)) {
                        error = "\\u needs four hexadecimal digits";
                        return false;
                    }
                    // One escape is one UTF-16 unit, so a character above U+FFFF takes two in a
                    // row.
                    text += static_cast<char16_t>(unit);
                    break;
                }
                default:
                    error = FormatNarrow("unknown escape '\\%c'", escaped);
                    return false;
            }
            // The next stretch begins after the escape, whose characters must not be copied as
            // text.
            rawStart = pos_;
        }
        error = "missing closing quote";
        return false;
    }

    // Comma-separated pairs of hexadecimal digits up to the end of the line.
    bool ReadHexBytes(std::vector<uint8_t>& bytes, std::string& error) {
        // `bytes` must come in empty, since its emptiness marks the first pair, the one without a
        // comma before it. Nothing after the prefix is a valid value of no bytes, while a comma at
        // the end of the line fails because two digits must follow it.
        while (!AtEnd()) {
            uint32_t byte = 0;
            if ((!bytes.empty() && !Expect(',', error)) || !ReadHex(2, byte)) {
                error = "expected bytes as two hexadecimal digits separated by commas";
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(byte));
        }
        return true;
    }

    bool ReadHex(size_t digits, uint32_t& value) {
        // The position does not pass the end, so the subtraction cannot wrap. On failure the
        // position stays where it was.
        if (line_.size() - pos_ < digits) return false;
        value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const int digit = HexValue(line_[pos_ + i]);
            if (digit < 0) return false;
            // Each digit shifts the earlier ones by four bits: "1f" gives 1, then 1 * 16 + 15 =
            // 31.
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        pos_ += digits;
        return true;
    }

    // Hexadecimal digits up to `terminator` (a value type in "hex(7):").
    bool ReadHexNumber(char terminator, uint32_t& value) {
        value = 0;
        size_t digits = 0;
        while (pos_ < line_.size() && line_[pos_] != terminator) {
            const int digit = HexValue(line_[pos_++]);
            // Eight digits fill the 32 bits of `value`; a ninth would push the first one out.
            if (digit < 0 || ++digits > 8) return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        // Refuses "hex():", which has no digit. The terminator is left unread for the caller's
        // Expect, which also catches a line that ended without one.
        return digits > 0;
    }

private:
    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::string_view line_;
    size_t pos_ = 0;
};

// The reverse of CodeUnits plus the terminator the readable forms leave out: "a" gives 61 00 00
// 00.
void AppendUnits(std::vector<uint8_t>& bytes, std::u16string_view text) {
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

// Chooses the type by the prefix, with a bare quote meaning REG_SZ. `data` must come in empty,
// because the multi: and hex forms read its emptiness as "first item".
bool ReadValueData(LineReader& reader, DWORD& type, std::vector<uint8_t>& data, std::string& error) {
    std::u16string text;
    const bool expand = reader.Skip("expand:");
    if (expand || reader.Peek('"')) {
        type = expand ? REG_EXPAND_SZ : REG_SZ;
        if (!reader.ReadQuoted(text, error)) return false;
        AppendUnits(data, text);
        return true;
    }
    if (reader.Skip("multi:")) {
        type = REG_MULTI_SZ;
        while (!reader.AtEnd()) {
            if ((!data.empty() && !reader.Expect(',', error)) || !reader.ReadQuoted(text, error))
                return false;
            // The same limit that ReadableTexts keeps when writing: an empty item, or a zero
            // inside one, would put two terminators together or split the item in the stored
            // bytes.
            if (text.empty() || text.find(u'\0') != std::u16string::npos) {
                error = "a multi-string item must not be empty or hold \\u0000";
                return false;
            }
            AppendUnits(data, text);
        }
        // The terminator of the list follows the one of its last text. "a","b" takes 4 + 4 + 2 =
        // 10 bytes, and multi: with nothing after it just these 2.
        data.push_back(0);
        data.push_back(0);
        return true;
    }
    if (reader.Skip("dword:")) {
        type = REG_DWORD;
        uint32_t number = 0;
        if (!reader.ReadHex(8, number)) {
            error = "a dword needs eight hexadecimal digits";
            return false;
        }
        // Lowest byte first, matching AppendValue: 12345678 is stored as 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(static_cast<uint8_t>(number >> shift));
        return true;
    }
    if (reader.Skip("hex:")) {
        type = REG_BINARY;
        return reader.ReadHexBytes(data, error);
    }
    if (reader.Skip("hex(")) {
        if (!reader.ReadHexNumber(')', type) || !reader.Expect(')', error) || !reader.Expect(':', error)) {
            error = "expected hex(type): with the type in hexadecimal";
            return false;
        }
        // Any type number is accepted here, also one that has a readable form, because AppendValue
        // falls back to this form for such types too.
        return reader.ReadHexBytes(data, error);
    }
    error = "unknown value form (expected \"text\", expand:, multi:, dword:, hex: or hex(type):)";
    return false;
}

// A section's path below the root: the components after the root's own name.
bool ReadSectionPath(std::string_view inner, std::u16string_view rootName, std::vector<std::u16string>& path,
                     std::string& error) {
    const std::u16string full = FromUtf8(inner);
    const size_t split = full.find(u'\\');
    // Without a backslash `split` is npos and the whole text is compared, so a section naming only
    // the root passes and gives an empty path, the root itself.
    if (!EqualsNoCase(std::u16string_view(full).substr(0, split), rootName)) {
        error = "the section is not under " + ToUtf8(rootName);
        return false;
    }
    path.clear();
    if (split == std::u16string::npos) return true;
    size_t start = split + 1;
    while (true) {
        const size_t end = full.find(u'\\', start);
        // For the last component `end` is npos and the length becomes very large; substr cuts it
        // at the end of the text. Below the root's name, Software\A gives "Software" and then "A",
        // while a trailing backslash gives an empty component, which is refused.
        const std::u16string_view component = std::u16string_view(full).substr(start, end - start);
        if (!IsValidRegistryKeyName(component)) {
            error = "a key name must have 1 to 255 characters and no control characters";
            return false;
        }
        path.emplace_back(component);
        if (end == std::u16string::npos) return true;
        start = end + 1;
    }
}

// Handles one trimmed, non-empty line; front and back need at least one character. `current`
// carries the open section from line to line and is null until the first one.
bool ParseLine(std::string_view line, std::u16string_view rootName, RegistryKey& root, RegistryKey*& current,
               std::string& error) {
    if (line.front() == '[') {
        // Only the last character closes the section, so a key name may itself contain ']'. This
        // also refuses a lone "[", which keeps the length minus 2 below from wrapping.
        if (line.back() != ']') {
            error = "a section line must end with ']'";
            return false;
        }
        std::vector<std::u16string> path;
        if (!ReadSectionPath(line.substr(1, line.size() - 2), rootName, path, error)) return false;
        // Starts from the root again for each section, since its path is complete and does not
        // depend on the section before.
        current = &root;
        for (const std::u16string& component : path)
            current = &current->AddSubkey(component);
        return true;
    }
    if (!current) {
        error = "a value before the first section";
        return false;
    }
    LineReader reader(line);
    std::u16string name;
    // After @ the name stays empty, which is how the tree names the default value. Quotes with
    // nothing between them lead to the same value.
    if (!reader.Skip("@") && !reader.ReadQuoted(name, error)) return false;
    if (!reader.Expect('=', error)) return false;
    if (current->FindValue(name)) {
        error = "the value is set twice";
        return false;
    }
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    if (!ReadValueData(reader, type, data, error)) return false;
    // The quoted and dword forms stop at their own end, so anything behind them is caught here,
    // before the value reaches the tree.
    if (!reader.AtEnd()) {
        error = "unexpected text after the value";
        return false;
    }
    current->SetValue(name, type, data);
    return true;
}

}  // namespace

bool IsValidRegistryKeyName(std::u16string_view name) {
    // Length is counted in UTF-16 units. A name of 255 units plus terminator just fills the
    // 256-unit buffer DeleteKeyTree enumerates with.
    if (name.empty() || name.size() > 255) return false;
    for (char16_t c : name) {
        // Section paths are written without escapes, so a backslash would split the name in two
        // and a line break would split the section line.
        if (c < 0x20 || c == 0x7F || c == u'\\') return false;
    }
    return true;
}

std::string FormatRegistryText(std::u16string_view rootName, const RegistryKey& root) {
    const std::string rootPath = ToUtf8(rootName);
    // The leading semicolon makes this line a comment that ParseRegistryText skips.
    std::string out = "; " + rootPath + "\n";
    // The root exists without being mentioned, so unlike the keys below it, it gets a section only
    // when it has values to hold.
    if (root.ValueCount() > 0) {
        out += "\n[" + rootPath + "]\n";
        for (size_t i = 0; i < root.ValueCount(); ++i) {
            AppendValue(out, root.Value(i));
            out += '\n';
        }
    }
    for (size_t i = 0; i < root.SubkeyCount(); ++i) {
        const RegistryKey& key = root.Subkey(i);
        AppendKey(out, rootPath + "\\" + ToUtf8(key.Name()), key);
    }
    return out;
}

bool ParseRegistryText(std::string_view text, std::u16string_view rootName, RegistryKey& root,
                       std::string* error) {
    root.Clear();
    RegistryKey* current = nullptr;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed; emptying `text` then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Takes off the carriage return of files edited with CRLF line ends. Spaces inside a
        // quoted text are out of reach, because the closing quote stands behind them.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == ';') continue;
        std::string problem;
        if (!ParseLine(line, rootName, root, current, problem)) {
            // Counts from 1 and includes blank and comment lines, so the number matches what a
            // text editor shows.
            if (error) *error = FormatNarrow("line %u: %s", static_cast<unsigned>(lineNumber), problem);
            // Drops the keys read before the bad line, so that a caller gets the whole file or an
            // empty root.
            root.Clear();
            return false;
        }
    }
    return true;
}

}  // namespace platform
