// Where HTTP requests find the page's stored cookies. The HTTP library the client was written for shared
// the browser's cookie store and added the cookies for a request's URL by itself; here the page model's
// cookie jar stands behind this seam, installed for the whole process. With none installed, requests
// carry only the cookies their callers set.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class CookieSource {
public:
    virtual ~CookieSource() = default;
    // The "name=value; name2=value2" text of the cookies a page would send to this URL; empty for none.
    // Called from every thread that sends requests, so implementations must be thread-safe.
    virtual std::u16string CookiesForUrl(std::u16string_view url) const = 0;
};

// nullptr when no cookie store is installed.
CookieSource* CurrentCookieSource();
void SetCurrentCookieSource(CookieSource* source);

class ScopedCookieSource {
public:
    explicit ScopedCookieSource(CookieSource& source) { SetCurrentCookieSource(&source); }
    ~ScopedCookieSource() { SetCurrentCookieSource(nullptr); }
    ScopedCookieSource(const ScopedCookieSource&) = delete;
    ScopedCookieSource& operator=(const ScopedCookieSource&) = delete;
};

}  // namespace platform
