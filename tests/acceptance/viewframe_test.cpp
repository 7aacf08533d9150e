// The view frame and the popup as the targets of the page's own navigation: the My Opportunities view's
// "Pipeline page" shows the engine's pipeline page in place of the view (GotoURL into the view frame), a
// stage picked there comes back into the view frame (SubmitForm into the view), and the page's
// new-opportunity form opens the engine's answer in the application's popup window (SubmitForm into the
// popup), which keeps the size the form leaves to the client.
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class ViewFrameTest : public SessionTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Play(R"(
goto-view "Opportunity List View"
wait-view "Opportunity List View"
click-element k_pipeline_in_view
)"));
    }

    // The window of the page (frames included) whose document has an element of that id.
    static platform::Window* WindowWith(platform::Window& window, std::u16string_view id) {
        if (platform::Document* document = window.GetDocument(); document && document->GetElementById(id))
            return &window;
        for (platform::Window* frame : window.Frames()) {
            if (platform::Window* found = WindowWith(*frame, id)) return found;
        }
        return nullptr;
    }
    platform::Window* PageWindowWith(std::u16string_view id) {
        return WindowWith(Session().Browser().Top(), id);
    }
    // The application's popup window, as the object info names it.
    platform::Window* Popup() {
        for (platform::Window* top : Session().Browser().TopLevelWindows()) {
            if (top->Name() == u"_zorpopup") return top;
        }
        return nullptr;
    }
    static std::string Text(platform::Window& window, std::u16string_view id) {
        platform::Element* element = window.GetDocument()->GetElementById(id);
        return element ? platform::ToUtf8(element->InnerText()) : "<no element>";
    }
    static bool ClientIdle() { return platform::Event::OpenNamed(u"ZORAutoSynchroEvt")->Wait(0); }
    int64_t Opportunities() { return QueryInt("SELECT count(*) FROM opportunities"); }
};

// The page takes the view frame's place: it is in a frame of the view frame, under a fresh time stamp the
// client added to the page's own, and not in the frame below the view. A stage picked there comes back
// into the same frame, and the user can go to a view again afterwards.
TEST_F(ViewFrameTest, ThePipelinePageTakesTheViewFrameAndAPickedStageComesBackThere) {
    platform::Window* page = PageWindowWith(u"k_pipeline");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->Name(), u"_zoraltview");
    EXPECT_EQ(page->Parent()->Name(), u"_zorview");
    const std::string url = platform::ToUtf8(page->GetDocument()->Url());
    const size_t stamp = url.find("&ZORTS=", url.find("ZORTS=0") + 1);
    ASSERT_NE(stamp, std::string::npos) << url;
    EXPECT_GT(std::stoll(url.substr(stamp + 7)), 1'600'000'000'000LL) << url;
    EXPECT_EQ(page->GetDocument()->GetElementById(u"k_pipeline_close"), nullptr) << "nothing to close here";
    EXPECT_EQ(Text(*page, u"k_stage_negotiation_count"),
              std::to_string(QueryInt("SELECT count(*) FROM opportunities WHERE stage = 'Negotiation'")));

    ASSERT_TRUE(Play("click-element k_stage_closed_lost"));
    platform::Window* answer = PageWindowWith(u"k_stage_opportunities");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer, page) << "the stage's page is not in the view frame";
    EXPECT_EQ(Text(*answer, u"k_stage_opportunities").substr(0, 12), "Closed Lost:");
    EXPECT_TRUE(ClientIdle());

    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_EQ(Session().Application()->GetMainView()->GetName(), u"Account List View");
}

// The new opportunity's answer opens in the application's popup window at the size the form leaves to the
// client (100 high, 300 wide), and the store holds what the answer says; a nameless opportunity or a stage
// the store does not know stores nothing and says why. Close puts the popup away.
TEST_F(ViewFrameTest, ANewOpportunityOpensItsAnswerInAPopupOfTheFormsSize) {
    ASSERT_TRUE(Play("click-element k_stage_negotiation"));
    struct Case {
        std::u16string name;
        std::u16string stage;
        std::string answer;
        int64_t stored;
    };
    const Case cases[] = {
        {u"", u"", "\"Negotiation deal\" is added at Negotiation.", 1},  // as the page offers it
        {u"  ", u"", "The new opportunity needs a name.", 0},
        {u"Harbour <b>deal</b>", u"<b>Won</b>", "There is no stage \"<b>Won</b>\".", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const int64_t before = Opportunities();
        if (!c.name.empty()) {
            platform::Document& form = *PageWindowWith(u"k_new_opportunity_form")->GetDocument();
            ASSERT_EQ(form.GetElementById(u"k_new_opportunity_name")->put_value(BSTR(c.name)), S_OK);
            if (!c.stage.empty()) {
                ASSERT_EQ(form.GetElementById(u"k_new_opportunity_stage")->put_value(BSTR(c.stage)), S_OK);
            }
        }
        ASSERT_TRUE(Play("click-element k_new_opportunity_add"));
        platform::Window* popup = Popup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(Text(*popup, u"k_added"), c.answer);
        const HWND frame = popup->Host()->FrameHandle();
        EXPECT_TRUE(platform::IsWindowVisible(frame));
        RECT place{};
        ASSERT_TRUE(platform::GetWindowRect(frame, &place));
        EXPECT_EQ(place.right - place.left, 300);
        EXPECT_EQ(place.bottom - place.top, 100);
        EXPECT_EQ(Opportunities(), before + c.stored);
        EXPECT_TRUE(ClientIdle());

        ASSERT_TRUE(Play("click-element k_added_close"));
        EXPECT_FALSE(platform::IsWindowVisible(frame));
        EXPECT_FALSE(Session().Application()->IsPopupOpen());
    }
    EXPECT_EQ(
        QueryText("SELECT stage || '|' || currency_code FROM opportunities WHERE name = 'Negotiation deal'"),
        "Negotiation|USD");
}

}  // namespace
}  // namespace acceptance
