// CKXCoCommandManager: the object through which keyboard accelerators, barcode input, popup-menu commands,
// the client's busy state and the top browser's events reach the application. There is one per browser
// thread that shows application pages; it owns the command table (CKXCmdMgr), the thread's message hook,
// the browser-event sink and, in the main window, the hidden window through which chosen menu items run.
//
// What all command managers of the process share (the thread registry, the busy count, the barcode keys,
// the popup capture stack) lives in one process-wide state; see cmdmgrstate.h.
//
// One class, one source file per concern: cmdmgr.cpp (life cycle, registry, busy state and the
// forwarders to the command table), cmdmgrhook.cpp (the message hook: message filter, keys, barcode and
// popup capture), cmdmgrbrowser.cpp (the browser-event sink) and cmdmgrmenu.cpp (menu commands).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/ole_control.h"
#include "platform/kernel/event.h"
#include "platform/ui/window_hook.h"
#include "platform/ui/wintypes.h"

class CKXCmdMgr;
class CKXCmdMgrBrowserSink;
struct IConnectionPoint;
struct IHTMLWindow2;
struct IKXApp;
struct IWebBrowser2;
struct KXMenuItemData;
namespace cmdmgr_detail {
class ActiveAppletKeeper;
}

// The markers a browser window's user data (GWL_USERDATA) carries for the command manager.
inline constexpr LONG_PTR kPopupWindowMarker = 1234567;     // an application popup window
inline constexpr LONG_PTR kNotAPopupCloseMarker = 7654321;  // closing is neither a popup close nor an exit
inline constexpr LONG_PTR kClosingPopupMarker = 1234575;    // the command manager is closing the popup
inline constexpr LONG_PTR kDropCloseMarker = 1234566;       // the window's close message is dropped

// The message by which the hook offers a key to the control that has the focus first, registered by the
// first command manager or control that asks for it.
UINT KarvelAcceleratorMessage();
// The registered message of the controls' capture with the hook, registered by the first command manager;
// 0 until then.
UINT KarvelCaptureMessage();
// Posted to the main command manager's hidden window to run a chosen menu item.
UINT KarvelExecuteMenuCommandMessage();

