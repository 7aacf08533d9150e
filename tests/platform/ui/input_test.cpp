/*
 * Sends synthetic mouse and keyboard input to real windows and checks which window gets which
 * focus, capture, mouse, key and caret message. Each test starts from the same parent with two
 * children, and the recorder logs the messages they receive. Input from the driver waits in a
 * queue, so a test pumps until idle before it reads the log, while SetFocus, SetCapture and
 * DestroyWindow notify during the call and need no pump. The log grows until it is cleared, so a
 * test clears it before a step whose messages it wants alone.
 */
#include "platform/ui/input.h"

#include "platform/ui/timer.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;
using Trace = std::vector<std::pair<HWND, UINT>>;

// (window, message, window in wParam) of focus messages.
using FocusTrace = std::vector<std::tuple<HWND, UINT, HWND>>;

class InputTest : public UiTest {
protected:
    // A visible, active top-level window at (100, 100), 200 x 200, with two children side by side.
    void SetUp() override {
        top_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {100, 100, 300, 300});
        a_ = recorder_.Create(WS_CHILD | WS_VISIBLE, top_, {0, 0, 100, 100});
        b_ = recorder_.Create(WS_CHILD | WS_VISIBLE, top_, {100, 0, 200, 100});
        // Creation and activation leave messages of their own; they are pumped out and dropped so
        // that a test's log starts with its first action.
        driver_.PumpUntilIdle();
        recorder_.Clear();
    }
    // Reading clears the whole log, not just the focus messages, so each call reports what
    // happened since the one before. A test that also wants other messages must read them first.
    // wParam names the other window: the winner in WM_KILLFOCUS, the loser in WM_SETFOCUS.
    FocusTrace Focus() {
        FocusTrace trace;
        for (const auto& e : recorder_.Log({WM_SETFOCUS, WM_KILLFOCUS}))
            trace.emplace_back(e.hwnd, e.message, reinterpret_cast<HWND>(e.wParam));
        recorder_.Clear();
        return trace;
    }
    // (message, wParam) of the key messages a window got.
    std::vector<std::pair<UINT, WPARAM>> Keys(HWND hwnd) {
        // The log is left as it is, unlike in Focus, so the same input can be read again for a
        // second window.
        std::vector<std::pair<UINT, WPARAM>> keys;
        for (const auto& e :
             recorder_.Log({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR}))
            if (e.hwnd == hwnd) keys.emplace_back(e.message, e.wParam);
        return keys;
    }

    HWND top_ = nullptr, a_ = nullptr, b_ = nullptr;
};

TEST_F(InputTest, FocusChangesNotifyTheLoserAndTheWinner) {
    EXPECT_EQ(top_, GetActiveWindow());
    // SetFocus returns the window that had the focus; that is top_ here, because activation gave
    // it the focus.
    EXPECT_EQ(top_, SetFocus(a_));
    EXPECT_EQ((FocusTrace{{top_, WM_KILLFOCUS, a_}, {a_, WM_SETFOCUS, top_}}), Focus());
    EXPECT_EQ(a_, SetFocus(b_));
    EXPECT_EQ((FocusTrace{{a_, WM_KILLFOCUS, b_}, {b_, WM_SETFOCUS, a_}}), Focus());

    EnableWindow(a_, false);
    EXPECT_EQ(nullptr, SetFocus(a_)) << "a disabled window takes no focus";
    EXPECT_EQ(b_, GetFocus());
    EnableWindow(b_, false);
    // No window takes over from a disabled one, hence the null winner and the null GetFocus after
    // it.
    EXPECT_EQ((FocusTrace{{b_, WM_KILLFOCUS, nullptr}}), Focus())
        << "a window that is disabled loses the focus";
    EXPECT_EQ(nullptr, GetFocus());

    EnableWindow(a_, true);
    SetFocus(a_);
    // Discards the messages of the SetFocus above, so that the next trace holds only what the
    // destruction causes.
    Focus();
    DestroyWindow(a_);
    EXPECT_EQ((FocusTrace{{a_, WM_KILLFOCUS, top_}, {top_, WM_SETFOCUS, a_}}), Focus())
        << "a focused child that goes leaves the focus to its parent";
}

