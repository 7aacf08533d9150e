/*
 * Passes COM calls from page script and other components to a CKXAxApp that this object creates in
 * FinalConstruct and deletes in FinalRelease. A typical method checks that the application is
 * there, turns BSTR, VARIANT and IDispatch arguments into the client's types, makes one call and
 * converts the answer. Where a method has a typed and a script form, the script form usually
 * unpacks its arguments and calls the typed one. An operation's own yes or no mostly goes into the
 * out parameter with S_OK, while bad arguments give a failed HRESULT. m_spCAS links SetCAS, the
 * recorder events and OnUnload.
 */
#include "app/coapp.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "app/axapp.h"
#include "app/axappinternal.h"
#include "app/iaxbusobj.h"
#include "app/iaxservice.h"
#include "app/iaxview.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/cmcomcro.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/html_dom.h"

namespace {

constexpr std::u16string_view kNoPropertySetData = u"Unable to get property set class\n";

// The browser's message-box answer for the OK button.
constexpr int kOkButton = 1;

// VARIANT_TRUE is -1, so another non-zero value, such as 1, counts as false here.
bool IsTrue(VARIANT_BOOL value) { return value == VARIANT_TRUE; }

// The interface of a page object handed over as IDispatch: `required` refuses a null object.
template <typename I>
HRESULT PageObject(IDispatch* object, bool required, platform::ComPtr<I>& result) {
    // Emptied first, so that no early return leaves an older interface in `result`.
    result.Reset();
    if (!object) return required ? E_INVALIDARG : S_OK;
    const HRESULT hr = platform::QueryInterfaceTo(object, &result);
    if (FAILED(hr)) return hr;
    // A query that succeeds without giving an interface becomes a failure, so a caller that passed
    // an object can use `result` after success without testing it.
    return result ? S_OK : E_FAIL;
}

// The client property set behind a COM set, copied; a set whose data cannot be read is traced.
HRESULT CopyOfSet(IKXPropertySet* set, CKXAxPropertySet& copy) {
    const CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(set);
    if (!data) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, kNoPropertySetData);
        return E_FAIL;
    }
    // A full copy, so that what the application does to it does not show in the caller's set.
    // After a failure `copy` keeps what it had.
    copy = *data;
    return S_OK;
}

}  // namespace

// ----- Life -----

HRESULT CKXCoApp::Create(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // This pointer holds the new object only until QueryInterface has given the caller a reference
    // of its own. If the object lacks the interface asked for, it is released on return.
    platform::ComPtr<CKXCoApp> face;
    const HRESULT hr = platform::CreateComObject(&face);
    return FAILED(hr) ? hr : face->QueryInterface(iid, object);
}

HRESULT CKXCoApp::FinalConstruct() {
    // An object that already has its application is not constructed a second time.
    if (GetAxObject()) return E_FAIL;
    // When memory runs out this is null and goes into Init as it is, so App() returns null and
    // construction still succeeds.
    CKXAxApp* app = new (std::nothrow) CKXAxApp(GetUnknown());
    // Without its application the face answers every call as out of scope.
    (void)Init(app, app);
    return S_OK;
}

void CKXCoApp::FinalRelease() {
    if (CKXAxApp* app = App()) {
        (void)Detach();
        // The link is cut before the application is destroyed. The local pointer is needed because
        // App() reads that same link.
        delete app;
    }
}

// The cast holds because FinalConstruct gives Init a CKXAxApp and nothing else.
CKXAxApp* CKXCoApp::App() const { return static_cast<CKXAxApp*>(GetAxObject()); }

// Serves the getters that do no more than report one const bool of the application; the caller
// passes the member function to read.
HRESULT CKXCoApp::Answer(VARIANT_BOOL* out, bool (CKXAxApp::*read)() const) const {
    KX_CHECK_SCOPE_AND_OUT(App(), out);
    *out = platform::ToVariantBool((App()->*read)());
    return S_OK;
}

// Gives the COM face of a client object. No object is a success with a null face, so a method for
// which absence is an error, such as GetService, has to test for it before calling.
HRESULT CKXCoApp::FaceOf(CKXAxObjectBase* object, const IID& iid, void** face) {
    *face = nullptr;
    if (!object) return S_OK;
    platform::ComPtr<IKXCoObjectInternal> internal;
    const HRESULT hr = object->GetCOMObject(internal.Receive());
    // When the object has no COM face but reported success, that success is returned and `face`
    // stays null.
    if (FAILED(hr) || !internal) return hr;
    return internal->QueryInterface(iid, face);
}

template <typename F>
bool CKXCoApp::WhileBusy(F&& operation) {
    // The result is kept in a local so that the busy state ends before it is returned. A return
    // inside `operation` leaves only the lambda, so the second SetBusy still runs.
    App()->SetBusy(true);
    const bool ok = operation();
    App()->SetBusy(false);
    return ok;
}

// ----- IKXApp -----

HRESULT CKXCoApp::CallZORAsString(const BSTR& request, VARIANT_BOOL isQueryText, BSTR* reply) {
    KX_CHECK_SCOPE_AND_OUT(App(), reply);
    std::u16string text;
    // The out parameter carries the reply text and has no room for a yes or no, so a failed call
    // is reported through the HRESULT.
    if (!App()->CallZORAsString(request.Text(), IsTrue(isQueryText), text)) return E_FAIL;
    *reply = BSTR(std::move(text));
    return S_OK;
}

HRESULT CKXCoApp::CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) {
    KX_CHECK_SCOPE_AND_OUT(App(), canInvoke);
    *canInvoke = platform::ToVariantBool(App()->CanInvokeMethod(method.Text()));
    return S_OK;
}

