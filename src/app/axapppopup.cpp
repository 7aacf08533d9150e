// Popups: the one browser window in which popup applets are shown, opened through the top window's
// window.open, parked on the taskbar while its layout loads, sized to its content, centred over the client
// frame, shown, hidden and closed; and the free browser windows opened for other addresses.
#include "app/axapp.h"

#include <algorithm>

#include "app/axappinternal.h"
#include "app/iaxview.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/page/browser_services.h"
#include "platform/page/url.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

using axapp_detail::ReadDecimal;
using platform::ComPtr;

namespace {

// What the command manager's message filter reads in the popup's top-level window: its close goes to the
// application, or not. A value that has all bits of kClosingMarkerBits is the filter's own while it closes
// the popup, and stays.
constexpr LONG_PTR kRoutedCloseMarker = 1234567;
constexpr LONG_PTR kUnroutedCloseMarker = 7654321;
// The test needs all the bits, not just some. 1234567 & 1234568 gives 1234560 and 7654321 &
// 1234568 gives 1098368, so neither marker above is mistaken for the filter's own value.
constexpr LONG_PTR kClosingMarkerBits = 1234568;

constexpr std::u16string_view kPopupFeatures = u"scrollbars=yes,resizable=yes";
constexpr std::u16string_view kFullWindowFeatures =
    u"scrollbars=yes,resizable=yes,location=yes,toolbar=yes,menubar=yes,status=yes";
constexpr std::u16string_view kClientFramePath = u"top._zorclient";
// The frame inside the popup's frameset that holds the applet. Reloading it alone lets OpenPopup
// use the same window again.
constexpr std::u16string_view kPopupContentFrame = u"_zorpopcontent";

// Used when the client area cannot be measured.
constexpr int32_t kDefaultClientWidth = 800;
constexpr int32_t kDefaultClientHeight = 600;
// The size of a popup whose requested size does not fit.
constexpr int32_t kFallbackPopupHeight = 100;
// Applies when popups are placed on the screen; when they are placed over the client frame,
// OpenPopup takes the whole client area instead.
constexpr int32_t kFallbackPopupWidth = 300;
// Room around an auto-sized popup's content, and between it and the client area's edges.
constexpr int32_t kAutoSizeExtraWidth = 80;
constexpr int32_t kClientMargin = 32;
// Added when the window is resized, but not counted in the height from which the centre is worked
// out.
constexpr int32_t kAutoSizeExtraHeight = 16;
// A fixed-size popup sits this far right of the centre.
constexpr int32_t kFixedSizeOffset = 16;

// On these systems the browser needs one more round to size and show the popup.
bool NeedsSecondSizing(std::u16string_view userAgent) {
    // NT 6.0 is Windows Vista and NT 6.1 is Windows 7; a user agent with "Windows NT 10.0" matches
    // neither.
    return userAgent.find(u"Windows NT 6.0") != std::u16string_view::npos ||
           userAgent.find(u"Windows NT 6.1") != std::u16string_view::npos;
}

// A relative address, or one of the server that serves the page.
bool IsOnServerOf(std::u16string_view url, std::u16string_view pageUrl) {
    const platform::Url address = platform::Url::Parse(url);
    // An address such as "//host/page" has no scheme and yet names a server, so it does not pass
    // as relative, while "start.zor?X=1" does.
    if (address.scheme.empty()) return !url.starts_with(u"//");
    const platform::Url page = platform::Url::Parse(pageUrl);
    // All three parts must agree, so the same host under another scheme or port counts as a
    // different server.
    return address.scheme == page.scheme && address.host == page.host && address.port == page.port;
}

// Lets one helper measure both axes: Width stands for the horizontal values, including the left
// edge, and Height for the vertical ones, including the top edge.
enum class Extent { Width, Height };

// The page's client frame; reported when the top window has none.
ComPtr<IHTMLWindow2> ClientFrameOf(IHTMLWindow2* top) {
    ComPtr<IHTMLWindow2> clientFrame;
    if (!top || !CKXAxUtil::GetFrameByPath(top, kClientFramePath, clientFrame.Receive()) || !clientFrame) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::CKXAxApp - failed to get _zorclient frame");
        // Makes sure that callers get either a usable frame or null, whichever part of the lookup
        // failed.
        clientFrame.Reset();
    }
    return clientFrame;
}

// The client frame's left (Width) or top (Height) edge on the screen; 0 when it cannot be read.
int32_t ClientScreenPosition(IHTMLWindow2* top, Extent extent) {
    const ComPtr<IHTMLWindow2> clientFrame = ClientFrameOf(top);
    if (!clientFrame) return 0;
    ComPtr<IHTMLWindow3> window3;
    if (FAILED(clientFrame.As(&window3)) || !window3) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::CKXAxApp - failed to query IHTMLWindow3");
        return 0;
    }
    int32_t position = 0;
    const bool left = extent == Extent::Width;
    if (FAILED(left ? window3->get_screenLeft(&position) : window3->get_screenTop(&position))) {
        KX_ASSERT_FAILED_MSG(left ? u"CKXAxApp::CKXAxApp - failed to get screen left"
                                  : u"CKXAxApp::CKXAxApp - failed to get screen top");
        return 0;
    }
    return position;
}

