/*
 * Checks how a URL is taken apart into scheme, host, port and path, and which error a refused one
 * gives. Both tests run a table of cases through CrackUrl, which returns 0 or an error code and
 * fills a UrlComponents on success.
 */
#include "platform/net/url.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/text.h"

namespace {

using platform::CrackUrl;
using platform::UrlComponents;

TEST(CrackUrl, SplitsHttpAndHttpsUrls) {
    struct Case {
        std::u16string url;
        bool secure;
        std::u16string host;
        uint16_t port;
        std::u16string path;
    };
    // A missing port becomes 80 or 443 by scheme, and a missing path becomes a slash, even before
    // a query: :81?x=1#top gives /?x=1. Fragments, user names and passwords are dropped, and an
    // IPv6 host loses its brackets.
    const Case cases[] = {
        {u"http://crm.example.com/karvel/start.zor?KRN=4", false, u"crm.example.com", 80,
         u"/karvel/start.zor?KRN=4"},
        {u"HTTPS://crm.example.com:8443/a", true, u"crm.example.com", 8443, u"/a"},
        {u"https://crm.example.com", true, u"crm.example.com", 443, u"/"},
        {u"http://127.0.0.1:81?x=1#top", false, u"127.0.0.1", 81, u"/?x=1"},
        {u"http://user:secret@[::1]:8080/p#frag", false, u"::1", 8080, u"/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.url));
        UrlComponents parts;
        ASSERT_EQ(CrackUrl(c.url, parts), 0u);
        EXPECT_EQ(parts.secure, c.secure);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.pathAndQuery, c.path);
    }
}

TEST(CrackUrl, RefusesOtherSchemesAndMalformedUrls) {
    // Ports must lie in 1 to 65535, so 0 and 65536 both fail. The last two cases are well formed
    // but too long: a host of 256 characters, and a path of 2048 counting its slash.
    const std::pair<std::u16string, DWORD> cases[] = {
        {u"ftp://host/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"javascript:alert(1)", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"host/path", ERROR_INTERNET_INVALID_URL},
        {u"http:///path", ERROR_INTERNET_INVALID_URL},
        {u"http://host:0/", ERROR_INTERNET_INVALID_URL},
        {u"http://host:65536/", ERROR_INTERNET_INVALID_URL},
        {u"http://host:8x/", ERROR_INTERNET_INVALID_URL},
        {u"http://ho st/", ERROR_INTERNET_INVALID_URL},
        {u"http://host/a\r\nX: y", ERROR_INTERNET_INVALID_URL},
        {u"http://[::1/", ERROR_INTERNET_INVALID_URL},
        {u"http://" + std::u16string(256, u'h') + u"/", ERROR_INSUFFICIENT_BUFFER},
        {u"http://host/" + std::u16string(2047, u'p'), ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& [url, error] : cases) {
        SCOPED_TRACE(platform::ToUtf8(url));
        UrlComponents parts;
        // A marker set beforehand shows that a failed call leaves the caller's host alone.
        parts.host = u"untouched";
        EXPECT_EQ(CrackUrl(url, parts), error);
        EXPECT_EQ(parts.host, u"untouched");
    }
}

}  // namespace
