// The top browser's events: busy while the application's own pages load, no script typed into the
// address bar when the application forbids it, and the application asked before the user leaves it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/axapp.h"
#include "commands/axcmdmgr.h"
#include "commands/cmdmgr.h"
#include "commands/cmdmgrsink.h"
#include "commands/cmdmgrstate.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/net/url.h"
#include "platform/page/browser_events.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_dom.h"
#include "platform/page/url.h"

using platform::ComPtr;

namespace {

// The text that tells the user the application kept its page when asked to leave it.
constexpr std::u16string_view kLeaveRefusedKey = u"AppErrPageKept";

// Navigations under way at once that the manager follows: more go out of its sight, the oldest first.
constexpr size_t kMostPendingNavigations = 64;
// The deepest frame above the application's page that the manager looks for.
constexpr int kMostFrameDepth = 32;

bool ContainsText(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
    return ContainsText(platform::ToLower(text), part);
}

// The URL as traces write it: without its query and fragment, which may carry the session or a user's data.
std::u16string_view WithoutQuery(std::u16string_view url) { return url.substr(0, url.find_first_of(u"?#")); }

// The URL of a navigation that may run script or restart the application outside its own redirection.
bool IsSuspectURL(std::u16string_view url, std::u16string_view pageAddress) {
    if (!pageAddress.empty() && ContainsText(url, pageAddress) &&
        (!ContainsText(url, u".zor") ||
         (ContainsText(url, u"ZORCmd=Start") && !ContainsText(url, u"RedirectToStart=1")))) {
        return true;
    }
    // The browser runs a scheme in any letter case.
    return ContainsNoCase(url, u"javascript:") || ContainsNoCase(url, u"vbscript:") ||
           ContainsText(url, u"<") || ContainsText(url, u">");
}

// An http or https address as the browser goes to it, for telling where a navigation leads.
struct Address {
    bool secure = false;
    std::u16string host;  // compared without case
    uint16_t port = 0;    // the scheme's default when the address names none
    std::u16string path;  // without its query, its "." and ".." segments taken away
};

// nullopt for any other address, and for one whose authority carries a user name or whose text has a
// backslash, which browsers do not all read alike: such an address is never taken for the application's.
std::optional<Address> ParseAddress(std::u16string_view url) {
    platform::UrlComponents parts;
    if (platform::CrackUrl(url, parts) != 0) return std::nullopt;
    const std::u16string_view rest = url.substr(url.find(u"://") + 3);
    const std::u16string_view authority = rest.substr(0, rest.find_first_of(u"/?#"));
    const std::u16string_view beforeQuery = rest.substr(0, rest.find_first_of(u"?#"));
    if (authority.find(u'@') != std::u16string_view::npos ||
        beforeQuery.find(u'\\') != std::u16string_view::npos)
        return std::nullopt;
    std::u16string_view path = parts.pathAndQuery;
    path = path.substr(0, path.find(u'?'));
    return Address{parts.secure, std::move(parts.host), parts.port, platform::RemoveDotSegments(path)};
}

// Whether `url` leads to `root` or below it: the same scheme, host and port, and a path that is the root's
// or goes on from it after a "/". An address either of them does not parse to is never within.
bool IsWithin(std::u16string_view url, std::u16string_view root) {
    const std::optional<Address> address = ParseAddress(url);
    const std::optional<Address> top = ParseAddress(root);
    if (!address || !top || address->secure != top->secure || address->port != top->port ||
        !platform::EqualsNoCase(address->host, top->host) || !address->path.starts_with(top->path))
        return false;
    return address->path.size() == top->path.size() || top->path.ends_with(u'/') ||
           address->path[top->path.size()] == u'/';
}

// An InvokeMethod of the application that succeeded and answered FALSE.
bool ApplicationRefuses(IKXApp& application, std::u16string_view method, IKXPropertySet* input = nullptr) {
    VARIANT_BOOL answer = VARIANT_TRUE;
    return SUCCEEDED(application.InvokeMethod(BSTR(method), input, &answer)) && answer == VARIANT_FALSE;
}

// The event's parameter `index` (0 for the first), followed through a reference.
const VARIANT& Argument(const DISPPARAMS& params, size_t index) {
    return params.args[params.args.size() - 1 - index].Dereference();
}

std::u16string TextArgument(const DISPPARAMS& params, size_t index) {
    const VARIANT& value = Argument(params, index);
    return value.vt() == VT_BSTR ? value.bstrVal().Text() : std::u16string();
}

}  // namespace

