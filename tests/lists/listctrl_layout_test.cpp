// Column layout, frozen columns, scroll bars and the natural height.
#include <gtest/gtest.h>

#include <cstdint>

#include "list_fixture.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace listtest {
namespace {

class ListLayout : public ListFixture {};

TEST_F(ListLayout, LastColumnFillsTheRestOfTheWidth) {
    // Each column takes its width plus one pixel for the grid line, so widths of 100 put the
    // columns at start, start + 101 and start + 202. The last column does not keep its own 100 but
    // runs to the right edge of the 500 pixel window.
    Fill({100, 100, 100}, 2);
    const auto& columns = list_->Columns();
    const int start = list_->GetColumnsStartX();
    EXPECT_EQ(start, columns[0].x);
    EXPECT_EQ(start + 101, columns[1].x);
    EXPECT_EQ(start + 202, columns[2].x);
    EXPECT_EQ(500 - columns[2].x, columns[2].width);
    EXPECT_EQ(2, list_->GetLastColumnInView());
    EXPECT_FALSE(list_->CanScrollRight());
}

TEST_F(ListLayout, NarrowLastColumnCanScrollRight) {
    platform::MoveWindow(ListWindow(), 0, 0, 250, 200, true);
    Fill({100, 100, 100}, 2);
    const KXListColumn& last = list_->Columns()[2];
    // The two columns before it leave 250 - (start + 202), that is 48 - start pixels. Having the
    // last column in view is therefore not enough to end the scrolling: one squeezed this far can
    // still be scrolled to.
    EXPECT_EQ(250 - last.x, last.width);
    EXPECT_LT(last.width, 150);
    EXPECT_TRUE(list_->CanScrollRight());
}

TEST_F(ListLayout, ColumnsOverflowingTheWidthEndTheView) {
    Fill({200, 200, 200, 200}, 1);
    // The columns begin 0, 201, 402 and 603 pixels after the start, so the 500 pixel window cuts
    // the third and leaves out the fourth. A partly visible column still counts as in view, hence
    // index 2.
    EXPECT_EQ(2, list_->GetLastColumnInView());
    EXPECT_TRUE(list_->CanScrollRight());
}

TEST_F(ListLayout, MinimumColumnWidth) {
    Fill({10, 100}, 1);
    // The width of 10 is raised to 30, and the layout goes on from the raised value: the next
    // column starts 30 + 1 pixels further on, not 10 + 1.
    EXPECT_EQ(30, list_->Columns()[0].width);
    EXPECT_EQ(list_->GetColumnsStartX() + 31, list_->Columns()[1].x);
}

// A width from the server far past any screen is taken as a wide column: the layout, the scroll range and
// the drawing add such widths up and never wrap.
TEST_F(ListLayout, ColumnWidthsPastAnyScreenNeverWrap) {
    // Adding one grid pixel to INT32_MAX would already overflow. With every laid out width below 1
    // << 20, the four together stay under 1 << 22.
    Fill({INT32_MAX, INT32_MAX, 1 << 30, 100}, 2);
    for (const KXListColumn& column : list_->Columns()) {
        EXPECT_GE(column.width, 30);
        EXPECT_LT(column.width, 1 << 20);
    }
    EXPECT_EQ(0, list_->GetLastColumnInView());
    EXPECT_TRUE(list_->CanScrollRight());
    EXPECT_GE(list_->HScrollState().max, list_->HScrollState().min);
    // Three steps right and one left take the first scrollable column through 1, 2, 3 and back to
    // 2. Painting after each step runs the layout and the drawing at every position reached, not
    // just the last.
    for (const WPARAM code : {1 /* line right */, 1, 1, 0 /* line left */}) {
        platform::SendMessage(ListWindow(), WM_HSCROLL, code, 0);
        Paint();
    }
    EXPECT_EQ(2, list_->GetFirstScrollableColumn());
    EXPECT_GE(list_->HScrollState().pos, list_->HScrollState().min);
}

TEST_F(ListLayout, RowsStackUnderTheHeadingBand) {
    Fill({100}, 3);
    EXPECT_EQ(24, list_->GetHeaderHeight());
    EXPECT_EQ(20, list_->GetRowHeight());
    for (int i = 0; i < 3; ++i) {
        // The heading's 24 pixels and a one pixel line put the first row at 25; each row then
        // takes 20 plus its line, giving 25, 46 and 67. The bottom, 25 + 63 = 88, includes the
        // line under the last row.
        EXPECT_EQ(25 + i * 21, list_->Rows()[static_cast<size_t>(i)].y);
        EXPECT_EQ(20, list_->Rows()[static_cast<size_t>(i)].height);
    }
    EXPECT_EQ(25 + 3 * 21, list_->GetGridBottom()) << "the grid ends with the last row";
}

TEST_F(ListLayout, ToggleFrozenColumnsFreezesAndUnfreezes) {
    Fill({100, 100, 100}, 1);
    VARIANT_BOOL done = VARIANT_FALSE;
    // The argument is the number of columns to freeze, counted from the left: columns 0 and 1
    // stay, and column 2 is the first that scrolls.
    ASSERT_EQ(S_OK, list_->ToggleFrozenColumns(2, &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    EXPECT_EQ(2, list_->GetFrozenCount());
    EXPECT_EQ(2, list_->GetFirstScrollableColumn());
    Paint();
    // The frozen separator is wider than a grid line.
    EXPECT_EQ(list_->GetColumnsStartX() + 101 + 100 + 2, list_->Columns()[2].x);
    // The same count given again lifts the freeze.
    ASSERT_EQ(S_OK, list_->ToggleFrozenColumns(2, &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    EXPECT_EQ(0, list_->GetFrozenCount());
    // Nine is more than the three columns there are. The call still returns S_OK, so a caller
    // learns of the refusal only from the flag.
    ASSERT_EQ(S_OK, list_->ToggleFrozenColumns(9, &done));
    EXPECT_EQ(VARIANT_FALSE, done);
}

TEST_F(ListLayout, ScrollingMovesByWholeColumnsAndKeepsFrozenColumns) {
    Fill({150, 150, 150, 150, 150}, 1);
    VARIANT_BOOL done = VARIANT_FALSE;
    list_->ToggleFrozenColumns(1, &done);
    Paint();
    platform::SendMessage(ListWindow(), WM_HSCROLL, 1 /* line right */, 0);
    Paint();
    // With column 0 frozen, scrolling starts at column 1, and one step right hides that column and
    // makes 2 the first scrollable one.
    EXPECT_EQ(2, list_->GetFirstScrollableColumn());
    EXPECT_FALSE(list_->IsColumnShown(1));
    EXPECT_TRUE(list_->IsColumnShown(0));
    // A column scrolled out of view has no place, which the layout marks with an x of -1.
    EXPECT_EQ(-1, list_->Columns()[1].x);
    EXPECT_TRUE(list_->CanScrollLeft());
    int32_t left = 0;
    int32_t right = 0;
    list_->GetVisibleCols(&left, &right);
    // The visible range begins at the first scrollable column in view; the frozen column 0 is not
    // counted in it.
    EXPECT_EQ(2, left);
    platform::SendMessage(ListWindow(), WM_HSCROLL, 0 /* line left */, 0);
    Paint();
    EXPECT_EQ(1, list_->GetFirstScrollableColumn());
    list_->ScrollLeftEdge();
    // The left edge is the first column after the frozen ones, so scrolling there stops at 1,
    // never at 0.
    EXPECT_EQ(1, list_->GetFirstScrollableColumn());
}

TEST_F(ListLayout, VerticalThumbFollowsTheOwnersPosition) {
    Fill({100}, 10);
    list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{10}));
    // The position runs from 0 to 100. Row 50 of 50 with nothing more to come stands at the end,
    // and a row number of -1 gives the end as well.
    struct Case {
        int32_t rowNum, numRows, hasMore;
        int position;
    } cases[] = {{1, 50, 1, 0}, {50, 50, 0, 100}, {25, 50, 1, 45}, {-1, 50, 0, 100}};
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, list_->UpdateVScrollbar(c.rowNum, c.numRows, c.hasMore));
        EXPECT_TRUE(list_->IsVScrollbarShown());
        EXPECT_EQ(c.position, list_->VScrollState().pos) << c.rowNum << "/" << c.numRows;
    }
    list_->UpdateVScrollbar(-1, 0, 0);
    EXPECT_FALSE(list_->IsVScrollbarShown());
    // Ten rows fit the ten display rows and no more are to come, so there is nothing to scroll.
    list_->UpdateVScrollbar(1, 10, 0);
    EXPECT_FALSE(list_->IsVScrollbarShown()) << "all rows are here";
}

// Counts and row numbers come from the server's replies: a row count past what a list shows is refused,
// and a row number past the count stands at an end; neither wraps.
TEST_F(ListLayout, RowCountsAndRowNumbersBeyondWhatTheListShowsNeverWrap) {
    Fill({100}, 10);
    list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{10}));
    int32_t height = 0;
    // This height is the baseline: after all the refused values, and a totals row set and removed
    // again, it must come out the same.
    ASSERT_EQ(S_OK, list_->GetNaturalHeight(&height));
    for (int32_t rows : {kListMaxRows + 1, INT32_MAX}) {
        EXPECT_EQ(E_INVALIDARG, list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(rows))) << rows;
        EXPECT_EQ(E_INVALIDARG, list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(rows))) << rows;
    }
    EXPECT_EQ(10u, list_->Rows().size());
    // The totals row stands below the rows a list shows at most.
    for (int32_t slot : {kListMaxRows + 2, INT32_MAX}) {
        EXPECT_EQ(E_INVALIDARG, list_->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(slot))) << slot;
        Paint();
    }
    VARIANT slot;
    // The refused slots leave the attribute at 0, which means no totals row.
    ASSERT_EQ(S_OK, list_->GetAttribute(JLC_ATTR_TOTALSROW, &slot));
    EXPECT_EQ(0, slot.lVal());
    EXPECT_EQ(nullptr, list_->TotalsRow());
    // The highest slot accepted is one past the row limit, because the totals row may follow a
    // full list.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(int32_t{kListMaxRows + 1})));
    Paint();
    EXPECT_NE(nullptr, list_->TotalsRow());
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(int32_t{0})));
    int32_t unchanged = 0;
    ASSERT_EQ(S_OK, list_->GetNaturalHeight(&unchanged));
    EXPECT_EQ(height, unchanged);

    // Row numbers far below zero stand at 0, unlike the -1 of the test above, which means the end.
    // The negative counts check that the arithmetic holds when the count itself makes no sense.
    struct Case {
        int32_t rowNum, numRows, hasMore;
        int position;
    } cases[] = {{INT32_MAX, 50, 0, 100},        {INT32_MIN, 50, 0, 0},
                 {INT32_MIN, INT32_MIN, 0, 0},   {-INT32_MAX, INT32_MAX, 0, 0},
                 {INT32_MAX, INT32_MIN, 0, 100}, {INT32_MAX, INT32_MAX, 0, 100}};
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, list_->UpdateVScrollbar(c.rowNum, c.numRows, c.hasMore));
        EXPECT_EQ(c.position, list_->VScrollState().pos) << c.rowNum << "/" << c.numRows;
    }
}

