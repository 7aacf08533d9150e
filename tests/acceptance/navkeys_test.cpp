// The paths a user takes from the keyboard and a test tool through its automation beside the mouse: the
// navigation controls' tabs moved between with Tab and opened with Enter, an applet's menu opened from its
// button, the date popup and the list's in-place editor driven by a test tool, and a wide list scrolled
// past its frozen first column.
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"

#include "commands/axnavctrl.h"
#include "lists/listctrl.h"
#include "platform/ui/input.h"
#include "platform/ui/menu_tracking.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class NavKeysTest : public SessionTest {
protected:
    CKXCoUINavCtrl& Native(std::string_view control) {
        std::string error;
        CKXCoUINavCtrl* native = Session().NavControl(control, error);
        if (!native) throw std::runtime_error(error);
        return *native;
    }
    // The caption of the tab that shows itself hot (under the pointer or the keyboard), empty for none.
    std::u16string Hot(std::string_view control) {
        const NavCtrlItem* item = Native(control).GetHotItem();
        return item ? item->caption : u"";
    }
    std::u16string Selected(std::string_view control) {
        const NavCtrlItem* item = Native(control).GetSelectedTab();
        return item ? item->caption : u"";
    }
    bool HasKeyboard(std::string_view control) { return platform::GetFocus() == Native(control).GetWindow(); }
};

