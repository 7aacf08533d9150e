// The rules every script face of a client object follows, in one place: how a face finds its application,
// hands out the face of another client object, takes property sets and shadows from its callers, passes
// the application's event gate and busy bracket, and answers IObjectSafety. The detachment and out-pointer
// guards themselves are the argument checks of foundation/cmcomcro.h (KX_CHECK_SCOPE, KX_CHECK_OUT).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "app/axapp.h"
#include "app/coobjectbase.h"
#include "foundation/axconsttables.h"
#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/object_safety.h"
#include "platform/com/variant.h"

class CKXAxObjectBase;

namespace faces {

// A BOOL argument counts as true only when it is VARIANT_TRUE.
constexpr bool IsTrue(VARIANT_BOOL value) { return value == VARIANT_TRUE; }

// The application a bound face works for; null for a face made through its class object.
CKXAxApp* ApplicationOf(const CKXCoObjectBase& face);

// The script face of `object` queried for `iid`: the query's result, a failed query also reported. No
// object gives S_OK with a null face.
HRESULT FaceOf(CKXAxObjectBase* object, const IID& iid, void** face);
template <typename I>
HRESULT FaceOf(CKXAxObjectBase* object, I** face) {
    return FaceOf(object, I::kIid, reinterpret_cast<void**>(face));
}

// A typed property-set argument: a deep copy of the caller's set, so that the call never changes it, or an
// empty set for null. E_FAIL, traced, when the set's data cannot be had.
HRESULT CopyInputSet(IKXPropertySet* input, CKXAxPropertySet& copy);

// A script's property-set argument: empty, null and a null object give no set; an object must be a
// property set (the failed query's result, reported); any other type is DISP_E_TYPEMISMATCH.
HRESULT ScriptInputSet(const VARIANT& input, platform::ComPtr<IKXPropertySet>& set);

// A shadow put as a VARIANT: an object (which may be null) or NULL; any other type, EMPTY included, is
// DISP_E_TYPEMISMATCH.
HRESULT ShadowArgument(const VARIANT& shadow, platform::ComPtr<IDispatch>& object);

// The application's event gate around one action of a user or a tool: opened with the client object the
// action is for, ended with the action's success. A scope left without End ends the processing as a
// failure, so that the busy state never stays raised. An action the gate let in is a client object's call
// (CKXAxApp::ObjectCall) until the scope is left: what replaces or deletes client objects waits for it.
class EventScope {
public:
    // A face without application is always refused.
    EventScope(CKXAxApp* application, CKXAxObjectBase* caller);
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

    bool IsOpen() const { return m_pApp != nullptr; }
    void End(bool succeeded);

private:
    CKXAxApp* m_pApp = nullptr;
    std::optional<CKXAxApp::ObjectCall> m_call;
};

// A native control's event handed to `handler` (which writes its answer into `proceed`) through the event
// gate for `caller`; the processing ends with the answer. A refused event is answered no, as `proceed`
// was set before. The handler's failure is reported and answered.
template <typename Handler>
HRESULT ForwardControlEvent(CKXAxApp* application, CKXAxObjectBase* caller, VARIANT_BOOL* proceed,
                            Handler&& handler) {
    EventScope gate(application, caller);
    if (!gate.IsOpen()) return S_OK;
    const HRESULT hr = handler();
    if (FAILED(hr)) KX_ASSERT_FAILED();
    gate.End(*proceed == VARIANT_TRUE);
    return hr;
}

// IKXControlUI::OnControlEvent of a face whose client object receives every event of its control
// (IAxControlEventReceiver): the guards, then the forwarding above; E_NOTIMPL when the client object is
// no receiver.
HRESULT ForwardToReceiver(const CKXCoObjectBase& face, EVENTTYPE event, const VARIANT& data,
                          int16_t callbackId, VARIANT_BOOL* proceed);

// The application busy for the length of a face call; the busy state counts, so a call inside an event
// that is already busy leaves that state as it found it.
class BusyScope {
public:
    explicit BusyScope(CKXAxApp& application);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CKXAxApp& m_app;
};

// IObjectSafety of every face: both options supported, none enabled at first, and only those two may be
// enabled. The options belong to the face as a whole; an interface the face does not answer is refused.
class FaceObjectSafety : public IObjectSafety {
public:
    using ImplementedInterface = IObjectSafety;

    static constexpr uint32_t kSupported =
        INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

    HRESULT GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported, uint32_t* enabled) override;
    HRESULT SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t enabled) override;

private:
    bool Answers(const IID& iid);

    uint32_t m_enabled = 0;
};

// The automation property table of test tools: the properties `names` that `face` answers, in order, as a
// two-dimensional array of (name, value) rows; a property the face does not answer is left out.
HRESULT GetPropertyTable(IKXAutomation& face, std::initializer_list<std::u16string_view> names,
                         VARIANT* table);

}  // namespace faces
