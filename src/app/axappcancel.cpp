// Cancelable calls. A request the page marks as cancelable goes through the asynchronous call thread
// while the user-interface thread keeps dispatching messages. The cancel administration's thread starts
// the time-out when the call registers; when it passes, the administration's user-interface thread shows
// the cancel dialog, whose Cancel Query button makes the administration thread send the web engine a
// second request, on a transport of its own, that cancels the first by its cancel id.
//
// The two threads reach the application only through the call (CKXAxCancelableCall), which they hold by
// shared ownership: a thread that does not end within its bound at unload is left to run on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "app/axapp.h"
#include "app/axcancelablecall.h"
#include "app/axcancelrpcdialog.h"
#include "app/iaxlocaleobject.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/script_budget.h"
#include "platform/base/text.h"
#include "platform/com/apartment.h"
#include "platform/kernel/thread.h"
#include "platform/ui/message_loop.h"

namespace {

constexpr int64_t kCancelThreadsWaitMs = 10000;

// A cancel id names one request among all that the pages of a session send, whichever process sends
// them: the cancel of one page must never reach another page's request sent in the same second. It is
// the time in seconds, as the web engine's logs read it, followed by nine digits that no other request of
// this process had (a count) and that a process starts at random, so that two processes seldom meet.
std::u16string NewCancelId(int64_t seconds) {
    static std::atomic<uint64_t> next = [] {
        std::random_device device;
        return (uint64_t{device()} << 32) | device();
    }();
    constexpr uint64_t kSerials = 1'000'000'000;
    constexpr size_t kSerialDigits = 9;
    const std::u16string serial =
        platform::ToU16(static_cast<int64_t>(next.fetch_add(1, std::memory_order_relaxed) % kSerials));
    return platform::ToU16(seconds) + std::u16string(kSerialDigits - serial.size(), u'0') + serial;
}

using Call = CKXAxCancelableCall;

void SendCancelRequest(const Call::CancelJob& job) {
    platform::ComPtr<rpcconnect> transport = CKXAxApp::CreateRPC();
    if (!transport) {
        KX_ASSERT_FAILED_MSG(u"failed to acquire RPC instance.");
        return;
    }
    int32_t opened = 0;
    std::u16string reply;
    if (FAILED(transport->OpenSession(job.pageURL, job.sessionCookie, job.userAgent, opened)) || !opened) {
        KX_ASSERT_FAILED_MSG(u"Failed to open a session for Cancel RPC.");
    } else if (FAILED(transport->Send(job.query, reply))) {
        KX_ASSERT_FAILED_MSG(u"Failed to send the cancel RPC request.");
    } else {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CancelableReqAdminLoop - Cancel RPC is successful");
    }
}

// Whose time the wait of a cancelable call takes. The server's, as long as the running script task's
// allowance lets an exchange wait on it (the request has time-outs of its own); the user's, once the cancel
// dialog shows, for the user may cancel the call; else the task's, whose deadline then ends the wait. What
// the wait dispatches meanwhile is not the task's either: it runs as tasks of its own.
class CancelableWaitTime {
public:
    explicit CancelableWaitTime(const Call& call) : m_call(call), m_server(platform::NewServerExchange()) {}

    // The wait is the user's from the moment the dialog shows.
    void Follow() {
        if (!m_user && m_call.IsDialogShown()) m_user.emplace();
    }
    // The wait is the task's, and the task's time is up.
    bool Overdue() const { return platform::ScriptTaskOverdue(); }
    // While the wait is the task's, a message wakes it when the task's time is up.
    void WakeAtTheDeadline() {
        const std::optional<std::chrono::milliseconds> left = platform::ScriptTaskTimeLeft();
        if (!left) {
            m_wake.reset();
        } else if (!m_wake || m_wake->Woke()) {
            m_wake.emplace(platform::GetCurrentThreadId(), *left + std::chrono::milliseconds(1));
        }
    }
    void Dispatch(const MSG& message) const {
        const platform::ScriptTaskPause meanwhile;
        platform::TranslateMessage(&message);
        platform::DispatchMessage(&message);
    }

private:
    // Posts the thread a message once the time has passed, on the clock script tasks are timed by (which a
    // test's clock does not drive).
    class Wake {
    public:
        Wake(uint32_t thread, std::chrono::milliseconds after)
            : m_state(std::make_shared<State>()), m_thread([state = m_state, thread, after] {
                  std::unique_lock lock(state->mutex);
                  if (state->stopped.wait_for(lock, after, [&] { return state->stop; })) return;
                  state->woke = true;
                  (void)platform::PostThreadMessage(thread, WM_NULL, 0, 0);
              }) {}
        ~Wake() {
            {
                const std::lock_guard lock(m_state->mutex);
                m_state->stop = true;
            }
            m_state->stopped.notify_all();
            if (!m_thread.Join(kCancelThreadsWaitMs)) m_thread.Abandon();
        }
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;

