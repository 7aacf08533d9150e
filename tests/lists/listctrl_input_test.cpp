// The mouse on the list: clicks, sorting, freezing, sizing and moving columns, drags, links, tree nodes,
// the context menu and the keys left to the browser; and the events the owner hears of them.
#include <gtest/gtest.h>

#include "list_fixture.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace listtest {
namespace {

// Fixture that plays mouse input on the list and then checks the list's state and the events its
// owner received. Most tests go through a driver with its own clock, which decides whether two
// clicks form a double click and when a waiting sort fires; a few send window messages directly to
// rule out a paint in between. Points come from the geometry of the last paint, so a test that
// changes what is drawn has to paint before it aims.
class ListInput : public ListFixture {
protected:
    // By moving the clock on, this also lets a sort waiting on a heading click fire before it
    // returns. Tests of the waiting time itself have to use driver_.Click.
    void Click(POINT point) {
        driver_.Click(ListWindow(), point);
        driver_.PumpUntilIdle();
        // Keep later clicks apart from this one.
        driver_.Advance(1000);
    }
    // The left button pressed at one point, moved to another and released there.
    void Drag(POINT from, POINT to) {
        // The queue is drained after each step, so press, move and release are handled one by one.
        // The clock is not advanced here.
        driver_.ButtonDown(ListWindow(), from);
        driver_.PumpUntilIdle();
        driver_.MoveMouse(ListWindow(), to);
        driver_.PumpUntilIdle();
        driver_.ButtonUp(ListWindow(), to);
        driver_.PumpUntilIdle();
    }
    // A point on the value text of a cell as it was last drawn.
    POINT TextPoint(int32_t row, int32_t col) const {
        // The text's start is set by painting, so call Paint after changing a value. Two pixels
        // further in lies on the text itself, which matters where text and empty cell area react
        // differently.
        const KXListCell& cell = list_->Rows()[static_cast<size_t>(row)].cells[static_cast<size_t>(col)];
        return {cell.textX + 2, CellPoint(row, col).y};
    }
};

TEST_F(ListInput, HeadingClickSortsOnceTheDoubleClickTimeHasPassed) {
    Fill({100, 100}, 2);
    driver_.Click(ListWindow(), HeadingPoint(0));
    driver_.PumpUntilIdle();
    const auto clicks = owner_->Of(EVENT_ONCLICK);
    ASSERT_EQ(1u, clicks.size());
    // A heading belongs to no row, hence row 0, while the column counts from 1.
    EXPECT_EQ(0, clicks[0].Int(0));
    EXPECT_EQ(1, clicks[0].Int(1));
    EXPECT_EQ(u"colhead", clicks[0].Text(2));
    // The click is reported at once, but the sort has to wait, because a second click would turn
    // it into a freeze.
    EXPECT_TRUE(owner_->Of(EVENT_ONCLICKSORT).empty());
    driver_.Advance(platform::GetDoubleClickTime());
    const auto sorts = owner_->Of(EVENT_ONCLICKSORT);
    ASSERT_EQ(1u, sorts.size());
    EXPECT_EQ(1, sorts[0].Int(0));
    EXPECT_EQ(u"asc", sorts[0].Text(1));

    // The state is set as "ascending" while the event uses the short "asc" and "desc". With the
    // column already ascending, the next click must ask for the opposite.
    list_->SetSortState(1, BSTR(u"ascending"));
    driver_.Advance(1000);
    Paint();
    owner_->events.clear();
    Click(HeadingPoint(0));
    ASSERT_EQ(1u, owner_->Of(EVENT_ONCLICKSORT).size());
    EXPECT_EQ(u"desc", owner_->Of(EVENT_ONCLICKSORT)[0].Text(1));
}

// The list keeps its owner to the end, so a sort its click left behind would reach the owner, or, fired
// on the list that is gone, show as a use after free.
TEST_F(ListInput, AListThatGoesWithinTheDoubleClickTimeLeavesNoSortBehind) {
    // The references the owner has while no list holds it.
    const auto ownerReferences = [this] {
        // Release returns the count left after it, so the pair reads the count without changing
        // it, less one reference. If the owner has two while the list holds it, this gives 1 and
        // unheld becomes 0; once the list is gone, one is left and this gives 0, equal to unheld.
        owner_->AddRef();
        return owner_->Release() - 1;
    };
    const uint32_t unheld = ownerReferences() - 1;
    // The deactivated pass has to come first: the released pass destroys the parent window and the
    // list, and nothing could follow it.
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "deactivated");
        Fill({100, 100}, 2);
        driver_.Click(ListWindow(), HeadingPoint(0));
        driver_.PumpUntilIdle();
        owner_->events.clear();
        if (released) {
            // The page goes: the list's window with it, and with the window the references it held (the
            // drop target's registration); then the page's own. The list is gone, its click still waiting.
            platform::DestroyWindow(parent_);
            list_.Reset();
            // Shows that the list is really gone before the clock moves on; otherwise the check
            // below would prove nothing about a destroyed list.
            ASSERT_EQ(ownerReferences(), unheld) << "the list outlived its last reference";
        } else {
            list_->InPlaceDeactivate();
        }
        driver_.Advance(platform::GetDoubleClickTime());
        EXPECT_TRUE(owner_->Of(EVENT_ONCLICKSORT).empty());
        if (!released) {
            // Deactivation took the window away, and the next pass needs one to click on.
            ASSERT_TRUE(list_->CreateControlWindow(parent_, RECT{0, 0, width_, height_}));
        }
    }
}

