// Cancelable calls. A request the page marks as cancelable goes through the asynchronous call thread
// while the user-interface thread keeps dispatching messages. The cancel administration's thread starts
// the time-out when the call registers; when it passes, the administration's user-interface thread shows
// the cancel dialog, whose Cancel Query button makes the administration thread send the web engine a
// second request, on a transport of its own, that cancels the first by its cancel id.
//
// The two threads reach the application only through CancelableRequestAdmin, which they hold by shared
// ownership: a thread that does not end within its bound at unload is left to run on.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "app/axapp.h"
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

}  // namespace

// What the administration's threads share with the application: the ten events, the dialog, and the
// current call (its dialog owner and cancel job). The user-interface thread posts the call before it sets
// Register; the other threads take copies of it, so that the next call may be posted while a thread still
// works on the last one (sending its cancel request, say).
struct CancelableRequestAdmin {
    enum EventId {
        kRegister,
        kCancelClicked,
        kShowDialog,
        kDialogReady,
        kRequestProceed,
        kUnRegister,
        kAdminShutdown,
        kAdminShutdownComplete,
        kAdminUIShutdownComplete,
        kAdminUIShutdown,
        kEventCount,
    };

    platform::Event& operator[](EventId id) const { return *events[id]; }

    struct CancelJob {
        std::u16string query;
        std::u16string pageURL;
        std::u16string sessionCookie;
        std::u16string userAgent;
    };
    struct Call {
        HWND owner = nullptr;
        uint32_t thread = 0;  // the user-interface thread, whose wait hears when the dialog shows
        CancelJob job;
    };

    void Post(Call call) {
        std::lock_guard guard(callMutex);
        current = std::move(call);
    }
    Call Current() const {
        std::lock_guard guard(callMutex);
        return current;
    }

    int64_t timeoutMs = 0;
    // While the administration thread waits for the web engine to take a cancel request, which may take up
    // to the transport's receive time-out, it cannot see the next call's Register.
    std::atomic<bool> sendingCancel{false};
    // The page went during the current call: the administration thread sends its cancel request as the call
    // unregisters, so that the unload waits on no server.
    std::atomic<bool> pageGone{false};
    // The current call's dialog has shown: from then on the call waits for the user, who may cancel it.
    std::atomic<bool> dialogShown{false};
    std::array<std::shared_ptr<platform::Event>, kEventCount> events;
    std::shared_ptr<AxCancelRPCDialog> dialog;

private:
    mutable std::mutex callMutex;
    Call current;
};

namespace {

// In the order of CancelableRequestAdmin::EventId.
constexpr std::u16string_view kEventFailures[CancelableRequestAdmin::kEventCount] = {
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

void SendCancelRequest(const CancelableRequestAdmin::CancelJob& job) {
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
    if (m_cancelTimeout < 0 || !m_bCancelAdminRunning || !m_cancelAdmin || m_bInCancelableCall ||
        m_bAsyncRPCPending || m_cancelAdmin->sendingCancel)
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
    const std::shared_ptr<CancelableRequestAdmin> shared = m_cancelAdmin;
    CancelableRequestAdmin& admin = *shared;
    if (m_cancelDialog) m_cancelDialog->PrepareFont();
    if (m_cancelDialog && m_pLocale) {
        m_cancelDialog->SetInitialText(MessageText(u"IDS_CANCELQRY_INITIALTEXT"));
        m_cancelDialog->SetResponseText(MessageText(u"IDS_CANCELQRY_RESPONSETEXT"));
        m_cancelDialog->SetHeaderText(MessageText(u"IDS_CANCELQRY_HEADERTEXT"));
        m_cancelDialog->SetButtonText(MessageText(u"IDS_CANCELQRY_BUTTONTEXT"));
    }
    CancelableRequestAdmin::Call call;
    call.owner = GetBrowserWindowHandle();
    call.thread = platform::GetCurrentThreadId();

    ccf::ScopedLock lock(m_cancelLock);
    m_bInCancelableCall = true;
    m_bCancelableWaitEnded = false;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - Lock for ID:%s!", m_cancelId);
    call.job.query = platform::Format(u"ZORXCmd=%s&%s=%s", u"ZORXCancelQuery", u"ZORXCancelID", m_cancelId);
    call.job.sessionCookie = GetSessionCookie();
    call.job.pageURL = GetPageURL();
    call.job.userAgent = m_strUserAgent;
    admin.Post(std::move(call));

    admin[CancelableRequestAdmin::kRegister].Set();
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - Waiting on Proceed event!");
    admin[CancelableRequestAdmin::kRequestProceed].Wait(platform::kWaitForever);
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - Received Proceed event!");

    bool ok = false;
    m_bCancelableJobDone = false;
    m_bCancelableReplyOk = false;
    m_cancelableReply.Reset();
    if (!CallAsyncRPC(query)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::CallCancelableRPC - Error during the function CallRPC Invocation!");
    } else {
        m_bCancelableJobQueued = true;
        SetAsyncRPCReadyEvent();
        if (WaitForCancelableRPCComplete()) {
            ok = m_bCancelableReplyOk;
            if (ok) reply.MoveData(m_cancelableReply);
            m_cancelableReply.Reset();
        } else {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::CallCancelableRPC - Error during the WaitForCancelableRPCComplete function "
                     u"Invocation!");
        }
    }

    // A wait that the page's unload ended has unregistered the call already.
    const bool pageWent = std::exchange(m_bCancelableWaitEnded, false);
    if (!pageWent) admin[CancelableRequestAdmin::kUnRegister].Set();
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallCancelableRPC - UnLock for ID:%s!", m_cancelId);
    m_bInCancelableCall = false;
    // As on the synchronous way: the page's message area says that the request got no readable answer.
    if (!ok && !pageWent) ReportConnectionFailed();
    return ok;
}

void CKXAxApp::TakeCancelableCompletion() {
    // The reply becomes the call's before the slot is free: page script that runs before the call's wait
    // sees the end (from a dialog's loop, say) may start a navigation, which takes the slot.
    m_bCancelableReplyOk = TakeAsyncRPCResult(m_cancelableReply);
    m_bCancelableJobQueued = false;
    m_bCancelableJobDone = true;
    if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(0);
}

void CKXAxApp::EndCancelableWait() {
    if (!m_bInCancelableCall || m_bCancelableWaitEnded || !m_cancelAdmin) return;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::EndCancelableWait - the page goes during the call %s",
             m_cancelId);
    m_bCancelableWaitEnded = true;
    // The call is over for the administration before its time-out could show the dialog, and its thread
    // asks the web engine, on its own transport, to drop the request, so that the asynchronous call thread,
    // which waits for the reply, ends at once. A server that answers neither holds no thread of the page's:
    // the unload waits for the two threads within its own bounds only.
    m_cancelAdmin->pageGone = true;
    (*m_cancelAdmin)[CancelableRequestAdmin::kUnRegister].Set();
    // The wait takes this message, sees the end and answers.
    (void)platform::PostMessage(nullptr, WM_NULL, 0, 0);
}