HRESULT CKXCoApp::ClosePopup(VARIANT_BOOL* closed) {
    KX_CHECK_SCOPE_AND_OUT(App(), closed);
    *closed = platform::ToVariantBool(App()->ClosePopupByX());
    return S_OK;
}

HRESULT CKXCoApp::NewPropertySet(IKXPropertySet** set) {
    // Asks only for the out pointer, not for the application: a property set does not depend on
    // it, so sets can be made after the application has gone.
    KX_CHECK_OUT(set);
    return CKXCoPropertySet::NewCOMPropertySet(set);
}

HRESULT CKXCoApp::GetCommandMgr(IKXCommandManager** commandManager) {
    KX_CHECK_SCOPE_AND_OUT(App(), commandManager);
    (void)App()->GetCommandMgr(commandManager);
    // The result of the call above is dropped, and this assertion checks the outcome instead. The
    // IDispatch form of this method reports a missing manager as E_FAIL.
    KX_ASSERT(*commandManager);
    return S_OK;
}

HRESULT CKXCoApp::GetLocale(IAxLocale** locale) {
    KX_CHECK_SCOPE_AND_OUT(App(), locale);
    return App()->GetLocale(locale);
}

HRESULT CKXCoApp::GetMainView(IKXView** view) {
    KX_CHECK_SCOPE_AND_OUT(App(), view);
    // With no main view this is S_OK and a null view, not an error.
    return FaceOf(App()->GetMainView(), IKXView::kIid, reinterpret_cast<void**>(view));
}

HRESULT CKXCoApp::GetService(const BSTR& name, IKXService** service) {
    KX_CHECK_SCOPE_AND_OUT(App(), service);
    IAxService* found = App()->GetService(name.Text());
    // An unknown name fails here; FaceOf would turn it into a success with a null service.
    if (!found) return E_FAIL;
    return FaceOf(found, IKXService::kIid, reinterpret_cast<void**>(service));
}

HRESULT CKXCoApp::GotoView(const BSTR& view, const BSTR& zone, const BSTR& url, IDispatch* target,
                           VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    platform::ComPtr<IHTMLWindow2> window;
    // No target is allowed, and the application then gets a null window. A target that is given
    // must be a window, or the call fails before the navigation begins.
    if (target) {
        const HRESULT hr = platform::QueryInterfaceTo(target, &window);
        if (FAILED(hr)) return hr;
    }
    *done = platform::ToVariantBool(
        WhileBusy([&] { return App()->GotoView(view.Text(), zone.Text(), url.Text(), window.Get()); }));
    return S_OK;
}

HRESULT CKXCoApp::InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) {
    KX_CHECK_SCOPE(App());
    // The request road adds its keys to the copy, never to the caller's set.
    CKXAxPropertySet copy;
    // A null input stands for an empty set. Whatever the method leaves in the copy is not handed
    // back to the caller.
    if (input) KX_RETURN_IF_FAILED_(CopyOfSet(input, copy));
    // Checked only after the input was copied, so an unreadable set is reported ahead of a null
    // out pointer.
    KX_CHECK_OUT(succeeded);
    *succeeded = platform::ToVariantBool(WhileBusy([&] { return App()->InvokeMethod(method.Text(), copy); }));
    return S_OK;
}

HRESULT CKXCoApp::IsRecording(VARIANT_BOOL* recording) {
    KX_CHECK_SCOPE_AND_OUT(App(), recording);
    *recording = platform::ToVariantBool(App()->IsRecording());
    return S_OK;
}

HRESULT CKXCoApp::SetCAS(IDispatch* automation) {
    KX_CHECK_SCOPE(App());
    if (!automation) return E_INVALIDARG;
    // A second registration is reported by the assertion but still takes effect: the old object is
    // let go and the new one takes its place.
    if (m_spCAS) {
        KX_ASSERT_FAILED_MSG(u"CAS Registration performed twice");
        m_spCAS.Reset();
    }
    (void)platform::QueryInterfaceTo(automation, &m_spCAS);
    // An object without the interface is not refused: m_spCAS then stays empty, and
    // RecorderRefusal deals with that when an event is fired.
    App()->SetCAS(m_spCAS.Get());
    return S_OK;
}

HRESULT CKXCoApp::SetDefaultRPCArgs(IKXPropertySet* args) {
    KX_CHECK_SCOPE(App());
    if (!args) return E_INVALIDARG;
    CKXAxPropertySet copy;
    KX_RETURN_IF_FAILED_(CopyOfSet(args, copy));
    App()->SetDefaultRPCArgs(copy);
    // Puts the contents of the copy back into the caller's set once the application has had it. It
    // has to come last, because the data is moved out of `copy`.
    return CKXCoPropertySet::MoveDataIntoCOM(copy, args);
}

HRESULT CKXCoApp::OpenPopup(const BSTR& url, int16_t height, int16_t width, VARIANT_BOOL fullWindow,
                            VARIANT_BOOL freeWindow) {
    KX_CHECK_SCOPE(App());
    // A string of our own, so that the application works on it and not on the caller's BSTR. The
    // method has no out parameter, so whether the popup opened is not reported.
    std::u16string popupURL = url.Text();
    (void)App()->OpenPopup(popupURL, height, width, IsTrue(fullWindow), IsTrue(freeWindow), true, false);
    return S_OK;
}

HRESULT CKXCoApp::EnableRecording(VARIANT_BOOL enable) {
    KX_CHECK_SCOPE(App());
    App()->EnableRecording(IsTrue(enable));
    return S_OK;
}

HRESULT CKXCoApp::FireRecorderEvent(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                                    IKXPropertySet* args) {
    KX_CHECK_SCOPE(App());
    // A missing CAS object is passed off as S_OK here, while FireRecorderEvent2 reports it as
    // E_FAIL.
    if (const std::optional<HRESULT> refusal = RecorderRefusal(S_OK)) return *refusal;
    const HRESULT hr = m_spCAS->OnRecorderEvent(eventId, object, objectType, args);
    KX_ASSERT(SUCCEEDED(hr));
    return hr;
}

