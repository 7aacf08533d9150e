/*
 * Checks printf-style formatting into UTF-16 and UTF-8 text, and the text helpers beneath it:
 * conversion between the two encodings, comparison without case, and strict integer parsing. Bad
 * input has a fixed result in each: a replacement character, an empty conversion or no value.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/text.h"

namespace platform {
namespace {

struct Case {
    std::u16string expected;
    std::u16string actual;
};

TEST(Format, ConversionsTheSystemUses) {
    const int* pointer = reinterpret_cast<const int*>(static_cast<uintptr_t>(0x12ab));
    // Each row formats as the array is built; the loop below only compares, in UTF-8 so that a
    // failure prints readably.
    const Case cases[] = {
        {u"view Account List", Format(u"view %s", u"Account List")},
        {u"narrow text", Format(u"%hs", "narrow text")},
        {u"ünï", Format(u"%hs", "\xc3\xbcn\xc3\xaf")},
        {u"-42 42 7", Format(u"%d %u %ld", -42, 42u, 7)},
        {u"4294967295", Format(u"%lu", 0xFFFFFFFFu)},
        {u"4294967295", Format(u"%u", -1)},
        {u"ff FF 0000beef", Format(u"%x %X %08x", 255, 255, 0xbeef)},
        {u"ffffffff", Format(u"%08x", -1)},
        {u"9223372036854775807", Format(u"%I64d", int64_t{9223372036854775807})},
        {u"-5000000000", Format(u"%lld", int64_t{-5000000000})},
        {u"1700000000123", Format(u"%I64d", int64_t{1700000000123})},
        {u"x", Format(u"%c", u'x')},
        {u"100%", Format(u"%d%%", 100)},
        {u"   ab|ab   ", Format(u"%*s|%-5s", 5, u"ab", u"ab")},
        {u"abc", Format(u"%.3s", u"abcdef")},
        {u"07 0042", Format(u"%02d %4.4d", 7, 42)},
        {u"3.14 2.50", Format(u"%.2f %.2f", 3.14159, 2.5)},
        {u"0AB", Format(u"%03X", 0xab)},
        {u"(null)", Format(u"%s", static_cast<const char16_t*>(nullptr))},
        {u"00000000000012AB", Format(u"%p", pointer)},
        {u"a   b", Format(u"a%3sb", u" ")},
        {u"missing: ", Format(u"missing: %d")},
        {u"-7", Format(u"%hd", 0x1FFF9)},
        {u"2024-01-05 09:03:07.045", Format(u"%4d-%02d-%02d %02d:%02d:%02d.%03d", 2024, 1, 5, 9, 3, 7, 45)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUtf8(c.expected), ToUtf8(c.actual));
}

TEST(Format, NarrowFormatTakesWideArgumentsAsUtf8) {
    EXPECT_EQ("karvel_assert_0000beef.txt", FormatNarrow("karvel_%s_%08x.%s", "assert", 0xbeef, "txt"));
    EXPECT_EQ("caf\xc3\xa9", FormatNarrow("%s", u"caf\u00e9"));
}

TEST(Text, Utf8RoundTripsAndRepairsBadInput) {
    const std::u16string samples[] = {u"", u"plain", u"\u00e9\u4e2d", u"\U0001F600"};
    for (const auto& s : samples)
        EXPECT_EQ(s, FromUtf8(ToUtf8(s)));
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    EXPECT_EQ(u"a\uFFFDb", FromUtf8("a\xff"
                                    "b"));
    // A sequence cut short gives one replacement character for its two bytes, while the overlong
    // form below gives one for each byte.
    EXPECT_EQ(u"\uFFFD", FromUtf8("\xe4\xb8"));                              // truncated sequence
    EXPECT_EQ(u"\uFFFD\uFFFD", FromUtf8("\xc0\xaf"));                        // overlong
    EXPECT_EQ("\xef\xbf\xbd", ToUtf8(std::u16string(1, char16_t{0xD800})));  // lone surrogate
    // Lone surrogates beside a pair and other wide characters.
    EXPECT_EQ("\xc3\xa9\xef\xbf\xbd\xf0\x9f\x98\x80\xef\xbf\xbd",
              ToUtf8(u"\u00e9" + std::u16string(1, char16_t{0xDC00}) + u"\U0001F600" +
                     std::u16string(1, char16_t{0xD83D})));
    // ASCII goes in runs of eight code units: a wide character, a pair or a lone surrogate at each place
    // of a run and past it is written as it is one at a time.
    for (size_t at = 0; at < 18; ++at) {
        for (const std::u16string& wide :
             {std::u16string(u"\u00e9"), std::u16string(u"\u4e2d"), std::u16string(u"\U0001F600"),
              std::u16string(1, char16_t{0xDC00})}) {
            std::u16string text(20, u'x');
            // Inserts without removing anything: at 8, eight x stand before the character, which
            // opens the second run, and twelve after it.
            text.replace(at, 0, wide);
            std::string expected(at, 'x');
            // The size is tested first, since only the emoji takes two code units; the rest are
            // told apart by their single unit.
            expected += wide.size() == 2    ? "\xf0\x9f\x98\x80"
                        : wide[0] == 0xDC00 ? "\xef\xbf\xbd"
                        : wide[0] == 0x4e2d ? "\xe4\xb8\xad"
                                            : "\xc3\xa9";
            expected += std::string(20 - at, 'x');
            EXPECT_EQ(expected, ToUtf8(text)) << at;
        }
    }
}

TEST(Text, CaseRulesAreLocaleIndependent) {
    EXPECT_TRUE(EqualsNoCase(u"NonRpc", u"NONRPC"));
    EXPECT_TRUE(EqualsNoCase(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
    EXPECT_FALSE(EqualsNoCase(u"abc", u"abcd"));
    // By code unit a (0x61) would sort after B (0x42); with case ignored it comes first.
    EXPECT_LT(CompareNoCase(u"apple", u"Banana"), 0);
    EXPECT_EQ(u"\u0416", ToUpper(std::u16string(u"\u0436")));
}

TEST(Text, IntegerParsing) {
    EXPECT_EQ(42, ParseInt32(u" 42 "));
    EXPECT_EQ(-7, ParseInt32(u"-7"));
    EXPECT_EQ(7, ParseInt32(u"+7"));
    // The whole text must be a number, apart from spaces around it: a trailing letter gives no
    // value rather than 4.
    EXPECT_EQ(std::nullopt, ParseInt32(u"4x"));
    EXPECT_EQ(std::nullopt, ParseInt32(u""));
    // One past the largest 32-bit value is refused, not clamped, though the 64-bit parser takes
    // it.
    EXPECT_EQ(std::nullopt, ParseInt32(u"2147483648"));
    EXPECT_EQ(int64_t{2147483648}, ParseInt64(u"2147483648"));
}

}  // namespace
}  // namespace platform
