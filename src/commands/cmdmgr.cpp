// The command manager's life cycle, the registry of managers by thread, the busy state and the
// IKXCommandManager methods that forward to the command table.
#include "commands/cmdmgr.h"

#include "commands/axcmdmgr.h"
#include "commands/cmdmgrsink.h"
#include "commands/cmdmgrstate.h"
#include "foundation/axconsttables.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "platform/com/call_hold.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick_count.h"
#include "platform/page/browser_events.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_dom.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

using platform::ComPtr;
using namespace cmdmgr_detail;

namespace {

// Answered by NotifyOnIdle while another object already waits for the end of busy.
constexpr HRESULT kIdleObjectPending = 4317;

// Stays 0 until the first manager is constructed; KarvelCaptureMessage returns that 0 as it is and
// does not register the message itself.
std::atomic<UINT> g_captureMessage{0};

HCURSOR WaitCursor() {
    static const HCURSOR cursor = platform::LoadCursor(platform::IDC_WAIT);
    return cursor;
}

// The manager waits to take its thread back once the one that holds it goes; the newest waits last.
void WaitForThread(uint32_t threadId, CKXCoCommandManager* manager) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    // Dropping an older entry first keeps a manager in the line at most once and moves it to the
    // newest end.
    std::erase_if(registry.waiting, [&](const auto& entry) { return entry.second == manager; });
    registry.waiting.emplace_back(threadId, manager);
}

// Entries are matched by manager alone, so the call works whatever thread the manager waits for
// and does nothing when it is not waiting.
void StopWaiting(CKXCoCommandManager* manager) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    std::erase_if(registry.waiting, [&](const auto& entry) { return entry.second == manager; });
}

// The newest manager waiting for the thread, taken out of the line; null when none waits.
CKXCoCommandManager* NextWaiting(uint32_t threadId) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    // Walks from the newest entry back. With (7, A), (9, B), (7, C) in the line, thread 7 gets C,
    // and A and B go on waiting.
    for (auto entry = registry.waiting.rbegin(); entry != registry.waiting.rend(); ++entry) {
        if (entry->first != threadId) continue;
        CKXCoCommandManager* next = entry->second;
        // The base of a reverse iterator lies one element further on, so the next one's base is
        // the entry itself. The erase invalidates the iterators, hence the return straight after
        // it.
        registry.waiting.erase(std::next(entry).base());
        return next;
    }
    return nullptr;
}

}  // namespace

namespace cmdmgr_detail {

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives the managers that statics may still hold
    return *registry;
}

// Created on first use and never destroyed, like the registry, so it can still be reached while
// statics are being torn down.
Barcode& TheBarcode() {
    static Barcode* barcode = new Barcode;
    return *barcode;
}

CaptureStack& TheCaptureStack() {
    static CaptureStack* stack = new CaptureStack;
    return *stack;
}

// Remembers the main view and the name of its active applet. The tests run left to right because
// each call needs the pointer the one before it produced.
ActiveAppletKeeper::ActiveAppletKeeper(IKXApp* application) : application_(application) {
    ComPtr<IKXApplet> applet;
    BSTR name;
    if (!application_ || FAILED(application_->GetMainView(view_.Receive())) || !view_ ||
        FAILED(view_->GetActiveApplet(applet.Receive())) || !applet || FAILED(applet->GetName(&name))) {
        // An empty view_ is the mark that there is nothing to put back; Restore tests it first.
        view_.Reset();
        return;
    }
    applet_ = name.Text();
}

// Reactivates the remembered applet only if the application still shows the same main view and
// that view has lost its active applet. An applet activated in the meantime is left alone.
void ActiveAppletKeeper::Restore() {
    ComPtr<IKXView> view;
    if (!view_ || applet_.empty() || FAILED(application_->GetMainView(view.Receive())) || !view ||
        view.Get() != view_.Get())
        return;
    ComPtr<IKXApplet> active;
    (void)view->GetActiveApplet(active.Receive());
    if (active) return;
    VARIANT_BOOL done = VARIANT_FALSE;
    (void)view->SetActiveAppletByName(BSTR(applet_), VARIANT_FALSE, &done);
}

}  // namespace cmdmgr_detail

// The system gives the same number for the same text throughout a session, so different modules
// and processes agree on the message without sharing a constant.
UINT KarvelAcceleratorMessage() {
    static const UINT message = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
    return message;
}
UINT KarvelCaptureMessage() { return g_captureMessage.load(); }

UINT KarvelExecuteMenuCommandMessage() {
    static const UINT message = platform::RegisterWindowMessage(u"WM_KARVEL_EXECUTEMENUCOMMAND");
    return message;
}

HRESULT CKXCoCommandManager::CreateInstance(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<CKXCoCommandManager> manager;
    const HRESULT hr = platform::CreateComObject(&manager);
    if (FAILED(hr)) return hr;
    // The caller's reference comes from QueryInterface. The local one goes on return, so a refused
    // interface also ends the new manager.
    return manager->QueryInterface(iid, object);
}

