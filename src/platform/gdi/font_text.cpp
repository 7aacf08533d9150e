// Text through pango: one font map and measuring context per thread (pango's objects belong to the thread
// that made them), fonts described from a LOGFONT by family, weight, slant and an absolute pixel size.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/text_metrics.h"
#include "platform/gdi/text_render.h"

namespace platform {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
void UnrefObject(void* object) { g_object_unref(object); }
using UniqueLayout = std::unique_ptr<PangoLayout, Deleter<void, UnrefObject>>;
using UniqueDescription =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;
using UniqueMetrics = std::unique_ptr<PangoFontMetrics, Deleter<PangoFontMetrics, pango_font_metrics_unref>>;

// Whole-pixel advances and positions, as the controls' layout expects; grey antialiasing for the pixels.
cairo_font_options_t* FontOptions() {
    thread_local std::unique_ptr<cairo_font_options_t,
                                 Deleter<cairo_font_options_t, cairo_font_options_destroy>>
        options = [] {
            cairo_font_options_t* o = cairo_font_options_create();
            cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
            cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
            cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
            return std::unique_ptr<cairo_font_options_t,
                                   Deleter<cairo_font_options_t, cairo_font_options_destroy>>(o);
        }();
    return options.get();
}

// fontconfig reads its configuration on first use and pango's first font map finishes loading the font list
// on a thread of its own; a second thread that starts on the fonts meanwhile races with both. Every way into
// the fonts comes through here first, so both are loaded once, whole, before any thread measures or draws.
void EnsureFontsLoaded() {
    static const bool loaded = [] {
        FcInit();
        // Measuring one font waits for the font map's own loading thread.
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* context = pango_font_map_create_context(map);
        PangoFontDescription* description = pango_font_description_from_string("Sans 10");
        if (PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr))
            pango_font_metrics_unref(metrics);
        pango_font_description_free(description);
        g_object_unref(context);
        g_object_unref(map);
        return true;
    }();
    (void)loaded;
}

PangoContext* MeasuringContext() {
    thread_local std::unique_ptr<PangoContext, Deleter<void, UnrefObject>> context = [] {
        EnsureFontsLoaded();
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_font_options(c, FontOptions());
        return std::unique_ptr<PangoContext, Deleter<void, UnrefObject>>(c);
    }();
    return context.get();
}

// The context text is drawn with, one per thread as well: what pango_cairo_create_context gives, without a
// new context (and its font lookups) for every run of text. Text is drawn only through a new cairo context
// on an image surface, whose matrix and font options are always the defaults: the context is brought to
// them once, from such a surface. Bringing it again, or setting the reading order it has, would mark it
// changed, and every layout made in it would be shaped anew.
PangoContext* DrawingContext(bool rtlReading) {
    thread_local std::unique_ptr<PangoContext, Deleter<void, UnrefObject>> context = [] {
        EnsureFontsLoaded();
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_font_options(c, FontOptions());
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(surface);
        pango_cairo_update_context(cr, c);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return std::unique_ptr<PangoContext, Deleter<void, UnrefObject>>(c);
    }();
    const PangoDirection direction = rtlReading ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
    if (pango_context_get_base_dir(context.get()) != direction)
        pango_context_set_base_dir(context.get(), direction);
    return context.get();
}

