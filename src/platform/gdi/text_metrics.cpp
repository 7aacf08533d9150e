/*
 * Computes font metrics and text widths by integer arithmetic and holds the process-wide choice of
 * measurer. Metrics and Width both start from the same em, so heights and widths scale together.
 * Callers fetch the current measurer for each use, so a newly installed one applies from the next
 * fetch.
 */
#include "platform/gdi/text_metrics.h"

#include <atomic>

#include "platform/gdi/display.h"

namespace platform {
namespace {

std::atomic<const TextMeasurer*> g_measurer{nullptr};

bool IsBold(const LOGFONT& font) { return font.lfWeight >= FW_SEMIBOLD; }

int FormulaEm(const LOGFONT& font) {
    // Undoes the internal leading that Metrics adds: a cell height of 12 gives em 10, and 10 + 10
    // / 5 is 12 again.
    if (font.lfHeight > 0) return font.lfHeight - font.lfHeight / 6;
    return EmForFontHeight(font.lfHeight);
}

bool IsWide(char16_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

int Units(char16_t c) {
    // Must come before the test for capitals, or "I" would count 7 instead of 3.
    if (c == u' ' || std::u16string_view(u"ilj.,:;'!|`()[]ftrI").find(c) != std::u16string_view::npos)
        return 3;
    if ((c >= u'A' && c <= u'Z') || c == u'm' || c == u'w') return 7;
    if (IsWide(c)) return 10;
    return 5;
}

}  // namespace

int EmForFontHeight(int lfHeight) {
    if (lfHeight < 0) return -lfHeight;
    if (lfHeight > 0) return 0;
    // Adding 36, half of 72, rounds to the nearest pixel: at 96 pixels per inch, 804 / 72 gives
    // 11.
    return (8 * CurrentDisplaySettings().pixelsPerInch + 36) / 72;
}

TEXTMETRIC FormulaTextMeasurer::Metrics(const LOGFONT& font) const {
    const int em = FormulaEm(font);
    TEXTMETRIC tm;
    tm.tmInternalLeading = em / 5;
    tm.tmHeight = em + tm.tmInternalLeading;
    tm.tmDescent = tm.tmHeight / 5;
    tm.tmAscent = tm.tmHeight - tm.tmDescent;
    tm.tmExternalLeading = em / 8;
    tm.tmAveCharWidth = IsBold(font) ? em * 6 / 10 : em * 5 / 10;
    tm.tmMaxCharWidth = IsBold(font) ? em * 11 / 10 : em;
    tm.tmWeight = font.lfWeight == 0 ? FW_NORMAL : font.lfWeight;
    tm.tmItalic = font.lfItalic;
    tm.tmUnderlined = font.lfUnderline;
    tm.tmStruckOut = font.lfStrikeOut;
    tm.tmCharSet = font.lfCharSet;
    return tm;
}

int FormulaTextMeasurer::Width(const LOGFONT& font, std::u16string_view text) const {
    const int extra = IsBold(font) ? 1 : 0;
    long units = 0;
    for (char16_t c : text)
        units += Units(c) + extra;
    // Divides once, after summing: "ab" at em 11 is 11, not 5 + 5.
    return static_cast<int>(units * FormulaEm(font) / 10);
}

const TextMeasurer& CurrentTextMeasurer() {
    static const FontTextMeasurer fonts;
    const TextMeasurer* installed = g_measurer.load();
    return installed ? *installed : fonts;
}

// Only the pointer is kept, so the measurer must outlive its installation.
void SetTextMeasurer(const TextMeasurer* measurer) { g_measurer.store(measurer); }

}  // namespace platform