        bool Woke() const {
            const std::lock_guard lock(m_state->mutex);
            return m_state->woke;
        }

    private:
        struct State {
            std::mutex mutex;
            std::condition_variable stopped;
            bool stop = false;
            bool woke = false;
        };
        const std::shared_ptr<State> m_state;
        platform::Thread m_thread;
    };

    const Call& m_call;
    const platform::ScriptTaskServerWait m_server;
    std::optional<platform::ScriptTaskPause> m_user;
    std::optional<Wake> m_wake;
};

}  // namespace

std::shared_ptr<AxCancelRPCDialog> CKXAxApp::CreateCancelDialog() {
    try {
        return std::make_shared<AxCancelRPCDialog>();
    } catch (const std::bad_alloc&) {
        KX_ASSERT_FAILED();
        return nullptr;
    }
}

bool CKXAxApp::IsCancelable(CKXAxPropertySet& request) {
    // A request made from the message loop of a cancelable call, while an asynchronous job holds the one
    // job slot, or while the administration still sends the last call's cancel request, goes the
    // synchronous way: the call would wait for the administration without taking messages.
    if (m_cancelTimeout < 0 || !m_cancelableCall ||
        m_cancelableCall->GetStage() != CKXAxCancelableCall::Stage::Idle || m_bAsyncRPCPending ||
        m_cancelableCall->IsSendingCancel())
        return false;

    std::u16string value;
    bool cancelable = request.GetProperty(u"crpc", value);
    if (!cancelable && request.GetProperty(u"ZORIPS", value)) {
        CKXAxPropertySet input;
        (void)input.DecodeFromString(value);
        cancelable = input.GetProperty(u"crpc", value);
    }
    if (!cancelable) return false;

    m_cancelId = NewCancelId(platform::CurrentClock().UnixTimeSeconds());
    request.SetProperty(u"ZORXCancelID", m_cancelId);
    return true;
}

bool CKXAxApp::CallCancelableRPC(std::u16string_view query, CKXAxPropertySet& reply) {
    // Held: the page may go during the wait, and its unload stops the administration.
    const std::shared_ptr<CKXAxCancelableCall> shared = m_cancelableCall;
    CKXAxCancelableCall& call = *shared;
    if (m_cancelDialog) m_cancelDialog->PrepareFont();
    if (m_cancelDialog && m_pLocale) {
        m_cancelDialog->SetInitialText(MessageText(u"IDS_CANCELQRY_INITIALTEXT"));
        m_cancelDialog->SetResponseText(MessageText(u"IDS_CANCELQRY_RESPONSETEXT"));
        m_cancelDialog->SetHeaderText(MessageText(u"IDS_CANCELQRY_HEADERTEXT"));
        m_cancelDialog->SetButtonText(MessageText(u"IDS_CANCELQRY_BUTTONTEXT"));
    }
    const HWND owner = GetBrowserWindowHandle();

    ccf::ScopedLock lock(m_cancelLock);
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - Lock for ID:%s!", m_cancelId);
    call.Begin(owner, platform::GetCurrentThreadId(),
               {platform::Format(u"ZORXCmd=%s&%s=%s", u"ZORXCancelQuery", u"ZORXCancelID", m_cancelId),
                GetPageURL(), GetSessionCookie(), m_strUserAgent});

    if (!CallAsyncRPC(query)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::CallCancelableRPC - Error during the function CallRPC Invocation!");
    } else {
        call.Queued();
        SetAsyncRPCReadyEvent();
        if (!WaitForCancelableRPCComplete())
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::CallCancelableRPC - Error during the WaitForCancelableRPCComplete function "
                     u"Invocation!");
    }

    const bool pageWent = call.GetStage() == CKXAxCancelableCall::Stage::Abandoned && HasLeftPage();
    const bool ok = call.Finish(reply);
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - UnLock for ID:%s!", m_cancelId);
    // As on the synchronous way: the page's message area says that the request got no readable answer.
    if (!ok && !pageWent) ReportConnectionFailed();
    return ok;
}

