// AxCancelRPCDialog: the small modal "Querying..." dialog that the cancel administration shows over the
// browser window when a cancelable request has run longer than its time-out. It shows a caption, a line
// of text, an animated progress picture (CPictureExWnd) and a "Cancel Query" button in the font of the
// application's text fields; the button shows a second text, disables itself and sets the event on which
// the administration thread sends the cancel request.
//
// The dialog runs on the administration's user-interface thread. It talks to the other threads through
// two events of its own, which the administration takes from it (they carry no name, so that two
// applications in one process never signal each other), and a WM_DESTROY sent by the administration
// thread, which ends it. Its texts are set by the user-interface thread before each cancelable call.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/PictureExWnd.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/event.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

class AxCancelRPCDialog {
public:
    // Dialog resource 1013 and its items.
    static constexpr int IDD = 1013;
    static constexpr int IDC_CANCEL_QUERY = 2013;
    static constexpr int IDC_TEXT = 1001;
    // The animated picture of type "GIFTYPE", and where it sits in the dialog.
    static constexpr int IDR_PICTURE = 310;
    static constexpr std::u16string_view kPictureType = u"GIFTYPE";
    static constexpr int kPictureX = 14;
    static constexpr int kPictureY = 45;

    AxCancelRPCDialog()
        : m_hCancelClickedEvent(platform::Event::CreateNamed(u"", platform::EventReset::Auto, false)),
          m_hDialogReadyEvent(platform::Event::CreateNamed(u"", platform::EventReset::Auto, false)) {
        if (!m_hCancelClickedEvent)
            KX_ASSERT_FAILED_MSG(u"AxCancelRPCDialog::Show Cancel Clicked Event cannot be created in Dlg");
        if (!m_hDialogReadyEvent)
            KX_ASSERT_FAILED_MSG(u"AxCancelRPCDialog::Dialog Ready Event cannot be created in Dlg");
    }
    AxCancelRPCDialog(const AxCancelRPCDialog&) = delete;
    AxCancelRPCDialog& operator=(const AxCancelRPCDialog&) = delete;

    // Set by the Cancel Query button, and when the dialog is ready; the administration waits on them.
    const std::shared_ptr<platform::Event>& CancelClickedEvent() const { return m_hCancelClickedEvent; }
    const std::shared_ptr<platform::Event>& DialogReadyEvent() const { return m_hDialogReadyEvent; }

    ~AxCancelRPCDialog() {
        if (m_hFont) platform::DeleteObject(m_hFont);
    }

    // Takes the dialog's font from the UI properties and the text fields' style, once: the character set
    // "CharSet", the first installed family of "JFONT-FAMILY" and the size "JFONT-SIZE" of
    // ".clsJGCTextBox3D", at normal weight. Runs on the user-interface thread, which owns the UI properties,
    // before the dialog is shown.
    void PrepareFont() {
        std::lock_guard guard(m_textMutex);
        if (m_bFontPrepared) return;
        std::u16string charset, family, size;
        (void)CKXAxUIProperty::GetProperty(u"CharSet", charset);
        (void)CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-FAMILY"}, family);
        (void)CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-SIZE"}, size);
        m_logFont = {};
        m_logFont.lfCharSet = static_cast<BYTE>(platform::ParseLeadingInt32(charset));
        if (!family.empty()) {
            const std::u16string face = SelectAvailableFontFamily(family, m_logFont.lfCharSet);
            std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), m_logFont.lfFaceName);
        }
        m_logFont.lfWeight = 400;
        // Points to pixels through 60, not 72, as the dialog has always sized it.
        const HDC screen = platform::CreateCompatibleDC(nullptr);
        m_logFont.lfHeight =
            -(platform::ParseLeadingInt32(size) * platform::GetDeviceCaps(screen, LOGPIXELSY) / 60);
        platform::DeleteDC(screen);
        m_bFontPrepared = true;
    }

    void SetInitialText(std::u16string_view text) { SetText(m_strInitialText, text); }
    void SetHeaderText(std::u16string_view text) { SetText(m_strHeaderText, text); }
    void SetResponseText(std::u16string_view text) { SetText(m_strResponseText, text); }
    void SetButtonText(std::u16string_view text) { SetText(m_strButtonText, text); }

    // Shows the dialog modally on the calling thread until WM_DESTROY ends it; answers the dialog's result
    // (0), or -1 when it could not be shown. A dialog that could not be shown still reports itself ready,
    // so that the administration never waits for a dialog that will not come.
    INT_PTR DoModal(HWND owner) {
        m_bShown = false;
        m_bEnded = false;
        const INT_PTR result =
            platform::DialogBoxParam(MakeTemplate(), owner, &DialogProc, reinterpret_cast<LPARAM>(this));
        m_hWnd = nullptr;
        if (!m_bShown && m_hDialogReadyEvent) m_hDialogReadyEvent->Set();
        return result;
    }

    // The dialog's window while it is shown, else null; read by the administration thread.
    HWND GetWindow() const { return m_hWnd; }

