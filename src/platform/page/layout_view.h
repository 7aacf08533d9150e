// A top-level browser window's page on the screen: the view lays the top window's page out at the size of
// the tab window, paints it when the tab window paints, and moves the page's controls to the boxes of
// their OBJECT elements. A change of the page (script changed the DOM, a frame loaded) lays it out again
// once the message loop comes round, as a browser does; a resize of the tab window does so at once. Only
// the frames whose page changed are laid out again, and painted again where they draw otherwise.
//
// A frame whose document is larger than its part of the page scrolls as in a browser: by the mouse wheel
// over it, by the keys (the arrows, Page Up and Page Down, Space, Home and End) while the page itself has
// the focus, and by the arrows, shaft and thumb of its scroll bars.
//
// The view takes the tab window over by subclassing it, and gives it its own procedure back when it goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/page/layout.h"
#include "platform/page/layout_images.h"
#include "platform/page/page_object.h"
#include "platform/ui/wintypes.h"

namespace platform {

class Document;
class Element;
class WebBrowser;
class Window;

class PageView {
public:
    // A view on the web browser's tab window; null when it has none.
    static std::unique_ptr<PageView> Create(WebBrowser& webBrowser);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    HWND TabWindow() const { return tab_; }
    // The layout the tab window shows now; null before the first one.
    const PageLayout* Layout() const { return layout_.get(); }

    // The page changed: it is laid out again when the tab window's queue comes to it. However many changes
    // come before then, the page is laid out once.
    void PageChanged();
    // Lays the page out now, places its objects and repaints the tab window.
    void LayOut();
    // Lays the page out now if a change is waiting for it.
    void LayOutIfChanged();
    // Script reads a box (of `reading`, when one element's): the page is laid out now if a change is
    // waiting for it, so that what script reads is the page as it is. Where nothing around the element's
    // document changed, that document alone is laid out: the rest waits for the tab window's queue, as
    // the whole page does for a change script makes while a page is built. Placing the controls can run
    // their code, which the script that reads cannot take in its midst: they move to their new boxes when
    // the tab window's queue comes round.
    void LayOutForScript(const Element* reading = nullptr);
    // How many layouts the view made.
    uint64_t LayoutCount() const { return layoutCount_; }

    // The windows of the page's controls that take the focus, in tab order: shown, enabled and not taken
    // out of it by a negative tabindex; positive tabindexes first.
    std::vector<HWND> TabOrder();
    // Offers a key for a window of one of the page's controls to that control's in-place object first;
    // true when the control handled it.
    bool OfferKeyToControl(MSG& message);
    // The browser's frame window lost (false) or regained the activation: the page's control that had the
    // focus when it was lost, its active in-place object, hears of both.
    void OfferFrameActivation(bool active);
    // Moves the focus to the next (or previous) control of the tab order, round from the last to the first,
    // and scrolls it into sight; false when the page shows none.
    bool MoveFocus(bool backward);

    // ---- Scrolling ----
    // How far a line of the arrow keys, the bars' arrows and a third of a notch of the wheel scrolls.
    static constexpr int kScrollLine = 20;
    // Scrolls the window's document to the position (held to what its size allows) and shows it so at
    // once; false when the page shows no document of the window, or it is there already.
    bool ScrollTo(const Window& window, POINT position);
    // As script asks it: the element's top comes to the top of its window's view (its bottom to the
    // bottom without `alignToTop`), and the inline frames that hold it come into their windows' views,
    // shown when the tab window's queue comes round.
    void ScrollIntoView(const Element& element, bool alignToTop);
    // The element's border box in the tab window as its frames are scrolled now; nullopt when the page
    // shows it in no box.
    std::optional<RECT> ElementArea(const Element& element);
    // The OBJECT element whose control's window is, or holds, the window, wherever its frame's scroll has
    // put it; null for none.
    Element* ControlElementOf(HWND hwnd);
    // Where a user clicks on the page's scroll bars (tab window coordinates) to bring the area, which the
    // window's document shows in the tab window's coordinates, nearer into view: an arrow, or the shaft
    // beside the thumb when the area is more than a page away, of the innermost frame that does not show
    // it whole. Nullopt once it shows whole, or when no bar brings it nearer.
    std::optional<POINT> ScrollClickToward(const Window& window, const RECT& area);

private:
    PageView(WebBrowser& webBrowser, HWND tab);
    static LRESULT TabWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The OBJECT element whose control's window is, or holds, the window; null for none.
    Element* ControlElementHolding(HWND hwnd) const;
    void Detach();

    WebBrowser& webBrowser_;
    HWND tab_;
    // Lays the page out and repaints what changed; the objects are placed by the caller.
    void MakeLayout();
    // Gives the frame window's caption the page's title.
    void ShowTitle();
    // Hands the objects of the layout their boxes.
    void PlaceObjects();
    // Asks the tab window's queue for a turn of the view, once.
    void Post();
    // The user's scrolling: the mouse wheel at a point of the screen, a key, a press on a bar (true when it
    // was on one), the mouse moving with the thumb or letting it go.
    bool OnWheel(POINT screen, int delta);
    bool OnScrollKey(UINT key);
    bool OnBarPress(POINT point);
    void OnThumbMove(POINT point);
    void EndThumbDrag();
    // The innermost document under the point (tab window coordinates) that scrolls that way; null for
    // none.
    const DocumentPane* ScrollingPaneAt(POINT point, bool vertical, int direction) const;
    // The document the keys scroll: the one the user last pressed or turned the wheel over, else the
    // largest that scrolls.
    const DocumentPane* KeyPane() const;
    // Scrolls the pane's document by lines or pixels along one direction.
    bool ScrollBy(const DocumentPane& pane, bool vertical, int pixels);
    // Scrolls the frame of the page's control that has the window as little as shows the control.
    void RevealControl(HWND hwnd);
    // Paints the controls that wait to paint at the boxes the layout gave them, before the next layout: a
    // control may fit its box in the page to what it shows as it paints (a strip of tabs its height), and
    // when one did, one layout then takes what all of them changed.
    void PaintPlacedControls();

    WNDPROC previousProc_ = nullptr;
    bool changePending_ = false;
    bool placePending_ = false;  // the layout's objects wait to be placed
    bool posted_ = false;
    bool changedInPaint_ = false;  // a control of the page changed it while it painted
    uint64_t layoutCount_ = 0;
    // The pictures of the page on show (the top window's document, `imagesOf_`), from its memory account:
    // another page starts with none, and gives back what the one before held.
    PageImages images_;
    WeakRef<Document> imagesOf_;
    // The documents of the last layout, so that a layout parses and lays out only the windows whose
    // page changed.
    PageLayoutCache cache_;
    // Shared with a placing of its objects under way, which script a control runs may outlive.
    std::shared_ptr<PageLayout> layout_;
    WeakRef<Element> activeObject_;  // the control that had the focus when the frame lost the activation
    WeakRef<Window> keyWindow_;      // the document the user last pressed or turned the wheel over
    // A thumb being dragged: the document, which bar, where the press was along it and the position then.
    struct ThumbDrag {
        WeakRef<Window> window;
        bool vertical = true;
        int pressedAt = 0;
        int startPosition = 0;
    };
    std::optional<ThumbDrag> drag_;
};

// Writes a PNG of a top-level browser window as a user sees it: the page laid out and painted, then the
// native windows of its tab over it. Without a tab window, the page alone at the window's size. False when
// the file cannot be written.
bool WriteBrowserWindowToPng(WebBrowser& webBrowser, const std::filesystem::path& file);

}  // namespace platform
