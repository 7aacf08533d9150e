// The list grid's events to its owner, the move of the active cell that most of them accompany, and the
// in-place editor's events coming back to the list.
#include <algorithm>
#include <utility>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "lists/listctrl.h"
#include "lists/listctrl_internal.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/window.h"

namespace {

VARIANT I4(int32_t value) { return VARIANT(value); }
// COM flags are VARIANT_BOOL, where true is -1 and not 1, so a C++ bool is converted before it
// goes into event data.
VARIANT Bool(bool value) { return VARIANT(platform::ToVariantBool(value)); }

// A 0-based index as the event data's 1-based number (none is 0).
int32_t OneBased(int32_t index) { return index < 0 ? 0 : index + 1; }

}  // namespace

// ---- Firing. ----

namespace {

// Every kind of event has a bit of its own, so that firing one never lets another pass as busy.
uint64_t BusyBit(EVENTTYPE event) {
    // Codes 1 to 64 map to bits 0 to 63: event 1 gives 1, event 4 gives 8. Code 0 and codes above
    // 64 give an empty mask, which also avoids an undefined shift; a negative code turns into a
    // large unsigned number and ends up there too.
    const auto index = static_cast<uint32_t>(event);
    return index >= 1 && index <= 64 ? uint64_t{1} << (index - 1) : 0;
}

}  // namespace

// An event without a bit of its own reads as not busy, even while it is being fired.
bool CKXBriskList::IsBusy(EVENTTYPE event) const { return (m_busyMask & BusyBit(event)) != 0; }

// Hands the event to the owner synchronously and turns the reply into an outcome. Without an owner
// the outcome is LIST_FIRE_PROCEED. There is no busy check here: a caller that must not nest tests
// IsBusy first, as FireArrayEvent does when guarded.
KXListFireResult CKXBriskList::FireEvent(EVENTTYPE event, VARIANT data) {
    // The sign is tested before the cast, since a negative code would become a huge index into the
    // name table.
    if (event >= 0 && static_cast<size_t>(event) < EventTypeNames.size()) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"BriskList event %s was triggered.",
                 EventTypeNames[static_cast<size_t>(event)]);
    }
    const uint64_t bit = BusyBit(event);
    const bool wasBusy = (m_busyMask & bit) != 0;
    m_busyMask |= bit;
    KXListFireResult outcome = LIST_FIRE_PROCEED;
    // The owner may let go of the list while it handles the event.
    platform::ComPtr<IKXControlUI> owner = m_spCallback;
    // The busy mask is written again after the call, so the list has to outlive whatever the owner
    // does in it. The local owner pointer does the same for the owner if m_spCallback is changed
    // meanwhile.
    const platform::CallHold hold(this);
    if (owner) {
        // The answer starts as a refusal: an owner that returns S_OK without writing it stops the
        // event.
        VARIANT_BOOL answer = VARIANT_FALSE;
        const HRESULT hr = owner->OnControlEvent(event, data, 0, &answer);
        // Success codes other than S_OK, such as S_FALSE, count as failed too, and the answer is
        // then not looked at.
        if (hr != S_OK) {
            outcome = LIST_FIRE_FAILED;
        } else if (answer != VARIANT_TRUE) {
            outcome = LIST_FIRE_STOPPED;
        }
    }
    // An event fired unguarded inside one of its kind leaves the outer one's bit in place.
    if (!wasBusy) m_busyMask &= ~bit;
    data.Clear();
    return outcome;
}

// Packs the elements, in the order given, into a one-dimensional array of VARIANTs that starts at
// index 0; the owner reads them by position, so their order is part of the event's contract.
KXListFireResult CKXBriskList::FireArrayEvent(EVENTTYPE event, std::initializer_list<VARIANT> elements,
                                              bool guarded) {
    // A guarded event inside one of its own kind is dropped but reported as LIST_FIRE_PROCEED, so
    // the caller carries on as if the owner had agreed.
    if (guarded && IsBusy(event)) return LIST_FIRE_PROCEED;
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(elements.size()));
    int32_t index = 0;
    for (const VARIANT& element : elements) {
        // A failed element throws before FireEvent is reached, so the owner gets no partly filled
        // array.
        const HRESULT hr = array.PutElement({index++}, element);
        if (FAILED(hr)) throw platform::ComError(hr);
    }
    return FireEvent(event, VARIANT(std::move(array)));
}

