#include "webengine/web_engine.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"

namespace webengine {

namespace {

bool WaitForSocket(int socket, short events, int timeoutMs) {
    pollfd entry{socket, events, 0};
    return ::poll(&entry, 1, timeoutMs) > 0 && (entry.revents & (events | POLLHUP | POLLERR));
}

void SocketAddress(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ip.clear();
    port = -1;
    if (result != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text));
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

}  // namespace

// Named rather than file-local, since WebEngine::Impl, which the header declares, holds them.
namespace engine_detail {

// One accepted connection. cpp-httplib reads the request line and headers through it; the engine then
// reads the body itself, since it takes the client's multipart bodies apart its own way (cpp-httplib's
// parser wants RFC separators).
//
// A read waits at most the read time-out for the client's next bytes, and never past the request's own
// deadline: its head must come whole within the read time-out, and its body keeps a deadline that each
// byte received moves on by the time the slowest body rate gives it, so that what a client announces earns
// it nothing, and a client that sends a byte now and then holds its connection no longer than one that
// sends nothing. A head longer than the engine takes ends where it passes the bound, as if the client had
// ended it there: the engine answers it with 431 and closes the connection.
class EngineStream final : public httplib::Stream {
public:
    EngineStream(int socket, const WebEngine::Limits& limits, int readTimeoutMs, int writeTimeoutMs,
                 const std::atomic<bool>& stopping)
        : socket_(socket),
          limits_(limits),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs),
          stopping_(stopping) {}

    using httplib::Stream::write;

    // The bytes of a request have begun to come: its head must be whole within the read time-out.
    void BeginRequest() {
        phase_ = Phase::Head;
        firstWrite_ = true;
        headRead_ = 0;
        headTooLarge_ = false;
        cutEndGiven_ = 0;
        deadlineNs_ = NowNs() + int64_t{readTimeoutMs_} * kNsPerMs;
    }
    // The head is read and a body follows: from now on each byte received earns the body more time.
    void ExpectBody() {
        phase_ = Phase::Body;
        bodyStartNs_ = NowNs();
        bodyRead_ = 0;
        deadlineNs_ = BodyDeadlineNs();
    }
    // The request is read: what is written in answer is bounded by the write time-out alone.
    void EndRequest() {
        phase_ = Phase::Answer;
        deadlineNs_.reset();
    }
    // The head went past the engine's bound, and was cut there.
    bool HeadTooLarge() const { return headTooLarge_; }
    // The connection closes once the answer is written: what the client sent is not read to its end.
    void CloseAfterAnswer() { closeAfterAnswer_ = true; }
    bool ClosesAfterAnswer() const { return closeAfterAnswer_; }

    bool is_readable() const override {
        if (offset_ < filled_ || HeadCut()) return true;
        // What the client waits for goes before the engine waits for the client.
        if (!SendHeldHead()) return false;
        int64_t endNs = NowNs() + int64_t{readTimeoutMs_} * kNsPerMs;
        if (deadlineNs_) endNs = std::min(endNs, *deadlineNs_);
        for (;;) {
            const int64_t leftNs = endNs - NowNs();
            if (leftNs <= 0 || stopping_) return false;
            if (WaitForSocket(socket_, POLLIN,
                              static_cast<int>(std::min<int64_t>(leftNs / kNsPerMs + 1, kLookMs))))
                return true;
        }
    }
    bool is_writable() const override { return WaitForSocket(socket_, POLLOUT, writeTimeoutMs_); }

