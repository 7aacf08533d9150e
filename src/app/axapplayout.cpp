// Layout loading: a view or popup layout is bound to its objects once its HTML has loaded, its object info
// has been processed and the view's shadows have loaded, in whatever order those arrive; the replies that
// bring a new or refreshed view layout; and what the page reports of layouts loaded and unloaded.
#include "app/axapp.h"

#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxlocaleobject.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxview.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/page/browser_services.h"
#include "platform/ui/timer.h"

using platform::ComPtr;

namespace {

// The load states of a layout in its cache frame: none (given up, or never asked for) and under way.
constexpr int kLayoutNone = 0;
constexpr int kLayoutLoading = 1;

// How long the page that came in a view layout's place has, once the browser has it complete, to report
// itself as the layout: one whose script reports from a timer of its own, after its onload, has that long.
constexpr UINT kLayoutReportGraceMs = 2000;

// The "dx" of a popup layout's extra information: its close box is disabled.
bool CloseDisabledBy(std::u16string_view extraInfo) {
    CKXAxPropertySet extra;
    if (!extraInfo.empty()) (void)extra.DecodeFromString(extraInfo);
    return platform::EqualsNoCase(extra.GetPropertyOrEmpty(u"dx"), u"1");
}

}  // namespace

void CKXAxApp::SetLayoutOnload(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame,
                               std::u16string_view extraInfo) {
    if (m_pLayoutOnload) {
        const std::u16string message = platform::Format(
            u"Override prior layout (%s) ONLOAD info with (%s) layout info", m_pLayoutOnload->m_name, name);
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"%s", message);
        KX_ASSERT_FAILED_MSG(message);
        m_pLayoutOnload.reset();
    }
    auto record = std::make_unique<CKXLayoutOnload>();
    record->m_eType = type;
    record->m_name = name;
    record->m_spFrame = frame;
    record->m_extraInfo = extraInfo;
    m_pLayoutOnload = std::move(record);
}

bool CKXAxApp::UpdateOnloadState() {
    if (!m_pLayoutOnload || !m_bObjectInfoLoaded || m_pendingViewShadowCnt >= 1) return false;
    const CKXLayoutOnload& pending = *m_pLayoutOnload;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::UpdateOnloadState(): All states are ready for %s!",
             pending.m_name);

    IAxApplet* applet = nullptr;
    switch (pending.m_eType) {
        case AxLayoutTypeViewE:
            if (!m_pMainView) {
                KX_ASSERT_FAILED();
                return false;
            }
            if (m_pMainView->GetName() != pending.m_name) {
                const std::u16string message = platform::Format(u"View layout (%s) and object (%s) mismatch!",
                                                                pending.m_name, m_pMainView->GetName());
                KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"%s", message);
                KX_ASSERT_FAILED_MSG(message);
                return false;
            }
            break;
        case AxLayoutTypePopupE:
            applet = m_pMainView ? m_pMainView->GetActiveAppletOnLoad() : nullptr;
            if (!applet) {
                KX_ASSERT_FAILED();
                return false;
            }
            if (applet->GetName() != pending.m_name) {
                KX_ASSERT_FAILED_MSG(platform::Format(u"Applet layout (%s) and object (%s) mismatch!",
                                                      pending.m_name, applet->GetName()));
                return false;
            }
            break;
        default:
            KX_ASSERT_FAILED_MSG(u"Invalid layout type for Onload!");
            return false;
    }

    // The record is the bound layout's; binding may already record the next one.
    const std::unique_ptr<CKXLayoutOnload> bound = std::move(m_pLayoutOnload);
    if (bound->m_eType == AxLayoutTypeViewE) {
        m_pMainView->OnLoad(bound->m_spFrame.Get(), bound->m_extraInfo);
        if (m_pHistoryMgr) {
            m_pHistoryMgr->UpdateHistory();
        } else {
            KX_ASSERT_FAILED();
        }
    } else {
        applet->OnLayoutLoaded(bound->m_spFrame.Get());
        if (applet->IsInShuttle()) {
            if (IAxApplet* popupApplet = applet->GetPopupApplet())
                popupApplet->OnLayoutLoaded(bound->m_spFrame.Get());
        }
    }

    m_bObjectInfoLoaded = false;
    if (m_bEnablePerfHooks && m_spTimer && bound->m_eType == AxLayoutTypeViewE && m_pMainView)
        (void)m_spTimer->SetViewInfos(BSTR(u"IEOP"), m_pMainView->IsLayoutCacheable() ? 1 : 0);
    return true;
}

