// The list's face to test tools: automation switched on from the page, the property vocabulary, the
// replay of recorded requests and the records of the user's actions.
#include <functional>

#include "foundation/axutil.h"
#include "list_fixture.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/element.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "support/assert_recorder.h"
#include "support/page_fixture.h"
#include "tree_fixture.h"

namespace listtest {
namespace {

using platform::ComPtr;

// Packs request arguments into a one-dimensional array of variants, in the order given. Args({})
// is an array with no elements, which differs from the VT_EMPTY variant that a plain VARIANT()
// passes.
VARIANT Args(std::initializer_list<VARIANT> elements) {
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(elements.size()));
    int32_t index = 0;
    for (const VARIANT& element : elements)
        array.PutElement({index++}, element);
    return VARIANT(std::move(array));
}

// Adds the page and the two automation partners to the grid. The parent_ declared here hides the
// fixture's window handle of the same name: in these tests parent_ is the automation parent, and
// the host window can't be reached by that name. The constructor gives the page the element whose
// id SwitchOn hands to the list; a test can replace the body afterwards to take that element away.
class ListAutomationTest : public ListFixture {
protected:
    ListAutomationTest() {
        EXPECT_EQ(platform::CreateComObject(&app_), S_OK);
        EXPECT_EQ(platform::CreateComObject(&parent_), S_OK);
        page_.Document(u"_zorclient._zormsg").Body()->SetInnerHtml(u"<div id='s_1_l'></div>");
    }
    HRESULT SwitchOn() {
        CKXAtlStringArray props{u"s_1_l"};
        std::u16string encoded;
        CKXAxUtil::EncodeStringArray(props, encoded);
        platform::Document& document = page_.Document(u"_zorclient._zormsg");
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(platform::QueryInterfaceTo(&document, &dispatch), S_OK);
        return list_->SetAutomationProperties(app_.Get(), parent_.Get(), BSTR(encoded), dispatch.Get());
    }
    // The argument count travels apart from the arguments, so a case can pass two elements and
    // claim one.
    HRESULT Get(std::u16string_view name, VARIANT aux, int16_t count, VARIANT& value) {
        return list_->GetProperty(BSTR(name), aux, count, &value);
    }

    testsupport::PageFixture page_;
    ComPtr<treetest::RecordingApp> app_;
    ComPtr<treetest::RecordingOwner> parent_;
};

TEST_F(ListAutomationTest, PropertiesDescribeTheGrid) {
    Fill({100, 80}, 3);
    // Setters count rows and columns from 1, the property vocabulary counts rows from 0: this cell
    // is asked for below as Col2, row 1. The 1 after the text makes it a link, yet IsLink on Col2
    // is still 0, since that property takes no row and answers for the first one.
    ASSERT_EQ(list_->SetCellValue(2, 2, BSTR(u"Acme"), 1, VARIANT(), BSTR(u"")), S_OK);
    list_->SelectRow(3, 1);
    ASSERT_EQ(SwitchOn(), S_OK);

    VARIANT value;
    const struct {
        std::u16string_view name;
        VARIANT aux;
        int16_t count;
        HRESULT expected;
        std::u16string text;  // the value as text, when it has one
    } cases[] = {
        {u"Name", VARIANT(), 0, S_OK, u"KarvList"},
        {u"NumRecords", VARIANT(), 0, S_OK, u"3"},
        {u"ListColumnCount", VARIANT(), 0, S_OK, u"2"},
        {u"ObjType", VARIANT(), 0, S_OK, u"8"},
        {u"HtmlID", VARIANT(), 0, S_OK, u"s_1_l"},
        {u"CellValue", Args({VARIANT(u"Col2"), VARIANT(int32_t{1})}), 2, S_OK, u"Acme"},
        {u"CellValue", Args({VARIANT(u"Col2"), VARIANT(int32_t{1})}), 1, E_INVALIDARG, u""},
        {u"CellValue", Args({VARIANT(u"Col2"), VARIANT(int32_t{3})}), 2, E_INVALIDARG, u""},
        {u"CellValue", Args({VARIANT(u"Nope"), VARIANT(int32_t{0})}), 2, E_INVALIDARG, u""},
        {u"IsReadOnly", VARIANT(u"Col1"), 1, S_OK, u"0"},
        {u"IsLink", VARIANT(u"Col2"), 1, S_OK, u"0"},  // the first row's cell
        {u"DataType", VARIANT(u"Col1"), 1, S_OK, u"text"},
        {u"TotalsValue", VARIANT(u"Col1"), 1, E_INVALIDARG, u""},
        {u"IsHierRowExpanded", Args({VARIANT(int32_t{0})}), 1, E_INVALIDARG, u""},
        {u"isreadonly", VARIANT(u"Col1"), 1, OLE_E_WRONGCOMPOBJ, u""},  // names keep their case
    };
    // The same variant serves all the cases, so a refused property has to clear it: the CellValue
    // case with the wrong count follows one that left "Acme" there, and the VT_EMPTY check would
    // catch the leftover.
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.name, c.aux, c.count, value), c.expected) << platform::ToUtf8(c.name);
        if (c.expected == S_OK) {
            VARIANT text;
            // Converting to text lets one column of the table check numbers and strings alike: a
            // count of 3 compares as "3".
            ASSERT_EQ(VariantChangeType(&text, value, VT_BSTR), S_OK);
            EXPECT_EQ(std::u16string(text.bstrVal().Text()), c.text) << platform::ToUtf8(c.name);
        } else {
            EXPECT_EQ(value.vt(), VT_EMPTY);
        }
    }

    ASSERT_EQ(Get(u"SelectedRows", VARIANT(), 0, value), S_OK);
    ASSERT_NE(value.parray(), nullptr);
    VARIANT element;
    value.parray()->GetElement({0}, &element);
    EXPECT_EQ(element.lVal(), 2);  // 0-based

    ASSERT_EQ(Get(u"AllCellValues", VARIANT(), 0, value), S_OK);
    ASSERT_EQ(value.parray()->Dimensions(), 2u);
    // Both dimensions count from 0, so the cell set as row 2, column 2 is found at {1, 1}.
    value.parray()->GetElement({1, 1}, &element);
    EXPECT_EQ(std::u16string(element.bstrVal().Text()), u"Acme");
}

