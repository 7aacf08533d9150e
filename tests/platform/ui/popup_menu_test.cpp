// Popup menus keep their items' data and answer for live handles only.
#include "platform/ui/popup_menu.h"

#include <gtest/gtest.h>

namespace {

MENUITEMINFO Item(std::u16string text, UINT id, uintptr_t data) {
    MENUITEMINFO info;
    // The mask tells the menu which fields to read, so it has to name the three that are filled in
    // here.
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_DATA;
    info.text = std::move(text);
    info.wID = id;
    info.dwItemData = data;
    return info;
}

TEST(PopupMenuTest, ItemsAreFoundByPositionOrCommandWithTheirData) {
    const HMENU menu = platform::CreatePopupMenu();
    // Traced by position: Copy goes to 0, Cut goes in before it and pushes it to 1, and 99 lies
    // past the end, so Paste becomes 2.
    ASSERT_TRUE(platform::InsertMenuItem(menu, 0, true, Item(u"Copy", 10, 0x100)));
    ASSERT_TRUE(platform::InsertMenuItem(menu, 0, true, Item(u"Cut", 11, 0x200)));     // before Copy
    ASSERT_TRUE(platform::InsertMenuItem(menu, 99, true, Item(u"Paste", 12, 0x300)));  // appended
    EXPECT_EQ(platform::GetMenuItemCount(menu), 3);

    const struct {
        UINT item;
        bool byPosition;
        const char16_t* text;
        uintptr_t data;
    } cases[] = {{0, true, u"Cut", 0x200}, {1, true, u"Copy", 0x100}, {12, false, u"Paste", 0x300}};
    // Paste is looked up by its command 12, the other two by position.
    for (const auto& c : cases) {
        MENUITEMINFO info;
        info.fMask = MIIM_STRING | MIIM_DATA;
        ASSERT_TRUE(platform::GetMenuItemInfo(menu, c.item, c.byPosition, &info));
        EXPECT_EQ(info.text, c.text);
        EXPECT_EQ(info.dwItemData, c.data);
    }
    MENUITEMINFO missing;
    // Three items fill positions 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(platform::GetMenuItemInfo(menu, 3, true, &missing));

    EXPECT_TRUE(platform::DestroyMenu(menu));
    EXPECT_FALSE(platform::IsMenu(menu));
    // The count is -1 and not 0, which tells a dead handle from an empty menu.
    EXPECT_EQ(platform::GetMenuItemCount(menu), -1);
    EXPECT_FALSE(platform::GetMenuItemInfo(menu, 0, true, &missing));
}

}  // namespace
