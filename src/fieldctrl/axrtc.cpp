/*
 * Runs a flat toolbar that mixes painted buttons, separators and real child windows, and makes the
 * font size and font name combo boxes. Create comes first, since it sets the fonts, line height
 * and first command that the Add methods rely on. Items are kept in one list, and Layout turns it
 * into rectangles for a given width; painting, hit testing and control placement all use it, so
 * they agree. Clicks, tip texts and drawing stages go to the parent window as messages, while
 * focus changes of the controls reach the owner through listeners.
 */
#include "fieldctrl/axrtc.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/axconsttables.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/gdi/text_metrics.h"
#include "platform/ui/combobox.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/timer.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace {

constexpr std::u16string_view kToolbarClass = u"KarvelRTCToolbar";
constexpr std::u16string_view kLabelClass = u"KarvelRTCLabel";
// Paint puts the image 3 pixels from the left, which leaves 4 on the right; a pressed button
// shifts its image by one, making the margins 4 and 3.
constexpr int kButtonWidth = CKXAxRTCToolbar::kImageSize + 7;
constexpr int kSeparatorWidth = 8;
// Height of the children made by CreateChild; AddEdit also uses it to work out where a label's
// text stands.
constexpr int kControlHeight = 20;
constexpr DWORD kOwnerDrawStatic = 0x000D;
constexpr DWORD kMaskBlit = 0x00EA02E9;  // destination OR (source AND brush)
constexpr size_t kDrawnTextLength = 19;
// A checked button is lighter than the bar behind its sunken frame.
constexpr COLORREF kCheckedColor = RGB(0xE6, 0xEE, 0xFB);
// A button's tip shows when the mouse has rested on it this long.
constexpr UINT_PTR kTipTimer = 1;
constexpr UINT kTipDelayMs = 500;

// An owner-drawn label: it asks its parent to draw it, as an owner-drawn static does.
LRESULT LabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return platform::DefWindowProc(hwnd, message, wParam, lParam);
    platform::PAINTSTRUCT paint;
    platform::BeginPaint(hwnd, &paint);
    DRAWITEMSTRUCT item;
    item.CtlID = static_cast<UINT>(platform::GetDlgCtrlID(hwnd));
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = hwnd;
    item.hDC = paint.hdc;
    platform::GetClientRect(hwnd, &item.rcItem);
    // Sent rather than posted, because the structure and the paint context last only until this
    // procedure ends. The parent has to finish drawing before EndPaint.
    platform::SendMessage(platform::GetParent(hwnd), WM_DRAWITEM, item.CtlID,
                          reinterpret_cast<LPARAM>(&item));
    platform::EndPaint(hwnd, &paint);
    return 0;
}

// A null font measures with the context's default font. The old font is put back before the
// context is released, so the context never goes back holding the caller's font.
TEXTMETRIC Metrics(HWND window, HFONT font) {
    TEXTMETRIC metrics;
    HDC hdc = platform::GetDC(window);
    HGDIOBJ old = font ? platform::SelectObject(hdc, font) : nullptr;
    platform::GetTextMetrics(hdc, &metrics);
    if (old) platform::SelectObject(hdc, old);
    platform::ReleaseDC(window, hdc);
    return metrics;
}

// Same borrowing of the font as in Metrics. The size starts at 0 by 0, so it is defined even if
// the measuring call writes nothing.
SIZE TextSize(HWND window, HFONT font, std::u16string_view text) {
    SIZE size{0, 0};
    HDC hdc = platform::GetDC(window);
    HGDIOBJ old = font ? platform::SelectObject(hdc, font) : nullptr;
    platform::GetTextExtentPoint32(hdc, text, &size);
    if (old) platform::SelectObject(hdc, old);
    platform::ReleaseDC(window, hdc);
    return size;
}

}  // namespace

CKXAxRTCToolbar::CKXAxRTCToolbar(bool rtl) : m_bRTL(rtl) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, RTCToolbarTraceTexts[0], rtl ? 1 : 0);
}

CKXAxRTCToolbar::~CKXAxRTCToolbar() {
    for (HBITMAP image : m_images)
        platform::DeleteObject(image);
    // The listeners go while the child windows they are attached to still exist; destroying the
    // bar's window takes its children with it.
    m_listeners.clear();
    DestroyObjectWindow();
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, RTCToolbarTraceTexts[1]);
}

