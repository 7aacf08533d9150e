/*
 * Drives the HTTP transport against local test servers and checks both what goes out on the wire
 * and what comes back to the caller. A session must be opened before a request or a stream can be
 * used, so the fixtures build on each other: the base one opens sessions and exchanges single
 * replies, one derived from it adds a fake clock, small limits and captured traces, and another
 * adds upload and download streams. Output arguments are preset to stale values throughout, so a
 * call that leaves them unwritten shows up.
 */
#include "app/rpcconnect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/axstringutils.h"
#include "foundation/clccftrc.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/safearray.h"
#include "platform/kernel/debug_output.h"
#include "platform/net/cookie_source.h"
#include "support/canned_http_server.h"
#include "support/web_engine_fixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using webengine::Node;
using webengine::Reply;
using webengine::Request;

// OpenSession passes this on, and the POST test expects it back as the User-Agent header.
constexpr std::u16string_view kAgent = u"KarvelTest/1.0";

// The same seed gives the same bytes on each run and platform, because the output of mt19937 is
// fixed by the C++ standard. That keeps a failure repeatable and lets a test compare what arrived
// with what it sent.
std::string Bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Text that compresses well but is not one repeated byte.
std::u16string LongText(size_t size) {
    // Whole entries are appended until the text is long enough, then the resize cuts it to exactly
    // `size` UTF-16 units, possibly in the middle of an entry. The accented letter takes two bytes
    // in UTF-8, so the encoded text is longer in bytes than `size` once it holds one.
    std::u16string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += u"Account " + platform::ToU16(static_cast<int64_t>(i)) + u" é;";
    text.resize(size);
    return text;
}

// Fixture for single exchanges. It creates the transport but opens no session, so each test
// chooses its own URL and cookie through Open or Exchange.
class Transport : public testsupport::WebEngineTest {
protected:
    // Starting `opened` at -1 makes both outcomes visible: the call has to write 1 on success and
    // 0 on failure. An empty URL or cookie is passed through as it is, which the transport takes
    // as "keep the stored one".
    HRESULT Open(std::u16string_view url, std::u16string_view cookie = u"") {
        int32_t opened = -1;
        const HRESULT hr = rpc->OpenSession(url, cookie, kAgent, opened);
        EXPECT_EQ(opened, SUCCEEDED(hr) ? 1 : 0);
        return hr;
    }

    // Answers every request with this reply and sends one request.
    std::u16string Exchange(const Reply& reply, HRESULT expected = S_OK) {
        // The handler holds its own copy of the reply, because it stays registered with the engine
        // after this function has returned.
        engine.OnOther([reply](const Request&) { return reply; });
        EXPECT_EQ(Open(PageUrl()), S_OK);
        // On failure the callers expect an empty string here, so a transport that left the old
        // text in place would be caught.
        std::u16string text = u"stale";
        EXPECT_EQ(rpc->Send(u"ZORCmd=Ping&ZORRPC=1", text), expected);
        return text;
    }

    // Being a member of the derived fixture, the transport is released before the base fixture and
    // its engine are torn down.
    platform::ComPtr<rpcconnect> rpc = rpcconnect::Create();
};

// Pins the exact text the transport hands out in place of a page that is no RPC reply. Each word
// is preceded by its length: both "Status" and "NonRpc" have six characters.
TEST_F(Transport, NonRpcReplyIsTheEncodedStatusSet) {
    EXPECT_EQ(rpcconnect::NonRpcReplyText(), u"@0*0*1*0*0*3*0*6*Status6*NonRpc");
}

TEST_F(Transport, OnlyAZorrpcHeaderOfTrueInAnyCaseMakesAnRpcReply) {
    // The umlaut and the sharp s make the comparison cover the conversion from UTF-8 as well as
    // the header check.
    const Node body = Node().Set(u"Result", u"Grüße").Set(u"ZORC", u"12");
    struct Case {
        const char* name;
        Reply reply;
        bool rpc;
    };
    // The header decides, not the status: a 500 with the header still counts as an RPC reply. The
    // cases without a valid header carry status 200, and their exchange succeeds with the NonRpc
    // text instead of the body.
    const Case cases[] = {
        {"lower case", Reply::Rpc(body), true},
        {"upper case", Reply::Rpc(body).RpcHeader("TRUE"), true},
        {"blanks around the value", Reply::Rpc(body).RpcHeader("  True "), true},
        {"no header", Reply::Rpc(body).NoRpcHeader(), false},
        {"another value", Reply::Rpc(body).RpcHeader("1"), false},
        {"an HTML page", Reply::Html("<html><body>Login</body></html>"), false},
        {"a server error with the header", Reply::Rpc(body).HttpStatus(500), true},
    };
    // Exchange expects S_OK by default, so each row also checks that a page which is no RPC reply
    // is not reported as a transport failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exchange(c.reply), c.rpc ? body.Encode() : rpcconnect::NonRpcReplyText());
    }
}

// No answer, or a server's error page, is a failed exchange, never a page that replaces the application.
TEST_F(Transport, NoAnswerOrAnErrorStatusWithoutAnRpcReplyFailsTheSend) {
    // Opening a session succeeds although nothing accepts connections on this port; the failure
    // appears only when a request is sent.
    testsupport::RefusingPort refusing;
    ASSERT_EQ(Open(refusing.Url()), S_OK);
    std::u16string reply = u"stale";
    EXPECT_EQ(rpc->Send(u"ZORCmd=Ping", reply), E_FAIL);
    EXPECT_EQ(reply, u"");

    // These replies lack the RPC header, or there is no reply at all. The last one has a valid RPC
    // body, yet without the header its 404 fails the exchange, whereas the 500 in the test above
    // passed because it carried the header.
    for (const Reply& failed :
         {Reply::DropConnection(), Reply::Html("<html>Internal error</html>").HttpStatus(500),
          Reply::Html("<html>Bad gateway</html>").HttpStatus(502),
          Reply::Rpc(Node().Set(u"Result", u"1")).NoRpcHeader().HttpStatus(404)}) {
        SCOPED_TRACE(failed.httpStatus());
        EXPECT_EQ(Exchange(failed, E_FAIL), u"");
    }
}

