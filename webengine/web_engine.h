// The stand-in web engine: an HTTP server on a loopback port that answers the client as the CRM
// application's server does, as far as the client relies on it. It records every request it gets, answers
// each from the handler that the request's command keys choose, and can hold a reply until a test releases
// it or the client cancels the request. Tests and the demo start one; the server program runs one alone.
//
//   WebEngine engine;
//   engine.OnMethod(u"GetProfileAttr", [](const Request&) { return Reply::Rpc().Set(u"Result", u"Y"); });
//   engine.Start();
//   ... post to engine.Url() ...
//   EXPECT_EQ(engine.LastRequest().Form(u"ZORMethod"), u"GetProfileAttr");
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webengine/form_data.h"
#include "webengine/reply.h"

namespace webengine {

struct Request {
    std::string method;
    std::string path;   // without the query
    std::string query;  // the URL's query text, undecoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // as received
    // The decoded keys of the URL's query, then those of the body: its query text, or the fields of an
    // upload's multipart body.
    FormFields form;
    std::optional<UploadedFile> file;
    bool uploadHandshake = false;  // "Initiate-Upload: true"

    // The first header of this name, in any letter case.
    std::optional<std::string> Header(std::string_view name) const;
    // The value of the last key of this name; empty when there is none.
    std::u16string Form(std::u16string_view key) const;
    bool HasForm(std::u16string_view key) const;
};

// The ways the engine spoils a reply for a test of a client whose server fails: the connection closed
// without an answer, the body cut short, random bytes in place of the body, the answer "500 Internal
// Server Error", a few bytes of the body changed, and the whole answer sent only after a delay.
enum class Fault { DropConnection, CutShort, RandomBytes, ServerError, FlippedBytes, Late };

// Which replies the engine spoils, and how.
struct FaultPlan {
    // The share of the handlers' replies spoiled: 0 none, 1 every one. Served files are never spoiled.
    double share = 0;
    // Picks the replies, their faults and the bytes they get: a session that makes the same requests in
    // the same order meets the same faults.
    uint64_t seed = 0;
    // The faults chosen from, each as likely as the others; every one when empty.
    std::vector<Fault> faults;
    // How long a late answer waits before it goes, on the current clock.
    int64_t lateMs = 2000;
    // The requests whose replies may be spoiled; every one a handler answers when empty.
    std::function<bool(const Request&)> which;
};

// A reply the engine spoiled: the request's command ("ZORCmd", with its "ZORMethod" when it invokes one;
// the "ZORXCmd"; or the path) and the fault.
struct SpoiledReply {
    std::string request;
    Fault fault;
};

// The name of a fault as a test reports it ("connection dropped").
std::string_view FaultName(Fault fault);

// Makes the process's allocator keep what is freed, for a program that serves (or times) replies of a few
// hundred kilobytes: otherwise each such reply's buffers may go back to the system when freed and be
// faulted in and cleared by the kernel again for the next one. Called once, at the start of main.
void KeepFreedMemory();

class WebEngine {
public:
    using Handler = std::function<Reply(const Request&)>;
    // The session a request was made in; empty for none.
    using SessionKey = std::function<std::string(const Request&)>;

    // The path of the application's page on the engine: where requests are posted.
    static constexpr std::string_view kPagePath = "/karvel/start.zor";
    // The connections served at once; one more waits until one of them ends. A request's head must come
    // whole within the read time-out, so that clients slow to send hold their connections no longer.
    static constexpr size_t kMostConnections = 256;

    WebEngine();
    ~WebEngine();
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    // Listens on 127.0.0.1 at this port, or at a free one for 0; throws std::runtime_error when it cannot.
    void Start(uint16_t port = 0);
    // Answers every held reply and stops; also done by the destructor.
    void Stop();
    uint16_t port() const;
    std::string Url(std::string_view path = kPagePath) const;

    // Handlers, chosen in this order: an upload handshake goes to the handshake handler (by default the
    // handshake is accepted); a request with "ZORXCmd" to that command's handler; one whose "ZORCmd" is
    // "InvokeMethod" to the handler of its "ZORMethod"; then the handler of its "ZORCmd"; anything else to
    // the fallback, which by default answers Reply::Completed(). A cancel request ("ZORXCmd" =
    // "ZORXCancelQuery") always first cancels the held reply whose request carried its "ZORXCancelID" and
    // was made in the cancel's own session; its answer does not tell whether it reached one.
    void OnUploadHandshake(Handler handler);
    void OnXCommand(std::u16string command, Handler handler);
    void OnMethod(std::u16string method, Handler handler);
    void OnCommand(std::u16string command, Handler handler);
    void OnOther(Handler handler);
    // How the session of a request is told, for cancels; by default its whole "Cookie" header. It is called
    // with the engine's lock held: it must not call back into the engine.
    void SetSessionKey(SessionKey key);

    // Answers GET requests for the files of a folder below a path ("/karvel/" + "start.html"), before any
    // handler; only names of the folder's own files ([A-Za-z0-9._-], no folders) are served.
    void ServeFiles(std::string pathPrefix, std::filesystem::path folder);

    // How long a request's head may take to come whole, and the client's next bytes to come (5 s unless
    // set); set before the connections it is to bound.
    void SetReadTimeout(std::chrono::milliseconds timeout);
    // What a request may bring. A head longer than `headBytes` is answered with 431 and a body longer than
    // `bodyBytes` with 413, each without reading the rest, and the connection closes. A body must keep
    // coming at `slowestBodyBytesPerSecond`: past the read time-out, its deadline moves on only with the
    // bytes received, whatever length it announced. The bodies of all requests the engine reads or answers
    // hold at most `bodyBytesInFlight` together: a body whose room would take them past it is answered
    // with 503 at once, what it sent so far let go and the rest left unread, and the connection closes.
    // Set before the connections they are to bound.
    struct Limits {
        // Far more than the client's requests send (a session cookie and a few headers), and as much as
        // common servers take.
        size_t headBytes = 64 << 10;
        // Twice the largest attachment the sample takes, with its form around it.
        uint64_t bodyBytes = 32 << 20;
        uint64_t slowestBodyBytesPerSecond = 64 << 10;
        // Eight of the largest bodies at once, where a session's requests send a few kilobytes each:
        // clients that send large bodies slowly on many connections hold no more.
        uint64_t bodyBytesInFlight = uint64_t{256} << 20;
    };
    void SetLimits(const Limits& limits);

    // Requests are recorded when they arrive, before their reply is made, unless recording is off (as in
    // the server program, which would otherwise keep every request, passwords and cookies included).
    void SetRecording(bool record);
    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    // The latest request; an empty one when there is none.
    Request LastRequest() const;

    // Waits (at most 30 s on the current clock) until this many replies are held; false when they are not.
    bool WaitForHeld(size_t count);
    size_t HeldCount() const;
    // Sends every held reply.
    void ReleaseHeld();

    // Spoils the handlers' replies from now on as the plan says; a plan with a share of 0 ends it.
    void SpoilReplies(FaultPlan plan);
    // The replies spoiled so far, in the order they were spoiled.
    std::vector<SpoiledReply> Spoiled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace webengine