void CKXAxApp::OnLayoutLoaded(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame,
                              std::u16string_view extraInfo) {
    if (!name.empty()) KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Layout is loaded for %s!", name);

    if (m_bEnablePerfHooks && m_spTimer) {
        int16_t ignored = 0;
        if (type == AxLayoutTypeViewE || type == AxLayoutTypeViewPQE)
            (void)m_spTimer->TimeGotoView(BSTR(name), BSTR(u"Processed Layout"), &ignored);
        if (type == AxLayoutTypeViewPQE) (void)m_spTimer->SetViewInfos(BSTR(u"NQ"), 0);
        if (type == AxLayoutTypePopupE || type == AxLayoutTypePopupPQE)
            (void)m_spTimer->TimePopupApplet(BSTR(name), BSTR(u"Processed Layout"), &ignored);
    }

    // A view layout given up on when its navigation failed (the server answered it with an error status and
    // the layout all the same) had its busy request ended there: it ends no other now.
    const bool givenUp = type == AxLayoutTypeViewE && m_pLayoutHandler && !name.empty() &&
                         m_pLayoutHandler->GetActiveLayoutName(type) == name &&
                         m_pLayoutHandler->GetActiveLayoutState(type) == kLayoutNone;
    switch (type) {
        case AxLayoutTypeViewE:
            m_pPopup->m_mode = u"RQ";
            if (!m_pLayoutHandler) {
                KX_ASSERT_FAILED();
                break;
            }
            if (m_pLayoutHandler->IsLayoutPreloading(type, name)) {
                // A preloaded layout waits in its cache frame until the view asks for it.
                m_pLayoutHandler->ResetLayoutPreloaded(type, name, 1);
                break;
            }
            m_pLayoutHandler->SetLayoutLoaded(type, name, nullptr, 1);
            SetLayoutOnload(type, name, frame, extraInfo);
            (void)UpdateOnloadState();
            break;
        case AxLayoutTypeViewPQE: {
            m_pPopup->m_mode = u"RQ";
            if (m_pLayoutHandler) m_pLayoutHandler->SetLayoutLoaded(type, name, nullptr, 1);
            if (m_pHistoryMgr) m_pHistoryMgr->UpdateHistory();
            ComPtr<IHTMLDocument2> document;
            if (!frame || FAILED(frame->get_document(document.Receive())) || !document) {
                KX_ASSERT_FAILED_MSG(u"Unable to retrieve document from PQ view");
            } else if (m_pNavCtrlMgr) {
                m_pNavCtrlMgr->SetViewLayoutLoaded(document.Get());
            }
            break;
        }
        case AxLayoutTypePopupE:
            // The close box's state holds while the popup applet binds and shows its window.
            m_pPopup->m_bCloseDisabled = CloseDisabledBy(extraInfo);
            m_pPopup->m_eState = PopupLoadedE;
            SetLayoutOnload(type, name, frame, extraInfo);
            (void)UpdateOnloadState();
            m_pPopup->m_bCloseDisabled = false;
            break;
        case AxLayoutTypePopupPQE:
            if (!m_bFreePopupWindow) {
                m_pPopup->m_bCloseDisabled = CloseDisabledBy(extraInfo);
                m_pPopup->m_eState = PopupLoadedE;
                (void)SetPopupvisible(true, false);
            }
            m_bFreePopupWindow = false;
            break;
        case AxLayoutTypeScreenBarE:
        case AxLayoutTypePDQE:
            if (m_pNavCtrlMgr) {
                m_pNavCtrlMgr->SetLayoutLoaded(type, frame);
            } else {
                KX_ASSERT_FAILED();
            }
            break;
        default:
            KX_ASSERT_FAILED_MSG(u"Invalide layout type!");
            break;
    }

    if (m_spCmdMgr && !givenUp) (void)m_spCmdMgr->SetBusy(0);
}

bool CKXAxApp::OnNavigateError(IDispatch* browser, std::u16string_view url, int32_t status) {
    // Only the page itself tells that a view layout has come; one that failed never will. The view frame's
    // failure takes every cache frame with it.
    if (!IsAwaitedLayoutWindow(browser, true)) return false;
    GiveUpAwaitedLayout(platform::Format(u"status %d", status), url);
    return true;
}

bool CKXAxApp::OnNavigationEnded(IDispatch* browser, std::u16string_view url) {
    if (!IsAwaitedLayoutWindow(browser, false)) return false;
    // A file in the layout's place leaves the frame as it was: the layout never comes.
    if (url.empty()) {
        GiveUpAwaitedLayout(u"a file in its place", url);
        return true;
    }
    // A layout's page reports itself as its script runs, mostly from its onload, which the browser runs
    // before it tells that the page is complete; a page that has not reported a while after that is none (the
    // engine's sign-on page, a login gateway's, a garbled answer), and the layout never comes.
    ComPtr<IHTMLWindow2> frame;
    if (!CKXAxUtil::GetBrowserWindow(browser, frame.Receive()) || !frame) return false;
    m_unreportedLayout =
        UnreportedLayout{m_pLayoutHandler->GetActiveLayoutName(AxLayoutTypeViewE), std::u16string(url), {}};
    (void)frame->get_document(m_unreportedLayout->document.Receive());
    if (m_hAsyncWin) (void)platform::SetTimer(m_hAsyncWin, kLayoutReportTimer, kLayoutReportGraceMs);
    return true;
}