// The position is read from the active cell at the time of the call, so callers fire this after
// the cell has been set. Active row 2 and column 0 go out as {3, 1}; with no active column the
// second number is 0.
KXListFireResult CKXBriskList::FireCellEvent(EVENTTYPE event) {
    return FireArrayEvent(event, {I4(OneBased(m_nActiveRow)), I4(OneBased(m_nActiveCol))});
}

// The returned views must stay string literals: FireClick passes on data() alone, without a
// length, and relies on the terminating null.
std::u16string_view CKXBriskList::HitAreaName(int32_t area) {
    switch (area) {
        case 1:
            return u"colhead";
        case 2:
            return u"sortasc";
        case 3:
            return u"sortdesc";
        case 4:
            return u"lscroll";
        case 5:
            return u"rscroll";
        case 6:
            return u"colright";
        case 7:
            return u"value";
        case 8:
            return u"link";
        case 9:
            return u"cell";
        default:
            return u"nothing";
    }
}

KXListFireResult CKXBriskList::FireClick(int32_t row, int32_t col, int32_t area) {
    return FireArrayEvent(EVENT_ONCLICK,
                          {I4(OneBased(row)), I4(OneBased(col)), VARIANT(HitAreaName(area).data())});
}

KXListFireResult CKXBriskList::FireClickHier(int32_t row) {
    if (IsBusy(EVENT_ONCLICKHIER)) return LIST_FIRE_PROCEED;
    // A click outside the bound rows, including row -1, is no event and does not hold the caller
    // up.
    if (row < 0 || row >= static_cast<int32_t>(m_rows.size())) return LIST_FIRE_PROCEED;
    const KXListHierarchy& hierarchy = m_rows[static_cast<size_t>(row)].hierarchy;
    // The owner gets the row's own serverRow unchanged, not the list index made 1-based.
    return FireArrayEvent(EVENT_ONCLICKHIER, {I4(hierarchy.serverRow), Bool(hierarchy.drawnCollapsed)});
}

KXListFireResult CKXBriskList::FireClickLink(int32_t row, int32_t col) {
    if (IsBusy(EVENT_ONCLICKLINK)) return LIST_FIRE_PROCEED;
    BSTR value;
    BSTR editValue;
    // The cell getters count from 1, as the owner does, while row and col here count from 0.
    GetCellValue(row + 1, col + 1, &value);
    GetCellEditValue(row + 1, col + 1, &editValue);
    return FireArrayEvent(EVENT_ONCLICKLINK,
                          {I4(OneBased(row)), I4(OneBased(col)), VARIANT(value), VARIANT(editValue)});
}

// The column must be a valid index, because it is used on m_columns without a check.
KXListFireResult CKXBriskList::FireClickSort(int32_t col) {
    if (IsBusy(EVENT_ONCLICKSORT)) return LIST_FIRE_PROCEED;
    // The event names the order being asked for, not the present one: an ascending column sends
    // "desc", while a descending or unsorted one sends "asc".
    const bool ascending = m_columns[static_cast<size_t>(col)].sortState == LIST_SORT_ASCENDING;
    // The owner handles the event before FireArrayEvent returns, so the wait cursor covers its
    // whole work and the previous cursor comes back afterwards.
    const HCURSOR previous = platform::SetCursor(Cursor(platform::IDC_WAIT));
    const KXListFireResult outcome =
        FireArrayEvent(EVENT_ONCLICKSORT, {I4(OneBased(col)), VARIANT(ascending ? u"desc" : u"asc")});
    platform::SetCursor(previous);
    return outcome;
}

KXListFireResult CKXBriskList::FireColRepos(int32_t from, int32_t to) {
    return FireArrayEvent(EVENT_ONCOLREPOS, {I4(OneBased(from)), I4(OneBased(to))});
}

KXListFireResult CKXBriskList::FireColResize(int32_t col) {
    // FireEvent does not look at the busy mask, so a single-value event like this one needs the
    // test here to keep from nesting.
    if (IsBusy(EVENT_ONCOLRESIZE)) return LIST_FIRE_PROCEED;
    return FireEvent(EVENT_ONCOLRESIZE, I4(OneBased(col)));
}

