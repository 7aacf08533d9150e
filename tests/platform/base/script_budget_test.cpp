#include "platform/base/script_budget.h"

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace platform
