// The asynchronous call thread and the hidden window. A request handed to the thread is sent over the
// thread's own transport while the user-interface thread goes on; the thread reports completion by
// posting a registered message to the hidden window, which also turns work that must not run inside a
// script call into later work on the user-interface thread.
//
// The thread shares only its events and the job slot with the application, by shared ownership: a thread
// that does not end within its bound at unload is left to run on and never reaches freed memory.
#include <mutex>
#include <system_error>
#include <utility>

#include "app/axapp.h"
#include "app/axcancelablecall.h"
#include "app/iaxview.h"
#include "foundation/axconsttables.h"
#include "foundation/axshadowquestion.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/com/apartment.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// How long the thread waits for the caller's preparations before it reports the completion, and how
// long unload waits for the thread to end, twice.
constexpr int64_t kCallerReadyWaitMs = 10000;
constexpr int64_t kShutdownWaitMs = 10000;

std::u16string EncodedText(const CKXAxPropertySet& set) {
    std::u16string text;
    (void)set.EncodeAsString(text, false);
    return text;
}

}  // namespace

struct CKXAxApp::AsyncRPCThreadContext {
    std::shared_ptr<platform::Event> request;
    std::shared_ptr<platform::Event> callerReady;
    std::shared_ptr<platform::Event> shutdownComplete;
    std::shared_ptr<AsyncRPCArgs> args;
    HWND window = nullptr;
};

void CKXAxApp::CreateAsyncRPC() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CreateAsyncRPC - creating RPC thread");

    const auto makeEvent = []() -> std::shared_ptr<platform::Event> {
        try {
            return std::make_shared<platform::Event>(platform::EventReset::Auto, false);
        } catch (const std::bad_alloc&) {
            KX_ASSERT_FAILED();
            return nullptr;
        }
    };
    m_hAsyncRPCEvent = makeEvent();
    m_hAsyncRPCReadyEvent = makeEvent();
    m_hAsyncRPCShutdownEvent = makeEvent();
    // The thread cannot run without all three.
    if (!m_hAsyncRPCEvent || !m_hAsyncRPCReadyEvent || !m_hAsyncRPCShutdownEvent) return;

    AsyncRPCThreadContext context{m_hAsyncRPCEvent, m_hAsyncRPCReadyEvent, m_hAsyncRPCShutdownEvent,
                                  m_asyncRPCArgs, m_hAsyncWin};
    try {
        m_asyncRPCThread = std::make_unique<platform::Thread>([context] { RPCAsyncMainLoop(context); });
    } catch (const std::exception&) {
        KX_ASSERT_FAILED();
        return;
    }
    m_bAsyncRPCInitialized = true;
}

bool CKXAxApp::CallAsyncRPC(std::u16string_view query) {
    if (!m_bAsyncRPCInitialized) return false;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallAsyncRPC - queuing up a job for RPC thread");
    if (!m_bSessionOK) return false;
    // One job at a time, until its completion has been handled: the thread writes the reply into the slot.
    if (m_bAsyncRPCPending || m_asyncRPCArgs->m_op != ZOR_ASYNC_RPC_UNDEF) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::CallAsyncRPC - a job is still pending");
        return false;
    }

    AsyncRPCArgs& args = *m_asyncRPCArgs;
    {
        const std::lock_guard guard(args.m_lock);
        args.m_strQuery = query;
        args.m_strSessionCookie = GetSessionCookie();
        args.m_strPageURL = GetPageURL();
        args.m_strUA = m_strUserAgent;
        args.m_outPS.Reset();
        args.m_bRetVal = false;
    }
    args.m_op = ZOR_ASYNC_RPC_CONNECT;
    m_bAsyncRPCPending = true;

    if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(1);
    m_hAsyncRPCEvent->Set();
    return true;
}

bool CKXAxApp::CallZORAsync(const CKXAxPropertySet& request) {
    if (!TakeChainedRequest(this)) {
        ProcessError();
        return false;
    }
    CKXAxPropertySet copy(request);
    m_bObjectInfoLoaded = false;
    // An asynchronous request is never cancelable: it carries no cancel id.
    SetDefaultRPCArgs(copy);
    std::u16string query;
    copy.GetQueryString(query);
    if (!CallAsyncRPC(query)) return false;
    // Its reply belongs to the chain that asked for it.
    m_asyncReplyChain = m_replyChain;
    return true;
}

