// The Reports menu's kinds that leave the views: a report run with its popup shows the engine's page of
// the report in a window of its own, the schedule popup stores the user's schedule, and a report
// generated for the user is fetched as a file into the client's local folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/axfile.h"
#include "app/iaxview.h"
#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class ReportsTest : public SessionTest {
protected:
    // A browser window other than the application's own and those seen before whose page has an element
    // of that id.
    platform::Window* WindowShowing(std::u16string_view id) {
        platform::Browser& browser = Session().Browser();
        for (platform::Window* top : browser.TopLevelWindows()) {
            if (top->Host() == &browser.MainWebBrowser() || std::ranges::find(seen_, top) != seen_.end())
                continue;
            platform::Document* document = top->GetDocument();
            if (document && document->GetElementById(id)) return top;
        }
        return nullptr;
    }

    std::vector<platform::Window*> seen_;

    static std::string Text(platform::Window& window, std::u16string_view id) {
        platform::Element* element = window.GetDocument()->GetElementById(id);
        return element ? platform::ToUtf8(element->InnerText()) : "<no element>";
    }

    // The rows of a table of the window's page, each as its cells' texts joined by "|".
    static std::vector<std::string> TableRows(platform::Window& window, std::u16string_view id) {
        std::vector<std::string> rows;
        platform::Element* table = window.GetDocument()->GetElementById(id);
        if (!table) return rows;
        for (platform::Element* row : table->Descendants()) {
            if (row->Tag() != u"TR") continue;
            std::string text;
            for (const platform::Element::Node& cell : row->Children()) {
                if (!cell.element) continue;
                if (!text.empty()) text += "|";
                text += platform::ToUtf8(cell.element->InnerText());
            }
            rows.push_back(text);
        }
        return rows;
    }
};

// The ten largest accounts as the store has them, in the report's form: the revenues compared in the
// user's currency at today's rates, as the revenue chart compares them, each shown whole in its own
// currency's decimals with its thousands grouped.
constexpr char kTopAccounts[] =
    "SELECT a.name || '|' || a.city || '|' || a.currency_code || '|' || printf('%,d', a.annual_revenue) || "
    "CASE WHEN c.std_scale > 0 THEN '.' || substr('000000', 1, c.std_scale) ELSE '' END "
    "FROM accounts a JOIN currencies c ON c.code = a.currency_code JOIN users u ON u.login = 'demo' "
    "ORDER BY a.annual_revenue * CASE WHEN a.currency_code = u.currency_code THEN 1.0 ELSE (SELECT r.rate "
    "FROM exchange_rates r WHERE r.from_code = a.currency_code AND r.to_code = u.currency_code AND "
    "r.start_date <= date('now') ORDER BY r.start_date DESC LIMIT 1) END DESC, a.id LIMIT 10";

// The report's own item and a utility link to the report service each open a window of the size they
// give, which shows the report; each showing is a run the engine keeps.
TEST_F(ReportsTest, EachReportWindowShowsTheLargestAccountsAndItsRunIsKept) {
    struct Case {
        const char* menu;
        const char* item;
        int width;
        int height;
    };
    const Case cases[] = {
        {"Reports", "Account Revenue Listing", 640, 480},  // a report with its popup
        {"Links", "Revenue Report Window", 600, 400},      // a utility link: dx high, dy wide
    };
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    int64_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(Play("open-menu Query\nclick-menu \"" + std::string(c.item) + "\"\n"));
        platform::Window* popup = WindowShowing(u"k_report");
        ASSERT_NE(popup, nullptr) << "no new window shows the report";
        const std::vector<std::string> rows = TableRows(*popup, u"k_report");
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(rows[0], "Account|City|Currency|Annual Revenue");
        EXPECT_EQ(rows[1], QueryText(kTopAccounts));
        EXPECT_EQ(rows[10], QueryText(std::string(kTopAccounts) + " OFFSET 9"));
        RECT frame{};
        ASSERT_TRUE(platform::GetWindowRect(popup->Host()->FrameHandle(), &frame));
        EXPECT_EQ(frame.right - frame.left, c.width);
        EXPECT_EQ(frame.bottom - frame.top, c.height);
        EXPECT_EQ(QueryInt("SELECT count(*) FROM report_runs WHERE report = 'Account Revenue Report'"),
                  ++runs);
        // The window over the page, with the caption that names its report and its close button; its
        // columns apart, the amounts right under their heading.
        if (runs == 1) {
            EXPECT_TRUE(LooksLikeReference("reports_revenue_window"));
        }
        seen_.push_back(popup);
    }
    EXPECT_EQ(Session().Application()->GetMainView()->GetName(), u"Account List View")
        << "the view stays on show";
}

