// The bars of a rich-text field: CKXAxRTCToolbar is one formatting, colour, find or replace bar above the
// field's editor, a strip of image buttons, separators and placed child controls whose commands go to the
// field control as WM_COMMAND, numbered from the bar's first command id. CKXAxRTCMessageListener hooks
// the windows of the rich-text mode so that their focus changes reach the field control.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ui/controls.h"
#include "platform/ui/listview.h"
#include "platform/ui/window_impl.h"
#include "platform/ui/wintypes.h"

// Button styles of the bars.
inline constexpr BYTE BTNS_BUTTON = 0x00;
inline constexpr BYTE BTNS_SEP = 0x01;
inline constexpr BYTE BTNS_DROPDOWN = 0x08;

// A press on the arrow part of a BTNS_DROPDOWN button tells the field TBN_DROPDOWN (WM_NOTIFY) with the
// button's command and rectangle instead of sending its command.
inline constexpr UINT TBN_DROPDOWN = static_cast<UINT>(-710);
inline constexpr LRESULT TBDDRET_DEFAULT = 0;
inline constexpr int kDropDownArrowWidth = 10;
struct NMTOOLBAR {
    NMHDR hdr;
    int iItem = 0;  // the button's command
    RECT rcButton;
};
// NM_CUSTOMDRAW of a bar: dwItemSpec is the button's command; the item stages come after a prepaint
// answer of CDRF_NOTIFYITEMDRAW, and an item answer of CDRF_SKIPDEFAULT leaves the button to the field.
// An item answer with TBCDRF_HILITEHOTTRACK fills the button under the mouse with clrHighlightHotTrack.
inline constexpr UINT CDIS_HOT = 0x0040;
inline constexpr LRESULT TBCDRF_HILITEHOTTRACK = 0x00020000;
struct NMTBCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrHighlightHotTrack = 0;
};

// What the bars and the listeners need of the field control they belong to. The field is counted: each
// message of a bar or a listened window holds it, since its owner may let go of it meanwhile.
struct IAxRTCOwner : platform::Interface<IUnknown, "{3C1D5E7A-9B24-4F61-8E0D-52A7C4B9F013}"> {
    virtual HWND GetRTCOwnerWindow() = 0;
    // WM_SETFOCUS or WM_KILLFOCUS of a listened window; true when the field consumed it (`result` is then
    // the message's result).
    virtual bool OnRTCFocusMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
};

class CKXAxRTCMessageListener;

class CKXAxRTCToolbar final : public platform::WindowImpl {
public:
    static constexpr int kImageSize = 17;
    static constexpr COLORREF kMaskColor = RGB(0xBE, 0xCE, 0xF3);

    struct Item {
        int image = -1;
        int command = 0;
        BYTE style = BTNS_BUTTON;
        int width = 0;
        // Shown pressed in: the format it stands for is on where the user is.
        bool checked = false;
        // The child control placed there (a separator's room), whether it is a label, and how far below
        // the middle of its line it goes.
        HWND window = nullptr;
        bool label = false;
        int drop = 0;
    };

    explicit CKXAxRTCToolbar(bool rtl);
    ~CKXAxRTCToolbar() override;
    CKXAxRTCToolbar(const CKXAxRTCToolbar&) = delete;
    CKXAxRTCToolbar& operator=(const CKXAxRTCToolbar&) = delete;

    HWND Create(IAxRTCOwner* owner, const RECT& rect, UINT id, int firstCommand, HFONT buttonFont,
                HFONT labelFont);
    void SetImageListWithColorMask(int bitmapId, int imageCount, int swatchFrameId, int swatchMaskId,
                                   std::span<const COLORREF> colors);
    void LoadImageList(int bitmapId, int imageCount);
    void AddButtons(int count, BYTE style);
    void AddSeparator();
    void SkipImages(int count) { m_nextImage += count; }
    void SetButtonImage(int command, int image);
    void CheckButton(int command, bool checked);
    bool IsButtonChecked(int command) const;
    void AddControl(HWND window);
    HWND AddCheckBox(std::u16string_view text, UINT id);
    HWND AddEdit(int widthInCharacters, UINT id);
    HWND AddLabel(std::u16string_view text);
    HWND AddOwnerDrawButton(std::u16string_view text, UINT id);

