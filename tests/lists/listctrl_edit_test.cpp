// Editing in place: the field control the list makes with its window, configured and placed over the
// active cell, the moves of the active cell with their events and vetoes, and Tab from cell to cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fieldctrl/genctrl.h"
#include "list_fixture.h"
#include "platform/base/text.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/assert_recorder.h"
#include "support/reference_image.h"

namespace listtest {
namespace {

// Fixture for driving the in-place editor and then comparing three views of the outcome: the
// active row and column of the list, the state of the field control with its host window, and the
// events the owner recorded. Vetoes are set in owner_->answers, and code that must run in the
// middle of a move goes into owner_->onEvent. SetActiveCell and the events count rows and columns
// from 1 with 0 for none, while GetActiveRowIndex and GetActiveColumnIndex count from 0 with -1
// for none.
class ListEditTest : public ListFixture {
protected:
    CKXJGenCtrl& Editor() const { return list_->CellEditor()->Control(); }
    HWND Host() const { return list_->CellEditor()->Host(); }
    // The window rectangle comes in screen coordinates and is mapped into the list's client area,
    // so that it can be compared directly with column.x and row.y.
    RECT HostRect() const {
        RECT rect;
        platform::GetWindowRect(Host(), &rect);
        platform::MapWindowPoints(nullptr, ListWindow(), &rect);
        return rect;
    }
    // Answers whether the cell was reached. A refused move still returns S_OK, so only the done
    // flag tells the two apart. The queue is drained before returning, which lets callers check
    // focus, visibility and events at once.
    bool Activate(int32_t row, int32_t col, bool events = true) {
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(S_OK, list_->SetActiveCell(row, col, events ? 1 : 0, &done));
        driver_.PumpUntilIdle();
        return done == VARIANT_TRUE;
    }
    // A column of the given type name ("text", "textarea", ...) appended to the list.
    void AddColumn(std::u16string_view type, int32_t width, std::u16string_view align = u"left") {
        int32_t col = 0;
        // The name depends on the type alone, so two columns of one type share it. Tests with two
        // text columns have to address them by number.
        const std::u16string name = u"Typed" + std::u16string(type);
        ASSERT_EQ(S_OK, list_->AddColumn(BSTR(name), BSTR(type), 0, BSTR(align), 1, BSTR(u""), 1, width,
                                         BSTR(name), 0, &col));
    }
    // Sets different texts for display and for editing, so a test can tell which of them reached
    // the editor.
    void SetCell(int32_t row, int32_t col, std::u16string_view shown, std::u16string_view edit) {
        list_->SetCellValue(row, col, BSTR(shown), 0, VARIANT(BSTR(edit)), BSTR(u""));
    }
};

TEST_F(ListEditTest, TheListWindowCarriesAHiddenFieldControlAsItsEditor) {
    ASSERT_NE(nullptr, list_->CellEditor());
    EXPECT_EQ(platform::GetDlgItem(ListWindow(), 2), Host());
    EXPECT_EQ(u"AtlAxWin71", platform::GetClassName(Host()));
    // The control and its host exist before any cell is active; until then the host is merely
    // hidden, and GetActiveControl already answers with the field control.
    EXPECT_FALSE(platform::IsWindowVisible(Host()));
    platform::ComPtr<IDispatch> active;
    ASSERT_EQ(S_OK, list_->GetActiveControl(active.Receive()));
    platform::ComPtr<IKXJGenCtrl> field;
    EXPECT_EQ(S_OK, platform::QueryInterfaceTo(active.Get(), &field));
}

TEST(ListEditWithoutFieldControl, AListWhoseEditorCannotBeMadeReportsItAndHasNoEditor) {
    // Must exist before the list's window is made, since the failure is reported during that
    // creation.
    testsupport::AssertRecorder asserts;
    const HWND parent = platform::CreateWindowEx(0, u"Static", u"host", WS_POPUP, 0, 0, 300, 100, nullptr);
    platform::ComPtr<CKXBriskList> list;
    ASSERT_EQ(S_OK, platform::CreateComObject(&list));
    // Creating the window still succeeds when the editor fails: the list stays usable for display.
    ASSERT_TRUE(list->CreateControlWindow(parent, RECT{0, 0, 300, 100}));
    EXPECT_TRUE(asserts.Saw("Cannot create ZOR generic control!"));
    EXPECT_EQ(nullptr, list->CellEditor());
    EXPECT_EQ(nullptr, platform::GetDlgItem(list->GetControlWindow(), 2)) << "the host goes with the failure";
    platform::ComPtr<IDispatch> active;
    // Having no editor is not an error for the caller: the result is S_OK with an empty pointer,
    // so callers must test the pointer and not just the result code.
    EXPECT_EQ(S_OK, list->GetActiveControl(active.Receive()));
    EXPECT_FALSE(active);
    // Deactivation has to get by without an editor to close.
    list->InPlaceDeactivate();
    platform::DestroyWindow(parent);
}

TEST_F(ListEditTest, ActivationConfiguresTheFieldControlForTheCell) {
    // The expected background depends on both type and row: white for the editable text types,
    // grey for the read-only number, and the active row's colour for the check box so that it
    // blends into its row.
    struct Case {
        std::u16string_view type;
        int32_t controlType;
        bool rowEditable;
        COLORREF background;
    } cases[] = {
        {u"text", CTRL_TEXT, true, RGB(255, 255, 255)},
        {u"number", CTRL_NUMBER, false, RGB(0xDE, 0xDE, 0xDE)},  // read-only, so shown as such
        {u"CheckBox", CTRL_CHECKBOX, true, list_->Style().activeRowBackground},
        {u"textarea", CTRL_TEXTAREA, true, RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.type));
        VARIANT_BOOL done = VARIANT_FALSE;
        // Leaves the cell of the previous pass without firing events, before its column is taken
        // away in the next step.
        list_->SetActiveCell(0, 0, 0, &done);
        // With no columns left, the column added next is number 1 again, which the calls below
        // rely on.
        list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{0}));
        AddColumn(c.type, 120, u"right");
        list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{2}));
        list_->SetRowEditable(1, 1);
        // Only row 2, the one activated, changes its editability between cases; row 1 is always
        // editable, so a control that took its state from the wrong row would fail the read-only
        // case.
        list_->SetRowEditable(2, c.rowEditable ? 1 : 0);
        SetCell(2, 1, u"shown", u"Y");
        Paint();
        // Called directly and not through Activate, because the dirty flag is checked before the
        // queue is drained: putting the cell's value into the control must not count as an edit by
        // the user.
        ASSERT_EQ(S_OK, list_->SetActiveCell(2, 1, 1, &done));
        ASSERT_EQ(VARIANT_TRUE, done);
        EXPECT_FALSE(Editor().IsDirty());
        driver_.PumpUntilIdle();
        EXPECT_EQ(c.controlType, Editor().GetControlTypeCode());
        EXPECT_EQ(!c.rowEditable, Editor().IsReadOnly());
        EXPECT_EQ(c.background, Editor().GetBackgroundColor());
        EXPECT_EQ(u"Y", Editor().GetValueText()) << "the edit value, not the shown one";
        EXPECT_TRUE(platform::IsWindowVisible(Host()));
        EXPECT_TRUE(Editor().HasFocusWithin());
    }
}

