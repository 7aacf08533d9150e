// The applet's controls that page objects host instead of the native field control: custom controls,
// which implement the custom-control interface and hear the applet's notifications, and Java applets,
// driven through their script methods and, for test automation, through their automation wrapper.
#include "app/axapp.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/faces.h"
#include "platform/base/format.h"
#include "platform/com/dispatch_call.h"
#include "views/axapplet.h"
#include "views/axview.h"

// Binds the control to the object hosted in the page element whose id is its input name. Each
// failure leaves the control without a custom-control interface and m_bHasCC as it was; only a
// successful bind goes on to the highlight notification and the automation entry.
void CKXAxApplet::CreateCustomControl(CKXAxControl* control) {
    if (!control) {
        KX_ASSERT_FAILED();
        return;
    }
    platform::ComPtr<IHTMLElement> element;
    // An element absent from the page ends the bind without an assertion, unlike an element that
    // is there but hosts no object.
    if (!GetElementById(control->m_inputName, element.Receive()) || !element) return;
    const platform::ComPtr<IDispatch> object = GetHostedObject(element.Get());
    if (!object) {
        KX_ASSERT_FAILED_MSG(u"Cannot get custom control object");
        return;
    }
    // The pointer of an earlier bind is let go before the query, so a failure cannot leave the
    // control talking to the previous object.
    control->m_spCCCtrl.Reset();
    if (FAILED(object.As(&control->m_spCCCtrl)) || !control->m_spCCCtrl) {
        control->m_spCCCtrl.Reset();
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IKXCustomControl)");
        return;
    }
    // Operation 7 is the highlight notification. The new object has heard nothing yet, so it is
    // given the control's current highlight state at once.
    NotifyCustomControl(*control, 7, VARIANT(platform::ToVariantBool(control->m_bHighlight)));
    m_bHasCC = true;

    // The control is fully bound by now. What follows only lists it for test automation, so a
    // return from here on costs the control nothing.
    if (!GetAxApp().HasCAS()) return;
    platform::ComPtr<IKXAutomation> automation;
    platform::ComPtr<IKXCoObjectInternal> face;
    // The interface is queried only as a test of whether the object supports automation; the
    // object itself is what gets added as the child. Lacking it is merely traced.
    if (FAILED(object.As(&automation)) || !automation) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxApplet::CreateCustomControl(): QI for IKXAutomation failed for control %s.",
                 control->GetName());
        return;
    }
    if (SUCCEEDED(GetCOMObject(face.Receive())) && face)
        (void)face->AddChild(OBJTYPE_CONTROL, BSTR(control->GetName()), object.Get());
}

