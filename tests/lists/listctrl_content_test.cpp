// Columns, rows, cells and attributes as the list applet sets them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "list_fixture.h"
#include "platform/base/memory_account.h"
#include "platform/com/safearray.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/window.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"

namespace listtest {
namespace {

// Drives the list control through the calls page script and its owner make, then judges the
// returned HRESULT, the stored columns, rows and totals, the fired events, or whether the window
// waits to be painted. Columns come before cells in these tests, by Add, Fill or AddColumn,
// because a column count given to a list without columns creates none. Cell and column calls
// number from 1 while Columns(), Rows() and cells are indexed from 0, so what SetCellValue(3, 1)
// writes is found at Rows()[2].cells[0]. Hierarchy calls are the exception and take a row from 0.
class ListContent : public ListFixture {
protected:
    // Tests clear this just before the step they judge, so that count() speaks for that step alone
    // and not for the setup.
    testsupport::AssertRecorder asserts_;

    // Supplies valid defaults so that a test can vary one argument of AddColumn at a time. The
    // HRESULT is handed back unchecked, because refusals are tested through here as well.
    HRESULT Add(std::u16string_view type, std::u16string_view align = u"left", std::u16string_view sort = u"",
                int32_t width = 100, int32_t* col = nullptr) {
        // AddColumn answers E_POINTER when it gets no place for the column number, so a caller who
        // does not want the number still needs one here.
        int32_t ignored = 0;
        return list_->AddColumn(BSTR(u"Heading"), BSTR(type), 0, BSTR(align), 1, BSTR(sort), 1, width,
                                BSTR(u"Name"), 0, col ? col : &ignored);
    }
    // Whether anything of the list waits to be painted, after forgetting what did.
    bool Invalidated() {
        RECT rect;
        // The update region has to be read before ValidateRect empties it; the other way round the
        // answer would be false every time. Since each call leaves the window clean, a call whose
        // result is ignored serves as the baseline for the next step.
        const bool pending = platform::GetUpdateRect(ListWindow(), &rect);
        platform::ValidateRect(ListWindow(), nullptr);
        return pending;
    }
};

TEST_F(ListContent, AddColumnStoresTypeWidthAlignmentAndSortState) {
    struct Case {
        // Type, alignment and sort words are matched without regard to case, and the sort word has
        // a short and a long form: "asc" and "ascending" both give 1, "DESC" and "Descending" both
        // give 2, and an empty word gives 0.
        std::u16string_view type, align, sort;
        int32_t width;
        int32_t uiType, alignment, sortState, storedWidth;
    } cases[] = {
        {u"text", u"left", u"", 100, LIST_TYPE_TEXT, LIST_ALIGN_LEFT, 0, 100},
        {u"TEXTAREA", u"Center", u"asc", 10, LIST_TYPE_TEXTAREA, LIST_ALIGN_CENTER, 1, 30},
        {u"no such type", u"RIGHT", u"Descending", 30, LIST_TYPE_TEXT, LIST_ALIGN_RIGHT, 2, 30},
        {u"date/time", u"left", u"DESC", 29, LIST_TYPE_DATETIME, LIST_ALIGN_LEFT, 2, 30},
        {u"InkData", u"left", u"ascending", 120, LIST_TYPE_INKDATA, LIST_ALIGN_LEFT, 1, 120},
    };
    int32_t expected = 0;
    for (const Case& c : cases) {
        int32_t col = 0;
        ASSERT_EQ(S_OK, Add(c.type, c.align, c.sort, c.width, &col));
        // Column numbers are handed out from 1 in the order of adding. The creationIndex checked
        // below is one less, so the third column has number 3 and creationIndex 2.
        EXPECT_EQ(++expected, col);
        const KXListColumn& column = list_->Columns().back();
        EXPECT_EQ(c.uiType, column.uiType) << std::string(c.type.begin(), c.type.end());
        // The name is kept exactly as it was given, even when it is not recognised: "no such type"
        // behaves as LIST_TYPE_TEXT but is still stored under its own name.
        EXPECT_EQ(std::u16string(c.type), column.typeName);
        EXPECT_EQ(c.alignment, column.alignment);
        EXPECT_EQ(c.sortState, column.sortState);
        // Widths below 30 are raised to 30: 10 and 29 are both stored as 30, while 30 and 120 stay
        // as they are.
        EXPECT_EQ(c.storedWidth, column.width);
        EXPECT_EQ(static_cast<int>(col - 1), column.creationIndex);
    }
}

TEST_F(ListContent, AddColumnRefusesBadArgumentsAndAddsNothing) {
    // An empty type is refused although an unknown one is taken as text. Alignment must be a known
    // word and may not be empty, whereas an empty sort word is valid and means unsorted.
    EXPECT_EQ(E_INVALIDARG, Add(u""));
    EXPECT_EQ(E_INVALIDARG, Add(u"text", u"middle"));
    EXPECT_EQ(E_INVALIDARG, Add(u"text", u""));
    EXPECT_EQ(E_INVALIDARG, Add(u"text", u"left", u"up"));
    EXPECT_TRUE(list_->Columns().empty());
    // Called directly because Add would replace the null pointer with a local of its own.
    EXPECT_EQ(E_POINTER, list_->AddColumn(BSTR(u"h"), BSTR(u"text"), 0, BSTR(u"left"), 0, BSTR(u""), 0, 100,
                                          BSTR(u"n"), 0, nullptr));
}

TEST_F(ListContent, ColumnTypesMapToFieldControlTypes) {
    // Several column types share one field control type: "string", "url" and a name nobody knows
    // all end at 1, so the mapping cannot be reversed.
    const std::pair<std::u16string_view, int32_t> cases[] = {
        {u"string", 1},   {u"url", 1},       {u"boolean", 4},   {u"integer", 7},      {u"amount", 8},
        {u"date", 9},     {u"time", 10},     {u"datetime", 11}, {u"utcdatetime", 12}, {u"pick", 3},
        {u"combobox", 2}, {u"textarea", 13}, {u"password", 14}, {u"mvg", 15},         {u"inkdata", 18},
        {u"edfield", 19}, {u"whatever", 1},
    };
    // Two mappings are chained here, name to column type and column type to control type, so a
    // failure can come from either of them.
    for (const auto& [name, controlType] : cases)
        EXPECT_EQ(controlType,
                  CKXBriskList::MapColumnTypeToControlType(CKXBriskList::ColumnTypeFromName(name)))
            << std::string(name.begin(), name.end());
}

TEST_F(ListContent, RightToLeftSwapsLeftAndRight) {
    int32_t alignment = -1;
    // The flag asks for right-to-left layout, which mirrors the two sides and leaves the centre
    // alone. The variable is reused, but each expected value differs from the one before it, so a
    // later call that wrote nothing would be noticed.
    ASSERT_TRUE(CKXBriskList::ParseAlignment(u"left", true, alignment));
    EXPECT_EQ(LIST_ALIGN_RIGHT, alignment);
    ASSERT_TRUE(CKXBriskList::ParseAlignment(u"right", true, alignment));
    EXPECT_EQ(LIST_ALIGN_LEFT, alignment);
    ASSERT_TRUE(CKXBriskList::ParseAlignment(u"center", true, alignment));
    EXPECT_EQ(LIST_ALIGN_CENTER, alignment);
}

TEST_F(ListContent, SortStateShowsOnOneColumnAtATime) {
    Add(u"text", u"left", u"ascending");
    Add(u"text");
    // Column 1 was added as ascending. Sorting column 2 has to clear that mark, or two headings
    // would claim the order at once.
    ASSERT_EQ(S_OK, list_->SetSortState(2, BSTR(u"desc")));
    EXPECT_EQ(LIST_SORT_NONE, list_->Columns()[0].sortState);
    EXPECT_EQ(LIST_SORT_DESCENDING, list_->Columns()[1].sortState);
    // The list has two columns, so 3 is the first number out of range. Neither this refusal nor
    // the unknown word after it may disturb the mark on column 2.
    EXPECT_EQ(E_INVALIDARG, list_->SetSortState(3, BSTR(u"asc")));
    EXPECT_EQ(E_INVALIDARG, list_->SetSortState(1, BSTR(u"sideways")));
    EXPECT_EQ(LIST_SORT_DESCENDING, list_->Columns()[1].sortState);
}

TEST_F(ListContent, SetCellValueRepaintsOnlyWhatChanged) {
    Fill({100, 100}, 3);
    // Filling the list leaves painting to do; it is discarded here so that the first check sees
    // the effect of SetCellValue alone.
    Invalidated();
    // Fill has already put "v" in the cell, so this write changes nothing that is stored.
    ASSERT_EQ(S_OK, list_->SetCellValue(1, 1, BSTR(u"v"), 0, VARIANT(), BSTR(u"")));
    EXPECT_FALSE(Invalidated()) << "same value, link flag and edit value";
    ASSERT_EQ(S_OK, list_->SetCellValue(1, 1, BSTR(u"v"), 0, VARIANT(), BSTR(u"required")));
    EXPECT_FALSE(Invalidated()) << "a watermark alone";
    // The watermark is stored although nothing was repainted, because a cell with a value does not
    // show it.
    EXPECT_EQ(u"required", list_->Rows()[0].cells[0].watermark);
    ASSERT_EQ(S_OK, list_->SetCellValue(3, 1, BSTR(u""), 0, VARIANT(), BSTR(u"")));
    // Emptying the cell is a change of its own. Its painting is dropped here so that the next
    // check concerns the watermark only.
    Invalidated();
    ASSERT_EQ(S_OK, list_->SetCellValue(3, 1, BSTR(u""), 0, VARIANT(), BSTR(u"required")));
    EXPECT_TRUE(Invalidated()) << "a watermark that shows in a cell without a value";
    ASSERT_EQ(S_OK, list_->SetCellValue(3, 1, BSTR(u""), 0, VARIANT(), BSTR(u"required")));
    EXPECT_FALSE(Invalidated()) << "the same watermark";
    ASSERT_EQ(S_OK, list_->SetCellValue(1, 1, BSTR(u"v"), 1, VARIANT(), BSTR(u"")));
    EXPECT_TRUE(Invalidated()) << "the link flag";
    // The cell keeps the src of the image rather than the markup, as the pictureUrl check below
    // shows.
    ASSERT_EQ(S_OK, list_->SetCellHTML(1, 1, BSTR(u"<img src=\"leaf.png\">")));
    EXPECT_TRUE(Invalidated()) << "a new picture";
    EXPECT_EQ(u"leaf.png", list_->Rows()[0].cells[0].pictureUrl);
    // The markup differs in its spaces but names the same picture. Comparing addresses instead of
    // markup is what spares the repaint.
    ASSERT_EQ(S_OK, list_->SetCellHTML(1, 1, BSTR(u"<img  src=\"leaf.png\" >")));
    EXPECT_FALSE(Invalidated()) << "the same picture";
    ASSERT_EQ(S_OK, list_->SetCellHTML(1, 1, BSTR(u"")));
    EXPECT_TRUE(Invalidated()) << "no picture";
    EXPECT_EQ(u"", list_->Rows()[0].cells[0].pictureUrl);

    // The edit value falls back to the shown text unless the variant holds text: with the integer
    // 7 it becomes "shown", with "raw" it becomes "raw". GetCellValue returns "shown" in either
    // case.
    ASSERT_EQ(S_OK, list_->SetCellValue(2, 2, BSTR(u"shown"), 0, VARIANT(int32_t{7}), BSTR(u"")));
    EXPECT_EQ(u"shown", list_->Rows()[1].cells[1].editValue) << "a non-text edit value is the value";
    ASSERT_EQ(S_OK, list_->SetCellValue(2, 2, BSTR(u"shown"), 0, VARIANT(u"raw"), BSTR(u"")));
    BSTR value;
    ASSERT_EQ(S_OK, list_->GetCellEditValue(2, 2, &value));
    EXPECT_EQ(u"raw", value);
    ASSERT_EQ(S_OK, list_->GetCellValue(2, 2, &value));
    EXPECT_EQ(u"shown", value);

    // The grid has 3 rows and 2 columns numbered from 1, so each pair lies one step outside one of
    // its four edges. Reading and writing must agree on those edges.
    for (auto [row, col] : {std::pair{0, 1}, std::pair{4, 1}, std::pair{1, 0}, std::pair{1, 3}}) {
        EXPECT_EQ(E_INVALIDARG, list_->SetCellValue(row, col, BSTR(u"x"), 0, VARIANT(), BSTR(u"")));
        EXPECT_EQ(E_INVALIDARG, list_->GetCellValue(row, col, &value));
    }
}

TEST_F(ListContent, HierarchyRowsAreZeroBased) {
    Fill({100}, 2);
    // Row 0 is the first row here, unlike in the cell calls. With two rows the valid numbers are 0
    // and 1, which is why 2 and -1 are refused below.
    ASSERT_EQ(S_OK, list_->SetHierarchyInfo(0, BSTR(u"1.2"), BSTR(u"01"), 1, 0, 77));
    const KXListHierarchy& hierarchy = list_->Rows()[0].hierarchy;
    EXPECT_EQ(u"1.2", hierarchy.outlineNumber);
    EXPECT_EQ(u"01", hierarchy.lastChildInfo);
    EXPECT_TRUE(hierarchy.hasChildren);
    EXPECT_FALSE(hierarchy.expanded);
    EXPECT_EQ(77, hierarchy.serverRow);
    EXPECT_EQ(E_INVALIDARG, list_->SetHierarchyInfo(2, BSTR(u"1"), BSTR(u""), 0, 0, 0));
    EXPECT_EQ(E_INVALIDARG, list_->SetHierarchyInfo(-1, BSTR(u"1"), BSTR(u""), 0, 0, 0));
}

TEST_F(ListContent, PictureSlotsAndBookmarksNeverRepaint) {
    Fill({100}, 1);
    Invalidated();
    EXPECT_EQ(S_OK, list_->SetBitmap(2, BSTR(u"<img src=\"http://host/leaf.png\">")));
    EXPECT_EQ(u"http://host/leaf.png", list_->GetPictureSlot(2));
    // A slot outside the range gives S_FALSE, which is still a success code, so a caller who only
    // tests for failure does not learn that the picture was not taken.
    EXPECT_EQ(S_FALSE, list_->SetBitmap(15, BSTR(u"<img src=\"x\">")));
    EXPECT_EQ(S_FALSE, list_->SetBitmap(-1, BSTR(u"<img src=\"x\">")));
    EXPECT_EQ(S_OK, list_->put_Bookmarks(BSTR(u"a;b")));
    BSTR bookmarks;
    list_->get_Bookmarks(&bookmarks);
    EXPECT_EQ(u"a;b", bookmarks);
    // One check at the end is enough: painting gathers in the update region, so any call since the
    // baseline above would show here.
    EXPECT_FALSE(Invalidated());
}

TEST_F(ListContent, ColumnCountResizesEveryRowAndTheTotalsRow) {
    for (int i = 0; i < 3; ++i)
        Add(u"text");
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{10}));
    // This test does not set JLC_ATTR_TOTALSROW, yet the totals row is expected to exist below:
    // writing a total is enough to have one.
    list_->SetTotalsValue(1, BSTR(u"sum"));
    // Going from 3 to 5 columns must widen each of the 10 rows and the totals row while keeping
    // what they hold. The new columns continue the numbering, so the fifth gets creationIndex 4.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{5})));
    ASSERT_EQ(5u, list_->Columns().size());
    for (const KXListRow& row : list_->Rows())
        EXPECT_EQ(5u, row.cells.size());
    ASSERT_TRUE(list_->TotalsRow());
    EXPECT_EQ(5u, list_->TotalsRow()->cells.size());
    EXPECT_EQ(u"sum", list_->TotalsRow()->cells[0].value);
    EXPECT_EQ(4, list_->Columns()[4].creationIndex);

    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{2})));
    EXPECT_EQ(2u, list_->TotalsRow()->cells.size()) << "without rows the totals row still follows";
    // A negative count is not an error: -3 is treated as 0 and removes all columns.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{-3})));
    EXPECT_TRUE(list_->Columns().empty());
}

