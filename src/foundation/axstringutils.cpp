// The conversions of axstringutils.h. A request that carries a record list escapes megabytes of text and a
// reply converts as much, so each conversion makes one pass over its text into an output allocated once.
// Escaping and unescaping look at 64 code units at a time: vector compares give a bit for each unit that
// needs work, plain runs between those units are copied a block at a time, and each marked unit is handled
// on its own, ASCII through a table rather than branches. Text other than ASCII goes the general way.

#include "foundation/axstringutils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <experimental/simd>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/ccf/ccfdbgp.h"

namespace {

namespace stdx = std::experimental;

// Eight code units, one vector register on any x86-64 machine.
using Units = stdx::simd<uint16_t, stdx::simd_abi::deduce_t<uint16_t, 8>>;
using UnitMask = Units::mask_type;
constexpr ptrdiff_t kBlock = static_cast<ptrdiff_t>(Units::size());

Units LoadUnits(const char16_t* text) {
    return Units(reinterpret_cast<const uint16_t*>(text), stdx::element_aligned);
}

void StoreUnits(const Units& units, char16_t* out) {
    units.copy_to(reinterpret_cast<uint16_t*>(out), stdx::element_aligned);
}

// A window: the 64 code units whose bits a test sets in one word.
constexpr ptrdiff_t kWindow = 64;
// Runs are copied two blocks to a step, so a copy reads and writes up to this far past a window's end.
constexpr ptrdiff_t kCopyOvershoot = 2 * kBlock;

// Bit k is set when the test holds for text[k], 0 <= k < 64. (The bits of a simd_mask come out through
// libstdc++'s __to_bitset, which the later standard simd calls to_bitset.)
template <typename Test>
uint64_t WindowBits(const char16_t* text, Test test) {
    uint64_t bits = 0;
    for (ptrdiff_t block = 0; block < kWindow / kBlock; ++block) {
        const UnitMask mask = test(LoadUnits(text + block * kBlock));
        bits |= static_cast<uint64_t>(mask.__to_bitset().to_ullong()) << (block * kBlock);
    }
    return bits;
}

// Copies `count` units, up to a window's; reads and writes whole pairs of blocks, so up to
// kCopyOvershoot - 1 units past the run, which later output overwrites.
void CopyRun(const char16_t* from, char16_t* to, ptrdiff_t count) {
    // The first pair of blocks outside the loop: most runs between escapes end within it.
    StoreUnits(LoadUnits(from), to);
    StoreUnits(LoadUnits(from + kBlock), to + kBlock);
    for (ptrdiff_t k = 2 * kBlock; k < count; k += 2 * kBlock) {
        StoreUnits(LoadUnits(from + k), to + k);
        StoreUnits(LoadUnits(from + k + kBlock), to + k + kBlock);
    }
}

// ----- Escaping -----

// Bytes that a URL query carries as they are: letters, digits and ! ' ( ) * - . / : _ ~.
constexpr auto kUnreservedBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[static_cast<size_t>(c)] = table[static_cast<size_t>(c - 'A' + 'a')] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<size_t>(c)] = true;
    for (char c : std::string_view("!'()*-./:_~"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// Bit k is set when text[k] is to be escaped, 0 <= k < 64.
#if defined(__SSE2__)
uint64_t EscapedBits(const char16_t* text) {
    // Sixteen units to a test rather than eight: saturated to bytes, the units of the set (all ASCII) stay
    // as they are and every other unit becomes a byte outside it (0x80-0xFF, or 0 from U+8000 on).
    // A range takes two steps: adding moves it, and only it, to the lowest signed bytes.
    const auto within = [](__m128i bytes, char first, char last) {
        const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - first)));
        return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + (last - first) + 1)));
    };
    const auto is = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    uint64_t kept = 0;
    for (ptrdiff_t half = 0; half < kWindow; half += 2 * kBlock) {
        const __m128i bytes =
            _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + half)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + half + kBlock)));
        // Folding the case of letters first.
        const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        const __m128i letter = within(folded, 'a', 'z');
        const __m128i digitOrMark = within(bytes, '-', ':');
        const __m128i quoteToStar = within(bytes, '\'', '*');
        const __m128i single = _mm_or_si128(_mm_or_si128(is(bytes, '!'), is(bytes, '_')), is(bytes, '~'));
        const __m128i unreserved =
            _mm_or_si128(_mm_or_si128(letter, digitOrMark), _mm_or_si128(quoteToStar, single));
        kept |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(unreserved))) << half;
    }
    return ~kept;
}
#else
UnitMask Within(const Units& units, char16_t first, char16_t last) {
    return Units(units - Units(first)) <= Units(static_cast<uint16_t>(last - first));
}

