// The paths a user takes from the keyboard and a test tool through its automation beside the mouse: the
// navigation controls' tabs moved between with Tab and opened with Enter, an applet's menu opened from its
// button, the date popup and the list's in-place editor driven by a test tool, and a wide list scrolled
// past its frozen first column.
#include <string>

#include "commands/axnavctrl.h"
#include "platform/ui/input.h"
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
goto-view "Account List View"
wait-view "Account List View"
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

}  // namespace
}  // namespace acceptance