// Only pushes the thread's previous manager aside; this one hooks nothing yet. It takes the thread
// when Initialize or a caller runs Enable(1).
CKXCoCommandManager::CKXCoCommandManager() {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.lock);
        ++registry.instanceCount;
    }
    // The newest manager of a thread takes the thread over while it lives; the one it took it from waits
    // to take it back.
    const uint32_t thread = platform::GetCurrentThreadId();
    if (CKXCoCommandManager* previous = FindThreadCmdMgr(thread)) {
        previous->Enable(0);
        // Must follow Enable(0), which itself takes the manager out of the waiting line.
        WaitForThread(thread, previous);
    }

    // Manual reset keeps the event signalled from the end of one busy period, in OnBecomingIdle,
    // until SetBusy resets it at the start of the next.
    m_hBusyEvent = platform::Event::CreateNamed(u"ZORAutoSynchroEvt", platform::EventReset::Manual, false);
    KX_ASSERT(m_hBusyEvent != nullptr);
    (void)KarvelAcceleratorMessage();
    if (g_captureMessage.load() == 0)
        g_captureMessage.store(platform::RegisterWindowMessage(u"WM_KARVEL_CAPTURE"));
    (void)KarvelExecuteMenuCommandMessage();
    (void)WaitCursor();
    m_pCmdMgr = std::make_unique<CKXCmdMgr>(*this);
    m_timerState = 0;
}

// The command table, the event and the idle object are released last, because DrainBusy can end in
// OnBecomingIdle, which uses them.
CKXCoCommandManager::~CKXCoCommandManager() {
    // No manager going meanwhile hands its thread to this one.
    StopWaiting(this);
    // The hidden window no longer reaches this manager, neither while it is destroyed nor when it
    // outlives the manager.
    (void)m_menuWindowHook.Attach(nullptr);
    ReleaseClientSite();
    DrainBusy();
    HandOverThread();
    Registry& registry = TheRegistry();
    HWND menuWindow = nullptr;
    {
        std::lock_guard lock(registry.lock);
        // The menu window is shared by the process, so only the last manager takes it out of the
        // registry.
        if (--registry.instanceCount == 0) menuWindow = std::exchange(registry.menuWindow, nullptr);
    }
    m_hBusyEvent.reset();
    // Destroying a window runs window procedures at once, so it happens after the registry lock is
    // released.
    if (menuWindow) platform::DestroyWindow(menuWindow);
    m_pCmdMgr.reset();
    m_spIdleObject.Reset();
}

IKXApp* CKXCoCommandManager::GetApp() const { return m_pCmdMgr ? m_pCmdMgr->GetApplication() : nullptr; }

// ----- Registry -----

bool CKXCoCommandManager::RegisterThreadCmdMgr(uint32_t threadId, CKXCoCommandManager* manager) {
    // Takes the first slot without a manager and answers false when none is free. It does not look
    // for a second entry of the same thread; Enable checks that with FindThreadCmdMgr beforehand.
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    for (auto& slot : registry.slots) {
        if (!slot.second) {
            slot = {threadId, manager};
            return true;
        }
    }
    return false;
}

// Searches by manager and not by thread, and answers false when the manager holds no slot, as when
// it was enabled without a hook.
bool CKXCoCommandManager::UnregisterThreadCmdMgr(CKXCoCommandManager* manager) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    for (auto& slot : registry.slots) {
        if (slot.second == manager) {
            slot = {0, nullptr};
            return true;
        }
    }
    return false;
}

// The pointer carries no reference and the lock is released on return, so the caller relies on the
// manager staying alive while it is used.
CKXCoCommandManager* CKXCoCommandManager::FindThreadCmdMgr(uint32_t threadId) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    for (const auto& slot : registry.slots) {
        if (slot.second && slot.first == threadId) return slot.second;
    }
    return nullptr;
}

// While a hold is on, changes go to heldCount, so they show up only after ResumeBusy. With 2 held,
// one raise makes 3, and ResumeBusy then raises 3. Outside a hold the count never drops below
// zero, so a surplus end is ignored.
void CKXCoCommandManager::ChangeBusyCount(bool raise) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    if (registry.hold) {
        registry.heldCount += raise ? 1 : -1;
    } else if (raise) {
        ++registry.busyCount;
    } else if (registry.busyCount > 0) {
        --registry.busyCount;
    }
}

// The count covers the whole process, not this manager, and leaves out requests kept back by a
// hold.
int32_t CKXCoCommandManager::BusyCount() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    return registry.busyCount;
}

uint64_t CKXCoCommandManager::KeysHeldBackWhileBusy() { return g_keysHeldBackWhileBusy.load(); }

uint64_t CKXCoCommandManager::KeysSeenByManagers() { return g_keysSeenByManagers.load(); }

// ----- Enable, Initialize and the client site -----