void CKXAxApp::TakeCancelableCompletion() {
    // The reply becomes the call's before the slot is free: page script that runs before the call's wait
    // sees the end (from a dialog's loop, say) may start a navigation, which takes the slot.
    CKXAxPropertySet reply;
    const bool replied = TakeAsyncRPCResult(reply);
    m_cancelableCall->Complete(replied, std::move(reply));
    if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(0);
}

void CKXAxApp::EndCancelableWait() {
    if (!m_cancelableCall || m_cancelableCall->GetStage() != CKXAxCancelableCall::Stage::Waiting) return;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::EndCancelableWait - the page goes during the call %s",
             m_cancelId);
    // A server that answers neither the call nor its cancel request holds no thread of the page's: the
    // unload waits for the two threads within its own bounds only.
    m_cancelableCall->Abandon();
    // The wait takes this message, sees the end and answers.
    (void)platform::PostMessage(nullptr, WM_NULL, 0, 0);
}

bool CKXAxApp::WaitForCancelableRPCComplete() {
    using Stage = CKXAxCancelableCall::Stage;
    CKXAxCancelableCall& call = *m_cancelableCall;
    CancelableWaitTime time(call);
    MSG message;
    for (;;) {
        time.Follow();
        // The completion may have been dispatched by any loop inside this one (a modal dialog's, say): the
        // wait reads its call's stage, not one message.
        if (call.GetStage() == Stage::Completed) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::WaitForCancelableRPCComplete - ASYNC RPC COMPLETED Msg received. returning "
                     u"true!");
            return true;
        }
        if (call.GetStage() != Stage::Waiting) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::WaitForCancelableRPCComplete - the page went. returning false!");
            return false;
        }
        if (time.Overdue()) {
            // The script that made the call is stopped at its deadline: the call is cancelled with it.
            KX_TRACE(
                TRACE_ERROR, TRACE_AREA_OM,
                u"CKXAxApp::WaitForCancelableRPCComplete - the script task's time is up. returning false!");
            call.Abandon();
            return false;
        }
        time.WakeAtTheDeadline();
        const int got = platform::GetMessage(&message, nullptr, 0, 0);
        if (got == -1) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::WaitForCancelableRPCComplete - Error during the GetMessage Invocation!");
            return false;
        }
        if (got == 0) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::WaitForCancelableRPCComplete - WM_QUIT Msg received. returning false!");
            // The loop outside must see it too.
            platform::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        // The completion too: the hidden window hands it to this call (TakeCancelableCompletion).
        time.Dispatch(message);
    }
}

bool CKXAxApp::CreateCancelRPCAdmin() {
    if (m_cancelableCall || m_cancelTimeout < 0) return true;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
             u"CKXAxApp::CreateCancelRPCAdmin - creating Cancelable Request Admin thread");
    if (!m_cancelDialog) {
        KX_ASSERT_FAILED();
        return false;
    }
    std::shared_ptr<CKXAxCancelableCall> call;
    try {
        call = std::make_shared<CKXAxCancelableCall>(int64_t{m_cancelTimeout} * 1000, m_cancelDialog);
    } catch (const std::bad_alloc&) {
        KX_ASSERT_FAILED();
        return false;
    }
    if (!call->CreateEvents()) return false;

    try {
        m_cancelAdminThread = std::make_unique<platform::Thread>([call] { CancelableReqAdminLoop(call); });
    } catch (const std::exception&) {
        KX_ASSERT_FAILED_MSG(u"Admin thread cannot be created");
        return false;
    }
    try {
        m_cancelAdminUIThread =
            std::make_unique<platform::Thread>([call] { CancelableReqAdminUILoop(call); });
    } catch (const std::exception&) {
        KX_ASSERT_FAILED_MSG(u"Admin UI thread cannot be created");
        // The administration thread alone would never be stopped.
        (*call)[Call::kAdminShutdown].Set();
        if (!m_cancelAdminThread->Join(kCancelThreadsWaitMs)) m_cancelAdminThread->Abandon();
        m_cancelAdminThread.reset();
        return false;
    }
    m_cancelableCall = std::move(call);
    return true;
}

