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

}  // namespace
