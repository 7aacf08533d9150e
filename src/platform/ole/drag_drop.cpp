#include "platform/ole/drag_drop.h"

#include <mutex>
#include <unordered_map>

#include "platform/base/script_budget.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

struct TargetTable {
    std::mutex mutex;
    std::unordered_map<HWND, ComPtr<IDropTarget>> targets;
};

TargetTable& Targets() {
    static TargetTable* table = new TargetTable;  // targets may be revoked by other statics' destructors
    return *table;
}

// The target of the window under the point, or of the nearest of its parents, when that window belongs
// to the calling thread.
ComPtr<IDropTarget> TargetAt(POINT point, HWND* window) {
    *window = nullptr;
    const uint32_t thread = GetCurrentThreadId();
    TargetTable& table = Targets();
    for (HWND hwnd = WindowFromPoint(point); hwnd && hwnd != GetDesktopWindow();
         hwnd = GetAncestor(hwnd, GA_PARENT)) {
        ComPtr<IDropTarget> target;
        {
            std::lock_guard guard(table.mutex);
            const auto found = table.targets.find(hwnd);
            if (found != table.targets.end()) target = found->second;
        }
        if (!target) continue;
        if (GetWindowThreadProcessId(hwnd) != thread) return {};
        *window = hwnd;
        return target;
    }
    return {};
}

bool IsMouseInput(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSEWHEEL) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

bool IsKeyInput(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

bool Held(int key) { return GetKeyState(key) < 0; }

// The buttons and modifier keys held, as the thread's input says so far.
DWORD KeyState() {
    return (Held(VK_LBUTTON) ? MK_LBUTTON : 0) | (Held(VK_RBUTTON) ? MK_RBUTTON : 0) |
           (Held(VK_MBUTTON) ? MK_MBUTTON : 0) | (Held(VK_SHIFT) ? MK_SHIFT : 0) |
           (Held(VK_CONTROL) ? MK_CONTROL : 0) | (Held(VK_MENU) ? MK_ALT : 0);
}

// One drag, from the call of DoDragDrop to its end. The mouse is captured by a hidden window of the loop,
// so that the input of the drag comes to this thread wherever the mouse goes.
class DragLoop {
public:
    DragLoop(IDataObject* data, IDropSource* source, DWORD allowed)
        : data_(data), source_(source), allowed_(allowed) {}

    HRESULT Run(DWORD* effect) {
        const HCURSOR cursor = GetCursor();
        const HWND tracker = CreateWindowEx(0, u"Static", u"", WS_POPUP, 0, 0, 0, 0, nullptr);
        if (tracker) SetCapture(tracker);
        // The drag starts where the input that started it was, not where queued input will take it.
        const DWORD start = GetMessagePos();
        point_ = {GET_X_LPARAM(start), GET_Y_LPARAM(start)};
        HRESULT hr = S_OK;
        while (true) {
            const DWORD keys = KeyState();
            hr = source_->QueryContinueDrag(escape_, keys);
            if (hr == DRAGDROP_S_DROP) {
                hr = Drop(keys, effect);
                break;
            }
            if (hr != S_OK) {
                Leave();
                break;
            }
            Track(keys);
            if (source_->GiveFeedback(effect_) == DRAGDROP_S_USEDEFAULTCURSORS)
                SetCursor(LoadCursor(effect_ == DROPEFFECT_NONE ? IDC_NO : IDC_ARROW));
            if (!NextInput()) {
                Leave();
                hr = DRAGDROP_S_CANCEL;
                break;
            }
        }
        if (tracker) {
            if (GetCapture() == tracker) ReleaseCapture();
            DestroyWindow(tracker);
        }
        SetCursor(cursor);
        return hr;
    }

private:
    // Enters, moves over or leaves the target under the point.
    void Track(DWORD keys) {
        HWND window = nullptr;
        ComPtr<IDropTarget> target = TargetAt(point_, &window);
        DWORD effect = allowed_;
        if (window != window_) {
            Leave();
            if (target && SUCCEEDED(target->DragEnter(data_, keys, point_, &effect))) {
                target_ = std::move(target);
                window_ = window;
            }
        } else if (target_ && FAILED(target_->DragOver(keys, point_, &effect))) {
            effect = DROPEFFECT_NONE;
        }
        effect_ = target_ ? effect & allowed_ : DROPEFFECT_NONE;
    }

    void Leave() {
        if (target_) target_->DragLeave();
        target_.Reset();
        window_ = nullptr;
        effect_ = DROPEFFECT_NONE;
    }

    HRESULT Drop(DWORD keys, DWORD* effect) {
        *effect = DROPEFFECT_NONE;
        if (!target_) return DRAGDROP_S_DROP;
        if (effect_ == DROPEFFECT_NONE) {
            Leave();
            return DRAGDROP_S_DROP;
        }
        const ComPtr<IDropTarget> target = std::move(target_);
        window_ = nullptr;
        DWORD dropped = allowed_;
        const HRESULT hr = target->Drop(data_, keys, point_, &dropped);
        if (FAILED(hr)) return hr;
        *effect = dropped & allowed_;
        return DRAGDROP_S_DROP;
    }

    // Takes the next input of the drag, running whatever else comes meanwhile; false when no more will
    // come.
    bool NextInput() {
        MSG msg;
        while (true) {
            if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!CurrentBackend().AwaitDragInput()) return false;
                continue;
            }
            if (msg.message == WM_QUIT) {
                // The thread is ending: the drag goes, the quit stays for the thread's own loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (IsMouseInput(msg.message)) {
                point_ = msg.pt;
                return true;
            }
            if (IsKeyInput(msg.message)) {
                if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE)
                    escape_ = true;
                return true;
            }
            DispatchMessage(&msg);
        }
    }

    IDataObject* data_;
    IDropSource* source_;
    DWORD allowed_;
    POINT point_;
    bool escape_ = false;
    ComPtr<IDropTarget> target_;
    HWND window_ = nullptr;
    DWORD effect_ = DROPEFFECT_NONE;
};

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!target) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    TargetTable& table = Targets();
    std::lock_guard guard(table.mutex);
    const auto [entry, added] = table.targets.try_emplace(hwnd, target);
    return added ? S_OK : DRAGDROP_E_ALREADYREGISTERED;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    ComPtr<IDropTarget> revoked;
    {
        TargetTable& table = Targets();
        std::lock_guard guard(table.mutex);
        const auto found = table.targets.find(hwnd);
        if (found == table.targets.end())
            return IsWindow(hwnd) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
        revoked = std::move(found->second);
        table.targets.erase(found);
    }
    // Released outside the table's lock: the target's owner may go with it.
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect) {
    if (!data || !source || !effect) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    const ComPtr<IDataObject> keepData(data);
    const ComPtr<IDropSource> keepSource(source);
    const ScriptTaskPause user;  // the drag is the user's time
    DragLoop loop(data, source, allowedEffects);
    return loop.Run(effect);
}

}  // namespace platform
