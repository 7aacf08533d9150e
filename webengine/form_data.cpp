#include "webengine/form_data.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "platform/base/text.h"

namespace webengine {

namespace {

// What a byte of query text is to the decoder: most are themselves.
enum ByteKind : unsigned char { kPlain, kPairEnd, kNameEnd, kPlus, kEscape, kNonAscii };

constexpr std::array<ByteKind, 256> MakeByteKinds() {
    std::array<ByteKind, 256> kinds{};
    for (int b = 0x80; b < 0x100; ++b)
        kinds[b] = kNonAscii;
    kinds['&'] = kPairEnd;
    kinds['='] = kNameEnd;
    kinds['+'] = kPlus;
    kinds['%'] = kEscape;
    return kinds;
}
constexpr std::array<ByteKind, 256> kByteKinds = MakeByteKinds();

constexpr std::array<signed char, 256> MakeHexValues() {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        values[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        values[c] = static_cast<signed char>(c - 'A' + 10);
    return values;
}
constexpr std::array<signed char, 256> kHexValues = MakeHexValues();

constexpr char16_t kReplacement = 0xFFFD;

// An escape of an ASCII byte ("%20") at `p`, which `end - p >= 3` leaves room for; -1 for anything else.
inline int AsciiEscape(const unsigned char* p) {
    const int high = kHexValues[p[1]];
    const int low = kHexValues[p[2]];
    return p[0] == '%' && high >= 0 && high < 8 && low >= 0 ? high * 16 + low : -1;
}

// Copies the plain bytes, "+" as a space and the escapes of ASCII bytes from `p` on to `out` as code units,
// and answers the first byte of anything else, or the first past `limit` (an escape that starts before it may
// end past it, up to `end`). No byte gives more than one unit. The reference for the vector forms below,
// which take the same bytes to the same units.
const unsigned char* CopyPlainPortable(const unsigned char* p, const unsigned char* limit,
                                       const unsigned char* end, char16_t*& out) {
    while (p < limit) {
        if (kByteKinds[*p] == kPlain) {
            *out++ = *p++;
        } else if (*p == '+') {
            *out++ = u' ';
            ++p;
        } else if (end - p >= 3 && AsciiEscape(p) >= 0) {
            *out++ = static_cast<char16_t>(AsciiEscape(p));
            p += 3;
        } else {
            break;
        }
    }
    return p;
}

#if defined(__x86_64__)
#define KARVEL_QUERY_VECTORS 1

// For each mask of eight code units to keep, the byte shuffle that moves the kept units to the front, and
// how many there are.
struct UnitPacking {
    alignas(16) std::array<std::array<unsigned char, 16>, 256> shuffles{};
    std::array<unsigned char, 256> counts{};
};

constexpr UnitPacking MakeUnitPacking() {
    UnitPacking packing;
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned kept = 0;
        for (unsigned unit = 0; unit < 8; ++unit) {
            if (keep & (1u << unit)) {
                packing.shuffles[keep][2 * kept] = static_cast<unsigned char>(2 * unit);
                packing.shuffles[keep][2 * kept + 1] = static_cast<unsigned char>(2 * unit + 1);
                ++kept;
            }
        }
        for (unsigned rest = 2 * kept; rest < 16; ++rest)
            packing.shuffles[keep][rest] = 0x80;
        packing.counts[keep] = static_cast<unsigned char>(kept);
    }
    return packing;
}
constexpr UnitPacking kUnitPacking = MakeUnitPacking();

struct HexBlock {
    __m128i value;  // the digit's value where it is one, else zero
    __m128i valid;  // all ones where the byte is a hexadecimal digit
};

__attribute__((target("ssse3"))) inline HexBlock HexDigits(const unsigned char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    const __m128i value = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                       _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    return {value, _mm_or_si128(isDigit, isLetter)};
}

// The bytes of the escapes that start in a block ("%4" and "1" at `p`, "%c3%bc" at `p` and `p + 3`).
__attribute__((target("ssse3"))) inline __m128i EscapedBytes(const unsigned char* p, __m128i& valid) {
    const HexBlock high = HexDigits(p + 1);
    const HexBlock low = HexDigits(p + 2);
    const __m128i percent =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('%'));
    valid = _mm_and_si128(percent, _mm_and_si128(high.valid, low.valid));
    // Each high digit is below 16, so the shift keeps it in its own byte.
    return _mm_or_si128(_mm_slli_epi16(high.value, 4), low.value);
}

// CopyPlainPortable sixteen bytes at a time, with one more thing it takes: an escaped two-byte UTF-8
// sequence ("%c3%bc"), which leaves no sequence open. A block's escapes are found and decoded at once; its
// bytes become code units, and the units of the bytes that escapes consume are packed out with a shuffle.
// A block that starts before `limit` is taken whole; `out` needs room for 16 units past what the bytes give.
__attribute__((target("ssse3"))) const unsigned char* CopyPlainSsse3(const unsigned char* p,
                                                                     const unsigned char* limit,
                                                                     const unsigned char* end,
                                                                     char16_t*& units) {
    // A local, so that the vector stores (which may alias anything) do not make it reload.
    char16_t* out = units;
    const __m128i zero = _mm_setzero_si128();
    // Blocks follow each other sixteen bytes apart, whatever they hold, so that the next one can be read
    // before this one is decoded; the bytes of escapes that run into the next block are carried over to it
    // as bytes it leaves out.
    uint32_t carried = 0;
    // A block reads up to the end of a two-byte sequence that starts at its last byte.
    const unsigned char* const lastBlock = end - p >= 21 ? std::min(limit, end - 20) : p;
    while (p < lastBlock) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i plus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+'));
        const unsigned percents =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')))) & ~carried;
        // The sign bits mark the raw non-ASCII bytes.
        const unsigned others = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('='))),
                                           bytes)));
        const __m128i spaced = _mm_xor_si128(bytes, _mm_and_si128(plus, _mm_set1_epi8('+' ^ ' ')));
        if ((percents | others | carried) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(spaced, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(spaced, zero));
            out += 16;
            p += 16;
            continue;
        }
        __m128i decoded = spaced;
        __m128i low = _mm_unpacklo_epi8(decoded, zero);
        __m128i high = _mm_unpackhi_epi8(decoded, zero);
        uint32_t consumed = carried;  // the digits and continuations of the escapes taken, by position
        uint32_t untaken = 0;         // escapes left to the caller
        if (percents) {
            __m128i wellFormed;
            const __m128i escaped = EscapedBytes(p, wellFormed);
            const __m128i nonAscii = _mm_cmplt_epi8(escaped, zero);
            const __m128i ascii = _mm_andnot_si128(nonAscii, wellFormed);
            decoded = _mm_or_si128(_mm_andnot_si128(ascii, decoded), _mm_and_si128(ascii, escaped));
            low = _mm_unpacklo_epi8(decoded, zero);
            high = _mm_unpackhi_epi8(decoded, zero);
            const uint32_t asciiEscapes = static_cast<unsigned>(_mm_movemask_epi8(ascii));
            uint32_t pairs = 0;
            if (const unsigned wide =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(wellFormed, nonAscii)))) {
                // A lead byte 0xC2-0xDF whose escape is followed by an escaped continuation byte.
                __m128i nextFormed;
                const __m128i next = EscapedBytes(p + 3, nextFormed);
                const __m128i fromLead = _mm_sub_epi8(escaped, _mm_set1_epi8(static_cast<char>(0xC2)));
                const __m128i lead = _mm_cmpeq_epi8(_mm_min_epu8(fromLead, _mm_set1_epi8(0x1D)), fromLead);
                const __m128i continuation =
                    _mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(static_cast<char>(0xC0))),
                                   _mm_set1_epi8(static_cast<char>(0x80)));
                const __m128i pair =
                    _mm_and_si128(_mm_and_si128(wellFormed, lead), _mm_and_si128(nextFormed, continuation));
                pairs = static_cast<unsigned>(_mm_movemask_epi8(pair)) & wide;
                if (pairs) {
                    // (lead & 0x1F) << 6 | (continuation & 0x3F), in the units of the pairs' leads.
                    const __m128i leadBits = _mm_and_si128(escaped, _mm_set1_epi8(0x1F));
                    const __m128i nextBits = _mm_and_si128(next, _mm_set1_epi8(0x3F));
                    const __m128i lowPair = _mm_unpacklo_epi8(pair, pair);
                    const __m128i highPair = _mm_unpackhi_epi8(pair, pair);
                    const __m128i lowCode = _mm_or_si128(_mm_slli_epi16(_mm_unpacklo_epi8(leadBits, zero), 6),
                                                         _mm_unpacklo_epi8(nextBits, zero));
                    const __m128i highCode =
                        _mm_or_si128(_mm_slli_epi16(_mm_unpackhi_epi8(leadBits, zero), 6),
                                     _mm_unpackhi_epi8(nextBits, zero));
                    low = _mm_or_si128(_mm_andnot_si128(lowPair, low), _mm_and_si128(lowPair, lowCode));
                    high = _mm_or_si128(_mm_andnot_si128(highPair, high), _mm_and_si128(highPair, highCode));
                }
            }
            untaken = percents & ~(asciiEscapes | pairs | (pairs << 3));
            // As in CopyPlainAvx512: the digits of the escapes and the bytes after the pairs' leads.
            consumed |= asciiEscapes * 0b110 + pairs * 0b111110;
        }
        // The block up to its first byte that is neither plain nor taken. No escape's digits are "%" or
        // one of the others, so the escapes before it end before it.
        const uint32_t stops = others | untaken;
        const unsigned stop = stops ? static_cast<unsigned>(std::countr_zero(stops)) : 16;
        const uint32_t before = (1u << stop) - 1;
        const unsigned keep = before & ~consumed;
        const unsigned keepLow = keep & 0xFF;
        const unsigned keepHigh = (keep >> 8) & 0xFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(low, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                   kUnitPacking.shuffles[keepLow].data()))));
        out += kUnitPacking.counts[keepLow];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(high, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                    kUnitPacking.shuffles[keepHigh].data()))));
        out += kUnitPacking.counts[keepHigh];
        if (stop < 16) {
            units = out;
            return p + stop;
        }
        // Escapes that start in the block's last bytes end in the next one.
        carried = consumed >> 16;
        p += 16;
    }
    p += std::bit_width(carried);
    units = out;
    return CopyPlainPortable(p, limit, end, units);
}

