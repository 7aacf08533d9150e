// The sample application over loopback. Through the whole client in the headless browser: going to the
// Accounts view until its applets are drawn, and a query of 1,000 records into the business component's
// cache. Through the client's transport alone: the same query and the write of one record. Each beside a
// round trip of a canned reply of the same bytes from the same engine, so that the difference is the
// application's and the client's own work (SQL, the notifications, the transaction, the layout, the
// cache and the drawing). The ratios are printed last. Each benchmark stands alone (the replies and the
// page its reference needs are recorded once, when first needed), so that their repetitions can run
// interleaved.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <litehtml.h>

#include <algorithm>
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
#include "platform/gdi/gdi.h"
#include "platform/page/browser.h"
#include "platform/page/layout.h"
#include "platform/page/layout_container.h"
#include "platform/page/layout_images.h"
#include "platform/page/layout_view.h"
#include "platform/registry/registry.h"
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
        // Canned replies are encoded when recorded, so that their round trips do no work of their own.
        canned.OnOther([this](const webengine::Request& request) {
            if (const std::optional<int32_t> index = platform::ParseInt32(request.Form(u"KarvelBenchReply")))
                return *index >= 0 && static_cast<size_t>(*index) < viewReplies.size()
                           ? viewReplies[static_cast<size_t>(*index)]
                           : webengine::Reply::Rpc();
            const auto body = cannedBodies.find(request.Form(u"KarvelBenchCanned"));
            return body == cannedBodies.end() ? webengine::Reply::Rpc()
                                              : webengine::Reply::Rpc().Deflate().Body(body->second);
        });
        canned.Start();
    }

    // Keeps a reply's text, as the engine sent it, for the canned round trips of its size by that name.
    void KeepCanned(const std::u16string& name, const std::u16string& text) {
        CKXAxPropertySet reply;
        reply.DecodeFromString(text);
        cannedBodies[name] = webengine::Reply::Rpc(webengine::Node(reply)).Deflate().body();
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
    // The canned replies' bodies by name ("view", "query", "write"), deflated as the engine sends them.
    std::map<std::u16string, std::string, std::less<>> cannedBodies;
    // The replies of one change of view to the Accounts view, as they were on the wire, by their index in
    // the canned engine's "KarvelBenchReply" key; and the view's final page as the layout engine got it.
    std::vector<webengine::Reply> viewReplies;
    std::vector<bool> viewRepliesRpc;
    std::vector<platform::PageSource> viewPage;
    SIZE viewport{};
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
        // The module registered as a fresh installation leaves it, in a registry of the run's own, as the
        // karvel program does: the user's registry is neither needed nor touched.
        if (FAILED(DllRegisterServer())) std::fprintf(stderr, "the module cannot be registered\n");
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
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    std::unique_ptr<karvel::Session> session;
};

Browser& Client() {
    static Browser* browser = new Browser();
    return *browser;
}

size_t KeepBytes(char* data, size_t size, size_t count, void* bytes) {
    static_cast<std::string*>(bytes)->append(data, size * count);
    return size * count;
}

size_t KeepHeader(char* data, size_t size, size_t count, void* headers) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (const size_t colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const size_t value = line.find_first_not_of(' ', colon + 1);
        (*static_cast<std::map<std::string, std::string>*>(headers))[name] =
            value == std::string::npos ? std::string() : line.substr(value);
    }
    return size * count;
}

// The engine's reply to a request as the client sent it, byte for byte as on the wire (nothing inflated),
// made into a canned reply of the same bytes and headers; false when the exchange failed.
bool CannedReplyTo(const webengine::Request& request, webengine::Reply& canned, bool& rpc) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string url =
        Bench().engine.Url(request.path) + (request.query.empty() ? "" : "?" + request.query);
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower == "host" || lower == "content-length" || lower == "connection") continue;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    std::string body;
    std::map<std::string, std::string> replyHeaders;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &KeepHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &replyHeaders);
    long status = 0;
    const bool sent = curl_easy_perform(curl) == CURLE_OK &&
                      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (!sent) return false;
    canned = webengine::Reply::Bytes(body, replyHeaders["content-type"]);
    if (replyHeaders.contains("content-encoding")) canned.Deflate(replyHeaders["content-encoding"]);
    canned.Body(body);
    rpc = replyHeaders.contains("zorrpc");
    if (rpc) canned.RpcHeader(replyHeaders["zorrpc"]);
    return true;
}

