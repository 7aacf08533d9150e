/*
 * Builds the cancel dialog from a template in memory and runs it in a modal loop on the thread
 * that calls DoModal. Texts and font description are stored beforehand under one mutex; OnInitDlg
 * copies them into the new window, so PrepareFont has to run before the first showing. Once laid
 * out, the window handle is published and the ready event set. A click on the button only changes
 * the dialog's look and sets the clicked event: the loop runs on until WM_DESTROY makes DialogProc
 * end it.
 */
#include "app/axcancelrpcdialog.h"

#include <algorithm>

#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_object.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

AxCancelRPCDialog::AxCancelRPCDialog()
    : m_hCancelClickedEvent(platform::Event::CreateNamed(u"", platform::EventReset::Auto, false)),
      m_hDialogReadyEvent(platform::Event::CreateNamed(u"", platform::EventReset::Auto, false)) {
    // A failed event is only reported here and its pointer stays null, so the code that signals it
    // tests the pointer first.
    if (!m_hCancelClickedEvent)
        KX_ASSERT_FAILED_MSG(u"AxCancelRPCDialog::Show Cancel Clicked Event cannot be created in Dlg");
    if (!m_hDialogReadyEvent)
        KX_ASSERT_FAILED_MSG(u"AxCancelRPCDialog::Dialog Ready Event cannot be created in Dlg");
}

AxCancelRPCDialog::~AxCancelRPCDialog() {
    if (m_hFont) platform::DeleteObject(m_hFont);
}

void AxCancelRPCDialog::PrepareFont() {
    // The lock covers m_logFont as well as the texts, because OnInitDlg copies it on the dialog's
    // thread.
    std::lock_guard guard(m_textMutex);
    if (m_bFontPrepared) return;
    std::u16string charset, family, size;
    (void)CKXAxUIProperty::GetProperty(u"CharSet", charset);
    (void)CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-FAMILY"}, family);
    (void)CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-SIZE"}, size);
    // Zeroing also ends the face name: at most LF_FACESIZE - 1 characters are copied over it, so
    // the last one stays null.
    m_logFont = {};
    m_logFont.lfCharSet = static_cast<BYTE>(platform::ParseLeadingInt32(charset));
    // Without a family the face name stays empty, and the system picks a font from the character
    // set and the other attributes.
    if (!family.empty()) {
        const std::u16string face = SelectAvailableFontFamily(family, m_logFont.lfCharSet);
        std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), m_logFont.lfFaceName);
    }
    m_logFont.lfWeight = 400;
    // Points to pixels through 60, not 72, as the dialog has always sized it.
    const HDC screen = platform::CreateCompatibleDC(nullptr);
    // A negative height asks for the height of the characters, not of the line cell. Size 9 at 96
    // dots per inch gives 9 * 96 / 60 = 14, so -14.
    m_logFont.lfHeight =
        -(platform::ParseLeadingInt32(size) * platform::GetDeviceCaps(screen, LOGPIXELSY) / 60);
    platform::DeleteDC(screen);
    m_bFontPrepared = true;
}

INT_PTR AxCancelRPCDialog::DoModal(HWND owner) {
    // One object serves many showings, so both flags start afresh for each.
    m_bShown = false;
    m_bEnded = false;
    const INT_PTR result =
        platform::DialogBoxParam(MakeTemplate(), owner, &DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    // OnInitDlg has already set the event for a dialog that was shown. Setting it again would
    // leave the auto-reset event signalled, and the next wait would end before its dialog is
    // ready.
    if (!m_bShown && m_hDialogReadyEvent) m_hDialogReadyEvent->Set();
    return result;
}

platform::DialogTemplate AxCancelRPCDialog::MakeTemplate() {
    platform::DialogTemplate dialog;
    dialog.caption = u"Querying...";
    dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    const int frameX = platform::GetSystemMetrics(SM_CXDLGFRAME);
    const int frameY = platform::GetSystemMetrics(SM_CYDLGFRAME);
    // The units give a client area of 273 by 99 pixels (182 * 6 / 4 and 61 * 13 / 8, rounded
    // down); frame and caption bar are added around it.
    dialog.rect =
        RECT{0, 0, DluX(182) + 2 * frameX, DluY(61) + 2 * frameY + platform::GetSystemMetrics(SM_CYCAPTION)};
    platform::DialogItem button;
    button.className = u"Button";
    button.text = u"Cancel Query";
    button.id = IDC_CANCEL_QUERY;
    button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT;
    // Left 204, top 65, right 264, bottom 89: 9 pixels remain to the right edge of the client
    // area.
    button.rect = RECT{DluX(136), DluY(40), DluX(136 + 40), DluY(40 + 15)};
    platform::DialogItem text;
    text.className = u"Static";
    text.id = IDC_TEXT;
    text.style = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
    text.rect = RECT{DluX(10), DluY(15), DluX(10 + 164), DluY(15 + 18)};
    dialog.items = {button, text};
    return dialog;
}

INT_PTR AxCancelRPCDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    AxCancelRPCDialog* self = platform::DialogObject<AxCancelRPCDialog>::Route(hwnd, message, lParam);
    // Messages can arrive before WM_INITDIALOG, which brings the object in lParam; answering 0
    // leaves them to the default dialog handling.
    if (!self) return 0;
    switch (message) {
        case WM_INITDIALOG:
            return self->OnInitDlg(hwnd) ? 1 : 0;
        case WM_COMMAND:
            // Escape arrives as a command with the id IDCANCEL, which does not match, so it does
            // not close the dialog.
            if (LOWORD(wParam) == IDC_CANCEL_QUERY && HIWORD(wParam) == BN_CLICKED) {
                self->OnCancelQuery(hwnd);
                return 1;
            }
            return 0;
        case WM_DESTROY:
            // Sent by the administration thread; the window itself goes when the modal loop returns.
            self->m_picture.Stop();
            // EndDialog leads to the window's real destruction, which brings a second WM_DESTROY;
            // the flag keeps EndDialog to one call per showing.
            if (!self->m_bEnded) {
                self->m_bEnded = true;
                platform::EndDialog(hwnd, 0);
            }
            return 1;
        default:
            return 0;
    }
}