    // A read or write tries the socket first and waits on it only when it is not ready: a request's bytes
    // and a reply's room are nearly always there, and each wait is a system call more per request.
    ssize_t read(char* ptr, size_t size) override {
        if (HeadCut()) return EndCutHead(ptr, size);
        // What is written after the client has sent more (an answer after an interim one) is a head again.
        firstWrite_ = true;
        if (offset_ == filled_) {
            if (!SendHeldHead()) return -1;
            ssize_t received = ::recv(socket_, buffer_, sizeof(buffer_), MSG_DONTWAIT);
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!is_readable()) return -1;
                received = ::recv(socket_, buffer_, sizeof(buffer_), 0);
            }
            if (received <= 0) return received;
            offset_ = 0;
            filled_ = static_cast<size_t>(received);
        }
        size_t length = std::min(size, filled_ - offset_);
        if (phase_ == Phase::Head) {
            length = std::min(length, limits_.headBytes - headRead_);
            headRead_ += length;
            if (length == 0) return EndCutHead(ptr, size);
        }
        std::memcpy(ptr, buffer_ + offset_, length);
        offset_ += length;
        if (phase_ == Phase::Body) {
            bodyRead_ += length;
            deadlineNs_ = BodyDeadlineNs();
        }
        return static_cast<ssize_t>(length);
    }

    // A reply's head waits for the first part of its body, and the two leave in one segment: sent apart,
    // the head alone would wake the client, which could only wait again for the body.
    ssize_t write(const char* ptr, size_t size) override {
        const std::string_view data(ptr, size);
        const bool first = firstWrite_;
        firstWrite_ = false;
        if (first && heldHead_.empty() && size <= kMostHeldHead && data.starts_with("HTTP/") &&
            data.ends_with("\r\n\r\n")) {
            heldHead_.assign(data);
            return static_cast<ssize_t>(size);
        }
        size_t taken = 0;
        if (!heldHead_.empty() && !SendHeldHead(data, taken)) return -1;
        if (taken > 0 || size == 0) return static_cast<ssize_t>(taken);
        const ssize_t sent = ::send(socket_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return sent;
        if (!is_writable()) return -1;
        return ::send(socket_, ptr, size, MSG_NOSIGNAL);
    }

    // Sends a held head, with as much of `next` as the socket takes in the same call (counted in `taken`);
    // false when the connection failed or stayed full past the write time-out.
    bool SendHeldHead(std::string_view next, size_t& taken) const {
        taken = 0;
        while (!heldHead_.empty()) {
            iovec parts[2] = {{heldHead_.data(), heldHead_.size()},
                              {const_cast<char*>(next.data()), next.size()}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = next.empty() ? 1 : 2;
            const ssize_t sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent == 0) return false;
            if (sent < 0) {
                if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) return false;
                continue;
            }
            const size_t ofHead = std::min(static_cast<size_t>(sent), heldHead_.size());
            taken = static_cast<size_t>(sent) - ofHead;
            heldHead_.erase(0, ofHead);
        }
        return true;
    }
    bool SendHeldHead() const {
        size_t taken = 0;
        return SendHeldHead({}, taken);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        SocketAddress(socket_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        SocketAddress(socket_, false, ip, port);
    }
    socket_t socket() const override { return socket_; }

    bool HasBufferedBytes() const { return offset_ < filled_; }

    enum class BodyRead { Whole, Short, NoRoom };
    // The body grows with what comes, at most doubling each time, rather than being sized by the length the
    // client announces: a length it does not send then costs no memory. Each growth asks `room` for its
    // bytes first; NoRoom when it refuses them.
    BodyRead ReadExactly(size_t length, std::string& out, const std::function<bool(size_t)>& room) {
        constexpr size_t kFirstRoom = 64 << 10;
        out.clear();
        size_t done = 0;
        while (done < length) {
            if (done == out.size()) {
                const size_t grown = std::min(length, std::max(kFirstRoom, 2 * done));
                if (!room(grown - out.size())) return BodyRead::NoRoom;
                out.resize(grown);
            }
            const ssize_t received = read(out.data() + done, out.size() - done);
            if (received <= 0) return BodyRead::Short;
            done += static_cast<size_t>(received);
        }
        return BodyRead::Whole;
    }

private:
    enum class Phase { Head, Body, Answer };
    static constexpr int64_t kNsPerMs = 1000000;
    // How often a waiting read looks at the clock and at the server's stop.
    static constexpr int kLookMs = 50;
    // What ends a head cut at the bound, as the client's own blank line would.
    static constexpr std::string_view kCutEnd = "\r\n\r\n";

    // The time of the machine rather than the platform's clock: a test's fake clock may go while the
    // engine still reads.
    static int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool HeadCut() const { return phase_ == Phase::Head && headRead_ >= limits_.headBytes; }

    // The head has reached the bound: its end is given once, then nothing more.
    ssize_t EndCutHead(char* ptr, size_t size) {
        headTooLarge_ = true;
        const size_t length = std::min(size, kCutEnd.size() - cutEndGiven_);
        std::memcpy(ptr, kCutEnd.data() + cutEndGiven_, length);
        cutEndGiven_ += length;
        return static_cast<ssize_t>(length);
    }

    // The read time-out from the body's start, and as much more as the bytes received so far earn at the
    // slowest rate a body may come at.
    int64_t BodyDeadlineNs() const {
        const uint64_t rate = std::max<uint64_t>(limits_.slowestBodyBytesPerSecond, 1);
        const auto earnedNs =
            static_cast<int64_t>(std::min<uint64_t>(bodyRead_ * 1000 / rate, kLongestBodyMs)) * kNsPerMs;
        return bodyStartNs_ + int64_t{readTimeoutMs_} * kNsPerMs + earnedNs;
    }

    // A body given more than an hour this way is given an hour.
    static constexpr uint64_t kLongestBodyMs = 3600 * 1000;

    int socket_;
    const WebEngine::Limits limits_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    const std::atomic<bool>& stopping_;
    Phase phase_ = Phase::Answer;
    std::optional<int64_t> deadlineNs_;
    size_t headRead_ = 0;
    bool headTooLarge_ = false;
    size_t cutEndGiven_ = 0;
    int64_t bodyStartNs_ = 0;
    uint64_t bodyRead_ = 0;
    bool closeAfterAnswer_ = false;
    // A reply's head not sent yet; the largest held is far more than the engine's replies have.
    static constexpr size_t kMostHeldHead = 8192;
    mutable std::string heldHead_;
    bool firstWrite_ = true;  // nothing written since the client last sent: a head may come
    char buffer_[16384];
    size_t offset_ = 0;
    size_t filled_ = 0;
};