// The cell is passed in rather than read from the active one, because the caller names the cell
// being left.
KXListFireResult CKXBriskList::FireCtrlBlur(int32_t row, int32_t col) {
    return FireArrayEvent(EVENT_ONCTRLBLUR, {I4(OneBased(row)), I4(OneBased(col))});
}

KXListFireResult CKXBriskList::FireCtrlEnterKey() {
    if (IsBusy(EVENT_ONCTRLENTERKEY)) return LIST_FIRE_PROCEED;
    // There is nothing to tell with this event; the 0 only fills the data argument.
    return FireEvent(EVENT_ONCTRLENTERKEY, I4(0));
}

KXListFireResult CKXBriskList::FireCtrlFocus() { return FireCellEvent(EVENT_ONCTRLFOCUS); }
KXListFireResult CKXBriskList::FireCtrlPick() { return FireCellEvent(EVENT_ONCTRLPICK); }
KXListFireResult CKXBriskList::FireEditField() { return FireCellEvent(EVENT_ONEDITFIELD); }
KXListFireResult CKXBriskList::FireListSelect() { return FireCellEvent(EVENT_ONLBSELECT); }

KXListFireResult CKXBriskList::FireDblClkRow(int32_t row) {
    if (IsBusy(EVENT_ONDBLCLKROW)) return LIST_FIRE_PROCEED;
    return FireEvent(EVENT_ONDBLCLKROW, I4(OneBased(row)));
}

KXListFireResult CKXBriskList::FireLayout(int32_t height) {
    if (IsBusy(EVENT_ONLAYOUT)) return LIST_FIRE_PROCEED;
    // A height is a size and not an index, so it goes out as it is.
    return FireEvent(EVENT_ONLAYOUT, I4(height));
}

KXListFireResult CKXBriskList::FireRowFocus() {
    if (IsBusy(EVENT_ONROWFOCUS)) return LIST_FIRE_PROCEED;
    return FireEvent(EVENT_ONROWFOCUS, I4(OneBased(m_nActiveRow)));
}

// The row sent is the one the move is going to, not the one still active; a move to no row sends
// 0. MoveActiveCell takes the outcome as the owner's consent.
KXListFireResult CKXBriskList::FireRowSelect(int32_t row, bool force, bool ctrl, bool shift) {
    return FireArrayEvent(EVENT_ONROWSELECT, {I4(OneBased(row)), Bool(force), Bool(ctrl), Bool(shift)});
}

KXListFireResult CKXBriskList::FireVScroll(int code) {
    if (IsBusy(EVENT_ONVSCROLL)) return LIST_FIRE_PROCEED;
    const char16_t* word = nullptr;
    switch (code) {
        case SB_LINEUP:
            word = u"lnup";
            break;
        case SB_LINEDOWN:
            word = u"lndown";
            break;
        case SB_PAGEUP:
            word = u"pgup";
            break;
        case SB_PAGEDOWN:
            word = u"pgdown";
            break;
        case SB_TOP:
            word = u"first";
            break;
        case SB_BOTTOM:
            word = u"last";
            break;
        default:
            // Other scroll codes, such as those of a dragged thumb, have no word and raise no
            // event.
            return LIST_FIRE_PROCEED;
    }
    return FireEvent(EVENT_ONVSCROLL, VARIANT(word));
}

// Fired unguarded: a request that comes while another one is being handled still reaches the
// owner.
KXListFireResult CKXBriskList::FireContextMenu(LPARAM screenPoint) {
    const auto packed = static_cast<uintptr_t>(screenPoint);
    return FireArrayEvent(EVENT_ONCONTEXTMENU, {I4(LOWORD(packed)), I4(HIWORD(packed))}, false);
}

KXListFireResult CKXBriskList::FireCallZor(const VARIANT& request) {
    if (IsBusy(EVENT_ONCALLZOR)) return LIST_FIRE_PROCEED;
    return FireEvent(EVENT_ONCALLZOR, request);
}

// No busy test here either, so a nested request is passed on to the owner.
KXListFireResult CKXBriskList::FireGetDataObject() { return FireEvent(EVENT_GETDATAOBJ, I4(0)); }

