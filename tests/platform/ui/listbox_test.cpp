// The owner-drawn list box: the height its parent measures, the entries its parent draws with a real
// context, and the first visible entry that scrolling moves without touching the selection.
#include "platform/ui/listbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/inject.h"
#include "platform/ui/window_surface.h"
#include "uitest.h"

namespace {

constexpr int kRowHeight = 20;
constexpr COLORREF kSelectedFill = RGB(0x41, 0x63, 0x9D);
constexpr COLORREF kEntryFill = RGB(0xF0, 0xE0, 0x10);

struct Drawn {
    UINT id;
    UINT state;
    RECT rect;
    uintptr_t data;
    bool hasContext;
};

class OwnerDrawListTest : public uitest::UiTest {
protected:
    OwnerDrawListTest() {
        parent_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 300, 200});
        // The parent measures once and draws every entry: selected ones dark, the others yellow.
        recorder_.Handle(
            parent_, [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                if (message == WM_MEASUREITEM) {
                    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                    measured_.push_back(*measure);
                    measure->itemHeight = kRowHeight;
                    return 1;
                }
                if (message != WM_DRAWITEM) return std::nullopt;
                const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
                drawn_.push_back(
                    {item->itemID, item->itemState, item->rcItem, item->itemData, item->hDC != nullptr});
                if (item->itemID == static_cast<UINT>(-1)) return 1;
                platform::UniqueGdiObject<HBRUSH> brush(platform::CreateSolidBrush(
                    (item->itemState & ODS_SELECTED) ? kSelectedFill : kEntryFill));
                platform::FillRect(item->hDC, &item->rcItem, brush.get());
                return 0;
            });
    }

    // The parent's handler uses the fixture: the windows go before it does.
    ~OwnerDrawListTest() override { platform::DestroyWindow(parent_); }

    HWND MakeList(DWORD style, int entries, int height = 70) {
        HWND list = platform::CreateWindowEx(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 100,
                                             height, parent_, 7);
        for (int i = 0; i < entries; ++i)
            platform::SendMessage(list, LB_ADDSTRING, 0, 1000 + i);
        return list;
    }
    int Top(HWND list) { return static_cast<int>(platform::SendMessage(list, LB_GETTOPINDEX, 0, 0)); }
    std::vector<UINT> DrawnIds() {
        std::vector<UINT> ids;
        for (const Drawn& drawn : drawn_)
            ids.push_back(drawn.id);
        return ids;
    }

    HWND parent_ = nullptr;
    std::vector<MEASUREITEMSTRUCT> measured_;
    std::vector<Drawn> drawn_;
};

TEST_F(OwnerDrawListTest, TheParentMeasuresOnceAndDrawsEachVisibleEntryWithAContext) {
    HWND list = MakeList(LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT, 5);
    ASSERT_EQ(measured_.size(), 1u) << "measured at creation, before any entry";
    EXPECT_EQ(measured_[0].CtlType, ODT_LISTBOX);
    EXPECT_EQ(measured_[0].CtlID, 7u);
    EXPECT_EQ(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0), kRowHeight);
    platform::SendMessage(list, LB_SETCURSEL, 1, 0);
    drawn_.clear();
    driver_.PumpUntilIdle();

    // 70 pixels show the rows at 0, 20, 40 and the top of the one at 60.
    ASSERT_EQ(DrawnIds(), (std::vector<UINT>{0, 1, 2, 3}));
    for (const Drawn& drawn : drawn_) {
        const int top = static_cast<int>(drawn.id) * kRowHeight;
        EXPECT_EQ(drawn.rect, (RECT{0, top, 100, top + kRowHeight}));
        EXPECT_EQ(drawn.state & ODS_SELECTED, drawn.id == 1 ? ODS_SELECTED : 0u) << drawn.id;
        EXPECT_EQ(drawn.data, 1000u + drawn.id) << "without LBS_HASSTRINGS the lParam is the entry's data";
        EXPECT_TRUE(drawn.hasContext);
    }
    const auto shot = platform::SnapshotWindow(list);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->GetPixel(50, kRowHeight + 5), kSelectedFill) << "what the parent drew is on the surface";
    EXPECT_EQ(shot->GetPixel(50, 5), kEntryFill);

    // An empty list gives its parent the focus item to draw, -1.
    platform::SendMessage(list, LB_RESETCONTENT, 0, 0);
    drawn_.clear();
    driver_.PumpUntilIdle();
    EXPECT_EQ(DrawnIds(), (std::vector<UINT>{static_cast<UINT>(-1)}));
    EXPECT_EQ(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0), kRowHeight)
        << "the height outlives the reset";
}

