/*
 * Checks that the state of the close item in a window's system menu decides whether WM_SYSCOMMAND
 * or Alt+F4 can close that window, and how long the menu handle answers.
 */
#include "platform/ui/menu.h"

#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;

class SystemMenuTest : public UiTest {};

TEST_F(SystemMenuTest, AGreyedCloseItemKeepsTheWindowOpen) {
    const HWND window = recorder_.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    const HMENU menu = GetSystemMenu(window, false);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), MF_ENABLED);

    // EnableMenuItem returns the state before the change, so each call also confirms the previous
    // step.
    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), MF_GRAYED);
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    driver_.PressKey(VK_F4, testsupport::kAlt);
    driver_.PumpUntilIdle();
    EXPECT_TRUE(IsWindow(window));

    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    // Sent, not posted, so the window is already gone when the call returns.
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(SystemMenuTest, OnlyTopLevelWindowsHaveOneAndRevertingEnablesClose) {
    const HWND window = recorder_.Create(WS_OVERLAPPEDWINDOW);
    const HWND child = recorder_.Create(WS_CHILD, window);
    EXPECT_EQ(GetSystemMenu(child, false), nullptr);

    const HMENU menu = GetSystemMenu(window, false);
    EXPECT_EQ(EnableMenuItem(menu, 0xF020 /* SC_MINIMIZE */, MF_BYCOMMAND | MF_GRAYED), kNoMenuItem);
    EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_DISABLED);
    // Reverting resets the item but returns the same handle, so a caller may keep using it.
    EXPECT_EQ(GetSystemMenu(window, true), menu);
    EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), MF_ENABLED);

    DestroyWindow(window);
    // Once its window is destroyed, the handle finds no item.
    EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), kNoMenuItem);
}

}  // namespace
}  // namespace platform
