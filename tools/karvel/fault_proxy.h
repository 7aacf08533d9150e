// A misbehaving network between the client and the stand-in web engine: an HTTP proxy on a loopback port
// that passes each request on to the engine and its answer back, unless a fault armed for the request's
// kind spoils it. A fault is armed by a step ("fault KIND WHICH VALUE"), met by the first request of its
// kind that starts after that, and dropped when the step it was armed for ends without meeting one, so
// that a step file replays the same faults. The explorer arms them as its seed chooses.
//
//   FaultProxy proxy(engine.port());
//   proxy.Arm({"signon", "view", 0});    // the next view layout is answered 200 with the sign-on page
//   session plays through proxy.Url(...)
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace karvel {

// One fault as a step names it: what happens (KIND), to which requests (WHICH) and how much (VALUE, in
// milliseconds for the faults that wait, else a number that picks the spoiled bytes or notifications).
struct NetFault {
    std::string kind;
    std::string which;
    int64_t value = 0;

    std::string Text() const { return kind + " " + which + " " + std::to_string(value); }
};

// The kinds, as steps spell them, with what each does to the request it meets:
//   latency   the answer goes VALUE ms late
//   silent    nothing comes for VALUE ms, then the answer (a server that stalls)
//   reset     the request reaches the engine, the connection is reset before the answer
//   error     "500 Internal Server Error", the engine never asked
//   missing   "404 Not Found", the engine never asked
//   redirect  "302 Found" to the engine's sign-on address, the engine never asked
//   signon    "200 OK" with the engine's sign-on page in place of the answer (a login gateway)
//   cut       the answer announces its whole length and stops halfway
//   garbage   the answer's body replaced by VALUE-seeded bytes of the same length
//   repeat    a notification of the reply repeated in place
//   reorder   two notifications of the reply change places
//   add       a notification of an earlier reply added to this one
//   drop      a notification taken out of the reply
// The requests: "rpc" (the application's requests), "view" (a layout page a view or screen loads),
// "style" (a style sheet), "page" (any other page or frame), "any".
bool IsFaultKind(std::string_view kind);
bool IsFaultTarget(std::string_view which);

// A fault that met a request, for the run's tally and trace.
struct MetFault {
    NetFault fault;
    std::string request;  // the method and the path with its command ("POST /karvel/start.zor InvokeMethod")
};

class FaultProxy {
public:
    // Listens on 127.0.0.1 at a free port and passes requests on to the engine at 127.0.0.1:enginePort.
    // Throws std::runtime_error when it cannot listen.
    explicit FaultProxy(uint16_t enginePort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    uint16_t port() const { return port_; }
    std::string Url(std::string_view path) const;
    // The path of a page outside the application that the proxy serves itself, as another site would.
    static constexpr std::string_view kAwayPath = "/away.html";

    void Arm(NetFault fault);
    // Drops the faults no request met since they were armed; answers how many.
    size_t DisarmUnmet();
    // The faults met since the last call, in the order met.
    std::vector<MetFault> TakeMet();
    // The requests whose answers are being held back (late, silent or slow) right now.
    size_t Holding() const;
    // Sends every held answer at once and lets no fault meet a request until Resume: a step that outlives
    // its bound is not held further by the network, and the explorer's checks talk to a sound server.
    void ReleaseAll();
    void Resume();

private:
    void AcceptLoop();
    void Serve(int client);
    std::optional<NetFault> Take(std::string_view requestClass);
    // Waits `ms` unless ReleaseAll comes first.
    void Hold(int64_t ms);
    std::string SignOnPage();

    const uint16_t enginePort_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    bool passing_ = false;  // after ReleaseAll: faults wait for Resume
    size_t holding_ = 0;
    std::deque<NetFault> armed_;
    std::vector<MetFault> met_;
    // The connections' threads; each says when it is done, and the acceptor joins those that are.
    struct Served {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Served> connections_;
    std::optional<std::string> signOnPage_;
    // Notifications of the replies passed on lately, which "add" takes from.
    std::deque<std::string> recentNotifications_;
};

}  // namespace karvel