// A count that page script gives may be any number: one past what a list shows is refused, and the
// columns stay as they were.
TEST_F(ListContent, ColumnCountBeyondWhatAListShowsIsRefused) {
    // One column has to exist first, since a count on a list without columns does not create any
    // and the bound would not really be tested.
    Add(u"text");
    // The first count past the bound, and the largest int32_t, where arithmetic on the count could
    // overflow before it is compared.
    for (const int32_t count : {kListMaxColumns + 1, INT32_MAX}) {
        EXPECT_EQ(E_INVALIDARG, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(count))) << count;
        EXPECT_EQ(1u, list_->Columns().size()) << count;
    }
    // The bound itself is still allowed.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(kListMaxColumns)));
    EXPECT_EQ(static_cast<size_t>(kListMaxColumns), list_->Columns().size());
}

// Page script adds columns one by one as well as by count: each road stops at the same bound, past which
// nothing changes, and every row keeps a cell for each column.
TEST_F(ListContent, EveryRoadToTheColumnsStopsAtTheSameBound) {
    // Rows and the totals row are asked for before there are columns, so each column added
    // afterwards has to give them a cell too.
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{3}));
    list_->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(int32_t{4}));
    for (int32_t i = 1; i <= kListMaxColumns; ++i) {
        int32_t col = 0;
        ASSERT_EQ(S_OK, Add(u"text", u"left", u"", 100, &col));
        ASSERT_EQ(i, col);
    }
    // Starts at a value that is neither 0 nor a number this call could return, to show that a
    // refused AddColumn writes 0 to its result.
    int32_t col = 7;
    EXPECT_EQ(E_INVALIDARG, Add(u"text", u"left", u"", 100, &col)) << "one column past by AddColumn";
    EXPECT_EQ(0, col);
    EXPECT_EQ(E_INVALIDARG, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(kListMaxColumns + 1)))
        << "one column past by count";
    ASSERT_EQ(static_cast<size_t>(kListMaxColumns), list_->Columns().size());
    for (const KXListRow& row : list_->Rows())
        EXPECT_EQ(static_cast<size_t>(kListMaxColumns), row.cells.size());
    ASSERT_TRUE(list_->TotalsRow());
    EXPECT_EQ(static_cast<size_t>(kListMaxColumns), list_->TotalsRow()->cells.size());
    EXPECT_EQ(kListMaxColumns - 1, list_->Columns().back().creationIndex);
}

