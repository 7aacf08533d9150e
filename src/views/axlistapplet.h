// CKXAxListApplet: the applet that shows the records of its business component as the rows of the native
// list grid (IKXBriskList) in the page's OBJECT element "k_<id>_l", or, when the page has no such element,
// as an HTML list whose active row alone carries native field controls. Its columns are applet controls
// of their own, apart from the form controls (buttons) of the base applet. Through its script face it is
// the list control's and the alpha tab's callback: it turns their events into cell edits, row changes,
// sorts, drill-downs, layout changes and requests to the web engine.
//
// CKXAxListAppletNotify is its sink: the applet sink with the row reactions replaced, so that the list's
// cells follow the business component at once instead of waiting for a re-population.
//
// One class, one source file per concern: axlistapplet.cpp (model, object info, columns, dump, face),
// axlistappletbind.cpp (binding and filling the list control), axlistappletevents.cpp (the control's
// events, cell editing and focus), axlistappletinvoke.cpp (row positioning, drill-down, sorting and the
// list's methods), axlistappletrows.cpp (rows, cells, values and the active row), axlistappletlayout.cpp
// (the saved column layout and the alpha tabs) and axlistappletnotify.cpp (the sink).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/iaxcontrolowner.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxbrisklist.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/ikxnavctrl.h"
#include "views/axapplet.h"

class CKXAxListApplet;
struct IDataObject;
struct IAxLocale;

// The data object of a drag out of a list: made by the list side, whose class this subsystem cannot name
// (the module hands the maker over), and filled by the applet.
class IAxListDragData {
public:
    virtual ~IAxListDragData() = default;
    // The private text another list applet receives: the applet's name and the row id joined by "::".
    virtual HRESULT SetKarvelFormat(std::u16string_view text) = 0;
    // The bookmark set's text encoding ("Bookmarks" and "AppletTitle").
    virtual HRESULT OnDropBookmarks(std::u16string_view text) = 0;
    // The data object the list's drag carries; null when there is none.
    virtual platform::ComPtr<IDataObject> GetDataObject() = 0;
};

class CKXAxListAppletNotify final : public CKXAxAppletNotify {
public:
    explicit CKXAxListAppletNotify(CKXAxListApplet* applet);

    CKXAxListApplet* GetApplet() const;

    void NotifyBeginQuery() override;
    void NotifyDeleteRecord(bool bSetup, bool bUp) override;
    void NotifyEndQuery() override;
    void NotifyExecute() override;
    void NotifyNewActiveField(const std::u16string& field) override;
    void NotifyNewActiveRow() override;
    void NotifyNewFieldQuerySpec(const std::u16string& field) override;
    void NotifyNewPrimary(const std::u16string& field) override;
    void NotifyNewRecord(bool bInsertBefore) override;
    void NotifyStateChange(const std::u16string& state, int32_t value) override;

private:
    // A new query or record: the data must be shown again, and the active applet focuses its default
    // control instead of the control that had the focus.
    void ResetFocusForNewData();
};

class CKXAxListApplet final : public CKXAxApplet, public IAxListControlOwner {
public:
    // Rows the list shows when the object info names no count.
    static constexpr int32_t kDefaultRowCount = 7;

    explicit CKXAxListApplet(CKXAxApp& app);
    ~CKXAxListApplet() override;

    // ----- Virtual operations of the applet, in the order of its table -----

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

public:
    bool DumpState(CKXAxPropertySet& dump) override;
    std::u16string GetAppletType() override { return u"List"; }
    void NotifyGeneric(const std::u16string& name, const CKXAtlStringArray& args) override;
    bool OnFieldChanged(const std::u16string& field) override;
    bool SetControlValueByName(std::u16string_view name, std::u16string_view value) override;
    void SetMultiSelMode(bool bMulti) override;
    bool CanInvokeMethod(std::u16string_view method) override;
    bool ClearPrivateFieldsDirty() override;
    void GetControlValues(CKXAxPropertySet& values) override;
    void SetFocusOnControl(std::u16string_view name) override;
    bool FocusFirstControl() override;
    CKXAxControl* GetControl(std::u16string_view name) override;
    CKXAxControl* GetControlByInputName(std::u16string_view inputName) override;
    void GetFieldValue(CKXAxControl* control, std::u16string& value) override;
    bool Init() override;
    bool DoInvokeMethod(std::u16string_view method, CKXAxPropertySet& input) override;
    bool BindControls() override;
    bool RenderControls() override;
    void ProcessObjectInfo(CKXAxPropertySet& info) override;
    void DoProcessObjectChildPropSet(CKXAxPropertySet& child) override;
    void FocusActiveControl() override;
    bool DoSetAppletActive(bool bActive, CKXAxApplet* other) override;
    bool SetControlHighlight(std::u16string_view name, bool bOn) override;
    bool SetControlValue(CKXAxControl* control, std::u16string_view value) override;
    void SetCanUpdateFlags(const std::u16string& name, const CKXAtlStringArray& args) override;
    void OnControlDefChanged(const std::u16string& name, const CKXAtlStringArray& args) override;
    void OnLoseFocus() override;
    bool ShowsCsqWatermark(std::u16string_view name) override;
    platform::ComPtr<IKXJGenCtrl> UnnamedEditor() override;
    CKXAxControl* EnumControls(bool restart) override;
    // The list applet's own slots.
    virtual void GetNativeControlValue(CKXAxControl* column, std::u16string& value);
    virtual void NotifyListCallZOR();

