// The navigation drop-down list: on its own (its ways of closing, its arrows, keys, wheel and pictures)
// and opened by the real navigation control in a page whose command manager runs the capture hook. The
// user acts inside the list's modal loop through the UI driver's steps.
#include "commands/ufcaxnavctrldrop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/axnavctrl.h"
#include "commands/commands_fixture.h"
#include "commands/menus_fakes.h"
#include "foundation/axuiproperty.h"
#include "foundation/copropertyset.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/interface_stubs.h"
#include "support/reference_image.h"

namespace {

using platform::ComPtr;

// Zero-padded to two digits, so tab 1 is "Tab 01" and its view "Tab 01 View", the text the click
// checks compare.
std::u16string Caption(int i) { return platform::Format(u"Tab %02d", i); }

// The owner of the navigation control: what it was told, and the test tool's timer notices at each click.
class ClickOwner final : public platform::ComObject<ClickOwner, testsupport::ControlUIStub> {
public:
    // The click arrives as a property set encoded as text, and its VN property names the view. The
    // notices are copied at that moment, so a test can tell whether the click fell before or after
    // the closing notice.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t, VARIANT_BOOL* proceed) override {
        if (event == EVENT_ONCLICK) {
            CKXAxPropertySet click;
            (void)click.DecodeFromString(data.bstrVal().Text());
            std::u16string view;
            (void)click.GetProperty(u"VN", view);
            clicks.push_back(view);
            if (app) noticesAtClick = app->timerNotices;
        }
        *proceed = VARIANT_TRUE;
        return S_OK;
    }

    std::vector<std::u16string> clicks;
    ComPtr<testsupport::MenusFakeApp> app;
    std::vector<int16_t> noticesAtClick;
};

