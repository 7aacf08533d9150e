// Signing on, the start page and signing off: the sign-on form checked against the store's users, the
// session cookie, and the first reply whose object info starts the application on the client.
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "foundation/axutil.h"
#include "platform/base/text.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

using webengine::WebEngine;

}  // namespace

Reply SignOnPage(std::string_view message, int status) {
    std::string html =
        "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>Sign on - Karvel Sample "
        "CRM</title></head>\n"
        "<body>\n<h1>Karvel Sample CRM</h1>\n";
    if (!message.empty()) html += "<p class=\"message\">" + Html(message) + "</p>\n";
    html +=
        "<form method=\"post\" action=\"start.zor\">\n"
        "<input type=\"hidden\" name=\"ZORCmd\" value=\"Login\">\n"
        "<label>User name <input type=\"text\" name=\"ZORUserName\" autocomplete=\"username\"></label>\n"
        "<label>Password <input type=\"password\" name=\"ZORPassword\" "
        "autocomplete=\"current-password\"></label>\n"
        "<input type=\"submit\" value=\"Sign on\">\n</form>\n</body>\n</html>\n";
    return Reply::Html(std::move(html)).HttpStatus(status).Header("Cache-Control", "no-store");
}

Reply PlainStartPage(const Request&, const std::u16string& firstReply) {
    // The escaped string breaks up "</" too, which would otherwise end the script element.
    return Reply::Html(
               "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>Karvel Sample CRM</title>\n"
               "<script>var _zorFirstReply = \"" +
               U8(CKXAxUtil::EscapeJSString(firstReply, false)) +
               "\";</script>\n</head>\n<body>\n</body>\n</html>\n")
        .Header("Cache-Control", "no-store");
}

Reply SampleApplication::Impl::Login(const Request& request) {
    // The password travels only in a posted body, never in an address that logs and histories keep.
    if (request.method != "POST" || request.query.find("ZORPassword") != std::string::npos)
        return SignOnPage("Sign on with the form.", 400);
    const std::string login = Form(request, u"ZORUserName");
    const std::string password = Form(request, u"ZORPassword");
    const std::optional<int64_t> user = store.CheckPassword(login, password);
    if (!user) return SignOnPage("The user name or the password is not correct.", 401);
    const std::string id = sessions.Create(*user);
    const std::optional<SessionRecord> session = sessions.Resume(id);
    SessionState& state = states[session->key];
    state = SessionState{};
    state.userId = *user;
    Reply page = startPage(request, FirstReply(request, state, *session));
    page.Header("Set-Cookie",
                std::string(Sessions::kCookieName) + "=" + id + "; Path=/karvel/; SameSite=Strict");
    return page;
}

Reply SampleApplication::Impl::Logoff(const std::string& id) {
    if (const std::optional<std::string> key = sessions.End(id)) states.erase(*key);
    return SignOnPage("You have signed off.")
        .Header("Set-Cookie",
                std::string(Sessions::kCookieName) + "=; Path=/karvel/; Max-Age=0; SameSite=Strict");
}

std::u16string SampleApplication::Impl::PageUrl(const Request& request) const {
    return U16("http://" + request.Header("Host").value_or("127.0.0.1") + std::string(WebEngine::kPagePath));
}

// The client's settings as the configuration asks for them: a synchronous trace log file (rotated at
// 10 MB, three old logs kept), the cancel time-out of cancelable requests and the timer of going to
// views, popups and record operations.
void SampleApplication::Impl::AddClientSettings(CKXAxPropertySet& api) const {
    const ClientSettings& client = options.client;
    if (!client.logFolder.empty()) {
        api.AddChild(MakeSet(
            u"clp", {{u"cltm", u"2"}, {u"cld", U16(client.logFolder)}, {u"clfs", u"10"}, {u"clac", u"3"}}));
    }
    if (client.cancelTimeoutSeconds >= 0) api.SetProperty(u"cqt", Number(client.cancelTimeoutSeconds));
    if (client.tabIcons) api.SetProperty(u"dsti", u"1");
    if (client.logoffOnDomainChange) api.SetProperty(u"lodc", u"1");
    if (!client.timingsFile.empty()) {
        api.AddChild(MakeSet(u"nt", {{u"plg", U16(client.timingsFile)},
                                     {u"GotoView", u"1"},
                                     {u"PopupApplet", u"1"},
                                     {u"InvokeMethod:NewRecord", u"1"},
                                     {u"InvokeMethod:WriteRecord", u"1"}}));
    }
}

