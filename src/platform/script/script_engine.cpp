#include "platform/script/script_engine.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/script/cesu8.h"
#include "platform/script/script_bridge.h"
#include "platform/script/script_heap.h"
#include "platform/script/script_window.h"

namespace platform {

using script::ReportScriptError;
using script::ScriptError;
using script::ScriptHeap;

namespace {

void Trace(std::u16string_view line) { CurrentDebugOutput().Write(std::u16string(line) + u"\r\n"); }

// On a realm's global object: the names that its documents' objects took in the scope, each with what it
// held before (a built-in, a method of the window, a variable of the page) in an array, or null, for a
// written document that keeps the scope. In the heap, whose ceiling bounds it, each name once.
constexpr const char* kNamedItemsKey = DUK_HIDDEN_SYMBOL("namedItems");

// [global name before] -> [global]: the name holds again what it held before the object took it (`before`
// holds it in an array), or goes. Throws (inside Protect).
void GiveNameBack(duk_context* ctx) {
    if (duk_is_array(ctx, -1)) {
        duk_get_prop_index(ctx, -1, 0);
        duk_remove(ctx, -2);
        duk_put_prop(ctx, -3);
    } else {
        duk_pop(ctx);
        duk_del_prop(ctx, -2);
    }
}

// Pushes the realm's global object itself (not the window object, whose traps also ask the Window).
void PushGlobalObject(duk_context* ctx, const script::Realm& realm) {
    // The base thread never runs, so its stack is free to hand its global object over.
    duk_push_global_object(realm.base);
    duk_xmove_top(ctx, realm.base, 1);
}

}  // namespace

ScriptEngine::ScriptEngine(Limits limits, ServerWaitAllowance serverWaits)
    : limits_(limits), serverWaits_(serverWaits) {}

ScriptEngine::~ScriptEngine() {
    for (const TopLevel& topLevel : heaps_)
        topLevel.heap->Close();
}

bool ScriptEngine::IsScriptLanguage(std::u16string_view language) {
    return language.empty() || EqualsNoCase(language, u"JavaScript") || EqualsNoCase(language, u"JScript") ||
           EqualsNoCase(language, u"ECMAScript");
}

std::shared_ptr<ScriptHeap> ScriptEngine::FindHeap(Window& window) const {
    Window& top = window.Top();
    for (const TopLevel& topLevel : heaps_) {
        if (topLevel.window.Get() == &top && !topLevel.heap->IsClosed()) return topLevel.heap;
    }
    return nullptr;
}

std::shared_ptr<ScriptHeap> ScriptEngine::HeapFor(Window& window) {
    if (std::shared_ptr<ScriptHeap> heap = FindHeap(window)) return heap;
    Window& top = window.Top();
    // Only a window that a browser shows runs script: a frame that has left its page has no top.
    if (!top.Host() || top.IsClosed()) return nullptr;
    std::erase_if(
        heaps_, [](const TopLevel& topLevel) { return !topLevel.window.Get() || topLevel.heap->IsClosed(); });
    std::shared_ptr<ScriptHeap> heap =
        ScriptHeap::Create(top, limits_.heapBytes, limits_.scriptTime, serverWaits_);
    if (!heap) {
        Trace(u"The script engine could not start for " + top.Path());
        return nullptr;
    }
    heaps_.push_back(TopLevel{top.Weak(), heap});
    return heap;
}

HRESULT ScriptEngine::Execute(Window& window, std::u16string_view code, std::u16string_view language,
                              VARIANT* result) {
    if (!IsScriptLanguage(language)) {
        Trace(u"The page asked " + window.Path() + u" to run script in " + std::u16string(language) +
              u", a language the browser does not run.");
        return E_INVALIDARG;
    }
    const Document* document = window.GetDocument();
    return Run(window, code, document ? document->Url() : std::u16string(), false, nullptr, nullptr, result);
}

HRESULT ScriptEngine::LoadScript(Window& window, std::u16string_view url) {
    Browser* browser = window.GetBrowser();
    if (!browser) return E_FAIL;
    const std::optional<std::u16string> text = browser->LoadResource(window, url);
    if (!text) {
        Trace(u"The script " + std::u16string(url) + u" of " + window.Path() + u" could not be loaded.");
        return E_FAIL;
    }
    return Run(window, *text, url, false, nullptr, nullptr, nullptr);
}

HRESULT ScriptEngine::RunHandler(Window& window, Element& element, std::u16string_view code, IDispatch* event,
                                 VARIANT* result) {
    const Document* document = window.GetDocument();
    return Run(window, code, document ? document->Url() : std::u16string(), true, &element, event, result);
}

HRESULT ScriptEngine::Run(Window& window, std::u16string_view code, std::u16string_view file, bool handler,
                          Element* element, IDispatch* event, VARIANT* result) {
    const ComPtr<Window> heldWindow(&window);
    const std::shared_ptr<ScriptHeap> heap = HeapFor(window);
    if (!heap) return E_FAIL;
    const ScriptHeap::Entry entry(*heap);
    duk_context* current = heap->CurrentContext();
    const duk_idx_t top = duk_get_top(current);

    // The code runs on a thread of its own that shares the window's global scope.
    duk_context* thread = nullptr;
    ScriptError error;
    if (!heap->Protect(
            current,
            [&](duk_context* c) -> duk_ret_t {
                const script::Realm* realm = heap->RealmFor(c, window);
                if (!realm) return 0;
                thread = heap->PushRealmThread(c, *realm);
                return 1;
            },
            &error)) {
        duk_set_top(current, top);
        ReportScriptError(window.Path(), error);
        return E_OUTOFMEMORY;
    }
    if (!thread) {
        duk_set_top(current, top);
        return E_FAIL;
    }

    // A handler's text is the body of a function of the event, called on its element (so `return false`
    // cancels), as in a browser; it also finds the event as window.event.
    const std::u16string text =
        handler ? u"(function(event){" + std::u16string(code) + u"\n})" : std::u16string(code);
    const std::string source = script::ToCesu8(text);
    const std::string name = script::ToCesu8(file.empty() ? window.Path() : std::u16string(file));
    const std::string key = script::ScriptHeap::CompiledKey(source, name);
    const VARIANT eventValue(event);
    const VARIANT elementValue(element ? static_cast<IDispatch*>(static_cast<IHTMLElement*>(element))
                                       : nullptr);
    VARIANT value;
    const bool ok = heap->Protect(
        thread,
        [&](duk_context* c) -> duk_ret_t {
            if (handler) {
                script::PushVariant(*heap, c, eventValue);
                duk_put_global_string(c, "event");
            }
            heap->PushCompiled(c, source, name, key);
            duk_call(c, 0);
            if (handler) {
                script::PushVariant(*heap, c, elementValue);
                script::PushVariant(*heap, c, eventValue);
                duk_call_method(c, 1);
            }
            if (result) script::ReadVariant(*heap, c, -1, value);
            return 0;
        },
        &error);
    duk_pop(thread);
    if (handler) {
        (void)heap->Protect(thread, [](duk_context* c) -> duk_ret_t {
            duk_push_undefined(c);
            duk_put_global_string(c, "event");
            return 0;
        });
        duk_pop(thread);
    }
    duk_set_top(current, top);
    if (!ok) {
        ReportScriptError(window.Path(), error);
        return SCRIPT_E_REPORTED;
    }
    if (result) *result = std::move(value);
    return S_OK;
}

void ScriptEngine::AddNamedItem(Window& window, std::u16string_view name, IDispatch* item) {
    const std::shared_ptr<ScriptHeap> heap = HeapFor(window);
    if (!heap) return;
    const ScriptHeap::Entry entry(*heap);
    duk_context* ctx = heap->CurrentContext();
    const VARIANT value(item);
    ScriptError error;
    uint32_t realmId = 0;
    if (!heap->Protect(
            ctx,
            [&](duk_context* c) -> duk_ret_t {
                const script::Realm* realm = heap->RealmFor(c, window);
                if (realm) realmId = realm->id;
                return 0;
            },
            &error)) {
        ReportScriptError(window.Path(), error);
    }
    duk_pop(ctx);
    if (realmId == 0) return;
    // The item's script object counts as the realm's, whose scope names it.
    const ScriptHeap::RealmScope scope(*heap, realmId);
    if (!heap->Protect(
            ctx,
            [&](duk_context* c) -> duk_ret_t {
                const script::Realm* realm = heap->FindRealm(realmId);
                if (!realm) return 0;
                PushGlobalObject(c, *realm);
                const duk_idx_t global = duk_get_top_index(c);
                script::PushText(c, name);
                const duk_idx_t key = duk_get_top_index(c);
                duk_dup(c, key);
                duk_get_prop_desc(c, global, 0);
                // A member of the window that the scope has by an accessor takes the object itself.
                if (!duk_is_object(c, -1) || duk_has_prop_string(c, -1, "value")) {
                    if (!duk_get_prop_string(c, global, kNamedItemsKey)) {
                        duk_pop(c);
                        duk_push_bare_object(c);
                        duk_dup_top(c);
                        duk_put_prop_string(c, global, kNamedItemsKey);
                    }
                    duk_dup(c, key);
                    if (!duk_has_prop(c, -2)) {
                        duk_dup(c, key);
                        if (duk_is_object(c, -3)) {
                            duk_push_array(c);
                            duk_get_prop_string(c, -4, "value");
                            duk_put_prop_index(c, -2, 0);
                        } else {
                            duk_push_null(c);
                        }
                        duk_put_prop(c, -3);
                    }
                    duk_pop(c);
                }
                duk_pop(c);
                script::PushVariant(*heap, c, value);
                if (name == u"__proto__") {
                    // Put, the name would make the object the scope's prototype, which no written document
                    // gives back: it is the scope's own name, as any other.
                    duk_def_prop(c, global,
                                 DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE |
                                     DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE);
                } else {
                    duk_put_prop(c, global);
                }
                return 0;
            },
            &error)) {
        ReportScriptError(window.Path(), error);
    }
    duk_pop(ctx);
}

ComPtr<IDispatch> ScriptEngine::GlobalScope(Window& window) {
    const std::shared_ptr<ScriptHeap> heap = HeapFor(window);
    if (!heap) return nullptr;
    const ScriptHeap::Entry entry(*heap);
    duk_context* ctx = heap->CurrentContext();
    uint32_t holdId = 0;
    uint32_t realmId = 0;
    const bool ok = heap->Protect(ctx, [&](duk_context* c) -> duk_ret_t {
        const script::Realm* realm = heap->RealmFor(c, window);
        if (!realm) return 0;
        PushGlobalObject(c, *realm);
        holdId = heap->Hold(c, -1);
        realmId = realm->id;
        return 0;
    });
    duk_pop(ctx);
    if (!ok || holdId == 0) return nullptr;
    return ComPtr<IDispatch>(
        static_cast<IDispatchEx*>(script::ScriptDispatch::Create(*heap, holdId, false, realmId).Get()));
}

void ScriptEngine::CloseScope(Window& window, bool withinTree) {
    if (!window.Parent()) {
        // The top-level window's page has gone: its heap goes, and with it what its scripts held.
        for (auto topLevel = heaps_.begin(); topLevel != heaps_.end(); ++topLevel) {
            if (topLevel->window.Get() != &window) continue;
            const std::shared_ptr<ScriptHeap> heap = std::move(topLevel->heap);
            heaps_.erase(topLevel);
            heap->Close();
            return;
        }
        return;
    }
    if (const std::shared_ptr<ScriptHeap> heap = FindHeap(window)) heap->DropRealm(window, !withinTree);
}

void ScriptEngine::KeepScope(Window& window) {
    const std::shared_ptr<ScriptHeap> heap = FindHeap(window);
    if (!heap) return;
    const script::Realm* realm = heap->KeepRealm(window);
    if (!realm) return;
    // The objects of the page before are not the new document's: their names go from the scope, which
    // would keep them alive, or hold again what they held before the objects came. Each in a protected call
    // of its own, which gets in though the task that writes the document has spent its time (the page's
    // unload handler may have), and which a name that refuses (the page made it fixed) leaves to itself.
    const uint32_t realmId = realm->id;
    const ScriptHeap::Entry entry(*heap);
    duk_context* ctx = heap->CurrentContext();
    const auto pushNamed = [&](duk_context* c) {
        const script::Realm* kept = heap->FindRealm(realmId);
        if (!kept) return false;
        PushGlobalObject(c, *kept);
        duk_get_prop_string(c, -1, kNamedItemsKey);
        return duk_is_object(c, -1) != 0;
    };
    std::vector<std::u16string> names;
    (void)heap->Protect(ctx, [&](duk_context* c) -> duk_ret_t {
        if (!pushNamed(c)) return 0;
        duk_enum(c, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
        while (duk_next(c, -1, 0)) {
            names.push_back(script::ReadText(c, -1));
            duk_pop(c);
        }
        return 0;
    });
    duk_pop(ctx);
    for (const std::u16string& name : names) {
        (void)heap->Protect(ctx, [&](duk_context* c) -> duk_ret_t {
            if (!pushNamed(c)) return 0;
            // [global named]
            script::PushText(c, name);
            duk_dup_top(c);
            duk_get_prop(c, -3);
            duk_dup(c, -2);
            duk_del_prop(c, -4);
            duk_remove(c, -3);
            GiveNameBack(c);
            return 0;
        });
        duk_pop(ctx);
    }
}

size_t ScriptEngine::HeapBytes(Window& window) const {
    const std::shared_ptr<ScriptHeap> heap = FindHeap(window);
    return heap ? heap->BytesInUse() : 0;
}

}  // namespace platform
