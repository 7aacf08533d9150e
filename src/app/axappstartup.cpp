// Start-up and tear-down: how the application takes the page's top window and document and creates its
// command manager, processes object info held back, and how it leaves the page: telling the web engine
// that it unloads or logs off, clearing the main view, stopping its threads and keeping the request
// number for the next page.
#include <algorithm>
#include <utility>

#include "app/axapp.h"
#include "app/iaxbusobj.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxview.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/base/format.h"
#include "platform/com/class_registry.h"
#include "platform/com/ole_control.h"

namespace {

// The small window that carries a request to the web engine while the page goes away; it closes itself.
constexpr std::u16string_view kHiddenWindowName = u"hiddenWin";
constexpr std::u16string_view kHiddenWindowFeatures = u"left=10000,top=10000,width=150,height=100";
constexpr std::u16string_view kHiddenWindowCloseScript = u"window.opener = window.self; self.close ();";
constexpr int32_t kHiddenWindowLifetimeMs = 6000;

}  // namespace

void CKXAxApp::SetDocument(IHTMLDocument2* document) {
    if (!document) {
        KX_ASSERT_FAILED_MSG(u"pDoc is NULL.");
        return;
    }
    platform::ComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(window.Receive())) || !window) {
        KX_ASSERT_FAILED_MSG(u"get_parentWindow failed.");
        return;
    }
    if (m_spTopWindow) {
        KX_ASSERT_FAILED_MSG(u"Overriding m_spTopWindow.");
        m_spTopWindow.Reset();
    }
    if (FAILED(window->get_top(m_spTopWindow.Receive())) || !m_spTopWindow) {
        m_spTopWindow.Reset();
        KX_ASSERT_FAILED_MSG(u"failed to retrieve m_spTopWindow.");
        return;
    }
    if (m_spTopDoc) {
        KX_ASSERT_FAILED_MSG(u"Overriding m_spTopDoc.");
        m_spTopDoc.Reset();
    }
    if (FAILED(m_spTopWindow->get_document(m_spTopDoc.Receive())) || !m_spTopDoc) {
        m_spTopDoc.Reset();
        KX_ASSERT_FAILED_MSG(u"failed to retrieve m_spTopDoc.");
    }
    // A page's frame that shows the application's start page (a view's layout redirected there) makes a
    // second application inside the page: its constructor took the current application's place, which the
    // page's controls and popups still need to reach the page's own.
    GiveWayToPagesApplication();
}

void CKXAxApp::SetClientSite(IOleClientSite* site) {
    if (!m_spCmdMgr) {
        const HRESULT hr = CoCreateInstance(CLSID_CoCommandManager, IKXCommandManager::kIid,
                                            reinterpret_cast<void**>(m_spCmdMgr.Receive()));
        KX_ASSERT(SUCCEEDED(hr) && m_spCmdMgr);
    }
    if (m_spCmdMgr) {
        platform::ComPtr<IOleObject> control;
        // Without the site the command manager hears nothing of the browser: no busy state for the
        // application's page loads and no question before the user leaves.
        if (SUCCEEDED(m_spCmdMgr.As(&control)) && FAILED(control->SetClientSite(site)))
            KX_ASSERT_FAILED_MSG(u"The command manager could not take the client site.");
    }
    m_hTopLevelBrowserWnd = CKXAxUtil::GetTopLevelBrowserHWND(site);
    m_hShellBrowserWnd = CKXAxUtil::GetShellBrowserHWND(site);
}

void CKXAxApp::ProcessDeferredObjectInfo() {
    if (m_deferObjectInfoCnt > 0) {
        KX_ASSERT_FAILED_MSG(u"m_deferObjectInfoCnt is not cleared!");
        m_deferObjectInfoCnt = 0;
    }
    const auto held = std::ranges::find(m_heldWork, CKXAxHeldWork::Kind::ObjectInfo, &CKXAxHeldWork::kind);
    if (held == m_heldWork.end()) return;
    CKXAxHeldWork work = std::move(*held);
    m_heldWork.erase(held);
    const ReplyChainScope chain(*this, std::move(work.chain));
    ProcessObjectInfo(*work.objectInfo);
}

