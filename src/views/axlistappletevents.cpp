// The list applet as its list control's and alpha tab's callback: the events with their data forms checked
// and dispatched, the in-place cell editing (an editor getting and losing the focus, its value committed to
// the business component, the columns' script handlers, the Enter key), the list's focus, highlight and
// activation, and the multi-selection marks.
#include <span>
#include <vector>

#include "app/axapp.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "views/axlistapplet.h"
#include "views/axview.h"

namespace {

// The element types an event's array must hold, in order; VT_EMPTY admits any element.
using Form = std::initializer_list<VARTYPE>;

// The elements of event data of the form [types...]: a SAFEARRAY of VARIANTs holding at least that many
// elements of those types. Empty when the data has another form.
std::vector<VARIANT> ArrayOfForm(const VARIANT& data, Form form) {
    const VARIANT& value = data.Dereference();
    const SAFEARRAY* array = value.parray();
    if (!array || value.vt() != (VT_ARRAY | VT_VARIANT) || array->Dimensions() != 1 ||
        array->ElementCount() < form.size())
        return {};
    // The lower bound is read rather than assumed, since a SAFEARRAY may start at an index other
    // than 0. The next index is that bound plus the number of elements already collected: with a
    // bound of 1 and two elements taken, the third is read at index 3.
    int32_t lower = 0;
    (void)array->GetLBound(1, &lower);
    std::vector<VARIANT> elements;
    for (const VARTYPE type : form) {
        VARIANT element;
        // A failed read or a wrong type throws away what was collected so far, so a caller sees
        // either the whole form or nothing. The callers pass forms with at least one type, which
        // lets them take an empty result as a mismatch.
        if (FAILED(array->GetElement({lower + static_cast<int32_t>(elements.size())}, &element))) return {};
        const VARIANT& plain = element.Dereference();
        if (type != VT_EMPTY && plain.vt() != type) return {};
        elements.push_back(plain);
    }
    return elements;
}

// VARIANT_TRUE is -1, so a flag that arrives as 1 counts as false here.
bool IsTrue(const VARIANT& value) { return value.boolVal() == VARIANT_TRUE; }

}  // namespace

// ----- Dispatch -----

