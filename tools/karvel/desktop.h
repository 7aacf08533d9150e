// The desktop the headless session stands in for: the client asks the desktop to open a document with the
// program for its type (it exports a rich text and shows it, for one), and the user drags things out of the
// client onto it (a list's row, which the client offers as an internet-shortcut file). The session starts
// no program; it notes what the client asked the desktop to open, so that a step can look at the
// document, and writes the files dropped on it into a folder of its own, as a shell writes them onto the
// desktop.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/kernel/process_launcher.h"
#include "platform/ole/drag_drop.h"
#include "platform/ui/wintypes.h"

struct IDataObject;

namespace karvel {

class Desktop final : public platform::ProcessLauncher {
public:
    Desktop() = default;
    ~Desktop() override;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // A document to open ("xdg-open" with its path) is noted and counts as opened; any other program is
    // refused, as the headless session has none to run.
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override;

    // The path of the document the client asked to open last; nullopt before the first.
    const std::optional<std::u16string>& LastOpened() const { return lastOpened_; }

    // The desktop's window, the whole screen behind every other window, which takes drops; shown (without
    // taking the activation) only while `shown`, so that it never lies in a picture of the browser window.
    // False when the window cannot be made.
    bool Show(bool shown);
    HWND Window() const { return window_; }
    // Where the files dropped on the desktop go; the folder is made at the first drop.
    void SetFolder(std::filesystem::path folder) { folder_ = std::move(folder); }

    // What the last drop left: the files written (in the descriptor's order) and the text the data carried
    // (CF_TEXT); why it wrote nothing, when it did not.
    struct Drop {
        std::vector<std::filesystem::path> files;
        std::string text;
        std::string fault;
    };
    const std::optional<Drop>& LastDrop() const { return lastDrop_; }
    void ForgetDrop() { lastDrop_.reset(); }

    // Takes a drop as a shell does: the files of the data's group descriptor ("FileGroupDescriptor"), each
    // with its "FileContents", and its text.
    Drop TakeDrop(IDataObject* data);

    // The user drags these files from the desktop: the drag runs on the input queued for the thread (a
    // press on the desktop taken already, the moves and the release still to come), offering the files as a
    // shell does (CF_HDROP). The drag's result: DRAGDROP_S_DROP with the effect the target took, or why it
    // ended otherwise.
    HRESULT DragFiles(const std::vector<std::u16string>& files, DWORD* effect);

    // A dropped file's name as a name of the desktop's folder: path separators, control characters and the
    // characters no desktop file name holds become "_", so that no name leaves the folder; empty for a
    // name that is only dots or nothing.
    static std::string SafeFileName(std::string_view name);

private:
    std::optional<std::u16string> lastOpened_;
    std::filesystem::path folder_;
    std::optional<Drop> lastDrop_;
    HWND window_ = nullptr;
    platform::ComPtr<IDropTarget> target_;
};

}  // namespace karvel
