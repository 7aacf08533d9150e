/*
 * Serves as the host side of the litehtml layout engine: it answers the engine's questions about
 * fonts, pictures, addresses and the viewport, and carries out its drawing calls through GDI. The
 * engine first makes fonts and measures text with them, then draws by the keys it was given. A
 * drawing call with no device context paints nothing and, if a record list is set, leaves a record
 * of its area, box and content digest there; with a context it paints at once. Clips carry no
 * context of their own, so they use the drawing under way and must be closed in reverse order.
 */
#include "platform/page/layout_container.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/text.h"
#include "platform/gdi/display.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/text_metrics.h"
#include "platform/page/layout_images.h"
#include "platform/page/url.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// The last resort of ChooseFamily and also the name the engine is told is the default, so the two
// stay in agreement.
constexpr std::u16string_view kDefaultFamily = u"DejaVu Sans";
constexpr int kDefaultFontSize = 16;  // "medium", 12 points at 96 pixels per inch

// The defaults a browser gives the elements of the client's pages; what a page's own sheets leave alone
// looks as it would in the browser the pages were written for.
constexpr const char* kDefaultStyleSheet = R"css(
html { display: block; }
head, script, style, title, meta, link, param, base, noscript, frameset, frame, [hidden] { display: none; }
body { display: block; margin: 8px; }
div, p, form, address, blockquote, center, dl, dt, dd, ul, ol, pre, h1, h2, h3, h4, h5, h6, hr,
  fieldset, legend, article, aside, details, figcaption, figure, footer, header, hgroup, main, nav,
  section, summary { display: block; }
