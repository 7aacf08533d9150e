// The locale's way to the application object that owns it: the locale service of the web engine through
// CKXAxApp::InvokeServiceMethod, the page frame of the message function from the application's top window,
// and the application's leading-zero countries, day check and UI properties.
#pragma once

#include "busdata/axlocalehost.h"

class CKXAxApp;

namespace busdata {

class AppLocaleHost final : public IAxLocaleHost {
public:
    explicit AppLocaleHost(CKXAxApp& app) : m_app(app) {}

    bool InvokeServiceMethod(std::u16string_view service, std::u16string_view method, CKXAxPropertySet& input,
                             CKXAxPropertySet& output) override;
    AxFrameLookup GetFrameScript(std::u16string_view framePath, platform::ComPtr<IDispatch>& script) override;
    bool IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) override;
    bool GetDayCheck() override;
    bool GetUIProperty(std::u16string_view name, std::u16string& value) override;
    std::u16string GetReplyMark() override;

private:
    CKXAxApp& m_app;
};

}  // namespace busdata
