// CKXBriskList (coclass KXBriskList): the list grid that shows the records of a list applet. The applet
// fills it entirely through IKXBriskList (columns, row count, every cell's display and edit value, hierarchy
// information) and hears from it through its IKXControlUI callback. The grid lays its columns out with a
// frozen block and whole-column horizontal scrolling, draws itself through the gdi layer, and turns the
// user's mouse gestures into column sizing and moving, sorting requests and moves of the active cell.
//
// Rows and columns are 1-based at the interface and 0-based inside (-1 for none). Only the browser's
// user-interface thread calls the control; it takes no locks.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/axconsttables.h"
#include "foundation/kxatlcoll.h"
#include "foundation/kxpicture.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxbrisklist.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "lists/dropsrc.h"
#include "lists/droptrgt.h"
#include "lists/listcelleditor.h"
#include "platform/base/memory_account.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/gdi/gdi.h"
#include "platform/page/html_dom.h"
#include "platform/ui/windowed_control.h"
#include "platform/ui/wintypes.h"

// The list's own column type codes; MapColumnTypeToControlType gives the field control's code of each.
enum KXListColumnType : int32_t {
    LIST_TYPE_TEXT = 0,
    LIST_TYPE_LINK = 1,
    LIST_TYPE_CHECKBOX = 2,
    LIST_TYPE_NUMBER = 3,
    LIST_TYPE_CURRENCY = 4,
    LIST_TYPE_DATE = 5,
    LIST_TYPE_TIME = 6,
    LIST_TYPE_DATETIME = 7,
    LIST_TYPE_UTCDATETIME = 8,
    LIST_TYPE_PICKLIST = 9,
    LIST_TYPE_COMBO = 10,
    LIST_TYPE_TEXTAREA = 11,
    LIST_TYPE_PASSWORD = 12,
    LIST_TYPE_MVG = 13,
    LIST_TYPE_INKDATA = 14,
    LIST_TYPE_EDFIELD = 15,
};

// Column alignment codes.
enum KXListAlignment : int32_t { LIST_ALIGN_CENTER = 0, LIST_ALIGN_LEFT = 1, LIST_ALIGN_RIGHT = 2 };

// Sort states of a column.
enum KXListSortState : int32_t { LIST_SORT_NONE = 0, LIST_SORT_ASCENDING = 1, LIST_SORT_DESCENDING = 2 };

// What lies under a point of the list (the hit test); the codes are those of the click event's area names.
enum KXListHitArea : int32_t {
    LIST_HIT_NOTHING = 0,
    LIST_HIT_COLHEAD = 1,
    LIST_HIT_COLRIGHT = 6,
    LIST_HIT_VALUE = 7,
    LIST_HIT_LINK = 8,
    LIST_HIT_CELL = 9,
    LIST_HIT_HIERNODE = 10,
    LIST_HIT_ROWINDICATOR = 11,
};

// Outcomes of firing an event: the call failed, the owner said no, or the list goes on (the owner agreed,
// there is no owner, or an event of that kind was already being fired).
enum KXListFireResult : int { LIST_FIRE_FAILED = 0, LIST_FIRE_STOPPED = 1, LIST_FIRE_PROCEED = 2 };

// Module resources the list draws and points with.
namespace listres {
inline constexpr int kSortAscending = 131;
inline constexpr int kSortDescending = 133;
inline constexpr int kScrollLeft = 123;
inline constexpr int kRowMarker = 136;
inline constexpr int kRowMarkerRtl = 252;
inline constexpr int kPageDown = 151;
inline constexpr int kPageUp = 152;
inline constexpr int kResizeCursor = 137;
inline constexpr int kLinkCursor = 201;
}  // namespace listres

// Child window ids.
inline constexpr UINT kListScrollBarId = 203;
inline constexpr UINT kListPageUpId = 205;
inline constexpr UINT kListPageDownId = 206;
inline constexpr int kListPictureSlots = 15;
inline constexpr int kListMinColumnWidth = 30;
// Wider than any screen; the layout adds widths up, so a larger one from the server is taken as this.
inline constexpr int kListMaxColumnWidth = 10000;
// The most bytes of text a list holds, in its cells, totals, outline, columns, pictures, tips and bookmarks
// together: page script could write one text of its heap into each of a thousand rows of a thousand
// columns. A text that would take the list past it, or the page that hosts it past the page's memory
// account, is refused.
inline constexpr size_t kListMaxTextBytes = size_t{32} << 20;