// An expando of the body that holds an integer; `fallback` otherwise.
int32_t IntegerAttribute(IHTMLElement* element, std::u16string_view name, int32_t fallback) {
    VARIANT value;
    // The flag 0 makes the lookup ignore the case of the attribute's name.
    if (FAILED(element->getAttribute(BSTR(name), 0, &value))) return fallback;
    switch (value.vt()) {
        case VT_I4:
            return value.lVal();
        case VT_I2:
            return value.iVal();
        case VT_BSTR:
            // Markup usually delivers the number as text: "240" becomes 240, while "wide" gives
            // the fallback, as does an attribute of another type.
            return platform::ParseInt32(value.bstrVal().Text()).value_or(fallback);
        default:
            return fallback;
    }
}

}  // namespace

// ----- Geometry -----

int32_t CKXAxApp::GetClientScreenLeft() { return ClientScreenPosition(m_spTopWindow.Get(), Extent::Width); }

int32_t CKXAxApp::GetClientScreenTop() { return ClientScreenPosition(m_spTopWindow.Get(), Extent::Height); }

namespace {

// The client frame's body, whose size the popup follows when popups are placed over the client frame.
bool ClientBodySize(IHTMLWindow2* top, Extent extent, int32_t& size) {
    // Unlike ClientFrameOf this does not report a failure; the two callers do so with a message of
    // their own and use their default size.
    ComPtr<IHTMLWindow2> clientFrame;
    ComPtr<IHTMLDocument2> document;
    ComPtr<IHTMLElement> body;
    if (!top || !CKXAxUtil::GetFrameByPath(top, kClientFramePath, clientFrame.Receive()) || !clientFrame ||
        FAILED(clientFrame->get_document(document.Receive())) || !document ||
        FAILED(document->get_body(body.Receive())) || !body) {
        return false;
    }
    return SUCCEEDED(extent == Extent::Width ? body->get_offsetWidth(&size) : body->get_offsetHeight(&size));
}

// The screen of the top window: its size and the part of it left to windows.
bool ScreenSize(IHTMLWindow2* top, Extent extent, int32_t& whole, int32_t& available) {
    ComPtr<IHTMLScreen> screen;
    if (!top || FAILED(top->get_screen(screen.Receive())) || !screen) return false;
    if (extent == Extent::Width)
        return SUCCEEDED(screen->get_width(&whole)) && SUCCEEDED(screen->get_availWidth(&available));
    return SUCCEEDED(screen->get_height(&whole)) && SUCCEEDED(screen->get_availHeight(&available));
}

}  // namespace

int32_t CKXAxApp::GetClientWidth() {
    int32_t width = 0;
    if (m_bPopupOnClient) {
        if (ClientBodySize(m_spTopWindow.Get(), Extent::Width, width)) return width;
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::CKXAxApp - failed to get _zorclient frame/its width");
        return kDefaultClientWidth;
    }
    int32_t available = 0;
    if (!ScreenSize(m_spTopWindow.Get(), Extent::Width, width, available)) return kDefaultClientWidth;
    // Takes the reserved part off twice, once for each side. A screen 1920 wide with 1860
    // available gives 1800; PopupCenter adds the reserved 60 back once, which brings the result to
    // the middle of the screen.
    return 2 * available - width;
}

int32_t CKXAxApp::GetClientHeight() {
    int32_t height = 0;
    if (m_bPopupOnClient) {
        if (ClientBodySize(m_spTopWindow.Get(), Extent::Height, height)) return height;
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::CKXAxApp - failed to get _zorclient frame/its height");
        return kDefaultClientHeight;
    }
    int32_t available = 0;
    if (!ScreenSize(m_spTopWindow.Get(), Extent::Height, height, available)) return kDefaultClientHeight;
    // The same sum as for the width: 1080 high with 1040 available gives 1000.
    return 2 * available - height;
}

// What a docked taskbar takes from the width. It is 0 when the taskbar lies along the top or
// bottom, and also when the screen cannot be read.
int32_t CKXAxApp::GetScreenReservedWidth() {
    int32_t width = 0;
    int32_t available = 0;
    return ScreenSize(m_spTopWindow.Get(), Extent::Width, width, available) ? width - available : 0;
}

int32_t CKXAxApp::GetScreenReservedHeight() {
    int32_t height = 0;
    int32_t available = 0;
    return ScreenSize(m_spTopWindow.Get(), Extent::Height, height, available) ? height - available : 0;
}

// Gives the upper left corner for a popup of this size. On a screen 1080 high with 1040 available,
// a popup 200 high gets (1000 - 200) / 2 + 40 = 440, the same as (1080 - 200) / 2. Over the client
// frame the frame's own screen position is added as well.
POINT CKXAxApp::PopupCenter(int32_t width, int32_t height) {
    const int32_t left = (m_bPopupOnClient ? GetClientScreenLeft() : 0) + (GetClientWidth() - width) / 2 +
                         GetScreenReservedWidth();
    const int32_t top = (m_bPopupOnClient ? GetClientScreenTop() : 0) + (GetClientHeight() - height) / 2 +
                        GetScreenReservedHeight();
    return POINT{left, top};
}

std::u16string CKXAxApp::FormatWindowPosition(int32_t left, int32_t top) {
    // Starts with a comma because the text is appended to a feature list. Both spellings of the
    // position are written, top and left as well as screenY and screenX; note that the arguments
    // go in with the top first.
    return platform::Format(u",top= %d ,left= %d ,screenY= %d ,screenX= %d ", top, left, top, left);
}

