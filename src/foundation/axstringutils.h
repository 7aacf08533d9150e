// UTF-16/UTF-8 conversion and percent escaping for the property set's URL query form, the URL helpers of
// CKXAxUtil and the HTTP transport. Each conversion counts first and then writes into one buffer of the
// counted size.
//
// The UTF-8 reader is deliberately lenient, as the web engine and the page's script have always been
// served by it: a lead byte fixes how many bytes follow, whatever they are, and a stray continuation byte
// stands for U+0080..U+00BF. It is not the strict decoder of platform/base/text.h, which I/O uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/ccf/ccfdbgp.h"

// Counts the UTF-8 bytes of `length` code units of `text`, or, with a buffer, writes them and returns
// their count, or 0 when they do not fit. A lone surrogate is written as the three bytes of its value.
inline size_t UTF16ToUTF8(const char16_t* text, size_t length, char* buffer, size_t bufferSize) {
    size_t written = 0;
    auto put = [&](uint32_t byte) {
        if (buffer) buffer[written] = static_cast<char>(static_cast<unsigned char>(byte));
        ++written;
    };
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        const bool pair =
            c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            bytes = 4;
            ++i;
        }
        if (buffer && written + bytes > bufferSize) return 0;
        switch (bytes) {
            case 1:
                put(c);
                break;
            case 2:
                put(0xC0 | (c >> 6));
                put(0x80 | (c & 0x3F));
                break;
            case 3:
                put(0xE0 | (c >> 12));
                put(0x80 | ((c >> 6) & 0x3F));
                put(0x80 | (c & 0x3F));
                break;
            default:
                put(0xF0 | (c >> 18));
                put(0x80 | ((c >> 12) & 0x3F));
                put(0x80 | ((c >> 6) & 0x3F));
                put(0x80 | (c & 0x3F));
                break;
        }
    }
    return written;
}

// Converts `byteCount` bytes to UTF-16: counts the code units, or, with a buffer, writes them and returns
// their count (0 when they do not fit). A sequence whose bytes would run past the end is not converted and
// ends the conversion; the writing pass reports it.
inline size_t UTF8ToUTF16(const char* bytes, size_t byteCount, char16_t* buffer, size_t bufferSize) {
    // Subtracting these undoes the lead-byte marks of a sequence of 1 to 6 bytes (32-bit wrapping).
    static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                             0x03C82080u, 0xFA082080u, 0x82082080u};
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t written = 0;
    size_t i = 0;
    while (i < byteCount) {
        const unsigned lead = in[i];
        const size_t trailing = lead < 0xC0   ? 0
                                : lead < 0xE0 ? 1
                                : lead < 0xF0 ? 2
                                : lead < 0xF8 ? 3
                                : lead < 0xFC ? 4
                                              : 5;
        if (trailing > byteCount - i - 1) {
            if (buffer) KX_ASSERT_FAILED_MSG(u"UTF-8 text ends inside a character");
            break;
        }
        uint32_t code = 0;
        for (size_t k = 0; k <= trailing; ++k)
            code = code * 64u + in[i + k];
        code -= kOffsets[trailing];
        i += trailing + 1;

        const size_t units = (code > 0xFFFF && code <= 0x10FFFF) ? 2 : 1;
        if (buffer) {
            if (written + units > bufferSize) return 0;
            if (code <= 0xFFFF) {
                buffer[written] = static_cast<char16_t>(code);
            } else if (code > 0x10FFFF) {
                buffer[written] = u'\xFFFD';
            } else {
                code -= 0x10000;
                buffer[written] = static_cast<char16_t>(0xD800 + (code >> 10));
                buffer[written + 1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            }
        }
        written += units;
    }
    return written;
}

// Converts NUL-terminated UTF-8 to UTF-16. The terminator takes part in the conversion and the result
// ends at the first NUL code unit, so an overlong NUL (C0 80) also ends the text.
inline std::u16string UTF8ToCString(const char* text) {
    if (!text) {
        KX_ASSERT_FAILED_MSG(u"Null UTF-8 text");
        return {};
    }
    const size_t byteCount = std::strlen(text) + 1;
    std::u16string result(UTF8ToUTF16(text, byteCount, nullptr, 0), u'\0');
    UTF8ToUTF16(text, byteCount, result.data(), result.size());
    const size_t end = result.find(u'\0');
    if (end != std::u16string::npos) result.resize(end);
    return result;
}

namespace axstringutils_detail {

// Bytes that a URL query carries as they are: letters, digits and ! ' ( ) * - . / : _ ~.
inline constexpr auto kUnreservedBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[static_cast<size_t>(c)] = table[static_cast<size_t>(c - 'A' + 'a')] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<size_t>(c)] = true;
    for (char c : std::string_view("!'()*-./:_~"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

inline constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// The value of a hexadecimal digit of either case, or -1.
inline int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace axstringutils_detail

inline bool IsURLUnsafeByte(unsigned char byte) { return !axstringutils_detail::kUnreservedBytes[byte]; }

inline void AppendPercentEscape(unsigned char byte, std::u16string& out) {
    using axstringutils_detail::kHexDigits;
    const char16_t escape[3] = {u'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    out.append(escape, 3);
}

// Appends the text as escaped UTF-8: a space becomes "%20" (never "+"), "é" becomes "%c3%a9".
inline bool AppendURLEncodedUTF8(std::u16string_view text, std::u16string& out) {
    using axstringutils_detail::kHexDigits;
    if (text.empty()) return true;
    const size_t count = UTF16ToUTF8(text.data(), text.size(), nullptr, 0);
    std::string bytes(count, '\0');
    if (UTF16ToUTF8(text.data(), text.size(), bytes.data(), count) != count) {
        KX_ASSERT_FAILED_MSG(u"UTF-8 conversion did not fill its buffer");
        return false;
    }
    size_t escapedLength = 0;
    for (char c : bytes)
        escapedLength += IsURLUnsafeByte(static_cast<unsigned char>(c)) ? 3 : 1;
    const size_t start = out.size();
    out.resize(start + escapedLength);
    char16_t* next = out.data() + start;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsURLUnsafeByte(byte)) {
            *next++ = u'%';
            *next++ = kHexDigits[byte >> 4];
            *next++ = kHexDigits[byte & 0x0F];
        } else {
            *next++ = static_cast<char16_t>(byte);
        }
    }
    return true;
}

// Undoes the escaping: "%xx" gives the byte xx, "+" a space, any other character its own code as a byte;
// the bytes are then read as UTF-8. Text with a character above U+00FF or a "%" without two hexadecimal
// digits fails with an empty output.
inline bool URLDecodeUTF8(std::u16string_view text, std::u16string& out) {
    using axstringutils_detail::HexDigitValue;
    out.clear();
    if (text.empty()) return true;
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        int byte = c;
        if (c == u'%') {
            const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
            const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
            byte = low >= 0 ? high * 16 + low : 0x100;
            i += 2;
        } else if (c == u'+') {
            byte = ' ';
        }
        if (byte > 0xFF) {
            KX_ASSERT_FAILED_MSG(u"Invalid URL-encoded text");
            return false;
        }
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(byte)));
    }
    out = UTF8ToCString(bytes.c_str());
    return true;
}
