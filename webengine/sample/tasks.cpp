/*
 * Turns a fixed table of guided tasks, together with the user's open row in task_runs, into the
 * property sets and the HTML page of the task pane. Requests come in through TaskServiceMethod or
 * StartTask, which change the row; ShowTaskStep then answers with the step's view and the pane's
 * new content. The pane names a step by an id made of run and step, which is matched against the
 * open run before the step moves. Steps are stored and indexed from 0 but numbered from 1 in what
 * the pane receives.
 */
#include "webengine/sample/tasks.h"

#include "foundation/axutil.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/guid.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

// The texts of the pane's page, by element id.
CKXAxPropertySet PaneTexts() {
    return MakeSet(
        u"tlc",
        {{u"taskpaneTitle", u"Tasks"}, {u"taskpaneInbox", u"Task list"}, {u"taskpaneClose", u"Close"}});
}

// The run's id and the step's place counted from 1: run 7 at index 0 gives "7-1". CurrentTaskInfo
// hands these ids out and StepOfInstanceId compares against them, so both must build them here.
std::u16string InstanceId(int64_t runId, size_t step) {
    return Number(runId) + u"-" + Number(static_cast<int64_t>(step) + 1);
}

// A command item's command: an inline command (a property set in its text encoding) of the active
// applet's method.
std::u16string AppletCommand(std::string_view method) {
    CKXAxPropertySet command = MakeSet(u"", {{u"Target", u"Browser Applet"}, {u"Method", U16(method)}});
    std::u16string text;
    (void)command.EncodeAsString(text, false);
    return text;
}

}  // namespace

const std::vector<TaskGroupDef>& TaskGroups() {
    // Each task repeats its group's name. StartTask stores that copy in the run's row and
    // OpenTaskRun looks the task up by it, so a copy that differs from the group's name would end
    // the run at its next reading. Renaming a group or task likewise ends the runs open under the
    // old name. The table is static because FindTask returns pointers into it, which TaskRun
    // keeps.
    static const std::vector<TaskGroupDef> kGroups = {
        {"Account Tasks",
         "Accounts",
         {{"Account Tasks",
           "Review Partner",
           "Review a partner",
           {{"Find the partner", "Find Partner", "Run the Partners query", "Account Query View", false},
            {"Check the figures", "Check Revenue", "Look at the revenue chart", "Account Revenue Chart View",
             false}},
           {}},
          {"Account Tasks", "Find Accounts", "Find accounts", {}, "NewQuery"}}},
        {"Contact Tasks",
         "Contacts",
         {{"Contact Tasks",
           "Follow-up Call",
           "Plan a follow-up call",
           {{"", "Choose Contact", "Choose the contact", "Contact List View", false},
            {"", "Set Reminder", "Set a reminder to call", "Contact Profile View", true}},
           {}}}},
    };
    return kGroups;
}

const TaskDef* FindTask(std::u16string_view group, std::u16string_view name) {
    for (const TaskGroupDef& groupDef : TaskGroups()) {
        if (U16(groupDef.name) != group) continue;
        for (const TaskDef& task : groupDef.tasks) {
            // An entry without steps is a command item and is passed over, so a caller that gets a
            // task can rely on it having a step 0.
            if (U16(task.name) == name && !task.steps.empty()) return &task;
        }
    }
    return nullptr;
}

// Groups are searched in table order, so if two groups held a task of the same name, the earlier
// group's task would be found.
const TaskDef* FindTaskById(std::u16string_view id) {
    for (const TaskGroupDef& groupDef : TaskGroups()) {
        if (const TaskDef* task = FindTask(U16(groupDef.name), id)) return task;
    }
    return nullptr;
}

CKXAxPropertySet TaskListInfo() {
    CKXAxPropertySet info;
    info.AddChild(PaneTexts());
    CKXAxPropertySet* context = info.AddChild(CKXAxPropertySet(u"ttx"));
    int64_t groupSequence = 0;
    for (const TaskGroupDef& group : TaskGroups()) {
        CKXAxPropertySet* groupInfo = context->AddChild(MakeSet(
            u"g", {{u"gsn", Number(++groupSequence)}, {u"gdn", U16(group.text)}, {u"gn", U16(group.name)}}));
        // Item numbers start again at 1 in each group, while group numbers run on through the
        // list.
        int64_t sequence = 0;
        for (const TaskDef& task : group.tasks) {
            CKXAxPropertySet item = MakeSet(u"t", {{u"sn", Number(++sequence)},
                                                   {u"tn", U16(task.name)},
                                                   {u"tdn", U16(task.text)},
                                                   {u"tit", task.steps.empty() ? u"Command" : u"Task"}});
            // Only an item without steps carries a command: "Find Accounts" gets one for the
            // method NewQuery, while "Review Partner" is marked as a task and gets none.
            if (task.steps.empty()) item.SetProperty(u"edc", AppletCommand(task.commandMethod));
            groupInfo->AddChild(item);
        }
    }
    return info;
}