// The threads that serve the connections: one more is started whenever a connection comes and none is
// free, up to `most`, so that clients that are slow to send or keep their connections open do not leave
// a new request waiting for a thread. Once started, a thread serves until the server stops.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t most) : most_(most) {}
    ~ConnectionThreads() override = default;
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > free_ && threads_.size() < most_) {
            threads_.emplace_back([this] { Serve(); });
        } else {
            changed_.notify_one();
        }
    }

    // Every connection taken is served to its end first.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++free_;
            changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            --free_;
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const size_t most_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t free_ = 0;
    bool stopping_ = false;
};

// cpp-httplib's server, serving each connection through an EngineStream that the handlers of the same
// thread can reach.
class EngineServer final : public httplib::Server {
public:
    static thread_local EngineStream* currentStream;
    // The reply being answered, let go only once its answer has been written: a view's reply is a tree of
    // thousands of nodes, and taking it apart before the answer leaves would keep the client waiting.
    static thread_local std::optional<Reply> sentReply;

    EngineServer() {
        set_keep_alive_max_count(1000);
        new_task_queue = [] { return new ConnectionThreads(WebEngine::kMostConnections); };
    }

    // Set before stop(): cpp-httplib reports itself running until its worker threads have ended, so a
    // worker that waits for a kept-alive connection's next request must learn of the stop another way.
    std::atomic<bool> stopping{false};

    void SetLimits(const WebEngine::Limits& limits) {
        std::lock_guard lock(limitsMutex_);
        limits_ = limits;
    }

private:
    bool process_and_close_socket(socket_t socket) override {
        // A reply leaves in several writes; without this each small one would wait for the last one's ACK.
        const int noDelay = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        {
            WebEngine::Limits limits;
            {
                std::lock_guard lock(limitsMutex_);
                limits = limits_;
            }
            EngineStream stream(socket, limits,
                                static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                                static_cast<int>(write_timeout_sec_ * 1000), stopping);
            currentStream = &stream;
            for (size_t remaining = keep_alive_max_count_; remaining > 0 && WaitForRequest(stream);
                 --remaining) {
                bool closed = false;
                stream.BeginRequest();
                bool served = process_request(stream, remaining == 1 || !is_running(), closed,
                                              [](httplib::Request&) {});
                // A reply of a head alone has nothing to go with.
                served = stream.SendHeldHead() && served;
                stream.EndRequest();
                sentReply.reset();
                if (!served || closed || stream.ClosesAfterAnswer() || stream.HeadTooLarge()) break;
            }
            currentStream = nullptr;
            // A request refused before it was read to its end leaves bytes the engine never reads; closed
            // with them unread, the connection would be reset, and the client might lose the answer before
            // it reads it. What comes is read and dropped a little while first, as web servers do.
            if (stream.ClosesAfterAnswer() || stream.HeadTooLarge()) DrainBeforeClose(socket);
        }
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return true;
    }

