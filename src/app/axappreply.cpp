// Reply processing: the page-level keys and statuses of every reply, its children in reply order, and the
// application's object info, applied at once or held for the application's safe point; the bounds on
// replies within replies and on the requests of a chain of replies; the safe point, which runs the work
// held for it in the order the replies gave it.
#include "app/axapp.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/iaxbusobj.h"
#include "app/iaxhistmgr.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxview.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/dispatch_call.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"

namespace {

bool HasProperty(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string ignored;
    return set.GetProperty(name, ignored);
}

}  // namespace

bool CKXAxApp::ProcessRPCResponse(CKXAxObjectBase* errorObject, CKXAxPropertySet& reply) {
    // Page script may hand a reply over from a handler that a reply fired, which may fire it again.
    if (m_replyDepth >= kMaxNestedReplies) {
        RefuseNestedReply(errorObject, u"reply");
        return false;
    }
    struct ReplyLevel {
        explicit ReplyLevel(CKXAxApp& app) : m_app(app), m_previous(std::exchange(app.m_pReply, &m_reply)) {
            m_app.m_replyNestingPeak = std::max(m_app.m_replyNestingPeak, ++m_app.m_replyDepth);
        }
        ~ReplyLevel() {
            --m_app.m_replyDepth;
            m_app.m_pReply = m_previous;
        }
        ReplyLevel(const ReplyLevel&) = delete;
        ReplyLevel& operator=(const ReplyLevel&) = delete;
        CKXAxApp& m_app;
        ReplyInProgress m_reply;
        ReplyInProgress* m_previous;
    };
    const ReplyLevel level(*this);
    // A reply of no chain's starts one: the requests made while it is applied, and all that the work it
    // holds for later brings in turn, draw on one budget.
    const ReplyChainScope chain(*this, m_replyChain ? m_replyChain : std::make_shared<CKXAxReplyChain>());

    const bool timed = m_bEnablePerfHooks && m_spTimer;
    if (timed) {
        int16_t ignored = 0;
        (void)m_spTimer->TimeGotoView(BSTR(m_name), BSTR(u"Have Object Info"), &ignored);
        (void)m_spTimer->TimeServerNotification(BSTR(u"Received Server Notifications"), &ignored);
        (void)m_spTimer->TimePopupApplet(BSTR(u""), BSTR(u"Have Object Info"), &ignored);
    }

    ProcessSessionKeys(reply);

    bool ok = true;
    int objectInfoIndex = -1;
    switch (ApplyReply(errorObject, reply, ok, objectInfoIndex)) {
        case ReplyEnd::Refresh:
            RefreshAfterReply();
            ExecutePendingGotoURL();
            HandleFormSubmitBusyCount(false);
            break;
        case ReplyEnd::ObjectInfo:
            // A navigation the reply recorded runs once its object info is applied: kept, it would refuse
            // every event and every view change from then on.
            if (TakeObjectInfo(*reply.GetChild(objectInfoIndex))) {
                ExecutePendingGotoURL();
            } else if (m_bGotoURL) {
                HoldWork({.kind = CKXAxHeldWork::Kind::GotoURL});
            }
            HandleFormSubmitBusyCount(false);
            break;
        case ReplyEnd::Nothing:
            break;
    }

    if (timed && m_spTimer) {
        int16_t answer = 0;
        const HRESULT hr =
            m_spTimer->TimeServerNotification(BSTR(u"Processed Server Notifications"), &answer);
        KX_ASSERT(SUCCEEDED(hr) && answer != -1);
    }
    return ok;
}

void CKXAxApp::RefuseNestedReply(CKXAxObjectBase* errorObject, std::u16string_view what) {
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
             u"CKXAxApp - %d replies are being applied: a %s within them is refused", m_replyDepth, what);
    if (errorObject) (void)errorObject->SetStatus(u"AppErrNestedRequest", u"");
}

bool CKXAxApp::TakeChainedRequest(CKXAxObjectBase* errorObject) {
    if (!m_replyChain || m_replyChain->TakeRequest()) {
        ++m_requestsStarted;
        return true;
    }
    // The later refusals fail without an error of their own: the caller answers false, and the user, told
    // once, does not get a box for every request that the rest of the chain's replies ask for.
    if (!m_replyChain->TakeRefusalToTell()) return false;
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
             u"CKXAxApp - the replies of one request have started %d requests: the next is refused",
             CKXAxReplyChain::kMaxRequests);
    if (errorObject) (void)errorObject->SetStatus(u"AppErrRequestChain", u"");
    return false;
}

