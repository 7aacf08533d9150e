// What the sample answers to the field popups that talk to the web engine: a money field's currency popup
// (what it shows as it opens, the values it writes as it closes) and a UTC date-time written in the time
// zone the field's calendar names.
#include <gtest/gtest.h>

#include "foundation/axutil.h"
#include "platform/base/text.h"
#include "sample_fixture.h"

namespace sample_test {
namespace {

constexpr char16_t kProfileView[] = u"Contact Profile View";
constexpr char16_t kProfileApplet[] = u"Contact Profile Applet";
// The input names the profile view's layout gives its Next Call and Budget fields.
constexpr char16_t kNextCall[] = u"a1_c9_Next_Call";
constexpr char16_t kBudget[] = u"a1_c11_Budget";

class SamplePopupsTest : public SampleEngineTest {
protected:
    SamplePopupsTest() : client(SignedOn()) {
        const CKXAxPropertySet reply = GotoView(client, kProfileView);
        rowId = Records(reply, u"Contact").front().front();
    }

    // An applet request of the profile view on the contact it opens on, with these keys besides.
    CKXAxPropertySet AppletCall(std::u16string_view method, Properties keys) {
        CKXAxPropertySet request = Set(u"", keys);
        request.SetProperty(u"ZORCmd", u"InvokeMethod");
        request.SetProperty(u"ZORView", kProfileView);
        request.SetProperty(u"ZORApplet", kProfileApplet);
        request.SetProperty(u"ZORMethod", method);
        request.SetProperty(u"ZORRowId", rowId);
        return client.Call(request);
    }

    std::string Stored(const std::string& column) {
        return QueryColumn("SELECT " + column + " FROM contacts WHERE id = ?1", {platform::ToUtf8(rowId)})[0];
    }

    Client client;
    std::u16string rowId;
};

// The user (Central Europe) picks a time in another zone in the calendar: the store keeps the same instant
// in the user's own zone, as for a time the user types. In January Central Europe is UTC+1, London UTC+0
// and Tokyo UTC+9; in July Central Europe is UTC+2.
TEST_F(SamplePopupsTest, AUtcDateTimeIsReadInTheZoneItNames) {
    const struct {
        const char16_t* shown;
        const char* stored;
    } cases[] = {
        {u"01/15/2027 09:30:00 AM", "2027-01-15 09:30:00"},
        {u"01/15/2027 09:30:00 AM [Central Europe]", "2027-01-15 09:30:00"},
        {u"01/15/2027 09:30:00 AM [London]", "2027-01-15 10:30:00"},
        {u"01/15/2027 09:30:00 AM [Tokyo]", "2027-01-15 01:30:00"},
        {u"01/15/2027 05:30:00 AM [Tokyo]", "2027-01-14 21:30:00"},
        {u"07/15/2027 09:30:00 AM [UTC]", "2027-07-15 11:30:00"},
        {u"12/31/2027 11:30:00 PM [UTC]", "2028-01-01 00:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.shown));
        EXPECT_EQ(Get(AppletCall(u"WriteRecord", {{kNextCall, c.shown}}), u"Status"), u"Completed");
        EXPECT_EQ(Stored("next_call_utc"), c.stored);
    }
    // A zone the application does not know is refused, and nothing is written.
    const std::string before = Stored("next_call_utc");
    EXPECT_EQ(Get(AppletCall(u"WriteRecord", {{kNextCall, u"01/16/2027 09:30:00 AM [Atlantis]"}}), u"Status"),
              u"Error");
    EXPECT_EQ(Stored("next_call_utc"), before);
}

// The calendar reads the zones as names each followed by its offset, separated by "|".
TEST_F(SamplePopupsTest, TheTimeZoneListIsWrittenAsTheCalendarReadsIt) {
    CKXAxPropertySet input;
    const CKXAxPropertySet reply =
        client.Invoke(u"GetTimeZoneList", input, {{u"ZORService", u"ZOR Locale Service"}});
    const std::u16string list = Get(Child(reply, u"ResultSet"), u"TimeZoneList");
    EXPECT_TRUE(list.starts_with(u"Pacific Time (US)|-480|Central Time (US)|-360|"))
        << platform::ToUtf8(list);
    EXPECT_TRUE(list.ends_with(u"|Sydney|600|")) << platform::ToUtf8(list);
}

// Opening the currency popup of the Budget field: the engine answers with the popup's context (the view,
// the applet, the field and the record), the currency code and amount lines naming the fields that hold
// them, and the currency's symbol. Closing it with a change writes both fields by their names.
TEST_F(SamplePopupsTest, TheCurrencyPopupIsToldItsValuesAndWritesThemByFieldName) {
    const CKXAxPropertySet opened = AppletCall(u"EditField", {{u"ZORField", kBudget}});
    ASSERT_EQ(Get(opened, u"Status"), u"Completed");
    const CKXAxPropertySet& note = Child(Child(opened, u"Notifications"), u"n");
    EXPECT_EQ(Get(note, u"type"), u"GetCurrencyCalcInfo");
    CKXAtlStringArray info;
    ASSERT_TRUE(CKXAxUtil::DecodeStringArray(Get(note, u"ArgsArray"), info));
    ASSERT_EQ(info.GetCount(), 15u);
    EXPECT_EQ(info[1], kProfileView);
    EXPECT_EQ(info[2], kProfileApplet);
    EXPECT_EQ(info[3], kProfileApplet);
    EXPECT_EQ(info[4], kBudget);
    EXPECT_EQ(info[5], rowId);
    EXPECT_EQ(info[10], u"1|" + platform::FromUtf8(Stored("budget_currency")) + u"|true||Budget Currency||");
    EXPECT_EQ(Stored("budget"), "20500.0");
    EXPECT_EQ(info[11], u"3|20500|true||Budget||");  // the amount, in its currency's own format
    EXPECT_EQ(Stored("budget_currency"), "EUR");
    EXPECT_EQ(info[14], u"\u20ac");

    EXPECT_EQ(
        Get(AppletCall(u"WriteRecord", {{u"Budget Currency", u"usd"}, {u"Budget", u"$2,500.00"}}), u"Status"),
        u"Completed");
    EXPECT_EQ(Stored("budget_currency"), "USD");
    EXPECT_EQ(Stored("budget"), "2500.0");
    // Closed without a change, the popup only says so.
    EXPECT_EQ(Get(AppletCall(u"CloseApplet", {{u"Budget", u"2,500.00"}}), u"Status"), u"Completed");
    // A field that is no money field has no popup editor.
    EXPECT_EQ(Get(AppletCall(u"EditField", {{u"ZORField", kNextCall}}), u"Status"), u"Error");
}

}  // namespace
}  // namespace sample_test
