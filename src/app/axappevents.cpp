// The script shadows of applets and business components in the view-shadow frame, the command manager's
// busy state, the gate that every user-interface event from page script passes, and the small services
// around them: keyboard-navigation commands, printing, whether the main view may be left, the recorded
// GotoURL, the main view's saved scroll state and the view's cache source.
#include "app/axapp.h"

#include <memory>
#include <vector>

#include "app/iaxlayouthandler.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxview.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxjgenctrl.h"
#include "platform/base/format.h"
#include "platform/com/dispatch_call.h"
#include "platform/ui/message_loop.h"

namespace {

// The custom controls' notification that hands their value over to the applet.
constexpr int32_t kCustomControlCommit = 3;

// The kinds of navigation control that the keyboard commands focus.
constexpr int kNavCtrlScreenTabs = 1;
constexpr int kNavCtrlVisibility = 2;
constexpr int kNavCtrlViewTabs = 3;
constexpr int kNavCtrlSubViewTabs = 4;

constexpr int kLayoutLoading = 1;

constexpr std::u16string_view kUnknownUserAgent = u"User Agent Unknown";

}  // namespace

// ----- Script shadows -----

bool CKXAxApp::CreateJSShadow(std::u16string_view name, std::u16string_view faceExpression,
                              std::u16string_view shadowInfo) {
    // The constructor of the shadow's class, then the script files that define it.
    CKXAtlStringArray files;
    // The class goes into the script as code: it must be a script name.
    if (!CKXAxUtil::DecodeStringArray(shadowInfo, files) || files.GetCount() < 2 ||
        !CKXAxUtil::IsScriptName(files[0])) {
        KX_ASSERT_FAILED_MSG(u"Invalid shadow info in CKXAxApp::CreateJSShadow()!");
        return false;
    }
    platform::ComPtr<IHTMLDocument2> document;
    if (!m_spViewShadowFrame || FAILED(m_spViewShadowFrame->get_document(document.Receive())) || !document) {
        KX_ASSERT_FAILED_MSG(u"Failed to get View shadow doc in CKXAxApp::CreateJSShadow()!");
        return false;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CreateJSShadow(): Creating shadow for %s!", name);

    // The object's name comes from the server as data: it names the window variable through a quoted
    // member name, so that no name can end the statement.
    const std::u16string variable = u"window[\"" + CKXAxUtil::EscapeJSString(name, false) + u"_Shadow\"]";
    const std::u16string script = u"try { " + variable + u" = new " + files[0] + u" (" +
                                  std::u16string(faceExpression) + u") } catch (e) { " +
                                  std::u16string(faceExpression) + u".shadow = null; } ";
    files.RemoveAt(0);

    ++m_pendingViewShadowCnt;
    const bool loading = CKXAxUtil::LoadJSFiles(document.Get(), script, files);
    if (!loading) --m_pendingViewShadowCnt;
    return loading;
}

void CKXAxApp::SetShadowLoaded() {
    if (m_pendingViewShadowCnt <= 0) {
        KX_ASSERT_FAILED_MSG(u"No pending shadow to clear in CKXAxApp::SetShadowLoaded()!");
        return;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::SetShadowLoaded(): Shadow created successfully!");
    if (--m_pendingViewShadowCnt == 0) {
        m_bHasViewShadow = true;
        (void)UpdateOnloadState();
    }
}

bool CKXAxApp::GetViewShadowFrame(IHTMLWindow2** frame) {
    if (!frame) return false;
    return SUCCEEDED(m_spViewShadowFrame.CopyTo(frame));
}

void CKXAxApp::ClearViewShadowFrame() {
    if (!m_bHasViewShadow && m_pendingViewShadowCnt <= 0) return;

    platform::ComPtr<IHTMLDocument2> document;
    platform::ComPtr<IHTMLElement> body;
    if (!m_spViewShadowFrame || FAILED(m_spViewShadowFrame->get_document(document.Receive())) || !document) {
        KX_ASSERT_FAILED_MSG(u"Failed to retrieve IHTMLDocuement2!");
    } else if (FAILED(document->get_body(body.Receive())) || !body) {
        KX_ASSERT_FAILED_MSG(u"Failed to retrieve IHTMLElement!");
    } else if (FAILED(body->put_innerHTML(BSTR(u"&nbsp;")))) {
        KX_ASSERT_FAILED_MSG(u"Failed to clear innerHTML!");
    }
    m_bHasViewShadow = false;
    m_pendingViewShadowCnt = 0;
}

// The message carries a key, not the applet: by the time the hidden window takes it, the applet may be
// gone (a closed popup applet deleted, the view cleared or an applet of the same name added).
void CKXAxApp::DeferAppletLoad(IAxApplet* applet) {
    if (!applet) return;
    const uint64_t key = ++m_lastDeferredLoadKey;
    m_deferredAppletLoads[key] = {applet, applet->LifeToken()};
    if (!platform::PostMessage(m_hAsyncWin, WM_KARVEL_DEFER_APPLET_LOAD, 0, static_cast<LPARAM>(key)))
        m_deferredAppletLoads.erase(key);
}

IAxApplet* CKXAxApp::TakeDeferredAppletLoad(LPARAM key) {
    const auto found = m_deferredAppletLoads.find(static_cast<uint64_t>(key));
    if (found == m_deferredAppletLoads.end()) return nullptr;
    const DeferredAppletLoad load = found->second;
    m_deferredAppletLoads.erase(found);
    return load.life.expired() ? nullptr : load.applet;
}

// ----- Busy state -----

bool CKXAxApp::IsBusy() {
    if (!m_spCmdMgr) return false;
    VARIANT_BOOL busy = VARIANT_FALSE;
    return SUCCEEDED(m_spCmdMgr->IsBusy(&busy)) && busy == VARIANT_TRUE;
}

void CKXAxApp::SetBusy(bool busy) {
    if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(busy ? 1 : 0);
}

bool CKXAxApp::HoldBusy() {
    m_bIgnoreInEvent = true;
    return m_spCmdMgr && SUCCEEDED(m_spCmdMgr->HoldBusy());
}

bool CKXAxApp::ResumeBusy() {
    m_bIgnoreInEvent = false;
    return m_spCmdMgr && SUCCEEDED(m_spCmdMgr->ResumeBusy());
}

// ----- The event gate -----

bool CKXAxApp::StartEventProcessing(CKXAxObjectBase* caller) {
    for (const auto& closed : m_closedPopupApplets) {
        if (closed.get() == caller) return false;
    }
    if (m_bGotoURL) return false;
    if (m_pLayoutHandler && m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) == kLayoutLoading)
        return false;
    if (caller && caller->HasParent() && m_pPopup &&
        (m_pPopup->m_eState == PopupHiddenE || m_pPopup->m_eState == PopupUnloadedE)) {
        return false;
    }
    // Cleared by the hidden window: the message is queued behind the events that followed a failure.
    if (m_bEventCancellationFlag) return false;
    SetBusy(true);
    return true;
}

bool CKXAxApp::EndEventProcessing(bool succeeded) {
    SetBusy(false);
    if (!succeeded) SetEventCancellation();
    return true;
}

void CKXAxApp::SetEventCancellation() {
    m_bEventCancellationFlag = true;
    PostEventCancelClear();
}

// ----- Services for applets and controls -----

bool CKXAxApp::PreFireAccelerator() {
    IAxApplet* applet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
    IAxControl* control = applet ? applet->GetActiveControl() : nullptr;
    // A test tool records the value being edited before its accelerator runs.
    if (IKXJGenCtrl* fieldControl = control ? control->GetCtrl() : nullptr)
        (void)fieldControl->FireRecorderEvent(REQID_SETVALUE);
    return true;
}

bool CKXAxApp::CommitCustomControls() {
    IAxApplet* applet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
    if (!applet || !applet->HasCC()) return true;
    // Every control is asked; one that refuses keeps the user on the view.
    bool committed = true;
    for (IAxControl* control = applet->EnumControls(true); control; control = applet->EnumControls(false)) {
        if (IKXCustomControl* custom = control->GetCCCtrl())
            committed = SUCCEEDED(custom->Notify(kCustomControlCommit, VARIANT())) && committed;
    }
    return committed;
}

bool CKXAxApp::CanLeaveMainView() {
    IAxView* const view = m_pMainView.get();
    // A navigation under way, a view layout loading or a popup open holds the view.
    const auto held = [this, view] {
        if (m_bGotoURL ||
            (m_pLayoutHandler && m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) == kLayoutLoading))
            return true;
        if (!view) return false;
        if (!m_pPopup) {
            KX_ASSERT_FAILED();
            return false;
        }
        return m_spPopupWin && m_pPopup->m_eState >= PopupStartedE;
    };
    // A view held already is not left: the applet the user works in stays active, its record uncommitted.
    if (held()) return false;
    if (!view) return true;
    IAxApplet* const applet = view->GetActiveApplet();
    const std::weak_ptr<const void> appletLife = applet ? applet->LifeToken() : std::weak_ptr<const void>();
    // Leaving commits the applet the user works in, and deactivates it.
    if (!view->SetActiveApplet(nullptr, false)) return false;
    if (!held()) return true;
    // The commit's reply holds the view: the user stays on it, with the applet active again (unless the view
    // or its applets changed meanwhile).
    if (applet && !appletLife.expired() && m_pMainView.get() == view && !view->GetActiveApplet())
        (void)view->SetActiveApplet(applet, false);
    return false;
}

