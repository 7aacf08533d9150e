/*
 * Wires a browser to a script engine and an in-memory page table, then runs script for tests:
 * Serve fills the table, Open loads from it, and Text builds on Run.
 */
#include "script_fixture.h"

#include <stdexcept>

#include "platform/page/url.h"

namespace scripttest {

ScriptPageTest::ScriptPageTest(size_t heapBytes)
    : ScriptPageTest(platform::ScriptEngine::Limits{heapBytes}) {}

ScriptPageTest::ScriptPageTest(platform::ScriptEngine::Limits limits)
    : engine(std::make_shared<platform::ScriptEngine>(limits)) {
    browser->SetScriptHost(engine);
    browser->SetResourceLoader([pages = pages_](std::u16string_view url) -> std::optional<std::u16string> {
        if (!url.starts_with(kBase)) return std::nullopt;
        const auto page = pages->find(std::u16string(url.substr(kBase.size())));
        if (page == pages->end()) return std::nullopt;
        return page->second;
    });
}

ScriptPageTest::~ScriptPageTest() = default;

void ScriptPageTest::Open(std::u16string_view name) {
    browser->Load(Top(), platform::ResolveUrl(kBase, name));
}

platform::Window& ScriptPageTest::Frame(std::u16string_view path) {
    platform::Window* frame = Top().FrameAt(path);
    if (!frame) throw std::out_of_range("no frame " + platform::ToUtf8(path));
    return *frame;
}

VARIANT ScriptPageTest::Run(platform::Window& window, std::u16string_view code) {
    VARIANT result;
    const HRESULT hr = engine->Execute(window, code, u"JScript", &result);
    // A failure is recorded but the test continues with whatever result holds.
    EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << Traced();
    return result;
}

std::u16string ScriptPageTest::Text(platform::Window& window, std::u16string_view code) {
    // The code becomes an argument, so it must be an expression; an unparenthesised "1, 2" gives
    // "1".
    return Run(window, u"String(" + std::u16string(code) + u")").bstrVal().Text();
}

}  // namespace scripttest