TEST_F(ListEditTest, TheEditorCoversItsCellAndATextAreaOpensLarge) {
    // Columns: a text column, a narrow text area and a last text column.
    AddColumn(u"text", 100);
    // At 50 pixels this column is much narrower than the 200 the text area opens to, so the
    // widening can be seen.
    AddColumn(u"textarea", 50);
    AddColumn(u"text", 100);
    // Seven rows are needed to have one that starts in the lower half of the list; the assertion
    // on low.y further down guards this.
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{7}));
    for (int32_t r = 1; r <= 7; ++r) {
        list_->SetRowEditable(r, 1);
        for (int32_t c = 1; c <= 3; ++c)
            SetCell(r, c, u"v", u"v");
    }
    Paint();
    const int half = height_ / 2;
    // Takes indexes counted from 0, while Activate counts from 1: Activate(1, 2) belongs to
    // cell(0, 1). The right and bottom edges lie just outside the cell.
    auto cell = [&](int32_t row, int32_t col) {
        const KXListColumn& column = list_->Columns()[static_cast<size_t>(col)];
        const KXListRow& r = list_->Rows()[static_cast<size_t>(row)];
        return RECT{column.x, r.y, column.x + column.width, r.y + r.height};
    };

    ASSERT_TRUE(Activate(1, 1));
    RECT c = cell(0, 0);
    // The editor sits one pixel inside the cell on each side, so over the 100 pixel column it is
    // 98 wide.
    EXPECT_EQ((RECT{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1}), HostRect());

    ASSERT_TRUE(Activate(1, 2));
    c = cell(0, 1);
    // The text area starts one pixel outside the cell at the left and top and ends at the cell's
    // top plus half, which makes it half + 1 pixels high.
    EXPECT_EQ((RECT{c.left - 1, c.top - 1, c.left - 1 + 200, c.top + half}), HostRect())
        << "200 wide and half the list high, downward from a row in the upper half";

    const KXListRow& low = list_->Rows()[6];
    // Without this the next check could run on a row in the upper half and would fail for the
    // wrong reason.
    ASSERT_GE(low.y, half);
    ASSERT_TRUE(Activate(7, 2));
    c = cell(6, 1);
    // Opening upward, the bottom edge lies two pixels below the cell and the top edge exactly half
    // the list's height above that.
    EXPECT_EQ((RECT{c.left - 1, c.bottom + 2 - half, c.left - 1 + 200, c.bottom + 2}), HostRect())
        << "upward from a row in the lower half";

    // Brings up the vertical scroll bar, which narrows the space for the last column; the paint
    // after it lets the list lay itself out anew.
    ASSERT_EQ(S_OK, list_->UpdateVScrollbar(1, 7, 1));
    Paint();
    ASSERT_TRUE(list_->IsVScrollbarShown());
    ASSERT_TRUE(Activate(1, 3));
    // Here the limit is the data area less the width of the scroll bar, not the cell's own edge
    // less one pixel as for an ordinary cell.
    EXPECT_EQ(list_->GetDataRight() - platform::GetSystemMetrics(SM_CXVSCROLL), HostRect().right)
        << "the last column's editor ends at the scroll bar";
}

