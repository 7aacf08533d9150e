// The tip a control pops up itself when the mouse has rested on one of its items: TTM_POPUP shows the tip
// of the tool under the mouse, TTM_POP takes it away.
#include "platform/ui/tooltip.h"

#include <gtest/gtest.h>

#include "uitest.h"

namespace {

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
        platform::TOOLINFO tool;
        tool.hwnd = owner_;
        tool.uId = id;
        tool.rect = rect;
        tool.text = text;
        ASSERT_EQ(platform::SendMessage(tip_, platform::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)), 1);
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

}  // namespace
