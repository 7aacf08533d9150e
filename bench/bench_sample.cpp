// The sample application over loopback. Through the whole client in the headless browser: going to the
// Accounts view until its applets are drawn, and a query of 1,000 records into the business component's
// cache. Through the client's transport alone: the same query and the write of one record. Each beside a
// round trip of a canned reply of the same bytes from the same engine, so that the difference is the
// application's and the client's own work (SQL, the notifications, the transaction, the layout, the
// cache and the drawing). The ratios are printed last.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "app/rpcconnect.h"
#include "busdata/axbuscomp.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/ui/headless.h"
#include "ratio_reporter.h"
#include "session.h"
#include "views/axapplet.h"
#include "webengine/pages/page_site.h"
#include "webengine/sample/sample_application.h"
#include "webengine/sample/sign_on.h"
#include "webengine/web_engine.h"

namespace {

constexpr char16_t kPassword[] = u"bench password";

struct Sample {
    Sample() {
        sample::SampleOptions options;
        options.store.samplePassword = platform::ToUtf8(kPassword);
        options.store.fastPasswordHashing = true;
        application = std::make_unique<sample::SampleApplication>(options);
        webengine::InstallPages(engine, {.site = webengine::PageSite::Pages});
        application->SetStartPage(&webengine::StartPageWithReply);
        application->Install(engine);
        engine.SetRecording(false);
        engine.Start();
        cookie = sample::SignOn(platform::FromUtf8(engine.Url()), u"demo", kPassword).value_or(u"");
        canned.SetRecording(false);
        // The canned reply is encoded once per text, so that its round trip does no work of its own.
        canned.OnOther([this](const webengine::Request&) {
            if (cannedText != cannedReply) {
                CKXAxPropertySet reply;
                reply.DecodeFromString(cannedReply);
                cannedBody = webengine::Reply::Rpc(webengine::Node(reply)).Deflate().body();
                cannedText = cannedReply;
            }
            return webengine::Reply::Rpc().Deflate().Body(cannedBody);
        });
        canned.Start();
    }

    // One request as the client sends it; answers the decoded reply.
    CKXAxPropertySet Call(rpcconnect& rpc, const CKXAxPropertySet& request, std::u16string* text = nullptr) {
        CKXAxPropertySet keys(request);
        keys.SetProperty(u"ZORRPC", u"1");
        std::u16string query, reply;
        keys.GetQueryString(query);
        CKXAxPropertySet decoded;
        if (rpc.Send(query, reply) != S_OK || !decoded.DecodeFromString(reply)) return decoded;
        if (text) *text = reply;
        return decoded;
    }

    rpcconnect& Open(rpcconnect& rpc, const webengine::WebEngine& at) {
        int32_t opened = 0;
        rpc.OpenSession(platform::FromUtf8(at.Url()), cookie, u"KarvelBench", opened);
        return rpc;
    }

    std::unique_ptr<sample::SampleApplication> application;
    webengine::WebEngine engine;
    webengine::WebEngine canned;
    std::u16string cookie;
    std::u16string cannedReply;
    std::u16string cannedText;
    std::string cannedBody;
};

Sample& Bench() {
    static Sample* sample = new Sample();
    return *sample;
}

CKXAxPropertySet Request(std::initializer_list<std::pair<std::u16string_view, std::u16string>> keys) {
    CKXAxPropertySet set;
    for (const auto& [name, value] : keys)
        set.SetProperty(name, value);
    return set;
}

// The component's method with its input in ZORIPS, in the zone of the view on show.
CKXAxPropertySet Method(std::u16string_view zone, std::u16string_view method, const CKXAxPropertySet& input) {
    std::u16string encoded;
    input.EncodeAsString(encoded, false);
    return Request({{u"ZORCmd", u"InvokeMethod"},
                    {u"ZORMethod", std::u16string(method)},
                    {u"ZORVI", std::u16string(zone)},
                    {u"ZORBusComp", u"1"},
                    {u"ZORIPS", encoded}});
}

std::u16string OpenAccounts(rpcconnect& rpc) {
    const CKXAxPropertySet reply =
        Bench().Call(rpc, Request({{u"ZORCmd", u"GotoView"}, {u"ZORView", u"Account List View"}}));
    std::u16string zone;
    const int api = reply.FindChildByType(u"api", 0);
    if (api >= 0) zone = reply.GetConstChild(api)->GetConstChild(0)->GetConstChild(0)->GetValue();
    return zone;
}

CKXAxPropertySet QueryInput() {
    CKXAxPropertySet input(u"ExecuteQuery");
    input.SetProperty(u"PageSize", u"1000");
    return input;
}

// The client in the headless browser, signed on to the bench's engine, for the benchmarks that time the
// whole client.
struct Browser {
    Browser() {
        InitializeKarvelModule();
        session = std::make_unique<karvel::Session>(backend, Bench().engine.Url(), 30);
        session->SetQuietPeriod(0);
        if (const std::string fault = session->SignOn("demo", platform::ToUtf8(kPassword)); !fault.empty())
            std::fprintf(stderr, "signing on failed: %s\n", fault.c_str());
    }

