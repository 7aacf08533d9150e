// Editing a record in the Accounts form: the form's Save button writes the record to the store at once,
// the list of the same accounts above the form shows what was saved, and the account's detail view,
// reached through its tab, opens on the account just edited.
#include <optional>
#include <string>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "foundation/typelib/ikxbrisklist.h"
#include "platform/base/text.h"
#include "session_fixture.h"
#include "views/axcontrol.h"
#include "views/axlistapplet.h"

namespace acceptance {
namespace {

class FormEditTest : public SessionTest {
protected:
    // The text that the list applet's grid shows in its active row under the column of that name; nullopt
    // when there is no such list, column or active row.
    std::optional<std::u16string> ActiveListCell(std::u16string_view applet, std::u16string_view column) {
        IAxView* view = Session().Application() ? Session().Application()->GetMainView() : nullptr;
        auto* list = view ? dynamic_cast<CKXAxListApplet*>(view->GetApplet(applet)) : nullptr;
        CKXAxControl* control = list ? list->GetControl(column) : nullptr;
        platform::ComPtr<IKXBriskList> grid;
        int32_t row = 0;
        if (!control || FAILED(list->GetListCtrl(grid.Receive())) || !grid ||
            FAILED(grid->get_ActiveRow(&row)) || row < 1)
            return std::nullopt;
        BSTR text;
        if (FAILED(grid->GetCellValue(row, control->m_colNum, &text))) return std::nullopt;
        return std::u16string(text.Text());
    }
};

// Enter in a field the user left as shown writes nothing: the fields shown with the view hold the record's
// values, not changes. The Save button writes what the user typed at once.
TEST_F(FormEditTest, TheSaveButtonWritesTheRecordAtOnce) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click "Account Form Applet" City
)"));
    EXPECT_TRUE(RequestsDuring("key Enter").empty());
    ASSERT_TRUE(Play(kEditCity));
    ASSERT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name LIKE 'Summit%' AND city = 'Oslo'"), 0)
        << "a typed value must not reach the store before the record is saved";
    ASSERT_TRUE(Play(R"(
click "Account Form Applet" SaveButton
expect "Account Form Applet" City "Oslo"
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name LIKE 'Summit%' AND city = 'Oslo'"), 1);
}

TEST_F(FormEditTest, TheListAboveTheFormShowsTheSavedRecord) {
    // The list shows no city: the user also adds a word to the account's name, which it shows.
    ASSERT_TRUE(Play(std::string(kEditCity) + R"(
click "Account Form Applet" Name
key End
type " Nordic"
click "Account Form Applet" SaveButton
)"));
    const std::string name =
        QueryText("SELECT name FROM accounts WHERE name LIKE 'Summit% Nordic' AND city = 'Oslo'");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(ActiveListCell(u"Account List Applet", u"Name"), platform::FromUtf8(name));
}

TEST_F(FormEditTest, TheDetailViewOpensOnTheEditedAccount) {
    ASSERT_TRUE(Play(std::string(kEditCity) + R"(
click "Account Form Applet" SaveButton
goto-view "Account Detail View"
wait-view "Account Detail View"
)"));
    const std::string name =
        QueryText("SELECT name FROM accounts WHERE name LIKE 'Summit%' AND city = 'Oslo'");
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(Play("expect \"Account Entry Applet\" Name \"" + name + "\""));
}

}  // namespace
}  // namespace acceptance
