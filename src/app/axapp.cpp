// The application object's construction and destruction, and its small operations.
#include "app/axapp.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/axclientfactory.h"
#include "app/iaxbusobj.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxlocaleobject.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxservice.h"
#include "app/iaxview.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/base/format.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "platform/kernel/thread.h"
#include "platform/page/browser_services.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"

const UINT WM_KARVEL_EXECUTE_GOTOURL = platform::RegisterWindowMessage(u"WM_KARVEL_EXECUTE_GOTOURL");
const UINT WM_KARVEL_ASYNC_RPC_COMPLETED = platform::RegisterWindowMessage(u"WM_KARVEL_ASYNC_RPC_COMPLETED");
const UINT WM_KARVEL_EVENTCANCELCLEAR = platform::RegisterWindowMessage(u"WM_KARVEL_EVENTCANCELCLEAR");
const UINT WM_KARVEL_PROC_DEFERRED_OBJINFO =
    platform::RegisterWindowMessage(u"WM_KARVEL_PROC_DEFERRED_OBJINFO");
const UINT WM_KARVEL_DEFER_APPLET_LOAD = platform::RegisterWindowMessage(u"WM_KARVEL_DEFER_APPLET_LOAD");

namespace {

IAxClientFactory* g_clientFactory = nullptr;

// The application of each hidden window, from its creation until it is destroyed.
platform::WindowStateTable<CKXAxApp*>& HiddenWindows() {
    static platform::WindowStateTable<CKXAxApp*> windows;
    return windows;
}

// The applications alive, with the thread that made them (their user-interface thread), whose threads may
// run. Made once and never destroyed, so that it outlives every static object.
struct LiveApplications {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, CKXAxApp*>> apps;
};

LiveApplications& TheLiveApplications() {
    static auto* const live = new LiveApplications;
    return *live;
}

// As a thread ends, the threads of the applications it made that are still alive stop: a page that never
// unloaded its application (its script failed first) leaves them running. For the process's main thread that
// is at exit, where the objects of the thread go before any static object, which those threads still use.
struct StopApplicationThreadsAtThreadEnd {
    ~StopApplicationThreadsAtThreadEnd() {
        std::vector<CKXAxApp*> mine;
        {
            LiveApplications& live = TheLiveApplications();
            const std::lock_guard lock(live.mutex);
            const uint32_t thread = platform::GetCurrentThreadId();
            for (const auto& [maker, app] : live.apps) {
                if (maker == thread) mine.push_back(app);
            }
        }
        // An application lives and dies on its own thread, which runs this.
        for (CKXAxApp* app : mine) {
            app->TerminateAsyncRPC();
            app->TerminateCancelRPCAdmin();
        }
    }
};

// Made once per thread, on the thread's first application.
void StopApplicationThreadsWhenThisThreadEnds() {
    static thread_local const StopApplicationThreadsAtThreadEnd stopping;
    (void)stopping;
}

struct LayoutTypeName {
    std::u16string_view name;
    AxLayoutTypeEnum type;
};

constexpr LayoutTypeName kLayoutTypeNames[] = {
    {u"View", AxLayoutTypeViewE},           {u"ViewPQ", AxLayoutTypeViewPQE},
    {u"Popup", AxLayoutTypePopupE},         {u"PopupPQ", AxLayoutTypePopupPQE},
    {u"ScreenBar", AxLayoutTypeScreenBarE}, {u"PDQ", AxLayoutTypePDQE},
};

}  // namespace

IAxClientFactory* GetAxClientFactory() { return g_clientFactory; }

void SetAxClientFactory(IAxClientFactory* factory) { g_clientFactory = factory; }

// ----- Construction and destruction -----