std::u16string CKXAxApp::GetUserAgent() {
    if (!m_spTopWindow) {
        KX_ASSERT_FAILED();
        return std::u16string(kUnknownUserAgent);
    }
    platform::ComPtr<IOmNavigator> navigator;
    if (FAILED(m_spTopWindow->get_navigator(navigator.Receive())) || !navigator) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::GetUserAgent - failed to retrieve the navigator object.");
        return std::u16string(kUnknownUserAgent);
    }
    BSTR userAgent;
    if (FAILED(navigator->get_userAgent(&userAgent))) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::GetUserAgent - failed to retrieve the user agent info.");
        return std::u16string(kUnknownUserAgent);
    }
    return userAgent.Text();
}

// ----- Keyboard navigation -----

int32_t CKXAxApp::GetNavMethodIndex(std::u16string_view method) {
    if (!m_spTopWindow) {
        KX_ASSERT_FAILED();
        return -1;
    }
    platform::ComPtr<IDispatch> window;
    if (FAILED(m_spTopWindow.As(&window))) {
        KX_ASSERT_FAILED_MSG(
            u"CKXAxApp::GetNavMethodIndex - IHTMLWindow2::QueryInterface (IDispatch) failed.");
        return -1;
    }
    VARIANT index;
    if (FAILED(platform::InvokeByName(window.Get(), u"FindCommand", {VARIANT(BSTR(method))}, &index)) ||
        index.vt() != VT_I4) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetNavMethodIndex - FindCommand failed.");
        return -1;
    }
    return index.lVal();
}