// Tells both recorder methods whether to stop: a value is the HRESULT to return, nullopt means go
// on, and m_spCAS is then set. Recording is tested first, so with recording off both methods
// return E_FAIL whether or not a CAS object is registered.
std::optional<HRESULT> CKXCoApp::RecorderRefusal(HRESULT withoutCAS) const {
    if (!App()->IsRecording()) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_OM, u"CKXAxApp::FireRecorderEvent - Recording is disabled \n");
        return E_FAIL;
    }
    if (!m_spCAS) {
        KX_ASSERT_FAILED_MSG(u"CKXCoApp::FireRecorderEvent - CAS is not set\n");
        return withoutCAS;
    }
    return std::nullopt;
}

HRESULT CKXCoApp::RegisterExtObject(const BSTR& id, IKXExtObject* object) {
    KX_CHECK_SCOPE(App());
    if (!object) return E_INVALIDARG;
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
             u"CKXCoApp::RegisterExtObject(): external objectId: %s is registered!\n", id.Text());
    return App()->RegisterExtObject(id.Text(), object);
}

HRESULT CKXCoApp::UnregisterExtObject(const BSTR& id) {
    KX_CHECK_SCOPE(App());
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
             u"CKXCoApp::UnregisterExtObject(): external objectId: %s is unregistered!\n", id.Text());
    return App()->UnregisterExtObject(id.Text());
}

HRESULT CKXCoApp::SetPopupVisible(VARIANT_BOOL show, VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    *done = platform::ToVariantBool(App()->SetPopupvisible(IsTrue(show), false));
    return S_OK;
}

HRESULT CKXCoApp::IsPopupStarted(VARIANT_BOOL* started) {
    KX_CHECK_SCOPE_AND_OUT(App(), started);
    *started = platform::ToVariantBool(App()->IsPopupStarted());
    return S_OK;
}

HRESULT CKXCoApp::GetTimer(IAxTimer** timer) {
    KX_CHECK_SCOPE_AND_OUT(App(), timer);
    // The temporary pointer lets CopyTo hand the caller a reference of its own.
    return platform::ComPtr<IAxTimer>(App()->GetTimer()).CopyTo(timer);
}

HRESULT CKXCoApp::DumpState(IKXPropertySet** dump) {
    KX_CHECK_OUT(dump);
    // A dump without an application is answered with S_FALSE instead of the usual out-of-scope
    // error.
    if (!App()) return S_FALSE;
    CKXAxPropertySet state;
    (void)App()->DumpState(state);
    platform::ComPtr<IKXPropertySet> set;
    // If no set can be made, the caller still gets S_OK, with no dump.
    if (FAILED(NewPropertySet(set.Receive())) || !set) return S_OK;
    // The state crosses into the COM set as text: one side encodes it and the other decodes it.
    std::u16string text;
    (void)state.EncodeAsString(text, false);
    (void)set->DecodeFromString(BSTR(text));
    *dump = set.Detach();
    return S_OK;
}

HRESULT CKXCoApp::PreFireAccelerator(VARIANT_BOOL* proceed) {
    KX_CHECK_SCOPE_AND_OUT(App(), proceed);
    *proceed = platform::ToVariantBool(App()->PreFireAccelerator());
    return S_OK;
}

// Takes the event's arguments as one flat array of names and values, where FireRecorderEvent takes
// a ready set: {"Name", "A", "Row", "2"} becomes Name=A and Row=2.
HRESULT CKXCoApp::FireRecorderEvent2(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                                     const VARIANT& args) {
    KX_CHECK_SCOPE(App());
    if (const std::optional<HRESULT> refusal = RecorderRefusal(E_FAIL)) return *refusal;

    platform::ComPtr<IKXPropertySet> set;
    KX_RETURN_IF_FAILED_(NewPropertySet(set.Receive()));
    // Script may pass its variable by reference, so the value behind it is examined.
    const VARIANT& value = args.Dereference();
    // An empty argument is valid: the event goes out with an empty set.
    if (value.vt() != VT_EMPTY) {
        const SAFEARRAY* pairs = value.parray();
        // Anything but a one-dimensional array of variants raises the assertion, and the event is
        // still sent with an empty set. Only an odd number of elements, which would leave a name
        // without its value, stops the event.
        if (value.vt() != (VT_ARRAY | VT_VARIANT) || !pairs || pairs->Dimensions() != 1) {
            KX_ASSERT_FAILED();
        } else {
            if (pairs->ElementCount() % 2 != 0) {
                KX_ASSERT_FAILED_MSG(
                    u"Incorrect Recorder Event data in SAFEARRAY.  Must be Name/Value pairs.");
                return E_INVALIDARG;
            }
            // The array need not start at 0: with a lower bound of 1 and four elements the loop
            // reads the pairs (1, 2) and (3, 4).
            int32_t lower = 0;
            (void)pairs->GetLBound(1, &lower);
            const auto count = static_cast<int32_t>(pairs->ElementCount());
            for (int32_t i = 0; i < count; i += 2) {
                VARIANT name;
                VARIANT text;
                VARIANT nameText;
                VARIANT valueText;
                // Both elements are turned into text, so a number such as 5 is recorded as "5". A
                // pair that cannot be read or converted is skipped and the others are kept.
                if (FAILED(pairs->GetElement({lower + i}, &name)) ||
                    FAILED(pairs->GetElement({lower + i + 1}, &text)) ||
                    FAILED(VariantChangeType(&nameText, name, VT_BSTR)) ||
                    FAILED(VariantChangeType(&valueText, text, VT_BSTR))) {
                    KX_ASSERT_FAILED();
                    continue;
                }
                // SetProperty needs somewhere to put its answer, which is not used here.
                VARIANT_BOOL ignored = VARIANT_FALSE;
                (void)set->SetProperty(nameText.bstrVal(), valueText.bstrVal(), &ignored);
            }
        }
    }
    const HRESULT hr = m_spCAS->OnRecorderEvent(eventId, object, objectType, set.Get());
    KX_ASSERT(SUCCEEDED(hr));
    return hr;
}

