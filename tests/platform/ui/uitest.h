// Test windows that write down every message they get, and a fixture with a fake clock, a headless back
// end and a driver. A test gives a window a handler for the messages it answers itself; the rest go to
// DefWindowProc, so a test window behaves like a plain window that keeps a log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/clock.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/ui_driver.h"

namespace uitest {

struct Logged {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t thread;
};

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class Recorder {
public:
    static constexpr char16_t kClass[] = u"TestRecorder";
    static constexpr char16_t kDoubleClickClass[] = u"TestRecorderDblClks";
    static constexpr char16_t kHandClass[] = u"TestRecorderHand";  // the hand cursor over the client area

    Recorder() {
        current_ = this;
        platform::RegisterClass({0, &Recorder::Proc, nullptr, kClass});
        platform::RegisterClass({CS_DBLCLKS, &Recorder::Proc, nullptr, kDoubleClickClass});
        platform::RegisterClass({0, &Recorder::Proc, platform::LoadCursor(platform::IDC_HAND), kHandClass});
    }
    ~Recorder() { current_ = nullptr; }

    HWND Create(DWORD style, HWND parent = nullptr, RECT rect = {0, 0, 100, 100}, DWORD exStyle = 0,
                UINT_PTR id = 0, std::u16string_view className = kClass) {
        return platform::CreateWindowEx(exStyle, className, u"", style, rect.left, rect.top,
                                        rect.right - rect.left, rect.bottom - rect.top, parent, id);
    }
    void Handle(HWND hwnd, Handler handler) {
        std::lock_guard guard(mutex_);
        handlers_[hwnd] = std::move(handler);
    }
    // The log, in the order the messages came, of the messages named (all when none are named).
    std::vector<Logged> Log(std::initializer_list<UINT> messages = {}) const {
        std::lock_guard guard(mutex_);
        std::vector<Logged> picked;
        for (const Logged& entry : log_)
            if (messages.size() == 0 ||
                std::find(messages.begin(), messages.end(), entry.message) != messages.end())
                picked.push_back(entry);
        return picked;
    }
    // (window, message) pairs of the messages named.
    std::vector<std::pair<HWND, UINT>> Trace(std::initializer_list<UINT> messages) const {
        std::vector<std::pair<HWND, UINT>> trace;
        for (const Logged& entry : Log(messages))
            trace.emplace_back(entry.hwnd, entry.message);
        return trace;
    }
    void Clear() {
        std::lock_guard guard(mutex_);
        log_.clear();
    }

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        Recorder* self = current_;
        Handler handler;
        {
            std::lock_guard guard(self->mutex_);
            self->log_.push_back({hwnd, message, wParam, lParam, platform::GetCurrentThreadId()});
            auto found = self->handlers_.find(hwnd);
            if (found != self->handlers_.end()) handler = found->second;
        }
        if (handler)
            if (std::optional<LRESULT> answer = handler(hwnd, message, wParam, lParam)) return *answer;
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    }

    static inline Recorder* current_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Logged> log_;
    std::map<HWND, Handler> handlers_;
};

class UiTest : public ::testing::Test {
protected:
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    Recorder recorder_;
    testsupport::UiDriver driver_{clock_};
};

}  // namespace uitest
