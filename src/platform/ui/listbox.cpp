/*
 * Runs the list box and the scroll bar control as window procedures, and keeps the scroll bars
 * that child windows carry in their own frames. Each control's state sits in a table keyed by its
 * window: a handler copies the state, changes the copy and stores it whole, or works in place
 * through Update where copying the entries would cost too much. Changes to the entries, the
 * selection or the first visible row end in a repaint request and SyncScrollBar, which passes the
 * new extent to the frame's bar. Painting, hit testing and scrolling all derive rows from
 * ItemHeight, so a list has one row height throughout. Range, page and position arithmetic is
 * shared by control bars and frame bars.
 */
#include "platform/ui/listbox.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_surface.h"
#include "platform/ui/window_system.h"

namespace platform {
namespace {

// KeepsData decides, when an entry is added, which of the two members is filled; the other keeps
// its default, so LB_GETTEXT answers an empty text for an entry that holds data.
struct ListBoxEntry {
    std::u16string text;
    uintptr_t data = 0;  // what an owner-drawn list without strings keeps instead of a text
};

struct ListBoxState {
    std::vector<ListBoxEntry> entries;
    // -1 while nothing is selected; Select turns any index out of range into it.
    int selected = -1;
    // The entry that carries ODS_FOCUS in an owner-drawn list. Select moves it with a new
    // selection but leaves it where it is when the selection is cleared.
    int caret = 0;
    // Index of the entry drawn at y = 0; the others follow below it in steps of ItemHeight.
    int top = 0;
    HFONT font = nullptr;
    int measuredHeight = 0;  // of an owner-drawn list, from its parent; 0: a line of the font
    bool ownBar = false;     // made with WS_VSCROLL: the bar shows while the entries do not all fit
};

// An entry goes with its window's WM_NCDESTROY.
WindowStateTable<ListBoxState>& ListBoxes() {
    static WindowStateTable<ListBoxState> table;
    return table;
}

// Only scroll bar controls (SB_CTL) have their state here. The SB_HORZ and SB_VERT bars of a
// window's frame are kept in its Window::bars.
WindowStateTable<SCROLLINFO>& ScrollBars() {
    static WindowStateTable<SCROLLINFO> table;
    return table;
}

// One line of text in the list's font.
int FontLineHeight(HFONT font) {
    UniqueDC dc(CreateCompatibleDC(nullptr));
    // Declared after the DC so that it is destroyed first, while the DC it selected into still
    // exists.
    ScopedSelectObject select(dc.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRIC metrics;
    GetTextMetrics(dc.get(), &metrics);
    // The floor of 1 lets callers divide by the height.
    return std::max(metrics.tmHeight, 1);
}

// A height measured by the parent wins over the font, so WM_SETFONT changes the rows only of a
// list that was never measured. The result is at least 1 either way. Without a measured height
// each call makes a DC, so loops take the value once beforehand.
int ItemHeight(const ListBoxState& state) {
    return state.measuredHeight > 0 ? state.measuredHeight : FontLineHeight(state.font);
}

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }

// When this is true, the lParam of LB_ADDSTRING and LB_FINDSTRINGEXACT is a plain value to store
// or compare and must not be read as a pointer to text.
bool KeepsData(HWND hwnd) {
    const DWORD style = Style(hwnd);
    return (style & LBS_OWNERDRAWFIXED) && !(style & LBS_HASSTRINGS);
}

// The entries that fit in the client area, at least one.
int VisibleRows(HWND hwnd, const ListBoxState& state) {
    RECT client;
    GetClientRect(hwnd, &client);
    // The division drops a row that is only partly visible: 100 pixels at 16 each give 6 rows. At
    // least one row keeps page scrolling moving in a list lower than an entry.
    return std::max(1, static_cast<int>(client.bottom - client.top) / ItemHeight(state));
}

// The first visible entry as far down as the last page allows.
int LastTop(HWND hwnd, const ListBoxState& state) {
    // With 20 entries and 6 rows this is 14, which shows entries 14 to 19; a list whose entries
    // all fit gives 0.
    return std::max(0, static_cast<int>(state.entries.size()) - VisibleRows(hwnd, state));
}

// The parent tells the height of an owner-drawn list's entries once, when the list is made.
void MeasureEntries(HWND hwnd, const CREATESTRUCT& create) {
    MEASUREITEMSTRUCT measure;
    measure.CtlType = ODT_LISTBOX;
    measure.CtlID = static_cast<UINT>(create.id);
    measure.itemWidth = static_cast<UINT>(std::max(0, create.cx));
    // Preset to a line of the default font, which stays in force when the parent leaves the field
    // as it is.
    measure.itemHeight = static_cast<UINT>(FontLineHeight(nullptr));
    SendMessage(create.hwndParent, WM_MEASUREITEM, measure.CtlID, reinterpret_cast<LPARAM>(&measure));
    // Read only after the parent has answered: its handler may send messages to this list, and
    // storing a copy taken earlier would undo what they changed.
    ListBoxState state = ListBoxes().Get(hwnd);
    state.measuredHeight = std::max(1, static_cast<int>(measure.itemHeight));
    ListBoxes().Set(hwnd, state);
}

// Where a new entry goes: at the end, or in a sorted list of texts after every entry not greater.
int SortedPosition(bool sorted, const ListBoxState& state, const ListBoxEntry& entry) {
    if (!sorted) return static_cast<int>(state.entries.size());
    const std::u16string key = ToUpper(entry.text);
    // The search needs entries already ordered by their upper-cased texts, which holds while each
    // was added with the sort style on. Equal texts keep the order they were added in: "b" put
    // into "A", "B", "C" gets position 2.
    const auto after = std::upper_bound(
        state.entries.begin(), state.entries.end(), key,
        [](const std::u16string& text, const ListBoxEntry& other) { return text < ToUpper(other.text); });
    return static_cast<int>(after - state.entries.begin());
}

// A list made with a vertical scroll bar shows it only while it has more entries than fit, as the
// platform's list boxes do, with the visible entries as the thumb.
void SyncScrollBar(HWND hwnd) {
    // The few numbers the window calls below need. Those calls can send messages back to this
    // list, so they are made after Update has returned.
    struct Extent {
        bool ownBar;
        int count;
        int top;
        int itemHeight;
    };
    // Read in place: the list may hold thousands of entries.
    const Extent extent = ListBoxes().Update(hwnd, [](const ListBoxState& state) {
        // A list without its own bar skips measuring the font; its height of 1 goes unused because
        // of the return below.
        return Extent{state.ownBar, static_cast<int>(state.entries.size()), state.top,
                      state.ownBar ? ItemHeight(state) : 1};
    });
    // ownBar is set in WM_CREATE alone, so a list made without WS_VSCROLL never has its bar shown
    // or hidden from here.
    if (!extent.ownBar) return;
    RECT client;
    GetClientRect(hwnd, &client);
    const int rows = std::max(1, static_cast<int>(client.bottom - client.top) / extent.itemHeight);
    // Showing or hiding the bar changes the frame and can bring a WM_SIZE that calls this function
    // again. ShowScrollBar stores the new style before it resizes the frame and returns early when
    // the style already fits, so the nesting ends there.
    ShowScrollBar(hwnd, SB_VERT, extent.count > rows);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range's end is inclusive: 20 entries give 0 to 19. With a page of 6 the position can
    // then reach 19 - 6 + 1 = 14, the same limit as LastTop.
    info.nMax = std::max(0, extent.count - 1);
    info.nPage = static_cast<UINT>(rows);
    info.nPos = extent.top;
    SetScrollInfo(hwnd, SB_VERT, &info, true);
}

// Changes the caller's state and stores it whole, so that state must be a current copy of the
// table's; an older one would bring back old entries. The list scrolls just far enough to show the
// selected entry. The parent is not told: input handlers call NotifySelChange afterwards.
void Select(HWND hwnd, ListBoxState& state, int index) {
    const int count = static_cast<int>(state.entries.size());
    state.selected = index >= 0 && index < count ? index : -1;
    if (state.selected >= 0) state.caret = state.selected;
    const int visible = VisibleRows(hwnd, state);
    if (state.selected >= 0 && state.selected < state.top) state.top = state.selected;
    // The selected entry becomes the last full row: entry 10 with 6 rows and a top of 2 gives a
    // top of 5, showing 5 to 10. A cleared selection (-1) meets neither condition, so the list
    // stays where it is.
    if (state.selected >= state.top + visible) state.top = state.selected - visible + 1;
    ListBoxes().Set(hwnd, state);
    InvalidateRect(hwnd, nullptr, true);
    SyncScrollBar(hwnd);
}

// Cuts the wanted top to the valid range, so callers may pass sums that run past either end. Like
// Select, it stores the whole state it is given.
void ScrollTo(HWND hwnd, ListBoxState& state, int top) {
    state.top = std::clamp(top, 0, LastTop(hwnd, state));
    ListBoxes().Set(hwnd, state);
    InvalidateRect(hwnd, nullptr, true);
    SyncScrollBar(hwnd);
}

// A list without LBS_NOINTEGRALHEIGHT takes the height `position` asks for cut down to whole entries.
void KeepWholeEntries(HWND hwnd, WINDOWPOS& position) {
    // With SWP_NOSIZE the height in `position` is not a request and must not be touched.
    if ((position.flags & SWP_NOSIZE) || (Style(hwnd) & LBS_NOINTEGRALHEIGHT)) return;
    // Update serves as a read here, which spares a copy of the entries at each move or resize.
    const int itemHeight =
        ListBoxes().Update(hwnd, [](const ListBoxState& state) { return ItemHeight(state); });
    RECT window;
    RECT client;
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    // The part of the height taken by borders and bars, which does not count towards the rows.
    const int frame = (window.bottom - window.top) - (client.bottom - client.top);
    // For a requested height of 105, a frame of 4 and rows of 16 this gives 101 / 16 = 6 rows, so
    // the height becomes 4 + 96 = 100.
    const int rows = (position.cy - frame) / itemHeight;
    // A height with no room for a single row is left as requested rather than cut down to the bare
    // frame.
    if (rows >= 1) position.cy = frame + rows * itemHeight;
}

// The height the list has, kept to whole entries of its font as it is now.
void FitWholeEntries(HWND hwnd) {
    RECT window;
    GetWindowRect(hwnd, &window);
    // Asks for the size the window already has. The call matters for the WM_WINDOWPOSCHANGING it
    // sends, in which KeepWholeEntries rounds the height; SWP_NOSIZE would switch that off.
    SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only keyboard and mouse changes come through here; LB_SETCURSEL does not notify. The parent's
// handler runs before this returns and may ask for LB_GETCURSEL, so Select must have stored the
// new state first.
void NotifySelChange(HWND hwnd) {
    if (!(Style(hwnd) & LBS_NOTIFY)) return;
    SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), LBN_SELCHANGE),
                reinterpret_cast<LPARAM>(hwnd));
}

