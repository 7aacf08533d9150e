#include "foundation/axstringutils.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"

namespace {

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

std::string ToBytes(std::u16string_view text) {
    std::string bytes(UTF16ToUTF8(text.data(), text.size(), nullptr, 0), '\0');
    EXPECT_EQ(bytes.size(), UTF16ToUTF8(text.data(), text.size(), bytes.data(), bytes.size()));
    return bytes;
}

TEST(Utf8, FromUtf16) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Az~", "Az~"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\xD83D", "\xed\xa0\xbd"},                    // a lone high surrogate as its own three bytes
        {u"\xDE00x", "\xed\xb8\x80x"},                  // a lone low surrogate
        {u"\xDE00\xD83D", "\xed\xb8\x80\xed\xa0\xbd"},  // the wrong way round is no pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, ToBytes(c.text)) << Utf8(c.text);

    char small[3];
    EXPECT_EQ(0u, UTF16ToUTF8(u"\U0001F600", 2, small, sizeof small));
    EXPECT_EQ(2u, UTF16ToUTF8(u"\u00e9", 1, small, 2));
}

TEST(Utf8, ToUtf16IsLenient) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xc3\xa9", u"\u00e9"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\x80\xbf", u"\u0080\u00bf"},  // stray continuation bytes stand for themselves
        {"\xed\xa0\xbd", u"\xD83D"},    // an encoded surrogate stays a code unit
        {"\xc3"
         "A",
         u"\u0081"},                          // the byte after a lead is taken whatever it is
        {"a\xc0\x80z", u"a"},                 // an overlong NUL ends the text
        {"\xf4\x90\x80\x80", u"\xFFFD"},      // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", u"\xFFFD"},  // five bytes
        {"\xfc\x84\x80\x80\x80\x80", u"\xFFFD"},
        {"ab\xe2\x82", u"ab\u2000"},  // the terminator is taken as the last byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(c.text), Utf8(UTF8ToCString(c.bytes.c_str()))) << c.bytes;
}

TEST(Utf8, ACutSequenceOrNullInputIsReported) {
    const int before = ccf::GetAssertFailureCount();
    EXPECT_EQ(u"ab", UTF8ToCString("ab\xe2"));
    EXPECT_EQ(u"x", UTF8ToCString("x\xfc\x80\x80"));
    EXPECT_EQ(u"", UTF8ToCString(nullptr));
    EXPECT_EQ(3, ccf::GetAssertFailureCount() - before);
}

TEST(UrlEscaping, EscapesEveryByteButTheUnreservedOnes) {
    std::u16string unreserved;
    for (int byte = 0; byte < 256; ++byte) {
        if (!IsURLUnsafeByte(static_cast<unsigned char>(byte)))
            unreserved.push_back(static_cast<char16_t>(byte));
    }
    EXPECT_EQ(u"!'()*-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~", unreserved);

    std::u16string out = u"x=";
    AppendPercentEscape(0xAB, out);
    AppendPercentEscape(0x0A, out);
    EXPECT_EQ(u"x=%ab%0a", out);

    struct Case {
        std::u16string text;
        std::u16string escaped;
    };
    const Case cases[] = {
        {u"", u""},         {u"a b", u"a%20b"},           {u"/p:1", u"/p:1"},
        {u"&=", u"%26%3d"}, {u"caf\u00e9", u"caf%c3%a9"}, {std::u16string(1, u'\0'), u"%00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.escaped, CKXAxUtil::URLEncode(c.text)) << Utf8(c.text);
}

TEST(UrlEscaping, Decodes) {
    struct Case {
        std::u16string escaped;
        std::u16string text;
        bool valid;
    };
    const Case cases[] = {
        {u"", u"", true},
        {u"a+b%20c%c3%a9", u"a b c\u00e9", true},
        {u"%C3%A9%41", u"\u00e9A", true},
        {u"a%00b", u"a", true},
        {u"%zz", u"", false},
        {u"%4", u"", false},
        {u"ab%", u"", false},
        {u"%%41", u"", false},
        {u"\u0100", u"", false},
    };
    for (const Case& c : cases) {
        const int before = ccf::GetAssertFailureCount();
        EXPECT_EQ(Utf8(c.text), Utf8(CKXAxUtil::URLDecode(c.escaped))) << Utf8(c.escaped);
        std::u16string out = u"stale";
        EXPECT_EQ(c.valid, URLDecodeUTF8(c.escaped, out)) << Utf8(c.escaped);
        EXPECT_EQ(c.text, out);
        EXPECT_EQ(c.valid ? 0 : 2, ccf::GetAssertFailureCount() - before) << Utf8(c.escaped);
    }
}

TEST(UrlEscaping, RoundTripsAnyText) {
    std::u16string text;
    for (char16_t c = 1; c < 0x800; c += 3)
        text.push_back(c);
    text += u"\U0001F600 \xD800";
    // A lone surrogate comes back as itself; everything else is plain UTF-8.
    EXPECT_EQ(text, CKXAxUtil::URLDecode(CKXAxUtil::URLEncode(text)));
}

TEST(FindUnit, FindsWhatFindFindsOnBothSidesOfEveryWindowEdge) {
    // Marks in the first and last units of windows and in the short tail, units that hold the mark's byte
    // in either half, and every start.
    std::u16string text(200, u'a');
    for (size_t at : {0u, 63u, 64u, 127u, 130u, 199u})
        text[at] = u'&';
    text[10] = u'\u2600';
    text[11] = u'\u0126';
    for (size_t from = 0; from <= text.size() + 1; ++from) {
        EXPECT_EQ(FindUnit(text, u'&', from), std::u16string_view(text).find(u'&', from)) << from;
        EXPECT_EQ(FindUnit(text, u'=', from), std::u16string_view::npos) << from;
    }
    EXPECT_EQ(FindUnit(u"", u'&'), std::u16string_view::npos);
}

}  // namespace
