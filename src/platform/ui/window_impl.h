// WindowImpl: an object that owns a window of its own class and handles its messages, as the platform
// class library's window implementations do for controls and popups.
//
// The window finds its object in a table of the platform's, never in the window's user data
// (GWL_USERDATA): a host that subclasses the window and keeps its own object in that slot, as the field
// control does with the popups it hosts, reaches its object and leaves this one alone.
#pragma once

#include <string_view>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/wintypes.h"

namespace platform {

// The window class of an object's window: registered at the first window, kept as it is afterwards.
struct ObjectWindowClass {
    std::u16string_view name;
    UINT style = 0;
    HCURSOR cursor = nullptr;
};

class WindowImpl {
public:
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

protected:
    WindowImpl() = default;
    // A window the object still has is destroyed without reaching it.
    virtual ~WindowImpl();

    // Makes the object's window. False when the object has one already or it cannot be made.
    bool CreateObjectWindow(const ObjectWindowClass& windowClass, DWORD style, const RECT& rect, HWND parent,
                            UINT_PTR id = 0, DWORD exStyle = 0);
    // From here on no message of the window reaches the object; m_hWnd keeps the handle for the caller,
    // which destroys the window itself.
    void DetachWindow();
    // Detaches and destroys the window. A window already on its way out (the object goes while the
    // window handles WM_DESTROY) finishes by itself.
    void DestroyObjectWindow();

    // True when the object handled the message, with its answer in `result`; otherwise
    // DefaultWindowMessage answers it.
    virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // What a kind of window does with the messages its object leaves: DefWindowProc here. `hwnd` is the
    // window the message came to, which the object may have let go of meanwhile.
    virtual LRESULT DefaultWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Keep the object alive while one of its messages runs: the owner may let it go meanwhile.
    virtual void HoldForMessage() {}
    virtual void ReleaseAfterMessage() {}

    HWND m_hWnd = nullptr;

private:
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool m_windowDestroying = false;
};

}  // namespace platform