// Page script can write far more text into a list than its own heap holds: one text copied into each cell
// of a thousand rows of a thousand columns. Whatever road writes it, the list holds at most
// kListMaxTextBytes of text: a text past them is refused and its place keeps what it held, and what the
// list lets go makes room again.
TEST_F(ListContent, TheTextAListHoldsIsBoundedInBytesOnEveryRoad) {
    Fill(std::vector<int32_t>(4, 60), 20);
    const std::u16string big(size_t{1} << 20, u'x');  // 2 MiB, 4 MiB as a value with its edit value
    const BSTR text(big);
    // Cell after cell until the list refuses, with the big text and then with one an eighth of it: less
    // room is left than the big text takes.
    int32_t cell = 0;
    for (const size_t length : {big.size(), big.size() / 8}) {
        const BSTR part(std::u16string(length, u'y'));
        HRESULT hr = S_OK;
        // The byte count is a stop for the loop in case the list never refuses; the assertion
        // below then fails on S_OK. Each character costs 4 bytes, 2 in the value and 2 in the edit
        // value, because an empty variant makes the edit value a copy of the value.
        for (size_t bytes = 0; hr == S_OK && bytes <= kListMaxTextBytes; bytes += 4 * length) {
            // Cells are filled row by row, four to a row: cell 5 is row 2, column 2.
            hr = list_->SetCellValue(cell / 4 + 1, cell % 4 + 1, part, 0, VARIANT(), BSTR(u""));
            // Counted only on success, so after the loop it names the cell that was refused. The
            // second pass, with the smaller text, begins at that same cell.
            if (hr == S_OK) ++cell;
        }
        ASSERT_EQ(E_OUTOFMEMORY, hr) << length;
        // The refused cell must still hold the "v" that Fill gave it, neither emptied nor half
        // written.
        EXPECT_EQ(u"v", list_->Rows().at(static_cast<size_t>(cell / 4)).cells.at(cell % 4).value);
    }
    const BSTR picture(u"<img src=\"" + big + u"\">");
    // A named write that can be run again. The functions refer to the texts and the list instead
    // of copying them, so the same calls serve both the full list and the one that has room.
    struct Road {
        const char* name;
        std::function<HRESULT()> write;
    };
    const Road roads[] = {
        {"an edit value", [&] { return list_->SetCellValue(20, 1, BSTR(u""), 0, VARIANT(text), BSTR(u"")); }},
        {"a watermark", [&] { return list_->SetCellValue(20, 2, BSTR(u""), 0, VARIANT(), text); }},
        {"a cell's picture", [&] { return list_->SetCellHTML(20, 3, picture); }},
        {"a total", [&] { return list_->SetTotalsValue(1, text); }},
        {"a row's place in the outline",
         [&] { return list_->SetHierarchyInfo(19, text, BSTR(u""), 0, 0, 0); }},
        {"a heading", [&] { return list_->SetListColDef(1, text, BSTR(u"text")); }},
        {"an added column",
         [&] {
             int32_t col = 0;
             return list_->AddColumn(text, BSTR(u"text"), 0, BSTR(u"left"), 1, BSTR(u""), 1, 60,
                                     BSTR(u"Name"), 0, &col);
         }},
        {"an input method",
         [&] { return list_->SetColAttribute(JLC_COL_ATTR_INPUTMETHOD, 1, VARIANT(text)); }},
        {"a picture slot", [&] { return list_->SetBitmap(3, picture); }},
        {"a tip", [&] { return list_->SetTipText(BSTR(u"sortable"), text); }},
        {"the bookmarks", [&] { return list_->put_Bookmarks(text); }},
    };
    // The last refusal was for a text of 512 KiB with its edit value, so no more than about that
    // is free, while each road asks for at least 2 MiB.
    for (const Road& road : roads)
        EXPECT_EQ(E_OUTOFMEMORY, road.write()) << road.name;
    EXPECT_EQ(4u, list_->Columns().size());
    EXPECT_EQ(u"Col1", list_->Columns()[0].heading);

    // A cell emptied makes room for another; rows and columns taken away make room for everything.
    ASSERT_EQ(S_OK, list_->SetCellValue(1, 1, BSTR(u""), 0, VARIANT(), BSTR(u"")));
    EXPECT_EQ(S_OK, list_->SetCellValue(20, 4, text, 0, VARIANT(), BSTR(u"")));
    // Dropping rows leaves row 1 with big texts in its other cells, and narrowing to one column
    // removes those. One column is kept because from none the count could not bring any back. The
    // list then returns to 4 columns and 20 rows, so that each road finds its place again.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{1})));
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{1})));
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{4})));
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{20})));
    // Nothing is released between these writes, so all eleven texts have to fit within the bound
    // together.
    for (const Road& road : roads)
        EXPECT_EQ(S_OK, road.write()) << road.name;
}

