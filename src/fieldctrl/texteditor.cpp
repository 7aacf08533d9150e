/*
 * Lets the user edit a text in a modal dialog with a multiline box and two buttons drawn by the
 * dialog itself. DoModal builds the template in memory and DialogProc leads each message to the
 * editor object: WM_INITDIALOG fills and measures the controls, the rest goes to HandleMessage.
 * Text, caption, font, limit and selection have to be set before DoModal, as they are read while
 * the dialog opens. OK stores the text and sets m_bChanged if the box was modified; Cancel leaves
 * the stored text alone. Layout and UpdateScrollBar share the measured sizes and run again as the
 * window or the text changes.
 */
#include "fieldctrl/texteditor.h"

#include <algorithm>
#include <utility>

#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_object.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace {

constexpr INT_PTR kHandled = 1;
constexpr INT_PTR kNotHandled = 0;
constexpr int kOkId = IDOK;
constexpr int kCancelId = IDCANCEL;
constexpr int kHandCursor = 201;
constexpr COLORREF kButtonFace = 0xDEDEDE;
constexpr COLORREF kButtonFrame = 0x666666;
constexpr size_t kMaxButtonText = 20;

// Dialog units of the template's font ("Arial", 8 points): four horizontal units are six pixels, eight
// vertical units thirteen.
constexpr int DluX(int units) { return units * 6 / 4; }
// Integer division drops the fraction: 14 units give 182 / 8 = 22 pixels.
constexpr int DluY(int units) { return units * 13 / 8; }

platform::DialogItem Item(std::u16string className, int id, DWORD style, int x, int y, int width,
                          int height) {
    platform::DialogItem item;
    item.className = std::move(className);
    item.id = id;
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
    // The edges are converted, not the sizes, so items that touch in dialog units also touch in
    // pixels. A button at y 62 with height 14 runs from 806 / 8 = 100 to 988 / 8 = 123, which is
    // 23 pixels, though 14 units alone give 22.
    item.rect = RECT{DluX(x), DluY(y), DluX(x + width), DluY(y + height)};
    return item;
}

// Dialog 301, captioned by the text's field; the layout replaces the items' places.
platform::DialogTemplate EditorTemplate(std::u16string_view caption) {
    platform::DialogTemplate dialog;
    dialog.caption = caption;
    // 0x80CC0040: the caption bar carries the system menu, and with it the close button, which cancels.
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT;
    const int frameX = platform::GetSystemMetrics(SM_CXFRAME);
    const int frameY = platform::GetSystemMetrics(SM_CYFRAME);
    // The rectangle is that of the whole window, so frame and caption are added to leave a client
    // area of 300 by 160 units, 450 by 260 pixels.
    dialog.rect =
        RECT{0, 0, DluX(300) + 2 * frameX, DluY(160) + 2 * frameY + platform::GetSystemMetrics(SM_CYCAPTION)};
    dialog.items = {
        // An edit box of a dialog template is bordered unless it says otherwise.
        Item(u"Edit", CKXTextEditor::kEditId, WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0, 0,
             206, 52),
        Item(u"Button", kOkId, BS_OWNERDRAW, 126, 62, 30, 14),
        Item(u"Button", kCancelId, BS_OWNERDRAW, 161, 62, 40, 14),
    };
    return dialog;
}

bool UIFlag(std::u16string_view name) {
    std::u16string value;
    // Only the exact upper-case text counts; a missing property is false.
    return CKXAxUIProperty::GetProperty(name, value) && value == u"TRUE";
}

std::u16string Label(std::u16string_view key, std::u16string_view fallback) {
    std::u16string value;
    if (!CKXAxUIProperty::GetProperty(key, value) || value.empty()) return std::u16string(fallback);
    return value;
}

bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// A composition still being typed into `edit` is taken into its text as typed; answers nothing.
void TakeComposition(HWND edit, bool keep) {
    const platform::HIMC context = platform::ImmGetContext(edit);
    if (!context) return;
    // The first call has no buffer and just asks for the length. It is in bytes, so 6 bytes make a
    // string of 3 UTF-16 units.
    const int32_t bytes = platform::ImmGetCompositionString(context, platform::GCS_COMPSTR, nullptr, 0);
    // Negative results are error codes and 0 means no composition; in both cases there is nothing
    // to insert or cancel.
    if (bytes > 0) {
        std::u16string typed(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
        platform::ImmGetCompositionString(context, platform::GCS_COMPSTR, typed.data(),
                                          static_cast<DWORD>(bytes));
        // The text replaces the selection, and the 1 lets the user undo it.
        if (keep) platform::SendMessage(edit, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(typed.c_str()));
        // Cancelled after the insertion, so that the input method does not deliver the same
        // characters a second time.
        platform::ImmNotifyIME(context, platform::NI_COMPOSITIONSTR, platform::CPS_CANCEL, 0);
    }
    platform::ImmReleaseContext(edit, context);
}

}  // namespace

