// CKXAxApp: the client application object behind the page's K_App, the one object every other client
// object reaches. It holds the page's top window and document, the link to the web engine (the transport
// and the asynchronous and cancelable call machinery), the session and the object-info state of the
// application, its registries (services, toolbars, menus, icon maps, pick lists, external objects), the
// popup and layout-loading records, and the main view with its business object.
//
// One class, one source file per concern: axapp.cpp (construction, destruction and the small
// operations), axapprequest.cpp (the request road), axappreply.cpp (reply processing), axappsession.cpp
// (session, cookies and request numbers), axappcache.cpp (string cache, services, preferences and profile
// attributes), axappobjinfo.cpp (the application's object info), axappstartup.cpp (start-up and
// tear-down), axapprecorder.cpp (the application's shadow and the recorder), axappregistry.cpp (the
// registries), axappevents.cpp (script shadows, busy state and the event gate) and axappdump.cpp (the
// state dump). The asynchronous and cancelable calls, the popups, navigation, layout loading and page
// messages live in further files of the same class; its COM face is CKXCoApp (coapp.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/axheldwork.h"
#include "app/rpcconnect.h"
#include "foundation/axobjectbase.h"
#include "foundation/axpropmap.h"
#include "foundation/axprops.h"
#include "foundation/ccf/ccfsync.h"
#include "foundation/kxatlcoll.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/base/call_scope.h"
#include "platform/com/call_hold.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/page/html_dom.h"
#include "platform/ui/wintypes.h"

class AxCancelRPCDialog;
class CKXAxFile;
struct CKXAxLocalFile;
class CKXAxCancelableCall;
class CKXAxHierBitmapMap;
class CKXAxIconMap;
class IAxApplet;
class IAxBusObj;
class IAxHistMgr;
class IAxLayoutHandler;
class IAxLocaleObject;
class IAxNavCtrlMgr;
class IAxService;
class IAxView;
struct IAxLocale;
struct IAxTimer;
struct IKXApp;
struct IKXAppEvents;
struct IKXCAS;
struct IKXCommandManager;
struct IKXExtObject;
struct IKXMenu;
struct IKXThreadBar;
struct IKXToolbar;
struct IOleClientSite;
struct IOleCommandTarget;

// The kinds of layout the page loads; the page's script names them "View", "ViewPQ", "Popup", "PopupPQ",
// "ScreenBar" and "PDQ".
enum AxLayoutTypeEnum {
    AxLayoutTypeUnknownE = 0,
    AxLayoutTypeViewE = 1,
    AxLayoutTypeViewPQE = 2,
    AxLayoutTypePopupE = 3,
    AxLayoutTypePopupPQE = 4,
    AxLayoutTypeScreenBarE = 5,
    AxLayoutTypePDQE = 6,
};

// How the application leaves the web engine's session as its page unloads: the page only goes (the
// session stays for the next page of the same session), or the user logs off, either staying in the window
// (the top window goes to the log-off page) or leaving the application, for another address or by closing
// its window: then the log-off goes from a hidden window of its own, which says whether the window closed.
enum class AxUnloadMode { Unload, Logoff, LogoffOnExit, LogoffClosedByX };

enum AxPopupStateEnum {
    PopupUnloadedE = -2,
    PopupHiddenE = -1,
    PopupStartedE = 0,
    PopupLoadedE = 1,
    PopupVisibleE = 2,
};

// The popup record: the state of the application's popup window and of the layout it shows.
struct CKXPopup {
    AxPopupStateEnum m_eState = PopupUnloadedE;
    bool m_bAutoResize = true;
    int32_t m_height = 0;
    int32_t m_width = 0;
    // Interactivity mode of the popup's layout: "RQ", "PQ" or "NQ".
    std::u16string m_mode = u"RQ";
    // The popup's close box is disabled (its layout's "dx").
    bool m_bCloseDisabled = false;
    // The popup stays shown when its layout unloads (form key "ZORSPNH").
    bool m_bKeepVisible = false;
    // The hidden popup window waits on the taskbar at 1 by 1.
    bool m_bParked = false;
};

// The one layout that is loading, until its layout, its object info and its view shadows are all there.
struct CKXLayoutOnload {
    AxLayoutTypeEnum m_eType = AxLayoutTypeUnknownE;
    std::u16string m_name;
    platform::ComPtr<IHTMLWindow2> m_spFrame;
    std::u16string m_extraInfo;
};

enum AsyncRPCOp {
    ZOR_ASYNC_RPC_UNDEF = 0,
    ZOR_ASYNC_RPC_CONNECT = 1,
    ZOR_ASYNC_RPC_TERMINATE = 2,
};

// The job slot of the asynchronous call thread: written by the user-interface thread while it is empty,
// handed over with the request event; the worker writes the results before it posts the completion, and
// whoever handles the completion takes them out before the slot takes the next job. Each side touches the
// fields only under the lock, which neither holds during the exchange itself. The application and the
// thread share the slot, so that a thread left running at unload never reaches freed memory.
struct AsyncRPCArgs {
    std::mutex m_lock;
    std::atomic<AsyncRPCOp> m_op{ZOR_ASYNC_RPC_UNDEF};
    std::u16string m_strQuery;
    std::u16string m_strPageURL;
    std::u16string m_strSessionCookie;
    std::u16string m_strUA;
    CKXAxPropertySet m_outPS;
    bool m_bRetVal = false;
};

// The frameset sizes of a browser frame before it was first shown.
struct CKXFrameSizes {
    bool m_bSaved = false;
    std::u16string m_rows;
    std::u16string m_cols;
};

// Owners of the objects whose classes live in the application's other source files.
struct CKXAxFileDeleter {
    void operator()(CKXAxFile* file) const;
};
struct CKXAxIconMapDeleter {
    void operator()(CKXAxIconMap* map) const;
};
struct CKXAxHierBitmapMapDeleter {
    void operator()(CKXAxHierBitmapMap* map) const;
};

// The application's registered window messages, posted only to its hidden window. The numbers are
// registered when the module loads and only read afterwards.
extern const UINT WM_KARVEL_EXECUTE_GOTOURL;
extern const UINT WM_KARVEL_ASYNC_RPC_COMPLETED;
extern const UINT WM_KARVEL_EVENTCANCELCLEAR;
extern const UINT WM_KARVEL_PROC_DEFERRED_OBJINFO;
extern const UINT WM_KARVEL_DEFER_APPLET_LOAD;

class CKXAxApp final : public CKXAxObjectBase, public IAxObjectBaseHost {
public:
    // Built by the COM face's final construction with the face (its IUnknown), which it keeps as its
    // script face.
    explicit CKXAxApp(IUnknown* face);
    ~CKXAxApp() override;

