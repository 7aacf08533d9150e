// The point where the thread's outermost call into the client returns: work queued inside runs there, in
// order, and work that work queues waits for the next turn of the thread's message loop.
#include "platform/base/call_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(CallScope, QueuedWorkRunsOnceTheOutermostCallHasReturned) {
    std::vector<std::string> ran;
    EXPECT_FALSE(InCall());
    RunAfterOutermostCall([&] { ran.push_back("outside any call: at once"); });
    {
        const CallScope outer;
        EXPECT_TRUE(InCall());
        RunAfterOutermostCall([&] {
            ran.push_back("first");
            // Work that queues work: it waits for the next turn, not for the queue that is running.
            EXPECT_TRUE(InCall());
            RunAfterOutermostCall([&] { ran.push_back("queued by the first"); });
            {
                const CallScope nested;  // a call the work makes does not run the queue inside it
            }
            ran.push_back("first ends");
        });
        {
            const CallScope inner;
            RunAfterOutermostCall([&] { ran.push_back("second"); });
        }
        ran.push_back("inner call returned");
    }
    EXPECT_FALSE(InCall());
    EXPECT_THAT(ran, ElementsAre("outside any call: at once", "inner call returned", "first", "first ends",
                                 "second"));
    EXPECT_TRUE(TasksAwaitLoop());
    {
        const CallScope turn;  // the message loop's turn
        EXPECT_FALSE(TasksAwaitLoop()) << "a call runs: the tasks wait for its end";
    }
    EXPECT_THAT(ran, ElementsAre("outside any call: at once", "inner call returned", "first", "first ends",
                                 "second", "queued by the first"));
    EXPECT_FALSE(TasksAwaitLoop());
}

// Work that queues itself again, as a page whose load navigates to its own address, runs once per turn:
// each outermost call's end runs one round, and the thread is free in between.
TEST(CallScope, WorkThatQueuesItselfRunsOncePerTurn) {
    int rounds = 0;
    bool gone = false;
    std::function<void()> again = [&] {
        ++rounds;
        if (!gone) RunAfterOutermostCall(again);
    };
    {
        const CallScope call;
        RunAfterOutermostCall(again);
    }
    EXPECT_EQ(rounds, 1);
    for (int turn = 2; turn <= 4; ++turn) {
        EXPECT_TRUE(TasksAwaitLoop());
        { const CallScope next; }
        EXPECT_EQ(rounds, turn);
    }
    gone = true;  // the page went: its last round queues nothing more
    { const CallScope last; }
    EXPECT_EQ(rounds, 5);
    EXPECT_FALSE(TasksAwaitLoop());
}

// A task that throws is traced and the queue goes on: the tasks after it run, and the thread's next call
// runs its queue again, whether the throw came as the outermost scope closed or outside any call.
TEST(CallScope, ATaskThatThrowsIsTracedAndTheQueueGoesOn) {
    CapturedDebugOutput trace;
    const ScopedDebugOutput scopedTrace(trace);
    const auto throwing = [] { throw std::runtime_error("the page's fault"); };
    for (const bool inScope : {true, false}) {
        SCOPED_TRACE(inScope ? "thrown as the outermost scope closes" : "thrown outside any call");
        std::vector<std::string> ran;
        {
            std::optional<CallScope> call;
            if (inScope) call.emplace();
            RunAfterOutermostCall(throwing);
            RunAfterOutermostCall([&] { ran.push_back("after the throw"); });
        }
        EXPECT_FALSE(InCall());
        {
            const CallScope next;
            RunAfterOutermostCall([&] { ran.push_back("the next call's"); });
        }
        EXPECT_THAT(ran, ElementsAre("after the throw", "the next call's"));
    }
    EXPECT_THAT(ToUtf8(trace.Text()), HasSubstr("the page's fault"));
}

}  // namespace
}  // namespace platform
