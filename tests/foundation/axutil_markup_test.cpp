// Markup from values shown through the allow-list, image values, the addresses a value may hold, script
// names, and numbers from replies.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/axutil.h"
#include "platform/base/text.h"

namespace {

using platform::ToUtf8;

// Each was shown as it is before: every event attribute, script, frame and script address is gone, and the
// text and formatting stay.
TEST(AxUtilMarkup, MarkupFromAValueKeepsOnlyTheAllowList) {
    // `shown` is the exact serialized result, not merely something equivalent: tag names come back
    // in lower case, attribute values in double quotes, and character references stay escaped.
    struct Case {
        std::u16string_view markup;
        std::u16string_view shown;
    };
    // Two kinds of removal are pinned here. An unlisted tag such as blink or form goes away and
    // its text stays, so the form row leaves "textb". Script, style, iframe, object, svg and
    // textarea take their content with them. An address counts only after its character references
    // are decoded and blanks and letter case are ignored, which is why the row with a tab inside
    // the scheme name loses its href as well.
    const Case cases[] = {
        {u"<b>bold</b> and <i>italic</i>", u"<b>bold</b> and <i>italic</i>"},
        {u"<IMG src=\"x\" onerror=\"alert(1)\">", u"<img src=\"x\">"},
        {u"<img src=x onerror=alert(1)//>", u"<img src=\"x\">"},
        {u"a<script>alert(1)</script>b", u"ab"},
        {u"<a href=\"javascript:alert(1)\">x</a>", u"<a>x</a>"},
        {u"<a href=\" JaVa&#x09;ScRiPt:alert(1)\">x</a>", u"<a>x</a>"},
        {u"<a href=\"&#106;avascript:alert(1)\">x</a>", u"<a>x</a>"},
        {u"<a href=\"vbscript:x\">v</a><a href=\"data:text/html,x\">d</a>", u"<a>v</a><a>d</a>"},
        {u"<a href=\"http://h/p?a=1&amp;b=2\" target=\"_top\" onclick=\"x()\">go</a>",
         u"<a href=\"http://h/p?a=1&amp;b=2\">go</a>"},
        {u"<a href=\"mailto:a@b.c\">m</a> <a href=\"reports/q.html\">r</a>",
         u"<a href=\"mailto:a@b.c\">m</a> <a href=\"reports/q.html\">r</a>"},
        {u"<div id=\"k_v1_rc\" name=\"x\" class=\"c\" style=\"background:url(javascript:x)\" "
         u"align=\"right\">d</div>",
         u"<div align=\"right\">d</div>"},
        {u"<iframe src=\"http://h/\"></iframe><object data=\"x\"><param name=a></object>f", u"f"},
        {u"<svg><script>alert(1)</script></svg><style>*{}</style>t", u"t"},
        {u"<form action=\"http://h/\"><input value=\"v\" onfocus=\"x()\">text<button>b</button></form>",
         u"textb"},
        {u"<blink onmouseover=\"x()\">t</blink>", u"t"},
        {u"<font color=\"red\" face=\"Arial\" onload=\"x()\">c</font>",
         u"<font color=\"red\" face=\"Arial\">c</font>"},
        {u"&lt;script&gt;alert(1)&lt;/script&gt;", u"&lt;script&gt;alert(1)&lt;/script&gt;"},
        {u"<textarea><img src=x onerror=alert(1)></textarea>", u""},
        {u"<b title=\"&quot;&gt;<script>\">q</b>", u"<b title=\"&quot;&gt;&lt;script&gt;\">q</b>"},
        {u"", u""},
    };
    // Both sides are compared as UTF-8 so that a failure prints readable text, followed by the
    // markup that caused it.
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(CKXAxUtil::SafeHTML(c.markup)), ToUtf8(c.shown)) << ToUtf8(c.markup);
    // A table keeps its structure and its presentation.
    const std::string table =
        ToUtf8(CKXAxUtil::SafeHTML(u"<table border=1><tr><td colspan=2 onmouseover=\"x()\" "
                                   u"background=\"javascript:x\">c</td></tr></table>"));
    // Only the cell is looked for, so the test leaves open how the table, its border and its row
    // are written around it. The unquoted colspan must come back quoted, and the cell must have
    // lost its other two attributes.
    EXPECT_NE(table.find("<td colspan=\"2\">c</td>"), std::string::npos) << table;
    // A background is an address too, so a script address there has to go just as it would in an
    // href.
    EXPECT_EQ(table.find("javascript"), std::string::npos) << table;
    EXPECT_EQ(table.find("onmouseover"), std::string::npos) << table;
}

