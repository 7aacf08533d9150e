// The browser's cookie store: what documents write through their cookie property and read back as
// "a=b; c=d", and what goes out with HTTP requests. Cookies follow the usual rules: a cookie belongs to the
// host that set it (or to the domain it names) and to a path (by default the directory of the setting
// address), it lives until its expiry on the clock (a session cookie for the browser's life), a cookie
// whose expiry has passed is deleted, "secure" ones go only to https addresses, and "httponly" ones are
// neither read nor written by script. It is the cookie source of the HTTP transport (install it with
// ScopedCookieSource), which reads it from its own threads, so it locks. It keeps what a browser keeps, and
// no more for a page that writes cookies in a loop: a cookie's name and value hold at most kMaxCookieChars
// characters and its path kMaxCookiePathChars (a longer one is refused), a domain has at most
// kMaxCookiesPerDomain cookies and the jar kMaxCookies (past either, the oldest cookie goes).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/cookie_source.h"

namespace platform {

class CookieJar final : public CookieSource {
public:
    enum class Access { Script, Http };

    static constexpr size_t kMaxCookieChars = 4096;
    static constexpr size_t kMaxCookiePathChars = 1024;
    static constexpr size_t kMaxCookiesPerDomain = 50;
    static constexpr size_t kMaxCookies = 3000;

    // Stores one cookie from its text ("name=value; path=/; expires=...; max-age=...; domain=...; secure;
    // httponly") as set for the address `url`. An expiry in the past deletes the cookie of that name,
    // domain and path. False when the text is refused: no "=" in the first part, an empty name, a name and
    // value or a path longer than their bound, a domain that does not cover the address's host, or an
    // httponly cookie written by script.
    bool SetCookie(std::u16string_view url, std::u16string_view text, Access access = Access::Script);

    // The cookies for the address, as "name=value" joined by "; ": the longer paths first, then the
    // older cookies first.
    std::u16string GetCookieText(std::u16string_view url, Access access = Access::Script) const;

    size_t Count() const;
    void Clear();

    // The cookies that go with an HTTP request to the address (httponly ones included).
    std::u16string CookiesForUrl(std::u16string_view url) const override;

    // The time of a cookie date ("Wdy, DD Mon YYYY HH:MM:SS GMT" and the lenient forms browsers take) in
    // milliseconds since 1970, or nullopt when it is not a date.
    static std::optional<int64_t> ParseCookieDate(std::u16string_view text);

private:
    struct Cookie {
        std::u16string name;
        std::u16string value;
        std::u16string domain;  // lower case, without a leading "."
        bool hostOnly = true;
        std::u16string path;
        std::optional<int64_t> expiresMs;  // none: a session cookie
        bool secure = false;
        bool httpOnly = false;
        uint64_t created = 0;  // the order in which cookies were first stored
    };

    // Drops the cookies whose expiry has come; the caller holds the lock.
    void RemoveExpired(int64_t nowMs) const;

    mutable std::mutex mutex_;
    mutable std::vector<Cookie> cookies_;
    uint64_t nextCreated_ = 0;
};

}  // namespace platform