TEST_F(InputTest, AWindowThatLosesTheFocusCanTakeItBack) {
    // As a field refuses a blur: it posts itself WM_ACTIVATE, whose default handling takes the focus.
    SetFocus(a_);
    recorder_.Handle(a_, [this](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_KILLFOCUS) {
            // The handler is taken off at the first loss, so a_ fights for the focus only once.
            recorder_.Handle(a_, nullptr);
            // Posted, not sent: the message waits until the pump, after SetFocus has finished.
            // That is why b_ has the focus right after the call and a_ has it only after pumping.
            PostMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        }
        return std::nullopt;
    });
    SetFocus(b_);
    EXPECT_EQ(b_, GetFocus());
    driver_.PumpUntilIdle();
    EXPECT_EQ(a_, GetFocus());
}

TEST_F(InputTest, CaptureChangesNotifyTheLoserAndTakeTheMouse) {
    EXPECT_EQ(nullptr, SetCapture(a_));
    // The first SetCapture had no loser to notify, so the log holds exactly one WM_CAPTURECHANGED,
    // sent to a_ with the new holder b_ in lParam.
    EXPECT_EQ(a_, SetCapture(b_));
    ASSERT_EQ(1u, recorder_.Log({WM_CAPTURECHANGED}).size());
    EXPECT_EQ(a_, recorder_.Log({WM_CAPTURECHANGED})[0].hwnd);
    EXPECT_EQ(reinterpret_cast<LPARAM>(b_), recorder_.Log({WM_CAPTURECHANGED})[0].lParam);
    EXPECT_EQ(b_, GetCapture());
    // Starts as a non-null window, so that a null afterwards proves the other thread ran and
    // stored its answer.
    HWND seenElsewhere = a_;
    Thread other([&] { seenElsewhere = GetCapture(); });
    ASSERT_TRUE(other.Join(kWaitForever));
    EXPECT_EQ(nullptr, seenElsewhere) << "GetCapture answers for the calling thread's windows only";

    // The point is over a_, yet b_ gets the move. It is (110, 120) on the screen and b_ starts at
    // (200, 100), which gives x = 110 - 200 = -90 and y = 20.
    driver_.MoveMouse(a_, {10, 20});
    driver_.PumpUntilIdle();
    auto moves = recorder_.Log({WM_MOUSEMOVE});
    ASSERT_EQ(1u, moves.size());
    EXPECT_EQ(b_, moves[0].hwnd);
    EXPECT_EQ(-90, GET_X_LPARAM(moves[0].lParam)) << "in the capture window's client coordinates";
    EXPECT_EQ(20, GET_Y_LPARAM(moves[0].lParam));
    EXPECT_TRUE(recorder_.Log({WM_SETCURSOR}).empty()) << "no cursor questions while the mouse is captured";

    recorder_.Clear();
    ReleaseCapture();
    EXPECT_EQ((Trace{{b_, WM_CAPTURECHANGED}}), recorder_.Trace({WM_CAPTURECHANGED}));
    // With ReleaseCapture no window takes over, so lParam is 0.
    EXPECT_EQ(0, recorder_.Log({WM_CAPTURECHANGED})[0].lParam);
    EXPECT_EQ(nullptr, GetCapture());

    SetCapture(a_);
    recorder_.Clear();
    // Destroying the holder both notifies it and frees the capture.
    DestroyWindow(a_);
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ((Trace{{a_, WM_CAPTURECHANGED}}), recorder_.Trace({WM_CAPTURECHANGED}));
}

