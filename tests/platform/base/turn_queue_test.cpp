#include "platform/base/turn_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A turn runs what was queued as it began; what its items queue, and what its budget left, wait for the next
// turn, the items it did not reach first. On every road out: an item that throws leaves the others queued.
TEST(TurnQueue, ATurnRunsWhatWasQueuedWithinItsBudgetAndLeavesTheRestFirst) {
    TurnQueue<std::string> queue;
    std::vector<std::string> ran;
    for (const char* item : {"a", "b", "c"})
        queue.Push(item);
    const auto run = [&](std::string& item) {
        ran.push_back(item);
        queue.Push(item + "'");  // each item queues another, as a page that reloads itself does
    };
    EXPECT_EQ(queue.RunTurn(TurnBudget::Whole(), run), 3u);
    EXPECT_THAT(ran, ElementsAre("a", "b", "c"));
    EXPECT_THAT(queue.Items(), ElementsAre("a'", "b'", "c'"));

    // A spent budget: one item still runs, the rest stay before what it queued.
    ran.clear();
    const TurnBudget spent = TurnBudget::For(0ms);
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(queue.RunTurn(spent, run), 1u);
    EXPECT_THAT(ran, ElementsAre("a'"));
    EXPECT_THAT(queue.Items(), ElementsAre("b'", "c'", "a''"));

    ran.clear();
    EXPECT_THROW(queue.RunTurn(TurnBudget::Whole(),
                               [&](std::string& item) {
                                   ran.push_back(item);
                                   throw std::runtime_error("a page's fault");
                               }),
                 std::runtime_error);
    EXPECT_THAT(ran, ElementsAre("b'"));
    EXPECT_THAT(queue.Items(), ElementsAre("c'", "a''"));
}

}  // namespace
}  // namespace platform
