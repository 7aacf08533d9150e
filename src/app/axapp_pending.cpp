// PENDING: stand-in bodies of the application object's operations that its other source files own (the
// shadow events, registries, event processing, asynchronous and cancelable calls, local files, popups,
// navigation, layout loading and page messages). Each body does the least that keeps the request road,
// reply processing, object info and start-up working; each is replaced, and removed from here, when the
// file that owns it lands.
#include "app/axapp.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxview.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/com/dispatch_call.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

// ----- Application shadow and recorder events -----

// PENDING: the shadow's "OnPreInvokeMethod" with a copy of the input; "CancelOperation" handles the call.
bool CKXAxApp::FirePreInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input, bool& handled) {
    handled = false;
    if (!m_spShadow) return true;
    CKXAxPropertySet copy(input);
    platform::ComPtr<IKXPropertySet> set;
    if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(copy, set.Receive()))) return false;
    VARIANT answer;
    const HRESULT hr =
        platform::InvokeByName(m_spShadow.Get(), u"OnPreInvokeMethod",
                               {VARIANT(BSTR(method)), VARIANT(static_cast<IUnknown*>(set.Get()))}, &answer);
    if (hr == DISP_E_UNKNOWNNAME) return true;
    if (FAILED(hr) || answer.vt() != VT_BSTR) return false;
    handled = answer.bstrVal() == u"CancelOperation";
    return true;
}

// PENDING: the shadow's "OnInvokeMethod" with a copy of the input.
bool CKXAxApp::FireInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input) {
    if (!m_spShadow) return true;
    CKXAxPropertySet copy(input);
    platform::ComPtr<IKXPropertySet> set;
    if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(copy, set.Receive()))) return false;
    const HRESULT hr =
        platform::InvokeByName(m_spShadow.Get(), u"OnInvokeMethod",
                               {VARIANT(BSTR(method)), VARIANT(static_cast<IUnknown*>(set.Get()))});
    return SUCCEEDED(hr) || hr == DISP_E_UNKNOWNNAME;
}

// PENDING: the event reaches the test-automation object with the object's automation face.
bool CKXAxApp::FireRecorderEvent(AUTO_REQID request, CKXAxObjectBase* object, AUTO_OBJECTTYPE type,
                                 const CKXAxPropertySet* arguments) {
    if (!m_bEnableRecording || !object || !m_spCAS) return false;
    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXAutomation> automation;
    if (SUCCEEDED(object->GetCOMObject(face.Receive())) && face) (void)face.As(&automation);
    CKXAxPropertySet copy = arguments ? *arguments : CKXAxPropertySet();
    platform::ComPtr<IKXPropertySet> set;
    if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(copy, set.Receive()))) return false;
    return SUCCEEDED(m_spCAS->OnRecorderEvent(request, automation.Get(), type, set.Get()));
}

// PENDING: keeps the test-automation object.
void CKXAxApp::SetCAS(IKXCAS* cas) {
    if (!cas) {
        KX_ASSERT_FAILED();
        return;
    }
    KX_ASSERT(!m_spCAS);
    m_spCAS = cas;
}

// ----- Registries -----

// PENDING: refreshes the main view's applets; the toolbars are not updated yet.
void CKXAxApp::RefreshAfterReply() {
    if (!(m_bEnableURLToGo && m_bGotoURL) && m_pMainView) m_pMainView->RefreshApplets();
    m_bRefreshTB = false;
}

// PENDING: no application menu yet.
bool CKXAxApp::GotoApplicationMenu() { return false; }

// PENDING: the map of an "il" set replaces one of the same name.
void CKXAxApp::CreateIconMap(CKXAxPropertySet& info) {
    std::u16string name;
    if (info.GetType() != u"il" || !info.GetProperty(u"n", name)) return;
    auto map = std::unique_ptr<CKXAxIconMap, CKXAxIconMapDeleter>(new CKXAxIconMap(name));
    for (int i = 0; i < info.GetChildCount(); ++i) {
        const CKXAxPropertySet* child = info.GetConstChild(i);
        if (child->GetType() != u"i") continue;
        std::u16string value;
        std::u16string icon;
        child->GetProperty(u"n", value);
        child->GetProperty(u"ici", icon);
        map->AddIcon(value, icon);
    }
    m_iconMapMap.Set(name, std::move(map));
}
void CKXAxApp::CreateHierBitMap(CKXAxPropertySet&) {}