// With the report fix pack applied, the report item opens the report in the application's own popup
// window rather than a window of its own; the popup is asked for 100 by 300 and sizes itself to the report:
// the width asked is its least, here widened to the report's 311 pixels, with 80 more for its content, and
// the rows make it taller.
TEST_F(ReportsTest, WithTheFixPackTheReportShowsInTheApplicationsPopup) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
open-menu Query
click-menu "Account Revenue Summary"
)"));
    platform::Window* popup = nullptr;
    for (platform::Window* top : Session().Browser().TopLevelWindows()) {
        if (top->Name() == u"_zorpopup") popup = top;
    }
    ASSERT_NE(popup, nullptr) << "the application's popup window is not open";
    ASSERT_EQ(popup->Frames().size(), 1u);
    const std::vector<std::string> rows = TableRows(*popup->Frames()[0], u"k_report");
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[1], QueryText(kTopAccounts));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM report_runs WHERE report = 'Account Revenue Report'"), 1);

    const HWND frame = popup->Host()->FrameHandle();
    EXPECT_TRUE(platform::IsWindowVisible(frame));
    RECT client{};
    ASSERT_TRUE(platform::GetClientRect(frame, &client));
    EXPECT_EQ(client.right, 311 + 80);
    EXPECT_GT(client.bottom, 100) << "the report's rows need more than the height asked for";
}

TEST_F(ReportsTest, TheSchedulePopupStoresTheFrequencyTheUserPicks) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
open-menu Query
click-menu "Schedule Reports"
)"));
    platform::Window* popup = WindowShowing(u"k_schedule_weekly");
    ASSERT_NE(popup, nullptr) << "no window offers the schedule";
    EXPECT_EQ(QueryInt("SELECT count(*) FROM report_schedules"), 0) << "nothing is scheduled before a pick";

    ASSERT_TRUE(Play("click-element k_schedule_weekly"));
    popup = WindowShowing(u"k_scheduled");
    ASSERT_NE(popup, nullptr) << "the window does not confirm the schedule";
    EXPECT_EQ(Text(*popup, u"k_scheduled"), "Account Revenue Report runs weekly.");
    // The menu's item names the RPQ engine.
    EXPECT_EQ(QueryText("SELECT u.login || '|' || report || '|' || engine || '|' || frequency "
                        "FROM report_schedules JOIN users u ON u.id = user_id"),
              "demo|Account Revenue Report|RPQ|Weekly");
}

TEST_F(ReportsTest, AGeneratedReportIsSavedInTheLocalFolderAsTheStoreHoldsIt) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
open-menu Query
click-menu "Download account-revenue.csv"
)"));
    CKXAxFile* files = Session().Application()->GetAxFile();
    ASSERT_NE(files, nullptr);
    const std::filesystem::path saved =
        std::filesystem::path(platform::ToUtf8(files->GetLocalFolder())) / "account-revenue.csv";
    std::ifstream in(saved, std::ios::binary);
    ASSERT_TRUE(in) << saved << " was not saved";
    std::stringstream read;
    read << in.rdbuf();
    const std::string content = read.str();
    EXPECT_EQ(content, QueryText("SELECT content FROM generated_reports g JOIN users u ON u.id = "
                                 "g.user_id WHERE u.login = 'demo'"));
    // The file lists the accounts as the report does: a header and ten lines.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 11);
}

// The screen tabs with their pictures, as the engine's configuration turns them on.
sample::ClientSettings WithTabIcons() {
    sample::ClientSettings settings;
    settings.tabIcons = true;
    return settings;
}

class TabImagesTest : public SessionTest {
protected:
    TabImagesTest() : SessionTest(WithTabIcons()) {}
};

TEST_F(TabImagesTest, EachScreenTabsPictureIsFetchedOnceAndDrawnBesideItsCaption) {
    Engine().SetRecording(true);
    // The screen bar draws its tabs again on each change of screen, from the pictures it holds.
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click-tab screen Contacts
wait-view "Contact List View"
click-tab screen Accounts
wait-view "Account List View"
)"));
    std::map<std::string, int> fetched;
    for (const webengine::Request& request : Engine().Requests()) {
        if (request.path.starts_with("/karvel/images/screen-")) ++fetched[request.path];
    }
    EXPECT_EQ(fetched, (std::map<std::string, int>{{"/karvel/images/screen-accounts.png", 1},
                                                   {"/karvel/images/screen-contacts.png", 1},
                                                   {"/karvel/images/screen-opportunities.png", 1}}));
    EXPECT_TRUE(LooksLikeReference("reports_tab_images"));
}

}  // namespace
}  // namespace acceptance
