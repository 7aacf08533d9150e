// What a user sees of a record and types back: the business component's display forms through the real
// locale, inside an application whose locale service is the stand-in web engine.
#include <atomic>
#include <string>

#include "bus_fixture.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"

namespace busdata_test {
namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

class DisplayFormTest : public BusDataTest {
protected:
    DisplayFormTest() { Start(); }

    // Shows the field of the row.
    std::u16string Shown(int32_t row, std::u16string_view field, std::u16string_view format) {
        EXPECT_TRUE(Account().SetActiveRow(row));
        std::u16string shown;
        EXPECT_TRUE(Account().GetFormattedValue(field, format, shown)) << Errors(Account());
        return shown;
    }
};

TEST_F(DisplayFormTest, EachRowShowsItsOwnCurrency) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetActiveRow(2));
    ASSERT_TRUE(account.SetActiveRecordValue(u"Amount", u"1234567.891"));
    struct Case {
        int32_t row;
        const char16_t* format;
        const char16_t* shown;
    };
    // The row without a currency follows one in euros: nothing of the euro row stays behind.
    const Case cases[] = {
        {0, u"", u"$1,234.50"},        {1, u"", u"\u20AC20.00"},
        {2, u"", u"1,234,567.89"},     {2, u"$#,##0.00", u"1,234,567.89"},
        {0, u"#,##0.00", u"1,234.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, Shown(c.row, u"Amount", c.format)) << "row " << c.row << " " << Utf8(c.format);
}

TEST_F(DisplayFormTest, ACurrencyThatScriptSetsIsForTheConversionsScriptAsksFor) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetActiveRow(2));
    ASSERT_TRUE(account.SetActiveRecordValue(u"Amount", u"1234567.891"));
    platform::ComPtr<IAxLocale> locale;
    ASSERT_EQ(S_OK, app->GetLocale(locale.Receive()));
    // Page script converts amounts in euros.
    ASSERT_EQ(S_OK, locale->SetCurrencyCode(BSTR(u"EUR")));
    struct Case {
        int32_t row;
        const char16_t* shown;
    };
    // Each row shows its own currency, the row without one none; the script's euros stay the script's.
    const Case cases[] = {{2, u"1,234,567.89"}, {0, u"$1,234.50"}, {1, u"\u20AC20.00"}, {2, u"1,234,567.89"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.shown, Shown(c.row, u"Amount", u"$#,##0.00")) << "row " << c.row;
        BSTR scripts;
        ASSERT_EQ(S_OK,
                  locale->StringToFormatted(BSTR(u"Currency"), BSTR(u"12.5"), BSTR(u"$#,##0.00"), &scripts));
        EXPECT_EQ(u"\u20AC12.50", scripts.Text()) << "after row " << c.row;
    }
}

TEST_F(DisplayFormTest, AnAmountShownInItsRowsCurrencyReadsBackToTheSameValue) {
    CKXAxBusComp& account = Account();
    platform::ComPtr<IAxLocale> locale;
    ASSERT_EQ(S_OK, app->GetLocale(locale.Receive()));
    struct Case {
        int32_t row;
        const char16_t* value;
        const char16_t* format;
        const char16_t* shown;
    };
    const Case cases[] = {
        {0, u"1234.5", u"", u"$1,234.50"},
        {1, u"29", u"", u"\u20AC29.00"},
        {1, u"-29", u"($#,##0.00)", u"(\u20AC29.00)"},
        {2, u"1234567.89", u"", u"1,234,567.89"},
        {0, u"1234.5", u"#,##0.00", u"1,234.50"},
    };
    // Page script's yen are for the conversions script asks for: no row reads its amount in them.
    for (const char16_t* scriptCurrency : {u"", u"JPY"}) {
        ASSERT_EQ(S_OK, locale->SetCurrencyCode(BSTR(scriptCurrency)));
        for (const Case& c : cases) {
            SCOPED_TRACE("row " + std::to_string(c.row) + " '" + Utf8(c.format) + "', script's currency '" +
                         Utf8(scriptCurrency) + "'");
            ASSERT_TRUE(account.SetActiveRow(c.row));
            ASSERT_TRUE(account.SetActiveRecordValue(u"Amount", c.value));
            EXPECT_EQ(c.shown, Shown(c.row, u"Amount", c.format));
            EXPECT_TRUE(account.SetFormattedValue(u"Amount", c.shown, c.format, u"")) << Errors(account);
            EXPECT_EQ(c.value, account.GetFieldValue(u"Amount"));
        }
        BSTR scripts;
        ASSERT_EQ(S_OK, locale->StringToFormatted(BSTR(u"Currency"), BSTR(u"12"), BSTR(u"$#,##0"), &scripts));
        EXPECT_EQ(std::u16string(*scriptCurrency ? u"\u00A5" : u"") + u"12", scripts.Text());
    }
}