TEST_F(ListInput, HeadingDoubleClickFreezesInsteadOfSorting) {
    Fill({100, 100, 100}, 2);
    driver_.DoubleClick(ListWindow(), HeadingPoint(1));
    driver_.PumpUntilIdle();
    // Long enough for a sort from either of the two clicks to have fired if one were still
    // waiting.
    driver_.Advance(2000);
    EXPECT_TRUE(owner_->Of(EVENT_ONCLICKSORT).empty());
    // Double-clicking the heading at index 1 freezes that column and the one before it, hence 2.
    EXPECT_EQ(2, list_->GetFrozenCount());
}

TEST_F(ListInput, QueryModeHeadingClickDoesNotSort) {
    Fill({100, 100}, 2);
    list_->SetAttribute(JLC_ATTR_QUERYMODE, VARIANT(VARIANT_TRUE));
    // Click advances the clock by a second, so a sort that was merely delayed would be seen here
    // too.
    Click(HeadingPoint(0));
    EXPECT_TRUE(owner_->Of(EVENT_ONCLICKSORT).empty());
}

TEST_F(ListInput, DraggingAColumnEdgeResizesItNoNarrowerThan30) {
    Fill({100, 100, 100}, 2);
    const POINT edge = ColumnRightEdge(0);
    const int left = list_->Columns()[0].x;
    driver_.ButtonDown(ListWindow(), edge);
    driver_.PumpUntilIdle();
    // Ten pixels right of the column's left edge would make it 10 wide, so the lower limit of 30
    // takes effect.
    driver_.MoveMouse(ListWindow(), {left + 10, edge.y});
    driver_.PumpUntilIdle();
    // The owner hears of the resize once, on release, not while the edge is being moved.
    EXPECT_TRUE(owner_->Of(EVENT_ONCOLRESIZE).empty());
    driver_.ButtonUp(ListWindow(), {left + 10, edge.y});
    driver_.PumpUntilIdle();
    EXPECT_EQ(30, list_->Columns()[0].width);
    const auto resized = owner_->Of(EVENT_ONCOLRESIZE);
    ASSERT_EQ(1u, resized.size());
    EXPECT_EQ(1, resized[0].data.lVal());

    int32_t width = 0;
    list_->GetColumnWidth(1, &width);
    EXPECT_EQ(30, width);
}

TEST_F(ListInput, DraggingAHeadingMovesTheColumnWithItsCells) {
    Fill({100, 100, 100}, 2);
    // Gives one cell a recognisable value, to prove that the cells travel with their column and
    // not just the heading.
    list_->SetCellValue(1, 1, BSTR(u"first"), 0, VARIANT(), BSTR(u""));
    Paint();
    owner_->events.clear();
    const POINT from = HeadingPoint(0);
    // Releases five pixels inside the right edge of the last column, which makes that column's
    // place the target.
    Drag(from, {list_->Columns()[2].x + list_->Columns()[2].width - 5, from.y});
    EXPECT_EQ(u"Col1", list_->Columns()[2].name);
    EXPECT_EQ(u"first", list_->Rows()[0].cells[2].value);
    const auto moved = owner_->Of(EVENT_ONCOLREPOS);
    ASSERT_EQ(1u, moved.size());
    // Old and new position count from 1: index 0 is reported as 1, and index 2 as 3.
    EXPECT_EQ(1, moved[0].Int(0));
    EXPECT_EQ(3, moved[0].Int(1));
    EXPECT_TRUE(owner_->Of(EVENT_ONCLICKSORT).empty());
}

