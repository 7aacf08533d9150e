/*
 * Checks the pixels windows end up with: what they paint, how children and frames are put together
 * in a snapshot, and how the caption and its close button behave. Most tests make windows with
 * PaintedWindow, whose handler answers WM_PAINT with a known fill and a marker square, then pump
 * the message loop so that the paint happens, and read single pixels from SnapshotWindow or
 * SnapshotWholeWindow. The first gives the client area, the second the window with its frame, so
 * positions in the two differ by the frame's size.
 */
#include "platform/ui/window_surface.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/menu.h"
#include "support/temp_dir.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;

// The marker near the top left corner shows where a client area starts and which way it runs; a
// plain fill could show neither.
class WindowSurfaceTest : public UiTest {
protected:
    // A window that paints its client area in one colour and a 2-pixel square at (1, 1) in another.
    HWND PaintedWindow(DWORD style, HWND parent, RECT rect, COLORREF fill, DWORD exStyle = 0) {
        // The handler is set after the window exists, so messages sent during creation go to
        // DefWindowProc.
        HWND hwnd = recorder_.Create(style, parent, rect, exStyle);
        // The fill is captured by value because the handler outlives this call.
        recorder_.Handle(hwnd, [fill](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT) return std::nullopt;
            PAINTSTRUCT paint;
            // BeginPaint also validates the update area; without it the window would go on asking
            // to be painted.
            BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(fill));
            FillRect(paint.hdc, &client, brush.get());
            // Right and bottom are exclusive, so the square covers pixels 1 and 2 each way.
            RECT square{1, 1, 3, 3};
            FillRect(paint.hdc, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            EndPaint(window, &paint);
            return 0;
        });
        return hwnd;
    }
};

constexpr COLORREF kRedPixel = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlackPixel = RGB(0, 0, 0);

TEST_F(WindowSurfaceTest, APaintDrawsIntoTheWindowAndASnapshotShowsItWithItsChildren) {
    HWND parent = PaintedWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 40, 30}, kRedPixel);
    // The child covers 20 to 29 across and 10 to 19 down in its parent. Its marker thus shows at
    // (21, 11), and (30, 20) is the first pixel past its corner.
    HWND child = PaintedWindow(WS_CHILD | WS_VISIBLE, parent, {20, 10, 30, 20}, kBlue);
    driver_.PumpUntilIdle();

    const std::optional<Bitmap> snapshot = SnapshotWindow(parent);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(40, snapshot->width());
    EXPECT_EQ(kBlackPixel, snapshot->GetPixel(1, 1));
    EXPECT_EQ(kRedPixel, snapshot->GetPixel(10, 5));
    EXPECT_EQ(kBlackPixel, snapshot->GetPixel(21, 11));
    EXPECT_EQ(kBlue, snapshot->GetPixel(25, 15));
    EXPECT_EQ(kRedPixel, snapshot->GetPixel(30, 20));

    // The snapshot is put together anew on each call, so hiding the child shows in the next one
    // without a pump.
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(kRedPixel, SnapshotWindow(parent)->GetPixel(25, 15))
        << "the parent's own pixels stay under a hidden child";
    DestroyWindow(parent);
    EXPECT_FALSE(SnapshotWindow(parent));
}

TEST_F(WindowSurfaceTest, AChildShowsOnlyInsideItsParentsAndEveryAncestorsClientArea) {
    constexpr COLORREF kGreen = RGB(0, 255, 0);
    constexpr COLORREF kYellow = RGB(255, 255, 0);
    HWND top = PaintedWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 60, 50}, kRedPixel);
    // The frame ends at x 40 and y 30; nothing below it in the tree of windows may show past that.
    HWND frame = PaintedWindow(WS_CHILD | WS_VISIBLE, top, {0, 0, 40, 30}, kBlue);
    // Larger than the frame, as a control sized to all of its content.
    HWND control = PaintedWindow(WS_CHILD | WS_VISIBLE, frame, {20, 10, 60, 50}, kGreen);
    // In the top window's coordinates this child starts at (20 + 10, 10 + 10) and runs to (50,
    // 40). The frame leaves 30 to 40 by 20 to 30 of it, so (35, 25) is yellow and (45, 35) is not.
    PaintedWindow(WS_CHILD | WS_VISIBLE, control, {10, 10, 30, 30}, kYellow);
    driver_.PumpUntilIdle();

    const std::optional<Bitmap> snapshot = SnapshotWindow(top);
    ASSERT_TRUE(snapshot);
    const struct {
        POINT at;
        COLORREF expected;
        const char* what;
    } cases[] = {
        {{10, 5}, kBlue, "the frame"},
        {{25, 15}, kGreen, "the control inside the frame"},
        {{45, 15}, kRedPixel, "the control past the frame's right edge"},
        {{25, 40}, kRedPixel, "the control below the frame"},
        {{35, 25}, kYellow, "the control's child inside the frame"},
        {{45, 35}, kRedPixel, "the control's child inside the control but outside the frame"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, snapshot->GetPixel(c.at.x, c.at.y)) << c.what;
}