struct KXListColumn {
    std::u16string heading;
    std::u16string typeName;
    std::u16string name;
    int32_t uiType = LIST_TYPE_TEXT;
    bool pickList = false;
    int32_t alignment = LIST_ALIGN_CENTER;
    bool sortable = false;
    int32_t sortState = LIST_SORT_NONE;
    bool editable = true;
    int width = 100;
    // The width the column had before the layout stretched it to fill the list as the last column; 0
    // while it is not stretched. A column that is no longer last gets it back.
    int widthBeforeFill = 0;
    bool activatable = true;
    int x = 0;  // -1 while the layout skips the column
    int dragX = 0;
    int creationIndex = 0;
    bool shown = true;
    bool required = false;
    bool highlight = false;
    bool textRtl = true;
    std::u16string inputMethod;
    // Set while the column carries the in-place editor; neither is owned.
    HWND editorHost = nullptr;
    CKXListCellEditor* editor = nullptr;
};

struct KXListHierarchy {
    std::u16string outlineNumber;
    std::u16string lastChildInfo;
    bool hasChildren = false;
    bool expanded = false;
    int32_t serverRow = 0;
    bool nodeDrawn = false;
    bool drawnCollapsed = false;
};

struct KXListCell {
    std::u16string value;
    std::u16string currencyCode;
    std::u16string exchangeDate;
    std::u16string editValue;
    std::u16string pictureUrl;
    std::u16string watermark;
    bool editable = true;
    bool link = false;
    int textX = 0;
    int textWidth = 0;
};

struct KXListRow {
    bool selected = false;
    bool editable = false;
    int y = 0;
    int height = 0;
    std::vector<KXListCell> cells;
    KXListHierarchy hierarchy;
};

// The style values of ".clsJLCMain" with their defaults.
struct KXListStyle {
    std::u16string fontFamily = u"Arial";
    int fontSize = 8;
    int borderWidth = 0;
    int gridWidth = 1;
    int headerHeight = 24;
    int rowHeight = 20;
    int frozenSeparatorWidth = 2;
    COLORREF color = RGB(0, 0, 0);
    COLORREF background = RGB(240, 240, 240);
    COLORREF highlightBackground = RGB(255, 255, 204);
    COLORREF chevronBackground = RGB(255, 255, 255);
    COLORREF requiredColor = RGB(192, 192, 192);
    COLORREF requiredActiveColor = RGB(153, 153, 102);
    COLORREF requiredSelectedColor = RGB(0, 255, 0);
    COLORREF linkColor = RGB(102, 102, 204);
    COLORREF borderColor = RGB(240, 240, 240);
    COLORREF gridColor = RGB(192, 192, 192);
    COLORREF headerBackground = RGB(211, 209, 209);
    COLORREF headerColor = RGB(0, 0, 0);
    COLORREF headerGridColor = RGB(240, 240, 240);
    COLORREF activeRowBackground = RGB(224, 224, 163);
    COLORREF activeRowColor = RGB(0, 0, 0);
    COLORREF selectedRowBackground = RGB(224, 224, 163);
    COLORREF selectedRowColor = RGB(0, 0, 0);
    COLORREF frozenHeaderBackground = RGB(151, 149, 151);
    COLORREF frozenHeaderColor = RGB(255, 255, 255);
    COLORREF frozenGridColor = RGB(255, 255, 255);
    COLORREF frozenSeparatorColor = RGB(0, 0, 0);
    COLORREF dragHeaderBackground = RGB(222, 222, 222);
    COLORREF voidHeaderBackground = RGB(255, 255, 255);
    COLORREF inactiveCurrentRowBackground = RGB(248, 248, 210);
    bool verticalGridLines = false;
    COLORREF verticalGridLineColor = 0;
    int verticalGridLineWidth = 1;

