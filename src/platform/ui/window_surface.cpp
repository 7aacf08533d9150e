#include "platform/ui/window_surface.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/surface_dc.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_system.h"

namespace platform {
namespace {

using detail::WS;

// The window's surface at the size of its client area: a new one starts white, a resized one keeps what
// still fits.
std::shared_ptr<Bitmap> SurfaceLocked(detail::Window& window) {
    const RECT client = detail::ScreenClientRectLocked(window);
    const int width = Width(client), height = Height(client);
    if (window.surface && window.surface->width() == width && window.surface->height() == height)
        return window.surface;
    auto surface = std::make_shared<Bitmap>(width, height, Bitmap::Format::Color,
                                            PixelFromColor(GetSysColor(COLOR_WINDOW)));
    if (window.surface) {
        const int keepWidth = std::min(width, window.surface->width());
        for (int y = 0; y < std::min(height, window.surface->height()); ++y)
            std::copy_n(window.surface->row(y), keepWidth, surface->row(y));
    }
    window.surface = surface;
    return surface;
}

// The window's frame surface at the size of the whole window: a new one starts in the face colour.
std::shared_ptr<Bitmap> FrameSurfaceLocked(detail::Window& window) {
    const RECT outer = detail::ScreenWindowRectLocked(window);
    const int width = Width(outer), height = Height(outer);
    if (window.frameSurface && window.frameSurface->width() == width &&
        window.frameSurface->height() == height)
        return window.frameSurface;
    window.frameSurface = std::make_shared<Bitmap>(width, height, Bitmap::Format::Color,
                                                   PixelFromColor(GetSysColor(COLOR_BTNFACE)));
    return window.frameSurface;
}

// Copies the part of the picture that lies inside `visible` (target coordinates) to the target, the
// picture's top left at `origin`.
void CopyInto(const Bitmap& picture, Bitmap& target, POINT origin, RECT visible) {
    visible =
        IntersectRect(visible, {origin.x, origin.y, origin.x + picture.width(), origin.y + picture.height()});
    if (IsRectEmpty(visible)) return;
    for (int ty = visible.top; ty < visible.bottom; ++ty)
        std::copy(picture.row(ty - origin.y) + (visible.left - origin.x),
                  picture.row(ty - origin.y) + (visible.right - origin.x), target.row(ty) + visible.left);
}

// Draws the window's frame as last drawn into the target, the window's top left at `origin`, nothing
// outside `clip`: the non-client band only; the client area goes over it.
void ComposeFrameLocked(detail::Window& window, Bitmap& target, POINT origin, RECT clip) {
    const RECT& band = window.clientInsets;
    if (!window.frameSurface || (band.left == 0 && band.top == 0 && band.right == 0 && band.bottom == 0))
        return;
    if (window.region) clip = IntersectRect(clip, OffsetRect(*window.region, origin.x, origin.y));
    CopyInto(*window.frameSurface, target, origin, clip);
}

// Draws the window's surface and its visible children's into the target, the window's client origin at
// `origin`, nothing outside `clip` (target coordinates). As on a screen, a child shows only inside its
// parent's client area, and so inside every ancestor's: a child larger than its parent is cut off. A
// window's region cuts it and its children too.
void ComposeLocked(detail::Window& window, Bitmap& target, POINT origin, RECT clip) {
    const std::shared_ptr<Bitmap> surface = SurfaceLocked(window);
    RECT visible =
        IntersectRect(clip, {origin.x, origin.y, origin.x + surface->width(), origin.y + surface->height()});
    const RECT client = detail::ScreenClientRectLocked(window);
    if (window.region) {
        const RECT outer = detail::ScreenWindowRectLocked(window);
        visible = IntersectRect(visible, OffsetRect(*window.region, origin.x - (client.left - outer.left),
                                                    origin.y - (client.top - outer.top)));
    }
    if (IsRectEmpty(visible)) return;
    for (int ty = visible.top; ty < visible.bottom; ++ty)
        std::copy(surface->row(ty - origin.y) + (visible.left - origin.x),
                  surface->row(ty - origin.y) + (visible.right - origin.x), target.row(ty) + visible.left);
    // Children are kept top of the z-order first: draw from the bottom up, each with its frame.
    for (auto child = window.children.rbegin(); child != window.children.rend(); ++child) {
        if (!((*child)->style & WS_VISIBLE)) continue;
        const RECT outer = detail::ScreenWindowRectLocked(**child);
        ComposeFrameLocked(**child, target,
                           {origin.x + outer.left - client.left, origin.y + outer.top - client.top}, visible);
        const RECT area = detail::ScreenClientRectLocked(**child);
        ComposeLocked(**child, target, {origin.x + area.left - client.left, origin.y + area.top - client.top},
                      visible);
    }
}

// The window with its children composed into a new picture of its client area's size.
Bitmap ComposedLocked(detail::Window& window) {
    const RECT client = detail::ScreenClientRectLocked(window);
    Bitmap picture(Width(client), Height(client));
    ComposeLocked(window, picture, {0, 0}, {0, 0, picture.width(), picture.height()});
    return picture;
}

}  // namespace

namespace detail {

HDC CreateWindowDC(HWND hwnd, const RECT* paintArea) {
    SurfaceContextOptions options;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window || window->destroying) return nullptr;
        options.surface = SurfaceLocked(*window);
        options.recorder = window->recorder;
        options.layout = (window->exStyle & WS_EX_LAYOUTRTL) ? LAYOUT_RTL : 0;
    }
    if (paintArea) {
        // The update area is in client coordinates, which a mirrored window counts from its right edge.
        RECT area = *paintArea;
        if (options.layout & LAYOUT_RTL) {
            const int width = options.surface->width();
            area = {width - paintArea->right, paintArea->top, width - paintArea->left, paintArea->bottom};
        }
        options.paintArea = area;
    }
    return CreateSurfaceDC(options);
}

