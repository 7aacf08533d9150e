// The tree view's notifications (custom draw, the start of a drag), rows of several heights and the
// scroll position.
#include "platform/ui/treeview.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text_metrics.h"
#include "platform/ui/listbox.h"
#include "platform/ui/window_surface.h"
#include "uitest.h"

namespace {

// Drives a tree view under a recording parent window and checks what it tells that parent, where
// its rows lie and how it scrolls. Input goes in through driver_ and SendMessage; the tree's
// WM_NOTIFY messages reach the handler the fixture's constructor installs, which fills painted_
// and dragged_ and gives the answer the tree acts on. Tests of painting or dragging pump the
// message loop before they read those lists or a snapshot, and drawnByParent_ has to be set before
// that pump.
constexpr COLORREF kParentFill = RGB(0x12, 0x34, 0x56);

// One item-prepaint notification, copied by value because the structure behind lParam is good only
// while the message is handled.
struct ItemPaint {
    HTREEITEM item;
    RECT rect;
    UINT state;
    LPARAM lParam;
    int level;
};

class TreeViewTest : public uitest::UiTest {
protected:
    TreeViewTest() {
        INITCOMMONCONTROLSEX init;
        init.dwICC = ICC_TREEVIEW_CLASSES;
        platform::InitCommonControlsEx(&init);
        parent_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 300, 300});
        // Installed before a test makes its tree, so notifications find the handler in place. It
        // captures the fixture itself and writes straight into its lists.
        recorder_.Handle(
            parent_, [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                // No answer here means the recorder passes the message on to DefWindowProc.
                if (message != WM_NOTIFY) return std::nullopt;
                const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                codes_.push_back(header->code);
                if (header->code == TVN_BEGINDRAGW) {
                    dragged_.push_back(reinterpret_cast<const NMTREEVIEW*>(lParam)->itemNew.hItem);
                    return 0;
                }
                if (header->code != NM_CUSTOMDRAW) return 0;
                const auto* draw = reinterpret_cast<const NMTVCUSTOMDRAW*>(lParam);
                // The item stages come only when the answer to the first stage asks for them;
                // without this painted_ would stay empty.
                if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
                if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
                const auto item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
                // Recorded before the choice below, so an item the parent draws itself is listed
                // like the others.
                painted_.push_back(
                    {item, draw->nmcd.rc, draw->nmcd.uItemState, draw->nmcd.lItemlParam, draw->iLevel});
                // While drawnByParent_ is null no item matches, and the tree draws them all.
                if (item != drawnByParent_) return CDRF_DODEFAULT;
                platform::UniqueGdiObject<HBRUSH> brush(platform::CreateSolidBrush(kParentFill));
                platform::FillRect(draw->nmcd.hdc, &draw->nmcd.rc, brush.get());
                // Tells the tree to leave out its own drawing of this item, so the fill just made
                // is what remains.
                return CDRF_SKIPDEFAULT;
            });
    }

    // The parent's handler uses the fixture: the windows go before it does.
    ~TreeViewTest() override { platform::DestroyWindow(parent_); }

    // The tree fills the parent's left 200 pixels from its top, which is where the 200 in the
    // expected rectangles comes from.
    HWND MakeTree(DWORD style, int height = 200) {
        return platform::CreateWindowEx(0, u"SysTreeView32", u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 200,
                                        height, parent_, 211);
    }
    // `integral` is the item's height in rows: 3 makes it three times as tall as a plain one.
    HTREEITEM Add(HWND tree, const char16_t* text, HTREEITEM parent = TVI_ROOT, int integral = 1,
                  LPARAM lParam = 0) {
        TVINSERTSTRUCT insert;
        insert.hParent = parent;
        // Appending keeps the items in the order the test adds them, on which the expected row
        // positions rest.
        insert.hInsertAfter = TVI_LAST;
        // The mask names the fields the tree is to read; a value set without its flag would be
        // ignored.
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_INTEGRAL;
        insert.item.pszText = text;
        insert.item.lParam = lParam;
        insert.item.iIntegral = integral;
        return platform::TreeView_InsertItem(tree, &insert);
    }
    // Ten items of one row each, "0" to "9".
    std::vector<HTREEITEM> Ten(HWND tree) {
        std::vector<HTREEITEM> items;
        for (const char16_t* text : {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"})
            items.push_back(Add(tree, text));
        return items;
    }
    // Gives the item at height y, or null below the last row. The x of 30 is fixed, since the
    // tests vary the height alone.
    HTREEITEM At(HWND tree, int y) {
        TVHITTESTINFO hit;
        hit.pt = POINT{30, y};
        return platform::TreeView_HitTest(tree, &hit);
    }
    // Asks the tree for the height of one row, so that expected positions are multiples of it and
    // not fixed pixels.
    static int Row(HWND tree) {
        return static_cast<int>(platform::SendMessage(tree, TVM_GETITEMHEIGHT, 0, 0));
    }

    HWND parent_ = nullptr;
    std::vector<UINT> codes_;
    std::vector<ItemPaint> painted_;
    std::vector<HTREEITEM> dragged_;
    HTREEITEM drawnByParent_ = nullptr;
};

TEST_F(TreeViewTest, CustomDrawGivesEachVisibleItemItsRowStateAndParameterAndMaySkipTheTreesDrawing) {
    HWND tree = MakeTree(TVS_HASLINES | TVS_HASBUTTONS);
    const HTREEITEM group = Add(tree, u"Group", TVI_ROOT, 1, 11);
    const HTREEITEM tall = Add(tree, u"Three rows", group, 3, 22);
    const HTREEITEM last = Add(tree, u"Last", group, 1, 33);
    const HTREEITEM hidden = Add(tree, u"Hidden", last, 1, 44);
    // Opens the group and leaves `last` closed, so three of the four items are visible.
    platform::TreeView_Expand(tree, group, TVE_EXPAND);
    platform::TreeView_SelectItem(tree, tall);
    platform::SetFocus(tree);
    // Set before the pump, because the paint that consults it runs there.
    drawnByParent_ = tall;
    driver_.PumpUntilIdle();

    const int row = Row(tree);
    ASSERT_EQ(painted_.size(), 3u) << "the child of a collapsed item is not drawn";
    // The tall item takes three rows: with a row of 16 the items would span 0 to 16, 16 to 64 and
    // 64 to 80. States are compared whole, so an extra flag on an unselected item fails too.
    const ItemPaint expected[] = {{group, {0, 0, 200, row}, 0, 11, 0},
                                  {tall, {0, row, 200, 4 * row}, CDIS_SELECTED | CDIS_FOCUS, 22, 1},
                                  {last, {0, 4 * row, 200, 5 * row}, 0, 33, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(painted_[i].item, expected[i].item) << i;
        EXPECT_EQ(painted_[i].rect, expected[i].rect) << i;
        EXPECT_EQ(painted_[i].state, expected[i].state) << i;
        EXPECT_EQ(painted_[i].lParam, expected[i].lParam) << i;
        EXPECT_EQ(painted_[i].level, expected[i].level) << i;
    }
    (void)hidden;
    const auto shot = platform::SnapshotWindow(tree);
    ASSERT_TRUE(shot);
    // The whole of the tall row is the parent's colour: the tree drew no line, button or label over it.
    for (int y = row; y < 4 * row; y += 3)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ(shot->GetPixel(x, y), kParentFill) << x << "," << y;
    // The middle of the fifth row belongs to `last`, which the tree draws itself; the parent's
    // fill must not have spread there.
    EXPECT_NE(shot->GetPixel(5, 4 * row + row / 2), kParentFill);
}

TEST_F(TreeViewTest, RowsOfSeveralHeightsAreHitAndMeasuredWhereTheyLie) {
    HWND tree = MakeTree(0);
    const HTREEITEM one = Add(tree, u"one");
    const HTREEITEM three = Add(tree, u"three", TVI_ROOT, 3);
    const HTREEITEM after = Add(tree, u"after");
    const int row = Row(tree);
    struct Case {
        int y;
        HTREEITEM item;
    };
    // Both edges of each item are tried, as the bottom is exclusive: row - 1 is still `one`, row
    // is already `three`, and 5 * row lies past the last item.
    const Case cases[] = {{0, one},         {row - 1, one},       {row, three},      {4 * row - 1, three},
                          {4 * row, after}, {5 * row - 1, after}, {5 * row, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(At(tree, c.y), c.item) << c.y;

    RECT rect;
    // The false asks for the whole row, not the label, hence the full width of 200.
    ASSERT_TRUE(platform::TreeView_GetItemRect(tree, after, &rect, false));
    EXPECT_EQ(rect, (RECT{0, 4 * row, 200, 5 * row}));

    // The height is read and changed with TVIF_INTEGRAL.
    TVITEM item;
    // With this flag alone in the mask, the later TreeView_SetItem changes the height and leaves
    // the text as it was.
    item.mask = TVIF_INTEGRAL;
    item.hItem = three;
    ASSERT_TRUE(platform::TreeView_GetItem(tree, &item));
    EXPECT_EQ(item.iIntegral, 3);
    item.iIntegral = 1;
    ASSERT_TRUE(platform::TreeView_SetItem(tree, &item));
    // With `three` cut to one row, `after` starts at 2 * row; before the change that point was
    // inside `three`.
    EXPECT_EQ(At(tree, 2 * row), after);
}

TEST_F(TreeViewTest, TheScrollPositionFollowsEnsureVisibleAndScrollingAndNeverLeavesRoomBelow) {
    HWND tree = MakeTree(0);
    const std::vector<HTREEITEM> items = Ten(tree);
    const int row = Row(tree);
    // Exactly three rows fit, so with ten items the largest top index is 10 - 3 = 7.
    platform::SetWindowPos(tree, nullptr, 0, 0, 200, 3 * row, SWP_NOZORDER | SWP_NOMOVE);
    auto top = [&] { return platform::TreeView_GetFirstVisible(tree); };
    ASSERT_EQ(top(), items[0]);

    // One step of the scrolling sequence; `top` is the index of the item expected in the first row
    // afterwards.
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int top;
    };
    // The steps share one tree, so each starts from the top the last one left and their order
    // matters. From 0: item 7 as last row gives 5; item 6 lies in 5 to 7; item 2 gives 2; a page
    // adds 3 for 5; a line up gives 4; one wheel notch moves three rows to 7; then 0; item 9 is
    // held at 7.
    const Case cases[] = {
        {"below: the item becomes the last row", TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items[7]), 5},
        {"shown already: nothing moves", TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items[6]), 5},
        {"above: the item becomes the top", TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items[2]), 2},
        {"a page down", WM_VSCROLL, SB_PAGEDOWN, 0, 5},
        {"a line up", WM_VSCROLL, SB_LINEUP, 0, 4},
        {"the wheel toward the user", WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0, 7},
        {"to the top", WM_VSCROLL, SB_TOP, 0, 0},
        {"no further than the last page", TVM_SELECTITEM, TVGN_FIRSTVISIBLE,
         reinterpret_cast<LPARAM>(items[9]), 7},
    };
    for (const Case& c : cases) {
        platform::SendMessage(tree, c.message, c.wParam, c.lParam);
        EXPECT_EQ(top(), items[static_cast<size_t>(c.top)]) << c.what;
    }
    EXPECT_EQ(At(tree, 0), items[7]) << "hit tests count from the top row";
    RECT rect;
    // The top is item 7, so item 5 starts at (5 - 7) rows, a negative position and not a failure.
    ASSERT_TRUE(platform::TreeView_GetItemRect(tree, items[5], &rect, false));
    EXPECT_EQ(rect.top, -2 * row) << "an item scrolled away lies above the client area";

    // Deleting rows at the end brings rows scrolled away back rather than leave the space empty.
    platform::TreeView_DeleteItem(tree, items[9]);
    // Eight items are left, so the largest top index falls from 7 to 8 - 3 = 5.
    platform::TreeView_DeleteItem(tree, items[8]);
    EXPECT_EQ(top(), items[5]);

    // A hidden item is shown by opening its ancestors.
    const HTREEITEM child = Add(tree, u"child", items[0]);
    EXPECT_FALSE(platform::TreeView_GetItemState(tree, items[0], TVIS_EXPANDED));
    EXPECT_TRUE(platform::TreeView_EnsureVisible(tree, child));
    EXPECT_TRUE(platform::TreeView_GetItemState(tree, items[0], TVIS_EXPANDED));
    // The child is the second row once item 0 is open, above the old top, so it becomes the top
    // row itself.
    EXPECT_EQ(top(), child);
}