// The owner and both fonts are kept by reference and not freed by the destructor, so they have to
// outlive their use by the bar. Returns null when the window could not be made.
HWND CKXAxRTCToolbar::Create(IAxRTCOwner* owner, const RECT& rect, UINT id, int firstCommand,
                             HFONT buttonFont, HFONT labelFont) {
    KX_ASSERT(owner);
    KX_ASSERT(buttonFont);
    KX_ASSERT(labelFont);
    // A static initialiser runs once per process, so further toolbars do not register the label
    // class again.
    static const bool registered = [] {
        platform::WNDCLASS label;
        label.lpfnWndProc = LabelProc;
        label.lpszClassName = kLabelClass;
        return platform::RegisterClass(label) != 0;
    }();
    (void)registered;
    m_owner = owner;
    m_buttonFont = buttonFont;
    m_labelFont = labelFont;
    // Image numbers and commands start together here: AddButtons gives a button the command
    // m_firstCommand plus its image number.
    m_firstCommand = firstCommand;
    m_nextImage = m_buttonCount = 0;
    // The height passed in is that of one line, not of the whole bar. At least 1, since LinesFor
    // divides by it.
    m_lineHeight = std::max<int>(rect.bottom - rect.top, 1);
    HWND parent = owner ? owner->GetRTCOwnerWindow() : nullptr;
    (void)CreateObjectWindow({kToolbarClass}, WS_CHILD | WS_CLIPSIBLINGS, rect, parent, id);
    KX_ASSERT(m_hWnd);
    if (m_hWnd) {
        const platform::INITCOMMONCONTROLSEX controls{sizeof(platform::INITCOMMONCONTROLSEX),
                                                      platform::ICC_WIN95_CLASSES};
        platform::InitCommonControlsEx(&controls);
        // The bar also works without a tip window: SetHot, ShowTip and HideTip each test the
        // handle first.
        m_hWndTip = platform::CreateWindowEx(0, platform::TOOLTIPS_CLASS, u"",
                                             WS_POPUP | platform::TTS_NOPREFIX, 0, 0, 0, 0, m_hWnd, 0);
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, RTCToolbarTraceTexts[2]);
    return m_hWnd;
}

// Copies out of the strip and takes no ownership of it. The strip is deselected again before
// returning, because the caller deletes it and a bitmap still selected into a context cannot be
// deleted.
void CKXAxRTCToolbar::TakeStrip(HBITMAP strip, int count) {
    // The strip is cut into its images once, each kept with the mask colour drawn transparent.
    HDC screen = platform::GetDC(nullptr);
    HDC source = platform::CreateCompatibleDC(screen);
    HDC target = platform::CreateCompatibleDC(screen);
    HGDIOBJ oldSource = platform::SelectObject(source, strip);
    for (int i = 0; i < count; ++i) {
        // Made compatible with the screen, not with `target`: a fresh memory context holds a
        // monochrome bitmap, and an image compatible with it would lose its colours.
        HBITMAP image = platform::CreateCompatibleBitmap(screen, kImageSize, kImageSize);
        HGDIOBJ old = platform::SelectObject(target, image);
        platform::BitBlt(target, 0, 0, kImageSize, kImageSize, source, i * kImageSize, 0, SRCCOPY);
        // Deselected before it is stored, since a bitmap can be selected into only one context at
        // a time and painting needs it later.
        platform::SelectObject(target, old);
        m_images.push_back(image);
    }
    platform::SelectObject(source, oldSource);
    platform::DeleteDC(source);
    platform::DeleteDC(target);
    platform::ReleaseDC(nullptr, screen);
    m_stripWidth = count * kImageSize;
    m_hasImageList = true;
    if (m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, true);
}