HRESULT CKXAxListApplet::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t /*callbackId*/,
                                        VARIANT_BOOL* answer) {
    // The name table is indexed only after the range check; a negative event turns into a huge
    // size_t and also ends up with the empty name.
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxListApplet::OnControlEvent Name[%s] Event[%s]\n", m_name,
             static_cast<size_t>(event) < EventTypeNames.size() ? EventTypeNames[event] : u"");
    // The answer is set to false before anything else can return, so the early exits below,
    // whether errors or S_OK, leave a defined value with the caller.
    if (!answer) return E_POINTER;
    *answer = VARIANT_FALSE;
    // Before the UI is ready an event is not an error: it is swallowed with S_OK and a false
    // answer.
    if (!IsUIReady()) return S_OK;

    const VARIANT& value = data.Dereference();
    bool result = false;
    // Handlers report bad arguments by throwing ComError, for example OnCellFocus for a column
    // past the end. The catch below turns that into the returned HRESULT, and the answer stays
    // false.
    try {
        switch (event) {
            case EVENT_ONCALLZOR:
                if (value.vt() != VT_BSTR) return DISP_E_TYPEMISMATCH;
                result = CallZORFromList(value.bstrVal().Text());
                break;
            case EVENT_ONCONTEXTMENU: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                // The sense is reversed: the answer is true when ShowContextMenu returned false.
                result = !ShowContextMenu(args[0].lVal(), args[1].lVal());
                break;
            }
            case EVENT_ONEDITFIELD: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = EditField(args[0].lVal(), args[1].lVal());
                break;
            }
            case EVENT_ONFOCUS:
                // Unlike most cases, data of another type is no mismatch here; it merely answers
                // false.
                result = value.vt() == VT_BSTR &&
                         platform::EqualsNoCase(value.bstrVal().Text(), u"ALPHATABCTRL_FOCUS");
                break;
            case EVENT_ONLBSELECT: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = OnListBoxSelect(args[0].lVal(), args[1].lVal());
                break;
            }
            case EVENT_ONCLICK: {
                // One event serves two sources: a plain string is a click on the alpha tab, while
                // a click in the list brings an array.
                if (value.vt() == VT_BSTR) {
                    result = HandleAlphaTabClick(value.bstrVal().Text());
                    break;
                }
                // The array is checked for its form alone. Its values are not used, because the
                // click does no more than make this applet the view's active one.
                if (ArrayOfForm(data, {VT_I4, VT_I4, VT_BSTR}).empty()) return DISP_E_TYPEMISMATCH;
                result = ActivateInView();
                break;
            }
            case EVENT_ONCLICKHIER: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_BOOL});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = ExpandCollapseRow(args[0].lVal(), IsTrue(args[1]));
                break;
            }
            case EVENT_ONCLICKLINK: {
                // The third element may have any type because it is never read; it still has to be
                // present so that the string stays at index 3.
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4, VT_EMPTY, VT_BSTR});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = Drilldown(args[0].lVal(), args[1].lVal(), args[3].bstrVal().Text());
                break;
            }
            case EVENT_ONCLICKSORT: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_BSTR});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = SortColumn(args[0].lVal(), args[1].bstrVal().Text());
                break;
            }
            case EVENT_ONCOLREPOS: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = OnColumnReposition(args[0].lVal(), args[1].lVal());
                break;
            }
            case EVENT_ONCOLRESIZE:
                if (value.vt() != VT_I4) return DISP_E_TYPEMISMATCH;
                (void)OnColumnResize(value.lVal());
                // The outcome of the resize is ignored, so a resize with well-formed data answers
                // true.
                result = true;
                break;
            case EVENT_ONCTRLBLUR: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = OnCellBlur(args[0].lVal(), args[1].lVal());
                break;
            }
            case EVENT_ONCTRLENTERKEY:
                result = OnCellEnterKey();
                break;
            case EVENT_ONCTRLFOCUS: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result = OnCellFocus(args[0].lVal(), args[1].lVal());
                break;
            }
            case EVENT_ONCTRLPICK: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_I4});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                CKXAxControl* column = ColumnAt(args[1].lVal());
                if (!column) return E_INVALIDARG;
                result = column->OnPick();
                break;
            }
            case EVENT_ONDBLCLKROW:
                // The row number is checked for its type but not passed on. The default method's
                // result is dropped too, and the answer is true.
                if (value.vt() != VT_I4) return DISP_E_TYPEMISMATCH;
                (void)InvokeDefaultMethod();
                result = true;
                break;
            case EVENT_ONLAYOUT:
                if (value.vt() != VT_I4) return DISP_E_TYPEMISMATCH;
                result = OnListLayout(value.lVal());
                break;
            case EVENT_ONROWFOCUS:
                if (value.vt() != VT_I4) return DISP_E_TYPEMISMATCH;
                // Without a view there is nothing to activate and the focus is accepted. A refusal
                // gives a false answer without the ProcessError call that ActivateInView makes.
                result = !m_pView || m_pView->SetActiveApplet(this, false);
                break;
            case EVENT_ONROWSELECT: {
                const auto args = ArrayOfForm(data, {VT_I4, VT_BOOL, VT_BOOL, VT_BOOL});
                if (args.empty()) return DISP_E_TYPEMISMATCH;
                result =
                    PositionOnRow(args[0].lVal(), IsTrue(args[1]), IsTrue(args[2]), IsTrue(args[3]), false);
                break;
            }
            case EVENT_ONVSCROLL:
                if (value.vt() != VT_BSTR) return DISP_E_TYPEMISMATCH;
                result = OnNavigationKey(value.bstrVal().Text());
                break;
            case EVENT_ONDROPBOOKMARK:
                result = GetBookmarkURL();
                break;
            case EVENT_GETDATAOBJ:
                result = OnGetDataObject();
                break;
            case EVENT_ONFILEDROP:
                if (value.vt() != VT_BSTR) return DISP_E_TYPEMISMATCH;
                result = UploadDroppedFile(value.bstrVal().Text());
                break;
            case EVENT_DROP: {
                const SAFEARRAY* array = value.parray();
                if (!array || array->Dimensions() != 1 || array->ElementCount() < 2)
                    return DISP_E_TYPEMISMATCH;
                int32_t lower = 0;
                (void)array->GetLBound(1, &lower);
                VARIANT format;
                VARIANT object;
                // The pair must be a VT_UI4 format followed by a VT_UNKNOWN object, read at the
                // array's own lower bound and the index after it. Both are dereferenced before the
                // type test, so values passed by reference are accepted too.
                if (FAILED(array->GetElement({lower}, &format)) ||
                    FAILED(array->GetElement({lower + 1}, &object)) || format.Dereference().vt() != VT_UI4 ||
                    object.Dereference().vt() != VT_UNKNOWN)
                    return DISP_E_TYPEMISMATCH;
                result = HandleDrop(format.Dereference().ulVal(), object.Dereference().punkVal());
                break;
            }
            default:
                // An event with no case here succeeds with a false answer, so the sender cannot
                // mistake it for a failed call.
                return S_OK;
        }
    } catch (const platform::ComError& error) {
        return error.hr();
    }
    *answer = platform::ToVariantBool(result);
    return S_OK;
}

