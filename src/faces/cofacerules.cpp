/*
 * Holds the rules the script faces share: turning client objects into faces, reading script
 * arguments, bracketing events and busy periods, answering object safety queries and building
 * property tables for test tools. The argument helpers separate "nothing given", which succeeds
 * with a null or empty result, from a wrong type, which fails. The two scope classes undo in their
 * destructors what their constructors began, so early returns need no cleanup.
 */
#include "faces/cofacerules.h"

#include <utility>
#include <vector>

#include "app/axapp.h"
#include "app/iaxcontrolowner.h"
#include "foundation/axobjectbase.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/cmcomcro.h"
#include "foundation/copropertyset.h"
#include "platform/com/safearray.h"

namespace faces {

// Null when the face has no parent or the parent is not the application, so the result needs a
// check.
CKXAxApp* ApplicationOf(const CKXCoObjectBase& face) {
    return dynamic_cast<CKXAxApp*>(face.GetParentObject());
}

HRESULT FaceOf(CKXAxObjectBase* object, const IID& iid, void** face) {
    *face = nullptr;
    // No object is a valid answer: the caller gets S_OK with a null face.
    if (!object) return S_OK;
    platform::ComPtr<IKXCoObjectInternal> internal;
    HRESULT hr = object->GetCOMObject(internal.Receive());
    // The local pointer drops its reference on return, so the caller owns just the one that
    // QueryInterface adds.
    if (SUCCEEDED(hr)) hr = internal->QueryInterface(iid, face);
    if (FAILED(hr)) KX_ASSERT_FAILED();
    return hr;
}

HRESULT CopyInputSet(IKXPropertySet* input, CKXAxPropertySet& copy) {
    if (!input) {
        // Resets the target, so content from earlier use cannot pass for input.
        copy = CKXAxPropertySet();
        return S_OK;
    }
    const CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(input);
    if (!data) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to get property set class\n");
        return E_FAIL;
    }
    copy = *data;
    return S_OK;
}

HRESULT ScriptInputSet(const VARIANT& input, platform::ComPtr<IKXPropertySet>& set) {
    set.Reset();
    const VARIANT& value = input.Dereference();
    switch (value.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            return S_OK;
        case VT_DISPATCH: {
            // VBScript's Nothing arrives as VT_DISPATCH with a null pointer, so it must count as
            // no input, just like VT_EMPTY and VT_NULL.
            if (!value.pdispVal()) return S_OK;
            const HRESULT hr = platform::QueryInterfaceTo(value.pdispVal(), &set);
            if (FAILED(hr)) KX_ASSERT_FAILED();
            return hr;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ShadowArgument(const VARIANT& shadow, platform::ComPtr<IDispatch>& object) {
    object.Reset();
    const VARIANT& value = shadow.Dereference();
    // Only an explicit null clears the argument; VT_EMPTY, which ScriptInputSet accepts, is a type
    // mismatch here.
    if (value.vt() == VT_NULL) return S_OK;
    if (value.vt() != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    object = platform::ComPtr<IDispatch>(value.pdispVal());
    return S_OK;
}

// ----- The event gate and the busy bracket -----

EventScope::EventScope(CKXAxApp* application, CKXAxObjectBase* caller) {
    if (!application) {
        KX_ASSERT_FAILED();
        return;
    }
    // On refusal m_pApp stays null, so End and the destructor do nothing and no unmatched
    // EndEventProcessing is sent.
    if (!application->StartEventProcessing(caller)) return;
    m_pApp = application;
    m_call.emplace(*application);
}

EventScope::~EventScope() { End(false); }

void EventScope::End(bool succeeded) {
    // The pointer is cleared before the call, so processing ends once: after End(true) the
    // destructor's End(false) finds null.
    if (CKXAxApp* application = std::exchange(m_pApp, nullptr))
        (void)application->EndEventProcessing(succeeded);
}

BusyScope::BusyScope(CKXAxApp& application) : m_app(application) { m_app.SetBusy(true); }

BusyScope::~BusyScope() { m_app.SetBusy(false); }

HRESULT ForwardToReceiver(const CKXCoObjectBase& face, EVENTTYPE event, const VARIANT& data,
                          int16_t callbackId, VARIANT_BOOL* proceed) {
    KX_CHECK_OUT(proceed);
    CKXAxObjectBase* object = face.GetAxObject();
    KX_CHECK_SCOPE(object);
    auto* receiver = dynamic_cast<IAxControlEventReceiver*>(object);
    if (!receiver) return E_NOTIMPL;
    return ForwardControlEvent(ApplicationOf(face), object, proceed,
                               [&] { return receiver->OnControlEvent(event, data, callbackId, proceed); });
}

// ----- IObjectSafety -----

bool FaceObjectSafety::Answers(const IID& iid) {
    // The smart pointer releases the reference gained by the query; only its success matters.
    platform::ComPtr<IUnknown> answered;
    return SUCCEEDED(QueryInterface(iid, reinterpret_cast<void**>(answered.Receive())));
}

HRESULT FaceObjectSafety::GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported, uint32_t* enabled) {
    if (!supported || !enabled) return E_POINTER;
    *supported = 0;
    *enabled = 0;
    if (!Answers(iid)) return E_NOINTERFACE;
    *supported = kSupported;
    *enabled = m_enabled;
    return S_OK;
}

HRESULT FaceObjectSafety::SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t enabled) {
    // One unsupported bit in the mask rejects the whole request and leaves the options as they
    // were.
    if (mask & ~kSupported) return E_FAIL;
    if (!Answers(iid)) return E_NOINTERFACE;
    // Only bits in the mask change: with m_enabled 1, mask 2 and enabled 2 the result is 3. The
    // options are held once for the object, so setting them through one interface affects what is
    // reported for the others.
    m_enabled = (m_enabled & ~mask) | (enabled & mask);
    return S_OK;
}

// ----- Test tools -----

HRESULT GetPropertyTable(IKXAutomation& face, std::initializer_list<std::u16string_view> names,
                         VARIANT* table) {
    // Rows are gathered first because the array needs its size when built. Names whose property
    // cannot be read are skipped: three names with one failure give two rows, each with the name
    // in column 0 and the value in column 1.
    std::vector<std::pair<std::u16string_view, VARIANT>> rows;
    for (std::u16string_view name : names) {
        VARIANT value;
        if (SUCCEEDED(face.GetProperty(BSTR(name), VARIANT(), 0, &value)))
            rows.emplace_back(name, std::move(value));
    }
    SAFEARRAY array(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(rows.size()), 0}, SAFEARRAYBOUND{2, 0});
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto row = static_cast<int32_t>(i);
        HRESULT hr = array.PutElement({row, 0}, VARIANT(BSTR(rows[i].first)));
        if (SUCCEEDED(hr)) hr = array.PutElement({row, 1}, rows[i].second);
        if (FAILED(hr)) return hr;
    }
    if (!table) return E_POINTER;
    *table = VARIANT(std::move(array));
    return S_OK;
}

}  // namespace faces
