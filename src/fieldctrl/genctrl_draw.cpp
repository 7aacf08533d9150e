// The field control's windows: its own window and message map, the subclassed children, the layout that
// places them and the painting of the frame, background and button bitmaps.
#include <algorithm>
#include <cmath>

#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_surface.h"

using namespace fieldctrl_detail;

namespace {

constexpr int kStripBitmap = 166;
constexpr int kFieldHandCursor = 201;
constexpr COLORREF kStripColumnColor = 0xF0F0F0;
// COLORREF keeps blue in the high byte, so this is red 0xBE, green 0xCF, blue 0xF3, a light blue.
// Read as RGB it would look orange.
constexpr COLORREF kRichTextColor = 0xF3CFBE;
// The room between a borderless check box's or radio group's box and its marks: about what a text field's
// border and margin leave before its text.
constexpr int kMarkPadding = 3;

// Zero stands for a type without a button. SharedBitmap turns it into a null handle, and
// ZORCreateWindow then leaves m_bDropButtonShown false and gives the room to the text.
int ButtonBitmapId(int32_t type) {
    switch (type) {
        case CTRL_COMBO:
        case CTRL_SELECT:
            return 122;
        case CTRL_PICKLIST:
            return 120;
        case CTRL_NUMBER:
        case CTRL_CURRENCY:
            return 126;
        case CTRL_DATE:
        case CTRL_TIME:
        case CTRL_DATETIME:
        case CTRL_UTCDATETIME:
            return 127;
        case CTRL_TEXTAREA:
            return 119;
        case CTRL_MVG:
            return 121;
        case CTRL_EDFIELD:
            return 253;
        default:
            return 0;
    }
}

// The handles stay in a map shared by the field controls, so a caller must not delete what it
// gets. ReleaseChildWindows just forgets its pointer for that reason. The result of the first load
// is kept whatever it is, and a later call for the same id does not load again.
HBITMAP SharedBitmap(int id) {
    if (id == 0) return nullptr;
    auto& bitmaps = Shared().buttonBitmaps;
    auto it = bitmaps.find(id);
    if (it == bitmaps.end()) it = bitmaps.emplace(id, platform::LoadBitmap(id)).first;
    return it->second;
}

// A null or unreadable bitmap measures 0 by 0, so the layout can do its sums without testing the
// handle again.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info;
    if (!bitmap || !platform::GetObject(bitmap, &info)) return {};
    return {info.bmWidth, info.bmHeight};
}

// A point is 1/72 inch. The result is rounded up so that a font never comes out smaller than
// asked: 8 points at 96 dpi are 10.67 and become 11 pixels, 9 points are exactly 12.
int PointsToPixels(HDC hdc, double points) {
    return static_cast<int>(std::ceil(platform::GetDeviceCaps(hdc, LOGPIXELSY) * points / 72.0));
}

// The right and bottom edges lie outside, as in GDI. An all-zero rectangle therefore contains no
// point, which lets the hit tests run on a button that was not laid out.
bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

bool IsEmptyRect(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// Lines the text takes when broken at blanks to the width (hard where a line has no blank).
int WrappedLines(HDC hdc, std::u16string_view text, int width) {
    // An empty name or a width with no room still counts as one line, so the radio button it
    // belongs to keeps a usable height.
    if (width <= 0 || text.empty()) return 1;
    int lines = 0;
    while (!text.empty()) {
        ++lines;
        size_t fit = 0;
        size_t lastBlank = std::u16string_view::npos;
        // Measures ever longer prefixes until one is too wide. `fit` is the length of the longest
        // that fits, `lastBlank` the length up to and including the last blank within it, so the
        // blank stays at the end of the broken line.
        for (size_t i = 1; i <= text.size(); ++i) {
            SIZE size;
            platform::GetTextExtentPoint32(hdc, text.substr(0, i), &size);
            if (size.cx > width) break;
            fit = i;
            if (text[i - 1] == u' ') lastBlank = i;
        }
        if (fit == text.size()) break;
        // Taking at least one character keeps the loop going forward even when a single character
        // is wider than the line. With room for four equal characters, "aa bb cc" breaks after "aa
        // " and "bb " and leaves "cc", which makes three lines.
        size_t take = lastBlank != std::u16string_view::npos ? lastBlank : std::max<size_t>(fit, 1);
        text.remove_prefix(take);
    }
    return lines;
}

}  // namespace

bool CKXJGenCtrl::CreateControlWindow(HWND parent, const RECT& rect, UINT id) {
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK and the double click event would
    // not fire. WS_CLIPCHILDREN keeps the background fill in Paint off the children, which draw
    // themselves.
    return CreateObjectWindow(
        {kFieldControlWindowClass, CS_DBLCLKS, platform::LoadCursor(platform::IDC_ARROW)},
        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, id);
}

bool CKXJGenCtrl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The message always counts as answered, because HandleControlMessage passes what it does not
    // want to DefWindowProc itself.
    result = HandleControlMessage(message, wParam, lParam);
    return true;
}