CKXAxApp::ReplyChainScope::ReplyChainScope(CKXAxApp& app, std::shared_ptr<CKXAxReplyChain> chain)
    : m_app(app), m_previous(std::exchange(app.m_replyChain, std::move(chain))) {}

CKXAxApp::ReplyChainScope::~ReplyChainScope() { m_app.m_replyChain = std::move(m_previous); }

void CKXAxApp::InvokeAfterReply(IAxApplet& applet, std::u16string_view method) {
    // A reply that names one method of one applet many times asks for it once.
    if (m_pReply && !m_pReply->askedMethods.emplace(&applet, method).second) return;
    HoldWork({.kind = CKXAxHeldWork::Kind::Method,
              .applet = &applet,
              .life = applet.LifeToken(),
              .text = std::u16string(method)});
    // Outside a call nothing else would take the safe point up.
    if (!IsInsideCall()) PostSafePoint();
}

CKXAxApp::ReplyEnd CKXAxApp::ApplyReply(CKXAxObjectBase* errorObject, CKXAxPropertySet& reply, bool& ok,
                                        int& objectInfoIndex) {
    if (!errorObject) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::ProcessRPCResponse - pErrorObject cannot be NULL.");
        ok = false;
        return ReplyEnd::Refresh;
    }

    std::u16string value;
    if (reply.GetProperty(u"ZORC", value) && !value.empty()) m_strZORCount = value;
    if (reply.GetProperty(u"NewCookie", value) && !SetNewCookie(value)) {
        ok = false;
        return ReplyEnd::Refresh;
    }
    if (HasProperty(reply, u"ErrorLayout")) {
        if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(0);
        m_bObjectInfoLoaded = false;
    }
    if (reply.GetProperty(u"IsTimeout", value) && !value.empty()) m_bSessionTimedOut = value == u"1";
    if (reply.GetProperty(u"AlertMsg", value) && !value.empty()) (void)AlertMessage(value, 0);
    if (reply.GetPropertyOrEmpty(u"AlarmMgr") == u"1" && m_spAlarmMgr) {
        // The page's handler may replace the alarm manager while it runs.
        const platform::CallHold alarms(m_spAlarmMgr.Get());
        if (FAILED(platform::InvokeByName(alarms.Get(), u"NotifyGeneric", {}))) {
            KX_ASSERT_FAILED();
            ok = false;
            return ReplyEnd::Refresh;
        }
    }

    const std::u16string status = reply.GetPropertyOrEmpty(u"Status");
    if (platform::EqualsNoCase(status, u"NonRpc")) {
        // The page is being replaced; nothing else of the reply concerns it.
        m_bNonRpcPage = true;
        (void)OnNonRpcReply();
        return ReplyEnd::Refresh;
    }
    m_bNonRpcPage = false;
    if (status == u"ClosePopup" && !ProcessClosePopup(reply)) {
        ok = false;
        return ReplyEnd::Refresh;
    }

    for (int i = 0; i < reply.GetChildCount(); ++i) {
        CKXAxPropertySet& child = *reply.GetChild(i);
        const std::u16string type = child.GetType();
        if (type == u"Notifications") {
            ProcessNotifications(child);
        } else if (type == u"api") {
            objectInfoIndex = i;
        } else if (type == u"Command Manager") {
            HandToCommandManager(child);
        } else if (type == u"hui") {
            if (m_pHistoryMgr) m_pHistoryMgr->ProcessNavInfo(child);
        } else if (type == u"nci") {
            if (m_pNavCtrlMgr) {
                m_pNavCtrlMgr->ProcessObjectInfo(child);
            } else {
                KX_ASSERT_FAILED();
            }
        }
    }

    if (status == u"Error") {
        if (m_pHistoryMgr) m_pHistoryMgr->GotoPreviousSelection();
        if (HasProperty(reply, u"ClosePopup")) {
            // The errors are shown at once, over the page the popup leaves.
            (void)ClosePopupByX();
            ProcessErrorStatus(errorObject, reply);
            errorObject->ProcessError();
        } else {
            ProcessErrorStatus(errorObject, reply);
        }
    } else if (status == u"NewPage") {
        ok = ProcessNewPage(reply);
    } else if (status == u"NewPopup") {
        if (!ProcessNewPopup(reply)) {
            (void)ClosePopupByX();
            if (IAxApplet* applet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr)
                applet->RefocusActiveControl();
            ok = false;
            return ReplyEnd::Nothing;
        }
    } else if (status == u"NewLayout") {
        ok = ProcessNewLayout(reply);
    } else if (status == u"RefreshLayout") {
        ok = ProcessRefreshLayout(reply);
    } else if (status == u"ConfirmDialog") {
        ok = ProcessConfirmDialog(reply);
    } else if (status == u"ToggleProtocol") {
        ok = ProcessToggleProtocol(reply);
    }
    // The statuses may have run requests; the object info is taken only if it is still there.
    const bool hasObjectInfo = objectInfoIndex >= 0 && objectInfoIndex < reply.GetChildCount() &&
                               reply.GetChild(objectInfoIndex)->GetType() == u"api";
    return hasObjectInfo ? ReplyEnd::ObjectInfo : ReplyEnd::Refresh;
}

