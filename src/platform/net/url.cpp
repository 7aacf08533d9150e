/*
 * Cuts a URL from left to right: the scheme picks the default port, the fragment is dropped, and
 * the first '/' or '?' parts the server from the path. User information comes off before host and
 * port are told apart. The pieces gather in a local value that is moved out at the very end, so an
 * error leaves the caller's components as they were.
 */
#include "platform/net/url.h"

#include "platform/base/text.h"

namespace platform {

namespace {

bool IsControlOrSpace(char16_t c) { return c <= u' ' || c == 0x7F; }

// Five characters at most keep the sum within 99999, so it cannot overflow before the range check.
// Empty text, "0" and "65536" fail without touching `port`; leading zeros pass, so "00080" gives
// 80.
bool ParsePort(std::u16string_view text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

DWORD CrackUrl(std::u16string_view url, UrlComponents& components) {
    const size_t schemeEnd = url.find(u"://");
    if (schemeEnd == std::u16string_view::npos) {
        // "mailto:x" has a scheme, "example.com/x" has none: neither is a URL the client can post to.
        return url.find(u':') == std::u16string_view::npos ? ERROR_INTERNET_INVALID_URL
                                                           : ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
    const std::u16string_view scheme = url.substr(0, schemeEnd);
    UrlComponents result;
    if (EqualsNoCase(scheme, u"https")) {
        result.secure = true;
        result.port = 443;
    } else if (EqualsNoCase(scheme, u"http")) {
        result.port = 80;
    } else {
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }

    std::u16string_view rest = url.substr(schemeEnd + 3);
    if (const size_t fragment = rest.find(u'#'); fragment != std::u16string_view::npos)
        rest = rest.substr(0, fragment);
    for (char16_t c : rest) {
        if (IsControlOrSpace(c)) return ERROR_INTERNET_INVALID_URL;
    }
    const size_t authorityEnd = rest.find_first_of(u"/?");
    std::u16string_view authority = rest.substr(0, authorityEnd);
    std::u16string_view path = authorityEnd == std::u16string_view::npos ? u"" : rest.substr(authorityEnd);
    if (const size_t at = authority.rfind(u'@'); at != std::u16string_view::npos)
        authority = authority.substr(at + 1);

    std::u16string_view host = authority;
    std::u16string_view portText;
    bool hasPort = false;
    // The colons inside brackets are part of the address, so a port is looked for only after ']':
    // "[::1]:8080" gives the host "::1" and the port text "8080".
    if (!authority.empty() && authority.front() == u'[') {
        const size_t close = authority.find(u']');
        if (close == std::u16string_view::npos) return ERROR_INTERNET_INVALID_URL;
        host = authority.substr(1, close - 1);
        const std::u16string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != u':') return ERROR_INTERNET_INVALID_URL;
            portText = after.substr(1);
            hasPort = true;
        }
    } else if (const size_t colon = authority.rfind(u':'); colon != std::u16string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
        hasPort = true;
    }
    if (host.empty() || host.find_first_of(u"[]@") != std::u16string_view::npos)
        return ERROR_INTERNET_INVALID_URL;
    // A colon with nothing after it fails here too, since the port text is then empty.
    if (hasPort && !ParsePort(portText, result.port)) return ERROR_INTERNET_INVALID_URL;
    if (host.size() >= kMaxUrlHostLength) return ERROR_INSUFFICIENT_BUFFER;

    result.host = host;
    // "?a=1" becomes "/?a=1"; the added slash counts towards the limit checked next.
    result.pathAndQuery =
        path.empty() || path.front() == u'?' ? u"/" + std::u16string(path) : std::u16string(path);
    if (result.pathAndQuery.size() >= kMaxUrlPathLength) return ERROR_INSUFFICIENT_BUFFER;
    components = std::move(result);
    return 0;
}

}  // namespace platform
