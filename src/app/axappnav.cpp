// Navigation: going to a view (a synchronous server call, an asynchronous one while the cached layout is
// shown, or a plain frame navigation), URL navigation with its gates, view refresh, the recorded GotoURL,
// form submits into the view, the popup or a frame, and the URLs of layouts.
#include "app/axapp.h"

#include "app/axappinternal.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxview.h"
#include "foundation/axconsttables.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxtimer.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/kernel/process_launcher.h"
#include "platform/page/url.h"

using axapp_detail::ReadDecimal;
using platform::ComPtr;

namespace {

// Form flags are compared with this text exactly, so "True", "1" or an empty value all count as
// not set.
constexpr std::u16string_view kTrue = u"true";

// The value of a form input, or `fallback` when the form has none; false when it cannot be read.
bool ReadFormValue(CKXAxApp& app, IHTMLFormElement* form, std::u16string_view name,
                   std::u16string_view fallback, std::u16string& value) {
    // The fallback goes in first because GetFormElemValue leaves the value alone when the input is
    // missing. An input that exists but is empty gives an empty text and not the fallback.
    value = fallback;
    return SUCCEEDED(app.GetFormElemValue(form, name, value));
}

// A null window, a failed read and a window without a name all give an empty text, so callers
// cannot tell them apart.
std::u16string WindowName(IHTMLWindow2* window) {
    BSTR name;
    if (!window || FAILED(window->get_name(&name))) return {};
    return name.Text();
}

// The name of the window whose document holds the form.
bool FormWindowName(IHTMLFormElement* form, std::u16string& name) {
    // The way leads from the form as an element to its document, then to the document's parent
    // window and its name. The output is written at the very end, so a failure on the way leaves
    // it as it was.
    ComPtr<IHTMLElement> element;
    if (FAILED(platform::QueryInterfaceTo(form, &element)) || !element) {
        KX_ASSERT_FAILED_MSG(u"Failed in query interface of IHTMLElement");
        return false;
    }
    ComPtr<IDispatch> documentDispatch;
    if (FAILED(element->get_document(documentDispatch.Receive())) || !documentDispatch) {
        KX_ASSERT_FAILED_MSG(u"Failed to get IHTMLDocument2 dispatch");
        return false;
    }
    ComPtr<IHTMLDocument2> document;
    if (FAILED(platform::QueryInterfaceTo(documentDispatch.Get(), &document)) || !document) {
        KX_ASSERT_FAILED_MSG(u"Failed in query interface of IHTMLDocument2");
        return false;
    }
    ComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(window.Receive())) || !window) {
        KX_ASSERT_FAILED_MSG(u"Failed to get IHTMLDocument2 window");
        return false;
    }
    // Unlike in WindowName, a failed read is kept apart from an empty name: a window without a
    // name is a success with an empty text.
    BSTR windowName;
    if (FAILED(window->get_name(&windowName))) {
        KX_ASSERT_FAILED_MSG(u"Failed to get IHTMLWindow2 name");
        return false;
    }
    name = windowName.Text();
    return true;
}

}  // namespace

// ----- Views and URLs -----