HRESULT CKXCoApp::NotifyOnIdle(IKXExtObject* object) {
    KX_CHECK_SCOPE(App());
    if (!object) {
        KX_ASSERT_FAILED_MSG(u"External Object passed to NotifyOnIdle is Null\n");
        return E_INVALIDARG;
    }
    // The idle request goes straight to the command manager; the application is asked only for the
    // manager.
    platform::ComPtr<IKXCommandManager> commandManager;
    if (FAILED(App()->GetCommandMgr(commandManager.Receive())) || !commandManager) {
        KX_ASSERT_FAILED_MSG(u"Unable to retrieve valid command manager in NotifyOnIdle\n");
        return E_FAIL;
    }
    return commandManager->NotifyOnIdle(object);
}

HRESULT CKXCoApp::NotifyTimer(int16_t type) {
    KX_CHECK_SCOPE(App());
    return App()->NotifyTimer(type) ? S_OK : E_FAIL;
}

HRESULT CKXCoApp::SetPuloId(const BSTR& id) {
    KX_CHECK_SCOPE(App());
    // Only a null BSTR is refused. An empty but allocated one goes on to the application.
    if (id.IsNull()) {
        KX_ASSERT_FAILED_MSG(u"Invalid Pulo ID argument");
        return E_INVALIDARG;
    }
    return App()->SetPuloId(id.Text());
}

HRESULT CKXCoApp::RegisterMsgSuppressionObject(IKXAppEvents* object) {
    KX_CHECK_SCOPE(App());
    if (!object) {
        KX_ASSERT_FAILED_MSG(u"Invalid IKXAppEvents pointer");
        return E_INVALIDARG;
    }
    return App()->RegisterMsgSuppressionObject(object);
}

HRESULT CKXCoApp::ClearMsgSuppressionObject() {
    KX_CHECK_SCOPE(App());
    return App()->ClearMsgSuppressionObject();
}

HRESULT CKXCoApp::HandleFormSubmitBusyCount(VARIANT_BOOL increment) {
    KX_CHECK_SCOPE(App());
    App()->HandleFormSubmitBusyCount(IsTrue(increment));
    return S_OK;
}

HRESULT CKXCoApp::SetRefreshTB() {
    KX_CHECK_SCOPE(App());
    App()->SetRefreshTB(true);
    return S_OK;
}

HRESULT CKXCoApp::GetLogoffOnDmnChgCfgParam(VARIANT_BOOL* logoff) {
    return Answer(logoff, &CKXAxApp::LogsOffOnDomainChange);
}

HRESULT CKXCoApp::GotoURL(const BSTR& url, VARIANT_BOOL leaveView, VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    // This form has no target, so it navigates the top window and fails when there is none. The
    // script form further down takes its window from the caller.
    platform::ComPtr<IHTMLWindow2> top;
    if (!App()->GetTopWindow(top.Receive()) || !top) return E_FAIL;
    *done = platform::ToVariantBool(
        WhileBusy([&] { return App()->GotoURL(url.Text(), top.Get(), IsTrue(leaveView)); }));
    return S_OK;
}

HRESULT CKXCoApp::IsPlayback(VARIANT_BOOL* playback) { return Answer(playback, &CKXAxApp::IsPlayback); }

HRESULT CKXCoApp::GetUserAgentName(BSTR* userAgent) {
    KX_CHECK_SCOPE_AND_OUT(App(), userAgent);
    *userAgent = BSTR(App()->GetSessionUserAgent());
    return S_OK;
}

HRESULT CKXCoApp::GetLogoffOnTabCloseCfgParam(VARIANT_BOOL* logoff) {
    return Answer(logoff, &CKXAxApp::LogsOffOnTabClose);
}

HRESULT CKXCoApp::GetIgnoreInEvent(VARIANT_BOOL* ignore) { return Answer(ignore, &CKXAxApp::IsBusyHeld); }

HRESULT CKXCoApp::OnNavigateError(IDispatch* browser, const BSTR& url, int32_t status) {
    KX_CHECK_SCOPE(App());
    App()->OnNavigateError(browser, url.Text(), status);
    return S_OK;
}

HRESULT CKXCoApp::OnNavigationEnded(IDispatch* browser, const BSTR& url) {
    KX_CHECK_SCOPE(App());
    App()->OnNavigationEnded(browser, url.Text());
    return S_OK;
}

// ----- IKXAppCC -----

HRESULT CKXCoApp::GetLocalString(const BSTR& key, BSTR* text) {
    KX_CHECK_SCOPE_AND_OUT(App(), text);
    platform::ComPtr<IAxLocale> locale;
    KX_RETURN_IF_FAILED_(App()->GetLocale(locale.Receive()));
    return locale->GetLocalString(key, text);
}

HRESULT CKXCoApp::GetStringFromCache(int32_t index, BSTR* text) {
    KX_CHECK_SCOPE_AND_OUT(App(), text);
    *text = BSTR(App()->GetStringFromCache(index));
    return S_OK;
}