// The list has a column but no rows. Properties that answer for the first row's cell have nothing
// to read and are refused, while the column count still works. No selection is a success with an
// empty variant, not an array of length zero, so a caller must check the type before using
// parray().
TEST_F(ListAutomationTest, AnEmptyListAnswersItsCountsButNoCellProperties) {
    int32_t col = 0;
    ASSERT_EQ(list_->AddColumn(BSTR(u"Name"), BSTR(u"text"), 0, BSTR(u"left"), 1, BSTR(u""), 1, 100,
                               BSTR(u"Name"), 0, &col),
              S_OK);
    ASSERT_EQ(SwitchOn(), S_OK);
    VARIANT value;
    EXPECT_EQ(Get(u"IsLink", VARIANT(u"Name"), 1, value), E_INVALIDARG);
    EXPECT_EQ(Get(u"IsRequired", VARIANT(u"Name"), 1, value), E_INVALIDARG);
    EXPECT_EQ(Get(u"ListColumnCount", VARIANT(), 0, value), S_OK);
    EXPECT_EQ(value.lVal(), 1);
    EXPECT_EQ(Get(u"SelectedRows", VARIANT(), 0, value), S_OK);
    EXPECT_EQ(value.vt(), VT_EMPTY);
}

// The result is a two-dimensional array with one row for each property and its name at index 0 of
// that row. The comparison covers the order of the names as well as the set, so adding or moving a
// property in the list means changing the expected names here.
TEST_F(ListAutomationTest, AllPropertiesAreNameValuePairsWithoutTheTotals) {
    Fill({100}, 2);
    ASSERT_EQ(SwitchOn(), S_OK);
    VARIANT all;
    ASSERT_EQ(list_->GetAllProperties(&all), S_OK);
    const SAFEARRAY* array = all.parray();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Dimensions(), 2u);
    std::vector<std::u16string> names;
    int32_t upper = 0;
    // Dimensions are numbered from 1 here, though elements are indexed from 0. The bound is the
    // last valid index, hence the <= in the loop.
    array->GetUBound(1, &upper);
    for (int32_t i = 0; i <= upper; ++i) {
        VARIANT name;
        array->GetElement({i, 0}, &name);
        names.emplace_back(name.bstrVal().Text());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"NumRecords", u"ActiveRow", u"ListColumnCount",
                                                  u"AllCellValues", u"SelectedRows", u"IsTotalsRow",
                                                  u"ListColNames", u"ListColDisplayNames", u"ListColUITypes",
                                                  u"ObjType", u"HtmlID"}));
}