std::u16string CKXAxApp::GetPopupCenterFeatures(int32_t width, int32_t height) {
    const POINT center = PopupCenter(width, height);
    return FormatWindowPosition(center.x, center.y);
}

// ----- The browser around the popup -----

HRESULT CKXAxApp::GetTopCommandTarget(IOleCommandTarget** target) {
    // Walks from the client frame to its document, from there through the service provider to the
    // browser that hosts it, and on to that browser's command target. The result is null unless
    // the whole way succeeds.
    if (!target) return E_POINTER;
    *target = nullptr;
    const ComPtr<IHTMLWindow2> clientFrame = ClientFrameOf(m_spTopWindow.Get());
    if (!clientFrame) return E_FAIL;
    ComPtr<IHTMLDocument2> document;
    HRESULT hr = clientFrame->get_document(document.Receive());
    if (FAILED(hr) || !document) {
        KX_ASSERT_FAILED_MSG(u"Failed to get Document for Top window");
        // A call can succeed and still deliver no pointer. E_FAIL then takes the place of the
        // success code, so that success here means there is a target.
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IServiceProvider> services;
    ComPtr<IWebBrowser2> browser;
    hr = document.As(&services);
    if (SUCCEEDED(hr) && services) {
        hr = services->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid,
                                    reinterpret_cast<void**>(browser.Receive()));
    }
    if (FAILED(hr) || !browser) {
        KX_ASSERT_FAILED_MSG(u"Failed to get WebBrowser2 Pointer");
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IOleCommandTarget> commands;
    hr = browser.As(&commands);
    if (FAILED(hr) || !commands) {
        KX_ASSERT_FAILED_MSG(u"Failed to get OleCommandTarget Pointer");
        return FAILED(hr) ? hr : E_FAIL;
    }
    *target = commands.Detach();
    // Detach has passed the reference to the caller, who must release it.
    return S_OK;
}

// The handle is asked for anew on each call, so it belongs to the window that m_spPopupWin holds
// at that moment. Every caller has to expect null, for instance after the user closed the window.
HWND CKXAxApp::GetPopupWindowHandle() {
    ComPtr<IHTMLDocument2> document;
    ComPtr<IServiceProvider> services;
    ComPtr<IWebBrowser2> browser;
    // The order of the tests matters: each one uses the pointer that the one before it filled.
    if (!m_spPopupWin || FAILED(m_spPopupWin->get_document(document.Receive())) || !document ||
        FAILED(document.As(&services)) || !services ||
        FAILED(services->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid,
                                      reinterpret_cast<void**>(browser.Receive()))) ||
        !browser) {
        KX_ASSERT_FAILED_MSG(u"Query on IWebBrowser2 failed");
        return nullptr;
    }
    HWND handle = nullptr;
    if (FAILED(browser->get_HWND(&handle)) || !handle) {
        KX_ASSERT_FAILED_MSG(u"Cannot get handle to Popup window");
        return nullptr;
    }
    return handle;
}

bool CKXAxApp::OpenWindowAsUser(std::u16string_view url, std::u16string_view name,
                                std::u16string_view features, bool replace, ComPtr<IHTMLWindow2>& opened) {
    // Also covers a missing top window: no client frame can be found in it then, so m_spTopWindow
    // is known to be set below.
    ComPtr<IOleCommandTarget> commands;
    if (FAILED(GetTopCommandTarget(commands.Receive())) || !commands) return false;

    // Between the begin and the end of a user action the browser lets script open a window.
    (void)commands->Exec(&CGID_MSHTML, IDM_BEGINUSERACTION, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr);
    const HRESULT opening = m_spTopWindow->open(BSTR(url), BSTR(name), BSTR(features),
                                                replace ? VARIANT_TRUE : VARIANT_FALSE, opened.Receive());
    // Sent even if the opening failed, so that the browser does not stay in the user-action state.
    const HRESULT ending =
        commands->Exec(&CGID_MSHTML, IDM_ENDUSERACTION, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr);
    if (SUCCEEDED(opening) && opened) return true;

    // Besides the report, the user is told in the page's language, as a blocked popup would
    // otherwise look like a click without effect.
    KX_ASSERT_FAILED_MSG(u"Popup window open failed");
    (void)AlertMessage(LocalText(u"IDS_KXA_CANNOT_OPEN_POPUP"), 0);
    if (FAILED(ending)) KX_ASSERT_FAILED_MSG(u"OleCommandTarget Exec call failed");
    return false;
}

// ----- Opening -----

void CKXAxApp::PreparePopupURL(std::u16string& url) {
    // Readies an address for a popup: an old popup mark is removed and a new one set, then the
    // session, where no cookie carries it, and the request number are added. An empty address
    // stays empty.
    if (url.empty()) return;
    if (const size_t start = url.find(u"ZORSP="); start != std::u16string::npos) {
        // Cuts up to and including the bracket: "start.zor?ZORSP=[3]&A=1" becomes
        // "start.zor?&A=1". Without a closing bracket the mark stays.
        if (const size_t end = url.find(u']', start); end != std::u16string::npos)
            url.erase(start, end - start + 1);
    }
    // The first question mark must be the one of "zor?". In "start.zor?X=1" they stand at 6 and 9,
    // so the mark is added; in "go?u=start.zor?X=1" the first one stands at 2, so the command is
    // merely part of a parameter.
    if (const size_t command = url.find(u"zor?");
        command != std::u16string::npos && url.find(u'?') == command + 3)
        url += u"&ZORSP=1";
    // The session goes only to the application's own server.
    if (!m_bUseCookie && url.find(u"_sn") == std::u16string::npos && IsApplicationURL(url))
        CKXAxUtil::AddURLParam(url, m_strCookieName, m_strSessionId, false);
    CKXAxUtil::AddURLParam(url, u"KRN", m_strRequestNumber, false);
}

