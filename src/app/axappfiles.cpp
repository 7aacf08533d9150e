// Attachments outside the request road: the upload of a local file as one streamed multipart body, the
// download of an announced file into the local attachment folder, and that folder's object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "app/axapp.h"
#include "app/axfile.h"
#include "app/iaxview.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxtimer.h"
#include "platform/base/text.h"
#include "platform/kernel/file_descriptor.h"

namespace {

constexpr size_t kUploadBlockSize = 16384;
constexpr size_t kDownloadBlockSize = 2048;

enum UploadResult : int {
    kUploadDone = 0,
    kUploadRefused = 1,
    kUploadFailed = 2,
    kUploadErrorsShown = 3,
};

void AppendSeparator(std::u16string& url) { url += url.find(u'?') == std::u16string::npos ? u"?" : u"&"; }

// One part of the body head: its header, its value and the delimiter line that ends it.
void AppendPart(std::u16string& head, std::u16string_view delimiter, std::u16string_view name,
                std::u16string_view value) {
    head += u"\r\nContent-Disposition: form-data; name=\"";
    head += name;
    head += u"\"\r\n\r\n";
    head += value;
    head += u"\r\n";
    head += delimiter;
}

bool Send(rpcconnect& transport, int32_t stream, std::span<const uint8_t> bytes) {
    int32_t sent = 0;
    return SUCCEEDED(transport.StreamSend(stream, static_cast<int32_t>(bytes.size()), bytes, sent)) && sent;
}

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The head, the file in blocks and the tail; false when any of it could not be read or sent.
bool SendBody(rpcconnect& transport, int32_t stream, const std::string& head, int fd,
              const std::string& tail) {
    if (!Send(transport, stream, Bytes(head))) return false;
    uint8_t block[kUploadBlockSize];
    for (;;) {
        const ssize_t read = ::read(fd, block, sizeof block);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return false;
        if (read == 0) break;
        if (!Send(transport, stream, std::span<const uint8_t>(block, static_cast<size_t>(read))))
            return false;
    }
    return Send(transport, stream, Bytes(tail));
}

// Whether the file holds `text` anywhere, read from where it stands to its end; true also when it cannot be
// read, as its bytes are then not known.
bool FileHolds(int fd, std::string_view text) {
    std::string seen;  // the end of what was read before that the text may start in, and the next block
    uint8_t block[kUploadBlockSize];
    for (;;) {
        const ssize_t read = ::read(fd, block, sizeof block);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return true;
        if (read == 0) return false;
        seen.append(reinterpret_cast<const char*>(block), static_cast<size_t>(read));
        if (seen.find(text) != std::string::npos) return true;
        if (seen.size() >= text.size()) seen.erase(0, seen.size() - (text.size() - 1));
    }
}

// The boundary of an upload's multipart body: thirty dashes and thirty-two hexadecimal digits from the
// system's random source (RFC 2046 allows seventy characters), which no one can foresee, and which the
// file does not hold, so that no line of it can end the body early. nullopt when the file cannot be read.
std::optional<std::u16string> NewBoundary(int fd) {
    // A file that holds such a text by chance is as good as impossible; a few tries bound the loop.
    constexpr int kTries = 4;
    constexpr char kDigits[] = "0123456789abcdef";
    try {
        std::random_device source;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            std::string boundary(30, '-');
            for (int word = 0; word < 4; ++word) {
                for (uint32_t bits = source(), digit = 0; digit < 8; ++digit, bits >>= 4)
                    boundary += kDigits[bits & 0xF];
            }
            if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
            const bool held = FileHolds(fd, boundary);
            if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
            if (!held) return platform::FromUtf8(boundary);
        }
    } catch (const std::exception&) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApp::UploadFile - no random source for the boundary");
    }
    return std::nullopt;
}

}  // namespace

void CKXAxFileDeleter::operator()(CKXAxFile* file) const { delete file; }

std::unique_ptr<CKXAxFile, CKXAxFileDeleter> CKXAxApp::CreateAxFile(CKXAxApp& app) {
    return std::unique_ptr<CKXAxFile, CKXAxFileDeleter>(new (std::nothrow) CKXAxFile(app));
}