HRESULT CKXCoApp::GetCLSID(CLSTYPE type, CLSID* clsid) {
    // No application is needed, as the answer depends only on `type`.
    KX_CHECK_OUT(clsid);
    switch (type) {
        case GEN_CTRL:
            *clsid = CLSID_KXJGenCtrl;
            return S_OK;
        case LIST_CTRL:
            *clsid = CLSID_KXBriskList;
            return S_OK;
        case TREE_CTRL:
            *clsid = CLSID_KXTreeCtrl;
            return S_OK;
    }
    // The switch has no default, so a number from the caller that is outside the three types ends
    // up here.
    KX_ASSERT_FAILED_MSG(platform::Format(u"Invalid control class type %d", static_cast<int32_t>(type)));
    return E_INVALIDARG;
}

HRESULT CKXCoApp::IsInRTLMode(VARIANT_BOOL* rtl) { return Answer(rtl, &CKXAxApp::IsRTL); }

// ----- IKXAppScript -----

HRESULT CKXCoApp::GetMainView(IDispatch** view) {
    KX_CHECK_SCOPE_AND_OUT(App(), view);
    return FaceOf(App()->GetMainView(), IDispatch::kIid, reinterpret_cast<void**>(view));
}

HRESULT CKXCoApp::GetService(const BSTR& name, IDispatch** service) {
    KX_CHECK_SCOPE_AND_OUT(App(), service);
    platform::ComPtr<IKXService> face;
    // An unknown name has already failed in the typed form, so a null face after this means that
    // the service has no COM face.
    KX_RETURN_IF_FAILED_(GetService(name, face.Receive()));
    return face ? face->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(service)) : S_OK;
}

HRESULT CKXCoApp::GotoView(const BSTR& view, const BSTR& zone, const BSTR& url, const VARIANT& target,
                           VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    // Script names no frame with null or a number; a left-out argument is refused.
    const VARIANT& frame = target.Dereference();
    IDispatch* window = nullptr;
    // An object is passed on as it is, and a null object also means no frame. Null and 32-bit
    // numbers leave `window` null; an empty variant is a type mismatch.
    if (frame.vt() == VT_DISPATCH) {
        window = frame.pdispVal();
    } else if (frame.vt() != VT_NULL && frame.vt() != VT_I4) {
        return DISP_E_TYPEMISMATCH;
    }
    // The IDispatch argument selects the typed form, which checks that the object is a window and
    // keeps the application busy meanwhile.
    return GotoView(view, zone, url, window, done);
}

HRESULT CKXCoApp::AddToolbar(IDispatch* toolbar) {
    KX_CHECK_SCOPE(App());
    platform::ComPtr<IKXToolbar> registered;
    // A null or foreign object returns here, so the application is only handed a real toolbar.
    KX_RETURN_IF_FAILED_(PageObject(toolbar, true, registered));
    App()->AddToolbar(registered.Get());
    return S_OK;
}

HRESULT CKXCoApp::GetBusObj(const BSTR& name, IDispatch** busObj) {
    KX_CHECK_SCOPE_AND_OUT(App(), busObj);
    // An unknown name gives S_OK and a null object, unlike GetService, which fails.
    return FaceOf(App()->GetBusObjByName(name.Text()), IDispatch::kIid, reinterpret_cast<void**>(busObj));
}

HRESULT CKXCoApp::GetPageURL(BSTR* url) {
    KX_CHECK_SCOPE_AND_OUT(App(), url);
    *url = BSTR(App()->GetPageURL());
    return S_OK;
}

HRESULT CKXCoApp::GetProfileAttr(const BSTR& name, BSTR* value) {
    KX_CHECK_SCOPE_AND_OUT(App(), value);
    std::u16string text;
    // A missing attribute reads as empty text with S_OK, so script cannot tell it from one that is
    // set to nothing. Clearing drops whatever the failed call may have left.
    if (!App()->GetProfileAttr(name.Text(), text)) text.clear();
    *value = BSTR(std::move(text));
    return S_OK;
}

HRESULT CKXCoApp::GetToolbarAt(int16_t index, IKXToolbar** toolbar) {
    KX_CHECK_SCOPE_AND_OUT(App(), toolbar);
    App()->GetToolbarAt(index, toolbar);
    return S_OK;
}

HRESULT CKXCoApp::GetToolbarByName(const BSTR& name, IKXToolbar** toolbar) {
    KX_CHECK_SCOPE_AND_OUT(App(), toolbar);
    App()->GetToolbarByName(name.Text(), toolbar);
    return S_OK;
}

HRESULT CKXCoApp::GetView(const BSTR& zone, IDispatch** view) {
    KX_CHECK_SCOPE_AND_OUT(App(), view);
    return FaceOf(App()->GetView(zone.Text()), IDispatch::kIid, reinterpret_cast<void**>(view));
}

HRESULT CKXCoApp::GetViewFrame(IDispatch** frame) {
    KX_CHECK_SCOPE_AND_OUT(App(), frame);
    platform::ComPtr<IHTMLWindow2> window;
    // No view frame is a normal answer: S_OK without an object.
    if (!App()->GetViewFrame(window.Receive()) || !window) return S_OK;
    return window->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(frame));
}

HRESULT CKXCoApp::GotoURL(const BSTR& url, IDispatch* target, VARIANT_BOOL leaveView, VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    platform::ComPtr<IHTMLWindow2> window;
    // The target must be given here, while GotoView accepts none.
    KX_RETURN_IF_FAILED_(PageObject(target, true, window));
    *done = platform::ToVariantBool(
        WhileBusy([&] { return App()->GotoURL(url.Text(), window.Get(), IsTrue(leaveView)); }));
    return S_OK;
}

HRESULT CKXCoApp::HideBrowserFrame(const BSTR& frame, VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    *done = platform::ToVariantBool(App()->HideBrowserFrame(frame.Text()));
    return S_OK;
}

