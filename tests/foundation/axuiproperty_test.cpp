/*
 * Tests the static property store of CKXAxUIProperty, its style lookup by selector and attribute,
 * and the free functions that format values through the current application's locale. Style tests
 * load CSS text through a page's style sheet and read single attributes back. Locale tests install
 * a fake application whose fake locale records its calls and answers with results the test picks.
 * The properties and the current application outlive a single test, so the fixture resets them
 * before each test and checks afterwards that no application is left.
 */
#include "foundation/axuiproperty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "assert_recorder.h"
#include "fake_app.h"
#include "platform/com/com_object.h"
#include "platform/page/document.h"
#include "platform/page/style.h"
#include "support/interface_stubs.h"
#include "support/page_fixture.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;
using testing::ElementsAre;
using testsupport::FakeApp;

// A currency's data as the locale hands it out.
class FakeCurrData final : public platform::ComObject<FakeCurrData, IAxCurrData> {
public:
    // The result of GetSymbol is given apart from the symbol, so a test can pair a usable text
    // with a code other than S_OK.
    FakeCurrData(int32_t decimals, BSTR symbol, HRESULT symbolResult)
        : decimals_(decimals), symbol_(std::move(symbol)), symbolResult_(symbolResult) {}

    // Answering E_NOTIMPL here means that code which started to depend on these members would see
    // a failure, not a made-up value.
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetDecimal(int32_t* decimals) override {
        *decimals = decimals_;
        return S_OK;
    }
    // The symbol is written whatever the result is, so a caller that ignored S_FALSE would pick up
    // a text.
    HRESULT GetSymbol(BSTR* symbol) override {
        *symbol = symbol_;
        return symbolResult_;
    }
    HRESULT SetDecimal(int32_t) override { return E_NOTIMPL; }
    HRESULT SetSymbol(const BSTR&) override { return E_NOTIMPL; }

private:
    int32_t decimals_;
    BSTR symbol_;
    HRESULT symbolResult_;
};

// A locale that knows a few currencies and answers conversions with a text and a chosen result, noting
// every call.
class FakeLocale final : public platform::ComObject<FakeLocale, testsupport::LocaleStub> {
public:
    // Tests fill this by position, as in {2, BSTR(u"$"), S_OK}, so the order of the fields
    // matters.
    struct Currency {
        int32_t decimals;
        BSTR symbol;
        HRESULT symbolResult;
    };
    // Keyed by the exact code. A code not in the map, the empty one included, makes GetCurrency
    // fail with E_POINTER.
    std::map<std::u16string, Currency> currencies;
    HRESULT conversionResult = S_OK;
    HRESULT exchangeDateResult = S_OK;
    // Holds the calls in order, each as the method's name and its arguments. HasErrorMsg adds no
    // entry, so expected lists don't mention the error check.
    std::vector<std::u16string> calls;

    HRESULT GetCurrency(const BSTR& code, IAxCurrData** data) override {
        calls.push_back(u"GetCurrency " + code.Text());
        const auto found = currencies.find(code.Text());
        if (found == currencies.end()) return E_POINTER;
        ComPtr<FakeCurrData> created;
        platform::CreateComObject(&created, found->second.decimals, found->second.symbol,
                                  found->second.symbolResult);
        return ComPtr<IAxCurrData>(created.Get()).CopyTo(data);
    }
    HRESULT SetCurrencyCode(const BSTR& code) override {
        calls.push_back(u"SetCurrencyCode " + code.Text());
        return S_OK;
    }
    // Its result can be set apart from that of SetCurrencyCode, so a test can make the exchange
    // date fail after the currency has been accepted.
    HRESULT SetExchDate(const BSTR& date) override {
        calls.push_back(u"SetExchDate " + date.Text());
        return exchangeDateResult;
    }
    HRESULT StringToFormatted(const BSTR& type, const BSTR& value, const BSTR& format, BSTR* text) override {
        return Convert(u"StringToFormatted", type, value, format, text);
    }
    HRESULT FormattedToString(const BSTR& type, const BSTR& value, const BSTR& format, BSTR* text) override {
        return Convert(u"FormattedToString", type, value, format, text);
    }
    // The value goes first here, while the other two conversions put the type first. Convert
    // echoes its second text, so this one answers with the input format: "converted %m/%d/%Y" for
    // the date in the test below.
    HRESULT GetStringFromDateTime(const BSTR& value, const BSTR& in, const BSTR& out, BSTR* text) override {
        return Convert(u"GetStringFromDateTime", value, in, out, text);
    }
    HRESULT HasErrorMsg(int32_t* hasError) override {
        *hasError = refused ? 1 : 0;
        return errorFlagResult;
    }
    // The value the locale reads or shows is refused: the text empty, the error flag raised.
    bool refused = false;
    // Separate from the flag itself, to tell "the value was refused" from "the locale could not
    // answer".
    HRESULT errorFlagResult = S_OK;

private:
    // Shared by the three conversions: records the call, then writes the text even if
    // conversionResult is not S_OK. That lets a test prove that the helper drops the text and that
    // it wasn't simply absent.
    HRESULT Convert(std::u16string_view name, const BSTR& a, const BSTR& b, const BSTR& c, BSTR* text) {
        calls.push_back(std::u16string(name) + u" " + a.Text() + u"|" + b.Text() + u"|" + c.Text());
        *text = BSTR(refused ? u"" : u"converted " + b.Text());
        return conversionResult;
    }
};