    // Reads the style keys from the UI properties.
    static KXListStyle Read();
};

// What a scroll bar of the list shows; kept by the list so that its layout does not depend on the bar
// windows.
struct KXListScrollState {
    int min = 0;
    int max = 100;
    int page = 0;
    int pos = 0;
};

class CKXListPageButton;

class CKXBriskList final
    : public platform::WindowedControl<CKXBriskList, platform::DispatchImpl<IKXBriskList>, IKXControlUI,
                                       IKXAutomation, CKXDropSource, IOleInPlaceObject,
                                       IOleInPlaceActiveObject> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    CKXBriskList();
    ~CKXBriskList() override;

    // IKXBriskList
    HRESULT SetCallbackInterface(IKXControlUI* callback) override;
    HRESULT ClearCallbackInterface() override;
    HRESULT GetAttribute(JLC_ATTRIBUTE attribute, VARIANT* value) override;
    HRESULT SetAttribute(JLC_ATTRIBUTE attribute, const VARIANT& value) override;
    HRESULT GetColAttribute(JLC_COL_ATTRIBUTE attribute, int32_t col, VARIANT* value) override;
    HRESULT SetColAttribute(JLC_COL_ATTRIBUTE attribute, int32_t col, const VARIANT& value) override;
    HRESULT GetRowAttribute(JLC_ROW_ATTRIBUTE attribute, int32_t row, VARIANT* value) override;
    HRESULT SetRowAttribute(JLC_ROW_ATTRIBUTE attribute, int32_t row, const VARIANT& value) override;
    HRESULT SetAutomationProperties(IKXApp* application, IKXAutomation* parent, const BSTR& props,
                                    IDispatch* htmlDocument) override;
    HRESULT SetCellValue(int32_t row, int32_t col, const BSTR& value, int32_t isLink,
                         const VARIANT& editValue, const BSTR& waterMark) override;
    HRESULT GetCellValue(int32_t row, int32_t col, BSTR* value) override;
    HRESULT get_ActiveRow(int32_t* row) override;
    HRESULT put_ActiveRow(int32_t row) override;
    HRESULT SelectRow(int32_t row, int32_t selected) override;
    HRESULT AddColumn(const BSTR& heading, const BSTR& type, int32_t picklist, const BSTR& align,
                      int32_t canSort, const BSTR& sortState, int32_t canEdit, int32_t width,
                      const BSTR& colName, int32_t isRequired, int32_t* col) override;
    HRESULT SetSortState(int32_t col, const BSTR& state) override;
    HRESULT SetRowEditable(int32_t row, int32_t editable) override;
    HRESULT SetCellEditable(int32_t row, int32_t col, int32_t editable) override;
    HRESULT GetActiveControl(IDispatch** control) override;
    HRESULT SetTotalsValue(int32_t col, const BSTR& value) override;
    HRESULT SetHierarchyInfo(int32_t row, const BSTR& outlineNumber, const BSTR& lastChildInfo,
                             int32_t hasChildren, int32_t isExpanded, int32_t wsRowNum) override;
    HRESULT GetColumnWidth(int32_t col, int32_t* width) override;
    HRESULT SetActiveCell(int32_t row, int32_t col, int32_t doEvents, VARIANT_BOOL* done) override;
    HRESULT SetCellHTML(int32_t row, int32_t col, const BSTR& html) override;
    HRESULT GetCellEditValue(int32_t row, int32_t col, BSTR* value) override;
    HRESULT SetBitmap(int16_t imageIndex, const BSTR& html) override;
    HRESULT SetListColDef(int32_t col, const BSTR& heading, const BSTR& type) override;
    HRESULT GetNaturalHeight(int32_t* height) override;
    HRESULT Notify(EVENTTYPE event) override;
    HRESULT FreeResources() override;
    HRESULT UpdateVScrollbar(int32_t rowNum, int32_t numRows, int32_t hasMore) override;
    HRESULT GetTargetCol(int32_t* col) override;
    HRESULT get_Bookmarks(BSTR* bookmarks) override;
    HRESULT put_Bookmarks(const BSTR& bookmarks) override;
    HRESULT get_HasFocus(VARIANT_BOOL* hasFocus) override;
    HRESULT put_HasFocus(int32_t hasFocus) override;
    HRESULT SetColActivatable(int32_t col, int32_t activatable) override;
    HRESULT EnableDropTarget(int32_t enable) override;
    HRESULT GetVisibleCols(int32_t* leftCol, int32_t* rightCol) override;
    HRESULT GetTargetRow(int32_t* row) override;
    HRESULT SetBusyCursor(int32_t busy) override;
    HRESULT SetTipText(const BSTR& type, const BSTR& tooltip) override;
    HRESULT IsCurrencyPopupOpen(VARIANT_BOOL* open) override;
    HRESULT CanColumnBeShown(int32_t col, VARIANT_BOOL* canShow) override;
    HRESULT ToggleFrozenColumns(int32_t col, VARIANT_BOOL* done) override;
    HRESULT ScrollLeftEdge() override;
    HRESULT IsColumnVisible(int32_t col, VARIANT_BOOL* visible) override;
    HRESULT DoLayout() override;
    HRESULT SetDataObject(IUnknown* dataObject) override;
    HRESULT DoSetDropTypes(const BSTR& dropTypes) override;
    HRESULT SetForceRowSelect(int32_t force) override;

    // IKXControlUI: the in-place editor's callback.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

    // IKXAutomation: the list's face to test tools.
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

    // The list's drop target, with a reference added (the host registers no other for the list window).
    HRESULT GetDropTarget(IDropTarget** target);
    // IOleObject: a list taken out of its page takes its window (and the editor's in it) off the page.
    HRESULT SetClientSite(IOleClientSite* site) override;
    // IOleInPlaceObject: the page moved the control; the list window takes the new place.
    HRESULT SetObjectRects(const RECT& position, const RECT& clip) override;
    HRESULT GetWindow(HWND* window) override { return AnswerControlWindow(m_hWnd, window); }

    // In-place activation by the host: the list window as a child of `parent`. False when it exists
    // already or cannot be made.
    bool CreateControlWindow(HWND parent, const RECT& rect);
    // In-place deactivation: the content goes and the window is destroyed.
    void InPlaceDeactivate();
    // Drawing through the container (no double buffering; cells under the editor drawn too).
    void OnDrawAdvanced(HDC hdc, const RECT& bounds);
    // IOleInPlaceActiveObject: the browser offers a key message first to the control (S_OK when the
    // control handled it), and tells it that the browser's window was activated or deactivated.
    HRESULT TranslateAccelerator(MSG* msg) override;
    HRESULT OnFrameWindowActivate(bool activate) override;
    // The list's own part of the key offer: true when it handled the key; the rest goes to the editor.
    bool PreTranslateAccelerator(const MSG& msg);

    // The in-place editor, made with the list window; null before that or when it could not be made.
    CKXListCellEditor* CellEditor() const { return m_pEditCtrl.get(); }

    // Content, for the drawing, the editing and the tests.
    const std::vector<KXListColumn>& Columns() const { return m_columns; }
    const std::vector<KXListRow>& Rows() const { return m_rows; }
    const KXListRow* TotalsRow() const { return m_pTotalsRow.get(); }
    const KXListStyle& Style() const { return m_style; }
    int32_t GetActiveRowIndex() const { return m_nActiveRow; }
    int32_t GetActiveColumnIndex() const { return m_nActiveCol; }
    int32_t GetFrozenCount() const { return m_nFrozenCols; }
    int32_t GetFirstScrollableColumn() const { return m_nLeftCol; }
    int32_t GetLastColumnInView() const { return m_nRightCol; }
    bool CanScrollLeft() const { return m_bCanScrollLeft; }
    bool CanScrollRight() const { return m_bCanScrollRight; }
    bool IsLayoutRequested() const { return m_bRecalcLayout; }
    bool IsRightToLeft() const { return m_bRTL; }
    const std::u16string& GetPictureSlot(int slot) const { return m_pictureSlots[slot]; }
    int GetHeaderHeight() const { return m_nHeaderHeight; }
    int GetRowHeight() const { return m_nRowHeight; }
    int GetColumnsStartX() const { return m_nColumnsStartX; }
    int GetDataRight() const { return m_nDataRight; }
    int GetGridTop() const { return m_nGridTop; }
    int GetGridBottom() const { return m_nGridBottom; }
    bool IsVScrollbarShown() const { return m_bVScrollShown; }
    bool IsHScrollbarShown() const { return m_bHScrollShown; }
    const KXListScrollState& VScrollState() const { return m_vScroll; }
    const KXListScrollState& HScrollState() const { return m_hScroll; }

    // Hit test at a client point: area, row and column (0-based, -1 for none).
    struct HitResult {
        int32_t area = LIST_HIT_NOTHING;
        int32_t row = -1;
        int32_t col = -1;
    };
    HitResult HitTest(POINT point) const;

    // The full layout against a context of the list's resolution; painting runs it when requested.
    void RecalcLayout(HDC hdc);
    // Moves the active cell (0-based, -1 for none); false when the move failed or was refused.
    bool MoveActiveCell(int32_t row, int32_t col, bool doEvents, bool force, bool ctrl, bool shift);
    bool CanActivateColumn(int32_t col) const;
    bool IsColumnShown(int32_t col) const;
    bool IsCellEditable(int32_t row, int32_t col) const;
    void SetFrozenColumns(int32_t count, bool repaint);
    void ScrollColumns(int direction);
    void SortByColumn(int32_t col);
    void MoveColumn(int32_t from, int32_t to);

    static bool ParseAlignment(std::u16string_view text, bool rightToLeft, int32_t& alignment);
    static bool ParseSortState(std::u16string_view text, int32_t& state);
    static int32_t MapColumnTypeToControlType(int32_t listType);
    // -1 for an empty name; 0 for a name the type map does not hold.
    static int32_t ColumnTypeFromName(std::u16string_view name);

    // The window class of the list window.
    static constexpr std::u16string_view kWindowClass = u"KarvelListControl";

