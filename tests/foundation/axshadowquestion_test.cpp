// The one policy for a question put to a page-script shadow: each fate of the question, under each way an
// object meets a handler at fault.
#include "foundation/axshadowquestion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <span>

#include "platform/base/script_budget.h"
#include "platform/com/script_object.h"

namespace {

// Each row gets a fresh shadow, a deadline state and a ShadowFault, and the four flags from
// AskShadow and the handler's run count are compared with the row. An absent or faulty handler is
// judged by the ShadowFault value, while a passed deadline refuses under both values and drops
// nothing.
TEST(ShadowQuestion, EachFateOfTheQuestionHasOneAnswer) {
    // InTime asks without opening a ScriptTask, PastDeadline uses the budget up before asking, and
    // StoppedWhileRunning uses it up inside the handler.
    enum class Task { InTime, PastDeadline, StoppedWhileRunning };
    struct Case {
        const char* name;
        bool hasHandler;
        HRESULT result;  // what the handler's script gives when it runs in time
        Task task;
        ShadowFault fault;
        // allowed, dropHandler, answered, failed
        bool allowed, dropHandler, answered, failed;
        // Zero in the rows past the deadline proves that the handler was not entered; one in the
        // stopped rows proves that it was entered and then cut short.
        int calls;
    };
    const Case cases[] = {
        {"answered", true, S_OK, Task::InTime, ShadowFault::Refuse, true, false, true, false, 1},
        {"no such handler, refusing", false, S_OK, Task::InTime, ShadowFault::Refuse, true, false, false,
         false, 0},
        {"no such handler, dropping", false, S_OK, Task::InTime, ShadowFault::DropHandler, true, true, false,
         false, 0},
        {"at fault, refusing", true, E_FAIL, Task::InTime, ShadowFault::Refuse, false, false, false, true, 1},
        {"at fault, dropping", true, E_FAIL, Task::InTime, ShadowFault::DropHandler, true, true, false, true,
         1},
        {"past the deadline, refusing", true, S_OK, Task::PastDeadline, ShadowFault::Refuse, false, false,
         false, false, 0},
        {"past the deadline, dropping", true, S_OK, Task::PastDeadline, ShadowFault::DropHandler, false,
         false, false, false, 0},
        {"stopped while running, refusing", true, S_OK, Task::StoppedWhileRunning, ShadowFault::Refuse, false,
         false, false, false, 1},
        {"stopped while running, dropping", true, S_OK, Task::StoppedWhileRunning, ShadowFault::DropHandler,
         false, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const platform::ComPtr<platform::ScriptObject> shadow = platform::ScriptObject::Create();
        // A shadow that lacks the handler is a case of its own, apart from the null shadow asked
        // at the end.
        if (c.hasHandler) {
            shadow->SetFunction(u"OnPreCheck", [&](std::span<VARIANT>, VARIANT* value) {
                ++calls;
                // Spinning here uses up the 50 ms budget, so the check below fails the handler
                // after its run has been counted.
                if (c.task == Task::StoppedWhileRunning) {
                    while (!platform::ScriptTaskOverdue()) {
                    }
                }
                // Page script fails at once once its task is past its deadline.
                if (platform::ScriptTaskOverdue()) return DISP_E_EXCEPTION;
                if (value) *value = VARIANT(BSTR(u"fine"));
                return c.result;
            });
        }
        const VARIANT args[] = {VARIANT(BSTR(u"Quote"))};
        ShadowAnswer answer;
        if (c.task == Task::InTime) {
            answer = AskShadow(shadow.Get(), u"OnPreCheck", args, c.fault);
        } else {
            const platform::ScriptTask task(std::chrono::milliseconds(c.task == Task::PastDeadline ? 0 : 50));
            // The wait ends once the budget is reported as overdue, so the question cannot slip in
            // before the 0 ms deadline counts as passed.
            while (c.task == Task::PastDeadline && !platform::ScriptTaskOverdue()) {
            }
            answer = AskShadow(shadow.Get(), u"OnPreCheck", args, c.fault);
        }
        EXPECT_EQ(c.allowed, answer.allowed);
        EXPECT_EQ(c.dropHandler, answer.dropHandler);
        EXPECT_EQ(c.answered, answer.answered);
        EXPECT_EQ(c.failed, answer.failed);
        if (c.answered) {
            EXPECT_EQ(answer.value.bstrVal(), u"fine");
        }
        EXPECT_EQ(c.calls, calls);
    }
    // Without a shadow nobody is asked.
    const ShadowAnswer none = AskShadow(nullptr, u"OnPreCheck", {}, ShadowFault::Refuse);
    // Even ShadowFault::Refuse lets the action through here, since there is no handler that could
    // object.
    EXPECT_TRUE(none.allowed);
    EXPECT_FALSE(none.answered);
}

}  // namespace