TEST_F(ListEditTest, MovesOfTheActiveCell) {
    Fill({100, 100, 100}, 3);
    ASSERT_TRUE(Activate(1, 1));
    owner_->events.clear();

    // The same cell again fires nothing.
    ASSERT_TRUE(Activate(1, 1));
    EXPECT_TRUE(owner_->events.empty());
    EXPECT_TRUE(Editor().HasFocusWithin());

    // No row, with a column: the row stays, the column changes, and no row is selected.
    owner_->events.clear();
    // Row 0 means "no row given", whereas the 0 expected below is the index of row 1, which stays
    // active.
    ASSERT_TRUE(Activate(0, 2));
    EXPECT_EQ(0, list_->GetActiveRowIndex());
    EXPECT_EQ(1, list_->GetActiveColumnIndex());
    EXPECT_EQ(1u, owner_->Of(EVENT_ONCTRLBLUR).size());

    // Neither row nor column: the row stays, the editor hides, the blur and the selection of no row go first.
    owner_->events.clear();
    ASSERT_TRUE(Activate(0, 0));
    EXPECT_EQ(0, list_->GetActiveRowIndex());
    EXPECT_EQ(-1, list_->GetActiveColumnIndex());
    EXPECT_FALSE(platform::IsWindowVisible(Host()));
    const std::vector<FiredEvent> selects = owner_->Of(EVENT_ONROWSELECT);
    ASSERT_EQ(1u, selects.size());
    EXPECT_EQ(0, selects[0].Int(0));
    // The blur has to be the first event, since it is the owner's chance to read the cell before
    // anything else changes.
    EXPECT_EQ(EVENT_ONCTRLBLUR, owner_->events.front().type);
}

TEST_F(ListEditTest, AVetoedMoveLeavesTheCellTheValueAndTheEditorInPlace) {
    // A move asks the owner twice, first with the blur and then with the row selection. Vetoing
    // each in turn covers a stop before the first step and one after the blur has already been
    // accepted.
    for (const EVENTTYPE veto : {EVENT_ONCTRLBLUR, EVENT_ONROWSELECT}) {
        Fill({100, 100}, 3);
        ASSERT_TRUE(Activate(1, 2));
        // Changes the text without going through the keyboard, giving the editor a value that
        // differs from the cell's and would be lost if the editor were filled again.
        platform::SetWindowText(Editor().GetChildWindow(), u"typed");
        driver_.PumpUntilIdle();
        const RECT place = HostRect();
        owner_->answers[veto] = VARIANT_FALSE;
        owner_->events.clear();

        // Both row and column differ from the active cell, so the blur and the row selection are
        // both due.
        EXPECT_FALSE(Activate(3, 1));
        EXPECT_EQ(0, list_->GetActiveRowIndex());
        EXPECT_EQ(1, list_->GetActiveColumnIndex());
        EXPECT_EQ(place, HostRect());
        BSTR value;
        Editor().get_value(&value);
        EXPECT_EQ(u"typed", value.Text());
        if (veto == EVENT_ONROWSELECT) {
            // By this point the owner has accepted the blur and believes the cell was left, so a
            // focus event has to take that back. A refused blur needs no such event.
            EXPECT_EQ(1u, owner_->Of(EVENT_ONCTRLFOCUS).size()) << "the owner hears the cell keeps the focus";
        }
        // The answers are cleared before the columns go, so the veto cannot affect that change or
        // the next pass.
        owner_->answers.clear();
        list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{0}));
    }
}