// The owner receives the format at index 0 and the data object at index 1, the latter as a plain
// IUnknown to be queried.
KXListFireResult CKXBriskList::FireDrop(uint32_t format, IDataObject* data) {
    SAFEARRAY array(VT_VARIANT, 2);
    if (FAILED(array.PutElement({0}, VARIANT(format))) ||
        FAILED(array.PutElement({1}, VARIANT(static_cast<IUnknown*>(data))))) {
        KX_ASSERT_FAILED();
    }
    // The user dropped on this window: its browser window comes to the front to show what happens.
    if (m_hWnd) platform::SetForegroundWindow(platform::GetAncestor(m_hWnd, GA_ROOT));
    return FireEvent(EVENT_DROP, VARIANT(std::move(array)));
}

// ---- The active cell. ----

HRESULT CKXBriskList::SetActiveCell(int32_t row, int32_t col, int32_t doEvents, VARIANT_BOOL* done) {
    if (!done) return E_POINTER;
    // Moving the cell fires its events, in which the owner may let go of the list.
    const platform::CallHold hold(this);
    // The caller counts from 1, so 0 becomes -1, which stands for no row or no column.
    const int32_t r = row - 1;
    const int32_t c = col - 1;
    // Before the first layout, or when the cell lies past the bound data, the move is not tried:
    // the 0-based cell is kept as pending and the call succeeds with done false. With 3 rows
    // bound, a request for row 5 gives r = 4 and is kept.
    const bool notLaidOut = m_bRecalcLayout && m_nRightCol == -1;
    if (notLaidOut || r >= static_cast<int32_t>(m_rows.size()) ||
        c >= static_cast<int32_t>(m_columns.size())) {
        m_nPendingRow = r;
        m_nPendingCol = c;
        m_bPendingCell = true;
        *done = VARIANT_FALSE;
        return S_OK;
    }
    // Cleared before the move, so a cell that the owner makes pending from inside the events below
    // is not wiped out.
    m_bPendingCell = false;
    *done = platform::ToVariantBool(MoveActiveCell(r, c, doEvents != 0, false, false, false));
    // The editor is tested again only now because the move's events may have taken it away.
    if (m_pEditCtrl) m_pEditCtrl->SetDirty(false);
    return S_OK;
}