CKXAxPropertySet CurrentTaskInfo(const TaskDef& task, int64_t runId, size_t step) {
    // Steps of one chapter follow each other; the chapter of the active step is the active chapter.
    std::vector<std::vector<size_t>> chapters;
    size_t activeChapter = 0;
    for (size_t i = 0; i < task.steps.size(); ++i) {
        // A chapter begins at the first step and wherever the title differs from the step before;
        // testing i == 0 first keeps i - 1 from wrapping. "Review Partner" gives the chapters {0}
        // and {1}, while the two untitled steps of "Follow-up Call" share one chapter {0, 1}. A
        // title that came back after another one would open a new chapter.
        if (i == 0 || task.steps[i].chapter != task.steps[i - 1].chapter) chapters.emplace_back();
        chapters.back().push_back(i);
        if (i == step) activeChapter = chapters.size() - 1;
    }
    CKXAxPropertySet info;
    info.AddChild(PaneTexts());
    // The active chapter counts from 0 and the active step from 1: at index 1 of "Review Partner",
    // "ace" is 1 and "ase" is 2.
    CKXAxPropertySet* current =
        info.AddChild(MakeSet(u"tct", {{u"ace", Number(static_cast<int64_t>(activeChapter))},
                                       {u"ase", Number(static_cast<int64_t>(step) + 1)},
                                       {u"at", U16(task.name)},
                                       {u"tdn", U16(task.text)}}));
    for (size_t c = 0; c < chapters.size(); ++c) {
        CKXAxPropertySet* chapter =
            current->AddChild(MakeSet(u"c", {{u"cdn", U16(task.steps[chapters[c].front()].chapter)},
                                             {u"cs", Number(static_cast<int64_t>(c))}}));
        for (size_t i : chapters[c]) {
            const TaskStepDef& stepDef = task.steps[i];
            // The step number is its place in the whole task and does not start again with each
            // chapter, so it agrees with "ase" and with the end of the instance id.
            chapter->AddChild(MakeSet(u"s", {{u"sn", Number(static_cast<int64_t>(i) + 1)},
                                             {u"sdn", U16(stepDef.text)},
                                             {u"stn", U16(stepDef.name)},
                                             {u"sii", InstanceId(runId, i)},
                                             {u"fn", u"ENABLED"}}));
        }
    }
    return info;
}

bool StepOfInstanceId(std::u16string_view instanceId, int64_t runId, const TaskDef& task, size_t& step) {
    // Rebuilds the id of each step and compares whole strings, so no parsing is needed and an id
    // from another run never matches: "7-2" is refused while run 8 is open. On failure, step keeps
    // its old value.
    for (size_t i = 0; i < task.steps.size(); ++i) {
        if (InstanceId(runId, i) == instanceId) {
            step = i;
            return true;
        }
    }
    return false;
}

CKXAxPropertySet PaneObjectInfo(const CKXAxPropertySet& info) {
    // The id here must be the one the pane's page passes to OnLoad, since that is the name the
    // content is addressed to.
    CKXAxPropertySet external = MakeSet(u"eoi", {{u"eoi", std::u16string(kTaskPaneId)}});
    external.AddChild(info);
    return external;
}

