#include "platform/ui/menu_tracking.h"

#include <gtest/gtest.h>

#include "platform/kernel/last_error.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

class MenuTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS windowClass;
        windowClass.lpszClassName = u"MenuTrackingOwner";
        windowClass.lpfnWndProc = DefWindowProc;
        RegisterClass(windowClass);
        owner_ = CreateWindowEx(0, u"MenuTrackingOwner", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
        menu_ = CreatePopupMenu();
        sub_ = CreatePopupMenu();
        ASSERT_TRUE(AppendMenu(sub_, MF_STRING, 7, u"Inner"));
        ASSERT_TRUE(AppendMenu(menu_, MF_STRING, 1, u"First"));
        ASSERT_TRUE(AppendMenu(menu_, MF_SEPARATOR, 0, {}));
        ASSERT_TRUE(AppendMenu(menu_, MF_POPUP, reinterpret_cast<uintptr_t>(sub_), u"More"));
    }
    void TearDown() override {
        ForgetTrackedMenu();
        DestroyMenu(menu_);
        DestroyWindow(owner_);
    }

    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
    HMENU sub_ = nullptr;
};

TEST_F(MenuTrackingTest, StyleAndBackgroundReachSubMenusOnlyWhenAsked) {
    MENUINFO info;
    info.fMask = MIM_STYLE;
    info.dwStyle = MNS_NOTIFYBYPOS;
    ASSERT_TRUE(SetMenuInfo(menu_, info));
    MENUINFO read;
    read.fMask = MIM_STYLE;
    ASSERT_TRUE(GetMenuInfo(sub_, &read));
    EXPECT_EQ(read.dwStyle, 0u);

    info.fMask |= MIM_APPLYTOSUBMENUS;
    ASSERT_TRUE(SetMenuInfo(menu_, info));
    ASSERT_TRUE(GetMenuInfo(sub_, &read));
    EXPECT_EQ(read.dwStyle, MNS_NOTIFYBYPOS);
}

TEST_F(MenuTrackingTest, StaleHandlesAreRefusedWithTheirErrors) {
    EXPECT_FALSE(TrackPopupMenuEx(menu_, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    const HMENU stale = CreatePopupMenu();
    DestroyMenu(stale);
    EXPECT_FALSE(TrackPopupMenuEx(stale, 0, 0, 0, owner_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_FALSE(AppendMenu(menu_, MF_POPUP, reinterpret_cast<uintptr_t>(stale), u"Gone"));
    EXPECT_FALSE(LastTrackedMenu());
}

TEST_F(MenuTrackingTest, AChoiceInASubMenuPostsItsPositionAndMenuOnce) {
    EXPECT_FALSE(ChooseTrackedMenuItem(menu_, 0));  // nothing tracked
    ASSERT_TRUE(TrackPopupMenuEx(menu_, TPM_RIGHTALIGN, 5, 6, owner_, nullptr));
    EXPECT_FALSE(ChooseTrackedMenuItem(sub_, 1));  // no such item
    ASSERT_TRUE(ChooseTrackedMenuItem(sub_, 0));
    EXPECT_FALSE(ChooseTrackedMenuItem(sub_, 0));  // the menu closed with the choice
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, owner_, WM_MENUCOMMAND, WM_MENUCOMMAND, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(reinterpret_cast<HMENU>(message.lParam), sub_);
    EXPECT_FALSE(PeekMessage(&message, owner_, WM_MENUCOMMAND, WM_MENUCOMMAND, PM_REMOVE));
}

}  // namespace
}  // namespace platform