// Leaves the old cell, asks the owner about a change of row, sets the new cell, places the editor
// and reports the row focus. -1 means none. doEvents governs the row events only: leaving a cell
// fires its blur in either case. Owner code runs at several points, so positions are checked again
// after each of them.
bool CKXBriskList::MoveActiveCell(int32_t row, int32_t col, bool doEvents, bool force, bool ctrl,
                                  bool shift) {
    if (row != -1 && (row < 0 || row >= static_cast<int32_t>(m_rows.size()))) {
        KX_ASSERT_FAILED_MSG(u"Attempted to set an invalid Row!");
        return false;
    }
    if (col != -1 && (col < 0 || col >= static_cast<int32_t>(m_columns.size()))) {
        KX_ASSERT_FAILED_MSG(u"Attempted to set an invalid Column!");
        return false;
    }
    // A column that cannot be activated still lets its row become active, just without a cell.
    if (col != -1 && !CanActivateColumn(col)) col = -1;

    // A repeated move to the same cell fires no leave or row events; it only brings back the focus
    // and the caret. force skips this shortcut.
    if (row == m_nActiveRow && col == m_nActiveCol && !force) {
        if (m_pEditCtrl && !m_pEditCtrl->HasFocusWithin() && row != -1 && col != -1) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"m_pEditCtrl has lost focus\n");
            if (m_pEditCtrl->GetControlTypeCode() != 4) m_pEditCtrl->FocusEditWindow(true);
        }
        if (m_pEditCtrl && m_pEditCtrl->HasFocusWithin()) m_pEditCtrl->ShowEditCaret();
        return true;
    }

    const int32_t leftRow = m_nActiveRow;
    const int32_t leftCol = m_nActiveCol;
    // The editor's and the cell's events below may take the list out of its page, and the editor with it.
    const platform::CallHold editorHold(m_pEditCtrl ? &m_pEditCtrl->Control() : nullptr);
    if (m_pEditCtrl) m_pEditCtrl->ClosePopup();
    // The owner may bind fewer rows or columns inside each event: a cell it took away is not moved to.
    const auto targetGone = [&] {
        return (row != -1 && row >= static_cast<int32_t>(m_rows.size())) ||
               (col != -1 && col >= static_cast<int32_t>(m_columns.size()));
    };

    if (leftRow != -1 && leftCol != -1) {
        // The leave runs first and the other tests look at what it left behind. A refusal, an
        // emptied list or a vanished target ends the move before the new cell is set.
        if (LeaveCell(leftRow, leftCol) != LIST_FIRE_PROCEED || m_rows.empty() || targetGone()) return false;
    }

    if (doEvents) {
        // During the blur the owner moved to a third row, and its move wins. Leaving row 2 for row
        // 5, a handler that goes to row 3 ends this move; one that goes to row 5 lets it continue.
        if (m_nActiveRow != leftRow && m_nActiveRow != -1 && m_nActiveRow != row) return false;
        // The row the move leaves, even when the owner's blur took it away: the owner approves every row
        // the move brings the cell to.
        const int32_t fromRow = m_nActiveRow != -1 ? m_nActiveRow : leftRow;
        // Moving within a row needs no consent, and neither does the first move into a list
        // without an active row, unless forced.
        if ((fromRow != -1 && row != fromRow) || force) {
            const int32_t beforeRow = m_nActiveRow;
            const int32_t beforeCol = m_nActiveCol;
            // The target is set only while the row selection is being handled, and reads -1 again
            // afterwards.
            m_nTargetRow = row;
            m_nTargetCol = col;
            const KXListFireResult outcome = FireRowSelect(row, force, ctrl, shift);
            m_nTargetRow = -1;
            m_nTargetCol = -1;
            if (outcome != LIST_FIRE_PROCEED) {
                // The old cell has already had its blur, so a refused move tells the owner that
                // this cell has the focus again.
                if (m_nActiveRow != -1 && m_nActiveCol != -1) FireCtrlFocus();
                return false;
            }
            if (m_columns.empty()) return true;
            // The owner moved the cell itself: the move happened when the cell stands on its row.
            if (m_nActiveRow != beforeRow || m_nActiveCol != beforeCol)
                return row == -1 || m_nActiveRow == row;
            if (targetGone()) return false;
        }
    }

    if (m_nActiveRow >= 0 && m_nActiveRow < static_cast<int32_t>(m_rows.size())) {
        const KXListRow& active = m_rows[static_cast<size_t>(m_nActiveRow)];
        for (size_t i = 0; i < m_columns.size(); ++i) {
            KXListColumn& column = m_columns[i];
            if (!column.editor) continue;
            // A row may have fewer cells than the list has columns, so the index is tested first.
            if (i < active.cells.size() && active.cells[i].editable) column.editor->SetValueText(u"");
            column.editor = nullptr;
            column.editorHost = nullptr;
        }
    }

    // When the row stays the same, the repaint further down covers it.
    if (leftRow != row) RepaintRow(leftRow);
    // A move to row -1 drops the column but keeps the active row as it was.
    if (row >= 0) m_nActiveRow = row;
    m_nActiveCol = col;

    if (m_hWndEditHost) {
        if (m_nActiveCol == -1 || m_bMultiSelect ||
            !m_columns[static_cast<size_t>(m_nActiveCol)].activatable) {
            platform::ShowWindow(m_hWndEditHost, SW_HIDE);
        } else {
            // The editor waits as a single pixel outside the client area until ActivateCellEditor
            // gives it the cell's rectangle.
            platform::MoveWindow(m_hWndEditHost, -2, -2, 1, 1, true);
            // The editor's own blur while it is moved and refocused is no leave of the cell; a cell the owner
            // takes away meanwhile is, and the owner hears it.
            const bool activating = std::exchange(m_bActivatingEditor, true);
            // The result is not used: whether the move succeeded is judged below by where the
            // active cell stands.
            ActivateCellEditor(true);
            m_bActivatingEditor = activating;
        }
    }

    RepaintRow(m_nActiveRow);
    // The owner may take the new cell away, or move the cell itself, while the editor takes the focus:
    // then the move did not bring the cell here, and no row focus is told of it.
    if ((row != -1 && m_nActiveRow != row) || m_nActiveCol != col) return false;
    if (doEvents && m_nActiveRow != -1 && m_nActiveCol != -1) FireRowFocus();
    return true;
}

