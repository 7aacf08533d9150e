// What the locale object needs of the application that owns it: the locale service of the web engine,
// the page's message function, and three of the application's settings. The application object
// implements it; unit tests of the business data layer install a fake.
#pragma once

#include <string>
#include <string_view>

class CKXAxPropertySet;

class IAxLocaleHost {
  public:
    virtual ~IAxLocaleHost() = default;

    // CKXAxApp::InvokeServiceMethod: calls a method of a business service of the web engine; the reply's
    // data goes into `output`. False when the call failed.
    virtual bool InvokeServiceMethod(std::u16string_view service, std::u16string_view method,
                                     CKXAxPropertySet& input, CKXAxPropertySet& output) = 0;

    // Whether numbers of this phone country code (with its '+') keep a leading zero: the application's
    // m_phoneLeadingZeroMap, filled from the object-info key "plz".
    virtual bool IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) = 0;

    // The application's m_bDayCheck (object-info key "ieed"): new date values reject impossible days.
    virtual bool GetDayCheck() = 0;

    // A UI property of the process-wide store (CKXAxUIProperty::GetProperty); false when absent.
    virtual bool GetUIProperty(std::u16string_view name, std::u16string& value) = 0;
};