bool CKXAxApp::WaitForCancelableRPCComplete() {
    // The server's time (the request has its time-outs), as often as the script task's allowance of such
    // waits lets it: page script that asks one cancelable question after another is stopped at its budget,
    // as one that asks synchronous ones is. Once the cancel dialog shows, the wait is the user's, who may
    // cancel it. Neither is the time of the page script that made the call, nor is the script that runs
    // meanwhile: it runs tasks of its own.
    const platform::ScriptTaskServerWait server(platform::NewServerExchange());
    std::optional<platform::ScriptTaskPause> user;
    MSG message;
    for (;;) {
        if (!user && m_cancelAdmin && m_cancelAdmin->dialogShown) user.emplace();
        // The completion may have been dispatched by any loop inside this one (a modal dialog's, say): the
        // wait reads its job's state, not one message.
        if (m_bCancelableJobDone) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::WaitForCancelableRPCComplete - ASYNC RPC COMPLETED Msg received. returning "
                     u"true!");
            return true;
        }
        if (m_bCancelableWaitEnded) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::WaitForCancelableRPCComplete - the page went. returning false!");
            return false;
        }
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
        const platform::ScriptTaskPause meanwhile;
        platform::TranslateMessage(&message);
        platform::DispatchMessage(&message);
    }
}

bool CKXAxApp::CreateCancelRPCAdmin() {
    if (m_bCancelAdminRunning || m_cancelTimeout < 0) return true;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
             u"CKXAxApp::CreateCancelRPCAdmin - creating Cancelable Request Admin thread");

    std::shared_ptr<CancelableRequestAdmin> admin;
    try {
        admin = std::make_shared<CancelableRequestAdmin>();
    } catch (const std::bad_alloc&) {
        KX_ASSERT_FAILED();
        return false;
    }
    admin->timeoutMs = int64_t{m_cancelTimeout} * 1000;
    admin->dialog = m_cancelDialog;
    if (!admin->dialog) {
        KX_ASSERT_FAILED();
        return false;
    }
    // The dialog sets two of the events; the application's own dialog holds them.
    for (size_t i = 0; i < admin->events.size(); ++i) {
        if (i == CancelableRequestAdmin::kCancelClicked) {
            admin->events[i] = admin->dialog->CancelClickedEvent();
        } else if (i == CancelableRequestAdmin::kDialogReady) {
            admin->events[i] = admin->dialog->DialogReadyEvent();
        } else {
            admin->events[i] = platform::Event::CreateNamed(u"", platform::EventReset::Auto, false);
        }
        if (!admin->events[i]) {
            KX_ASSERT_FAILED_MSG(kEventFailures[i]);
            return false;
        }
    }

    try {
        m_cancelAdminThread = std::make_unique<platform::Thread>([admin] { CancelableReqAdminLoop(admin); });
    } catch (const std::exception&) {
        KX_ASSERT_FAILED_MSG(u"Admin thread cannot be created");
        return false;
    }
    try {
        m_cancelAdminUIThread =
            std::make_unique<platform::Thread>([admin] { CancelableReqAdminUILoop(admin); });
    } catch (const std::exception&) {
        KX_ASSERT_FAILED_MSG(u"Admin UI thread cannot be created");
        // The administration thread alone would never be stopped.
        (*admin)[CancelableRequestAdmin::kAdminShutdown].Set();
        if (!m_cancelAdminThread->Join(kCancelThreadsWaitMs)) m_cancelAdminThread->Abandon();
        m_cancelAdminThread.reset();
        return false;
    }
    m_cancelAdmin = std::move(admin);
    return true;
}

