#include "platform/page/layout.h"

#include <litehtml.h>
#include <litehtml/el_text.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_container.h"
#include "platform/page/layout_images.h"
#include "platform/page/url.h"
#include "platform/page/window.h"
#include "platform/ui/listbox.h"
#include "platform/ui/window.h"

namespace platform {

// How a window's document may scroll: as its size asks, always (both bars, as a frame's scrolling="yes"
// shows them) or never (scrolling="no", a body's scroll="no"). Named, not file-local: the documents the
// layout cache keeps hold them.
enum class DocumentScrolling { Auto, Always, Never };

// The scroll bars beside a document.
struct DocumentBars {
    bool vertical = false;
    bool horizontal = false;

    bool operator==(const DocumentBars&) const = default;
};

namespace {

// The attribute that ties an element of the engine's tree to the page model's element it was written
// from; its value indexes the elements a pane keeps.
constexpr std::u16string_view kNodeAttribute = u"data-karvel-node";
constexpr const char* kNodeAttributeUtf8 = "data-karvel-node";

// The engine's defaults, parsed once per thread.
litehtml::context& EngineContext() {
    thread_local litehtml::context context = [] {
        litehtml::context made;
        made.load_master_stylesheet(PageContainer::DefaultStyleSheet());
        return made;
    }();
    return context;
}

RECT Intersect(const RECT& a, const RECT& b) {
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return r.right > r.left && r.bottom > r.top ? r : RECT{};
}

bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool IsVoid(std::u16string_view tag) {
    static constexpr std::array<std::u16string_view, 12> kVoid = {u"AREA",  u"BASE",  u"BR",   u"COL",
                                                                  u"EMBED", u"FRAME", u"HR",   u"IMG",
                                                                  u"INPUT", u"LINK",  u"META", u"PARAM"};
    return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

bool IsEmbedded(std::u16string_view tag) { return tag == u"OBJECT" || tag == u"IFRAME" || tag == u"EMBED"; }

// What an input shows in its box, as a browser shows it: a button its value, or without one the name of
// what a submit or reset button does; a text box its value, a password box a dot for each character of it;
// nothing for an input of another type.
std::optional<std::u16string> InputContent(const Element& element) {
    if (element.Tag() != u"INPUT") return std::nullopt;
    const std::u16string type = ToUpper(element.Attribute(u"type").value_or(u""));
    std::optional<std::u16string> value = element.Attribute(u"value");
    if (type == u"SUBMIT" || type == u"RESET" || type == u"BUTTON") {
        if (value) return value;
        return type == u"SUBMIT" ? u"Submit" : type == u"RESET" ? u"Reset" : u"";
    }
    if (type == u"PASSWORD") return std::u16string(value ? value->size() : 0, u'\u2022');
    if (type.empty() || type == u"TEXT" || type == u"SEARCH") return value.value_or(u"");
    return std::nullopt;
}

// Whether the input shows a line of text (a text or password box), whose baseline is its line's, as in a
// browser, rather than its box's bottom.
bool HoldsTextLine(const Element& element) {
    if (element.Tag() != u"INPUT") return false;
    const std::u16string type = ToUpper(element.Attribute(u"type").value_or(u""));
    return type.empty() || type == u"TEXT" || type == u"PASSWORD" || type == u"SEARCH";
}

// The engine lays a page out by recursion, level by level of its elements: what script nests deeper than
// a page's parser nests them (it may nest them without end) is left out of the layout, as browsers leave
// out what nests past their limit. Elements below that depth have no box.
constexpr int kMaxLaidOutDepth = 256;

void AppendEscaped(std::u16string& out, std::u16string_view text) {
    // Most text has nothing to escape: it goes in runs, not character by character.
    static constexpr std::u16string_view kSpecial = u"&<>\"";
    size_t from = 0;
    for (size_t at = text.find_first_of(kSpecial); at != std::u16string_view::npos;
         at = text.find_first_of(kSpecial, from)) {
        out.append(text.substr(from, at - from));
        switch (text[at]) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            default:
                out += u"&quot;";
                break;
        }
        from = at + 1;
    }
    out.append(text.substr(from));
}

// A size attribute ("120", "50%") as a CSS length, or empty when it is none.
std::u16string CssLength(std::u16string_view value) {
    const bool percent = value.ends_with(u'%');
    const std::optional<int32_t> number = ParseInt32(percent ? value.substr(0, value.size() - 1) : value);
    if (!number || *number < 0) return {};
    return ToU16(*number) + (percent ? u"%" : u"px");
}

DocumentScrolling ScrollingOf(const Window& window, const Document& document) {
    if (const Element* frame = window.FrameElement()) {
        const std::optional<std::u16string> scrolling = frame->Attribute(u"scrolling");
        if (scrolling && EqualsNoCase(*scrolling, u"no")) return DocumentScrolling::Never;
        if (scrolling && EqualsNoCase(*scrolling, u"yes")) return DocumentScrolling::Always;
    }
    const Element* body = document.Body();
    const std::optional<std::u16string> scroll = body ? body->Attribute(u"scroll") : std::nullopt;
    if (scroll && EqualsNoCase(*scroll, u"no")) return DocumentScrolling::Never;
    return DocumentScrolling::Auto;
}

// The window system's thickness of a scroll bar, across and down.
SIZE BarThickness() { return {GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL)}; }

// A part of the page too small for both arrows of a bar each way shows no bars: a hidden frame's, a
// strip's.
bool RoomForBars(SIZE view) {
    const SIZE bar = BarThickness();
    return view.cx >= 3 * bar.cx && view.cy >= 3 * bar.cy;
}

// The size a document is laid out at in a view with these bars.
SIZE SizeBeside(SIZE view, DocumentBars bars) {
    const SIZE bar = BarThickness();
    return {std::max(view.cx - (bars.vertical ? bar.cx : 0), 0),
            std::max(view.cy - (bars.horizontal ? bar.cy : 0), 0)};
}

}  // namespace

POINT DocumentPane::Limit() const {
    return {std::max(content.cx - (view.right - view.left), 0),
            std::max(content.cy - (view.bottom - view.top), 0)};
}

SCROLLINFO DocumentPane::BarInfo(bool vertical) const {
    const int limit = vertical ? Limit().y : Limit().x;
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    info.nMax = limit > 0 ? (vertical ? content.cy : content.cx) - 1 : 0;
    info.nPage = static_cast<UINT>(std::max(vertical ? view.bottom - view.top : view.right - view.left, 0));
    info.nPos = vertical ? position.y : position.x;
    return info;
}

std::vector<int> SplitFrameSet(std::u16string_view spec, int total) {
    struct Part {
        enum { Fixed, Percent, Relative } kind;
        int value;
    };
    std::vector<Part> parts;
    size_t start = 0;
    while (start <= spec.size()) {
        size_t end = spec.find(u',', start);
        if (end == std::u16string_view::npos) end = spec.size();
        std::u16string item(spec.substr(start, end - start));
        std::erase_if(item, [](char16_t c) { return c == u' ' || c == u'\t'; });
        start = end + 1;
        if (item.ends_with(u'*')) {
            const std::optional<int32_t> weight =
                ParseInt32(std::u16string_view(item).substr(0, item.size() - 1));
            parts.push_back({Part::Relative, item.size() == 1 ? 1 : std::max(weight.value_or(1), 0)});
        } else if (item.ends_with(u'%')) {
            parts.push_back(
                {Part::Percent,
                 std::max(ParseInt32(std::u16string_view(item).substr(0, item.size() - 1)).value_or(0), 0)});
        } else {
            // A part that is no number takes what is left, as a relative one.
            const std::optional<int32_t> pixels = ParseInt32(item);
            parts.push_back(pixels ? Part{Part::Fixed, std::max(*pixels, 0)} : Part{Part::Relative, 1});
        }
    }
    if (parts.empty()) parts.push_back({Part::Relative, 1});

    std::vector<int> sizes(parts.size(), 0);
    int used = 0;
    int weights = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].kind == Part::Fixed) sizes[i] = parts[i].value;
        if (parts[i].kind == Part::Percent)
            sizes[i] = static_cast<int>(int64_t{total} * parts[i].value / 100);
        if (parts[i].kind == Part::Relative) weights += parts[i].value;
        used += sizes[i];
    }
    if (weights > 0) {
        const int left = std::max(total - used, 0);
        int given = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].kind != Part::Relative) continue;
            sizes[i] = static_cast<int>(int64_t{left} * parts[i].value / weights);
            given += sizes[i];
        }
        // The remainder of the division goes to the last relative part.
        for (size_t i = parts.size(); i-- > 0;) {
            if (parts[i].kind == Part::Relative && parts[i].value > 0) {
                sizes[i] += left - given;
                break;
            }
        }
    } else if (used > 0 && used != total) {
        int given = 0;
        for (int& size : sizes) {
            size = static_cast<int>(int64_t{size} * total / used);
            given += size;
        }
        sizes.back() += total - given;
    }
    return sizes;
}

// The engine's element for an OBJECT, EMBED or IFRAME: an ordinary box whose content the page model
// fills (a control's window, or an inline frame's page, painted where the box is drawn).
class EmbeddedBox final : public litehtml::html_tag {
public:
    EmbeddedBox(const std::shared_ptr<litehtml::document>& document, WeakRef<Element> element)
        : html_tag(document), element_(std::move(element)) {}

    Element* ModelElement() const { return element_.Get(); }
    // A document laid out for another copy of the page takes this one's element.
    void SetModelElement(WeakRef<Element> element) { element_ = std::move(element); }
    void SetFramePane(PageLayout::Pane* pane) { framePane_ = pane; }
    // Where the content box was drawn last, in the document's coordinates; nullopt when it was not drawn
    // (not displayed, or hidden).
    const std::optional<RECT>& DrawnAt() const { return drawnAt_; }
    void ForgetDrawing() { drawnAt_.reset(); }

    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;

private:
    WeakRef<Element> element_;
    PageLayout::Pane* framePane_ = nullptr;
    std::optional<RECT> drawnAt_;
};

// A node as the writer wrote it for the engine.
struct WrittenNode {
    std::u16string tag;
    // Its attributes but the style and the node index, as written.
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    // Its style attribute (empty when it has none).
    std::u16string style;
    // What it holds: its text as written, with `kChildMark` where a child element stands.
    std::u16string content;

    bool operator==(const WrittenNode&) const = default;
};

// A style sheet of a document: its text and the address it resolves its own addresses against.
struct WrittenSheet {
    std::string text;
    std::string baseUrl;

    bool operator==(const WrittenSheet&) const = default;
};

constexpr char16_t kChildMark = u'\x01';
// A node that stands for none of another writing's.
constexpr size_t kNoNode = std::numeric_limits<size_t>::max();