std::u16string FaceName(const LOGFONT& font) {
    std::u16string_view face(font.lfFaceName,
                             std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0'));
    return face.empty() ? u"Sans" : std::u16string(face);
}

UniqueDescription Describe(const LOGFONT& font, double emPixels) {
    UniqueDescription description(pango_font_description_new());
    pango_font_description_set_family(description.get(), ToUtf8(FaceName(font)).c_str());
    const int weight = font.lfWeight == 0 ? FW_NORMAL : std::clamp(font.lfWeight, 100, 1000);
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(weight));
    pango_font_description_set_style(description.get(),
                                     font.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(description.get(), std::max(emPixels, 1.0) * PANGO_SCALE);
    return description;
}

UniqueMetrics MetricsAt(const LOGFONT& font, double emPixels) {
    UniqueDescription description = Describe(font, emPixels);
    return UniqueMetrics(pango_context_get_metrics(MeasuringContext(), description.get(), nullptr));
}

// A positive height is the cell height (ascent + descent): the em is found from the font's proportions.
double EmPixels(const LOGFONT& font) {
    if (font.lfHeight <= 0) return EmForFontHeight(font.lfHeight);
    constexpr double kProbe = 1000;
    UniqueMetrics metrics = MetricsAt(font, kProbe);
    const double cell = static_cast<double>(pango_font_metrics_get_ascent(metrics.get()) +
                                            pango_font_metrics_get_descent(metrics.get())) /
                        PANGO_SCALE;
    return cell > 0 ? std::round(font.lfHeight * kProbe / cell) : font.lfHeight;
}

// The description of the font last asked for on this thread: a control draws and measures its labels in
// one font, and describing it (for a cell height, by measuring the font) costs more than the text.
const PangoFontDescription* DescriptionOf(const LOGFONT& font) {
    struct Described {
        LOGFONT font;
        int em = 0;
        UniqueDescription description;
    };
    static_assert(sizeof(LOGFONT) == 5 * sizeof(int) + 8 + sizeof(LOGFONT::lfFaceName),
                  "LOGFONT has no padding, so equal fonts compare equal byte for byte");
    thread_local Described last;
    // The em of a height of 0 follows the display's resolution, which may change.
    const int em = EmForFontHeight(font.lfHeight);
    if (!last.description || last.em != em || std::memcmp(&last.font, &font, sizeof font) != 0) {
        last.description = Describe(font, EmPixels(font));
        last.font = font;
        last.em = em;
    }
    return last.description.get();
}

// The font and the em a height of 0 stands for (which follows the display's resolution), as the start of a
// key of what a thread keeps by font.
std::u16string FontKey(const LOGFONT& font) {
    static_assert(sizeof(LOGFONT) % sizeof(char16_t) == 0);
    std::u16string key(sizeof(LOGFONT) / sizeof(char16_t) + 1, u'\0');
    std::memcpy(key.data(), &font, sizeof font);
    key.back() = static_cast<char16_t>(EmForFontHeight(font.lfHeight));
    return key;
}

UniqueLayout MakeLayout(PangoContext* context, const LOGFONT& font, std::u16string_view text,
                        int underlineIndex) {
    UniqueLayout layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), DescriptionOf(font));
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    const std::string utf8 = ToUtf8(text);
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
    const bool underlined = underlineIndex >= 0 && static_cast<size_t>(underlineIndex) < text.size();
    if (!font.lfUnderline && !font.lfStrikeOut && !underlined) return layout;
    PangoAttrList* attributes = pango_attr_list_new();
    if (font.lfUnderline)
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.lfStrikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    if (underlined) {
        PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        underline->start_index = static_cast<guint>(ToUtf8(text.substr(0, underlineIndex)).size());
        underline->end_index = static_cast<guint>(ToUtf8(text.substr(0, underlineIndex + 1)).size());
        pango_attr_list_insert(attributes, underline);
    }
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
    return layout;
}

// Character sets as fontconfig languages, for the families that must cover them.
const char* LanguageOf(BYTE charSet) {
    switch (charSet) {
        case SHIFTJIS_CHARSET:
            return "ja";
        case HANGUL_CHARSET:
            return "ko";
        case GB2312_CHARSET:
            return "zh-cn";
        case CHINESEBIG5_CHARSET:
            return "zh-tw";
        case GREEK_CHARSET:
            return "el";
        case TURKISH_CHARSET:
            return "tr";
        case HEBREW_CHARSET:
            return "he";
        case ARABIC_CHARSET:
            return "ar";
        case RUSSIAN_CHARSET:
            return "ru";
        case THAI_CHARSET:
            return "th";
        case EASTEUROPE_CHARSET:
            return "pl";
        default:
            return nullptr;
    }
}

}  // namespace

