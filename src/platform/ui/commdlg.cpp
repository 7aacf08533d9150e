/*
 * Both dialogs share one routine that copies the caller's structure into a request, asks the
 * current back end for a path and turns the reply into a result and a per-thread error code. The
 * open dialog then checks the path on disk, so it can return false with lpstrFile already
 * replaced.
 */
#include "platform/ui/commdlg.h"

#include <sys/stat.h>

#include "platform/base/script_budget.h"
#include "platform/base/text.h"
#include "platform/ui/backend.h"

namespace platform {
namespace {

thread_local DWORD t_lastDialogError = 0;

using Answer = std::optional<std::u16string> (WindowSystemBackend::*)(const FileDialogRequest&);

bool RunFileDialog(OPENFILENAME* ofn, Answer answer) {
    if (!ofn) {
        t_lastDialogError = CDERR_DIALOGFAILURE;
        return false;
    }
    FileDialogRequest request;
    request.owner = ofn->hwndOwner;
    request.filter = ofn->lpstrFilter;
    request.proposedName = ofn->lpstrFile;
    request.flags = ofn->Flags;
    std::optional<std::u16string> chosen;
    {
        const ScriptTaskPause user;  // the user's time, not the script's that asked
        chosen = (CurrentBackend().*answer)(request);
    }
    if (!chosen) {
        t_lastDialogError = 0;
        return false;
    }
    if (chosen->empty()) {
        t_lastDialogError = CDERR_DIALOGFAILURE;
        return false;
    }
    // The terminating zero counts: with nMaxFile at 260, a path of 259 characters fits and one of
    // 260 fails, leaving lpstrFile as it was.
    if (chosen->size() + 1 > ofn->nMaxFile) {
        t_lastDialogError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    t_lastDialogError = 0;
    ofn->lpstrFile = std::move(*chosen);
    return true;
}

}  // namespace

bool GetSaveFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, &WindowSystemBackend::AnswerSaveFile); }

bool GetOpenFileName(OPENFILENAME* ofn) {
    if (!RunFileDialog(ofn, &WindowSystemBackend::AnswerOpenFile)) return false;
    struct stat status {};
    const bool exists = ::stat(ToUtf8(ofn->lpstrFile).c_str(), &status) == 0;
    // Tested first, so with both flags a missing path ends here with an error, and the next test
    // catches only what exists but is no regular file, such as a directory.
    if ((ofn->Flags & OFN_PATHMUSTEXIST) && !exists) {
        t_lastDialogError = CDERR_DIALOGFAILURE;
        return false;
    }
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && !(exists && S_ISREG(status.st_mode))) {
        t_lastDialogError = 0;
        return false;
    }
    return true;
}

DWORD CommDlgExtendedError() { return t_lastDialogError; }

}  // namespace platform
