/*
 * Checks the drawing calls pixel by pixel on small bitmaps in memory. Canvas ties together a
 * context, a bitmap and the selection of one into the other; a test draws through its dc and reads
 * the outcome back with At. The tests cover fills, clipping and mirroring, raster operations and
 * copies, lines and edges, saved state, handle lifetime and the recording of calls. Two of them
 * look at bitmaps that take over the pixels of an older one, for which the old bitmap must have
 * gone before the new one is made.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gdi/recording.h"

namespace platform {
namespace {

// A memory context with a colour bitmap of its own, filled white.
class Canvas {
public:
    // The colour bitmap is made for a null context, because a new memory context would give a
    // monochrome one. The white fill is needed since new bitmaps start black.
    Canvas(int width, int height, bool monochrome = false)
        : dc_(CreateCompatibleDC(nullptr)),
          bitmap_(monochrome ? CreateBitmap(width, height, 1, 1, nullptr)
                             : CreateCompatibleBitmap(nullptr, width, height)),
          select_(dc_.get(), bitmap_.get()) {
        RECT all{0, 0, width, height};
        FillRect(dc_.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    HDC dc() const { return dc_.get(); }
    HBITMAP bitmap() const { return bitmap_.get(); }
    // Reads through the context, so a test that changed the layout puts it back before looking.
    COLORREF At(int x, int y) const { return GetPixel(dc_.get(), x, y); }

private:
    // The order matters: members are destroyed from the last to the first, so the bitmap is
    // deselected before it is deleted, and the context goes last.
    UniqueDC dc_;
    UniqueGdiObject<HBITMAP> bitmap_;
    ScopedSelectObject select_;
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST(GdiTest, FillRectFillsExactlyItsPixelsAndLeavesTheRightAndBottomEdgeOut) {
    Canvas canvas(10, 10);
    UniqueGdiObject<HBRUSH> red(CreateSolidBrush(kRed));
    RECT rect{2, 3, 5, 7};
    ASSERT_EQ(1, FillRect(canvas.dc(), &rect, red.get()));
    // Visits pixels inside and outside the rectangle. For 2,3,5,7 the red ones are x 2 to 4 and y
    // 3 to 6, and PtInRect leaves out the same right and bottom edges.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(PtInRect(rect, {x, y}) ? kRed : kWhite, canvas.At(x, y)) << x << "," << y;
}

TEST(GdiTest, ASystemColourBrushIsTheColourIndexPlusOne) {
    Canvas canvas(4, 4);
    RECT rect{0, 0, 4, 4};
    // A system colour can stand in for a brush handle. The added 1 keeps colour index 0 from
    // looking like a null handle.
    FillRect(canvas.dc(), &rect, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_MENU + 1)));
    EXPECT_EQ(GetSysColor(COLOR_MENU), canvas.At(1, 1));
}

TEST(GdiTest, AMirroredContextPlacesRectanglesFromTheRightEdge) {
    Canvas canvas(10, 4);
    // With a width of 10, logical x 0 to 2 lands on pixels 9 down to 7. The layout is reset before
    // reading, so At counts from the left again.
    SetLayout(canvas.dc(), LAYOUT_RTL);
    UniqueGdiObject<HBRUSH> red(CreateSolidBrush(kRed));
    RECT rect{0, 0, 3, 4};
    FillRect(canvas.dc(), &rect, red.get());
    SetLayout(canvas.dc(), 0);
    EXPECT_EQ(kWhite, canvas.At(6, 0));
    EXPECT_EQ(kRed, canvas.At(7, 0));
    EXPECT_EQ(kRed, canvas.At(9, 3));
}

TEST(GdiTest, DrawingStaysInsideTheClip) {
    Canvas canvas(10, 10);
    IntersectClipRect(canvas.dc(), 2, 2, 5, 5);
    RECT box;
    EXPECT_EQ(SIMPLEREGION, GetClipBox(canvas.dc(), &box));
    EXPECT_EQ((RECT{2, 2, 5, 5}), box);
    UniqueGdiObject<HBRUSH> red(CreateSolidBrush(kRed));
    RECT all{0, 0, 10, 10};
    FillRect(canvas.dc(), &all, red.get());
    // The clip is still in place here: it limits drawing, while pixels outside it can still be
    // read.
    EXPECT_EQ(kWhite, canvas.At(1, 1));
    EXPECT_EQ(kRed, canvas.At(2, 2));
    EXPECT_EQ(kWhite, canvas.At(5, 5));
    // A null region removes the clip, so the same fill now reaches the far corner.
    SelectClipRgn(canvas.dc(), nullptr);
    FillRect(canvas.dc(), &all, red.get());
    EXPECT_EQ(kRed, canvas.At(9, 9));
}

struct RopCase {
    DWORD rop;
    COLORREF expected;  // source 0x0F0F0F onto destination 0x3C3C3C
};

class RasterOperationTest : public ::testing::TestWithParam<RopCase> {};

TEST_P(RasterOperationTest, CombinesSourceAndDestinationBitByBit) {
    Canvas source(1, 1), dest(1, 1);
    // The three channels are equal, so one byte shows the whole result. 0x0F and 0x3C between them
    // have bits set in both, in only one and in neither, which covers the four combinations an
    // operation can meet.
    SetPixel(source.dc(), 0, 0, RGB(0x0F, 0x0F, 0x0F));
    SetPixel(dest.dc(), 0, 0, RGB(0x3C, 0x3C, 0x3C));
    ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, GetParam().rop));
    EXPECT_EQ(GetParam().expected, dest.At(0, 0));
}

// For example, SRCINVERT gives 0x0F ^ 0x3C = 0x33, and SRCERASE keeps the source bits where the
// destination has none: 0x0F & 0xC3 = 0x03. With a white brush the last operation comes to the
// same as SRCPAINT, 0x3F.
INSTANTIATE_TEST_SUITE_P(
    Rops, RasterOperationTest,
    ::testing::Values(RopCase{SRCCOPY, RGB(0x0F, 0x0F, 0x0F)}, RopCase{SRCAND, RGB(0x0C, 0x0C, 0x0C)},
                      RopCase{SRCPAINT, RGB(0x3F, 0x3F, 0x3F)}, RopCase{SRCINVERT, RGB(0x33, 0x33, 0x33)},
                      RopCase{NOTSRCCOPY, RGB(0xF0, 0xF0, 0xF0)}, RopCase{SRCERASE, RGB(0x03, 0x03, 0x03)},
                      RopCase{DSTINVERT, RGB(0xC3, 0xC3, 0xC3)},
                      // The rich-text bars' swatches: destination | (source & brush),
                      // with the default white brush.
                      RopCase{0x00EA02E9, RGB(0x3F, 0x3F, 0x3F)}));

TEST(GdiTest, ColourToMonochromeMakesTheSourceBackgroundWhiteAndMonochromeToColourUsesTextAndBackground) {
    Canvas colour(3, 1), mask(3, 1, true);
    SetPixel(colour.dc(), 0, 0, kRed);
    SetPixel(colour.dc(), 1, 0, RGB(1, 2, 3));
    // The background colour of the source context decides which pixels turn white in the mask.
    // Here that is red, so only pixel 0 does.
    SetBkColor(colour.dc(), kRed);
    ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 3, 1, colour.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(kWhite, mask.At(0, 0));
    EXPECT_EQ(kBlack, mask.At(1, 0));
    EXPECT_EQ(kBlack, mask.At(2, 0));  // white is not the background colour either

    Canvas target(3, 1);
    // On the way back to colour the target's own settings count: black mask pixels take its text
    // colour and white ones its background colour.
    SetTextColor(target.dc(), RGB(0, 0, 200));
    SetBkColor(target.dc(), RGB(0, 200, 0));
    ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 1, mask.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RGB(0, 200, 0), target.At(0, 0));
    EXPECT_EQ(RGB(0, 0, 200), target.At(1, 0));
}

TEST(GdiTest, AFreshMemoryContextMakesMonochromeCompatibleBitmaps) {
    UniqueDC dc(CreateCompatibleDC(nullptr));
    // The context has no colour bitmap selected yet, so what is compatible with it has one bit per
    // pixel. Passing a null context is how Canvas gets colour.
    UniqueGdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(dc.get(), 4, 4));
    BITMAP info;
    ASSERT_TRUE(GetObject(bitmap.get(), &info));
    EXPECT_EQ(1, info.bmBitsPixel);
    EXPECT_EQ(4, info.bmWidth);
}

// Large bitmaps take the pixels of one of the same size that went: a new one still starts as it says,
// never with what the one before held.
TEST(GdiTest, ANewBitmapStartsBlackOrInItsFirstColourWhateverTheOneBeforeItHeld) {
    constexpr int kSide = 300;
    // Returns the different pixel values in a bitmap, sorted. A single entry means that the whole
    // bitmap has one colour.
    const auto held = [](const Bitmap& bitmap) {
        std::vector<uint32_t> distinct(bitmap.pixels().begin(), bitmap.pixels().end());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        return distinct;
    };
    // In the second round the bitmaps of the first have gone too, so there are more old pixels to
    // be taken over.
    for (int round = 0; round < 2; ++round) {
        {
            // The inner scope ends the old bitmap before the next one of its size is made. Without
            // it there would be no freed pixels to reuse.
            Bitmap old(kSide, kSide);
            old.Fill({0, 0, kSide, kSide}, 0x123456);
        }
        EXPECT_EQ(held(Bitmap(kSide, kSide)), std::vector<uint32_t>{kBlackPixel});
        { Bitmap old(kSide, kSide, Bitmap::Format::Color, 0x654321); }
        EXPECT_EQ(held(Bitmap(kSide, kSide, Bitmap::Format::Color, 0xC0C0C0)),
                  std::vector<uint32_t>{0xC0C0C0});
        // A monochrome bitmap knows only black and white, and this light grey comes out as white.
        EXPECT_EQ(held(Bitmap(kSide, kSide, Bitmap::Format::Monochrome, 0xC0C0C0)),
                  std::vector<uint32_t>{kWhitePixel});
        Bitmap copied(kSide, kSide, Bitmap::Format::Color, 0x00FF00);
        // The copy is made, replaced by a black bitmap and assigned again. Both ending up green
        // shows that the copies do not disturb the original.
        Bitmap copy(copied);
        copy = Bitmap(kSide, kSide);
        copy = copied;
        EXPECT_EQ(held(copy), std::vector<uint32_t>{0x00FF00});
        EXPECT_EQ(held(copied), std::vector<uint32_t>{0x00FF00});
    }
}

// A new bitmap's pixels are written when it is first used: whatever comes first (a fill of the whole or
// of a part, a clipped fill, a copy over all of it or over a part, a read), every pixel then reads as in a
// bitmap whose pixels were written at once. A large one takes the pixels of an older one of its size,
// which must never show.
TEST(GdiTest, ANewBitmapReadsAsOneWrittenAtOnceWhateverComesFirst) {
    // An optional fill followed by an optional copy, both under the same clip.
    struct Case {
        const char* what;
        RECT fill;  // empty for none
        RECT clip;
        bool copy;
        POINT at;  // where the copy goes
    };
    constexpr int kWidth = 160, kHeight = 120;  // large enough to be kept for the next bitmap
    constexpr RECT kAll{0, 0, kWidth, kHeight};
    // The partial cases leave pixels that no call touches, such as the first row and column when
    // the clip starts at 1,1. Those are the ones where old contents could show.
    for (const Case& c : {Case{"a fill of the whole", kAll, kAll, false, {}},
                          Case{"a fill of a part", {3, 2, 50, 7}, kAll, false, {}},
                          Case{"a fill of the whole, clipped", kAll, {1, 1, kWidth, kHeight}, false, {}},
                          Case{"a copy over the whole", {}, kAll, true, {0, 0}},
                          Case{"a copy over a part", {}, kAll, true, {4, 3}},
                          Case{"a copy over the whole, clipped", {}, {0, 0, 9, kHeight}, true, {0, 0}},
                          Case{"a fill of the whole, then a copy of a part", kAll, kAll, true, {-2, 5}}}) {
        SCOPED_TRACE(c.what);
        Canvas source(kWidth, kHeight);
        // Scatters dots whose red and green are their own coordinates, so that a copy landing in
        // the wrong place changes the picture.
        for (int y = 0; y < kHeight; y += 7)
            for (int x = 0; x < kWidth; x += 5)
                SetPixel(source.dc(), x, y, RGB(x, y, 77));
        {
            // Filled with a colour that nothing else here draws, then destroyed before the pair
            // below is created. A pixel of that colour in the result can only be a leftover.
            Bitmap old(kWidth, kHeight);
            old.Fill(kAll, 0x123456);
            old.SetPixel(0, 0, RGB(0x12, 0x34, 0x56));
        }
        UniqueGdiObject<HBRUSH> blue(CreateSolidBrush(RGB(0, 0, 200)));
        UniqueDC dc[2] = {UniqueDC(CreateCompatibleDC(nullptr)), UniqueDC(CreateCompatibleDC(nullptr))};
        UniqueGdiObject<HBITMAP> bitmap[2] = {
            UniqueGdiObject<HBITMAP>(CreateCompatibleBitmap(nullptr, kWidth, kHeight)),
            UniqueGdiObject<HBITMAP>(CreateCompatibleBitmap(nullptr, kWidth, kHeight))};
        // Declared after the contexts and bitmaps, so both bitmaps are deselected before anything
        // is deleted.
        ScopedSelectObject select0(dc[0].get(), bitmap[0].get()), select1(dc[1].get(), bitmap[1].get());
        // The first takes the pixels of the old one. The second is read before anything else: its pixels
        // are written at once.
        EXPECT_EQ(kBlack, GetPixel(dc[1].get(), kWidth - 1, kHeight - 1));
        // Both contexts get the same calls. They differ only in the read above, so the second
        // serves as the reference for the first.
        for (UniqueDC& context : dc) {
            IntersectClipRect(context.get(), c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
            if (!IsRectEmpty(c.fill)) FillRect(context.get(), &c.fill, blue.get());
            if (c.copy) {
                ASSERT_TRUE(
                    BitBlt(context.get(), c.at.x, c.at.y, kWidth, kHeight, source.dc(), 0, 0, SRCCOPY));
            }
        }
        // Counts the mismatches and checks once, since a check for each of the 19200 pixels could
        // flood the output.
        int differing = 0, stale = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                differing += GetPixel(dc[0].get(), x, y) != GetPixel(dc[1].get(), x, y);
                stale += GetPixel(dc[0].get(), x, y) == RGB(0x12, 0x34, 0x56);
            }
        EXPECT_EQ(0, differing);
        EXPECT_EQ(0, stale);
    }
}

TEST(GdiTest, ABitmapGoesIntoOneContextAtATime) {
    Canvas canvas(2, 2);
    UniqueDC other(CreateCompatibleDC(nullptr));
    // The canvas still has its bitmap selected, so a second context is refused with null.
    EXPECT_EQ(nullptr, SelectObject(other.get(), canvas.bitmap()));
}

// Each pixel of a copy comes from the source pixel at the same offset; where the source rectangle leaves
// the source bitmap, or the destination's clip ends, the destination keeps what it had. A bitmap copied onto
// itself reads its pixels as they were before the copy.
TEST(GdiTest, ACopyMovesEachPixelThatTheSourceHasAndTheClipLetsThrough) {
    // The source position may be negative or run past the source bitmap.
    struct Case {
        int x, y, width, height, sourceX, sourceY;
        RECT clip;
        DWORD rop;
    };
    // The colour tells where a pixel came from: x 2, y 1 gives 21, 22, 30.
    const auto sourcePixel = [](int x, int y) { return RGB(10 * x + 1, 20 * y + 2, 30); };
    for (const Case& c :
         {Case{0, 0, 5, 3, 0, 0, {0, 0, 6, 4}, SRCCOPY}, Case{1, 1, 5, 3, -1, 0, {0, 0, 6, 4}, SRCCOPY},
          Case{0, 0, 6, 4, 2, 1, {1, 0, 4, 3}, SRCCOPY}, Case{1, 0, 4, 3, -2, -1, {0, 1, 6, 4}, SRCINVERT}}) {
        Canvas source(4, 3), dest(6, 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                SetPixel(source.dc(), x, y, sourcePixel(x, y));
        // The clip applies to the copy only and is removed before the pixels are read.
        IntersectClipRect(dest.dc(), c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        ASSERT_TRUE(BitBlt(dest.dc(), c.x, c.y, c.width, c.height, source.dc(), c.sourceX, c.sourceY, c.rop));
        SelectClipRgn(dest.dc(), nullptr);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Works out the source pixel for a destination pixel independently of BitBlt. In
                // the second case, destination x 1 maps to 1 - 1 - 1 = -1, outside the source, so
                // it stays white, while x 2 maps to 0 and is copied.
                const int sx = x - c.x + c.sourceX, sy = y - c.y + c.sourceY;
                const bool copied = PtInRect(RECT{c.x, c.y, c.x + c.width, c.y + c.height}, {x, y}) &&
                                    PtInRect(c.clip, {x, y}) && sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                COLORREF expected = kWhite;
                // The destination starts white, so SRCINVERT comes to the source colour combined
                // with white by exclusive or.
                if (copied) expected = c.rop == SRCCOPY ? sourcePixel(sx, sy) : sourcePixel(sx, sy) ^ kWhite;
                EXPECT_EQ(expected, dest.At(x, y)) << c.x << "," << c.sourceX << " at " << x << "," << y;
            }
        }
    }

    Canvas strip(4, 1);
    for (int x = 0; x < 4; ++x)
        SetPixel(strip.dc(), x, 0, RGB(x, 0, 0));
    // Source and destination overlap by one pixel's shift. Copying from left to right in place
    // would spread pixel 0 over the whole strip; the expected reds are 0, 0, 1, 2.
    ASSERT_TRUE(BitBlt(strip.dc(), 1, 0, 3, 1, strip.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RGB(0, 0, 0), strip.At(0, 0));
    EXPECT_EQ(RGB(0, 0, 0), strip.At(1, 0));
    EXPECT_EQ(RGB(1, 0, 0), strip.At(2, 0));
    EXPECT_EQ(RGB(2, 0, 0), strip.At(3, 0));
}

TEST(GdiTest, StretchBltScalesWithTheNearestPixelAndMirrorsOnANegativeWidth) {
    Canvas source(2, 1), dest(4, 1);
    SetPixel(source.dc(), 0, 0, kRed);
    // Doubling the width repeats each source pixel, which gives red, red, white, white.
    ASSERT_TRUE(StretchBlt(dest.dc(), 0, 0, 4, 1, source.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(kRed, dest.At(0, 0));
    EXPECT_EQ(kRed, dest.At(1, 0));
    EXPECT_EQ(kWhite, dest.At(2, 0));
    // A width of -4 from x 3 covers pixels 3 down to 0, so the red source pixel ends up on the
    // right.
    ASSERT_TRUE(StretchBlt(dest.dc(), 3, 0, -4, 1, source.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(kWhite, dest.At(0, 0));
    EXPECT_EQ(kRed, dest.At(3, 0));
}

TEST(GdiTest, LinesLeaveOutTheirLastPointAndWidePensAreCentred) {
    Canvas canvas(10, 10);
    UniqueGdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, kRed));
    ScopedSelectObject select(canvas.dc(), pen.get());
    MoveToEx(canvas.dc(), 1, 1, nullptr);
    // Paints x 1 to 4. The end point 5 is left for a line that would continue from there.
    LineTo(canvas.dc(), 5, 1);
    EXPECT_EQ(kRed, canvas.At(1, 1));
    EXPECT_EQ(kRed, canvas.At(4, 1));
    EXPECT_EQ(kWhite, canvas.At(5, 1));

    UniqueGdiObject<HPEN> wide(CreatePen(PS_SOLID, 3, kBlack));
    // Goes out of scope before the first selection, so each step puts back the pen that was there
    // before it.
    ScopedSelectObject selectWide(canvas.dc(), wide.get());
    MoveToEx(canvas.dc(), 5, 3, nullptr);
    // A pen 3 wide is centred on x 5 and covers 4 to 6.
    LineTo(canvas.dc(), 5, 8);
    EXPECT_EQ(kWhite, canvas.At(3, 4));
    EXPECT_EQ(kBlack, canvas.At(4, 4));
    EXPECT_EQ(kBlack, canvas.At(6, 4));
    EXPECT_EQ(kWhite, canvas.At(7, 4));
}

TEST(GdiTest, RectangleFramesWithThePenAndFillsWithTheBrush) {
    Canvas canvas(6, 6);
    UniqueGdiObject<HBRUSH> red(CreateSolidBrush(kRed));
    ScopedSelectObject select(canvas.dc(), red.get());
    // The right and bottom edges are left out, so the frame runs from 0 to 4. No pen was selected,
    // so it is drawn with the default black one.
    Rectangle(canvas.dc(), 0, 0, 5, 5);
    EXPECT_EQ(kBlack, canvas.At(0, 0));
    EXPECT_EQ(kBlack, canvas.At(4, 4));
    EXPECT_EQ(kRed, canvas.At(2, 2));
    EXPECT_EQ(kWhite, canvas.At(5, 5));
}

TEST(GdiTest, DrawEdgeRaisedUsesTheThreeDColoursAndFillsTheMiddle) {
    Canvas canvas(6, 6);
    RECT rect{0, 0, 6, 6};
    // The raised edge is two pixels wide: light and highlight at x 0 and 1, shadow and dark shadow
    // at 4 and 5. BF_ADJUST shrinks rect by those two pixels on each side, to 2,2,4,4.
    ASSERT_TRUE(DrawEdge(canvas.dc(), &rect, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_EQ(GetSysColor(COLOR_3DLIGHT), canvas.At(0, 2));
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), canvas.At(5, 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), canvas.At(1, 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), canvas.At(4, 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), canvas.At(2, 2));
    EXPECT_EQ((RECT{2, 2, 4, 4}), rect);
}

TEST(GdiTest, DrawFocusRectInvertsAndASecondCallRestores) {
    Canvas canvas(8, 8);
    RECT rect{1, 1, 7, 7};
    DrawFocusRect(canvas.dc(), &rect);
    // The frame is dotted, so along the top edge pixel 1 is inverted and pixel 2 is not. The
    // inside stays as it was.
    EXPECT_EQ(kBlack, canvas.At(1, 1));
    EXPECT_EQ(kWhite, canvas.At(2, 1));
    EXPECT_EQ(kWhite, canvas.At(3, 3));
    // Inverting the same dots twice gives back the first colours, so the second call needs the
    // same rectangle.
    DrawFocusRect(canvas.dc(), &rect);
    EXPECT_EQ(kWhite, canvas.At(1, 1));
}

TEST(GdiTest, SaveAndRestoreBringBackObjectsAndColours) {
    Canvas canvas(2, 2);
    const int saved = SaveDC(canvas.dc());
    SetTextColor(canvas.dc(), kRed);
    UniqueGdiObject<HBRUSH> red(CreateSolidBrush(kRed));
    HGDIOBJ before = SelectObject(canvas.dc(), red.get());
    // Also takes the red brush out of the context before red deletes it at the end of the test.
    ASSERT_TRUE(RestoreDC(canvas.dc(), saved));
    EXPECT_EQ(kBlack, GetTextColor(canvas.dc()));
    EXPECT_EQ(before, GetCurrentObject(canvas.dc(), OBJ_BRUSH));
    // -1 means the most recently saved state. The only one was used up above, so there is nothing
    // to restore.
    EXPECT_FALSE(RestoreDC(canvas.dc(), -1));
}

TEST(GdiTest, DeletedHandlesAreRefusedAndStockObjectsStay) {
    HBRUSH brush = CreateSolidBrush(kRed);
    EXPECT_EQ(OBJ_BRUSH, GetObjectType(brush));
    EXPECT_TRUE(DeleteObject(brush));
    // The handle no longer names an object, so a second delete fails instead of reaching something
    // else.
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_EQ(0u, GetObjectType(brush));
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    // Deleting a stock object reports success but does nothing, so code may delete a brush without
    // asking where it came from.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(OBJ_BRUSH, GetObjectType(white));
}

TEST(GdiTest, ARecordingContextWritesDownItsCallsAndPassesTheRecorderToMemoryContexts) {
    Canvas canvas(10, 10);
    auto recorder = std::make_shared<DrawingRecorder>();
    // Attached after the canvas was filled white, so that fill is not among the recorded calls.
    RecordDrawing(canvas.dc(), recorder);
    UniqueGdiObject<HBRUSH> red(CreateSolidBrush(kRed));
    RECT rect{1, 2, 3, 4};
    FillRect(canvas.dc(), &rect, red.get());
    // Made from the recorded context, which is how it gets the same recorder. It has to be created
    // after RecordDrawing.
    UniqueDC memory(CreateCompatibleDC(canvas.dc()));
    UniqueGdiObject<HBITMAP> bitmap(CreateBitmap(2, 2, 1, 32, nullptr));
    ScopedSelectObject select(memory.get(), bitmap.get());
    PatBlt(memory.get(), 0, 0, 2, 2, BLACKNESS);
    BitBlt(canvas.dc(), 5, 5, 2, 2, memory.get(), 0, 0, SRCCOPY);

    const std::vector<DrawOperation> calls = recorder->Operations();
    // Only the three drawing calls count. Creating and selecting objects leaves no entry.
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("FillRect", calls[0].call);
    EXPECT_EQ(rect, calls[0].rect);
    EXPECT_EQ(kRed, calls[0].color);
    EXPECT_EQ("PatBlt", calls[1].call);
    EXPECT_EQ("BitBlt", calls[2].call);
    // The recorded rectangle is the destination with its far edges: 5 + 2 = 7 both ways.
    EXPECT_EQ((RECT{5, 5, 7, 7}), calls[2].rect);
    EXPECT_EQ(SRCCOPY, calls[2].flags);
}

}  // namespace
}  // namespace platform