TEXTMETRIC FontTextMeasurer::Metrics(const LOGFONT& font) const {
    // Every text drawn and every font a page makes asks for its font's metrics, and pango finds them by
    // loading the font: each thread keeps what it found, by font and by the em a zero height stands for
    // (which follows the display's resolution).
    struct Key {
        LOGFONT font;
        int em;
        bool operator<(const Key& other) const {
            if (em != other.em) return em < other.em;
            return std::memcmp(&font, &other.font, sizeof font) < 0;
        }
    };
    thread_local std::map<Key, TEXTMETRIC> known;
    Key key{font, EmForFontHeight(font.lfHeight)};
    if (const auto found = known.find(key); found != known.end()) return found->second;

    const double em = EmPixels(font);
    UniqueMetrics metrics = MetricsAt(font, em);
    TEXTMETRIC tm;
    tm.tmAscent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics.get()));
    tm.tmDescent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics.get()));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - static_cast<int>(std::lround(em)));
    tm.tmExternalLeading =
        std::max(0, PANGO_PIXELS(pango_font_metrics_get_height(metrics.get())) - tm.tmHeight);
    tm.tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics.get()));
    tm.tmMaxCharWidth = std::max(tm.tmAveCharWidth, Width(font, u"W"));
    tm.tmWeight = font.lfWeight == 0 ? FW_NORMAL : font.lfWeight;
    tm.tmItalic = font.lfItalic;
    tm.tmUnderlined = font.lfUnderline;
    tm.tmStruckOut = font.lfStrikeOut;
    tm.tmCharSet = font.lfCharSet;
    // Pages and controls use a handful of fonts; a process that makes fonts without end starts over.
    if (known.size() >= 256) known.clear();
    known.emplace(key, tm);
    return tm;
}

