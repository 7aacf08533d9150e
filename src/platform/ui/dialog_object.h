// The object a dialog procedure serves, found by the dialog's handle in a table of the platform's rather
// than in the dialog's DWL_USER slot, which any code holding the handle may read or overwrite: a hooked
// or foreign window procedure that writes the slot cannot turn the dialog's messages onto another object.
#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/window_state.h"
#include "platform/ui/wintypes.h"

namespace platform {

template <typename Dialog>
class DialogObject {
public:
    // The object for this message of the dialog: the creation parameter of DialogBoxParam from
    // WM_INITDIALOG on, forgotten after WM_NCDESTROY; null before and after, and for a handle that was
    // never this kind of dialog.
    static Dialog* Route(HWND dialog, UINT message, LPARAM lParam) {
        if (message == WM_INITDIALOG) Table().Set(dialog, reinterpret_cast<Dialog*>(lParam));
        Dialog* object = Table().Get(dialog);
        if (message == WM_NCDESTROY) Table().Erase(dialog);
        return object;
    }

    // The object of a dialog whose messages it serves; null when it has none.
    static Dialog* Of(HWND dialog) { return dialog ? Table().Get(dialog) : nullptr; }

private:
    static WindowStateTable<Dialog*>& Table() {
        static WindowStateTable<Dialog*> table;
        return table;
    }
};

}  // namespace platform