    HWND Window() const { return m_hWnd; }
    // The tip window of the bar's buttons.
    HWND TooltipWindow() const { return m_hWndTip; }
    const std::vector<Item>& Items() const { return m_items; }
    RECT ItemRect(size_t index) const;
    // How many lines of the bar's height at creation its items take at a width: a bar narrower than its
    // items goes on in a line below, at a separator or before a placed control (never between a label
    // and its control), and a group of buttons wider than a line at the button that no longer fits.
    int LinesFor(int width) const;
    // The width of the image strip, 0 without images.
    int ImageStripWidth() const { return m_stripWidth; }

private:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    IUnknown* MessageHolder() override { return m_owner; }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    void DrawItem(const DRAWITEMSTRUCT& item);
    void TakeStrip(HBITMAP strip, int count);
    HWND CreateChild(std::u16string_view className, std::u16string_view text, DWORD style, UINT id, int width,
                     HFONT font);
    void InsertItem(const Item& item);
    // The items' rectangles at a width, line after line.
    std::vector<RECT> Layout(int width) const;
    bool BreaksBefore(size_t index) const;
    // Moves the placed controls to their items, each centred in its line.
    void PlaceControls();

    bool m_bRTL = false;
    int m_firstCommand = 0;
    int m_nextImage = 0;
    int m_buttonCount = 0;
    int m_lineHeight = 0;
    IAxRTCOwner* m_owner = nullptr;
    HFONT m_buttonFont = nullptr;
    HFONT m_labelFont = nullptr;
    bool m_hasImageList = false;
    std::vector<HBITMAP> m_images;
    int m_stripWidth = 0;
    std::vector<Item> m_items;
    int m_pressed = -1;
    int m_hot = -1;
    HWND m_hWndTip = nullptr;
    // The focus of the bar's edit boxes and buttons goes to the field.
    std::vector<std::unique_ptr<CKXAxRTCMessageListener>> m_listeners;

    int HitItem(POINT point) const;
    void SetHot(int hot);
    void ShowTip();
    void HideTip();
    LRESULT CustomDraw(HDC hdc, DWORD stage, const RECT& rect, const Item* item, UINT state,
                       NMTBCUSTOMDRAW* answer = nullptr);
    void DrawButtonFrame(HDC hdc, const RECT& rect, bool pressed);
};

// The formatting bar's font combos, children of `parent` in `font`: the installed families, sorted, with
// "Arial" selected (control id 214); the sizes 8 to 36 with "10" selected (215). Null when the combo box
// cannot be made.
inline constexpr UINT kFontNameComboId = 214;
inline constexpr UINT kFontSizeComboId = 215;
HWND CreateFontNameCombo(HWND parent, HFONT font);
HWND CreateFontSizeCombo(HWND parent, HFONT font);

// A hook on a window of the rich-text mode (the document's browser windows, the bars' edit boxes and
// buttons) that reports its focus changes to the field. Whoever made the listener keeps it; a listened
// window that goes is forgotten, and the listener then listens to nothing.
class CKXAxRTCMessageListener final : public platform::WindowImpl {
public:
    explicit CKXAxRTCMessageListener(IAxRTCOwner& owner) : m_owner(owner) {}
    ~CKXAxRTCMessageListener() override = default;

    // Listens to `window` (in place of the one listened to before); false when it cannot.
    bool Listen(HWND window);
    HWND Window() const { return m_hWnd; }
    static bool IsListening(HWND window) { return ObjectOf<CKXAxRTCMessageListener>(window) != nullptr; }

private:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    IUnknown* MessageHolder() override { return &m_owner; }

    IAxRTCOwner& m_owner;
};
