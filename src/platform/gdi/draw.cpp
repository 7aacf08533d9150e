// Filling, framing, lines, edges and copies between bitmaps. These are written pixel by pixel rather than
// through cairo: they are simple, and their results must be exact (a mask is only a mask when every pixel
// is either in or out).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {

using detail::DeviceContext;
using detail::FindDC;

namespace {

// Draws fills, frames, lines, edges and bitmap copies straight into the surface of a device
// context, using the pen, brush, colours and clip held in its state. The public calls look the
// context up with FindDC and fail when there is none. Shapes are worked out in logical coordinates
// and go through FillLogical, which maps them to the device; copies and pattern fills go through
// Blit, which maps both rectangles itself. A call that draws then hands a DrawOperation in logical
// coordinates to Record. MoveToEx and LineTo share the context's current position, so a line
// starts where the last of them left it.
DrawOperation Operation(std::string call, const RECT& rect, COLORREF color) {
    DrawOperation operation;
    operation.call = std::move(call);
    operation.rect = rect;
    operation.color = color;
    return operation;
}

// The colour a solid brush handle stands for: a brush object, or a system colour given as its index + 1.
std::optional<COLORREF> BrushColor(HBRUSH brush) {
    // Values from 1 to kSystemColorCount are not objects: 1 stands for system colour 0, 2 for
    // system colour 1. They must be tested before the object lookup.
    const auto value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= static_cast<uintptr_t>(kSystemColorCount))
        return GetSysColor(static_cast<int>(value - 1));
    const auto found = detail::FindObject(brush);
    const auto* data = found ? std::get_if<detail::BrushData>(&found->data) : nullptr;
    // An unknown handle, an object that is not a brush and a null brush all give no colour, which
    // the callers take as nothing to paint.
    if (!data || data->style == BS_NULL) return std::nullopt;
    return data->color;
}

// A band of the pen's width along a logical rectangle that is one pixel thick.
void FillLogical(DeviceContext& dc, const RECT& logical, uint32_t pixel) {
    detail::FillDevice(dc, dc.ToDevice(logical), pixel);
}

// Paints a square of the pen's width about the point. At x = 10 a width of 3 covers 9 to 11 and a
// width of 2 covers 9 and 10, so an even width leans left and up.
void PlotLogical(DeviceContext& dc, int x, int y, int width, uint32_t pixel) {
    const int from = width / 2;
    FillLogical(dc, {x - from, y - from, x - from + width, y - from + width}, pixel);
}

// Whether the n-th pixel of a line is drawn by the pen's style.
bool PenCovers(int style, int n) {
    switch (style) {
        case PS_DASH:
            // 18 pixels on and 6 off; n starts at 0, so a line begins with a dash.
            return n % 24 < 18;
        case PS_DOT:
            return n % 6 < 3;
        default:
            return true;
    }
}

