// Drawing in the shape the controls were written against: device contexts that draw into bitmaps (a
// window's surface or a memory bitmap), drawing objects selected into them (fonts, pens, brushes,
// bitmaps, clip regions), and the calls that fill, frame, copy and write text. The controls' painting
// code keeps its calls and their rules (raster operations, monochrome masks, text alignment and the
// DrawText formats); this layer turns them into real pixels, with glyphs from the installed fonts.
//
// Coordinates are in pixels. A context's drawing is clipped to its bitmap, its clip region and, for a
// window's paint, the area being painted. A context with LAYOUT_RTL mirrors x: rectangles and text keep
// their width and reading order but are placed from the right edge.
//
// Handles name objects in a process-wide table: they can be passed between threads, and a handle whose
// object was deleted is refused rather than reused. A context belongs to the thread that draws with it;
// a bitmap may be drawn by one thread while another copies it (as the cancel dialog's animation does),
// without a lock, as it always was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"

namespace platform {

class DrawingRecorder;

// Drawing objects. Fonts, pens and brushes keep what they were made with; a stock object is never
// deleted (DeleteObject answers true and keeps it). An object still selected into a context stays usable
// by that context after DeleteObject.
HFONT CreateFontIndirect(const LOGFONT* font);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// A brush made from a system colour; owned by the system, like a stock object.
HBRUSH GetSysColorBrush(int index);
COLORREF GetSysColor(int index);
HGDIOBJ GetStockObject(int index);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// The region's bounding rectangle: SIMPLEREGION, NULLREGION when it is empty, ERROR for no region.
int GetRgnBox(HRGN region, RECT* box);
bool DeleteObject(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);  // 0 for an unknown handle

// Bitmaps. bitsPerPixel is 1 (monochrome; bits in rows of whole 16-bit words, most significant bit
// first, 1 for white) or 32 (rows of 0x00RRGGBB); bits may be null for a black bitmap.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap of the format of the one selected into the context (so monochrome for a fresh memory
// context) or, for a window's context or null, a colour bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// A handle for pixels made elsewhere (a decoded picture, a module resource).
HBITMAP CreateBitmapFrom(Bitmap pixels);
// The pixels behind a bitmap handle, to read or write directly; null for an unknown handle.
std::shared_ptr<Bitmap> GetBitmapPixels(HBITMAP bitmap);
bool GetObject(HBITMAP bitmap, BITMAP* info);
bool GetObject(HFONT font, LOGFONT* info);

// Contexts. A memory context starts with a 1 by 1 monochrome bitmap selected, the system font, a black
// pen, a white brush, black text on an opaque white background.
HDC CreateCompatibleDC(HDC hdc);
// Deletes a memory context or releases a window's; the objects selected into it stay with their owners.
bool DeleteDC(HDC hdc);
// Answers the object of the same kind that was selected before; a region answers SIMPLEREGION,
// NULLREGION or ERROR cast to a handle, as it always did. A bitmap can only go into a memory context,
// and into one context at a time.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT objectType);
// Saves the context's state (objects, colours, modes, clip, layout); RestoreDC with a negative number
// goes back that many saves, with a positive one to that save.
int SaveDC(HDC hdc);
bool RestoreDC(HDC hdc, int savedDc);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
DWORD SetLayout(HDC hdc, DWORD layout);
DWORD GetLayout(HDC hdc);
// LOGPIXELSX and LOGPIXELSY from the display settings; BITSPIXEL, SIZEPALETTE and RASTERCAPS
// (RC_PALETTE on a palette display) likewise; 0 for anything else.
int GetDeviceCaps(HDC hdc, int index);

// Clipping with rectangles: a region selected replaces the clip (null removes it), IntersectClipRect
// narrows it (in logical coordinates). Each answers the kind of clip that results.
int SelectClipRgn(HDC hdc, HRGN region);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
// The logical bounds of what can be drawn.
int GetClipBox(HDC hdc, RECT* rect);

// Lines are drawn with the selected pen and leave out their last point, as they always did; a pen of
// width w draws a band w wide centred on the line.
bool MoveToEx(HDC hdc, int x, int y, POINT* previous);
bool LineTo(HDC hdc, int x, int y);
// Filled with the selected brush and framed inside its edges with the selected pen; with the null pen
// the fill leaves out the right and bottom edge, as it always did.
bool Rectangle(HDC hdc, int left, int top, int right, int bottom);
// A brush handle of (COLOR_xxx + 1) fills with that system colour.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
// The 3-D edges of buttons and frames in the system colours; BF_MIDDLE fills the inside with the button
// face, BF_ADJUST shrinks the rectangle to the inside.
bool DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags);
// Inverts every other pixel of the rectangle's outline; a second call removes it.
bool DrawFocusRect(HDC hdc, const RECT* rect);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);

