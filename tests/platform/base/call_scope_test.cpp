// The point where the thread's outermost call into the client returns: work queued inside runs there, in
// order, and work that work queues follows it.
#include "platform/base/call_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
            // Work that queues work: it follows, after the queue that is running.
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
                                 "second", "queued by the first"));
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
