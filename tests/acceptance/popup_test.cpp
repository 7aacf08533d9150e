// Popup applets: a contact's account is picked in the popup window. The account field's pick button asks
// the web engine for the popup, which the application opens as a second browser window over the view; the
// user picks a row of its list and presses OK (the field shows the account, Save stores it) or Cancel
// (nothing changes).
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

constexpr char kForm[] = "Contact Account Form Applet";
constexpr char16_t kPickApplet[] = u"Pick Account Applet";
// The rows the popup's list shows.
constexpr int kPopupRows = 5;
// The contact the view opens on: the first by name.
constexpr char kContact[] =
    " FROM contacts WHERE id = (SELECT id FROM contacts ORDER BY last_name, first_name, id LIMIT 1)";

class PopupTest : public SessionTest {
protected:
    ::testing::AssertionResult OpenPopup() {
        return Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
click-drop "Contact Account Form Applet" Account
)");
    }

    // The popup window's frame on show, or null.
    HWND ShownPopupWindow() {
        CKXAxApp* application = Session().Application();
        const HWND popup = application ? application->GetPopupWindowHandle() : nullptr;
        return popup && platform::IsWindowVisible(popup) ? popup : nullptr;
    }

    std::string AccountName(int row) {
        return QueryText("SELECT name FROM accounts ORDER BY name LIMIT 1 OFFSET " + std::to_string(row));
    }

    // The place of the contact's account among the accounts by name, from 0.
    int AccountPlace() {
        return static_cast<int>(QueryInt(
            "SELECT count(*) FROM accounts a, (SELECT name, id FROM accounts WHERE id = (SELECT "
            "account_id" +
            std::string(kContact) + ")) c WHERE a.name < c.name OR (a.name = c.name AND a.id < c.id)"));
    }
};

