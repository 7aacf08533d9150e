#include "commands/commands_fakes.h"

#include "platform/base/format.h"
#include "platform/page/document.h"
#include "support/host_fakes.h"
#include "support/page_container.h"

using platform::ComPtr;

namespace commandstest {

// Copies by way of the encoded text, so later changes to the COM set do not reach what a test has
// recorded. A null set or a failed encoding gives an empty result.
CKXAxPropertySet Content(IKXPropertySet* set) {
    CKXAxPropertySet content;
    BSTR text;
    if (set && SUCCEEDED(set->EncodeAsString(&text))) content.DecodeFromString(text.Text());
    return content;
}

// The way back from Content: a new COM set is filled from the encoded text and shares no data with
// the set passed in.
ComPtr<IKXPropertySet> ComSet(const CKXAxPropertySet& set) {
    ComPtr<IKXPropertySet> created;
    (void)CKXCoPropertySet::NewCOMPropertySet(created.Receive());
    std::u16string text;
    set.EncodeAsString(text, false);
    (void)created->DecodeFromString(BSTR(text));
    return created;
}

// ----- FakeApplication -----

FakeApplication::FakeApplication() { (void)platform::CreateComObject(&view); }

FakeApplication::~FakeApplication() {
    // A test that sets going learns that the object is gone and whether that happened while
    // onInvoke was still running.
    if (going) *going = {true, running > 0};
}

void FakeApplication::RunOnInvoke(std::u16string_view method) {
    if (!onInvoke) return;
    // A counter and not a flag, because the hook may lead to another call with a hook: the value
    // then goes 1, 2, 1, 0 and stays above zero until the outermost one is done.
    ++running;
    onInvoke(method);
    --running;
}

// Returns copies in the order the calls came in. The method name has to match in letter case.
std::vector<Call> FakeApplication::CallsOf(std::u16string_view method) const {
    std::vector<Call> calls;
    for (const Call& call : invoked) {
        if (call.method == method) calls.push_back(call);
    }
    return calls;
}

FakeService& FakeApplication::AddService(std::u16string name) {
    // Adding a name again puts a new service in the same slot. The map keeps the ownership, so the
    // returned reference is good while that entry stays as it is.
    ComPtr<FakeService>& service = services[std::move(name)];
    (void)platform::CreateComObject(&service);
    return *service;
}

HRESULT FakeApplication::HasErrorMsg(VARIANT_BOOL* errors) {
    *errors = platform::ToVariantBool(hasErrors);
    return S_OK;
}

HRESULT FakeApplication::ProcessError() {
    log.push_back(u"ProcessError");
    return S_OK;
}

// Answers from the allowed names alone. InvokeMethod does not consult them, so a test can see a
// method invoked that was not allowed.
HRESULT FakeApplication::CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) {
    *canInvoke = platform::ToVariantBool(allowed.contains(method.Text()));
    return S_OK;
}

HRESULT FakeApplication::ClosePopup(VARIANT_BOOL* closed) {
    // The hook runs before the entry is written, so whatever it logs stands ahead of "ClosePopup".
    RunOnInvoke(u"ClosePopup");
    log.push_back(u"ClosePopup");
    *closed = VARIANT_TRUE;
    return S_OK;
}

HRESULT FakeApplication::NewPropertySet(IKXPropertySet** set) {
    return CKXCoPropertySet::NewCOMPropertySet(set);
}

HRESULT FakeApplication::GetCommandMgr(IKXCommandManager** manager) {
    *manager = nullptr;
    // Without a manager from the test the call fails with a null result, which is how a test plays
    // an application that has none.
    return commandManager ? commandManager.CopyTo(manager) : E_FAIL;
}

// The temporary pointer turns the fake into its interface, and CopyTo hands that on to the caller.
HRESULT FakeApplication::GetMainView(IKXView** out) { return ComPtr<IKXView>(view.Get()).CopyTo(out); }

HRESULT FakeApplication::GetService(const BSTR& name, IKXService** service) {
    *service = nullptr;
    // The result was set to null first, so an unknown name leaves nothing stale behind.
    const auto found = services.find(name.Text());
    return found == services.end() ? E_FAIL : ComPtr<IKXService>(found->second.Get()).CopyTo(service);
}

