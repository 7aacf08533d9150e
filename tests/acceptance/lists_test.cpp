// The list applets: a cell edited in place, the records sorted by a heading, a link drilled into, and a
// record dragged from one list onto another.
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "platform/ui/input.h"
#include "session_fixture.h"
#include "views/axlistapplet.h"

namespace acceptance {
namespace {

class ListsTest : public SessionTest {
protected:
    // The list control of a list applet of the view on show.
    CKXBriskList& Grid(std::u16string_view applet) {
        IAxView* view = Session().Application()->GetMainView();
        auto* list = view ? dynamic_cast<CKXAxListApplet*>(view->GetApplet(applet)) : nullptr;
        if (!list) throw std::runtime_error("no such list applet on show");
        platform::ComPtr<IKXBriskList> grid;
        (void)list->GetListCtrl(grid.Receive());
        if (!grid) throw std::runtime_error("the applet has no list control");
        return *static_cast<CKXBriskList*>(grid.Get());
    }

    // The texts a column of the list shows, row by row.
    std::vector<std::string> Column(std::u16string_view applet, size_t column) {
        std::vector<std::string> texts;
        for (const KXListRow& row : Grid(applet).Rows())
            texts.push_back(platform::ToUtf8(row.cells.at(column).value));
        return texts;
    }

    // A column of the store's rows, in the order a query gives them.
    std::vector<std::string> StoreColumn(const std::string& sql) {
        std::vector<std::string> texts;
        for (int64_t i = 0;; ++i) {
            std::string text = QueryText(sql + " LIMIT 1 OFFSET " + std::to_string(i));
            if (text.empty()) return texts;
            texts.push_back(std::move(text));
        }
    }
};

constexpr char16_t kAccounts[] = u"Account List Applet";

// The user edits cells in place. An existing record: a click on its city, the caret to the end, a
// word added and Enter, which writes the record (the editor open over the cell is pictured). A new
// record: its name typed, Tab to the next cell, its city typed, Tab, and a click on another row, which
// writes it. The list shows the values and the store holds them.
TEST_F(ListsTest, ValuesTypedInPlaceReachTheStore) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    const std::string name = Column(kAccounts, 0).at(1);
    const std::string city = QueryText("SELECT location FROM accounts WHERE name = '" + name + "'");
    ASSERT_TRUE(Play(R"(
click-cell "Account List Applet" 2 Location
key End
type " North"
)"));
    EXPECT_TRUE(LooksLikeReference("lists_in_place_editor"));
    ASSERT_TRUE(Play("key Enter"));
    EXPECT_EQ(Column(kAccounts, 1).at(1), city + " North");
    EXPECT_EQ(QueryText("SELECT location FROM accounts WHERE name = '" + name + "'"), city + " North");

    const int64_t accounts = QueryInt("SELECT count(*) FROM accounts");
    ASSERT_TRUE(Play(R"(
invoke "Account List Applet" NewRecord
click-cell "Account List Applet" 2 Name
type "Fjord Traders"
key Tab
type "Oslo"
key Tab
click-cell "Account List Applet" 4 Name
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts"), accounts + 1);
    EXPECT_EQ(QueryText("SELECT location FROM accounts WHERE name = 'Fjord Traders'"), "Oslo");
    EXPECT_EQ(Column(kAccounts, 0).at(1), "Fjord Traders");
    EXPECT_EQ(Column(kAccounts, 1).at(1), "Oslo");
}

}  // namespace
}  // namespace acceptance