p, dl, blockquote, pre, ul, ol { margin-top: 1em; margin-bottom: 1em; }
blockquote { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
ul, ol { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul { list-style-type: circle; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a[href] { color: #0000ff; text-decoration: underline; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
nobr { white-space: nowrap; }
/* A line break is set in its line: the engine ends the line there, and two in a row leave an empty one. */
br { display: inline-text; }
center { text-align: center; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
hr { border: 1px inset; margin: 0.5em auto; }
img { display: inline-block; }
object, embed { display: inline-block; }
iframe { display: inline-block; width: 300px; height: 150px; border: 2px inset; }
input, select, textarea, button { display: inline-block; font-size: 13px; }
input, select, textarea { border: 2px inset; background-color: #ffffff; }
input { width: 150px; height: 16px; overflow: hidden; white-space: nowrap; }
input[type=checkbox], input[type=radio] { width: 13px; height: 13px; }
input[type=hidden] { display: none; }
textarea { width: 200px; height: 40px; }
button, input[type=button], input[type=submit], input[type=reset] {
  border: 2px outset; background-color: #d4d0c8; padding: 1px 6px; width: auto; height: auto; }
fieldset { border: 2px groove; margin: 0 2px; padding: 0.35em 0.625em 0.75em; }
)css";

// The engine carries the context as a plain integer. The drawing methods test that integer for
// zero before converting it, because zero selects the recording pass.
HDC ToHdc(litehtml::uint_ptr hdc) { return reinterpret_cast<HDC>(hdc); }

// A digest of the parts of a drawing call (FNV-1a), for its record.
class Digest {
public:
    // Each byte is mixed in by exclusive or first and multiplied after, so the order of the bytes
    // matters. The unsigned product wraps at 64 bits, as the hash intends.
    Digest& Bytes(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            value_ = (value_ ^ bytes[i]) * 1099511628211ULL;
        return *this;
    }
    // Widening to 64 bits makes every number take eight bytes, whatever type the caller passes.
    Digest& Int(int64_t value) { return Bytes(&value, sizeof value); }
    // The length goes in ahead of the characters so that neighbouring texts cannot run together:
    // "ab" then "c" digests different bytes from "a" then "bc".
    Digest& Text(std::string_view text) {
        Int(static_cast<int64_t>(text.size()));
        return Bytes(text.data(), text.size());
    }
    // The four components are copied out one by one, so only they enter the digest and not
    // whatever else the colour structure holds.
    Digest& Color(const litehtml::web_color& color) {
        const unsigned char parts[] = {color.red, color.green, color.blue, color.alpha};
        return Bytes(parts, sizeof parts);
    }
    Digest& Border(const litehtml::border& border) {
        return Int(border.width).Int(border.style).Color(border.color);
    }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 14695981039346656037ULL;
};

// The alpha is dropped here, so callers that care about transparency ask IsPainted first.
COLORREF ToColorRef(const litehtml::web_color& color) { return RGB(color.red, color.green, color.blue); }

RECT ToRect(const litehtml::position& pos) { return EngineRect(pos); }

// Where a call whose pixels are not bounded by its box may draw.
constexpr RECT kAnywhere{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};

// A positive amount grows the rectangle on all four sides. Recorded text uses it because glyphs
// can reach past the box the layout gave them.
RECT Inflate(const RECT& rect, int by) {
    return RECT{rect.left - by, rect.top - by, rect.right + by, rect.bottom + by};
}

// Colours with an alpha below one half are left out: the pages have no translucent paint, and an
// engine default of "transparent" must not come out black.
bool IsPainted(const litehtml::web_color& color) { return color.alpha >= 0x80; }

void Fill(HDC hdc, const RECT& rect, COLORREF color) {
    // Empty and inverted rectangles draw nothing. Callers lean on this: a groove one pixel wide
    // has an outer half of zero width and passes it here all the same.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(color));
    FillRect(hdc, &rect, brush.get());
}

// The product is clamped before it is cut to an integer, so a component stays within 0 to 255 for
// any factor: 200 at 0.5 becomes 100, and 200 at 2 becomes 255.
COLORREF Shade(COLORREF color, double factor) {
    const auto scale = [factor](int part) { return static_cast<int>(std::clamp(part * factor, 0.0, 255.0)); };
    return RGB(scale(GetRValue(color)), scale(GetGValue(color)), scale(GetBValue(color)));
}

// The part of the box that the context lets through: what a drawing made piece by piece walks, so that
// its pieces are as many as the pixels it shows, however large the page made the box.
RECT Shown(HDC hdc, const RECT& box) {
    RECT clip{};
    // With nothing left to draw on, the result is an empty rectangle, which makes the callers'
    // loops run zero times or return early.
    if (GetClipBox(hdc, &clip) == NULLREGION) return RECT{};
    return IntersectRect(box, clip);
}

// A filled circle, drawn a row at a time, for list markers.
void FillCircle(HDC hdc, const RECT& box, COLORREF color, bool hollow) {
    // The shorter side sets the radius, so a box that is not square holds a centred circle rather
    // than an ellipse.
    const double radius = std::min(box.right - box.left, box.bottom - box.top) / 2.0;
    const double cx = (box.left + box.right) / 2.0;
    const double cy = (box.top + box.bottom) / 2.0;
    // Only the rows are limited to what shows; the centre and radius still come from the whole
    // box, so a partly hidden marker keeps its shape.
    const RECT shown = Shown(hdc, box);
    for (int y = shown.top; y < shown.bottom; ++y) {
        // Each row is measured at its pixel centre. In a box 8 by 8 at the origin, row 0 has dy =
        // -3.5 and half = 1.94, which rounds to the span from 2 to 6, four pixels wide.
        const double dy = y + 0.5 - cy;
        // Rows beyond the circle occur when the box is taller than wide. Skipping them also keeps
        // the square root below from a negative argument.
        if (std::abs(dy) > radius) continue;
        const double half = std::sqrt(radius * radius - dy * dy);
        const int left = static_cast<int>(std::lround(cx - half));
        const int right = static_cast<int>(std::lround(cx + half));
        // A hollow circle still fills its rows near the top and bottom, where the outline runs
        // almost level and two end pixels would leave a gap. With radius 4 that means rows more
        // than 2.5 from the centre; the others get one pixel at each end.
        if (!hollow || std::abs(dy) > radius - 1.5) {
            Fill(hdc, {left, y, right, y + 1}, color);
        } else {
            Fill(hdc, {left, y, left + 1, y + 1}, color);
            Fill(hdc, {right - 1, y, right, y + 1}, color);
        }
    }
}

enum class Side { Left, Top, Right, Bottom };

// The band of one side of a border box, `from` to `to` pixels in from the outer edge.
RECT Band(const RECT& box, Side side, int from, int to) {
    // The band is also shortened by `from` at both ends, so bands at different depths form nested
    // rings. For a box 100 by 50 at the origin, the top band from 0 to 2 is {0, 0, 100, 2} and
    // from 2 to 4 it is {2, 2, 98, 4}. Bands of adjoining sides overlap at the corners.
    switch (side) {
        case Side::Left:
            return {box.left + from, box.top + from, box.left + to, box.bottom - from};
        case Side::Top:
            return {box.left + from, box.top + from, box.right - from, box.top + to};
        case Side::Right:
            return {box.right - to, box.top + from, box.right - from, box.bottom - from};
        case Side::Bottom:
            return {box.left + from, box.bottom - to, box.right - from, box.bottom - from};
    }
    // Reached only by a value that is none of the four sides; the empty rectangle then draws
    // nothing.
    return {};
}

// Dots or dashes along a band: pieces `length` long with gaps of `gap`, from the band's start; only those
// the context shows are drawn.
void FillBroken(HDC hdc, const RECT& band, bool horizontal, int length, int gap, COLORREF color) {
    const RECT shown = Shown(hdc, band);
    if (IsRectEmpty(shown)) return;
    // The sums are done in 64 bits because the band may start far outside the visible part. The
    // period must not be zero; DrawBorderSide ensures that by leaving early when the width is not
    // positive.
    const int64_t period = int64_t{length} + gap;
    const int64_t bandStart = horizontal ? band.left : band.top;
    // Whole periods hidden before the visible part are stepped over by division instead of being
    // looped through. With pieces of 2 and gaps of 2, a band from 0 that shows from 25 skips 6
    // periods and starts at 24.
    const int64_t skipped = ((horizontal ? shown.left : shown.top) - bandStart) / period;
    // The start is counted from the band and not from the visible part, so a partial repaint puts
    // its pieces exactly where a full one does. The first piece may begin before the visible part;
    // the context's clip cuts it.
    const int start = static_cast<int>(bandStart + skipped * period);
    const int end = horizontal ? shown.right : shown.bottom;
    for (int at = start; at < end; at += length + gap) {
        // The last piece is cut at the end of the visible band, so a dash does not run on past the
        // corner.
        const int stop = std::min(at + length, end);
        Fill(hdc, horizontal ? RECT{at, band.top, stop, band.bottom} : RECT{band.left, at, band.right, stop},
             color);
    }
}

void DrawBorderSide(HDC hdc, const RECT& box, Side side, const litehtml::border& border) {
    // The limit keeps a huge width from the page within the range the engine's coordinates are
    // held to, as the box's edges already are.
    const int width = std::min(border.width, kFarthest);
    if (width <= 0 || !IsPainted(border.color)) return;
    const COLORREF color = ToColorRef(border.color);
    const bool leftOrTop = side == Side::Left || side == Side::Top;
    const bool horizontal = side == Side::Top || side == Side::Bottom;
    // The three-dimensional styles light the box from the top left, as the platform's controls are.
    const COLORREF dark = Shade(color, 0.5);
    // Half of black is still black, so a black relief border would have no lit side. Light grey
    // stands in for the lit colour in that case.
    const COLORREF light = color == RGB(0, 0, 0) ? RGB(192, 192, 192) : color;
    switch (border.style) {
        case litehtml::border_style_none:
        case litehtml::border_style_hidden:
            return;
        case litehtml::border_style_dotted:
            FillBroken(hdc, Band(box, side, 0, width), horizontal, width, width, color);
            return;
        case litehtml::border_style_dashed:
            // Dashes are three times as long as the gaps: a border 2 pixels wide gets dashes of 6
            // and gaps of 2. Dots above use the width for both.
            FillBroken(hdc, Band(box, side, 0, width), horizontal, 3 * width, width, color);
            return;
        case litehtml::border_style_double: {
            // Each line takes a third of the width, rounded down, and the gap gets the rest: width
            // 5 gives lines of 1 with 3 between. Below 3 there is no room for a gap, so a single
            // line one pixel wide is drawn.
            const int line = std::max(width / 3, 1);
            Fill(hdc, Band(box, side, 0, line), color);
            if (width >= 3) Fill(hdc, Band(box, side, width - line, width), color);
            return;
        }
        case litehtml::border_style_inset:
        case litehtml::border_style_outset: {
            const bool inset = border.style == litehtml::border_style_inset;
            // The comparison covers both styles at once. Inset has its left and top sides dark and
            // the others light; for outset both tests flip and so do the shades.
            Fill(hdc, Band(box, side, 0, width), leftOrTop == inset ? dark : light);
            return;
        }
        case litehtml::border_style_groove:
        case litehtml::border_style_ridge: {
            const bool groove = border.style == litehtml::border_style_groove;
            // An odd width gives the extra pixel to the inner half: width 5 splits into 2 outside
            // and 3 inside. The two halves take opposite shades, which makes the edge look cut in
            // or raised.
            const int half = width / 2;
            Fill(hdc, Band(box, side, 0, half), leftOrTop == groove ? dark : light);
            Fill(hdc, Band(box, side, half, width), leftOrTop == groove ? light : dark);
            return;
        }
        // Solid leaves the switch for the plain fill below, as does any style value the switch
        // does not list.
        case litehtml::border_style_solid:
            break;
    }
    Fill(hdc, Band(box, side, 0, width), color);
}

// One family name of a font-family list, without quotes and surrounding blanks.
std::string_view TrimFamily(std::string_view name) {
    // Quotes and blanks count alike, so they come off in any mixture at either end, while blanks
    // inside a name such as DejaVu Sans stay.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    return name;
}

}  // namespace

// The argument is 64 bits wide so that callers can add positions, sizes and offsets without
// overflow and have only the finished sum limited.
int32_t EngineCoordinate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kFarthest, kFarthest));
}

// The right and bottom edges are computed from the unlimited position, not from the limited left
// and top. A box that starts 100 beyond the negative limit and is 200 wide therefore still ends
// 100 inside it, where its real edge lies.
RECT EngineRect(const litehtml::position& pos, int64_t dx, int64_t dy) {
    return RECT{EngineCoordinate(pos.x + dx), EngineCoordinate(pos.y + dy),
                EngineCoordinate(int64_t{pos.x} + pos.width + dx),
                EngineCoordinate(int64_t{pos.y} + pos.height + dy)};
}

// What one engine font needs: the GDI handle for drawing, the LOGFONT for measuring and for the
// digest, and the metrics for finding the baseline. The overline flag is kept apart because
// LOGFONT has no field for it. The handle is owned here and goes with the record.
struct PageContainer::Font {
    UniqueGdiObject<HFONT> handle;
    LOGFONT logFont;
    TEXTMETRIC metrics;
    bool overline = false;
};

PageContainer::PageContainer(PageContainerHost host) : host_(std::move(host)) {}

PageContainer::~PageContainer() = default;

const char* PageContainer::DefaultStyleSheet() { return kDefaultStyleSheet; }

// Walks the comma-separated list and returns the first family that can be used. A generic name is
// replaced by its fixed family if that one is installed; otherwise the name is tried as it stands
// before the search moves on.
std::u16string PageContainer::ChooseFamily(std::string_view familyList) {
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 3> kGeneric = {{
        {u"serif", u"DejaVu Serif"},
        {u"sans-serif", u"DejaVu Sans"},
        {u"monospace", u"DejaVu Sans Mono"},
    }};
    size_t start = 0;
    // The test includes equality so that an empty list still makes one pass, finds an empty name
    // and falls through to the default. For "Arial, serif" the starts are 0 and 6, and the next
    // one, 13, is past the length of 12.
    while (start <= familyList.size()) {
        size_t end = familyList.find(',', start);
        if (end == std::string_view::npos) end = familyList.size();
        const std::u16string family = FromUtf8(TrimFamily(familyList.substr(start, end - start)));
        start = end + 1;
        if (family.empty()) continue;
        for (const auto& [generic, fixed] : kGeneric) {
            if (EqualsNoCase(family, generic) && IsFontFamilyInstalled(fixed, ANSI_CHARSET))
                return std::u16string(fixed);
        }
        if (IsFontFamilyInstalled(family, ANSI_CHARSET)) return family;
    }
    // The default is returned without asking whether it is installed, so the caller gets a name in
    // every case.
    return std::u16string(kDefaultFamily);
}

litehtml::uint_ptr PageContainer::create_font(const char* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    // make_unique value-initialises the record, so the LOGFONT fields that are not set below hold
    // definite values instead of leftovers. The digest over the structure's raw bytes depends on
    // that.
    auto font = std::make_unique<Font>();
    LOGFONT& logFont = font->logFont;
    // A negative height asks GDI for a character height, which matches a CSS font size; a positive
    // one would mean the cell height. The lower bound of 1 matters because a height of zero asks
    // for GDI's default size.
    logFont.lfHeight = -std::max(size, 1);
    logFont.lfWeight = weight;
    logFont.lfItalic = italic == litehtml::fontStyleItalic;
    logFont.lfUnderline = (decoration & litehtml::font_decoration_underline) != 0;
    logFont.lfStrikeOut = (decoration & litehtml::font_decoration_linethrough) != 0;
    const std::u16string family = ChooseFamily(faceName ? faceName : "");
    // At most LF_FACESIZE - 1 characters are copied, so the last place keeps its terminating null
    // and a longer name is cut.
    std::copy_n(family.begin(), std::min<size_t>(family.size(), LF_FACESIZE - 1), logFont.lfFaceName);
    font->overline = (decoration & litehtml::font_decoration_overline) != 0;
    // Measured from the same LOGFONT that text_width uses later, so line heights and text widths
    // come from one source.
    font->metrics = CurrentTextMeasurer().Metrics(logFont);
    font->handle.reset(CreateFontIndirect(&logFont));
    if (fm) {
        fm->ascent = font->metrics.tmAscent;
        fm->descent = font->metrics.tmDescent;
        fm->height = font->metrics.tmHeight;
        // The measurer gives no x-height; half the em is close for the families the pages use.
        fm->x_height = std::max(size / 2, 1);
        // Spaces need drawing only when a line runs through, under or over the text; without them
        // it would break between words.
        fm->draw_spaces = logFont.lfUnderline || logFont.lfStrikeOut || font->overline;
    }
    // The handle's value doubles as the engine's key. It has to be read before the record is moved
    // into the map on the next line.
    const auto key = reinterpret_cast<litehtml::uint_ptr>(font->handle.get());
    fonts_[key] = std::move(font);
    return key;
}

// Erasing the record also frees its GDI handle. Afterwards the key measures as zero width and
// draws nothing; an unknown key is ignored.
void PageContainer::delete_font(litehtml::uint_ptr font) { fonts_.erase(font); }

int PageContainer::text_width(const char* text, litehtml::uint_ptr font) {
    const auto found = fonts_.find(font);
    if (found == fonts_.end() || !text) return 0;
    return CurrentTextMeasurer().Width(found->second->logFont, FromUtf8(text));
}

void PageContainer::draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr font,
                              litehtml::web_color color, const litehtml::position& pos) {
    // An unknown font, missing text or an unpainted colour ends the call before the choice of
    // pass, so such text leaves no record either.
    const auto found = fonts_.find(font);
    if (found == fonts_.end() || !text || !IsPainted(color)) return;
    const Font& chosen = *found->second;
    if (!hdc) {  // a pass that only finds where things go
        if (records_) {
            static_assert(sizeof(LOGFONT) == 5 * sizeof(int) + 8 + sizeof(LOGFONT::lfFaceName),
                          "LOGFONT has no padding, so equal fonts digest alike");
            const RECT box = ToRect(pos);
            // The record holds two rectangles: first the area its pixels may reach, then the box
            // itself. The digest opens with a letter for the kind of call, here 't' and elsewhere
            // 'm', 'b' or 'r', so that different kinds with similar content are told apart.
            records_->push_back({PaintRecord::Kind::Draw, Inflate(box, kTextInkMargin), box,
                                 Digest()
                                     .Int('t')
                                     .Text(text)
                                     .Bytes(&chosen.logFont, sizeof chosen.logFont)
                                     .Int(chosen.overline)
                                     .Color(color)
                                     .Value()});
        }
        return;
    }
    const HDC dc = ToHdc(hdc);
    // Restoring the saved state at the end takes the font back out of the context. It must not
    // stay selected, since delete_font may free the handle later.
    const int saved = SaveDC(dc);
    SelectObject(dc, chosen.handle.get());
    SetTextColor(dc, ToColorRef(color));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    const RECT box = ToRect(pos);
    // With baseline alignment, y is the baseline, found by going up from the bottom of the box by
    // the descent: a bottom at 40 and a descent of 4 put it at 36.
    TextOut(dc, box.left, box.bottom - chosen.metrics.tmDescent, FromUtf8(text));
    // GDI underlines and strikes out by itself through the LOGFONT, but has no overline, so a line
    // one pixel high is filled along the top of the box.
    if (chosen.overline) Fill(dc, {box.left, box.top, box.right, box.top + 1}, ToColorRef(color));
    RestoreDC(dc, saved);
}

// The engine converts pt, pc, in, cm and mm through here, handing over any int a page's length gives (the
// smallest one for a length past the int's range): the pixels are held to the range of its coordinates.
int PageContainer::pt_to_px(int pt) const {
    // The arithmetic is in floating point, so the product cannot overflow an int before it is
    // divided. At 96 pixels per inch, 12 points give 16 and 10 points give 13, rounded from 13.33.
    return EngineCoordinate(
        std::llround(static_cast<double>(pt) * CurrentDisplaySettings().pixelsPerInch / 72.0));
}

int PageContainer::get_default_font_size() const { return kDefaultFontSize; }

const char* PageContainer::get_default_font_name() const {
    // The static string outlives the call, so the pointer handed to the engine stays valid.
    static const std::string name = ToUtf8(kDefaultFamily);
    return name.c_str();
}

void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    if (!hdc) {  // a pass that only finds where things go
        if (records_) {
            // A marker's picture is drawn at its own size from the marker's corner, which may pass the box.
            records_->push_back({PaintRecord::Kind::Draw,
                                 marker.image.empty() ? ToRect(marker.pos) : kAnywhere, ToRect(marker.pos),
                                 Digest()
                                     .Int('m')
                                     .Text(marker.image)
                                     .Text(marker.baseurl ? marker.baseurl : "")
                                     .Int(marker.marker_type)
                                     .Color(marker.color)
                                     .Value()});
        }
        return;
    }
    const HDC dc = ToHdc(hdc);
    // A marker with a picture never falls back to a drawn shape: when the picture cannot be had,
    // nothing appears.
    if (!marker.image.empty()) {
        if (!host_.images) return;
        const std::shared_ptr<const Picture> picture =
            host_.images->Get(Resolve(marker.image, marker.baseurl ? marker.baseurl : ""));
        if (picture) {
            const RECT box = ToRect(marker.pos);
            DrawPicture(dc, *picture,
                        {box.left, box.top, box.left + picture->width(), box.top + picture->height()});
        }
        return;
    }
    const COLORREF color = ToColorRef(marker.color);
    const RECT box = ToRect(marker.pos);
    switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            FillCircle(dc, box, color, true);
            break;
        case litehtml::list_style_type_disc:
            FillCircle(dc, box, color, false);
            break;
        case litehtml::list_style_type_square:
            Fill(dc, box, color);
            break;
        default:
            break;  // numbered markers are drawn as text by the engine
    }
}