// One window's document as the engine laid it out. The cache of a view keeps it for the next layout,
// which takes it again while the window's document writes the same HTML for the same elements at the same
// size; so a layout may share it with the one before. When only classes, inline styles or the text of
// elements that hold text alone changed, the next layout restyles the engine's elements in place and
// shares the engine's document with this one.
struct LaidOutDocument {
    // The document written, and the count of its changes then: while it stays, nothing of it need be
    // written again to know it is as it was.
    WeakRef<Document> source;
    uint64_t changeCount = 0;
    std::string html;
    std::u16string baseUrl;
    // The window's part of the page it was laid out for, how it may scroll there, the bars it was laid
    // out beside, and the size that left it.
    SIZE view{};
    DocumentScrolling scrolling = DocumentScrolling::Auto;
    DocumentBars bars;
    SIZE size{};
    std::map<std::u16string, std::u16string> linkedSheets;
    // The elements written for the engine, by their node index.
    std::vector<WeakRef<Element>> elements;
    // Each node as written, by its node index: two writings of the same nodes that write each node alike
    // write the same HTML.
    std::vector<WrittenNode> written;
    // By node index, the index past the node's last descendant: a node's children are the node after it
    // and, in turn, the node past each child's own.
    std::vector<size_t> ends;
    // The style sheets of the document in the order the engine reads them; nullopt when the engine would
    // read them otherwise (a sheet the page has not loaded, media, imports).
    std::optional<std::vector<WrittenSheet>> sheets;
    // The container outlives the document, which gives its fonts back on the way out.
    std::shared_ptr<PageContainer> container;
    std::shared_ptr<litehtml::document> document;
    // The engine's element of each node, found when a restyle or a question about text first needs them.
    std::vector<std::weak_ptr<litehtml::element>> boxes;
    // The node index of each written element, made when a question about text first needs it.
    std::map<const Element*, size_t> nodeOf;
    // The document's own style sheets as the engine parsed them, made when a restyle first needs them.
    std::shared_ptr<litehtml::css> css;
    // A restyle began on the engine's document and gave up: it shows neither the writing nor the page.
    bool spoiled = false;
    // The engine's document took content parsed anew out of one laid out for another state of a page
    // loaded again, which the page may well reach again: it is not rebuilt so a second time.
    bool borrowed = false;
    struct Embedded {
        std::shared_ptr<EmbeddedBox> box;  // an element of `document`
        // Where the layout put its content box, in the document's coordinates; nullopt when not drawn.
        std::optional<RECT> at;
    };
    std::vector<Embedded> embedded;
    // What the document's layout draws, in order, and the colour of its canvas; a view repaints only where
    // two layouts of a window draw differently. Unknown (`paintKnown` false) when a drawing places some
    // boxes otherwise than at the document's origin (fixed boxes).
    std::vector<PaintRecord> painted;
    COLORREF canvas = RGB(255, 255, 255);
    bool paintKnown = false;
    // The written elements held while the document is built and measured; with them the HTML as written,
    // and where each node's content lies in it, for a restyle to take an element's content alone.
    std::vector<ComPtr<Element>> nodes;
    std::u16string writing;
    std::vector<std::pair<size_t, size_t>> contents;
    // The document whose elements the engine makes while it parses, for the container that this document
    // shares with those restyled from it: set only while the engine parses for one of them.
    std::shared_ptr<LaidOutDocument*> building;

    // Lets go of what only the building and measuring needed.
    void Built() {
        nodes.clear();
        writing.clear();
        writing.shrink_to_fit();
        contents.clear();
        contents.shrink_to_fit();
    }

    bool SameAs(const LaidOutDocument& other) const {
        if (size.cx != other.size.cx || size.cy != other.size.cy || view != other.view ||
            scrolling != other.scrolling || bars != other.bars || baseUrl != other.baseUrl ||
            html != other.html || linkedSheets != other.linkedSheets || nodes.size() != other.elements.size())
            return false;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].Get() != other.elements[i].Get()) return false;
        return true;
    }
};

struct PageLayoutCache::Entries {
    struct Entry {
        WeakRef<Window> window;
        std::shared_ptr<LaidOutDocument> laidOut;
        // The documents the window showed before, latest first, for a page loaded again to restyle.
        std::vector<std::shared_ptr<LaidOutDocument>> earlier;
    };
    // How many of them a window keeps.
    static constexpr size_t kEarlier = 3;
    std::map<const Window*, Entry> byWindow;
};

PageLayoutCache::PageLayoutCache() : entries_(std::make_unique<Entries>()) {}
PageLayoutCache::~PageLayoutCache() = default;

// One window's part of the page: its document laid out by the engine, or the frames of its frame set.
struct PageLayout::Pane {
    WeakRef<Window> window;
    RECT box;   // in page coordinates
    RECT clip;  // the part of the box the enclosing frames show
    std::shared_ptr<LaidOutDocument> laidOut;
    // The document the window showed, as it was when laid out: where the frames it holds lie follows
    // from it alone.
    WeakRef<Document> document;
    uint64_t changeCount = 0;
    // With a document: the part of the box it shows in, beside its bars, and the part of that the
    // enclosing frames show; how far it is scrolled.
    RECT view{};
    RECT shown{};
    POINT position{};
    // Frames of a frame set, or inline frames.
    std::vector<std::unique_ptr<Pane>> frames;
    // The inline frames' boxes in the document, each with its frame's pane. Another layout may share the
    // document and put its own panes there: a paint puts this layout's back first.
    std::vector<std::pair<std::shared_ptr<EmbeddedBox>, Pane*>> framed;

    void Paint(HDC hdc) const;
};

void EmbeddedBox::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    if (get_visibility() != litehtml::visibility_visible) return;
    drawnAt_ = EngineRect(m_pos, x, y);
    html_tag::draw(hdc, x, y, clip);
    if (hdc && framePane_) framePane_->Paint(reinterpret_cast<HDC>(hdc));
}

namespace {

// The canvas takes the root's background, or the body's when the root has none, as in a browser.
COLORREF CanvasOf(litehtml::document& document) {
    const litehtml::element::ptr root = document.root();
    if (!root) return RGB(255, 255, 255);
    const litehtml::background* background = root->get_background(true);
    if (!background || background->m_color.alpha == 0) {
        if (const litehtml::element::ptr body = root->select_one("body"))
            background = body->get_background(true);
    }
    if (background && background->m_color.alpha != 0)
        return RGB(background->m_color.red, background->m_color.green, background->m_color.blue);
    return RGB(255, 255, 255);
}

// The part of a document's box that two layouts of it paint differently, in the document's coordinates:
// the calls between the start and the end that their drawings share, before and after. Nullopt when
// that is not known: a record unknown, a clip or the canvas changed.
std::optional<RECT> PaintedDifferently(const LaidOutDocument& before, const LaidOutDocument& now) {
    if (!before.paintKnown || !now.paintKnown || before.canvas != now.canvas) return std::nullopt;
    const std::vector<PaintRecord>& a = before.painted;
    const std::vector<PaintRecord>& b = now.painted;
    size_t start = 0;
    while (start < a.size() && start < b.size() && a[start] == b[start])
        ++start;
    size_t end = 0;
    while (end < a.size() - start && end < b.size() - start && a[a.size() - 1 - end] == b[b.size() - 1 - end])
        ++end;
    RECT changed{};
    for (const auto* records : {&a, &b}) {
        for (size_t i = start; i < records->size() - end; ++i) {
            const PaintRecord& record = (*records)[i];
            if (record.kind != PaintRecord::Kind::Draw) return std::nullopt;
            changed = UnionRect(changed, record.area);
        }
    }
    return changed;
}

// What the layout tells of a pane that shows a document.
DocumentPane Describe(const PageLayout::Pane& pane) {
    DocumentPane described;
    described.window = pane.window;
    described.box = pane.box;
    described.view = pane.view;
    described.clip = pane.clip;
    described.position = pane.position;
    const LaidOutDocument* laidOut = pane.laidOut.get();
    if (!laidOut) return described;
    const SIZE size{pane.view.right - pane.view.left, pane.view.bottom - pane.view.top};
    described.content = size;
    if (laidOut->document) {
        described.content.cx = std::max<int>(laidOut->document->width(), size.cx);
        described.content.cy = std::max<int>(laidOut->document->height(), size.cy);
    }
    if (laidOut->bars.vertical)
        described.verticalBar = RECT{pane.view.right, pane.box.top, pane.box.right, pane.view.bottom};
    if (laidOut->bars.horizontal)
        described.horizontalBar = RECT{pane.box.left, pane.view.bottom, pane.view.right, pane.box.bottom};
    return described;
}

// The bars of a document as the window system draws a window's own.
void PaintScrollBars(HDC hdc, const DocumentPane& pane) {
    if (pane.verticalBar) detail::DrawScrollBar(hdc, *pane.verticalBar, true, pane.BarInfo(true));
    if (pane.horizontalBar) detail::DrawScrollBar(hdc, *pane.horizontalBar, false, pane.BarInfo(false));
    if (pane.verticalBar && pane.horizontalBar) {
        const RECT corner{pane.view.right, pane.view.bottom, pane.box.right, pane.box.bottom};
        FillRect(hdc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
}

}  // namespace

void PageLayout::Pane::Paint(HDC hdc) const {
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    const int saved = SaveDC(hdc);
    IntersectClipRect(hdc, clip.left, clip.top, clip.right, clip.bottom);
    // Only what the context lets through is drawn: a paint of a part of the window walks that part.
    RECT visible{};
    if (GetClipBox(hdc, &visible) == NULLREGION) {
        RestoreDC(hdc, saved);
        return;
    }
    if (const std::shared_ptr<litehtml::document>& document = laidOut ? laidOut->document : nullptr) {
        PaintScrollBars(hdc, Describe(*this));
        IntersectClipRect(hdc, view.left, view.top, view.right, view.bottom);
        if (GetClipBox(hdc, &visible) == NULLREGION) {
            RestoreDC(hdc, saved);
            return;
        }
        UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(CanvasOf(*document)));
        FillRect(hdc, &view, brush.get());
        for (const LaidOutDocument::Embedded& embedded : laidOut->embedded)
            embedded.box->SetFramePane(nullptr);
        for (const auto& [embedded, frame] : framed)
            embedded->SetFramePane(frame);
        laidOut->container->SetDrawingContext(hdc);
        // The clip is where the drawing lands, as the document is drawn offset by the box and its scroll.
        // The engine leaves out a text whose box misses it: one whose ink reaches into it is drawn too.
        const litehtml::position area(visible.left - kTextInkMargin, visible.top - kTextInkMargin,
                                      visible.right - visible.left + 2 * kTextInkMargin,
                                      visible.bottom - visible.top + 2 * kTextInkMargin);
        document->draw(reinterpret_cast<litehtml::uint_ptr>(hdc), box.left - position.x, box.top - position.y,
                       &area);
        laidOut->container->SetDrawingContext(nullptr);
    } else {
        for (const std::unique_ptr<Pane>& frame : frames)
            frame->Paint(hdc);
    }
    RestoreDC(hdc, saved);
}

namespace {

// What the HTML attributes of an element say of its look, as CSS declarations: the attributes of the
// pages' era that the engine leaves alone. A table's border and cell padding reach its cells through
// `table`, the innermost enclosing table.
struct TableHints {
    int border = 0;
    std::optional<std::u16string> padding;
};

TableHints TableHintsOf(const Element& table) {
    TableHints hints;
    if (const auto border = table.Attribute(u"border"))
        hints.border = border->empty() ? 1 : std::max(ParseInt32(*border).value_or(0), 0);
    if (const auto padding = table.Attribute(u"cellpadding")) {
        const std::u16string length = CssLength(*padding);
        if (!length.empty()) hints.padding = length;
    }
    return hints;
}

std::u16string PresentationalStyle(const Element& element, const TableHints* table) {
    const std::u16string& tag = element.Tag();
    std::u16string style;
    const auto add = [&style](std::u16string_view name, std::u16string_view value) {
        style += std::u16string(name) + u":" + std::u16string(value) + u";";
    };
    const auto length = [&element](std::u16string_view name) {
        const std::optional<std::u16string> value = element.Attribute(name);
        return value ? CssLength(*value) : std::u16string();
    };
    if (IsEmbedded(tag) || tag == u"IMG" || tag == u"TD" || tag == u"TH") {
        if (const std::u16string width = length(u"width"); !width.empty()) add(u"width", width);
        if (const std::u16string height = length(u"height"); !height.empty()) add(u"height", height);
    }
    if (tag == u"BODY") {
        if (const auto color = element.Attribute(u"bgcolor")) add(u"background-color", *color);
        if (const auto color = element.Attribute(u"text")) add(u"color", *color);
    }
    if (tag == u"TABLE") {
        if (const int border = TableHintsOf(element).border; border > 0)
            add(u"border", ToU16(border) + u"px outset #808080");
    }
    if ((tag == u"TD" || tag == u"TH") && table) {
        if (table->border > 0) add(u"border", u"1px inset #808080");
        if (table->padding) add(u"padding", *table->padding);
    }
    if ((tag == u"TD" || tag == u"TH") && element.Attribute(u"nowrap")) add(u"white-space", u"nowrap");
    return style;
}

// Writes the page model's tree as HTML for the engine: what the model holds now (inline styles and
// attributes as script left them, linked sheets as loaded), without scripts, and with the embedded
// elements (objects and inline frames) marked, sized by their attributes, and without their fallback
// content.
class Writer {
public:
    // `expected`: about how many characters and elements the writing makes (those of the window's last
    // writing), room for which is taken at once rather than grown into.
    Writer(LaidOutDocument& laidOut, const std::u16string& baseUrl, size_t expectedText = 0,
           size_t expectedNodes = 0)
        : laidOut_(laidOut), baseUrl_(baseUrl) {
        out_.reserve(expectedText + expectedText / 16);
        laidOut_.nodes.reserve(expectedNodes);
        laidOut_.written.reserve(expectedNodes);
    }

