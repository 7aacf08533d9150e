/*
 * Keeps the state of image lists and report-style list views in two process-wide tables, and
 * implements the list view's window procedure, painting and input on top of them. A message
 * arrives at ListViewWindowProc, which reads or changes the window's entry under the table's lock,
 * releases it, and only then asks for a repaint or notifies the parent. State changes to existing
 * rows go through SetRowState, so clicks, keys and LVM_SETITEMSTATE produce the same
 * notifications. Painting works on copies taken row by row, because the parent can take part
 * through custom drawing and may send messages back meanwhile. The check boxes are ordinary state
 * images: a row's state holds a one-based index into the view's image list.
 */
#include "platform/ui/listview.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/resources.h"
#include "platform/ui/datetimepick.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/treeview.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

// ----- Image lists -----

struct Image {
    // An entry is filled in one of two ways: Add sets the icon and leaves the picture null,
    // AddMasked does the reverse. ImageList_Draw tries the picture first and then the icon.
    HICON icon = nullptr;
    std::shared_ptr<const Picture> picture;  // bitmap images: the mask colour fully transparent
};

// Width and height decide how AddMasked cuts up a bitmap. Icons are not measured against them when
// added, nor scaled to them when drawn.
struct ImageList {
    int width = 0;
    int height = 0;
    std::vector<Image> images;
};

// The table behind the ImageList_ functions. A handle is only a key here and is never
// dereferenced, so an unknown or destroyed one is simply not found and gets the method's failure
// value (false, -1, 0 or null). Each method takes the lock once and calls no other method of the
// class, which matters because the mutex is not recursive.
class ImageLists {
public:
    HIMAGELIST Create(int width, int height) {
        std::lock_guard lock(mutex_);
        const auto handle = reinterpret_cast<HIMAGELIST>(next_);
        // The counter only goes up and Destroy does not give numbers back, so a stale handle does
        // not come to mean a newer list: the first is 0x7100, the second 0x7104.
        next_ += 4;
        lists_[handle] = ImageList{width, height, {}};
        return handle;
    }
    bool Destroy(HIMAGELIST list) {
        std::lock_guard lock(mutex_);
        return lists_.erase(list) > 0;
    }
    // Stores the handle itself, not a copy of the icon, and answers the index of the new entry. A
    // null icon is refused, so the indexes of later entries do not shift because of a failed load.
    int Add(HIMAGELIST list, HICON icon) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(list);
        if (it == lists_.end() || !icon) return -1;
        it->second.images.push_back(Image{icon, nullptr});
        return static_cast<int>(it->second.images.size()) - 1;
    }
    // Cuts the bitmap from left to right into images of the list's width and answers the index of
    // the first. A remainder narrower than one image is dropped: a bitmap 40 wide in a list 16
    // wide gives images at 0 and 16, and stops at 32 because 32 + 16 is more than 40. The width
    // check at the start guarantees at least one image and keeps a zero width from looping for
    // ever.
    int AddMasked(HIMAGELIST list, const Bitmap& bitmap, COLORREF maskColor) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(list);
        if (it == lists_.end()) return -1;
        ImageList& images = it->second;
        if (images.width <= 0 || images.height <= 0 || bitmap.width() < images.width) return -1;
        const int first = static_cast<int>(images.images.size());
        const uint32_t mask = PixelFromColor(maskColor);
        for (int left = 0; left + images.width <= bitmap.width(); left += images.width) {
            // Starts out all transparent, so when the bitmap is lower than the list's height the
            // rows it does not reach stay transparent.
            std::vector<uint32_t> pixels(static_cast<size_t>(images.width) * images.height, 0);
            for (int y = 0; y < images.height && y < bitmap.height(); ++y)
                for (int x = 0; x < images.width; ++x) {
                    // The top byte is cleared so that only the colour is compared with the mask.
                    // Pixels that are kept get 0xFF there and are opaque; those of the mask colour
                    // become 0.
                    const uint32_t pixel = bitmap.row(y)[left + x] & 0xFFFFFF;
                    pixels[static_cast<size_t>(y) * images.width + x] =
                        pixel == mask ? 0 : (pixel | 0xFF000000);
                }
            images.images.push_back(
                Image{nullptr, std::make_shared<Picture>(images.width, images.height, std::move(pixels))});
        }
        return first;
    }
    // Either pointer may be null when the caller wants one measure only. For an unknown list both
    // are left as they were.
    bool Size(HIMAGELIST list, int* width, int* height) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(list);
        if (it == lists_.end()) return false;
        if (width) *width = it->second.width;
        if (height) *height = it->second.height;
        return true;
    }
    // Hands out a shared reference, so the pixels outlive the lock and can still be drawn if the
    // list is destroyed in the meantime. Null also means that the entry is an icon, which
    // ImageList_Draw then looks up with Get.
    std::shared_ptr<const Picture> PictureOf(HIMAGELIST list, int index) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(list);
        if (it == lists_.end() || index < 0 || index >= static_cast<int>(it->second.images.size()))
            return nullptr;
        return it->second.images[static_cast<size_t>(index)].picture;
    }
    int Count(HIMAGELIST list) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(list);
        return it == lists_.end() ? 0 : static_cast<int>(it->second.images.size());
    }
    // Null for a bad index and also for an entry made from a bitmap, which has no icon handle.
    HICON Get(HIMAGELIST list, int index) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(list);
        if (it == lists_.end() || index < 0 || index >= static_cast<int>(it->second.images.size()))
            return nullptr;
        return it->second.images[static_cast<size_t>(index)].icon;
    }

