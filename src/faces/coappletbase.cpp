/*
 * Carries calls made on the COM faces of an applet over to the CKXAxApplet behind them and turns
 * the answers into VARIANT_BOOLs, BSTRs, VARIANTs or further faces. A method looks the applet up
 * for the call at hand, checks it and its out pointer, and only then uses it. Calls that run
 * applet behaviour are bracketed by an EventScope, which must be found open first and is told the
 * outcome afterwards. The plain, list and tree faces share the template; the latter two add
 * control events and the child types they hold.
 */
#include "faces/coappletbase.h"

#include <array>
#include <string_view>

#include "app/axapp.h"
#include "app/iaxcontrolowner.h"
#include "faces/colistapplet.h"
#include "faces/cotreeapplet.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/cmcomcro.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/class_factory.h"
#include "platform/com/safearray.h"
#include "platform/page/html_dom.h"
#include "views/axapplet.h"
#include "views/axview.h"

using faces::ApplicationOf;
using faces::EventScope;
using faces::FaceOf;
using faces::IsTrue;
using platform::ToVariantBool;

namespace {

// GetChartControl looks the chart up by this element id. Its trace text spells the same id out, so
// the two have to change together.
constexpr std::u16string_view kChartElementId = u"K_HTMLChartAx";

// The application replays a user's action for as long as one replayed click runs.
class PlaybackScope {
public:
    // The playback flag is switched on and off, not counted. A scope nested in another would clear
    // it while the outer one still runs, so scopes must not overlap on one application.
    explicit PlaybackScope(CKXAxApp& app) : m_app(app) { m_app.SetPlayback(true); }
    ~PlaybackScope() { m_app.SetPlayback(false); }
    PlaybackScope(const PlaybackScope&) = delete;
    PlaybackScope& operator=(const PlaybackScope&) = delete;

private:
    // Held by reference, so the application must outlive the scope; the destructor still calls it.
    CKXAxApp& m_app;
};

}  // namespace

template <typename Derived, typename... Interfaces>
CKXAxApplet* CKXCoAppletBase<Derived, Interfaces...>::Applet() const {
    // The cast gives null both for a face without an object and for one whose object is not an
    // applet, so callers have one case to test before they use the pointer.
    return dynamic_cast<CKXAxApplet*>(this->GetAxObject());
}

// ----- IKXApplet -----

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::CanInvokeMethod(const BSTR& method,
                                                                 VARIANT_BOOL* canInvoke) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, canInvoke);
    *canInvoke = ToVariantBool(applet->CanInvokeMethod(method.Text()));
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetActiveControl(IKXControl** control) {
    KX_CHECK_OUT(control);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    return FaceOf(applet->GetActiveControl(), control);
}

// Three overloads of GetBusComp differ only in the interface they hand out. The type of the out
// pointer selects the FaceOf that serves it, while the applet is asked in the same way.
template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetBusComp(IKXBusComp** busComp) {
    KX_CHECK_OUT(busComp);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    return FaceOf(applet->GetBusComp(), busComp);
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::InvokeMethod(const BSTR& method, IKXPropertySet* input,
                                                              VARIANT_BOOL* succeeded) {
    CKXAxPropertySet arguments;
    // The input is copied before the applet and `succeeded` are checked, so a bad input set
    // returns its own error and leaves `succeeded` unwritten. The applet works on the local copy
    // and not on the caller's set.
    if (const HRESULT hr = faces::CopyInputSet(input, arguments); FAILED(hr)) return hr;
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, succeeded);
    EventScope gate(ApplicationOf(*this), applet);
    // A closed gate is no error for the caller: the method does not run and the answer is still
    // S_OK. Whether the method did its work shows in `succeeded`, not in the HRESULT.
    if (!gate.IsOpen()) return S_OK;
    const bool ok = applet->InvokeMethod(method.Text(), arguments);
    gate.End(ok);
    *succeeded = ToVariantBool(ok);
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::SetControlHighlight(const BSTR& controlName, VARIANT_BOOL on,
                                                                     VARIANT_BOOL* done) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, done);
    *done = ToVariantBool(applet->SetControlHighlight(controlName.Text(), IsTrue(on)));
    return S_OK;
}