LRESULT CKXJGenCtrl::HandleControlMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = m_hWnd;
    // Tested ahead of the switch. If OnAcceleratorMessage does not set `handled`, the message goes
    // on through the switch to the default processing.
    if (message == AcceleratorMessage()) {
        bool handled = false;
        const LRESULT answer = OnAcceleratorMessage(wParam, lParam, handled);
        if (handled) return answer;
    }
    switch (message) {
        case WM_CREATE:
            // The page's direction is read once, here, so the client site has to be set before the
            // window is created. The tooltip and ApplyTextDirection later rely on the stored flag.
            m_bRightToLeft = IsInRTLMode(m_spClientSite.Get());
            if (m_bRightToLeft) SetWindowRTLLayout(hwnd);
            return 0;
        case WM_DESTROY:
            // The window goes with the page, or alone while the field stays: the popups let go of the field
            // as at in-place deactivation, and their windows go with it. A refused blur's grace holds
            // nothing open here: there is no window left to take the focus back.
            m_bBlurRefused = false;
            DestroyDropList();
            ReleasePopupWindows();
            if (m_hWndRTCHost) ReleaseRTCControl(false);
            FreeResources();
            return 0;
        case WM_SIZE:
            // The new size is only noted. The layout needs a device context to measure fonts, so
            // it runs from the paint that the invalidation asks for.
            m_bRelayout = true;
            platform::InvalidateRect(hwnd, nullptr, true);
            return 0;
        case WM_SETFOCUS:
            if (m_hWndRTCHost) {
                // Focus that comes from outside through the control window (Tab from the page's previous
                // field) enters the field as on the document itself, which then gets it from the control
                // window and so counts it as the field's own move.
                LRESULT ignored = 0;
                OnRTCFocusMessage(WM_SETFOCUS, wParam, lParam, ignored);
                FocusRTCDocument();
            } else if (m_hWndChild && !IsPopupOpen()) {
                // The timer belongs to the child, so its WM_TIMER arrives at the child's subclass
                // procedure and not here. With a popup open none is started.
                platform::SetTimer(m_hWndChild, 1, 5);
            }
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            // Claims the background as erased. Paint fills the area itself, and an erase before it
            // would flicker.
            return 1;
        case kRefocusMessage:
            // An owner that refused the blur may have taken the field out of its page meanwhile: the keys
            // must not go to a field nobody sees, nor its refusal keep the focus from the other fields.
            if (!platform::IsWindowVisible(hwnd)) {
                if (Shared().refocusMarker && Shared().refocusMarker == m_hWndChild)
                    Shared().refocusMarker = nullptr;
                return 0;
            }
            if (m_hWndChild) platform::SendMessage(m_hWndChild, WM_ACTIVATE, WA_ACTIVE, 0);
            SetFocus(VARIANT_TRUE);
            return 0;
        case WM_SETCURSOR:
            return OnSetCursor();
        case WM_WINDOWPOSCHANGING: {
            const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
            // The drop list is a window of its own and would stay on the screen when the combo is
            // hidden, so it is closed first. The message still goes on to the default processing.
            if (position && (position->flags & SWP_HIDEWINDOW) && m_controlType == CTRL_COMBO &&
                m_hWndDropList && platform::IsWindowVisible(m_hWndDropList))
                HideListPopup();
            break;
        }
        case WM_CONTEXTMENU:
            // With Ctrl and Alt both down the event is not fired and the default processing takes
            // over. Otherwise the handler may stop the menu; if it does not, DefWindowProc passes
            // the message to the parent window.
            if ((platform::GetKeyState(VK_CONTROL) < 0 && platform::GetKeyState(VK_MENU) < 0)) break;
            if (FireContextMenu(lParam) == FIRE_STOPPED) return 0;
            break;
        case WM_COMMAND:
            // The rich-text control's commands get the first chance; OnCommand sees just the ones
            // it did not take.
            if (HandleRTCCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return 0;
            OnCommand(wParam, lParam);
            return 0;
        case WM_NOTIFY:
            if (auto* header = reinterpret_cast<NMHDR*>(lParam)) {
                bool handled = false;
                const LRESULT answer = OnRTCNotify(*header, handled);
                if (handled) return answer;
            }
            break;
        case WM_VSCROLL:
            OnVScroll(wParam);
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            return OnCtlColor(reinterpret_cast<HDC>(wParam));
        case WM_MOUSEMOVE:
            // Windows sends no WM_SETCURSOR while the mouse is captured, so during a press the
            // cursor is brought up to date from the mouse moves.
            if (m_bDropPressed || m_bStripPressed) OnSetCursor();
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
            OnLButtonUp({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONDBLCLK: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            platform::ClientToScreen(hwnd, &point);
            FireDoubleClick(point);
            return 0;
        }
        case WM_CAPTURECHANGED: {
            // lParam names the window that gains the capture, or null when it is simply released.
            // Both differ from the popup's own handle and close it; the capture passing to the
            // popup itself leaves it open.
            const auto newCapture = reinterpret_cast<HWND>(lParam);
            if (m_hWndDropList && newCapture != m_hWndDropList && platform::IsWindowVisible(m_hWndDropList))
                HideListPopup();
            if (m_hWndPopupHost && newCapture != m_hWndPopupHost &&
                platform::IsWindowVisible(m_hWndPopupHost))
                ClosePopup();
            return 0;
        }
        default:
            break;
    }
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

void CKXJGenCtrl::OnPaint() {
    RECT client;
    if (!m_hWnd || !platform::GetClientRect(m_hWnd, &client) || IsEmptyRect(client) ||
        !platform::GetUpdateRect(m_hWnd, nullptr)) {
        // With nothing to draw, the default processing validates the window. Without that the
        // update region would remain and WM_PAINT would come again without end.
        platform::DefWindowProc(m_hWnd, WM_PAINT, 0, 0);
        return;
    }
    // Paint may lay out the control and so create, fill and focus child windows; the guard spans
    // all of that work.
    EventsOff off;
    platform::PAINTSTRUCT paint;
    platform::BeginPaint(m_hWnd, &paint);
    // Compares sizes rather than relying on WM_SIZE alone, so a rectangle changed by any other
    // route also leads to a new layout.
    if (client.right - client.left != m_rcControl.right - m_rcControl.left ||
        client.bottom - client.top != m_rcControl.bottom - m_rcControl.top)
        m_bRelayout = true;
    m_rcControl = client;
    // Read before Paint, since ZORCreateWindow clears the flag once the children stand.
    const bool relayout = m_bRelayout;
    Paint(paint.hdc, false);
    // Laying the control out again makes, sizes and fills its children, which asks for the control to be
    // painted once more; this paint drew all of it after that, so when it covered the whole control the
    // control's own window is up to date (its children paint themselves).
    const RECT& painted = paint.rcPaint;
    if (relayout && painted.left <= client.left && painted.top <= client.top &&
        painted.right >= client.right && painted.bottom >= client.bottom)
        platform::ValidateRect(m_hWnd, nullptr);
    platform::EndPaint(m_hWnd, &paint);
}

void CKXJGenCtrl::PaintInkPicture(HWND hwnd) {
    platform::PAINTSTRUCT paint;
    platform::BeginPaint(hwnd, &paint);
    RECT client;
    platform::GetClientRect(hwnd, &client);
    platform::FillRect(paint.hdc, &client, BackgroundBrush());
    if (m_pInkPicture) m_pInkPicture->Render(paint.hdc, client);
    platform::EndPaint(hwnd, &paint);
}

// The select field's STATIC child shows the chosen text in the colours the control gives its children.
void CKXJGenCtrl::PaintSelectText(HWND hwnd) {
    platform::PAINTSTRUCT paint;
    platform::BeginPaint(hwnd, &paint);
    RECT client;
    platform::GetClientRect(hwnd, &client);
    // OnCtlColor also sets the text colour, background colour and mode in this device context, so
    // it has to run before the text is drawn. The brush it returns belongs to the control and must
    // not be deleted here.
    const auto brush = reinterpret_cast<HBRUSH>(OnCtlColor(paint.hdc));
    platform::FillRect(paint.hdc, &client, brush);
    platform::ScopedSelectObject select(paint.hdc, m_hFont);
    platform::SetBkMode(paint.hdc, TRANSPARENT);
    platform::DrawText(paint.hdc, platform::GetWindowText(hwnd), &client,
                       DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
    platform::EndPaint(hwnd, &paint);
}

namespace {

// The field control of each window it subclassed (its children, its drop list, its popup's window), kept
// beside the window: the popup's window is an object window of its own, and the user data is nobody's.
platform::WindowStateTable<CKXJGenCtrl*>& SubclassedWindows() {
    static platform::WindowStateTable<CKXJGenCtrl*> controls;
    return controls;
}

}  // namespace

LRESULT CKXJGenCtrl::ChildWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window without an entry, such as one already released by Unsubclass, gets the default
    // processing.
    CKXJGenCtrl* control = SubclassedWindows().Get(hwnd);
    if (!control) return platform::DefWindowProc(hwnd, message, wParam, lParam);
    // The owner may let go of the control while the message runs.
    const platform::CallHold hold(control);
    return control->OnChildMessage(hwnd, message, wParam, lParam);
}

LRESULT CKXJGenCtrl::CallPreviousProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = m_previousProcs.find(hwnd);
    // Copied out before the entry is erased below, because the message still has to be forwarded
    // to the old procedure afterwards.
    const WNDPROC previous = it != m_previousProcs.end() ? it->second : nullptr;
    // WM_NCDESTROY is the last message a window gets. The entries have to go now: Windows may give
    // the same handle to a later window, and Subclass would take a leftover entry as a sign that
    // the new window is already hooked.
    if (message == WM_NCDESTROY) {
        if (previous) platform::SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        SubclassedWindows().Erase(hwnd);
        m_previousProcs.erase(hwnd);
    }
    return previous ? platform::CallWindowProc(previous, hwnd, message, wParam, lParam)
                    : platform::DefWindowProc(hwnd, message, wParam, lParam);
}

void CKXJGenCtrl::Subclass(HWND hwnd) {
    // A second hook on the same window would store ChildWindowProc as its own predecessor, and
    // CallPreviousProc would then call itself for ever.
    if (!hwnd || m_previousProcs.contains(hwnd)) return;
    // Entered before the procedure is swapped, so that the first message to reach ChildWindowProc
    // already finds its control.
    SubclassedWindows().Set(hwnd, this);
    m_previousProcs[hwnd] = reinterpret_cast<WNDPROC>(
        platform::SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ChildWindowProc)));
}