TEST_F(TreeViewTest, DraggingAnItemIsToldOnceUnlessTheTreeForbidsIt) {
    // The same mouse movements run on a tree that allows dragging and on one that does not.
    for (DWORD style : {DWORD{0}, TVS_DISABLEDRAGDROP}) {
        HWND tree = MakeTree(style);
        const HTREEITEM item = Add(tree, u"Drag me");
        // The list belongs to the fixture and would carry the first tree's drag into the second
        // round.
        dragged_.clear();
        driver_.ButtonDown(tree, {25, 5});
        // Two pixels across and one down from the press at (25, 5), too little to begin a drag.
        driver_.MoveMouse(tree, {27, 6});
        driver_.PumpUntilIdle();
        EXPECT_TRUE(dragged_.empty()) << "not yet: a small move is part of the click";
        driver_.MoveMouse(tree, {40, 6});
        // A second long move with the button still down must not bring a second notification.
        driver_.MoveMouse(tree, {60, 6});
        driver_.ButtonUp(tree, {60, 6});
        driver_.PumpUntilIdle();
        EXPECT_EQ(dragged_, style ? std::vector<HTREEITEM>{} : std::vector<HTREEITEM>{item}) << style;
        // Both trees lie at the same place in the parent, so the first goes before the next is
        // made.
        platform::DestroyWindow(tree);
    }
}