bool CKXAxApp::TakeObjectInfo(CKXAxPropertySet& objectInfo) {
    // A page that went applies nothing more; a call still running when it went may bring a reply.
    if (HasLeftPage()) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxApp::TakeObjectInfo - the page went; the object info is dropped");
        return false;
    }
    // The reply of the application's own outermost request, with no client object's call open: the safe
    // point, where the object info nested requests brought goes first, in the order it came.
    if (m_deferObjectInfoCnt <= 0 &&
        (m_requestDepth == 0 || (m_requestDepth == 1 && m_bOutermostRequestOwn))) {
        ProcessDeferredObjectInfo();
        ProcessObjectInfo(objectInfo);
        return true;
    }
    auto held = std::make_unique<CKXAxPropertySet>();
    held->MoveData(objectInfo);
    HoldWork({.kind = CKXAxHeldWork::Kind::ObjectInfo, .objectInfo = std::move(held)});
    return false;
}

void CKXAxApp::HandToCommandManager(CKXAxPropertySet& notifications) {
    if (!m_spCmdMgr) return;
    platform::ComPtr<IKXPropertySet> set;
    if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(notifications, set.Receive()))) {
        KX_ASSERT_FAILED_MSG(
            u"CKXAxApp::ProcessRPCResponse - method call CKXCoPropertySet::MoveDataIntoNewCOM failed.");
        return;
    }
    if (FAILED(m_spCmdMgr->ProcessNotifications(set.Get())))
        KX_ASSERT_FAILED_MSG(
            u"CKXAxApp::ProcessRPCResponse - IKXCommandManager::ProcessNotifications failed.");
}

bool CKXAxApp::OnNonRpcReply() {
    // The page URL comes from the server; as a script literal it can only be a string.
    const std::u16string script =
        platform::Format(u"Top().location.replace(\"%s\")", CKXAxUtil::EscapeJSString(m_strPageURL, false));
    return CKXAxUtil::EvalJS(m_spTopWindow.Get(), script);
}

void CKXAxApp::ProcessErrorStatus(CKXAxObjectBase* errorObject, const CKXAxPropertySet& reply) {
    if (!errorObject) {
        KX_ASSERT_FAILED();
        return;
    }
    if (reply.GetPropertyOrEmpty(u"Status") != u"Error" || reply.GetChildCount() == 0) return;

    const int errorsIndex = reply.FindChildByType(u"Errors", 0);
    if (errorsIndex < 0) return;
    const CKXAxPropertySet& errors = *reply.GetConstChild(errorsIndex);
    for (int i = 0; i < errors.GetChildCount(); ++i) {
        const CKXAxPropertySet& entry = *errors.GetConstChild(i);
        std::u16string code;
        std::u16string message;
        if (entry.GetProperty(u"ErrCode", code) && entry.GetProperty(u"ErrMsg", message))
            (void)errorObject->AddError(code, message, true);
    }
}