int FontTextMeasurer::Width(const LOGFONT& font, std::u16string_view text) const {
    if (text.empty()) return 0;
    // A page's words and a control's labels are measured again at every layout and every paint, each
    // time shaped anew by pango: each thread keeps the widths it found, by font, em and text.
    thread_local std::unordered_map<std::u16string, int> known;
    std::u16string key = FontKey(font);
    key += text;
    if (const auto found = known.find(key); found != known.end()) return found->second;

    UniqueLayout layout = MakeLayout(MeasuringContext(), font, text, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    if (known.size() >= 16384) known.clear();
    known.emplace(std::move(key), logical.width);
    return logical.width;
}

int FontTextMeasurer::CaretX(const LOGFONT& font, std::u16string_view text, size_t index) const {
    if (index == 0 || text.empty()) return 0;
    if (index >= text.size()) return Width(font, text);
    // A place between the two halves of a surrogate pair is the place of their character.
    if (index > 0 && (text[index] & 0xFC00) == 0xDC00 && (text[index - 1] & 0xFC00) == 0xD800) --index;
    UniqueLayout layout = MakeLayout(MeasuringContext(), font, text, -1);
    // The layout's text is UTF-8: the place of the character is the byte length of the text before it.
    const int byte = static_cast<int>(ToUtf8(text.substr(0, index)).size());
    PangoRectangle place;
    pango_layout_index_to_pos(layout.get(), byte, &place);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return PANGO_PIXELS(place.x - logical.x);
}

bool IsFontFamilyInstalled(std::u16string_view family, BYTE charSet) {
    if (family.empty()) return false;
    EnsureFontsLoaded();
    FcPattern* pattern = FcPatternCreate();
    const std::string name = ToUtf8(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    if (const char* language = LanguageOf(charSet))
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

std::vector<std::u16string> InstalledFontFamilies() {
    EnsureFontsLoaded();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    std::vector<std::u16string> families;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            families.push_back(FromUtf8(reinterpret_cast<const char*>(family)));
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

namespace {

std::atomic<const GlyphPainter*> g_painter{nullptr};

// What tells a run's glyphs from another's: font, em, reading order, underlined character and text.
std::u16string RunKey(const TextRun& run) {
    std::u16string key = FontKey(run.font);
    const uint32_t underline = static_cast<uint32_t>(run.underlineIndex);
    key += run.rtlReading ? u'r' : u'l';
    key += static_cast<char16_t>(underline >> 16);
    key += static_cast<char16_t>(underline & 0xFFFF);
    key += run.text;
    return key;
}

// A run's layout in the thread's drawing context, with its extents in pixels and its baseline.
struct RunLayout {
    UniqueLayout layout;
    PangoRectangle ink;
    PangoRectangle logical;
    int baseline;
};

// The layout of a run of text drawn in the thread's drawing context, by its key. A window paints the same
// labels again at every paint, and shaping them is most of drawing them: each thread keeps the layouts it
// made, and what they measure, which the context, brought to its options once, keeps as it is. Pango
// shapes a layout again when next drawn after the context's reading order changed, to the same glyphs.
const RunLayout& DrawingLayout(PangoContext* context, const TextRun& run, const std::u16string& key) {
    thread_local std::unordered_map<std::u16string, RunLayout> known;
    if (const auto found = known.find(key); found != known.end()) return found->second;
    RunLayout made{MakeLayout(context, run.font, run.text, run.underlineIndex), {}, {}, 0};
    pango_layout_set_auto_dir(made.layout.get(), FALSE);
    pango_layout_get_pixel_extents(made.layout.get(), &made.ink, &made.logical);
    made.baseline = PANGO_PIXELS(pango_layout_get_baseline(made.layout.get()));
    if (known.size() >= 4096) known.clear();
    return known.emplace(key, std::move(made)).first->second;
}

// The pixels of a rectangle of the bitmap, row after row.
std::vector<uint32_t> ReadArea(Bitmap& bitmap, const RECT& area) {
    const size_t width = static_cast<size_t>(Width(area));
    std::vector<uint32_t> pixels(width * static_cast<size_t>(Height(area)));
    for (int row = area.top; row < area.bottom; ++row)
        std::memcpy(pixels.data() + (row - area.top) * width, bitmap.row(row) + area.left,
                    width * sizeof(uint32_t));
    return pixels;
}

bool AreaHolds(Bitmap& bitmap, const RECT& area, const std::vector<uint32_t>& pixels) {
    const size_t width = static_cast<size_t>(Width(area));
    for (int row = area.top; row < area.bottom; ++row) {
        if (std::memcmp(pixels.data() + (row - area.top) * width, bitmap.row(row) + area.left,
                        width * sizeof(uint32_t)) != 0)
            return false;
    }
    return true;
}

void WriteArea(Bitmap& bitmap, const RECT& area, const std::vector<uint32_t>& pixels) {
    const size_t width = static_cast<size_t>(Width(area));
    for (int row = area.top; row < area.bottom; ++row)
        std::memcpy(bitmap.row(row) + area.left, pixels.data() + (row - area.top) * width,
                    width * sizeof(uint32_t));
}

// Runs as they were last drawn, each thread its own. A window draws the same labels on the same
// backgrounds at every paint, and most of a run's cost lies in pango and cairo, not in its pixels. Each
// pixel a run draws is a function of that pixel before, the glyphs' coverage there and the colour alone,
// and the coverage follows from the run's glyphs and their place in the area: a run drawn again at the
// same place in its area, in the same colour, on an area that holds what it held then, leaves what it
// left then. A few backgrounds are kept for each run, the newest first: a page painted bare and then
// filled draws a label on each in turn. Bounded in bytes; a thread that draws runs without end starts
// over.
class DrawnRuns {
public:
    struct Drawn {
        std::vector<uint32_t> before;
        std::vector<uint32_t> after;
    };

    // The run drawn under `key` on an area that held what `target` holds in `area` now; null when none was.
    const Drawn* Find(const std::u16string& key, Bitmap& target, const RECT& area) const {
        const auto found = runs_.find(key);
        if (found == runs_.end()) return nullptr;
        for (const Drawn& drawn : found->second) {
            if (AreaHolds(target, area, drawn.before)) return &drawn;
        }
        return nullptr;
    }

    void Keep(const std::u16string& key, std::vector<uint32_t> before, std::vector<uint32_t> after) {
        const size_t bytes = (before.size() + after.size()) * sizeof(uint32_t);
        if (bytes > kMaxBytes / 16) return;
        if (bytes_ + bytes > kMaxBytes) {
            runs_.clear();
            bytes_ = 0;
        }
        std::vector<Drawn>& kept = runs_[key];
        if (kept.size() == kBackgrounds) {
            bytes_ -= bytes;  // a key's drawings all have the area's size
            kept.pop_back();
        }
        bytes_ += bytes;
        kept.insert(kept.begin(), Drawn{std::move(before), std::move(after)});
    }

private:
    static constexpr size_t kMaxBytes = 16 * 1024 * 1024;
    static constexpr size_t kBackgrounds = 4;
    std::unordered_map<std::u16string, std::vector<Drawn>> runs_;
    size_t bytes_ = 0;
};

// Draws the run and answers the rectangle that cairo may have written to (inside `clip`), empty when the
// text lies outside it. The run's clip is often a whole window: only the pixels about the glyphs are
// touched. Cairo draws on those pixels alone, as a surface of their own, where a clip on the whole
// bitmap cost cairo more than many a run's glyphs; moved by whole pixels, the glyphs and their underline
// fall on the same pixels with the same coverage.
RECT PaintWithPango(Bitmap& target, const TextRun& run, const RECT& clip) {
    EnsureFontsLoaded();
    std::u16string key = RunKey(run);
    const RunLayout& shaped = DrawingLayout(DrawingContext(run.rtlReading), run, key);
    const PangoRectangle& ink = shaped.ink;
    const PangoRectangle& logical = shaped.logical;
    const int baseline = shaped.baseline;
    const int x = run.left - logical.x, y = run.baseline - baseline;
    // Where the glyphs, their underline and their antialiased edges can fall: the ink and the logical
    // boxes with a margin of half a line, so that no pixel the text draws is cut.
    const int margin = 2 + std::max(logical.height, ink.height) / 2;
    const RECT drawn = UnionRect(
        RECT{x + ink.x, y + ink.y, x + ink.x + ink.width, y + ink.y + ink.height},
        RECT{x + logical.x, y + logical.y, x + logical.x + logical.width, y + logical.y + logical.height});
    const RECT area = IntersectRect(
        clip, {drawn.left - margin, drawn.top - margin, drawn.right + margin, drawn.bottom + margin});
    if (IsRectEmpty(area)) return area;

    // The run's key, its colour and where the glyphs start in the area.
    for (const int value :
         {static_cast<int>(run.color), x - area.left, y - area.top, Width(area), Height(area)}) {
        key += static_cast<char16_t>(static_cast<uint32_t>(value) >> 16);
        key += static_cast<char16_t>(static_cast<uint32_t>(value) & 0xFFFF);
    }
    thread_local DrawnRuns drawnRuns;
    if (const DrawnRuns::Drawn* known = drawnRuns.Find(key, target, area)) {
        WriteArea(target, area, known->after);
        return area;
    }
    std::vector<uint32_t> before = ReadArea(target, area);

    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(target.row(area.top) + area.left), CAIRO_FORMAT_RGB24, Width(area),
        Height(area), target.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, GetRValue(run.color) / 255.0, GetGValue(run.color) / 255.0,
                         GetBValue(run.color) / 255.0);
    cairo_move_to(cr, x - area.left, y - area.top);
    pango_cairo_show_layout(cr, shaped.layout.get());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // cairo may set the unused top byte of the pixels it drew; the bitmap keeps it 0.
    for (int row = area.top; row < area.bottom; ++row) {
        uint32_t* pixel = target.row(row);
        for (int column = area.left; column < area.right; ++column)
            pixel[column] &= 0xFFFFFF;
    }
    drawnRuns.Keep(key, std::move(before), ReadArea(target, area));
    return area;
}

}  // namespace

void SetGlyphPainter(const GlyphPainter* painter) { g_painter.store(painter); }

namespace detail {

void RenderText(Bitmap& target, const TextRun& run) {
    const RECT clip = IntersectRect(run.clip, {0, 0, target.width(), target.height()});
    if (run.text.empty() || IsRectEmpty(clip)) return;
    RECT drawn = clip;
    if (const GlyphPainter* painter = g_painter.load())
        painter->Paint(target, run, clip);
    else
        drawn = PaintWithPango(target, run, clip);
    if (target.monochrome()) target.Reduce(drawn);
}

}  // namespace detail
}  // namespace platform
