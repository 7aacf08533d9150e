/*
 * Runs modal dialogs on top of the ordinary window calls. DialogBoxParam builds the windows, sends
 * WM_INITDIALOG and pumps messages; IsDialogMessage turns keys into focus moves and commands;
 * DefDlgProc offers each message to the dialog procedure before the default handling. The loop and
 * EndDialog meet in the window's record, in dialogEnded and endResult, which are read and written
 * under the window system's mutex. EndDialog only sets these and hides the window; the loop
 * notices on its next turn and destroys it.
 */
#include "platform/ui/dialog.h"

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <vector>

#include "platform/base/script_budget.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "platform/ui/window_system.h"

namespace platform {

using WindowRecord = detail::Window;
using detail::WindowSystem;

namespace {

// Empty both while the dialog runs and once its window is gone, so the modal loop also asks
// IsWindow to tell the two apart.
std::optional<INT_PTR> EndResult(HWND dialog) {
    std::lock_guard guard(WindowSystem::Get().mutex);
    WindowRecord* window = WindowSystem::Get().Find(dialog);
    if (!window || !window->dialogEnded) return std::nullopt;
    return window->endResult;
}

// The items that Tab visits: visible, enabled children with WS_TABSTOP, in z-order.
std::vector<HWND> TabStops(HWND dialog) {
    std::vector<HWND> stops;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // These are the child's own style bits, so the list is right even while the dialog itself
        // is still hidden.
        DWORD style = static_cast<DWORD>(GetWindowLongPtr(child, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(child);
    }
    return stops;
}

void MoveFocus(HWND dialog, bool backwards) {
    std::vector<HWND> stops = TabStops(dialog);
    if (stops.empty()) return;
    HWND focus = GetFocus();
    // The focus may sit on a window inside an item; that counts as the item.
    auto at = std::find_if(stops.begin(), stops.end(),
                           [&](HWND stop) { return stop == focus || IsChild(stop, focus); });
    size_t index = at == stops.end() ? 0 : static_cast<size_t>(at - stops.begin());
    // Adding size - 1 steps back without going below zero: with 4 stops, index 0 backwards gives
    // (0 + 3) % 4 = 3, and index 3 forwards gives 0. When no stop has the focus, the first one
    // takes it in either direction.
    if (at != stops.end()) index = (index + (backwards ? stops.size() - 1 : 1)) % stops.size();
    SetFocus(stops[index]);
}

}  // namespace

INT_PTR DialogBoxParam(const DialogTemplate& dialogTemplate, HWND owner, DLGPROC proc, LPARAM initParam) {
    HWND ownerTop = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (owner && !ownerTop) return -1;
    const RECT& r = dialogTemplate.rect;
    // WS_VISIBLE is held back so that the dialog appears only after its items and WM_INITDIALOG
    // are done; without WS_CHILD, ownerTop is taken as the owner and not as a parent.
    HWND dialog = CreateWindowEx(dialogTemplate.exStyle, u"#32770", dialogTemplate.caption,
                                 dialogTemplate.style & ~WS_VISIBLE & ~WS_CHILD, r.left, r.top, Width(r),
                                 Height(r), ownerTop);
    if (!dialog) return -1;
    // Set before the items are made, so the procedure can be called before WM_INITDIALOG, by
    // messages that creating them causes.
    SetWindowLongPtr(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    for (const DialogItem& item : dialogTemplate.items) {
        const RECT& at = item.rect;
        if (!CreateWindowEx(item.exStyle, item.className, item.text, item.style | WS_CHILD, at.left, at.top,
                            Width(at), Height(at), dialog, static_cast<UINT_PTR>(item.id))) {
            // One item that cannot be made gives up the whole dialog.
            DestroyWindow(dialog);
            return -1;
        }
    }
    std::vector<HWND> stops = TabStops(dialog);
    HWND firstStop = stops.empty() ? nullptr : stops.front();
    if (SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstStop), initParam) && firstStop)
        SetFocus(firstStop);

