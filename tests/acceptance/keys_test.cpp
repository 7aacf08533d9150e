// What the user does from the keyboard and the menus beyond the applets' own buttons: the application's
// and the applets' accelerators, a barcode scanner typing between its begin and end keys, the commands of
// every kind the Query menu's sub menus hold, and the browser check that greets a browser lacking a
// setting the application needs.
#include <string>
#include <vector>

#include "browser_settings.h"
#include "fieldctrl/genctrl.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "platform/page/html_dom.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class KeysTest : public SessionTest {};

TEST_F(KeysTest, AcceleratorsMakeAndSaveARecordWhoseScannedCodeReachesItsField) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click "Account Form Applet" Name
key Ctrl+Alt+N
click "Account Form Applet" Name
type "Keyboard Traders"
key F9
type "10115"
key F10
)"));
    // The scan went to the postal code whole; none of its keys reached the name the caret is in.
    EXPECT_EQ(Shown("Account Form Applet", "Name"), "Keyboard Traders");
    EXPECT_EQ(Shown("Account Form Applet", "Postal Code"), "10115");
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name = 'Keyboard Traders'"), 0)
        << "nothing is stored before the user saves";

    ASSERT_TRUE(Play("key Ctrl+S"));
    EXPECT_EQ(
        QueryInt("SELECT count(*) FROM accounts WHERE name = 'Keyboard Traders' AND postal_code = '10115'"),
        1);
}

// A page's own object of the command manager's class takes the thread's keys over while it lives, and a
// step of keys says that no manager of the application took them; once it goes, the application's
// manager has its keys back, and they make and save a record as before.
TEST_F(KeysTest, ASecondCommandManagerGivesTheKeysBackWhenItGoes) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click "Account Form Applet" Name
)"));
    ASSERT_TRUE(
        Script(u"var view = top._zorclient._zorcontent._zorview.document;"
               u"var holder = view.createElement('div'); holder.id = 'k_second_holder';"
               u"holder.innerHTML = '<object id=\"k_second\" "
               u"classid=\"clsid:DAC3E96D-77EC-466A-A4CA-C74197BB38B9\"></object>';"
               u"view.body.appendChild(holder); ''"));
    const ::testing::AssertionResult whileItLives = Play("key Ctrl+Alt+N");
    EXPECT_FALSE(whileItLives);
    EXPECT_NE(std::string(whileItLives.message()).find("no command manager took the keys"), std::string::npos)
        << whileItLives.message();

    ASSERT_TRUE(
        Script(u"var view = top._zorclient._zorcontent._zorview.document;"
               u"view.body.removeChild(view.getElementById('k_second_holder')); ''"));
    ASSERT_TRUE(Play(R"(
click "Account Form Applet" Name
key Ctrl+Alt+N
click "Account Form Applet" Name
type "Second Manager Traders"
key Ctrl+S
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name = 'Second Manager Traders'"), 1);
}

// The class's key binds to the applet the user works in: here the list, where Escape takes the new row
// back.
TEST_F(KeysTest, TheRecordAppletKeyAddsARowToTheListAndEscapeTakesItBack) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click-cell "Account List Applet" 2 Location
)"));
    const std::vector<std::string> before = Column(u"Account List Applet", 0);
    const int64_t accounts = QueryInt("SELECT count(*) FROM accounts");

    ASSERT_TRUE(Play("key Ctrl+Alt+N"));
    const std::vector<std::string> added = Column(u"Account List Applet", 0);
    ASSERT_GE(added.size(), 3u);
    EXPECT_EQ(added[1], "") << "the new row comes before the row the user is in, empty";
    EXPECT_EQ(added[2], before[1]);
    EXPECT_EQ(Shown("Account Form Applet", "Name"), "") << "the form beside it shows the new record";

    ASSERT_TRUE(Play("key Escape"));
    EXPECT_EQ(Column(u"Account List Applet", 0), before);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts"), accounts);
}

// The keys the application gives its lists walk the records: the arrows a row, the page keys a page,
// and the list's scroll bar shows where each record stands among the thousand (at the top for the first,
// a tenth down for the others near it). Escape in a cell's editor takes back what was typed there and
// closes the editor, the row staying the record; nothing reaches the store.
TEST_F(KeysTest, TheListKeysWalkTheRecordsAndEscapeTakesBackTheCellAndClosesItsEditor) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click-cell "Account List Applet" 2 Location
)"));
    EXPECT_EQ(Grid(u"Account List Applet").VScrollState().pos, 10);
    const std::vector<std::string> names = Column(u"Account List Applet", 0);
    const std::vector<std::string> locations = Column(u"Account List Applet", 1);
    ASSERT_GE(names.size(), 4u);
    ASSERT_TRUE(Play(R"(
type "Old Town, "
key Escape
)"));
    EXPECT_EQ(Grid(u"Account List Applet").GetActiveRowIndex(), 1);
    EXPECT_EQ(Grid(u"Account List Applet").GetActiveColumnIndex(), -1) << "the editor is closed";
    EXPECT_EQ(Column(u"Account List Applet", 1), locations);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE location LIKE 'Old Town%'"), 0);
    EXPECT_EQ(Shown("Account Form Applet", "Name"), names[1]);

    const std::string eleventh = QueryText("SELECT name FROM accounts ORDER BY name, id LIMIT 1 OFFSET 10");
    const struct {
        const char* key;
        std::string name;
        int thumb;
    } moves[] = {
        {"Down", names[2], 10},  {"Down", names[3], 10}, {"PageDown", eleventh, 10},
        {"PageUp", names[0], 0}, {"Down", names[1], 10}, {"Up", names[0], 0},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.key);
        ASSERT_TRUE(Play(std::string("key ") + move.key + "\nexpect \"Account List Applet\" Name \"" +
                         move.name + "\"\n"));
        EXPECT_EQ(Grid(u"Account List Applet").VScrollState().pos, move.thumb);
    }
}