TEST_F(Transport, SendsThePostWithItsFourHeadersAndTheQueryAsBody) {
    // The URL's own query has to stay in the URL while the text given to Send becomes the body, so
    // the two are checked apart below.
    ASSERT_EQ(Open(PageUrl("/karvel/start.zor?KRN=3"), u"ZORSess=abc; theme=blue"), S_OK);
    std::u16string reply;
    ASSERT_EQ(rpc->Send(u"ZORCmd=InvokeMethod&ZORMethod=Go%20Home&ZORRPC=1", reply), S_OK);

    const Request request = engine.LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/karvel/start.zor");
    EXPECT_EQ(request.query, "KRN=3");
    EXPECT_EQ(request.body, "ZORCmd=InvokeMethod&ZORMethod=Go%20Home&ZORRPC=1");
    // The body goes out with its escapes untouched; it is the receiving side that turns %20 back
    // into a blank.
    EXPECT_EQ(request.Form(u"ZORMethod"), u"Go Home");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Connection"), "Keep-Alive");
    EXPECT_EQ(request.Header("Accept-Encoding"), "deflate");
    EXPECT_EQ(request.Header("Cookie"), "ZORSess=abc; theme=blue");
    EXPECT_EQ(request.Header("User-Agent"), "KarvelTest/1.0");
    // libcurl adds an Accept header of its own accord unless told otherwise, so these two checks
    // notice when a header nobody asked for slips into the request.
    EXPECT_EQ(request.Header("Expect"), std::nullopt);
    EXPECT_EQ(request.Header("Accept"), std::nullopt);
}

TEST_F(Transport, EachSessionOpeningBringsTheCurrentUrlAndCookie) {
    // Two openings in a row without a request between them: the later URL has to win, and no
    // request may go to /first.
    ASSERT_EQ(Open(PageUrl("/first"), u""), S_OK);
    ASSERT_EQ(Open(PageUrl("/second"), u"ZORSess=one"), S_OK);
    ASSERT_EQ(Open(u"", u"ZORSess=two"), S_OK);  // no URL: the stored one stays
    std::u16string reply;
    ASSERT_EQ(rpc->Send(u"a=1", reply), S_OK);
    EXPECT_EQ(engine.LastRequest().path, "/second");
    EXPECT_EQ(engine.LastRequest().Header("Cookie"), "ZORSess=two");

    // A stream's URL with its request number serves the stream only: the next opening brings the page's.
    ASSERT_EQ(Open(PageUrl("/third?KRN=8"), u""), S_OK);
    ASSERT_EQ(rpc->Send(u"a=2", reply), S_OK);
    EXPECT_EQ(engine.LastRequest().query, "KRN=8");
    EXPECT_EQ(engine.LastRequest().Header("Cookie"), "ZORSess=two");  // no cookie: the stored one stays
    ASSERT_EQ(Open(PageUrl("/page"), u"ZORSess=three"), S_OK);
    ASSERT_EQ(rpc->Send(u"a=3", reply), S_OK);
    EXPECT_EQ(engine.LastRequest().path, "/page");
    EXPECT_EQ(engine.LastRequest().query, "");
    EXPECT_EQ(engine.LastRequest().Header("Cookie"), "ZORSess=three");

    // Another server gets a connection of its own.
    webengine::WebEngine other;
    // The same transport object is pointed at a second server and then back at the first. Each
    // request must reach the server of the latest opening, not the one whose connection is still
    // open.
    other.Start();
    ASSERT_EQ(Open(platform::FromUtf8(other.Url()), u""), S_OK);
    ASSERT_EQ(rpc->Send(u"a=4", reply), S_OK);
    EXPECT_EQ(other.RequestCount(), 1u);
    EXPECT_EQ(other.LastRequest().body, "a=4");
    ASSERT_EQ(Open(PageUrl(), u""), S_OK);
    ASSERT_EQ(rpc->Send(u"a=5", reply), S_OK);
    EXPECT_EQ(engine.LastRequest().body, "a=5");
}

TEST_F(Transport, OnlyHttpAndHttpsUrlsOpenASession) {
    // Besides foreign schemes the list holds a URL without a scheme, one without a host and one
    // whose port is above 65535. The empty URL fails here because a new transport has no stored
    // one to fall back on.
    for (const char16_t* url : {u"file:///etc/passwd", u"ftp://127.0.0.1/x", u"gopher://127.0.0.1/",
                                u"127.0.0.1/x", u"http://", u"http://host:99999/", u""}) {
        SCOPED_TRACE(platform::ToUtf8(url));
        // A new transport for each URL, as one that had opened a session before would keep its URL
        // and accept the empty string.
        platform::ComPtr<rpcconnect> fresh = rpcconnect::Create();
        int32_t opened = -1;
        EXPECT_EQ(fresh->OpenSession(url, u"", kAgent, opened), E_FAIL);
        EXPECT_EQ(opened, 0);
        std::u16string reply = u"stale";
        // After a refused opening there is no session, so sending must fail as well and clear the
        // reply.
        EXPECT_EQ(fresh->Send(u"a=1", reply), E_FAIL);
        EXPECT_EQ(reply, u"");
    }
}

TEST_F(Transport, DeflateRepliesInflateBeyondTheFirstBuffer) {
    // Sizes around multiples of the inflate buffer, where inflate can hold output back after it has
    // consumed all input.
    for (size_t size :
         {size_t{10}, size_t{36311}, size_t{36312}, size_t{36313}, size_t{72624}, size_t{400000}}) {
        SCOPED_TRACE(size);
        const Node body = Node().Set(u"Result", LongText(size));
        EXPECT_EQ(Exchange(Reply::Rpc(body).Deflate()), body.Encode());
        // Fewer bytes received than inflated proves that the reply really travelled compressed;
        // otherwise the comparison above could pass without inflating anything.
        EXPECT_LT(rpc->GetLastReplySize().received, rpc->GetLastReplySize().inflated);
    }
    // 108936 equal letters shrink to very little input, so nearly all of the output is produced
    // after inflate has taken in its last byte. A loop that stopped when the input ran out would
    // lose the rest.
    const Node repeated = Node().Set(u"Result", std::u16string(3 * 36312, u'a'));
    EXPECT_EQ(Exchange(Reply::Rpc(repeated).Deflate()), repeated.Encode());
}

TEST_F(Transport, OnlyAContentEncodingOfExactlyDeflateIsInflated) {
    const Node body = Node().Set(u"Result", u"plain");
    // Any other spelling or encoding leaves the compressed bytes as they are, and they are then
    // read as UTF-8 text. The expected value is converted from a C string, so it reaches only as
    // far as the first zero byte.
    const std::string deflated = webengine::RawDeflate(platform::ToUtf8(body.Encode()));
    EXPECT_EQ(Exchange(Reply::Rpc(body).Deflate("Deflate")), UTF8ToCString(deflated.c_str()));
    EXPECT_EQ(Exchange(Reply::Rpc(body).Deflate("gzip")), UTF8ToCString(deflated.c_str()));
}