// The reply whose object info starts the application: the session settings, the string cache, the
// locale, the layout cache and the row-counter texts.
std::u16string SampleApplication::Impl::FirstReply(const Request& request, const SessionState& state,
                                                   const SessionRecord& session) {
    Statement user = store.db().Prepare("SELECT login, full_name FROM users WHERE id = ?1");
    user.Bind(1, state.userId);
    user.Step();
    CKXAxPropertySet api = MakeSet(u"api", {{u"pu", PageUrl(request)},
                                            {u"ckn", U16(Sessions::kCookieName)},
                                            {u"UC", u"1"},
                                            {u"KRN", u"1"},
                                            {u"rqc", platform::ToU16(session.requestCount)},
                                            {u"n", u"Karvel Sample CRM"},
                                            {u"tt", u"Karvel Sample CRM"},
                                            {u"ui", U16(user.Text(0))},
                                            // The session travels in its cookie; this names it in
                                            // the client's logs and cannot be replayed.
                                            {u"_sn", U16(std::string_view(session.key).substr(0, 16))},
                                            {u"lt", U16(StoreNow())},
                                            {u"vfn", u"_zorclient._zorcontent._zorview"},
                                            // The popup window's name: forms open their answers there.
                                            {u"phn", u"_zorpopup"},
                                            // Where the client makes the shadows views declare.
                                            {u"vsf", u"_zor._zorshadow"}});
    CKXAtlStringArray texts;
    for (const std::u16string& text : strings.texts())
        texts.Add(text);
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(texts, encoded);
    api.AddChild(MakeSet(u"sc", {{u"v", encoded}}));
    for (const auto& [name, text] :
         std::initializer_list<std::pair<std::u16string_view, std::u16string_view>>{
             {u"Form Row Counter Total Known", u"%1 of %2"},
             {u"Form Row Counter Total Unknown", u"%1 of %2+"},
             {u"List Row Counter Total Known", u"%1 - %2 of %3"},
             {u"List Row Counter Total Unknown", u"%1 - %2 of %3+"},
             {u"No Records", u"No Records"}})
        api.AddChild(MakeSet(u"rct", {{u"n", std::u16string(name)}, {u"v", std::u16string(text)}}));
    AddClientSettings(api);
    const std::u16string host = U16("http://" + request.Header("Host").value_or("127.0.0.1"));
    for (CKXAxPropertySet& map : IconMaps(host + U16(kPicturePath)))
        api.AddChild(std::move(map));
    api.AddChild(MakeSet(u"nl"))->AddChild(LocaleInfo(store.db(), state.userId));
    api.AddChild(MakeSet(u"ncm", {{u"msz", u"3"}}));
    // The start page's sheet that gives the lists their look.
    api.AddChild(MakeSet(u"ss", {{u"v", u"zorctl.css"}}));
    // The navigation controls' manager: the screen bar's tabs, and the query box of the views that
    // offer queries.
    api.AddChild(MakeSet(u"nncm"))->AddChild(ScreenBarInfo(*definitions, host + U16(kPicturePath)));
    if (options.browserCheck) {
        api.SetProperty(u"vs", u"8.1.0");
        // Printed backgrounds and the browser update Q832894 are required, file download is not.
        api.AddChild(
            MakeSet(u"chc", {{u"hcpbgc", u"required"}, {u"hcfd", u"optional"}, {u"hcq832894", u"required"}}));
    }
    CKXAxPropertySet reply =
        MakeSet(u"", {{u"ZORC", platform::ToU16(session.requestCount)}, {u"Status", u"Completed"}});
    reply.AddChild(api);
    std::u16string text;
    reply.EncodeAsString(text, false);
    return text;
}

}  // namespace sample