void CKXJGenCtrl::Unsubclass(HWND hwnd) {
    auto it = m_previousProcs.find(hwnd);
    if (it == m_previousProcs.end()) return;
    // The window may already be gone; the entries are removed in either case.
    if (platform::IsWindow(hwnd))
        platform::SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(it->second));
    SubclassedWindows().Erase(hwnd);
    m_previousProcs.erase(it);
}

// Serves for children of any class: besides Edit also Button, Static and ScrollBar. The rectangle
// is in the control's client coordinates and is turned into a position and size here. A null
// result means that no window was made, and hooking the new window is left to the caller.
HWND CKXJGenCtrl::CreateEditWindow(std::u16string_view className, std::u16string_view text, DWORD style,
                                   const RECT& rect, UINT id) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, GenCtrlTraceTexts[1], std::u16string(className),
             std::u16string(text));
    return platform::CreateWindowEx(0, className, text, style, rect.left, rect.top, rect.right - rect.left,
                                    rect.bottom - rect.top, m_hWnd, id);
}

// The order of the tests sets the precedence. A borderless check box or radio group keeps its own
// colour whatever its state; otherwise read-only wins over highlighted. Paint makes up for that by
// drawing the highlight of a read-only field in its thin border.
COLORREF CKXJGenCtrl::GetBackgroundColor() const {
    if (IsCheckOrRadio(m_controlType) && m_borderStyle == 0) return m_bgColor;
    if (m_bReadOnly) return m_readOnlyBgColor;
    if (m_bHighlighted) return m_highlightColor;
    return m_bgColor;
}

HBRUSH CKXJGenCtrl::BackgroundBrush() {
    // The brush keeps the colour it was made with, so whatever changes the outcome of
    // GetBackgroundColor must be followed by DropBrush, or the old colour goes on being used.
    if (!m_hBgBrush) m_hBgBrush = platform::CreateSolidBrush(GetBackgroundColor());
    return m_hBgBrush;
}

void CKXJGenCtrl::DropBrush() {
    if (m_hBgBrush) platform::DeleteObject(m_hBgBrush);
    m_hBgBrush = nullptr;
}

