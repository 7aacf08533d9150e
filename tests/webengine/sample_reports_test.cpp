// The report service of the sample application as a client's requests and report windows meet it: a
// generated report is fetched only by its own user, and a schedule is stored only for a report and a
// frequency the engine knows, nothing kept for a refused one.
#include <gtest/gtest.h>

#include <regex>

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

}  // namespace
}  // namespace sample_test