// The pick button opens the popup window over the view with the accounts by name from the page that
// shows the contact's account, centred over the page; the second one picked with OK goes into the field
// and the popup closes; Save stores it.
TEST_F(PopupTest, TheAccountPickedInThePopupIsShownInTheFieldAndSaved) {
    const std::string before = QueryText("SELECT account_id" + std::string(kContact));
    const int first = AccountPlace() / kPopupRows * kPopupRows;
    ASSERT_TRUE(OpenPopup());

    const HWND popup = ShownPopupWindow();
    ASSERT_NE(popup, nullptr) << "the popup window is not on show";
    const std::vector<std::string> shown = Column(kPickApplet, 0);
    ASSERT_GE(shown.size(), 3u);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(shown[static_cast<size_t>(row)], AccountName(first + row)) << "row " << row + 1;
    EXPECT_TRUE(LooksLikeReference("popup_pick_account"));

    ASSERT_TRUE(Play(R"(
click-cell "Pick Account Applet" 2 Name
click "Pick Account Applet" OKButton
)"));
    const std::string picked = AccountName(first + 1);
    EXPECT_EQ(ShownPopupWindow(), nullptr) << "the popup stays on show after OK";
    EXPECT_EQ(Session().Application()->GetMainView()->GetApplet(kPickApplet), nullptr)
        << "the popup applet stays open after OK";
    EXPECT_EQ(Shown(kForm, "Account"), picked);
    EXPECT_EQ(QueryText("SELECT account_id" + std::string(kContact)), before) << "stored before Save";

    ASSERT_TRUE(Play(R"(click "Contact Account Form Applet" SaveButton)"));
    EXPECT_EQ(
        QueryText("SELECT (SELECT name FROM accounts a WHERE a.id = account_id)" + std::string(kContact)),
        picked);
    EXPECT_EQ(Shown(kForm, "Account"), picked);
}

// The popup opens on the account the field holds, highlighted on the page that shows it: one stored
// with the contact, on the first page or further on, and one picked but not yet saved.
TEST_F(PopupTest, ThePopupOpensOnTheAccountTheFieldHolds) {
    const auto storeAccount = [&](int place) {
        Application().store().db().Execute(
            "UPDATE contacts SET account_id = (SELECT id FROM accounts ORDER BY name, id LIMIT 1 OFFSET " +
            std::to_string(place) +
            ") WHERE id = (SELECT id FROM contacts ORDER BY last_name, first_name, id LIMIT 1)");
    };
    const auto expectHighlighted = [&](int place) {
        const CKXBriskList& list = Grid(kPickApplet);
        const int row = place % kPopupRows;
        EXPECT_EQ(list.GetActiveRowIndex(), row);
        EXPECT_EQ(Column(kPickApplet, 0).at(static_cast<size_t>(row)), AccountName(place));
    };
    storeAccount(1);
    ASSERT_TRUE(OpenPopup());
    {
        SCOPED_TRACE("stored, on the first page");
        expectHighlighted(1);
    }
    ASSERT_TRUE(Play(R"(
click-cell "Pick Account Applet" 4 Name
click "Pick Account Applet" OKButton
click-drop "Contact Account Form Applet" Account
)"));
    {
        SCOPED_TRACE("picked, not saved");
        expectHighlighted(3);
    }
    ASSERT_TRUE(Play(R"(
click "Pick Account Applet" CancelButton
invoke "Contact Account Form Applet" UndoRecord
)"));
    storeAccount(23);
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    ASSERT_TRUE(OpenPopup());
    {
        SCOPED_TRACE("stored, on a later page");
        expectHighlighted(23);
    }
}

// Cancel closes the popup: the field and the store keep the account; the popup opens again on the next
// press of the pick button, in the same window.
TEST_F(PopupTest, CancelClosesThePopupAndChangesNothing) {
    const std::string before = QueryText("SELECT account_id" + std::string(kContact));
    ASSERT_TRUE(OpenPopup());
    const std::string field = Shown(kForm, "Account");
    ASSERT_TRUE(Play(R"(
click-cell "Pick Account Applet" 3 Name
click "Pick Account Applet" CancelButton
)"));
    EXPECT_EQ(ShownPopupWindow(), nullptr);
    EXPECT_EQ(Shown(kForm, "Account"), field);
    ASSERT_TRUE(Play(R"(click "Contact Account Form Applet" SaveButton)"));
    EXPECT_EQ(QueryText("SELECT account_id" + std::string(kContact)), before);

    ASSERT_TRUE(Play(R"(click-drop "Contact Account Form Applet" Account)"));
    EXPECT_NE(ShownPopupWindow(), nullptr) << "the pick button no longer opens the popup";
}

// The popup window's close button (X) closes the popup applet through the application as Cancel does: the
// field and the store keep the account, and the pick button opens the popup again in the same window. The
// window is named after the applet it shows, each time.
TEST_F(PopupTest, ThePopupWindowsCloseButtonClosesThePopupAndChangesNothing) {
    const std::string before = QueryText("SELECT account_id" + std::string(kContact));
    ASSERT_TRUE(OpenPopup());
    const HWND popup = ShownPopupWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(platform::ToUtf8(platform::GetWindowText(popup)), "Pick Account");
    const std::string field = Shown(kForm, "Account");
    ASSERT_TRUE(Play(R"(
click-cell "Pick Account Applet" 3 Name
close-window _zorpopcontent
)"));
    EXPECT_TRUE(platform::IsWindow(popup)) << "the close destroyed the popup window";
    EXPECT_EQ(ShownPopupWindow(), nullptr) << "the popup stays on show after its close";
    EXPECT_EQ(Session().Application()->GetMainView()->GetApplet(kPickApplet), nullptr)
        << "the popup applet stays open after its window's close";
    EXPECT_EQ(Shown(kForm, "Account"), field);
    ASSERT_TRUE(Play(R"(click "Contact Account Form Applet" SaveButton)"));
    EXPECT_EQ(QueryText("SELECT account_id" + std::string(kContact)), before);

    ASSERT_TRUE(Play(R"(click-drop "Contact Account Form Applet" Account)"));
    EXPECT_EQ(ShownPopupWindow(), popup) << "the pick button no longer opens the popup in its window";
    EXPECT_EQ(platform::ToUtf8(platform::GetWindowText(popup)), "Pick Account");
    EXPECT_FALSE(Column(kPickApplet, 0).empty());
}

// A message box shown while the popup is on show belongs to the popup window; once it has closed, to the
// browser window.
TEST_F(PopupTest, AMessageBoxBelongsToThePopupWindowWhileItIsOnShow) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
)"));
    const HWND browser = Session().Application()->GetBrowserWindowHandle();
    ASSERT_TRUE(Play(R"(click-drop "Contact Account Form Applet" Account)"));
    const HWND popup = ShownPopupWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(browser, popup);

    const auto ownerOfAlert = [&]() -> HWND {
        const size_t boxes = Backend().MessageBoxes().size();
        if (!Play("answer-dialog OK") || !Script(u"K_App.ShowMessage('MSGBOX_ALERT', 'Pick one account.')") ||
            Backend().MessageBoxes().size() != boxes + 1)
            return nullptr;
        return Backend().MessageBoxes().back().owner;
    };
    EXPECT_EQ(ownerOfAlert(), popup);
    ASSERT_TRUE(Play(R"(click "Pick Account Applet" CancelButton)"));
    EXPECT_EQ(ownerOfAlert(), browser);
}

// The contacts list's context menu: a right click on a row shows the application's Edit commands; the one
// chosen runs on the list, whose new record is not stored until it is saved. While the popup is on show,
// a right click in the view brings the popup back instead.
TEST_F(PopupTest, TheListsContextMenuRunsTheChosenCommandOnTheList) {
    const int64_t contacts = QueryInt("SELECT count(*) FROM contacts");
    ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
right-click-cell "Contact Account List Applet" 2 "Last Name"
)"));
    const std::vector<std::u16string> items = Session().MenuItems();
    ASSERT_FALSE(items.empty()) << "no context menu";
    EXPECT_EQ(items.front(), u"New Record\tCtrl+Alt+N") << "the command's key beside it, as in the Edit menu";
    const std::string second = Column(u"Contact Account List Applet", 0).at(1);
    ASSERT_TRUE(Play(R"(click-menu "New Record")"));
    const std::vector<std::string> rows = Column(u"Contact Account List Applet", 0);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1], "") << "the new record is not in the list";
    EXPECT_EQ(rows[2], second);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts"), contacts);

    // Beside the new row's editor: a right click on the editor opens the edit's own menu.
    ASSERT_TRUE(Play(R"(
right-click-cell "Contact Account List Applet" 2 "First Name"
click-menu "Undo Record"
click-drop "Contact Account Form Applet" Account
right-click-cell "Contact Account List Applet" 1 "Last Name"
)"));
    EXPECT_TRUE(Session().MenuItems().empty()) << "a context menu over the open popup";
    EXPECT_NE(ShownPopupWindow(), nullptr);
}

}  // namespace
}  // namespace acceptance