bool CKXAxApp::GotoView(std::u16string_view view, std::u16string_view zone, std::u16string_view url,
                        IHTMLWindow2* target) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::GotoView() View[%s], BusObjZone[%s], URL[%s]", view, zone,
             url);
    const bool timed = m_bEnablePerfHooks && m_spTimer;
    int16_t ignored = 0;
    if (timed) (void)m_spTimer->TimeGotoView(BSTR(view), BSTR(u"Start GotoView"), &ignored);

    // This and the closing of the popup come before the checks below, so they have happened even
    // if the navigation is then refused.
    SetPuloIdActive(true);
    (void)ClearPopup();

    // A view of another business-object zone is a page of its own.
    if (!zone.empty()) return GotoURL(url, target, false);

    // For a view in the same zone the browser does not navigate. The query part of the URL becomes
    // a property set, which is sent to the server as a call.
    CKXAxPropertySet request;
    CKXAxUtil::ParseQueryString(url, request);
    // Read before the gates and used after them. Without a layout handler it is 0, which leads to
    // the synchronous call.
    const int cacheSource =
        m_pLayoutHandler ? m_pLayoutHandler->GetLayoutCacheSource(AxLayoutTypeViewE, view) : 0;

    // Custom controls commit first, so the leave check that follows runs with their values already
    // handed over. A refusal from either one ends the navigation before anything is sent.
    if (!CommitCustomControls()) return false;
    if (!CanLeaveMainView()) {
        // A posted action of the very view whose layout is still loading may go on.
        const size_t postedAction = url.find(u"GotoPostedAction");
        const std::u16string loadingView =
            m_pLayoutHandler ? m_pLayoutHandler->GetActiveLayoutName(AxLayoutTypeViewE) : std::u16string();
        // The npos test cannot be dropped in favour of the test for greater than 0, because npos
        // is the largest value and would pass it. In "a=GotoPostedAction" the position is 2 and
        // qualifies; a URL that begins with the word gives 0 and does not.
        const bool intoLoadingView = IsAsyncRPCUsable() && postedAction != std::u16string_view::npos &&
                                     postedAction > 0 && m_pLayoutHandler &&
                                     m_pLayoutHandler->GetActiveLayoutState(AxLayoutTypeViewE) == 1 &&
                                     !loadingView.empty() && loadingView == view;
        if (!intoLoadingView) return false;
        // It goes on as a leaving does, without an active applet.
        if (m_pMainView && !m_pMainView->SetActiveApplet(nullptr, false)) return false;
    }

    // The value is used as an index into the table of trace texts, so one outside the table is not
    // traced.
    if (cacheSource >= 0 && cacheSource < static_cast<int>(LayoutCacheTraceTexts.size()))
        KX_TRACE(TRACE_DETAIL, TRACE_AREA_LAYOUT, LayoutCacheTraceTexts[cacheSource], view);
    // The timer pointer is tested again because the flag says what was true at the start, and the
    // commit and leave steps have run since then.
    if (timed && m_spTimer) (void)m_spTimer->TimeGotoView(BSTR(view), BSTR(u"View Cache Ready"), &ignored);

    // Reset before the route is chosen, so that a value left by an earlier GotoView cannot survive
    // into a synchronous one.
    m_bParallelLayoutLoad = false;
    // The parallel route needs both a usable asynchronous call and a cache source of 2. In all
    // other cases the method waits here for the server's reply.
    if (!IsAsyncRPCUsable() || cacheSource != 2) {
        CKXAxPropertySet reply;
        const bool ok = CallZOR(this, request, reply);
        // Encoding the whole reply as text is work, so it is done when tracing is on and skipped
        // otherwise.
        if (CKXClientTracer::GetInstance().GetMode() > 0) {
            std::u16string text;
            (void)reply.EncodeAsString(text, false);
            KX_TRACE(TRACE_INFO, TRACE_AREA_RESP, GotoViewTraceTexts[0], text);
        }
        // The communication text is for a call that got no answer at all. An error the server did
        // answer with is left to ProcessError, which runs on success as well.
        if (!ok && IsUnanswered(reply)) SetStatus(u"AppErrCommunication", u"");
        ProcessError();
        return ok;
    }

    // The layout is in the browser's cache: it is shown while the server works on the request.
    m_bParallelLayoutLoad = true;
    // The request goes out before the layout is shown, so that the two overlap. If it cannot be
    // sent, the layout is not shown either, since no data would come for it.
    if (!CallZORAsync(request)) return false;
    // Emptied before ShowLayout and not after it, so that anything stored during the showing is
    // kept.
    m_unreportedLayout.reset();
    // The handler needs no null test here: a cache source of 2 can only have come from an existing
    // handler.
    const bool shown = m_pLayoutHandler->ShowLayout(AxLayoutTypeViewE, view, nullptr);
    // Signalled whether or not the layout could be shown, because the request is already under
    // way; the failure is reported by the return value.
    SetAsyncRPCReadyEvent();
    return shown;
}