// A list in a page holds its text from the page's memory account as well as within its own bound, as the
// page's other stores do: however many lists a page makes, they hold no more than the page's budget, and a
// list that leaves the page gives its text back.
TEST_F(ListContent, TheTextOfListsInAPageDrawsFromThePagesMemory) {
    constexpr size_t kBudget = size_t{2} << 20;
    const std::shared_ptr<platform::Browser> page = platform::Browser::Create();
    page->SetPageMemoryBudget(kBudget);
    const platform::MemoryAccount& account = *page->Top().Memory();
    // The page may already use some of its memory, so the final check compares with this figure
    // and not with zero.
    const size_t before = account.Used();
    platform::ComPtr<CKXBriskList> other;
    ASSERT_EQ(S_OK, platform::CreateComObject(&other));
    for (CKXBriskList* list : {list_.Get(), other.Get()}) {
        // The site ties the list to the page and is set before the list gets its column and cells,
        // so that their text is counted against the page.
        list->SetClientSite(platform::ControlSite::Create(*page->Top().GetDocument()).Get());
        int32_t col = 0;
        ASSERT_EQ(S_OK, list->AddColumn(BSTR(u"Col1"), BSTR(u"text"), 0, BSTR(u"left"), 1, BSTR(u""), 1, 60,
                                        BSTR(u"Col1"), 0, &col));
        ASSERT_EQ(S_OK, list->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{20})));
    }
    // 128 KiB of text a cell, in one list and the other, until the page refuses: far less than a list's own
    // bound.
    const BSTR text(std::u16string(size_t{64} << 10, u'x'));
    HRESULT hr = S_OK;
    int cells = 0;
    // Even turns write to the fixture's list and odd turns to the other, each going down its rows:
    // turn 5 writes row 3 of the other list. The limit of 40 is 20 rows in each of two lists.
    for (; cells < 40 && hr == S_OK; ++cells)
        hr = (cells % 2 ? other : list_)->SetCellValue(cells / 2 + 1, 1, text, 0, VARIANT(), BSTR(u""));
    EXPECT_EQ(E_OUTOFMEMORY, hr) << "after " << cells << " cells";
    EXPECT_LE(account.Used(), kBudget);

    for (CKXBriskList* list : {list_.Get(), other.Get()}) {
        // Deactivation empties the list and the site is taken away after that.
        list->InPlaceDeactivate();
        list->SetClientSite(nullptr);
    }
    // The margin of 64 KiB is half of one cell's value, so a single text left on the account would
    // be noticed.
    EXPECT_LT(account.Used(), before + (size_t{64} << 10)) << "the lists gave back what they held";
}

