// The rich-text field of the Contacts screen's profile view, edited as a user edits it: text typed into
// its document, a word made bold with the bar's button, a word found and replaced through the find and
// replace bars, and the record saved with the text's markup.
#include <string>

#include "fieldctrl/axrtc.h"
#include "fieldctrl/genctrl.h"
#include "platform/base/text.h"
#include "platform/page/html_dom.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

// The contact the view opens on (more than one contact is called Abbott).
constexpr char kWhere[] = " FROM contacts WHERE last_name = 'Abbott' AND work_phone = '+33210846941'";

class RichTextTest : public SessionTest {
protected:
    // The profile view, reached after a list view, as in a user's session: the list's cell editor has
    // made its host window, of the one control-hosting class the rich-text field's browser lives in too.
    ::testing::AssertionResult OpenProfile() {
        return Play(R"(
goto-view "Account List View"
wait-view "Account List View"
goto-view "Contact Profile View"
wait-view "Contact Profile View"
click "Contact Profile Applet" Profile
)");
    }

    CKXJGenCtrl* Profile() {
        std::string error;
        CKXJGenCtrl* field = Session().FieldControl("Contact Profile Applet", "Profile", error);
        EXPECT_NE(field, nullptr) << error;
        return field;
    }

    // The HTML of the document's body, as the field shows it.
    std::string ShownHtml() {
        CKXJGenCtrl* field = Profile();
        IHTMLDocument2* document = field ? field->GetRTCDocument() : nullptr;
        if (!document) return "<no document>";
        platform::ComPtr<IHTMLElement> body;
        BSTR html;
        if (FAILED(document->get_body(body.Receive())) || !body || FAILED(body->get_innerHTML(&html)))
            return "<no body>";
        return platform::ToUtf8(html.Text());
    }
};

// Typed words, one of them bold through the bar, and a year replaced once through the replace bar: the
// document shows them, with the caret where the keys go while it is typed into, and Save writes the HTML
// with its markup into the store.
TEST_F(RichTextTest, TypedBoldAndReplacedTextIsSavedWithItsMarkup) {
    ASSERT_TRUE(OpenProfile());
    ASSERT_TRUE(Play(R"(
type "Met at the "
click-bar "Contact Profile Applet" Profile Bold
type "fair"
click-bar "Contact Profile Applet" Profile Bold
type ". "
)"));
    EXPECT_TRUE(LooksLikeReference("richtext_typing_caret"));
    ASSERT_TRUE(Play(R"(
click-bar "Contact Profile Applet" Profile "Find and Replace"
click-bar "Contact Profile Applet" Profile "Find and Replace"
key Tab
type "2018"
key Tab
type "2017"
click-bar "Contact Profile Applet" Profile Replace
)"));
    const std::string expected =
        "<P><FONT face=\"Arial\"><FONT color=\"#020000\">Met at the <STRONG>fair</STRONG>. "
        "</FONT></FONT>Works with us since 2017.</P>";
    EXPECT_EQ(ShownHtml(), expected);
    ASSERT_NE(Profile(), nullptr);
    EXPECT_EQ(Profile()->GetRTCToolbarRow(0), CKXJGenCtrl::RTC_MAIN);
    EXPECT_EQ(Profile()->GetRTCToolbarRow(1), CKXJGenCtrl::RTC_REPLACE);
    EXPECT_TRUE(LooksLikeReference("richtext_replace_bar"));

    ASSERT_TRUE(Play(R"(click "Contact Profile Applet" SaveButton)"));
    EXPECT_EQ(QueryText(std::string("SELECT profile_html") + kWhere), expected);
}

// Tab from the field before it leads into the document as a click does: the bar shows and the keys edit.
TEST_F(RichTextTest, TabFromThePreviousFieldEntersTheDocumentWithItsBar) {
    ASSERT_TRUE(OpenProfile());
    ASSERT_TRUE(Play(R"(
click "Contact Profile Applet" Budget
key Tab
type "Hi "
)"));
    ASSERT_NE(Profile(), nullptr);
    EXPECT_EQ(Profile()->GetRTCToolbarRow(0), CKXJGenCtrl::RTC_MAIN);
    EXPECT_NE(ShownHtml().find(">Hi </"), std::string::npos) << ShownHtml();
}

// Find goes from match to match; past the last one the user is told so, and the next find starts over.
TEST_F(RichTextTest, FindPastTheLastMatchSaysSoAndStartsOver) {
    ASSERT_TRUE(OpenProfile());
    ASSERT_TRUE(Play(R"(
click-bar "Contact Profile Applet" Profile "Find and Replace"
click-bar "Contact Profile Applet" Profile "Find what:"
type "with"
click-bar "Contact Profile Applet" Profile Find
)"));
    const ::testing::AssertionResult pastTheEnd = Play(R"(click-bar "Contact Profile Applet" Profile Find)");
    EXPECT_FALSE(pastTheEnd);
    EXPECT_NE(std::string(pastTheEnd.message()).find("The end of the text was reached."), std::string::npos)
        << pastTheEnd.message();
    EXPECT_TRUE(Play(R"(click-bar "Contact Profile Applet" Profile Find)"));
    // Finding changes nothing.
    EXPECT_EQ(QueryText(std::string("SELECT profile_html") + kWhere), "<p>Works with us since 2018.</p>");
}

// Export writes the text into a file of its own and has the desktop open it: the file holds what the user
// typed, and the document is left as it was.
TEST_F(RichTextTest, ExportHandsTheTextToTheDesktopAsAFile) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Profile Text View"
wait-view "Contact Profile Text View"
click "Contact Profile Text Applet" Profile
type "Call on Fridays. "
click-bar "Contact Profile Text Applet" Profile "Export HTML"
expect-opened "Call on Fridays. "
)"));
    std::string error;
    CKXJGenCtrl* field = Session().FieldControl("Contact Profile Text Applet", "Profile", error);
    ASSERT_NE(field, nullptr) << error;
    EXPECT_EQ(field->GetRTCToolbarRow(0), CKXJGenCtrl::RTC_MAIN);
    EXPECT_FALSE(Play(R"(expect-opened "Call on Mondays")")) << "the step checks what the file holds";
}

}  // namespace
}  // namespace acceptance
