// What the application holds for its safe point, in one queue in the order the replies gave it, and the
// request budget of a chain of replies. The application (axappreply.cpp) fills the queue and runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "foundation/axprops.h"

class IAxApplet;

// A reply and the replies that the requests made while it is applied, and the work it leaves for the safe
// point, bring in turn, however many turns of the message loop that takes. Together they start at most
// kMaxRequests requests: past that the next one is refused, and the work the chain still holds is
// dropped, so that a server whose every reply asks for two more requests is stopped after a few dozen
// rather than after thousands. The user's own requests start no chain's; their replies each start one.
class CKXAxReplyChain {
public:
    // In the sample application a chain starts one request at most (the start request of the first object
    // info); one whose every reply asks for two more reaches this within six turns of the message loop.
    static constexpr int32_t kMaxRequests = 64;

    // Counts a request of the chain; false past the bound, and the chain is refused from then on.
    bool TakeRequest() {
        if (m_requests >= kMaxRequests) m_refused = true;
        if (m_refused) return false;
        ++m_requests;
        return true;
    }
    bool IsRefused() const { return m_refused; }
    int32_t GetRequestCount() const { return m_requests; }
    // True for the first refusal only: the user is told once that the chain was stopped, however many
    // more requests the handlers its replies fire go on asking for.
    bool TakeRefusalToTell() { return !std::exchange(m_told, true); }

private:
    int32_t m_requests = 0;
    bool m_refused = false;
    bool m_told = false;
};

// One piece of work held for the safe point.
struct CKXAxHeldWork {
    // A turn of the message loop runs held work until it has started this many requests, as a chain may in
    // all; the rest waits for the next turn, so that the window answers the user between turns.
    static constexpr int32_t kMaxRequestsPerTurn = CKXAxReplyChain::kMaxRequests;

    enum class Kind {
        // The closed popup applets are deleted.
        DeleteClosedPopupApplets,
        // The view of a page that went during a call is cleared.
        ClearMainView,
        // A reply's object info is applied: one at most is held, the newest.
        ObjectInfo,
        // The navigation a reply recorded runs (or, after the page went, is dropped).
        GotoURL,
        // An applet's method that a reply named runs.
        Method,
        // The user is told what a reply did to what they typed.
        Notice,
    };

    Kind kind = Kind::Notice;
    // The chain of replies the work comes from; none for work no reply gave.
    std::shared_ptr<CKXAxReplyChain> chain{};
    std::unique_ptr<CKXAxPropertySet> objectInfo{};
    // The method's applet, reached only while its life token lives.
    IAxApplet* applet = nullptr;
    std::weak_ptr<const void> life{};
    // The method, or the notice.
    std::u16string text{};
};