// ----- IKXAppletCC -----

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetUIProperty(AppletPropEnum /*type*/, VARIANT* /*value*/) {
    // No UI property can be read through this face: the call fails for whatever type is asked and
    // leaves `value` untouched.
    return E_FAIL;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::SetUIProperty(AppletPropEnum /*type*/,
                                                               const VARIANT& /*value*/) {
    return E_FAIL;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::AssociateUIControl(const BSTR& controlName,
                                                                    VARIANT_BOOL* done) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, done);
    *done = ToVariantBool(applet->AssociateUIControl(controlName.Text()));
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::DisassociateUIControl(const BSTR& controlName,
                                                                       VARIANT_BOOL* done) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, done);
    *done = ToVariantBool(applet->DisassociateUIControl(controlName.Text()));
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetApplication(IKXAppCC** application) {
    KX_CHECK_OUT(application);
    // The applet is needed here only for the scope check; the application itself comes from the
    // face.
    KX_CHECK_SCOPE(Applet());
    CKXAxApp* app = ApplicationOf(*this);
    if (!app) {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    return FaceOf(app, application);
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetBusComp(IKXBusCompCC** busComp) {
    KX_CHECK_OUT(busComp);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    return FaceOf(applet->GetBusComp(), busComp);
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::SetFirstButtonFocus(VARIANT_BOOL* done) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, done);
    *done = ToVariantBool(applet->SetFirstButtonFocus());
    return S_OK;
}

// ----- IKXAppletScript -----

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetControl(const BSTR& name, IDispatch** control) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, control);
    return FaceOf(applet->GetControl(name.Text()), control);
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetActiveMode(BSTR* mode) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, mode);
    *mode = BSTR(applet->GetActiveMode());
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetBusComp(IDispatch** busComp) {
    KX_CHECK_OUT(busComp);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    return FaceOf(applet->GetBusComp(), busComp);
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetControlElement(const BSTR& name, IDispatch** element) {
    CKXAxApplet* applet = Applet();
    // Scope is checked before the out pointer, so when both are bad the caller gets the scope
    // error.
    KX_CHECK_SCOPE(applet);
    if (!element) return E_POINTER;
    *element = nullptr;
    platform::ComPtr<IHTMLElement> found;
    // A control without an element is an ordinary answer: S_OK with a null `element`, so callers
    // have to test the pointer as well as the result.
    if (!applet->GetControlElement(name.Text(), found.Receive()) || !found) return S_OK;
    // QueryInterface adds the reference that the caller receives; `found` releases its own when
    // the method returns.
    return found->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(element));
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetControlValueByName(const BSTR& name, BSTR* value) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, value);
    *value = BSTR(applet->GetControlValueByName(name.Text()));
    return S_OK;
}

