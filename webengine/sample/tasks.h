// The guided tasks of the sample application, as the task pane shows them: the task list (groups of tasks
// and command items), the running task with its chapters and steps, and the pane's own small page. The
// engine sends the pane's content as object info for the pane registered under kTaskPaneId; what the
// user does in the pane comes back as methods of the task service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axprops.h"

namespace sample {

// The id under which the pane's page registers the pane with the application.
inline constexpr std::u16string_view kTaskPaneId = u"TaskUIPane";
inline constexpr std::u16string_view kTaskService = u"Task UI Service (ZOR)";

struct TaskStepDef {
    std::string_view chapter;  // the chapter's title; empty for a task without chapters
    std::string_view name;
    std::string_view text;
    std::string_view view;      // the view the step shows
    bool setsReminder = false;  // reaching the step sets a reminder to call the contact on show
};

struct TaskDef {
    std::string_view group;
    std::string_view name;
    std::string_view text;
    // A task runs its steps; a command item runs its command (an inline command) instead.
    std::vector<TaskStepDef> steps;
    std::string_view commandMethod;
};

struct TaskGroupDef {
    std::string_view name;
    std::string_view text;
    std::vector<TaskDef> tasks;
};

const std::vector<TaskGroupDef>& TaskGroups();
// The task (not a command item) of that name in that group; null when there is none.
const TaskDef* FindTask(std::u16string_view group, std::u16string_view name);
// The task whose name is this id, in any group, as the Tasks menu names it; null when there is none.
const TaskDef* FindTaskById(std::u16string_view id);

// The pane's object info: its page texts, and the task list.
CKXAxPropertySet TaskListInfo();
// The pane's object info: its page texts, and the task of a run at a step (its place in the steps).
CKXAxPropertySet CurrentTaskInfo(const TaskDef& task, int64_t runId, size_t step);
// The step of a run that a step instance id ("sii") names; false when it names none of the run's.
bool StepOfInstanceId(std::u16string_view instanceId, int64_t runId, const TaskDef& task, size_t& step);
// The application's object info that hands `info` to the pane.
CKXAxPropertySet PaneObjectInfo(const CKXAxPropertySet& info);

// The pane's page, which loads the pane and shows `info` in it.
std::string TaskPaneHtml(const CKXAxPropertySet& info);

}  // namespace sample