void DrawLine(DeviceContext& dc, POINT from, POINT to) {
    const detail::PenData& pen = dc.state.penData;
    if (pen.style == PS_NULL) return;
    const int width = std::max(pen.width, 1);
    const uint32_t pixel = PixelFromColor(pen.color);
    // Only a pen one pixel wide shows its style; a wider dashed or dotted pen draws solid.
    const bool styled = pen.style != PS_SOLID && width == 1;
    // A solid horizontal or vertical line is one rectangle, with the same offset across its width
    // as PlotLogical gives.
    if (!styled && (from.y == to.y || from.x == to.x)) {
        const int offset = width / 2;
        if (from.y == to.y) {
            // The end point is left out in both directions: from 2 to 6 covers 2 to 5, and from 6
            // to 2 covers 3 to 6. Equal points give an empty rectangle.
            const int left = to.x >= from.x ? from.x : to.x + 1;
            const int right = to.x >= from.x ? to.x : from.x + 1;
            FillLogical(dc, {left, from.y - offset, right, from.y - offset + width}, pixel);
        } else {
            const int top = to.y >= from.y ? from.y : to.y + 1;
            const int bottom = to.y >= from.y ? to.y : from.y + 1;
            FillLogical(dc, {from.x - offset, top, from.x - offset + width, bottom}, pixel);
        }
        return;
    }
    // Bresenham, leaving out the last point.
    int x = from.x, y = from.y;
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    // dy is kept negative, so the error is the sum of both terms. From (0,0) to (3,1) it starts at
    // 2 and the points drawn are (0,0), (1,0) and (2,1).
    int error = dx + dy;
    // n counts the steps along the line, gaps included, because PenCovers needs the place in the
    // pattern and not the number of pixels drawn.
    for (int n = 0; x != to.x || y != to.y; ++n) {
        if (!styled || PenCovers(pen.style, n)) PlotLogical(dc, x, y, width, pixel);
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

// A frame of the given thickness just inside the rectangle.
void FrameLogical(DeviceContext& dc, const RECT& r, int thickness, uint32_t pixel) {
    if (IsRectEmpty(r) || thickness <= 0) return;
    // The min and max here and below keep the bands inside the rectangle when the thickness
    // exceeds its size: a rectangle 3 wide with a thickness of 5 is simply filled.
    FillLogical(dc, {r.left, r.top, r.right, std::min(r.top + thickness, r.bottom)}, pixel);
    FillLogical(dc, {r.left, std::max(r.bottom - thickness, r.top), r.right, r.bottom}, pixel);
    FillLogical(dc, {r.left, r.top, std::min(r.left + thickness, r.right), r.bottom}, pixel);
    FillLogical(dc, {std::max(r.right - thickness, r.left), r.top, r.right, r.bottom}, pixel);
}

// The result of a ternary raster operation on 24 bits of pattern, source and destination: bit i of the
// operation's index says what a pixel bit becomes when (pattern, source, destination) form the number i.
uint32_t ApplyRop(uint8_t index, uint32_t pattern, uint32_t source, uint32_t dest) {
    // The common operations are answered directly; the loop below would give the same bits, more
    // slowly, for each pixel.
    switch (index) {
        case 0xCC:
            return source;
        case 0x88:
            return source & dest;
        case 0xEE:
            return source | dest;
        case 0x66:
            return source ^ dest;
        case 0x33:
            return ~source & 0xFFFFFF;
        case 0xF0:
            return pattern;
        default:
            break;
    }
    // Joins one term for each set bit of the index. 0x5A has bits 1, 3, 4 and 6, the numbers in
    // which pattern and destination differ, so the result is pattern ^ dest.
    uint32_t result = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(index & (1 << i))) continue;
        result |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) & ((i & 1) ? dest : ~dest);
    }
    // The complements set the top byte as well, and a pixel uses only the low 24 bits.
    return result & 0xFFFFFF;
}

// Compares the result bits for source 1 (2, 3, 6, 7, shifted down by 2) with those for source 0
// (0, 1, 4, 5); if they agree, the source has no influence. 0xF0 gives 0x30 on both sides, so no
// source is used; 0xCC gives 0x33 against 0.
bool UsesSource(uint8_t index) { return ((index >> 2) & 0x33) != (index & 0x33); }

