// The list grid's content model, its COM face, its attributes and its life.
#include "lists/listctrl.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <utility>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "foundation/kxatlcoll.h"
#include "lists/listctrl_internal.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_factory.h"
#include "platform/com/safearray.h"
#include "platform/gdi/display.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// Pairs a type name that a column definition may use with a list type code. Several names may
// share one code, as "text" and "string" do.
struct TypeName {
    std::u16string_view name;
    int32_t code;
};

// Names are matched without regard to case.
constexpr TypeName kColumnTypes[] = {
    {u"text", LIST_TYPE_TEXT},
    {u"string", LIST_TYPE_TEXT},
    {u"link", LIST_TYPE_LINK},
    {u"url", LIST_TYPE_LINK},
    {u"CheckBox", LIST_TYPE_CHECKBOX},
    {u"boolean", LIST_TYPE_CHECKBOX},
    {u"number", LIST_TYPE_NUMBER},
    {u"integer", LIST_TYPE_NUMBER},
    {u"currency", LIST_TYPE_CURRENCY},
    {u"amount", LIST_TYPE_CURRENCY},
    {u"date", LIST_TYPE_DATE},
    {u"time", LIST_TYPE_TIME},
    {u"datetime", LIST_TYPE_DATETIME},
    {u"date/time", LIST_TYPE_DATETIME},
    {u"utcdatetime", LIST_TYPE_UTCDATETIME},
    {u"picklist", LIST_TYPE_PICKLIST},
    {u"pick", LIST_TYPE_PICKLIST},
    {u"combo", LIST_TYPE_COMBO},
    {u"combobox", LIST_TYPE_COMBO},
    {u"textarea", LIST_TYPE_TEXTAREA},
    {u"password", LIST_TYPE_PASSWORD},
    {u"mvg", LIST_TYPE_MVG},
    {u"InkData", LIST_TYPE_INKDATA},
    {u"edfield", LIST_TYPE_EDFIELD},
};

// The field control's type code of each list type code.
constexpr int32_t kControlTypes[] = {1, 1, 4, 7, 8, 9, 10, 11, 12, 3, 2, 13, 14, 15, 18, 19};

constexpr std::u16string_view kStyleSelector = u".clsJLCMain";

// The query is a pair: the selector first, then the property name.
bool StyleText(std::u16string_view key, std::u16string& value) {
    const CKXAtlStringArray query{std::u16string(kStyleSelector), std::u16string(key)};
    return CKXAxUIProperty::GetStyleProperty(query, value);
}

// The leading decimal digits after optional blanks and a sign; 0 when there are none.
void StyleNumber(std::u16string_view key, int& number) {
    std::u16string text;
    // A missing property keeps the caller's default, while one that is present without digits sets
    // 0: "-12px" gives -12 and "auto" gives 0.
    if (!StyleText(key, text)) return;
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    // The bound stops the reading at the seventh significant digit, so the result fits an int:
    // 12345678 is read as 1234567.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 1'000'000)
        value = value * 10 + (text[i++] - u'0');
    number = static_cast<int>(negative ? -value : value);
}

// A colour that is missing or does not parse keeps its default.
bool StyleColor(std::u16string_view key, COLORREF& color) {
    std::u16string text;
    if (!StyleText(key, text)) return false;
    // Parsed into a local, so that a text that fails halfway cannot change the caller's colour.
    COLORREF parsed = 0;
    if (!ParseHTMLColor(text, parsed)) return false;
    color = parsed;
    return true;
}

std::u16string Text(const BSTR& text) { return std::u16string(text.Text()); }

// The one measure used both when text is charged to the list's account and when it is given back;
// the two must match or the account drifts. It counts characters alone, without a NUL or the
// string object.
size_t TextBytes(std::u16string_view text) { return text.size() * sizeof(char16_t); }

// Names the texts a cell can hold. One that is stored through StoreTexts but left out of this sum
// would stay charged after its cell is gone.
size_t CellTextBytes(const KXListCell& cell) {
    return TextBytes(cell.value) + TextBytes(cell.currencyCode) + TextBytes(cell.exchangeDate) +
           TextBytes(cell.editValue) + TextBytes(cell.pictureUrl) + TextBytes(cell.watermark);
}

// Counts from cell `first` to the end of the row, which is the part that goes when columns are
// cut: for a cut from 5 columns to 3 it is called with 3 and counts cells 3 and 4. A row with
// fewer cells than that gives 0.
size_t CellsTextBytes(const KXListRow& row, size_t first) {
    size_t bytes = 0;
    for (size_t i = first; i < row.cells.size(); ++i)
        bytes += CellTextBytes(row.cells[i]);
    return bytes;
}

// What a whole row gives back when it goes: its cells and the two hierarchy texts.
size_t RowTextBytes(const KXListRow& row) {
    return CellsTextBytes(row, 0) + TextBytes(row.hierarchy.outlineNumber) +
           TextBytes(row.hierarchy.lastChildInfo);
}

size_t ColumnTextBytes(const KXListColumn& column) {
    return TextBytes(column.heading) + TextBytes(column.typeName) + TextBytes(column.name) +
           TextBytes(column.inputMethod);
}

}  // namespace

