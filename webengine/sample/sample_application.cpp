/*
 * Answers each request the web engine hands on: Serve takes the lock, deals with public files,
 * sign-on and logoff, resumes the session and then passes the request to Page for documents or to
 * Rpc for the client's calls. Rpc sends method calls on through InvokeMethod, which picks the
 * service, business component, applet or application handler by the form fields present. The
 * handlers share the store, the definitions and one SessionState per session key, and the lock
 * held in Serve is what keeps them from running side by side. They report a refusal by throwing,
 * and Serve turns the exception into a reply through Fail. The public class at the end holds the
 * implementation and connects it to the engine.
 */
#include "webengine/sample/sample_application.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "webengine/sample/definitions.h"
#include "webengine/sample/pipeline.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/sessions.h"
#include "webengine/sample/tasks.h"

namespace sample {

namespace {

using webengine::WebEngine;

// A service named here gets the property store of ServiceMethod only if IsService lists it too.
constexpr std::u16string_view kLocaleService = u"ZOR Locale Service";
constexpr std::u16string_view kTotalsService = u"Account Totals Service";
constexpr std::u16string_view kCommandService = u"ZOR Command Manager";
constexpr std::u16string_view kAlarmService = u"Alarm Service";
constexpr std::u16string_view kTaskAssistantService = u"Task Assistant UI Service";
// The least time between two sweeps for idle sessions, not the time a session may be idle, which
// comes from the options.
constexpr int64_t kExpireEveryMs = 60 * 1000;

// A window handle as the application formats it ("%ld"): an optional minus and up to 19 digits.
bool IsWindowHandleText(std::string_view text) {
    // A lone "-" is refused, as nothing is left once the minus is taken off; "-42" passes and "4a"
    // does not.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The search goes on behind the inserted text, so a replacement that itself contains the token is
// not replaced again. The token must not be empty, since an empty text is found at every position.
void ReplaceAll(std::string& text, std::string_view token, std::string_view by) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
        text.replace(at, token.size(), by);
}

// The code and message sit in an Error node inside an Errors node, under the status "Error".
// Callers may set further properties on the reply, as SessionEndedReply does.
Reply ErrorReply(std::string_view code, std::string_view message) {
    Node errors(u"Errors");
    errors.Add(Node(u"Error").Set(u"ErrCode", U16(code)).Set(u"ErrMsg", U16(message)));
    return Reply::Rpc().Status(u"Error").Add(errors);
}

// The answer to a request that carries no live session: the client ends its session, says why, and
// reloads the start page, which signs on again. No data is read for it.
Reply SessionEndedReply() {
    // The one text is used twice: in the Errors node, as for other failures, and as the MSG
    // property beside the flags.
    const std::u16string message = u"Your session has ended. Please sign on again.";
    return ErrorReply("SampleErrNoSession", U8(message))
        .Set(u"ERR", u"1")
        .Set(u"MSG", message)
        .Set(u"IsTimeout", u"1");
}

}  // namespace

std::string Form(const Request& request, std::u16string_view key) { return U8(request.Form(key)); }

std::u16string Property(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    set.GetProperty(name, value);
    return value;
}

bool HasMethod(std::u16string_view method, std::initializer_list<std::u16string_view> names) {
    return std::find(names.begin(), names.end(), method) != names.end();
}

// The sessions are built from store.db(), so the store must be constructed first. The order in
// which the class declares its members decides that, not the order of this list.
SampleApplication::Impl::Impl(const SampleOptions& options)
    : options(options),
      store(options.database, options.store),
      sessions(store.db(), options.sessionIdleMs),
      definitions(Definitions::Load(options.definitions)) {
    // Every text that object info names by index is known before the first session starts.
    for (const auto& view : definitions->views()) {
        // The state is built just to collect texts: it and the property set are dropped at the end
        // of each round, and what stays is what the three calls below put into `strings`. The zone
        // "0" therefore reaches no client.
        ViewState state = NewViewState(*view, "0");
        CKXAxPropertySet api(u"api");
        AddViewObjectInfo(api, state, strings);
        (void)ViewNavigationInfo(*definitions, *view, strings);
        // A popup's applets are indexed here too, as a text first met after the freeze would be
        // too late for the table.
        IndexPopupApplets(*view, *definitions, strings);
    }
    // Must follow the whole loop, once the last view has added its texts.
    strings.Freeze();
}

// Builds the state of a view about to be shown: toggles at zero and one business component state
// per member of the view's business object, in the member order. The state points into the
// definitions and copies none of them, so they must outlive it.
ViewState SampleApplication::Impl::NewViewState(const ViewDef& view, std::string zone) const {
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
        // Ids count from one within the view: the member at index 0 gets "1". Another view uses
        // the same ids again, which is why BusCompOf compares the zone before it looks one up.
        busComp.id = std::to_string(i + 1);
        // The page holds as many rows as the component's largest applet shows, but no fewer than
        // ten unless the options' limit is lower. Applets of 7 and 25 rows give 25, a single one
        // of 7 gives 10, and a limit of 20 cuts the 25 to 20.
        int rows = 10;
        for (const AppletDef& applet : view.applets) {
            if (applet.busComp == busComp.def->name) rows = std::max(rows, applet.rows);
        }
        busComp.pageSize = std::min(rows, options.maxPageSize);
        // One applet that shows totals is enough to have them for the component, whatever its
        // other applets show.
        for (const AppletDef& applet : view.applets) {
            if (applet.busComp == busComp.def->name && applet.totals) busComp.withTotals = true;
        }
        state.busComps.push_back(std::move(busComp));
    }
    return state;
}

