/*
 * Listens on a loopback port, passes each HTTP request on to the engine on the same machine and
 * spoils those for which a fault has been armed. One thread accepts connections and each
 * connection gets its own thread, which reads a request, takes at most one armed fault for it,
 * obtains or makes an answer, spoils that and sends it. The armed and met faults, the holds, the
 * stop flag and the recent notifications are shared by these threads and guarded by one mutex,
 * which must not be held while a Reader or a hold waits. Faults are armed before the request they
 * are meant for, and what they met is collected afterwards. Random choices are seeded from the
 * fault's value, so a replayed step makes the same ones on the same answer.
 */
#include "fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

#include "foundation/axprops.h"
#include "platform/base/text.h"
#include "webengine/reply.h"

namespace karvel {
namespace {

// The words act at different points of Serve: some replace the engine, "silent" waits before it is
// asked, and the others spoil an answer it has given. A new kind needs its own branch there, or
// its request passes through unspoiled though it counts as met.
constexpr std::array<std::string_view, 13> kKinds{"latency",  "silent", "reset", "error",   "missing",
                                                  "redirect", "signon", "cut",   "garbage", "repeat",
                                                  "reorder",  "add",    "drop"};
// All but "any" are classes that RequestClass can answer. Its "other" is missing here, so such
// requests are reached through "any" alone.
constexpr std::array<std::string_view, 5> kTargets{"rpc", "view", "style", "page", "any"};

// How long the proxy waits for a client's next request on a kept connection, for the engine's answer,
// and between bytes that must come; each wait also ends when the proxy stops.
constexpr int kIdleMs = 60000;
// Each call of Reader::More starts this wait afresh, so it bounds the silence between bytes and
// not the length of a whole answer.
constexpr int kAnswerMs = 300000;
// The longest single poll. The stop flag is looked at between polls, so a waiting thread notices a
// stop after about this long.
constexpr int kLookMs = 50;
// A request's or answer's head and body are the client's and the sample's: far below these.
constexpr size_t kMostHeadBytes = 1 << 20;
constexpr size_t kMostBodyBytes = 256 << 20;
// The notifications "add" may take from.
constexpr size_t kRecentNotifications = 64;
// The longest a fault holds an answer back, whatever its step says: a day is longer than any run, and a
// step's number of milliseconds up to the largest is then no wait the clock cannot count.
constexpr int64_t kMostHoldMs = int64_t{24} * 60 * 60 * 1000;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sizes are compared first, so the three-iterator std::equal cannot run past the end of b. The
// casts are needed because std::tolower is undefined for a negative char.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The first header of that name wins; later ones of the same name are not looked at.
std::optional<std::string> HeaderOf(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name)) return value;
    return std::nullopt;
}

// Removes every header of the name, so that one added afterwards is the only one.
void RemoveHeader(Headers& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& header) { return EqualsNoCase(header.first, name); });
}

// The bytes of one socket, read as they come: each wait ends after `timeoutMs` or when `stop` says so.
class Reader {
public:
    // The flag and the mutex are held by reference and must outlive the reader. More locks the
    // mutex itself, so a caller that already holds it would deadlock.
    Reader(int socket, const bool& stop, std::mutex& mutex) : socket_(socket), stop_(stop), mutex_(mutex) {}

