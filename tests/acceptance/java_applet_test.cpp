// A Java applet in the Opportunities screen: the Opportunity Funnel view's funnel chart, for which the
// sample's page script stands in (the browser runs no Java). The form applet binds it as its control
// "FunnelChart", initialises it and populates it at every binding; with a test tool attached, the bridge
// beside it in the page introduces it to the tool as a control of the applet, through which the tool reads
// it and replays its requests, and the user's own Print reaches the tool's recorder.
#include <algorithm>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "automation.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/browser.h"
#include "session_fixture.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"

namespace acceptance {
namespace {

constexpr char kApplet[] = "a1_c3_FunnelChart";

class JavaAppletTest : public SessionTest {
protected:
    std::string PageText(const std::string& id) {
        const std::optional<std::u16string> text = Session().ElementText(id);
        return text ? platform::ToUtf8(*text) : "<no element " + id + ">";
    }
    // The stages of the store's list, in its order, and the opportunities in each.
    std::vector<std::pair<std::string, int64_t>> Stages() {
        std::vector<std::pair<std::string, int64_t>> stages;
        for (int64_t i = 0; i < QueryInt("SELECT count(*) FROM list_of_values WHERE type = 'SALES_STAGE'");
             ++i) {
            const std::string stage = QueryText(
                "SELECT value FROM list_of_values WHERE type = 'SALES_STAGE' ORDER BY sequence LIMIT 1 "
                "OFFSET " +
                std::to_string(i));
            stages.emplace_back(stage,
                                QueryInt("SELECT count(*) FROM opportunities WHERE stage = '" + stage + "'"));
        }
        return stages;
    }
    // The bridge the applet introduced to the test tool, as the tool finds it.
    platform::ComPtr<IKXAutomation> Bridge() {
        auto* view = Session().Application() ? Session().Application()->GetMainView() : nullptr;
        auto* applet =
            view ? dynamic_cast<CKXAxApplet*>(view->GetApplet(u"Opportunity Funnel Applet")) : nullptr;
        CKXAxControl* control = applet ? applet->GetControl(u"FunnelChart") : nullptr;
        platform::ComPtr<IKXAutomation> bridge;
        if (control && control->m_spJavaAutomation) (void)control->m_spJavaAutomation.As(&bridge);
        return bridge;
    }
    // The assertion reports of the client's Java applet code so far: binding, populating, the bridge.
    std::string JavaAppletReports() {
        std::string found;
        for (const std::string& report : Asserts().reports()) {
            for (const char* source : {"views/axappletcc.cpp", "faces/cojavaautomation.cpp"})
                if (report.find(source) != std::string::npos)
                    found += report.substr(0, report.find('\n', report.find(source))) + "\n";
        }
        return found;
    }
};

// The funnel draws every stage of the list in its order with the number of opportunities in it, and names
// the stage of the opportunity on show; when the form moves to another record the applet is populated
// again and names that one's stage.
TEST_F(JavaAppletTest, TheFunnelShowsTheOpportunitiesByStageAndFollowsTheRecord) {
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity Funnel View"
wait-view "Opportunity Funnel View"
)"));
    const std::string drawn = PageText(kApplet);
    size_t at = 0;
    for (const auto& [stage, count] : Stages()) {
        at = drawn.find(stage, at);
        ASSERT_NE(at, std::string::npos) << stage << " is not drawn in its place: " << drawn;
        at = drawn.find(std::to_string(count), at + stage.size());
        ASSERT_NE(at, std::string::npos) << "no count " << count << " after " << stage << ": " << drawn;
    }
    EXPECT_EQ(PageText(std::string(kApplet) + "_current"),
              "This opportunity: " + Shown("Opportunity Funnel Applet", "Stage"));
    EXPECT_TRUE(LooksLikeReference("java_applet_funnel"));

    const std::string first = Shown("Opportunity Funnel Applet", "Name");
    ASSERT_TRUE(Play(R"(invoke "Opportunity Funnel Applet" NextRecord)"));
    ASSERT_NE(Shown("Opportunity Funnel Applet", "Name"), first);
    EXPECT_EQ(PageText(std::string(kApplet) + "_current"),
              "This opportunity: " + Shown("Opportunity Funnel Applet", "Stage"));
    // Without a test tool the bridge is not introduced, and nothing was reported on the way.
    EXPECT_EQ(Bridge(), nullptr);
    EXPECT_EQ(JavaAppletReports(), "");
}

// The tool finds the applet as a control of its applet and reads what kind it is, its stages and a
// stage's balloon; an offset the funnel does not have is its error. The tool's Print is done without a
// recorder event; the user's Print is heard, from the funnel chart.
TEST_F(JavaAppletTest, ATestToolReadsTheFunnelReplaysItsPrintAndHearsTheUsers) {
    const std::vector<std::pair<std::string, int64_t>> stages = Stages();
    ASSERT_GE(stages.size(), 3u);
    const std::string balloon = stages[2].first + ": " + std::to_string(stages[2].second) + " opportunities";
    ASSERT_TRUE(Play(std::string(R"step(
start-automation
goto-view "Opportunity Funnel View"
wait-view "Opportunity Funnel View"
auto-expect "Opportunity Funnel Applet/FunnelChart" Name FunnelChart
auto-expect "Opportunity Funnel Applet/FunnelChart" ObjType 7
auto-expect "Opportunity Funnel Applet/FunnelChart" HtmlID Ax_a1_c3_FunnelChart
)step") + "auto-expect \"Opportunity Funnel Applet/FunnelChart\" CatCount " +
                     std::to_string(stages.size()) +
                     "\nauto-expect \"Opportunity Funnel Applet/FunnelChart\" \"balloontext(2)\" \"" +
                     balloon + "\"\n"));
    const platform::ComPtr<IKXAutomation> bridge = Bridge();
    ASSERT_NE(bridge, nullptr);
    SAFEARRAY offsets(VT_VARIANT, 1);
    ASSERT_EQ(offsets.PutElement({0}, VARIANT(BSTR(u"9"))), S_OK);
    VARIANT answer;
    EXPECT_EQ(bridge->GetProperty(BSTR(u"balloontext"), VARIANT(std::move(offsets)), 1, &answer), E_FAIL);
    BSTR error;
    ASSERT_EQ(bridge->GetLastErrorText(&error), S_OK);
    EXPECT_EQ(error.Text(), u"There is no stage at offset 9.");

    const size_t heard = Session().Tool()->Events().size();
    const size_t printed = Session().Browser().Journal().size();
    ASSERT_TRUE(Play(R"(auto-request "Opportunity Funnel Applet/FunnelChart" FUN_PRINT "")"));
    EXPECT_EQ(PageText(std::string(kApplet) + "_note"), "Sent to the printer.");
    const std::vector<std::u16string>& journal = Session().Browser().Journal();
    EXPECT_TRUE(std::any_of(journal.begin() + static_cast<std::ptrdiff_t>(printed), journal.end(),
                            [](const std::u16string& entry) { return entry.starts_with(u"print "); }))
        << "the funnel did not print its page";
    for (size_t i = heard; i < Session().Tool()->Events().size(); ++i)
        EXPECT_NE(Session().Tool()->Events()[i].request, REQID_FUN_PRINT)
            << "the tool's own request was recorded";

    ASSERT_TRUE(Play(R"(
click-element a1_c3_FunnelChart_print
expect-recorded "Opportunity Funnel Applet/FunnelChart" FUN_PRINT ""
)"));
    EXPECT_EQ(JavaAppletReports(), "");
}

}  // namespace
}  // namespace acceptance
