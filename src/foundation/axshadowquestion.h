// The one policy for a question a client object (the application, an applet, a business component, a
// service) puts to its page-script shadow before it acts, and for a question the page cannot answer.
//
// - A handler the shadow lacks is not asked: the action goes on.
// - A question the page cannot answer now, its script task being past its deadline before the call or
//   stopped at the deadline during it, is a no for this action only: the handler is not at fault, and it
//   is asked again next time.
// - A handler that fails by itself (its script throws) is the page's fault. Each object says how it meets
//   that fault (ShadowFault): by refusing the action, or by going on without the handler for good.
// - A notification (OnLoad, ReInit) takes the same road, whatever it does with the answer: it is not sent
//   past the deadline, and the shadow is held for the call.
//
//     const ShadowAnswer answer = AskShadow(shadow, u"OnPreSetFieldValue", args, ShadowFault::DropHandler);
//     if (answer.dropHandler) ... stop raising the event ...
//     if (!answer.allowed) return false;
//     ... read answer.value when answer.answered ...
#pragma once

#include <span>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// How an object meets a handler that fails by itself.
enum class ShadowFault {
    // The action does not go on; the handler is asked again next time.
    Refuse,
    // The action goes on as if the handler had not been asked, and the object stops asking it.
    DropHandler,
};

struct ShadowAnswer {
    // The action may go on, as far as the question's fate goes (the handler's own answer aside).
    bool allowed = true;
    // The object stops asking the handler.
    bool dropHandler = false;
    // The handler answered: its answer is in `value`.
    bool answered = false;
    // The handler failed by itself (not for want of time).
    bool failed = false;
    VARIANT value;
};

// Calls the shadow's handler by name with the arguments, holding the shadow for the call, and answers by
// the policy above. A null shadow is not asked.
ShadowAnswer AskShadow(IDispatch* shadow, std::u16string_view handler, std::span<const VARIANT> args,
                       ShadowFault fault);
