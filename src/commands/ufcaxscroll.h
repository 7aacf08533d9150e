// CKXAxScroll: a popup window with one child window that runs its own modal message loop until it is
// closed, the base of the navigation drop-down list (CKXAxNavDrop). Both windows are hooked so that every
// message reaches the object's HandleMessage first; the loop ends as soon as a key, a click or the loss of
// activation closes the popup, and answers why it closed. The object lives on its opener's stack for the
// length of the loop.
//
// Only the user-interface thread of the owner window uses it.
#pragma once

#include "platform/ui/window_hook.h"
#include "platform/ui/wintypes.h"

class CKXAxScroll {
public:
    // Why the popup closed.
    enum CloseReason { CloseChosen = 1, CloseDismissed = 2, CloseCancelled = 3 };

    CKXAxScroll();
    virtual ~CKXAxScroll();
    CKXAxScroll(const CKXAxScroll&) = delete;
    CKXAxScroll& operator=(const CKXAxScroll&) = delete;

    // Makes the windows (DoCreate) at the rectangle, in screen coordinates, and makes sure both carry this
    // object and the shared window procedure.
    bool Create(HWND owner, const RECT& rect);
    // Ends the modal loop and destroys both windows; unless the popup was dismissed, the keyboard focus
    // goes back to the owner.
    void Close(int reason);
    // Shows the popup, announces it to the command manager's capture stack and runs the modal loop: the
    // close reason, 2 without a popup, -1 when the thread is told to quit (the quit is posted again for
    // the loop outside).
    int RunModal();

    HWND GetPopupWindow() const { return m_hWndPopup; }
    HWND GetChildWindow() const { return m_hWndChild; }
    HWND GetOwnerWindow() const { return m_hWndOwner; }
    int GetCloseResult() const { return m_closeResult; }

protected:
    // The base makes nothing and fails.
    virtual bool DoCreate(HWND owner, const RECT& rect);
    // Answers the message, or -1 to hand it to the window's own procedure.
    virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Hooks the popup or the child window (whichever it is) so that its messages reach HandleMessage.
    void Hook(HWND hwnd);
    // The child window's own handling of a message.
    LRESULT CallChildProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The process-wide id of the popup's timer.
    static UINT_PTR TimerId();

    HWND m_hWndChild = nullptr;
    HWND m_hWndOwner = nullptr;
    HWND m_hWndPopup = nullptr;
    bool m_bModalRunning = false;
    int m_closeResult = 0;

private:
    bool OnHookedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    platform::WindowHook m_popupHook{this, &CKXAxScroll::OnHookedMessage};
    platform::WindowHook m_childHook{this, &CKXAxScroll::OnHookedMessage};
};
