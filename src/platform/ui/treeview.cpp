/*
 * Implements the tree view control: TreeViewWindowProc turns window messages into work on a Tree,
 * the state kept for each window, and the TreeView_ functions at the end send those messages.
 * State is reached through Trees::With, which runs a callback under one mutex shared by all trees,
 * so a callback must not enter With again. Row positions are not stored but worked out by walking
 * the visible items from the top one. Painting copies the visible lines under the lock, then draws
 * and notifies the parent without it.
 */
#include "platform/ui/treeview.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text_metrics.h"
#include "platform/kernel/last_error.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

// Items are linked, not nested, so that no walk of a deep tree recurses.
struct Item {
    // Links are handles to be looked up in Tree::items. A null parent marks a top-level item, and
    // a null prev or next marks an end of the level.
    HTREEITEM parent = nullptr;
    HTREEITEM firstChild = nullptr;
    HTREEITEM lastChild = nullptr;
    HTREEITEM prev = nullptr;
    HTREEITEM next = nullptr;
    std::u16string text;
    int image = 0;
    // Drawn in place of `image` while the item is the caret.
    int selectedImage = 0;
    // TVIS_ bits. TVIS_EXPANDED decides which rows the walks below visit; TVIS_SELECTED is what
    // painting shows as selected.
    UINT state = 0;
    LPARAM lParam = 0;
    int integral = 1;    // rows of the tree's item height
    int textWidth = -1;  // as last measured; -1 until the text is measured in the tree's font
};

// What an item holds: itself, its place in the tree's table, and its text.
size_t ItemBytes(std::u16string_view text) {
    // Charging, replacing and giving back all use this one formula, so the amount returned for an
    // item equals the amount taken for it as long as the text is the same.
    return sizeof(Item) + 4 * sizeof(void*) + TextBytes(text.size());
}

// How far the mouse moves with the button down before a press on an item becomes a drag.
constexpr int kDragDistance = 4;

// The state of one tree window. `first` and `last` are both null in an empty tree. Deleting an
// item clears `caret` when it pointed there, while `top` and `pressed` may keep the handle of a
// deleted item and are checked with Find before use.
struct Tree {
    std::unordered_map<HTREEITEM, Item> items;
    HTREEITEM first = nullptr;  // the first top-level item
    HTREEITEM last = nullptr;
    HTREEITEM caret = nullptr;
    HIMAGELIST images = nullptr;
    DWORD style = 0;
    HFONT font = nullptr;  // null: the default GUI font
    int itemHeight = kTreeItemHeight;
    HTREEITEM top = nullptr;      // the item scrolled to the top; null: the first item
    HTREEITEM pressed = nullptr;  // pressed with the left button, until it is released or dragged
    POINT pressedAt;
    // Compared by address only, to notice that another measurer has taken over.
    const TextMeasurer* measuredBy = nullptr;  // what measured the items' text widths
    MemoryCharge held;                         // the items and their texts

    // Every paint, hit test and item rectangle needs the widths of the labels shown: each is measured
    // once, again only when its text, the font or the measurer changes.
    int TextWidth(HTREEITEM handle);
    // Marks the widths as unknown; TextWidth measures each label again when it is next asked for.
    void ForgetTextWidths() {
        for (auto& [handle, item] : items)
            item.textWidth = -1;
    }

    // The way to test a handle that comes from outside. Indexing `items` with an unknown handle
    // would add an empty item and change the count, so the methods that index directly rely on the
    // caller having checked the handle.
    Item* Find(HTREEITEM handle) {
        auto it = items.find(handle);
        return it == items.end() ? nullptr : &it->second;
    }
    HTREEITEM FirstChildOf(HTREEITEM parent) { return parent ? items[parent].firstChild : first; }

