// The file list of a drop (CF_HDROP): a global memory block that starts with a DROPFILES header, whose
// pFiles is the offset of the names; each name ends with a NUL and an empty name ends the list. The names
// are UTF-16 when fWide is set, else text in the ANSI code page. The shell makes such blocks when files
// are dragged out of it; the receiver reads them with DragQueryFile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/geometry.h"
#include "platform/base/hresult.h"
#include "platform/ole/global_memory.h"

struct DROPFILES {
    DWORD pFiles = 0;  // offset of the first name from the start of the block
    POINT pt;          // the drop point
    int32_t fNC = 0;   // the point lies in the non-client area
    int32_t fWide = 0;
};
static_assert(sizeof(DROPFILES) == 20 && offsetof(DROPFILES, fWide) == 16);

using HDROP = HGLOBAL;

// Asks for everything the list holds, in DragQueryFile's index.
constexpr uint32_t kDragQueryFileCount = 0xFFFFFFFF;

namespace platform {

// With kDragQueryFileCount: the number of names. Otherwise name `index`: with a null buffer its length in
// characters; else it is copied, cut to `size` - 1 characters and NUL-terminated, and the answer is the
// number of characters copied. Only what lies inside the block is read: a header that does not fit, an
// offset past the end, or a last name without its NUL ends the list there. 0 for a stale handle, an
// index past the end, or a size of 0.
uint32_t DragQueryFile(HDROP drop, uint32_t index, char16_t* buffer, uint32_t size);

}  // namespace platform
