#include "platform/page/layout.h"

#include <gtest/gtest.h>

#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/window.h"
#include "platform/ui/window_surface.h"
#include "../ui/uitest.h"

namespace platform {
namespace {

class PageLayoutTest : public uitest::UiTest {
protected:
    PageLayoutTest() {
        browser_->SetResourceLoader([this](std::u16string_view url) -> std::optional<std::u16string> {
            const auto found = pages_.find(std::u16string(url));
            if (found == pages_.end()) return std::nullopt;
            return found->second;
        });
        frame_ = CreateWindowEx(0, u"Static", u"browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 340, nullptr);
        RECT client;
        GetClientRect(frame_, &client);
        tab_ = CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame_);
        browser_->MainWebBrowser().SetWindowHandles(frame_, tab_);
    }

    std::map<std::u16string, std::u16string> pages_;
    std::shared_ptr<Browser> browser_ = Browser::Create();
    HWND frame_ = nullptr;
    HWND tab_ = nullptr;
};

TEST_F(PageLayoutTest, Explore) {
    pages_[u"http://karvel.test/a.html"] = uR"(<html><head><style>
body { font-family: "DejaVu Sans"; font-size: 13px; background: #eef; }
.box { border: 2px solid #336; padding: 4px; margin: 6px; background: #fff; }
h1 { color: #336; }
</style></head><body><h1>Accounts</h1><div class=box>Name: <b>Acme</b> <i>Corp</i>
<ul><li>One</li><li>Two</li></ul>
<table border=1><tr><td>A</td><td>B</td></tr><tr><td>C</td><td>DD</td></tr></table>
<object id=ctl width=120 height=40 classid="clsid:1"></object></div></body></html>)";
    browser_->Top().Navigate(u"http://karvel.test/a.html", false);
    driver_.PumpUntilIdle();
    ASSERT_TRUE(WriteBrowserWindowToPng(browser_->MainWebBrowser(), "/tmp/layout_explore.png"));
    Element* object = browser_->Top().GetDocument()->GetElementById(u"ctl");
    ASSERT_TRUE(object && object->ObjectPlacement());
    const RECT r = object->ObjectPlacement()->position;
    std::printf("object %d %d %d %d\n", r.left, r.top, r.right, r.bottom);
}

}  // namespace
}  // namespace platform