bool CKXAxApp::ProcessNewPage(const CKXAxPropertySet& reply) {
    if (reply.GetPropertyOrEmpty(u"Status") != u"NewPage") return true;

    const std::u16string url = reply.GetPropertyOrEmpty(u"URL");
    const std::u16string view = reply.GetPropertyOrEmpty(u"View");
    const std::u16string viewId = reply.GetPropertyOrEmpty(u"ViewId");
    const std::u16string target = reply.GetPropertyOrEmpty(u"Target");

    platform::ComPtr<IHTMLWindow2> window;
    if (target.empty()) {
        if (!GetViewFrame(window.Receive())) {
            KX_ASSERT_FAILED_MSG(u"Failed to retrieve the view frame.");
            return false;
        }
    } else if (!CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), target, window.Receive()) || !window) {
        platform::ComPtr<IHTMLWindow2> clientFrame;
        if (CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), u"top._zorclient", clientFrame.Receive()) &&
            clientFrame)
            (void)CKXAxUtil::GetFrameByName(clientFrame.Get(), target, window.Receive());
        if (!window) {
            KX_ASSERT_FAILED_MSG(u"Failed to find the target window.");
            return false;
        }
    }

    const bool refresh = !view.empty() && viewId.empty() && m_pMainView && m_pMainView->GetName() == view &&
                         url.find(u"ZORCmd=GotoPostedAction") == std::u16string::npos;
    if (!refresh && url.find(u"ZORCmd=Login") != std::u16string::npos) m_bLoginRequested = true;

    SetPendingGotoURL(url, window.Get(), false, view, viewId, refresh);
    return true;
}

bool CKXAxApp::ProcessConfirmDialog(const CKXAxPropertySet& reply) {
    if (reply.GetPropertyOrEmpty(u"Status") != u"ConfirmDialog") return true;

    const std::u16string dialogType = reply.GetPropertyOrEmpty(u"ZORCDGT");
    const std::u16string question = reply.GetPropertyOrEmpty(u"ZORCT");
    bool positive = false;
    if (dialogType == u"ZORYESNO_NODEFAULT" || dialogType == u"ZORYESNO_YESDEFAULT") {
        UINT type = MB_YESNO | MB_ICONQUESTION;
        if (dialogType == u"ZORYESNO_NODEFAULT") type |= MB_DEFBUTTON2;
        if (m_bIsRTL) type |= MB_RTLREADING;
        positive = MessageBox(question, type) == IDYES;
    } else {
        positive = ConfirmMessage(question) == IDOK;
    }

    const std::u16string method = reply.GetPropertyOrEmpty(positive ? u"ZOROM" : u"ZORCMe");
    const std::u16string_view argumentType = positive ? u"ZOROMA" : u"ZORCMA";
    if (method.empty()) return true;

    const int argumentIndex = reply.FindChildByType(argumentType, 0);
    CKXAxPropertySet arguments;
    if (argumentIndex >= 0) arguments = *reply.GetConstChild(argumentIndex);

    const std::u16string viewId = reply.GetPropertyOrEmpty(u"ZORVI");
    const std::u16string appletName = reply.GetPropertyOrEmpty(u"ZORApplet");
    if (viewId.empty() && m_pMainView) {
        if (IAxApplet* applet = m_pMainView->GetApplet(appletName))
            return applet->InvokeMethod(method, arguments);
    }

    const std::u16string service = reply.GetPropertyOrEmpty(u"ZORService");
    arguments.SetProperty(u"ZORCmd", u"InvokeMethod");
    if (!service.empty()) {
        arguments.SetProperty(u"ZORService", service);
    } else {
        arguments.SetProperty(u"ZORVI", viewId);
        arguments.SetProperty(u"ZORView", reply.GetPropertyOrEmpty(u"ZORView"));
        arguments.SetProperty(u"ZORApplet", appletName);
    }
    arguments.SetProperty(u"ZORMethod", method);
    CKXAxPropertySet followUpReply;
    return CallZOR(this, arguments, followUpReply);
}

bool CKXAxApp::ProcessToggleProtocol(const CKXAxPropertySet& reply) {
    if (reply.GetPropertyOrEmpty(u"Status") == u"ToggleProtocol")
        (void)GotoURL(reply.GetPropertyOrEmpty(u"URL"), m_spTopWindow.Get(), false);
    return true;
}