// One change of view to the Accounts view, its requests recorded, for the anchor: the engine's replies to
// them and the view's final page; and the view's reply, for the canned round trip of its size.
std::string RecordAccountsView() {
    std::string fault = Client().Open("Contact List View");
    if (!fault.empty()) return fault;
    webengine::WebEngine& engine = Bench().engine;
    engine.SetRecording(true);
    const size_t before = engine.Requests().size();
    fault = Client().Open("Account List View");
    std::vector<webengine::Request> requests = engine.Requests();
    engine.SetRecording(false);
    if (!fault.empty()) return fault;
    platform::PageView* view = Client().session->Browser().MainWebBrowser().View();
    if (!view) return "the browser shows no page";
    view->LayOutIfChanged();
    if (!view->Layout()) return "the page has no layout";
    Bench().viewPage = view->Layout()->Sources();
    Bench().viewport = view->Layout()->Viewport();
    Bench().viewReplies.clear();
    Bench().viewRepliesRpc.clear();
    for (size_t i = before; i < requests.size(); ++i) {
        webengine::Reply reply = webengine::Reply::Rpc();
        bool rpc = false;
        if (!CannedReplyTo(requests[i], reply, rpc)) return "a request of the view could not be sent again";
        Bench().viewReplies.push_back(std::move(reply));
        Bench().viewRepliesRpc.push_back(rpc);
    }
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    std::u16string text;
    Bench().Call(Bench().Open(*transport, Bench().engine),
                 Request({{u"ZORCmd", u"GotoView"}, {u"ZORView", u"Account List View"}}), &text);
    if (text.empty()) return "the view's reply could not be recorded";
    Bench().KeepCanned(u"view", text);
    return {};
}

// The view recorded once, when a benchmark first needs it; answers the fault of that one recording.
const std::string& AccountsViewRecorded() {
    static const std::string fault = RecordAccountsView();
    return fault;
}