// The windows are compared by their names and not by interface pointers, as two pointers to one
// browser window need not be equal. If the view frame cannot be found, the answer is false.
bool CKXAxApp::IsViewFrame(IHTMLWindow2* window) {
    ComPtr<IHTMLWindow2> viewFrame;
    return GetViewFrame(viewFrame.Receive()) && viewFrame &&
           WindowName(viewFrame.Get()) == WindowName(window);
}

bool CKXAxApp::GotoURL(std::u16string_view url, IHTMLWindow2* target, bool leaveView) {
    if (!target) {
        KX_ASSERT_FAILED_MSG(u"Invalid target in CKXAxApp::GotoURL ()!");
        return false;
    }
    // There are three routes. The view frame takes the leave check, the fresh stamp and the layout
    // handler. Another target with leaveView set takes the check and the stamp, then a plain
    // navigation. Another target without it is navigated at once with the URL as given.
    const bool toViewFrame = IsViewFrame(target);
    if (!toViewFrame && !leaveView) return NavigateToURL(url, target);

    if (!CanLeaveMainView()) return false;
    std::u16string address(url);
    // A time-stamped URL gets a fresh stamp, so that no cache answers it.
    if (address.find(u"ZORTS") != std::u16string::npos)
        CKXAxUtil::AddURLParam(address, u"ZORTS",
                               platform::Format(u"%I64d", CKXAxUtil::GetCurrentTimeMillis()), false);
    if (!toViewFrame) return NavigateToURL(address, target);
    if (!m_pLayoutHandler) {
        KX_ASSERT_FAILED();
        return false;
    }
    // The view frame is not navigated directly: the layout handler loads the page, so that it
    // keeps track of what the frame shows.
    return m_pLayoutHandler->LoadPageInCache(AxLayoutTypeViewE, address);
}

bool CKXAxApp::RefreshView(std::u16string_view view, std::u16string_view zone, std::u16string_view url,
                           IHTMLWindow2* target) {
    // User events queued before the refresh belong to the page it replaces.
    m_bEventCancellationFlag = true;
    // The clearing is posted and not done on the spot. Clearing the flag right here would lift it
    // before an event already in the queue had been looked at.
    PostEventCancelClear();

    if (m_bEnablePerfHooks && m_spTimer) {
        int16_t answer = 0;
        const HRESULT hr =
            m_spTimer->TimeRefreshView(BSTR(view), BSTR(u""), BSTR(u"Start RefreshView"), &answer);
        // A failed call and an answer of -1 both count as a timer failure. It is reported, but the
        // refresh goes on, since timing is an extra.
        if (FAILED(hr) || answer == -1) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::RefreshView - CKXAxTimer::TimeRefreshView() failed");
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::RefreshView - CKXAxTimer::TimeRefreshView() failed");
        }
    }

    // With no zone and a layout handler present, the refresh is a synchronous server call, handled
    // like the one in GotoView. A view of another zone, or a page without a handler, is loaded
    // through GotoURL, with the checks made there.
    if (zone.empty() && m_pLayoutHandler) {
        CKXAxPropertySet request;
        CKXAxUtil::ParseQueryString(url, request);
        CKXAxPropertySet reply;
        const bool ok = CallZOR(this, request, reply);
        if (!ok && IsUnanswered(reply)) SetStatus(u"AppErrCommunication", u"");
        ProcessError();
        return ok;
    }
    return GotoURL(url, target, false);
}

void CKXAxApp::ExecutePendingGotoURL() {
    // While the feature is disabled, a recorded URL is kept and not dropped: m_bGotoURL stays set,
    // and a later call can still carry it out.
    if (!m_bEnableURLToGo || !m_bGotoURL) return;
    // Cleared before the navigation starts. Clearing it afterwards would wipe out a GotoURL
    // recorded in the meantime.
    m_bGotoURL = false;
    // The navigation may record the next GotoURL: it runs on copies.
    const std::u16string url = m_strURL;
    const std::u16string view = m_strURLViewName;
    const std::u16string zone = m_strURLBusObjZone;
    // This copy holds a reference of its own, so the target window stays alive if a newly recorded
    // GotoURL replaces the member.
    const ComPtr<IHTMLWindow2> target = m_spURLTarget;
    // An empty view name marks a plain URL. With a name, the refresh flag decides between
    // reloading that view and going to it.
    if (view.empty()) {
        (void)GotoURL(url, target.Get(), false);
    } else if (m_bURLRefreshView) {
        (void)RefreshView(view, zone, url, target.Get());
    } else {
        (void)GotoView(view, zone, url, target.Get());
    }
}