// The set tested on a block (folding the case of letters first).
UnitMask AreUnreserved(const Units& units) {
    return Within(units | Units(0x20), u'a', u'z') || Within(units, u'-', u':') ||
           Within(units, u'\'', u'*') || units == Units(u'!') || units == Units(u'_') || units == Units(u'~');
}

uint64_t EscapedBits(const char16_t* text) { return ~WindowBits(text, AreUnreserved); }
#endif

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// The escaped form of each ASCII character in its first three code units and its length in the fourth, so
// that one 8-byte store writes it whatever its length; the writer keeps room for that store behind its
// output.
constexpr auto kAsciiEscapes = [] {
    std::array<uint64_t, 128> table{};
    for (size_t c = 0; c < table.size(); ++c) {
        const std::array<uint64_t, 4> units =
            kUnreservedBytes[c] ? std::array<uint64_t, 4>{c, 0, 0, 1}
                                : std::array<uint64_t, 4>{u'%', kHexDigits[c >> 4], kHexDigits[c & 0x0F], 3};
        table[c] = units[0] | units[1] << 16 | units[2] << 32 | units[3] << 48;
    }
    return table;
}();

// The UTF-8 bytes of the code unit at text[i], together with the low surrogate after it when the two are
// a pair; a lone surrogate gives the three bytes of its own value. Moves `i` past what it read.
size_t ReadUTF8Bytes(const char16_t* text, size_t length, size_t& i, unsigned char bytes[4]) {
    uint32_t c = text[i++];
    if (c < 0x80) {
        bytes[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i < length && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
        bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 4;
    }
    bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
}

struct EscapeProgress {
    const char16_t* from;
    char16_t* to;
};

// Escapes the character at `from` (and its low surrogate, when the two are a pair).
EscapeProgress EscapeOne(const char16_t* from, const char16_t* end, char16_t* to) {
    if (*from < 0x80) {
        const uint64_t escape = kAsciiEscapes[*from];
        std::memcpy(to, &escape, sizeof escape);
        return {from + 1, to + (escape >> 48)};
    }
    unsigned char bytes[4];
    size_t read = 0;
    const size_t count = ReadUTF8Bytes(from, static_cast<size_t>(end - from), read, bytes);
    for (size_t k = 0; k < count; ++k) {
        to[0] = u'%';
        to[1] = kHexDigits[bytes[k] >> 4];
        to[2] = kHexDigits[bytes[k] & 0x0F];
        to += 3;
    }
    return {from + read, to};
}

// ----- Unescaping and UTF-8 -----

// The value of each hexadecimal digit of either case; -1 for every other character up to U+00FF.
constexpr auto kHexValues = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 10; ++c)
        table[static_cast<size_t>('0' + c)] = static_cast<int8_t>(c);
    for (int c = 0; c < 6; ++c)
        table[static_cast<size_t>('a' + c)] = table[static_cast<size_t>('A' + c)] =
            static_cast<int8_t>(10 + c);
    return table;
}();

int HexDigitValue(char16_t c) { return c <= 0xFF ? kHexValues[c] : -1; }

// The byte of escaped text at text[at] ("%xx", "+" for a space, or a character up to U+00FF) and where the
// text goes on; the byte is -1 when the text there is not escaped text.
struct EscapedByte {
    int byte;
    size_t next;
};

EscapedByte ReadEscapedByte(const char16_t* text, size_t length, size_t at) {
    const char16_t c = text[at];
    if (c == u'%') {
        if (length - at < 3) return {-1, at};
        const int high = HexDigitValue(text[at + 1]);
        const int low = HexDigitValue(text[at + 2]);
        if ((high | low) < 0) return {-1, at};
        return {high * 16 + low, at + 3};
    }
    if (c > 0xFF) return {-1, at};
    return {c == u'+' ? ' ' : c, at + 1};
}