// A refused call must leave the list able to be switched on: the good call follows the bad one on
// the same control.
TEST_F(ListAutomationTest, SwitchingOnNeedsAParentAndADocument) {
    EXPECT_EQ(list_->SetAutomationProperties(app_.Get(), nullptr, BSTR(u"5*s_1_l"), nullptr), E_INVALIDARG);
    ComPtr<IKXAutomation> parent;
    ASSERT_EQ(SwitchOn(), S_OK);
    ASSERT_EQ(list_->GetParent(parent.Receive()), S_OK);
    // The recorder is converted to IKXAutomation before the addresses are compared, because a base
    // class inside an object can lie at another address than the object itself.
    EXPECT_EQ(static_cast<void*>(parent.Get()), static_cast<IKXAutomation*>(parent_.Get()));
    ComPtr<IKXAutomation> child;
    // The child is the in-place editor, whatever type and name are asked.
    ASSERT_EQ(list_->GetChild(OBJTYPE_LISTCONTROL, BSTR(u""), child.Receive()), S_OK);
    ASSERT_TRUE(child);
    ASSERT_TRUE(list_->CellEditor());
    EXPECT_EQ(child.Get(), list_->CellEditor()->Automation());
    VARIANT result;
    EXPECT_EQ(list_->HandleAutoRequest(REQID_SETFOCUS, VARIANT(), &result), S_OK);
    EXPECT_EQ(VT_EMPTY, result.vt());
}