// The parent draws each visible entry of an owner-drawn list; an empty list gives it the focus item
// (-1) to draw.
void DrawOwnerEntries(HWND hwnd, HDC hdc, const ListBoxState& state, const RECT& client) {
    const int height = ItemHeight(state);
    const bool focused = GetFocus() == hwnd;
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_LISTBOX;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    item.hwndItem = hwnd;
    item.hDC = hdc;
    if (state.entries.empty()) {
        item.itemID = static_cast<UINT>(-1);
        item.itemAction = ODA_FOCUS;
        item.itemState = focused ? ODS_FOCUS : 0;
        // One row at the top of the client area, so that the parent has a place for its focus
        // mark.
        item.rcItem = RECT{0, 0, client.right, height};
        SendMessage(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        return;
    }
    // A row is drawn as soon as its top edge lies inside the client area, so the last one may be
    // cut off by the bottom.
    for (int i = state.top, y = 0; i < static_cast<int>(state.entries.size()) && y < client.bottom;
         ++i, y += height) {
        item.itemID = static_cast<UINT>(i);
        item.itemAction = ODA_DRAWENTIRE;
        // The focus flag follows the caret, not the selection; the two differ after
        // LB_SETCARETINDEX, and one entry can carry both flags.
        item.itemState =
            (i == state.selected ? ODS_SELECTED : 0) | (focused && i == state.caret ? ODS_FOCUS : 0);
        item.rcItem = RECT{0, y, client.right, y + height};
        // This is 0 for an owner-drawn list with LBS_HASSTRINGS, whose parent gets the text by
        // sending LB_GETTEXT with itemID.
        item.itemData = state.entries[static_cast<size_t>(i)].data;
        SendMessage(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    }
}

void PaintListBox(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    // A copy, entries included: the parent of an owner-drawn list runs its own code for each row,
    // and a change it makes to the list must not disturb the entries being walked.
    const ListBoxState state = ListBoxes().Get(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    // WM_ERASEBKGND answers 1 without painting, so the whole background has to be filled here.
    FillRect(paint.hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    // Selected before the owner-drawn branch, so that the parent also finds the list's font in the
    // DC it is given.
    ScopedSelectObject select(
        paint.hdc, state.font ? static_cast<HGDIOBJ>(state.font) : GetStockObject(DEFAULT_GUI_FONT));
    if (Style(hwnd) & LBS_OWNERDRAWFIXED) {
        DrawOwnerEntries(hwnd, paint.hdc, state, client);
        EndPaint(hwnd, &paint);
        return;
    }
    SetBkMode(paint.hdc, TRANSPARENT);
    const int height = ItemHeight(state);
    for (int i = state.top, y = 0; i < static_cast<int>(state.entries.size()) && y < client.bottom;
         ++i, y += height) {
        RECT line{0, y, client.right, y + height};
        const bool selected = i == state.selected;
        if (selected) FillRect(paint.hdc, &line, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(paint.hdc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        // The margin is applied after the highlight is filled, so the highlight still spans the
        // full width.
        line.left += 2;
        // DT_NOPREFIX draws an ampersand as it stands instead of underlining the character after
        // it.
        DrawText(paint.hdc, state.entries[static_cast<size_t>(i)].text, &line, DT_SINGLELINE | DT_NOPREFIX);
    }
    EndPaint(hwnd, &paint);
}

// The first entry after `after`, wrapping round, that matches.
template <typename Matches>
LRESULT FindEntry(const ListBoxState& state, WPARAM after, Matches&& matches) {
    const int count = static_cast<int>(state.entries.size());
    // Narrowed to 32 bits first, so that 0xFFFFFFFF and a 64-bit -1 both mean a search from the
    // first entry.
    const int start = static_cast<int>(static_cast<int32_t>(after));
    for (int step = 1; step <= count; ++step) {
        // Visits each entry once and the starting one last: with 5 entries and a start of 3 the
        // order is 4, 0, 1, 2, 3, and with -1 it is 0 to 4. An empty list never gets here, so the
        // remainder is not taken by 0.
        const int i = ((start < 0 ? -1 : start) + step) % count;
        if (matches(state.entries[static_cast<size_t>(i)])) return i;
    }
    return LB_ERR;
}

// Compares the start of each text without regard to case. A null or empty text matches the first
// entry visited.
LRESULT FindString(const ListBoxState& state, WPARAM after, const char16_t* text) {
    const std::u16string prefix = ToUpper(text ? text : u"");
    return FindEntry(state, after, [&](const ListBoxEntry& entry) {
        return ToUpper(entry.text.substr(0, std::min(entry.text.size(), prefix.size()))) == prefix;
    });
}

LRESULT FindStringExact(HWND hwnd, const ListBoxState& state, WPARAM after, LPARAM lParam) {
    // In a list that keeps data, 0 is a value to look for like any other; in a list of texts a
    // null lParam stands for the empty text.
    if (KeepsData(hwnd))
        return FindEntry(state, after, [&](const ListBoxEntry& entry) {
            return entry.data == static_cast<uintptr_t>(lParam);
        });
    const std::u16string text = ToUpper(lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
    return FindEntry(state, after, [&](const ListBoxEntry& entry) { return ToUpper(entry.text) == text; });
}

LRESULT ScrollList(HWND hwnd, WPARAM wParam) {
    ListBoxState state = ListBoxes().Get(hwnd);
    const int page = VisibleRows(hwnd, state);
    // May leave the valid range in the cases below; ScrollTo cuts it back.
    int top = state.top;
    switch (LOWORD(wParam)) {
        case SB_LINEUP:
            top -= 1;
            break;
        case SB_LINEDOWN:
            top += 1;
            break;
        case SB_PAGEUP:
            top -= page;
            break;
        case SB_PAGEDOWN:
            top += page;
            break;
        case SB_TOP:
            top = 0;
            break;
        case SB_BOTTOM:
            top = LastTop(hwnd, state);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The message has only 16 bits for the position, so a thumb message can name no entry
            // beyond 65535.
            top = HIWORD(wParam);
            break;
        // SB_ENDSCROLL ends up here: it moves nothing, so nothing is stored or repainted.
        default:
            return 0;
    }
    ScrollTo(hwnd, state, top);
    return 0;
}

// The last position the bar's thumb can take: the range's end less the page. In 64 bits: a range as wide
// as an int's, or a page as large as an unsigned one, does not fit one.
int64_t LastPosition(const SCROLLINFO& info) {
    // For a range of 0 to 99, a page of 10 gives 90 and a page of 0 gives 99.
    const int64_t last = info.nPage > 0 ? int64_t{info.nMax} - info.nPage + 1 : info.nMax;
    // Never below nMin, even when the page exceeds the range; ClampPosition relies on this, since
    // std::clamp needs its bounds in order.
    return std::max<int64_t>(info.nMin, last);
}

int ClampPosition(const SCROLLINFO& info, int position) {
    return static_cast<int>(std::clamp<int64_t>(position, info.nMin, LastPosition(info)));
}

// A black triangle pointing along the bar's axis, centred in the box: up or left for the first arrow,
// down or right for the second.
void DrawArrowGlyph(HDC hdc, const RECT& box, bool vertical, bool first) {
    // A quarter of the shorter side: a box of 16 by 16 gets 4 rows, the widest 7 pixels across.
    const int size = std::max(1, std::min(box.right - box.left, box.bottom - box.top) / 4);
    const int cx = (box.left + box.right) / 2;
    const int cy = (box.top + box.bottom) / 2;
    const HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
    for (int step = 0; step < size; ++step) {
        // Row `step` from the tip: 2 * step + 1 pixels across.
        const int along = (first ? -size / 2 : size / 2) + (first ? step : -step);
        const RECT line = vertical ? RECT{cx - step, cy + along, cx + step + 1, cy + along + 1}
                                   : RECT{cx + along, cy - step, cx + along + 1, cy + step + 1};
        FillRect(hdc, &line, ink);
    }
}

void PaintScrollBar(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    detail::DrawScrollBar(paint.hdc, client, GetWindowLongPtr(hwnd, GWL_STYLE) & SBS_VERT,
                          ScrollBars().Get(hwnd));
    EndPaint(hwnd, &paint);
}

}  // namespace

namespace detail {

// Takes the shaft alone, without the arrows, and answers the thumb in the same coordinates. The
// thumb's length shows the page's share of the range, its offset the position's share of the
// possible travel.
std::optional<RECT> ScrollThumbRect(const SCROLLINFO& info, const RECT& shaft, bool vertical) {
    const int length = vertical ? shaft.bottom - shaft.top : shaft.right - shaft.left;
    const int thickness = vertical ? shaft.right - shaft.left : shaft.bottom - shaft.top;
    // No thumb when there is nothing to scroll, or when the shaft is shorter than half its
    // thickness.
    if (info.nMax <= info.nMin || length < thickness / 2) return std::nullopt;
    // Counted in 64 bits, as the press is: a range may span all of int.
    const int64_t range = int64_t{info.nMax} - info.nMin + 1;
    const int64_t page = std::min<int64_t>(info.nPage, range);
    // A shaft of 200 pixels, a range of 0 to 99 and a page of 10 give 200 * 10 / 100 = 20. Without
    // a page the thumb is a square.
    int thumb = info.nPage > 0 ? static_cast<int>(length * page / range) : thickness;
    // At least 8 pixels, yet never longer than the shaft; the inner min keeps the bounds in order
    // when the shaft itself is shorter than 8.
    thumb = std::clamp(thumb, std::min(8, length), length);
    // A page that covers the whole range leaves no travel; the floor of 1 avoids dividing by 0.
    const int64_t span = std::max<int64_t>(1, LastPosition(info) - info.nMin);
    // Continuing with a thumb of 20 and a span of 90, position 45 gives 180 * 45 / 90 = 90. The
    // position is clamped because `info` may hold one outside the range.
    const int offset = static_cast<int>((length - thumb) *
                                        std::clamp<int64_t>(int64_t{info.nPos} - info.nMin, 0, span) / span);
    return vertical ? RECT{shaft.left, shaft.top + offset, shaft.right, shaft.top + offset + thumb}
                    : RECT{shaft.left + offset, shaft.top, shaft.left + offset + thumb, shaft.bottom};
}

// The part of a bar between its arrow buttons, and the length of each arrow.
RECT ShaftOf(const RECT& bar, bool vertical, int* arrowLength = nullptr) {
    const int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    const int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    // The arrows are squares until the bar is too short for two of them, then they share it: 20
    // pixels long and 16 thick gives two arrows of 10 and an empty shaft.
    const int arrow = std::min(thickness, length / 2);
    RECT shaft = bar;
    (vertical ? shaft.top : shaft.left) += arrow;
    (vertical ? shaft.bottom : shaft.right) -= arrow;
    if (arrowLength) *arrowLength = arrow;
    return shaft;
}

// Takes the whole bar, arrows included, where ScrollThumbRect takes the shaft.
std::optional<RECT> ScrollBarThumb(const SCROLLINFO& info, const RECT& bar, bool vertical) {
    return ScrollThumbRect(info, ShaftOf(bar, vertical), vertical);
}

void DrawScrollBar(HDC hdc, const RECT& bar, bool vertical, const SCROLLINFO& info) {
    int arrow = 0;
    const RECT shaft = ShaftOf(bar, vertical, &arrow);
    // Fills the whole bar first; the arrows and the thumb are painted over it, and what stays
    // uncovered is the shaft.
    FillRect(hdc, &bar, GetSysColorBrush(COLOR_3DLIGHT));
    if (arrow > 0) {
        const RECT first = vertical ? RECT{bar.left, bar.top, bar.right, bar.top + arrow}
                                    : RECT{bar.left, bar.top, bar.left + arrow, bar.bottom};
        const RECT second = vertical ? RECT{bar.left, bar.bottom - arrow, bar.right, bar.bottom}
                                     : RECT{bar.right - arrow, bar.top, bar.right, bar.bottom};
        for (const auto& [box, isFirst] : {std::pair{first, true}, std::pair{second, false}}) {
            RECT face = box;
            FillRect(hdc, &face, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(hdc, &face, EDGE_RAISED, BF_RECT);
            DrawArrowGlyph(hdc, box, vertical, isFirst);
        }
    }
    if (const std::optional<RECT> thumb = ScrollThumbRect(info, shaft, vertical)) {
        RECT face = *thumb;
        FillRect(hdc, &face, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(hdc, &face, EDGE_RAISED, BF_RECT);
    }
}

// `along` counts from the start of the bar. Between the arrows, the position's share of the shaft
// divides page up from page down: with a length of 200, a thickness of 16, a range of 0 to 100 and
// a position of 50 the border is 16 + 168 * 50 / 100 = 100. The codes serve horizontal bars too,
// where the left-hand ones have the same values.
WORD ScrollCodeAt(const SCROLLINFO& info, int along, int length, int thickness) {
    if (along < thickness) return SB_LINEUP;
    if (along >= length - thickness) return SB_LINEDOWN;
    // In 64 bits: a range as wide as an int's, times the shaft's length, does not fit one.
    if (info.nMax > info.nMin && along < thickness + (int64_t{length} - 2 * int64_t{thickness}) *
                                                         (int64_t{info.nPos} - info.nMin) /
                                                         (int64_t{info.nMax} - info.nMin))
        return SB_PAGEUP;
    // Also the answer for an empty range, which the test above rules out before it divides.
    return SB_PAGEDOWN;
}

}  // namespace detail

LRESULT ListBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Measured first, because both the bar and the rounding of the height below depend on
            // the row height.
            if (Style(hwnd) & LBS_OWNERDRAWFIXED)
                MeasureEntries(hwnd, *reinterpret_cast<const CREATESTRUCT*>(lParam));
            if (Style(hwnd) & WS_VSCROLL) {
                ListBoxes().Update(hwnd, [](ListBoxState& state) { state.ownBar = true; });
                SyncScrollBar(hwnd);
            }
            FitWholeEntries(hwnd);
            break;
        case WM_WINDOWPOSCHANGING:
            // Adjusts the caller's structure in place, before DefWindowProc below sees it.
            if (lParam) KeepWholeEntries(hwnd, *reinterpret_cast<WINDOWPOS*>(lParam));
            break;
        case WM_SIZE:
            // A new height changes how many rows fit, and so both the thumb and whether the bar
            // shows at all.
            SyncScrollBar(hwnd);
            break;
        case WM_NCDESTROY:
            ListBoxes().Erase(hwnd);
            break;
        case WM_GETDLGCODE:
            // Keeps a dialog from using the arrow keys and characters for its own navigation.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LB_ADDSTRING: {
            const bool keepsData = KeepsData(hwnd);
            const bool sorted = (Style(hwnd) & LBS_SORT) && !keepsData;
            ListBoxEntry entry;
            if (keepsData)
                entry.data = static_cast<uintptr_t>(lParam);
            else
                entry.text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
            // In place: a list filled entry by entry would otherwise be copied whole for each.
            const int at = ListBoxes().Update(hwnd, [&](ListBoxState& state) {
                // Must come before the insertion, which moves the text out of `entry`.
                const int position = SortedPosition(sorted, state, entry);
                state.entries.insert(state.entries.begin() + position, std::move(entry));
                // The selection stays on the same entry: with entry 2 selected, an insertion at 1
                // makes it 3. With nothing selected, -1 is below every position and stays.
                if (state.selected >= position) ++state.selected;
                // The size already counts the new entry, so the first one put into an empty list
                // leaves the caret at 0, on that entry.
                if (state.caret >= position && state.entries.size() > 1) ++state.caret;
                return position;
            });
            InvalidateRect(hwnd, nullptr, true);
            SyncScrollBar(hwnd);
            return at;
        }
        case LB_RESETCONTENT: {
            const ListBoxState old = ListBoxes().Get(hwnd);
            // A fresh state drops the entries, selection, caret and top together. The font, the
            // measured height and ownBar belong to the window and have to be carried over, since
            // WM_CREATE will not set them again.
            ListBoxState state;
            state.font = old.font;
            state.measuredHeight = old.measuredHeight;
            state.ownBar = old.ownBar;
            ListBoxes().Set(hwnd, state);
        }
            InvalidateRect(hwnd, nullptr, true);
            SyncScrollBar(hwnd);
            return 0;
        case LB_SETCURSEL: {
            ListBoxState state = ListBoxes().Get(hwnd);
            if (GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_NOSEL) return LB_ERR;
            Select(hwnd, state, static_cast<int>(static_cast<int32_t>(wParam)));
            // Clearing the selection with -1 also answers LB_ERR, although it has been carried
            // out.
            return state.selected >= 0 ? state.selected : LB_ERR;
        }
        case LB_GETCURSEL: {
            const int selected = ListBoxes().Get(hwnd).selected;
            return selected >= 0 ? selected : LB_ERR;
        }
        case LB_GETTEXT:
        case LB_GETTEXTLEN: {
            const ListBoxState state = ListBoxes().Get(hwnd);
            // WPARAM is unsigned, so a negative index arrives as a huge one and is refused here as
            // well.
            if (wParam >= state.entries.size()) return LB_ERR;
            const std::u16string& entry = state.entries[wParam].text;
            // The buffer needs room for the text and its terminator; the length answered here and
            // by LB_GETTEXTLEN leaves the terminator out.
            if (message == LB_GETTEXT && lParam) {
                auto* buffer = reinterpret_cast<char16_t*>(lParam);
                std::copy(entry.begin(), entry.end(), buffer);
                buffer[entry.size()] = u'\0';
            }
            return static_cast<LRESULT>(entry.size());
        }
        case LB_GETCOUNT:
            return static_cast<LRESULT>(ListBoxes().Get(hwnd).entries.size());
        case LB_GETTOPINDEX:
            return ListBoxes().Get(hwnd).top;
        case LB_SETTOPINDEX: {
            ListBoxState state = ListBoxes().Get(hwnd);
            if (wParam >= state.entries.size()) return LB_ERR;
            // An index on the last page is accepted, but the list stops at LastTop, so that entry
            // need not end up first.
            ScrollTo(hwnd, state, static_cast<int>(wParam));
            return 0;
        }
        case LB_GETITEMRECT: {
            const ListBoxState state = ListBoxes().Get(hwnd);
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (!rect || wParam >= state.entries.size()) return LB_ERR;
            RECT client;
            GetClientRect(hwnd, &client);
            const int height = ItemHeight(state);
            // Entries scrolled out above get a negative top: entry 3 with a top of 5 and rows of
            // 16 starts at -32.
            const int top = (static_cast<int>(wParam) - state.top) * height;
            *rect = RECT{0, top, client.right, top + height};
            return 1;
        }
        case LB_FINDSTRING:
            return FindString(ListBoxes().Get(hwnd), wParam, reinterpret_cast<const char16_t*>(lParam));
        case LB_FINDSTRINGEXACT:
            return FindStringExact(hwnd, ListBoxes().Get(hwnd), wParam, lParam);
        case LB_SETCARETINDEX: {
            ListBoxState state = ListBoxes().Get(hwnd);
            if (wParam >= state.entries.size() && !state.entries.empty()) return LB_ERR;
            state.caret = static_cast<int>(wParam);
            ListBoxes().Set(hwnd, state);
            return 0;
        }
        case LB_GETCARETINDEX:
            return ListBoxes().Get(hwnd).caret;
        case LB_GETITEMHEIGHT:
            return ItemHeight(ListBoxes().Get(hwnd));
        case LB_ITEMFROMPOINT: {
            const ListBoxState state = ListBoxes().Get(hwnd);
            const int y = GET_Y_LPARAM(lParam);
            // A point above the client area counts as the row just before the top one.
            const int index = state.top + (y >= 0 ? y / ItemHeight(state) : -1);
            const bool outside = y < 0 || index >= static_cast<int>(state.entries.size());
            // The nearest entry is answered even for a point outside: with 4 entries from top 0
            // and rows of 16, y = 100 gives index 6, cut to 3, with the high word set to 1. An
            // empty list gives 0 and the same mark.
            const int nearest = std::clamp(index, 0, std::max(0, static_cast<int>(state.entries.size()) - 1));
            return static_cast<LRESULT>(MAKELONG(nearest, outside ? 1 : 0));
        }
        case WM_SETFONT: {
            ListBoxState state = ListBoxes().Get(hwnd);
            // Only the handle is kept; the list does not delete the font, neither here nor when it
            // is destroyed.
            state.font = reinterpret_cast<HFONT>(wParam);
            ListBoxes().Set(hwnd, state);
            // Has to follow the Set above, because KeepWholeEntries reads the row height from the
            // table.
            FitWholeEntries(hwnd);
            if (lParam) InvalidateRect(hwnd, nullptr, true);
            // Needed even when the window keeps its size and no WM_SIZE comes, as a new row height
            // changes the page.
            SyncScrollBar(hwnd);
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(ListBoxes().Get(hwnd).font);
        case WM_KEYDOWN: {
            ListBoxState state = ListBoxes().Get(hwnd);
            if ((GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_NOSEL) || state.entries.empty()) return 0;
            const int last = static_cast<int>(state.entries.size()) - 1;
            // With nothing selected this is -1, from which both VK_UP and VK_DOWN lead to entry 0.
            int index = state.selected;
            if (wParam == VK_UP)
                index = std::max(0, index - 1);
            else if (wParam == VK_DOWN)
                index = std::min(last, index + 1);
            else if (wParam == VK_HOME)
                index = 0;
            else if (wParam == VK_END)
                index = last;
            else
                return 0;
            // A key that leads nowhere, such as VK_DOWN on the last entry, causes neither a
            // repaint nor a notification.
            if (index != state.selected) {
                Select(hwnd, state, index);
                NotifySelChange(hwnd);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            ListBoxState state = ListBoxes().Get(hwnd);
            // Goes through the list's own message, so that a press and a caller's LB_ITEMFROMPOINT
            // agree on the row.
            const LRESULT hit = SendMessage(hwnd, LB_ITEMFROMPOINT, 0, lParam);
            if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_NOSEL) &&
                HIWORD(static_cast<uintptr_t>(hit)) == 0) {
                // Unlike the keyboard, a press on the entry already selected notifies again; one
                // beside the entries leaves the selection alone.
                Select(hwnd, state, LOWORD(static_cast<uintptr_t>(hit)));
                NotifySelChange(hwnd);
            }
            return 0;
        }
        case WM_VSCROLL:
            return ScrollList(hwnd, wParam);
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintListBox(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT ScrollBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCDESTROY:
            ScrollBars().Erase(hwnd);
            break;
        case SBM_SETSCROLLINFO: {
            const auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
            if (!info) return 0;
            SCROLLINFO state = ScrollBars().Get(hwnd);
            if (info->fMask & SIF_RANGE) {
                state.nMin = info->nMin;
                state.nMax = info->nMax;
            }
            if (info->fMask & SIF_PAGE) state.nPage = info->nPage;
            if (info->fMask & SIF_POS) state.nPos = info->nPos;
            // Clamped after all the parts are merged, because a new range or page alone can push
            // out the old position: at 95 in 0 to 99, a page of 10 brings it to 90.
            state.nPos = ClampPosition(state, state.nPos);
            ScrollBars().Set(hwnd, state);
            if (wParam) InvalidateRect(hwnd, nullptr, true);
            return state.nPos;
        }
        case SBM_GETSCROLLINFO: {
            auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!info) return 0;
            const SCROLLINFO state = ScrollBars().Get(hwnd);
            if (info->fMask & SIF_RANGE) {
                info->nMin = state.nMin;
                info->nMax = state.nMax;
            }
            if (info->fMask & SIF_PAGE) info->nPage = state.nPage;
            if (info->fMask & SIF_POS) info->nPos = state.nPos;
            // No thumb drag is followed here, so the tracking position is the ordinary one.
            if (info->fMask & SIF_TRACKPOS) info->nTrackPos = state.nPos;
            return 1;
        }
        case WM_LBUTTONDOWN: {
            // The arrows are squares at the ends; the rest of the shaft pages.
            RECT client;
            GetClientRect(hwnd, &client);
            const bool vertical = GetWindowLongPtr(hwnd, GWL_STYLE) & SBS_VERT;
            // The client area starts at 0, so the mouse coordinate is already the distance from
            // the start of the bar.
            const int along = vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            const int length = vertical ? client.bottom : client.right;
            const WORD code = detail::ScrollCodeAt(ScrollBars().Get(hwnd), along, length,
                                                   vertical ? client.right : client.bottom);
            // The bar does not move itself: the parent gets the code and sets the new position
            // with SetScrollInfo. Both messages go out on the press, with SB_ENDSCROLL straight
            // after the code.
            SendMessage(GetParent(hwnd), vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0),
                        reinterpret_cast<LPARAM>(hwnd));
            SendMessage(GetParent(hwnd), vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                        reinterpret_cast<LPARAM>(hwnd));
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintScrollBar(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// For SB_CTL `hwnd` is the scroll bar control itself, otherwise the window whose frame has the
// bar. Only the parts named in fMask change, and the answer is the position after clamping. The
// control's message is sent before the lock is taken, so its procedure does not run under it.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw) {
    if (bar == SB_CTL)
        return static_cast<int>(
            SendMessage(hwnd, SBM_SETSCROLLINFO, redraw ? 1 : 0, reinterpret_cast<LPARAM>(info)));
    if ((bar != SB_HORZ && bar != SB_VERT) || !info) return 0;
    std::lock_guard guard(detail::WS().mutex);
    detail::Window* window = detail::WS().Find(hwnd);
    // Only windows with a parent have bars of this kind; a top-level window is answered with 0.
    if (!window || !window->parent) return 0;
    detail::OwnScrollBar& own = window->bars[bar];
    if (info->fMask & SIF_RANGE) {
        own.min = info->nMin;
        own.max = info->nMax;
    }
    if (info->fMask & SIF_PAGE) own.page = info->nPage;
    if (info->fMask & SIF_POS) own.pos = info->nPos;
    // Carries the stored values into the type ClampPosition takes, so that frame bars follow the
    // same limits as controls.
    SCROLLINFO clamped;
    clamped.nMin = own.min;
    clamped.nMax = own.max;
    clamped.nPage = own.page;
    own.pos = ClampPosition(clamped, own.pos);
    // The values are stored even while the bar is hidden, so they are in place when ShowScrollBar
    // brings it up; only a visible bar needs its frame repainted.
    if (redraw && (window->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
        detail::InvalidateFrameLocked(*window);
    return own.pos;
}

// The caller must set fMask beforehand: only the fields it names are written, the rest stay as
// they were.
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (bar == SB_CTL) return SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) != 0;
    if ((bar != SB_HORZ && bar != SB_VERT) || !info) return false;
    std::lock_guard guard(detail::WS().mutex);
    const detail::Window* window = detail::WS().Find(hwnd);
    if (!window || !window->parent) return false;
    const detail::OwnScrollBar& own = window->bars[bar];
    if (info->fMask & SIF_RANGE) {
        info->nMin = own.min;
        info->nMax = own.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = own.page;
    if (info->fMask & SIF_POS) info->nPos = own.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = own.pos;
    return true;
}

bool ShowScrollBar(HWND hwnd, int bar, bool show) {
    DWORD bits = 0;
    if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
    if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
    // SB_CTL sets neither bit and is refused here; a control is not shown or hidden by a style of
    // its frame.
    if (!bits || !IsWindow(hwnd)) return false;
    const DWORD style = Style(hwnd);
    const DWORD wanted = show ? (style | bits) : (style & ~bits);
    // This early way out also ends the nesting when the resize below leads a list back here
    // through SyncScrollBar.
    if (wanted == style) return true;
    SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
    // The style alone does not make room for the bar; SWP_FRAMECHANGED has the frame worked out
    // again. SWP_NOSIZE also keeps a list from rounding its height on this occasion.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return true;
}

}  // namespace platform
