// The application's frame around the views: the navigation controls (the screen tabs of the screen bar,
// the view and sub-view tabs and the visibility picker of a view) and the thread bar under the screen
// tabs, each used as a user uses it.
#include <algorithm>
#include <string>
#include <vector>

#include "browser_settings.h"
#include "commands/axnavctrl.h"
#include "platform/base/text.h"
#include "platform/kernel/version_info.h"
#include "platform/kernel/version_writer.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/ui/controls.h"
#include "platform/ui/listview.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

using Texts = std::vector<std::u16string>;

// The text of a cell of a list view.
std::u16string CellText(HWND list, int row, int column) {
    char16_t buffer[128] = {};
    LVITEM item;
    item.iSubItem = column;
    item.pszTextOut = buffer;
    item.cchTextMax = 128;
    platform::SendMessage(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

class FrameTest : public SessionTest {
protected:
    // The captions a navigation control shows as tabs, in their order on the control.
    Texts Tabs(std::string_view control) {
        Texts captions;
        if (const CKXCoUINavCtrl* native = Native(control)) {
            for (const auto& tab : native->GetTabs())
                captions.push_back(tab->caption);
        }
        return captions;
    }

    // The caption of the control's selected tab; empty for none.
    std::u16string Selected(std::string_view control) {
        const CKXCoUINavCtrl* native = Native(control);
        return native && native->GetSelectedTab() ? native->GetSelectedTab()->caption : std::u16string();
    }

    CKXCoUINavCtrl* Native(std::string_view control) {
        std::string error;
        CKXCoUINavCtrl* native = Session().NavControl(control, error);
        EXPECT_NE(native, nullptr) << error;
        return native;
    }
};

// A view that no tab leads to is still its screen's: going there from another screen turns that screen's
// tab on and starts the thread anew, as the screen's tab does; its layout has no view tabs.
TEST_F(FrameTest, AViewWithoutATabIsItsScreensAndStartsTheThreadThere) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
goto-view "Contact Profile Text View"
wait-view "Contact Profile Text View"
)"));
    EXPECT_EQ(Selected("screen"), u"Contacts");
    EXPECT_EQ(Session().ThreadLinks(), Texts{u"Profile Text"});
    std::string error;
    EXPECT_EQ(Session().NavControl("view", error), nullptr) << "the view has view tabs";
    // A view of the same screen goes on with the thread.
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    EXPECT_EQ(Session().ThreadLinks(), (Texts{u"Profile Text", u"My Contacts"}));
}

TEST_F(FrameTest, AScreenTabShowsTheScreensFirstViewWithItsViewTabs) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click-tab screen Contacts
wait-view "Contact List View"
)"));
    EXPECT_EQ(Tabs("screen"), (Texts{u"Accounts", u"Contacts", u"Opportunities"}));
    EXPECT_EQ(Selected("screen"), u"Contacts");
    EXPECT_EQ(Tabs("view"), (Texts{u"My Contacts", u"Assign Contacts", u"Contact Profile"}));
    EXPECT_EQ(Selected("view"), u"My Contacts");
    // A screen tab starts the user's thread anew.
    EXPECT_EQ(Session().ThreadLinks(), Texts{u"My Contacts"});

    std::string error;
    EXPECT_EQ(Session().NavControl("sub-view", error), nullptr) << "the view has no sub-views";
}

