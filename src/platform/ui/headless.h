// The window system's back end without a display: a 1280 x 1024 screen with the classic metrics (each can be
// set), and a user whose answers a test scripts. Message boxes and beeps are recorded for the test to read.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/backend.h"

namespace platform {

class HeadlessBackend final : public WindowSystemBackend {
public:
    // Answers the id of the button to press; may pump messages first, as a real box would while it is up.
    using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
    // Acts as the user in a modal dialog that has just been shown (sends or posts it messages, ends it).
    using DialogScript = std::function<void(HWND dialog)>;
    // Answers the path to save to (or to open), or nullopt to cancel.
    using SaveFileAnswerer = std::function<std::optional<std::u16string>(const SaveFileRequest&)>;
    using OpenFileAnswerer = std::function<std::optional<std::u16string>(const OpenFileRequest&)>;
    // The user's next steps of a drag, one per call: each queues input (inject.h) and answers true, or
    // answers false when the user does nothing more.
    using DragInputScript = std::function<bool()>;

    int SystemMetric(int index) const override;
    RECT WorkArea() const override;
    int AnswerMessageBox(const MessageBoxRequest& request) override;
    void ModalDialogShown(HWND dialog) override;
    void Beep(UINT type) override;
    std::optional<std::u16string> AnswerSaveFile(const SaveFileRequest& request) override;
    std::optional<std::u16string> AnswerOpenFile(const OpenFileRequest& request) override;
    bool AwaitDragInput() override;

    void SetSystemMetric(int index, int value);
    // The work area is the whole screen unless set.
    void SetWorkArea(const RECT& area);
    // Without an answerer, every box is answered with its default button.
    void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
    void SetDialogScript(DialogScript script);
    // Without an answerer, every save dialog is cancelled.
    void SetSaveFileAnswerer(SaveFileAnswerer answerer);
    // Without an answerer, every open dialog is cancelled.
    void SetOpenFileAnswerer(OpenFileAnswerer answerer);
    // Without a script, a drag gets no input beyond what was queued before it started.
    void SetDragInputScript(DragInputScript script);

    std::vector<MessageBoxRequest> MessageBoxes() const;
    std::vector<UINT> Beeps() const;
    std::vector<SaveFileRequest> SaveFileRequests() const;
    std::vector<OpenFileRequest> OpenFileRequests() const;

private:
    mutable std::mutex mutex_;
    std::map<int, int> metrics_;
    std::optional<RECT> workArea_;
    MessageBoxAnswerer answerer_;
    DialogScript dialogScript_;
    SaveFileAnswerer saveFileAnswerer_;
    OpenFileAnswerer openFileAnswerer_;
    DragInputScript dragInputScript_;
    std::vector<SaveFileRequest> saveFileRequests_;
    std::vector<OpenFileRequest> openFileRequests_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<UINT> beeps_;
};

}  // namespace platform
