/*
 * Drives the window layer through its public calls and checks what each call returns and which
 * messages it sends. Most tests make windows with recorder_, clear its log just before the step
 * under test, and then compare the log filtered to a few messages, so unrelated messages do not
 * disturb the result. A callback given to recorder_.Handle sees a window's messages first: a value
 * it returns becomes the answer, and an empty optional lets the message go on. Tests that need a
 * title or a class of their own call CreateWindowEx directly.
 */
#include "platform/ui/window.h"

#include <optional>

#include "platform/kernel/last_error.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;

class WindowTest : public UiTest {};

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
    HWND parent = recorder_.Create(WS_POPUP);
    // Creating the parent sent messages too; dropping them lets the trace start with the child's.
    recorder_.Clear();
    // The rectangle holds left, top, right and bottom; after it come the extended style and the
    // control id.
    HWND child = recorder_.Create(WS_CHILD, parent, {0, 0, 10, 10}, 0, 7);
    using Trace = std::vector<std::pair<HWND, UINT>>;
    EXPECT_EQ((Trace{{child, WM_NCCREATE},
                     {child, WM_NCCALCSIZE},
                     {child, WM_CREATE},
                     {child, WM_SIZE},
                     {child, WM_MOVE},
                     {parent, WM_PARENTNOTIFY}}),
              recorder_.Trace({WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_PARENTNOTIFY}));

    // Three levels are needed to show both orders: WM_DESTROY runs from the parent down,
    // WM_NCDESTROY from the innermost window back up.
    HWND grandchild = recorder_.Create(WS_CHILD, child);
    recorder_.Clear();
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_EQ((Trace{{parent, WM_DESTROY},
                     {child, WM_DESTROY},
                     {grandchild, WM_DESTROY},
                     {grandchild, WM_NCDESTROY},
                     {child, WM_NCDESTROY},
                     {parent, WM_NCDESTROY}}),
              recorder_.Trace({WM_DESTROY, WM_NCDESTROY}));
    for (HWND gone : {parent, child, grandchild})
        EXPECT_FALSE(IsWindow(gone));
}

TEST_F(WindowTest, AStaleHandleIsRecognisedAndNeverGivenAgain) {
    HWND first = recorder_.Create(WS_POPUP);
    ASSERT_TRUE(DestroyWindow(first));

    // Zero is also a valid previous value of GWL_USERDATA, so only the last error tells a failure
    // apart. It is reset first so that an older error cannot satisfy the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(0, SetWindowLongPtr(first, GWL_USERDATA, 1234567));
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
    EXPECT_FALSE(PostMessage(first, WM_USER, 0, 0));
    EXPECT_EQ(0, SendMessage(first, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(first));
    EXPECT_FALSE(ShowWindow(first, SW_SHOW));

    // Each window is destroyed before the next is made, which gives a freed handle every chance to
    // come back. If one did, code still holding the stale handle would reach an unrelated window.
    for (int i = 0; i < 20; ++i) {
        HWND next = recorder_.Create(WS_POPUP);
        EXPECT_NE(first, next);
        DestroyWindow(next);
    }
}

// Hands everything but WM_USER to the procedure it replaced, and adds one to that procedure's answer.
WNDPROC g_previous = nullptr;
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // g_previous is filled only once SetWindowLongPtr has returned, so the window must get no
    // message between the exchange and that assignment.
    LRESULT answer = CallWindowProc(g_previous, hwnd, message, wParam, lParam);
    return message == WM_USER ? answer + 1 : answer;
}

TEST_F(WindowTest, ASubclassReachesThePreviousProcedureAndUserDataKeepsMarkers) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    // The recorder's own procedure will answer 41 to WM_USER, a number that shows later whether
    // the subclass passed the call on.
    recorder_.Handle(hwnd, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) return 41;
        return std::nullopt;
    });
    // SetWindowLongPtr returns the value it replaces, here the recorder's procedure, which
    // Subclass needs for forwarding.
    g_previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    ASSERT_NE(nullptr, g_previous);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(Subclass), GetWindowLongPtr(hwnd, GWL_WNDPROC));

    recorder_.Clear();
    // 41 comes from the handler behind the previous procedure and Subclass adds one, so 42 proves
    // that both ran.
    EXPECT_EQ(42, SendMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(1u, recorder_.Log({WM_USER}).size()) << "the previous procedure saw the message";

    // Each write returns the value before it: 0 from the fresh window, then 1234567, while the
    // read afterwards gives 1234575.
    EXPECT_EQ(0, SetWindowLongPtr(hwnd, GWL_USERDATA, 1234567));
    EXPECT_EQ(1234567, SetWindowLongPtr(hwnd, GWL_USERDATA, 1234575));
    EXPECT_EQ(1234575, GetWindowLongPtr(hwnd, GWL_USERDATA));

    // As with a stale handle, a returned 0 is ambiguous until the last error is read.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(0, GetWindowLongPtr(hwnd, 12345));
    EXPECT_EQ(ERROR_INVALID_INDEX, GetLastError());
}

