/*
 * Shows a time of day as a row of editable fields cut from a format string, and lets the user
 * change it by digits, arrow keys and mouse. The window procedure takes a copy of the window's
 * state from a shared table, changes the copy and puts it back, so a change that is not stored is
 * lost. Keys and characters that alter the time end in a store, a repaint and a WM_NOTIFY to the
 * parent; times and formats set by message take the same store without the notification. Painting
 * and mouse hits both walk the token list and measure the same texts, so the two must stay in
 * step. WM_CREATE fills the table entry and WM_NCDESTROY removes it.
 */
#include "platform/ui/datetimepick.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_surface.h"

namespace platform {
namespace {

enum class TimePart { Literal, Hour24, Hour12, Minute, Second, AmPm };

struct FormatToken {
    TimePart part = TimePart::Literal;
    int width = 1;        // 2: with a leading zero ("HH"), or "AM" rather than "A"
    std::u16string text;  // of a literal
};

// One window's state, handled by value: helpers receive a copy, and nothing lasts until it is set
// in the table again.
struct PickerState {
    std::vector<FormatToken> tokens;
    // Holds a full date too. Editing fields touches only hour, minute and second; the date stays
    // as creation or DTM_SETSYSTEMTIME left it.
    SYSTEMTIME time;
    // An index into tokens, and when not -1 it names a time field, never a literal. Replacing
    // tokens makes it meaningless, so both must change together.
    int field = -1;            // the token being edited, -1 before the first one is chosen
    std::optional<int> typed;  // the digits typed into the field so far
    // Not owned: nothing here deletes it, so whoever sent WM_SETFONT must keep it alive. Null
    // means the stock GUI font.
    HFONT font = nullptr;
};

WindowStateTable<PickerState>& Pickers() {
    static WindowStateTable<PickerState> table;
    return table;
}

// Splits a format into time fields and literals. "h 'o''clock'" gives an Hour12 field of width 1
// and one literal " o'clock". Letters other than H, h, m, s and t stay as text.
std::vector<FormatToken> ParseTimeFormat(std::u16string_view format) {
    std::vector<FormatToken> tokens;
    // Adjacent literal pieces are joined into one token, so quoted and plain text side by side are
    // drawn and measured as one.
    auto literal = [&tokens](std::u16string_view text) {
        if (tokens.empty() || tokens.back().part != TimePart::Literal)
            tokens.push_back({TimePart::Literal, 1, {}});
        tokens.back().text += text;
    };
    for (size_t i = 0; i < format.size();) {
        const char16_t c = format[i];
        if (c == u'\'') {
            // A quoted text, in which '' is a quote; an empty one ('') is a quote too.
            std::u16string text;
            size_t j = i + 1;
            for (; j < format.size(); ++j) {
                if (format[j] != u'\'') {
                    text += format[j];
                } else if (j + 1 < format.size() && format[j + 1] == u'\'') {
                    text += u'\'';
                    ++j;
                } else {
                    break;
                }
            }
            // If the loop stopped on the very first character after the opening quote, nothing was
            // quoted and the pair stands for a quote. An unclosed quote runs to the end of the
            // format; i then passes the size and ends the outer loop.
            literal(j == i + 1 ? u"'" : std::u16string_view(text));
            i = j + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        std::optional<TimePart> part;
        switch (c) {
            case u'H':
                part = TimePart::Hour24;
                break;
            case u'h':
                part = TimePart::Hour12;
                break;
            case u'm':
                part = TimePart::Minute;
                break;
            case u's':
                part = TimePart::Second;
                break;
            case u't':
                part = TimePart::AmPm;
                break;
            default:
                break;
        }
        // The width stops at 2, yet i moves past the whole run, so "HHH" is a single field shown
        // like "HH".
        if (part)
            tokens.push_back({*part, std::min<int>(static_cast<int>(run), 2), {}});
        else
            literal(format.substr(i, run));
        i += run;
    }
    return tokens;
}

bool IsTimeField(const FormatToken& token) { return token.part != TimePart::Literal; }

std::u16string FormatTokenText(const FormatToken& token, const SYSTEMTIME& time) {
    const char16_t* number = token.width == 2 ? u"%02d" : u"%d";
    switch (token.part) {
        case TimePart::Literal:
            return token.text;
        case TimePart::Hour24:
            return Format(number, time.wHour);
        case TimePart::Hour12:
            // Hours 0 and 12 both show as 12; 15 shows as 3.
            return Format(number, time.wHour % 12 == 0 ? 12 : time.wHour % 12);
        case TimePart::Minute:
            return Format(number, time.wMinute);
        case TimePart::Second:
            return Format(number, time.wSecond);
        case TimePart::AmPm:
            return std::u16string(time.wHour < 12 ? u"AM" : u"PM")
                .substr(0, static_cast<size_t>(token.width));
    }
    return {};
}

std::u16string FormatTime(const PickerState& state) {
    std::u16string text;
    for (const FormatToken& token : state.tokens)
        text += FormatTokenText(token, state.time);
    return text;
}

// The field's value and its range as the user types and steps it.
int FieldValue(TimePart part, const SYSTEMTIME& time) {
    switch (part) {
        case TimePart::Hour24:
            return time.wHour;
        case TimePart::Hour12:
            return time.wHour % 12 == 0 ? 12 : time.wHour % 12;
        case TimePart::Minute:
            return time.wMinute;
        case TimePart::Second:
            return time.wSecond;
        case TimePart::AmPm:
            return time.wHour < 12 ? 0 : 1;
        case TimePart::Literal:
            break;
    }
    return 0;
}

std::pair<int, int> FieldRange(TimePart part) {
    switch (part) {
        case TimePart::Hour24:
            return {0, 23};
        case TimePart::Hour12:
            return {1, 12};
        case TimePart::Minute:
        case TimePart::Second:
            return {0, 59};
        default:
            return {0, 1};
    }
}

// Writes a value already within FieldRange; there is no check here. For a 12-hour field the half
// of the day is kept: at 15:00 the value 12 gives 12 % 12 + 12 = 12, noon, while at 9:00 it gives
// 0, midnight. For AM/PM the hour within the half is kept: 9 with value 1 becomes 21.
void SetFieldValue(TimePart part, int value, SYSTEMTIME& time) {
    const bool pm = time.wHour >= 12;
    switch (part) {
        case TimePart::Hour24:
            time.wHour = static_cast<WORD>(value);
            break;
        case TimePart::Hour12:
            time.wHour = static_cast<WORD>(value % 12 + (pm ? 12 : 0));
            break;
        case TimePart::Minute:
            time.wMinute = static_cast<WORD>(value);
            break;
        case TimePart::Second:
            time.wSecond = static_cast<WORD>(value);
            break;
        case TimePart::AmPm:
            time.wHour = static_cast<WORD>(time.wHour % 12 + (value ? 12 : 0));
            break;
        case TimePart::Literal:
            break;
    }
}

// The fields are unsigned, so those that may be 0 need only an upper bound. The day is tested
// against 1 to 31 whatever the month; year, weekday and milliseconds are not looked at.
bool IsValidPickerTime(const SYSTEMTIME& time) {
    return time.wHour <= 23 && time.wMinute <= 59 && time.wSecond <= 59 && time.wMonth >= 1 &&
           time.wMonth <= 12 && time.wDay >= 1 && time.wDay <= 31;
}

int FirstTimeField(const PickerState& state) {
    for (size_t i = 0; i < state.tokens.size(); ++i)
        if (IsTimeField(state.tokens[i])) return static_cast<int>(i);
    return -1;
}

// The next field in the direction given, staying on the last one at either end.
int NextTimeField(const PickerState& state, int from, int direction) {
    for (int i = from + direction; i >= 0 && i < static_cast<int>(state.tokens.size()); i += direction)
        if (IsTimeField(state.tokens[static_cast<size_t>(i)])) return i;
    return from;
}

// Keeps the window text equal to what is drawn, so reading the text gives the formatted time. It
// does not notify the parent, which is why the DTM_ messages call it directly.
void StorePicker(HWND hwnd, const PickerState& state) {
    Pickers().Set(hwnd, state);
    SetWindowText(hwnd, FormatTime(state));
    InvalidateRect(hwnd, nullptr, true);
}

// A change the user made: kept, shown and told to the parent.
void PickerChanged(HWND hwnd, const PickerState& state) {
    // Stored before the parent is told, so a parent that asks for the time while handling the
    // notification gets the new one. Callers do nothing with their copy afterwards, so a time the
    // parent sets in its handler is not overwritten.
    StorePicker(hwnd, state);
    NMDATETIMECHANGE change;
    change.nmhdr.hwndFrom = hwnd;
    change.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    change.nmhdr.code = DTN_DATETIMECHANGE;
    change.dwFlags = GDT_VALID;
    change.st = state.time;
    // The structure lives on this stack frame, so the parent may use the pointer only while it
    // handles the message.
    SendMessage(GetParent(hwnd), WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
}

// Moves the chosen field by delta and wraps within its range without carrying into other fields:
// minute 59 goes to 0 and the hour stays. With no field chosen yet the first one is taken; a
// format without fields does nothing.
void StepTimeField(HWND hwnd, PickerState state, int delta) {
    if (state.field < 0) state.field = FirstTimeField(state);
    if (state.field < 0) return;
    TimePart part = state.tokens[static_cast<size_t>(state.field)].part;
    // An hour of 12 steps through the day: 11 AM goes on to 12 PM.
    if (part == TimePart::Hour12) part = TimePart::Hour24;
    const auto [low, high] = FieldRange(part);
    const int span = high - low + 1;
    const int value = FieldValue(part, state.time) - low;
    // Adding span before the second remainder keeps the result from going negative: hour 0 stepped
    // by -1 gives (-1 % 24 + 24) % 24 = 23.
    SetFieldValue(part, low + ((value + delta) % span + span) % span, state.time);
    state.typed.reset();
    PickerChanged(hwnd, state);
}

// A digit goes into the field; once no further digit could follow, the next field is chosen. A or P
// chooses the half of the day.
void TypeCharacter(HWND hwnd, PickerState state, char16_t character) {
    if (state.field < 0) state.field = FirstTimeField(state);
    if (state.field < 0) return;
    const TimePart part = state.tokens[static_cast<size_t>(state.field)].part;
    if (part == TimePart::AmPm) {
        const char16_t upper =
            character >= u'a' && character <= u'z' ? static_cast<char16_t>(character - 32) : character;
        if (upper != u'A' && upper != u'P') return;
        SetFieldValue(part, upper == u'P' ? 1 : 0, state.time);
        PickerChanged(hwnd, state);
        return;
    }
    if (character < u'0' || character > u'9') return;
    const int digit = character - u'0';
    const auto [low, high] = FieldRange(part);
    // The digit extends the earlier ones if the result still fits, otherwise it starts the field
    // afresh. In a 24-hour field 2 then 3 gives 23, but 2 then 5 gives 5, since 25 is over 23.
    int value = state.typed && *state.typed * 10 + digit <= high ? *state.typed * 10 + digit : digit;
    // A lone digit completes the field when ten times it is already too high: 3 does for hours up
    // to 23 (30), while 2 waits (20).
    bool complete = value * 10 > high || (state.typed.has_value() && value >= 10);
    // The zero is only remembered; the time, the display and the parent are left alone because 0
    // is no 12-hour value. A following 9 then makes 0 * 10 + 9 = 9.
    if (value < low) {
        state.typed = value;  // a leading zero of a field that starts at 1
        Pickers().Set(hwnd, state);
        return;
    }
    SetFieldValue(part, value, state.time);
    if (complete) {
        state.typed.reset();
        // On the last field this stays where it is, and as typed is cleared the next digit starts
        // that field anew.
        state.field = NextTimeField(state, state.field, 1);
    } else {
        state.typed = value;
    }
    PickerChanged(hwnd, state);
}

HGDIOBJ PickerFont(const PickerState& state) {
    return state.font ? static_cast<HGDIOBJ>(state.font) : GetStockObject(DEFAULT_GUI_FONT);
}

// Left edge of the first token, used by painting and hit testing alike.
constexpr int kPickerInset = 3;

// The token under a client x, by the widths of the texts before it.
int FormatTokenAt(const PickerState& state, int x) {
    UniqueDC dc(CreateCompatibleDC(nullptr));
    // Must be the font PaintPicker draws with, or the measured edges would not match the screen.
    ScopedSelectObject select(dc.get(), PickerFont(state));
    int left = kPickerInset;
    int last = -1;
    for (size_t i = 0; i < state.tokens.size(); ++i) {
        SIZE size{0, 0};
        GetTextExtentPoint32(dc.get(), FormatTokenText(state.tokens[i], state.time), &size);
        if (IsTimeField(state.tokens[i])) {
            last = static_cast<int>(i);
            if (x < left + size.cx) return last;
        }
        left += size.cx;
    }
    return last;
}

void PaintPicker(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    const PickerState state = Pickers().Get(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    // The whole client area is filled here because WM_ERASEBKGND reports the background as done
    // without drawing it.
    FillRect(paint.hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(paint.hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    ScopedSelectObject select(paint.hdc, PickerFont(state));
    SetBkMode(paint.hdc, TRANSPARENT);
    const bool focused = GetFocus() == hwnd;
    int left = kPickerInset;
    for (size_t i = 0; i < state.tokens.size(); ++i) {
        const std::u16string text = FormatTokenText(state.tokens[i], state.time);
        SIZE size{0, 0};
        GetTextExtentPoint32(paint.hdc, text, &size);
        RECT box{left, client.top, left + size.cx, client.bottom};
        // The chosen field is remembered without the focus but highlighted only with it, so each
        // focus change must repaint.
        const bool chosen = focused && static_cast<int>(i) == state.field;
        if (chosen) FillRect(paint.hdc, &box, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(paint.hdc, GetSysColor(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        DrawText(paint.hdc, text, &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        left += size.cx;
    }
    EndPaint(hwnd, &paint);
}

void CreatePicker(HWND hwnd) {
    PickerState state;
    state.tokens = ParseTimeFormat(u"HH:mm:ss");
    const SystemTime now = CurrentClock().LocalTime();
    // In the member order of SYSTEMTIME, where the weekday stands between month and day;
    // milliseconds start at 0.
    state.time = {static_cast<WORD>(now.year),      static_cast<WORD>(now.month),
                  static_cast<WORD>(now.dayOfWeek), static_cast<WORD>(now.day),
                  static_cast<WORD>(now.hour),      static_cast<WORD>(now.minute),
                  static_cast<WORD>(now.second),    0};
    StorePicker(hwnd, state);
}

}  // namespace

LRESULT DateTimePickerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            CreatePicker(hwnd);
            return 0;
        case WM_NCDESTROY:
            Pickers().Erase(hwnd);
            break;
        case WM_GETDLGCODE:
            // Makes a dialog leave arrow keys and characters to the picker instead of using them
            // to move between controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case DTM_GETSYSTEMTIME: {
            auto* time = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!time) return GDT_ERROR;
            *time = Pickers().Get(hwnd).time;
            return static_cast<LRESULT>(GDT_VALID);
        }
        case DTM_SETSYSTEMTIME: {
            const auto* time = reinterpret_cast<const SYSTEMTIME*>(lParam);
            // A picker without a check box always shows a time: "none" is refused as a bad time is.
            if (wParam != GDT_VALID || !time || !IsValidPickerTime(*time)) return 0;
            PickerState state = Pickers().Get(hwnd);
            state.time = *time;
            state.typed.reset();
            StorePicker(hwnd, state);
            return 1;
        }
        case DTM_SETFORMAT: {
            const auto* format = reinterpret_cast<const char16_t*>(lParam);
            PickerState state = Pickers().Get(hwnd);
            state.tokens = ParseTimeFormat(format ? format : u"HH:mm:ss");
            // The old index belongs to the replaced tokens and could point at a literal or past
            // the end.
            state.field = -1;
            state.typed.reset();
            StorePicker(hwnd, state);
            return 1;
        }
        case WM_KEYDOWN: {
            PickerState state = Pickers().Get(hwnd);
            // Applies to this copy only. The first Right after creation thus counts from the first
            // field and lands on the second.
            if (state.field < 0) state.field = FirstTimeField(state);
            switch (wParam) {
                case VK_UP:
                    StepTimeField(hwnd, state, 1);
                    return 0;
                case VK_DOWN:
                    StepTimeField(hwnd, state, -1);
                    return 0;
                case VK_LEFT:
                case VK_RIGHT: {
                    const bool mirrored = GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL;
                    // In a right-to-left layout the keys swap: Right gives true != true, so -1,
                    // the previous field.
                    const int direction = (wParam == VK_RIGHT) != mirrored ? 1 : -1;
                    state.field = NextTimeField(state, state.field, direction);
                    state.typed.reset();
                    Pickers().Set(hwnd, state);
                    InvalidateRect(hwnd, nullptr, true);
                    return 0;
                }
                default:
                    break;
            }
            break;
        }
        case WM_CHAR:
            TypeCharacter(hwnd, Pickers().Get(hwnd), static_cast<char16_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN: {
            // Taken before the state is read, because moving the focus sends messages whose
            // handlers may change the stored state.
            SetFocus(hwnd);
            PickerState state = Pickers().Get(hwnd);
            state.field = FormatTokenAt(state, GET_X_LPARAM(lParam));
            state.typed.reset();
            Pickers().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case WM_KILLFOCUS: {
            PickerState state = Pickers().Get(hwnd);
            // Digits typed before the focus left must not combine with those typed after it
            // returns. The time itself needs no commit here, as each accepted digit was already
            // stored.
            state.typed.reset();
            Pickers().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case WM_SETFOCUS:
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        case WM_SETFONT: {
            PickerState state = Pickers().Get(hwnd);
            state.font = reinterpret_cast<HFONT>(wParam);
            Pickers().Set(hwnd, state);
            // lParam is the sender's redraw flag; without it the new font shows at the next paint.
            if (lParam) InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(Pickers().Get(hwnd).font);
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintPicker(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace platform
