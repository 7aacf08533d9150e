// The request road: the application's methods, the standard request keys, the synchronous request and
// the single HTTP exchange.
#include <utility>

#include "app/axapp.h"
#include "app/iaxbusobj.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlocaleobject.h"
#include "app/iaxservice.h"
#include "app/iaxview.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/format.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"

namespace {

// How long the connection-failed text stays in the page's message area.
constexpr int32_t kConnectionFailedMessageMs = 4000;

bool HasPropertyValue(const CKXAxPropertySet& set, std::u16string_view name, std::u16string_view value) {
    std::u16string actual;
    return set.GetProperty(name, actual) && actual == value;
}

bool RequestHas(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string ignored;
    return set.GetProperty(name, ignored);
}

// At the moment of the call, whichever window has the keyboard.
bool IsShiftDown() { return platform::GetAsyncKeyState(VK_SHIFT) < 0; }

}  // namespace

bool CKXAxApp::InvokeMethod(std::u16string_view method, CKXAxPropertySet& input) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::InvokeMethod() Method[%s]", method);

    // The command manager announces that the top browser leaves the application's address: the method
    // that follows ("CanLeaveMainView") runs without the shadow's pre-event.
    if (method == u"SetNonKarvelUrlState") {
        m_bNonKarvelUrlState = true;
        return true;
    }

    bool handled = false;
    bool ok = true;
    if (!m_bNonKarvelUrlState) ok = FirePreInvokeMethod(method, input, handled);
    m_bNonKarvelUrlState = false;

    if (handled) return ok;
    if (!ok) return false;

    MarkNamedQueryCancelable(method, input);
    if (!DispatchNamedMethod(method, input)) return false;
    return FireInvokeMethod(method, input);
}

void CKXAxApp::MarkNamedQueryCancelable(std::u16string_view method, CKXAxPropertySet& input) {
    if (m_cancelTimeout >= 0 && method == u"ExecuteNamedQuery" && m_pMainView &&
        m_pMainView->GetDpqFlag() != u"1") {
        input.SetProperty(u"crpc", u"1");
    }
}

bool CKXAxApp::DispatchNamedMethod(std::u16string_view method, CKXAxPropertySet& input) {
    if (method == u"Print") return Print();

    if (method == u"CanLeaveMainView") {
        if (HasPropertyValue(input, u"CommitCustomControl", u"1") && !CommitCustomControls()) return false;
        return CanLeaveMainView();
    }
    if (method == u"LogOffOnAppExit") return LogOffOnAppExit(HasPropertyValue(input, u"ClosedByX", u"1"));
    if (method == u"Logoff") return Logoff(AxUnloadMode::Logoff);
    if (method == u"GotoApplicationMenu") return GotoApplicationMenu();
    if (method == u"GotoAppletMenu") return ShowActiveAppletMenu();
    if (IsNavMethod(method)) return InvokeNavMethod(method);

    if (method == u"AboutView" && IsShiftDown()) {
        ShowViewCacheMode();
        return true;
    }

    IAxApplet* activeApplet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
    if (method == u"SaveQuery" || method == u"SaveQueryAs") {
        if (activeApplet) {
            IAxBusComp* busComp = activeApplet->GetBusComp();
            if (busComp && busComp->IsInQueryState()) {
                CKXAxPropertySet empty;
                (void)activeApplet->InvokeMethod(u"PostChanges", empty);
            }
        }
    } else if (method == u"ExecuteNamedQuery") {
        if (activeApplet) {
            CKXAxPropertySet empty;
            if (!activeApplet->InvokeMethod(u"ImplicitCommit", empty)) return false;
        }
    }

    std::u16string result;
    const bool ok = CallServerApp(method, input, result);
    // The page asks whether its address bar may be hidden; "TRUE" refuses the call.
    if (ok && method == u"GetProfileAttr" && HasPropertyValue(input, u"attrName", u"GetJSAddBarDisable") &&
        (result == u"TRUE" || result == u"True")) {
        return false;
    }
    return ok;
}