class CKXCoCommandManager final
    : public platform::ComObject<CKXCoCommandManager, platform::DispatchImpl<IKXCommandManager>, IOleObject> {
public:
    // The class's creator for the class registry.
    static HRESULT CreateInstance(const IID& iid, void** object);

    CKXCoCommandManager();
    ~CKXCoCommandManager() override;

    // ----- IKXCommandManager -----

    HRESULT CancelEvent() override;
    HRESULT Enable(int16_t enable) override;
    HRESULT SetAccelerator(int16_t key, int16_t shift, int16_t ctrl, int16_t alt) override;
    HRESULT SetupBarcode(int16_t beginKey, int16_t beginShift, int16_t beginCtrl, int16_t beginAlt,
                         int16_t endKey, int16_t endShift, int16_t endCtrl, int16_t endAlt,
                         IDispatch* barcodeToolbar, const BSTR& callbackMethod) override;
    HRESULT CanInvokeCommand(const BSTR& command, VARIANT_BOOL* canInvoke) override;
    HRESULT GetCommandState(const BSTR& command, IKXPropertySet** state) override;
    HRESULT InvokeCommand(const BSTR& command, VARIANT_BOOL* invoked) override;
    HRESULT PrepareAppletMenu(const BSTR& applet, IKXPropertySet** menu) override;
    HRESULT PrepareGlobalMenu(IKXPropertySet** menu) override;
    HRESULT ProcessAccelerator(int32_t key, VARIANT_BOOL shift, VARIANT_BOOL ctrl, VARIANT_BOOL alt) override;
    HRESULT ProcessMenu(IKXPropertySet* menu) override;
    HRESULT ProcessNotifications(IKXPropertySet* notifications) override;
    HRESULT Initialize(IKXApp* application, VARIANT_BOOL isInPopup) override;
    HRESULT UpdateBatchMethods(IKXPropertySet* methods) override;
    HRESULT GetInitializationInfo(IKXPropertySet** info) override;
    HRESULT PrepareLinkMenu(const BSTR& toolbar, const BSTR& menu, const BSTR& menuCommand,
                            IKXPropertySet** linkMenu) override;
    HRESULT InvokeTaskCommand(IKXAppScript* application, const BSTR& type, const BSTR& command) override;
    HRESULT InvokeReportCommand(IKXAppScript* application, const BSTR& type, const BSTR& command,
                                const BSTR& url, VARIANT_BOOL showPopup) override;
    HRESULT InvokeUtilityLinkCommand(IKXAppScript* application, const BSTR& command) override;
    HRESULT IsBusy(VARIANT_BOOL* busy) override;
    HRESULT SetBusy(int32_t busy) override;
    HRESULT SetCursor(int16_t type) override;
    HRESULT NotifyOnIdle(IKXExtObject* object) override;
    HRESULT HoldBusy() override;
    HRESULT ResumeBusy() override;
    HRESULT GetLastOperationTime(int32_t* time) override;
    HRESULT NotifyTimer(int16_t type) override;
    HRESULT DisableKarvelImages(int32_t disable) override;
    HRESULT GetLastPaint(double* time) override;

    // ----- IOleObject -----

    // Takes the page address and the top browser from the site and listens to the browser's events; a
    // null site stops listening, ends the busy requests this manager raised, gives the thread back to the
    // manager it took it from and lets go of the application.
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;

    // ----- Used by the command table, the sink and the hidden menu window -----

    // The application the command table holds; null before Initialize.
    IKXApp* GetApp() const;
    CKXCmdMgr* GetCmdMgr() const { return m_pCmdMgr.get(); }
    bool IsInPopup() const { return m_bIsInPopup; }
    bool IsEnabled() const { return m_bEnabled; }
    int32_t GetImagesDisabled() const { return m_imagesDisabled; }
    HWND GetBrowserWindow() const { return m_hBrowserWnd; }
    // Asks the application to log off because its window goes away (`closedByX`: the user closed it).
    void LogoffOnClose(bool closedByX);
    // Runs a chosen menu item by its menu type; false when it could not run.
    bool ProcessMenuCommand(const KXMenuItemData* record);

    // The browser events (cmdmgrbrowser.cpp); the sink calls them.
    void OnBeforeNavigate2(IDispatch* browser, std::u16string_view url, std::u16string_view targetFrame,
                           VARIANT_BOOL* cancel);
    void OnNavigateComplete2(IDispatch* browser, std::u16string_view url);
    void OnDocumentComplete(IDispatch* browser, std::u16string_view url);
    void OnDownloadBegin();
    void OnDownloadComplete();
    // `statusCode` is the status when it was a 32-bit integer.
    void OnNavigateError(IDispatch* browser, std::u16string_view url, std::u16string_view targetFrame,
                         std::optional<int32_t> statusCode);
    // `activeDocument`: the navigation answered a page that is to replace its window's document; otherwise
    // a file to save, which leaves the window's document as it was.
    void OnFileDownload(bool activeDocument, VARIANT_BOOL* cancel);
    // A navigation of the application itself: http(s), its ".zor" address, not the history frame.
    static bool IsApplicationURL(std::u16string_view url, std::u16string_view targetFrame);

    // ----- The process-wide registry of command managers by thread -----

    static bool RegisterThreadCmdMgr(uint32_t threadId, CKXCoCommandManager* manager);
    static bool UnregisterThreadCmdMgr(CKXCoCommandManager* manager);
    static CKXCoCommandManager* FindThreadCmdMgr(uint32_t threadId);
    // Raises or lowers the busy count, or the held count while busy is on hold.
    static void ChangeBusyCount(bool raise);
    static int32_t BusyCount();
    // The key presses the message hooks have held back because the client was busy, since the process
    // started (neither Shift, Ctrl or Alt alone nor the way out of busy counted): a tool that types for
    // the user tells by it that the client ate its keys.
    static uint64_t KeysHeldBackWhileBusy();
    // The key presses and characters that reached an enabled command manager's hook since the process
    // started: a tool that types for the user tells by it that no manager took its keys (no accelerators,
    // no barcode).
    static uint64_t KeysSeenByManagers();

    // ----- The message hook (cmdmgrhook.cpp) -----

    static LRESULT CmdMgrGetMessageHook(int code, WPARAM wParam, LPARAM lParam);

private:
    class NavigationBusy;
    // A navigation between its BeforeNavigate2 and the answer that tells a page to show from a file to
    // save; `leaves`: its page would replace the application's; `asked`: the application let it go;
    // `leavesFolder`: its address lies outside the folder of the application's page (another domain, for
    // the log-off); `applet`: the applet the user worked in as the application was asked, active again
    // when the answer is a file to save and the view stays.
    struct PendingNavigation {
        IDispatch* browser = nullptr;
        bool leaves = false;
        bool asked = false;
        bool leavesFolder = false;
        std::shared_ptr<cmdmgr_detail::ActiveAppletKeeper> applet;
    };

    HRESULT AttachClientSite(IOleClientSite* site);
    void ReleaseClientSite();
    HRESULT InitializeInPopup(IKXApp* application);
    void CreateMenuWindow();
    // Lowers the busy requests this manager raised and has not lowered.
    void DrainBusy();
    // A busy request of this manager's ends while another manager has the thread.
    void EndBusyWhileDisabled();
    void OnBecomingIdle();
    // The manager goes (its page removed it, or it is destroyed): it lets go of its thread's hook, and the
    // newest manager of the thread that waits for it takes the thread back.
    void HandOverThread();

    // Browser events: whether the navigation of `browser` to `url` replaces the page that holds the
    // application (the top window's, or a frame's that shows the page or holds it); a move to another
    // fragment of the document on show replaces nothing.
    bool ReplacesApplicationPage(IDispatch* browser, std::u16string_view url,
                                 std::u16string_view targetFrame) const;
    // The navigation would replace the application's page: the application is asked whether it may go.
    // False: it stays, and the user is told.
    bool AskToLeave(PendingNavigation& navigation);
    // The navigation the application let go replaces its page: it logs off when it is configured to and
    // the address is outside its folder.
    void LeftApplication(const PendingNavigation& navigation);
    // Ends the busy request the navigation of `browser` raised, if it raised one.
    void EndNavigationBusy(IDispatch* browser);

    // Hook steps: 1 eats the message.
    int FilterMessage(MSG& msg);
    int FilterCloseMessage(const MSG& msg, bool& done);
    int FilterCommonSteps(const MSG& msg);
    int FilterKeyMessage(MSG& msg);
    int ProcessKey(UINT vk, int bits, bool isKeyDown);
    void FireBarcodeCallback(const std::u16string& text, IDispatch* toolbar, const std::u16string& method);

    bool OnMenuWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void NotifyMenuItemSelected(IKXApp* application, std::u16string_view menuType,
                                std::u16string_view menuName, std::u16string_view itemName);
    void NotifyToolbarItemSelected(IKXApp* application, std::u16string_view toolbarName,
                                   std::u16string_view itemName);

    // ----- Data model, in this order -----

    platform::ComPtr<IWebBrowser2> m_spTopBrowser;
    bool m_bIsInPopup = false;
    HWND m_hTabWnd = nullptr;
    bool m_bEnabled = false;
    std::shared_ptr<platform::Event> m_hBusyEvent;
    HHOOK m_hHook = nullptr;
    // Written by CancelEvent from any thread.
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bInAccelerator{false};
    int32_t m_imagesDisabled = 0;
    double m_lastPaint = 0;
    std::unique_ptr<CKXCmdMgr> m_pCmdMgr;
    platform::ComPtr<IKXExtObject> m_spIdleObject;
    // Holds the tick count of the start while a measurement runs.
    uint32_t m_lastOperationTime = 0;
    // 0 idle, 1 armed (the next busy period is measured), 2 measuring, 3 the measurement ends with busy.
    int m_timerState = 0;
    // Browser objects whose navigation holds one busy request.
    std::unordered_set<IDispatch*> m_navigationMap;
    // Busy belongs to the request that raised it, whichever manager has the thread when it ends: the busy
    // requests this manager raised and has not lowered (what it lowers as they end, disabled or not, and
    // when it goes), and those it was asked to raise while disabled, which raised nothing and so lower
    // nothing as they end.
    int32_t m_raisedBusy = 0;
    int32_t m_ignoredBusy = 0;
    // Key texts "%d%d" of modifier bits and virtual key.
    std::unordered_set<std::u16string> m_acceleratorMap;
    HWND m_hBrowserWnd = nullptr;
    std::u16string m_pageAddress;
    std::u16string m_baseURL;
    // The hidden menu window's messages reach the manager through this hook while it lives; the window
    // keeps nothing of the manager, so a message that comes after it went reaches the window alone.
    platform::WindowHook m_menuWindowHook{this, &CKXCoCommandManager::OnMenuWindowMessage, GetUnknown()};

    // Not in the model's list: the sink's connection, the logoff flag, the navigations under way and the
    // page's window of the browser events, and the two report flags of the menu commands.
    platform::ComPtr<CKXCmdMgrBrowserSink> m_spSink;
    platform::ComPtr<IConnectionPoint> m_spConnectionPoint;
    DWORD m_sinkCookie = 0;
    bool m_bLogoff = false;
    // The latest last; one a browser object.
    std::vector<PendingNavigation> m_pendingNavigations;
    // The window of the page that holds the manager, while it is sited.
    platform::ComPtr<IHTMLWindow2> m_spPageWindow;
    bool m_bFixPack = false;
    bool m_bSeparatePopup = false;
    // Guards every call from IKXCommandManager and from the hook's accelerator path into the command table.
    // The table belongs to this manager's thread, so one re-entrant lock per manager covers both without
    // letting two threads wait on each other.
    std::recursive_mutex m_tableLock;
};
