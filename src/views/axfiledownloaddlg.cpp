/*
 * Asks a modal question in a dialog whose template is built in code, and returns the id of the
 * button that closed it. The texts and the ids to disable must be set before DoModal, which passes
 * the object to DialogProc through the init parameter. During initialisation one font description
 * is read from the UI properties, the dialog is centred over its owner, and the prompt and buttons
 * get their fonts and texts. The object owns the fonts it creates until the modal loop has ended.
 */
#include "views/axfiledownloaddlg.h"

#include <algorithm>

#include "foundation/axuiproperty.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

using namespace platform;

namespace {

constexpr INT_PTR kHandled = 1;
constexpr INT_PTR kNotHandled = 0;

// Dialog units of the template's font ("MS Sans Serif", 8 points): four horizontal units are six pixels,
// eight vertical units thirteen.
constexpr int DluX(int units) { return units * 6 / 4; }
constexpr int DluY(int units) { return units * 13 / 8; }

DialogItem Item(std::u16string className, std::u16string text, int id, DWORD style, int x, int y, int width,
                int height) {
    DialogItem item;
    item.className = std::move(className);
    item.text = std::move(text);
    item.id = id;
    item.style = WS_CHILD | WS_VISIBLE | style;
    // Both edges are converted, not the size, so rounding follows the position: a button at y 68,
    // 14 units high, runs from pixel 110 to 133 and is 23 high, where 14 units alone would give
    // 22.
    item.rect = RECT{DluX(x), DluY(y), DluX(x + width), DluY(y + height)};
    return item;
}

// Templates 224 and 225: 240 by 92 units; the mirrored one swaps Open and Cancel.
DialogTemplate MakeTemplate(bool rightToLeft) {
    using D = CKXAxFileDownloadDlg;
    DialogTemplate dialog;
    dialog.caption = u"File Download";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // The rectangle is that of the whole window, so the frame and caption are added to the 360 by
    // 149 pixels that the 240 by 92 units need.
    dialog.rect = RECT{0, 0, DluX(240) + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                       DluY(92) + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION)};
    const int openX = rightToLeft ? 145 : 29;
    const int cancelX = rightToLeft ? 29 : 145;
    dialog.items = {
        Item(u"Static", u"", D::IDC_PROMPT, SS_LEFT, 20, 15, 200, 50),
        Item(u"Button", u"Open", D::IDC_OPEN, BS_DEFPUSHBUTTON | WS_TABSTOP, openX, 68, 50, 14),
        Item(u"Button", u"Save", D::IDC_SAVE, BS_PUSHBUTTON | WS_TABSTOP, 87, 68, 50, 14),
        Item(u"Button", u"Cancel", D::IDC_CANCEL, BS_PUSHBUTTON | WS_TABSTOP, cancelX, 68, 50, 14),
    };
    return dialog;
}

}  // namespace

void CKXAxFileDownloadDlg::SetButtonTexts(std::u16string open, std::u16string save, std::u16string cancel) {
    m_buttonTexts[0] = std::move(open);
    m_buttonTexts[1] = std::move(save);
    m_buttonTexts[2] = std::move(cancel);
}

INT_PTR CKXAxFileDownloadDlg::DoModal(HWND owner) {
    const INT_PTR result = DialogBoxParam(MakeTemplate(m_templateId == kRightToLeftTemplate), owner,
                                          DialogProc, reinterpret_cast<LPARAM>(this));
    // WM_SETFONT leaves the font with the sender, so the fonts are deleted here, once the controls
    // that drew with them are gone.
    for (HFONT font : m_fonts)
        (void)DeleteObject(font);
    m_fonts.clear();
    m_hWnd = nullptr;
    return result;
}

INT_PTR CKXAxFileDownloadDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Only WM_INITDIALOG carries the object in lParam; the later messages handled here need
        // nothing but the window and the id.
        auto* dialog = reinterpret_cast<CKXAxFileDownloadDlg*>(lParam);
        dialog->m_hWnd = hwnd;
        return dialog->OnInitDialog() ? kHandled : kNotHandled;
    }
    // The low word is the id of the control, and it becomes the result of DoModal.
    if (message == WM_COMMAND && LOWORD(wParam) <= IDC_SAVE) {
        (void)EndDialog(hwnd, LOWORD(wParam));
        return kHandled;
    }
    return kNotHandled;
}

bool CKXAxFileDownloadDlg::OnInitDialog() {
    // This must come before the first SetItemFont, which converts and uses the description loaded
    // here.
    LoadFont();
    if (HWND owner = GetParent(m_hWnd)) {
        RECT ownerRect;
        RECT ownRect;
        GetWindowRect(owner, &ownerRect);
        GetWindowRect(m_hWnd, &ownRect);
        SetWindowPos(m_hWnd, nullptr, ownerRect.left + (Width(ownerRect) - Width(ownRect)) / 2,
                     ownerRect.top + (Height(ownerRect) - Height(ownRect)) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // An empty caption keeps the template's title, while the prompt and button texts below replace
    // the template's even when empty.
    if (!m_caption.empty()) SetWindowText(m_hWnd, m_caption);
    if (HWND prompt = GetDlgItem(m_hWnd, IDC_PROMPT)) {
        SetItemFont(prompt);
        SetWindowText(prompt, m_prompt);
    }
    for (size_t i = 0; i < std::size(kButtonIds); ++i) {
        if (HWND button = GetDlgItem(m_hWnd, kButtonIds[i])) {
            SetItemFont(button);
            SetWindowText(button, m_buttonTexts[i]);
        }
    }
    for (int id : m_disabledIds) {
        if (HWND item = GetDlgItem(m_hWnd, id)) EnableWindow(item, false);
    }
    std::u16string rtl;
    // The layout follows this property, not the template id given to the constructor.
    if (CKXAxUIProperty::GetProperty(u"IsInRTLMode", rtl) && rtl == u"TRUE") SetWindowRTLLayout(m_hWnd);
    return true;
}

void CKXAxFileDownloadDlg::LoadFont() {
    m_logFont = LOGFONT();
    m_bFontHeightConverted = false;
    std::u16string value;
    const int charSet = CKXAxUIProperty::GetProperty(u"CharSet", value) ? ParseLeadingInt32(value) : 0;
    m_logFont.lfCharSet = static_cast<BYTE>(charSet);
    value.clear();
    if (CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-FAMILY"}, value)) {
        // The face name field holds 32 characters; cutting at 31 keeps the terminating zero that
        // the cleared structure already has.
        const std::u16string face = SelectAvailableFontFamily(value, m_logFont.lfCharSet).substr(0, 31);
        std::copy(face.begin(), face.end(), m_logFont.lfFaceName);
    }
    value.clear();
    m_logFont.lfHeight = CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-SIZE"}, value)
                             ? ParseLeadingInt32(value)
                             : 0;
    m_logFont.lfWeight = 400;
}

void CKXAxFileDownloadDlg::SetItemFont(HWND item) {
    // The description is shared by the items, so its height is converted once. A size of 8 at 96
    // pixels per inch gives 96 * 8 / 60 = 12, stored as -12 because a negative height means
    // character height; a second pass would turn it into 19.
    if (!m_bFontHeightConverted) {
        HDC hdc = GetDC(item);
        m_logFont.lfHeight = -(GetDeviceCaps(hdc, LOGPIXELSY) * m_logFont.lfHeight / 60);
        (void)ReleaseDC(item, hdc);
        m_bFontHeightConverted = true;
    }
    HFONT font = CreateFontIndirect(&m_logFont);
    if (!font) return;
    m_fonts.push_back(font);
    SendMessage(item, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
}