bool CKXAxApp::IsNavMethod(std::u16string_view method) { return GetNavMethodIndex(method) >= 0; }

bool CKXAxApp::InvokeNavMethod(std::u16string_view method) {
    const int32_t index = GetNavMethodIndex(method);
    if (index < 0) return false;

    if (method == u"NextApplet" || method == u"PrevApplet") return NavigateApplets(method == u"PrevApplet");
    if (method == u"NextFrame" || method == u"PrevFrame") return NavigateFrames(method == u"PrevFrame");
    if (method == u"GotoAppletMenu") return ForcusAppletMenu();

    struct Focusing {
        std::u16string_view method;
        int controlType;
    };
    static constexpr Focusing kFocusing[] = {
        {u"GotoViewTab", kNavCtrlViewTabs},
        {u"GotoSubViewTab", kNavCtrlSubViewTabs},
        {u"GotoScrnTab", kNavCtrlScreenTabs},
        {u"ViewList", kNavCtrlVisibility},
    };
    for (const Focusing& focusing : kFocusing) {
        if (method != focusing.method) continue;
        // The navigation controls exist once the object info has made their manager.
        if (!m_pNavCtrlMgr) return false;
        m_pNavCtrlMgr->FocusNavCtrl(focusing.controlType);
        return true;
    }
    return CKXAxUtil::EvalJS(m_spTopWindow.Get(), platform::Format(u"ExecuteMethod (%d);", index));
}

bool CKXAxApp::ForcusAppletMenu() {
    IAxApplet* applet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
    platform::ComPtr<IHTMLElement2> element;
    if (!applet || !applet->GetAppletMenuElement(element.Receive()) || !element) return false;
    if (FAILED(element->focus())) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::ForcusAppletMenu - method call IHTMLELement2::focus failed.");
        return false;
    }
    return true;
}

bool CKXAxApp::ShowActiveAppletMenu() {
    IAxApplet* applet = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
    return applet && applet->ShowAppletMenu();
}

