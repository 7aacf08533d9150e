// Dialogs: windows of the class "#32770" whose dialog procedure (DWL_DLGPROC) sees each message first and
// answers whether it handled it. DialogBoxParam runs one modally: it builds the dialog and its items from a
// template, disables the owner, shows the dialog, tells the back end (the headless back end lets a test's
// script act as the user) and pumps the thread's messages until EndDialog.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/styles.h"
#include "platform/ui/wintypes.h"

namespace platform {

struct DialogItem {
    std::u16string className;
    std::u16string text;
    int id = 0;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    RECT rect;  // in pixels, in the dialog's client area
};

struct DialogTemplate {
    std::u16string caption;
    DWORD style = WS_POPUP | WS_CAPTION;
    DWORD exStyle = 0;
    RECT rect;  // in pixels, on the screen
    std::vector<DialogItem> items;
};

// Answers the result given to EndDialog, or -1 when the dialog could not be made or was destroyed without
// EndDialog. WM_INITDIALOG carries the first WS_TABSTOP item in wParam and initParam in lParam; when the
// dialog procedure answers TRUE, that item takes the focus.
INT_PTR DialogBoxParam(const DialogTemplate& dialogTemplate, HWND owner, DLGPROC proc, LPARAM initParam);
// Ends the modal loop of the dialog with the result; the dialog is destroyed when its loop returns.
bool EndDialog(HWND dialog, INT_PTR result);
// The window procedure of dialogs: the dialog procedure first, then the default handling (WM_CLOSE becomes
// a posted WM_COMMAND of IDCANCEL).
LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Handles the keyboard for a dialog: Tab moves the focus among the WS_TABSTOP items, Enter and Esc become
// WM_COMMAND of IDOK and IDCANCEL unless the focus item claims them with WM_GETDLGCODE. Any other message of
// the dialog is translated and dispatched here. Answers false for a message of another window.
bool IsDialogMessage(HWND dialog, MSG* message);
// Moves a dialog to the middle of its owner (of the work area when it has none), kept within the work
// area, as a dialog places itself before it shows.
void CenterDialogOnOwner(HWND dialog);

}  // namespace platform