void PageContainer::load_image(const char* src, const char* baseurl, bool) {
    // The result is dropped; the call only asks the image store for the picture. It resolves the
    // address as get_image_size and the drawing calls do, so all of them ask for the same one.
    if (host_.images && src) (void)host_.images->Get(Resolve(src, baseurl ? baseurl : ""));
}

void PageContainer::get_image_size(const char* src, const char* baseurl, litehtml::size& size) {
    // Set first, so every early way out, including a picture that is not available, reports zero
    // by zero.
    size.width = size.height = 0;
    if (!host_.images || !src) return;
    if (const auto picture = host_.images->Get(Resolve(src, baseurl ? baseurl : ""))) {
        size.width = picture->width();
        size.height = picture->height();
    }
}

namespace {

// A repeated picture smaller than this along a direction it repeats in is drawn from a larger copy of it,
// repeated this far or more in that direction: one draw per few pixels would make a paint cost as much as
// thousands of pictures.
constexpr int kLeastTileSide = 64;

// The picture repeated `across` times along and `down` times down, as one picture.
std::shared_ptr<const Picture> Repeated(const Picture& picture, int across, int down) {
    const int width = picture.width() * across;
    const int height = picture.height() * down;
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(picture.Pixel(x % picture.width(), y % picture.height()));
    return std::make_shared<const Picture>(width, height, std::move(pixels));
}

}  // namespace

void PageContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& background) {
    if (!hdc) {  // a pass that only finds where things go
        // The reachable area is the clip box, since both the colour and the tiles are kept within
        // it, while the box on record is the border box.
        if (records_)
            records_->push_back({PaintRecord::Kind::Draw, ToRect(background.clip_box),
                                 ToRect(background.border_box),
                                 Digest()
                                     .Int('b')
                                     .Color(background.color)
                                     .Text(background.image)
                                     .Text(background.baseurl)
                                     .Int(background.image_size.width)
                                     .Int(background.image_size.height)
                                     .Int(background.repeat)
                                     .Int(background.position_x)
                                     .Int(background.position_y)
                                     .Value()});
        return;
    }
    const HDC dc = ToHdc(hdc);
    const RECT clip = ToRect(background.clip_box);
    // The colour goes down before the picture, so it shows where the picture is see-through or
    // does not reach, and also when there is no picture.
    if (IsPainted(background.color)) Fill(dc, clip, ToColorRef(background.color));
    if (background.image.empty() || !host_.images) return;
    std::shared_ptr<const Picture> picture = host_.images->Get(Resolve(background.image, background.baseurl));
    int width = background.image_size.width;
    int height = background.image_size.height;
    // The sizes serve below as divisors and as loop steps, so zero or less must not get through.
    if (!picture || width <= 0 || height <= 0) return;

    // Tiles from the image's place outwards to cover the part of the clip box that shows, in the
    // directions it repeats: as many as the pixels shown need, however large the page made the box.
    const RECT shown = Shown(dc, clip);
    if (IsRectEmpty(shown)) return;
    const bool repeatX = background.repeat == litehtml::background_repeat_repeat ||
                         background.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatY = background.repeat == litehtml::background_repeat_repeat ||
                         background.repeat == litehtml::background_repeat_repeat_y;
    // A copy that holds whole repeats keeps the tiles' places.
    const int across = repeatX && width < kLeastTileSide ? (kLeastTileSide + width - 1) / width : 1;
    // Rounded up so that the copy reaches at least 64 pixels: a height of 10 gives (64 + 9) / 10 =
    // 7 repeats, 70 pixels in all.
    const int down = repeatY && height < kLeastTileSide ? (kLeastTileSide + height - 1) / height : 1;
    // Only a picture drawn at its own size is enlarged, because the copy is made pixel for pixel.
    // A scaled one is tiled singly at its requested size. After the change, width and height are
    // the step between the larger tiles.
    if ((across > 1 || down > 1) && picture->width() == width && picture->height() == height) {
        picture = Repeated(*picture, across, down);
        width *= across;
        height *= down;
    }
    // The last tile at or before `start` of those `step` apart through `place`.
    const auto firstTile = [](int64_t place, int64_t start, int64_t step) {
        // Division cuts toward zero, so a positive remainder needs one more step back. With start
        // 20 and step 10, place 25 gives 1 and tile 15; place 5 gives -1 and also tile 15.
        const int64_t behind = (place - start) / step + ((place - start) % step > 0 ? 1 : 0);
        return place - behind * step;
    };
    const int64_t left =
        repeatX ? firstTile(background.position_x, shown.left, width) : background.position_x;
    const int64_t top = repeatY ? firstTile(background.position_y, shown.top, height) : background.position_y;
    // Without repeating, an end one past the start makes the loop below run exactly once.
    const int64_t right = repeatX ? shown.right : left + 1;
    const int64_t bottom = repeatY ? shown.bottom : top + 1;
    // A picture that does not repeat may lie outside what shows.
    if (left + width <= shown.left || left >= shown.right || top + height <= shown.top || top >= shown.bottom)
        return;

    // Tiles at the edges reach past the visible part of the clip box, so the context is narrowed
    // to it, and the narrowing is undone after the last tile.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, shown.left, shown.top, shown.right, shown.bottom);
    // The counters are 64 bits wide so that stepping beyond the last tile cannot overflow.
    for (int64_t y = top; y < bottom; y += height) {
        for (int64_t x = left; x < right; x += width)
            DrawPicture(dc, *picture,
                        {static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + width),
                         static_cast<int>(y + height)});
    }
    RestoreDC(dc, saved);
}

void PageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                 const litehtml::position& box, bool) {
    if (!hdc) {  // a pass that only finds where things go
        if (records_)
            records_->push_back({PaintRecord::Kind::Draw, ToRect(box), ToRect(box),
                                 Digest()
                                     .Int('r')
                                     .Border(borders.top)
                                     .Border(borders.bottom)
                                     .Border(borders.left)
                                     .Border(borders.right)
                                     .Value()});
        return;
    }
    const HDC dc = ToHdc(hdc);
    const RECT outer = ToRect(box);
    // The sides overlap at the corners, so the order decides who owns them: left and right are
    // drawn last and cover the ends of top and bottom.
    DrawBorderSide(dc, outer, Side::Top, borders.top);
    DrawBorderSide(dc, outer, Side::Bottom, borders.bottom);
    DrawBorderSide(dc, outer, Side::Left, borders.left);
    DrawBorderSide(dc, outer, Side::Right, borders.right);
}

void PageContainer::set_caption(const char*) {}

void PageContainer::set_base_url(const char* baseUrl) {
    // The new base is itself resolved against the present one, so it may be relative. It replaces
    // the host's base, and later calls to Resolve start from it; an empty or missing one changes
    // nothing.
    if (baseUrl && *baseUrl) host_.baseUrl = ResolveUrl(host_.baseUrl, FromUtf8(baseUrl));
}

void PageContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

// Links are followed by the page model (a click on the element), not by the layout.
void PageContainer::on_anchor_click(const char*, const litehtml::element::ptr&) {}

void PageContainer::set_cursor(const char*) {}

void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform transform) {
    // The case is changed on UTF-16 text because a letter outside ASCII takes several bytes in the
    // engine's UTF-8.
    std::u16string wide = FromUtf8(text);
    switch (transform) {
        case litehtml::text_transform_uppercase:
            wide = ToUpper(wide);
            break;
        case litehtml::text_transform_lowercase:
            wide = ToLower(wide);
            break;
        case litehtml::text_transform_capitalize:
            // Only the first character of the string changes; later words within the same string
            // keep their case.
            if (!wide.empty()) wide[0] = ToUpper(wide[0]);
            break;
        case litehtml::text_transform_none:
            // Returns without converting back, so the engine's text stays byte for byte as it was.
            return;
    }
    text = ToUtf8(wide);
}

void PageContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                               litehtml::tstring& baseurl) {
    // The address is worked out first because both the text and the base are overwritten below.
    const std::u16string address = Resolve(url, baseurl);
    text.clear();
    // The text is already cleared, so a sheet that cannot be had counts as an empty one.
    if (host_.styleSheet) {
        if (const std::optional<std::u16string> sheet = host_.styleSheet(address)) text = ToUtf8(*sheet);
    }
    // The base becomes the sheet's own address, so references inside the sheet resolve against the
    // sheet and not against the page.
    baseurl = ToUtf8(address);
}

