// The layout of a page as a browser window shows it: the top window's document laid out by the layout
// engine at the size of the window, a frame set divided among its frames (each frame's document laid out
// in its part), inline frames laid out in their boxes, and every OBJECT element given the rectangle that
// its hosted control's window takes.
//
// A layout is a picture of the page at one moment: it is made again after the page changes. It holds no
// page object alive (only weak references), so a page may go away while a layout of it exists. All
// coordinates are the page's: pixels from the top left corner of the top window's content area.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/gdi/gdi_types.h"
#include "platform/page/page_object.h"

namespace platform {

class Element;
class PageImages;
class Window;

struct ObjectBox {
    WeakRef<Element> element;
    // The content box of the OBJECT element; empty when the element is not shown (display: none, hidden,
    // in a hidden frame).
    RECT position;
    // The part of `position` that its frame shows.
    RECT clip;
};

// The sizes in pixels of a frame set's parts, from its "rows" or "cols" ("100,20%,*,2*") and the size to
// fill: fixed sizes first, then percentages, and what is left shared among the relative parts by their
// weights (the remainder to the last). Without a relative part the parts are scaled to fill the total,
// as browsers do.
std::vector<int> SplitFrameSet(std::u16string_view spec, int total);

class PageLayout {
public:
    // Lays out the page of `window` (its document and its frames' documents) in a viewport of `viewport`
    // pixels. Pictures come from `images`, which must outlive the layout.
    PageLayout(Window& window, SIZE viewport, PageImages& images);
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    SIZE Viewport() const { return viewport_; }
    // Paints the page with its origin at the context's (0, 0), the viewport's part only.
    void Paint(HDC hdc) const;
    // The OBJECT elements of the page in document order, frames in the order they are laid out.
    const std::vector<ObjectBox>& Objects() const { return objects_; }
    // Hands every OBJECT element that is still in the page its box, so that its hosted control moves
    // there.
    void PlaceObjects() const;

    struct Pane;

private:
    SIZE viewport_;
    std::vector<ObjectBox> objects_;
    std::unique_ptr<Pane> root_;
};

}  // namespace platform