// Composes one strip, first the images from the resource and then one swatch per colour, and lets
// TakeStrip cut it up. A toolbar takes one image list only; a second call returns without change.
void CKXAxRTCToolbar::SetImageListWithColorMask(int bitmapId, int imageCount, int swatchFrameId,
                                                int swatchMaskId, std::span<const COLORREF> colors) {
    KX_ASSERT(!colors.empty() && !m_hasImageList);
    if (m_hasImageList) return;
    // With 10 images and 3 colours the strip has 13 cells, and the last colour lands in cell 12,
    // at x = 12 * kImageSize. That cell number is also the image number a button uses to show it.
    const int total = imageCount + static_cast<int>(colors.size());
    HDC screen = platform::GetDC(m_hWnd);
    // Mirrored contexts would mirror the images too.
    const DWORD layout = platform::GetLayout(screen);
    // Cleared before the memory contexts are made from this one, and restored before the screen
    // context is released.
    if (m_bRTL) platform::SetLayout(screen, layout & ~LAYOUT_RTL);
    HDC memory = platform::CreateCompatibleDC(screen);
    HBITMAP strip = platform::CreateCompatibleBitmap(screen, total * kImageSize, kImageSize);
    if (!memory || !strip) KX_ASSERT_FAILED_MSG(u"Unable to create a bitmap!");
    HGDIOBJ oldStrip = memory && strip ? platform::SelectObject(memory, strip) : nullptr;
    if (memory && strip) {
        // Cells that no image covers, for instance after a failed load, keep the mask colour and
        // so are drawn transparent.
        FillSolidRect(memory, {0, 0, total * kImageSize, kImageSize}, kMaskColor);
        HDC part = platform::CreateCompatibleDC(screen);
        if (imageCount > 0) {
            if (HBITMAP images = platform::LoadBitmap(bitmapId)) {
                HGDIOBJ old = platform::SelectObject(part, images);
                platform::BitBlt(memory, 0, 0, imageCount * kImageSize, kImageSize, part, 0, 0, SRCCOPY);
                platform::SelectObject(part, old);
                platform::DeleteObject(images);
            } else {
                KX_ASSERT_FAILED_MSG(u"Unable to load an imgage list from a resource!");
            }
        }
        HBITMAP frame = platform::LoadBitmap(swatchFrameId);
        HBITMAP mask = platform::LoadBitmap(swatchMaskId);
        if (frame && mask && part) {
            for (size_t i = 0; i < colors.size(); ++i) {
                const int x = (imageCount + static_cast<int>(i)) * kImageSize;
                // `old` keeps the context's original bitmap. The mask selected next replaces the
                // frame, and its return value is ignored so that `old` can still restore the
                // original after both copies.
                HGDIOBJ old = platform::SelectObject(part, frame);
                platform::BitBlt(memory, x, 0, kImageSize, kImageSize, part, 0, 0, SRCCOPY);
                platform::SelectObject(part, mask);
                HBRUSH brush = platform::CreateSolidBrush(colors[i]);
                HGDIOBJ oldBrush = platform::SelectObject(memory, brush);
                // The mask decides where the colour goes. Over a black frame pixel, a white mask
                // pixel gives 0 OR (white AND colour), which is the colour; a black mask pixel
                // gives 0 OR 0 and leaves the frame pixel as it was.
                platform::BitBlt(memory, x, 0, kImageSize, kImageSize, part, 0, 0, kMaskBlit);
                // The brush has to leave the context before it can be deleted.
                platform::SelectObject(memory, oldBrush);
                platform::DeleteObject(brush);
                platform::SelectObject(part, old);
            }
        } else {
            KX_ASSERT_FAILED_MSG(u"Unable to load an image from a resource.");
        }
        if (frame) platform::DeleteObject(frame);
        if (mask) platform::DeleteObject(mask);
        if (part) platform::DeleteDC(part);
        platform::SelectObject(memory, oldStrip);
    }
    if (m_bRTL) platform::SetLayout(screen, layout);
    if (memory) platform::DeleteDC(memory);
    platform::ReleaseDC(m_hWnd, screen);
    if (strip) {
        TakeStrip(strip, total);
        platform::DeleteObject(strip);
    } else {
        KX_ASSERT_FAILED_MSG(u"SetImageListWithColorMask failed to initialize the toolbar control!");
    }
}

// The simpler way to fill the image list, from one resource strip without swatches. The strip can
// be deleted at once because TakeStrip has copied its images.
void CKXAxRTCToolbar::LoadImageList(int bitmapId, int imageCount) {
    KX_ASSERT(imageCount >= 1 && !m_hasImageList);
    if (m_hasImageList) return;
    HBITMAP strip = platform::LoadBitmap(bitmapId);
    if (!strip) {
        KX_ASSERT_FAILED_MSG(u"Unable to load an image list from a resource!");
        return;
    }
    TakeStrip(strip, imageCount);
    platform::DeleteObject(strip);
}

// m_buttonCount counts separators and controls too, not only buttons, so an item lands behind
// those added since Create. Positions in this list are what m_hot and m_pressed refer to.
void CKXAxRTCToolbar::InsertItem(const Item& item) {
    m_items.insert(
        m_items.begin() + std::min<ptrdiff_t>(m_buttonCount, static_cast<ptrdiff_t>(m_items.size())), item);
    ++m_buttonCount;
    if (m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, true);
}

// Images and commands advance together across calls. With a first command of 100 and three buttons
// already added, the next button gets image 3 and command 103. Separators and controls use up no
// number.
void CKXAxRTCToolbar::AddButtons(int count, BYTE style) {
    // A drop-down button is wider by its arrow.
    const int width = kButtonWidth + (style == BTNS_DROPDOWN ? kDropDownArrowWidth : 0);
    for (int i = 0; i < count; ++i) {
        InsertItem({m_nextImage, m_firstCommand + m_nextImage, style, width});
        ++m_nextImage;
    }
}

void CKXAxRTCToolbar::AddSeparator() { InsertItem({-1, 0, BTNS_SEP, kSeparatorWidth}); }

// Separators and child controls share the style BTNS_SEP and carry command 0, so the style test
// keeps them from matching a command. The button's command stays as it was; only its picture
// changes.
void CKXAxRTCToolbar::SetButtonImage(int command, int image) {
    for (Item& item : m_items)
        if (item.style != BTNS_SEP && item.command == command) item.image = image;
    if (m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, true);
}

