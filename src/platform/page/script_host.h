// The seam where the page's script engine stands. The page's scripts belong to the web engine, not to this
// system: the client only evaluates texts in windows (execScript, timers, event handlers) and loads script
// files into documents, and it calls page objects by name through IDispatch, where a window answers the
// variables and functions of its global scope (Window::Globals). Tests install a recording fake that
// answers the texts it is given; a real engine could stand behind the same two calls.
#pragma once

#include <string_view>

#include "platform/base/hresult.h"
#include "platform/com/variant.h"

namespace platform {

class Window;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // Runs script text in the window's global scope. `result` (may be null) takes the value of the last
    // statement. A failing script answers a failure HRESULT.
    virtual HRESULT Execute(Window& window, std::u16string_view code, std::u16string_view language,
                            VARIANT* result) = 0;

    // Loads and runs a script file (its address resolved against the document's) in the window.
    virtual HRESULT LoadScript(Window& window, std::u16string_view url) = 0;
};

}  // namespace platform