// The owner binds fewer columns as it hears of the press on a heading, and the user drags at once, before
// the list paints: the columns in view are only columns the list still has, and the drag runs among them.
TEST_F(ListInput, AHeadingDraggedAfterTheOwnerNarrowedTheListStaysAmongItsColumns) {
    for (const bool edge : {false, true}) {
        SCOPED_TRACE(edge ? "the edge" : "the heading");
        list_->SetAttribute(JLC_ATTR_COLS, VARIANT(0));
        Fill({200, 200, 200}, 2);
        // At least two columns must be in view before the press; otherwise narrowing to one would
        // leave no outdated index to find.
        ASSERT_GE(list_->GetLastColumnInView(), 1);
        const POINT from = edge ? ColumnRightEdge(0) : HeadingPoint(0);
        owner_->onEvent = [&](EVENTTYPE type) {
            if (type == EVENT_ONCLICK) list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{1}));
        };
        // Sent straight to the window, so the press is handled before the call returns and nothing
        // gets painted between it and the moves below.
        platform::SendMessage(ListWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        owner_->onEvent = nullptr;
        // Has to be right immediately after the owner's change, without waiting for a paint, since
        // the drag looks for its target among the columns in view.
        EXPECT_EQ(0, list_->GetLastColumnInView());
        // The first move goes well past the distance that starts a drag; the second heads for the
        // right edge, over the area the removed columns occupied.
        for (const int x : {from.x + 150, width_ - 5})
            platform::SendMessage(ListWindow(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, from.y));
        platform::SendMessage(ListWindow(), WM_LBUTTONUP, 0, MAKELPARAM(width_ - 5, from.y));
        driver_.PumpUntilIdle();
        driver_.Advance(1000);
        EXPECT_EQ(1u, list_->Columns().size());
        EXPECT_TRUE(owner_->Of(EVENT_ONCOLREPOS).empty());
    }
}

TEST_F(ListInput, OnlyTheColumnInTheLastPlaceFillsTheListAfterAMove) {
    struct Case {
        int32_t from, to;
        std::u16string nowLast, leftLast;  // the column that fills afterwards, the one that no longer does
        size_t leftLastAt;
    };
    // From widths 100, 80, 60, moving index 2 to 0 gives Col3, Col1, Col2: Col2 now fills the
    // list, and Col3 at index 0 must be back at 60. Moving index 0 to 2 gives Col2, Col3, Col1,
    // with Col3 at index 1.
    for (const Case& c : {Case{2, 0, u"Col2", u"Col3", 0}, Case{0, 2, u"Col1", u"Col3", 1}}) {
        SCOPED_TRACE(c.from);
        list_->SetAttribute(JLC_ATTR_COLS, VARIANT(0));
        Fill({100, 80, 60}, 2);
        const KXListColumn& target = list_->Columns()[static_cast<size_t>(c.to)];
        const POINT from = HeadingPoint(c.from);
        // The release point lies near the far edge of the target in the direction of the move,
        // five pixels inside it.
        Drag(from, {c.to < c.from ? target.x + 5 : target.x + target.width - 5, from.y});
        Paint();
        driver_.Advance(1000);
        const KXListColumn& last = list_->Columns()[2];
        EXPECT_EQ(c.nowLast, last.name);
        EXPECT_EQ(width_ - last.x, last.width);
        EXPECT_EQ(c.leftLast, list_->Columns()[c.leftLastAt].name);
        EXPECT_EQ(60, list_->Columns()[c.leftLastAt].width) << "as wide as before it filled the list";
    }
}