TEST_F(ListEditTest, TheOwnerReadsTheEditedValueWhenTheCellIsLeft) {
    Fill({100, 100}, 2);
    ASSERT_TRUE(Activate(1, 1));
    driver_.Type(u"new text");
    driver_.PumpUntilIdle();
    std::u16string seen;
    // Reads through the control itself and not through the cell, so during the blur the control
    // must still hold what was typed.
    owner_->onEvent = [&](EVENTTYPE type) {
        if (type != EVENT_ONCTRLBLUR) return;
        platform::ComPtr<IDispatch> active;
        list_->GetActiveControl(active.Receive());
        platform::ComPtr<IKXJGenCtrl> field;
        platform::QueryInterfaceTo(active.Get(), &field);
        BSTR value;
        field->get_value(&value);
        seen = value.Text();
    };
    driver_.Click(ListWindow(), CellPoint(1, 0));
    driver_.PumpUntilIdle();
    // Fill puts "v" into the cell, so typing at the start gives "new text" followed by "v".
    EXPECT_EQ(u"new textv", seen) << "typed where the editor put the caret: at the start";
    EXPECT_EQ(1, list_->GetActiveRowIndex());
}

// The owner binds fewer rows or columns than the edited cell needs: while the editor takes the focus, or
// after the user typed into it. The owner hears the blur of that cell once, while it can still read what was
// typed; the editor goes with the cell and leaves no focus behind for keys to go to.
TEST_F(ListEditTest, TheEditorGoesWithItsCellAndTheOwnerHearsTheBlur) {
    // Two kinds of cases: the binding happens inside Activate, from the named event, or after the
    // typing, when during is EVENT_NULL. In each of them the count is too small for the edited
    // cell, for example row 3 with 2 rows left.
    const struct {
        const char* what;
        int32_t row, col;     // the edited cell, 1-based
        EVENTTYPE during;     // the owner binds anew inside this event; EVENT_NULL: after the typing
        JLC_ATTRIBUTE binds;  // rows or columns
        int32_t count;
        std::u16string_view read;  // what the owner reads in the cell during the blur
    } cases[] = {
        {"fewer rows while the editor takes the focus", 3, 1, EVENT_ONCTRLFOCUS, JLC_ATTR_ROWS, 1, u"v"},
        {"fewer columns while the editor takes the focus", 1, 2, EVENT_ONCTRLFOCUS, JLC_ATTR_COLS, 1, u"v"},
        {"fewer rows after typing", 3, 2, EVENT_NULL, JLC_ATTR_ROWS, 2, u"typedv"},
        {"no rows after typing", 1, 1, EVENT_NULL, JLC_ATTR_ROWS, 0, u"typedv"},
        {"fewer columns after typing", 2, 3, EVENT_NULL, JLC_ATTR_COLS, 1, u"typedv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{0}));
        Fill({100, 100, 100}, 3);
        // The editor has opened once already (its window is made as it first opens) and is closed again.
        ASSERT_TRUE(Activate(1, 1, false));
        ASSERT_TRUE(Activate(0, 0, false));
        owner_->events.clear();
        std::vector<std::u16string> read;
        bool bound = false;
        owner_->onEvent = [&](EVENTTYPE type) {
            if (type == EVENT_ONCTRLBLUR) {
                // The owner records an event before it calls onEvent, so the last entry is the
                // blur being handled. Its own row and column are used for reading, which also
                // checks that they still name a readable cell.
                const FiredEvent& blur = owner_->events.back();
                BSTR value;
                EXPECT_EQ(S_OK, list_->GetCellEditValue(blur.Int(0), blur.Int(1), &value));
                read.emplace_back(value.Text());
            }
            // The exchange lets the binding happen once per pass, even if the same event comes
            // again because of it.
            if (type == c.during && !std::exchange(bound, true))
                list_->SetAttribute(c.binds, VARIANT(c.count));
        };
        // The list holds the focus, as after a click on it: the editor takes it over as it opens.
        platform::SetFocus(ListWindow());
        driver_.PumpUntilIdle();
        // For the cases that bind during the focus event, the cell disappears inside this call, so
        // the move must be answered as not done.
        const bool moved = Activate(c.row, c.col);
        if (c.during == EVENT_NULL) {
            ASSERT_TRUE(moved);
            driver_.Type(u"typed");
            driver_.PumpUntilIdle();
            // Drops the events of the opening, so that the single blur counted below is the one
            // caused by the binding.
            owner_->events.clear();
            list_->SetAttribute(c.binds, VARIANT(c.count));
            driver_.PumpUntilIdle();
        } else {
            EXPECT_FALSE(moved) << "the cell the move went to is gone";
        }
        // The handler refers to variables of this pass, so it must not remain set beyond them.
        owner_->onEvent = nullptr;

        const std::vector<FiredEvent> blurs = owner_->Of(EVENT_ONCTRLBLUR);
        ASSERT_EQ(1u, blurs.size());
        EXPECT_EQ(c.row, blurs[0].Int(0));
        EXPECT_EQ(c.col, blurs[0].Int(1));
        // Exactly one read with the expected text: "v" where nothing was typed, "typedv" where the
        // typing went in ahead of it.
        EXPECT_EQ(std::vector<std::u16string>{std::u16string(c.read)}, read);
        EXPECT_TRUE(owner_->Of(EVENT_ONROWFOCUS).empty());
        EXPECT_EQ(-1, list_->GetActiveColumnIndex());
        // The row is checked only when rows were taken away; losing a column is expected to clear
        // just the active column.
        if (c.binds == JLC_ATTR_ROWS) {
            EXPECT_EQ(-1, list_->GetActiveRowIndex());
        }
        EXPECT_FALSE(platform::IsWindowVisible(Host()));
        EXPECT_FALSE(Editor().HasFocusWithin()) << "no key goes to an editor out of sight";
    }
}

// The owner's blur takes away the row the cell leaves: the row the move goes to is still the owner's to
// approve, and a move is answered done only when the cell reached it.
TEST_F(ListEditTest, AMoveWhoseRowTheBlurTakesAwayAsksForTheNewRowAndAnswersWhatHappened) {
    // The third case separates the owner's approval from the outcome: the owner agrees, yet the
    // row is gone by then, so the move must still be answered as not done.
    const struct {
        const char* what;
        VARIANT_BOOL approve;
        bool dropAgain;  // the owner's row-select handler binds fewer rows again, taking the row away
        bool moved;
    } cases[] = {
        {"approved", VARIANT_TRUE, false, true},
        {"refused", VARIANT_FALSE, false, false},
        {"approved while binding fewer rows again", VARIANT_TRUE, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{0}));
        Fill({100, 100}, 5);
        ASSERT_TRUE(Activate(5, 1));
        owner_->events.clear();
        owner_->answers[EVENT_ONROWSELECT] = c.approve;
        owner_->onEvent = [&](EVENTTYPE type) {
            // Leaving row 5 cuts the list to 3 rows: the old cell is gone, but the target, row 2,
            // still exists. In the third case the row selection cuts it to 1 row, and the target
            // goes too.
            if (type == EVENT_ONCTRLBLUR) list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{3}));
            if (type == EVENT_ONROWSELECT && c.dropAgain)
                list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{1}));
        };
        EXPECT_EQ(c.moved, Activate(2, 1));
        owner_->onEvent = nullptr;
        owner_->answers.clear();

        const std::vector<FiredEvent> selects = owner_->Of(EVENT_ONROWSELECT);
        ASSERT_EQ(1u, selects.size()) << "the owner is asked for the new row";
        EXPECT_EQ(2, selects[0].Int(0));
        // Index 1 is row 2. When the move fails there is no row to fall back to, since row 5 no
        // longer exists, so the result is -1.
        EXPECT_EQ(c.moved ? 1 : -1, list_->GetActiveRowIndex());
        // The row focus event tells of a row that was reached, so it must be missing when the move
        // failed, even after an approval.
        EXPECT_EQ(c.moved ? 1u : 0u, owner_->Of(EVENT_ONROWFOCUS).size());
        EXPECT_EQ(c.moved, platform::IsWindowVisible(Host()));
        EXPECT_EQ(c.moved, Editor().HasFocusWithin());
    }
}