CKXAxApp::CKXAxApp(IUnknown* face) : CKXAxObjectBase(this), m_pPopup(std::make_unique<CKXPopup>()) {
    m_cancelDialog = CreateCancelDialog();

    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CKXAxApp(): Name[%s]", m_name);

    platform::SetMaxConnectionsPerServer(rpcconnect::kMaxConnectionsPerServer);

    platform::ComPtr<IKXCoObjectInternal> internalFace;
    platform::ComPtr<IKXApp> appInterface;
    if (face) {
        (void)platform::QueryInterfaceTo(face, &internalFace);
        (void)platform::QueryInterfaceTo(face, &appInterface);
    }
    KX_ASSERT(internalFace);
    SetCOMObject(internalFace.Get());
    m_pAppInterface = appInterface.Get();
    if (platform::ComPtr<IKXApp> before; GetAxApp(before.Receive()) && before.Get() != m_pAppInterface)
        m_pDisplacedApp = before.Get();
    SetAxApp(appInterface.Get());
    m_pCurrentApp = appInterface.Get();

    m_spRPC = CreateRPC();
    KX_ASSERT_MSG(m_spRPC, u"CKXAxApp::CKXAxApp - failed to create RPC for client-server communication");

    // The hidden window receives the application's posted work; it is never shown.
    m_hAsyncWin = platform::CreateWindowEx(0, u"Static", u"", WS_POPUP, 0, 0, 1, 1, nullptr);
    if (m_hAsyncWin) {
        HiddenWindows().Set(m_hAsyncWin, this);
        m_pAsyncWinProc = reinterpret_cast<WNDPROC>(platform::SetWindowLongPtr(
            m_hAsyncWin, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CKXAxApp::AsyncWindowProcEntry)));
    }

    m_systemInfo.dwNumberOfProcessors = std::max(1u, std::thread::hardware_concurrency());

    CreateAsyncRPC();
    m_pAxFile = CreateAxFile(*this);

    // Made after the thread's window state (the hidden window made it), so that it goes first.
    StopApplicationThreadsWhenThisThreadEnds();
    LiveApplications& live = TheLiveApplications();
    const std::lock_guard lock(live.mutex);
    live.apps.emplace_back(platform::GetCurrentThreadId(), this);
}

CKXAxApp::~CKXAxApp() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::~CKXAxApp(): Name[%s]", m_name);
    *m_self = nullptr;
    m_heldWork.clear();
    LeaveCurrentApplication();
    {
        LiveApplications& live = TheLiveApplications();
        const std::lock_guard lock(live.mutex);
        std::erase_if(live.apps, [this](const auto& entry) { return entry.second == this; });
    }

    // A page that never unloaded still has its threads.
    TerminateAsyncRPC();
    TerminateCancelRPCAdmin();
    DestroyCancelDialogWindow();

    // The objects of the layers above may call back into the application while they die, so they go
    // while it is whole: a page that never unloaded still has its main view and its services.
    m_pMainView.reset();
    m_pBusObj.reset();
    m_closedPopupApplets.clear();
    m_serviceMap.Reset();

    // Script may keep the locale alive; it must not call back into an application that is gone.
    if (m_pLocale) m_pLocale->SetApp(nullptr);
    m_pLocale = nullptr;
    m_spLocaleObject.Reset();

    m_iconMapMap.Reset();
    m_hierBitmapMap.Reset();

    for (const auto& entry : m_toolbarMap)
        KX_ASSERT(entry.Value());
    m_toolbarMap.Reset();
    for (const auto& entry : m_menuMap)
        KX_ASSERT(entry.Value());
    m_menuMap.Reset();
    for (const auto& entry : m_extObjectMap)
        KX_ASSERT(entry.Value());
    m_extObjectMap.Reset();

    m_pNavCtrlMgr.reset();
    m_pHistoryMgr.reset();
    m_pLayoutHandler.reset();

    m_altViewMap.Reset();
    m_pLayoutOnload.reset();

    // A window left behind would hand its messages to an application that is gone.
    if (m_hAsyncWin) {
        HiddenWindows().Erase(m_hAsyncWin);
        platform::DestroyWindow(std::exchange(m_hAsyncWin, nullptr));
    }
}

void CKXAxApp::DestroyHiddenWindow() {
    if (!m_hAsyncWin) return;
    const HWND window = std::exchange(m_hAsyncWin, nullptr);
    HiddenWindows().Erase(window);
    platform::DestroyWindow(window);
    // Its message that was to take the safe point up is gone with it.
    if (std::exchange(m_bSafePointPosted, false)) {
        SetBusy(false);
        if (HasHeldWork()) ScheduleSafePoint();
    }
}