// A list is as high as the whole entries that fit the height it is given, made, moved or with a new font
// (never less than one), so that no empty strip shows below its last entry; LBS_NOINTEGRALHEIGHT keeps
// the height as given.
TEST_F(OwnerDrawListTest, AListIsAsHighAsTheWholeEntriesThatFit) {
    struct Case {
        DWORD style;
        int made, moved;
        int client;  // the client height after the move
    };
    const Case cases[] = {
        {LBS_OWNERDRAWFIXED, 70, 70, 60},
        {LBS_OWNERDRAWFIXED | WS_BORDER, 75, 47, 40},
        {LBS_OWNERDRAWFIXED, 70, 15, 15},
        {LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT, 70, 47, 47},
    };
    for (const Case& c : cases) {
        HWND list = MakeList(c.style, 5, c.made);
        RECT client;
        platform::GetClientRect(list, &client);
        EXPECT_EQ(client.bottom, (c.style & LBS_NOINTEGRALHEIGHT) ? c.made : 3 * kRowHeight)
            << "made " << c.made;
        platform::SetWindowPos(list, nullptr, 0, 0, 100, c.moved, SWP_NOMOVE | SWP_NOZORDER);
        platform::GetClientRect(list, &client);
        EXPECT_EQ(client.bottom, c.client) << "moved to " << c.moved;
        platform::DestroyWindow(list);
    }

    // A list of texts: the entries are a line of its font high, whichever font it is given.
    HWND list = platform::CreateWindowEx(
        0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_HASSTRINGS, 10, 10, 100, 100, parent_, 8);
    LOGFONT big;
    big.lfHeight = -23;
    platform::UniqueGdiObject<HFONT> font(platform::CreateFontIndirect(&big));
    for (HFONT given : {static_cast<HFONT>(nullptr), font.get()}) {
        platform::SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(given), 0);
        const auto item = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
        RECT client;
        platform::GetClientRect(list, &client);
        EXPECT_GT(client.bottom, 0);
        EXPECT_EQ(client.bottom % item, 0) << item;
    }
}

TEST_F(OwnerDrawListTest, ScrollingMovesTheFirstVisibleEntryWithinTheLastPageAndKeepsTheSelection) {
    HWND list = MakeList(LBS_OWNERDRAWFIXED, 10, 3 * kRowHeight);  // three rows at a time
    platform::SendMessage(list, LB_SETCURSEL, 4, 0);
    ASSERT_EQ(Top(list), 2) << "selecting scrolls the entry into view";
    struct Case {
        WPARAM scroll;
        int top;
    };
    const Case cases[] = {
        {MAKEWPARAM(SB_TOP, 0), 0},           {MAKEWPARAM(SB_PAGEDOWN, 0), 3},
        {MAKEWPARAM(SB_PAGEDOWN, 0), 6},      {MAKEWPARAM(SB_PAGEDOWN, 0), 7},
        {MAKEWPARAM(SB_LINEDOWN, 0), 7},      {MAKEWPARAM(SB_LINEUP, 0), 6},
        {MAKEWPARAM(SB_PAGEUP, 0), 3},        {MAKEWPARAM(SB_PAGEUP, 0), 0},
        {MAKEWPARAM(SB_LINEUP, 0), 0},        {MAKEWPARAM(SB_BOTTOM, 0), 7},
        {MAKEWPARAM(SB_THUMBPOSITION, 5), 5},
    };
    for (const Case& c : cases) {
        platform::SendMessage(list, WM_VSCROLL, c.scroll, 0);
        EXPECT_EQ(Top(list), c.top) << LOWORD(c.scroll);
    }
    EXPECT_EQ(platform::SendMessage(list, LB_GETCURSEL, 0, 0), 4);

    EXPECT_EQ(platform::SendMessage(list, LB_SETTOPINDEX, 9, 0), 0);
    EXPECT_EQ(Top(list), 7) << "no further than the last page";
    EXPECT_EQ(platform::SendMessage(list, LB_SETTOPINDEX, 10, 0), LB_ERR);
    RECT rect;
    ASSERT_EQ(platform::SendMessage(list, LB_GETITEMRECT, 8, reinterpret_cast<LPARAM>(&rect)), 1);
    EXPECT_EQ(rect, (RECT{0, kRowHeight, 100, 2 * kRowHeight}));
    drawn_.clear();
    driver_.PumpUntilIdle();
    EXPECT_EQ(DrawnIds(), (std::vector<UINT>{7, 8, 9}));
}