#define KARVEL_AVX2_TARGET __attribute__((target("avx2,popcnt,bmi2")))

// Thirty-two bytes that a vector instruction reads from memory.
struct alignas(32) Bytes32 {
    std::array<unsigned char, 32> bytes{};
};

constexpr Bytes32 Fill(unsigned char byte) {
    Bytes32 row;
    row.bytes.fill(byte);
    return row;
}

// A byte shuffle's table: the same sixteen bytes in both lanes.
constexpr Bytes32 BothLanes(const std::array<unsigned char, 16>& lane) {
    Bytes32 row;
    for (size_t at = 0; at < row.bytes.size(); ++at)
        row.bytes[at] = lane[at % lane.size()];
    return row;
}

KARVEL_AVX2_TARGET inline __m256i Vector(const Bytes32& row) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(row.bytes.data()));
}

// The bytes that CopyPlainAvx2 compares and masks with, each in all thirty-two places. Read through a
// pointer the optimiser cannot see through: given a constant, it builds it again at every use (three
// instructions, which took a tenth of the reader's time), and kept in registers for the whole call, they
// push the reader's own values out to the stack. Only the four that every block is compared with are held
// in registers; of the others, most are an operand of the instruction that uses them, and the two shuffle
// tables, which that instruction cannot take from memory, are loaded where the block that needs them is
// decoded.
struct Avx2Bytes {
    Bytes32 percent = Fill('%');
    Bytes32 ampersand = Fill('&');
    Bytes32 equals = Fill('=');
    Bytes32 plus = Fill('+');
    Bytes32 plusToSpace = Fill('+' ^ ' ');
    // Looked up by a byte's high and low half: the high half's entry has 0x10 for "0"-"9" and 0x20 for the
    // letters, plus what turns the low half into the digit's value (9 for the letters); the low half's
    // entry has the bits of the kinds of digit that half can end. A byte is a digit where the two share a
    // bit; a byte with its sign bit set finds zero in the second table.
    Bytes32 highHalfDigits = BothLanes({0, 0, 0, 0x10, 0x29, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes32 lowHalfDigits =
        BothLanes({0x10, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0});
    Bytes32 lowHalf = Fill(0x0F);
    Bytes32 highHalf = Fill(0xF0);
    // The high digit of an ASCII byte's escape, "0" to "7", is "0" with its low three bits cleared.
    Bytes32 asciiHighDigitBits = Fill(0xF8);
    Bytes32 asciiHighDigit = Fill('0');
    Bytes32 latinLead = Fill(0xC2);
    Bytes32 one = Fill(1);
    Bytes32 continuationBits = Fill(0xC0);
    Bytes32 continuation = Fill(0x80);
    Bytes32 leadBits = Fill(0x03);
    Bytes32 payloadBits = Fill(0x3F);
};
constexpr Avx2Bytes kAvx2Bytes;

// HexDigits and EscapedBytes thirty-two bytes at a time, each byte looked up by its halves: the value of
// every byte is kept to four bits, so that the shift of a high digit never reaches its neighbour, and
// `kinds` is nonzero where the byte is a digit.
KARVEL_AVX2_TARGET inline __m256i HexDigits32(const Avx2Bytes& c, const unsigned char* p, __m256i& kinds) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_shuffle_epi8(
        Vector(c.highHalfDigits), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), Vector(c.lowHalf)));
    kinds = _mm256_and_si256(high, _mm256_shuffle_epi8(Vector(c.lowHalfDigits), bytes));
    return _mm256_and_si256(_mm256_add_epi8(bytes, high), Vector(c.lowHalf));
}

