// HTTP in the shape of the library the client was written for: a session (the user agent), a connection
// to one server, and requests on that connection. A request's headers are set and removed by name, its
// body is sent whole or written piece by piece, and its reply is read as it arrives. Every operation
// answers that library's error number (0 for success), so callers log and compare what they always did.
//
// libcurl does the work, with one easy handle per connection driven through a multi handle: an upload
// hands curl each piece as the caller writes it and a download lets curl fill a bounded buffer as the
// caller reads, so neither ever holds a whole body. A connection carries one transfer at a time; a
// request that starts while another request's transfer is unfinished takes the connection over, and the
// other request's reads then fail with ERROR_INTERNET_CONNECTION_ABORTED. Objects of this file belong to
// one thread.
//
// What curl would otherwise decide for itself is pinned down: bodies come back exactly as sent (no
// Content-Encoding is decoded), redirects are not followed, only http and https are spoken, certificates
// and host names are verified, no header is added that the caller did not ask for beyond Host,
// Content-Length and User-Agent, and proxies come from the environment (platform/base/environment.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/internet_errors.h"

namespace platform {

// The process-wide limit of connections per server, as the client sets it at start-up. Each connection
// object keeps at most one connection open, so the limit matters only to connections that share a
// server; it is kept for them.
void SetMaxConnectionsPerServer(int count);
int GetMaxConnectionsPerServer();

class InternetSession {
public:
    explicit InternetSession(std::u16string userAgent);
    const std::u16string& userAgent() const { return userAgent_; }

private:
    std::u16string userAgent_;
};

namespace detail {
struct ConnectionCore;
struct RequestState;
}  // namespace detail

class HttpConnection {
public:
    // No traffic until a request is sent; connections are opened and kept alive as requests need them.
    HttpConnection(const InternetSession& session, std::u16string_view host, uint16_t port);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

private:
    friend class HttpRequest;
    std::shared_ptr<detail::ConnectionCore> core_;
};

// Request flags.
inline constexpr uint32_t kHttpRequestSecure = 1;     // https
inline constexpr uint32_t kHttpRequestNoCookies = 2;  // the installed cookie source adds nothing

class HttpRequest {
public:
    HttpRequest(HttpConnection& connection, std::u16string_view verb, std::u16string_view objectName,
                uint32_t flags);
    // Ends an unfinished transfer; the connection it used is closed rather than reused.
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Limits every later exchange, from sending to the end of the reply, to this time; an exchange that
    // takes longer fails with ERROR_INTERNET_TIMEOUT. None by default.
    void SetTimeout(std::chrono::milliseconds timeout);
    // Fails an exchange with ERROR_INTERNET_TIMEOUT when nothing travels either way for this long while
    // the caller waits on it (in Send, End, Write, Read or QueryDataAvailable). None by default.
    // Both bounds are kept on the platform's clock (platform/base/clock.h) and looked at a few times a
    // second while the caller waits. So is the deadline of the page script's task that waits, once its
    // allowance of waits on the server's time is spent (platform/base/script_budget.h): the exchange then
    // fails with ERROR_INTERNET_TIMEOUT at the task's deadline, whatever its own bounds.
    void SetReceiveTimeout(std::chrono::milliseconds timeout);
    // Fails an exchange with ERROR_INTERNET_OPERATION_CANCELLED once `cancelled` answers true, asked as
    // often as the bounds are looked at; for a caller that waits on behalf of another thread.
    void SetCancelCheck(std::function<bool()> cancelled);

    // "Name: value" sets the header, replacing one of the same name in any letter case; "Name:" with
    // nothing after the colon removes it. ERROR_INVALID_PARAMETER for a line without a name. Headers
    // apply to every later Send and SendEx.
    DWORD AddHeader(std::u16string_view line);

    // Sends the request with this body and returns once the reply's headers have arrived.
    DWORD Send(std::string_view body);
    // Starts a request whose body of `totalBytes` follows through Write; returns once the server has
    // taken the request's headers. Every Send and SendEx starts a new exchange with the current headers.
    DWORD SendEx(uint64_t totalBytes);
    // Writes all of `data` as the next part of the body; more than the announced total is refused.
    DWORD Write(std::string_view data);
    // Ends the body and returns once the reply's headers have arrived. ERROR_INTERNET_FORCE_RETRY: the
    // kept-alive connection was gone, the server saw no complete request, and the body has to be sent
    // again (SendEx, Write, End).
    DWORD End();

    // The number of reply bytes that can be read at once; 0 at the end of the reply.
    DWORD QueryDataAvailable(size_t& bytes);
    // Fills the buffer, or as much of it as the reply still has; 0 bytes at the end of the reply.
    DWORD Read(std::span<char> buffer, size_t& bytesRead);

    // The status line and headers of the reply, each ended by CR LF, and an empty line; nullopt before
    // the reply's headers have arrived.
    std::optional<std::u16string> RawHeaders() const;
    // The value of the reply's first header of this name (any letter case), blanks trimmed.
    std::optional<std::u16string> Header(std::u16string_view name) const;
    int StatusCode() const;
    // The library's own description of the last failure, for logs.
    std::u16string ErrorText() const;

private:
    std::unique_ptr<detail::RequestState> state_;
};

}  // namespace platform