TEST_F(ListContent, ColumnCountWithoutColumnsIsOnlyAHint) {
    // The call succeeds without creating anything, and the next added column is number 1, not 6.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(int32_t{5})));
    EXPECT_TRUE(list_->Columns().empty());
    int32_t col = 0;
    ASSERT_EQ(S_OK, Add(u"text", u"left", u"", 100, &col));
    EXPECT_EQ(1, col);
}

TEST_F(ListContent, RowCountDropsAnActiveRowThatIsGone) {
    Fill({100}, 3);
    VARIANT_BOOL done = VARIANT_FALSE;
    // The HRESULT tells whether the call was valid and the flag whether the cell really became
    // active, so both are checked.
    ASSERT_EQ(S_OK, list_->SetActiveCell(3, 1, 0, &done));
    ASSERT_EQ(VARIANT_TRUE, done);
    // Adding rows keeps the active row: row 3 stays at index 2. Only losing the row clears it.
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{5}));
    EXPECT_EQ(2, list_->GetActiveRowIndex());
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
    EXPECT_EQ(-1, list_->GetActiveRowIndex());
    // No active row reads as 0 through the property and as -1 through the index. The 9 shows that
    // the property really writes its result.
    int32_t active = 9;
    list_->get_ActiveRow(&active);
    EXPECT_EQ(0, active);
}