// Starts from the defaults in KXListStyle and lays over them what the page's style gives, so a
// property the page leaves out keeps its default. Numbers are read in either colour mode; the
// colours come from the page outside the palette mode alone.
KXListStyle KXListStyle::Read() {
    KXListStyle style;
    std::u16string family;
    if (StyleText(u"JFONT-FAMILY", family) && !family.empty()) style.fontFamily = family;
    StyleNumber(u"JFONT-SIZE", style.fontSize);
    StyleNumber(u"JBORDER-WIDTH", style.borderWidth);
    StyleNumber(u"JBORDER-WIDTH-GRID", style.gridWidth);
    StyleNumber(u"JHEIGHT-HEADER", style.headerHeight);
    StyleNumber(u"JHEIGHT-ROW", style.rowHeight);
    StyleNumber(u"JBORDER-WIDTH-GRID-FROZEN-SEPARATOR", style.frozenSeparatorWidth);
    if (GetDisplayColorMode() == 1) {
        // A palette display gets colours it can show; the watermark and separator colours keep their
        // defaults.
        style.color = RGB(0, 0, 0);
        style.background = RGB(240, 240, 240);
        style.highlightBackground = RGB(255, 255, 204);
        style.chevronBackground = RGB(255, 255, 255);
        style.linkColor = RGB(0, 0, 255);
        style.borderColor = RGB(240, 240, 240);
        style.gridColor = RGB(0, 0, 0);
        style.headerBackground = RGB(192, 192, 192);
        style.headerColor = RGB(0, 0, 0);
        style.headerGridColor = RGB(240, 240, 240);
        style.activeRowBackground = RGB(255, 255, 0);
        style.activeRowColor = RGB(0, 0, 0);
        style.selectedRowBackground = RGB(255, 255, 0);
        style.selectedRowColor = RGB(0, 0, 0);
        style.frozenHeaderBackground = RGB(151, 149, 151);
        style.frozenHeaderColor = RGB(255, 255, 255);
        style.frozenGridColor = RGB(255, 255, 255);
        style.dragHeaderBackground = RGB(222, 222, 222);
        style.voidHeaderBackground = RGB(255, 255, 255);
        style.inactiveCurrentRowBackground = RGB(248, 248, 210);
    } else {
        StyleColor(u"JCOLOR", style.color);
        StyleColor(u"JBACKGROUND-COLOR", style.background);
        StyleColor(u"JBACKGROUND-COLOR-HIGHLIGHT", style.highlightBackground);
        StyleColor(u"JBACKGROUND-COLOR-CHEVRON", style.chevronBackground);
        StyleColor(u"JCOLOR-CASE-REQUIRED", style.requiredColor);
        StyleColor(u"JCOLOR-ROW-CASE-REQUIRED-ACTIVE", style.requiredActiveColor);
        StyleColor(u"JCOLOR-ROW-CASE-REQUIRED-SELECTED", style.requiredSelectedColor);
        StyleColor(u"JCOLOR-LINK", style.linkColor);
        StyleColor(u"JBORDER-COLOR", style.borderColor);
        StyleColor(u"JBORDER-COLOR-GRID", style.gridColor);
        StyleColor(u"JBACKGROUND-COLOR-HEADER", style.headerBackground);
        StyleColor(u"JCOLOR-HEADER", style.headerColor);
        StyleColor(u"JBORDER-COLOR-GRID-HEADER", style.headerGridColor);
        StyleColor(u"JBACKGROUND-COLOR-ROW-ACTIVE", style.activeRowBackground);
        StyleColor(u"JCOLOR-ROW-ACTIVE", style.activeRowColor);
        StyleColor(u"JBACKGROUND-COLOR-ROW-SELECTED", style.selectedRowBackground);
        StyleColor(u"JCOLOR-ROW-SELECTED", style.selectedRowColor);
        StyleColor(u"JBACKGROUND-COLOR-HEADER-FROZEN", style.frozenHeaderBackground);
        StyleColor(u"JCOLOR-HEADER-FROZEN", style.frozenHeaderColor);
        StyleColor(u"JBORDER-COLOR-GRID-FROZEN", style.frozenGridColor);
        StyleColor(u"JBORDER-COLOR-GRID-FROZEN-SEPARATOR", style.frozenSeparatorColor);
        StyleColor(u"JBACKGROUND-COLOR-HEADER-DRAG", style.dragHeaderBackground);
        StyleColor(u"JBACKGROUND-COLOR-HEADER-VOID", style.voidHeaderBackground);
        StyleColor(u"JBACKGROUND-COLOR-INACTIVE-CURRENTROW", style.inactiveCurrentRowBackground);
    }
    // Vertical grid lines have no switch of their own: a colour that is present and parses turns
    // them on, and the width is read just in that case. This holds in the palette mode too.
    if (StyleColor(u"JCOLOR-VERTICAL-GRID-LINE", style.verticalGridLineColor)) {
        style.verticalGridLines = true;
        StyleNumber(u"JWIDTH-VERTICAL-GRID-LINE", style.verticalGridLineWidth);
    }
    return style;
}

HRESULT CKXBriskList::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXBriskList>(iid, object);
}

// The style is read once, here. The four measures and colours copied out of it are the list's own
// working values from then on. The page buttons get a reference to this list, so they must not
// outlive it.
CKXBriskList::CKXBriskList() : m_style(KXListStyle::Read()) {
    m_nGridWid = m_style.gridWidth;
    m_gridColor = m_style.gridColor;
    m_nHeaderHeight = m_style.headerHeight;
    m_nRowHeight = m_style.rowHeight;
    m_pageButtons[0] = std::make_unique<CKXListPageButton>(*this, SB_PAGEUP, UINT_PTR{100});
    m_pageButtons[1] = std::make_unique<CKXListPageButton>(*this, SB_PAGEDOWN, UINT_PTR{200});
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"CKXBriskList::CKXBriskList - constructed");
}

CKXBriskList::~CKXBriskList() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"CKXBriskList::~CKXBriskList - destroyed");
    if (m_hWndEditHost && platform::IsWindow(m_hWndEditHost)) KX_ASSERT_FAILED();
    // The window procedure must not reach this object any more, nor its delayed heading click.
    CancelOwnHeadingClick();
    // The buttons refer back to this list and go first, while the members they may reach are still
    // there.
    for (auto& button : m_pageButtons)
        button.reset();
    DestroyObjectWindow();
    FreeGdiResources();
    ReleaseContent();
    m_spCallback.Reset();
    m_spApp.Reset();
}

// ---- Type names, alignment and sort states. ----

bool CKXBriskList::ParseAlignment(std::u16string_view text, bool rightToLeft, int32_t& alignment) {
    // A right-to-left list mirrors the sides: there "left" gives LIST_ALIGN_RIGHT and "right"
    // gives LIST_ALIGN_LEFT, while "center" is the same in both directions. Another text, the
    // empty one included, returns false and leaves `alignment` alone.
    if (platform::EqualsNoCase(text, u"left")) {
        alignment = rightToLeft ? LIST_ALIGN_RIGHT : LIST_ALIGN_LEFT;
    } else if (platform::EqualsNoCase(text, u"center")) {
        alignment = LIST_ALIGN_CENTER;
    } else if (platform::EqualsNoCase(text, u"right")) {
        alignment = rightToLeft ? LIST_ALIGN_LEFT : LIST_ALIGN_RIGHT;
    } else {
        return false;
    }
    return true;
}

// An empty text is valid and means unsorted. A text that is not known returns false and leaves
// `state` as it was, so callers can refuse the call before they change a column.
bool CKXBriskList::ParseSortState(std::u16string_view text, int32_t& state) {
    if (text.empty()) {
        state = LIST_SORT_NONE;
    } else if (platform::EqualsNoCase(text, u"ascending") || platform::EqualsNoCase(text, u"asc")) {
        state = LIST_SORT_ASCENDING;
    } else if (platform::EqualsNoCase(text, u"descending") || platform::EqualsNoCase(text, u"desc")) {
        state = LIST_SORT_DESCENDING;
    } else {
        return false;
    }
    return true;
}

// Tells a missing type from an unknown one: an empty name gives -1, which the callers turn into
// E_INVALIDARG, while a name not in the table is shown as text. "URL" finds "url" and gives
// LIST_TYPE_LINK.
int32_t CKXBriskList::ColumnTypeFromName(std::u16string_view name) {
    if (name.empty()) return -1;
    for (const TypeName& type : kColumnTypes)
        if (platform::EqualsNoCase(type.name, name)) return type.code;
    return LIST_TYPE_TEXT;
}

// The table is indexed by the list type code, so its order has to follow the codes. It has 16
// entries: code 2 gives 4, while -1 and 16 lie outside and fall back to 1.
int32_t CKXBriskList::MapColumnTypeToControlType(int32_t listType) {
    if (listType < 0 || listType >= static_cast<int32_t>(std::size(kControlTypes))) return 1;
    return kControlTypes[listType];
}

// ---- Content. ----