void CKXAxApp::RPCAsyncMainLoop(const AsyncRPCThreadContext& context) {
    const bool comInitialized = SUCCEEDED(CoInitialize());
    KX_ASSERT(comInitialized);

    // Without a transport the thread still answers every job, with a failure, so that no caller waits
    // for a completion that never comes.
    platform::ComPtr<rpcconnect> transport = CreateRPC();
    if (!transport)
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::RPCAsyncMainLoop - failure to acquire RPC instance.");

    AsyncRPCArgs& args = *context.args;
    for (;;) {
        context.request->Wait(platform::kWaitForever);
        const AsyncRPCOp op = args.m_op;
        if (op == ZOR_ASYNC_RPC_TERMINATE) break;
        if (op != ZOR_ASYNC_RPC_CONNECT) continue;

        std::u16string pageURL;
        std::u16string cookie;
        std::u16string userAgent;
        std::u16string query;
        {
            const std::lock_guard guard(args.m_lock);
            pageURL = args.m_strPageURL;
            cookie = args.m_strSessionCookie;
            userAgent = args.m_strUA;
            query = args.m_strQuery;
        }
        bool sent = false;
        CKXAxPropertySet reply;
        int32_t opened = 0;
        if (transport && SUCCEEDED(transport->OpenSession(pageURL, cookie, userAgent, opened)) && opened) {
            std::u16string replyText;
            sent = SUCCEEDED(transport->Send(query, replyText));
            if (!sent) replyText.clear();
            // A reply that is empty or does not decode is no answer, as on the synchronous way: nothing of
            // it is taken.
            if (!DecodeReply(std::move(replyText), reply)) sent = false;
        }
        {
            const std::lock_guard guard(args.m_lock);
            args.m_outPS.MoveData(reply);
            args.m_bRetVal = sent;
        }

        // A terminate that came meanwhile stays in the slot, and no caller will get ready any more.
        AsyncRPCOp expected = ZOR_ASYNC_RPC_CONNECT;
        if (args.m_op.compare_exchange_strong(expected, ZOR_ASYNC_RPC_UNDEF))
            context.callerReady->Wait(kCallerReadyWaitMs);
        platform::PostMessage(context.window, WM_KARVEL_ASYNC_RPC_COMPLETED, 0, 0);
    }

    // The transport and COM go first, so that the thread has ended in all but name once unload sees the
    // shutdown-complete event.
    transport.Reset();
    if (comInitialized) CoUninitialize();
    context.shutdownComplete->Set();
}

void CKXAxApp::TerminateAsyncRPC() {
    if (!m_bAsyncRPCInitialized) return;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::TerminateAsyncRPC - shutting down RPC thread");
    m_bAsyncRPCInitialized = false;

    m_asyncRPCArgs->m_op = ZOR_ASYNC_RPC_TERMINATE;
    m_hAsyncRPCEvent->Set();
    bool ended = false;
    for (int attempt = 0; attempt < 2 && !ended; ++attempt) {
        ended = m_hAsyncRPCShutdownEvent->Wait(kShutdownWaitMs);
        if (!ended)
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::TerminateAsyncRPC - timout waiting on RPC thread.");
    }
    // A thread still inside a server call is left to end by itself.
    if (!ended || !m_asyncRPCThread->Join(kShutdownWaitMs)) m_asyncRPCThread->Abandon();
    m_asyncRPCThread.reset();
}

bool CKXAxApp::TakeAsyncRPCResult(CKXAxPropertySet& reply) {
    AsyncRPCArgs& args = *m_asyncRPCArgs;
    bool ok = false;
    {
        const std::lock_guard guard(args.m_lock);
        ok = args.m_bRetVal;
        reply.MoveData(args.m_outPS);
    }
    m_bAsyncRPCPending = false;
    return ok;
}

LRESULT CKXAxApp::AsyncWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_pAsyncWinProc || hwnd != m_hAsyncWin)
        return platform::DefWindowProc(hwnd, message, wParam, lParam);

    if (message == WM_KARVEL_EXECUTE_GOTOURL) {
        ExecutePendingGotoURL();
    } else if (message == WM_KARVEL_ASYNC_RPC_COMPLETED && m_cancelableCall && m_cancelableCall->OwnsJob()) {
        // A cancelable call's reply, whichever message loop dispatched the completion: the call takes it
        // from the slot, or, when its wait ended without it, nobody does.
        TakeCancelableCompletion();
    } else if (message == WM_KARVEL_ASYNC_RPC_COMPLETED) {
        // The reply leaves the slot first: processing it may queue the next job.
        CKXAxPropertySet reply;
        const ReplyChainScope chain(*this, std::exchange(m_asyncReplyChain, nullptr));
        if (TakeAsyncRPCResult(reply)) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, GotoViewTraceTexts[1], EncodedText(reply));
            const RequestScope request(*this, this);
            (void)ProcessRPCResponse(this, reply);
            if (GetErrorCount() > 0) ProcessError();
        } else {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::CallServerApp - CallZORAsync reported an error.");
            ++m_lostReplies;
            SetStatus(u"AppErrCommunication", u"");
            ProcessError();
        }
        if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(0);
    } else if (message == WM_TIMER && wParam == kLayoutReportTimer) {
        OnLayoutReportDue();
    } else if (message == WM_KARVEL_EVENTCANCELCLEAR) {
        ClearEventCancellation();
    } else if (message == WM_KARVEL_PROC_DEFERRED_OBJINFO) {
        if (std::exchange(m_bSafePointPosted, false)) SetBusy(false);
        // Taken up once the call that dispatched the message (a modal loop's, say) has returned too.
        ScheduleSafePoint();
    } else if (message == WM_KARVEL_DEFER_APPLET_LOAD) {
        IAxApplet* applet = TakeDeferredAppletLoad(lParam);
        platform::ComPtr<IDispatch> shadow;
        if (applet && SUCCEEDED(applet->GetShadow(shadow.Receive())) && shadow) {
            if (!AskShadow(shadow.Get(), u"OnLoad", {}, ShadowFault::Refuse).answered)
                KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Error during the function OnLoad Invocation!");
        }
    }
    return platform::CallWindowProc(m_pAsyncWinProc, hwnd, message, wParam, lParam);
}

void CKXAxApp::HandleFormSubmitBusyCount(bool increment) {
    if (increment) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"Increment Busy State Count to cover whole Form Submit op");
        ++m_submitBusyCount;
        if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(1);
        return;
    }
    // One end undoes every increment.
    for (; m_submitBusyCount > 0; --m_submitBusyCount) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"Ending Submit Form Busy State Loop");
        if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(0);
    }
}