CKXTextEditor::CKXTextEditor() { KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, TextEditorTraceTexts[0]); }

CKXTextEditor::~CKXTextEditor() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, TextEditorTraceTexts[1]);
    // The brush is made on first use and kept for the object's life. m_hFont is not deleted here,
    // so it stays with whoever supplied it.
    if (m_hEditBrush) platform::DeleteObject(m_hEditBrush);
}

// Copies the text for the next DoModal; a dialog that is already open does not pick it up.
bool CKXTextEditor::SetText(std::u16string_view text) {
    m_text.assign(text);
    return true;
}

// Returns when OnOk or OnCancel ends the dialog, with kOkId or kCancelId. `this` travels as the
// init parameter and arrives in the lParam of WM_INITDIALOG.
INT_PTR CKXTextEditor::DoModal(HWND owner) {
    return platform::DialogBoxParam(EditorTemplate(m_caption), owner, DialogProc,
                                    reinterpret_cast<LPARAM>(this));
}

INT_PTR CKXTextEditor::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXTextEditor* editor = platform::DialogObject<CKXTextEditor>::Route(hwnd, message, lParam);
    // Messages for which no editor is found are left to the dialog manager.
    if (!editor) return kNotHandled;
    if (message == WM_INITDIALOG) {
        // Must be set before OnInitDialog, which finds the controls through it.
        editor->m_hWnd = hwnd;
        return editor->OnInitDialog();
    }
    return editor->HandleMessage(message, wParam, lParam);
}

INT_PTR CKXTextEditor::OnInitDialog() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, TextEditorTraceTexts[2]);
    const bool rightToLeft = UIFlag(u"IsInRTLMode");
    if (rightToLeft) {
        const auto exStyle = platform::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE);
        platform::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, exStyle | WS_EX_LAYOUTRTL);
    }
    platform::CenterDialogOnOwner(m_hWnd);

    // Every window of this platform takes UTF-16 text, so the box made from the template serves the ANSI
    // mode as well.
    m_hWndEdit = platform::GetDlgItem(m_hWnd, kEditId);
    m_hWndOk = platform::GetDlgItem(m_hWnd, kOkId);
    m_hWndCancel = platform::GetDlgItem(m_hWnd, kCancelId);
    // Clears the result of an earlier run, so that Cancel does not report an old change.
    m_bChanged = false;
    if (m_bReadOnly) platform::SendMessage(m_hWndEdit, EM_SETREADONLY, 1, 0);
    platform::SendMessage(m_hWndEdit, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
    // The mapping is done on a copy. m_text keeps its own characters, and they survive Cancel or
    // an OK without changes.
    std::u16string shown = m_text;
    MapWaveDashToFullwidthTilde(shown);
    platform::SetWindowText(m_hWndEdit, shown);
    // A limit of 0 makes the edit control use its own maximum. The limit holds for what the user
    // enters and does not shorten the text set above.
    platform::SendMessage(m_hWndEdit, EM_LIMITTEXT, m_maxLength > 0 ? static_cast<WPARAM>(m_maxLength) : 0,
                          0);
    const std::u16string okText = Label(u"IDS_CB_STD_OK", u"UIF_OK");
    const std::u16string cancelText = Label(u"IDS_KXA_BUTTON_LABEL_CANCEL", u"UIF_Cancel");
    platform::SetWindowText(m_hWndOk, okText);
    platform::SetWindowText(m_hWndCancel, cancelText);
    HDC hdc = platform::GetDC(m_hWnd);
    {
        platform::ScopedSelectObject select(hdc, m_hFont);
        SIZE ok;
        SIZE cancel;
        platform::GetTextExtentPoint32(hdc, okText, &ok);
        platform::GetTextExtentPoint32(hdc, cancelText, &cancel);
        // Both buttons get the size of the larger label plus a margin: labels 20 and 44 pixels
        // wide and 13 high give 56 by 15. Layout needs these sizes, so the measuring comes first.
        m_buttonWidth = std::max(ok.cx, cancel.cx) + 12;
        m_buttonHeight = std::max(ok.cy, cancel.cy) + 2;
    }
    platform::ReleaseDC(m_hWnd, hdc);
    Layout();

    // While this is false, the edit box's next EN_SETFOCUS applies the preset selection. Read-only
    // mode sets it at once, so there the preset selection is not applied.
    m_bFirstFocusDone = false;
    if (m_bReadOnly) {
        platform::ShowWindow(m_hWndCancel, SW_HIDE);
        platform::SetFocus(m_hWndOk);
        m_bFirstFocusDone = true;
    }
    if (rightToLeft) platform::SetFocus(m_hWndEdit);
    // For WM_INITDIALOG, zero keeps the dialog manager from moving the focus to its default
    // control.
    return kNotHandled;
}

