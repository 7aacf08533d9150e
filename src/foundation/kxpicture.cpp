#include "foundation/kxpicture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/base/call_scope.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/gdi/display.h"
#include "platform/gdi/gdi.h"
#include "platform/net/http.h"
#include "platform/net/url.h"

namespace {

std::mutex g_limitsMutex;
PictureFetchLimits g_limits;

int MulDiv(int value, int numerator, int denominator) {
    return denominator == 0
               ? 0
               : static_cast<int>((static_cast<int64_t>(value) * numerator + denominator / 2) / denominator);
}

}  // namespace

PictureFetchLimits CurrentPictureFetchLimits() {
    std::lock_guard guard(g_limitsMutex);
    return g_limits;
}

void SetPictureFetchLimits(const PictureFetchLimits& limits) {
    std::lock_guard guard(g_limitsMutex);
    g_limits = limits;
}

bool CKXPicture::Load(std::u16string_view url) { return Load(url, CurrentPictureFetchLimits().timeout); }

bool CKXPicture::Load(std::u16string_view url, std::chrono::milliseconds timeout) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, PictureTraceTexts[0], url);
    // Only http and https are cracked; no session state is kept between fetches.
    platform::UrlComponents parts;
    if (platform::CrackUrl(url, parts) != 0) return false;
    static const platform::InternetSession session(u"");
    platform::HttpConnection connection(session, parts.host, parts.port);
    // No cookies: a picture's address comes from page content and gets none of the session's.
    const uint32_t flags =
        (parts.secure ? platform::kHttpRequestSecure : 0) | platform::kHttpRequestNoCookies;
    platform::HttpRequest request(connection, u"GET", parts.pathAndQuery, flags);
    request.SetTimeout(timeout);
    if (const DWORD error = request.Send({}); error != 0) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXPicture::Load: request failed - error %d",
                 static_cast<int>(error));
        return false;
    }
    NetFetch(request);
    return true;
}

// The reply is read to its end, whatever its Content-Length says or whether it has one, and never beyond
// the size limit.
void CKXPicture::NetFetch(platform::HttpRequest& request) {
    m_pImage.reset();
    const size_t limit = CurrentPictureFetchLimits().maxBytes;
    const int status = request.StatusCode();
    if (status < 200 || status > 299) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXPicture::NetFetch: HTTP status %d", status);
        return;
    }
    if (const std::optional<std::u16string> length = request.Header(u"Content-Length")) {
        const std::optional<int64_t> announced = platform::ParseInt64(*length);
        if (announced && *announced > static_cast<int64_t>(limit)) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXPicture::NetFetch: reply of %s bytes is over the limit of %d", *length,
                     static_cast<int>(limit));
            return;
        }
    }
    std::vector<uint8_t> bytes;
    std::array<char, 16 * 1024> chunk;
    while (true) {
        size_t read = 0;
        const DWORD error = request.Read(chunk, read);
        if (error != 0) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXPicture::NetFetch: InternetReadFile failed - bytes to read %d - number read %d - "
                     u"error %d - "
                     u"bResult %d",
                     static_cast<int>(chunk.size()), static_cast<int>(bytes.size()), static_cast<int>(error),
                     0);
            return;
        }
        if (read == 0) break;
        if (bytes.size() + read > limit) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXPicture::NetFetch: reply is over the limit of %d bytes",
                     static_cast<int>(limit));
            return;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read));
    }
    if (!bytes.empty()) m_pImage = platform::DecodePicture(bytes);
}

bool CKXPicture::LoadFromStream(std::span<const uint8_t> bytes) {
    m_spPicture = platform::DecodePicture(bytes);
    return m_spPicture != nullptr;
}

void CKXPicture::LoadFromBase64(std::u16string_view text) {
    constexpr size_t kPrefixLength = 7;  // "base64,"
    text = text.size() > kPrefixLength ? text.substr(kPrefixLength) : std::u16string_view();
    std::vector<uint8_t> buffer(text.size());
    Base64Decode(text, buffer);
    m_spPicture = platform::DecodePicture(buffer);
}

void CKXPicture::Render(HDC hdc, const RECT& rect) const {
    if (!m_spPicture) return;
    // A picture object knows its size in hundredths of a millimetre, taken at the screen's resolution.
    const SIZE himetric = m_spPicture->HimetricSize(platform::CurrentDisplaySettings().pixelsPerInch);
    const int width = MulDiv(himetric.cx, platform::GetDeviceCaps(hdc, LOGPIXELSX), 2540);
    const int height = MulDiv(himetric.cy, platform::GetDeviceCaps(hdc, LOGPIXELSY), 2540);
    const int left = rect.left + (platform::Width(rect) - width) / 2;
    const int top = rect.top + (platform::Height(rect) - height) / 2;
    platform::DrawPicture(hdc, *m_spPicture, {left, top, left + width, top + height});
}