TEST_F(WindowTest, StyleChangesAreAnnouncedAndAHandlerMayAmendThem) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    recorder_.Handle(hwnd, [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        // lParam points at the caller's STYLESTRUCT, so the bit added here is part of the style
        // that gets stored. The empty optional still lets the default handling run.
        if (message == WM_STYLECHANGING) reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_EX_TOOLWINDOW;
        return std::nullopt;
    });
    recorder_.Clear();
    // The answer is the old extended style, 0 for this window, not the amended new one.
    EXPECT_EQ(0, SetWindowLongPtr(hwnd, GWL_EXSTYLE, WS_EX_LAYOUTRTL));
    EXPECT_EQ(static_cast<LONG_PTR>(WS_EX_LAYOUTRTL | WS_EX_TOOLWINDOW), GetWindowLongPtr(hwnd, GWL_EXSTYLE));
    auto log = recorder_.Log({WM_STYLECHANGING, WM_STYLECHANGED});
    // Stops the test before log[0] and log[1] are read from a shorter log.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(WM_STYLECHANGING, log[0].message);
    // wParam says which of the two style words changed, the extended one here.
    EXPECT_EQ(static_cast<WPARAM>(GWL_EXSTYLE), log[1].wParam);
}

TEST_F(WindowTest, MovingAndSizingSendWhatChanged) {
    // The four fields of `to` are x, y, width and height, not corners: {5, 6, 55, 66} means a
    // window 55 wide and 66 high at (5, 6).
    struct {
        UINT flags;
        RECT to;
        bool moved, sized;
    } cases[] = {
        {SWP_NOZORDER | SWP_NOSIZE, {30, 40, 0, 0}, true, false},
        {SWP_NOZORDER | SWP_NOMOVE, {0, 0, 200, 50}, false, true},
        {SWP_NOZORDER, {5, 6, 55, 66}, true, true},
        {SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE, {}, false, false},
    };
    for (const auto& c : cases) {
        // Starts at (10, 10) and 100 x 100, which differs from every position and size a row
        // really applies, so no change is lost as a repeat of the old value.
        HWND hwnd = recorder_.Create(WS_POPUP, nullptr, {10, 10, 110, 110});
        recorder_.Clear();
        ASSERT_TRUE(SetWindowPos(hwnd, nullptr, c.to.left, c.to.top, c.to.right, c.to.bottom, c.flags));
        // Both position messages are expected in all rows, even the last, where nothing moves or
        // changes size.
        EXPECT_EQ(1u, recorder_.Log({WM_WINDOWPOSCHANGING}).size());
        EXPECT_EQ(1u, recorder_.Log({WM_WINDOWPOSCHANGED}).size());
        EXPECT_EQ(c.moved, recorder_.Log({WM_MOVE}).size() == 1);
        auto sizes = recorder_.Log({WM_SIZE});
        ASSERT_EQ(c.sized, sizes.size() == 1);
        if (c.sized) {
            // The low word carries the client width and the high word the height. This popup has
            // no border, so they equal the window size, 200 and 50 in the second row.
            EXPECT_EQ(MAKELPARAM(c.to.right, c.to.bottom), sizes[0].lParam);
        }
        DestroyWindow(hwnd);
    }
}

TEST_F(WindowTest, AWindowPosChangingHandlerDecidesThePosition) {
    HWND hwnd = recorder_.Create(WS_POPUP, nullptr, {0, 0, 100, 100});
    recorder_.Handle(hwnd, [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        // Overwrites the proposed width in the caller's WINDOWPOS before it is applied; the other
        // fields stay as requested.
        if (message == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lParam)->cx = 60;
        return std::nullopt;
    });
    MoveWindow(hwnd, 10, 20, 500, 80, true);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    // The 500 asked for became 60, so the right edge is 10 + 60 = 70, while the bottom is 20 + 80
    // = 100 as requested.
    EXPECT_EQ((RECT{10, 20, 70, 100}), rect);
}