// True means the caller may go on. On a refusal the view has already been told to process the
// error, so callers such as ActivateColumn just stop and need not report it again.
bool CKXAxListApplet::ActivateInView() {
    if (!m_pView) return true;
    if (m_pView->SetActiveApplet(this, false)) return true;
    m_pView->ProcessError();
    return false;
}

bool CKXAxListApplet::CallZORFromList(std::u16string_view text) {
    CKXAtlStringArray items;
    (void)CKXAxUtil::DecodeStringArray(text, items);
    // The decoded list is read as name and value pairs, so an odd count is rejected before a
    // request is built: three items throw E_INVALIDARG, which OnControlEvent returns. An empty
    // list passes and sends a request without properties.
    if (items.GetCount() % 2 != 0) throw platform::ComError(E_INVALIDARG);
    CKXAxPropertySet request;
    for (size_t i = 0; i < items.GetCount(); i += 2)
        request.SetProperty(items[i], items[i + 1]);
    // The reply is dropped and so is the call's result; true means that the request was made, not
    // that it succeeded.
    CKXAxPropertySet reply;
    (void)GetAxApp().CallZOR(this, request, reply);
    return true;
}

// ----- In-place cell editing -----

bool CKXAxListApplet::OnCellFocus(int32_t row, int32_t column) {
    if (row < 1 || column < 1) KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::OnCellFocus: row or column below 1.");
    if (column > static_cast<int32_t>(m_listColArray.size())) throw platform::ComError(E_INVALIDARG);
    // A column below 1 gives a null target, which the steps below tolerate; a column past the end
    // has already thrown. Columns count from 1 in the events and from 0 in the array, so column 3
    // is element 2.
    CKXAxControl* target = column >= 1 ? m_listColArray[static_cast<size_t>(column - 1)].get() : nullptr;
    // Recorded even if activation fails later: CommitCellValue looks at this column's
    // m_bLeavingField, and OnCellEnterKey may fall back on it.
    m_pLastFocusColumn = target;
    m_bIgnoreBlur = false;
    // A focus event raised while a column script runs is accepted without activating the cell, so
    // a script that moves the focus does not start another script from here.
    if (m_bInColumnEventHandler) return true;
    // The list asks for a row change only when it had a row of its own to leave: where none of its rows
    // holds the active record (it stands off the rows on show), the cell clicked first opens with no row
    // change asked, and what the user typed there went to the record off the list. The row clicked becomes
    // the active record before its cell takes anything; when it cannot, the editor closes.
    if (m_spList && !InQuery() && row >= 1 && row - 1 != m_activeRow && !m_pActiveControl) {
        VARIANT_BOOL done = VARIANT_FALSE;
        // Both tests are needed: the move can be reported as done while the active row is still
        // not the one clicked.
        if (!PositionOnRow(row, false, false, false, false) || row - 1 != m_activeRow) {
            // The list goes back to the active record's row if that row is on show, and to row 0
            // otherwise: an active row of 4 among 10 gives 5, an active row of -1 gives 0.
            const int32_t shown = m_activeRow >= 0 && m_activeRow < m_listRowCount ? m_activeRow + 1 : 0;
            (void)m_spList->SetActiveCell(shown, 0, 0, &done);
            return false;
        }
        // Posting what was pending before the move took the focus from the cell's editor: the cell, now on
        // the active record, takes it back.
        if (!m_pActiveControl) (void)m_spList->SetActiveCell(row, column, 1, &done);
        // Success is judged by m_pActiveControl, which ActivateColumn sets, and not by what the
        // list reported in done.
        return m_pActiveControl != nullptr;
    }
    const bool ok = column >= 1 && ActivateColumn(static_cast<size_t>(column - 1));
    // A check box has its third state in query mode only. This comes after ActivateColumn because
    // that call is what fetches the column's current editor.
    if (target && target->m_uiType == u"JCheckBox" && target->m_spCtrl)
        (void)target->m_spCtrl->SetAttribute(JGC_ATTR_TRISTATECHECKBOX,
                                             VARIANT(platform::ToVariantBool(InQuery())));
    if (ok) RunColumnScript(u"onfocus", column);
    return ok;
}

