// Text: placement and line breaking by the measurer in use (text_metrics.h), glyphs by pango.
#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/text_metrics.h"
#include "platform/gdi/text_render.h"

namespace platform {

using detail::DeviceContext;
using detail::FindDC;

namespace {

// One laid-out line. The underline is an index into the shown text, not the caller's, and the
// width must be measured from that same shown text, because alignment and the background box rely
// on it.
struct Line {
    std::u16string text;  // as shown: prefixes removed
    int underline = -1;
    int width = 0;
};

// "&x" underlines x, "&&" shows one "&", a last lone "&" is dropped.
Line RemovePrefixes(std::u16string_view text) {
    Line line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (++i >= text.size()) break;
            // The index is where the next character will land in the shown text: "Sa&ve" becomes
            // "Save" with underline 2. With several prefixes the last one wins.
            if (text[i] != u'&') line.underline = static_cast<int>(line.text.size());
        }
        line.text += text[i];
    }
    return line;
}

// Measures after the prefixes are gone, so an "&" that is not shown takes no room when lines are
// broken or aligned.
Line MakeLine(std::u16string_view text, bool prefixes, const LOGFONT& font) {
    Line line = prefixes ? RemovePrefixes(text) : Line{std::u16string(text)};
    line.width = CurrentTextMeasurer().Width(font, line.text);
    return line;
}

// Breaks the paragraph that starts at `start` and ends at `end` at blanks so that each line fits the
// width; a word wider than the width keeps a line of its own. Blanks at a break are dropped.
void BreakParagraph(std::u16string_view text, size_t start, size_t end, int width, bool prefixes,
                    const LOGFONT& font, std::vector<TextLineSpan>& spans) {
    while (true) {
        size_t fits = start;  // the end of the text that fits so far
        size_t at = start;
        // Takes one word at a time together with the blanks before it. With the formula measurer
        // at em 10, "aa bb cc" in width 25 goes like this: "aa bb" is 23 and fits, " cc" would
        // make it 36, so the spans are {0, 5} and {6, 2}.
        while (at < end) {
            size_t wordEnd = at;
            while (wordEnd < end && text[wordEnd] == u' ')
                ++wordEnd;
            while (wordEnd < end && text[wordEnd] != u' ')
                ++wordEnd;
            // The first word is accepted without measuring. That moves fits past start whenever
            // text remains, so the outer loop advances even when a word is too wide.
            if (fits > start && MakeLine(text.substr(start, wordEnd - start), prefixes, font).width > width)
                break;
            fits = at = wordEnd;
        }
        // An empty paragraph gives a span of length 0, which keeps blank lines in the layout.
        spans.push_back({start, fits - start});
        start = fits;
        while (start < end && text[start] == u' ')
            ++start;
        // Tested after the blanks are skipped, so trailing blanks that did not fit add no empty
        // line.
        if (start >= end) return;
    }
}

std::vector<TextLineSpan> BreakLines(std::u16string_view text, int width, UINT format, const LOGFONT& font) {
    // The single-line flag wins over word breaking, and line break characters stay inside the one
    // span.
    if (format & DT_SINGLELINE) return {{0, text.size()}};
    const bool prefixes = !(format & DT_NOPREFIX);
    std::vector<TextLineSpan> spans;
    size_t start = 0;
    while (true) {
        const size_t found = text.find_first_of(u"\r\n", start);
        const size_t end = found == std::u16string_view::npos ? text.size() : found;
        if (format & DT_WORDBREAK)
            BreakParagraph(text, start, end, width, prefixes, font, spans);
        else
            spans.push_back({start, end - start});
        if (found == std::u16string_view::npos) break;
        start = found + (text.compare(found, 2, u"\r\n") == 0 ? 2 : 1);
        // A break at the very end opens no further line: "a\r\n" is one line, while "a\n\nb" is
        // three. Empty text leaves at the test above and still counts as one empty line.
        if (start >= text.size()) break;
    }
    return spans;
}

std::vector<Line> LayOut(std::u16string_view text, const RECT& rect, UINT format, const LOGFONT& font) {
    const bool prefixes = !(format & DT_NOPREFIX);
    std::vector<Line> lines;
    // Prefixes are removed span by span, so an underline index counts from the start of its own
    // line.
    for (const TextLineSpan& span : BreakLines(text, Width(rect), format, font))
        lines.push_back(MakeLine(text.substr(span.start, span.length), prefixes, font));
    return lines;
}

// Draws one line of text whose box starts at the logical point (left, top), clipped to the device
// rectangle, with the background filled first in opaque mode.
void DrawLine(DeviceContext& dc, const Line& line, int left, int top, const TEXTMETRIC& tm, const RECT& clip,
              bool rtlReading) {
    const RECT box = dc.ToDevice({left, top, left + line.width, top + tm.tmHeight});
    // DrawText may pass its own rectangle, not yet cut to the context's clip, so the cut is made
    // here for both the background and the glyphs.
    const RECT area = IntersectRect(clip, dc.DeviceClip());
    if (dc.state.bkMode == OPAQUE)
        dc.surface().Fill(IntersectRect(box, area), PixelFromColor(dc.state.bkColor));
    TextRun run;
    run.text = line.text;
    run.font = dc.state.fontData;
    run.color = dc.state.textColor;
    run.left = box.left;
    run.baseline = top + tm.tmAscent;
    run.clip = area;
    run.rtlReading = rtlReading;
    run.underlineIndex = line.underline;
    detail::RenderText(dc.surface(), run);
}