HRESULT CKXCoApp::OnUnload(VARIANT_BOOL logOut) {
    KX_CHECK_SCOPE(App());
    App()->OnUnload(IsTrue(logOut) ? AxUnloadMode::Logoff : AxUnloadMode::Unload);
    // Let go only after the application has unloaded, so that recorder events fired during the
    // unload still find their receiver. Events after this point are turned away by
    // RecorderRefusal.
    m_spCAS.Reset();
    return S_OK;
}

HRESULT CKXCoApp::ProcessRPCInfo(const BSTR& reply, VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    *done = platform::ToVariantBool(App()->ProcessRPCInfo(reply.Text()));
    return S_OK;
}

HRESULT CKXCoApp::InvokeAppletMethod(const BSTR& viewId, const BSTR& applet, const BSTR& method,
                                     IKXPropertySetScript* input, VARIANT_BOOL* succeeded) {
    KX_CHECK_SCOPE_AND_OUT(App(), succeeded);
    // Unlike InvokeMethod, which reads a null input as an empty set, this method refuses it.
    if (!input) return E_INVALIDARG;
    CKXAxPropertySet copy;
    platform::ComPtr<IKXPropertySet> set;
    // A script object that is no property set stands for an empty input.
    if (SUCCEEDED(platform::QueryInterfaceTo(input, &set))) KX_RETURN_IF_FAILED_(CopyOfSet(set.Get(), copy));
    *succeeded =
        platform::ToVariantBool(App()->InvokeAppletMethod(viewId.Text(), applet.Text(), method.Text(), copy));
    return S_OK;
}

HRESULT CKXCoApp::InvokeControlMethod(const BSTR& viewId, const BSTR& applet, const BSTR& control,
                                      VARIANT_BOOL* succeeded) {
    KX_CHECK_SCOPE_AND_OUT(App(), succeeded);
    // When event processing does not start, the control method is not run and EndEventProcessing
    // is not called. The caller gets S_OK, and `succeeded` stays as the check above left it.
    if (!App()->StartEventProcessing(App())) return S_OK;
    // The outcome is kept because it is needed twice: to end the event processing and to answer
    // the caller.
    const bool ok = App()->InvokeControlMethod(viewId.Text(), applet.Text(), control.Text());
    (void)App()->EndEventProcessing(ok);
    *succeeded = platform::ToVariantBool(ok);
    return S_OK;
}

HRESULT CKXCoApp::InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) {
    // `succeeded` is not checked here because the typed form called at the end does it.
    KX_CHECK_SCOPE(App());
    const VARIANT& value = input.Dereference();
    platform::ComPtr<IKXPropertySet> set;
    // An object must be a property set, and a null object counts as no input, as do an empty and a
    // null variant. Numbers, text and other types are refused.
    if (value.vt() == VT_DISPATCH) {
        if (value.pdispVal()) KX_RETURN_IF_FAILED_(platform::QueryInterfaceTo(value.pdispVal(), &set));
    } else if (value.vt() != VT_EMPTY && value.vt() != VT_NULL) {
        return DISP_E_TYPEMISMATCH;
    }
    return InvokeMethod(method, set.Get(), succeeded);
}

HRESULT CKXCoApp::PreloadLayout(const BSTR& layoutType, const BSTR& name, int32_t cacheId,
                                VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    *done = platform::ToVariantBool(App()->PreloadLayout(layoutType.Text(), name.Text(), cacheId));
    return S_OK;
}

HRESULT CKXCoApp::SetAlarmMgr(IDispatch* alarmManager) {
    KX_CHECK_SCOPE(App());
    if (!alarmManager) return E_INVALIDARG;
    App()->SetAlarmMgr(alarmManager);
    return S_OK;
}

HRESULT CKXCoApp::SetHistoryNavInProgress(int16_t position) {
    KX_CHECK_SCOPE(App());
    App()->SetHistoryNavInProgress(position);
    return S_OK;
}

HRESULT CKXCoApp::SetLayoutLoaded(const BSTR& layoutType, const BSTR& name, IDispatch* frame,
                                  const BSTR& extraInfo) {
    KX_CHECK_SCOPE(App());
    platform::ComPtr<IHTMLWindow2> window;
    // The frame must be a window: a null or other object is refused before the layout is reported
    // as loaded.
    KX_RETURN_IF_FAILED_(PageObject(frame, true, window));
    App()->SetLayoutLoaded(layoutType.Text(), name.Text(), window.Get(), extraInfo.Text());
    return S_OK;
}

HRESULT CKXCoApp::SetLayoutUnloaded(const BSTR& layoutType, const BSTR& name) {
    KX_CHECK_SCOPE(App());
    App()->SetLayoutUnloaded(layoutType.Text(), name.Text());
    return S_OK;
}

HRESULT CKXCoApp::SetMenu(IKXMenu* menu) {
    KX_CHECK_SCOPE(App());
    if (!menu) return E_INVALIDARG;
    App()->SetMenu(menu);
    return S_OK;
}

HRESULT CKXCoApp::SetProfileAttr(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    *done = platform::ToVariantBool(App()->SetProfileAttr(name.Text(), value.Text()));
    return S_OK;
}

HRESULT CKXCoApp::SetThreadbar(IKXThreadBar* threadbar) {
    KX_CHECK_SCOPE(App());
    if (!threadbar) return E_INVALIDARG;
    App()->SetThreadbar(threadbar);
    return S_OK;
}

HRESULT CKXCoApp::get_shadow(IDispatch** shadow) {
    KX_CHECK_SCOPE_AND_OUT(App(), shadow);
    return App()->GetShadow(shadow);
}

HRESULT CKXCoApp::put_shadow(IDispatch* shadow) {
    KX_CHECK_SCOPE(App());
    // Null is not refused here, unlike in SetMenu and SetThreadbar, but passed on to the
    // application.
    App()->SetShadow(shadow);
    return S_OK;
}

