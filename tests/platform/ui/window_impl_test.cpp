#include "platform/ui/window_impl.h"

#include <memory>
#include <vector>

#include "platform/ui/window.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;

// Writes down the messages it gets; counted like a COM object, with a hold around each message. Its owner
// may let it go on WM_DESTROY, from inside the message.
class LoggingWindow final : public WindowImpl {
public:
    bool Create(HWND parent) {
        return CreateObjectWindow({u"TestObjectWindow", 0}, WS_CHILD | WS_VISIBLE, {0, 0, 50, 20}, parent);
    }
    using WindowImpl::DestroyObjectWindow;
    HWND Window() const { return m_hWnd; }
    void Release() {
        if (--references == 0) delete this;
    }

    std::vector<UINT> messages;
    int references = 1;
    bool releasedOnDestroy = false;
    bool* deleted = nullptr;

    ~LoggingWindow() override {
        if (deleted) *deleted = true;
    }

protected:
    bool ProcessWindowMessage(UINT message, WPARAM, LPARAM, LRESULT& result) override {
        messages.push_back(message);
        if (message == WM_USER) {
            result = 42;
            return true;
        }
        if (message == WM_DESTROY && releasedOnDestroy) Release();
        return false;
    }
    void HoldForMessage() override { ++references; }
    void ReleaseAfterMessage() override { Release(); }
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
    EXPECT_EQ(1, object.references);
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
    object->releasedOnDestroy = true;
    ASSERT_TRUE(object->Create(page_));
    const HWND window = object->Window();

    ASSERT_TRUE(DestroyWindow(page_));
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace platform