    // Reads more into the buffer; false at the end of the stream, on an error or when the time is up.
    bool More(int timeoutMs) {
        // The end is fixed once, so polls that time out or are interrupted use up the same
        // allowance and do not prolong it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                const std::lock_guard guard(mutex_);
                if (stop_) return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{socket_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), kLookMs)));
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            char chunk[16384];
            const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(got));
            return true;
        }
    }
    // The head up to its blank line, taken off the buffer; nullopt when it does not come whole.
    std::optional<std::string> Head(int timeoutMs) {
        // Bytes after the blank line stay in the buffer: they are the start of the body or of the
        // next request, which the next call reads.
        for (;;) {
            if (const size_t end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
                std::string head = buffer_.substr(0, end + 4);
                buffer_.erase(0, end + 4);
                return head;
            }
            if (buffer_.size() > kMostHeadBytes || !More(timeoutMs)) return std::nullopt;
        }
    }
    bool Exactly(size_t length, std::string& out, int timeoutMs) {
        // Refused before any waiting, so an announced length beyond the limit never fills memory.
        if (length > kMostBodyBytes) return false;
        while (buffer_.size() < length)
            if (!More(timeoutMs)) return false;
        out = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return true;
    }
    std::optional<std::string> Line(int timeoutMs) {
        for (;;) {
            if (const size_t end = buffer_.find("\r\n"); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            if (buffer_.size() > kMostHeadBytes || !More(timeoutMs)) return std::nullopt;
        }
    }
    // A chunked body, its chunks joined.
    bool Chunked(std::string& out, int timeoutMs) {
        out.clear();
        for (;;) {
            const std::optional<std::string> size = Line(timeoutMs);
            if (!size) return false;
            // The size is hexadecimal, and strtoul stops at the first character that is no digit,
            // so an extension after it is ignored: "1a;x" gives 26.
            const size_t length = std::strtoul(size->c_str(), nullptr, 16);
            if (length == 0) {
                // The trailer, to its blank line.
                for (;;) {
                    const std::optional<std::string> trailer = Line(timeoutMs);
                    if (!trailer) return false;
                    if (trailer->empty()) return true;
                }
            }
            std::string chunk;
            // The two extra bytes are the line end that closes each chunk. For "5", "hello" the
            // reader takes 7 bytes and the next line appends 5 of them; without the 2 the next
            // size line would be read as empty.
            if (out.size() + length > kMostBodyBytes || !Exactly(length + 2, chunk, timeoutMs)) return false;
            out.append(chunk, 0, length);
        }
    }
    // Everything to the end of the stream.
    bool Rest(std::string& out, int timeoutMs) {
        while (More(timeoutMs))
            if (buffer_.size() > kMostBodyBytes) return false;
        out = std::move(buffer_);
        buffer_.clear();
        return true;
    }

private:
    // Not owned: whoever opened the socket closes it.
    int socket_;
    // Holds what was received beyond the part last asked for. One reader must therefore serve a
    // connection for its whole life, since a second one would miss these bytes.
    std::string buffer_;
    const bool& stop_;
    std::mutex& mutex_;
};

// A request or an answer alike. The body is kept without chunk framing, whichever way it arrived.
struct Message {
    std::string startLine;
    Headers headers;
    std::string body;
};

// Expects a head as Reader::Head returns it, blank line included; the empty line ends the loop.
// "Host: a" becomes the name "Host" and the value "a", and a line without a colon is skipped.
std::optional<Message> ParseHead(const std::string& head) {
    Message message;
    size_t at = head.find("\r\n");
    if (at == std::string::npos) return std::nullopt;
    message.startLine = head.substr(0, at);
    at += 2;
    while (at < head.size()) {
        const size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        const std::string line = head.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const size_t value = line.find_first_not_of(" \t", colon + 1);
            message.headers.emplace_back(line.substr(0, colon),
                                         value == std::string::npos ? std::string() : line.substr(value));
        }
        at = end + 2;
    }
    return message;
}

// Reads a message's body as its head announces it; a response with neither length nor chunks runs to the
// end of the stream.
bool ReadBody(Reader& reader, Message& message, bool response, int timeoutMs) {
    // Chunked comes first because HTTP lets it override a Content-Length sent along with it.
    if (const auto encoding = HeaderOf(message.headers, "Transfer-Encoding");
        encoding && encoding->find("chunked") != std::string::npos)
        return reader.Chunked(message.body, timeoutMs);
    if (const auto length = HeaderOf(message.headers, "Content-Length"))
        return reader.Exactly(std::strtoull(length->c_str(), nullptr, 10), message.body, timeoutMs);
    if (response) return reader.Rest(message.body, timeoutMs);
    // A request that announces no body has none. Reading to the end of the stream here would
    // stall, as the client keeps the connection open for the answer.
    return true;
}

// Headers are written as they stand and no length is worked out. The "cut" fault relies on this to
// announce more than it sends.
std::string Serialized(const Message& message) {
    std::string text = message.startLine + "\r\n";
    for (const auto& [name, value] : message.headers)
        text += name + ": " + value + "\r\n";
    return text + "\r\n" + message.body;
}

bool SendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an error result; otherwise SIGPIPE
        // would end the whole process. send may take only part of the bytes, hence the loop.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// A response of the proxy's own making.
Message Made(int status, std::string_view reason, std::string contentType, std::string body) {
    // Has no length or connection header; Serve adds both to every answer just before sending.
    Message message;
    message.startLine = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason);
    message.headers = {{"Content-Type", std::move(contentType)}};
    message.body = std::move(body);
    return message;
}

