// The application's script shadow and the test tool's recorder: the shadow's events before and after each
// application method, the client's own answer to CanInvokeMethod, and the recorder events handed to the
// test-automation object while recording is on.
#include "app/axapp.h"
#include "app/iaxview.h"
#include "foundation/axshadowquestion.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/base/text.h"

namespace {

constexpr std::u16string_view kMoveIntoNewCOMFailed =
    u"CKXAxApp::FirePreInvokeMethod - method call CKXCoPropertySet::MoveDataIntoNewCOM failed.";

// The shadow gets its own writable copy of the method's input, so that nothing it changes reaches the
// request, as a script object whose methods it can call.
HRESULT CopyForShadow(const CKXAxPropertySet& input, platform::ComPtr<IDispatch>& scriptSet) {
    CKXAxPropertySet copy(input);
    platform::ComPtr<IKXPropertySet> set;
    HRESULT hr = CKXCoPropertySet::MoveDataIntoNewCOM(copy, set.Receive());
    if (SUCCEEDED(hr)) hr = set.As(&scriptSet);
    if (FAILED(hr)) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, kMoveIntoNewCOMFailed);
    }
    return hr;
}

}  // namespace

bool CKXAxApp::FirePreInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input, bool& handled) {
    handled = false;
    if (!m_spShadow) return true;

    platform::ComPtr<IDispatch> set;
    if (FAILED(CopyForShadow(input, set))) return false;

    const VARIANT args[] = {VARIANT(BSTR(method)), VARIANT(set.Get())};
    const ShadowAnswer answer = AskShadow(m_spShadow.Get(), u"OnPreInvokeMethod", args, ShadowFault::Refuse);
    if (answer.failed)
        KX_ASSERT_FAILED_MSG(
            u"CKXAxApp::InvokeMethod - method call JKXApplicationShadow::OnPreInvokeMethod failed\n");
    if (!answer.allowed) return false;
    if (!answer.answered) return true;
    // Only a text answers: anything else means the shadow's handler went wrong.
    if (answer.value.vt() != VT_BSTR) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::InvokeMethod - method call JKXApplicationShadow::OnPreInvokeMethod failed");
        return false;
    }
    handled = answer.value.bstrVal() == u"CancelOperation";
    return true;
}

bool CKXAxApp::FireInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input) {
    if (!m_spShadow) return true;

    platform::ComPtr<IDispatch> set;
    if (FAILED(CopyForShadow(input, set))) return false;

    const VARIANT args[] = {VARIANT(BSTR(method)), VARIANT(set.Get())};
    if (AskShadow(m_spShadow.Get(), u"OnInvokeMethod", args, ShadowFault::Refuse).allowed) return true;
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
             u"CKXAxApp::InvokeMethod - method call JKXApplicationShadow::OnInvokeMethod failed");
    return false;
}

bool CKXAxApp::CanInvokeMethod(std::u16string_view method) {
    if (!platform::EqualsNoCase(method, u"SaveQuery") && !platform::EqualsNoCase(method, u"SaveQueryAs"))
        return true;
    if (!m_pMainView || m_pMainView->GetViewType() != u"TASK") return true;
    // A task view saves queries only from an applet that allows it.
    IAxApplet* activeApplet = m_pMainView->GetActiveApplet();
    return !activeApplet || activeApplet->GetIemFlag() == u"Y";
}

void CKXAxApp::SetCAS(IKXCAS* cas) {
    if (!cas) {
        KX_ASSERT_FAILED();
        return;
    }
    if (m_spCAS) {
        KX_ASSERT_FAILED();
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApp::SetCAS - m_spCAS is not NULL. Should never set CAS more than once.");
    }
    m_spCAS = cas;
}

bool CKXAxApp::GetCAS(IKXCAS** cas) {
    if (!m_spCAS) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetCAS - CAS object is not set.");
        return false;
    }
    if (!cas) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetCAS - out parameter cannot be NULL.");
        return false;
    }
    return SUCCEEDED(m_spCAS.CopyTo(cas));
}

bool CKXAxApp::FireRecorderEvent(AUTO_REQID eventId, CKXAxObjectBase* eventObject, AUTO_OBJECTTYPE objectType,
                                 const CKXAxPropertySet* args) {
    if (!m_bEnableRecording) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_OM, u"CKXAxApp::FireRecorderEvent - Recording is disabled ");
        return false;
    }
    if (!eventObject) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::FireRecorderEvent - pEventObj is NULL!");
        return false;
    }
    if (!m_spCAS) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::FireRecorderEvent - CAS is not set\n");
        return false;
    }

    // The reports name the focus event whatever the event is, as test tools have always read them.
    platform::ComPtr<IKXCoObjectInternal> face;
    if (FAILED(eventObject->GetCOMObject(face.Receive())) || !face) {
        KX_ASSERT_FAILED_MSG(u"SetFocus event - cannot get IKXApplet wrapper class\n");
        return false;
    }
    platform::ComPtr<IKXAutomation> automation;
    if (FAILED(face.As(&automation)) || !automation) {
        KX_ASSERT_FAILED_MSG(u"Cannot get IKXAutomation interface when firing SetFocus event\n");
        return false;
    }

    platform::ComPtr<IKXPropertySet> wrappedArgs;
    if (args && FAILED(CKXCoPropertySet::ShareConstDataWithNewCOM(*args, wrappedArgs.Receive()))) {
        KX_ASSERT_FAILED();
        wrappedArgs.Reset();
    }
    // The tool's answer does not change what the user did.
    (void)m_spCAS->OnRecorderEvent(eventId, automation.Get(), objectType, wrappedArgs.Get());
    return true;
}