// Makes a column the active one: fetches the list's editor for it, records the value before
// editing, sets the editor up and shows the prompt. It refuses while another column is active, so
// the earlier cell must first have been left through CommitCellValue, which clears
// m_pActiveControl.
bool CKXAxListApplet::ActivateColumn(size_t index) {
    if (m_pActiveControl || index >= m_listColArray.size()) return false;
    if (!ActivateInView()) return false;
    CKXAxControl& column = *m_listColArray[index];

    // The old editor is released before the list is asked for the present one. If the list has
    // none, the column is left with a null editor instead of a stale one, and the code that uses
    // it tests for that.
    column.m_spCtrl.Reset();
    platform::ComPtr<IDispatch> editor;
    if (m_spList && SUCCEEDED(m_spList->GetActiveControl(editor.Receive())) && editor)
        (void)editor.As(&column.m_spCtrl);

    // This is the value CommitCellValue compares with later to decide whether the field change is
    // announced. For a check box it stays empty.
    m_fieldValue.clear();
    if (column.m_uiType != u"JCheckBox") GetCellEditValue(m_activeRow, &column, m_fieldValue);

    const bool inQuery = InQuery();
    if (column.m_spCtrl) {
        IKXJGenCtrl& native = *column.m_spCtrl;
        (void)native.SetAttribute(JGC_ATTR_QUERYMODE, VARIANT(platform::ToVariantBool(inQuery)));
        // Query mode sets -1 in place of the column's own limit, since a search expression can be
        // longer than the field. Otherwise a missing size means 250: an m_maxSize of 0 gives 250,
        // one of 40 gives 40.
        const int32_t maxLength = inQuery ? -1 : column.m_maxSize < 1 ? 250 : column.m_maxSize;
        (void)native.SetAttribute(JGC_ATTR_MAXLENGTH, VARIANT(maxLength));
        (void)native.SetAttribute(JGC_ATTR_DISPLAYFORMAT, VARIANT(BSTR(column.m_displayFormat)));
    }

    platform::ComPtr<IHTMLWindow2> window;
    platform::ComPtr<IHTMLWindow2> top;
    if (m_spDoc && SUCCEEDED(m_spDoc->get_parentWindow(window.Receive())) && window) {
        if (SUCCEEDED(window->get_top(top.Receive())) && top) (void)top->put_defaultStatus(BSTR(u""));
        (void)window->put_status(BSTR(column.m_promptText));
    }

    SetSelectedControl(&column);
    // A column becomes active even if no editor was found for it, so having an active control does
    // not guarantee a non-null m_spCtrl.
    m_pActiveControl = &column;
    if (column.m_bQueryWatermark) ShowQueryMessage(true);
    return true;
}

platform::ComPtr<IKXJGenCtrl> CKXAxListApplet::UnnamedEditor() {
    // The editor the list opened in a cell whose focus the application refused (the events that follow a
    // failed request are cancelled), the user typing into it: its blur commits it to the cell's column.
    platform::ComPtr<IDispatch> editor;
    platform::ComPtr<IKXJGenCtrl> native;
    VARIANT_BOOL focused = VARIANT_FALSE;
    // The order of the tests matters, as each interface is obtained before the next test uses it.
    // The focus test rejects an editor the list still holds after the user has gone elsewhere.
    if (m_pActiveControl || !m_spList || FAILED(m_spList->GetActiveControl(editor.Receive())) || !editor ||
        FAILED(editor.As(&native)) || !native || FAILED(native->HasFocus(&focused)) ||
        focused != VARIANT_TRUE)
        return {};
    return native;
}

bool CKXAxListApplet::OnCellBlur(int32_t row, int32_t column) {
    // A box of the application's own takes the focus while it is up: the user has not left the cell, which
    // stays the active one with what the user typed.
    if (GetAxApp().IsBusyHeld()) return false;
    if (!m_bInColumnEventHandler) {
        // An applet without a parent that has a popup applet commits only if the popup was
        // visible. In the other case the blur is taken as passing: nothing is written, and the
        // dirty mark is saved below.
        const bool commits = m_pParentApplet || !m_pPopupApplet || GetAxApp().PopupWasVisible();
        if (commits && !m_bIgnoreBlur) {
            if (row < 1 || column < 1)
                KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::OnCellBlur: row or column below 1.");
            // The clamp keeps a column of 0 from wrapping to a huge index in the cast. When the
            // commit is refused the onblur script does not run and the cell stays active.
            if (!CommitCellValue(static_cast<size_t>(std::max(column - 1, 0)), false)) return false;
            RunColumnScript(u"onblur", column);
            return true;
        }
        if (m_pActiveControl && m_pActiveControl->m_spCtrl) {
            VARIANT_BOOL dirty = VARIANT_FALSE;
            (void)m_pActiveControl->m_spCtrl->get_Dirty(&dirty);
            // DoSetAppletActive puts this mark back on the editor when the applet becomes active
            // again, so the typed value is still committed by a later blur.
            m_bSavedDirtyFlag = dirty == VARIANT_TRUE;
        }
    }
    // The request to ignore a blur holds for one blur. OnCellFocus clears it as well, so it cannot
    // carry over to the next cell.
    m_bIgnoreBlur = false;
    return true;
}

