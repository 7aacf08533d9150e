// rpcconnect: the client's one channel to the web engine. Send posts a request's URL query text and
// answers the reply text, or the encoded set {Status: "NonRpc"} when what came back is not an RPC reply
// (an HTML page, a login page); the reply processing acts on that. No answer, an answer cut short or a
// server's error page fails the call. The stream methods carry attachments: an upload is a handshake and
// then one streamed multipart body, a download is read (and inflated) piece by piece, so neither holds a
// whole file in memory.
//
// Every thread that talks to the web engine owns its own transport (the application's user-interface
// thread, its asynchronous call thread, its cancel administration thread); a transport takes no locks
// and must only be used by the thread that owns it. Callers open the session before every call; after
// the first success that is cheap.
//
// The object is the COM class `rpcconnect` with its dispatch interface `Irpcconnect` (dispatch ids 1 to 8:
// Send, OpenUpStream, StreamSend, CloseUpStream, OpenSession, OpenDownStream, StreamReceive,
// CloseDownStream), created in-process only (Create), never through the class registry. Native callers use
// the same methods in their native shape, with text for BSTRs and byte spans for the byte array and buffer.
#pragma once

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/typelib/irpcconnect.h"
#include "platform/base/hresult.h"
#include "platform/com/com_object.h"
#include "platform/com/error_info.h"
#include "platform/net/http.h"

class CKXAxPropertySet;