std::string RawInflate(std::string_view bytes) {
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data, with no zlib header or checksum
    // around it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {};
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    char chunk[65536];
    int result = Z_OK;
    // The limit is checked before each piece, so the result can pass it by less than one piece. On
    // damaged data the loop ends and what was inflated so far is returned.
    while (result == Z_OK && out.size() < kMostBodyBytes) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    return out;
}

// What the request is, for the faults' WHICH: "rpc", "view", "style", "page" or "other".
std::string RequestClass(const Message& request) {
    // The order of the tests decides: a GET of "/karvel/start.zor?ZORCmd=x" is a "view" although
    // its path also fits "page", and with ZORRPC=1 in the query or body it would be "rpc".
    const std::string& line = request.startLine;
    const size_t space = line.find(' ');
    const std::string method = line.substr(0, space);
    const std::string target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    const std::string path = target.substr(0, target.find('?'));
    const std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?'));
    if (path.ends_with(".css")) return "style";
    if (query.find("ZORRPC=1") != std::string::npos || request.body.find("ZORRPC=1") != std::string::npos)
        return "rpc";
    if (method == "GET" && query.find("ZORCmd=") != std::string::npos) return "view";
    if (method == "GET" && (path.ends_with(".html") || path.ends_with(".htm") || path.ends_with(".zor")))
        return "page";
    return "other";
}

// A label for logs and met faults: the start line without its HTTP version, cut at 120 characters,
// then the method and command found in the body. A body "ZORCmd=x&y=1" adds " ZORCmd=x".
std::string RequestName(const Message& request) {
    std::string name = request.startLine.substr(0, request.startLine.rfind(' '));
    if (name.size() > 120) name = name.substr(0, 120) + "...";
    for (std::string_view key : {"ZORMethod=", "ZORCmd="}) {
        const size_t at = request.body.find(key);
        if (at == std::string::npos) continue;
        const size_t end = request.body.find('&', at);
        name += " " + request.body.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return name;
}

// The notifications list of a reply; null when it has none.
CKXAxPropertySet* NotificationsOf(CKXAxPropertySet& reply) {
    // The result points into the reply, so changes made through it are there when the reply is
    // encoded again.
    const int index = reply.FindChildByType(u"Notifications", 0);
    return index >= 0 ? reply.GetChild(index) : nullptr;
}

}  // namespace

bool IsFaultKind(std::string_view kind) { return std::ranges::find(kKinds, kind) != kKinds.end(); }
bool IsFaultTarget(std::string_view which) { return std::ranges::find(kTargets, which) != kTargets.end(); }

// The port is left 0, so the system picks a free one and getsockname reads back which. Only
// loopback is bound, so other machines cannot connect.
FaultProxy::FaultProxy(uint16_t enginePort) : enginePort_(enginePort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("the fault proxy cannot make a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        // The destructor does not run for an object whose constructor throws, so the socket had to
        // be closed here first.
        throw std::runtime_error("the fault proxy cannot listen on the loopback address");
    }
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listener and its requests may need the port at once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

FaultProxy::~FaultProxy() {
    {
        // Set under the mutex so that a thread about to wait in Hold either sees the flag or is
        // already waiting when the notification comes.
        const std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    // The acceptor goes first because it alone adds connections and joins finished ones. The
    // connection threads then end by themselves, as readers and holds both watch the stop flag.
    acceptor_.join();
    // No connection thread is added once the acceptor has ended.
    for (Served& connection : connections_)
        connection.thread.join();
    ::close(listener_);
}

// The path must begin with its own slash; none is put after the port.
std::string FaultProxy::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FaultProxy::Arm(NetFault fault) {
    const std::lock_guard guard(mutex_);
    // Faults queue up: two armed for the same target spoil two successive requests of it, in the
    // order they were armed.
    armed_.push_back(std::move(fault));
}

// Answers how many were dropped. A fault that a request has already taken is no longer in the list
// and runs its course.
size_t FaultProxy::DisarmUnmet() {
    const std::lock_guard guard(mutex_);
    return std::exchange(armed_, {}).size();
}

std::vector<MetFault> FaultProxy::TakeMet() {
    const std::lock_guard guard(mutex_);
    return std::exchange(met_, {});
}

// Counts threads waiting in Hold, for "silent" and "latency" alike.
size_t FaultProxy::Holding() const {
    const std::lock_guard guard(mutex_);
    return holding_;
}

void FaultProxy::ReleaseAll() {
    {
        const std::lock_guard guard(mutex_);
        // Stays set until Resume: meanwhile holds end at once and Take gives out nothing, though
        // armed faults stay in the list. Held threads test the flag again on waking, so Resume
        // should wait until Holding is 0.
        passing_ = true;
    }
    released_.notify_all();
}

void FaultProxy::Resume() {
    const std::lock_guard guard(mutex_);
    passing_ = false;
}

std::optional<NetFault> FaultProxy::Take(std::string_view requestClass) {
    const std::lock_guard guard(mutex_);
    if (passing_) return std::nullopt;
    // The first fault in arming order that fits is taken. With "view" and then "any" armed, an
    // "rpc" request takes the "any" and the "view" stays for later.
    const auto found = std::ranges::find_if(
        armed_, [&](const NetFault& fault) { return fault.which == "any" || fault.which == requestClass; });
    if (found == armed_.end()) return std::nullopt;
    // Copied before the erase, which ends the element the iterator points to.
    NetFault fault = *found;
    armed_.erase(found);
    return fault;
}

void FaultProxy::Hold(int64_t ms) {
    std::unique_lock lock(mutex_);
    ++holding_;
    // The wait gives up the mutex, so other connections go on meanwhile. A negative time counts as
    // 0, and a stop or a release ends the wait early.
    released_.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(ms, 0, kMostHoldMs)),
                       [this] { return stopping_ || passing_; });
    --holding_;
}