void CKXAxApp::OnUnload(AxUnloadMode mode) {
    if (m_bUnloaded || m_bUnloading) return;
    m_bUnloading = true;
    // Object info held for the safe point is for a page that is going.
    std::erase_if(m_heldWork,
                  [](const CKXAxHeldWork& work) { return work.kind == CKXAxHeldWork::Kind::ObjectInfo; });
    // The page may go while a cancelable call waits for its reply (the user closes the tab): the call
    // answers as cancelled, so that the wait does not outlast the page.
    EndCancelableWait();

    if (m_bEnablePerfHooks && m_spTimer) {
        int16_t ignored = 0;
        (void)m_spTimer->GetTimerAnalysis(&ignored);
    }
    // The timer holds the application's automation face for the user action id: letting it go here ends
    // that cycle, so the application goes with its page.
    m_bEnablePerfHooks = false;
    m_spTimer.Reset();

    if (m_spPopupWin) {
        VARIANT_BOOL closed = VARIANT_FALSE;
        if (FAILED(m_spPopupWin->get_closed(&closed))) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::Onunload could not get the status of popup window ");
        } else if (closed == VARIANT_FALSE) {
            m_pPopup->m_eState = PopupUnloadedE;
            if (!ResetPopupWindowMarker())
                KX_ASSERT_FAILED_MSG(u"CKXAxApp::Onunload could not reset the popup window msg ");
            if (FAILED(m_spPopupWin->close()))
                KX_ASSERT_FAILED_MSG(u"CKXAxApp::Onunload could not close the popup window ");
        }
    }

    SetCOMObject(nullptr);

    if (m_spCAS) {
        if (FAILED(m_spCAS->OnUnload())) {
            KX_ASSERT_FAILED();
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::OnUnload - failed to call OnUnload on ZOR Automation interface");
        }
        m_spCAS.Reset();
    }

    // A page that a non-RPC reply replaces has already left the session's road. A page that goes during
    // a call (the call that waited above, or one whose script closed the page) leaves its view to the safe
    // point: the call still uses its applets.
    if (!m_bNonRpcPage) {
        if (IsInsideCall()) {
            HoldWork({.kind = CKXAxHeldWork::Kind::ClearMainView});
        } else {
            ClearMainView();
        }
        // An application that never had its first object info has no page address to tell.
        if (m_bInitialized) UnloadApp(mode);
    }

    TerminateAsyncRPC();
    TerminateCancelRPCAdmin();
    DestroyCancelDialogWindow();

    DestroyHiddenWindow();

    KX_TRACE(TRACE_INFO, TRACE_AREA_CCF, u"Calling TerminateTracer From OnUnload");
    CKXClientTracer::GetInstance().Terminate();

    if (m_spCmdMgr) {
        (void)m_spCmdMgr->Enable(0);
        // The page is going: the manager stops listening to the browser and lets go of the application,
        // which would otherwise keep itself alive through it.
        platform::ComPtr<IOleObject> control;
        if (SUCCEEDED(m_spCmdMgr.As(&control))) (void)control->SetClientSite(nullptr);
    }
    // The page's thread bar, menus and toolbars hold the application as it holds them: with the page
    // going, the application lets go of them, or neither would ever end.
    m_spThreadbar.Reset();
    m_spThreadbarSpan.Reset();
    m_toolbarMap.Reset();
    m_menuMap.Reset();
    // Likewise the process-wide current application, which held the application's face and which the page's
    // next application replaces anyway.
    ReleaseAxApp(m_pCurrentApp);
    m_bUnloaded = true;
    // The process-wide current application holds this application's face: once the page lets it go, the
    // face and the application end, and with them the module's last lock.
    LeaveCurrentApplication();

    // The next page of the same session finds the request number in "_krn" for ten seconds.
    if (m_bUseCookie && mode == AxUnloadMode::Unload) {
        const std::u16string script =
            u"var expiry = new Date(); expiry.setTime(expiry.getTime() + 10000); document.cookie='_krn=' + "
            u"'" +
            CKXAxUtil::EscapeJSString(m_strRequestNumber, true) +
            u"' + ';expires=' + expiry.toGMTString() + ';'";
        if (!CKXAxUtil::EvalJS(m_spTopWindow.Get(), script)) {
            KX_ASSERT_FAILED_MSG(
                u"Either the Cookie creation is having some problem, or the JavaScript code has a syntax "
                u"error.");
        }
    }
}