    // Ends the connection's sending side and drops what the client still sends, until it stops or the
    // bounds are reached.
    static void DrainBeforeClose(int socket) {
        constexpr auto kLinger = std::chrono::milliseconds(500);
        constexpr size_t kMostDropped = 1 << 20;
        ::shutdown(socket, SHUT_WR);
        const auto end = std::chrono::steady_clock::now() + kLinger;
        char dropped[16384];
        for (size_t total = 0; total < kMostDropped;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitForSocket(socket, POLLIN, static_cast<int>(left.count()))) return;
            const ssize_t received = ::recv(socket, dropped, sizeof(dropped), MSG_DONTWAIT);
            if (received <= 0) return;
            total += static_cast<size_t>(received);
        }
    }

    std::mutex limitsMutex_;
    WebEngine::Limits limits_;

    // A kept-alive connection waits for its next request while the server runs, up to the keep-alive
    // time-out, looking often enough that stopping the server is never held up.
    bool WaitForRequest(const EngineStream& stream) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (!stream.HasBufferedBytes()) {
            if (WaitForSocket(stream.socket(), POLLIN, 10)) return true;
            if (stopping || !is_running() || std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }
};

thread_local EngineStream* EngineServer::currentStream = nullptr;
thread_local std::optional<Reply> EngineServer::sentReply;

// The content type of a page file by its extension.
std::string ContentTypeOf(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".html" || extension == ".htm") return "text/html; charset=utf-8";
    if (extension == ".js") return "application/javascript; charset=utf-8";
    if (extension == ".css") return "text/css; charset=utf-8";
    if (extension == ".png") return "image/png";
    if (extension == ".gif") return "image/gif";
    return "application/octet-stream";
}

// A plain file name, which cannot leave the folder it is looked up in.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// What a test reads of a request in the list of spoiled replies.
std::string RequestName(const Request& request) {
    if (request.HasForm(u"ZORXCmd")) return platform::ToUtf8(request.Form(u"ZORXCmd"));
    if (!request.HasForm(u"ZORCmd")) return request.path;
    const std::u16string command = request.Form(u"ZORCmd");
    if (command != u"InvokeMethod") return platform::ToUtf8(command);
    return platform::ToUtf8(command + u" " + request.Form(u"ZORMethod"));
}

// The reply spoiled by the fault, with the bytes it needs drawn from `random`. A fault that needs a body
// meets an empty one as a dropped connection; `fault` says what was done.
Reply Spoil(const Reply& reply, Fault& fault, std::mt19937_64& random) {
    std::string body =
        fault == Fault::CutShort || fault == Fault::FlippedBytes ? reply.body() : std::string();
    if (body.empty() && (fault == Fault::CutShort || fault == Fault::FlippedBytes))
        fault = Fault::DropConnection;
    switch (fault) {
        case Fault::DropConnection:
            return Reply::DropConnection();
        case Fault::CutShort:
            return Reply(reply).CutOffAfter(
                std::uniform_int_distribution<size_t>(0, body.size() - 1)(random));
        case Fault::RandomBytes: {
            std::string bytes(std::uniform_int_distribution<size_t>(1, 512)(random), '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(random());
            return Reply(reply).Body(std::move(bytes));
        }
        case Fault::ServerError:
            return Reply::Html("<html><body>Internal Server Error</body></html>").HttpStatus(500);
        case Fault::FlippedBytes: {
            const int count = std::uniform_int_distribution<int>(1, 3)(random);
            for (int i = 0; i < count; ++i) {
                const size_t at = std::uniform_int_distribution<size_t>(0, body.size() - 1)(random);
                body[at] = static_cast<char>(body[at] ^ std::uniform_int_distribution<int>(1, 255)(random));
            }
            return Reply(reply).Body(std::move(body));
        }
        case Fault::Late:
            break;
    }
    return reply;
}

struct HeldReply {
    std::u16string cancelId;
    std::string session;
    bool released = false;
    bool cancelled = false;
};

}  // namespace engine_detail