// A page sizes a control's window as it likes: a surface of terabytes had the process die of its allocation.
TEST_F(WindowSurfaceTest, AWindowAskedForFarLargerThanAnyScreenPaintsAndShowsWhereItLies) {
    // A million pixels each way is 10^12 pixels, about 4 terabytes at 4 bytes a pixel.
    constexpr int kHuge = 1'000'000;
    HWND top = PaintedWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 60, 50}, kRedPixel);
    // The rectangle takes edges, not sizes, so the offset is added to make the width and height
    // kHuge.
    HWND made = PaintedWindow(WS_CHILD | WS_VISIBLE, top, {20, 10, 20 + kHuge, 10 + kHuge}, kBlue);
    HWND moved = PaintedWindow(WS_CHILD | WS_VISIBLE, top, {0, 40, 10, 50}, kBlue);
    // Reaches the huge size by the second route, a resize of a small window that exists already.
    SetWindowPos(moved, nullptr, 0, 40, kHuge, kHuge, SWP_NOZORDER);
    driver_.PumpUntilIdle();

    const std::optional<Bitmap> snapshot = SnapshotWindow(top);
    // The first window starts at (20, 10) and so covers (40, 30) but not (5, 45), which only the
    // second can have painted.
    EXPECT_EQ(kBlue, snapshot->GetPixel(40, 30)) << "the window made large";
    EXPECT_EQ(kBlue, snapshot->GetPixel(5, 45)) << "the window moved and sized large";
    for (HWND hwnd : {made, moved}) {
        RECT client;
        GetClientRect(hwnd, &client);
        // The client rectangle itself must be limited: at most 2^26 pixels, for example 8192 by
        // 8192. The product is taken in 64 bits, as an unlimited size would overflow an int.
        EXPECT_LE(int64_t{client.right} * client.bottom, int64_t{1} << 26) << "pixels the window has";
        const std::optional<Bitmap> own = SnapshotWindow(hwnd);
        // The last pixel shows that the paint reached the far corner of the limited area.
        EXPECT_EQ(kBlue, own->GetPixel(own->width() - 1, own->height() - 1)) << "it paints all it has";
    }
}