void CKXAxApp::LeaveCurrentApplication() {
    platform::ComPtr<IKXApp> current;
    if (m_pAppInterface && GetAxApp(current.Receive()) && current.Get() == m_pAppInterface) SetAxApp(nullptr);
}

void CKXAxApp::GiveWayToPagesApplication() {
    platform::ComPtr<IKXApp> current;
    if (!m_spTopWindow || !GetAxApp(current.Receive()) || current.Get() != m_pAppInterface) return;
    // Only an application of this thread can share its top window; one whose page is going is no owner. The
    // copy took the current place from whichever application was made last (another window's, say), which
    // gets it back while its page lives.
    IKXApp* owner = nullptr;
    bool displacedLives = false;
    {
        LiveApplications& live = TheLiveApplications();
        const std::lock_guard lock(live.mutex);
        const uint32_t thread = platform::GetCurrentThreadId();
        for (const auto& [maker, app] : live.apps) {
            if (app == this || maker != thread || app->HasLeftPage() || !app->m_pAppInterface) continue;
            if (app->m_pAppInterface == m_pDisplacedApp) displacedLives = true;
            if (!owner && app->m_spTopWindow &&
                platform::SameObject(app->m_spTopWindow.Get(), m_spTopWindow.Get())) {
                owner = app->m_pAppInterface;
            }
        }
    }
    if (owner) SetAxApp(displacedLives ? m_pDisplacedApp : owner);
}

HRESULT CKXAxApp::CreateCOMObject(IKXCoObjectInternal** face) {
    // The face exists first and binds the application; the application never makes one.
    if (face) *face = nullptr;
    return E_FAIL;
}

// ----- Host of the client objects -----

bool CKXAxApp::HasLocale() { return m_pLocale != nullptr; }

HRESULT CKXAxApp::GetLocalString(std::u16string_view key, std::u16string& text) {
    text.clear();
    HRESULT hr = E_FAIL;
    if (m_pLocale) {
        BSTR value;
        hr = m_pLocale->GetLocaleInterface()->GetLocalString(BSTR(key), &value);
        if (SUCCEEDED(hr)) text = value.Text();
    }
    // A text that neither the web engine nor the page gives is the client's own, where it has one.
    if (text.empty()) {
        text = ClientText(key);
        if (!text.empty()) hr = S_OK;
    }
    return hr;
}

// ----- Small operations -----

HRESULT CKXAxApp::GetLocale(IAxLocale** locale) {
    if (!locale) return E_POINTER;
    *locale = nullptr;
    if (!m_pLocale) return E_FAIL;
    return platform::ComPtr<IAxLocale>(m_pLocale->GetLocaleInterface()).CopyTo(locale);
}

bool CKXAxApp::GetTopWindow(IHTMLWindow2** window) {
    if (!window) return false;
    return SUCCEEDED(m_spTopWindow.CopyTo(window));
}

bool CKXAxApp::GetViewFrame(IHTMLWindow2** window) {
    if (!window) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetViewFrame - out parameter ppWin cannot be NULL");
        return false;
    }
    *window = nullptr;
    if (!m_spViewFrame) {
        // Looked up on first use, and again on every call until it has been found once.
        if (!CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), m_strViewFrameName, m_spViewFrame.Receive()) ||
            !m_spViewFrame) {
            m_spViewFrame.Reset();
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetViewFrame - failed to get the view frame");
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::GetViewFrame - failed to get the view frame");
            return false;
        }
    }
    return SUCCEEDED(m_spViewFrame.CopyTo(window));
}

HRESULT CKXAxApp::GetCommandMgr(IKXCommandManager** commandManager) {
    if (!commandManager) return E_POINTER;
    return m_spCmdMgr.CopyTo(commandManager);
}

bool CKXAxApp::NotifyTimer(int16_t type) {
    if (!m_spCmdMgr) return false;
    return SUCCEEDED(m_spCmdMgr->NotifyTimer(type));
}