    // ----- Client object and host of the client objects -----

    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;
    int AlertMessage(std::u16string_view text, int type) override;
    bool HasLocale() override;
    HRESULT GetLocalString(std::u16string_view key, std::u16string& text) override;

    // ----- Request road -----

    // The application's method entry: shadow events, client-side methods, or the server.
    bool InvokeMethod(std::u16string_view method, CKXAxPropertySet& input);
    void MarkNamedQueryCancelable(std::u16string_view method, CKXAxPropertySet& input);
    bool DispatchNamedMethod(std::u16string_view method, CKXAxPropertySet& input);
    // One server method call; `result` is the reply's "Result" (empty when absent or on failure).
    bool CallServerApp(std::u16string_view method, const CKXAxPropertySet& input, std::u16string& result);
    // The synchronous request: the request is not changed; errors of the reply go to `errorObject`'s list.
    bool CallZOR(CKXAxObjectBase* errorObject, const CKXAxPropertySet& request, CKXAxPropertySet& reply);
    // Whether the reply of a CallZOR that answered false is none at all: the request got no answer the
    // client could read (no connection, no answer in time, an answer cut short, not decodable, one that
    // holds nothing or a server error page). The page's message area says so already; a caller that shows its
    // errors records "AppErrCommunication" first, so that the user learns that the step failed.
    static bool IsUnanswered(const CKXAxPropertySet& reply);
    // How many requests went out and brought no reply the client took: none came, or it was cut short,
    // refused, or the call was cancelled. The server may have done what they asked all the same, so what
    // the client keeps of the server's answers goes with each of them.
    uint64_t GetLostReplyCount() const { return m_lostReplies; }
    void SetDefaultRPCArgs(CKXAxPropertySet& request);
    void AddStandardRPCArgs(CKXAxPropertySet& request);
    // One HTTP exchange through the application's transport.
    bool CallRPC(std::u16string_view query, CKXAxPropertySet& reply);
    // Tells the user, in the page's message area, that a request got no answer the client could read.
    void ReportConnectionFailed();
    // The reply of an exchange, taken only whole: false, with the reply empty, for an empty text, one
    // that does not decode, or the encoded empty set.
    static bool DecodeReply(std::u16string text, CKXAxPropertySet& reply);
    bool CallZORAsString(std::u16string_view request, bool isQueryText, std::u16string& reply);
    // The asynchronous form of a request: the reply is processed when the hidden window gets the
    // completion. The caller sets the caller-ready event once its own preparations are done.
    bool CallZORAsync(const CKXAxPropertySet& request);
    // Queues one job for the asynchronous call thread; false when the thread is not running, the session
    // is not valid or a job is still pending.
    bool CallAsyncRPC(std::u16string_view query);
    bool InvokeServiceMethod(std::u16string_view service, std::u16string_view method, CKXAxPropertySet& input,
                             CKXAxPropertySet& output);
    bool InvokeAppletMethod(std::u16string_view view, std::u16string_view applet, std::u16string_view method,
                            CKXAxPropertySet& input);

    // ----- Reply processing -----

    bool ProcessRPCResponse(CKXAxObjectBase* errorObject, CKXAxPropertySet& reply);
    // Replies within replies. Applying a reply may ask the server again before the reply is done: a field
    // its notification redraws asks for data, a handler it fires invokes a method, its confirmation has a
    // follow-up. A reply handed over while this many are being applied is not applied, and a request whose
    // reply would be is not sent: such a road ends there with the error "AppErrNestedRequest", however
    // often the server or the page asks again.
    static constexpr int32_t kMaxNestedReplies = 8;
    // The deepest nesting of replies applied at once so far.
    int32_t GetReplyNestingPeak() const { return m_replyNestingPeak; }
    // What a reply asks of the client itself (its notification that names an applet's method) runs once
    // the reply and the call that brought it are done, from the safe point: never inside the reply, and
    // once however often the reply names it. What the replies of such methods ask in turn waits for the
    // next turn of the message loop, and all of it draws on the request budget of the first reply's chain.
    void InvokeAfterReply(IAxApplet& applet, std::u16string_view method);
    // A notice for the user about what a reply did to what they typed, shown from the safe point once the
    // reply and the call that brought it are done: never a box in the middle of applying it.
    void TellAfterReply(std::u16string text);
    bool ProcessRPCInfo(std::u16string_view replyText);
    // Opens (true) or closes (false) one deferral of object info. A deferral is what an ObjectCall opens.
    void SetDeferObjectInfo(bool defer);

    // ----- The safe point -----
    //
    // Object info that replaces business objects, views and applets, the deletion of closed popup
    // applets and the clearing of the view of a page that went all destroy client objects. They take
    // place at one point only, the application's safe point: once the outermost call that could still be
    // using those objects has returned. What replies ask of the client (an applet's method, a recorded
    // navigation, a notice for the user) waits there too: all of it is one queue of held work
    // (CKXAxHeldWork), run in the order the replies gave it. The safe point is the end of the
    // application's own outermost request when no client object's call is open (its reply's object info is
    // applied there, as a request of the page expects), and otherwise the hidden window's
    // WM_KARVEL_PROC_DEFERRED_OBJINFO, taken up once the thread's outermost call has returned
    // (platform/base/call_scope.h).
    //
    // An ObjectCall is the call of a client object that may run script, fire an event to an owner or
    // apply a reply, and goes on touching that object afterwards: an applet's method, a business
    // component's request or shadow event, a service's method, a control's event through the event gate.
    // While one is open the application stays alive (its face is held) and the safe point waits for it.
    // It lives for the whole call, so that nothing of the object is touched after it closes:
    //
    //     bool CKXAxBusComp::SendInvokeMethod(...) {
    //         const CKXAxApp::ObjectCall call(*m_pAxApp);
    //         ...
    class [[nodiscard]] ObjectCall {
    public:
        explicit ObjectCall(CKXAxApp& app);
        ~ObjectCall();
        ObjectCall(const ObjectCall&) = delete;
        ObjectCall& operator=(const ObjectCall&) = delete;

    private:
        CKXAxApp& m_app;
        platform::CallHold<IKXApp> m_hold;
        platform::CallScope m_call;  // last: it closes first, while the application is still held
    };
    // A call of the application or of a client object is open: what destroys client objects waits.
    bool IsInsideCall() const { return m_deferObjectInfoCnt > 0 || m_requestDepth > 0; }
    // The page unloads or has unloaded the application: from then on it applies no object info.
    bool HasLeftPage() const { return m_bUnloading || m_bUnloaded; }
    bool OnNonRpcReply();
    bool IsLoginRequested() const { return m_bLoginRequested; }
    // The object info held for the safe point; null when none is.
    const CKXAxPropertySet* GetHeldObjectInfo() const;