TEST_F(Transport, DeflateRepliesThatCannotBeInflatedFail) {
    const std::string whole =
        webengine::RawDeflate(platform::ToUtf8(Node().Set(u"Result", LongText(5000)).Encode()));
    struct Case {
        const char* name;
        std::string body;
    };
    // The last case replaces bytes 10 to 29 of a valid stream with 0xFF and keeps the rest in
    // place, so the length is right and only the content is wrong. An empty body counts as a
    // failure too, since even empty data has a deflate stream of some bytes.
    const Case cases[] = {
        {"an empty body", ""},
        {"bytes that are no deflate stream", "\xff\xfe not deflate at all"},
        {"a stream with a corrupted block", whole.substr(0, 10) + std::string(20, '\xff') + whole.substr(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Body comes after Deflate so that the bytes go out as given under the deflate header.
        // Compressed once more, they would inflate without any error.
        EXPECT_EQ(Exchange(Reply::Rpc().Deflate().Body(c.body), E_FAIL), u"");
    }
}

TEST_F(Transport, AReplyCutShortFailsInsteadOfPassingForWhole) {
    // The part that did arrive must not reach the caller: the text is expected to be empty, not
    // the first 5000 bytes.
    EXPECT_EQ(Exchange(Reply::Rpc(Node().Set(u"Result", LongText(100000))).CutOffAfter(5000), E_FAIL), u"");
}

// Traces name the request's keys but never its values, the cookie or the session id.
TEST_F(Transport, TracesCarryNoSessionIdCookieOrFormValue) {
    // The trace mode has to be in the environment before the tracer is initialized further down.
    platform::FakeEnvironment environment{{u"KRVLCL_TRACEMODE", u"3"}};
    platform::ScopedEnvironment scopedEnvironment(environment);
    platform::CapturedDebugOutput debug;
    platform::ScopedDebugOutput scopedDebug(debug);
    CKXClientTracer& tracer = CKXClientTracer::GetInstance();
    // The tracer is one instance for the whole process, so state from an earlier test is dropped
    // before it is set up. The second reset, before the text is read, detaches it from this test's
    // local objects.
    tracer.ResetForTesting();
    const TraceObjectInfo info;
    ASSERT_TRUE(tracer.Initialize(&info));

    ASSERT_EQ(Open(PageUrl(), u"ZORSess=SECRETCOOKIE"), S_OK);
    std::u16string reply;
    // Each value to be hidden contains SECRET, so one search at the end covers them all. The key
    // without a value checks the other side: it is traced as "empty=", with no asterisk.
    ASSERT_EQ(rpc->Send(u"ZORCmd=InvokeMethod&ZORSess=SECRETSESSION&ZORIPS=SECRETVALUE&empty=", reply), S_OK);
    testsupport::RefusingPort refusing;
    platform::ComPtr<rpcconnect> failing = rpcconnect::Create();
    int32_t opened = 0;
    // The failing path writes traces of its own, so it is run as well, with a secret in the URL,
    // the cookie and the body.
    ASSERT_EQ(
        failing->OpenSession(refusing.Url("/x?ZORSess=SECRETURL"), u"ZORSess=SECRETCOOKIE", kAgent, opened),
        S_OK);
    ASSERT_EQ(failing->Send(u"ZORIPS=SECRETVALUE", reply), E_FAIL);
    tracer.ResetForTesting();

    const std::string text = platform::ToUtf8(debug.Text());
    EXPECT_THAT(text, HasSubstr("GET query string: ZORCmd=*&ZORSess=*&ZORIPS=*&empty="));
    // A refused connection is traced with 12029; the time-outs in the tests further down leave
    // 12002.
    EXPECT_THAT(text, HasSubstr("HTTP transport error 12029"));
    EXPECT_THAT(text, Not(HasSubstr("SECRET")));
}

// The bounds of an exchange, small enough for a test, on a fake clock, with the traces they leave.
class Bounds : public Transport {
protected:
    Bounds() {
        CKXClientTracer& tracer = CKXClientTracer::GetInstance();
        tracer.ResetForTesting();
        const TraceObjectInfo info;
        EXPECT_TRUE(tracer.Initialize(&info));
        EXPECT_EQ(Open(PageUrl()), S_OK);
    }
    // Runs while the captured output and the environment still exist, so the process-wide tracer
    // is not left tied to members about to be destroyed.
    ~Bounds() override { CKXClientTracer::GetInstance().ResetForTesting(); }

    // Sends one request while another thread lets `passing` milliseconds pass once the engine holds it.
    HRESULT SendWhileTimePasses(int64_t passing, std::u16string& reply) {
        // Send blocks this thread until the exchange ends, so time has to be moved by another one.
        // It waits until the engine holds the request; advancing earlier would let the time pass
        // before the exchange had begun. Capturing by reference works because the thread is joined
        // before the function returns.
        std::thread clockHand([&] {
            if (engine.WaitForHeld(1)) clock.Advance(passing);
        });
        const HRESULT hr = rpc->Send(u"ZORCmd=Slow", reply);
        clockHand.join();
        // The held reply is let go only after Send has returned, so the late answer cannot end the
        // exchange in place of the time-out.
        engine.ReleaseHeld();
        return hr;
    }

    // Returns everything traced since the fixture was built. A test that wants the traces of one
    // exchange remembers the size before it and looks only at what follows.
    std::string Traced() const { return platform::ToUtf8(debug.Text()); }

    // The time-outs are in seconds, as the tests match 30 with an advance of 30000 ms. The sizes
    // are in bytes, and the limit for inflated text is apart from the one for received bytes.
    platform::FakeEnvironment environment{{u"KRVLCL_TRACEMODE", u"3"},
                                          {u"KARVEL_HTTP_RECEIVE_TIMEOUT", u"30"},
                                          {u"KARVEL_HTTP_REQUEST_TIMEOUT", u"60"},
                                          {u"KARVEL_HTTP_MAX_REPLY_SIZE", u"4000"},
                                          {u"KARVEL_HTTP_MAX_INFLATED_SIZE", u"50000"}};
    platform::ScopedEnvironment scopedEnvironment{environment};
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::CapturedDebugOutput debug;
    platform::ScopedDebugOutput scopedDebug{debug};
};

TEST_F(Bounds, ASilentServerEndsTheRequestOnceABoundHasPassedAndTheNextOneIsServed) {
    // Hold keeps the answer back until ReleaseHeld, which gives a server that has taken the
    // request but says nothing.
    engine.OnCommand(u"Slow", [](const Request&) { return Reply::Rpc().Set(u"Late", u"1").Hold(); });
    engine.OnCommand(u"Quick", [](const Request&) { return Reply::Rpc().Set(u"Result", u"1"); });
    struct Case {
        const char* name;
        std::u16string receiveTimeout;
        int64_t passing;
        const char* traced;
    };
    // With 30 s for receiving and 60 s for the whole request, an advance of 30000 ms reaches only
    // the first bound. Raising the receive time-out to 600 s puts it out of reach, so 60000 ms can
    // only hit the bound on the whole request.
    const Case cases[] = {
        {"nothing comes within the receive time-out", u"30", 30'000, "within the receive time-out"},
        {"the request takes longer than its time-out", u"600", 60'000, "longer than its time-out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is already open at this point, so the new value takes effect only if the
        // transport reads its limits after the opening.
        environment.Set(u"KARVEL_HTTP_RECEIVE_TIMEOUT", c.receiveTimeout);
        std::u16string reply;
        // No answer fails the exchange.
        EXPECT_EQ(SendWhileTimePasses(c.passing, reply), E_FAIL);
        EXPECT_EQ(reply, u"");
        EXPECT_THAT(Traced(), HasSubstr("HTTP transport error 12002"));
        EXPECT_THAT(Traced(), HasSubstr(c.traced));

        // Sent on the same transport without opening the session again: a time-out must not use up
        // the session or hand the late answer to the next request.
        ASSERT_EQ(rpc->Send(u"ZORCmd=Quick", reply), S_OK);
        EXPECT_EQ(reply, Node().Set(u"Result", u"1").Encode());
    }
}

TEST_F(Bounds, RepliesBeyondTheirSizeLimitsFailAndTheNextOneIsServed) {
    const std::u16string large = LongText(6000);
    struct Case {
        const char* name;
        Reply reply;
        const char* traced;
    };
    // The two limits are hit separately. 6000 characters sent plain exceed 4000 received bytes,
    // while 60000 equal letters shrink far below 4000 and fail only when they inflate past 50000.
    const Case cases[] = {
        {"announced larger than the limit", Reply::Rpc(Node().Set(u"Result", large)),
         "The reply is larger than the limit of 4000 bytes"},
        {"inflated beyond its limit",
         Reply::Rpc(Node().Set(u"Result", std::u16string(60000, u'a'))).Deflate(),
         "The inflated reply is larger than the limit of 50000 bytes"},
        // Replies large enough to come in chunks as they are compressed, with no length announced.
        {"more chunks than the limit", Reply::Rpc(Node().Set(u"Result", LongText(200000))).Deflate(),
         "The reply is larger than the limit of 4000 bytes"},
        {"chunks inflated beyond its limit",
         Reply::Rpc(Node().Set(u"Result", std::u16string(200000, u'a'))).Deflate(),
         "The inflated reply is larger than the limit of 50000 bytes"},
    };
    // What the transport keeps between replies, which no reply may leave larger.
    const size_t kept = rpc->GetKeptBufferSize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same message occurs in two rows, so only the traces written from here on count for
        // this row.
        const size_t tracedBefore = Traced().size();
        EXPECT_EQ(Exchange(c.reply, E_FAIL), u"");
        EXPECT_THAT(Traced().substr(tracedBefore), HasSubstr(c.traced));
        EXPECT_EQ(rpc->GetKeptBufferSize(), kept);
        EXPECT_EQ(Exchange(Reply::Rpc(Node().Set(u"Result", u"1"))), Node().Set(u"Result", u"1").Encode());
    }
    // A reply that announces no length is cut off at the limit.
    testsupport::CannedHttpServer unannounced([](const std::string&) -> std::optional<std::string> {
        return testsupport::CannedHttpServer::ReplyUntilClose(std::string(6000, 'x'), "text/plain");
    });
    platform::ComPtr<rpcconnect> other = rpcconnect::Create();
    int32_t opened = 0;
    ASSERT_EQ(other->OpenSession(unannounced.Url("/karvel/start.zor"), u"", kAgent, opened), S_OK);
    std::u16string reply = u"stale";
    EXPECT_EQ(other->Send(u"a=1", reply), E_FAIL);
    EXPECT_EQ(reply, u"");

    // Within the limits a reply keeps all of itself, and the transport keeps no more after it.
    const std::u16string fits(40000, u'a');
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of 40000 characters.
    EXPECT_TRUE(Exchange(Reply::Rpc(Node().Set(u"Result", fits)).Deflate()) ==
                Node().Set(u"Result", fits).Encode());
    EXPECT_EQ(rpc->GetKeptBufferSize(), kept);
    // The inflated text may reach the limit exactly, and not pass it by one byte.
    const auto ofUnits = [](size_t units) { return Node().Set(u"Result", std::u16string(units, u'a')); };
    // The encoding adds its own characters around the letters, so the count is lowered from 50000
    // until the encoded text fits. The assertion then makes sure it fits exactly; everything in it
    // is ASCII, so characters and bytes are the same number.
    size_t units = 50000;
    while (ofUnits(units).Encode().size() > 50000)
        --units;
    ASSERT_EQ(ofUnits(units).Encode().size(), 50000u);
    EXPECT_TRUE(Exchange(Reply::Rpc(ofUnits(units)).Deflate()) == ofUnits(units).Encode());
    // One letter more is the count the loop rejected last, so its text is just over the limit and
    // must fail.
    EXPECT_EQ(Exchange(Reply::Rpc(ofUnits(units + 1)).Deflate(), E_FAIL), u"");
    EXPECT_EQ(rpc->GetKeptBufferSize(), kept);
}

// A compressed reply that comes in chunks is inflated as they come: whole, it is the text; a stream that ends
// without its end marker is taken as it is, as a whole body would be; a connection cut inside the stream or
// a corrupted chunk fails the exchange with the traces a whole body gives.
TEST_F(Bounds, ChunkedDeflateRepliesInflateAsTheyComeAndFailWhenBroken) {
    // Both limits are raised well above the 200000 bytes of text, so that only the state of the
    // stream decides the outcome here.
    environment.Set(u"KARVEL_HTTP_MAX_REPLY_SIZE", u"1000000");
    environment.Set(u"KARVEL_HTTP_MAX_INFLATED_SIZE", u"1000000");
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "Account " + std::to_string(i) + ";";
    std::vector<std::string> pieces;
    // Each piece stands for up to 16384 bytes of the text. The pieces are sent as one chunk each,
    // so the chunk borders are known and a single chunk can be dropped or damaged.
    webengine::RawDeflateInPieces(text, 16384, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    ASSERT_GT(pieces.size(), size_t{10});
    // Builds a raw HTTP reply from the first `count` pieces. With `ended` it closes with the empty
    // chunk that ends a chunked body. Without it, the last chunk announces hexadecimal 4000, that
    // is 16384 bytes, but only the six of "broken" follow before the connection closes. The
    // default for `corrupted` matches no index.
    const auto chunked = [&pieces](size_t count, bool ended, size_t corrupted = SIZE_MAX) {
        std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nzorrpc: true\r\nContent-Encoding: deflate\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        for (size_t i = 0; i < count; ++i) {
            // A copy, so damaging it leaves the shared pieces whole for the other cases. The low
            // three bits of 0xFF mark a final block of type 3, which deflate reserves, so zlib
            // reports a data error, -3.
            std::string piece = pieces[i];
            // A block of the reserved type.
            if (i == corrupted) piece[0] = '\xff';
            char size[32];
            // Chunk sizes are written in hexadecimal, as the chunked coding demands; a piece of
            // 300 bytes is announced as 12c.
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            reply += size + piece + "\r\n";
        }
        return reply + (ended ? "0\r\n\r\n" : "4000\r\nbroken");
    };
    struct Case {
        const char* name;
        std::string reply;
        HRESULT sent;
        std::string text;
        const char* traced;
    };
    // Leaving out the last piece drops the end marker with it. With 13 pieces `most` is 12, and
    // the expected text is the first 12 * 16384 = 196608 bytes.
    const size_t most = pieces.size() - 1;
    const Case cases[] = {
        {"every chunk", chunked(pieces.size(), true), S_OK, text, nullptr},
        {"without the stream's end", chunked(most, true), S_OK, text.substr(0, most * 16384), nullptr},
        {"cut off inside the stream", chunked(most, false), E_FAIL, "", "HTTP transport error"},
        {"a corrupted chunk", chunked(pieces.size(), true, 3), E_FAIL, "",
         "The reply cannot be inflated (zlib error -3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CannedHttpServer server(
            [&c](const std::string&) -> std::optional<std::string> { return c.reply; });
        platform::ComPtr<rpcconnect> other = rpcconnect::Create();
        int32_t opened = 0;
        ASSERT_EQ(other->OpenSession(server.Url("/karvel/start.zor"), u"", kAgent, opened), S_OK);
        std::u16string reply = u"stale";
        const size_t tracedBefore = Traced().size();
        EXPECT_EQ(other->Send(u"a=1", reply), c.sent);
        EXPECT_TRUE(reply == platform::FromUtf8(c.text));
        const std::string traced = Traced().substr(tracedBefore);
        // The successful rows have a null `traced`, so they must not reach the substring check;
        // for them no error may be traced at all.
        if (c.sent == S_OK) {
            EXPECT_THAT(traced, Not(HasSubstr("error")));
        } else {
            EXPECT_THAT(traced, HasSubstr(c.traced));
        }
        // The failing rows have an empty text, so a failed exchange has to report 0 inflated
        // bytes. That holds even for the corrupted row, where the three chunks before the damaged
        // one inflate properly.
        EXPECT_EQ(other->GetLastReplySize().inflated, c.text.size());
    }
}

// Stands in for the platform's cookie store. It offers an outdated session cookie next to an
// unrelated one and records each URL it is asked about; the list is mutable because the lookup is
// a const method.
class CookieJar final : public platform::CookieSource {
public:
    std::u16string CookiesForUrl(std::u16string_view url) const override {
        urls.emplace_back(url);
        return u"ZORSess=stale; ZORUAID=42";
    }
    mutable std::vector<std::u16string> urls;
};

TEST_F(Transport, StoredCookiesJoinTheSessionCookieButNeverAStream) {
    CookieJar jar;
    platform::ScopedCookieSource scopedJar(jar);
    ASSERT_EQ(Open(PageUrl("/karvel/start.zor?KRN=1"), u"ZORSess=abc"), S_OK);
    std::u16string reply;
    ASSERT_EQ(rpc->Send(u"a=1", reply), S_OK);
    // The session's own ZORSess wins over the stored one of the same name, and the other stored
    // cookie is appended. A plain join would send ZORSess twice with different values.
    EXPECT_EQ(engine.LastRequest().Header("Cookie"), "ZORSess=abc; ZORUAID=42");
    ASSERT_EQ(jar.urls.size(), 1u);
    EXPECT_EQ(jar.urls[0], PageUrl("/karvel/start.zor?KRN=1"));

    int32_t handle = 0;
    // A stream sends no Cookie header at all, neither the stored cookies nor the session's; the
    // session travels in ZORSession instead.
    ASSERT_EQ(rpc->OpenDownStream(u"ZORCmd=Download", reply, handle), S_OK);
    EXPECT_EQ(engine.LastRequest().Header("Cookie"), std::nullopt);
    EXPECT_EQ(engine.LastRequest().Header("ZORSession"), "ZORSess=abc");
    EXPECT_EQ(rpc->CloseDownStream(handle, reply), S_OK);
}

// --- Streams -------------------------------------------------------------------------------------

// An upload body laid out as the application writes it: a standard multipart body.
struct UploadBody {
    std::string head;
    std::string tail;

    UploadBody(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields,
               const std::string& fileName) {
        const std::string delimiter = "--" + boundary;
        // The first delimiter opens the body without a line break before it. Each field then ends
        // with the delimiter of the next part, whose line break is written by that next part. With
        // no fields the file part follows the first delimiter directly.
        head = delimiter;
        for (const auto& [name, value] : fields)
            head += "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n" +
                    delimiter;
        head += "\r\nContent-Disposition: form-data; name=\"k_ZorFileName\"; filename=\"" + fileName +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        tail = "\r\n" + delimiter + "--\r\n";
    }
};

// Fixture for streams. Its constructor opens the session, so a test can go straight to opening an
// upload or a download.
class Streams : public Transport {
protected:
    Streams() { EXPECT_EQ(Open(PageUrl("/karvel/start.zor?ZORSess=abc&KRN=2"), u"ZORSess=abc"), S_OK); }

    // The size is handed over twice, as a number and in the span, and both must agree. `written`
    // is a flag, not a byte count: 1 when the block was taken, 0 when it was refused.
    HRESULT Write(int32_t handle, std::string_view bytes) {
        int32_t written = -1;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const HRESULT hr = rpc->StreamSend(handle, static_cast<int32_t>(bytes.size()),
                                           std::span(data, bytes.size()), written);
        EXPECT_EQ(written, SUCCEEDED(hr) ? 1 : 0);
        return hr;
    }

    // Sends the body in blocks of 16384 bytes, as the application does.
    void SendBody(int32_t handle, const UploadBody& body, const std::string& file) {
        ASSERT_EQ(Write(handle, body.head), S_OK);
        // substr shortens the last block by itself: 300000 bytes make 18 full blocks and one of
        // 5088. An empty file sends no block, only head and tail.
        for (size_t offset = 0; offset < file.size(); offset += 16384)
            ASSERT_EQ(Write(handle, std::string_view(file).substr(offset, 16384)), S_OK);
        ASSERT_EQ(Write(handle, body.tail), S_OK);
    }

    // Receives in blocks of 2048 bytes, as the application does, until the end or a failure.
    HRESULT ReceiveAll(int32_t handle, std::string& received, int& reads) {
        for (reads = 0;; ++reads) {
            uint8_t buffer[2048];
            uint32_t count = 0;
            int32_t ok = -1;
            const HRESULT hr = rpc->StreamReceive(handle, buffer, count, ok);
            if (FAILED(hr)) {
                EXPECT_EQ(ok, 0);
                return hr;
            }
            EXPECT_EQ(ok, 1);
            if (count == 0) return hr;
            received.append(reinterpret_cast<const char*>(buffer), count);
        }
    }

    int32_t OpenDownload(const Reply& reply) {
        // The handler keeps a copy of the reply, because it can be called after the caller's
        // temporary is gone.
        engine.OnCommand(u"DownloadFile", [reply](const Request&) { return reply; });
        std::u16string text;
        int32_t handle = 0;
        EXPECT_EQ(rpc->OpenDownStream(u"ZORCmd=DownloadFile&ZORFile=1", text, handle), S_OK);
        return handle;
    }

    // Handed to OpenUpStream as it stands; the two dashes that multipart puts in front of each
    // delimiter are added by UploadBody.
    const std::string boundary = "------------------------------1700000000";
};

TEST_F(Streams, UploadSendsTheHandshakeThenTheStreamedMultipartBody) {
    engine.OnMethod(u"UploadAttachment", [](const Request&) {
        return Reply::Rpc().Status(u"Completed").Set(u"AlertMsg", u"Saved");
    });
    const std::string file = Bytes(300000, 7);
    const UploadBody body(boundary,
                          {{"ZORView", "Account View"},
                           {"ZORApplet", "Attachments"},
                           {"ZORRowIds", "1-2"},
                           {"ZORCmd", "InvokeMethod"},
                           {"ZORMethod", "UploadAttachment"},
                           {"ZORRPC", "1"}},
                          "Q3%20report.pdf");
    // The length is announced when the stream is opened and becomes the Content-Length of the
    // upload, so it must equal the sum of all bytes written later.
    const auto length = static_cast<int32_t>(body.head.size() + file.size() + body.tail.size());

    std::u16string reply;
    int32_t handle = 0;
    ASSERT_EQ(rpc->OpenUpStream(u"", platform::FromUtf8(boundary), length, reply, handle), S_OK);
    EXPECT_EQ(handle, rpcconnect::kFirstStreamHandle);
    // Opening the stream already sends a request, the handshake with an empty body. It has to be
    // looked at now, since the upload replaces it as the last request.
    const Request handshake = engine.LastRequest();
    EXPECT_TRUE(handshake.uploadHandshake);
    EXPECT_EQ(handshake.body, "");
    EXPECT_EQ(handshake.Header("ZORSession"), "ZORSess=abc");
    EXPECT_EQ(handshake.Header("Cookie"), std::nullopt);

    SendBody(handle, body, file);
    std::u16string answer = u"untouched";
    // The server's answer is available only here: closing ends the body, waits for the reply and
    // returns its text.
    ASSERT_EQ(rpc->CloseUpStream(handle, answer), S_OK);
    EXPECT_EQ(answer, Node().Set(u"Status", u"Completed").Set(u"AlertMsg", u"Saved").Encode());

    const Request upload = engine.LastRequest();
    EXPECT_FALSE(upload.uploadHandshake);
    EXPECT_EQ(upload.Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(upload.Header("Content-Length"), std::to_string(length));
    EXPECT_EQ(upload.Header("Connection"), "Keep-Alive");
    EXPECT_EQ(upload.Header("ZORSession"), "ZORSess=abc");
    EXPECT_EQ(upload.Header("Cookie"), std::nullopt);
    EXPECT_EQ(upload.Header("Initiate-Upload"), std::nullopt);
    EXPECT_EQ(upload.Form(u"ZORView"), u"Account View");
    EXPECT_EQ(upload.Form(u"ZORRowIds"), u"1-2");
    ASSERT_TRUE(upload.file.has_value());
    EXPECT_EQ(upload.file->fileName, "Q3%20report.pdf");
    EXPECT_EQ(upload.file->content, file);
    // The handshake and one upload, although the body was written in 21 calls: head, 19 file
    // blocks and tail.
    EXPECT_EQ(engine.RequestCount(), 2u);
}

TEST_F(Streams, UploadWithAQueryFirstSendsItAsARequest) {
    engine.OnCommand(u"Prepare", [](const Request&) { return Reply::Rpc().Set(u"Ready", u"1"); });
    std::u16string reply;
    int32_t handle = 0;
    // With a query, `reply` carries the answer to that first request, before a byte of the body is
    // written. The other uploads pass an empty query and skip this step.
    ASSERT_EQ(rpc->OpenUpStream(u"ZORCmd=Prepare", u"b", 10, reply, handle), S_OK);
    EXPECT_EQ(reply, Node().Set(u"Ready", u"1").Encode());
    EXPECT_EQ(engine.Requests().front().Form(u"ZORCmd"), u"Prepare");
}

TEST_F(Streams, AHandshakeAnsweredWithTimeoutRefusesTheUpload) {
    const Node alert = Node().Set(u"AlertMsg", u"The server is busy");
    engine.OnUploadHandshake([alert](const Request&) { return Reply::Rpc(alert).Header("Timeout", "30"); });
    std::u16string reply;
    int32_t handle = -1;
    // The call fails, yet the reply still carries the server's alert so that the caller can show
    // it. The handle is 0, and the request count confirms that no upload followed the handshake.
    EXPECT_EQ(rpc->OpenUpStream(u"", platform::FromUtf8(boundary), 100, reply, handle), E_FAIL);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(reply, alert.Encode());
    EXPECT_EQ(engine.RequestCount(), 1u);
}

TEST_F(Streams, AForcedRetryKeepsTheStreamForTheBodyToBeSentAgain) {
    int bodies = 0;
    engine.OnMethod(u"UploadAttachment", [&bodies](const Request&) {
        // The first body is dropped without an answer and the second is accepted; the counter also
        // shows at the end that the server saw exactly two.
        return ++bodies == 1 ? Reply::DropConnection() : Reply::Rpc().Status(u"Completed");
    });
    const std::string file = Bytes(50000, 3);
    const UploadBody body(boundary, {{"ZORCmd", "InvokeMethod"}, {"ZORMethod", "UploadAttachment"}}, "a.bin");
    const auto length = static_cast<int32_t>(body.head.size() + file.size() + body.tail.size());
    std::u16string reply;
    int32_t handle = 0;
    ASSERT_EQ(rpc->OpenUpStream(u"", platform::FromUtf8(boundary), length, reply, handle), S_OK);

    SendBody(handle, body, file);
    // A forced retry is no ordinary failure: the handle stays valid, and the caller writes the
    // whole body again from its head, without another OpenUpStream. The comparison at the end
    // shows that nothing of the first attempt is left in the second.
    EXPECT_EQ(rpc->CloseUpStream(handle, reply), rpcconnect::kForceRetry);
    SendBody(handle, body, file);
    ASSERT_EQ(rpc->CloseUpStream(handle, reply), S_OK);
    EXPECT_EQ(reply, Node().Set(u"Status", u"Completed").Encode());
    EXPECT_EQ(bodies, 2);
    EXPECT_EQ(engine.LastRequest().file->content, file);
}

TEST_F(Streams, AnUploadWhoseAnswerBreaksOffIsFinishedAllTheSame) {
    engine.OnMethod(u"UploadAttachment", [](const Request&) {
        return Reply::Rpc(Node().Set(u"Status", u"Completed")).CutOffAfter(5);
    });
    const UploadBody body(boundary, {{"ZORCmd", "InvokeMethod"}, {"ZORMethod", "UploadAttachment"}}, "a.bin");
    const auto length = static_cast<int32_t>(body.head.size() + 5 + body.tail.size());
    std::u16string reply = u"untouched";
    int32_t handle = 0;
    ASSERT_EQ(rpc->OpenUpStream(u"", platform::FromUtf8(boundary), length, reply, handle), S_OK);
    SendBody(handle, body, "12345");
    // The server had the complete body when its answer broke off, so this is a plain failure and
    // not a forced retry, which would make the caller send the file a second time.
    EXPECT_EQ(rpc->CloseUpStream(handle, reply), E_FAIL);
    EXPECT_EQ(engine.LastRequest().file->content, "12345");

    // The stream is gone from the table: its number is free again.
    EXPECT_EQ(rpc->CloseUpStream(handle, reply), E_FAIL);
    EXPECT_EQ(OpenDownload(Reply::Bytes("x")), handle);
}

// curl reports a forced retry only for a kept-alive connection that died under the request; the body sent
// again goes on a new connection, so a server that keeps dropping it fails the upload at once.
TEST_F(Streams, AServerThatKeepsDroppingTheBodyFailsTheUploadAfterAFewTries) {
    engine.OnMethod(u"UploadAttachment", [](const Request&) { return Reply::DropConnection(); });
    const UploadBody body(boundary, {{"ZORCmd", "InvokeMethod"}, {"ZORMethod", "UploadAttachment"}}, "a.bin");
    const auto length = static_cast<int32_t>(body.head.size() + 5 + body.tail.size());
    std::u16string reply;
    int32_t handle = 0;
    ASSERT_EQ(rpc->OpenUpStream(u"", platform::FromUtf8(boundary), length, reply, handle), S_OK);
    int retries = 0;
    HRESULT hr = S_OK;
    // `retries` goes up only when a forced retry is reported, and the limit of 10 ends the loop
    // should the transport keep asking for one.
    do {
        SendBody(handle, body, "12345");
        hr = rpc->CloseUpStream(handle, reply);
    } while (hr == rpcconnect::kForceRetry && ++retries < 10);
    EXPECT_EQ(hr, E_FAIL);
    // At least one is expected because the handshake leaves a kept-alive connection, and that is
    // the one dropped under the first body.
    EXPECT_GE(retries, 1);
    EXPECT_LE(retries, rpcconnect::kMaxForcedRetries);
}

TEST_F(Streams, DownloadsAreReadAndInflatedAcrossManyReads) {
    // Random bytes hardly compress, so the deflate stream itself spans several reads of the transport.
    const std::string file = Bytes(150000, 11);
    struct Case {
        const char* name;
        Reply reply;
    };
    // Pieces of 5000 bytes do not line up with the 2048-byte reads, so data has to be carried over
    // from one read to the next.
    const Case cases[] = {
        {"plain", Reply::Bytes(file).InPiecesOf(5000)},
        {"deflate", Reply::Bytes(file).Deflate().InPiecesOf(5000)},
        {"deflate of a small file", Reply::Bytes("tiny").Deflate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t handle = OpenDownload(c.reply);
        std::string received;
        int reads = 0;
        ASSERT_EQ(ReceiveAll(handle, received, reads), S_OK);
        // Only the small file's body is below 100 bytes, which tells its row from the two that
        // carry the large file.
        EXPECT_EQ(received, c.reply.body().size() < 100 ? "tiny" : file);
        EXPECT_GT(reads, 0);
        std::u16string unused;
        EXPECT_EQ(rpc->CloseDownStream(handle, unused), S_OK);
    }
    EXPECT_EQ(engine.LastRequest().Header("Accept-Encoding"), "deflate");
    EXPECT_EQ(engine.LastRequest().Form(u"ZORFile"), u"1");
}

TEST_F(Streams, BrokenDownloadsFailClearly) {
    const std::string whole = webengine::RawDeflate(Bytes(60000, 5));
    struct Case {
        const char* name;
        Reply reply;
    };
    // The middle case arrives completely as far as HTTP is concerned; only the deflate stream
    // lacks its end, so the fault has to be noticed while inflating. In the last one it is the
    // connection that ends early, after 20000 of 60000 bytes.
    const Case cases[] = {
        {"not a deflate stream", Reply::Bytes("").Deflate().Body(std::string(3000, '\xff'))},
        {"a deflate stream cut short", Reply::Bytes("").Deflate().Body(whole.substr(0, whole.size() / 2))},
        {"a connection cut short", Reply::Bytes(Bytes(60000, 6)).CutOffAfter(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t handle = OpenDownload(c.reply);
        std::string received;
        int reads = 0;
        EXPECT_EQ(ReceiveAll(handle, received, reads), E_FAIL);
        std::u16string unused;
        // A failed read leaves the stream open: it still has to be closed, and closing succeeds.
        // This differs from an upload, where the failing call is the close itself.
        EXPECT_EQ(rpc->CloseDownStream(handle, unused), S_OK);
    }
}

TEST_F(Streams, StreamsAreNumberedFrom4000AndANumberReturnsWhenItsStreamCloses) {
    const int32_t first = OpenDownload(Reply::Bytes("x"));
    const int32_t second = OpenDownload(Reply::Bytes("y"));
    EXPECT_EQ(first, 4000);
    EXPECT_EQ(second, 4001);
    std::u16string unused;
    EXPECT_EQ(rpc->CloseDownStream(second, unused), S_OK);
    // The freed 4001 is given out again, not 4002.
    EXPECT_EQ(OpenDownload(Reply::Bytes("z")), 4001);

    // Closing an older stream removes that stream, not the newest one.
    EXPECT_EQ(rpc->CloseDownStream(first, unused), S_OK);
    EXPECT_EQ(rpc->CloseDownStream(first, unused), E_FAIL);
    std::string received;
    int reads = 0;
    // Still readable after 4000 was closed, and it delivers its own content, so closing removed
    // the right stream.
    EXPECT_EQ(ReceiveAll(4001, received, reads), S_OK);
    EXPECT_EQ(received, "z");
    EXPECT_EQ(rpc->CloseDownStream(4001, unused), S_OK);
    // Both numbers are free at this point, and the lower one is taken.
    EXPECT_EQ(OpenDownload(Reply::Bytes("w")), 4000);
}

TEST_F(Streams, UnknownHandlesAndWritesToADownloadFail) {
    const int32_t download = OpenDownload(Reply::Bytes("x"));
    // Write also checks that the flag comes back as 0. The handle exists but belongs to a
    // download, while 4711 below was not handed out to anything.
    EXPECT_EQ(Write(download, "data"), E_FAIL);
    EXPECT_EQ(Write(4711, "data"), E_FAIL);
    uint8_t buffer[16];
    uint32_t count = 7;
    int32_t ok = -1;
    EXPECT_EQ(rpc->StreamReceive(4711, buffer, count, ok), E_FAIL);
    EXPECT_EQ(ok, 0);
    std::u16string unused;
    EXPECT_EQ(rpc->CloseUpStream(4711, unused), E_FAIL);
    EXPECT_EQ(rpc->CloseDownStream(4711, unused), E_FAIL);
}

TEST_F(Streams, StreamsNeedAnOpenSession) {
    platform::ComPtr<rpcconnect> fresh = rpcconnect::Create();
    std::u16string reply;
    int32_t handle = -1;
    // The handle must be set to 0, not left at -1, when there is no session to open the stream in.
    EXPECT_EQ(fresh->OpenDownStream(u"a=1", reply, handle), E_FAIL);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(fresh->OpenUpStream(u"", u"b", 10, reply, handle), E_FAIL);
}

// The transport as automation reaches it: Irpcconnect by dispatch id and name, with BSTRs and byte arrays.
TEST_F(Streams, TheAutomationInterfaceCarriesTheSameCalls) {
    engine.OnMethod(u"UploadAttachment", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    engine.OnCommand(u"Ping", [](const Request&) { return Reply::Rpc().Set(u"Result", u"pong"); });
    platform::ComPtr<Irpcconnect> automation;
    ASSERT_EQ(platform::QueryInterfaceTo(rpc.Get(), &automation), S_OK);
    platform::ComPtr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(platform::QueryInterfaceTo(rpc.Get(), &errorInfo), S_OK);
    // Error information is offered for Irpcconnect, and a query for the base IDispatch is turned
    // down.
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(Irpcconnect::kIid), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IDispatch::kIid), E_FAIL);

    VARIANT result;
    // Goes through the name lookup of IDispatch, as a script would, and the reply comes back as
    // the result of the call instead of through an output argument.
    ASSERT_EQ(platform::InvokeByName(automation.Get(), u"Send", {VARIANT(u"ZORCmd=Ping")}, &result), S_OK);
    EXPECT_EQ(result.bstrVal().Text(), Node().Set(u"Result", u"pong").Encode());

    // An upload through the interface: the body goes as byte arrays.
    const UploadBody body(boundary, {{"ZORCmd", "InvokeMethod"}, {"ZORMethod", "UploadAttachment"}}, "a.bin");
    const std::string whole = body.head + "12345" + body.tail;
    BSTR reply;
    int32_t handle = 0;
    ASSERT_EQ(automation->OpenUpStream(BSTR(u""), BSTR(platform::FromUtf8(boundary)),
                                       static_cast<int32_t>(whole.size()), &reply, &handle),
              S_OK);
    // The body goes in a single array here, so one write covers the whole announced length.
    SAFEARRAY bytes(VT_UI1, static_cast<uint32_t>(whole.size()));
    std::copy(whole.begin(), whole.end(), bytes.Bytes().begin());
    int32_t sent = 0;
    EXPECT_EQ(automation->StreamSend(handle, static_cast<int32_t>(whole.size()), VARIANT(bytes), &sent),
              S_OK);
    EXPECT_EQ(sent, 1);
    // A string is no byte array and is refused with the flag at 0. The stream has to survive that,
    // since the close after it still delivers the upload intact.
    EXPECT_EQ(automation->StreamSend(handle, 1, VARIANT(u"no bytes"), &sent), E_FAIL);
    EXPECT_EQ(sent, 0);
    ASSERT_EQ(automation->CloseUpStream(handle, &reply), S_OK);
    EXPECT_EQ(reply.Text(), Node().Set(u"Status", u"Completed").Encode());
    EXPECT_EQ(engine.LastRequest().file->content, "12345");
}

}  // namespace