// ----- Forms -----

void CKXAxApp::TraceFormData(IHTMLFormElement* form) {
    // Leaving early saves the walk over the whole form when nothing would be written.
    if (CKXClientTracer::GetInstance().GetMode() == 0) return;
    // Each INPUT of the form, in its order, as "name=value type&"; other controls are left out.
    std::u16string data = u"Unable to read Html form element";
    if (form) {
        data.clear();
        // No count is asked for: the first index that fails or gives no element ends the walk. The
        // strings are declared inside the loop, so no value of one input can show up under the
        // next.
        for (int32_t i = 0;; ++i) {
            ComPtr<IDispatch> element;
            if (FAILED(form->item(VARIANT(i), VARIANT(), element.Receive())) || !element) break;
            ComPtr<IHTMLElement> html;
            ComPtr<IHTMLInputElement> input;
            BSTR tag;
            BSTR name;
            BSTR value;
            BSTR type;
            // An element that is not an INPUT, or an input with an unreadable property, is skipped
            // with the index moving on, so one odd element does not cut the rest from the trace.
            if (FAILED(element.As(&html)) || !html || FAILED(html->get_tagName(&tag)) ||
                !platform::EqualsNoCase(tag.Text(), u"INPUT") || FAILED(element.As(&input)) || !input ||
                FAILED(input->get_name(&name)) || FAILED(input->get_value(&value)) ||
                FAILED(input->get_type(&type))) {
                continue;
            }
            // A password never reaches a trace.
            const bool password = platform::EqualsNoCase(type.Text(), u"password");
            // A hidden input "ZORSP" with the value "true" adds "ZORSP=true hidden&". For a
            // password the masking constant takes the place of the value, while name and type
            // still show.
            data += name.Text() + u"=" +
                    (password ? std::u16string(CKXClientTracer::kMaskedSessionId) : value.Text()) + u" " +
                    type.Text() + u"&";
        }
    }
    KX_TRACE(TRACE_DETAIL, TRACE_AREA_REQ, u"POST data is : %s", data);
}

