// Moving through records and adding them: a form's row counter and fields as the playbar steps through
// the accounts, and a new record started with a list's New button, edited in place, then saved or taken
// back.
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "fieldctrl/genctrl.h"
#include "lists/listcelleditor.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "views/axapplet.h"

namespace acceptance {
namespace {

constexpr char kWalkForm[] = "Account Walkthrough Form Applet";
constexpr char kPlaybar[] = "Account Playbar Applet";
constexpr char16_t kContacts[] = u"Contact List Applet";

class RowsTest : public SessionTest {
protected:
    // The text of an applet's row counter, as the page shows it beside the applet's title.
    std::string Counter(const char* applet) {
        IAxView* view = Session().Application()->GetMainView();
        auto* shown =
            view ? dynamic_cast<CKXAxApplet*>(view->GetApplet(platform::FromUtf8(applet))) : nullptr;
        return shown ? platform::ToUtf8(shown->GetRowCounter()) : "<no applet>";
    }

    // A column of the store's accounts in the order the walk goes, the record at a place counted from 1.
    std::string Account(const char* column, int64_t place) {
        return QueryText(std::string("SELECT ") + column +
                         " FROM accounts ORDER BY name, id LIMIT 1 OFFSET " + std::to_string(place - 1));
    }
};

// The query form shows no record, and both counters say so over the empty form; Cancel Query brings the
// records, and their count, back.
TEST_F(RowsTest, TheQueryFormCountsNoRecordsUntilTheQueryIsCancelled) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
invoke "Account Form Applet" NewQuery
)"));
    EXPECT_EQ(Counter("Account List Applet"), "No Records");
    EXPECT_EQ(Counter("Account Form Applet"), "No Records");
    EXPECT_TRUE(LooksLikeReference("rows_query_form"));
    ASSERT_TRUE(Play("invoke \"Account Form Applet\" UndoQuery\n"));
    const std::string total = std::to_string(QueryInt("SELECT count(*) FROM accounts"));
    EXPECT_EQ(Counter("Account List Applet"), "1 - 10 of " + total);
    EXPECT_EQ(Counter("Account Form Applet"), "1 of " + total);
}

// Each step of the playbar moves the form to the next, the previous or the last account; the form shows
// that account's fields and both applets count it ("2 of 1000").
TEST_F(RowsTest, ThePlaybarStepsTheFormAndItsRowCounterTogether) {
    const int64_t total = QueryInt("SELECT count(*) FROM accounts");
    ASSERT_TRUE(Play(R"(
goto-view "Account Walkthrough View"
wait-view "Account Walkthrough View"
)"));
    struct Case {
        const char* button;  // empty: the view as it opens
        int64_t place;
    };
    const Case cases[] = {
        {"", 1},
        {"NextButton", 2},
        {"NextButton", 3},
        {"PreviousButton", 2},
        {"LastButton", total},
        {"PreviousButton", total - 1},
        {"NextButton", total},
    };
    for (const Case& c : cases) {
        const std::string step = *c.button ? std::string(c.button) : "(opened)";
        if (*c.button) {
            ASSERT_TRUE(Play("click \"" + std::string(kPlaybar) + "\" " + c.button)) << step;
        }
        const std::string counted = std::to_string(c.place) + " of " + std::to_string(total);
        EXPECT_EQ(Counter(kWalkForm), counted) << step;
        EXPECT_EQ(Counter(kPlaybar), counted) << step;
        EXPECT_EQ(Shown(kWalkForm, "Name"), Account("name", c.place)) << step;
        EXPECT_EQ(Shown(kWalkForm, "Location"), Account("location", c.place)) << step;
    }
}

// An edit of the form goes to the store before the playbar jumps to the last account.
TEST_F(RowsTest, ThePlaybarSavesTheFormsEditBeforeItJumpsToTheLast) {
    const std::string firstId = Account("id", 1);
    ASSERT_TRUE(Play(R"(
goto-view "Account Walkthrough View"
wait-view "Account Walkthrough View"
click "Account Walkthrough Form Applet" Name
key Tab
type "Harbour West"
click "Account Playbar Applet" LastButton
)"));
    EXPECT_EQ(QueryText("SELECT location FROM accounts WHERE id = " + firstId), "Harbour West");
    EXPECT_EQ(Shown(kWalkForm, "Name"), Account("name", QueryInt("SELECT count(*) FROM accounts")));
}

// New on the list of contacts: an empty row comes in at the top with its first cell open for typing;
// what the user types there and saves with Enter is stored, and the list shows it.
TEST_F(RowsTest, NewOnAListOpensAnEmptyRowThatEnterSaves) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    const int64_t contacts = QueryInt("SELECT count(*) FROM contacts");
    const std::vector<std::string> before = Column(kContacts, 0);
    ASSERT_TRUE(Play(R"(click "Contact List Applet" NewButton)"));
    CKXBriskList& list = Grid(kContacts);
    EXPECT_EQ(Column(kContacts, 0).at(0), "");
    EXPECT_EQ(Column(kContacts, 0).at(1), before.at(0));
    EXPECT_EQ(list.GetActiveRowIndex(), 0);
    EXPECT_EQ(list.GetActiveColumnIndex(), 0);
    ASSERT_NE(list.CellEditor(), nullptr);
    EXPECT_TRUE(list.CellEditor()->HasFocusWithin());
    EXPECT_TRUE(LooksLikeReference("rows_new_list_row"));

    ASSERT_TRUE(Play(R"(
type "Zeller"
key Tab
type "Erin"
key Enter
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts"), contacts + 1);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE last_name = 'Zeller' AND first_name = 'Erin'"),
              1);
    EXPECT_EQ(Column(kContacts, 0).at(0), "Zeller");
    EXPECT_EQ(Column(kContacts, 1).at(0), "Erin");
}

// A new row given up, by Escape or by the Undo Record or Reset Record the page's script runs, leaves nothing
// in the store and the list as it was. The cell editor goes with the row: none opens on the contact that
// moves up into its place.
TEST_F(RowsTest, EscapeTakesANewListRowBack) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    const int64_t contacts = QueryInt("SELECT count(*) FROM contacts");
    const std::vector<std::string> before = Column(kContacts, 0);
    for (const char* undo : {"key Escape", "invoke \"Contact List Applet\" UndoRecord",
                             "invoke \"Contact List Applet\" ResetRecord"}) {
        SCOPED_TRACE(undo);
        ASSERT_TRUE(Play(R"(
click "Contact List Applet" NewButton
type "Discarded"
)"));
        ASSERT_TRUE(Play(undo));
        EXPECT_EQ(Column(kContacts, 0), before);
        CKXBriskList& list = Grid(kContacts);
        EXPECT_EQ(list.GetActiveRowIndex(), 0);
        EXPECT_EQ(list.GetActiveColumnIndex(), -1);
        ASSERT_NE(list.CellEditor(), nullptr);
        EXPECT_FALSE(list.CellEditor()->HasFocusWithin());
        EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts"), contacts);
        EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE last_name = 'Discarded'"), 0);
    }
}

}  // namespace
}  // namespace acceptance
