// The list features beside the rows: the column layout a user makes by dragging headings, which the web
// engine keeps for the user and which comes back with the view, and the alphabet tabs that restrict a
// list to the records beginning with a letter. Also the view layouts around them: one loaded ahead by a
// page, shown from its frame without asking the web engine again.
#include <algorithm>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxlayouthandler.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

constexpr char16_t kAccountsByLayout[] = u"Account List Applet";
constexpr char16_t kAccountsAToZ[] = u"Account Directory List Applet";

class ListLayoutTest : public SessionTest {
protected:
    // The list's columns as the user sees them, left to right: each control's name and width (the last
    // one stretches to the list's edge, so its width is left out).
    std::vector<std::pair<std::string, int>> Columns(std::u16string_view applet) {
        std::vector<std::pair<std::string, int>> columns;
        for (const KXListColumn& column : Grid(applet).Columns())
            columns.emplace_back(platform::ToUtf8(column.name), column.width);
        if (!columns.empty()) columns.back().second = 0;
        return columns;
    }

    std::string SavedLayout(const std::string& applet) {
        return QueryText("SELECT layout FROM saved_list_layouts WHERE applet = '" + applet + "'");
    }
};

// The user widens Location and drags Revenue in front of Name. The engine stores the layout text the
// list sent (Revenue's entry moved to the front, Location's width changed, the rest as they were); the
// list shows the columns so after another view, and after signing off and on again.
TEST_F(ListLayoutTest, ColumnsMovedAndWidenedComeBackWithTheViewAndAfterTheNextSignOn) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_EQ(SavedLayout("Account List Applet"), "");
    const std::string firstName = Column(kAccountsByLayout, 0).at(0);
    ASSERT_TRUE(Play(R"(
drag-heading-edge "Account List Applet" Location 160
drag-heading "Account List Applet" "Annual Revenue" Name
)"));
    // The moved column keeps the width it was drawn with until the layout is applied again.
    std::vector<std::pair<std::string, int>> shown = Columns(kAccountsByLayout);
    ASSERT_EQ(shown.size(), 5u);
    shown[0].second = 100;
    const std::vector<std::pair<std::string, int>> expected{
        {"Annual Revenue", 100}, {"Name", 100}, {"Location", 160}, {"Industry", 100}, {"Main Phone", 0}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(Column(kAccountsByLayout, 1).at(0), firstName);
    EXPECT_EQ(SavedLayout("Account List Applet"),
              "~0|Annual Revenue|100~0|Name|100~0|Location|160~0|Industry|100~0|Main Phone|100");

    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_EQ(Columns(kAccountsByLayout), expected) << "after another view";

    ASSERT_TRUE(Play(R"(
sign-off
sign-on demo "demo session password"
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_EQ(Columns(kAccountsByLayout), expected) << "after signing on again";
    EXPECT_EQ(Column(kAccountsByLayout, 1).at(0), firstName);
}

// A click on a letter queries the list for the accounts whose names begin with it: the rows and the row
// counter change; a letter no account begins with leaves the list empty; "All" brings every account back.
TEST_F(ListLayoutTest, AnAlphabetTabQueriesTheListForItsLetter) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Directory View"
wait-view "Account Directory View"
)"));
    const std::vector<std::string> all = Column(kAccountsAToZ, 0);
    ASSERT_EQ(all.size(), 8u);
    const auto begins = [&](const std::string& letter) {
        return QueryInt("SELECT count(*) FROM accounts WHERE name LIKE '" + letter + "%'");
    };
    std::string unused;
    for (char letter = 'Z'; letter >= 'A' && unused.empty(); --letter) {
        if (begins(std::string(1, letter)) == 0) unused = std::string(1, letter);
    }

    for (const std::string& tab : {std::string("B"), std::string("Q"), unused, std::string("All")}) {
        if (tab.empty()) continue;
        SCOPED_TRACE(tab);
        ASSERT_TRUE(Play("click-tab \"Account Directory List Applet\" " + tab));
        const int64_t matching = begins(tab == "All" ? "" : tab);
        const std::vector<std::string> names = Column(kAccountsAToZ, 0);
        ASSERT_EQ(static_cast<int64_t>(names.size()), std::min<int64_t>(matching, 8));
        if (tab == "All") {
            EXPECT_EQ(names, all);
        } else {
            for (const std::string& name : names)
                EXPECT_EQ(name.substr(0, 1), tab) << name;
        }
        if (matching > 0) {
            EXPECT_EQ(platform::ToUtf8(Session().ElementText("k_a1_rc").value_or(u"")),
                      "1 - " + std::to_string(names.size()) + " of " + std::to_string(matching));
        }
        if (tab == "B") {
            EXPECT_TRUE(LooksLikeReference("listlayout_alpha_tabs"));
        }
    }
    EXPECT_NE(unused, "") << "every letter begins an account: the empty list went untried";
}

}  // namespace
}  // namespace acceptance
