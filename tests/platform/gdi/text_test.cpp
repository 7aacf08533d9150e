/*
 * Tests text measuring, layout and drawing on small white canvases. The FormulaTextTest cases
 * install a measurer with fixed arithmetic, so they can demand exact pixel numbers and follow a
 * run from DrawText to an installed glyph painter. The FontTextTest cases use the real DejaVu Sans
 * font and therefore check relations instead: what grows, what stays inside a rectangle, which
 * drawings are equal. The last group of drawings calls detail::RenderText directly and compares
 * repeated runs with those of a new thread, which has drawn nothing before, so that nothing kept
 * from earlier drawings can show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/recording.h"
#include "platform/gdi/text_metrics.h"
#include "platform/gdi/text_render.h"

namespace platform {
namespace {

// A negative height is the em size and a positive one the height of the whole cell, as in GDI. The
// face name must fit lfFaceName, because the copy does not check its length.
LOGFONT Font(int height, std::u16string_view face = u"DejaVu Sans", int weight = FW_NORMAL) {
    LOGFONT font;
    font.lfHeight = height;
    font.lfWeight = weight;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

// A white memory canvas with a font selected.
class TextCanvas {
public:
    TextCanvas(int width, int height, const LOGFONT& font)
        : dc_(CreateCompatibleDC(nullptr)),
          bitmap_(CreateBitmap(width, height, 1, 32, nullptr)),
          font_(CreateFontIndirect(&font)),
          selectBitmap_(dc_.get(), bitmap_.get()),
          selectFont_(dc_.get(), font_.get()) {
        PatBlt(dc_.get(), 0, 0, width, height, WHITENESS);
    }
    HDC dc() const { return dc_.get(); }
    // The box of the pixels that are not white; empty when there are none.
    RECT Inked() const {
        const auto pixels = GetDCPixels(dc_.get());
        // The box starts inside out, so the first inked pixel sets all four sides. Right and
        // bottom are exclusive: a single pixel at (3, 4) gives {3, 4, 4, 5}. With no ink the box
        // stays inverted, counts as empty and becomes a zero RECT.
        RECT box{pixels->width(), pixels->height(), 0, 0};
        for (int y = 0; y < pixels->height(); ++y)
            for (int x = 0; x < pixels->width(); ++x)
                if (pixels->row(y)[x] != kWhitePixel)
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
        return IsRectEmpty(box) ? RECT{} : box;
    }

private:
    // The order of these members matters. They are built from the top down and destroyed from the
    // bottom up, so the selections end before the font, the bitmap and the context go.
    UniqueDC dc_;
    UniqueGdiObject<HBITMAP> bitmap_;
    UniqueGdiObject<HFONT> font_;
    ScopedSelectObject selectBitmap_;
    ScopedSelectObject selectFont_;
};

class FormulaTextTest : public ::testing::Test {
protected:
    FormulaTextMeasurer formula_;
    // Declared after formula_, which it refers to: the measurer exists before it is installed and
    // outlives the installation.
    ScopedTextMeasurer scoped_{formula_};
};

TEST_F(FormulaTextTest, MetricsFollowTheDocumentedFormula) {
    TextCanvas canvas(10, 10, Font(-20));
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(canvas.dc(), &tm));
    EXPECT_EQ(24, tm.tmHeight);
    EXPECT_EQ(4, tm.tmInternalLeading);
    EXPECT_EQ(4, tm.tmDescent);
    EXPECT_EQ(20, tm.tmAscent);
    EXPECT_EQ(2, tm.tmExternalLeading);
    EXPECT_EQ(10, tm.tmAveCharWidth);

    struct Case {
        std::u16string_view text;
        int height;
        int weight;
        int width;
    };
    // A unit is a tenth of the em. At an em of 20 a unit is 2 pixels, so the 12 units of "Ay" make
    // 24. At an em of 10 a unit is 1 pixel: the two ideographs take 10 each, and bold widens "ab"
    // from 10 to 12.
    for (const Case& c :
         {Case{u"Ay", -20, FW_NORMAL, 24},                                           // 7 + 5 units
          Case{u"il ", -20, FW_NORMAL, 18},                                          // 3 + 3 + 3
          Case{u"\u65E5\u672C", -10, FW_NORMAL, 20}, Case{u"ab", -10, FW_BOLD, 12},  // (6 + 6) units
          Case{u"ab", 12, FW_NORMAL, 10}}) {  // a cell height of 12 is an em of 10
        TextCanvas measured(10, 10, Font(c.height, u"DejaVu Sans", c.weight));
        SIZE size;
        ASSERT_TRUE(GetTextExtentPoint32(measured.dc(), c.text, &size));
        EXPECT_EQ(c.width, size.cx) << std::string(c.text.begin(), c.text.end());
    }
}

struct DrawTextCase {
    const char* name;
    std::u16string_view text;
    UINT format;
    RECT expected;  // the rectangle DT_CALCRECT gives for (0, 0, 60, 0) with a 10-pixel em
};

class DrawTextCalcTest : public FormulaTextTest, public ::testing::WithParamInterface<DrawTextCase> {};

TEST_P(DrawTextCalcTest, CalcRectMeasuresLinesAsTheyWouldBeDrawn) {
    TextCanvas canvas(100, 100, Font(-10));  // line height 12; "a" is 5 px, a blank 3
    RECT rect{0, 0, 60, 0};
    const int height = DrawText(canvas.dc(), GetParam().text, &rect, GetParam().format | DT_CALCRECT);
    EXPECT_EQ(GetParam().expected, rect);
    // The rectangle starts at 0, so its bottom and the returned height are the same number.
    EXPECT_EQ(rect.bottom, height);
    EXPECT_EQ((RECT{}), canvas.Inked()) << "DT_CALCRECT draws nothing";
}

// "\r\n" counts as one break, so the second case has three lines of 12, or 36. A word wider than
// the 60 pixels offered is not split and widens the result instead. With prefixes handled, "&a&&b"
// is measured as "a&b", 3 characters or 15 pixels; DT_NOPREFIX counts all 5, giving 25.
INSTANTIATE_TEST_SUITE_P(
    Formats, DrawTextCalcTest,
    ::testing::Values(DrawTextCase{"OneLine", u"aaaa", DT_SINGLELINE, {0, 0, 20, 12}},
                      DrawTextCase{"LineFeeds", u"aa\r\naaaa\naa", 0, {0, 0, 20, 36}},
                      // "aaaa aaaa" is 43 px; a third word would take the line to 66.
                      DrawTextCase{"WordBreak", u"aaaa aaaa aaaa aaaa", DT_WORDBREAK, {0, 0, 43, 24}},
                      DrawTextCase{"LongWordKeptWhole",
                                   u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                   DT_WORDBREAK,
                                   {0, 0, 230, 12}},
                      DrawTextCase{"PrefixRemoved", u"&a&&b", DT_SINGLELINE, {0, 0, 15, 12}},
                      DrawTextCase{"NoPrefix", u"&a&&b", DT_SINGLELINE | DT_NOPREFIX, {0, 0, 25, 12}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormulaTextTest, VerticalCentringAnswersTheOffsetOfTheTextsBottom) {
    TextCanvas canvas(100, 40, Font(-10));
    RECT rect{0, 0, 100, 40};
    // The line is 12 high, so centring in 40 puts its top at (40 - 12) / 2 = 14 and its bottom at
    // 14 + 12 = 26.
    EXPECT_EQ(26, DrawText(canvas.dc(), u"Ay", &rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER));
}

// Fills the clip it is given with the run's colour and keeps what it was handed; installed for its life.
class RecordingPainter final : public GlyphPainter {
public:
    struct Seen {
        std::u16string text;
        int left;
        int baseline;
        int underlineIndex;
        RECT clip;
    };

    RecordingPainter() { SetGlyphPainter(this); }
    // Clears the painter instead of putting back an earlier one, so two of these must not be
    // nested.
    ~RecordingPainter() override { SetGlyphPainter(nullptr); }
    RecordingPainter(const RecordingPainter&) = delete;
    RecordingPainter& operator=(const RecordingPainter&) = delete;

    void Paint(Bitmap& target, const TextRun& run, const RECT& clip) const override {
        // The text is copied into a string of its own, so the record stays valid after the run is
        // gone. Filling the whole clip makes its extent visible in the bitmap's pixels.
        seen.push_back({std::u16string(run.text), run.left, run.baseline, run.underlineIndex, clip});
        target.Fill(clip, PixelFromColor(run.color));
    }

    mutable std::vector<Seen> seen;
};

TEST_F(FormulaTextTest, AnInstalledGlyphPainterGetsTheLaidOutRunClippedToTheBitmap) {
    RecordingPainter painter;
    TextCanvas canvas(50, 30, Font(-20));  // ascent 20, line height 24
    SetTextColor(canvas.dc(), RGB(0, 0, 255));
    SetBkMode(canvas.dc(), TRANSPARENT);
    RECT rect{10, 5, 200, 40};  // centred, the line's top is at 10; the rectangle reaches past the bitmap
    DrawText(canvas.dc(), u"&Open", &rect, DT_SINGLELINE | DT_VCENTER);
    RECT outside{60, 0, 90, 30};
    DrawText(canvas.dc(), u"x", &outside, DT_SINGLELINE);

    ASSERT_EQ(1u, painter.seen.size()) << "text wholly off the bitmap is not painted";
    const RecordingPainter::Seen& run = painter.seen.front();
    EXPECT_EQ(u"Open", run.text);
    EXPECT_EQ(0, run.underlineIndex);
    EXPECT_EQ(10, run.left);
    EXPECT_EQ(30, run.baseline);
    EXPECT_EQ((RECT{10, 5, 50, 30}), run.clip);
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(canvas.dc(), 10, 5));

    // What the painter draws into a monochrome bitmap is still reduced to black and white.
    UniqueDC dc(CreateCompatibleDC(nullptr));
    UniqueGdiObject<HBITMAP> mono(CreateBitmap(20, 20, 1, 1, nullptr));
    ScopedSelectObject select(dc.get(), mono.get());
    SetTextColor(dc.get(), RGB(200, 200, 200));
    SetBkMode(dc.get(), TRANSPARENT);
    TextOut(dc.get(), 0, 0, u"a");
    // The painter filled with grey 200; reading back pure white shows that the reduction ran after
    // it.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc.get(), 0, 0));
}

TEST(FontTextTest, ExtentsInDejaVuSansArePositiveAndGrowWithTheText) {
    TextCanvas canvas(10, 10, Font(-13));
    SIZE one, two, three;
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), u"M", &one));
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), u"Mi", &two));
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), u"Mississippi", &three));
    EXPECT_GT(one.cx, 0);
    EXPECT_GT(one.cy, 0);
    // "Mi" begins with "M" and "Mississippi" with "Mi", so the widths must grow, while the height
    // depends on the font alone.
    EXPECT_LT(one.cx, two.cx);
    EXPECT_LT(two.cx, three.cx);
    EXPECT_EQ(one.cy, three.cy);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(canvas.dc(), &tm));
    EXPECT_EQ(tm.tmHeight, one.cy);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_GE(tm.tmInternalLeading, 0);

    TextCanvas bigger(10, 10, Font(-26));
    SIZE doubled;
    ASSERT_TRUE(GetTextExtentPoint32(bigger.dc(), u"Mississippi", &doubled));
    // Twice the em should give about twice the width; asking for one and a half leaves room for
    // rounding.
    EXPECT_GT(doubled.cx, three.cx * 3 / 2);
}

TEST(FontTextTest, TextIsDrawnInItsColourWithinItsRectangleOnly) {
    TextCanvas canvas(120, 30, Font(-14));
    SetTextColor(canvas.dc(), RGB(0, 0, 255));
    SetBkMode(canvas.dc(), TRANSPARENT);
    RECT rect{10, 5, 40, 25};
    DrawText(canvas.dc(), u"Wide text that does not fit", &rect, DT_SINGLELINE | DT_LEFT | DT_VCENTER);
    const RECT inked = canvas.Inked();
    ASSERT_FALSE(IsRectEmpty(inked));
    EXPECT_GE(inked.left, rect.left);
    EXPECT_LE(inked.right, rect.right);
    EXPECT_GE(inked.top, rect.top);
    EXPECT_LE(inked.bottom, rect.bottom);
}

// A run's clip is often a whole window: the run draws the same glyphs as ever and leaves every pixel away
// from them alone (here, the unused top byte that the bitmaps keep 0 marks what was not touched).
TEST(FontTextTest, ATextRunTouchesOnlyThePixelsAboutItsGlyphs) {
    LOGFONT font = Font(-16);
    font.lfItalic = true;
    font.lfUnderline = true;
    TextCanvas plain(600, 200, font), marked(600, 200, font);
    const auto markedPixels = GetDCPixels(marked.dc());
    // Marks the unused top byte of the pixels before drawing. A pixel that drawing writes gets a
    // top byte of 0, even when its colour stays the same, so an untouched pixel can be told from
    // one rewritten with white.
    for (uint32_t& pixel : markedPixels->pixels())
        pixel |= 0x5A000000;
    for (const TextCanvas* canvas : {&plain, &marked}) {
        SetBkMode(canvas->dc(), TRANSPARENT);
        SetTextColor(canvas->dc(), RGB(0, 0, 160));
        TextOut(canvas->dc(), 40, 50, u"Wjgq fly");
    }
    const RECT inked = plain.Inked();
    ASSERT_FALSE(IsRectEmpty(inked));
    const auto plainPixels = GetDCPixels(plain.dc());
    // The renderer may touch some pixels around the ink, up to twice the ink's height away. Inside
    // the ink's box the mark must be gone everywhere, and in all fewer than 30000 of the 120000
    // pixels may be touched.
    const int reach = 2 * (inked.bottom - inked.top);
    int touched = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 600; ++x) {
            const uint32_t pixel = markedPixels->row(y)[x];
            ASSERT_EQ(pixel & 0xFFFFFF, plainPixels->row(y)[x]) << x << "," << y;
            const bool inside = x >= inked.left && x < inked.right && y >= inked.top && y < inked.bottom;
            if (inside) {
                EXPECT_EQ(pixel >> 24, 0u) << x << "," << y;
            }
            if ((pixel >> 24) == 0) {
                ++touched;
                EXPECT_TRUE(x >= inked.left - reach && x < inked.right + reach && y >= inked.top - reach &&
                            y < inked.bottom + reach)
                    << "a pixel far from the text was touched at " << x << "," << y;
            }
        }
    }
    EXPECT_LT(touched, 600 * 200 / 4);
}

// Each run on a white bitmap of its own, drawn one after the other on the calling thread.
std::vector<Bitmap> DrawEach(const std::vector<TextRun>& runs) {
    std::vector<Bitmap> drawn;
    for (const TextRun& run : runs) {
        drawn.emplace_back(120, 30, Bitmap::Format::Color, kWhitePixel);
        detail::RenderText(drawn.back(), run);
    }
    return drawn;
}

// A run drawn again draws what it drew first, whatever was drawn in between, and as a thread that never
// drew before draws it; runs that differ in their font, reading order or underlined character alone
// differ in their pixels.
TEST(FontTextTest, ARunDrawnAgainDrawsTheSamePixelsAsItsFirstDrawing) {
    TextRun plain{.text = u"File!", .font = Font(-14), .left = 4, .baseline = 20, .clip = {0, 0, 120, 30}};
    TextRun underlined = plain;
    underlined.underlineIndex = 0;
    // Right-to-left reading moves the "!" to the left end of the word, which is why the text ends
    // in punctuation: letters alone would look the same.
    TextRun rightToLeft = plain;
    rightToLeft.rtlReading = true;
    TextRun bold = plain;
    bold.font = Font(-14, u"DejaVu Sans", FW_BOLD);
    // The plain run returns after each variant, at 2, 4 and 6, so anything a variant left behind
    // would show in it.
    const std::vector<TextRun> runs{plain, underlined, plain, rightToLeft, plain, bold, plain, underlined};
    const std::vector<Bitmap> drawn = DrawEach(runs);
    std::vector<Bitmap> fresh;
    // The new thread draws in another order, with the plain run last: fresh[0] to fresh[3] match
    // drawings 1, 3, 5 and 0. The join has to come before fresh is read.
    std::thread([&] { fresh = DrawEach({underlined, rightToLeft, bold, plain}); }).join();

    const auto same = [](const Bitmap& a, const Bitmap& b) {
        return std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin());
    };
    for (size_t i : {2, 4, 6})
        EXPECT_TRUE(same(drawn[0], drawn[i])) << "the plain run, drawing " << i;
    EXPECT_TRUE(same(drawn[1], drawn[7]));
    EXPECT_TRUE(same(drawn[1], fresh[0]));
    EXPECT_TRUE(same(drawn[3], fresh[1]));
    EXPECT_TRUE(same(drawn[5], fresh[2]));
    EXPECT_TRUE(same(drawn[0], fresh[3]));
    for (size_t i : {1, 3, 5})
        EXPECT_FALSE(same(drawn[0], drawn[i])) << "drawing " << i << " is the plain run's";
}

// A run drawn where it was drawn before draws on what lies there now, as a thread that never drew it
// does: on another background, or beside a pixel that changed near its glyphs, it does not leave what it
// left the first time. Runs in colours, underlined, cut by their clip and right to left.
TEST(FontTextTest, ARunDrawnAgainOnOtherPixelsDrawsAsAFreshDrawingDoes) {
    const TextRun plain{.text = u"Wjgq fly",
                        .font = Font(-14),
                        .color = RGB(0, 0, 160),
                        .left = 6,
                        .baseline = 20,
                        .clip = {0, 0, 120, 30}};
    TextRun red = plain;
    red.color = RGB(200, 0, 0);
    red.font.lfUnderline = true;
    TextRun cut = plain;
    cut.clip = {0, 0, 31, 30};
    TextRun rightToLeft = plain;
    rightToLeft.text = u"\u05E9\u05DC\u05D5\u05DD fly";
    rightToLeft.rtlReading = true;
    TextRun accelerated = plain;
    accelerated.underlineIndex = 2;
    enum Background { kWhite, kBand, kDot };
    const auto on = [](Background background, const TextRun& run) {
        Bitmap bitmap(120, 30, Bitmap::Format::Color, kWhitePixel);
        // The band covers rows 14 to 18, just above the baseline at 20, so it runs behind the
        // letters. The dot at (2, 2) lies left of the run's start at 6, near the glyphs but not
        // under them.
        if (background == kBand) bitmap.Fill({0, 14, 120, 19}, PixelFromColor(RGB(255, 255, 0)));
        if (background == kDot) bitmap.SetPixel(2, 2, RGB(90, 90, 90));
        detail::RenderText(bitmap, run);
        return bitmap;
    };
    const auto same = [](const Bitmap& a, const Bitmap& b) {
        return std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin());
    };
    const std::pair<const char*, TextRun> cases[] = {{"plain", plain},
                                                     {"red, underlined", red},
                                                     {"cut by its clip", cut},
                                                     {"right to left", rightToLeft},
                                                     {"with an underlined character", accelerated}};
    for (const auto& [name, run] : cases) {
        std::vector<Bitmap> fresh;
        std::thread([&] {
            // This order fixes the places in fresh: band 0, dot 1, white 2. They are not the
            // values of the enum, in which white is 0, so the lookup below has to match this list.
            for (Background background : {kBand, kDot, kWhite})
                fresh.push_back(on(background, run));
        }).join();
        // White comes back between the others, so the same run at the same place meets a changed
        // background at each step.
        for (Background background : {kWhite, kBand, kWhite, kDot, kWhite, kBand}) {
            const Bitmap drawn = on(background, run);
            const Bitmap& expected = fresh[background == kBand ? 0 : background == kDot ? 1 : 2];
            EXPECT_TRUE(same(drawn, expected)) << name << " on background " << background;
        }
        // Makes sure that the band shows in the result; if it did not, the comparisons above could
        // not tell the backgrounds apart.
        EXPECT_FALSE(same(fresh[0], fresh[2])) << name;
        EXPECT_EQ(RGB(90, 90, 90), fresh[1].GetPixel(2, 2)) << name;
    }
}

TEST(FontTextTest, ExtTextOutAlignsByTheTextAlignmentAndClips) {
    TextCanvas canvas(200, 30, Font(-14));
    SetBkMode(canvas.dc(), TRANSPARENT);
    SIZE size;
    GetTextExtentPoint32(canvas.dc(), u"Hello", &size);
    // With TA_RIGHT the x passed in is the right edge of the text, so the ink must lie between 150
    // - size.cx and 150.
    SetTextAlign(canvas.dc(), TA_RIGHT);
    ExtTextOut(canvas.dc(), 150, 5, 0, nullptr, u"Hello");
    const RECT inked = canvas.Inked();
    EXPECT_LE(inked.right, 150);
    EXPECT_GE(inked.left, 150 - size.cx);

    TextCanvas clipped(200, 30, Font(-14));
    SetBkMode(clipped.dc(), TRANSPARENT);
    RECT clip{0, 0, 20, 30};
    ExtTextOut(clipped.dc(), 5, 5, ETO_CLIPPED, &clip, u"Hello");
    EXPECT_LE(clipped.Inked().right, 20);
}

TEST(FontTextTest, AnOpaqueBackgroundFillsTheTextCell) {
    TextCanvas canvas(100, 30, Font(-14));
    SetBkColor(canvas.dc(), RGB(255, 255, 0));
    // The background mode is left at its default, which is opaque. The corner (0, 0) belongs to
    // the text cell but lies above the low letter "x", so it shows the background colour.
    TextOut(canvas.dc(), 0, 0, u"x");
    EXPECT_EQ(RGB(255, 255, 0), GetPixel(canvas.dc(), 0, 0));
}

TEST(FontTextTest, AnUnknownFamilyIsNotInstalledAndDejaVuIs) {
    EXPECT_TRUE(IsFontFamilyInstalled(u"DejaVu Sans", ANSI_CHARSET));
    // Family names are matched without regard to case.
    EXPECT_TRUE(IsFontFamilyInstalled(u"dejavu sans", DEFAULT_CHARSET));
    EXPECT_FALSE(IsFontFamilyInstalled(u"No Such Family", ANSI_CHARSET));
}

}  // namespace
}  // namespace platform
