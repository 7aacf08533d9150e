// The state that all command managers of the process share: the registry of managers by thread, the busy
// count with its hold, the barcode keys and collection, and the popup capture stack, each with its lock.
// Internal to the command manager's source files.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/ui/wintypes.h"

class CKXCoCommandManager;

namespace cmdmgr_detail {

inline constexpr size_t kRegistrySlots = 1024;
inline constexpr size_t kCaptureStackSize = 16;

// Modifier bits of the key filter and the accelerator map.
inline constexpr int kCtrlBit = 1;
inline constexpr int kShiftBit = 2;
inline constexpr int kAltBit = 4;

struct Registry {
    // The innermost lock: held only while these fields are read or written, never across a call out.
    std::recursive_mutex lock;
    std::array<std::pair<uint32_t, CKXCoCommandManager*>, kRegistrySlots> slots{};
    int32_t busyCount = 0;
    int32_t heldCount = 0;
    bool hold = false;
    uint32_t instanceCount = 0;
    HWND menuWindow = nullptr;
    // The managers that a newer manager of their thread took the thread from, and those enabled while
    // another held it: each takes the thread back when the one that holds it goes, the newest first.
    std::vector<std::pair<uint32_t, CKXCoCommandManager*>> waiting;
};

struct Barcode {
    std::recursive_mutex lock;
    UINT beginKey = 0;
    int beginBits = 0;
    UINT endKey = 0;
    int endBits = 0;
    bool capturing = false;
    std::u16string text;
    platform::ComPtr<IDispatch> toolbar;
    std::u16string callbackMethod;
};

struct CaptureStack {
    std::mutex lock;
    std::array<HWND, kCaptureStackSize> windows{};
    size_t count = 0;
};

// The applet the user works in as the application is asked whether its view may be left: the question
// deactivates it, and it is active again when the user stays on the view after all (the question was
// answered no, or what asked it keeps the view on show).
class ActiveAppletKeeper {
public:
    explicit ActiveAppletKeeper(IKXApp* application);
    ActiveAppletKeeper(const ActiveAppletKeeper&) = delete;
    ActiveAppletKeeper& operator=(const ActiveAppletKeeper&) = delete;

    // Unless another view is on show or another applet became active meanwhile.
    void Restore();

private:
    platform::ComPtr<IKXApp> application_;
    platform::ComPtr<IKXView> view_;
    std::u16string applet_;
};

Registry& TheRegistry();
Barcode& TheBarcode();
CaptureStack& TheCaptureStack();

// Whether a popup's WM_KEYDOWN of Backspace was just dispatched by the hook.
inline std::atomic<bool> g_backspaceDispatched{false};
// The key presses the hooks have held back because the client was busy.
inline std::atomic<uint64_t> g_keysHeldBackWhileBusy{0};
// The key presses and characters that reached an enabled manager's hook.
inline std::atomic<uint64_t> g_keysSeenByManagers{0};

}  // namespace cmdmgr_detail