void CKXAxApp::OnLayoutReportDue() {
    if (m_hAsyncWin) (void)platform::KillTimer(m_hAsyncWin, kLayoutReportTimer);
    const std::optional<UnreportedLayout> unreported = std::exchange(m_unreportedLayout, std::nullopt);
    if (!unreported || HasLeftPage() || !m_pLayoutHandler ||
        m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) != kLayoutLoading ||
        m_pLayoutHandler->GetActiveLayoutName(AxLayoutTypeViewE) != unreported->name)
        return;
    // Still the page that came then, and still no report.
    ComPtr<IHTMLWindow2> frame;
    ComPtr<IHTMLDocument2> document;
    if (!m_pLayoutHandler->GetActiveLayoutFrame(AxLayoutTypeViewE, frame.Receive()) || !frame ||
        FAILED(frame->get_document(document.Receive())) ||
        !platform::SameObject(document.Get(), unreported->document.Get()))
        return;
    GiveUpAwaitedLayout(u"no layout in its page", unreported->url);
}

bool CKXAxApp::IsAwaitedLayoutWindow(IDispatch* browser, bool viewFrameToo) {
    // The layout loads into the active cache frame; another cache frame's page (a layout loaded ahead) is
    // not this layout's. After the page went nothing is applied.
    if (HasLeftPage() || !m_pLayoutHandler || !m_spViewFrame ||
        m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) != kLayoutLoading)
        return false;
    ComPtr<IHTMLWindow2> window;
    if (!CKXAxUtil::GetBrowserWindow(browser, window.Receive())) return false;
    if (viewFrameToo && platform::SameObject(window.Get(), m_spViewFrame.Get())) return true;
    ComPtr<IHTMLWindow2> layoutFrame;
    return m_pLayoutHandler->GetActiveLayoutFrame(AxLayoutTypeViewE, layoutFrame.Receive()) &&
           platform::SameObject(window.Get(), layoutFrame.Get());
}

void CKXAxApp::GiveUpAwaitedLayout(std::u16string_view why, std::u16string_view url) {
    m_unreportedLayout.reset();
    const std::u16string name = m_pLayoutHandler->GetActiveLayoutName(AxLayoutTypeViewE);
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The layout of %s did not load (%s, URL %s).", name, why,
             url.substr(0, url.find_first_of(u"?#")));
    // Failed, and not kept: the frame holds the browser's error page or whatever came, and the next
    // showing asks the server again. The view's object info that waited to bind with it is the failed
    // view's.
    m_pLayoutHandler->SetLayoutCacheable(AxLayoutTypeViewE, name, nullptr, false);
    m_pLayoutHandler->SetLayoutLoaded(AxLayoutTypeViewE, name, nullptr, 0);
    m_bObjectInfoLoaded = false;
    // The busy request the layout's showing raised, which its arrival would have lowered.
    if (m_spCmdMgr) (void)m_spCmdMgr->SetBusy(0);
    ReportConnectionFailed();
}

void CKXAxApp::OnLayoutUnloaded(AxLayoutTypeEnum type, std::u16string_view name, bool unload) {
    switch (type) {
        case AxLayoutTypeViewE:
            if (m_pMainView) {
                if (m_pMainView->GetName() == name) m_pMainView->UnloadView(unload);
            } else if (m_pNavCtrlMgr) {
                m_pNavCtrlMgr->ReleaseViewNavCtrls();
            }
            break;
        case AxLayoutTypePopupE:
        case AxLayoutTypePopupPQE:
            if (!m_pPopup->m_bKeepVisible) (void)SetPopupvisible(false, false);
            break;
        case AxLayoutTypePDQE:
            if (m_pNavCtrlMgr) m_pNavCtrlMgr->SetLayoutUnloaded(AxLayoutTypePDQE);
            break;
        default:
            break;
    }
}

bool CKXAxApp::TakeViewLayoutKey(const CKXAxPropertySet& reply, std::u16string_view view) {
    std::u16string key;
    if (!reply.GetProperty(u"cks", key)) return false;
    if (key.empty()) {
        (void)m_viewLayoutKeyMap.Remove(view);
    } else {
        m_viewLayoutKeyMap.Set(view, std::move(key));
    }
    return true;
}