// Picture decoding keeps no process-wide state (platform/gdi/picture.h), so unload has none to shut down.
void CKXAxApp::UnloadApp(AxUnloadMode mode) {
    const std::u16string_view preload =
        (m_pLayoutHandler && !m_pLayoutHandler->IsPreloadDisabled(AxLayoutTypeViewE)) ? u"1" : u"0";
    m_spMsgSuppressionObj.Reset();
    const auto reportNoTopWindow = [] {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::UnloadApp - Invalid state. Top window is NULL.");
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::UnloadApp - Invalid state. Top window is NULL.");
    };

    if (mode != AxUnloadMode::Unload) {
        // From now on no request reaches the transport.
        m_bSessionOK = false;
        m_spShadow.Reset();
        std::u16string url = m_strPageURL + platform::Format(u"?ZORCmd=Logoff&ZORTS=%I64d&ZORPreLd=%s",
                                                             CKXAxUtil::GetCurrentTimeMillis(), preload);
        if (!m_bUseCookie) CKXAxUtil::AddURLParam(url, m_strCookieName, m_strSessionId, false);
        // A user who leaves the application takes its top window away: the log-off goes from a window of
        // its own.
        if (mode == AxUnloadMode::Logoff) {
            (void)GotoURL(url, m_spTopWindow.Get(), false);
        } else if (!m_spTopWindow) {
            reportNoTopWindow();
        } else {
            if (mode == AxUnloadMode::LogoffClosedByX)
                CKXAxUtil::AddURLParam(url, u"AppClosedByX", u"1", false);
            OpenInHiddenWindow(url);
        }
        return;
    }

    // After a session time-out the web engine has nothing left to unload.
    if (m_bSessionTimedOut) return;
    if (!m_spTopWindow) {
        reportNoTopWindow();
        return;
    }
    std::u16string url =
        m_strPageURL + platform::Format(u"?ZORCmd=UnloadApp&ZORTS=%I64d&ZORLT=%s&ZORPreLd=%s",
                                        CKXAxUtil::GetCurrentTimeMillis(),
                                        CKXAxUtil::URLEncode(m_strLoginTimestamp), preload);
    if (!m_bUseCookie) CKXAxUtil::AddURLParam(url, m_strCookieName, m_strSessionId, false);
    CKXAxUtil::AddURLParam(url, u"KRN", m_strRequestNumber, false);
    OpenInHiddenWindow(url);
}

void CKXAxApp::OpenInHiddenWindow(const std::u16string& url) {
    platform::ComPtr<IHTMLWindow2> window;
    HRESULT hr = m_spTopWindow->open(BSTR(url), BSTR(kHiddenWindowName), BSTR(kHiddenWindowFeatures),
                                     VARIANT_FALSE, window.Receive());
    if (SUCCEEDED(hr) && !window) hr = E_FAIL;
    if (FAILED(hr)) {
        const std::u16string message = platform::Format(
            u"CKXAxApp::UnloadApp - IDispatch::QueryInterface (IHTMLWindow2...) failed.  HR=[0x%x]", hr);
        KX_ASSERT_FAILED_MSG(message);
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"%s", message);
        return;
    }
    VARIANT_BOOL closed = VARIANT_FALSE;
    if (FAILED(window->get_closed(&closed)) || closed != VARIANT_FALSE) return;
    int32_t timerId = 0;
    hr = window->setTimeout(BSTR(kHiddenWindowCloseScript), kHiddenWindowLifetimeMs, VARIANT(u"JavaScript"),
                            &timerId);
    if (FAILED(hr)) {
        const std::u16string message =
            platform::Format(u"CKXAxApp::UnloadApp - Unable to SetTimeout on logout window.  HR=[0x%x]", hr);
        KX_ASSERT_FAILED_MSG(message);
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"%s", message);
    }
}

bool CKXAxApp::Logoff(AxUnloadMode mode) {
    KX_ASSERT(mode != AxUnloadMode::Unload);
    if (m_pMainView && !m_pMainView->SetActiveApplet(nullptr, false)) return false;
    OnUnload(mode);
    return true;
}

bool CKXAxApp::LogOffOnAppExit(bool bClosedByX) {
    // The user moved to another address: the login cookie must not let the next visit in unasked.
    if (!bClosedByX) {
        platform::ComPtr<IHTMLLocation> location;
        BSTR pathname;
        if (!m_spTopDoc) {
            KX_ASSERT_FAILED();
        } else if (FAILED(m_spTopDoc->get_location(location.Receive())) || !location ||
                   FAILED(location->get_pathname(&pathname))) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxApp::LogOffOnAppExit, Couldnot delete the login cookie. User moved to different "
                     u"URL!\n");
        } else {
            const std::u16string& path = pathname.Text();
            const std::u16string cookie =
                u"start.zor=; expires=Thu, 1 Jan 1970 01:00:00 GMT; path=" + path.substr(0, path.rfind(u'/'));
            (void)m_spTopDoc->put_cookie(BSTR(cookie));
            KX_TRACE(
                TRACE_INFO, TRACE_AREA_OM,
                u"CKXAxApp::LogOffOnAppExit, Deleted the login cookie. User moved to different URL:%s!\n",
                cookie);
        }
    }
    return Logoff(bClosedByX ? AxUnloadMode::LogoffClosedByX : AxUnloadMode::LogoffOnExit);
}

void CKXAxApp::ClearMainView() {
    if (!m_pMainView) return;
    const bool ownsBusObj = m_pBusObj && m_pMainView->GetBusObj() == m_pBusObj.get();
    if (!ownsBusObj) KX_ASSERT_FAILED_MSG(u"Invalid BusObj pointer in CKXAxApp::ClearMainView();");

    (void)ClearPopup();
    // The closed popup applets go before the view whose applets opened them.
    DestroyClosedPopupApplets();

    // The view lets go of its business object as it dies, so the view goes first.
    m_pMainView.reset();
    if (ownsBusObj) m_pBusObj.reset();
    m_oldActApltName.clear();
    m_oldActCtrlName.clear();
}