// ----- The sink -----

platform::ComPtr<CKXCmdMgrBrowserSink> CKXCmdMgrBrowserSink::Create(CKXCoCommandManager& manager) {
    platform::ComPtr<CKXCmdMgrBrowserSink> sink;
    (void)platform::CreateComObject(&sink, manager);
    return sink;
}

HRESULT CKXCmdMgrBrowserSink::GetTypeInfoCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CKXCmdMgrBrowserSink::GetIDsOfNames(std::span<const std::u16string_view>, DISPID* dispids) {
    if (dispids) *dispids = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT CKXCmdMgrBrowserSink::Invoke(DISPID dispid, uint16_t, DISPPARAMS& params, VARIANT*) {
    if (!m_pManager) return S_OK;
    // A handler asks the application, whose script may let go of the sink and of the manager; both stay
    // alive until the event is done.
    const platform::CallHold keepAlive(this);
    const platform::CallHold manager(m_pManager);
    const size_t count = params.args.size();
    switch (dispid) {
        case DISPID_BEFORENAVIGATE2: {
            if (count < 7) return DISP_E_BADPARAMCOUNT;
            VARIANT_BOOL* cancel = params.args[0].pboolVal();
            VARIANT_BOOL ignored = VARIANT_FALSE;
            manager->OnBeforeNavigate2(Argument(params, 0).pdispVal(), TextArgument(params, 1),
                                       TextArgument(params, 3), cancel ? cancel : &ignored);
            break;
        }
        case DISPID_NAVIGATECOMPLETE2:
            if (count < 2) return DISP_E_BADPARAMCOUNT;
            manager->OnNavigateComplete2(Argument(params, 0).pdispVal(), TextArgument(params, 1));
            break;
        case DISPID_DOCUMENTCOMPLETE:
            if (count < 2) return DISP_E_BADPARAMCOUNT;
            manager->OnDocumentComplete(Argument(params, 0).pdispVal(), TextArgument(params, 1));
            break;
        case DISPID_DOWNLOADBEGIN:
            manager->OnDownloadBegin();
            break;
        case DISPID_DOWNLOADCOMPLETE:
            manager->OnDownloadComplete();
            break;
        case DISPID_NAVIGATEERROR: {
            if (count < 5) return DISP_E_BADPARAMCOUNT;
            const VARIANT& status = Argument(params, 3);
            manager->OnNavigateError(
                Argument(params, 0).pdispVal(), TextArgument(params, 1), TextArgument(params, 2),
                status.vt() == VT_I4 ? std::optional<int32_t>(status.lVal()) : std::nullopt);
            break;
        }
        case DISPID_FILEDOWNLOAD: {
            if (count < 2) return DISP_E_BADPARAMCOUNT;
            // Both by reference, as the browser fires them.
            const VARIANT_BOOL* activeDocument = params.args[count - 1].pboolVal();
            VARIANT_BOOL* cancel = params.args[0].pboolVal();
            VARIANT_BOOL ignored = VARIANT_FALSE;
            manager->OnFileDownload(activeDocument && *activeDocument == VARIANT_TRUE,
                                    cancel ? cancel : &ignored);
            break;
        }
        default:
            break;
    }
    return S_OK;
}

// ----- The handlers -----

// The busy request of one application navigation. Once raised, the navigation map holds it until the
// navigation completes or fails (NavigateComplete2, DocumentComplete, NavigateError) or answers a file to
// save (FileDownload); a navigation that does not go, refused by the application or an earlier listener,
// has no such end, so its request is lowered here as the event ends (or as the leaving question is
// answered no).
class CKXCoCommandManager::NavigationBusy {
public:
    NavigationBusy(CKXCoCommandManager& manager, IDispatch* browser, const VARIANT_BOOL& cancel)
        : m_manager(manager), m_browser(browser), m_cancel(cancel) {}
    ~NavigationBusy() {
        if (m_raised && m_cancel == VARIANT_TRUE) m_manager.EndNavigationBusy(m_browser);
    }
    NavigationBusy(const NavigationBusy&) = delete;
    NavigationBusy& operator=(const NavigationBusy&) = delete;

    void Raise() {
        m_manager.SetBusy(1);
        m_manager.m_navigationMap.insert(m_browser);
        m_raised = true;
    }

private:
    CKXCoCommandManager& m_manager;
    IDispatch* m_browser;
    const VARIANT_BOOL& m_cancel;
    bool m_raised = false;
};

void CKXCoCommandManager::EndNavigationBusy(IDispatch* browser) {
    if (m_navigationMap.erase(browser) != 0) SetBusy(0);
}

bool CKXCoCommandManager::IsApplicationURL(std::u16string_view url, std::u16string_view targetFrame) {
    if (platform::EqualsNoCase(targetFrame, u"_zorhist")) return false;
    if (url.size() < 4 || !platform::EqualsNoCase(url.substr(0, 4), u"http")) return false;
    return ContainsText(url, u".zor") || ContainsText(platform::ToLower(url), u".zor");
}

void CKXCoCommandManager::OnBeforeNavigate2(IDispatch* browser, std::u16string_view url,
                                            std::u16string_view targetFrame, VARIANT_BOOL* cancel) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_BRWS, u"Browser BeforeNavigate2 is called with URL %s",
             WithoutQuery(url));
    // Held: the application's methods run script, which may unload the page that holds it.
    const ComPtr<IKXApp> application(GetApp());

    if (IsSuspectURL(url, m_pageAddress) && targetFrame.empty()) {
        if (!application) {
            KX_ASSERT_FAILED();
        } else {
            CKXAxPropertySet input;
            input.SetProperty(u"attrName", u"GetJSAddBarDisable");
            const ComPtr<IKXPropertySet> comInput = cmdmgr_detail::NewCOMSet(application.Get(), input);
            VARIANT_BOOL disabled = VARIANT_FALSE;
            if (SUCCEEDED(application->InvokeMethod(BSTR(u"GetProfileAttr"), comInput.Get(), &disabled)) &&
                disabled == VARIANT_TRUE) {
                *cancel = VARIANT_TRUE;
                return;
            }
        }
    }

    NavigationBusy busy(*this, browser, *cancel);
    if (m_bEnabled && !m_navigationMap.contains(browser) && IsApplicationURL(url, targetFrame)) {
        if (ContainsText(url, u"Logoff")) m_bLogoff = true;
        if (!m_bLogoff) busy.Raise();
    }

    std::erase_if(m_pendingNavigations,
                  [&](const PendingNavigation& pending) { return pending.browser == browser; });
    if (*cancel == VARIANT_TRUE) return;
    // Any address that replaces the application's page leaves it, its own too (with another query, or
    // again): the page is loaded anew, and what the user typed in it goes with it.
    PendingNavigation navigation;
    navigation.browser = browser;
    navigation.leaves = !m_pageAddress.empty() && ReplacesApplicationPage(browser, url, targetFrame);
    if (navigation.leaves) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"BeforeNavigate2 event to %s, leaving application.",
                 WithoutQuery(url));
        // A script's address leaves only when its value is a page, which is known once it ran: it is asked
        // then (FileDownload). Any other is asked now, so that an address the application refuses is not
        // even fetched.
        const bool script = platform::Url::Parse(url).scheme == u"javascript";
        navigation.leavesFolder = !script && !m_baseURL.empty() && !IsWithin(url, m_baseURL);
        if (!script && !AskToLeave(navigation)) {
            *cancel = VARIANT_TRUE;
            return;
        }
    }
    // Bounded: one entry a browser object, and no more than a page's frames are under way at once.
    if (m_pendingNavigations.size() >= kMostPendingNavigations)
        m_pendingNavigations.erase(m_pendingNavigations.begin());
    m_pendingNavigations.push_back(std::move(navigation));
}

