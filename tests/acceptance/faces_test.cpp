// A view's own page script on the script faces of the business data, and the field popups that answer to
// the web engine: the currency popup of a money field and the calendar of a UTC date-time field.
#include <string>

#include "fieldctrl/genctrl.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class FacesTest : public SessionTest {
protected:
    std::string PageText(const char* id) {
        const std::optional<std::u16string> text = Session().ElementText(id);
        return text ? platform::ToUtf8(*text) : "<no element " + std::string(id) + ">";
    }
};

// The Account Summary view's own button runs the page's script: it asks the application for the account's
// business object, takes the account component from it and reads the record's id and name, asks the
// totals service for the total of the account's opportunities and writes the answer into the page.
TEST_F(FacesTest, PageScriptTotalsTheAccountsOpportunitiesThroughTheBusinessObjectAndService) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Summary View"
wait-view "Account Summary View"
)"));
    EXPECT_EQ(PageText("k_opportunity_total"), "");
    ASSERT_TRUE(Play("click-element k_opportunity_total_button"));

    // The view opens on the first account by name.
    const std::string account = "(SELECT id FROM accounts ORDER BY name LIMIT 1)";
    const std::string name = QueryText("SELECT name FROM accounts WHERE id = " + account);
    EXPECT_EQ(Shown("Account Summary Applet", "Name"), name);
    const std::string count =
        std::to_string(QueryInt("SELECT count(*) FROM opportunities WHERE account_id = " + account));
    // The total shows as the account's amounts do: in yen, with the symbol and no decimals.
    ASSERT_EQ(QueryText("SELECT currency_code FROM accounts WHERE id = " + account), "JPY");
    const std::string shown = PageText("k_opportunity_total");
    const std::string prefix = name + ": " + count + " opportunities, \u00A5";
    EXPECT_TRUE(shown.starts_with(prefix)) << shown;
    EXPECT_EQ(shown.find_first_not_of("0123456789,", prefix.size()), std::string::npos) << shown;
    // The page's detection control found it runs in the browser window and tab that started the session.
    EXPECT_EQ(PageText("k_window_note"), "");
}

// The account's revenue in its currency popup: the user types another currency over the code, tabs to the
// amount, which the popup has shown in the new currency, types a new amount over it and presses Enter. The
// popup writes both fields, and leaving the view keeps them.
TEST_F(FacesTest, TheCurrencyPopupOfAMoneyFieldWritesItsCurrencyAndAmount) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Summary View"
wait-view "Account Summary View"
)"));
    const std::string account = " FROM accounts WHERE id = (SELECT id FROM accounts ORDER BY name LIMIT 1)";
    ASSERT_EQ(QueryText("SELECT currency_code" + account), "JPY");
    // An amount in yen shows in yen's own format: the symbol, and no decimals.
    EXPECT_EQ(Shown("Account Summary Applet", "Annual Revenue"), "\u00A524,810,000");
    EXPECT_TRUE(LooksLikeReference("faces_currency_field_yen"));
    ASSERT_TRUE(Play(R"(
click "Account Summary Applet" "Annual Revenue"
key Down
)"));
    // The popup opens below the field on the record's currency and amount, the code ready for typing; the
    // field and the popup show the amount alike.
    EXPECT_EQ(Shown("Account Summary Applet", "Annual Revenue"), "\u00A524,810,000");
    EXPECT_TRUE(LooksLikeReference("faces_currency_popup"));
    ASSERT_TRUE(Play(R"(
key End
key Backspace
key Backspace
key Backspace
type "usd"
key Tab
type "2500"
key Enter
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_EQ(QueryText("SELECT currency_code" + account), "USD");
    EXPECT_EQ(QueryText("SELECT annual_revenue" + account), "2500.0");
}

// A UTC date-time chosen in its calendar: the calendar's value names the time zone it is written in (the
// user's own, which the calendar offers first); the field shows it as it shows every UTC date-time, in the
// user's zone and unnamed, and the record keeps the time the user chose.
TEST_F(FacesTest, AUtcDateTimeChosenInItsCalendarIsKeptWithItsTimeZone) {
    const std::string where =
        " FROM contacts WHERE last_name = 'Abbott' AND next_call_utc = '2027-01-20 14:45:00'";
    const int64_t chosenBefore = QueryInt("SELECT count(*)" + where);
    ASSERT_TRUE(Play(R"(
goto-view "Contact Profile View"
wait-view "Contact Profile View"
click "Contact Profile Applet" "Next Call"
key Down
key Down
key Enter
)"));
    EXPECT_EQ(Shown("Contact Profile Applet", "Next Call"), "01/20/2027 02:45:00 PM");
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    // The view opened on the first Abbott.
    EXPECT_EQ(QueryInt("SELECT count(*)" + where), chosenBefore + 1);
}

}  // namespace
}  // namespace acceptance