KARVEL_AVX2_TARGET inline __m256i EscapedBytes32(const Avx2Bytes& c, const unsigned char* p, __m256i percent,
                                                 __m256i& valid) {
    __m256i highKinds, lowKinds;
    const __m256i high = HexDigits32(c, p + 1, highKinds);
    const __m256i low = HexDigits32(c, p + 2, lowKinds);
    const __m256i notBoth = _mm256_cmpeq_epi8(_mm256_min_epu8(highKinds, lowKinds), _mm256_setzero_si256());
    valid = _mm256_andnot_si256(notBoth, percent);
    return _mm256_or_si256(_mm256_slli_epi16(high, 4), low);
}

// The escapes of ASCII bytes that start in a block: their "%"s, and in `values` the bytes they stand for at
// those places. Such an escape's high digit is "0" to "7", whose value is its low bits, so only its low
// digit is looked up.
KARVEL_AVX2_TARGET inline __m256i AsciiEscapes32(const Avx2Bytes& c, const unsigned char* p, __m256i percent,
                                                 __m256i& values) {
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i lowKinds;
    const __m256i low = HexDigits32(c, p + 2, lowKinds);
    values = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(high, 4), Vector(c.highHalf)), low);
    const __m256i highDigit =
        _mm256_cmpeq_epi8(_mm256_and_si256(high, Vector(c.asciiHighDigitBits)), Vector(c.asciiHighDigit));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(lowKinds, _mm256_setzero_si256()),
                               _mm256_and_si256(highDigit, percent));
}

// Moves the units of `units` that a mask of eight names to `out`, in order, and moves `out` past them. The
// mask comes as sixteen times itself, `row`: the offset of its shuffle, with as many bits set, so that no
// instruction is spent between the two.
KARVEL_AVX2_TARGET inline void PackUnits(__m128i units, uint64_t row, char16_t*& out) {
    const auto* shuffle = reinterpret_cast<const __m128i*>(
        reinterpret_cast<const unsigned char*>(&kUnitPacking.shuffles) + row);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(units, _mm_load_si128(shuffle)));
    out += std::popcount(row);
}

// The units of the thirty-two bytes of `bytes` that `keep` names, to `out` as PackUnits moves them.
KARVEL_AVX2_TARGET inline void PackUnits32(__m256i bytes, uint64_t keep, char16_t*& out) {
    // The first and third eight of the bytes as units, and the second and fourth.
    const __m256i firstAndThird = _mm256_unpacklo_epi8(bytes, _mm256_setzero_si256());
    const __m256i secondAndFourth = _mm256_unpackhi_epi8(bytes, _mm256_setzero_si256());
    // Each eight's mask times sixteen, taken out by rotating rather than shifting: a rotation leaves its
    // source as it was (a shift needs a copy of the mask for each eight but the last), and the bits it
    // brings round fall outside the row.
    constexpr uint64_t kRow = 0xFF0;
    PackUnits(_mm256_castsi256_si128(firstAndThird), std::rotl(keep, 4) & kRow, out);
    PackUnits(_mm256_castsi256_si128(secondAndFourth), std::rotr(keep, 4) & kRow, out);
    PackUnits(_mm256_extracti128_si256(firstAndThird, 1), std::rotr(keep, 12) & kRow, out);
    PackUnits(_mm256_extracti128_si256(secondAndFourth, 1), std::rotr(keep, 20) & kRow, out);
}