bool CKXAxApp::CallServerApp(std::u16string_view method, const CKXAxPropertySet& input,
                             std::u16string& result) {
    result.clear();
    std::u16string encodedInput;
    input.EncodeAsString(encodedInput, false);

    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORMethod", method);
    request.SetProperty(u"ZORIPS", encodedInput);

    CKXAxPropertySet reply;
    bool ok = CallZOR(this, request, reply);
    if (ok) {
        // The reply came back and was processed, but the server may still report that the method itself
        // failed: its errors are shown below, and the caller must not take the call for done (a named query
        // that failed would otherwise stay shown as the current one).
        if (reply.GetPropertyOrEmpty(u"Status") == u"Error")
            ok = false;
        else
            result = reply.GetPropertyOrEmpty(u"Result");
    } else {
        // "%" would be read as a conversion of the trace format.
        std::u16string traced = encodedInput;
        std::replace(traced.begin(), traced.end(), u'%', u' ');
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::CallServerApp - call to CallZOR failed. Method[%s], Args [%s]", method, traced);
        // A failure that no error of its own explains is one of the link to the server, unless the chain of
        // replies the request belongs to was refused, which the user has been told of already.
        if (GetErrorCount() == 0 && !(m_replyChain && m_replyChain->IsRefused()))
            SetStatus(u"AppErrCommunication", u"");
    }
    ProcessError();
    return ok;
}

bool CKXAxApp::CallZOR(CKXAxObjectBase* errorObject, const CKXAxPropertySet& request,
                       CKXAxPropertySet& reply) {
    // A request whose reply could not be applied is not sent: the server would do what it asks for
    // nothing; nor is one past the budget of the chain of replies that asks for it. The caller reads the
    // refusal as a reply with errors, not as a server that did not answer.
    const bool nestedTooDeep = m_replyDepth >= kMaxNestedReplies;
    if (nestedTooDeep) RefuseNestedReply(errorObject, u"request");
    if (nestedTooDeep || !TakeChainedRequest(errorObject)) {
        reply.Reset();
        reply.SetProperty(u"Status", u"Error");
        return false;
    }
    const RequestScope scope(*this, errorObject);
    CKXAxPropertySet copy(request);
    SetDefaultRPCArgs(copy);

    const bool cancelable = IsCancelable(copy);
    std::u16string query;
    copy.GetQueryString(query);

    if (cancelable) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CallZOR -CallCancelableRPC Invocation for ID:%s!",
                 m_cancelId);
        if (!CallCancelableRPC(query, reply)) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::CallZOR - Error during the function CallCancelableRPC Invocation for %s!",
                     m_cancelId);
            reply.Reset();
            ++m_lostReplies;
            return false;
        }
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxApp::CallZOR -CallCancelableRPC Invoked successfully for ID:%s!", m_cancelId);
    } else if (!CallRPC(query, reply)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::CallZOR - Error during the function CallRPC Invocation!");
        reply.Reset();
        ++m_lostReplies;
        return false;
    }

    if (!ProcessRPCResponse(errorObject, reply)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::CallZOR - Error during the function ProcessRPCResponse Invocation!");
        return false;
    }
    return true;
}

bool CKXAxApp::IsUnanswered(const CKXAxPropertySet& reply) {
    return reply.GetPropertyCount() == 0 && reply.GetChildCount() == 0;
}

void CKXAxApp::SetDefaultRPCArgs(CKXAxPropertySet& request) {
    request.SetProperty(u"ZORRPC", u"1");
    AddStandardRPCArgs(request);
}

void CKXAxApp::SetRequestCount(int32_t count) { m_strZORCount = platform::Format(u"%d", count); }

void CKXAxApp::AddStandardRPCArgs(CKXAxPropertySet& request) {
    request.SetProperty(u"ZORC", m_strZORCount);
    if (!m_bUseCookie) request.SetProperty(m_strCookieName, m_strSessionId);
    request.SetProperty(u"KRN", m_strRequestNumber);

    KX_ASSERT(m_pHistoryMgr);
    if (m_pHistoryMgr && !m_pHistoryMgr->GetHistoryNavFlag()) request.SetProperty(u"ZORBNAV", u"1");

    IAxApplet* activeApplet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
    if (!PopupCountsAsOpen() && activeApplet && !HasPropertyValue(request, u"ZORBS", u"1")) {
        // A key the caller put counts as given, even when its value is empty.
        if (!RequestHas(request, u"ZORActiveApplet"))
            request.SetProperty(u"ZORActiveApplet", activeApplet->GetName());
        if (!RequestHas(request, u"ZORActiveView"))
            request.SetProperty(u"ZORActiveView", m_pMainView->GetName());
    }
}