void CKXAxApp::SetHistoryNavInProgress(int16_t position) {
    if (m_pHistoryMgr) m_pHistoryMgr->SetHistoryNavInProgress(position);
}

void CKXAxApp::SetShadow(IDispatch* shadow) {
    if (!shadow) {
        KX_ASSERT_FAILED();
        return;
    }
    KX_ASSERT_MSG(!m_spShadow, u"CKXAxApp::SetShadow should not be called more than once");
    m_spShadow = shadow;
}

HRESULT CKXAxApp::GetShadow(IDispatch** shadow) {
    if (!shadow) return E_POINTER;
    return m_spShadow.CopyTo(shadow);
}

void CKXAxApp::SetAlarmMgr(IDispatch* alarmManager) {
    if (!alarmManager) {
        KX_ASSERT_FAILED();
        return;
    }
    KX_ASSERT_MSG(!m_spAlarmMgr, u"CKXAxApp::SetAlarmMgr should not be called more than once.");
    m_spAlarmMgr = alarmManager;
}

HRESULT CKXAxApp::GetAlarmMgr(IDispatch** alarmManager) {
    if (!alarmManager) return E_POINTER;
    return m_spAlarmMgr.CopyTo(alarmManager);
}

HRESULT CKXAxApp::RegisterMsgSuppressionObject(IKXAppEvents* object) {
    m_spMsgSuppressionObj = object;
    return S_OK;
}

HRESULT CKXAxApp::ClearMsgSuppressionObject() {
    m_spMsgSuppressionObj.Reset();
    return S_OK;
}

bool CKXAxApp::IsPopupStarted() {
    if (!m_pPopup) {
        KX_ASSERT_FAILED();
        return false;
    }
    return m_spPopupWin && m_pPopup->m_eState >= PopupStartedE;
}

bool CKXAxApp::IsPopupOpen() {
    if (!m_pPopup) {
        KX_ASSERT_FAILED();
        return false;
    }
    return m_spPopupWin && m_pPopup->m_eState != PopupUnloadedE;
}

bool CKXAxApp::IsNavigationPending() {
    return m_bGotoURL || (m_pLayoutHandler && m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) == 1);
}

void CKXAxApp::SetAsyncRPCReadyEvent() {
    if (m_hAsyncRPCReadyEvent) m_hAsyncRPCReadyEvent->Set();
}

void CKXAxApp::PostEventCancelClear() {
    platform::PostMessage(m_hAsyncWin, WM_KARVEL_EVENTCANCELCLEAR, 0, 0);
}

bool CKXAxApp::SetPopupHeight(int32_t height) {
    if (!m_pPopup) {
        KX_ASSERT_FAILED();
        return false;
    }
    m_pPopup->m_height = height;
    return true;
}

bool CKXAxApp::SetPopupWidth(int32_t width) {
    if (!m_pPopup) {
        KX_ASSERT_FAILED();
        return false;
    }
    m_pPopup->m_width = width;
    return true;
}

bool CKXAxApp::IsAsyncRPCUsable() const {
    return m_bAsyncRPCInitialized && !(m_bStandaloneClient && m_systemInfo.dwNumberOfProcessors < 2);
}

IAxView* CKXAxApp::GetView(std::u16string_view name) const {
    return name.empty() ? m_pMainView.get() : nullptr;
}

IAxBusObj* CKXAxApp::GetBusObj(std::u16string_view name) const {
    return name.empty() ? m_pBusObj.get() : nullptr;
}

HRESULT CKXAxApp::GetMainViewObject(IKXAutomation** view) {
    if (!view) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *view = nullptr;
    if (!m_pMainView) return S_OK;
    platform::ComPtr<IKXCoObjectInternal> face;
    HRESULT hr = m_pMainView->GetCOMObject(face.Receive());
    if (FAILED(hr) || !face) {
        KX_ASSERT_FAILED();
        return FAILED(hr) ? hr : E_FAIL;
    }
    platform::ComPtr<IKXAutomation> automation;
    hr = face.As(&automation);
    if (FAILED(hr)) {
        KX_ASSERT_FAILED();
        return hr;
    }
    *view = automation.Detach();
    return S_OK;
}

