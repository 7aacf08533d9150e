/*
 * Gives command manager tests real windows, a fake application and browser, and a manager to
 * drive. The constructor builds these, but the manager has no site or application until Start
 * runs, and LoadAccelerators relies on both. Keyboard and mouse messages reaching the windows land
 * in one static list, which the Received helpers filter. That list and the accelerator answer
 * outlive a single test, so setup and teardown both reset them.
 */
#include "commands/commands_fixture.h"

#include "platform/page/document.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

using platform::ComPtr;

namespace commandstest {
namespace {

constexpr std::u16string_view kWindowClass = u"CommandsTestWindow";

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The zero check keeps WM_NULL from passing as the accelerator message should that id be 0.
    if (message != 0 && message == KarvelAcceleratorMessage()) {
        const auto& answer = CommandsTest::acceleratorAnswer();
        return hwnd == CommandsTest::acceleratorWindow && answer ? answer(wParam) : 0;
    }
    // The mouse range ends at WM_MBUTTONDBLCLK, so wheel messages are not recorded. Recorded
    // messages still go on to the default handling.
    if ((message >= WM_KEYDOWN && message <= WM_KEYLAST) ||
        (message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK)) {
        CommandsTest::received().push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    }
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

HWND CommandsTest::acceleratorWindow = nullptr;

// Static because the window procedure is a free function with no fixture instance to ask. An empty
// function makes the procedure answer 0.
std::function<LRESULT(WPARAM)>& CommandsTest::acceleratorAnswer() {
    static std::function<LRESULT(WPARAM)> answer;
    return answer;
}

// Turns the edges of `rect` into a size: left 100, top 50, right 300, bottom 200 gives a popup 200
// wide and 150 high. The announcement is posted, not sent, so the queue has to be pumped before
// returning.
HWND CommandsTest::AnnouncePopup(RECT rect) {
    const HWND popup =
        platform::CreateWindowEx(0, kWindowClass, u"popup", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, browserWindow);
    platform::PostMessage(popup, KarvelCaptureMessage(), 0, 0);
    ui.PumpUntilIdle();
    return popup;
}

std::vector<MSG>& CommandsTest::received() {
    static std::vector<MSG> messages;
    return messages;
}

CommandsTest::CommandsTest() {
    platform::RegisterClass({0, &RecordingProc, nullptr, kWindowClass});
    browserWindow = platform::CreateWindowEx(0, kWindowClass, u"browser", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                                             800, 600, nullptr);
    pageWindow = platform::CreateWindowEx(0, kWindowClass, u"page", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600,
                                          browserWindow);
    platform::SetFocus(pageWindow);
    received().clear();
    acceleratorWindow = pageWindow;
    acceleratorAnswer() = nullptr;
    (void)platform::CreateComObject(&app);
    (void)platform::CreateComObject(&browser);
    browser->hwnd = browserWindow;
    browser->tab = browserWindow;
    (void)platform::CreateComObject(&manager);
}

CommandsTest::~CommandsTest() {
    // A test may already have released the manager, hence the null check.
    if (manager) (void)manager->SetClientSite(nullptr);
    manager.Reset();
    ComPtr<FakeToolbar> idle;
    (void)platform::CreateComObject(&idle);
    // The barcode keys are the process's: the next test starts without them.
    ComPtr<CKXCoCommandManager> cleaner;
    (void)platform::CreateComObject(&cleaner);
    (void)cleaner->SetupBarcode(0, 0, 0, 0, 0, 0, 0, 0, idle.Get(), BSTR(u""));
    received().clear();
    acceleratorAnswer() = nullptr;
}

// The manager gets its site before Initialize. A failed ASSERT leaves only this function, not the
// calling test.
void CommandsTest::Start(std::u16string_view frame) {
    ComPtr<IHTMLDocument2> document;
    ASSERT_TRUE(SUCCEEDED(platform::QueryInterfaceTo(&page.Document(frame), &document)));
    ComPtr<FakeClientSite> site;
    (void)platform::CreateComObject(&site, document.Get(), browser.Get());
    ASSERT_EQ(manager->SetClientSite(site.Get()), S_OK);
    ASSERT_EQ(manager->Initialize(app.Get(), VARIANT_FALSE), S_OK);
}

void CommandsTest::LoadAccelerators(
    std::initializer_list<std::pair<std::u16string, std::u16string>> entries) {
    // Reuses an existing service, so its recorded calls and other replies survive. Indexing
    // without the check would insert a null entry.
    FakeService& service = app->services.contains(u"ZOR Command Manager")
                               ? *app->services[u"ZOR Command Manager"]
                               : app->AddService(u"ZOR Command Manager");
    CKXAxPropertySet menu;
    CKXAxPropertySet* accelerators = menu.AddNewChild();
    accelerators->SetType(u"Accelerators");
    for (const auto& [key, command] : entries) {
        CKXAxPropertySet* entry = accelerators->AddNewChild();
        entry->SetProperty(u"key", key);
        entry->SetProperty(u"Command", command);
    }
    // Has to be in place before the call below, because the fake looks its reply up when asked. A
    // second load replaces the whole earlier menu.
    service.replies[u"PrepareGlobalMenu"] = menu;
    ComPtr<IKXPropertySet> prepared;
    ASSERT_EQ(manager->PrepareGlobalMenu(prepared.Receive()), S_OK);
}

std::u16string CommandsTest::ApplicationCommand(std::u16string_view method) {
    CKXAxPropertySet command;
    command.SetProperty(u"Target", u"Application");
    command.SetProperty(u"Method", method);
    std::u16string text;
    command.EncodeAsString(text, false);
    return text;
}

std::vector<MSG> CommandsTest::Received(UINT message) {
    std::vector<MSG> found;
    for (const MSG& msg : received()) {
        if (msg.message == message) found.push_back(msg);
    }
    return found;
}

// Joins one UTF-16 unit per WM_CHAR in order of arrival, whichever test window got it: 'a' then
// 'b' gives "ab".
std::u16string CommandsTest::ReceivedCharacters() {
    std::u16string text;
    for (const MSG& msg : Received(WM_CHAR))
        text.push_back(static_cast<char16_t>(msg.wParam));
    return text;
}

}  // namespace commandstest
