// Page script and the client: a property of K_App read by page script through the bridge, a shadow's
// method called by the client through its IDispatch, the same property read late-bound through IDispatch
// from C++, and a direct C++ call of the face's member. The ratios to the direct call are printed last.
// The anchor of the script read is the same loop in a bare Duktape heap whose K_App has the property as a
// getter that is a plain C function calling the face's member: what any bridge on this engine pays at least.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/typelib/ikxapp.h"
#include "module/kxmodule.h"
#include "platform/com/dispatch_call.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/registry/registry.h"
#include "platform/script/script_engine.h"
#include "platform/ui/headless.h"
#include "ratio_reporter.h"

namespace {

constexpr int kReadsPerRun = 1000;

constexpr std::u16string_view kPage =
    uR"(<html><body>
<object id="K_App" classid="clsid:CAFB0790-81AA-413E-8322-CFA47A23BAB0"></object>
<script>
function readCount(n) { var sum = 0; for (var i = 0; i < n; i++) sum += K_App.ZORCount; return sum; }
function emptyLoop(n) { var sum = 0; for (var i = 0; i < n; i++) sum += i; return sum; }
var shadow = { OnPreInvokeMethod: function (method, inputs) { return "ContinueOperation"; } };
</script></body></html>)";

// A page with K_App in a browser with the real script engine, made once.
struct Page {
    Page() {
        InitializeKarvelModule();
        // The page makes K_App through the module's registration, in a registry of the run's own.
        if (FAILED(DllRegisterServer())) std::fprintf(stderr, "the module cannot be registered\n");
        browser->SetScriptHost(scripts);
        browser->SetResourceLoader([](std::u16string_view) { return std::optional<std::u16string>(kPage); });
        browser->Load(browser->Top(), u"http://bench.test/app.html");
        platform::Element* object = browser->Top().GetDocument()->GetElementById(u"K_App");
        if (object) (void)platform::QueryInterfaceTo(object->HostedObject(), &face);
        VARIANT value;
        (void)scripts->Execute(browser->Top(), u"shadow", u"JScript", &value);
        shadow = value.pdispVal();
    }

    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    std::shared_ptr<platform::ScriptEngine> scripts = std::make_shared<platform::ScriptEngine>();
    std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
    platform::ComPtr<IKXAppScript> face;
    platform::ComPtr<IDispatch> shadow;
};

Page& ThePage() {
    static Page* page = new Page();
    return *page;
}

