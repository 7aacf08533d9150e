#include "webengine/sample/sample_application.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "foundation/axutil.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "webengine/sample/definitions.h"
#include "webengine/sample/pipeline.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/sessions.h"
#include "webengine/sample/tasks.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;
using webengine::WebEngine;

constexpr std::u16string_view kLocaleService = u"ZOR Locale Service";
constexpr std::u16string_view kTotalsService = u"Account Totals Service";
constexpr std::u16string_view kCommandService = u"ZOR Command Manager";
constexpr std::u16string_view kAlarmService = u"Alarm Service";
constexpr std::u16string_view kTaskAssistantService = u"Task Assistant UI Service";
constexpr int64_t kExpireEveryMs = 60 * 1000;
// The largest file an attachment may hold, and the longest name it is kept under (in bytes).
constexpr size_t kMaxAttachmentBytes = 16 * 1024 * 1024;
constexpr size_t kMaxAttachmentName = 255;
// The bars a chart draws at most.
constexpr int kChartBars = 10;

// A window handle as the application formats it ("%ld"): an optional minus and up to 19 digits.
bool IsWindowHandleText(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void ReplaceAll(std::string& text, std::string_view token, std::string_view by) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
        text.replace(at, token.size(), by);
}

std::string Form(const Request& request, std::u16string_view key) { return U8(request.Form(key)); }

std::u16string Property(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    set.GetProperty(name, value);
    return value;
}

Reply ErrorReply(std::string_view code, std::string_view message) {
    Node errors(u"Errors");
    errors.Add(Node(u"Error").Set(u"ErrCode", U16(code)).Set(u"ErrMsg", U16(message)));
    return Reply::Rpc().Status(u"Error").Add(errors);
}

// The answer to a request that carries no live session: the client ends its session, says why, and
// reloads the start page, which signs on again. No data is read for it.
Reply SessionEndedReply() {
    const std::u16string message = u"Your session has ended. Please sign on again.";
    return ErrorReply("SampleErrNoSession", U8(message))
        .Set(u"ERR", u"1")
        .Set(u"MSG", message)
        .Set(u"IsTimeout", u"1");
}

Reply SignOnPage(std::string_view message, int status = 200) {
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
    // Inside a script element "</" would end it, whatever the string around it.
    std::string literal = U8(CKXAxUtil::EscapeJSString(firstReply, false));
    for (size_t at = literal.find("</"); at != std::string::npos; at = literal.find("</", at + 3))
        literal.replace(at, 2, "<\\/");
    return Reply::Html(
               "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>Karvel Sample CRM</title>\n"
               "<script>var _zorFirstReply = \"" +
               U8(CKXAxUtil::EscapeJSString(firstReply, false)) +
               "\";</script>\n</head>\n<body>\n</body>\n</html>\n")
        .Header("Cache-Control", "no-store");
}

// The name an uploaded file is kept under: the last part of what the client sent (the whole local path
// of a picked file, URL-encoded). It only ever names a record, never a path on this machine; a name
// that is empty, "." or "..", too long or holds control characters is refused.
std::string AttachmentName(std::string_view sent) {
    std::string name = U8(CKXAxUtil::URLDecode(U16(sent)));
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    const bool control = std::any_of(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxAttachmentName || control)
        throw RequestError("SampleErrBadFileName", "The file's name cannot be kept.");
    return name;
}

bool HasMethod(std::u16string_view method, std::initializer_list<std::u16string_view> names) {
    return std::find(names.begin(), names.end(), method) != names.end();
}

// A value as the user saw it in a control, in the field's internal form: group separators and currency
// symbols go, and a phone number keeps its digits.
std::string FromControlText(const FieldDef& field, const std::string& text) {
    switch (field.type) {
        case FieldType::Number:
        case FieldType::Currency:
        case FieldType::Integer: {
            std::string number;
            for (char c : text) {
                if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-') number += c;
            }
            return number;
        }
        case FieldType::Phone: {
            if (text.find('\n') != std::string::npos) return text;
            std::string number = text.starts_with('+') ? "+" : "";
            for (char c : text) {
                if (std::isdigit(static_cast<unsigned char>(c))) number += c;
            }
            return number;
        }
        case FieldType::DateTime:
        case FieldType::UtcDateTime: {
            // The locale shows "MM/DD/YYYY hh:mm:ss AM"; the store reads the hour of the whole day.
            if (text.size() != 22 || text[19] != ' ' || text[13] != ':') return text;
            const std::string_view half = std::string_view(text).substr(20);
            if (half != "AM" && half != "PM") return text;
            const std::optional<int64_t> hour = platform::ParseInt64(platform::FromUtf8(text.substr(11, 2)));
            if (!hour || *hour < 1 || *hour > 12) return text;
            const int64_t whole = *hour % 12 + (half == "PM" ? 12 : 0);
            return text.substr(0, 11) + static_cast<char>('0' + whole / 10) +
                   static_cast<char>('0' + whole % 10) + text.substr(13, 6);
        }
        default:
            return text;
    }
}

}  // namespace

struct SampleApplication::Impl {
    explicit Impl(const SampleOptions& options)
        : options(options),
          store(options.database, options.store),
          sessions(store.db(), options.sessionIdleMs),
          definitions(Definitions::Load(options.definitions)) {
        // Every text that object info names by index is known before the first session starts.
        for (const auto& view : definitions->views()) {
            ViewState state = NewViewState(*view, "0");
            CKXAxPropertySet api(u"api");
            AddViewObjectInfo(api, state, strings);
            (void)ViewNavigationInfo(*definitions, *view, strings);
            IndexPopupApplets(*view, *definitions, strings);
        }
        strings.Freeze();
    }

    SampleOptions options;
    Store store;
    Sessions sessions;
    std::unique_ptr<Definitions> definitions;
    StringTable strings;
    std::map<std::string, SessionState> states;  // by session key
    StartPage startPage = PlainStartPage;
    int64_t lastExpiry = 0;
    std::mutex mutex;

    ViewState NewViewState(const ViewDef& view, std::string zone) const {
        ViewState state;
        state.def = &view;
        state.zone = std::move(zone);
        state.toggled.assign(view.toggles.size(), 0);
        const BusObjDef& busObj = *view.busObj;
        for (size_t i = 0; i < busObj.members.size(); ++i) {
            BusCompState busComp;
            busComp.def = busObj.members[i].busComp;
            busComp.member = static_cast<int>(i);
            busComp.parent = busObj.members[i].parent;
            busComp.id = std::to_string(i + 1);
            int rows = 10;
            for (const AppletDef& applet : view.applets) {
                if (applet.busComp == busComp.def->name) rows = std::max(rows, applet.rows);
            }
            busComp.pageSize = std::min(rows, options.maxPageSize);
            for (const AppletDef& applet : view.applets) {
                if (applet.busComp == busComp.def->name && applet.totals) busComp.withTotals = true;
            }
            state.busComps.push_back(std::move(busComp));
        }
        return state;
    }

    Reply Serve(const Request& request) {
        std::lock_guard lock(mutex);
        const std::string command = Form(request, u"ZORCmd");
        const bool rpc = request.Form(u"ZORRPC") == u"1";
        std::optional<SessionRecord> session;
        try {
            if (request.path.starts_with(kPicturePath))
                return Picture(request.path.substr(kPicturePath.size()));
            if (request.path.starts_with(kShadowScriptPath))
                return ShadowScript(request.path.substr(kShadowScriptPath.size()));
            if (request.path != WebEngine::kPagePath) return Reply::Html("<p>Not found</p>").HttpStatus(404);
            ExpireSessions();
            if (command == "Login") return Login(request);
            // A cancel request only ends a held reply, which the engine does itself.
            if (request.HasForm(u"ZORXCmd")) return Reply::Rpc();
            // File streams carry the session cookie in a header of their own instead of the cookies.
            const std::string id = Sessions::IdFromCookieHeader(
                request.Header("Cookie").value_or(request.Header("ZORSession").value_or("")));
            if (command == "Logoff") return Logoff(id);
            session = sessions.Resume(id);
            if (!session) return rpc ? SessionEndedReply() : SignOnPage("");
            SessionState& state = states[session->key];
            state.userId = session->userId;
            if (!rpc) return Page(request, command, state, *session);
            Reply reply = Rpc(request, command, state, *session);
            if (AlarmFellDue(state)) reply.Set(u"AlarmMgr", u"1");
            reply.Set(u"ZORC", platform::ToU16(session->requestCount));
            return Compressed(request, std::move(reply));
        } catch (const RequestError& error) {
            return Fail(request, session, error.code(), error.what());
        } catch (const SpecError& error) {
            return Fail(request, session, "SampleErrBadQuery", error.what());
        } catch (const SqlError& error) {
            // The store's own text names tables and columns; the user gets what went wrong, not how.
            return Fail(request, session, "SampleErrStore",
                        error.IsConstraint() ? "The change breaks a rule of the data and was not saved."
                                             : "The data store failed; nothing was changed.");
        } catch (const std::exception&) {
            return Fail(request, session, "SampleErrInternal",
                        "The request could not be carried out; nothing was changed.");
        }
    }

    // A picture of the application: public, like the page's own files.
    Reply Picture(std::string_view name) const {
        return PublicFile("images", name, {{".png", "image/png"}, {".gif", "image/gif"}});
    }

    // A script file of the shadows that views declare: public too, as the pages' own scripts are.
    Reply ShadowScript(std::string_view name) const {
        return PublicFile("scripts", name, {{".js", "application/javascript; charset=utf-8"}});
    }