private:
    std::mutex mutex_;
    std::map<HIMAGELIST, ImageList> lists_;
    uintptr_t next_ = 0x7100;
};

ImageLists& Images() {
    static ImageLists lists;
    return lists;
}

// The list view's own unchecked and checked boxes.
HICON const kUncheckedBox = reinterpret_cast<HICON>(uintptr_t{0x7E01});
HICON const kCheckedBox = reinterpret_cast<HICON>(uintptr_t{0x7E02});

// ----- List views -----

struct Column {
    int format = LVCFMT_LEFT;
    int width = 0;
    std::u16string title;
};

// One text per column, by column index. InsertItem gives a row at least one text, so texts[0]
// exists even before the first column does.
struct Row {
    std::vector<std::u16string> texts;
    // Selection and focus bits together with the state image index in the bits of
    // LVIS_STATEIMAGEMASK. Index 0 means no image and 1 the first image of the list.
    UINT state = 0;
    LPARAM lParam = 0;
};

struct ListView {
    std::vector<Column> columns;
    std::vector<Row> rows;
    DWORD exStyle = 0;
    HIMAGELIST stateImages = nullptr;
    // True only while stateImages is the list made by SetCheckBoxes; WM_NCDESTROY destroys the
    // images only then. A list set by LVM_SETIMAGELIST stays the property of whoever made it.
    bool ownsStateImages = false;
};

// Every list view's state by window. The lock is never held while a message goes out.
class ListViews {
public:
    // Runs the callback on the window's state under the lock, creating empty state at first use,
    // so the window procedure needs no creation message. The result is returned by value;
    // callbacks should hand out copies, not references into the state. The mutex is not recursive:
    // a callback that calls With again, directly or through a message to a list view, would
    // deadlock.
    template <typename F>
    auto With(HWND hwnd, F&& use) {
        std::lock_guard lock(mutex_);
        std::unique_ptr<ListView>& list = lists_[hwnd];
        if (!list) list = std::make_unique<ListView>();
        return use(*list);
    }
    // Removes the state and passes ownership to the caller, who can then release what it holds
    // without the lock.
    std::unique_ptr<ListView> Take(HWND hwnd) {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(hwnd);
        if (it == lists_.end()) return nullptr;
        std::unique_ptr<ListView> list = std::move(it->second);
        lists_.erase(it);
        return list;
    }

private:
    std::mutex mutex_;
    std::unordered_map<HWND, std::unique_ptr<ListView>> lists_;
};

ListViews& Lists() {
    static ListViews lists;
    return lists;
}

// Call it with the lock released: the parent handles the message before this returns and may query
// or change the same list from its handler.
void NotifyStateChange(HWND hwnd, int row, UINT oldState, UINT newState, LPARAM lParam) {
    NMLISTVIEW change;
    change.hdr.code = LVN_ITEMCHANGED;
    change.iItem = row;
    change.uOldState = oldState;
    change.uNewState = newState;
    change.uChanged = LVIF_STATE;
    change.lParam = lParam;
    NotifyParent(hwnd, change.hdr);
}