bool CKXCoCommandManager::ReplacesApplicationPage(IDispatch* browser, std::u16string_view url,
                                                  std::u16string_view targetFrame) const {
    // Another fragment of the document on show: the browser scrolls to it, and the page stays.
    ComPtr<IWebBrowser2> eventBrowser;
    BSTR shown;
    if (SUCCEEDED(platform::QueryInterfaceTo(browser, &eventBrowser)) && eventBrowser &&
        SUCCEEDED(eventBrowser->get_LocationURL(&shown)) && platform::IsFragmentMove(shown.Text(), url))
        return false;
    if (targetFrame.empty()) {
        // The top browser's own navigation.
        HWND eventWindow = nullptr;
        return eventBrowser && SUCCEEDED(eventBrowser->get_HWND(&eventWindow)) &&
               eventWindow == m_hBrowserWnd;
    }
    // A frame's: it replaces the application when the frame shows the application's page or holds it.
    ComPtr<IHTMLWindow2> frameWindow;
    if (!m_spPageWindow || !CKXAxUtil::GetBrowserWindow(browser, frameWindow.Receive())) return false;
    ComPtr<IHTMLWindow2> window = m_spPageWindow;
    // Up the page's frames to the top, whose parent is itself.
    for (int depth = 0; window && depth < kMostFrameDepth; ++depth) {
        if (platform::SameObject(window.Get(), frameWindow.Get())) return true;
        ComPtr<IHTMLWindow2> parent;
        if (FAILED(window->get_parent(parent.Receive())) || !parent ||
            platform::SameObject(parent.Get(), window.Get()))
            break;
        window = std::move(parent);
    }
    return false;
}