    // `depth`: the element's level, the document's root at 1.
    void Write(const Element& element, int depth = 1) {
        const std::u16string& tag = element.Tag();
        if (tag == u"SCRIPT") return;
        out_ += u'<';
        out_ += tag;
        const bool embedded = IsEmbedded(tag);
        // Hints first, so that the element's own style wins over them.
        std::u16string style = PresentationalStyle(element, tables_.empty() ? nullptr : &tables_.back());
        // The element's attributes are copies made for us: the written node takes them over.
        std::vector<std::pair<std::u16string, std::u16string>> attributes = element.Attributes();
        size_t kept = 0;
        for (auto& attribute : attributes) {
            if (EqualsNoCase(attribute.first, u"style")) {
                style += attribute.second;
            } else if (!EqualsNoCase(attribute.first, kNodeAttribute)) {
                AppendAttribute(attribute.first, attribute.second);
                if (&attributes[kept] != &attribute) attributes[kept] = std::move(attribute);
                ++kept;
            }
        }
        attributes.resize(kept);
        if (!style.empty()) AppendAttribute(u"style", style);
        const size_t index = laidOut_.nodes.size();
        AppendAttribute(kNodeAttribute, ToU16(static_cast<int64_t>(index)));
        laidOut_.nodes.emplace_back(const_cast<Element*>(&element));
        laidOut_.written.push_back(WrittenNode{tag, std::move(attributes), std::move(style), {}});
        laidOut_.ends.push_back(index + 1);
        if (tag == u"LINK") WriteLink(element);
        out_ += u'>';
        laidOut_.contents.emplace_back(out_.size(), out_.size());
        if (IsVoid(tag)) return;
        if (tag == u"STYLE") {
            const std::u16string text = element.TextContent();
            out_ += text;
            laidOut_.written[index].content = text;
            // The engine reads the text as the HTML parser leaves it, which changes these.
            if (text.find_first_of(std::u16string_view(u"\r\0", 2)) != std::u16string::npos ||
                element.Attribute(u"media"))
                sheets_.reset();
            else if (sheets_)
                sheets_->push_back({ToUtf8(text), {}});
        } else if (!embedded) {
            if (tag == u"TABLE") tables_.push_back(TableHintsOf(element));
            std::u16string content;
            for (const Element::Node& child : element.Children()) {
                if (child.element) {
                    if (depth >= kMaxLaidOutDepth) continue;
                    content += kChildMark;
                    Write(*child.element, depth + 1);
                } else {
                    const size_t from = out_.size();
                    AppendEscaped(out_, child.text);
                    content.append(out_, from);
                }
            }
            laidOut_.written[index].content = std::move(content);
            if (tag == u"TABLE") tables_.pop_back();
        }
        laidOut_.ends[index] = laidOut_.nodes.size();
        laidOut_.contents[index].second = out_.size();
        out_ += u"</";
        out_ += tag;
        out_ += u'>';
    }

    // Gives the HTML written, and the sheets to the document.
    std::string Take() {
        laidOut_.sheets = std::move(sheets_);
        std::string html = ToUtf8(out_);
        laidOut_.writing = std::move(out_);
        return html;
    }

private:
    void AppendAttribute(std::u16string_view name, std::u16string_view value) {
        out_ += u' ';
        out_ += name;
        out_ += u"=\"";
        AppendEscaped(out_, value);
        out_ += u'"';
    }

    // A linked sheet goes to the engine as the page loaded it; one the engine would fetch itself, or
    // read for some media only, leaves the sheets unknown.
    void WriteLink(const Element& element) {
        const std::optional<std::u16string> href = element.Attribute(u"href");
        if (href && element.SheetText()) {
            const std::u16string address = ResolveUrl(baseUrl_, *href);
            laidOut_.linkedSheets[address] = *element.SheetText();
            if (sheets_ && element.Attribute(u"rel") == u"stylesheet" && !href->empty())
                sheets_->push_back({ToUtf8(*element.SheetText()), ToUtf8(address)});
        } else if (href && !href->empty()) {
            sheets_.reset();
        }
        if (element.Attribute(u"media")) sheets_.reset();
    }

    LaidOutDocument& laidOut_;
    const std::u16string& baseUrl_;
    std::vector<TableHints> tables_;
    std::u16string out_;
    std::optional<std::vector<WrittenSheet>> sheets_{std::in_place};
};

// Attributes the engine's boxes never read: a change of them alone leaves the page as it was, unless a
// selector of the page's sheets names them.
bool IsInertAttribute(std::u16string_view name) {
    return (name.size() > 2 && EqualsNoCase(name.substr(0, 2), u"on")) || EqualsNoCase(name, u"tabindex") ||
           EqualsNoCase(name, u"title") || EqualsNoCase(name, u"accesskey");
}

// The engine's element's styles, which it keeps from the sheets' rules that matched it: a restyle drops
// them to apply the sheets again. The engine offers no other way in to them.
struct EngineStyles : litehtml::html_tag {
    static constexpr litehtml::style litehtml::html_tag::*kStyle = &EngineStyles::m_style;
    static constexpr litehtml::used_selector::vector litehtml::html_tag::*kUsed =
        &EngineStyles::m_used_styles;
    // Its attributes, by their names in lower case, as its selectors read them.
    static constexpr litehtml::string_map litehtml::html_tag::*kAttributes = &EngineStyles::m_attrs;
};

// Whether the part of a selector reads the attribute (`wanted`, in lower case), by its presence or its
// value, in a `:not()` too, which holds a part of its own: the engine parses it again as it matches.
// Parts nested deeper than a page needs are taken to read it.
bool ReadsAttribute(const litehtml::css_element_selector& part, const std::string& wanted, int depth = 0) {
    constexpr int kNestingLimit = 8;
    for (const litehtml::css_attribute_selector& attribute : part.m_attrs) {
        if (attribute.condition == litehtml::select_pseudo_element) continue;
        if (attribute.condition != litehtml::select_pseudo_class) {
            if (EqualsNoCase(attribute.attribute, wanted)) return true;
            continue;
        }
        std::string_view negated = attribute.val;  // "not([title])", in lower case
        if (!negated.starts_with("not(") || !negated.ends_with(')')) continue;
        if (depth >= kNestingLimit) return true;
        std::string text(negated.substr(4, negated.size() - 5));
        litehtml::trim(text);
        litehtml::css_element_selector inner;
        inner.parse(text);
        if (ReadsAttribute(inner, wanted, depth + 1)) return true;
    }
    return false;
}

// Whether a selector of the sheet reads the attribute (by its presence or its value); class and id are
// attributes to it as well.
bool SelectsByAttribute(const litehtml::css& sheet, std::u16string_view name) {
    const std::string wanted = ToUtf8(ToLower(name));
    for (const litehtml::css_selector::ptr& rule : sheet.selectors()) {
        for (const litehtml::css_selector* part = rule.get(); part; part = part->m_left.get()) {
            if (ReadsAttribute(part->m_right, wanted)) return true;
        }
    }
    return false;
}

// The boxes a restyle in place may leave to the next render: the engine builds a table's grid, and the
// anonymous boxes about its parts, only as it parses.
bool RestylesInPlace(const litehtml::element& box) {
    switch (box.get_display()) {
        case litehtml::display_none:
        case litehtml::display_block:
        case litehtml::display_inline:
        case litehtml::display_inline_block:
        case litehtml::display_inline_text:
        case litehtml::display_list_item:
            break;
        default:
            return false;
    }
    for (size_t i = 0; i < box.get_children_count(); ++i)
        if (const litehtml::element::ptr child = box.get_child(static_cast<int>(i));
            child && !RestylesInPlace(*child))
            return false;
    return true;
}

// Drops what the sheets gave the element and what it holds.
void DropStyles(litehtml::element& box) {
    if (auto* tag = dynamic_cast<litehtml::html_tag*>(&box)) {
        (tag->*EngineStyles::kStyle).clear();
        (tag->*EngineStyles::kUsed).clear();
    }
    for (size_t i = 0; i < box.get_children_count(); ++i)
        if (const litehtml::element::ptr child = box.get_child(static_cast<int>(i))) DropStyles(*child);
}

void IndexBoxes(LaidOutDocument& laidOut, const litehtml::element::ptr& box) {
    if (const char* attribute = box->get_attr(kNodeAttributeUtf8)) {
        const std::optional<int32_t> node = ParseInt32(FromUtf8(attribute));
        if (node && *node >= 0 && static_cast<size_t>(*node) < laidOut.boxes.size())
            laidOut.boxes[static_cast<size_t>(*node)] = box;
    }
    for (size_t i = 0; i < box->get_children_count(); ++i)
        if (const litehtml::element::ptr child = box->get_child(static_cast<int>(i)))
            IndexBoxes(laidOut, child);
}

// Finds the engine's element of each written node, once.
void IndexBoxes(LaidOutDocument& laidOut) {
    if (!laidOut.boxes.empty() || !laidOut.document) return;
    laidOut.boxes.resize(laidOut.elements.size());
    if (const litehtml::element::ptr root = laidOut.document->root()) IndexBoxes(laidOut, root);
}

class Builder {
public:
    Builder(PageImages& images, std::vector<ObjectBox>& objects, std::vector<DocumentPane>& documents,
            int& parsed, int& rebuilt, PageLayoutCache::Entries* cache, PageLayoutCache::Entries* used,
            PageScrolling scrolling)
        : images_(images),
          objects_(objects),
          documents_(documents),
          parsed_(parsed),
          rebuilt_(rebuilt),
          cache_(cache),
          used_(used),
          scrolling_(scrolling) {}