private:
    friend class CKXListPageButton;

    // Content (listctrl.cpp).
    HRESULT CheckRowCol(int32_t row, int32_t col) const;
    // The column store that every road to the columns goes through (the count attribute, AddColumn):
    // E_INVALIDARG for no columns or more than kListMaxColumns, E_OUTOFMEMORY with nothing changed.
    HRESULT ResizeColumns(int32_t count);
    void ResizeRows(int32_t count);
    // The texts the list holds count against kListMaxTextBytes and the memory account of its page. Stores
    // each text in its place (texts that are not views of the list's own); E_OUTOFMEMORY, with nothing
    // stored, when they would take the list or its page past the bound.
    HRESULT StoreTexts(std::initializer_list<std::pair<std::u16string*, std::u16string_view>> texts);
    bool HasRoomForText(size_t bytes) const;
    // The list lets go of texts of so many bytes.
    void ForgetText(size_t bytes);
    // The texts the list holds, those held already among them, draw from the page of its site from now on.
    void UsePageMemory();
    void DeleteAllColumns();
    void BlurGoingCell();
    void DropActiveColumn();
    void ReleaseContent();
    // The list window and the editor's in it go; the content stays.
    void DestroyListWindow();
    void EnsureTotalsRow();
    bool TakeRtlFromPage();

    // Layout and scrolling (listctrl_layout.cpp).
    void UpdateMetrics(HDC hdc);
    void LayoutColumns();
    void RequestLayout() { m_bRecalcLayout = true; }
    void Repaint(const RECT* rect = nullptr);
    void RepaintCell(int32_t row, int32_t col);
    void RepaintRow(int32_t row);
    RECT GetCellRect(int32_t row, int32_t col) const;
    RECT GetRowRect(const KXListRow& row) const;
    RECT GetTotalsCellRect(int32_t col) const;
    int32_t GetFirstVisibleColumn() const;
    int32_t GetNextVisibleColumn(int32_t col) const;
    int32_t GetPrevVisibleColumn(int32_t col) const;
    int32_t GetLastVisibleColumn() const;
    int GetFrozenRight() const;
    int GetScrollableWidth() const;
    void GetHScrollRange(int& range, int& position);
    void UpdateHScrollbar();
    void ShowHScrollbar(bool show);
    void ShowVScrollbar(bool show);
    void ShowScrollState(HWND bar, const KXListScrollState& state);
    void PlaceScrollbars();
    int VScrollbarWidth() const;
    int ComputeNaturalHeight() const;
    bool ScrollActiveColumnIntoView();
    void OnHScroll(int code, int thumbPosition);
    void OnVScroll(int code, int thumbPosition);
    void FreeGdiResources();

    // Input (listctrl_input.cpp).
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void OnSetCursor();
    void OnLButtonDown(POINT point);
    void OnMouseMove(POINT point);
    void OnLButtonUp(POINT point, WPARAM keys);
    void OnLButtonDblClk(POINT point);
    bool OnContextMenu(LPARAM screenPoint);
    int ResizedWidth(int32_t col, int x) const;
    void UpdateDrag(int x);
    void ShowTip(std::u16string_view text, const RECT& rect, bool textRtl);
    void ClearPress();
    // The owner writes the row (0-based) anew, or takes it away: another record may stand there now, so a
    // press on it ends, and neither a drag nor the release carries what the row held when it was pressed.
    void EndPressOnRow(int32_t row);
    static void SortClickTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
    HCURSOR Cursor(uint32_t id);
    bool ActivateCellEditor(bool restoreSelection);
    // The list window's editor: the host and the field control in it, the list as its owner.
    void CreateCellEditor();
    // Tab from the editor: the next (or, backward, the previous) cell that can take the editor.
    void MoveToNextCell(bool backward);
    std::u16string GetUAStr() const;

    // Painting (listctrl_draw.cpp).
    void OnPaint();
    void DrawList(HDC hdc, bool throughContainer);
    void DrawRowIndicator(HDC hdc);
    void DrawHeader(HDC hdc);
    void DrawHeading(HDC hdc, const KXListColumn& column, int32_t index, int x, COLORREF textColor);
    void DrawRow(HDC hdc, KXListRow& row, int32_t index, bool totals, bool throughContainer);
    int DrawHierarchyGlyphs(HDC hdc, KXListRow& row, const KXListColumn& column);
    void DrawCellGlyph(HDC hdc, int slot, const RECT& rect);
    void DrawInkCell(HDC hdc, const KXListCell& cell, const RECT& rect);
    void DrawCellText(HDC hdc, const KXListColumn& column, const KXListRow& row, KXListCell& cell,
                      int32_t alignment, int offset, bool link, COLORREF color, bool hovered);
    void DrawTextAligned(HDC hdc, std::u16string_view text, RECT rect, int32_t alignment, bool textRtl,
                         UINT format);
    void DrawRowLines(HDC hdc);
    void DrawColumnLines(HDC hdc);
    void DrawDraggedHeading(HDC hdc);
    void DrawBorder(HDC hdc);
    HBITMAP Bitmap(int id);

    // Events (listctrl_events.cpp).
    KXListFireResult FireEvent(EVENTTYPE event, VARIANT data);
    bool IsBusy(EVENTTYPE event) const;
    KXListFireResult FireArrayEvent(EVENTTYPE event, std::initializer_list<VARIANT> elements,
                                    bool guarded = true);
    KXListFireResult FireCellEvent(EVENTTYPE event);
    // The editor's pending input goes into its value and the owner hears the blur of the cell (0-based).
    KXListFireResult LeaveCell(int32_t row, int32_t col);
    // A refused move gives the focus back to the editor of the cell that stays active; with none, to nothing.
    void RefocusEditor(bool restoreSelection);

