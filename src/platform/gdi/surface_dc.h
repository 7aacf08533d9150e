// Device contexts on pixels that another part of the platform owns: the window system gives each
// window a surface and hands out contexts on it for painting (BeginPaint) and for drawing at other times
// (GetDC). DeleteDC releases such a context and leaves the surface alone.
#pragma once

#include <memory>
#include <optional>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"
#include "platform/gdi/recording.h"

namespace platform {

struct SurfaceContextOptions {
    std::shared_ptr<Bitmap> surface;
    DWORD layout = 0;               // LAYOUT_RTL for a mirrored window
    std::optional<RECT> paintArea;  // in surface pixels: nothing outside is drawn, whatever the clip
    std::shared_ptr<DrawingRecorder> recorder;
};

HDC CreateSurfaceDC(const SurfaceContextOptions& options);

}  // namespace platform