// A list made with WS_VSCROLL shows its bar, in its frame, only while its entries do not all fit; the bar
// shows the visible entries and a press on its arrow scrolls the list.
TEST_F(OwnerDrawListTest, TheScrollBarShowsWhileTheEntriesDoNotAllFitAndItsArrowScrolls) {
    const struct {
        int entries;
        bool bar;
    } cases[] = {{0, false}, {3, false}, {4, true}, {30, true}};
    for (const auto& c : cases) {
        HWND list = MakeList(LBS_OWNERDRAWFIXED | WS_VSCROLL | WS_BORDER, c.entries);  // 3 rows fit
        RECT client;
        platform::GetClientRect(list, &client);
        EXPECT_EQ(client.right, c.bar ? 100 - 2 - 17 : 100 - 2) << c.entries << " entries";
        EXPECT_EQ((platform::GetWindowLongPtr(list, GWL_STYLE) & WS_VSCROLL) != 0, c.bar) << c.entries;
        platform::DestroyWindow(list);
    }

    HWND list = MakeList(LBS_OWNERDRAWFIXED | WS_VSCROLL | WS_BORDER, 5);
    driver_.PumpUntilIdle();
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(platform::GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 4);
    EXPECT_EQ(info.nPage, 3u);
    EXPECT_EQ(info.nPos, 0);
    const auto shot = platform::SnapshotWindow(parent_);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->GetPixel(10 + 100 - 1 - 8, 10 + 35), platform::GetSysColor(COLOR_3DLIGHT)) << "the shaft";

    RECT window;
    platform::GetWindowRect(list, &window);
    const POINT lowerArrow{window.right - 1 - 8, window.bottom - 1 - 8};
    platform::InjectMouseButton(platform::MouseButton::Left, true, lowerArrow);
    platform::InjectMouseButton(platform::MouseButton::Left, false, lowerArrow);
    driver_.PumpUntilIdle();
    EXPECT_EQ(Top(list), 1);
    ASSERT_TRUE(platform::GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nPos, 1);
}

TEST_F(OwnerDrawListTest, FindStringExactMatchesWholeTextsOrTheDataOfAListWithoutStrings) {
    HWND texts = MakeList(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0);
    for (const char16_t* entry : {u"Apple", u"apple pie", u"APPLE"})
        platform::SendMessage(texts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    struct Case {
        WPARAM after;
        const char16_t* text;
        LRESULT found;
    };
    const Case cases[] = {{static_cast<WPARAM>(-1), u"apple", 0},
                          {0, u"apple", 2},
                          {2, u"APPLE", 0},
                          {static_cast<WPARAM>(-1), u"apple p", LB_ERR}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::SendMessage(texts, LB_FINDSTRINGEXACT, c.after, reinterpret_cast<LPARAM>(c.text)),
                  c.found);

    HWND data = MakeList(LBS_OWNERDRAWFIXED, 3);
    EXPECT_EQ(platform::SendMessage(data, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), 1002), 2);
    EXPECT_EQ(platform::SendMessage(data, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), 7), LB_ERR);
}

