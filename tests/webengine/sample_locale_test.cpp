/*
 * Checks what the engine's services and the application itself answer to a signed-on user, from
 * locale data and currency totals to menus, preferences and properties kept for the session.
 * Requests that name a service have their answer read from a "ResultSet" child, requests to the
 * application from a "Result" property. Wrong input is expected back as a reply with the status
 * "Error". Expected figures come from fixed tables or from SQL on the same store that the service
 * reads. The last test leaves the engine aside and generates stores of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/base/text.h"
#include "sample_fixture.h"
#include "webengine/sample/store.h"

namespace sample_test {
namespace {

class SampleServiceTest : public SampleEngineTest {
protected:
    SampleServiceTest() : client(SignedOn()) {}

    // The input set gets ZORJI on top of the caller's properties, while the service's name goes
    // beside that set as a key of the request.
    CKXAxPropertySet Service(std::u16string_view service, std::u16string_view method, Properties input = {}) {
        CKXAxPropertySet set = Set(u"", input);
        set.SetProperty(u"ZORJI", u"false");
        return client.Invoke(method, set, {{u"ZORService", std::u16string(service)}});
    }
    CKXAxPropertySet Locale(std::u16string_view method, Properties input = {}) {
        return Service(u"ZOR Locale Service", method, input);
    }
    // Names no service, so the application itself answers. The input set has the method's name as
    // its type, and a value comes back in "Result" instead of a "ResultSet" child.
    CKXAxPropertySet App(std::u16string_view method, Properties input) {
        return client.Invoke(method, Set(method, input), {});
    }

    Client client;
};

// The answers in the shapes the locale object reads: a "ResultSet" child with the entries as properties.
TEST_F(SampleServiceTest, TheLocaleServiceAnswersInTheShapesTheLocaleReads) {
    struct Case {
        const char16_t* method;
        const char16_t* property;
        const char16_t* value;
    };
    // Days count from 0 with Sunday, months from 1 with January. The number after the colon picks
    // the form: 0 is the full name, 1 the short one as in "Dec" and 2 the two-letter one as in
    // "Sa".
    const Case cases[] = {
        {u"Profile", u"3", u"MM/DD/YYYY"},
        {u"Profile", u"12", u"."},
        {u"DayOfWeek", u"0:0", u"Sunday"},
        {u"DayOfWeek", u"6:2", u"Sa"},
        {u"Month", u"1:0", u"January"},
        {u"Month", u"12:1", u"Dec"},
        {u"GetPhoneFormats", u"+49", u"000 #######"},
        {u"GetCurrencyData", u"currencyCode", u"EUR"},  // the user's functional currency
        {u"GetLocalString", u"BCErrAtEOF", u"There are no more records."},
        {u"GetTimeZoneName", u"TimeZoneName", u"Central Europe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.method) + " " + U8(c.property));
        // Sent without input: a method answers with its whole set of entries, and the case picks
        // one of them.
        const CKXAxPropertySet reply = Locale(c.method);
        EXPECT_EQ(Get(Child(reply, u"ResultSet"), c.property), c.value);
    }
    // Copied, because the reply is a temporary that ends with this statement and a reference into
    // it would dangle.
    const CKXAxPropertySet currencies = Child(Locale(u"GetCurrencyData"), u"ResultSet");
    // Stops the test on another number of currencies, as the yen is then read by its index.
    ASSERT_EQ(currencies.GetChildCount(), 7);
    const CKXAxPropertySet& yen = *currencies.GetConstChild(5);  // by code: AUD CAD CHF EUR GBP JPY USD
    EXPECT_EQ(Get(yen, u"code"), u"JPY");
    // The yen has no minor unit, so its amounts have no decimals and the smallest one is 1.
    EXPECT_EQ(Get(yen, u"stdScale"), u"0");
    EXPECT_EQ(Get(yen, u"minAcctUnit"), u"1");
    // "PreLoadLocale" gives every part at once, as children of its result.
    const CKXAxPropertySet all = Child(Locale(u"PreLoadLocale"), u"ResultSet");
    EXPECT_EQ(Get(Child(all, u"Month"), u"2:0"), u"February");
    const std::u16string zones = Get(Child(all, u"GetTimeZoneList"), u"TimeZoneList");
    EXPECT_EQ(std::count(zones.begin(), zones.end(), u'|'), 16);  // eight names, each with its offset
    EXPECT_EQ(Get(Locale(u"NoSuchMethod"), u"Status"), u"Error");
}

TEST_F(SampleServiceTest, UtcOffsetsFollowEachZonesDaylightSavingRule) {
    struct Case {
        const char16_t* zone;
        // "0" reads the time stamp as UTC, "1" as local time in the zone.
        const char16_t* local;
        const char16_t* stamp;
        // Minutes ahead of UTC, negative to the west: -300 is five hours behind.
        int offset;
    };
    // Most pairs sit on both sides of a change. For Eastern Time, 06:59 UTC on 8 March is 01:59
    // local and still -300; a minute later it is 02:00, the clocks go forward and the offset is
    // -240. The November stamps are local and keep away from the hour after 01:00, which occurs
    // twice that night. Sydney has its summer time in January, hence 660 then and 600 in July, and
    // Tokyo has none.
    const Case cases[] = {
        {u"Central Europe", u"0", u"01/15/2026 12:00:00", 60},
        {u"Central Europe", u"0", u"07/15/2026 12:00:00", 120},
        {u"Central Europe", u"0", u"03/29/2026 00:59:00", 60},  // the change is at 01:00 UTC
        {u"Central Europe", u"0", u"03/29/2026 01:00:00", 120},
        {u"Eastern Time (US)", u"0", u"03/08/2026 06:59:00", -300},  // 02:00 local, second Sunday of March
        {u"Eastern Time (US)", u"0", u"03/08/2026 07:00:00", -240},
        {u"Eastern Time (US)", u"1", u"11/01/2026 00:30:00", -240},
        {u"Eastern Time (US)", u"1", u"11/01/2026 03:00:00", -300},
        {u"Sydney", u"0", u"01/15/2026 00:00:00", 660},
        {u"Sydney", u"0", u"07/15/2026 00:00:00", 600},
        {u"Tokyo", u"0", u"07/15/2026 00:00:00", 540},
        {u"", u"0", u"07/15/2026 00:00:00", 120},  // the user's own zone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.zone) + " " + U8(c.stamp));
        const CKXAxPropertySet reply = Locale(
            u"GetUtcOffset", {{u"TimeZoneName", c.zone}, {u"bLocal", c.local}, {u"TimeStamp", c.stamp}});
        EXPECT_EQ(Get(Child(reply, u"ResultSet"), u"UtcOffset"), platform::ToU16(c.offset));
    }
    // An unknown zone is refused and does not fall back to the user's own, as an empty name does.
    EXPECT_EQ(Get(Locale(u"GetUtcOffset", {{u"TimeZoneName", u"Atlantis"}}), u"Status"), u"Error");
}

TEST_F(SampleServiceTest, TheTotalsServiceAddsAnAccountsOpportunitiesInOneCurrency) {
    // Takes the lowest account id with at least two opportunities, so that the service really has
    // something to add up. Without such an account QueryInt gives -1 and the next check stops the
    // test.
    const int64_t account = QueryInt(
        "SELECT account_id FROM opportunities GROUP BY account_id HAVING count(DISTINCT currency_code) >= 1 "
        "AND count(*) >= 2 ORDER BY account_id LIMIT 1");
    ASSERT_GT(account, 0);
    // Works the total out in SQL: an amount in USD counts as it is, another one times the newest
    // rate that started by 2025-12-06, so 50 USD and 100 EUR at 1.1 make 160. The date is the day
    // of the fixture's fake clock, whose 1'765'000'000'000 milliseconds after the start of 1970
    // fall on that day, so the two must be changed together.
    const double expected = std::stod(QueryColumn(
        "SELECT sum(o.amount * CASE WHEN o.currency_code = 'USD' THEN 1.0 ELSE (SELECT r.rate FROM "
        "exchange_rates r "
        "WHERE r.from_code = o.currency_code AND r.to_code = 'USD' AND r.start_date <= '2025-12-06' "
        "ORDER BY r.start_date DESC LIMIT 1) END) FROM opportunities o WHERE o.account_id = ?1",
        {account})[0]);
    const CKXAxPropertySet reply =
        Service(u"Account Totals Service", u"GetOpportunityTotal",
                {{u"AccountId", platform::ToU16(account)}, {u"CurrencyCode", u"USD"}});
    const CKXAxPropertySet& result = Child(reply, u"ResultSet");
    // Leaves room for a total rounded to cents, which can be off by 0.005, and for floating-point
    // error.
    EXPECT_NEAR(std::stod(U8(Get(result, u"Total"))), expected, 0.006);
    EXPECT_EQ(
        U8(Get(result, u"Count")),
        std::to_string(QueryInt("SELECT count(*) FROM opportunities WHERE account_id = ?1", {account})));
    // An id that is no number, an account that does not exist and an unknown currency are each
    // refused; none of them gives a total of 0.
    for (Properties bad : {Properties{{u"AccountId", u"x"}}, Properties{{u"AccountId", u"999999"}},
                           Properties{{u"AccountId", u"1"}, {u"CurrencyCode", u"XYZ"}}})
        EXPECT_EQ(Get(Service(u"Account Totals Service", u"GetOpportunityTotal", bad), u"Status"), u"Error");
}

// Every service keeps properties of its own for the session: what one sets, the next request reads.
TEST_F(SampleServiceTest, EachServiceKeepsItsOwnProperties) {
    const std::u16string_view totals = u"Account Totals Service";
    const auto ask = [&](std::u16string_view service, std::u16string_view method, std::u16string_view inKey,
                         std::u16string_view inValue) {
        return Service(service, method, {{inKey, std::u16string(inValue)}});
    };
    EXPECT_EQ(Get(Service(totals, u"SetProperty", {{u"Name", u"Mode"}, {u"Value", u"Fast"}}), u"Status"),
              u"Completed");
    Service(totals, u"SetProperty", {{u"Name", u"Rounding"}, {u"Value", u"2"}});
    // "Mode" stays ahead of "Rounding" although it is set again later, and the iterator cases
    // below depend on that order.
    Service(totals, u"SetProperty", {{u"Name", u"Mode"}, {u"Value", u"Exact"}});  // replaces in place
    // One input property goes in as inKey and inValue; key names the property of the result that
    // is compared with expected.
    struct Case {
        std::u16string_view service;
        std::u16string_view method;
        std::u16string_view inKey;
        std::u16string_view inValue;
        std::u16string_view key;
        std::u16string_view expected;
    };
    // "GetFirstProperty" starts at the front whatever iterator it gets: with "5" it still answers
    // "Mode", and the iterator "1" to go on with. "GetNextProperty" then finds "Rounding" at "1"
    // and an empty name at "2", which is how a walk ends. "GetProperty" answers a missing property
    // with an empty value, so "PropertyExists" is what tells missing from empty.
    const Case cases[] = {
        {totals, u"GetProperty", u"Name", u"Mode", u"Value", u"Exact"},
        {totals, u"GetProperty", u"Name", u"Size", u"Value", u""},
        {totals, u"PropertyExists", u"Name", u"Rounding", u"Value", u"1"},
        {totals, u"PropertyExists", u"Name", u"mode", u"Value", u"0"},  // names match exactly
        {totals, u"GetFirstProperty", u"Iterator", u"5", u"Name", u"Mode"},
        {totals, u"GetFirstProperty", u"Iterator", u"5", u"Iterator", u"1"},
        {totals, u"GetNextProperty", u"Iterator", u"1", u"Name", u"Rounding"},
        {totals, u"GetNextProperty", u"Iterator", u"2", u"Name", u""},            // past the last one
        {u"Alarm Service", u"PropertyExists", u"Name", u"Mode", u"Value", u"0"},  // a store per service
        {u"Alarm Service", u"GetFirstProperty", u"Iterator", u"0", u"Name", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.service) + " " + U8(c.method) + " " + U8(c.inValue));
        EXPECT_EQ(Get(Child(ask(c.service, c.method, c.inKey, c.inValue), u"ResultSet"), c.key), c.expected);
    }
    Service(totals, u"RemoveProperty", {{u"Name", u"Mode"}});
    EXPECT_EQ(Get(Child(ask(totals, u"PropertyExists", u"Name", u"Mode"), u"ResultSet"), u"Value"), u"0");
    // With "Mode" gone, "Rounding" moves up to be the first.
    EXPECT_EQ(Get(Child(ask(totals, u"GetFirstProperty", u"Iterator", u"0"), u"ResultSet"), u"Name"),
              u"Rounding");
    // Without a name, with an iterator that is no number, or for a service there is not: refused.
    EXPECT_EQ(Get(ask(totals, u"SetProperty", u"Value", u"1"), u"Status"), u"Error");
    EXPECT_EQ(Get(ask(totals, u"GetNextProperty", u"Iterator", u"x"), u"Status"), u"Error");
    EXPECT_EQ(Get(ask(u"No Such Service", u"SetProperty", u"Name", u"Mode"), u"Status"), u"Error");
}

// An applet's menu holds the Edit commands, New Record with its key; a link menu is one of the menu
// bar's menus by its caption.
TEST_F(SampleServiceTest, TheCommandServicePreparesAppletAndLinkMenus) {
    const std::u16string_view commands = u"ZOR Command Manager";
    const CKXAxPropertySet applet =
        Child(Service(commands, u"PrepareAppletMenu", {{u"Name", u"Account List Applet"}}), u"ResultSet");
    // The entries are read by index next, so another number of them has to stop the test. The
    // separator at index 3 counts as an entry.
    ASSERT_EQ(applet.GetChildCount(), 5);
    EXPECT_EQ(Get(*applet.GetConstChild(0), u"Caption"), u"New Record\tCtrl+Alt+N");
    EXPECT_EQ(Get(*applet.GetConstChild(3), u"Type"), u"Separator");
    const CKXAxPropertySet link = Child(
        Service(commands, u"PrepareLinkMenu", {{u"ZORToolbar", u"Application"}, {u"ZORMenu", u"Query"}}),
        u"ResultSet");
    ASSERT_EQ(link.GetChildCount(), 6);
    EXPECT_EQ(Get(*link.GetConstChild(2), u"Caption"), u"Cancel Query");
    EXPECT_EQ(Get(*link.GetConstChild(5), u"Command"), u"RunRevenueReport");
    EXPECT_EQ(Get(Service(commands, u"PrepareAppletMenu"), u"Status"), u"Error");
    // Both names must fit: a known menu on an unknown toolbar is refused, and so is "Go" on the
    // right toolbar in the next check.
    EXPECT_EQ(Get(Service(commands, u"PrepareLinkMenu", {{u"ZORToolbar", u"Other"}, {u"ZORMenu", u"Query"}}),
                  u"Status"),
              u"Error");
    EXPECT_EQ(
        Get(Service(commands, u"PrepareLinkMenu", {{u"ZORToolbar", u"Application"}, {u"ZORMenu", u"Go"}}),
            u"Status"),
        u"Error");
}

// Preferences come back as the whole category in the text encoding, which the application caches.
TEST_F(SampleServiceTest, PreferencesAndProfileAttributesAreKeptPerUser) {
    // A category with nothing in it gives an empty result and no error.
    EXPECT_EQ(Get(App(u"GetPreference", {{u"pCategory", u"Lists"}, {u"pPrefName", u""}}), u"Result"), u"");
    EXPECT_EQ(
        Get(App(u"SetPreference", {{u"pCategory", u"Lists"}, {u"pPrefName", u"Rows"}, {u"pValue", u"25"}}),
            u"Status"),
        u"Completed");
    // Sets the same preference a second time; the new value must replace the first, which the row
    // count at the end of the test checks as well.
    App(u"SetPreference", {{u"pCategory", u"Lists"}, {u"pPrefName", u"Rows"}, {u"pValue", u"30"}});
    CKXAxPropertySet preferences;
    // Without a preference name, the answer is decoded as a property set with one property per
    // preference.
    ASSERT_TRUE(
        preferences.DecodeFromString(Get(App(u"GetPreference", {{u"pCategory", u"Lists"}}), u"Result")));
    EXPECT_EQ(Get(preferences, u"Rows"), u"30");

    EXPECT_EQ(Get(App(u"GetProfileAttr", {{u"attrName", u"Full Name"}}), u"Result"), u"Dana Demo");
    // The full name can be read but not set, unlike "Start Screen", which the user may give a
    // value.
    EXPECT_EQ(Get(App(u"SetProfileAttr", {{u"attrName", u"Full Name"}, {u"value", u"Mallory"}}), u"Status"),
              u"Error");
    App(u"SetProfileAttr", {{u"attrName", u"Start Screen"}, {u"value", u"Accounts Screen"}});
    EXPECT_EQ(Get(App(u"GetProfileAttr", {{u"attrName", u"Start Screen"}}), u"Result"), u"Accounts Screen");

    // Another user sees none of it.
    Client other = SignedOn(u"sam");
    EXPECT_EQ(
        Get(other.Invoke(u"GetProfileAttr", Set(u"GetProfileAttr", {{u"attrName", u"Start Screen"}}), {}),
            u"Result"),
        u"");
    // The two calls of "SetPreference" left one row, and the profile attribute added none to this
    // table.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM preferences"), 1);
}

TEST(SampleStore, TheGeneratedDataSetIsTheSameEveryTime) {
    sample::StoreOptions options;
    options.samplePassword = "x";
    options.fastPasswordHashing = true;
    // Each call generates a new in-memory store and drops it on return, so the two results share
    // nothing. The texts are joined over all rows, so a difference in a single name, phone number
    // or time zone changes the digest.
    const auto digest = [&] {
        sample::Store store(":memory:", options);
        sample::Statement select = store.db().Prepare(
            "SELECT (SELECT group_concat(name || main_phone || annual_revenue, '') FROM accounts), "
            "(SELECT group_concat(last_name || account_id || time_zone, '') FROM contacts), "
            "(SELECT count(*) FROM accounts), (SELECT count(*) FROM contacts)");
        select.Step();
        return std::make_tuple(select.Text(0), select.Text(1), select.Int(2), select.Int(3));
    };
    const auto first = digest();
    EXPECT_EQ(first, digest());
    // The options set no sizes, so these are the default numbers of accounts and contacts.
    EXPECT_EQ(std::get<2>(first), 1000);
    EXPECT_EQ(std::get<3>(first), 5000);
    // A new store needs the sample users' password.
    EXPECT_THROW(sample::Store(":memory:", sample::StoreOptions{}), std::invalid_argument);
}

}  // namespace
}  // namespace sample_test
