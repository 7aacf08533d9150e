#include "platform/page/resource_loader.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/net/http.h"
#include "platform/net/url.h"
#include "platform/page/url.h"

namespace platform {

namespace {

// A page larger than this is not taken.
constexpr size_t kMaxPageBytes = size_t{32} << 20;
constexpr std::chrono::seconds kTimeout{60};
// A browser follows this many redirects for one address at most, then shows that no page came.
constexpr int kMaxRedirects = 20;

bool IsRedirect(int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void Trace(std::u16string_view line) { CurrentDebugOutput().Write(std::u16string(line) + u"\r\n"); }

// The values of the reply's headers of this name, from its raw header text.
std::vector<std::u16string> HeaderValues(std::u16string_view raw, std::u16string_view name) {
    std::vector<std::u16string> values;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find(u"\r\n", start);
        if (end == std::u16string_view::npos) end = raw.size();
        const std::u16string_view line = raw.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(u':');
        if (colon == std::u16string_view::npos || !EqualsNoCase(line.substr(0, colon), name)) continue;
        std::u16string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == u' ' || value.front() == u'\t'))
            value.remove_prefix(1);
        values.emplace_back(value);
    }
    return values;
}

// Whether a Cache-Control value ("no-cache, no-store", "max-age=0") holds the directive, in any case.
bool HasDirective(std::u16string_view control, std::u16string_view directive) {
    size_t start = 0;
    while (start <= control.size()) {
        size_t end = control.find(u',', start);
        if (end == std::u16string_view::npos) end = control.size();
        std::u16string_view item = control.substr(start, end - start);
        item = item.substr(0, item.find(u'='));
        while (!item.empty() && (item.front() == u' ' || item.front() == u'\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == u' ' || item.back() == u'\t'))
            item.remove_suffix(1);
        if (EqualsNoCase(item, directive)) return true;
        start = end + 1;
    }
    return false;
}

class HttpLoader {
public:
    explicit HttpLoader(std::weak_ptr<Browser> browser) : browser_(std::move(browser)) {}

    // The page at the address, following its server's redirects as a browser does: at most kMaxRedirects
    // of them, to web addresses only, all within the one time-out.
    LoadedResource Load(std::u16string_view url) {
        const int64_t deadlineNs = CurrentClock().MonotonicNs() +
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(kTimeout).count();
        std::u16string address(url);
        for (int redirects = 0;; ++redirects) {
            std::optional<std::u16string> location;
            LoadedResource page = LoadOnce(address, deadlineNs, location);
            if (!location) {
                if (address != url) page.url = std::move(address);
                return page;
            }
            const std::u16string next = ResolveUrl(address, *location);
            if (!Url::Parse(next).IsHttp()) {
                Trace(u"The page " + address + u" redirects to " + next + u", which is no web address.");
                return Failed(0);
            }
            if (redirects == kMaxRedirects) {
                Trace(u"The page " + std::u16string(url) + u" redirects more than " +
                      ToU16(int64_t{kMaxRedirects}) + u" times.");
                return Failed(0);
            }
            address = next;
        }
    }

private:
    // One request: the page, or (`location`) the address its server redirects to.
    LoadedResource LoadOnce(std::u16string_view url, int64_t deadlineNs,
                            std::optional<std::u16string>& location) {
        const std::shared_ptr<Browser> browser = browser_.lock();
        if (!browser) return {};
        const int64_t leftMs = (deadlineNs - CurrentClock().MonotonicNs()) / 1000000;
        if (leftMs <= 0) {
            Trace(u"The page " + std::u16string(url) + u" could not be loaded in time.");
            return Failed(0);
        }
        UrlComponents parts;
        if (CrackUrl(url, parts) != ERROR_SUCCESS) return {};  // about:blank and the like
        if (!session_ || session_->userAgent() != browser->UserAgent()) {
            connections_.clear();  // they belong to the session
            session_ = std::make_unique<InternetSession>(browser->UserAgent());
        }
        HttpConnection& connection = ConnectionTo(parts);
        HttpRequest request(connection, u"GET", parts.pathAndQuery,
                            (parts.secure ? kHttpRequestSecure : 0) | kHttpRequestNoCookies);
        request.SetTimeout(std::chrono::milliseconds(leftMs));
        const std::u16string cookies = browser->Cookies().CookiesForUrl(url);
        if (!cookies.empty()) (void)request.AddHeader(u"Cookie: " + cookies);
        DWORD error = request.Send("");
        std::string body;
        while (error == ERROR_SUCCESS) {
            char buffer[16384];
            size_t read = 0;
            error = request.Read(buffer, read);
            if (error != ERROR_SUCCESS || read == 0) break;
            if (body.size() + read > kMaxPageBytes) {
                Trace(u"The page " + std::u16string(url) + u" is too large to load.");
                return Failed(0);
            }
            body.append(buffer, read);
        }
        if (error != ERROR_SUCCESS) {
            Trace(u"The page " + std::u16string(url) + u" could not be loaded: " + request.ErrorText());
            connections_.erase(Key(parts));  // a broken connection is not used again
            return Failed(0);
        }
        bool storable = true;
        std::u16string contentType;
        bool attachment = false;
        if (const std::optional<std::u16string> raw = request.RawHeaders()) {
            for (const std::u16string& cookie : HeaderValues(*raw, u"Set-Cookie"))
                (void)browser->Cookies().SetCookie(url, cookie, CookieJar::Access::Http);
            for (const std::u16string& control : HeaderValues(*raw, u"Cache-Control"))
                storable = storable && !HasDirective(control, u"no-store");
            for (const std::u16string& type : HeaderValues(*raw, u"Content-Type"))
                contentType = type;
            // "attachment", or "attachment; filename=...": the disposition's type comes first.
            for (const std::u16string& disposition : HeaderValues(*raw, u"Content-Disposition")) {
                std::u16string_view type = std::u16string_view(disposition).substr(0, disposition.find(u';'));
                while (!type.empty() && (type.back() == u' ' || type.back() == u'\t'))
                    type.remove_suffix(1);
                attachment = attachment || EqualsNoCase(type, u"attachment");
            }
        }
        if (IsRedirect(request.StatusCode())) {
            if (const std::optional<std::u16string> raw = request.RawHeaders()) {
                const std::vector<std::u16string> targets = HeaderValues(*raw, u"Location");
                if (!targets.empty() && !targets.back().empty()) {
                    location = targets.back();
                    return {};
                }
            }
        }
        LoadedResource page;
        if (request.StatusCode() != 200) {
            Trace(u"The page " + std::u16string(url) + u" answered the status " +
                  ToU16(request.StatusCode()) + u".");
            // The server's own page for the error is what the user sees of it, when it sent one.
            page = Failed(request.StatusCode());
            if (body.empty()) return page;
        }
        if (IsWellFormedUtf8(body)) {
            page.utf8 = std::move(body);
        } else {
            page.text = FromUtf8(body);  // its broken sequences replaced, as the parser then reads them
        }
        page.storable = storable;
        page.contentType = std::move(contentType);
        page.attachment = attachment;
        return page;
    }

    // No page, with the server's status, or the browser's own code without one.
    static LoadedResource Failed(int32_t status) {
        LoadedResource failed;
        failed.status = status > 0 ? status : kNavigationStatusDownloadFailed;
        return failed;
    }

    static std::u16string Key(const UrlComponents& parts) {
        return (parts.secure ? u"https://" : u"http://") + parts.host + u":" + ToU16(parts.port);
    }

    HttpConnection& ConnectionTo(const UrlComponents& parts) {
        std::unique_ptr<HttpConnection>& connection = connections_[Key(parts)];
        if (!connection) connection = std::make_unique<HttpConnection>(*session_, parts.host, parts.port);
        return *connection;
    }

    std::weak_ptr<Browser> browser_;
    std::unique_ptr<InternetSession> session_;
    std::map<std::u16string, std::unique_ptr<HttpConnection>> connections_;
};

}  // namespace

Browser::ResourceLoader HttpResourceLoader(const std::shared_ptr<Browser>& browser) {
    auto loader = std::make_shared<HttpLoader>(browser);
    return [loader](std::u16string_view url) { return loader->Load(url); };
}

}  // namespace platform