HRESULT FakeApplication::InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) {
    // Recorded before the hook, so the hook already finds this call in invoked.
    invoked.push_back({method.Text(), Content(input)});
    RunOnInvoke(method.Text());
    // Looked up after the hook, which can therefore still set the answer to this very call. A
    // method without an answer counts as succeeded; a refusal shows in the flag, while the HRESULT
    // stays S_OK.
    const auto answer = answers.find(method.Text());
    *succeeded = answer == answers.end() ? VARIANT_TRUE : answer->second;
    return S_OK;
}

HRESULT FakeApplication::ShowMessage(const BSTR& type, const BSTR& text, VARIANT_BOOL* shown) {
    log.push_back(u"ShowMessage " + type.Text() + u" " + text.Text());
    *shown = VARIANT_TRUE;
    return S_OK;
}

HRESULT FakeApplication::IsRecording(VARIANT_BOOL* out) {
    *out = platform::ToVariantBool(recording);
    return S_OK;
}

HRESULT FakeApplication::OpenPopup(const BSTR& url, int16_t height, int16_t width, VARIANT_BOOL full,
                                   VARIANT_BOOL free) {
    // Height comes before width, and the flags are written as 1 or 0: a full, not free popup for
    // the url "a" of height 300 and width 400 gives "OpenPopup a 300 400 1 0".
    log.push_back(
        platform::Format(u"OpenPopup %s %d %d %d %d", url.Text(), height, width, full ? 1 : 0, free ? 1 : 0));
    return S_OK;
}

HRESULT FakeApplication::FireRecorderEvent(AUTO_REQID id, IKXAutomation*, AUTO_OBJECTTYPE,
                                           IKXPropertySet* args) {
    // Keeps the request id and a copy of the arguments; the object and its type are dropped, so a
    // test cannot check them here.
    recorderEvents.emplace_back(id, Content(args));
    return S_OK;
}

HRESULT FakeApplication::SetPopupVisible(VARIANT_BOOL, VARIANT_BOOL* done) {
    RunOnInvoke(u"SetPopupVisible");
    log.push_back(u"SetPopupVisible");
    *done = VARIANT_TRUE;
    return S_OK;
}

HRESULT FakeApplication::IsPopupStarted(VARIANT_BOOL* started) {
    *started = platform::ToVariantBool(popupStarted);
    return S_OK;
}

HRESULT FakeApplication::GetTimer(IAxTimer** out) {
    *out = nullptr;
    // Having no timer is a normal answer, null with S_OK, unlike a missing command manager, which
    // fails.
    return timer ? timer.CopyTo(out) : S_OK;
}

HRESULT FakeApplication::PreFireAccelerator(VARIANT_BOOL* proceed) {
    *proceed = VARIANT_TRUE;
    return S_OK;
}

HRESULT FakeApplication::SetPuloId(const BSTR& id) {
    log.push_back(u"SetPuloId " + id.Text());
    return S_OK;
}

HRESULT FakeApplication::HandleFormSubmitBusyCount(VARIANT_BOOL increment) {
    // VARIANT_TRUE is -1, so the flag is mapped to a fixed text and not printed as a number.
    log.push_back(increment ? u"HandleFormSubmitBusyCount 1" : u"HandleFormSubmitBusyCount 0");
    return S_OK;
}

HRESULT FakeApplication::SetRefreshTB() {
    log.push_back(u"SetRefreshTB");
    return S_OK;
}

HRESULT FakeApplication::GetLogoffOnDmnChgCfgParam(VARIANT_BOOL* logoff) {
    *logoff = platform::ToVariantBool(logoffOnDomainChange);
    return S_OK;
}

HRESULT FakeApplication::GotoURL(const BSTR& url, VARIANT_BOOL, VARIANT_BOOL* done) {
    log.push_back(u"GotoURL " + url.Text());
    *done = VARIANT_TRUE;
    return S_OK;
}

HRESULT FakeApplication::GetUserAgentName(BSTR* out) {
    *out = BSTR(userAgent);
    return S_OK;
}

HRESULT FakeApplication::GetLogoffOnTabCloseCfgParam(VARIANT_BOOL* logoff) {
    *logoff = platform::ToVariantBool(logoffOnTabClose);
    return S_OK;
}

HRESULT FakeApplication::GetIgnoreInEvent(VARIANT_BOOL* ignore) {
    *ignore = platform::ToVariantBool(ignoreInEvent);
    return S_OK;
}

HRESULT FakeApplication::OnNavigateError(IDispatch*, const BSTR& url, int32_t status) {
    log.push_back(platform::Format(u"OnNavigateError %s %d", url.Text(), status));
    return S_OK;
}