// The window system draws the frame of a window's styles around its client area, as the platform's
// windows look: what a popup, a dialog or a control shows of itself beyond what it paints.
TEST_F(WindowSurfaceTest, TheWholeWindowShowsTheFrameOfItsStylesAroundTheClientArea) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Positions count from the window's outer corner. A line border is 1 pixel, so the client's
    // marker at (1, 1) shows at (2, 2). A caption window has a 3-pixel frame and its bar down to
    // row 20, so the client starts at row 21, or 22 with a sizing frame. A vertical scroll bar
    // takes columns 23 to 39 of the 40.
    const struct {
        DWORD style;
        DWORD exStyle;
        POINT at;  // in the window, 40 by 60
        COLORREF expected;
        const char* what;
    } cases[] = {
        {WS_POPUP, 0, {0, 0}, kBlue, "no frame: the client area is the window"},
        {WS_POPUP | WS_BORDER, 0, {0, 0}, GetSysColor(COLOR_WINDOWFRAME), "a line border"},
        {WS_POPUP | WS_BORDER, 0, {39, 59}, GetSysColor(COLOR_WINDOWFRAME), "a line border's far corner"},
        {WS_POPUP | WS_BORDER, 0, {5, 5}, kBlue, "inside a line border"},
        {WS_POPUP | WS_BORDER, 0, {2, 2}, kBlackPixel, "the client area one pixel in"},
        {WS_POPUP | WS_DLGFRAME, 0, {0, 0}, GetSysColor(COLOR_3DLIGHT), "a raised dialog frame"},
        {WS_POPUP | WS_DLGFRAME, 0, {1, 1}, GetSysColor(COLOR_BTNHIGHLIGHT), "its inner ring"},
        {WS_POPUP | WS_DLGFRAME, 0, {39, 59}, GetSysColor(COLOR_3DDKSHADOW), "its shadow"},
        {WS_POPUP | WS_DLGFRAME, 0, {2, 20}, face, "its face"},
        {WS_POPUP | WS_CAPTION, 0, {20, 3}, GetSysColor(COLOR_ACTIVECAPTION), "a caption bar"},
        {WS_POPUP | WS_CAPTION, 0, {20, 20}, GetSysColor(COLOR_ACTIVECAPTION), "the caption's last row"},
        {WS_POPUP | WS_CAPTION, 0, {20, 21}, kBlue, "the client area under the caption"},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, {3, 30}, GetSysColor(COLOR_ACTIVEBORDER), "sizing"},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, {20, 22}, kBlue, "under the caption inside it"},
        {WS_POPUP, WS_EX_CLIENTEDGE, {0, 0}, GetSysColor(COLOR_BTNSHADOW), "a sunken client edge"},
        {WS_POPUP, WS_EX_CLIENTEDGE, {1, 1}, GetSysColor(COLOR_3DDKSHADOW), "its inner ring"},
        {WS_POPUP, WS_EX_STATICEDGE, {0, 0}, GetSysColor(COLOR_BTNSHADOW), "a static edge"},
        {WS_POPUP, WS_EX_STATICEDGE, {1, 1}, kBlue, "one pixel wide"},
        {WS_POPUP | WS_VSCROLL, 0, {31, 30}, GetSysColor(COLOR_3DLIGHT), "a scroll bar's shaft"},
        {WS_POPUP | WS_VSCROLL, 0, {23, 0}, GetSysColor(COLOR_3DLIGHT), "its upper arrow"},
        {WS_POPUP | WS_VSCROLL, 0, {22, 30}, kBlue, "the client area beside it"},
        {WS_POPUP | WS_BORDER | WS_HSCROLL, 0, {20, 58}, GetSysColor(COLOR_3DLIGHT), "a horizontal bar"},
    };
    for (const auto& c : cases) {
        // The 40 by 60 is the size of the whole window; the frame is taken out of it and the
        // client area gets what is left.
        HWND hwnd = PaintedWindow(c.style | WS_VISIBLE, nullptr, {0, 0, 40, 60}, kBlue, c.exStyle);
        driver_.PumpUntilIdle();
        const std::optional<Bitmap> whole = SnapshotWholeWindow(hwnd);
        ASSERT_TRUE(whole) << c.what;
        EXPECT_EQ(40, whole->width()) << c.what;
        EXPECT_EQ(c.expected, whole->GetPixel(c.at.x, c.at.y)) << c.what;
        // Destroyed within the round, so that no window of one case is still there in the next.
        DestroyWindow(hwnd);
    }
}

// A bordered control shows its border wherever it shows: in a picture of its parent too.
TEST_F(WindowSurfaceTest, AChildsFrameShowsInItsParentsPicture) {
    HWND parent = PaintedWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 60, 50}, kRedPixel);
    // The border lies inside the child's rectangle: columns 10 and 39 are border, 40 is the parent
    // again.
    PaintedWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, parent, {10, 10, 40, 30}, kBlue);
    driver_.PumpUntilIdle();
    const std::optional<Bitmap> snapshot = SnapshotWindow(parent);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), snapshot->GetPixel(10, 10));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), snapshot->GetPixel(39, 20));
    EXPECT_EQ(kBlue, snapshot->GetPixel(20, 20));
    EXPECT_EQ(kRedPixel, snapshot->GetPixel(40, 20));
}

// The caption shows the window's text, and shows it again when the text changes.
TEST_F(WindowSurfaceTest, TheCaptionFollowsTheWindowsText) {
    HWND hwnd = PaintedWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, {0, 0, 120, 60}, kBlue);
    driver_.PumpUntilIdle();
    // The pixels of the caption bar that are not its colour.
    const auto captionText = [hwnd] {
        // The caption is outside the client area, so the whole window has to be taken.
        const std::optional<Bitmap> whole = SnapshotWholeWindow(hwnd);
        int count = 0;
        // Rows 3 to 20 and columns 3 to 116 are the bar inside the 3-pixel frame of a window 120
        // wide. A failed snapshot counts as 0.
        for (int y = 3; whole && y < 21; ++y)
            for (int x = 3; x < 117; ++x)
                count += whole->GetPixel(x, y) != GetSysColor(COLOR_ACTIVECAPTION);
        return count;
    };
    EXPECT_EQ(0, captionText()) << "an empty caption";
    SetWindowText(hwnd, u"Notes");
    driver_.PumpUntilIdle();
    EXPECT_GT(captionText(), 10);
    SetWindowText(hwnd, u"");
    driver_.PumpUntilIdle();
    // Back to none: the old letters have to be painted over, not just left undrawn.
    EXPECT_EQ(0, captionText());
}