    std::unique_ptr<PageLayout::Pane> Build(Window& window, const RECT& box, const RECT& clip) {
        auto pane = std::make_unique<PageLayout::Pane>();
        pane->window = window.Weak();
        pane->box = box;
        pane->clip = Intersect(clip, box);
        Document* document = window.GetDocument();
        Element* body = document ? document->Body() : nullptr;
        if (!document || !document->DocumentElement()) return pane;
        pane->document = document->Weak();
        pane->changeCount = document->ChangeCount();
        if (body && body->Tag() == u"FRAMESET") {
            SplitAmongFrames(*pane, *body, box, 2);
        } else {
            LayOutDocument(*pane, window, *document);
        }
        return pane;
    }

    // The window's document laid out again alone, in the part of the page where `pane` put it.
    void LayOutAgain(const PageLayout::Pane& pane, Window& window, Document& document) {
        PageLayout::Pane again;
        again.window = pane.window;
        again.box = pane.box;
        again.clip = pane.clip;
        LayOutDocument(again, window, document);
    }

private:
    // `depth`: the frame set's level in its document (the body's is 2); frame sets nested past the layout's
    // depth show nothing.
    void SplitAmongFrames(PageLayout::Pane& pane, Element& frameSet, const RECT& box, int depth) {
        const std::vector<int> rows =
            SplitFrameSet(frameSet.Attribute(u"rows").value_or(u"*"), box.bottom - box.top);
        const std::vector<int> cols =
            SplitFrameSet(frameSet.Attribute(u"cols").value_or(u"*"), box.right - box.left);
        size_t cell = 0;
        int top = box.top;
        std::vector<RECT> cells;
        for (int height : rows) {
            int left = box.left;
            for (int width : cols) {
                cells.push_back({left, top, left + width, top + height});
                left += width;
            }
            top += height;
        }
        for (const Element::Node& child : frameSet.Children()) {
            if (!child.element || cell >= cells.size()) continue;
            Element& element = *child.element;
            if (element.Tag() == u"FRAMESET") {
                if (depth < kMaxLaidOutDepth) SplitAmongFrames(pane, element, cells[cell], depth + 1);
                ++cell;
            } else if (element.Tag() == u"FRAME") {
                const RECT part = cells[cell++];
                // A frame's box, as script reads it: where the frame set put it in its document.
                element.Layout() = ElementLayout{.offsetLeft = part.left - pane.box.left,
                                                 .offsetTop = part.top - pane.box.top,
                                                 .offsetWidth = part.right - part.left,
                                                 .offsetHeight = part.bottom - part.top,
                                                 .clientWidth = part.right - part.left,
                                                 .clientHeight = part.bottom - part.top};
                if (Window* frame = element.ContentWindow())
                    pane.frames.push_back(Build(*frame, part, pane.clip));
            }
        }
    }

    static Element* NodeOf(const LaidOutDocument& laidOut, const std::string& attribute) {
        const std::optional<int32_t> node = ParseInt32(FromUtf8(attribute));
        if (!node || *node < 0 || static_cast<size_t>(*node) >= laidOut.nodes.size()) return nullptr;
        return laidOut.nodes[static_cast<size_t>(*node)].Get();
    }

    // What script reads of each element's box (offset*, client*, scroll*), from where the engine put it.
    // An element not displayed, or not written for the engine, reads 0; the body keeps the window's
    // numbers, set apart below. The scroll position is script's own and stays.
    static void MeasureElements(LaidOutDocument& pane) {
        for (const ComPtr<Element>& element : pane.nodes) {
            if (element->Tag() == u"BODY") continue;
            ElementLayout& metrics = element->Layout();
            metrics = ElementLayout{.scrollTop = metrics.scrollTop, .scrollLeft = metrics.scrollLeft};
        }
        std::map<const Element*, RECT> paddingBoxes;
        if (const litehtml::element::ptr root = pane.document->root()) Measure(pane, *root, paddingBoxes);
    }

    // Measures `box` and what it holds; answers its border box in the document's coordinates (empty when
    // it is not displayed).
    static RECT Measure(LaidOutDocument& pane, litehtml::element& box,
                        std::map<const Element*, RECT>& paddingBoxes) {
        if (box.get_display() == litehtml::display_none) return RECT{};
        // The engine draws a fixed box at the viewport's origin, not the document's.
        if (box.get_element_position() == litehtml::element_position_fixed) pane.paintKnown = false;
        const litehtml::margins padding = box.get_paddings();
        const litehtml::margins borders = box.get_borders();
        RECT paddingBox{};
        RECT borderBox{};
        if (box.get_display() == litehtml::display_inline && box.parent()) {
            // An inline element is the line boxes its content was set in, placed in its parent's box.
            litehtml::position::vector lines;
            box.get_inline_boxes(lines);
            const litehtml::position origin = box.parent()->get_placement();
            for (const litehtml::position& line : lines) {
                const RECT placed = EngineRect(line, origin.x, origin.y);
                borderBox = IsEmpty(borderBox) ? placed : Union(borderBox, placed);
            }
            paddingBox = RECT{EngineCoordinate(int64_t{borderBox.left} + borders.left),
                              EngineCoordinate(int64_t{borderBox.top} + borders.top),
                              EngineCoordinate(int64_t{borderBox.right} - borders.right),
                              EngineCoordinate(int64_t{borderBox.bottom} - borders.bottom)};
        } else {
            const RECT content = EngineRect(box.get_placement());
            paddingBox = RECT{EngineCoordinate(int64_t{content.left} - padding.left),
                              EngineCoordinate(int64_t{content.top} - padding.top),
                              EngineCoordinate(int64_t{content.right} + padding.right),
                              EngineCoordinate(int64_t{content.bottom} + padding.bottom)};
            borderBox = RECT{EngineCoordinate(int64_t{paddingBox.left} - borders.left),
                             EngineCoordinate(int64_t{paddingBox.top} - borders.top),
                             EngineCoordinate(int64_t{paddingBox.right} + borders.right),
                             EngineCoordinate(int64_t{paddingBox.bottom} + borders.bottom)};
        }
        const char* attribute = box.get_attr(kNodeAttributeUtf8);
        Element* element = attribute ? NodeOf(pane, attribute) : nullptr;
        if (element) paddingBoxes[element] = paddingBox;

        // What overflows the padding box widens the scrolled area.
        RECT extent = paddingBox;
        for (size_t i = 0; i < box.get_children_count(); ++i) {
            const litehtml::element::ptr child = box.get_child(static_cast<int>(i));
            if (!child) continue;
            const RECT drawn = Measure(pane, *child, paddingBoxes);
            if (IsEmpty(drawn)) continue;
            extent.right = std::max(extent.right, drawn.right);
            extent.bottom = std::max(extent.bottom, drawn.bottom);
        }
        if (!element || element->Tag() == u"BODY") return borderBox;

        ElementLayout& metrics = element->Layout();
        // Offsets count from the offset parent's padding edge; from the page's origin for the body.
        POINT origin{0, 0};
        ComPtr<IHTMLElement> parent;
        if (SUCCEEDED(element->get_offsetParent(parent.Receive())) && parent) {
            const auto* parentElement = static_cast<const Element*>(parent.Get());
            if (const auto found = paddingBoxes.find(parentElement);
                found != paddingBoxes.end() && parentElement->Tag() != u"BODY")
                origin = POINT{found->second.left, found->second.top};
        }
        metrics.offsetLeft = borderBox.left - origin.x;
        metrics.offsetTop = borderBox.top - origin.y;
        metrics.offsetWidth = borderBox.right - borderBox.left;
        metrics.offsetHeight = borderBox.bottom - borderBox.top;
        metrics.clientWidth = paddingBox.right - paddingBox.left;
        metrics.clientHeight = paddingBox.bottom - paddingBox.top;
        metrics.scrollWidth = extent.right - paddingBox.left;
        metrics.scrollHeight = extent.bottom - paddingBox.top;
        metrics.documentBox = borderBox;
        return borderBox;
    }