HRESULT CKXCoCommandManager::Enable(int16_t enable) {
    if (enable != 0) {
        const uint32_t thread = platform::GetCurrentThreadId();
        if (!m_hHook && !FindThreadCmdMgr(thread)) {
            // The hook is limited to the calling thread, so Enable has to run on the thread whose
            // messages the manager is to filter.
            m_hHook = platform::SetWindowsHookEx(WH_GETMESSAGE, &CmdMgrGetMessageHook, thread);
            if (m_hHook && !RegisterThreadCmdMgr(thread, this)) {
                // A full registry: the manager stays enabled without filtering its thread's messages.
                platform::UnhookWindowsHookEx(m_hHook);
                m_hHook = nullptr;
            }
        } else if (!m_hHook) {
            // Another manager holds the thread: this one takes it when that one goes.
            WaitForThread(thread, this);
        }
        // Set even when the thread was not obtained: an enabled manager without a hook still
        // counts busy requests.
        m_bEnabled = true;
    } else {
        // Without this, NextWaiting could pick a manager that has been disabled and HandOverThread
        // would enable it again.
        StopWaiting(this);
        if (m_hHook) {
            platform::UnhookWindowsHookEx(m_hHook);
            m_hHook = nullptr;
            UnregisterThreadCmdMgr(this);
        }
        m_bEnabled = false;
    }
    return S_OK;
}

// Gives up the calling thread and enables the newest manager waiting for it. The waiting line is
// searched by the current thread, so this has to run on the manager's own thread.
void CKXCoCommandManager::HandOverThread() {
    StopWaiting(this);
    const uint32_t thread = platform::GetCurrentThreadId();
    if (m_hHook) {
        platform::UnhookWindowsHookEx(m_hHook);
        m_hHook = nullptr;
        UnregisterThreadCmdMgr(this);
    }
    m_bEnabled = false;
    // Another manager may hold the thread already, for instance when this one had been pushed
    // aside; then nobody is to be woken.
    if (FindThreadCmdMgr(thread)) return;
    // The manager it took the thread from is enabled and hooked again (which runs no script).
    if (CKXCoCommandManager* next = NextWaiting(thread)) next->Enable(1);
}

// Stores the application, then either copies the table settings from the base manager, for a
// popup, or resets the busy state and creates the menu window. In both cases it ends by taking the
// thread.
HRESULT CKXCoCommandManager::Initialize(IKXApp* application, VARIANT_BOOL isInPopup) {
    if (!m_pCmdMgr || !application) return E_FAIL;
    m_pCmdMgr->SetApplication(application);
    // Only VARIANT_TRUE, which is -1, means popup; a 1 is treated as the main window.
    m_bIsInPopup = isInPopup == VARIANT_TRUE;
    HRESULT result = S_OK;
    if (m_bIsInPopup) {
        result = InitializeInPopup(application);
    } else {
        {
            // The busy state belongs to the process, so only a main window starts it afresh. A
            // popup opened during a running request must not wipe that request out.
            Registry& registry = TheRegistry();
            std::lock_guard lock(registry.lock);
            registry.busyCount = 0;
            registry.heldCount = 0;
            registry.hold = false;
        }
        CreateMenuWindow();
    }
    // Runs even if the popup's settings could not be read; the caller learns of that from the
    // result alone.
    Enable(1);
    return result;
}

// The application's own command manager supplies its initialization set, which is read into a
// local copy and handed to this manager's table. A call that succeeds but yields no usable set is
// turned into E_FAIL.
HRESULT CKXCoCommandManager::InitializeInPopup(IKXApp* application) {
    ComPtr<IKXCommandManager> base;
    HRESULT hr = application->GetCommandMgr(base.Receive());
    if (FAILED(hr) || !base) {
        KX_ASSERT_FAILED_MSG(u"Failed to get the base cmd mgr object to initialize the one in the popup");
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IKXPropertySet> info;
    hr = base->GetInitializationInfo(info.Receive());
    CKXAxPropertySet cached;
    if (FAILED(hr) || !ReadCOMSet(info.Get(), cached)) {
        KX_ASSERT_FAILED_MSG(
            u"Failed to get initializiation propset from the base cmd mgr object for the one in the popup");
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The lock covers only the store, so the calls into the application and the base manager run
    // without holding this table.
    std::lock_guard lock(m_tableLock);
    m_pCmdMgr->SetInitializationInfo(cached);
    return S_OK;
}

// A child window needs a parent, so m_hBrowserWnd should have been found by SetClientSite before
// Initialize gets here. Without WS_VISIBLE the window is never shown.
void CKXCoCommandManager::CreateMenuWindow() {
    const HWND window = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD, 0, 0, 1, 1, m_hBrowserWnd);
    if (!window) {
        KX_ASSERT_FAILED_MSG(u"Failed to create the command manager's menu window");
        return;
    }
    if (!m_menuWindowHook.Attach(window)) {
        KX_ASSERT_FAILED_MSG(u"Failed to hook the command manager's menu window");
        platform::DestroyWindow(window);
        return;
    }
    HWND previous = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.lock);
        // The registry keeps a single menu window. The swap is made under the lock, and the window
        // it replaces is destroyed after the lock is gone.
        previous = std::exchange(registry.menuWindow, window);
    }
    if (previous) platform::DestroyWindow(previous);
}