    // ----- IAxListControlOwner: the list control's and the alpha tab's callback -----

    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* answer) override;
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

    // ----- Model and columns (axlistapplet.cpp) -----

    void UnbindList();
    // False, with nothing added, once the applet has as many columns as a list holds (kListMaxColumns).
    bool AddListColumn(std::unique_ptr<CKXAxControl> column);
    void ResetListColumns();
    CKXAxControl* FindListColumn(std::u16string_view name) { return FindControl(name, m_listColArray); }
    bool SetListColumnDef(std::u16string_view column, std::u16string_view heading, bool bEditField,
                          std::u16string_view uiType);
    int32_t GetListRowCount() const { return m_listRowCount; }
    bool HasTotalsRow() const { return m_bHasTotalsRow; }
    HRESULT GetListCtrl(IKXBriskList** list) const;
    const std::vector<std::unique_ptr<CKXAxControl>>& GetListColumns() const { return m_listColArray; }

    // ----- Binding and filling the list control (axlistappletbind.cpp) -----

    bool RenderList();
    void SetPopupMinWidth();
    void AddColumnsToList();
    void OrderColumnsByNumber();
    void SetHierarchyBitmaps();

    // ----- Control events, cell editing and focus (axlistappletevents.cpp) -----

    bool CallZORFromList(std::u16string_view text);
    bool OnCellFocus(int32_t row, int32_t column);
    bool OnCellBlur(int32_t row, int32_t column);
    bool OnListBoxSelect(int32_t row, int32_t column);
    bool OnCellEnterKey();
    bool OnListLayout(int32_t height);
    bool ActivateColumn(size_t index);
    bool CommitCellValue(size_t index, bool bKeepActive);
    void RunColumnScript(std::u16string_view event, int32_t column);
    void OnRowSelectionNotify(const CKXAtlStringArray& args);
    void SetRowSelectionText(std::u16string_view text);
    void SetRowSelection(const CKXAtlStringArray& marks);
    void ApplyRowSelection();

    // ----- Row positioning, drill-down, sorting and list methods (axlistappletinvoke.cpp) -----

    bool PositionOnRow(int32_t row, bool bForce, bool bControl, bool bShift, bool bIgnoreCtrlShift);
    bool OnRowClick(std::u16string_view method, const CKXAxPropertySet& input);
    bool Drilldown(int32_t row, int32_t column, std::u16string_view text);
    static bool IsSafeCalculatedLink(std::u16string_view html);
    bool SortColumn(int32_t column, std::u16string_view state);
    bool ExpandCollapseRow(int32_t worksetRow, bool bExpand);
    bool EditField(int32_t row, int32_t column);
    bool OnNavigationKey(std::u16string_view key);
    bool HandleQuickPickInfo(const CKXAxPropertySet& input);

    // ----- Rows, cells, values and the active row (axlistappletrows.cpp) -----

    void RenderRow(int32_t row);
    void RefreshRow(int32_t row);
    void UpdateFieldCells(int32_t row, std::u16string_view field);
    void SetListCell(int32_t row, CKXAxControl* column, std::u16string_view value);
    std::u16string GetCellDisplayText(CKXAxControl* column, std::u16string_view value, bool& bLink);
    std::u16string GetColumnValue(CKXAxControl* column);
    // The column's total as the column's values show: by the field's type and display format in the
    // user's locale. A total that the locale cannot format shows as it came.
    std::u16string GetTotalsText(const CKXAxControl& column, std::u16string total);
    void GetCellValue(int32_t row, CKXAxControl* column, std::u16string& text);
    void GetCellEditValue(int32_t row, CKXAxControl* column, std::u16string& text);
    void MoveActiveRow(int32_t row);
    void ShowActiveRow();
    void RestoreCellFocus();
    void ReleaseActiveCell();

    // ----- Saved column layout and alpha tabs (axlistappletlayout.cpp) -----

    void ApplyListLayout();
    bool OnColumnReposition(int32_t from, int32_t to);
    bool OnColumnResize(int32_t column);
    // Kinds of layout change.
    enum LayoutChange { kWidthChange = 0, kMoveChange = 1 };
    void SaveListLayout(LayoutChange kind, int32_t a, int32_t b);
    void UpdateLayoutColumnWidth(int32_t column);
    void MoveLayoutColumn(int32_t from, int32_t to);
    bool ProcessAlphaTabObjInfo(CKXAxPropertySet& info);
    bool BindAlphaTabCtrl();
    void ReadAlphaTabStyles(CKXAxPropertySet& styles);
    bool InitAlphaTab();
    bool HandleAlphaTabClick(std::u16string_view tabId);

    // ----- Drag and drop of records and files (axlistappletdrop.cpp) -----

    static void SetDragDataMaker(std::function<std::unique_ptr<IAxListDragData>()> maker);
    std::u16string GetBookmarkRowId();
    bool GetBookmarkURL();
    bool OnGetDataObject();
    bool HandleDrop(uint32_t format, IUnknown* object);
    bool DropFiles(uint32_t format, IDataObject* data);
    bool DropFileGroup(uint32_t format, IDataObject* data);
    bool DropFileGroupW(uint32_t format, IDataObject* data);
    bool UploadDroppedFile(std::u16string_view path);
    bool GetKarvelDropText(IDataObject* data, std::u16string& text);
    bool GetAnsiDropText(IDataObject* data, std::u16string& text);
    bool GetUnicodeDropText(IDataObject* data, std::u16string& text);

    // ----- Data model, in the order of the state dump -----

    bool m_bHasTotalsRow = false;
    bool m_bHaveList = false;
    int32_t m_colCount = 0;
    platform::ComPtr<IDispatch> m_jListJSObj;
    std::vector<std::unique_ptr<CKXAxControl>> m_listColArray;
    int32_t m_listRowCount = kDefaultRowCount;
    platform::ComPtr<IKXBriskList> m_spList;
    std::vector<uint8_t> m_rowSelectionArray;
    bool m_bInColumnEventHandler = false;
    std::u16string m_listPrefString;
    std::u16string m_hierBitmap;
    size_t m_enumListColPos = 0;
    bool m_bSavedDirtyFlag = false;
    bool m_bEnableDropTarget = false;
    std::u16string m_dropTypes;
    // The drag data object, made on the first drag and used for every later one.
    std::unique_ptr<IAxListDragData> m_pKarvelDataObj;

    // ----- Members the dump leaves out -----

    bool m_bAlphaTabReady = false;
    bool m_bAlphaTabStyleRead = false;
    platform::ComPtr<IKXNavCtrl> m_spAlphaTab;
    std::u16string m_bookmarkData;
    std::unique_ptr<CKXAxPropertySet> m_pAlphaTabMethodArgs;
    std::unique_ptr<CKXAxPropertySet> m_pPendingAlphaTabInfo;
    CKXAxPropertySet m_alphaTabStyle;
    CKXAxControl* m_pLastFocusColumn = nullptr;
    // Raised while "UndoRecord" or "ResetRecord" takes a new record back.
    bool m_bUndoingNewRecord = false;
    // The column up to which the list froze its columns when its view was last shown, to freeze again
    // once the list has laid its columns out; empty when there is none to restore.
    std::u16string m_frozenColumnToRestore;

