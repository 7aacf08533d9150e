/*
 * Stands in for the application around a real layout handler and gives tests shortcuts for driving
 * it. The handler calls back into FakeLayoutApp, which records navigations and layout events as
 * text and carries navigations out on the page fixture's frames. Layout addresses and the rule
 * that serves them share the text ZORCmd=GetViewLayout, so the two must change together.
 */
#include "layout_fixture.h"

#include "foundation/axutil.h"
#include "platform/base/text.h"
#include "platform/page/element.h"
#include "views/axviewlytcachemgr.h"

namespace viewstest {

namespace {

constexpr std::u16string_view kLayoutPage = uR"(<html><body><div id="layout">layout</div></body></html>)";

std::string FrameName(IHTMLWindow2* window) {
    BSTR name;
    if (!window || FAILED(window->get_name(&name))) return "(none)";
    return platform::ToUtf8(name.Text());
}

}  // namespace

std::u16string FakeLayoutApp::LayoutUrl(std::u16string_view name) {
    return std::u16string(testsupport::PageFixture::kStartUrl) + u"?ZORCmd=GetViewLayout&ZORView=" +
           std::u16string(name);
}

bool FakeLayoutApp::GetViewFrame(IHTMLWindow2** window) {
    *window = nullptr;
    if (viewFrameMissing) return false;
    return SUCCEEDED(platform::ComPtr<IHTMLWindow2>(&page_.Frame(kViewFramePath)).CopyTo(window));
}

// Other layout types have no address here and get an empty one.
std::u16string FakeLayoutApp::GetLayoutURL(int type, std::u16string_view name, std::u16string_view) {
    return type == AxLayoutTypeViewE ? LayoutUrl(name) : std::u16string();
}

bool FakeLayoutApp::NavigateToURL(std::u16string_view url, IHTMLWindow2* window) {
    // The attempt is recorded first, so a navigation refused through navigateResult still shows
    // up; in that case the frame's location is not replaced.
    navigations_.push_back(FrameName(window) + " " + platform::ToUtf8(url));
    return navigateResult && CKXAxUtil::ReplaceLocation(url, window);
}

void FakeLayoutApp::OnLayoutLoaded(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame) {
    events_.push_back("loaded " + std::to_string(type) + " " + platform::ToUtf8(name) + " " +
                      FrameName(frame));
}

void FakeLayoutApp::OnLayoutUnloaded(AxLayoutTypeEnum type, std::u16string_view name, bool unload) {
    events_.push_back("unloaded " + std::to_string(type) + " " + platform::ToUtf8(name) + " " +
                      (unload ? "unload" : "keep"));
}

LayoutTest::LayoutTest() {
    page.ServeContaining(u"ZORCmd=GetViewLayout", std::u16string(kLayoutPage));
    CreateHandler(3);
}

void LayoutTest::CreateHandler(int size) {
    // The old handler goes first; assignment alone would build the new one while the old still
    // existed over the same application and frames.
    handler.reset();
    handler = std::make_unique<CKXAxLayoutHandler>(&app, size);
}

std::u16string LayoutTest::Rows() const {
    platform::Element* frameSet = page.Document(FakeLayoutApp::kViewFramePath).GetElementById(u"_zorcache");
    // The text "(none)" means the frameset is missing, an empty one that it has no rows attribute
    // or an empty one.
    return frameSet ? frameSet->Attribute(u"rows").value_or(u"") : u"(none)";
}

platform::Element* LayoutTest::LayoutElement(int index) const {
    platform::Window* frame =
        page.Frame(FakeLayoutApp::kViewFramePath).Frame(u"_svf" + platform::ToU16(index));
    return frame && frame->GetDocument() ? frame->GetDocument()->GetElementById(u"layout") : nullptr;
}

void LayoutTest::ReportLoaded(std::u16string_view name) {
    handler->SetLayoutLoaded(AxLayoutTypeViewE, name, nullptr, 1);
    handler->SetLayoutCacheable(AxLayoutTypeViewE, name, nullptr, true);
}

void LayoutTest::ShowCached(std::u16string_view name) {
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(handler->ShowLayout(AxLayoutTypeViewE, name, nullptr));
    ReportLoaded(name);
    clock.Advance(1000);
}

void LayoutTest::SetRegistryString(std::u16string_view name, std::u16string_view text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CKXAxViewLytCacheMgr::kSettingsKey, 0, KEY_ALL_ACCESS, &key,
                              nullptr),
              ERROR_SUCCESS);
    // A string_view need not end in a terminator, so the text is copied; the size counts the
    // terminator and two bytes a character, so "1" takes 4 bytes.
    const std::u16string data(text);
    ASSERT_EQ(RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void LayoutTest::ShowViewFramePage(std::u16string html) {
    const std::u16string url = std::u16string(testsupport::PageFixture::kBaseUrl) + u"other-view.html";
    // The page must be served before the frame navigates to it.
    page.Serve(url, std::move(html));
    page.Frame(FakeLayoutApp::kViewFramePath).Navigate(url, true);
}

}  // namespace viewstest