using engine_detail::ContentTypeOf;
using engine_detail::EngineServer;
using engine_detail::EngineStream;
using engine_detail::HeldReply;
using engine_detail::IsPlainFileName;
using engine_detail::RequestName;

std::string_view FaultName(Fault fault) {
    switch (fault) {
        case Fault::DropConnection:
            return "connection dropped";
        case Fault::CutShort:
            return "body cut short";
        case Fault::RandomBytes:
            return "random bytes";
        case Fault::ServerError:
            return "HTTP 500";
        case Fault::FlippedBytes:
            return "flipped bytes";
        case Fault::Late:
            return "late answer";
    }
    return "unknown fault";
}

void KeepFreedMemory() {
    // Freed memory is trimmed only past 256 MB, and a block is mapped apart only from 32 MB on: a reply's
    // buffers of a few hundred kilobytes are taken from the heap and stay there for the next reply.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

std::optional<std::string> Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (platform::EqualsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

std::u16string Request::Form(std::u16string_view key) const {
    for (auto it = form.rbegin(); it != form.rend(); ++it) {
        if (it->first == key) return it->second;
    }
    return {};
}

bool Request::HasForm(std::u16string_view key) const {
    for (const auto& field : form) {
        if (field.first == key) return true;
    }
    return false;
}

struct WebEngine::Impl {
    EngineServer server;
    std::thread listener;
    uint16_t port = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    Handler handshake;
    Handler fallback;
    SessionKey sessionOf = [](const Request& request) { return request.Header("Cookie").value_or(""); };
    std::map<std::u16string, Handler, std::less<>> xcommands;
    std::map<std::u16string, Handler, std::less<>> methods;
    std::map<std::u16string, Handler, std::less<>> commands;
    std::vector<Request> requests;
    bool recording = true;
    std::vector<std::shared_ptr<HeldReply>> held;
    bool stopping = false;
    std::string filePrefix;
    std::filesystem::path fileFolder;
    FaultPlan faultPlan;
    std::mt19937_64 faultRandom;
    std::vector<SpoiledReply> spoiled;
    Limits limits;
    uint64_t bodiesInFlight = 0;  // the bytes the bodies being read or answered hold

    // The room a request's body takes from limits.bodyBytesInFlight while the request is read and answered.
    class BodyRoom {
    public:
        explicit BodyRoom(Impl& engine) : engine_(engine) {}
        ~BodyRoom() {
            std::lock_guard lock(engine_.mutex);
            engine_.bodiesInFlight -= taken_;
        }
        BodyRoom(const BodyRoom&) = delete;
        BodyRoom& operator=(const BodyRoom&) = delete;

        bool Take(uint64_t bytes) {
            std::lock_guard lock(engine_.mutex);
            if (bytes > engine_.limits.bodyBytesInFlight -
                            std::min(engine_.bodiesInFlight, engine_.limits.bodyBytesInFlight))
                return false;
            engine_.bodiesInFlight += bytes;
            taken_ += bytes;
            return true;
        }

    private:
        Impl& engine_;
        uint64_t taken_ = 0;
    };

    Impl() {
        server.Post(".*", [this](const httplib::Request& in, httplib::Response& out,
                                 const httplib::ContentReader&) { Serve(in, out); });
        server.Get(".*", [this](const httplib::Request& in, httplib::Response& out) { Serve(in, out); });
    }

    static Handler Find(const std::map<std::u16string, Handler, std::less<>>& handlers,
                        std::u16string_view key) {
        const auto it = handlers.find(key);
        return it == handlers.end() ? Handler() : it->second;
    }

    void Serve(const httplib::Request& in, httplib::Response& out) {
        BodyRoom room(*this);  // first: it is given back once the request's body has gone
        Request request;
        request.method = in.method;
        request.path = in.path;
        if (const size_t question = in.target.find('?'); question != std::string::npos)
            request.query = in.target.substr(question + 1);
        request.headers.assign(in.headers.begin(), in.headers.end());
        EngineStream& stream = *EngineServer::currentStream;
        // A head past the bound was cut there: what it asks is not known.
        if (stream.HeadTooLarge()) {
            Refuse(stream, out, 431);
            return;
        }
        request.form = ParseQueryText(request.query);

        if (in.method != "GET") {
            if (in.has_header("Transfer-Encoding")) {
                Refuse(stream, out, 411);
                return;
            }
            const auto length =
                platform::ParseInt64(platform::FromUtf8(in.get_header_value("Content-Length")));
            if (!length || *length < 0) {
                Refuse(stream, out, 400);
                return;
            }
            // A body past the bound is refused before a byte of it is read.
            if (static_cast<uint64_t>(*length) > BodyLimit()) {
                Refuse(stream, out, 413);
                return;
            }
            stream.ExpectBody();
            const EngineStream::BodyRead read =
                stream.ReadExactly(static_cast<size_t>(*length), request.body,
                                   [&room](size_t bytes) { return room.Take(bytes); });
            stream.EndRequest();
            if (read != EngineStream::BodyRead::Whole) {
                Refuse(stream, out, read == EngineStream::BodyRead::NoRoom ? 503 : 400);
                return;
            }
        }
        const std::string contentType = in.get_header_value("Content-Type");
        if (contentType.starts_with("multipart/form-data")) {
            auto upload = ParseUploadBody(request.body, MultipartBoundary(contentType));
            if (!upload) {
                Record(request);
                out.status = 400;
                out.set_content("The upload body does not follow the client's multipart layout.",
                                "text/plain");
                return;
            }
            request.form.insert(request.form.end(), upload->fields.begin(), upload->fields.end());
            request.file = std::move(upload->file);
        } else if (!request.body.empty()) {
            const FormFields fields = ParseQueryText(request.body);
            request.form.insert(request.form.end(), fields.begin(), fields.end());
        }
        request.uploadHandshake = platform::EqualsNoCase(in.get_header_value("Initiate-Upload"), "true");
        Record(request);
        if (ServeFile(request, out)) return;

        Reply reply = Dispatch(request);
        if (reply.held()) reply = WaitWhileHeld(request, reply);
        reply = SpoilAsPlanned(request, std::move(reply));
        if (reply.dropsConnection()) {
            ::shutdown(EngineServer::currentStream->socket(), SHUT_RDWR);
            return;
        }
        // cpp-httplib compresses a body sent in chunks once more for a client that takes gzip or br.
        const std::string accepted = in.get_header_value("Accept-Encoding");
        Write(reply, out,
              accepted.find("gzip") == std::string::npos && accepted.find("br") == std::string::npos);
        EngineServer::sentReply = std::move(reply);
    }

    // The request is answered with the status alone, and its connection closed: what is left of it is not
    // read.
    static void Refuse(EngineStream& stream, httplib::Response& out, int status) {
        out.status = status;
        out.set_header("Connection", "close");
        stream.EndRequest();
        stream.CloseAfterAnswer();
    }

    uint64_t BodyLimit() const {
        std::lock_guard lock(mutex);
        return limits.bodyBytes;
    }

    void Record(const Request& request) {
        std::lock_guard lock(mutex);
        if (recording) requests.push_back(request);
    }

    bool ServeFile(const Request& request, httplib::Response& out) {
        std::filesystem::path file;
        {
            std::lock_guard lock(mutex);
            if (fileFolder.empty() || request.method != "GET" || !request.path.starts_with(filePrefix))
                return false;
            const std::string name(std::string_view(request.path).substr(filePrefix.size()));
            if (!IsPlainFileName(name)) return false;
            file = fileFolder / name;
        }
        std::ifstream stream(file, std::ios::binary);
        if (!stream) return false;
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        out.status = 200;
        out.set_content(bytes.str(), ContentTypeOf(file));
        return true;
    }

    Reply Dispatch(const Request& request) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            if (request.uploadHandshake) {
                handler = handshake;
                if (!handler) return Reply::Bytes("", "text/plain");
            } else if (request.HasForm(u"ZORXCmd")) {
                const std::u16string command = request.Form(u"ZORXCmd");
                if (command == u"ZORXCancelQuery") Cancel(request.Form(u"ZORXCancelID"), sessionOf(request));
                handler = Find(xcommands, command);
            } else {
                const std::u16string command = request.Form(u"ZORCmd");
                if (command == u"InvokeMethod") handler = Find(methods, request.Form(u"ZORMethod"));
                if (!handler) handler = Find(commands, command);
            }
            if (!handler) handler = fallback;
        }
        return handler ? handler(request) : Reply::Completed();
    }

    // The id is a time in seconds, easily guessed: only the session that made the request may cancel it,
    // and a cancel of no session reaches nothing.
    void Cancel(std::u16string_view cancelId, std::string_view session) {
        if (cancelId.empty() || session.empty()) return;
        for (const auto& reply : held) {
            if (reply->cancelId == cancelId && reply->session == session) reply->cancelled = true;
        }
        changed.notify_all();
    }

    Reply WaitWhileHeld(const Request& request, const Reply& reply) {
        auto entry = std::make_shared<HeldReply>();
        entry->cancelId = request.Form(u"ZORXCancelID");
        std::unique_lock lock(mutex);
        entry->session = sessionOf(request);
        held.push_back(entry);
        changed.notify_all();
        const auto done = [&] { return entry->released || entry->cancelled || stopping; };
        if (const std::optional<int64_t> limit = reply.holdMs()) {
            (void)platform::CurrentClock().WaitFor(changed, lock, *limit, done);
        } else {
            changed.wait(lock, done);
        }
        std::erase(held, entry);
        return entry->cancelled ? reply.whenCancelled().Released() : reply.Released();
    }

    // The reply, or, when the fault plan picks it, the reply spoiled; a late one is sent after its delay.
    Reply SpoilAsPlanned(const Request& request, Reply reply) {
        std::unique_lock lock(mutex);
        if (faultPlan.share <= 0 || (faultPlan.which && !faultPlan.which(request)) ||
            std::uniform_real_distribution<double>(0, 1)(faultRandom) >= faultPlan.share)
            return reply;
        static constexpr Fault kEvery[] = {Fault::DropConnection, Fault::CutShort,     Fault::RandomBytes,
                                           Fault::ServerError,    Fault::FlippedBytes, Fault::Late};
        const std::span<const Fault> faults = faultPlan.faults.empty()
                                                  ? std::span<const Fault>(kEvery)
                                                  : std::span<const Fault>(faultPlan.faults);
        Fault fault = faults[std::uniform_int_distribution<size_t>(0, faults.size() - 1)(faultRandom)];
        reply = engine_detail::Spoil(reply, fault, faultRandom);
        spoiled.push_back({RequestName(request), fault});
        if (fault == Fault::Late)
            (void)platform::CurrentClock().WaitFor(changed, lock, faultPlan.lateMs, [&] { return stopping; });
        return reply;
    }

    // A compressed reply of more text than this is sent in chunks as it is compressed, kStreamedPiece bytes
    // of text at a time: the client inflates each while the next is made, where it would otherwise wait for
    // the whole body before it could begin. A smaller one goes whole, with its length. Of pieces of 8, 16, 32
    // and 64 kB, a query of a thousand records came back soonest with 16 kB; each piece ends a deflate block
    // with its own codes, so that much smaller ones cost more to make and compress less.
    static constexpr size_t kStreamedReply = 64 << 10;
    static constexpr size_t kStreamedPiece = 16 << 10;

    static void Write(const Reply& reply, httplib::Response& out, bool mayStream) {
        out.status = reply.httpStatus();
        std::string contentType = "text/plain";
        bool encoded = false;
        for (const auto& [name, value] : reply.headers()) {
            if (platform::EqualsNoCase(name, "Content-Type")) {
                contentType = value;
            } else {
                out.set_header(name, value);
                encoded = encoded || platform::EqualsNoCase(name, "Content-Encoding");
            }
        }
        // A reply sent in pieces or cut off goes as it always did, its compressed body made whole.
        const std::optional<Reply::Text> text =
            reply.pieceSize() == 0 && !reply.cutOff() ? reply.textToCompress() : std::nullopt;
        if (text && mayStream && text->bytes.size() > kStreamedReply) {
            out.set_chunked_content_provider(contentType, [text = *text](size_t, httplib::DataSink& sink) {
                // A provider that fails makes cpp-httplib close the connection mid-body.
                try {
                    if (!RawDeflateInPieces(text.bytes, kStreamedPiece, [&sink](std::string_view part) {
                            return sink.write(part.data(), part.size());
                        }))
                        return false;
                } catch (const std::exception&) {
                    return false;
                }
                sink.done();
                return true;
            });
            return;
        }
        const auto body = std::make_shared<const std::string>(text ? RawDeflate(text->bytes) : reply.body());
        const size_t piece = reply.pieceSize() > 0 ? reply.pieceSize() : body->size();
        const size_t end = std::min(reply.cutOff().value_or(body->size()), body->size());
        const bool whole = piece >= body->size() && end >= body->size();
        if (whole && (!encoded || body->empty())) {
            // cpp-httplib may compress it for a client that asks.
            out.set_content(*body, contentType);
        } else {
            // An encoded body (a compressed reply of a thousand records) goes from where it was made, where
            // set_content would copy it first. A provider that stops early makes cpp-httplib close the
            // connection mid-body.
            out.set_content_provider(
                body->size(), contentType,
                [body, piece, end](size_t offset, size_t length, httplib::DataSink& sink) {
                    if (offset >= end) return false;
                    return sink.write(body->data() + offset, std::min({piece, length, end - offset}));
                });
        }
    }
};

