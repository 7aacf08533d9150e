/*
 * Default handler running and object naming for hosts without their own, both by setting names in
 * the window's Globals.
 */
#include "platform/page/script_host.h"

#include "platform/com/script_object.h"
#include "platform/page/window.h"

namespace platform {

HRESULT ScriptHost::RunHandler(Window& window, Element& /*element*/, std::u16string_view code,
                               IDispatch* event, VARIANT* result) {
    const ComPtr<ScriptObject> globals(&window.Globals());
    const VARIANT previous = globals->Get(u"event");
    globals->Set(u"event", VARIANT(event));
    const HRESULT hr = Execute(window, code, u"JScript", result);
    // Put back after a failed script too, so an outer handler gets its own event again.
    globals->Set(u"event", previous);
    return hr;
}

void ScriptHost::AddNamedItem(Window& window, std::u16string_view name, IDispatch* item) {
    window.Globals().Set(name, VARIANT(item));
}

}  // namespace platform
