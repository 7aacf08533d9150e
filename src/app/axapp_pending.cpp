// PENDING: stand-in bodies of the application object's operations that its other source files own (the
// shadow events, registries, event processing, asynchronous and cancelable calls and local files). Each
// body does the least that keeps the request road, reply processing, object info and start-up working;
// each is replaced, and removed from here, when the file that owns it lands.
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

// PENDING: no recorder event reaches a test-automation object yet.
bool CKXAxApp::FireRecorderEvent(AUTO_REQID, CKXAxObjectBase*, AUTO_OBJECTTYPE, const CKXAxPropertySet*) {
    return false;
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

// PENDING: icon maps are not kept yet.
void CKXAxApp::CreateIconMap(CKXAxPropertySet&) {}
void CKXAxApp::CreateHierBitMap(CKXAxPropertySet&) {}

// ----- Script shadows, busy state and event processing -----

// PENDING: the shadow's script runs once its files have loaded into the view-shadow frame.
bool CKXAxApp::CreateJSShadow(std::u16string_view name, std::u16string_view expression,
                              std::u16string_view info) {
    CKXAtlStringArray items;
    if (!CKXAxUtil::DecodeStringArray(info, items) || items.GetCount() < 2) {
        KX_ASSERT_FAILED_MSG(u"Invalid shadow info in CKXAxApp::CreateJSShadow()!");
        return false;
    }
    platform::ComPtr<IHTMLDocument2> document;
    if (!m_spViewShadowFrame || FAILED(m_spViewShadowFrame->get_document(document.Receive())) || !document) {
        KX_ASSERT_FAILED_MSG(u"Failed to get View shadow doc in CKXAxApp::CreateJSShadow()!");
        return false;
    }
    const std::u16string script = u"try { window." + std::u16string(name) + u"_Shadow = new " + items[0] +
                                  u" (" + std::u16string(expression) + u") } catch (e) { " +
                                  std::u16string(expression) + u".shadow = null; } ";
    items.RemoveAt(0);
    ++m_pendingViewShadowCnt;
    const bool loading = CKXAxUtil::LoadJSFiles(document.Get(), script, items);
    if (!loading) --m_pendingViewShadowCnt;
    return loading;
}

// PENDING
void CKXAxApp::SetShadowLoaded() {
    if (m_pendingViewShadowCnt <= 0) {
        KX_ASSERT_FAILED_MSG(u"No pending shadow to clear in CKXAxApp::SetShadowLoaded()!");
        return;
    }
    if (--m_pendingViewShadowCnt == 0) {
        m_bHasViewShadow = true;
        (void)UpdateOnloadState();
    }
}

// PENDING
void CKXAxApp::SetBusy(bool busy) {
    if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(busy ? 1 : 0);
}

// PENDING: the busy hold of the command manager around modal work.
bool CKXAxApp::HoldBusy() {
    if (!m_spCmdMgr) return false;
    m_bIgnoreInEvent = true;
    return SUCCEEDED(m_spCmdMgr->HoldBusy());
}

bool CKXAxApp::ResumeBusy() {
    if (!m_spCmdMgr) return false;
    m_bIgnoreInEvent = false;
    return SUCCEEDED(m_spCmdMgr->ResumeBusy());
}

// PENDING
void CKXAxApp::SaveMainViewScrollParams() {
    m_savedScrollPositions.clear();
    m_savedScrollElements.RemoveAll();
    if (m_pMainView) m_pMainView->SaveScrollParams(m_savedScrollPositions, m_savedScrollElements);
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
bool CKXAxApp::CallZORAsync(const CKXAxPropertySet&) { return false; }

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
void CKXAxIconMapDeleter::operator()(CKXAxIconMap* map) const { KX_ASSERT(!map); }
void CKXAxHierBitmapMapDeleter::operator()(CKXAxHierBitmapMap* map) const { KX_ASSERT(!map); }

// ----- Picture loading -----

// PENDING: nothing starts picture loading yet.
void CKXAxApp::ShutdownPictureLoading() {}