// What a gesture leaves behind: the owner's events, the records and the active cell.
struct Outcome {
    std::vector<EVENTTYPE> events;
    std::vector<treetest::RecordingApp::ListRecord> records;
    int32_t row = -1;
    int32_t col = -1;
    // Compares all four members, so two outcomes are equal only if the events and the records
    // agree in order and number and the same cell ends up active.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// A grid of four rows and two columns with automation on, for tests that compare or check gestures
// one after another. The usual round is Reset, then one gesture or request, then Finish; without
// the Reset the outcome would also hold what earlier steps left.
class ListReplayTest : public ListAutomationTest {
protected:
    void SetUp() override {
        Fill({100, 100}, 4);
        ASSERT_EQ(SwitchOn(), S_OK);
    }
    // Each gesture starts from the first cell active, nothing recorded and nothing told.
    void Reset() {
        // Moving the active cell can itself raise events and records, so the clearing comes last.
        // The clock moves on before that, so that a click from the previous round can't pair with
        // the next one into a double click and a sort still waiting runs now.
        VARIANT_BOOL done = VARIANT_FALSE;
        list_->SetActiveCell(1, 1, 0, &done);
        driver_.Advance(1000);
        owner_->events.clear();
        app_->listRecords.clear();
        app_->timerNotes.clear();
    }
    Outcome Finish() {
        // Input still queued is handled first, and only then does the clock move, so that timers
        // started by that input run out too. The result is a copy, and the recorders keep their
        // contents until the next Reset.
        driver_.PumpUntilIdle();
        // A heading click sorts once the double-click time has passed.
        driver_.Advance(1000);
        return {owner_->Types(), app_->listRecords, list_->GetActiveRowIndex(),
                list_->GetActiveColumnIndex()};
    }
    POINT Indicator(int32_t row) const {
        // One pixel left of where the columns start and two below the row's top, which is in the
        // strip beside the cells. The row counts from 0, and the position is read at each call
        // because rows can move.
        return {list_->GetColumnsStartX() - 1, list_->Rows()[static_cast<size_t>(row)].y + 2};
    }
};

// Each case is done twice from the same start, once with mouse and keys and once as a request, and
// the two outcomes must be equal. No expected events are written down, so a change in what a click
// raises passes as long as the replay changes with it.
TEST_F(ListReplayTest, AReplayGivesWhatTheUsersGestureGives) {
    // The second argument of REQID_SELECTROW says how the row was clicked: 1 is matched by a click
    // with Control held, 3 by a double click. Rows in the arguments count from 0, as they do for
    // Indicator.
    const struct {
        const char* what;
        AUTO_REQID request;
        VARIANT args;
        std::function<void()> gesture;
    } cases[] = {
        {"focus", REQID_SETFOCUS, Args({}),
         [&] {
             driver_.Click(ListWindow(), {1, 1});
         }},
        {"row focus", REQID_SETROWFOCUS, Args({VARIANT(int32_t{2})}),
         [&] { driver_.Click(ListWindow(), Indicator(2)); }},
        {"control select", REQID_SELECTROW, Args({VARIANT(int32_t{3}), VARIANT(int32_t{1})}),
         [&] {
             // The key is down for the whole click and released within the gesture; a key left
             // down would change the clicks of later cases.
             driver_.KeyDown(VK_CONTROL);
             driver_.Click(ListWindow(), Indicator(3));
             driver_.KeyUp(VK_CONTROL);
         }},
        {"double click", REQID_SELECTROW, Args({VARIANT(int32_t{1}), VARIANT(int32_t{3})}),
         [&] { driver_.DoubleClick(ListWindow(), Indicator(1)); }},
        {"cell focus", REQID_SETCELLFOCUS, Args({VARIANT(u"Col2"), VARIANT(int32_t{2})}),
         [&] {
             // The layout is read when the gesture runs, not when the table is built. Two pixels
             // in from the corner is inside the cell at index 2 of the rows, in the second column.
             const KXListColumn& column = list_->Columns()[1];
             driver_.Click(ListWindow(), {column.x + 2, list_->Rows()[2].y + 2});
         }},
        {"sort", REQID_SORTCOLUMN, Args({VARIANT(u"Col2")}),
         [&] { driver_.Click(ListWindow(), HeadingPoint(1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        c.gesture();
        const Outcome byUser = Finish();
        // Guards the comparison: a gesture that hit nothing would otherwise equal a replay that
        // did nothing.
        EXPECT_FALSE(byUser.events.empty());

        Reset();
        VARIANT result;
        ASSERT_EQ(S_OK, list_->HandleAutoRequest(c.request, c.args, &result));
        // Checked before Finish pumps or moves the clock, so both notes must exist by the time the
        // request returns. One 0 followed by one 1 means a single bracket, opened and closed.
        EXPECT_EQ((std::vector<int16_t>{0, 1}), app_->timerNotes)
            << "the replay runs inside the timer bracket";
        EXPECT_EQ(byUser, Finish());
    }
}

// The records name the column by its name and the row from 0, so the first row is written as
// Row|0. The expected lists are complete and ordered: a record too many fails as much as a missing
// one.
TEST_F(ListReplayTest, RecordsOfClicksOnTheActiveRowAndOnOthers) {
    using Record = treetest::RecordingApp::ListRecord;
    Reset();
    const KXListColumn& second = list_->Columns()[1];
    driver_.Click(ListWindow(), {second.x + 2, list_->Rows()[0].y + 2});
    // The in-place editor records its own focus leaving before the list's records and coming back after them.
    EXPECT_EQ((std::vector<Record>{{REQID_CLEARFOCUS, OBJTYPE_CONTROL, u""},
                                   {REQID_NULL, OBJTYPE_LISTCONTROL, u""},
                                   {REQID_SETCELLFOCUS, OBJTYPE_LISTCONTROL, u"ColumnName|Col2|Row|0"},
                                   {REQID_SETFOCUS, OBJTYPE_CONTROL, u""}}),
              Finish().records)
        << "a cell of the active row";

    // Reset made the first row active again, so the fourth is now another row. The click therefore
    // records a row selection with its key, Row|3|KeyDown|Shift, where the click on the active row
    // recorded REQID_NULL; the cell focus follows in both.
    Reset();
    driver_.KeyDown(VK_SHIFT);
    driver_.Click(ListWindow(), {second.x + 2, list_->Rows()[3].y + 2});
    driver_.KeyUp(VK_SHIFT);
    EXPECT_EQ((std::vector<Record>{{REQID_CLEARFOCUS, OBJTYPE_CONTROL, u""},
                                   {REQID_SELECTROW, OBJTYPE_LISTCONTROL, u"Row|3|KeyDown|Shift"},
                                   {REQID_SETCELLFOCUS, OBJTYPE_LISTCONTROL, u"ColumnName|Col2|Row|3"},
                                   {REQID_SETFOCUS, OBJTYPE_CONTROL, u""}}),
              Finish().records);

    Reset();
    driver_.DoubleClick(ListWindow(), HeadingPoint(0));
    // Only the last record is compared, which leaves open what the single clicks within the double
    // click record. A heading belongs to no row, so its record carries Row|-1.
    const std::vector<Record> heading = Finish().records;
    ASSERT_FALSE(heading.empty());
    EXPECT_EQ((Record{REQID_DOUBLE_CLICK, OBJTYPE_LISTCONTROL, u"Row|-1|ColumnName|Col1|Area|H_COLHEAD"}),
              heading.back());
}

// Each request here must leave the owner without an event, whether it is refused or, like
// REQID_EXPANDITEM, accepted and ignored. Row 4 is the first index out of range, as the four rows
// are 0 to 3. The two scroll requests fail differently: 2 is a bad argument, while 0 is refused
// with OLE_E_STATIC for want of a bar.
TEST_F(ListReplayTest, RequestsWithBadArgumentsOrWithoutTheirScrollBarAreRefused) {
    const struct {
        AUTO_REQID request;
        VARIANT args;
        HRESULT expected;
    } cases[] = {
        {REQID_SCROLLUP, Args({VARIANT(int32_t{2})}), E_INVALIDARG},
        {REQID_SCROLLDOWN, Args({VARIANT(int32_t{0})}), OLE_E_STATIC},  // no vertical scroll bar
        {REQID_SETROWFOCUS, Args({VARIANT(int32_t{4})}), E_INVALIDARG},
        {REQID_SORTCOLUMN, Args({VARIANT(u"Nope")}), E_INVALIDARG},
        {REQID_DRILLDOWNCOL, Args({VARIANT(u"Col1"), VARIANT(int32_t{0})}), E_INVALIDARG},  // no link
        {SETCELREQID_LVALUE, Args({}), OLE_E_STATIC},
        {REQID_EXPANDITEM, Args({}), S_OK},  // not the list's: nothing done
    };
    testsupport::AssertRecorder asserts;
    for (const auto& c : cases) {
        Reset();
        VARIANT result;
        EXPECT_EQ(c.expected, list_->HandleAutoRequest(c.request, c.args, &result)) << c.request;
        // Finish pumps and moves the clock before the events are read, so a click or sort that
        // arrives late is caught as well.
        EXPECT_TRUE(Finish().events.empty()) << c.request;
    }
    // With a bar in place a scroll down goes through, which shows that the refusal above came from
    // the missing bar.
    ASSERT_EQ(S_OK, list_->UpdateVScrollbar(2, 4, 1));
    Reset();
    VARIANT result;
    EXPECT_EQ(S_OK, list_->HandleAutoRequest(REQID_SCROLLDOWN, Args({VARIANT(int32_t{1})}), &result));
    EXPECT_EQ(std::vector<EVENTTYPE>{EVENT_ONVSCROLL}, Finish().events);
    // The event's data is a plain string, so it is read directly and not through Elements().
    // Finish copied the event types only, and the recorder still holds the event.
    EXPECT_EQ(u"last", owner_->events.at(0).data.bstrVal().Text());
    // The page buttons go with the bar: a page replayed then has nothing to click.
    ASSERT_EQ(S_OK, list_->UpdateVScrollbar(-1, 0, 0));
    for (const AUTO_REQID request : {REQID_NEXTROWSET, REQID_PREVROWSET}) {
        Reset();
        EXPECT_EQ(E_INVALIDARG, list_->HandleAutoRequest(request, Args({}), &result)) << request;
        EXPECT_TRUE(Finish().events.empty()) << request;
    }
}

// A drill-down replayed scrolls to the column by its place among the columns, however wide the columns
// before it, and clicks the link it names; a link with no text to click is an error, not a click elsewhere.
TEST_F(ListAutomationTest, ADrillDownClicksTheLinkItNamesOrAnswersAnError) {
    // The four columns before Col5 put its left edge 40000 pixels from the start of the first,
    // beyond 32767, the most a signed 16-bit scroll position can hold. Going by the column's place
    // avoids that limit. Each of the wide columns also overfills the 500 pixel window, so reaching
    // another column takes a scroll.
    Fill({10000, 10000, 10000, 10000, 10000, 100}, 3);
    ASSERT_EQ(list_->SetCellValue(1, 1, BSTR(u"Near"), 1, VARIANT(), BSTR(u"")), S_OK);
    ASSERT_EQ(list_->SetCellValue(2, 5, BSTR(u"Far"), 1, VARIANT(), BSTR(u"")), S_OK);
    // A link whose text is empty: the cell is there and can be scrolled to, but offers nothing to
    // click.
    ASSERT_EQ(list_->SetCellValue(3, 2, BSTR(u""), 1, VARIANT(), BSTR(u"")), S_OK);
    ASSERT_EQ(SwitchOn(), S_OK);
    Paint();
    testsupport::AssertRecorder asserts;
    const struct {
        const char* what;
        std::u16string_view column;
        int32_t row;
        HRESULT expected;
        std::u16string clicked;  // the link's text the owner is told of; empty: no link clicked
    } cases[] = {
        {"in view", u"Col1", 0, S_OK, u"Near"},
        {"out of view", u"Col5", 1, S_OK, u"Far"},
        {"no text", u"Col2", 2, OLE_E_STATIC, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The scroll position is not reset between cases, so the last one starts from wherever the
        // drill-down on Col5 left the list.
        owner_->events.clear();
        VARIANT result;
        EXPECT_EQ(c.expected, list_->HandleAutoRequest(REQID_DRILLDOWNCOL,
                                                       Args({VARIANT(c.column), VARIANT(c.row)}), &result));
        driver_.PumpUntilIdle();
        const std::vector<FiredEvent> links = owner_->Of(EVENT_ONCLICKLINK);
        if (c.clicked.empty()) {
            EXPECT_TRUE(links.empty());
            continue;
        }
        ASSERT_EQ(links.size(), 1u);
        // The request counts rows from 0 and the event from 1. Element 0 of the event is the row
        // and element 2 the link's text, so a click on the wrong link fails even if it lands in
        // the right row.
        EXPECT_EQ(links[0].Int(0), c.row + 1);
        EXPECT_EQ(links[0].Text(2), c.clicked);
    }
}

// The sort, row focus, row select and double click replayed act on what they name: a heading scrolled into
// view first, a row that the list shows. A row below the list's window is not there to click: the request
// answers an error and the owner hears of no click.
TEST_F(ListAutomationTest, ReplaysClickWhatTheyNameOrAnswerAnError) {
    // The columns take 1200 pixels of a 500 pixel window, so the first and last can't both be in
    // view, and twelve rows run past its height of 200.
    Fill({300, 300, 300, 300}, 12);
    ASSERT_EQ(SwitchOn(), S_OK);
    const int32_t below = 11;
    // Without this the refusals expected below would say nothing: a shorter row height could bring
    // the last row into the window and make it clickable.
    ASSERT_GE(list_->Rows()[static_cast<size_t>(below)].y, height_) << "the last row lies below the window";
    testsupport::AssertRecorder asserts;
    // Requests count rows from 0 while events count from 1: a focus on row 2 is heard as 3, a
    // double click on row 1 as 2.
    const struct {
        const char* what;
        AUTO_REQID request;
        VARIANT args;
        HRESULT expected;
        EVENTTYPE heard;  // the event that names what was clicked; EVENT_NULL: no click at all
        int32_t named;    // the 1-based column or row it names
    } cases[] = {
        {"sort by a column scrolled off to the left", REQID_SORTCOLUMN, Args({VARIANT(u"Col1")}), S_OK,
         EVENT_ONCLICKSORT, 1},
        {"sort by a column off to the right", REQID_SORTCOLUMN, Args({VARIANT(u"Col4")}), S_OK,
         EVENT_ONCLICKSORT, 4},
        {"focus on a row shown", REQID_SETROWFOCUS, Args({VARIANT(int32_t{2})}), S_OK, EVENT_ONCLICK, 3},
        {"focus on a row below", REQID_SETROWFOCUS, Args({VARIANT(below)}), OLE_E_STATIC, EVENT_NULL, 0},
        {"select a row below", REQID_SELECTROW, Args({VARIANT(below), VARIANT(int32_t{1})}), OLE_E_STATIC,
         EVENT_NULL, 0},
        {"double click on a row below", REQID_DOUBLE_CLICK, Args({VARIANT(below)}), OLE_E_STATIC, EVENT_NULL,
         0},
        {"double click on a row shown", REQID_DOUBLE_CLICK, Args({VARIANT(int32_t{1})}), S_OK,
         EVENT_ONDBLCLKROW, 2},
        {"focus on a cell below", REQID_SETCELLFOCUS, Args({VARIANT(u"Col2"), VARIANT(below)}), OLE_E_STATIC,
         EVENT_NULL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list scrolled right, so that the first column is out of view.
        list_->ScrollLeftEdge();
        for (int step = 0; step < 2; ++step)
            platform::SendMessage(ListWindow(), WM_HSCROLL, SB_LINERIGHT, 0);
        Paint();
        // Lets the double-click time of the previous case's click pass, so that the next click
        // counts as a first one. The events and asserts are cleared after this, because painting
        // and timers may add some.
        driver_.Advance(1000);
        owner_->events.clear();
        asserts.Clear();
        VARIANT result;
        EXPECT_EQ(c.expected, list_->HandleAutoRequest(c.request, c.args, &result));
        driver_.PumpUntilIdle();
        driver_.Advance(1000);  // a heading click sorts once the double-click time has passed
        if (c.heard == EVENT_NULL) {
            EXPECT_TRUE(owner_->Of(EVENT_ONCLICK).empty()) << "nothing is clicked";
            // The asserts were cleared for this case, so the message must come from this request.
            // It speaks of a cell for the row requests too.
            EXPECT_TRUE(asserts.Saw("The list's cell couldn't be scrolled into view to be clicked."));
            continue;
        }
        const std::vector<FiredEvent> heard = owner_->Of(c.heard);
        // Exactly one event: a replay that clicked twice would fail here even if both clicks hit
        // the right target.
        ASSERT_EQ(1u, heard.size());
        EXPECT_EQ(c.named, heard[0].Int(0));
    }
}

// The node replay clicks the active row's node, scrolled back into view first: a row bound while its
// first column was out of view, whose node was never drawn.
TEST_F(ListAutomationTest, AHierarchyNodeReplayClicksTheNodeOutOfView) {
    // Set before Fill, so the rows are made in a list that is already hierarchical.
    ASSERT_EQ(list_->SetAttribute(JLC_ATTR_HIERARCHY, VARIANT(VARIANT_TRUE)), S_OK);
    Fill({400, 400, 400}, 2);
    ASSERT_EQ(SwitchOn(), S_OK);
    for (int step = 0; step < 2; ++step)
        platform::SendMessage(ListWindow(), WM_HSCROLL, SB_LINERIGHT, 0);
    Paint();
    // Confirms that the two scroll steps took the first column, 400 pixels wide, out of view. The
    // third row is added only after this, so its node has had no chance to be drawn.
    ASSERT_FALSE(list_->IsColumnShown(0));
    ASSERT_EQ(list_->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{3})), S_OK);
    ASSERT_EQ(list_->SetCellValue(3, 1, BSTR(u"Parent"), 0, VARIANT(), BSTR(u"")), S_OK);
    // This call counts the row from 0 and the calls around it from 1, so 2 here and 3 there are
    // the same row. The 42 comes back as the first element of the click event, which shows whose
    // node was clicked.
    ASSERT_EQ(list_->SetHierarchyInfo(2, BSTR(u"3"), BSTR(u"1"), 1, 0, 42), S_OK);
    ASSERT_EQ(list_->put_ActiveRow(3), S_OK);
    Paint();
    owner_->events.clear();
    VARIANT result;
    // The request carries no row: it acts on the active one, set above.
    EXPECT_EQ(S_OK, list_->HandleAutoRequest(REQID_CLICKHIERARCHYNODE, Args({}), &result));
    driver_.PumpUntilIdle();
    const std::vector<FiredEvent> nodes = owner_->Of(EVENT_ONCLICKHIER);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].Int(0), 42);
}

// Switching on succeeds even though the page has no element with the list's id; only the replay
// answers the error.
TEST_F(ListAutomationTest, AReplayWithoutTheListsElementDoesNothing) {
    Fill({100}, 2);
    page_.Document(u"_zorclient._zormsg").Body()->SetInnerHtml(u"<div id='other'></div>");
    testsupport::AssertRecorder asserts;
    ASSERT_EQ(SwitchOn(), S_OK);
    owner_->events.clear();
    VARIANT result;
    EXPECT_EQ(OLE_E_STATIC,
              list_->HandleAutoRequest(REQID_SETROWFOCUS, Args({VARIANT(int32_t{1})}), &result));
    EXPECT_TRUE(asserts.Saw("List control HTMLElement not found or is NULL."));
    // Pumped first, so that a click left in the queue would show up in the events.
    driver_.PumpUntilIdle();
    EXPECT_TRUE(owner_->events.empty());
    // Not even the opening note is there: the replay gives up before it enters the timer bracket,
    // so no bracket is left open.
    EXPECT_TRUE(app_->timerNotes.empty());
}

}  // namespace
}  // namespace listtest