// Repaints only when a state really changes, so an owner may set the same state repeatedly without
// flicker.
void CKXAxRTCToolbar::CheckButton(int command, bool checked) {
    bool changed = false;
    for (Item& item : m_items) {
        if (item.style == BTNS_SEP || item.command != command || item.checked == checked) continue;
        item.checked = checked;
        changed = true;
    }
    if (changed && m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, true);
}

bool CKXAxRTCToolbar::IsButtonChecked(int command) const {
    return std::any_of(m_items.begin(), m_items.end(), [command](const Item& item) {
        return item.style != BTNS_SEP && item.command == command && item.checked;
    });
}

// A line may break before a plain separator, and before a control unless the item in front is a
// label, which has to stay beside its control. In button, separator, label, edit the breaks are
// before the separator and before the label, not before the edit. Plain buttons never start a
// group.
bool CKXAxRTCToolbar::BreaksBefore(size_t index) const {
    if (index == 0 || index >= m_items.size()) return false;
    const Item& item = m_items[index];
    if (item.style == BTNS_SEP && !item.window) return true;
    return item.window && !m_items[index - 1].label;
}

std::vector<RECT> CKXAxRTCToolbar::Layout(int width) const {
    std::vector<RECT> rects(m_items.size());
    int x = 0;
    int line = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (x > 0 && width > 0) {
            // What goes together from here: up to the next place the bar may break. A group wider than a
            // whole line (the palette's colours) breaks where it must, though not after a label.
            int run = m_items[i].width;
            for (size_t j = i + 1; BreaksBefore(i) && j < m_items.size() && !BreaksBefore(j); ++j)
                run += m_items[j].width;
            if (x + run > width && (BreaksBefore(i) || !m_items[i - 1].label)) {
                x = 0;
                ++line;
            }
        }
        const Item& item = m_items[i];
        // A separator that begins a line takes no room there.
        const int itemWidth = x == 0 && line > 0 && item.style == BTNS_SEP && !item.window ? 0 : item.width;
        rects[i] = RECT{x, line * m_lineHeight, x + itemWidth, (line + 1) * m_lineHeight};
        x += itemWidth;
    }
    return rects;
}

// The last item is on the lowest line, so its bottom edge gives the count: with lines of 26 pixels
// a bottom of 52 means 2 lines. An empty bar counts as one line.
int CKXAxRTCToolbar::LinesFor(int width) const {
    const std::vector<RECT> rects = Layout(width);
    return rects.empty() || m_lineHeight <= 0 ? 1 : static_cast<int>(rects.back().bottom / m_lineHeight);
}

// Worked out afresh from the current client width, so it needs no update after a resize. An index
// past the end gives an empty rectangle.
RECT CKXAxRTCToolbar::ItemRect(size_t index) const {
    RECT client{0, 0, 0, 0};
    if (m_hWnd) platform::GetClientRect(m_hWnd, &client);
    const std::vector<RECT> rects = Layout(client.right - client.left);
    return index < rects.size() ? rects[index] : RECT{0, 0, 0, 0};
}