TEST_F(ListEditTest, TabMovesFromCellToCellAcrossRows) {
    Fill({100, 100}, 2);
    // Hands the list the Tab event as the editor would report it. Shift is not part of the event,
    // so it has to be held down on the simulated keyboard and pumped through beforehand. The
    // result is the active row and column, counted from 0.
    const auto tab = [&](bool shift) {
        if (shift) {
            driver_.KeyDown(VK_SHIFT);
            driver_.PumpUntilIdle();
        }
        // Starts as true so that the change to false is visible. It is expected on every call,
        // also where no move follows: Tab is used up by the list in each case.
        VARIANT_BOOL proceed = VARIANT_TRUE;
        EXPECT_EQ(S_OK, list_->OnControlEvent(EVENT_ONTAB, VARIANT(), 0, &proceed));
        EXPECT_EQ(VARIANT_FALSE, proceed);
        if (shift) driver_.KeyUp(VK_SHIFT);
        driver_.PumpUntilIdle();
        return std::pair{list_->GetActiveRowIndex(), list_->GetActiveColumnIndex()};
    };
    ASSERT_TRUE(Activate(1, 1));
    EXPECT_EQ((std::pair{0, 1}), tab(false));
    EXPECT_EQ((std::pair{1, 0}), tab(false)) << "past the last column to the next row's first";
    EXPECT_EQ((std::pair{1, 1}), tab(false));
    EXPECT_EQ((std::pair{1, 1}), tab(false)) << "the last cell of the last row goes nowhere";
    EXPECT_EQ((std::pair{1, 0}), tab(true));
    EXPECT_EQ((std::pair{0, 1}), tab(true)) << "before the first column to the previous row's last";

    // From the last column of the first row, Tab leads to the next row, so the owner is asked
    // about the row and can refuse.
    owner_->answers[EVENT_ONROWSELECT] = VARIANT_FALSE;
    EXPECT_EQ((std::pair{0, 1}), tab(false)) << "a refused move stays";
    EXPECT_TRUE(Editor().HasFocusWithin()) << "and the editor keeps the focus";

    list_->SetAttribute(JLC_ATTR_MULTISELMODE, VARIANT(VARIANT_TRUE));
    // Without the veto, multi-select mode is the only thing left that can hold the cell in place.
    owner_->answers.clear();
    EXPECT_EQ((std::pair{0, 1}), tab(false)) << "nothing in multi-select mode";
}