bool CKXAxListApplet::OnListBoxSelect(int32_t row, int32_t column) {
    if (row < 1 || column < 1)
        KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::OnListBoxSelect: row or column below 1.");
    CKXAxControl* target = ColumnAt(column);
    if (column > static_cast<int32_t>(m_listColArray.size())) throw platform::ComError(E_INVALIDARG);
    // A pick is committed at once only for a column that posts its changes immediately; for others
    // the value waits for the blur. Picks made while a column script runs are accepted without a
    // commit.
    if (m_bInColumnEventHandler || !IsPostChangesControl(target)) return true;
    // The column is kept active because the user is still in the cell. The later blur finds the
    // editor no longer dirty and does not write the value a second time.
    if (!CommitCellValue(static_cast<size_t>(column - 1), true)) return false;
    RunColumnScript(u"onblur", column);
    return true;
}

// Takes the typed value from the column's editor, stores it as a search specification in query
// mode or as a field value otherwise, then cleans the editor. False means the value was refused:
// the editor keeps its dirty mark and the column stays active, so callers must not treat the cell
// as left.
bool CKXAxListApplet::CommitCellValue(size_t index, bool bKeepActive) {
    // While the last focused column is marked as leaving its field, the commit reports success
    // without reading or clearing anything.
    if (m_pLastFocusColumn && m_pLastFocusColumn->m_bLeavingField) return true;
    if (index >= m_listColArray.size()) throw platform::ComError(E_INVALIDARG);
    CKXAxControl* column = m_listColArray[index].get();
    if (!column) return true;
    // The list may have put its editor in the cell while the application refused the cell's focus (the
    // events that follow a failed request are cancelled): the applet then names no active control and the
    // column holds no editor, yet what the user typed there is in the list's editor, and is taken from it.
    if (!column->m_spCtrl && m_spList) {
        platform::ComPtr<IDispatch> editor;
        if (SUCCEEDED(m_spList->GetActiveControl(editor.Receive())) && editor)
            (void)editor.As(&column->m_spCtrl);
    }

    std::u16string value;
    GetCellEditValue(m_activeRow, column, value);
    VARIANT_BOOL dirty = VARIANT_FALSE;
    if (column->m_spCtrl) (void)column->m_spCtrl->get_Dirty(&dirty);
    // An untouched editor skips the writing and goes straight to the clean-up, so merely passing
    // through a cell changes no record.
    if (dirty == VARIANT_TRUE) {
        if (InQuery()) {
            // A column without a field name has nothing to search on, so its value is passed over
            // without an error.
            if (!column->m_fieldName.empty() && !m_pBusComp->SetFieldSearchSpec(column->m_fieldName, value)) {
                m_pBusComp->ProcessError();
                return false;
            }
        } else if (CanUpdateControl(column->GetName()) &&
                   (IsPrivateField(column->GetName()) || (m_pBusComp && m_pBusComp->GetActiveRow() >= 0))) {
            // Holds the typed value for as long as the update runs. It is cleared after a success
            // and is still set when the update is refused.
            m_pendingValue = value;
            if (!UpdateControlValue(column, value)) {
                ProcessError();
                // The refused value's cell is opened again for the user to correct. Rows are
                // passed counting from 1, so an active row of 0 becomes row 1.
                VARIANT_BOOL done = VARIANT_FALSE;
                if (m_spList) {
                    (void)m_spList->SetActiveCell(m_activeRow + 1, column->m_colNum, 1, &done);
                    (void)m_spList->SetCellEditable(m_activeRow + 1, column->m_colNum, 1);
                }
                return false;
            }
            if (!column->m_fieldName.empty()) {
                // The value is read back after the update, as it may differ from what was typed.
                // The change is announced only if it differs from the value recorded on focus, so
                // typing the original value again announces nothing.
                std::u16string current;
                GetControlValue(column, false, current);
                if (current != m_fieldValue) FireOnChangeFieldValue(column->m_fieldName, current);
            }
            m_pendingValue.clear();
        }
    }
    // Clearing the dirty mark is what keeps a second commit of the same cell from writing again.
    // Query mode is switched off here and set afresh by ActivateColumn the next time the cell
    // opens.
    if (column->m_spCtrl) {
        (void)column->m_spCtrl->put_Dirty(VARIANT_FALSE);
        (void)column->m_spCtrl->SetAttribute(JGC_ATTR_QUERYMODE, VARIANT(VARIANT_FALSE));
    }
    if (!bKeepActive && m_pActiveControl) {
        // The focus is remembered and the watermark checked while m_pActiveControl still points at
        // the column; both must come before it is cleared.
        RememberLastFocus();
        if (m_pActiveControl->m_bQueryWatermark) ShowQueryMessage(false);
        m_pActiveControl = nullptr;
    }
    return true;
}