void CKXAxApp::ProcessNotifications(CKXAxPropertySet& notifications) {
    if (notifications.GetType() != u"Notifications") return;
    if (!m_pBusObj) {
        if (m_pMainView && !m_pMainView->GetName().empty()) {
            const std::u16string message =
                platform::Format(u"There's NO BusObj to process server Notifications! Current View[%s]",
                                 m_pMainView->GetName());
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"%s", message);
            KX_ASSERT_FAILED_MSG(message);
        }
        return;
    }
    // A component may change the notifications it is handed; the count is read again each time. A reply
    // of a thousand rows has left the cache by now: the notifications ahead are asked for while one is
    // applied.
    for (int i = 0; i < notifications.GetChildCount(); ++i) {
        notifications.PrefetchChildrenAfter(i);
        CKXAxPropertySet& notification = *notifications.GetChild(i);
        static constexpr CKXAxPropertyName kBusComp(u"bc");
        if (IAxBusComp* busComp = m_pBusObj->GetBusCompByVarName(notification.GetPropertyView(kBusComp)))
            busComp->ProcessNotification(notification);
    }
}

bool CKXAxApp::ProcessRPCInfo(std::u16string_view replyText) {
    CKXAxPropertySet reply;
    (void)reply.DecodeFromString(replyText);
    const RequestScope request(*this, this);
    const bool ok = ProcessRPCResponse(this, reply);
    if (GetErrorCount() > 0) ProcessError();
    return ok;
}

void CKXAxApp::SetDeferObjectInfo(bool defer) {
    if (defer) {
        ++m_deferObjectInfoCnt;
        return;
    }
    if (m_deferObjectInfoCnt <= 0) {
        KX_ASSERT_FAILED();
        return;
    }
    // What was held is taken up from the hidden window, after the call has returned; a request still
    // running below takes it up as it ends.
    if (--m_deferObjectInfoCnt == 0 && m_requestDepth == 0 && HasHeldWork()) PostSafePoint();
}

// ----- The safe point -----

CKXAxApp::ObjectCall::ObjectCall(CKXAxApp& app) : m_app(app), m_hold(app.FaceToHold()) {
    m_app.SetDeferObjectInfo(true);
}

CKXAxApp::ObjectCall::~ObjectCall() { m_app.SetDeferObjectInfo(false); }

CKXAxApp::RequestScope::RequestScope(CKXAxApp& app, const CKXAxObjectBase* errorObject)
    : m_app(app), m_hold(app.FaceToHold()) {
    if (m_app.m_requestDepth++ == 0) m_app.m_bOutermostRequestOwn = errorObject == &m_app;
}

CKXAxApp::RequestScope::~RequestScope() {
    if (--m_app.m_requestDepth > 0 || m_app.m_deferObjectInfoCnt > 0 || !m_app.HasHeldWork()) return;
    // Nothing of the application's own request is left to run; a client object's request still has its
    // object's call to finish.
    if (m_app.m_bOutermostRequestOwn) {
        m_app.RunSafePoint();
    } else {
        m_app.PostSafePoint();
    }
}

void CKXAxApp::TellAfterReply(std::u16string text) {
    HoldWork({.kind = CKXAxHeldWork::Kind::Notice, .text = std::move(text)});
    ScheduleSafePoint();
}

void CKXAxApp::HoldWork(CKXAxHeldWork work) {
    using Kind = CKXAxHeldWork::Kind;
    if (!work.chain) work.chain = m_replyChain;
    if (work.kind == Kind::ObjectInfo) {
        // One object info is held at most: the newest.
        const auto earlier = std::ranges::find(m_heldWork, Kind::ObjectInfo, &CKXAxHeldWork::kind);
        if (earlier != m_heldWork.end()) {
            IAxApplet* activeApplet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
            const std::u16string message = platform::Format(
                u"Override previously deferred ObjectInfo! DeferCounter: %d; View: '%s'; Applet: '%s'",
                m_deferObjectInfoCnt, m_pMainView ? m_pMainView->GetName() : std::u16string(),
                activeApplet ? activeApplet->GetName() : std::u16string());
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"%s", message);
            KX_ASSERT_FAILED_MSG(message);
            m_heldWork.erase(earlier);
        }
    }
    m_heldWork.push_back(std::move(work));
}

const CKXAxPropertySet* CKXAxApp::GetHeldObjectInfo() const {
    const auto held = std::ranges::find(m_heldWork, CKXAxHeldWork::Kind::ObjectInfo, &CKXAxHeldWork::kind);
    return held != m_heldWork.end() ? held->objectInfo.get() : nullptr;
}

