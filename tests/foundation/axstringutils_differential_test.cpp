// The block-at-a-time conversions of axstringutils.cpp against the character-at-a-time ones they replaced,
// which are kept here as the oracle: every output, every return value and every reported failure must be
// the same, over the fuzz seeds, a request shaped like the benchmark's and random text that puts each kind
// of character at every offset of a block.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axstringutils.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace reference {

size_t UTF16ToUTF8(const char16_t* text, size_t length, char* buffer, size_t bufferSize) {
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

size_t UTF8ToUTF16(const char* bytes, size_t byteCount, char16_t* buffer, size_t bufferSize) {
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

std::u16string UTF8ToCString(const char* text) {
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

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

bool IsURLUnsafeByte(unsigned char byte) {
    return !((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
             std::string_view("!'()*-./:_~").find(static_cast<char>(byte)) != std::string_view::npos);
}

bool AppendURLEncodedUTF8(std::u16string_view text, std::u16string& out) {
    if (text.empty()) return true;
    const size_t count = UTF16ToUTF8(text.data(), text.size(), nullptr, 0);
    std::string bytes(count, '\0');
    if (UTF16ToUTF8(text.data(), text.size(), bytes.data(), count) != count) return false;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsURLUnsafeByte(byte)) {
            out.push_back(u'%');
            out.push_back(kHexDigits[byte >> 4]);
            out.push_back(kHexDigits[byte & 0x0F]);
        } else {
            out.push_back(static_cast<char16_t>(byte));
        }
    }
    return true;
}

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool URLDecodeUTF8(std::u16string_view text, std::u16string& out) {
    out.clear();
    if (text.empty()) return true;
    std::string bytes;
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

}  // namespace reference

namespace {

std::string Hex(std::u16string_view text) {
    std::string hex;
    for (char16_t c : text.substr(0, 200))
        hex += platform::ToUtf8(platform::Format(u"%04x ", static_cast<unsigned>(c)));
    return hex;
}

// Runs `call` and returns what it gave together with the number of failures it reported.
template <typename Call>
auto Reported(Call call) {
    const int before = ccf::GetAssertFailureCount();
    auto result = call();
    return std::pair{result, ccf::GetAssertFailureCount() - before};
}

// Every conversion of the text read as UTF-16.
void CompareUtf16(std::u16string_view text) {
    const size_t count = UTF16ToUTF8(text.data(), text.size(), nullptr, 0);
    ASSERT_EQ(reference::UTF16ToUTF8(text.data(), text.size(), nullptr, 0), count) << Hex(text);
    std::string bytes(count, '\x7f');
    std::string expected(count, '\x7f');
    EXPECT_EQ(count, UTF16ToUTF8(text.data(), text.size(), bytes.data(), count));
    reference::UTF16ToUTF8(text.data(), text.size(), expected.data(), count);
    EXPECT_EQ(expected, bytes) << Hex(text);
    if (count > 0) {
        EXPECT_EQ(0u, UTF16ToUTF8(text.data(), text.size(), bytes.data(), count - 1));
    }

    std::u16string escaped = u"q=";
    std::u16string expectedEscaped = u"q=";
    EXPECT_TRUE(AppendURLEncodedUTF8(text, escaped));
    reference::AppendURLEncodedUTF8(text, expectedEscaped);
    ASSERT_EQ(expectedEscaped, escaped) << Hex(text);

    // Unescaping its escaped form goes through every kind of escape, and unescaping the text itself
    // through the failures and the text's own bytes.
    for (std::u16string_view input : {std::u16string_view(escaped).substr(2), text}) {
        std::u16string decoded = u"stale";
        std::u16string expectedDecoded = u"stale";
        const auto got = Reported([&] { return URLDecodeUTF8(input, decoded); });
        const auto want = Reported([&] { return reference::URLDecodeUTF8(input, expectedDecoded); });
        EXPECT_EQ(want, got) << Hex(input);
        ASSERT_EQ(expectedDecoded, decoded) << Hex(input);
    }
}

// Every conversion of the bytes read as UTF-8.
void CompareUtf8(std::string_view bytes) {
    const size_t count = UTF8ToUTF16(bytes.data(), bytes.size(), nullptr, 0);
    ASSERT_EQ(reference::UTF8ToUTF16(bytes.data(), bytes.size(), nullptr, 0), count);
    std::u16string text(count, u'\x7f');
    std::u16string expected(count, u'\x7f');
    const auto got = Reported([&] { return UTF8ToUTF16(bytes.data(), bytes.size(), text.data(), count); });
    const auto want =
        Reported([&] { return reference::UTF8ToUTF16(bytes.data(), bytes.size(), expected.data(), count); });
    EXPECT_EQ(want, got);
    EXPECT_EQ(expected, text) << Hex(expected);

    const std::string terminated(bytes);
    const auto converted = Reported([&] { return UTF8ToCString(terminated.c_str()); });
    const auto expectedConverted = Reported([&] { return reference::UTF8ToCString(terminated.c_str()); });
    ASSERT_EQ(expectedConverted, converted) << Hex(expectedConverted.first);
}

// A seed read as UTF-8, as escaped text of one character a byte and as UTF-16 code units.
void CompareSeed(const std::string& seed) {
    CompareUtf8(seed);
    CompareUtf16(std::u16string(seed.begin(), seed.end()));
    std::u16string units(seed.size() / 2, u'\0');
    std::memcpy(units.data(), seed.data(), units.size() * sizeof(char16_t));
    CompareUtf16(units);
}

TEST(UrlEscapingDifferential, FuzzSeedsConvertAsBefore) {
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KARVEL_FUZZ_CORPUS_DIR)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        CompareSeed(seed);
        ++seeds;
    }
    EXPECT_GT(seeds, 10u);
}

TEST(UrlEscapingDifferential, ARecordListRequestConvertsAsBefore) {
    // The benchmark's request in small: field values of every kind, joined as a record list's rows are.
    std::u16string text;
    for (int record = 0; record < 300; ++record) {
        text += platform::Format(u"1-%dXK*Account %d of Z\u00fcrich & Partners*%02d/%02d/2024 12:%02d:00*",
                                 record, record, 1 + record % 12, 1 + record % 28, record % 60);
        text += platform::Format(u"%d.%02d*", record * 17, record % 100);
        text += record % 2 ? u"Y*" : u"N*";
        text +=
            platform::Format(u"+41 44 %03d 0037**%d Main Street, Suite 7*Commercial*", record % 1000, record);
        text += u"A longer free-text description of this record, as users type them.\u20ac\U0001F600";
    }
    CompareUtf16(text);
    std::u16string escaped;
    AppendURLEncodedUTF8(text, escaped);
    CompareUtf16(escaped);  // escaping the escaped text again: every "%" escaped
    CompareUtf8(platform::ToUtf8(text));
}

// Every code unit in turn, each at every place in the 64-unit windows the escaper tests at once: the units
// that a vector test takes apart (ASCII at the edges of the kept ranges, units that saturate to a byte).
TEST(UrlEscapingDifferential, EveryCodeUnitEscapesAsBefore) {
    std::u16string text;
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit)
        text.push_back(static_cast<char16_t>(unit));
    CompareUtf16(text);
    for (size_t shift = 1; shift < 64; ++shift) {
        std::u16string shifted(shift, u'a');
        shifted.append(text, 0, 0x200);
        CompareUtf16(shifted);
    }
}

