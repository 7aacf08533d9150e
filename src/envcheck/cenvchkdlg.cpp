/*
 * Runs the modal dialog that lists the check items which did not pass and lets the user correct
 * the correctable ones, start the application or leave. The dialog is built from an in-memory
 * template, and window messages reach the object through a static procedure. List rows carry raw
 * pointers to the driver's items, so the items must outlive the dialog. The state image of a row
 * records whether it is picked, required or corrected; the button's meaning is worked out from
 * these marks and from counters kept as rows are added and corrected. Sizes and fonts are computed
 * from measurements taken once during initialisation, so that step must finish before resizing
 * does anything.
 */
#include "envcheck/cenvchkdlg.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "envcheck/cenvchk.h"
#include "envcheck/cenvchkimpl.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_object.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

using namespace platform;

namespace {

// Packs a colour in the COLORREF order, red in the lowest byte: Rgb(198, 214, 240) gives
// 0x00F0D6C6.
constexpr DWORD Rgb(int r, int g, int b) {
    return static_cast<DWORD>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr DWORD kBackground = Rgb(198, 214, 240);
constexpr DWORD kBlack = Rgb(0, 0, 0);
constexpr DWORD kWhite = Rgb(255, 255, 255);
constexpr DWORD kButtonFace = Rgb(213, 213, 212);
constexpr DWORD kDisabledText = Rgb(143, 143, 143);

constexpr INT_PTR kHandled = 1;
constexpr INT_PTR kNotHandled = 0;

// Captions of the owner-drawn buttons are cut to this many characters when painted; the window
// text itself stays whole.
constexpr size_t kMaxButtonCaption = 19;

// Dialog units of the template's font ("Arial", 8 points): four horizontal units are six pixels, eight
// vertical units thirteen.
constexpr int DluX(int units) { return units * 6 / 4; }
// Both conversions truncate: 225 units give 2925 / 8 = 365 pixels.
constexpr int DluY(int units) { return units * 13 / 8; }

// Converts the edges, not the size, so controls that share an edge in dialog units share it in
// pixels too. With x 7 and width 363 the edges are 10 and 555, a width of 545, while 363 units
// converted alone would give 544.
RECT DluRect(int x, int y, int width, int height) {
    return RECT{DluX(x), DluY(y), DluX(x + width), DluY(y + height)};
}

// Builds one template entry; the child and visible styles are added here, so callers pass just
// what is particular to the control.
DialogItem Control(std::u16string className, int id, DWORD style, int x, int y, int width, int height,
                   DWORD exStyle = 0) {
    DialogItem item;
    item.className = std::move(className);
    item.id = id;
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.exStyle = exStyle;
    item.rect = DluRect(x, y, width, height);
    return item;
}

// Templates 1011 and 1012: the same but for the mirrored layout.
DialogTemplate MakeTemplate(bool rightToLeft) {
    DialogTemplate dialog;
    dialog.caption = u"Karvel Browser Health Check";
    dialog.style = WS_POPUP | WS_CAPTION | WS_THICKFRAME;
    dialog.exStyle = rightToLeft ? WS_EX_LAYOUTRTL : 0;
    // These are client sizes; the window rectangle below adds the sizing frame on both sides and
    // the caption height, so that the controls' coordinates fit the client area.
    const int clientWidth = DluX(378);
    const int clientHeight = DluY(225);
    const int frameX = GetSystemMetrics(SM_CXFRAME);
    const int frameY = GetSystemMetrics(SM_CYFRAME);
    dialog.rect =
        RECT{0, 0, clientWidth + 2 * frameX, clientHeight + 2 * frameY + GetSystemMetrics(SM_CYCAPTION)};
    using D = CKXEnvCheckDlg;
    dialog.items = {
        Control(u"Static", D::IDC_HEADER, SS_BITMAP, 0, 0, 461, 25),
        Control(u"Static", D::IDC_TITLE, SS_LEFT | WS_GROUP, 7, 31, 363, 33),
        Control(u"SysListView32", D::IDC_LIST, LVS_REPORT | WS_BORDER | WS_TABSTOP, 7, 68, 363, 64),
        Control(u"Static", D::IDC_DETAILS_LABEL, SS_LEFT | WS_GROUP, 7, 137, 147, 8),
        Control(u"Edit", D::IDC_DETAILS,
                ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | ES_WANTRETURN | WS_VSCROLL, 7, 150, 363, 51,
                WS_EX_STATICEDGE),
        Control(u"Button", D::IDC_NO_FUTURE_CHECK, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 205, 203, 10),
        Control(u"Button", D::IDC_AUTO_CORRECT_OR_RUN, BS_OWNERDRAW | WS_TABSTOP, 268, 210, 55, 11),
        Control(u"Button", D::IDC_EXIT, BS_OWNERDRAW | WS_TABSTOP, 327, 210, 43, 11),
    };
    return dialog;
}

// The controls whose starting rectangles are recorded, which get the dialog font and which OnSize
// moves. The header picture is left out, so it keeps its place and size.
constexpr int kLaidOut[] = {
    CKXEnvCheckDlg::IDC_TITLE,  CKXEnvCheckDlg::IDC_DETAILS_LABEL,   CKXEnvCheckDlg::IDC_AUTO_CORRECT_OR_RUN,
    CKXEnvCheckDlg::IDC_EXIT,   CKXEnvCheckDlg::IDC_NO_FUTURE_CHECK, CKXEnvCheckDlg::IDC_LIST,
    CKXEnvCheckDlg::IDC_DETAILS};

// A brush that cannot be created is reported, and the null handle is kept; the destructor skips
// it.
HBRUSH MakeBrush(DWORD color) {
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) KX_ASSERT_FAILED();
    return brush;
}

}  // namespace