WebEngine::WebEngine() : impl_(std::make_unique<Impl>()) {}

WebEngine::~WebEngine() { Stop(); }

void WebEngine::Start(uint16_t port) {
    if (impl_->listener.joinable()) throw std::logic_error("the web engine is already running");
    const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                                : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("the web engine cannot listen on 127.0.0.1:" + std::to_string(port));
    impl_->port = static_cast<uint16_t>(bound);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = false;
    }
    impl_->server.stopping = false;
    impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
    // Stopping works only once the server runs; it gets there at once, since the socket is already bound.
    while (!impl_->server.is_running())
        std::this_thread::yield();
}

void WebEngine::Stop() {
    if (!impl_->listener.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stopping = true;
    impl_->server.stop();
    impl_->listener.join();
}

uint16_t WebEngine::port() const { return impl_->port; }

std::string WebEngine::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void WebEngine::SetReadTimeout(std::chrono::milliseconds timeout) {
    impl_->server.set_read_timeout(static_cast<time_t>(timeout.count() / 1000),
                                   static_cast<time_t>(timeout.count() % 1000 * 1000));
}

void WebEngine::SetLimits(const Limits& limits) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->limits = limits;
    }
    impl_->server.SetLimits(limits);
}

void WebEngine::SetRecording(bool record) {
    std::lock_guard lock(impl_->mutex);
    impl_->recording = record;
}

