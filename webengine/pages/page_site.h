// The web engine's pages, as the client's page layer: the start page with the frames the client finds by
// name and the script it calls there (webengine/pages/*.html and *.js, plain files a page author reads),
// the popup frameset ("?ZORCmd=ShowPopupFrames"), the pages of log-off and unload ("?ZORCmd=Logoff",
// "?ZORCmd=UnloadApp"), and the script that hands the application frame the web engine's first reply
// ("?ZORCmd=GetStartReply", a script setting ZORStartReply).
//
//   WebEngine engine;
//   InstallPages(engine);               // the start page at engine.Url()
//   engine.Start();
#pragma once

#include <filesystem>
#include <functional>

#include "webengine/reply.h"
#include "webengine/web_engine.h"

namespace webengine {

// The folder of the page files in the source tree.
std::filesystem::path DefaultPagesFolder();

// The first reply a site gives the application by default: object info ("api") that starts it on the
// engine's page address, with its frames, a locale and a layout handler, and no view.
Node DefaultStartReply(const Request& request);

struct PageOptions {
    std::filesystem::path folder = DefaultPagesFolder();
    // The application's first reply for the request of the application frame; a site with sessions gives
    // the signed-on user's.
    std::function<Node(const Request&)> startReply = &DefaultStartReply;
};

void InstallPages(WebEngine& engine, PageOptions options = {});

}  // namespace webengine
