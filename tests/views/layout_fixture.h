// A layout handler over the page fixture's view frame, whose frameset "_zorcache" holds the cache frames
// _svf0 to _svf2: an application stand-in that records what the cache tells it and navigates frames as
// the application does, a fake clock, an in-memory registry, a URL cache of the test's own, and the
// assertion and trace recorders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/page/url_cache.h"
#include "platform/registry/registry.h"
#include "support/assert_recorder.h"
#include "support/page_fixture.h"
#include "support/trace_capture.h"
#include "views/axlayoutcachemgr.h"
#include "views/axlayouthandler.h"

namespace viewstest {

class FakeLayoutApp final : public IAxLayoutApp {
public:
    static constexpr std::u16string_view kViewFramePath = u"_zorclient._zorcontent._zorview";

    explicit FakeLayoutApp(testsupport::PageFixture& page) : page_(page) {}

    // The address of a view's layout.
    static std::u16string LayoutUrl(std::u16string_view name);

    bool GetViewFrame(IHTMLWindow2** window) override;
    std::u16string GetViewFrameName() const override { return u"_zorview"; }
    std::u16string GetLayoutURL(int type, std::u16string_view name, std::u16string_view zone) override;
    // Records "<frame> <url>" and replaces the frame's location.
    bool NavigateToURL(std::u16string_view url, IHTMLWindow2* window) override;
    // The URL as it is: this application adds no session parameters.
    std::u16string GetNavigationURL(std::u16string_view url) const override { return std::u16string(url); }
    void SetBusy(bool busy) override { busy_.push_back(busy); }
    // Recorded as "loaded <type> <name> <frame>" and "unloaded <type> <name> <unload>".
    void OnLayoutLoaded(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame) override;
    void OnLayoutUnloaded(AxLayoutTypeEnum type, std::u16string_view name, bool unload) override;
    bool IsParallelLayoutLoad() const override { return parallel; }
    IAxTimer* GetPerfTimer() const override { return nullptr; }

    // What happened since the last call.
    std::vector<std::string> TakeEvents() { return std::exchange(events_, {}); }
    std::vector<std::string> TakeNavigations() { return std::exchange(navigations_, {}); }
    std::vector<bool> TakeBusy() { return std::exchange(busy_, {}); }

    bool parallel = false;
    bool navigateResult = true;
    bool viewFrameMissing = false;

private:
    testsupport::PageFixture& page_;
    std::vector<std::string> events_;
    std::vector<std::string> navigations_;
    std::vector<bool> busy_;
};

class LayoutTest : public ::testing::Test {
protected:
    LayoutTest();

    // A new handler with a cache of `size` frames, reading the registry as it is now.
    void CreateHandler(int size);
    CKXAxLayoutCacheMgr& Cache() const { return *handler->GetCacheManager(AxLayoutTypeViewE); }
    CKXAxLayoutCache& Entry(int index) const { return *Cache().GetCacheEntry(index); }
    // The rows of the view frame's cache frameset.
    std::u16string Rows() const;
    // The element "layout" that every served layout page holds, in cache frame `index`; null when the frame
    // shows something else.
    platform::Element* LayoutElement(int index) const;
    // What the view and the application do once a layout's page has loaded in its frame.
    void ReportLoaded(std::u16string_view name);
    // Shows the layout, lets its page load and marks it cacheable; the clock then moves on by a second.
    void ShowCached(std::u16string_view name);
    void SetRegistryString(std::u16string_view name, std::u16string_view text);
    // Replaces the view frame's page by `html`.
    void ShowViewFramePage(std::u16string html);

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    testsupport::AssertRecorder asserts;
    testsupport::TraceCapture traces;
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    platform::UrlCache urlCache;
    platform::ScopedUrlCache scopedUrlCache{urlCache};
    testsupport::PageFixture page;
    FakeLayoutApp app{page};
    std::unique_ptr<CKXAxLayoutHandler> handler;
};

// The layout type of views, as the handler takes it.
inline constexpr int kView = AxLayoutTypeViewE;

// A layout's address as the recorded navigations show it.
inline std::string Url(std::u16string_view name) { return platform::ToUtf8(FakeLayoutApp::LayoutUrl(name)); }

}  // namespace viewstest
