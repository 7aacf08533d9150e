#include "foundation/axutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"

namespace {

TEST(StringArray, Encodes) {
    struct Case {
        CKXAtlStringArray items;
        std::u16string text;
    };
    const Case cases[] = {
        {{}, u""},
        {{u""}, u"0*"},
        {{u"ab", u"", u"c*d"}, u"2*ab0*3*c*d"},
        {{u"12*", u"\U0001F600"}, u"3*12*2*\U0001F600"},
        {{std::u16string(12, u'x')}, u"12*" + std::u16string(12, u'x')},
    };
    for (const Case& c : cases) {
        std::u16string text = u"stale";
        CKXAxUtil::EncodeStringArray(c.items, text);
        EXPECT_EQ(c.text, text);
        CKXAtlStringArray decoded;
        EXPECT_TRUE(CKXAxUtil::DecodeStringArray(text, decoded));
        EXPECT_EQ(c.items, decoded);
    }
}

TEST(StringArray, DecodesAndKeepsWhatCameBeforeAFailure) {
    struct Case {
        std::u16string text;
        bool ok;
        CKXAtlStringArray items;  // appended after the existing "first"
        int reports;
    };
    const Case cases[] = {
        {u"2*ab0*3*c*d", true, {u"ab", u"", u"c*d"}, 0},
        {u"", true, {}, 0},
        {u"2*a", false, {}, 1},            // ends early
        {u"*1*a", false, {}, 0},           // "*" first
        {u"x*ab", false, {u""}, 0},        // "x" reads as 0; "ab" has no "*"
        {u"1*a*", true, {u"a", u""}, 0},   // a lone "*" is an empty length: one more empty item
        {u" +2*ab", true, {u"ab"}, 0},     // blanks and a sign before the digits
        {u"-3*0*", true, {u"", u""}, 0},   // a negative length is an empty item
        {u"2x*ab", true, {u"ab"}, 0},      // digits up to the first other character
        {u"99999999999*a", false, {}, 1},  // saturates, then ends early
        {u"1*a1*b", true, {u"a", u"b"}, 0},
        {u"0000000002*ab", true, {u"ab"}, 0},  // more digits than the quick read takes
        {u"123456789*a", false, {}, 1},        // the longest quick read, then ends early
        {u"12*abcdefghijkl0*1*x", true, {u"abcdefghijkl", u"", u"x"}, 0},
        {u"1*a100*" + std::u16string(100, u'y'), true, {u"a", std::u16string(100, u'y')}, 0},
        {u"1*a12*short", false, {u"a"}, 1},  // two digits, then ends early
        {u"1*a7", false, {u"a"}, 0},         // a length without its "*" at the end
    };
    for (const Case& c : cases) {
        CKXAtlStringArray array{u"first"};
        const int before = ccf::GetAssertFailureCount();
        EXPECT_EQ(c.ok, CKXAxUtil::DecodeStringArray(c.text, array)) << platform::ToUtf8(c.text);
        CKXAtlStringArray expected{u"first"};
        for (const auto& item : c.items)
            expected.Add(item);
        EXPECT_EQ(expected, array) << platform::ToUtf8(c.text);
        EXPECT_EQ(c.reports, ccf::GetAssertFailureCount() - before) << platform::ToUtf8(c.text);

        // Over an array of its own, which ends with the items read alone.
        CKXAtlStringArray over{std::u16string(40, u'o'), u""};
        EXPECT_EQ(c.ok, CKXAxUtil::DecodeStringArrayOver(c.text, over)) << platform::ToUtf8(c.text);
        EXPECT_EQ(c.items, over) << platform::ToUtf8(c.text);

        // As the places of the items in the text.
        std::vector<CKXAxUtil::StringSpan> spans{{7, 7}};
        EXPECT_EQ(c.ok, CKXAxUtil::DecodeStringArraySpans(c.text, spans)) << platform::ToUtf8(c.text);
        CKXAtlStringArray placed;
        for (const auto [offset, length] : spans)
            placed.Add(c.text.substr(offset, length));
        EXPECT_EQ(c.items, placed) << platform::ToUtf8(c.text);

        // Counted alone.
        size_t count = 99;
        EXPECT_EQ(c.ok, CKXAxUtil::CountStringArrayItems(c.text, count)) << platform::ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(c.items.GetCount(), count) << platform::ToUtf8(c.text);
        }
    }
}

}  // namespace
