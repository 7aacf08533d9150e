// The list applet's model: construction and destruction, the sink and workset at initialisation, the list
// keys and children of its object info, the column collection and its lookups, column-definition changes,
// the state dump and the script face.
#include "views/axlistapplet.h"

#include "app/axapp.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxbrisklist.h"
#include "platform/base/text.h"
#include "views/axview.h"

namespace {

const char16_t* TrueFalse(bool value) { return value ? u"TRUE" : u"FALSE"; }

}  // namespace

CKXAxListApplet::CKXAxListApplet(CKXAxApp& app) : CKXAxApplet(app, kListApplet) { m_bShowNewPage = false; }

CKXAxListApplet::~CKXAxListApplet() {
    // Runs first, while the columns, the list and the alpha tab are still there to be detached;
    // the members reset below play no part in it.
    UnbindList();
    m_pKarvelDataObj.reset();
    m_pAlphaTabMethodArgs.reset();
    m_pPendingAlphaTabInfo.reset();
    m_jListJSObj.Reset();
}

HRESULT CKXAxListApplet::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoListApplet, face);
}

// Detaches the applet from its columns, list control and alpha tab. Raw pointers to a column, in
// the view as well as in this applet, are cleared before the array that owns the columns is
// emptied; otherwise they would dangle. It can run again with nothing bound, since the list and
// the alpha tab are tested first.
void CKXAxListApplet::UnbindList() {
    for (auto& column : m_listColArray) {
        if (!column) {
            KX_ASSERT_FAILED_MSG(u"Null column in CKXAxListApplet::UnbindList.");
            continue;
        }
        // Without a list the columns' own field controls call back into them.
        if (!m_spList && column->m_spCtrl) (void)column->m_spCtrl->ClearCallbackInterface();
        // The view's focus pointer may belong to another applet's control, so it is cleared only
        // when it points at this column.
        if (m_pView && m_pView->m_pFocusControl == column.get()) m_pView->m_pFocusControl = nullptr;
        if (m_pActiveControl == column.get()) m_pActiveControl = nullptr;
        if (m_pSelectedControl == column.get()) m_pSelectedControl = nullptr;
    }
    m_pLastFocusColumn = nullptr;
    // Must come before the columns are cleared and the list is released, as the frozen columns are
    // worked out from both.
    RememberFrozenColumns();
    // Emptied only after the application has been told, so that a name left over from this binding
    // is not applied to the next set of columns.
    m_frozenColumnToRestore.clear();
    m_listColArray.clear();
    m_enumListColPos = 0;
    if (m_spList) {
        (void)m_spList->ClearCallbackInterface();
        (void)m_spList->FreeResources();
        // The callback and the resources are given up while the pointer is still held; after the
        // reset there would be no object to call.
        m_spList.Reset();
    }
    m_bHaveList = false;
    if (m_spAlphaTab) {
        (void)m_spAlphaTab->ClearCallbackInterface();
        m_spAlphaTab.Reset();
    }
}

// ----- Initialisation -----

bool CKXAxListApplet::Init() {
    if (m_pBusComp) {
        // The sink is made and registered once, so a repeated Init keeps the same m_ntfyId and
        // only sets the workset size again. That call needs the id, so it follows the
        // registration.
        if (!m_pNotifyObj) {
            // A value of -1 means that no start row was asked for, and the list begins at row 0. A
            // given row, such as 20, is used for this registration and then set back to -1, so it
            // applies once.
            const int32_t startRow = m_startBeginRow == -1 ? 0 : m_startBeginRow;
            m_startBeginRow = -1;
            m_pNotifyObj = std::make_unique<CKXAxListAppletNotify>(this);
            m_ntfyId = m_pBusComp->RegisterNotify(m_pNotifyObj.get(), startRow);
        }
        (void)m_pBusComp->SetWorksetSize(m_ntfyId, m_listRowCount);
    }
    return CKXAxApplet::Init();
}

// ----- Object info -----