// ImageHTML takes either a bare address, which it wraps in an img tag, or markup, which comes out
// as SafeHTML would write it. A refused or blank address gives an empty string rather than an img
// without a source.
TEST(AxUtilMarkup, AnImageValueShowsItsPictureAndNothingElse) {
    struct Case {
        std::u16string_view value;
        std::u16string_view shown;
    };
    // The third row is why the address is escaped: its quotes become &quot;, so the whole value
    // stays inside src and no onerror attribute appears. In the second row the bare & becomes
    // &amp; for the same reason.
    const Case cases[] = {
        {u"http://h/pic.gif", u"<img src=\"http://h/pic.gif\">"},
        {u"images/pic.gif?a=1&b=2", u"<img src=\"images/pic.gif?a=1&amp;b=2\">"},
        {u"x\" onerror=\"alert(1)", u"<img src=\"x&quot; onerror=&quot;alert(1)\">"},
        {u"javascript:alert(1)", u""},
        {u"data:image/png;base64,AAAA", u""},
        {u"<IMG src=\"x\" onerror=\"alert(1)\">", u"<img src=\"x\">"},
        {u"  ", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(CKXAxUtil::ImageHTML(c.value)), ToUtf8(c.shown)) << ToUtf8(c.value);
}

// IsSafeAddress decides by scheme. Relative addresses, fragments, queries, the empty address and
// the http and https schemes pass; mailto passes only if the caller asks for it.
TEST(AxUtilMarkup, AddressesAValueMayHold) {
    struct Case {
        std::u16string_view address;
        bool mail;
        bool safe;
    };
    // A colon makes a scheme only when no slash or question mark comes before it, so "x/y:z" and
    // "?a=b:c" count as relative while "a:b" is an unknown scheme and is refused. Control
    // characters and blanks are skipped before the scheme is read; otherwise a line feed inside
    // "javascript" would make it look like a harmless name.
    const Case cases[] = {
        {u"http://h/x", false, true},
        {u"HTTPS://h/x", false, true},
        {u"x/y:z", false, true},
        {u"?a=b:c", false, true},
        {u"#top", false, true},
        {u"//h/x", false, true},
        {u"", false, true},
        {u"mailto:a@b", true, true},
        {u"mailto:a@b", false, false},
        {u"javascript:x", true, false},
        {u"\x01 java\tscript:x", false, false},
        {u"java\nscript:x", false, false},
        {u"data:x", false, false},
        {u"file:///etc/passwd", false, false},
        {u"a:b", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKXAxUtil::IsSafeAddress(c.address, c.mail), c.safe) << ToUtf8(c.address);
}

// A script name is one or more identifiers joined by single dots, where $ and _ count as letters.
// Nothing else may appear, since brackets, blanks or a semicolon would turn the name into an
// expression or a further statement.
TEST(AxUtilMarkup, ScriptNames) {
    for (std::u16string_view name : {u"JKXShadow", u"Shadows.Account_1", u"$x", u"_a.$b"})
        EXPECT_TRUE(CKXAxUtil::IsScriptName(name)) << ToUtf8(name);
    // The empty parts in "a.", ".a" and "a..b" are refused just like the empty name, and a digit
    // may not come first.
    for (std::u16string_view name :
         {u"", u"1a", u"a.", u".a", u"a..b", u"alert(1);X", u"X;alert(1)", u"a b", u"a[\"b\"]", u"a-b"})
        EXPECT_FALSE(CKXAxUtil::IsScriptName(name)) << ToUtf8(name);
}

// ReadReplyNumber writes its output only when the number lies within the given limits. Otherwise
// it returns false and the caller's earlier value stands.
TEST(AxUtilNumbers, AReplysNumberOutsideItsRangeIsNotUsed) {
    struct Case {
        std::u16string_view text;
        bool used;
        int32_t value;
    };
    // Both limits are inclusive: 1000 is used and 1001 is not. Reading skips leading blanks and
    // stops at the first character that is no digit, so " -3x" gives -3. Numbers too large for 32
    // bits must be refused too, not wrapped round into the range.
    const Case cases[] = {
        {u"25", true, 25},          {u" -3x", true, -3},        {u"1000", true, 1000},
        {u"1001", false, 7},        {u"-1001", false, 7},       {u"2147483647", false, 7},
        {u"99999999999", false, 7}, {u"-2147483648", false, 7}, {u"-99999999999", false, 7},
    };
    for (const Case& c : cases) {
        // 7 lies inside the limits but is the result of no accepted row, so finding it afterwards
        // shows that the output was left alone.
        int32_t value = 7;
        EXPECT_EQ(CKXAxUtil::ReadReplyNumber(u"rct", c.text, -1000, 1000, value), c.used) << ToUtf8(c.text);
        EXPECT_EQ(value, c.value) << ToUtf8(c.text);
    }
}

}  // namespace
