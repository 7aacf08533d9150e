#include "platform/ui/controls.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ole/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/menu_tracking.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_surface.h"

namespace platform {
namespace {

struct ButtonState {
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;      // the mouse or the space bar holds it down
    HBITMAP image = nullptr;  // BM_SETIMAGE's picture, owned by whoever gave it
};

// A button's entry goes with its WM_NCDESTROY.
WindowStateTable<ButtonState>& Buttons() {
    static WindowStateTable<ButtonState> states;
    return states;
}

DWORD Kind(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

void Notify(HWND hwnd, WORD code) {
    const int id = GetDlgCtrlID(hwnd);
    SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

void SetPushed(HWND hwnd, bool pushed) {
    ButtonState state = Buttons().Get(hwnd);
    if (state.pushed == pushed) return;
    state.pushed = pushed;
    Buttons().Set(hwnd, state);
    InvalidateRect(hwnd, nullptr, false);
}

// What a click does: an automatic button changes its mark through BM_SETCHECK, so that a subclassing
// procedure sees it (an automatic radio button also clears the automatic radio buttons beside it), and the
// parent hears of it.
void Click(HWND hwnd) {
    const WPARAM check = Buttons().Get(hwnd).check;
    switch (Kind(hwnd)) {
        case BS_AUTOCHECKBOX:
            SendMessage(hwnd, BM_SETCHECK, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
            break;
        case BS_AUTO3STATE:
            SendMessage(hwnd, BM_SETCHECK, (check + 1) % 3, 0);
            break;
        case BS_AUTORADIOBUTTON:
            SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
            EnumChildWindows(GetParent(hwnd), [hwnd](HWND sibling) {
                if (sibling != hwnd && GetParent(sibling) == GetParent(hwnd) &&
                    GetClassName(sibling) == u"Button" && Kind(sibling) == BS_AUTORADIOBUTTON &&
                    Buttons().Get(sibling).check != BST_UNCHECKED)
                    SendMessage(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
                return true;
            });
            break;
        default:
            break;
    }
    Notify(hwnd, BN_CLICKED);
}

bool IsCheckBox(DWORD kind) {
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

bool IsRadioButton(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

constexpr int kMarkSize = 13;

// The square of a check box: a sunken frame around a white field (the button face while disabled) with
// the tick of a checked box or the grey square of an indeterminate one.
void DrawCheckMark(HDC hdc, RECT box, WPARAM check, bool enabled) {
    DrawEdge(hdc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(hdc, &box, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_3DFACE));
    const int size = std::min(box.right - box.left, box.bottom - box.top);
    if (check == BST_INDETERMINATE) {
        const RECT inner{box.left + 2, box.top + 2, box.left + size - 2, box.top + size - 2};
        FillRect(hdc, &inner, GetSysColorBrush(COLOR_BTNSHADOW));
    } else if (check == BST_CHECKED && size >= 7) {
        // A tick three pixels thick: down to the right for its short arm, then up to the right.
        const COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        const int left = box.left + (size - 7) / 2;
        const int top = box.top + (size - 7) / 2 + 2;
        static constexpr int kRise[7] = {0, 1, 2, 1, 0, -1, -2};
        for (int x = 0; x < 7; ++x) {
            for (int thick = 0; thick < 3; ++thick)
                SetPixel(hdc, left + x, top + kRise[x] + thick, ink);
        }
    }
}

// The circle of a radio button, 12 pixels across, with the dot of a chosen one.
void DrawRadioMark(HDC hdc, RECT box, bool checked, bool enabled) {
    static constexpr const char* kCircle[12] = {
        "    dddd    ", "  dd....dd  ", " d........l ", " d........l ", "d..........l", "d..........l",
        "d..........l", "d..........l", " d........l ", " d........l ", "  ll....ll  ", "    llll    ",
    };
    static constexpr const char* kDot[4] = {" xx ", "xxxx", "xxxx", " xx "};
    const COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = GetSysColor(COLOR_3DLIGHT);
    const COLORREF field = GetSysColor(enabled ? COLOR_WINDOW : COLOR_3DFACE);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const char cell = kCircle[y][x];
            if (cell != ' ')
                SetPixel(hdc, box.left + x, box.top + y, cell == 'd' ? dark : cell == 'l' ? light : field);
        }
    }
    if (!checked) return;
    const COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            if (kDot[y][x] == 'x') SetPixel(hdc, box.left + 4 + x, box.top + 4 + y, ink);
        }
    }
}

// A check box or radio button: its mark at the left, vertically centred, and its text beside it, on the
// background its parent chooses (WM_CTLCOLORSTATIC), as the platform's buttons always asked.
void PaintCheckOrRadio(HWND hwnd, HDC hdc, DWORD kind) {
    RECT client;
    GetClientRect(hwnd, &client);
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(hdc, GetSysColor(COLOR_3DFACE));
    const HWND parent = GetParent(hwnd);
    const auto brush =
        parent
            ? reinterpret_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                                   reinterpret_cast<LPARAM>(hwnd)))
            : nullptr;
    FillRect(hdc, &client, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    const bool enabled = IsWindowEnabled(hwnd);
    const WPARAM check = Buttons().Get(hwnd).check;
    const int size = std::min({kMarkSize, static_cast<int>(client.right), static_cast<int>(client.bottom)});
    const int top = (client.bottom - size) / 2;
    const RECT box{0, top, size, top + size};
    if (IsCheckBox(kind))
        DrawCheckMark(hdc, box, check, enabled);
    else if (size >= 12)
        DrawRadioMark(hdc, box, check == BST_CHECKED, enabled);

    const std::u16string text = GetWindowText(hwnd);
    if (text.empty()) return;
    const auto font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
    ScopedSelectObject select(hdc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    if (!enabled) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    RECT area{size + 4, 0, client.right, client.bottom};
    RECT measured = area;
    DrawText(hdc, text, &measured, DT_NOPREFIX | DT_WORDBREAK | DT_CALCRECT);
    const int height = measured.bottom - measured.top;
    if (height < area.bottom - area.top) area.top += (area.bottom - area.top - height) / 2;
    DrawText(hdc, text, &area, DT_NOPREFIX | DT_WORDBREAK);
}

// A push button: a raised face (sunken while held, framed in black as the default button), and on it its
// picture (BS_BITMAP) or its text, centred, shifted a pixel down and right while held; the focus rectangle
// inside when it has the focus.
void PaintPushButton(HWND hwnd, HDC hdc, DWORD kind) {
    RECT face;
    GetClientRect(hwnd, &face);
    const ButtonState state = Buttons().Get(hwnd);
    if (kind == BS_DEFPUSHBUTTON) {
        FrameRect(hdc, &face, GetSysColorBrush(COLOR_3DDKSHADOW));
        face = {face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
    }
    DrawEdge(hdc, &face, state.pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    const int shift = state.pushed ? 1 : 0;
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    BITMAP picture;
    if ((style & BS_BITMAP) && state.image && GetObject(state.image, &picture)) {
        if (const UniqueDC source(CreateCompatibleDC(hdc)); source) {
            ScopedSelectObject select(source.get(), state.image);
            const int width = std::min<int>(picture.bmWidth, Width(face));
            const int height = std::min<int>(picture.bmHeight, Height(face));
            // A picture larger than the face shows its middle.
            BitBlt(hdc, face.left + (Width(face) - width) / 2 + shift,
                   face.top + (Height(face) - height) / 2 + shift, width, height, source.get(),
                   (picture.bmWidth - width) / 2, (picture.bmHeight - height) / 2, SRCCOPY);
        }
    } else if (const std::u16string text = GetWindowText(hwnd); !text.empty()) {
        const auto font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
        ScopedSelectObject select(hdc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        RECT area = OffsetRect(face, shift, shift);
        DrawText(hdc, text, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (GetFocus() == hwnd) {
        const RECT focus{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
        DrawFocusRect(hdc, &focus);
    }
}

void PaintButton(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    if (const DWORD kind = Kind(hwnd); IsCheckBox(kind) || IsRadioButton(kind)) {
        PaintCheckOrRadio(hwnd, paint.hdc, kind);
    } else if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
        PaintPushButton(hwnd, paint.hdc, kind);
    } else if (kind == BS_OWNERDRAW) {
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        item.itemAction = ODA_DRAWENTIRE;
        const ButtonState state = Buttons().Get(hwnd);
        if (state.pushed) item.itemState |= ODS_SELECTED;
        if (!IsWindowEnabled(hwnd)) item.itemState |= ODS_DISABLED;
        if (GetFocus() == hwnd) item.itemState |= ODS_FOCUS;
        item.hwndItem = hwnd;
        item.hDC = paint.hdc;
        GetClientRect(hwnd, &item.rcItem);
        SendMessage(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    }
    EndPaint(hwnd, &paint);
}

constexpr size_t kDefaultEditLimit = 30000;
// The room the text leaves at either side of an edit until EM_SETMARGINS says otherwise.
constexpr int kDefaultEditMargin = 1;
constexpr size_t kNoEditLimit = 0x7FFFFFFE;

struct EditState {
    size_t start = 0;
    size_t end = 0;
    size_t limit = kDefaultEditLimit;
    intptr_t firstLine = 0;
    HFONT font = nullptr;
    bool modified = false;
    HMENU menu = nullptr;  // the context menu on show, until an item is chosen or the edit goes
    int scrollX = 0;       // a one-line edit's text moved left by so many pixels, to keep the caret shown
    int leftMargin = kDefaultEditMargin;
    int rightMargin = kDefaultEditMargin;
};

// An edit's entry goes with its WM_NCDESTROY.
WindowStateTable<EditState>& Edits() {
    static WindowStateTable<EditState> states;
    return states;
}

size_t LineCount(const std::u16string& text) {
    return 1 + static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
}

HGDIOBJ EditFont(const EditState& state) {
    return state.font ? static_cast<HGDIOBJ>(state.font) : GetStockObject(DEFAULT_GUI_FONT);
}

// What the edit shows of its text: a password shows asterisks.
std::u16string ShownText(HWND hwnd) {
    std::u16string text = GetWindowText(hwnd);
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & ES_PASSWORD) text.assign(text.size(), u'*');
    return text;
}

// The part of the client area the text is drawn in.
RECT TextArea(HWND hwnd) {
    RECT area;
    GetClientRect(hwnd, &area);
    const EditState state = Edits().Get(hwnd);
    area.left += state.leftMargin;
    area.right = std::max(area.left, area.right - state.rightMargin);
    return area;
}

int TextWidth(HDC hdc, std::u16string_view text) {
    SIZE size{};
    GetTextExtentPoint32(hdc, text, &size);
    return size.cx;
}

// Where a one-line edit shows its text, its selection and its caret (x in client coordinates), measured in
// the font selected into the context.
struct LineLayout {
    int left = 0;  // where the text starts
    int width = 0;
    int height = 0;
    int from = 0;   // the selection's left end
    int to = 0;     // its right end
    int caret = 0;  // the end of the selection the keys move
    bool fits = true;
};

LineLayout LayOutLine(HDC hdc, HWND hwnd, const EditState& state, std::u16string_view text) {
    const RECT area = TextArea(hwnd);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const auto before = [&](size_t index) { return GetTextCaretX(hdc, text, index); };
    LineLayout line;
    line.width = TextWidth(hdc, text);
    TEXTMETRIC metrics;
    line.height = GetTextMetrics(hdc, &metrics) ? metrics.tmHeight : 0;
    // A text wider than the edit is scrolled so that the caret stays shown, whatever its alignment.
    line.fits = line.width <= Width(area);
    if (!line.fits)
        line.left = area.left - state.scrollX;
    else if (style & ES_CENTER)
        line.left = area.left + (Width(area) - line.width) / 2;
    else if (style & ES_RIGHT)
        line.left = area.right - line.width;
    else
        line.left = area.left;
    line.from = line.left + before(std::min(state.start, state.end));
    line.to = line.left + before(std::max(state.start, state.end));
    line.caret = line.left + before(state.end);
    return line;
}

// A multi-line edit's text from a line on as the edit shows it, without the carriage returns of its line
// breaks, with the place in the edit's text of each of its characters and of its end.
struct ShownLines {
    std::u16string text;
    std::vector<size_t> places;
};

ShownLines ShownFrom(std::u16string_view text, intptr_t firstLine) {
    size_t start = 0;
    for (intptr_t line = 0; line < firstLine && start < text.size(); ++line) {
        const size_t end = text.find(u'\n', start);
        start = end == std::u16string_view::npos ? text.size() : end + 1;
    }
    ShownLines shown;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == u'\r') continue;
        shown.text += text[i];
        shown.places.push_back(i);
    }
    shown.places.push_back(text.size());
    return shown;
}

// Where a place of the edit's text lies in what it shows; nothing for a place before it.
std::optional<size_t> ShownIndex(const ShownLines& shown, size_t place) {
    if (place < shown.places.front()) return std::nullopt;
    return static_cast<size_t>(std::lower_bound(shown.places.begin(), shown.places.end(), place) -
                               shown.places.begin());
}

constexpr UINT kMultiLineFormat = DT_NOPREFIX | DT_WORDBREAK;

// The line of the shown text that holds the index: the last one that starts at it or before.
size_t RowOf(const std::vector<TextLineSpan>& lines, size_t index) {
    size_t row = 0;
    for (size_t i = 0; i < lines.size() && lines[i].start <= index; ++i)
        row = i;
    return row;
}

// Where on its line an index of the shown text is, from the line's start.
int XOnLine(HDC hdc, std::u16string_view text, const TextLineSpan& line, size_t index) {
    const size_t end = std::clamp(index, line.start, line.start + line.length);
    return GetTextCaretX(hdc, text.substr(line.start, line.length), end - line.start);
}

// A multi-line edit's first line, moved as little as shows the caret's line: up to it when it lies above,
// down while it lies below the last line that fits.
void KeepCaretLineInView(HWND hwnd, HDC hdc, EditState& state, const std::u16string& text) {
    const size_t caret = std::min(state.end, text.size());
    const auto caretLine = static_cast<intptr_t>(std::count(text.begin(), text.begin() + caret, u'\n'));
    if (caretLine < state.firstLine) {
        state.firstLine = caretLine;
        return;
    }
    const RECT area = TextArea(hwnd);
    TEXTMETRIC metrics;
    const int height = GetTextMetrics(hdc, &metrics) ? std::max(1, static_cast<int>(metrics.tmHeight)) : 1;
    const size_t rows = static_cast<size_t>(std::max(1, Height(area) / height));
    // Every line takes a row at least, so a first line more than a page above the caret's never shows it;
    // and what follows the caret's line takes no part in where the caret's row is. A long text's End then
    // wraps a page of lines a page of times, not the whole text once per line.
    state.firstLine = std::max(state.firstLine, caretLine - static_cast<intptr_t>(rows) + 1);
    const size_t lineEnd = text.find(u'\n', caret);
    const std::u16string_view upToCaretLine =
        std::u16string_view(text).substr(0, lineEnd == std::u16string::npos ? text.size() : lineEnd);
    while (state.firstLine < caretLine) {
        const ShownLines shown = ShownFrom(upToCaretLine, state.firstLine);
        const std::vector<TextLineSpan> lines =
            BreakTextLines(hdc, shown.text, Width(area), kMultiLineFormat);
        if (RowOf(lines, ShownIndex(shown, state.end).value_or(0)) < rows) return;
        ++state.firstLine;
    }
}

// Scrolls the text as little as shows the caret: a one-line edit's sideways, and not past the end of the
// text (a text that fits is not scrolled); a multi-line edit's by its lines.
void KeepCaretInView(HWND hwnd) {
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & ES_MULTILINE) {
        EditState state = Edits().Get(hwnd);
        const intptr_t first = state.firstLine;
        if (HDC hdc = GetDC(hwnd)) {
            {
                ScopedSelectObject select(hdc, EditFont(state));
                KeepCaretLineInView(hwnd, hdc, state, GetWindowText(hwnd));
            }
            ReleaseDC(hwnd, hdc);
        }
        if (state.firstLine == first) return;
        Edits().Set(hwnd, state);
        InvalidateRect(hwnd, nullptr, true);
        return;
    }
    EditState state = Edits().Get(hwnd);
    const std::u16string text = ShownText(hwnd);
    const int room = Width(TextArea(hwnd));
    int width = 0;
    int caret = 0;
    if (HDC hdc = GetDC(hwnd)) {
        {
            ScopedSelectObject select(hdc, EditFont(state));
            width = TextWidth(hdc, text);
            caret = GetTextCaretX(hdc, text, state.end);
        }
        ReleaseDC(hwnd, hdc);
    }
    int scroll = 0;
    if (width > room) {
        // The caret is a pixel wide: shown while scroll <= caret < scroll + room.
        // An edit with no room for text still shows where its caret is: its bounds never cross.
        scroll = std::clamp(state.scrollX, std::min(caret - room + 1, caret), caret);
        scroll = std::clamp(scroll, 0, std::max(0, width - room + 1));
    }
    if (scroll == state.scrollX) return;
    state.scrollX = scroll;
    Edits().Set(hwnd, state);
    InvalidateRect(hwnd, nullptr, true);
}

// Puts the text in place of the selection, cut to the edit's limit, and leaves the caret after it.
void ReplaceSelection(HWND hwnd, std::u16string_view inserted, bool typed) {
    EditState state = Edits().Get(hwnd);
    std::u16string text = GetWindowText(hwnd);
    const size_t from = std::min({state.start, state.end, text.size()});
    const size_t to = std::min(std::max(state.start, state.end), text.size());
    const size_t room =
        state.limit > text.size() - (to - from) ? state.limit - (text.size() - (to - from)) : 0;
    if (typed && inserted.size() > room) return;
    inserted = inserted.substr(0, room);
    text.replace(from, to - from, inserted);
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    state.start = state.end = from + inserted.size();
    state.modified = true;
    Edits().Set(hwnd, state);
    InvalidateRect(hwnd, nullptr, true);
    KeepCaretInView(hwnd);
    Notify(hwnd, EN_CHANGE);
}

void TypeCharacter(HWND hwnd, char16_t c) {
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    if (style & ES_READONLY) return;
    if (c == u'\b') {
        EditState state = Edits().Get(hwnd);
        if (state.start == state.end) {
            if (state.start == 0) return;
            state.start -= 1;
            Edits().Set(hwnd, state);
        }
        ReplaceSelection(hwnd, u"", true);
        return;
    }
    if (c == u'\r') {
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) ReplaceSelection(hwnd, u"\r\n", true);
        return;
    }
    // The control characters of Ctrl+X, Ctrl+C and Ctrl+V are the keyboard's cut, copy and paste.
    switch (c) {
        case 0x18:
            SendMessage(hwnd, WM_CUT, 0, 0);
            return;
        case 0x03:
            SendMessage(hwnd, WM_COPY, 0, 0);
            return;
        case 0x16:
            SendMessage(hwnd, WM_PASTE, 0, 0);
            return;
        default:
            break;
    }
    if (c < 0x20) return;
    ReplaceSelection(hwnd, std::u16string_view(&c, 1), true);
}

std::u16string EditSelection(HWND hwnd) {
    const EditState state = Edits().Get(hwnd);
    const std::u16string text = GetWindowText(hwnd);
    const size_t from = std::min({state.start, state.end, text.size()});
    const size_t to = std::min(std::max(state.start, state.end), text.size());
    return text.substr(from, to - from);
}

// The clipboard's text as the edit takes it: a one-line edit keeps the first line only.
void PasteIntoEdit(HWND hwnd) {
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & ES_READONLY) return;
    std::optional<std::u16string> text = GetClipboardText();
    if (!text) return;
    if (const size_t lineEnd = text->find_first_of(u"\r\n");
        lineEnd != std::u16string::npos && !(GetWindowLongPtr(hwnd, GWL_STYLE) & ES_MULTILINE))
        text->resize(lineEnd);
    ReplaceSelection(hwnd, *text, false);
}

// The items of the edit's context menu, in their order, and the message each sends the edit.
struct EditMenuItem {
    std::u16string_view text;
    UINT message;  // 0 for the separator
};
constexpr EditMenuItem kEditMenu[] = {
    {u"Cut", WM_CUT},      {u"Copy", WM_COPY}, {u"Paste", WM_PASTE},
    {u"Delete", WM_CLEAR}, {u"", 0},           {u"Select All", EM_SETSEL},
};

void CloseEditMenu(HWND hwnd) {
    EditState state = Edits().Get(hwnd);
    if (!state.menu) return;
    (void)DestroyMenu(state.menu);
    state.menu = nullptr;
    Edits().Set(hwnd, state);
}

// The context menu at a screen point (the edit's top left corner for the keyboard's -1, -1): each item
// enabled when it would do something, as its message would.
void ShowEditMenu(HWND hwnd, LPARAM point) {
    CloseEditMenu(hwnd);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const bool readOnly = (style & ES_READONLY) != 0;
    const bool selected = !EditSelection(hwnd).empty();
    const bool password = (style & ES_PASSWORD) != 0;
    const HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (const EditMenuItem& item : kEditMenu) {
        MENUITEMINFO info;
        info.fMask = MIIM_FTYPE | MIIM_STATE;
        if (item.message == 0) {
            info.fType = MFT_SEPARATOR;
        } else {
            bool enabled = true;
            switch (item.message) {
                case WM_CUT:
                    enabled = selected && !readOnly && !password;
                    break;
                case WM_COPY:
                    enabled = selected && !password;
                    break;
                case WM_PASTE:
                    enabled = !readOnly && GetClipboardText().has_value();
                    break;
                case WM_CLEAR:
                    enabled = selected && !readOnly;
                    break;
                default:
                    enabled = GetWindowTextLength(hwnd) > 0;
                    break;
            }
            info.fMask |= MIIM_STRING;
            info.text = std::u16string(item.text);
            info.fState = enabled ? MFS_ENABLED : MFS_GRAYED;
        }
        (void)InsertMenuItem(menu, static_cast<UINT>(GetMenuItemCount(menu)), true, info);
    }
    POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    if (at.x == -1 && at.y == -1) {
        at = {0, 0};
        ClientToScreen(hwnd, &at);
    }
    EditState state = Edits().Get(hwnd);
    state.menu = menu;
    Edits().Set(hwnd, state);
    if (!TrackPopupMenuEx(menu, TPM_LEFTALIGN, at.x, at.y, hwnd, nullptr)) CloseEditMenu(hwnd);
}

// The item chosen from the edit's context menu runs, unless it was disabled.
void ChooseFromEditMenu(HWND hwnd, WPARAM position, LPARAM chosenMenu) {
    const HMENU menu = Edits().Get(hwnd).menu;
    if (!menu || reinterpret_cast<HMENU>(chosenMenu) != menu || position >= std::size(kEditMenu)) return;
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    const bool enabled = GetMenuItemInfo(menu, static_cast<UINT>(position), true, &info) &&
                         (info.fState & MFS_GRAYED) != MFS_GRAYED;
    CloseEditMenu(hwnd);
    const UINT message = kEditMenu[position].message;
    if (!enabled || message == 0) return;
    if (message == EM_SETSEL)
        SendMessage(hwnd, EM_SETSEL, 0, -1);
    else
        SendMessage(hwnd, message, 0, 0);
}

void MoveCaret(HWND hwnd, UINT key) {
    EditState state = Edits().Get(hwnd);
    const size_t length = static_cast<size_t>(GetWindowTextLength(hwnd));
    size_t caret = state.end;
    switch (key) {
        case VK_LEFT:
            caret = caret > 0 ? caret - 1 : 0;
            break;
        case VK_RIGHT:
            caret = std::min(caret + 1, length);
            break;
        case VK_HOME:
            caret = 0;
            break;
        case VK_END:
            caret = length;
            break;
        case VK_DELETE:
            if (GetWindowLongPtr(hwnd, GWL_STYLE) & ES_READONLY) return;
            if (state.start == state.end) {
                if (state.end >= length) return;
                state.end += 1;
                Edits().Set(hwnd, state);
            }
            ReplaceSelection(hwnd, u"", true);
            return;
        default:
            return;
    }
    // With Shift held the caret moves and the other end of the selection stays.
    if (GetKeyState(VK_SHIFT) >= 0) state.start = caret;
    state.end = caret;
    Edits().Set(hwnd, state);
    InvalidateRect(hwnd, nullptr, true);
    KeepCaretInView(hwnd);
}

// While the edit has the focus (or shows its selection without it): the selected text in the highlight's
// colours, and with the focus the caret, a line the height of the text that inverts what lies under it. The
// caret does not blink: a picture of the edit shows it wherever it is taken.
void DrawSelectionAndCaret(HDC hdc, const RECT& client, const RECT& area, const LineLayout& line,
                           std::u16string_view text, bool caret) {
    const int bottom = std::min(area.top + line.height, static_cast<int>(area.bottom));
    const RECT band{std::max(line.from, static_cast<int>(area.left)), area.top,
                    std::min(line.to, static_cast<int>(area.right)), bottom};
    if (band.left < band.right && band.top < band.bottom) {
        FillRect(hdc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        const COLORREF ink = SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        ExtTextOut(hdc, line.left, area.top, ETO_CLIPPED, &band, text);
        SetTextColor(hdc, ink);
    }
    const int x = std::clamp(line.caret, static_cast<int>(client.left), static_cast<int>(client.right) - 1);
    if (caret && area.top < bottom) PatBlt(hdc, x, area.top, 1, bottom - area.top, DSTINVERT);
}

// The same for a multi-line edit, line by line.
void DrawLinesSelectionAndCaret(HDC hdc, const RECT& client, const RECT& area, const EditState& state,
                                const ShownLines& shown, bool caret) {
    TEXTMETRIC metrics;
    const int height = GetTextMetrics(hdc, &metrics) ? static_cast<int>(metrics.tmHeight) : 0;
    const std::vector<TextLineSpan> lines = BreakTextLines(hdc, shown.text, Width(area), kMultiLineFormat);
    const size_t from = ShownIndex(shown, std::min(state.start, state.end)).value_or(0);
    const std::optional<size_t> to = ShownIndex(shown, std::max(state.start, state.end));
    for (size_t row = 0; to && row < lines.size(); ++row) {
        const TextLineSpan& line = lines[row];
        const int top = area.top + static_cast<int>(row) * height;
        if (top >= area.bottom) break;
        const size_t left = std::max(from, line.start);
        const size_t right = std::min(*to, line.start + line.length);
        if (left >= right) continue;
        const RECT band{
            area.left + XOnLine(hdc, shown.text, line, left), top,
            std::min(area.left + XOnLine(hdc, shown.text, line, right), static_cast<int>(area.right)),
            std::min(top + height, static_cast<int>(area.bottom))};
        FillRect(hdc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        const int saved = SaveDC(hdc);
        IntersectClipRect(hdc, band.left, band.top, band.right, band.bottom);
        SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        RECT all = area;
        DrawText(hdc, shown.text, &all, kMultiLineFormat);
        RestoreDC(hdc, saved);
    }
    const std::optional<size_t> at = ShownIndex(shown, state.end);
    if (!caret || !at || lines.empty()) return;
    const size_t row = RowOf(lines, *at);
    const int top = area.top + static_cast<int>(row) * height;
    const int bottom = std::min(top + height, static_cast<int>(area.bottom));
    const int x = std::clamp(area.left + XOnLine(hdc, shown.text, lines[row], *at),
                             static_cast<int>(client.left), static_cast<int>(client.right) - 1);
    if (top < bottom) PatBlt(hdc, x, top, 1, bottom - top, DSTINVERT);
}

// The edit draws its text in its font on the background its parent chooses (WM_CTLCOLOREDIT, or
// WM_CTLCOLORSTATIC while read-only), as the platform's edits always asked; a password shows asterisks.
void PaintEdit(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    const EditState state = Edits().Get(hwnd);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    RECT client;
    GetClientRect(hwnd, &client);
    SetTextColor(paint.hdc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(paint.hdc, GetSysColor(COLOR_WINDOW));
    const HWND parent = GetParent(hwnd);
    auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessage(
                              parent, (style & ES_READONLY) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                              reinterpret_cast<WPARAM>(paint.hdc), reinterpret_cast<LPARAM>(hwnd)))
                        : nullptr;
    FillRect(paint.hdc, &client, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
    const std::u16string text = ShownText(hwnd);
    ScopedSelectObject select(paint.hdc, EditFont(state));
    SetBkMode(paint.hdc, TRANSPARENT);
    RECT area = TextArea(hwnd);
    const bool focused = GetFocus() == hwnd;
    if (style & ES_MULTILINE) {
        const ShownLines shown = ShownFrom(text, state.firstLine);
        DrawText(paint.hdc, shown.text, &area, kMultiLineFormat);
        if (focused || (style & ES_NOHIDESEL))
            DrawLinesSelectionAndCaret(paint.hdc, client, area, state, shown, focused);
    } else {
        const LineLayout line = LayOutLine(paint.hdc, hwnd, state, text);
        if (line.fits) {
            const UINT align = (style & ES_CENTER) ? DT_CENTER : (style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
            DrawText(paint.hdc, text, &area, DT_NOPREFIX | DT_SINGLELINE | align);
        } else {
            ExtTextOut(paint.hdc, line.left, area.top, ETO_CLIPPED, &area, text);
        }
        if (focused || (style & ES_NOHIDESEL))
            DrawSelectionAndCaret(paint.hdc, client, area, line, text, focused);
    }
    EndPaint(hwnd, &paint);
}

// A bitmap static's picture (not owned); the entry goes with its WM_NCDESTROY.
WindowStateTable<HBITMAP>& StaticImages() {
    static WindowStateTable<HBITMAP> images;
    return images;
}

DWORD StaticType(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & SS_TYPEMASK; }

bool IsStaticControl(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

// A bitmap static shows its picture at its top left corner. A text static that is a control (a child with
// a text) shows the text on the background its parent chooses through WM_CTLCOLORSTATIC, as a dialog's
// labels do; a static without text stays the plain window it always was, drawing nothing.
void PaintStatic(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    if (StaticType(hwnd) == SS_BITMAP) {
        const HBITMAP image = StaticImages().Get(hwnd);
        if (const std::shared_ptr<Bitmap> pixels = image ? GetBitmapPixels(image) : nullptr) {
            UniqueDC source(CreateCompatibleDC(paint.hdc));
            ScopedSelectObject select(source.get(), image);
            BitBlt(paint.hdc, 0, 0, pixels->width(), pixels->height(), source.get(), 0, 0, SRCCOPY);
        }
    } else if (const std::u16string text = GetWindowText(hwnd); !text.empty()) {
        RECT client;
        GetClientRect(hwnd, &client);
        SetTextColor(paint.hdc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(paint.hdc, GetSysColor(COLOR_3DFACE));
        const HWND parent = GetParent(hwnd);
        const auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLORSTATIC,
                                                                         reinterpret_cast<WPARAM>(paint.hdc),
                                                                         reinterpret_cast<LPARAM>(hwnd)))
                                  : nullptr;
        FillRect(paint.hdc, &client, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
        const auto font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
        ScopedSelectObject select(paint.hdc,
                                  font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(paint.hdc, TRANSPARENT);
        const UINT align = StaticType(hwnd) == SS_CENTER ? DT_CENTER : DT_LEFT;
        DrawText(paint.hdc, text, &client, DT_NOPREFIX | DT_WORDBREAK | align);
    }
    EndPaint(hwnd, &paint);
}

}  // namespace

LRESULT StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCDESTROY:
            StaticImages().Erase(hwnd);
            break;
        case STM_SETIMAGE: {
            if (wParam != IMAGE_BITMAP || StaticType(hwnd) != SS_BITMAP) return 0;
            const HBITMAP previous = StaticImages().Get(hwnd);
            StaticImages().Set(hwnd, reinterpret_cast<HBITMAP>(lParam));
            InvalidateRect(hwnd, nullptr, true);
            return reinterpret_cast<LRESULT>(previous);
        }
        case STM_GETIMAGE:
            return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(StaticImages().Get(hwnd)) : 0;
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
            if (IsStaticControl(hwnd)) InvalidateRect(hwnd, nullptr, true);
            return result;
        }
        case WM_PAINT:
            if (!IsStaticControl(hwnd) || (StaticType(hwnd) != SS_BITMAP && GetWindowTextLength(hwnd) == 0))
                break;
            PaintStatic(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCDESTROY:
            Buttons().Erase(hwnd);
            break;
        case WM_GETDLGCODE:
            return DLGC_BUTTON | (Kind(hwnd) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case BM_GETCHECK:
            return static_cast<LRESULT>(Buttons().Get(hwnd).check);
        case BM_SETCHECK: {
            ButtonState state = Buttons().Get(hwnd);
            const DWORD kind = Kind(hwnd);
            const bool threeState = kind == BS_3STATE || kind == BS_AUTO3STATE;
            state.check =
                wParam == BST_CHECKED || (wParam == BST_INDETERMINATE && threeState) ? wParam : BST_UNCHECKED;
            Buttons().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, false);
            return 0;
        }
        case BM_GETSTATE: {
            const ButtonState state = Buttons().Get(hwnd);
            return static_cast<LRESULT>(state.check) | (state.pushed ? BST_PUSHED : 0) |
                   (GetFocus() == hwnd ? BST_FOCUS : 0);
        }
        case BM_SETSTATE:
            SetPushed(hwnd, wParam != 0);
            return 0;
        case BM_SETIMAGE: {
            ButtonState state = Buttons().Get(hwnd);
            const HBITMAP previous = std::exchange(state.image, reinterpret_cast<HBITMAP>(lParam));
            Buttons().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, false);
            return reinterpret_cast<LRESULT>(previous);
        }
        case BM_SETSTYLE: {
            const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
            SetWindowLongPtr(hwnd, GWL_STYLE, (style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu));
            if (lParam) InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(hwnd)) Click(hwnd);
            return 0;
        case WM_LBUTTONDOWN:
            // A pressed button takes the focus, tab stop or not, so the control it belongs to hears that
            // the user is at it (and, as the focus leaves again, reads its new state).
            SetFocus(hwnd);
            SetCapture(hwnd);
            SetPushed(hwnd, true);
            return 0;
        case WM_LBUTTONUP: {
            const bool wasPushed = Buttons().Get(hwnd).pushed;
            SetPushed(hwnd, false);
            if (GetCapture() == hwnd) ReleaseCapture();
            RECT client;
            GetClientRect(hwnd, &client);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (wasPushed && at.x >= client.left && at.x < client.right && at.y >= client.top &&
                at.y < client.bottom)
                Click(hwnd);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) SetPushed(hwnd, true);
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && Buttons().Get(hwnd).pushed) {
                SetPushed(hwnd, false);
                Click(hwnd);
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, false);
            return 0;
        case WM_SETTEXT:
            InvalidateRect(hwnd, nullptr, false);
            break;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintButton(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCDESTROY:
            CloseEditMenu(hwnd);
            Edits().Erase(hwnd);
            break;
        case WM_CONTEXTMENU:
            // The menu's commands act where the keys go: the edit takes the focus first, and shows its
            // selection while the menu is open.
            if (GetFocus() != hwnd) {
                SetFocus(hwnd);
                if (!IsWindow(hwnd)) return 0;
            }
            ShowEditMenu(hwnd, lParam);
            return 0;
        case WM_MENUCOMMAND:
            ChooseFromEditMenu(hwnd, wParam, lParam);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        case EM_GETRECT:
            if (lParam) GetClientRect(hwnd, reinterpret_cast<RECT*>(lParam));
            return 0;
        case EM_GETSEL: {
            const EditState state = Edits().Get(hwnd);
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(state.start);
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(state.end);
            return static_cast<LRESULT>(MAKELONG(static_cast<int>(state.start), static_cast<int>(state.end)));
        }
        case EM_SETSEL: {
            EditState state = Edits().Get(hwnd);
            const size_t length = static_cast<size_t>(GetWindowTextLength(hwnd));
            const auto start = static_cast<intptr_t>(static_cast<int32_t>(wParam));
            const auto end = static_cast<intptr_t>(static_cast<int32_t>(lParam));
            if (start < 0) {
                state.start = state.end;
            } else {
                state.start = std::min(static_cast<size_t>(start), length);
                state.end = end < 0 ? length : std::min(static_cast<size_t>(end), length);
            }
            Edits().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, true);
            KeepCaretInView(hwnd);
            return 0;
        }
        case EM_REPLACESEL:
            ReplaceSelection(hwnd, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"", false);
            return 0;
        case EM_LIMITTEXT: {
            EditState state = Edits().Get(hwnd);
            state.limit = wParam == 0 ? kNoEditLimit : static_cast<size_t>(wParam);
            Edits().Set(hwnd, state);
            return 0;
        }
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(Edits().Get(hwnd).limit);
        case EM_SETMARGINS: {
            EditState state = Edits().Get(hwnd);
            const bool reset = wParam == EC_USEFONTINFO;
            if (reset || (wParam & EC_LEFTMARGIN))
                state.leftMargin = reset ? kDefaultEditMargin : static_cast<int>(LOWORD(lParam));
            if (reset || (wParam & EC_RIGHTMARGIN))
                state.rightMargin = reset ? kDefaultEditMargin : static_cast<int>(HIWORD(lParam));
            Edits().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case EM_GETMARGINS: {
            const EditState state = Edits().Get(hwnd);
            return MAKELONG(state.leftMargin, state.rightMargin);
        }
        case EM_SETREADONLY: {
            const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
            SetWindowLongPtr(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
            return 1;
        }
        case EM_GETLINECOUNT:
            return static_cast<LRESULT>(LineCount(GetWindowText(hwnd)));
        case EM_GETMODIFY:
            return Edits().Get(hwnd).modified ? 1 : 0;
        case EM_SETMODIFY: {
            EditState state = Edits().Get(hwnd);
            state.modified = wParam != 0;
            Edits().Set(hwnd, state);
            return 0;
        }
        case WM_SETFOCUS:
            // The caret and the selection show while the edit has the focus.
            InvalidateRect(hwnd, nullptr, true);
            KeepCaretInView(hwnd);
            Notify(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        case WM_SIZE:
            KeepCaretInView(hwnd);
            break;
        case EM_GETFIRSTVISIBLELINE:
            return static_cast<LRESULT>(Edits().Get(hwnd).firstLine);
        case EM_LINESCROLL: {
            if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & ES_MULTILINE)) return 0;
            EditState state = Edits().Get(hwnd);
            const auto lines = static_cast<intptr_t>(LineCount(GetWindowText(hwnd)));
            const intptr_t first = std::clamp<intptr_t>(state.firstLine + lParam, 0, lines - 1);
            if (first != state.firstLine) {
                state.firstLine = first;
                Edits().Set(hwnd, state);
                InvalidateRect(hwnd, nullptr, true);
            }
            return 1;
        }
        case WM_SETFONT: {
            EditState state = Edits().Get(hwnd);
            state.font = reinterpret_cast<HFONT>(wParam);
            Edits().Set(hwnd, state);
            if (lParam) InvalidateRect(hwnd, nullptr, true);
            KeepCaretInView(hwnd);
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(Edits().Get(hwnd).font);
        case WM_CHAR:
            TypeCharacter(hwnd, static_cast<char16_t>(wParam));
            return 0;
        case WM_COPY:
        case WM_CUT: {
            // A password's text never leaves the edit.
            const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
            const std::u16string selected = EditSelection(hwnd);
            if (selected.empty() || (style & ES_PASSWORD)) return 0;
            SetClipboardText(selected);
            if (message == WM_CUT && !(style & ES_READONLY)) ReplaceSelection(hwnd, u"", false);
            return 0;
        }
        case WM_PASTE:
            PasteIntoEdit(hwnd);
            return 0;
        case WM_CLEAR:
            if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & ES_READONLY)) ReplaceSelection(hwnd, u"", false);
            return 0;
        case WM_KEYDOWN:
            MoveCaret(hwnd, static_cast<UINT>(wParam));
            return 0;
        case WM_VSCROLL:
            Notify(hwnd, EN_VSCROLL);
            return 0;
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
            EditState state = Edits().Get(hwnd);
            state.start = state.end = 0;
            state.firstLine = 0;
            state.scrollX = 0;
            state.modified = false;
            Edits().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, true);
            if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & ES_MULTILINE)) Notify(hwnd, EN_CHANGE);
            return result;
        }
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintEdit(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace platform