// The applet's own result is dropped: S_OK means that the call reached the applet, not that the
// control took the value.
template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::SetControlValueByName(const BSTR& name, const BSTR& value) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    (void)applet->SetControlValueByName(name.Text(), value.Text());
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::get_shadow(IDispatch** shadow) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE_AND_OUT(applet, shadow);
    (void)applet->GetShadow(shadow);
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::put_shadow(const VARIANT& shadow) {
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    platform::ComPtr<IDispatch> object;
    // The argument is converted before the applet is touched, so one that cannot be converted
    // leaves the present shadow in place.
    if (const HRESULT hr = faces::ShadowArgument(shadow, object); FAILED(hr)) return hr;
    applet->SetShadow(object.Get());
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::InvokeMethod(const BSTR& method, const VARIANT& input,
                                                              VARIANT_BOOL* succeeded) {
    platform::ComPtr<IKXPropertySet> set;
    if (const HRESULT hr = faces::ScriptInputSet(input, set); FAILED(hr)) return hr;
    // The typed pointer selects the IKXPropertySet overload, which does the scope checks and the
    // gating. `set` holds its reference until that call is back.
    return InvokeMethod(method, set.Get(), succeeded);
}

// ----- IKXAutomation -----

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetParent(IKXAutomation** parent) {
    KX_CHECK_OUT(parent);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    return FaceOf(applet->GetView(), parent);
}

// Gives two answers: the chart through `chart`, with a reference the caller owns, and its name as
// the result. An empty name does not mean that there is no chart, since a chart whose name cannot
// be read is still handed out; callers test both.
template <typename Derived, typename... Interfaces>
std::u16string CKXCoAppletBase<Derived, Interfaces...>::GetChartControl(IKXAutomation** chart) {
    CKXAxApplet* applet = Applet();
    // This exit comes before `*chart` is cleared, so the caller must pass a pointer that is
    // already null, as a fresh ComPtr provides.
    if (FAILED(KXCheckInScope(applet)) || !chart) return {};
    *chart = nullptr;
    platform::ComPtr<IHTMLElement> element;
    if (!applet->GetElementById(kChartElementId, element.Receive()) || !element) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"CKXCoAppletBase::GetChartControl - GetElementById('K_HTMLChartAx')\n");
        return {};
    }
    // The element itself is asked first; only when it does not offer IKXAutomation is the object
    // it hosts tried.
    platform::ComPtr<IKXAutomation> automation = element.As<IKXAutomation>();
    // An OBJECT element answers for the object it hosts.
    if (!automation) automation = GetHostedControl<IKXAutomation>(element.Get());
    if (!automation) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"CKXCoAppletBase::GetChartControl - QueryInterface IKXAutomation\n");
        return {};
    }
    VARIANT value;
    VARIANT text;
    std::u16string name;
    // Both steps must succeed for a name: the chart answers the property, and the answer converts
    // to text. Otherwise `name` stays empty and the chart is returned all the same.
    if (SUCCEEDED(automation->GetProperty(BSTR(u"GetChartName"), VARIANT(), 0, &value)) &&
        SUCCEEDED(VariantChangeType(&text, value, VT_BSTR)))
        name = text.bstrVal().Text();
    *chart = automation.Detach();
    return name;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetChild(AUTO_OBJECTTYPE type, const BSTR& name,
                                                          IKXAutomation** child) {
    // Only the chart is resolved here; other types go to the base class, before the scope check of
    // this method.
    if (type != OBJTYPE_CHARTCONTROL) return CKXCoObjectBase::GetChild(type, name, child);
    KX_CHECK_SCOPE_AND_OUT(Applet(), child);
    // An empty name is refused before the lookup. GetChartControl returns an empty text for an
    // unnamed chart, so comparing "" with it would wrongly match that chart.
    if (!name.IsEmpty()) {
        platform::ComPtr<IKXAutomation> chart;
        if (GetChartControl(chart.Receive()) == name.Text() && chart) {
            *child = chart.Detach();
            return S_OK;
        }
    }
    KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
             u"CKXCoAppletBase::GetChild - Invalid child name for type \"ChartControl\"\n");
    // Nothing here concerns a rectangle: the code is the answer for a chart name that is empty or
    // does not match.
    return OLE_E_INVALIDRECT;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) {
    KX_CHECK_SCOPE(Applet());
    if (!names) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    // HasChildMapOf lets the list and tree faces add their own control types, so
    // OBJTYPE_TREECONTROL goes to the base class on a tree face but is refused by the next test on
    // a list face.
    if (type == OBJTYPE_MENU || type == OBJTYPE_CONTROL || HasChildMapOf(type))
        return CKXCoObjectBase::GetChildNames(type, names);
    if (type != OBJTYPE_CHARTCONTROL) return OLE_E_PROMPTSAVECANCELLED;
    platform::ComPtr<IKXAutomation> chart;
    const std::u16string name = GetChartControl(chart.Receive());
    // A chart without a name counts as none here, since there is nothing to list. The call still
    // returns S_OK and `names` is not filled.
    if (chart && !name.empty()) {
        *names = VARIANT(BSTR(name));
    } else {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_UICOMP, u"CKXCoAppletBase::GetChildNames - No Chartcontrol \n");
    }
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetProperty(const BSTR& name, const VARIANT& /*auxParams*/,
                                                             int16_t /*auxCount*/, VARIANT* value) {
    KX_CHECK_OUT(value);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    // A view into the caller's `name`, valid for the length of this call. The comparisons below
    // are exact, so "name" does not find "Name".
    const std::u16string_view property = name.Text();
    if (property == u"Name") {
        *value = VARIANT(BSTR(applet->GetName()));
    } else if (property == u"ObjType") {
        *value = VARIANT(static_cast<int32_t>(OBJTYPE_APPLET));
    } else if (property == u"DisplayName") {
        *value = VARIANT(BSTR(applet->GetTitle()));
    } else if (property == u"AppletType") {
        *value = VARIANT(BSTR(applet->GetAppletType()));
    } else if (property == u"IsPopupApplet") {
        *value = VARIANT(ToVariantBool(applet->GetParentApplet() != nullptr));
    } else if (property == u"ActiveControlName") {
        // An applet may have no active control; the property is then an empty text, not an error.
        CKXAxControl* control = applet->GetActiveControl();
        *value = VARIANT(BSTR(control ? control->GetName() : std::u16string()));
    } else if (property == u"ButtonNames" || property == u"ButtonHTMLIds" ||
               property == u"ButtonDisplayNames" || property == u"ButtonStates") {
        // The four button properties share one path: the requested name is passed on and decides
        // what the applet puts in the list.
        CKXAtlStringArray list;
        (void)applet->GetButtonProperty(property, list);
        *value = platform::ToBstrArray(list);
    } else if (property == u"RowCounter") {
        *value = VARIANT(BSTR(applet->GetRowCounter()));
    } else if (property == u"HtmlID") {
        *value = VARIANT(BSTR(applet->GetHighlightElementId()));
    } else {
        // The answer for an unknown property name; test tools see this code, not a general
        // failure.
        return OLE_E_STATIC;
    }
    return S_OK;
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::GetAllProperties(VARIANT* properties) {
    KX_CHECK_SCOPE(Applet());
    // The table is shorter than what GetProperty answers: "ButtonHTMLIds", "RowCounter" and
    // "HtmlID" can be read only by name. A property added there appears here only when it is
    // listed too.
    return faces::GetPropertyTable(
        static_cast<IKXAutomation&>(*this),
        {u"Name", u"DisplayName", u"AppletType", u"ObjType", u"IsPopupApplet", u"ActiveControlName",
         u"ButtonNames", u"ButtonDisplayNames", u"ButtonStates"},
        properties);
}

template <typename Derived, typename... Interfaces>
HRESULT CKXCoAppletBase<Derived, Interfaces...>::HandleAutoRequest(AUTO_REQID request, const VARIANT& param,
                                                                   VARIANT* /*result*/) {
    CKXAxApplet* applet = Applet();
    // A detached face, or one made through its class object, has no application to tell.
    KX_CHECK_SCOPE(applet);
    CKXAxApp* app = ApplicationOf(*this);
    if (!app) {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    // The command manager's timers leave out the time a test tool's request takes.
    (void)app->NotifyTimer(0);
    // Stays the result when the gate is closed or the applet reports failure; only a request that
    // was carried out changes it to S_OK. There must be no return from here to the closing
    // NotifyTimer(1), or the timers would miss the end of the request.
    HRESULT hr = OLE_E_INVALIDHWND;
    // The parameter may arrive by reference, so its type is tested on the value it refers to.
    const VARIANT& value = param.Dereference();
    if (request == REQID_SETFOCUS) {
        EventScope gate(app, applet);
        if (gate.IsOpen()) {
            CKXAxPropertySet input;
            const bool ok = applet->InvokeMethod(u"OnFocus", input);
            gate.End(ok);
            if (ok) hr = S_OK;
        }
    } else if (request == REQID_BUTTONCLICK && value.vt() == VT_BSTR) {
        EventScope gate(app, applet);
        if (gate.IsOpen()) {
            bool ok = false;
            {
                // The inner block ends playback before gate.End runs, so the flag covers the click
                // alone. `ok` is declared outside to survive the block.
                PlaybackScope playback(*app);
                ok = applet->InvokeControlMethod(value.bstrVal().Text());
            }
            gate.End(ok);
            if (ok) hr = S_OK;
        }
    } else {
        // Reached by unknown requests and also by a button click whose parameter is not a text.
        KX_ASSERT_FAILED();
        hr = OLE_E_STATIC;
    }
    (void)app->NotifyTimer(1);
    return hr;
}

// ----- The three applet faces -----

HRESULT CKXCoApplet::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoApplet>(iid, object);
}

HRESULT CKXCoListApplet::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoListApplet>(iid, object);
}

