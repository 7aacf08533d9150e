// The report service of the sample application as a client's requests and report windows meet it: a
// generated report is fetched only by its own user, and a schedule is stored only for a report and a
// frequency the engine knows, nothing kept for a refused one.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "sample_fixture.h"

namespace sample_test {
namespace {

constexpr std::u16string_view kReportService = u"Report Menu Handler (ZOR)";
constexpr std::u16string_view kServiceQuery =
    u"ZORCmd=InvokeMethod&ZORService=Report+Menu+Handler+(ZOR)&ZORMethod=";

class SampleReportsTest : public SampleEngineTest {
protected:
    SampleReportsTest() : client(SignedOn()) {}

    std::u16string GeneratedReportOf(const std::string& login) {
        return platform::ToU16(QueryInt(
            "SELECT g.id FROM generated_reports g JOIN users u ON u.id = g.user_id WHERE u.login = ?1",
            {login}));
    }

    Client client;
};

TEST_F(SampleReportsTest, AGeneratedReportIsFetchedOnlyByItsOwnUser) {
    const std::u16string own = GeneratedReportOf("demo");
    const CKXAxPropertySet download = client.Invoke(u"DisplayGeneratedReport", Set(u"", {{u"Row Id", own}}),
                                                    {{u"ZORService", std::u16string(kReportService)}});
    EXPECT_EQ(Get(download, u"Status"), u"DownloadFile");
    EXPECT_EQ(Get(download, u"FileTitle"), u"account-revenue");
    EXPECT_EQ(Get(download, u"FileExt"), u"csv");
    const std::string file = FetchPage(client, u"ZORCmd=GetGeneratedReport&ZORRowId=" + own);
    EXPECT_TRUE(file.starts_with("Account,City,Currency,Annual Revenue\r\n")) << file;

    // Another user's report is refused as a missing one is, by the service and by the file's address.
    const std::u16string others = GeneratedReportOf("alex");
    const CKXAxPropertySet refused = client.Invoke(u"DisplayGeneratedReport", Set(u"", {{u"Row Id", others}}),
                                                   {{u"ZORService", std::u16string(kReportService)}});
    EXPECT_EQ(Get(refused, u"Status"), u"Error");
    EXPECT_EQ(FetchPage(client, u"ZORCmd=GetGeneratedReport&ZORRowId=" + others),
              "<p>There is no such generated report.</p>");
}

TEST_F(SampleReportsTest, OnlyAKnownReportAndFrequencyAreScheduled) {
    struct Case {
        std::u16string_view query;
        const char* page;  // the page's text when refused; nullptr when stored
    };
    const Case cases[] = {
        {u"ScheduleReport&ReportEngineType=RPQ&ReportExecutableName=Account+Revenue+Report&ZORFrequency="
         u"Daily",
         nullptr},
        {u"ScheduleReport&ReportEngineType=RPQ&ReportExecutableName=Account+Revenue+Report&ZORFrequency="
         u"Hourly",
         "<p>The change breaks a rule of the data and was not saved.</p>"},
        {u"ScheduleReport&ReportEngineType=OTHER&ReportExecutableName=Account+Revenue+Report&ZORFrequency="
         u"Daily",
         "<p>The change breaks a rule of the data and was not saved.</p>"},
        {u"ScheduleReport&ReportEngineType=RPQ&ReportExecutableName=Payroll&ZORFrequency=Daily",
         "<p>There is no report &quot;Payroll&quot;.</p>"},
        {u"RunReportFromMenu&ReportExecutableName=Payroll", "<p>There is no report &quot;Payroll&quot;.</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.query));
        const std::string page = FetchPage(client, std::u16string(kServiceQuery) + std::u16string(c.query));
        if (c.page) {
            EXPECT_EQ(page, c.page);
        }
    }
    EXPECT_EQ(QueryColumn("SELECT engine || '|' || frequency FROM report_schedules"),
              std::vector<std::string>{"RPQ|Daily"});
    EXPECT_EQ(QueryInt("SELECT count(*) FROM report_runs"), 0);
}

// The report's window shows each amount as the client shows amounts: in its currency's decimals (none for
// yen), its thousands grouped; the file of the same report keeps the plain number.
TEST_F(SampleReportsTest, TheRevenueReportShowsEachAmountInItsCurrencysDecimals) {
    const std::string page =
        FetchPage(client, std::u16string(kServiceQuery) +
                              u"RunReportFromMenu&ReportExecutableName=Account+Revenue+Report");
    const std::regex row(R"re(<td>([A-Z]{3})</td><td align="right">([^<]*)</td>)re");
    int rows = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it) {
        ++rows;
        const std::string code = (*it)[1].str(), amount = (*it)[2].str();
        const int64_t decimals = QueryInt("SELECT std_scale FROM currencies WHERE code = ?1", {code});
        const std::string fraction = decimals > 0 ? "\\.\\d{" + std::to_string(decimals) + "}" : "";
        EXPECT_TRUE(std::regex_match(amount, std::regex("\\d{1,3}(,\\d{3})*" + fraction)))
            << code << " " << amount;
    }
    EXPECT_EQ(rows, 10) << page;
}

// One question, one order: the revenue report lists the accounts the revenue chart draws, in the chart's
// order, the revenues in several currencies compared in the user's own at the day's rates; on the day the
// data set was made, the file of the report generated for the user the night before holds them in that
// order too. A report run on the engine tells the user that it ran.
TEST_F(SampleReportsTest, TheRevenueReportRanksTheAccountsAsTheRevenueChartDoes) {
    clock.SetUnixTimeMs(1'767'614'400'000);  // 2026-01-05 12:00 UTC
    client = SignedOn();
    const auto matches = [](const std::string& text, const std::string& pattern) {
        std::vector<std::string> found;
        const std::regex expression(pattern);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
             it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1].str());
        return found;
    };
    (void)GotoView(client, u"Account Revenue Chart View");
    const std::vector<std::string> bars =
        matches(FetchPage(client, u"ZORCmd=GetViewLayout&ZORView=Account%20Revenue%20Chart%20View"),
                R"re(<td class="chart-label">([^<]*)</td>)re");
    ASSERT_EQ(bars.size(), 10u);
    const std::string page =
        FetchPage(client, std::u16string(kServiceQuery) +
                              u"RunReportFromMenu&ReportExecutableName=Account+Revenue+Report");
    EXPECT_EQ(matches(page, R"re(<tr><td>([^<]*)</td><td>)re"), bars);
    // The store's amounts are in several currencies, and their face values rank otherwise.
    EXPECT_GT(QueryInt("SELECT count(DISTINCT currency_code) FROM accounts"), 1);
    EXPECT_NE(QueryColumn("SELECT name FROM accounts ORDER BY annual_revenue DESC, id LIMIT 10"), bars);

    const std::string file =
        FetchPage(client, u"ZORCmd=GetGeneratedReport&ZORRowId=" + GeneratedReportOf("demo"));
    EXPECT_EQ(matches(file, "\r\n\"([^\"]*)\","), bars);

    const CKXAxPropertySet run =
        client.Invoke(u"RunReportFromMenu", Set(u"", {{u"ReportExecutableName", u"Account Revenue Report"}}),
                      {{u"ZORService", std::u16string(kReportService)}});
    EXPECT_EQ(Get(run, u"Status"), u"Completed");
    EXPECT_EQ(Get(run, u"AlertMsg"),
              u"The Account Revenue Report has run; Account Revenue Listing in the Reports menu shows it.");
}

}  // namespace
}  // namespace sample_test