// Places the edit box above a strip for the buttons, which sit at the lower right. With a client
// area of 450 by 260 and buttons of 56 by 15 the strip is 21 high, the box 239; the buttons start
// at y 243, Cancel at x 391 and OK at 332. In read-only mode OK takes the place of the hidden
// Cancel.
void CKXTextEditor::Layout() {
    // WM_SIZE can arrive before OnInitDialog has the controls or after WM_DESTROY has cleared
    // them.
    if (!m_hWndEdit) return;
    RECT client;
    platform::GetClientRect(m_hWnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int strip = m_buttonHeight + 6;
    platform::MoveWindow(m_hWndEdit, 0, 0, width, std::max(0, height - strip), true);
    // Has to follow the move, because it reads the box's new height.
    UpdateScrollBar();
    const int top = height - 2 - m_buttonHeight;
    const int cancelLeft = width - 3 - m_buttonWidth;
    platform::MoveWindow(m_bReadOnly ? m_hWndOk : m_hWndCancel, cancelLeft, top, m_buttonWidth,
                         m_buttonHeight, true);
    if (!m_bReadOnly)
        platform::MoveWindow(m_hWndOk, cancelLeft - 3 - m_buttonWidth, top, m_buttonWidth, m_buttonHeight,
                             true);
    const RECT below{0, std::max(0, height - strip), width, height};
    platform::InvalidateRect(m_hWnd, &below, true);
}

void CKXTextEditor::UpdateScrollBar() {
    RECT client;
    platform::GetClientRect(m_hWndEdit, &client);
    HDC hdc = platform::GetDC(m_hWndEdit);
    TEXTMETRIC metrics;
    {
        platform::ScopedSelectObject select(hdc, m_hFont);
        platform::GetTextMetrics(hdc, &metrics);
    }
    platform::ReleaseDC(m_hWndEdit, hdc);
    // At least 1, since it is the divisor below.
    const int lineHeight = std::max(1, metrics.tmHeight + metrics.tmExternalLeading);
    // Rounds up, so a partly visible line counts: 239 pixels at 14 a line give 252 / 14 = 18. The
    // scroll bar then appears from 19 lines on.
    m_visibleLines = (client.bottom - client.top + lineHeight - 1) / lineHeight;
    const auto lines = static_cast<int>(platform::SendMessage(m_hWndEdit, EM_GETLINECOUNT, 0, 0));
    platform::ShowScrollBar(m_hWndEdit, SB_VERT, lines > m_visibleLines);
}

INT_PTR CKXTextEditor::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            Layout();
            return kHandled;
        case WM_WINDOWPOSCHANGING: {
            // The smallest size the user can drag the editor to.
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            // With SWP_NOSIZE the size members carry no request, so they are left alone.
            if (pos && !(pos->flags & SWP_NOSIZE)) {
                pos->cx = std::max(pos->cx, static_cast<int>(kMinimumSize.cx));
                pos->cy = std::max(pos->cy, static_cast<int>(kMinimumSize.cy));
            }
            return kHandled;
        }
        case WM_SETCURSOR: {
            POINT point;
            platform::GetCursorPos(&point);
            // Pointer and button rectangles are both in screen coordinates and need no conversion.
            // A hidden Cancel is skipped, so its old place shows no hand.
            for (HWND button : {m_hWndOk, m_hWndCancel}) {
                RECT rect;
                if (!button || !platform::IsWindowVisible(button)) continue;
                platform::GetWindowRect(button, &rect);
                if (!Contains(rect, point)) continue;
                platform::SetCursor(platform::LoadCursor(kHandCursor));
                // A dialog procedure's own return value just says that the message was handled;
                // the answer to WM_SETCURSOR goes here. The 1 stops further processing, which
                // could replace the hand.
                platform::SetWindowLongPtr(m_hWnd, DWL_MSGRESULT, 1);
                return kHandled;
            }
            return kNotHandled;
        }
        // A read-only edit box asks for its colours with this message, not with WM_CTLCOLOREDIT.
        // The brush is returned directly and has to outlive the call, because the control paints
        // with it afterwards.
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) != m_hWndEdit) return kNotHandled;
            if (!m_hEditBrush) m_hEditBrush = platform::CreateSolidBrush(kReadOnlyBackground);
            platform::SetBkColor(reinterpret_cast<HDC>(wParam), kReadOnlyBackground);
            return reinterpret_cast<INT_PTR>(m_hEditBrush);
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!item ||
                (item->CtlID != static_cast<UINT>(kOkId) && item->CtlID != static_cast<UINT>(kCancelId)))
                return kNotHandled;
            OnDrawItem(*item);
            return kHandled;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const WORD code = HIWORD(wParam);
            if (id == kEditId && code == EN_SETFOCUS) {
                // Applied at the first focus alone, so that returning to the box later keeps the
                // user's own selection. An end of -1 selects through to the end of the text.
                if (!m_bFirstFocusDone) {
                    platform::SendMessage(m_hWndEdit, EM_SETSEL, m_selStart, static_cast<int32_t>(m_selEnd));
                    m_bFirstFocusDone = true;
                }
                return kHandled;
            }
            if (id == kEditId && code == EN_CHANGE) {
                // Typing can add or remove lines, so the need for a scroll bar is judged again.
                UpdateScrollBar();
                return kHandled;
            }
            if (id == kOkId && code == BN_CLICKED) {
                OnOk();
                return kHandled;
            }
            // The dialog manager reports Escape and the close button as IDCANCEL with a zero high
            // word, which equals BN_CLICKED, so they arrive here too.
            if (id == kCancelId && code == BN_CLICKED) {
                OnCancel();
                return kHandled;
            }
            return kNotHandled;
        }
        case WM_DESTROY:
            // With the handles cleared, a late Layout returns at once.
            m_hWnd = m_hWndEdit = m_hWndOk = m_hWndCancel = nullptr;
            return kNotHandled;
        default:
            return kNotHandled;
    }
}