    // The window's document laid out at the pane's size: the cache's when the document writes the same,
    // else parsed and laid out anew.
    void LayOutDocument(PageLayout::Pane& pane, Window& window, Document& document) {
        const SIZE view{pane.box.right - pane.box.left, pane.box.bottom - pane.box.top};
        const DocumentScrolling scrolling =
            scrolling_ == PageScrolling::Documents ? ScrollingOf(window, document) : DocumentScrolling::Never;
        std::shared_ptr<LaidOutDocument> kept;
        std::vector<std::shared_ptr<LaidOutDocument>> earlier;
        if (cache_) {
            const auto found = cache_->byWindow.find(&window);
            if (found != cache_->byWindow.end() && found->second.window.Get() == &window) {
                kept = found->second.laidOut;
                earlier = found->second.earlier;
            }
        }
        if (kept && kept->source.Get() == &document && kept->changeCount == document.ChangeCount() &&
            kept->view == view && kept->scrolling == scrolling) {
            pane.laidOut = kept;
        } else {
            auto written = std::make_shared<LaidOutDocument>();
            written->source = document.Weak();
            written->changeCount = document.ChangeCount();
            written->baseUrl = document.Url();
            written->view = view;
            written->scrolling = scrolling;
            // The bars the document had in this view are the likeliest it needs now.
            written->bars = kept && kept->view == view && kept->scrolling == scrolling
                                ? kept->bars
                                : DocumentBars{scrolling == DocumentScrolling::Always,
                                               scrolling == DocumentScrolling::Always};
            if (!RoomForBars(view)) written->bars = {};
            written->size = SizeBeside(view, written->bars);
            Writer writer(*written, written->baseUrl, kept ? kept->html.size() : 0,
                          kept ? kept->written.size() : 0);
            writer.Write(*document.DocumentElement());
            written->html = writer.Take();
            for (const auto& [url, text] : document.ImportedSheets())
                written->linkedSheets.emplace(url, text);
            if (kept && written->SameAs(*kept)) {
                kept->source = written->source;
                kept->changeCount = written->changeCount;
                pane.laidOut = kept;
            } else {
                // A page loaded again restyles the document laid out for it before, beside the bars it had
                // there, the likeliest it needs again.
                const DocumentBars guessed = written->bars;
                const auto beside = [&](const LaidOutDocument& before) {
                    written->bars =
                        before.view == view && before.scrolling == scrolling ? before.bars : guessed;
                    written->size = SizeBeside(view, written->bars);
                };
                // A page that goes through the same states again (shown as its script builds it, then
                // filled) keeps a document for each: one with the elements as they are now comes first, so
                // that no content is parsed anew out of a document that the page would want as it was.
                std::vector<bool> whole;
                for (const std::shared_ptr<LaidOutDocument>& before : earlier) {
                    beside(*before);
                    whole.push_back(RestylesWhole(*written, *before));
                }
                bool restyled = false;
                const auto restyleEarlier = [&](bool wholeOnly) {
                    for (size_t i = 0; !restyled && i < earlier.size(); ++i) {
                        if (whole[i] != wholeOnly || (!wholeOnly && earlier[i]->borrowed)) continue;
                        beside(*earlier[i]);
                        if (RestyleInPlace(*written, *earlier[i], document)) {
                            written->borrowed = !wholeOnly;
                            if (!wholeOnly) ++rebuilt_;
                            earlier.erase(earlier.begin() + static_cast<std::ptrdiff_t>(i));
                            restyled = true;
                        }
                    }
                };
                const auto restyleKept = [&] {
                    beside(*kept);
                    restyled = RestyleInPlace(*written, *kept, document);
                    written->borrowed = restyled && kept->borrowed;
                };
                if (kept) beside(*kept);
                const bool keptWhole = kept && RestylesWhole(*written, *kept);
                if (keptWhole) restyleKept();
                restyleEarlier(true);
                if (!restyled && kept && !keptWhole) {
                    restyleKept();
                    if (restyled) ++rebuilt_;
                }
                restyleEarlier(false);
                if (!restyled) {
                    written->bars = guessed;
                    written->size = SizeBeside(view, guessed);
                }
                if (!restyled) Parse(*written, document);
                FitToView(*written, document);
                // The elements are measured: the document holds them no longer.
                written->Built();
                pane.laidOut = written;
            }
        }
        if (kept && kept->document && !kept->spoiled && kept->document != pane.laidOut->document)
            earlier.insert(earlier.begin(), kept);
        std::erase_if(earlier,
                      [](const std::shared_ptr<LaidOutDocument>& laidOut) { return laidOut->spoiled; });
        if (earlier.size() > PageLayoutCache::Entries::kEarlier)
            earlier.resize(PageLayoutCache::Entries::kEarlier);
        if (used_) used_->byWindow[&window] = {window.Weak(), pane.laidOut, std::move(earlier)};
        Scroll(pane, document);
        documents_.push_back(Describe(pane));
        PlaceEmbedded(pane);
    }

    // The document laid out with the bars its size asks for in its view: laid out again beside them when
    // they are not the ones it was laid out beside. A bar makes the document narrower or shorter, which may
    // ask for the other bar; so the last round keeps what the rounds before it took.
    static void FitToView(LaidOutDocument& laidOut, Document& document) {
        if (!laidOut.document) return;
        for (int round = 0; round < 3; ++round) {
            DocumentBars needed;
            if (laidOut.scrolling == DocumentScrolling::Always) {
                needed = {true, true};
            } else if (laidOut.scrolling == DocumentScrolling::Auto) {
                needed = {laidOut.document->height() > laidOut.size.cy,
                          laidOut.document->width() > laidOut.size.cx};
            }
            if (!RoomForBars(laidOut.view)) needed = {};
            if (round == 2)
                needed = {needed.vertical || laidOut.bars.vertical,
                          needed.horizontal || laidOut.bars.horizontal};
            if (needed == laidOut.bars) return;
            laidOut.bars = needed;
            laidOut.size = SizeBeside(laidOut.view, needed);
            laidOut.container->SetViewport(laidOut.size);
            Render(laidOut, document);
        }
    }

    // Where the pane shows its document: beside its bars, from the position its body keeps, held to what
    // the document's size allows (which the body then reads).
    static void Scroll(PageLayout::Pane& pane, Document& document) {
        const LaidOutDocument& laidOut = *pane.laidOut;
        pane.view = RECT{pane.box.left, pane.box.top, pane.box.left + laidOut.size.cx,
                         pane.box.top + laidOut.size.cy};
        pane.shown = Intersect(pane.clip, pane.view);
        const POINT limit = Describe(pane).Limit();
        if (Element* body = document.Body()) {
            ElementLayout& metrics = body->Layout();
            metrics.scrollLeft = std::clamp(metrics.scrollLeft, 0, limit.x);
            metrics.scrollTop = std::clamp(metrics.scrollTop, 0, limit.y);
            pane.position = POINT{metrics.scrollLeft, metrics.scrollTop};
        }
    }

    void Parse(LaidOutDocument& laidOut, Document& document) {
        ++parsed_;
        const SIZE size = laidOut.size;
        PageContainerHost host;
        host.baseUrl = laidOut.baseUrl;
        host.viewport = size;
        host.images = &images_;
        const PageImages::ForLoad pictures(images_, document.CurrentLoad());
        laidOut.building = std::make_shared<LaidOutDocument*>(&laidOut);
        // The engine asks for sheets and elements only while it parses, when `building` names the document
        // being built: this one, or one restyled from it that parses an element's content. It gets the
        // sheets the page loaded (its links' and what they import), and no other: a layout fetches
        // nothing, nor waits for a server. Each sheet comes once a parse, so that sheets that import
        // themselves or each other end.
        host.styleSheet = [building = laidOut.building, given = std::set<std::u16string>()](
                              std::u16string_view url) mutable -> std::optional<std::u16string> {
            LaidOutDocument* target = *building;
            if (!target) return std::nullopt;
            const auto found = target->linkedSheets.find(std::u16string(url));
            if (found == target->linkedSheets.end() || !given.insert(found->first).second)
                return std::nullopt;
            return found->second;
        };
        host.createElement =
            [building = laidOut.building](
                const char*, const litehtml::string_map& attributes,
                const std::shared_ptr<litehtml::document>& owner) -> std::shared_ptr<litehtml::element> {
            LaidOutDocument* target = *building;
            const auto index = attributes.find(kNodeAttributeUtf8);
            if (!target || index == attributes.end()) return nullptr;
            Element* element = NodeOf(*target, index->second);
            if (!element) return nullptr;
            if (const std::optional<std::u16string> caption = InputContent(*element)) {
                // An input holds nothing in the page: what it shows is its content here, as a button
                // element's is.
                // An empty text box still holds a line of its font, by which the engine sets its baseline:
                // the label beside it stands on the line its text would.
                const std::u16string shown =
                    caption->empty() && HoldsTextLine(*element) ? u"\u00a0" : *caption;
                auto box = std::make_shared<litehtml::html_tag>(owner);
                if (!shown.empty())
                    box->appendChild(std::make_shared<litehtml::el_text>(ToUtf8(shown).c_str(), owner));
                return box;
            }
            if (!IsEmbedded(element->Tag())) return nullptr;
            auto box = std::make_shared<EmbeddedBox>(owner, element->Weak());
            target->embedded.push_back({box, std::nullopt});
            return box;
        };
        laidOut.container = std::make_shared<PageContainer>(std::move(host));
        laidOut.document = litehtml::document::createFromUTF8(laidOut.html.c_str(), laidOut.container.get(),
                                                              &EngineContext());
        *laidOut.building = nullptr;
        for (const ComPtr<Element>& node : laidOut.nodes)
            laidOut.elements.push_back(node->Weak());
        if (!laidOut.document) {
            laidOut.Built();
            return;
        }
        Render(laidOut, document);
    }

    // The node indexes of a document's children of the node.
    static std::vector<size_t> ChildrenOf(const LaidOutDocument& laidOut, size_t node) {
        std::vector<size_t> children;
        for (size_t child = node + 1; child < laidOut.ends[node]; child = laidOut.ends[child])
            children.push_back(child);
        return children;
    }

    // Which node of `kept` each node of `written` stands for, where elements were put in or taken out
    // since: by their places, down from the root, an element's children for the other's while they are as
    // many and of the same tags. An element that holds other children now, or other text between them,
    // has its content parsed anew (`rebuilt`); the nodes in it stand for none of `kept`'s. False when the
    // roots differ.
    static bool PairByPlace(const LaidOutDocument& written, const LaidOutDocument& kept,
                            std::vector<size_t>& keptOf, std::vector<size_t>& rebuilt) {
        keptOf.assign(written.nodes.size(), kNoNode);
        if (written.nodes.empty() || kept.elements.empty() || written.ends.size() != written.nodes.size() ||
            kept.ends.size() != kept.elements.size() || written.written[0].tag != kept.written[0].tag)
            return false;
        std::vector<std::pair<size_t, size_t>> pending{{0, 0}};
        while (!pending.empty()) {
            const auto [node, old] = pending.back();
            pending.pop_back();
            keptOf[node] = old;
            const std::vector<size_t> now = ChildrenOf(written, node);
            const std::vector<size_t> before = ChildrenOf(kept, old);
            const bool same = now.size() == before.size() &&
                              std::equal(now.begin(), now.end(), before.begin(),
                                         [&](size_t a, size_t b) {
                                             return written.written[a].tag == kept.written[b].tag;
                                         }) &&
                              (now.empty() || written.written[node].content == kept.written[old].content);
            if (!same) {
                rebuilt.push_back(node);
                continue;
            }
            for (size_t i = now.size(); i-- > 0;)
                pending.emplace_back(now[i], before[i]);
        }
        std::sort(rebuilt.begin(), rebuilt.end());
        return true;
    }

    // Whether the engine makes what a content parsed anew holds as a restyle can take it: no embedded
    // element (its box is the layout's own), no picture, sheet or frame, no table.
    static bool RebuildsInPlace(const LaidOutDocument& written, size_t node) {
        static constexpr std::array<std::u16string_view, 17> kApart = {
            u"OBJECT", u"IFRAME", u"EMBED", u"FRAME", u"FRAMESET", u"IMG",   u"STYLE", u"LINK",   u"TITLE",
            u"TABLE",  u"TR",     u"TD",    u"TH",    u"TBODY",    u"THEAD", u"TFOOT", u"CAPTION"};
        if (std::find(kApart.begin(), kApart.end(), written.written[node].tag) != kApart.end()) return false;
        for (size_t inner = node + 1; inner < written.ends[node]; ++inner)
            if (std::find(kApart.begin(), kApart.end(), written.written[inner].tag) != kApart.end())
                return false;
        return node < written.contents.size();
    }

