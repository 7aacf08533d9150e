// Stand-ins for what the command manager talks to: the application (IKXApp and its script interface), the
// main view, its applets, business services, the top browser with its event connection, and the client
// site that leads to them. Each records what it was asked and answers as the test sets it up.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/ole_control.h"
#include "platform/page/browser_events.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_dom.h"
#include "support/interface_stubs.h"

namespace commandstest {

// The content of a COM set ("" for null).
CKXAxPropertySet Content(IKXPropertySet* set);
// A new COM set holding a copy of `set`.
platform::ComPtr<IKXPropertySet> ComSet(const CKXAxPropertySet& set);

// A method call with its input.
struct Call {
    std::u16string method;
    CKXAxPropertySet input;
};

class FakeApplet final : public platform::ComObject<FakeApplet, IKXApplet> {
public:
    explicit FakeApplet(std::u16string name) : name(std::move(name)) {}

    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* out) override {
        *out = BSTR(name);
        return S_OK;
    }
    HRESULT HasErrorMsg(VARIANT_BOOL* errors) override {
        *errors = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT ProcessError() override { return S_OK; }
    HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) override {
        *canInvoke = platform::ToVariantBool(allowed.contains(method.Text()));
        return S_OK;
    }
    HRESULT GetActiveControl(IKXControl**) override { return E_NOTIMPL; }
    HRESULT GetBusComp(IKXBusComp**) override { return E_NOTIMPL; }
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) override {
        invoked.push_back({method.Text(), Content(input)});
        const auto answer = answers.find(method.Text());
        *succeeded = answer == answers.end() ? VARIANT_TRUE : answer->second;
        return S_OK;
    }
    HRESULT SetControlHighlight(const BSTR&, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }

    std::u16string name;
    std::set<std::u16string> allowed;                // methods CanInvokeMethod allows
    std::map<std::u16string, VARIANT_BOOL> answers;  // VARIANT_TRUE when not listed
    std::vector<Call> invoked;
};

class FakeView final : public platform::ComObject<FakeView, IKXView> {
public:
    FakeApplet& AddApplet(std::u16string name) {
        platform::ComPtr<FakeApplet> applet;
        (void)platform::CreateComObject(&applet, std::move(name));
        applets.push_back(applet);
        return *applet;
    }

    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT HasErrorMsg(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ProcessError() override { return E_NOTIMPL; }
    HRESULT GetActiveApplet(IKXApplet** applet) override {
        *applet = nullptr;
        if (!active) return E_FAIL;
        active->AddRef();
        *applet = active;
        return S_OK;
    }
    HRESULT GetApplet(const BSTR& name, IKXApplet** applet) override {
        *applet = nullptr;
        for (const auto& candidate : applets) {
            if (candidate->name == name.Text())
                return platform::ComPtr<IKXApplet>(candidate.Get()).CopyTo(applet);
        }
        return E_FAIL;
    }
    HRESULT SetActiveAppletByName(const BSTR& name, VARIANT_BOOL, VARIANT_BOOL* done) override {
        activations.push_back(name.Text());
        *done = platform::ToVariantBool(activationAllowed);
        if (!activationAllowed) return S_OK;
        for (const auto& candidate : applets) {
            if (candidate->name == name.Text()) active = candidate.Get();
        }
        return S_OK;
    }

    std::vector<platform::ComPtr<FakeApplet>> applets;
    FakeApplet* active = nullptr;
    bool activationAllowed = true;
    std::vector<std::u16string> activations;
};

class FakeService final : public platform::ComObject<FakeService, IKXService> {
public:
    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT HasErrorMsg(VARIANT_BOOL* errors) override {
        *errors = platform::ToVariantBool(hasErrors);
        return S_OK;
    }
    HRESULT ProcessError() override {
        ++errorsShown;
        return S_OK;
    }
    HRESULT CanInvokeMethod(const BSTR&, VARIANT_BOOL* canInvoke) override {
        *canInvoke = platform::ToVariantBool(canInvokeAnswer);
        return S_OK;
    }
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, IKXPropertySet** output) override {
        invoked.push_back({method.Text(), Content(input)});
        *output = nullptr;
        const auto reply = replies.find(method.Text());
        if (reply == replies.end()) return failUnknown ? E_FAIL : ComSet(CKXAxPropertySet()).CopyTo(output);
        return ComSet(reply->second).CopyTo(output);
    }

