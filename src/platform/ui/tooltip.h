// The tooltip control of the common controls ("tooltips_class32"): a small popup window that keeps a list
// of tools (a rectangle of an owner window with a text) and shows a tool's text beside the mouse while
// the mouse rests over it. A tool added with TTF_SUBCLASS watches its owner's mouse messages itself, by
// subclassing the owner window.
#pragma once

#include <string>

#include "platform/ui/messages.h"
#include "platform/ui/wintypes.h"

namespace platform {

inline constexpr char16_t TOOLTIPS_CLASS[] = u"tooltips_class32";

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
// Registers the common controls' window classes (the tooltip).
bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;

constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTF_TRANSPARENT = 0x0100;

struct TOOLINFO {
    UINT uFlags = 0;
    HWND hwnd = nullptr;  // the owner of the tool
    UINT_PTR uId = 0;     // the tool's number in its owner
    RECT rect;            // in the owner's client coordinates
    std::u16string text;
};

// lParam is a TOOLINFO*. Add and set answer TRUE on success; get answers TRUE when the tool (by owner and
// number) exists and fills the rest.
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
// Hides the tip shown.
constexpr UINT TTM_POP = WM_USER + 28;
// Shows at once the tip of the tool under the mouse, as if the mouse had rested there; nothing when the
// mouse is over no tool or the tool has no text.
constexpr UINT TTM_POPUP = WM_USER + 34;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;  // lParam: pixels; answers the previous width
constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;
constexpr UINT TTM_GETTOOLINFOW = WM_USER + 53;
constexpr UINT TTM_SETTOOLINFOW = WM_USER + 54;

}  // namespace platform