HRESULT CKXBriskList::CheckRowCol(int32_t row, int32_t col) const {
    // Row and column count from 1 here, as the callers of the COM face give them; with three rows
    // 1 to 3 pass, and 0 and 4 are refused. Callers subtract 1 before they index the vectors.
    if (col < 1 || col > static_cast<int32_t>(m_columns.size())) return E_INVALIDARG;
    if (row < 1 || row > static_cast<int32_t>(m_rows.size())) return E_INVALIDARG;
    return S_OK;
}

// Asks the page while the list has no window and is not yet right-to-left. After that the
// direction stays, so columns added later are aligned the same way as the first.
bool CKXBriskList::TakeRtlFromPage() {
    if (!m_hWnd && !m_bRTL) m_bRTL = IsInRTLMode(m_spClientSite.Get());
    return m_bRTL;
}

// Asks and charges nothing; the charge is made in StoreTexts once the text is in place.
bool CKXBriskList::HasRoomForText(size_t bytes) const { return m_textBytes.Account()->Admits(bytes); }

void CKXBriskList::ForgetText(size_t bytes) { m_textBytes.Give(bytes); }

void CKXBriskList::UsePageMemory() {
    // A list takes its own bound's worth at most, and all a page's lists no more than the page may hold.
    platform::MemoryCharge held(
        std::make_shared<platform::MemoryAccount>(kListMaxTextBytes, SitePageMemory(m_spClientSite.Get())));
    // The texts are already held, so their bytes go to the new account without an admission test.
    // They are counted there before the old charge is replaced, so the list is not left uncharged.
    held.Force(m_textBytes.Bytes());
    m_textBytes = std::move(held);
}