    // Goes to the view and waits until its applets are drawn; answers the fault, empty on success.
    std::string Open(std::string_view view) {
        std::string fault = session->GotoView(view);
        return fault.empty() ? session->WaitView(view) : fault;
    }

    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    std::unique_ptr<karvel::Session> session;
};

Browser& Client() {
    static Browser* browser = new Browser();
    return *browser;
}

// From another screen's view to the Accounts view, as its screen tab goes: the view's reply, its layout
// page, the applets bound and drawn.
void GotoAccountsViewUntilDrawn(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string fault = Client().Open("Contact List View");
        state.ResumeTiming();
        if (fault.empty()) fault = Client().Open("Account List View");
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
    }
    // The view's reply, for the canned round trip of its size.
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    Bench().Call(Bench().Open(rpc, Bench().engine),
                 Request({{u"ZORCmd", u"GotoView"}, {u"ZORView", u"Account List View"}}),
                 &Bench().cannedReply);
    state.counters["reply_bytes"] = static_cast<double>(rpc.GetLastReplySize().received);
}
BENCHMARK(GotoAccountsViewUntilDrawn)->UseRealTime();

void CannedReplyOfTheQuerysSize(benchmark::State& state);
void CannedReplyOfTheViewsSize(benchmark::State& state) { CannedReplyOfTheQuerysSize(state); }
BENCHMARK(CannedReplyOfTheViewsSize)->UseRealTime();

// Page script runs the list applet's component's query; the 1,000 records of a page arrive in the
// component's cache. The view is opened with pages of 1,000 records (the engine keeps a view's page size
// for its queries).
void QueryThousandRecordsIntoTheCache(benchmark::State& state) {
    VARIANT opened;
    std::string fault = Client().session->Script(
        u"K_App.GotoView('Account List View', '', K_App.GetPageURL() + "
        u"'?ZORCmd=GotoView&ZORView=Account%20List%20View&PageSize=1000', "
        u"top._zorclient._zorcontent._zorview)",
        opened);
    if (fault.empty()) fault = Client().session->WaitView("Account List View");
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    for (auto _ : state) {
        VARIANT done;
        const std::string fault = Client().session->Script(
            u"var ps = K_App.NewPropertySet(); ps.SetProperty('PageSize', '1000'); "
            u"K_App.GetView('').GetApplet('Account List Applet').GetBusComp().InvokeMethod('ExecuteQuery', "
            u"ps)",
            done);
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
    }
    CKXAxApp* app = Client().session->Application();
    IAxView* view = app ? app->GetMainView() : nullptr;
    auto* applet = view ? static_cast<CKXAxApplet*>(view->GetApplet(u"Account List Applet")) : nullptr;
    auto* busComp = applet ? static_cast<CKXAxBusComp*>(applet->GetBusComp()) : nullptr;
    state.counters["cached_records"] = busComp ? busComp->GetRecordCount() : 0;
}
BENCHMARK(QueryThousandRecordsIntoTheCache)->UseRealTime();