void DirectFaceCall(benchmark::State& state) {
    IKXAppScript* face = ThePage().face.Get();
    if (!face) state.SkipWithError("no K_App");
    for (auto _ : state) {
        int32_t count = 0;
        (void)face->get_ZORCount(&count);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(DirectFaceCall)->UseRealTime();

void LateBoundRead(benchmark::State& state) {
    IDispatch* face = ThePage().face.Get();
    if (!face) state.SkipWithError("no K_App");
    for (auto _ : state) {
        VARIANT count;
        (void)platform::GetPropertyByName(face, u"ZORCount", &count);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(LateBoundRead)->UseRealTime();

// Per property read: a script loop of reads, less the same loop without them.
void ScriptPropertyRead(benchmark::State& state) {
    Page& page = ThePage();
    for (auto _ : state) {
        VARIANT sum;
        if (page.scripts->Execute(page.browser->Top(), u"readCount(1000)", u"JScript", &sum) != S_OK)
            state.SkipWithError("the script failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReadsPerRun);
}
BENCHMARK(ScriptPropertyRead)->UseRealTime();

void ScriptEmptyLoop(benchmark::State& state) {
    Page& page = ThePage();
    for (auto _ : state) {
        VARIANT sum;
        (void)page.scripts->Execute(page.browser->Top(), u"emptyLoop(1000)", u"JScript", &sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReadsPerRun);
}
BENCHMARK(ScriptEmptyLoop)->UseRealTime();

// A bare Duktape heap with a global K_App whose ZORCount is a getter calling the face, and the same two
// loops as the page's.
struct PlainDuktape {
    PlainDuktape() : ctx(duk_create_heap_default()) {
        duk_push_global_object(ctx);
        duk_push_object(ctx);
        duk_push_string(ctx, "ZORCount");
        duk_push_c_function(ctx, &ReadCount, 0);
        duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER);
        duk_put_prop_string(ctx, -2, "K_App");
        duk_pop(ctx);
        duk_eval_string_noresult(
            ctx,
            "function readCount(n) { var sum = 0; for (var i = 0; i < n; i++) sum += K_App.ZORCount; return "
            "sum; }"
            "function emptyLoop(n) { var sum = 0; for (var i = 0; i < n; i++) sum += i; return sum; }");
    }
    ~PlainDuktape() { duk_destroy_heap(ctx); }

    static duk_ret_t ReadCount(duk_context* c) {
        int32_t count = 0;
        (void)ThePage().face->get_ZORCount(&count);
        duk_push_int(c, count);
        return 1;
    }

    // Calls the named global function with the read count; false when it threw.
    bool Run(const char* function) {
        duk_get_global_string(ctx, function);
        duk_push_int(ctx, kReadsPerRun);
        const bool ran = duk_pcall(ctx, 1) == DUK_EXEC_SUCCESS;
        benchmark::DoNotOptimize(duk_get_number(ctx, -1));
        duk_pop(ctx);
        return ran;
    }

    duk_context* ctx;
};

PlainDuktape& ThePlainHeap() {
    static PlainDuktape* heap = new PlainDuktape();
    return *heap;
}

void PlainDuktapePropertyRead(benchmark::State& state) {
    PlainDuktape& heap = ThePlainHeap();
    if (!ThePage().face) state.SkipWithError("no K_App");
    for (auto _ : state) {
        if (!heap.Run("readCount")) state.SkipWithError("the script failed");
    }
    state.SetItemsProcessed(state.iterations() * kReadsPerRun);
}
BENCHMARK(PlainDuktapePropertyRead)->UseRealTime();

void PlainDuktapeEmptyLoop(benchmark::State& state) {
    PlainDuktape& heap = ThePlainHeap();
    for (auto _ : state)
        (void)heap.Run("emptyLoop");
    state.SetItemsProcessed(state.iterations() * kReadsPerRun);
}
BENCHMARK(PlainDuktapeEmptyLoop)->UseRealTime();

void ShadowCallFromClient(benchmark::State& state) {
    IDispatch* shadow = ThePage().shadow.Get();
    if (!shadow) state.SkipWithError("no shadow");
    for (auto _ : state) {
        VARIANT answer;
        (void)platform::InvokeByName(shadow, u"OnPreInvokeMethod", {VARIANT(u"NewRecord"), VARIANT()},
                                     &answer);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(ShadowCallFromClient)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    BenchmarkArguments arguments(argc, argv);
    benchmark::Initialize(arguments.count(), arguments.values());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double direct = reporter.Nanoseconds("DirectFaceCall");
    const double read =
        (reporter.Nanoseconds("ScriptPropertyRead") - reporter.Nanoseconds("ScriptEmptyLoop")) / kReadsPerRun;
    const double plain =
        (reporter.Nanoseconds("PlainDuktapePropertyRead") - reporter.Nanoseconds("PlainDuktapeEmptyLoop")) /
        kReadsPerRun;
    // Each repetition's read over its plain read, the loops' own cost taken out of both.
    const Spread ratio = reporter.Figure(
        {"ScriptPropertyRead", "ScriptEmptyLoop", "PlainDuktapePropertyRead", "PlainDuktapeEmptyLoop"},
        [](const double* times) { return (times[0] - times[1]) / (times[2] - times[3]); });
    if (ratio)
        std::printf("script property read / plain Duktape C-function read: %s (%.1f ns against %.1f ns)\n",
                    ratio.Text().c_str(), read, plain);
    if (direct > 0) {
        std::printf(
            "per call: direct C++ %.1f ns, late-bound IDispatch %.1f ns (%.0fx), script property read "
            "%.1f ns (%.0fx), shadow call from the client %.1f ns (%.0fx)\n",
            direct, reporter.Nanoseconds("LateBoundRead"), reporter.Nanoseconds("LateBoundRead") / direct,
            read, read / direct, reporter.Nanoseconds("ShadowCallFromClient"),
            reporter.Nanoseconds("ShadowCallFromClient") / direct);
    }
    return 0;
}