    // ----- Session, cookies and request numbers -----

    void ProcessSessionKeys(const CKXAxPropertySet& reply);
    void SetCookieStatus(std::u16string_view status);
    bool SetNewCookie(std::u16string_view cookie);
    void SetPuloIdActive(bool active);
    HRESULT SetPuloId(std::u16string_view id);
    void SetFormRequestCount(IHTMLFormElement* form);
    bool NavigateToURL(std::u16string_view url, IHTMLWindow2* window);
    // The address NavigateToURL loads for `url`, with the session's own parameters; the browser's URL
    // cache keeps the page under it.
    std::u16string GetNavigationURL(std::u16string_view url) const;

    // ----- String cache, services, preferences and profile attributes -----

    // The cached string at the index; empty past the end.
    std::u16string GetCachedString(uint32_t index);
    // The cached string at the index given as decimal text.
    std::u16string LookupCachedString(std::u16string_view index);
    void JoinCachedStrings(std::u16string_view indexList, std::u16string& text);
    void LoadLocaleUIProperties();
    // The registered service of that name, created on first use; a use is added for the caller.
    IAxService* GetService(std::u16string_view name);
    void ReleaseService(std::u16string_view name);
    bool GetPreference(std::u16string_view category, std::u16string_view name, std::u16string& value);
    bool GetProfileAttr(std::u16string_view name, std::u16string& value);
    bool SetProfileAttr(std::u16string_view name, std::u16string_view value);

    // ----- Object info -----

    void ProcessObjectInfo(CKXAxPropertySet& info);
    void AddMessage(std::u16string_view code, std::u16string_view text);
    bool CreateLocale();
    bool CreateTimer(const CKXAxPropertySet& settings);
    bool SetAxStyle(std::u16string_view name);
    void AppendStringCache(std::u16string_view encoded);
    void ClearIconMaps();

    // ----- Start-up and tear-down -----

    void SetDocument(IHTMLDocument2* document);
    // The client site of the application's control: creates the command manager when needed and hands
    // it the site, and records the browser's window handles.
    void SetClientSite(IOleClientSite* site);
    void ProcessDeferredObjectInfo();
    void OnUnload(AxUnloadMode mode);
    void UnloadApp(AxUnloadMode mode);
    // One of the log-offs: false, and no log-off, when the main view's active applet may not be left.
    bool Logoff(AxUnloadMode mode);
    bool LogOffOnAppExit(bool bClosedByX);
    void ClearMainView();

    // ----- Small operations -----

    HRESULT GetLocale(IAxLocale** locale);
    bool GetTopWindow(IHTMLWindow2** window);
    bool GetViewFrame(IHTMLWindow2** window);
    std::u16string GetViewFrameName() const { return m_strViewFrameName; }
    std::u16string GetPageURL() const { return m_strPageURL; }
    HRESULT GetCommandMgr(IKXCommandManager** commandManager);
    bool NotifyTimer(int16_t type);
    void SetRefreshTB(bool refresh) { m_bRefreshTB = refresh; }
    void SetHistoryNavInProgress(int16_t position);
    void SetShadow(IDispatch* shadow);
    HRESULT GetShadow(IDispatch** shadow);
    void SetAlarmMgr(IDispatch* alarmManager);
    HRESULT GetAlarmMgr(IDispatch** alarmManager);
    HRESULT RegisterMsgSuppressionObject(IKXAppEvents* object);
    HRESULT ClearMsgSuppressionObject();
    bool IsPopupStarted();
    bool IsPopupOpen();
    bool IsClosingPopupByX() const { return m_bClosingPopupByX; }
    bool IsNavigationPending();
    // A request went to the asynchronous call thread and its reply has not been processed yet: the
    // reply's work is still to come.
    bool IsAsyncRPCPending() const { return m_bAsyncRPCPending; }
    void SetAsyncRPCReadyEvent();
    void PostEventCancelClear();
    void ClearEventCancellation() { m_bEventCancellationFlag = false; }
    bool SetPopupHeight(int32_t height);
    bool SetPopupWidth(int32_t width);
    bool IsAsyncRPCUsable() const;
    // The main view (its business object) for an empty name; null for any other name.
    IAxView* GetView(std::u16string_view name) const;
    IAxBusObj* GetBusObj(std::u16string_view name) const;
    HRESULT GetMainViewObject(IKXAutomation** view);
    // The window that owns the application's dialogs and message boxes.
    HWND GetBrowserWindowHandle();
    static HRESULT MakeByteArrayVariant(const uint8_t* bytes, size_t count, VARIANT* variant);
    // Where the shell's taskbar (the window of class "Shell_TrayWnd") is on the screen; E_FAIL without one.
    static HRESULT GetTaskbarPosition(RECT& position);
    bool GetLayoutType(std::u16string_view name, AxLayoutTypeEnum& type);
    bool PreloadLayout(std::u16string_view typeName, std::u16string_view name, int32_t cacheId);
    void SetLayoutLoaded(std::u16string_view typeName, std::u16string_view name, IHTMLWindow2* frame,
                         std::u16string_view extraInfo);
    void SetLayoutUnloaded(std::u16string_view typeName, std::u16string_view name);