bool AxCancelRPCDialog::OnInitDlg(HWND hwnd) {
    std::u16string header, button, initial;
    LOGFONT logFont;
    {
        // Copies are taken so that the lock is not held during the window calls below.
        std::lock_guard guard(m_textMutex);
        header = m_strHeaderText;
        button = m_strButtonText;
        initial = m_strInitialText;
        logFont = m_logFont;
    }
    // WM_SETFONT does not hand over ownership, so the font must outlive the controls. That of the
    // previous showing is released only here, when its window is gone.
    if (m_hFont) platform::DeleteObject(m_hFont);
    m_hFont = platform::CreateFontIndirect(&logFont);
    const auto setFont = [this](HWND window) {
        platform::SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
    };
    setFont(hwnd);
    platform::SetWindowText(hwnd, header);
    if (const HWND buttonWindow = platform::GetDlgItem(hwnd, IDC_CANCEL_QUERY)) {
        setFont(buttonWindow);
        // An empty text keeps the template's "Cancel Query".
        if (!button.empty()) platform::SetWindowText(buttonWindow, button);
        platform::EnableWindow(buttonWindow, m_bButtonEnabled);
    }
    if (const HWND textWindow = platform::GetDlgItem(hwnd, IDC_TEXT)) {
        setFont(textWindow);
        if (!initial.empty()) platform::SetWindowText(textWindow, initial);
    }
    // The dialog works without its animation when the picture cannot be shown (the traces say why).
    if (m_picture.Create(hwnd, kPictureX, kPictureY)) {
        // The picture lies over the lower part of the text's box, which its line leaves empty: the text is
        // not to paint over it.
        platform::SetWindowPos(m_picture.GetWindow(), HWND_TOP, 0, 0, 0, 0,
                               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (m_picture.Load(IDR_PICTURE, kPictureType)) (void)m_picture.Draw();
    }
    // Fitting reads the picture's width, so it follows the loading; it also changes the dialog's
    // width, so it precedes the centring.
    FitToCaption(hwnd, header);
    platform::CenterDialogOnOwner(hwnd);

    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"AxCancelDlg::OnInitDlg - Setting Dlg ready event!\n");
    // The handle is stored before the event is set, so that a thread woken by the event finds the
    // window.
    m_hWnd = hwnd;
    m_bShown = true;
    if (m_hDialogReadyEvent) m_hDialogReadyEvent->Set();
    return true;
}

void AxCancelRPCDialog::FitToCaption(HWND hwnd, std::u16string_view caption) {
    platform::NONCLIENTMETRICS metrics;
    if (!platform::SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
    int captionWidth = 0;
    if (const HDC dc = platform::GetDC(hwnd)) {
        const HFONT font = platform::CreateFontIndirect(&metrics.lfCaptionFont);
        const HGDIOBJ old = platform::SelectObject(dc, font);
        SIZE size{};
        if (platform::GetTextExtentPoint32(dc, caption, &size)) captionWidth = size.cx;
        // A font must not be deleted while it is selected into a device context, so the old one
        // goes back first.
        platform::SelectObject(dc, old);
        platform::DeleteObject(font);
        platform::ReleaseDC(hwnd, dc);
    }
    RECT window{};
    RECT client{};
    platform::GetWindowRect(hwnd, &window);
    platform::GetClientRect(hwnd, &client);
    // The caption bar is as wide as the client area: the caption whole, and the picture with as much room
    // on its right as on its left.
    const int wanted = std::max(captionWidth + 2 * kCaptionMargin, 2 * kPictureX + m_picture.Width());
    // A 300-pixel caption wants 300 + 2 * 8 = 316, which exceeds a client width of 273 by 43. A
    // dialog already wide enough is never narrowed.
    const int growth = wanted - (client.right - client.left);
    if (growth <= 0) return;
    platform::SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left + growth,
                           window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The button keeps its place at the dialog's right.
    if (const HWND button = platform::GetDlgItem(hwnd, IDC_CANCEL_QUERY)) {
        RECT place{};
        platform::GetWindowRect(button, &place);
        // GetWindowRect answers in screen coordinates, while a child window is placed in its
        // parent's client coordinates.
        platform::MapWindowPoints(nullptr, hwnd, &place);
        platform::SetWindowPos(button, nullptr, place.left + growth, place.top, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void AxCancelRPCDialog::OnCancelQuery(HWND hwnd) {
    std::u16string response;
    {
        std::lock_guard guard(m_textMutex);
        response = m_strResponseText;
    }
    if (!response.empty()) {
        if (const HWND textWindow = platform::GetDlgItem(hwnd, IDC_TEXT))
            platform::SetWindowText(textWindow, response);
    }
    // Disabled before the signal, the button cannot be clicked again in this showing; the next one
    // creates a new button.
    if (const HWND buttonWindow = platform::GetDlgItem(hwnd, IDC_CANCEL_QUERY))
        platform::EnableWindow(buttonWindow, false);
    if (m_hCancelClickedEvent) m_hCancelClickedEvent->Set();
}

// A new header, button or initial text appears at the next showing, whereas the response text is
// read at the click.
void AxCancelRPCDialog::SetText(std::u16string& stored, std::u16string_view text) {
    std::lock_guard guard(m_textMutex);
    stored = text;
}
