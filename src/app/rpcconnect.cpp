#include "app/rpcconnect.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>

#include "foundation/axconsttables.h"
#include "foundation/axprops.h"
#include "foundation/axstringutils.h"
#include "foundation/clccftrc.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/net/url.h"

namespace {

using platform::HttpRequest;

// The request's keys with every value hidden: values carry form data and, when the session does not
// travel in a cookie, the session id, and neither belongs in a log.
std::u16string MaskQueryValues(std::u16string_view query) {
    std::u16string masked;
    while (!query.empty()) {
        const size_t end = query.find(u'&');
        const std::u16string_view pair = query.substr(0, end);
        const size_t equals = pair.find(u'=');
        if (!masked.empty()) masked += u'&';
        masked += pair.substr(0, equals);
        if (equals != std::u16string_view::npos) masked += equals + 1 < pair.size() ? u"=*" : u"=";
        if (end == std::u16string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return masked;
}

// Reply bytes are UTF-8 and end at their first zero byte.
std::u16string ReplyText(const std::string& bytes) { return UTF8ToCString(bytes.c_str()); }

bool IsDeflate(const HttpRequest& request) { return request.Header(u"Content-Encoding") == u"deflate"; }

// An error page of the server or of a proxy on the way, in place of the stream's answer: an HTTP error status
// without the RPC reply header.
bool IsErrorPage(const HttpRequest& request) {
    if (request.StatusCode() < 400) return false;
    const std::optional<std::u16string> rpc = request.Header(u"zorrpc");
    if (rpc && platform::EqualsNoCase(*rpc, u"true")) return false;
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The server answered the stream with the HTTP status %d",
             request.StatusCode());
    return true;
}

// A reply larger than the limit is refused as one that could not be held.
constexpr DWORD kReplyTooLarge = ERROR_NOT_ENOUGH_MEMORY;

// Inflates a raw deflate reply into the transport's inflate buffer as its bytes come, growing the buffer in
// steps as the output needs, up to `limit` bytes.
class ReplyInflater {
public:
    ReplyInflater(std::vector<char>& buffer, size_t limit) : buffer_(buffer), limit_(limit) {
        if (buffer_.empty()) {
            result_ = Z_DATA_ERROR;
            return;
        }
        result_ = inflateInit2(&stream_, -15);
        if (result_ != Z_OK) return;
        initialized_ = true;
        stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
        stream_.avail_out = static_cast<uInt>(buffer_.size() - 1);
    }
    ~ReplyInflater() {
        if (initialized_) inflateEnd(&stream_);
    }
    ReplyInflater(const ReplyInflater&) = delete;
    ReplyInflater& operator=(const ReplyInflater&) = delete;

    // The next bytes of the reply. Bytes after the end of the deflate stream, or after a failure, are
    // counted and not inflated.
    void Add(std::string_view input) {
        received_ += input.size();
        if (received_ > UINT_MAX && result_ == Z_OK) result_ = Z_DATA_ERROR;
        if (result_ != Z_OK || ended_ || overLimit_ || input.empty()) return;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        for (;;) {
            const int result = inflate(&stream_, Z_SYNC_FLUSH);
            if (result == Z_STREAM_END) {
                ended_ = true;
                return;
            }
            // All input used and nothing more to give: more may come, or the stream ends here without its
            // end marker and is taken as it is.
            if (result == Z_BUF_ERROR && stream_.avail_in == 0 && stream_.avail_out > 0) return;
            if (result != Z_OK) {
                result_ = result;
                return;
            }
            // A full buffer is grown before the input is looked at: inflate may hold output back although it
            // has consumed all input.
            if (stream_.avail_out == 0) {
                if (stream_.total_out > limit_) {
                    overLimit_ = true;
                    return;
                }
                try {
                    buffer_.resize(buffer_.size() + rpcconnect::kInflateChunk);
                } catch (const std::bad_alloc&) {
                    result_ = Z_DATA_ERROR;
                    return;
                }
                stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data() + stream_.total_out);
                stream_.avail_out = static_cast<uInt>(buffer_.size() - 1 - stream_.total_out);
                continue;
            }
            if (stream_.avail_in == 0) return;
            result_ = Z_BUF_ERROR;
            return;
        }
    }

    // The bytes of the reply so far, inflated or not.
    size_t Received() const { return received_; }

    // Z_OK with the size of the reply inflated, or the zlib error: Z_DATA_ERROR for no bytes at all or a
    // buffer that cannot grow, Z_MEM_ERROR for output beyond the limit.
    int Finish(size_t& produced) {
        produced = initialized_ ? stream_.total_out : 0;
        if (produced > limit_) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The inflated reply is larger than the limit of %s bytes",
                     platform::ToU16(static_cast<int64_t>(limit_)));
            return Z_MEM_ERROR;
        }
        return received_ == 0 ? Z_DATA_ERROR : result_;
    }