TEST_F(ListLayout, VerticalScrollCodesReachTheOwnerAsWords) {
    Fill({100}, 10);
    list_->UpdateVScrollbar(25, 50, 1);
    // The last two cases drop the thumb 5 above and 5 below this position. They expect paging
    // words, so the position must lie more than 5 away from both ends, where a drop means first or
    // last.
    const int position = list_->VScrollState().pos;
    struct Case {
        WPARAM code;
        const char16_t* word;  // null: nothing fired
    } cases[] = {
        {0, u"lnup"},
        {1, u"lndown"},
        {2, u"pgup"},
        {3, u"pgdown"},
        {6, u"first"},
        {7, u"last"},
        {5, nullptr},
        {8, nullptr},
        {MAKEWPARAM(4, 100), u"last"},
        {MAKEWPARAM(4, 0), u"first"},
        {static_cast<WPARAM>(MAKEWPARAM(4, position + 5)), u"pgdown"},
        {static_cast<WPARAM>(MAKEWPARAM(4, position - 5)), u"pgup"},
    };
    for (const Case& c : cases) {
        // Clearing before each message lets the test ask for exactly one event per code, not a
        // running total.
        owner_->events.clear();
        platform::SendMessage(ListWindow(), WM_VSCROLL, c.code, 0);
        const auto fired = owner_->Of(EVENT_ONVSCROLL);
        if (!c.word) {
            EXPECT_TRUE(fired.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(1u, fired.size()) << c.code;
        EXPECT_EQ(c.word, fired[0].data.bstrVal());
    }
}

TEST_F(ListLayout, NaturalHeight) {
    // Display rows are taken while they cover the rows, so before the rows come.
    list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{10}));
    Fill({100}, 10);
    int32_t height = 0;
    ASSERT_EQ(S_OK, list_->GetNaturalHeight(&height));
    // Ten rows of 21 pixels, the heading's 24 and one line: 210 + 24 + 1 = 235.
    EXPECT_EQ(235, height);
    // Slots count from 1, so 11 is the place right below ten rows. The totals row adds one more 21
    // pixels, giving 256.
    list_->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(int32_t{11}));
    list_->GetNaturalHeight(&height);
    EXPECT_EQ(256, height);
}