void CKXAxApp::LoadFileInfo() {
    if (m_pAxFile) m_pAxFile->LoadFileInfo();
}

std::u16string CKXAxApp::GetStreamSessionURL(std::u16string& cookie) {
    std::u16string url = GetPageURL();
    if (m_bUseCookie) {
        cookie = GetSessionCookie();
    } else {
        cookie.clear();
        AppendSeparator(url);
        url += m_strCookieName + u"=" + m_strSessionId;
    }
    AppendSeparator(url);
    url += u"KRN=" + m_strRequestNumber;
    return url;
}

int CKXAxApp::UploadFile(std::u16string_view applet, std::u16string_view view, std::u16string_view method,
                         std::u16string_view rowIds, std::u16string_view fileName,
                         std::u16string_view localPath, std::u16string_view bcField) {
    // The upload's reply could not be applied within the replies being applied now: nothing is sent.
    if (m_replyDepth >= kMaxNestedReplies) {
        RefuseNestedReply(this, u"request");
        ProcessError();
        return kUploadErrorsShown;
    }
    // An applet's request, whose reply is processed for the application: the applet goes on afterwards.
    const RequestScope request(*this, nullptr);
    platform::FileDescriptor fd(::open(platform::ToUtf8(localPath).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kUploadFailed;
    const std::optional<std::u16string> madeBoundary = NewBoundary(fd.get());
    if (!madeBoundary) return kUploadFailed;
    const std::u16string& boundary = *madeBoundary;
    // A standard multipart body (RFC 2046): its delimiter lines are "--" and the boundary, and the last one
    // ends in "--" as well.
    const std::u16string delimiter = u"--" + boundary;

    std::u16string head = delimiter;
    AppendPart(head, delimiter, u"ZORView", view);
    if (IAxApplet* active = m_pMainView ? m_pMainView->GetActiveApplet() : nullptr) {
        const std::u16string bookmark = active->GetPopupBookmark();
        if (!bookmark.empty()) AppendPart(head, delimiter, u"ZORP", bookmark);
    }
    AppendPart(head, delimiter, u"ZORApplet", applet);
    if (!bcField.empty()) AppendPart(head, delimiter, u"ZORBCFField", bcField);
    AppendPart(head, delimiter, u"ZORRowIds", rowIds);
    AppendPart(head, delimiter, u"ZORCmd", u"InvokeMethod");
    AppendPart(head, delimiter, u"ZORMethod", method);
    AppendPart(head, delimiter, u"ZORRPC", u"1");
    head += u"\r\nContent-Disposition: form-data; name=\"k_ZorFileName\"; filename=\"";
    head += CKXAxUtil::URLEncode(fileName);
    head += u"\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::u16string tail = u"\r\n" + delimiter + u"--\r\n";

    // The 8-bit text of this platform is UTF-8.
    const std::string headBytes = platform::ToUtf8(head);
    const std::string tailBytes = platform::ToUtf8(tail);

    // The content length travels as a 32-bit number.
    const int64_t contentLength =
        static_cast<int64_t>(headBytes.size()) + info.st_size + static_cast<int64_t>(tailBytes.size());
    if (contentLength > INT32_MAX) return kUploadFailed;

    if (!m_spRPC) return kUploadFailed;
    std::u16string cookie;
    const std::u16string url = GetStreamSessionURL(cookie);
    int32_t opened = 0;
    if (FAILED(m_spRPC->OpenSession(url, cookie, m_strUserAgent, opened)) || !opened) {
        KX_ASSERT_FAILED_MSG(u"Failed to open a session for RPC.");
        return kUploadFailed;
    }

    std::u16string replyText;
    int32_t stream = 0;
    if (FAILED(
            m_spRPC->OpenUpStream(u"", boundary, static_cast<int32_t>(contentLength), replyText, stream))) {
        CKXAxPropertySet refusal;
        (void)refusal.DecodeFromString(replyText);
        if (refusal.GetPropertyOrEmpty(u"AlertMsg").empty()) return kUploadFailed;
        (void)ProcessRPCResponse(this, refusal);
        return kUploadRefused;
    }

    HRESULT closed = E_FAIL;
    for (;;) {
        (void)SendBody(*m_spRPC, stream, headBytes, fd.get(), tailBytes);
        closed = m_spRPC->CloseUpStream(stream, replyText);
        if (closed != rpcconnect::kForceRetry) break;
        if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
            KX_ASSERT_FAILED_MSG(u"Failed to reset the file pointer to start");
            break;
        }
    }

    int result = kUploadFailed;
    bool answered = false;
    CKXAxPropertySet reply;
    // A reply that does not decode, or holds nothing, is none: the upload failed and nothing of the reply is
    // taken.
    if (closed == S_OK && DecodeReply(std::move(replyText), reply)) {
        // A reply that says "Error" refused the file, whether or not it lists why: the errors it lists
        // are shown (here, or by the reply's own handling), and without any the caller says that the file
        // was not attached.
        const bool refused = reply.GetPropertyOrEmpty(u"Status") == u"Error";
        const bool listsErrors = refused && reply.FindChildByType(u"Errors", 0) >= 0;
        answered = true;
        (void)ProcessRPCResponse(this, reply);
        if (GetErrorCount() > 0) {
            ProcessError();
            result = kUploadErrorsShown;
        } else if (refused) {
            result = listsErrors ? kUploadErrorsShown : kUploadFailed;
        } else {
            result = kUploadDone;
        }
        if (m_bEnablePerfHooks && m_spTimer) {
            int16_t timed = 0;
            (void)m_spTimer->TimeServerNotification(BSTR(u"ProcessedServerNotifications"), &timed);
        }
    }
    // The body went out: the server may have taken the file although its reply was lost.
    if (!answered) ++m_lostReplies;
    return result;
}

bool CKXAxApp::DownloadFile(const CKXAxLocalFile* file, const CKXAxPropertySet& reply) {
    std::u16string query = reply.GetPropertyOrEmpty(u"URL");
    if (const size_t mark = query.find(u'?'); mark != std::u16string::npos) query.erase(0, mark + 1);
    if (!file) {
        KX_ASSERT_FAILED();
        return false;
    }
    // Without a local folder there is no path to write to.
    const std::u16string path = m_pAxFile ? m_pAxFile->GetFilePath(file) : std::u16string();
    if (path.empty() || !m_spRPC) return false;

    std::u16string cookie;
    const std::u16string url = GetStreamSessionURL(cookie);
    int32_t opened = 0;
    if (FAILED(m_spRPC->OpenSession(url, cookie, m_strUserAgent, opened))) return false;

    std::u16string answer;
    int32_t stream = 0;
    if (FAILED(m_spRPC->OpenDownStream(query, answer, stream))) return false;

    // An existing file makes the download fail without touching that file.
    platform::FileDescriptor fd(
        ::open(platform::ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        (void)m_spRPC->CloseDownStream(stream, answer);
        return false;
    }

    uint8_t block[kDownloadBlockSize];
    for (;;) {
        uint32_t received = 0;
        int32_t ok = 0;
        if (FAILED(m_spRPC->StreamReceive(stream, block, received, ok)) || !ok) {
            (void)m_spRPC->CloseDownStream(stream, answer);
            return false;
        }
        if (received == 0) break;
        size_t written = 0;
        while (written < received) {
            const ssize_t result = ::write(fd.get(), block + written, received - written);
            if (result < 0 && errno == EINTR) continue;
            if (result <= 0) break;
            written += static_cast<size_t>(result);
        }
        // A copy that could not be written whole is no copy of the attachment.
        if (written < received) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxApp::DownloadFile - the local copy cannot be written");
            (void)m_spRPC->CloseDownStream(stream, answer);
            return false;
        }
    }

    if (FAILED(m_spRPC->CloseDownStream(stream, answer))) return false;
    if (reply.GetPropertyOrEmpty(u"KVFS") == u"true") m_pAxFile->SaveFileInfo(file);
    return true;
}