// A null site takes the manager off its page, another site attaches it. The browser's events are
// cut first, and the busy requests end while the application is still held, since OnBecomingIdle
// calls it.
HRESULT CKXCoCommandManager::SetClientSite(IOleClientSite* site) {
    if (!site) {
        ReleaseClientSite();
        DrainBusy();
        m_navigationMap.clear();
        m_pendingNavigations.clear();
        m_spPageWindow.Reset();
        // Without its page the manager serves nobody: the thread goes back to the manager it took it from.
        HandOverThread();
        // Without a page the manager serves nobody; the application it holds holds it in turn.
        if (m_pCmdMgr) m_pCmdMgr->ReleaseApplication();
        return S_OK;
    }
    return AttachClientSite(site);
}

// The page address and the tab window are optional and their failure is passed over. The top-level
// browser and its event connection are required, and their failure is returned.
HRESULT CKXCoCommandManager::AttachClientSite(IOleClientSite* site) {
    // The page address: protocol, host and path of the hosting document.
    ComPtr<IOleContainer> container;
    ComPtr<IHTMLDocument2> document;
    ComPtr<IHTMLLocation> location;
    if (SUCCEEDED(site->GetContainer(container.Receive())) && container &&
        SUCCEEDED(platform::QueryInterfaceTo(container.Get(), &document)) && document &&
        SUCCEEDED(document->get_location(location.Receive())) && location) {
        BSTR protocol;
        BSTR host;
        BSTR path;
        (void)location->get_protocol(&protocol);
        (void)location->get_host(&host);
        (void)location->get_pathname(&path);
        // The protocol text brings its own colon, so only the two slashes are added here.
        m_pageAddress = protocol.Text() + u"//" + host.Text() + path.Text();
        const size_t slash = m_pageAddress.rfind(u'/');
        // Cuts the address before its last slash: a path of /app/start.htm leaves a base that ends
        // in /app, without a trailing slash.
        m_baseURL = slash == std::u16string::npos ? std::u16string() : m_pageAddress.substr(0, slash);
        if (FAILED(document->get_parentWindow(m_spPageWindow.Receive()))) m_spPageWindow.Reset();
    }

    // The way to the browser goes from the site to the top-level browser's service provider, which
    // is then asked for the shell browser and for IWebBrowser2.
    ComPtr<IServiceProvider> services;
    ComPtr<IServiceProvider> topLevel;
    HRESULT hr = platform::QueryInterfaceTo(site, &services);
    if (SUCCEEDED(hr)) {
        hr = services->QueryService(SID_STopLevelBrowser, IServiceProvider::kIid,
                                    reinterpret_cast<void**>(topLevel.Receive()));
    }
    if (FAILED(hr) || !topLevel) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IOleWindow> shellBrowser;
    if (SUCCEEDED(topLevel->QueryService(SID_SShellBrowser, IOleWindow::kIid,
                                         reinterpret_cast<void**>(shellBrowser.Receive()))) &&
        shellBrowser && FAILED(shellBrowser->GetWindow(&m_hTabWnd))) {
        m_hTabWnd = nullptr;
    }
    m_spTopBrowser.Reset();
    hr = topLevel->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid,
                                reinterpret_cast<void**>(m_spTopBrowser.Receive()));
    if (FAILED(hr) || !m_spTopBrowser) {
        m_spTopBrowser.Reset();
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The window is kept before the sink is advised, so that the hook knows the browser's window even
    // when the browser fires no events.
    if (FAILED(m_spTopBrowser->get_HWND(&m_hBrowserWnd)) || !m_hBrowserWnd) {
        m_hBrowserWnd = nullptr;
        // Second way to the window, for a browser object that does not give its handle through
        // get_HWND.
        ComPtr<IOleWindow> window;
        if (SUCCEEDED(platform::QueryInterfaceTo(m_spTopBrowser.Get(), &window)) && window &&
            FAILED(window->GetWindow(&m_hBrowserWnd))) {
            m_hBrowserWnd = nullptr;
        }
    }

    // The old subscription has to end before m_spConnectionPoint is overwritten, or its connection
    // point and cookie would be lost and it could not be unadvised.
    ReleaseClientSite();
    ComPtr<IConnectionPointContainer> points;
    hr = platform::QueryInterfaceTo(m_spTopBrowser.Get(), &points);
    if (SUCCEEDED(hr))
        hr = points->FindConnectionPoint(DIID_DWebBrowserEvents2, m_spConnectionPoint.Receive());
    if (FAILED(hr) || !m_spConnectionPoint) {
        m_spConnectionPoint.Reset();
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_spSink = CKXCmdMgrBrowserSink::Create(*this);
    hr = m_spConnectionPoint->Advise(m_spSink->GetUnknown(), &m_sinkCookie);
    // Undone completely, so that a later ReleaseClientSite does not unadvise a cookie that was
    // never granted.
    if (FAILED(hr)) {
        m_spSink->Detach();
        m_spSink.Reset();
        m_spConnectionPoint.Reset();
    }
    return hr;
}

// May be called repeatedly, as the pointers are tested and then cleared. The sink is detached
// whatever Unadvise answers, because the browser may keep its reference to it for longer.
void CKXCoCommandManager::ReleaseClientSite() {
    if (m_spConnectionPoint) (void)m_spConnectionPoint->Unadvise(m_sinkCookie);
    if (m_spSink) m_spSink->Detach();
    m_spConnectionPoint.Reset();
    m_spSink.Reset();
    m_sinkCookie = 0;
}

// AttachClientSite does not store the site, so there is none to return; the out pointer is still
// cleared.
HRESULT CKXCoCommandManager::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = nullptr;
    return E_NOTIMPL;
}

