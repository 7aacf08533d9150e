// The layout of a page as a browser window shows it: the top window's document laid out by the layout
// engine at the size of the window, a frame set divided among its frames (each frame's document laid out
// in its part), inline frames laid out in their boxes, and every OBJECT element given the rectangle that
// its hosted control's window takes.
//
// A layout is a picture of the page at one moment: it is made again after the page changes. It holds no
// page object alive (only weak references), so a page may go away while a layout of it exists. All
// coordinates are the page's: pixels from the top left corner of the top window's content area.
//
// A window whose document is larger than its part of the page scrolls, as a browser's frames do: the
// document is laid out beside the scroll bars it needs and shown from the position its body keeps (the
// body's scrollLeft and scrollTop, held to the document's size at each layout).
//
// Made with a cache, a layout takes from the one before it every window's document that is as it was
// (the same elements, written the same, at the same size): only the windows whose page changed are parsed
// and laid out again, and only their parts of the page need painting again. A document whose elements
// only took other classes, inline styles, attributes no style reads, other text, or other content (the
// elements script puts in or takes out, unless the engine makes them apart: tables, pictures, controls,
// frames), is restyled in place and laid out again, not parsed: only the content that changed is parsed;
// the layout before then shares it, and no longer paints the page as it was.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/gdi/gdi_types.h"
#include "platform/page/page_object.h"
#include "platform/ui/listbox.h"

namespace platform {

class Element;
class PageImages;
class Window;
struct LaidOutDocument;

struct ObjectBox {
    WeakRef<Element> element;
    // The content box of the OBJECT element; empty when the element is not shown (display: none, hidden,
    // in a hidden frame).
    RECT position;
    // The part of `position` that its frame shows.
    RECT clip;
};

// One window's document in the page: where the window's part of the page lies, where the document shows
// in it beside its scroll bars, and how far it is scrolled. All in page coordinates.
struct DocumentPane {
    WeakRef<Window> window;
    RECT box;          // the window's part of the page
    RECT view;         // the part of the box the document shows in: the box without its scroll bars
    RECT clip;         // the part of the box the enclosing frames show
    SIZE content{};    // the document's size
    POINT position{};  // how far the document is scrolled
    std::optional<RECT> verticalBar;
    std::optional<RECT> horizontalBar;

    // The farthest the document scrolls each way (0 where it fits).
    POINT Limit() const;
    // Whether it scrolls at all.
    bool Scrolls() const { return verticalBar || horizontalBar; }
    // What its vertical or horizontal bar shows: the document's length, the view's and the position; a bar
    // with nothing to scroll has an empty range.
    SCROLLINFO BarInfo(bool vertical) const;
};

// The sizes in pixels of a frame set's parts, from its "rows" or "cols" ("100,20%,*,2*") and the size to
// fill: fixed sizes first, then percentages, and what is left shared among the relative parts by their
// weights (the remainder to the last). Without a relative part the parts are scaled to fill the total,
// as browsers do.
std::vector<int> SplitFrameSet(std::u16string_view spec, int total);

// The laid-out documents of the windows of the last layout made with it, for the next one to take.
class PageLayoutCache {
public:
    PageLayoutCache();
    ~PageLayoutCache();
    PageLayoutCache(const PageLayoutCache&) = delete;
    PageLayoutCache& operator=(const PageLayoutCache&) = delete;