    // Whether a box or one in it is an embedded element's.
    static bool HoldsEmbedded(const litehtml::element::ptr& box) {
        if (dynamic_cast<const EmbeddedBox*>(box.get())) return true;
        for (size_t i = 0; i < box->get_children_count(); ++i)
            if (const litehtml::element::ptr child = box->get_child(static_cast<int>(i));
                child && HoldsEmbedded(child))
                return true;
        return false;
    }

    // The engine's document of `kept` takes what changed in `written` for the same elements, when that is
    // no more than classes, inline styles, attributes no style reads and the text of elements that hold
    // text alone: the elements that changed apply the sheets again and, with what they hold, work out their
    // styles as the parse did; `written` then shares the document, laid out again. `kept` may have been
    // written from another copy of the page (loaded again): the engine's elements then stand for this
    // one's. `kept` takes elements put in or taken out as well (script set an element's content, as a
    // page's script fills it as the page is built): the content of the element that holds them is parsed
    // anew, the rest of the document stays. False when the document must be parsed anew.
    // Whether `kept` is a document of the same page at the same size, with the same sheets: one that a
    // restyle may begin on.
    static bool SamePageAndSize(const LaidOutDocument& written, const LaidOutDocument& kept) {
        return kept.document && !kept.spoiled && written.size.cx == kept.size.cx &&
               written.size.cy == kept.size.cy && written.baseUrl == kept.baseUrl &&
               written.linkedSheets == kept.linkedSheets && written.sheets && written.sheets == kept.sheets;
    }

    // Whether `kept` holds the elements of `written` in the same places: a restyle from it parses no
    // content anew.
    static bool RestylesWhole(const LaidOutDocument& written, const LaidOutDocument& kept) {
        std::vector<size_t> keptOf;
        std::vector<size_t> rebuilt;
        return SamePageAndSize(written, kept) && PairByPlace(written, kept, keptOf, rebuilt) &&
               rebuilt.empty();
    }

    static bool RestyleInPlace(LaidOutDocument& written, LaidOutDocument& kept, Document& document) {
        if (!SamePageAndSize(written, kept)) return false;
        // Which node stands for which, and what content is parsed anew.
        std::vector<size_t> keptOf;
        std::vector<size_t> rebuilt;
        if (!PairByPlace(written, kept, keptOf, rebuilt)) return false;
        for (const size_t node : rebuilt)
            if (!RebuildsInPlace(written, node)) return false;
        // Rules that match by an element's siblings or by its being empty would restyle others too.
        const auto related = [](std::string_view text) {
            return text.find_first_of("+~") != std::string_view::npos ||
                   text.find(":empty") != std::string_view::npos;
        };
        for (const WrittenSheet& sheet : *written.sheets)
            if (related(sheet.text) || sheet.text.find('@') != std::string::npos) return false;
        // The page's own sheets as the engine parsed them, made when a restyle first needs them.
        const auto sheets = [&kept]() -> const litehtml::css& {
            if (!kept.css) {
                auto css = std::make_shared<litehtml::css>();
                for (const WrittenSheet& sheet : *kept.sheets)
                    css->parse_stylesheet(sheet.text.c_str(),
                                          sheet.baseUrl.empty() ? nullptr : sheet.baseUrl.c_str(),
                                          kept.document, nullptr);
                css->sort_selectors();
                kept.css = std::move(css);
            }
            return *kept.css;
        };
        // An attribute no box reads that a selector does restyles its element as a class does.
        const auto selected = [&sheets](std::u16string_view name) {
            return SelectsByAttribute(EngineContext().master_css(), name) ||
                   SelectsByAttribute(sheets(), name);
        };
        struct Change {
            size_t node;
            size_t old;  // the node of `kept`
            bool classes = false;
            bool style = false;
            bool text = false;
            bool rebuild = false;
            std::vector<std::u16string> attributes;  // attributes that selectors read
        };
        std::vector<Change> changes;
        for (size_t i = 0; i < written.nodes.size(); ++i) {
            if (keptOf[i] == kNoNode) continue;
            const WrittenNode& now = written.written[i];
            const WrittenNode& before = kept.written[keptOf[i]];
            const bool rebuild = std::binary_search(rebuilt.begin(), rebuilt.end(), i);
            if (now == before && !rebuild) continue;
            if (now.tag != before.tag || now.tag == u"STYLE") return false;
            // A title is not drawn: its text may change alone.
            if (now.tag == u"TITLE" && now.attributes == before.attributes && now.style == before.style)
                continue;
            if (now.tag == u"TITLE") return false;
            Change change{i, keptOf[i], false, false, false, rebuild, {}};
            change.style = now.style != before.style;
            if (now.attributes != before.attributes) {
                std::map<std::u16string, std::u16string> was(before.attributes.begin(),
                                                             before.attributes.end());
                std::map<std::u16string, std::u16string> is(now.attributes.begin(), now.attributes.end());
                if (was.size() != before.attributes.size() || is.size() != now.attributes.size())
                    return false;
                const auto changed = [&](const std::u16string& name) {
                    if (EqualsNoCase(name, u"class")) {
                        change.classes = true;
                    } else if (!IsInertAttribute(name)) {
                        return false;
                    } else if (selected(name)) {
                        change.attributes.push_back(name);
                    }
                    return true;
                };
                for (const auto& [name, value] : is) {
                    const auto found = was.find(name);
                    if (found != was.end() && found->second == value) {
                        was.erase(found);
                        continue;
                    }
                    if (found != was.end()) was.erase(found);
                    if (!changed(name)) return false;
                }
                for (const auto& [name, value] : was)
                    if (!changed(name)) return false;
            }
            if (now.content != before.content && !rebuild) {
                if (now.content.find(kChildMark) != std::u16string::npos ||
                    before.content.find(kChildMark) != std::u16string::npos)
                    return false;
                change.text = true;
            }
            if (change.classes || change.style || change.text || change.rebuild || !change.attributes.empty())
                changes.push_back(std::move(change));
        }
        IndexBoxes(kept);
        // The elements to restyle, none inside another, each with what it holds as the engine can restyle.
        std::vector<litehtml::element::ptr> roots;
        for (const Change& change : changes) {
            const litehtml::element::ptr box =
                change.old < kept.boxes.size() ? kept.boxes[change.old].lock() : nullptr;
            if (!box || !RestylesInPlace(*box) || (change.rebuild && HoldsEmbedded(box))) return false;
            for (litehtml::element::ptr up = box; up; up = up->parent())
                if (std::string_view(up->get_tagName()) == "head") return false;
            roots.push_back(box);
        }
        // The engine's element of each node that stands for one of `kept`'s (the engine keeps none for
        // some, a style sheet's).
        std::vector<litehtml::element::ptr> boxes(keptOf.size());
        for (size_t i = 0; i < keptOf.size(); ++i)
            if (keptOf[i] != kNoNode && keptOf[i] < kept.boxes.size())
                boxes[i] = kept.boxes[keptOf[i]].lock();
        (void)sheets();

        written.container = kept.container;
        written.document = kept.document;
        written.embedded = kept.embedded;
        written.building = kept.building;
        written.css = kept.css;
        for (const ComPtr<Element>& node : written.nodes)
            written.elements.push_back(node->Weak());
        if (rebuilt.empty()) {
            written.boxes = kept.boxes;
        } else {
            // The engine's elements take the node indexes of this writing, which the content parsed anew
            // carries already.
            for (size_t i = 0; i < boxes.size(); ++i)
                if (boxes[i] && keptOf[i] != i)
                    boxes[i]->set_attr(kNodeAttributeUtf8, std::to_string(i).c_str());
        }
        for (size_t i = 0; i < changes.size(); ++i) {
            const Change& change = changes[i];
            const litehtml::element::ptr& box = roots[i];
            const WrittenNode& now = written.written[change.node];
            if (change.classes) {
                const auto found = std::find_if(
                    now.attributes.begin(), now.attributes.end(),
                    [](const auto& attribute) { return EqualsNoCase(attribute.first, u"class"); });
                box->set_attr("class", found == now.attributes.end() ? "" : ToUtf8(found->second).c_str());
            }
            if (change.style) box->set_attr("style", ToUtf8(now.style).c_str());
            for (const std::u16string& name : change.attributes) {
                const auto found = std::find_if(
                    now.attributes.begin(), now.attributes.end(),
                    [&name](const auto& attribute) { return EqualsNoCase(attribute.first, name); });
                const std::string engineName = ToUtf8(ToLower(name));
                if (found != now.attributes.end()) {
                    box->set_attr(engineName.c_str(), ToUtf8(found->second).c_str());
                } else if (auto* tag = dynamic_cast<litehtml::html_tag*>(box.get())) {
                    (tag->*EngineStyles::kAttributes).erase(engineName);
                }
            }
            if (change.text && !ReplaceContent(*written.document, *box, written, change.node, now.content))
                return Reparse(written, kept);
            if (change.rebuild) {
                if (!written.building) return Reparse(written, kept);
                const auto [from, to] = written.contents[change.node];
                *written.building = &written;
                const bool replaced =
                    ReplaceContent(*written.document, *box, written, change.node,
                                   std::u16string_view(written.writing).substr(from, to - from));
                *written.building = nullptr;
                if (!replaced) return Reparse(written, kept);
            }
        }
        IndexBoxes(written);
        // As the parse: the defaults, the attributes' styles, the page's sheets, then the inline styles.
        for (const litehtml::element::ptr& box : roots) {
            bool inner = false;
            for (litehtml::element::ptr up = box->parent(); up && !inner; up = up->parent())
                inner = std::find(roots.begin(), roots.end(), up) != roots.end();
            if (inner) continue;
            DropStyles(*box);
            box->apply_stylesheet(EngineContext().master_css());
            box->parse_attributes();
            box->apply_stylesheet(*written.css);
            box->parse_styles();
        }
        for (const litehtml::element::ptr& box : roots)
            if (!RestylesInPlace(*box)) return Reparse(written, kept);
        // The embedded elements are this writing's, which may be another copy of the page.
        for (LaidOutDocument::Embedded& embedded : written.embedded) {
            const char* attribute = embedded.box->get_attr(kNodeAttributeUtf8);
            Element* element = attribute ? NodeOf(written, attribute) : nullptr;
            embedded.box->SetModelElement(element ? element->Weak() : WeakRef<Element>());
            embedded.box->ForgetDrawing();
            embedded.at.reset();
        }
        Render(written, document);
        return true;
    }