void CKXAxListApplet::RunColumnScript(std::u16string_view event, int32_t column) {
    CKXAxControl* target = ColumnAt(column);
    if (!target) throw platform::ComError(E_INVALIDARG);
    const std::u16string* script = target->m_scriptMap.Find(event);
    // Having no script for the event is the normal case and not an error, unlike a column number
    // that names no column.
    if (!script) return;
    // While this flag is set, focus, blur and pick events caused by the script neither commit a
    // value nor start another script. Without it a handler that moves the focus could re-enter
    // itself.
    m_bInColumnEventHandler = true;
    platform::ComPtr<IHTMLWindow2> frame;
    if (!GetAxApp().GetViewShadowFrame(frame.Receive()) || !frame || !CKXAxUtil::EvalJS(frame.Get(), *script))
        KX_ASSERT_FAILED_MSG(u"The column's script handler could not be run.");
    m_bInColumnEventHandler = false;
}

bool CKXAxListApplet::OnCellEnterKey() {
    // On major version 7 of Internet Explorer the key can find no active control, so the column
    // last focused stands in for it.
    if (CKXAxUtil::GetIEMajorVersion(GetUAStr()) == 7 && !m_pActiveControl)
        m_pActiveControl = m_pLastFocusColumn;
    // With no column to take the key, the event is answered with true.
    return m_pActiveControl ? m_pActiveControl->OnEnterKey() : true;
}

bool CKXAxListApplet::OnListLayout(int32_t height) {
    // The list has laid its columns out: those frozen when the view was last shown freeze again.
    if (!m_frozenColumnToRestore.empty()) RestoreFrozenColumns();
    platform::ComPtr<IHTMLElement> container;
    platform::ComPtr<IHTMLStyle> style;
    // A missing container or style is not a failure of the layout: there is simply no height to
    // adjust.
    if (!GetElementById(u"k_" + m_id + u"_ld", container.Receive()) || !container ||
        FAILED(container->get_style(style.Receive())) || !style)
        return true;
    int32_t current = 0;
    (void)style->get_pixelHeight(&current);
    // The height is written only when it differs, so a repeated layout of the same height touches
    // neither the page nor the popup. The popup is resized only for an applet that has a parent.
    if (current != height) {
        (void)style->put_pixelHeight(height);
        if (m_pParentApplet) (void)GetAxApp().AutoSizePopup();
    }
    return true;
}

// ----- Focus, highlight and activation -----

bool CKXAxListApplet::IsColumnEditable(const CKXAxControl& column) {
    // In query state, or without a business component, the column counts as editable without
    // asking CanUpdateControl. This is looser than IsCellTyped, which always asks it first.
    if (!m_pBusComp || m_pBusComp->IsInQueryState()) return true;
    return m_pBusComp->CanUpdateField(column.m_fieldName) && CanUpdateControl(column.GetName());
}

bool CKXAxListApplet::IsCellTyped(const CKXAxControl& column) {
    // The control's own permission is tested first and applies even in query state; only the
    // field's permission is waived there.
    if (!CanUpdateControl(column.GetName())) return false;
    return !m_pBusComp || m_pBusComp->IsInQueryState() || m_pBusComp->CanUpdateField(column.m_fieldName);
}

void CKXAxListApplet::SetFocusOnControl(std::u16string_view name) {
    // A control of the applet itself takes precedence over a list column of the same name, and the
    // search ends there even if it has no native control to focus.
    if (CKXAxControl* control = CKXAxApplet::GetControl(name)) {
        if (control->m_spCtrl) (void)control->m_spCtrl->SetFocus(VARIANT_TRUE);
        return;
    }
    // With the active record off the rows on show there is no cell to open, so the focus goes to
    // the applet's hidden element instead.
    if (m_activeRow < 0 || m_activeRow >= m_listRowCount) {
        FocusTopHidden();
        return;
    }
    CKXAxControl* column = FindListColumn(name);
    if (IsNewRowTakenBack()) return;
    // Focused again, the cell the user is in keeps what they typed there, still to be taken.
    VARIANT_BOOL typed = VARIANT_FALSE;
    if (column && column == m_pActiveControl && column->m_spCtrl) (void)column->m_spCtrl->get_Dirty(&typed);
    VARIANT_BOOL done = VARIANT_FALSE;
    if (column && m_spList) (void)m_spList->SetActiveCell(m_activeRow + 1, column->m_colNum, 1, &done);
    // Opening the cell again can clear the editor's dirty mark, and CommitCellValue would then
    // skip the typed value. The mark is put back only if the list opened the cell and the column
    // is still the active one.
    if (typed == VARIANT_TRUE && done == VARIANT_TRUE && column == m_pActiveControl && column->m_spCtrl)
        (void)column->m_spCtrl->put_Dirty(VARIANT_TRUE);
}

