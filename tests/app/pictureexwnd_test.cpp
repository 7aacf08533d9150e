// The cancel dialog's animated picture window: the module's own animation split into its frames, data it
// refuses, a still picture drawn without a thread, and frames shown for their delays on the fake clock.
#include "app/PictureExWnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/ui_driver.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

void PutWord(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A GIF of one pixel with a red (index 0) and blue (index 1) colour table and one image per entry of
// `frames`: its colour index and its delay in hundredths of a second.
struct GifFrameSpec {
    int colour;
    int delay;
};
std::vector<uint8_t> MakeGif(std::initializer_list<GifFrameSpec> frames, const char* version = "89a") {
    std::vector<uint8_t> out = {'G', 'I', 'F'};
    out.insert(out.end(), version, version + 3);
    PutWord(out, 1);
    PutWord(out, 1);
    out.insert(out.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255});  // a global table of 2 colours
    for (const GifFrameSpec& frame : frames) {
        out.insert(out.end(), {0x21, 0xF9, 4, 1 << 2});  // graphic control: disposal 1
        PutWord(out, frame.delay);
        out.insert(out.end(), {0, 0});
        out.push_back(0x2C);
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, 1);
        PutWord(out, 1);
        out.push_back(0);
        // LZW with a code size of 2: clear, the pixel's index, end of information.
        const uint8_t low = frame.colour == 0 ? 0x44 : 0x4C;
        out.insert(out.end(), {2, 2, low, 0x01, 0});
    }
    out.push_back(0x3B);
    return out;
}

// Whether the condition, which the animation thread makes true, holds within a few seconds.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

class PictureExWndTest : public ::testing::Test {
protected:
    PictureExWndTest() {
        parent = platform::CreateWindowEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100, nullptr);
    }
    ~PictureExWndTest() override {
        if (platform::IsWindow(parent)) platform::DestroyWindow(parent);
    }

    COLORREF ShownPixel() {
        ui.PumpUntilIdle();
        const std::optional<platform::Bitmap> shot = platform::SnapshotWindow(picture.GetWindow());
        return shot ? shot->GetPixel(0, 0) : CLR_INVALID;
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    testsupport::UiDriver ui{clock};
    HWND parent = nullptr;
    CPictureExWnd picture;
};

TEST_F(PictureExWndTest, TheQueryingAnimationSplitsIntoItsTwelveFrames) {
    ASSERT_TRUE(picture.Create(parent, 14, 45));
    ASSERT_TRUE(picture.Load(310, u"GIFTYPE"));

    EXPECT_EQ(262, picture.Width());
    EXPECT_EQ(7, picture.Height());
    RECT rect;
    ASSERT_TRUE(platform::GetWindowRect(picture.GetWindow(), &rect));
    platform::MapWindowPoints(nullptr, parent, &rect);
    EXPECT_EQ((RECT{14, 45, 14 + 262, 45 + 7}), rect);

    const std::vector<CPictureExWnd::Frame>& frames = picture.GetFrames();
    ASSERT_EQ(12u, frames.size());
    EXPECT_EQ(0, frames[0].left);
    EXPECT_EQ(262, frames[0].width);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(frames[i].picture);
        EXPECT_EQ(7, frames[i].height);
        EXPECT_EQ(7, frames[i].delay);
        EXPECT_EQ(1, frames[i].disposal);
        if (i > 0) {
            EXPECT_EQ(20, frames[i].width);
            EXPECT_GT(frames[i].left, frames[i - 1].left);
        }
    }
    EXPECT_FALSE(picture.Load(311, u"GIFTYPE"));
}

TEST_F(PictureExWndTest, RefusesWhatIsNoGifItCanShow) {
    const std::vector<uint8_t> good = MakeGif({{0, 7}, {1, 7}});
    const struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"version 88a", MakeGif({{0, 7}, {1, 7}}, "88a")},
        {"another signature", {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
        {"shorter than its header", {'G', 'I', 'F', '8', '9', 'a', 1, 0}},
        {"no image", MakeGif({})},
        {"the last image cut off", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
    };
    ASSERT_TRUE(picture.Create(parent, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(picture.Load(good));
        EXPECT_FALSE(picture.Load(c.data));
        EXPECT_FALSE(picture.Draw());
        EXPECT_FALSE(picture.IsPlaying());
    }
}

TEST_F(PictureExWndTest, AStillPictureIsDrawnOnceWithoutAThread) {
    ASSERT_TRUE(picture.Create(parent, 0, 0));
    ASSERT_TRUE(picture.Load(MakeGif({{1, 0}})));
    ASSERT_TRUE(picture.Draw());
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(-1, picture.CurrentFrame());
    EXPECT_EQ(kBlue, ShownPixel());
}

// A frame is shown for its delay in hundredths of a second, or for 100 ms when that is below 5.
TEST_F(PictureExWndTest, EachFrameShowsForItsDelayOnTheClock) {
    const struct Case {
        int delay;
        int64_t shownMs;
    } cases[] = {{3, 100}, {4, 100}, {5, 50}, {7, 70}};
    ASSERT_TRUE(picture.Create(parent, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        ASSERT_TRUE(picture.Load(MakeGif({{0, c.delay}, {1, c.delay}})));
        ASSERT_TRUE(picture.Draw());
        ASSERT_TRUE(Eventually([&] { return picture.CurrentFrame() == 0 && clock.BoundedWaiters() > 0; }));
        EXPECT_TRUE(picture.IsPlaying());
        EXPECT_EQ(kRed, ShownPixel());

        clock.Advance(c.shownMs - 1);
        // Only the clock moves the frame on; a shorter wait would have ended at this advance, at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(0, picture.CurrentFrame());

        clock.Advance(1);
        ASSERT_TRUE(Eventually([&] { return picture.CurrentFrame() == 1; }));
        EXPECT_EQ(kBlue, ShownPixel());
        // After the last frame the animation starts again.
        ASSERT_TRUE(Eventually([&] { return clock.BoundedWaiters() > 0; }));
        clock.Advance(c.shownMs);
        ASSERT_TRUE(Eventually([&] { return picture.CurrentFrame() == 0; }));
    }
    // Destroying the window ends the animation.
    platform::DestroyWindow(picture.GetWindow());
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(nullptr, picture.GetWindow());
}

}  // namespace