// ----- Busy state -----

HRESULT CKXCoCommandManager::IsBusy(VARIANT_BOOL* busy) {
    if (!busy) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *busy = platform::ToVariantBool(BusyCount() > 0);
    return S_OK;
}

// 1 raises a request and 0 ends one; other values leave the counts alone. m_raisedBusy is this
// manager's share of the process's count, and m_ignoredBusy counts requests made while it was
// disabled.
HRESULT CKXCoCommandManager::SetBusy(int32_t busy) {
    if (!m_bEnabled) {
        // A disabled manager raises nothing; a request it raised while it had the thread ends all the same,
        // or the client would stay busy, eating every key, once the thread is handed back.
        if (busy == 1) {
            ++m_ignoredBusy;
        } else if (busy == 0) {
            EndBusyWhileDisabled();
        }
        return S_OK;
    }
    // The end of a request raised while the manager was disabled lowers nothing.
    if (busy == 0 && m_ignoredBusy > 0) {
        // Example: a request raised while disabled makes this 1. If the manager is then enabled
        // and the request ends, it returns to 0 and the process's count does not move.
        --m_ignoredBusy;
        return S_OK;
    }
    // Runs only on the step from idle to busy, so it has to come before the count is raised.
    // Nested requests skip it.
    if (busy != 0 && BusyCount() <= 0) {
        SetCursor(1);
        if (m_hBusyEvent) {
            m_hBusyEvent->Reset();
        } else {
            KX_ASSERT_FAILED_MSG(u"ResetEvent Failed in Setbusy\n");
        }
        KX_TRACE(TRACE_INFO, TRACE_AREA_BRST, BrowserStateTraceTexts[0]);
        // A timer armed by NotifyTimer(0) starts measuring with the first busy request after it.
        if (m_timerState == 1) {
            m_lastOperationTime = platform::GetTickCount();
            m_timerState = 2;
        }
    }
    if (busy == 1) {
        ChangeBusyCount(true);
        ++m_raisedBusy;
    } else if (busy == 0) {
        ChangeBusyCount(false);
        if (m_raisedBusy > 0) --m_raisedBusy;
    }
    // Also true when the count was zero before the call, so a surplus end runs the idle steps
    // again.
    if (busy == 0 && BusyCount() <= 0) OnBecomingIdle();
    return S_OK;
}

void CKXCoCommandManager::OnBecomingIdle() {
    SetCursor(0);
    if (m_timerState == 3) {
        // In state 3 the field holds a start tick, which is replaced here by the duration: started
        // at 5000 and idle at 5240, it becomes 240.
        m_lastOperationTime = platform::GetTickCount() - m_lastOperationTime;
        m_timerState = 0;
    }
    if (m_hBusyEvent) {
        m_hBusyEvent->Set();
    } else {
        KX_ASSERT_FAILED_MSG(u"SetEvent Failed in Setbusy\n");
    }
    // The object is taken out before it is called, so it is told once and may register again
    // through NotifyOnIdle from inside OnIdle.
    if (ComPtr<IKXExtObject> idle = std::exchange(m_spIdleObject, nullptr)) (void)idle->OnIdle();
    if (IAxTimer* timer = m_pCmdMgr ? m_pCmdMgr->GetTimer() : nullptr) {
        const BSTR stage(u"Reset Busy State");
        const BSTR empty(u"");
        int16_t ignored = 0;
        (void)timer->TimeGotoView(empty, stage, &ignored);
        (void)timer->TimePopupApplet(BSTR(), stage, &ignored);
        (void)timer->TimeInvokeMethod(empty, empty, empty, stage, &ignored);
        (void)timer->TimeRefreshView(empty, empty, stage, &ignored);
        (void)timer->ShowTotal();
    }
    if (IKXApp* application = GetApp()) {
        (void)application->SetPuloId(BSTR(u"none"));
    } else {
        KX_ASSERT_FAILED();
    }
}

// Ignored requests are used up first, then those this manager raised while enabled. With one of
// each, the first end clears the ignored one and the second lowers the process's count. With
// neither, other managers' requests stay untouched.
void CKXCoCommandManager::EndBusyWhileDisabled() {
    if (m_ignoredBusy > 0) {
        --m_ignoredBusy;
        return;
    }
    if (m_raisedBusy <= 0) return;
    --m_raisedBusy;
    ChangeBusyCount(false);
    if (BusyCount() <= 0) OnBecomingIdle();
}