public:
    // Event builders; each returns LIST_FIRE_PROCEED without firing while its kind is being fired.
    KXListFireResult FireClick(int32_t row, int32_t col, int32_t area);
    KXListFireResult FireClickHier(int32_t row);
    KXListFireResult FireClickLink(int32_t row, int32_t col);
    KXListFireResult FireClickSort(int32_t col);
    KXListFireResult FireColRepos(int32_t from, int32_t to);
    KXListFireResult FireColResize(int32_t col);
    KXListFireResult FireCtrlBlur(int32_t row, int32_t col);
    KXListFireResult FireCtrlEnterKey();
    KXListFireResult FireCtrlFocus();
    KXListFireResult FireCtrlPick();
    KXListFireResult FireDblClkRow(int32_t row);
    KXListFireResult FireLayout(int32_t height);
    KXListFireResult FireRowFocus();
    KXListFireResult FireRowSelect(int32_t row, bool force, bool ctrl, bool shift);
    KXListFireResult FireVScroll(int code);
    KXListFireResult FireContextMenu(LPARAM screenPoint);
    KXListFireResult FireCallZor(const VARIANT& request);
    KXListFireResult FireEditField();
    KXListFireResult FireListSelect();
    KXListFireResult FireGetDataObject();
    // The delayed heading click of the process goes when it is this list's.
    void CancelOwnHeadingClick();
    // Hands a drop to the owner: [format (VT_UI4), data object (VT_UNKNOWN)].
    KXListFireResult FireDrop(uint32_t format, IDataObject* data);
    // The hit-area name of the click event.
    static std::u16string_view HitAreaName(int32_t area);