void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool validX,
                             bool validY) {
    // The engine names no context here: the clip goes onto the one of the drawing under way.
    clips_.push_back(drawing_);
    if (!drawing_) {
        if (records_) {
            const RECT box = ToRect(pos);
            // A direction that is not valid is left unbounded in the record, so the clip limits
            // only the other one.
            const RECT area{validX ? box.left : kAnywhere.left, validY ? box.top : kAnywhere.top,
                            validX ? box.right : kAnywhere.right, validY ? box.bottom : kAnywhere.bottom};
            records_->push_back({PaintRecord::Kind::Clip, area, area, 0});
        }
        return;
    }
    // One saved state goes with each entry on the stack; del_clip returns to it. The drawing
    // methods restore their own saves before they end, so this one is the latest again when the
    // clip closes.
    SaveDC(drawing_);
    RECT box;
    // Starting from the present clip box leaves a direction that is not valid as it was, and the
    // maxima and minima below can only make the area smaller.
    GetClipBox(drawing_, &box);
    const RECT clip = ToRect(pos);
    if (validX) {
        box.left = std::max(box.left, clip.left);
        box.right = std::min(box.right, clip.right);
    }
    if (validY) {
        box.top = std::max(box.top, clip.top);
        box.bottom = std::min(box.bottom, clip.bottom);
    }
    IntersectClipRect(drawing_, box.left, box.top, box.right, box.bottom);
}