// Stores a group of texts and keeps the account in step. The group is admitted or refused as a
// whole, and only growth needs room: going from 10 characters to 14 asks for 8 bytes, and a
// shorter text passes even when the account is full. The places must differ, since one named twice
// would be counted twice.
HRESULT CKXBriskList::StoreTexts(
    std::initializer_list<std::pair<std::u16string*, std::u16string_view>> texts) {
    size_t held = 0;
    size_t next = 0;
    for (const auto& [place, text] : texts) {
        held += TextBytes(*place);
        next += TextBytes(text);
    }
    if (next > held && !HasRoomForText(next - held)) {
        // Page script can write one text into every cell of a thousand rows and columns: outside its heap.
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"CKXBriskList - %d more bytes of text are more than a list holds; the text is refused",
                 static_cast<int>(std::min<size_t>(next - held, INT32_MAX)));
        return E_OUTOFMEMORY;
    }
    // The old sizes are given back before a string changes, while they can still be reckoned. The
    // loop at the end charges what the strings then hold, so the account is right even when memory
    // ran out after the first text of the group.
    ForgetText(held);
    HRESULT hr = S_OK;
    try {
        for (const auto& [place, text] : texts) {
            // A text that is the same already is not copied.
            if (*place != text) place->assign(text);
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    for (const auto& entry : texts)
        m_textBytes.Force(TextBytes(*entry.first));
    return hr;
}

namespace {

// Room for `count` items, grown by at least half again: columns added one at a time move each item a bounded
// number of times, not once per column.
template <typename T>
void ReserveFor(std::vector<T>& items, size_t count) {
    // With a capacity of 8, a request for 9 reserves 12, and a request for 20 reserves 20.
    if (items.capacity() < count) items.reserve(std::max(count, items.capacity() + items.capacity() / 2));
}

}  // namespace

// Changes the number of columns and, with it, the cells of the rows and of the totals row. A count
// of 0 is refused; DeleteAllColumns is the way to none. The order is blur, reserve, give back
// texts, resize, and then repair of the active cell and the view.
HRESULT CKXBriskList::ResizeColumns(int32_t count) {
    if (count <= 0) return E_INVALIDARG;
    if (count > kListMaxColumns) {
        // Every row holds a cell for each column: whichever road asks, no list holds more than this.
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"CKXBriskList::ResizeColumns - %d columns are more than a list takes", count);
        return E_INVALIDARG;
    }
    const auto size = static_cast<size_t>(count);
    // The blur runs the owner's code, so it comes before anything is measured or reserved, and
    // while the cell can still be read.
    if (size < m_columns.size() && m_nActiveCol >= count) BlurGoingCell();
    // Everything that can fail is reserved first, so that a failure leaves the columns and every row's
    // cells as they were; what follows allocates nothing.
    try {
        ReserveFor(m_columns, size);
        for (KXListRow& row : m_rows)
            ReserveFor(row.cells, size);
        if (m_pTotalsRow) ReserveFor(m_pTotalsRow->cells, size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const size_t old = m_columns.size();
    // Only a cut gives something back: from 5 columns to 3, columns 3 and 4 and those cells of
    // each row. When the list grows, this loop does not run and the sums below are 0. It has to
    // come before the resize, which destroys the strings that are measured.
    for (size_t i = size; i < old; ++i)
        ForgetText(ColumnTextBytes(m_columns[i]));
    for (const KXListRow& row : m_rows)
        ForgetText(CellsTextBytes(row, size));
    if (m_pTotalsRow) ForgetText(CellsTextBytes(*m_pTotalsRow, size));
    m_columns.resize(size);
    for (size_t i = old; i < size; ++i)
        m_columns[i].creationIndex = static_cast<int>(i);
    for (KXListRow& row : m_rows)
        row.cells.resize(size);
    if (m_pTotalsRow) m_pTotalsRow->cells.resize(size);
    if (m_nActiveCol >= count) DropActiveColumn();
    // The layout's columns in view (and the heading a press may be dragging among them) name only columns
    // that are still there.
    if ((m_nLeftCol != 0 && m_nLeftCol >= count) || m_nFrozenCols > count) {
        // The first column in view or a frozen one is gone, for example a left column 4 when 3
        // columns remain: the view starts again at the first column with none frozen.
        m_nLeftCol = 0;
        m_nFrozenCols = 0;
        LayoutColumns();
    } else if (m_nRightCol >= count) {
        // Just the right edge of the view was cut off. The left column and the frozen ones still
        // exist and stay.
        LayoutColumns();
    }
    return S_OK;
}

// The rows stay, but without cells, which is why other methods test for an empty cell vector;
// ResizeColumns gives them cells again when columns are added. The active row stays as well. No
// column is in view afterwards, which -1 stands for.
void CKXBriskList::DeleteAllColumns() {
    BlurGoingCell();
    for (const KXListColumn& column : m_columns)
        ForgetText(ColumnTextBytes(column));
    for (const KXListRow& row : m_rows)
        ForgetText(CellsTextBytes(row, 0));
    if (m_pTotalsRow) ForgetText(CellsTextBytes(*m_pTotalsRow, 0));
    m_columns.clear();
    for (KXListRow& row : m_rows)
        row.cells.clear();
    if (m_pTotalsRow) m_pTotalsRow->cells.clear();
    m_nFrozenCols = 0;
    m_nLeftCol = -1;
    m_nRightCol = -1;
    DropActiveColumn();
}

// The owner takes away the row or the column of the cell being edited: the cell is left as a move leaves
// it, while it is still there, so that the owner hears the blur and can read what was typed into it. A blur
// of the cell being fired already is the owner's leave of it; the answer cannot keep what the owner takes.
void CKXBriskList::BlurGoingCell() {
    if (m_nActiveRow == -1 || m_nActiveCol == -1 || IsBusy(EVENT_ONCTRLBLUR)) return;
    (void)LeaveCell(m_nActiveRow, m_nActiveCol);
}

// The active cell's column was taken away: no cell stays active in it, and the editor that stood over it
// goes out of sight with its text, and with the focus, so that no key goes to it. Moves and the owner's
// blur would otherwise name a column the list no longer has.
void CKXBriskList::DropActiveColumn() {
    if (m_nActiveCol == -1) return;
    // Set before the editor is hidden and the focus moved, because both can bring a blur that
    // looks at the active cell.
    m_nActiveCol = -1;
    for (KXListColumn& column : m_columns) {
        // The columns merely borrow the editor: their pointers are cleared, and the editor itself
        // stays in place for the next cell that is activated.
        if (column.editor) column.editor->SetValueText(u"");
        column.editor = nullptr;
        column.editorHost = nullptr;
    }
    if (!m_hWndEditHost) return;
    platform::ShowWindow(m_hWndEditHost, SW_HIDE);
    // The editor's blur that this brings finds no cell to leave.
    if (m_pEditCtrl && m_pEditCtrl->HasFocusWithin() && m_hWnd) platform::SetFocus(m_hWnd);
}

// Takes a count that is not negative; SetAttribute sees to that. Growing may throw std::bad_alloc,
// which the caller has to catch. The blur and the end of a press come first, while the rows they
// concern still exist.
void CKXBriskList::ResizeRows(int32_t count) {
    const auto size = static_cast<size_t>(count);
    if (size < m_rows.size() && m_nActiveRow >= count) BlurGoingCell();
    if (m_nPressRow >= count) EndPressOnRow(m_nPressRow);
    const size_t old = m_rows.size();
    // Texts of the rows that go are given back before the resize destroys them; from 10 rows to 7
    // these are rows 7 to 9.
    for (size_t i = size; i < old; ++i)
        ForgetText(RowTextBytes(m_rows[i]));
    m_rows.resize(size);
    // A new row gets a cell for each present column, so that it can be indexed by column like the
    // rows before it.
    for (size_t i = old; i < m_rows.size(); ++i)
        m_rows[i].cells.resize(m_columns.size());
    // A row that is gone takes its cell, and the editor over it, with it.
    if (m_nActiveRow >= count) {
        m_nActiveRow = -1;
        DropActiveColumn();
    }
}

void CKXBriskList::EnsureTotalsRow() {
    // Does nothing when the row exists, so that callers can ask for it each time without losing
    // its texts.
    if (m_pTotalsRow) return;
    m_pTotalsRow = std::make_unique<KXListRow>();
    m_pTotalsRow->cells.resize(m_columns.size());
}

// Empties the list without firing a blur, unlike DeleteAllColumns, so the owner is not called from
// here. The texts are given back first, because their sizes are read from the strings that the
// clearing destroys. The editor is emptied and kept.
void CKXBriskList::ReleaseContent() {
    // The host is moved and not destroyed: one pixel at -2, -2 lies outside the list's client
    // area.
    if (m_hWndEditHost && platform::IsWindow(m_hWndEditHost))
        platform::MoveWindow(m_hWndEditHost, -2, -2, 1, 1, true);
    for (const KXListRow& row : m_rows)
        ForgetText(RowTextBytes(row));
    if (m_pTotalsRow) ForgetText(RowTextBytes(*m_pTotalsRow));
    for (const KXListColumn& column : m_columns)
        ForgetText(ColumnTextBytes(column));
    m_rows.clear();
    if (m_pEditCtrl) m_pEditCtrl->SetValueText(u"");
    m_pTotalsRow.reset();
    m_columns.clear();
    m_nActiveRow = -1;
    m_nActiveCol = -1;
    m_nFrozenCols = 0;
    m_nRightCol = -1;
}

// Row and column count from 0 here, so -1, the mark for no active cell, is answered with false.
// The column, the row and the cell must each allow editing; one of them is enough to forbid it.
bool CKXBriskList::IsCellEditable(int32_t row, int32_t col) const {
    if (row < 0 || col < 0 || row >= static_cast<int32_t>(m_rows.size()) ||
        col >= static_cast<int32_t>(m_columns.size()))
        return false;
    const KXListRow& r = m_rows[static_cast<size_t>(row)];
    if (r.cells.empty()) return false;
    return m_columns[static_cast<size_t>(col)].editable && r.editable &&
           r.cells[static_cast<size_t>(col)].editable;
}

// Adds a column at the end and gives its number counted from 1: after two columns the new one is
// 3. `col` is set to 0 first, so a failed call reports no column. An empty type is refused, an
// unknown one becomes text.
HRESULT CKXBriskList::AddColumn(const BSTR& heading, const BSTR& type, int32_t picklist, const BSTR& align,
                                int32_t canSort, const BSTR& sortState, int32_t canEdit, int32_t width,
                                const BSTR& colName, int32_t isRequired, int32_t* col) {
    if (!col) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *col = 0;
    // The direction must be known before the alignment is parsed, because a right-to-left page
    // mirrors left and right.
    TakeRtlFromPage();
    const int32_t uiType = ColumnTypeFromName(type.Text());
    int32_t alignment = 0;
    int32_t state = 0;
    if (uiType < 0 || !ParseAlignment(align.Text(), m_bRTL, alignment) ||
        !ParseSortState(sortState.Text(), state)) {
        KX_ASSERT_FAILED_MSG(u"Invalid arguments");
        return E_INVALIDARG;
    }
    // Asked before the column is made, so that a full list is not resized just to be cut back.
    // StoreTexts asks again and can still fail when memory runs out.
    if (!HasRoomForText(TextBytes(heading.Text()) + TextBytes(type.Text()) + TextBytes(colName.Text()))) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"CKXBriskList::AddColumn - the column's texts are more than the list holds");
        return E_OUTOFMEMORY;
    }
    const auto count = static_cast<int32_t>(m_columns.size());
    if (const HRESULT hr = ResizeColumns(count + 1); FAILED(hr)) return hr;
    KXListColumn& column = m_columns.back();
    if (FAILED(StoreTexts({{&column.heading, heading.Text()},
                           {&column.typeName, type.Text()},
                           {&column.name, colName.Text()}}))) {
        // Takes the new column away again. ResizeColumns refuses a count of 0, so a first column
        // is undone by deleting all of them.
        if (count == 0) {
            DeleteAllColumns();
        } else {
            (void)ResizeColumns(count);
        }
        return E_OUTOFMEMORY;
    }
    column.uiType = uiType;
    column.alignment = alignment;
    column.sortState = state;
    // A width out of range is moved to the nearest limit and does not fail the call.
    column.width = std::clamp(width, kListMinColumnWidth, kListMaxColumnWidth);
    column.sortable = canSort != 0;
    column.pickList = picklist != 0;
    column.editable = canEdit != 0;
    column.required = isRequired != 0;
    column.highlight = false;
    *col = static_cast<int32_t>(m_columns.size());
    return S_OK;
}

