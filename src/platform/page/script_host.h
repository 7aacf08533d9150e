// The seam where the page's script engine stands. The page's scripts belong to the web engine, not to this
// system: the client evaluates texts in windows (execScript, timers, event handlers) and loads script files
// into documents, and it calls page objects by name through IDispatch, where a window answers the
// variables and functions of its global scope. The product runs the real engine (platform/script); unit
// tests install a recording fake that answers the texts it is given and keeps a window's globals in
// Window::Globals.
#pragma once

#include <string_view>

#include "platform/base/hresult.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace platform {

class Element;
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

    // Runs the text of an element's event handler attribute in the window, with `event` as window.event;
    // `result` takes what the handler answered. Unless the host knows better, the event goes into the
    // window's Globals while the text runs as a script.
    virtual HRESULT RunHandler(Window& window, Element& element, std::u16string_view code, IDispatch* event,
                               VARIANT* result);

    // An object the page names (the id of an OBJECT element): script in the window reaches it by that
    // name. Unless the host knows better, it goes into the window's Globals.
    virtual void AddNamedItem(Window& window, std::u16string_view name, IDispatch* item);

    // The window's global scope as the host keeps it, for callers that reach page variables by name
    // through the window; null when the host keeps none of its own.
    virtual ComPtr<IDispatch> GlobalScope(Window& /*window*/) { return nullptr; }

    // The window's page has gone (navigation, close): what its scripts held is let go. For a top-level
    // window, also the scopes of its frames. A frame's scope closes `withinTree` when its parent's closes
    // right after, as a frame tree unloads: what the frame's script held may then wait for the parent's,
    // so that the tree lets go of it in one go.
    virtual void CloseScope(Window& /*window*/, bool /*withinTree*/) {}

    // The window shows a document that script wrote into it (document.open ... close): its global scope
    // stays and now serves that document, as in a browser, but for the objects the page before named
    // (AddNamedItem). The frames of the page before have gone (CloseScope `withinTree`).
    virtual void KeepScope(Window& /*window*/) {}
};

}  // namespace platform