TEST_F(WindowTest, ClientAndScreenCoordinatesFollowTheLayoutDirection) {
    // A bordered parent at (100, 50), 400 x 300: its client area is (101, 51)-(499, 349) on the screen.
    // The child sits at (10, 20), 50 x 40, in the parent's client coordinates.
    struct {
        // In a mirrored parent x counts leftwards from the client's right edge, 499. The child's
        // right edge is then 499 - 10 = 489 and its left edge 489 - 50 = 439. A child that
        // inherits the mirroring has its origin at 489; one with WS_EX_NOINHERITLAYOUT keeps it at
        // the left, 439.
        DWORD parentExStyle, childExStyle;
        RECT childOnScreen;
        POINT childOriginOnScreen;
        RECT childRectInParent;  // the child's client rectangle (0, 0)-(5, 5) mapped into the parent
    } cases[] = {
        {0, 0, {111, 71, 161, 111}, {111, 71}, {10, 20, 15, 25}},
        {WS_EX_LAYOUTRTL, 0, {439, 71, 489, 111}, {489, 71}, {10, 20, 15, 25}},
        {WS_EX_LAYOUTRTL, WS_EX_NOINHERITLAYOUT, {439, 71, 489, 111}, {439, 71}, {55, 20, 60, 25}},
    };
    for (const auto& c : cases) {
        HWND parent = recorder_.Create(WS_POPUP | WS_BORDER, nullptr, {100, 50, 500, 350}, c.parentExStyle);
        HWND child = recorder_.Create(WS_CHILD, parent, {10, 20, 60, 60}, c.childExStyle);
        RECT client;
        GetClientRect(parent, &client);
        // The border takes one pixel on each side, so 400 x 300 leaves 398 x 298, mirrored or not.
        EXPECT_EQ((RECT{0, 0, 398, 298}), client);
        RECT onScreen;
        GetWindowRect(child, &onScreen);
        EXPECT_EQ(c.childOnScreen, onScreen);

        POINT origin{0, 0};
        ClientToScreen(child, &origin);
        EXPECT_EQ(c.childOriginOnScreen, origin);
        // The way back must undo the way out, so the origin returns to (0, 0) in every layout.
        ScreenToClient(child, &origin);
        EXPECT_EQ((POINT{0, 0}), origin);

        // In the last row the child's x of 0 and 5 lie at 439 and 444 on the screen, which are 60
        // and 55 in the mirrored parent. The edges come out exchanged, and the result must still
        // have left below right: 55 to 60.
        RECT mapped{0, 0, 5, 5};
        MapWindowPoints(child, parent, &mapped);
        EXPECT_EQ(c.childRectInParent, mapped);
        DestroyWindow(parent);
    }
}

TEST_F(WindowTest, TextGoesThroughTheWindowProcedure) {
    HWND hwnd = CreateWindowEx(0, uitest::Recorder::kClass, u"Querying...", WS_POPUP, 0, 0, 10, 10, nullptr);
    EXPECT_EQ(u"Querying...", GetWindowText(hwnd));
    EXPECT_TRUE(SetWindowText(hwnd, u"Cancel Query"));
    EXPECT_EQ(12, GetWindowTextLength(hwnd));
    char16_t small[4];
    // Four units hold three characters and the terminator; the return value counts only the
    // characters.
    EXPECT_EQ(3, GetWindowText(hwnd, small, 4));
    EXPECT_EQ(u"Can", std::u16string(small));
    // The log was not cleared after creation, so a count of one also shows that the initial title
    // is not logged as a WM_SETTEXT.
    EXPECT_EQ(1u, recorder_.Log({WM_SETTEXT}).size());
    EXPECT_EQ(u"TestRecorder", GetClassName(hwnd));
}