void CKXAxListApplet::ProcessObjectInfo(CKXAxPropertySet& info) {
    CKXAxApplet::ProcessObjectInfo(info);
    std::u16string value;
    // Every test writes into the same value variable, so each property must be used before the
    // next one is looked up. A key that is absent leaves its member as it was, which lets a later
    // reply carry only some of the properties.
    const auto has = [&](std::u16string_view key) { return info.GetProperty(key, value); };
    // The rows of a page size the list's row array: a count the list cannot show is not used.
    if (has(u"rct")) (void)CKXAxUtil::ReadReplyNumber(u"rct", value, 1, kListMaxRows, m_listRowCount);
    if (has(u"hbm")) m_hierBitmap = value;
    if (has(u"dd")) m_bEnableDropTarget = value == u"1";
    if (has(u"pf")) m_listPrefString = value;
    if (has(u"ht")) m_bHasTotalsRow = value == u"1";
    if (has(u"rsx")) SetRowSelectionText(value);
    if (has(u"dt")) {
        CKXAtlStringArray types;
        (void)CKXAxUtil::DecodeStringArray(value, types);
        // The decoded array replaces the earlier types and is kept as one comma-separated text:
        // the entries A, B and C become "A,B,C", with no comma at either end.
        m_dropTypes.clear();
        for (size_t i = 0; i < types.GetCount(); ++i) {
            if (i > 0) m_dropTypes += u",";
            m_dropTypes += types[i];
        }
    }
}

// Sorts a child set by its type: navigation flags, a column reset, columns or the alpha tab, with
// the rest left to the base. Columns are appended to those already present, so a reset has to
// arrive before a new set of columns that is meant to replace the old one.
void CKXAxListApplet::DoProcessObjectChildPropSet(CKXAxPropertySet& child) {
    const std::u16string type = child.GetType();
    if (type == u"cn") {
        std::u16string name;
        std::u16string flags;
        CKXAxPropertySet::Position position;
        for (bool first = true; child.GetNextProperty(first, name, flags, position); first = false)
            m_canNavigateMap.Set(name, flags);
    } else if (type == u"rcl") {
        ResetListColumns();
    } else if (type == u"col") {
        for (int i = 0; i < child.GetChildCount(); ++i) {
            // The columns past what a list holds are not read at all.
            if (m_listColArray.size() >= static_cast<size_t>(kListMaxColumns)) {
                KX_TRACE(
                    TRACE_ERROR, TRACE_AREA_OM,
                    u"CKXAxListApplet::DoProcessObjectChildPropSet - %d columns of %s are more than a list "
                    u"holds; the rest are left out\n",
                    kListMaxColumns, m_name);
                break;
            }
            auto column = std::make_unique<CKXAxControl>(GetAxApp());
            // The owner is set before the column reads its properties, so that it is already known
            // while they are processed; AddListColumn sets it only afterwards.
            column->m_pApplet = this;
            column->ProcessObjectInfo(*child.GetChild(i));
            AddListColumn(std::move(column));
        }
    } else if (type == u"ati") {
        // A negative index means there is no such child. Without items the whole set is dropped,
        // and the ready flag and the method arguments keep their earlier values.
        const int items = child.FindChildByType(u"atig", 0);
        if (items < 0) {
            KX_ASSERT_FAILED_MSG(u"The alpha tab info has no items.");
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxListApplet::DoProcessObjectChildPropSet AlphaTab Items PS doesn't exist!\n");
            return;
        }
        m_bAlphaTabReady = ProcessAlphaTabObjInfo(*child.GetChild(items));
        const int arguments = child.FindChildByType(u"imp", 0);
        // The arguments are optional; when they are absent, those from an earlier set stay in
        // place.
        if (arguments >= 0) {
            m_pAlphaTabMethodArgs = std::make_unique<CKXAxPropertySet>();
            m_pAlphaTabMethodArgs->MoveData(*child.GetChild(arguments));
        }
    } else {
        CKXAxApplet::DoProcessObjectChildPropSet(child);
    }
}

// ----- Columns -----

bool CKXAxListApplet::AddListColumn(std::unique_ptr<CKXAxControl> column) {
    if (!column) {
        KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::AddListColumn called without a column.");
        return false;
    }
    // The list control takes no more: a column past them would be one the user never sees.
    if (m_listColArray.size() >= static_cast<size_t>(kListMaxColumns)) return false;
    // The size before the push is the new column's zero-based position, so the first column gets
    // 0. List column numbers start at 1, which ColumnAt allows for.
    column->m_index = m_listColArray.size();
    column->m_pApplet = this;
    m_listColArray.push_back(std::move(column));
    return true;
}