HRESULT CKXBriskList::SetListColDef(int32_t col, const BSTR& heading, const BSTR& type) {
    if (col < 1 || col > static_cast<int32_t>(m_columns.size())) return E_INVALIDARG;
    const int32_t uiType = ColumnTypeFromName(type.Text());
    if (uiType < 0) return E_INVALIDARG;
    KXListColumn& column = m_columns[static_cast<size_t>(col - 1)];
    // The heading comes first: when it is refused, the column keeps its old type and its old
    // heading together.
    if (FAILED(StoreTexts({{&column.heading, heading.Text()}}))) return E_OUTOFMEMORY;
    column.uiType = uiType;
    RequestLayout();
    Repaint();
    return S_OK;
}

// One column carries the sort mark at a time. With three columns, "asc" for column 2 leaves none,
// ascending, none. The state is parsed before a column is touched, and the list is laid out and
// drawn again only when a mark changed.
HRESULT CKXBriskList::SetSortState(int32_t col, const BSTR& state) {
    int32_t parsed = 0;
    if (col < 1 || col > static_cast<int32_t>(m_columns.size()) || !ParseSortState(state.Text(), parsed))
        return E_INVALIDARG;
    bool changed = false;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const int32_t next = i == static_cast<size_t>(col - 1) ? parsed : LIST_SORT_NONE;
        if (m_columns[i].sortState != next) {
            m_columns[i].sortState = next;
            changed = true;
        }
    }
    if (changed) {
        RequestLayout();
        Repaint();
    }
    return S_OK;
}

HRESULT CKXBriskList::SetCellValue(int32_t row, int32_t col, const BSTR& value, int32_t isLink,
                                   const VARIANT& editValue, const BSTR& waterMark) {
    if (FAILED(CheckRowCol(row, col))) return E_INVALIDARG;
    KXListRow& r = m_rows[static_cast<size_t>(row - 1)];
    // A row can have fewer cells than there are columns, so the column number that passed the
    // check above may still lie outside the row.
    if (r.cells.size() < m_columns.size()) return E_INVALIDARG;
    KXListCell& cell = r.cells[static_cast<size_t>(col - 1)];
    // A press that began on this row ends here, even when the values below turn out to be the ones
    // already shown.
    EndPressOnRow(row - 1);
    // A list shows the same values again after most replies: they are compared where they are, and copied
    // only when they changed.
    const std::u16string& text = value.Text();
    // Without a string as the edit value the cell is edited as the text it shows. Both names are
    // references, so nothing has been copied when the comparison below finds no change.
    const std::u16string& edit = editValue.vt() == VT_BSTR ? editValue.bstrVal().Text() : text;
    // The watermark shows only where it can be told from the active row's text, and is drawn only in a
    // cell without a value: one that comes or goes there is drawn even when the value stays.
    const bool watermarkChanges =
        m_style.activeRowBackground != m_style.requiredActiveColor && cell.watermark != waterMark.Text();
    const bool link = isLink != 0;
    if (cell.value == text && cell.link == link && cell.editValue == edit) {
        if (!watermarkChanges) return S_OK;
        if (FAILED(StoreTexts({{&cell.watermark, waterMark.Text()}}))) return E_OUTOFMEMORY;
        // A cell with a value does not draw its watermark, so the new one is kept without a
        // repaint.
        if (text.empty()) RepaintCell(row - 1, col - 1);
        return S_OK;
    }
    // The texts go in through one call, so a full account refuses them together and the cell does
    // not end up with a new value beside an old edit value. The link flag follows after success
    // for the same reason.
    const HRESULT stored =
        watermarkChanges
            ? StoreTexts({{&cell.watermark, waterMark.Text()}, {&cell.value, text}, {&cell.editValue, edit}})
            : StoreTexts({{&cell.value, text}, {&cell.editValue, edit}});
    if (FAILED(stored)) return E_OUTOFMEMORY;
    cell.link = link;
    const KXListColumn& column = m_columns[static_cast<size_t>(col - 1)];
    // An editor that stands in this row over this column shows the edit value, not the displayed
    // one, and would otherwise keep the old text.
    if (row - 1 == m_nActiveRow && column.editor) column.editor->SetValueText(edit);
    RepaintCell(row - 1, col - 1);
    return S_OK;
}

// Gives the displayed text as stored, even while the cell is being edited; GetCellEditValue is the
// call that looks into the editor. A row without cells gives an empty text.
HRESULT CKXBriskList::GetCellValue(int32_t row, int32_t col, BSTR* value) {
    if (FAILED(CheckRowCol(row, col)) || !value) return E_INVALIDARG;
    const KXListRow& r = m_rows[static_cast<size_t>(row - 1)];
    *value = r.cells.empty() ? BSTR(u"") : BSTR(r.cells[static_cast<size_t>(col - 1)].value);
    return S_OK;
}

HRESULT CKXBriskList::GetCellEditValue(int32_t row, int32_t col, BSTR* value) {
    if (FAILED(CheckRowCol(row, col))) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    const KXListColumn& column = m_columns[static_cast<size_t>(col - 1)];
    // For the active editable cell the editor is asked, since what the user has typed may not have
    // reached the cell yet. Its result code is passed on as it is.
    if (row - 1 == m_nActiveRow && col - 1 == m_nActiveCol && column.editor &&
        IsCellEditable(row - 1, col - 1))
        return column.editor->GetValue(value);
    const KXListRow& r = m_rows[static_cast<size_t>(row - 1)];
    *value = r.cells.empty() ? BSTR(u"") : BSTR(r.cells[static_cast<size_t>(col - 1)].editValue);
    return S_OK;
}

HRESULT CKXBriskList::SetCellHTML(int32_t row, int32_t col, const BSTR& html) {
    if (FAILED(CheckRowCol(row, col))) return E_INVALIDARG;
    KXListRow& r = m_rows[static_cast<size_t>(row - 1)];
    if (r.cells.empty()) return E_INVALIDARG;
    EndPressOnRow(row - 1);
    // The value taken out of the markup is what the cell keeps, not the markup itself, so two
    // different markups with the same picture count as no change.
    const std::u16string picture = ExtractAttributeValue(html.Text());
    std::u16string& shown = r.cells[static_cast<size_t>(col - 1)].pictureUrl;
    // The same picture again draws the same pixels: the cell is left as it is.
    if (shown == picture) return S_OK;
    if (FAILED(StoreTexts({{&shown, picture}}))) return E_OUTOFMEMORY;
    RepaintCell(row - 1, col - 1);
    return S_OK;
}