void CKXJGenCtrl::EnsureFonts(HDC hdc) {
    if (m_hFont) return;
    LOGFONT font;
    // A negative height asks for the height of the characters rather than of the whole cell: 9
    // points at 96 dpi give -12.
    font.lfHeight = -PointsToPixels(hdc, m_fontSize);
    font.lfWeight = m_fontWeight;
    font.lfItalic = m_bItalic ? 1 : 0;
    std::u16string charSet;
    if (CKXAxUIProperty::GetProperty(u"CharSet", charSet))
        font.lfCharSet = static_cast<BYTE>(platform::ParseInt32(charSet).value_or(0));
    // Longer names are cut so that the last place of the fixed array is left for the terminating
    // null.
    const size_t length = std::min(m_fontName.size(), static_cast<size_t>(LF_FACESIZE - 1));
    std::copy_n(m_fontName.begin(), length, font.lfFaceName);
    m_hFont = platform::CreateFontIndirect(&font);
    KX_ASSERT(!m_hBoldFont);
    if (m_hBoldFont) platform::DeleteObject(m_hBoldFont);
    font.lfWeight = FW_BOLD;
    m_hBoldFont = platform::CreateFontIndirect(&font);
}

// WM_SETFONT hands a window the handle and not a copy, so existing children go on naming a deleted
// font until they get a new one. ZORCreateWindow sends it to a standing child, but radio buttons
// receive theirs only when they are made.
void CKXJGenCtrl::DropFonts() {
    for (HFONT* font : {&m_hFont, &m_hBoldFont}) {
        if (*font) platform::DeleteObject(*font);
        *font = nullptr;
    }
}