KXListFireResult CKXBriskList::LeaveCell(int32_t row, int32_t col) {
    if (m_pEditCtrl) {
        // Text still being composed in an input method is committed first, so that the editor
        // holds it when the owner hears the blur.
        m_pEditCtrl->CommitImeComposition();
        m_pEditCtrl->FireRecorderEvent(REQID_SETVALUE);
    }
    return FireCtrlBlur(row, col);
}

void CKXBriskList::RefocusEditor(bool restoreSelection) {
    if (m_pEditCtrl && m_nActiveRow != -1 && m_nActiveCol != -1)
        m_pEditCtrl->FocusEditWindow(restoreSelection);
}

void CKXBriskList::CreateCellEditor() {
    m_pEditCtrl = CKXListCellEditor::Create(m_hWnd, this);
    m_hWndEditHost = m_pEditCtrl ? m_pEditCtrl->Host() : nullptr;
    platform::RegisterDragDrop(m_hWnd, &m_dropTarget);
}

// Puts the one shared editor on the active cell. True does not promise an editor there: it is also
// returned when no editor exists or when the owner moved the cell meanwhile. False means an
// unusable row or column, or a row whose cells have not come.
bool CKXBriskList::ActivateCellEditor(bool restoreSelection) {
    if (!CanActivateColumn(m_nActiveCol)) return false;
    for (KXListColumn& column : m_columns) {
        column.editor = nullptr;
        column.editorHost = nullptr;
    }
    // Scrolling comes before the rectangle is worked out, because column.x is read for it
    // afterwards.
    if (!ScrollActiveColumnIntoView()) KX_ASSERT_FAILED_MSG(u"Cannot show the active field.");
    if (!m_pEditCtrl || !m_hWndEditHost) return true;

    KXListColumn& column = m_columns[static_cast<size_t>(m_nActiveCol)];
    column.editor = m_pEditCtrl.get();
    column.editorHost = m_hWndEditHost;
    CKXJGenCtrl& control = m_pEditCtrl->Control();
    // Moving the focus below fires the editor's events, in which the owner may bind other rows and columns
    // or take the list out of its page (and the editor with it).
    const platform::CallHold editorHold(&control);
    control.SetControlTypeCode(MapColumnTypeToControlType(column.uiType));
    control.SetReadOnly(!IsCellEditable(m_nActiveRow, m_nActiveCol));
    if (m_nActiveRow < 0 || m_nActiveRow >= static_cast<int32_t>(m_rows.size()) ||
        !CanActivateColumn(m_nActiveCol))
        return false;

    const KXListRow& row = m_rows[static_cast<size_t>(m_nActiveRow)];
    const int x = m_rcClient.left + column.x;
    const int y = m_rcClient.top + row.y;
    // One pixel inside the cell on each side: with the client area at 0, a column at 100 that is
    // 80 wide gives 101 to 179.
    RECT rect{x + 1, y + 1, x + column.width - 1, y + row.height - 1};
    const int32_t controlType = control.GetControlTypeCode();
    if (controlType == CTRL_CHECKBOX || controlType == CTRL_RADIO) {
        control.SetTextAlignment(LIST_ALIGN_CENTER);
        control.SetBackgroundColor(m_style.activeRowBackground);
    } else if (column.uiType == LIST_TYPE_TEXTAREA) {
        // A text area opens large enough to write in: at least 200 wide and half the list high, growing
        // downward from a row in the upper half and upward from one in the lower half.
        control.SetTextAlignment(LIST_ALIGN_LEFT);
        control.SetBackgroundColor(RGB(255, 255, 255));
        const int half = (m_rcClient.bottom - m_rcClient.top) / 2;
        // With the client area at 0, 0 and a list 300 high, half is 150. A column at 100 and 80
        // wide spans 99 to 299. A row at 40 opens from 39 to 190; a row at 200, 20 high, opens
        // from 72 to 222.
        rect.left = x - 1;
        rect.right = std::max(x + column.width + 2, rect.left + 200);
        if (row.y < half) {
            rect.top = y - 1;
            rect.bottom = y + half;
        } else {
            rect.bottom = y + row.height + 2;
            rect.top = rect.bottom - half;
        }
    } else {
        control.SetTextAlignment(column.alignment);
        if (column.uiType != LIST_TYPE_INKDATA) control.SetBackgroundColor(RGB(255, 255, 255));
    }
    const int barWidth = VScrollbarWidth();
    // Keeps the editor clear of the vertical scrollbar by narrowing it; its left edge stays. With
    // the data ending at 500 and a bar of 17, a right edge of 490 becomes 483.
    if (rect.right + barWidth >= m_nDataRight) rect.right = m_nDataRight - barWidth;
    platform::MoveWindow(m_hWndEditHost, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                         false);

    // A row whose cells have not come yet has no value to edit: the editor stays where it was put.
    if (static_cast<size_t>(m_nActiveCol) >= row.cells.size()) return false;
    const KXListCell& cell = row.cells[static_cast<size_t>(m_nActiveCol)];
    control.SetValueText(cell.editValue);
    // Cleared after the value is loaded, so that loading does not count as an edit by the user.
    control.put_Dirty(VARIANT_FALSE);
    control.SetAttribute(JGC_ATTR_TEXTRTL, Bool(column.textRtl));
    control.SetAttribute(JGC_ATTR_INPUTMETHOD, VARIANT(BSTR(column.inputMethod)));

    // What the focus events may change is taken before they run.
    const bool currency = column.uiType == LIST_TYPE_CURRENCY;
    // Copies and not references: the cell itself may be gone once the owner has bound other rows.
    const std::u16string currencyCode = cell.currencyCode;
    const std::u16string exchangeDate = cell.exchangeDate;
    std::u16string props;
    if (m_bAutomationOn) {
        // The strings are told apart by position, so the order and the empty fifth one must stay.
        const CKXAtlStringArray items{column.name,
                                      column.heading,
                                      column.required ? u"Y" : u"N",
                                      column.typeName,
                                      u"",
                                      u"OBJTYPE_CONTROL",
                                      column.typeName == u"password" ? u"Y" : u"N"};
        CKXAxUtil::EncodeStringArray(items, props);
    }
    const int32_t activeRow = m_nActiveRow;
    const int32_t activeCol = m_nActiveCol;

    platform::ShowWindow(m_hWndEditHost, SW_SHOWNORMAL);
    // The focus passes through the list window first, so an editor that already had it loses it
    // and gets it anew. When MoveActiveCell is the caller, m_bActivatingEditor keeps the resulting
    // blur from being taken for a leave.
    platform::SetFocus(m_hWnd);
    // Unless a select-all is pending, the saved selection goes back to the start, since positions
    // from the previous cell's text mean nothing here.
    if (!CKXJGenCtrl::SelectAllPending()) control.SetSavedSelection(0, 0);
    control.FocusEditWindow(restoreSelection);
    // The owner moved the active cell or let go of the editor meanwhile: the cell is no longer this one's.
    if (!m_pEditCtrl || &m_pEditCtrl->Control() != &control || m_nActiveRow != activeRow ||
        m_nActiveCol != activeCol)
        return true;

    if (currency) {
        // An empty code or date leaves the control's present setting alone.
        if (!currencyCode.empty()) control.SetCurrencyCode(currencyCode);
        if (!exchangeDate.empty()) control.SetExchangeDate(exchangeDate);
    }
    if (m_bAutomationOn) control.SetAutomationProperties(m_spApp.Get(), m_pSelfAutomation, BSTR(props));
    return true;
}