bool CKXCoCommandManager::AskToLeave(PendingNavigation& navigation) {
    // Held: the application's methods run script, which may unload the page that holds it.
    const ComPtr<IKXApp> application(GetApp());
    if (!application) {
        KX_ASSERT_FAILED();
        return true;
    }
    auto applet = std::make_shared<cmdmgr_detail::ActiveAppletKeeper>(application.Get());
    const bool refused = ApplicationRefuses(*application, u"SetNonKarvelUrlState");
    if (ApplicationRefuses(*application, u"CanLeaveMainView") || refused) {
        applet->Restore();
        // The user asked to go: nothing happening would look like a browser that failed.
        ComPtr<IKXAppScript> script;
        if (SUCCEEDED(application.As(&script))) {
            BSTR text;
            if (FAILED(script->GetLocalString(BSTR(kLeaveRefusedKey), &text)) || text.Text().empty())
                text = BSTR(CKXAxApp::ClientText(kLeaveRefusedKey));
            VARIANT_BOOL shown = VARIANT_FALSE;
            (void)script->ShowMessage(BSTR(u"MSGBOX_ALERT"), text, &shown);
        }
        return false;
    }
    navigation.asked = true;
    navigation.applet = std::move(applet);
    return true;
}

void CKXCoCommandManager::LeftApplication(const PendingNavigation& navigation) {
    const ComPtr<IKXApp> application(GetApp());
    VARIANT_BOOL logoff = VARIANT_FALSE;
    if (application && navigation.leavesFolder && !m_baseURL.empty() &&
        SUCCEEDED(application->GetLogoffOnDmnChgCfgParam(&logoff)) && logoff == VARIANT_TRUE) {
        // Once: the next navigation away finds no base URL. The log-off goes from a window of its own
        // while the user's navigation goes on to the address asked for.
        m_baseURL.clear();
        LogoffOnClose(false);
    }
}

void CKXCoCommandManager::OnNavigateComplete2(IDispatch* browser, std::u16string_view url) {
    std::erase_if(m_pendingNavigations,
                  [&](const PendingNavigation& pending) { return pending.browser == browser; });
    if (!m_bEnabled) {
        // The busy request the navigation raised ends with it, whichever manager has the thread now.
        EndNavigationBusy(browser);
        return;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_BRWS, u"Browser NavigateComplete2 is called");
    if (ContainsText(url, u"Logoff")) m_bLogoff = false;
    if (m_navigationMap.erase(browser) == 0) return;
    IAxTimer* timer = m_pCmdMgr ? m_pCmdMgr->GetTimer() : nullptr;
    if (BusyCount() > 0 && timer) {
        ComPtr<IHTMLWindow2> window;
        BSTR frameName;
        if (CKXAxUtil::GetBrowserWindow(browser, window.Receive()) &&
            SUCCEEDED(window->get_name(&frameName))) {
            (void)timer->TimeGotoViewHaveLayout(frameName);
        }
    }
    SetBusy(0);
}