// Random text over an alphabet that holds each kind of character the loops treat apart, at densities from
// long plain runs to none, in lengths that cross several blocks and chunks.
TEST(UrlEscapingDifferential, RandomTextConvertsAsBefore) {
    const std::array<std::u16string_view, 14> kinds = {
        u"aZ09-._~",   // unreserved
        u" &=?#\"<>",  // escaped ASCII
        u"%",          // an escape, in unescaping
        u"+",          // a space, in unescaping
        std::u16string_view(u"\0\x01\x7f", 3),
        u"%41%7e%2B%00",     // escapes as such
        u"%c3%a9%E2%82%AC",  // escaped UTF-8
        u"%c3%f0%9f%80%zz%4",
        u"\u00e9\u00ff\u0080",
        u"\u07ff\u0800\u20ac\uffff",
        u"\xD83D\xDE00",  // a pair
        u"\xD83D",        // lone surrogates
        u"\xDE00",
        u"\u0100",
    };
    std::mt19937 random(20261214);
    std::uniform_int_distribution<size_t> anyKind(1, kinds.size() - 1);
    for (int round = 0; round < 4000; ++round) {
        const double density = std::array{0.005, 0.05, 0.3, 1.0}[static_cast<size_t>(round) % 4];
        std::bernoulli_distribution special(density);
        const size_t length = std::uniform_int_distribution<size_t>(0, round % 8 == 0 ? 2000 : 300)(random);
        std::u16string text;
        while (text.size() < length) {
            const std::u16string_view kind = kinds[special(random) ? anyKind(random) : 0];
            if (kind.size() > 1 && kind.find(u'%') == 0) {
                const size_t start =
                    std::uniform_int_distribution<size_t>(0, kind.size() / 3 - 1)(random) * 3;
                text += kind.substr(start, 3);
            } else {
                text += kind[std::uniform_int_distribution<size_t>(0, kind.size() - 1)(random)];
            }
        }
        CompareUtf16(text);
        std::string bytes;
        for (char16_t c : text)
            bytes.push_back(static_cast<char>(c < 0x100 ? c : c >> 8));
        CompareUtf8(bytes);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
