// The point where the thread's outermost call into the client returns: work queued inside runs there, in
// order, and work that work queues follows it.
#include "platform/base/call_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using ::testing::ElementsAre;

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

}  // namespace
}  // namespace platform
