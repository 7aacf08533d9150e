// CKXTextEditor: the larger editor a textarea field opens for its text, a modal, resizable dialog with one
// multi-line edit box and the owner-drawn OK and Cancel buttons. The field hands it the text, font,
// read-only state, maximum length and selection before it runs, and reads the text back after OK; the
// editor knows nothing of fields or values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/wintypes.h"

struct DRAWITEMSTRUCT;

class CKXTextEditor {
public:
    static constexpr int kDialogId = 301;
    static constexpr int kEditId = 204;
    static constexpr SIZE kMinimumSize{210, 120};
    static constexpr COLORREF kReadOnlyBackground = 0xD0D0D2;

    CKXTextEditor();
    ~CKXTextEditor();
    CKXTextEditor(const CKXTextEditor&) = delete;
    CKXTextEditor& operator=(const CKXTextEditor&) = delete;

    // What the caption bar names: the text's field, for the user to see what the editor is for.
    void SetCaption(std::u16string_view caption) { m_caption = caption; }
    void SetFont(HFONT font) { m_hFont = font; }
    void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
    void SetMaxLength(int32_t length) { m_maxLength = length; }
    void SetSelection(DWORD start, DWORD end) {
        m_selStart = start;
        m_selEnd = end;
    }
    // Keeps a copy of the text; answers whether the copy is kept.
    bool SetText(std::u16string_view text);
    const std::u16string& GetText() const { return m_text; }
    bool IsChanged() const { return m_bChanged; }

    // Runs the dialog modally over `owner`: IDOK or IDCANCEL, -1 when it could not be made.
    INT_PTR DoModal(HWND owner);
    // The dialog while it runs, else null.
    HWND GetWindow() const { return m_hWnd; }

private:
    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnInitDialog();
    void Layout();
    void UpdateScrollBar();
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnOk();
    void OnCancel();

    std::u16string m_text;
    std::u16string m_caption;
    HFONT m_hFont = nullptr;  // the field's
    bool m_bReadOnly = false;
    int32_t m_maxLength = 0;
    DWORD m_selStart = 0;
    DWORD m_selEnd = 0;
    bool m_bChanged = false;
    bool m_bFirstFocusDone = false;
    HWND m_hWnd = nullptr;
    HWND m_hWndEdit = nullptr;
    HWND m_hWndOk = nullptr;
    HWND m_hWndCancel = nullptr;
    int m_buttonWidth = 0;
    int m_buttonHeight = 0;
    int m_visibleLines = 0;
    HBRUSH m_hEditBrush = nullptr;
};