void CKXBriskList::MoveToNextCell(bool backward) {
    if (m_bMultiSelect) return;
    const auto columnCount = static_cast<int32_t>(m_columns.size());
    int32_t row = m_nActiveRow;
    int32_t col = -1;
    bool wrapped = false;
    if (backward) {
        // Looks leftward in the same row for the nearest column that can be activated, and goes to
        // the row above only when there is none.
        for (int32_t c = m_nActiveCol - 1; c >= 0 && col == -1; --c)
            if (CanActivateColumn(c)) col = c;
        if (col == -1) {
            --row;
            const int32_t lastVisible = GetLastVisibleColumn();
            // With 2 frozen columns, a last visible column of 1 is taken as it is; a last visible
            // column of 5 leads to the list's last column instead.
            col = lastVisible < m_nFrozenCols ? lastVisible : columnCount - 1;
        }
    } else {
        for (int32_t c = m_nActiveCol + 1; c < columnCount && col == -1; ++c)
            if (CanActivateColumn(c)) col = c;
        if (col == -1) {
            ++row;
            wrapped = true;
            // Stands if no column can be activated; MoveActiveCell then makes the row active
            // without a cell. Otherwise the loop picks the first usable column: with three usable
            // ones, row 0 column 2 leads to row 1 column 0.
            col = columnCount - 1;
            for (int32_t c = 0; c < columnCount; ++c)
                if (CanActivateColumn(c)) {
                    col = c;
                    break;
                }
        }
    }
    // There is no wrap from the last row to the first or back: past either end the active cell
    // stays where it is.
    if (row < 0 || row >= static_cast<int32_t>(m_rows.size()) || col < 0 || col >= columnCount) return;
    if (MoveActiveCell(row, col, true, false, false, false)) return;
    if (wrapped) ScrollLeftEdge();
    // Reached when the move did not go through: the editor gets the focus back, provided a cell is
    // still active.
    RefocusEditor(true);
}

