/*
 * Keeps cookies in memory and builds the cookie text for an address. SetCookie parses and checks
 * its text before it takes mutex_, then replaces, removes or adds an entry; GetCookieText and
 * Count clear out expired entries under the lock before they read. Script access can neither read,
 * set nor replace an HttpOnly cookie. The created number, drawn from a counter, gives the age
 * order used both to evict cookies and to sort the output.
 */
#include "platform/page/cookie_jar.h"

#include <algorithm>
#include <array>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/page/url.h"

namespace platform {

namespace {

std::u16string_view TrimSpacesAndTabs(std::u16string_view text) {
    // The result is a view into the argument, so it lives no longer than the text passed in.
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The default path of a cookie set for `path`: its directory, or "/".
std::u16string DefaultPath(std::u16string_view path) {
    if (path.empty() || path[0] != u'/') return u"/";
    // "/shop/cart" gives "/shop", while "/shop" has its only slash at the start and gives "/".
    const size_t lastSlash = path.rfind(u'/');
    if (lastSlash == 0) return u"/";
    return std::u16string(path.substr(0, lastSlash));
}

bool DomainMatches(std::u16string_view host, std::u16string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == u'.';
}

bool PathMatches(std::u16string_view requestPath, std::u16string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    // "/shop" covers "/shop/cart" but not "/shopping". The index is in range, since an equal path
    // has returned already and the request path must be longer here.
    return cookiePath.ends_with(u'/') || requestPath[cookiePath.size()] == u'/';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads one to `maxDigits` digits at the start of the token; nullopt otherwise. `rest` takes what follows.
std::optional<int> ReadDigits(std::u16string_view token, size_t minDigits, size_t maxDigits,
                              std::u16string_view* rest) {
    size_t count = 0;
    int value = 0;
    while (count < token.size() && IsDigit(token[count])) {
        // A run of digits that is too long fails as a whole instead of being cut, so "2021" is not
        // read as day 20 and stays free for the year.
        if (count == maxDigits) return std::nullopt;
        value = value * 10 + (token[count] - u'0');
        ++count;
    }
    if (count < minDigits) return std::nullopt;
    *rest = token.substr(count);
    return value;
}

}  // namespace

// The algorithm of RFC 6265 section 5.1.1: tokens between delimiters, each read as the first of time,
// day of month, month and year that it can be.
std::optional<int64_t> CookieJar::ParseCookieDate(std::u16string_view text) {
    // The colon is not a delimiter, which keeps "10:18:14" in one token, while the hyphen is, so
    // "09-Jun-2021" falls into three.
    const auto isDelimiter = [](char16_t c) {
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
               (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    };
    static constexpr std::array<std::u16string_view, 12> kMonths = {
        u"jan", u"feb", u"mar", u"apr", u"may", u"jun", u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};

    // Each field is filled once, by the first token that fits. In "Wed, 09 Jun 2021 10:18:14 GMT",
    // "Wed" fits nothing and is skipped, "09" becomes the day, "Jun" month 6, "2021" the year and
    // the next token the time. As day is tried before year, a two-digit year is recognised only
    // after the day.
    std::optional<int> hour, minute, second, day, month, year;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isDelimiter(text[at]))
            ++at;
        size_t end = at;
        while (end < text.size() && !isDelimiter(text[end]))
            ++end;
        const std::u16string_view token = text.substr(at, end - at);
        at = end;
        // Delimiters at the end of the text leave an empty token.
        if (token.empty()) continue;

        std::u16string_view rest;
        if (!hour) {
            // hh:mm:ss, each of one or two digits, anything after the seconds ignored.
            std::u16string_view afterHour, afterMinute;
            const auto h = ReadDigits(token, 1, 2, &afterHour);
            if (h && afterHour.starts_with(u':')) {
                const auto m = ReadDigits(afterHour.substr(1), 1, 2, &afterMinute);
                if (m && afterMinute.starts_with(u':')) {
                    const auto s = ReadDigits(afterMinute.substr(1), 1, 2, &rest);
                    if (s && (rest.empty() || !IsDigit(rest[0]))) {
                        hour = h, minute = m, second = s;
                        continue;
                    }
                }
            }
        }
        if (!day) {
            const auto d = ReadDigits(token, 1, 2, &rest);
            if (d && (rest.empty() || !IsDigit(rest[0]))) {
                day = d;
                continue;
            }
        }
        if (!month && token.size() >= 3) {
            const std::u16string prefix = ToLower(token.substr(0, 3));
            const auto found = std::find(kMonths.begin(), kMonths.end(), prefix);
            if (found != kMonths.end()) {
                month = static_cast<int>(found - kMonths.begin()) + 1;
                continue;
            }
        }
        if (!year) {
            const auto y = ReadDigits(token, 2, 4, &rest);
            if (y && (rest.empty() || !IsDigit(rest[0]))) {
                year = y;
                continue;
            }
        }
    }
    if (!hour || !day || !month || !year) return std::nullopt;
    // Two-digit years are placed between 1970 and 2069: 99 becomes 1999 and 21 becomes 2021.
    int fullYear = *year;
    if (fullYear >= 70 && fullYear <= 99) fullYear += 1900;
    if (fullYear >= 0 && fullYear <= 69) fullYear += 2000;
    // The month needs no test, as it comes from a position in kMonths and is always 1 to 12.
    if (*day < 1 || *day > 31 || fullYear < 1601 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    SystemTime time;
    time.year = fullYear;
    time.month = *month;
    time.day = *day;
    time.hour = *hour;
    time.minute = *minute;
    time.second = *second;
    return Clock::Compose(time);
}

bool CookieJar::SetCookie(std::u16string_view url, std::u16string_view text, Access access) {
    const Url address = Url::Parse(url);
    const int64_t now = CurrentClock().UnixTimeMs();

    const size_t firstSemicolon = text.find(u';');
    const std::u16string_view pair = text.substr(0, firstSemicolon);
    const size_t equals = pair.find(u'=');
    // Text without an equals sign before the first semicolon is refused, not taken as a nameless
    // cookie.
    if (equals == std::u16string_view::npos) return false;
    Cookie cookie;
    cookie.name = std::u16string(TrimSpacesAndTabs(pair.substr(0, equals)));
    cookie.value = std::u16string(TrimSpacesAndTabs(pair.substr(equals + 1)));
    if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaxCookieChars) return false;
    // Host and default path apply unless a Domain or Path attribute below replaces them.
    cookie.domain = address.host;
    cookie.path = DefaultPath(address.path);

    std::optional<int64_t> maxAgeExpiry;
    std::optional<int64_t> expires;
    std::u16string_view attributes =
        firstSemicolon == std::u16string_view::npos ? std::u16string_view() : text.substr(firstSemicolon + 1);
    // Unknown attributes are skipped, and when one is repeated the later usable value wins.
    while (!attributes.empty()) {
        const size_t semicolon = attributes.find(u';');
        const std::u16string_view attribute = attributes.substr(0, semicolon);
        attributes =
            semicolon == std::u16string_view::npos ? std::u16string_view() : attributes.substr(semicolon + 1);
        const size_t eq = attribute.find(u'=');
        const std::u16string name = ToLower(TrimSpacesAndTabs(attribute.substr(0, eq)));
        const std::u16string_view value =
            eq == std::u16string_view::npos ? u"" : TrimSpacesAndTabs(attribute.substr(eq + 1));
        if (name == u"expires") {
            // A date that cannot be read leaves the cookie without an expiry, even if an earlier
            // Expires was valid.
            expires = ParseCookieDate(value);
        } else if (name == u"max-age") {
            // Zero or less becomes the earliest possible time, so the cookie counts as expired at
            // once. Otherwise 3600 seconds become now plus 3,600,000 ms; the cap before the
            // multiplication keeps the product near half the range of int64_t, which leaves room
            // to add now.
            if (const auto seconds = ParseInt64(value)) {
                maxAgeExpiry =
                    *seconds <= 0 ? INT64_MIN : now + std::min<int64_t>(*seconds, INT64_MAX / 2000) * 1000;
            }
        } else if (name == u"domain") {
            std::u16string_view domain = value;
            // ".example.com" and "example.com" mean the same domain.
            if (domain.starts_with(u'.')) domain.remove_prefix(1);
            if (!domain.empty()) {
                const std::u16string lower = ToLower(domain);
                // A host may name itself or a parent domain; for any other domain the whole cookie
                // is refused, not just the attribute.
                if (!DomainMatches(address.host, lower)) return false;
                cookie.domain = lower;
                cookie.hostOnly = false;
            }
        } else if (name == u"path") {
            // A path that does not begin with a slash is ignored and the path found so far stays.
            if (value.starts_with(u'/')) cookie.path = std::u16string(value);
        } else if (name == u"secure") {
            cookie.secure = true;
        } else if (name == u"httponly") {
            cookie.httpOnly = true;
        }
    }
    // Tested after the loop because HttpOnly may stand anywhere among the attributes.
    if (access == Access::Script && cookie.httpOnly) return false;
    if (cookie.path.size() > kMaxCookiePathChars) return false;
    // Max-Age wins over Expires, whichever came first in the text.
    cookie.expiresMs = maxAgeExpiry ? maxAgeExpiry : expires;

    std::lock_guard lock(mutex_);
    // These four fields together identify a cookie. One set with Domain=example.com and a
    // host-only one from example.com are therefore separate entries, even with the same name and
    // path.
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path &&
               c.hostOnly == cookie.hostOnly;
    });
    // Script is stopped here even when its own text does not say HttpOnly; otherwise it could
    // overwrite or delete a cookie it cannot read.
    if (same != cookies_.end() && same->httpOnly && access == Access::Script) return false;
    // Setting a cookie that has already expired is how one is deleted: a stored match is erased,
    // and without a match nothing is added.
    const bool expired = cookie.expiresMs && *cookie.expiresMs <= now;
    if (same != cookies_.end()) {
        if (expired) {
            cookies_.erase(same);
        } else {
            // An updated cookie keeps its age, so it moves neither in the output nor in the order
            // of eviction.
            cookie.created = same->created;
            *same = std::move(cookie);
        }
        return true;
    }
    if (!expired) {
        // A new cookie past the domain's or the jar's bound takes the place of the oldest.
        const auto oldest = [this](auto belongs) {
            auto found = cookies_.end();
            for (auto c = cookies_.begin(); c != cookies_.end(); ++c)
                if (belongs(*c) && (found == cookies_.end() || c->created < found->created)) found = c;
            return found;
        };
        const auto sameDomain = [&cookie](const Cookie& c) { return c.domain == cookie.domain; };
        // Room is made before the new cookie is added, hence the >= tests. The domain's own bound
        // goes first, as the cookie it evicts may already bring the whole jar under its limit.
        if (static_cast<size_t>(std::count_if(cookies_.begin(), cookies_.end(), sameDomain)) >=
            kMaxCookiesPerDomain)
            cookies_.erase(oldest(sameDomain));
        if (cookies_.size() >= kMaxCookies) cookies_.erase(oldest([](const Cookie&) { return true; }));
        cookie.created = nextCreated_++;
        cookies_.push_back(std::move(cookie));
    }
    return true;
}