TEST_F(FrameTest, ViewAndSubViewTabsGoToTheirViewsAndTheThreadLeadsBack) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click-tab view "Account Detail"
wait-view "Account Detail View"
)"));
    EXPECT_EQ(Tabs("view"),
              (Texts{u"My Accounts", u"Account Detail", u"Accounts by Revenue", u"Account Hierarchy",
                     u"Account Walkthrough", u"Accounts by Query", u"Accounts at a Glance", u"Revenue Chart",
                     u"Account Status", u"Account Summary"}));
    EXPECT_EQ(Selected("view"), u"Account Detail");
    EXPECT_EQ(Tabs("sub-view"), (Texts{u"Account Detail", u"Account Attachments", u"Account Organization"}));
    EXPECT_EQ(Selected("sub-view"), u"Account Detail");

    ASSERT_TRUE(Play(R"(
click-tab sub-view "Account Attachments"
wait-view "Account Attachment View"
)"));
    // The sub-view belongs to the view tab it came from.
    EXPECT_EQ(Selected("view"), u"Account Detail");
    EXPECT_EQ(Selected("sub-view"), u"Account Attachments");
    EXPECT_EQ(Session().ThreadLinks(), (Texts{u"My Accounts", u"Account Detail", u"Account Attachments"}));

    // An earlier link of the thread goes back to its view and cuts the thread there.
    ASSERT_TRUE(Play(R"(
click-thread "My Accounts"
wait-view "Account List View"
)"));
    EXPECT_EQ(Session().ThreadLinks(), Texts{u"My Accounts"});
    EXPECT_EQ(Selected("view"), u"My Accounts");
    EXPECT_FALSE(Play(R"(click-thread "Account Detail")")) << "the link left the thread";
}

// A thread longer than its bar's line keeps its newest steps on show, the view the user is in last; the
// oldest give way to an ellipsis, out of sight but still the thread's for a test tool.
TEST_F(FrameTest, ALongThreadShowsItsNewestStepsOnTheBarsLine) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
goto-view "Account Revenue View"
wait-view "Account Revenue View"
goto-view "Account Detail View"
wait-view "Account Detail View"
goto-view "Account Revenue Chart View"
wait-view "Account Revenue Chart View"
goto-view "Account Hierarchy View"
wait-view "Account Hierarchy View"
goto-view "Account Organization View"
wait-view "Account Organization View"
goto-view "Account Query View"
wait-view "Account Query View"
)"));
    const Texts links = Session().ThreadLinks();
    ASSERT_EQ(links.size(), 7u);
    EXPECT_EQ(links.front(), u"My Accounts");
    EXPECT_EQ(links.back(), u"Accounts by Query");
    platform::Window* bar = Session().Browser().Top().FrameAt(u"_zorclient._zorbar");
    ASSERT_TRUE(bar && bar->GetDocument());
    platform::Document& page = *bar->GetDocument();
    // Whole crumbs only, inside the line, the newest last; the ellipsis shows when older ones gave way.
    // Answers how many gave way.
    const auto expectFitted = [&] {
        const platform::ElementLayout box = page.GetElementById(u"k_tb")->CurrentLayout();
        std::vector<bool> shown;
        for (size_t i = 0; i < links.size(); ++i) {
            platform::Element* crumb =
                page.GetElementById(u"k_tbc_" + platform::ToU16(static_cast<int64_t>(i)));
            if (!crumb) {
                ADD_FAILURE() << "no crumb for " << platform::ToUtf8(links[i]);
                return size_t{0};
            }
            const platform::ElementLayout place = crumb->CurrentLayout();
            shown.push_back(place.offsetWidth > 0);
            if (!shown.back()) continue;
            EXPECT_GE(place.offsetTop, box.offsetTop) << platform::ToUtf8(links[i]);
            EXPECT_LE(place.offsetTop + place.offsetHeight, box.offsetTop + box.offsetHeight)
                << platform::ToUtf8(links[i]) << " lies under the bar's line";
            EXPECT_LE(place.offsetLeft + place.offsetWidth, box.offsetLeft + box.offsetWidth)
                << platform::ToUtf8(links[i]) << " runs past the bar's end";
        }
        EXPECT_TRUE(shown.back()) << "the view the user is in";
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the steps give way oldest first";
        EXPECT_EQ(page.GetElementById(u"k_tb_more")->CurrentLayout().offsetWidth > 0, !shown.front())
            << "the ellipsis stands for the steps that gave way";
        return static_cast<size_t>(std::count(shown.begin(), shown.end(), false));
    };
    const size_t gaveWay = expectFitted();
    EXPECT_GT(gaveWay, 0u) << "the oldest step gave way";
    // The ellipsis names the newest step it stands for; the same thread written again (the view the user
    // is in, gone to once more) is fitted as it was.
    const auto ellipsisTitle = [&] {
        return page.GetElementById(u"k_tb_more")->Attribute(u"title").value_or(u"");
    };
    EXPECT_EQ(ellipsisTitle(), links[gaveWay - 1]);
    ASSERT_TRUE(Play(R"(
goto-view "Account Query View"
wait-view "Account Query View"
)"));
    EXPECT_EQ(Session().ThreadLinks(), links);
    EXPECT_EQ(expectFitted(), gaveWay);
    EXPECT_EQ(ellipsisTitle(), links[gaveWay - 1]);
    // The task pane takes some of the line's width: more steps give way, none is cut; closed, the line is
    // as before.
    ASSERT_TRUE(Play("open-task-pane"));
    EXPECT_GT(expectFitted(), gaveWay);
    ASSERT_TRUE(Play("click-element taskpaneClose"));
    EXPECT_EQ(expectFitted(), gaveWay);

    // The ellipsis is a link to the newest step that gave way: the user goes back there.
    const std::string views[] = {"Account List View",      "Account Revenue View",
                                 "Account Detail View",    "Account Revenue Chart View",
                                 "Account Hierarchy View", "Account Organization View",
                                 "Account Query View"};
    ASSERT_TRUE(Play("click-thread \"...\"\nwait-view \"" + views[gaveWay - 1] + "\"\n"));
    const Texts back = Session().ThreadLinks();
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.back(), links[gaveWay - 1]);
}