TEST_F(ListInput, MovingMoreThanFivePixelsStartsADrag) {
    // Tries both sides of the limit: 5 pixels is still a click, 6 is a drag, for which the list
    // asks the owner for a data object once.
    for (int distance : {5, 6}) {
        Fill({100, 100}, 2);
        // The editor the last release opened would take the press.
        VARIANT_BOOL done = VARIANT_FALSE;
        list_->SetActiveCell(0, 0, 0, &done);
        const POINT start = CellPoint(0, 0);
        driver_.ButtonDown(ListWindow(), start);
        driver_.PumpUntilIdle();
        VARIANT bookmark;
        // The pressed row is kept as the bookmark while the button is down, counted from 0, and
        // goes back to -1 on release.
        list_->GetAttribute(JLC_ATTR_BOOKMARK_ROW, &bookmark);
        EXPECT_EQ(0, bookmark.lVal());
        driver_.MoveMouse(ListWindow(), {start.x + distance, start.y});
        driver_.PumpUntilIdle();
        EXPECT_EQ(distance > 5 ? 1u : 0u, owner_->Of(EVENT_GETDATAOBJ).size()) << distance;
        driver_.ButtonUp(ListWindow(), {start.x + distance, start.y});
        driver_.PumpUntilIdle();
        list_->GetAttribute(JLC_ATTR_BOOKMARK_ROW, &bookmark);
        EXPECT_EQ(-1, bookmark.lVal());
        driver_.Advance(1000);
    }
}

TEST_F(ListInput, CellClicksMoveTheActiveCellWithEvents) {
    Fill({100, 100}, 3);
    // With no active cell beforehand there is nothing to leave, so neither a blur nor a row
    // selection is expected, only the click and the two focus events.
    Click(CellPoint(0, 1));
    // The editor opened over the cell takes the focus.
    EXPECT_EQ((std::vector<EVENTTYPE>{EVENT_ONCLICK, EVENT_ONROWFOCUS, EVENT_ONCTRLFOCUS}), owner_->Types());
    EXPECT_EQ(u"cell", owner_->events[0].Text(2));
    EXPECT_EQ(0, list_->GetActiveRowIndex());
    EXPECT_EQ(1, list_->GetActiveColumnIndex());

    owner_->events.clear();
    Click(CellPoint(2, 0));
    EXPECT_EQ((std::vector<EVENTTYPE>{EVENT_ONCLICK, EVENT_ONCTRLBLUR, EVENT_ONROWSELECT, EVENT_ONCTRLFOCUS,
                                      EVENT_ONROWFOCUS}),
              owner_->Types());
    // The blur names the cell being left, row 1 and column 2, whereas the row selection and the
    // row focus name the new row 3.
    const FiredEvent blur = owner_->Of(EVENT_ONCTRLBLUR)[0];
    EXPECT_EQ(1, blur.Int(0));
    EXPECT_EQ(2, blur.Int(1));
    const FiredEvent select = owner_->Of(EVENT_ONROWSELECT)[0];
    EXPECT_EQ(3, select.Int(0));
    EXPECT_FALSE(select.Flag(1));
    EXPECT_EQ(3, owner_->Of(EVENT_ONROWFOCUS)[0].data.lVal());
    EXPECT_EQ(2, list_->GetActiveRowIndex());
}

TEST_F(ListInput, OwnerVetoesKeepTheActiveCell) {
    Fill({100, 100}, 3);
    Click(CellPoint(0, 0));
    // The press itself is allowed here and only the change of row is refused; further down the
    // press is refused.
    owner_->answers[EVENT_ONROWSELECT] = VARIANT_FALSE;
    Click(CellPoint(1, 0));
    EXPECT_EQ(0, list_->GetActiveRowIndex());

    owner_->answers.clear();
    owner_->answers[EVENT_ONCLICK] = VARIANT_FALSE;
    owner_->events.clear();
    Click(CellPoint(2, 0));
    EXPECT_EQ(std::vector<EVENTTYPE>{EVENT_ONCLICK}, owner_->Types()) << "a refused press is consumed";
    EXPECT_EQ(0, list_->GetActiveRowIndex());
    // A refused press must not leave the mouse captured, or later mouse input would keep going to
    // the list.
    EXPECT_FALSE(platform::GetCapture());
}

TEST_F(ListInput, RowSelectReportsOnlyASingleModifier) {
    struct Case {
        std::vector<UINT> keys;
        bool ctrl, shift;
    } cases[] = {{{}, false, false},
                 {{VK_CONTROL}, true, false},
                 {{VK_SHIFT}, false, true},
                 {{VK_CONTROL, VK_SHIFT}, false, false}};
    int row = 0;
    Fill({100}, 6);
    // Makes row 1 active first, so that each click in the loop changes the row and therefore asks
    // for a selection.
    Click(CellPoint(row, 0));
    for (const Case& c : cases) {
        owner_->events.clear();
        for (UINT key : c.keys)
            driver_.KeyDown(key);
        driver_.PumpUntilIdle();
        // Moves one row down per case, because a click on the row already active would not ask
        // again.
        Click(CellPoint(++row, 0));
        for (UINT key : c.keys)
            driver_.KeyUp(key);
        driver_.PumpUntilIdle();
        const auto selects = owner_->Of(EVENT_ONROWSELECT);
        ASSERT_EQ(1u, selects.size());
        EXPECT_EQ(c.ctrl, selects[0].Flag(2)) << c.keys.size();
        // With Ctrl and Shift held together both flags are expected to be false, not both true.
        EXPECT_EQ(c.shift, selects[0].Flag(3)) << c.keys.size();
    }
}