bool CKXAxApp::ProcessNewLayout(CKXAxPropertySet& reply) {
    if (reply.GetPropertyOrEmpty(u"Status") != u"NewLayout") return false;
    const std::u16string view = reply.GetPropertyOrEmpty(u"View");
    if (view.empty()) {
        KX_ASSERT_FAILED_MSG(u"Missing View name in RPC NewLayout!");
        return false;
    }

    // An alternative view is loaded straight into the frame the reply names.
    const std::u16string viewId = reply.GetPropertyOrEmpty(u"ViewId");
    if (!viewId.empty()) {
        const std::u16string target = reply.GetPropertyOrEmpty(u"Target");
        ComPtr<IHTMLWindow2> frame;
        if (!target.empty() && m_spTopWindow &&
            (!CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), target, frame.Receive()) || !frame)) {
            (void)CKXAxUtil::GetFrameByName(m_spTopWindow.Get(), target, frame.Receive());
        }
        if (!frame) {
            KX_ASSERT_FAILED_MSG(u"Invalid target for alternative view!");
            return false;
        }
        return NavigateToURL(GetLayoutURL(AxLayoutTypeViewE, view, viewId), frame.Get());
    }

    // The asynchronous GotoView already shows this view's layout from the cache.
    if (IsAsyncRPCUsable() && m_bParallelLayoutLoad && m_pLayoutHandler &&
        m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) == 1 &&
        m_pLayoutHandler->GetActiveLayoutName(AxLayoutTypeViewE) == view) {
        return true;
    }
    // The layout has loaded and waits for its object info.
    if (m_pLayoutOnload && m_pLayoutOnload->m_eType == AxLayoutTypeViewE && m_pLayoutOnload->m_name == view)
        return true;

    m_bObjectInfoLoaded = false;
    (void)TakeViewLayoutKey(reply, view);
    if (!m_pLayoutHandler) {
        KX_ASSERT_FAILED();
        return false;
    }
    if (platform::EqualsNoCase(reply.GetPropertyOrEmpty(u"ResetViewCache"), u"1"))
        m_pLayoutHandler->SetLayoutCacheable(AxLayoutTypeViewE, view, nullptr, false);
    // The layout is asked for again: the page that came last time has nothing more to report.
    m_unreportedLayout.reset();
    return m_pLayoutHandler->ShowLayout(AxLayoutTypeViewE, view, nullptr);
}

bool CKXAxApp::ProcessRefreshLayout(CKXAxPropertySet& reply) {
    if (reply.GetPropertyOrEmpty(u"Status") != u"RefreshLayout") return true;
    if (m_bEnablePerfHooks && m_spTimer) {
        int16_t ignored = 0;
        (void)m_spTimer->TimeRefreshView(BSTR(u""), BSTR(u""), BSTR(u"Start RefreshView"), &ignored);
    }
    const std::u16string view = reply.GetPropertyOrEmpty(u"View");
    if (view.empty()) {
        KX_ASSERT_FAILED_MSG(u"Missing View name in RPC RefreshLayout!");
        return false;
    }
    if (!m_pMainView || m_pMainView->GetName() != view) {
        KX_ASSERT_FAILED_MSG(u"RefreshView doesn't match the current Main View!");
        return false;
    }
    SaveMainViewScrollParams();
    m_unreportedLayout.reset();
    const bool keyChanged = TakeViewLayoutKey(reply, view);
    if (!m_pLayoutHandler) {
        KX_ASSERT_FAILED();
        return false;
    }
    return m_pLayoutHandler->RefreshLayout(AxLayoutTypeViewE, view, nullptr, keyChanged);
}

void CKXAxApp::ShowViewCacheMode() {
    static constexpr std::u16string_view kSourceKeys[] = {
        u"IDS_ZOR_VIEW_NOT_CACHED",
        u"IDS_ZOR_VIEW_CACHE_MEMORY",
        u"IDS_ZOR_VIEW_CACHE_DISK",
        u"IDS_ZOR_VIEW_CACHE_SERVER",
    };
    int source = 0;
    if (m_pMainView && m_pMainView->IsLayoutCacheable() && m_pLayoutHandler)
        source = m_pLayoutHandler->GetCacheSource(AxLayoutTypeViewE);

    std::u16string text = LocalText(u"IDS_ZOR_VIEW_CACHE_MODE") + u": ";
    if (source >= 0 && source < static_cast<int>(std::size(kSourceKeys))) {
        text += LocalText(kSourceKeys[source]);
    } else {
        KX_ASSERT_FAILED();
    }
    (void)AlertMessage(text, 0);
}

std::u16string CKXAxApp::LocalText(std::u16string_view key) {
    if (!m_pLocale) KX_ASSERT_FAILED();
    return MessageText(key);
}