void CKXCoCommandManager::OnDocumentComplete(IDispatch* browser, std::u16string_view url) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_BRWS, u"Browser DocumentComplete is called");
    // Without a timer the document's completion ends the navigation's busy request when NavigateComplete2
    // has not; a navigation that raised none (or whose request has ended) lowers nothing, so busy raised
    // elsewhere stays.
    std::erase_if(m_pendingNavigations,
                  [&](const PendingNavigation& pending) { return pending.browser == browser; });
    // A page the application waits for tells it that it came as its script runs: the application learns
    // that one has loaded, which may be no such page, whichever manager is enabled.
    if (const ComPtr<IKXApp> application{GetApp()}) (void)application->OnNavigationEnded(browser, BSTR(url));
    if (m_bEnabled && !(m_pCmdMgr && m_pCmdMgr->GetTimer()) && m_navigationMap.erase(browser) != 0)
        SetBusy(0);
}

void CKXCoCommandManager::OnDownloadBegin() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_BRWS, u"Browser DownloadBegin is called");
    KX_TRACE(TRACE_INFO, TRACE_AREA_BRWS, u"Browser DownloadBegin is called");
}

void CKXCoCommandManager::OnDownloadComplete() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_BRWS, u"Browser DownloadEnd is called");
}

void CKXCoCommandManager::OnNavigateError(IDispatch* browser, std::u16string_view url,
                                          std::u16string_view targetFrame,
                                          std::optional<int32_t> statusCode) {
    std::erase_if(m_pendingNavigations,
                  [&](const PendingNavigation& pending) { return pending.browser == browser; });
    // The application learns that a page it waits for has come only from the page itself: a failed one
    // would leave it waiting, busy and silent. It hears of every failure, whatever the status (a server
    // error too) and whichever manager is enabled, and tells its own navigations from the others.
    if (const ComPtr<IKXApp> application{GetApp()})
        (void)application->OnNavigateError(browser, BSTR(url), statusCode.value_or(0));
    if (!m_bEnabled) return;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
             u"Browser Encountered Navigation Error.\tTargetFrame[%s], StatusCode[%d], URL[%s]", targetFrame,
             statusCode.value_or(-1), WithoutQuery(url));
    if (!statusCode || *statusCode == 500 || !IsApplicationURL(url, targetFrame)) return;
    if (m_navigationMap.erase(browser) == 0) {
        KX_ASSERT_FAILED_MSG(u"Browser Encountered Navigation Error.");
        return;
    }
    SetBusy(0);
}

void CKXCoCommandManager::OnFileDownload(bool activeDocument, VARIANT_BOOL* cancel) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_BRWS, u"Browser FileDownload is called");
    // The answer of the latest navigation under way.
    std::optional<PendingNavigation> navigation;
    if (!m_pendingNavigations.empty()) {
        navigation = std::move(m_pendingNavigations.back());
        m_pendingNavigations.pop_back();
    }
    if (activeDocument) {
        // A page that replaces the application's: a script's page is asked about now (the application
        // keeps its page when it says no), and the application left logs off as configured.
        if (!navigation || !navigation->leaves || *cancel == VARIANT_TRUE) return;
        if (navigation->asked || AskToLeave(*navigation)) {
            LeftApplication(*navigation);
            return;
        }
        *cancel = VARIANT_TRUE;
        // A navigation that does not go never completes: its busy request ends here.
        EndNavigationBusy(navigation->browser);
        return;
    }
    // A file to save: the window keeps its page, with the applet the user worked in, and its navigation's
    // busy request ends, that one only. A page the application waits for has not come.
    if (navigation) {
        if (navigation->applet) navigation->applet->Restore();
        if (const ComPtr<IKXApp> application{GetApp()})
            (void)application->OnNavigationEnded(navigation->browser, BSTR(u""));
    }
    if (!m_bEnabled) return;
    if (navigation) EndNavigationBusy(navigation->browser);
    if (IKXApp* application = GetApp()) (void)application->HandleFormSubmitBusyCount(VARIANT_FALSE);
}