// Fetches the column and type texts and creates the brushes before any window exists. The driver
// and the item vector are borrowed, not owned.
CKXEnvCheckDlg::CKXEnvCheckDlg(CKXEnvCheck* driver, std::vector<std::unique_ptr<CKXEnvCheckItem>>* items,
                               int itemCount, int direction)
    : m_pDriver(driver), m_pItems(items), m_nItemCount(itemCount), m_nDirection(direction) {
    // The loop below is bounded by the number of column titles, so this array needs at least that
    // many keys, in column order.
    const char16_t* keys[] = {u"IDS_BHC_COL_SETTINGS", u"IDS_BHC_COL_TYPE", u"IDS_BHC_COL_REQUIRED_VALUE",
                              u"IDS_BHC_COL_USER_VALUE", u"IDS_BHC_FIXED"};
    for (size_t i = 0; i < m_strColumnTitles.size(); ++i)
        m_strColumnTitles[i] = L(keys[i]);
    m_strRequired = L(u"IDS_BHC_REQUIRED");
    m_strOptional = L(u"IDS_BHC_OPTIONAL");
    m_hbrBackground = MakeBrush(kBackground);
    m_hbrBlack = MakeBrush(kBlack);
    m_hbrButtonFace = MakeBrush(kButtonFace);
    m_hbrWhite = MakeBrush(kWhite);
}

// Frees the GDI objects the dialog owns. The fonts and the header bitmap are made during
// initialisation, so they may still be null if the dialog was not shown.
CKXEnvCheckDlg::~CKXEnvCheckDlg() {
    for (HGDIOBJ object : std::initializer_list<HGDIOBJ>{m_hbrBackground, m_hbrBlack, m_hbrButtonFace,
                                                         m_hbrWhite, m_hFont, m_hCaptionFont, m_hHeader})
        if (object) DeleteObject(object);
}

// Without a driver the texts come out empty instead of the call failing.
std::u16string CKXEnvCheckDlg::L(std::u16string_view key) const {
    return m_pDriver ? m_pDriver->GetLocalString(key) : std::u16string();
}

INT_PTR CKXEnvCheckDlg::DoModal(HWND owner) {
    // The template's list view is created with the dialog, before WM_INITDIALOG.
    INITCOMMONCONTROLSEX controls;
    controls.dwICC = ICC_LISTVIEW_CLASSES;
    (void)InitCommonControlsEx(&controls);
    // The object travels as the init parameter, from which DialogProc finds it again. The result
    // is the id given to EndDialog: IDC_AUTO_CORRECT_OR_RUN to go on, IDC_EXIT to leave.
    return DialogBoxParam(MakeTemplate(m_nDirection < 0), owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

// ----- Message routing -----

INT_PTR CKXEnvCheckDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Route ties the window to its object; a message for which it yields no object is left to the
    // default handling.
    CKXEnvCheckDlg* dialog = platform::DialogObject<CKXEnvCheckDlg>::Route(hwnd, message, lParam);
    if (!dialog) return kNotHandled;
    if (message == WM_INITDIALOG) {
        // The handle has to be stored before OnInitDialog runs, because Item() and nearly
        // everything built on it look controls up through m_hWnd.
        dialog->m_hWnd = hwnd;
        return dialog->OnInitDialog();
    }
    return dialog->HandleMessage(message, wParam, lParam);
}

// The subclass procedures are static and get just the control's handle, so they reach the object
// through the parent window.
CKXEnvCheckDlg* CKXEnvCheckDlg::FromChild(HWND child) {
    return platform::DialogObject<CKXEnvCheckDlg>::Of(GetParent(child));
}

// Mouse moves over a button go to the button and not to the dialog, so each button is subclassed
// to mark itself hot. The dialog's own WM_MOUSEMOVE clears the mark once the pointer is off the
// buttons.
LRESULT CKXEnvCheckDlg::RunButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXEnvCheckDlg* dialog = FromChild(hwnd);
    if (!dialog) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_MOUSEMOVE) dialog->SetHotButton(IDC_AUTO_CORRECT_OR_RUN);
    return CallWindowProc(dialog->m_prevRunProc, hwnd, message, wParam, lParam);
}

LRESULT CKXEnvCheckDlg::ExitButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXEnvCheckDlg* dialog = FromChild(hwnd);
    if (!dialog) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_MOUSEMOVE) dialog->SetHotButton(IDC_EXIT);
    return CallWindowProc(dialog->m_prevExitProc, hwnd, message, wParam, lParam);
}

LRESULT CKXEnvCheckDlg::DetailsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXEnvCheckDlg* dialog = FromChild(hwnd);
    if (!dialog) return DefWindowProc(hwnd, message, wParam, lParam);
    // Invalidates the text area before the edit control handles the scroll, so the whole text is
    // painted anew over the dialog's background.
    if (message == WM_VSCROLL) dialog->RepaintDetails();
    return CallWindowProc(dialog->m_prevDetailsProc, hwnd, message, wParam, lParam);
}

// The header picture is the dialog's caption bar: the caption is drawn over it.
LRESULT CKXEnvCheckDlg::HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXEnvCheckDlg* dialog = FromChild(hwnd);
    if (!dialog) return DefWindowProc(hwnd, message, wParam, lParam);
    // The picture must be painted first, or it would cover the caption drawn afterwards.
    const LRESULT result = CallWindowProc(dialog->m_prevHeaderProc, hwnd, message, wParam, lParam);
    if (message == WM_PAINT) dialog->DrawCaption(hwnd);
    return result;
}

// Reads the caption from the window text at each paint, so a changed title appears with the next
// one. An empty title draws nothing.
void CKXEnvCheckDlg::DrawCaption(HWND header) {
    const std::u16string caption = GetWindowText(m_hWnd);
    if (caption.empty()) return;
    HDC hdc = GetDC(header);
    if (!hdc) return;
    {
        // The inner block ends before ReleaseDC, so the previous font is selected back while the
        // device context is still held.
        ScopedSelectObject select(
            hdc, m_hCaptionFont ? static_cast<HGDIOBJ>(m_hCaptionFont) : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, kWhite);
        // The banner's dark band; a stripe of another colour runs along its bottom.
        RECT client{};
        GetClientRect(header, &client);
        RECT band{client.left + 10, client.top, client.right - 10, client.bottom - 3};
        DrawText(hdc, caption, &band,
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (m_nDirection < 0 ? DT_RTLREADING : 0));
    }
    ReleaseDC(header, hdc);
}

