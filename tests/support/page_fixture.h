// The page the client lives in, as the web engine serves it, for tests: a browser whose top window shows
// the start page with the application's frame tree, a recording script host, and a table of pages by
// address that tests can extend.
//
//   top                                   start.zor
//     _zor                                  _zorapp, _zorhist, _zorshadow, _zorattachment
//     _zorclient                            _zorcontent (frameset "_zorcontentset": _zorview, _zoraltview),
//                                           _zormsg (the element "MsgLayer")
//       _zorcontent._zorview                frameset "_zorcache" of the cache frames _svf0, _svf1, _svf2
//     _zorscript
//   popup window (OpenPopup)                the popup frameset with _zorpopcontent
//
// Frames are named by their path below the top window ("_zorclient._zorcontent._zorview"; "" is the top).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/window.h"
#include "support/recording_script_host.h"

namespace testsupport {

class PageFixture {
public:
    static constexpr std::u16string_view kBaseUrl = u"http://karvel.test/karvel/";
    static constexpr std::u16string_view kStartUrl = u"http://karvel.test/karvel/start.zor";
    // The name the application gives its popup window.
    static constexpr std::u16string_view kPopupName = u"_zorpopup";

    PageFixture();
    ~PageFixture();
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    platform::Browser& Browser() const { return *browser_; }
    const std::shared_ptr<platform::Browser>& SharedBrowser() const { return browser_; }
    RecordingScriptHost& Scripts() const { return *scripts_; }
    platform::Window& Top() const { return browser_->Top(); }
    // The frame at the path below the top window; throws std::out_of_range when there is none.
    platform::Window& Frame(std::u16string_view path) const;
    platform::Document& Document(std::u16string_view path) const { return *Frame(path).GetDocument(); }

    // Serves HTML for an address (absolute, or relative to kBaseUrl), or for every address that contains
    // `part`. Pages already shown do not change; a later navigation loads the new text.
    void Serve(std::u16string_view url, std::u16string html);
    void ServeContaining(std::u16string part, std::u16string html);

    // Opens the popup window from the top window as the application does (its frameset address, its
    // name) and answers it.
    platform::Window& OpenPopup();

private:
    struct Pages {
        std::map<std::u16string, std::u16string> exact;
        std::map<std::u16string, std::u16string> containing;
    };

    std::shared_ptr<Pages> pages_ = std::make_shared<Pages>();
    std::shared_ptr<RecordingScriptHost> scripts_ = std::make_shared<RecordingScriptHost>();
    std::shared_ptr<platform::Browser> browser_;
};

}  // namespace testsupport