private:
    // Text of a dialog with the template's font ("MS Sans Serif", 8 points): four horizontal dialog units
    // are six pixels, eight vertical units thirteen.
    static constexpr int DluX(int units) { return units * 6 / 4; }
    static constexpr int DluY(int units) { return units * 13 / 8; }

    static platform::DialogTemplate MakeTemplate() {
        platform::DialogTemplate dialog;
        dialog.caption = u"Querying...";
        dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
        const int frameX = platform::GetSystemMetrics(SM_CXDLGFRAME);
        const int frameY = platform::GetSystemMetrics(SM_CYDLGFRAME);
        dialog.rect = RECT{0, 0, DluX(182) + 2 * frameX,
                           DluY(61) + 2 * frameY + platform::GetSystemMetrics(SM_CYCAPTION)};
        platform::DialogItem button;
        button.className = u"Button";
        button.text = u"Cancel Query";
        button.id = IDC_CANCEL_QUERY;
        button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT;
        button.rect = RECT{DluX(136), DluY(40), DluX(136 + 40), DluY(40 + 15)};
        platform::DialogItem text;
        text.className = u"Static";
        text.id = IDC_TEXT;
        text.style = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
        text.rect = RECT{DluX(10), DluY(15), DluX(10 + 164), DluY(15 + 18)};
        dialog.items = {button, text};
        return dialog;
    }

    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) platform::SetWindowLongPtr(hwnd, DWL_USER, lParam);
        auto* self = reinterpret_cast<AxCancelRPCDialog*>(platform::GetWindowLongPtr(hwnd, DWL_USER));
        if (!self) return 0;
        switch (message) {
            case WM_INITDIALOG:
                return self->OnInitDlg(hwnd) ? 1 : 0;
            case WM_COMMAND:
                if (LOWORD(wParam) == IDC_CANCEL_QUERY && HIWORD(wParam) == BN_CLICKED) {
                    self->OnCancelQuery(hwnd);
                    return 1;
                }
                return 0;
            case WM_DESTROY:
                // Sent by the administration thread; the window itself goes when the modal loop returns.
                self->m_picture.Stop();
                if (!self->m_bEnded) {
                    self->m_bEnded = true;
                    platform::EndDialog(hwnd, 0);
                }
                return 1;
            default:
                return 0;
        }
    }

    bool OnInitDlg(HWND hwnd) {
        CenterOnOwner(hwnd);
        std::u16string header, button, initial;
        LOGFONT logFont;
        {
            std::lock_guard guard(m_textMutex);
            header = m_strHeaderText;
            button = m_strButtonText;
            initial = m_strInitialText;
            logFont = m_logFont;
        }
        if (m_hFont) platform::DeleteObject(m_hFont);
        m_hFont = platform::CreateFontIndirect(&logFont);
        const auto setFont = [this](HWND window) {
            platform::SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
        };
        setFont(hwnd);
        platform::SetWindowText(hwnd, header);
        if (const HWND buttonWindow = platform::GetDlgItem(hwnd, IDC_CANCEL_QUERY)) {
            setFont(buttonWindow);
            if (!button.empty()) platform::SetWindowText(buttonWindow, button);
            platform::EnableWindow(buttonWindow, m_bButtonEnabled);
        }
        if (const HWND textWindow = platform::GetDlgItem(hwnd, IDC_TEXT)) {
            setFont(textWindow);
            if (!initial.empty()) platform::SetWindowText(textWindow, initial);
        }
        // The dialog works without its animation when the picture cannot be shown (the traces say why).
        if (m_picture.Create(hwnd, kPictureX, kPictureY) && m_picture.Load(IDR_PICTURE, kPictureType))
            (void)m_picture.Draw();

        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"AxCancelDlg::OnInitDlg - Setting Dlg ready event!\n");
        m_hWnd = hwnd;
        m_bShown = true;
        if (m_hDialogReadyEvent) m_hDialogReadyEvent->Set();
        return true;
    }

    void OnCancelQuery(HWND hwnd) {
        std::u16string response;
        {
            std::lock_guard guard(m_textMutex);
            response = m_strResponseText;
        }
        if (!response.empty()) {
            if (const HWND textWindow = platform::GetDlgItem(hwnd, IDC_TEXT))
                platform::SetWindowText(textWindow, response);
        }
        if (const HWND buttonWindow = platform::GetDlgItem(hwnd, IDC_CANCEL_QUERY))
            platform::EnableWindow(buttonWindow, false);
        if (m_hCancelClickedEvent) m_hCancelClickedEvent->Set();
    }

    // In the middle of the owner, kept within the work area.
    static void CenterOnOwner(HWND hwnd) {
        RECT dialog, area;
        if (!platform::GetWindowRect(hwnd, &dialog) ||
            !platform::SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0)) {
            return;
        }
        RECT around = area;
        const HWND owner = platform::GetWindow(hwnd, GW_OWNER);
        if (owner) platform::GetWindowRect(owner, &around);
        const int width = dialog.right - dialog.left;
        const int height = dialog.bottom - dialog.top;
        int x = (around.left + around.right - width) / 2;
        int y = (around.top + around.bottom - height) / 2;
        x = std::max(area.left, std::min(x, area.right - width));
        y = std::max(area.top, std::min(y, area.bottom - height));
        platform::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void SetText(std::u16string& stored, std::u16string_view text) {
        std::lock_guard guard(m_textMutex);
        stored = text;
    }

    bool m_bButtonEnabled = true;
    CPictureExWnd m_picture;
    std::shared_ptr<platform::Event> m_hCancelClickedEvent;
    std::shared_ptr<platform::Event> m_hDialogReadyEvent;
    // The texts are written by the user-interface thread and read by the dialog's thread.
    std::mutex m_textMutex;
    std::u16string m_strHeaderText = u"Querying ...";
    std::u16string m_strButtonText = u"Cancel";
    std::u16string m_strInitialText = u"Retrieving Data...";
    std::u16string m_strResponseText = u"Cancelling...";
    bool m_bFontPrepared = false;
    LOGFONT m_logFont;
    // The font of the current showing, on the dialog's thread.
    HFONT m_hFont = nullptr;
    std::atomic<HWND> m_hWnd{nullptr};
    // Of the current showing, on the dialog's thread only.
    bool m_bShown = false;
    bool m_bEnded = false;
};
