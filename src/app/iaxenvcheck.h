// The browser environment check as the application sees it. The application creates one with the
// browser-check settings of its first object info (child "chc") through IAxClientFactory, runs it once
// and destroys it.
#pragma once

#include <string_view>

class IAxEnvCheck {
public:
    virtual ~IAxEnvCheck() = default;

    // Checks the browser against the settings; true when the application may continue, false when it
    // must stop.
    virtual bool Run(std::u16string_view version, bool isRTL) = 0;
};