bool CKXAxApp::Print() {
    const auto fail = [](std::u16string_view text) {
        KX_ASSERT_FAILED_MSG(text);
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, text);
        return false;
    };
    if (!m_spTopWindow) return fail(u"CKXAxApp::Print - invalid state. m_spTopWindow is NULL.");
    platform::ComPtr<IHTMLWindow3> window;
    if (FAILED(m_spTopWindow.As(&window)))
        return fail(u"CKXAxApp::Print - faield to retrieve the window object.");
    if (FAILED(window->print())) return fail(u"CKXAxApp::Print - method call IHTMLWindow3::print failed.");
    return true;
}

// ----- The recorded GotoURL -----

void CKXAxApp::SetPendingGotoURL(std::u16string_view url, IHTMLWindow2* target, bool force,
                                 std::u16string_view view, std::u16string_view zone, bool refresh) {
    if (!force && m_bGotoURL) return;
    m_bGotoURL = true;
    m_strURL = url;
    m_spURLTarget = target;
    m_strURLViewName = view;
    m_strURLBusObjZone = zone;
    m_bURLRefreshView = refresh;
}

void CKXAxApp::ClearPendingGotoURL() {
    m_bGotoURL = false;
    m_bEnableURLToGo = true;
    m_strURL.clear();
    m_strURLViewName.clear();
    m_strURLBusObjZone.clear();
    m_spURLTarget.Reset();
    m_bURLRefreshView = false;
}

void CKXAxApp::DisableURLToGo() { m_bEnableURLToGo = false; }

void CKXAxApp::EnableURLToGo() {
    m_bEnableURLToGo = true;
    ExecutePendingGotoURL();
}

// ----- Applets of the main view -----

void CKXAxApp::AddClosedPopupApplet(std::unique_ptr<CKXAxObjectBase> applet) {
    if (!applet) return;
    // One deletion is held for them all: it deletes every applet closed by the time it runs.
    if (m_closedPopupApplets.empty()) HoldWork({.kind = CKXAxHeldWork::Kind::DeleteClosedPopupApplets});
    m_closedPopupApplets.push_back(std::move(applet));
}

void CKXAxApp::DeleteClosedPopupApplets() {
    // A closed applet may still be inside its own call (its request's reply closed the popup): the call's
    // end brings the safe point, which deletes it.
    if (!IsInsideCall()) DestroyClosedPopupApplets();
}

void CKXAxApp::DestroyClosedPopupApplets() {
    // An applet's destructor may close more: those go too.
    while (!m_closedPopupApplets.empty()) {
        std::vector<std::unique_ptr<CKXAxObjectBase>> closed = std::move(m_closedPopupApplets);
        m_closedPopupApplets.clear();
    }
    std::erase_if(m_heldWork, [](const CKXAxHeldWork& work) {
        return work.kind == CKXAxHeldWork::Kind::DeleteClosedPopupApplets;
    });
}

bool CKXAxApp::InvokeControlMethod(std::u16string_view viewId, std::u16string_view applet,
                                   std::u16string_view control) {
    // Only the main view is addressed.
    if (!viewId.empty()) {
        KX_ASSERT_FAILED();
        return false;
    }
    IAxApplet* target = m_pMainView ? m_pMainView->GetApplet(applet) : nullptr;
    if (!target) return false;
    const bool ok = target->InvokeControlMethod(control);
    DeleteClosedPopupApplets();
    return ok;
}

void CKXAxApp::SaveMainViewScrollParams() {
    ClearSavedScrollParams();
    if (m_pMainView) m_pMainView->SaveScrollParams(m_savedScrollPositions, m_savedScrollElements);
}

void CKXAxApp::ClearSavedScrollParams() {
    m_savedScrollPositions.clear();
    m_savedScrollElements.RemoveAll();
}

std::u16string CKXAxApp::GetViewCacheSource() {
    static constexpr std::u16string_view kSources[] = {u"NOT CACHED", u"MEMORY", u"DISK", u"SERVER"};
    int source = 0;
    if (m_pMainView && m_pMainView->IsLayoutCacheable() && m_pLayoutHandler)
        source = m_pLayoutHandler->GetCacheSource(AxLayoutTypeViewE);
    if (source < 0 || static_cast<size_t>(source) >= std::size(kSources)) {
        KX_ASSERT_FAILED();
        return {};
    }
    return std::u16string(kSources[source]);
}