TEST_F(TreeViewTest, ADoubleClickOnAnItemOpensOrClosesItAndItsFontSetsTheRowHeight) {
    HWND tree = MakeTree(TVS_HASBUTTONS);
    const HTREEITEM group = Add(tree, u"Group");
    Add(tree, u"child", group);
    // The first double click opens the group and the second closes it again.
    for (bool expanded : {true, false}) {
        driver_.DoubleClick(tree, {25, 5});
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::TreeView_GetItemState(tree, group, TVIS_EXPANDED) != 0, expanded);
        // Time passes so that the next round's clicks do not count as a continuation of this
        // double click.
        clock_.Advance(1000);
    }

    EXPECT_EQ(Row(tree), platform::kTreeItemHeight);
    LOGFONT big;
    // A negative height asks for characters 30 pixels high without the internal leading, so the
    // row has to be taller than 30.
    big.lfHeight = -30;
    platform::UniqueGdiObject<HFONT> font(platform::CreateFontIndirect(&big));
    platform::SendMessage(tree, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), 1);
    EXPECT_EQ(platform::SendMessage(tree, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font.get()));
    EXPECT_GT(Row(tree), 30);
    // The window goes before `font` does at the end of the scope, so it never holds a deleted
    // font.
    platform::DestroyWindow(tree);
}