// CopyPlainSsse3 thirty-two bytes at a time. An escaped two-byte sequence whose character fits a byte
// (U+0080 to U+00FF, leads 0xC2 and 0xC3) is decoded in bytes as the rest; a block with an escape of
// another byte past ASCII goes to CopyPlainSsse3, which builds the units of any two-byte sequence. `out`
// needs room for 32 units past what the bytes give.
KARVEL_AVX2_TARGET const unsigned char* CopyPlainAvx2(const unsigned char* p, const unsigned char* limit,
                                                      const unsigned char* end, char16_t*& units) {
    const Avx2Bytes* bytesInMemory = &kAvx2Bytes;
    asm("" : "+r"(bytesInMemory));
    const Avx2Bytes& c = *bytesInMemory;
    // What every block is compared with, held in registers for the call.
    const __m256i percentSign = Vector(c.percent);
    const __m256i ampersand = Vector(c.ampersand);
    const __m256i equals = Vector(c.equals);
    const __m256i plus = Vector(c.plus);
    const __m256i zero = _mm256_setzero_si256();
    char16_t* out = units;
    // As in CopyPlainSsse3: the bytes of the escapes that run into the next block.
    uint64_t carried = 0;
    // A block reads up to the end of a two-byte sequence that starts at its last byte.
    const unsigned char* const lastBlock = end - p >= 37 ? std::min(limit, end - 36) : p;
    while (p < lastBlock) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i percent = _mm256_cmpeq_epi8(bytes, percentSign);
        // The "%"s that start escapes, and all of them: the usual block is told by the second, which does
        // not wait for the block before.
        const auto allPercents = static_cast<uint32_t>(_mm256_movemask_epi8(percent));
        const uint32_t percents = allPercents & ~static_cast<uint32_t>(carried);
        // The sign bits mark the raw non-ASCII bytes.
        const auto others = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, ampersand), _mm256_cmpeq_epi8(bytes, equals)), bytes)));
        __m256i decoded =
            _mm256_xor_si256(bytes, _mm256_and_si256(_mm256_cmpeq_epi8(bytes, plus), Vector(c.plusToSpace)));
        if ((allPercents | others | carried) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_cvtepu8_epi16(_mm256_castsi256_si128(decoded)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(decoded, 1)));
            out += 32;
            p += 32;
            continue;
        }
        uint64_t consumed = carried;
        uint32_t untaken = 0;
        if (allPercents) {
            __m256i asciiValues;
            const __m256i ascii = AsciiEscapes32(c, p, percent, asciiValues);
            const auto asciiEscapes = static_cast<uint32_t>(_mm256_movemask_epi8(ascii));
            if (asciiEscapes == allPercents) {
                // The usual block: every "%" starts an escape of an ASCII byte (a carried one would be a
                // continuation byte's). Told apart by a branch, which the processor predicts, so that what
                // the block keeps and what it decodes follow from its "%"s alone, without waiting for
                // their digits to be checked.
                decoded = _mm256_blendv_epi8(decoded, asciiValues, percent);
                consumed |= uint64_t{allPercents} * 0b110;
            } else {
                decoded = _mm256_blendv_epi8(decoded, asciiValues, ascii);
                __m256i wellFormed;
                const __m256i escaped = EscapedBytes32(c, p, percent, wellFormed);
                const __m256i nonAscii = _mm256_cmpgt_epi8(zero, escaped);
                uint32_t pairs = 0;
                if (const uint32_t wide =
                        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(wellFormed, nonAscii))) &
                        percents) {
                    // A lead 0xC2 or 0xC3 whose escape is followed by an escaped continuation byte, which
                    // starts three bytes on: in this block but for the last three leads.
                    __m256i nextFormed;
                    __m256i next;
                    if (wide >> 29) {
                        next = EscapedBytes32(
                            c, p + 3,
                            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3)),
                                              Vector(c.percent)),
                            nextFormed);
                    } else {
                        next =
                            _mm256_alignr_epi8(_mm256_permute2x128_si256(escaped, escaped, 0x81), escaped, 3);
                        nextFormed = _mm256_alignr_epi8(
                            _mm256_permute2x128_si256(wellFormed, wellFormed, 0x81), wellFormed, 3);
                    }
                    const __m256i fromLead = _mm256_sub_epi8(escaped, Vector(c.latinLead));
                    const __m256i lead =
                        _mm256_cmpeq_epi8(_mm256_min_epu8(fromLead, Vector(c.one)), fromLead);
                    const __m256i continuation = _mm256_cmpeq_epi8(
                        _mm256_and_si256(next, Vector(c.continuationBits)), Vector(c.continuation));
                    const __m256i pair = _mm256_and_si256(_mm256_and_si256(wellFormed, lead),
                                                          _mm256_and_si256(nextFormed, continuation));
                    pairs = static_cast<uint32_t>(_mm256_movemask_epi8(pair)) & wide;
                    if (wide & ~(pairs | (pairs << 3))) {
                        // A character past U+00FF, or a sequence that is not two bytes: the sixteen-byte
                        // reader takes the block from where the escapes before it end. Through a copy: `out`,
                        // were its address to go out, would be read from memory after each store.
                        const unsigned char* const to = std::min(limit, p + 32);
                        char16_t* delegated = out;
                        const unsigned char* const reached =
                            CopyPlainSsse3(p + std::bit_width(carried), to, end, delegated);
                        out = delegated;
                        if (reached < to) {
                            units = out;
                            return reached;
                        }
                        p = reached;
                        carried = 0;
                        continue;
                    }
                    // ((lead & 0x03) << 6) | (continuation & 0x3F), at the lead.
                    const __m256i latin =
                        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(escaped, Vector(c.leadBits)), 6),
                                        _mm256_and_si256(next, Vector(c.payloadBits)));
                    decoded = _mm256_blendv_epi8(decoded, latin, pair);
                }
                untaken = percents & ~(asciiEscapes | pairs | (pairs << 3));
                consumed |= uint64_t{asciiEscapes} * 0b110 + uint64_t{pairs} * 0b111110;
            }
        }
        if (const uint32_t stops = others | untaken) {
            // The block up to its first byte that is neither plain nor taken.
            const auto stop = static_cast<unsigned>(std::countr_zero(stops));
            PackUnits32(decoded, ((uint32_t{1} << stop) - 1) & ~static_cast<uint32_t>(consumed), out);
            units = out;
            return p + stop;
        }
        PackUnits32(decoded, ~static_cast<uint32_t>(consumed), out);
        carried = consumed >> 32;
        p += 32;
    }
    p += std::bit_width(carried);
    units = out;
    return CopyPlainPortable(p, limit, end, units);
}