// The tab the user clicked keeps the keyboard: Tab and Shift+Tab move along the screen tabs (round from
// the first to the last), and Enter goes to the screen of the tab they reached.
TEST_F(NavKeysTest, AfterAClickTheScreenTabsTakeTabAndEnter) {
    ASSERT_TRUE(Play(R"(
click-tab screen Contacts
wait-view "Contact List View"
)"));
    EXPECT_TRUE(HasKeyboard("screen"));
    EXPECT_EQ(Hot("screen"), u"Contacts");

    ASSERT_TRUE(Play("key Tab"));
    EXPECT_EQ(Hot("screen"), u"Opportunities");
    ASSERT_TRUE(Play("key Shift+Tab\nkey Shift+Tab"));
    EXPECT_EQ(Hot("screen"), u"Accounts");
    ASSERT_TRUE(Play("key Shift+Tab"));
    EXPECT_EQ(Hot("screen"), u"Opportunities") << "Shift+Tab on the first tab goes round to the last";
    EXPECT_EQ(Session().MainViewName(), u"Contact List View") << "moving along the tabs goes nowhere";

    ASSERT_TRUE(Play(R"(
key Enter
wait-view "Opportunity List View"
)"));
    EXPECT_EQ(Selected("screen"), u"Opportunities");
    EXPECT_TRUE(HasKeyboard("screen")) << "the screen tabs keep the keyboard for the next tab";
}

// Ctrl+Alt+V puts the keyboard on the view tabs at their first tab; Tab moves on and Enter shows the view.
TEST_F(NavKeysTest, TheViewTabsKeyLeadsToAViewByTabAndEnter) {
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity List View"
wait-view "Opportunity List View"
key Ctrl+Alt+V
)"));
    EXPECT_TRUE(HasKeyboard("view"));
    EXPECT_EQ(Hot("view"), u"My Opportunities");
    ASSERT_TRUE(Play(R"(
key Tab
key Enter
wait-view "Opportunity Stage View"
)"));
    EXPECT_EQ(Selected("view"), u"Opportunities by Stage");
}

// The list's menu button opens the menu of the list, not of the form the view made active: its New Record
// opens a row in the list, where the user types a name, and its Save Record stores it.
TEST_F(NavKeysTest, AnAppletsMenuButtonOpensItsMenuWhoseCommandsRunOnThatApplet) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
click-applet-menu "Contact Account List Applet"
)"));
    const std::vector<std::u16string> items = Session().MenuItems();
    ASSERT_FALSE(items.empty()) << "no menu";
    EXPECT_EQ(items.front(), u"New Record\tCtrl+Alt+N");
    // The menu opens under its button, on the applet's title row just above the list it serves.
    const std::optional<platform::TrackedMenu> menu = platform::LastTrackedMenu();
    ASSERT_TRUE(menu);
    RECT list{};
    ASSERT_TRUE(platform::GetWindowRect(Grid(u"Contact Account List Applet").GetControlWindow(), &list));
    EXPECT_GT(menu->x, list.left);
    EXPECT_LT(menu->x, list.right);
    EXPECT_GE(menu->y, list.top - 24);
    EXPECT_LE(menu->y, list.top);
    EXPECT_EQ(Session().Application()->GetMainView()->GetActiveApplet()->GetName(),
              u"Contact Account List Applet");

    const std::string first = Column(u"Contact Account List Applet", 0).at(0);
    ASSERT_TRUE(Play(R"(
click-menu "New Record"
type "Menuhold"
)"));
    const std::vector<std::string> rows = Column(u"Contact Account List Applet", 0);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], first) << "the new row comes before the one the user was in";
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE last_name = 'Menuhold'"), 0);
    ASSERT_TRUE(Play(R"(
click-applet-menu "Contact Account List Applet"
click-menu "Save Record"
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE last_name = 'Menuhold'"), 1);
}

// A test tool puts a value into the list's in-place editor, the list's child: what the user then commits
// with Enter is stored.
TEST_F(NavKeysTest, ATestToolSetsTheValueOfTheListsInPlaceEditor) {
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Account List View"
wait-view "Account List View"
)"));
    const std::string second = QueryText("SELECT name FROM accounts ORDER BY name LIMIT 1 OFFSET 1");
    EXPECT_FALSE(Play(R"(auto-expect "Account List Applet/KarvList/Editor" Name "Location")"))
        << "the list has no editor before a cell is active";
    ASSERT_TRUE(Play(R"step(
auto-request "Account List Applet/KarvList" SETCELLFOCUS "Location|#1"
auto-expect "Account List Applet/KarvList/Editor" Name "Location"
auto-request "Account List Applet/KarvList/Editor" SETVALUE "Trondheim"
key Enter
auto-expect "Account List Applet/KarvList" "CellValue(Location|#1)" "Trondheim"
expect-recorded "Account List Applet/KarvList/Location" ENTER_KEY ""
)step"));
    EXPECT_EQ(QueryText("SELECT location FROM accounts WHERE name = '" + second + "'"), "Trondheim");
}

// A test tool reads the date a field's calendar shows and picks another through the popup's requests: a
// date popup takes the day picked and closes, the recorder hears the day; a date-time popup takes the
// time set and keeps it until the tool closes the popup with its Save button. Save stores both.
TEST_F(NavKeysTest, ATestToolReadsAndSetsTheDatePopup) {
    // The contact the profile shows first.
    const std::string where =
        " FROM contacts WHERE id = '" +
        QueryText(
            "SELECT id FROM contacts WHERE birth_date = '1996-06-21' AND last_met = '2025-07-24 08:00:00'") +
        "'";
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Contact Profile View"
wait-view "Contact Profile View"
auto-request "Contact Profile Applet/Birth Date" SHOWPOPUP ""
auto-expect "Contact Profile Applet/Birth Date" IsPopupOpen TRUE
auto-expect "Contact Profile Applet/Birth Date" Month 6
auto-expect "Contact Profile Applet/Birth Date" Day 21
auto-expect "Contact Profile Applet/Birth Date" Year 1996
auto-expect "Contact Profile Applet/Birth Date" Time ""
auto-request "Contact Profile Applet/Birth Date" SELECTYEAR "#1990"
auto-request "Contact Profile Applet/Birth Date" SELECTMONTH "#3"
auto-request "Contact Profile Applet/Birth Date" SELECTDAY "#14"
expect-recorded "Contact Profile Applet/Birth Date" SELECTDAY "Day=14"
expect-recorded "Contact Profile Applet/Birth Date" CLOSEPOPUP ""
auto-expect "Contact Profile Applet/Birth Date" IsPopupOpen FALSE
auto-expect "Contact Profile Applet/Birth Date" Value "03/14/1990"
auto-request "Contact Profile Applet/Last Met" SHOWPOPUP ""
auto-expect "Contact Profile Applet/Last Met" Time "08:00:00 AM"
auto-request "Contact Profile Applet/Last Met" SETTIME "093000"
auto-expect "Contact Profile Applet/Last Met" Time "09:30:00 AM"
auto-expect "Contact Profile Applet/Last Met" Value "07/24/2025 08:00:00 AM"
auto-request "Contact Profile Applet/Last Met" CLOSEPOPUP ""
auto-expect "Contact Profile Applet/Last Met" Value "07/24/2025 09:30:00 AM"
expect-recorded "Contact Profile Applet/Last Met" CLOSEPOPUP ""
click "Contact Profile Applet" SaveButton
)"));
    EXPECT_EQ(Shown("Contact Profile Applet", "Birth Date"), "03/14/1990");
    EXPECT_EQ(QueryText("SELECT birth_date" + where), "1990-03-14");
    EXPECT_EQ(QueryText("SELECT last_met" + where), "2025-07-24 09:30:00");
}