// A scale page script sets applies to every value shown; a field's own decimals go before it for that field,
// and showing the field leaves the script's scale as it was.
TEST_F(DisplayFormTest, AFieldsScaleLeavesTheScriptsAsItWas) {
    platform::ComPtr<IAxLocale> locale;
    ASSERT_EQ(S_OK, app->GetLocale(locale.Receive()));
    ASSERT_EQ(S_OK, locale->SetScale(3));
    for (int time = 0; time < 2; ++time) {
        EXPECT_EQ(u"$1,234.50", Shown(0, u"Amount", u""));
        EXPECT_EQ(u"06/15/2024", Shown(0, u"ExchDate", u""));
        int32_t scale = 0;
        ASSERT_EQ(S_OK, locale->GetScale(&scale));
        EXPECT_EQ(3, scale);
        BSTR scripts;
        ASSERT_EQ(S_OK, locale->StringToFormatted(BSTR(u"Number"), BSTR(u"2"), BSTR(u"#,##0.00"), &scripts));
        EXPECT_EQ(u"2.000", scripts.Text());
    }
}

TEST_F(DisplayFormTest, DatesShownInAPatternReadBackToTheSameDate) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetActiveRecordValue(u"ExchDate", u"12/31/2004"));
    struct Case {
        const char16_t* format;
        const char16_t* shown;
    };
    const Case cases[] = {
        {u"DD MMM YYYY", u"31 Dec 2004"},   {u"MMM DD, YYYY", u"Dec 31, 2004"},
        {u"DD.MM.YYYY", u"31.12.2004"},     {u"MMMM D, YYYY", u"December 31, 2004"},
        {u"DDD DD/MM/YY", u"Fri 31/12/04"}, {u"", u"12/31/2004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.format));
        EXPECT_EQ(c.shown, Shown(0, u"ExchDate", c.format));
        ASSERT_TRUE(account.SetActiveRecordValue(u"ExchDate", u"01/01/2000"));
        EXPECT_TRUE(account.SetFormattedValue(u"ExchDate", c.shown, c.format, u"")) << Errors(account);
        EXPECT_EQ(u"12/31/2004", account.GetFieldValue(u"ExchDate"));
    }
}

TEST_F(DisplayFormTest, UtcTimesShiftOnlyWithBothOffsets) {
    CKXAxBusComp& account = Account();
    // The user lives at UTC-5 and "Zone A" is UTC+1; the server knows no "Zone B".
    engine.OnMethod(u"GetUtcOffset", [](const Request& request) {
        CKXAxPropertySet input;
        EXPECT_TRUE(input.DecodeFromString(request.Form(u"ZORIPS")));
        std::u16string zone;
        (void)input.GetProperty(u"TimeZoneName", zone);
        if (zone == u"Zone B") return Reply::Completed();
        return Reply::Rpc().Add(Node(u"ResultSet").Set(u"UtcOffset", zone.empty() ? u"-300" : u"60"));
    });
    EXPECT_EQ(u"06/15/2024 16:20", Shown(0, u"Created", u"MM/DD/YYYY HH:mm[Zone A]"));
    EXPECT_TRUE(
        account.SetFormattedValue(u"Created", u"06/15/2024 16:20 [Zone A]", u"MM/DD/YYYY HH:mm", u""));
    EXPECT_EQ(u"06/15/2024 10:20:00", account.GetFieldValue(u"Created"));

    // Unanswered: the conversion fails and nothing is shifted or stored.
    std::u16string shown = u"stale";
    EXPECT_FALSE(account.GetFormattedValue(u"Created", u"MM/DD/YYYY HH:mm[Zone B]", shown));
    EXPECT_EQ(u"", shown);
    EXPECT_EQ("LocaleErrStringToFormatted", Errors(account));
    EXPECT_FALSE(
        account.SetFormattedValue(u"Created", u"06/15/2024 16:20 [Zone B]", u"MM/DD/YYYY HH:mm", u""));
    EXPECT_EQ(u"06/15/2024 10:20:00", account.GetFieldValue(u"Created"));
    // The next answered zone is shifted by its own offsets, not by those of the failed one.
    EXPECT_EQ(u"06/15/2024 16:20", Shown(0, u"Created", u"MM/DD/YYYY HH:mm[Zone A]"));
}

