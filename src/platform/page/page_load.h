// One load of a page: all that a document's arrival makes the browser fetch (its style sheets and the sheets
// they import, its frames' pages, and theirs in turn), which has one deadline and one count of fetches
// however the work is spread over documents, turns and connections. Past either, what is still to come is
// given up and the page shows as far as it came (Browser::SetPageLoadLimits).
//
// The load is kept going by holds: a document that is still loading, a fetch under way, a frame that waits
// for its page. Work that a held load's documents start joins it (a frame whose page puts another frame
// into its parent, so that the parent's load never completes, meets the count); once the last hold goes
// the load has ended, and what its documents start later is a load of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/base/clock.h"

namespace platform {

class PageLoad {
public:
    // A load that may take `time` from now, and `fetches` fetches.
    PageLoad(std::chrono::milliseconds time, int fetches)
        : deadlineMs_(NowMs() + time.count()), fetchesLeft_(fetches) {}
    PageLoad(const PageLoad&) = delete;
    PageLoad& operator=(const PageLoad&) = delete;

    // Milliseconds on the platform's clock (platform/base/clock.h), which tests may drive.
    static int64_t NowMs() { return static_cast<int64_t>(CurrentClock().TickCount64()); }
    int64_t DeadlineMs() const { return deadlineMs_; }
    bool Expired() const { return NowMs() >= deadlineMs_; }
    // Whether new work may join the load: it has not ended and its deadline has not passed.
    bool Open() const { return !ended_ && !Expired(); }
    // Whether something of it is still under way.
    bool Held() const { return holds_ > 0; }
    // Takes one fetch of the count; false, taking nothing, once the count is spent.
    bool TakeFetch() {
        if (fetchesLeft_ == 0) return false;
        --fetchesLeft_;
        return true;
    }
    // The load tells its refusals once: a page that asks for thousands of sheets does not fill the trace.
    bool FirstRefusal() { return !std::exchange(refused_, true); }

    // Keeps the load going for as long as it lives (a document that loads, a fetch, a frame that waits).
    class Hold {
    public:
        Hold() = default;
        explicit Hold(std::shared_ptr<PageLoad> load) : load_(std::move(load)) {
            if (load_) ++load_->holds_;
        }
        Hold(Hold&& other) noexcept : load_(std::move(other.load_)) {}
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                Release();
                load_ = std::move(other.load_);
            }
            return *this;
        }
        ~Hold() { Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        const std::shared_ptr<PageLoad>& Load() const { return load_; }
        explicit operator bool() const { return load_ != nullptr; }

    private:
        void Release() {
            if (!load_) return;
            if (--load_->holds_ == 0) load_->ended_ = true;
            load_.reset();
        }

        std::shared_ptr<PageLoad> load_;
    };

private:
    int64_t deadlineMs_;
    int fetchesLeft_;
    int holds_ = 0;
    bool ended_ = false;
    bool refused_ = false;
};

}  // namespace platform