    struct Entries;

private:
    friend class PageLayout;
    std::unique_ptr<Entries> entries_;
};

// What a window's document gave the layout engine, for a program that lays the same page out alone.
struct PageSource {
    std::string html;  // UTF-8, as written for the engine
    std::u16string baseUrl;
    RECT box;  // where the document was laid out, in page coordinates
    // The style sheets the page links, by resolved address.
    std::map<std::u16string, std::u16string> linkedSheets;
};

// Whether the windows of a layout scroll their documents, as a browser's view does, or show each from its
// top whatever its size, as a control that draws a page in a window with bars of its own does.
enum class PageScrolling { None, Documents };

class PageLayout {
public:
    // Lays out the page of `window` (its document and its frames' documents) in a viewport of `viewport`
    // pixels. Pictures come from `images`, which must outlive the layout and the cache. With a cache, the
    // documents that are as they were in the cache's last layout are taken from it, and the cache then
    // holds this layout's.
    PageLayout(Window& window, SIZE viewport, PageImages& images, PageLayoutCache* cache = nullptr,
               PageScrolling scrolling = PageScrolling::None);
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    SIZE Viewport() const { return viewport_; }
    // Paints the page with its origin at the context's (0, 0), the viewport's part only.
    void Paint(HDC hdc) const;
    // The OBJECT elements of the page in document order, frames in the order they are laid out.
    const std::vector<ObjectBox>& Objects() const { return objects_; }
    // The windows that show a document, a window before the frames its document holds.
    const std::vector<DocumentPane>& Documents() const { return documents_; }
    // The pane of the window's document; null when the layout shows none.
    const DocumentPane* DocumentOf(const Window& window) const;
    // Where the element's border box lies in the page, as its document is scrolled now; nullopt when it
    // has no box (not displayed, or its window not shown).
    std::optional<RECT> ElementBox(const Element& element) const;
    // Hands every OBJECT element that is still in the page its box, so that its hosted control moves
    // there.
    void PlaceObjects() const;
    // The parts of the viewport that paint differently from `previous` (a layout of the same window):
    // the boxes of the windows whose document moved, or came or went, and of a window whose document was
    // laid out anew in the same place, the part that its drawing changed in. Everything when there was
    // none.
    std::vector<RECT> ChangedSince(const PageLayout* previous) const;
    // The documents of the page, in the order they are laid out.
    std::vector<PageSource> Sources() const;
    // Where the characters [from, to) of the text an element holds itself (its text children one after
    // the other, as the page model holds them) were set: a box per piece of a line, as high as the piece's
    // text. An empty range gives the caret's place there: one box of no width (at the element's start when
    // it holds no text). Nothing for an element this layout did not set.
    std::vector<RECT> TextBoxes(const Element& element, size_t from, size_t to) const;
    // Draws those characters again in `ink` on `back`, as a selection shows them.
    void PaintText(HDC hdc, const Element& element, size_t from, size_t to, COLORREF back,
                   COLORREF ink) const;
    // How an element and the text it holds itself were set, as a reader of the page sees them: whether it
    // and every element around it are displayed, whether its text is visible, whether it stands apart from
    // the text around it (its box is block-level: a block, a list item, a table or a table's part, rather
    // than in a line), and how its text's blanks and line ends show. Nullopt for an element this layout
    // did not set.
    struct TextFlow {
        enum class Blanks { Collapse, Keep, KeepLineEnds };
        bool displayed = false;
        bool visible = false;
        bool apart = false;
        Blanks blanks = Blanks::Collapse;
    };
    std::optional<TextFlow> FlowOf(const Element& element) const;
    // How many documents this layout parsed anew, not taken from the cache or restyled in place.
    int Parsed() const { return parsed_; }
    // How many documents this layout restyled with content parsed anew (elements put in or taken out).
    int Rebuilt() const { return rebuilt_; }
    // Lays out the document of `window` alone, into `cache` (the one this layout was made with), where
    // this layout shows it: the elements of that document then have their boxes, and the next layout made
    // with the cache takes the document from it as it is. For script that reads boxes of one frame while
    // others wait for their layout; nothing is done where the document is as this layout laid it out.
    // False, with nothing done, where this layout shows no document of the window, or where the window's
    // part of the page may have moved: a document around it changed, or another was loaded there or in
    // it. Whether the viewport is the same is the caller's to know.
    bool LayOutAlone(Window& window, PageImages& images, PageLayoutCache& cache) const;

    struct Pane;

private:
    SIZE viewport_;
    PageScrolling scrolling_;
    int parsed_ = 0;
    int rebuilt_ = 0;
    std::vector<ObjectBox> objects_;
    std::vector<DocumentPane> documents_;
    std::unique_ptr<Pane> root_;
};

}  // namespace platform
