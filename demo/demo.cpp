// The demo session: starts the stand-in web engine with the sample application on a free loopback port
// (or takes the one --url names), signs on as the sample user "demo", asks the locale service for the day
// names through the client's transport, and prints the decoded reply as a tree with a one-line summary
// of the exchange. Against another engine the password comes from KARVEL_SAMPLE_PASSWORD.
//   karvel_demo [--url http://host:port/path]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/rpcconnect.h"
#include "foundation/axprops.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "webengine/sample/sample_application.h"
#include "webengine/sample/sign_on.h"
#include "webengine/web_engine.h"

namespace {

// Runs one request and reply in a straight line: choose a server, sign on, open a session with the
// cookie that sign-on returned, send the query, decode the answer and print it. Each step needs
// the result of the one before, so main stops at the first failure with a message on stderr. The
// exit code is 2 for bad arguments, 1 for a failed step or a "NonRpc" status, and 0 otherwise. The
// helpers keep no state; text is UTF-16 inside and becomes UTF-8 only for output.
void Print(std::u16string_view line) { std::puts(platform::ToUtf8(line).c_str()); }

// Recurses depth first, printing a node's own properties before its children. The indent is two
// spaces per level, so at depth 1 the heading starts at column 2 and the properties at column 4,
// level with the headings of the children at depth 2.
void PrintTree(const CKXAxPropertySet& set, int depth) {
    const std::u16string indent(static_cast<size_t>(depth) * 2, u' ');
    // Any node without a type gets this heading, nested ones included, not just the root.
    std::u16string heading = set.GetType().empty() ? u"(reply)" : set.GetType();
    if (!set.GetValue().empty()) heading += u" = " + set.GetValue();
    Print(indent + heading);
    std::u16string name, value;
    CKXAxPropertySet::Position position{};
    // The first call passes true to start the walk; later calls pass false and need the same
    // position object to go on from.
    for (bool more = set.GetNextProperty(true, name, value, position); more;
         more = set.GetNextProperty(false, name, value, position))
        Print(indent + u"  " + name + u": " + value);
    for (int i = 0; i < set.GetChildCount(); ++i)
        PrintTree(*set.GetConstChild(i), depth + 1);
}

// The request as the application builds it: a business-service call with its input set in "ZORIPS".
std::u16string DayNamesRequest() {
    // The method's arguments form a property set of their own, which must be flattened to a string
    // first because it travels as the value of a single property of the outer set.
    CKXAxPropertySet input;
    input.SetProperty(u"ZORJI", u"false");
    std::u16string encodedInput;
    input.EncodeAsString(encodedInput, false);
    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORService", u"ZOR Locale Service");
    request.SetProperty(u"ZORMethod", u"DayOfWeek");
    request.SetProperty(u"ZORIPS", encodedInput);
    request.SetProperty(u"ZORRPC", u"1");
    request.SetProperty(u"ZORC", u"0");
    std::u16string query;
    request.GetQueryString(query);
    return query;
}

int Usage() {
    std::fprintf(stderr, "usage: karvel_demo [--url http://host:port/path]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> url;
    for (int i = 1; i < argc; ++i) {
        // A trailing "--url" with no value fails the bound check and ends in the usage message.
        // When the option is repeated, the last value wins.
        if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            url = argv[++i];
        else
            return Usage();
    }

    const char* givenPassword = std::getenv("KARVEL_SAMPLE_PASSWORD");
    // A variable that is set but empty counts as unset. The same password goes to the local store
    // and to the sign-on, so the two agree whichever source it came from.
    const std::string password = givenPassword && *givenPassword ? givenPassword : "demo session password";
    // Declared outside the block so that both outlive the exchange; the engine, declared second,
    // is destroyed before the application installed in it.
    std::unique_ptr<sample::SampleApplication> application;
    std::unique_ptr<webengine::WebEngine> engine;
    if (!url) {
        sample::SampleOptions options;
        options.store.samplePassword = password;
        application = std::make_unique<sample::SampleApplication>(options);
        engine = std::make_unique<webengine::WebEngine>();
        engine->SetRecording(false);
        application->Install(*engine);
        engine->Start();
        url = engine->Url();
        std::printf("Stand-in web engine at %s\n", url->c_str());
    }

    const std::optional<std::u16string> cookie =
        sample::SignOn(platform::FromUtf8(*url), u"demo", platform::FromUtf8(password));
    if (!cookie) {
        std::fprintf(stderr, "karvel_demo: signing on as \"demo\" at %s failed\n", url->c_str());
        return 1;
    }
    platform::ComPtr<rpcconnect> rpc = rpcconnect::Create();
    int32_t opened = 0;
    // Success takes both a good HRESULT and a nonzero opened flag.
    if (FAILED(rpc->OpenSession(platform::FromUtf8(*url), *cookie, u"Karvel demo", opened)) || !opened) {
        std::fprintf(stderr, "karvel_demo: cannot open a session for %s (only http and https URLs)\n",
                     url->c_str());
        return 1;
    }
    const std::u16string query = DayNamesRequest();
    std::printf("POST %s\n  %s\n\n", url->c_str(), platform::ToUtf8(query).c_str());

    // The monotonic clock keeps wall-clock changes out of the figure. Only Send is timed, and
    // 2,500,000 ns prints as 2.5 ms.
    const int64_t start = platform::CurrentClock().MonotonicNs();
    std::u16string replyText;
    const HRESULT hr = rpc->Send(query, replyText);
    const double elapsedMs = static_cast<double>(platform::CurrentClock().MonotonicNs() - start) / 1e6;
    if (FAILED(hr)) {
        std::fprintf(stderr, "karvel_demo: the exchange failed (0x%08x)\n", static_cast<unsigned>(hr));
        return 1;
    }
    CKXAxPropertySet reply;
    if (!reply.DecodeFromString(replyText)) {
        std::fprintf(stderr, "karvel_demo: the reply is not a property set\n");
        return 1;
    }
    PrintTree(reply, 0);

    std::u16string status;
    reply.GetProperty(u"Status", status);
    const auto size = rpc->GetLastReplySize();
    Print(platform::Format(u"\nStatus %s in %.1f ms: %u bytes on the wire, %u bytes inflated.",
                           status.empty() ? u"(none)" : status.c_str(), elapsedMs,
                           static_cast<uint32_t>(size.received), static_cast<uint32_t>(size.inflated)));
    // A reply can arrive and decode yet still count as a failure here; an empty status prints as
    // "(none)" and exits with 0.
    return status == u"NonRpc" ? 1 : 0;
}