void CKXAxApp::CancelableReqAdminLoop(const std::shared_ptr<CancelableRequestAdmin>& shared) {
    const CancelableRequestAdmin& admin = *shared;
    using Admin = CancelableRequestAdmin;
    const bool comInitialized = SUCCEEDED(CoInitialize());
    KX_ASSERT(comInitialized);

    platform::Event* const idle[] = {&admin[Admin::kRegister], &admin[Admin::kAdminShutdown]};
    platform::Event* const showing[] = {&admin[Admin::kUnRegister], &admin[Admin::kCancelClicked]};
    for (;;) {
        const std::optional<size_t> signalled = platform::WaitAny(idle, platform::kWaitForever);
        if (!signalled) continue;
        if (*signalled == 1) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received shutdown event!");
            break;
        }

        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CancelableReqAdminLoop - Received Register event");
        const Admin::Call call = admin.Current();
        shared->dialogShown = false;
        admin[Admin::kRequestProceed].Set();
        bool cancelSent = false;
        if (admin[Admin::kUnRegister].Wait(admin.timeoutMs)) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received Level 1 UnRegister event");
        } else {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Timedout. showing dialog");
            admin[Admin::kShowDialog].Set();
            admin[Admin::kDialogReady].Wait(platform::kWaitForever);
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received Dialog Ready event");
            // The call's wait takes this message and sees that the user has the dialog now.
            shared->dialogShown = true;
            (void)platform::PostThreadMessage(call.thread, WM_NULL, 0, 0);
            if (platform::WaitAny(showing, platform::kWaitForever) == size_t{1}) {
                KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                         u"CKXAxApp::CancelableReqAdminLoop - Received CancelClicked event");
                shared->sendingCancel = true;
                SendCancelRequest(call.job);
                shared->sendingCancel = false;
                cancelSent = true;
                admin[Admin::kUnRegister].Wait(platform::kWaitForever);
            }

            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - Received Level 2 UnRegister event");
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CancelableReqAdminLoop - Destroying the dialog!");
            if (const HWND dialog = admin.dialog->GetWindow()) {
                KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                         u"CKXAxApp::CancelableReqAdminLoop - Destroyed the dialog!");
                // Sent, so that the dialog has ended before the next call can show it again.
                platform::SendMessage(dialog, WM_DESTROY, 0, 0);
            }
        }
        // The page went during the call: the web engine is asked to drop the request, after the dialog has
        // gone with the page.
        if (shared->pageGone.exchange(false) && !cancelSent) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::CancelableReqAdminLoop - the page went during the call: cancelling it");
            shared->sendingCancel = true;
            SendCancelRequest(call.job);
            shared->sendingCancel = false;
        }
        admin[Admin::kCancelClicked].Reset();
    }

    if (comInitialized) CoUninitialize();
    admin[Admin::kAdminShutdownComplete].Set();
}

void CKXAxApp::CancelableReqAdminUILoop(const std::shared_ptr<CancelableRequestAdmin>& shared) {
    const CancelableRequestAdmin& admin = *shared;
    using Admin = CancelableRequestAdmin;
    platform::Event* const idle[] = {&admin[Admin::kShowDialog], &admin[Admin::kAdminUIShutdown]};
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
        (void)admin.dialog->DoModal(admin.Current().owner);
    }
    admin[Admin::kAdminUIShutdownComplete].Set();
}

void CKXAxApp::TerminateCancelRPCAdmin() {
    if (!m_bCancelAdminRunning) return;
    m_bCancelAdminRunning = false;
    if (!m_cancelAdmin) return;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
             u"CKXAxApp::TerminateCancelRPCAdmin - shutting down Cancelable Request Admin thread");

    using Admin = CancelableRequestAdmin;
    CancelableRequestAdmin& admin = *m_cancelAdmin;
    admin[Admin::kAdminShutdown].Set();
    admin[Admin::kAdminUIShutdown].Set();
    platform::Event* const complete[] = {&admin[Admin::kAdminShutdownComplete],
                                         &admin[Admin::kAdminUIShutdownComplete]};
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
    m_cancelAdmin.reset();
}

void CKXAxApp::DestroyCancelDialogWindow() {
    // Posted: unload must not wait for the administration's user-interface thread.
    if (const HWND dialog = m_cancelDialog ? m_cancelDialog->GetWindow() : nullptr)
        platform::PostMessage(dialog, WM_DESTROY, 0, 0);
}