class rpcconnect final
    : public platform::ComObject<rpcconnect, platform::DispatchImpl<Irpcconnect>, ISupportErrorInfo> {
public:
    static constexpr int32_t kFirstStreamHandle = 4000;
    // Bytes up to which Send reads a reply into its first buffer.
    static constexpr int32_t kReplyBufferSize = 8191;
    // The inflate buffer's first capacity and growth step, and the most a download reads before inflating.
    static constexpr size_t kInflateChunk = 36312;
    // CloseUpStream's answer when the body has to be sent again; it counts as success by the HRESULT test.
    static constexpr HRESULT kForceRetry = static_cast<HRESULT>(ERROR_INTERNET_FORCE_RETRY);
    // Forced retries one upload may ask for; a server that keeps asking fails the upload.
    static constexpr int kMaxForcedRetries = 3;

    // The process-wide limit of connections per server that construction sets.
    static constexpr int kMaxConnectionsPerServer = 16;

    // The bounds of every exchange, from the environment or else the defaults: a reply that stays away
    // (KARVEL_HTTP_RECEIVE_TIMEOUT, seconds without traffic, 300) or takes too long as a whole
    // (KARVEL_HTTP_REQUEST_TIMEOUT, seconds, 900; not for streams, which last as long as their file
    // needs), and the most a reply may bring (KARVEL_HTTP_MAX_REPLY_SIZE, bytes, 64 MiB) and become when
    // inflated (KARVEL_HTTP_MAX_INFLATED_SIZE, bytes, 256 MiB).
    struct Limits {
        std::chrono::milliseconds receiveTimeout{0};
        std::chrono::milliseconds requestTimeout{0};
        size_t maxReplyBytes = 0;
        size_t maxInflatedBytes = 0;
    };
    static Limits CurrentLimits();

    // A new transport; null only when memory ran out.
    static platform::ComPtr<rpcconnect> Create();

    // The reply text of a failed or non-RPC exchange: the encoded set {Status: "NonRpc"}.
    static const std::u16string& NonRpcReplyText();

    // bRet 1 and S_OK once a session and a connection exist, else bRet 0 and E_FAIL. A non-empty URL or
    // cookie replaces the stored one, so that every request goes where and as its caller says now; the
    // first non-empty user agent stays for the transport's life.
    HRESULT OpenSession(std::u16string_view url, std::u16string_view cookie, std::u16string_view userAgent,
                        int32_t& bRet);
    // S_OK with the reply text, or the "NonRpc" text for an answer that is no RPC reply. E_FAIL with rval
    // empty when no answer came in time, the answer was cut short or does not inflate, or the server
    // answered an HTTP error status without an RPC reply; E_OUTOFMEMORY when it could not be held.
    HRESULT Send(std::u16string_view str, std::u16string& rval);

    // S_OK with a stream handle; E_FAIL with handle 0. A handshake refused by the server (a "Timeout"
    // header) fails with the refusal's body in rval.
    HRESULT OpenUpStream(std::u16string_view querystr, std::u16string_view boundary, int32_t contentlen,
                         std::u16string& rval, int32_t& pStrmHandle);
    // Writes the first ndataLen bytes of `str`: bRet 1 and S_OK, or bRet 0 and E_FAIL.
    HRESULT StreamSend(int32_t hStrmhandle, int32_t ndataLen, std::span<const uint8_t> str, int32_t& bRet);
    // S_OK with the server's reply text in retVal (left alone when the reply is empty); kForceRetry when
    // the body has to be sent again on the same stream; E_FAIL.
    HRESULT CloseUpStream(int32_t hStrmhandle, std::u16string& retVal);

    HRESULT OpenDownStream(std::u16string_view querystr, std::u16string& rval, int32_t& pStrmHandle);
    // bRet 1 and S_OK with pRead bytes in pBuf, 0 at the end of the data; bRet 0 and E_FAIL.
    HRESULT StreamReceive(int32_t hStrmhandle, std::span<uint8_t> pBuf, uint32_t& pRead, int32_t& bRet);
    HRESULT CloseDownStream(int32_t hStrmhandle, std::u16string& bRet);

    // ----- Irpcconnect: the methods above for automation; text as BSTRs, a failed text as the null BSTR
    // -----
    HRESULT Send(const BSTR& query, BSTR* reply) override;
    HRESULT OpenUpStream(const BSTR& query, const BSTR& boundary, int32_t contentLength, BSTR* reply,
                         int32_t* stream) override;
    // `data` holds a byte array (VT_ARRAY | VT_UI1) of at least `dataLength` bytes.
    HRESULT StreamSend(int32_t stream, int32_t dataLength, const VARIANT& data, int32_t* sent) override;
    HRESULT CloseUpStream(int32_t stream, BSTR* reply) override;
    HRESULT OpenSession(const BSTR& url, const BSTR& cookie, const BSTR& userAgent, int32_t* opened) override;
    HRESULT OpenDownStream(const BSTR& query, BSTR* reply, int32_t* stream) override;
    HRESULT StreamReceive(int32_t stream, uint8_t* buffer, uint32_t bufferSize, uint32_t* read,
                          int32_t* received) override;
    HRESULT CloseDownStream(int32_t stream, BSTR* unused) override;

    // ----- ISupportErrorInfo: S_OK for Irpcconnect, E_FAIL for any other interface -----
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

    // The size of the last reply Send read: its body as received, and its text after inflating.
    struct ReplySize {
        size_t received = 0;
        size_t inflated = 0;
    };
    ReplySize GetLastReplySize() const { return m_lastReplySize; }
    // The bytes the transport keeps between replies for inflating the next: its usual buffer, whatever the
    // last reply was.
    size_t GetKeptBufferSize() const { return m_inflateBuffer.capacity(); }

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);
    rpcconnect();
    ~rpcconnect() override;

    struct StreamEntry {
        int32_t handle = 0;
        std::u16string boundary;
        int32_t contentLength = 0;
        std::unique_ptr<platform::HttpRequest> request;
        int forcedRetries = 0;
    };

    HRESULT SendRequest(std::u16string_view query, std::u16string& rval);
    HRESULT ReadReply(platform::HttpRequest& request, std::string& reply);
    HRESULT OpenStream(bool upload, std::u16string_view querystr, std::u16string_view boundary,
                       int32_t contentlen, std::u16string& rval, int32_t& handle);
    void EndInflateStream();
    StreamEntry* FindStream(int32_t handle);
    void RemoveStream(int32_t handle);
    static bool ReadReplyHeaders(const platform::HttpRequest& request, CKXAxPropertySet& headers);
    static void LogInternetError(DWORD error, const platform::HttpRequest* request = nullptr);

    std::unique_ptr<platform::InternetSession> m_hInternet;
    std::unique_ptr<platform::HttpConnection> m_hConnect;
    // The server the connection goes to.
    std::u16string m_strConnectedHost;
    uint16_t m_connectedPort = 0;
    std::u16string m_strCookie;
    int32_t m_nextStreamHandle = kFirstStreamHandle;
    int32_t m_replyBufferSize = kReplyBufferSize;
    bool m_bSessionOpen = false;
    std::u16string m_strURL;
    std::u16string m_strUserAgent;
    std::vector<char> m_inflateBuffer;
    // Declared after the connection, so that streams end before it.
    std::vector<StreamEntry> m_streams;
    z_stream m_inflateStream{};
    bool m_bInflateStreamInit = false;
    bool m_bInflateStreamEnded = false;
    ReplySize m_lastReplySize;
};