    // What the locale object reads of the application: the leading-zero countries of "plz" and "ieed".
    bool IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) const;
    bool GetDayCheck() const { return m_bDayCheck; }
    IAxLocaleObject* GetLocaleObject() const { return m_pLocale; }
    IAxView* GetMainView() const { return m_pMainView.get(); }

    // What the views, applets and controls read and set of the application.
    bool IsRTL() const { return m_bIsRTL; }
    bool IsRecordingEnabled() const { return m_bEnableRecording; }
    bool IsPerfHooksEnabled() const { return m_bEnablePerfHooks; }
    // The performance timer; null while there is none.
    IAxTimer* GetTimer() const { return m_spTimer.Get(); }
    // The object-info flag "dedup".
    bool IsDedupEnabled() const { return m_bDedup; }
    // A test-automation object was set (SetCAS).
    bool HasCAS() const { return static_cast<bool>(m_spCAS); }
    // A test tool replays a user action (IKXApp::IsPlayback); set for the length of one replayed click.
    bool IsPlayback() const { return m_bPlayback; }
    void SetPlayback(bool playback) { m_bPlayback = playback; }
    // The object info carried "dsti" = "1": navigation tabs show their icons.
    bool AreTabIconsOn() const { return m_bTabIcons; }
    bool IsEventCancelled() const { return m_bEventCancellationFlag; }
    // The busy state is held (HoldBusy) for modal work.
    bool IsBusyHeld() const { return m_bIgnoreInEvent; }
    // The web engine's configuration: log off when the document's domain changes, or when the tab closes.
    bool LogsOffOnDomainChange() const { return m_bLogoffOnDmnChg; }
    bool LogsOffOnTabClose() const { return m_bLogoffOnTabClose; }
    // The browser's user agent as read at the first object info, which every request carries.
    const std::u16string& GetSessionUserAgent() const { return m_strUserAgent; }
    // What test tools read of the session: the application's display name, the web engine's process id
    // ("0" until it says) and the session's id.
    const std::u16string& GetDisplayName() const { return m_title; }
    const std::u16string& GetPuloId() const { return m_strPuloId; }
    const std::u16string& GetSessionId() const { return m_strSessionId; }
    // The count of requests as the server last gave it ("ZORC"), in its own text, and the page's
    // setting of it.
    const std::u16string& GetRequestCountText() const { return m_strZORCount; }
    void SetRequestCount(int32_t count);
    std::u16string GetCalp() const { return m_strCalp; }
    // The control and applet that had the focus before an applet's controls were replaced.
    const std::u16string& GetLastActiveControlName() const { return m_oldActCtrlName; }
    const std::u16string& GetLastActiveAppletName() const { return m_oldActApltName; }
    void SetLastActiveControlName(std::u16string_view name) { m_oldActCtrlName = name; }
    void SetLastActiveAppletName(std::u16string_view name) { m_oldActApltName = name; }
    // The last column a list applet keeps frozen, by the applet's name, for the session: a list freezes its
    // columns up to it again when its view comes back. An empty name forgets the applet's.
    const std::u16string& GetListFrozenColumn(std::u16string_view applet) const;
    void SetListFrozenColumn(std::u16string_view applet, std::u16string_view column);
    bool PopupWasVisible() const { return m_bPopupWasVisible; }
    void ClearPopupWasVisible() { m_bPopupWasVisible = false; }
    IAxLayoutHandler* GetLayoutHandler() const { return m_pLayoutHandler.get(); }
    IAxNavCtrlMgr* GetNavCtrlMgr() const { return m_pNavCtrlMgr.get(); }
    // The main view's scroll state, saved across its reload.
    const std::vector<int32_t>& GetSavedScrollPositions() const { return m_savedScrollPositions; }
    const CKXAtlStringArray& GetSavedScrollElements() const { return m_savedScrollElements; }
    // A closed popup applet, deleted at the next safe point; events of such an object are refused.
    void AddClosedPopupApplet(std::unique_ptr<CKXAxObjectBase> applet);
    bool IsClosedPopupApplet(const CKXAxObjectBase* object) const {
        for (const auto& applet : m_closedPopupApplets) {
            if (applet.get() == object) return true;
        }
        return false;
    }
    // A GotoView runs on the asynchronous road while its cached layout is shown.
    bool IsParallelLayoutLoad() const { return m_bParallelLayoutLoad; }

    // ----- Operations of the application's other source files that the above use -----

    // Application shadow and recorder events (axapprecorder.cpp).
    bool FirePreInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input, bool& handled);
    bool FireInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input);
    // False only for "SaveQuery" and "SaveQueryAs" in a task view whose active applet may not save.
    bool CanInvokeMethod(std::u16string_view method);
    void SetCAS(IKXCAS* cas);
    bool GetCAS(IKXCAS** cas);
    // Hands one user action of `eventObject` to the test tool while recording; `args` may be null.
    bool FireRecorderEvent(AUTO_REQID eventId, CKXAxObjectBase* eventObject, AUTO_OBJECTTYPE objectType,
                           const CKXAxPropertySet* args);
    bool IsRecording() const { return m_bEnableRecording; }
    void EnableRecording(bool enable) { m_bEnableRecording = enable; }
    // Registries (axappregistry.cpp).
    void AddToolbar(IKXToolbar* toolbar);
    void GetToolbarAt(int16_t index, IKXToolbar** toolbar);
    void GetToolbarByName(std::u16string_view name, IKXToolbar** toolbar);
    void GetToolbarNames(CKXAtlStringArray& names);
    bool UpdateToolbars();
    void RefreshAfterReply();
    void SetMenu(IKXMenu* menu);
    bool GetMenuByName(std::u16string_view name, IKXMenu** menu);
    bool GotoApplicationMenu();
    void SetThreadbar(IKXThreadBar* threadbar);
    bool GetThreadbar(IKXThreadBar** threadbar);
    void SetThreadbarSpan(IHTMLElement* span);
    bool GetThreadbarSpan(IHTMLElement** span);
    HRESULT RegisterExtObject(std::u16string_view id, IKXExtObject* object);
    HRESULT UnregisterExtObject(std::u16string_view id);
    void GetExtObject(std::u16string_view id, IKXExtObject** object);
    // The cache owns the list from now on; a list cached under the same name is replaced and deleted.
    void AddStaticPickList(std::u16string_view name, std::unique_ptr<CKXAtlStringArray> list);
    // Borrowed: valid until the cache is cleared or the name is cached again.
    CKXAtlStringArray* GetStaticPickList(std::u16string_view name);
    void ClearStaticPickCache();
    // Leaves `text` unchanged when there is no template of that name.
    void GetRowCounterTemplate(std::u16string_view name, std::u16string& text);
    std::u16string GetTreeNodeCaption(std::u16string_view name);
    std::u16string GetStringFromCache(int32_t index);
    IAxBusObj* GetBusObjByName(std::u16string_view name);
    HRESULT GetChild(AUTO_OBJECTTYPE type, std::u16string_view name, IKXAutomation** child);
    bool GetChildNames(AUTO_OBJECTTYPE type, CKXAtlStringArray& names);
    void GetExtObjectNames(AUTO_OBJECTTYPE type, CKXAtlStringArray& names);
    HRESULT HandleAccelRequest(AUTO_REQID request, const VARIANT& argument);
    void CreateIconMap(CKXAxPropertySet& info);
    void CreateHierBitMap(CKXAxPropertySet& info);
    // The map of that name; null when none is registered.
    CKXAxIconMap* GetIconMap(std::u16string_view name) const;
    CKXAxHierBitmapMap* GetHierBitmapMap(std::u16string_view name) const;
    // Script shadows, busy state and event processing (axappevents.cpp).
    // Starts loading the shadow of the client object `name` in the view-shadow frame: `faceExpression`
    // reaches the object's script face, `shadowInfo` lists the shadow's constructor and its script files.
    bool CreateJSShadow(std::u16string_view name, std::u16string_view faceExpression,
                        std::u16string_view shadowInfo);
    void SetShadowLoaded();
    bool GetViewShadowFrame(IHTMLWindow2** frame);
    void ClearViewShadowFrame();
    void DeferAppletLoad(IAxApplet* applet);
    // Stops being the process-wide current application (GetAxApp), when it is.
    void LeaveCurrentApplication();
    // When this one is a copy that a frame of another application's page made of the application's start
    // page (their top window is the same), gives the process-wide current application back to the one this
    // one's construction took it from, or to that page's application when the one before is gone.
    void GiveWayToPagesApplication();
    // The applet of a deferred load's key, once; null when the key is unknown or the applet has gone.
    IAxApplet* TakeDeferredAppletLoad(LPARAM key);
    bool IsBusy();
    void SetBusy(bool busy);
    bool HoldBusy();
    bool ResumeBusy();
    // The gate of every user-interface event that page script sends a client object: false refuses it.
    bool StartEventProcessing(CKXAxObjectBase* caller);
    bool EndEventProcessing(bool succeeded);
    void SetEventCancellation();
    bool PreFireAccelerator();
    bool CommitCustomControls();
    bool CanLeaveMainView();
    std::u16string GetUserAgent();
    // The command's index in the page's keyboard-navigation table; -1 when it has none.
    int32_t GetNavMethodIndex(std::u16string_view method);
    bool IsNavMethod(std::u16string_view method);
    bool InvokeNavMethod(std::u16string_view method);
    bool ForcusAppletMenu();
    bool ShowActiveAppletMenu();
    bool Print();
    void SetPendingGotoURL(std::u16string_view url, IHTMLWindow2* target, bool force,
                           std::u16string_view view, std::u16string_view zone, bool refresh);
    void ClearPendingGotoURL();
    // A control event in progress holds back a recorded GotoURL (DisableURLToGo) until it gives the
    // permission back (EnableURLToGo), which then runs the one that came in meanwhile.
    void DisableURLToGo();
    void EnableURLToGo();
    // Deletes the closed popup applets now, or at the safe point while a call is open.
    void DeleteClosedPopupApplets();
    bool InvokeControlMethod(std::u16string_view viewId, std::u16string_view applet,
                             std::u16string_view control);
    void SaveMainViewScrollParams();
    void ClearSavedScrollParams();
    std::vector<int32_t>& GetSavedScrollPositions() { return m_savedScrollPositions; }
    CKXAtlStringArray& GetSavedScrollElements() { return m_savedScrollElements; }
    std::u16string GetViewCacheSource();
    // State dump (axappdump.cpp): appends the application's row to `parent` and answers it.
    CKXAxPropertySet* DumpState(CKXAxPropertySet& parent);
    // HTTP transport, asynchronous and cancelable calls.
    static platform::ComPtr<rpcconnect> CreateRPC();
    void CreateAsyncRPC();
    void TerminateAsyncRPC();
    LRESULT AsyncWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void HandleFormSubmitBusyCount(bool increment);
    bool IsCancelable(CKXAxPropertySet& request);
    bool CallCancelableRPC(std::u16string_view query, CKXAxPropertySet& reply);
    static std::shared_ptr<AxCancelRPCDialog> CreateCancelDialog();
    bool CreateCancelRPCAdmin();
    void TerminateCancelRPCAdmin();
    void DestroyCancelDialogWindow();
    bool WaitForCancelableRPCComplete();
    // File upload and download, over the application's transport.
    // 0: sent and processed; 1: refused with an "AlertMsg" that was shown; 2: failed, nothing shown;
    // 3: processed, and the errors it left were shown. An empty field sends no "ZORBCFField".
    int UploadFile(std::u16string_view applet, std::u16string_view view, std::u16string_view method,
                   std::u16string_view rowIds, std::u16string_view fileName, std::u16string_view localPath,
                   std::u16string_view bcField);
    // Fetches the file that a "DownloadFile" reply announced into the record's local path.
    bool DownloadFile(const CKXAxLocalFile* file, const CKXAxPropertySet& reply);
    // Local attachment files.
    static std::unique_ptr<CKXAxFile, CKXAxFileDeleter> CreateAxFile(CKXAxApp& app);
    void LoadFileInfo();
    CKXAxFile* GetAxFile() const { return m_pAxFile.get(); }
    // The application's user, the object info's "ui".
    const std::u16string& GetUserName() const { return m_strUserName; }
    // Popups (axapppopup.cpp).
    // Opens the popup window for an application URL, or a free browser window (or process) for another.
    bool OpenPopup(std::u16string url, int32_t height, int32_t width, bool full, bool free, bool setOpener,
                   bool newProcess);
    void PreparePopupURL(std::u16string& url);
    // Hides the popup (`leaveFocus`: without focusing the top window afterwards) or shows it.
    bool SetPopupvisible(bool show, bool leaveFocus);
    bool AutoSizePopup();
    bool ShowPopupWindow(bool show);
    bool ClearPopup();
    bool ClosePopupByX();
    bool ProcessNewPopup(CKXAxPropertySet& reply);
    bool ProcessClosePopup(CKXAxPropertySet& reply);
    void SetPopupOpener(std::u16string_view frameName);
    bool ResetPopupWindowMarker();
    void StripPopupFrame();
    HWND GetPopupWindowHandle();
    HRESULT GetTopCommandTarget(IOleCommandTarget** target);
    int32_t GetClientScreenLeft();
    int32_t GetClientScreenTop();
    int32_t GetClientWidth();
    int32_t GetClientHeight();
    int32_t GetScreenReservedWidth();
    int32_t GetScreenReservedHeight();
    static std::u16string FormatWindowPosition(int32_t left, int32_t top);
    std::u16string GetPopupCenterFeatures(int32_t width, int32_t height);
    // Navigation (axappnav.cpp).
    bool GotoView(std::u16string_view view, std::u16string_view zone, std::u16string_view url,
                  IHTMLWindow2* target);
    bool GotoURL(std::u16string_view url, IHTMLWindow2* target, bool leaveView);
    bool RefreshView(std::u16string_view view, std::u16string_view zone, std::u16string_view url,
                     IHTMLWindow2* target);
    void ExecutePendingGotoURL();
    // `setupOnly` prepares the form's target and history without sending it.
    bool SubmitForm(IHTMLFormElement* form, bool setupOnly);
    bool NavigateApplets(bool backward);
    bool NavigateFrames(bool backward);
    std::u16string GetLayoutURL(int type, std::u16string_view name, std::u16string_view zone);
    bool OpenNewBrowserWindow(std::u16string_view url);
    std::u16string GetSessionCookie();
    // Layout loading (axapplayout.cpp).
    void SetLayoutOnload(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame,
                         std::u16string_view extraInfo);
    bool UpdateOnloadState();
    bool ProcessNewLayout(CKXAxPropertySet& reply);
    bool ProcessRefreshLayout(CKXAxPropertySet& reply);
    void OnLayoutLoaded(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame,
                        std::u16string_view extraInfo);
    void OnLayoutUnloaded(AxLayoutTypeEnum type, std::u16string_view name, bool unload);
    // A navigation of `browser` (a window of the page) ended in an HTTP error or no page: when it was the
    // view layout the application waits for, the wait ends there, the layout is taken for failed and the
    // user is told. True when it was.
    bool OnNavigateError(IDispatch* browser, std::u16string_view url, int32_t status);
    // A navigation of `browser` ended otherwise (its page loaded, or it was a file to save): when the view
    // layout the application waits for loads there and has not reported itself (at once for a file, a while
    // later for a page), the page is no layout (a sign-on page, a login gateway's, a garbled answer) and the
    // layout is given up as a failed one is.
    bool OnNavigationEnded(IDispatch* browser, std::u16string_view url);
    // The while the page in the view layout's place had to report itself has passed (the hidden window's
    // timer kLayoutReportTimer).
    void OnLayoutReportDue();
    static constexpr UINT_PTR kLayoutReportTimer = 1;
    void ShowViewCacheMode();
    // Page messages (axappmessage.cpp).
    // The client's own text of a message key; empty for a key it has none for.
    static std::u16string_view ClientText(std::u16string_view key);
    // The text of a message key: the web engine's, else the page's, else the client's own.
    std::u16string MessageText(std::u16string_view key);
    int MessageBox(std::u16string_view text, UINT type);
    int ConfirmMessage(std::u16string_view text);
    HRESULT ShowModalDialog(std::u16string_view url, const VARIANT& argument, const VARIANT& options,
                            VARIANT* result);
    void ShowMessage(std::u16string_view text, int32_t timeoutMs);
    void ClearMessage();
    bool GetMsgLayer(IHTMLElement** layer);
    bool ShowBrowserFrame(std::u16string_view frameName, std::u16string_view rows, std::u16string_view cols);
    bool HideBrowserFrame(std::u16string_view frameName);
    // An input the form lacks leaves `value` as it was.
    HRESULT GetFormElemValue(IHTMLFormElement* form, std::u16string_view name, std::u16string& value);
    // Picture loading.

