// A browser with the real script engine on a small page of its own, served from a table: the top window
// holds the frames "a" and "b". Script traces go to a buffer the test reads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/base/text.h"
#include "platform/com/dispatch.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"

namespace scripttest {

inline constexpr std::u16string_view kBase = u"http://pages.test/";

// A COM object that counts its references, so that a test sees script let go of it. Its one method,
// "ping", answers 7.
class Counted final : public IDispatch {
public:
    static platform::ComPtr<Counted> Create() {
        platform::ComPtr<Counted> counted;
        counted.Attach(new Counted());
        return counted;
    }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IUnknown::kIid && iid != IDispatch::kIid) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t remaining = --refs_;
        if (remaining == 0) delete this;
        return remaining;
    }
    uint32_t References() const { return refs_; }

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        dispids[0] = names[0] == u"ping" ? 1 : DISPID_UNKNOWN;
        return dispids[0] == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS&, VARIANT* result) override {
        if (dispid != 1 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (result) *result = VARIANT(int32_t{7});
        return S_OK;
    }

private:
    Counted() = default;
    ~Counted() = default;
    std::atomic<uint32_t> refs_{1};
};

class ScriptPageTest : public ::testing::Test {
protected:
    explicit ScriptPageTest(size_t heapBytes = size_t{16} << 20);
    explicit ScriptPageTest(platform::ScriptEngine::Limits limits);
    ~ScriptPageTest() override;

    // Serves a page (relative to kBase).
    void Serve(std::u16string_view name, std::u16string text) {
        (*pages_)[std::u16string(name)] = std::move(text);
    }
    // Loads the page into the top window, as a first navigation does.
    void Open(std::u16string_view name);

    platform::Window& Top() { return browser->Top(); }
    platform::Window& Frame(std::u16string_view path);

    // Runs script in the window and answers its value; the script must succeed.
    VARIANT Run(platform::Window& window, std::u16string_view code);
    VARIANT Run(std::u16string_view code) { return Run(Top(), code); }
    // The value of the script as text (its String()).
    std::u16string Text(platform::Window& window, std::u16string_view code);
    std::u16string Text(std::u16string_view code) { return Text(Top(), code); }
    std::string Traced() const { return platform::ToUtf8(trace.Text()); }

    platform::CapturedDebugOutput trace;
    platform::ScopedDebugOutput scopedTrace{trace};
    std::shared_ptr<platform::ScriptEngine> engine;
    std::shared_ptr<platform::Browser> browser = platform::Browser::Create();

private:
    std::shared_ptr<std::map<std::u16string, std::u16string>> pages_ =
        std::make_shared<std::map<std::u16string, std::u16string>>();
};

}  // namespace scripttest
