#include "platform/base/script_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Waits for the clock's next tick, which a task allowed nothing has passed.
void WaitUntilOverdue() {
    while (!ScriptTaskOverdue()) {
    }
}

TEST(ScriptBudget, ANestedCallRunsOnTheOutermostTasksDeadlineAndAPauseStartsTasksOfTheirOwn) {
    EXPECT_FALSE(ScriptTaskOverdue());
    {
        const ScriptTask task(0ms);
        WaitUntilOverdue();
        {
            // However much its own limit allows.
            const ScriptTask nested(1h);
            EXPECT_TRUE(ScriptTaskOverdue());
            {
                const ScriptTaskPause user;
                EXPECT_FALSE(ScriptTaskOverdue());
                const ScriptTask dialogs(1h);
                EXPECT_FALSE(ScriptTaskOverdue());
            }
            EXPECT_TRUE(ScriptTaskOverdue());
        }
        EXPECT_TRUE(ScriptTaskOverdue());
    }
    EXPECT_FALSE(ScriptTaskOverdue());
    // The next task starts afresh.
    const ScriptTask next(1h);
    EXPECT_FALSE(ScriptTaskOverdue());
}

// A task's waits on the server: while its allowance lasts, in exchanges and in time, an exchange waits on
// the server's time, however often it waits and for however long; the next exchange waits on the task's.
TEST(ScriptBudget, AServerWaitPausesTheTaskWhileItsAllowanceLasts) {
    constexpr auto kLimit = 50ms;
    constexpr auto kWait = 60ms;  // longer than the task's whole limit
    const auto wait = [&](uint64_t exchange) {
        const ScriptTaskServerWait server(exchange);
        std::this_thread::sleep_for(kWait);
    };
    {
        const ScriptTask task(kLimit, ServerWaitAllowance{2, 1h});
        const uint64_t first = NewServerExchange();
        wait(first);
        wait(first);  // the same exchange, read on
        wait(NewServerExchange());
        EXPECT_FALSE(ScriptTaskOverdue());
        wait(NewServerExchange());
        EXPECT_TRUE(ScriptTaskOverdue());
    }
    {
        const ScriptTask task(kLimit, ServerWaitAllowance{10, 30ms});
        const uint64_t first = NewServerExchange();
        wait(first);
        wait(first);  // past the allowance's time, but the exchange started within it
        EXPECT_FALSE(ScriptTaskOverdue());
        wait(NewServerExchange());
        EXPECT_TRUE(ScriptTaskOverdue());
    }
    // Each task has an allowance of its own.
    const ScriptTask next(kLimit, ServerWaitAllowance{1, 1h});
    wait(NewServerExchange());
    EXPECT_FALSE(ScriptTaskOverdue());
}

}  // namespace
}  // namespace platform
