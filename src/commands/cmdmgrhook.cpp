// The command manager's message hook: it sees every message its thread takes from the queue, keeps the
// popups announced with WM_KARVEL_CAPTURE closing on outside clicks, offers keys to the controls with
// WM_KARVEL_ACCELERATOR, holds input back while the client is busy, turns keys into accelerators and
// barcode-scanner input into one callback.
#include "commands/axcmdmgr.h"
#include "commands/cmdmgr.h"
#include "commands/cmdmgrstate.h"
#include "commands/menuitemdata.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/com/call_hold.h"
#include "platform/com/dispatch_call.h"
#include "platform/kernel/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window.h"

using platform::ComPtr;
using namespace cmdmgr_detail;

namespace {

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// Shift, Ctrl or Alt (either side), which hold nothing back alone.
bool IsModifierKey(WPARAM key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LSHIFT || key == VK_RSHIFT ||
           key == VK_LCONTROL || key == VK_RCONTROL || key == VK_LMENU || key == VK_RMENU;
}

bool IsButtonMessage(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

bool KeyDown(int virtualKey) { return platform::GetKeyState(virtualKey) < 0; }

// The message belongs to a modal dialog: a window on its parent chain has a dialog procedure and a
// disabled window above it.
bool IsModalDialogMessage(HWND hwnd) {
    for (HWND window = hwnd; window;) {
        const HWND parent = platform::GetParent(window);
        if (parent && !platform::IsWindowEnabled(parent) &&
            platform::GetWindowLongPtr(window, DWL_DLGPROC) != 0) {
            return true;
        }
        window = parent;
    }
    return false;
}

// Drops the popups that are gone and forwards a click outside the topmost popup to it, so that it closes.
void CapturePopupClick(const MSG& msg) {
    CaptureStack& stack = TheCaptureStack();
    HWND top = nullptr;
    {
        std::lock_guard lock(stack.lock);
        while (stack.count > 0 && !platform::IsWindowVisible(stack.windows[stack.count - 1]))
            --stack.count;
        if (stack.count == 0) return;
        if (msg.message == WM_DESTROY && msg.hwnd == stack.windows[stack.count - 1]) --stack.count;
        if (stack.count == 0) return;
        top = stack.windows[stack.count - 1];
    }
    if (msg.message != WM_LBUTTONDOWN || !msg.hwnd) return;
    POINT point{static_cast<int>(LOWORD(static_cast<uintptr_t>(msg.lParam))),
                static_cast<int>(HIWORD(static_cast<uintptr_t>(msg.lParam)))};
    RECT popup;
    if (!platform::ClientToScreen(msg.hwnd, &point) || !platform::GetWindowRect(top, &popup)) return;
    if (point.x >= popup.left && point.x < popup.right && point.y >= popup.top && point.y < popup.bottom)
        return;
    if (!platform::ScreenToClient(top, &point)) return;
    platform::SendMessage(top, WM_LBUTTONDOWN, 0, MAKELPARAM(point.x, point.y));
}

void PushCapturePopup(HWND hwnd) {
    CaptureStack& stack = TheCaptureStack();
    std::lock_guard lock(stack.lock);
    if (stack.count < kCaptureStackSize) stack.windows[stack.count++] = hwnd;
}

// The accelerator offer: answers 1 when a window took the key; `claimedAfter` when one held it back from
// its window.
int OfferAccelerator(const MSG& msg, bool& claimedAfter) {
    const UINT accelerator = KarvelAcceleratorMessage();
    if (accelerator == 0 || !msg.hwnd) return 0;
    for (HWND window = msg.hwnd; window; window = platform::GetParent(window)) {
        const auto answer = static_cast<UINT>(
            platform::SendMessage(window, accelerator, msg.wParam, static_cast<LPARAM>(msg.message)));
        if (answer == accelerator) return 1;
        if (answer == ~accelerator) claimedAfter = true;
    }
    return 0;
}

}  // namespace

LRESULT CKXCoCommandManager::CmdMgrGetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    CKXCoCommandManager* manager = FindThreadCmdMgr(platform::GetCurrentThreadId());
    // The manager stays alive while its hook runs, whatever the filters call, up to the message handed on:
    // a command or the barcode's callback may leave the page that held it.
    const ComPtr<CKXCoCommandManager> keepAlive(manager);
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (manager && msg && code >= 0 && wParam == PM_REMOVE && manager->m_bEnabled && manager->GetApp() &&
        (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN || msg->message == WM_CHAR))
        g_keysSeenByManagers.fetch_add(1);
    if (manager && msg && code >= 0 && wParam == PM_REMOVE && !platform::GetCapture() &&
        !IsModalDialogMessage(msg->hwnd)) {
        CapturePopupClick(*msg);
        if (manager->FilterMessage(*msg) == 1 || manager->FilterKeyMessage(*msg) == 1) {
            *msg = MSG{};
        }
    }
    return platform::CallNextHookEx(manager ? manager->m_hHook : nullptr, code, wParam, lParam);
}

