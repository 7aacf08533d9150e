// The list features beside the rows: the column layout a user makes by dragging headings, which the web
// engine keeps for the user and which comes back with the view, and the alphabet tabs that restrict a
// list to the records beginning with a letter. Also the layout cache behind the views: a layout loaded
// ahead by a page and shown from its frame without asking the web engine again, and one shown from the
// browser's copy while the engine answers.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxlayouthandler.h"
#include "lists/listctrl.h"
#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/registry/registry.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

constexpr char16_t kAccountsByLayout[] = u"Account List Applet";
constexpr char16_t kAccountsAToZ[] = u"Account Directory List Applet";

// The user has seen an account's card before, so the browser holds its layout; signed on again, the
// user opens the directory, whose page has the card's layout loaded ahead.
constexpr char kCardOnceThenTheDirectory[] = R"(
goto-view "Account Card View"
wait-view "Account Card View"
sign-off
sign-on demo "demo session password"
goto-view "Account Directory View"
wait-view "Account Directory View"
)";
constexpr char kOnToTheCard[] = R"(
goto-view "Account Card View"
wait-view "Account Card View"
)";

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

    // The requests for a view's layout since recording began.
    size_t LayoutRequests(std::u16string_view view) {
        size_t count = 0;
        for (const webengine::Request& request : Engine().Requests())
            count += request.Form(u"ZORCmd") == u"GetViewLayout" && request.Form(u"ZORView") == view;
        return count;
    }

    // The pages of a view's layout the browser loaded into a frame since its journal was last cleared.
    size_t LayoutLoads(std::u16string_view view) {
        std::u16string address = u"ZORCmd=GetViewLayout&ZORView=";
        for (const char16_t c : view)
            address += c == u' ' ? std::u16string(u"%20") : std::u16string(1, c);
        address += u'&';
        size_t count = 0;
        for (const std::u16string& entry : Session().Browser().Journal())
            count += entry.find(address) != std::u16string::npos;
        return count;
    }

    // How the shown view's layout was had: 1 its frame still held it, 2 the browser's cache, 3 the engine.
    int CacheSource() {
        return Session().Application()->GetLayoutHandler()->GetCacheSource(AxLayoutTypeViewE);
    }

    // The steps of the browser's session history taken so far.
    size_t HistoryPosition() { return Session().Browser().HistoryPosition(); }

    std::string SavedLayout(const std::string& applet) {
        return QueryText("SELECT layout FROM saved_list_layouts WHERE applet = '" + applet + "'");
    }
};

// The user freezes the addresses' names by a double click on their heading: the names stay frozen when
// the address book comes back, by its screen tab or by the browser's Back; unfrozen, they stay unfrozen.
TEST_F(ListLayoutTest, FrozenColumnsComeBackWithTheView) {
    constexpr char16_t kAddresses[] = u"Account Address List Applet";
    ASSERT_TRUE(Play(kFreezeAddressNames));
    ASSERT_EQ(Grid(kAddresses).GetFrozenCount(), 1);
    const char* const awayAndBack[] = {
        R"(
click-tab screen Accounts
wait-view "Account List View"
click-tab screen "Address Book"
wait-view "Account Address View"
)",
        R"(
goto-view "Account List View"
wait-view "Account List View"
back
wait-view "Account Address View"
)",
    };
    for (const int frozen : {1, 0}) {
        for (const char* road : awayAndBack) {
            SCOPED_TRACE(road);
            ASSERT_TRUE(Play(road));
            const CKXBriskList& list = Grid(kAddresses);
            EXPECT_EQ(list.GetFrozenCount(), frozen);
            EXPECT_EQ(list.Columns().at(0).name, u"Name");
            EXPECT_EQ(list.GetFirstScrollableColumn(), frozen);
        }
        ASSERT_TRUE(Play(R"(double-click-heading "Account Address List Applet" Name)"));
    }
}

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
    // Revenue, dragged out of the last place, no longer fills the list: Main Phone does.
    const std::vector<std::pair<std::string, int>> expected{
        {"Annual Revenue", 100}, {"Name", 100}, {"Location", 160}, {"Industry", 100}, {"Main Phone", 0}};
    EXPECT_EQ(Columns(kAccountsByLayout), expected);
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

// Going on from the directory to the card shows the frame the card's layout was loaded into ahead: the
// engine is not asked for the layout, the cache says it came from memory, and the card shows the record
// the directory was on.
TEST_F(ListLayoutTest, ALayoutLoadedAheadIsShownWithoutAskingTheEngineAgain) {
    ASSERT_TRUE(Play(kCardOnceThenTheDirectory));
    const std::string first = Column(kAccountsAToZ, 0).at(0);
    Engine().SetRecording(true);
    ASSERT_TRUE(Play(kOnToTheCard));
    EXPECT_EQ(LayoutRequests(u"Account Card View"), 0u);
    EXPECT_EQ(CacheSource(), 1);
    EXPECT_EQ(Session().Application()->GetViewCacheSource(), u"MEMORY");
    EXPECT_EQ(Shown("Account Card Applet", "Name"), first);
}

