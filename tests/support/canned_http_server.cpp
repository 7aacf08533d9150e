/*
 * Runs a small HTTP server on one background thread. The constructor binds a loopback socket and
 * starts Serve, which accepts a connection, reads the request head, records it under mutex_ and
 * sends the bytes the responder returns. The responder runs on that thread, outside the lock, so
 * it may itself call RequestCount or LastRequestHead. The destructor wakes the thread and joins it
 * before it closes the descriptors the thread polls.
 */
#include "support/canned_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "platform/base/text.h"

namespace testsupport {

CannedHttpServer::CannedHttpServer(Responder responder) : responder_(std::move(responder)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still zero here, so bind picks a free port and getsockname reads it back.
    // Listening begins before the thread starts, so a client can connect as soon as the
    // constructor returns.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(wake_) != 0)
        throw std::runtime_error("CannedHttpServer: cannot listen on the loopback address");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

CannedHttpServer::~CannedHttpServer() {
    stopping_ = true;
    // Serve blocks in poll without a time-out, so the flag alone would not wake it. Nothing reads
    // the byte, so the pipe stays readable and ends whichever poll comes next.
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

std::u16string CannedHttpServer::Url(std::string_view path) const {
    return platform::FromUtf8("http://127.0.0.1:" + std::to_string(port_) + std::string(path));
}

int CannedHttpServer::RequestCount(const std::string& path) const {
    std::lock_guard guard(mutex_);
    const auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
}

std::string CannedHttpServer::LastRequestHead() const {
    std::lock_guard guard(mutex_);
    return lastHead_;
}

std::string CannedHttpServer::Reply(std::string_view body, std::string_view contentType, int status) {
    // The length counts bytes, not characters: the body "abc" gives "Content-Length: 3".
    return "HTTP/1.1 " + std::to_string(status) + " Canned\r\nContent-Type: " + std::string(contentType) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

std::string CannedHttpServer::ReplyUntilClose(std::string_view body, std::string_view contentType) {
    return "HTTP/1.1 200 Canned\r\nContent-Type: " + std::string(contentType) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

void CannedHttpServer::Serve() {
    std::vector<int> held;
    while (!stopping_) {
        pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN)) break;
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        // The request's head, up to the empty line.
        std::string head;
        char buffer[4096];
        // A head may arrive in pieces. The search covers the whole text gathered so far, so an
        // empty line split between two reads is still found.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd readable[] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(readable, 2, -1) <= 0 || (readable[1].revents & POLLIN)) break;
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<size_t>(got));
        }
        // For "GET /a.png HTTP/1.1" start is 4 and the next space is at 10, which gives "/a.png".
        // An empty head gives npos + 1 = 0 and an empty path, which is counted like any other.
        const size_t start = head.find(' ') + 1;
        const std::string path = head.substr(start, head.find(' ', start) - start);
        {
            std::lock_guard guard(mutex_);
            ++counts_[path];
            lastHead_ = head.substr(0, head.find("\r\n\r\n"));
        }
        const std::optional<std::string> reply = responder_(path);
        if (!reply) {
            // Keeping the descriptor open leaves the client waiting, while the loop goes on to
            // serve other connections.
            held.push_back(connection);
            continue;
        }
        size_t sent = 0;
        while (sent < reply->size()) {
            // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone away into an error return; otherwise SIGPIPE could end the test
            // program.
            const ssize_t put = send(connection, reply->data() + sent, reply->size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<size_t>(put);
        }
        shutdown(connection, SHUT_WR);
        close(connection);
    }
    for (int connection : held)
        close(connection);
}

}  // namespace testsupport
