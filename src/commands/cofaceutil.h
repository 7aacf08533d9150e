// Helpers that the menu, toolbar and thread-bar faces share: the arguments of test tools' requests, the
// script arrays their script objects answer, the table of all automation properties and the recorder
// notice.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/call_hold.h"
#include "platform/com/variant.h"

namespace commands {

// The texts of a request argument that is a VT_ARRAY of VARIANTs whose first `count` elements are BSTRs;
// false for anything else.
bool GetRequestStrings(const VARIANT& param, size_t count, std::vector<std::u16string>* texts);

// A script array (VT_DISPATCH) as a one-dimensional SAFEARRAY of VARIANTs, read through its enumerator; an
// empty answer gives an empty value and S_OK, another type `wrongTypeMessage` through the assertion
// routine and E_FAIL.
HRESULT ScriptArrayToSafeArray(const VARIANT& answer, std::u16string_view wrongTypeMessage, VARIANT* value);

// The [n][2] table of (name, value) of the properties `names`, read through GetProperty; the first failure
// is reported and returned.
HRESULT GetAllAutomationProperties(IKXAutomation* object, std::initializer_list<std::u16string_view> names,
                                   VARIANT* properties);

// Fires the recorder event when the application says it is recording; the answer is ignored.
void FireRecorderEventIfRecording(IKXApp* application, AUTO_REQID request, IKXAutomation* object,
                                  AUTO_OBJECTTYPE type, IKXPropertySet* input);

// The application's IKXAutomation; E_FAIL without application.
HRESULT GetApplicationAutomation(IKXApp* application, IKXAutomation** parent);

// NotifyTimer(0) now and NotifyTimer(1) when the scope ends, around a test tool's request. The application
// is held: the request runs page script, which may let go of the face that gave it.
class AutoRequestTimer {
public:
    explicit AutoRequestTimer(IKXApp* application);
    ~AutoRequestTimer();
    AutoRequestTimer(const AutoRequestTimer&) = delete;
    AutoRequestTimer& operator=(const AutoRequestTimer&) = delete;

private:
    platform::CallHold<IKXApp> application_;
};

}  // namespace commands