class NavDropTest : public commandstest::CommandsTest {
protected:
    // owner_ is a plain child window in the page that stands in for the control when the list runs
    // on its own, so its focus can be checked after closing.
    NavDropTest() {
        Start();
        owner_ =
            platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 20, 20, 200, 30, pageWindow);
        LOGFONT logFont;
        // A negative height asks for 12 pixels of character height, without the internal leading.
        logFont.lfHeight = -12;
        // Twelve characters: the eleven of the name and its terminator.
        std::char_traits<char16_t>::copy(logFont.lfFaceName, u"DejaVu Sans", 12);
        font_.reset(platform::CreateFontIndirect(&logFont));
        (void)platform::CreateComObject(&clickOwner_);
    }
    // The list goes first, while its font, its entries and the windows still exist. Clearing the
    // application here also covers a test that stopped at a failed ASSERT before releasing it, so
    // the next test doesn't inherit it.
    ~NavDropTest() override {
        list_.reset();
        if (control_) control_->ClearCallbackInterface();
        SetAxApp(nullptr);
    }

    // items_ owns the entries and entries_ holds them in list order. Tests that run several lists
    // clear entries_ alone: the items of earlier runs stay alive, since list_ may still refer to
    // them until MakeList replaces it.
    void MakeItems(int count) {
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<NavCtrlItem>();
            item->caption = Caption(i);
            item->screenName = Caption(i);
            item->viewName = Caption(i) + u" View";
            entries_.push_back(item.get());
            items_.push_back(std::move(item));
        }
    }
    // A list of `count` entries showing `rows` of them, below the owner; answers how it closed.
    int RunList(int count, int rows, bool rightToLeft = false) {
        MakeList(count, rows, rightToLeft);
        return list_->RunModal();
    }
    // Rows are taken as 16 pixels high, so 10 rows give a rectangle from 100 to 260. Arrows are
    // turned on when entries are left over: 30 in 19 rows has them, 10 in 10 has not.
    void MakeList(int count, int rows, bool rightToLeft = false) {
        MakeItems(count);
        list_ = std::make_unique<CKXAxNavDrop>(rightToLeft);
        list_->SetFont(font_.get());
        list_->SetVisibleRows(rows);
        list_->SetScrollArrows(rows < count);
        ASSERT_TRUE(list_->Create(owner_, RECT{100, 100, 220, 100 + rows * 16}));
        // Both ends of the range are included. count must be at least 1, because size() - 1 wraps
        // around for an empty vector.
        list_->AddEntries(entries_, 0, entries_.size() - 1);
    }
    HWND Popup() const { return list_->GetPopupWindow(); }
    HWND List() const { return list_->GetChildWindow(); }
    // -1 (LB_ERR) when no entry is current.
    int Current() const { return static_cast<int>(platform::SendMessage(List(), LB_GETCURSEL, 0, 0)); }
    // In the list's client coordinates, as MoveMouse and Click on List() expect, and relative to
    // the present scroll position.
    POINT EntryCentre(int index) const {
        RECT rect;
        platform::SendMessage(List(), LB_GETITEMRECT, static_cast<WPARAM>(index),
                              reinterpret_cast<LPARAM>(&rect));
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
    static DWORD Style(HWND hwnd) { return static_cast<DWORD>(platform::GetWindowLongPtr(hwnd, GWL_STYLE)); }

    // The real navigation control of that type in the page, `width` wide, with `count` tabs, none selected.
    void MakeControl(std::u16string_view style, std::u16string_view type, int width, int count) {
        ASSERT_EQ(platform::CreateComObject(&control_), S_OK);
        ASSERT_EQ(control_->put_style(BSTR(style)), S_OK);
        ASSERT_EQ(control_->put_type(BSTR(type)), S_OK);
        ASSERT_TRUE(control_->CreateControlWindow(pageWindow, RECT{20, 100, 20 + width, 150}));
        ComPtr<IKXControlUI> callback;
        ASSERT_EQ(clickOwner_.As(&callback), S_OK);
        ASSERT_EQ(control_->SetCallbackInterface(callback.Get()), S_OK);
        CKXAxPropertySet init(u"i");
        init.AddNewChild()->SetType(u"si");
        init.SetProperty(u"hid", u"k_nav");
        ASSERT_EQ(control_->Initialize(commandstest::ComSet(init).Get()), S_OK);
        // The type of the tab data has to fit the type of the control: VI for Category View, SI
        // for Screen With Category, and DI for the others, here Detail Category.
        CKXAxPropertySet tabs(type == u"Screen With Category" ? u"SI"
                              : type == u"Category View"      ? u"VI"
                                                              : u"DI");
        tabs.SetProperty(u"SX", u"-1");
        for (int i = 0; i < count; ++i) {
            CKXAxPropertySet* tab = tabs.AddNewChild();
            tab->SetType(u"II");
            tab->SetProperty(u"SN", Caption(i));
            tab->SetProperty(u"VN", Caption(i) + u" View");
            tab->SetProperty(u"CP", Caption(i));
        }
        ASSERT_EQ(control_->ProcessObjectInfo(commandstest::ComSet(tabs).Get()), S_OK);
        // Painted and laid out at once, because the tests read the drop arrow's rectangle before
        // they pump a message.
        platform::UpdateWindow(control_->GetWindow());
        control_->Layout();
    }
    POINT ScreenPoint(HWND hwnd, POINT point) const {
        platform::ClientToScreen(hwnd, &point);
        return point;
    }
    static POINT Centre(const RECT& rect) {
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
    // Good only inside a step while the list is open; once it has closed, GetDropList() is null
    // again.
    RECT PopupRect() const {
        RECT rect;
        platform::GetWindowRect(control_->GetDropList()->GetPopupWindow(), &rect);
        return rect;
    }

    HWND owner_ = nullptr;
    platform::UniqueGdiObject<HFONT> font_;
    std::vector<std::unique_ptr<NavCtrlItem>> items_;
    std::vector<NavCtrlItem*> entries_;
    std::unique_ptr<CKXAxNavDrop> list_;
    ComPtr<CKXCoUINavCtrl> control_;
    ComPtr<ClickOwner> clickOwner_;
};

TEST_F(NavDropTest, ArrowsAndBordersFollowWhetherEveryEntryFits) {
    struct Case {
        int count;
        int rows;
        bool arrows;
    };
    for (const Case c : {Case{10, 10, false}, Case{30, 19, true}}) {
        SCOPED_TRACE(c.count);
        // The step is registered before RunList, which doesn't return until the list is closed;
        // here the Escape at the end of the step closes it.
        ui.WhenModalWaits([&] {
            // The border moves between the two windows: the popup has it when there are arrows,
            // the list when there are none.
            EXPECT_EQ((Style(Popup()) & WS_BORDER) != 0, c.arrows);
            EXPECT_EQ((Style(List()) & WS_BORDER) != 0, !c.arrows);
            RECT client;
            platform::GetClientRect(Popup(), &client);
            RECT list;
            platform::GetWindowRect(List(), &list);
            platform::MapWindowPoints(nullptr, Popup(), &list);
            // With arrows the list leaves 9 pixels for each and reaches over the popup's border at the sides.
            const RECT expected = c.arrows ? RECT{-1, 9, client.right + 1, client.bottom - 9} : client;
            EXPECT_EQ(list, expected);
            EXPECT_EQ(platform::SendMessage(List(), LB_GETCOUNT, 0, 0), c.count);
            ui.PressKey(VK_ESCAPE);
        });
        EXPECT_EQ(RunList(c.count, c.rows), CKXAxScroll::CloseCancelled);
        entries_.clear();
    }
}

TEST_F(NavDropTest, EachWayOfClosingAnswersItsReasonAndOnlyAChoiceOrEscapeGivesTheOwnerTheFocus) {
    HWND other = platform::CreateWindowEx(0, u"Static", u"other", WS_OVERLAPPED | WS_VISIBLE, 900, 0, 100,
                                          100, nullptr);
    struct Case {
        const char* what;
        std::vector<std::function<void()>> steps;
        int reason;
        int chosen;  // -1: none
    };
    // Each function is a step of its own, so the loop handles its input before the next one runs.
    // In the Enter case the first Enter finds no current entry and leaves the list open; Down then
    // makes entry 0 current for the second.
    const std::vector<Case> cases = {
        {"Escape", {[&] { ui.PressKey(VK_ESCAPE); }}, CKXAxScroll::CloseCancelled, -1},
        {"a click in the page",
         {[&] {
             ui.Click(pageWindow, {700, 500});
         }},
         CKXAxScroll::CloseDismissed,
         -1},
        {"another window active",
         {[&] { platform::SetActiveWindow(other); }},
         CKXAxScroll::CloseDismissed,
         -1},
        {"Enter without a current entry, then Down and Enter",
         {[&] { ui.PressKey(VK_RETURN); }, [&] { ui.PressKey(VK_DOWN); }, [&] { ui.PressKey(VK_RETURN); }},
         CKXAxScroll::CloseChosen,
         0},
        {"End, Page Up, Up and Enter",
         {[&] {
             // From End at index 9, Page Up gives 5 and Up gives 4, the entry that Enter chooses.
             ui.PressKey(VK_END);
             ui.PressKey(VK_PRIOR);
             ui.PressKey(VK_UP);
             ui.PressKey(VK_RETURN);
         }},
         CKXAxScroll::CloseChosen,
         4},
        {"hovering over an entry and clicking it",
         {[&] { ui.MoveMouse(List(), EntryCentre(3)); },
          [&] {
              EXPECT_EQ(Current(), 3) << "hovering makes the entry current";
              ui.Click(List(), EntryCentre(3));
          }},
         CKXAxScroll::CloseChosen,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases moved the focus and left messages in the record; both are reset so that
        // the checks below speak for this case alone.
        platform::SetFocus(pageWindow);
        ClearReceived();
        for (const auto& step : c.steps)
            ui.WhenModalWaits(step);
        // Ten entries in rows of four: Page Up from the last moves four up, to the sixth.
        EXPECT_EQ(RunList(10, 4), c.reason);
        EXPECT_EQ(list_->GetChosenItem(), c.chosen < 0 ? nullptr : entries_[static_cast<size_t>(c.chosen)]);
        // Both sides are booleans: owner_ must have the focus after a choice or Escape and must
        // not have it after a dismissal.
        EXPECT_EQ(platform::GetFocus() == owner_, c.reason != CKXAxScroll::CloseDismissed);
        EXPECT_FALSE(platform::IsWindow(Popup()));
        EXPECT_EQ(Received(WM_LBUTTONDOWN).size(), c.what == std::string("a click in the page") ? 1u : 0u)
            << "a click in the page also reaches the page";
        entries_.clear();
        ui.PumpUntilIdle();
    }
}

TEST_F(NavDropTest, RestingOnAnArrowScrollsOneEntryATickAndTheWheelPagesWithoutMovingTheCurrentEntry) {
    MakeList(30, 19);
    RECT client;
    platform::GetClientRect(Popup(), &client);
    // Four pixels above the bottom edge lies within the 9 pixels of the lower arrow; the point at
    // y 3 further down lies within the upper one.
    ui.WhenModalWaits([&] { ui.MoveMouse(Popup(), {50, client.bottom - 4}); });
    // A tick is 100 ms: from no current entry (-1) three ticks lead through 0 and 1 to 2.
    ui.WhenModalWaits([&] { ui.AdvanceInModalLoop(300); });
    ui.WhenModalWaits([&] {
        EXPECT_EQ(Current(), 2) << "three ticks from no current entry";
        ui.MoveMouse(Popup(), {50, 3});
    });
    ui.WhenModalWaits([&] { ui.AdvanceInModalLoop(100); });
    ui.WhenModalWaits([&] {
        EXPECT_EQ(Current(), 1);
        ui.MoveMouse(owner_, {5, 5});
    });
    ui.WhenModalWaits([&] { ui.AdvanceInModalLoop(100); });
    ui.WhenModalWaits([&] {
        EXPECT_EQ(Current(), 1) << "outside the popup nothing scrolls";
        const auto top = platform::SendMessage(List(), LB_GETTOPINDEX, 0, 0);
        // -120 is one notch towards the user. The view moves by more than one row while entry 1
        // stays current.
        ui.Wheel(Popup(), {50, 50}, -120);
        ui.PumpUntilIdle();
        EXPECT_GT(platform::SendMessage(List(), LB_GETTOPINDEX, 0, 0), top + 1);
        EXPECT_EQ(Current(), 1);
        ui.PressKey(VK_ESCAPE);
    });
    // The steps above run inside this call, in the order they were registered.
    EXPECT_EQ(list_->RunModal(), CKXAxScroll::CloseCancelled);
}

TEST_F(NavDropTest, ChoosingByItemTakesTheEntryWithoutTheUser) {
    MakeList(10, 10);
    EXPECT_EQ(list_->ChooseByItem(nullptr), E_FAIL);
    // Called before the loop starts; RunModal then returns the choice at once. The null refused
    // before has left the list usable.
    ASSERT_EQ(list_->ChooseByItem(entries_[4]), S_OK);
    // No step of the user: a loop that waited for one would fail the test.
    EXPECT_EQ(list_->RunModal(), CKXAxScroll::CloseChosen);
    EXPECT_EQ(list_->GetChosenItem(), entries_[4]);
}

TEST_F(NavDropTest, TheListWithScrollArrowsMatchesItsReviewedPictures) {
    for (bool rightToLeft : {false, true}) {
        const std::string name = rightToLeft ? "navdrop_arrows_rtl" : "navdrop_arrows";
        // A step of its own, so that the list has handled the keys, with entry 1 current, by the
        // time the next step takes the picture.
        ui.WhenModalWaits([&] {
            ui.PressKey(VK_DOWN);
            ui.PressKey(VK_DOWN);
        });
        ui.WhenModalWaits([&] {
            const auto shot = platform::SnapshotWindow(Popup());
            ASSERT_TRUE(shot);
            EXPECT_TRUE(testsupport::MatchesReference(
                *shot, std::filesystem::path(KARVEL_COMMANDS_TEST_DIR) / "data" / (name + ".png"),
                KARVEL_REVIEW_DIR));
            ui.PressKey(VK_ESCAPE);
        });
        EXPECT_EQ(RunList(12, 6, rightToLeft), CKXAxScroll::CloseCancelled);
        entries_.clear();
    }
}

// ----- Opened by the navigation control -----

TEST_F(NavDropTest, AHiddenTabChosenInTheListIsClickedAndTheFocusReturnsToTheControl) {
    // Ten pixels hold no tab: the drop arrow at the row's left offers all three.
    MakeControl(u"Tab", u"Detail Category", 10, 3);
    const HWND hwnd = control_->GetWindow();
    const RECT arrow = control_->GetDropArrowRect();
    ui.WhenModalWaits([&] {
        ASSERT_TRUE(control_->GetDropList());
        EXPECT_EQ(control_->GetDropList()->GetEntries().size(), 3u);
        // Right-aligned below the arrow: it ends one pixel right of the arrow's right edge.
        const POINT corner = ScreenPoint(hwnd, {arrow.right, arrow.bottom});
        EXPECT_EQ(PopupRect().right, corner.x + 1);
        EXPECT_EQ(PopupRect().top, corner.y + 2);
        // Two Downs from no current entry reach index 1, hence the click on Tab 01 View.
        ui.PressKey(VK_DOWN);
        ui.PressKey(VK_DOWN);
        ui.PressKey(VK_RETURN);
    });
    ui.Click(hwnd, Centre(arrow));
    ui.PumpUntilIdle();
    EXPECT_EQ(clickOwner_->clicks, std::vector<std::u16string>{u"Tab 01 View"});
    EXPECT_EQ(control_->GetDropList(), nullptr);
    EXPECT_EQ(platform::GetFocus(), hwnd);
}

TEST_F(NavDropTest, TheSelectBoxListsEveryTabLeftAlignedButOneTabOpensNothing) {
    MakeControl(u"Select", u"Category View", 120, 1);
    // One tab: a list would wait for the user, and no step is given.
    ui.Click(control_->GetWindow(), {60, 25});
    ui.PumpUntilIdle();
    control_.Reset();

    MakeControl(u"Select", u"Category View", 120, 3);
    const HWND hwnd = control_->GetWindow();
    ui.WhenModalWaits([&] {
        EXPECT_EQ(control_->GetDropList()->GetEntries().size(), 3u);
        const POINT corner = ScreenPoint(hwnd, {0, 50});
        EXPECT_EQ(PopupRect().left, corner.x + 1);
        ui.PressKey(VK_ESCAPE);
    });
    ui.Click(hwnd, {60, 25});
    ui.PumpUntilIdle();
    // Covers both controls: the single tab opened nothing, and Escape chose nothing.
    EXPECT_TRUE(clickOwner_->clicks.empty());
}

TEST_F(NavDropTest, ALongListWithMoreRoomAboveOpensUpwardWithArrowsAndNineteenRows) {
    MakeControl(u"Tab", u"Detail Category", 10, 40);
    const HWND hwnd = control_->GetWindow();
    const RECT arrow = control_->GetDropArrowRect();
    const POINT at = ScreenPoint(hwnd, {arrow.right, arrow.bottom});
    SIZE caption;
    {
        // The row height depends on the font, so it's measured with the list's own. font is
        // declared after dc and so restores the old font before the DC is deleted.
        platform::UniqueDC dc(platform::CreateCompatibleDC(nullptr));
        platform::ScopedSelectObject font(dc.get(), control_->GetDropListFont());
        ASSERT_TRUE(platform::GetTextExtentPoint32(dc.get(), Caption(0), &caption));
    }
    const int row = caption.cy + 2;
    // Room for 10 rows below the arrow and 25 above it, 31 pixels kept from each edge.
    backend.SetWorkArea(RECT{0, at.y - 31 - 26 * row, 1280, at.y + 31 + 11 * row});
    const int buttonHeight = arrow.bottom - arrow.top;
    ui.WhenModalWaits([&] {
        const RECT popup = PopupRect();
        EXPECT_TRUE(control_->GetDropList()->HasScrollArrows());
        EXPECT_EQ(popup.bottom, at.y - buttonHeight + 1) << "it ends where the arrow begins";
        // The 20 pixels are 9 for each arrow and 1 for each border. Nineteen rows are shown though
        // 25 would fit above, so a limit on rows, not the room, sets the height.
        EXPECT_EQ(popup.bottom - popup.top, 19 * row + 20) << "19 rows and the arrows' areas";
        ui.PressKey(VK_ESCAPE);
    });
    ui.Click(hwnd, Centre(arrow));
    ui.PumpUntilIdle();
    EXPECT_TRUE(clickOwner_->clicks.empty());
}

TEST_F(NavDropTest, AutomationReachesAHiddenScreenThroughTheListInsideTheTimerBracket) {
    ComPtr<testsupport::MenusFakeApp> app;
    ASSERT_EQ(platform::CreateComObject(&app), S_OK);
    // The application is installed before the request, and clickOwner_ shares it, to see which
    // notices had come when the click arrived.
    SetAxApp(app.Get());
    clickOwner_->app = app;
    MakeControl(u"Tab", u"Screen With Category", 10, 3);
    SAFEARRAY args(VT_BSTR, 1);
    ASSERT_EQ(args.PutElement({0}, VARIANT(u"Tab 02")), S_OK);
    VARIANT result;
    // The list chooses by itself: no step of the user is given.
    EXPECT_EQ(control_->HandleAutoRequest(REQID_NAVCONTROL_GOTOSCREEN, VARIANT(std::move(args)), &result),
              S_OK);
    EXPECT_EQ(clickOwner_->clicks, std::vector<std::u16string>{u"Tab 02 View"});
    EXPECT_EQ(clickOwner_->noticesAtClick, std::vector<int16_t>{0});
    // At the click there was the 0 alone and after the request 0 and 1, so the click fell between
    // them.
    EXPECT_EQ(app->timerNotices, (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(control_->GetSelectedTab(), control_->GetTabs()[2].get());
    // The item to choose is cleared again, so it can't decide a later list that the user opens.
    EXPECT_EQ(control_->GetItemToChoose(), nullptr);
    ReleaseAxApp(app.Get());  // its page unloads
}

}  // namespace