// The value of each ASCII byte as a hexadecimal digit, with the sign bit set for the others.
constexpr std::array<unsigned char, 128> MakeHexOrInvalid() {
    std::array<unsigned char, 128> values{};
    for (size_t c = 0; c < values.size(); ++c)
        values[c] = kHexValues[c] >= 0 ? static_cast<unsigned char>(kHexValues[c]) : 0x80;
    return values;
}
alignas(64) constexpr std::array<unsigned char, 128> kHexOrInvalid = MakeHexOrInvalid();

#define KARVEL_AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,lzcnt,bmi")))

// The byte shuffles that widen the low and the high half of a block to code units (the odd bytes are
// zeroed with a mask).
constexpr std::array<unsigned char, 64> MakeWidening(unsigned char first) {
    std::array<unsigned char, 64> indexes{};
    for (unsigned unit = 0; unit < 32; ++unit)
        indexes[2 * unit] = static_cast<unsigned char>(first + unit);
    return indexes;
}
alignas(64) constexpr std::array<unsigned char, 64> kWidenLow = MakeWidening(0);
alignas(64) constexpr std::array<unsigned char, 64> kWidenHigh = MakeWidening(32);
constexpr __mmask64 kEvenBytes = 0x5555555555555555;

// The bytes of the escapes that start at the "%"s of `percents` among the sixty-four bytes at `p`, and a
// mask of those followed by two hexadecimal digits. The masks are worked out in vector registers as far as
// they go: moving a mask to a general register costs more than the logic on it.
KARVEL_AVX512_TARGET inline __m512i EscapedBytes64(const unsigned char* p, __mmask64 percents, __m512i table,
                                                   __m512i tableHigh, __mmask64& valid) {
    const __m512i highBytes = _mm512_loadu_si512(p + 1);
    const __m512i lowBytes = _mm512_loadu_si512(p + 2);
    // Looked up by the low seven bits: the sign bit of the value or of the byte marks no digit.
    const __m512i high = _mm512_permutex2var_epi8(table, highBytes, tableHigh);
    const __m512i low = _mm512_permutex2var_epi8(table, lowBytes, tableHigh);
    const __m512i signs = _mm512_or_si512(_mm512_ternarylogic_epi32(high, low, highBytes, 0xFE), lowBytes);
    valid = _mm512_mask_testn_epi8_mask(percents, signs, _mm512_set1_epi8(static_cast<char>(0x80)));
    // Masked to the digit first, so that the shift of an invalid byte does not reach its neighbour.
    return _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(high, _mm512_set1_epi8(0x0F)), 4),
                           _mm512_and_si512(low, _mm512_set1_epi8(0x0F)));
}

__extension__ using Wide = unsigned __int128;

// Each byte's index plus three: moves the escape that starts three bytes on to the lead before it.
constexpr std::array<unsigned char, 64> MakeThreeOn() {
    std::array<unsigned char, 64> indexes{};
    for (unsigned byte = 0; byte < 64; ++byte)
        indexes[byte] = static_cast<unsigned char>((byte + 3) & 63);
    return indexes;
}
alignas(64) constexpr std::array<unsigned char, 64> kThreeOn = MakeThreeOn();