// The count is the process's: another manager's requests stay.
void CKXCoCommandManager::DrainBusy() {
    // Must be zero before the loop, or SetBusy(0) would use up ignored requests instead of
    // lowering the count.
    m_ignoredBusy = 0;
    // With 2 raised here and 3 in the process, two rounds run and 1 is left for the other
    // managers. The test of BusyCount ends the loop when the requests are already gone, for
    // instance kept back by a hold.
    while (m_raisedBusy > 0 && BusyCount() > 0)
        SetBusy(0);
    m_raisedBusy = 0;
}

// Brings the process to idle for the time of a hold and remembers how many requests to raise
// again. Going through SetBusy lets the cursor, the event and the idle object follow.
HRESULT CKXCoCommandManager::HoldBusy() {
    int32_t held = 0;
    while (BusyCount() > 0) {
        const int32_t before = BusyCount();
        SetBusy(0);
        // SetBusy(0) lowers nothing when it uses up an ignored request or when a disabled manager
        // has none of its own. Lowering the count directly then keeps the loop from running
        // forever.
        if (BusyCount() >= before) ChangeBusyCount(false);
        ++held;
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    // A hold inside a hold (a message box over a message box) keeps what the first one held.
    registry.heldCount += held;
    // Set only after the loop: with the flag up, ChangeBusyCount would alter heldCount and
    // BusyCount would never fall.
    registry.hold = true;
    return S_OK;
}

HRESULT CKXCoCommandManager::ResumeBusy() {
    int32_t held = 0;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.lock);
        // The flag has to be cleared before the requests are raised again, or the raises would
        // land in heldCount. One call ends nested holds together.
        held = std::exchange(registry.heldCount, 0);
        registry.hold = false;
    }
    // The raised requests now count as this manager's own, whoever made them before. A held count
    // below zero, from more ends than raises during the hold, raises nothing.
    for (int32_t i = 0; i < held; ++i)
        SetBusy(1);
    return S_OK;
}

// The wait cursor is shown on demand, but any other type brings the arrow back only when nothing
// in the process is busy.
HRESULT CKXCoCommandManager::SetCursor(int16_t type) {
    if (type == 1) {
        platform::SetCursor(WaitCursor());
    } else if (BusyCount() <= 0) {
        platform::SetCursor(platform::LoadCursor(platform::IDC_ARROW));
    }
    return S_OK;
}

HRESULT CKXCoCommandManager::NotifyOnIdle(IKXExtObject* object) {
    if (!object) {
        KX_ASSERT_FAILED_MSG(u"External Object passed to NotifyOnIdle is Null\n");
        return E_INVALIDARG;
    }
    // The code is positive and so passes SUCCEEDED; a caller must compare the value to learn that
    // its object was not taken.
    if (m_spIdleObject) return kIdleObjectPending;
    // With nothing to wait for, the object is called at once and its own result is returned.
    if (BusyCount() <= 0) return object->OnIdle();
    m_spIdleObject = object;
    return S_OK;
}

// Type 0 arms the timer and type 1 asks for the time. State 1 is armed, 2 means a busy period has
// started, 3 means measuring until idle, and 0 means finished. The field holds a start tick in
// state 2 and a duration once finished.
HRESULT CKXCoCommandManager::NotifyTimer(int16_t type) {
    if (type == 0) {
        m_timerState = 1;
        return S_OK;
    }
    if (type != 1) return S_OK;
    if (BusyCount() > 0) {
        m_timerState = 3;
        return S_OK;
    }
    const uint32_t now = platform::GetTickCount();
    switch (m_timerState) {
        case 2: {
            // Unsigned arithmetic keeps the difference right when the tick count wraps: from
            // 4294967291 to 5 gives 10.
            const uint32_t elapsed = now - m_lastOperationTime;
            // Under 2 milliseconds the start tick is kept and measuring goes on to the next idle;
            // 300 would be stored as the result.
            if (elapsed < 2) {
                m_timerState = 3;
            } else {
                m_lastOperationTime = elapsed;
                m_timerState = 0;
            }
            break;
        }
        case 1:
            // No busy period has begun since the timer was armed, so the time runs from this call.
            m_lastOperationTime = now;
            m_timerState = 3;
            break;
        case 0:
            // A finished time below 2 is treated as no result and a new measurement starts; a
            // longer one is kept for GetLastOperationTime.
            if (m_lastOperationTime < 2) {
                m_lastOperationTime = now;
                m_timerState = 3;
            }
            break;
        default:
            break;
    }
    return S_OK;
}

// Answers 0 unless the measurement is finished, because in the other states the field may hold a
// start tick and not a duration.
HRESULT CKXCoCommandManager::GetLastOperationTime(int32_t* time) {
    if (!time) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *time = m_timerState == 0 ? static_cast<int32_t>(m_lastOperationTime) : 0;
    return S_OK;
}

HRESULT CKXCoCommandManager::GetLastPaint(double* time) {
    if (!time) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *time = m_lastPaint;
    return S_OK;
}

