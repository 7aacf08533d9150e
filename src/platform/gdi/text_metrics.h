// How text is measured. Layout decisions of the controls (what fits in a tab, how tall a heading is, where
// a cell's text starts) all come from this one interface, which has two implementations:
//
// - FontTextMeasurer measures the installed fonts through pango (FreeType and fontconfig): the widths of
//   the glyphs that are then drawn. The default.
// - FormulaTextMeasurer follows a fixed formula, so that layout tests have exact numbers on any machine:
//     em      = -lfHeight for a negative height; for a positive height (a cell height)
//               lfHeight - lfHeight / 6; for 0 the default size (8 points at the screen's resolution);
//     tmInternalLeading = em / 5,  tmHeight = em + tmInternalLeading,
//     tmDescent = tmHeight / 5,    tmAscent = tmHeight - tmDescent,   tmExternalLeading = em / 8;
//     a text's width = (sum of its characters' units) * em / 10, rounded down, with the units
//       3 for a blank and for  i l j I . , : ; ' ! | ` ( ) [ ] f t r,
//       7 for the capitals other than I and for m and w,
//       10 for the wide characters of East Asian scripts (U+1100 and up in the CJK, Hangul and fullwidth
//          blocks), and 5 for every other character;
//       a bold font (weight 600 and up) adds 1 unit per character;
//     tmAveCharWidth = em * 5 / 10 (bold: em * 6 / 10), tmMaxCharWidth = em (bold: em * 11 / 10).
//   Glyphs are still drawn with the installed fonts, at the places the formula gives.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual TEXTMETRIC Metrics(const LOGFONT& font) const = 0;
    // The advance width of the text in pixels, on one line.
    virtual int Width(const LOGFONT& font, std::u16string_view text) const = 0;
    // Where the character at `index` begins in the text drawn on one line, in pixels from its start (the
    // text's width for its end): within the whole text, whose pairs of letters may stand closer than each
    // letter alone would ("Wo"), so a caret or a selection falls between the characters as drawn.
    virtual int CaretX(const LOGFONT& font, std::u16string_view text, size_t index) const {
        return Width(font, text.substr(0, std::min(index, text.size())));
    }
};

class FormulaTextMeasurer final : public TextMeasurer {
public:
    TEXTMETRIC Metrics(const LOGFONT& font) const override;
    int Width(const LOGFONT& font, std::u16string_view text) const override;
};

class FontTextMeasurer final : public TextMeasurer {
public:
    TEXTMETRIC Metrics(const LOGFONT& font) const override;
    int Width(const LOGFONT& font, std::u16string_view text) const override;
    int CaretX(const LOGFONT& font, std::u16string_view text, size_t index) const override;
};

// The measurer in use for the process: the font one unless another was installed.
const TextMeasurer& CurrentTextMeasurer();
void SetTextMeasurer(const TextMeasurer* measurer);  // nullptr restores the default

class ScopedTextMeasurer {
public:
    explicit ScopedTextMeasurer(const TextMeasurer& measurer) { SetTextMeasurer(&measurer); }
    ~ScopedTextMeasurer() { SetTextMeasurer(nullptr); }
    ScopedTextMeasurer(const ScopedTextMeasurer&) = delete;
    ScopedTextMeasurer& operator=(const ScopedTextMeasurer&) = delete;
};

// The em (character height) in pixels that a negative or zero lfHeight asks for; 0 for a positive height,
// which each measurer turns into an em by its own font's proportions.
int EmForFontHeight(int lfHeight);

// Whether fontconfig knows an installed family of that name (in any letter case) that covers the
// character set's script.
bool IsFontFamilyInstalled(std::u16string_view family, BYTE charSet);

// The names of the installed font families, each once, as fontconfig lists them.
std::vector<std::u16string> InstalledFontFamilies();

}  // namespace platform
