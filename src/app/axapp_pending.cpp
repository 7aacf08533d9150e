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

// ----- Script shadows, busy state and event processing -----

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

// ----- Popups -----

// PENDING: no popup window is opened yet.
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