// Labels are measured once and kept between paints: a label's rectangle still follows its new text, a new
// font and another measurer.
TEST_F(TreeViewTest, ALabelsRectangleFollowsItsTextItsFontAndTheMeasurer) {
    // Answers one width for any text and font, so a result of 77 shows that this measurer was
    // asked. Metrics still come from the formula.
    class FixedMeasurer final : public platform::TextMeasurer {
    public:
        TEXTMETRIC Metrics(const LOGFONT& font) const override { return formula.Metrics(font); }
        int Width(const LOGFONT&, std::u16string_view) const override { return 77; }
        platform::FormulaTextMeasurer formula;
    };
    const platform::FormulaTextMeasurer formula;
    const FixedMeasurer fixed;
    // Held in an optional so that the test can end one measurer's scope and start another's while
    // the tree lives on.
    std::optional<platform::ScopedTextMeasurer> measuring(std::in_place, formula);
    HWND tree = MakeTree(0);
    const HTREEITEM item = Add(tree, u"ab");
    // The label's rectangle is its text's width and a margin of 4.
    const auto textWidth = [&] {
        RECT rect;
        // The true asks for the label's rectangle instead of the whole row's.
        EXPECT_TRUE(platform::TreeView_GetItemRect(tree, item, &rect, true));
        return rect.right - rect.left - 4;
    };
    // No font has been set on the tree yet, so the expected width is measured with the default GUI
    // font.
    LOGFONT guiFont;
    platform::GetObject(static_cast<HFONT>(platform::GetStockObject(DEFAULT_GUI_FONT)), &guiFont);
    EXPECT_EQ(textWidth(), formula.Width(guiFont, u"ab"));

    TVITEM change;
    change.mask = TVIF_TEXT;
    change.hItem = item;
    change.pszText = u"abcdWW";
    ASSERT_TRUE(platform::TreeView_SetItem(tree, &change));
    EXPECT_EQ(textWidth(), formula.Width(guiFont, u"abcdWW"));

    LOGFONT big;
    big.lfHeight = -30;
    platform::UniqueGdiObject<HFONT> font(platform::CreateFontIndirect(&big));
    platform::SendMessage(tree, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), 1);
    EXPECT_EQ(textWidth(), formula.Width(big, u"abcdWW"));

    measuring.reset();
    measuring.emplace(fixed);
    // Text and font are unchanged since the last check; the new width can come only from measuring
    // again.
    EXPECT_EQ(textWidth(), 77);
    platform::DestroyWindow(tree);
}

}  // namespace