int CKXCoCommandManager::FilterMessage(MSG& msg) {
    switch (msg.message) {
        case WM_CLOSE: {
            bool done = false;
            const int answer = FilterCloseMessage(msg, done);
            if (done) return answer;
            break;
        }
        case WM_PAINT:
            m_lastPaint = static_cast<double>(platform::CurrentClock().MonotonicNs()) / 1'000'000.0;
            break;
        case WM_CHAR: {
            Barcode& barcode = TheBarcode();
            std::lock_guard lock(barcode.lock);
            if (!barcode.capturing) return 0;
            barcode.text.push_back(static_cast<char16_t>(msg.wParam));
            // A scan can be a card or an identity number: the trace shows how far it got, not what it reads.
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Barcode is %s", std::u16string(barcode.text.size(), u'*'));
            return 1;
        }
        case WM_MENUCOMMAND: {
            MENUITEMINFO info;
            info.fMask = MIIM_DATA;
            if (!platform::GetMenuItemInfo(reinterpret_cast<HMENU>(msg.lParam), static_cast<UINT>(msg.wParam),
                                           true, &info) ||
                !KXMenuItemData::FromItemData(info.dwItemData)) {
                return 0;
            }
            HWND menuWindow = nullptr;
            {
                Registry& registry = TheRegistry();
                std::lock_guard lock(registry.lock);
                menuWindow = registry.menuWindow;
            }
            platform::PostMessage(menuWindow, KarvelExecuteMenuCommandMessage(), msg.wParam, msg.lParam);
            return 1;
        }
        default:
            break;
    }
    return FilterCommonSteps(msg);
}

// WM_CLOSE of the top browser: a popup closes through the application, the main window asks the
// application whether it may go and logs off. `done` when the answer is final.
int CKXCoCommandManager::FilterCloseMessage(const MSG& msg, bool& done) {
    if (!msg.hwnd || !m_spTopBrowser) return 0;
    // Closing a popup or asking whether the page may be left runs the page's script, which may leave the
    // page: its manager then lets go of the application, which is still asked afterwards.
    const platform::CallHold self(this);
    const platform::CallHold application(GetApp());
    if (!application.Get()) {
        done = true;
        return 0;
    }
    BSTR userAgent;
    (void)application->GetUserAgentName(&userAgent);
    const bool tabbed = userAgent.Text().find(u"MSIE 7") != std::u16string::npos ||
                        userAgent.Text().find(u"MSIE 8") != std::u16string::npos;
    const bool topBrowser = tabbed ? msg.hwnd == m_hTabWnd : msg.hwnd == m_hBrowserWnd;
    // The application's popup window opened on this thread has no manager of its own: its close is
    // routed to the application here, as its own manager would.
    const bool popupOnThisThread = !topBrowser && platform::GetAncestor(msg.hwnd, GA_ROOT) == msg.hwnd &&
                                   platform::GetWindowLongPtr(msg.hwnd, GWL_USERDATA) == kPopupWindowMarker;
    if (!topBrowser && !popupOnThisThread) return 0;
    const HWND closing = topBrowser ? m_hBrowserWnd : msg.hwnd;

    const LONG_PTR marker = platform::GetWindowLongPtr(closing, GWL_USERDATA);
    if (!tabbed && marker == kDropCloseMarker) {
        done = true;
        return 1;
    }
    if (marker == kPopupWindowMarker) {
        if (BusyCount() <= 0) {
            platform::SetWindowLongPtr(closing, GWL_USERDATA, kClosingPopupMarker);
            VARIANT_BOOL closed = VARIANT_FALSE;
            (void)application->ClosePopup(&closed);
            platform::SetWindowLongPtr(closing, GWL_USERDATA, kPopupWindowMarker);
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"ClosePopup called for HWND = %p",
                     static_cast<const void*>(closing));
        }
        done = true;
        return 1;
    }
    if (marker == kNotAPopupCloseMarker) return 0;

    CKXAxPropertySet input;
    input.SetProperty(u"CommitCustomControl", u"1");
    const ComPtr<IKXPropertySet> comInput = cmdmgr_detail::NewCOMSet(application.Get(), input);
    VARIANT_BOOL canLeave = VARIANT_TRUE;
    ActiveAppletKeeper applet(application.Get());
    if (SUCCEEDED(application->InvokeMethod(BSTR(u"CanLeaveMainView"), comInput.Get(), &canLeave)) &&
        canLeave == VARIANT_FALSE) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"WM_CLOSE cancelled because of commits");
        // The window stays open on the view, with the applet the user worked in.
        applet.Restore();
        done = true;
        return 1;
    }
    VARIANT_BOOL logoffOnTabClose = VARIANT_FALSE;
    if (!tabbed || (SUCCEEDED(application->GetLogoffOnTabCloseCfgParam(&logoffOnTabClose)) &&
                    logoffOnTabClose == VARIANT_TRUE)) {
        LogoffOnClose(true);
    }
    return 0;
}

