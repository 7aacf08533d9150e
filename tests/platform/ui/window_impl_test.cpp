#include "platform/ui/window_impl.h"

#include <functional>
#include <memory>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/ui/window.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;

// A counted holder as a control is one: the last Release deletes it.
class Counted final : public IUnknown {
public:
    explicit Counted(bool* deleted) : deleted_(deleted) {}
    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0) delete this;
        return left;
    }
    uint32_t references = 1;

private:
    ~Counted() override { *deleted_ = true; }
    bool* deleted_;
};

// Writes down the messages it gets. Each message holds `holder` (when it has one); `onMessage` runs inside
// the message, as an owner's handler does.
class LoggingWindow : public WindowImpl {
public:
    bool Create(HWND parent) {
        return CreateObjectWindow({u"TestObjectWindow", 0}, WS_CHILD | WS_VISIBLE, {0, 0, 50, 20}, parent);
    }
    using WindowImpl::DestroyObjectWindow;
    using WindowImpl::SubclassObjectWindow;
    using WindowImpl::UnsubclassObjectWindow;
    HWND Window() const { return m_hWnd; }

    std::vector<UINT> messages;
    IUnknown* holder = nullptr;
    std::function<void(UINT)> onMessage;
    bool* deleted = nullptr;

    ~LoggingWindow() override {
        if (deleted) *deleted = true;
    }

protected:
    bool ProcessWindowMessage(UINT message, WPARAM, LPARAM, LRESULT& result) override {
        messages.push_back(message);
        if (onMessage) onMessage(message);
        if (message == WM_USER) {
            result = 42;
            return true;
        }
        return false;
    }
    IUnknown* MessageHolder() override { return holder; }
};

// What a host that subclasses a window does: its own object in the user data, its procedure in front.
LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WNDPROC g_objectProc = nullptr;
int g_hostMessages = 0;

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (GetWindowLongPtr(hwnd, GWL_USERDATA) == 0x5EED) ++g_hostMessages;
    return CallWindowProc(g_objectProc, hwnd, message, wParam, lParam);
}

class WindowImplTest : public UiTest {
protected:
    HWND page_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 200, 100});
};

TEST_F(WindowImplTest, AWindowSubclassedByItsHostStillReachesItsOwnObject) {
    LoggingWindow object;
    ASSERT_TRUE(object.Create(page_));
    const HWND window = object.Window();
    SetWindowLongPtr(window, GWL_USERDATA, 0x5EED);
    g_objectProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProc)));
    g_hostMessages = 0;

    EXPECT_EQ(42, SendMessage(window, WM_USER, 0, 0));
    EXPECT_EQ(1, g_hostMessages);
    EXPECT_EQ(UINT{WM_USER}, object.messages.back());
    EXPECT_EQ(&object, WindowImpl::ObjectOf<LoggingWindow>(window));
    EXPECT_FALSE(object.Create(page_));  // one window per object

    object.messages.clear();
    object.DestroyObjectWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(object.messages.empty());  // the destruction's messages no longer reach the object
    EXPECT_EQ(nullptr, object.Window());
}

TEST_F(WindowImplTest, AWindowWhoseObjectGoesWhileItIsDestroyedFinishesByItself) {
    auto* object = new LoggingWindow;
    bool deleted = false;
    object->deleted = &deleted;
    object->onMessage = [object](UINT message) {
        if (message == WM_DESTROY) delete object;
    };
    ASSERT_TRUE(object->Create(page_));
    const HWND window = object->Window();

    ASSERT_TRUE(DestroyWindow(page_));
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowImplTest, EachMessageHoldsItsHolderSoThatAnOwnerLettingGoFreesItAfterTheMessage) {
    bool holderDeleted = false;
    auto* holder = new Counted(&holderDeleted);
    LoggingWindow object;
    object.holder = holder;
    ASSERT_TRUE(object.Create(page_));
    bool deletedInside = true;
    object.onMessage = [&](UINT message) {
        if (message != WM_USER) return;
        holder->Release();  // the owner's last reference
        deletedInside = holderDeleted;
    };
    EXPECT_EQ(42, SendMessage(object.Window(), WM_USER, 0, 0));
    EXPECT_FALSE(deletedInside);
    EXPECT_TRUE(holderDeleted);
}

TEST_F(WindowImplTest, AHookSeesTheMessagesOfAWindowMadeElsewhereFirstAndPassesTheRestOn) {
    const HWND button = recorder_.Create(WS_CHILD | WS_VISIBLE, page_);
    recorder_.Handle(button, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 1) return 7;
        return std::nullopt;
    });
    LoggingWindow hook;
    ASSERT_TRUE(hook.SubclassObjectWindow(button));
    EXPECT_EQ(GetWindowLongPtr(button, GWL_USERDATA), 0);  // nothing in the window's user data
    LoggingWindow second;
    EXPECT_FALSE(second.SubclassObjectWindow(button));  // one object per window

    EXPECT_EQ(42, SendMessage(button, WM_USER, 0, 0));     // the hook answers
    EXPECT_EQ(7, SendMessage(button, WM_USER + 1, 0, 0));  // the window's own procedure answers
    EXPECT_EQ((std::vector<UINT>{WM_USER, WM_USER + 1}), hook.messages);
    EXPECT_EQ(1u, recorder_.Log({WM_USER + 1}).size());

    // Given back, the window is its own again; a hook that goes leaves the window alive.
    hook.UnsubclassObjectWindow();
    hook.messages.clear();
    EXPECT_EQ(7, SendMessage(button, WM_USER + 1, 0, 0));
    EXPECT_TRUE(hook.messages.empty());
    EXPECT_EQ(nullptr, WindowImpl::ObjectOf<LoggingWindow>(button));
    {
        LoggingWindow again;
        ASSERT_TRUE(again.SubclassObjectWindow(button));
    }
    EXPECT_TRUE(IsWindow(button));
    EXPECT_EQ(7, SendMessage(button, WM_USER + 1, 0, 0));

    // A hooked window that goes is forgotten.
    LoggingWindow last;
    ASSERT_TRUE(last.SubclassObjectWindow(button));
    ASSERT_TRUE(DestroyWindow(button));
    EXPECT_EQ(nullptr, last.Window());
}

TEST_F(WindowImplTest, AHookThatGoesInsideAMessageIsNotTouchedAgainAndTheWindowAnswers) {
    const HWND button = recorder_.Create(WS_CHILD | WS_VISIBLE, page_);
    recorder_.Handle(button, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 1) return 7;
        return std::nullopt;
    });
    auto* hook = new LoggingWindow;
    bool deleted = false;
    hook->deleted = &deleted;
    hook->onMessage = [hook](UINT) { delete hook; };  // its owner lets it go while it handles the message
    ASSERT_TRUE(hook->SubclassObjectWindow(button));

    EXPECT_EQ(7, SendMessage(button, WM_USER + 1, 0, 0));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(7, SendMessage(button, WM_USER + 1, 0, 0));
}

}  // namespace
}  // namespace platform