TEST_F(ListInput, ReleasingOnAnotherCellDoesNothing) {
    Fill({100, 100}, 3);
    driver_.ButtonDown(ListWindow(), CellPoint(0, 0));
    driver_.PumpUntilIdle();
    // The row changes on release, and only if it falls on the cell that was pressed. The press has
    // already been reported by then.
    driver_.ButtonUp(ListWindow(), CellPoint(1, 1));
    driver_.PumpUntilIdle();
    EXPECT_EQ(std::vector<EVENTTYPE>{EVENT_ONCLICK}, owner_->Types());
    EXPECT_EQ(-1, list_->GetActiveRowIndex());
}

TEST_F(ListInput, PressOnNothingReportsNothing) {
    Fill({100}, 1);
    // Lies far below the single row, so neither a cell nor a heading is hit. The press is still
    // reported, with 0 for row and column.
    Click({300, 190});
    ASSERT_EQ(1u, owner_->Of(EVENT_ONCLICK).size());
    const FiredEvent click = owner_->Of(EVENT_ONCLICK)[0];
    EXPECT_EQ(0, click.Int(0));
    EXPECT_EQ(0, click.Int(1));
    EXPECT_EQ(u"nothing", click.Text(2));
}

TEST_F(ListInput, LinkClickActivatesTheCellOnlyWhenTheOwnerAgrees) {
    for (VARIANT_BOOL answer : {VARIANT_TRUE, VARIANT_FALSE}) {
        Fill({100, 100}, 2);
        // The 1 marks the cell as a link, and "id-7" is the value passed along with the shown text
        // when the link is clicked.
        list_->SetCellValue(2, 2, BSTR(u"Open me"), 1, VARIANT(u"id-7"), BSTR(u""));
        Paint();
        owner_->events.clear();
        owner_->answers[EVENT_ONCLICKLINK] = answer;
        VARIANT_BOOL done = VARIANT_FALSE;
        list_->SetActiveCell(0, 0, 0, &done);
        // Cleared again because only the events of the click below count, not those of the
        // preparation.
        owner_->events.clear();
        // Aims at the text itself, since the test depends on the press being taken for a link and
        // not for a plain cell.
        Click(TextPoint(1, 1));
        EXPECT_EQ(u"link", owner_->Of(EVENT_ONCLICK).at(0).Text(2));
        const auto links = owner_->Of(EVENT_ONCLICKLINK);
        ASSERT_EQ(1u, links.size());
        EXPECT_EQ(2, links[0].Int(0));
        EXPECT_EQ(2, links[0].Int(1));
        EXPECT_EQ(u"Open me", links[0].Text(2));
        EXPECT_EQ(u"id-7", links[0].Text(3));
        // On agreement the click goes on and activates row 2, index 1; on refusal no row becomes
        // active.
        EXPECT_EQ(answer == VARIANT_TRUE ? 1 : -1, list_->GetActiveRowIndex());
        list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
        list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{0}));
    }
}

TEST_F(ListInput, TreeNodeClickReportsTheServerRow) {
    list_->SetAttribute(JLC_ATTR_HIERARCHY, VARIANT(VARIANT_TRUE));
    Fill({200}, 2);
    // The row index 1 and the number 42 are deliberately different: the event must carry the
    // number given here, not the position in the list.
    list_->SetHierarchyInfo(1, BSTR(u"2"), BSTR(u"0"), 1, 0, 42);
    Paint();
    owner_->events.clear();
    const KXListColumn& column = list_->Columns()[0];
    // Glyphs begin 3 pixels into the column and are 18 wide, so an offset of 8 falls on the first
    // one.
    Click({column.x + 8, CellPoint(1, 0).y});
    const auto hier = owner_->Of(EVENT_ONCLICKHIER);
    ASSERT_EQ(1u, hier.size());
    EXPECT_EQ(42, hier[0].Int(0));
    EXPECT_TRUE(hier[0].Flag(1));
    // A click on the tree glyph is used up by it and does not activate the row.
    EXPECT_EQ(-1, list_->GetActiveRowIndex());
}

