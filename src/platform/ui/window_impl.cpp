#include "platform/ui/window_impl.h"

#include <utility>

#include "platform/ui/window.h"
#include "platform/ui/window_state.h"

namespace platform {
namespace {

// Each object's window, from WM_NCCREATE to WM_NCDESTROY or until the object lets it go.
WindowStateTable<WindowImpl*>& Objects() {
    static WindowStateTable<WindowImpl*> objects;
    return objects;
}

}  // namespace

WindowImpl::~WindowImpl() { DestroyObjectWindow(); }

bool WindowImpl::CreateObjectWindow(const ObjectWindowClass& windowClass, DWORD style, const RECT& rect,
                                    HWND parent, UINT_PTR id, DWORD exStyle) {
    if (m_hWnd) return false;
    WNDCLASS registration;
    registration.style = windowClass.style;
    registration.lpfnWndProc = &WindowImpl::WindowProc;
    registration.hCursor = windowClass.cursor;
    registration.lpszClassName = windowClass.name;
    (void)RegisterClass(registration);  // a class registered by an earlier window stays as it is
    CreateWindowEx(exStyle, windowClass.name, u"", style, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, parent, id, this);
    return m_hWnd != nullptr;
}

void WindowImpl::DetachWindow() {
    if (m_hWnd) Objects().Erase(m_hWnd);
}

void WindowImpl::DestroyObjectWindow() {
    if (!m_hWnd) return;
    const HWND window = std::exchange(m_hWnd, nullptr);
    Objects().Erase(window);
    if (!m_windowDestroying) DestroyWindow(window);
}

LRESULT WindowImpl::DefaultWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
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
    if (!object) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        Objects().Erase(hwnd);
        if (object->m_hWnd == hwnd) object->m_hWnd = nullptr;
        object->m_windowDestroying = false;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (message == WM_DESTROY) object->m_windowDestroying = true;
    object->HoldForMessage();
    LRESULT result = 0;
    if (!object->ProcessWindowMessage(message, wParam, lParam, result))
        result = object->DefaultWindowMessage(hwnd, message, wParam, lParam);
    object->ReleaseAfterMessage();
    return result;
}

}  // namespace platform