TEST_F(ListEditTest, AnEditorDoubleClickReportNeedsTwoScreenCoordinates) {
    Fill({100}, 1);
    VARIANT_BOOL proceed = VARIANT_FALSE;
    // A single number cannot carry a pair of coordinates, and the list must reject it with an
    // error rather than read it as a position.
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              list_->OnControlEvent(EVENT_ONDBLCLKROW, VARIANT(int32_t{5}), 0, &proceed));
}

TEST_F(ListEditTest, TheListWithItsEditorOpenOverATextAreaMatchesItsReviewedPicture) {
    AddColumn(u"text", 120);
    AddColumn(u"textarea", 90);
    AddColumn(u"text", 120);
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{6}));
    const char16_t* names[] = {u"Alder", u"Birch", u"Cedar", u"Daphne", u"Elm", u"Fir"};
    for (int32_t r = 1; r <= 6; ++r) {
        list_->SetRowEditable(r, 1);
        SetCell(r, 1, names[r - 1], names[r - 1]);
        // The edit value has a second line that the shown text lacks, so the picture tells whether
        // the open editor displays the edit value.
        SetCell(r, 2, u"A note", u"A note\r\nover two lines");
        SetCell(r, 3, u"Open", u"Open");
    }
    Paint();
    ASSERT_TRUE(Activate(2, 2));
    Paint();
    const auto shot = platform::SnapshotWindow(ListWindow());
    // Asserted because the snapshot is dereferenced in the comparison that follows.
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::MatchesReference(
        *shot, std::filesystem::path(KARVEL_LISTS_TEST_DIR) / "data" / "list_textarea_editor.png",
        KARVEL_REVIEW_DIR));
}

}  // namespace
}  // namespace listtest