private:
    std::vector<char>& buffer_;
    size_t limit_;
    z_stream stream_{};
    bool initialized_ = false;
    int result_ = Z_OK;
    size_t received_ = 0;
    bool ended_ = false;
    bool overLimit_ = false;
};

// Reads what is left of the reply, chunk by chunk as it becomes available, up to `limit` bytes. The chunks
// are kept in `body`; or, with an inflater, each is inflated as it is read and `body` holds only the last.
DWORD ReadBody(HttpRequest& request, std::string& body, size_t limit, ReplyInflater* inflater = nullptr) {
    auto tooLarge = [limit] {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The reply is larger than the limit of %s bytes",
                 platform::ToU16(static_cast<int64_t>(limit)));
        return kReplyTooLarge;
    };
    if (const auto length = request.Header(u"Content-Length")) {
        if (const auto announced = platform::ParseInt64(*length);
            announced && *announced > static_cast<int64_t>(limit))
            return tooLarge();
    }
    for (;;) {
        size_t available = 0;
        if (DWORD error = request.QueryDataAvailable(available)) return error;
        if (available == 0) return 0;
        const size_t received = inflater ? inflater->Received() : body.size();
        if (available > limit - std::min(received, limit)) return tooLarge();
        const size_t held = inflater ? 0 : body.size();
        body.resize(held + available);
        size_t read = 0;
        const DWORD error = request.Read(std::span<char>(body.data() + held, available), read);
        body.resize(held + read);
        if (inflater) inflater->Add(std::string_view(body.data(), read));
        if (error) return error;
    }
}

}  // namespace

namespace {

// A setting of the environment in whole units, or its default when it is unset or not a positive number.
int64_t Setting(std::u16string_view name, int64_t fallback) {
    const std::optional<std::u16string> value = platform::CurrentEnvironment().Get(name);
    const std::optional<int64_t> number = value ? platform::ParseInt64(*value) : std::nullopt;
    return number && *number > 0 ? *number : fallback;
}

}  // namespace

rpcconnect::Limits rpcconnect::CurrentLimits() {
    Limits limits;
    limits.receiveTimeout = std::chrono::seconds(Setting(u"KARVEL_HTTP_RECEIVE_TIMEOUT", 300));
    limits.requestTimeout = std::chrono::seconds(Setting(u"KARVEL_HTTP_REQUEST_TIMEOUT", 900));
    limits.maxReplyBytes = static_cast<size_t>(Setting(u"KARVEL_HTTP_MAX_REPLY_SIZE", 64 << 20));
    limits.maxInflatedBytes = static_cast<size_t>(Setting(u"KARVEL_HTTP_MAX_INFLATED_SIZE", 256 << 20));
    return limits;
}

rpcconnect::rpcconnect() : m_inflateBuffer(kInflateChunk + 1) {
    platform::SetMaxConnectionsPerServer(kMaxConnectionsPerServer);
}

rpcconnect::~rpcconnect() { EndInflateStream(); }

platform::ComPtr<rpcconnect> rpcconnect::Create() {
    platform::ComPtr<rpcconnect> transport;
    (void)platform::CreateComObject(&transport);
    return transport;
}

// ----- Irpcconnect -----

HRESULT rpcconnect::Send(const BSTR& query, BSTR* reply) {
    if (!reply) return E_POINTER;
    std::u16string text;
    const HRESULT hr = Send(query.Text(), text);
    *reply = SUCCEEDED(hr) ? BSTR(std::move(text)) : BSTR();
    return hr;
}