// Changes the masked bits of one row's state and tells the parent when they changed. Focus is one row's
// at a time: the row that had it loses it first.
void SetRowState(HWND hwnd, int row, UINT state, UINT mask) {
    // The nested call clears focus instead of setting it, so it skips this block and the recursion
    // ends after one level. It stands outside the callback because it takes the lock itself and
    // notifies the parent.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
        const int focused = Lists().With(hwnd, [&](ListView& list) {
            for (size_t i = 0; i < list.rows.size(); ++i)
                if (static_cast<int>(i) != row && (list.rows[i].state & LVIS_FOCUSED))
                    return static_cast<int>(i);
            return -1;
        });
        if (focused >= 0) SetRowState(hwnd, focused, 0, LVIS_FOCUSED);
    }
    // Carries the outcome out of the locked part. A row out of range returns it with changed still
    // false, so the call then ends without a repaint or a notification.
    struct Change {
        bool changed = false;
        UINT before = 0;
        UINT after = 0;
        LPARAM lParam = 0;
    };
    const Change change = Lists().With(hwnd, [&](ListView& list) {
        Change result;
        if (row < 0 || row >= static_cast<int>(list.rows.size())) return result;
        Row& target = list.rows[static_cast<size_t>(row)];
        result.before = target.state;
        // Bits outside the mask keep their value. With state 0x1001 (first image, focused), a new
        // state of 0x2000 and a mask of 0xF000, the result is 0x0001 | 0x2000 = 0x2001: the second
        // image, still focused.
        result.after = (target.state & ~mask) | (state & mask);
        result.lParam = target.lParam;
        result.changed = result.after != result.before;
        target.state = result.after;
        return result;
    });
    // Besides saving repaints, this stops a parent that sets the same state again from its
    // LVN_ITEMCHANGED handler from being notified without end.
    if (!change.changed) return;
    InvalidateRect(hwnd, nullptr, false);
    NotifyStateChange(hwnd, row, change.before, change.after, change.lParam);
}

int RowCount(HWND hwnd) {
    return Lists().With(hwnd, [](ListView& list) { return static_cast<int>(list.rows.size()); });
}

// The next state image of a check box the user clicks: one on, back to the first after the last.
void AdvanceStateImage(HWND hwnd, int row) {
    // Everything the decision needs is read under one lock; the image count and the change follow
    // without it. A row out of range reports no boxes, so nothing happens.
    const auto [hasBoxes, state, images] = Lists().With(hwnd, [&](ListView& list) {
        const bool valid = row >= 0 && row < static_cast<int>(list.rows.size());
        return std::tuple{(list.exStyle & LVS_EX_CHECKBOXES) != 0 && valid,
                          valid ? list.rows[static_cast<size_t>(row)].state : 0u, list.stateImages};
    });
    if (!hasBoxes) return;
    const UINT index = STATEIMAGEMASKTOINDEX(state);
    const UINT count = static_cast<UINT>(ImageList_GetImageCount(images));
    // With the two standard images, 1 (unchecked) goes to 2 and 2 goes back to 1, since 2 >= 2. A
    // row without an image, index 0, gets the first. A longer list set by LVM_SETIMAGELIST cycles
    // through all its images.
    const UINT next = index >= count ? 1 : index + 1;
    // Only the image bits are in the mask, so selection and focus stay as they are.
    SetRowState(hwnd, row, INDEXTOSTATEIMAGEMASK(next), LVIS_STATEIMAGEMASK);
}

