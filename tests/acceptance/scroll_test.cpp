// Pages and frames larger than their part of the browser's window scroll: the steps reach what lies past a
// frame's edge by its scroll bars, as a user does, and what the user does there counts as anywhere else.
#include <algorithm>
#include <string>

#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class ScrollTest : public SessionTest {
protected:
    // How far down the frames whose documents hold an element of that id are scrolled, the farthest of
    // them (the layout cache's hidden frames hold views too, never scrolled); -1 when none holds one.
    int32_t ScrolledDownTo(std::u16string_view id) {
        int32_t farthest = -1;
        for (platform::Window* top : Session().Browser().TopLevelWindows())
            Visit(*top, id, farthest);
        return farthest;
    }

    static void Visit(platform::Window& window, std::u16string_view id, int32_t& farthest) {
        platform::Document* document = window.GetDocument();
        if (document && document->GetElementById(id) && document->Body()) {
            int32_t position = -1;
            (void)document->Body()->get_scrollTop(&position);
            farthest = std::max(farthest, position);
        }
        for (platform::Window* frame : window.Frames())
            if (frame) Visit(*frame, id, farthest);
    }
};

// The contact form of the account's detail ends past the view's edge: the user scrolls to its fields
// there, fills them, and the record is saved with them.
TEST_F(ScrollTest, TheFieldsPastTheViewsEdgeAreScrolledToAndFilled) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Detail View"
wait-view "Account Detail View"
invoke "Account Contact Form Applet" NewRecord
click "Account Contact Form Applet" "Last Name"
type "Example"
click "Account Contact Form Applet" Email
type "example@karvel.test"
click "Account Contact Form Applet" "Birth Date"
type "04/17/1990"
key Tab
click "Account Contact Form Applet" SaveButton
expect "Account Contact Form Applet" Email "example@karvel.test"
)"));
    EXPECT_EQ(QueryText("SELECT email || '|' || birth_date FROM contacts WHERE last_name = 'Example'"),
              "example@karvel.test|1990-04-17");
    EXPECT_GT(ScrolledDownTo(u"k_a3_div"), 0) << "the contact form's frame";
    EXPECT_TRUE(LooksLikeReference("scroll_contact_form"));
}

// The pipeline, opened below the view, takes the view's lower rows: the view's frame scrolls, and the
// form's Save stays in the user's reach.
TEST_F(ScrollTest, WhileThePipelineShowsTheViewScrollsToItsSave) {
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity List View"
wait-view "Opportunity List View"
click-element k_show_pipeline
click "Opportunity Form Applet" SaveButton
)"));
    EXPECT_GT(ScrolledDownTo(u"k_show_pipeline"), 0);
    EXPECT_TRUE(LooksLikeReference("scroll_view_above_pipeline"));
}

}  // namespace
}  // namespace acceptance
