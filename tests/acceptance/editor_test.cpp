// The larger editors of the Contacts screen's profile view: the notes' text editor dialog, and the date
// scroller behind the birth date calendar's title.
#include <string>

#include "fieldctrl/datepop.h"
#include "fieldctrl/genctrl.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

constexpr char kEditorProfileApplet[] = "Contact Profile Applet";

class EditorTest : public SessionTest {
protected:
    std::string Shown(const char* control) { return SessionTest::Shown(kEditorProfileApplet, control); }
};

// Text typed in the notes' editor comes back into the field with OK; the scroller moves the calendar to
// another month, where a click picks the day; Save writes both.
TEST_F(EditorTest, TextEditorAndDateScrollerEditTheFieldsAndTheStore) {
    // Each popup is pictured while it is open: a dialog framed with its caption over the page, the
    // scroller bordered over the calendar.
    const char* picture = "editor_text_dialog";
    int pictured = 0;
    Session().OnPopupShown([&] {
        ++pictured;
        EXPECT_TRUE(LooksLikeReference(picture));
    });
    ASSERT_TRUE(Play(R"(
goto-view "Contact Profile View"
wait-view "Contact Profile View"
click "Contact Profile Applet" Notes
key End
type-in-dialog " Sends a card."
answer-dialog OK
click-drop "Contact Profile Applet" Notes
)"));
    EXPECT_EQ(Shown("Notes"), "Decides with the purchasing team. Sends a card.");
    EXPECT_EQ(pictured, 1);

    picture = "editor_month_scroller";
    ASSERT_TRUE(Play(R"(
click "Contact Profile Applet" "Birth Date"
key Down
scroll-calendar "Contact Profile Applet" "Birth Date" "September 1996"
)"));
    EXPECT_EQ(pictured, 2);
    Session().OnPopupShown(nullptr);
    std::string error;
    CKXJGenCtrl* birthDate = Session().FieldControl(kEditorProfileApplet, "Birth Date", error);
    ASSERT_NE(birthDate, nullptr) << error;
    const auto* calendar = static_cast<const CKXDatePopup*>(birthDate->GetDatePopup());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->DisplayedMonth(), 9);
    EXPECT_EQ(calendar->DisplayedYear(), 1996);
    // The field keeps its date until a day is picked.
    EXPECT_EQ(Shown("Birth Date"), "06/21/1996");

    ASSERT_TRUE(Play(R"(
click-calendar "Contact Profile Applet" "Birth Date" 14
)"));
    EXPECT_EQ(Shown("Birth Date"), "09/14/1996");

    ASSERT_TRUE(Play(R"(
click "Contact Profile Applet" SaveButton
)"));
    // Several contacts share the last name: the edited notes find the record.
    const std::string where =
        " FROM contacts WHERE notes = 'Decides with the purchasing team. Sends a card.'";
    ASSERT_EQ(QueryInt("SELECT count(*)" + where), 1);
    EXPECT_EQ(QueryText("SELECT birth_date" + where), "1996-09-14");
}

}  // namespace
}  // namespace acceptance
