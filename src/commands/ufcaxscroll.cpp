#include "commands/ufcaxscroll.h"

#include "commands/cmdmgr.h"
#include "foundation/clccftrc.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

CKXAxScroll::CKXAxScroll() { KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXAxScroll() called"); }

CKXAxScroll::~CKXAxScroll() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"~CKXAxScroll() called");
    // A window left over must not reach this object through its procedure any more.
    for (HWND hwnd : {m_hWndChild, m_hWndPopup}) {
        if (!hwnd) continue;
        platform::SetWindowLongPtr(hwnd, GWL_USERDATA, 0);
        platform::DestroyWindow(hwnd);
    }
}

UINT_PTR CKXAxScroll::TimerId() {
    static const UINT_PTR id = 0x4B44;
    return id;
}

bool CKXAxScroll::Create(HWND owner, const RECT& rect) {
    if (!DoCreate(owner, rect)) return false;
    for (HWND hwnd : {m_hWndPopup, m_hWndChild}) {
        if (!hwnd || platform::GetWindowLongPtr(hwnd, GWL_USERDATA) == reinterpret_cast<LONG_PTR>(this))
            continue;
        platform::SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
        (hwnd == m_hWndPopup ? m_pfnPrevPopupProc : m_pfnPrevChildProc) = Subclass(hwnd);
    }
    return true;
}

WNDPROC CKXAxScroll::Subclass(HWND hwnd) {
    return reinterpret_cast<WNDPROC>(platform::SetWindowLongPtr(
        hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CKXAxScroll::SharedWindowProc)));
}

bool CKXAxScroll::DoCreate(HWND /*owner*/, const RECT& rect) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP,
             u"CKXAxScroll::DoCreate() Window Position Top:%d, Left:%d, Bottom:%d, Right:%d", rect.top,
             rect.left, rect.bottom, rect.right);
    return false;
}

LRESULT CKXAxScroll::HandleMessage(HWND hwnd, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (message == WM_DESTROY) {
        if (hwnd == m_hWndPopup) platform::KillTimer(hwnd, TimerId());
        return 0;
    }
    return 1;
}

void CKXAxScroll::Close(int reason) {
    if (reason != CloseDismissed && m_hWndOwner) platform::SetFocus(m_hWndOwner);
    m_closeResult = reason;
    if (m_bModalRunning) {
        m_bModalRunning = false;
        // Wakes the loop even when it waits; the thread's own queue keeps the message past the popup.
        platform::PostMessage(nullptr, WM_NULL, 0, 0);
    }
    if (m_hWndChild) platform::DestroyWindow(m_hWndChild);
    if (m_hWndPopup) platform::DestroyWindow(m_hWndPopup);
}

int CKXAxScroll::RunModal() {
    if (!m_hWndPopup) return CloseDismissed;
    platform::ShowWindow(m_hWndPopup, SW_SHOWNORMAL);
    platform::UpdateWindow(m_hWndPopup);
    platform::PostMessage(m_hWndPopup, KarvelCaptureMessage(), 0, 0);
    m_bModalRunning = true;
    MSG msg;
    while (m_bModalRunning) {
        const int got = platform::GetMessage(&msg, nullptr, 0, 0);
        if (got <= 0) {
            m_bModalRunning = false;
            // The quit belongs to the loop outside, which must still see it.
            if (got == 0) platform::PostQuitMessage(static_cast<int>(msg.wParam));
            return -1;
        }
        platform::TranslateMessage(&msg);
        platform::DispatchMessage(&msg);
    }
    return m_closeResult;
}

LRESULT CKXAxScroll::SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CKXAxScroll*>(platform::GetWindowLongPtr(hwnd, GWL_USERDATA));
    if (!self) return platform::DefWindowProc(hwnd, message, wParam, lParam);
    const WNDPROC previous = hwnd == self->m_hWndPopup ? self->m_pfnPrevPopupProc : self->m_pfnPrevChildProc;
    if (message == WM_NCDESTROY) {
        // The window goes: its handle is cleared, so that closing again does nothing.
        platform::SetWindowLongPtr(hwnd, GWL_USERDATA, 0);
        if (hwnd == self->m_hWndPopup) self->m_hWndPopup = nullptr;
        if (hwnd == self->m_hWndChild) self->m_hWndChild = nullptr;
        return previous ? platform::CallWindowProc(previous, hwnd, message, wParam, lParam)
                        : platform::DefWindowProc(hwnd, message, wParam, lParam);
    }
    const LRESULT result = self->HandleMessage(hwnd, message, wParam, lParam);
    if (result != -1) return result;
    return previous ? platform::CallWindowProc(previous, hwnd, message, wParam, lParam)
                    : platform::DefWindowProc(hwnd, message, wParam, lParam);
}
