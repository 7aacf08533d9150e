// The list applets: a cell edited in place, the records sorted by a heading, a link drilled into, and a
// record dragged from one list onto another.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "platform/ui/input.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "views/axlistapplet.h"

namespace acceptance {
namespace {

class ListsTest : public SessionTest {
protected:
    // The first `count` texts a query gives, in its order.
    std::vector<std::string> StoreColumn(const std::string& sql, size_t count) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i)
            texts.push_back(QueryText(sql + " LIMIT 1 OFFSET " + std::to_string(i)));
        return texts;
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

// A looked-up name (a contact's account) is the server's to give, not the user's to type: its cell takes
// no typing on a record, where the server would refuse it on the write, but takes a query's criterion.
TEST_F(ListsTest, ACellOfAReadOnlyFieldTakesNoTypingButTakesACriterion) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    constexpr char16_t kContacts[] = u"Contact List Applet";
    const std::string account = Column(kContacts, 2).at(1);
    ASSERT_TRUE(Play(R"(
click-cell "Contact List Applet" 2 "Account Name"
type "Zed"
)"));
    BSTR typed;
    ASSERT_TRUE(SUCCEEDED(Grid(kContacts).GetCellEditValue(2, 3, &typed)));
    EXPECT_EQ(platform::ToUtf8(typed.Text()), account);
    ASSERT_TRUE(Play("key Enter"));
    EXPECT_EQ(Column(kContacts, 2).at(1), account);

    ASSERT_TRUE(Play(R"(
invoke "Contact List Applet" NewQuery
click-cell "Contact List Applet" 1 "Account Name"
type ")" + account + R"("
key Enter
)"));
    const std::vector<std::string> found = Column(kContacts, 2);
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(std::all_of(found.begin(), found.end(), [&](const std::string& text) {
        return text == account;
    })) << found.front();
}

// A date criterion typed in the user's own short form finds the records of that date: the client sends it
// as typed, and the server reads it as the user's locale does.
TEST_F(ListsTest, ADateCriterionInTheUsersShortFormFindsItsRecords) {
    constexpr char16_t kOpportunities[] = u"Opportunity Close Date List Applet";
    const std::string date = QueryText("SELECT close_date FROM opportunities ORDER BY close_date LIMIT 1");
    ASSERT_EQ(date.size(), 10u) << date;
    ASSERT_LT(date.substr(0, 4), "2050") << "a two-digit year below 50 is this century's";
    const std::string month = std::to_string(std::stoi(date.substr(5, 2)));
    const std::string day = std::to_string(std::stoi(date.substr(8, 2)));
    const std::string shown = date.substr(5, 2) + "/" + date.substr(8, 2) + "/" + date.substr(0, 4);
    const size_t records =
        static_cast<size_t>(QueryInt("SELECT COUNT(*) FROM opportunities WHERE close_date = '" + date + "'"));
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity Close Date View"
wait-view "Opportunity Close Date View"
)"));
    for (const std::string& typed :
         {month + "/" + day + "/" + date.substr(2, 2), month + "/" + day + "/" + date.substr(0, 4)}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(Play(R"(
invoke "Opportunity Close Date List Applet" NewQuery
click-cell "Opportunity Close Date List Applet" 1 "Close Date"
type ")" + typed + R"("
key Enter
)"));
        EXPECT_EQ(Column(kOpportunities, 0), std::vector<std::string>(std::min<size_t>(records, 6), shown));
    }
}

// A box of the application's own (here one the page asks for) takes the focus from the cell or the field
// the user types in while it is up: the user has not left it, and what they typed is written when they do.
TEST_F(ListsTest, WhatTheUserTypedOutlivesABoxOfTheApplication) {
    constexpr char kPageNote[] = R"steps(
answer-dialog OK
expect-script "K_App.ShowMessage('MSGBOX_ALERT', 'A note from the page')" "TRUE"
)steps";
    struct Case {
        const char* name;
        size_t row;  // the record's row in the list
        const char* steps;
        const char* leave;
        const char* column;
        std::string typed;
    };
    const Case cases[] = {
        {"a form field", 0, R"(
click "Account Form Applet" City
key End
type " South"
)",
         R"(
click "Account Form Applet" SaveButton
)",
         "city", " South"},
        {"a cell", 2, R"(
click-cell "Account List Applet" 3 Location
key End
type " North"
)",
         R"(
click-cell "Account List Applet" 4 Location
)",
         "location", " North"},
    };
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string where = " FROM accounts WHERE name = '" + Column(kAccounts, 0).at(c.row) + "'";
        const std::string before = QueryText("SELECT " + std::string(c.column) + where);
        const std::string steps = std::string(c.steps) + kPageNote + c.leave;
        ASSERT_TRUE(Play(steps));
        EXPECT_EQ(QueryText("SELECT " + std::string(c.column) + where), before + c.typed);
    }
}

