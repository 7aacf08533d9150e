/*
 * Converts text between UTF-16, UTF-8 and single bytes, maps and compares case, and reads and
 * writes integers. Encoding measures first and writes second, and both passes read code points
 * through the same helper, so their sizes agree. Decoding and the well-formedness check share the
 * tests for lead bytes and ranges. Malformed input does not fail a conversion: it turns into
 * U+FFFD. The functions keep no state between calls except a locale made once for case mapping.
 */
#include "platform/base/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code points from 0x10000 need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
// give 0xD83D and whose low ten bits 0x200 give 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// A locale object for case mapping that does not depend on what the process set with setlocale.
locale_t CaseLocale() {
    // Made on first use and kept for the life of the process. Where C.UTF-8 is not available, the
    // plain C locale takes its place.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

// The whole text must be one decimal number, apart from spaces and tabs around it: " 42 " gives
// 42, while "12px", an empty text or a value outside the range of T gives nullopt.
template <typename T>
std::optional<T> ParseInteger(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    if (begin == end || end - begin > 40) return std::nullopt;
    std::string narrow;
    for (size_t i = begin; i < end; ++i) {
        char16_t c = text[i];
        // Must come before the cast, which drops the high byte: U+0131 would otherwise pass as the
        // digit '1' (0x31).
        if (c > 0x7F) return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    const char* first = narrow.data();
    // from_chars accepts a minus sign but not a plus.
    if (*first == '+') ++first;
    T value{};
    auto [ptr, ec] = std::from_chars(first, narrow.data() + narrow.size(), value);
    if (ec != std::errc() || ptr != narrow.data() + narrow.size()) return std::nullopt;
    return value;
}

}  // namespace

namespace {

// The code point at text[i], with a surrogate pair taken whole and a lone surrogate replaced; moves `i`
// past what it took.
char32_t CodePointAt(std::u16string_view text, size_t& i) {
    char32_t c = text[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    // A high surrogate counts only with a low one right after it; at the end of the text, or
    // before anything else, it is a lone one.
    if (c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return kReplacement;
}

// Whether the eight code units at `units` are all ASCII.
bool IsAsciiRun(const char16_t* units) {
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, units, sizeof low);
    std::memcpy(&high, units + 4, sizeof high);
    // The mask tests each 16-bit unit for a bit above the low seven. The pattern is the same in
    // every unit, so the order of bytes in memory does not matter.
    return ((low | high) & 0xFF80FF80FF80FF80ULL) == 0;
}

}  // namespace

size_t Utf8Length(std::u16string_view text) {
    // Without surrogates every code unit is a code point: a loop without branches counts them, passing
    // over runs of ASCII, most of a page's text, eight code units at a time.
    size_t bytes = text.size();
    unsigned surrogates = 0;
    const auto count = [&](char16_t c) {
        // Each unit starts with one byte from text.size(); U+00E9 passes the first test and makes
        // 2, U+20AC passes both and makes 3.
        bytes += static_cast<size_t>(c >= 0x80) + static_cast<size_t>(c >= 0x800);
        surrogates |= static_cast<unsigned>((c & 0xF800) == 0xD800);
    };
    size_t i = 0;
    for (; text.size() - i >= 8; i += 8) {
        if (IsAsciiRun(text.data() + i)) continue;
        for (size_t k = 0; k < 8; ++k)
            count(text[i + k]);
    }
    for (; i < text.size(); ++i)
        count(text[i]);
    // With surrogates the quick count is wrong, since a pair adds 3 + 3 bytes where it needs 4; so
    // the text is counted again by code point.
    if (surrogates == 0) return bytes;
    bytes = 0;
    for (size_t at = 0; at < text.size();) {
        const char32_t c = CodePointAt(text, at);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return bytes;
}

// Writes no terminator and checks no bound: `out` must have room for Utf8Length(text) bytes.
// Returns the position after the last byte written. U+20AC, for example, becomes E2 82 AC.
char* WriteUtf8(std::u16string_view text, char* out) {
    for (size_t i = 0; i < text.size();) {
        // Runs of ASCII, most of a page's text, go eight code units at a time.
        while (text.size() - i >= 8 && IsAsciiRun(text.data() + i)) {
            for (size_t k = 0; k < 8; ++k)
                out[k] = static_cast<char>(text[i + k]);
            out += 8;
            i += 8;
        }
        // The runs above may have reached the end, where text[i] must not be read.
        if (i == text.size()) break;
        if (text[i] < 0x80) {
            *out++ = static_cast<char>(text[i++]);
            continue;
        }
        const char32_t c = CodePointAt(text, i);
        if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
        } else {
            if (c < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (c >> 12));
            } else {
                *out++ = static_cast<char>(0xF0 | (c >> 18));
                *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            }
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out(Utf8Length(text), '\0');
    WriteUtf8(text, out.data());
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    AppendFromUtf8(text, out);
    return out;
}

namespace {

// The bytes that follow a UTF-8 lead byte; 0 for a byte that starts no sequence.
int Utf8Continuations(unsigned char lead) {
    return lead >= 0xF0 && lead <= 0xF4   ? 3
           : lead >= 0xE0 && lead <= 0xEF ? 2
           : lead >= 0xC2 && lead <= 0xDF ? 1
                                          : 0;
}

// Whether the first continuation byte after `lead` makes an overlong form, a surrogate or a code point past
// U+10FFFF.
bool OutOfRange(unsigned char lead, unsigned char first) {
    return (lead == 0xE0 && first < 0xA0) || (lead == 0xED && first > 0x9F) ||
           (lead == 0xF0 && first < 0x90) || (lead == 0xF4 && first > 0x8F);
}

}  // namespace

void AppendFromUtf8(std::string_view text, std::u16string& out) {
    // Enough for the whole result, since no sequence makes more units than it has bytes: four
    // bytes make two units, three make one.
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Zero means a stray continuation byte, or a lead that could only start an overlong form
        // or a value past U+10FFFF; each such byte is replaced on its own.
        const int extra = Utf8Continuations(b);
        if (extra == 0) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // A broken sequence becomes one replacement for its longest valid start (the maximal subpart).
        char32_t cp = b & (0x3F >> extra);
        // Counts the continuation bytes accepted so far. In E2 82 41 it stops at 1: E2 82 becomes
        // one replacement, and 41 is read again as the letter A.
        int taken = 0;
        while (taken < extra && i + 1 + taken < text.size()) {
            auto cont = static_cast<unsigned char>(text[i + 1 + taken]);
            if ((cont & 0xC0) != 0x80) break;
            // Only the first continuation byte can show these errors. Refusing it leaves `taken`
            // at 0, so just the lead is passed over: ED A0 80, an encoded surrogate, gives three
            // replacements.
            if (taken == 0 && OutOfRange(b, cont)) break;
            cp = (cp << 6) | (cont & 0x3F);
            ++taken;
        }
        i += 1 + taken;
        if (taken < extra) {
            out.push_back(kReplacement);
            continue;
        }
        AppendUtf16(out, cp);
    }
}

// True when AppendFromUtf8 would have nothing to replace. Empty text is well formed, and so is a
// properly encoded U+FFFD.
bool IsWellFormedUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // ASCII, most of a page, eight bytes at a time.
        while (text.size() - i >= 8) {
            uint64_t block = 0;
            std::memcpy(&block, text.data() + i, sizeof block);
            if (block & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == text.size()) break;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const auto extra = static_cast<size_t>(Utf8Continuations(lead));
        // The lead and its continuations need extra + 1 bytes; E2 82 at the end leaves 2, which is
        // not more than 2, and fails before the loop could read past the text.
        if (extra == 0 || text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80 || (k == 1 && OutOfRange(lead, next))) return false;
        }
        i += 1 + extra;
    }
    return true;
}

