// A small RPC round trip over loopback through the client's transport, beside a bare libcurl POST of the
// same body with the same headers to the same stand-in web engine; the ratio of the two is printed last.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/rpcconnect.h"
#include "platform/base/text.h"
#include "ratio_reporter.h"
#include "webengine/web_engine.h"

namespace {

// Both sides send this same text, BareCurlPost after conversion to UTF-8. The method it names must
// stay the one that Engine() registers a reply for. The numbers before the last two strings are
// their lengths: 8 for attrName, 5 for Login.
constexpr char16_t kQuery[] =
    u"ZORCmd=InvokeMethod&ZORMethod=GetProfileAttr&ZORIPS=%400*0*1*0*0*8*attrName5*Login&ZORRPC=1&ZORC=7";

// Started on first use and shared by both benchmarks. The object is never deleted, so main has to
// stop it explicitly.
webengine::WebEngine& Engine() {
    static webengine::WebEngine* engine = [] {
        auto* started = new webengine::WebEngine();
        started->OnMethod(u"GetProfileAttr", [](const webengine::Request&) {
            return webengine::Reply::Rpc().Set(u"ZORC", u"8").Set(u"Result", u"SADMIN");
        });
        started->Start();
        return started;
    }();
    return *engine;
}

void TransportRoundTrip(benchmark::State& state) {
    platform::ComPtr<rpcconnect> rpc = rpcconnect::Create();
    int32_t opened = 0;
    // Opened before the timed loop, so its cost stays out of the figure. The cookie and agent name
    // match those BareCurlPost sets.
    rpc->OpenSession(platform::FromUtf8(Engine().Url()), u"ZORSess=abc", u"KarvelBench", opened);
    std::u16string reply;
    for (auto _ : state) {
        if (rpc->Send(kQuery, reply) != S_OK || reply.empty()) state.SkipWithError("the exchange failed");
        benchmark::DoNotOptimize(reply);
    }
}
// UseRealTime adds the "/real_time" suffix under which RatioReporter looks times up; without it no
// ratio would be printed.
BENCHMARK(TransportRoundTrip)->UseRealTime();

// libcurl may deliver one body in several pieces, hence the append. Returning anything but the
// full byte count would make it fail the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BareCurlPost(benchmark::State& state) {
    const std::string url = Engine().Url();
    const std::string body = platform::ToUtf8(kQuery);
    // One handle serves all iterations, so libcurl can reuse its connection instead of connecting
    // for each POST.
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    // "Expect:" and "Accept:" without a value stop libcurl from sending its own headers of those
    // names.
    for (const char* header : {"Content-Type: application/x-www-form-urlencoded", "Connection: Keep-Alive",
                               "Accept-Encoding: deflate", "Cookie: ZORSess=abc", "Expect:", "Accept:"})
        headers = curl_slist_append(headers, header);
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "KarvelBench");
    // libcurl keeps only the pointer, so body must outlive the loop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        // Collect only appends, so bytes left from the last round would hide an empty reply.
        reply.clear();
        if (curl_easy_perform(curl) != CURLE_OK || reply.empty()) state.SkipWithError("the POST failed");
        benchmark::DoNotOptimize(reply);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BareCurlPost)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    BenchmarkArguments arguments(argc, argv);
    benchmark::Initialize(arguments.count(), arguments.values());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The Spread is false when a filter left either benchmark out, and then nothing is printed.
    if (const Spread ratio = reporter.Ratio("TransportRoundTrip", "BareCurlPost"))
        std::printf("transport / bare libcurl round trip: %s\n", ratio.Text().c_str());
    Engine().Stop();
    return 0;
}