int CKXCoCommandManager::FilterCommonSteps(const MSG& msg) {
    // Bringing the popup back runs its script, which may leave the page and let go of the application.
    const platform::CallHold self(this);
    const platform::CallHold application(GetApp());
    if (!application.Get()) return 0;
    const bool key = IsKeyMessage(msg.message);

    // The popup window's own input is the popup's, also when its window shares this thread.
    const bool toBrowser = msg.hwnd && m_hBrowserWnd &&
                           (msg.hwnd == m_hBrowserWnd || platform::IsChild(m_hBrowserWnd, msg.hwnd));
    VARIANT_BOOL popupStarted = VARIANT_FALSE;
    if ((key || IsButtonMessage(msg.message)) && toBrowser &&
        SUCCEEDED(application->IsPopupStarted(&popupStarted)) && popupStarted == VARIANT_TRUE) {
        if (!m_bIsInPopup) {
            if (m_hBrowserWnd && platform::IsWindow(m_hBrowserWnd) &&
                !(platform::GetWindowLongPtr(m_hBrowserWnd, GWL_STYLE) & WS_DISABLED)) {
                // Input to the main window while a popup is open brings the popup back.
                VARIANT_BOOL shown = VARIANT_FALSE;
                (void)application->SetPopupVisible(VARIANT_TRUE, &shown);
                KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"SetPopupVisible called for HWND = %p",
                         static_cast<const void*>(m_hBrowserWnd));
                return 1;
            }
        } else if (msg.wParam == VK_F5) {
            return 1;
        }
    }

    if (BusyCount() <= 0) return 0;
    if (key) {
        const bool alt = KeyDown(VK_MENU);
        if (msg.wParam == VK_F4 && alt) return 0;
        if (msg.wParam == 0x38 && (alt || KeyDown(VK_CONTROL))) {
            // Ctrl+8 or Alt+8: the user's way out of a busy state that does not end. It ends as busy ends
            // anywhere: the event is set and a waiting idle object is told.
            DrainBusy();
        } else if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
                   !IsModifierKey(msg.wParam)) {
            g_keysHeldBackWhileBusy.fetch_add(1);
        }
        return 1;
    }
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MBUTTONDBLCLK && msg.hwnd && m_hBrowserWnd) {
        POINT point{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        platform::MapWindowPoints(msg.hwnd, m_hBrowserWnd, &point, 1);
        RECT client;
        if (platform::GetClientRect(m_hBrowserWnd, &client) && point.x >= client.left &&
            point.x < client.right && point.y >= client.top && point.y < client.bottom) {
            SetCursor(1);
            return 1;
        }
    }
    return 0;
}

