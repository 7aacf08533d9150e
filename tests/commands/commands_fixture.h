// The command manager in a browser window of the headless window system: the browser's top window with
// the page's window inside it (which has the focus and records what reaches it), the application and its
// main view, the top browser with its events, and the page document that gives the page address.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/cmdmgr.h"
#include "commands/commands_fakes.h"
#include "platform/base/clock.h"
#include "platform/ui/headless.h"
#include "platform/ui/messages.h"
#include "support/assert_recorder.h"
#include "support/page_fixture.h"
#include "support/ui_driver.h"

namespace commandstest {

class CommandsTest : public ::testing::Test {
protected:
    CommandsTest();
    ~CommandsTest() override;

    // Gives the manager its client site in the page's frame at `frame` ("" the top window) and initializes
    // it as the main window's manager.
    void Start(std::u16string_view frame = u"");
    // The global menu with these application accelerators ("key", "Command"), prepared as at start-up.
    void LoadAccelerators(std::initializer_list<std::pair<std::u16string, std::u16string>> entries);
    // An inline command text that runs the application method.
    static std::u16string ApplicationCommand(std::u16string_view method);
    // The messages of one kind that reached the page window since the last call (or the start).
    std::vector<MSG> Received(UINT message);
    std::vector<UINT> ReceivedKeyDowns() {
        std::vector<UINT> keys;
        for (const MSG& msg : Received(WM_KEYDOWN))
            keys.push_back(static_cast<UINT>(msg.wParam));
        return keys;
    }
    std::u16string ReceivedCharacters();
    // A visible popup window that records what it receives, announced to the hook as a popup.
    HWND AnnouncePopup(RECT rect);
    void ClearReceived() { received().clear(); }

public:
    // What the page window's procedure has seen.
    static std::vector<MSG>& received();
    // The page window's answer to WM_KARVEL_ACCELERATOR for a virtual key (0 when not set).
    static std::function<LRESULT(WPARAM key)>& acceleratorAnswer();
    // The window that answers WM_KARVEL_ACCELERATOR.
    static HWND acceleratorWindow;

protected:
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    testsupport::PageFixture page;
    testsupport::UiDriver ui{clock};
    HWND browserWindow = nullptr;
    HWND pageWindow = nullptr;
    platform::ComPtr<FakeApplication> app;
    platform::ComPtr<FakeBrowser> browser;
    platform::ComPtr<CKXCoCommandManager> manager;
};

}  // namespace commandstest
