// A test tool drives the client: the start page opens again for it, the tool gives the application its
// test-automation object before the application starts, and from then on it finds the client's field,
// list and navigation controls through the automation tree, reads them, replays requests on them and hears
// of the user's own actions from the application's recorder. Each case checks what the tool reads and
// hears and what the store holds afterwards.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "automation.h"
#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "session_fixture.h"
#include "support/temp_dir.h"

namespace acceptance {
namespace {

class AutomationTest : public SessionTest {
protected:
    // The recorder events the tool heard, as "REQUEST by NAME (ARG=VALUE|...)", in order.
    std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        for (const karvel::RecordedEvent& event : Session().Tool()->Events()) {
            std::string text =
                karvel::RequestName(event.request) + " by " + platform::ToUtf8(event.objectName);
            std::string arguments;
            for (const auto& [name, value] : event.arguments)
                arguments +=
                    (arguments.empty() ? "" : "|") + platform::ToUtf8(name) + "=" + platform::ToUtf8(value);
            heard.push_back(arguments.empty() ? text : text + " (" + arguments + ")");
        }
        return heard;
    }
    size_t HeardCount() { return Session().Tool()->Events().size(); }
};

// The session the demo plays before the test tool comes: no automation object, nothing recorded, and the
// steps of a test tool refuse to run.
TEST_F(AutomationTest, WithoutATestToolNothingIsRecorded) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_FALSE(Session().Application()->IsRecording());
    EXPECT_FALSE(Session().Application()->HasCAS());
    EXPECT_EQ(Session().Tool(), nullptr);
    EXPECT_FALSE(Play(R"(auto-expect DetailCategory SelectedTab "Account List View")"));
}