private:
    // Test automation (listctrl_auto.cpp).
    int32_t ColumnOfName(const VARIANT& name) const;
    HRESULT GetColumnProperty(std::u16string_view name, int32_t col, VARIANT* value) const;
    HRESULT Replay(AUTO_REQID request, const VARIANT& args);
    // A click, or a double click, of the left button at a client point, as the window would be told of it.
    void SendClick(POINT point, WPARAM keys, bool doubleClick);
    // Scrolls the column into view as the scroll bar does, closing the active cell first, and paints, so
    // that the texts lie where the cells show them.
    void ScrollToColumn(int32_t col);
    // The click (or double click) of a replay at a point that must hit one of the named areas with the row
    // and column; OLE_E_STATIC (reported) when it does not, and nothing is clicked.
    HRESULT ClickOn(POINT point, std::initializer_list<int32_t> areas, int32_t row, int32_t col, WPARAM keys,
                    bool doubleClick);
    // Records go to the application's recorder while automation is on: names and values alternate.
    void Record(AUTO_REQID request, std::initializer_list<std::u16string_view> namesAndValues);
    void RecordClick(int32_t area, int32_t row, int32_t col, WPARAM keys);
    void RecordDoubleClick(int32_t area, int32_t row, int32_t col);
    void RecordVScroll(int code);

    // Owner and settings.
    platform::ComPtr<IKXControlUI> m_spCallback;
    platform::ComPtr<IKXAutomation> m_spParentAutomation;
    IKXAutomation* m_pSelfAutomation = nullptr;  // this object: not counted, or it would never go
    platform::ComPtr<IHTMLElement> m_spHtmlElement;
    CKXAtlStringArray m_automationProperties;
    bool m_bAutomationOn = false;
    bool m_bScrolledIntoView = false;  // the first replay scrolls the list's element into view
    platform::ComPtr<IKXApp> m_spApp;
    bool m_bHasFocus = false;
    bool m_bMultiSelect = false;
    bool m_bPopupStarted = false;
    bool m_bQueryMode = false;
    bool m_bHierarchy = false;
    int32_t m_nDisplayRows = 0;
    // The bytes of the texts the list holds (StoreTexts), at most kListMaxTextBytes, from an account of the
    // list's own that draws from the memory account of the page that hosts it (UsePageMemory).
    platform::MemoryCharge m_textBytes{std::make_shared<platform::MemoryAccount>(kListMaxTextBytes)};
    std::u16string m_bookmarks;
    std::u16string m_sortableTip;
    std::u16string m_notSortableTip;
    bool m_bRTL = false;
    uint64_t m_busyMask = 0;  // one bit per event kind being fired
    // Set while the editor is moved over the new active cell and focused: its own blur then leaves no cell.
    bool m_bActivatingEditor = false;

    // Drops on the list go to its owner.
    class ListDropTarget final : public CKXDropTarget {
    public:
        explicit ListDropTarget(CKXBriskList* list) : CKXDropTarget(list->GetUnknown()), m_list(list) {}

    protected:
        void OnDropData(uint32_t format, IDataObject* data) override { m_list->FireDrop(format, data); }

    private:
        CKXBriskList* m_list;
    };
    ListDropTarget m_dropTarget{this};

    // Content.
    std::vector<KXListColumn> m_columns;
    std::vector<KXListRow> m_rows;
    std::unique_ptr<KXListRow> m_pTotalsRow;
    int32_t m_nTotalsRowSlot = 0;
    std::array<std::u16string, kListPictureSlots> m_pictureSlots;
    CKXPictureCache m_pictureCache;

    // Active cell and the move in progress.
    int32_t m_nActiveRow = -1;
    int32_t m_nActiveCol = -1;
    int32_t m_nTargetRow = -1;
    int32_t m_nTargetCol = -1;
    bool m_bPendingCell = false;
    int32_t m_nPendingRow = -1;
    int32_t m_nPendingCol = -1;
    int32_t m_nRememberedRow = -1;  // across a deactivation of the browser window
    int32_t m_nRememberedCol = -1;
    bool m_bCellRemembered = false;
    std::unique_ptr<CKXListCellEditor> m_pEditCtrl;
    HWND m_hWndEditHost = nullptr;
    // Where the page last placed the control, in its site window's coordinates.
    RECT m_placeRect{};
    bool m_placed = false;

    // Style, fonts, bitmaps and cursors.
    KXListStyle m_style;
    int m_nGridWid = 1;
    COLORREF m_gridColor = RGB(192, 192, 192);
    platform::UniqueGdiObject<HFONT> m_headerFont;
    platform::UniqueGdiObject<HFONT> m_cellFont;
    platform::UniqueGdiObject<HFONT> m_linkFont;
    platform::UniqueGdiObject<HFONT> m_linkHoverFont;
    std::unordered_map<int, platform::UniqueGdiObject<HBITMAP>> m_bitmaps;
    std::unordered_map<uint32_t, HCURSOR> m_cursors;
    HWND m_hWndTooltip = nullptr;

    // Geometry and layout state.
    RECT m_rcClient;
    bool m_bRecalcLayout = true;
    int m_nGridTop = 0;
    int m_nGridBottom = 0;
    int m_nDataRight = 0;
    int m_nIndicatorWidth = 15;
    int m_nMarkerHeight = 0;
    int m_nColumnsStartX = 0;
    int m_nHeaderHeight = 24;
    int m_nRowHeight = 20;
    SIZE m_sortGlyphSize{14, 9};
    int m_nScrollLeftGlyphWidth = 6;
    int32_t m_nFrozenCols = 0;
    int32_t m_nLeftCol = 0;
    int32_t m_nRightCol = -1;
    bool m_bCanScrollLeft = false;
    bool m_bCanScrollRight = false;
    bool m_bHScrollShown = false;
    bool m_bVScrollShown = false;
    bool m_bThumbTracking = false;
    int m_nNaturalHeight = 0;
    bool m_bNaturalHeightChanged = false;
    bool m_bDoubleBuffer = true;
    KXListScrollState m_hScroll;
    KXListScrollState m_vScroll;
    HWND m_hWndHScroll = nullptr;
    HWND m_hWndVScroll = nullptr;
    HWND m_hWndPageUp = nullptr;
    HWND m_hWndPageDown = nullptr;
    // The hooks of the page-up and page-down buttons, for the list's life.
    std::unique_ptr<CKXListPageButton> m_pageButtons[2];

    // Press and hover.
    bool m_bPressed = false;
    int32_t m_nPressArea = LIST_HIT_NOTHING;
    int32_t m_nPressRow = -1;
    int32_t m_nPressCol = -1;
    POINT m_ptPress;
    int32_t m_nTargetHeadCol = -1;
    int32_t m_nHoverRow = -1;
    int32_t m_nHoverCol = -1;
    bool m_bTooltipShown = false;
    int32_t m_nHoverLinkRow = -1;
    int32_t m_nHoverLinkCol = -1;
    int32_t m_nLastMoveArea = LIST_HIT_NOTHING;
};