// ---- The editor's events. ----

HRESULT CKXBriskList::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t, VARIANT_BOOL* proceed) {
    if (!proceed) return E_POINTER;
    *proceed = VARIANT_TRUE;
    // The editor's event becomes the list's own, whose owner may let go of the list meanwhile.
    const platform::CallHold hold(this);
    // Taken once, before any event is fired. Enter, focus and pick events that arrive when no cell
    // is active are not passed on.
    const bool cellActive = m_nActiveRow != -1 && m_nActiveCol != -1;
    // The outcomes of the list's own events are dropped here, so an owner's refusal does not reach
    // the editor through proceed.
    switch (event) {
        case EVENT_ONBLUR:
            // Losing the focus leaves the cell but keeps its row: from row 2, column 1 the owner
            // hears a blur for {3, 2} and the column becomes -1. A blur that comes during a leave
            // already under way, or while the list itself places the editor, is ignored.
            if (!IsBusy(EVENT_ONCTRLBLUR) && !m_bActivatingEditor)
                MoveActiveCell(m_nActiveRow, -1, true, false, false, false);
            break;
        case EVENT_ONCALLZOR:
            FireCallZor(data);
            break;
        case EVENT_ONEDITFIELD:
            FireEditField();
            break;
        case EVENT_ONENTERKEY:
            if (cellActive) FireCtrlEnterKey();
            break;
        case EVENT_ONFOCUS:
            if (cellActive) FireCtrlFocus();
            break;
        case EVENT_ONLBSELECT:
            // A selection that happens while the owner is handling the cell's focus event is not
            // reported.
            if (!IsBusy(EVENT_ONCTRLFOCUS)) FireListSelect();
            break;
        case EVENT_ONPICK:
            if (cellActive) FireCtrlPick();
            break;
        case EVENT_ONTAB:
            // A negative key state means that Shift is down, which turns the direction round. The
            // Tab is answered with a false proceed, even if the cell could not move.
            MoveToNextCell(platform::GetKeyState(VK_SHIFT) < 0);
            *proceed = VARIANT_FALSE;
            break;
        case EVENT_ONDBLCLKROW: {
            const VARIANT& value = data.Dereference();
            const SAFEARRAY* array = value.parray();
            VARIANT y;
            VARIANT x;
            // The editor sends y first and x second, both as 32-bit integers in screen
            // coordinates; other data is rejected before a position is used.
            if (value.vt() != (VT_ARRAY | VT_VARIANT) || !array || array->ElementCount() < 2 ||
                FAILED(array->GetElement({0}, &y)) || FAILED(array->GetElement({1}, &x)) || y.vt() != VT_I4 ||
                x.vt() != VT_I4)
                return DISP_E_TYPEMISMATCH;
            if (IsBusy(EVENT_ONCTRLFOCUS)) break;
            POINT point{x.lVal(), y.lVal()};
            if (m_hWnd) platform::ScreenToClient(m_hWnd, &point);
            const HitResult hit = HitTest(point);
            // Only hits on a cell or its content count as a double click on a row; headings and
            // scroll areas do not.
            if (hit.area == LIST_HIT_VALUE || hit.area == LIST_HIT_LINK || hit.area == LIST_HIT_CELL)
                FireDblClkRow(hit.row);
            break;
        }
        default:
            break;
    }
    return S_OK;
}
