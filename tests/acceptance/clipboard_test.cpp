// Copy and paste from the keyboard: the text of a list's cell copied from its editor with Ctrl+C, pasted
// with Ctrl+V into the cell of another row and into a form's field, and each record saved with it.
#include <string>

#include "fieldctrl/genctrl.h"
#include "platform/base/text.h"
#include "platform/ole/clipboard.h"
#include "platform/page/html_dom.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class ClipboardTest : public SessionTest {
protected:
    ClipboardTest() { platform::EmptyClipboard(); }
};

constexpr char16_t kCopyList[] = u"Account List Applet";

TEST_F(ClipboardTest, ACellsTextCopiedInTheListIsPastedIntoAnotherRowAndAFormField) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    const std::string city = Column(kCopyList, 1).at(1);
    const std::string thirdName = Column(kCopyList, 0).at(2);
    ASSERT_NE(city, Column(kCopyList, 1).at(2)) << "the fixture needs two rows of different cities";

    // The second row's city selected with Shift+End and copied; the third row's city replaced by it.
    ASSERT_TRUE(Play(R"(
click-cell "Account List Applet" 2 Location
key Shift+End
key Ctrl+C
click-cell "Account List Applet" 3 Location
key Shift+End
key Ctrl+V
key Enter
)"));
    EXPECT_EQ(platform::GetClipboardText(), platform::FromUtf8(city));
    EXPECT_EQ(Column(kCopyList, 1).at(2), city);
    EXPECT_EQ(QueryText("SELECT location FROM accounts WHERE name = '" + thirdName + "'"), city);

    // Pasted again at the end of the form's street, after a blank typed there; Save writes it.
    const std::string street = Shown("Account Form Applet", "Street");
    ASSERT_TRUE(Play(R"(
click "Account Form Applet" Street
key End
type " "
key Ctrl+V
click "Account Form Applet" SaveButton
)"));
    EXPECT_EQ(Shown("Account Form Applet", "Street"), street + " " + city);
    EXPECT_EQ(QueryText("SELECT street FROM accounts WHERE name = '" + thirdName + "'"), street + " " + city);
}

// A field's text pasted into the rich text comes in as text; the rich text's own copy keeps its markup for
// a paste into the text again and gives the other fields its plain text.
TEST_F(ClipboardTest, TextMovesBetweenAFieldAndTheRichTextBothWays) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Profile Text View"
wait-view "Contact Profile Text View"
click "Contact Profile Text Applet" "Last Name"
key Shift+End
key Ctrl+C
click "Contact Profile Text Applet" Profile
key Ctrl+V
type ": "
)"));
    const std::string lastName = Shown("Contact Profile Text Applet", "Last Name");
    ASSERT_FALSE(lastName.empty());
    std::string error;
    CKXJGenCtrl* field = Session().FieldControl("Contact Profile Text Applet", "Profile", error);
    ASSERT_NE(field, nullptr) << error;
    IHTMLDocument2* document = field->GetRTCDocument();
    platform::ComPtr<IHTMLElement> body;
    ASSERT_TRUE(document && SUCCEEDED(document->get_body(body.Receive())) && body);
    BSTR html;
    ASSERT_EQ(body->get_innerHTML(&html), S_OK);
    EXPECT_EQ(platform::ToUtf8(html.Text()).find("<P>" + lastName + "<"), 0u)
        << platform::ToUtf8(html.Text());

    // A word of the text found, made bold and copied with the bar's Copy, then pasted at the end of the
    // name: the field takes its text.
    ASSERT_TRUE(Play(R"(
click-bar "Contact Profile Text Applet" Profile "Find and Replace"
click-bar "Contact Profile Text Applet" Profile "Find what:"
type "Works"
click-bar "Contact Profile Text Applet" Profile Find
click-bar "Contact Profile Text Applet" Profile Bold
click-bar "Contact Profile Text Applet" Profile Copy
click "Contact Profile Text Applet" "Last Name"
key End
key Ctrl+V
)"));
    EXPECT_EQ(platform::GetClipboardHtml(), u"<P><STRONG>Works</STRONG></P>");
    EXPECT_EQ(Shown("Contact Profile Text Applet", "Last Name"), lastName + "Works");
}

}  // namespace
}  // namespace acceptance