TEST_F(InputTest, MouseLeaveComesOnceWhenTheMouseLeaves) {
    driver_.MoveMouse(a_, {5, 5});
    driver_.PumpUntilIdle();
    // One request yields one message: moves inside a_ leave it pending, the first move onto b_
    // uses it up, and the second move there must add nothing.
    TRACKMOUSEEVENT track{TME_LEAVE, a_};
    ASSERT_TRUE(TrackMouseEvent(&track));
    driver_.MoveMouse(a_, {50, 50});
    driver_.PumpUntilIdle();
    EXPECT_TRUE(recorder_.Log({WM_MOUSELEAVE}).empty());
    driver_.MoveMouse(b_, {5, 5});
    driver_.MoveMouse(b_, {6, 6});
    driver_.PumpUntilIdle();
    EXPECT_EQ((Trace{{a_, WM_MOUSELEAVE}}), recorder_.Trace({WM_MOUSELEAVE}));

    recorder_.Clear();
    // The earlier request is spent, so it is made anew; the mouse is still over b_, so the leave
    // is reported without a move.
    ASSERT_TRUE(_TrackMouseEvent(&track));
    driver_.PumpUntilIdle();
    EXPECT_EQ((Trace{{a_, WM_MOUSELEAVE}}), recorder_.Trace({WM_MOUSELEAVE}))
        << "at once when not over the window";
}

TEST_F(InputTest, TypedTextReachesTheFocusWindowAsKeysAndCharacters) {
    SetFocus(a_);
    std::vector<bool> shiftDown;
    recorder_.Handle(a_, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // A negative GetKeyState means the key is down. The three key presses are A, Shift and B,
        // which gives false, true, true.
        if (message == WM_KEYDOWN) shiftDown.push_back(GetKeyState(VK_SHIFT) < 0);
        return std::nullopt;
    });
    driver_.Type(u"aB\u00e9");
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 1) << "the input has happened";
    driver_.PumpUntilIdle();
    // Key messages carry the virtual key, 'A' even for a small a, and WM_CHAR the character. The
    // capital is wrapped in a Shift press, and the accented letter arrives as a character without
    // any key messages.
    EXPECT_EQ((std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'},
                                                    {WM_CHAR, u'a'},
                                                    {WM_KEYUP, 'A'},
                                                    {WM_KEYDOWN, VK_SHIFT},
                                                    {WM_KEYDOWN, 'B'},
                                                    {WM_CHAR, u'B'},
                                                    {WM_KEYUP, 'B'},
                                                    {WM_KEYUP, VK_SHIFT},
                                                    {WM_CHAR, u'\u00e9'}}),
              Keys(a_));
    EXPECT_EQ((std::vector<bool>{false, true, true}), shiftDown);
    EXPECT_TRUE(Keys(b_).empty());
}

TEST_F(InputTest, TheKeyStateFollowsTheMessagesTakenAndTellsTheSidesApart) {
    SetFocus(a_);
    std::vector<int16_t> states;
    recorder_.Handle(a_, [&](HWND, UINT message, WPARAM key, LPARAM) -> std::optional<LRESULT> {
        // Sampled while the press of Q is handled, when both modifiers are held. The result 1, 1,
        // 0, 1, 0, 1 follows the order of this list: Ctrl and its left side, Alt and its right
        // side.
        if (message == WM_KEYDOWN && key == 'Q')
            for (int vk : {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_MENU, VK_LMENU, VK_RMENU})
                states.push_back(GetKeyState(vk) < 0);
        return std::nullopt;
    });
    // The low bit is the toggle state. Its starting value is not assumed, only that one press
    // flips it.
    const int16_t toggledBefore = GetKeyState(VK_CONTROL) & 1;
    driver_.KeyDown(VK_LCONTROL);  // AltGr: left Ctrl and right Alt
    driver_.KeyDown(VK_RMENU);
    // The asynchronous state changes with the input itself, whereas GetKeyState waits until the
    // thread takes the message.
    EXPECT_LT(GetAsyncKeyState(VK_RMENU), 0);
    EXPECT_GE(GetKeyState(VK_RMENU), 0) << "not down before the message is taken from the queue";
    driver_.PressKey('Q');
    driver_.KeyUp(VK_RMENU);
    driver_.KeyUp(VK_LCONTROL);
    driver_.PumpUntilIdle();
    EXPECT_EQ((std::vector<int16_t>{1, 1, 0, 1, 0, 1}), states);
    EXPECT_TRUE(recorder_.Log({WM_CHAR, WM_SYSCHAR}).empty()) << "AltGr+Q types nothing on the US layout";
    EXPECT_TRUE(recorder_.Log({WM_SYSKEYDOWN}).empty()) << "with Ctrl down, Alt makes no system keys";
    EXPECT_EQ(toggledBefore ^ 1, GetKeyState(VK_CONTROL)) << "up again, its toggle bit flipped by the press";
}