// A test that calls SetAxApp has to let the application go before its body ends, through
// SetAxApp(nullptr) or ReleaseAxApp, because TearDown checks for one left behind. GoogleTest
// builds a new fixture for each test, so the page and the assert recorder start afresh too.
class UIProperties : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ResetUIProperties(); }
    void TearDown() override { testsupport::ExpectNoApplicationLeft(); }

    // Adds a style sheet with the text to a page and loads it into the UI properties.
    bool Load(std::u16string_view css) {
        platform::Document& document = page_.Document(u"");
        document.AddStyleSheet(u"css/karvel.css", css);
        const std::vector<platform::StyleSheet*> sheets = document.StyleSheets();
        // Only the sheet just added, the last in the document, is loaded. Calling Load twice
        // therefore feeds two sheets in order, not the first one again.
        return CKXAxUIProperty::LoadStyleSheet(sheets.back());
    }

    // Returns nullopt for an attribute that isn't found, which keeps it distinct from one stored
    // with an empty text.
    static std::optional<std::u16string> Style(std::u16string_view selector, std::u16string_view name) {
        std::u16string value;
        if (!CKXAxUIProperty::GetStyleProperty({std::u16string(selector), std::u16string(name)}, value)) {
            return std::nullopt;
        }
        return value;
    }

    testsupport::PageFixture page_;
    testsupport::AssertRecorder asserts_;
};

TEST_F(UIProperties, FlatMapStoresReplacesAndWalks) {
    CKXAxUIProperty::SetProperty(u"IsInRTLMode", u"FALSE");
    CKXAxUIProperty::SetProperty(u"CharSet", u"0");
    // Replaces the value from the first call, so three calls leave a count of 2.
    CKXAxUIProperty::SetProperty(u"IsInRTLMode", u"TRUE");
    std::u16string value = u"kept";
    EXPECT_FALSE(CKXAxUIProperty::GetProperty(u"isinrtlmode", value));  // names are exact
    EXPECT_EQ(value, u"kept");
    ASSERT_TRUE(CKXAxUIProperty::GetProperty(u"IsInRTLMode", value));
    EXPECT_EQ(value, u"TRUE");
    EXPECT_EQ(CKXAxUIProperty::GetCount(), 2u);

    // Collected in a set so that the test doesn't depend on the order of the walk.
    std::set<std::u16string> seen;
    for (auto position = CKXAxUIProperty::GetFirstProperty(); !position.IsEnd();) {
        std::u16string name;
        // Reads the entry and also moves the position on; the loop has no other step that would
        // end it.
        CKXAxUIProperty::GetNextProperty(position, name, value);
        seen.insert(name + u"=" + value);
    }
    EXPECT_THAT(seen, ElementsAre(u"CharSet=0", u"IsInRTLMode=TRUE"));

    // A default position counts as the end. Reading from it leaves the name alone and raises one
    // assert, the only one in this test, so the failed lookup above raised none.
    CKXAxUIProperty::Position end;
    std::u16string name = u"unchanged";
    CKXAxUIProperty::GetNextProperty(end, name, value);
    EXPECT_EQ(name, u"unchanged");
    EXPECT_EQ(asserts_.count(), 1u);
}

