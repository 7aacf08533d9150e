#include "webengine/form_data.h"

#include <array>
#include <bit>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)
// Stores the sixteen bytes at `p` as code units at `out`.
inline void WidenBlock(const unsigned char* p, char16_t* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
}
#endif

// Copies the plain bytes and the escapes of ASCII bytes from `p` on to `out` as code units, and answers
// the first byte of anything else (or `end`). Sixteen bytes at a time where it can: a block's escapes are
// found at once, and each run of plain bytes is widened and stored sixteen units at a time, `out` moving
// on by the run's length only; so `out` needs room for 16 units past what the bytes give.
const unsigned char* CopyPlain(const unsigned char* p, const unsigned char* end, char16_t*& out) {
#if defined(__SSE2__)
    const __m128i percent = _mm_set1_epi8('%');
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i equals = _mm_set1_epi8('=');
    // A run read from anywhere in the block, and an escape at its end, stay inside the text.
    while (end - p >= 34) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned escapes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, percent)));
        // The sign bits mark the non-ASCII bytes.
        const unsigned others = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, plus), _mm_cmpeq_epi8(bytes, ampersand)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, equals), bytes))));
        if ((escapes | others) == 0) {
            WidenBlock(p, out);
            out += 16;
            p += 16;
            continue;
        }
        // The block up to its first byte that is neither plain nor "%": runs and escapes. No escape's
        // hex digits are "%" or one of the others.
        const unsigned stop = others ? static_cast<unsigned>(std::countr_zero(others)) : 16;
        unsigned pending = escapes & ((1u << stop) - 1);
        unsigned at = 0;
        while (pending) {
            const unsigned escape = static_cast<unsigned>(std::countr_zero(pending));
            pending &= pending - 1;
            WidenBlock(p + at, out);
            out += escape - at;
            const int value = AsciiEscape(p + escape);
            if (value < 0) return p + escape;
            *out++ = static_cast<char16_t>(value);
            at = escape + 3;
        }
        if (at < stop) {
            WidenBlock(p + at, out);
            out += stop - at;
            at = stop;
        }
        p += at;
        if (stop < 16) return p;
    }
#endif
    while (p < end) {
        if (kByteKinds[*p] == kPlain) {
            *out++ = *p++;
        } else if (end - p >= 3 && AsciiEscape(p) >= 0) {
            *out++ = static_cast<char16_t>(AsciiEscape(p));
            p += 3;
        } else {
            break;
        }
    }
    return p;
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
    // One walk over the text: each name and value is unescaped and read as UTF-8 into the scratch as its
    // bytes come, and copied out when it ends. No byte gives more than one code unit (a four-byte
    // sequence gives two), so the scratch never needs more units than the text has bytes.
    const auto scratch = std::make_unique_for_overwrite<char16_t[]>(text.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    std::u16string name;
    bool inValue = false;
    Utf8Sink sink(scratch.get());
    const auto endPart = [&] {
        const size_t length = static_cast<size_t>(sink.Finish() - scratch.get());
        sink = Utf8Sink(scratch.get());
        return std::u16string(scratch.get(), length);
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
        // Plain bytes and escaped ASCII bytes ("%20") are most of a query: copied without looking further
        // while no sequence is open.
        if (!sink.InSequence()) {
            char16_t* out = sink.Out();
            p = CopyPlain(p, end, out);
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
    if (inValue || sink.Out() != scratch.get() || sink.InSequence()) endPair();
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
