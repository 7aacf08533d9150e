// The module's resources, drawn in code. The tables at the end have one line per resource: its number and
// the function that draws it. Small glyphs are drawn from character pictures, larger images from shapes;
// a right-to-left variant is the mirror image of its left-to-right resource.
#include "platform/gdi/resources.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"

namespace platform {
namespace {

// Turns a resource number into pixels by searching a table for its entry and calling the entry's
// drawing function, which paints on a Canvas and hands its Bitmap over with Take. Bitmaps leave
// here with a plain background colour that stands for transparency, and it differs by family:
// black, white, blue, the toolbar mask. Icons and cursors instead pass through Keyed, which turns
// the kKey background into real alpha. Most results are drawn afresh for each request; only the
// tables and the icons behind HICON handles are kept, the latter under a mutex. The GIF is encoded
// on request, in memory.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr COLORREF kFace = RGB(212, 208, 200);
constexpr COLORREF kDarkBlue = RGB(0, 51, 102);
constexpr COLORREF kBlue = RGB(0, 0, 255);  // the tree images' transparent background
constexpr COLORREF kRed = RGB(204, 0, 0);
constexpr COLORREF kGreen = RGB(0, 153, 0);
constexpr COLORREF kYellow = RGB(255, 204, 51);
constexpr COLORREF kToolbarMask = RGB(0xBE, 0xCE, 0xF3);  // the rich-text bars' transparent colour
// Keyed erases each pixel of exactly this colour, so no visible part of an icon or cursor may be
// drawn in it. White and black stay usable as ordinary colours there, which the check box and the
// hand cursor need.
constexpr COLORREF kKey = RGB(255, 0, 255);               // transparent in icons and cursors

// Drawing helpers over a bitmap.
class Canvas {
public:
    // The whole area is filled at once, so pixels a drawing function leaves alone hold the
    // family's background colour, which for most families is the transparent one.
    Canvas(int width, int height, COLORREF background) : bitmap_(width, height) {
        Fill({0, 0, width, height}, background);
    }
    explicit Canvas(Bitmap bitmap) : bitmap_(std::move(bitmap)) {}

