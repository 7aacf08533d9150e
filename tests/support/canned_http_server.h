// A loopback HTTP server that answers each request with the exact bytes a test gives for its path, so a
// test can send what a friendly server would not: a reply without Content-Length, one that runs past a
// size limit, or no reply at all (the connection is held open until the server stops). Requests are
// served one at a time and counted by path.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace testsupport {

class CannedHttpServer {
public:
    // The raw reply (status line, headers and body) for a request's path; nullopt holds the connection.
    using Responder = std::function<std::optional<std::string>(const std::string& path)>;

    explicit CannedHttpServer(Responder responder);
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::u16string Url(std::string_view path) const;
    int RequestCount(const std::string& path) const;
    // The header lines of the last request, as received.
    std::string LastRequestHead() const;

    // A complete reply with Content-Length.
    static std::string Reply(std::string_view body, std::string_view contentType = "image/png",
                             int status = 200);
    // A reply whose end is the connection's close: no Content-Length.
    static std::string ReplyUntilClose(std::string_view body, std::string_view contentType = "image/png");

private:
    void Serve();

    Responder responder_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::string lastHead_;
    std::thread thread_;
};

}  // namespace testsupport
