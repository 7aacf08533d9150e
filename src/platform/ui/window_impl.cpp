#include "platform/ui/window_impl.h"

#include <utility>

#include "platform/com/call_hold.h"
#include "platform/com/unknown.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"

namespace platform {
namespace {

// Each object's window, from WM_NCCREATE (or the hook) to WM_NCDESTROY or until the object lets it go.
WindowStateTable<WindowImpl*>& Objects() {
    static WindowStateTable<WindowImpl*> objects;
    return objects;
}

// The own procedure of each hooked window, kept until the window goes: a hook that was let go of while
// someone else's procedure stood in front of it still passes the window's messages on.
WindowStateTable<WNDPROC>& PreviousProcs() {
    static WindowStateTable<WNDPROC> procs;
    return procs;
}

// What the window does without its object: its own procedure when it was hooked, else DefWindowProc.
LRESULT WithoutObject(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous = nullptr) {
    if (!previous) previous = PreviousProcs().Get(hwnd);
    if (message == WM_NCDESTROY) PreviousProcs().Erase(hwnd);
    return previous ? CallWindowProc(previous, hwnd, message, wParam, lParam)
                    : DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

WindowImpl::~WindowImpl() {
    if (m_subclassed) {
        UnsubclassObjectWindow();
    } else {
        DestroyObjectWindow();
    }
}

WindowImpl* WindowImpl::Find(HWND window) { return window ? Objects().Get(window) : nullptr; }

bool WindowImpl::CreateObjectWindow(const ObjectWindowClass& windowClass, DWORD style, const RECT& rect,
                                    HWND parent, UINT_PTR id, DWORD exStyle) {
    if (m_hWnd) return false;
    WNDCLASS registration;
    registration.style = windowClass.style;
    registration.lpfnWndProc = &WindowImpl::WindowProc;
    registration.hCursor = windowClass.cursor;
    registration.lpszClassName = windowClass.name;
    (void)RegisterClass(registration);  // a class registered by an earlier window stays as it is
    m_subclassed = false;
    CreateWindowEx(exStyle, windowClass.name, u"", style, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, parent, id, this);
    return m_hWnd != nullptr;
}

bool WindowImpl::SubclassObjectWindow(HWND window) {
    if (m_hWnd || !window || !IsWindow(window) || Objects().Get(window)) return false;
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(window, GWL_WNDPROC));
    // A window hooked before keeps the procedure it had then.
    if (previous != &WindowImpl::WindowProc) {
        PreviousProcs().Set(window, previous);
        SetWindowLongPtr(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowImpl::WindowProc));
    }
    Objects().Set(window, this);
    m_hWnd = window;
    m_subclassed = true;
    m_windowDestroying = false;
    return true;
}

void WindowImpl::UnsubclassObjectWindow() {
    if (!m_subclassed) return;
    m_subclassed = false;
    const HWND window = std::exchange(m_hWnd, nullptr);
    if (!window) return;
    if (Objects().Get(window) == this) Objects().Erase(window);
    // The own procedure goes back in front unless another one was put there after ours.
    if (IsWindow(window) &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtr(window, GWL_WNDPROC)) == &WindowImpl::WindowProc) {
        if (const WNDPROC previous = PreviousProcs().Get(window)) {
            SetWindowLongPtr(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            PreviousProcs().Erase(window);
        }
    }
}

void WindowImpl::DetachWindow() {
    if (m_hWnd && Objects().Get(m_hWnd) == this) Objects().Erase(m_hWnd);
}

void WindowImpl::DestroyObjectWindow() {
    if (!m_hWnd) return;
    const HWND window = std::exchange(m_hWnd, nullptr);
    m_subclassed = false;
    if (Objects().Get(window) == this) Objects().Erase(window);
    if (!m_windowDestroying) DestroyWindow(window);
}

LRESULT WindowImpl::DefaultWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return WithoutObject(hwnd, message, wParam, lParam);
}

LRESULT WindowImpl::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created =
            static_cast<WindowImpl*>(reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams);
        if (created) {
            Objects().Set(hwnd, created);
            created->m_hWnd = hwnd;
        }
    }
    WindowImpl* object = Objects().Get(hwnd);
    if (!object) return WithoutObject(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        Objects().Erase(hwnd);
        if (object->m_hWnd == hwnd) object->m_hWnd = nullptr;
        object->m_windowDestroying = false;
        object->m_subclassed = false;
        return WithoutObject(hwnd, message, wParam, lParam);
    }
    if (message == WM_DESTROY) object->m_windowDestroying = true;
    const CallHold<IUnknown> hold(object->MessageHolder());
    const WNDPROC previous = object->m_subclassed ? PreviousProcs().Get(hwnd) : nullptr;
    LRESULT result = 0;
    if (object->ProcessWindowMessage(message, wParam, lParam, result)) return result;
    // An object that went while it handled the message is not touched again.
    if (Objects().Get(hwnd) != object) return WithoutObject(hwnd, message, wParam, lParam, previous);
    return object->DefaultWindowMessage(hwnd, message, wParam, lParam);
}

}  // namespace platform