    // A restyle that found the engine's boxes changed past what it can restyle leaves the engine's
    // document to go: `written` is parsed anew, and `kept` is no longer what it was written from.
    static bool Reparse(LaidOutDocument& written, LaidOutDocument& kept) {
        kept.spoiled = true;
        written.container.reset();
        written.document.reset();
        written.embedded.clear();
        written.boxes.clear();
        written.css.reset();
        written.building.reset();
        written.elements.clear();
        return false;
    }

    // The element of the node takes the content (its text, and elements too, as written for the engine)
    // as all it holds, set in the engine's words and spaces as a parse sets it. This engine wraps a
    // fragment it parses in a document of its own. The parser reads content by the elements open around
    // it (a paragraph ends at a block, a line break after a preformatted element's tag is dropped, a link
    // in a link ends it): the fragment opens the node and those it is in as the document did, and false
    // when the content would not stay in the node there, which a parse of the page would show otherwise.
    static bool ReplaceContent(litehtml::document& document, litehtml::element& box,
                               const LaidOutDocument& written, size_t node, std::u16string_view content) {
        while (box.get_children_count() > 0)
            box.removeChild(box.get_child(0));
        if (content.empty()) return true;
        if (node >= written.ends.size()) return false;
        std::u16string fragment = u"<body>";
        size_t levels = 0;
        std::u16string_view opened;
        for (size_t outer = 0;;) {
            const std::u16string& tag = written.written[outer].tag;
            if (tag != u"HTML" && tag != u"BODY") {
                // The parser puts a row written in its table alone in a body of rows, as it did the page's.
                if (tag == u"TR" && opened == u"TABLE") {
                    fragment += u"<TBODY>";
                    ++levels;
                }
                opened = tag;
                fragment += u'<';
                fragment += tag;
                fragment += u'>';
                ++levels;
            }
            if (outer == node) break;
            // The child that holds the node.
            size_t child = outer + 1;
            while (child < written.ends[outer] && written.ends[child] <= node)
                child = written.ends[child];
            if (child > node) return false;
            outer = child;
        }
        fragment += content;
        document.append_children_from_utf8(box, ToUtf8(fragment).c_str());
        const litehtml::element::ptr wrapper = box.get_children_count() == 1 ? box.get_child(0) : nullptr;
        litehtml::element::ptr holder = wrapper ? wrapper->select_one("body") : nullptr;
        for (size_t level = 0; holder && level < levels; ++level)
            holder = holder->get_children_count() == 1 ? holder->get_child(0) : nullptr;
        if (!holder ||
            (levels > 0 && !EqualsNoCase(FromUtf8(holder->get_tagName()), written.written[node].tag))) {
            while (box.get_children_count() > 0)
                box.removeChild(box.get_child(0));
            return false;
        }
        std::vector<litehtml::element::ptr> words;
        for (size_t i = 0; i < holder->get_children_count(); ++i)
            words.push_back(holder->get_child(static_cast<int>(i)));
        box.removeChild(wrapper);
        for (const litehtml::element::ptr& word : words) {
            holder->removeChild(word);
            box.appendChild(word);
        }
        return true;
    }

    // Lays the engine's document out at the document's size, and hands script and the layout its boxes.
    static void Render(LaidOutDocument& laidOut, Document& document) {
        const SIZE size = laidOut.size;
        laidOut.document->render(std::max<int>(size.cx, 0));
        laidOut.paintKnown = true;
        MeasureElements(laidOut);
        // What script reads of the body's box: the window's area, and the content's own size however
        // much of it the window shows (a page sizes its window to its content by it).
        if (Element* body = document.Body()) {
            ElementLayout& metrics = body->Layout();
            metrics.offsetWidth = metrics.clientWidth = std::max<int32_t>(size.cx, 0);
            metrics.offsetHeight = metrics.clientHeight = std::max<int32_t>(size.cy, 0);
            metrics.scrollWidth = std::max<int32_t>(laidOut.document->width(), 0);
            metrics.scrollHeight = std::max<int32_t>(laidOut.document->height(), 0);
        }

        // The boxes are found where a drawing puts them: a pass that draws nothing (no context) walks the
        // tree as painting does, positioned elements and collapsed margins included.
        const litehtml::position everything(0, 0, std::numeric_limits<int>::max() / 2,
                                            std::numeric_limits<int>::max() / 2);
        laidOut.painted.clear();
        laidOut.container->SetPaintRecords(&laidOut.painted);
        laidOut.document->draw(0, 0, 0, &everything);
        laidOut.container->SetPaintRecords(nullptr);
        laidOut.canvas = CanvasOf(*laidOut.document);
        for (LaidOutDocument::Embedded& embedded : laidOut.embedded)
            embedded.at = embedded.box->DrawnAt();
    }

    // The objects and inline frames of the pane's document, where the layout put them.
    void PlaceEmbedded(PageLayout::Pane& pane) {
        for (const LaidOutDocument::Embedded& embedded : pane.laidOut->embedded) {
            Element* element = embedded.box->ModelElement();
            if (!element) continue;
            RECT position{};
            RECT laidOut{};
            if (const std::optional<RECT>& drawn = embedded.at) {
                const int64_t left = int64_t{pane.box.left} - pane.position.x;
                const int64_t top = int64_t{pane.box.top} - pane.position.y;
                laidOut = RECT{EngineCoordinate(left + drawn->left), EngineCoordinate(top + drawn->top),
                               EngineCoordinate(left + drawn->right), EngineCoordinate(top + drawn->bottom)};
                // A window its frames do not show at all (a hidden frame's page) is no place for a control's
                // window either: the controls' windows all live in the tab window, above every frame. A box
                // outside the part of its document on show keeps its place, cut off whole.
                if (!IsEmpty(pane.shown)) position = laidOut;
            }
            if (element->GetKind() == Element::Kind::Frame) {
                // An inline frame's page is laid out wherever its box lies, shown or not (its frame
                // scrolled out of view), as script reads its boxes all the same; nothing of it shows there.
                Window* frame = element->ContentWindow();
                if (!frame || IsEmpty(laidOut)) continue;
                pane.frames.push_back(Build(*frame, laidOut, pane.shown));
                pane.framed.emplace_back(embedded.box, pane.frames.back().get());
            } else if (element->GetKind() == Element::Kind::Object) {
                objects_.push_back(ObjectBox{element->Weak(), position, Intersect(position, pane.shown)});
            }
        }
    }

