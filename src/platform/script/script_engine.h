// The page's script engine: the browser's ScriptHost on Duktape. Each top-level browser window gets a heap of
// its own, in which every window of its page (the top window and its frames) has a global scope of its own
// that is also the window object: `window`, `top`, `parent`, `frames`, `document`, the frames by name, so
// that `top._zor._zorapp.K_App` resolves as a page author expects. Values cross between script and the
// client through the bridge (script_bridge.h).
//
// Page script comes from the web engine the user signed on to and is not sandboxed beyond what a browser
// gives it, but a heap has a memory ceiling (exceeding it fails the script, not the process), a script task
// has a time budget (one that runs past it is stopped with a script error, and the page goes on), script
// reaches no files, starts no processes and sees none of the engine's own objects, and every script error
// is caught, traced with its message and line, and answered to the caller as a failure.
//
//   auto browser = Browser::Create();
//   browser->SetScriptHost(std::make_shared<ScriptEngine>());
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/script_budget.h"
#include "platform/page/page_object.h"
#include "platform/page/script_host.h"

namespace platform {

namespace script {
class ScriptHeap;
}

// What the client hears back for a script that failed: the error has been traced.
inline constexpr HRESULT SCRIPT_E_REPORTED = MakeHResult(0x80020101);

class ScriptEngine final : public ScriptHost {
public:
    struct Limits {
        size_t heapBytes = size_t{64} << 20;  // per top-level window
        // The budget of one script task (a handler, a timer, a page's script, with all it calls: the
        // client's work for it and the script that work calls back, but not its waits for the user or
        // a few for a server request with a time-out of its own), after which its script is stopped with
        // a script error (platform/base/script_budget.h).
        std::chrono::milliseconds scriptTime{5000};
    };

    ScriptEngine() : ScriptEngine(Limits{}) {}
    // `serverWaits`: the waits of a script task on the server's time that do not count against its
    // budget.
    explicit ScriptEngine(Limits limits, ServerWaitAllowance serverWaits = {});
    ~ScriptEngine() override;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // "JavaScript" and "JScript" (in any case) run, and an empty language; any other language answers
    // E_INVALIDARG with a trace line naming it.
    HRESULT Execute(Window& window, std::u16string_view code, std::u16string_view language,
                    VARIANT* result) override;
    HRESULT LoadScript(Window& window, std::u16string_view url) override;
    HRESULT RunHandler(Window& window, Element& element, std::u16string_view code, IDispatch* event,
                       VARIANT* result) override;
    void AddNamedItem(Window& window, std::u16string_view name, IDispatch* item) override;
    ComPtr<IDispatch> GlobalScope(Window& window) override;
    void CloseScope(Window& window, bool withinTree) override;
    void KeepScope(Window& window) override;

    // What the heap of the window's top-level window has allocated; 0 without one.
    size_t HeapBytes(Window& window) const;

    static bool IsScriptLanguage(std::u16string_view language);

private:
    // The heap of the window's top-level window, made when missing; null for a window outside any.
    std::shared_ptr<script::ScriptHeap> HeapFor(Window& window);
    std::shared_ptr<script::ScriptHeap> FindHeap(Window& window) const;
    // Compiles and runs the text in the window's global scope; `function` makes it a handler's body.
    HRESULT Run(Window& window, std::u16string_view code, std::u16string_view file, bool handler,
                Element* element, IDispatch* event, VARIANT* result);

    struct TopLevel {
        WeakRef<Window> window;
        std::shared_ptr<script::ScriptHeap> heap;
    };

    Limits limits_;
    ServerWaitAllowance serverWaits_;
    std::vector<TopLevel> heaps_;
};

}  // namespace platform