// Lays the control out from the right: strip button, drop button, then what is left for the text.
// After that it moves the existing child or creates it. It runs inside a paint while m_bRelayout
// is set; with an empty rectangle it returns with the flag still set, so a later paint tries
// again.
void CKXJGenCtrl::ZORCreateWindow(HDC hdc) {
    const int width = m_rcControl.right - m_rcControl.left;
    const int height = m_rcControl.bottom - m_rcControl.top;
    if (width <= 0 || height <= 0) return;

    EnsureFonts(hdc);
    if (!m_hButtonBitmap) m_hButtonBitmap = SharedBitmap(ButtonBitmapId(m_controlType));
    const SIZE bitmap = BitmapSize(m_hButtonBitmap);
    const int frame = m_borderStyle == 1 ? 1 : m_borderStyle == 2 ? 2 : 0;

    m_rcStripButton = {};
    if (m_bTextOnly) {
        const HBITMAP strip = SharedBitmap(kStripBitmap);
        if (strip) {
            const SIZE size = BitmapSize(strip);
            m_rcStripButton = {width - size.cx, frame, width, frame + size.cy};
            if (!m_hWndStripTooltip)
                CreateToolTip(m_hWndStripTooltip, m_stripConfirmText, 1, m_rcStripButton, m_hWnd, m_hWnd,
                              m_bRightToLeft, m_bTextRtl);
        } else {
            // Without the strip's bitmap there is nothing to press, so the mode is switched off
            // and the text keeps the full width.
            m_bTextOnly = false;
        }
    }
    const bool hasStrip = !IsEmptyRect(m_rcStripButton);

    m_rcDropButton = {};
    m_bDropButtonShown = false;
    if (m_hButtonBitmap) {
        // Example for a date field of 200 by 22 with a one pixel frame, no strip and a 16 by 16
        // bitmap: `right` is 199, less 3 is 196, so the button covers 180 to 196 and 3 to 19, and
        // the text ends at 179. A combo or select button sits right against the frame.
        int right = hasStrip ? m_rcStripButton.left - frame - 1 : width - frame;
        if (m_controlType != CTRL_COMBO && m_controlType != CTRL_SELECT) right -= 3;
        const int top = std::max(0, (height - bitmap.cy) / 2);
        m_rcDropButton = {right - bitmap.cx, top, right, top + bitmap.cy};
        m_bDropButtonShown = true;
    }

    m_rcText = {frame, frame + 1, width - frame, height - frame - 1};
    if (m_bDropButtonShown)
        m_rcText.right = m_rcDropButton.left - 1;
    else if (hasStrip)
        m_rcText.right = m_rcStripButton.left - frame - 1;

    const int fontPixels = PointsToPixels(hdc, m_fontSize);
    // Half of the height left over by font and frame, by which the child is moved down to centre
    // its text. A height of 22 with a 12 pixel font and a frame of 1 gives 3 and an inset of 2. In
    // a control too low for its font the value is negative and moves the child up.
    const int a = (height - fontPixels - 2 * frame - 2) / 2;
    const int inset = a > 0 ? a - 1 : a;

    m_rcEditorButton = {};
    if (m_controlType == CTRL_TEXTAREA) {
        const int textHeight = m_rcText.bottom - m_rcText.top;
        // Counts how many lines of the font's height fit, less one for spacing. 60 pixels at 96
        // dpi and 9 points give 5 - 1 = 4.
        m_textareaLines =
            static_cast<int>(textHeight * 72.0 / (platform::GetDeviceCaps(hdc, LOGPIXELSY) * m_fontSize)) - 1;
        // From two lines on, a column as wide as a scroll bar is taken from the text, with a
        // square button on top and the scroll bar below. At a width of 200, a frame of 1, no strip
        // and d = 17 the text ends at 181 and the column covers 182 to 199. The drop bitmap is
        // moved to the middle of the square. With less room it keeps its place beside the text.
        if (m_textareaLines >= 2) {
            const int d = platform::GetSystemMetrics(SM_CXVSCROLL);
            m_rcText.right = hasStrip ? m_rcStripButton.left - d - frame - 2 : width - d - frame - 1;
            m_rcEditorButton = {m_rcText.right + 1, m_rcText.top, m_rcText.right + 1 + d, m_rcText.top + d};
            const int left = m_rcEditorButton.left + (d - bitmap.cx) / 2;
            const int top = m_rcEditorButton.top + (d - bitmap.cy) / 2;
            m_rcDropButton = {left, top, left + bitmap.cx, top + bitmap.cy};
        }
    }

    if (IsCheckOrRadio(m_controlType) && frame == 0) {
        // Never so much that a check box no longer fits.
        const int padding = std::clamp((m_rcText.right - m_rcText.left - 12) / 2, 0, kMarkPadding);
        m_rcText.left += padding;
        m_rcText.right -= padding;
    }
    if (m_controlType == CTRL_CHECKBOX) {
        const int textWidth = m_rcText.right - m_rcText.left;
        // Alignment 1 is left and 2 is right; anything else centres the box, in line with the edit
        // styles in CreateChildren, where 0 is centred. The text rectangle shrinks to the 12 by 12
        // box itself.
        int left = m_rcText.left + (textWidth - 12) / 2;
        if (m_textAlignment == 1) left = m_rcText.left;
        if (m_textAlignment == 2) left = m_rcText.right - 12;
        const int top = m_rcText.top + (m_rcText.bottom - m_rcText.top - 12) / 2;
        m_rcText = {left, top, left + 12, top + 12};
    }

    if (m_hWndChild && m_hWndChild == m_hWndRTCHost) {
        // The rich-text host and its bars may have been made at another size (the control painted before the
        // page placed it): the bars go to the rows of the text area as it is now, the document above them.
        platform::SendMessage(m_hWndChild, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
        PlaceRTCControl();
    } else if (m_hWndChild && !(m_controlType == CTRL_RADIO)) {
        platform::SendMessage(m_hWndChild, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
        RECT place = m_rcText;
        // The shift for a text area and for plain edits has to agree with the one CreateChildren
        // uses, or the text would jump at the first layout after creation.
        const int lower = m_controlType == CTRL_TEXTAREA ? 3 : IsCheckOrRadio(m_controlType) ? 0 : inset;
        place.top += lower;
        platform::MoveWindow(m_hWndChild, place.left, place.top, place.right - place.left,
                             std::max(0, place.bottom - place.top), true);
        if (m_hWndScrollBar) {
            const int d = m_rcEditorButton.right - m_rcEditorButton.left;
            platform::MoveWindow(m_hWndScrollBar, m_rcEditorButton.left, m_rcEditorButton.bottom, d,
                                 std::max(0, (m_rcText.bottom - m_rcText.top) - d), true);
        }
    } else if (!m_hWndChild) {
        CreateChildren(hdc, inset);
        if (m_controlType == CTRL_RADIO && !m_hWndChild && !m_radioInfo.GetChildCount()) {
            // Nothing to show.
        }
    }

    // The focus was wanted while there was no window to hold it. The flag is cleared first, so
    // that a layout started by the focus change does not ask again, and events are turned on
    // because the paint that led here runs with them off.
    if (m_bPendingFocus && m_hWndChild && m_controlType != CTRL_RADIO) {
        m_bPendingFocus = false;
        Shared().eventsEnabled = true;
        FocusEditWindow(m_bPendingFocusRestore);
    }
    // Without a child the flag stays set and the next paint tries again, as after a radio group
    // was released to fit a new height. Rich text is the exception: its creation is not repeated
    // at each paint.
    if (m_hWndChild || m_controlType == CTRL_RICHTEXT) m_bRelayout = false;
}

// Makes the window or windows for the type and leaves the main one in m_hWndChild. The part after
// the switch is shared: text limit, reading direction, font, subclassing and finally the text.
// Rich text leaves before it, since CreateRTCControl does its own setup.
void CKXJGenCtrl::CreateChildren(HDC hdc, int inset) {
    constexpr DWORD base = WS_CHILD | WS_VISIBLE;
    switch (m_controlType) {
        case CTRL_CHECKBOX: {
            RECT box = m_rcText;
            box.top -= 1;
            box.bottom -= 1;
            m_hWndChild = CreateEditWindow(u"Button", u"",
                                           base | (m_bTriState ? BS_AUTO3STATE : BS_AUTOCHECKBOX), box, 0);
            m_bCheckChanged = false;
            break;
        }
        case CTRL_RADIO: {
            const int height = CreateRadioButtons(hdc);
            if (height == 0) return;
            // The page makes room for the whole group; at its new size the group is laid out again.
            if (FitHostHeight(height)) {
                ReleaseChildWindows();
                return;
            }
            break;
        }
        case CTRL_TEXTAREA: {
            RECT place = m_rcText;
            place.top += 3;
            m_hWndChild = CreateEditWindow(
                u"Edit", u"",
                base | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | (m_bReadOnly ? ES_READONLY : 0), place,
                kTextareaEditId);
            if (m_textareaLines > 1 && !IsEmptyRect(m_rcEditorButton)) {
                const int d = m_rcEditorButton.right - m_rcEditorButton.left;
                RECT bar{m_rcEditorButton.left, m_rcEditorButton.bottom, m_rcEditorButton.right,
                         m_rcEditorButton.bottom + std::max(0, (m_rcText.bottom - m_rcText.top) - d)};
                // Starts disabled; UpdateScrollBar enables it once the text has more lines than
                // the window shows.
                m_hWndScrollBar =
                    CreateEditWindow(u"ScrollBar", u"", base | WS_DISABLED | SBS_VERT | SBS_RIGHTALIGN, bar,
                                     kTextareaScrollBarId);
            }
            break;
        }
        case CTRL_RICHTEXT:
            CreateRTCControl();
            return;
        case CTRL_INKDATA_TABLET:
        case CTRL_INKDATA: {
            RECT place = m_rcText;
            place.top -= 1;
            place.bottom += 1;
            m_hWndChild = CreateEditWindow(u"Static", u"", base, place, 0);
            // An ink field shows the read-only colour whether or not it is read-only. The brush
            // may already have been made in the former colour, so it has to be dropped.
            m_bgColor = m_readOnlyBgColor;
            DropBrush();
            break;
        }
        default: {
            RECT place = m_rcText;
            place.top += inset;
            const bool select = m_controlType == CTRL_SELECT;
            if (select) place.left += 4;
            DWORD style = base | ES_AUTOHSCROLL;
            if (m_bReadOnly || m_bPickOnly) style |= ES_READONLY;
            if (m_controlType == CTRL_PASSWORD) style |= ES_PASSWORD;
            if (m_textAlignment == 0) style |= ES_CENTER;
            if (m_textAlignment == 2) style |= ES_RIGHT;
            m_hWndChild =
                CreateEditWindow(select ? u"Static" : u"Edit", u"", select ? base : style, place, 0);
            break;
        }
    }
    if (!m_hWndChild) return;
    if (platform::GetClassName(m_hWndChild) == u"Edit") {
        // Read before ApplyEditLimit changes it, so that the edit's own limit can be put back when
        // m_maxLength is later below 1.
        m_defaultEditLimit = platform::SendMessage(m_hWndChild, EM_GETLIMITTEXT, 0, 0);
        ApplyEditLimit();
        if (platform::GetSystemMetrics(SM_TABLETPC) && m_tabletContext)
            SetInputScope(m_hWndChild, m_tabletContext);
    }
    ApplyTextDirection();
    // The radio buttons already got their font and hook one by one in CreateRadioButtons.
    if (m_controlType != CTRL_RADIO) {
        platform::SendMessage(m_hWndChild, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
        Subclass(m_hWndChild);
    }
    if (!m_value.empty() || m_bWatermarkEnabled || !m_displayText.empty() || !m_pickOnlyDisplayText.empty()) {
        // The new window shows the field's own text: no change of the user's, whatever the edit reports.
        const bool dirty = m_bDirty;
        UpdateWindowText();
        m_bDirty = dirty;
    }
}

// Stacks one button per option and returns the height the control needs for all of them, or 0 when
// no button was made.
int CKXJGenCtrl::CreateRadioButtons(HDC hdc) {
    const int count = m_radioInfo.GetChildCount();
    const int textWidth = m_rcText.right - m_rcText.left;
    platform::ScopedSelectObject select(hdc, m_hFont);
    TEXTMETRIC metrics;
    platform::GetTextMetrics(hdc, &metrics);
    int y = m_rcText.top;
    for (int i = 0; i < count; ++i) {
        const CKXAxPropertySet* option = m_radioInfo.GetConstChild(i);
        std::u16string name;
        if (option) option->GetProperty(u"DisplayName", name);
        name = Trim(name);
        // The 20 pixels taken off leave room for the round mark beside the text.
        const int lines = WrappedLines(hdc, name, textWidth - 20);
        // With a text height of 15, one line gives 20 pixels and two lines give 35. The minimum of
        // 19 matters for small fonts.
        const int height = std::max(19, lines * metrics.tmHeight + 5);
        HWND button = CreateEditWindow(u"Button", name,
                                       WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | BS_VCENTER | BS_MULTILINE,
                                       {m_rcText.left, y, m_rcText.right, y + height}, 0);
        if (!button) continue;
        platform::SendMessage(button, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
        Subclass(button);
        m_radioButtons.push_back(button);
        y += height + 5;
    }
    if (m_radioButtons.empty()) return 0;
    // The first button also stands as the main child, so it is reachable through both members.
    // ReleaseChildWindows takes care not to destroy it twice.
    m_hWndChild = m_radioButtons.front();
    // Below the last button the same margin as above the first.
    return y - 5 + m_rcText.top;
}

void CKXJGenCtrl::ApplyEditLimit() {
    if (!m_hWndChild || platform::GetClassName(m_hWndChild) != u"Edit") return;
    // A maximum below 1 means no limit of the field's own and restores the edit's default.
    const LRESULT limit = m_maxLength < 1 ? m_defaultEditLimit : m_maxLength;
    if (limit > 0) platform::SendMessage(m_hWndChild, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}

void CKXJGenCtrl::ApplyTextDirection() {
    if (!m_bRightToLeft || !m_hWndChild) return;
    const auto exStyle = static_cast<DWORD>(platform::GetWindowLongPtr(m_hWndChild, GWL_EXSTYLE));
    // Changes the reading order bit alone. On a left-to-right page the window's styles are left as
    // they are.
    platform::SetWindowLongPtr(m_hWndChild, GWL_EXSTYLE,
                               m_bTextRtl ? (exStyle | WS_EX_RTLREADING) : (exStyle & ~WS_EX_RTLREADING));
}

// Draws to the given device context from its origin. OnPaint passes false because the children
// paint themselves on the screen; with true the child's picture is copied in as well. A pending
// layout comes first, since the rectangles used below come from it, so a paint can create windows.
void CKXJGenCtrl::Paint(HDC hdc, bool printChildren) {
    if (m_controlType == CTRL_NONE) return;
    if (m_controlType == CTRL_CHECKBOX) ShowHighlightBorder();
    if (m_bRelayout) ZORCreateWindow(hdc);

    const bool hasStrip = !IsEmptyRect(m_rcStripButton);
    RECT frame = m_rcControl;
    frame.right -= frame.left;
    frame.bottom -= frame.top;
    frame.left = frame.top = 0;
    if (hasStrip) {
        FillSolidRect(hdc, {m_rcStripButton.left, 0, frame.right, frame.bottom}, kStripColumnColor);
        frame.right = m_rcStripButton.left - 1;
    }
    FillSolidRect(hdc, frame, GetBackgroundColor());
    if (m_borderStyle == 1) {
        // A read-only field keeps its read-only background even when highlighted, so the thin
        // border carries the highlight instead.
        platform::UniqueGdiObject<HBRUSH> brush(
            platform::CreateSolidBrush(m_bHighlighted && m_bReadOnly ? m_highlightColor : m_borderColor));
        platform::FrameRect(hdc, &frame, brush.get());
    } else if (m_borderStyle == 2) {
        platform::DrawEdge(hdc, &frame, EDGE_SUNKEN, BF_RECT);
    }

    if (!IsEmptyRect(m_rcEditorButton)) {
        RECT editor = m_rcEditorButton;
        platform::DrawEdge(hdc, &editor, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
    if (m_bDropButtonShown && m_hButtonBitmap) {
        if (m_controlType == CTRL_COMBO || m_controlType == CTRL_SELECT) {
            // White counts as transparent here, so the field's background shows through around the
            // arrow; the other bitmaps are copied as opaque blocks.
            DrawTransparentBitmap(hdc, m_hButtonBitmap, m_rcDropButton.left, m_rcDropButton.top, 0xFFFFFF);
        } else {
            platform::UniqueDC memory(platform::CreateCompatibleDC(hdc));
            // Declared after the device context, so it is undone first: the bitmap is taken out
            // before the context is deleted. That matters because a bitmap can be selected into
            // one context at a time and this one is shared between controls.
            platform::ScopedSelectObject select(memory.get(), m_hButtonBitmap);
            platform::BitBlt(hdc, m_rcDropButton.left, m_rcDropButton.top,
                             m_rcDropButton.right - m_rcDropButton.left,
                             m_rcDropButton.bottom - m_rcDropButton.top, memory.get(), 0, 0, SRCCOPY);
        }
    }
    if (hasStrip) {
        platform::UniqueDC memory(platform::CreateCompatibleDC(hdc));
        platform::ScopedSelectObject select(memory.get(), SharedBitmap(kStripBitmap));
        platform::BitBlt(hdc, m_rcStripButton.left, m_rcStripButton.top,
                         m_rcStripButton.right - m_rcStripButton.left,
                         m_rcStripButton.bottom - m_rcStripButton.top, memory.get(), 0, 0, SRCCOPY);
    }

    if (printChildren && m_hWndChild) {
        const bool hidden = m_hWnd && !(platform::GetWindowLongPtr(m_hWnd, GWL_STYLE) & WS_VISIBLE);
        // A child counts as visible only while its parents have WS_VISIBLE, so a hidden control
        // carries the bit for the length of the print. Setting it in the style directly shows
        // nothing on the screen, and the same test takes it away again below.
        if (hidden)
            platform::SetWindowLongPtr(m_hWnd, GWL_STYLE,
                                       platform::GetWindowLongPtr(m_hWnd, GWL_STYLE) | WS_VISIBLE);
        RECT child;
        platform::GetClientRect(m_hWndChild, &child);
        platform::UniqueDC memory(platform::CreateCompatibleDC(hdc));
        // Made to match the target and not the memory context, whose fresh one-pixel bitmap is
        // monochrome and would give a black and white picture.
        platform::UniqueGdiObject<HBITMAP> bitmap(
            platform::CreateCompatibleBitmap(hdc, child.right, child.bottom));
        {
            // The inner block ends the selection before the bitmap is deleted.
            platform::ScopedSelectObject select(memory.get(), bitmap.get());
            platform::SendMessage(m_hWndChild, WM_PRINT, reinterpret_cast<WPARAM>(memory.get()),
                                  PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
            platform::BitBlt(hdc, m_rcText.left, m_rcText.top, child.right, child.bottom, memory.get(), 0, 0,
                             SRCCOPY);
        }
        if (hidden)
            platform::SetWindowLongPtr(
                m_hWnd, GWL_STYLE,
                platform::GetWindowLongPtr(m_hWnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
    }
}

void CKXJGenCtrl::InvalidateControl(const RECT* rect) {
    if (!m_hWnd) return;
    // The control clips its children, so invalidating it does not reach them and they are
    // invalidated separately. Radio buttons are redrawn whole; another child gets the given part
    // in its own coordinates, and a null rectangle means everything.
    platform::InvalidateRect(m_hWnd, rect, true);
    if (m_controlType == CTRL_RADIO) {
        for (HWND button : m_radioButtons)
            platform::InvalidateRect(button, nullptr, true);
    } else if (m_hWndChild) {
        RECT childRect{};
        if (rect) {
            childRect = *rect;
            platform::MapWindowPoints(m_hWnd, m_hWndChild, &childRect);
        }
        platform::InvalidateRect(m_hWndChild, rect ? &childRect : nullptr, true);
    }
}

// Takes down the children, drop list and popup windows and marks the control for a new layout, so
// that the next paint builds them again from the current type and settings. The fonts are kept.
void CKXJGenCtrl::ReleaseChildWindows() {
    EventsOff off;
    if (m_hWndRTCHost) ReleaseRTCControl(true);
    m_hButtonBitmap = nullptr;
    for (HWND button : m_radioButtons) {
        // Unhooked before it is destroyed, so that the messages of its destruction go to the
        // button's own procedure and not to OnChildMessage.
        Unsubclass(button);
        platform::DestroyWindow(button);
    }
    // Has to be found out before the list is cleared. m_hWndChild then names a button that is
    // already destroyed, and clearing it keeps the loop below from destroying it again.
    const bool childWasRadio =
        std::find(m_radioButtons.begin(), m_radioButtons.end(), m_hWndChild) != m_radioButtons.end();
    m_radioButtons.clear();
    if (childWasRadio) m_hWndChild = nullptr;
    // The user may be typing into the window that goes (a new number format, a new type): the window made
    // in its place takes the keyboard focus back, so that no key is lost on the field's own window.
    if (m_hWndChild && platform::GetFocus() == m_hWndChild) {
        m_bPendingFocus = true;
        m_bPendingFocusRestore = true;
    }
    DestroyDropList();
    for (HWND* hwnd : {&m_hWndChild, &m_hWndScrollBar}) {
        if (*hwnd) {
            Unsubclass(*hwnd);
            platform::DestroyWindow(*hwnd);
        }
        *hwnd = nullptr;
    }
    ReleasePopupWindows();
    DropBrush();
    InvalidateControl();
    m_bRelayout = true;
    m_checkedRadio = -1;
}

void CKXJGenCtrl::ShowEditCaret() {
    if (!m_hWndChild || IsCheckOrRadio(m_controlType) || m_controlType == CTRL_INKDATA ||
        m_controlType == CTRL_INKDATA_TABLET)
        return;
    // A thread has one caret, so the edit's own has to go before this one is made. Width 0 asks
    // Windows for its default border width.
    platform::DestroyCaret();
    platform::CreateCaret(m_hWndChild, 0, 14);
    platform::SetCaretBlinkTime(500);
    platform::ShowCaret(m_hWndChild);
}

void CKXJGenCtrl::UpdateScrollBar() {
    if (!m_hWndScrollBar || !m_hWndChild) return;
    HDC hdc = platform::GetDC(m_hWndChild);
    TEXTMETRIC metrics;
    {
        platform::ScopedSelectObject select(hdc, m_hFont);
        platform::GetTextMetrics(hdc, &metrics);
    }
    platform::ReleaseDC(m_hWndChild, hdc);
    RECT client;
    platform::GetClientRect(m_hWndChild, &client);
    // The floor of 1 keeps the division below from failing with a tiny font.
    const int lineHeight = std::max(1, metrics.tmHeight + metrics.tmExternalLeading - 2);
    const int visible = (client.bottom - client.top) / lineHeight;
    const auto count = static_cast<int>(platform::SendMessage(m_hWndChild, EM_GETLINECOUNT, 0, 0));
    if (visible < count) {
        platform::EnableWindow(m_hWndScrollBar, true);
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = count - 1;
        info.nPage = static_cast<UINT>(std::max(visible, 0));
        info.nPos = static_cast<int>(platform::SendMessage(m_hWndChild, EM_GETFIRSTVISIBLELINE, 0, 0));
        platform::SetScrollInfo(m_hWndScrollBar, SB_CTL, &info, true);
    } else {
        platform::EnableWindow(m_hWndScrollBar, false);
    }
}

void CKXJGenCtrl::OnVScroll(WPARAM wParam) {
    if (!m_hWndChild) return;
    SCROLLINFO info;
    info.fMask = SIF_PAGE | SIF_TRACKPOS | SIF_POS;
    platform::GetScrollInfo(m_hWndScrollBar, SB_CTL, &info);
    const int page = static_cast<int>(info.nPage);
    LPARAM lines = 0;
    switch (LOWORD(wParam)) {
        case SB_LINEUP:
            lines = -1;
            break;
        case SB_LINEDOWN:
            lines = 1;
            break;
        case SB_PAGEUP:
            lines = -page;
            break;
        case SB_PAGEDOWN:
            lines = page;
            break;
        case SB_THUMBTRACK:
            lines = static_cast<int>(HIWORD(wParam)) -
                    static_cast<int>(platform::SendMessage(m_hWndChild, EM_GETFIRSTVISIBLELINE, 0, 0));
            break;
        default:
            // The end of a drag and the other codes need no scrolling, as the tracking messages
            // have already moved the text.
            return;
    }
    platform::SendMessage(m_hWndChild, EM_LINESCROLL, 0, lines);
    // Reads the first visible line back from the edit, so the thumb shows where the text really
    // stopped, for instance at its end.
    UpdateScrollBar();
}

// Answers the colour messages of the children and also serves PaintSelectText. A watermark on show
// takes the required colour instead of the text colour. The returned brush stays with the control
// and the receiver must not delete it.
LRESULT CKXJGenCtrl::OnCtlColor(HDC hdc) {
    const bool watermark = m_bWatermarkEnabled && !m_watermarkText.empty() && !m_shownWatermark.empty();
    platform::SetTextColor(hdc, watermark ? m_requiredColor : m_textColor);
    if (m_controlType == CTRL_RICHTEXT) {
        platform::SetBkColor(hdc, kRichTextColor);
        platform::SetBkMode(hdc, TRANSPARENT);
        // One brush made at first use serves all controls, since this colour does not depend on
        // the field.
        static HBRUSH richTextBrush = platform::CreateSolidBrush(kRichTextColor);
        return reinterpret_cast<LRESULT>(richTextBrush);
    }
    platform::SetBkColor(hdc, GetBackgroundColor());
    // The text is drawn over the same colour the brush fills with, so both must come from
    // GetBackgroundColor.
    platform::SetBkMode(hdc, OPAQUE);
    return reinterpret_cast<LRESULT>(BackgroundBrush());
}

bool CKXJGenCtrl::OverDropButton(POINT point) const {
    // A select field cannot be typed into, so a press anywhere on it counts as one on its button.
    if (m_controlType == CTRL_SELECT) return true;
    return (m_bDropButtonShown && Contains(m_rcDropButton, point)) || Contains(m_rcEditorButton, point);
}

// Asks for the position itself, because it is called for WM_SETCURSOR and also for mouse moves
// during a press. The strip counts when the field is not read-only, the drop button in either
// case. Answering 1 keeps other windows from setting the cursor again.
LRESULT CKXJGenCtrl::OnSetCursor() {
    POINT point;
    platform::GetCursorPos(&point);
    platform::ScreenToClient(m_hWnd, &point);
    const bool overStrip = !m_bReadOnly && Contains(m_rcStripButton, point);
    if (OverDropButton(point) || overStrip) {
        platform::SetCursor(platform::LoadCursor(kFieldHandCursor));
        return 1;
    }
    // Away from its button a read-only combo leaves the cursor as it is, yet still reports it as
    // set.
    if (m_controlType == CTRL_COMBO && m_bReadOnly) return 1;
    platform::SetCursor(platform::LoadCursor(platform::IDC_ARROW));
    return 1;
}
