// What the world outside the window system decides: the screen and its metrics, the buttons a user presses
// in message boxes, what a user does in a modal dialog, the file a user picks in a save dialog, and the
// sounds. The window system itself (windows,
// queues, timers on the clock, focus and capture) is the same for every back end, and input enters it
// through inject.h. The headless back end is the default; a display back end can stand behind the same
// interface without touching a control.
#pragma once

#include <optional>
#include <string>

#include "platform/base/geometry.h"
#include "platform/ui/wintypes.h"

namespace platform {

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
};

struct SaveFileRequest {
    HWND owner = nullptr;
    std::u16string filter;        // the pattern of the files listed, "*.*" for all
    std::u16string proposedName;  // the name the dialog starts with
    DWORD flags = 0;              // OFN_* of commdlg.h
    bool open = false;            // the open dialog (an existing file) rather than the save dialog
};

// Called from any thread that uses the window system. SystemMetric and WorkArea only read and may be called
// with the window system's lock held; the others are called without it and may run window messages.
class WindowSystemBackend {
public:
    virtual ~WindowSystemBackend() = default;

    virtual int SystemMetric(int index) const = 0;
    virtual RECT WorkArea() const = 0;
    // The id of the button the user pressed (one of the box's buttons).
    virtual int AnswerMessageBox(const MessageBoxRequest& request) = 0;
    // A modal dialog is shown and its loop is about to run.
    virtual void ModalDialogShown(HWND dialog) = 0;
    virtual void Beep(UINT type) = 0;
    // The path the user chose in a save dialog; nullopt when the user cancelled. Unless a back end says
    // otherwise, the user cancels.
    virtual std::optional<std::u16string> AnswerSaveFile(const SaveFileRequest& request);
    // A drag-and-drop loop has taken all the input its thread had and waits for more: true once more is
    // queued (a display back end waits for the user here), false when none will come, which cancels the
    // drag. Unless a back end says otherwise, none comes: a scripted user has queued all it will do.
    virtual bool AwaitDragInput();
};

// The back end in use: the default headless one unless another was installed.
WindowSystemBackend& CurrentBackend();
void SetBackend(WindowSystemBackend* backend);  // nullptr restores the default

// Installs a back end for the lifetime of a scope (tests).
class ScopedBackend {
public:
    explicit ScopedBackend(WindowSystemBackend& backend) { SetBackend(&backend); }
    ~ScopedBackend() { SetBackend(nullptr); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;
};

}  // namespace platform