bool CKXAxApp::SubmitForm(IHTMLFormElement* form, bool setupOnly) {
    if (!form) {
        KX_ASSERT_FAILED_MSG(u"Invalid input in AxApp::SubmitForm()");
        return false;
    }

    std::u16string intoPopup;
    if (!ReadFormValue(*this, form, u"ZORSP", u"", intoPopup)) return false;
    // The target has to be set before it is read back below, since the history and view checks
    // work with the final target.
    if (intoPopup == kTrue) (void)form->put_target(BSTR(m_htmlPopupName));

    BSTR formTarget;
    if (FAILED(form->get_target(&formTarget))) {
        KX_ASSERT_FAILED_MSG(u"Failed to get form target in AxApp::SubmitForm()");
        return false;
    }
    std::u16string target = formTarget.Text();
    // No target and "_self" both mean the form's own window. The name is looked up because the
    // tests below compare names: a form inside the view frame with target "_self" is then
    // recognised as a submit into the view.
    if (target.empty() || target == u"_self") {
        if (!FormWindowName(form, target)) return false;
    }

    ComPtr<IHTMLWindow2> frame;
    if (m_spTopWindow && CKXAxUtil::GetFrameByName(m_spTopWindow.Get(), target, frame.Receive()) && frame &&
        m_pHistoryMgr) {
        // The history manager is told before anything is sent, because the submit will replace the
        // frame's page. A target that is no frame of this page is not marked.
        m_pHistoryMgr->MarkFormSubmit();
        if (platform::EqualsNoCase(target, u"KX_SearchCenter") ||
            platform::EqualsNoCase(target, u"Dashboard"))
            m_pHistoryMgr->SetFormSubmitFlag(true);
    }
    // A caller that asks for the set-up alone gets the target and the history marks. Nothing is
    // sent, and neither the popup nor the active applet is touched.
    if (setupOnly) return true;

    ComPtr<IHTMLWindow2> viewFrame;
    // The view frame is recognised by its fixed name or by the name the current view frame
    // reports, so a view frame with another name is found too.
    const bool intoView = target == u"_zorview" || (GetViewFrame(viewFrame.Receive()) && viewFrame &&
                                                    WindowName(viewFrame.Get()) == target);
    if (intoView) {
        // The main view has to give up its active applet before its page is replaced. If it
        // refuses, the form is not sent.
        if (m_pMainView && !m_pMainView->SetActiveApplet(nullptr, false)) return false;
        // This comes before the trace, so that the trace shows the form as it stands after this
        // step.
        SetFormRequestCount(form);
        TraceFormData(form);
        if (!m_pLayoutHandler) {
            KX_ASSERT_FAILED();
            return false;
        }
        // The layout handler does the submit into the view, so neither form->submit() nor the busy
        // count further down applies to this route.
        return m_pLayoutHandler->SubmitForm(AxLayoutTypeViewE, form);
    }

    std::u16string heightText;
    std::u16string widthText;
    std::u16string fixedSize;
    std::u16string keepShown;
    std::u16string openerFrame;
    // The fallbacks apply when an input is missing: a popup of height 100 and width 300, with the
    // two flags off and no opener frame. An input that exists but cannot be read stops the submit.
    if (!ReadFormValue(*this, form, u"ZORH", u"100", heightText) ||
        !ReadFormValue(*this, form, u"ZORW", u"300", widthText) ||
        !ReadFormValue(*this, form, u"ZORSPNR", u"", fixedSize) ||
        !ReadFormValue(*this, form, u"ZORSPNH", u"", keepShown) ||
        !ReadFormValue(*this, form, u"ZORWN", u"", openerFrame)) {
        return false;
    }
    const int32_t height = ReadDecimal(heightText);
    const int32_t width = ReadDecimal(widthText);
    // Without a popup record a form into the popup has nowhere to go; a form into a frame of the page
    // needs none and is sent all the same.
    if (!m_pPopup && intoPopup == kTrue) {
        KX_ASSERT_FAILED_MSG(u"Failed to submit form in AxApp::SubmitForm()");
        return false;
    }
    if (intoPopup == kTrue) {
        // It starts as closed, so a window whose state cannot be read counts as closed and a new
        // one is opened.
        VARIANT_BOOL closed = VARIANT_TRUE;
        const bool open =
            m_spPopupWin && SUCCEEDED(m_spPopupWin->get_closed(&closed)) && closed == VARIANT_FALSE;
        // The popup is opened without a URL because the form itself supplies the content: its
        // target was set to the popup's name above, and the submit fills that window.
        if (!open) (void)OpenPopup(u"", height, width, false, false, false, false);
        // The old mode has to be tested before the next line overwrites it; the other way round,
        // the opener would never be set.
        if (m_pPopup->m_mode == u"RQ") SetPopupOpener(openerFrame);
        m_pPopup->m_mode = u"PQ";
    }
    if (m_pPopup) {
        // The fixed size is this form's popup's own: the next popup opened sizes itself again.
        if (fixedSize == kTrue) {
            m_pPopup->m_bAutoResize = false;
            m_pPopup->m_height = height;
            m_pPopup->m_width = width;
        }
        // Assigned on each form that gets here while a popup record exists, so a form without this
        // input turns the setting off again.
        m_pPopup->m_bKeepVisible = keepShown == kTrue;
    }

    std::u16string leaveView;
    if (!ReadFormValue(*this, form, u"ZORPMV", u"", leaveView)) return false;
    // A form that goes elsewhere can still ask the main view to give up its active applet. A
    // refusal stops the submit before the busy count is raised.
    if (leaveView == kTrue && m_pMainView && !m_pMainView->SetActiveApplet(nullptr, false)) return false;

    // The busy state lasts until the reply of the submit has been processed.
    HandleFormSubmitBusyCount(true);
    TraceFormData(form);
    if (FAILED(form->submit())) {
        KX_ASSERT_FAILED_MSG(u"Failed to submit form in AxApp::SubmitForm()");
        // No reply will come for a submit that failed, so the count is given back here. Without
        // this the application would stay busy.
        HandleFormSubmitBusyCount(false);
        return false;
    }
    return true;
}