// Returns kHandled or kNotHandled as a dialog procedure does, except for the colour messages,
// whose return value is the background brush itself.
INT_PTR CKXEnvCheckDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            // WM_SIZE packs the new client width into the low word and the height into the high
            // word.
            OnSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
            return kHandled;
        case WM_SIZING:
            OnSizing(reinterpret_cast<RECT*>(lParam));
            return kHandled;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!item || (item->CtlID != IDC_AUTO_CORRECT_OR_RUN && item->CtlID != IDC_EXIT))
                return kNotHandled;
            OnDrawItem(*item);
            return kHandled;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (!header || header->idFrom != IDC_LIST) return kNotHandled;
            if (header->code == LVN_ITEMCHANGED) {
                OnItemChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
                return kHandled;
            }
            if (header->code == NM_CUSTOMDRAW) {
                // A dialog procedure's return value tells only whether a message was handled; the
                // answer to a notification goes through DWL_MSGRESULT. Without it the list would
                // not see the custom-draw flags and would not ask for the later stages.
                SetWindowLongPtr(m_hWnd, DWL_MSGRESULT,
                                 OnCustomDraw(*reinterpret_cast<const NMLVCUSTOMDRAW*>(lParam)));
                return kHandled;
            }
            return kNotHandled;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const WORD code = HIWORD(wParam);
            if (id == IDC_AUTO_CORRECT_OR_RUN && code == BN_CLICKED) {
                OnAutoCorrectOrRun();
                return kHandled;
            }
            if (id == IDC_EXIT && code == BN_CLICKED) {
                OnExit();
                return kHandled;
            }
            if (id == IDC_DETAILS && code == EN_VSCROLL) {
                RepaintDetails();
                return kHandled;
            }
            return kNotHandled;  // IDOK and IDCANCEL do not end this dialog
        }
        case WM_MOUSEMOVE:
            SetHotButton(-1);
            return kHandled;
        case WM_CTLCOLORDLG:
            return reinterpret_cast<INT_PTR>(m_hbrBackground);
        // In Windows, read-only edits and check boxes ask for their colours with this message as
        // well as static texts, so the details box gets the same background as the dialog.
        case WM_CTLCOLORSTATIC: {
            const auto hdc = reinterpret_cast<HDC>(wParam);
            SetTextColor(hdc, kBlack);
            SetBkMode(hdc, TRANSPARENT);
            return reinterpret_cast<INT_PTR>(m_hbrBackground);
        }
        default:
            return kNotHandled;
    }
}

// ----- Initialisation -----

bool CKXEnvCheckDlg::OnInitDialog() {
    // The steps below depend on their order: font values before the font is made, rectangles
    // before anything moves, columns with their check boxes before icons and rows, and rows before
    // widths and buttons are worked out.
    LoadDialogFont();
    INITCOMMONCONTROLSEX controls;
    controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES;
    (void)InitCommonControlsEx(&controls);

    // Records where the template put the controls, in client coordinates. OnSize computes from
    // these rectangles and not from the current ones, so rounding errors do not add up over many
    // resizes.
    for (int id : kLaidOut) {
        HWND control = Item(id);
        if (!control) {
            KX_ASSERT_FAILED();
            continue;
        }
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, m_hWnd, &rect);
        m_controlRects[id] = rect;
    }
    // The client size that belongs to the recorded rectangles; OnSize measures growth against it.
    GetClientRect(m_hWnd, &m_rcInitialClient);

    // Swaps in a new window procedure and keeps the old one, to which the new procedure passes
    // messages on through CallWindowProc.
    auto subclass = [&](int id, WNDPROC proc, WNDPROC& previous) {
        if (HWND control = Item(id))
            previous = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(control, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
    };
    subclass(IDC_AUTO_CORRECT_OR_RUN, RunButtonProc, m_prevRunProc);
    subclass(IDC_EXIT, ExitButtonProc, m_prevExitProc);
    subclass(IDC_DETAILS, DetailsProc, m_prevDetailsProc);
    subclass(IDC_HEADER, HeaderProc, m_prevHeaderProc);

    SetControlFont(m_hWnd);
    for (int id : kLaidOut)
        SetControlFont(Item(id));

    SetDialogTexts();
    InitListColumns();
    if (HWND list = Item(IDC_LIST)) {
        // This is the state image list that comes with the check-box style set in InitListColumns.
        // Images are addressed by position, by the row states as well as by OnCustomDraw, so the
        // icons' order below must not change on its own.
        auto images = reinterpret_cast<HIMAGELIST>(SendMessage(list, LVM_GETIMAGELIST, LVSIL_STATE, 0));
        const bool rtl = m_nDirection < 0;
        const int icons[] = {IDI_BOX,
                             rtl ? IDI_BOX_CHECKED_RTL : IDI_BOX_CHECKED,
                             rtl ? IDI_TICK_ONLY_RTL : IDI_TICK_ONLY,
                             IDI_EXCLAMATION,
                             rtl ? IDI_TICK_RTL : IDI_TICK,
                             IDI_CROSS};
        for (int icon : icons) {
            if (ImageList_AddIcon(images, platform::LoadIcon(icon)) < 0) KX_ASSERT_FAILED();
        }
    }
    if (HWND header = Item(IDC_HEADER)) {
        m_hHeader = platform::LoadBitmap(m_nDirection < 0 ? IDB_HEADER_RTL : IDB_HEADER);
        KX_ASSERT(m_hHeader != nullptr);
        // The static control does not take over the bitmap; the dialog keeps the handle and
        // deletes it in its destructor.
        SendMessage(header, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hHeader));
    }

    // Items that passed get no row. Item changes reported while rows go in reach OnItemChanged
    // with m_bInitialized still false, which is when correctable optional rows get picked.
    if (m_pItems) {
        for (const std::unique_ptr<CKXEnvCheckItem>& item : *m_pItems)
            if (!item->IsPassed()) AddItemRow(item.get());
    }

    // Adding a row does not touch the widths, so they are fitted once here, when the texts of the
    // rows are known.
    FitColumnWidths();

    SetWindowText(Item(IDC_NO_FUTURE_CHECK), L(u"IDS_BHC_NO_FUTURE_CHECK"));
    // Measures the box's current text, so the text has to be set first.
    FitCheckBox();
    UpdateButtons();

    // Centred on the owner.
    if (HWND owner = GetParent(m_hWnd)) {
        RECT ownerRect;
        RECT ownRect;
        GetWindowRect(owner, &ownerRect);
        GetWindowRect(m_hWnd, &ownRect);
        // With an owner spanning 100 to 1100 and a dialog 600 wide, x is 100 + (1000 - 600) / 2 =
        // 300.
        const int x = ownerRect.left + (Width(ownerRect) - Width(ownRect)) / 2;
        const int y = ownerRect.top + (Height(ownerRect) - Height(ownRect)) / 2;
        SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // From here on WM_SIZE lays the controls out, a focused row shows its details, and optional
    // rows are no longer picked automatically.
    m_bInitialized = true;
    return true;
}

