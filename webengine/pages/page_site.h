// The web engine's pages, as the client's page layer: the start page with the frames the client finds by
// name and the script it calls there (webengine/pages/*.html and *.js, plain files a page author reads),
// the popup frameset ("?ZORCmd=ShowPopupFrames"), and for a site without sessions the pages of log-off and
// unload ("?ZORCmd=Logoff", "?ZORCmd=UnloadApp"). The start page carries the web engine's first reply in
// the top window's ZORStartReply, which the application frame hands to the application; a start address
// with "ZORTestAutomation=1" holds that start until a test tool has attached itself to the application.
//
//   WebEngine engine;
//   InstallPages(engine);               // a site of its own: the start page at engine.Url()
//   engine.Start();
//
//   sample::SampleApplication application(options);   // a site with sign-on and sessions
//   InstallPages(engine, {.site = PageSite::Pages});
//   application.SetStartPage(StartPageWithReply);
//   application.Install(engine);
#pragma once

#include <filesystem>
#include <string_view>

#include "webengine/reply.h"
#include "webengine/web_engine.h"

namespace webengine {

// The folder of the page files in the source tree.
std::filesystem::path DefaultPagesFolder();

// The first reply a site without sessions gives the application: object info ("api") that starts it on
// the engine's page address, with its frames, a locale and a layout handler, and no view.
Node DefaultStartReply(const Request& request);

// The start page (start.html of the default folder) carrying `firstReply`, the encoded reply whose object
// info starts the application.
Reply StartPageWithReply(const Request& request, const std::u16string& firstReply);

enum class PageSite {
    // The pages answer the page address too: the start page with DefaultStartReply, log-off and unload.
    Whole,
    // Only the page files and the popup frameset: the site answers its page address itself.
    Pages,
};

struct PageOptions {
    std::filesystem::path folder = DefaultPagesFolder();
    PageSite site = PageSite::Whole;
};

void InstallPages(WebEngine& engine, PageOptions options = {});

}  // namespace webengine