HRESULT CKXCoApp::ShowBrowserFrame(const BSTR& frame, const BSTR& rows, const BSTR& columns,
                                   VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    *done = platform::ToVariantBool(App()->ShowBrowserFrame(frame.Text(), rows.Text(), columns.Text()));
    return S_OK;
}

HRESULT CKXCoApp::SubmitForm(IDispatch* form, VARIANT_BOOL setUpOnly, VARIANT_BOOL* done) {
    KX_CHECK_SCOPE_AND_OUT(App(), done);
    platform::ComPtr<IHTMLFormElement> formElement;
    // The application gets the form only after it has proved to be an HTML form element.
    KX_RETURN_IF_FAILED_(PageObject(form, true, formElement));
    *done = platform::ToVariantBool(App()->SubmitForm(formElement.Get(), IsTrue(setUpOnly)));
    return S_OK;
}

HRESULT CKXCoApp::get_ZORCount(int32_t* count) {
    KX_CHECK_SCOPE_AND_OUT(App(), count);
    // The count is the server's text, read whole: one that is no number of 32 bits is refused, never cut.
    const std::optional<int64_t> value = platform::ParseInt64(App()->GetRequestCountText());
    // Parsing with 64 bits makes an overflow visible: 2147483648 is read correctly and then
    // refused, since it is one above INT32_MAX.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXCoApp::get_ZORCount - the request count \"%s\" is no 32-bit number",
                 App()->GetRequestCountText());
        return DISP_E_OVERFLOW;
    }
    *count = static_cast<int32_t>(*value);
    return S_OK;
}

HRESULT CKXCoApp::put_ZORCount(int32_t count) {
    KX_CHECK_SCOPE(App());
    App()->SetRequestCount(count);
    return S_OK;
}

HRESULT CKXCoApp::NewPropertySet(IKXPropertySetScript** set) {
    // Like the typed form, this works without an application.
    KX_CHECK_OUT(set);
    return CKXCoPropertySet::NewCOMPropertySetScript(set);
}

HRESULT CKXCoApp::GetTimer(IDispatch** timer) {
    KX_CHECK_SCOPE_AND_OUT(App(), timer);
    platform::ComPtr<IAxTimer> performanceTimer;
    // The type of the local pointer selects the typed overload. Its reference then passes to the
    // caller through Detach, so no further one is added.
    KX_RETURN_IF_FAILED_(GetTimer(performanceTimer.Receive()));
    *timer = performanceTimer.Detach();
    return S_OK;
}

HRESULT CKXCoApp::ShowMessage(const BSTR& type, const BSTR& text, VARIANT_BOOL* result) {
    KX_CHECK_SCOPE_AND_OUT(App(), result);
    *result = VARIANT_TRUE;
    // An alert answers true, as there is nothing to decline. An unknown type also keeps that
    // answer and raises the assertion.
    if (type == u"MSGBOX_ALERT") {
        (void)App()->AlertMessage(text.Text(), 0);
    } else if (type == u"MSGBOX_CONFIRM") {
        // Only OK confirms: a box that could not be put asked nothing, and the page must not go on.
        *result = platform::ToVariantBool(App()->ConfirmMessage(text.Text()) == kOkButton);
    } else {
        KX_ASSERT_FAILED_MSG(u"Invalid type argument to CKXCoApp::MessageBox\n");
    }
    return S_OK;
}

HRESULT CKXCoApp::GetCommandMgr(IDispatch** commandManager) {
    KX_CHECK_SCOPE_AND_OUT(App(), commandManager);
    platform::ComPtr<IKXCommandManager> manager;
    (void)App()->GetCommandMgr(manager.Receive());
    // Script gets a failure instead of a null manager it might go on to use.
    if (!manager) return E_FAIL;
    *commandManager = manager.Detach();
    return S_OK;
}

HRESULT CKXCoApp::SetThreadbarSpan(IDispatch* span) {
    KX_CHECK_SCOPE(App());
    // A null span returns without the assertion below, which is left for objects that are not page
    // elements.
    if (!span) return E_INVALIDARG;
    platform::ComPtr<IHTMLElement> element;
    if (const HRESULT hr = PageObject(span, true, element); FAILED(hr)) {
        KX_ASSERT_FAILED_MSG(u"failed to retrieve html element.");
        return hr;
    }
    App()->SetThreadbarSpan(element.Get());
    return S_OK;
}

HRESULT CKXCoApp::GetLocale(IDispatch** locale) {
    KX_CHECK_SCOPE_AND_OUT(App(), locale);
    platform::ComPtr<IAxLocale> axLocale;
    KX_RETURN_IF_FAILED_(GetLocale(axLocale.Receive()));
    *locale = axLocale.Detach();
    return S_OK;
}

HRESULT CKXCoApp::ClearMessage() {
    KX_CHECK_SCOPE(App());
    App()->ClearMessage();
    return S_OK;
}

HRESULT CKXCoApp::ShowModalDialog(const BSTR& url, const VARIANT& argument, const VARIANT& options,
                                  VARIANT* result) {
    KX_CHECK_SCOPE_AND_OUT(App(), result);
    return App()->ShowModalDialog(url.Text(), argument, options, result);
}

HRESULT CKXCoApp::KrvlTrace(int32_t category, const BSTR& message) {
    // The message is the trace line's format: a "%" in it would read arguments there are none of.
    std::u16string text = message.Text();
    // The text "50% done" is traced as "50  done". Replacing one character with one keeps the
    // length.
    std::replace(text.begin(), text.end(), u'%', u' ');
    KX_TRACE(category, TRACE_AREA_JAVA, text);
    return S_OK;
}

