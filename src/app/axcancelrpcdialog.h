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

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/PictureExWnd.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/event.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wintypes.h"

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
    // Room beside the caption's text, at either end of the caption bar.
    static constexpr int kCaptionMargin = 8;

    AxCancelRPCDialog();
    AxCancelRPCDialog(const AxCancelRPCDialog&) = delete;
    AxCancelRPCDialog& operator=(const AxCancelRPCDialog&) = delete;
    ~AxCancelRPCDialog();

    // Set by the Cancel Query button, and when the dialog is ready; the administration waits on them.
    const std::shared_ptr<platform::Event>& CancelClickedEvent() const { return m_hCancelClickedEvent; }
    const std::shared_ptr<platform::Event>& DialogReadyEvent() const { return m_hDialogReadyEvent; }

    // Takes the dialog's font from the UI properties and the text fields' style, once: the character set
    // "CharSet", the first installed family of "JFONT-FAMILY" and the size "JFONT-SIZE" of
    // ".clsJGCTextBox3D", at normal weight. Runs on the user-interface thread, which owns the UI properties,
    // before the dialog is shown.
    void PrepareFont();

    void SetInitialText(std::u16string_view text) { SetText(m_strInitialText, text); }
    void SetHeaderText(std::u16string_view text) { SetText(m_strHeaderText, text); }
    void SetResponseText(std::u16string_view text) { SetText(m_strResponseText, text); }
    void SetButtonText(std::u16string_view text) { SetText(m_strButtonText, text); }

    // Shows the dialog modally on the calling thread until WM_DESTROY ends it; answers the dialog's result
    // (0), or -1 when it could not be shown. A dialog that could not be shown still reports itself ready,
    // so that the administration never waits for a dialog that will not come.
    INT_PTR DoModal(HWND owner);

    // The dialog's window while it is shown, else null; read by the administration thread.
    HWND GetWindow() const { return m_hWnd; }

private:
    // Text of a dialog with the template's font ("MS Sans Serif", 8 points): four horizontal dialog units
    // are six pixels, eight vertical units thirteen.
    static constexpr int DluX(int units) { return units * 6 / 4; }
    static constexpr int DluY(int units) { return units * 13 / 8; }

    static platform::DialogTemplate MakeTemplate();
    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Sets the dialog's font and texts, starts the picture, fits and centres the dialog and reports it
    // ready.
    bool OnInitDlg(HWND hwnd);
    // Widens the dialog where its caption or its picture needs more room than the template gives them.
    void FitToCaption(HWND hwnd, std::u16string_view caption);
    // Shows the response text, disables the button and signals the administration.
    void OnCancelQuery(HWND hwnd);
    void SetText(std::u16string& stored, std::u16string_view text);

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
