#include "platform/ui/commdlg.h"

#include "platform/ui/backend.h"

namespace platform {
namespace {

thread_local DWORD t_lastDialogError = 0;

}  // namespace

bool GetSaveFileName(OPENFILENAME* ofn) {
    if (!ofn) {
        t_lastDialogError = CDERR_DIALOGFAILURE;
        return false;
    }
    SaveFileRequest request;
    request.owner = ofn->hwndOwner;
    request.filter = ofn->lpstrFilter;
    request.proposedName = ofn->lpstrFile;
    request.flags = ofn->Flags;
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