// A click on a heading sorts the records by its column, a second click the other way round; the heading
// shows the order.
TEST_F(ListsTest, AClickOnAHeadingSortsTheRecordsShown) {
    constexpr char16_t kRevenue[] = u"Account Revenue List Applet";
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
)"));
    const std::vector<std::string> before = Column(kRevenue, 0);
    struct Case {
        const char* order;
        int32_t sortState;
    };
    for (const Case& c :
         {Case{"location, id", LIST_SORT_ASCENDING}, Case{"location DESC, id", LIST_SORT_DESCENDING}}) {
        ASSERT_TRUE(Play(R"(click-heading "Account Revenue List Applet" Location)")) << c.order;
        EXPECT_EQ(Column(kRevenue, 0),
                  StoreColumn("SELECT name FROM accounts ORDER BY " + std::string(c.order), before.size()))
            << c.order;
        EXPECT_EQ(Grid(kRevenue).Columns().at(1).sortState, c.sortState) << c.order;
    }
    EXPECT_NE(Column(kRevenue, 0), before);
}

// A click on a link of a list drills down into its record: the view of the link shows that record.
// A hierarchical list draws each row's place in the outline: the node button of a row shows the row's
// children below it, a level down, and hides them again.
TEST_F(ListsTest, ANodeButtonShowsTheChildrenOfItsRowAndHidesThemAgain) {
    constexpr char16_t kOrganization[] = u"Account Organization List Applet";
    // Each row's outline number, "+" after it for an expanded row.
    const auto outline = [&] {
        std::vector<std::string> numbers;
        for (const KXListRow& row : Grid(kOrganization).Rows())
            numbers.push_back(platform::ToUtf8(row.hierarchy.outlineNumber) +
                              (row.hierarchy.expanded ? "+" : ""));
        return numbers;
    };
    ASSERT_TRUE(Play(R"(
goto-view "Account Organization View"
wait-view "Account Organization View"
click-node "Account Organization List Applet" 1
)"));
    EXPECT_EQ(outline(), (std::vector<std::string>{"1+", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7",
                                                   "1.8", "1.9"}));
    EXPECT_EQ(
        Column(kOrganization, 0).at(1),
        QueryText("SELECT name FROM accounts WHERE parent_id = (SELECT id FROM accounts WHERE parent_id IS "
                  "NULL ORDER BY name, id LIMIT 1) ORDER BY name, id LIMIT 1"));
    ASSERT_TRUE(Play(R"(click-node "Account Organization List Applet" 1)"));
    EXPECT_EQ(outline(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

// The contrast of two colours as the web's accessibility guidelines measure it: from 1 (the same) to 21.
double Contrast(COLORREF a, COLORREF b) {
    const auto luminance = [](COLORREF colour) {
        const auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) +
               0.0722 * linear(GetBValue(colour));
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// A link reads on every row it can be drawn on (at least 4.5:1, the guidelines' least for text), and a
// click on it shows its record in the linked view.
TEST_F(ListsTest, AClickOnALinkShowsItsRecordInTheLinkedView) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
)"));
    const KXListStyle& style = Grid(u"Account Revenue List Applet").Style();
    const struct {
        const char* row;
        COLORREF background;
    } kRows[] = {
        {"other rows", style.background},
        {"the active row", style.activeRowBackground},
        {"selected rows", style.selectedRowBackground},
        {"the active row of a list without the focus", style.inactiveCurrentRowBackground},
    };
    for (const auto& row : kRows)
        EXPECT_GE(Contrast(style.linkColor, row.background), 4.5) << row.row;
    const std::string name = Column(u"Account Revenue List Applet", 0).at(3);
    ASSERT_TRUE(Play(R"(
click-cell "Account Revenue List Applet" 4 Name
wait-view "Account Detail View"
)"));
    EXPECT_TRUE(Play("expect \"Account Entry Applet\" Name \"" + name + "\""));
}

// A contact dragged from the list of all contacts onto the list of the account's contacts is linked to
// the account; the same drag given up by Escape changes nothing.
TEST_F(ListsTest, AContactDraggedOntoTheAccountsContactsIsLinkedToTheAccount) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Assignment View"
wait-view "Contact Assignment View"
)"));
    constexpr char16_t kAll[] = u"Contact Assignment List Applet";
    constexpr char16_t kAssigned[] = u"Assigned Contact List Applet";
    const std::string account = QueryText("SELECT id FROM accounts ORDER BY name, id LIMIT 1");
    const std::string accountName = QueryText("SELECT name FROM accounts WHERE id = " + account);
    // A contact of another account.
    const std::vector<std::string> accounts = Column(kAll, 2);
    const auto other = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const std::string& shown) { return shown != accountName; });
    ASSERT_NE(other, accounts.end());
    const std::string row = std::to_string(other - accounts.begin() + 1);
    const std::string lastName = Column(kAll, 0).at(static_cast<size_t>(other - accounts.begin()));
    const std::string linked = "SELECT count(*) FROM contacts WHERE account_id = " + account;
    const int64_t linkedBefore = QueryInt(linked);
    const size_t shownBefore = Grid(kAssigned).Rows().size();

    const std::string drag =
        " \"Contact Assignment List Applet\" " + row + " \"Assigned Contact List Applet\"";
    // The methods the client asked of the engine during a step.
    const auto methods = [&](const std::string& step) {
        std::vector<std::string> asked;
        for (const webengine::Request& request : RequestsDuring(step))
            if (request.Form(u"ZORCmd") == u"InvokeMethod")
                asked.push_back(platform::ToUtf8(request.Form(u"ZORMethod")));
        return asked;
    };

    // The drag starts (the record's address is fetched for it); Escape ends it with nothing dropped.
    EXPECT_EQ(methods("drag-row-cancel" + drag), std::vector<std::string>{"GetBookmarkURL"});
    EXPECT_EQ(QueryInt(linked), linkedBefore);
    EXPECT_EQ(Grid(kAssigned).Rows().size(), shownBefore);
    EXPECT_EQ(platform::GetCapture(), nullptr);

    EXPECT_EQ(methods("drag-row" + drag), (std::vector<std::string>{"GetBookmarkURL", "HandleDrop"}));
    EXPECT_EQ(QueryInt(linked), linkedBefore + 1);
    const std::vector<std::string> assigned = Column(kAssigned, 0);
    EXPECT_EQ(assigned.size(), shownBefore + 1);
    EXPECT_NE(std::find(assigned.begin(), assigned.end(), lastName), assigned.end()) << lastName;
}