bool IsEscapedText(const char16_t* text, size_t length, size_t at) {
    while (at < length) {
        const EscapedByte read = ReadEscapedByte(text, length, at);
        if (read.byte < 0) return false;
        at = read.next;
    }
    return true;
}

// The lenient reading of a sequence: the lead byte fixes how many bytes follow (none for 0x00-0xBF), and
// subtracting the offset for that length undoes the lead-byte marks once the bytes are accumulated six
// bits at a time (in 32-bit arithmetic that wraps).
constexpr size_t TrailingBytes(unsigned lead) {
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}
constexpr uint32_t kSequenceOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                          0x03C82080u, 0xFA082080u, 0x82082080u};

// Writes the code point of a sequence: one unit up to U+FFFF (surrogate values included), a pair up to
// U+10FFFF, U+FFFD above. Returns the number of units; with `out` null it only counts them.
size_t PutCodePoint(uint32_t code, char16_t* out) {
    if (code <= 0xFFFF || code > 0x10FFFF) {
        if (out) out[0] = code <= 0xFFFF ? static_cast<char16_t>(code) : u'\xFFFD';
        return 1;
    }
    if (out) {
        code -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (code >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
    return 2;
}

void ReportCutSequence() { KX_ASSERT_FAILED_MSG(u"UTF-8 text ends inside a character"); }

bool HasZeroByte(uint64_t block) {
    return ((block - 0x0101010101010101u) & ~block & 0x8080808080808080u) != 0;
}

struct Converted {
    size_t units;
    size_t firstNul;  // where the first NUL unit went, or npos
};

// Reads `byteCount` bytes as UTF-8 into `out`, which has room for one unit per byte (a pair takes at least
// four bytes), or only counts the units when `out` is null. A sequence whose bytes would run past the end
// ends the conversion and, when `reportCut`, is reported.
Converted ConvertUTF8(const unsigned char* bytes, size_t byteCount, char16_t* out, bool reportCut) {
    Converted converted{0, std::u16string::npos};
    size_t i = 0;
    while (i < byteCount) {
        // ASCII other than NUL goes eight bytes to a step.
        while (byteCount - i >= 8) {
            uint64_t block;
            std::memcpy(&block, bytes + i, sizeof block);
            if ((block & 0x8080808080808080u) != 0 || HasZeroByte(block)) break;
            if (out) {
                for (size_t k = 0; k < 8; ++k)
                    out[converted.units + k] = bytes[i + k];
            }
            converted.units += 8;
            i += 8;
        }
        if (i == byteCount) break;
        const unsigned lead = bytes[i];
        const size_t trailing = TrailingBytes(lead);
        if (trailing > byteCount - i - 1) {
            if (reportCut) ReportCutSequence();
            break;
        }
        uint32_t code = lead;
        for (size_t k = 1; k <= trailing; ++k)
            code = code * 64u + bytes[i + k];
        code -= kSequenceOffsets[trailing];
        if (code == 0 && converted.firstNul == std::u16string::npos) converted.firstNul = converted.units;
        converted.units += PutCodePoint(code, out ? out + converted.units : nullptr);
        i += trailing + 1;
    }
    return converted;
}

}  // namespace

size_t UTF16ToUTF8(const char16_t* text, size_t length, char* buffer, size_t bufferSize) {
    size_t written = 0;
    for (size_t i = 0; i < length;) {
        unsigned char bytes[4];
        const size_t count = ReadUTF8Bytes(text, length, i, bytes);
        if (buffer) {
            if (written + count > bufferSize) return 0;
            std::memcpy(buffer + written, bytes, count);
        }
        written += count;
    }
    return written;
}

size_t UTF8ToUTF16(const char* bytes, size_t byteCount, char16_t* buffer, size_t bufferSize) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    const size_t count = ConvertUTF8(in, byteCount, nullptr, false).units;
    if (!buffer) return count;
    if (count > bufferSize) return 0;
    return ConvertUTF8(in, byteCount, buffer, true).units;
}