void PageContainer::del_clip() {
    if (clips_.empty()) return;
    // The stacked entry, not the present drawing_, decides between a closing record and a restore,
    // so each clip ends in the way it began.
    if (!clips_.back() && records_) records_->push_back({PaintRecord::Kind::EndClip, {}, {}, 0});
    if (const HDC dc = clips_.back()) RestoreDC(dc, -1);
    clips_.pop_back();
}

void PageContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, host_.viewport.cx, host_.viewport.cy);
}

std::shared_ptr<litehtml::element> PageContainer::create_element(
    const char* tag, const litehtml::string_map& attributes,
    const std::shared_ptr<litehtml::document>& document) {
    // With litehtml, a null result means the engine creates its own element for the tag, so a host
    // without this callback still gets its pages laid out.
    if (!host_.createElement || !tag) return nullptr;
    return host_.createElement(tag, attributes, document);
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = host_.viewport.cx;
    media.height = host_.viewport.cy;
    // The device size is that of the whole screen, while width and height above are the page's
    // viewport; media queries can ask for either.
    media.device_width = GetSystemMetrics(SM_CXSCREEN);
    media.device_height = GetSystemMetrics(SM_CYSCREEN);
    // Media queries count colour in bits per component; the zeros after it mean no palette and not
    // a monochrome device.
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = CurrentDisplaySettings().pixelsPerInch;
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

std::u16string PageContainer::Resolve(std::string_view reference, std::string_view base) const {
    // A given base may be relative itself, so it is resolved against the page's base before the
    // reference is resolved against it. With an empty base the page's own is used directly.
    const std::u16string from = base.empty() ? host_.baseUrl : ResolveUrl(host_.baseUrl, FromUtf8(base));
    return ResolveUrl(from, FromUtf8(reference));
}

}  // namespace platform
