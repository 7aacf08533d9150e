// A window's global scope as script sees it. The global object holds the page's own variables and
// functions, the window's DOM members (document, top, location, open, ...) as properties that reach the
// Window through IDispatch, the timers (setTimeout and setInterval take functions or texts) and the names
// the page gives objects (an OBJECT's id). Script reaches a window from outside (`top`, `parent`,
// `frames[1]`, a frame by name) through the window object, which answers the global object's names and,
// beyond them, what the Window answers: its frames by name and index.
#pragma once

#include <duktape.h>

#include <cstdint>

namespace platform {
class Window;
}

namespace platform::script {

class ScriptHeap;
struct Realm;

// Fills the global object of a new realm, which is on top of `ctx`'s stack. Throws (inside Protect).
void SetUpWindowScope(ScriptHeap& heap, duk_context* ctx, uint32_t realmId);

// Pushes the window object of the realm. Throws (inside Protect).
void PushWindowObject(duk_context* ctx, const Realm& realm);

// The realm whose global object or window object is the value at the index; null for any other value.
Realm* RealmOfValue(ScriptHeap& heap, duk_context* ctx, duk_idx_t index);

// Makes the heap's shared window handler. Throws (inside Protect).
void InstallWindowHandler(duk_context* ctx);

}  // namespace platform::script
