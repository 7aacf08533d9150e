// What the locale object needs of the application that owns it: the locale service of the web engine,
// the page frame whose script holds the message function, two of the application's settings and the UI
// properties. The application object implements it; unit tests of the business data layer install a fake.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"

class CKXAxPropertySet;

// How far the search for a page frame's script got.
enum class AxFrameLookup { Found, NoTopWindow, NoFrame, NoDispatch };

class IAxLocaleHost {
public:
    virtual ~IAxLocaleHost() = default;

    // CKXAxApp::InvokeServiceMethod: calls a method of a business service of the web engine; the reply's
    // data goes into `output`. False when the call failed.
    virtual bool InvokeServiceMethod(std::u16string_view service, std::u16string_view method,
                                     CKXAxPropertySet& input, CKXAxPropertySet& output) = 0;

    // The script (IDispatch) of the window of the page frame at `framePath` ("top._zor._zorapp"), found
    // from the application's top window (CKXAxApp::GetTopWindow, CKXAxUtil::GetFrameByPath).
    virtual AxFrameLookup GetFrameScript(std::u16string_view framePath,
                                         platform::ComPtr<IDispatch>& script) = 0;

    // Whether numbers of this phone country code (with its '+') keep a leading zero: the application's
    // m_phoneLeadingZeroMap, filled from the object-info key "plz".
    virtual bool IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) = 0;

    // The application's m_bDayCheck (object-info key "ieed"): new date values reject impossible days.
    virtual bool GetDayCheck() = 0;

    // A UI property of the process-wide store (CKXAxUIProperty::GetProperty); false when absent.
    virtual bool GetUIProperty(std::u16string_view name, std::u16string& value) = 0;

    // What changes with each reply of the web engine that the application takes in: the count of requests
    // that the last reply carried (CKXAxApp::GetRequestCountText). Data the locale service did not give is
    // asked for again only once this has changed since the service was asked.
    virtual std::u16string GetReplyMark() = 0;
};