// A window with a system menu shows a close button at its caption's end, which the caption's text leaves
// alone. A press and a release on it close the window, unless the window's system menu greys the close
// item: the button then shows greyed and does nothing. A press that leaves the button before its release
// closes nothing either, nor a release on it of a press elsewhere.
TEST_F(WindowSurfaceTest, TheCaptionsCloseButtonClosesTheWindowUnlessItsCloseIsGreyed) {
    RECT button{};
    HWND plain = PaintedWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, {0, 0, 120, 60}, kBlue);
    EXPECT_FALSE(GetCloseButtonRect(plain, &button)) << "no system menu, no close button";

    HWND hwnd =
        PaintedWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, nullptr, {0, 0, 120, 60}, kBlue);
    // Forty wide letters are far longer than the bar, so the text would run under the button if it
    // were not cut short.
    SetWindowText(hwnd, std::u16string(40, u'W'));
    driver_.PumpUntilIdle();
    ASSERT_TRUE(GetCloseButtonRect(hwnd, &button));
    RECT window{};
    // The button's rectangle is in screen coordinates; the window's is needed to turn it into
    // positions in the snapshot.
    GetWindowRect(hwnd, &window);
    // The 3 is the frame's width and the 2 the gap between the button and the end of the bar.
    EXPECT_EQ(button.right, window.right - 3 - 2) << "2 pixels inside the caption's end";
    // The button's pixels: its face, and its cross in the button text's colour, where the text would run.
    const auto shown = [&](COLORREF colour) {
        // Takes a new snapshot on each call, so the same count serves before and after the button
        // is greyed.
        const std::optional<Bitmap> whole = SnapshotWholeWindow(hwnd);
        int count = 0;
        for (int y = button.top; whole && y < button.bottom; ++y)
            for (int x = button.left; x < button.right; ++x)
                count += whole->GetPixel(x - window.left, y - window.top) == colour;
        return count;
    };
    EXPECT_GT(shown(GetSysColor(COLOR_BTNFACE)), 50);
    EXPECT_GT(shown(GetSysColor(COLOR_BTNTEXT)), 6);
    // From the screen to the client area: take off the window's origin, then the 3-pixel frame on
    // the left and the 21 rows of frame and caption above. The caption lies above the client area,
    // so y comes out negative.
    const POINT centre{(button.left + button.right) / 2 - window.left - 3,
                       (button.top + button.bottom) / 2 - window.top - 21};  // in the client's coordinates

    // EnableMenuItem returns the state the item had before, which shows that closing was enabled
    // at first.
    ASSERT_EQ(EnableMenuItem(GetSystemMenu(hwnd, false), SC_CLOSE, MF_GRAYED), MF_ENABLED);
    driver_.PumpUntilIdle();
    EXPECT_EQ(shown(GetSysColor(COLOR_BTNTEXT)), 0) << "greyed";
    EXPECT_GT(shown(GetSysColor(COLOR_GRAYTEXT)), 6);
    driver_.Click(hwnd, centre);
    driver_.PumpUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd)) << "a greyed close button closes nothing";

    // Enabled again, so that the following clicks fail to close because of where they land and not
    // because of the grey.
    EnableMenuItem(GetSystemMenu(hwnd, false), SC_CLOSE, MF_ENABLED);
    driver_.ButtonDown(hwnd, centre);
    // Forty pixels to the left at the same height, which is still on the caption but off the
    // button.
    driver_.ButtonUp(hwnd, {centre.x - 40, centre.y});
    driver_.PumpUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd)) << "released away from the button";
    // Released in the window, then a press in the window released on the button: neither click was the
    // button's.
    driver_.ButtonDown(hwnd, centre);
    // The point (10, 10) is in the client area. This press is ended there before the opposite case
    // begins, so that neither can complete the other.
    driver_.ButtonUp(hwnd, {10, 10});
    driver_.PumpUntilIdle();
    driver_.ButtonDown(hwnd, {10, 10});
    driver_.ButtonUp(hwnd, centre);
    driver_.PumpUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd)) << "a press in the window released on the button";

    // The one case that destroys the window comes last; it also shows that `centre` does hit the
    // button, without which the refusals above would prove nothing.
    driver_.Click(hwnd, centre);
    driver_.PumpUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowSurfaceTest, APaintDrawsOnlyInsideTheUpdateArea) {
    HWND hwnd = PaintedWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 20, 20}, kRedPixel);
    driver_.PumpUntilIdle();
    // Replaces the red handler once the first paint is done, so anything white comes from the
    // second paint.
    recorder_.Handle(hwnd, [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT) return std::nullopt;
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        // The fill asks for the whole client area on purpose; it is the paint's context that has
        // to cut it to the update area.
        RECT all{0, 0, 20, 20};
        FillRect(paint.hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    });
    RECT part{10, 10, 20, 20};
    // False leaves the background alone, so a change outside the part could not come from an erase
    // either.
    InvalidateRect(hwnd, &part, false);
    driver_.PumpUntilIdle();
    const std::optional<Bitmap> snapshot = SnapshotWindow(hwnd);
    // (5, 5) is outside the invalid part from (10, 10) and keeps its red; (15, 15) is inside and
    // turns white.
    EXPECT_EQ(kRedPixel, snapshot->GetPixel(5, 5));
    EXPECT_EQ(RGB(255, 255, 255), snapshot->GetPixel(15, 15));
}