// PENDING
CKXAxIconMap* CKXAxApp::GetIconMap(std::u16string_view name) {
    auto* map = m_iconMapMap.Find(name);
    return map ? map->get() : nullptr;
}

// PENDING
bool CKXAxApp::UpdateToolbars() {
    if (m_bUpdatingTB) return false;
    m_bUpdatingTB = true;
    for (auto& entry : m_toolbarMap) {
        if (entry.Value()) (void)entry.Value()->Update();
    }
    m_bUpdatingTB = false;
    return true;
}

// PENDING
bool CKXAxApp::GetThreadbar(IKXThreadBar** threadBar) {
    if (!threadBar) return false;
    (void)m_spThreadbar.CopyTo(threadBar);
    return true;
}
bool CKXAxApp::GetThreadbarSpan(IHTMLElement** span) {
    if (!span) return false;
    (void)m_spThreadbarSpan.CopyTo(span);
    return true;
}

// PENDING
void CKXAxApp::AddStaticPickList(std::u16string_view name, std::unique_ptr<CKXAtlStringArray> list) {
    m_staticPickCache.Set(name, std::move(list));
}
const CKXAtlStringArray* CKXAxApp::GetStaticPickList(std::u16string_view name) const {
    const auto* list = m_staticPickCache.Find(name);
    return list ? list->get() : nullptr;
}
void CKXAxApp::ClearStaticPickCache() { m_staticPickCache.Reset(); }

// PENDING
void CKXAxApp::GetRowCounterTemplate(std::u16string_view name, std::u16string& text) const {
    if (const std::u16string* found = m_rowCounterTemplateMap.Find(name)) text = *found;
}

// ----- Script shadows, busy state and event processing -----

// PENDING
bool CKXAxApp::GetViewShadowFrame(IHTMLWindow2** frame) {
    if (!frame) return false;
    (void)m_spViewShadowFrame.CopyTo(frame);
    return true;
}

// PENDING: the shadows' frame keeps its content.
void CKXAxApp::ClearViewShadowFrame() {
    m_pendingViewShadowCnt = 0;
    m_bHasViewShadow = false;
}

// PENDING
void CKXAxApp::DeferAppletLoad(IAxApplet* applet) {
    if (m_hAsyncWin) {
        (void)platform::PostMessage(m_hAsyncWin, WM_KARVEL_DEFER_APPLET_LOAD, 0,
                                    reinterpret_cast<LPARAM>(applet));
    }
}

// PENDING
bool CKXAxApp::IsBusy() {
    VARIANT_BOOL busy = VARIANT_FALSE;
    return m_spCmdMgr && SUCCEEDED(m_spCmdMgr->IsBusy(&busy)) && busy == VARIANT_TRUE;
}
bool CKXAxApp::HoldBusy() {
    m_bIgnoreInEvent = true;
    return m_spCmdMgr && SUCCEEDED(m_spCmdMgr->HoldBusy());
}
bool CKXAxApp::ResumeBusy() {
    m_bIgnoreInEvent = false;
    return m_spCmdMgr && SUCCEEDED(m_spCmdMgr->ResumeBusy());
}

// PENDING
void CKXAxApp::SetEventCancellation() {
    m_bEventCancellationFlag = true;
    PostEventCancelClear();
}

// PENDING
void CKXAxApp::SetBusy(bool busy) {
    if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(busy ? 1 : 0);
}

// PENDING: no custom control is told.
bool CKXAxApp::CommitCustomControls() { return true; }

// PENDING
bool CKXAxApp::CanLeaveMainView() {
    if (m_pMainView && !m_pMainView->SetActiveApplet(nullptr, false)) return false;
    if (m_spPopupWin && m_pPopup && m_pPopup->m_eState >= PopupStartedE) return false;
    if (m_bGotoURL) return false;
    return !(m_pLayoutHandler && m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) == 1);
}

// PENDING: the top window's navigator.
std::u16string CKXAxApp::GetUserAgent() {
    platform::ComPtr<IOmNavigator> navigator;
    BSTR userAgent;
    if (!m_spTopWindow || FAILED(m_spTopWindow->get_navigator(navigator.Receive())) || !navigator ||
        FAILED(navigator->get_userAgent(&userAgent))) {
        return u"User Agent Unknown";
    }
    return userAgent.Text();
}