// CopyPlainSsse3 sixty-four bytes at a time, packing the kept units with the processor's compress
// instruction. `out` needs room for 64 units past what the bytes give.
KARVEL_AVX512_TARGET const unsigned char* CopyPlainAvx512(const unsigned char* p, const unsigned char* limit,
                                                          const unsigned char* end, char16_t*& units) {
    char16_t* out = units;
    const __m512i table = _mm512_load_si512(kHexOrInvalid.data());
    const __m512i tableHigh = _mm512_load_si512(kHexOrInvalid.data() + 64);
    const __m512i widenLow = _mm512_load_si512(kWidenLow.data());
    const __m512i widenHigh = _mm512_load_si512(kWidenHigh.data());
    const __m512i threeOn = _mm512_load_si512(kThreeOn.data());
    const __m512i sign = _mm512_set1_epi8(static_cast<char>(0x80));
    // Blocks follow each other sixty-four bytes apart, whatever they hold, so that the next one can be
    // read before this one is decoded; the bytes of escapes that run into the next block are carried over
    // to it as bytes it leaves out.
    uint64_t carried = 0;
    // A block reads up to the end of a two-byte sequence that starts at its last byte.
    const unsigned char* const lastBlock = end - p >= 69 ? std::min(limit, end - 68) : p;
    while (p < lastBlock) {
        const __m512i bytes = _mm512_loadu_si512(p);
        // The escapes found without the carried bytes, so that a block does not wait for the one before:
        // a carried byte is a digit, or the "%" of a continuation byte, which is neither ASCII nor a lead.
        const __mmask64 percentMask = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('%'));
        const uint64_t percents = percentMask & ~carried;
        // The ASCII bytes but "&" and "=", in one mask.
        const __mmask64 plain = _mm512_mask_cmpneq_epi8_mask(
            _mm512_mask_cmpneq_epi8_mask(_mm512_testn_epi8_mask(bytes, sign), bytes, _mm512_set1_epi8('&')),
            bytes, _mm512_set1_epi8('='));
        const uint64_t others = ~static_cast<uint64_t>(plain);
        __m512i decoded = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+')), bytes,
                                                 _mm512_set1_epi8(' '));
        if ((percents | others | carried) == 0) {
            _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(kEvenBytes, widenLow, decoded));
            _mm512_storeu_si512(out + 32, _mm512_maskz_permutexvar_epi8(kEvenBytes, widenHigh, decoded));
            out += 64;
            p += 64;
            continue;
        }
        uint64_t ascii = 0;
        uint64_t pairs = 0;
        uint64_t widePairs = 0;  // the pairs whose code point does not fit a byte
        __m512i escaped = _mm512_setzero_si512();
        __m512i next = _mm512_setzero_si512();
        if (percents) {
            __mmask64 wellFormed;
            escaped = EscapedBytes64(p, percentMask, table, tableHigh, wellFormed);
            const __mmask64 asciiMask = _mm512_mask_testn_epi8_mask(wellFormed, escaped, sign);
            ascii = asciiMask;
            decoded = _mm512_mask_blend_epi8(asciiMask, decoded, escaped);
            const uint64_t formed = wellFormed;
            if (const uint64_t wide = formed & ~ascii) {
                // A lead byte 0xC2-0xDF whose escape is followed by an escaped continuation byte, which
                // starts three bytes on: in this block but for the last three leads.
                uint64_t nextFormed;
                if (wide >> 61) {
                    __mmask64 formedThreeOn;
                    next = EscapedBytes64(
                        p + 3, _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 3), _mm512_set1_epi8('%')),
                        table, tableHigh, formedThreeOn);
                    nextFormed = formedThreeOn;
                } else {
                    next = _mm512_permutexvar_epi8(threeOn, escaped);
                    nextFormed = formed >> 3;
                }
                const uint64_t lead = _mm512_cmple_epu8_mask(
                    _mm512_sub_epi8(escaped, _mm512_set1_epi8(static_cast<char>(0xC2))),
                    _mm512_set1_epi8(0x1D));
                const uint64_t continuation = _mm512_cmpeq_epi8_mask(
                    _mm512_and_si512(next, _mm512_set1_epi8(static_cast<char>(0xC0))), sign);
                pairs = wide & lead & nextFormed & continuation;
                // Leads 0xC2 and 0xC3 give U+0080 to U+00FF, which fit the lead's byte, as bytes do:
                // ((lead & 0x03) << 6) | (continuation & 0x3F), the first where the mask 0xC0 has bits and
                // the second elsewhere (0xE4). The sixteen-bit shift moves no bit that the mask keeps into
                // another byte.
                const uint64_t latin =
                    pairs & _mm512_cmple_epu8_mask(
                                _mm512_sub_epi8(escaped, _mm512_set1_epi8(static_cast<char>(0xC2))),
                                _mm512_set1_epi8(1));
                decoded = _mm512_mask_blend_epi8(
                    latin, decoded,
                    _mm512_ternarylogic_epi32(_mm512_slli_epi16(escaped, 6), next,
                                              _mm512_set1_epi8(static_cast<char>(0xC0)), 0xE4));
                widePairs = pairs & ~latin;
            }
        }
        const uint64_t stops = others | (percents & ~(ascii | pairs | (pairs << 3)));
        const unsigned stop = stops ? static_cast<unsigned>(std::countr_zero(stops)) : 64;
        const uint64_t before = stop < 64 ? (uint64_t{1} << stop) - 1 : ~uint64_t{0};
        // The digits of each escape and the five bytes after each pair's lead, as one product: escapes
        // are at least three bytes apart, and pairs six, so the shifted copies of the masks never add up
        // in one bit. Its high half is what runs into the next block.
        const Wide spans = Wide{ascii} * 0b110 + Wide{pairs} * 0b111110;
        const uint64_t consumed = carried | static_cast<uint64_t>(spans);
        const uint64_t keep = before & ~consumed;
        if (widePairs == 0) {
            // Bytes to units: packed as bytes, then widened, which is cheaper than packing units.
            const __m512i packed = _mm512_maskz_compress_epi8(keep, decoded);
            _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(kEvenBytes, widenLow, packed));
            _mm512_storeu_si512(out + 32, _mm512_maskz_permutexvar_epi8(kEvenBytes, widenHigh, packed));
            out += std::popcount(keep);
        } else {
            // (lead & 0x1F) << 6 | (continuation & 0x3F), in the units of the pairs' leads.
            const __m512i leadBits = _mm512_and_si512(escaped, _mm512_set1_epi8(0x1F));
            const __m512i nextBits = _mm512_and_si512(next, _mm512_set1_epi8(0x3F));
            const __m512i lowCode = _mm512_or_si512(
                _mm512_slli_epi16(_mm512_maskz_permutexvar_epi8(kEvenBytes, widenLow, leadBits), 6),
                _mm512_maskz_permutexvar_epi8(kEvenBytes, widenLow, nextBits));
            const __m512i highCode = _mm512_or_si512(
                _mm512_slli_epi16(_mm512_maskz_permutexvar_epi8(kEvenBytes, widenHigh, leadBits), 6),
                _mm512_maskz_permutexvar_epi8(kEvenBytes, widenHigh, nextBits));
            const __m512i low = _mm512_mask_blend_epi16(
                static_cast<__mmask32>(pairs), _mm512_maskz_permutexvar_epi8(kEvenBytes, widenLow, decoded),
                lowCode);
            const __m512i high = _mm512_mask_blend_epi16(
                static_cast<__mmask32>(pairs >> 32),
                _mm512_maskz_permutexvar_epi8(kEvenBytes, widenHigh, decoded), highCode);
            const auto keepLow = static_cast<uint32_t>(keep);
            const auto keepHigh = static_cast<uint32_t>(keep >> 32);
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(keepLow, low));
            out += std::popcount(keepLow);
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(keepHigh, high));
            out += std::popcount(keepHigh);
        }
        if (stop < 64) {
            units = out;
            return p + stop;
        }
        carried = static_cast<uint64_t>(spans >> 64);
        p += 64;
    }
    p += std::bit_width(carried);
    units = out;
    return CopyPlainPortable(p, limit, end, units);
}

// Not every compiler names LZCNT to __builtin_cpu_supports; the extended feature bits do.
bool SupportsLzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_LZCNT) != 0;
}
#endif

