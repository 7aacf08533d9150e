// The explorer's misbehaving network: the fault proxy between a client and the stand-in web engine spoils
// the first request of the kind a fault was armed for, as the fault says, and passes everything else on
// untouched.
#include "fault_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "foundation/axprops.h"
#include "platform/base/text.h"
#include "support/web_engine_fixture.h"
#include "webengine/reply.h"

namespace {

using karvel::FaultProxy;
using webengine::Node;
using webengine::Reply;

// What came back for one request on a connection of its own: the bytes until the proxy closed it, or that
// the connection was reset.
struct Answer {
    std::string bytes;
    bool reset = false;

    std::string Status() const { return bytes.substr(0, bytes.find("\r\n")); }
    std::string Body() const {
        const size_t end = bytes.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : bytes.substr(end + 4);
    }
    size_t AnnouncedLength() const {
        const size_t at = bytes.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::stoul(bytes.substr(at + 16));
    }
};

Answer Send(uint16_t port, const std::string& request) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    Answer answer;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        ::close(socket);
        answer.reset = true;
        return answer;
    }
    for (;;) {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, 20000) <= 0) break;
        char chunk[4096];
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got < 0) answer.reset = errno == ECONNRESET;
        if (got <= 0) break;
        answer.bytes.append(chunk, static_cast<size_t>(got));
    }
    ::close(socket);
    return answer;
}

const std::string kRpc =
    "POST /karvel/start.zor HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 24\r\n\r\n"
    "ZORRPC=1&ZORCmd=GotoView";
const std::string kView =
    "GET /karvel/start.zor?ZORCmd=GetViewLayout&ZORView=X HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
    "close\r\n\r\n";

// The engine answers every request with a reply of three notifications, and a visitor's page with its
// sign-on page.
constexpr char kSignOnPage[] = "<html><body><form>Sign on</form></body></html>";

class FaultProxyTest : public testsupport::WebEngineTest {
protected:
    FaultProxyTest() : proxy(engine.port()) {
        engine.OnOther([](const webengine::Request& request) {
            if (request.method == "GET") return Reply::Html(kSignOnPage);
            Node notes(u"Notifications");
            for (const char16_t* name : {u"first", u"second", u"third"})
                notes.Add(Node(u"n").Set(u"name", name));
            return Reply::Rpc().Status(u"Completed").Add(notes);
        });
        plain = Send(engine.port(), kRpc);
    }

    // The names of the answer's notifications in their order, "" when it is no reply.
    static std::string Notes(const Answer& answer) {
        CKXAxPropertySet reply;
        if (!reply.DecodeFromString(platform::FromUtf8(answer.Body()))) return "";
        const int index = reply.FindChildByType(u"Notifications", 0);
        std::string names;
        for (int i = 0; index >= 0 && i < reply.GetChild(index)->GetChildCount(); ++i)
            names += platform::ToUtf8(reply.GetChild(index)->GetChild(i)->GetPropertyOrEmpty(u"name")) + " ";
        return names;
    }

    FaultProxy proxy;
    Answer plain;
};

TEST_F(FaultProxyTest, EachFaultSpoilsTheFirstRequestOfItsKindAsItSays) {
    struct Case {
        const char* kind;
        const char* status;
        bool engineAsked;
    };
    const Case cases[] = {
        {"error", "HTTP/1.1 500 Internal Server Error", false},
        {"missing", "HTTP/1.1 404 Not Found", false},
        {"redirect", "HTTP/1.1 302 Found", false},
        {"signon", "HTTP/1.1 200 OK", false},
        {"garbage", "HTTP/1.1 200 OK", true},
        {"latency", "HTTP/1.1 200 OK", true},
    };
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.kind);
        const size_t before = engine.RequestCount();
        proxy.Arm({fault.kind, "rpc", 10});
        const Answer spoiled = Send(proxy.port(), kRpc);
        EXPECT_EQ(spoiled.Status(), fault.status);
        // The engine's sign-on page is what it answers a visitor, asked once.
        EXPECT_EQ(engine.RequestCount() - before,
                  (fault.engineAsked ? 1u : 0u) + (fault.kind == std::string("signon")));
        EXPECT_EQ(spoiled.Body() == plain.Body(), fault.kind == std::string("latency"));
        if (fault.kind == std::string("signon")) {
            EXPECT_EQ(spoiled.Body(), kSignOnPage);
        }
        // The next request is passed on untouched.
        EXPECT_EQ(Send(proxy.port(), kRpc).Body(), plain.Body());
    }
    ASSERT_EQ(proxy.TakeMet().size(), std::size(cases));
}

