// Inside the drawing layer: the objects behind the handles and the state of a device context.
#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"
#include "platform/gdi/recording.h"

namespace platform::detail {

struct PenData {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct BrushData {
    UINT style = BS_SOLID;
    COLORREF color = 0;
};

struct RegionData {
    RECT rect;
};

struct GdiObject {
    std::variant<std::shared_ptr<Bitmap>, LOGFONT, PenData, BrushData, RegionData> data;
    bool stock = false;
    HDC selectedInto = nullptr;  // a bitmap's memory context
};

std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);

struct DcState {
    HBITMAP bitmap = nullptr;
    HFONT font = nullptr;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    // What the handles stood for when selected, so that deleting a selected object changes nothing.
    std::shared_ptr<Bitmap> surface;
    LOGFONT fontData;
    PenData penData;
    BrushData brushData;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    POINT position;
    std::optional<RECT> clip;  // device coordinates
    DWORD layout = 0;
};

struct DeviceContext {
    bool memory = true;
    DcState state;
    std::vector<DcState> saved;
    std::optional<RECT> paintArea;  // device coordinates
    std::shared_ptr<DrawingRecorder> recorder;

    Bitmap& surface() const { return *state.surface; }
    bool mirrored() const { return state.layout & LAYOUT_RTL; }
    // From the caller's coordinates to the bitmap's, and back.
    RECT ToDevice(const RECT& logical) const;
    RECT ToLogical(const RECT& device) const { return ToDevice(device); }
    // Where drawing may go, in device coordinates.
    RECT DeviceClip() const;
    void Record(DrawOperation operation) const {
        if (recorder) recorder->Add(std::move(operation));
    }
    // Whether an operation is worth building: most contexts record nothing.
    bool Recording() const { return recorder != nullptr; }
};

std::shared_ptr<DeviceContext> FindDC(HDC hdc);

// Fills a device rectangle within the clip.
void FillDevice(DeviceContext& dc, const RECT& device, uint32_t pixel);
uint32_t SystemColorPixel(int index);

}  // namespace platform::detail
