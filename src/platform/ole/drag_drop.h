// OLE drag and drop. A window that accepts drops registers a drop target for itself (RegisterDragDrop);
// a drag source hands a data object to DoDragDrop, which runs a modal loop over the thread's mouse and
// keyboard input until the source ends the drag. At each step it asks the source whether to go on
// (QueryContinueDrag: Escape was pressed, which buttons and keys are held), tells the target under the
// mouse that the drag entered, moved over or left it (the target registered for the window under the
// point or, failing that, for the nearest of its parents), and lets the source show the effect the target
// offers (GiveFeedback). A drop hands the data object to the target's Drop.
//
// The loop takes the input that reaches the thread's queue, as a test driver or a display back end feeds
// it; when none is left it asks the window system's back end for more (AwaitDragInput), and a drag that
// gets no more input is cancelled. Targets of windows of other threads are not called.
#pragma once

#include <cstdint>

#include "platform/base/geometry.h"
#include "platform/base/hresult.h"
#include "platform/com/unknown.h"
#include "platform/ole/data_object.h"
#include "platform/ui/wintypes.h"

// Drop effects.
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

// The Alt key in a drag's key state, beside the MK_ flags of the mouse messages.
constexpr DWORD MK_ALT = 0x0020;

struct IDropSource : platform::Interface<IUnknown, "{00000121-0000-0000-C000-000000000046}"> {
    // S_OK to go on, DRAGDROP_S_DROP to drop where the mouse is, DRAGDROP_S_CANCEL to give up.
    virtual HRESULT QueryContinueDrag(bool escapePressed, DWORD keyState) = 0;
    // DRAGDROP_S_USEDEFAULTCURSORS lets the loop show the cursor of the effect.
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

// Points are in screen coordinates; `effect` brings the effects the source allows and takes back the one
// the target would apply.
struct IDropTarget : platform::Interface<IUnknown, "{00000122-0000-0000-C000-000000000046}"> {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) = 0;
};

namespace platform {

// Registers `target` (with a reference added) as the drop target of the window. DRAGDROP_E_INVALIDHWND
// for a window that is not there, DRAGDROP_E_ALREADYREGISTERED when it has a target already.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
// Releases the window's target; DRAGDROP_E_NOTREGISTERED when it has none. A destroyed window keeps its
// registration until it is revoked.
HRESULT RevokeDragDrop(HWND hwnd);

// Runs the drag of `data` to its end. DRAGDROP_S_DROP with the target's effect (DROPEFFECT_NONE when
// nothing took the data), DRAGDROP_S_CANCEL when the source gave up or no more input came, or the error
// of the source or of the target's Drop. E_INVALIDARG for a missing argument.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect);

}  // namespace platform