TEST_F(ListContent, ColumnCountDropsAnActiveColumnThatIsGone) {
    // The reply that narrows the list leaves no cell active in a column it took away: the next move and
    // the blur the owner hears name only columns that exist.
    Fill({100, 100, 100}, 3);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(S_OK, list_->SetActiveCell(1, 3, 0, &done));
    ASSERT_EQ(VARIANT_TRUE, done);
    for (const int32_t count : {1, 0}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_COLS, VARIANT(count)));
        // With no columns left the index has to be below 0, which means no active column.
        EXPECT_LT(list_->GetActiveColumnIndex(), count);
        // Turns the active index into the number of the row after it, so that the put is a real
        // move: index 0 gives row 2, and no active row gives row 1.
        const int32_t row = list_->GetActiveRowIndex() + 2;
        owner_->events.clear();
        asserts_.Clear();
        EXPECT_EQ(S_OK, list_->put_ActiveRow(row));
        EXPECT_EQ(row - 1, list_->GetActiveRowIndex());
        EXPECT_EQ(0u, asserts_.count());
        // A blur is not required here; if one is fired, its column may not lie beyond those that
        // remain.
        for (const FiredEvent& blur : owner_->Of(EVENT_ONCTRLBLUR))
            EXPECT_LE(blur.Int(1), count);
    }
}

TEST_F(ListContent, TotalsRowFollowsItsSlot) {
    Add(u"text");
    // The value is a slot number, not a flag. Any reader gets the 4 back, and 0 takes the row away
    // again.
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(int32_t{4})));
    EXPECT_TRUE(list_->TotalsRow());
    VARIANT slot;
    list_->GetAttribute(JLC_ATTR_TOTALSROW, &slot);
    EXPECT_EQ(4, slot.lVal());
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(int32_t{0})));
    EXPECT_FALSE(list_->TotalsRow());
    // The list has one column, so a total for column 2 has no place.
    EXPECT_EQ(E_INVALIDARG, list_->SetTotalsValue(2, BSTR(u"x")));
}