ComPtr<IHTMLWindow2> CKXAxApp::ReusablePopupContent() {
    // Starts as closed, so a window whose state cannot be read is not used again.
    VARIANT_BOOL closed = VARIANT_TRUE;
    if (!m_spPopupWin || FAILED(m_spPopupWin->get_closed(&closed)) || closed != VARIANT_FALSE) return nullptr;
    ComPtr<IHTMLWindow2> content;
    // A popup window without the content frame is not reusable either; OpenPopup then opens a new
    // one.
    if (!CKXAxUtil::GetFrameByPath(m_spPopupWin.Get(), kPopupContentFrame, content.Receive())) return nullptr;
    return content;
}

bool CKXAxApp::IsApplicationURL(std::u16string_view url) const { return IsOnServerOf(url, m_strPageURL); }

// Takes one of three ways: a browser window of its own, the popup window that is still open, which
// gets new content, or a new popup window. The last two only start the loading; the popup is shown
// later, when SetPopupvisible finds it in the state PopupLoadedE.
bool CKXAxApp::OpenPopup(std::u16string url, int32_t height, int32_t width, bool full, bool free,
                         bool setOpener, bool newProcess) {
    // Goes up again at one place only, after a window of its own has been opened and has taken the
    // focus.
    m_bFreePopupWindow = false;
    if (!newProcess) PreparePopupURL(url);

    // An address outside the application opens a browser window of its own.
    const bool ownWindow = full || free || (!url.empty() && url.find(u".zor?") == std::u16string::npos);
    // A new popup sizes itself unless the form that opens it gives it a fixed size (SubmitForm); the fixed
    // size of the popup before it is not its own, nor is it a browser window's of its own.
    if (!ownWindow) m_pPopup->m_bAutoResize = true;
    if ((m_pPopup->m_bAutoResize || ownWindow) && !full) {
        const int32_t clientWidth = GetClientWidth();
        const int32_t clientHeight = GetClientHeight();
        // One bad measure replaces both. If 900 by 400 is asked for and the client area is 800
        // wide, the popup becomes 300 by 100, or the whole client area when popups are placed over
        // the client frame.
        if (width <= 0 || height <= 0 || width > clientWidth || height > clientHeight) {
            height = m_bPopupOnClient ? clientHeight : kFallbackPopupHeight;
            width = m_bPopupOnClient ? clientWidth : kFallbackPopupWidth;
        }
    }

    if (ownWindow) {
        std::u16string features(full ? kFullWindowFeatures : kPopupFeatures);
        if (!full) {
            features += platform::Format(u",height= %d , width= %d", height, width);
            features += GetPopupCenterFeatures(width, height);
        } else if (m_bPopupOnClient) {
            // A full window gets no size, only a place: the top of the screen, level with the
            // client frame's left edge.
            features += FormatWindowPosition(GetClientScreenLeft(), 0);
        }
        // The address is all that is passed on here; the features built above serve window.open
        // alone.
        if (newProcess) return OpenNewBrowserWindow(url);

        ComPtr<IHTMLWindow2> opened;
        // The empty name gives each such window a place of its own, so it does not replace the
        // content of the popup window.
        if (!OpenWindowAsUser(url, u"", features, true, opened)) return false;
        if (FAILED(opened->focus())) {
            KX_ASSERT_FAILED_MSG(u"Popup window focus failed");
            return false;
        }
        m_bFreePopupWindow = true;
        return true;
    }

    // Must come before the state changes below, since SetPopupvisible hides only a popup in the
    // state PopupVisibleE. For a plain-frame popup this closes the window, so it cannot be used
    // again further down.
    if (m_pPopup->m_eState == PopupVisibleE) {
        m_bPopupWasVisible = true;
        (void)SetPopupvisible(false, true);
    } else {
        m_bPopupWasVisible = false;
    }
    // Says that the content is still loading. A request to show the popup now merely focuses the
    // window, and ClearPopup knows from it that the busy state may have to be lifted.
    m_pPopup->m_eState = PopupStartedE;
    m_pPopup->m_bKeepVisible = false;
    // A fixed-size popup gets exactly this height and width. For one that sizes itself, the width
    // is the minimum used when the content states none.
    m_pPopup->m_height = height;
    m_pPopup->m_width = width;
    if (m_bEnablePerfHooks && m_spTimer) {
        int16_t answer = 0;
        const HRESULT hr = m_spTimer->TimePopupApplet(BSTR(u""), BSTR(u"Call GetLayout"), &answer);
        KX_ASSERT(SUCCEEDED(hr) && answer != -1);
    }

    // The open popup window only loads the new content.
    if (const ComPtr<IHTMLWindow2> content = ReusablePopupContent()) {
        IAxApplet* active = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr;
        if (active && active->GetParentApplet()) active->SetEnableUIUpdate(false);
        // A failed navigation leaves before the busy state is set, so nothing has to be undone.
        if (!GotoURL(url, content.Get(), false)) return false;
        SetBusy(true);
        if (setOpener) {
            m_pPopup->m_mode = u"RQ";
            SetPopupOpener(u"");
        }
        return true;
    }

    // A new popup window starts as 1 by 1 on the taskbar, out of sight, until its layout has loaded.
    std::u16string frameset =
        m_strPageURL + u"?ZORCmd=ShowPopupFrames&ZORDIC=1&ZORU=" + CKXAxUtil::URLEncode(url);
    // The popup's own address was encoded as a whole into ZORU, so its "?" and "&" stay inside
    // that value, and the parameters added here belong to the request for the frameset.
    if (!m_bUseCookie) CKXAxUtil::AddURLParam(frameset, m_strCookieName, m_strSessionId, false);
    CKXAxUtil::AddURLParam(frameset, u"KRN", m_strRequestNumber, false);
    RECT taskbar;
    // Without a known taskbar position the window starts at the screen's upper left corner, still
    // 1 by 1.
    if (FAILED(GetTaskbarPosition(taskbar))) taskbar = RECT{};
    const std::u16string features = std::u16string(kPopupFeatures) +
                                    FormatWindowPosition(taskbar.left, taskbar.top) +
                                    platform::Format(u",height= %d , width= %d", 1, 1);
    // The old reference is dropped first, so a failed opening leaves no popup window instead of
    // the closed one.
    m_spPopupWin.Reset();
    if (!OpenWindowAsUser(frameset, m_htmlPopupName, features, false, m_spPopupWin)) return false;
    (void)m_spPopupWin->focus();
    SetBusy(true);
    m_pPopup->m_mode = u"RQ";
    SetPopupOpener(u"");
    return true;
}

