// Inside the drawing layer: glyphs drawn with the installed fonts through pango and cairo, at the places
// that the text layout (text.cpp, by the measurer in use) chose. A program may put a painter of its own in
// pango's place: a fuzz target, whose faults to find lie in the layout and painting around the glyphs.
#pragma once

#include <string_view>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"

namespace platform {

struct TextRun {
    std::u16string_view text;
    LOGFONT font;
    COLORREF color = 0;
    int left = 0;      // device x where the text starts (its left end, whatever the reading order)
    int baseline = 0;  // device y of the baseline
    RECT clip;         // device rectangle outside which nothing is drawn
    bool rtlReading = false;
    int underlineIndex = -1;  // a character to underline (the one after a prefix '&'), or -1
};

class GlyphPainter {
public:
    virtual ~GlyphPainter() = default;
    // Draws the run's glyphs into the target within the clip, which lies inside the target and is not
    // empty (the run's own clip cut to the target). A monochrome target is reduced afterwards.
    virtual void Paint(Bitmap& target, const TextRun& run, const RECT& clip) const = 0;
};

// The painter of every text drawn in the process: pango's unless another was installed.
void SetGlyphPainter(const GlyphPainter* painter);  // nullptr restores pango's

namespace detail {

void RenderText(Bitmap& target, const TextRun& run);

}  // namespace detail
}  // namespace platform
