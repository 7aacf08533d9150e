// The application's message boxes asked for by a view's own page script: the user reads the question in
// the box and answers it, and the page goes on as the answer says.
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/ui/msgbox.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class MessagesTest : public SessionTest {
protected:
    std::string PageText(const char* id) {
        const std::optional<std::u16string> text = Session().ElementText(id);
        return text ? platform::ToUtf8(*text) : "<no element " + std::string(id) + ">";
    }
};

// The Account Summary view's "Make a partner" button asks in a message box whether to make the account on
// show a partner: OK writes the status, Cancel leaves the account as it was.
TEST_F(MessagesTest, ThePagesQuestionInAMessageBoxDecidesWhetherTheAccountBecomesAPartner) {
    struct Case {
        const char* button;
        bool partner;
        const char* note;
    };
    const std::string account = " FROM accounts WHERE id = (SELECT id FROM accounts ORDER BY name LIMIT 1)";
    const std::string name = QueryText("SELECT name" + account);
    const std::string before = QueryText("SELECT status" + account);
    ASSERT_NE(before, "Partner");
    ASSERT_TRUE(Play(R"(
goto-view "Account Summary View"
wait-view "Account Summary View"
)"));
    for (const Case& c :
         {Case{"Cancel", false, " stays as it was."}, Case{"OK", true, " is a partner now."}}) {
        SCOPED_TRACE(c.button);
        const size_t boxesBefore = Backend().MessageBoxes().size();
        ASSERT_TRUE(Play("answer-dialog " + std::string(c.button) + "\nclick-element k_make_partner_button"));

        const std::vector<platform::MessageBoxRequest> boxes = Backend().MessageBoxes();
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        const platform::MessageBoxRequest& box = boxes.back();
        EXPECT_EQ(platform::ToUtf8(box.text), "Make " + name + " a partner account?");
        EXPECT_EQ(platform::ToUtf8(box.caption), "Karvel");
        EXPECT_EQ(box.type & MB_TYPEMASK, MB_OKCANCEL);
        EXPECT_EQ(box.type & MB_ICONQUESTION, MB_ICONQUESTION);
        EXPECT_NE(box.type & MB_TASKMODAL, 0u);
        EXPECT_EQ(PageText("k_partner_note"), name + c.note);
        EXPECT_EQ(QueryText("SELECT status" + account), c.partner ? "Partner" : before);
    }
}

// A box the steps did not arm an answer for, or whose buttons lack the armed one, fails the step that
// brought it, naming the message; the store keeps the account as it was.
TEST_F(MessagesTest, AMessageBoxWithoutAFittingAnswerFailsTheStep) {
    const std::string account = " FROM accounts WHERE id = (SELECT id FROM accounts ORDER BY name LIMIT 1)";
    const std::string before = QueryText("SELECT status" + account);
    ASSERT_TRUE(Play(R"(
goto-view "Account Summary View"
wait-view "Account Summary View"
)"));
    for (const char* armed : {"", "answer-dialog Yes\n"}) {
        SCOPED_TRACE(armed);
        const ::testing::AssertionResult played =
            Play(std::string(armed) + "click-element k_make_partner_button");
        ASSERT_FALSE(played);
        EXPECT_NE(std::string(played.message()).find("the client showed the message \"Make "),
                  std::string::npos)
            << played.message();
        EXPECT_EQ(QueryText("SELECT status" + account), before);
    }
}

}  // namespace
}  // namespace acceptance