// PENDING: no keyboard-navigation command is known.
bool CKXAxApp::IsNavMethod(std::u16string_view) { return false; }
bool CKXAxApp::InvokeNavMethod(std::u16string_view) { return false; }

// PENDING
bool CKXAxApp::ShowActiveAppletMenu() { return false; }

// PENDING
bool CKXAxApp::Print() { return false; }

// PENDING: records the GotoURL.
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

// PENDING
void CKXAxApp::DeleteClosedPopupApplets() { m_closedPopupApplets.clear(); }

// ----- Asynchronous and cancelable calls -----

// PENDING: no asynchronous call thread; m_bAsyncRPCInitialized stays false.
void CKXAxApp::CreateAsyncRPC() {}
void CKXAxApp::TerminateAsyncRPC() {}

// PENDING: the hidden window's work that needs no worker thread.
LRESULT CKXAxApp::AsyncWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_pAsyncWinProc || hwnd != m_hAsyncWin)
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_KARVEL_EXECUTE_GOTOURL) {
        ExecutePendingGotoURL();
    } else if (message == WM_KARVEL_EVENTCANCELCLEAR) {
        ClearEventCancellation();
    } else if (message == WM_KARVEL_PROC_DEFERRED_OBJINFO) {
        ProcessDeferredObjectInfo();
        SetBusy(false);
    }
    return platform::CallWindowProc(m_pAsyncWinProc, hwnd, message, wParam, lParam);
}

// PENDING
void CKXAxApp::HandleFormSubmitBusyCount(bool increment) {
    if (increment) {
        ++m_submitBusyCount;
        SetBusy(true);
        return;
    }
    for (; m_submitBusyCount > 0; --m_submitBusyCount)
        SetBusy(false);
}

// PENDING: no request is cancelable yet.
bool CKXAxApp::IsCancelable(CKXAxPropertySet&) { return false; }
bool CKXAxApp::CallCancelableRPC(std::u16string_view, CKXAxPropertySet&) { return false; }
std::unique_ptr<AxCancelRPCDialog, AxCancelRPCDialogDeleter> CKXAxApp::CreateCancelDialog() {
    return nullptr;
}
bool CKXAxApp::CreateCancelRPCAdmin() { return false; }
void CKXAxApp::TerminateCancelRPCAdmin() { m_bCancelAdminRunning = false; }
void CKXAxApp::DestroyCancelDialogWindow() {}
void AxCancelRPCDialogDeleter::operator()(AxCancelRPCDialog* dialog) const { KX_ASSERT(!dialog); }

// ----- Local attachment files -----

// PENDING: no local attachment files yet.
std::unique_ptr<CKXAxFile, CKXAxFileDeleter> CKXAxApp::CreateAxFile(CKXAxApp&) { return nullptr; }
void CKXAxApp::LoadFileInfo() {}
void CKXAxFileDeleter::operator()(CKXAxFile* file) const { KX_ASSERT(!file); }
void CKXAxIconMapDeleter::operator()(CKXAxIconMap* map) const { delete map; }
void CKXAxHierBitmapMapDeleter::operator()(CKXAxHierBitmapMap* map) const { KX_ASSERT(!map); }

// ----- Popups -----

// PENDING: no popup window is opened yet.
bool CKXAxApp::SetPopupvisible(bool, bool) { return false; }
bool CKXAxApp::ClearPopup() { return true; }
bool CKXAxApp::ClosePopupByX() { return false; }
bool CKXAxApp::ProcessNewPopup(CKXAxPropertySet&) { return false; }
bool CKXAxApp::ProcessClosePopup(CKXAxPropertySet&) { return ClearPopup(); }
bool CKXAxApp::ResetPopupWindowMarker() { return false; }
std::u16string CKXAxApp::GetPopupCenterFeatures(int32_t, int32_t) { return {}; }

// ----- Navigation -----

// PENDING: every target is navigated directly.
bool CKXAxApp::GotoURL(std::u16string_view url, IHTMLWindow2* target, bool) {
    if (!target) {
        KX_ASSERT_FAILED_MSG(u"Invalid target in CKXAxApp::GotoURL ()!");
        return false;
    }
    return NavigateToURL(url, target);
}