private:
    // The hidden window's procedure: finds the application in the platform's table of windows and holds it
    // for the message.
    static LRESULT AsyncWindowProcEntry(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void DestroyHiddenWindow();
    // Ends the cancelable call's wait, which answers as cancelled, and has the administration thread ask
    // the web engine to cancel it.
    void EndCancelableWait();
    // The completion of the cancelable call's job reached the hidden window: the call's wait ends on it.
    void TakeCancelableCompletion();
    // Takes the finished job's reply out of the slot, which is then free for the next job; whether the
    // job got a reply.
    bool TakeAsyncRPCResult(CKXAxPropertySet& reply);

    // The bodies of the asynchronous call thread and of the cancel administration's two threads. They
    // reach the application only through what it shares with them.
    struct AsyncRPCThreadContext;
    static void RPCAsyncMainLoop(const AsyncRPCThreadContext& context);
    static void CancelableReqAdminLoop(const std::shared_ptr<CKXAxCancelableCall>& call);
    static void CancelableReqAdminUILoop(const std::shared_ptr<CKXAxCancelableCall>& call);
    // The session URL of the stream transfers, with the cookie argument to open it with.
    std::u16string GetStreamSessionURL(std::u16string& cookie);

    // One request of the application, for itself or for a client object (CallZOR, ProcessRPCInfo, the
    // asynchronous completion, the upload): the application is held and the request counts as a call
    // while it runs. The outermost one ends at the safe point when it was the application's own and no
    // client object's call is open; otherwise the safe point is posted.
    class RequestScope {
    public:
        RequestScope(CKXAxApp& app, const CKXAxObjectBase* errorObject);
        ~RequestScope();
        RequestScope(const RequestScope&) = delete;
        RequestScope& operator=(const RequestScope&) = delete;

    private:
        CKXAxApp& m_app;
        platform::CallHold<IKXApp> m_hold;
        platform::CallScope m_call;
    };
    // The face to hold the application by; none once the application is being destroyed.
    IKXApp* FaceToHold() const { return *m_self ? m_pAppInterface : nullptr; }
    // Something waits for the safe point.
    bool HasHeldWork() const { return !m_heldWork.empty(); }
    // Queues work for the safe point, as the chain of replies being applied gives it.
    void HoldWork(CKXAxHeldWork work);
    // The work held when the safe point begins, in its order, unless a call is open (which brings the
    // application back here); what that work holds in turn waits for the next turn of the message loop.
    void RunSafePoint();
    // Runs one piece of held work; `due` counts what is left of the work the safe point began with, of
    // which the notices that follow a notice are shown with it.
    void RunHeldWork(CKXAxHeldWork& work, size_t& due);
    // Shows the notice and those that follow it in the queue, as far as `due` reaches, in one box.
    void ShowNotices(std::u16string first, size_t& due);
    // The last call closed with work held: the hidden window's message takes the safe point up.
    void PostSafePoint();
    // Runs the safe point once the thread's outermost call has returned (at once when none runs).
    void ScheduleSafePoint();
    // Deletes the closed popup applets now.
    void DestroyClosedPopupApplets();

    // Records that a reply or a request was refused at the nesting bound, on the error object's list.
    void RefuseNestedReply(CKXAxObjectBase* errorObject, std::u16string_view what);
    // Counts a request against the chain of replies being applied; false, with the refusal on the error
    // object's list, once the chain has spent its budget.
    bool TakeChainedRequest(CKXAxObjectBase* errorObject);
    // The chain of replies that the work of a scope belongs to, the current one while it runs.
    class ReplyChainScope {
    public:
        ReplyChainScope(CKXAxApp& app, std::shared_ptr<CKXAxReplyChain> chain);
        ~ReplyChainScope();
        ReplyChainScope(const ReplyChainScope&) = delete;
        ReplyChainScope& operator=(const ReplyChainScope&) = delete;

    private:
        CKXAxApp& m_app;
        std::shared_ptr<CKXAxReplyChain> m_previous;
    };

    // What follows the keys, statuses and children of a reply: the refresh of the page, the reply's object
    // info, or nothing (a popup that could not be opened).
    enum class ReplyEnd { Refresh, ObjectInfo, Nothing };
    ReplyEnd ApplyReply(CKXAxObjectBase* errorObject, CKXAxPropertySet& reply, bool& ok,
                        int& objectInfoIndex);
    // Processes the object info now (true), or holds it for the safe point.
    bool TakeObjectInfo(CKXAxPropertySet& objectInfo);
    void ProcessErrorStatus(CKXAxObjectBase* errorObject, const CKXAxPropertySet& reply);
    bool ProcessNewPage(const CKXAxPropertySet& reply);
    bool ProcessConfirmDialog(const CKXAxPropertySet& reply);
    bool ProcessToggleProtocol(const CKXAxPropertySet& reply);
    void ProcessNotifications(CKXAxPropertySet& notifications);
    void HandToCommandManager(CKXAxPropertySet& notifications);
    void ProcessObjectInfoProperties(const CKXAxPropertySet& info);
    void ProcessObjectInfoChild(CKXAxPropertySet& info, int index, int& browserCheck);
    void CompleteStartUp(CKXAxPropertySet& info, int browserCheck);
    void OpenInHiddenWindow(const std::u16string& url);
    // The popup is open in the sense of the request road: a popup window in state started or later.
    bool PopupCountsAsOpen() const;
    // Popups: window.open of the top window between the begin and end of a user action.
    bool OpenWindowAsUser(std::u16string_view url, std::u16string_view name, std::u16string_view features,
                          bool replace, platform::ComPtr<IHTMLWindow2>& opened);
    platform::ComPtr<IHTMLWindow2> ReusablePopupContent();
    bool IsApplicationURL(std::u16string_view url) const;
    POINT PopupCenter(int32_t width, int32_t height);
    bool FocusPopupWindow();
    bool BringBrowserToFront();
    // Navigation: the window is the view frame; the trace of a form's fields.
    bool IsViewFrame(IHTMLWindow2* window);
    void TraceFormData(IHTMLFormElement* form);
    // Layout loading: stores or forgets the view's layout-cache key of the reply; true when it had one.
    bool TakeViewLayoutKey(const CKXAxPropertySet& reply, std::u16string_view view);
    // The view layout the application waits for loads in the window of `browser` (its cache frame, or
    // with `viewFrameToo` the view frame that holds the cache frames).
    bool IsAwaitedLayoutWindow(IDispatch* browser, bool viewFrameToo);
    // The awaited view layout will not come: the wait ends, busy is lowered and the user is told.
    void GiveUpAwaitedLayout(std::u16string_view why, std::u16string_view url);
    std::u16string LocalText(std::u16string_view key);

    // ----- Data model, in declaration order (the order of the state dump) -----

    bool m_bDedup = false;
    // Declared and dumped, never set: the locale is reached through m_pLocale.
    platform::ComPtr<IAxLocale> m_spLocale;
    platform::ComPtr<IAxTimer> m_spTimer;
    // The locale object behind the COM object m_spLocaleObject keeps alive.
    IAxLocaleObject* m_pLocale = nullptr;
    platform::ComPtr<IAxLocale> m_spLocaleObject;
    std::vector<std::unique_ptr<CKXAxObjectBase>> m_closedPopupApplets;
    bool m_bPopupPlainFrame = false;
    bool m_bPopupOnClient = false;
    bool m_bClosingPopupByX = false;
    bool m_bPuloIdActive = false;
    bool m_bNonKarvelUrlState = false;
    platform::ComPtr<IHTMLWindow2> m_spPopupWin;
    std::u16string m_htmlPopupName;
    std::unique_ptr<CKXPopup> m_pPopup;
    bool m_bFreePopupWindow = false;
    bool m_bEnableRecording = false;
    bool m_bPlayback = false;
    bool m_bURLRefreshView = false;
    bool m_bHasViewShadow = false;
    bool m_bInitialized = false;
    std::u16string m_oldActCtrlName;
    std::u16string m_oldActApltName;
    std::map<std::u16string, std::u16string, std::less<>> m_listFrozenColumns;
    std::u16string m_strPuloId = u"0";
    CKXAxPropertyMap<std::unique_ptr<CKXAtlStringArray>> m_staticPickCache;
    std::unique_ptr<IAxBusObj> m_pBusObj;
    HWND m_hAsyncWin = nullptr;
    HWND m_hTopLevelBrowserWnd = nullptr;
    HWND m_hShellBrowserWnd = nullptr;
    WNDPROC m_pAsyncWinProc = nullptr;
    // The face's IKXApp, not counted: the process-wide current application while this one is it.
    IKXApp* m_pAppInterface = nullptr;
    // The applets whose "OnLoad" waits in the hidden window's queue, by the key its message carries.
    struct DeferredAppletLoad {
        IAxApplet* applet = nullptr;
        std::weak_ptr<const void> life;
    };
    std::map<uint64_t, DeferredAppletLoad> m_deferredAppletLoads;
    uint64_t m_lastDeferredLoadKey = 0;
    std::unique_ptr<CKXAxFile, CKXAxFileDeleter> m_pAxFile;
    std::unique_ptr<IAxNavCtrlMgr> m_pNavCtrlMgr;
    std::unique_ptr<CKXLayoutOnload> m_pLayoutOnload;
    // The page that completed in the awaited view layout's frame without reporting itself yet.
    struct UnreportedLayout {
        std::u16string name;
        std::u16string url;
        platform::ComPtr<IHTMLDocument2> document;
    };
    std::optional<UnreportedLayout> m_unreportedLayout;
    bool m_bObjectInfoLoaded = false;
    platform::ComPtr<IDispatch> m_spAlarmMgr;
    platform::ComPtr<IDispatch> m_spShadow;
    platform::ComPtr<IKXCAS> m_spCAS;
    platform::ComPtr<IKXCommandManager> m_spCmdMgr;
    std::unique_ptr<IAxLayoutHandler> m_pLayoutHandler;
    std::unique_ptr<IAxHistMgr> m_pHistoryMgr;
    bool m_bUseCookie = false;
    bool m_bUseSecureCookie = false;
    bool m_bSessionOK = true;
    std::u16string m_strCookieName;
    std::u16string m_strSessionId;
    std::u16string m_strRequestNumber;
    std::u16string m_strLayoutKeyPrefix;
    CKXAxPropertyMap<std::u16string> m_viewLayoutKeyMap;
    CKXAxPropertyMap<std::u16string> m_serviceShadowMap;
    bool m_bEnableURLToGo = true;
    bool m_bGotoURL = false;
    std::u16string m_strURL;
    std::u16string m_strURLViewName;
    std::u16string m_strURLBusObjZone;
    platform::ComPtr<IHTMLWindow2> m_spURLTarget;
    bool m_bLogoffOnDmnChg = false;
    bool m_bLogoffOnTabClose = false;
    std::u16string m_strZORCount = u"0";
    std::u16string m_strPageURL;
    std::u16string m_strCalp;
    bool m_bIsRTL = false;
    bool m_bIsExtendedKB = false;
    std::u16string m_strMainViewFrameName;
    std::u16string m_strEditCaption;
    std::u16string m_strEditCtlType;
    std::u16string m_strLoginTimestamp;
    std::u16string m_strScriptDir;
    CKXAxPropertyMap<std::u16string> m_treeNodeCaptionMap;
    CKXAxPropertyMap<std::u16string> m_rowCounterTemplateMap;
    CKXAxPropertyMap<std::unique_ptr<CKXAxIconMap, CKXAxIconMapDeleter>> m_iconMapMap;
    CKXAxPropertyMap<std::unique_ptr<CKXAxHierBitmapMap, CKXAxHierBitmapMapDeleter>> m_hierBitmapMap;
    CKXAtlStringArray m_stringCacheArray;
    std::u16string m_strUserAgent;
    std::u16string m_strViewFrameName;
    int32_t m_pendingViewShadowCnt = 0;
    platform::ComPtr<IHTMLWindow2> m_spViewFrame;
    bool m_bEnablePerfHooks = false;
    platform::ComPtr<IHTMLWindow2> m_spTopWindow;
    platform::ComPtr<IHTMLDocument2> m_spTopDoc;
    CKXAxPropertyMap<platform::ComPtr<IKXExtObject>> m_extObjectMap;
    CKXAxPropertyMap<platform::ComPtr<IKXToolbar>> m_toolbarMap;
    CKXAxPropertyMap<std::unique_ptr<IAxService>> m_serviceMap;
    CKXAxPropertyMap<CKXFrameSizes> m_altViewMap;
    std::unique_ptr<IAxView> m_pMainView;
    bool m_bUnloaded = false;
    // OnUnload is running: the log-off's navigation of the top window can unload the page, and with it
    // call OnUnload again, before the first call has ended.
    bool m_bUnloading = false;
    IKXApp* m_pCurrentApp = nullptr;  // this application as the process-wide current one; not counted
    // The current application that this one's construction replaced; not counted.
    IKXApp* m_pDisplacedApp = nullptr;
    int32_t m_nMsgTimer = 0;
    bool m_bUpdatingTB = false;
    bool m_bRefreshTB = false;
    CKXAxPropertyMap<std::u16string> m_preferencesMap;
    platform::ComPtr<rpcconnect> m_spRPC;
    CKXAxPropertyMap<platform::ComPtr<IKXMenu>> m_menuMap;
    platform::ComPtr<IKXThreadBar> m_spThreadbar;
    platform::ComPtr<IHTMLWindow2> m_spViewShadowFrame;
    bool m_bEventCancellationFlag = false;
    int32_t m_deferObjectInfoCnt = 0;
    // The work held for the safe point (the held object info, m_pDeferredObjectInfo, among it), and the
    // safe point's state: the requests running (nested), whether the outermost is the application's own,
    // and the hidden window's message or the thread's task that will take the safe point up.
    std::deque<CKXAxHeldWork> m_heldWork;
    int32_t m_requestDepth = 0;
    bool m_bOutermostRequestOwn = false;
    // Reads null once the application is gone: a safe point still queued finds nothing to do.
    std::shared_ptr<CKXAxApp*> m_self = std::make_shared<CKXAxApp*>(this);
    bool m_bSafePointPosted = false;
    bool m_bSafePointScheduled = false;
    // The replies being applied now, nested, and the most there were at once.
    int32_t m_replyDepth = 0;
    int32_t m_replyNestingPeak = 0;
    // The reply being applied, with the methods of applets it asked for so far; the chain of replies whose
    // work runs now, and the chain of the job in the asynchronous call thread's slot.
    struct ReplyInProgress {
        std::set<std::pair<const IAxApplet*, std::u16string>> askedMethods;
    };
    ReplyInProgress* m_pReply = nullptr;
    std::shared_ptr<CKXAxReplyChain> m_replyChain;
    // The requests started so far, which a turn of the safe point counts.
    int64_t m_requestsStarted = 0;
    std::shared_ptr<CKXAxReplyChain> m_asyncReplyChain;
    std::u16string m_title;
    platform::ComPtr<IHTMLElement> m_spThreadbarSpan;
    platform::ComPtr<IKXAppEvents> m_spMsgSuppressionObj;
    std::u16string m_strUserName;
    CKXAxPropertyMap<std::u16string> m_phoneLeadingZeroMap;
    std::vector<int32_t> m_savedScrollPositions;
    CKXAtlStringArray m_savedScrollElements;
    bool m_bParallelLayoutLoad = false;
    bool m_bAsyncRPCInitialized = false;
    std::shared_ptr<platform::Event> m_hAsyncRPCEvent;
    std::shared_ptr<platform::Event> m_hAsyncRPCReadyEvent;
    std::shared_ptr<platform::Event> m_hAsyncRPCShutdownEvent;
    std::shared_ptr<AsyncRPCArgs> m_asyncRPCArgs = std::make_shared<AsyncRPCArgs>();
    std::unique_ptr<platform::Thread> m_asyncRPCThread;
    // A job was queued and its completion not yet handled on the user-interface thread.
    bool m_bAsyncRPCPending = false;
    int32_t m_cancelTimeout = -1;
    // Held for the whole of a cancelable call.
    ccf::CriticalSection m_cancelLock;
    std::u16string m_cancelId;
    // The cancelable call with its states and the administration's events, shared with the
    // administration's threads; there is one while the administration runs.
    std::shared_ptr<CKXAxCancelableCall> m_cancelableCall;
    std::shared_ptr<AxCancelRPCDialog> m_cancelDialog;
    std::unique_ptr<platform::Thread> m_cancelAdminThread;
    std::unique_ptr<platform::Thread> m_cancelAdminUIThread;
    bool m_bStandaloneClient = false;
    // The part of the system information the asynchronous road reads.
    struct SystemInfo {
        uint32_t dwNumberOfProcessors = 1;
    } m_systemInfo;
    int32_t m_submitBusyCount = 0;
    uint64_t m_lostReplies = 0;
    bool m_bTabIcons = false;
    bool m_bNonRpcPage = false;
    bool m_bPopupWasVisible = false;
    bool m_bSessionTimedOut = false;
    bool m_bInSentMessageBox = false;
    bool m_bDayCheck = false;
    bool m_bIgnoreInEvent = false;
    bool m_bLoginRequested = false;
};