// The setting goes to the manager that holds the calling thread, which need not be this one.
// Without such a manager nothing changes and the answer is still S_OK.
HRESULT CKXCoCommandManager::DisableKarvelImages(int32_t disable) {
    if (CKXCoCommandManager* manager = FindThreadCmdMgr(platform::GetCurrentThreadId())) {
        manager->m_imagesDisabled = disable;
    }
    return S_OK;
}

void CKXCoCommandManager::LogoffOnClose(bool closedByX) {
    // Logging off leaves the page, whose manager lets go of the application while it is called.
    const platform::CallHold application(GetApp());
    if (!application.Get()) return;
    CKXAxPropertySet input;
    input.SetProperty(u"ClosedByX", closedByX ? u"1" : u"0");
    const ComPtr<IKXPropertySet> comInput = NewCOMSet(application.Get(), input);
    // Starts as true, so a method that leaves the flag alone is not traced as a failure.
    VARIANT_BOOL succeeded = VARIANT_TRUE;
    if (SUCCEEDED(application->InvokeMethod(BSTR(u"LogOffOnAppExit"), comInput.Get(), &succeeded)) &&
        succeeded == VARIANT_FALSE) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Could not invoke logoff method from Command Manager\n");
    }
}

// ----- Keys and barcode settings -----

HRESULT CKXCoCommandManager::SetAccelerator(int16_t key, int16_t shift, int16_t ctrl, int16_t alt) {
    // The entry is the modifier bits followed directly by the key, both in decimal: bits of 3 and
    // key 65 give "365". A lookup has to build its text in the same way.
    const int bits = (ctrl ? kCtrlBit : 0) | (shift ? kShiftBit : 0) | (alt ? kAltBit : 0);
    m_acceleratorMap.insert(platform::Format(u"%d%d", bits, static_cast<int>(key)));
    return S_OK;
}

// The settings belong to the process, so the last call replaces what another manager set up. They
// change together under the lock, so a reader that takes it never sees half of an update.
HRESULT CKXCoCommandManager::SetupBarcode(int16_t beginKey, int16_t beginShift, int16_t beginCtrl,
                                          int16_t beginAlt, int16_t endKey, int16_t endShift, int16_t endCtrl,
                                          int16_t endAlt, IDispatch* barcodeToolbar,
                                          const BSTR& callbackMethod) {
    if (!barcodeToolbar) return E_POINTER;
    Barcode& barcode = TheBarcode();
    std::lock_guard lock(barcode.lock);
    barcode.toolbar = barcodeToolbar;
    barcode.callbackMethod = callbackMethod.Text();
    // Going through 16 unsigned bits avoids sign extension: a key of -1 becomes 65535 and not
    // 4294967295.
    barcode.beginKey = static_cast<UINT>(static_cast<uint16_t>(beginKey));
    barcode.beginBits = (beginCtrl ? kCtrlBit : 0) | (beginShift ? kShiftBit : 0) | (beginAlt ? kAltBit : 0);
    barcode.endKey = static_cast<UINT>(static_cast<uint16_t>(endKey));
    barcode.endBits = (endCtrl ? kCtrlBit : 0) | (endShift ? kShiftBit : 0) | (endAlt ? kAltBit : 0);
    return S_OK;
}

// Marks the managers that are inside an accelerator at this moment, on other threads too. The rest
// are skipped, so no cancel is left over for their next key.
HRESULT CKXCoCommandManager::CancelEvent() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    for (const auto& slot : registry.slots) {
        if (slot.second && slot.second->m_bInAccelerator.load()) slot.second->m_bCancel.store(true);
    }
    return S_OK;
}

// ----- Forwarders to the command table -----

namespace {

// A flag of ProcessAccelerator counts when its low 16 bits are VARIANT_TRUE or 1.
bool FlagSet(VARIANT_BOOL flag) {
    // VARIANT_TRUE is -1, whose low 16 bits are 65535; a value such as 2 therefore counts as not
    // set.
    const auto bits = static_cast<uint16_t>(flag);
    return bits == static_cast<uint16_t>(VARIANT_TRUE) || bits == 1;
}

}  // namespace

// S_OK does not tell whether a command belonged to the key.
HRESULT CKXCoCommandManager::ProcessAccelerator(int32_t key, VARIANT_BOOL shift, VARIANT_BOOL ctrl,
                                                VARIANT_BOOL alt) {
    std::lock_guard lock(m_tableLock);
    m_pCmdMgr->ProcessAccelerator(static_cast<UINT>(key), FlagSet(shift), FlagSet(ctrl), FlagSet(alt));
    return S_OK;
}

// Yes is answered as 1, not as VARIANT_TRUE (-1), so a caller should compare with VARIANT_FALSE.
// InvokeCommand answers in the same way.
HRESULT CKXCoCommandManager::CanInvokeCommand(const BSTR& command, VARIANT_BOOL* canInvoke) {
    if (!canInvoke) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    std::lock_guard lock(m_tableLock);
    *canInvoke = m_pCmdMgr->CanInvokeCommand(command.Text()) ? static_cast<VARIANT_BOOL>(1) : VARIANT_FALSE;
    return S_OK;
}

