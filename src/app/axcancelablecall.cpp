// The cancelable call's states and their moves: each move is one thread's, and writes what only that thread
// writes.
#include "app/axcancelablecall.h"

#include <string_view>
#include <utility>

#include "app/axcancelrpcdialog.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"

namespace {

// In the order of CKXAxCancelableCall::EventId.
constexpr std::u16string_view kEventFailures[CKXAxCancelableCall::kEventCount] = {
    u"Register Event cannot be created",
    u"Cancel Clicked Event cannot be created",
    u"Show Dialog Event cannot be created",
    u"Dialog Ready Event cannot be created",
    u"Request Proceed Event cannot be created",
    u"UnRegister Event cannot be created",
    u"Admin Shutdown Event cannot be created",
    u"Admin Shutdown Complete Event cannot be created",
    u"Admin UI Shutdown Complete Event cannot be created",
    u"Admin UI Shutdown Event cannot be created",
};

}  // namespace

CKXAxCancelableCall::CKXAxCancelableCall(int64_t timeoutMs, std::shared_ptr<AxCancelRPCDialog> dialog)
    : m_timeoutMs(timeoutMs), m_dialog(std::move(dialog)) {}

bool CKXAxCancelableCall::CreateEvents() {
    for (size_t i = 0; i < m_events.size(); ++i) {
        if (i == kCancelClicked) {
            m_events[i] = m_dialog->CancelClickedEvent();
        } else if (i == kDialogReady) {
            m_events[i] = m_dialog->DialogReadyEvent();
        } else {
            m_events[i] = platform::Event::CreateNamed(u"", platform::EventReset::Auto, false);
        }
        if (!m_events[i]) {
            KX_ASSERT_FAILED_MSG(kEventFailures[i]);
            return false;
        }
    }
    return true;
}

void CKXAxCancelableCall::Begin(HWND owner, uint32_t thread, CancelJob job) {
    KX_ASSERT(m_stage == Stage::Idle);
    m_stage = Stage::Registering;
    m_replied = false;
    m_reply.Reset();
    {
        const std::lock_guard guard(m_registrationLock);
        m_registration = Registration{++m_call, owner, thread, std::move(job)};
    }
    (*this)[kRegister].Set();
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - Waiting on Proceed event!");
    (*this)[kRequestProceed].Wait(platform::kWaitForever);
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - Received Proceed event!");
}

void CKXAxCancelableCall::Queued() {
    KX_ASSERT(m_stage == Stage::Registering);
    m_stage = Stage::Waiting;
}

void CKXAxCancelableCall::Complete(bool replied, CKXAxPropertySet reply) {
    if (m_stage == Stage::Abandoned) {
        m_stage = Stage::Idle;
        return;
    }
    KX_ASSERT(m_stage == Stage::Waiting);
    m_stage = Stage::Completed;
    m_replied = replied;
    m_reply = std::move(reply);
}

void CKXAxCancelableCall::Abandon() {
    if (m_stage != Stage::Waiting) return;
    m_stage = Stage::Abandoned;
    // The administration thread sees the call end before its time-out could show the dialog, and asks the
    // web engine, on its own transport, to drop the request, so that the asynchronous call thread, which
    // waits for the reply, ends at once.
    m_abandoned.store(m_call);
    (*this)[kUnRegister].Set();
}

bool CKXAxCancelableCall::Finish(CKXAxPropertySet& reply) {
    const bool replied = m_stage == Stage::Completed && m_replied;
    if (replied) reply = std::move(m_reply);
    m_reply.Reset();
    // An abandoned call is over for the administration already.
    if (m_stage != Stage::Abandoned) {
        m_stage = Stage::Idle;
        (*this)[kUnRegister].Set();
    }
    return replied;
}

bool CKXAxCancelableCall::IsDialogShown() const {
    return m_stage != Stage::Idle && m_dialogShown.load() == m_call;
}

CKXAxCancelableCall::Registration CKXAxCancelableCall::TakeRegistration() const {
    const std::lock_guard guard(m_registrationLock);
    return m_registration;
}