TEST_F(UIProperties, TheFirstSheetOfASelectorWins) {
    // The first sheet holds .clsList twice, which tests the rule within one sheet; the second load
    // tests it across sheets. A selector already known is skipped alone: .clsTab, later in the
    // same sheet, still gets in.
    ASSERT_TRUE(
        Load(u".clsList { JCOLOR: #111111; color: red; JHEIGHT: ; JFONT-SIZE: 8pt }"
             u".clsList { JCOLOR: #999999; JCURSOR: hand }"
             u".clsEmpty { }"));
    ASSERT_TRUE(
        Load(u".clsList { JCOLOR: #222222; JCURSOR: hand } .clsEmpty { JCOLOR: blue }"
             u" .clsTab { AL-TAB-FONT-COLOR: #333333; NC-TAB-FONT-SIZE: 9pt }"));

    // Three rules offer this colour: #111111, then #999999 in the same sheet, then #222222 in the
    // next. The first one stays.
    EXPECT_EQ(Style(u".clsList", u"JCOLOR"), u"#111111");
    EXPECT_EQ(Style(u".clsList", u"JFONT-SIZE"), u"8pt");
    EXPECT_EQ(Style(u".clsList", u"JCURSOR"), std::nullopt);  // later rules of a known selector are skipped
    EXPECT_EQ(Style(u".clsList", u"color"), std::nullopt);    // not one of the framework's attributes
    EXPECT_EQ(Style(u".clsList", u"JHEIGHT"), std::nullopt);  // empty values are left out
    EXPECT_EQ(Style(u".clsEmpty", u"JCOLOR"), std::nullopt);  // a rule without attributes still counts
    EXPECT_EQ(Style(u".clsTab", u"AL-TAB-FONT-COLOR"), u"#333333");
    EXPECT_EQ(Style(u".clsTab", u"NC-TAB-FONT-SIZE"), u"9pt");
    EXPECT_EQ(Style(u".nothing", u"JCOLOR"), std::nullopt);
}

TEST_F(UIProperties, BorderShorthandGivesItsPartsWithoutTouchingThePage) {
    ASSERT_TRUE(
        Load(u".full { JBORDER: 1px solid #FF0000 }"
             u".explicit { JBORDER-WIDTH: 3px; JBORDER: 1px solid red; JBORDER-COLOR: #00FF00 }"
             u".partial { JBORDER: dashed }"
             u".invalid { JBORDER: 1px 2px }"));
    EXPECT_EQ(Style(u".full", u"JBORDER"), u"1px solid #FF0000");
    EXPECT_EQ(Style(u".full", u"JBORDER-WIDTH"), u"1px");
    EXPECT_EQ(Style(u".full", u"JBORDER-STYLE"), u"solid");
    EXPECT_EQ(Style(u".full", u"JBORDER-COLOR"), u"#FF0000");

    // The explicit attributes come after "JBORDER" in the list of names, wherever they stand in the rule,
    // so they replace what the shorthand gave.
    EXPECT_EQ(Style(u".explicit", u"JBORDER-COLOR"), u"#00FF00");
    EXPECT_EQ(Style(u".explicit", u"JBORDER-WIDTH"), u"3px");
    // No explicit attribute gives the style, so this part still comes from the shorthand.
    EXPECT_EQ(Style(u".explicit", u"JBORDER-STYLE"), u"solid");

    // A single word is sorted by what it is, not by its place: "dashed" becomes the style and no
    // width is made up.
    EXPECT_EQ(Style(u".partial", u"JBORDER-STYLE"), u"dashed");
    EXPECT_EQ(Style(u".partial", u"JBORDER-WIDTH"), std::nullopt);
    // Two widths can't be split into parts, yet the shorthand's own text stays readable.
    EXPECT_EQ(Style(u".invalid", u"JBORDER"), u"1px 2px");
    EXPECT_EQ(Style(u".invalid", u"JBORDER-STYLE"), std::nullopt);

    // The page's rule keeps its own declarations: nothing was written into it.
    ComPtr<IHTMLStyleSheetRulesCollection> rules;
    ASSERT_EQ(page_.Document(u"").StyleSheets().back()->get_rules(rules.Receive()), S_OK);
    ComPtr<IHTMLStyleSheetRule> rule;
    ASSERT_EQ(rules->item(0, rule.Receive()), S_OK);
    ComPtr<IHTMLStyle> style;
    ASSERT_EQ(rule->get_style(style.Receive()), S_OK);
    BSTR text;
    ASSERT_EQ(style->get_cssText(&text), S_OK);
    // The whole text is compared, so a width, style or colour written back into the rule would
    // show up here.
    EXPECT_EQ(text, u"JBORDER: 1px solid #FF0000");
}