void CKXTextEditor::OnDrawItem(const DRAWITEMSTRUCT& item) {
    HDC hdc = item.hDC;
    if (!hdc) return;
    RECT rect = item.rcItem;
    HBRUSH face = platform::CreateSolidBrush(kButtonFace);
    platform::FillRect(hdc, &rect, face);
    platform::DeleteObject(face);
    HPEN pen = platform::CreatePen(PS_SOLID, 1, kButtonFrame);
    {
        platform::ScopedSelectObject selectPen(hdc, pen);
        // Rectangle also fills its inside with the selected brush; the hollow one keeps the face
        // painted above.
        platform::ScopedSelectObject selectBrush(hdc, platform::GetStockObject(NULL_BRUSH));
        platform::Rectangle(hdc, rect.left, rect.top, rect.right, rect.bottom);
    }
    // The inner block has ended, so the pen is no longer selected and can be deleted.
    platform::DeleteObject(pen);
    if (platform::GetFocus() == item.hwndItem) {
        RECT focus{rect.left + 4, rect.top + 3, rect.right - 4, rect.bottom - 3};
        platform::DrawFocusRect(hdc, &focus);
    }
    std::u16string text = platform::GetWindowText(item.hwndItem);
    if (text.size() > kMaxButtonText) text.resize(kMaxButtonText);
    platform::SetTextColor(hdc, platform::GetSysColor(COLOR_BTNTEXT));
    platform::SetBkMode(hdc, TRANSPARENT);
    platform::ScopedSelectObject selectFont(hdc, m_hFont);
    // DT_NOPREFIX shows an ampersand in a label as it is. The font is the one OnInitDialog
    // measured with, so the text fits the computed button size.
    platform::DrawText(hdc, text, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// The composition is taken in first, so that the modify flag and the text read below include it.
// The flag records editing, not difference: a letter typed and deleted again still sets
// m_bChanged. The mapping undoes the one made for display.
void CKXTextEditor::OnOk() {
    TakeComposition(m_hWndEdit, true);
    if (platform::SendMessage(m_hWndEdit, EM_GETMODIFY, 0, 0)) {
        m_text = platform::GetWindowText(m_hWndEdit);
        MapFullwidthTildeToWaveDash(m_text);
        m_bChanged = true;
    } else {
        m_bChanged = false;
    }
    platform::EndDialog(m_hWnd, kOkId);
}

// Drops an unfinished composition and touches neither m_text nor m_bChanged, which is still false
// from OnInitDialog.
void CKXTextEditor::OnCancel() {
    TakeComposition(m_hWndEdit, false);
    platform::EndDialog(m_hWnd, kCancelId);
}
