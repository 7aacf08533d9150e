/*
 * Converts between UTF-16 text and CESU-8 bytes. Encoding takes two passes, one to size the buffer
 * and one to fill it, so Cesu8Length and EncodeCesu8 must split units at the same limits, 0x80 and
 * 0x800. Decoding is one pass that picks a sequence by its lead byte and replaces what it cannot
 * read instead of failing.
 */
#include "platform/script/cesu8.h"

namespace platform::script {

size_t Cesu8Length(std::u16string_view text) {
    size_t length = 0;
    for (char16_t unit : text)
        length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    return length;
}

void EncodeCesu8(std::u16string_view text, char* out) {
    for (char16_t unit : text) {
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (unit >> 12));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
}

std::string ToCesu8(std::u16string_view text) {
    std::string bytes(Cesu8Length(text), '\0');
    EncodeCesu8(text, bytes.data());
    return bytes;
}

std::u16string FromCesu8(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    size_t i = 0;
    const auto continuation = [&](size_t at) {
        return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
    };
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char16_t>(lead);
            ++i;
        } else if ((lead & 0xE0) == 0xC0 && continuation(i + 1)) {
            text += static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else if ((lead & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
            // A surrogate comes out as its own unit: ED A0 BD gives 0xD000 | 0x800 | 0x3D, which
            // is 0xD83D.
            text += static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                          (bytes[i + 2] & 0x3F));
            i += 3;
        } else if ((lead & 0xF8) == 0xF0 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            const char32_t code = ((lead & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) |
                                  ((bytes[i + 2] & 0x3F) << 6) | (bytes[i + 3] & 0x3F);
            // Four bytes can also spell values below 0x10000 or above 0x10FFFF, which have no
            // surrogate pair; the whole sequence then becomes one U+FFFD.
            if (code >= 0x10000 && code <= 0x10FFFF) {
                // U+1F600 less 0x10000 is 0xF600: the top bits, 0x3D, give 0xD83D and the low ten,
                // 0x200, give 0xDE00.
                text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                text += u'\uFFFD';
            }
            i += 4;
        } else {
            text += u'\uFFFD';
            // Only one byte is skipped, so C3 41 gives U+FFFD and then A.
            ++i;
        }
    }
    return text;
}

}  // namespace platform::script