void PrintWindow(HWND hwnd, HDC hdc, UINT flags) {
    if (!(flags & PRF_CLIENT) || !IsWindow(hwnd)) return;
    if ((flags & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return;
    // The window paints itself afresh, hidden or not, as it would into a printer's context.
    auto repaint = [flags](HWND window) {
        InvalidateRect(window, nullptr, flags & PRF_ERASEBKGND);
        SendMessage(window, WM_PAINT, 0, 0);
    };
    repaint(hwnd);
    if (flags & PRF_CHILDREN) {
        EnumChildWindows(hwnd, [&](HWND child) {
            if (IsWindowVisible(child)) repaint(child);
            return true;
        });
    }
    std::optional<Bitmap> content;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window) return;
        if (flags & PRF_CHILDREN) {
            content.emplace(ComposedLocked(*window));
        } else {
            content.emplace(*SurfaceLocked(*window));
        }
    }
    HBITMAP bitmap = CreateBitmapFrom(std::move(*content));
    UniqueDC source(CreateCompatibleDC(hdc));
    HGDIOBJ previous = SelectObject(source.get(), bitmap);
    BITMAP info;
    GetObject(bitmap, &info);
    BitBlt(hdc, 0, 0, info.bmWidth, info.bmHeight, source.get(), 0, 0, SRCCOPY);
    SelectObject(source.get(), previous);
    DeleteObject(bitmap);
}

}  // namespace detail

HDC GetDC(HWND hwnd) { return detail::CreateWindowDC(hwnd, nullptr); }

HDC GetWindowDC(HWND hwnd) {
    SurfaceContextOptions options;
    {
        std::lock_guard guard(WS().mutex);
        detail::Window* window = WS().Find(hwnd);
        if (!window || window->destroying || !window->parent) return nullptr;
        options.surface = FrameSurfaceLocked(*window);
    }
    return CreateSurfaceDC(options);
}

int ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc) ? 1 : 0; }

std::optional<Bitmap> SnapshotWindow(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    detail::Window* window = WS().Find(hwnd);
    if (!window) return std::nullopt;
    return ComposedLocked(*window);
}

std::optional<Bitmap> SnapshotWholeWindow(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    detail::Window* window = WS().Find(hwnd);
    if (!window) return std::nullopt;
    const RECT outer = detail::ScreenWindowRectLocked(*window);
    const RECT client = detail::ScreenClientRectLocked(*window);
    Bitmap picture(Width(outer), Height(outer));
    const RECT all{0, 0, picture.width(), picture.height()};
    ComposeFrameLocked(*window, picture, {0, 0}, all);
    ComposeLocked(*window, picture, {client.left - outer.left, client.top - outer.top}, all);
    return picture;
}

bool WriteWindowToPng(HWND hwnd, const std::filesystem::path& path) {
    const std::optional<Bitmap> snapshot = SnapshotWindow(hwnd);
    return snapshot && WritePng(*snapshot, path);
}

void RecordWindowDrawing(HWND hwnd, std::shared_ptr<DrawingRecorder> recorder) {
    std::lock_guard guard(WS().mutex);
    if (detail::Window* window = WS().Find(hwnd)) window->recorder = std::move(recorder);
}

}  // namespace platform