// Runs one request from start to end under the lock, so handlers can use the session states and
// the store without locks of their own. The session is declared outside the try block because the
// handlers of the exceptions need it: a failure after Resume still reports the request count, one
// before it has none to report.
Reply SampleApplication::Impl::Serve(const Request& request) {
    std::lock_guard lock(mutex);
    const std::string command = Form(request, u"ZORCmd");
    const bool rpc = request.Form(u"ZORRPC") == u"1";
    std::optional<SessionRecord> session;
    try {
        // Pictures and scripts come before anything that looks at the session, since the sign-on
        // page's browser has none yet.
        if (request.path.starts_with(kPicturePath)) return Picture(request.path.substr(kPicturePath.size()));
        if (request.path.starts_with(kShadowScriptPath))
            return ShadowScript(request.path.substr(kShadowScriptPath.size()));
        if (request.path != WebEngine::kPagePath) return Reply::Html("<p>Not found</p>").HttpStatus(404);
        // The sweep comes before a state is looked up, so it cannot erase the entry that `state`
        // refers to for the rest of the request.
        ExpireSessions();
        if (command == "Login") return Login(request);
        // A cancel request only ends a held reply, which the engine does itself.
        if (request.HasForm(u"ZORXCmd")) return Reply::Rpc();
        // File streams carry the session cookie in a header of their own instead of the cookies.
        const std::string id = Sessions::IdFromCookieHeader(
            request.Header("Cookie").value_or(request.Header("ZORSession").value_or("")));
        // Logoff goes by the id alone and comes before Resume, so it is reached even when the
        // session is no longer live.
        if (command == "Logoff") return Logoff(id);
        session = sessions.Resume(id);
        // A call gets an answer the client's script can act on, a page request the sign-on form
        // itself.
        if (!session) return rpc ? SessionEndedReply() : SignOnPage("");
        // The first request of a session creates its state here. The user id is copied from the
        // session record at each request, so handlers can rely on it without seeing the record.
        SessionState& state = states[session->key];
        state.userId = session->userId;
        // Pages leave here: the alarm flag and the request count below are properties of a call's
        // reply and have no place in a document.
        if (!rpc) return Page(request, command, state, *session);
        Reply reply = Rpc(request, command, state, *session);
        if (AlarmFellDue(state)) reply.Set(u"AlarmMgr", u"1");
        reply.Set(u"ZORC", platform::ToU16(session->requestCount));
        return Compressed(request, std::move(reply));
    } catch (const RequestError& error) {
        // The specific exceptions are caught first and std::exception last, because handlers are
        // tried in the order written. These first two pass on their own text, so whoever throws
        // them must word it for the user.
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
Reply SampleApplication::Impl::Picture(std::string_view name) const {
    return PublicFile("images", name, {{".png", "image/png"}, {".gif", "image/gif"}});
}

// A script file of the shadows that views declare: public too, as the pages' own scripts are.
Reply SampleApplication::Impl::ShadowScript(std::string_view name) const {
    return PublicFile("scripts", name, {{".js", "application/javascript; charset=utf-8"}});
}

// Only the plain names of the folder's files of the given extensions are served, so no request
// reaches another file.
Reply SampleApplication::Impl::PublicFile(
    const char* folder, std::string_view name,
    std::initializer_list<std::pair<std::string_view, const char*>> kinds) const {
    // Stays null when the name ends in none of the given extensions, which refuses the file below.
    const char* contentType = nullptr;
    for (const auto& [extension, type] : kinds) {
        if (name.ends_with(extension)) contentType = type;
    }
    // No slash or backslash is among the allowed characters, so a name cannot leave the folder or
    // enter one below it. "tab-2.png" passes; "Tab.png" fails for its capital and "a..png" for its
    // two dots.
    const bool plain = contentType &&
                       std::all_of(name.begin(), name.end(),
                                   [](char c) {
                                       // The cast is needed because std::islower and std::isdigit
                                       // are undefined for negative values, which a char above 127
                                       // can have.
                                       return std::islower(static_cast<unsigned char>(c)) ||
                                              std::isdigit(static_cast<unsigned char>(c)) || c == '-' ||
                                              c == '_' || c == '.';
                                   }) &&
                       name.find("..") == std::string_view::npos;
    // Stays empty for a refused name, for a file that cannot be opened and for an empty file, so
    // all three get the same 404 below.
    std::string bytes;
    if (plain) {
        std::ifstream in(options.definitions / folder / std::string(name), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (bytes.empty()) return Reply::Html("<p>Not found</p>").HttpStatus(404);
    // `contentType` cannot be null here, as bytes are read only for a name that matched an
    // extension. The browser may keep the file for 3600 seconds, so a changed picture or script
    // can take an hour to show.
    return Reply::Bytes(std::move(bytes), contentType).Header("Cache-Control", "max-age=3600");
}

// A page request gets the message as a small document with status 400. A call gets an Errors reply
// instead, with the request count when a session was resumed, as its successful replies have.
Reply SampleApplication::Impl::Fail(const Request& request, const std::optional<SessionRecord>& session,
                                    std::string_view code, std::string_view message) {
    if (request.Form(u"ZORRPC") != u"1") return Reply::Html("<p>" + Html(message) + "</p>").HttpStatus(400);
    Reply reply = ErrorReply(code, message);
    if (session) reply.Set(u"ZORC", platform::ToU16(session->requestCount));
    return Compressed(request, std::move(reply));
}

// Deflated only for a client that takes it: an upload's reply travels as plain text.
Reply SampleApplication::Impl::Compressed(const Request& request, Reply reply) {
    // A plain search in the header's text: "gzip, deflate" is taken, and a request without the
    // header counts as one that takes no compression.
    if (request.Header("Accept-Encoding").value_or("").find("deflate") != std::string::npos) reply.Deflate();
    return reply;
}

// Called at every page and call, but sweeps at most once a minute: 59,999 ms after the last sweep
// it returns, at 60,000 it runs. The state of each expired session is erased with it, as nothing
// else here would free it.
void SampleApplication::Impl::ExpireSessions() {
    const int64_t now = platform::CurrentClock().UnixTimeMs();
    if (now - lastExpiry < kExpireEveryMs) return;
    lastExpiry = now;
    for (const std::string& key : sessions.Expire())
        states.erase(key);
}

// Answers requests that want a document. Without a command that is the start page, which gets the
// session's first reply built in, so the client need not ask for it by the Start command.
Reply SampleApplication::Impl::Page(const Request& request, const std::string& command, SessionState& state,
                                    const SessionRecord& session) {
    if (command.empty()) return startPage(request, FirstReply(request, state, session));
    if (command == "GetViewLayout") {
        const ViewDef* view = definitions->FindView(Form(request, u"ZORView"));
        if (!view)
            throw RequestError("SampleErrNoSuchView",
                               "There is no view \"" + Form(request, u"ZORView") + "\".");
        // The view on show has its toggles as the user left them.
        const bool shown = state.view && state.view->def == view;
        // A view that is not on show is laid out with an empty toggle list. The chart and count
        // figures are asked for through the two callbacks; the chart's depend on the user, the
        // counts on the applet and control alone.
        std::string html = ViewLayoutHtml(
            *view, ViewNavigationHtml(*definitions, *view),
            shown ? state.view->toggled : std::vector<size_t>{},
            [&](const AppletDef& applet) { return ChartBarsOf(applet, state.userId); },
            [&](const AppletDef& applet, const ControlDef& control) {
                return CountsByValue(applet, control);
            });
        // A view's own page may compare its window with the one that started the session.
        ReplaceAll(html, "{{ZORBHWND}}", state.browserWindow);
        // Both handles go into the page unescaped; Rpc stores a handle only after
        // IsWindowHandleText has taken it.
        ReplaceAll(html, "{{ZORTABWND}}", state.tabWindow);
        // A layout the client may not keep in its frames is made anew for each showing (its toggles, its
        // charts' figures): the browser may not keep a copy of it either, which the client would show
        // while the engine answers and then load again.
        if (!view->cacheable) return Reply::Html(std::move(html)).Header("Cache-Control", "no-store");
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
        return Reply::Html(AddOpportunityHtml(store.db(), Form(request, u"Name"), Form(request, u"Stage")));
    if (command == "UnloadApp") return Reply::Html("<p>Closed.</p>");
    if (command == "GetAttachment") return AttachmentContent(request, state);
    // The same command means something else here than in Rpc: as a page it reaches the report
    // service's documents, as a call the general method dispatch.
    if (command == "InvokeMethod") return ReportPage(request, state);
    if (command == "GetGeneratedReport") return GeneratedReportContent(request, state);
    throw RequestError("SampleErrUnknownCommand",
                       "The engine does not know the command \"" + command + "\".");
}

Reply SampleApplication::Impl::Rpc(const Request& request, const std::string& command, SessionState& state,
                                   const SessionRecord& session) {
    // FirstReply gives its result as encoded text, the form the start page embeds, so it is
    // decoded again to travel as a node of a call's reply.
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
        // Both handles are checked before either is stored, so a refused request leaves the
        // earlier pair as it was.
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

// A request without the input field gives an empty set. Input that is present but does not decode
// is refused, so no handler works on half of it.
CKXAxPropertySet SampleApplication::Impl::Input(const Request& request) {
    CKXAxPropertySet input;
    if (request.HasForm(u"ZORIPS") && !input.DecodeFromString(request.Form(u"ZORIPS")))
        throw RequestError("SampleErrBadRequest", "The method's input cannot be read.");
    return input;
}

// The reply takes the notifications over, which leaves `notes` empty. It tells the client what the
// request changed of what it may invoke.
Reply SampleApplication::Impl::Completed(Notifications& notes, SessionState& state) {
    // The invoke changes are added before the notes are tested for being empty, since they may be
    // the only notes there are.
    if (state.view) AddInvokeChanges(*state.view, notes);
    Reply reply = Reply::Rpc().Status(u"Completed");
    if (!notes.empty()) notes.AddTo(reply);
    return reply;
}

// The first value of a row is its id; the answer is empty when no row is active or the index lies
// past the rows. The const reference matters: it picks the reading operator of Rows, which decodes
// this one row, while the other takes every row out of the lists and drops them.
std::string SampleApplication::Impl::ActiveRowId(const BusCompState& busComp) {
    return busComp.active >= 0 && busComp.active < static_cast<int>(busComp.rows.size())
               ? busComp.rows[static_cast<size_t>(busComp.active)][0]
               : std::string();
}

ViewState& SampleApplication::Impl::CurrentView(SessionState& state) {
    if (!state.view) throw RequestError("SampleErrNoView", "No view is shown.");
    return *state.view;
}

// The zone is checked before the id. Ids are just positions, so the "1" of a view left behind
// would otherwise find the first component of the view now shown and the request would act on the
// wrong records.
BusCompState& SampleApplication::Impl::BusCompOf(const Request& request, SessionState& state) {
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

// Finds the applet by name in the view on show and returns its index too. The pointer leads into
// the definitions, not into the session's state. A request that names another view is refused
// before its applet is looked up.
std::pair<const AppletDef*, size_t> SampleApplication::Impl::AppletOf(const Request& request,
                                                                      SessionState& state) {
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

// The input is decoded before the target is chosen, so unreadable input is refused for all of
// them. The fields are tested from service to business component to applet, and the first one
// present decides: a request with both a component and an applet goes to the component. With none
// of them the method is the application's.
Reply SampleApplication::Impl::InvokeMethod(const Request& request, SessionState& state) {
    const std::u16string method = request.Form(u"ZORMethod");
    const CKXAxPropertySet input = Input(request);
    if (request.HasForm(u"ZORService"))
        return ServiceMethod(request.Form(u"ZORService"), method, input, state);
    if (request.HasForm(u"ZORBusComp")) return BusCompMethod(request, method, input, state);
    if (request.HasForm(u"ZORApplet")) return AppletMethod(request, method, state);
    return ApplicationMethod(method, input, state);
}

namespace {

bool IsService(std::u16string_view service) {
    for (std::u16string_view known : {kTaskService, kTaskAssistantService, kReportService, kAlarmService,
                                      kLocaleService, kCommandService, kTotalsService})
        if (service == known) return true;
    return false;
}

// The property store every service has: the properties live with the session, one list per service; the
// iterator is the index of the next property to name.
std::optional<CKXAxPropertySet> PropertyStoreResult(
    std::vector<std::pair<std::u16string, std::u16string>>& properties, std::u16string_view method,
    const CKXAxPropertySet& input) {
    // Looked up for every method, though the two that iterate ignore it.
    const std::u16string name = input.GetPropertyOrEmpty(u"Name");
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [&](const auto& property) { return property.first == name; });
    const bool exists = found != properties.end();
    if (method == u"GetFirstProperty" || method == u"GetNextProperty") {
        size_t next = 0;
        if (method == u"GetNextProperty") {
            const std::optional<int64_t> iterator =
                platform::ParseInt64(input.GetPropertyOrEmpty(u"Iterator"));
            if (!iterator || *iterator < 0)
                throw RequestError("SampleErrBadRequest", "\"Iterator\" must be a number from an iteration.");
            // The iterator comes from the client and may lie past the end, for instance after
            // properties were removed, so it is compared with the size before it is used as an
            // index.
            next = static_cast<size_t>(*iterator);
        }
        const std::u16string answer = next < properties.size() ? properties[next].first : std::u16string();
        // With two properties, the first call answers iterator 1 and the first name, the next call
        // with 1 answers 2 and the second name, and one with 2 answers 2 again and an empty name,
        // which marks the end.
        return MakeSet(
            u"ResultSet",
            {{u"Iterator", platform::ToU16(static_cast<int64_t>(std::min(next + 1, properties.size())))},
             {u"Name", answer}});
    }
    // No value tells ServiceMethod that the method is the service's own. This must come before the
    // name is checked, or such a method would be refused for lacking a "Name".
    if (method != u"GetProperty" && method != u"PropertyExists" && method != u"SetProperty" &&
        method != u"RemoveProperty")
        return std::nullopt;
    if (name.empty()) throw RequestError("SampleErrBadRequest", "A service property needs a \"Name\".");
    // An unset property and one set to empty text both answer an empty value; PropertyExists tells
    // them apart.
    if (method == u"GetProperty") return MakeSet(u"ResultSet", {{u"Value", exists ? found->second : u""}});
    if (method == u"PropertyExists") return MakeSet(u"ResultSet", {{u"Value", exists ? u"1" : u"0"}});
    if (method == u"SetProperty") {
        // A set property is changed in place and keeps its position, so iteration follows the
        // order in which the names were first set.
        if (exists)
            found->second = input.GetPropertyOrEmpty(u"Value");
        else
            properties.emplace_back(name, input.GetPropertyOrEmpty(u"Value"));
    } else if (exists) {
        properties.erase(found);
    }
    // Setting and removing answer an empty set, and removing a name that is not set is no error.
    return CKXAxPropertySet(u"ResultSet");
}

}  // namespace

Reply SampleApplication::Impl::ServiceMethod(std::u16string_view service, std::u16string_view method,
                                             const CKXAxPropertySet& input, SessionState& state) {
    // The check keeps a made-up service name from adding a list to the session, as the index
    // operator below creates one when there is none. For a known service the property methods come
    // first, before any method of its own by the same name.
    if (IsService(service)) {
        if (std::optional<CKXAxPropertySet> stored =
                PropertyStoreResult(state.serviceProperties[std::u16string(service)], method, input))
            return Reply::Rpc().Status(u"Completed").Add(Node(*stored));
    }
    if (service == kTaskService) return TaskServiceMethod(method, input, state);
    if (service == kTaskAssistantService && method == u"LaunchTaskFromToolbar")
        return StartTask(FindTaskById(Property(input, u"Task Id")), Property(input, u"Task Id"), state, true);
    if (service == kReportService && method == u"RunReportFromMenu")
        return RunReport(Property(input, u"ReportExecutableName"), state);
    // The reply carries just a file name and an address; the client then fetches the content with
    // a page request, GetGeneratedReport.
    if (service == kReportService && method == u"DisplayGeneratedReport")
        return GeneratedReportDownload(Property(input, u"Row Id"), state);
    if (service == kAlarmService) return AlarmServiceMethod(method, input, state);
    // The branches below either fill this set, which the last line wraps in a completed reply, or
    // leave by themselves with a return or an exception.
    CKXAxPropertySet result;
    if (service == kLocaleService) {
        result = LocaleResult(store.db(), state.userId, U8(method), input);
    } else if (service == kCommandService && method == kRunRevenueReportCommand) {
        // This command is tested before the general branch for its service, which would otherwise
        // take it. It runs the report just as the Reports menu does.
        return RunReport(U16(kRevenueReportName), state);
    } else if (service == kCommandService) {
        // The view's definition is null while the session shows no view.
        result = CommandServiceResult(method, input, store.db(), state.userId,
                                      state.view ? state.view->def : nullptr);
    } else if (service == kTotalsService && method == u"GetOpportunityTotal") {
        result = OpportunityTotal(input);
    } else if (service == kTotalsService) {
        throw RequestError("SampleErrNoSuchMethod", "The service has no method \"" + U8(method) + "\".");
    } else {
        throw RequestError("SampleErrNoSuchService", "There is no service \"" + U8(service) + "\".");
    }
    return Reply::Rpc().Status(u"Completed").Add(Node(result));
}

ClientSettings DemoClientSettings() {
    return {.logFolder = "sample", .timingsFile = "timings.txt", .cancelTimeoutSeconds = 1, .tabIcons = true};
}

SampleOptions ServedOptions(std::string database) {
    SampleOptions options;
    options.database = std::move(database);
    options.client = DemoClientSettings();
    options.browserCheck = true;
    return options;
}

SampleApplication::SampleApplication(const SampleOptions& options) : impl_(std::make_unique<Impl>(options)) {}

// Defined here rather than in the header because destroying the unique_ptr needs the complete Impl
// type.
SampleApplication::~SampleApplication() = default;

void SampleApplication::Install(WebEngine& engine) {
    // The handler keeps a pointer to this object, so the application must stay in place for as
    // long as the engine may call it.
    engine.OnOther([this](const Request& request) { return impl_->Serve(request); });
    // A cancel reaches the held replies of its own session, told as the requests themselves tell it.
    engine.SetSessionKey([](const Request& request) {
        // The lookup must stay the same as the one in Serve, or a cancel would carry another key
        // than the held requests of its session.
        return Sessions::IdFromCookieHeader(
            request.Header("Cookie").value_or(request.Header("ZORSession").value_or("")));
    });
}

webengine::Reply SampleApplication::Answer(const Request& request) { return impl_->Serve(request); }

void SampleApplication::SetStartPage(StartPage page) {
    // Serve calls the start page function under this lock, so it cannot be replaced in the middle
    // of a request.
    std::lock_guard lock(impl_->mutex);
    // An empty function selects the plain page, so Page can call `startPage` without testing it.
    impl_->startPage = page ? std::move(page) : PlainStartPage;
}

// Returns the store itself without taking the lock that Serve holds while it uses it.
Store& SampleApplication::store() { return impl_->store; }

}  // namespace sample