// Leaves the row as the only selected one and moves the focus to it. The others are cleared first,
// so the parent hears of the deselection before the new selection. The count is taken once; if a
// handler removes rows meanwhile, SetRowState ignores the indexes that no longer exist.
void SelectRow(HWND hwnd, int row) {
    const int count = RowCount(hwnd);
    for (int i = 0; i < count; ++i)
        if (i != row) SetRowState(hwnd, i, 0, LVIS_SELECTED);
    SetRowState(hwnd, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
}

// The cell in client coordinates: the widths of the columns before it give the left edge, the
// header and the rows above it the top. With columns 100 and 60 wide, column 1 runs from 100 to
// 160. A column past the last gets an empty cell at the right end of the columns. The row is not
// checked.
RECT CellRect(HWND hwnd, int row, int column) {
    return Lists().With(hwnd, [&](ListView& list) {
        RECT cell;
        int left = 0;
        for (int i = 0; i < column && i < static_cast<int>(list.columns.size()); ++i)
            left += list.columns[static_cast<size_t>(i)].width;
        const int width = column >= 0 && column < static_cast<int>(list.columns.size())
                              ? list.columns[static_cast<size_t>(column)].width
                              : 0;
        cell.left = left;
        cell.right = left + width;
        cell.top = kListHeaderHeight + row * kListRowHeight;
        cell.bottom = cell.top + kListRowHeight;
        return cell;
    });
}

// What the list draws of a row itself, unless its parent's custom drawing skips it: the selection, the
// state image before the first column's text, and each column's text in its cell.
void DrawRow(HWND hwnd, HDC hdc, int row) {
    // Copied in one go so that the drawing below, which sends WM_GETFONT and calls CellRect, runs
    // without the lock. A row that has gone since it was counted yields no texts and state 0, and
    // so draws nothing.
    const auto [texts, columns, state, images] = Lists().With(hwnd, [&](ListView& list) {
        const Row* drawn =
            row < static_cast<int>(list.rows.size()) ? &list.rows[static_cast<size_t>(row)] : nullptr;
        return std::tuple{drawn ? drawn->texts : std::vector<std::u16string>{}, list.columns,
                          drawn ? drawn->state : 0u, list.stateImages};
    });
    const bool selected = (state & LVIS_SELECTED) != 0;
    if (selected) {
        // The highlight starts at the first column and is stretched to the client's right edge,
        // past the last column. It is filled first because texts and state image go on top of it.
        RECT line = CellRect(hwnd, row, 0);
        RECT client{};
        GetClientRect(hwnd, &client);
        line.right = client.right;
        FillRect(hdc, &line, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    // A window that has been given no font answers 0, and the default GUI font is used instead.
    auto font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
    const ScopedSelectObject selectFont(hdc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    for (size_t column = 0; column < columns.size(); ++column) {
        RECT cell = CellRect(hwnd, row, static_cast<int>(column));
        const UINT image = STATEIMAGEMASKTOINDEX(state);
        // State images count from 1 and the list's entries from 0, hence the subtraction below:
        // state image 1 draws entry 0, the unchecked box.
        if (column == 0 && images && image > 0) {
            ImageList_Draw(images, static_cast<int>(image) - 1, hdc, cell.left + 2,
                           cell.top + (kListRowHeight - kListStateImageWidth) / 2, 0);
            // Moves the start of the text past the image. A row without a state image keeps its
            // text at the cell's edge.
            cell.left += kListStateImageWidth + 2;
        }
        if (column >= texts.size() || texts[column].empty()) continue;
        cell.left += 4;
        cell.right -= 4;
        // The first column's text always starts at its left edge, whatever format its column asks for.
        const int format = column == 0 ? LVCFMT_LEFT : columns[column].format;
        const UINT align = (format & LVCFMT_RIGHT) ? DT_RIGHT : (format & LVCFMT_CENTER) ? DT_CENTER : 0;
        DrawText(hdc, texts[column], &cell, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align);
    }
}

// The heading band above the rows: each column's title on a raised button face, placed as its column's
// format asks, and the face continued to the right edge past the last column.
void DrawHeader(HWND hwnd, HDC hdc) {
    const std::vector<Column> columns = Lists().With(hwnd, [](ListView& list) { return list.columns; });
    RECT client{};
    GetClientRect(hwnd, &client);
    RECT band{client.left, client.top, client.right, client.top + kListHeaderHeight};
    FillRect(hdc, &band, GetSysColorBrush(COLOR_BTNFACE));
    auto font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
    const ScopedSelectObject selectFont(hdc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    int left = client.left;
    for (const Column& column : columns) {
        RECT cell{left, band.top, left + column.width, band.bottom};
        // Moved on before the tests below, so a column that is skipped or has no title still
        // leaves the next one in the right place, in line with CellRect.
        left = cell.right;
        if (column.width <= 0) continue;
        DrawEdge(hdc, &cell, EDGE_RAISED, BF_RECT);
        if (column.title.empty()) continue;
        RECT text{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
        const UINT align = (column.format & LVCFMT_RIGHT)    ? DT_RIGHT
                           : (column.format & LVCFMT_CENTER) ? DT_CENTER
                                                             : 0;
        DrawText(hdc, column.title, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align);
    }
    if (left < band.right) {
        RECT rest{left, band.top, band.right, band.bottom};
        DrawEdge(hdc, &rest, EDGE_RAISED, BF_RECT);
    }
}

// Fills the whole client area itself, which is why WM_ERASEBKGND only answers 1. The header is
// drawn without asking the parent; then the parent's answer to CDDS_PREPAINT decides whether the
// rows are drawn directly or announced one by one.
void Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(paint.hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    DrawHeader(hwnd, paint.hdc);
    NMLVCUSTOMDRAW draw;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    draw.nmcd.hdc = paint.hdc;
    GetClientRect(hwnd, &draw.nmcd.rc);
    const LRESULT answer = NotifyParent(hwnd, draw.nmcd.hdr);
    // Counted after the parent has answered, so rows it added or removed while handling the
    // notification are taken into account.
    const int count = RowCount(hwnd);
    if (!(answer & CDRF_NOTIFYITEMDRAW)) {
        for (int row = 0; row < count; ++row)
            DrawRow(hwnd, paint.hdc, row);
    } else {
        for (int row = 0; row < count; ++row) {
            // Read anew for each row, because the parent's handling of the previous one may have
            // changed the list. A row that no longer exists is announced with zeros.
            const auto [state, lParam] = Lists().With(hwnd, [&](ListView& list) {
                if (row >= static_cast<int>(list.rows.size())) return std::pair<UINT, LPARAM>{0, 0};
                return std::pair{list.rows[static_cast<size_t>(row)].state,
                                 list.rows[static_cast<size_t>(row)].lParam};
            });
            NMLVCUSTOMDRAW item;
            item.nmcd.hdr.code = NM_CUSTOMDRAW;
            item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            item.nmcd.hdc = paint.hdc;
            item.nmcd.dwItemSpec = static_cast<uintptr_t>(row);
            item.nmcd.uItemState = state;
            item.nmcd.lItemlParam = lParam;
            item.nmcd.rc = CellRect(hwnd, row, 0);
            const LRESULT itemAnswer = NotifyParent(hwnd, item.nmcd.hdr);
            if (!(itemAnswer & CDRF_SKIPDEFAULT)) DrawRow(hwnd, paint.hdc, row);
            // Tested apart from CDRF_SKIPDEFAULT, so a parent that draws the row itself can still
            // ask to be called afterwards. The same structure is sent again with only the stage
            // changed.
            if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
                item.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
                NotifyParent(hwnd, item.nmcd.hdr);
            }
        }
    }
    EndPaint(hwnd, &paint);
}

// Adds a row and answers the index it really got, or -1 for a null item. Only the fields named in
// the item's mask are read; the text goes to the first column and the others start empty.
LRESULT InsertItem(HWND hwnd, const LVITEM* item) {
    if (!item) return -1;
    const auto [row, state, lParam] = Lists().With(hwnd, [&](ListView& list) {
        Row added;
        added.texts.resize(std::max<size_t>(1, list.columns.size()));
        if ((item->mask & LVIF_TEXT) && item->pszText) added.texts[0] = item->pszText;
        if (item->mask & LVIF_PARAM) added.lParam = item->lParam;
        // A state bit counts only if stateMask names it too; the rest are dropped.
        if (item->mask & LVIF_STATE) added.state = item->state & item->stateMask;
        // In a list with check boxes a new row starts with image 1, the unchecked box, unless the
        // caller chose an image.
        if ((list.exStyle & LVS_EX_CHECKBOXES) && STATEIMAGEMASKTOINDEX(added.state) == 0)
            added.state |= INDEXTOSTATEIMAGEMASK(1);
        // A position outside the list is moved to the nearest end: with 3 rows, 99 becomes 3
        // (append) and -5 becomes 0.
        const int at = std::clamp(item->iItem, 0, static_cast<int>(list.rows.size()));
        list.rows.insert(list.rows.begin() + at, added);
        return std::tuple{at, added.state, added.lParam};
    });
    InvalidateRect(hwnd, nullptr, false);
    // Reported as a change from 0, after the lock is released. With check boxes this happens even
    // when the caller gave no state, because of the image set above.
    if (state != 0) NotifyStateChange(hwnd, row, 0, state, lParam);
    return row;
}

// Makes the box images the first time the style is turned on. Turning it off keeps them, and a
// list set by the program is left in place. It runs inside a With callback and takes the image
// table's lock there, so the order is list views first, then images; code under the image lock
// must not call Lists().
void SetCheckBoxes(ListView& list, bool on) {
    if (!on || list.stateImages) return;
    list.stateImages =
        ImageList_Create(kListStateImageWidth, kListStateImageWidth, ILC_COLOR32 | ILC_MASK, 2, 4);
    list.ownsStateImages = true;
    // The order matters: the unchecked box must be state image 1, which InsertItem gives to new
    // rows, and the checked box 2.
    Images().Add(list.stateImages, kUncheckedBox);
    Images().Add(list.stateImages, kCheckedBox);
}

}  // namespace

// Fills in the sender and returns the parent's answer; the caller sets the code beforehand. The
// parent gets only the header's address and casts it to the larger structure for that code, so the
// header must be part of that structure, at its start. Whatever the parent writes there is visible
// to the caller afterwards.
LRESULT NotifyParent(HWND hwnd, NMHDR& header) {
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    return SendMessage(GetParent(hwnd), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Registers the window classes asked for. Several ICC_ bits may be combined in one call, and bits
// not tested here are ignored. A null pointer or a wrong dwSize registers nothing and answers
// false.
bool InitCommonControlsEx(const ::INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(*init)) return false;
    if (init->dwICC & ICC_LISTVIEW_CLASSES) {
        WNDCLASS listView;
        listView.style = CS_DBLCLKS;
        listView.lpfnWndProc = ListViewWindowProc;
        listView.lpszClassName = u"SysListView32";
        (void)RegisterClass(listView);  // already registered by an earlier call: nothing to do
    }
    if (init->dwICC & ICC_TREEVIEW_CLASSES) {
        WNDCLASS treeView;
        treeView.style = CS_DBLCLKS;
        treeView.lpfnWndProc = TreeViewWindowProc;
        treeView.lpszClassName = u"SysTreeView32";
        (void)RegisterClass(treeView);
    }
    if (init->dwICC & ICC_DATE_CLASSES) {
        WNDCLASS picker;
        picker.lpfnWndProc = DateTimePickerWindowProc;
        picker.lpszClassName = u"SysDateTimePick32";
        (void)RegisterClass(picker);
    }
    return true;
}

HIMAGELIST ImageList_Create(int width, int height, UINT /*flags*/, int /*initial*/, int /*grow*/) {
    return Images().Create(width, height);
}
bool ImageList_Destroy(HIMAGELIST list) { return Images().Destroy(list); }
int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return Images().Add(list, icon); }
// The pixels are copied into new pictures, so the list does not depend on the bitmap afterwards. A
// handle without pixels gives -1.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF maskColor) {
    const std::shared_ptr<Bitmap> pixels = GetBitmapPixels(bitmap);
    return pixels ? Images().AddMasked(list, *pixels, maskColor) : -1;
}
int ImageList_GetImageCount(HIMAGELIST list) { return Images().Count(list); }
bool ImageList_GetIconSize(HIMAGELIST list, int* width, int* height) {
    return Images().Size(list, width, height);
}
// Draws the entry at its own size with its top left corner at (x, y). Answers false when neither a
// picture nor an icon is found for the index.
bool ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT /*style*/) {
    std::shared_ptr<const Picture> picture = Images().PictureOf(list, index);
    if (!picture) picture = GetIconPicture(Images().Get(list, index));
    if (!picture) return false;
    return DrawPicture(hdc, *picture, RECT{x, y, x + picture->width(), y + picture->height()});
}
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT /*flags*/) { return Images().Get(list, index); }

LRESULT ListViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCDESTROY:
            // The state is taken out of the table first, so the images are destroyed without the
            // list views' lock. Only images made by SetCheckBoxes are destroyed.
            if (std::unique_ptr<ListView> list = Lists().Take(hwnd); list && list->ownsStateImages)
                ImageList_Destroy(list->stateImages);
            break;
        case WM_GETDLGCODE:
            // Asks a dialog to leave the arrow keys and characters to the list; otherwise the
            // dialog would use the arrows to move between controls and WM_KEYDOWN below would not
            // see them.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LVM_GETITEMCOUNT:
            return RowCount(hwnd);
        case LVM_DELETEALLITEMS:
            // The rows go without any LVN_ITEMCHANGED, even if one was selected. Columns, styles
            // and images stay.
            Lists().With(hwnd, [](ListView& list) { list.rows.clear(); });
            InvalidateRect(hwnd, nullptr, true);
            return 1;
        case LVM_INSERTCOLUMNW: {
            const auto* column = reinterpret_cast<const LVCOLUMN*>(lParam);
            if (!column) return -1;
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                Column added;
                if (column->mask & LVCF_FMT) added.format = column->fmt;
                if (column->mask & LVCF_WIDTH) added.width = column->cx;
                if ((column->mask & LVCF_TEXT) && column->pszText) added.title = column->pszText;
                // A position past the end appends. wParam is unsigned, so -1 arrives as a huge
                // number and appends as well.
                const auto at = std::min(static_cast<size_t>(wParam), list.columns.size());
                list.columns.insert(list.columns.begin() + static_cast<ptrdiff_t>(at), added);
                for (Row& row : list.rows)
                    row.texts.resize(std::max(row.texts.size(), list.columns.size()));
                return static_cast<LRESULT>(at);
            });
        }
        case LVM_SETCOLUMNWIDTH:
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                if (wParam >= list.columns.size()) return 0;
                // Only the low word of lParam counts, read as a signed 16-bit number: 0x00010078
                // gives 120.
                list.columns[wParam].width =
                    static_cast<int>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
                return 1;
            });
        case LVM_GETCOLUMNWIDTH:
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                return wParam < list.columns.size() ? list.columns[wParam].width : 0;
            });
        case LVM_SETEXTENDEDLISTVIEWSTYLE:
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                const DWORD old = list.exStyle;
                // A mask of 0 means all bits, so lParam then replaces the whole style. Otherwise
                // only the masked bits change: from 0x04, mask 0x20 and value 0x20 give 0x24. The
                // old style is the answer.
                const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
                list.exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
                SetCheckBoxes(list, (list.exStyle & LVS_EX_CHECKBOXES) != 0);
                return old;
            });
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return Lists().With(hwnd, [](ListView& list) -> LRESULT { return list.exStyle; });
        case LVM_GETIMAGELIST:
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                return wParam == LVSIL_STATE ? reinterpret_cast<LRESULT>(list.stateImages) : 0;
            });
        case LVM_SETIMAGELIST:
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                if (wParam != LVSIL_STATE) return 0;
                const HIMAGELIST old = list.stateImages;
                list.stateImages = reinterpret_cast<HIMAGELIST>(lParam);
                // The program's list must not be destroyed with the window. The previous handle
                // goes back to the caller, and the window no longer destroys it, even if
                // SetCheckBoxes made it.
                list.ownsStateImages = false;
                return reinterpret_cast<LRESULT>(old);
            });
        case LVM_INSERTITEMW:
            return InsertItem(hwnd, reinterpret_cast<const LVITEM*>(lParam));
        case LVM_SETITEMSTATE: {
            const auto* item = reinterpret_cast<const LVITEM*>(lParam);
            if (!item) return 0;
            const int row = static_cast<int>(static_cast<intptr_t>(wParam));
            // -1 applies the change to every row. The count is read again on each pass, because a
            // parent notified by SetRowState may add or delete rows.
            if (row == -1) {
                for (int i = 0; i < RowCount(hwnd); ++i)
                    SetRowState(hwnd, i, item->state, item->stateMask);
            } else {
                if (row < 0 || row >= RowCount(hwnd)) return 0;
                SetRowState(hwnd, row, item->state, item->stateMask);
            }
            return 1;
        }
        case LVM_GETITEMSTATE:
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                return wParam < list.rows.size() ? (list.rows[wParam].state & static_cast<UINT>(lParam)) : 0;
            });
        case LVM_SETITEMTEXTW: {
            const auto* item = reinterpret_cast<const LVITEM*>(lParam);
            if (!item) return 0;
            const bool set = Lists().With(hwnd, [&](ListView& list) {
                if (wParam >= list.rows.size() || item->iSubItem < 0) return false;
                std::vector<std::u16string>& texts = list.rows[wParam].texts;
                // A text may be set for a column that does not exist yet; the row grows to hold
                // it, and it shows once the column is there. A null pszText clears the text.
                if (static_cast<size_t>(item->iSubItem) >= texts.size())
                    texts.resize(static_cast<size_t>(item->iSubItem) + 1);
                texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : u"";
                return true;
            });
            if (set) InvalidateRect(hwnd, nullptr, false);
            return set;
        }
        case LVM_GETITEMTEXTW: {
            auto* item = reinterpret_cast<LVITEM*>(lParam);
            if (!item) return 0;
            const std::u16string text = Lists().With(hwnd, [&](ListView& list) {
                if (wParam >= list.rows.size() || item->iSubItem < 0 ||
                    static_cast<size_t>(item->iSubItem) >= list.rows[wParam].texts.size())
                    return std::u16string();
                return list.rows[wParam].texts[static_cast<size_t>(item->iSubItem)];
            });
            CopyTextToBuffer(text, item->pszTextOut, item->cchTextMax);
            // The number of characters that fit without the terminator: 10 characters into a
            // buffer of 5 give 4, and a buffer size of 0 gives 0. A missing row or column counts
            // as empty text.
            return static_cast<LRESULT>(std::min<size_t>(text.size(), std::max(item->cchTextMax - 1, 0)));
        }
        case LVM_GETITEMW: {
            auto* item = reinterpret_cast<LVITEM*>(lParam);
            if (!item) return 0;
            // The row comes from the item's iItem, not from wParam. Only fields named in the mask
            // are written; a text index outside the row leaves the buffer untouched and the call
            // still succeeds.
            const bool found = Lists().With(hwnd, [&](ListView& list) {
                if (item->iItem < 0 || item->iItem >= static_cast<int>(list.rows.size())) return false;
                const Row& row = list.rows[static_cast<size_t>(item->iItem)];
                if (item->mask & LVIF_PARAM) item->lParam = row.lParam;
                if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
                if ((item->mask & LVIF_TEXT) && item->iSubItem >= 0 &&
                    static_cast<size_t>(item->iSubItem) < row.texts.size())
                    CopyTextToBuffer(row.texts[static_cast<size_t>(item->iSubItem)], item->pszTextOut,
                                     item->cchTextMax);
                return true;
            });
            return found;
        }
        case LVM_GETNEXTITEM:
            return Lists().With(hwnd, [&](ListView& list) -> LRESULT {
                // A row must have all the wanted bits. With neither flag given, wanted is 0 and
                // the next row matches, whatever its state.
                const UINT wanted =
                    (LOWORD(static_cast<uintptr_t>(lParam)) & LVNI_FOCUSED ? LVIS_FOCUSED : 0) |
                    (LOWORD(static_cast<uintptr_t>(lParam)) & LVNI_SELECTED ? LVIS_SELECTED : 0);
                // The search begins after wParam, so passing back the last answer walks through
                // the matches. -1 becomes 0 and starts at the first row.
                for (size_t i = static_cast<size_t>(static_cast<intptr_t>(wParam) + 1); i < list.rows.size();
                     ++i)
                    if ((list.rows[i].state & wanted) == wanted) return static_cast<LRESULT>(i);
                return -1;
            });
        case LVM_SORTITEMS: {
            const auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
            if (!compare) return 0;
            // Sorted as a copy because compare is the program's own function and may send messages
            // to this list, which would deadlock under the lock. The copy then replaces the rows
            // whole, so compare must not change them. Rows that compare equal keep their order,
            // and each row keeps its state, so selection and focus move with it.
            std::vector<Row> rows = Lists().With(hwnd, [](ListView& list) { return list.rows; });
            std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
                return compare(a.lParam, b.lParam, static_cast<LPARAM>(wParam)) < 0;
            });
            Lists().With(hwnd, [&](ListView& list) { list.rows = std::move(rows); });
            InvalidateRect(hwnd, nullptr, false);
            return 1;
        }
        case LVM_GETSUBITEMRECT: {
            // The rectangle is input as well as output: its top holds the column index on entry
            // and is read before the cell overwrites it.
            auto* rect = reinterpret_cast<RECT*>(lParam);
            const int row = static_cast<int>(static_cast<intptr_t>(wParam));
            if (!rect || row < 0 || row >= RowCount(hwnd)) return 0;
            *rect = CellRect(hwnd, row, rect->top);
            return 1;
        }
        case LVM_REDRAWITEMS:
            InvalidateRect(hwnd, nullptr, true);
            return 1;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            const int x = GET_X_LPARAM(lParam);
            const int y = GET_Y_LPARAM(lParam);
            // A click on the header band only takes the focus. Without this test the division
            // below would round small negative values to row 0.
            if (y < kListHeaderHeight) return 0;
            const int row = (y - kListHeaderHeight) / kListRowHeight;
            if (row >= RowCount(hwnd)) return 0;
            const bool hasBoxes =
                Lists().With(hwnd, [](ListView& list) { return (list.exStyle & LVS_EX_CHECKBOXES) != 0; });
            // A click in the box strip at the left edge changes the box and leaves the selection
            // alone; elsewhere in the line, even past the last column, it selects the row.
            if (hasBoxes && x >= 0 && x < kListStateImageWidth) {
                AdvanceStateImage(hwnd, row);
            } else {
                SelectRow(hwnd, row);
            }
            return 0;
        }
        case WM_KEYDOWN: {
            // -1 when no row has the focus. Down then gives 0, and up gives -2, which is clamped
            // to 0, so either key starts at the first row. At the ends the focus stays: with 3
            // rows, down from 2 remains 2.
            const int focused =
                static_cast<int>(SendMessage(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
            if (wParam == VK_SPACE && focused >= 0) {
                AdvanceStateImage(hwnd, focused);
            } else if (wParam == VK_DOWN || wParam == VK_UP) {
                const int count = RowCount(hwnd);
                // std::clamp needs its upper bound not to be below the lower one, and an empty
                // list would give 0 and -1.
                if (count > 0)
                    SelectRow(hwnd, std::clamp(focused + (wParam == VK_DOWN ? 1 : -1), 0, count - 1));
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace platform