TEST_F(ListLayout, PaintingReportsAChangedNaturalHeight) {
    Fill({100}, 3);
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
    list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{3}));
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{3}));
    Paint();
    auto layouts = owner_->Of(EVENT_ONLAYOUT);
    ASSERT_EQ(1u, layouts.size());
    EXPECT_EQ(3 * 21 + 24 + 1, layouts[0].data.lVal());
    owner_->events.clear();
    // A second paint finds the height already reported and stays silent; otherwise an owner that
    // resizes the list in answer could be told again on every paint.
    Paint();
    EXPECT_TRUE(owner_->Of(EVENT_ONLAYOUT).empty()) << "unchanged";
}

TEST_F(ListLayout, ActiveCellSetBeforeTheRowsArriveIsAppliedByTheLayout) {
    Fill({100, 100}, 1);
    VARIANT_BOOL done = VARIANT_TRUE;
    // Row and column count from 1 here, while the indexes read back below count from 0: row 3,
    // column 2 becomes 2 and 1. With one row present the cell cannot be set yet, so the flag is
    // false, but the request is kept until a layout finds the row.
    ASSERT_EQ(S_OK, list_->SetActiveCell(3, 2, 1, &done));
    EXPECT_EQ(VARIANT_FALSE, done);
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{3}));
    Paint();
    EXPECT_EQ(2, list_->GetActiveRowIndex());
    EXPECT_EQ(1, list_->GetActiveColumnIndex());
    // The editor opened over the cell takes the focus once it has its window.
    EXPECT_EQ((std::vector<EVENTTYPE>{EVENT_ONROWFOCUS, EVENT_ONCTRLFOCUS}), owner_->Types());
}

TEST_F(ListLayout, FreeResourcesKeepsTheListDrawing) {
    Fill({100, 100}, 2);
    const auto before = platform::SnapshotWindow(ListWindow());
    ASSERT_EQ(S_OK, list_->FreeResources());
    Paint();
    const auto after = platform::SnapshotWindow(ListWindow());
    // The images must exist before they are dereferenced. In the loops, ASSERT stops at the first
    // differing pixel instead of reporting each one.
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width(), after->width());
    for (int y = 0; y < before->height(); ++y)
        for (int x = 0; x < before->width(); ++x)
            ASSERT_EQ(before->GetPixel(x, y), after->GetPixel(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace listtest