TEST_F(UIProperties, StylePropertyWantsASelectorAndAName) {
    ASSERT_TRUE(Load(u".a { JCOLOR: red }"));
    std::u16string value = u"kept";
    // A selector without a name fails with an assert and leaves the caller's value untouched.
    EXPECT_FALSE(CKXAxUIProperty::GetStyleProperty({u".a"}, value));
    EXPECT_EQ(value, u"kept");
    EXPECT_EQ(asserts_.count(), 1u);
    // Extra entries raise an assert as well, but the lookup still answers from the first two.
    EXPECT_TRUE(CKXAxUIProperty::GetStyleProperty({u".a", u"JCOLOR", u"extra"}, value));
    EXPECT_EQ(value, u"red");
    EXPECT_EQ(asserts_.count(), 2u);
    EXPECT_TRUE(CKXAxUIProperty::GetStyleProperty({u".a", u"JCOLOR"}, value));
    EXPECT_EQ(asserts_.count(), 2u);

    EXPECT_FALSE(CKXAxUIProperty::LoadStyleSheet(nullptr));
    EXPECT_EQ(asserts_.count(), 3u);
}

TEST_F(UIProperties, LocaleHelpersWithoutAnApplication) {
    std::u16string text = u"kept";
    EXPECT_FALSE(EnsureAxLocale());
    // Two decimals is the fallback when there is no locale to ask. With the locale of the next
    // test the same code gives 0.
    EXPECT_EQ(AxLocaleGetCurrencyDecimals(u"JPY"), 2);
    EXPECT_FALSE(AxLocaleGetCurrencySymbol(u"USD", text));
    EXPECT_FALSE(AxLocaleStringToFormatted(u"Number", u"1", u"", text));
    EXPECT_FALSE(AxLocaleConvertCurrency(u"Other", u"USD", u"", u"1", u"", text));
    EXPECT_EQ(text, u"kept");
    ComPtr<IKXApp> app;
    EXPECT_FALSE(GetAxApp(app.Receive()));
}

TEST_F(UIProperties, LocaleIsFetchedOnceAndKeptWhileItsApplicationIsCurrent) {
    ComPtr<FakeLocale> locale;
    ASSERT_EQ(platform::CreateComObject(&locale), S_OK);
    locale->currencies[u"USD"] = {2, BSTR(u"$"), S_OK};
    locale->currencies[u"JPY"] = {0, BSTR(u"\u00A5"), S_FALSE};
    ComPtr<FakeApp> app, next;
    ASSERT_EQ(platform::CreateComObject(&app, ComPtr<IAxLocale>(locale.Get())), S_OK);
    // Created without a locale, to show what happens when the current application can't supply
    // one.
    ASSERT_EQ(platform::CreateComObject(&next), S_OK);
    SetAxApp(app.Get());

    EXPECT_EQ(AxLocaleGetCurrencyDecimals(u"JPY"), 0);
    EXPECT_EQ(AxLocaleGetCurrencyDecimals(u"EUR"), 2);  // unknown to the locale
    EXPECT_EQ(AxLocaleGetCurrencyDecimals(u""), 2);
    std::u16string symbol;
    EXPECT_TRUE(AxLocaleGetCurrencySymbol(u"USD", symbol));
    EXPECT_EQ(symbol, u"$");
    EXPECT_FALSE(AxLocaleGetCurrencySymbol(u"JPY", symbol));  // success, but not exactly zero
    // Five helper calls so far, but the application was asked for its locale only once.
    EXPECT_EQ(app->localeRequests, 1);

    // The same application again keeps its locale; a new one lets it go, and formats through its own.
    SetAxApp(app.Get());
    EXPECT_EQ(app->localeRequests, 1);
    SetAxApp(next.Get());
    ComPtr<IKXApp> current;
    ASSERT_TRUE(GetAxApp(current.Receive()));
    EXPECT_EQ(current.Get(), static_cast<IKXApp*>(next.Get()));
    ComPtr<IAxLocale> held;
    EXPECT_FALSE(GetAxLocale(held.Receive()));  // this application has no locale
    // The new application was asked itself; the locale of the previous one wasn't used in its
    // place.
    EXPECT_EQ(next->localeRequests, 1);

    SetAxApp(nullptr);
    EXPECT_FALSE(GetAxApp(current.Receive()));
    EXPECT_FALSE(EnsureAxLocale());
}

