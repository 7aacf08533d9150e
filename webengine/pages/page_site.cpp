#include "webengine/pages/page_site.h"

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/axutil.h"
#include "platform/base/text.h"

namespace webengine {

namespace {

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

Reply Missing() { return Reply::Html("<html><body>This page is missing.</body></html>").HttpStatus(404); }

Reply Page(const std::filesystem::path& folder, const char* name) {
    std::optional<std::string> html = ReadFile(folder / name);
    if (!html) return Missing();
    return Reply::Html(std::move(*html));
}

// The page address the client posts to, as the request reached the engine.
std::u16string PageUrl(const Request& request) {
    const std::string host = request.Header("Host").value_or("127.0.0.1");
    return platform::FromUtf8("http://" + host + std::string(WebEngine::kPagePath));
}

// The start address asks for a session that a test tool drives.
bool ForTestTool(const Request& request) { return request.Form(u"ZORTestAutomation") == u"1"; }

// The start page of a folder with the first reply set in the top window, before any script of the page.
// A start address carrying "ZORTestAutomation=1" opens the page for a test tool: the application starts
// only once the tool has attached itself to it.
Reply StartPage(const std::filesystem::path& folder, std::u16string_view firstReply, bool forTestTool) {
    std::optional<std::string> html = ReadFile(folder / "start.html");
    if (!html) return Missing();
    const std::string script = "<script>var ZORStartReply = \"" +
                               platform::ToUtf8(CKXAxUtil::EscapeJSString(firstReply, false)) + "\";" +
                               (forTestTool ? " var ZORTestAutomation = true;" : "") + "</script>\n";
    const size_t head = html->find("<head>");
    html->insert(head == std::string::npos ? 0 : head + 6,
                 head == std::string::npos ? script : "\n" + script);
    return Reply::Html(std::move(*html)).Header("Cache-Control", "no-store");
}

}  // namespace

std::filesystem::path DefaultPagesFolder() { return KARVEL_PAGES_DIR; }

Node DefaultStartReply(const Request& request) {
    Node info(u"api");
    info.Set(u"pu", PageUrl(request))
        .Set(u"n", u"Karvel")
        .Set(u"rqc", u"0")
        .Set(u"vfn", u"_zorclient._zorcontent._zorview")
        .Set(u"vsf", u"_zor._zorshadow")
        .Add(Node(u"nl").Add(Node(u"li")))
        .Add(Node(u"ncm").Set(u"msz", u"3"));
    return Node().Add(info);
}

Reply StartPageWithReply(const Request& request, const std::u16string& firstReply) {
    return StartPage(DefaultPagesFolder(), firstReply, ForTestTool(request));
}

void InstallPages(WebEngine& engine, PageOptions options) {
    const std::filesystem::path folder = options.folder;
    const size_t slash = WebEngine::kPagePath.rfind('/') + 1;
    engine.ServeFiles(std::string(WebEngine::kPagePath.substr(0, slash)), folder);
    engine.OnCommand(u"ShowPopupFrames", [folder](const Request&) { return Page(folder, "popup.html"); });
    if (options.site == PageSite::Pages) return;
    engine.OnCommand(u"Logoff", [folder](const Request&) { return Page(folder, "loggedoff.html"); });
    engine.OnCommand(u"UnloadApp", [folder](const Request&) { return Page(folder, "unloaded.html"); });
    // The page address itself shows the start page; the requests posted to it go to the other handlers.
    engine.OnOther([folder](const Request& request) {
        if (request.method == "GET" && request.path == WebEngine::kPagePath && !request.HasForm(u"ZORCmd"))
            return StartPage(folder, DefaultStartReply(request).Encode(), ForTestTool(request));
        return Reply::Rpc().Status(u"Completed");
    });
}

}  // namespace webengine