TEST_F(InputTest, AltF4ClosesTheWindowThroughItsDefaultHandling) {
    driver_.PressKey(VK_F4, testsupport::kAlt);
    driver_.PumpUntilIdle();
    // Only the first two key messages are compared, and resize drops the rest. Had fewer arrived,
    // it would pad with zero pairs and the comparison would fail.
    EXPECT_EQ((std::vector<std::pair<UINT, WPARAM>>{{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F4}}), [&] {
        auto keys = Keys(top_);
        keys.resize(2);
        return keys;
    }());
    EXPECT_EQ(1u, recorder_.Log({WM_CLOSE}).size());
    EXPECT_FALSE(IsWindow(top_));
}

TEST_F(InputTest, ADoubleClickNeedsTheClassStyleTheTimeAndThePlace) {
    // The limits are inclusive: 500 ms and 2 pixels still make a double click, 501 ms or 3 pixels
    // do not. The last case meets both limits but its class lacks the style.
    struct {
        const char16_t* windowClass;
        int64_t pauseMs;
        int dx;
        UINT second;
    } cases[] = {
        {uitest::Recorder::kDoubleClickClass, 0, 0, WM_LBUTTONDBLCLK},
        {uitest::Recorder::kDoubleClickClass, 500, 2, WM_LBUTTONDBLCLK},
        {uitest::Recorder::kDoubleClickClass, 501, 0, WM_LBUTTONDOWN},
        {uitest::Recorder::kDoubleClickClass, 0, 3, WM_LBUTTONDOWN},
        {uitest::Recorder::kClass, 0, 0, WM_LBUTTONDOWN},
    };
    for (const auto& c : cases) {
        HWND hwnd = recorder_.Create(WS_CHILD | WS_VISIBLE, top_, {0, 100, 100, 200}, 0, 0, c.windowClass);
        recorder_.Clear();
        driver_.Click(hwnd, {10, 10});
        driver_.Advance(c.pauseMs);
        driver_.Click(hwnd, {10 + c.dx, 10});
        // Longer than the 500 ms limit, so the third click is a plain press whatever the second
        // one was.
        driver_.Advance(1000);
        driver_.Click(hwnd, {10 + c.dx, 10});
        driver_.PumpUntilIdle();
        auto presses = recorder_.Log({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
        ASSERT_EQ(3u, presses.size());
        EXPECT_EQ(WM_LBUTTONDOWN, presses[0].message);
        EXPECT_EQ(c.second, presses[1].message);
        EXPECT_EQ(WM_LBUTTONDOWN, presses[2].message);
        EXPECT_EQ(MK_LBUTTON, presses[1].wParam);
        DestroyWindow(hwnd);
    }
}

TEST_F(InputTest, AClickActivatesItsWindowAndTheClassCursorShows) {
    // Showing a new top-level window activates it, so the click on a_ below has to bring top_
    // back.
    HWND other = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {400, 100, 500, 200}, 0, 0,
                                  uitest::Recorder::kHandClass);
    driver_.PumpUntilIdle();
    EXPECT_EQ(other, GetActiveWindow());
    recorder_.Clear();
    driver_.Click(a_, {5, 5});
    driver_.PumpUntilIdle();
    EXPECT_EQ(top_, GetActiveWindow());
    // Activation is settled before the press is delivered: the question climbs from child to
    // parent, the old window is deactivated, then the new one activated. A cursor question
    // precedes each button message.
    EXPECT_EQ((Trace{{a_, WM_MOUSEACTIVATE},
                     {top_, WM_MOUSEACTIVATE},
                     {other, WM_ACTIVATE},
                     {top_, WM_ACTIVATE},
                     {a_, WM_SETCURSOR},
                     {top_, WM_SETCURSOR},
                     {a_, WM_LBUTTONDOWN},
                     {a_, WM_SETCURSOR},
                     {top_, WM_SETCURSOR},
                     {a_, WM_LBUTTONUP}}),
              recorder_.Trace({WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP}))
        << "the child's default handling asks its parent first";
    auto activations = recorder_.Log({WM_ACTIVATE});
    EXPECT_EQ(WA_INACTIVE, LOWORD(activations[0].wParam));
    EXPECT_EQ(reinterpret_cast<LPARAM>(top_), activations[0].lParam);
    EXPECT_EQ(WA_CLICKACTIVE, LOWORD(activations[1].wParam));

    recorder_.Handle(other, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // This answer refuses the activation and also swallows the press, so top_ stays active and
        // no WM_LBUTTONDOWN is logged.
        if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
        return std::nullopt;
    });
    recorder_.Clear();
    driver_.ButtonDown(other, {5, 5});
    driver_.PumpUntilIdle();
    EXPECT_EQ(top_, GetActiveWindow());
    EXPECT_TRUE(recorder_.Log({WM_LBUTTONDOWN}).empty()) << "the click was eaten";
    driver_.MoveMouse(other, {6, 6});
    driver_.PumpUntilIdle();
    EXPECT_EQ(IDC_HAND, GetCursorId(GetCursor()));
    POINT cursor;
    GetCursorPos(&cursor);
    // The window's origin (400, 100) plus the client point (6, 6).
    EXPECT_EQ((POINT{406, 106}), cursor);
}