using PlainCopier = const unsigned char* (*)(const unsigned char*, const unsigned char*, const unsigned char*,
                                             char16_t*&);

PlainCopier PlainCopierOf(QueryReader reader) {
    if (!Supports(reader)) return CopyPlainPortable;
    switch (reader) {
#if defined(KARVEL_QUERY_VECTORS)
        case QueryReader::kSsse3:
            return CopyPlainSsse3;
        case QueryReader::kAvx2:
            return CopyPlainAvx2;
        case QueryReader::kAvx512:
            return CopyPlainAvx512;
#endif
        default:
            return CopyPlainPortable;
    }
}

// The bytes of one name or value, unescaped, read as UTF-8 as they come: a sequence may be split over
// escapes and plain bytes ("%C3%BC", or a raw byte after an escape). A broken sequence becomes one
// replacement character for its longest valid start, as platform::FromUtf8 reads it.
class Utf8Sink {
public:
    explicit Utf8Sink(char16_t* out) : m_out(out) {}

    void Ascii(char16_t c) {
        if (m_needed > 0) Broken();
        *m_out++ = c;
    }

    void Byte(unsigned char b) {
        if (m_needed > 0) {
            if (b >= m_low && b <= m_high) {
                m_codePoint = (m_codePoint << 6) | (b & 0x3F);
                m_low = 0x80;
                m_high = 0xBF;
                if (--m_needed == 0) Put(m_codePoint);
                return;
            }
            Broken();
        }
        if (b < 0x80) {
            *m_out++ = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            Start(b & 0x1F, 1, 0x80, 0xBF);
        } else if (b >= 0xE0 && b <= 0xEF) {
            Start(b & 0x0F, 2, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF);
        } else if (b >= 0xF0 && b <= 0xF4) {
            Start(b & 0x07, 3, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF);
        } else {
            *m_out++ = kReplacement;
        }
    }

    // The end of the name or value: a sequence still open is broken.
    char16_t* Finish() {
        if (m_needed > 0) Broken();
        return m_out;
    }

    char16_t*& Out() { return m_out; }
    bool InSequence() const { return m_needed > 0; }

private:
    void Start(char32_t bits, int needed, unsigned char low, unsigned char high) {
        m_codePoint = bits;
        m_needed = needed;
        m_low = low;
        m_high = high;
    }
    void Broken() {
        m_needed = 0;
        *m_out++ = kReplacement;
    }
    void Put(char32_t codePoint) {
        if (codePoint < 0x10000) {
            *m_out++ = static_cast<char16_t>(codePoint);
        } else {
            codePoint -= 0x10000;
            *m_out++ = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            *m_out++ = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        }
    }

    char16_t* m_out;
    char32_t m_codePoint = 0;
    int m_needed = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A parameter of a header's value ("form-data; name=\"a\"; filename=\"b.txt\""), found by its name in any
// letter case: a token, or a quoted string in which a backslash quotes the next quote or backslash.
// nullopt when the value has no such parameter or its quoted string does not end.
std::optional<std::string> HeaderParameter(std::string_view value, std::string_view wanted) {
    size_t at = value.find(';');
    while (at != std::string_view::npos) {
        ++at;
        const size_t nameEnd = std::min(value.find('=', at), value.find(';', at));
        const std::string_view name = TrimBlanks(value.substr(at, nameEnd - at));
        if (nameEnd == std::string_view::npos || value[nameEnd] == ';') {
            at = nameEnd;  // a parameter without a value
            continue;
        }
        at = nameEnd + 1;
        while (at < value.size() && IsBlank(value[at]))
            ++at;
        std::string parsed;
        if (at < value.size() && value[at] == '"') {
            for (++at; at < value.size() && value[at] != '"'; ++at) {
                if (value[at] == '\\' && at + 1 < value.size() &&
                    (value[at + 1] == '"' || value[at + 1] == '\\'))
                    ++at;
                parsed += value[at];
            }
            if (at >= value.size()) return std::nullopt;
            ++at;
        } else {
            const size_t end = value.find(';', at);
            parsed = TrimBlanks(value.substr(at, end == std::string_view::npos ? end : end - at));
        }
        if (platform::EqualsNoCase(name, wanted)) return parsed;
        at = value.find(';', at);
    }
    return std::nullopt;
}

}  // namespace

bool Supports(QueryReader reader) {
    switch (reader) {
        case QueryReader::kPortable:
            return true;
#if defined(KARVEL_QUERY_VECTORS)
        case QueryReader::kSsse3: {
            static const bool ssse3 = __builtin_cpu_supports("ssse3");
            return ssse3;
        }
        case QueryReader::kAvx2: {
            static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                                     __builtin_cpu_supports("bmi2");
            return avx2;
        }
        case QueryReader::kAvx512: {
            // The reader is built for BMI1 and LZCNT too, which a virtual machine may hide while it shows
            // the vector instructions.
            static const bool avx512 =
                __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
                __builtin_cpu_supports("bmi") && SupportsLzcnt();
            return avx512;
        }
#endif
        default:
            return false;
    }
}

QueryReader FastestQueryReader() {
    static const QueryReader fastest = Supports(QueryReader::kAvx512)  ? QueryReader::kAvx512
                                       : Supports(QueryReader::kAvx2)  ? QueryReader::kAvx2
                                       : Supports(QueryReader::kSsse3) ? QueryReader::kSsse3
                                                                       : QueryReader::kPortable;
    return fastest;
}

