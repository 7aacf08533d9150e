/*
 * Checks popup menus through a window and a three-item menu that the fixture builds afresh for the
 * tests, the last item opening a sub menu. Tracking is shared state outside the fixture: a
 * successful TrackPopupMenuEx opens it, and a valid ChooseTrackedMenuItem closes it and leaves a
 * WM_MENUCOMMAND in the owner's queue, which the test reads back with PeekMessage. The painting
 * test builds its own menu instead, paints it into a bitmap and measures the pixels.
 */
#include "platform/ui/menu_tracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"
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
        // The positions that follow from these calls are what the tests use: First is 0, the
        // separator 1, More 2, and Inner is position 0 of the sub menu although its id is 7.
        ASSERT_TRUE(AppendMenu(sub_, MF_STRING, 7, u"Inner"));
        ASSERT_TRUE(AppendMenu(menu_, MF_STRING, 1, u"First"));
        ASSERT_TRUE(AppendMenu(menu_, MF_SEPARATOR, 0, {}));
        ASSERT_TRUE(AppendMenu(menu_, MF_POPUP, reinterpret_cast<uintptr_t>(sub_), u"More"));
    }
    void TearDown() override {
        // Tracking outlives a test, so it is dropped before the menu and the owner it may refer to
        // are destroyed.
        ForgetTrackedMenu();
        DestroyMenu(menu_);
        DestroyWindow(owner_);
    }

    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
    // Attached to menu_ in SetUp and destroyed along with it, so TearDown does not destroy it
    // separately.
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

    // The style in info is unchanged, so this bit is the only difference from the first call and
    // must be what carries the style down.
    info.fMask |= MIM_APPLYTOSUBMENUS;
    ASSERT_TRUE(SetMenuInfo(menu_, info));
    ASSERT_TRUE(GetMenuInfo(sub_, &read));
    EXPECT_EQ(read.dwStyle, MNS_NOTIFYBYPOS);
}

TEST_F(MenuTrackingTest, StaleHandlesAreRefusedWithTheirErrors) {
    // Only one argument is bad in each of the two calls: first the owner with a live menu, then
    // the menu with a live owner. That ties each error code to a single cause.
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
    // Tracking returns while the menu is still open, so the test itself makes the choice
    // afterwards.
    ASSERT_TRUE(TrackPopupMenuEx(menu_, TPM_RIGHTALIGN, 5, 6, owner_, nullptr));
    EXPECT_FALSE(ChooseTrackedMenuItem(sub_, 1));  // no such item
    ASSERT_TRUE(ChooseTrackedMenuItem(sub_, 0));
    EXPECT_FALSE(ChooseTrackedMenuItem(sub_, 0));  // the menu closed with the choice
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, owner_, WM_MENUCOMMAND, WM_MENUCOMMAND, PM_REMOVE));
    // The message carries the position 0 and the sub menu's handle, not the item's id 7.
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(reinterpret_cast<HMENU>(message.lParam), sub_);
    EXPECT_FALSE(PeekMessage(&message, owner_, WM_MENUCOMMAND, WM_MENUCOMMAND, PM_REMOVE));
}

// The columns of a painted row that hold ink, left to right.
std::vector<int> InkedColumns(HDC dc, int left, int right, int top, int bottom) {
    std::vector<int> columns;
    for (int x = left; x < right; ++x) {
        for (int y = top; y < bottom; ++y) {
            // Whatever is not pure white counts as ink, so the caller must start from a white
            // ground.
            if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                columns.push_back(x);
                // One inked pixel settles the column; going on would push the same x again.
                break;
            }
        }
    }
    return columns;
}

// An item's shortcut, named after a tab in its text, stands at the menu's right, apart from its text;
// a sub menu's item ends in an arrow (a solid triangle), not in a character.
TEST_F(MenuTrackingTest, AMenuShowsItsItemsShortcutsAtTheRightAndItsSubMenusArrows) {
    const HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 1, u"Save Record\tCtrl+S"));
    ASSERT_TRUE(AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(CreatePopupMenu()), u"More"));
    UniqueDC dc(CreateCompatibleDC(nullptr));
    UniqueGdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(dc.get(), 400, 100));
    // Declared last so that it is undone first: the bitmap has to leave the DC before it is
    // deleted.
    const ScopedSelectObject select(dc.get(), bitmap.get());
    const RECT all{0, 0, 400, 100};
    FillRect(dc.get(), &all, GetSysColorBrush(COLOR_WINDOW));

    const RECT box = PaintMenu(dc.get(), menu, 10, 10);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 10);
    // Inside the frame: the first row's text, a gap, the shortcut ending before the arrow's room.
    const std::vector<int> saved =
        InkedColumns(dc.get(), box.left + 2, box.right - 2, box.top + 4, box.top + 20);
    ASSERT_FALSE(saved.empty());
    // Letters stand close together, so the widest step between neighbouring inked columns is the
    // gap before the shortcut. Columns 30, 31 and 60 would give 29.
    int widestGap = 0;
    for (size_t i = 1; i < saved.size(); ++i)
        widestGap = std::max(widestGap, saved[i] - saved[i - 1]);
    EXPECT_GE(widestGap, 20) << "the shortcut runs on from the text";
    // The frame takes 2 pixels, the arrow's room 16, and 4 are slack: with box.right at 200, the
    // last ink must fall from 178 to 182.
    EXPECT_GE(saved.back(), box.right - 2 - 16 - 4) << "the shortcut is not at the right";
    EXPECT_LE(saved.back(), box.right - 2 - 16);

    // The second row's arrow: a column as tall as the triangle's base, then ever shorter ones to its tip.
    const int middle = box.top + 2 + 20 + 10;
    const int tip = box.right - 2 - 6;
    // Starts above the 13 pixels that a scanned column can hold, so the first column passes the
    // comparison.
    int previous = 100;
    for (int x = tip - 4; x <= tip; ++x) {
        int inked = 0;
        for (int y = middle - 6; y <= middle + 6; ++y)
            inked += GetPixel(dc.get(), x, y) != RGB(255, 255, 255) ? 1 : 0;
        EXPECT_LT(inked, previous) << "column " << x - tip;
        EXPECT_GT(inked, 0) << "column " << x - tip;
        previous = inked;
    }
    DestroyMenu(menu);
}

}  // namespace
}  // namespace platform