TEST_F(WindowSurfaceTest, ARightToLeftWindowDrawsFromItsRightEdge) {
    HWND hwnd = PaintedWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 20, 10}, kRedPixel, WS_EX_LAYOUTRTL);
    driver_.PumpUntilIdle();
    const std::optional<Bitmap> snapshot = SnapshotWindow(hwnd);
    // Mirrored in a width of 20, column x lands at 19 - x: the marker's columns 1 and 2 show at 18
    // and 17, and the left side stays plain.
    EXPECT_EQ(kBlackPixel, snapshot->GetPixel(18, 1));
    EXPECT_EQ(kRedPixel, snapshot->GetPixel(1, 1));
}

TEST_F(WindowSurfaceTest, GetDcDrawsOutsideAPaintAndRecordingShowsTheCalls) {
    HWND hwnd = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 10, 10});
    // Gets the window's first paint out of the way, so it cannot run after SetPixel or show up in
    // the recording.
    driver_.PumpUntilIdle();
    auto recorder = std::make_shared<DrawingRecorder>();
    // The recorder is shared: the window draws into it while the test keeps its own pointer to
    // read the calls.
    RecordWindowDrawing(hwnd, recorder);
    HDC hdc = GetDC(hwnd);
    ASSERT_NE(nullptr, hdc);
    SetPixel(hdc, 4, 4, kBlue);
    EXPECT_EQ(1, ReleaseDC(hwnd, hdc));
    EXPECT_EQ(kBlue, SnapshotWindow(hwnd)->GetPixel(4, 4));
    ASSERT_EQ(1u, recorder->Calls("SetPixel").size());
    // A single pixel is recorded as a rectangle one wide and one high, with exclusive right and
    // bottom.
    EXPECT_EQ((RECT{4, 4, 5, 5}), recorder->Calls("SetPixel")[0].rect);
}

TEST_F(WindowSurfaceTest, WmPrintCopiesWhatTheWindowPaintsIntoTheGivenContext) {
    // Made without WS_VISIBLE and never pumped, so the pixels checked below come from the WM_PRINT
    // itself.
    HWND hwnd = PaintedWindow(WS_POPUP, nullptr, {0, 0, 8, 8}, kBlue);
    UniqueDC dc(CreateCompatibleDC(nullptr));
    UniqueGdiObject<HBITMAP> bitmap(CreateBitmap(8, 8, 1, 32, nullptr));
    // Declared after the context and the bitmap, so it ends before either of them is freed.
    ScopedSelectObject select(dc.get(), bitmap.get());
    // The window's handler answers WM_PAINT alone, so DefWindowProc is what turns this message
    // into drawing on the given context.
    SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc.get()),
                PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND);
    EXPECT_EQ(kBlue, GetPixel(dc.get(), 5, 5));
    EXPECT_EQ(kBlackPixel, GetPixel(dc.get(), 1, 1));
}

TEST_F(WindowSurfaceTest, AWindowWrittenAsPngCanBeOpened) {
    testsupport::TempDir temp;
    HWND hwnd = PaintedWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 64, 32}, kRedPixel);
    driver_.PumpUntilIdle();
    const auto path = temp / "window.png";
    ASSERT_TRUE(WriteWindowToPng(hwnd, path));
    const std::string file = testsupport::ReadFile(path);
    // 24 bytes are the 8 of the signature, 4 of the first chunk's length, 4 of its type and 4 each
    // for width and height; the checks below read up to there.
    ASSERT_GT(file.size(), 24u);
    EXPECT_EQ("\x89PNG\r\n\x1a\n", file.substr(0, 8));
    // PNG stores numbers with the high byte first: 0x40 is 64 and 0x20 is 32. The length 8 is
    // given because the string would otherwise end at its first zero byte.
    EXPECT_EQ(std::string("\0\0\0\x40\0\0\0\x20", 8), file.substr(16, 8)) << "64 by 32";
}

}  // namespace
}  // namespace platform