void FaultProxy::AcceptLoop() {
    for (;;) {
        {
            const std::lock_guard guard(mutex_);
            if (stopping_) return;
        }
        pollfd entry{listener_, POLLIN, 0};
        // The short timeout brings the loop back to the stop flag even when nobody connects.
        if (::poll(&entry, 1, kLookMs) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Sends small writes at once, so that no delay is added beyond those the faults ask for.
        const int on = 1;
        (void)::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Threads of connections that ended are joined here, so that a long run keeps none.
        std::erase_if(connections_, [](Served& connection) {
            // The flag is the last thing a connection thread sets, so this join hardly waits. The
            // list needs no lock: only this thread touches it until the destructor has joined it.
            if (!*connection.done) return false;
            connection.thread.join();
            return true;
        });
        // Shared by the thread and its list entry, so the flag stays valid for the thread wherever
        // the list moves the entry.
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, client, done] {
                                    Serve(client);
                                    *done = true;
                                }),
                                done});
    }
}

std::string FaultProxy::SignOnPage() {
    {
        // The lock is dropped before the page is fetched, because the reader below locks the same
        // mutex. Two threads may thus both fetch the page, and the later one's is kept.
        const std::lock_guard guard(mutex_);
        if (signOnPage_) return *signOnPage_;
    }
    // The engine's own sign-on page, as it answers a visitor without a session.
    std::string page = "<html><body><form method=\"post\">Sign on</form></body></html>";
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(enginePort_);
    if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        SendAll(upstream, "GET /karvel/start.zor HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
        Reader reader(upstream, stopping_, mutex_);
        if (const std::optional<std::string> head = reader.Head(kIdleMs)) {
            // The built-in page stays unless a whole answer with a body arrives, so the fault
            // always has something to show.
            if (std::optional<Message> answer = ParseHead(*head);
                answer && ReadBody(reader, *answer, true, kIdleMs) && !answer->body.empty())
                page = std::move(answer->body);
        }
    }
    if (upstream >= 0) ::close(upstream);
    const std::lock_guard guard(mutex_);
    signOnPage_ = page;
    return page;
}