TEST_F(ListContent, AttributesCheckTheirKindAndType) {
    VARIANT value;
    EXPECT_EQ(E_INVALIDARG, list_->GetAttribute(JLC_ATTR_HEADING, &value));
    EXPECT_EQ(E_INVALIDARG, list_->GetAttribute(JLC_ATTR_QUERYMODE, &value));
    EXPECT_EQ(E_INVALIDARG, list_->GetAttribute(JLC_ATTR_NULL, &value));
    EXPECT_EQ(E_POINTER, list_->GetAttribute(JLC_ATTR_ROWS, nullptr));
    EXPECT_EQ(E_INVALIDARG, list_->SetAttribute(JLC_ATTR_HEADING, VARIANT(VARIANT_TRUE)));
    // This attribute can be read, as the end of the test does, but not set.
    EXPECT_EQ(E_INVALIDARG, list_->SetAttribute(JLC_ATTR_BOOKMARK_ROW, VARIANT(int32_t{1})));
    // A known attribute with a value of the wrong type has an error of its own, apart from the
    // E_INVALIDARG for attributes that cannot be used this way. An integer does not pass for a
    // flag, nor a flag for a count.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, list_->SetAttribute(JLC_ATTR_HIERARCHY, VARIANT(int32_t{1})));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(VARIANT_TRUE)));
    ASSERT_EQ(S_OK, list_->SetAttribute(JLC_ATTR_HIERARCHY, VARIANT(VARIANT_TRUE)));
    list_->GetAttribute(JLC_ATTR_HIERARCHY, &value);
    EXPECT_EQ(VARIANT_TRUE, value.boolVal());
    list_->GetAttribute(JLC_ATTR_BOOKMARK_ROW, &value);
    EXPECT_EQ(-1, value.lVal());
}

TEST_F(ListContent, DisplayRowsAreTakenOnlyWhileTheyCoverTheRows) {
    Add(u"text");
    list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{5}));
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{20}));
    // Ten display rows would not cover the 20 rows, so the earlier 5 stays. Once the list has 3
    // rows, the same 10 is taken.
    list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{10}));
    VARIANT value;
    list_->GetAttribute(JLC_ATTR_DISPLAYROWS, &value);
    EXPECT_EQ(5, value.lVal());
    list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{3}));
    list_->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(int32_t{10}));
    list_->GetAttribute(JLC_ATTR_DISPLAYROWS, &value);
    EXPECT_EQ(10, value.lVal());
}

TEST_F(ListContent, ColumnAttributes) {
    Add(u"text");
    // Text for a flag gives E_INVALIDARG here, where SetAttribute would answer DISP_E_TYPEMISMATCH
    // for a wrong type.
    EXPECT_EQ(E_INVALIDARG, list_->SetColAttribute(JLC_COL_ATTR_TEXTRTL, 1, VARIANT(u"yes")));
    EXPECT_EQ(E_INVALIDARG, list_->SetColAttribute(JLC_COL_ATTR_NULL, 1, VARIANT(VARIANT_TRUE)));
    EXPECT_EQ(E_INVALIDARG, list_->SetColAttribute(JLC_COL_ATTR_HIGHLIGHT, 2, VARIANT(VARIANT_TRUE)));
    ASSERT_EQ(S_OK, list_->SetColAttribute(JLC_COL_ATTR_TEXTRTL, 1, VARIANT(VARIANT_FALSE)));
    ASSERT_EQ(S_OK, list_->SetColAttribute(JLC_COL_ATTR_HIGHLIGHT, 1, VARIANT(VARIANT_TRUE)));
    ASSERT_EQ(S_OK, list_->SetColAttribute(JLC_COL_ATTR_INPUTMETHOD, 1, VARIANT(u"kana")));
    const KXListColumn& column = list_->Columns()[0];
    EXPECT_FALSE(column.textRtl);
    EXPECT_TRUE(column.highlight);
    EXPECT_EQ(u"kana", column.inputMethod);
    VARIANT value;
    EXPECT_EQ(E_NOTIMPL, list_->GetColAttribute(JLC_COL_ATTR_HIGHLIGHT, 1, &value));
    // The null pointer is noticed before the call reports that reading is not implemented.
    EXPECT_EQ(E_POINTER, list_->GetColAttribute(JLC_COL_ATTR_HIGHLIGHT, 1, nullptr));
    EXPECT_EQ(E_NOTIMPL, list_->GetRowAttribute(JLC_ROW_ATTR_NULL, 1, &value));
    EXPECT_EQ(E_NOTIMPL, list_->SetRowAttribute(JLC_ROW_ATTR_NULL, 1, VARIANT()));
}