TEST_F(ListInput, DoubleClickOnACellReportsTheRow) {
    Fill({100}, 3);
    driver_.DoubleClick(ListWindow(), CellPoint(2, 0));
    driver_.PumpUntilIdle();
    const auto dbl = owner_->Of(EVENT_ONDBLCLKROW);
    ASSERT_EQ(1u, dbl.size());
    EXPECT_EQ(3, dbl[0].data.lVal());
}

TEST_F(ListInput, ContextMenu) {
    Fill({100, 100}, 3);
    POINT screen = CellPoint(1, 1);
    // The context menu message carries screen coordinates, and the event passes the same ones on
    // to the owner.
    platform::ClientToScreen(ListWindow(), &screen);
    const LPARAM at = MAKELPARAM(screen.x, screen.y);
    owner_->answers[EVENT_ONCONTEXTMENU] = VARIANT_FALSE;
    // The result is 0 even though the owner refuses, and the row has become active all the same.
    EXPECT_EQ(0, platform::SendMessage(ListWindow(), WM_CONTEXTMENU, 0, at));
    const auto menus = owner_->Of(EVENT_ONCONTEXTMENU);
    ASSERT_EQ(1u, menus.size());
    EXPECT_EQ(screen.x, menus[0].Int(0));
    EXPECT_EQ(screen.y, menus[0].Int(1));
    EXPECT_EQ(1, list_->GetActiveRowIndex()) << "the row under the menu becomes active";
    EXPECT_EQ(-1, list_->GetActiveColumnIndex());

    owner_->events.clear();
    // With Ctrl and Alt both held down, the same message must reach the owner with no event at
    // all.
    driver_.KeyDown(VK_CONTROL);
    driver_.KeyDown(VK_MENU);
    driver_.PumpUntilIdle();
    platform::SendMessage(ListWindow(), WM_CONTEXTMENU, 0, at);
    EXPECT_TRUE(owner_->events.empty());
}

TEST_F(ListInput, AnEventIsNotFiredAgainWhileItIsBeingFired) {
    Fill({100}, 3);
    Click(CellPoint(0, 0));
    // Starts as failed, so the later check for proceed also proves that the nested call took
    // place.
    KXListFireResult nested = LIST_FIRE_FAILED;
    owner_->onEvent = [&](EVENTTYPE type) {
        // Fires the blur from inside the blur. The inner call must answer proceed without reaching
        // the owner, or this handler would call itself without end.
        if (type == EVENT_ONCTRLBLUR) nested = list_->FireCtrlBlur(0, 0);
    };
    Click(CellPoint(1, 0));
    EXPECT_EQ(LIST_FIRE_PROCEED, nested);
    EXPECT_EQ(1u, owner_->Of(EVENT_ONCTRLBLUR).size());
}

TEST_F(ListInput, WithoutAnOwnerEveryMoveGoesAhead) {
    Fill({100}, 3);
    // With nobody to ask, each step has to count as approved; otherwise the list could not be used
    // without an owner.
    list_->ClearCallbackInterface();
    Click(CellPoint(0, 0));
    Click(CellPoint(2, 0));
    EXPECT_EQ(2, list_->GetActiveRowIndex());
    EXPECT_EQ(0, list_->GetActiveColumnIndex());
}

TEST_F(ListInput, KeysLeftToTheBrowser) {
    Fill({100}, 2);
    MSG msg;
    msg.hwnd = ListWindow();
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    EXPECT_FALSE(list_->PreTranslateAccelerator(msg));
    msg.wParam = VK_F11;
    EXPECT_FALSE(list_->PreTranslateAccelerator(msg));
    msg.message = WM_CHAR;
    msg.wParam = VK_BACK;
    EXPECT_TRUE(list_->PreTranslateAccelerator(msg)) << "no active column: the page goes back";
    // The same backspace message is tried again below; the only difference is the active column
    // this click sets.
    Click(CellPoint(0, 0));
    EXPECT_FALSE(list_->PreTranslateAccelerator(msg)) << "with an active column the editor takes it";
}

}  // namespace
}  // namespace listtest