int CKXCoCommandManager::FilterKeyMessage(MSG& msg) {
    if (msg.message != 0 && msg.message == KarvelCaptureMessage()) {
        PushCapturePopup(msg.hwnd);
        return 1;
    }
    if (msg.message < WM_KEYDOWN || msg.message > WM_KEYLAST) return 0;

    if (m_bIsInPopup) {
        // Backspace in a popup window: its key-down is dispatched at once and its character goes on once.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_BACK) {
            g_backspaceDispatched.store(true);
            platform::TranslateMessage(&msg);
            platform::DispatchMessage(&msg);
            return 1;
        }
        if (msg.message == WM_CHAR && msg.wParam == 8 && !g_backspaceDispatched.exchange(false)) return 1;
    }

    UINT vk = 0;
    int bits = 0;
    bool claimedAfter = false;
    if (IsKeyMessage(msg.message)) {
        if (OfferAccelerator(msg, claimedAfter) == 1) return 1;
        vk = static_cast<UINT>(msg.wParam);
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return 0;
        bits = (KeyDown(VK_MENU) ? kAltBit : 0) | (KeyDown(VK_CONTROL) ? kCtrlBit : 0) |
               (KeyDown(VK_SHIFT) ? kShiftBit : 0);
        if (KeyDown(VK_LCONTROL) && KeyDown(VK_RMENU)) return 0;  // AltGr types a character
    }

    if (msg.message == WM_KEYDOWN && !(bits & (kCtrlBit | kAltBit))) {
        Barcode& barcode = TheBarcode();
        std::lock_guard lock(barcode.lock);
        const bool endKey = vk == barcode.endKey && bits == barcode.endBits;
        if (!endKey && barcode.capturing && platform::TranslateMessage(&msg)) return 1;
    }

    const bool keyDown = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    if (const int answer = ProcessKey(vk, bits, keyDown); answer != 0) return answer;
    return claimedAfter && vk != 0 ? 1 : 0;
}

int CKXCoCommandManager::ProcessKey(UINT vk, int bits, bool isKeyDown) {
    Barcode& barcode = TheBarcode();
    bool isBegin = false;
    bool isEnd = false;
    {
        std::lock_guard lock(barcode.lock);
        isBegin = vk != 0 && vk == barcode.beginKey && bits == barcode.beginBits;
        isEnd = vk == barcode.endKey && bits == barcode.endBits;
    }

    if (m_bInAccelerator.load()) {
        // A key that arrives while an accelerator's command runs (a message loop inside a server call).
        IKXApp* application = GetApp();
        if (!application) {
            KX_ASSERT_FAILED_MSG(u"Failed to get appplication interface!!");
            return 1;
        }
        VARIANT_BOOL ignore = VARIANT_FALSE;
        return SUCCEEDED(application->GetIgnoreInEvent(&ignore)) && ignore == VARIANT_TRUE ? 0 : 1;
    }

    if (isKeyDown && (isBegin || isEnd)) {
        std::unique_lock lock(barcode.lock);
        if (barcode.capturing && isEnd) {
            const std::u16string text = std::exchange(barcode.text, std::u16string());
            barcode.capturing = false;
            const ComPtr<IDispatch> toolbar = barcode.toolbar;
            const std::u16string method = barcode.callbackMethod;
            lock.unlock();
            FireBarcodeCallback(text, toolbar.Get(), method);
            return 1;
        }
        if (!barcode.capturing && isBegin) {
            barcode.text.clear();
            barcode.capturing = true;
            return 1;
        }
    }

    if (vk > 0 && vk < 256 &&
        m_acceleratorMap.contains(platform::Format(u"%d%d", bits, static_cast<int>(vk)))) {
        if (isKeyDown) {
            m_bCancel.store(false);
            std::lock_guard lock(m_tableLock);
            m_bInAccelerator.store(true);
            m_pCmdMgr->ProcessAccelerator(vk, bits & kShiftBit, bits & kCtrlBit, bits & kAltBit);
            m_bInAccelerator.store(false);
        }
        return m_bCancel.load() ? 0 : 1;
    }
    return 0;
}

void CKXCoCommandManager::FireBarcodeCallback(const std::u16string& text, IDispatch* toolbar,
                                              const std::u16string& method) {
    if (!toolbar) return;
    const VARIANT argument{BSTR(text)};
    if (FAILED(platform::InvokeByName(toolbar, method, {argument}))) KX_ASSERT_FAILED();
}
