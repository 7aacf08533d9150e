// What windows draw into. Every window has a surface of its own, a bitmap as large as its client area,
// made on first use and kept (resized with the window) until the window is destroyed. Paints and GetDC
// draw into it; SnapshotWindow puts a window's surface and those of its visible children together, so
// that a test or a person can look at a control as it was last drawn.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/recording.h"
#include "platform/ui/wintypes.h"

namespace platform {

// A context on the window's client area for drawing outside a paint; ReleaseDC (or DeleteDC) gives it
// back. A right-to-left window's context is mirrored (LAYOUT_RTL).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

// The window's client area as last drawn, with its visible children drawn over it where they lie;
// nothing for a stale handle. It does not paint: pump the queue or call UpdateWindow first.
std::optional<Bitmap> SnapshotWindow(HWND hwnd);
bool WriteWindowToPng(HWND hwnd, const std::filesystem::path& path);
// The whole window as last drawn: its frame (what WM_NCPAINT drew of its non-client area: borders, caption,
// scroll bars) with its client area and children over it, at the size of its window rectangle. A
// child's frame shows in both pictures wherever the child itself does.
std::optional<Bitmap> SnapshotWholeWindow(HWND hwnd);

// A context on the whole window, its frame included, (0, 0) at the window's top left, for drawing the
// non-client area (WM_NCPAINT). ReleaseDC gives it back.
HDC GetWindowDC(HWND hwnd);

// Makes every context on the window's surface record its calls into the recorder (memory contexts made
// from them too), until the window is destroyed or null is given.
void RecordWindowDrawing(HWND hwnd, std::shared_ptr<DrawingRecorder> recorder);

namespace detail {
// A context on the window's surface; with a paint area, nothing outside it is drawn.
HDC CreateWindowDC(HWND hwnd, const RECT* paintArea);
// WM_PRINT as DefWindowProc does it: with PRF_CLIENT the window paints itself afresh (hidden or not,
// unless PRF_CHECKVISIBLE) and its client area, with PRF_CHILDREN its visible children's too, is copied
// into the context at (0, 0).
void PrintWindow(HWND hwnd, HDC hdc, UINT flags);
}  // namespace detail

}  // namespace platform
