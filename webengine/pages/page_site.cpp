#include "webengine/pages/page_site.h"

#include <fstream>
#include <sstream>
#include <string>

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

Reply Page(const std::filesystem::path& folder, const char* name) {
    std::optional<std::string> html = ReadFile(folder / name);
    if (!html) return Reply::Html("<html><body>This page is missing.</body></html>").HttpStatus(404);
    return Reply::Html(std::move(*html));
}

// The text as a script string literal, safe inside any script.
std::string ScriptString(std::u16string_view text) {
    std::string literal = "\"";
    for (char16_t c : text) {
        switch (c) {
            case u'"':
                literal += "\\\"";
                break;
            case u'\\':
                literal += "\\\\";
                break;
            case u'\n':
                literal += "\\n";
                break;
            case u'\r':
                literal += "\\r";
                break;
            default:
                if (c < 0x20 || c == u'<' || c == u'>' || c == u'&' || c >= 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    literal += escape;
                } else {
                    literal += static_cast<char>(c);
                }
        }
    }
    return literal + "\"";
}

// The page address the client posts to, as the request reached the engine.
std::u16string PageUrl(const Request& request) {
    const std::string host = request.Header("Host").value_or("127.0.0.1");
    return platform::FromUtf8("http://" + host + std::string(WebEngine::kPagePath));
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

void InstallPages(WebEngine& engine, PageOptions options) {
    const std::filesystem::path folder = options.folder;
    const size_t slash = WebEngine::kPagePath.rfind('/') + 1;
    // The start page is the page address itself.
    engine.ServeFiles(std::string(WebEngine::kPagePath.substr(0, slash)), folder,
                      {{std::string(WebEngine::kPagePath.substr(slash)), "start.html"}});
    engine.OnCommand(u"ShowPopupFrames", [folder](const Request&) { return Page(folder, "popup.html"); });
    engine.OnCommand(u"Logoff", [folder](const Request&) { return Page(folder, "loggedoff.html"); });
    engine.OnCommand(u"UnloadApp", [folder](const Request&) { return Page(folder, "unloaded.html"); });
    engine.OnCommand(u"GetStartReply", [startReply = options.startReply](const Request& request) {
        const std::u16string reply = startReply(request).Encode();
        return Reply::Bytes("var ZORStartReply = " + ScriptString(reply) + ";\n", "application/javascript");
    });
}

}  // namespace webengine
