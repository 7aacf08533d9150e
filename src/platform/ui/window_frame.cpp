/*
 * Works out where the parts of a window's non-client area lie and draws them. LayOutFrame turns
 * styles and a size into rectangles counted from the window's top left; the painting and the close
 * button lookup both run it afresh, so the drawn button and the reported one agree without a
 * stored layout. PaintFrame copies the window's state under the window system's mutex, then draws
 * from the copy with the mutex released. A window without a parent gets neither frame nor button
 * here.
 */
#include "platform/ui/window_frame.h"

#include <algorithm>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/ui/backend.h"
#include "platform/ui/listbox.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "platform/ui/window_system.h"

namespace platform::detail {
namespace {

// The rectangle with each side moved in (a negative amount moves it out), never turned inside out.
RECT Inset(const RECT& rect, int left, int top, int right, int bottom) {
    RECT inner{rect.left + left, rect.top + top, rect.right - right, rect.bottom - bottom};
    // Sides that cross collapse onto the moved left or top: a width of 3 from 0 with 2 off each
    // side gives left 2 and right 1, and right becomes 2, an empty rectangle.
    inner.right = std::max(inner.left, inner.right);
    inner.bottom = std::max(inner.top, inner.bottom);
    return inner;
}

SCROLLINFO InfoOf(const OwnScrollBar& bar) {
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    info.nMin = bar.min;
    info.nMax = bar.max;
    info.nPage = bar.page;
    info.nPos = bar.pos;
    return info;
}

// The caption's close button: a raised button with a cross, greyed while the window may not be closed.
void DrawCloseButton(HDC hdc, const RECT& button, bool enabled) {
    RECT face = button;
    FillRect(hdc, &face, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(hdc, &face, EDGE_RAISED, BF_RECT);
    // Keeps 4 pixels free on each shorter side: a 16 by 14 button gives a cross of 6, starting 5
    // in and 4 down. Below 2 the button stays blank.
    const int size = std::min(Width(button), Height(button)) - 8;
    if (size < 2) return;
    const int left = button.left + (Width(button) - size) / 2;
    const int top = button.top + (Height(button) - size) / 2;
    const auto cross = [&](int dx, int dy, COLORREF color) {
        // Declared before the selection and so destroyed after it: the selection ends before the
        // pen it uses is deleted.
        UniqueGdiObject<HPEN> pen(CreatePen(PS_SOLID, 2, color));
        ScopedSelectObject select(hdc, pen.get());
        MoveToEx(hdc, left + dx, top + dy, nullptr);
        LineTo(hdc, left + dx + size, top + dy + size);
        MoveToEx(hdc, left + dx + size, top + dy, nullptr);
        LineTo(hdc, left + dx, top + dy + size);
    };
    // A greyed cross is etched: white below and right of a grey one.
    if (!enabled) cross(1, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    cross(0, 0, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

void DrawCaptionText(HDC hdc, const RECT& caption, const std::u16string& text, bool rightToLeft) {
    if (text.empty()) return;
    const LOGFONT face = CaptionFont();
    UniqueGdiObject<HFONT> font(CreateFontIndirect(&face));
    ScopedSelectObject select(hdc, font.get());
    // The caller has already filled the bar; an opaque background would paint boxes over it.
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT area = Inset(caption, 4, 0, 4, 0);
    DrawText(hdc, text, &area,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (rightToLeft ? DT_RIGHT | DT_RTLREADING : DT_LEFT));
}

}  // namespace

// Takes the stock interface font's description and changes just the weight, to 700 (bold), so face
// and size follow that font.
LOGFONT CaptionFont() {
    LOGFONT face;
    GetObject(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), &face);
    face.lfWeight = 700;
    return face;
}

// Works from the outside in, each stage taking its part from what the last one left. It takes
// styles and a size rather than a window because PaintFrame calls it without the mutex and
// CloseButtonOnScreen with it held.
FrameLayout LayOutFrame(DWORD style, DWORD exStyle, int width, int height) {
    const WindowSystemBackend& backend = CurrentBackend();
    FrameLayout frame;
    frame.outer = RECT{0, 0, std::max(0, width), std::max(0, height)};
    int bx = 0, by = 0;
    // The first match wins. WS_CAPTION includes WS_DLGFRAME and WS_BORDER, so a captioned window
    // without WS_THICKFRAME gets the dialog border, not the line.
    if (style & WS_THICKFRAME) {
        frame.border = FrameLayout::Border::Sizing;
        bx = backend.SystemMetric(SM_CXFRAME);
        by = backend.SystemMetric(SM_CYFRAME);
    } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
        frame.border = FrameLayout::Border::Dialog;
        bx = backend.SystemMetric(SM_CXDLGFRAME);
        by = backend.SystemMetric(SM_CYDLGFRAME);
    } else if (style & WS_BORDER) {
        frame.border = FrameLayout::Border::Line;
        bx = backend.SystemMetric(SM_CXBORDER);
        by = backend.SystemMetric(SM_CYBORDER);
    }
    frame.inBorder = Inset(frame.outer, bx, by, bx, by);
    frame.edges = frame.inBorder;
    // WS_CAPTION is two bits and both must be set; a plain nonzero test would give a caption to a
    // window with just WS_BORDER.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const int captionHeight = std::min(backend.SystemMetric(SM_CYCAPTION),
                                           static_cast<int>(frame.inBorder.bottom - frame.inBorder.top));
        frame.caption = RECT{frame.inBorder.left, frame.inBorder.top, frame.inBorder.right,
                             frame.inBorder.top + captionHeight};
        frame.edges = Inset(frame.inBorder, 0, captionHeight, 0, 0);
        // The close button sits 2 pixels inside the caption's end, as tall as the caption leaves and a
        // little wider; on the left in a mirrored window.
        const int buttonHeight = captionHeight - 4;
        const int buttonWidth = buttonHeight + 2;
        // A caption 18 high makes the button 14 high and 16 wide, and needs a width of at least
        // 20; if it ends at 200, the button runs from 182 to 198. A caption 4 high or less has no
        // room for one.
        if ((style & WS_SYSMENU) && buttonHeight > 0 && Width(*frame.caption) >= buttonWidth + 4) {
            const int top = frame.caption->top + 2;
            frame.closeButton = (exStyle & WS_EX_LAYOUTRTL)
                                    ? RECT{frame.caption->left + 2, top,
                                           frame.caption->left + 2 + buttonWidth, top + buttonHeight}
                                    : RECT{frame.caption->right - 2 - buttonWidth, top,
                                           frame.caption->right - 2, top + buttonHeight};
        }
    }
    RECT inside = frame.edges;
    if (exStyle & WS_EX_STATICEDGE) {
        frame.staticEdge = true;
        inside = Inset(inside, 1, 1, 1, 1);
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        frame.clientEdge = true;
        inside = Inset(inside, 2, 2, 2, 2);
    }
    frame.client = inside;
    if (style & WS_VSCROLL) {
        const int bar = std::min(backend.SystemMetric(SM_CXVSCROLL),
                                 static_cast<int>(frame.client.right - frame.client.left));
        // Either flag alone puts the bar on the left and both together cancel out, so a mirrored
        // window with WS_EX_LEFTSCROLLBAR has it on the right.
        const bool onLeft = ((exStyle & WS_EX_LAYOUTRTL) != 0) != ((exStyle & WS_EX_LEFTSCROLLBAR) != 0);
        if (onLeft) {
            frame.verticalBar = RECT{inside.left, inside.top, inside.left + bar, inside.bottom};
            frame.client.left += bar;
        } else {
            frame.verticalBar = RECT{inside.right - bar, inside.top, inside.right, inside.bottom};
            frame.client.right -= bar;
        }
    }
    if (style & WS_HSCROLL) {
        const int bar = std::min(backend.SystemMetric(SM_CYHSCROLL),
                                 static_cast<int>(frame.client.bottom - frame.client.top));
        frame.horizontalBar =
            RECT{frame.client.left, frame.client.bottom - bar, frame.client.right, frame.client.bottom};
        frame.client.bottom -= bar;
        if (frame.verticalBar) {
            // The vertical bar was laid out at full height and must be shortened before the corner
            // is taken from its bottom. In a 100 by 80 area with bars of 16, the vertical one on
            // the right, the corner runs from (84, 64) to (100, 80).
            frame.verticalBar->bottom -= bar;
            frame.corner = RECT{frame.verticalBar->left, frame.verticalBar->bottom, frame.verticalBar->right,
                                frame.verticalBar->bottom + bar};
        }
    }
    return frame;
}

void PaintFrame(HWND hwnd) {
    DWORD style = 0, exStyle = 0;
    RECT outer;
    std::u16string text;
    OwnScrollBar bars[2];
    bool closable = true;
    {
        // All the window state that the drawing needs is copied in this block; the lock ends with
        // it because GetWindowDC below locks the window system itself.
        std::lock_guard guard(WindowSystem::Get().mutex);
        const Window* window = WindowSystem::Get().Find(hwnd);
        if (!window || !window->parent) return;
        style = window->style;
        exStyle = window->exStyle;
        outer = ScreenWindowRectLocked(*window);
        text = window->text;
        std::copy(std::begin(window->bars), std::end(window->bars), std::begin(bars));
        closable = ClosableLocked(*window);
    }
    const FrameLayout frame = LayOutFrame(style, exStyle, Width(outer), Height(outer));
    // The client area fills the window, so there is no frame; leaving here also spares GetWindowDC
    // from making a frame surface.
    if (frame.client == frame.outer) return;
    HDC hdc = GetWindowDC(hwnd);
    if (!hdc) return;
    RECT ring = frame.outer;
    switch (frame.border) {
        case FrameLayout::Border::None:
            break;
        case FrameLayout::Border::Line:
            FrameRect(hdc, &ring, GetSysColorBrush(COLOR_WINDOWFRAME));
            break;
        case FrameLayout::Border::Dialog:
        case FrameLayout::Border::Sizing: {
            // The band between the window's edge and what the border holds, not the whole window.
            const HBRUSH face = GetSysColorBrush(
                frame.border == FrameLayout::Border::Sizing ? COLOR_ACTIVEBORDER : COLOR_BTNFACE);
            const RECT& inner = frame.inBorder;
            // The side bands fit between the full-width top and bottom ones: a border of 3 on a
            // 100 by 60 window gives sides from 3 to 57.
            const RECT bands[] = {{ring.left, ring.top, ring.right, inner.top},
                                  {ring.left, inner.bottom, ring.right, ring.bottom},
                                  {ring.left, inner.top, inner.left, inner.bottom},
                                  {inner.right, inner.top, ring.right, inner.bottom}};
            for (const RECT& band : bands)
                FillRect(hdc, &band, face);
            DrawEdge(hdc, &ring, EDGE_RAISED, BF_RECT);
            break;
        }
    }
    if (frame.caption) {
        FillRect(hdc, &*frame.caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
        // The text leaves the close button its room.
        RECT textArea = *frame.caption;
        if (frame.closeButton) {
            if (exStyle & WS_EX_LAYOUTRTL)
                textArea.left = frame.closeButton->right + 2;
            else
                textArea.right = frame.closeButton->left - 2;
        }
        DrawCaptionText(hdc, textArea, text, (exStyle & WS_EX_LAYOUTRTL) != 0);
        if (frame.closeButton) DrawCloseButton(hdc, *frame.closeButton, closable);
    }
    RECT edges = frame.edges;
    if (frame.staticEdge) {
        DrawEdge(hdc, &edges, BDR_SUNKENOUTER, BF_RECT);
        // DrawEdge leaves the rectangle as it is without BF_ADJUST, so this repeats the one-pixel
        // step of LayOutFrame to reach the client edge.
        edges = Inset(edges, 1, 1, 1, 1);
    }
    if (frame.clientEdge) DrawEdge(hdc, &edges, EDGE_SUNKEN, BF_RECT);
    if (frame.verticalBar) DrawScrollBar(hdc, *frame.verticalBar, true, InfoOf(bars[SB_VERT]));
    if (frame.horizontalBar) DrawScrollBar(hdc, *frame.horizontalBar, false, InfoOf(bars[SB_HORZ]));
    if (frame.corner) FillRect(hdc, &*frame.corner, GetSysColorBrush(COLOR_BTNFACE));
    ReleaseDC(hwnd, hdc);
}

// Reads styles and position under one lock, so they belong to the same moment. A greyed button is
// reported too, since ClosableLocked is not asked.
std::optional<RECT> CloseButtonOnScreen(HWND hwnd) {
    std::lock_guard guard(WindowSystem::Get().mutex);
    const Window* window = WindowSystem::Get().Find(hwnd);
    if (!window || !window->parent) return std::nullopt;
    const RECT outer = ScreenWindowRectLocked(*window);
    const FrameLayout frame = LayOutFrame(window->style, window->exStyle, Width(outer), Height(outer));
    if (!frame.closeButton) return std::nullopt;
    return RECT{outer.left + frame.closeButton->left, outer.top + frame.closeButton->top,
                outer.left + frame.closeButton->right, outer.top + frame.closeButton->bottom};
}

}  // namespace platform::detail

namespace platform {

// On false `*screen` keeps its old value; a null `screen` gives false even when there is a button.
bool GetCloseButtonRect(HWND hwnd, RECT* screen) {
    const std::optional<RECT> button = detail::CloseButtonOnScreen(hwnd);
    if (!button || !screen) return false;
    *screen = *button;
    return true;
}

}  // namespace platform
