// Per-window state kept beside the window rather than in it: the standard controls keep their model here,
// and a window implementation finds its object here, so that nothing of theirs lives in a slot
// (GWL_USERDATA) that whoever subclasses the window may write.
#pragma once

#include <mutex>
#include <unordered_map>

#include "platform/ui/wintypes.h"

namespace platform {

// The state of every window of one kind, by handle; a window's entry is erased by its owner, as a rule at
// WM_NCDESTROY. A window without an entry reads as a default State.
template <typename State>
class WindowStateTable {
public:
    State Get(HWND hwnd) {
        std::lock_guard lock(mutex_);
        auto it = states_.find(hwnd);
        return it == states_.end() ? State{} : it->second;
    }
    void Set(HWND hwnd, const State& state) {
        std::lock_guard lock(mutex_);
        states_[hwnd] = state;
    }
    // Changes a window's state where it is, for a change that a copy in and out would make cost as much as
    // the whole state (one entry added to a list of thousands). `change` runs under the table's lock: it
    // must not call into windows.
    template <typename Change>
    auto Update(HWND hwnd, Change&& change) {
        std::lock_guard lock(mutex_);
        return change(states_[hwnd]);
    }
    void Erase(HWND hwnd) {
        std::lock_guard lock(mutex_);
        states_.erase(hwnd);
    }

private:
    std::mutex mutex_;
    std::unordered_map<HWND, State> states_;
};

}  // namespace platform
