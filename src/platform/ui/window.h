// Windows: one tree per screen (parent, owner, children in z-order), each window with a class and a window
// procedure that receives its messages. A procedure is replaced (subclassed) through GWL_WNDPROC and hands
// what it leaves alone to the previous one with CallWindowProc. A window belongs to the thread that created
// it: its messages run there. Every function answers failure, with ERROR_INVALID_WINDOW_HANDLE as the last
// error, for a handle whose window was destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/wintypes.h"

namespace platform {

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HCURSOR hCursor = nullptr;  // set on WM_SETCURSOR over the client area by DefWindowProc
    std::u16string_view lpszClassName;
};

// Registers a window class for the process. A name that is taken (in any letter case) answers 0 with
// ERROR_CLASS_ALREADY_EXISTS and leaves the class as it was. The system classes "Static" (a plain window)
// and "#32770" (dialogs) exist from the start.
ATOM RegisterClass(const WNDCLASS& windowClass);
std::u16string GetClassName(HWND hwnd);

// Every class the process knows, by name, with the number of windows created of it so far: the census by
// which a check finds a class that is registered but that nothing ever creates. System classes are the
// ones that exist from the start.
struct WindowClassCensus {
    std::u16string name;
    bool system = false;
    uint64_t windowsCreated = 0;
};
std::vector<WindowClassCensus> TakeWindowClassCensus();

// Creates a window of the calling thread. A WS_CHILD window lives in the client area of its parent and
// takes id as its control id; any other window is top-level, in screen coordinates, and owned by the
// top-level window of parent when one is given. Sends WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE (where -1 ends
// the creation), WM_SIZE and WM_MOVE, tells the parent with WM_PARENTNOTIFY and, for WS_VISIBLE, shows it.
// A child of a right-to-left (WS_EX_LAYOUTRTL) parent is right-to-left too unless WS_EX_NOINHERITLAYOUT.
HWND CreateWindowEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, UINT_PTR id = 0, void* param = nullptr);
// Destroys the window, the windows it owns and its children, from the thread that created it: releases the
// focus, capture and caret it holds, sends WM_DESTROY to it and then to its children, and WM_NCDESTROY to
// the children and then to it. The handle is stale afterwards.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

// What a window procedure does with the messages it leaves alone.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Window data: GWL_WNDPROC, GWL_USERDATA, GWL_STYLE, GWL_EXSTYLE (style changes send WM_STYLECHANGING
// and WM_STYLECHANGED), GWL_ID, GWL_HWNDPARENT (the owner) and the dialog data DWL_MSGRESULT, DWL_DLGPROC
// and DWL_USER. Set answers the previous value; an unknown index fails with ERROR_INVALID_INDEX.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

HWND GetDesktopWindow();
// The parent of a child window, the owner of a WS_POPUP window, else null.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT command);
bool IsChild(HWND parent, HWND hwnd);
// Visits every descendant, depth first in z-order, until the visitor answers false.
bool EnumChildWindows(HWND parent, const std::function<bool(HWND)>& visit);
// Visits the top-level windows of a thread.
bool EnumThreadWindows(uint32_t threadId, const std::function<bool(HWND)>& visit);
// The first top-level window with that class and title; an empty text matches any.
HWND FindWindow(std::u16string_view className, std::u16string_view windowName);
// The id of the thread the window belongs to (0 for a stale handle).
uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId = nullptr);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);

// The close button of the window's caption, on the screen, as the window system draws it for a window with
// a caption and a system menu; false when the window has none.
bool GetCloseButtonRect(HWND hwnd, RECT* screen);

// Answers whether it was visible before. SW_SHOW, SW_SHOWNORMAL and SW_RESTORE also activate a top-level
// window; hiding a window that holds the focus gives the focus to its parent.
bool ShowWindow(HWND hwnd, int command);
// The window and all its ancestors are visible.
bool IsWindowVisible(HWND hwnd);
// Answers whether it was disabled before. A disabled window loses the focus and the capture.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
// Moves, sizes, shows, hides and reorders a window: sends WM_WINDOWPOSCHANGING (whose handler may change the
// position), WM_NCCALCSIZE when the size changes and WM_WINDOWPOSCHANGED, which DefWindowProc turns into
// WM_MOVE and WM_SIZE.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
// The part of the window (window coordinates) that is drawn and takes the mouse; null for all of it. The
// window system takes the region: the handle is deleted. Nonzero on success.
int SetWindowRgn(HWND hwnd, HRGN region, bool redraw);

// The window in screen coordinates; the client area from (0, 0).
bool GetWindowRect(HWND hwnd, RECT* rect);
bool GetClientRect(HWND hwnd, RECT* rect);
// Client coordinates of a right-to-left window run from the right edge of its client area leftwards.
bool ClientToScreen(HWND hwnd, POINT* point);
bool ScreenToClient(HWND hwnd, POINT* point);
// From the client coordinates of one window (null: the screen) to those of another; answers the shift of
// the last point packed as MAKELONG(dx, dy). The rectangle form keeps left below right across mirroring.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
int MapWindowPoints(HWND from, HWND to, RECT* rect);
// The deepest visible window at a screen point; a disabled child leaves the point to its parent.
HWND WindowFromPoint(POINT point);

// Window text goes through WM_SETTEXT and WM_GETTEXT, so a window procedure can keep its own.
bool SetWindowText(HWND hwnd, std::u16string_view text);
// Copies at most size - 1 characters and a terminating zero; answers the characters copied.
int GetWindowText(HWND hwnd, char16_t* buffer, int size);
std::u16string GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);

// Painting. A window's invalid area gathers into one update rectangle; the thread's queue hands out WM_PAINT
// for a visible window that has one when it holds no other message. Each window draws into a surface of
// its own, as large as its client area (window_surface.h).
struct PAINTSTRUCT {
    HDC hdc = nullptr;    // draws into the window's surface, clipped to rcPaint
    bool fErase = false;  // WM_ERASEBKGND did not erase the background: the painter must
    RECT rcPaint;
};
// A null rectangle stands for the whole client area.
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
bool ValidateRect(HWND hwnd, const RECT* rect);
// Answers whether the window has an update area.
bool GetUpdateRect(HWND hwnd, RECT* rect);
// Sends WM_PAINT at once when the window has an update area.
bool UpdateWindow(HWND hwnd);
// Takes the update area (validating the window), makes the context to paint with and sends WM_ERASEBKGND
// with it (in wParam) when an erase is pending. EndPaint releases the context.
bool BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// The window this thread paints now (between its BeginPaint and EndPaint, the innermost); null for none.
HWND WindowBeingPainted();

int GetSystemMetrics(int index);

// What SPI_GETNONCLIENTMETRICS tells of the frames the window system draws: the caption bar's height and
// the font of its text, so that a window can be made wide enough for its caption.
struct NONCLIENTMETRICS {
    UINT cbSize = sizeof(NONCLIENTMETRICS);
    int iCaptionHeight = 0;
    LOGFONT lfCaptionFont;
};

// SPI_GETWORKAREA fills a RECT: the screen without the task bar; SPI_GETNONCLIENTMETRICS a
// NONCLIENTMETRICS whose cbSize is set.
bool SystemParametersInfo(UINT action, UINT param, void* data, UINT winIni);

}  // namespace platform