// PENDING: a recorded view navigation runs as a plain URL navigation.
void CKXAxApp::ExecutePendingGotoURL() {
    if (!m_bEnableURLToGo || !m_bGotoURL) return;
    m_bGotoURL = false;
    const platform::ComPtr<IHTMLWindow2> target = m_spURLTarget;
    (void)GotoURL(m_strURL, target.Get(), false);
}

// PENDING: the layout address of a view (type 1) or an applet (type 3).
std::u16string CKXAxApp::GetLayoutURL(int type, std::u16string_view name, std::u16string_view zone) {
    if (name.empty()) {
        KX_ASSERT_FAILED();
        return {};
    }
    std::u16string url = m_strPageURL;
    if (type == AxLayoutTypeViewE) {
        const std::u16string* key = m_viewLayoutKeyMap.Find(name);
        CKXAxUtil::AddURLParam(url, u"ZORCmd", u"GetViewLayout", false);
        CKXAxUtil::AddURLParam(url, u"ZORView", name, false);
        CKXAxUtil::AddURLParam(url, u"ZORVI", zone, false);
        CKXAxUtil::AddURLParam(url, u"ZORVLC", m_strLayoutKeyPrefix + (key ? *key : std::u16string()), false);
    } else if (type == AxLayoutTypePopupE) {
        CKXAxUtil::AddURLParam(url, u"ZORCmd", u"GetLayout", false);
        CKXAxUtil::AddURLParam(url, u"ZORApplet", name, false);
    } else {
        KX_ASSERT_FAILED_MSG(u"Unknown layout type!");
    }
    return url;
}

// PENDING
std::u16string CKXAxApp::GetSessionCookie() {
    if (!m_bUseCookie) return m_strCookieName + u"=" + m_strSessionId;
    BSTR cookie;
    if (!m_spTopDoc || FAILED(m_spTopDoc->get_cookie(&cookie))) {
        KX_ASSERT_FAILED();
        return {};
    }
    return cookie.Text();
}

// ----- Layout loading -----

// PENDING: layouts are not bound to their objects yet.
bool CKXAxApp::UpdateOnloadState() { return false; }
bool CKXAxApp::ProcessNewLayout(CKXAxPropertySet&) { return true; }
bool CKXAxApp::ProcessRefreshLayout(CKXAxPropertySet&) { return true; }
void CKXAxApp::OnLayoutLoaded(AxLayoutTypeEnum, std::u16string_view, IHTMLWindow2*, std::u16string_view) {}
void CKXAxApp::OnLayoutUnloaded(AxLayoutTypeEnum, std::u16string_view, bool) {}
void CKXAxApp::ShowViewCacheMode() {}

// ----- Page messages -----

// PENDING: an alert goes to the message-suppression object, else to a message box.
int CKXAxApp::AlertMessage(std::u16string_view text, int type) {
    const std::u16string decoded = CKXAxUtil::HTMLDecode(text);
    const int boxType = type | static_cast<int>(MB_ICONEXCLAMATION);
    if (m_spMsgSuppressionObj) {
        int32_t button = IDOK;
        (void)m_spMsgSuppressionObj->OnAlert(BSTR(decoded), boxType, &button);
        return button;
    }
    return MessageBox(decoded, static_cast<UINT>(boxType));
}

// PENDING: a task-modal box without the busy hold and the recorder event.
int CKXAxApp::MessageBox(std::u16string_view text, UINT type) {
    if (m_bIsRTL) type |= MB_RTLREADING;
    return platform::MessageBox(nullptr, text, u"Karvel", type | MB_TASKMODAL);
}

// PENDING
int CKXAxApp::ConfirmMessage(std::u16string_view text) {
    constexpr UINT kConfirmType = MB_OKCANCEL | MB_ICONQUESTION;
    if (m_spMsgSuppressionObj) {
        int32_t button = IDOK;
        (void)m_spMsgSuppressionObj->OnAlert(BSTR(text), static_cast<int32_t>(kConfirmType), &button);
        return button;
    }
    return MessageBox(text, kConfirmType);
}

// PENDING: the page's message area is not written yet.
void CKXAxApp::ShowMessage(std::u16string_view, int32_t) {}

// ----- Picture loading -----

// PENDING: nothing starts picture loading yet.
void CKXAxApp::ShutdownPictureLoading() {}