void CKXAxApp::CancelableReqAdminLoop(const std::shared_ptr<CKXAxCancelableCall>& shared) {
    CKXAxCancelableCall& admin = *shared;
    const bool comInitialized = SUCCEEDED(CoInitialize());
    KX_ASSERT(comInitialized);

    platform::Event* const idle[] = {&admin[Call::kRegister], &admin[Call::kAdminShutdown]};
    platform::Event* const showing[] = {&admin[Call::kUnRegister], &admin[Call::kCancelClicked]};
    const auto sendCancel = [&admin](const Call::CancelJob& job) {
        admin.SetSendingCancel(true);
        SendCancelRequest(job);
        admin.SetSendingCancel(false);
    };
    for (;;) {
        const std::optional<size_t> signalled = platform::WaitAny(idle, platform::kWaitForever);
        if (!signalled) continue;
        if (*signalled == 1) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received shutdown event!");
            break;
        }

        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CancelableReqAdminLoop - Received Register event");
        const Call::Registration call = admin.TakeRegistration();
        admin[Call::kRequestProceed].Set();
        bool cancelSent = false;
        if (admin[Call::kUnRegister].Wait(admin.GetTimeoutMs())) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received Level 1 UnRegister event");
        } else {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Timedout. showing dialog");
            admin[Call::kShowDialog].Set();
            admin[Call::kDialogReady].Wait(platform::kWaitForever);
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received Dialog Ready event");
            // The call's wait takes this message and sees that the user has the dialog now.
            admin.SetDialogShown(call.call);
            (void)platform::PostThreadMessage(call.thread, WM_NULL, 0, 0);
            if (platform::WaitAny(showing, platform::kWaitForever) == size_t{1}) {
                KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                         u"CKXAxApp::CancelableReqAdminLoop - Received CancelClicked event");
                sendCancel(call.job);
                cancelSent = true;
                admin[Call::kUnRegister].Wait(platform::kWaitForever);
            }

            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received Level 2 UnRegister event");
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CancelableReqAdminLoop - Destroying the dialog!");
            if (const HWND dialog = admin.Dialog().GetWindow()) {
                KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                         u"CKXAxApp::CancelableReqAdminLoop - Destroyed the dialog!");
                // Sent, so that the dialog has ended before the next call can show it again.
                platform::SendMessage(dialog, WM_DESTROY, 0, 0);
            }
        }
        // The user-interface thread gave the call up (the page went, or its script's time is up): the web
        // engine is asked to drop the request, after the dialog has gone.
        if (admin.IsAbandoned(call.call) && !cancelSent) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - the call was given up: cancelling it");
            sendCancel(call.job);
        }
        admin[Call::kCancelClicked].Reset();
    }

    if (comInitialized) CoUninitialize();
    admin[Call::kAdminShutdownComplete].Set();
}

void CKXAxApp::CancelableReqAdminUILoop(const std::shared_ptr<CKXAxCancelableCall>& shared) {
    const CKXAxCancelableCall& admin = *shared;
    platform::Event* const idle[] = {&admin[Call::kShowDialog], &admin[Call::kAdminUIShutdown]};
    for (;;) {
        const std::optional<size_t> signalled = platform::WaitAny(idle, platform::kWaitForever);
        if (!signalled) continue;
        if (*signalled == 1) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminUILoop - Received shutdown event!");
            break;
        }
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxApp::CancelableReqAdminUILoop - Received show dialog event!");
        (void)admin.Dialog().DoModal(admin.TakeRegistration().owner);
    }
    admin[Call::kAdminUIShutdownComplete].Set();
}

void CKXAxApp::TerminateCancelRPCAdmin() {
    if (!m_cancelableCall) return;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
             u"CKXAxApp::TerminateCancelRPCAdmin - shutting down Cancelable Request Admin thread");

    CKXAxCancelableCall& admin = *m_cancelableCall;
    admin[Call::kAdminShutdown].Set();
    admin[Call::kAdminUIShutdown].Set();
    platform::Event* const complete[] = {&admin[Call::kAdminShutdownComplete],
                                         &admin[Call::kAdminUIShutdownComplete]};
    const bool ended = platform::WaitAll(complete, kCancelThreadsWaitMs);
    if (!ended) {
        KX_TRACE(
            TRACE_ERROR, TRACE_AREA_OM,
            u"CKXAxApp::TerminateCancelRPCAdmin - timedout waiting on Cancelable Request Admin and Admin UI "
            u"shutdown complete events.");
    }
    // Threads that did not end are left to end by themselves.
    for (std::unique_ptr<platform::Thread>* thread : {&m_cancelAdminThread, &m_cancelAdminUIThread}) {
        if (*thread && (!ended || !(*thread)->Join(kCancelThreadsWaitMs))) (*thread)->Abandon();
        thread->reset();
    }
    m_cancelableCall.reset();
}

void CKXAxApp::DestroyCancelDialogWindow() {
    // Posted: unload must not wait for the administration's user-interface thread.
    if (const HWND dialog = m_cancelDialog ? m_cancelDialog->GetWindow() : nullptr)
        platform::PostMessage(dialog, WM_DESTROY, 0, 0);
}