TEST_F(WindowTest, TheTreeKnowsParentsOwnersChildrenAndZOrder) {
    HWND top = recorder_.Create(WS_OVERLAPPED);
    HWND a = recorder_.Create(WS_CHILD, top, {}, 0, 1);
    HWND b = recorder_.Create(WS_CHILD, top, {}, 0, 2);
    HWND a1 = recorder_.Create(WS_CHILD, a, {}, 0, 3);
    // The popup is given the child `a`, but a child cannot own a window, so ownership passes to
    // its top-level window.
    HWND popup = recorder_.Create(WS_POPUP, a);

    EXPECT_EQ(top, GetParent(a));
    EXPECT_EQ(top, GetParent(popup)) << "a popup's parent is its owner, the top-level window";
    EXPECT_EQ(nullptr, GetParent(top));
    EXPECT_EQ(top, GetAncestor(a1, GA_ROOT));
    EXPECT_EQ(top, GetWindow(popup, GW_OWNER));
    // IsChild follows parent links only; ownership does not make the popup a child.
    EXPECT_TRUE(IsChild(top, a1));
    EXPECT_FALSE(IsChild(top, popup));
    EXPECT_EQ(b, GetDlgItem(top, 2));
    EXPECT_EQ(3, GetDlgCtrlID(a1));

    std::vector<HWND> visited;
    // Returning true keeps the enumeration going.
    EnumChildWindows(top, [&](HWND hwnd) {
        visited.push_back(hwnd);
        return true;
    });
    EXPECT_EQ((std::vector<HWND>{a, a1, b}), visited) << "depth first, in creation order";

    // The two flags make the zero position and size be ignored, so only the z-order changes: `b`
    // now comes first and `a` follows it.
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(b, GetWindow(top, GW_CHILD));
    EXPECT_EQ(a, GetWindow(b, GW_HWNDNEXT));

    SetWindowText(top, u"Karvel");
    // The class part matches without regard to case; the class is registered as TestRecorder.
    EXPECT_EQ(top, FindWindow(u"testrecorder", u"Karvel"));
    EXPECT_EQ(nullptr, FindWindow(u"Shell_TrayWnd", u""));
    EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(a1));

    recorder_.Clear();
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(popup)) << "owned windows go with their owner";
    EXPECT_EQ(popup, recorder_.Log({WM_DESTROY}).front().hwnd) << "and before it";
}