// Switched off in the registry, preloading empties the frame instead, and the card's layout is asked for
// when the user goes there.
TEST_F(ListLayoutTest, WithPreloadingSwitchedOffTheLayoutIsAskedForWhenItIsShown) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Karvel\\UI", 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string one = u"1";
    ASSERT_EQ(
        RegSetValueExW(key, u"DisableLayoutPreload", REG_SZ, reinterpret_cast<const uint8_t*>(one.c_str()),
                       static_cast<DWORD>((one.size() + 1) * sizeof(char16_t))),
        ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_TRUE(Play(kCardOnceThenTheDirectory));
    Engine().SetRecording(true);
    ASSERT_TRUE(Play(kOnToTheCard));
    EXPECT_EQ(LayoutRequests(u"Account Card View"), 1u);
    EXPECT_EQ(CacheSource(), 3);
}

// A view whose layout the browser holds from an earlier session, but no layout frame does, is shown at
// once from the browser's copy while the engine answers the GotoView on the asynchronous road.
TEST_F(ListLayoutTest, ALayoutTheBrowserHoldsIsShownWhileTheEngineAnswers) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Card View"
wait-view "Account Card View"
sign-off
sign-on demo "demo session password"
)"));
    Engine().SetRecording(true);
    ASSERT_TRUE(Play(kOnToTheCard));
    EXPECT_TRUE(Session().Application()->IsParallelLayoutLoad());
    EXPECT_EQ(CacheSource(), 2);
    EXPECT_EQ(Session().Application()->GetViewCacheSource(), u"DISK");
    size_t gotos = 0;
    for (const webengine::Request& request : Engine().Requests())
        gotos += request.Form(u"ZORCmd") == u"GotoView" && request.Form(u"ZORView") == u"Account Card View";
    EXPECT_EQ(gotos, 1u);
    EXPECT_NE(Shown("Account Card Applet", "Name"), "");
}

// Each showing of a view loads its layout once. The accounts list, whose layout the client may not keep,
// has it from the engine every time, also once the browser has seen it, and its cache source says it is
// not cached. The card, which the client keeps, comes from the engine the first time, from its frame when
// the user comes back, and from the browser's copy in the next session.
TEST_F(ListLayoutTest, EachShowingOfAViewLoadsItsLayoutOnceAndSaysWhereItCameFrom) {
    struct Showing {
        const char* before;  // steps that are not counted
        std::string view;
        size_t loads;
        std::u16string source;
    };
    const Showing showings[] = {
        {"", "Account Card View", 1, u"SERVER"},
        {"", "Account List View", 1, u"NOT CACHED"},
        {"", "Contact List View", 1, u"NOT CACHED"},
        {"", "Account List View", 1, u"NOT CACHED"},
        {"", "Contact List View", 1, u"NOT CACHED"},
        {"", "Account List View", 1, u"NOT CACHED"},
        {"", "Account Card View", 0, u"MEMORY"},
        {"sign-off\nsign-on demo \"demo session password\"\n", "Account Card View", 1, u"DISK"},
    };
    Engine().SetRecording(true);
    for (size_t i = 0; i < std::size(showings); ++i) {
        const Showing& showing = showings[i];
        SCOPED_TRACE(std::to_string(i) + " " + showing.view);
        if (*showing.before) {
            ASSERT_TRUE(Play(showing.before));
        }
        const std::u16string view = platform::FromUtf8(showing.view);
        const size_t requested = LayoutRequests(view);
        Session().Browser().ClearJournal();
        ASSERT_TRUE(Play("goto-view \"" + showing.view + "\"\nwait-view \"" + showing.view + "\"\n"));
        EXPECT_EQ(LayoutLoads(view), showing.loads);
        EXPECT_EQ(LayoutRequests(view) - requested, showing.loads);
        EXPECT_EQ(Session().Application()->GetViewCacheSource(), showing.source);
    }
}

// The browser's Back returns to the view before, on the record it showed (the account drilled into);
// Forward to the view after. No view is added to the history by going back and forth. A list comes back
// with all its records, on the one it opened on, where the view it led to shows the one drilled into alone.
TEST_F(ListLayoutTest, TheBrowsersBackAndForwardGoBetweenTheViewsVisited) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
)"));
    const std::vector<std::string> listed = Column(u"Account Revenue List Applet", 0);
    const std::string drilled = listed.at(2);
    ASSERT_TRUE(Play(R"(
click-cell "Account Revenue List Applet" 3 Name
wait-view "Account Detail View"
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    const size_t position = HistoryPosition();
    ASSERT_TRUE(Play(R"(
back
wait-view "Account Detail View"
)"));
    EXPECT_EQ(Shown("Account Entry Applet", "Name"), drilled);
    ASSERT_TRUE(Play(R"(
forward
wait-view "Contact List View"
back
wait-view "Account Detail View"
back
wait-view "Account Revenue View"
)"));
    EXPECT_EQ(HistoryPosition(), position - 2);
    EXPECT_EQ(Column(u"Account Revenue List Applet", 0), listed);
    EXPECT_TRUE(Play("expect \"Account Revenue List Applet\" Name \"" + listed.front() + "\"\n"));
    ASSERT_TRUE(Play(R"(
forward
wait-view "Account Detail View"
forward
wait-view "Contact List View"
)"));
    EXPECT_EQ(HistoryPosition(), position);
    EXPECT_FALSE(Play("forward")) << "past the last page";
}

}  // namespace
}  // namespace acceptance
