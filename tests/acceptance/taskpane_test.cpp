// The task pane, the reminders and signing off, as a user meets them: the pane opened beside the views
// shows the user's tasks from the web engine, a click on a task goes to its first step's view and a double
// click on a step to that step's, a command item runs its command; a step that sets a reminder brings the
// reminder into the message line, where the user dismisses it; the Log Off command ends the session.
#include <algorithm>
#include <string>
#include <vector>

#include "commands/TaskPane.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

class TaskPaneTest : public SessionTest {
protected:
    // An automation property of the pane, as test tools read it, as text.
    std::u16string PaneProperty(std::u16string_view name) {
        VARIANT value;
        VARIANT text;
        KXCoTaskPane* pane = Pane();
        if (!pane || FAILED(pane->GetProperty(BSTR(name), VARIANT(), 0, &value)) ||
            FAILED(VariantChangeType(&text, value, VT_BSTR)))
            return u"<none>";
        return std::u16string(text.bstrVal().Text());
    }
    std::vector<std::u16string> PaneList(std::u16string_view name) {
        std::vector<std::u16string> texts;
        VARIANT value;
        KXCoTaskPane* pane = Pane();
        if (!pane || FAILED(pane->GetProperty(BSTR(name), VARIANT(), 0, &value)) || !value.parray())
            return texts;
        for (uint32_t i = 0; i < value.parray()->ElementCount(); ++i) {
            VARIANT element;
            if (SUCCEEDED(value.parray()->GetElement({static_cast<int32_t>(i)}, &element)))
                texts.emplace_back(element.bstrVal().Text());
        }
        return texts;
    }
    KXCoTaskPane* Pane() { return Session().TaskPane(); }
    std::u16string AlarmLine(std::u16string_view what) {
        return Script(u"top._zorclient._zormsg.document.getElementById('ZORAlarm" + std::u16string(what) +
                      u"')" + (what == u"Text" ? u".innerText" : u".style.display"))
            .value_or(u"<none>");
    }
    int64_t UserId() { return QueryInt("SELECT id FROM users WHERE login = 'demo'"); }
};

TEST_F(TaskPaneTest, ATaskStartedFromThePaneGoesStepByStepThroughItsViews) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
open-task-pane
)"));
    // The task list: two groups, their tasks and a command item.
    ASSERT_NE(Pane(), nullptr);
    EXPECT_EQ(Pane()->GetMode(), KXCoTaskPane::ModeTaskList);
    EXPECT_EQ(PaneProperty(u"TaskCount"), u"2");
    EXPECT_EQ(PaneList(u"TaskList"),
              (std::vector<std::u16string>{u"Review a partner", u"Plan a follow-up call"}));
    EXPECT_TRUE(LooksLikeReference("taskpane_task_list"));

    // A click on the task starts it: its first step's view shows, the pane shows the task and its steps.
    ASSERT_TRUE(Play(R"(
pane-click "Review a partner"
wait-view "Account Query View"
)"));
    EXPECT_EQ(PaneProperty(u"ActiveTask"), u"Review Partner");
    EXPECT_EQ(PaneList(u"StepList"),
              (std::vector<std::u16string>{u"Run the Partners query", u"Look at the revenue chart"}));
    const std::string run =
        "SELECT task || ':' || step || ':' || (ended_utc IS NULL) FROM task_runs WHERE user_id = " +
        std::to_string(UserId()) + " ORDER BY id DESC LIMIT 1";
    EXPECT_EQ(QueryText(run), "Review Partner:0:1");

    // A double click on a later step goes there.
    ASSERT_TRUE(Play(R"(
pane-double-click "Check the figures"
pane-double-click "Look at the revenue chart"
wait-view "Account Revenue Chart View"
)"));
    EXPECT_EQ(QueryText(run), "Review Partner:1:1");
    EXPECT_TRUE(LooksLikeReference("taskpane_current_task"));

    // The pane's "Task list" link leaves the task for the list; the run has ended.
    ASSERT_TRUE(Play("click-element taskpaneInbox\n"));
    ASSERT_NE(Pane(), nullptr);
    EXPECT_EQ(Pane()->GetMode(), KXCoTaskPane::ModeTaskList);
    EXPECT_EQ(QueryText(run), "Review Partner:1:0");

    // Closing the pane gives its room back to the view.
    ASSERT_TRUE(Play("click-element taskpaneClose\n"));
    EXPECT_EQ(Script(u"top._zorclient.document.getElementById('_zorclientset').cols").value_or(u""), u"*,0");
    EXPECT_EQ(Pane(), nullptr);
}

TEST_F(TaskPaneTest, ACommandItemRunsItsCommandOnTheActiveApplet) {
    const std::string first =
        QueryText("SELECT name FROM accounts WHERE name LIKE 'Summit%' ORDER BY name, id LIMIT 1");
    ASSERT_FALSE(first.empty());
    // "Find accounts" puts the form the user works in into query mode; the query finds the account.
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click "Account Form Applet" Street
open-task-pane
pane-click "Find accounts"
click "Account Form Applet" Name
type "Summit*"
key Enter
expect "Account Form Applet" Name ")" +
                     first + R"("
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM task_runs"), 0) << "a command item starts no task";
}

TEST_F(TaskPaneTest, AReminderSetByATaskStepShowsUntilTheUserDismissesIt) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
open-task-pane
pane-click "Plan a follow-up call"
wait-view "Contact List View"
)"));
    EXPECT_EQ(AlarmLine(u""), u"none") << "no reminder before the step that sets it";
    ASSERT_TRUE(Play(R"(
pane-double-click "Set a reminder to call"
wait-view "Contact Profile View"
)"));
    // Due at once on the session's clock: the engine says so with its reply, the page shows it.
    const std::string text = QueryText("SELECT text FROM alarms WHERE user_id = " + std::to_string(UserId()) +
                                       " AND notified = 1 AND dismissed_utc IS NULL");
    ASSERT_TRUE(text.starts_with("Call ")) << text;
    EXPECT_EQ(AlarmLine(u"Text"), u"Reminder: " + platform::FromUtf8(text));
    EXPECT_EQ(AlarmLine(u""), u"block");
    EXPECT_TRUE(LooksLikeReference("taskpane_reminder"));

    ASSERT_TRUE(Play("click-element ZORAlarmDismiss\n"));
    EXPECT_EQ(AlarmLine(u""), u"none");
    EXPECT_EQ(QueryInt("SELECT count(*) FROM alarms WHERE dismissed_utc IS NOT NULL"), 1);
}

TEST_F(TaskPaneTest, SigningOffEndsTheSessionAndSendsNoUnload) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    ASSERT_EQ(QueryInt("SELECT count(*) FROM sessions"), 1);
    Engine().SetRecording(true);
    ASSERT_TRUE(Play("sign-off\n"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM sessions"), 0);
    std::vector<std::u16string> commands;
    for (const webengine::Request& request : Engine().Requests())
        commands.push_back(request.Form(u"ZORCmd"));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), u"Logoff"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), u"UnloadApp"), 0);
    // What the user sees: the engine's page saying so.
    EXPECT_TRUE(LooksLikeReference("taskpane_signed_off"));
}

}  // namespace
}  // namespace acceptance