void CKXAxApp::SetPopupOpener(std::u16string_view frameName) {
    if (!m_spPopupWin) {
        KX_ASSERT_FAILED_MSG(u"ZOR Popup window pointer is not initialized");
        return;
    }
    ComPtr<IHTMLWindow2> opener;
    if (!frameName.empty() && m_spTopWindow)
        (void)CKXAxUtil::GetFrameByName(m_spTopWindow.Get(), frameName, opener.Receive());
    // Without a name, or when no frame has that name, the top window becomes the opener, so script
    // in the popup still finds its way back to the application.
    if (!opener) opener = m_spTopWindow;
    (void)m_spPopupWin->put_opener(VARIANT(static_cast<IDispatch*>(opener.Get())));
}

// ----- Showing and hiding -----

bool CKXAxApp::ShowPopupWindow(bool show) {
    // Shows the popup's top-level window or parks it out of sight without closing it. It looks
    // after the window's frame, place and taskbar button; the popup's state is kept by the
    // callers, and its final size is set afterwards.
    const HWND handle = GetPopupWindowHandle();
    if (!handle) return false;
    // A parked window has been hidden already. This lets ClearPopup call again after
    // SetPopupvisible without a second round.
    if (!show && m_pPopup->m_bParked) return false;

    if (const HMENU systemMenu = platform::GetSystemMenu(handle, false))
        (void)platform::EnableMenuItem(systemMenu, SC_CLOSE,
                                       MF_BYCOMMAND | (m_pPopup->m_bCloseDisabled ? MF_GRAYED : MF_ENABLED));
    (void)platform::ShowWindow(handle, SW_RESTORE);

    // The marker is renewed each time. A plain-frame popup closes without the application, any
    // other one is routed to it, unless the filter is closing the window at this moment and its
    // value has to stay.
    if (m_bPopupPlainFrame) {
        (void)platform::SetWindowLongPtr(handle, GWL_USERDATA, kUnroutedCloseMarker);
    } else if ((platform::GetWindowLongPtr(handle, GWL_USERDATA) & kClosingMarkerBits) !=
               kClosingMarkerBits) {
        (void)platform::SetWindowLongPtr(handle, GWL_USERDATA, kRoutedCloseMarker);
    }
    // The full set of frame buttons is put on here, even for a plain-frame popup; StripPopupFrame
    // takes them off again afterwards.
    const LONG_PTR style = platform::GetWindowLongPtr(handle, GWL_STYLE);
    (void)platform::SetWindowLongPtr(handle, GWL_STYLE,
                                     style | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);

    const LONG_PTR exStyle = platform::GetWindowLongPtr(handle, GWL_EXSTYLE);
    // Moves the window to the taskbar's lower right corner at 1 by 1 and hides it. The extended
    // style changes after the hiding, because the taskbar adds or drops a window's button when the
    // window is hidden or shown. WS_EX_TOOLWINDOW keeps it off the taskbar, WS_EX_APPWINDOW puts
    // it there.
    if (!show) {
        RECT taskbar;
        if (FAILED(GetTaskbarPosition(taskbar))) taskbar = RECT{};
        if (!platform::SetWindowPos(handle, HWND_BOTTOM, taskbar.right, taskbar.bottom, 1, 1,
                                    SWP_NOCOPYBITS | SWP_NOACTIVATE)) {
            KX_ASSERT_FAILED_MSG(u"SetWindowPos Failed");
        }
        (void)platform::ShowWindow(handle, SW_HIDE);
        (void)platform::SetWindowLongPtr(handle, GWL_EXSTYLE,
                                         (exStyle | WS_EX_TOOLWINDOW) & ~LONG_PTR{WS_EX_APPWINDOW});
        m_pPopup->m_bParked = true;
    } else {
        (void)platform::SetWindowLongPtr(handle, GWL_EXSTYLE,
                                         (exStyle | WS_EX_APPWINDOW) & ~LONG_PTR{WS_EX_TOOLWINDOW});
        (void)platform::ShowWindow(handle, SW_SHOWNA);
    }
    (void)platform::SetFocus(handle);

    // A window coming out of parking is brought back to the client frame's corner but keeps the
    // size 1 by 1. The caller must give it its real size and place next.
    if (show && m_pPopup->m_bParked) {
        if (!platform::SetWindowPos(handle, HWND_BOTTOM, GetClientScreenLeft(), GetClientScreenTop(), 1, 1,
                                    SWP_NOACTIVATE)) {
            KX_ASSERT_FAILED_MSG(u"SetWindowPos Failed");
        }
        m_pPopup->m_bParked = false;
    }
    return true;
}

