// The Contacts screen's profile view: one field of every control type the field control knows, each shown
// in the user's locale format and edited as a user edits it, with its popup where it has one.
#include <string>

#include "fieldctrl/genctrl.h"
#include "platform/base/text.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

constexpr char kProfileApplet[] = "Contact Profile Applet";

class FieldControlsTest : public SessionTest {
protected:
    // The text the field shows: its edit's, a check box's state, or a radio group's chosen option.
    std::string Shown(const char* control) {
        std::string error;
        CKXJGenCtrl* field = Session().FieldControl(kProfileApplet, control, error);
        if (!field) return "<" + error + ">";
        HWND child = field->GetChildWindow();
        if (!child) return "<no window>";
        if (field->GetControlTypeCode() == CTRL_CHECKBOX)
            return platform::SendMessage(child, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "unchecked";
        if (field->GetControlTypeCode() == CTRL_RADIO) {
            std::string chosen = "<none>";
            platform::EnumChildWindows(field->GetControlWindow(), [&](HWND button) {
                if (platform::SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    chosen = platform::ToUtf8(platform::GetWindowText(button));
                return true;
            });
            return chosen;
        }
        return SessionTest::Shown(kProfileApplet, control);
    }

    ::testing::AssertionResult OpenProfile() {
        return Play(R"(
goto-view "Contact Profile View"
wait-view "Contact Profile View"
)");
    }
};

// The view opens on the first contact by name; each field shows its value as the user's locale writes
// it (dates month first, times with AM and PM, numbers grouped, the phone number spaced by its country).
TEST_F(FieldControlsTest, EachControlTypeShowsItsValueInTheUsersFormat) {
    ASSERT_TRUE(OpenProfile());
    const struct {
        const char* control;
        const char* shown;
    } kCases[] = {
        {"Last Name", "Abbott"},
        {"Work Phone", "+33 2 10 84 69 41"},
        {"Notes", "Decides with the purchasing team."},
        {"Do Not Call", "unchecked"},
        {"Preferred Contact", "E-mail"},
        {"Time Zone", "Central Europe"},
        {"Birth Date", "06/21/1996"},
        {"Last Met", "07/24/2025 08:00:00 AM"},
        {"Next Call", "01/13/2027 02:45:00 PM"},
        {"Discount", "8"},
        {"Budget", "\u20AC20,500.00"},  // in the currency of the record's Budget Currency
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Shown(c.control), c.shown) << c.control;
    EXPECT_TRUE(LooksLikeReference("field_controls_form"));
}

// Every control type edited in one visit, the popups used where the type has one; leaving the view
// writes the record, and the store holds each value in its own form.
TEST_F(FieldControlsTest, EachControlTypesEditReachesTheStoreInItsForm) {
    ASSERT_TRUE(OpenProfile());
    ASSERT_TRUE(Play(R"(
click "Contact Profile Applet" "Last Name"
key End
type "-Lee"
click "Contact Profile Applet" "Work Phone"
key End
key Backspace
type "7"
click "Contact Profile Applet" Notes
key End
type " Call in May."
click "Contact Profile Applet" "Do Not Call"
click-option "Contact Profile Applet" "Preferred Contact" Letter
click "Contact Profile Applet" "Time Zone"
key Down
)"));
    // The drop list: as wide as its field, bordered, over the fields below it, as high as its entries.
    EXPECT_TRUE(LooksLikeReference("field_controls_drop_list"));
    // Down moves the highlight, and the box shows the entry it reaches; Enter takes it.
    ASSERT_TRUE(Play("key Down"));
    EXPECT_EQ(Shown("Time Zone"), "Tokyo");
    ASSERT_TRUE(Play(R"(
key Enter
click "Contact Profile Applet" "Birth Date"
key Down
)"));
    // The calendar opens on the field's date, below the field.
    EXPECT_TRUE(LooksLikeReference("field_controls_date_popup"));
    ASSERT_TRUE(Play(R"(
key Down
key Enter
click "Contact Profile Applet" "Last Met"
key Down
key Up
key Enter
key Tab
type "01/15/2027 09:30:00 AM"
click "Contact Profile Applet" Discount
key Down
type "C12.5"
key Enter
key Tab
type "1234.5"
key Tab
)"));
    EXPECT_EQ(Shown("Discount"), "12.5");
    EXPECT_EQ(Shown("Budget"), "\u20AC1,234.50");
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    const std::string where = " FROM contacts WHERE last_name = 'Abbott-Lee'";
    ASSERT_EQ(QueryInt("SELECT count(*)" + where), 1);
    const struct {
        const char* column;
        const char* stored;
    } kCases[] = {
        {"work_phone", "+33210846947"},
        {"notes", "Decides with the purchasing team. Call in May."},
        {"do_not_call", "1"},
        {"preferred_contact", "Letter"},
        {"time_zone", "Tokyo"},
        {"birth_date", "1996-06-28"},
        {"last_met", "2025-07-17 08:00:00"},
        {"next_call_utc", "2027-01-15 09:30:00"},
        {"discount", "12.5"},
        {"budget", "1234.5"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(QueryText("SELECT " + std::string(c.column) + where), c.stored) << c.column;
}

}  // namespace
}  // namespace acceptance