// From another screen's view to the Accounts view, as its screen tab goes: the view's reply, its layout
// page, the applets bound and drawn.
void GotoAccountsViewUntilDrawn(benchmark::State& state) {
    if (const std::string& fault = AccountsViewRecorded(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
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
    state.counters["requests"] = static_cast<double>(Bench().viewReplies.size());
    state.counters["reply_bytes"] = static_cast<double>(Bench().cannedBodies[u"view"].size());
}
BENCHMARK(GotoAccountsViewUntilDrawn)->UseRealTime();

// What a browser showing the Accounts view must at least do: a round trip of each of the view's replies,
// canned (the client's transport and decoding of each, none of the engine's work), and the view's final
// page (every frame's document as the client's layout gave it to the engine) parsed, laid out and drawn
// once by the layout engine with the client's own container, into a picture of the window's size.
void AccountsViewAnchor(benchmark::State& state) {
    if (const std::string& fault = AccountsViewRecorded(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    Bench().Open(rpc, Bench().canned);
    litehtml::context context;
    context.load_master_stylesheet(platform::PageContainer::DefaultStyleSheet());
    // Pictures are fetched once, as a browser's cache would.
    platform::PageImages images;
    const SIZE viewport = Bench().viewport;
    platform::UniqueGdiObject<HBITMAP> bitmap(platform::CreateBitmapFrom(
        platform::Bitmap(std::max<int>(viewport.cx, 1), std::max<int>(viewport.cy, 1))));
    platform::UniqueDC dc(platform::CreateCompatibleDC(nullptr));
    platform::ScopedSelectObject select(dc.get(), bitmap.get());
    platform::UniqueGdiObject<HBRUSH> canvas(platform::CreateSolidBrush(RGB(255, 255, 255)));
    for (auto _ : state) {
        for (size_t i = 0; i < Bench().viewReplies.size(); ++i) {
            CKXAxPropertySet keys;
            keys.SetProperty(u"ZORRPC", u"1");
            keys.SetProperty(u"KarvelBenchReply", platform::ToU16(static_cast<int64_t>(i)));
            std::u16string query, reply;
            keys.GetQueryString(query);
            if (rpc.Send(query, reply) != S_OK) {
                state.SkipWithError("a canned reply failed");
                return;
            }
            CKXAxPropertySet decoded;
            if (Bench().viewRepliesRpc[i]) benchmark::DoNotOptimize(decoded.DecodeFromString(reply));
        }
        for (const platform::PageSource& source : Bench().viewPage) {
            platform::PageContainerHost host;
            host.baseUrl = source.baseUrl;
            host.viewport = {source.box.right - source.box.left, source.box.bottom - source.box.top};
            host.images = &images;
            host.styleSheet = [&source](std::u16string_view url) -> std::optional<std::u16string> {
                const auto found = source.linkedSheets.find(std::u16string(url));
                return found == source.linkedSheets.end() ? std::nullopt : std::optional(found->second);
            };
            platform::PageContainer container(std::move(host));
            const litehtml::document::ptr document =
                litehtml::document::createFromUTF8(source.html.c_str(), &container, &context);
            if (!document) continue;
            document->render(std::max<int>(source.box.right - source.box.left, 0));
            const int saved = platform::SaveDC(dc.get());
            platform::IntersectClipRect(dc.get(), source.box.left, source.box.top, source.box.right,
                                        source.box.bottom);
            platform::FillRect(dc.get(), &source.box, canvas.get());
            container.SetDrawingContext(dc.get());
            const litehtml::position clip(source.box.left, source.box.top, source.box.right - source.box.left,
                                          source.box.bottom - source.box.top);
            document->draw(reinterpret_cast<litehtml::uint_ptr>(dc.get()), source.box.left, source.box.top,
                           &clip);
            container.SetDrawingContext(nullptr);
            platform::RestoreDC(dc.get(), saved);
        }
    }
    state.counters["replies"] = static_cast<double>(Bench().viewReplies.size());
    state.counters["documents"] = static_cast<double>(Bench().viewPage.size());
}
BENCHMARK(AccountsViewAnchor)->UseRealTime();

// A round trip of a canned reply of the bytes the engine sent for `name` (see KeepCanned), through the
// client's transport and decoder. Unless kept already, the reply is the one `record` answers (empty when the
// engine's request failed).
void CannedRoundTrip(benchmark::State& state, std::u16string_view name,
                     std::u16string (*record)() = nullptr) {
    if (record && !Bench().cannedBodies.contains(name)) {
        const std::u16string text = record();
        if (text.empty()) {
            state.SkipWithError("the reply to be canned could not be recorded");
            return;
        }
        Bench().KeepCanned(std::u16string(name), text);
    }
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    Bench().Open(rpc, Bench().canned);
    const CKXAxPropertySet request =
        Request({{u"ZORCmd", u"Ping"}, {u"KarvelBenchCanned", std::u16string(name)}});
    for (auto _ : state)
        benchmark::DoNotOptimize(Bench().Call(rpc, request));
    state.counters["reply_bytes"] = static_cast<double>(rpc.GetLastReplySize().received);
}

void CannedReplyOfTheViewsSize(benchmark::State& state) {
    if (const std::string& fault = AccountsViewRecorded(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    CannedRoundTrip(state, u"view");
}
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

// The query's reply on a connection of its own; empty when the query failed.
std::u16string QueryReply(rpcconnect& rpc, const std::u16string& zone) {
    std::u16string text;
    const CKXAxPropertySet reply = Bench().Call(rpc, Method(zone, u"ExecuteQuery", QueryInput()), &text);
    return reply.FindChildByType(u"Notifications", 0) < 0 ? std::u16string() : text;
}

void QueryThousandRecords(benchmark::State& state) {
    const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
    rpcconnect& rpc = *transport;
    const std::u16string zone = OpenAccounts(Bench().Open(rpc, Bench().engine));
    for (auto _ : state) {
        if (QueryReply(rpc, zone).empty()) state.SkipWithError("the query failed");
    }
    state.counters["reply_bytes"] = static_cast<double>(rpc.GetLastReplySize().received);
}
BENCHMARK(QueryThousandRecords)->UseRealTime();

void CannedReplyOfTheQuerysSize(benchmark::State& state) {
    CannedRoundTrip(state, u"query", [] {
        const platform::ComPtr<rpcconnect> transport = rpcconnect::Create();
        rpcconnect& rpc = *transport;
        return QueryReply(rpc, OpenAccounts(Bench().Open(rpc, Bench().engine)));
    });
}
BENCHMARK(CannedReplyOfTheQuerysSize)->UseRealTime();

// Writes the City of the Accounts view's first record, a new value each time.
class RecordWriter {
public:
    RecordWriter() : transport_(rpcconnect::Create()) {
        rpcconnect& rpc = *transport_;
        zone_ = OpenAccounts(Bench().Open(rpc, Bench().engine));
        const CKXAxPropertySet home = Bench().Call(rpc, Method(zone_, u"Home", CKXAxPropertySet(u"Home")));
        // The active record's id, from the first inserted row.
        const int notes = home.FindChildByType(u"Notifications", 0);
        std::u16string values;
        for (int i = 0; notes >= 0 && i < home.GetConstChild(notes)->GetChildCount() && values.empty(); ++i) {
            const CKXAxPropertySet& note = *home.GetConstChild(notes)->GetConstChild(i);
            std::u16string op;
            note.GetProperty(u"OP", op);
            if (op == u"iw" && note.GetChildCount() > 0)
                note.GetConstChild(0)->GetProperty(u"ValueArray", values);
        }
        CKXAtlStringArray record;
        CKXAxUtil::DecodeStringArray(values, record);
        if (!record.IsEmpty()) id_ = record[0];
    }

    // The reply's text when the write completed; empty otherwise.
    std::u16string Write() {
        CKXAxPropertySet input(u"WriteRecord");
        input.SetProperty(u"r", id_);
        CKXAxPropertySet* fields = input.AddNewChild();
        fields->SetType(u"FieldValues");
        CKXAtlStringArray names{u"City"}, cities{u"City " + platform::ToU16(++round_)};
        std::u16string encoded;
        CKXAxUtil::EncodeStringArray(names, encoded);
        fields->SetProperty(u"FieldArray", encoded);
        CKXAxUtil::EncodeStringArray(cities, encoded);
        fields->SetProperty(u"ValueArray", encoded);
        std::u16string text, status;
        Bench().Call(*transport_, Method(zone_, u"WriteRecord", input), &text).GetProperty(u"Status", status);
        return status == u"Completed" ? text : std::u16string();
    }

private:
    platform::ComPtr<rpcconnect> transport_;
    std::u16string zone_;
    std::u16string id_;
    int64_t round_ = 0;
};

void WriteOneRecord(benchmark::State& state) {
    RecordWriter writer;
    for (auto _ : state) {
        if (writer.Write().empty()) state.SkipWithError("the write failed");
    }
}
BENCHMARK(WriteOneRecord)->UseRealTime();

void CannedReplyOfTheWritesSize(benchmark::State& state) {
    CannedRoundTrip(state, u"write", [] { return RecordWriter().Write(); });
}
BENCHMARK(CannedReplyOfTheWritesSize)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the server program does: otherwise one side of a ratio measures the kernel's page clearing or not
    // as the heap happens to lie (the canned reply of a query's size took 1.3 or 7 ms with no change on its
    // path).
    webengine::KeepFreedMemory();
    BenchmarkArguments arguments(argc, argv);
    benchmark::Initialize(arguments.count(), arguments.values());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char* what;
        const char* ours;
        const char* reference;
    } kRatios[] = {
        {"Accounts view until drawn / canned reply of its view reply's size", "GotoAccountsViewUntilDrawn",
         "CannedReplyOfTheViewsSize"},
        {"Accounts view until drawn / its anchor (canned replies, the page parsed, laid out, drawn)",
         "GotoAccountsViewUntilDrawn", "AccountsViewAnchor"},
        {"query of 1,000 records into the cache / canned reply of its size",
         "QueryThousandRecordsIntoTheCache", "CannedReplyOfTheQuerysSize"},
        {"query of 1,000 records / canned reply of its size", "QueryThousandRecords",
         "CannedReplyOfTheQuerysSize"},
        {"write of one record / canned reply of its size", "WriteOneRecord", "CannedReplyOfTheWritesSize"},
    };
    for (const auto& ratio : kRatios) {
        if (const Spread value = reporter.Ratio(ratio.ours, ratio.reference))
            std::printf("%s: %s\n", ratio.what, value.Text().c_str());
    }
    return 0;
}