// Copies between contexts; `source` may be null for operations without a source. The source rectangle is
// scaled onto the destination rectangle with the nearest pixel (a plain copy when the sizes agree).
bool Blit(DeviceContext& dest, const RECT& destLogical, DeviceContext* source, const RECT& sourceLogical,
          bool flipX, bool flipY, DWORD rop) {
    // The operation's index is the third byte of the code: SRCCOPY, 0x00CC0020, gives 0xCC.
    const uint8_t index = static_cast<uint8_t>(rop >> 16);
    const bool withSource = UsesSource(index);
    if (withSource && !source) return false;

    const RECT destDevice = dest.ToDevice(destLogical);
    RECT sourceDevice = sourceLogical;
    if (source) {
        sourceDevice = source->ToDevice(sourceDevice);
        // A bitmap copied into a mirrored context is mirrored with it unless its orientation is kept.
        const bool destFlips = dest.mirrored() && !(dest.state.layout & LAYOUT_BITMAPORIENTATIONPRESERVED);
        const bool sourceFlips =
            source->mirrored() && !(source->state.layout & LAYOUT_BITMAPORIENTATIONPRESERVED);
        // Mirroring on both sides cancels out, and so does a mirroring context combined with a
        // flip the caller asked for.
        flipX = flipX != (destFlips != sourceFlips);
    }
    // Nothing to draw counts as success. Returning here also keeps dw and dh from being zero in
    // the divisions below.
    if (IsRectEmpty(destDevice)) return true;

    // Only the loops are limited to the clip. Scaling is still reckoned from destDevice, so a
    // clipped copy picks the same source pixels as an unclipped one.
    const RECT area = IntersectRect(destDevice, dest.DeviceClip());
    Bitmap& target = dest.surface();
    const Bitmap* from = source ? &source->surface() : nullptr;
    // Copying a bitmap onto itself reads the pixels as they were before the copy.
    std::vector<uint32_t> snapshot;
    // Without the snapshot an overlapping copy, such as a scroll, would read pixels it had already
    // written.
    if (from == &target) {
        snapshot.assign(from->pixels().begin(), from->pixels().end());
    }
    const uint32_t* sourcePixels =
        from ? (snapshot.empty() ? from->pixels().data() : snapshot.data()) : nullptr;

    uint32_t pattern = 0;
    if (const auto& brush = dest.state.brushData; brush.style != BS_NULL)
        pattern = PixelFromColor(brush.color);
    // The pattern must be of the target's kind before it is combined with its pixels.
    if (target.monochrome()) pattern = Bitmap::ToMonochrome(pattern);
    const uint32_t sourceBackground = source ? PixelFromColor(source->state.bkColor) : 0;
    const uint32_t destText = PixelFromColor(dest.state.textColor);
    const uint32_t destBackground = PixelFromColor(dest.state.bkColor);
    // A source pixel as the target's kind of bitmap reads it: a monochrome source takes the target's
    // text and background colours, a colour source onto a monochrome target its background as white.
    const auto converted = [&](uint32_t s) {
        // This reads `from`, so it may be called only when the operation uses a source.
        if (from->monochrome() && !target.monochrome()) return s == kBlackPixel ? destText : destBackground;
        if (!from->monochrome() && target.monochrome())
            return s == sourceBackground ? kWhitePixel : kBlackPixel;
        return s;
    };
    const auto apply = [&](uint32_t* row, int x, uint32_t s) {
        const uint32_t result = ApplyRop(index, pattern, s, row[x]);
        // Reducing the result again keeps a monochrome target to its two pixel values whatever the
        // operation.
        row[x] = target.monochrome() ? Bitmap::ToMonochrome(result) : result;
    };

    const int dw = Width(destDevice), dh = Height(destDevice);
    const int sw = Width(sourceDevice), sh = Height(sourceDevice);
    // A plain copy of colour pixels that covers every pixel of the target (a control's drawing buffer
    // onto its new window's surface) leaves none of the target's own to read.
    if (index == 0xCC && from && from != &target && !from->monochrome() && !target.monochrome() && sw == dw &&
        sh == dh && !flipX && !flipY) {
        // Overwrite is only right if the loop below writes the whole target. The clip must
        // therefore leave all of it, and the shifted source must have a pixel for each of its
        // columns and rows, since places outside the source are skipped.
        const int shiftX = sourceDevice.left - destDevice.left, shiftY = sourceDevice.top - destDevice.top;
        if (area.left == 0 && area.top == 0 && area.right == target.width() &&
            area.bottom == target.height() && shiftX >= 0 && shiftY >= 0 &&
            from->width() - shiftX >= target.width() && from->height() - shiftY >= target.height())
            target.Overwrite(area);
    }
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = target.row(y);
        int sy = 0;
        if (withSource) {
            // The product is taken in 64 bits so that large extents do not overflow. Two source
            // rows over four destination rows give offsets 0, 0, 1, 1; four over two give 0 and 2.
            int offset = static_cast<int>((static_cast<long long>(y - destDevice.top) * sh) / dh);
            if (flipY) offset = sh - 1 - offset;
            sy = sourceDevice.top + offset;
            // Where the source rectangle reaches beyond its bitmap, the destination keeps its
            // pixels.
            if (sy < 0 || sy >= from->height()) continue;
        }
        if (withSource && sw == dw && !flipX) {
            // The source's columns map one to one: no scaling per pixel, and a plain copy moves whole rows.
            const int shift = sourceDevice.left - destDevice.left;
            // Destination column x reads source column x + shift, so the bounds keep that within
            // the source. With a shift of 5 and a source 8 wide, columns 0 to 2 read 5 to 7.
            const int left = std::max(area.left, -shift), right = std::min(area.right, from->width() - shift);
            if (left >= right) continue;
            const uint32_t* sourceRow = sourcePixels + static_cast<size_t>(sy) * from->width() + shift;
            // Monochrome bitmaps on either side take the slower loop below, since their pixels
            // need converting.
            if (index == 0xCC && !from->monochrome() && !target.monochrome()) {
                std::copy(sourceRow + left, sourceRow + right, row + left);
                continue;
            }
            for (int x = left; x < right; ++x)
                apply(row, x, converted(sourceRow[x]));
            continue;
        }
        // Reached when the copy is scaled or flipped across, or when there is no source, in which
        // case s stays 0 and has no effect.
        for (int x = area.left; x < area.right; ++x) {
            uint32_t s = 0;
            if (withSource) {
                int offset = static_cast<int>((static_cast<long long>(x - destDevice.left) * sw) / dw);
                if (flipX) offset = sw - 1 - offset;
                const int sx = sourceDevice.left + offset;
                if (sx < 0 || sx >= from->width()) continue;
                s = converted(sourcePixels[static_cast<size_t>(sy) * from->width() + sx]);
            }
            apply(row, x, s);
        }
    }
    return true;
}

}  // namespace