private:
    CKXAxBusComp* BusComp() const { return m_pBusComp; }
    bool InQuery() const { return m_pBusComp && m_pBusComp->IsInQueryState(); }
    // The column at a 1-based list column number (its position in m_listColArray); null outside them.
    CKXAxControl* ColumnAt(int32_t column) const;
    // The column's type text for the list control: "combo", the native type map, the edit-field types, or
    // the UI type without its "J".
    // With popupTypes an edit field's popup type picks "mvg", "edfield" or "picklist", else "picklist".
    std::u16string ColumnTypeText(const CKXAxControl& column, bool popupTypes);
    // Whether the column may be edited: no business component, query state, or both permissions.
    bool IsColumnEditable(const CKXAxControl& column);
    // Whether the column's cells take typing: the server lets the control be updated and, but in a query,
    // its field is not read-only (a looked-up name the server would refuse on the write).
    bool IsCellTyped(const CKXAxControl& column);
    // Remembers the active control as the application's last focus, or empties that focus.
    void RememberLastFocus();
    // Clears the active row, releasing the active cell.
    void ClearActiveRow();
    // The name of the last column the list keeps frozen; empty when it freezes none. The frozen columns
    // are the leading columns the list shows before its first scrollable column in view.
    std::u16string GetFrozenColumnName() const;
    // The application keeps the list's frozen columns for the view's return; the list freezes them again
    // once it has laid its columns out.
    void RememberFrozenColumns();
    void RestoreFrozenColumns();
    // Takes a new record back ("UndoRecord" or "ResetRecord" while its insert is pending): the cell editor
    // on its row goes with the row, and none opens on the row that takes its place.
    bool UndoNewRecord(std::u16string_view method, CKXAxPropertySet& input);
    // True while a new record's row is taken back and is gone: no cell editor opens then.
    bool IsNewRowTakenBack() const;
    // The view makes this applet active; false (after the view's errors are shown) when it cannot.
    bool ActivateInView();
    bool DropVirtualFiles(uint32_t format, IDataObject* data, bool wide);
    // The locale's text of `key`, "%1" replaced by `path`, shown as the applet's error.
    void ShowFileDropError(IAxLocale* locale, std::u16string_view key, std::u16string_view path);
};