std::string TaskPaneHtml(const CKXAxPropertySet& info) {
    std::u16string encoded;
    (void)info.EncodeAsString(encoded, false);
    // Inside a script element "</" would end it, whatever the string around it.
    std::string literal = U8(CKXAxUtil::EscapeJSString(encoded, false));
    // In a JavaScript string "\/" reads as "/", so the text the control receives is unchanged. The
    // replacement is one character longer than what it replaces, hence the search goes on three
    // characters further.
    for (size_t at = literal.find("</"); at != std::string::npos; at = literal.find("</", at + 3))
        literal.replace(at, 2, "<\\/");
    std::string classId = U8(platform::FormatGuid(CLSID_KXCoTaskPane));
    // The classid attribute takes the GUID without braces after "clsid:", so a surrounding pair is
    // cut off.
    if (!classId.empty() && classId.front() == '{') classId = classId.substr(1, classId.size() - 2);
    // The ids of the empty title and link elements are the keys of PaneTexts and must change
    // together with them. On load, the control is first given the pane's id and then the content
    // to show.
    return "<html>\n<head>\n<style>\n"
           "body { margin: 0; padding: 4px; background: #f4f6f8; font-family: Arial; font-size: 9pt; }\n"
           "#taskpaneHeader { font-weight: bold; padding: 2px; border-bottom: 1px solid #c0c0c0; }\n"
           "#taskpaneFooter { padding: 2px; border-top: 1px solid #c0c0c0; }\n"
           "a { color: #0000ff; margin-right: 8px; }\n"
           "</style>\n<script>\n"
           "var ZORPaneInfo = \"" +
           literal +
           "\";\n"
           // The application asks for the pane's content anew: the engine renders the page with it.
           "function ZORDoRefresh(arg) { window.location.replace(window.location.href); }\n"
           "function ZORPaneLoad() {\n"
           // However it came into its frame, the pane shows itself.
           "  if (top.ZORSizeTaskPane) top.ZORSizeTaskPane(true);\n"
           "  taskControl.OnLoad(\"" +
           U8(kTaskPaneId) +
           "\");\n"
           "  taskControl.ShowPaneInfo(ZORPaneInfo);\n"
           "}\n"
           "function ZORPaneClose() {\n"
           "  taskControl.HandleClose();\n"
           "  top.ZORShowTaskPane(false);\n"
           "  return false;\n"
           "}\n"
           "</script>\n</head>\n"
           "<body onload=\"ZORPaneLoad()\" onresize=\"taskControl.HandleResize()\" "
           "onunload=\"taskControl.OnUnload()\">\n"
           "<div id=\"taskpaneHeader\"><span id=\"taskpaneTitle\"></span></div>\n"
           "<div id=\"taskList\"><object id=\"taskControl\" classid=\"clsid:" +
           classId +
           "\" width=\"200\" height=\"300\"></object></div>\n"
           "<div id=\"taskpaneFooter\"><a id=\"taskpaneInbox\" href=\"#\" "
           "onclick=\"taskControl.HandleGotoInbox(); return false;\"></a>"
           "<a id=\"taskpaneClose\" href=\"#\" onclick=\"return ZORPaneClose();\"></a></div>\n"
           "</body>\n</html>\n";
}

// The user's task run that has not ended; a run of a task the application no longer has ends.
std::optional<SampleApplication::Impl::TaskRun> SampleApplication::Impl::OpenTaskRun(
    const SessionState& state) {
    Statement select = store.db().Prepare(
        "SELECT id, task_group, task, step FROM task_runs WHERE user_id = ?1 AND ended_utc IS NULL "
        "ORDER BY id DESC LIMIT 1");
    select.Bind(1, state.userId);
    if (!select.Step()) return std::nullopt;
    // A negative stored step is raised to 0 before the cast, which would otherwise turn it into a
    // huge index.
    TaskRun run{select.Int(0), FindTask(U16(select.Text(1)), U16(select.Text(2))),
                static_cast<size_t>(std::max<int64_t>(0, select.Int(3)))};
    // The null test has to come first, as the second test reads the task. A stored step of 2 in a
    // task of two steps is past the end and closes the run too.
    if (!run.task || run.step >= run.task->steps.size()) {
        // This reading function can therefore write: it ends every open run of the user, not just
        // the one selected.
        EndTaskRuns(state);
        return std::nullopt;
    }
    return run;
}

void SampleApplication::Impl::EndTaskRuns(const SessionState& state) {
    // Rows that already have an end time are left alone, so earlier runs keep theirs; with no open
    // run this changes nothing.
    store.db()
        .Prepare("UPDATE task_runs SET ended_utc = ?2 WHERE user_id = ?1 AND ended_utc IS NULL")
        .Bind(1, state.userId)
        .Bind(2, StoreNow())
        .Run();
}

// What the pane shows: the task the user runs, else the task list.
CKXAxPropertySet SampleApplication::Impl::PaneInfo(const SessionState& state) {
    const std::optional<TaskRun> run = OpenTaskRun(state);
    return run ? CurrentTaskInfo(*run->task, run->id, run->step) : TaskListInfo();
}

// A task service answer; a failure reaches the user as the error text the pane shows.
Reply SampleApplication::Impl::TaskAnswer(Reply reply, std::u16string_view error) {
    Node result(u"ResultSet");
    // The result node is added in either case; without an error text it stays empty.
    if (!error.empty()) result.Add(Node(u"Error").Set(u"ErrString", error));
    return reply.Add(result);
}