// Names the child types that GetChildNames passes to the base class for a list face, besides menus
// and controls.
bool CKXCoListApplet::HasChildMapOf(AUTO_OBJECTTYPE type) const {
    return type == OBJTYPE_LISTCONTROL || type == OBJTYPE_ALPHATABCONTROL;
}

HRESULT CKXCoListApplet::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                        VARIANT_BOOL* proceed) {
    KX_CHECK_OUT(proceed);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    // A cast across to a second interface of the applet's class: an applet that does not implement
    // it cannot take list events and answers E_NOTIMPL.
    auto* owner = dynamic_cast<IAxListControlOwner*>(applet);
    if (!owner) return E_NOTIMPL;
    // The lambda captures locals and parameters by reference, so it may be run only while this
    // call lasts.
    return faces::ForwardControlEvent(ApplicationOf(*this), applet, proceed, [&] {
        return owner->OnControlEvent(event, data, callbackId, proceed);
    });
}

HRESULT CKXCoListApplet::StringToFormatted(const VARIANT& data, VARIANT* formatted) {
    // There is no scope check: without an applet the cast yields null too, and the answer is
    // E_NOTIMPL.
    auto* owner = dynamic_cast<IAxListControlOwner*>(Applet());
    return owner ? owner->StringToFormatted(data, formatted) : E_NOTIMPL;
}

