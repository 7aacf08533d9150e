// WindowHook: hands the messages of a window made elsewhere (a standard control that an object created, a
// popup it runs) to a function of its owner first, as the platform class library's contained windows do.
// The hook is found through the window table of WindowImpl, never through the window's user data; each
// message holds the owner's counted object, when it has one, for its length.
//
//     platform::WindowHook m_treeHook{this, &CKXThingCtrl::OnTreeMessage, GetUnknown()};
//     ...
//     m_treeHook.Attach(tree);
#pragma once

#include <functional>
#include <utility>

#include "platform/ui/window_impl.h"
#include "platform/ui/wintypes.h"

namespace platform {

class WindowHook final : public WindowImpl {
public:
    // True when the owner handled the message, with its answer in `result`; otherwise the window's own
    // procedure answers it.
    using Handler =
        std::function<bool(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

    explicit WindowHook(Handler handler, IUnknown* holder = nullptr)
        : handler_(std::move(handler)), holder_(holder) {}
    // The messages go to a member function of the owner.
    template <typename Owner>
    WindowHook(Owner* owner, bool (Owner::*handler)(HWND, UINT, WPARAM, LPARAM, LRESULT&),
               IUnknown* holder = nullptr)
        : WindowHook(
              [owner, handler](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
                  return (owner->*handler)(hwnd, message, wParam, lParam, result);
              },
              holder) {}
    // The window goes back to its own procedure and lives on.
    ~WindowHook() override = default;

    // Hooks the window in place of the one hooked before; null only lets go. False when it cannot.
    bool Attach(HWND window) {
        if (window && window == m_hWnd) return true;
        UnsubclassObjectWindow();
        return !window || SubclassObjectWindow(window);
    }
    // The hooked window; null once it went.
    HWND Window() const { return m_hWnd; }
    // The window's own handling of a message.
    LRESULT PassOn(UINT message, WPARAM wParam, LPARAM lParam) {
        return m_hWnd ? DefaultWindowMessage(m_hWnd, message, wParam, lParam) : 0;
    }

private:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        return handler_(m_hWnd, message, wParam, lParam, result);
    }
    IUnknown* MessageHolder() override { return holder_; }

    Handler handler_;
    IUnknown* holder_;
};

}  // namespace platform
