// Addresses, cookies and style-sheet text: the text forms the page model reads.
#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/css.h"
#include "platform/page/url.h"

namespace platform {
namespace {

TEST(Url, SplitsAndResolves) {
    // Scheme and host come back in lower case while path and query keep theirs. Each delimiter
    // stays with its part: the colon with the protocol, "?" with the query, "#" with the fragment.
    const Url url = Url::Parse(u"HTTP://Karvel.Test:8080/karvel/start.zor?ZORCmd=x&a=b#top");
    EXPECT_EQ(url.Protocol(), u"http:");
    EXPECT_EQ(url.HostAndPort(), u"karvel.test:8080");
    EXPECT_EQ(url.path, u"/karvel/start.zor");
    EXPECT_EQ(url.query, u"?ZORCmd=x&a=b");
    EXPECT_EQ(url.fragment, u"#top");
    // Without "//" there is no host, and the path is what follows the colon, with no slash put in
    // front.
    EXPECT_EQ(Url::Parse(u"about:blank").path, u"blank");

    struct Case {
        std::u16string_view base, reference, resolved;
    };
    // A relative path replaces what follows the base's last slash, then dots are resolved:
    // "../d.html" on /a/b/ drops b and gives /a/d.html. A third ".." has nothing left to drop and
    // stops at the root. A final dot segment leaves its slash, so /x/../y/. becomes /y/.
    const Case cases[] = {
        {u"http://h/a/b/c.html?q", u"d.html", u"http://h/a/b/d.html"},
        {u"http://h/a/b/c.html", u"../d.html", u"http://h/a/d.html"},
        {u"http://h/a/b/c.html", u"../../../d.html", u"http://h/d.html"},
        {u"http://h/a/b/c.html", u"/x/./y", u"http://h/x/y"},
        // Dots written percent-encoded are dots all the same.
        {u"http://h/a/b/c.html", u"%2E%2e/d.html", u"http://h/a/d.html"},
        {u"http://h/a/b/c.html", u"/x/.%2e/y/%2e", u"http://h/y/"},
        {u"http://h/a/b/c.html?q#f", u"?z=1", u"http://h/a/b/c.html?z=1"},
        {u"http://h/a/b/c.html?q#f", u"#g", u"http://h/a/b/c.html?q#g"},
        {u"https://h/a/", u"//other/p", u"https://other/p"},
        {u"http://h/a/", u"javascript:''", u"javascript:''"},
        {u"about:blank", u"x.html", u"x.html"},  // nothing to resolve against
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveUrl(c.base, c.reference), c.resolved)
            << std::string(c.reference.begin(), c.reference.end());
}

class CookieJarTest : public ::testing::Test {
protected:
    // Noon on 1 March 2024; the third field is the weekday, left at 0 although that day was a
    // Friday. The clock is declared before the scope that refers to it, so it is built first and
    // destroyed last.
    FakeClock clock_{Clock::Compose(SystemTime{2024, 3, 0, 1, 12, 0, 0, 0})};
    ScopedClock scopedClock_{clock_};
    CookieJar jar_;
};

TEST_F(CookieJarTest, ReadsBackByPathLongestFirst) {
    const std::u16string_view page = u"http://karvel.test/karvel/start.zor";
    EXPECT_TRUE(jar_.SetCookie(page, u"a=b"));  // default path "/karvel"
    EXPECT_TRUE(jar_.SetCookie(page, u"c=d; path=/"));
    EXPECT_TRUE(jar_.SetCookie(page, u"e=f; path=/karvel/deep"));  // not for the page
    // Name and value are trimmed, and the default path is again "/karvel", so this is the same
    // cookie as the first one and not a second "a".
    EXPECT_TRUE(jar_.SetCookie(page, u" a = changed "));           // replaces in place

    EXPECT_EQ(jar_.GetCookieText(page), u"a=changed; c=d");
    EXPECT_EQ(jar_.GetCookieText(u"http://karvel.test/karvel/deep/x"), u"e=f; a=changed; c=d");
    EXPECT_EQ(jar_.GetCookieText(u"http://karvel.test/karvelx"), u"c=d");  // "/karvel" is no prefix of it
    EXPECT_EQ(jar_.GetCookieText(u"http://other.test/karvel/"), u"");      // another host
}

// Time runs from 12:00:00 through 9.999 s and 10 s to 30 s. At exactly 12:00:30 the dated cookie
// is already gone, so a cookie ends at its expiry instant and not just after it. The session
// cookie has no expiry and outlasts both.
TEST_F(CookieJarTest, HonoursExpiryOnTheClock) {
    const std::u16string_view page = u"http://karvel.test/karvel/start.zor";
    ASSERT_TRUE(jar_.SetCookie(page, u"_krn=12; max-age=10"));
    ASSERT_TRUE(jar_.SetCookie(page, u"start.zor=1; expires=Fri, 01 Mar 2024 12:00:30 GMT"));
    ASSERT_TRUE(jar_.SetCookie(page, u"session=s"));
    EXPECT_EQ(jar_.GetCookieText(page), u"_krn=12; start.zor=1; session=s");

    clock_.Advance(9999);
    EXPECT_EQ(jar_.GetCookieText(page), u"_krn=12; start.zor=1; session=s");
    clock_.Advance(1);  // ten seconds: the max-age has run out
    EXPECT_EQ(jar_.GetCookieText(page), u"start.zor=1; session=s");
    clock_.Advance(20000);
    EXPECT_EQ(jar_.GetCookieText(page), u"session=s");
    // The two expired cookies no longer count either; they are not merely left out of the text.
    EXPECT_EQ(jar_.Count(), 1u);

    // An expiry in the past deletes the cookie.
    ASSERT_TRUE(jar_.SetCookie(page, u"session=; expires=Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(jar_.GetCookieText(page), u"");
}

TEST_F(CookieJarTest, RefusesWhatABrowserRefuses) {
    const std::u16string_view page = u"http://app.karvel.test/";
    EXPECT_FALSE(jar_.SetCookie(page, u"novalue"));
    EXPECT_FALSE(jar_.SetCookie(page, u"=x"));
    EXPECT_FALSE(jar_.SetCookie(page, u"a=b; domain=other.test"));
    EXPECT_FALSE(jar_.SetCookie(page, u"h=1; httponly"));  // script may not set it
    // The same text is accepted once the caller says it comes from HTTP; the default access is
    // that of script.
    EXPECT_TRUE(jar_.SetCookie(page, u"h=1; httponly", CookieJar::Access::Http));
    EXPECT_FALSE(jar_.SetCookie(page, u"h=2"));  // nor replace it
    EXPECT_TRUE(jar_.SetCookie(page, u"d=1; domain=.karvel.test"));
    // The attribute counts by its name, whatever value follows. A plain http page may set such a
    // cookie here, but only the https address below gets it back.
    EXPECT_TRUE(jar_.SetCookie(page, u"ZORUAID=none;secure=yes"));

    // "h" is in the jar but stays out of this text, which shows what script may see.
    EXPECT_EQ(jar_.GetCookieText(page), u"d=1");
    EXPECT_EQ(jar_.GetCookieText(u"https://app.karvel.test/"), u"d=1; ZORUAID=none");
    // The domain attribute opens "d" to sibling hosts, while a cookie set without one stays with
    // app.karvel.test.
    EXPECT_EQ(jar_.GetCookieText(u"http://www.karvel.test/"), u"d=1");
}

TEST_F(CookieJarTest, RequestsCarryHttpOnlyCookiesThatScriptCannotSee) {
    jar_.SetCookie(u"http://karvel.test/", u"sid=7; httponly", CookieJar::Access::Http);
    jar_.SetCookie(u"http://karvel.test/", u"a=1");
    EXPECT_EQ(jar_.GetCookieText(u"http://karvel.test/karvel/start.zor"), u"a=1");
    // Makes this jar the one CurrentCookieSource returns, so it has to be in place before the next
    // line. Both cookies have the path "/", and the older one comes first.
    const ScopedCookieSource installed(jar_);
    EXPECT_EQ(CurrentCookieSource()->CookiesForUrl(u"http://karvel.test/karvel/start.zor"), u"sid=7; a=1");
}

TEST(CookieDate, ReadsTheFormsBrowsersTake) {
    const int64_t expected = Clock::Compose(SystemTime{2021, 6, 0, 9, 10, 18, 14, 0});
    // The weekday may be short, long or missing, the month may be written in full in any case, and
    // the year may follow the time. A two-digit 21 is read as 2021.
    for (std::u16string_view text : {u"Wed, 09 Jun 2021 10:18:14 GMT", u"Wednesday, 09-Jun-21 10:18:14 GMT",
                                     u"Wed Jun 9 10:18:14 2021", u"9 JUNE 2021 10:18:14"}) {
        EXPECT_EQ(CookieJar::ParseCookieDate(text), expected) << std::string(text.begin(), text.end());
    }
    // Refused are an empty text, a word that is no date, a day past 31 and a date without a time.
    for (std::u16string_view text : {u"", u"tomorrow", u"Wed, 32 Jun 2021 10:18:14 GMT", u"09 Jun 2021"}) {
        EXPECT_FALSE(CookieJar::ParseCookieDate(text)) << std::string(text.begin(), text.end());
    }
}

TEST(Css, ReadsRulesAsTheRulesCollectionListsThem) {
    const std::vector<CssRule> rules = ParseStyleSheet(
        uR"(
        /* the list grid */
        @import url("base.css");
        .clsList,  TD.grid  { JBACKGROUND-COLOR: #FFFFFF; jcolor: red !important ; JFONT-FAMILY: "a;b" }
        @media print { .clsList { JCOLOR: black } }
        .empty {}
        broken { no-colon; JWIDTH: ; JCOLOR: !important; JHEIGHT : 20px ; JHEIGHT: 21px }
    )");
    // The selector list gives two rules with the same block, and ".empty" and "broken" give one
    // each. @import and @media add none, nor does the rule nested inside @media. The assertion
    // stops the test before a shorter list is indexed.
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].selector, u".clsList");
    EXPECT_EQ(rules[1].selector, u"TD.grid");
    EXPECT_EQ(rules[2].selector, u".empty");
    EXPECT_EQ(rules[3].selector, u"broken");
    const CssDeclarations& list = rules[0].declarations;
    // Names are found whatever their case, while values keep the case they were written in.
    EXPECT_EQ(*list.Find(u"jbackground-color"), u"#FFFFFF");
    EXPECT_EQ(*list.Find(u"JCOLOR"), u"red");
    // The semicolon inside the quotes does not end the declaration, and the quotes stay in the
    // value.
    EXPECT_EQ(*list.Find(u"JFONT-FAMILY"), u"\"a;b\"");
    EXPECT_TRUE(rules[2].declarations.Items().empty());
    // One declaration survives of five: no-colon has no colon, JWIDTH has no value, JCOLOR has
    // nothing left once "!important" is taken off, and the second JHEIGHT replaces the first.
    ASSERT_EQ(rules[3].declarations.Items().size(), 1u);
    EXPECT_EQ(*rules[3].declarations.Find(u"JHEIGHT"), u"21px");
}

TEST(Css, SplitsTheBorderShorthand) {
    struct Case {
        std::u16string_view value;
        bool valid;
        std::u16string_view width, style, color;
    };
    // The parts may come in any order, and a missing one is left empty. Two parts of the same
    // kind, or a word that fits no kind, make the whole value invalid. The spaces inside rgb(1, 2,
    // 3) do not split it.
    const Case cases[] = {
        {u"1px solid #FF0000", true, u"1px", u"solid", u"#FF0000"},
        {u"  #abc dashed thin ", true, u"thin", u"dashed", u"#abc"},
        {u"rgb(1, 2, 3) 2pt", true, u"2pt", u"", u"rgb(1, 2, 3)"},
        {u"none", true, u"", u"none", u""},
        {u"0 inset ButtonShadow", true, u"0", u"inset", u"ButtonShadow"},
        {u"", false, u"", u"", u""},
        {u"1px 2px solid", false, u"", u"", u""},  // two widths
        {u"solid solid", false, u"", u"", u""},
        {u"1px solid red blue", false, u"", u"", u""},
        {u"#12 solid", false, u"", u"", u""},  // no colour
        {u"1xx solid", false, u"", u"", u""},
    };
    for (const Case& c : cases) {
        const std::optional<BorderShorthand> border = ParseBorderShorthand(c.value);
        ASSERT_EQ(border.has_value(), c.valid) << std::string(c.value.begin(), c.value.end());
        // An invalid value, as the table expects for some rows, has no parts to compare.
        if (!border) continue;
        EXPECT_EQ(border->width, c.width);
        EXPECT_EQ(border->style, c.style);
        EXPECT_EQ(border->color, c.color);
    }
}

}  // namespace
}  // namespace platform
