/*
 * Checks the CKXAxUtil helpers that take text apart, convert it or quote it: splitting, numbers,
 * placeholders, escaping, query strings and the rows of a state dump. Tables of cases go through a
 * helper and are compared with exact results. Outputs often start with a stale value, so a helper
 * that fails to overwrite them is caught. Escaped script text is also read back, once by
 * UnescapeJSString and once by the page's HTML parser. Where reports matter, an AssertRecorder is
 * declared just before the calls whose reports it counts.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "assert_recorder.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/page/html_parser.h"
#include "property_set_helpers.h"

namespace {

using platform::ToUtf8;

// Copies the array into a vector, which gtest can compare and print item by item.
std::vector<std::u16string> Items(const CKXAtlStringArray& array) { return {array.begin(), array.end()}; }

// The two helpers differ on purpose: SplitString keeps positions, so a field's index has a
// meaning, while TokenizeString returns only the words between delimiters.
TEST(AxUtilSplit, SplitKeepsEmptyFieldsAndTokenizeSkipsThem) {
    struct Case {
        std::u16string_view text;
        std::vector<std::u16string> fields;
    };
    // A delimiter ends a field rather than separating two, so nothing is added after a trailing
    // one: "a,,b," gives three fields, "," gives one empty field and the empty text gives none.
    const Case splits[] = {
        {u"a,,b,", {u"a", u"", u"b"}}, {u",a", {u"", u"a"}}, {u",", {u""}}, {u"", {}}, {u"abc", {u"abc"}},
    };
    // The one array serves all rows, so each call must drop the stale item and the fields of the
    // row before it.
    CKXAtlStringArray fields{u"stale"};
    for (const Case& c : splits) {
        CKXAxUtil::SplitString(c.text, u',', fields);
        EXPECT_EQ(Items(fields), c.fields) << ToUtf8(c.text);
    }

    struct TokenCase {
        std::u16string_view text;
        std::u16string_view delimiters;
        std::vector<std::u16string> tokens;
    };
    // Each character of `delimiters` separates on its own: with " ;" the text "a b;c " falls into
    // a, b and c. An empty set gives no tokens at all, not the whole text as one token.
    const TokenCase tokenizes[] = {
        {u";a;;b", u";", {u"a", u"b"}},
        {u"a b;c ", u" ;", {u"a", u"b", u"c"}},
        {u";;", u";", {}},
        {u"", u";", {}},
        {u"a;b", u"", {}},
    };
    CKXAtlStringArray tokens{u"stale"};
    for (const TokenCase& c : tokenizes) {
        CKXAxUtil::TokenizeString(c.text, c.delimiters, tokens);
        EXPECT_EQ(Items(tokens), c.tokens) << ToUtf8(c.text);
    }
}

// ParseHex returns whether it read the text to its end, and stores the value of the leading digits
// either way.
TEST(AxUtilNumbers, HexVersionsAndTime) {
    struct HexCase {
        std::u16string_view text;
        bool complete;
        int value;
    };
    // "1aZ" stops at Z with 0x1a, which is 26, and is reported as incomplete. Eight digits fill
    // all 32 bits, so "ffffffff" comes out as -1, while a written sign is no hex digit and stops
    // the reading at 0. The empty text counts as complete with value 0.
    const HexCase hexes[] = {
        {u"1aZ", false, 26},     {u"", true, 0},    {u"FF", true, 255}, {u"7fffffff", true, 0x7fffffff},
        {u"ffffffff", true, -1}, {u"-1", false, 0},
    };
    for (const HexCase& c : hexes) {
        // No row expects 12345, so the value must be written even when nothing could be read.
        int value = 12345;
        EXPECT_EQ(CKXAxUtil::ParseHex(c.text, value), c.complete) << ToUtf8(c.text);
        EXPECT_EQ(value, c.value) << ToUtf8(c.text);
    }

    struct VersionCase {
        std::u16string_view userAgent;
        int version;
    };
    // The version is the number between "MSIE " and the following dot, so 10.6 gives 10. Without
    // the MSIE token, or without a dot after the number, the answer is 0.
    const VersionCase versions[] = {
        {u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)", 8},
        {u"Mozilla/4.0 (compatible; MSIE 10.6; Windows NT 6.1)", 10},
        {u"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0)", 0},
        {u"MSIE 9", 0},
    };
    for (const VersionCase& c : versions)
        EXPECT_EQ(CKXAxUtil::GetIEMajorVersion(c.userAgent), c.version);

    // The scoped clock takes the place of the real one until the end of the test, which makes an
    // exact comparison possible.
    platform::FakeClock clock(1'700'000'000'123);
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(CKXAxUtil::GetCurrentTimeMillis(), 1'700'000'000'123u);
    // The result is unsigned, so a negative time would otherwise turn into a huge number; a fixed
    // value is returned instead.
    clock.SetUnixTimeMs(-5);  // a time before 1970 cannot be given
    EXPECT_EQ(CKXAxUtil::GetCurrentTimeMillis(), 1231231231230u);
}

// SubstituteArgs replaces %1, %2 and so on with the arguments, counted from 1. At each percent
// sign the longest number that has an argument wins.
TEST(AxUtilSubstitute, ReplacesPlaceholdersOnceLongestFirst) {
    const CKXAtlStringArray two{u"Account", u"Opportunity"};
    // Twelve arguments make two-digit placeholders possible, and the angle brackets show where
    // each argument ends in the result.
    CKXAtlStringArray twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.Add(u"<" + platform::ToU16(i) + u">");
    // `args` is a reference, so the lists above must outlive the table.
    struct Case {
        const char* what;
        std::u16string_view text;
        const CKXAtlStringArray& args;
        std::u16string expected;
    };
    // How many digits belong to a placeholder depends on the list. With two arguments "%10" is %1
    // followed by a 0, giving "Account0"; with twelve it is the tenth argument, and "%13" becomes
    // "<1>3". Numbers without an argument, such as %0 and %3, stay as they are.
    const Case cases[] = {
        {"in order", u"Cannot find %1 in %2.", two, u"Cannot find Account in Opportunity."},
        {"repeated", u"%2/%1/%2", two, u"Opportunity/Account/Opportunity"},
        {"beyond the arguments", u"%3 and %0", two, u"%3 and %0"},
        {"digits after a short list", u"%10", two, u"Account0"},
        {"%10 before %1", u"%1,%10,%11,%12,%13", twelve, u"<1>,<10>,<11>,<12>,<1>3"},
        {"a lone percent sign", u"100%", two, u"100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKXAxUtil::SubstituteArgs(c.text, c.args), c.expected) << c.what;

    // An argument that itself holds a placeholder is not substituted again.
    const CKXAtlStringArray tricky{u"%2", u"secret"};
    // Replacing %1 and then %2 in separate passes would give "[secret] [secret]", so the text has
    // to be handled in a single pass.
    EXPECT_EQ(CKXAxUtil::SubstituteArgs(u"[%1] [%2]", tricky), u"[%2] [secret]");
}

// Gathers the helpers for HTML, search and line ends in one table of finished results; the label
// tells which helper failed.
TEST(AxUtilQuoting, HtmlScriptAndSearchQuoting) {
    struct Case {
        const char* what;
        std::u16string actual;
        std::u16string expected;
    };
    // QuoteString and EscapeWildcards change their argument in place, so these strings are
    // prepared before the table copies them.
    std::u16string quoted = u"it's";
    CKXAxUtil::QuoteString(quoted, u'\'');
    std::u16string plain = u"abc";
    std::u16string wild = u"a*b?c\\d";
    std::u16string said = u"say \"hi\"";
    std::u16string backslashOnly = u"C:\\x";
    std::u16string trailingBackslash = u"abc\\";
    CKXAxUtil::EscapeWildcards(plain);
    CKXAxUtil::EscapeWildcards(wild);
    CKXAxUtil::EscapeWildcards(said);
    CKXAxUtil::EscapeWildcards(backslashOnly);
    CKXAxUtil::EscapeWildcards(trailingBackslash);
    // Decoding leaves an unknown reference such as &foo; as text, drops a reference to character
    // 0, and drops one cut off before its semicolon. "&#66x;" is read up to the x and gives B. For
    // a search, the term is put in double quotes, an inner quote is doubled, and a backslash goes
    // before each *, ? and backslash; a trailing backslash left single would swallow the closing
    // quote. A line feed that already follows a carriage return gets no second one.
    const Case cases[] = {
        {"decode", CKXAxUtil::HTMLDecode(u"a &lt;b&gt; &amp;&#65;&foo;"), u"a <b> &A&foo;"},
        {"decode nbsp and quote", CKXAxUtil::HTMLDecode(u"&quot;x&nbsp;y&quot;"), u"\"x y\""},
        {"decode is case-sensitive", CKXAxUtil::HTMLDecode(u"&LT;"), u"&LT;"},
        {"decode zero", CKXAxUtil::HTMLDecode(u"a&#0;b"), u"ab"},
        {"decode leading digits", CKXAxUtil::HTMLDecode(u"&#66x;"), u"B"},
        {"decode beyond the basic plane", CKXAxUtil::HTMLDecode(u"&#128512;"), u"\U0001F600"},
        {"decode cut off", CKXAxUtil::HTMLDecode(u"ab&#65"), u"ab"},
        {"decode without ampersand", CKXAxUtil::HTMLDecode(u"plain"), u"plain"},
        {"encode", CKXAxUtil::HTMLEncode(u"<a href=\"x\">Tom's & Co</a>"),
         u"&lt;a href=&quot;x&quot;&gt;Tom&#039;s &amp; Co&lt;/a&gt;"},
        {"quote", quoted, u"'it''s'"},
        {"wildcards none", plain, u"\"abc\""},
        {"wildcards", wild, u"\"a\\*b\\?c\\\\d\""},
        {"wildcards quotes", said, u"\"say \"\"hi\"\"\""},
        {"backslash without a wildcard", backslashOnly, u"\"C:\\\\x\""},
        {"trailing backslash cannot escape the quote", trailingBackslash, u"\"abc\\\\\""},
        {"line feeds", CKXAxUtil::ConvertLFToCRLF(u"\na\r\nb\n\nc"), u"\r\na\r\nb\r\n\r\nc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// Besides its quote, script escaping escapes what could end the literal or change its meaning.
TEST(AxUtilQuoting, ScriptStringsCannotBreakOut) {
    struct Case {
        std::u16string_view text;
        bool singleQuote;
        std::u16string expected;
    };
    // Only the quote that delimits the literal is escaped. Backslashes must be escaped too: a\"b
    // becomes a\\\"b, for if the text's own backslash stayed single it would pair with the added
    // one and free the quote. "</" becomes "<\/" because the HTML parser would end the script
    // block there, even inside a literal. U+2028 and U+2029 count as line ends in script and would
    // cut the literal off.
    const Case cases[] = {
        {u"say \"hi\" it's", false, u"say \\\"hi\\\" it's"},
        {u"say \"hi\" it's", true, u"say \"hi\" it\\'s"},
        {u"C:\\temp\\new", false, u"C:\\\\temp\\\\new"},
        {u"a\\\"b", false, u"a\\\\\\\"b"},
        {u"line1\r\nline2", true, u"line1\\r\\nline2"},
        {u"a\u2028b\u2029c", false, u"a\\u2028b\\u2029c"},
        {u"</script><script>alert(1)</script>", false, u"<\\/script><script>alert(1)<\\/script>"},
        {u"plain", true, u"plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKXAxUtil::EscapeJSString(c.text, c.singleQuote), c.expected) << ToUtf8(c.text);
}

// The reader undoes what the writer escaped: a name written into script and handed back as written.
TEST(AxUtilQuoting, EscapedScriptStringsReadBackAsTheyWere) {
    // "a\nb" with a written backslash and n must not come back as a line feed, so the reader has
    // to take an escaped backslash as a unit. "100%22" must keep its percent sequence, since this
    // reader undoes script escapes and not URL escapes.
    for (std::u16string_view text : {u"say \"hi\" it's", u"C:\\temp\\", u"a\r\nb\u2028c\u2029", u"</x>",
                                     u"100%22", u"plain", u"a\\nb"}) {
        // The reader is not told which quote was used, so it must undo both forms.
        for (bool single : {false, true}) {
            const std::u16string escaped = CKXAxUtil::EscapeJSString(text, single);
            EXPECT_EQ(CKXAxUtil::UnescapeJSString(escaped), text) << ToUtf8(escaped);
        }
    }
}

// Inside an HTML attribute, which the page decodes before script reads the literal: neither a quote nor
// a character reference of the text ends the attribute or the literal. The page's own parser reads the
// attribute back; its value is the script literal's text as EscapeJSString writes it.
TEST(AxUtilQuoting, ScriptStringsInAttributesKeepTheAttributeAndTheLiteralWhole) {
    // The first two names already hold a character reference to a quote. If their & were left
    // alone, the page would decode it and the script would see a quote that ends the literal.
    const std::u16string_view names[] = {
        u"x&#39;);alert(1);//",
        u"&quot;);alert(1);//",
        u"say \"hi\" it's",
        u"Tom & Jerry &amp;",
        u"50%22 off %27",
        u"a\\b",
        u"</span><img src=x onerror=alert(1)>",
        u"plain",
    };
    for (std::u16string_view name : names) {
        for (bool single : {false, true}) {
            // The literal and the attribute use opposite quotes, as handlers written into a page
            // do, so the quote that the name must not contain differs between the two layers.
            const std::u16string quote = single ? u"'" : u"\"";
            const std::u16string attributeQuote = single ? u"\"" : u"'";
            const std::u16string html = u"<span onclick=" + attributeQuote + u"f(" + quote +
                                        CKXAxUtil::EscapeJSAttribute(name, single) + quote + u")" +
                                        attributeQuote + u">t</span>";
            // One node, one attribute and one child together show that nothing in the name closed
            // the attribute or the tag; otherwise more attributes or a stray img would appear.
            const std::vector<platform::ParsedNode> nodes = platform::ParseHtmlFragment(html);
            ASSERT_EQ(nodes.size(), 1u) << ToUtf8(html);
            ASSERT_EQ(nodes[0].attributes.size(), 1u) << ToUtf8(html);
            // Decoding the attribute must take off just the HTML layer and leave the text that
            // EscapeJSString writes.
            EXPECT_EQ(nodes[0].attributes[0].second,
                      u"f(" + quote + CKXAxUtil::EscapeJSString(name, single) + quote + u")")
                << ToUtf8(html);
            ASSERT_EQ(nodes[0].children.size(), 1u) << ToUtf8(html);
        }
    }
}

// EscapeScriptInURL rewrites the parts of an address that could start script as percent sequences
// and leaves the rest as it was.
TEST(AxUtilUrl, ScriptInUrlsIsNeutralised) {
    struct Case {
        std::u16string_view url;
        std::u16string expected;
    };
    // Matching ignores case but the sequences are those of lower-case letters, so "Script:"
    // becomes %73%63%72%69%70%74%3A. In the fourth row the word is already percent-encoded, and
    // there each of its percent signs gets a backslash in front. An address without such words
    // must come out unchanged.
    const Case cases[] = {
        {u"JavaScript:alert(1)", u"Java%73%63%72%69%70%74%3Aalert(1)"},
        {u"x.htm?a=<SCRIPT>b</Script>", u"x.htm?a=%3C%73%63%72%69%70%74%3Eb%3C%2F%73%63%72%69%70%74>"},
        {u"<Object data=x><applet>", u"%3C%6F%62%6A%65%63%74 data=x>%3C%61%70%70%6C%65%74>"},
        {u"java%73%63%72%69%70%74%3aalert(1)", u"java\\%73\\%63\\%72\\%69\\%70\\%74\\%3aalert(1)"},
        {u"start.htm?view=Accounts", u"start.htm?view=Accounts"},
    };
    for (const Case& c : cases) {
        std::u16string escaped = u"stale";
        CKXAxUtil::EscapeScriptInURL(c.url, escaped);
        EXPECT_EQ(escaped, c.expected) << ToUtf8(c.url);
    }
}

// ParseQueryString stores each pair of the query as a property of the set, with percent sequences
// decoded as UTF-8.
TEST(AxUtilUrl, QueryStringsBecomeProperties) {
    using Properties = std::map<std::u16string, std::u16string>;
    struct Case {
        std::u16string_view url;
        Properties properties;
        size_t reports;
    };
    // A piece without "=" is taken as the rest of the value before it if another pair follows, so
    // "x=1&y&z=%41" gives x the value "1&y". At the end of the query the same piece is reported
    // and dropped. Only the first "=" of a piece separates, so "a=b=c" gives "b=c". Empty pieces
    // and the fragment are passed over, and of two equal keys the last one wins.
    const Case cases[] = {
        {u"p?x=1&y&z=%41", {{u"x", u"1&y"}, {u"z", u"A"}}, 0},
        {u"p?x=1&y", {{u"x", u"1"}}, 1},
        {u"a=1&2&b=3", {{u"a", u"1&2"}, {u"b", u"3"}}, 0},
        {u"start.htm?view=Account%20List&&id=7#top&z=9", {{u"view", u"Account List"}, {u"id", u"7"}}, 0},
        {u"p?a=b=c&d=%c3%a9", {{u"a", u"b=c"}, {u"d", u"\u00e9"}}, 0},
        {u"p?k=1&k=2", {{u"k", u"2"}}, 0},
        {u"page.htm", {}, 1},  // a URL without "?" is taken whole as the query
        {u"p?", {}, 0},
    };
    for (const Case& c : cases) {
        // A recorder and a set of its own for each row, so neither reports nor properties add up
        // over the table.
        testsupport::AssertRecorder asserts;
        CKXAxPropertySet set;
        CKXAxUtil::ParseQueryString(c.url, set);
        EXPECT_EQ(testsupport::Properties(set), c.properties) << ToUtf8(c.url);
        EXPECT_EQ(asserts.count(), c.reports) << ToUtf8(c.url);
    }
    testsupport::AssertRecorder asserts;
    CKXAxPropertySet set;
    CKXAxUtil::ParseQueryString(u"p?x=1&y", set);
    // The message names both the whole address and the piece that could not be read.
    EXPECT_TRUE(asserts.Saw("Malformed URL query string 'p?x=1&y': 'y' is not in format of '<key>=<val>'!"));
}

// AddURLParam changes the address in place, encodes key and value, and keeps a fragment at the
// end, since whatever follows "#" is not part of the query.
TEST(AxUtilUrl, ParametersAreAddedBeforeTheFragment) {
    struct Case {
        std::u16string url;
        std::u16string_view key;
        bool onlyIfAbsent;
        std::u16string expected;
    };
    // The separator depends on what is there: "?" if the address has no query yet, "&" after an
    // existing pair, and nothing after an open "?" or "&". An empty address gets the bare pair.
    // With onlyIfAbsent a key already present leaves the address unchanged, whatever its value;
    // without it a second pair with the same key is added.
    const Case cases[] = {
        {u"page.htm#top", u"x", false, u"page.htm?x=a%20b#top"},
        {u"p?y=1", u"x", false, u"p?y=1&x=a%20b"},
        {u"", u"x", false, u"x=a%20b"},
        {u"p?x=1", u"x", false, u"p?x=1&x=a%20b"},
        {u"p?x=1", u"x", true, u"p?x=1"},
        {u"p?a=1&x=2#f", u"x", true, u"p?a=1&x=2#f"},
        // Whole names only: "x" is not found inside "userx" or in a value.
        {u"p?userx=1", u"x", true, u"p?userx=1&x=a%20b"},
        {u"p?a=x=1", u"x", true, u"p?a=x=1&x=a%20b"},
        // An open query takes the pair without another separator.
        {u"p?", u"x", false, u"p?x=a%20b"},
        {u"p?y=1&", u"x", false, u"p?y=1&x=a%20b"},
        {u"p", u"k y", false, u"p?k%20y=a%20b"},
    };
    for (const Case& c : cases) {
        // The table is const and the helper writes into its argument, so each row works on a copy.
        std::u16string url = c.url;
        CKXAxUtil::AddURLParam(url, c.key, u"a b", c.onlyIfAbsent);
        EXPECT_EQ(url, c.expected) << ToUtf8(c.url);
    }

    testsupport::AssertRecorder asserts;
    // With two "#" there is no single place before the fragment, so the address is left as it was
    // and reported.
    std::u16string twoFragments = u"p#a#b";
    CKXAxUtil::AddURLParam(twoFragments, u"x", u"1", false);
    EXPECT_EQ(twoFragments, u"p#a#b");
    EXPECT_TRUE(asserts.Saw("Malformed URL. URL cannot contain more than one '#'."));
}

// AddStateDumpMember appends one row to the dump: the member's type becomes the row's type, its
// name the ID property, and its text the row's value.
TEST(AxUtilStateDump, RowsCarryTypeNameAndValue) {
    testsupport::AssertRecorder asserts;
    CKXAxPropertySet dump(u"CKXAxApp");
    CKXAxPropertySet* row = CKXAxUtil::AddStateDumpMember(dump, u"bool", u"m_bPlayback", u"FALSE");
    // Stops here on null, as the checks below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetType(), u"bool");
    EXPECT_EQ(row->GetValue(), u"FALSE");
    std::u16string id;
    EXPECT_TRUE(row->GetProperty(u"ID", id));
    EXPECT_EQ(id, u"m_bPlayback");
    EXPECT_EQ(asserts.count(), 0u);

    // A nameless member is reported, and its row is there all the same.
    CKXAxUtil::AddStateDumpMember(dump, u"", u"", u"1");
    EXPECT_EQ(dump.GetChildCount(), 2);
    // The second call passes both an empty type and an empty name, and the recorder has counted
    // two reports for it, the first call having made none.
    EXPECT_EQ(asserts.count(), 2u);
}

}  // namespace