void CKXAxApp::StripPopupFrame() {
    // Has to run after ShowPopupWindow, which puts the buttons on.
    if (!m_bPopupPlainFrame) return;
    const HWND handle = GetPopupWindowHandle();
    if (!handle) return;
    (void)platform::ShowWindow(handle, SW_HIDE);
    // Changed while the window is hidden, so that it is shown again with the new frame. WS_CAPTION
    // stays: the title bar remains, without menu and buttons.
    const LONG_PTR style = platform::GetWindowLongPtr(handle, GWL_STYLE);
    (void)platform::SetWindowLongPtr(handle, GWL_STYLE,
                                     style & ~LONG_PTR{WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX});
    (void)platform::ShowWindow(handle, SW_SHOWNA);
}

bool CKXAxApp::FocusPopupWindow() { return m_spPopupWin && SUCCEEDED(m_spPopupWin->focus()); }

bool CKXAxApp::BringBrowserToFront() {
    const HWND browser = GetBrowserWindowHandle();
    return browser && platform::SetForegroundWindow(browser);
}

// Measures the content, limits the result to the client area, resizes the window by the difference
// and centres it. It returns false when something cannot be measured or the focus cannot be set.
bool CKXAxApp::AutoSizePopup() {
    const int32_t clientWidth = GetClientWidth();
    const int32_t clientHeight = GetClientHeight();

    ComPtr<IHTMLDocument2> document;
    ComPtr<IHTMLElement> body;
    ComPtr<IHTMLElement2> body2;
    ComPtr<IHTMLWindow2> content;
    if (m_spPopupWin) {
        if (!CKXAxUtil::GetFrameByPath(m_spPopupWin.Get(), kPopupContentFrame, content.Receive()) || !content)
            content = m_spPopupWin;
    }
    if (!content || FAILED(content->get_document(document.Receive())) || !document ||
        FAILED(document->get_body(body.Receive())) || !body || FAILED(body.As(&body2)) || !body2) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::Setpopupvisible failed to get document ");
        return false;
    }

    // The content can state its limits as attributes of the body. Without them the requested width
    // is the least width, there is no least height, and the client area's height is the greatest.
    const int32_t minWidth = IntegerAttribute(body.Get(), u"minWidth", m_pPopup->m_width);
    const int32_t minHeight = IntegerAttribute(body.Get(), u"minHeight", 0);
    const int32_t maxHeight = IntegerAttribute(body.Get(), u"maxHeight", clientHeight);
    // The height is read before the window shrinks, as text squeezed into a width of 10 would wrap
    // and report far too much height. The width is read after it, for the reason given below.
    int32_t scrollHeight = 0;
    if (FAILED(body2->get_scrollHeight(&scrollHeight))) return false;
    // A window larger than its content would report the window's size as the content's.
    if (m_pPopup->m_eState != PopupVisibleE) (void)m_spPopupWin->resizeTo(10, 10);
    int32_t scrollWidth = 0;
    if (FAILED(body2->get_scrollWidth(&scrollWidth))) return false;

    // With a minimum of 300, content 420 wide and a client area of 1000, the width is 420 + 80 =
    // 500. Content 950 wide would need 1030 and is held at 1000 - 32 = 968.
    const int32_t width =
        std::min(std::max(minWidth, scrollWidth) + kAutoSizeExtraWidth, clientWidth - kClientMargin);
    // The smallest of the three wins, so the upper limits go before minHeight. Content 700 high in
    // a client area of 600 gets 568, or 400 if the body's maxHeight is 400.
    const int32_t height =
        std::min({std::max(minHeight, scrollHeight), clientHeight - kClientMargin, maxHeight});
    // resizeBy takes a difference, which leaves the window's frame out of the sum. For a wanted
    // 500 by 300 and a body that now measures 120 by 100, the window grows by 380 and by 200 + 16
    // = 216.
    int32_t offsetWidth = 0;
    int32_t offsetHeight = 0;
    if (FAILED(body->get_offsetWidth(&offsetWidth)) || FAILED(body->get_offsetHeight(&offsetHeight)))
        return false;
    (void)m_spPopupWin->resizeBy(width - offsetWidth, height - offsetHeight + kAutoSizeExtraHeight);
    const POINT center = PopupCenter(width, height);
    (void)m_spPopupWin->moveTo(center.x, center.y);

    // On these systems the state stays as it is, and SetPopupvisible makes the popup visible and
    // focuses it after its own further steps.
    if (NeedsSecondSizing(m_strUserAgent)) return true;
    m_pPopup->m_eState = PopupVisibleE;
    // First the browser, then the popup: in the other order the browser window would end up in
    // front.
    if (!BringBrowserToFront()) return false;
    return FocusPopupWindow();
}

