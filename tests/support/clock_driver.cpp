/*
 * A helper thread yields until the clock has a bounded waiter, then advances it once.
 */
#include "support/clock_driver.h"

namespace testsupport {

// stop_ is declared before thread_, so it is initialised before the thread reads it.
AdvanceWhenBlocked::AdvanceWhenBlocked(platform::FakeClock& clock, int64_t milliseconds)
    : thread_([this, &clock, milliseconds] {
          while (clock.BoundedWaiters() == 0) {
              if (stop_) return;
              std::this_thread::yield();
          }
          clock.Advance(milliseconds);
      }) {}

AdvanceWhenBlocked::~AdvanceWhenBlocked() {
    stop_ = true;
    thread_.join();
}

}  // namespace testsupport
