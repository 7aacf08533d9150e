#include "foundation/axshadowquestion.h"

#include "platform/base/script_budget.h"
#include "platform/com/call_hold.h"
#include "platform/com/dispatch_call.h"

ShadowAnswer AskShadow(IDispatch* shadow, std::u16string_view handler, std::span<const VARIANT> args,
                       ShadowFault fault) {
    ShadowAnswer answer;
    if (!shadow) return answer;
    // Past the task's deadline the handler's script would fail at once, through no fault of its own.
    if (platform::ScriptTaskOverdue()) {
        answer.allowed = false;
        return answer;
    }
    // The handler may give its object another shadow, letting this one go while it runs.
    const platform::CallHold held(shadow);
    const HRESULT hr = platform::InvokeByName(held.Get(), handler, args, &answer.value);
    if (SUCCEEDED(hr)) {
        answer.answered = true;
        return answer;
    }
    answer.value = VARIANT();
    if (hr == DISP_E_UNKNOWNNAME) {
        answer.dropHandler = fault == ShadowFault::DropHandler;
    } else if (platform::ScriptTaskOverdue()) {
        // Stopped at the deadline before it answered: no answer, and no fault of the handler's.
        answer.allowed = false;
    } else {
        answer.failed = true;
        answer.allowed = fault == ShadowFault::DropHandler;
        answer.dropHandler = fault == ShadowFault::DropHandler;
    }
    return answer;
}