HRESULT FakeApplication::OnNavigationEnded(IDispatch*, const BSTR& url) {
    log.push_back(u"OnNavigationEnded " + url.Text());
    return S_OK;
}

HRESULT FakeApplication::GotoView(const BSTR& viewName, const BSTR& zone, const BSTR& url,
                                  const VARIANT& target, VARIANT_BOOL* done) {
    // Any target that is not a VT_I4 is written as -1, so an empty variant gives "GotoView
    // View|Zone|url|-1".
    log.push_back(platform::Format(u"GotoView %s|%s|%s|%d", viewName.Text(), zone.Text(), url.Text(),
                                   target.vt() == VT_I4 ? target.lVal() : -1));
    *done = VARIANT_TRUE;
    return S_OK;
}

HRESULT FakeApplication::GetPageURL(BSTR* url) {
    *url = BSTR(pageURL);
    return S_OK;
}

HRESULT FakeApplication::GetToolbarByName(const BSTR& name, IKXToolbar** toolbar) {
    *toolbar = nullptr;
    const auto found = toolbars.find(name.Text());
    return found == toolbars.end() ? E_FAIL : ComPtr<IKXToolbar>(found->second.Get()).CopyTo(toolbar);
}

HRESULT FakeApplication::get_ZORCount(int32_t* count) {
    // A test that sets a failure here gets it passed on, and the caller's count is left untouched.
    if (FAILED(requestCountResult)) return requestCountResult;
    *count = requestCount;
    return S_OK;
}

// ----- FakeBrowser -----

HRESULT FakeBrowser::Fire(DISPID dispid, std::vector<VARIANT> args) {
    // No listener means no event: the failure goes back, and the cancel flags in the callers keep
    // their start value.
    if (!listener) return E_FAIL;
    // IDispatch::Invoke takes its arguments last to first. Callers list them in the documented
    // order, so the cancel flag at the end of BeforeNavigate's list becomes element 0.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed, {}};
    return listener->Invoke(dispid, DISPATCH_METHOD, params, nullptr);
}

bool FakeBrowser::BeforeNavigate(std::u16string_view url, std::u16string_view frame, IDispatch* browser) {
    // Null stands for the browser itself, as for a navigation of the whole page; a frame passes
    // its own object. The cast goes through IWebBrowser2 to name which IDispatch base is meant.
    VARIANT browserArg(browser ? browser : static_cast<IDispatch*>(static_cast<IWebBrowser2*>(this)));
    VARIANT urlArg{BSTR(url)};
    VARIANT flags(int32_t{0});
    VARIANT frameArg{BSTR(frame)};
    VARIANT postData;
    VARIANT headers;
    // The listener writes through a reference to this local, which works because the event is
    // finished before the method returns. It starts as false, so without a listener nothing is
    // cancelled.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    (void)Fire(DISPID_BEFORENAVIGATE2,
               {VARIANT::ByRef(&browserArg), VARIANT::ByRef(&urlArg), VARIANT::ByRef(&flags),
                VARIANT::ByRef(&frameArg), VARIANT::ByRef(&postData), VARIANT::ByRef(&headers),
                VARIANT::ByRef(&cancel)});
    return cancel == VARIANT_TRUE;
}

bool FakeBrowser::FileDownload(bool activeDocument) {
    VARIANT_BOOL active = activeDocument ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    (void)Fire(DISPID_FILEDOWNLOAD, {VARIANT::ByRef(&active), VARIANT::ByRef(&cancel)});
    return cancel == VARIANT_TRUE;
}

bool FakeBrowser::Navigate(std::u16string_view url, std::u16string_view frame, IDispatch* browser) {
    // True means cancelled at either step. The download event is not sent once the first step is
    // cancelled, because || stops there.
    return BeforeNavigate(url, frame, browser) || FileDownload(true);
}

void FakeBrowser::NavigateComplete(std::u16string_view url, IDispatch* browser) {
    // The url goes by reference as in BeforeNavigate, but the browser object goes by value here
    // and in the events below.
    VARIANT urlArg{BSTR(url)};
    (void)Fire(DISPID_NAVIGATECOMPLETE2,
               {VARIANT(browser ? browser : static_cast<IDispatch*>(static_cast<IWebBrowser2*>(this))),
                VARIANT::ByRef(&urlArg)});
}

void FakeBrowser::DocumentComplete(std::u16string_view url, IDispatch* browser) {
    VARIANT urlArg{BSTR(url)};
    (void)Fire(DISPID_DOCUMENTCOMPLETE,
               {VARIANT(browser ? browser : static_cast<IDispatch*>(static_cast<IWebBrowser2*>(this))),
                VARIANT::ByRef(&urlArg)});
}