bool MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    const auto dc = FindDC(hdc);
    if (!dc) return false;
    if (previous) *previous = dc->state.position;
    // The position is kept in logical coordinates; nothing is drawn or recorded.
    dc->state.position = {x, y};
    return true;
}

bool LineTo(HDC hdc, int x, int y) {
    const auto dc = FindDC(hdc);
    if (!dc) return false;
    const POINT from = dc->state.position;
    DrawLine(*dc, from, {x, y});
    // The position moves even if the pen draws nothing. As DrawLine leaves out the end point, the
    // next LineTo starts with it and joined lines do not draw it twice.
    dc->state.position = {x, y};
    // The rectangle here holds the start and end points as given, so right may be less than left.
    DrawOperation operation = Operation("LineTo", {from.x, from.y, x, y}, dc->state.penData.color);
    operation.penWidth = dc->state.penData.style == PS_NULL ? 0 : dc->state.penData.width;
    operation.flags = static_cast<UINT>(dc->state.penData.style);
    dc->Record(std::move(operation));
    return true;
}

bool Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    const auto dc = FindDC(hdc);
    if (!dc) return false;
    const RECT rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                    std::max(top, bottom)};
    const detail::PenData& pen = dc->state.penData;
    const bool framed = pen.style != PS_NULL;
    if (dc->state.brushData.style != BS_NULL) {
        // Without a pen the fill loses its last column and row: 0 to 10 fills pixels 0 to 8. With
        // a pen the full rectangle is filled and the frame then covers its border, so the fill
        // must come first.
        const RECT fill = framed ? rect : RECT{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
        FillLogical(*dc, fill, PixelFromColor(dc->state.brushData.color));
    }
    if (framed) FrameLogical(*dc, rect, std::max(pen.width, 1), PixelFromColor(pen.color));
    DrawOperation operation = Operation("Rectangle", rect, dc->state.brushData.color);
    operation.penWidth = framed ? std::max(pen.width, 1) : 0;
    operation.extra = pen.color;
    dc->Record(std::move(operation));
    return true;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    const auto dc = FindDC(hdc);
    const std::optional<COLORREF> color = BrushColor(brush);
    if (!dc || !rect) return 0;
    // A brush without a colour paints nothing, yet the call is recorded with CLR_INVALID and
    // succeeds.
    if (color) FillLogical(*dc, *rect, PixelFromColor(*color));
    dc->Record(Operation("FillRect", *rect, color.value_or(CLR_INVALID)));
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    const auto dc = FindDC(hdc);
    const std::optional<COLORREF> color = BrushColor(brush);
    if (!dc || !rect) return 0;
    if (color) FrameLogical(*dc, *rect, 1, PixelFromColor(*color));
    dc->Record(Operation("FrameRect", *rect, color.value_or(CLR_INVALID)));
    return 1;
}