// Moves the child windows to their layout rectangles, each centred in its line and lowered by its
// own drop. A control 20 high in a line of 26 starts 3 pixels below the line's top. Sizes stay as
// they are because of SWP_NOSIZE.
void CKXAxRTCToolbar::PlaceControls() {
    RECT client{0, 0, 0, 0};
    if (m_hWnd) platform::GetClientRect(m_hWnd, &client);
    const std::vector<RECT> rects = Layout(client.right - client.left);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const HWND window = m_items[i].window;
        if (!window || !platform::IsWindow(window)) continue;
        RECT size;
        platform::GetWindowRect(window, &size);
        const RECT& item = rects[i];
        const int height = size.bottom - size.top;
        platform::SetWindowPos(window, nullptr, item.left,
                               item.top + (item.bottom - item.top - height) / 2 + m_items[i].drop, 0, 0,
                               SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
}

// Takes a window that is already a child of the bar, since the layout is in the bar's client
// coordinates. It enters the list with the style BTNS_SEP, so painting and hit testing pass over
// it, and its width includes a gap of 5 pixels.
void CKXAxRTCToolbar::AddControl(HWND window) {
    KX_ASSERT(platform::GetParent(window) == m_hWnd);
    RECT size;
    platform::GetWindowRect(window, &size);
    Item item{-1, 0, BTNS_SEP, size.right - size.left + 5};
    item.window = window;
    // The control id -1 marks a label, both here and in DrawItem.
    item.label = platform::GetDlgCtrlID(window) == -1;
    InsertItem(item);
    PlaceControls();
    // Labels get no listener. One that could not attach to its window is dropped.
    if (platform::GetDlgCtrlID(window) != -1 && m_owner) {
        auto listener = std::make_unique<CKXAxRTCMessageListener>(*m_owner);
        if (listener->Listen(window)) m_listeners.push_back(std::move(listener));
    }
}

// Gives null, and adds no item, when the window cannot be made. Position 0, 0 is temporary:
// AddControl moves the child to its place.
HWND CKXAxRTCToolbar::CreateChild(std::u16string_view className, std::u16string_view text, DWORD style,
                                  UINT id, int width, HFONT font) {
    HWND child = platform::CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, width,
                                          kControlHeight, m_hWnd, id);
    if (!child) return nullptr;
    platform::SendMessage(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    AddControl(child);
    return child;
}

HWND CKXAxRTCToolbar::AddCheckBox(std::u16string_view text, UINT id) {
    // Room for the check mark, the text and 5 pixels more.
    const int width =
        platform::GetSystemMetrics(SM_CXMENUCHECK) + TextSize(m_hWnd, m_buttonFont, text).cx + 5;
    return CreateChild(u"Button", text, BS_AUTOCHECKBOX | WS_TABSTOP, id, width, m_buttonFont);
}

// The width comes from the font's average character width, so it is an estimate of how many
// characters fit, not a limit on the input.
HWND CKXAxRTCToolbar::AddEdit(int widthInCharacters, UINT id) {
    const TEXTMETRIC metrics = Metrics(m_hWnd, m_buttonFont);
    const HWND edit = CreateChild(u"Edit", u"", WS_BORDER | WS_TABSTOP, id,
                                  metrics.tmAveCharWidth * widthInCharacters, m_buttonFont);
    // An edit shows its text at its top, inside its border, where a label or a button centres its own: the
    // edit goes down until its text stands on their baseline.
    const int labelText = 2 + (kControlHeight - 4 - Metrics(m_hWnd, m_labelFont).tmHeight) / 2;
    // DrawItem insets a label by 2 pixels at top and bottom and centres the text in the rest. With
    // a label font 13 high its text starts at 2 + (20 - 4 - 13) / 2 = 3; less a border of 1, the
    // edit drops by 2. The drop never goes negative.
    const int drop = std::max(0, labelText - platform::GetSystemMetrics(SM_CYBORDER));
    // The test on `edit` matters after a failed creation: a null handle would otherwise match
    // every button and separator, as they have no window.
    for (Item& item : m_items)
        if (edit && item.window == edit) item.drop = drop;
    // CreateChild has already placed the edit, but without its drop.
    PlaceControls();
    return edit;
}

// The id -1 makes AddControl and DrawItem treat the window as a label.
HWND CKXAxRTCToolbar::AddLabel(std::u16string_view text) {
    const int width = TextSize(m_hWnd, m_labelFont, text).cx + 2;
    return CreateChild(kLabelClass, text, kOwnerDrawStatic, static_cast<UINT>(-1), width, m_labelFont);
}

HWND CKXAxRTCToolbar::AddOwnerDrawButton(std::u16string_view text, UINT id) {
    // The 20 extra pixels fall half on each side, as DrawItem centres the caption, and leave room
    // for the focus rectangle.
    const int width = TextSize(m_hWnd, m_buttonFont, text).cx + 20;
    return CreateChild(u"Button", text, BS_OWNERDRAW | WS_TABSTOP, id, width, m_buttonFont);
}

bool CKXAxRTCToolbar::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_DESTROY) {
        // The handle is cleared before the tip is destroyed, so messages that arrive meanwhile
        // find no tip to use. Returning false leaves WM_DESTROY to its ordinary handling.
        if (m_hWndTip) platform::DestroyWindow(std::exchange(m_hWndTip, nullptr));
        return false;
    }
    result = OnMessage(message, wParam, lParam);
    return true;
}