void FakeBrowser::NavigateError(std::u16string_view url, int32_t status, IDispatch* browser) {
    VARIANT urlArg{BSTR(url)};
    VARIANT frame{BSTR(u"")};
    VARIANT statusArg(status);
    // The event needs a cancel argument, but what the listener writes to it is not reported, as
    // this method returns nothing.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    (void)Fire(DISPID_NAVIGATEERROR,
               {VARIANT(browser ? browser : static_cast<IDispatch*>(static_cast<IWebBrowser2*>(this))),
                VARIANT::ByRef(&urlArg), VARIANT::ByRef(&frame), VARIANT::ByRef(&statusArg),
                VARIANT::ByRef(&cancel)});
}

namespace {

// The browser's connection point for its events: it keeps the one listener in the browser.
class FakeEventPoint final : public platform::ComObject<FakeEventPoint, IConnectionPoint> {
public:
    // The point holds a counted reference, so the browser stays alive as long as a caller keeps
    // the point.
    explicit FakeEventPoint(FakeBrowser& browser) : browser_(&browser) {}

    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        // The listener lives in the browser and not in the point, so a second Advise is refused
        // even when it comes through another point.
        if (browser_->listener) return CONNECT_E_ADVISELIMIT;
        const HRESULT hr = platform::QueryInterfaceTo(sink, &browser_->listener);
        *cookie = 1;
        return hr;
    }
    HRESULT Unadvise(DWORD cookie) override {
        // With a single listener one fixed cookie is enough. Another number, or a second Unadvise,
        // finds no connection.
        if (cookie != 1 || !browser_->listener) return CONNECT_E_NOCONNECTION;
        browser_->listener.Reset();
        return S_OK;
    }

private:
    ComPtr<FakeBrowser> browser_;
};

// Hands the host checks a maker for this fake, by way of the constructor of a constant that runs
// at program start. The document is not used, since the browser fake needs none.
const testsupport::HostFake kFakeBrowserChecked(testsupport::HostObject::Browser, "commands FakeBrowser",
                                                [](platform::Document&) {
                                                    ComPtr<FakeBrowser> browser;
                                                    (void)platform::CreateComObject(&browser);
                                                    return testsupport::Counted(
                                                        static_cast<IWebBrowser2*>(browser.Get()));
                                                });
const testsupport::HostFake kFakeClientSiteChecked(
    testsupport::HostObject::Site, "commands FakeClientSite", [](platform::Document& document) {
        // Built on the given document but without a browser, so this site answers GetContainer and
        // refuses the request for a top-level browser.
        ComPtr<FakeClientSite> site;
        (void)platform::CreateComObject(&site, static_cast<IHTMLDocument2*>(&document), nullptr);
        return testsupport::Counted(static_cast<IOleClientSite*>(site.Get()));
    });

}  // namespace

HRESULT FakeBrowser::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
    *point = nullptr;
    // Turning offersEvents off lets a test play a browser without events. An id other than that of
    // the browser events gets the same refusal.
    if (!offersEvents || iid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
    // A new point on each request; they all work on the one listener slot of this browser, so one
    // may undo what another connected.
    ComPtr<FakeEventPoint> created;
    (void)platform::CreateComObject(&created, *this);
    return ComPtr<IConnectionPoint>(created.Get()).CopyTo(point);
}

HRESULT FakeBrowser::QueryService(const GUID& service, const IID& iid, void** object) {
    *object = nullptr;
    // Both services lead back to this browser, and iid then picks the interface.
    if (service == SID_SWebBrowserApp || service == SID_SShellBrowser) return QueryInterface(iid, object);
    return E_NOINTERFACE;
}

// ----- FakeClientSite -----

HRESULT FakeClientSite::GetContainer(IOleContainer** container) {
    *container = nullptr;
    // A site without a document has no container to give, and the result is already null.
    if (!document_) return E_FAIL;
    *container = testsupport::NewPageContainer(document_.Get());
    return S_OK;
}

HRESULT FakeClientSite::QueryService(const GUID& service, const IID& iid, void** object) {
    *object = nullptr;
    // Passed on to the browser given to this site. Without one, even the known service id is
    // answered with E_NOINTERFACE.
    if (service == SID_STopLevelBrowser && browser_) return browser_->QueryInterface(iid, object);
    return E_NOINTERFACE;
}

}  // namespace commandstest
