/*
 * Answers the locale's questions by passing them on to the application in m_app or, for UI
 * properties, to a static lookup; only the frame search has steps of its own, each failing with
 * its own AxFrameLookup value.
 */
#include "busdata/axlocaleapphost.h"

#include "app/axapp.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"

namespace busdata {

bool AppLocaleHost::InvokeServiceMethod(std::u16string_view service, std::u16string_view method,
                                        CKXAxPropertySet& input, CKXAxPropertySet& output) {
    return m_app.InvokeServiceMethod(service, method, input, output);
}

AxFrameLookup AppLocaleHost::GetFrameScript(std::u16string_view framePath,
                                            platform::ComPtr<IDispatch>& script) {
    // Cleared first, so a caller that gets anything but Found is not left with a script from an
    // earlier call.
    script = nullptr;
    platform::ComPtr<IHTMLWindow2> top;
    if (!m_app.GetTopWindow(top.Receive()) || !top) return AxFrameLookup::NoTopWindow;
    platform::ComPtr<IHTMLWindow2> frame;
    // The null test catches a lookup that succeeds without giving a frame.
    if (!CKXAxUtil::GetFrameByPath(top.Get(), framePath, frame.Receive()) || !frame)
        return AxFrameLookup::NoFrame;
    if (FAILED(frame.As(&script)) || !script) return AxFrameLookup::NoDispatch;
    return AxFrameLookup::Found;
}

bool AppLocaleHost::IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) {
    return m_app.IsPhoneLeadingZeroAllowed(countryCode);
}

bool AppLocaleHost::GetDayCheck() { return m_app.GetDayCheck(); }

bool AppLocaleHost::GetUIProperty(std::u16string_view name, std::u16string& value) {
    return CKXAxUIProperty::GetProperty(name, value);
}

std::u16string AppLocaleHost::GetReplyMark() { return m_app.GetRequestCountText(); }

}  // namespace busdata
