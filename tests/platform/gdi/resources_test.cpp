/*
 * Loads bitmaps, cursors, an icon and raw data by resource id and checks the facts that layout and
 * drawing rest on: sizes, mirrored glyph pairs and the hot spot. Ids that do not exist must give
 * an empty result.
 */
#include "platform/gdi/resources.h"

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"

namespace platform {
namespace {

struct SizeCase {
    int id;
    SIZE size;
};

TEST(ResourcesTest, BitmapsHaveTheSizesTheControlsLayOutBy) {
    for (const SizeCase& c :
         {SizeCase{123, {6, 7}}, SizeCase{124, {6, 7}}, SizeCase{125, {7, 6}}, SizeCase{182, {7, 6}},
          SizeCase{131, {14, 9}}, SizeCase{133, {14, 9}}, SizeCase{136, {15, 9}}, SizeCase{252, {15, 9}},
          SizeCase{139, {18, 18}}, SizeCase{251, {18, 18}}, SizeCase{154, {18, 18}},
          SizeCase{163, {19 * 17, 17}}, SizeCase{168, {17, 17}}, SizeCase{172, {21, 23}},
          SizeCase{178, {14, 14}}, SizeCase{187, {692, 43}}}) {
        UniqueGdiObject<HBITMAP> bitmap(LoadBitmap(c.id));
        BITMAP info;
        ASSERT_TRUE(GetObject(bitmap.get(), &info)) << c.id;
        EXPECT_EQ(c.size, (SIZE{info.bmWidth, info.bmHeight})) << c.id;
        EXPECT_EQ(32, info.bmBitsPixel);
    }
    EXPECT_EQ(nullptr, LoadBitmap(9999));
}

TEST(ResourcesTest, RightToLeftGlyphsMirrorTheirLeftToRightOnes) {
    const Bitmap ltr = *LoadBitmapResource(141), rtl = *LoadBitmapResource(243);
    // Column x of one glyph is column 17 - x of the other, as both are 18 wide.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x)
            EXPECT_EQ(ltr.GetPixel(x, y), rtl.GetPixel(17 - x, y));
    // These glyphs are 6 wide, so column 4 mirrors to 6 - 1 - 4 = 1.
    EXPECT_EQ(LoadBitmapResource(123)->GetPixel(4, 0), LoadBitmapResource(124)->GetPixel(1, 0));
}

TEST(ResourcesTest, TheHandCursorHasItsHotSpotAtTheFingertip) {
    const auto hand = LoadCursorResource(201);
    ASSERT_TRUE(hand);
    EXPECT_EQ((POINT{5, 0}), hand->hotSpot);
    // The hot spot has to lie on an opaque pixel of the hand, while the corner beside it stays
    // clear.
    EXPECT_EQ(0xFFu, hand->image->Pixel(5, 0) >> 24);
    EXPECT_EQ(0u, hand->image->Pixel(0, 0) >> 24);
    EXPECT_TRUE(LoadCursorResource(137));
    EXPECT_TRUE(LoadIconResource(186));
    EXPECT_FALSE(LoadResourceData(u"GIFTYPE", 311));
}

}  // namespace
}  // namespace platform
