// The task service and the reminders of the sample application, as a client's requests meet them: a task
// run kept in the store and stepped through by the ids the pane was given, failures told in the pane's
// error text, and reminders reported once when they fall due on the session's clock, each only to and
// dismissed only by its own user.
#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "sample_fixture.h"
#include "webengine/sample/tasks.h"

namespace sample_test {
namespace {

constexpr std::u16string_view kAlarms = u"Alarm Service";

class SampleTasksTest : public SampleEngineTest {
protected:
    SampleTasksTest() : client(SignedOn()) {}

    CKXAxPropertySet Service(Client& who, std::u16string_view service, std::u16string_view method,
                             Properties input = {}) {
        return who.Invoke(method, Set(u"", input), {{u"ZORService", std::u16string(service)}});
    }
    CKXAxPropertySet Task(std::u16string_view method, Properties input = {}) {
        return Service(client, sample::kTaskService, method, input);
    }
    // The error text the pane shows for a task service reply; empty for none.
    static std::u16string ErrString(const CKXAxPropertySet& reply) {
        const CKXAxPropertySet& result = Child(reply, u"ResultSet");
        const std::vector<const CKXAxPropertySet*> errors = Children(result, u"Error");
        return errors.empty() ? std::u16string() : Get(*errors.front(), u"ErrString");
    }
    // The pane's object info in a reply: the set the application hands to the pane.
    static const CKXAxPropertySet& PaneInfo(const CKXAxPropertySet& reply) {
        const CKXAxPropertySet& external = Child(Child(reply, u"api"), u"eoi");
        EXPECT_EQ(Get(external, u"eoi"), sample::kTaskPaneId);
        return *external.GetConstChild(0);
    }
    std::vector<std::string> Run() {
        return QueryColumn("SELECT task || ':' || step || ':' || (ended_utc IS NULL) FROM task_runs");
    }
    int64_t InsertAlarm(int64_t dueMs, std::string_view login = "demo") {
        QueryInt(
            "INSERT INTO alarms (user_id, text, due_ms) SELECT id, 'Call back', ?2 FROM users WHERE login = "
            "?1 RETURNING id",
            {std::string(login), dueMs});
        return QueryInt("SELECT max(id) FROM alarms");
    }

    Client client;
};

TEST_F(SampleTasksTest, ATaskRunStepsByTheInstanceIdsThePaneWasGiven) {
    const CKXAxPropertySet started =
        Task(u"StartTask",
             {{u"GroupName", u"Contact Tasks"}, {u"TaskName", u"Follow-up Call"}, {u"ZORVI", u"TaskPane"}});
    EXPECT_EQ(ErrString(started), u"");
    EXPECT_EQ(Get(started, u"Status"), u"NewLayout");
    EXPECT_EQ(Get(started, u"View"), u"Contact List View");
    const CKXAxPropertySet& task = Child(PaneInfo(started), u"tct");
    EXPECT_EQ(Get(task, u"at"), u"Follow-up Call");
    EXPECT_EQ(Get(task, u"ase"), u"1");
    // One chapter without a title: the pane shows the steps under the task's title.
    const std::vector<const CKXAxPropertySet*> chapters = Children(task, u"c");
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(Get(*chapters[0], u"cdn"), u"");
    const std::vector<const CKXAxPropertySet*> steps = Children(*chapters[0], u"s");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(Run(), std::vector<std::string>{"Follow-up Call:0:1"});

    const CKXAxPropertySet stepped = Task(u"FastNavigate", {{u"StepName", Get(*steps[1], u"stn")},
                                                            {u"StepInstanceId", Get(*steps[1], u"sii")}});
    EXPECT_EQ(ErrString(stepped), u"");
    EXPECT_EQ(Get(stepped, u"View"), u"Contact Profile View");
    EXPECT_EQ(Get(Child(PaneInfo(stepped), u"tct"), u"ase"), u"2");
    EXPECT_EQ(Run(), std::vector<std::string>{"Follow-up Call:1:1"});

    // The task list ends the run; an id of the ended run then names no step.
    const CKXAxPropertySet inbox = Task(u"GoToInbox");
    EXPECT_EQ(Children(Child(PaneInfo(inbox), u"ttx"), u"g").size(), 2u);
    EXPECT_EQ(Run(), std::vector<std::string>{"Follow-up Call:1:0"});
    EXPECT_NE(ErrString(Task(u"FastNavigate", {{u"StepInstanceId", Get(*steps[0], u"sii")}})), u"");
}

TEST_F(SampleTasksTest, WhatTheTaskServiceCannotDoIsToldInThePanesErrorText) {
    struct Case {
        const char16_t* method;
        Properties input;
    };
    const Case cases[] = {
        {u"StartTask", {{u"GroupName", u"Contact Tasks"}, {u"TaskName", u"No Such Task"}}},
        // A command item is no task: its command runs on the client.
        {u"StartTask", {{u"GroupName", u"Account Tasks"}, {u"TaskName", u"Find Accounts"}}},
        {u"StartTask", {{u"GroupName", u"Account Tasks"}, {u"TaskName", u"Follow-up Call"}}},
        {u"FastNavigate", {{u"StepInstanceId", u"1-1"}}},
    };
    for (const Case& c : cases) {
        const CKXAxPropertySet reply = Task(c.method, c.input);
        EXPECT_NE(ErrString(reply), u"") << U8(c.method);
        EXPECT_EQ(Get(reply, u"Status"), u"Completed") << U8(c.method);
    }
    EXPECT_TRUE(Run().empty());
}

TEST_F(SampleTasksTest, AReminderIsReportedOnceWhenItFallsDueOnTheSessionsClock) {
    const int64_t id = InsertAlarm(clock.UnixTimeMs() + 10 * 60 * 1000);
    // Any reply of the session says so: here the answer to the application's start request.
    auto reported = [&] {
        return Get(client.Call({{u"ZORBHWND", u"1"}, {u"ZORTABWND", u"2"}}), u"AlarmMgr") == u"1";
    };
    EXPECT_FALSE(reported()) << "not due yet";
    EXPECT_TRUE(Children(Child(Service(client, kAlarms, u"GetDueAlarms"), u"ResultSet"), u"Alarm").empty());

    clock.Advance(10 * 60 * 1000);
    EXPECT_TRUE(reported());
    EXPECT_FALSE(reported()) << "told once";
    const CKXAxPropertySet answer = Service(client, kAlarms, u"GetDueAlarms");
    const std::vector<const CKXAxPropertySet*> due = Children(Child(answer, u"ResultSet"), u"Alarm");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(Get(*due[0], u"Text"), u"Call back");

    // Another user neither sees nor dismisses it; its own user does, once.
    Client alex = SignedOn(u"alex");
    EXPECT_TRUE(Children(Child(Service(alex, kAlarms, u"GetDueAlarms"), u"ResultSet"), u"Alarm").empty());
    const Properties input = {{u"AlarmId", platform::ToU16(id)}};
    EXPECT_EQ(Get(Service(alex, kAlarms, u"DismissAlarm", input), u"Status"), u"Error");
    EXPECT_EQ(Get(Service(client, kAlarms, u"DismissAlarm", input), u"Status"), u"Completed");
    EXPECT_EQ(Get(Service(client, kAlarms, u"DismissAlarm", input), u"Status"), u"Error");
    EXPECT_TRUE(Children(Child(Service(client, kAlarms, u"GetDueAlarms"), u"ResultSet"), u"Alarm").empty());
}

}  // namespace
}  // namespace sample_test
