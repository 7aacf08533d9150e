// The Contacts screen's profile view: one field of every control type the field control knows, each shown
// in the user's locale format and edited as a user edits it, with its popup where it has one.
#include <optional>
#include <string>

#include "fieldctrl/genctrl.h"
#include "foundation/typelib/ikxautomation.h"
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
)"));
    // The calculator's number keeps clear of its display's border, and each key's label of its edges.
    EXPECT_TRUE(LooksLikeReference("field_controls_calculator"));
    ASSERT_TRUE(Play(R"(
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

// Each popup of a field works in a list's cell as in the form: the drop list, the calculator and the
// currency popup open there, take what the user chooses, and the record written keeps it. A value typed
// into the cell before its drop list opens is where the list starts, and Enter takes it.
TEST_F(FieldControlsTest, EachPopupWorksInAListCellAsInTheForm) {
    struct Case {
        const char* name;
        const char* view;
        const char* applet;  // whose active record is written
        const char* steps;
        const char* stored;  // "SELECT column FROM table" of that record
        const char* value;
    };
    const Case cases[] = {
        {"the drop list in the form", "Account List View", "Account Form Applet", R"(
click "Account Form Applet" Industry
key Down
type "Energy"
key Enter
click "Account Form Applet" SaveButton
)",
         "SELECT industry FROM accounts", "Energy"},
        {"the drop list in a cell, the value typed first", "Account List View", "Account List Applet", R"(
click-cell "Account List Applet" 3 Industry
key End
key Shift+Home
type "Energy"
key Down
key Enter
key Enter
)",
         "SELECT industry FROM accounts", "Energy"},
        {"the calculator in the form", "Contact Profile View", "Contact Profile Applet", R"(
click "Contact Profile Applet" Discount
key Down
type "C12.5"
key Enter
click "Contact Profile Applet" SaveButton
)",
         "SELECT discount FROM contacts", "12.5"},
        {"the calculator in a cell", "Opportunity Probability View", "Opportunity Probability List Applet",
         R"(
click-cell "Opportunity Probability List Applet" 1 Probability
key Down
type "C40"
key Enter
key Enter
)",
         "SELECT probability FROM opportunities", "40"},
        {"the currency popup in the form", "Account List View", "Account Form Applet", R"(
click "Account Form Applet" "Annual Revenue"
key Down
key Tab
type "2500"
key Enter
click "Account Form Applet" SaveButton
)",
         "SELECT annual_revenue FROM accounts", "2500.0"},
        {"the currency popup in a cell", "Account List View", "Account List Applet", R"(
click-cell "Account List Applet" 4 "Annual Revenue"
key Down
key Tab
type "3500"
key Enter
key Enter
)",
         "SELECT annual_revenue FROM accounts", "3500.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string steps =
            std::string("goto-view \"") + c.view + "\"\nwait-view \"" + c.view + "\"\n" + c.steps;
        ASSERT_TRUE(Play(steps));
        const std::optional<std::u16string> id =
            Script(u"K_App.GetView('').GetApplet('" + platform::FromUtf8(c.applet) +
                   u"').GetBusComp().GetFieldValue('Id')");
        ASSERT_TRUE(id && !id->empty());
        EXPECT_EQ(QueryText(std::string(c.stored) + " WHERE id = '" + platform::ToUtf8(*id) + "'"), c.value);
    }
}

// The currency popup's pick key on the currency code, where the engine named no method for a currency pick
// (the sample has no list of currencies; the code is typed), asks the engine for nothing: the popup stays
// open as it was, and the amount typed then is written.
TEST_F(FieldControlsTest, TheCurrencyPopupsPickAsksNothingWhereTheEngineNamedNoPick) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    for (const webengine::Request& request : RequestsDuring(R"(
click "Account Form Applet" "Annual Revenue"
key Down
key Down
key Tab
type "4500"
key Enter
click "Account Form Applet" SaveButton
)"))
        EXPECT_FALSE(request.Form(u"ZORCmd") == u"InvokeMethod" && request.Form(u"ZORMethod").empty())
            << request.body;
    const std::optional<std::u16string> id =
        Script(u"K_App.GetView('').GetApplet('Account Form Applet').GetBusComp().GetFieldValue('Id')");
    ASSERT_TRUE(id && !id->empty());
    EXPECT_EQ(QueryText("SELECT annual_revenue FROM accounts WHERE id = '" + platform::ToUtf8(*id) + "'"),
              "4500.0");
}

// The calendar offers years that no date value holds (a value holds 1753 to 4712): a day picked in one goes
// to the field as picked, and leaving the field refuses it with the locale's message, as the same date typed
// is refused; the field shows the record's value again, which the record keeps. So it is too where the
// calendar asks the field's owner for the form the locale refused (a process that shares its UI
// properties), which read the request's value as its type.
TEST_F(FieldControlsTest, ADayPickedInAYearNoDateHoldsIsRefusedAndTheRecordKeepsItsValue) {
    ASSERT_TRUE(OpenProfile());
    const struct {
        const char* control;
        bool ownerAsked;
        const char* commit;  // a date-time's day is only selected until Enter
        const char* picked;
        const char* shownAfter;
        const char* column;
        const char* stored;
    } kCases[] = {
        {"Birth Date", false, "", "1500-06-15", "06/21/1996", "birth_date", "1996-06-21"},
        {"Last Met", true, "key Enter", "1500-07-15 08:00:00", "07/24/2025 08:00:00 AM", "last_met",
         "2025-07-24 08:00:00"},
    };
    const bool sharedBefore = CKXJGenCtrl::SharedSetHandled();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.control);
        // The view opens on the first contact by name.
        const std::string stored =
            std::string("SELECT ") + c.column + " FROM contacts ORDER BY last_name, first_name, id LIMIT 1";
        ASSERT_EQ(QueryText(stored), c.stored);
        CKXJGenCtrl::SetSharedSetHandledForTesting(c.ownerAsked);
        ASSERT_TRUE(Play("click \"Contact Profile Applet\" \"" + std::string(c.control) + "\"\nkey Down"));
        std::string error;
        CKXJGenCtrl* field = Session().FieldControl(kProfileApplet, c.control, error);
        ASSERT_NE(field, nullptr) << error;
        // The year chooser's choice, as a test tool replays it.
        ASSERT_EQ(field->HandleAutoRequest(REQID_SELECTYEAR, VARIANT(int32_t{1500}), nullptr), S_OK);
        ASSERT_TRUE(Play("click-calendar \"Contact Profile Applet\" \"" + std::string(c.control) + "\" 15\n" +
                         c.commit));
        EXPECT_EQ(Shown(c.control), c.picked);
        const size_t boxes = Backend().MessageBoxes().size();
        ASSERT_TRUE(Play("answer-dialog OK\nkey Tab"));
        ASSERT_EQ(Backend().MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(
            platform::ToUtf8(Backend().MessageBoxes().back().text),
            "\"" + std::string(c.picked) + "\": The value is not in a form the application understands.\n");
        EXPECT_EQ(Shown(c.control), c.shownAfter);
        EXPECT_EQ(QueryText(stored), c.stored);
    }
    CKXJGenCtrl::SetSharedSetHandledForTesting(sharedBefore);
}

}  // namespace
}  // namespace acceptance
