// The field control's popups: its own drop list for combo and select fields, and the calculator, currency
// and date popup controls, hosted in a top-level window of their own below the field.
#include <algorithm>

#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "fieldctrl/texteditor.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_registry.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/tick_count.h"
#include "platform/ui/controls.h"
#include "platform/ui/inject.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

using namespace fieldctrl_detail;

namespace {

// A UTC date-time picked in a zone of the calendar's list ("11/13/2026 07:15:00 AM [Eastern]") as the field
// shows its values, and shows this one again after the next reply: in the user's own zone and the field's
// format, unnamed. A text the locale cannot read stays as picked, for the field's own check to refuse.
std::u16string InUsersZone(std::u16string_view picked, std::u16string_view format) {
    // The text goes through two steps: the locale first reads it into the internal form, then
    // writes that form out again. The second call needs what the first one filled in, so the order
    // of the tests matters. An empty result counts as a failure too, and the picked text is
    // returned.
    std::u16string internal;
    std::u16string shown;
    if (!AxLocaleFormattedToString(u"utcdatetime", picked, format, internal) ||
        !AxLocaleStringToFormatted(u"utcdatetime", internal, format, shown) || shown.empty())
        return std::u16string(picked);
    return shown;
}

// Milliseconds counted from m_popupOpenTime. While they run and m_bBlurRefused is set, ClosePopup
// does nothing and HideListPopup puts the focus back on the list instead of hiding it.
constexpr uint32_t kRefusalGraceMs = 50;
constexpr std::u16string_view kPopupHostClass = u"KarvelControlPopupHost";

// What OpenPopup needs to host a popup control. A null clsid means that the type has no hosted
// popup; size is the size of the host window when it is first made.
struct PopupKind {
    const CLSID* clsid;
    SIZE size;
};

// The three date types share one class and differ here only in size; ConfigurePopup tells the
// control which of them it serves. Combo, select and textarea fields get the null entry, but
// OpenPopup has branched off for them before it asks.
PopupKind PopupFor(int32_t type) {
    switch (type) {
        case CTRL_NUMBER:
            return {&CLSID_KXCalcPopup, {125, 125}};
        case CTRL_CURRENCY:
            return {&CLSID_KXCurcyPopup, {250, 80}};
        case CTRL_DATE:
            return {&CLSID_KXDatePopup, {152, 152}};
        case CTRL_DATETIME:
            return {&CLSID_KXDatePopup, {170, 178}};
        case CTRL_UTCDATETIME:
            return {&CLSID_KXDatePopup, {170, 210}};
        default:
            return {nullptr, {}};
    }
}

// Keeps a popup inside the work area: one overflowing on the right moves left, one left of the area moves
// right to its edge, one overflowing below goes above the anchor (not above the area's top).
void MoveIntoWorkArea(HWND popup, HWND anchor) {
    RECT work;
    platform::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    RECT rect;
    RECT anchorRect;
    platform::GetWindowRect(popup, &rect);
    platform::GetWindowRect(anchor, &anchorRect);
    // The shifts are worked out first and applied in one move. With a work area 1920 wide, a popup
    // from 1850 to 2002 gets dx = -82 and lands at 1768. The left edge is tested with dx already
    // added, so a popup wider than the area ends at the area's left edge and overflows on the
    // right.
    int dx = 0;
    int dy = 0;
    if (rect.right > work.right) dx = work.right - rect.right;
    if (rect.left + dx < work.left) dx = work.left - rect.left;
    if (rect.bottom > work.bottom) {
        const int height = rect.bottom - rect.top;
        // For a popup at top 1025 and 152 high, an anchor at top 1000 and an area ending at 1040,
        // the new top is max(1000 - 152, 0) = 848, so dy is -177.
        dy = std::max(anchorRect.top - height, work.top) - rect.top;
    }
    if (dx != 0 || dy != 0)
        platform::SetWindowPos(popup, nullptr, rect.left + dx, rect.top + dy, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A popup's drop-down list (the date popup's zone list) gets room for long zone names: 20 entry heights
// wide and 5 high where it drops, inside the work area.
void SizeDropList(HWND list) {
    // A failed query gives a negative height and leaves the list as it is. With entries 16 high
    // the list becomes 320 by 80.
    const int height = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    if (height <= 0) return;
    RECT rect;
    platform::GetWindowRect(list, &rect);
    // OnPopupWindowMessage calls this for each WM_CTLCOLORLISTBOX, so whenever the list is about
    // to paint. Without this test every paint would resize the list and so ask for another.
    if (rect.right - rect.left == 20 * height && rect.bottom - rect.top == 5 * height) return;
    platform::SetWindowPos(list, nullptr, 0, 0, 20 * height, 5 * height,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MoveIntoWorkArea(list, platform::GetParent(list));
}

// The host adds no behaviour of its own. What the field has to see is caught in the hosted
// control's window, which ConfigurePopup subclasses.
LRESULT PopupHostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

std::u16string ListText(HWND list, int index) {
    // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, so the buffer is one
    // longer than the length and is cut back afterwards. An index the list does not have gives
    // LB_ERR, which is negative, and so an empty text.
    const LRESULT length = platform::SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    platform::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index),
                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

HRESULT CKXJGenCtrl::ShowPopup() {
    // Opening fires to the owner (a currency popup's edit), which may let the field go meanwhile.
    const platform::CallHold hold(this);
    if (!CanOpenPopup()) return E_NOINTERFACE;
    // A popup that is already open is left as it is, neither moved nor given the value again, and
    // the call still succeeds.
    if (!IsPopupOpen()) OpenPopup();
    return S_OK;
}

// Succeeds also when nothing was open, or when ClosePopup kept the popup because of the refusal
// grace.
HRESULT CKXJGenCtrl::HidePopup() {
    const platform::CallHold hold(this);
    ClosePopup();
    return S_OK;
}

HRESULT CKXJGenCtrl::UpdateCurrencyInfo(int32_t infoType, const BSTR& data) {
    const platform::CallHold hold(this);
    // A change of currency is posted through the owner at once, which may take the field out of its page
    // and its popups with it.
    const platform::ComPtr<IKXCurcyPopup> popup = m_spCurcyPopup;
    if (!popup) return S_OK;
    const platform::ComPtr<IKXCurcyPopupControl> direct = popup.As<IKXCurcyPopupControl>();
    // The query mode is handed over before Update, so that the popup already has it while it takes
    // in the new data.
    if (direct) direct->SetQueryMode(m_bQueryMode);
    popup->Update(infoType, data);
    // The local reference keeps the popup alive through Update, and the comparison tells whether
    // it is still the field's. ReleasePopups empties the member, and the amount of a popup that
    // was let go must not be written into the field.
    if (m_spCurcyPopup.Get() != popup.Get()) return S_OK;
    BSTR amount;
    m_spCurcyPopup->get_value(&amount);
    SetValueText(amount.Text());
    // The request flag is read after Update, which may have changed it. ShowPopup opens the popup
    // only if it is not open already.
    if (infoType == 2 && direct && direct->GetRequestFlag()) ShowPopup();
    return S_OK;
}

// A window handle alone does not mean an open popup: the drop list and the host are only hidden on
// closing and kept for the next time, so their visibility decides. The text editor counts as open
// for as long as it has a window.
bool CKXJGenCtrl::IsPopupOpen() const {
    if (m_hWndDropList && platform::IsWindowVisible(m_hWndDropList)) return true;
    if (m_pTextEditor && m_pTextEditor->GetWindow()) return true;
    return m_hWndPopupHost && platform::IsWindowVisible(m_hWndPopupHost);
}

// Goes by the popup's request flag and not by whether a window is visible, which is what
// IsPopupOpen answers. OpenPopup resets that flag when it shows an existing host again.
bool CKXJGenCtrl::IsCurrencyPopupOpen() const {
    if (!m_spCurcyPopup) return false;
    const platform::ComPtr<IKXCurcyPopupControl> direct = m_spCurcyPopup.As<IKXCurcyPopupControl>();
    return direct && direct->GetRequestFlag();
}

// A read-only textarea may still open its editor, because OpenTextEditor passes the read-only
// state on; other read-only fields open nothing. A combo or select without display values has no
// list to show.
bool CKXJGenCtrl::CanOpenPopup() const {
    if (m_bReadOnly && m_controlType != CTRL_TEXTAREA) return false;
    if (m_controlType == CTRL_COMBO || m_controlType == CTRL_SELECT) return !m_displayValues.empty();
    return HasPopupControl(m_controlType) || m_controlType == CTRL_TEXTAREA;
}

// Both conditions have to hold. With m_popupOpenTime at 1000 the grace still holds at tick 1049
// and is over at 1050; without a refused blur there is none at all.
bool CKXJGenCtrl::WithinRefusalGrace() const {
    return m_bBlurRefused && platform::GetTickCount() - m_popupOpenTime < kRefusalGraceMs;
}

// Lists and the text editor have their own ways of opening. For the other types the host window
// and its control are built on the first opening and only moved and shown on later ones; the value
// is handed over each time, since the field may have changed in between.
void CKXJGenCtrl::OpenPopup() {
    CaptureMessage();
    if (m_controlType == CTRL_COMBO || m_controlType == CTRL_SELECT) {
        ShowListPopup();
        return;
    }
    if (m_controlType == CTRL_TEXTAREA) {
        OpenTextEditor();
        return;
    }
    const PopupKind kind = PopupFor(m_controlType);
    if (!kind.clsid || !m_hWnd) return;

    RECT window;
    platform::GetWindowRect(m_hWnd, &window);
    // The popup starts on the last pixel row of the field, so that the two edges overlap: a window
    // at top 100 with m_rcControl.bottom at 22 gives 121.
    const int top = window.top + m_rcControl.bottom - 1;
    if (!m_hWndPopupHost) {
        // The popup lines up with the field's right edge, or with its left edge when the field
        // runs right to left. With the window at 300, m_rcControl.right at 200 and a popup 152
        // wide, left is 347 and the popup ends at 499.
        const int left = m_bRightToLeft ? window.left : window.left + m_rcControl.right - 1 - kind.size.cx;
        if (!CreatePopupHost({left, top, left + kind.size.cx, top + kind.size.cy})) return;
        // False means that the owner let the field go while the popup was being set up. The popup
        // control is released by then, so there is nothing left to show.
        if (!ConfigurePopup()) return;
        MoveIntoWorkArea(m_hWndPopupHost, m_hWnd);
    } else {
        const platform::ComPtr<IKXCurcyPopupControl> currency = m_spPopupControl.As<IKXCurcyPopupControl>();
        if (currency) currency->ResetRequestFlag();
        RECT host;
        platform::GetWindowRect(m_hWndPopupHost, &host);
        // The width is measured from the window rather than taken from PopupFor, so a host whose
        // size has changed since it was made still lines up.
        const int width = host.right - host.left;
        const int left = m_bRightToLeft ? window.left : window.left + m_rcControl.right - 1 - width;
        platform::SetWindowPos(m_hWndPopupHost, nullptr, left, top, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        MoveIntoWorkArea(m_hWndPopupHost, m_hWnd);
    }
    platform::ShowWindow(m_hWndPopupHost, SW_SHOW);
    m_hWndPopup = m_spPopupControl ? m_spPopupControl->GetControlWindow() : nullptr;
    if (m_hWndPopup) platform::ShowWindow(m_hWndPopup, SW_SHOW);
    // The value is given only after the windows are shown, and before the popup gets the focus.
    GivePopupValue();
    if (m_hWndPopup) {
        // Posted rather than sent, so the popup handles it from the message loop, after it has
        // been shown, filled and given the focus here.
        platform::PostMessage(m_hWndPopup, CaptureMessage(), 0, 0);
        platform::SetFocus(m_hWndPopup);
    }
}

bool CKXJGenCtrl::CreatePopupHost(const RECT& rect) {
    // The window class is registered once per process, by whichever field opens a popup first. If
    // that fails, CreateWindowEx below fails as well and the method returns false.
    static const bool registered = [] {
        platform::WNDCLASS windowClass;
        windowClass.lpfnWndProc = PopupHostProc;
        windowClass.lpszClassName = kPopupHostClass;
        return platform::RegisterClass(windowClass) != 0;
    }();
    (void)registered;
    m_hWndPopupHost =
        platform::CreateWindowEx(0, kPopupHostClass, kPopupHostTitle, WS_POPUP, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, m_hWnd);
    if (!m_hWndPopupHost) return false;
    RECT client;
    platform::GetClientRect(m_hWndPopupHost, &client);
    // Set only while the control is being made, so that code reached from inside
    // CreatePopupControl can tell. It is cleared whether or not the creation succeeded.
    m_bCreatingPopup = true;
    const bool created = CreatePopupControl(client);
    m_bCreatingPopup = false;
    // OpenPopup takes a non-null m_hWndPopupHost as a popup that is ready to be shown again, so a
    // host without a control must not stay behind.
    if (!created) {
        platform::DestroyWindow(m_hWndPopupHost);
        m_hWndPopupHost = nullptr;
    }
    return created;
}

// The type must have an entry in PopupFor, as the class id is dereferenced without a test;
// OpenPopup returns before this for a type that has none.
bool CKXJGenCtrl::CreatePopupControl(const RECT& client) {
    const PopupKind kind = PopupFor(m_controlType);
    platform::ComPtr<IKXPopupControl> control;
    if (FAILED(CoCreateInstance(*kind.clsid, IKXPopupControl::kIid,
                                reinterpret_cast<void**>(control.Receive()))) ||
        !control)
        return false;
    // The previous popups of the field go; the new one is kept under its own interface.
    if (m_spCalcPopup) m_spCalcPopup->ClearCallbackInterface();
    if (m_spCurcyPopup) m_spCurcyPopup->ClearCallbackInterface();
    if (m_spDatePopup) m_spDatePopup->ClearCallbackInterface();
    m_spCalcPopup.Reset();
    m_spCurcyPopup.Reset();
    m_spDatePopup.Reset();
    // After this at most one of the three typed members is set. ConfigurePopup, GivePopupValue and
    // PopupValue go by which one it is, not by the control type, so all three have to be emptied
    // before the new one is stored.
    HRESULT hr = E_NOINTERFACE;
    if (m_controlType == CTRL_NUMBER)
        hr = control.As(&m_spCalcPopup);
    else if (m_controlType == CTRL_CURRENCY)
        hr = control.As(&m_spCurcyPopup);
    else
        hr = control.As(&m_spDatePopup);
    HWND window = nullptr;
    if (FAILED(hr) ||
        FAILED(control->CreateControlWindow(m_hWndPopupHost, client, kPopupControlId, &window)) || !window) {
        // The typed member may already be set when the window cannot be made. It is emptied again
        // so that no later call takes it for a working popup.
        m_spCalcPopup.Reset();
        m_spCurcyPopup.Reset();
        m_spDatePopup.Reset();
        return false;
    }
    m_spPopupControl = control;
    return true;
}

// Sets up a new popup once, before it is first shown; what changes from one opening to the next
// belongs in GivePopupValue. It returns false only if the field lost its popup while the owner was
// being told of the edit.
bool CKXJGenCtrl::ConfigurePopup() {
    IKXControlUI* self = this;
    if (m_spCalcPopup) {
        m_spCalcPopup->SetCallbackInterface(self);
        if (AutomationSetUp()) m_spCalcPopup->SetAutomationInterface(m_spApp.Get(), m_pSelfAutomation);
        const platform::ComPtr<IKXCalcPopupControl> calc = m_spCalcPopup.As<IKXCalcPopupControl>();
        if (calc) {
            calc->SetPendingState(0);
            calc->SetNumberFormat(m_numberFormat);
        }
    } else if (m_spCurcyPopup) {
        m_spCurcyPopup->SetCallbackInterface(self);
        if (AutomationSetUp()) m_spCurcyPopup->SetAutomationInterface(m_spApp.Get(), m_pSelfAutomation);
        const platform::ComPtr<IKXCurcyPopupControl> currency = m_spCurcyPopup.As<IKXCurcyPopupControl>();
        if (currency) currency->SetHostWindow(m_hWndPopupHost);
        FireEditField();
        // The owner may have taken the field out of its page meanwhile, and its popups with it.
        if (!m_spPopupControl) return false;
        // The local reference would still be valid after the owner took the popup away, so the
        // member tested above decides whether going on makes sense, not this pointer.
        if (currency) {
            currency->SetNumberFormat(m_numberFormat);
            if (!m_currencyCode.empty()) currency->SetCurrencyCode(m_currencyCode);
        }
    } else if (m_spDatePopup) {
        m_spDatePopup->SetCallbackInterface(self);
        if (AutomationSetUp()) m_spDatePopup->SetAutomationInterface(m_pSelfAutomation);
        const platform::ComPtr<IKXDatePopupControl> date = m_spDatePopup.As<IKXDatePopupControl>();
        if (date) {
            // One class serves all three date types, so the control has to be told which one it is
            // editing. Whatever is neither date nor datetime is treated as utcdatetime.
            date->SetControlType(m_controlType == CTRL_DATE       ? u"date"
                                 : m_controlType == CTRL_DATETIME ? u"datetime"
                                                                  : u"utcdatetime");
            if (!m_displayFormat.empty()) date->SetDisplayFormat(m_displayFormat);
        }
    }
    // From here on the popup's messages pass through the field. ReleasePopups undoes this with
    // Unsubclass before it lets the control go.
    if (HWND window = m_spPopupControl->GetControlWindow()) Subclass(window);
    return true;
}

void CKXJGenCtrl::GivePopupValue() {
    if (!m_spPopupControl) return;
    // The edits below work on a copy: taking off a currency symbol or quotes for the popup leaves
    // the field's own value alone.
    std::u16string value = m_value;
    if (m_spCalcPopup) {
        const platform::ComPtr<IKXCurcyPopup> ownerCurrency = m_spOwner.As<IKXCurcyPopup>();
        BSTR symbol;
        // The calculator gets the number without the owner's currency symbol: with the symbol "$",
        // a value of "$1,250" is passed as "1,250". Only the first occurrence is removed. A text
        // the calculator still refuses becomes zero.
        if (ownerCurrency && SUCCEEDED(ownerCurrency->GetCurcySymbol(&symbol)) && !symbol.IsEmpty()) {
            const size_t at = value.find(symbol.Text());
            if (at != std::u16string::npos) value.erase(at, symbol.Length());
        }
        const platform::ComPtr<IKXCalcPopupControl> calc = m_spCalcPopup.As<IKXCalcPopupControl>();
        if (calc && !calc->SetValueText(value)) calc->SetValueZero();
    } else if (m_spCurcyPopup) {
        const platform::ComPtr<IKXCurcyPopupControl> currency = m_spCurcyPopup.As<IKXCurcyPopupControl>();
        if (currency) {
            // An amount the popup cannot read is cleared, so that the one from the last opening
            // does not stay in view. Currency code and exchange date are set only when the field
            // has them.
            if (!currency->SetValueText(value)) currency->ClearAmount();
            if (!m_currencyCode.empty()) currency->SetCurrencyCode(m_currencyCode);
            if (!m_exchangeDate.empty()) currency->SetExchangeDate(m_exchangeDate);
        }
    } else if (m_spDatePopup) {
        // In query mode OnControlEvent stores a picked date-time in quotes, and here they come off
        // again before the date popup reads the value. The length test keeps a lone quote from
        // counting as both the opening and the closing one.
        if (m_bQueryMode && (m_controlType == CTRL_DATETIME || m_controlType == CTRL_UTCDATETIME) &&
            value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
            value = value.substr(1, value.size() - 2);
        const platform::ComPtr<IKXDatePopupControl> date = m_spDatePopup.As<IKXDatePopupControl>();
        // An empty or unreadable value opens the popup on the current date and time.
        if (date && !date->SetValueText(value)) date->SetCurrentDateTime();
    }
    m_spPopupControl->SetReadOnly(m_bReadOnly);
}

void CKXJGenCtrl::ClosePopup() {
    if (WithinRefusalGrace() || !IsPopupOpen()) return;
    // A currency popup finishing its request reports to the field, whose owner may let it go.
    const platform::CallHold hold(this);
    if (m_hWndPopupHost) {
        const platform::ComPtr<IKXCurcyPopupControl> currency = m_spCurcyPopup.As<IKXCurcyPopupControl>();
        // The pending request is finished while the popup is still visible and connected to the
        // field, since its events come back through OnControlEvent.
        if (currency) currency->FinishPendingRequest();
        // If the popup's window holds the capture, releasing it sends that window
        // WM_CAPTURECHANGED at once. OnPopupWindowMessage answers with ClosePopup, so this method
        // can be entered again from here, before the host is hidden.
        platform::ReleaseCapture();
        if (m_hWndChild) platform::SetFocus(m_hWndChild);
        platform::ShowWindow(m_hWndPopupHost, SW_HIDE);
        // Only the handle of the shown popup is forgotten. The host and its control stay, and
        // OpenPopup uses them again.
        m_hWndPopup = nullptr;
    } else {
        HideListPopup();
    }
}

void CKXJGenCtrl::ReleasePopups() {
    // Closing comes first because finishing a pending currency request still needs the popup and
    // its callback.
    ClosePopup();
    // Each popup is told to give up its callback before the reference goes. Another reference,
    // such as the local one in UpdateCurrencyInfo, can keep it alive beyond this point.
    if (m_spCurcyPopup) m_spCurcyPopup->ClearCallbackInterface();
    if (m_spDatePopup) m_spDatePopup->ClearCallbackInterface();
    if (m_spCalcPopup) m_spCalcPopup->ClearCallbackInterface();
    m_spCurcyPopup.Reset();
    m_spDatePopup.Reset();
    m_spCalcPopup.Reset();
    if (m_spPopupControl) {
        // The control is asked for its window while it is still held; once the reference is gone,
        // there is no way left to find the window and undo the subclassing.
        if (HWND window = m_spPopupControl->GetControlWindow()) Unsubclass(window);
        m_spPopupControl.Reset();
    }
}

void CKXJGenCtrl::ReleasePopupWindows() {
    // The controls go before the window that contains them, while their own windows still exist to
    // be unsubclassed. Both handles end as null, so the next OpenPopup builds a new host.
    ReleasePopups();
    if (m_hWndPopupHost) platform::DestroyWindow(m_hWndPopupHost);
    m_hWndPopupHost = nullptr;
    m_hWndPopup = nullptr;
}

void CKXJGenCtrl::OpenTextEditor() {
    // The editor object is made at the first use and kept. Caption, font, limits and text are
    // therefore set again at every opening.
    if (!m_pTextEditor) m_pTextEditor = std::make_unique<CKXTextEditor>();
    CKXTextEditor& editor = *m_pTextEditor;
    // The field's name, as its page element's advisory title gives it (a cell's editor has none).
    BSTR title;
    const platform::ComPtr<IHTMLElement> host = FindHostElement();
    editor.SetCaption(host && SUCCEEDED(host->get_title(&title)) ? title.Text() : std::u16string_view());
    editor.SetFont(m_hFont);
    editor.SetReadOnly(m_bReadOnly);
    editor.SetMaxLength(m_maxLength);
    // The editor starts with the selection the user had in the field. A read-only field passes
    // none.
    if (!m_bReadOnly && m_hWndChild) {
        DWORD start = 0;
        DWORD end = 0;
        platform::SendMessage(m_hWndChild, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                              reinterpret_cast<LPARAM>(&end));
        editor.SetSelection(start, end);
    }
    editor.SetText(GetValueText());
    // The field may go while the user edits.
    const platform::CallHold hold(this);
    const INT_PTR result = editor.DoModal(m_hWnd);
    // Cancelling, or confirming an unchanged text, leaves the value and the dirty flag alone. The
    // focus returns to the field in either case.
    if (result == IDOK && editor.IsChanged()) {
        if (m_hWndChild) platform::SetFocus(m_hWndChild);
        SetValueText(editor.GetText());
        m_bDirty = true;
        if (m_bRightToLeft && m_hWndChild)
            platform::SendMessage(m_hWndChild, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    }
    if (m_hWndChild) platform::SetFocus(m_hWndChild);
}

// Reads whichever popup the field currently has. If there is none, the text of the untouched,
// empty BSTR is returned.
std::u16string CKXJGenCtrl::PopupValue() {
    BSTR value;
    if (m_spDatePopup)
        m_spDatePopup->get_value(&value);
    else if (m_spCalcPopup)
        m_spCalcPopup->get_value(&value);
    else if (m_spCurcyPopup)
        m_spCurcyPopup->get_value(&value);
    return value.Text();
}

// The hosted popup controls report here, through the callback that ConfigurePopup gave them.
// proceed is set to true before the event is looked at and no event changes it, so the owner's
// refusal of a date shows only in the popup staying open.
HRESULT CKXJGenCtrl::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t, VARIANT_BOOL* proceed) {
    if (!proceed) return E_POINTER;
    *proceed = VARIANT_TRUE;
    const platform::CallHold hold(this);
    switch (event) {
        case EVENT_CANCEL:
        case EVENT_CALC_CANCEL:
        case EVENT_CUR_CANCEL:
            Record(REQID_CANCELPOPUP);
            ClosePopup();
            break;
        case EVENT_CUR_CLOSE:
            ClosePopup();
            break;
        case EVENT_NEWDATE:
            // Unless the owner lets the new date through, the field keeps its value and the popup
            // stays open. In query mode a date-time is put in quotes and not converted between
            // zones; outside it, only a utcdatetime is converted.
            if (FireNewDate(data) == FIRE_PROCEED) {
                std::u16string value = PopupValue();
                if (m_bQueryMode && (m_controlType == CTRL_DATETIME || m_controlType == CTRL_UTCDATETIME))
                    value = u"\"" + value + u"\"";
                else if (m_controlType == CTRL_UTCDATETIME)
                    value = InUsersZone(value, m_displayFormat);
                SetValueText(value);
                ClosePopup();
                Record(REQID_CLOSEPOPUP);
            }
            break;
        case EVENT_CALC_EQUAL: {
            BSTR value;
            // When the calculator has no result, its pending state is reset and the field's value
            // stays. The popup closes in both cases.
            if (m_spCalcPopup && SUCCEEDED(m_spCalcPopup->get_value(&value))) {
                SetValueText(value.Text());
            } else if (m_spCalcPopup) {
                const platform::ComPtr<IKXCalcPopupControl> calc = m_spCalcPopup.As<IKXCalcPopupControl>();
                if (calc) calc->SetPendingState(0);
            }
            ClosePopup();
            Record(REQID_CLOSEPOPUP);
            break;
        }
        case EVENT_CUR_EXCHDATE:
        case EVENT_CUR_CURCYCODE:
        case EVENT_CUR_AMOUNT:
            // These three events update the field while the user is still working in the currency
            // popup, so it stays open.
            SetValueText(PopupValue());
            break;
        case EVENT_CUR_CALLZOR:
            if (data.vt() != VT_BSTR) return DISP_E_TYPEMISMATCH;
            FireCallZor(data);
            break;
        case EVENT_CUR_EDITFIELD:
            FireEditField();
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT CKXJGenCtrl::StringToFormatted(const VARIANT& data, VARIANT* formatted) {
    if (!formatted) return E_POINTER;
    // Only a text the owner gave counts; anything else leaves the caller's value as it was.
    VARIANT answer;
    // Compared with S_OK exactly: an owner that answers S_FALSE succeeded in COM terms but gave no
    // text, and SUCCEEDED would let that through.
    if (!m_spOwner || m_spOwner->StringToFormatted(data, &answer) != S_OK) return S_FALSE;
    *formatted = std::move(answer);
    return S_OK;
}

void CKXJGenCtrl::ShowListPopup() {
    if (m_displayValues.empty() || !m_hWnd) return;
    // A preview still in the box would be read back as the field's text.
    DropListPreview();
    RECT window;
    platform::GetWindowRect(m_hWnd, &window);
    const int left = window.left;
    const int top = window.top + m_rcControl.bottom - 1;
    // The list is filled and sized only when it is created; an existing one is just moved below
    // the field. DestroyDropList makes the next opening build it anew.
    if (m_hWndDropList) {
        RECT list;
        platform::GetWindowRect(m_hWndDropList, &list);
        platform::SetWindowPos(m_hWndDropList, nullptr, left, top + 1, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // Without LBS_SORT the entries stay in the order they are added. CommitListSelection uses
        // the list's index directly in m_comboValues, so sorting would pair entries with the wrong
        // values. A read-only field shows its entries but lets none be selected.
        const DWORD style =
            WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_HASSTRINGS | (m_bReadOnly ? LBS_NOSEL : 0);
        m_hWndDropList = platform::CreateWindowEx(m_bRightToLeft ? WS_EX_LAYOUTRTL : 0, u"ListBox", u"",
                                                  style, left, top, 10, 10, m_hWnd);
        if (!m_hWndDropList) return;
        platform::SendMessage(m_hWndDropList, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
        int widest = 0;
        HDC hdc = platform::GetDC(m_hWndDropList);
        {
            // Text is measured in the list's own font. The inner scope ends before ReleaseDC, so
            // the previous font is back in the device context when it is released.
            platform::ScopedSelectObject select(hdc, m_hFont);
            for (const std::u16string& value : m_displayValues) {
                platform::SendMessage(m_hWndDropList, LB_ADDSTRING, 0,
                                      reinterpret_cast<LPARAM>(value.c_str()));
                SIZE size;
                platform::GetTextExtentPoint32(hdc, value, &size);
                widest = std::max(widest, static_cast<int>(size.cx));
            }
        }
        platform::ReleaseDC(m_hWndDropList, hdc);
        const int entries = static_cast<int>(m_displayValues.size());
        const int rows = std::max(m_visibleListRows, 10);
        int width = m_rcControl.right - m_rcControl.left;
        // The list is at least as wide as the field. If an entry is wider, the scroll bar's width
        // is added only when there are more entries than rows: a field of 100, a widest entry of
        // 140 and a scroll bar of 17 give 157.
        if (widest > width) width = widest + (entries > rows ? platform::GetSystemMetrics(SM_CXVSCROLL) : 0);
        const auto itemHeight =
            static_cast<int>(platform::SendMessage(m_hWndDropList, LB_GETITEMHEIGHT, 0, 0));
        // At least ten rows are allowed, but no more are used than there are entries. With entries
        // 16 high, 30 entries and m_visibleListRows at 8, the height is 17 * 10 + 1 = 171; with 4
        // entries it is 69.
        const int height = (itemHeight + 1) * std::min(rows, entries) + 1;
        platform::SetWindowPos(m_hWndDropList, nullptr, left, top, width, height,
                               SWP_NOZORDER | SWP_NOACTIVATE);
        Subclass(m_hWndDropList);
    }
    GetValueText();
    Record(REQID_SHOWLOVS);
    LRESULT found = LB_ERR;
    // LB_FINDSTRING looks from the top for the first entry that begins with the text, which need
    // not be an exact match. An empty text counts as not found and is not searched for.
    const auto find = [this](const std::u16string& text) {
        return text.empty() ? LB_ERR
                            : platform::SendMessage(m_hWndDropList, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(text.c_str()));
    };
    // A pending search string goes before the field's own text, and that before its value. The
    // search string is used up only when it finds an entry; otherwise it stays for a later
    // opening.
    if ((found = find(m_searchString)) != LB_ERR)
        m_searchString.clear();
    else if ((found = find(m_displayText)) == LB_ERR)
        found = find(m_value);
    // LB_ERR is -1, which as a selection means none. The caret cannot be nowhere, so it goes to
    // the first entry instead.
    platform::SendMessage(m_hWndDropList, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
    platform::SendMessage(m_hWndDropList, LB_SETCARETINDEX, found == LB_ERR ? 0 : static_cast<WPARAM>(found),
                          0);
    MoveIntoWorkArea(m_hWndDropList, m_hWnd);
    platform::ShowWindow(m_hWndDropList, SW_SHOW);
    platform::SetFocus(m_hWndDropList);
    // Cleared after the focus has moved, so the first character typed into the list starts a new
    // search.
    m_listPreview = {};
    ShowBoxSelection(true);
}

void CKXJGenCtrl::HideListPopup() {
    // The visibility test also ends a recursion: moving the focus to the child below sends the
    // list WM_KILLFOCUS, and its handler comes back here through CommitListSelection when the list
    // is already hidden.
    if (!m_hWndDropList || !platform::IsWindowVisible(m_hWndDropList)) return;
    if (WithinRefusalGrace()) {
        platform::SetFocus(m_hWndDropList);
        return;
    }
    // Closed without a choice, the box shows the field's own text again.
    DropListPreview();
    platform::ShowWindow(m_hWndDropList, SW_HIDE);
    ShowBoxSelection(false);
    // Holds to the end of the method, so whatever the change of focus sets off at once runs with
    // events disabled. The earlier state comes back on return, even if events were already off.
    EventsOff off;
    if (m_hWndChild) platform::SetFocus(m_hWndChild);
    ShowEditCaret();
}

void CKXJGenCtrl::DestroyDropList() {
    if (!m_hWndDropList) return;
    // The box gets its own text and selection style back first. The list is then unsubclassed
    // before it is destroyed, so that losing the focus on the way out does not run
    // CommitListSelection.
    DropListPreview();
    ShowBoxSelection(false);
    Unsubclass(m_hWndDropList);
    platform::DestroyWindow(m_hWndDropList);
    m_hWndDropList = nullptr;
}

void CKXJGenCtrl::ShowBoxSelection(bool show) {
    // A select's box is a static text, which has no selection.
    if (!m_hWndChild || platform::GetClassName(m_hWndChild) != u"Edit") return;
    // An edit control hides its selection while another window has the focus, and an open list has
    // it. ES_NOHIDESEL keeps the selected rest of a previewed entry visible for that time. An
    // unchanged style is not written, which saves a repaint.
    const auto style = static_cast<DWORD>(platform::GetWindowLongPtr(m_hWndChild, GWL_STYLE));
    const DWORD wanted = show ? (style | ES_NOHIDESEL) : (style & ~ES_NOHIDESEL);
    if (wanted == style) return;
    platform::SetWindowLongPtr(m_hWndChild, GWL_STYLE, static_cast<LONG_PTR>(wanted));
    platform::InvalidateRect(m_hWndChild, nullptr, true);
}

// Ends the list for a key, a click or a loss of focus. Losing the focus takes nothing and only
// closes, as does any way of ending a read-only field's list. key is 0 unless a key brought it
// here.
void CKXJGenCtrl::CommitListSelection(UINT message, WPARAM key) {
    bool changed = false;
    if (!m_bReadOnly && message != WM_KILLFOCUS) {
        // A key takes what the box shows, wherever the mouse left the highlight; a click, the entry under
        // the mouse.
        auto index = static_cast<int>(platform::SendMessage(m_hWndDropList, LB_GETCURSEL, 0, 0));
        if (message == WM_KEYDOWN && m_listPreview.shown) index = m_listPreview.entry;
        // Typed text no entry begins with stays in a combo's box as the user's own text. A select's value is
        // always one of its entries: the box gives the text back below, and the value stays.
        if (index < 0 && m_listPreview.shown && !m_listPreview.typed.empty() &&
            m_controlType != CTRL_SELECT) {
            m_displayText.clear();
            m_bDirty = true;
            // With the preview marked as not shown, DropListPreview below finds nothing to take
            // back and the typed text remains in the box.
            m_listPreview = {};
        }
        if (index >= 0) {
            if (static_cast<size_t>(index) < m_comboValues.size()) {
                // Value and text are compared separately, since entries may share one and differ
                // in the other. Taking the entry the field already has is still recorded, but
                // neither marks the field dirty nor fires to the owner.
                if (m_comboValues[static_cast<size_t>(index)] != m_value) {
                    m_value = m_comboValues[static_cast<size_t>(index)];
                    changed = true;
                }
            } else {
                KX_ASSERT_FAILED();
            }
            std::u16string text = ListText(m_hWndDropList, index);
            if (m_bTrimDisplayValues) text = Trim(text);
            if (text.size() > 255 && m_hWndChild) text = platform::GetWindowText(m_hWndChild);
            if (text != m_displayText) {
                m_displayText = text;
                changed = true;
            }
        }
        if (index >= 0) Record(REQID_SELECTLOVITEM, {u"SelectLOVItem", m_displayText});
        if (changed) {
            m_bDirty = true;
            // Emptied before the text is written, so that DropListPreview below does not write it
            // a second time. When nothing changed, that call is what puts the field's own text
            // back.
            m_listPreview = {};
            UpdateWindowText();
            FireListSelect();
        }
    }
    DropListPreview();
    HideListPopup();
    // The list swallowed the Tab that ended it. It is injected again, press and release, once
    // HideListPopup has given the focus back to the child, so that it moves on from the field.
    if (key == VK_TAB) {
        platform::InjectKey(VK_TAB, true);
        platform::InjectKey(VK_TAB, false);
    }
}

void CKXJGenCtrl::DropListPreview() {
    const bool shown = m_listPreview.shown;
    // Emptied even when the box shows no preview, so that typed letters and the chosen entry never
    // carry over. A second call in a row then does nothing.
    m_listPreview = {};
    if (!shown) return;
    // Showing the preview changed nothing of the field, nor does taking it away.
    const bool dirty = m_bDirty;
    UpdateWindowText();
    m_bDirty = dirty;
}

void CKXJGenCtrl::ShowPreview(std::u16string text, size_t selectFrom) {
    if (m_bReadOnly || !m_hWndChild) return;
    // Writing to the child may mark the field as edited. A preview is not an edit, so the flag is
    // put back; CommitListSelection sets it when the entry is really taken.
    const bool dirty = m_bDirty;
    WriteChildText(std::move(text), true);
    m_bDirty = dirty;
    m_listPreview.shown = true;
    // Selects from selectFrom to the end. For a typed "On" that found "Ontario", selectFrom is 2
    // and "tario" is selected; with no match it equals the text's length, which leaves only the
    // caret at the end.
    platform::SendMessage(m_hWndChild, EM_SETSEL, selectFrom, static_cast<LPARAM>(-1));
}

// The box shows what the typed text chooses: the first entry that begins with it, the rest of the entry
// selected so that the next character types over it; with no such entry, the typed text and no entry.
void CKXJGenCtrl::PreviewTyped(HWND list, bool typedBefore) {
    const std::u16string& typed = m_listPreview.typed;
    if (typed.empty()) {
        DropListPreview();
        return;
    }
    // Typing on looks from the entry chosen so far, so that its own next letters keep it.
    const int chosen = m_listPreview.entry;
    // LB_FINDSTRING starts with the entry after the given index, so passing the one before the
    // chosen entry makes the search test the chosen one first. If "N" chose entry 5, "Ne" searches
    // after 4 and stays on 5 if it still fits. Entry 0 needs -1, which starts at the top.
    const WPARAM after =
        typedBefore && chosen > 0 ? static_cast<WPARAM>(chosen - 1) : static_cast<WPARAM>(-1);
    const LRESULT found =
        platform::SendMessage(list, LB_FINDSTRING, after, reinterpret_cast<LPARAM>(typed.c_str()));
    m_listPreview.entry = found == LB_ERR ? -1 : static_cast<int>(found);
    platform::SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(m_listPreview.entry), 0);
    ShowPreview(found == LB_ERR ? typed : ListText(list, static_cast<int>(found)), typed.size());
}

void CKXJGenCtrl::PreviewEntry(HWND list, int entry) {
    if (entry < 0) return;
    // Moving to an entry ends the typed search. The whole text is selected, so the next character
    // replaces it and starts a new search.
    m_listPreview.typed.clear();
    m_listPreview.entry = entry;
    ShowPreview(ListText(list, entry), 0);
}

void CKXJGenCtrl::MoveInList(HWND list, UINT key, LPARAM keyMessage) {
    const LRESULT before = platform::SendMessage(list, LB_GETCURSEL, 0, 0);
    // The list's own procedure decides where a key leads; comparing the selection before and after
    // shows whether it moved. At either end of the list nothing changes, and the preview is left
    // alone. Messages other than WM_KEYDOWN are passed on without a preview.
    CallPreviousProc(list, static_cast<UINT>(keyMessage), key, 0);
    if (keyMessage != WM_KEYDOWN) return;
    const LRESULT after = platform::SendMessage(list, LB_GETCURSEL, 0, 0);
    if (after != before) PreviewEntry(list, static_cast<int>(after));
}

LRESULT CKXJGenCtrl::OnDropListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read once on entry, because WM_SETFOCUS clears the marker. While it names this field's
    // child, Enter, Tab, clicks and a loss of focus take no entry; the list posts itself
    // WM_SETFOCUS instead, which clears the marker after the current message is done.
    const bool refocusing = Shared().refocusMarker && Shared().refocusMarker == m_hWndChild;
    // The key arrives in wParam and its original message in lParam. Returning the message's own
    // number marks the keys that were handled here.
    if (message == AcceleratorMessage()) {
        if (wParam == VK_ESCAPE && lParam == WM_KEYDOWN) {
            DropListPreview();
            HideListPopup();
            return static_cast<LRESULT>(AcceleratorMessage());
        }
        if (wParam == VK_UP || wParam == VK_DOWN) {
            MoveInList(hwnd, static_cast<UINT>(wParam), lParam);
            return static_cast<LRESULT>(AcceleratorMessage());
        }
        return CallPreviousProc(hwnd, message, wParam, lParam);
    }
    switch (message) {
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                DropListPreview();
                HideListPopup();
                return 0;
            }
            if (wParam == VK_RETURN || wParam == VK_TAB) {
                if (refocusing)
                    platform::PostMessage(hwnd, WM_SETFOCUS, 0, 0);
                else
                    CommitListSelection(message, wParam);
                return 0;
            }
            MoveInList(hwnd, static_cast<UINT>(wParam), WM_KEYDOWN);
            return 0;
        case WM_CHAR:
            if (wParam == VK_TAB) {
                if (m_hWndChild) platform::SendMessage(m_hWndChild, WM_CHAR, wParam, lParam);
                return 0;
            } else {
                // The character of a key the list took itself (Enter, Escape) types nothing, nor does one
                // that comes after the list closed.
                if ((wParam < 0x20 && wParam != VK_BACK) || !platform::IsWindowVisible(hwnd)) return 0;
                std::u16string& typed = m_listPreview.typed;
                // Noted before the text changes. PreviewTyped may go on from the chosen entry only
                // if typing chose it; after an arrow key the typed text is empty, and the search
                // starts at the top.
                const bool typedBefore = !typed.empty();
                if (wParam == VK_BACK) {
                    // Removing the last character leaves an empty search, on which PreviewTyped
                    // puts the field's own text back in the box.
                    if (!typed.empty()) typed.pop_back();
                } else if (m_maxLength > 0 && typed.size() >= static_cast<size_t>(m_maxLength)) {
                    // The box takes no more than the field's length, typed into it or into its list.
                    return 0;
                } else {
                    typed.push_back(static_cast<char16_t>(wParam));
                }
                PreviewTyped(hwnd, typedBefore);
                return 0;
            }
        case WM_IME_CHAR:
            return platform::SendMessage(hwnd, WM_CHAR, wParam, lParam);
        case WM_MOUSEMOVE: {
            platform::TRACKMOUSEEVENT track;
            // One request brings only one WM_MOUSELEAVE, so it is renewed with every move.
            track.dwFlags = platform::TME_LEAVE;
            track.hwndTrack = hwnd;
            platform::TrackMouseEvent(&track);
            const LRESULT hit = platform::SendMessage(hwnd, LB_ITEMFROMPOINT, 0, lParam);
            // The high word is nonzero when the point lies outside the list's client area. The
            // highlight follows the mouse but the preview does not, which is why
            // CommitListSelection treats a key and a click differently.
            if (HIWORD(static_cast<uintptr_t>(hit)) == 0)
                platform::SendMessage(hwnd, LB_SETCURSEL, LOWORD(static_cast<uintptr_t>(hit)), 0);
            return 0;
        }
        case WM_MOUSELEAVE:
            platform::SendMessage(hwnd, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            return 0;
        case WM_SETFOCUS:
            Shared().refocusMarker = nullptr;
            break;
        case WM_LBUTTONDOWN: {
            // The list handles the click first, so that its selection is the clicked entry when
            // CommitListSelection reads it.
            const LRESULT result = CallPreviousProc(hwnd, message, wParam, lParam);
            if (refocusing)
                platform::PostMessage(hwnd, WM_SETFOCUS, 0, 0);
            else
                CommitListSelection(message, 0);
            return result;
        }
        case WM_KILLFOCUS:
            if (refocusing)
                platform::PostMessage(hwnd, WM_SETFOCUS, 0, 0);
            else
                CommitListSelection(message, 0);
            break;
        default:
            break;
    }
    return CallPreviousProc(hwnd, message, wParam, lParam);
}

LRESULT CKXJGenCtrl::OnPopupWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (wParam == VK_ESCAPE) {
                ClosePopup();
                return 0;
            }
            break;
        case WM_CAPTURECHANGED:
            // A popup that loses the mouse capture closes. ClosePopup itself releases the capture,
            // so this also runs nested inside it.
            ClosePopup();
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == 2 /* IDCANCEL */) {
                ClosePopup();
                return 0;
            }
            break;
        case WM_IME_CHAR:
            return platform::SendMessage(hwnd, WM_CHAR, wParam, lParam);
        case WM_CTLCOLORLISTBOX:
            SizeDropList(reinterpret_cast<HWND>(lParam));
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // With the mouse captured, the popup also gets clicks made outside it, with
            // coordinates that can be negative, hence the signed GET_X_LPARAM. They are mapped to
            // the host's client area, whose right and bottom edges lie outside: in a host 250
            // wide, x = 249 is inside and 250 closes the popup. Such a click is not passed on.
            if (m_spCurcyPopup && m_hWndPopupHost) {
                RECT client;
                platform::GetClientRect(m_hWndPopupHost, &client);
                POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                platform::MapWindowPoints(hwnd, m_hWndPopupHost, &point, 1);
                if (point.x < client.left || point.x >= client.right || point.y < client.top ||
                    point.y >= client.bottom) {
                    Record(REQID_CLOSEPOPUP);
                    ClosePopup();
                    return 0;
                }
            }
            break;
        default:
            break;
    }
    return CallPreviousProc(hwnd, message, wParam, lParam);
}