    PageImages& images_;
    std::vector<ObjectBox>& objects_;
    std::vector<DocumentPane>& documents_;
    int& parsed_;
    int& rebuilt_;
    // The documents of the last layout, and those of this one.
    PageLayoutCache::Entries* cache_;
    PageLayoutCache::Entries* used_;
    PageScrolling scrolling_;
};

}  // namespace

PageLayout::PageLayout(Window& window, SIZE viewport, PageImages& images, PageLayoutCache* cache,
                       PageScrolling scrolling)
    : viewport_(viewport), scrolling_(scrolling) {
    const RECT page{0, 0, std::max(viewport.cx, 0), std::max(viewport.cy, 0)};
    PageLayoutCache::Entries used;
    PageLayoutCache::Entries* last = cache ? cache->entries_.get() : nullptr;
    root_ = Builder(images, objects_, documents_, parsed_, rebuilt_, last, cache ? &used : nullptr, scrolling)
                .Build(window, page, page);
    // What this layout did not take goes: the windows that went, and the documents laid out anew.
    if (cache) *cache->entries_ = std::move(used);
}

namespace {

// The panes from `pane` down to the window's, outermost first; false when the window is not among them.
bool PathTo(const PageLayout::Pane& pane, const Window& window, std::vector<const PageLayout::Pane*>& path) {
    path.push_back(&pane);
    if (pane.window.Get() == &window) return true;
    for (const std::unique_ptr<PageLayout::Pane>& frame : pane.frames)
        if (PathTo(*frame, window, path)) return true;
    path.pop_back();
    return false;
}

}  // namespace

bool PageLayout::LayOutAlone(Window& window, PageImages& images, PageLayoutCache& cache) const {
    std::vector<const Pane*> path;
    if (!root_ || !PathTo(*root_, window, path) || !path.back()->laidOut) return false;
    // The window's part of the page is where this layout put it while every document around it is as it
    // was: its own may have changed, not been replaced.
    for (const Pane* pane : path) {
        const Window* shown = pane->window.Get();
        const Document* document = shown ? shown->GetDocument() : nullptr;
        if (!document || document != pane->document.Get() ||
            (pane != path.back() && document->ChangeCount() != pane->changeCount))
            return false;
    }
    Document& document = *window.GetDocument();
    // Its own is as this layout laid it out: its elements hold their boxes, and the inline frames it holds
    // wait for a read of their own.
    if (document.ChangeCount() == path.back()->changeCount) return true;
    if (const Element* body = document.Body(); body && body->Tag() == u"FRAMESET") return false;
    // The cache takes the document as the next layout would have laid it out, and that layout takes it
    // from there; what this one does beside the document is not kept.
    std::vector<ObjectBox> objects;
    std::vector<DocumentPane> documents;
    int parsed = 0;
    int rebuilt = 0;
    PageLayoutCache::Entries& entries = *cache.entries_;
    Builder(images, objects, documents, parsed, rebuilt, &entries, &entries, scrolling_)
        .LayOutAgain(*path.back(), window, document);
    return true;
}

namespace {

struct PaneState {
    const LaidOutDocument* laidOut;
    RECT box;
    RECT clip;
    RECT view;
    POINT position;
};

// The panes that draw (those with a document) by their window; those of windows that went, apart.
void CollectPanes(const PageLayout::Pane& pane, std::map<const Window*, PaneState>& panes,
                  std::vector<RECT>& gone) {
    if (pane.laidOut) {
        if (const Window* window = pane.window.Get())
            panes[window] = {pane.laidOut.get(), pane.box, pane.clip, pane.view, pane.position};
        else
            gone.push_back(pane.clip);
    }
    for (const std::unique_ptr<PageLayout::Pane>& frame : pane.frames)
        CollectPanes(*frame, panes, gone);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

std::vector<RECT> PageLayout::ChangedSince(const PageLayout* previous) const {
    const RECT everything{0, 0, std::max(viewport_.cx, 0), std::max(viewport_.cy, 0)};
    if (!previous || !root_ || !previous->root_ || previous->viewport_.cx != viewport_.cx ||
        previous->viewport_.cy != viewport_.cy)
        return {everything};
    std::map<const Window*, PaneState> before, now;
    std::vector<RECT> changed;
    CollectPanes(*previous->root_, before, changed);
    CollectPanes(*root_, now, changed);
    std::erase_if(changed, IsEmpty);
    const auto add = [&changed](const RECT& rect) {
        if (!IsEmpty(rect)) changed.push_back(rect);
    };
    for (const auto& [window, state] : now) {
        const auto found = before.find(window);
        if (found != before.end() && SameRect(found->second.box, state.box) &&
            SameRect(found->second.clip, state.clip) && SameRect(found->second.view, state.view) &&
            found->second.position == state.position) {
            // The same window's document in the same place: what it paints differently, when that is known.
            const std::optional<RECT> part = found->second.laidOut == state.laidOut
                                                 ? RECT{}
                                                 : PaintedDifferently(*found->second.laidOut, *state.laidOut);
            if (part) {
                add(Intersect(
                    OffsetRect(*part, state.box.left - state.position.x, state.box.top - state.position.y),
                    Intersect(state.clip, state.view)));
                before.erase(found);
                continue;
            }
        }
        add(state.clip);
        if (found != before.end()) {
            if (!SameRect(found->second.clip, state.clip)) add(found->second.clip);
            before.erase(found);
        }
    }
    for (const auto& [window, state] : before)
        add(state.clip);
    return changed;
}

std::vector<PageSource> PageLayout::Sources() const {
    std::vector<PageSource> sources;
    const auto collect = [&sources](const auto& self, const Pane& pane) -> void {
        if (pane.laidOut)
            sources.push_back(
                {pane.laidOut->html, pane.laidOut->baseUrl, pane.box, pane.laidOut->linkedSheets});
        for (const std::unique_ptr<Pane>& frame : pane.frames)
            self(self, *frame);
    };
    if (root_) collect(collect, *root_);
    return sources;
}

PageLayout::~PageLayout() = default;

const DocumentPane* PageLayout::DocumentOf(const Window& window) const {
    const auto found =
        std::find_if(documents_.begin(), documents_.end(),
                     [&window](const DocumentPane& pane) { return pane.window.Get() == &window; });
    return found == documents_.end() ? nullptr : &*found;
}

std::optional<RECT> PageLayout::ElementBox(const Element& element) const {
    const Document* document = element.OwnerDocument();
    const Window* window = document ? document->ParentWindow() : nullptr;
    const DocumentPane* pane = window ? DocumentOf(*window) : nullptr;
    const RECT& box = element.Layout().documentBox;
    if (!pane || IsEmpty(box)) return std::nullopt;
    return OffsetRect(box, pane->box.left - pane->position.x, pane->box.top - pane->position.y);
}

void PageLayout::Paint(HDC hdc) const {
    if (root_) root_->Paint(hdc);
}

namespace {

// A word or a space of an element's own text as the engine set it, with the place in the page model's
// text of each of its characters.
struct TextPiece {
    litehtml::element::ptr word;
    std::u16string text;
    std::vector<size_t> at;  // the model's offset of each character of `text`
    size_t from = 0;         // the model's offsets the piece stands for
    size_t to = 0;
    RECT box{};  // where it was set, in page coordinates
};

// An element's own text as the layout set it: its pieces in order, and where the element itself went.
struct SetText {
    const PageLayout::Pane* pane = nullptr;
    LaidOutDocument* laidOut = nullptr;
    litehtml::element::ptr box;
    std::vector<TextPiece> pieces;  // only those that were set
};

std::u16string OwnText(const Element& element) {
    std::u16string text;
    for (const Element::Node& child : element.Children())
        if (!child.element) text += child.text;
    return text;
}

bool Displayed(const litehtml::element::ptr& box) {
    for (litehtml::element::ptr up = box; up; up = up->parent())
        if (up->get_display() == litehtml::display_none) return false;
    return true;
}

// The engine's element that the layout set for the page model's element, with its pane; nullopt for an
// element it did not set.
std::optional<SetText> FindBox(const PageLayout::Pane& pane, const Element& element) {
    if (const std::shared_ptr<LaidOutDocument>& laidOut = pane.laidOut) {
        if (laidOut->nodeOf.empty()) {
            for (size_t i = 0; i < laidOut->elements.size(); ++i)
                if (const Element* written = laidOut->elements[i].Get()) laidOut->nodeOf.emplace(written, i);
        }
        const auto written = laidOut->nodeOf.find(&element);
        if (written == laidOut->nodeOf.end() || laidOut->elements[written->second].Get() != &element)
            return std::nullopt;
        IndexBoxes(*laidOut);
        const size_t node = written->second;
        litehtml::element::ptr box = node < laidOut->boxes.size() ? laidOut->boxes[node].lock() : nullptr;
        if (!box) return std::nullopt;
        return SetText{&pane, laidOut.get(), std::move(box), {}};
    }
    for (const std::unique_ptr<PageLayout::Pane>& frame : pane.frames)
        if (std::optional<SetText> set = FindBox(*frame, element)) return set;
    return std::nullopt;
}

// The element's text in the engine's words and spaces. The engine reads CR LF and CR as LF and leaves out
// what it cannot hold: each of its characters is matched with the next of the model's that it stands for.
std::optional<SetText> FindSetText(const PageLayout::Pane& root, const Element& element) {
    std::optional<SetText> set = FindBox(root, element);
    if (!set || !Displayed(set->box)) return std::nullopt;
    const std::u16string own = OwnText(element);
    size_t next = 0;
    for (size_t i = 0; i < set->box->get_children_count(); ++i) {
        litehtml::element::ptr word = set->box->get_child(static_cast<int>(i));
        if (!dynamic_cast<litehtml::el_text*>(word.get())) continue;
        TextPiece piece;
        std::string text;
        word->get_text(text);
        piece.text = FromUtf8(text);
        piece.from = next;
        for (const char16_t c : piece.text) {
            while (next < own.size() && own[next] != c && !(own[next] == u'\r' && c == u'\n'))
                ++next;
            piece.at.push_back(std::min(next, own.size()));
            if (next < own.size())
                next += own[next] == u'\r' && next + 1 < own.size() && own[next + 1] == u'\n' ? 2 : 1;
        }
        piece.to = next;
        if (!word->is_visible() || piece.text.empty()) continue;
        piece.box = EngineRect(word->get_placement(), set->pane->box.left, set->pane->box.top);
        piece.word = std::move(word);
        set->pieces.push_back(std::move(piece));
    }
    return set;
}

// The width of the piece's first `count` characters.
int WidthOf(const SetText& set, const TextPiece& piece, size_t count) {
    if (count == 0) return 0;
    if (count >= piece.text.size()) return piece.box.right - piece.box.left;
    return set.laidOut->container->text_width(
        ToUtf8(std::u16string_view(piece.text).substr(0, count)).c_str(), piece.word->get_font());
}

// How many of the piece's characters stand before the model's offset.
size_t CountBefore(const TextPiece& piece, size_t offset) {
    return static_cast<size_t>(std::lower_bound(piece.at.begin(), piece.at.end(), offset) - piece.at.begin());
}

// The part of each piece that [from, to) covers, as its characters [first, last) and its box.
template <typename Visit>
void ForEachCovered(const SetText& set, size_t from, size_t to, Visit&& visit) {
    for (const TextPiece& piece : set.pieces) {
        const size_t first = CountBefore(piece, from);
        const size_t last = CountBefore(piece, to);
        if (first >= last) continue;
        RECT box = piece.box;
        const int left = piece.box.left;
        box.left = left + WidthOf(set, piece, first);
        box.right = left + WidthOf(set, piece, last);
        visit(piece, first, last, box);
    }
}

}  // namespace

std::vector<RECT> PageLayout::TextBoxes(const Element& element, size_t from, size_t to) const {
    std::vector<RECT> boxes;
    const std::optional<SetText> set = root_ ? FindSetText(*root_, element) : std::nullopt;
    if (!set) return boxes;
    if (from < to) {
        ForEachCovered(*set, from, to,
                       [&boxes](const TextPiece&, size_t, size_t, const RECT& box) { boxes.push_back(box); });
        return boxes;
    }
    // The caret: before the first character at or after the offset, else after the last one before it.
    for (const TextPiece& piece : set->pieces) {
        if (piece.to <= from) continue;
        const int x = piece.box.left + WidthOf(*set, piece, CountBefore(piece, from));
        boxes.push_back(RECT{x, piece.box.top, x, piece.box.bottom});
        return boxes;
    }
    if (!set->pieces.empty()) {
        const RECT& last = set->pieces.back().box;
        boxes.push_back(RECT{last.right, last.top, last.right, last.bottom});
        return boxes;
    }
    // No text: where the element's content starts, a line of its font high.
    litehtml::font_metrics metrics;
    set->box->get_font(&metrics);
    const RECT content = EngineRect(set->box->get_placement(), set->pane->box.left, set->pane->box.top);
    boxes.push_back(RECT{content.left, content.top, content.left,
                         EngineCoordinate(int64_t{content.top} + metrics.height)});
    return boxes;
}

void PageLayout::PaintText(HDC hdc, const Element& element, size_t from, size_t to, COLORREF back,
                           COLORREF ink) const {
    const std::optional<SetText> set = root_ ? FindSetText(*root_, element) : std::nullopt;
    if (!set || from >= to) return;
    const RECT& clip = set->pane->clip;
    const int saved = SaveDC(hdc);
    IntersectClipRect(hdc, clip.left, clip.top, clip.right, clip.bottom);
    UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(back));
    const litehtml::web_color color(GetRValue(ink), GetGValue(ink), GetBValue(ink));
    ForEachCovered(*set, from, to, [&](const TextPiece& piece, size_t first, size_t last, const RECT& box) {
        FillRect(hdc, &box, brush.get());
        const std::string text = ToUtf8(std::u16string_view(piece.text).substr(first, last - first));
        set->laidOut->container->draw_text(
            reinterpret_cast<litehtml::uint_ptr>(hdc), text.c_str(), piece.word->get_font(), color,
            litehtml::position(box.left, box.top, box.right - box.left, box.bottom - box.top));
    });
    RestoreDC(hdc, saved);
}

std::optional<PageLayout::TextFlow> PageLayout::FlowOf(const Element& element) const {
    const std::optional<SetText> set = root_ ? FindBox(*root_, element) : std::nullopt;
    if (!set) return std::nullopt;
    const litehtml::element& box = *set->box;
    TextFlow flow;
    flow.displayed = Displayed(set->box);
    flow.visible = flow.displayed && box.get_visibility() == litehtml::visibility_visible;
    switch (box.get_display()) {
        case litehtml::display_inline:
        case litehtml::display_inline_text:
        case litehtml::display_inline_block:
        case litehtml::display_inline_table:
            flow.apart = false;
            break;
        default:
            flow.apart = true;
            break;
    }
    switch (box.get_white_space()) {
        case litehtml::white_space_pre:
        case litehtml::white_space_pre_wrap:
            flow.blanks = TextFlow::Blanks::Keep;
            break;
        case litehtml::white_space_pre_line:
            flow.blanks = TextFlow::Blanks::KeepLineEnds;
            break;
        default:
            flow.blanks = TextFlow::Blanks::Collapse;
            break;
    }
    return flow;
}

void PageLayout::PlaceObjects() const {
    for (const ObjectBox& object : objects_) {
        if (Element* element = object.element.Get()) element->PlaceObject(object.position, object.clip);
    }
}

}  // namespace platform