void QueryThousandRecords(benchmark::State& state) {
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    const std::u16string zone = OpenAccounts(Bench().Open(rpc, Bench().engine));
    std::u16string text;
    for (auto _ : state) {
        const CKXAxPropertySet reply = Bench().Call(rpc, Method(zone, u"ExecuteQuery", QueryInput()), &text);
        if (reply.FindChildByType(u"Notifications", 0) < 0) state.SkipWithError("the query failed");
    }
    Bench().cannedReply = text;
    state.counters["reply_bytes"] = static_cast<double>(rpc.GetLastReplySize().received);
}
BENCHMARK(QueryThousandRecords)->UseRealTime();

void CannedReplyOfTheQuerysSize(benchmark::State& state) {
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    Bench().Open(rpc, Bench().canned);
    for (auto _ : state)
        benchmark::DoNotOptimize(Bench().Call(rpc, Request({{u"ZORCmd", u"Ping"}})));
    state.counters["reply_bytes"] = static_cast<double>(rpc.GetLastReplySize().received);
}
BENCHMARK(CannedReplyOfTheQuerysSize)->UseRealTime();

void WriteOneRecord(benchmark::State& state) {
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    const std::u16string zone = OpenAccounts(Bench().Open(rpc, Bench().engine));
    const CKXAxPropertySet home = Bench().Call(rpc, Method(zone, u"Home", CKXAxPropertySet(u"Home")));
    // The active record's id, from the first inserted row.
    const CKXAxPropertySet& notes = *home.GetConstChild(home.FindChildByType(u"Notifications", 0));
    std::u16string values;
    for (int i = 0; i < notes.GetChildCount() && values.empty(); ++i) {
        std::u16string op;
        notes.GetConstChild(i)->GetProperty(u"OP", op);
        if (op == u"iw") notes.GetConstChild(i)->GetConstChild(0)->GetProperty(u"ValueArray", values);
    }
    CKXAtlStringArray record;
    CKXAxUtil::DecodeStringArray(values, record);
    std::u16string text;
    int64_t round = 0;
    for (auto _ : state) {
        CKXAxPropertySet input(u"WriteRecord");
        input.SetProperty(u"r", record.IsEmpty() ? u"" : record[0]);
        CKXAxPropertySet* fields = input.AddNewChild();
        fields->SetType(u"FieldValues");
        CKXAtlStringArray names{u"City"}, cities{u"City " + platform::ToU16(++round)};
        std::u16string encoded;
        CKXAxUtil::EncodeStringArray(names, encoded);
        fields->SetProperty(u"FieldArray", encoded);
        CKXAxUtil::EncodeStringArray(cities, encoded);
        fields->SetProperty(u"ValueArray", encoded);
        std::u16string status;
        Bench().Call(rpc, Method(zone, u"WriteRecord", input), &text).GetProperty(u"Status", status);
        if (status != u"Completed") state.SkipWithError("the write failed");
    }
    Bench().cannedReply = text;
}
BENCHMARK(WriteOneRecord)->UseRealTime();

void CannedReplyOfTheWritesSize(benchmark::State& state) { CannedReplyOfTheQuerysSize(state); }
BENCHMARK(CannedReplyOfTheWritesSize)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("Accounts view until drawn / canned reply of its view reply's size: %.2f\n",
                reporter.Ratio("GotoAccountsViewUntilDrawn", "CannedReplyOfTheViewsSize"));
    std::printf("query of 1,000 records into the cache / canned reply of its size: %.2f\n",
                reporter.Ratio("QueryThousandRecordsIntoTheCache", "CannedReplyOfTheQuerysSize"));
    std::printf("query of 1,000 records / canned reply of its size: %.2f\n",
                reporter.Ratio("QueryThousandRecords", "CannedReplyOfTheQuerysSize"));
    std::printf("write of one record / canned reply of its size: %.2f\n",
                reporter.Ratio("WriteOneRecord", "CannedReplyOfTheWritesSize"));
    return 0;
}