TEST_F(UIProperties, ConversionsGoThroughTheLocale) {
    ComPtr<FakeLocale> locale;
    ASSERT_EQ(platform::CreateComObject(&locale), S_OK);
    ComPtr<FakeApp> app;
    ASSERT_EQ(platform::CreateComObject(&app, ComPtr<IAxLocale>(locale.Get())), S_OK);
    SetAxApp(app.Get());

    std::u16string text;
    EXPECT_TRUE(AxLocaleStringToFormatted(u"Number", u"1234.5", u"", text));
    EXPECT_EQ(text, u"converted 1234.5");
    EXPECT_TRUE(AxLocaleGetStringFromDateTime(u"01/02/2024", u"%m/%d/%Y", u"%d.%m.%Y", text));
    // The kind of conversion picks the locale's method, and the locale is given the type
    // "Currency". The calls run in a fixed order: set code, set date, convert, then set both to
    // empty.
    EXPECT_TRUE(
        AxLocaleConvertCurrency(u"FormattedCurcyToString", u"EUR", u"03/04/2024", u"12,50", u"", text));
    EXPECT_TRUE(AxLocaleConvertCurrency(u"StringToFormattedCurcy", u"USD", u"", u"7", u"#", text));
    text = u"kept";
    // A kind that is neither conversion still succeeds and still sets and clears code and date.
    // That adds four calls, where a real conversion adds five.
    EXPECT_TRUE(AxLocaleConvertCurrency(u"Rounding", u"USD", u"", u"7", u"", text));  // converts nothing
    EXPECT_EQ(text, u"kept");
    // The popup's currency and date apply to its own conversion only.
    EXPECT_THAT(locale->calls,
                ElementsAre(u"StringToFormatted Number|1234.5|",
                            u"GetStringFromDateTime 01/02/2024|%m/%d/%Y|%d.%m.%Y", u"SetCurrencyCode EUR",
                            u"SetExchDate 03/04/2024", u"FormattedToString Currency|12,50|",
                            u"SetCurrencyCode ", u"SetExchDate ", u"SetCurrencyCode USD", u"SetExchDate ",
                            u"StringToFormatted Currency|7|#", u"SetCurrencyCode ", u"SetExchDate ",
                            u"SetCurrencyCode USD", u"SetExchDate ", u"SetCurrencyCode ", u"SetExchDate "));

    locale->conversionResult = S_FALSE;  // success of another kind: the answer is false
    text = u"kept";
    // The fake did write "converted 1", so the kept text shows that the helper copies an answer
    // only on S_OK.
    EXPECT_FALSE(AxLocaleFormattedToString(u"Number", u"1", u"", text));
    EXPECT_EQ(text, u"kept");
    locale->conversionResult = S_OK;

    // A value the locale refuses is success with an empty text and the error flag: a failure, the
    // caller's text left as it was; so is a locale that cannot say whether it refused.
    locale->refused = true;
    EXPECT_FALSE(AxLocaleFormattedToString(u"Number", u"abc", u"", text));
    EXPECT_FALSE(AxLocaleStringToFormatted(u"Number", u"abc", u"", text));
    EXPECT_FALSE(AxLocaleGetStringFromDateTime(u"abc", u"MM/DD/YYYY", u"YYYY", text));
    EXPECT_FALSE(AxLocaleConvertCurrency(u"FormattedCurcyToString", u"USD", u"", u"abc", u"", text));
    EXPECT_EQ(text, u"kept");
    locale->refused = false;
    locale->errorFlagResult = E_NOTIMPL;
    // The conversion itself succeeds and the flag is 0; the failing HasErrorMsg alone makes the
    // helper answer false.
    EXPECT_FALSE(AxLocaleFormattedToString(u"Number", u"1", u"", text));
    EXPECT_EQ(text, u"kept");
    locale->exchangeDateResult = E_INVALIDARG;
    text = u"kept";
    EXPECT_FALSE(AxLocaleConvertCurrency(u"FormattedCurcyToString", u"EUR", u"bad", u"1", u"", text));
    EXPECT_EQ(text, u"kept");
    ReleaseAxApp(app.Get());  // its page unloads
}

}  // namespace