// Takes character set, face and point size from the application's UI properties. A missing value
// becomes 0 or an empty name, which leaves the choice to the font mapper.
void CKXEnvCheckDlg::LoadDialogFont() {
    std::u16string value;
    m_nCharSet = CKXAxUIProperty::GetProperty(u"CharSet", value) ? ParseLeadingInt32(value) : 0;
    m_strFontFace.clear();
    value.clear();
    if (CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-FAMILY"}, value)) {
        // The first family of the list; the page offers what its users have installed.
        std::u16string family = value.substr(0, value.find(u','));
        // Strips blanks and quotes from both ends: " 'Arial', sans-serif" is first cut at the
        // comma and then becomes "Arial". A name made up of such characters ends up empty.
        const auto blank = [](char16_t c) { return c == u' ' || c == u'\'' || c == u'"'; };
        while (!family.empty() && blank(family.back()))
            family.pop_back();
        family.erase(0, std::min(family.size(),
                                 static_cast<size_t>(std::find_if_not(family.begin(), family.end(), blank) -
                                                     family.begin())));
        // LOGFONT has room for 32 characters including the terminating zero.
        m_strFontFace = family.substr(0, 31);
    }
    value.clear();
    m_nPointSize = CKXAxUIProperty::GetStyleProperty({u".clsJGCTextBox3D", u"JFONT-SIZE"}, value)
                       ? ParseLeadingInt32(value)
                       : 0;
    m_nFontWeight = 400;
}

// Turns points into pixels and adds a tenth, since 11 / 720 is 1.1 / 72. Ten points at 96 pixels
// per inch give -(10560 / 720) = -14; the negative sign asks for the height of the characters, not
// of the whole cell.
int CKXEnvCheckDlg::GetFontHeight(int pixelsPerInch) const {
    return -(pixelsPerInch * m_nPointSize * 11 / 720);
}

// Creates the shared font on first use and then hands the same handle to each control. The
// controls do not own it, so it has to live as long as they do.
void CKXEnvCheckDlg::SetControlFont(HWND control) {
    if (!control) return;
    if (!m_hFont) {
        // One font for the dialog and its controls, sized for the dialog's device.
        HDC hdc = GetDC(m_hWnd);
        LOGFONT font;
        font.lfHeight = GetFontHeight(GetDeviceCaps(hdc, LOGPIXELSY));
        font.lfWeight = m_nFontWeight;
        font.lfCharSet = static_cast<BYTE>(m_nCharSet);
        std::copy(m_strFontFace.begin(), m_strFontFace.end(), font.lfFaceName);
        ReleaseDC(m_hWnd, hdc);
        m_hFont = CreateFontIndirect(&font);
        // Without a font the control keeps what it has, and the next call tries to create it
        // again.
        if (!m_hFont) return;
        // The caption font is half as large again and bold: a height of -14 becomes -21.
        font.lfHeight = font.lfHeight * 3 / 2;
        font.lfWeight = FW_BOLD;
        m_hCaptionFont = CreateFontIndirect(&font);
    }
    SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), false);
}

// Some of these texts are provisional: the details box shows a hint until a row gets the focus,
// and UpdateButtons chooses the first button's caption once the rows are in.
void CKXEnvCheckDlg::SetDialogTexts() {
    SetWindowText(m_hWnd, L(u"IDS_BHC_DLG_TITLE"));
    SetWindowText(Item(IDC_TITLE), L(u"IDS_BHC_TITLE_MAIN"));
    SetWindowText(Item(IDC_DETAILS_LABEL), L(u"IDS_BHC_DETAILS"));
    SetWindowText(Item(IDC_DETAILS), L(u"IDS_BHC_VIEW_DETAILS"));
    SetWindowText(Item(IDC_NO_FUTURE_CHECK), L(u"IDS_BHC_NO_FUTURE_CHECK"));
    SetWindowText(Item(IDC_AUTO_CORRECT_OR_RUN), L(u"IDS_BHC_AUTO_CORRECT"));
    SetWindowText(Item(IDC_EXIT), L(u"IDS_BHC_EXIT"));
}

