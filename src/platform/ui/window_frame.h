// Inside the window system: a window's frame, the non-client area around its client area. Its styles lay
// it out (WM_NCCALCSIZE of DefWindowProc keeps the client area inside it) and DefWindowProc draws it on
// WM_NCPAINT as the platform's windows look: a line border, a raised dialog or sizing frame, a caption bar
// with the window's text and, for a window with a system menu, its close button, sunken client and static
// edges, and the window's own scroll bars. A press and release on the close button closes the window
// (WM_SYSCOMMAND SC_CLOSE), unless its system menu greys the close item.
#pragma once

#include <optional>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/wintypes.h"

namespace platform::detail {

struct FrameLayout {
    enum class Border { None, Line, Dialog, Sizing };
    Border border = Border::None;
    RECT outer;                       // the whole window, (0, 0) at its top left
    RECT inBorder;                    // inside the border: the caption, the edges and what they hold
    std::optional<RECT> caption;      // the caption bar
    std::optional<RECT> closeButton;  // in the caption, for a window with a system menu
    RECT edges;                       // below the caption: the static and client edges run round this
    bool staticEdge = false;          // a one-pixel sunken ring, outside the client edge
    bool clientEdge = false;          // a two-pixel sunken ring
    std::optional<RECT> verticalBar;
    std::optional<RECT> horizontalBar;
    std::optional<RECT> corner;  // where both bars meet
    RECT client;
};

// The frame of a window of these styles and this size (in window coordinates). Nothing is wider than the
// window: the parts of a window too small for its frame are empty.
FrameLayout LayOutFrame(DWORD style, DWORD exStyle, int width, int height);

// The font of caption texts: the bold face of the interface font.
LOGFONT CaptionFont();

// WM_NCPAINT of DefWindowProc: draws the window's frame as its styles lay it out.
void PaintFrame(HWND hwnd);
// The close button of the window's caption, on the screen; nullopt when it has none.
std::optional<RECT> CloseButtonOnScreen(HWND hwnd);

}  // namespace platform::detail