// In a query Escape stays the client's own: the list's query is taken back and the records show again.
TEST_F(KeysTest, EscapeInAListsQueryTakesTheQueryBack) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    const std::vector<std::string> names = Column(u"Account List Applet", 0);
    ASSERT_TRUE(Play(R"(
invoke "Account List Applet" NewQuery
click-cell "Account List Applet" 1 Name
type "Summit*"
)"));
    ASSERT_EQ(Column(u"Account List Applet", 0).size(), 1u) << "the query's row";
    ASSERT_TRUE(Play("key Escape"));
    EXPECT_EQ(Column(u"Account List Applet", 0), names);
}

// Each item of the Query menu's sub menus, run by its menu's kind: the view it leads to and what the
// engine keeps.
TEST_F(KeysTest, EachKindOfMenuCommandRuns) {
    struct Case {
        const char* item;
        const char* view;
    };
    const Case cases[] = {
        {"Revenue Chart", "Account Revenue Chart View"},      // a utility link to a view
        {"Run Revenue Report", nullptr},                      // the engine's own command
        {"Account Revenue Report", nullptr},                  // a report run on the engine
        {"Accounts by Revenue", "Account Revenue View"},      // a report view
        {"Account Walkthrough", "Account Walkthrough View"},  // a task's view
        {"Review a partner", "Account Query View"},           // a guided task started
        {"Home", "Account List View"},                        // the application's command
    };
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // A report run on the engine tells the user that it ran, which the user takes note of.
        std::string steps = std::string("open-menu Query\n") + (c.view ? "" : "answer-dialog OK\n") +
                            "click-menu \"" + c.item + "\"\n";
        // Leaving the applets for a report that shows no view leaves none of them active.
        if (c.view) steps += "wait-view \"" + std::string(c.view) + "\"\n";
        const size_t boxes = Backend().MessageBoxes().size();
        ASSERT_TRUE(Play(steps));
        if (!c.view) {
            ASSERT_EQ(Backend().MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(
                Backend().MessageBoxes().back().text,
                u"The Account Revenue Report has run; Account Revenue Listing in the Reports menu shows it.");
        }
    }
    EXPECT_EQ(QueryInt("SELECT count(*) FROM report_runs WHERE report = 'Account Revenue Report'"), 2);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM task_runs WHERE task = 'Review Partner' AND step = 0"), 1);
}

// The demo's start: the check finds the printing of backgrounds off, the user has it corrected and runs.
TEST_F(KeysTest, TheStartUpCheckIsAnsweredByTheStepsBeforeTheSignOn) {
    karvel::DescribePrintBackground(u"no");
    ASSERT_TRUE(PlayFromStart(R"(
answer-dialog Auto-correct
answer-dialog Run
sign-on demo "demo session password"
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_EQ(karvel::PrintBackground(), u"yes");
}

// The profile text's bar imports a file the user picks into the text, which shows it at once; Save stores
// it.
TEST_F(KeysTest, AnImportedFileReplacesTheRichTextAndIsSaved) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Profile Text View"
wait-view "Contact Profile Text View"
click "Contact Profile Text Applet" Profile
answer-open-file "files/profile.htm"
click-bar "Contact Profile Text Applet" Profile "Import HTML"
)"));
    std::string error;
    CKXJGenCtrl* field = Session().FieldControl("Contact Profile Text Applet", "Profile", error);
    ASSERT_NE(field, nullptr) << error;
    IHTMLDocument2* document = field->GetRTCDocument();
    platform::ComPtr<IHTMLElement> body;
    BSTR html;
    ASSERT_TRUE(document && SUCCEEDED(document->get_body(body.Receive())) && body &&
                SUCCEEDED(body->get_innerHTML(&html)));
    EXPECT_EQ(platform::ToUtf8(html.Text()), "<P>Prefers <B>morning</B> calls; buys for three sites.</P>");
    EXPECT_TRUE(LooksLikeReference("keys_imported_profile"));

    ASSERT_TRUE(Play(R"(click "Contact Profile Text Applet" SaveButton)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE profile_html LIKE '%<B>morning</B> calls%'"), 1);
}

}  // namespace
}  // namespace acceptance