bool CKXAxApp::PopupCountsAsOpen() const {
    return m_spPopupWin && m_pPopup && m_pPopup->m_eState != PopupHiddenE &&
           m_pPopup->m_eState != PopupUnloadedE;
}

bool CKXAxApp::CallRPC(std::u16string_view query, CKXAxPropertySet& reply) {
    bool ok = false;
    if (!m_bSessionOK) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::CallRPC - User session has timed out.");
    } else if (!m_spRPC) {
        KX_ASSERT_FAILED_MSG(u"Failed to create an instance of RPC for client-server commnunication.");
    } else {
        int32_t opened = 0;
        std::u16string replyText;
        if (FAILED(m_spRPC->OpenSession(m_strPageURL, GetSessionCookie(), m_strUserAgent, opened)) ||
            !opened) {
            KX_ASSERT_FAILED_MSG(u"Failed to open a session for RPC.");
        } else if (FAILED(m_spRPC->Send(query, replyText))) {
            KX_ASSERT_FAILED_MSG(u"Failed to send the data to server.");
        } else {
            // A reply that was no RPC reply arrives as the encoded {Status: "NonRpc"} and decodes.
            ok = DecodeReply(std::move(replyText), reply);
        }
    }
    if (ok) return true;
    ReportConnectionFailed();
    return false;
}

bool CKXAxApp::DecodeReply(std::u16string text, CKXAxPropertySet& reply) {
    // An empty text, or the encoded empty set, would pass for a success with nothing to say: a write
    // would take its changes for saved, a method or a navigation for done, although the server never said
    // so. A server that did what was asked says so at least by the reply's status.
    if (text.empty()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::DecodeReply - the reply is empty.");
        return false;
    }
    // The decoded texts are slices of the received text itself; a text that does not decode leaves the
    // reply empty.
    if (!reply.DecodeFromString(CKXAxPropertyText::Adopt(std::move(text)))) return false;
    if (IsUnanswered(reply)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::DecodeReply - the reply holds nothing.");
        reply.Reset();
        return false;
    }
    return true;
}

void CKXAxApp::ReportConnectionFailed() {
    if (m_pLocale) {
        ShowMessage(MessageText(u"AppErrConnectionFailed"), kConnectionFailedMessageMs);
    } else {
        KX_ASSERT_FAILED();
    }
}

bool CKXAxApp::CallZORAsString(std::u16string_view request, bool isQueryText, std::u16string& reply) {
    CKXAxPropertySet requestSet;
    // What the text holds goes out; a text that does not parse sends what was read of it.
    if (isQueryText) {
        CKXAxUtil::ParseQueryString(request, requestSet);
    } else {
        (void)requestSet.DecodeFromString(request);
    }

    CKXAxPropertySet replySet;
    if (!CallZOR(this, requestSet, replySet)) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::CallZORAsString - method call CallZOR failed.");
        return false;
    }
    return replySet.EncodeAsString(reply, false);
}

bool CKXAxApp::InvokeServiceMethod(std::u16string_view service, std::u16string_view method,
                                   CKXAxPropertySet& input, CKXAxPropertySet& output) {
    // The use GetService takes is kept: the service stays registered for the application's life.
    IAxService* serviceObject = GetService(service);
    if (!serviceObject) {
        KX_ASSERT_FAILED();
        return false;
    }
    const bool ok = serviceObject->InvokeMethod(method, input, output);
    KX_ASSERT(ok);
    return ok;
}

bool CKXAxApp::InvokeAppletMethod(std::u16string_view view, std::u16string_view applet,
                                  std::u16string_view method, CKXAxPropertySet& input) {
    if (!view.empty() || !m_pMainView) {
        KX_ASSERT_FAILED_MSG(platform::Format(u"CKXAxApp::InvokeAppletMethod - cannot find View '%s'", view));
        return false;
    }
    IAxApplet* target = m_pMainView->GetApplet(applet);
    if (!target) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"CKXAxApp::InvokeAppletMethod - cannot find Applet '%s' in View '%s'", applet, view));
        return false;
    }
    return target->InvokeMethod(method, input);
}
