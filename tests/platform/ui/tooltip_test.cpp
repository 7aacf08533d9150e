// The tip a control pops up itself when the mouse has rested on one of its items: TTM_POPUP shows the tip
// of the tool under the mouse, TTM_POP takes it away.
#include "platform/ui/tooltip.h"

#include <gtest/gtest.h>

#include "uitest.h"

namespace {

// Gives the tooltip a tool over the rectangle of the window; answers what the tooltip answers.
LRESULT AddToolTo(HWND tip, HWND window, UINT_PTR id, RECT rect, std::u16string_view text, UINT flags = 0) {
    platform::TOOLINFO tool;
    tool.uFlags = flags;
    tool.hwnd = window;
    tool.uId = id;
    tool.rect = rect;
    tool.text = text;
    return platform::SendMessage(tip, platform::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

class TooltipTest : public uitest::UiTest {
protected:
    TooltipTest() {
        const platform::INITCOMMONCONTROLSEX controls{sizeof(platform::INITCOMMONCONTROLSEX),
                                                      platform::ICC_WIN95_CLASSES};
        platform::InitCommonControlsEx(&controls);
        owner_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {100, 100, 300, 140});
        tip_ = platform::CreateWindowEx(0, platform::TOOLTIPS_CLASS, u"", WS_POPUP, 0, 0, 0, 0, owner_, 0);
        AddTool(1, {0, 0, 50, 40}, u"Bold");
        AddTool(2, {50, 0, 100, 40}, u"");
    }
    ~TooltipTest() override { platform::DestroyWindow(owner_); }

    void AddTool(UINT_PTR id, RECT rect, std::u16string_view text) {
        ASSERT_EQ(AddToolTo(tip_, owner_, id, rect, text), 1);
    }

    HWND owner_ = nullptr;
    HWND tip_ = nullptr;
};

TEST_F(TooltipTest, PopupShowsTheTipOfTheToolUnderTheMouseAndPopHidesIt) {
    struct Case {
        POINT mouse;
        bool shown;
    };
    const Case cases[] = {
        {{10, 10}, true},    // over the tool with a text
        {{70, 10}, false},   // over a tool without one
        {{150, 10}, false},  // over no tool
    };
    for (const Case& c : cases) {
        driver_.MoveMouse(owner_, c.mouse);
        platform::SendMessage(tip_, platform::TTM_POPUP, 0, 0);
        EXPECT_EQ(platform::IsWindowVisible(tip_), c.shown) << c.mouse.x;
        if (!c.shown) continue;
        EXPECT_EQ(platform::GetWindowText(tip_), u"Bold");
        RECT shown;
        platform::GetWindowRect(tip_, &shown);
        EXPECT_EQ(shown.left, 100 + c.mouse.x) << "beside the mouse";
        EXPECT_GT(shown.top, 100 + c.mouse.y);
        platform::SendMessage(tip_, platform::TTM_POP, 0, 0);
        EXPECT_FALSE(platform::IsWindowVisible(tip_));
    }
}

// An owner sets its tool again on each move of the mouse over it (a list over its headings): the tip on
// show stays and shows what its tool says now, until the tool has nothing to say.
TEST_F(TooltipTest, ATipOnShowFollowsWhatItsToolIsSetTo) {
    driver_.MoveMouse(owner_, {10, 10});
    platform::SendMessage(tip_, platform::TTM_POPUP, 0, 0);
    ASSERT_TRUE(platform::IsWindowVisible(tip_));
    struct Case {
        UINT_PTR tool;
        RECT rect;
        const char16_t* text;
        bool add;
        bool shown;
        const char16_t* shows;
    };
    const Case cases[] = {
        {1, {0, 0, 50, 40}, u"Bold", false, true, u"Bold"},       // set again as it was
        {1, {0, 0, 50, 40}, u"Italic", false, true, u"Italic"},   // another text
        {2, {50, 0, 100, 40}, u"Other", false, true, u"Italic"},  // another tool
        {3, {100, 0, 150, 40}, u"Added", true, true, u"Italic"},  // a tool added beside it
        {1, {0, 0, 50, 40}, u"", false, false, u""},              // nothing to say
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        platform::TOOLINFO tool;
        tool.hwnd = owner_;
        tool.uId = c.tool;
        tool.rect = c.rect;
        tool.text = c.text;
        platform::SendMessage(tip_, c.add ? platform::TTM_ADDTOOLW : platform::TTM_SETTOOLINFOW, 0,
                              reinterpret_cast<LPARAM>(&tool));
        EXPECT_EQ(platform::IsWindowVisible(tip_), c.shown);
        if (c.shown) {
            EXPECT_EQ(platform::GetWindowText(tip_), c.shows);
        }
    }
}

// A tool that watches its own window's mouse: its tip shows where the mouse comes to rest on it, and goes
// when the mouse leaves or when the window goes (a list taken down with its page while the mouse rests on a
// cell); the tools of other windows stay. A move that does not move the mouse, as a window sends after a
// key, pops no tip up.
TEST_F(TooltipTest, AToolsTipShowsWhereTheMouseComesToRestAndGoesWhenItLeavesOrTheWindowGoes) {
    HWND cell = recorder_.Create(WS_CHILD | WS_VISIBLE, owner_, {0, 0, 50, 40});
    const auto restOn = [&](HWND hwnd, POINT point) {
        driver_.MoveMouse(hwnd, point);
        driver_.PumpUntilIdle();
    };
    restOn(owner_, {150, 30});
    ASSERT_EQ(AddToolTo(tip_, cell, 1, {0, 0, 50, 40}, u"Acme", platform::TTF_SUBCLASS), 1);

    restOn(cell, {10, 10});
    ASSERT_TRUE(platform::IsWindowVisible(tip_));
    EXPECT_EQ(platform::GetWindowText(tip_), u"Acme");
    restOn(owner_, {150, 10});
    EXPECT_FALSE(platform::IsWindowVisible(tip_)) << "the mouse left the tool";

    restOn(cell, {10, 10});
    ASSERT_TRUE(platform::IsWindowVisible(tip_));
    platform::SendMessage(cell, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_FALSE(platform::IsWindowVisible(tip_)) << "a click takes the tip away";
    platform::SendMessage(cell, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(platform::IsWindowVisible(tip_)) << "the mouse did not move";
    restOn(cell, {12, 10});
    ASSERT_TRUE(platform::IsWindowVisible(tip_));
    // The mouse leaves for a window that comes up under it; that window goes again, and the cell hears of
    // a mouse that has not moved.
    HWND editor = recorder_.Create(WS_CHILD | WS_VISIBLE, cell, {0, 0, 50, 40});
    restOn(editor, {12, 10});
    EXPECT_FALSE(platform::IsWindowVisible(tip_)) << "the mouse left the tool's window";
    platform::DestroyWindow(editor);
    platform::SendMessage(cell, WM_MOUSEMOVE, 0, MAKELPARAM(12, 10));
    EXPECT_FALSE(platform::IsWindowVisible(tip_)) << "the mouse did not move";
    restOn(cell, {14, 10});
    ASSERT_TRUE(platform::IsWindowVisible(tip_));
    platform::DestroyWindow(cell);
    driver_.PumpUntilIdle();
    EXPECT_FALSE(platform::IsWindowVisible(tip_)) << "the tool's window went";
    EXPECT_EQ(platform::SendMessage(tip_, platform::TTM_GETTOOLCOUNT, 0, 0), 2) << "the owner's tools stay";
    platform::TOOLINFO tool;
    tool.hwnd = cell;
    tool.uId = 1;
    EXPECT_EQ(platform::SendMessage(tip_, platform::TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)), 0)
        << "the window's own tool went with it";
}

// A tooltip made again for a window (its owner threw the first away) watches the window's mouse as the
// first did; a move where the mouse already was when it was made shows nothing.
TEST_F(TooltipTest, ATooltipMadeAgainForAWindowWatchesItsMouse) {
    HWND cell = recorder_.Create(WS_CHILD | WS_VISIBLE, owner_, {0, 0, 50, 40});
    const auto addTool = [&](HWND tip) {
        EXPECT_EQ(AddToolTo(tip, cell, 1, {0, 0, 50, 40}, u"Acme", platform::TTF_SUBCLASS), 1);
    };
    addTool(tip_);
    platform::DestroyWindow(tip_);
    driver_.MoveMouse(cell, {10, 10});
    driver_.PumpUntilIdle();
    // The owner makes its tooltip again as the mouse comes over its tool.
    HWND again = platform::CreateWindowEx(0, platform::TOOLTIPS_CLASS, u"", WS_POPUP, 0, 0, 0, 0, cell, 0);
    addTool(again);
    platform::SendMessage(cell, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(platform::IsWindowVisible(again)) << "the mouse did not move";
    driver_.MoveMouse(cell, {12, 10});
    driver_.PumpUntilIdle();
    EXPECT_TRUE(platform::IsWindowVisible(again));
    driver_.MoveMouse(owner_, {150, 10});
    driver_.PumpUntilIdle();
    EXPECT_FALSE(platform::IsWindowVisible(again)) << "the mouse left the tool";
}

}  // namespace