TEST_F(FaultProxyTest, ACutAnswerStopsHalfwayAndAResetOneNeverComes) {
    proxy.Arm({"cut", "rpc", 0});
    const Answer cut = Send(proxy.port(), kRpc);
    EXPECT_EQ(cut.AnnouncedLength(), plain.Body().size());
    EXPECT_EQ(cut.Body().size(), plain.Body().size() / 2);

    const size_t before = engine.RequestCount();
    proxy.Arm({"reset", "rpc", 0});
    const Answer reset = Send(proxy.port(), kRpc);
    EXPECT_TRUE(reset.reset);
    EXPECT_EQ(reset.bytes, "");
    EXPECT_EQ(engine.RequestCount() - before, 1u);  // the engine did the work
}

TEST_F(FaultProxyTest, NotificationsAreRepeatedReorderedDroppedAndAddedFromEarlierReplies) {
    ASSERT_EQ(Notes(plain), "first second third ");
    const struct {
        const char* kind;
        size_t count;
    } cases[] = {{"repeat", 4}, {"reorder", 3}, {"drop", 2}, {"add", 4}};
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.kind);
        (void)Send(proxy.port(), kRpc);  // an earlier reply, for "add"
        proxy.Arm({fault.kind, "rpc", 7});
        const std::string notes = Notes(Send(proxy.port(), kRpc));
        EXPECT_EQ(static_cast<size_t>(std::count(notes.begin(), notes.end(), ' ')), fault.count) << notes;
        EXPECT_NE(notes, "first second third ");
    }
}

TEST_F(FaultProxyTest, AFaultWaitsForItsKindAndIsDroppedWhenItsStepMeetsNone) {
    proxy.Arm({"error", "view", 0});
    EXPECT_EQ(Send(proxy.port(), kRpc).Status(), "HTTP/1.1 200 OK");
    EXPECT_EQ(Send(proxy.port(), kView).Status(), "HTTP/1.1 500 Internal Server Error");

    proxy.Arm({"error", "rpc", 0});
    EXPECT_EQ(proxy.DisarmUnmet(), 1u);
    EXPECT_EQ(Send(proxy.port(), kRpc).Status(), "HTTP/1.1 200 OK");
}

TEST_F(FaultProxyTest, ReleaseAllSendsAHeldAnswerAtOnceAndMeetsNoFaultUntilResume) {
    proxy.Arm({"latency", "rpc", 600000});
    auto held = std::async(std::launch::async, [&] { return Send(proxy.port(), kRpc); });
    while (proxy.Holding() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    proxy.ReleaseAll();
    ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(held.get().Body(), plain.Body());

    proxy.Arm({"error", "rpc", 0});
    EXPECT_EQ(Send(proxy.port(), kRpc).Status(), "HTTP/1.1 200 OK");
    proxy.Resume();
    EXPECT_EQ(Send(proxy.port(), kRpc).Status(), "HTTP/1.1 500 Internal Server Error");
}

// A fault's wait as long as a step can spell it holds the answer until the network lets go, as any other.
TEST_F(FaultProxyTest, TheLongestWaitAStepCanSpellHoldsTheAnswerUntilReleased) {
    for (const char* kind : {"latency", "silent"}) {
        SCOPED_TRACE(kind);
        proxy.Arm({kind, "rpc", std::numeric_limits<int64_t>::max()});
        auto held = std::async(std::launch::async, [&] { return Send(proxy.port(), kRpc); });
        const auto start = std::chrono::steady_clock::now();
        while (proxy.Holding() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(proxy.Holding(), 1u);
        proxy.ReleaseAll();
        ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(held.get().Body(), plain.Body());
        proxy.Resume();
    }
}

}  // namespace