// A record dragged out of the list onto the desktop becomes an internet shortcut there: the desktop asks
// the drag's data for its files' names and contents, as a shell does, and the file, named by the list's
// title and the record's id, holds the address that opens the record's view on it; the data's text is
// that address too.
TEST_F(ListsTest, ARowDraggedOntoTheDesktopBecomesAShortcutToTheRecord) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
drag-row-out "Account List Applet" 2
)"));
    const std::string id = QueryText("SELECT id FROM accounts ORDER BY name, id LIMIT 1 OFFSET 1");
    const std::string url = Engine().Url() + "?ZORCmd=GotoView&ZORView=Account%20List%20View&ZORRowId0=" + id;
    const std::optional<karvel::Desktop::Drop>& drop = Session().GetDesktop().LastDrop();
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->text, url + "\r\n");
    ASSERT_EQ(drop->files.size(), 1u) << drop->fault;
    EXPECT_EQ(drop->files[0].filename(), "Accounts (" + id + ").url");
    std::ifstream in(drop->files[0], std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(content.rfind("[InternetShortcut]\r\nURL=" + url + "\r\n", 0), 0u) << content;
    EXPECT_EQ(platform::GetCapture(), nullptr);
    // As the demo checks it.
    EXPECT_TRUE(Play("expect-desktop-file \"Accounts (" + id + ").url\" ZORRowId0=" + id));
}

// The tip of a cell the mouse rests on goes with its list: the view changes under the resting mouse, and
// no tip of the old view stays over the new one.
TEST_F(ListsTest, ACellsTooltipGoesWithItsList) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    const std::string name = Column(kAccounts, 0).at(0);
    ASSERT_TRUE(Play("hover-cell \"Account List Applet\" 1 Name \"" + name +
                     "\"\n"
                     "goto-view \"Contact List View\"\n"
                     "wait-view \"Contact List View\"\n"));
    int shown = 0;
    platform::EnumChildWindows(nullptr, [&](HWND hwnd) {
        shown += platform::GetClassName(hwnd) == platform::TOOLTIPS_CLASS && platform::IsWindowVisible(hwnd);
        return true;
    });
    EXPECT_EQ(shown, 0);
}

// A list step on what the list does not show fails with its reason and does nothing.
TEST_F(ListsTest, AListStepOnWhatIsNotShownSaysWhy) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    struct Case {
        karvel::Step step;
        const char* error;
    };
    const Case cases[] = {
        {{1, "click-cell", {"Account Form Applet", "1", "Name"}},
         "the applet \"Account Form Applet\" is no list"},
        {{2, "click-cell", {"Account List Applet", "0", "Name"}},
         "the list of \"Account List Applet\" shows no row \"0\""},
        {{3, "click-cell", {"Account List Applet", "11", "Name"}},
         "the list of \"Account List Applet\" shows no row \"11\""},
        {{4, "click-heading", {"Account List Applet", "Street"}},
         "the list of \"Account List Applet\" has no column \"Street\""},
        {{5, "drag-row", {"Account List Applet", "1", "Account Form Applet"}},
         "the applet \"Account Form Applet\" is no list"},
        {{6, "drag-row-out", {"Account Form Applet", "1"}}, "the applet \"Account Form Applet\" is no list"},
        {{7, "expect-desktop-file", {"Accounts (1).url", "ZORRowId0=1"}},
         "nothing was dropped on the desktop"},
    };
    const int64_t accounts = QueryInt("SELECT count(*) FROM accounts");
    for (const Case& c : cases)
        EXPECT_EQ(Session().Run(c.step), c.error) << c.step.Text();
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts"), accounts);
}

}  // namespace
}  // namespace acceptance