    // Only the plain names of the folder's files of the given extensions are served, so no request
    // reaches another file.
    Reply PublicFile(const char* folder, std::string_view name,
                     std::initializer_list<std::pair<std::string_view, const char*>> kinds) const {
        const char* contentType = nullptr;
        for (const auto& [extension, type] : kinds) {
            if (name.ends_with(extension)) contentType = type;
        }
        const bool plain = contentType &&
                           std::all_of(name.begin(), name.end(),
                                       [](char c) {
                                           return std::islower(static_cast<unsigned char>(c)) ||
                                                  std::isdigit(static_cast<unsigned char>(c)) || c == '-' ||
                                                  c == '_' || c == '.';
                                       }) &&
                           name.find("..") == std::string_view::npos;
        std::string bytes;
        if (plain) {
            std::ifstream in(options.definitions / folder / std::string(name), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (bytes.empty()) return Reply::Html("<p>Not found</p>").HttpStatus(404);
        return Reply::Bytes(std::move(bytes), contentType).Header("Cache-Control", "max-age=3600");
    }

    static Reply Fail(const Request& request, const std::optional<SessionRecord>& session,
                      std::string_view code, std::string_view message) {
        if (request.Form(u"ZORRPC") != u"1")
            return Reply::Html("<p>" + Html(message) + "</p>").HttpStatus(400);
        Reply reply = ErrorReply(code, message);
        if (session) reply.Set(u"ZORC", platform::ToU16(session->requestCount));
        return Compressed(request, std::move(reply));
    }

    // Deflated only for a client that takes it: an upload's reply travels as plain text.
    static Reply Compressed(const Request& request, Reply reply) {
        if (request.Header("Accept-Encoding").value_or("").find("deflate") != std::string::npos)
            reply.Deflate();
        return reply;
    }

    void ExpireSessions() {
        const int64_t now = platform::CurrentClock().UnixTimeMs();
        if (now - lastExpiry < kExpireEveryMs) return;
        lastExpiry = now;
        for (const std::string& key : sessions.Expire())
            states.erase(key);
    }

    // ----- Sign-on, start page, log-off -----

    Reply Login(const Request& request) {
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

    Reply Logoff(const std::string& id) {
        if (const std::optional<std::string> key = sessions.End(id)) states.erase(*key);
        return SignOnPage("You have signed off.")
            .Header("Set-Cookie",
                    std::string(Sessions::kCookieName) + "=; Path=/karvel/; Max-Age=0; SameSite=Strict");
    }

    std::u16string PageUrl(const Request& request) const {
        return U16("http://" + request.Header("Host").value_or("127.0.0.1") +
                   std::string(WebEngine::kPagePath));
    }

    // The client's settings as the configuration asks for them: a synchronous trace log file (rotated at
    // 10 MB, three old logs kept), the cancel time-out of cancelable requests and the timer of going to
    // views, popups and record operations.
    void AddClientSettings(CKXAxPropertySet& api) const {
        const ClientSettings& client = options.client;
        if (!client.logFolder.empty()) {
            api.AddChild(MakeSet(
                u"clp",
                {{u"cltm", u"2"}, {u"cld", U16(client.logFolder)}, {u"clfs", u"10"}, {u"clac", u"3"}}));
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
    std::u16string FirstReply(const Request& request, const SessionState& state,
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
        // The navigation controls' manager: the screen bar's tabs, and the query box of the views that
        // offer queries.
        api.AddChild(MakeSet(u"nncm"))->AddChild(ScreenBarInfo(*definitions, host + U16(kPicturePath)));
        if (options.browserCheck) {
            api.SetProperty(u"vs", u"8.1.0");
            // Printed backgrounds and the browser update Q832894 are required, file download is not.
            api.AddChild(MakeSet(
                u"chc", {{u"hcpbgc", u"required"}, {u"hcfd", u"optional"}, {u"hcq832894", u"required"}}));
        }
        CKXAxPropertySet reply =
            MakeSet(u"", {{u"ZORC", platform::ToU16(session.requestCount)}, {u"Status", u"Completed"}});
        reply.AddChild(api);
        std::u16string text;
        reply.EncodeAsString(text, false);
        return text;
    }

    Reply Page(const Request& request, const std::string& command, SessionState& state,
               const SessionRecord& session) {
        if (command.empty()) return startPage(request, FirstReply(request, state, session));
        if (command == "GetViewLayout") {
            const ViewDef* view = definitions->FindView(Form(request, u"ZORView"));
            if (!view)
                throw RequestError("SampleErrNoSuchView",
                                   "There is no view \"" + Form(request, u"ZORView") + "\".");
            // The view on show has its toggles as the user left them.
            const bool shown = state.view && state.view->def == view;
            std::string html = ViewLayoutHtml(
                *view, ViewNavigationHtml(*definitions, *view),
                shown ? state.view->toggled : std::vector<size_t>{},
                [&](const AppletDef& applet) { return ChartBarsOf(applet); },
                [&](const AppletDef& applet, const ControlDef& control) {
                    return CountsByValue(applet, control);
                });
            // A view's own page may compare its window with the one that started the session.
            ReplaceAll(html, "{{ZORBHWND}}", state.browserWindow);
            ReplaceAll(html, "{{ZORTABWND}}", state.tabWindow);
            return Reply::Html(std::move(html));
        }
        if (command == "GetLayout") {
            // An applet of the view on show, for a popup frame.
            ViewState& view = CurrentView(state);
            const std::string name = Form(request, u"ZORApplet");
            for (size_t i = 0; i < view.def->applets.size(); ++i) {
                if (view.def->applets[i].name == name) return Reply::Html(AppletLayoutHtml(*view.def, i));
            }
            throw RequestError("SampleErrNoSuchApplet", "There is no applet \"" + name + "\" in this view.");
        }
        if (command == "GetQueryBar") return Reply::Html(QueryBarHtml());
        if (command == "GetTaskPane") return Reply::Html(TaskPaneHtml(PaneInfo(state)));
        if (command == "GetPipeline")
            return Reply::Html(
                PipelineHtml(store.db(), Form(request, u"Stage"), Form(request, u"InView") == "1"));
        if (command == "AddOpportunity")
            return Reply::Html(
                AddOpportunityHtml(store.db(), Form(request, u"Name"), Form(request, u"Stage")));
        if (command == "UnloadApp") return Reply::Html("<p>Closed.</p>");
        if (command == "GetAttachment") return AttachmentContent(request, state);
        if (command == "InvokeMethod") return ReportPage(request, state);
        if (command == "GetGeneratedReport") return GeneratedReportContent(request, state);
        throw RequestError("SampleErrUnknownCommand",
                           "The engine does not know the command \"" + command + "\".");
    }

    // ----- RPC -----

    Reply Rpc(const Request& request, const std::string& command, SessionState& state,
              const SessionRecord& session) {
        if (command == "Start") {
            CKXAxPropertySet reply;
            reply.DecodeFromString(FirstReply(request, state, session));
            return Reply::Rpc(Node(reply));
        }
        if (command.empty()) {
            // The application's start request (its browser window handles): nothing to do but say so.
            if (!request.HasForm(u"ZORBHWND"))
                throw RequestError("SampleErrUnknownCommand", "The request names no command.");
            // Kept for the pages that ask whether they run in the window that started the session; they
            // are written into page script, so only a handle's decimal text is taken.
            const std::string browser = Form(request, u"ZORBHWND");
            const std::string tab = Form(request, u"ZORTABWND");
            if (!IsWindowHandleText(browser) || !IsWindowHandleText(tab))
                throw RequestError("SampleErrBadRequest", "The window handles are not numbers.");
            state.browserWindow = browser;
            state.tabWindow = tab;
            return Reply::Rpc().Status(u"Completed");
        }
        if (command == "GotoView") return GotoView(request, state);
        if (command == "GotoPageTab") return GotoScreen(request, state);
        if (command == "InvokeMethod") return InvokeMethod(request, state);
        if (command == "CanInvokeMethod") return CanInvokeMethod(request, state);
        if (command == "UnloadApp") return Reply::Rpc().Status(u"Completed");
        if (command == "ClosePopupByX") {
            // The user closed the popup window: nothing is picked.
            if (state.view) ClosePopupApplet(*state.view);
            return Reply::Rpc().Status(u"Completed");
        }
        throw RequestError("SampleErrUnknownCommand",
                           "The engine does not know the command \"" + command + "\".");
    }

    static CKXAxPropertySet Input(const Request& request) {
        CKXAxPropertySet input;
        if (request.HasForm(u"ZORIPS") && !input.DecodeFromString(request.Form(u"ZORIPS")))
            throw RequestError("SampleErrBadRequest", "The method's input cannot be read.");
        return input;
    }

    // The reply takes the notifications over, which leaves `notes` empty.
    static Reply Completed(Notifications& notes) {
        Reply reply = Reply::Rpc().Status(u"Completed");
        if (!notes.empty()) reply.Adopt(notes.Take());
        return reply;
    }

    BusData Data(SessionState& state) { return BusData(store.db(), *state.view, state, options.maxPageSize); }

    Reply GotoView(const Request& request, SessionState& state) {
        std::optional<int64_t> pageSize;
        if (request.HasForm(u"PageSize")) pageSize = platform::ParseInt64(request.Form(u"PageSize"));
        // A bookmark names the record as the outermost of the row ids a request carries.
        const std::string rowId =
            request.HasForm(u"ZORRowId") ? Form(request, u"ZORRowId") : Form(request, u"ZORRowId0");
        return ShowView(Form(request, u"ZORView"), rowId, pageSize, state,
                        request.Form(u"ZORKeepContext") == u"1");
    }

    // A screen tab: the screen's first view.
    Reply GotoScreen(const Request& request, SessionState& state) {
        const ScreenDef* screen = definitions->FindScreen(Form(request, u"ZORScreen"));
        if (!screen)
            throw RequestError("SampleErrNoSuchScreen",
                               "There is no screen \"" + Form(request, u"ZORScreen") + "\".");
        return ShowView(screen->views.front(), "", std::nullopt, state, false, nullptr, true);
    }

    // The view becomes the session's view: its primary component reads its records, only the record of
    // `rowId` when one is named. With `keepContext` (a view tab), a view of the same business object goes
    // on with the query and the current record of the view it replaces. With `carried`, the view is built
    // again on the records of that state (its queries, pages and active records) and with its toggles.
    // The reply's object info builds the view on the client.
    // `extraInfo`, when given, goes with the view's object info (the task pane's, for one).
    Reply ShowView(const std::string& name, std::string rowId, std::optional<int64_t> pageSize,
                   SessionState& state, bool keepContext = false, const ViewState* carried = nullptr,
                   bool freshThread = false, const CKXAxPropertySet* extraInfo = nullptr) {
        const ViewDef* view = definitions->FindView(name);
        if (!view) throw RequestError("SampleErrNoSuchView", "There is no view \"" + name + "\".");
        ViewState next = NewViewState(*view, std::to_string(state.zones + 1));
        if (carried) {
            next.toggled = carried->toggled;
            for (size_t i = 0; i < next.busComps.size(); ++i) {
                const BusCompState& from = carried->busComps[i];
                BusCompState& to = next.busComps[i];
                to.criteria = from.criteria;
                to.searchSpec = from.searchSpec;
                to.sortSpec = from.sortSpec;
                to.offset = from.offset;
                to.active = from.active;
            }
        }
        Statement layouts =
            store.db().Prepare("SELECT applet, layout FROM saved_list_layouts WHERE user_id = ?1");
        layouts.Bind(1, state.userId);
        while (layouts.Step())
            next.listLayouts[layouts.Text(0)] = layouts.Text(1);
        SessionState trial = state;
        trial.view = std::move(next);
        BusData data = Data(trial);
        BusCompState& primary = trial.view->busComps.front();
        const BusCompState* context =
            keepContext && rowId.empty() && state.view && state.view->def->busObj == view->busObj
                ? state.view->FindByName(primary.def->name)
                : nullptr;
        if (!rowId.empty()) primary.criteria[0] = "=" + rowId;
        if (pageSize) data.SetPageSize(primary, *pageSize);
        if (context)
            data.LoadInContext(primary, *context);
        else
            data.Load(primary);
        for (BusCompState& other : trial.view->busComps) {
            if (other.parent < 0 && &other != &primary) data.Load(other);
        }
        for (const AppletDef& applet : view->applets) {
            if (applet.kind == AppletKind::Tree)
                trial.view->treePages[applet.name] =
                    TreeData(store.db(), *definitions->FindBusComp(applet.busComp), applet).TopPage();
        }
        state = std::move(trial);
        ++state.zones;
        AdvanceThread(state.thread, {view->name, rowId}, freshThread);

        CKXAxPropertySet api(u"api");
        AddViewObjectInfo(api, *state.view, strings);
        const int viewInfo = api.FindChildByType(u"nv", 0);
        AddThreadBarInfo(*api.GetChild(viewInfo)->GetChild(0), *definitions, state.thread);
        // After the view: the new view drops the navigation the old one had cached.
        api.AddChild(ViewNavigationInfo(*definitions, *view, strings));
        if (extraInfo) api.AddChild(*extraInfo);
        Reply reply = Reply::Rpc().Status(u"NewLayout").Set(u"View", U16(view->name));
        reply.Add(Node(HistoryInfo(*view, ActiveRowId(state.view->busComps.front()))));
        // The query box of the view's layout shows the view's queries, the first chosen; it takes them
        // when it binds, so the list comes before the layout.
        if (!view->queries.empty()) {
            CKXAxPropertySet queries = MakeSet(u"PI", {{u"SHOW_EMPTY_STRING", u"FALSE"}, {u"SX", u"0"}});
            for (const NamedQueryDef& query : view->queries)
                queries.AddChild(MakeSet(u"q", {{u"CP", U16(query.name)}}));
            CKXAxPropertySet navigation(u"nci");
            navigation.AddChild(queries);
            reply.Add(Node(navigation));
        }
        // Each applet takes the keys every applet takes (Escape undoes, Ctrl+Enter saves); a form or a
        // list also takes the keys of record applets.
        CKXAxPropertySet keys(u"Accelerators");
        for (const AppletDef& applet : view->applets) {
            CKXAxPropertySet* set = keys.AddChild(MakeSet(U16(applet.name)));
            if (applet.kind == AppletKind::Form || applet.kind == AppletKind::List)
                set->AddChild(MakeSet(u"", {{u"class", std::u16string(kRecordAppletKeys)}}));
        }
        CKXAxPropertySet commands(u"Command Manager");
        commands.AddChild(keys);
        reply.Add(Node(commands));
        return reply.Add(Node(api));
    }

    // The list column that a list method's "ZORField" names: the column's input name followed by a row
    // number; the column and that row.
    static std::pair<const ControlDef*, int> ListCell(const Request& request, const AppletDef& applet,
                                                      size_t appletIndex) {
        const std::string field = Form(request, u"ZORField");
        for (size_t i = 0; i < applet.controls.size(); ++i) {
            const std::string prefix = ControlInputName(applet, appletIndex, i, false);
            if (!field.starts_with(prefix) || field.size() == prefix.size()) continue;
            const std::optional<int64_t> row = platform::ParseInt64(U16(field.substr(prefix.size())));
            if (!row || *row < 0) break;
            return {&applet.controls[i], static_cast<int>(*row)};
        }
        throw RequestError("SampleErrNoSuchColumn", "The list has no column \"" + field + "\".");
    }

    // The query of an alphabet tab: the records whose tab field begins with the tab's letter, or every
    // record for the tab "All".
    static std::map<int, std::string> AlphaTabCriteria(const AppletDef& applet, const BusCompDef& busComp,
                                                       std::u16string_view tab) {
        if (applet.alphaTabField.empty())
            throw RequestError("SampleErrNoAlphaTabs",
                               "The list \"" + applet.name + "\" has no alphabet tabs.");
        if (tab == kAllAlphaTab) return {};
        if (tab.size() != 1 || tab[0] < u'A' || tab[0] > u'Z')
            throw RequestError("SampleErrNoSuchAlphaTab",
                               "The list has no alphabet tab \"" + U8(tab) + "\".");
        return {{busComp.FieldIndex(applet.alphaTabField), std::string(1, static_cast<char>(tab[0])) + "*"}};
    }

    // A saved column layout of the list: entries "~" flag "|" column name "|" width, each naming one of
    // its columns; anything else is refused.
    static void CheckListLayout(const std::string& layout, const AppletDef& applet) {
        constexpr size_t kMaxLayout = 4000;
        if (layout.size() > kMaxLayout)
            throw RequestError("SampleErrBadLayout", "The column layout is too long.");
        const size_t first = layout.find('~');
        if (first != 0) throw RequestError("SampleErrBadLayout", "The column layout cannot be read.");
        for (size_t at = first; at != std::string::npos;) {
            const size_t next = layout.find('~', at + 1);
            const std::string entry =
                layout.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            const size_t bar = entry.find('|');
            const size_t second = bar == std::string::npos ? std::string::npos : entry.find('|', bar + 1);
            bool known = false;
            if (second != std::string::npos && bar == 1 &&
                std::isdigit(static_cast<unsigned char>(entry[0]))) {
                const std::string name = entry.substr(bar + 1, second - bar - 1);
                const std::string width = entry.substr(second + 1);
                known =
                    !width.empty() && width.size() <= 5 &&
                    std::all_of(width.begin(), width.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                    std::any_of(applet.controls.begin(), applet.controls.end(),
                                [&](const ControlDef& control) { return control.name == name; });
            }
            if (!known) throw RequestError("SampleErrBadLayout", "The column layout cannot be read.");
            at = next;
        }
    }

    static std::string ActiveRowId(const BusCompState& busComp) {
        return busComp.active >= 0 && busComp.active < static_cast<int>(busComp.rows.size())
                   ? busComp.rows[static_cast<size_t>(busComp.active)][0]
                   : std::string();
    }

    ViewState& CurrentView(SessionState& state) {
        if (!state.view) throw RequestError("SampleErrNoView", "No view is shown.");
        return *state.view;
    }

    BusCompState& BusCompOf(const Request& request, SessionState& state) {
        ViewState& view = CurrentView(state);
        if (request.Form(u"ZORVI") != U16(view.zone))
            throw RequestError("SampleErrStaleView",
                               "The records of this request belong to a view that is no longer shown.");
        BusCompState* busComp = view.FindById(Form(request, u"ZORBusComp"));
        if (!busComp)
            throw RequestError("SampleErrNoSuchBusComp",
                               "There is no business component \"" + Form(request, u"ZORBusComp") + "\".");
        return *busComp;
    }

    std::pair<const AppletDef*, size_t> AppletOf(const Request& request, SessionState& state) {
        ViewState& view = CurrentView(state);
        if (Form(request, u"ZORView") != view.def->name)
            throw RequestError("SampleErrStaleView",
                               "The view \"" + Form(request, u"ZORView") + "\" is no longer shown.");
        const std::string name = Form(request, u"ZORApplet");
        for (size_t i = 0; i < view.def->applets.size(); ++i) {
            if (view.def->applets[i].name == name) return {&view.def->applets[i], i};
        }
        throw RequestError("SampleErrNoSuchApplet", "There is no applet \"" + name + "\" in this view.");
    }

    Reply InvokeMethod(const Request& request, SessionState& state) {
        const std::u16string method = request.Form(u"ZORMethod");
        const CKXAxPropertySet input = Input(request);
        if (request.HasForm(u"ZORService"))
            return ServiceMethod(request.Form(u"ZORService"), method, input, state);
        if (request.HasForm(u"ZORBusComp")) return BusCompMethod(request, method, input, state);
        if (request.HasForm(u"ZORApplet")) return AppletMethod(request, method, state);
        return ApplicationMethod(method, input, state);
    }

    Reply BusCompMethod(const Request& request, std::u16string_view method, const CKXAxPropertySet& input,
                        SessionState& state) {
        BusCompState& busComp = BusCompOf(request, state);
        BusData data = Data(state);
        Notifications notes;
        const std::string rowId = U8(Property(input, u"r"));
        if (const std::u16string size = Property(input, u"PageSize"); !size.empty())
            data.SetPageSize(busComp, platform::ParseInt64(size).value_or(busComp.pageSize));
        if (method == u"WriteRecord") {
            std::map<int, std::string> changes;
            const int child = input.FindChildByType(u"FieldValues", 0);
            if (child >= 0) {
                const CKXAxPropertySet& values = *input.GetConstChild(child);
                CKXAtlStringArray names, texts;
                if (!CKXAxUtil::DecodeStringArray(Property(values, u"FieldArray"), names) ||
                    !CKXAxUtil::DecodeStringArray(Property(values, u"ValueArray"), texts) ||
                    names.GetCount() != texts.GetCount())
                    throw RequestError("SampleErrBadRequest", "The record's values cannot be read.");
                for (size_t i = 0; i < names.GetCount(); ++i) {
                    const int index = busComp.def->FieldIndex(U8(names[i]));
                    if (index < 0)
                        throw RequestError("BCErrNoSuchField", "There is no field " + U8(names[i]) + ".");
                    changes[index] = U8(texts[i]);
                }
            }
            data.WriteRecord(busComp, rowId, changes, notes);
        } else if (method == u"NewRecord") {
            data.NewRecord(busComp, Property(input, u"Before") != u"N", notes);
        } else if (method == u"DeleteRecord") {
            data.DeleteRecord(busComp, rowId, notes);
        } else if (method == u"UndoRecord") {
            data.UndoRecord(busComp, notes);
        } else if (method == u"NextRecord") {
            data.NextRecord(busComp, notes);
        } else if (method == u"PriorRecord") {
            data.PriorRecord(busComp, notes);
        } else if (method == u"NextSet") {
            data.NextSet(busComp, notes);
        } else if (method == u"PriorSet") {
            data.PriorSet(busComp, notes);
        } else if (method == u"Home") {
            data.Home(busComp, notes);
        } else if (method == u"End") {
            data.End(busComp, notes);
        } else if (method == u"PositionById") {
            if (!data.PositionById(busComp, rowId, notes))
                throw RequestError("BCErrNoSuchRowId", "The record " + rowId + " is not shown.");
        } else if (method == u"SetFieldValue") {
            data.SetFieldValue(busComp, U8(Property(input, u"FieldName")),
                               U8(Property(input, u"FieldValue")));
        } else if (method == u"NewQuery") {
            data.NewQuery(busComp, notes);
        } else if (method == u"ExecuteQuery") {
            data.ExecuteQuery(busComp, {}, U8(Property(input, u"SearchSpec")),
                              U8(Property(input, u"SortSpec")), notes);
        } else if (method == u"UndoQuery") {
            data.UndoQuery(busComp, notes);
        } else {
            throw RequestError("SampleErrNoSuchMethod", "The business component \"" + busComp.def->name +
                                                            "\" has no method \"" + U8(method) + "\".");
        }
        return Completed(notes);
    }

    // A control's text in its field's internal form. A UTC date-time may end in the time zone it is
    // written in, in brackets, as the field's calendar writes it: it is read in that zone and kept in the
    // user's own, as a typed one is.
    std::string FieldText(const FieldDef& field, const std::string& text, int64_t userId) {
        const size_t open = text.rfind(" [");
        if (field.type != FieldType::UtcDateTime || open == std::string::npos || !text.ends_with(']'))
            return FromControlText(field, text);
        const std::string zone = text.substr(open + 2, text.size() - open - 3);
        const std::string written = FromControlText(field, text.substr(0, open));
        if (const std::optional<std::string> users = InUsersZone(store.db(), userId, written, zone))
            return *users;
        throw RequestError("SampleErrBadDateTime",
                           "\"" + text + "\" is no date and time in a time zone the application knows.");
    }

    // The values of an applet's request: each control's text under its input name, then the pending
    // values of fields the applet does not show ("ZORBCVals"); field index -> value.
    // A list names each value by its column and the row it shows: the input name followed by the row (the
    // query row 0 for criteria).
    std::map<int, std::string> ControlValues(const Request& request, const AppletDef& applet,
                                             size_t appletIndex, const BusCompState& state, bool asCriteria,
                                             int64_t userId) {
        const BusCompDef& busComp = *state.def;
        const std::string row = !applet.list ? ""
                                : asCriteria ? "0"
                                             : std::to_string(std::max(state.active, 0));
        std::map<int, std::string> values;
        for (size_t i = 0; i < applet.controls.size(); ++i) {
            const std::u16string input = U16(ControlInputName(applet, appletIndex, i, false) + row);
            if (!request.HasForm(input)) continue;
            const int field = busComp.FieldIndex(applet.controls[i].field);
            const std::string text = U8(request.Form(input));
            const FieldDef& def = busComp.fields[static_cast<size_t>(field)];
            if (def.readOnly && !asCriteria) continue;
            values[field] = asCriteria ? text : FieldText(def, text, userId);
        }
        if (request.HasForm(u"ZORBCVals")) {
            CKXAxPropertySet set;
            CKXAtlStringArray names, texts;
            const int child = set.DecodeFromString(request.Form(u"ZORBCVals"))
                                  ? set.FindChildByType(u"FieldValues", 0)
                                  : -1;
            if (child < 0 ||
                !CKXAxUtil::DecodeStringArray(Property(*set.GetConstChild(child), u"FieldArray"), names) ||
                !CKXAxUtil::DecodeStringArray(Property(*set.GetConstChild(child), u"ValueArray"), texts) ||
                names.GetCount() != texts.GetCount())
                throw RequestError("SampleErrBadRequest", "The pending values cannot be read.");
            for (size_t i = 0; i < names.GetCount(); ++i) {
                const int field = busComp.FieldIndex(U8(names[i]));
                if (field < 0)
                    throw RequestError("BCErrNoSuchField", "There is no field " + U8(names[i]) + ".");
                values[field] = U8(texts[i]);
            }
        }
        return values;
    }

    Reply AppletMethod(const Request& request, std::u16string_view method, SessionState& state) {
        const auto [applet, appletIndex] = AppletOf(request, state);
        BusCompState* shown = CurrentView(state).AppletBusComp(*applet);
        if (!shown) throw RequestError("SampleErrNoPopup", "The popup \"" + applet->name + "\" is not open.");
        BusCompState& busComp = *shown;
        BusData data = Data(state);
        Notifications notes;
        const std::string rowId = Form(request, u"ZORRowId");
        // A step of the walk keeps what the user changed on the record it leaves.
        if (applet->kind == AppletKind::Playbar && !busComp.pending.empty() &&
            HasMethod(method, {u"NavigateNext", u"NavigatePrev", u"GotoLastSet"}))
            data.WriteRecord(busComp, rowId.empty() ? ActiveRowId(busComp) : rowId, {}, notes);
        if (method == u"WriteRecord" || method == u"SaveEditRecord") {
            if (busComp.queryState) throw RequestError("SampleErrInQuery", "Run or cancel the query first.");
            std::map<int, std::string> changes =
                ControlValues(request, *applet, appletIndex, busComp, false, state.userId);
            changes.merge(CurrencyPopupValues(request, *applet, busComp));
            data.WriteRecord(busComp, rowId, changes, notes);
        } else if (method == u"PostChanges") {
            // A field whose change the server must see at once (a bounded pick list's, a currency popup's
            // new currency): held, not written.
            std::map<int, std::string> changes =
                ControlValues(request, *applet, appletIndex, busComp, false, state.userId);
            changes.merge(CurrencyPopupValues(request, *applet, busComp));
            data.PostChanges(busComp, rowId, changes);
        } else if (method == u"EditField") {
            if (const std::optional<size_t> control = PickControl(request, *applet, appletIndex))
                return OpenPickApplet(request, *applet, appletIndex, *control, busComp, state);
            CurrencyCalcInfo(request, CurrentView(state).def->name, *applet, appletIndex, busComp, notes);
        } else if (method == u"PickRecord" && applet->popup) {
            return PickRecord(request, *applet, busComp, state);
        } else if (method == u"CloseApplet") {
            // A popup applet's Cancel: nothing is picked. The currency popup closed without a change:
            // nothing to keep.
            if (applet->popup) {
                ClosePopupApplet(CurrentView(state));
                return Reply::Rpc().Status(u"ClosePopup");
            }
        } else if (method == u"NewRecord") {
            data.NewRecord(busComp, true, notes);
        } else if (method == u"DeleteRecord") {
            data.DeleteRecord(busComp, rowId, notes);
        } else if (method == u"UndoRecord" || method == u"ResetRecord") {
            data.UndoRecord(busComp, notes);
        } else if (method == u"NewQuery") {
            data.NewQuery(busComp, notes);
        } else if (method == u"ExecuteQuery") {
            data.ExecuteQuery(busComp,
                              ControlValues(request, *applet, appletIndex, busComp, true, state.userId),
                              Form(request, u"SearchSpec"), Form(request, u"SortSpec"), notes);
        } else if (method == u"UndoQuery") {
            data.UndoQuery(busComp, notes);
        } else if (method == u"ExecuteAlphaTabQuery") {
            if (busComp.queryState) throw RequestError("SampleErrInQuery", "Run or cancel the query first.");
            data.ExecuteQuery(busComp, AlphaTabCriteria(*applet, *busComp.def, request.Form(u"atid")), "", "",
                              notes);
        } else if (method == u"GotoNextSet") {
            data.NextSet(busComp, notes);
        } else if (method == u"GotoPreviousSet") {
            data.PriorSet(busComp, notes);
        } else if (method == u"GotoFirstSet") {
            data.Home(busComp, notes);
        } else if (method == u"GotoLastSet") {
            data.End(busComp, notes);
        } else if (method == u"GotoNext" || method == u"NextRecord") {
            data.NextRecord(busComp, notes);
        } else if (method == u"GotoPrevious" || method == u"PriorRecord") {
            data.PriorRecord(busComp, notes);
        } else if (method == u"PositionOnRow") {
            // A list names the row it shows (ZORR); the record must be the one the client made active.
            std::string target = rowId;
            if (request.HasForm(u"ZORR")) {
                const std::optional<int64_t> row = platform::ParseInt64(request.Form(u"ZORR"));
                if (!row || *row < 0 || *row >= static_cast<int64_t>(busComp.rows.size()))
                    throw RequestError("BCErrNoSuchRowId",
                                       "The row " + Form(request, u"ZORR") + " is not shown.");
                target = busComp.rows[static_cast<size_t>(*row)][0];
                if (!rowId.empty() && rowId != target)
                    throw RequestError("SampleErrNotActive", "The record " + rowId + " is not in that row.");
            }
            if (!data.PositionById(busComp, target, notes))
                throw RequestError("BCErrNoSuchRowId", "The record " + target + " is not shown.");
        } else if (method == u"SortAscending" || method == u"SortDescending") {
            if (busComp.queryState) throw RequestError("SampleErrInQuery", "Run or cancel the query first.");
            const ControlDef& column = *ListCell(request, *applet, appletIndex).first;
            data.ExecuteQuery(busComp, busComp.criteria, busComp.searchSpec,
                              column.field + (method == u"SortDescending" ? "(DESCENDING)" : "(ASCENDING)"),
                              notes);
        } else if (method == u"Drilldown") {
            const auto [column, row] = ListCell(request, *applet, appletIndex);
            if (column->drilldown.empty() && !column->download)
                throw RequestError("SampleErrNoDrilldown",
                                   "The column \"" + column->name + "\" leads nowhere.");
            if (row >= static_cast<int>(busComp.rows.size()))
                throw RequestError("BCErrNoSuchRowId", "The row " + std::to_string(row) + " is not shown.");
            if (column->download) return DownloadReply(busComp, busComp.rows[static_cast<size_t>(row)][0]);
            return ShowView(column->drilldown, busComp.rows[static_cast<size_t>(row)][0], std::nullopt,
                            state);
        } else if (method == u"SetListAppletLayout") {
            const std::string layout = Form(request, u"ZORUserPreference");
            CheckListLayout(layout, *applet);
            Transaction transaction(store.db());
            store.db()
                .Prepare(
                    "INSERT INTO saved_list_layouts (user_id, applet, layout) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (user_id, applet) DO UPDATE SET layout = excluded.layout")
                .Bind(1, state.userId)
                .Bind(2, applet->name)
                .Bind(3, layout)
                .Run();
            transaction.Commit();
            CurrentView(state).listLayouts[applet->name] = layout;
        } else if (method == u"GetQuickPickInfo") {
            PickListValues(request, CurrentView(state).def->name, *applet, appletIndex, busComp, notes);
        } else if (method == u"GetBookmarkURL") {
            // The address that opens this view on the record, for a shortcut dragged out of the list. The
            // record's id comes last, after "ZORRowId0=": the client names the shortcut's file by it.
            const std::string bookmarkRow = Form(request, u"ZORBMRowId");
            CKXAxPropertySet& note = notes.Add(busComp, u"g");
            note.SetProperty(u"type", u"GetBookmarkURL");
            note.SetProperty(u"ArgsArray", EncodeList({U8(PageUrl(request)) + "?ZORCmd=GotoView&ZORView=" +
                                                       PercentEncoded(CurrentView(state).def->name) +
                                                       "&ZORRowId0=" + PercentEncoded(bookmarkRow)}));
        } else if (method == u"NewFileAttachment" || method == u"AttachAttachment") {
            StoreAttachment(request, method == u"NewFileAttachment", busComp, state, notes);
        } else if (method == u"HandleDrop") {
            DropRecord(Form(request, u"ZORDropData"), busComp, state, notes);
        } else if (method == u"RefreshRecords") {
            // Reads the records again as the user left them. It is slow here, as a refresh over a large
            // table is: the answer comes after the sample's slow time unless the user cancels it first,
            // and then the client keeps what it showed.
            const std::string active = ActiveRowId(busComp);
            data.ExecuteQuery(busComp, busComp.criteria, busComp.searchSpec, busComp.sortSpec, notes);
            if (!active.empty()) (void)data.PositionById(busComp, active, notes);
            return Completed(notes).HoldFor(options.slowRequestMs, Reply::Rpc().Status(u"Completed"));
        } else if (method == u"MakeActive") {
            // The applet becomes active on the client; the server holds nothing for it.
        } else if (method == u"ToggleTo") {
            return ToggleTo(request, appletIndex, state);
        } else if (applet->kind == AppletKind::Playbar &&
                   HasMethod(method, {u"NavigateNext", u"NavigatePrev"})) {
            if (method == u"NavigateNext")
                data.NextRecord(busComp, notes);
            else
                data.PriorRecord(busComp, notes);
        } else if (applet->kind == AppletKind::Tree &&
                   HasMethod(method, {u"ExpandTreeItem", u"CollapseTreeItem", u"SelectTreeItem"})) {
            TreeMethod(request, method, *applet, busComp, data, notes);
        } else {
            throw RequestError("SampleErrNoSuchMethod",
                               "The applet \"" + applet->name + "\" has no method \"" + U8(method) + "\".");
        }
        return Completed(notes);
    }

    // ----- Popup applets -----

    // The control of the applet whose input name "ZORField" gives, when its value is picked in a popup.
    static std::optional<size_t> PickControl(const Request& request, const AppletDef& applet,
                                             size_t appletIndex) {
        const std::u16string input = request.Form(u"ZORField");
        for (size_t i = 0; i < applet.controls.size(); ++i) {
            if (U16(ControlInputName(applet, appletIndex, i, false)) == input &&
                !applet.controls[i].pickApplet.empty())
                return i;
        }
        return std::nullopt;
    }

    // The control's pick button: its popup applet opens in the popup window over records of its own
    // component, the first page of them. The reply names the popup's layout and carries its object info.
    Reply OpenPickApplet(const Request& request, const AppletDef& owner, size_t ownerIndex, size_t control,
                         const BusCompState& ownerBusComp, SessionState& state) {
        ViewState& view = CurrentView(state);
        if (ownerBusComp.active < 0) throw RequestError("BCErrNoActiveRow", "No record is selected.");
        ClosePopupApplet(view);
        const AppletDef& popup = *view.def->FindApplet(owner.controls[control].pickApplet);
        const size_t popupIndex = static_cast<size_t>(&popup - view.def->applets.data());
        // Past the ids of the business object's components, and never the id of an earlier popup's.
        constexpr int kFirstPopupBusComp = 100;
        BusCompState& busComp = view.busComps.emplace_back();
        busComp.def = definitions->FindBusComp(popup.busComp);
        busComp.member = -1;
        busComp.id = std::to_string(kFirstPopupBusComp + view.popupsOpened++);
        busComp.pageSize = std::min(std::max(10, popup.rows), options.maxPageSize);
        busComp.active = 0;
        view.popup = PopupState{popupIndex, ownerIndex, control, busComp.id};
        Data(state).Load(busComp);

        CKXAxPropertySet api(u"api");
        AddPopupObjectInfo(api, view, strings);
        return Reply::Rpc()
            .Status(u"NewPopup")
            .Set(u"URL",
                 PageUrl(request) + u"?ZORCmd=GetLayout&ZORApplet=" + CKXAxUtil::URLEncode(U16(popup.name)))
            .Add(Node(api));
    }

    // The popup's OK: the fields of the picked record (the request's row, else the active one) go into the
    // record of the applet that opened the popup, held until it is written, and the popup closes.
    Reply PickRecord(const Request& request, const AppletDef& popup, const BusCompState& picked,
                     SessionState& state) {
        ViewState& view = CurrentView(state);
        const std::string rowId = Form(request, u"ZORRowId");
        const auto row = rowId.empty()
                             ? picked.rows.begin() + std::max(picked.active, 0)
                             : std::find_if(picked.rows.begin(), picked.rows.end(),
                                            [&](const Values& values) { return values[0] == rowId; });
        if (row >= picked.rows.end()) throw RequestError("BCErrNoSuchRowId", "No record is picked.");
        BusCompState& owner = *view.FindByName(view.def->applets[view.popup->owner].busComp);
        std::map<int, std::string> values;
        for (const auto& [to, from] : popup.picks)
            values[owner.def->FieldIndex(to)] = (*row)[static_cast<size_t>(picked.def->FieldIndex(from))];
        Notifications notes;
        Data(state).PickValues(owner, values, notes);
        ClosePopupApplet(view);
        return Completed(notes).Status(u"ClosePopup");
    }

    // The popup applet's component goes with it.
    static void ClosePopupApplet(ViewState& view) {
        if (!view.popup) return;
        std::erase_if(view.busComps,
                      [&](const BusCompState& busComp) { return busComp.id == view.popup->busComp; });
        view.popup.reset();
    }

    // The user chose another applet of the toggle ("ZORSeq", its place in the group): the view is laid out
    // again with it, on the records it showed.
    Reply ToggleTo(const Request& request, size_t appletIndex, SessionState& state) {
        const ViewState& view = CurrentView(state);
        const int group = view.def->ToggleGroup(appletIndex);
        if (group < 0) throw RequestError("SampleErrNoToggle", "The applet has no toggle.");
        const std::u16string text =
            request.HasForm(u"ZORSeq") ? request.Form(u"ZORSeq") : Property(Input(request), u"ZORSeq");
        const std::optional<int64_t> seq = platform::ParseInt64(text);
        const std::vector<size_t>& members = view.def->toggles[static_cast<size_t>(group)];
        if (!seq || *seq < 0 || *seq >= static_cast<int64_t>(members.size()))
            throw RequestError("SampleErrNoSuchToggle", "The toggle has no choice \"" + U8(text) + "\".");
        ViewState carried = view;
        carried.toggled[static_cast<size_t>(group)] = static_cast<size_t>(*seq);
        return ShowView(view.def->name, "", std::nullopt, state, false, &carried);
    }

    // An item event of a tree applet on the item at "ZORTreeItem". The tree shows every record of a level
    // at once, so it has no pages to turn.
    void TreeMethod(const Request& request, std::u16string_view method, const AppletDef& applet,
                    BusCompState& busComp, BusData& data, Notifications& notes) {
        const TreeData tree(store.db(), *busComp.def, applet);
        const std::u16string position = request.Form(u"ZORTreeItem");
        if (method == u"ExpandTreeItem") {
            CKXAxPropertySet& note = notes.Add(busComp, u"g");
            note.SetProperty(u"type", u"GetPage");
            note.SetProperty(u"ArgsArray",
                             EncodeList({applet.name, "1", "1", U8(tree.ExpandPage(position))}));
        } else if (method == u"SelectTreeItem") {
            // The record becomes the component's one record, so that the applets beside the tree show it.
            const std::map<int, std::string> criteria = {{0, "=" + std::to_string(tree.RecordAt(position))}};
            data.ExecuteQuery(busComp, criteria, "", "", notes);
        } else {
            // The control closes the item itself; the engine only checks that it is there.
            (void)tree.RecordAt(position);
        }
    }

    // A record of another list of the view ("applet::row id") dropped onto the list of a child component
    // is linked to the parent's active record. Onto other lists a drop only reaches the application; the
    // sample keeps nothing of it.
    void DropRecord(const std::string& dropped, BusCompState& target, SessionState& state,
                    Notifications& notes) {
        if (target.parent < 0) return;
        ViewState& view = CurrentView(state);
        const size_t separator = dropped.find("::");
        const AppletDef* applet =
            separator == std::string::npos ? nullptr : view.def->FindApplet(dropped.substr(0, separator));
        const std::optional<int64_t> id =
            applet ? platform::ParseInt64(U16(dropped.substr(separator + 2))) : std::nullopt;
        BusCompState* source = id ? view.FindByName(applet->busComp) : nullptr;
        // Only a record that another list of this view shows, of the same table.
        const bool shown =
            source && std::any_of(source->rows.begin(), source->rows.end(),
                                  [&](const Values& row) { return row[0] == std::to_string(*id); });
        if (!shown || source == &target || source->def->table != target.def->table)
            throw RequestError("SampleErrBadDrop", "That record cannot be dropped here.");
        const BusCompState& parent = view.busComps[static_cast<size_t>(target.parent)];
        if (parent.active < 0 || (parent.newRow && *parent.newRow == parent.active))
            throw RequestError("SampleErrNoParent", "Save the " + parent.def->name + " record first.");
        const FieldDef& link =
            *target.def->FindField(view.def->busObj->members[static_cast<size_t>(target.member)].linkField);

        Database& db = store.db();
        Transaction transaction(db);
        // Table and column come from the definition files, never from the request.
        db.Prepare("UPDATE " + target.def->table + " SET " + link.column + " = ?1 WHERE id = ?2")
            .Bind(1, parent.rows[static_cast<size_t>(parent.active)][0])
            .Bind(2, *id)
            .Run();
        transaction.Commit();
        BusData data = Data(state);
        data.Reload(target, notes);
        data.Reload(*source, notes);
    }

    // The bars of an applet's chart: the records of its component with the largest values of its charted
    // field, largest first, each labelled by its first control's field. Table and columns come from the
    // definition files.
    ChartBars ChartBarsOf(const AppletDef& applet) {
        const BusCompDef& busComp = *definitions->FindBusComp(applet.busComp);
        const FieldDef& label = *busComp.FindField(applet.controls.front().field);
        const FieldDef& value = *busComp.FindField(applet.chartField);
        Statement select =
            store.db().Prepare("SELECT " + label.column + ", " + value.column + " FROM " + busComp.From() +
                               " ORDER BY 2 DESC, id LIMIT " + std::to_string(kChartBars));
        ChartBars bars;
        while (select.Step()) {
            bars.labels.push_back(select.Text(0));
            bars.values.push_back(select.Real(1));
        }
        return bars;
    }

    // The records of the applet's component for each value of the control's list of values, in the list's
    // order. Table and column come from the definition files, the list's type is bound.
    ChartBars CountsByValue(const AppletDef& applet, const ControlDef& control) {
        const BusCompDef& busComp = *definitions->FindBusComp(applet.busComp);
        const FieldDef& field = *busComp.FindField(control.field);
        // One statement counts every value: the records grouped by the field, joined to the list.
        Statement select = store.db().Prepare(
            "SELECT l.value, count(r.id) FROM list_of_values l LEFT JOIN " + busComp.From("r") + " ON r." +
            field.column + " = l.value WHERE l.type = ?1 GROUP BY l.type, l.value ORDER BY l.sequence");
        select.Bind(1, field.pickList);
        ChartBars counts;
        while (select.Step()) {
            counts.labels.push_back(select.Text(0));
            counts.values.push_back(select.Real(1));
        }
        return counts;
    }

    // ----- Attachments -----

    static BusCompState& AttachmentsOf(BusCompState& busComp) {
        if (!busComp.def->attachments)
            throw RequestError("SampleErrNoAttachments",
                               "The business component \"" + busComp.def->name + "\" holds no files.");
        return busComp;
    }

    // A new file for the parent's active record, or the changed file of the active attachment sent back,
    // written in one transaction; the client's rows are read again.
    void StoreAttachment(const Request& request, bool added, BusCompState& busComp, SessionState& state,
                         Notifications& notes) {
        AttachmentsOf(busComp);
        if (!request.file) throw RequestError("SampleErrNoFile", "The request carries no file.");
        const std::string& content = request.file->content;
        if (content.size() > kMaxAttachmentBytes)
            throw RequestError("SampleErrFileTooLarge", "The file is larger than an attachment may be.");
        const std::string name = AttachmentName(request.file->fileName);
        if (busComp.parent < 0) throw RequestError("SampleErrNoParent", "The files belong to no record.");
        const BusCompState& parent = CurrentView(state).busComps[static_cast<size_t>(busComp.parent)];
        if (parent.active < 0) throw RequestError("SampleErrNoRecord", "There is no record to attach to.");
        const std::string owner = parent.rows[static_cast<size_t>(parent.active)][0];

        Database& db = store.db();
        Transaction transaction(db);
        if (added) {
            db.Prepare("INSERT INTO attachments (account_id, file_name, content) VALUES (?1, ?2, ?3)")
                .Bind(1, owner)
                .Bind(2, name)
                .BindBlob(3, content)
                .Run();
        } else {
            if (busComp.active < 0) throw RequestError("SampleErrNoRecord", "No attachment is active.");
            db.Prepare("UPDATE attachments SET content = ?1 WHERE id = ?2 AND account_id = ?3")
                .BindBlob(1, content)
                .Bind(2, busComp.rows[static_cast<size_t>(busComp.active)][0])
                .Bind(3, owner)
                .Run();
            if (db.Changes() != 1)
                throw RequestError("BCErrNoSuchRowId", "The attachment is no longer there.");
        }
        transaction.Commit();
        Data(state).Reload(busComp, notes);
    }

    // The answer to a drill-down on a file: the client asks the user what to do and fetches the bytes.
    Reply DownloadReply(BusCompState& busComp, const std::string& id) {
        AttachmentsOf(busComp);
        Statement select = store.db().Prepare("SELECT file_name FROM attachments WHERE id = ?1");
        select.Bind(1, id);
        if (!select.Step()) throw RequestError("BCErrNoSuchRowId", "The attachment is no longer there.");
        const std::string name = select.Text(0);
        const size_t dot = name.rfind('.');
        const bool split = dot != std::string::npos && dot > 0;
        return Reply::Rpc()
            .Status(u"DownloadFile")
            .Set(u"FileTitle", U16(split ? name.substr(0, dot) : name))
            .Set(u"FileExt", U16(split ? name.substr(dot + 1) : ""))
            .Set(u"KVFS", u"true")
            .Set(u"URL", U16("start.zor?ZORCmd=GetAttachment&ZORRowId=" + id));
    }

    // A file's bytes, for an attachment the session's view shows; any other id is refused alike.
    Reply AttachmentContent(const Request& request, SessionState& state) {
        const std::string id = Form(request, u"ZORRowId");
        bool shown = false;
        for (const BusCompState& busComp : CurrentView(state).busComps) {
            if (!busComp.def->attachments) continue;
            for (const Values& row : busComp.rows)
                shown = shown || row[0] == id;
        }
        if (!shown) throw RequestError("BCErrNoSuchRowId", "The attachment is not shown.");
        Statement select = store.db().Prepare("SELECT content FROM attachments WHERE id = ?1");
        select.Bind(1, id);
        if (!select.Step()) throw RequestError("BCErrNoSuchRowId", "The attachment is no longer there.");
        return Reply::Bytes(select.Blob(0)).Header("Cache-Control", "no-store");
    }

    // The values of a control's pick list, as the applet fills its drop-down from them: a generic
    // notification with the view, the applet, the control's input name, "true" (the list may be kept),
    // the list's name and its values.
    void PickListValues(const Request& request, const std::string& view, const AppletDef& applet,
                        size_t appletIndex, const BusCompState& busComp, Notifications& notes) {
        const std::u16string input = request.Form(u"ZORField");
        for (size_t i = 0; i < applet.controls.size(); ++i) {
            if (U16(ControlInputName(applet, appletIndex, i, false)) != input) continue;
            const FieldDef& field = *busComp.def->FindField(applet.controls[i].field);
            if (field.pickList.empty()) break;
            Values arguments = {field.pickList, view, applet.name, U8(input), "true", field.pickList};
            Statement select =
                store.db().Prepare("SELECT value FROM list_of_values WHERE type = ?1 ORDER BY sequence");
            select.Bind(1, field.pickList);
            while (select.Step())
                arguments.push_back(select.Text(0));
            CKXAxPropertySet& note = notes.Add(busComp, u"g");
            note.SetProperty(u"type", u"GetQuickPickInfo");
            note.SetProperty(u"ArgsArray", EncodeList(arguments));
            return;
        }
        throw RequestError("SampleErrNoPickList", "The control \"" + U8(input) + "\" has no pick list.");
    }

    // What a money field's currency popup shows as it opens: the context it names its requests by (the
    // view, the applet twice, the field's input name, the record), its currency code and amount with the
    // fields that hold them, the row labels, and the symbol of the record's currency. The amount is shown
    // without the symbol, as the field takes it back: the field reads a typed amount in the user's own
    // currency. The popup has no exchange-date row: the sample keeps no exchange date on its records.
    void CurrencyCalcInfo(const Request& request, const std::string& view, const AppletDef& applet,
                          size_t appletIndex, const BusCompState& busComp, Notifications& notes) {
        const std::u16string input = request.Form(u"ZORField");
        const FieldDef* field = nullptr;
        for (size_t i = 0; i < applet.controls.size() && !field; ++i) {
            if (U16(ControlInputName(applet, appletIndex, i, false)) == input)
                field = busComp.def->FindField(applet.controls[i].field);
        }
        if (!field || field->type != FieldType::Currency || field->currencyField.empty())
            throw RequestError("SampleErrNoEditor", "The field \"" + U8(input) + "\" has no popup editor.");
        if (busComp.active < 0 || busComp.active >= static_cast<int>(busComp.rows.size()))
            throw RequestError("BCErrNoActiveRow", "No record is selected.");
        const Values& row = busComp.rows[static_cast<size_t>(busComp.active)];
        const std::string& amount = row[static_cast<size_t>(busComp.def->FieldIndex(field->name))];
        const std::string& code = row[static_cast<size_t>(busComp.def->FieldIndex(field->currencyField))];
        Statement symbol = store.db().Prepare("SELECT symbol FROM currencies WHERE code = ?1");
        symbol.Bind(1, code);
        const std::string shown = symbol.Step() ? symbol.Text(0) : code;
        const Values info = {field->name,
                             view,
                             applet.name,
                             applet.name,
                             U8(input),
                             row[0],
                             "",
                             "",
                             "",
                             "",
                             "1|" + code + "|true||" + field->currencyField + "||",
                             "3|" + amount + "|true||" + field->name + "||#,##0.00",
                             "6|Currency",
                             "8|Amount",
                             shown};
        CKXAxPropertySet& note = notes.Add(busComp, u"g");
        note.SetProperty(u"type", u"GetCurrencyCalcInfo");
        note.SetProperty(u"ArgsArray", EncodeList(info));
    }

    // The values a currency popup sends as it closes, named by the fields that hold the amount and its
    // currency code of a money field the applet shows; field index -> value in the field's own form.
    static std::map<int, std::string> CurrencyPopupValues(const Request& request, const AppletDef& applet,
                                                          const BusCompState& busComp) {
        std::map<int, std::string> values;
        for (const ControlDef& control : applet.controls) {
            const FieldDef* amount = busComp.def->FindField(control.field);
            if (!amount || amount->type != FieldType::Currency || amount->currencyField.empty()) continue;
            if (request.HasForm(U16(amount->name)))
                values[busComp.def->FieldIndex(amount->name)] =
                    FromControlText(*amount, U8(request.Form(U16(amount->name))));
            if (request.HasForm(U16(amount->currencyField))) {
                std::string code = U8(request.Form(U16(amount->currencyField)));
                std::transform(code.begin(), code.end(), code.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                values[busComp.def->FieldIndex(amount->currencyField)] = code;
            }
        }
        return values;
    }

    Reply CanInvokeMethod(const Request& request, SessionState& state) {
        const std::u16string method = request.Form(u"ZORMethod");
        const BusCompState* busComp = nullptr;
        if (request.HasForm(u"ZORBusComp")) {
            busComp = &BusCompOf(request, state);
        } else {
            busComp = CurrentView(state).FindByName(AppletOf(request, state).first->busComp);
        }
        // A popup applet closed by its window's X may still ask for its buttons: nothing to run them on.
        if (!busComp) return Reply::Rpc().Status(u"OK").Set(u"Result", u"false");
        bool can = false;
        const bool hasRecord = busComp->active >= 0;
        if (HasMethod(method, {u"NewRecord", u"NewQuery"}))
            can = !busComp->queryState && !busComp->newRow;
        else if (HasMethod(method, {u"WriteRecord", u"SaveEditRecord", u"DeleteRecord", u"UndoRecord",
                                    u"ResetRecord"}))
            can = hasRecord && !busComp->queryState;
        else if (HasMethod(method, {u"ExecuteQuery", u"UndoQuery"}))
            can = busComp->queryState;
        else if (HasMethod(method, {u"GotoNextSet", u"NextSet"}))
            can = busComp->offset + busComp->pageSize < busComp->total;
        else if (HasMethod(method, {u"GotoPreviousSet", u"PriorSet"}))
            can = busComp->offset > 0;
        else if (HasMethod(method, {u"GotoNext", u"NextRecord", u"NavigateNext"}))
            can = busComp->offset + busComp->active + 1 < busComp->total;
        else if (HasMethod(method, {u"GotoPrevious", u"PriorRecord", u"NavigatePrev"}))
            can = busComp->offset + busComp->active > 0;
        else if (HasMethod(method, {u"GotoFirstSet", u"GotoLastSet", u"Home", u"End", u"MakeActive",
                                    u"PositionOnRow", u"HandleDrop"}))
            can = true;
        return Reply::Rpc().Status(u"OK").Set(u"Result", can ? u"true" : u"false");
    }

    // ----- Services -----

    Reply ServiceMethod(std::u16string_view service, std::u16string_view method,
                        const CKXAxPropertySet& input, SessionState& state) {
        if (service == kTaskService) return TaskServiceMethod(method, input, state);
        if (service == kTaskAssistantService && method == u"LaunchTaskFromToolbar")
            return StartTask(FindTaskById(Property(input, u"Task Id")), Property(input, u"Task Id"), state);
        if (service == kReportService && method == u"RunReportFromMenu")
            return RunReport(Property(input, u"ReportExecutableName"), state);
        if (service == kReportService && method == u"DisplayGeneratedReport")
            return GeneratedReportDownload(Property(input, u"Row Id"), state);
        if (service == kAlarmService) return AlarmServiceMethod(method, input, state);
        CKXAxPropertySet result;
        if (service == kLocaleService) {
            result = LocaleResult(store.db(), state.userId, U8(method), input);
        } else if (service == kCommandService) {
            result = CommandServiceResult(method, store.db(), state.userId);
        } else if (service == kTotalsService && method == u"GetOpportunityTotal") {
            result = OpportunityTotal(input);
        } else if (service == kTotalsService) {
            throw RequestError("SampleErrNoSuchMethod", "The service has no method \"" + U8(method) + "\".");
        } else {
            throw RequestError("SampleErrNoSuchService", "There is no service \"" + U8(service) + "\".");
        }
        return Reply::Rpc().Status(u"Completed").Add(Node(result));
    }

    // The total of an account's opportunities in one currency, each amount converted at the rate in force
    // today.
    CKXAxPropertySet OpportunityTotal(const CKXAxPropertySet& input) {
        const std::optional<int64_t> account = platform::ParseInt64(Property(input, u"AccountId"));
        if (!account) throw RequestError("SampleErrBadRequest", "\"AccountId\" must name an account.");
        Database& db = store.db();
        Statement owner = db.Prepare("SELECT currency_code FROM accounts WHERE id = ?1");
        owner.Bind(1, *account);
        if (!owner.Step()) throw RequestError("SampleErrNoSuchRecord", "There is no such account.");
        std::string currency = U8(Property(input, u"CurrencyCode"));
        if (currency.empty()) currency = owner.Text(0);
        if (!db.QueryInt("SELECT count(*) FROM currencies WHERE code = ?1", {currency}).value_or(0))
            throw RequestError("SampleErrBadRequest", "There is no currency \"" + currency + "\".");
        Statement sum = db.Prepare(
            "SELECT count(*), count(o.amount), sum(o.amount * CASE WHEN o.currency_code = ?2 THEN 1.0 ELSE "
            "(SELECT r.rate FROM exchange_rates r WHERE r.from_code = o.currency_code AND r.to_code = ?2 "
            "AND r.start_date <= ?3 ORDER BY r.start_date DESC LIMIT 1) END), "
            "sum(CASE WHEN o.amount IS NOT NULL AND o.currency_code <> ?2 AND NOT EXISTS (SELECT 1 FROM "
            "exchange_rates r WHERE r.from_code = o.currency_code AND r.to_code = ?2 AND r.start_date <= ?3) "
            "THEN 1 ELSE 0 END) FROM opportunities o WHERE o.account_id = ?1");
        sum.Bind(1, *account).Bind(2, currency).Bind(3, StoreNow().substr(0, 10));
        sum.Step();
        if (sum.Int(3) > 0)
            throw RequestError("SampleErrNoRate", "An amount has no exchange rate to " + currency + ".");
        char total[64];
        std::snprintf(total, sizeof(total), "%.2f", std::round(sum.Real(2) * 100.0) / 100.0);
        return MakeSet(u"ResultSet", {{u"AccountId", platform::ToU16(*account)},
                                      {u"CurrencyCode", U16(currency)},
                                      {u"Total", U16(total)},
                                      {u"Count", platform::ToU16(sum.Int(0))}});
    }

    // ----- The task pane's tasks -----

    struct TaskRun {
        int64_t id = 0;
        const TaskDef* task = nullptr;
        size_t step = 0;
    };

    // The user's task run that has not ended; a run of a task the application no longer has ends.
    std::optional<TaskRun> OpenTaskRun(const SessionState& state) {
        Statement select = store.db().Prepare(
            "SELECT id, task_group, task, step FROM task_runs WHERE user_id = ?1 AND ended_utc IS NULL "
            "ORDER BY id DESC LIMIT 1");
        select.Bind(1, state.userId);
        if (!select.Step()) return std::nullopt;
        TaskRun run{select.Int(0), FindTask(U16(select.Text(1)), U16(select.Text(2))),
                    static_cast<size_t>(std::max<int64_t>(0, select.Int(3)))};
        if (!run.task || run.step >= run.task->steps.size()) {
            EndTaskRuns(state);
            return std::nullopt;
        }
        return run;
    }

    void EndTaskRuns(const SessionState& state) {
        store.db()
            .Prepare("UPDATE task_runs SET ended_utc = ?2 WHERE user_id = ?1 AND ended_utc IS NULL")
            .Bind(1, state.userId)
            .Bind(2, StoreNow())
            .Run();
    }

    // What the pane shows: the task the user runs, else the task list.
    CKXAxPropertySet PaneInfo(const SessionState& state) {
        const std::optional<TaskRun> run = OpenTaskRun(state);
        return run ? CurrentTaskInfo(*run->task, run->id, run->step) : TaskListInfo();
    }

    // A task service answer; a failure reaches the user as the error text the pane shows.
    static Reply TaskAnswer(Reply reply, std::u16string_view error = {}) {
        Node result(u"ResultSet");
        if (!error.empty()) result.Add(Node(u"Error").Set(u"ErrString", error));
        return reply.Add(result);
    }

    // Starting a task or stepping in it shows the step's view, with the pane's new content.
    Reply ShowTaskStep(const TaskRun& run, SessionState& state) {
        const TaskStepDef& step = run.task->steps[run.step];
        const CKXAxPropertySet pane = PaneObjectInfo(CurrentTaskInfo(*run.task, run.id, run.step));
        Reply reply = ShowView(std::string(step.view), "", std::nullopt, state, true, nullptr, false, &pane);
        if (step.setsReminder) SetCallReminder(state);
        return TaskAnswer(std::move(reply));
    }

    // A task started from the pane's list or from the Tasks menu: its first step's view, with the pane's
    // new content.
    Reply StartTask(const TaskDef* task, std::u16string_view name, SessionState& state) {
        if (!task)
            return TaskAnswer(Reply::Rpc().Status(u"Completed"),
                              u"There is no task \"" + std::u16string(name) + u"\".");
        Database& db = store.db();
        Transaction transaction(db);
        EndTaskRuns(state);
        db.Prepare(
              "INSERT INTO task_runs (user_id, task_group, task, step, started_utc) VALUES (?1, ?2, ?3, "
              "0, ?4)")
            .Bind(1, state.userId)
            .Bind(2, std::string(task->group))
            .Bind(3, std::string(task->name))
            .Bind(4, StoreNow())
            .Run();
        const TaskRun run{db.LastInsertRowId(), task, 0};
        Reply reply = ShowTaskStep(run, state);
        transaction.Commit();
        return reply;
    }

    Reply TaskServiceMethod(std::u16string_view method, const CKXAxPropertySet& input, SessionState& state) {
        Database& db = store.db();
        if (method == u"StartTask")
            return StartTask(FindTask(Property(input, u"GroupName"), Property(input, u"TaskName")),
                             Property(input, u"TaskName"), state);
        if (method == u"FastNavigate") {
            std::optional<TaskRun> run = OpenTaskRun(state);
            if (!run || !StepOfInstanceId(Property(input, u"StepInstanceId"), run->id, *run->task, run->step))
                return TaskAnswer(Reply::Rpc().Status(u"Completed"),
                                  u"The step is not part of a running task.");
            Transaction transaction(db);
            db.Prepare("UPDATE task_runs SET step = ?2 WHERE id = ?1")
                .Bind(1, run->id)
                .Bind(2, static_cast<int64_t>(run->step))
                .Run();
            Reply reply = ShowTaskStep(*run, state);
            transaction.Commit();
            return reply;
        }
        if (method == u"GoToInbox") {
            // The user leaves the task for the list of tasks.
            EndTaskRuns(state);
            CKXAxPropertySet api(u"api");
            api.AddChild(PaneObjectInfo(TaskListInfo()));
            return TaskAnswer(Reply::Rpc().Status(u"Completed").Add(Node(api)));
        }
        // The page hides the pane itself; the task goes on.
        if (method == u"ToggleTaskPane") return TaskAnswer(Reply::Rpc().Status(u"Completed"));
        throw RequestError("SampleErrNoSuchMethod", "The service has no method \"" + U8(method) + "\".");
    }

    // ----- Reports -----

    // A report of the Reports menu, run for the user: the engine keeps the run.
    Reply RunReport(std::u16string_view report, SessionState& state) {
        KeepReportRun(U8(report), state);
        return Reply::Rpc().Status(u"Completed").Add(Node(u"ResultSet"));
    }

    void KeepReportRun(const std::string& report, const SessionState& state) {
        if (report != kRevenueReportName)
            throw RequestError("SampleErrNoSuchReport", "There is no report \"" + report + "\".");
        store.db()
            .Prepare("INSERT INTO report_runs (user_id, report, run_utc) VALUES (?1, ?2, ?3)")
            .Bind(1, state.userId)
            .Bind(2, report)
            .Bind(3, StoreNow())
            .Run();
    }

    // The report service's pages, for the windows the Reports menu opens: a report run with its popup
    // shows the report, the schedule page offers the frequencies, and a followed link of it stores the
    // schedule.
    Reply ReportPage(const Request& request, SessionState& state) {
        if (request.Form(u"ZORService") != kReportService)
            throw RequestError("SampleErrNoSuchService", "The page names no service of the engine.");
        const std::string method = Form(request, u"ZORMethod");
        if (method == "RunReportFromMenu") {
            KeepReportRun(Form(request, u"ReportExecutableName"), state);
            // The client marks an address it opens as a popup with "ZORSP".
            return Reply::Html(RevenueReportHtml(store.db(), request.Form(u"ZORSP") == u"1"));
        }
        if (method == "ScheduleReportRPQ" || method == "ScheduleReportACTUATE") {
            const std::string engine = method.substr(std::string_view("ScheduleReport").size());
            const std::string url =
                "start.zor?ZORCmd=InvokeMethod&ZORService=" + U8(CKXAxUtil::URLEncode(kReportService)) +
                "&ZORMethod=ScheduleReport&ReportEngineType=" + engine +
                "&ReportExecutableName=" + U8(CKXAxUtil::URLEncode(U16(kRevenueReportName)));
            return Reply::Html(ScheduleReportHtml(kRevenueReportName, url));
        }
        if (method == "ScheduleReport") {
            const std::string report = Form(request, u"ReportExecutableName");
            const std::string frequency = Form(request, u"ZORFrequency");
            if (report != kRevenueReportName)
                throw RequestError("SampleErrNoSuchReport", "There is no report \"" + report + "\".");
            // The store's checks refuse any other engine or frequency.
            store.db()
                .Prepare(
                    "INSERT INTO report_schedules (user_id, report, engine, frequency, scheduled_utc) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)")
                .Bind(1, state.userId)
                .Bind(2, report)
                .Bind(3, Form(request, u"ReportEngineType"))
                .Bind(4, frequency)
                .Bind(5, StoreNow())
                .Run();
            return Reply::Html(ReportScheduledHtml(report, frequency));
        }
        throw RequestError("SampleErrNoSuchMethod", "The report service has no page \"" + method + "\".");
    }

    // A generated report of the user's: the client fetches its file into its local folder.
    Reply GeneratedReportDownload(std::u16string_view rowId, const SessionState& state) {
        const std::string name = GeneratedReport(U8(rowId), state).Text(0);
        const size_t dot = name.rfind('.');
        return Reply::Rpc()
            .Status(u"DownloadFile")
            .Set(u"FileTitle", U16(name.substr(0, dot)))
            .Set(u"FileExt", U16(dot == std::string::npos ? "" : name.substr(dot + 1)))
            .Set(u"URL", U16("start.zor?ZORCmd=GetGeneratedReport&ZORRowId=" + U8(rowId)));
    }

    Reply GeneratedReportContent(const Request& request, const SessionState& state) {
        return Reply::Bytes(GeneratedReport(Form(request, u"ZORRowId"), state).Blob(1), "text/csv")
            .Header("Cache-Control", "no-store");
    }

    // The file name and content of a report generated for the session's user; another user's is refused
    // as a missing one is.
    Statement GeneratedReport(const std::string& rowId, const SessionState& state) {
        Statement select = store.db().Prepare(
            "SELECT file_name, content FROM generated_reports WHERE id = ?1 AND user_id = ?2");
        select.Bind(1, rowId).Bind(2, state.userId);
        if (!select.Step()) throw RequestError("BCErrNoSuchRowId", "There is no such generated report.");
        return select;
    }

    // ----- Reminders -----

    // A reminder to call the contact the view shows, due now on the session's clock.
    void SetCallReminder(SessionState& state) {
        const BusCompState& contacts = CurrentView(state).busComps.front();
        const std::optional<int64_t> contact = platform::ParseInt64(U16(ActiveRowId(contacts)));
        if (!contact) return;
        Statement name = store.db().Prepare("SELECT first_name, last_name FROM contacts WHERE id = ?1");
        name.Bind(1, *contact);
        if (!name.Step()) return;
        std::string who = name.Text(0).empty() ? name.Text(1) : name.Text(0) + " " + name.Text(1);
        store.db()
            .Prepare("INSERT INTO alarms (user_id, contact_id, text, due_ms) VALUES (?1, ?2, ?3, ?4)")
            .Bind(1, state.userId)
            .Bind(2, *contact)
            .Bind(3, "Call " + who)
            .Bind(4, platform::CurrentClock().UnixTimeMs())
            .Run();
    }

    // Whether a reminder of the user fell due since the page was last told; it is told once.
    bool AlarmFellDue(const SessionState& state) {
        Statement update = store.db().Prepare(
            "UPDATE alarms SET notified = 1 WHERE user_id = ?1 AND notified = 0 AND dismissed_utc IS NULL "
            "AND due_ms <= ?2");
        update.Bind(1, state.userId).Bind(2, platform::CurrentClock().UnixTimeMs()).Run();
        return store.db().Changes() > 0;
    }

    Reply AlarmServiceMethod(std::u16string_view method, const CKXAxPropertySet& input, SessionState& state) {
        Database& db = store.db();
        if (method == u"GetDueAlarms") {
            CKXAxPropertySet result(u"ResultSet");
            Statement select = db.Prepare(
                "SELECT id, text, due_ms FROM alarms WHERE user_id = ?1 AND dismissed_utc IS NULL AND due_ms "
                "<= ?2 ORDER BY due_ms, id");
            select.Bind(1, state.userId).Bind(2, platform::CurrentClock().UnixTimeMs());
            while (select.Step())
                result.AddChild(MakeSet(u"Alarm", {{u"AlarmId", Number(select.Int(0))},
                                                   {u"Text", U16(select.Text(1))},
                                                   {u"Due", Number(select.Int(2))}}));
            return Reply::Rpc().Status(u"Completed").Add(Node(result));
        }
        if (method == u"DismissAlarm") {
            const std::optional<int64_t> id = platform::ParseInt64(Property(input, u"AlarmId"));
            if (!id) throw RequestError("SampleErrBadRequest", "\"AlarmId\" must name a reminder.");
            db.Prepare(
                  "UPDATE alarms SET dismissed_utc = ?3 WHERE id = ?1 AND user_id = ?2 AND dismissed_utc IS "
                  "NULL")
                .Bind(1, *id)
                .Bind(2, state.userId)
                .Bind(3, StoreNow())
                .Run();
            if (db.Changes() == 0)
                throw RequestError("SampleErrNoSuchRecord", "There is no such reminder to dismiss.");
            return Reply::Rpc().Status(u"Completed");
        }
        throw RequestError("SampleErrNoSuchMethod", "The service has no method \"" + U8(method) + "\".");
    }

    // ----- Application methods: profile attributes and preferences -----

    // A predefined query of the view on show, run on its primary component in place of the user's query.
    Reply ExecuteNamedQuery(const std::string& name, SessionState& state) {
        ViewState& view = CurrentView(state);
        for (const NamedQueryDef& query : view.def->queries) {
            if (query.name != name) continue;
            Notifications notes;
            Data(state).ExecuteQuery(view.busComps.front(), {}, query.searchSpec, "", notes);
            return Completed(notes);
        }
        throw RequestError("SampleErrNoSuchQuery", "The view has no query \"" + name + "\".");
    }

    Reply ApplicationMethod(std::u16string_view method, const CKXAxPropertySet& input, SessionState& state) {
        Database& db = store.db();
        if (method == u"ExecuteNamedQuery")
            return ExecuteNamedQuery(U8(Property(input, u"ZORQueryName")), state);
        if (method == kGoHome)
            return ShowView(std::string(kHomeView), "", std::nullopt, state, false, nullptr, true);
        if (method == u"GetProfileAttr") {
            return Reply::Rpc()
                .Status(u"Completed")
                .Set(u"Result", U16(ProfileAttribute(state, U8(Property(input, u"attrName")))));
        }
        if (method == u"SetProfileAttr") {
            const std::string name = U8(Property(input, u"attrName"));
            if (name.empty() || BuiltInAttribute(name))
                throw RequestError("SampleErrReadOnly",
                                   "The profile attribute \"" + name + "\" cannot be set.");
            Transaction transaction(db);
            db.Prepare(
                  "INSERT INTO profile_attributes (user_id, name, value) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT (user_id, name) DO UPDATE SET value = excluded.value")
                .Bind(1, state.userId)
                .Bind(2, name)
                .Bind(3, U8(Property(input, u"value")))
                .Run();
            transaction.Commit();
            return Reply::Rpc().Status(u"Completed");
        }
        if (method == u"GetPreference") {
            // The whole category, as a property set in the text encoding.
            CKXAxPropertySet preferences(u"Preferences");
            Statement select =
                db.Prepare("SELECT name, value FROM preferences WHERE user_id = ?1 AND category = ?2");
            select.Bind(1, state.userId).Bind(2, U8(Property(input, u"pCategory")));
            while (select.Step())
                preferences.SetProperty(U16(select.Text(0)), U16(select.Text(1)));
            std::u16string text;
            if (preferences.GetPropertyCount() > 0) preferences.EncodeAsString(text, false);
            return Reply::Rpc().Status(u"Completed").Set(u"Result", text);
        }
        if (method == u"SetPreference") {
            const std::string category = U8(Property(input, u"pCategory"));
            const std::string name = U8(Property(input, u"pPrefName"));
            if (category.empty() || name.empty())
                throw RequestError("SampleErrBadRequest", "A preference needs a category and a name.");
            Transaction transaction(db);
            db.Prepare(
                  "INSERT INTO preferences (user_id, category, name, value) VALUES (?1, ?2, ?3, ?4) "
                  "ON CONFLICT (user_id, category, name) DO UPDATE SET value = excluded.value")
                .Bind(1, state.userId)
                .Bind(2, category)
                .Bind(3, name)
                .Bind(4, U8(Property(input, u"pValue")))
                .Run();
            transaction.Commit();
            return Reply::Rpc().Status(u"Completed");
        }
        throw RequestError("SampleErrNoSuchMethod", "The application has no method \"" + U8(method) + "\".");
    }

    static bool BuiltInAttribute(std::string_view name) {
        return name == "Login Name" || name == "Full Name" || name == "Time Zone" || name == "Currency Code";
    }

    std::string ProfileAttribute(const SessionState& state, const std::string& name) {
        Database& db = store.db();
        static const std::map<std::string, std::string, std::less<>> kColumns = {
            {"Login Name", "login"},
            {"Full Name", "full_name"},
            {"Time Zone", "time_zone"},
            {"Currency Code", "currency_code"}};
        if (const auto column = kColumns.find(name); column != kColumns.end()) {
            Statement select = db.Prepare("SELECT " + column->second + " FROM users WHERE id = ?1");
            select.Bind(1, state.userId);
            return select.Step() ? select.Text(0) : std::string();
        }
        Statement select =
            db.Prepare("SELECT value FROM profile_attributes WHERE user_id = ?1 AND name = ?2");
        select.Bind(1, state.userId).Bind(2, name);
        return select.Step() ? select.Text(0) : std::string();
    }
};

ClientSettings DemoClientSettings() {
    return {.logFolder = "sample", .timingsFile = "timings.txt", .cancelTimeoutSeconds = 1, .tabIcons = true};
}

SampleApplication::SampleApplication(const SampleOptions& options) : impl_(std::make_unique<Impl>(options)) {}

SampleApplication::~SampleApplication() = default;

void SampleApplication::Install(WebEngine& engine) {
    engine.OnOther([this](const Request& request) { return impl_->Serve(request); });
}

webengine::Reply SampleApplication::Answer(const Request& request) { return impl_->Serve(request); }

void SampleApplication::SetStartPage(StartPage page) {
    std::lock_guard lock(impl_->mutex);
    impl_->startPage = page ? std::move(page) : PlainStartPage;
}

Store& SampleApplication::store() { return impl_->store; }

}  // namespace sample