// ----- Keyboard navigation -----

bool CKXAxApp::NavigateApplets(bool backward) {
    // A main view moves the focus among its own applets. Without one, the page's script does it
    // and gets the direction as a true or false literal.
    if (m_pMainView) return m_pMainView->NavigateApplets(backward);
    return CKXAxUtil::EvalJS(m_spTopWindow.Get(), platform::Format(u"top._zorscript.NavigateApplets(%s);",
                                                                   backward ? u"true" : u"false"));
}

bool CKXAxApp::NavigateFrames(bool backward) {
    return CKXAxUtil::EvalJS(m_spTopWindow.Get(), platform::Format(u"top._zorscript.NavigateFrames(%s);",
                                                                   backward ? u"true" : u"false"));
}

// ----- Addresses -----

std::u16string CKXAxApp::GetLayoutURL(int type, std::u16string_view name, std::u16string_view zone) {
    // A layout cannot be asked for without a name. The empty result tells the caller that there is
    // no URL to load.
    if (name.empty()) {
        KX_ASSERT_FAILED();
        return {};
    }
    std::u16string url = GetPageURL();
    switch (type) {
        case AxLayoutTypeViewE: {
            CKXAxUtil::AddURLParam(url, u"ZORCmd", u"GetViewLayout", false);
            CKXAxUtil::AddURLParam(url, u"ZORView", name, false);
            CKXAxUtil::AddURLParam(url, u"ZORVI", zone, false);
            // A view without a key of its own still sends the prefix. Since the key is part of the
            // URL, a changed key makes a different address, and a browser cache does not answer it
            // with the layout stored under the old one.
            const std::u16string* key = m_viewLayoutKeyMap.Find(name);
            CKXAxUtil::AddURLParam(url, u"ZORVLC", m_strLayoutKeyPrefix + (key ? *key : std::u16string()),
                                   false);
            break;
        }
        // The URL of a popup layout carries neither the zone nor a layout key; both are used for
        // views alone.
        case AxLayoutTypePopupE:
            CKXAxUtil::AddURLParam(url, u"ZORCmd", u"GetLayout", false);
            CKXAxUtil::AddURLParam(url, u"ZORApplet", name, false);
            break;
        // An unknown type is reported, and the page URL is returned without a command, not as an
        // empty text.
        default:
            KX_ASSERT_FAILED_MSG(u"Unknown layout type!");
            break;
    }
    return url;
}

bool CKXAxApp::OpenNewBrowserWindow(std::u16string_view url) {
    // The address comes from the server: only a web address may reach another program, and only as one
    // argument of its own.
    if (!platform::Url::Parse(url).IsHttp()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::OpenNewBrowserWindow - refused a URL that is no web address");
        return false;
    }
    const std::u16string arguments[] = {u"-new", std::u16string(url)};
    // Success means that the browser process was started. Whether the page loads in it is not
    // known here.
    if (!platform::CurrentProcessLauncher().Launch(u"IEXPLORE.EXE", arguments)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::OpenNewBrowserWindow - the browser could not be started");
        return false;
    }
    return true;
}

std::u16string CKXAxApp::GetSessionCookie() {
    // Without cookies the pair is put together from the client's own name and session id. With
    // cookies the document's whole cookie text is returned, which can hold several pairs, such as
    // "a=1; b=2", so a caller must not take it for the session pair alone.
    if (!m_bUseCookie) return m_strCookieName + u"=" + m_strSessionId;
    BSTR cookie;
    if (!m_spTopDoc || FAILED(m_spTopDoc->get_cookie(&cookie))) {
        KX_ASSERT_FAILED();
        return {};
    }
    return cookie.Text();
}