HRESULT CKXBriskList::SetTotalsValue(int32_t col, const BSTR& value) {
    if (col < 1 || col > static_cast<int32_t>(m_columns.size())) return E_INVALIDARG;
    try {
        // The row is made with the first total that is set, so totals may arrive before
        // JLC_ATTR_TOTALSROW gives the row its slot.
        EnsureTotalsRow();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    KXListCell& cell = m_pTotalsRow->cells[static_cast<size_t>(col - 1)];
    if (FAILED(StoreTexts({{&cell.value, value.Text()}, {&cell.editValue, value.Text()}})))
        return E_OUTOFMEMORY;
    // Without a window there is nothing to draw; the text is stored all the same and shows when
    // the list is painted later.
    if (m_hWnd) {
        const RECT rect = GetTotalsCellRect(col - 1);
        Repaint(&rect);
    }
    return S_OK;
}

HRESULT CKXBriskList::SetHierarchyInfo(int32_t row, const BSTR& outlineNumber, const BSTR& lastChildInfo,
                                       int32_t hasChildren, int32_t isExpanded, int32_t wsRowNum) {
    // The row counts from 0 here, unlike in the cell calls: with three rows 0 to 2 pass and 3 is
    // refused.
    if (row < 0 || row >= static_cast<int32_t>(m_rows.size())) return E_INVALIDARG;
    EndPressOnRow(row);
    KXListHierarchy& hierarchy = m_rows[static_cast<size_t>(row)].hierarchy;
    if (FAILED(StoreTexts({{&hierarchy.outlineNumber, outlineNumber.Text()},
                           {&hierarchy.lastChildInfo, lastChildInfo.Text()}})))
        return E_OUTOFMEMORY;
    hierarchy.hasChildren = hasChildren != 0;
    hierarchy.expanded = isExpanded != 0;
    hierarchy.serverRow = wsRowNum;
    return S_OK;
}

HRESULT CKXBriskList::SetBitmap(int16_t imageIndex, const BSTR& html) {
    // S_FALSE is a success code, so a caller that tests with FAILED does not see that the picture
    // was left out.
    if (imageIndex < 0 || imageIndex >= kListPictureSlots) return S_FALSE;
    // The extracted value is a temporary and StoreTexts takes a view of it; it lives until the end
    // of this statement, after the copy.
    return StoreTexts(
        {{&m_pictureSlots[static_cast<size_t>(imageIndex)], ExtractAttributeValue(html.Text())}});
}

HRESULT CKXBriskList::SetRowEditable(int32_t row, int32_t editable) {
    if (row < 1 || row > static_cast<int32_t>(m_rows.size())) return E_INVALIDARG;
    m_rows[static_cast<size_t>(row - 1)].editable = editable != 0;
    return S_OK;
}

HRESULT CKXBriskList::SetCellEditable(int32_t row, int32_t col, int32_t editable) {
    if (FAILED(CheckRowCol(row, col))) return E_INVALIDARG;
    KXListRow& r = m_rows[static_cast<size_t>(row - 1)];
    if (r.cells.empty()) {
        KX_ASSERT_FAILED();
        return S_OK;
    }
    r.cells[static_cast<size_t>(col - 1)].editable = editable != 0;
    // An editor that already stands over the cell has to follow the new flag at once.
    if (row - 1 == m_nActiveRow && col - 1 == m_nActiveCol && m_pEditCtrl)
        m_pEditCtrl->SetReadOnly(editable == 0);
    return S_OK;
}

HRESULT CKXBriskList::SetColActivatable(int32_t col, int32_t activatable) {
    if (col < 1 || col > static_cast<int32_t>(m_columns.size())) return E_INVALIDARG;
    m_columns[static_cast<size_t>(col - 1)].activatable = activatable != 0;
    return S_OK;
}

HRESULT CKXBriskList::SelectRow(int32_t row, int32_t selected) {
    if (row < 1 || row > static_cast<int32_t>(m_rows.size())) return E_INVALIDARG;
    KXListRow& r = m_rows[static_cast<size_t>(row - 1)];
    // Changes this row alone: other selected rows stay selected, and clearing them is up to the
    // caller. A row already in the wanted state is not drawn again.
    if (r.selected != (selected != 0)) {
        r.selected = selected != 0;
        RepaintRow(row - 1);
    }
    return S_OK;
}

HRESULT CKXBriskList::GetColumnWidth(int32_t col, int32_t* width) {
    if (col < 1 || col > static_cast<int32_t>(m_columns.size())) return E_INVALIDARG;
    if (!width) return E_POINTER;
    *width = m_columns[static_cast<size_t>(col - 1)].width;
    return S_OK;
}

// ---- Owner, accessors and attributes. ----

HRESULT CKXBriskList::SetCallbackInterface(IKXControlUI* callback) {
    m_spCallback = platform::ComPtr<IKXControlUI>(callback);
    return S_OK;
}

HRESULT CKXBriskList::ClearCallbackInterface() {
    m_spCallback.Reset();
    return S_OK;
}

HRESULT CKXBriskList::get_ActiveRow(int32_t* row) {
    // Held from 0 and handed out from 1: the third row is held as 2 and given as 3, and -1, no
    // active row, comes out as 0.
    if (!row) return E_INVALIDARG;
    *row = m_nActiveRow + 1;
    return S_OK;
}

HRESULT CKXBriskList::put_ActiveRow(int32_t row) {
    // 0 is let through, since it is what get_ActiveRow gives when no row is active.
    if (row < 0 || row > static_cast<int32_t>(m_rows.size())) return E_INVALIDARG;
    // Leaving the edited cell fires its blur, in which the owner may let go of the list.
    const platform::CallHold hold(this);
    // The owner confirms the move whose row-select event it is handling without starting another.
    if (row - 1 != m_nTargetRow) MoveActiveCell(row - 1, m_nActiveCol, false, false, false, false);
    return S_OK;
}

HRESULT CKXBriskList::GetTargetRow(int32_t* row) {
    // Handed out as held, without the 1 that get_ActiveRow adds.
    if (!row) return E_INVALIDARG;
    *row = m_nTargetRow;
    return S_OK;
}

HRESULT CKXBriskList::GetTargetCol(int32_t* col) {
    if (!col) return E_INVALIDARG;
    *col = m_nTargetCol;
    return S_OK;
}

HRESULT CKXBriskList::GetVisibleCols(int32_t* leftCol, int32_t* rightCol) {
    // Both numbers are given as held, counted from 0; after DeleteAllColumns they are -1.
    if (!leftCol || !rightCol) return E_POINTER;
    *leftCol = m_nLeftCol;
    *rightCol = m_nRightCol;
    return S_OK;
}

HRESULT CKXBriskList::GetActiveControl(IDispatch** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    if (m_pEditCtrl) {
        if (IDispatch* dispatch = m_pEditCtrl->GetDispatch()) {
            // GetDispatch gives a pointer that is not counted, so a reference is added for the
            // caller, who has to release it. Without an editor the answer is S_OK with a null
            // pointer.
            dispatch->AddRef();
            *control = dispatch;
        }
    }
    return S_OK;
}

HRESULT CKXBriskList::get_HasFocus(VARIANT_BOOL* hasFocus) {
    if (!hasFocus) return E_POINTER;
    *hasFocus = platform::ToVariantBool(m_bHasFocus);
    return S_OK;
}

HRESULT CKXBriskList::put_HasFocus(int32_t hasFocus) {
    // Records what the owner says and draws the list again on a change; it does not move the
    // keyboard focus.
    if (m_bHasFocus != (hasFocus != 0)) {
        m_bHasFocus = hasFocus != 0;
        Repaint();
    }
    return S_OK;
}

HRESULT CKXBriskList::get_Bookmarks(BSTR* bookmarks) {
    if (!bookmarks) return E_POINTER;
    *bookmarks = BSTR(m_bookmarks);
    return S_OK;
}

HRESULT CKXBriskList::put_Bookmarks(const BSTR& bookmarks) {
    // The bookmarks count against the same text bound as the cells, so a long text can be refused
    // with E_OUTOFMEMORY; the old one then stays.
    return StoreTexts({{&m_bookmarks, bookmarks.Text()}});
}

HRESULT CKXBriskList::SetBusyCursor(int32_t busy) {
    if (busy != 0) platform::SetCursor(Cursor(platform::IDC_WAIT));
    return S_OK;
}

// Accepted and ignored, so that a caller's use of it does not fail.
HRESULT CKXBriskList::SetForceRowSelect(int32_t) { return S_OK; }

HRESULT CKXBriskList::SetTipText(const BSTR& type, const BSTR& tooltip) {
    if (type == u"sortable") return StoreTexts({{&m_sortableTip, tooltip.Text()}});
    if (type == u"notsortable") return StoreTexts({{&m_notSortableTip, tooltip.Text()}});
    return E_INVALIDARG;
}

HRESULT CKXBriskList::IsCurrencyPopupOpen(VARIANT_BOOL* open) {
    if (!open) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *open = platform::ToVariantBool(m_pEditCtrl && m_pEditCtrl->IsCurrencyPopupOpen());
    return S_OK;
}

HRESULT CKXBriskList::EnableDropTarget(int32_t enable) {
    m_dropTarget.SetDropEnabled(enable != 0);
    return S_OK;
}

HRESULT CKXBriskList::DoSetDropTypes(const BSTR& dropTypes) {
    m_dropTarget.SetDropTypes(Text(dropTypes));
    return S_OK;
}

HRESULT CKXBriskList::GetDropTarget(IDropTarget** target) {
    if (!target) return E_POINTER;
    *target = &m_dropTarget;
    // The target is a member of the list and shares its reference count, so this reference keeps
    // the whole list alive until the caller releases it.
    m_dropTarget.AddRef();
    return S_OK;
}

HRESULT CKXBriskList::SetDataObject(IUnknown* dataObject) {
    // The owner hands the data over while it handles the drag's event; the drag runs to its end here.
    platform::ComPtr<IDataObject> data;
    // Something that is not a data object starts no drag and is no error: the press is cleared and
    // the answer is S_OK. The list itself is the drag's source, and copying is the one effect it
    // allows.
    if (dataObject && SUCCEEDED(platform::QueryInterfaceTo(dataObject, &data))) {
        DWORD effect = DROPEFFECT_NONE;
        platform::DoDragDrop(data.Get(), this, DROPEFFECT_COPY, &effect);
    }
    // The release that ended the drag is no click.
    ClearPress();
    return S_OK;
}

// Reads what SetAttribute sets, with two differences: the query mode and the popup flag can be set
// but not read, and the bookmark row can be read but not set. Attributes outside the list are
// reported and refused.
HRESULT CKXBriskList::GetAttribute(JLC_ATTRIBUTE attribute, VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    switch (attribute) {
        case JLC_ATTR_COLS:
            *value = VARIANT(static_cast<int32_t>(m_columns.size()));
            return S_OK;
        case JLC_ATTR_DISPLAYROWS:
            *value = VARIANT(m_nDisplayRows);
            return S_OK;
        case JLC_ATTR_HIERARCHY:
            *value = VARIANT(platform::ToVariantBool(m_bHierarchy));
            return S_OK;
        case JLC_ATTR_MULTISELMODE:
            *value = VARIANT(platform::ToVariantBool(m_bMultiSelect));
            return S_OK;
        case JLC_ATTR_ROWS:
            *value = VARIANT(static_cast<int32_t>(m_rows.size()));
            return S_OK;
        case JLC_ATTR_TOTALSROW:
            *value = VARIANT(m_nTotalsRowSlot);
            return S_OK;
        // The row of a press in progress, counted from 0, or -1 when no button is held. This lets
        // the owner find out which record a drag starts from.
        case JLC_ATTR_BOOKMARK_ROW:
            *value = VARIANT(m_bPressed ? m_nPressRow : int32_t{-1});
            return S_OK;
        default:
            KX_ASSERT_FAILED();
            return E_INVALIDARG;
    }
}

// Works in three steps: the attribute decides the variant type that is required, then the counts
// are held against their limits, and then the value is applied. Refusals in the first two steps
// happen before the list has changed.
HRESULT CKXBriskList::SetAttribute(JLC_ATTRIBUTE attribute, const VARIANT& value) {
    VARTYPE expected = VT_EMPTY;
    switch (attribute) {
        case JLC_ATTR_COLS:
        case JLC_ATTR_DISPLAYROWS:
        case JLC_ATTR_ROWS:
        case JLC_ATTR_TOTALSROW:
            expected = VT_I4;
            break;
        case JLC_ATTR_HIERARCHY:
        case JLC_ATTR_MULTISELMODE:
        case JLC_ATTR_QUERYMODE:
        case JLC_ATTR_POPUPSTARTED:
            expected = VT_BOOL;
            break;
        default:
            KX_ASSERT_FAILED();
            return E_INVALIDARG;
    }
    if (value.vt() != expected) {
        KX_ASSERT_FAILED();
        return DISP_E_TYPEMISMATCH;
    }
    // A negative count becomes 0. This and `flag` below are read whatever the type is; each case
    // then uses just the one that its type check covered.
    const int32_t number = std::max(value.lVal(), 0);
    if ((attribute == JLC_ATTR_ROWS || attribute == JLC_ATTR_DISPLAYROWS) && number > kListMaxRows) {
        // The count sizes the row array and the list's height: more rows than a list shows are refused.
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"CKXBriskList::SetAttribute - %d rows are more than a list shows", number);
        return E_INVALIDARG;
    }
    if (attribute == JLC_ATTR_COLS && number > kListMaxColumns) {
        // Each row holds a cell for each column: a count past what a list holds is refused.
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"CKXBriskList::SetAttribute - %d columns are more than a list takes", number);
        return E_INVALIDARG;
    }
    if (attribute == JLC_ATTR_TOTALSROW && number > kListMaxRows + 1) {
        // The layout counts the row slots above the totals row: it stands at most below the rows a list
        // shows.
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"CKXBriskList::SetAttribute - a totals row in slot %d lies below the rows a list shows",
                 number);
        return E_INVALIDARG;
    }
    const bool flag = value.boolVal() != VARIANT_FALSE;
    // Hiding the editor of a column that goes fires its blur, in which the owner may let go of the list.
    const platform::CallHold hold(this);
    switch (attribute) {
        case JLC_ATTR_COLS:
            if (!m_columns.empty()) {
                if (number == 0) {
                    DeleteAllColumns();
                } else if (const HRESULT hr = ResizeColumns(number); FAILED(hr)) {
                    return hr;
                }
            }
            // Without columns the count is only a capacity hint.
            break;
        case JLC_ATTR_DISPLAYROWS:
            // The present count gives way only while it is at least the number of rows. With 10
            // rows a count of 10 may become 5; after that 5 stays until there are 5 rows or fewer.
            // A value that is not taken still answers S_OK.
            if (m_nDisplayRows >= static_cast<int32_t>(m_rows.size())) m_nDisplayRows = number;
            return S_OK;
        case JLC_ATTR_HIERARCHY:
            if (m_bHierarchy == flag) return S_OK;
            m_bHierarchy = flag;
            break;
        case JLC_ATTR_MULTISELMODE:
            m_bMultiSelect = flag;
            if (m_bMultiSelect && m_bPopupStarted && CKXAxUtil::GetIEMajorVersion(GetUAStr()) > 7) Repaint();
            return S_OK;
        case JLC_ATTR_ROWS:
            // The same count again returns before the layout and the repaint.
            if (number == static_cast<int32_t>(m_rows.size())) return S_OK;
            try {
                ResizeRows(number);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            break;
        case JLC_ATTR_QUERYMODE:
            m_bQueryMode = flag;
            return S_OK;
        case JLC_ATTR_TOTALSROW:
            if (number == m_nTotalsRowSlot) return S_OK;
            // Slot 0 means no totals row: its texts are given back before it goes. A change from
            // one slot to another keeps the row and its texts.
            if (number == 0) {
                if (m_pTotalsRow) ForgetText(RowTextBytes(*m_pTotalsRow));
                m_pTotalsRow.reset();
            } else {
                try {
                    EnsureTotalsRow();
                } catch (const std::bad_alloc&) {
                    return E_OUTOFMEMORY;
                }
            }
            // Set after the row exists, so that a failed allocation leaves the old slot in force.
            m_nTotalsRowSlot = number;
            break;
        case JLC_ATTR_POPUPSTARTED:
            m_bPopupStarted = flag;
            return S_OK;
        default:
            break;
    }
    // Reached by the attributes that change the list's geometry: columns, hierarchy, rows and the
    // totals slot. The others have returned above.
    RequestLayout();
    Repaint();
    return S_OK;
}

