/*
 * Answers script, native code and test tools from the one bound CKXAxView, found again on each
 * call. Applet lookups by name share AppletByName, which differs only in the interface it asks
 * for, and FaceOf turns the view's inner objects into their COM faces. For test tools GetParent
 * leads up to the application, GetChild and GetChildNames lead down to the applets, and
 * GetAllProperties builds its table on the same automation interface that GetProperty serves.
 */
#include "faces/coview.h"

#include <string_view>

#include "app/axapp.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/cmcomcro.h"
#include "platform/com/class_factory.h"
#include "platform/com/safearray.h"
#include "views/axview.h"

using faces::FaceOf;
using platform::ToVariantBool;

HRESULT CKXCoView::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoView>(iid, object);
}

CKXAxView* CKXCoView::View() const { return dynamic_cast<CKXAxView*>(GetAxObject()); }

// The caller's pointer type must match the interface named by `iid`, since the cast to void**
// hides any mismatch. A null name is only asserted; the lookup still goes on with the name's text.
HRESULT CKXCoView::AppletByName(const BSTR& name, const IID& iid, void** applet) {
    if (name.IsNull()) KX_ASSERT_FAILED();
    KX_CHECK_OUT(applet);
    CKXAxView* view = View();
    KX_CHECK_SCOPE(view);
    return FaceOf(view->GetApplet(name.Text()), iid, applet);
}

// ----- IKXView -----

HRESULT CKXCoView::GetActiveApplet(IKXApplet** applet) {
    KX_CHECK_OUT(applet);
    CKXAxView* view = View();
    KX_CHECK_SCOPE(view);
    return FaceOf(view->GetActiveApplet(), applet);
}

HRESULT CKXCoView::GetApplet(const BSTR& name, IKXApplet** applet) {
    return AppletByName(name, IKXApplet::kIid, reinterpret_cast<void**>(applet));
}

// S_OK means only that the view was asked; whether the applet became active is told by `done`.
HRESULT CKXCoView::SetActiveAppletByName(const BSTR& name, VARIANT_BOOL popup, VARIANT_BOOL* done) {
    if (name.IsNull()) KX_ASSERT_FAILED();
    KX_CHECK_OUT(done);
    CKXAxView* view = View();
    KX_CHECK_SCOPE(view);
    *done = ToVariantBool(view->SetActiveAppletByName(name.Text(), faces::IsTrue(popup)));
    return S_OK;
}

// ----- IKXViewScript -----

HRESULT CKXCoView::GetActiveApplet(IDispatch** applet) {
    KX_CHECK_OUT(applet);
    CKXAxView* view = View();
    KX_CHECK_SCOPE(view);
    return FaceOf(view->GetActiveApplet(), applet);
}

HRESULT CKXCoView::GetBusObj(IDispatch** busObj) {
    KX_CHECK_OUT(busObj);
    CKXAxView* view = View();
    KX_CHECK_SCOPE(view);
    return FaceOf(view->GetBusObj(), busObj);
}

HRESULT CKXCoView::GetApplet(const BSTR& name, IDispatch** applet) {
    return AppletByName(name, IDispatch::kIid, reinterpret_cast<void**>(applet));
}

// ----- IKXAutomation -----

HRESULT CKXCoView::GetParent(IKXAutomation** parent) {
    // The view itself serves only as a guard here: an unbound face is refused although the parent
    // comes from the application.
    KX_CHECK_SCOPE_AND_OUT(View(), parent);
    CKXAxApp* app = faces::ApplicationOf(*this);
    if (!app) return E_FAIL;
    return FaceOf(app, parent);
}

// Checks run in a fixed order: object type first, then the name, then the output pointer. So a
// wrong type gives OLE_E_PROMPTSAVECANCELLED even when the name is empty or `child` is null.
HRESULT CKXCoView::GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) {
    KX_CHECK_SCOPE(View());
    if (type != OBJTYPE_APPLET) return OLE_E_PROMPTSAVECANCELLED;
    if (name.IsEmpty()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"CKXCoView::GetChild - Invalid child name for type \"Applet\"\n");
        return OLE_E_INVALIDRECT;
    }
    if (!child) return E_POINTER;
    return AppletByName(name, IKXAutomation::kIid, reinterpret_cast<void**>(child));
}

HRESULT CKXCoView::GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) {
    CKXAxView* view = View();
    KX_CHECK_SCOPE(view);
    if (type != OBJTYPE_APPLET) return OLE_E_PROMPTSAVECANCELLED;
    CKXAtlStringArray applets;
    view->GetAppletNames(applets);
    // With no applets the call succeeds and leaves `names` as it was, so a caller has to
    // initialise the variant beforehand.
    if (!names || applets.IsEmpty()) return S_OK;
    *names = platform::ToBstrArray(applets);
    return S_OK;
}

HRESULT CKXCoView::GetProperty(const BSTR& name, const VARIANT& /*auxParams*/, int16_t /*auxCount*/,
                               VARIANT* value) {
    CKXAxView* view = View();
    KX_CHECK_SCOPE(view);
    const std::u16string_view property = name.Text();
    // The answer is gathered here and moved out last. An unknown name therefore gives
    // OLE_E_WRONGCOMPOBJ even when `value` is null, E_POINTER is kept for known names, and a
    // failed call leaves `value` untouched.
    VARIANT answer;
    if (property == u"Name") {
        answer = VARIANT(BSTR(view->GetName()));
    } else if (property == u"DisplayName") {
        answer = VARIANT(BSTR(view->GetDisplayName()));
    } else if (property == u"ObjType") {
        answer = VARIANT(static_cast<int32_t>(OBJTYPE_VIEW));
    } else if (property == u"ActiveAppletName") {
        // Having no active applet is not an error: the answer is then an empty string.
        CKXAxApplet* active = view->GetActiveApplet();
        if (!active) KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXCoView::GetProperty - No Active Applet\n");
        answer = VARIANT(BSTR(active ? active->GetName() : std::u16string()));
    } else if (property == u"CacheSource") {
        CKXAxApp* app = faces::ApplicationOf(*this);
        answer = VARIANT(BSTR(app ? app->GetViewCacheSource() : std::u16string()));
    } else if (property == u"ViewType") {
        answer = VARIANT(BSTR(view->GetViewType()));
    } else if (property == u"KarvTaskViewTitle") {
        answer = VARIANT(BSTR(view->GetTaskViewTitle()));
    } else if (property == u"KarvTaskStepTitle") {
        answer = VARIANT(BSTR(view->GetTaskStepTitle()));
    } else if (property == u"ActiveTask") {
        answer = VARIANT(BSTR(view->GetActiveTask()));
    } else {
        return OLE_E_WRONGCOMPOBJ;
    }
    if (!value) return E_POINTER;
    *value = std::move(answer);
    return S_OK;
}

// Lists four properties only; the others that GetProperty knows, such as ViewType or ActiveTask,
// have to be asked for by name.
HRESULT CKXCoView::GetAllProperties(VARIANT* properties) {
    KX_CHECK_SCOPE(View());
    return faces::GetPropertyTable(static_cast<IKXAutomation&>(*this),
                                   {u"Name", u"ObjType", u"DisplayName", u"ActiveAppletName"}, properties);
}

HRESULT CKXCoView::HandleAutoRequest(AUTO_REQID /*request*/, const VARIANT& /*param*/, VARIANT* /*result*/) {
    return OLE_E_STATIC;
}