FormFields ParseQueryText(std::string_view text, QueryReader reader) {
    const PlainCopier copyPlain = PlainCopierOf(reader);
    FormFields fields;
    // One walk over the text: each name and value is unescaped and read as UTF-8 as its bytes come, into a
    // chunk that stays in the first-level cache. A short part goes from there to its string; a long one (the
    // long argument of a request) is appended to a spill string a chunk at a time, so that its memory is
    // written once, never zero-filled first. No byte gives more than one code unit (a four-byte sequence
    // gives two), so a spill reserved for the rest of the text holds every part that follows. A part that
    // fills most of the spill takes it over, rather than being copied out; the others are copied out and
    // leave it to the next long part.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    // The chunk is filled up to kChunkUnits; a copier given room for that many may go 64 units past
    // them, and a byte read on its own then gives at most two more, and the end of its part one.
    constexpr size_t kChunkUnits = kQueryPieceUnits;
    constexpr size_t kFlushRoom = 256;  // less room than this, and the chunk goes out first
    std::array<char16_t, kChunkUnits + 64 + 8> chunk;
    std::u16string spill;
    std::u16string name;
    bool inValue = false;
    Utf8Sink sink(chunk.data());
    const auto chunkUnits = [&] { return static_cast<size_t>(sink.Out() - chunk.data()); };
    const auto flush = [&] {
        // The rest of this part gives no more units than it has bytes, and an open sequence finishes in a
        // replacement character or a surrogate pair.
        spill.reserve(spill.size() + chunkUnits() + static_cast<size_t>(end - p) + 4);
        spill.append(chunk.data(), chunkUnits());
        sink.Out() = chunk.data();
    };
    const auto endPart = [&] {
        sink.Finish();
        std::u16string part;
        if (spill.empty()) {
            part.assign(chunk.data(), chunkUnits());
        } else {
            spill.append(chunk.data(), chunkUnits());
            if (spill.size() > spill.capacity() / 2) {
                part = std::move(spill);
                spill = std::u16string();
            } else {
                part = spill;
                spill.clear();
            }
        }
        sink.Out() = chunk.data();
        return part;
    };
    const auto endPair = [&] {
        if (inValue) {
            fields.emplace_back(std::move(name), endPart());
        } else if (std::u16string alone = endPart(); !alone.empty()) {
            fields.emplace_back(std::move(alone), std::u16string());  // a name without "="
        }
        name.clear();
        inValue = false;
    };
    while (p < end) {
        if (chunkUnits() > kChunkUnits - kFlushRoom) flush();
        // Plain bytes and escaped ASCII bytes ("%20") are most of a query: copied without looking further
        // while no sequence is open.
        if (!sink.InSequence()) {
            char16_t* out = sink.Out();
            const size_t room = kChunkUnits - chunkUnits();
            p = copyPlain(p, static_cast<size_t>(end - p) > room ? p + room : end, end, out);
            sink.Out() = out;
            if (p == end) break;
        }
        const unsigned char b = *p++;
        switch (kByteKinds[b]) {
            case kPlain:
                sink.Ascii(b);
                break;
            case kPairEnd:
                endPair();
                break;
            case kNameEnd:
                if (inValue) {
                    sink.Ascii(u'=');
                } else {
                    name = endPart();
                    inValue = true;
                }
                break;
            case kPlus:
                sink.Ascii(u' ');
                break;
            case kEscape:
                if (end - p >= 2 && kHexValues[p[0]] >= 0 && kHexValues[p[1]] >= 0) {
                    sink.Byte(static_cast<unsigned char>(kHexValues[p[0]] * 16 + kHexValues[p[1]]));
                    p += 2;
                } else {
                    sink.Ascii(u'%');
                }
                break;
            case kNonAscii:
                sink.Byte(b);
                break;
        }
    }
    if (inValue || chunkUnits() != 0 || !spill.empty() || sink.InSequence()) endPair();
    return fields;
}

std::string MultipartBoundary(std::string_view contentType) {
    return HeaderParameter(contentType, "boundary").value_or(std::string());
}

std::optional<UploadBody> ParseUploadBody(std::string_view body, std::string_view boundary) {
    // A boundary has 1 to 70 characters (RFC 2046).
    constexpr size_t kLongestBoundary = 70;
    if (boundary.empty() || boundary.size() > kLongestBoundary) return std::nullopt;
    const std::string delimiter = "--" + std::string(boundary);
    const std::string separator = "\r\n" + delimiter;
    size_t position = 0;
    if (body.starts_with(delimiter)) {
        position = delimiter.size();
    } else if (const size_t first = body.find(separator); first != std::string_view::npos) {
        position = first + separator.size();  // after a preamble
    } else {
        return std::nullopt;
    }

    UploadBody result;
    for (;;) {
        // The close delimiter ends the body; any other delimiter line may have blanks before its end.
        if (body.substr(position).starts_with("--")) return result;
        while (position < body.size() && IsBlank(body[position]))
            ++position;
        if (!body.substr(position).starts_with("\r\n")) return std::nullopt;
        position += 2;
        // The header lines, up to an empty line; a part may have none.
        size_t headersEnd = position;
        if (!body.substr(position).starts_with("\r\n")) {
            headersEnd = body.find("\r\n\r\n", position);
            if (headersEnd == std::string_view::npos) return std::nullopt;
            headersEnd += 2;
        }
        const size_t contentStart = headersEnd + 2;
        const size_t contentEnd = body.find(separator, contentStart);
        if (contentEnd == std::string_view::npos) return std::nullopt;

        std::optional<std::string> name;
        std::optional<std::string> fileName;
        std::string contentType;
        std::string_view headers = body.substr(position, headersEnd - position);
        while (!headers.empty()) {
            const size_t lineEnd = headers.find("\r\n");
            const std::string_view line = headers.substr(0, lineEnd);
            const size_t colon = line.find(':');
            const std::string_view field = TrimBlanks(line.substr(0, colon));
            const std::string_view value =
                colon == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(colon + 1));
            if (platform::EqualsNoCase(field, "Content-Disposition") &&
                platform::EqualsNoCase(TrimBlanks(value.substr(0, value.find(';'))), "form-data")) {
                name = HeaderParameter(value, "name");
                fileName = HeaderParameter(value, "filename");
            } else if (platform::EqualsNoCase(field, "Content-Type")) {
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
