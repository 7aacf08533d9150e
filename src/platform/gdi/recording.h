// What a device context drew, call by call, for tests that check what a control drew as well as the
// pixels: each call with its arguments in the caller's (logical) coordinates and the state it drew with.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform {

struct DrawOperation {
    // "FillRect", "FrameRect", "Rectangle", "LineTo", "SetPixel", "DrawEdge", "DrawFocusRect", "BitBlt",
    // "StretchBlt", "PatBlt", "ExtTextOut", "DrawText", "DrawPicture".
    std::string call;
    RECT rect;                // the rectangle drawn into; for LineTo from (left, top) to (right, bottom)
    POINT point;              // ExtTextOut's reference point
    RECT source;              // the source rectangle of a copy
    COLORREF color = 0;       // fill, pen or text colour
    COLORREF background = 0;  // background colour of text
    int backgroundMode = 0;   // of text
    std::u16string text;      // as the caller gave it
    UINT flags = 0;  // DT_, ETO_ or BF_ flags; the edge (BDR_) in `extra`; the raster operation of a copy
    UINT extra = 0;
    int penWidth = 0;
    LOGFONT font;  // of text
};

class DrawingRecorder {
public:
    void Add(DrawOperation operation) {
        std::lock_guard guard(mutex_);
        operations_.push_back(std::move(operation));
    }
    std::vector<DrawOperation> Operations() const {
        std::lock_guard guard(mutex_);
        return operations_;
    }
    // The recorded calls of one kind, in order.
    std::vector<DrawOperation> Calls(std::string_view call) const {
        std::lock_guard guard(mutex_);
        std::vector<DrawOperation> found;
        for (const DrawOperation& operation : operations_)
            if (operation.call == call) found.push_back(operation);
        return found;
    }
    void Clear() {
        std::lock_guard guard(mutex_);
        operations_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<DrawOperation> operations_;
};

}  // namespace platform
