// CKXEnvCheckDlg: the modal dialog of the browser check. It lists every failed item with its required and
// current value, shows the selected item's explanation and instructions, lets the user pick optional items
// for automatic correction, corrects the picked and the required ones on request, and ends with Run (1004)
// or Exit (1007). Its no-future-check box decides the check-again flag the driver stores.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/listview.h"
#include "platform/ui/wintypes.h"

class CKXEnvCheck;
class CKXEnvCheckItem;

class CKXEnvCheckDlg {
public:
    // Control ids of the templates.
    enum : int {
        IDD_LTR = 1011,
        IDD_RTL = 1012,
        IDC_HEADER = 230,
        IDC_TITLE = 1010,
        IDC_LIST = 1006,
        IDC_DETAILS_LABEL = 226,
        IDC_DETAILS = 228,
        IDC_NO_FUTURE_CHECK = 1003,
        IDC_AUTO_CORRECT_OR_RUN = 1004,
        IDC_EXIT = 1007,
    };
    // Row states: indexes into the list's state images.
    enum : UINT {
        kStateCorrected = 0,
        kStateOptional = 3,
        kStatePicked = 4,
        kStateRequired = 5,
        kStateNotCorrectable = 6,
    };
    // The module's icons of the state images, left to right and right to left.
    enum : int {
        IDI_BOX = 181,
        IDI_BOX_CHECKED = 185,
        IDI_BOX_CHECKED_RTL = 192,
        IDI_TICK_ONLY = 188,
        IDI_TICK_ONLY_RTL = 191,
        IDI_EXCLAMATION = 186,
        IDI_TICK = 183,
        IDI_TICK_RTL = 193,
        IDI_CROSS = 184,
    };
    // The header pictures of the two templates.
    enum : int {
        IDB_HEADER = 187,
        IDB_HEADER_RTL = 195,
    };
    // Images of the list's state image list that column 4 shows: after the list's own two boxes, the
    // six icons appended in order.
    enum : int {
        kImageTick = 6,
        kImageCross = 7,
    };

    // What an owner-drawn button looks like in its present state.
    struct ButtonFace {
        DWORD fill = 0;  // COLORREF
        DWORD textColor = 0;
        std::u16string caption;
        bool focusRect = false;
    };

    CKXEnvCheckDlg(CKXEnvCheck* driver, std::vector<std::unique_ptr<CKXEnvCheckItem>>* items, int itemCount,
                   int direction);
    ~CKXEnvCheckDlg();
    CKXEnvCheckDlg(const CKXEnvCheckDlg&) = delete;
    CKXEnvCheckDlg& operator=(const CKXEnvCheckDlg&) = delete;

    // Runs the dialog modally; the id it ended with (1004 or 1007), -1 when it could not be shown.
    INT_PTR DoModal(HWND owner);
    bool GetNoFutureCheck() const { return m_bNoFutureCheck; }
    int GetTemplateId() const { return m_nDirection < 0 ? IDD_RTL : IDD_LTR; }

    ButtonFace GetButtonFace(int id, bool focused) const;
    // The font the dialog's controls get: the height for `pixelsPerInch` of the device.
    int GetFontHeight(int pixelsPerInch) const;

private:
    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT RunButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT ExitButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT DetailsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static CKXEnvCheckDlg* FromChild(HWND child);

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnInitDialog();
    void OnSize(int width, int height);
    void OnSizing(RECT* rect);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnItemChanged(const NMLISTVIEW& change);
    LRESULT OnCustomDraw(const NMLVCUSTOMDRAW& draw);
    void OnAutoCorrectOrRun();
    void OnExit();
    void SetHotButton(int id);
    void RepaintDetails();

    void LoadDialogFont();
    void SetControlFont(HWND control);
    void SetDialogTexts();
    void InitListColumns();
    void SetColumnWidths(int width, int firstColumnAdjust);
    // Gives the columns whose texts would be cut the room the others do not need.
    void FitColumnWidths();
    // Widens the no-future-check box to its text as far as the buttons beside it leave room.
    void FitCheckBox();
    int TextWidth(HWND window, std::u16string_view text) const;
    void DrawCaption(HWND header);
    void AddItemRow(CKXEnvCheckItem* item);
    void UpdateButtons();
    void DoAutoCorrect();
    static int CompareRows(LPARAM first, LPARAM second, LPARAM sortParam);

    HWND Item(int id) const;
    CKXEnvCheckItem* ItemOfRow(int row) const;
    UINT RowState(int row) const;
    void SetRowState(int row, UINT state);
    void SetRowText(int row, int column, const std::u16string& text);
    int MessageBoxType(int type) const;
    std::u16string L(std::u16string_view key) const;

    CKXEnvCheck* m_pDriver;
    std::vector<std::unique_ptr<CKXEnvCheckItem>>* m_pItems;
    int m_nItemCount;
    int m_nDirection;
    HWND m_hWnd = nullptr;
    bool m_bNoFutureCheck = false;
    bool m_bInitialized = false;
    bool m_bAutoCorrectMode = true;
    bool m_bRunDisabled = false;
    bool m_bStateChangeGuard = false;
    bool m_bRestartNeeded = false;
    int m_nHotButton = -1;
    int m_nLastRow = -1;
    int m_nRowCount = 0;
    int m_nReqCorrectable = 0;
    int m_nOptCorrectable = 0;
    int m_nReqNotCorrectable = 0;
    int m_nOptNotCorrectable = 0;
    int m_nReqCorrected = 0;
    int m_nOptCorrected = 0;
    std::array<std::u16string, 5> m_strColumnTitles;
    std::u16string m_strRequired;
    std::u16string m_strOptional;
    // The font record: character set, face, point size and weight.
    int m_nCharSet = 0;
    std::u16string m_strFontFace;
    int m_nPointSize = 0;
    int m_nFontWeight = 400;
    HFONT m_hFont = nullptr;
    // The caption's font over the header picture: the dialog's, bold and larger.
    HFONT m_hCaptionFont = nullptr;
    // The list's width and first-column adjustment of the last column layout.
    int m_nListWidth = 0;
    int m_nFirstColumnAdjust = 0;
    // Dialog background, black, button face and white.
    HBRUSH m_hbrBackground = nullptr;
    HBRUSH m_hbrBlack = nullptr;
    HBRUSH m_hbrButtonFace = nullptr;
    HBRUSH m_hbrWhite = nullptr;
    HBITMAP m_hHeader = nullptr;
    RECT m_rcInitialClient;
    std::map<int, RECT> m_controlRects;
    WNDPROC m_prevRunProc = nullptr;
    WNDPROC m_prevExitProc = nullptr;
    WNDPROC m_prevDetailsProc = nullptr;
    WNDPROC m_prevHeaderProc = nullptr;
};