TEST_F(WindowTest, TheSystemClassesExistAndRegistrationIsOncePerName) {
    HWND hidden = CreateWindowEx(0, u"Static", u"", WS_POPUP, 0, 0, 1, 1, nullptr);
    ASSERT_NE(nullptr, hidden);
    EXPECT_FALSE(IsWindowVisible(hidden));
    // Class names ignore case, so STATIC collides with the existing Static and registration
    // returns 0.
    EXPECT_EQ(0, RegisterClass({0, DefWindowProc, nullptr, u"STATIC"}));
    EXPECT_EQ(ERROR_CLASS_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ(nullptr, CreateWindowEx(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr));
    EXPECT_EQ(ERROR_CANNOT_FIND_WND_CLASS, GetLastError());
    EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
}

TEST_F(WindowTest, WmCreateCanRefuseTheWindow) {
    // Static because a lambda that captures nothing is needed to convert to a window procedure.
    static HWND refused = nullptr;
    // A class already registered under this name is accepted too, which lets the test run again in
    // one process.
    ASSERT_TRUE(RegisterClass({0,
                               [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                   if (message == WM_CREATE) {
                                       refused = hwnd;
                                       // Answering -1 to WM_CREATE makes CreateWindowEx destroy
                                       // the window and return null.
                                       return -1;
                                   }
                                   return DefWindowProc(hwnd, message, wParam, lParam);
                               },
                               nullptr, u"Refusing"}) ||
                GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(nullptr, CreateWindowEx(0, u"Refusing", u"", WS_POPUP, 0, 0, 1, 1, nullptr));
    // The handle was already in use during WM_CREATE, so it was saved there to check that it is
    // dead afterwards.
    EXPECT_FALSE(IsWindow(refused));
}

// The census counts the windows made of each class, a refused one not; the classes that exist from the
// start say so.
TEST_F(WindowTest, TheClassCensusCountsTheWindowsMadeOfEachClass) {
    // Takes a new census on each call, so every check sees the current counts. An empty optional
    // means the class is not registered, which differs from a class with zero windows.
    const auto created = [](std::u16string_view name) -> std::optional<WindowClassCensus> {
        for (const WindowClassCensus& entry : TakeWindowClassCensus())
            if (entry.name == name) return entry;
        return std::nullopt;
    };
    EXPECT_EQ(created(u"CensusTaken"), std::nullopt);
    static bool refuse = false;
    ASSERT_NE(0, RegisterClass({0,
                                [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                    if (message == WM_CREATE && refuse) return -1;
                                    return DefWindowProc(hwnd, message, wParam, lParam);
                                },
                                nullptr, u"CensusTaken"}));
    ASSERT_TRUE(created(u"CensusTaken"));
    EXPECT_EQ(created(u"CensusTaken")->windowsCreated, 0u);
    EXPECT_FALSE(created(u"CensusTaken")->system);
    // The lower-case name must count towards the same entry as CensusTaken.
    HWND first = CreateWindowEx(0, u"censustaken", u"", WS_POPUP, 0, 0, 1, 1, nullptr);
    HWND second = CreateWindowEx(0, u"CensusTaken", u"", WS_POPUP, 0, 0, 1, 1, nullptr);
    refuse = true;
    EXPECT_EQ(nullptr, CreateWindowEx(0, u"CensusTaken", u"", WS_POPUP, 0, 0, 1, 1, nullptr));
    refuse = false;
    // Three creations were tried and the refused one does not count, so two remain.
    EXPECT_EQ(created(u"CensusTaken")->windowsCreated, 2u);
    ASSERT_TRUE(created(u"Static"));
    EXPECT_TRUE(created(u"Static")->system);
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(WindowTest, PaintComesOnceWhenTheQueueIsOtherwiseEmpty) {
    HWND hwnd = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
    HWND hidden = recorder_.Create(WS_POPUP, nullptr, {0, 0, 100, 100});
    std::vector<PAINTSTRUCT> painted;
    recorder_.Handle(hwnd, [&](HWND h, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT) return std::nullopt;
        PAINTSTRUCT paint;
        // BeginPaint clears the update region. Without it the window would stay due for painting
        // and WM_PAINT would keep coming.
        BeginPaint(h, &paint);
        EndPaint(h, &paint);
        painted.push_back(paint);
        return 0;
    });
    // Lets the paint owed to the newly visible window happen first, so that it does not mix with
    // the one under test.
    driver_.PumpUntilIdle();
    painted.clear();
    recorder_.Clear();

    RECT first{10, 10, 20, 20}, second{50, 50, 60, 70};
    InvalidateRect(hwnd, &first, false);
    // Posted between the two invalidations, yet it must arrive before WM_PAINT, which waits until
    // no other message is queued.
    PostMessage(hwnd, WM_USER, 0, 0);
    InvalidateRect(hwnd, &second, true);
    InvalidateRect(hidden, nullptr, true);
    driver_.PumpUntilIdle();

    EXPECT_EQ((std::vector<std::pair<HWND, UINT>>{{hwnd, WM_USER}, {hwnd, WM_PAINT}}),
              recorder_.Trace({WM_USER, WM_PAINT}));
    ASSERT_EQ(1u, painted.size());
    // The two areas merge into their bounding box: (10, 10) from the first, (60, 70) from the
    // second. The erase flag asked for by the second alone holds for the whole paint.
    EXPECT_EQ((RECT{10, 10, 60, 70}), painted[0].rcPaint);
    EXPECT_TRUE(painted[0].fErase) << "WM_ERASEBKGND went to DefWindowProc, which erased nothing";
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr));
    EXPECT_TRUE(GetUpdateRect(hidden, nullptr)) << "a hidden window waits to be shown";
}

TEST_F(WindowTest, ShowingAndHidingMoveTheFocusAndTheActivation) {
    HWND top = recorder_.Create(WS_POPUP, nullptr, {0, 0, 100, 100});
    HWND child = recorder_.Create(WS_CHILD | WS_VISIBLE, top, {0, 0, 50, 50});
    // ShowWindow answers whether the window was visible before, not whether the call succeeded:
    // false here, true when the child is hidden below.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_EQ(top, GetActiveWindow());
    EXPECT_EQ(top, GetFocus()) << "an activated window takes the focus";
    SetFocus(child);
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_EQ(top, GetFocus()) << "the parent takes the focus from a child that hides";
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(nullptr, GetActiveWindow());
    EXPECT_EQ(nullptr, GetFocus());
}

TEST_F(WindowTest, TheWorkAreaAndMetricsComeFromTheBackEnd) {
    RECT area;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ((RECT{0, 0, 1280, 1024}), area);
    // Changing the back end after a first read shows that the work area is not kept from that
    // read; the bottom drops from 1024 to 994.
    backend_.SetWorkArea({0, 0, 1280, 994});
    backend_.SetSystemMetric(SM_TABLETPC, 1);
    SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ((RECT{0, 0, 1280, 994}), area);
    EXPECT_EQ(1, GetSystemMetrics(SM_TABLETPC));
    // Setting one metric leaves the others at the back end's values.
    EXPECT_EQ(17, GetSystemMetrics(SM_CYHSCROLL));
}

}  // namespace
}  // namespace platform
