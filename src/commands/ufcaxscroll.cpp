/*
 * Runs a popup and its child window as a modal list. Create lets the derived class make both
 * windows and then hooks them, so that their messages go through OnHookedMessage to HandleMessage.
 * RunModal pumps the thread's queue while m_bModalRunning is set; Close stores the reason, clears
 * that flag and destroys the windows, after which RunModal returns the stored reason.
 */
#include "commands/ufcaxscroll.h"

#include "commands/cmdmgr.h"
#include "foundation/axconsttables.h"
#include "foundation/clccftrc.h"
#include "platform/base/script_budget.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

CKXAxScroll::CKXAxScroll() { KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, ScrollTraceTexts[0]); }

CKXAxScroll::~CKXAxScroll() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, ScrollTraceTexts[1]);
    // A window left over must not reach this object through its procedure any more.
    for (platform::WindowHook* hook : {&m_childHook, &m_popupHook})
        (void)hook->Attach(nullptr);
    // With the hooks detached, OnHookedMessage no longer clears the handles as windows go, so
    // IsWindow decides what is left to destroy.
    for (HWND hwnd : {m_hWndChild, m_hWndPopup})
        if (hwnd && platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
}

UINT_PTR CKXAxScroll::TimerId() {
    static const UINT_PTR id = 0x4B44;
    return id;
}

bool CKXAxScroll::Create(HWND owner, const RECT& rect) {
    if (!DoCreate(owner, rect)) return false;
    Hook(m_hWndPopup);
    Hook(m_hWndChild);
    return true;
}

void CKXAxScroll::Hook(HWND hwnd) {
    // The handle picks the hook, so it must already be stored in m_hWndPopup or m_hWndChild; null
    // or any other window is ignored.
    if (hwnd && hwnd == m_hWndPopup) (void)m_popupHook.Attach(hwnd);
    if (hwnd && hwnd == m_hWndChild) (void)m_childHook.Attach(hwnd);
}

LRESULT CKXAxScroll::CallChildProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWndChild && m_childHook.Window() == m_hWndChild ? m_childHook.PassOn(message, wParam, lParam)
                                                              : 0;
}

bool CKXAxScroll::OnHookedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // HandleMessage runs before the handles are cleared because its WM_DESTROY branch compares
    // hwnd with m_hWndPopup to stop the timer.
    result = HandleMessage(hwnd, message, wParam, lParam);
    // The window goes: its handle is cleared, so that closing again does nothing.
    if (message == WM_DESTROY) {
        if (hwnd == m_hWndPopup) m_hWndPopup = nullptr;
        if (hwnd == m_hWndChild) m_hWndChild = nullptr;
    }
    return result != -1;
}

bool CKXAxScroll::DoCreate(HWND /*owner*/, const RECT& rect) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, ScrollTraceTexts[2], rect.top, rect.left, rect.bottom,
             rect.right);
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
    // Stored after the focus has moved, so a reason set by a nested Close during SetFocus would be
    // overwritten by this one.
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
    const platform::ScriptTaskPause user;  // the user's time, not the script's
    MSG msg;
    while (m_bModalRunning) {
        const int got = platform::GetMessage(&msg, nullptr, 0, 0);
        // Zero is WM_QUIT and a negative result is a failed GetMessage. Close has not run on
        // either path, so windows still open stay until the destructor.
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
