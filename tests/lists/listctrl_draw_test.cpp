// What the list draws: row colours by state, cell texts, headings, hierarchy glyphs and style keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/axuiproperty.h"
#include "list_fixture.h"
#include "platform/gdi/recording.h"
#include "platform/page/document.h"
#include "platform/page/style.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/page_fixture.h"
#include "support/ui_properties.h"

namespace listtest {
namespace {

// Fixture that checks a paint in three ways: through the text operations a recorder collects,
// through pixels of a window snapshot, and through the positions and flags that painting leaves in
// the list's rows and cells. Its tests set up the content and call Paint (directly or through
// PaintRecorded) before they read a result, because the geometry they compare comes from the list
// itself.
class ListDrawing : public ListFixture {
protected:
    // Paints with a recorder on and answers the texts drawn.
    std::vector<platform::DrawOperation> PaintRecorded() {
        // The recorder is attached for a single Paint and detached before its calls are read, so
        // texts from earlier or later paints cannot slip into the answer.
        auto recorder = std::make_shared<platform::DrawingRecorder>();
        platform::RecordWindowDrawing(ListWindow(), recorder);
        Paint();
        platform::RecordWindowDrawing(ListWindow(), nullptr);
        std::vector<platform::DrawOperation> texts = recorder->Calls("ExtTextOut");
        // DrawText calls are appended after the ExtTextOut calls, so the result is not in drawing
        // order. Search it by text, not by position.
        for (const auto& op : recorder->Calls("DrawText"))
            texts.push_back(op);
        return texts;
    }
    // Compares the whole string of one operation. A text that is only part of a longer drawn
    // string, or is drawn in two pieces, does not count.
    static bool Drew(const std::vector<platform::DrawOperation>& texts, std::u16string_view text) {
        return std::any_of(texts.begin(), texts.end(), [&](const auto& op) { return op.text == text; });
    }
    COLORREF Pixel(POINT point) {
        const auto snapshot = platform::SnapshotWindow(ListWindow());
        // CLR_INVALID has its high byte set and so equals no RGB() value: a failed snapshot shows
        // up as a colour mismatch.
        return snapshot ? snapshot->GetPixel(point.x, point.y) : CLR_INVALID;
    }
};

TEST_F(ListDrawing, ActiveRowColourFollowsTheFocus) {
    Fill({100, 100}, 3);
    VARIANT_BOOL done = VARIANT_FALSE;
    // Rows and columns count from 1 here, so this is Rows()[1] and Columns()[0]; the sampled
    // column, Columns()[1], is the other cell of the same row.
    list_->SetActiveCell(2, 1, 0, &done);
    // Beside the editor, which covers the active cell.
    const KXListColumn& column = list_->Columns()[1];
    const POINT inActive{column.x + column.width - 10, list_->Rows()[1].y + 3};
    const POINT inOther{column.x + column.width - 10, list_->Rows()[0].y + 3};
    list_->put_HasFocus(1);
    Paint();
    EXPECT_EQ(RGB(224, 224, 163), Pixel(inActive));
    EXPECT_EQ(RGB(240, 240, 240), Pixel(inOther));
    list_->put_HasFocus(0);
    Paint();
    EXPECT_EQ(RGB(248, 248, 210), Pixel(inActive));
}

TEST_F(ListDrawing, CellTexts) {
    Fill({100, 100}, 4);
    list_->SetListColDef(2, BSTR(u"Secret"), BSTR(u"password"));
    list_->SetCellValue(1, 2, BSTR(u""), 0, VARIANT(), BSTR(u""));
    // The value is empty and only the last argument has text. It must be drawn readable although
    // the column is a password column.
    list_->SetCellValue(2, 2, BSTR(u""), 0, VARIANT(), BSTR(u"Required"));
    list_->SetCellValue(3, 1, BSTR(u"a\r\nb"), 0, VARIANT(), BSTR(u""));
    list_->SetCellValue(4, 1, BSTR(u"c\td"), 0, VARIANT(), BSTR(u""));
    // Overwrites the empty value set above for the same cell. Seven characters are drawn as five
    // asterisks, so the mask does not give away the length.
    list_->SetCellValue(1, 2, BSTR(u"hunter2"), 0, VARIANT(), BSTR(u""));
    const auto again = PaintRecorded();
    EXPECT_TRUE(Drew(again, u"*****"));
    EXPECT_FALSE(Drew(again, u"hunter2"));
    EXPECT_TRUE(Drew(again, u"Required"));
    // The pair \r\n becomes one space, not two; the tab in the next check becomes one space as
    // well.
    EXPECT_TRUE(Drew(again, u"a b"));
    EXPECT_TRUE(Drew(again, u"c d"));
}

TEST_F(ListDrawing, WideCentredHeadingStartsAtTheColumnsLeftEdge) {
    int32_t col = 0;
    list_->AddColumn(BSTR(u"A heading much wider than its column"), BSTR(u"text"), 0, BSTR(u"center"), 0,
                     BSTR(u""), 1, 40, BSTR(u"n"), 0, &col);
    // The last column is stretched to fill the list, so a second column has to follow to keep the
    // first one 40 wide and its heading too wide.
    list_->AddColumn(BSTR(u"Next"), BSTR(u"text"), 0, BSTR(u"center"), 0, BSTR(u""), 1, 100, BSTR(u"m"), 0,
                     &col);
    const auto texts = PaintRecorded();
    const auto heading = std::find_if(texts.begin(), texts.end(), [](const auto& op) {
        return op.text == u"A heading much wider than its column";
    });
    ASSERT_NE(texts.end(), heading);
    // Centring a text wider than its column would give a start left of the column; the expected
    // start is one pixel inside the left edge instead.
    EXPECT_EQ(list_->Columns()[0].x + 1, heading->point.x);
}

TEST_F(ListDrawing, HierarchyGlyphsComeBeforeTheText) {
    list_->SetAttribute(JLC_ATTR_HIERARCHY, VARIANT(VARIANT_TRUE));
    Fill({300}, 3);
    // The row counts from 0 here, unlike in SetCellValue. In these three rows the glyph count is
    // one more than the length of the third argument: "01" gives 3, "" gives 1, "00" gives 3.
    list_->SetHierarchyInfo(0, BSTR(u"2.1"), BSTR(u"01"), 1, 1, 5);
    list_->SetHierarchyInfo(1, BSTR(u"3"), BSTR(u""), 0, 0, 6);
    list_->SetHierarchyInfo(2, BSTR(u"1.2.0"), BSTR(u"00"), 1, 0, 7);
    Paint();
    const int x = list_->Columns()[0].x;
    struct Case {
        int row, glyphs;
        bool collapsed;
    } cases[] = {{0, 3, false}, {1, 1, false}, {2, 3, true}};
    for (const Case& c : cases) {
        const KXListRow& row = list_->Rows()[static_cast<size_t>(c.row)];
        // Each glyph takes 18 pixels, with 3 before the first and 3 after the last: three glyphs
        // put the text at x + 60, one glyph at x + 24.
        EXPECT_EQ(x + 3 + 18 * c.glyphs + 3, row.cells[0].textX) << c.row;
        EXPECT_EQ(c.collapsed, row.hierarchy.drawnCollapsed) << c.row;
    }
    EXPECT_TRUE(list_->Rows()[0].hierarchy.nodeDrawn);
    EXPECT_FALSE(list_->Rows()[1].hierarchy.nodeDrawn);
}

TEST_F(ListDrawing, StyleKeysOfTheSheet) {
    struct Case {
        std::u16string_view css;
        COLORREF color;
        int rowHeight;
    } cases[] = {
        {u".clsJLCMain { JCOLOR: #FF0000; JHEIGHT-ROW: 30px }", RGB(255, 0, 0), 30},
        {u".clsJLCMain { JCOLOR: reddish; JHEIGHT-ROW: -4 }", RGB(0, 0, 0), -4},
    };
    for (const Case& c : cases) {
        // Style values live outside the list, so they are reset in each pass; otherwise the red of
        // the first sheet could hide what the second one does with "reddish".
        testsupport::ResetUIProperties();
        testsupport::PageFixture page;
        platform::Document& document = page.Document(u"");
        document.AddStyleSheet(u"css/karvel.css", c.css);
        ASSERT_TRUE(CKXAxUIProperty::LoadStyleSheet(document.StyleSheets().back()));
        platform::ComPtr<CKXBriskList> list;
        // The list is created after the sheet is loaded, and its style is read without a window.
        // An unknown colour word ends as black, while a negative row height is kept as it is.
        ASSERT_EQ(S_OK, platform::CreateComObject(&list));
        EXPECT_EQ(c.color, list->Style().color);
        EXPECT_EQ(c.rowHeight, list->Style().rowHeight);
    }
    // Checked after the loop, when the list and the page of each pass have been destroyed, the
    // list first.
    testsupport::ExpectNoApplicationLeft();
}

}  // namespace
}  // namespace listtest