// Copies with a raster operation (SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, NOTSRCCOPY, any ternary code
// of source, destination and the selected brush). Between formats: a colour source copied into a
// monochrome bitmap gives white where it has the source context's background colour and black
// elsewhere; a monochrome source copied into colour gives the destination context's text colour for
// black and its background colour for white.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
// Scales with the nearest source pixel; a negative width or height mirrors.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
// The selected brush with the destination (PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS).
bool PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);

// Text with the selected font in the text colour; with the background mode OPAQUE the text's cell is
// filled with the background colour first. ExtTextOut places the text by the text alignment (TA_LEFT,
// TA_RIGHT, TA_CENTER; TA_TOP, TA_BASELINE, TA_BOTTOM); ETO_OPAQUE fills the rectangle with the background
// colour, ETO_CLIPPED clips to it, ETO_RTLREADING reads right to left.
bool TextOut(HDC hdc, int x, int y, std::u16string_view text);
bool ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, std::u16string_view text);
// Text in a rectangle with the formats DT_LEFT, DT_CENTER, DT_RIGHT, DT_VCENTER and DT_BOTTOM (one line
// only), DT_SINGLELINE, DT_WORDBREAK (lines broken at blanks, a word longer than the line kept whole),
// DT_NOPREFIX (else "&x" underlines x and "&&" is "&"), DT_NOCLIP, DT_RTLREADING, and DT_CALCRECT
// (nothing drawn: the rectangle's right and bottom are set to what the text needs). Lines are separated
// by line feeds unless DT_SINGLELINE. Answers the text's height, or, with DT_VCENTER or DT_BOTTOM, the
// offset of the text's bottom from the rectangle's top; 0 on failure.
int DrawText(HDC hdc, std::u16string_view text, RECT* rect, UINT format);
// The lines DrawText makes of the text in that width with those formats, each as the place of its first
// character in the text and its length (the line breaks, and the blanks where DT_WORDBREAK breaks a line,
// are on no line).
struct TextLineSpan {
    size_t start = 0;
    size_t length = 0;
};
std::vector<TextLineSpan> BreakTextLines(HDC hdc, std::u16string_view text, int width, UINT format);
bool GetTextExtentPoint32(HDC hdc, std::u16string_view text, SIZE* size);
// Where the character at `index` begins in the text drawn on one line in the context's font: the width of
// the text before it as it stands in the whole text (TextMeasurer::CaretX), for a caret or a selection.
int GetTextCaretX(HDC hdc, std::u16string_view text, size_t index);
bool GetTextMetrics(HDC hdc, TEXTMETRIC* metrics);

// The pixels a context draws into (its selected bitmap, or its window's surface); null for an unknown
// context.
std::shared_ptr<Bitmap> GetDCPixels(HDC hdc);
// Writes what the context's bitmap holds as a PNG file, for a person to look at.
bool WriteDCToPng(HDC hdc, const std::filesystem::path& path);

// Makes the context record its calls (beside drawing them) into the recorder; memory contexts made
// compatible with it later record into the same recorder. Null stops the recording.
void RecordDrawing(HDC hdc, std::shared_ptr<DrawingRecorder> recorder);

// Owns a drawing object: deletes it at the end of the scope.
template <typename Handle>
class UniqueGdiObject {
public:
    UniqueGdiObject() = default;
    explicit UniqueGdiObject(Handle handle) : handle_(handle) {}
    ~UniqueGdiObject() { reset(); }
    UniqueGdiObject(UniqueGdiObject&& other) noexcept : handle_(other.release()) {}
    UniqueGdiObject& operator=(UniqueGdiObject&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    Handle release() { return std::exchange(handle_, nullptr); }
    void reset(Handle handle = nullptr) {
        if (handle_) DeleteObject(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

// Owns a memory context: deletes it at the end of the scope.
class UniqueDC {
public:
    UniqueDC() = default;
    explicit UniqueDC(HDC hdc) : hdc_(hdc) {}
    ~UniqueDC() { reset(); }
    UniqueDC(UniqueDC&& other) noexcept : hdc_(std::exchange(other.hdc_, nullptr)) {}
    UniqueDC& operator=(UniqueDC&& other) noexcept {
        if (this != &other) reset(std::exchange(other.hdc_, nullptr));
        return *this;
    }
    UniqueDC(const UniqueDC&) = delete;
    UniqueDC& operator=(const UniqueDC&) = delete;

    HDC get() const { return hdc_; }
    explicit operator bool() const { return hdc_ != nullptr; }
    void reset(HDC hdc = nullptr) {
        if (hdc_) DeleteDC(hdc_);
        hdc_ = hdc;
    }

private:
    HDC hdc_ = nullptr;
};

// Selects an object for a scope and puts the previous one back at its end.
class ScopedSelectObject {
public:
    ScopedSelectObject(HDC hdc, HGDIOBJ object) : hdc_(hdc), previous_(SelectObject(hdc, object)) {}
    ~ScopedSelectObject() {
        if (previous_) SelectObject(hdc_, previous_);
    }
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

private:
    HDC hdc_;
    HGDIOBJ previous_;
};

}  // namespace platform