HRESULT CKXCoApp::DoRefresh() {
    KX_CHECK_SCOPE(App());
    return App()->OnNonRpcReply() ? S_OK : E_FAIL;
}

// ----- IKXAutomation -----

HRESULT CKXCoApp::GetParent(IKXAutomation** parent) {
    // The application is the root of the automation objects, so it names no parent and still
    // succeeds.
    KX_CHECK_SCOPE_AND_OUT(App(), parent);
    return S_OK;
}

HRESULT CKXCoApp::GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) {
    KX_CHECK_SCOPE_AND_OUT(App(), child);
    // The child, and the answer when there is none, come from the application unchanged.
    return App()->GetChild(type, name.Text(), child);
}

HRESULT CKXCoApp::GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) {
    KX_CHECK_SCOPE_AND_OUT(App(), names);
    CKXAtlStringArray children;
    if (!App()->GetChildNames(type, children)) return OLE_E_PROMPTSAVECANCELLED;
    *names = platform::ToBstrArray(children);
    return S_OK;
}

// Answers by exact name and leaves its second and third parameters unused. The value's type
// depends on the property: ObjType and LastOperationTime are 32-bit numbers, the others text.
HRESULT CKXCoApp::GetProperty(const BSTR& name, const VARIANT&, int16_t, VARIANT* value) {
    KX_CHECK_SCOPE_AND_OUT(App(), value);
    CKXAxApp& app = *App();
    if (name == u"Name") {
        *value = VARIANT(BSTR(app.GetName()));
    } else if (name == u"ObjType") {
        *value = VARIANT(static_cast<int32_t>(OBJTYPE_APPLICATION));
    } else if (name == u"DisplayName") {
        *value = VARIANT(BSTR(app.GetDisplayName()));
    } else if (name == u"ActiveViewName") {
        // With no main view the call still succeeds and no name is stored, so GetAllProperties
        // keeps a row for this property.
        if (IAxView* view = app.GetMainView()) *value = VARIANT(BSTR(view->GetName()));
    } else if (name == u"LastOperationTime") {
        platform::ComPtr<IKXCommandManager> commandManager;
        (void)app.GetCommandMgr(commandManager.Receive());
        // The time is kept by the command manager, so without one this property fails, while the
        // others do not need it.
        if (!commandManager) return E_FAIL;
        int32_t time = 0;
        KX_RETURN_IF_FAILED_(commandManager->GetLastOperationTime(&time));
        *value = VARIANT(time);
    } else if (name == u"PuloID") {
        *value = VARIANT(BSTR(app.GetPuloId()));
    } else if (name == u"SessionID") {
        *value = VARIANT(BSTR(app.GetSessionId()));
    } else {
        // Any other name fails, so a caller can tell an unknown property from an empty one.
        return OLE_E_WRONGCOMPOBJ;
    }
    return S_OK;
}

HRESULT CKXCoApp::GetAllProperties(VARIANT* properties) {
    KX_CHECK_SCOPE_AND_OUT(App(), properties);
    struct Pair {
        // A view is enough, because the names are literals that outlive the table.
        std::u16string_view name;
        VARIANT value;
    };
    std::vector<Pair> pairs;
    for (std::u16string_view name : {u"Name", u"DisplayName", u"ActiveViewName"}) {
        VARIANT value;
        // A property that fails is left out, which is why the pairs are collected before the table
        // gets its size.
        if (SUCCEEDED(GetProperty(BSTR(name), VARIANT(), 0, &value)))
            pairs.push_back({name, std::move(value)});
    }
    // One row for each property and two columns, both counted from 0: three properties make a 3 by
    // 2 table with the name at [row, 0] and the value at [row, 1].
    SAFEARRAY table(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(pairs.size()), 0}, SAFEARRAYBOUND{2, 0});
    for (size_t row = 0; row < pairs.size(); ++row) {
        const auto index = static_cast<int32_t>(row);
        KX_RETURN_IF_FAILED_(table.PutElement({index, 0}, VARIANT(BSTR(pairs[row].name))));
        KX_RETURN_IF_FAILED_(table.PutElement({index, 1}, pairs[row].value));
    }
    *properties = VARIANT(std::move(table));
    return S_OK;
}

HRESULT CKXCoApp::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) {
    KX_CHECK_SCOPE_AND_OUT(App(), result);
    // The command manager's timers leave out the time the test tool's request takes.
    (void)App()->NotifyTimer(0);
    // The result is held back so that the closing NotifyTimer runs after a failed request too.
    const HRESULT hr = App()->HandleAccelRequest(request, param);
    (void)App()->NotifyTimer(1);
    return hr;
}

// ----- IOleObject -----

HRESULT CKXCoApp::SetClientSite(IOleClientSite* site) {
    KX_CHECK_SCOPE(App());
    if (!site) {
        // The page takes the application's element away as it goes. A page whose script did not unload
        // the application (it never started, or its script failed to load) has it unload now, so that
        // it lets go of what keeps it alive and is freed with its page.
        App()->OnUnload(AxUnloadMode::Unload);
        return S_OK;
    }
    platform::ComPtr<IOleContainer> container;
    platform::ComPtr<IHTMLDocument2> document;
    // A site without a container, or whose container is no HTML document, is accepted with S_OK
    // and ignored. The application therefore gets document and site together or neither.
    if (FAILED(site->GetContainer(container.Receive())) || !container || FAILED(container.As(&document)) ||
        !document) {
        return S_OK;
    }
    App()->SetDocument(document.Get());
    App()->SetClientSite(site);
    return S_OK;
}

HRESULT CKXCoApp::GetClientSite(IOleClientSite** site) {
    // The site went to the application in SetClientSite; this method succeeds without handing it
    // out.
    KX_CHECK_OUT(site);
    return S_OK;
}