// The object info carries no currency list, and the locale service answers without one. Every reply of the
// engine carries its count of requests, as the engine's replies do.
class UnansweredCurrencyTest : public BusDataTest {
protected:
    UnansweredCurrencyTest() {
        localeData.currencies = Set(u"NotACurrencyList", {});
        engine.OnMethod(u"GetCurrencyData", [this](const Request&) {
            ++currencyRequests;
            return Reply::Rpc().Set(u"ZORC", platform::ToU16(++requestCount));
        });
        engine.OnMethod(u"Recalc", [this](const Request&) {
            return Reply::Rpc().Set(u"ZORC", platform::ToU16(++requestCount));
        });
        Start();
    }

    std::atomic<int> requestCount{0};
    std::atomic<int> currencyRequests{0};
};

// Nor do the locale's own questions count as the other reply: a list of amounts and zoned times whose
// currency list and zone offsets the engine does not give asks each question once, not once per value.
TEST_F(UnansweredCurrencyTest, TheLocalesOwnQuestionsAreNoOtherReply) {
    std::atomic<int> offsetRequests{0};
    engine.OnMethod(u"GetUtcOffset", [&](const Request&) {
        ++offsetRequests;
        return Reply::Rpc().Set(u"ZORC", platform::ToU16(++requestCount));
    });
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.InvokeMethod(u"Recalc", CKXAxPropertySet()));
    const int currencyBefore = currencyRequests;
    std::u16string shown;
    for (int row = 0; row < 5; ++row) {
        EXPECT_TRUE(account.GetFormattedValue(u"Amount", u"$#,##0.00", shown)) << Errors(account);
        EXPECT_FALSE(account.GetFormattedValue(u"Created", u"MM/DD/YYYY HH:mm[Zone A]", shown));
    }
    EXPECT_EQ(currencyRequests, currencyBefore + 1);
    // The user's own offset, without which the zone's is not asked.
    EXPECT_EQ(offsetRequests, 1);
}

// The reply to one of the locale's questions may show a value that asks another: a notification that a
// list hears while the currency list is asked for redraws a time shown in another zone. Neither question is
// asked again for every amount.
TEST_F(UnansweredCurrencyTest, AQuestionAskedInsideAnothersReplyIsNoOtherReply) {
    std::atomic<int> offsetRequests{0};
    engine.OnMethod(u"GetCurrencyData", [this](const Request&) {
        ++currencyRequests;
        return Reply::Rpc()
            .Set(u"ZORC", platform::ToU16(++requestCount))
            .Add(Node(u"Notifications")
                     .Add(Node()
                              .Set(u"bc", u"1")
                              .Set(u"OP", u"sc")
                              .Set(u"state", u"numSelected")
                              .Set(u"value", u"0")));
    });
    engine.OnMethod(u"GetUtcOffset", [&](const Request&) {
        ++offsetRequests;
        return Reply::Rpc().Set(u"ZORC", platform::ToU16(++requestCount));
    });
    CKXAxBusComp& account = Account();
    std::vector<std::string> log;
    RecordingSink list("list", log);
    (void)account.RegisterNotify(&list, 0);
    list.onCall = [&](const std::string&) {
        std::u16string time;
        (void)account.GetFormattedValue(u"Created", u"MM/DD/YYYY HH:mm[Zone A]", time);
    };
    ASSERT_TRUE(account.InvokeMethod(u"Recalc", CKXAxPropertySet()));
    const int currencyBefore = currencyRequests;
    std::u16string shown;
    for (int amount = 0; amount < 20; ++amount) {
        EXPECT_TRUE(account.GetFormattedValue(u"Amount", u"$#,##0.00", shown)) << Errors(account);
        EXPECT_EQ(u"1,234.50", shown);
    }
    list.onCall = nullptr;
    EXPECT_EQ(currencyRequests, currencyBefore + 1);
    EXPECT_EQ(offsetRequests, 1);
}

TEST_F(UnansweredCurrencyTest, TheServiceIsAskedAgainOnlyAfterAnotherReply) {
    // The application's start asked for the list of its currencies.
    EXPECT_EQ(1, currencyRequests);
    CKXAxBusComp& account = Account();
    std::u16string shown;
    // A list shows the amount row by row, render after render.
    for (int display = 0; display < 5; ++display) {
        EXPECT_TRUE(account.GetFormattedValue(u"Amount", u"$#,##0.00", shown)) << Errors(account);
        EXPECT_EQ(u"1,234.50", shown);
    }
    EXPECT_EQ(1, currencyRequests);
    // Another request's reply may come from a server that now knows its currencies: asked once more.
    EXPECT_TRUE(account.InvokeMethod(u"Recalc", CKXAxPropertySet()));
    for (int display = 0; display < 3; ++display)
        EXPECT_TRUE(account.GetFormattedValue(u"Amount", u"$#,##0.00", shown)) << Errors(account);
    EXPECT_EQ(2, currencyRequests);
}

}  // namespace
}  // namespace busdata_test