    int width() const { return bitmap_.width(); }
    int height() const { return bitmap_.height(); }
    // Rectangles are half-open, as RECT is elsewhere: {3, 3, 14, 14} covers columns and rows 3 to
    // 13. Bitmap's Fill wants a stored pixel value, hence the conversion, while SetPixel below
    // takes the COLORREF itself.
    void Fill(const RECT& rect, COLORREF color) { bitmap_.Fill(rect, PixelFromColor(color)); }
    void Pixel(int x, int y, COLORREF color) { bitmap_.SetPixel(x, y, color); }
    // The outline is one pixel thick and lies inside the rectangle, so {2, 2, 14, 14} colours
    // columns 2 and 13 and rows 2 and 13. Callers draw it after their fills, which would otherwise
    // cover it.
    void Frame(const RECT& r, COLORREF color) {
        Fill({r.left, r.top, r.right, r.top + 1}, color);
        Fill({r.left, r.bottom - 1, r.right, r.bottom}, color);
        Fill({r.left, r.top, r.left + 1, r.bottom}, color);
        Fill({r.right - 1, r.top, r.right, r.bottom}, color);
    }
    // A raised button face: light top and left, dark bottom and right.
    void Raised(const RECT& r) {
        // This covers the whole rectangle, so a button's label or symbol has to be drawn after
        // Raised, not before.
        Fill(r, kFace);
        Fill({r.left, r.top, r.right, r.top + 1}, kWhite);
        Fill({r.left, r.top, r.left + 1, r.bottom}, kWhite);
        // The dark edges come after the light ones and win the two shared corners: on a 16 by 16
        // button, (15, 0) and (0, 15) end up grey.
        Fill({r.left, r.bottom - 1, r.right, r.bottom}, kGrey);
        Fill({r.right - 1, r.top, r.right, r.bottom}, kGrey);
    }
    // Every other pixel (where x + y is even) of a horizontal or vertical run, as tree lines are drawn.
    void Dotted(int x0, int y0, int x1, int y1, COLORREF color) {
        // Both ends are included, unlike in Fill. The dot pattern depends on the absolute position
        // and not on the start of the run, so two runs that meet, as in Connector, continue each
        // other without a doubled or missing dot.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if ((x + y) % 2 == 0) Pixel(x, y, color);
    }
    // A character picture: each row a string, each character a colour by the palette ('.' untouched).
    void Art(int left, int top, std::initializer_list<std::string_view> rows,
             std::initializer_list<std::pair<char, COLORREF>> palette) {
        // The position of a character in its row is its x offset from `left`, and the row's index
        // its y offset from `top`. A character that the palette doesn't list draws nothing; '.' is
        // skipped for that reason alone, and rows may be shorter than the canvas.
        int y = top;
        for (std::string_view row : rows) {
            for (size_t x = 0; x < row.size(); ++x)
                for (const auto& [symbol, color] : palette)
                    if (row[x] == symbol) Pixel(left + static_cast<int>(x), y, color);
            ++y;
        }
    }
    // Tests each pixel of the bounding box against the three edges and fills those on the inner
    // side of all of them. Corners and edges are included, so (4, 6), (10, 6), (7, 9) gives rows
    // of 7, 5, 3 and 1 pixels.
    void Triangle(POINT a, POINT b, POINT c, COLORREF color) {
        const int top = std::min({a.y, b.y, c.y}), bottom = std::max({a.y, b.y, c.y});
        const int left = std::min({a.x, b.x, c.x}), right = std::max({a.x, b.x, c.x});
        // The cross product of the edge p to q with the vector from p to the pixel: zero on the
        // edge's line, and of opposite sign on its two sides.
        auto side = [](POINT p, POINT q, int x, int y) {
            return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        };
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const int d1 = side(a, b, x, y), d2 = side(b, c, x, y), d3 = side(c, a, x, y);
                // A pixel is outside when its signs are mixed. Asking only for a mixture lets the
                // corners be given in either turning direction. For (7, 1), (2, 7), (12, 7) in row
                // 1, x = 7 gives 0, -60, 0 and is drawn, while x = 8 gives -6, -60, 6 and is not.
                const bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
                if (!(negative && positive)) Pixel(x, y, color);
            }
    }
    // Text centred in the rectangle, drawn with the drawing layer itself.
    void Text(const RECT& rect, std::u16string_view text, COLORREF color, int height, int weight = FW_BOLD,
              bool italic = false) {
        // The pixels move into a GDI bitmap, so bitmap_ is empty-handed until the last line of
        // this method brings them back. Nothing else may draw on the canvas in between.
        UniqueGdiObject<HBITMAP> handle(CreateBitmapFrom(std::move(bitmap_)));
        UniqueDC dc(CreateCompatibleDC(nullptr));
        LOGFONT font;
        // Callers pass negative heights, which by the LOGFONT convention ask for a character
        // height instead of a line height: -9 is a 9 pixel em.
        font.lfHeight = height;
        font.lfWeight = weight;
        font.lfItalic = italic ? 1 : 0;
        constexpr std::u16string_view kFontFace = u"DejaVu Sans";
        std::copy(kFontFace.begin(), kFontFace.end(), font.lfFaceName);
        UniqueGdiObject<HFONT> made(CreateFontIndirect(&font));
        {
            // The inner block ends both selections before the pixels are read back and before the
            // font, the context and the bitmap are destroyed; an object should not be deleted
            // while it is still selected.
            ScopedSelectObject selectBitmap(dc.get(), handle.get());
            ScopedSelectObject selectFont(dc.get(), made.get());
            // Without this the text would be drawn on a box of the background colour and cover the
            // button face or the toolbar mask around the letter.
            SetBkMode(dc.get(), TRANSPARENT);
            SetTextColor(dc.get(), color);
            // DrawText takes a pointer to a rectangle it may change, so it gets a copy of the
            // caller's.
            RECT r = rect;
            // Vertical centring works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an
            // ampersand in a label from being read as an underline mark.
            DrawText(dc.get(), text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        bitmap_ = *GetBitmapPixels(handle.get());
    }

    // Moves the pixels out, so this has to be the last call on a canvas.
    Bitmap Take() { return std::move(bitmap_); }

private:
    Bitmap bitmap_;
};

// Reverses each row in place on its own copy of the bitmap, so column x goes to width - 1 - x.
// With an even width nothing stays in the middle: the connectors' line at column 8 of 18 moves to
// column 9. Size and colours stay the same, so a mirrored image keeps its transparent colour.
Bitmap Mirror(Bitmap bitmap) {
    for (int y = 0; y < bitmap.height(); ++y)
        std::reverse(bitmap.row(y), bitmap.row(y) + bitmap.width());
    return bitmap;
}

// ---- Arrow glyphs: white on black, drawn with black transparent. ----

Bitmap ArrowLeft() {
    Canvas c(6, 7, kBlack);
    c.Art(0, 0, {"....#.", "...##.", "..###.", ".####.", "..###.", "...##.", "....#."}, {{'#', kWhite}});
    return c.Take();
}
Bitmap ArrowRight() { return Mirror(ArrowLeft()); }
Bitmap ArrowDown() {
    Canvas c(7, 6, kBlack);
    c.Art(0, 0, {".......", "#######", ".#####.", "..###..", "...#...", "......."}, {{'#', kWhite}});
    return c.Take();
}
Bitmap ArrowUp() {
    Canvas c(7, 6, kBlack);
    c.Art(0, 0, {".......", "...#...", "..###..", ".#####.", "#######", "......."}, {{'#', kWhite}});
    return c.Take();
}

// Sort glyphs, 14 by 9, grey on black (transparent).
Bitmap SortGlyph(bool ascending) {
    Canvas c(14, 9, kBlack);
    if (ascending)
        c.Triangle({7, 1}, {2, 7}, {12, 7}, kGrey);
    else
        c.Triangle({2, 1}, {12, 1}, {7, 7}, kGrey);
    return c.Take();
}

// The active row's marker, 15 by 9, black on white (transparent).
Bitmap RowMarker() {
    Canvas c(15, 9, kWhite);
    c.Triangle({5, 0}, {5, 8}, {9, 4}, kBlack);
    return c.Take();
}

// ---- Field buttons, 16 by 16. ----

Bitmap LabelButton(std::u16string_view label) {
    Canvas c(16, 16, kFace);
    c.Raised({0, 0, 16, 16});
    // The label is centred inside the bevel, in columns and rows 1 to 14, which keeps it from
    // being centred over the edge lines.
    c.Text({1, 1, 15, 15}, label, kBlack, -9);
    return c.Take();
}
Bitmap DropButton() {
    Canvas c(16, 16, kFace);
    c.Raised({0, 0, 16, 16});
    c.Triangle({4, 6}, {10, 6}, {7, 9}, kBlack);
    return c.Take();
}
// The combo and select button is drawn with white transparent: its face keeps clear of pure white.
Bitmap ComboButton() {
    Canvas c(16, 16, kWhite);
    c.Fill({1, 1, 15, 15}, kFace);
    // The frame covers exactly the one-pixel ring that the fill leaves white, so no white is left
    // to turn transparent. Raised would not do here, since its top and left edges are pure white.
    c.Frame({0, 0, 16, 16}, kGrey);
    c.Triangle({4, 6}, {10, 6}, {7, 9}, kBlack);
    return c.Take();
}
Bitmap CalendarButton() {
    Canvas c(16, 16, kFace);
    c.Raised({0, 0, 16, 16});
    c.Fill({3, 4, 13, 13}, kWhite);
    c.Fill({3, 3, 13, 6}, kRed);
    // Drawn after the red heading, the frame takes over its top row and both its ends, leaving red
    // in rows 4 and 5 only.
    c.Frame({3, 3, 13, 13}, kGrey);
    // Four columns by three rows of dots stand for the days: x = 5, 7, 9, 11 and y = 7, 9, 11, all
    // within the frame.
    for (int y = 7; y < 12; y += 2)
        for (int x = 5; x < 12; x += 2)
            c.Pixel(x, y, kBlack);
    return c.Take();
}
Bitmap CalculatorButton() {
    Canvas c(16, 16, kFace);
    c.Raised({0, 0, 16, 16});
    c.Frame({4, 2, 12, 14}, kBlack);
    c.Fill({5, 3, 11, 6}, kLightGrey);
    // Three by three keys, at x = 5, 7, 9 and y = 7, 9, 11, below the display that fills rows 3 to
    // 5.
    for (int y = 7; y < 13; y += 2)
        for (int x = 5; x < 11; x += 2)
            c.Pixel(x, y, kBlack);
    return c.Take();
}

// ---- Hierarchy glyphs of the list, 18 by 18, on white (transparent). ----

enum class Branch { None, Top, Middle, Last, Through };

// A tree connector: the dotted line from above (unless at the top level), down through (when siblings
// follow), to the right towards the icon, and the plus or minus box of a node with children.
Bitmap Connector(bool fromAbove, bool below, bool toRight, int box /* 0 none, 1 plus, -1 minus */) {
    Canvas c(18, 18, kWhite);
    // The lines meet in column 8 and row 8. Since the image height is even, the dots at even rows
    // run on evenly into the image of the next row below: row 16 here is followed by row 0 there,
    // two pixels on.
    constexpr int kMid = 8;
    if (fromAbove) c.Dotted(kMid, 0, kMid, kMid, kGrey);
    if (below) c.Dotted(kMid, kMid, kMid, 17, kGrey);
    if (toRight) c.Dotted(kMid, kMid, 17, kMid, kGrey);
    if (box != 0) {
        // The box is 9 by 9 pixels, 4 to 12 each way. Its white fill comes after the lines to
        // erase the parts that would run through it, so they seem to start at its edge.
        c.Fill({kMid - 4, kMid - 4, kMid + 5, kMid + 5}, kWhite);
        c.Frame({kMid - 4, kMid - 4, kMid + 5, kMid + 5}, kGrey);
        // The minus is drawn for either kind of box, from column 6 to 10; a positive `box` adds
        // the upright stroke over rows 6 to 10 and makes it a plus.
        c.Fill({kMid - 2, kMid, kMid + 3, kMid + 1}, kBlack);
        if (box > 0) c.Fill({kMid, kMid - 2, kMid + 1, kMid + 3}, kBlack);
    }
    return c.Take();
}
Bitmap VerticalLine() {
    Canvas c(18, 18, kWhite);
    // Column 8 and the same dot pattern as in Connector, so that a line passing a deeper level
    // joins the connectors above and below it.
    c.Dotted(8, 0, 8, 17, kGrey);
    return c.Take();
}
Bitmap Blank() { return Canvas(18, 18, kWhite).Take(); }

// The background is a parameter because the list keys its images on white and the tree on blue; it
// must match the transparent colour of whoever draws the image.
Bitmap Folder(COLORREF background, bool open) {
    Canvas c(18, 18, background);
    c.Fill({2, 4, 8, 6}, kYellow);
    c.Frame({2, 4, 8, 6}, RGB(153, 102, 0));
    c.Fill({2, 6, 16, 15}, kYellow);
    c.Frame({2, 6, 16, 15}, RGB(153, 102, 0));
    if (open) {
        // The open folder adds a paler front, set two columns to the right and reaching one column
        // past the body's edge, over the body's lower part. It has to be drawn last.
        c.Fill({4, 9, 17, 15}, RGB(255, 230, 140));
        c.Frame({4, 9, 17, 15}, RGB(153, 102, 0));
    }
    return c.Take();
}
Bitmap Document(COLORREF background) {
    Canvas c(18, 18, background);
    c.Fill({4, 2, 14, 16}, kWhite);
    c.Frame({4, 2, 14, 16}, kGrey);
    // Five lines of text, at y = 5, 7, 9, 11 and 13, from column 6 to 11.
    for (int y = 5; y < 14; y += 2)
        c.Fill({6, y, 12, y + 1}, kLightGrey);
    return c.Take();
}
Bitmap RedArrow(bool up) {
    Canvas c(18, 18, kBlue);
    if (up) {
        c.Triangle({8, 2}, {3, 8}, {13, 8}, kRed);
        // The shaft covers columns 6 to 10, centred on the tip's column 8. It starts in the
        // triangle's base row, so head and shaft join without a gap.
        c.Fill({6, 8, 11, 15}, kRed);
    } else {
        c.Fill({6, 2, 11, 9}, kRed);
        c.Triangle({3, 9}, {13, 9}, {8, 15}, kRed);
    }
    return c.Take();
}

// ---- List page buttons (scroll by a page), 16 by 16. ----

Bitmap PageButton(bool up) {
    // Two stacked arrowheads, in rows 3 to 7 and 8 to 12 for either direction. Unlike the field
    // buttons, this one has no bevel of its own.
    Canvas c(16, 16, kFace);
    if (up) {
        c.Triangle({7, 3}, {3, 7}, {11, 7}, kBlack);
        c.Triangle({7, 8}, {3, 12}, {11, 12}, kBlack);
    } else {
        c.Triangle({3, 3}, {11, 3}, {7, 7}, kBlack);
        c.Triangle({3, 8}, {11, 8}, {7, 12}, kBlack);
    }
    return c.Take();
}

// ---- Rich-text bars: strips of 17 by 17 images on the mask colour. ----

// A picture of the main bar drawn from a character picture: '#' black, 'w' white, 'g' grey, 'r' red,
// 'y' yellow, 'G' green, 'b' brown.
Bitmap BarArt(int left, int top, std::initializer_list<std::string_view> rows) {
    Canvas c(17, 17, kToolbarMask);
    c.Art(left, top, rows,
          {{'#', kBlack},
           {'w', kWhite},
           {'g', kGrey},
           {'r', kRed},
           {'y', kYellow},
           {'G', kGreen},
           {'b', RGB(153, 102, 51)}});
    return c.Take();
}
// A letter of the character formats, with a bar under it for the underline and the font colour.
Bitmap BarLetter(std::u16string_view letter, bool italic, COLORREF bar) {
    Canvas c(17, 17, kToolbarMask);
    // The mask colour passed as `bar` means no bar. The letter is then centred in all 17 rows;
    // with a bar it is centred in the upper 14, so that it stays clear of the bar in rows 14 and
    // 15.
    c.Text({0, 0, 17, bar == kToolbarMask ? 17 : 14}, letter, kBlack, -12, FW_BOLD, italic);
    if (bar != kToolbarMask) c.Fill({3, 14, 14, 16}, bar);
    return c.Take();
}
// Four lines of text, each (left, right) within the 13 pixels from x = 2.
Bitmap BarLines(std::initializer_list<std::pair<int, int>> lines) {
    Canvas c(17, 17, kToolbarMask);
    int y = 3;
    for (const auto& [left, right] : lines) {
        // `right` is exclusive: (0, 13) fills columns 2 to 14 and (4, 13) columns 6 to 14. The
        // four lines fall in rows 3, 6, 9 and 12.
        c.Fill({2 + left, y, 2 + right, y + 1}, kBlack);
        y += 3;
    }
    return c.Take();
}

// The replace bar's button: one letter put in place of another.
Bitmap ReplacePicture() {
    return BarArt(
        1, 1,
        {"..#............", ".#.#...........", "#...#..........", "#####..........", "#...#..........",
         "#...#....r.....", ".........rr....", "....rrrrrrrr...", ".........rr....", ".........r.....",
         "..........####.", "..........#...#", "..........####.", "..........#...#", "..........####."});
}

// Each case gives a 17 by 17 image in its left-to-right form; mirroring is left to
// DrawRichTextPicture. FormattingStrip copies 17 pixels from each of 17 rows, so a new picture
// must have this size too.
Bitmap RichTextPictureOf(RichTextPicture picture) {
    switch (picture) {
        case RichTextPicture::FindReplace:
            return BarArt(1, 1,
                          {"..#####........", ".#wwwww#.......", "#ww....w#......", "#w......#......",
                           "#w......#......", "#w......#......", "#w......#......", ".#.....#.......",
                           "..#####........", ".......##......", "........##.....", ".........##....",
                           "..........##...", "...........##..", "............#.."});
        case RichTextPicture::Import:
            return BarArt(1, 2,
                          {".......#######.", ".......#wwwww##", ".......#wwwwww#", "...#...#wwwwww#",
                           "...##..#wwwwww#", "########wwwwww#", "#########wwwww#", "########wwwwww#",
                           "...##..#wwwwww#", "...#...#wwwwww#", ".......#wwwwww#", ".......#wwwwww#",
                           ".......########"});
        case RichTextPicture::Export:
            return BarArt(1, 2,
                          {"#######........", "#wwwww##.......", "#wwwwww#.......", "#wwwwww#...#...",
                           "#wwwwww#...##..", "#wwwww#########", "#wwwwww########", "#wwwwww########",
                           "#wwwwww#...##..", "#wwwwww#...#...", "#wwwwww#.......", "#wwwwww#.......",
                           "########......."});
        case RichTextPicture::Link:
            return BarArt(1, 5,
                          {".####.....####.", "#....#...#....#", "#....#####....#", "#....#...#....#",
                           ".####.....####."});
        case RichTextPicture::Picture:
            return BarArt(1, 2,
                          {"###############", "#wwwwwwwwwwwww#", "#wwwwwwwwwyyww#", "#wwwwwwwwwyyww#",
                           "#wwwwwwwwwwwww#", "#wwwwGwwwwwwww#", "#wwwGGGwwwwwww#", "#wwGGGGGwwGwww#",
                           "#wGGGGGGGGGGGw#", "#GGGGGGGGGGGGG#", "###############"});
        case RichTextPicture::Cut:
            return BarArt(2, 1,
                          {"..#.....#..", "..#.....#..", "..##...##..", "...#...#...", "...##.##...",
                           "....###....", ".....#.....", "....#.#....", ".###...###.", "#...#.#...#",
                           "#...#.#...#", "#...#.#...#", ".###...###."});
        case RichTextPicture::Copy:
            return BarArt(2, 1,
                          {"#######....", "#wwwww#....", "#w##w#######", "#wwwww#wwwww#", "#w###w#w###w#",
                           "#wwwww#wwwww#", "#w###w#w###w#", "#wwwww#wwwww#", "#######w###w#",
                           "......#wwwww#", "......#w###w#", "......#wwwww#", "......#######"});
        case RichTextPicture::Paste:
            return BarArt(2, 1,
                          {"....###....", "bbb#www#bbb.", "b..#####..b.", "b.........b.", "b...#######",
                           "b...#wwwww#", "b...#w###w#", "b...#wwwww#", "b...#w###w#", "b...#wwwww#",
                           "bbbb#w###w#", "....#wwwww#", "....#######"});
        case RichTextPicture::FontColor:
            return BarLetter(u"A", false, kRed);
        case RichTextPicture::Bold:
            return BarLetter(u"B", false, kToolbarMask);
        case RichTextPicture::Italic:
            return BarLetter(u"I", true, kToolbarMask);
        case RichTextPicture::Underline:
            return BarLetter(u"U", false, kBlack);
        case RichTextPicture::NumberedList:
            return BarArt(2, 2,
                          {".#...........", "##...########", ".#...........", ".#...........",
                           "###..........", ".............", "###..........", "..#..########",
                           "###..........", "#............", "###.........."});
        case RichTextPicture::BulletedList:
            return BarArt(
                2, 2,
                {"##...........", "##..#########", ".............", ".............", "##...........",
                 "##..#########", ".............", ".............", "##...........", "##..#########"});
        case RichTextPicture::Indent:
            return BarArt(
                2, 2,
                {"#############", ".............", "#....########", "##...........", "###..########",
                 "##...........", "#....########", ".............", "#############"});
        case RichTextPicture::Outdent:
            return BarArt(
                2, 2,
                {"#############", ".............", "..#..########", ".##..........", "###..########",
                 ".##..........", "..#..########", ".............", "#############"});
        case RichTextPicture::AlignLeft:
            return BarLines({{0, 13}, {0, 9}, {0, 13}, {0, 9}});
        case RichTextPicture::Center:
            return BarLines({{0, 13}, {2, 11}, {0, 13}, {2, 11}});
        case RichTextPicture::AlignRight:
            return BarLines({{0, 13}, {4, 13}, {0, 13}, {4, 13}});
    }
    // Reached only for a value that matches no enumerator. It gives an empty cell of the mask
    // colour, which draws as nothing, and the strip keeps its spacing. With no default label in
    // the switch, compilers can warn about a picture that has no case.
    return Canvas(17, 17, kToolbarMask).Take();
}

// Pictures whose direction is the reading direction face the other way on right-to-left pages; letters,
// digits and the alignments (which name the sides themselves) do not.
bool MirroredRightToLeft(RichTextPicture picture) {
    switch (picture) {
        case RichTextPicture::NumberedList:
        case RichTextPicture::FontColor:
        case RichTextPicture::Bold:
        case RichTextPicture::Italic:
        case RichTextPicture::Underline:
        case RichTextPicture::AlignLeft:
        case RichTextPicture::Center:
        case RichTextPicture::AlignRight:
            return false;
        // A picture not named above is mirrored, so a new one with letters, digits or a fixed side
        // has to be added to the list.
        default:
            return true;
    }
}

// The main bar's strip: one picture per command, in the order of the bar's commands.
Bitmap FormattingStrip(bool rightToLeft) {
    Canvas c(kRichTextPictureCount * 17, 17, kToolbarMask);
    Bitmap strip = c.Take();
    for (int i = 0; i < kRichTextPictureCount; ++i) {
        // For right-to-left pages each picture is turned within its own cell. Mirroring the
        // finished strip instead would also reverse the order of the cells, and the commands would
        // get each other's pictures.
        const Bitmap picture = DrawRichTextPicture(static_cast<RichTextPicture>(i), rightToLeft);
        for (int y = 0; y < 17; ++y)
            std::copy(picture.row(y), picture.row(y) + 17, strip.row(y) + i * 17);
    }
    return strip;
}
// A colour swatch: a frame whose inside the toolbar fills with the colour (white in the mask).
Bitmap SwatchFrame() {
    Canvas c(17, 17, kToolbarMask);
    c.Frame({2, 2, 15, 15}, kGrey);
    // The inside, 3 to 13 each way, is the same rectangle that SwatchMask paints white. The two
    // must change together, or the colour would spill over the frame or leave a black rim.
    c.Fill({3, 3, 14, 14}, kBlack);
    return c.Take();
}
Bitmap SwatchMask() {
    Canvas c(17, 17, kBlack);
    c.Fill({3, 3, 14, 14}, kWhite);
    return c.Take();
}

// ---- Navigation-control arrows: a black down arrow on a tab-coloured box, lighter when hot. ----

Bitmap NavArrow(int width, int height, bool hot) {
    Canvas c(width, height, hot ? RGB(255, 255, 204) : kFace);
    c.Frame({0, 0, width, height}, kGrey);
    // The arrow is placed from the box's middle, so one function serves all the sizes: 21 by 23
    // gives the corners (7, 10), (13, 10) and (10, 13), and 14 by 14 gives (4, 6), (10, 6) and (7,
    // 9).
    const int mx = width / 2, my = height / 2;
    c.Triangle({mx - 3, my - 1}, {mx + 3, my - 1}, {mx, my + 2}, kBlack);
    return c.Take();
}

// ---- The browser check's header banner and list icons. ----

Bitmap Banner() {
    Canvas c(692, 43, kDarkBlue);
    // An orange stripe in the bottom three rows, 40 to 42. Nothing in the banner varies from left
    // to right, so its mirrored variant has the same pixels.
    c.Fill({0, 40, 692, 43}, RGB(255, 153, 0));
    return c.Take();
}
Bitmap CheckBox(bool checked) {
    Canvas c(16, 16, kKey);
    // The white inside stays opaque because the background is kKey; only the two-pixel margin
    // around the box becomes transparent.
    c.Fill({2, 2, 14, 14}, kWhite);
    c.Frame({2, 2, 14, 14}, kGrey);
    if (checked)
        c.Art(3, 4,
              {"........#.", ".......##.", "#.....##..", "##...##...", ".##.##....", "..###.....",
               "...#......"},
              {{'#', kBlack}});
    return c.Take();
}
Bitmap Tick() {
    Canvas c(16, 16, kKey);
    c.Art(1, 3,
          {"............##", "...........##.", "..........##..", "##.......##...", ".##.....##....",
           "..##...##.....", "...##.##......", "....###.......", ".....#........"},
          {{'#', kGreen}});
    return c.Take();
}
Bitmap Exclamation() {
    Canvas c(16, 16, kKey);
    c.Triangle({8, 1}, {1, 14}, {15, 14}, kRed);
    // The mark is a stroke in rows 5 to 9 and a dot in rows 11 and 12, two columns wide; row 10
    // stays red to part them.
    c.Fill({7, 5, 9, 10}, kWhite);
    c.Fill({7, 11, 9, 13}, kWhite);
    return c.Take();
}
Bitmap Cross() {
    Canvas c(16, 16, kKey);
    for (int i = 3; i < 13; ++i) {
        // Each row gets two pixels of either diagonal. Row 3 has columns 3, 4 and 11, 12; in row 7
        // both fall on columns 7 and 8, where they cross; row 12 has 12, 13 and 2, 3.
        c.Fill({i, i, i + 2, i + 1}, kRed);
        c.Fill({15 - i - 1, i, 15 - i + 1, i + 1}, kRed);
    }
    return c.Take();
}

// The control's toolbox picture (16 by 15).
Bitmap ToolboxPicture(std::u16string_view label) {
    Canvas c(16, 15, kFace);
    c.Frame({0, 0, 16, 15}, kGrey);
    c.Text({0, 0, 16, 15}, label, kDarkBlue, -9);
    return c.Take();
}

// ---- Cursors. ----

Bitmap HandCursor() {
    Canvas c(16, 22, kKey);
    c.Art(0, 0,
          {".....##.........", "....#ww#........", "....#ww#........", "....#ww#........", "....#ww###......",
           "....#ww#ww###...", "....#ww#ww#ww##.", ".##.#ww#ww#ww#w#", "#ww##wwwwwwwwwww#",
           "#www#wwwwwwwwww#", ".#wwwwwwwwwwwww#", "..#wwwwwwwwwwww#", "..#wwwwwwwwwwww#", "...#wwwwwwwwwww#",
           "...#wwwwwwwwww#.", "....#wwwwwwwww#.", "....#wwwwwwwww#.", "....###########."},
          {{'#', kBlack}, {'w', kWhite}});
    return c.Take();
}
Bitmap ResizeCursor() {
    Canvas c(21, 16, kKey);
    c.Art(0, 0,
          {"........#.#........", "........#.#........", "........#.#........", "........#.#........",
           "...#....#.#....#...", "..##....#.#....##..", ".###....#.#....###.", "####################",
           ".###....#.#....###.", "..##....#.#....##..", "...#....#.#....#...", "........#.#........",
           "........#.#........", "........#.#........", "........#.#........"},
          {{'#', kBlack}});
    return c.Take();
}

// Makes a Picture of a key-coloured bitmap: pixels of the key become 0, fully transparent, and the
// others get full alpha whatever their top byte held. The match is exact, so a blend of kKey with
// another colour would stay visible. The bitmap's pixels are copied, and the picture owns its own.
std::shared_ptr<const Picture> Keyed(const Bitmap& bitmap) {
    std::vector<uint32_t> pixels(bitmap.pixels().begin(), bitmap.pixels().end());
    for (uint32_t& pixel : pixels)
        pixel = pixel == PixelFromColor(kKey) ? 0 : (pixel | 0xFF000000);
    return std::make_shared<Picture>(bitmap.width(), bitmap.height(), std::move(pixels));
}

// ---- The cancel dialog's animated picture: a GIF89a of 262 by 7 pixels with a 32-colour table, a
// looping application extension and 12 frames (each disposal 1, delay 7, transparent index 18): the
// first frame is the whole empty bar, each following one a block of the bar filled in further along. ----

int AppendBytes(GifFileType* file, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(file->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

std::vector<uint8_t> QueryingAnimation() {
    constexpr int kWidth = 262, kHeight = 7, kFrames = 12, kTransparent = 18;
    constexpr int kBlock = 20, kStep = 23;
    // GIF colour tables have a power of two of entries, and GifMakeMapObject refuses other counts.
    // The entries not set below stay black and unused.
    std::array<GifColorType, 32> colors{};
    colors[0] = {255, 255, 255};
    colors[1] = {128, 128, 128};
    colors[2] = {212, 208, 200};
    // The blues take indices 3 to 10, from (0, 60, 200) to (140, 165, 200), clear of the
    // transparent index 18.
    for (int i = 0; i < 8; ++i)  // shades of blue for the blocks
        colors[3 + i] = {static_cast<GifByteType>(20 * i), static_cast<GifByteType>(60 + 15 * i), 200};
    colors[kTransparent] = {255, 0, 255};

    std::vector<uint8_t> out;
    int error = 0;
    // The encoder keeps the address of `out` and writes through it until it is closed, so the
    // vector must outlive `file`.
    GifFileType* file = EGifOpen(&out, AppendBytes, &error);
    if (!file) return {};
    // Extensions belong to GIF89a. This has to come before EGifPutScreenDesc, which writes the
    // file's signature.
    EGifSetGifVersion(file, true);
    ColorMapObject* map = GifMakeMapObject(32, colors.data());
    // From here on `ok` gathers the results: once a step fails, the later writes are skipped, but
    // control still reaches the close at the end.
    bool ok = map && EGifPutScreenDesc(file, kWidth, kHeight, 8, 0, map) == GIF_OK;
    // The library made its own copy of the map for the screen description, so this one can go now.
    // A null map is accepted.
    GifFreeMapObject(map);
    // Looping for ever: the application extension before the first frame.
    GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The leading 1 marks the loop block, and the other two bytes are the repeat count, low byte
    // first, where zero means without end.
    GifByteType loop[] = {1, 0, 0};
    // The format wants this order: leader, the 11-byte identifier, the data block, the trailer.
    // The identifier is an array of characters and not a string literal, so sizeof counts no
    // terminating zero.
    ok = ok && EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(file, sizeof netscape, netscape) == GIF_OK &&
         EGifPutExtensionBlock(file, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(file) == GIF_OK;
    // Disposal 1 leaves each frame standing when the next one comes, which is how the blocks add
    // up to a growing bar. The delay is in hundredths of a second, so the 12 frames take 0.84
    // seconds; then the opaque first frame clears the bar again.
    const GraphicsControlBlock control{1, false, 7, kTransparent};
    GifByteType controlBytes[4];
    const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    std::vector<GifPixelType> line;
    for (int frame = 0; frame < kFrames && ok; ++frame) {
        // The first frame is the whole empty bar; each other one a block further along it.
        const int left = frame == 0 ? 0 : 2 + (frame - 1) * kStep;
        // Frame 1 starts at column 2, frame 2 at 25, and the last, frame 11, at 232. It ends at
        // column 251, within the 262 wide screen; more frames or a wider step must keep to that.
        const int width = frame == 0 ? kWidth : kBlock;
        // A graphic control extension applies only to the image after it, so it is written again
        // before every frame.
        ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlLength), controlBytes) ==
                 GIF_OK &&
             EGifPutImageDesc(file, left, 0, width, kHeight, false, nullptr) == GIF_OK;
        line.resize(width);
        for (int y = 0; y < kHeight && ok; ++y) {
            for (int x = 0; x < width; ++x) {
                if (frame == 0)
                    line[x] = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1 ? 1 : 2;
                else
                    line[x] = y == 0 || y == kHeight - 1 || x == kBlock - 1 ? kTransparent : 3 + frame % 8;
            }
            ok = EGifPutLine(file, line.data(), width) == GIF_OK;
        }
    }
    // The close stands first in the condition so that it runs, and frees the encoder, even when an
    // earlier step failed. It also writes the GIF's end mark, so `out` is complete only after it.
    // A failure gives an empty vector.
    if (EGifCloseFile(file, &error) != GIF_OK || !ok) return {};
    return out;
}

// ---- The tables. ----

struct BitmapEntry {
    int id;
    std::function<Bitmap()> make;
};

// Built on the first call and kept; the language makes that first call thread-safe. Entries hold
// functions, not images, so nothing is drawn until its number is asked for. The search takes the
// first match, so numbers must be unique. The right-to-left hierarchy glyphs 240 to 251 follow 138
// to 150 in order, leaving out the blank 149: 138 pairs with 240, 148 with 250, 150 with 251.
const std::vector<BitmapEntry>& Bitmaps() {
    static const std::vector<BitmapEntry> table = {
        // Toolbox pictures of the registered controls.
        {101, [] { return ToolboxPicture(u"L"); }},
        {102, [] { return ToolboxPicture(u"C"); }},
        {103, [] { return ToolboxPicture(u"F"); }},
        {105, [] { return ToolboxPicture(u"#"); }},
        {107, [] { return ToolboxPicture(u"D"); }},
        {108, [] { return ToolboxPicture(u"T"); }},
        {109, [] { return ToolboxPicture(u"$"); }},
        {200, [] { return ToolboxPicture(u"P"); }},
        // Field-control buttons.
        {119, [] { return LabelButton(u"\u2026"); }},  // textarea: the larger editor
        {120, DropButton},                             // pick list
        {121, [] { return LabelButton(u"\u2026"); }},  // multi-value group
        {122, ComboButton},                            // combo and select (white transparent)
        {126, CalculatorButton},                       // number and currency
        {127, CalendarButton},                         // dates and times
        {166, [] { return LabelButton(u"T"); }},       // strip the formatting of a text-only textarea
        {253, [] { return LabelButton(u"\u2026"); }},  // edit field
        // Small arrows, white on black.
        {123, ArrowLeft},
        {124, ArrowRight},
        {125, ArrowDown},
        {182, ArrowUp},
        // The list: sort glyphs, row marker, page buttons, hierarchy glyphs.
        {131, [] { return SortGlyph(true); }},
        {133, [] { return SortGlyph(false); }},
        {136, RowMarker},
        {252, [] { return Mirror(RowMarker()); }},
        {151, [] { return PageButton(false); }},
        {152, [] { return PageButton(true); }},
        {138, VerticalLine},
        {139, [] { return Folder(kWhite, false); }},
        {140, [] { return Connector(false, false, true, -1); }},
        {141, [] { return Connector(true, false, true, -1); }},
        {142, [] { return Connector(true, true, true, -1); }},
        {143, [] { return Connector(true, false, true, 0); }},
        {144, [] { return Connector(false, false, true, 1); }},
        {145, [] { return Connector(true, false, true, 1); }},
        {146, [] { return Connector(true, true, true, 1); }},
        {147, [] { return Document(kWhite); }},
        {148, [] { return Folder(kWhite, true); }},
        {149, Blank},
        {150, [] { return Connector(true, true, true, 0); }},
        {240, [] { return Mirror(VerticalLine()); }},
        {241, [] { return Mirror(Folder(kWhite, false)); }},
        {242, [] { return Mirror(Connector(false, false, true, -1)); }},
        {243, [] { return Mirror(Connector(true, false, true, -1)); }},
        {244, [] { return Mirror(Connector(true, true, true, -1)); }},
        {245, [] { return Mirror(Connector(true, false, true, 0)); }},
        {246, [] { return Mirror(Connector(false, false, true, 1)); }},
        {247, [] { return Mirror(Connector(true, false, true, 1)); }},
        {248, [] { return Mirror(Connector(true, true, true, 1)); }},
        {249, [] { return Mirror(Document(kWhite)); }},
        {250, [] { return Mirror(Folder(kWhite, true)); }},
        {251, [] { return Mirror(Connector(true, true, true, 0)); }},
        // The tree's built-in images on blue (transparent).
        {154, [] { return Folder(kBlue, false); }},
        {155, [] { return Folder(kBlue, true); }},
        {156, [] { return Document(kBlue); }},
        {157, [] { return RedArrow(true); }},
        {158, [] { return RedArrow(false); }},
        // The rich-text bars.
        {163, [] { return FormattingStrip(false); }},
        {231, [] { return FormattingStrip(true); }},
        {164, [] { return DrawRichTextPicture(RichTextPicture::FindReplace, false); }},  // the find bar's
        {165, ReplacePicture},                                                           // the replace bar's
        {167, SwatchMask},
        {168, SwatchFrame},
        {232, [] { return Mirror(SwatchFrame()); }},
        {169, SwatchMask},
        {170, SwatchFrame},
        // Navigation-control arrows.
        {172, [] { return NavArrow(21, 23, false); }},
        {173, [] { return NavArrow(21, 23, true); }},
        {174, [] { return NavArrow(16, 18, false); }},
        {175, [] { return NavArrow(15, 20, false); }},
        {176, [] { return NavArrow(16, 18, true); }},
        {177, [] { return NavArrow(15, 20, true); }},
        {178, [] { return NavArrow(14, 14, false); }},
        {179, [] { return NavArrow(14, 14, true); }},
        // The browser check's header.
        {187, Banner},
        {195, [] { return Mirror(Banner()); }},
    };
    return table;
}

struct IconEntry {
    int id;
    std::function<Bitmap()> make;
};

// These functions must draw on a kKey background, because LoadIconResource passes their result to
// Keyed. Some numbers share a drawing, such as 183 and 188, but each still gets a handle of its
// own from SharedIcons.
const std::vector<IconEntry>& Icons() {
    static const std::vector<IconEntry> table = {
        {181, [] { return CheckBox(false); }},
        {185, [] { return CheckBox(true); }},
        {192, [] { return Mirror(CheckBox(true)); }},
        {188, Tick},
        {191, [] { return Mirror(Tick()); }},
        {186, Exclamation},
        {183, Tick},
        {193, [] { return Mirror(Tick()); }},
        {184, Cross},
    };
    return table;
}

struct CursorEntry {
    int id;
    std::function<Bitmap()> make;
    // In pixels from the image's top left corner. It is not derived from the drawing, so it has to
    // be moved by hand when the drawing is.
    POINT hotSpot;
};

// The resize cursor's hot spot (9, 7) lies between its two upright lines, in columns 8 and 10, on
// the row of the long horizontal stroke. The hand's (5, 0) is the tip of the raised finger.
const std::vector<CursorEntry>& Cursors() {
    static const std::vector<CursorEntry> table = {
        {137, ResizeCursor, {9, 7}},  // resizing a column
        {201, HandCursor, {5, 0}},    // links and tree nodes
    };
    return table;
}

}  // namespace

// The only place that decides on mirroring, used by the strips and for single pictures alike, so a
// command looks the same in either.
Bitmap DrawRichTextPicture(RichTextPicture picture, bool rightToLeft) {
    Bitmap drawn = RichTextPictureOf(picture);
    return rightToLeft && MirroredRightToLeft(picture) ? Mirror(std::move(drawn)) : drawn;
}

// Draws the image anew on every call, and the caller owns the result. A number that only the icon
// or cursor table knows gives nullopt here.
std::optional<Bitmap> LoadBitmapResource(int id) {
    for (const BitmapEntry& entry : Bitmaps())
        if (entry.id == id) return entry.make();
    return std::nullopt;
}

// Every call makes a new GDI bitmap that the caller has to delete, unlike LoadIcon, whose handles
// are shared. An unknown number gives null.
HBITMAP LoadBitmap(int id) {
    std::optional<Bitmap> bitmap = LoadBitmapResource(id);
    return bitmap ? CreateBitmapFrom(std::move(*bitmap)) : nullptr;
}

// Gives a new picture on each call; LoadIcon is the way to a shared one.
std::shared_ptr<const Picture> LoadIconResource(int id) {
    for (const IconEntry& entry : Icons())
        if (entry.id == id) return Keyed(entry.make());
    return nullptr;
}

namespace {

// The shared icons by number; a handle is the address of its picture's record.
struct SharedIcon {
    std::shared_ptr<const Picture> picture;
};

// Gives each icon number one lasting handle. Records are never removed, so a handle stays valid,
// and its address is not reused, for as long as this object lives.
class SharedIcons {
public:
    HICON Load(int id) {
        // The lock is held while the icon is drawn, so two threads asking for the same number get
        // the same handle. The mutex is not recursive: nothing called from here may come back to
        // Load or PictureOf.
        std::lock_guard lock(mutex_);
        auto found = byId_.find(id);
        if (found == byId_.end()) {
            std::shared_ptr<const Picture> picture = LoadIconResource(id);
            // An unknown number is not remembered, so the map holds only real icons.
            if (!picture) return nullptr;
            found = byId_.emplace(id, std::make_unique<SharedIcon>(SharedIcon{std::move(picture)})).first;
        }
        return reinterpret_cast<HICON>(found->second.get());
    }
    std::shared_ptr<const Picture> PictureOf(HICON icon) {
        // The handle is compared with the known addresses and never dereferenced, so a value that
        // did not come from Load gives null instead of a read through a bad pointer. The table has
        // nine icons, which keeps the search short.
        std::lock_guard lock(mutex_);
        for (const auto& [id, shared] : byId_)
            if (reinterpret_cast<HICON>(shared.get()) == icon) return shared->picture;
        return nullptr;
    }

private:
    std::mutex mutex_;
    std::map<int, std::unique_ptr<SharedIcon>> byId_;
};

// Created on first use, so LoadIcon also works when it is called during the start-up of other
// static objects.
SharedIcons& Shared() {
    static SharedIcons icons;
    return icons;
}

}  // namespace

HICON LoadIcon(int id) { return Shared().Load(id); }

std::shared_ptr<const Picture> GetIconPicture(HICON icon) {
    // A null handle is answered without taking the lock. The returned pointer shares ownership, so
    // the picture can be used after the lock is released.
    return icon ? Shared().PictureOf(icon) : nullptr;
}

// The picture is drawn again for each call and not cached, so a caller that needs the cursor often
// should keep the result.
std::optional<CursorResource> LoadCursorResource(int id) {
    for (const CursorEntry& entry : Cursors())
        if (entry.id == id) return CursorResource{Keyed(entry.make()), entry.hotSpot};
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> LoadResourceData(std::u16string_view type, int id) {
    // The type is compared without regard to case, the number exactly. The GIF is encoded on each
    // call; should that fail, the result is an empty vector and not nullopt, which means only that
    // there is no such resource.
    if (EqualsNoCase(type, u"GIFTYPE") && id == 310) return QueryingAnimation();
    return std::nullopt;
}

}  // namespace platform
