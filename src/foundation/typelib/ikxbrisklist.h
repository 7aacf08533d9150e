// IKXBriskList: the list grid control (coclass KXBriskList), which the list applet finds by its element id,
// drives through this interface and hears from through IKXControlUI. Rows and columns are 1-based here
// except where a member says otherwise.
#pragma once

#include <cstdint>

#include "foundation/axconsttables.h"
#include "foundation/typelib/enums.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

struct IKXApp;
struct IKXControlUI;

// The most rows a list shows at a time (JLC_ATTR_ROWS, JLC_ATTR_DISPLAYROWS): more than a screen can hold;
// a larger count is refused.
inline constexpr int32_t kListMaxRows = 1000;
// The most columns a list holds (JLC_ATTR_COLS, AddColumn, an applet's columns): every row holds a cell for
// each, so more are refused on every road.
inline constexpr int32_t kListMaxColumns = 1000;

// Flags typed int32_t count as set when non-zero. Dispids follow the control's own numbering, with gaps.
struct IKXBriskList : platform::Interface<IDispatch, "{DE1CBC6E-6771-4C4D-BAF7-C014D19338AA}"> {
    virtual HRESULT SetCallbackInterface(IKXControlUI* callback) = 0;
    virtual HRESULT ClearCallbackInterface() = 0;
    virtual HRESULT GetAttribute(JLC_ATTRIBUTE attribute, VARIANT* value) = 0;
    virtual HRESULT SetAttribute(JLC_ATTRIBUTE attribute, const VARIANT& value) = 0;
    virtual HRESULT GetColAttribute(JLC_COL_ATTRIBUTE attribute, int32_t col, VARIANT* value) = 0;
    virtual HRESULT SetColAttribute(JLC_COL_ATTRIBUTE attribute, int32_t col, const VARIANT& value) = 0;
    virtual HRESULT GetRowAttribute(JLC_ROW_ATTRIBUTE attribute, int32_t row, VARIANT* value) = 0;
    virtual HRESULT SetRowAttribute(JLC_ROW_ATTRIBUTE attribute, int32_t row, const VARIANT& value) = 0;
    // `htmlDocument` is the page's document object.
    virtual HRESULT SetAutomationProperties(IKXApp* application, IKXAutomation* parent, const BSTR& props,
                                            IDispatch* htmlDocument) = 0;
    virtual HRESULT SetCellValue(int32_t row, int32_t col, const BSTR& value, int32_t isLink,
                                 const VARIANT& editValue, const BSTR& waterMark) = 0;
    virtual HRESULT GetCellValue(int32_t row, int32_t col, BSTR* value) = 0;
    virtual HRESULT get_ActiveRow(int32_t* row) = 0;
    virtual HRESULT put_ActiveRow(int32_t row) = 0;
    virtual HRESULT SelectRow(int32_t row, int32_t selected) = 0;
    virtual HRESULT AddColumn(const BSTR& heading, const BSTR& type, int32_t picklist, const BSTR& align,
                              int32_t canSort, const BSTR& sortState, int32_t canEdit, int32_t width,
                              const BSTR& colName, int32_t isRequired, int32_t* col) = 0;
    // `state` is "ascending", "descending" or empty.
    virtual HRESULT SetSortState(int32_t col, const BSTR& state) = 0;
    virtual HRESULT SetRowEditable(int32_t row, int32_t editable) = 0;
    virtual HRESULT SetCellEditable(int32_t row, int32_t col, int32_t editable) = 0;
    // The in-place field control (IKXJGenCtrl), null while no cell is edited.
    virtual HRESULT GetActiveControl(IDispatch** control) = 0;
    virtual HRESULT SetTotalsValue(int32_t col, const BSTR& value) = 0;
    // `row` is 0-based; `wsRowNum` comes back with the hierarchy click event.
    virtual HRESULT SetHierarchyInfo(int32_t row, const BSTR& outlineNumber, const BSTR& lastChildInfo,
                                     int32_t hasChildren, int32_t isExpanded, int32_t wsRowNum) = 0;
    virtual HRESULT GetColumnWidth(int32_t col, int32_t* width) = 0;
    // Column 0 closes the in-place editor.
    virtual HRESULT SetActiveCell(int32_t row, int32_t col, int32_t doEvents, VARIANT_BOOL* done) = 0;
    virtual HRESULT SetCellHTML(int32_t row, int32_t col, const BSTR& html) = 0;
    virtual HRESULT GetCellEditValue(int32_t row, int32_t col, BSTR* value) = 0;
    virtual HRESULT SetBitmap(int16_t imageIndex, const BSTR& html) = 0;
    virtual HRESULT SetListColDef(int32_t col, const BSTR& heading, const BSTR& type) = 0;
    virtual HRESULT GetNaturalHeight(int32_t* height) = 0;
    virtual HRESULT Notify(EVENTTYPE event) = 0;
    virtual HRESULT FreeResources() = 0;
    virtual HRESULT UpdateVScrollbar(int32_t rowNum, int32_t numRows, int32_t hasMore) = 0;
    // 0-based, -1 outside a row-select event.
    virtual HRESULT GetTargetCol(int32_t* col) = 0;
    virtual HRESULT get_Bookmarks(BSTR* bookmarks) = 0;
    virtual HRESULT put_Bookmarks(const BSTR& bookmarks) = 0;
    virtual HRESULT get_HasFocus(VARIANT_BOOL* hasFocus) = 0;
    virtual HRESULT put_HasFocus(int32_t hasFocus) = 0;
    virtual HRESULT SetColActivatable(int32_t col, int32_t activatable) = 0;
    virtual HRESULT EnableDropTarget(int32_t enable) = 0;
    // 0-based; two results, so native callers only (it has no dispatch entry).
    virtual HRESULT GetVisibleCols(int32_t* leftCol, int32_t* rightCol) = 0;
    // 0-based, -1 outside a row-select event.
    virtual HRESULT GetTargetRow(int32_t* row) = 0;
    virtual HRESULT SetBusyCursor(int32_t busy) = 0;
    virtual HRESULT SetTipText(const BSTR& type, const BSTR& tooltip) = 0;
    virtual HRESULT IsCurrencyPopupOpen(VARIANT_BOOL* open) = 0;
    virtual HRESULT CanColumnBeShown(int32_t col, VARIANT_BOOL* canShow) = 0;
    virtual HRESULT ToggleFrozenColumns(int32_t col, VARIANT_BOOL* done) = 0;
    virtual HRESULT ScrollLeftEdge() = 0;
    virtual HRESULT IsColumnVisible(int32_t col, VARIANT_BOOL* visible) = 0;
    virtual HRESULT DoLayout() = 0;
    // Starts a drag of `dataObject`, the drag source's IDataObject.
    virtual HRESULT SetDataObject(IUnknown* dataObject) = 0;
    // Comma-separated clipboard format names.
    virtual HRESULT DoSetDropTypes(const BSTR& dropTypes) = 0;
    virtual HRESULT SetForceRowSelect(int32_t force) = 0;

    static const platform::DispatchTable& TypeInfo();
};