// Copies what the context's state contributes to a record; the callers add position and flags. The
// text is the caller's, with any prefixes still in it.
DrawOperation TextOperation(const DeviceContext& dc, std::string call, std::u16string_view text) {
    DrawOperation operation;
    operation.call = std::move(call);
    operation.text = std::u16string(text);
    operation.color = dc.state.textColor;
    operation.background = dc.state.bkColor;
    operation.backgroundMode = dc.state.bkMode;
    operation.font = dc.state.fontData;
    return operation;
}

}  // namespace

// The spans are offsets into the text as passed, prefixes included. An unknown context gives no
// spans, whereas empty text gives one.
std::vector<TextLineSpan> BreakTextLines(HDC hdc, std::u16string_view text, int width, UINT format) {
    const auto dc = FindDC(hdc);
    if (!dc) return {};
    return BreakLines(text, width, format, dc->state.fontData);
}

bool GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
    const auto dc = FindDC(hdc);
    if (!dc || !metrics) return false;
    *metrics = CurrentTextMeasurer().Metrics(dc->state.fontData);
    return true;
}

bool GetTextExtentPoint32(HDC hdc, std::u16string_view text, SIZE* size) {
    const auto dc = FindDC(hdc);
    if (!dc || !size) return false;
    // The text is measured as it stands on one line: an "&" counts as a character, and the height
    // is one tmHeight even for empty text.
    const TextMeasurer& measurer = CurrentTextMeasurer();
    *size = {measurer.Width(dc->state.fontData, text), measurer.Metrics(dc->state.fontData).tmHeight};
    return true;
}

int GetTextCaretX(HDC hdc, std::u16string_view text, size_t index) {
    const auto dc = FindDC(hdc);
    if (!dc) return 0;
    return CurrentTextMeasurer().CaretX(dc->state.fontData, text, index);
}

bool TextOut(HDC hdc, int x, int y, std::u16string_view text) {
    return ExtTextOut(hdc, x, y, 0, nullptr, text);
}

bool ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, std::u16string_view text) {
    const auto dc = FindDC(hdc);
    if (!dc) return false;
    const TEXTMETRIC tm = CurrentTextMeasurer().Metrics(dc->state.fontData);
    const Line line{std::u16string(text), -1, CurrentTextMeasurer().Width(dc->state.fontData, text)};
    const UINT align = dc->state.textAlign;
    int left = x;
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE the TA_BOTTOM bit, so the wider value
    // is compared whole and first. For x 100 and width 40, left is 80 when centred and 60 when
    // right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - line.width / 2;
    else if (align & TA_RIGHT)
        left = x - line.width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = y - tm.tmAscent;
    else if (align & TA_BOTTOM)
        top = y - tm.tmHeight;

    RECT clip = dc->DeviceClip();
    if (rect) {
        const RECT device = dc->ToDevice(*rect);
        // Fills the whole rectangle whatever the background mode, and before DrawLine, so that it
        // does not cover the glyphs.
        if (options & ETO_OPAQUE)
            dc->surface().Fill(IntersectRect(device, clip), PixelFromColor(dc->state.bkColor));
        if (options & ETO_CLIPPED) clip = IntersectRect(clip, device);
    }
    DrawLine(*dc, line, left, top, tm, clip, (options & ETO_RTLREADING) || (align & TA_RTLREADING));

    if (!dc->Recording()) return true;
    DrawOperation operation = TextOperation(*dc, "ExtTextOut", text);
    operation.point = {x, y};
    // Without a rectangle the record gets the text's box after alignment, while the point stays
    // the caller's reference point.
    operation.rect = rect ? *rect : RECT{left, top, left + line.width, top + tm.tmHeight};
    operation.flags = options;
    operation.extra = align;
    dc->Record(std::move(operation));
    return true;
}

int DrawText(HDC hdc, std::u16string_view text, RECT* rect, UINT format) {
    const auto dc = FindDC(hdc);
    if (!dc || !rect) return 0;
    const LOGFONT& font = dc->state.fontData;
    const TEXTMETRIC tm = CurrentTextMeasurer().Metrics(font);
    const std::vector<Line> lines = LayOut(text, *rect, format, font);
    const int height = static_cast<int>(lines.size()) * tm.tmHeight;

    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, line.width);
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }

    int top = rect->top;
    // Vertical placement applies to a single line only. In a rectangle 30 high, a line of 12
    // starts 9 below the top when centred; a line taller than the rectangle starts above it.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (Height(*rect) - tm.tmHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - tm.tmHeight;
    }
    const RECT clip = (format & DT_NOCLIP) ? dc->DeviceClip() : dc->ToDevice(*rect);
    int y = top;
    for (const Line& line : lines) {
        int left = rect->left;
        if (format & DT_CENTER)
            left = rect->left + (Width(*rect) - line.width) / 2;
        else if (format & DT_RIGHT)
            left = rect->right - line.width;
        DrawLine(*dc, line, left, y, tm, clip, format & DT_RTLREADING);
        y += tm.tmHeight;
    }

    // One record stands for the whole call, with the unbroken text and the caller's rectangle,
    // however many lines were drawn.
    if (dc->Recording()) {
        DrawOperation operation = TextOperation(*dc, "DrawText", text);
        operation.rect = *rect;
        operation.flags = format;
        dc->Record(std::move(operation));
    }
    // A placed line returns the distance from the rectangle's top to the text's bottom: in that
    // rectangle of 30, 21 when centred and 30 at the bottom.
    const bool placed = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM));
    return placed ? top + tm.tmHeight - rect->top : height;
}

}  // namespace platform