void CKXPicture::DrawImage(HDC hdc, const RECT& rect) const {
    if (!m_pImage) return;
    const int width = m_pImage->width(), height = m_pImage->height();
    int x = rect.left + (platform::Width(rect) - width) / 2;
    const int y = rect.top + (platform::Height(rect) - height) / 2;
    std::u16string rightToLeft;
    const DWORD layout = platform::GetLayout(hdc);
    if (CKXAxUIProperty::GetProperty(u"IsInRTLMode", rightToLeft) && rightToLeft == u"TRUE" &&
        layout != GDI_ERROR && !(layout & LAYOUT_RTL)) {
        // Mirrored within what is being drawn: the control's own area (its window or its offscreen bitmap).
        if (const auto surface = platform::GetDCPixels(hdc)) x = surface->width() - rect.right - width;
    }
    platform::DrawPicture(hdc, *m_pImage, {x, y, x + width, y + height});
}

namespace {

// How long the thread's picture fetches have waited in the call it runs: a paint of rows that each name a
// picture of a server that never answers waits for one time-out, not for one a row.
struct CallFetchTime {
    int64_t spentNs = 0;
    bool endQueued = false;  // the end of the call gives the next its own time
};
thread_local CallFetchTime t_callFetchTime;

}  // namespace

void CKXPictureCache::DrawPicture(std::u16string_view url, HDC hdc, const RECT& rect) {
    auto found = m_pictures.find(std::u16string(url));
    if (found == m_pictures.end()) {
        CallFetchTime& time = t_callFetchTime;
        const int64_t leftMs =
            (std::chrono::nanoseconds(CurrentPictureFetchLimits().timeout).count() - time.spentNs) /
            1'000'000;
        if (leftMs <= 0) return;
        platform::Clock& clock = platform::CurrentClock();
        const int64_t startNs = clock.MonotonicNs();
        CKXPicture picture;
        picture.Load(url, std::chrono::milliseconds(leftMs));
        time.spentNs += std::max<int64_t>(clock.MonotonicNs() - startNs, 0);
        if (!time.endQueued) {
            time.endQueued = true;
            platform::RunAfterOutermostCall([] { t_callFetchTime = {}; });
        }
        found = m_pictures.emplace(std::u16string(url), std::move(picture)).first;
    }
    if (found->second.HasImage()) found->second.DrawImage(hdc, rect);
}

namespace {

bool IsHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Reads the attributes of one tag from `at` (just after its name) to its ">" and answers the double-quoted
// value of the attribute `name`; `at` ends after the tag. Values in other quotes, or none, are stepped over
// whole, so a name inside another attribute's value is never taken for an attribute.
std::optional<std::u16string> FindInTag(std::u16string_view html, size_t& at, std::u16string_view name) {
    while (at < html.size()) {
        while (at < html.size() && (IsHtmlSpace(html[at]) || html[at] == u'/'))
            ++at;
        if (at >= html.size() || html[at] == u'>') break;
        const size_t nameStart = at;
        while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != u'=' && html[at] != u'>' &&
               html[at] != u'/')
            ++at;
        const std::u16string_view attribute = html.substr(nameStart, at - nameStart);
        while (at < html.size() && IsHtmlSpace(html[at]))
            ++at;
        if (at >= html.size() || html[at] != u'=') continue;
        ++at;
        while (at < html.size() && IsHtmlSpace(html[at]))
            ++at;
        if (at < html.size() && (html[at] == u'"' || html[at] == u'\'')) {
            const char16_t quote = html[at];
            const size_t end = html.find(quote, at + 1);
            if (end == std::u16string_view::npos) {
                at = html.size();
                break;
            }
            if (quote == u'"' && platform::EqualsNoCase(attribute, name))
                return std::u16string(html.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != u'>')
                ++at;
        }
    }
    if (at < html.size()) ++at;  // the ">"
    return std::nullopt;
}

}  // namespace

std::u16string ExtractAttributeValue(std::u16string_view html, std::u16string_view name) {
    // A fragment without a tag is a list of attributes.
    if (html.find(u'<') == std::u16string_view::npos) {
        size_t at = 0;
        return FindInTag(html, at, name).value_or(u"");
    }
    size_t at = 0;
    while ((at = html.find(u'<', at)) != std::u16string_view::npos) {
        ++at;
        if (at >= html.size() || !IsAsciiLetter(html[at])) continue;
        while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != u'>' && html[at] != u'/')
            ++at;
        if (auto value = FindInTag(html, at, name)) return std::move(*value);
    }
    return {};
}
