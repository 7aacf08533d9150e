/*
 * Shows a modal message box through the backend and turns its answer into one of the button ids
 * the type allows. MessageBox disables the windows it blocks, asks the backend, checks the answer
 * against MessageBoxButtons and enables the windows again. The button set and the default button
 * are derived from the bits of type alone, so a caller can ask for them without showing a box.
 */
#include "platform/ui/msgbox.h"

#include <algorithm>
#include <vector>

#include "platform/base/script_budget.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/window.h"

namespace platform {

// The arrays are static, so the span stays valid after the return. A type without a case gets the
// single OK button.
std::span<const int> MessageBoxButtons(UINT type) {
    static constexpr int kOk[] = {IDOK};
    static constexpr int kOkCancel[] = {IDOK, IDCANCEL};
    static constexpr int kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
    static constexpr int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
    static constexpr int kYesNo[] = {IDYES, IDNO};
    static constexpr int kRetryCancel[] = {IDRETRY, IDCANCEL};
    static constexpr int kCancelTryContinue[] = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return kOkCancel;
        case MB_ABORTRETRYIGNORE:
            return kAbortRetryIgnore;
        case MB_YESNOCANCEL:
            return kYesNoCancel;
        case MB_YESNO:
            return kYesNo;
        case MB_RETRYCANCEL:
            return kRetryCancel;
        case MB_CANCELTRYCONTINUE:
            return kCancelTryContinue;
        default:
            return kOk;
    }
}

int MessageBoxDefaultButton(UINT type) {
    std::span<const int> buttons = MessageBoxButtons(type);
    // MB_DEFBUTTON2 is 0x100 and gives index 1. An index past the last button falls back to the
    // first: a third default on a Yes/No box gives IDYES.
    size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
    // The box is modal: what it blocks is disabled while it is up and enabled again afterwards.
    std::vector<HWND> disabled;
    auto disable = [&](HWND hwnd) {
        // Only windows found enabled are noted, so one that was disabled before stays disabled
        // afterwards.
        if (IsWindowEnabled(hwnd)) {
            EnableWindow(hwnd, false);
            disabled.push_back(hwnd);
        }
        return true;
    };
    if (owner && IsWindow(owner))
        disable(GetAncestor(owner, GA_ROOT));
    else if (type & MB_TASKMODAL)
        EnumThreadWindows(GetCurrentThreadId(), disable);

    MessageBoxRequest request{owner, std::u16string(text), std::u16string(caption), type};
    int answer = 0;
    {
        const ScriptTaskPause user;  // the user's time, not the script's that asked
        answer = CurrentBackend().AnswerMessageBox(request);
    }
    std::span<const int> buttons = MessageBoxButtons(type);
    // An answer that is no button of this type becomes the default button.
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
        answer = MessageBoxDefaultButton(type);

    for (HWND hwnd : disabled)
        EnableWindow(hwnd, true);
    return answer;
}

bool MessageBeep(UINT type) {
    CurrentBackend().Beep(type);
    return true;
}

}  // namespace platform