void CKXAxListApplet::RememberLastFocus() {
    CKXAxApp& app = GetAxApp();
    // With no active control both names are emptied, so the application does not go on pointing at
    // a control that lost the focus earlier.
    if (m_pActiveControl) {
        app.SetLastActiveControlName(m_pActiveControl->GetName());
        app.SetLastActiveAppletName(m_name);
    } else {
        app.SetLastActiveControlName(u"");
        app.SetLastActiveAppletName(u"");
    }
}

void CKXAxListApplet::ResetListColumns() {
    // Needs the active control's name, so it must run before the pointer is cleared and the
    // columns are destroyed.
    RememberLastFocus();
    m_pActiveControl = nullptr;
    m_pSelectedControl = nullptr;
    UnbindList();
    m_colCount = 0;
}

// Column 1 is element 0. With three columns, 0 and 4 both answer null. The lower bound is tested
// first, so a negative number never reaches the cast to an unsigned size.
CKXAxControl* CKXAxListApplet::ColumnAt(int32_t column) const {
    if (column < 1 || static_cast<size_t>(column) > m_listColArray.size()) return nullptr;
    return m_listColArray[static_cast<size_t>(column - 1)].get();
}

CKXAxControl* CKXAxListApplet::GetControl(std::u16string_view name) {
    // Columns are searched before the base applet's controls, so a column wins when both have the
    // name.
    if (CKXAxControl* column = FindListColumn(name)) return column;
    return CKXAxApplet::GetControl(name);
}

CKXAxControl* CKXAxListApplet::GetControlByInputName(std::u16string_view inputName) {
    if (CKXAxControl* column = FindControlByInputName(inputName, m_listColArray)) return column;
    return CKXAxApplet::GetControlByInputName(inputName);
}

// Walks the base applet's controls and then the columns, one per call. With two form controls and
// three columns, calls 1 and 2 give the controls, calls 3 to 5 the columns, and call 6 null. Once
// the first column is out the position is no longer 0, so the base is not asked again until a
// restart.
CKXAxControl* CKXAxListApplet::EnumControls(bool restart) {
    if (restart) m_enumListColPos = 0;
    // The form controls come first; the base keeps answering null once they are exhausted.
    if (m_enumListColPos == 0) {
        if (CKXAxControl* control = CKXAxApplet::EnumControls(restart)) return control;
    }
    if (m_enumListColPos >= m_listColArray.size()) return nullptr;
    return m_listColArray[m_enumListColPos++].get();
}

// Compares the column's display name, not its control name, and ignores case. The first match
// decides, and a name that matches no column answers true.
bool CKXAxListApplet::ShowsCsqWatermark(std::u16string_view name) {
    for (const auto& column : m_listColArray) {
        if (platform::EqualsNoCase(column->m_displayName, name)) return column->m_bQueryWatermark;
    }
    return true;
}

HRESULT CKXAxListApplet::GetListCtrl(IKXBriskList** list) const {
    if (!list) return E_POINTER;
    return m_spList.CopyTo(list);
}

// The order of the tests matters: a "JComboBox" is a combo even when it is also an edit field, and
// a type with a native mapping never reaches the edit-field test. An edit field whose popup type
// is "Mvg" gives "mvg" with popupTypes and "picklist" without. What remains only loses a leading
// "J".
std::u16string CKXAxListApplet::ColumnTypeText(const CKXAxControl& column, bool popupTypes) {
    const std::u16string& uiType = column.m_uiType;
    if (uiType == u"JComboBox") return u"combo";
    std::u16string type;
    if (GetNativeControlType(uiType, type)) return type;
    if (column.m_bEditField) {
        if (!popupTypes) return u"picklist";
        if (column.m_popupAppletType == u"Mvg") return u"mvg";
        if (column.m_popupAppletType == u"EffDat") return u"edfield";
        return u"picklist";
    }
    return uiType.starts_with(u"J") ? uiType.substr(1) : uiType;
}

// ----- Column definitions changed by the web engine -----

void CKXAxListApplet::OnControlDefChanged(const std::u16string& /*name*/, const CKXAtlStringArray& args) {
    // The first argument names the applet the change is meant for; a change for another applet is
    // ignored without a report. The empty test has to precede the reading of args[0].
    if (!IsUIReady() || args.IsEmpty() || args[0] != m_name) return;
    if (args.GetCount() < 5) {
        KX_ASSERT_FAILED_MSG(u"Too few arguments for ZORICtlDefChanged.");
        return;
    }
    (void)SetListColumnDef(args[1], args[2], args[3] == u"1", args[4]);
}

