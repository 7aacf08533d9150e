// The common open and save dialogs: the user picks a file to read or where a file goes. Which path the
// user picks is the back end's (backend.h) to say; the headless back end asks a test's answerer. The dialog
// tells a cancel (no error) from a failure (an extended error code) the way callers have always told them
// apart.
#pragma once

#include <string>

#include "platform/ui/wintypes.h"

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// CommDlgExtendedError answers.
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

namespace platform {

struct OPENFILENAME {
    HWND hwndOwner = nullptr;
    std::u16string lpstrFilter;
    // In: the name the dialog proposes. Out: the path the user chose.
    std::u16string lpstrFile;
    // The room of the caller's file buffer in characters, its terminating zero included.
    DWORD nMaxFile = 260;
    DWORD Flags = 0;
};

// True when the user chose a path that fits the buffer. False when the user cancelled (extended error 0)
// or the dialog failed (CDERR_DIALOGFAILURE, or FNERR_BUFFERTOOSMALL for a longer path).
bool GetSaveFileName(OPENFILENAME* ofn);
// The same for a file to open. With OFN_PATHMUSTEXIST a chosen path that does not exist fails the dialog;
// with OFN_FILEMUSTEXIST one that names no file fails as a cancel would.
bool GetOpenFileName(OPENFILENAME* ofn);
// The calling thread's error of its last common dialog; 0 after a cancel.
DWORD CommDlgExtendedError();

}  // namespace platform