std::u16string UTF8ToCString(const char* text) {
    if (!text) {
        KX_ASSERT_FAILED_MSG(u"Null UTF-8 text");
        return {};
    }
    const size_t byteCount = std::strlen(text) + 1;
    std::u16string result(byteCount, u'\0');
    const Converted converted =
        ConvertUTF8(reinterpret_cast<const unsigned char*>(text), byteCount, result.data(), true);
    result.resize(std::min(converted.units, converted.firstNul));
    return result;
}

size_t FindUnit(std::u16string_view text, char16_t unit, size_t from) {
    const char16_t* const begin = text.data();
    const auto size = static_cast<ptrdiff_t>(text.size());
    auto at = static_cast<ptrdiff_t>(std::min(from, text.size()));
    for (; size - at >= kWindow; at += kWindow) {
        const uint64_t found =
            WindowBits(begin + at, [unit](const Units& units) { return units == Units(unit); });
        if (found != 0) return static_cast<size_t>(at + __builtin_ctzll(found));
    }
    for (; at < size; ++at) {
        if (begin[at] == unit) return static_cast<size_t>(at);
    }
    return std::u16string_view::npos;
}

bool IsURLUnsafeByte(unsigned char byte) { return !kUnreservedBytes[byte]; }

void AppendPercentEscape(unsigned char byte, std::u16string& out) {
    const char16_t escape[3] = {u'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    out.append(escape, 3);
}

bool AppendURLEncodedUTF8(std::u16string_view text, std::u16string& out) {
    if (text.empty()) return true;
    const char16_t* from = text.data();
    const char16_t* const end = from + text.size();
    // Room for the text with a third of it escaped, which a query's values rarely pass; more grows the
    // string as appending does. Counting the exact length first cost a third of the time.
    out.reserve(out.size() + text.size() + text.size() / 2);

    // The text is escaped a chunk at a time into a buffer on the stack and appended from there: stores
    // that stay in the cache and one copy cost less than scattered stores into a large string. A character
    // escapes to at most nine units (a surrogate pair to twelve); a chunk's last escape or run copy may
    // write past its end.
    constexpr ptrdiff_t kChunk = 4 * kWindow;
    char16_t buffer[9 * kChunk + 12 + kCopyOvershoot];
    while (from != end) {
        const char16_t* const stop = from + std::min(kChunk, end - from);
        char16_t* to = buffer;
        while (stop - from >= kWindow && end - from >= kWindow + kCopyOvershoot) {
            // The runs of unreserved characters are copied, ASCII to escape looked up in the table and other
            // characters converted one by one: no unit at or above U+0080 is unreserved, so one test finds
            // all of them.
            ptrdiff_t done = 0;
            for (uint64_t escaped = EscapedBits(from); escaped != 0; escaped &= escaped - 1) {
                const ptrdiff_t at = __builtin_ctzll(escaped);
                CopyRun(from + done, to, at - done);
                to += at - done;
                if (from[at] < 0x80) {
                    const uint64_t escape = kAsciiEscapes[from[at]];
                    std::memcpy(to, &escape, sizeof escape);
                    to += escape >> 48;
                    done = at + 1;
                } else {
                    // A pair may end one unit past the window: its text is there, kCopyOvershoot is left.
                    const EscapeProgress progress = EscapeOne(from + at, end, to);
                    to = progress.to;
                    done = progress.from - from;
                    // The low surrogate of a pair went with its high one (its bit, when in the window).
                    if (done > at + 1) escaped &= ~(uint64_t{2} << at);
                }
            }
            if (done < kWindow) {
                CopyRun(from + done, to, kWindow - done);
                to += kWindow - done;
                done = kWindow;
            }
            from += done;
        }
        while (from < stop) {
            const EscapeProgress progress = EscapeOne(from, end, to);
            from = progress.from;
            to = progress.to;
        }
        out.append(buffer, static_cast<size_t>(to - buffer));
    }
    return true;
}

bool URLDecodeUTF8(std::u16string_view text, std::u16string& out) {
    out.clear();
    if (text.empty()) return true;
    auto fail = [&out] {
        out.clear();
        KX_ASSERT_FAILED_MSG(u"Invalid URL-encoded text");
        return false;
    };
    const char16_t* const in = text.data();
    const ptrdiff_t length = static_cast<ptrdiff_t>(text.size());
    // Every character gives at most one byte and every byte at most one code unit.
    out.resize(text.size());
    char16_t* const begin = out.data();
    char16_t* to = begin;
    size_t firstNul = std::u16string::npos;
    bool cut = false;
    // The characters U+0001..U+007F other than "%" and "+" stand for themselves, whole sequences of one
    // byte; every other character is special.
    auto areSpecial = [](const Units& units) {
        return Units(units - Units(1)) >= Units(0x7F) || units == Units(u'%') || units == Units(u'+');
    };
    auto isPlain = [](char16_t c) { return c - 1u < 0x7Fu && c != u'%' && c != u'+'; };
    // An escape of ASCII other than NUL, the most common special, gives its character; else -1.
    auto asciiEscape = [](const char16_t* at) {
        const int high = HexDigitValue(at[1]);
        const int low = HexDigitValue(at[2]);
        const int byte = high * 16 + low;
        return at[0] == u'%' && (high | low) >= 0 && static_cast<unsigned>(byte - 1) < 0x7Fu ? byte : -1;
    };
    ptrdiff_t i = 0;
    for (;;) {
        // Whole windows while the text lasts: the runs between specials are copied, and escapes of ASCII
        // decoded in place; any other special leaves the window for the general way below.
        while (length - i >= kWindow + kCopyOvershoot) {
            ptrdiff_t done = 0;
            uint64_t special = WindowBits(in + i, areSpecial);
            for (; special != 0; special &= special - 1) {
                const ptrdiff_t at = __builtin_ctzll(special);
                CopyRun(in + i + done, to, at - done);
                to += at - done;
                done = at;
                const int byte = asciiEscape(in + i + at);
                if (byte < 0) break;
                *to++ = static_cast<char16_t>(byte);
                done = at + 3;
            }
            if (special != 0) {
                i += done;
                break;
            }
            if (done < kWindow) {
                CopyRun(in + i + done, to, kWindow - done);
                to += kWindow - done;
                done = kWindow;
            }
            i += done;
        }
        while (i < length && isPlain(in[i]))
            *to++ = in[i++];
        if (i == length) break;
        if (length - i >= 3) {
            if (const int byte = asciiEscape(in + i); byte >= 0) {
                *to++ = static_cast<char16_t>(byte);
                i += 3;
                continue;
            }
        }

        const EscapedByte first = ReadEscapedByte(in, static_cast<size_t>(length), static_cast<size_t>(i));
        const int lead = first.byte;
        if (lead < 0) return fail();
        i = static_cast<ptrdiff_t>(first.next);
        if (lead == 0) break;  // the bytes end at their first NUL
        const size_t trailing = TrailingBytes(static_cast<unsigned>(lead));
        uint32_t code = static_cast<uint32_t>(lead);
        size_t taken = 0;
        bool ended = false;
        for (; taken < trailing; ++taken) {
            const EscapedByte read =
                i < length ? ReadEscapedByte(in, static_cast<size_t>(length), static_cast<size_t>(i))
                           : EscapedByte{0, static_cast<size_t>(i)};
            if (read.byte < 0) return fail();
            i = static_cast<ptrdiff_t>(read.next);
            if (read.byte == 0) {
                ended = true;
                break;
            }
            code = code * 64u + static_cast<uint32_t>(read.byte);
        }
        if (ended) {
            // The bytes ended inside the sequence: their terminating NUL stands in for its last byte, and
            // a sequence short of more than that is not converted.
            if (taken + 1 < trailing) {
                cut = true;
                break;
            }
            code *= 64u;
        }
        code -= kSequenceOffsets[trailing];
        if (code == 0 && firstNul == std::u16string::npos) firstNul = static_cast<size_t>(to - begin);
        to += PutCodePoint(code, to);
        if (ended) break;
    }
    if (!IsEscapedText(in, static_cast<size_t>(length), static_cast<size_t>(i))) return fail();
    if (cut) ReportCutSequence();
    out.resize(std::min(static_cast<size_t>(to - begin), firstNul));
    return true;
}