TEST_F(FrameTest, ThePickersDropDownOffersTheScreensListsAndGoesToTheOnePicked) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_EQ(Selected("picker"), u"My Accounts");
    int shown = 0;
    Session().OnPopupShown([&] {
        ++shown;
        EXPECT_TRUE(LooksLikeReference("frame_navigation_drop_down"));
    });
    ASSERT_TRUE(Play(R"(
click-tab picker "Accounts by Revenue"
wait-view "Account Revenue View"
)"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Selected("picker"), u"Accounts by Revenue");
    EXPECT_EQ(Selected("view"), u"Accounts by Revenue");
    EXPECT_EQ(Tabs("picker"), (Texts{u"My Accounts", u"Accounts by Revenue"}));
    EXPECT_FALSE(Play(R"(click-tab picker "Account Detail")")) << "the picker offers the screen's lists only";
}

// A button low on the form scrolls the page, which leaves the tab row and the picker partly out of sight:
// their lists still open where the user clicks, and the view chosen in them shows.
TEST_F(FrameTest, ListsOfNavigationControlsOpenOnAPageScrolledPartlyPastThem) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click "Account Form Applet" "SaveButton"
click-tab picker "Accounts by Revenue"
wait-view "Account Revenue View"
click-tab picker "My Accounts"
wait-view "Account List View"
click "Account Form Applet" "SaveButton"
click-tab view "Account Status"
wait-view "Account Status View"
)"));
}

// A tab cannot leave a view whose record holds a change the server refused (a status not in its list):
// the user is told why the tab did not go, each time, and the view keeps the change to be fixed or
// undone.
TEST_F(FrameTest, ATabThatCannotLeaveARefusedChangeSaysWhy) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click "Account Form Applet" Status
key Home
key Shift+End
key Delete
type "zz top"
answer-dialog OK
key Tab
)"));
    std::vector<platform::MessageBoxRequest> boxes = Backend().MessageBoxes();
    ASSERT_FALSE(boxes.empty()) << "the server's refusal is shown";
    const std::u16string refusal = boxes.back().text;
    for (const char* tab : {"view \"Account Status\"", "screen Contacts"}) {
        SCOPED_TRACE(tab);
        const size_t before = boxes.size();
        ASSERT_TRUE(Play(std::string("answer-dialog OK\nclick-tab ") + tab));
        boxes = Backend().MessageBoxes();
        ASSERT_EQ(boxes.size(), before + 1) << "the tab says nothing";
        EXPECT_EQ(platform::ToUtf8(boxes.back().text), platform::ToUtf8(refusal));
        EXPECT_EQ(Selected("view"), u"My Accounts");
        EXPECT_EQ(Selected("screen"), u"Accounts");
        EXPECT_EQ(Shown("Account Form Applet", "Status"), "zz top");
    }
}