HRESULT CKXCoTreeApplet::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoTreeApplet>(iid, object);
}

bool CKXCoTreeApplet::HasChildMapOf(AUTO_OBJECTTYPE type) const { return type == OBJTYPE_TREECONTROL; }

HRESULT CKXCoTreeApplet::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t /*callbackId*/,
                                        VARIANT_BOOL* proceed) {
    KX_CHECK_OUT(proceed);
    CKXAxApplet* applet = Applet();
    KX_CHECK_SCOPE(applet);
    auto* owner = dynamic_cast<IAxTreeControlOwner*>(applet);
    if (!owner) return E_NOTIMPL;
    EventScope gate(ApplicationOf(*this), applet);
    if (!gate.IsOpen()) return S_OK;
    bool handled = false;
    // The test relies on the enum order: the tree's item events must stay contiguous from
    // EVENT_COLLAPSEITEM to EVENT_SELECTITEM. An event outside the range never reaches the owner
    // and is answered with S_OK and a false `proceed`.
    if (event >= EVENT_COLLAPSEITEM && event <= EVENT_SELECTITEM) {
        const VARIANT& item = data.Dereference();
        if (item.vt() != VT_BSTR) return DISP_E_TYPEMISMATCH;
        handled = owner->OnControlEvent(event, item.bstrVal().Text());
    }
    *proceed = ToVariantBool(handled);
    gate.End(handled);
    return S_OK;
}

HRESULT CKXCoTreeApplet::StringToFormatted(const VARIANT& /*data*/, VARIANT* /*formatted*/) { return S_OK; }

// The template's members are defined in this source file, so each face needs its instantiation
// here to link. The interface list must repeat the base class of the face exactly, order included:
// IKXControlUI comes first for the list face but after the script interface for the tree face, and
// another order would be a different type.
template class CKXCoAppletBase<CKXCoApplet, IKXApplet, IKXAppletCC, platform::DispatchImpl<IKXAppletScript>,
                               IKXAutomation, faces::FaceObjectSafety>;
template class CKXCoAppletBase<CKXCoListApplet, IKXControlUI, IKXApplet, IKXAppletCC,
                               platform::DispatchImpl<IKXAppletScript>, IKXAutomation,
                               faces::FaceObjectSafety>;
template class CKXCoAppletBase<CKXCoTreeApplet, IKXApplet, IKXAppletCC,
                               platform::DispatchImpl<IKXAppletScript>, IKXControlUI, IKXAutomation,
                               faces::FaceObjectSafety>;