// The addresses have more columns than the list is wide. A double click on the Name heading freezes the
// names; Tab from cell to cell then scrolls the other columns to the left by whole columns, while the names
// stay where they were.
TEST_F(NavKeysTest, TabScrollsAWideListPastItsFrozenFirstColumn) {
    constexpr char16_t kAddresses[] = u"Account Address List Applet";
    ASSERT_TRUE(Play(kFreezeAddressNames));
    CKXBriskList& list = Grid(kAddresses);
    const int nameX = list.Columns().at(0).x;
    EXPECT_EQ(list.GetFrozenCount(), 1);
    const int32_t lastInView = list.GetLastColumnInView();
    ASSERT_LT(lastInView, static_cast<int32_t>(list.Columns().size()) - 1) << "all columns fit";

    ASSERT_TRUE(Play(R"(
click-cell "Account Address List Applet" 1 Country
key Tab
key Tab
key Tab
key Tab
)"));
    EXPECT_EQ(list.GetActiveColumnIndex(), 8) << "Tab went on to Status, the last column";
    EXPECT_GT(list.GetFirstScrollableColumn(), 1) << "the columns after the names moved left";
    EXPECT_EQ(list.GetLastColumnInView(), 8);
    EXPECT_TRUE(list.IsColumnShown(0));
    EXPECT_EQ(list.Columns().at(0).x, nameX) << "the frozen names stay";
    EXPECT_FALSE(list.IsColumnShown(1)) << "Street went out of view";
    EXPECT_TRUE(LooksLikeReference("navkeys_frozen_scroll"));
}

// A test tool scrolls the wide list one column on through its scroll bar, as a click on the bar's arrow
// does: the frozen names stay, the recorder hears the step.
TEST_F(NavKeysTest, ATestToolScrollsTheWideListByItsScrollBar) {
    ASSERT_TRUE(Play("start-automation"));
    ASSERT_TRUE(Play(kFreezeAddressNames));
    CKXBriskList& list = Grid(u"Account Address List Applet");
    const int nameX = list.Columns().at(0).x;
    const int streetX = list.Columns().at(1).x;
    ASSERT_EQ(list.GetFirstScrollableColumn(), 1);
    ASSERT_TRUE(Play(R"(
auto-request "Account Address List Applet/KarvList" SCROLLRIGHT ""
expect-recorded "Account Address List Applet/KarvList" SCROLLRIGHT ""
)"));
    EXPECT_EQ(list.GetFirstScrollableColumn(), 2);
    EXPECT_FALSE(list.IsColumnShown(1));
    EXPECT_EQ(list.Columns().at(0).x, nameX);
    EXPECT_EQ(list.Columns().at(2).x, streetX) << "City takes Street's place after the names";
}

}  // namespace
}  // namespace acceptance