// Starting a task or stepping in it shows the step's view, with the pane's new content.
Reply SampleApplication::Impl::ShowTaskStep(const TaskRun& run, SessionState& state, bool openPane) {
    // The index is not checked here. Callers pass 0 for a task found by FindTask, or an index that
    // StepOfInstanceId has matched.
    const TaskStepDef& step = run.task->steps[run.step];
    std::vector<CKXAxPropertySet> info{PaneObjectInfo(CurrentTaskInfo(*run.task, run.id, run.step))};
    // The pane's page comes into its frame, and shows itself there with the task.
    if (openPane)
        info.push_back(MakeSet(u"lu", {{u"n", u"_zorclient._zortaskpane"},
                                       {u"v", U16(webengine::WebEngine::kPagePath.substr(
                                                  webengine::WebEngine::kPagePath.rfind('/') + 1)) +
                                                  u"?ZORCmd=GetTaskPane"}}));
    Reply reply = ShowView(std::string(step.view), "", std::nullopt, state, true, nullptr, false, info);
    // Comes after ShowView, because the reminder is for the contact the step's view has on show.
    if (step.setsReminder) SetCallReminder(state);
    return TaskAnswer(std::move(reply));
}

// A task started from the pane's list or from the Tasks menu: its first step's view, with the pane's
// new content.
Reply SampleApplication::Impl::StartTask(const TaskDef* task, std::u16string_view name, SessionState& state,
                                         bool openPane) {
    // An unknown task is answered before anything is written, so a task the user is already
    // running stays open.
    if (!task)
        return TaskAnswer(Reply::Rpc().Status(u"Completed"),
                          u"There is no task \"" + std::u16string(name) + u"\".");
    Database& db = store.db();
    Transaction transaction(db);
    // Ending the open runs before the insert leaves the new row as the user's one open run.
    EndTaskRuns(state);
    db.Prepare(
          "INSERT INTO task_runs (user_id, task_group, task, step, started_utc) VALUES (?1, ?2, ?3, "
          "0, ?4)")
        .Bind(1, state.userId)
        .Bind(2, std::string(task->group))
        .Bind(3, std::string(task->name))
        .Bind(4, StoreNow())
        .Run();
    // The row id is read directly after the insert, before showing the step can insert rows of its
    // own.
    const TaskRun run{db.LastInsertRowId(), task, 0};
    Reply reply = ShowTaskStep(run, state, openPane);
    // The commit comes after the reply is built, so an exception while showing the step leaves it
    // unreached.
    transaction.Commit();
    return reply;
}

Reply SampleApplication::Impl::TaskServiceMethod(std::u16string_view method, const CKXAxPropertySet& input,
                                                 SessionState& state) {
    Database& db = store.db();
    if (method == u"StartTask")
        return StartTask(FindTask(Property(input, u"GroupName"), Property(input, u"TaskName")),
                         Property(input, u"TaskName"), state);
    if (method == u"FastNavigate") {
        std::optional<TaskRun> run = OpenTaskRun(state);
        // On a match this also sets run->step to the requested step, which the update and
        // ShowTaskStep below then use. With no open run, the first test keeps the others from
        // reading it.
        if (!run || !StepOfInstanceId(Property(input, u"StepInstanceId"), run->id, *run->task, run->step))
            return TaskAnswer(Reply::Rpc().Status(u"Completed"), u"The step is not part of a running task.");
        Transaction transaction(db);
        db.Prepare("UPDATE task_runs SET step = ?2 WHERE id = ?1")
            .Bind(1, run->id)
            .Bind(2, static_cast<int64_t>(run->step))
            .Run();
        Reply reply = ShowTaskStep(*run, state);
        transaction.Commit();
        return reply;
    }
    if (method == u"GoToInbox") {
        // The user leaves the task for the list of tasks.
        EndTaskRuns(state);
        CKXAxPropertySet api(u"api");
        api.AddChild(PaneObjectInfo(TaskListInfo()));
        return TaskAnswer(Reply::Rpc().Status(u"Completed").Add(Node(api)));
    }
    // The page hides the pane itself; the task goes on.
    if (method == u"ToggleTaskPane") return TaskAnswer(Reply::Rpc().Status(u"Completed"));
    // A method name that matches none of the above is an exception, unlike an unknown task or
    // step, which is a completed answer carrying an error text for the pane.
    throw RequestError("SampleErrNoSuchMethod", "The service has no method \"" + U8(method) + "\".");
}

}  // namespace sample
