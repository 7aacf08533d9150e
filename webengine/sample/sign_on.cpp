/*
 * Posts the sign-on form's three fields to the page's address and cuts the session cookie out of
 * the reply. A property set encodes the body, one blocking request carries it, and any step that
 * fails ends in nullopt without telling which.
 */
#include "webengine/sample/sign_on.h"

#include "foundation/axprops.h"
#include "platform/net/http.h"
#include "platform/net/url.h"
#include "webengine/sample/sessions.h"

namespace sample {

std::optional<std::u16string> SignOn(std::u16string_view pageUrl, std::u16string_view user,
                                     std::u16string_view password, std::chrono::milliseconds timeout) {
    platform::UrlComponents components;
    if (platform::CrackUrl(pageUrl, components) != 0) return std::nullopt;
    CKXAxPropertySet form;
    // These names must match what Login reads; it also answers 400 to a password in the address,
    // hence the posted body.
    form.SetProperty(u"ZORCmd", u"Login");
    form.SetProperty(u"ZORUserName", user);
    form.SetProperty(u"ZORPassword", password);
    std::u16string body;
    if (!form.GetQueryString(body)) return std::nullopt;

    platform::InternetSession session(u"Karvel sign-on");
    platform::HttpConnection connection(session, components.host, components.port);
    platform::HttpRequest request(
        connection, u"POST", components.pathAndQuery,
        platform::kHttpRequestNoCookies | (components.secure ? platform::kHttpRequestSecure : 0));
    request.SetTimeout(timeout);
    request.AddHeader(u"Content-Type: application/x-www-form-urlencoded");
    std::string utf8;
    for (char16_t c : body)
        utf8 += static_cast<char>(c);  // the query text is ASCII: every other character is escaped
    // A refused password still brings back a page, but with status 401, so the status has to be
    // checked.
    if (request.Send(utf8) != 0 || request.StatusCode() != 200) return std::nullopt;
    const std::optional<std::u16string> cookie = request.Header(u"Set-Cookie");
    const std::u16string name =
        std::u16string(Sessions::kCookieName.begin(), Sessions::kCookieName.end()) + u"=";
    if (!cookie || !cookie->starts_with(name)) return std::nullopt;
    // Drops the attributes: "KarvelSession=ab; Path=/karvel/" becomes "KarvelSession=ab". Without
    // a ";" the whole text is kept.
    return cookie->substr(0, cookie->find(u';'));
}

}  // namespace sample