TEST_F(FrameTest, TheApplicationMenuAndTheToolbarRunTheirCommandsOnTheActiveApplet) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
open-menu Edit
)"));
    // The items' states are the active applet's: a record is shown and nothing is being edited.
    EXPECT_EQ(Session().MenuItems(), (Texts{u"New Record\tCtrl+Alt+N", u"Save Record\tCtrl+S", u"Undo Record",
                                            u"-", u"Delete Record"}));
    EXPECT_TRUE(LooksLikeReference("frame_menu_open"));

    ASSERT_TRUE(Play(R"(
click-menu "New Record"
click "Account Form Applet" Name
type "Frame Menu Account"
click-toolbar Save
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name = 'Frame Menu Account'"), 1);
    EXPECT_TRUE(Session().MenuItems().empty()) << "the choice closed the menu";
    EXPECT_FALSE(Play(R"(click-menu "Save Record")"));
}

// The start page's application checks the browser's settings as it starts.
TEST_F(FrameTest, WithTheBrowsersSettingsInPlaceTheStartUpCheckPassesSilently) {
    karvel::DescribePrintBackground(u"yes");
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_TRUE(Backend().MessageBoxes().empty());
    EXPECT_EQ(karvel::PrintBackground(), u"yes");
}

TEST_F(FrameTest, AMissingSettingShowsTheCheckDialogWhoseRunCorrectsItAndStarts) {
    karvel::DescribePrintBackground(u"no");
    Texts row;
    bool shown = false;
    PlayDialogs([&](HWND dialog) {
        shown = true;
        const HWND list = platform::GetDlgItem(dialog, 1006);
        for (int column = 0; column < 2; ++column)
            row.push_back(CellText(list, 0, column));
        EXPECT_TRUE(LooksLikeReference("frame_environment_check"));
        // Auto-correct sets the required setting; the button then runs the application.
        for (int click = 0; click < 2; ++click)
            platform::PostMessage(dialog, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED),
                                  reinterpret_cast<LPARAM>(platform::GetDlgItem(dialog, 1004)));
    });
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_TRUE(shown);
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[0], u"Print background colors and images");
    EXPECT_EQ(karvel::PrintBackground(), u"yes");
}

// The browser's modules carry its version, which the check reads from their version resources: a machine
// whose urlmon.dll is older than the required browser update shows the update in the check's list with the
// version found; the user runs the application all the same and confirms it.
TEST_F(FrameTest, ABrowserModuleOlderThanARequiredUpdateIsListedWithTheVersionFound) {
    karvel::DescribePrintBackground(u"yes");
    platform::VersionResourceWriter old;
    old.SetFileVersion(6, 0, 2800, 1106);
    old.AddStrings(u"040904B0", {{u"ProductVersion", u"6.00.2800.1106"}});
    old.AddTranslation(0x0409, 0x04B0);
    platform::CurrentFileVersions().Set(u"/usr/lib/URLMON.DLL", old.Build());
    std::vector<Texts> rows;
    PlayDialogs([&](HWND dialog) {
        const HWND list = platform::GetDlgItem(dialog, 1006);
        const auto count = platform::SendMessage(list, LVM_GETITEMCOUNT, 0, 0);
        for (int item = 0; item < count; ++item)
            rows.push_back({CellText(list, item, 0), CellText(list, item, 1), CellText(list, item, 2),
                            CellText(list, item, 3), CellText(list, item, 4)});
        platform::PostMessage(dialog, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED),
                              reinterpret_cast<LPARAM>(platform::GetDlgItem(dialog, 1004)));
    });
    ASSERT_TRUE(PlayFromStart(R"(
answer-dialog Yes
sign-on demo "demo session password"
goto-view "Account List View"
wait-view "Account List View"
)"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], Texts({u"Browser update", u"Required", u">=6.00.2800.1400(QFE Q832894)",
                              u"6.00.2800.1106", u""}));
}

}  // namespace
}  // namespace acceptance