TEST_F(InputTest, TheWheelGoesToTheFocusAndUpToItsParent) {
    SetFocus(a_);
    // The mouse is over b_, but the focus decides: a_ gets the message first, and its default
    // handling passes it on to top_.
    driver_.Wheel(b_, {5, 5}, -120);
    driver_.PumpUntilIdle();
    auto wheel = recorder_.Log({WM_MOUSEWHEEL});
    ASSERT_EQ(2u, wheel.size());
    EXPECT_EQ(a_, wheel[0].hwnd);
    EXPECT_EQ(top_, wheel[1].hwnd);
    EXPECT_EQ(-120, GET_WHEEL_DELTA_WPARAM(wheel[0].wParam));
}

TEST_F(InputTest, TheCaretKeepsItsStateUntilItsWindowGoes) {
    ASSERT_TRUE(CreateCaret(a_, 0, 14));
    EXPECT_EQ(a_, GetCaretState().hwnd);
    EXPECT_EQ((RECT{0, 0, 1, 14}), GetCaretState().rect) << "width 0 is the border width";
    EXPECT_FALSE(GetCaretState().visible) << "a new caret is hidden";
    ShowCaret(a_);
    EXPECT_TRUE(GetCaretState().visible);
    // After one show, two hides and one show still leave one hide open, so the caret stays hidden
    // until the next ShowCaret.
    HideCaret(a_);
    HideCaret(a_);
    ShowCaret(a_);
    EXPECT_FALSE(GetCaretState().visible) << "hides and shows are counted";
    ShowCaret(a_);
    SetCaretPos(5, 2);
    // Moving keeps the size: from (5, 2), 1 wide and 14 high, the rectangle ends at (6, 16).
    EXPECT_EQ((RECT{5, 2, 6, 16}), GetCaretState().rect);
    SetCaretBlinkTime(500);
    EXPECT_EQ(500u, GetCaretBlinkTime());
    DestroyWindow(a_);
    EXPECT_EQ(nullptr, GetCaretState().hwnd);
}

}  // namespace
}  // namespace platform