HRESULT rpcconnect::OpenUpStream(const BSTR& query, const BSTR& boundary, int32_t contentLength, BSTR* reply,
                                 int32_t* stream) {
    if (!reply || !stream) return E_POINTER;
    std::u16string text = reply->Text();
    const HRESULT hr = OpenUpStream(query.Text(), boundary.Text(), contentLength, text, *stream);
    *reply = FAILED(hr) && text.empty() ? BSTR() : BSTR(std::move(text));
    return hr;
}

HRESULT rpcconnect::StreamSend(int32_t stream, int32_t dataLength, const VARIANT& data, int32_t* sent) {
    if (!sent) return E_POINTER;
    *sent = 0;
    const SAFEARRAY* bytes = data.parray();
    if (!bytes || bytes->ElementType() != VT_UI1) return E_FAIL;
    return StreamSend(stream, dataLength, bytes->Bytes(), *sent);
}

HRESULT rpcconnect::CloseUpStream(int32_t stream, BSTR* reply) {
    if (!reply) return E_POINTER;
    std::u16string text;
    const HRESULT hr = CloseUpStream(stream, text);
    // An empty answer leaves the caller's text alone.
    if (!text.empty()) *reply = BSTR(std::move(text));
    return hr;
}

HRESULT rpcconnect::OpenSession(const BSTR& url, const BSTR& cookie, const BSTR& userAgent, int32_t* opened) {
    if (!opened) return E_POINTER;
    return OpenSession(url.Text(), cookie.Text(), userAgent.Text(), *opened);
}

HRESULT rpcconnect::OpenDownStream(const BSTR& query, BSTR* reply, int32_t* stream) {
    if (!reply || !stream) return E_POINTER;
    std::u16string text = reply->Text();
    const HRESULT hr = OpenDownStream(query.Text(), text, *stream);
    *reply = FAILED(hr) && text.empty() ? BSTR() : BSTR(std::move(text));
    return hr;
}

HRESULT rpcconnect::StreamReceive(int32_t stream, uint8_t* buffer, uint32_t bufferSize, uint32_t* read,
                                  int32_t* received) {
    if (!read || !received || (!buffer && bufferSize > 0)) return E_POINTER;
    return StreamReceive(stream, std::span<uint8_t>(buffer, bufferSize), *read, *received);
}

HRESULT rpcconnect::CloseDownStream(int32_t stream, BSTR* /*unused*/) {
    std::u16string unused;
    return CloseDownStream(stream, unused);
}

HRESULT rpcconnect::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == Irpcconnect::kIid ? S_OK : E_FAIL;
}

const std::u16string& rpcconnect::NonRpcReplyText() {
    static const std::u16string text = [] {
        CKXAxPropertySet reply;
        reply.SetProperty(u"Status", u"NonRpc");
        std::u16string encoded;
        reply.EncodeAsString(encoded, false);
        return encoded;
    }();
    return text;
}

HRESULT rpcconnect::OpenSession(std::u16string_view url, std::u16string_view cookie,
                                std::u16string_view userAgent, int32_t& bRet) {
    bRet = 0;
    // Every call brings the caller's current URL and session cookie: a stream's URL (with its request
    // number) must not outlive its stream, and a cookie the server renewed must reach the next request.
    if (!cookie.empty()) m_strCookie = cookie;
    if (!url.empty()) m_strURL = url;
    if (m_strUserAgent.empty() && !userAgent.empty()) m_strUserAgent = userAgent;

    if (!m_hInternet) m_hInternet = std::make_unique<platform::InternetSession>(m_strUserAgent);
    platform::UrlComponents components;
    if (const DWORD error = platform::CrackUrl(m_strURL, components)) {
        if (error != ERROR_INTERNET_UNRECOGNIZED_SCHEME) LogInternetError(error);
        m_bSessionOpen = false;
        return E_FAIL;
    }
    // A URL on another server needs a connection of its own; open streams keep the one they began on.
    if (m_hConnect && (components.host != m_strConnectedHost || components.port != m_connectedPort))
        m_hConnect.reset();
    if (!m_hConnect) {
        try {
            m_hConnect =
                std::make_unique<platform::HttpConnection>(*m_hInternet, components.host, components.port);
        } catch (const std::bad_alloc&) {
            LogInternetError(ERROR_NOT_ENOUGH_MEMORY);
            m_bSessionOpen = false;
            return E_FAIL;
        }
        m_strConnectedHost = components.host;
        m_connectedPort = components.port;
    }
    m_bSessionOpen = true;
    bRet = 1;
    return S_OK;
}