    // The number of ancestors: 0 for a top-level item, 2 for a grandchild of one.
    int Depth(HTREEITEM handle) {
        int depth = 0;
        for (HTREEITEM up = items[handle].parent; up; up = items[up].parent)
            ++depth;
        return depth;
    }
    // True when each ancestor is expanded. It says nothing about scrolling: an item above or below
    // the client area can still be visible in this sense.
    bool IsVisible(HTREEITEM handle) {
        for (HTREEITEM up = items[handle].parent; up; up = items[up].parent)
            if (!(items[up].state & TVIS_EXPANDED)) return false;
        return true;
    }
    // Strict: an item is not its own ancestor.
    bool IsAncestor(HTREEITEM ancestor, HTREEITEM handle) {
        for (HTREEITEM up = items[handle].parent; up; up = items[up].parent)
            if (up == ancestor) return true;
        return false;
    }
    // The item after `handle` in the order the tree shows its items (children of expanded items included).
    HTREEITEM NextVisible(HTREEITEM handle) {
        // Goes down into an open item, otherwise along to the next sibling, otherwise up until
        // some ancestor has one. With A open over B and C, and D after A, the order is A, B, C, D:
        // from C the climb reaches A, whose next is D. The flag alone is not enough to go down,
        // because an expanded item may have lost its children.
        const Item& item = items[handle];
        if ((item.state & TVIS_EXPANDED) && item.firstChild) return item.firstChild;
        for (HTREEITEM at = handle; at; at = items[at].parent)
            if (items[at].next) return items[at].next;
        return nullptr;
    }
    // The reverse of NextVisible: a first child answers its parent, and any other item answers the
    // deepest last row shown under its previous sibling. In the order A, B, C, D above, D goes
    // back to A and down to C. The first top-level item answers null.
    HTREEITEM PreviousVisible(HTREEITEM handle) {
        const Item& item = items[handle];
        if (!item.prev) return item.parent;
        HTREEITEM at = item.prev;
        while ((items[at].state & TVIS_EXPANDED) && items[at].lastChild)
            at = items[at].lastChild;
        return at;
    }
    // An item with an integral of 3 in a tree with rows of 18 pixels is 54 pixels high.
    int Height(HTREEITEM handle) { return itemHeight * std::max(1, items[handle].integral); }
    // The item shown at the top: the one scrolled to while it shows, else its nearest shown ancestor.
    HTREEITEM Top() {
        // A `top` that is null or names a deleted item falls back to the first item. The climb
        // ends at a visible item, since a top-level item has no ancestor that could hide it; null
        // comes out only for an empty tree.
        HTREEITEM at = top && Find(top) ? top : first;
        while (at && !IsVisible(at))
            at = items[at].parent;
        return at ? at : first;
    }
    // Where a visible item's row begins, from the top of the client area (negative above it); nothing
    // for an item that is hidden.
    std::optional<int> Offset(HTREEITEM handle) {
        // One walk over the visible rows from the first item notes where the wanted row and the
        // top row begin, and the difference is the answer. With rows of 18 pixels, the fifth row
        // (72) seen from a top at the third (36) lies at 36. The cost grows with the number of
        // visible rows.
        if (!IsVisible(handle)) return std::nullopt;
        const HTREEITEM shown = Top();
        int y = 0;
        int itemY = 0;
        int topY = 0;
        for (HTREEITEM at = first; at; at = NextVisible(at)) {
            if (at == handle) itemY = y;
            if (at == shown) topY = y;
            y += Height(at);
        }
        return itemY - topY;
    }
    // Rows scrolled away come back while the rows below the top leave room for them.
    void ClampTop(int clientHeight) {
        // Adds up the rows from the top to the end, then takes in rows above while they still fit
        // whole. In a client area of 100 pixels with three rows of 18 left (54), two more fit (72,
        // 90) and a third would need 108, so the top moves up by two.
        HTREEITEM shown = Top();
        int below = 0;
        for (HTREEITEM at = shown; at; at = NextVisible(at))
            below += Height(at);
        for (HTREEITEM prev = shown ? PreviousVisible(shown) : nullptr;
             prev && below + Height(prev) <= clientHeight; prev = PreviousVisible(prev)) {
            below += Height(prev);
            shown = prev;
        }
        // Stores the item really shown, so that a null, stale or hidden `top` is replaced by a
        // valid one.
        top = shown;
    }
    // Moves the top by whole items (negative: up), then keeps no room below the last row.
    void ScrollBy(int items, int clientHeight) {
        // The parameter hides the member `items` in this body. Either walk stops at the end of the
        // tree, so a count that is too large is harmless, and the clamp then pulls the top back if
        // the last rows leave a gap.
        HTREEITEM shown = Top();
        for (; shown && items > 0 && NextVisible(shown); --items)
            shown = NextVisible(shown);
        for (; shown && items < 0 && PreviousVisible(shown); ++items)
            shown = PreviousVisible(shown);
        top = shown;
        ClampTop(clientHeight);
    }
    // The items whose rows fit whole below the top, at least one.
    int PageItems(int clientHeight) {
        // The minimum of one keeps page scrolling moving when the top row is taller than the
        // window.
        int count = 0;
        int y = 0;
        for (HTREEITEM at = Top(); at && y + Height(at) <= clientHeight; at = NextVisible(at)) {
            y += Height(at);
            ++count;
        }
        return std::max(1, count);
    }
    // Opens the item's ancestors and scrolls as little as makes its row show whole (or begin at the top).
    bool EnsureVisible(HTREEITEM handle, int clientHeight) {
        // Answers whether anything changed, that is, whether an ancestor had to be opened or the
        // top moved; the caller repaints on that.
        if (!Find(handle)) return false;
        bool changed = false;
        for (HTREEITEM up = items[handle].parent; up; up = items[up].parent) {
            if (!(items[up].state & TVIS_EXPANDED)) changed = true;
            items[up].state |= TVIS_EXPANDED;
        }
        // The ancestors are all open by now, so Offset has a value to give.
        int offset = *Offset(handle);
        HTREEITEM shown = Top();
        if (offset < 0) {
            shown = handle;
        } else {
            // Drops rows off the top until the item's bottom edge fits. With rows of 18 pixels and
            // a height of 100, an item at 108 ends at 126; after one row it ends at 108, after two
            // at 90, and the loop stops. A row taller than the window ends the loop by becoming
            // the top itself.
            while (shown != handle && offset + Height(handle) > clientHeight) {
                offset -= Height(shown);
                shown = NextVisible(shown);
            }
        }
        // Compared before `top` is overwritten, because Top() reads it.
        changed = changed || shown != Top();
        top = shown;
        return changed;
    }

    // Closes the gap the item leaves among its siblings, or in the parent's or the tree's end
    // links when it was first or last. The item keeps its own links and stays in the table;
    // removing an only child leaves both links of the parent null.
    void Unlink(HTREEITEM handle) {
        Item& item = items[handle];
        if (item.prev)
            items[item.prev].next = item.next;
        else if (item.parent)
            items[item.parent].firstChild = item.next;
        else
            first = item.next;
        if (item.next)
            items[item.next].prev = item.prev;
        else if (item.parent)
            items[item.parent].lastChild = item.prev;
        else
            last = item.prev;
    }
    // Removes the item with everything below it, without recursion.
    void Delete(HTREEITEM handle) {
        // Only the root of the removed branch needs unlinking: its descendants are linked to
        // nothing outside the branch, and all of them go.
        Unlink(handle);
        std::vector<HTREEITEM> pending{handle};
        while (!pending.empty()) {
            const HTREEITEM at = pending.back();
            pending.pop_back();
            // The children are queued before the item is erased, as its firstChild is the only way
            // to them.
            for (HTREEITEM child = items[at].firstChild; child; child = items[child].next)
                pending.push_back(child);
            // No other item takes over the selection; the tree is left without a caret.
            if (caret == at) caret = nullptr;
            // The amount depends on the text, so it is given back before the erase destroys it.
            held.Give(ItemBytes(items[at].text));
            items.erase(at);
        }
    }
};

// Holds the state of each tree window, by window handle.
class Trees {
public:
    // Runs `use` on the window's tree under the lock and answers its result by value. The mutex is
    // not recursive, so `use` must not call With or send a message that leads back to a tree. A
    // window without state gets an empty Tree on first use.
    template <typename F>
    auto With(HWND hwnd, F&& use) {
        std::lock_guard lock(mutex_);
        std::unique_ptr<Tree>& tree = trees_[hwnd];
        if (!tree) tree = std::make_unique<Tree>();
        return use(*tree);
    }
    // Must come after the last use of the window's tree, since a later With would start a new,
    // empty one.
    void Forget(HWND hwnd) {
        std::lock_guard lock(mutex_);
        trees_.erase(hwnd);
    }

private:
    std::mutex mutex_;
    std::unordered_map<HWND, std::unique_ptr<Tree>> trees_;
};

Trees& AllTrees() {
    static Trees trees;
    return trees;
}

// Hands out handles from one counter for all trees and threads. They are not given out again after
// a deletion, so the handle of a deleted item is not found instead of naming a newer one.
HTREEITEM NewHandle() {
    static std::atomic<uintptr_t> next{0x100000};
    return reinterpret_cast<HTREEITEM>(next.fetch_add(16));
}