// Handles the bar's own mouse, paint and timer messages; what breaks out of the switch gets the
// default handling.
LRESULT CKXAxRTCToolbar::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND parent = platform::GetParent(m_hWnd);
    switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SIZE:
            PlaceControls();
            platform::InvalidateRect(m_hWnd, nullptr, true);
            return 0;
        case WM_DRAWITEM:
            if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) DrawItem(*item);
            return 1;
        case WM_CTLCOLORSTATIC:
        case WM_COMMAND:
        case WM_NOTIFY:
            // The controls are children of the bar, so their notifications arrive here; they are
            // passed up unchanged and the parent's answer goes back to the control.
            return parent ? platform::SendMessage(parent, message, wParam, lParam) : 0;
        case WM_MOUSEMOVE: {
            platform::TRACKMOUSEEVENT track;
            track.dwFlags = platform::TME_LEAVE;
            track.hwndTrack = m_hWnd;
            // A leave request serves for a single WM_MOUSELEAVE, so it is renewed with each move.
            // Without it the last button would stay hot after the mouse has left.
            platform::TrackMouseEvent(&track);
            SetHot(HitItem({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
            return 0;
        }
        case WM_MOUSELEAVE:
            SetHot(-1);
            return 0;
        case WM_TIMER:
            if (wParam != kTipTimer) break;
            // A window timer repeats until it is killed; the tip should come up once.
            platform::KillTimer(m_hWnd, kTipTimer);
            ShowTip();
            return 0;
        case WM_LBUTTONDOWN: {
            HideTip();
            const int hit = HitItem({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (hit < 0) return 0;
            const Item& item = m_items[static_cast<size_t>(hit)];
            const RECT rect = ItemRect(static_cast<size_t>(hit));
            if (item.style == BTNS_DROPDOWN && GET_X_LPARAM(lParam) >= rect.right - kDropDownArrowWidth) {
                // The arrow part: the field shows its choices; the button's own command does not go.
                NMTOOLBAR notice;
                notice.hdr.hwndFrom = m_hWnd;
                notice.hdr.idFrom = static_cast<UINT_PTR>(platform::GetDlgCtrlID(m_hWnd));
                notice.hdr.code = TBN_DROPDOWN;
                notice.iItem = item.command;
                notice.rcButton = rect;
                if (parent)
                    platform::SendMessage(parent, WM_NOTIFY, notice.hdr.idFrom,
                                          reinterpret_cast<LPARAM>(&notice));
                return 0;
            }
            // Only remembered here; the command goes out on release. The arrow branch above
            // returns first, so m_pressed stays unset and its release sends no command.
            m_pressed = hit;
            platform::InvalidateRect(m_hWnd, nullptr, true);
            return 0;
        }
        case WM_LBUTTONUP: {
            const int hit = HitItem({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            const int pressed = m_pressed;
            // Cleared before the command is sent, so the parent finds the bar with no button
            // pressed. Releasing over another item cancels the click.
            m_pressed = -1;
            if (pressed >= 0) platform::InvalidateRect(m_hWnd, nullptr, true);
            if (hit >= 0 && hit == pressed && parent)
                platform::SendMessage(parent, WM_COMMAND,
                                      MAKEWPARAM(m_items[static_cast<size_t>(hit)].command, 0),
                                      reinterpret_cast<LPARAM>(m_hWnd));
            return 0;
        }
        default:
            break;
    }
    return platform::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Returns the position in m_items, or -1 over separators, controls and empty space. Right and
// bottom edges are excluded, so neighbouring buttons never both claim a pixel.
int CKXAxRTCToolbar::HitItem(POINT point) const {
    RECT client{0, 0, 0, 0};
    if (m_hWnd) platform::GetClientRect(m_hWnd, &client);
    const std::vector<RECT> rects = Layout(client.right - client.left);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const RECT& rect = rects[i];
        if (m_items[i].style != BTNS_SEP && point.x >= rect.left && point.x < rect.right &&
            point.y >= rect.top && point.y < rect.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

void CKXAxRTCToolbar::SetHot(int hot) {
    // Moves within the same button stop here, so they do not restart the tip's delay.
    if (hot == m_hot) return;
    m_hot = hot;
    platform::InvalidateRect(m_hWnd, nullptr, true);
    // Also kills a waiting timer, and so has to come before the new one is set; the delay then
    // counts from entering this button.
    HideTip();
    if (hot >= 0 && m_hWndTip) platform::SetTimer(m_hWnd, kTipTimer, kTipDelayMs);
}

// The owner gives the text of the button under the mouse; a button without one shows no tip.
void CKXAxRTCToolbar::ShowTip() {
    HWND parent = platform::GetParent(m_hWnd);
    if (m_hot < 0 || !m_hWndTip || !parent) return;
    const size_t index = static_cast<size_t>(m_hot);
    NMTTDISPINFOW request;
    // Poses as the tooltip control asking for its text, with the button's command as the id, so
    // the parent can answer as it would a standard toolbar's tip.
    request.hdr.hwndFrom = m_hWndTip;
    request.hdr.idFrom = static_cast<UINT_PTR>(m_items[index].command);
    request.hdr.code = TTN_GETDISPINFOW;
    platform::SendMessage(parent, WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request));
    // The owner may have gone away, or the mouse moved on, while it answered.
    if (!m_hWndTip || m_hot != static_cast<int>(index) || !request.lpszText || !*request.lpszText) return;
    platform::TOOLINFO tool;
    tool.hwnd = m_hWnd;
    tool.rect = ItemRect(index);
    tool.text = request.lpszText;
    // One tool is reused for all buttons: it is updated if the tip already has it and added when
    // the update answers zero.
    if (!platform::SendMessage(m_hWndTip, platform::TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)))
        platform::SendMessage(m_hWndTip, platform::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    platform::SendMessage(m_hWndTip, platform::TTM_POPUP, 0, 0);
}

// Covers both states of a tip: the one still waiting for its timer and the one already on screen.
void CKXAxRTCToolbar::HideTip() {
    if (!m_hWndTip) return;
    platform::KillTimer(m_hWnd, kTipTimer);
    platform::SendMessage(m_hWndTip, platform::TTM_POP, 0, 0);
}

// Tells the parent of a drawing stage and returns its CDRF flags. When `answer` is given, it also
// brings back what the parent wrote into the structure, such as the highlight colour. The item's
// command identifies it; for stages of the whole bar the number is 0. Without a parent the default
// drawing applies.
LRESULT CKXAxRTCToolbar::CustomDraw(HDC hdc, DWORD stage, const RECT& rect, const Item* item, UINT state,
                                    NMTBCUSTOMDRAW* answer) {
    HWND parent = platform::GetParent(m_hWnd);
    if (!parent) return CDRF_DODEFAULT;
    NMTBCUSTOMDRAW local;
    NMTBCUSTOMDRAW& draw = answer ? *answer : local;
    draw.nmcd.hdr.hwndFrom = m_hWnd;
    draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(platform::GetDlgCtrlID(m_hWnd));
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = stage;
    draw.nmcd.hdc = hdc;
    draw.nmcd.rc = rect;
    draw.nmcd.dwItemSpec = item ? static_cast<uintptr_t>(item->command) : 0;
    draw.nmcd.uItemState = state;
    return platform::SendMessage(parent, WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
}

// The flat bar's buttons show a frame only under the mouse (raised) or while pressed (sunken), in the
// bar's colour scheme: white highlight, black shadow.
void CKXAxRTCToolbar::DrawButtonFrame(HDC hdc, const RECT& rect, bool pressed) {
    const COLORREF light = pressed ? RGB(0, 0, 0) : RGB(0xFF, 0xFF, 0xFF);
    const COLORREF dark = pressed ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0);
    FillSolidRect(hdc, {rect.left, rect.top, rect.right, rect.top + 1}, light);
    FillSolidRect(hdc, {rect.left, rect.top, rect.left + 1, rect.bottom}, light);
    // The right and bottom edges are drawn last and so own the two corners they share with the
    // light edges.
    FillSolidRect(hdc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, dark);
    FillSolidRect(hdc, {rect.right - 1, rect.top, rect.right, rect.bottom}, dark);
}

void CKXAxRTCToolbar::Paint() {
    platform::PAINTSTRUCT paint;
    platform::BeginPaint(m_hWnd, &paint);
    RECT client;
    platform::GetClientRect(m_hWnd, &client);
    // The background has the same colour that marks transparency in the images and fills behind
    // the labels, so their edges do not show.
    FillSolidRect(paint.hdc, client, kMaskColor);
    const LRESULT wants = CustomDraw(paint.hdc, CDDS_PREPAINT, client, nullptr, 0);
    const std::vector<RECT> rects = Layout(client.right - client.left);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        if (item.style == BTNS_SEP) continue;
        const RECT rect = rects[i];
        const int index = static_cast<int>(i);
        const UINT state = (index == m_pressed ? CDIS_SELECTED : 0) | (index == m_hot ? CDIS_HOT : 0);
        NMTBCUSTOMDRAW answer;
        // Items are announced only if the parent asked for it at the prepaint stage; otherwise
        // each button is drawn in the standard way.
        const LRESULT itemWants = wants & CDRF_NOTIFYITEMDRAW
                                      ? CustomDraw(paint.hdc, CDDS_ITEMPREPAINT, rect, &item, state, &answer)
                                      : 0;
        if (itemWants & CDRF_SKIPDEFAULT) continue;
        // While any button is pressed no other lights up. A checked button counts as down, and hot
        // tracking wins over the checked colour if the parent asked for it.
        const bool hot = index == m_hot && m_pressed < 0;
        const bool down = index == m_pressed || item.checked;
        if (hot && (itemWants & TBCDRF_HILITEHOTTRACK)) {
            FillSolidRect(paint.hdc, rect, answer.clrHighlightHotTrack);
        } else if (item.checked) {
            FillSolidRect(paint.hdc, rect, kCheckedColor);
        }
        if (down || hot) DrawButtonFrame(paint.hdc, rect, down);
        // Moves the image one pixel right and down, so that a button that is down looks pushed in.
        const int shift = down ? 1 : 0;
        if (item.image >= 0 && item.image < static_cast<int>(m_images.size()))
            DrawTransparentBitmap(paint.hdc, m_images[static_cast<size_t>(item.image)], rect.left + 3 + shift,
                                  rect.top + (rect.bottom - rect.top - kImageSize) / 2 + shift, kMaskColor);
        if (item.style == BTNS_DROPDOWN) {
            // The drop-down arrow, a small black triangle at the right of the button.
            const int cx = rect.right - kDropDownArrowWidth / 2 - 1;
            // The three rows are 5, 3 and 1 pixels wide: row 0 runs from cx - 2 up to cx + 3, row
            // 2 from cx up to cx + 1, the right end excluded.
            const int cy = (rect.top + rect.bottom) / 2;
            for (int row = 0; row < 3; ++row)
                FillSolidRect(paint.hdc, {cx - 2 + row, cy - 1 + row, cx + 3 - row, cy + row}, RGB(0, 0, 0));
        }
    }
    if (wants & CDRF_NOTIFYPOSTPAINT) CustomDraw(paint.hdc, CDDS_POSTPAINT, client, nullptr, 0);
    platform::EndPaint(m_hWnd, &paint);
}

// Serves both the labels, which ask through LabelProc, and the owner-drawn buttons, which ask
// through the system. The control id tells them apart: a label's text is set right, next to its
// control, and a button's caption is centred on a framed face.
void CKXAxRTCToolbar::DrawItem(const DRAWITEMSTRUCT& item) {
    HDC hdc = item.hDC;
    if (!hdc) return;
    std::u16string text = platform::GetWindowText(item.hwndItem);
    // Longer captions are cut without an ellipsis.
    if (text.size() > kDrawnTextLength) text.resize(kDrawnTextLength);
    RECT rect = item.rcItem;
    FillSolidRect(hdc, rect, kMaskColor);
    // AddEdit repeats this inset in its own sum; a change here has to be made there too.
    rect.top += 2;
    rect.bottom -= 2;
    platform::SetBkMode(hdc, TRANSPARENT);
    const bool button = static_cast<int>(item.CtlID) != -1;
    HGDIOBJ old = platform::SelectObject(hdc, button ? m_buttonFont : m_labelFont);
    if (button) {
        FillSolidRect(hdc, rect, RGB(0xDE, 0xDE, 0xDE));
        HBRUSH frame = platform::CreateSolidBrush(RGB(0x66, 0x66, 0x66));
        platform::FrameRect(hdc, &rect, frame);
        platform::DeleteObject(frame);
        if (item.itemState & ODS_FOCUS) {
            RECT focus{rect.left + 4, rect.top + 3, rect.right - 4, rect.bottom - 3};
            platform::DrawFocusRect(hdc, &focus);
        }
        platform::SetTextColor(hdc, platform::GetSysColor(COLOR_BTNTEXT));
        platform::DrawText(hdc, text, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    } else {
        platform::SetTextColor(hdc, platform::GetSysColor(COLOR_WINDOWTEXT));
        platform::DrawText(hdc, text, &rect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (old) platform::SelectObject(hdc, old);
}

// ---- Listener

bool CKXAxRTCMessageListener::Listen(HWND window) {
    // Letting go of an earlier window first keeps a listener on one window at a time.
    UnsubclassObjectWindow();
    return SubclassObjectWindow(window);
}

bool CKXAxRTCMessageListener::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                                   LRESULT& result) {
    // False lets the control handle the message itself; for focus changes the owner's return value
    // decides.
    if (message != WM_SETFOCUS && message != WM_KILLFOCUS) return false;
    // The field may let go of this listener while it handles the change: nothing of it is read after.
    return m_owner.OnRTCFocusMessage(message, wParam, lParam, result);
}

namespace {

// Shared frame of both combo boxes: a pick-only list whose height of 200 covers the opened list as
// well. Gives null on failure, which both callers pass on.
HWND CreateFontCombo(HWND parent, HFONT font, DWORD extraStyle, int width, UINT id, int textLimit) {
    HWND combo = platform::CreateWindowEx(
        0, u"COMBOBOX", u"",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL | extraStyle, 0,
        0, width, 200, parent, id);
    if (!combo) {
        KX_ASSERT_FAILED_MSG(u"Unable to create a font combo box!");
        return nullptr;
    }
    platform::SendMessage(combo, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    platform::SendMessage(combo, CB_LIMITTEXT, static_cast<WPARAM>(textLimit), 0);
    return combo;
}

}  // namespace

HWND CreateFontSizeCombo(HWND parent, HFONT font) {
    HWND combo = CreateFontCombo(parent, font, 0, 40, kFontSizeComboId, 4);
    if (!combo) return nullptr;
    // Listed in numeric order, which lasts because this combo is not sorted; sorting as text would
    // put 8 behind 36.
    for (const char16_t* size : {u"8", u"10", u"12", u"14", u"18", u"24", u"36"})
        platform::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
    // The start index -1 searches from the top, and 10 is the only entry that begins with these
    // characters.
    platform::SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"10"));
    return combo;
}

HWND CreateFontNameCombo(HWND parent, HFONT font) {
    HWND combo = CreateFontCombo(parent, font, CBS_SORT, 115, kFontNameComboId, 32);
    if (!combo) return nullptr;
    // A family listed under several names or character sets is offered once.
    std::set<std::u16string> added;
    for (const std::u16string& family : platform::InstalledFontFamilies())
        if (added.insert(family).second)
            platform::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(family.c_str()));
    // Looked up after all families are in, since sorting moves entries as they are added. If Arial
    // is not installed the search gives -1, and selecting -1 leaves the box without a choice.
    const LRESULT arial = platform::SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(u"Arial"));
    platform::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(arial), 0);
    return combo;
}