HWND CKXAxApp::GetBrowserWindowHandle() {
    platform::ComPtr<IHTMLWindow2> window =
        (m_spPopupWin && m_pPopup && m_pPopup->m_eState == PopupVisibleE) ? m_spPopupWin : m_spTopWindow;
    if (!window) {
        KX_ASSERT_FAILED();
        return nullptr;
    }
    platform::ComPtr<IHTMLDocument2> document;
    if (FAILED(window->get_document(document.Receive())) || !document) {
        KX_ASSERT_FAILED();
        return nullptr;
    }
    HWND handle = nullptr;
    platform::ComPtr<IOleWindow> oleWindow;
    if (SUCCEEDED(document.As(&oleWindow))) {
        if (FAILED(oleWindow->GetWindow(&handle))) handle = nullptr;
    } else {
        // A document that is no OLE window reaches the window of its browser through its services.
        platform::ComPtr<IServiceProvider> services;
        platform::ComPtr<IWebBrowser2> browser;
        if (SUCCEEDED(document.As(&services)) &&
            SUCCEEDED(services->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid,
                                             reinterpret_cast<void**>(browser.Receive()))) &&
            browser && FAILED(browser->get_HWND(&handle))) {
            handle = nullptr;
        }
    }
    KX_ASSERT(handle);
    return handle;
}

HRESULT CKXAxApp::MakeByteArrayVariant(const uint8_t* bytes, size_t count, VARIANT* variant) {
    if (!variant || (!bytes && count > 0)) return E_POINTER;
    try {
        SAFEARRAY array(VT_UI1, static_cast<uint32_t>(count));
        if (count > 0) std::copy(bytes, bytes + count, array.Bytes().begin());
        *variant = VARIANT(std::move(array));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKXAxApp::GetTaskbarPosition(RECT& position) {
    const HWND taskbar = platform::FindWindow(u"Shell_TrayWnd", u"");
    if (!taskbar) return E_FAIL;
    return platform::GetWindowRect(taskbar, &position) ? S_OK : E_FAIL;
}

bool CKXAxApp::GetLayoutType(std::u16string_view name, AxLayoutTypeEnum& type) {
    for (const LayoutTypeName& entry : kLayoutTypeNames) {
        if (entry.name == name) {
            type = entry.type;
            return true;
        }
    }
    KX_ASSERT_FAILED_MSG(platform::Format(u"Invalid layout type '%s'!", name));
    return false;
}

bool CKXAxApp::PreloadLayout(std::u16string_view typeName, std::u16string_view name, int32_t cacheId) {
    AxLayoutTypeEnum type;
    if (!GetLayoutType(typeName, type)) return false;
    if (!m_pLayoutHandler) {
        KX_ASSERT_FAILED();
        return false;
    }
    return m_pLayoutHandler->PreloadLayout(type, name, cacheId);
}

void CKXAxApp::SetLayoutLoaded(std::u16string_view typeName, std::u16string_view name, IHTMLWindow2* frame,
                               std::u16string_view extraInfo) {
    AxLayoutTypeEnum type;
    if (GetLayoutType(typeName, type)) OnLayoutLoaded(type, name, frame, extraInfo);
}

void CKXAxApp::SetLayoutUnloaded(std::u16string_view typeName, std::u16string_view name) {
    AxLayoutTypeEnum type;
    if (GetLayoutType(typeName, type)) OnLayoutUnloaded(type, name, true);
}

bool CKXAxApp::IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) const {
    return m_phoneLeadingZeroMap.Find(countryCode) != nullptr;
}

LRESULT CKXAxApp::AsyncWindowProcEntry(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXAxApp* app = HiddenWindows().Get(hwnd);
    if (!app) return platform::DefWindowProc(hwnd, message, wParam, lParam);
    // The message's work may let the page's last reference to the application go.
    const platform::CallHold hold(app->FaceToHold());
    return app->AsyncWindowProc(hwnd, message, wParam, lParam);
}

// Made in-process, never through the class registry: each thread that talks to the web engine has its own.
platform::ComPtr<rpcconnect> CKXAxApp::CreateRPC() { return rpcconnect::Create(); }