bool DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags) {
    const auto dc = FindDC(hdc);
    if (!dc || !rect) return false;
    // Takes its copy of the rectangle now, since BF_ADJUST may change the caller's below.
    DrawOperation operation = Operation("DrawEdge", *rect, 0);
    operation.flags = flags;
    operation.extra = edge;
    RECT r = *rect;
    // Each ring: the colour of its top and left sides, then of its bottom and right sides.
    auto ring = [&](int topLeft, int bottomRight) {
        if (IsRectEmpty(r)) return;
        const uint32_t light = detail::SystemColorPixel(topLeft),
                       dark = detail::SystemColorPixel(bottomRight);
        // The dark sides are drawn after the light ones, so the top right and bottom left corners
        // end up dark when all four sides are asked for.
        if (flags & BF_TOP) FillLogical(*dc, {r.left, r.top, r.right, r.top + 1}, light);
        if (flags & BF_LEFT) FillLogical(*dc, {r.left, r.top, r.left + 1, r.bottom}, light);
        if (flags & BF_BOTTOM) FillLogical(*dc, {r.left, r.bottom - 1, r.right, r.bottom}, dark);
        if (flags & BF_RIGHT) FillLogical(*dc, {r.right - 1, r.top, r.right, r.bottom}, dark);
        // Only the sides asked for move inward, so the next ring, the middle and the adjusted
        // rectangle reach to the edge where no side was drawn.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    };
    // The outer ring must come first, because it shrinks the rectangle the inner one uses. If both
    // raised and sunken are set, raised wins.
    if (edge & BDR_RAISEDOUTER)
        ring(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    else if (edge & BDR_SUNKENOUTER)
        ring(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    if (edge & BDR_RAISEDINNER)
        ring(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    else if (edge & BDR_SUNKENINNER)
        ring(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    if ((flags & BF_MIDDLE) && !IsRectEmpty(r)) FillLogical(*dc, r, detail::SystemColorPixel(COLOR_BTNFACE));
    if (flags & BF_ADJUST) *rect = r;
    dc->Record(std::move(operation));
    return true;
}

bool DrawFocusRect(HDC hdc, const RECT* rect) {
    const auto dc = FindDC(hdc);
    if (!dc || !rect) return false;
    const RECT device = dc->ToDevice(*rect);
    const RECT clip = dc->DeviceClip();
    Bitmap& surface = dc->surface();
    auto invert = [&](int x, int y) {
        // Pixels are written directly here, so the clip is tested for each. Inverting means that a
        // second identical call restores what was there.
        if (PtInRect(clip, {x, y})) surface.row(y)[x] ^= 0xFFFFFF;
    };
    if (!IsRectEmpty(device)) {
        for (int x = device.left; x < device.right; x += 2) {
            invert(x, device.top);
            // In a rectangle one row high the bottom row is the top one, and inverting it twice
            // would leave no mark; the test on the right column below does the same for one
            // column.
            if (device.bottom - 1 > device.top) invert(x, device.bottom - 1);
        }
        // Starts two below the top, whose row already holds the corner dot, and stops before the
        // bottom row, which is done too. A height of 5 adds only the dots at top + 2.
        for (int y = device.top + 2; y < device.bottom - 1; y += 2) {
            invert(device.left, y);
            if (device.right - 1 > device.left) invert(device.right - 1, y);
        }
    }
    dc->Record(Operation("DrawFocusRect", *rect, 0));
    return true;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    const auto dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    // A rectangle of one pixel is mapped, and its left top corner is the pixel on the device.
    const RECT device = dc->ToDevice({x, y, x + 1, y + 1});
    if (!PtInRect(dc->DeviceClip(), {device.left, device.top})) return CLR_INVALID;
    dc->surface().SetPixel(device.left, device.top, color);
    dc->Record(Operation("SetPixel", {x, y, x + 1, y + 1}, color));
    // Answers what the bitmap now holds, which need not be the colour asked for.
    return dc->surface().GetPixel(device.left, device.top);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    const auto dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    const RECT device = dc->ToDevice({x, y, x + 1, y + 1});
    // Reading does not consult the clip, unlike SetPixel.
    return dc->surface().GetPixel(device.left, device.top);
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
    const auto to = FindDC(dest);
    const auto from = source ? FindDC(source) : nullptr;
    // No source is allowed, but a source handle that names no context fails.
    if (!to || (source && !from)) return false;
    // An empty extent succeeds without drawing or recording; the source's extents count only if
    // the operation reads it.
    if (width == 0 || height == 0 ||
        (UsesSource(static_cast<uint8_t>(rop >> 16)) && (sourceWidth == 0 || sourceHeight == 0)))
        return true;
    // A negative extent counts back from its point, that point included, and mirrors the copy.
    auto span = [](int at, int extent) {
        // At 10 an extent of -3 gives 8 to 11, which is pixels 8, 9 and 10.
        return extent < 0 ? std::pair{at + extent + 1, at + 1} : std::pair{at, at + extent};
    };
    const auto [left, right] = span(x, width);
    const auto [top, bottom] = span(y, height);
    const auto [sourceLeft, sourceRight] = span(sourceX, sourceWidth);
    const auto [sourceTop, sourceBottom] = span(sourceY, sourceHeight);
    const RECT destRect{left, top, right, bottom};
    const RECT sourceRect{sourceLeft, sourceTop, sourceRight, sourceBottom};
    // Negative extents on both sides mirror twice, which is no mirroring.
    if (!Blit(*to, destRect, from.get(), sourceRect, (width < 0) != (sourceWidth < 0),
              (height < 0) != (sourceHeight < 0), rop))
        return false;
    // The recorded name follows the extents, signs included, and not the function called:
    // StretchBlt with equal sizes is recorded as BitBlt.
    DrawOperation operation =
        Operation(width == sourceWidth && height == sourceHeight ? "BitBlt" : "StretchBlt", destRect, 0);
    operation.source = sourceRect;
    operation.flags = rop;
    to->Record(std::move(operation));
    return true;
}

bool PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    const auto dc = FindDC(hdc);
    if (!dc || UsesSource(static_cast<uint8_t>(rop >> 16))) return false;
    // A negative extent here ends before its point: x = 10 with a width of -3 covers 7 to 9, where
    // StretchBlt would cover 8 to 10.
    const RECT rect{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width),
                    std::max(y, y + height)};
    // The result can be ignored: Blit fails only when a needed source is absent, and such
    // operations were refused above. The second rectangle is not used.
    Blit(*dc, rect, nullptr, rect, false, false, rop);
    DrawOperation operation = Operation("PatBlt", rect, dc->state.brushData.color);
    operation.flags = rop;
    dc->Record(std::move(operation));
    return true;
}

}  // namespace platform