// Moves the popup between its states. Hiding works from PopupVisibleE and leads to PopupHiddenE;
// showing does its full work from PopupLoadedE and leads to PopupVisibleE. In the other states a
// request changes little or nothing.
bool CKXAxApp::SetPopupvisible(bool show, bool leaveFocus) {
    if (!show) {
        // A plain-frame popup is not kept hidden: its window closes.
        if (m_bPopupPlainFrame && m_spPopupWin) {
            VARIANT_BOOL closed = VARIANT_FALSE;
            if (FAILED(m_spPopupWin->get_closed(&closed))) {
                KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetPopupvisible could not get the status of popup window ");
            } else if (closed == VARIANT_FALSE) {
                // Set before close(), so whatever runs while the window goes away finds the popup
                // already unloaded. ClosePopupByX, for one, then sends no request to the server.
                m_pPopup->m_eState = PopupUnloadedE;
                if (FAILED(m_spPopupWin->close()))
                    KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetPopupvisible could not close the popup window ");
            }
        }
        // A plain-frame popup that was closed just above also ends here, because its state is no
        // longer PopupVisibleE.
        if (!m_spPopupWin || m_pPopup->m_eState != PopupVisibleE) return false;
        m_pPopup->m_eState = PopupHiddenE;
        (void)ShowPopupWindow(false);
        // OpenPopup leaves the focus alone, as the next popup will take it; ClearPopup hands it
        // back to the application's window.
        if (leaveFocus || !m_spTopWindow) return true;
        return SUCCEEDED(m_spTopWindow->focus());
    }

    const AxPopupStateEnum state = m_pPopup->m_eState;
    // A popup that was hidden or unloaded is not brought back by a request to show it; it has to
    // go through OpenPopup again.
    if (!m_spPopupWin || state == PopupHiddenE || state == PopupUnloadedE) return m_bInSentMessageBox;
    // While the content loads, or when the popup is on view already, its size and place are left
    // alone and it just gets the focus.
    if (state == PopupStartedE || state == PopupVisibleE) return FocusPopupWindow();
    KX_ASSERT(state == PopupLoadedE);

    (void)ShowPopupWindow(true);
    // Follows ShowPopupWindow, which has just put the frame buttons on, and comes before the
    // sizing, so that the window is measured with its final frame.
    StripPopupFrame();
    if (m_pPopup->m_bAutoResize) {
        if (m_pPopup->m_bKeepVisible) {
            // Holds for one showing: the popup keeps its present size and place this time and is
            // measured again the next.
            m_pPopup->m_bKeepVisible = false;
            m_pPopup->m_eState = PopupVisibleE;
            return FocusPopupWindow();
        }
        if (!NeedsSecondSizing(m_strUserAgent)) return AutoSizePopup();
        // A first round that fails is followed by one more, whose result is returned. After a
        // round that succeeds, the state, the browser window and the focus are dealt with here,
        // because AutoSizePopup leaves them open on these systems.
        if (!AutoSizePopup()) return AutoSizePopup();
        m_pPopup->m_eState = PopupVisibleE;
        if (!BringBrowserToFront()) return false;
        return FocusPopupWindow();
    }

    // resizeTo sets the outer size, so the requested measures include the window's frame. A popup
    // 400 wide on a screen 1920 wide with nothing reserved goes to (1920 - 400) / 2 + 16 = 776.
    if (FAILED(m_spPopupWin->resizeTo(m_pPopup->m_width, m_pPopup->m_height)))
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::Setpopupvisible failed to resize the popup ");
    const POINT center = PopupCenter(m_pPopup->m_width, m_pPopup->m_height);
    if (FAILED(m_spPopupWin->moveTo(center.x + kFixedSizeOffset, center.y)))
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::Setpopupvisible failed to move the popup ");
    m_pPopup->m_eState = PopupVisibleE;
    return FocusPopupWindow();
}

// ----- Closing -----

bool CKXAxApp::ClearPopup() {
    // Makes a second call harmless: once unloaded, there is nothing left to hide or to tell the
    // view.
    if (m_pPopup->m_eState == PopupUnloadedE) return false;
    // The content did not finish loading, so the busy state that OpenPopup set is lifted here.
    if (m_pPopup->m_eState == PopupStartedE && IsBusy()) (void)m_spCmdMgr->SetBusy(0);
    (void)SetPopupvisible(false, false);
    // Follows the hiding, which works only while the state is still PopupVisibleE.
    m_pPopup->m_eState = PopupUnloadedE;

    // Both names serve the trace message below. They are read before the view clears its popup,
    // while the active applet can still be the popup's.
    std::u16string viewName;
    std::u16string appletTitle;
    if (m_pMainView) {
        viewName = m_pMainView->GetDisplayName();
        if (IAxApplet* active = m_pMainView->GetActiveApplet()) appletTitle = active->GetTitle();
        m_pMainView->ClearPopup();
    }
    ComPtr<IHTMLDocument2> document;
    // The window may live on, parked, for the next popup, so it loses the old applet's title. The
    // hiding that follows matters for a popup that never became visible, as SetPopupvisible left
    // that one alone.
    if (m_spPopupWin && SUCCEEDED(m_spPopupWin->get_document(document.Receive())) && document) {
        (void)document->put_title(BSTR(u"Karvel"));
        (void)ShowPopupWindow(false);
    } else {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"CKXAxApp::ClearPopup - Failed to get document for Popup '%s' in View '%s'!", appletTitle,
                 viewName);
    }
    return true;
}

