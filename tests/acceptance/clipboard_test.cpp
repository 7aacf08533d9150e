// Copy and paste from the keyboard: the text of a list's cell copied from its editor with Ctrl+C, pasted
// with Ctrl+V into the cell of another row and into a form's field, and each record saved with it.
#include <string>

#include "platform/base/text.h"
#include "platform/ole/clipboard.h"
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

}  // namespace
}  // namespace acceptance