bool CKXAxListApplet::FocusFirstControl() {
    // Without a list control the columns carry their own native controls, and the first editable
    // one with a type starting with J takes the focus.
    if (!m_spList) {
        for (const auto& column : m_listColArray) {
            if (!column->m_spCtrl || !column->m_uiType.starts_with(u"J") || !IsColumnEditable(*column))
                continue;
            (void)column->m_spCtrl->SetFocus(VARIANT_TRUE);
            return true;
        }
        return false;
    }
    if (IsNewRowTakenBack()) return false;
    VARIANT_BOOL done = VARIANT_FALSE;
    // The first column that is of a J type, editable and showable is opened, and no other is tried
    // if the list refuses it. With column 1 read-only and column 2 not showable, column 3 opens.
    // When none qualifies, column 1 is tried after the loop.
    for (size_t i = 0; i < m_listColArray.size(); ++i) {
        const CKXAxControl& column = *m_listColArray[i];
        if (!column.m_uiType.starts_with(u"J") || !IsColumnEditable(column)) continue;
        VARIANT_BOOL shown = VARIANT_FALSE;
        (void)m_spList->CanColumnBeShown(static_cast<int32_t>(i + 1), &shown);
        if (shown != VARIANT_TRUE) continue;
        (void)m_spList->SetActiveCell(m_activeRow + 1, static_cast<int32_t>(i + 1), 1, &done);
        return done == VARIANT_TRUE;
    }
    (void)m_spList->SetActiveCell(m_activeRow + 1, 1, 1, &done);
    return done == VARIANT_TRUE;
}

void CKXAxListApplet::FocusActiveControl() {
    platform::ComPtr<IHTMLElement> container;
    // Without the list's container on the page the base class does the focusing.
    if (!GetElementById(u"k_" + m_id + u"_ld", container.Receive()) || !container) {
        CKXAxApplet::FocusActiveControl();
        return;
    }
    if (!m_pActiveControl) {
        KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::FocusActiveControl without an active control.");
        return;
    }
    VARIANT_BOOL done = VARIANT_FALSE;
    if (m_spList) (void)m_spList->SetActiveCell(m_activeRow + 1, m_pActiveControl->m_colNum, 1, &done);
}

bool CKXAxListApplet::RenderControls() {
    (void)CKXAxApplet::RenderControls();
    if (!m_spList) return true;
    VARIANT_BOOL done = VARIANT_FALSE;
    // Columns count from 1, so column 0 keeps the list on the active row without opening a cell.
    if (m_pActiveControl) (void)m_spList->SetActiveCell(m_activeRow + 1, 0, 1, &done);
    for (const auto& column : m_listColArray) {
        // The flag and the list's attribute are cleared together. SetControlHighlight skips the
        // list when its flag already matches, so a flag left behind would block the next
        // highlight.
        if (!column->m_bHighlight) continue;
        column->m_bHighlight = false;
        (void)m_spList->SetColAttribute(JLC_COL_ATTR_HIGHLIGHT, column->m_colNum, VARIANT(VARIANT_FALSE));
    }
    platform::ComPtr<IHTMLElement> element;
    // A tab index of -1 takes the element out of the Tab key's order while script can still focus
    // it.
    if (GetElementById(u"k_" + m_id + u"_l", element.Receive()) && element)
        (void)element->setAttribute(BSTR(u"TABINDEX"), VARIANT(int32_t{-1}), 0);
    return true;
}

bool CKXAxListApplet::SetControlHighlight(std::u16string_view name, bool bOn) {
    CKXAxControl* column = FindListColumn(name);
    if (!column) return CKXAxApplet::SetControlHighlight(name, bOn);
    if (column->m_bHighlight != bOn) {
        column->m_bHighlight = bOn;
        if (m_spList)
            (void)m_spList->SetColAttribute(JLC_COL_ATTR_HIGHLIGHT, column->m_colNum,
                                            VARIANT(platform::ToVariantBool(bOn)));
    }
    return true;
}

void CKXAxListApplet::SetCanUpdateFlags(const std::u16string& name, const CKXAtlStringArray& args) {
    CKXAxApplet::SetCanUpdateFlags(name, args);
    if (!IsUIReady()) return;
    // With a list control only the active row's cells are updated, so the flags belong to the
    // current record and not to whole columns. Without one, each column is set through its own
    // control.
    for (const auto& column : m_listColArray) {
        const bool editable = IsCellTyped(*column);
        if (m_spList) {
            (void)m_spList->SetCellEditable(m_activeRow + 1, column->m_colNum, editable ? 1 : 0);
        } else {
            SetControlEditable(column.get(), editable);
        }
    }
}

