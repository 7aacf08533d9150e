/*
 * Answers the window system's questions from stored values and scripted callbacks instead of a
 * display. A test sets these beforehand; message boxes, file requests and beeps are also recorded,
 * and can be read back as copies. One mutex guards all of this state. Callbacks are copied under
 * it and run after it is released, so they may call this object again or open further boxes
 * without a deadlock.
 */
#include "platform/ui/headless.h"

#include "platform/ui/msgbox.h"
#include "platform/ui/styles.h"

namespace platform {
namespace {

int ClassicMetric(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return 1280;
        case SM_CYSCREEN:
            return 1024;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CYCAPTION:
            return 18;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK:
            return 13;
        // An index that is not listed gives 0 rather than an error.
        default:
            return 0;
    }
}

}  // namespace

int HeadlessBackend::SystemMetric(int index) const {
    std::lock_guard guard(mutex_);
    auto set = metrics_.find(index);
    // Presence decides, not the value, so a metric set to 0 is answered as 0.
    return set != metrics_.end() ? set->second : ClassicMetric(index);
}

RECT HeadlessBackend::WorkArea() const {
    {
        // The lock must end before SystemMetric is called below: that method takes the same mutex,
        // which is not recursive.
        std::lock_guard guard(mutex_);
        if (workArea_) return *workArea_;
    }
    // The default follows the metrics: with SM_CXSCREEN set to 800, the area is 800 wide.
    return {0, 0, SystemMetric(SM_CXSCREEN), SystemMetric(SM_CYSCREEN)};
}

int HeadlessBackend::AnswerMessageBox(const MessageBoxRequest& request) {
    MessageBoxAnswerer answerer;
    {
        std::lock_guard guard(mutex_);
        // Recorded before it is answered, so the answerer already finds its own box in the list,
        // and a box it opens comes after.
        boxes_.push_back(request);
        answerer = answerer_;
    }
    return answerer ? answerer(request) : MessageBoxDefaultButton(request.type);
}

void HeadlessBackend::ModalDialogShown(HWND dialog) {
    DialogScript script;
    {
        std::lock_guard guard(mutex_);
        script = dialogScript_;
    }
    // Runs inside DialogBoxParam before its loop starts: messages the script sends are handled at
    // once, those it posts wait for the loop.
    if (script) script(dialog);
}

void HeadlessBackend::Beep(UINT type) {
    std::lock_guard guard(mutex_);
    beeps_.push_back(type);
}

std::optional<std::u16string> HeadlessBackend::AnswerSaveFile(const SaveFileRequest& request) {
    SaveFileAnswerer answerer;
    {
        std::lock_guard guard(mutex_);
        saveFileRequests_.push_back(request);
        answerer = saveFileAnswerer_;
    }
    // A file is neither looked for nor created here; the answerer's path is passed on as it is.
    return answerer ? answerer(request) : std::nullopt;
}

std::optional<std::u16string> HeadlessBackend::AnswerOpenFile(const OpenFileRequest& request) {
    OpenFileAnswerer answerer;
    {
        std::lock_guard guard(mutex_);
        openFileRequests_.push_back(request);
        answerer = openFileAnswerer_;
    }
    return answerer ? answerer(request) : std::nullopt;
}

bool HeadlessBackend::AwaitDragInput() {
    DragInputScript script;
    {
        std::lock_guard guard(mutex_);
        script = dragInputScript_;
    }
    // Without a script the answer is false, the same as from a user who does nothing more.
    return script && script();
}

void HeadlessBackend::SetDragInputScript(DragInputScript script) {
    std::lock_guard guard(mutex_);
    dragInputScript_ = std::move(script);
}

void HeadlessBackend::SetSystemMetric(int index, int value) {
    std::lock_guard guard(mutex_);
    metrics_[index] = value;
}

void HeadlessBackend::SetWorkArea(const RECT& area) {
    std::lock_guard guard(mutex_);
    workArea_ = area;
}

void HeadlessBackend::SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    std::lock_guard guard(mutex_);
    // Takes effect from the next box; one being answered keeps the copy it started with. An empty
    // function brings back the default button.
    answerer_ = std::move(answerer);
}

void HeadlessBackend::SetDialogScript(DialogScript script) {
    std::lock_guard guard(mutex_);
    dialogScript_ = std::move(script);
}

void HeadlessBackend::SetSaveFileAnswerer(SaveFileAnswerer answerer) {
    std::lock_guard guard(mutex_);
    saveFileAnswerer_ = std::move(answerer);
}

void HeadlessBackend::SetOpenFileAnswerer(OpenFileAnswerer answerer) {
    std::lock_guard guard(mutex_);
    openFileAnswerer_ = std::move(answerer);
}

std::vector<OpenFileRequest> HeadlessBackend::OpenFileRequests() const {
    std::lock_guard guard(mutex_);
    return openFileRequests_;
}

std::vector<SaveFileRequest> HeadlessBackend::SaveFileRequests() const {
    std::lock_guard guard(mutex_);
    return saveFileRequests_;
}

std::vector<MessageBoxRequest> HeadlessBackend::MessageBoxes() const {
    std::lock_guard guard(mutex_);
    // A copy, so boxes shown later do not change a list the test already holds.
    return boxes_;
}

std::vector<UINT> HeadlessBackend::Beeps() const {
    std::lock_guard guard(mutex_);
    return beeps_;
}

}  // namespace platform