void CookieJar::RemoveExpired(int64_t nowMs) const {
    // The caller must hold mutex_. A cookie whose expiry equals the current time is gone, the same
    // rule SetCookie applies.
    std::erase_if(cookies_, [nowMs](const Cookie& c) { return c.expiresMs && *c.expiresMs <= nowMs; });
}

std::u16string CookieJar::GetCookieText(std::u16string_view url, Access access) const {
    const Url address = Url::Parse(url);
    // An address without a path is matched as "/", so cookies stored for the root still apply.
    const std::u16string path = address.path.empty() ? u"/" : address.path;
    std::lock_guard lock(mutex_);
    RemoveExpired(CurrentClock().UnixTimeMs());
    // The pointers lead into cookies_ and stay valid because the lock is held and the list is not
    // changed again before the return.
    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : cookies_) {
        // A host-only cookie needs exactly its own host; one set with a Domain attribute also goes
        // to subdomains.
        const bool hostMatches =
            cookie.hostOnly ? cookie.domain == address.host : DomainMatches(address.host, cookie.domain);
        if (!hostMatches || !PathMatches(path, cookie.path)) continue;
        if (cookie.secure && address.scheme != u"https") continue;
        if (cookie.httpOnly && access == Access::Script) continue;
        matching.push_back(&cookie);
    }
    // Longer paths come first and older cookies before newer ones of equal path length, so a
    // cookie for "/shop" precedes one for "/".
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::u16string text;
    for (const Cookie* cookie : matching) {
        if (!text.empty()) text += u"; ";
        text += cookie->name + u"=" + cookie->value;
    }
    return text;
}

size_t CookieJar::Count() const {
    std::lock_guard lock(mutex_);
    // Expired cookies are dropped first, so they are not counted.
    RemoveExpired(CurrentClock().UnixTimeMs());
    return cookies_.size();
}

void CookieJar::Clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

std::u16string CookieJar::CookiesForUrl(std::u16string_view url) const {
    // Asks with HTTP access, so the text includes HttpOnly cookies and must not be handed to
    // script.
    return GetCookieText(url, Access::Http);
}

}  // namespace platform
