// PENDING: stand-in bodies of the application object's operations that its other source files own (popups,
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

// ----- Popups -----

// PENDING: no popup window is opened yet.
bool CKXAxApp::OpenPopup(std::u16string&, int32_t, int32_t, bool, bool, bool, bool) { return false; }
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

// PENDING: views, forms and keyboard navigation are not navigated yet.
bool CKXAxApp::GotoView(std::u16string_view, std::u16string_view, std::u16string_view, IHTMLWindow2*) {
    return false;
}
bool CKXAxApp::SubmitForm(IHTMLFormElement*, bool) { return false; }
bool CKXAxApp::NavigateApplets(bool) { return false; }
bool CKXAxApp::NavigateFrames(bool) { return false; }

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

// PENDING: the page's message area, modal dialogs and browser frames are not handled yet.
void CKXAxApp::ShowMessage(std::u16string_view, int32_t) {}
void CKXAxApp::ClearMessage() {}
HRESULT CKXAxApp::ShowModalDialog(std::u16string_view, const VARIANT&, const VARIANT&, VARIANT*) {
    return E_NOTIMPL;
}
bool CKXAxApp::ShowBrowserFrame(std::u16string_view, std::u16string_view, std::u16string_view) {
    return false;
}
bool CKXAxApp::HideBrowserFrame(std::u16string_view) { return false; }

// ----- Picture loading -----

// PENDING: nothing starts picture loading yet.
void CKXAxApp::ShutdownPictureLoading() {}