// Works on the page element itself, asked for IDispatch, because the applet's script methods are
// called through it. The automation wrapper is set up before "initialize" is called.
void CKXAxApplet::InitJavaControl(CKXAxControl* control) {
    if (!control) {
        KX_ASSERT_FAILED();
        return;
    }
    platform::ComPtr<IHTMLElement> element;
    platform::ComPtr<IDispatch> javaApplet;
    if (!GetElementById(control->m_inputName, element.Receive()) || !element ||
        FAILED(element.As(&javaApplet)) || !javaApplet) {
        KX_ASSERT_FAILED_MSG(u"Error getting java applet element");
        return;
    }
    const std::u16string viewName = m_pView ? m_pView->GetName() : std::u16string(u"NULL");
    // Every format passed here must take three strings in this order: control, view, applet. The
    // view reads "NULL" when the applet has no view.
    const auto report = [&](std::u16string_view format) {
        KX_ASSERT_FAILED_MSG(platform::Format(format, control->GetName(), viewName, GetName()));
    };

    // The automation wrapper only matters to a test tool.
    if (GetAxApp().HasCAS())
        [&] {
            // The wrapper has its own element, named after the control's: input name "abc" gives
            // "Ax_abc". The returns in this block leave only the lambda, so a missing or
            // unsuitable wrapper is reported and the Java control is still initialized below.
            platform::ComPtr<IHTMLElement> wrapperElement;
            if (!GetElementById(u"Ax_" + control->m_inputName, wrapperElement.Receive()) || !wrapperElement) {
                report(u"Unable to get Automation AxWrapper for Java Control [%s], View [%s], Applet [%s]");
                return;
            }
            // The wrapper is an OBJECT element hosting the bridge; the element itself may answer too.
            const platform::ComPtr<IUnknown> wrapper = GetHostedObjectOrElement(wrapperElement.Get());
            control->m_spJavaAutomation.Reset();
            if (FAILED(wrapper.As(&control->m_spJavaAutomation)) || !control->m_spJavaAutomation) {
                report(
                    u"Unable to get IKXJavaAutomation interface from AxWrapper for Java Control [%s], View "
                    u"[%s], "
                    u"Applet [%s]");
                return;
            }
            platform::ComPtr<IKXCoObjectInternal> face;
            if (FAILED(GetCOMObject(face.Receive())) || !face) {
                report(
                    u"Unable to get Applet's Base interface for Java Control [%s], View [%s], Applet [%s]");
                return;
            }
            // The wrapper is told its parent, names and Java applet before it is added to the face
            // as a child, so it is already described when it gets listed there.
            platform::ComPtr<IKXAutomation> parent;
            if (FAILED(face.As(&parent)) || !parent) {
                report(
                    u"Unable to get Applet's IKXAutomation interface for Java Control [%s], View [%s], "
                    u"Applet [%s]");
                return;
            }
            (void)control->m_spJavaAutomation->SetAutomationProperties(
                BSTR(control->GetName()), BSTR(control->m_inputName), parent.Get(),
                BSTR(control->m_displayName), javaApplet.Get());
            // The face receives the wrapper, not the Java applet, as the control's child, and only
            // if the wrapper offers both automation and IDispatch.
            platform::ComPtr<IKXAutomation> wrapperAutomation;
            platform::ComPtr<IDispatch> wrapperDispatch;
            if (FAILED(wrapper.As(&wrapperAutomation)) || !wrapperAutomation ||
                FAILED(wrapper.As(&wrapperDispatch)) || !wrapperDispatch) {
                report(
                    u"Unable to get IKXAutomation interface of Automation AxWrapper for Java Control [%s], "
                    u"View [%s], Applet [%s]");
                return;
            }
            (void)face->AddChild(OBJTYPE_CONTROL, BSTR(control->GetName()), wrapperDispatch.Get());
        }();

    if (FAILED(platform::InvokeByName(javaApplet.Get(), u"initialize", {})))
        report(u"Unable to initialize Java Control [%s], View [%s], Applet [%s]");
}

// Finds the Java applet by id, then by name, and calls its "populate" method. False means there
// was no document or no such element; a failed "populate" is reported but still returns true.
bool CKXAxApplet::InitJavaApplet(std::u16string_view inputName) {
    const auto report = [&] {
        KX_ASSERT_FAILED_MSG(u"Error initializing Java applet " + std::u16string(inputName) + u" in " +
                             GetName());
    };
    platform::ComPtr<IHTMLDocument3> document;
    if (!m_spDoc || FAILED(m_spDoc.As(&document)) || !document) {
        report();
        return false;
    }
    platform::ComPtr<IDispatch> javaApplet;
    platform::ComPtr<IHTMLElement> element;
    if (SUCCEEDED(document->getElementById(BSTR(inputName), element.Receive())) && element) {
        if (FAILED(element.As(&javaApplet))) report();
    } else {
        // An applet declared by its NAME attribute only.
        platform::ComPtr<IHTMLElementCollection> named;
        if (FAILED(document->getElementsByName(BSTR(inputName), named.Receive())) || !named) {
            report();
            return false;
        }
        // Index 0 takes the first match when several elements share the name.
        if (FAILED(named->item(VARIANT(BSTR(inputName)), VARIANT(int32_t{0}), javaApplet.Receive())) ||
            !javaApplet) {
            report();
            return false;
        }
    }
    // The null test comes first, so "populate" is never called on an element that gave no
    // IDispatch.
    if (!javaApplet || FAILED(platform::InvokeByName(javaApplet.Get(), u"populate", {}))) report();
    return true;
}
