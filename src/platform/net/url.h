// Splitting a URL into what an HTTP connection and request need: the scheme, the host and port to
// connect to, and the path with its query that names the resource. Only http and https are accepted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/internet_errors.h"

namespace platform {

struct UrlComponents {
    bool secure = false;  // https
    std::u16string host;  // without the brackets of an IPv6 literal
    uint16_t port = 0;    // the scheme's default (80 or 443) when the URL names none
    // The path with its query part ("/start.zor?KRN=4"); "/" when the URL has no path. The fragment is
    // dropped: it never travels.
    std::u16string pathAndQuery;
};

// The size limits of the buffers the client has always cracked URLs into.
inline constexpr size_t kMaxUrlHostLength = 256;
inline constexpr size_t kMaxUrlPathLength = 2048;

// Answers 0 and fills `components`, or ERROR_INTERNET_UNRECOGNIZED_SCHEME for a scheme other than http
// and https, ERROR_INTERNET_INVALID_URL for a malformed URL, ERROR_INSUFFICIENT_BUFFER for a host or path
// beyond the limits above. User names and passwords in the URL are ignored.
DWORD CrackUrl(std::u16string_view url, UrlComponents& components);

}  // namespace platform