void CKXAxApp::PostSafePoint() {
    if (m_bSafePointPosted || m_bSafePointScheduled) return;
    if (m_hAsyncWin && platform::PostMessage(m_hAsyncWin, WM_KARVEL_PROC_DEFERRED_OBJINFO, 0, 0)) {
        m_bSafePointPosted = true;
        SetBusy(true);
        return;
    }
    // The page went with its hidden window.
    ScheduleSafePoint();
}

void CKXAxApp::ScheduleSafePoint() {
    if (m_bSafePointScheduled) return;
    m_bSafePointScheduled = true;
    platform::RunAfterOutermostCall(
        [self = std::weak_ptr<CKXAxApp*>(m_self), hold = platform::ComPtr<IKXApp>(FaceToHold())] {
            const std::shared_ptr<CKXAxApp*> cell = self.lock();
            if (CKXAxApp* app = cell ? *cell : nullptr) {
                app->m_bSafePointScheduled = false;
                app->RunSafePoint();
            }
        });
}

void CKXAxApp::RunSafePoint() {
    // The work held when the safe point begins, in the order the replies gave it. What it holds in turn
    // (the methods its requests' replies name, their object info) waits for the next turn of the message
    // loop, so that a server that asks for more in every reply is asked again once a turn, as a page that
    // reloads itself, and the window stays the user's. A call opened meanwhile (the test of a unit, or a
    // modal loop that took the message up) brings the application back here when it closes.
    // A turn starts at most as many requests as a chain may: replies of many chains (page script that hands
    // over one after another) leave the rest of their work for the next turn.
    const int64_t requestsBefore = m_requestsStarted;
    for (size_t due = m_heldWork.size();
         due > 0 && !m_heldWork.empty() && !IsInsideCall() &&
         m_requestsStarted - requestsBefore < CKXAxHeldWork::kMaxRequestsPerTurn;
         --due) {
        CKXAxHeldWork work = std::move(m_heldWork.front());
        m_heldWork.pop_front();
        // Each piece counts as a request: what its requests bring is held, not applied inside it.
        ++m_requestDepth;
        RunHeldWork(work, due);
        --m_requestDepth;
    }
    if (!IsInsideCall() && HasHeldWork()) PostSafePoint();
}

void CKXAxApp::RunHeldWork(CKXAxHeldWork& work, size_t& due) {
    using Kind = CKXAxHeldWork::Kind;
    const ReplyChainScope chain(*this, work.chain);
    switch (work.kind) {
        case Kind::DeleteClosedPopupApplets:
            DestroyClosedPopupApplets();
            break;
        case Kind::ClearMainView:
            ClearMainView();
            break;
        case Kind::ObjectInfo:
            // After the page went the safe point only lets go: the object info would build views into an
            // application that has none.
            if (!HasLeftPage()) ProcessObjectInfo(*work.objectInfo);
            break;
        case Kind::GotoURL:
            if (HasLeftPage()) {
                ClearPendingGotoURL();
            } else {
                ExecutePendingGotoURL();
            }
            break;
        case Kind::Method:
            if (HasLeftPage() || work.life.expired()) break;
            // Once the chain has been refused a request, the rest of what its replies asked for goes.
            if (work.chain && work.chain->IsRefused()) {
                KX_TRACE(TRACE_WARNING, TRACE_AREA_OM,
                         u"CKXAxApp - the method %s a reply asked for is dropped: its replies have asked too "
                         u"much",
                         work.text);
                break;
            }
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp - the method %s a reply asked for runs",
                     work.text);
            {
                CKXAxPropertySet input;
                (void)work.applet->InvokeMethod(work.text, input);
            }
            break;
        case Kind::Notice:
            ShowNotices(std::move(work.text), due);
            break;
    }
}

void CKXAxApp::ShowNotices(std::u16string first, size_t& due) {
    // The notices that follow one another come in one box, each text once. After the page went nobody
    // reads them.
    std::vector<std::u16string> notices{std::move(first)};
    while (due > 1 && !m_heldWork.empty() && m_heldWork.front().kind == CKXAxHeldWork::Kind::Notice) {
        notices.push_back(std::move(m_heldWork.front().text));
        m_heldWork.pop_front();
        --due;
    }
    std::u16string message;
    for (auto notice = notices.begin(); notice != notices.end(); ++notice) {
        if (std::find(notices.begin(), notice, *notice) == notice) message += *notice + u'\n';
    }
    if (!HasLeftPage()) (void)AlertMessage(message, 0);
}