    // The calls of one method, in order.
    std::vector<Call> CallsOf(std::u16string_view method) const {
        std::vector<Call> calls;
        for (const Call& call : invoked) {
            if (call.method == method) calls.push_back(call);
        }
        return calls;
    }

    bool canInvokeAnswer = true;
    bool hasErrors = false;
    bool failUnknown = false;  // a method without a reply fails instead of answering an empty set
    int errorsShown = 0;
    std::map<std::u16string, CKXAxPropertySet> replies;
    std::vector<Call> invoked;
};

class FakeToolbar final : public platform::ComObject<FakeToolbar, IKXToolbar> {
public:
    HRESULT RecordEvent(const BSTR& operation, IKXPropertySet* input) override {
        recorded.push_back({operation.Text(), Content(input)});
        return S_OK;
    }
    HRESULT SetName(const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetHtmlID(const BSTR&) override { return E_NOTIMPL; }
    HRESULT GoToItem(const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetIndex(int16_t) override { return E_NOTIMPL; }
    HRESULT GetIndex(int16_t*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT Update() override { return E_NOTIMPL; }
    HRESULT HandleEvent(int16_t, IDispatch*) override { return E_NOTIMPL; }
    HRESULT Draw(IDispatch*) override { return E_NOTIMPL; }
    HRESULT SetApplication(IDispatch*) override { return E_NOTIMPL; }
    HRESULT IsRecording(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_jsObj(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_jsObj(IDispatch*) override { return E_NOTIMPL; }
    HRESULT CreatePopupMenu(const VARIANT&, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT AddMenuItems(const BSTR&, IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT ShowMenu(int16_t, int16_t) override { return E_NOTIMPL; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }

    std::vector<Call> recorded;
};

// The application: IKXApp for native callers and IKXAppScript for the menu commands. `log` keeps the calls
// that are neither method invocations nor questions, as text ("OpenPopup /app?x=1 480 640 0 1").
class FakeApplication final : public platform::ComObject<FakeApplication, testsupport::AppStub,
                                                         platform::DispatchImpl<IKXAppScript>> {
public:
    FakeApplication();
    ~FakeApplication() override;

    // The calls of one application method, in order.
    std::vector<Call> CallsOf(std::u16string_view method) const;
    FakeService& AddService(std::u16string name);

    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT HasErrorMsg(VARIANT_BOOL* errors) override;
    HRESULT ProcessError() override;
    HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) override;
    HRESULT ClosePopup(VARIANT_BOOL* closed) override;
    HRESULT NewPropertySet(IKXPropertySet** set) override;
    HRESULT GetCommandMgr(IKXCommandManager** manager) override;
    HRESULT GetMainView(IKXView** view) override;
    HRESULT GetService(const BSTR& name, IKXService** service) override;
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) override;
    HRESULT IsRecording(VARIANT_BOOL* recording) override;
    HRESULT OpenPopup(const BSTR& url, int16_t height, int16_t width, VARIANT_BOOL full,
                      VARIANT_BOOL free) override;
    HRESULT FireRecorderEvent(AUTO_REQID id, IKXAutomation* object, AUTO_OBJECTTYPE type,
                              IKXPropertySet* args) override;
    HRESULT SetPopupVisible(VARIANT_BOOL show, VARIANT_BOOL* done) override;
    HRESULT IsPopupStarted(VARIANT_BOOL* started) override;
    HRESULT GetTimer(IAxTimer** timer) override;
    HRESULT PreFireAccelerator(VARIANT_BOOL* proceed) override;
    HRESULT SetPuloId(const BSTR& id) override;
    HRESULT HandleFormSubmitBusyCount(VARIANT_BOOL increment) override;
    HRESULT SetRefreshTB() override;
    HRESULT GetLogoffOnDmnChgCfgParam(VARIANT_BOOL* logoff) override;
    HRESULT GotoURL(const BSTR& url, VARIANT_BOOL leaveView, VARIANT_BOOL* done) override;
    HRESULT GetUserAgentName(BSTR* userAgent) override;
    HRESULT GetLogoffOnTabCloseCfgParam(VARIANT_BOOL* logoff) override;
    HRESULT GetIgnoreInEvent(VARIANT_BOOL* ignore) override;
    HRESULT OnNavigateError(IDispatch* browser, const BSTR& url, int32_t status) override;
    HRESULT OnNavigationEnded(IDispatch* browser, const BSTR& url) override;
    HRESULT GotoView(const BSTR& view, const BSTR& zone, const BSTR& url, const VARIANT& target,
                     VARIANT_BOOL* done) override;
    HRESULT GetPageURL(BSTR* url) override;
    HRESULT GetToolbarByName(const BSTR& name, IKXToolbar** toolbar) override;
    HRESULT get_ZORCount(int32_t* count) override;
    // IKXAppScript names these too, with the signatures of IKXApp.
    HRESULT RegisterMsgSuppressionObject(IKXAppEvents*) override { return E_NOTIMPL; }
    HRESULT ClearMsgSuppressionObject() override { return E_NOTIMPL; }
    HRESULT GetMainView(IDispatch**) override { return E_NOTIMPL; }
    HRESULT GetService(const BSTR&, IDispatch**) override { return E_NOTIMPL; }
    HRESULT GetLocalString(const BSTR&, BSTR*) override { return E_NOTIMPL; }
    HRESULT AddToolbar(IDispatch*) override { return E_NOTIMPL; }
    HRESULT GetBusObj(const BSTR&, IDispatch**) override { return E_NOTIMPL; }
    HRESULT GetProfileAttr(const BSTR&, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetToolbarAt(int16_t, IKXToolbar**) override { return E_NOTIMPL; }
    HRESULT GetView(const BSTR&, IDispatch**) override { return E_NOTIMPL; }
    HRESULT GetViewFrame(IDispatch**) override { return E_NOTIMPL; }
    HRESULT GotoURL(const BSTR&, IDispatch*, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT HideBrowserFrame(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT OnUnload(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT ProcessRPCInfo(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT InvokeAppletMethod(const BSTR&, const BSTR&, const BSTR&, IKXPropertySetScript*,
                               VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT InvokeControlMethod(const BSTR&, const BSTR&, const BSTR&, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT InvokeMethod(const BSTR&, const VARIANT&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PreloadLayout(const BSTR&, const BSTR&, int32_t, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetAlarmMgr(IDispatch*) override { return E_NOTIMPL; }
    HRESULT SetHistoryNavInProgress(int16_t) override { return E_NOTIMPL; }
    HRESULT SetLayoutLoaded(const BSTR&, const BSTR&, IDispatch*, const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetLayoutUnloaded(const BSTR&, const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetMenu(IKXMenu*) override { return E_NOTIMPL; }
    HRESULT SetProfileAttr(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetThreadbar(IKXThreadBar*) override { return E_NOTIMPL; }
    HRESULT get_shadow(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_shadow(IDispatch*) override { return E_NOTIMPL; }
    HRESULT ShowBrowserFrame(const BSTR&, const BSTR&, const BSTR&, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT SubmitForm(IDispatch*, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_ZORCount(int32_t) override { return E_NOTIMPL; }
    HRESULT NewPropertySet(IKXPropertySetScript**) override { return E_NOTIMPL; }
    HRESULT GetTimer(IDispatch**) override { return E_NOTIMPL; }
    HRESULT ShowMessage(const BSTR& type, const BSTR& text, VARIANT_BOOL* shown) override;
    HRESULT GetCommandMgr(IDispatch**) override { return E_NOTIMPL; }
    HRESULT SetThreadbarSpan(IDispatch*) override { return E_NOTIMPL; }
    HRESULT GetLocale(IDispatch**) override { return E_NOTIMPL; }
    HRESULT ClearMessage() override { return E_NOTIMPL; }
    HRESULT ShowModalDialog(const BSTR&, const VARIANT&, const VARIANT&, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT KrvlTrace(int32_t, const BSTR&) override { return E_NOTIMPL; }
    HRESULT DoRefresh() override { return E_NOTIMPL; }

    platform::ComPtr<FakeView> view;
    std::map<std::u16string, platform::ComPtr<FakeService>> services;
    std::map<std::u16string, platform::ComPtr<FakeToolbar>> toolbars;
    platform::ComPtr<IKXCommandManager> commandManager;
    platform::ComPtr<IAxTimer> timer;
    std::set<std::u16string> allowed;                // application methods CanInvokeMethod allows
    std::map<std::u16string, VARIANT_BOOL> answers;  // InvokeMethod answers; VARIANT_TRUE when not listed
    std::vector<Call> invoked;
    // Runs inside InvokeMethod, ClosePopup and SetPopupVisible (by that name), as the method's own work
    // (its script) would.
    std::function<void(std::u16string_view method)> onInvoke;
    // Filled when the application goes: whether one of its calls still ran then, which its caller's hold
    // would have prevented.
    struct Going {
        bool gone = false;
        bool insideACall = false;
    };
    Going* going = nullptr;
    std::vector<std::u16string> log;
    std::vector<std::pair<AUTO_REQID, CKXAxPropertySet>> recorderEvents;
    bool recording = false;
    bool popupStarted = false;
    bool ignoreInEvent = false;
    bool logoffOnDomainChange = false;
    bool logoffOnTabClose = false;
    bool hasErrors = false;
    std::u16string userAgent = u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    std::u16string pageURL = u"http://karvel.test/karvel/start.zor";
    int32_t requestCount = 7;
    // What reading the request count answers; a failure gives no count.
    HRESULT requestCountResult = S_OK;

private:
    void RunOnInvoke(std::u16string_view method);
    int running = 0;
};

// An object waiting for the client to become idle: counts the notices.
class FakeIdleObject final : public platform::ComObject<FakeIdleObject, IKXExtObject> {
public:
    HRESULT ProcessObjectInfo(IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT OnIdle() override {
        ++idleCalls;
        return S_OK;
    }
    HRESULT UpdateExtObjectInfo() override { return E_NOTIMPL; }

    int idleCalls = 0;
};

// The top browser: its window, its event connection (one listener, through a connection point of its own
// as the headless browser's) and its services, as a control's site reaches them.
class FakeBrowser final : public platform::ComObject<FakeBrowser, IWebBrowser2, IConnectionPointContainer,
                                                     IServiceProvider, IOleWindow> {
public:
    // Fires an event to the listener with its parameters, first to last.
    HRESULT Fire(DISPID dispid, std::vector<VARIANT> args);
    // BeforeNavigate2 from `browser` (this browser when null); answers whether the listener cancelled it.
    bool BeforeNavigate(std::u16string_view url, std::u16string_view frame = u"",
                        IDispatch* browser = nullptr);
    void NavigateComplete(std::u16string_view url, IDispatch* browser = nullptr);
    void DocumentComplete(std::u16string_view url, IDispatch* browser = nullptr);
    void NavigateError(std::u16string_view url, int32_t status, IDispatch* browser = nullptr);
    // The answer of the navigation under way: a page about to replace its window's (`activeDocument`), or
    // a file to save; answers whether the listener cancelled it.
    bool FileDownload(bool activeDocument);
    // A navigation up to its answer, a page to show: BeforeNavigate2 and, unless the listener cancelled
    // it, FileDownload; answers whether the listener cancelled it.
    bool Navigate(std::u16string_view url, std::u16string_view frame = u"", IDispatch* browser = nullptr);

    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_HWND(HWND* window) override {
        *window = hwnd;
        return S_OK;
    }
    HRESULT get_Document(IDispatch** shown) override {
        if (!document) return E_NOTIMPL;
        return document.CopyTo(shown);
    }
    HRESULT get_LocationURL(BSTR* url) override {
        *url = BSTR(location);
        return S_OK;
    }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override;
    // The shell browser's window: the tab.
    HRESULT GetWindow(HWND* window) override {
        *window = tab;
        return S_OK;
    }

    HWND hwnd = nullptr;
    HWND tab = nullptr;
    // The document the browser shows: a frame's tells which window the frame is; and its address.
    platform::ComPtr<IDispatch> document;
    std::u16string location;
    bool offersEvents = true;
    platform::ComPtr<IDispatch> listener;
};

// A control's client site in the page at `document`, whose top-level browser is `browser`.
class FakeClientSite final : public platform::ComObject<FakeClientSite, IOleClientSite, IServiceProvider> {
public:
    FakeClientSite(IHTMLDocument2* document, FakeBrowser* browser) : document_(document), browser_(browser) {}

    HRESULT GetContainer(IOleContainer** container) override;
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override;

private:
    platform::ComPtr<IHTMLDocument2> document_;
    platform::ComPtr<FakeBrowser> browser_;
};

}  // namespace commandstest
