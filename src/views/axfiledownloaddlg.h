// CKXAxFileDownloadDlg: the "File Download" question an applet asks before it fetches an attachment:
// open the file, save it elsewhere, or cancel. It lives on the stack of one download; the texts come
// localised from the applet, and a file that must not be run has its Open button disabled.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/wintypes.h"

class CKXAxFileDownloadDlg {
public:
    static constexpr int kLeftToRightTemplate = 224;
    static constexpr int kRightToLeftTemplate = 225;
    static constexpr int IDC_PROMPT = 1001;
    static constexpr int IDC_OPEN = 2011;
    static constexpr int IDC_SAVE = 2012;
    static constexpr int IDC_CANCEL = 2;

    explicit CKXAxFileDownloadDlg(int templateId) : m_templateId(templateId) {}
    CKXAxFileDownloadDlg(const CKXAxFileDownloadDlg&) = delete;
    CKXAxFileDownloadDlg& operator=(const CKXAxFileDownloadDlg&) = delete;

    void SetCaption(std::u16string caption) { m_caption = std::move(caption); }
    void SetPrompt(std::u16string prompt) { m_prompt = std::move(prompt); }
    void SetButtonTexts(std::u16string open, std::u16string save, std::u16string cancel);
    void DisableButton(int id) { m_disabledIds.push_back(id); }

    // Runs the dialog modally: IDC_OPEN, IDC_SAVE or IDC_CANCEL, or -1 when it could not be shown.
    INT_PTR DoModal(HWND owner);

private:
    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnInitDialog();
    // The font of the UI properties; its height becomes device units the first time an item takes it.
    void LoadFont();
    void SetItemFont(HWND item);

    HWND m_hWnd = nullptr;
    int m_templateId;
    std::u16string m_caption;
    std::u16string m_prompt;
    std::u16string m_buttonTexts[3];
    static constexpr int kButtonIds[3] = {IDC_OPEN, IDC_SAVE, IDC_CANCEL};
    std::vector<int> m_disabledIds;
    LOGFONT m_logFont;
    bool m_bFontHeightConverted = false;
    std::vector<HFONT> m_fonts;
};