HRESULT CKXCoCommandManager::InvokeCommand(const BSTR& command, VARIANT_BOOL* invoked) {
    if (!invoked) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    std::lock_guard lock(m_tableLock);
    *invoked = m_pCmdMgr->InvokeCommand(command.Text()) ? static_cast<VARIANT_BOOL>(1) : VARIANT_FALSE;
    return S_OK;
}

// On success the caller owns the returned set and must release it; on failure the pointer is null.
// The methods below that return a set follow the same rule.
HRESULT CKXCoCommandManager::GetCommandState(const BSTR& command, IKXPropertySet** state) {
    if (!state) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *state = nullptr;
    std::lock_guard lock(m_tableLock);
    CKXAxPropertySet definition;
    m_pCmdMgr->GetCommandDefinition(command.Text(), definition);
    ComPtr<IKXPropertySet> result = NewCOMSet(GetApp(), definition);
    if (!result) return E_FAIL;
    *state = result.Detach();
    return S_OK;
}

HRESULT CKXCoCommandManager::PrepareAppletMenu(const BSTR& applet, IKXPropertySet** menu) {
    if (!menu) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *menu = nullptr;
    std::lock_guard lock(m_tableLock);
    CKXAxPropertySet appletMenu;
    // A menu that could not be prepared is emptied, so the caller gets an empty set with S_OK and
    // not a half-filled one.
    if (!m_pCmdMgr->PrepareAppletMenu(applet.Text(), appletMenu)) appletMenu.Reset();
    ComPtr<IKXPropertySet> result = NewCOMSet(GetApp(), appletMenu);
    if (!result) return E_FAIL;
    *menu = result.Detach();
    return S_OK;
}

HRESULT CKXCoCommandManager::PrepareGlobalMenu(IKXPropertySet** menu) {
    if (!menu) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *menu = nullptr;
    std::lock_guard lock(m_tableLock);
    if (!m_pCmdMgr || !GetApp()) return E_FAIL;
    CKXAxPropertySet globalMenu;
    m_pCmdMgr->PrepareGlobalMenu(globalMenu);
    ComPtr<IKXPropertySet> result = NewCOMSet(GetApp(), globalMenu);
    if (!result) return E_FAIL;
    *menu = result.Detach();
    return S_OK;
}

// The table works on a local copy, and the updated states are then written back into the caller's
// own set.
HRESULT CKXCoCommandManager::ProcessMenu(IKXPropertySet* menu) {
    if (!menu) return E_INVALIDARG;
    std::lock_guard lock(m_tableLock);
    CKXAxPropertySet copy;
    if (!ReadCOMSet(menu, copy)) return E_FAIL;
    m_pCmdMgr->UpdateMenuStates(copy);
    return cmdmgr_detail::WriteCOMSet(copy, menu) ? S_OK : E_FAIL;
}

// The set is input only: unlike in ProcessMenu, nothing is written back to the caller.
HRESULT CKXCoCommandManager::ProcessNotifications(IKXPropertySet* notifications) {
    if (!notifications) return E_INVALIDARG;
    std::lock_guard lock(m_tableLock);
    CKXAxPropertySet copy;
    if (!ReadCOMSet(notifications, copy)) return E_FAIL;
    m_pCmdMgr->ProcessNotifications(copy);
    return S_OK;
}

HRESULT CKXCoCommandManager::UpdateBatchMethods(IKXPropertySet* methods) {
    if (!methods) return E_INVALIDARG;
    std::lock_guard lock(m_tableLock);
    CKXAxPropertySet copy;
    if (!ReadCOMSet(methods, copy)) return E_FAIL;
    m_pCmdMgr->UpdateBatchMethods(copy);
    return S_OK;
}

// The other half of InitializeInPopup: the popup's manager calls this on the application's base
// manager to copy its settings.
HRESULT CKXCoCommandManager::GetInitializationInfo(IKXPropertySet** info) {
    if (!info) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *info = nullptr;
    std::lock_guard lock(m_tableLock);
    if (!GetApp()) {
        KX_ASSERT_FAILED_MSG(u"Failed to get the application object when initializing cmdmgr in popup.");
        return E_FAIL;
    }
    ComPtr<IKXPropertySet> result = NewCOMSet(GetApp(), m_pCmdMgr->GetInitializationInfo());
    if (!result) return E_FAIL;
    *info = result.Detach();
    return S_OK;
}

HRESULT CKXCoCommandManager::PrepareLinkMenu(const BSTR& toolbar, const BSTR& menu, const BSTR& menuCommand,
                                             IKXPropertySet** linkMenu) {
    if (!linkMenu) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *linkMenu = nullptr;
    std::lock_guard lock(m_tableLock);
    CKXAxPropertySet result;
    // Having no link menu is not an error: the answer is S_OK with a null pointer, so the caller
    // has to test the pointer as well.
    if (!m_pCmdMgr->PrepareLinkMenu(toolbar.Text(), menu.Text(), menuCommand.Text(), result)) return S_OK;
    ComPtr<IKXPropertySet> created = NewCOMSet(GetApp(), result);
    if (!created) return E_FAIL;
    *linkMenu = created.Detach();
    return S_OK;
}
