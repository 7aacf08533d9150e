// What the field controls of a process share, and small helpers of the field control's source files.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "fieldctrl/genctrl.h"
#include "platform/kernel/file_mapping.h"
#include "platform/ui/wintypes.h"

namespace fieldctrl_detail {

struct SharedState {
    bool eventsEnabled = true;
    // The child window of the field that last refused to lose the focus.
    HWND refocusMarker = nullptr;
    // The field whose child last lost the focus; compared, never called.
    const CKXJGenCtrl* lastBlurred = nullptr;
    bool tabPressed = false;
    bool selectAllOnce = false;
    std::u16string userAgent;
    UINT acceleratorMessage = 0;
    UINT captureMessage = 0;
    // Button bitmaps by resource id, loaded once and never deleted.
    std::map<int, HBITMAP> buttonBitmaps;
    bool sharedSetHandled = false;
    size_t sharedSetSize = 0;
    // The shared UI property section, published or taken, kept while the process runs: a change of view
    // drops every field before it makes the next view's, and the section would otherwise be unmapped,
    // removed and made again (a system call and a page fault each) at every change.
    std::shared_ptr<platform::FileMapping> sharedSection;
};

SharedState& Shared();

// Posted to the control window to take the focus back after a refused blur.
inline constexpr UINT kRefocusMessage = 0x8000 + 0x4B01;

UINT AcceleratorMessage();
UINT CaptureMessage();

// Wave-dash mapping of text going into and coming out of the child windows.
std::u16string ToWindowText(std::u16string text);
std::u16string FromWindowText(std::u16string text);

bool IsCheckOrRadio(int32_t type);
bool HasPopupControl(int32_t type);
std::u16string Trim(std::u16string_view text);

}  // namespace fieldctrl_detail

// Clears the process-wide events-enabled flag for a scope and puts back what it was.
struct CKXJGenCtrl::EventsOff {
    EventsOff() : previous(fieldctrl_detail::Shared().eventsEnabled) {
        fieldctrl_detail::Shared().eventsEnabled = false;
    }
    ~EventsOff() { fieldctrl_detail::Shared().eventsEnabled = previous; }
    EventsOff(const EventsOff&) = delete;
    EventsOff& operator=(const EventsOff&) = delete;
    bool previous;
};