// Each byte becomes the code unit of the same number. The unsigned cast matters where char is
// signed: 0xE9 would otherwise widen to 0xFFE9.
std::u16string WidenLatin1(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

// Undoes WidenLatin1 exactly for units up to 0xFF; above that the high byte is lost, so U+20AC
// becomes 0xAC.
std::string NarrowLowByte(std::u16string_view text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(text[i] & 0xFF);
    return out;
}

char16_t ToUpper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    auto upper = towupper_l(static_cast<wint_t>(c), CaseLocale());
    // A mapping that does not fit one code unit is dropped and the character stays as it was.
    return upper < 0x10000 ? static_cast<char16_t>(upper) : c;
}

char16_t ToLower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    auto lower = towlower_l(static_cast<wint_t>(c), CaseLocale());
    return lower < 0x10000 ? static_cast<char16_t>(lower) : c;
}

// Maps unit by unit, so the length does not change and characters made of surrogate pairs keep
// their case.
std::u16string ToUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        c = ToUpper(c);
    return out;
}

std::u16string ToLower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        c = ToLower(c);
    return out;
}

// Orders by upper-case code unit, not by the rules of a language: '_' (0x5F) sorts after every
// ASCII letter, because 'Z' is 0x5A. When one text begins the other, the shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        // Names are mostly the same characters, or ASCII, which need no look-up in the locale.
        if (x == y) continue;
        x = x < 0x80 ? ((x >= u'a' && x <= u'z') ? static_cast<char16_t>(x - 32) : x) : ToUpper(x);
        y = y < 0x80 ? ((y >= u'a' && y <= u'z') ? static_cast<char16_t>(y - 32) : y) : ToUpper(y);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// Folds ASCII letters only; bytes from 0x80 up must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

std::optional<int32_t> ParseInt32(std::u16string_view text) { return ParseInteger<int32_t>(text); }

std::optional<int64_t> ParseInt64(std::u16string_view text) { return ParseInteger<int64_t>(text); }

// Reads as far as the digits go and never fails: " 12px" gives 12, and text without a leading
// number gives 0. Values out of range stop at the nearest limit.
int32_t ParseLeadingInt32(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    // Capping at 2147483648 after each digit keeps value * 10 within 64 bits however many digits
    // follow. The cap is one above INT32_MAX so that -2147483648 can still be reached.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{INT32_MAX} + 1);
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::u16string ToU16(int64_t value) {
    auto s = std::to_string(value);
    return WidenLatin1(s);
}

// `size` counts code units with the terminator included: "hello" into a buffer of 4 leaves "hel"
// and a null. A null buffer or a size below 1 writes nothing.
void CopyTextToBuffer(std::u16string_view text, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return;
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = u'\0';
}

}  // namespace platform