void WebEngine::OnUploadHandshake(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handshake = std::move(handler);
}

void WebEngine::OnXCommand(std::u16string command, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->xcommands[std::move(command)] = std::move(handler);
}

void WebEngine::OnMethod(std::u16string method, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->methods[std::move(method)] = std::move(handler);
}

void WebEngine::OnCommand(std::u16string command, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->commands[std::move(command)] = std::move(handler);
}

void WebEngine::ServeFiles(std::string pathPrefix, std::filesystem::path folder) {
    std::lock_guard lock(impl_->mutex);
    impl_->filePrefix = std::move(pathPrefix);
    impl_->fileFolder = std::move(folder);
}

void WebEngine::OnOther(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(handler);
}

void WebEngine::SetSessionKey(SessionKey key) {
    std::lock_guard lock(impl_->mutex);
    impl_->sessionOf = std::move(key);
}

std::vector<Request> WebEngine::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

size_t WebEngine::RequestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

Request WebEngine::LastRequest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.empty() ? Request() : impl_->requests.back();
}

bool WebEngine::WaitForHeld(size_t count) {
    std::unique_lock lock(impl_->mutex);
    return platform::CurrentClock().WaitFor(impl_->changed, lock, 30000,
                                            [&] { return impl_->held.size() >= count; });
}

size_t WebEngine::HeldCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held.size();
}

void WebEngine::ReleaseHeld() {
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& reply : impl_->held)
            reply->released = true;
    }
    impl_->changed.notify_all();
}

void WebEngine::SpoilReplies(FaultPlan plan) {
    std::lock_guard lock(impl_->mutex);
    impl_->faultRandom.seed(plan.seed);
    impl_->faultPlan = std::move(plan);
}

std::vector<SpoiledReply> WebEngine::Spoiled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->spoiled;
}

}  // namespace webengine