// Changes the heading, the edit-field flag and the UI type of a column found by name. An empty or
// unknown name sets an error status and changes nothing.
bool CKXAxListApplet::SetListColumnDef(std::u16string_view name, std::u16string_view heading, bool bEditField,
                                       std::u16string_view uiType) {
    if (name.empty()) {
        SetStatus(u"AppletErrInvalidlistColName", u"");
        return false;
    }
    CKXAxControl* column = FindListColumn(name);
    if (!column) {
        SetStatus(u"AppletErrNoSuchListCol", name);
        return false;
    }
    // The list control is called only when at least one of the three values differs, so a repeated
    // definition costs it nothing.
    if (column->m_displayName != heading || column->m_bEditField != bEditField ||
        column->m_uiType != uiType) {
        column->m_displayName = heading;
        column->m_bEditField = bEditField;
        column->m_uiType = uiType;
        // The column keeps its new definition even when no list is bound. The members are set
        // first because ColumnTypeText reads the new type and flag from the column.
        if (m_spList)
            (void)m_spList->SetListColDef(column->m_colNum, BSTR(heading),
                                          BSTR(ColumnTypeText(*column, false)));
    }
    // Reached also when nothing differed, so an error left by an earlier failed call does not
    // outlast a valid one.
    ClearErrors();
    return true;
}

// ----- State dump -----

bool CKXAxListApplet::DumpState(CKXAxPropertySet& dump) {
    (void)CKXAxApplet::DumpState(dump);
    // The list's own members go under a node of their own, added after the base applet has written
    // its part.
    CKXAxPropertySet& list =
        *CKXAxUtil::AddStateDumpMember(dump, u"CKXAxListApplet", u"CKXAxListApplet", u"");
    const auto add = [&](std::u16string_view type, std::u16string_view member, std::u16string_view value) {
        return CKXAxUtil::AddStateDumpMember(list, type, member, value);
    };
    const auto flag = [&](std::u16string_view member, bool value) { add(u"bool", member, TrueFalse(value)); };
    const auto number = [&](std::u16string_view type, std::u16string_view member, int64_t value) {
        add(type, member, platform::ToU16(value));
    };

    flag(u"m_bHasTotalsRow", m_bHasTotalsRow);
    flag(u"m_bHaveList", m_bHaveList);
    number(u"long", u"m_colCount", m_colCount);
    // For objects the dump tells only whether the pointer is set, not what it points to.
    add(u"CComDispatchDriver", u"m_jListJSObj", TrueFalse(static_cast<bool>(m_jListJSObj)));
    CKXAxPropertySet* columns = add(u"CAtlArray<CKXAxControl*>", u"m_listColArray", u"");
    for (const auto& column : m_listColArray) {
        // Each column writes its state into its own child set, in the array's order.
        CKXAxPropertySet* row = columns->AddChild(CKXAxPropertySet(u"psListCol"));
        (void)column->DumpState(*row);
    }
    number(u"long", u"m_listRowCount", m_listRowCount);
    add(u"IKXBriskList", u"m_spList", TrueFalse(static_cast<bool>(m_spList)));
    // The selection marks become one text, so three rows with the first and last selected show as
    // "1,0,1".
    std::u16string marks;
    for (size_t i = 0; i < m_rowSelectionArray.size(); ++i) {
        if (i > 0) marks += u",";
        marks += m_rowSelectionArray[i] ? u"1" : u"0";
    }
    add(u"CAtlArray", u"m_rowSelectionArray", marks);
    flag(u"m_bInColumnEventHandler", m_bInColumnEventHandler);
    add(u"CAtlString", u"m_listPrefString", m_listPrefString);
    add(u"CAtlString", u"m_hierBitmap", m_hierBitmap);
    number(u"size_t", u"m_enumListColPos", static_cast<int64_t>(m_enumListColPos));
    add(u"BOOL", u"m_bSavedDirtyFlag", TrueFalse(m_bSavedDirtyFlag));
    flag(u"m_bEnableDropTarget", m_bEnableDropTarget);
    flag(u"m_bFocusDefaultControl", m_bFocusDefaultControl);
    add(u"CAtlString", u"m_dropTypes", m_dropTypes);
    add(u"CKXKarvelDataObj", u"m_pKarvelDataObj", TrueFalse(static_cast<bool>(m_pKarvelDataObj)));
    return true;
}