// Through the tree the tool reads the form's field as the store holds it; it gives the field the focus,
// the user tabs into the city and types a new one there, and the tool takes the focus away: the
// recorder hears the focus, the Tab, the city's new value and its leaving, in that order, from the fields
// themselves, and the applet's Save button, which writes the city.
TEST_F(AutomationTest, AFieldIsReadAndTheUsersTypingIsRecorded) {
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Account List View"
wait-view "Account List View"
)"));
    const std::string name = QueryText("SELECT name FROM accounts ORDER BY name LIMIT 1");
    const std::string street = QueryText("SELECT street FROM accounts WHERE name = '" + name + "'");
    ASSERT_TRUE(Play(R"(
auto-expect "Account Form Applet/Name" Value ")" +
                     name + R"("
auto-expect "Account Form Applet/Street" Value ")" +
                     street + R"("
auto-expect "Account Form Applet/Street" DisplayName Street
auto-expect "Account Form Applet/Street" IsRequired 0
auto-expect "Account Form Applet/Street" ObjType 7
)"));
    const size_t before = HeardCount();
    ASSERT_TRUE(Play(R"(
auto-request "Account Form Applet/Street" SETFOCUS ""
key Tab
type "Bergen"
auto-request "Account Form Applet/City" CLEARFOCUS ""
auto-expect "Account Form Applet/City" Value Bergen
click "Account Form Applet" SaveButton
)"));
    const std::vector<std::string> heard = Heard();
    // Tab is an accelerator of the application's command manager, which records it too.
    EXPECT_EQ(std::vector<std::string>(heard.begin() + static_cast<std::ptrdiff_t>(before), heard.end()),
              (std::vector<std::string>{
                  "SETFOCUS by Street", "PROCESSACCELERATOR by Karvel Sample CRM (Accelerator=0009)",
                  "CLEARFOCUS by Street", "SETFOCUS by City", "SETVALUE by City (SetValue=Bergen)",
                  "CLEARFOCUS by City", "BUTTONCLICK by Account Form Applet (Name=SaveButton)"}));
    EXPECT_EQ(QueryText("SELECT city FROM accounts WHERE name = '" + name + "'"), "Bergen");
    EXPECT_EQ(QueryText("SELECT street FROM accounts WHERE name = '" + name + "'"), street);
}

// The tool reads the list's cells as the store holds them, selects the second row and a cell in it,
// where the user adds a word and Enter writes it: the recorder hears the row and the cell; the store
// holds the new city. Requests that do not fit the list are refused.
TEST_F(AutomationTest, AListIsReadItsRowSelectedAndItsCellEditedInPlace) {
    ASSERT_TRUE(Play(R"step(
start-automation
goto-view "Account List View"
wait-view "Account List View"
)step"));
    const std::string second = QueryText("SELECT name FROM accounts ORDER BY name LIMIT 1 OFFSET 1");
    const std::string city = QueryText("SELECT location FROM accounts WHERE name = '" + second + "'");
    ASSERT_TRUE(Play(R"step(
auto-expect "Account List Applet/KarvList" ListColNames "Name|Location|Industry|Main Phone|Annual Revenue"
auto-expect "Account List Applet/KarvList" "CellValue(Name|#1)" ")step" +
                     second + R"step("
auto-expect "Account List Applet/KarvList" "CellValue(Location|#1)" ")step" +
                     city + R"step("
auto-expect "Account List Applet/KarvList" ActiveRow 0
auto-request "Account List Applet/KarvList" SETROWFOCUS "#1"
auto-expect "Account List Applet/KarvList" ActiveRow 1
expect-recorded "Account List Applet/KarvList" SETROWFOCUS "Row=1"
auto-request "Account List Applet/KarvList" SETCELLFOCUS "Location|#1"
expect-recorded "Account List Applet/KarvList" SETCELLFOCUS "ColumnName=Location|Row=1"
key End
type " West"
key Enter
expect-recorded "Account List Applet/Location" ENTER_KEY ""
auto-expect "Account List Applet/KarvList" "CellValue(Location|#1)" ")step" +
                     city + R"step( West"
)step"));
    EXPECT_EQ(QueryText("SELECT location FROM accounts WHERE name = '" + second + "'"), city + " West");

    const struct {
        const char* step;
        const char* fault;
    } refusals[] = {
        {R"step(auto-expect "Account List Applet/KarvList" "CellValue(Location)" "")step", "0x80070057"},
        {R"step(auto-request "Account List Applet/KarvList" SCROLLUP "#2")step", "0x80070057"},
        {R"step(auto-request "Account List Applet/KarvList" SETROWFOCUS "#99")step", "0x80070057"},
        {R"step(auto-expect "Account List Applet/Nowhere" Value "")step", "no automation object \"Nowhere\""},
    };
    for (const auto& refusal : refusals) {
        const ::testing::AssertionResult played = Play(refusal.step);
        EXPECT_FALSE(played) << refusal.step;
        EXPECT_NE(std::string(played.message()).find(refusal.fault), std::string::npos) << played.message();
    }
}

// The tool reads the screen and view tabs and which is selected, and clicks a view tab: the view shows,
// and the recorder hears the click with the request a replay takes back. A tab the control does not
// show is refused.
TEST_F(AutomationTest, AViewTabIsReadClickedAndRecorded) {
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Account List View"
wait-view "Account List View"
auto-expect Screen ScreenDisplayNames "Accounts|Contacts|Opportunities"
auto-expect Screen SelectedTab "Accounts Screen"
auto-expect DetailCategory SelectedTab "Account List View"
auto-request DetailCategory NAVCONTROL_GOTODETAILVIEW "Account Detail View"
wait-view "Account Detail View"
expect-recorded DetailCategory NAVCONTROL_GOTODETAILVIEW "View=Account Detail View"
auto-expect DetailCategory SelectedTab "Account Detail View"
auto-request Screen NAVCONTROL_GOTOSCREEN "Contacts Screen"
wait-view "Contact List View"
expect-recorded Screen NAVCONTROL_GOTOSCREEN "Screen=Contacts Screen"
)"));
    EXPECT_EQ(Session().MainViewName(), u"Contact List View");
    EXPECT_FALSE(Play(R"(auto-request DetailCategory NAVCONTROL_GOTODETAILVIEW "No Such View")"));
    EXPECT_FALSE(Play(R"(auto-request Screen NAVCONTROL_GOTODETAILVIEW "Contacts Screen")"));
}

// Right after an event failed the application refuses events until its hidden window has cleared the
// mark: a test tool's request then fails, and the view it asked the picker's list for is not chosen when
// the user opens the list next.
TEST_F(AutomationTest, ARefusedRequestFailsAndLeavesNothingForTheUsersNextPick) {
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Account List View"
wait-view "Account List View"
)"));
    ASSERT_NE(Session().Application(), nullptr);
    Session().Application()->SetEventCancellation();
    const ::testing::AssertionResult refused =
        Play(R"(auto-request AggregateViews NAVCONTROL_GOTOVIEW "Account Revenue View")");
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("the request was refused"), std::string::npos)
        << refused.message();
    EXPECT_EQ(Session().MainViewName(), u"Account List View");

    ASSERT_TRUE(Play(R"(click-tab picker "My Accounts")"));
    EXPECT_EQ(Session().MainViewName(), u"Account List View");
}

// The state dump is written as text beside the pictures: the application's rows first, the tool and
// the recording it switched on among them.
TEST_F(AutomationTest, TheStateDumpIsWrittenBesideThePictures) {
    testsupport::TempDir folder;
    Session().SetFileFolders(std::filesystem::path(KARVEL_DEMO_STEPS).parent_path(), folder.path());
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Account List View"
wait-view "Account List View"
dump-state "the state"
)"));
    std::ifstream file(folder / "the state.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "CKXAxApp");
    EXPECT_EQ(lines[1], "    CAtlString m_name = Karvel Sample CRM");
    const auto has = [&](const std::string& row) {
        return std::find(lines.begin(), lines.end(), row) != lines.end();
    };
    EXPECT_TRUE(has("    bool m_bEnableRecording = TRUE"));
    EXPECT_TRUE(has("    IKXCAS m_spCAS = TRUE"));
    EXPECT_TRUE(has("    CKXAxView m_pMainView"));
}

// Signed off, the application and its controls go with the page: only the tool the session still holds
// is left of the module's objects, as in a session without a tool.
TEST_F(AutomationTest, TheApplicationGoesWithItsPageAfterTheTool) {
    ASSERT_TRUE(Play(R"(
start-automation
goto-view "Account List View"
wait-view "Account List View"
sign-off
)"));
    EXPECT_TRUE(Session().Tool()->Unloaded());
    EXPECT_EQ(platform::ModuleLockCount(), 1);
}

}  // namespace
}  // namespace acceptance