HFONT FontOf(const Tree& tree) {
    return tree.font ? tree.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The measurer works from a font's description, not from a handle or a device context.
LOGFONT TreeFont(const Tree& tree) {
    LOGFONT font;
    GetObject(FontOf(tree), &font);
    return font;
}

// Answers the cached width, measuring first if it is unknown. A change of measurer discards the
// widths of the whole tree, since widths from two measurers must not be mixed in one layout.
int Tree::TextWidth(HTREEITEM handle) {
    const TextMeasurer& measurer = CurrentTextMeasurer();
    if (measuredBy != &measurer) {
        ForgetTextWidths();
        measuredBy = &measurer;
    }
    Item& item = items[handle];
    if (item.textWidth < 0) item.textWidth = measurer.Width(TreeFont(*this), item.text);
    return item.textWidth;
}

// A row holds a line of the font, and never less than the fixed layout's height.
int ItemHeightFor(HFONT font) {
    // A null font means the default one, which goes with the fixed row height. Otherwise the
    // metrics are read through a memory device context, and a font 30 pixels high asks for a row
    // of 32 unless the fixed height is larger.
    if (!font) return kTreeItemHeight;
    UniqueDC dc(CreateCompatibleDC(nullptr));
    ScopedSelectObject select(dc.get(), font);
    TEXTMETRIC metrics;
    GetTextMetrics(dc.get(), &metrics);
    return std::max(kTreeItemHeight, metrics.tmHeight + 2);
}

// Where the parts of an item's line lie, from its depth and the top of its row.
struct ItemGeometry {
    // Negative for a top-level item without TVS_LINESATROOT, which then has neither a button nor
    // lines.
    int buttonCentre = 0;  // x of the button and of the line to the parent
    int imageLeft = 0;
    int textLeft = 0;
    int textRight = 0;
    int top = 0;
};

// Works out the x positions in a row from the item's level. If the indent were 20, an item of
// depth 1 would have its button centred at 10 and its image at 20; with TVS_LINESATROOT its level
// is 2, giving 30 and 40. Expects a handle that is in the tree and the lock to be held.
ItemGeometry Geometry(Tree& tree, HTREEITEM handle, int top) {
    const int level = tree.Depth(handle) + ((tree.style & TVS_LINESATROOT) ? 1 : 0);
    int imageWidth = 0;
    if (tree.images) ImageList_GetIconSize(tree.images, &imageWidth, nullptr);
    ItemGeometry geometry;
    geometry.buttonCentre = level * kTreeIndent - kTreeIndent / 2;
    geometry.imageLeft = level * kTreeIndent;
    // An image 16 pixels wide puts the label 17 pixels after the image's left edge; without an
    // image list the label takes the image's place.
    geometry.textLeft = geometry.imageLeft + (imageWidth > 0 ? imageWidth + 1 : 0);
    // The 4 extra pixels leave room around the text, which DrawTreeLine starts 2 pixels inside the
    // label.
    geometry.textRight = geometry.textLeft + tree.TextWidth(handle) + 4;
    geometry.top = top;
    return geometry;
}

// Checks the parent, the sibling and the memory charge before it touches the tree, so a refused
// insertion answers null and leaves the items as they were.
HTREEITEM Insert(HWND hwnd, const TVINSERTSTRUCT* insert) {
    if (!insert) return nullptr;
    const HTREEITEM added = AllTrees().With(hwnd, [&](Tree& tree) -> HTREEITEM {
        // Top-level items have a null parent in the table, so TVI_ROOT and null mean the same from
        // here on.
        const HTREEITEM parent = insert->hParent == TVI_ROOT ? nullptr : insert->hParent;
        if (parent && !tree.Find(parent)) return nullptr;
        HTREEITEM after = insert->hInsertAfter;
        if (after != TVI_FIRST && after != TVI_LAST && after != nullptr) {
            const Item* sibling = tree.Find(after);
            // A sibling from another level would tie two levels together, so it is refused.
            if (!sibling || sibling->parent != parent) return nullptr;
        }
        const TVITEM& in = insert->item;
        // A missing or null text becomes an empty label; the characters are copied into the item
        // below.
        const std::u16string_view text = (in.mask & TVIF_TEXT) && in.pszText ? in.pszText : u"";
        if (!tree.held.Take(ItemBytes(text))) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        const HTREEITEM handle = NewHandle();
        Item item;
        item.text = text;
        if (in.mask & TVIF_IMAGE) item.image = in.iImage;
        if (in.mask & TVIF_SELECTEDIMAGE) item.selectedImage = in.iSelectedImage;
        if (in.mask & TVIF_PARAM) item.lParam = in.lParam;
        // Only the bits named in stateMask are taken; the others start as 0.
        if (in.mask & TVIF_STATE) item.state = in.state & in.stateMask;
        if (in.mask & TVIF_INTEGRAL) item.integral = std::max(1, in.iIntegral);
        item.parent = parent;
        Item* parentItem = parent ? &tree.items[parent] : nullptr;
        HTREEITEM& firstOfLevel = parentItem ? parentItem->firstChild : tree.first;
        HTREEITEM& lastOfLevel = parentItem ? parentItem->lastChild : tree.last;
        // Sets the new item's own links first. A null hInsertAfter appends, as TVI_LAST does.
        if (after == TVI_FIRST) {
            item.next = firstOfLevel;
        } else if (after == TVI_LAST || after == nullptr) {
            item.prev = lastOfLevel;
        } else {
            item.prev = after;
            item.next = tree.items[after].next;
        }
        // Links of the parent are re-read after the insertion, which may move the map's elements.
        const HTREEITEM prev = item.prev;
        const HTREEITEM next = item.next;
        tree.items.emplace(handle, std::move(item));
        Item* owner = parent ? &tree.items[parent] : nullptr;
        // Now the neighbours are pointed at the new item. Without a previous sibling it becomes
        // the first of its level, and without a next one the last; in an empty level it becomes
        // both.
        if (prev)
            tree.items[prev].next = handle;
        else if (owner)
            owner->firstChild = handle;
        else
            tree.first = handle;
        if (next)
            tree.items[next].prev = handle;
        else if (owner)
            owner->lastChild = handle;
        else
            tree.last = handle;
        return handle;
    });
    // Repainting is asked for after With has returned, so the lock is not held during the window
    // call.
    if (added) InvalidateRect(hwnd, nullptr, true);
    return added;
}

// Callers read the height before they enter With, which keeps this window call outside the lock.
int ClientHeight(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    return client.bottom - client.top;
}

// Opens, closes or toggles an item and answers whether that was possible. Asking for the state the
// item already has succeeds and repaints too.
LRESULT Expand(HWND hwnd, WPARAM code, HTREEITEM handle) {
    const int clientHeight = ClientHeight(hwnd);
    const bool done = AllTrees().With(hwnd, [&](Tree& tree) {
        Item* item = tree.Find(handle);
        // TVE_TOGGLE is the collapse and expand bits together, so it serves as the mask for the
        // action; a code with neither bit is refused.
        if (!item || (code & TVE_TOGGLE) == 0) return false;
        bool expand = (code & TVE_TOGGLE) == TVE_EXPAND;
        if ((code & TVE_TOGGLE) == TVE_TOGGLE) expand = !(item->state & TVIS_EXPANDED);
        // Only an item with children opens; any item closes, so that one whose children went stays closed.
        if (expand && !item->firstChild) return false;
        if (expand) {
            item->state |= TVIS_EXPANDED;
        } else {
            item->state &= ~TVIS_EXPANDED;
            // Rows below may now leave room for rows scrolled away.
            tree.ClampTop(clientHeight);
            // The caret does not stay hidden inside a collapsed item.
            if (tree.caret && tree.IsAncestor(handle, tree.caret)) {
                // The selected flag moves together with the caret, or the old item would still be
                // drawn as selected when its branch is opened again.
                tree.items[tree.caret].state &= ~TVIS_SELECTED;
                tree.caret = handle;
                tree.items[handle].state |= TVIS_SELECTED;
            }
        }
        return true;
    });
    if (done) InvalidateRect(hwnd, nullptr, true);
    return done;
}

// Makes the item the caret and opens its ancestors, so that the caret is not hidden in a closed
// branch, but does not scroll to it. A null handle clears the selection and succeeds; an unknown
// one changes nothing.
LRESULT Select(HWND hwnd, HTREEITEM handle) {
    const bool done = AllTrees().With(hwnd, [&](Tree& tree) {
        if (handle && !tree.Find(handle)) return false;
        if (tree.caret) tree.items[tree.caret].state &= ~TVIS_SELECTED;
        tree.caret = handle;
        if (!handle) return true;
        tree.items[handle].state |= TVIS_SELECTED;
        for (HTREEITEM up = tree.items[handle].parent; up; up = tree.items[up].parent)
            tree.items[up].state |= TVIS_EXPANDED;
        return true;
    });
    if (done) InvalidateRect(hwnd, nullptr, true);
    return done;
}

// Answers questions about the tree as a whole first, for which the handle is ignored, and then
// those relative to an item.
HTREEITEM NextItem(HWND hwnd, WPARAM code, HTREEITEM handle) {
    return AllTrees().With(hwnd, [&](Tree& tree) -> HTREEITEM {
        switch (code) {
            case TVGN_ROOT:
                return tree.first;
            case TVGN_FIRSTVISIBLE:
                return tree.Top();
            case TVGN_CARET:
                return tree.caret;
            // Follows the open last children down from the last top-level item. The result is the
            // final row of the expanded tree, even when that row is scrolled out of view.
            case TVGN_LASTVISIBLE: {
                HTREEITEM at = tree.last;
                while (at && (tree.items[at].state & TVIS_EXPANDED) && tree.items[at].lastChild)
                    at = tree.items[at].lastChild;
                return at;
            }
            default:
                break;
        }
        const Item* item = tree.Find(handle);
        // Asking for the child of no item gives the first top-level item; any other question about
        // an unknown handle gives null.
        if (!item) return code == TVGN_CHILD && handle == nullptr ? tree.first : nullptr;
        switch (code) {
            case TVGN_NEXT:
                return item->next;
            case TVGN_PREVIOUS:
                return item->prev;
            case TVGN_PARENT:
                return item->parent;
            case TVGN_CHILD:
                return item->firstChild;
            case TVGN_NEXTVISIBLE:
                // A hidden item has no place in the order of rows, so it has no visible
                // neighbours.
                return tree.IsVisible(handle) ? tree.NextVisible(handle) : nullptr;
            case TVGN_PREVIOUSVISIBLE:
                return tree.IsVisible(handle) ? tree.PreviousVisible(handle) : nullptr;
            default:
                return nullptr;
        }
    });
}

// Answers false and leaves `rect` alone for an unknown or hidden item. An item that is merely
// scrolled away succeeds, with a rectangle outside the client area, such as a negative top. `rect`
// must not be null.
bool ItemRect(HWND hwnd, HTREEITEM handle, bool textOnly, RECT* rect) {
    RECT client;
    GetClientRect(hwnd, &client);
    return AllTrees().With(hwnd, [&](Tree& tree) {
        if (!tree.Find(handle)) return false;
        const std::optional<int> offset = tree.Offset(handle);
        if (!offset) return false;
        const ItemGeometry geometry = Geometry(tree, handle, *offset);
        const int bottom = geometry.top + tree.Height(handle);
        *rect = textOnly ? RECT{geometry.textLeft, geometry.top, geometry.textRight, bottom}
                         : RECT{0, geometry.top, client.right, bottom};
        return true;
    });
}

// Finds the item at a client point and says in the flags which part of its line was hit.
HTREEITEM HitTest(HWND hwnd, TVHITTESTINFO* info) {
    if (!info) return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    const POINT pt = info->pt;
    info->hItem = nullptr;
    info->flags = 0;
    // Outside the client area the flags combine: the point (-5, -3) is both to the left and above.
    // No item is looked for then.
    if (pt.x < 0) info->flags |= TVHT_TOLEFT;
    if (pt.x >= client.right) info->flags |= TVHT_TORIGHT;
    if (pt.y < 0) info->flags |= TVHT_ABOVE;
    if (pt.y >= client.bottom) info->flags |= TVHT_BELOW;
    if (info->flags) return nullptr;
    return AllTrees().With(hwnd, [&](Tree& tree) -> HTREEITEM {
        HTREEITEM at = tree.Top();
        int top = 0;
        // A row covers its top pixel but not the one at top plus height. With rows of 18 pixels, y
        // = 40 passes the rows at 0 and 18 and lands in the third, which begins at 36.
        while (at && pt.y >= top + tree.Height(at)) {
            top += tree.Height(at);
            at = tree.NextVisible(at);
        }
        if (!at) {
            // Inside the client area but below the last row.
            info->flags = TVHT_NOWHERE;
            return nullptr;
        }
        const ItemGeometry geometry = Geometry(tree, at, top);
        // The button answers to clicks in the whole indent column left of the image, not just in
        // the small box that is drawn, and only for an item with children.
        const bool hasButton = (tree.style & TVS_HASBUTTONS) && tree.items[at].firstChild;
        // Tested from right to left, so each part needs only its left edge compared.
        if (pt.x >= geometry.textRight)
            info->flags = TVHT_ONITEMRIGHT;
        else if (pt.x >= geometry.textLeft)
            info->flags = TVHT_ONITEMLABEL;
        else if (pt.x >= geometry.imageLeft)
            info->flags = TVHT_ONITEMICON;
        else if (hasButton && pt.x >= geometry.imageLeft - kTreeIndent)
            info->flags = TVHT_ONITEMBUTTON;
        else
            info->flags = TVHT_ONITEMINDENT;
        // Set for each part of the row, the indent and the space right of the label included;
        // callers use the flags to narrow it down.
        info->hItem = at;
        return at;
    });
}

// ----- Painting -----

// One visible line of the tree, read under the lock and drawn without it.
struct TreeLine {
    // Passed to the parent as the item of a custom draw notification; the drawing itself uses only
    // the copied values.
    HTREEITEM handle = nullptr;
    LPARAM lParam = 0;
    int level = 0;
    int height = 0;
    ItemGeometry geometry;
    std::u16string text;
    int image = 0;
    // The item's TVIS_SELECTED bit. It can differ from `caret`, because TVM_SETITEMW may set the
    // bit without moving the caret.
    bool selected = false;
    bool caret = false;
    bool hasChildren = false;
    bool expanded = false;
    // Whether the connecting line goes on below the middle of this row to a sibling.
    bool hasNext = false;
    // Whether the connecting line comes into this row from above.
    bool hasParentOrPrev = false;
    std::vector<int> passingLines;  // x of the lines of ancestors that continue below this line
};

// The lines are copies, while the image list and the font are just handles that still belong to
// whoever set them.
struct TreeLines {
    std::vector<TreeLine> lines;
    HIMAGELIST images = nullptr;
    HFONT font = nullptr;
    int itemHeight = kTreeItemHeight;
};

// Copies what painting needs, from the top item down to the first row that begins at or below
// `bottom`; a last row that shows only in part is included.
TreeLines VisibleLines(HWND hwnd, int bottom) {
    return AllTrees().With(hwnd, [&](Tree& tree) {
        TreeLines visible;
        visible.images = tree.images;
        visible.font = FontOf(tree);
        visible.itemHeight = tree.itemHeight;
        int top = 0;
        for (HTREEITEM at = tree.Top(); at && top < bottom;
             top += tree.Height(at), at = tree.NextVisible(at)) {
            const Item& item = tree.items[at];
            TreeLine line;
            line.handle = at;
            line.lParam = item.lParam;
            line.level = tree.Depth(at);
            line.height = tree.Height(at);
            line.geometry = Geometry(tree, at, top);
            line.text = item.text;
            line.image = at == tree.caret ? item.selectedImage : item.image;
            line.selected = (item.state & TVIS_SELECTED) != 0;
            line.caret = at == tree.caret;
            line.hasChildren = item.firstChild != nullptr;
            line.expanded = (item.state & TVIS_EXPANDED) != 0;
            line.hasNext = item.next != nullptr;
            line.hasParentOrPrev = item.parent || item.prev;
            // Goes one indent to the left per ancestor and keeps the columns whose ancestor has a
            // later sibling. With an indent of 20, an item of level 2 has its button at 30, its
            // parent's column at 10 and the next at -10, which is left out.
            int x = line.geometry.buttonCentre;
            for (HTREEITEM up = item.parent; up; up = tree.items[up].parent) {
                x -= kTreeIndent;
                if (tree.items[up].next && x >= 0) line.passingLines.push_back(x);
            }
            visible.lines.push_back(std::move(line));
        }
        return visible;
    });
}

// Sets every second pixel, both ends included, of a horizontal or vertical line. The end must not
// lie left of or above the start, or nothing is drawn.
void DottedLine(HDC hdc, int x1, int y1, int x2, int y2, COLORREF color) {
    for (int x = x1; x <= x2; x += 2)
        for (int y = y1; y <= y2; y += 2)
            SetPixel(hdc, x, y, color);
}

// The tree's own drawing of one line: connecting lines, button, image and label, in the first row of a
// line that spans several.
void DrawTreeLine(HDC hdc, const TreeLine& line, DWORD style, HIMAGELIST images, int itemHeight, bool focused,
                  COLORREF textColor) {
    const ItemGeometry& g = line.geometry;
    // Taken from the height of a single row, not of the whole line, so that the button stays
    // beside the label of an item several rows high.
    const int middle = g.top + itemHeight / 2;
    const COLORREF lineColor = RGB(128, 128, 128);
    if (style & TVS_HASLINES) {
        // Drawn over the full height of the line, so the ancestors' lines do not break beside a
        // tall item.
        for (int x : line.passingLines)
            DottedLine(hdc, x, g.top, x, g.top + line.height - 1, lineColor);
        if (g.buttonCentre >= 0) {
            DottedLine(hdc, g.buttonCentre, middle, g.imageLeft - 1, middle, lineColor);
            // The upper half is drawn only if something above connects to this item, the lower
            // half only if a sibling follows; a last child therefore ends its line in the middle.
            DottedLine(hdc, g.buttonCentre, line.hasParentOrPrev ? g.top : middle, g.buttonCentre,
                       line.hasNext ? g.top + line.height - 1 : middle, lineColor);
        }
    }
    if ((style & TVS_HASBUTTONS) && line.hasChildren && g.buttonCentre >= 0) {
        const int half = kTreeButtonSize / 2;
        // The right and bottom edges of a rectangle are not filled, so the added 1 centres the
        // box: with a half of 4 it covers 9 pixels around the middle.
        RECT box{g.buttonCentre - half, middle - half, g.buttonCentre + half + 1, middle + half + 1};
        // Covers the dotted lines drawn before, which would otherwise run through the button.
        FillRect(hdc, &box, GetSysColorBrush(COLOR_WINDOW));
        UniqueGdiObject<HBRUSH> frame(CreateSolidBrush(lineColor));
        FrameRect(hdc, &box, frame.get());
        for (int x = g.buttonCentre - 2; x <= g.buttonCentre + 2; ++x)
            SetPixel(hdc, x, middle, RGB(0, 0, 0));
        // The horizontal stroke alone is the minus of an open item; this second stroke makes it
        // the plus of a closed one.
        if (!line.expanded)
            for (int y = middle - 2; y <= middle + 2; ++y)
                SetPixel(hdc, g.buttonCentre, y, RGB(0, 0, 0));
    }
    if (images) ImageList_Draw(images, line.image, hdc, g.imageLeft, g.top, ILD_NORMAL);
    RECT label{g.textLeft, g.top, g.textRight, g.top + itemHeight};
    // Without the focus the selection shows only under TVS_SHOWSELALWAYS, and then in the button
    // colour instead of the highlight.
    if (line.selected && (focused || (style & TVS_SHOWSELALWAYS)))
        FillRect(hdc, &label, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    // Keeps the text from painting its own background over the selection.
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, textColor);
    RECT textRect{label.left + 2, label.top, label.right, label.bottom};
    DrawText(hdc, line.text, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Custom draw: the parent hears of the paint (CDDS_PREPAINT) and, when it asks, of each item before it
// is drawn; it may change the item's text colour, draw the item itself and skip the tree's drawing
// (CDRF_SKIPDEFAULT), or ask to hear again after the item or the whole paint (CDRF_NOTIFYPOSTPAINT).
void PaintTree(HWND hwnd, HDC hdc) {
    RECT client;
    GetClientRect(hwnd, &client);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const bool focused = GetFocus() == hwnd;
    // The copy is made before the parent is notified, so a parent that sends the tree messages
    // while it handles a notification does not meet a held lock. What it changes in the tree that
    // way is not in the lines being drawn.
    const TreeLines visible = VisibleLines(hwnd, client.bottom);
    // This is the only filling of the background, as WM_ERASEBKGND is answered without drawing.
    FillRect(hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    ScopedSelectObject font(hdc, visible.font);

    NMTVCUSTOMDRAW whole;
    whole.nmcd.hdr.code = NM_CUSTOMDRAW;
    whole.nmcd.dwDrawStage = CDDS_PREPAINT;
    whole.nmcd.hdc = hdc;
    whole.nmcd.rc = client;
    // The answer decides whether the parent is asked about single items and whether it hears again
    // at the end.
    const LRESULT answer = NotifyParent(hwnd, whole.nmcd.hdr);
    for (const TreeLine& line : visible.lines) {
        NMTVCUSTOMDRAW item;
        item.nmcd.hdr.code = NM_CUSTOMDRAW;
        item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        item.nmcd.hdc = hdc;
        item.nmcd.rc = RECT{0, line.geometry.top, client.right, line.geometry.top + line.height};
        item.nmcd.dwItemSpec = reinterpret_cast<uintptr_t>(line.handle);
        item.nmcd.uItemState = (line.selected ? CDIS_SELECTED : 0) | (focused && line.caret ? CDIS_FOCUS : 0);
        item.nmcd.lItemlParam = line.lParam;
        // The default colour, which the parent may overwrite in this structure; it is read back
        // when the line is drawn after the notification.
        item.clrText = GetSysColor(line.selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        item.clrTextBk = GetSysColor(COLOR_WINDOW);
        item.iLevel = line.level;
        // What the parent selects or sets in the context stays with its item.
        const int saved = SaveDC(hdc);
        const LRESULT itemAnswer = (answer & CDRF_NOTIFYITEMDRAW) ? NotifyParent(hwnd, item.nmcd.hdr) : 0;
        if (!(itemAnswer & CDRF_SKIPDEFAULT))
            DrawTreeLine(hdc, line, style, visible.images, visible.itemHeight, focused, item.clrText);
        // Sent even when the tree's own drawing was skipped, and before RestoreDC, so changes the
        // parent makes to the context in this stage are undone as well.
        if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
            item.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            NotifyParent(hwnd, item.nmcd.hdr);
        }
        RestoreDC(hdc, saved);
    }
    if (answer & CDRF_NOTIFYPOSTPAINT) {
        whole.nmcd.dwDrawStage = CDDS_POSTPAINT;
        NotifyParent(hwnd, whole.nmcd.hdr);
    }
}

// A device context given with the message is drawn into directly; BeginPaint and EndPaint are used
// only when there is none.
void Paint(HWND hwnd, HDC given) {
    if (given) {
        PaintTree(hwnd, given);
        return;
    }
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    PaintTree(hwnd, paint.hdc);
    EndPaint(hwnd, &paint);
}

// A press selects the item under it (or opens and closes it on its button) and, unless the tree forbids
// dragging, may become a drag; a double click on an item also opens or closes it.
void OnClick(HWND hwnd, UINT message, LPARAM lParam) {
    // The focus is taken before the hit test, so a click on empty space also focuses the tree.
    SetFocus(hwnd);
    TVHITTESTINFO hit;
    hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (!HitTest(hwnd, &hit)) return;
    if (hit.flags & TVHT_ONITEMBUTTON) {
        Expand(hwnd, TVE_TOGGLE, hit.hItem);
        return;
    }
    // A click in the indent or right of the label selects nothing.
    if (!(hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL))) return;
    Select(hwnd, hit.hItem);
    if (message == WM_LBUTTONDBLCLK) {
        Expand(hwnd, TVE_TOGGLE, hit.hItem);
        // Returns before the press is recorded, so a double click does not start a drag.
        return;
    }
    AllTrees().With(hwnd, [&](Tree& tree) {
        if (tree.style & TVS_DISABLEDRAGDROP) return;
        // Remembers the press; OnMouseMove turns it into a drag once the mouse has gone far
        // enough, and releasing the button forgets it.
        tree.pressed = hit.hItem;
        tree.pressedAt = hit.pt;
    });
}

// The parent hears once that the item pressed is being dragged (TVN_BEGINDRAG).
void OnMouseMove(HWND hwnd, WPARAM keys, LPARAM lParam) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    NMTREEVIEW drag;
    const bool dragging = AllTrees().With(hwnd, [&](Tree& tree) {
        if (!tree.pressed) return false;
        const Item* item = tree.Find(tree.pressed);
        // The button may have been released where this window did not hear of it, and the item may
        // have been deleted since; either way the press is dropped.
        if (!item || !(keys & MK_LBUTTON)) {
            tree.pressed = nullptr;
            return false;
        }
        // The distance is checked for each axis by itself: a move of 3 right and 3 down is still a
        // press, while 4 right alone starts the drag.
        if (std::abs(at.x - tree.pressedAt.x) < kDragDistance &&
            std::abs(at.y - tree.pressedAt.y) < kDragDistance)
            return false;
        drag.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        drag.itemNew.hItem = tree.pressed;
        drag.itemNew.state = item->state;
        drag.itemNew.lParam = item->lParam;
        // The point where the button went down, not where the mouse is now.
        drag.ptDrag = tree.pressedAt;
        // Forgotten at once, so that further moves of the same drag send no second notification.
        tree.pressed = nullptr;
        return true;
    });
    if (!dragging) return;
    drag.hdr.code = TVN_BEGINDRAGW;
    // Sent outside the lock, so that the parent can ask the tree about the item while handling it.
    NotifyParent(hwnd, drag.hdr);
}

LRESULT Scroll(HWND hwnd, int items) {
    const int clientHeight = ClientHeight(hwnd);
    AllTrees().With(hwnd, [&](Tree& tree) { tree.ScrollBy(items, clientHeight); });
    InvalidateRect(hwnd, nullptr, true);
    return 0;
}

// Refuses an item inside a closed branch instead of opening it. When too few rows follow the item
// to fill the window, the clamp leaves it lower than the top.
LRESULT ScrollToItem(HWND hwnd, HTREEITEM handle) {
    const int clientHeight = ClientHeight(hwnd);
    const bool done = AllTrees().With(hwnd, [&](Tree& tree) {
        if (!tree.Find(handle) || !tree.IsVisible(handle)) return false;
        tree.top = handle;
        tree.ClampTop(clientHeight);
        return true;
    });
    if (done) InvalidateRect(hwnd, nullptr, true);
    return done;
}

LRESULT OnVScroll(HWND hwnd, WPARAM wParam) {
    const int clientHeight = ClientHeight(hwnd);
    const int page = AllTrees().With(hwnd, [&](Tree& tree) { return tree.PageItems(clientHeight); });
    // There are never more rows than items, so this count is enough to reach either end from
    // anywhere; ScrollBy stops there.
    const int everything =
        static_cast<int>(AllTrees().With(hwnd, [](Tree& tree) { return tree.items.size(); }));
    switch (LOWORD(wParam)) {
        case SB_LINEUP:
            return Scroll(hwnd, -1);
        case SB_LINEDOWN:
            return Scroll(hwnd, 1);
        case SB_PAGEUP:
            return Scroll(hwnd, -page);
        case SB_PAGEDOWN:
            return Scroll(hwnd, page);
        case SB_TOP:
            return Scroll(hwnd, -everything);
        case SB_BOTTOM:
            return Scroll(hwnd, everything);
        default:
            return 0;
    }
}

}  // namespace

// The control's window procedure. Cases that return have answered the message; those that break
// let DefWindowProc see it as well.
LRESULT TreeViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // The style is kept in the tree so that layout and hit tests can use it under the
            // lock; WM_STYLECHANGED keeps the copy current.
            AllTrees().With(
                hwnd, [&](Tree& tree) { tree.style = reinterpret_cast<const CREATESTRUCT*>(lParam)->style; });
            break;
        case WM_STYLECHANGED:
            if (wParam == static_cast<WPARAM>(GWL_STYLE))
                AllTrees().With(hwnd, [&](Tree& tree) {
                    tree.style = reinterpret_cast<const STYLESTRUCT*>(lParam)->styleNew;
                });
            break;
        // The last message a window gets, so its state can go.
        case WM_NCDESTROY:
            AllTrees().Forget(hwnd);
            break;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case TVM_INSERTITEMW:
            return reinterpret_cast<LRESULT>(Insert(hwnd, reinterpret_cast<const TVINSERTSTRUCT*>(lParam)));
        case TVM_DELETEITEM: {
            const auto handle = reinterpret_cast<HTREEITEM>(lParam);
            const int clientHeight = ClientHeight(hwnd);
            const bool done = AllTrees().With(hwnd, [&](Tree& tree) {
                // No handle or TVI_ROOT empties the whole tree: the charge is given back in one go
                // and the handles into the table are reset, while style, font and images stay.
                if (handle == nullptr || handle == TVI_ROOT) {
                    tree.items.clear();
                    tree.held.Give(tree.held.Bytes());
                    tree.first = tree.last = tree.caret = tree.top = tree.pressed = nullptr;
                    return true;
                }
                if (!tree.Find(handle)) return false;
                tree.Delete(handle);
                // Fewer rows may leave a gap at the bottom, and `top` may have named a deleted
                // item; the clamp settles both.
                tree.ClampTop(clientHeight);
                return true;
            });
            if (done) InvalidateRect(hwnd, nullptr, true);
            return done;
        }
        case TVM_EXPAND:
            return Expand(hwnd, wParam, reinterpret_cast<HTREEITEM>(lParam));
        case TVM_GETITEMRECT: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (!rect) return 0;
            HTREEITEM handle = nullptr;
            // The caller passes the item's handle in the first bytes of the rectangle that
            // receives the answer, so it is copied out before ItemRect writes there.
            std::memcpy(&handle, static_cast<const void*>(rect), sizeof handle);
            return ItemRect(hwnd, handle, wParam != 0, rect);
        }
        case TVM_GETCOUNT:
            return AllTrees().With(hwnd, [](Tree& tree) { return static_cast<LRESULT>(tree.items.size()); });
        case TVM_GETINDENT:
            return kTreeIndent;
        case TVM_GETITEMHEIGHT:
            return AllTrees().With(hwnd, [](Tree& tree) { return static_cast<LRESULT>(tree.itemHeight); });
        case TVM_GETVISIBLECOUNT: {
            const int clientHeight = ClientHeight(hwnd);
            // Counts whole rows of the basic height: 100 pixels hold 5 rows of 18. Items several
            // rows high are not taken into account.
            return AllTrees().With(
                hwnd, [&](Tree& tree) { return static_cast<LRESULT>(clientHeight / tree.itemHeight); });
        }
        case TVM_ENSUREVISIBLE: {
            const int clientHeight = ClientHeight(hwnd);
            const bool changed = AllTrees().With(hwnd, [&](Tree& tree) {
                return tree.EnsureVisible(reinterpret_cast<HTREEITEM>(lParam), clientHeight);
            });
            if (changed) InvalidateRect(hwnd, nullptr, true);
            return changed;
        }
        case TVM_GETIMAGELIST:
            return AllTrees().With(hwnd, [](Tree& tree) { return reinterpret_cast<LRESULT>(tree.images); });
        case TVM_SETIMAGELIST: {
            if (wParam != TVSIL_NORMAL) return 0;
            const HIMAGELIST old = AllTrees().With(hwnd, [&](Tree& tree) {
                // The previous list goes back to the caller; it is not destroyed here.
                return std::exchange(tree.images, reinterpret_cast<HIMAGELIST>(lParam));
            });
            InvalidateRect(hwnd, nullptr, true);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETNEXTITEM:
            return reinterpret_cast<LRESULT>(NextItem(hwnd, wParam, reinterpret_cast<HTREEITEM>(lParam)));
        case TVM_SELECTITEM:
            if (wParam == TVGN_CARET) return Select(hwnd, reinterpret_cast<HTREEITEM>(lParam));
            if (wParam == TVGN_FIRSTVISIBLE) return ScrollToItem(hwnd, reinterpret_cast<HTREEITEM>(lParam));
            return 0;
        case TVM_HITTEST:
            return reinterpret_cast<LRESULT>(HitTest(hwnd, reinterpret_cast<TVHITTESTINFO*>(lParam)));
        case TVM_GETITEMSTATE:
            return AllTrees().With(hwnd, [&](Tree& tree) -> LRESULT {
                const Item* item = tree.Find(reinterpret_cast<HTREEITEM>(wParam));
                return item ? (item->state & static_cast<UINT>(lParam)) : 0;
            });
        case TVM_GETITEMW: {
            auto* out = reinterpret_cast<TVITEM*>(lParam);
            if (!out) return 0;
            return AllTrees().With(hwnd, [&](Tree& tree) -> LRESULT {
                const Item* item = tree.Find(out->hItem);
                if (!item) return 0;
                // The text goes to the caller's buffer, with the size the caller gave in
                // cchTextMax.
                if (out->mask & TVIF_TEXT) CopyTextToBuffer(item->text, out->pszTextOut, out->cchTextMax);
                if (out->mask & TVIF_IMAGE) out->iImage = item->image;
                if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = item->selectedImage;
                if (out->mask & TVIF_PARAM) out->lParam = item->lParam;
                if (out->mask & TVIF_STATE) out->state = item->state & out->stateMask;
                if (out->mask & TVIF_CHILDREN) out->cChildren = item->firstChild ? 1 : 0;
                if (out->mask & TVIF_INTEGRAL) out->iIntegral = item->integral;
                return 1;
            });
        }
        case TVM_SETITEMW: {
            const auto* in = reinterpret_cast<const TVITEM*>(lParam);
            if (!in) return 0;
            const bool done = AllTrees().With(hwnd, [&](Tree& tree) {
                Item* item = tree.Find(in->hItem);
                if (!item) return false;
                if (in->mask & TVIF_TEXT) {
                    const std::u16string_view text = in->pszText ? in->pszText : u"";
                    // Done before any other member is written, so a refused charge leaves the item
                    // entirely as it was.
                    if (!tree.held.Replace(ItemBytes(item->text), ItemBytes(text))) {
                        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                        return false;
                    }
                    item->text = text;
                    // The cached width belonged to the old text.
                    item->textWidth = -1;
                }
                if (in->mask & TVIF_IMAGE) item->image = in->iImage;
                if (in->mask & TVIF_SELECTEDIMAGE) item->selectedImage = in->iSelectedImage;
                if (in->mask & TVIF_PARAM) item->lParam = in->lParam;
                // Bits outside the mask survive: state 0x22 with mask 0x02 and a new state of 0
                // becomes 0x20.
                if (in->mask & TVIF_STATE)
                    item->state = (item->state & ~in->stateMask) | (in->state & in->stateMask);
                if (in->mask & TVIF_INTEGRAL) item->integral = std::max(1, in->iIntegral);
                return true;
            });
            if (done) InvalidateRect(hwnd, nullptr, true);
            return done;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnClick(hwnd, message, lParam);
            return 0;
        case WM_LBUTTONUP:
            AllTrees().With(hwnd, [](Tree& tree) { tree.pressed = nullptr; });
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(hwnd, wParam, lParam);
            return 0;
        case WM_VSCROLL:
            return OnVScroll(hwnd, wParam);
        // A positive delta scrolls up: 120 gives -3 items and -240 gives 6. The division drops
        // fractions, so a delta smaller than 120 scrolls nothing.
        case WM_MOUSEWHEEL:
            // Three items a notch, as the platform's wheel setting says by default.
            return Scroll(hwnd, -GET_WHEEL_DELTA_WPARAM(wParam) / 120 * 3);
        case WM_SIZE: {
            // The message carries the new client height in its high word. A taller window may have
            // room for rows that were scrolled away.
            const int clientHeight = HIWORD(static_cast<uintptr_t>(lParam));
            AllTrees().With(hwnd, [&](Tree& tree) { tree.ClampTop(clientHeight); });
            break;
        }
        case WM_SETFONT: {
            const auto font = reinterpret_cast<HFONT>(wParam);
            // Measured before the lock is taken, as it needs a device context but nothing from the
            // tree.
            const int height = ItemHeightFor(font);
            AllTrees().With(hwnd, [&](Tree& tree) {
                tree.font = font;
                tree.itemHeight = height;
                // Widths measured in the old font would give wrong label rectangles and hit tests.
                tree.ForgetTextWidths();
            });
            if (lParam) InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case WM_GETFONT:
            // Null while the tree uses the default font, even though FontOf then draws with a
            // stock font.
            return AllTrees().With(hwnd, [](Tree& tree) { return reinterpret_cast<LRESULT>(tree.font); });
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The colour of the selection depends on the focus; the background need not be erased
            // for that.
            InvalidateRect(hwnd, nullptr, false);
            break;
        case WM_ERASEBKGND:
            // Claims the background as erased, since PaintTree fills the whole client area itself.
            return 1;
        case WM_PAINT:
            Paint(hwnd, reinterpret_cast<HDC>(wParam));
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HTREEITEM TreeView_InsertItem(HWND hwnd, const TVINSERTSTRUCT* insert) {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(hwnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
}
bool TreeView_DeleteItem(HWND hwnd, HTREEITEM item) {
    return SendMessage(hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)) != 0;
}
// TVI_ROOT makes TVM_DELETEITEM clear the whole tree.
bool TreeView_DeleteAllItems(HWND hwnd) { return TreeView_DeleteItem(hwnd, TVI_ROOT); }
bool TreeView_Expand(HWND hwnd, HTREEITEM item, WPARAM code) {
    return SendMessage(hwnd, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)) != 0;
}
bool TreeView_GetItemRect(HWND hwnd, HTREEITEM item, RECT* rect, bool textOnly) {
    if (!rect) return false;
    // TVM_GETITEMRECT expects the handle in the rectangle's first bytes. When the call fails they
    // still hold it, so the rectangle is meaningful only after true.
    std::memcpy(static_cast<void*>(rect), &item, sizeof item);
    return SendMessage(hwnd, TVM_GETITEMRECT, textOnly ? 1 : 0, reinterpret_cast<LPARAM>(rect)) != 0;
}
HTREEITEM TreeView_GetNextItem(HWND hwnd, HTREEITEM item, WPARAM code) {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(hwnd, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
bool TreeView_EnsureVisible(HWND hwnd, HTREEITEM item) {
    return SendMessage(hwnd, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)) != 0;
}
bool TreeView_SelectItem(HWND hwnd, HTREEITEM item) {
    return SendMessage(hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
}
bool TreeView_GetItem(HWND hwnd, TVITEM* item) {
    return SendMessage(hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)) != 0;
}
bool TreeView_SetItem(HWND hwnd, const TVITEM* item) {
    return SendMessage(hwnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)) != 0;
}
UINT TreeView_GetItemState(HWND hwnd, HTREEITEM item, UINT mask) {
    // Unlike the other item messages here, this one carries the handle in wParam, because lParam
    // holds the mask.
    return static_cast<UINT>(SendMessage(hwnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
}
HTREEITEM TreeView_HitTest(HWND hwnd, TVHITTESTINFO* info) {
    return reinterpret_cast<HTREEITEM>(SendMessage(hwnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
int TreeView_GetIndent(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, TVM_GETINDENT, 0, 0)); }
UINT TreeView_GetCount(HWND hwnd) { return static_cast<UINT>(SendMessage(hwnd, TVM_GETCOUNT, 0, 0)); }
HIMAGELIST TreeView_SetImageList(HWND hwnd, HIMAGELIST list, WPARAM kind) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(hwnd, TVM_SETIMAGELIST, kind, reinterpret_cast<LPARAM>(list)));
}

void TreeView_SetMemoryAccount(HWND hwnd, std::shared_ptr<MemoryAccount> account) {
    // With would create state for a handle that is not a window, and no WM_NCDESTROY would come to
    // remove it.
    if (!IsWindow(hwnd)) return;
    AllTrees().With(hwnd, [&](Tree& tree) {
        MemoryCharge held(std::move(account));
        // The new charge takes on the bytes the tree already holds before it replaces the old one,
        // so later deletions give back what the new account was charged.
        held.Force(tree.held.Bytes());
        tree.held = std::move(held);
    });
}

}  // namespace platform