HRESULT rpcconnect::Send(std::u16string_view str, std::u16string& rval) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_REQ, RPCTraceTexts[0]);
    rval.clear();
    const HRESULT hr = SendRequest(str, rval);
    // A large reply, or one refused for what it inflated to, grew the inflate buffer up to the limit: it
    // goes back to its usual size, so that one reply does not hold its memory for the transport's life.
    if (m_inflateBuffer.capacity() > kInflateChunk + 1) {
        m_inflateBuffer.resize(kInflateChunk + 1);
        m_inflateBuffer.shrink_to_fit();
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_REQ, RPCTraceTexts[1]);
    return hr;
}

HRESULT rpcconnect::SendRequest(std::u16string_view query, std::u16string& rval) {
    if (!m_bSessionOpen || !m_hConnect) return E_FAIL;
    std::string body;
    try {
        body = platform::ToUtf8(query);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    KX_TRACE(TRACE_DETAIL, TRACE_AREA_REQ, RPCTraceTexts[2], MaskQueryValues(query));

    platform::UrlComponents components;
    if (const DWORD error = platform::CrackUrl(m_strURL, components)) {
        LogInternetError(error);
        return E_FAIL;
    }
    const Limits limits = CurrentLimits();
    HttpRequest request(*m_hConnect, u"POST", components.pathAndQuery,
                        components.secure ? platform::kHttpRequestSecure : 0);
    // A server that accepts and never answers must not hold the caller (the user-interface thread) for
    // ever: the exchange ends on the network-failure path below, or as a reply cut short.
    request.SetReceiveTimeout(limits.receiveTimeout);
    request.SetTimeout(limits.requestTimeout);
    request.AddHeader(u"Content-Type: application/x-www-form-urlencoded");
    request.AddHeader(u"Connection: Keep-Alive");
    request.AddHeader(u"Accept-Encoding: deflate");
    if (!m_strCookie.empty()) {
        if (const DWORD error = request.AddHeader(u"Cookie: " + m_strCookie)) LogInternetError(error);
    }

    m_lastReplySize = {};
    if (const DWORD error = request.Send(body)) {
        // No answer at all (a refused or dropped connection, a server silent past its time-out) fails the
        // exchange: the caller tells the user and the page stays as it is. Taken for a page that is no RPC
        // reply, it would make the client reload the application, losing what the user has not saved.
        LogInternetError(error, &request);
        return E_FAIL;
    }

    std::string reply;
    try {
        reply.reserve(static_cast<size_t>(m_replyBufferSize) + 1);
        // A compressed reply is inflated as its chunks come, while the server still compresses and sends the
        // rest.
        std::optional<ReplyInflater> inflater;
        if (IsDeflate(request)) inflater.emplace(m_inflateBuffer, limits.maxInflatedBytes);
        ReplyInflater* const inflating = inflater ? &*inflater : nullptr;
        if (const DWORD error = ReadBody(request, reply, limits.maxReplyBytes, inflating)) {
            // A reply cut short, or too large to hold, is not handed on as if it were whole.
            LogInternetError(error, &request);
            return E_FAIL;
        }
        m_lastReplySize.received = inflating ? inflating->Received() : reply.size();
        if (inflater) {
            size_t produced = 0;
            if (const int result = inflater->Finish(produced); result != Z_OK) {
                KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The reply cannot be inflated (zlib error %d)", result);
                return E_FAIL;
            }
            reply.assign(m_inflateBuffer.data(), produced);
        }
        m_lastReplySize.inflated = reply.size();

        CKXAxPropertySet headers;
        std::u16string rpc;
        if (ReadReplyHeaders(request, headers) && headers.GetProperty(u"zorrpc", rpc) &&
            platform::EqualsNoCase(rpc, u"true")) {
            rval = ReplyText(reply);
        } else if (const int status = request.StatusCode(); status >= 400) {
            // An error page of the server or of a proxy on the way: the request failed, as with no answer.
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The server answered with the HTTP status %d", status);
            return E_FAIL;
        } else {
            rval = NonRpcReplyText();
        }
    } catch (const std::bad_alloc&) {
        rval.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool rpcconnect::ReadReplyHeaders(const HttpRequest& request, CKXAxPropertySet& headers) {
    headers.Reset();
    const auto raw = request.RawHeaders();
    if (!raw) return false;
    std::u16string_view text = *raw;
    for (;;) {
        const size_t end = text.find(u"\r\n");
        if (end == std::u16string_view::npos || end == 0) break;
        const std::u16string_view line = text.substr(0, end);
        text.remove_prefix(end + 2);
        const size_t colon = line.find(u':');
        if (colon == std::u16string_view::npos || colon == 0) continue;
        auto trim = [](std::u16string_view part) {
            while (!part.empty() && (part.front() == u' ' || part.front() == u'\t'))
                part.remove_prefix(1);
            while (!part.empty() && (part.back() == u' ' || part.back() == u'\t'))
                part.remove_suffix(1);
            return part;
        };
        headers.SetProperty(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return true;
}

HRESULT rpcconnect::OpenUpStream(std::u16string_view querystr, std::u16string_view boundary,
                                 int32_t contentlen, std::u16string& rval, int32_t& pStrmHandle) {
    return OpenStream(true, querystr, boundary, contentlen, rval, pStrmHandle);
}

HRESULT rpcconnect::OpenDownStream(std::u16string_view querystr, std::u16string& rval, int32_t& pStrmHandle) {
    return OpenStream(false, querystr, {}, 0, rval, pStrmHandle);
}

HRESULT rpcconnect::OpenStream(bool upload, std::u16string_view querystr, std::u16string_view boundary,
                               int32_t contentlen, std::u16string& rval, int32_t& handle) {
    handle = 0;
    if (!m_hConnect || (upload && contentlen < 0)) {
        rval.clear();
        return E_FAIL;
    }
    if (upload && !querystr.empty() && FAILED(Send(querystr, rval))) {
        rval.clear();
        return E_FAIL;
    }

    platform::UrlComponents components;
    if (const DWORD error = platform::CrackUrl(m_strURL, components)) {
        LogInternetError(error);
        return E_FAIL;
    }
    // Streams carry the session in their own header and no cookies at all.
    StreamEntry entry;
    entry.request = std::make_unique<HttpRequest>(
        *m_hConnect, u"POST", components.pathAndQuery,
        platform::kHttpRequestNoCookies | (components.secure ? platform::kHttpRequestSecure : 0));
    HttpRequest& request = *entry.request;
    // A stream may last as long as its file needs, but not wait for ever on a silent server.
    const Limits limits = CurrentLimits();
    request.SetReceiveTimeout(limits.receiveTimeout);
    if (upload) {
        entry.boundary = boundary;
        entry.contentLength = contentlen;
    }
    auto addHeaders = [&](std::initializer_list<std::u16string> lines) {
        for (const auto& line : lines) {
            if (const DWORD error = request.AddHeader(line)) {
                LogInternetError(error);
                return false;
            }
        }
        return true;
    };
    if (!m_strCookie.empty() && !addHeaders({u"ZORSession: " + m_strCookie})) {
        rval.clear();
        return E_FAIL;
    }

    if (upload) {
        // The handshake: the server may refuse the upload before any of the body travels.
        addHeaders({u"Initiate-Upload: true"});
        if (const DWORD error = request.Send({})) {
            LogInternetError(error, &request);
            rval.clear();
            return E_FAIL;
        }
        std::string answer;
        if (const DWORD error = ReadBody(request, answer, limits.maxReplyBytes))
            LogInternetError(error, &request);
        if (request.Header(u"Timeout")) {
            rval = ReplyText(answer);
            return E_FAIL;
        }
        // The server failed on the handshake: the body would go to a request it does not take.
        if (IsErrorPage(request)) {
            rval.clear();
            return E_FAIL;
        }
        if (!addHeaders({u"Initiate-Upload:",
                         u"Content-Type: multipart/form-data; boundary=" + std::u16string(boundary),
                         u"Content-Length: " + platform::ToU16(contentlen)})) {
            rval.clear();
            return E_FAIL;
        }
    } else {
        addHeaders({u"Content-Type: application/x-www-form-urlencoded", u"Accept-Encoding: deflate"});
        EndInflateStream();
    }
    addHeaders({u"Connection: Keep-Alive"});

    DWORD error = 0;
    if (upload) {
        error = request.SendEx(static_cast<uint64_t>(contentlen));
    } else {
        std::string body;
        try {
            body = platform::ToUtf8(querystr);
        } catch (const std::bad_alloc&) {
            rval.clear();
            return E_OUTOFMEMORY;
        }
        error = request.Send(body);
    }
    if (error) {
        LogInternetError(error, &request);
        rval.clear();
        return E_FAIL;
    }
    // A download answered with an error page has no file to read: the page must not become the copy.
    if (!upload && IsErrorPage(request)) {
        rval.clear();
        return E_FAIL;
    }
    entry.handle = m_nextStreamHandle++;
    handle = entry.handle;
    m_streams.push_back(std::move(entry));
    return S_OK;
}

HRESULT rpcconnect::StreamSend(int32_t hStrmhandle, int32_t ndataLen, std::span<const uint8_t> str,
                               int32_t& bRet) {
    bRet = 0;
    StreamEntry* entry = FindStream(hStrmhandle);
    if (!entry || !entry->request || entry->contentLength == 0) return E_FAIL;
    if (ndataLen < 0 || static_cast<size_t>(ndataLen) > str.size()) return E_FAIL;
    const std::string_view data(reinterpret_cast<const char*>(str.data()), static_cast<size_t>(ndataLen));
    if (const DWORD error = entry->request->Write(data)) {
        LogInternetError(error, entry->request.get());
        return E_FAIL;
    }
    bRet = 1;
    return S_OK;
}

HRESULT rpcconnect::CloseUpStream(int32_t hStrmhandle, std::u16string& retVal) {
    StreamEntry* entry = FindStream(hStrmhandle);
    if (!entry || !entry->request) return E_FAIL;
    HttpRequest& request = *entry->request;
    DWORD error = request.End();
    if (error == ERROR_INTERNET_FORCE_RETRY) {
        // The stream stays open for the caller to send the body again, a bounded number of times.
        if (entry->forcedRetries >= kMaxForcedRetries) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The server asked for the upload %d times; giving up",
                     entry->forcedRetries + 1);
            return E_FAIL;
        }
        ++entry->forcedRetries;
        error = request.SendEx(static_cast<uint64_t>(entry->contentLength));
        if (!error) return kForceRetry;
    }
    if (error) {
        LogInternetError(error, &request);
        return E_FAIL;
    }

    // The body has gone whole: from here on the stream is finished, whatever its reply does.
    std::string reply;
    const DWORD readError = ReadBody(request, reply, CurrentLimits().maxReplyBytes);
    // An error page is not the server's reply to the upload.
    const bool errorPage = !readError && IsErrorPage(request);
    RemoveStream(hStrmhandle);
    EndInflateStream();
    // The server took the upload and closed without an answer that can be read.
    if (readError == ERROR_NOACCESS) {
        retVal = u"OK";
        return S_OK;
    }
    if (readError) {
        LogInternetError(readError);
        return E_FAIL;
    }
    if (errorPage) return E_FAIL;
    // Converted as a whole: a character split between two chunks stays whole.
    if (std::u16string text = ReplyText(reply); !text.empty()) retVal = std::move(text);
    return S_OK;
}

HRESULT rpcconnect::StreamReceive(int32_t hStrmhandle, std::span<uint8_t> pBuf, uint32_t& pRead,
                                  int32_t& bRet) {
    bRet = 0;
    pRead = 0;
    StreamEntry* entry = FindStream(hStrmhandle);
    if (!entry || !entry->request) return E_FAIL;
    HttpRequest& request = *entry->request;
    const size_t room = std::min<size_t>(pBuf.size(), UINT_MAX);

    if (!IsDeflate(request)) {
        size_t read = 0;
        if (const DWORD error =
                request.Read(std::span<char>(reinterpret_cast<char*>(pBuf.data()), room), read)) {
            LogInternetError(error, &request);
            return E_FAIL;
        }
        pRead = static_cast<uint32_t>(read);
        bRet = 1;
        return S_OK;
    }

    if (!m_bInflateStreamInit) {
        m_inflateStream = z_stream{};
        m_inflateStream.next_in = reinterpret_cast<Bytef*>(m_inflateBuffer.data());
        m_inflateStream.avail_in = 0;
        if (inflateInit2(&m_inflateStream, -15) != Z_OK) return E_FAIL;
        m_bInflateStreamInit = true;
        m_bInflateStreamEnded = false;
    }
    m_inflateStream.next_out = pBuf.data();
    m_inflateStream.avail_out = static_cast<uInt>(room);
    bool inputEnded = false;
    while (room > 0 && !m_bInflateStreamEnded) {
        if (m_inflateStream.avail_in == 0) {
            size_t read = 0;
            if (const DWORD error =
                    request.Read(std::span<char>(m_inflateBuffer.data(), kInflateChunk), read)) {
                LogInternetError(error, &request);
                return E_FAIL;
            }
            inputEnded = read == 0;
            m_inflateStream.next_in = reinterpret_cast<Bytef*>(m_inflateBuffer.data());
            m_inflateStream.avail_in = static_cast<uInt>(read);
        }
        const uInt before = m_inflateStream.avail_out;
        const int result = inflate(&m_inflateStream, Z_SYNC_FLUSH);
        pRead += before - m_inflateStream.avail_out;
        if (result == Z_STREAM_END) {
            m_bInflateStreamEnded = true;
        } else if (result == Z_BUF_ERROR && inputEnded) {
            // The data ended inside the deflate stream: a download cut short is not a whole file.
            if (pRead > 0) break;
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The download ended before its deflate stream did");
            return E_FAIL;
        } else if (result != Z_OK) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"The download cannot be inflated (zlib error %d)", result);
            return E_FAIL;
        } else if (m_inflateStream.avail_out == 0 || pRead > 0) {
            // The buffer is full, or the input read so far is used up: the next call reads more.
            break;
        }
    }
    bRet = 1;
    return S_OK;
}

HRESULT rpcconnect::CloseDownStream(int32_t hStrmhandle, std::u16string& /*bRet*/) {
    StreamEntry* entry = FindStream(hStrmhandle);
    if (!entry || !entry->request) return E_FAIL;
    RemoveStream(hStrmhandle);
    EndInflateStream();
    return S_OK;
}

void rpcconnect::EndInflateStream() {
    if (!m_bInflateStreamInit) return;
    inflateEnd(&m_inflateStream);
    m_bInflateStreamInit = false;
    m_bInflateStreamEnded = false;
}

rpcconnect::StreamEntry* rpcconnect::FindStream(int32_t handle) {
    const auto it = std::find_if(m_streams.begin(), m_streams.end(),
                                 [&](const StreamEntry& entry) { return entry.handle == handle; });
    return it == m_streams.end() ? nullptr : &*it;
}

// Removes the closed stream itself, and counts the next number down past every number no open stream
// holds: after closing the newest stream its number comes again, and no two open streams share one.
void rpcconnect::RemoveStream(int32_t handle) {
    std::erase_if(m_streams, [&](const StreamEntry& entry) { return entry.handle == handle; });
    while (m_nextStreamHandle > kFirstStreamHandle && !FindStream(m_nextStreamHandle - 1))
        --m_nextStreamHandle;
}

void rpcconnect::LogInternetError(DWORD error, const HttpRequest* request) {
    const std::u16string detail = request ? request->ErrorText() : std::u16string();
    if (detail.empty())
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"HTTP transport error %u", error);
    else
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"HTTP transport error %u: %s", error, detail);
}
