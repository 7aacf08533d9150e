// WindowImpl: an object that owns a window of its own class and handles its messages, as the platform
// class library's window implementations do for controls and popups; or an object that hooks a window made
// by someone else (a standard control it created, a window of a hosted browser), whose messages it sees
// before the window's own procedure does.
//
// The window finds its object in a table of the platform's, never in the window's user data
// (GWL_USERDATA): a host that subclasses the window and keeps its own object in that slot, as the field
// control does with the popups it hosts, reaches its object and leaves this one alone.
//
// Each message holds a counted object for its length (MessageHolder, through CallHold): the object itself,
// or the control that a hook belongs to, so that an owner that lets go of it inside the message frees
// nothing that the message still runs in. After the message the window's object is looked up again; one
// that went meanwhile is not touched, and the window's own procedure answers.
#pragma once

#include <string_view>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/wintypes.h"

struct IUnknown;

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

    // The object of a window, made or hooked; null when it has none.
    template <typename T>
    static T* ObjectOf(HWND window) {
        return dynamic_cast<T*>(Find(window));
    }

protected:
    WindowImpl() = default;
    // A window the object made and still has is destroyed without reaching it; a window it hooked is given
    // back to its own procedure.
    virtual ~WindowImpl();

    // Makes the object's window. False when the object has one already or it cannot be made.
    bool CreateObjectWindow(const ObjectWindowClass& windowClass, DWORD style, const RECT& rect, HWND parent,
                            UINT_PTR id = 0, DWORD exStyle = 0);
    // Hooks an existing window: its messages reach the object first, and those the object leaves go on to
    // the window's own procedure. False when the object has a window already or the window has an object.
    bool SubclassObjectWindow(HWND window);
    // Gives a hooked window back to its own procedure and forgets it; the window lives on.
    void UnsubclassObjectWindow();
    // From here on no message of the window reaches the object; m_hWnd keeps the handle for the caller,
    // which destroys the window itself.
    void DetachWindow();
    // Detaches and destroys the window. A window already on its way out (the object goes while the
    // window handles WM_DESTROY) finishes by itself.
    void DestroyObjectWindow();

    // True when the object handled the message, with its answer in `result`; otherwise
    // DefaultWindowMessage answers it.
    virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // What a kind of window does with the messages its object leaves: the hooked window's own procedure,
    // or DefWindowProc. `hwnd` is the window the message came to, which the object may have let go of
    // meanwhile.
    virtual LRESULT DefaultWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The counted object that each message holds while it runs, since the owner may let it go meanwhile:
    // the object itself, or the control a hook belongs to. Null for an object that nothing deletes under
    // a call (one that lives on the stack of a modal loop).
    virtual IUnknown* MessageHolder() { return nullptr; }

    HWND m_hWnd = nullptr;

private:
    static WindowImpl* Find(HWND window);
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool m_windowDestroying = false;
    bool m_subclassed = false;
};

}  // namespace platform
