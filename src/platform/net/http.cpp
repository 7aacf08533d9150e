/*
 * Runs HTTP exchanges on libcurl's multi interface while looking synchronous to the caller. Each
 * connection has one easy handle, which its requests share, so starting a request ends the
 * exchange another one still has on it. Start only prepares an exchange; bytes move while a call
 * is inside Drive, which turns curl in the calling thread until the condition it was given holds.
 * The callbacks put headers and body into RequestState, and Read takes them from there. Send, or
 * SendEx with Write and End, has to come before the reply is read.
 */
#include "platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/script_budget.h"
#include "platform/base/text.h"
#include "platform/net/cookie_source.h"

namespace platform {

namespace {

// Read when a connection is constructed, so a change does not reach existing connections. Zero or
// less leaves curl's own default in place.
std::atomic<int> g_maxConnectionsPerServer{0};

// How much of a reply waits for the reader before curl stops receiving; a download never holds more.
constexpr size_t kReceiveLimit = 64 * 1024;
// The connect time-out the client's original HTTP library applied. How long a reply may take is the
// caller's to bound (SetTimeout, SetReceiveTimeout).
constexpr long kConnectTimeoutMs = 60000;
// How long a wait for traffic lasts before the bounds of the exchange are looked at again.
constexpr int kPollIntervalMs = 200;

void InitialiseCurl() {
    // The static local makes the global set-up run once even when several threads arrive together.
    // Both constructors call this, since it has to precede the first curl handle.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

// Folds A to Z only and ignores the locale, as header names are ASCII.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The result is a view into `text` and lives no longer than the characters behind it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

DWORD ErrorFromCurl(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return 0;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_OUT_OF_MEMORY:
        // OnBody refuses a chunk when its buffer cannot grow, and curl reports that refusal as a
        // write error; hence the memory error.
        case CURLE_WRITE_ERROR:
            return ERROR_NOT_ENOUGH_MEMORY;
        case CURLE_ABORTED_BY_CALLBACK:
            return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_SEND_FAIL_REWIND:
            // curl found the kept-alive connection closed under the request and would have to send the
            // body again, which a streamed body cannot give it: the caller sends it again.
            return ERROR_INTERNET_FORCE_RETRY;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return ERROR_INTERNET_INVALID_CA;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// The first of these variables that is set and not empty.
std::string FirstEnvironmentValue(std::initializer_list<std::u16string_view> names) {
    for (std::u16string_view name : names) {
        // A variable that is set but empty does not end the search; the next name gets its turn.
        if (auto value = CurrentEnvironment().Get(name); value && !value->empty()) return ToUtf8(*value);
    }
    return {};
}

// The cookie names of a "name=value; name2=value2" text.
std::vector<std::string_view> CookieNames(std::string_view text) {
    std::vector<std::string_view> names;
    while (!text.empty()) {
        const size_t end = text.find(';');
        std::string_view pair = Trim(text.substr(0, end));
        names.push_back(Trim(pair.substr(0, pair.find('='))));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return names;
}

// The caller's cookies first, then each stored cookie the caller did not set itself.
std::string MergeCookies(std::string_view own, std::string_view stored) {
    std::string merged(own);
    const auto ownNames = CookieNames(own);
    while (!stored.empty()) {
        const size_t end = stored.find(';');
        const std::string_view pair = Trim(stored.substr(0, end));
        const std::string_view name = Trim(pair.substr(0, pair.find('=')));
        if (!pair.empty() && std::find(ownNames.begin(), ownNames.end(), name) == ownNames.end())
            merged.append(merged.empty() ? "" : "; ").append(pair);
        if (end == std::string_view::npos) break;
        stored.remove_prefix(end + 1);
    }
    return merged;
}

}  // namespace

void SetMaxConnectionsPerServer(int count) {
    g_maxConnectionsPerServer.store(count, std::memory_order_relaxed);
}

int GetMaxConnectionsPerServer() { return g_maxConnectionsPerServer.load(std::memory_order_relaxed); }

InternetSession::InternetSession(std::u16string userAgent) : userAgent_(std::move(userAgent)) {
    InitialiseCurl();
}

namespace detail {

// Shared by the connection and its requests, so the curl handles stay alive while a request still
// exists, even after its HttpConnection is gone.
struct ConnectionCore {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string userAgent;
    std::string urlHost;  // as it goes into a URL: an IPv6 literal in brackets
    uint16_t port = 0;
    // Not owned. Detach clears it, and a request's destructor goes through Detach when attached,
    // so it does not outlive the request.
    RequestState* active = nullptr;  // the request whose exchange runs on the easy handle

    ~ConnectionCore() {
        // No request can still be attached here, since an attached one would hold this object. The
        // null checks cover a constructor that failed to get one of the handles.
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

// The settings of one request, kept from one exchange to the next, followed by the state of the
// current exchange, which ResetExchange clears. While attached, curl holds raw pointers to this
// object, its error buffer and its header list, so the object must not move.
struct RequestState {
    std::shared_ptr<ConnectionCore> core;
    std::string verb;
    std::string objectName;
    uint32_t flags = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t timeoutMs = 0;            // the whole exchange, from its start; 0 for none
    int64_t receiveTimeoutMs = 0;     // without traffic while the caller waits; 0 for none
    int64_t startNs = 0;              // when the exchange started, on the platform's clock
    std::function<bool()> cancelled;  // the caller's: the exchange ends once it answers true
    uint64_t exchange = 0;            // the exchange's number for the script budget's server waits

    // The current exchange.
    curl_slist* headerList = nullptr;
    bool attached = false;  // in the multi handle
    bool done = false;
    CURLcode result = CURLE_OK;
    DWORD abortError = 0;  // why the exchange was ended from outside
    bool streaming = false;
    uint64_t total = 0;
    // Body bytes curl has taken from Write. Never more than `total`, because Write refuses data
    // beyond it.
    uint64_t written = 0;
    std::string_view pending;  // the part of the caller's Write that curl has not taken yet
    // Set when curl asked for body data and none was there. SendEx also takes it as the sign that
    // the request is ready for its body.
    bool sendPaused = false;
    bool recvPaused = false;
    std::string headerBlock;
    std::vector<std::pair<std::string, std::string>> replyHeaders;
    bool headersComplete = false;
    int status = 0;
    uint64_t received = 0;  // bytes of headers and body that came in
    // Received body bytes. Those before `bodyOffset` have been read already and wait to be erased.
    std::string body;
    size_t bodyOffset = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string errorText;

    ~RequestState() {
        // The exchange has to leave curl before the header list it uses is freed.
        Abort(ERROR_INTERNET_OPERATION_CANCELLED);
        curl_slist_free_all(headerList);
    }

    size_t Available() const { return body.size() - bodyOffset; }
    // An exchange ended from outside has no curl result of its own, so the reason given to Abort
    // goes first.
    DWORD ExchangeError() const { return abortError ? abortError : ErrorFromCurl(result); }

    // Takes the easy handle out of the multi handle, which also stops a transfer that is still
    // running. Headers and body received so far stay readable.
    void Detach() {
        if (!attached) return;
        curl_multi_remove_handle(core->multi, core->easy);
        attached = false;
        if (core->active == this) core->active = nullptr;
        if (errorText.empty()) errorText = errorBuffer;
    }

    // Does nothing once the exchange is over, so a finished exchange keeps its own result.
    void Abort(DWORD error) {
        if (!attached) return;
        Detach();
        done = true;
        abortError = error;
    }

    // Call it only when detached, since it frees the header list curl would be using. Verb,
    // headers, time-outs and the cancel check stay for the next exchange.
    void ResetExchange() {
        curl_slist_free_all(headerList);
        headerList = nullptr;
        done = false;
        result = CURLE_OK;
        abortError = 0;
        streaming = false;
        total = written = 0;
        pending = {};
        sendPaused = recvPaused = false;
        headerBlock.clear();
        replyHeaders.clear();
        headersComplete = false;
        status = 0;
        received = 0;
        body.clear();
        bodyOffset = 0;
        errorBuffer[0] = '\0';
        errorText.clear();
    }

    std::string Url() const {
        return std::string(flags & kHttpRequestSecure ? "https://" : "http://") + core->urlHost + ":" +
               std::to_string(core->port) + objectName;
    }

    // curl calls this once for each header line, the status line and the closing blank line
    // included. Returning anything but the full length would make curl fail the transfer.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto& self = *static_cast<RequestState*>(user);
        const size_t length = size * count;
        self.received += length;
        if (self.headersComplete) return length;  // trailers of a chunked reply
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new block: an interim (1xx) reply's headers are replaced by the final reply's.
            self.headerBlock.clear();
            self.replyHeaders.clear();
            // For "HTTP/1.1 200 OK" the space is at 8 and the digits start at 9, so the status
            // grows 2, 20, 200. Without a space the loop does not run and the status stays 0.
            const size_t space = line.find(' ');
            self.status = 0;
            for (size_t i = space == std::string_view::npos ? line.size() : space + 1;
                 i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                self.status = self.status * 10 + (line[i] - '0');
        } else if (line.empty()) {
            // The blank line after an interim reply completes nothing: the headers stay incomplete
            // until a block with a status of 200 or more has closed.
            if (self.status >= 200) {
                self.headerBlock += "\r\n";
                self.headersComplete = true;
            }
            return length;
        } else if (const size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            // A line without a colon, or with nothing before it, appears in the raw block below
            // but not among the named headers.
            self.replyHeaders.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        }
        self.headerBlock.append(line).append("\r\n");
        return length;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto& self = *static_cast<RequestState*>(user);
        // curl keeps the refused chunk and delivers it again after the pause, so it is not counted
        // here. The check comes before the append: with 65,535 bytes unread, one more whole chunk
        // is still taken in.
        if (self.Available() >= kReceiveLimit) {
            self.recvPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Moving the unread bytes to the front costs time, so it waits until at least half of the
        // buffer has been read: with 10,000 bytes held, an offset of 4,000 is left alone and 5,000
        // is erased.
        if (self.bodyOffset > 0 && self.bodyOffset >= self.body.size() / 2) {
            self.body.erase(0, self.bodyOffset);
            self.bodyOffset = 0;
        }
        // The exception must not travel through curl's C code. Returning 0 for a chunk that was
        // not empty makes curl end the transfer with a write error.
        try {
            self.body.append(data, size * count);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        self.received += size * count;
        return size * count;
    }

    static size_t OnUpload(char* buffer, size_t size, size_t count, void* user) {
        auto& self = *static_cast<RequestState*>(user);
        // Returning 0 would tell curl that the body has ended, so an empty `pending` pauses the
        // upload until Write brings more.
        if (self.pending.empty()) {
            self.sendPaused = true;
            return CURL_READFUNC_PAUSE;
        }
        // Copies straight from the caller's buffer, which is there because Write does not return
        // while curl may still take from it.
        const size_t length = std::min(size * count, self.pending.size());
        std::memcpy(buffer, self.pending.data(), length);
        self.pending.remove_prefix(length);
        self.written += length;
        return length;
    }

    DWORD Start(std::string_view sendBody, bool streamBody, uint64_t streamTotal);

    // Lifts a pause that is no longer needed: the reader made room, or the writer brought data.
    void Resume() {
        if (!attached) return;
        // Each direction is judged by itself. With a full receive buffer and fresh data to send,
        // only the sending side is released.
        const bool keepRecv = recvPaused && Available() >= kReceiveLimit;
        const bool keepSend = sendPaused && pending.empty();
        if (keepRecv == recvPaused && keepSend == sendPaused) return;
        // The flags are stored before the call because curl_easy_pause may run the callbacks at
        // once, and these can set a pause again. Storing them afterwards would wipe out that new
        // pause.
        recvPaused = keepRecv;
        sendPaused = keepSend;
        curl_easy_pause(core->easy, (keepRecv ? CURLPAUSE_RECV : 0) | (keepSend ? CURLPAUSE_SEND : 0));
    }

    // Ends the exchange when one of its bounds has passed on the platform's clock, the page script's task
    // that waits for it has passed its deadline, or the caller gave it up; answers whether it did. The task's
    // deadline holds whatever the exchange's own bounds: while the task's allowance lets the exchange wait on
    // the server's time, the task is paused and never overdue, and once the allowance is spent the wait is
    // the task's own.
    bool OutOfTime(int64_t now, int64_t lastTrafficNs) {
        const char* bound = nullptr;
        // The clock counts nanoseconds and the bounds milliseconds, so 200 ms is compared as
        // 200,000,000. A bound of 0 is skipped.
        if (timeoutMs > 0 && now - startNs >= timeoutMs * 1'000'000) {
            bound = "the exchange took longer than its time-out";
        } else if (receiveTimeoutMs > 0 && now - lastTrafficNs >= receiveTimeoutMs * 1'000'000) {
            bound = "nothing came within the receive time-out";
        } else if (ScriptTaskOverdue()) {
            bound = "the page script that waits for it has run past its time";
        }
        // Asked only when no bound has passed, so a time-out wins over a cancellation that comes
        // at the same moment.
        if (!bound && cancelled && cancelled()) {
            Abort(ERROR_INTERNET_OPERATION_CANCELLED);
            errorText = "the caller gave it up";
            return true;
        }
        if (!bound) return false;
        // The text is set after Abort, because Detach fills an empty one from curl's error buffer
        // and this reason should replace it.
        Abort(ERROR_INTERNET_TIMEOUT);
        errorText = bound;
        return true;
    }

    // Runs the exchange until `until` holds or the exchange ends; 0 unless it ended in a failure.
    template <typename Until>
    DWORD Drive(Until until) {
        // The wait for an exchange that bounds itself is the server's time, not that of the page script
        // that asked for it, while the script's task allows it such waits.
        std::optional<ScriptTaskServerWait> server;
        // The object's lifetime marks the wait, so it ends on every way out of this function.
        // Without a bound of its own, the exchange gets no such wait.
        if (timeoutMs > 0 || receiveTimeoutMs > 0) server.emplace(exchange);
        // A pause set during an earlier call is still in force, and without lifting it no traffic
        // might come.
        Resume();
        Clock& clock = CurrentClock();
        // The receive time-out starts afresh with each call, so time the caller spends between
        // calls does not count against it. The bound on the whole exchange, measured from
        // `startNs`, does include that time.
        int64_t lastTrafficNs = clock.MonotonicNs();
        uint64_t traffic = received + written;
        // The condition is tested first, so data that has already arrived is handed out even when
        // the exchange has ended.
        while (!until()) {
            // An exchange that ended well gives 0 here although the condition does not hold, so
            // callers have to test it again themselves. One that was never started is a state
            // error.
            if (!attached) return done ? ExchangeError() : ERROR_INTERNET_INCORRECT_HANDLE_STATE;
            int running = 0;
            if (curl_multi_perform(core->multi, &running) != CURLM_OK) {
                Abort(ERROR_INTERNET_INTERNAL_ERROR);
                return abortError;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(core->multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == core->easy) {
                    // The result is taken before Detach, because removing the handle from curl
                    // invalidates the message.
                    result = message->data.result;
                    done = true;
                    Detach();
                }
            }
            // Goes back to the loop's head, which settles both cases. Without this, an exchange
            // that has just finished could still be timed out or wait for another poll.
            if (until() || !attached) continue;
            const int64_t now = clock.MonotonicNs();
            // Bytes in either direction count as traffic, so a long upload does not run into the
            // receive time-out.
            if (received + written != traffic) {
                traffic = received + written;
                lastTrafficNs = now;
            }
            if (OutOfTime(now, lastTrafficNs)) return abortError;
            // Returns early when a socket has something to do. Otherwise it gives up after 200 ms,
            // so a passed bound or a cancellation is noticed about that late at worst.
            if (curl_multi_poll(core->multi, nullptr, 0, kPollIntervalMs, nullptr) != CURLM_OK) {
                Abort(ERROR_INTERNET_INTERNAL_ERROR);
                return abortError;
            }
        }
        return 0;
    }
};

// Sets up a new exchange and attaches it to the connection. On success nothing has been sent yet;
// the first Drive does that.
DWORD RequestState::Start(std::string_view sendBody, bool streamBody, uint64_t streamTotal) {
    ConnectionCore& connection = *core;
    // The connection's easy handle can serve one exchange at a time. The request that loses it can
    // still read what it had received, and after that gets the connection error.
    if (connection.active && connection.active != this)
        connection.active->Abort(ERROR_INTERNET_CONNECTION_ABORTED);
    // Restarting the same request drops its unfinished exchange first, because ResetExchange must
    // not run while curl is using its fields.
    Abort(ERROR_INTERNET_CONNECTION_ABORTED);
    ResetExchange();
    exchange = NewServerExchange();
    streaming = streamBody;
    total = streamTotal;

    const std::string url = Url();
    std::string cookieText;
    // The lookup gets the full URL, port included, and the flag leaves the caller's own Cookie
    // header untouched.
    if (!(flags & kHttpRequestNoCookies)) {
        if (const CookieSource* source = CurrentCookieSource())
            cookieText = ToUtf8(source->CookiesForUrl(FromUtf8(url)));
    }
    bool hasExpect = false, hasAccept = false, hasContentType = false, hasCookie = false;
    for (const auto& [name, value] : headers) {
        std::string line = name + ": ";
        if (EqualsAsciiNoCase(name, "Cookie")) {
            hasCookie = true;
            // Merged into the caller's line so that the request carries one Cookie header.
            // AddHeader keeps names unique, so this happens at most once.
            line += MergeCookies(value, cookieText);
        } else {
            line += value;
        }
        hasExpect |= EqualsAsciiNoCase(name, "Expect");
        hasAccept |= EqualsAsciiNoCase(name, "Accept");
        hasContentType |= EqualsAsciiNoCase(name, "Content-Type");
        // curl_slist_append copies the text, so `line` may go at the end of each round.
        headerList = curl_slist_append(headerList, line.c_str());
    }
    if (!hasCookie && !cookieText.empty())
        headerList = curl_slist_append(headerList, ("Cookie: " + cookieText).c_str());
    // A header named with nothing after the colon keeps curl from adding its own.
    if (!hasExpect) headerList = curl_slist_append(headerList, "Expect:");
    if (!hasAccept) headerList = curl_slist_append(headerList, "Accept:");
    if (!hasContentType) headerList = curl_slist_append(headerList, "Content-Type:");
    if (!headerList) return ERROR_NOT_ENOUGH_MEMORY;

    CURL* easy = connection.easy;
    // Clears the options of the previous request, with their pointers into its state, but keeps
    // open connections for reuse. Every option therefore has to be set again below.
    curl_easy_reset(easy);
    bool ok = true;
    // After the first failure the remaining options are skipped, and one test at the end covers
    // them all. curl_easy_setopt is variadic, so a value must have the exact type curl reads: 1L
    // for a long option, not 1.
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!connection.userAgent.empty()) set(CURLOPT_USERAGENT, connection.userAgent.c_str());
    // Proxies as the environment configures them, read the way curl reads them (the lower-case
    // "http_proxy" only), but through the platform's environment so that tests control them.
    const std::string proxyUrl =
        flags & kHttpRequestSecure
            ? FirstEnvironmentValue({u"https_proxy", u"HTTPS_PROXY", u"all_proxy", u"ALL_PROXY"})
            : FirstEnvironmentValue({u"http_proxy", u"all_proxy", u"ALL_PROXY"});
    // An empty proxy URL is still handed to curl below, which switches proxies off; leaving the
    // option out would let curl look into the process's environment itself.
    const std::string noProxy = FirstEnvironmentValue({u"no_proxy", u"NO_PROXY"});
    set(CURLOPT_PROXY, proxyUrl.c_str());
    if (!noProxy.empty()) set(CURLOPT_NOPROXY, noProxy.c_str());
    set(CURLOPT_HEADERFUNCTION, &RequestState::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &RequestState::OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_HTTPHEADER, headerList);
    // A GET ignores `sendBody`. Other verbs are sent as a POST, under their own name when it is
    // not "POST".
    if (verb == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        if (verb != "POST") set(CURLOPT_CUSTOMREQUEST, verb.c_str());
        set(CURLOPT_POST, 1L);
        // A streamed body announces its full size now and is fetched through OnUpload later. For a
        // body in memory the size must be set before the copy, as curl otherwise measures the data
        // up to its first zero byte; after the copy the caller's buffer is no longer needed.
        if (streaming) {
            set(CURLOPT_READFUNCTION, &RequestState::OnUpload);
            set(CURLOPT_READDATA, static_cast<void*>(this));
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(total));
        } else {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sendBody.size()));
            set(CURLOPT_COPYPOSTFIELDS, sendBody.data());
        }
    }
    if (!ok) return ERROR_INTERNET_INTERNAL_ERROR;
    if (curl_multi_add_handle(connection.multi, easy) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
    // Set only after curl has accepted the handle, since Detach would otherwise remove one that
    // was never added.
    attached = true;
    connection.active = this;
    startNs = CurrentClock().MonotonicNs();
    return 0;
}

}  // namespace detail

HttpConnection::HttpConnection(const InternetSession& session, std::u16string_view host, uint16_t port)
    : core_(std::make_shared<detail::ConnectionCore>()) {
    InitialiseCurl();
    core_->easy = curl_easy_init();
    core_->multi = curl_multi_init();
    // The core already owns whichever handle was made, so the throw releases it.
    if (!core_->easy || !core_->multi) throw std::bad_alloc();
    if (const int limit = GetMaxConnectionsPerServer(); limit > 0)
        curl_multi_setopt(core_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limit));
    core_->userAgent = ToUtf8(session.userAgent());
    const std::string hostText = ToUtf8(host);
    // A colon is taken as the mark of an IPv6 literal: "::1" becomes "[::1]". The host therefore
    // has to come without a port and without brackets.
    core_->urlHost = hostText.find(':') == std::string::npos ? hostText : "[" + hostText + "]";
    core_->port = port;
}

HttpConnection::~HttpConnection() = default;

HttpRequest::HttpRequest(HttpConnection& connection, std::u16string_view verb, std::u16string_view objectName,
                         uint32_t flags)
    : state_(std::make_unique<detail::RequestState>()) {
    // Shares the connection's core, so this request may outlive the HttpConnection it was made
    // from.
    state_->core = connection.core_;
    state_->verb = ToUtf8(verb);
    state_->objectName = ToUtf8(objectName);
    state_->flags = flags;
}

// Defined here, where RequestState is complete, as deleting it through the unique_ptr requires.
HttpRequest::~HttpRequest() = default;

void HttpRequest::SetReceiveTimeout(std::chrono::milliseconds timeout) {
    // A negative time-out becomes 0, which means no bound.
    state_->receiveTimeoutMs = std::max<int64_t>(timeout.count(), 0);
}

void HttpRequest::SetCancelCheck(std::function<bool()> cancelled) {
    // Drive calls this in the thread that waits, in each round that has to go on waiting, so a
    // slow check slows the transfer.
    state_->cancelled = std::move(cancelled);
}

void HttpRequest::SetTimeout(std::chrono::milliseconds timeout) {
    state_->timeoutMs = std::max<int64_t>(timeout.count(), 0);
}

// Adds, replaces or, with an empty value, removes a header: after "Accept: text/html", the line
// "accept:" takes it out again. The set is kept for later exchanges of this request and takes
// effect at the next start.
DWORD HttpRequest::AddHeader(std::u16string_view line) {
    const size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos) return ERROR_INVALID_PARAMETER;
    // The string is built within this one expression, while the temporary that Trim's view points
    // into still exists.
    const std::string name(Trim(ToUtf8(line.substr(0, colon))));
    const std::string value(Trim(ToUtf8(line.substr(colon + 1))));
    // A line break in the value would start another header line in the request. Trim removes only
    // spaces and tabs, so a line passed with its own "\r\n" is refused too.
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    auto& headers = state_->headers;
    auto existing = std::find_if(headers.begin(), headers.end(),
                                 [&](const auto& header) { return EqualsAsciiNoCase(header.first, name); });
    if (value.empty()) {
        if (existing != headers.end()) headers.erase(existing);
    } else if (existing != headers.end()) {
        // Keeps the position and the spelling of the name from the first time it was added.
        existing->second = value;
    } else {
        headers.emplace_back(name, value);
    }
    return 0;
}

// Returns as soon as the reply's headers are complete; the body is fetched by later reads. `body`
// is needed only during this call.
DWORD HttpRequest::Send(std::string_view body) {
    auto& state = *state_;
    if (DWORD error = state.Start(body, false, 0)) return error;
    if (DWORD error = state.Drive([&] { return state.headersComplete; })) return error;
    // The exchange can end without a curl error and still lack complete headers.
    return state.headersComplete ? 0 : ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

DWORD HttpRequest::SendEx(uint64_t totalBytes) {
    auto& state = *state_;
    // The server may answer before it has taken any of the body, so complete headers end the wait
    // below as well.
    if (DWORD error = state.Start({}, true, totalBytes)) return error;
    // Once curl asks for body data, the connection stands and the request's headers are on their way.
    if (DWORD error = state.Drive([&] { return state.sendPaused || state.headersComplete; })) return error;
    return state.attached || state.headersComplete ? 0 : ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

DWORD HttpRequest::Write(std::string_view data) {
    auto& state = *state_;
    if (!state.streaming) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    // The exchange is already over, so the data cannot go out. If it ended without an error of its
    // own, the caller still has to learn that these bytes were not sent.
    if (state.done && !state.attached)
        return state.ExchangeError() ? state.ExchangeError() : ERROR_INTERNET_CONNECTION_ABORTED;
    // With 10 bytes announced and 8 written, 3 more are refused. Subtracting cannot wrap, because
    // `written` stays within `total`, while adding the sizes could.
    if (data.size() > state.total - state.written) return ERROR_INVALID_PARAMETER;
    state.pending = data;
    const DWORD error = state.Drive([&] { return state.pending.empty(); });
    // Looked at before the view is cleared, because the exchange may end without an error while
    // part of the data is left. Clearing it keeps no pointer to the caller's buffer after the
    // return.
    const bool taken = state.pending.empty();
    state.pending = {};
    if (error) return error;
    return taken ? 0 : ERROR_INTERNET_CONNECTION_ABORTED;
}

DWORD HttpRequest::End() {
    auto& state = *state_;
    if (!state.streaming) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    // The announced size was not reached, so the server would go on waiting for the rest. The
    // exchange is given up instead of being completed short.
    if (state.attached && state.written < state.total) {
        state.Abort(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    }
    if (DWORD error = state.Drive([&] { return state.headersComplete; })) return error;
    return state.headersComplete ? 0 : ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

DWORD HttpRequest::QueryDataAvailable(size_t& bytes) {
    auto& state = *state_;
    bytes = 0;
    if (!state.headersComplete) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    // Waits for at least one byte or the end of the reply, so success with `bytes` at 0 means that
    // the body is finished.
    if (DWORD error = state.Drive([&] { return state.Available() > 0; })) return error;
    bytes = state.Available();
    return 0;
}

// Fills the whole buffer unless the reply ends or fails first, waiting as often as needed. Success
// with no bytes read into a non-empty buffer marks the end.
DWORD HttpRequest::Read(std::span<char> buffer, size_t& bytesRead) {
    auto& state = *state_;
    bytesRead = 0;
    if (!state.headersComplete) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    while (bytesRead < buffer.size()) {
        // Waits only when nothing is buffered, so bytes that came in before an exchange failed are
        // still delivered.
        if (state.Available() == 0) {
            const DWORD error = state.Drive([&] { return state.Available() > 0; });
            // What was read before a failure is handed over; the failure comes with the next read.
            if (error) return bytesRead > 0 ? 0 : error;
            // Drive succeeded without bringing data, which means the reply has ended.
            if (state.Available() == 0) break;
        }
        const size_t length = std::min(buffer.size() - bytesRead, state.Available());
        std::memcpy(buffer.data() + bytesRead, state.body.data() + state.bodyOffset, length);
        state.bodyOffset += length;
        bytesRead += length;
    }
    return 0;
}

std::optional<std::u16string> HttpRequest::RawHeaders() const {
    if (!state_->headersComplete) return std::nullopt;
    return WidenLatin1(state_->headerBlock);
}

std::optional<std::u16string> HttpRequest::Header(std::u16string_view name) const {
    if (!state_->headersComplete) return std::nullopt;
    const std::string wanted = ToUtf8(name);
    for (const auto& [headerName, value] : state_->replyHeaders) {
        // When the server sent a header several times, the first one is returned; RawHeaders still
        // has them all.
        if (EqualsAsciiNoCase(headerName, wanted)) return WidenLatin1(value);
    }
    return std::nullopt;
}

// Stays 0 until the final headers are complete, so the status of an interim reply is not seen.
int HttpRequest::StatusCode() const { return state_->headersComplete ? state_->status : 0; }

std::u16string HttpRequest::ErrorText() const {
    const auto& state = *state_;
    // The reason recorded when the exchange ended comes first. An exchange pushed off its
    // connection often has no text from curl, so its error code supplies one.
    if (!state.errorText.empty()) return FromUtf8(state.errorText);
    if (state.abortError == ERROR_INTERNET_CONNECTION_ABORTED)
        return u"the connection was taken by another request";
    return FromUtf8(state.errorBuffer);
}

}  // namespace platform