bool CKXAxListApplet::DoSetAppletActive(bool bActive, CKXAxApplet* other) {
    if (!IsUIReady()) return true;
    platform::ComPtr<IHTMLElement> container;
    if (!GetElementById(u"k_" + m_id + u"_ld", container.Receive()) || !container)
        return CKXAxApplet::DoSetAppletActive(bActive, other);
    if (m_spList) {
        // On deactivation the open cell is left, through column 0, before the list is told that it
        // has lost the focus.
        if (!bActive) {
            VARIANT_BOOL done = VARIANT_FALSE;
            (void)m_spList->SetActiveCell(m_activeRow + 1, 0, 1, &done);
        } else if (m_pActiveControl && m_bSavedDirtyFlag) {
            // Puts back the mark OnCellBlur saved when it let a blur pass without a commit;
            // otherwise the value typed before the applet lost the focus would look unchanged and
            // not be written.
            if (m_pActiveControl->m_spCtrl) (void)m_pActiveControl->m_spCtrl->put_Dirty(VARIANT_TRUE);
            m_bSavedDirtyFlag = false;
        }
        (void)m_spList->put_HasFocus(bActive ? 1 : 0);
    }
    if (m_bAlphaTabReady && m_spAlphaTab)
        (void)m_spAlphaTab->SetAlphaTabActive(platform::ToVariantBool(bActive));
    return CKXAxApplet::DoSetAppletActive(bActive, other);
}

void CKXAxListApplet::OnLoseFocus() {
    if (m_spList) (void)m_spList->Notify(EVENT_ONBLUR);
}

void CKXAxListApplet::SetMultiSelMode(bool bMulti) {
    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXApp> app;
    VARIANT_BOOL started = VARIANT_FALSE;
    if (FAILED(GetAxApp().GetCOMObject(face.Receive())) || !face || FAILED(face.As(&app)) ||
        FAILED(app->IsPopupStarted(&started)))
        KX_ASSERT_FAILED_MSG(u"The application cannot tell whether a popup was started.");
    // The popup state is asked for even without a list, so a failure to get it is reported in both
    // cases.
    if (!m_spList) return;
    (void)m_spList->SetAttribute(JLC_ATTR_POPUPSTARTED, VARIANT(started));
    (void)m_spList->SetAttribute(JLC_ATTR_MULTISELMODE, VARIANT(platform::ToVariantBool(bMulti)));
}

// ----- Multi-selection marks -----

void CKXAxListApplet::NotifyGeneric(const std::u16string& name, const CKXAtlStringArray& args) {
    if (name == u"ZORIRowSelection") {
        OnRowSelectionNotify(args);
        return;
    }
    CKXAxApplet::NotifyGeneric(name, args);
}

void CKXAxListApplet::OnRowSelectionNotify(const CKXAtlStringArray& args) {
    // The first argument names the applet the marks are meant for, and a notification for another
    // applet is ignored. With only the name given, the mark array ends up empty and no row is
    // changed.
    if (!IsUIReady() || args.IsEmpty() || args[0] != m_name) return;
    CKXAtlStringArray marks;
    for (size_t i = 1; i < args.GetCount(); ++i)
        marks.Add(args[i]);
    SetRowSelection(marks);
    ApplyRowSelection();
}

void CKXAxListApplet::SetRowSelectionText(std::u16string_view text) {
    CKXAtlStringArray marks;
    (void)CKXAxUtil::DecodeStringArray(text, marks);
    SetRowSelection(marks);
    ApplyRowSelection();
}

// Replaces the stored marks without touching the list; callers follow it with ApplyRowSelection to
// show them.
void CKXAxListApplet::SetRowSelection(const CKXAtlStringArray& marks) {
    m_rowSelectionArray.clear();
    for (const std::u16string& mark : marks) {
        // Entries other than 0 and 1 are dropped without leaving a gap, so 1, x, 0 is stored as
        // two marks and the 0 belongs to the second row.
        if (mark == u"0" || mark == u"1") m_rowSelectionArray.push_back(mark == u"1" ? 1 : 0);
    }
}

void CKXAxListApplet::ApplyRowSelection() {
    if (!m_spList) return;
    VARIANT rows;
    (void)m_spList->GetAttribute(JLC_ATTR_ROWS, &rows);
    // The loop ends at the shorter of the two counts: with 10 rows and 3 marks, rows 1 to 3 are
    // set and the rest keep their selection. Mark 0 belongs to row 1.
    for (int32_t i = 0; i < rows.lVal() && static_cast<size_t>(i) < m_rowSelectionArray.size(); ++i)
        (void)m_spList->SelectRow(i + 1, m_rowSelectionArray[static_cast<size_t>(i)]);
}