void CKXEnvCheckDlg::InitListColumns() {
    HWND list = Item(IDC_LIST);
    if (!list) return;
    // A zero mask sets the styles as given. The check-box style also brings the state image list
    // that OnInitDialog extends, so this has to come first.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
    for (size_t i = 0; i < m_strColumnTitles.size(); ++i) {
        LVCOLUMN column;
        column.mask = LVCF_FMT | LVCF_TEXT;
        column.fmt = LVCFMT_CENTER;
        column.pszText = m_strColumnTitles[i].c_str();
        SendMessage(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    // In a mirrored dialog the mapped left and right edges may be swapped, which would make the
    // width negative; hence the absolute value.
    SetColumnWidths(std::abs(Width(m_controlRects[IDC_LIST])), 0);
}

// Keeps the width and adjustment, so FitColumnWidths can run again later when just the texts have
// changed.
void CKXEnvCheckDlg::SetColumnWidths(int width, int firstColumnAdjust) {
    m_nListWidth = width;
    m_nFirstColumnAdjust = firstColumnAdjust;
    FitColumnWidths();
}

// Measures the text as a single line in the dialog's font; an empty text or a missing device
// context counts as 0.
int CKXEnvCheckDlg::TextWidth(HWND window, std::u16string_view text) const {
    if (text.empty()) return 0;
    HDC hdc = GetDC(window);
    if (!hdc) return 0;
    SIZE size{};
    {
        ScopedSelectObject select(hdc,
                                  m_hFont ? static_cast<HGDIOBJ>(m_hFont) : GetStockObject(DEFAULT_GUI_FONT));
        GetTextExtentPoint32(hdc, text, &size);
    }
    ReleaseDC(window, hdc);
    return size.cx;
}

void CKXEnvCheckDlg::FitColumnWidths() {
    HWND list = Item(IDC_LIST);
    if (!list) return;
    // The default shares add up to the whole width, with each column cut to whole pixels. A list
    // 545 wide gets 205, 106, 90, 90 and 50, which leaves 4 pixels unused.
    const double w = m_nListWidth;
    std::array<int, 5> widths = {static_cast<int>(w - 0.62203 * w) + m_nFirstColumnAdjust,
                                 static_cast<int>(0.1961 * w), static_cast<int>(0.16667 * w),
                                 static_cast<int>(0.16667 * w), static_cast<int>(0.09259 * w)};
    // What each column needs to show its title and texts whole: the list's margins of 4 pixels at either
    // side of a text, the state image before the first column's, the 16-pixel mark of the last column.
    std::array<int, 5> needs{};
    const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (size_t column = 0; column < needs.size(); ++column) {
        int widest = TextWidth(list, m_strColumnTitles[column]);
        for (int row = 0; row < rows; ++row) {
            // Texts are read through a fixed buffer, so a longer one is measured by its first 259
            // characters.
            char16_t buffer[260] = {};
            LVITEM item;
            item.iSubItem = static_cast<int>(column);
            item.pszTextOut = buffer;
            item.cchTextMax = static_cast<int>(std::size(buffer));
            SendMessage(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            widest = std::max(widest, TextWidth(list, buffer) + (column == 0 ? kListStateImageWidth + 2 : 0));
        }
        needs[column] = std::max(widest + 8, column == 4 ? 16 : 0);
    }
    // The columns that would cut their texts take what the others have to spare, in proportion.
    int deficit = 0;
    int surplus = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        // A column adds to one of the two sums at most: it is either too narrow or has room to
        // spare.
        deficit += std::max(0, needs[i] - widths[i]);
        surplus += std::max(0, widths[i] - needs[i]);
    }
    // No more is moved than the wide columns can spare. With nothing to move the default shares
    // stand, and texts that do not fit are cut.
    const int moved = std::min(deficit, surplus);
    if (moved > 0) {
        std::array<int, 5> spare{};
        int given = 0;
        for (size_t i = 0; i < widths.size(); ++i) {
            spare[i] = std::max(0, widths[i] - needs[i]);
            if (needs[i] > widths[i]) {
                // Splits the pixels by need: with 25 to move and columns short by 30 and 20, the
                // shares are 30 * 25 / 50 = 15 and 20 * 25 / 50 = 10. Truncation can make the
                // total less than planned, so what was really given is added up.
                const int share = (needs[i] - widths[i]) * moved / deficit;
                widths[i] += share;
                given += share;
            }
        }
        // The others give as much, each in proportion to what it spares; rounding's rest comes from the one
        // that has most left.
        int taken = 0;
        for (size_t i = 0; i < widths.size(); ++i) {
            // A positive amount to move means surplus is above zero, so the division holds. Spares
            // of 10 and 15 that give 24 yield 9 and 14.
            const int share = spare[i] * given / surplus;
            widths[i] -= share;
            spare[i] -= share;
            taken += share;
        }
        const auto most = std::max_element(spare.begin(), spare.end()) - spare.begin();
        // Takes the pixels lost to truncation, 24 - 23 = 1 in that case, so the sum of the widths
        // stays what it was before the move.
        widths[static_cast<size_t>(most)] -= given - taken;
    }
    for (size_t i = 0; i < widths.size(); ++i)
        SendMessage(list, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(widths[i], 0));
}

// Widens the check box to fit its localised text without running into the button to its right. It
// reads the current positions of both, so it must run after they have been moved.
void CKXEnvCheckDlg::FitCheckBox() {
    HWND box = Item(IDC_NO_FUTURE_CHECK);
    HWND run = Item(IDC_AUTO_CORRECT_OR_RUN);
    if (!box || !run) return;
    RECT boxRect;
    RECT runRect;
    GetWindowRect(box, &boxRect);
    GetWindowRect(run, &runRect);
    MapWindowPoints(nullptr, m_hWnd, &boxRect);
    MapWindowPoints(nullptr, m_hWnd, &runRect);
    // The smaller edge is the left one even where mirroring has swapped the two.
    const int left = std::min(boxRect.left, boxRect.right);
    const int runLeft = std::min(runRect.left, runRect.right);
    const int recorded = Width(m_controlRects[IDC_NO_FUTURE_CHECK]);
    const int wanted = GetSystemMetrics(SM_CXMENUCHECK) + 4 + TextWidth(box, GetWindowText(box)) + 2;
    const int room = runLeft - 6 - left;
    // The template's width is the lower limit and wins even over the free room. With 305 recorded
    // and room for 386, a text that needs 340 gets 340 and one that needs 450 gets 386.
    const int width = std::max(recorded, std::min(wanted, room));
    MoveWindow(box, left, boxRect.top, width, Height(boxRect), true);
}

void CKXEnvCheckDlg::AddItemRow(CKXEnvCheckItem* item) {
    HWND list = Item(IDC_LIST);
    if (!list || !item) {
        KX_ASSERT_FAILED();
        return;
    }
    // These counters are the basis for UpdateButtons and for the test whether all rows are
    // corrected, so a row must be counted once and no more.
    ++m_nRowCount;
    const bool correctable = item->CanAutoCorrect();
    if (item->IsRequired()) {
        ++(correctable ? m_nReqCorrectable : m_nReqNotCorrectable);
    } else {
        ++(correctable ? m_nOptCorrectable : m_nOptNotCorrectable);
    }
    LVITEM row;
    row.mask = LVIF_TEXT | LVIF_PARAM;
    row.iItem = ++m_nLastRow;
    row.pszText = item->GetSettingName().c_str();
    // The row keeps the bare item pointer; sorting, ItemOfRow and custom drawing all get the item
    // from it.
    row.lParam = reinterpret_cast<LPARAM>(item);
    // The other columns are filled under the returned index before the sort below, because sorting
    // may move the row.
    const int at = static_cast<int>(SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
    SetRowText(at, 1, item->IsRequired() ? m_strRequired : m_strOptional);
    SetRowText(at, 2, item->GetDesiredValue());
    SetRowText(at, 3, item->GetCurrentValue());
    SendMessage(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CompareRows));
}

// Puts rows that cannot be corrected first, then required ones, then optional ones. Rows of equal
// rank compare as 0. The arguments are the item pointers stored with the rows.
int CKXEnvCheckDlg::CompareRows(LPARAM first, LPARAM second, LPARAM /*sortParam*/) {
    auto* a = reinterpret_cast<CKXEnvCheckItem*>(first);
    auto* b = reinterpret_cast<CKXEnvCheckItem*>(second);
    auto rank = [](CKXEnvCheckItem* item) {
        if (!item->CanAutoCorrect()) return 0;
        return item->IsRequired() ? 1 : 2;
    };
    return rank(a) - rank(b);
}

// ----- Rows and buttons -----

HWND CKXEnvCheckDlg::Item(int id) const { return GetDlgItem(m_hWnd, id); }

// Looks the item up by the row's present position, as sorting makes remembered indexes useless.
// Returns null when the list does not know the row; the pointer is not the caller's to delete.
CKXEnvCheckItem* CKXEnvCheckDlg::ItemOfRow(int row) const {
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessage(Item(IDC_LIST), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<CKXEnvCheckItem*>(item.lParam);
}

// The state image number sits in bits 12 to 15 of the item state, so 0x2000 reads as 2.
UINT CKXEnvCheckDlg::RowState(int row) const {
    return STATEIMAGEMASKTOINDEX(static_cast<UINT>(
        SendMessage(Item(IDC_LIST), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)));
}

// Changes the state image bits and leaves focus and selection alone. The list reports the change,
// which brings control back into OnItemChanged while this call is still under way.
void CKXEnvCheckDlg::SetRowState(int row, UINT state) {
    LVITEM item;
    item.state = INDEXTOSTATEIMAGEMASK(state);
    item.stateMask = LVIS_STATEIMAGEMASK;
    SendMessage(Item(IDC_LIST), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void CKXEnvCheckDlg::SetRowText(int row, int column, const std::u16string& text) {
    LVITEM item;
    item.iSubItem = column;
    item.pszText = text.c_str();
    SendMessage(Item(IDC_LIST), LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Does two jobs for a changed row: shows its details if it has the focus, and puts its mark back
// to what its item allows, which undoes clicks on rows whose mark is fixed.
void CKXEnvCheckDlg::OnItemChanged(const NMLISTVIEW& change) {
    HWND list = Item(IDC_LIST);
    HWND details = Item(IDC_DETAILS);
    CKXEnvCheckItem* item = ItemOfRow(change.iItem);
    if (!list || !details || !item) {
        KX_ASSERT_FAILED();
        return;
    }
    const int row = change.iItem;
    // Without the focus test, marks set from code on other rows would replace the text the user is
    // reading.
    if (m_bInitialized &&
        (SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_FOCUSED) & LVIS_FOCUSED)) {
        const bool corrected = item->GetCorrectionState() == CKXEnvCheckItem::kCorrected;
        SetWindowText(details, item->GetMessage() + u"\r\n \r\n" +
                                   (corrected ? L(u"IDS_BHC_SETTING_FIXED") : item->GetInstructions()));
        UpdateWindow(details);
    }

    // Setting a mark below calls this method again. The nested call sees the guard and leaves out
    // the click handling. The old value is saved and put back, not simply cleared, so a nested
    // call does not lift the guard of the outer one.
    const bool guarded = m_bStateChangeGuard;
    m_bStateChangeGuard = true;
    // The order of the cases matters: a corrected row stays corrected whatever its kind, and a
    // required correctable row cannot be unpicked. The click handling is reached just by optional
    // correctable rows after initialisation.
    if (item->GetCorrectionState() == CKXEnvCheckItem::kCorrected) {
        SetRowState(row, kStateCorrected);
    } else if (item->IsRequired() && item->CanAutoCorrect()) {
        SetRowState(row, kStateRequired);
    } else if (!m_bInitialized && item->CanAutoCorrect()) {
        SetRowState(row, kStatePicked);  // optional corrections are picked by default
    } else if (!item->CanAutoCorrect()) {
        SetRowState(row, kStateNotCorrectable);
    } else if (!guarded) {
        // The list steps a row's mark on by one per click or space bar: optional rows alternate.
        const UINT state = RowState(row);
        // A step from kStatePicked lands beyond it and is set back to kStateOptional, which is how
        // a second click unpicks the row.
        if (state > kStatePicked) {
            SetRowState(row, kStateOptional);
        } else if (state == kStatePicked) {
            SetRowState(row, kStatePicked);
        }
    }
    m_bStateChangeGuard = guarded;
    UpdateButtons();
}

// Decides from the rows' marks what the first button does. While any row waits for correction it
// corrects; otherwise it runs the application.
void CKXEnvCheckDlg::UpdateButtons() {
    HWND button = Item(IDC_AUTO_CORRECT_OR_RUN);
    int picked = 0;
    const int rows = static_cast<int>(SendMessage(Item(IDC_LIST), LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        const UINT state = RowState(row);
        if (state == kStatePicked || state == kStateRequired) ++picked;
    }
    if (picked > 0) {
        m_bAutoCorrectMode = true;
        m_bRunDisabled = false;
        EnableWindow(button, true);
        SetWindowText(button, L(u"IDS_BHC_AUTO_CORRECT"));
        return;
    }
    m_bAutoCorrectMode = false;
    SetWindowText(button, L(u"IDS_BHC_RUN"));
    // Running is barred while a required setting is uncorrected or a correction needs a restart.
    // With two required rows correctable, one not, and two corrected, 2 + 1 - 2 = 1 remains, so
    // the button is disabled and Exit is the way out.
    m_bRunDisabled = m_nReqCorrectable + m_nReqNotCorrectable - m_nReqCorrected > 0 || m_bRestartNeeded;
    EnableWindow(button, !m_bRunDisabled);
}

int CKXEnvCheckDlg::MessageBoxType(int type) const { return m_nDirection < 0 ? type | MB_RTLREADING : type; }

void CKXEnvCheckDlg::OnAutoCorrectOrRun() {
    // The check box is read now because its window is gone once the dialog has ended.
    m_bNoFutureCheck = SendMessage(Item(IDC_NO_FUTURE_CHECK), BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (m_bAutoCorrectMode) {
        DoAutoCorrect();
        // When the corrected rows equal the rows added, nothing is left to fix and the details box
        // says so.
        if (m_nReqCorrected + m_nOptCorrected == m_nRowCount)
            SetWindowText(Item(IDC_DETAILS), L(u"IDS_BHC_ALL_FIXED"));
        UpdateButtons();
        return;
    }
    // With all rows corrected the dialog ends at once. Otherwise the open rows are optional ones,
    // since an open required row disables this button, and the user has to confirm skipping them.
    if (m_nReqCorrected + m_nOptCorrected == m_nRowCount) {
        EndDialog(m_hWnd, IDC_AUTO_CORRECT_OR_RUN);
        return;
    }
    if (platform::MessageBox(m_hWnd, L(u"IDS_BHC_SKIP_CONFIRM"), L(u"IDS_BHC_DLG_TITLE"),
                             static_cast<UINT>(MessageBoxType(MB_YESNO))) == IDYES)
        EndDialog(m_hWnd, IDC_AUTO_CORRECT_OR_RUN);
}

// Corrects the picked and required rows one after the other. A row that fails keeps its mark, so
// the button stays in correcting mode.
void CKXEnvCheckDlg::DoAutoCorrect() {
    const int rows = static_cast<int>(SendMessage(Item(IDC_LIST), LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        const UINT state = RowState(row);
        // Corrected rows have another state and are passed over, so a second pass does not count
        // them twice.
        if (state != kStatePicked && state != kStateRequired) continue;
        CKXEnvCheckItem* item = ItemOfRow(row);
        if (!item || !item->AutoCorrect()) continue;  // the red cross shows it; the next pass tries again
        ++(item->IsRequired() ? m_nReqCorrected : m_nOptCorrected);
        if (item->NeedsRestart()) m_bRestartNeeded = true;
        SetRowText(row, 3, item->GetCurrentValue());
        // The new value may be longer than the old one, so the columns are fitted again.
        FitColumnWidths();
        const bool guarded = m_bStateChangeGuard;
        // The guard keeps this change from being taken for a user's click in OnItemChanged.
        m_bStateChangeGuard = true;
        SetRowState(row, kStateCorrected);
        m_bStateChangeGuard = guarded;
    }
    // Asked after the loop, so one pass shows a single message however many settings need a
    // restart. The flag is not reset here, so a later pass shows it again.
    if (m_bRestartNeeded)
        (void)platform::MessageBox(m_hWnd, L(u"IDS_BHC_REQ_RESTART"), L(u"IDS_BHC_DLG_TITLE"),
                                   static_cast<UINT>(MessageBoxType(MB_OK)));
    // Repaints the rows so that OnCustomDraw can put the tick or cross into the last column, also
    // for rows whose correction failed.
    SendMessage(Item(IDC_LIST), LVM_REDRAWITEMS, 0, static_cast<LPARAM>(rows > 0 ? rows - 1 : 0));
}

void CKXEnvCheckDlg::OnExit() {
    m_bNoFutureCheck = SendMessage(Item(IDC_NO_FUTURE_CHECK), BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Ending with this id is how the caller of DoModal learns that the user chose to leave.
    EndDialog(m_hWnd, IDC_EXIT);
}

// ----- Drawing -----

LRESULT CKXEnvCheckDlg::OnCustomDraw(const NMLVCUSTOMDRAW& draw) {
    // The list goes through the stages only on request: the answer to the first asks for notices
    // per row, and the answer to the second asks for one after the row is painted, when the mark
    // can be drawn on top.
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYPOSTPAINT;
        case CDDS_ITEMPOSTPAINT: {
            const int row = static_cast<int>(draw.nmcd.dwItemSpec);
            const auto* item = reinterpret_cast<const CKXEnvCheckItem*>(draw.nmcd.lItemlParam);
            if (!item) return CDRF_SKIPDEFAULT;
            const int state = item->GetCorrectionState();
            // Rows that have not been through a correction get no mark in the last column.
            if (state != CKXEnvCheckItem::kCorrected && state != CKXEnvCheckItem::kCorrectionFailed)
                return CDRF_SKIPDEFAULT;
            HWND list = Item(IDC_LIST);
            // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: the column from top
            // and the wanted part from left, where 0 means the whole cell.
            RECT cell{};
            cell.top = 4;  // the column
            SendMessage(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
            auto images = reinterpret_cast<HIMAGELIST>(SendMessage(list, LVM_GETIMAGELIST, LVSIL_STATE, 0));
            const bool corrected = state == CKXEnvCheckItem::kCorrected;
            // Centres the 16-pixel icon across the cell: one that starts at 491 and is 50 wide
            // gets it at 491 + 25 - 8 = 508.
            ImageList_Draw(images, corrected ? kImageTick : kImageCross, draw.nmcd.hdc,
                           cell.left + Width(cell) / 2 - 8, cell.top, ILD_NORMAL);
            // The tick stands in column 4; the row keeps no mark of its own.
            if (corrected && RowState(row) != kStateCorrected) SetRowState(row, kStateCorrected);
            return CDRF_SKIPDEFAULT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

// Works out a button's look from the dialog's state without drawing. A disabled Run button stays
// grey with dimmed text even under the pointer.
CKXEnvCheckDlg::ButtonFace CKXEnvCheckDlg::GetButtonFace(int id, bool focused) const {
    ButtonFace face;
    const bool disabledRun = id == IDC_AUTO_CORRECT_OR_RUN && m_bRunDisabled;
    face.fill = m_nHotButton == id && !disabledRun ? kWhite : kButtonFace;
    face.textColor = disabledRun ? kDisabledText : kBlack;
    face.caption = GetWindowText(Item(id)).substr(0, kMaxButtonCaption);
    face.focusRect = focused;
    return face;
}

void CKXEnvCheckDlg::OnDrawItem(const DRAWITEMSTRUCT& item) {
    // The face is all the drawing reads; a window without a drawing surface (hDC null) shows nothing.
    const ButtonFace face = GetButtonFace(static_cast<int>(item.CtlID), (item.itemState & ODS_FOCUS) != 0);
    HDC hdc = item.hDC;
    if (!hdc) return;
    RECT rect = item.rcItem;
    FrameRect(hdc, &rect, m_hbrBlack);
    // Leaves the one-pixel black frame visible around the fill.
    RECT inside{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    FillRect(hdc, &inside, face.fill == kWhite ? m_hbrWhite : m_hbrButtonFace);
    // Uses the font the button was given by SetControlFont, with the stock GUI font in its place
    // if there is none.
    const auto font = reinterpret_cast<HFONT>(SendMessage(item.hwndItem, WM_GETFONT, 0, 0));
    ScopedSelectObject select(hdc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, face.textColor);
    DrawText(hdc, face.caption, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (face.focusRect) {
        RECT focus{rect.left + 3, rect.top + 3, rect.right - 3, rect.bottom - 3};
        DrawFocusRect(hdc, &focus);
    }
}

// Runs for each mouse move, so it returns at once when nothing changes; otherwise the buttons
// would be repainted all the time.
void CKXEnvCheckDlg::SetHotButton(int id) {
    if (m_nHotButton == id) return;
    const int previous = m_nHotButton;
    m_nHotButton = id;
    if (id == -1) {
        if (previous != -1) InvalidateRect(Item(previous), nullptr, false);
        return;
    }
    // The pointer may go straight from one button to the other, so both are repainted: one gains
    // the highlight and the other loses it.
    InvalidateRect(Item(IDC_AUTO_CORRECT_OR_RUN), nullptr, false);
    InvalidateRect(Item(IDC_EXIT), nullptr, false);
}

// Invalidates the edit control's formatting rectangle with erasing, which leaves its border and
// scroll bar alone.
void CKXEnvCheckDlg::RepaintDetails() {
    HWND details = Item(IDC_DETAILS);
    RECT format;
    SendMessage(details, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    InvalidateRect(details, &format, true);
}

// ----- Layout -----

void CKXEnvCheckDlg::OnSizing(RECT* rect) {
    if (!rect) return;
    // Keeps the window between 500 by 340 and 690 by 480 pixels by changing the proposed rectangle
    // in place. Left and top stay as they are: a proposed width of 800 moves the right edge to
    // left + 690.
    rect->right = rect->left + std::clamp<int>(Width(*rect), 500, 690);
    rect->bottom = rect->top + std::clamp<int>(Height(*rect), 340, 480);
}

void CKXEnvCheckDlg::OnSize(int width, int height) {
    // A size message that comes during creation finds the starting rectangles not yet recorded or
    // incomplete, so it is ignored.
    if (!m_bInitialized) return;
    const int w0 = m_rcInitialClient.right;
    const int h0 = m_rcInitialClient.bottom;
    if (h0 <= 0) return;
    // Vertical positions and heights grow with this factor: had the client been 300 high and were
    // it now 450, a top of 110 would move to 165.
    const double ratio = static_cast<double>(height) / h0;
    for (const auto& [id, rect] : m_controlRects) {
        HWND control = Item(id);
        const int x = std::min(rect.left, rect.right);
        int newX = x;
        int newY = rect.top;
        int newWidth = Width(rect);
        int newHeight = Height(rect);
        switch (id) {
            case IDC_TITLE:
            case IDC_DETAILS_LABEL:
            case IDC_LIST:
            case IDC_DETAILS:
                newY = static_cast<int>(rect.top * ratio);
                // The texts and the list span the new width less 20 pixels, whatever their
                // recorded width was.
                newWidth = width - 20;
                newHeight = static_cast<int>(Height(rect) * ratio);
                break;
            case IDC_AUTO_CORRECT_OR_RUN:
            case IDC_EXIT:
                // The buttons keep their size and their distance from the right and bottom edges:
                // from 567 to 667 pixels of client width, an x of 402 becomes 502.
                newX = x - w0 + width;
                newY = rect.top - h0 + height;
                break;
            case IDC_NO_FUTURE_CHECK:
                newX = 10;
                newY = static_cast<int>(rect.top * ratio);
                break;
            default:
                break;
        }
        // Moves without repainting; the whole dialog is invalidated once after the loop, which
        // avoids a flicker per control.
        MoveWindow(control, newX, newY, newWidth, newHeight, false);
        // The columns follow the list's new width, with the first one made 2 pixels narrower.
        if (id == IDC_LIST) SetColumnWidths(width - 20, -2);
    }
    // Has to follow the loop, because the room for the check box depends on where the button has
    // ended up.
    FitCheckBox();
    InvalidateRect(m_hWnd, nullptr, true);
    UpdateWindow(m_hWnd);
}