TEST_F(ListContent, ActiveRowProperty) {
    Fill({100}, 3);
    EXPECT_EQ(E_INVALIDARG, list_->put_ActiveRow(4));
    EXPECT_EQ(E_INVALIDARG, list_->put_ActiveRow(-5));
    EXPECT_EQ(S_OK, list_->put_ActiveRow(0));
    EXPECT_EQ(-1, list_->GetActiveRowIndex()) << "row 0 outside a row-select event changes nothing";
    EXPECT_EQ(S_OK, list_->put_ActiveRow(2));
    EXPECT_EQ(1, list_->GetActiveRowIndex());
    EXPECT_TRUE(owner_->events.empty()) << "the property moves without events";
    EXPECT_EQ(E_INVALIDARG, list_->get_ActiveRow(nullptr));
}

TEST_F(ListContent, TipTextTypesAreCaseSensitive) {
    EXPECT_EQ(S_OK, list_->SetTipText(BSTR(u"sortable"), BSTR(u"Click to sort")));
    // A null text is accepted; only the tip's type is checked against known words.
    EXPECT_EQ(S_OK, list_->SetTipText(BSTR(u"notsortable"), BSTR()));
    EXPECT_EQ(E_INVALIDARG, list_->SetTipText(BSTR(u"Sortable"), BSTR(u"x")));
}

TEST_F(ListContent, StringToFormattedWaitsForTheSharedSetThenAsksTheOwnerWhenTheLocaleCannot) {
    SAFEARRAY three(VT_VARIANT, 3);
    three.PutElement({0}, VARIANT(u"5"));
    three.PutElement({1}, VARIANT(u"number"));
    three.PutElement({2}, VARIANT(u""));
    VARIANT formatted;
    // The flag belongs to the class and not to this list, so it outlasts the test and is put back
    // to false at the end.
    CKXJGenCtrl::SetSharedSetHandledForTesting(false);
    ASSERT_EQ(S_OK, list_->StringToFormatted(VARIANT(three), &formatted));
    EXPECT_EQ(u"", formatted.bstrVal()) << "nothing is formatted before the UI properties are in";

    CKXJGenCtrl::SetSharedSetHandledForTesting(true);
    ASSERT_EQ(S_OK, list_->StringToFormatted(VARIANT(three), &formatted));
    EXPECT_EQ(u"from owner", formatted.bstrVal());
    // The elements are left empty because their number alone decides: with fewer than three there
    // is nothing to format, and the answer is S_FALSE.
    SAFEARRAY two(VT_VARIANT, 2);
    EXPECT_EQ(S_FALSE, list_->StringToFormatted(VARIANT(two), &formatted));
    CKXJGenCtrl::SetSharedSetHandledForTesting(false);
}

TEST_F(ListContent, ACallZorNotificationActivatesTheListInItsPagesWindow) {
    // A page shown in a tab, and the same page before the browser has a tab to show it in.
    const std::shared_ptr<platform::Browser> shown = platform::Browser::Create();
    // The fixture's window stands in for the tab, which lets the test check below that the list's
    // window becomes its child.
    shown->MainWebBrowser().SetWindowHandles(parent_, parent_);
    const std::shared_ptr<platform::Browser> hidden = platform::Browser::Create();
    struct Case {
        const char* name;
        platform::Browser* page;
        bool windowMade;
    };
    const Case cases[] = {
        {"a site in a shown page", shown.get(), true},
        {"a site without a window", hidden.get(), false},
        {"no site", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ComPtr<CKXBriskList> list;
        ASSERT_EQ(S_OK, platform::CreateComObject(&list));
        if (c.page) list->SetClientSite(platform::ControlSite::Create(*c.page->Top().GetDocument()).Get());
        asserts_.Clear();
        // Notify reports S_OK in all three cases. That no window could be made shows only in the
        // missing handle and in exactly one recorded assertion.
        EXPECT_EQ(S_OK, list->Notify(EVENT_ONCALLZOR));
        EXPECT_EQ(c.windowMade, list->GetControlWindow() != nullptr);
        EXPECT_EQ(c.windowMade ? 0u : 1u, asserts_.count());
        if (c.windowMade) {
            EXPECT_EQ(parent_, platform::GetParent(list->GetControlWindow()));
        }
        EXPECT_EQ(S_OK, list->Notify(EVENT_ONCALLZOR));  // a list with its window: nothing more
        list->InPlaceDeactivate();
        list->SetClientSite(nullptr);
    }
}

TEST_F(ListContent, DeactivationEmptiesTheList) {
    Fill({100, 100}, 4);
    list_->SetTotalsValue(1, BSTR(u"t"));
    // One call has to release columns, rows, totals row and window together; the lists in a page
    // rely on it to give back their text.
    list_->InPlaceDeactivate();
    EXPECT_TRUE(list_->Columns().empty());
    EXPECT_TRUE(list_->Rows().empty());
    EXPECT_FALSE(list_->TotalsRow());
    EXPECT_FALSE(list_->GetControlWindow());
}

}  // namespace
}  // namespace listtest