// Handles one connection from its first request to its close, one request at a time. Leaving the
// loop by any break closes the client's socket.
void FaultProxy::Serve(int client) {
    Reader fromClient(client, stopping_, mutex_);
    for (;;) {
        const std::optional<std::string> head = fromClient.Head(kIdleMs);
        std::optional<Message> request = head ? ParseHead(*head) : std::nullopt;
        if (!request) break;
        if (const auto expect = HeaderOf(request->headers, "Expect");
            expect && EqualsNoCase(*expect, "100-continue")) {
            // The proxy gives the go-ahead itself and forwards the request with its body. Were the
            // header passed on, the engine's own interim reply could be taken for the answer.
            RemoveHeader(request->headers, "Expect");
            if (!SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n")) break;
        }
        if (!ReadBody(fromClient, *request, false, kIdleMs)) break;
        const auto connection = HeaderOf(request->headers, "Connection");
        // HTTP/1.1 keeps a connection open unless told otherwise, so only an explicit "close" ends
        // it.
        const bool keep = !(connection && EqualsNoCase(*connection, "close"));

        const std::string target = request->startLine.substr(request->startLine.find(' ') + 1);
        const bool away = target.starts_with(kAwayPath);
        // The page of the other site takes no fault, so an armed one stays for a request of the
        // session itself.
        const std::optional<NetFault> fault = away ? std::nullopt : Take(RequestClass(*request));
        // The requests as the proxy sees them, for a person who arms faults by hand.
        static const bool logged = std::getenv("KARVEL_FAULT_PROXY_LOG") != nullptr;
        if (logged)
            std::fprintf(stderr, "fault proxy: %s %s%s\n", RequestClass(*request).c_str(),
                         RequestName(*request).c_str(), fault ? (" <- " + fault->Text()).c_str() : "");
        if (fault) {
            const std::lock_guard guard(mutex_);
            // Noted before the fault acts, so a request still held back already shows among the
            // met ones.
            met_.push_back({*fault, RequestName(*request)});
        }
        // Empty without a fault, so none of the comparisons below fits and the request passes
        // through.
        const std::string kind = fault ? fault->kind : "";

        std::optional<Message> answer;
        // In these branches the request itself never reaches the engine, so whatever work it asked
        // for is not done.
        if (away) {
            answer = Made(
                200, "OK", "text/html",
                "<html><head><title>Away</title></head><body><p id=\"away\">Another site.</p></body></html>");
        } else if (kind == "error") {
            answer =
                Made(500, "Internal Server Error", "text/html", "<html><body>Internal error</body></html>");
        } else if (kind == "missing") {
            answer = Made(404, "Not Found", "text/html", "<html><body>Not found</body></html>");
        } else if (kind == "redirect") {
            answer = Made(302, "Found", "text/html", "");
            // Points at the proxy's own port, so the request that follows the redirect comes
            // through here too and can meet a fault.
            answer->headers.emplace_back("Location", Url("/karvel/start.zor"));
        } else if (kind == "signon") {
            answer = Made(200, "OK", "text/html; charset=utf-8", SignOnPage());
        } else {
            // A server that stalls before it does the work.
            if (kind == "silent") Hold(fault->value);
            // Passed on to the engine on a connection of its own, closed after the answer.
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(enginePort_);
            Message forwarded = *request;
            RemoveHeader(forwarded.headers, "Connection");
            // Makes the engine close after its answer, which is how an answer with neither length
            // nor chunks shows its end.
            forwarded.headers.emplace_back("Connection", "close");
            if (upstream >= 0 &&
                ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                SendAll(upstream, Serialized(forwarded))) {
                Reader fromEngine(upstream, stopping_, mutex_);
                if (const std::optional<std::string> answerHead = fromEngine.Head(kAnswerMs)) {
                    answer = ParseHead(*answerHead);
                    // An answer that breaks off is dropped whole, so a half answer reaches the
                    // client only by the "cut" fault.
                    if (answer && !ReadBody(fromEngine, *answer, true, kAnswerMs)) answer.reset();
                }
            }
            if (upstream >= 0) ::close(upstream);
        }
        if (!answer) break;  // the engine did not answer: nor does the proxy
        // The body has been joined and may still change, so the engine's framing headers no longer
        // describe it. New ones are added once the body is final.
        RemoveHeader(answer->headers, "Transfer-Encoding");
        RemoveHeader(answer->headers, "Content-Length");
        RemoveHeader(answer->headers, "Connection");

        // Unlike "silent", the wait comes after the engine has done its work: only the news of it
        // is late.
        if (kind == "latency") Hold(fault->value);
        if (kind == "reset") {
            // The engine did the work; the answer is lost with the connection.
            const linger abort{1, 0};
            (void)::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            // With a linger time of 0, the close after the loop resets the connection instead of
            // ending it in order.
            break;
        }
        if (kind == "garbage" && !answer->body.empty()) {
            // The seed makes the same value give the same bytes. The length and the other headers
            // stay, so the client receives a well-framed answer with a senseless body.
            std::mt19937 random(static_cast<uint32_t>(fault->value));
            for (char& byte : answer->body)
                byte = static_cast<char>(random() & 0xff);
        }
        // Replies passed on untouched are read only when small, for their notifications.
        constexpr size_t kMostKeptReply = 64 << 10;
        if (kind == "repeat" || kind == "reorder" || kind == "add" || kind == "drop" ||
            (!fault && answer->body.size() <= kMostKeptReply)) {
            // The reply's notifications, as the engine sent them (deflated or not).
            const auto encoding = HeaderOf(answer->headers, "Content-Encoding");
            const bool deflated = encoding && !encoding->empty() && !EqualsNoCase(*encoding, "identity");
            const bool rpc = HeaderOf(answer->headers, "zorrpc").has_value();
            CKXAxPropertySet reply;
            if (rpc && reply.DecodeFromString(
                           platform::FromUtf8(deflated ? RawInflate(answer->body) : answer->body))) {
                CKXAxPropertySet* notes = NotificationsOf(reply);
                // The same value on the same reply leads to the same choices, which a replay
                // depends on.
                std::mt19937 random(static_cast<uint32_t>(fault ? fault->value : 0));
                // Draws from 0 to bound - 1, and gives 0 for a bound of 0 without drawing.
                const auto below = [&](int bound) {
                    return bound > 0 ? static_cast<int>(random() % bound) : 0;
                };
                bool changed = false;
                const int count = notes ? notes->GetChildCount() : 0;
                if (kind == "repeat" && count > 0) {
                    const int at = below(count);
                    // A copy of its own, since the list it comes from is about to change.
                    const CKXAxPropertySet copy = *notes->GetConstChild(at);
                    changed = notes->InsertChildAt(at, copy) != nullptr;
                } else if (kind == "reorder" && count > 1) {
                    // One moves to another place: never back to its own.
                    const int from = below(count);
                    int to = below(count - 1);
                    // Skips the old place. With 4 entries and from = 1, the draw gives 0, 1 or 2,
                    // which become 0, 2 or 3; the last is the end of the 3 entries left after the
                    // removal.
                    if (to >= from) ++to;
                    const CKXAxPropertySet moved = *notes->GetConstChild(from);
                    (void)notes->RemoveChild(from);
                    changed = notes->InsertChildAt(to, moved) != nullptr;
                } else if (kind == "drop" && count > 0) {
                    changed = notes->RemoveChild(below(count));
                } else if (kind == "add") {
                    std::string earlier;
                    {
                        const std::lock_guard guard(mutex_);
                        if (!recentNotifications_.empty())
                            earlier = recentNotifications_[static_cast<size_t>(
                                below(static_cast<int>(recentNotifications_.size())))];
                    }
                    CKXAxPropertySet added;
                    if (!earlier.empty() && added.DecodeFromString(platform::FromUtf8(earlier))) {
                        // A reply that brought no notifications gets a list of its own to carry
                        // the added one.
                        if (!notes) {
                            notes = reply.AddNewChild();
                            notes->SetType(u"Notifications");
                        }
                        // One more than the count, so the entry may also go after the last: with 3
                        // there, the places are 0 to 3.
                        changed = notes->InsertChildAt(below(notes->GetChildCount() + 1), added) != nullptr;
                    }
                } else if (!fault) {
                    // Kept for a later "add".
                    const std::lock_guard guard(mutex_);
                    // Only replies without a fault come here, so a spoiled one is never a source
                    // for "add". Without a list the count is 0 and the null pointer is not used.
                    // The oldest entry goes once the limit is passed.
                    for (int i = 0; i < count; ++i) {
                        recentNotifications_.push_back(notes->GetConstChild(i)->EncodeAsUtf8());
                        if (recentNotifications_.size() > kRecentNotifications)
                            recentNotifications_.pop_front();
                    }
                }
                // When nothing was changed, as for "reorder" with a single notification, the body
                // goes out byte for byte as it came.
                if (changed) {
                    const std::string text = reply.EncodeAsUtf8();
                    // The Content-Encoding header is still in place, so a body that came deflated
                    // must be deflated again.
                    answer->body = deflated ? webengine::RawDeflate(text) : text;
                }
            }
        }
        // Taken after all changes to the body and before "cut" shortens it.
        const size_t length = answer->body.size();
        answer->headers.emplace_back("Content-Length", std::to_string(length));
        answer->headers.emplace_back("Connection", keep ? "keep-alive" : "close");
        // For a body of 1001 bytes the header says 1001 and 500 are sent; the close that follows
        // leaves the client waiting for bytes that never come.
        if (kind == "cut") {
            // The whole length announced, half of it sent.
            answer->body.resize(length / 2);
            (void)SendAll(client, Serialized(*answer));
            break;
        }
        if (!SendAll(client, Serialized(*answer)) || !keep) break;
    }
    ::close(client);
}

}  // namespace karvel