    // Modal: the owner takes no input until the dialog ends; it is enabled again before the dialog goes.
    const bool disabledOwner = ownerTop && !EnableWindow(ownerTop, false);
    // The procedure may have ended or destroyed the dialog during WM_INITDIALOG; then it is not
    // shown.
    if (IsWindow(dialog) && !EndResult(dialog)) ShowWindow(dialog, SW_SHOW);
    const ScriptTaskPause user;  // the user's time, not the script's that showed the dialog
    CurrentBackend().ModalDialogShown(dialog);
    MSG message;
    while (IsWindow(dialog) && !EndResult(dialog)) {
        // The null filter takes messages for the thread's other windows too, so they stay alive
        // while the dialog is up.
        int got = GetMessage(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));  // the loop outside must see it too
            break;
        }
        if (got < 0) break;
        if (!IsDialogMessage(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
    // EnableWindow answered whether the owner was disabled before. An owner that was already
    // disabled, say by an outer dialog, stays so.
    if (disabledOwner) EnableWindow(ownerTop, true);
    // Read before DestroyWindow, because the result lives in the window's record.
    INT_PTR result = EndResult(dialog).value_or(-1);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

bool EndDialog(HWND dialog, INT_PTR result) {
    {
        std::lock_guard guard(WindowSystem::Get().mutex);
        WindowRecord* window = WindowSystem::Get().Find(dialog);
        if (!window) return false;
        // A second EndDialog before the loop looks again replaces the first result.
        window->dialogEnded = true;
        window->endResult = result;
    }
    // Called with the lock released, since hiding a window can run window procedures.
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessage(dialog, WM_NULL, 0, 0);  // wakes the modal loop, which may be waiting for a message
    return true;
}

LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hwnd, DWL_DLGPROC))) {
        // Cleared first, so a procedure that answers TRUE without setting a result gives 0. A
        // message sent to the same dialog from inside the procedure clears it again, so the result
        // must be set after such sends.
        SetWindowLongPtr(hwnd, DWL_MSGRESULT, 0);
        if (INT_PTR handled = proc(hwnd, message, wParam, lParam)) {
            switch (message) {
                case WM_INITDIALOG:
                case WM_COMPAREITEM:
                case WM_VKEYTOITEM:
                case WM_CHARTOITEM:
                case WM_CTLCOLORMSGBOX:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORSCROLLBAR:
                case WM_CTLCOLORSTATIC:
                    // For these messages the procedure's return value is itself the answer, such
                    // as a brush, and DWL_MSGRESULT is not consulted.
                    return handled;
                default:
                    // A procedure that stores 5 in DWL_MSGRESULT and returns TRUE makes
                    // SendMessage answer 5, not 1.
                    return GetWindowLongPtr(hwnd, DWL_MSGRESULT);
            }
        }
        // The procedure may have destroyed the dialog yet answered 0; the default handling must
        // not go on with a dead handle.
        if (!IsWindow(hwnd)) return 0;
    }
    switch (message) {
        case WM_CLOSE:
            // Nothing is destroyed here: the dialog procedure decides, on the command, whether to
            // call EndDialog.
            PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                        reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
            return 0;
        case WM_INITDIALOG:
            return 0;
        case WM_ERASEBKGND: {
            // The background is the brush the dialog procedure gives for WM_CTLCOLORDLG, else the face
            // colour: a dialog is opaque, whatever lies under it.
            auto brush = reinterpret_cast<HBRUSH>(
                SendMessage(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
            if (!brush) brush = GetSysColorBrush(COLOR_3DFACE);
            if (wParam) {
                RECT client;
                GetClientRect(hwnd, &client);
                FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            }
            // Answers that the background is erased, even when there was no device context to
            // fill.
            return 1;
        }
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool IsDialogMessage(HWND dialog, MSG* message) {
    if (!message || !IsWindow(dialog) || !(message->hwnd == dialog || IsChild(dialog, message->hwnd)))
        return false;
    if (message->message == WM_KEYDOWN) {
        LRESULT wants =
            SendMessage(message->hwnd, WM_GETDLGCODE, message->wParam, reinterpret_cast<LPARAM>(message));
        auto command = [&](int id) {
            // Sent, not posted, so an EndDialog made in answer is already recorded when the modal
            // loop checks again.
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, 0),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        };
        switch (message->wParam) {
            case VK_TAB:
                // DLGC_WANTTAB claims Tab alone, DLGC_WANTALLKEYS also Enter and Esc. A claimed
                // key leaves the switch and is dispatched to the item like any other.
                if (!(wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS))) {
                    MoveFocus(dialog, GetKeyState(VK_SHIFT) < 0);
                    return true;
                }
                break;
            case VK_RETURN:
                if (!(wants & DLGC_WANTALLKEYS)) {
                    command(IDOK);
                    return true;
                }
                break;
            case VK_ESCAPE:
                if (!(wants & DLGC_WANTALLKEYS)) {
                    command(IDCANCEL);
                    return true;
                }
                break;
            default:
                break;
        }
    }
    TranslateMessage(message);
    DispatchMessage(message);
    // True means the message is used up; the caller must not dispatch it again.
    return true;
}

void CenterDialogOnOwner(HWND dialog) {
    RECT bounds, area;
    if (!GetWindowRect(dialog, &bounds) || !SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0)) return;
    RECT around = area;
    if (const HWND owner = GetWindow(dialog, GW_OWNER)) GetWindowRect(owner, &around);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // With a work area of 0 to 1280, an owner from 1000 to 1280 and a width of 400, the middle
    // gives 940, which is cut to 880. The maximum comes last, so a dialog wider than the area
    // keeps its left edge in view: width 1400 gives -120, raised to 0.
    const int x = std::max(area.left, std::min((around.left + around.right - width) / 2, area.right - width));
    const int y =
        std::max(area.top, std::min((around.top + around.bottom - height) / 2, area.bottom - height));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace platform