// Handles the closing of the popup by its window's close button: the server is told first, then
// the popup is cleared here. A popup already hidden or unloaded causes no request.
bool CKXAxApp::ClosePopupByX() {
    if (m_pPopup->m_eState == PopupHiddenE) return false;
    const int browserVersion = CKXAxUtil::GetIEMajorVersion(m_strUserAgent);
    // For these browser versions the flag goes up at once, and the message posted with it sees to
    // its removal later.
    if (browserVersion < 7) {
        m_bEventCancellationFlag = true;
        PostEventCancelClear();
    }
    if (m_pPopup->m_eState == PopupUnloadedE) return ClearPopup();

    // Up during the request and the clearing, and down again before the applets of the closed
    // popup are deleted.
    m_bClosingPopupByX = true;
    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"ClosePopupByX");
    request.SetProperty(u"ZORDIC", u"true");
    CKXAxPropertySet reply;
    // A failed request brings up its errors but does not keep the popup open; it is cleared in
    // either case.
    if (!CallZOR(this, request, reply)) {
        ProcessErrorStatus(this, reply);
        if (GetErrorCount() > 0) ProcessError();
    }
    const bool cleared = ClearPopup();
    m_bClosingPopupByX = false;
    DeleteClosedPopupApplets();
    // The state is tested again because the steps above may have started another popup, whose busy
    // state must remain.
    if (browserVersion >= 7 && m_pPopup->m_eState == PopupUnloadedE && IsBusy()) (void)m_spCmdMgr->SetBusy(0);
    return cleared;
}

bool CKXAxApp::ProcessNewPopup(CKXAxPropertySet& reply) {
    // A reply about something else counts as success, as there is nothing to open.
    // ProcessClosePopup returns false in the same situation.
    if (reply.GetPropertyOrEmpty(u"Status") != u"NewPopup") return true;
    if (m_bEnablePerfHooks && m_spTimer) {
        int16_t ignored = 0;
        (void)m_spTimer->TimePopupApplet(BSTR(u""), BSTR(u"Start PopupApplet"), &ignored);
    }
    // The height goes in before the width. A size that is missing or does not fit is replaced by
    // OpenPopup, and the opener is set because a reused window may still have that of an earlier
    // popup.
    return OpenPopup(
        reply.GetPropertyOrEmpty(u"URL"), ReadDecimal(reply.GetPropertyOrEmpty(u"ZORH")),
        ReadDecimal(reply.GetPropertyOrEmpty(u"ZORW")), reply.GetPropertyOrEmpty(u"ZORFW") == u"true",
        reply.GetPropertyOrEmpty(u"ZORFP") == u"true", true, reply.GetPropertyOrEmpty(u"ZORNP") == u"true");
}

bool CKXAxApp::ProcessClosePopup(CKXAxPropertySet& reply) {
    if (reply.GetPropertyOrEmpty(u"Status") != u"ClosePopup") return false;
    (void)ClearPopup();

    const std::u16string url = reply.GetPropertyOrEmpty(u"URL");
    const std::u16string target = reply.GetPropertyOrEmpty(u"Target");
    // Without an address or a target the closing was all the reply asked for, so it is complete.
    if (url.empty() || target.empty()) return true;
    ComPtr<IHTMLWindow2> frame;
    // The popup is gone by now; false tells the caller that the navigation which should have
    // followed has no frame to go to.
    if (!m_spTopWindow || !CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), target, frame.Receive()) ||
        !frame) {
        KX_ASSERT_FAILED();
        return false;
    }
    const std::u16string view = reply.GetPropertyOrEmpty(u"View");
    const std::u16string viewId = reply.GetPropertyOrEmpty(u"ViewId");
    // A refresh is asked for when the reply names the view now shown and gives no id. The same
    // view name with a ViewId of "7" is an ordinary navigation.
    const bool refresh = !view.empty() && viewId.empty() && m_pMainView && m_pMainView->GetName() == view;
    // The address is noted for later and not opened from within the processing of this reply.
    SetPendingGotoURL(url, frame.Get(), false, view, viewId, refresh);
    return true;
}

// Takes the popup's close away from the application, whatever marker the window had. For a popup
// with a normal frame, ShowPopupWindow routes it back the next time the window is shown.
bool CKXAxApp::ResetPopupWindowMarker() {
    const HWND handle = m_spPopupWin ? GetPopupWindowHandle() : nullptr;
    if (!handle) return false;
    (void)platform::SetWindowLongPtr(handle, GWL_USERDATA, kUnroutedCloseMarker);
    return true;
}
