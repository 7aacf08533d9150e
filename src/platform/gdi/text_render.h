// Inside the drawing layer: glyphs drawn with the installed fonts through pango and cairo.
#pragma once

#include <string_view>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"

namespace platform::detail {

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

void RenderText(Bitmap& target, const TextRun& run);

}  // namespace platform::detail