// A press on a scroll bar, by where it lies: the arrows, or the shaft before or after the thumb's place,
// whatever the range (a list of millions of rows, a range that spans all of int).
TEST(ScrollCodeAtTest, APressScrollsALineAtTheArrowsAndAPageTowardsItOnTheShaft) {
    struct Case {
        int min, max, pos;
        int along;
        WORD code;
    };
    constexpr int kLength = 1000, kThickness = 16;
    const Case cases[] = {
        {0, 100, 50, 5, SB_LINEUP},
        {0, 100, 50, kLength - 5, SB_LINEDOWN},
        {0, 100, 50, 100, SB_PAGEUP},
        {0, 100, 50, 900, SB_PAGEDOWN},
        {0, 0, 0, 500, SB_PAGEDOWN},
        {0, INT_MAX, INT_MAX / 2, 100, SB_PAGEUP},
        {0, INT_MAX, INT_MAX / 2, 900, SB_PAGEDOWN},
        {INT_MIN, INT_MAX, 0, 100, SB_PAGEUP},
        {INT_MIN, INT_MAX, 0, 900, SB_PAGEDOWN},
    };
    for (const Case& c : cases) {
        SCROLLINFO info;
        info.nMin = c.min;
        info.nMax = c.max;
        info.nPos = c.pos;
        EXPECT_EQ(platform::detail::ScrollCodeAt(info, c.along, kLength, kThickness), c.code)
            << c.min << ".." << c.max << " at " << c.pos << ", pressed at " << c.along;
    }
}

// The thumb a bar draws, by its range, page and position: inside the shaft, at its start, its middle or its
// end, whatever the range (one that spans all of int, a page as large as an unsigned one).
TEST(ScrollThumbRectTest, TheThumbLiesOnTheShaftWhereThePositionPutsIt) {
    enum Place { Start, Middle, End };
    struct Case {
        int min, max;
        UINT page;
        int pos;
        Place place;
    };
    constexpr RECT kShaft{0, 16, 16, 216};
    const Case cases[] = {
        {0, 100, 10, 0, Start},
        {0, 100, 10, 91, End},
        {0, INT_MAX, 0, 0, Start},
        {0, INT_MAX, 0, INT_MAX, End},
        {INT_MIN, INT_MAX, 0, INT_MIN, Start},
        {INT_MIN, INT_MAX, 0, 0, Middle},
        {INT_MIN, INT_MAX, 0, INT_MAX, End},
        {INT_MIN, INT_MAX, UINT_MAX / 2, INT_MAX, End},
        {INT_MIN, INT_MAX, UINT_MAX, INT_MIN, Start},
        {-5, INT_MAX, 1000, INT_MAX - 999, End},
    };
    for (const Case& c : cases) {
        SCROLLINFO info;
        info.nMin = c.min;
        info.nMax = c.max;
        info.nPage = c.page;
        info.nPos = c.pos;
        const std::optional<RECT> thumb = platform::detail::ScrollThumbRect(info, kShaft, true);
        ASSERT_TRUE(thumb) << c.min << ".." << c.max;
        EXPECT_GE(thumb->top, kShaft.top);
        EXPECT_LE(thumb->bottom, kShaft.bottom);
        EXPECT_GE(thumb->bottom - thumb->top, 8);
        const int middle = (thumb->top + thumb->bottom) / 2;
        switch (c.place) {
            case Start:
                EXPECT_EQ(thumb->top, kShaft.top) << c.min << ".." << c.max << " at " << c.pos;
                break;
            case Middle:
                EXPECT_NEAR(middle, (kShaft.top + kShaft.bottom) / 2, 1) << c.min << ".." << c.max;
                break;
            case End:
                EXPECT_EQ(thumb->bottom, kShaft.bottom) << c.min << ".." << c.max << " at " << c.pos;
                break;
        }
    }
    // Drawn whole, such a bar paints its thumb with no step outside the bar.
    platform::UniqueGdiObject<HBITMAP> bitmap(platform::CreateBitmapFrom(platform::Bitmap(16, 232)));
    platform::UniqueDC dc(platform::CreateCompatibleDC(nullptr));
    const platform::ScopedSelectObject select(dc.get(), bitmap.get());
    SCROLLINFO whole;
    whole.nMin = INT_MIN;
    whole.nMax = INT_MAX;
    whole.nPage = UINT_MAX;
    whole.nPos = INT_MAX;
    platform::detail::DrawScrollBar(dc.get(), RECT{0, 0, 16, 232}, true, whole);
}

}  // namespace
