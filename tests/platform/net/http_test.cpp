/*
 * Sends requests to a local server and checks both what the server saw and what the client
 * reports. A request is built on a connection, which is built on a session; headers and time
 * limits are set before Send, and status, headers and body are read after it. Bodies go out whole
 * with Send or in pieces with SendEx, Write and End. Errors come back as return values, with 0 for
 * success.
 */
#include "platform/net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/base/environment.h"
#include "platform/base/script_budget.h"
#include "support/https_server.h"
#include "support/web_engine_fixture.h"

namespace {

using platform::HttpConnection;
using platform::HttpRequest;
using platform::InternetSession;
using webengine::Reply;
using webengine::Request;

// The order of the members matters: the environment is installed before the session and connection
// are made, and being destroyed in reverse order, it outlives them.
class Http : public testsupport::WebEngineTest {
protected:
    // Proxies come from the platform's environment; the tests' own has none unless a test sets one.
    platform::FakeEnvironment environment;
    platform::ScopedEnvironment scopedEnvironment{environment};
    InternetSession session{u"KarvelTest/1.0"};
    HttpConnection connection{session, u"127.0.0.1", engine.port()};
};

TEST_F(Http, CertificatesAreChecked) {
    testsupport::SelfSignedHttpsServer server;
    HttpConnection secure(session, u"127.0.0.1", server.port());
    HttpRequest request(secure, u"POST", u"/", platform::kHttpRequestSecure);
    EXPECT_EQ(request.Send("a=1"), ERROR_INTERNET_INVALID_CA);
    EXPECT_FALSE(request.ErrorText().empty());
    // The exchange ends at the certificate, before the request and its body are sent.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Http, HeadersAreSetReplacedAndRemovedByName) {
    HttpRequest request(connection, u"POST", u"/x", 0);
    EXPECT_EQ(request.AddHeader(u"X-Kept: 1"), 0u);
    EXPECT_EQ(request.AddHeader(u"X-Replaced: old"), 0u);
    // Names match whatever their case, and blanks around the value are dropped, so the server sees
    // new.
    EXPECT_EQ(request.AddHeader(u"x-replaced:  new "), 0u);
    EXPECT_EQ(request.AddHeader(u"X-Removed: gone"), 0u);
    // An empty value removes the header, and removing one that was never set is no error.
    EXPECT_EQ(request.AddHeader(u"X-REMOVED:"), 0u);
    EXPECT_EQ(request.AddHeader(u"X-Removed-Never-Set:"), 0u);
    EXPECT_EQ(request.AddHeader(u"No colon"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request.AddHeader(u": no name"), ERROR_INVALID_PARAMETER);
    // The line break would end this header and start a second one. The whole text is refused, so
    // neither name may show up at the server.
    EXPECT_EQ(request.AddHeader(u"X-Injected: a\r\nCookie: stolen"), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(request.Send(""), 0u);

    const Request seen = engine.LastRequest();
    EXPECT_EQ(seen.Header("X-Kept"), "1");
    EXPECT_EQ(seen.Header("X-Replaced"), "new");
    EXPECT_EQ(seen.Header("X-Removed"), std::nullopt);
    EXPECT_EQ(seen.Header("Cookie"), std::nullopt);
    EXPECT_EQ(seen.Header("X-Injected"), std::nullopt);
    // Nothing the request did not ask for, beyond what HTTP needs.
    EXPECT_EQ(seen.Header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen.Header("Accept"), std::nullopt);
    EXPECT_EQ(seen.Header("Expect"), std::nullopt);
    // An empty body still announces its length.
    EXPECT_EQ(seen.Header("Content-Length"), "0");
}

TEST_F(Http, RepliesKeepTheirBytesAndAreNotRedirected) {
    // The reply is compressed and says so, and it redirects to another port. The client must hand
    // over the compressed bytes as they came and stay with status 302.
    engine.OnOther([](const Request&) {
        return Reply::Bytes(webengine::RawDeflate("payload"))
            .Header("Content-Encoding", "deflate")
            .HttpStatus(302)
            .Header("Location", "http://127.0.0.1:1/elsewhere");
    });
    HttpRequest request(connection, u"POST", u"/x", 0);
    ASSERT_EQ(request.Send("a=1"), 0u);
    EXPECT_EQ(request.StatusCode(), 302);
    EXPECT_EQ(request.Header(u"content-encoding"), u"deflate");
    // The first 17 characters run through the status line up to Foun, one short of the full word.
    EXPECT_EQ(request.RawHeaders()->substr(0, 17), u"HTTP/1.1 302 Foun");
    EXPECT_TRUE(request.RawHeaders()->ends_with(u"\r\n\r\n"));
    // The buffer is larger than the body; read tells how much of it was filled.
    std::string body(100, '\0');
    size_t read = 0;
    ASSERT_EQ(request.Read(body, read), 0u);
    EXPECT_EQ(body.substr(0, read), webengine::RawDeflate("payload"));
    EXPECT_EQ(engine.RequestCount(), 1u);
}

TEST_F(Http, ProxiesComeFromTheEnvironment) {
    // The engine plays the proxy here. The request is addressed to port 1 of another loopback
    // address, so its arrival at the engine, with the original target in Host, shows that it took
    // the detour.
    environment.Set(u"http_proxy", platform::FromUtf8(engine.Url("")));
    HttpConnection elsewhere(session, u"127.0.0.2", 1);
    HttpRequest proxied(elsewhere, u"POST", u"/through", 0);
    ASSERT_EQ(proxied.Send("a=1"), 0u);
    EXPECT_EQ(engine.LastRequest().Header("Host"), "127.0.0.2:1");

    // The exemption applies to a new request on the same session and connection, so the variables
    // are not fixed when those are made. It now goes straight to the target, fails to connect, and
    // leaves the engine's count at 1.
    environment.Set(u"no_proxy", u"127.0.0.2");
    HttpRequest direct(elsewhere, u"POST", u"/direct", 0);
    EXPECT_EQ(direct.Send("a=1"), ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(engine.RequestCount(), 1u);
}

TEST_F(Http, ARequestThatTakesTheConnectionOverEndsTheUnfinishedOne) {
    engine.OnOther([](const Request& request) {
        // 4 << 20 is 4 MiB, meant to keep the first reply unfinished while the second request is
        // sent.
        return Reply::Bytes(std::string(request.Form(u"size") == u"big" ? 4 << 20 : 10, 'x'));
    });
    HttpRequest first(connection, u"POST", u"/", 0);
    ASSERT_EQ(first.Send("size=big"), 0u);
    HttpRequest second(connection, u"POST", u"/", 0);
    ASSERT_EQ(second.Send("size=small"), 0u);

    DWORD error = 0;
    // Starting at 1 just lets the loop begin. Part of the reply may already have arrived and can
    // still be read, so the error need not come with the first read; a read of zero bytes would
    // mean a complete reply and fail the check below.
    for (size_t available = 1; available > 0 && error == 0;) {
        std::string chunk(65536, '\0');
        size_t read = 0;
        error = first.Read(chunk, read);
        available = read;
    }
    EXPECT_EQ(error, ERROR_INTERNET_CONNECTION_ABORTED);
    size_t available = 0;
    ASSERT_EQ(second.QueryDataAvailable(available), 0u);
    EXPECT_EQ(available, 10u);
}

// The wait for a request that bounds itself is the server's time, not the page script's that asked for it;
// a request without a bound counts as the client's own work, and ends at the task's deadline.
TEST_F(Http, TheWaitForARequestWithATimeOutIsNotTheScriptTasks) {
    using namespace std::chrono_literals;
    constexpr auto kBudget = 100ms;
    engine.OnOther([kBudget](const Request&) {
        // The server takes 300 ms, three times the budget, so a wait that counts is certain to
        // overrun.
        std::this_thread::sleep_for(kBudget + 200ms);
        return Reply::Bytes("late");
    });
    // Zero means no bound. Either of the two limits is enough to keep the wait off the budget;
    // with neither, the task's deadline ends the request as a timeout.
    const struct {
        std::chrono::milliseconds timeout, receiveTimeout;
        bool counts;
        DWORD error;
    } requests[] = {{10s, 0ms, false, 0}, {0ms, 10s, false, 0}, {0ms, 0ms, true, ERROR_INTERNET_TIMEOUT}};
    for (const auto& r : requests) {
        // Made anew in each round, so that every request starts with the full budget. It must
        // still be in scope when the overdue check runs.
        const platform::ScriptTask task(kBudget);
        HttpRequest request(connection, u"POST", u"/", 0);
        request.SetTimeout(r.timeout);
        request.SetReceiveTimeout(r.receiveTimeout);
        EXPECT_EQ(request.Send("a=1"), r.error) << r.timeout.count() << " " << r.receiveTimeout.count();
        EXPECT_EQ(platform::ScriptTaskOverdue(), r.counts)
            << r.timeout.count() << " " << r.receiveTimeout.count();
    }
}

TEST_F(Http, AStreamedBodyIsWrittenExactlyToItsAnnouncedLength) {
    HttpRequest request(connection, u"POST", u"/", 0);
    ASSERT_EQ(request.SendEx(6), 0u);
    EXPECT_EQ(request.Write("abc"), 0u);
    // Three bytes are written and four more would make 7 of the announced 6, so the piece is
    // refused. End then fails too, because 3 of 6 bytes leave the body incomplete.
    EXPECT_EQ(request.Write("defg"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request.End(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

    HttpRequest whole(connection, u"POST", u"/", 0);
    ASSERT_EQ(whole.SendEx(6), 0u);
    ASSERT_EQ(whole.Write("abc"), 0u);
    ASSERT_EQ(whole.Write("def"), 0u);
    ASSERT_EQ(whole.End(), 0u);
    EXPECT_EQ(whole.StatusCode(), 200);
    EXPECT_EQ(engine.LastRequest().body, "abcdef");
}

}  // namespace