HRESULT CKXBriskList::SetColAttribute(JLC_COL_ATTRIBUTE attribute, int32_t col, const VARIANT& value) {
    if (col < 1 || col > static_cast<int32_t>(m_columns.size())) return E_INVALIDARG;
    KXListColumn& column = m_columns[static_cast<size_t>(col - 1)];
    switch (attribute) {
        case JLC_COL_ATTR_HIGHLIGHT:
            // A value of the wrong type leaves the switch and ends in the shared E_INVALIDARG
            // below, where SetAttribute would answer DISP_E_TYPEMISMATCH.
            if (value.vt() != VT_BOOL) break;
            column.highlight = value.boolVal() != VARIANT_FALSE;
            Repaint();
            return S_OK;
        case JLC_COL_ATTR_TEXTRTL:
            if (value.vt() != VT_BOOL) break;
            column.textRtl = value.boolVal() != VARIANT_FALSE;
            return S_OK;
        case JLC_COL_ATTR_INPUTMETHOD:
            if (value.vt() != VT_BSTR) break;
            return StoreTexts({{&column.inputMethod, value.bstrVal().Text()}});
        default:
            break;
    }
    KX_ASSERT_FAILED();
    return E_INVALIDARG;
}

// Column and row attributes cannot be read, and those of rows cannot be set either: these calls
// are reported and answered with E_NOTIMPL, or E_POINTER when there is no place for the result.
HRESULT CKXBriskList::GetColAttribute(JLC_COL_ATTRIBUTE, int32_t, VARIANT* value) {
    KX_ASSERT_FAILED();
    return value ? E_NOTIMPL : E_POINTER;
}

