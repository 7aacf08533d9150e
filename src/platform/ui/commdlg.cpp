#include "platform/ui/commdlg.h"

#include <filesystem>

#include "platform/base/text.h"
#include "platform/ui/backend.h"

namespace platform {
namespace {

thread_local DWORD t_lastDialogError = 0;

}  // namespace

static bool AskForFile(OPENFILENAME* ofn, bool open);

bool GetSaveFileName(OPENFILENAME* ofn) { return AskForFile(ofn, false); }

bool GetOpenFileName(OPENFILENAME* ofn) {
    if (!AskForFile(ofn, true)) return false;
    std::error_code error;
    if ((ofn->Flags & OFN_FILEMUSTEXIST) &&
        !std::filesystem::is_regular_file(std::filesystem::path(ToUtf8(ofn->lpstrFile)), error)) {
        t_lastDialogError = 0;
        return false;
    }
    return true;
}

static bool AskForFile(OPENFILENAME* ofn, bool open) {
    if (!ofn) {
        t_lastDialogError = CDERR_DIALOGFAILURE;
        return false;
    }
    SaveFileRequest request;
    request.owner = ofn->hwndOwner;
    request.filter = ofn->lpstrFilter;
    request.proposedName = ofn->lpstrFile;
    request.flags = ofn->Flags;
    request.open = open;
    std::optional<std::u16string> chosen = CurrentBackend().AnswerSaveFile(request);
    if (!chosen) {
        t_lastDialogError = 0;
        return false;
    }
    if (chosen->empty()) {
        t_lastDialogError = CDERR_DIALOGFAILURE;
        return false;
    }
    if (chosen->size() + 1 > ofn->nMaxFile) {
        t_lastDialogError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    t_lastDialogError = 0;
    ofn->lpstrFile = std::move(*chosen);
    return true;
}

DWORD CommDlgExtendedError() { return t_lastDialogError; }

}  // namespace platform
