// Page script around the client's objects, as the My Opportunities view declares it: the shadows of the
// opportunity's business component and form, which the client makes in the shadow frame and asks before
// a field changes and before a method runs; and the view's own page, which shows the engine's pipeline
// page in the content frame below the view (ShowBrowserFrame, GotoURL), sends the stage the user picks
// there through the application (SubmitForm) and hides the frame again (HideBrowserFrame).
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/ui/msgbox.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

// The opportunity the form opens on: the latest close date first, then by name.
const std::string kFirstOpportunity =
    " FROM opportunities WHERE id = (SELECT id FROM opportunities ORDER BY close_date DESC, name LIMIT 1)";

class ShadowsTest : public SessionTest {
protected:
    std::string PageText(const char* id) {
        const std::optional<std::u16string> text = Session().ElementText(id);
        return text ? platform::ToUtf8(*text) : "<no element " + std::string(id) + ">";
    }
    // The rows of the content frameset that holds the view frame and the frame below it.
    std::string ContentRows() {
        const std::optional<std::u16string> rows =
            Script(u"top._zorclient._zorcontent.document.getElementById('_zorcontentset').rows");
        return rows ? platform::ToUtf8(*rows) : "<no frameset>";
    }
    static bool ClientIdle() { return platform::Event::OpenNamed(u"ZORAutoSynchroEvt")->Wait(0); }
};

// The stage the user picks in the form reaches the component's shadow, which sets the probability that
// goes with it; the form shows it at once. Saving a closed stage asks first: Cancel leaves the store as it
// was, OK writes the stage with its probability. An open stage is saved without a question.
TEST_F(ShadowsTest, TheShadowsSetTheStagesProbabilityAndAskBeforeAClosedStageIsSaved) {
    const std::string name = QueryText("SELECT name" + kFirstOpportunity);
    const std::string stageBefore = QueryText("SELECT stage" + kFirstOpportunity);
    ASSERT_NE(stageBefore, "Closed Won");
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity List View"
wait-view "Opportunity List View"
)"));
    ASSERT_EQ(Shown("Opportunity Form Applet", "Name"), name);
    ASSERT_TRUE(Play(R"(
click "Opportunity Form Applet" Stage
key Down
type "Closed W"
)"));
    // The box shows the entry the typed text begins, the part not typed selected, while the list is open.
    EXPECT_TRUE(LooksLikeReference("shadows_stage_typed"));
    ASSERT_TRUE(Play(R"(
key Enter
key Tab
)"));
    EXPECT_EQ(Shown("Opportunity Form Applet", "Stage"), "Closed Won");
    EXPECT_EQ(Shown("Opportunity Form Applet", "Probability"), "100");

    for (const char* answer : {"Cancel", "OK"}) {
        SCOPED_TRACE(answer);
        const size_t boxesBefore = Backend().MessageBoxes().size();
        ASSERT_TRUE(
            Play("answer-dialog " + std::string(answer) + "\nclick \"Opportunity Form Applet\" SaveButton"));
        const std::vector<platform::MessageBoxRequest> boxes = Backend().MessageBoxes();
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_EQ(platform::ToUtf8(boxes.back().text),
                  "Close the opportunity \"" + name + "\" as won? It leaves the pipeline.");
        EXPECT_EQ(boxes.back().type & MB_TYPEMASK, MB_OKCANCEL);
        const bool saved = std::string(answer) == "OK";
        EXPECT_EQ(QueryText("SELECT stage" + kFirstOpportunity), saved ? "Closed Won" : stageBefore);
        if (saved) {
            EXPECT_EQ(QueryInt("SELECT probability" + kFirstOpportunity), 100);
        }
    }

    const size_t boxesBefore = Backend().MessageBoxes().size();
    ASSERT_TRUE(Play(R"(
click "Opportunity Form Applet" Stage
key Down
type "N"
key Enter
key Tab
)"));
    EXPECT_EQ(Shown("Opportunity Form Applet", "Probability"), "75");
    ASSERT_TRUE(Play("click \"Opportunity Form Applet\" SaveButton"));
    EXPECT_EQ(Backend().MessageBoxes().size(), boxesBefore);
    EXPECT_EQ(QueryText("SELECT stage" + kFirstOpportunity), "Negotiation");
    EXPECT_EQ(QueryInt("SELECT probability" + kFirstOpportunity), 75);
}

// The view's link shows the engine's pipeline page in the frame below the view (the frameset gives it
// its rows) while the view keeps its opportunity. A stage picked there is sent with the page's form
// through the application, which is idle again once the answer is shown; a stage the store does not know
// is named as such, as text. Close hides the frame and gives the view its rows back.
TEST_F(ShadowsTest, ThePipelineOpensBelowTheViewAndAStagePickedThereIsSentThroughTheApplication) {
    const std::string name = QueryText("SELECT name" + kFirstOpportunity);
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity List View"
wait-view "Opportunity List View"
)"));
    EXPECT_EQ(ContentRows(), "*,0");
    ASSERT_TRUE(Play("click-element k_show_pipeline"));
    EXPECT_EQ(ContentRows(), "*,120");
    EXPECT_EQ(PageText("k_stage_negotiation_count"),
              std::to_string(QueryInt("SELECT count(*) FROM opportunities WHERE stage = 'Negotiation'")));
    EXPECT_EQ(PageText("k_stage_closed_lost_count"),
              std::to_string(QueryInt("SELECT count(*) FROM opportunities WHERE stage = 'Closed Lost'")));

    ASSERT_TRUE(Play("click-element k_stage_negotiation"));
    const int64_t negotiating = QueryInt("SELECT count(*) FROM opportunities WHERE stage = 'Negotiation'");
    ASSERT_GT(negotiating, 5);
    EXPECT_EQ(PageText("k_stage_opportunities"),
              "Negotiation: " +
                  QueryText("SELECT group_concat(name, ', ') FROM (SELECT name FROM opportunities WHERE "
                            "stage = 'Negotiation' ORDER BY name LIMIT 5)") +
                  " and " + std::to_string(negotiating - 5) + " more");
    EXPECT_TRUE(ClientIdle());
    EXPECT_EQ(Shown("Opportunity Form Applet", "Name"), name);
    EXPECT_TRUE(LooksLikeReference("shadows_pipeline"));

    ASSERT_TRUE(
        Script(u"var page = top._zorclient._zorcontent._zoraltview.document;"
               u"page.getElementById('k_pipeline_stage').value = '<b>Won</b>';"
               u"K_App.SubmitForm(page.getElementById('k_pipeline_form'), false)"));
    ASSERT_TRUE(Play("wait-view \"Opportunity List View\""));
    EXPECT_EQ(PageText("k_stage_opportunities"), "There is no stage \"<b>Won</b>\".");
    EXPECT_TRUE(ClientIdle());

    ASSERT_TRUE(Play("click-element k_pipeline_close"));
    EXPECT_EQ(ContentRows(), "*,0");
    EXPECT_EQ(
        Script(u"top._zorclient._zorcontent.document.getElementsByName('_zoraltview')[0].style.display"),
        u"none");
}

}  // namespace
}  // namespace acceptance