HRESULT CKXBriskList::GetRowAttribute(JLC_ROW_ATTRIBUTE, int32_t, VARIANT* value) {
    KX_ASSERT_FAILED();
    return value ? E_NOTIMPL : E_POINTER;
}

HRESULT CKXBriskList::SetRowAttribute(JLC_ROW_ATTRIBUTE, int32_t, const VARIANT&) {
    KX_ASSERT_FAILED();
    return E_NOTIMPL;
}

HRESULT CKXBriskList::StringToFormatted(const VARIANT& data, VARIANT* formatted) {
    if (!formatted) return E_POINTER;
    // Before the process has its shared UI property set the locale cannot format yet: an empty text.
    if (!CKXJGenCtrl::SharedSetHandled()) {
        *formatted = VARIANT(BSTR(u""));
        return S_OK;
    }
    const SAFEARRAY* array = data.Dereference().parray();
    // Expects an array of one dimension with three elements. Something else gives S_FALSE and
    // leaves `formatted` as it was.
    if (!array || array->Dimensions() != 1 || array->ElementCount() != 3) return S_FALSE;
    int32_t lower = 0;
    array->GetLBound(1, &lower);
    std::u16string texts[3];
    // Script arrays need not start at 0, so the index is reckoned from the lower bound: with a
    // bound of 1 the elements 1, 2 and 3 are read. Each is converted to text, so numbers are
    // accepted as well as strings.
    for (int32_t i = 0; i < 3; ++i) {
        VARIANT element;
        VARIANT text;
        if (FAILED(array->GetElement({lower + i}, &element)) ||
            FAILED(VariantChangeType(&text, element.Dereference(), VT_BSTR)))
            return E_INVALIDARG;
        texts[i] = Text(text.bstrVal());
    }
    std::u16string result;
    // The order differs from that of the array: the second element goes in first, then the first,
    // then the third.
    AxLocaleStringToFormatted(texts[1], texts[0], texts[2], result);
    // An empty result gives the owner a chance to format the value itself, from the original
    // array. If the owner fails or gives something other than a string, the result stays empty and
    // the call still succeeds.
    if (result.empty() && m_spCallback) {
        VARIANT answer;
        if (SUCCEEDED(m_spCallback->StringToFormatted(data, &answer)) && answer.vt() == VT_BSTR)
            result = Text(answer.bstrVal());
    }
    *formatted = VARIANT(BSTR(result));
    return S_OK;
}

HRESULT CKXBriskList::SetClientSite(IOleClientSite* site) {
    (void)WindowedControl::SetClientSite(site);
    // Comes after the base class has taken the new site, because the page's memory account is
    // found through it.
    UsePageMemory();
    // The window lives in the site's window: left there, it would cover the next page's controls. The
    // content stays for the applet; a later site makes the window again on the list's next request.
    if (!site) DestroyListWindow();
    return S_OK;
}

void CKXBriskList::InPlaceDeactivate() {
    // The content goes first, while the editor's window still exists and can be moved away and
    // emptied; destroying the list's window takes the editor with it.
    ReleaseContent();
    DestroyListWindow();
}

void CKXBriskList::DestroyListWindow() {
    // A delayed heading click must not arrive for a window that is gone.
    CancelOwnHeadingClick();
    // The editor's window is a child of the list's and goes with it (WM_DESTROY drops the editor).
    if (m_hWnd && platform::IsWindow(m_hWnd)) platform::DestroyWindow(m_hWnd);
    // Cleared even when the window had already been destroyed from outside. Without a window
    // TakeRtlFromPage may ask the page for its direction again.
    m_hWnd = nullptr;
}
