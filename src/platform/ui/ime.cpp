/*
 * Keeps input method and keyboard layout state in memory. Each thread owns one InputContext, whose
 * address serves as its HIMC; a window uses it unless an association gives the window none. Calls
 * that take an HIMC check it with Valid first, so another thread's context is refused. Composed
 * text enters through StartImeComposition and leaves through ImmNotifyIME as WM_IME_CHAR messages.
 * The installed layouts are shared by all threads under a mutex, while the active layout belongs
 * to the thread.
 */
#include "platform/ui/ime.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_system.h"

namespace platform {

// Starts closed, and StartImeComposition refuses text until ImmSetOpenStatus opens it. The
// composition is the text not yet committed, in UTF-16 units.
struct InputContext {
    bool open = false;
    DWORD conversion = IME_CMODE_ALPHANUMERIC;
    DWORD sentence = IME_SMODE_NONE;
    std::u16string composition;
};

namespace {

// Installed from the start, and also the answer when the list has been set to nothing.
constexpr uint32_t kDefaultLayout = 0x0409;

struct Installed {
    std::mutex mutex;
    std::vector<uint32_t> layouts{kDefaultLayout};
};

Installed& InstalledLayouts() {
    static Installed installed;
    return installed;
}

// The user-interface thread's own input state; the input-method calls are made on that thread only.
struct ThreadInputMethods {
    InputContext context;
    // Windows given another context than the thread's, or none (null).
    std::unordered_map<HWND, HIMC> associations;
    // Empty until this thread activates a layout; until then the first installed one counts as
    // active.
    std::optional<uint32_t> activeLayout;
};

ThreadInputMethods& Thread() {
    thread_local ThreadInputMethods state;
    return state;
}

// Compares addresses without reading through the handle, so a stale or foreign one does no harm
// here. Null never matches.
InputContext* Valid(HIMC context) { return context == &Thread().context ? context : nullptr; }

// The handle is the layout number itself in pointer form and must never be dereferenced.
HKL ToHandle(uint32_t id) { return reinterpret_cast<HKL>(static_cast<uintptr_t>(id)); }
uint32_t FromHandle(HKL layout) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(layout)); }

bool IsInstalled(uint32_t id) {
    Installed& installed = InstalledLayouts();
    std::lock_guard lock(installed.mutex);
    return std::find(installed.layouts.begin(), installed.layouts.end(), id) != installed.layouts.end();
}

uint32_t FirstInstalled() {
    Installed& installed = InstalledLayouts();
    std::lock_guard lock(installed.mutex);
    return installed.layouts.empty() ? kDefaultLayout : installed.layouts.front();
}

// Eight hex digits, as layout names are written; nullopt for anything else.
std::optional<uint32_t> ParseLayoutName(std::u16string_view name) {
    // Exactly eight digits also means the number fits 32 bits without overflow.
    if (name.size() != 8) return std::nullopt;
    uint32_t id = 0;
    for (char16_t c : name) {
        uint32_t digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // For "00000409" the value is 0x40 after seven digits, then 0x40 * 16 + 9 = 0x409.
        id = id * 16 + digit;
    }
    return id;
}

}  // namespace

HIMC ImmGetContext(HWND hwnd) {
    ThreadInputMethods& thread = Thread();
    if (!hwnd || !IsWindow(hwnd)) {
        // A window that is gone loses its entry here, so a later window with the same handle value
        // does not inherit it from this point on.
        if (hwnd) thread.associations.erase(hwnd);
        return nullptr;
    }
    const auto found = thread.associations.find(hwnd);
    // The stored value may be null: that window has no input method.
    return found == thread.associations.end() ? &thread.context : found->second;
}

// Nothing is counted or freed; the answer only tells whether the handle is this thread's context.
bool ImmReleaseContext(HWND, HIMC context) { return Valid(context) != nullptr; }

HIMC ImmAssociateContext(HWND hwnd, HIMC context) {
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    const HIMC previous = ImmGetContext(hwnd);
    ThreadInputMethods& thread = Thread();
    // The thread's own context is the default, so it is expressed by having no entry. Any other
    // value is stored as null, which switches input methods off for the window.
    if (context == &thread.context)
        thread.associations.erase(hwnd);
    else
        thread.associations[hwnd] = Valid(context);
    return previous;
}

bool ImmGetOpenStatus(HIMC context) {
    const InputContext* valid = Valid(context);
    return valid && valid->open;
}

bool ImmSetOpenStatus(HIMC context, bool open) {
    InputContext* valid = Valid(context);
    if (!valid) return false;
    valid->open = open;
    // Closing throws the unfinished text away without sending it to a window.
    if (!open) valid->composition.clear();
    return true;
}

bool ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence) {
    const InputContext* valid = Valid(context);
    if (!valid) return false;
    if (conversion) *conversion = valid->conversion;
    if (sentence) *sentence = valid->sentence;
    return true;
}

bool ImmSetConversionStatus(HIMC context, DWORD conversion, DWORD sentence) {
    InputContext* valid = Valid(context);
    if (!valid) return false;
    valid->conversion = conversion;
    valid->sentence = sentence;
    return true;
}

int32_t ImmGetCompositionString(HIMC context, DWORD index, void* buffer, DWORD bufferBytes) {
    const InputContext* valid = Valid(context);
    if (!valid || index != GCS_COMPSTR) return -1;
    const auto bytes = static_cast<DWORD>(valid->composition.size() * sizeof(char16_t));
    // A buffer that is too small is left untouched, yet the size is still answered, so a caller
    // can ask with a null buffer first. Sizes are in bytes without a terminator: three units give
    // 6.
    if (buffer && bufferBytes >= bytes) std::memcpy(buffer, valid->composition.data(), bytes);
    return static_cast<int32_t>(bytes);
}

bool ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD) {
    InputContext* valid = Valid(context);
    if (!valid || action != NI_COMPOSITIONSTR) return false;
    if (index == CPS_COMPLETE) {
        // Taken out before anything is sent, because a handler of WM_IME_CHAR may read the
        // composition or start a new one.
        const std::u16string typed = std::move(valid->composition);
        valid->composition.clear();
        // The focus is read once, so the whole text goes to one window even if a handler moves the
        // focus. With no focus window the text is dropped and the call still succeeds.
        if (HWND focus = GetFocus())
            for (char16_t c : typed)
                SendMessage(focus, WM_IME_CHAR, c, 1);
        return true;
    }
    if (index == CPS_CANCEL) {
        valid->composition.clear();
        return true;
    }
    return false;
}

HKL GetKeyboardLayout(DWORD) {
    ThreadInputMethods& thread = Thread();
    // The fallback is not stored, so it follows later changes of the installed list.
    return ToHandle(thread.activeLayout.value_or(FirstInstalled()));
}

HKL LoadKeyboardLayout(std::u16string_view name, UINT flags) {
    const std::optional<uint32_t> id = ParseLayoutName(name);
    if (!id || !IsInstalled(*id)) return nullptr;
    // Without KLF_ACTIVATE the call only checks the name and answers its handle.
    if (flags & KLF_ACTIVATE) Thread().activeLayout = *id;
    return ToHandle(*id);
}

HKL ActivateKeyboardLayout(HKL layout, UINT) {
    const uint32_t id = FromHandle(layout);
    if (!IsInstalled(id)) return nullptr;
    // Read before the new layout is stored, or the caller would get the new one back.
    const HKL previous = GetKeyboardLayout(0);
    Thread().activeLayout = id;
    return previous;
}

HRESULT SetInputScope(HWND hwnd, int32_t scope) {
    if (scope < 0) return E_INVALIDARG;
    detail::WindowSystem& ws = detail::WindowSystem::Get();
    // Held until the function returns, because the window pointer belongs to the shared window
    // table.
    std::lock_guard guard(ws.mutex);
    detail::Window* window = ws.Find(hwnd);
    if (!window || window == ws.Desktop()) return E_INVALIDARG;
    window->inputScope = scope;
    return S_OK;
}

int32_t GetInputScope(HWND hwnd) {
    detail::WindowSystem& ws = detail::WindowSystem::Get();
    std::lock_guard guard(ws.mutex);
    const detail::Window* window = ws.Find(hwnd);
    return window ? window->inputScope : 0;
}

void SetInstalledKeyboardLayouts(std::vector<std::u16string> names) {
    std::vector<uint32_t> ids;
    for (const std::u16string& name : names)
        if (const std::optional<uint32_t> id = ParseLayoutName(name)) ids.push_back(*id);
    Installed& installed = InstalledLayouts();
    std::lock_guard lock(installed.mutex);
    // Layouts that threads have already activated stay active, even when they are no longer in the
    // list.
    installed.layouts = std::move(ids);
}

bool StartImeComposition(HWND hwnd, std::u16string_view text) {
    InputContext* context = Valid(ImmGetContext(hwnd));
    if (!context || !context->open) return false;
    // Replaces any text still being composed; the earlier text is not sent.
    context->composition = text;
    return true;
}

// Resets the calling thread only and leaves the installed layouts alone. The state is assigned in
// place, so an HIMC already held stays valid but now shows a closed, empty context.
void ResetInputMethods() { Thread() = ThreadInputMethods(); }

}  // namespace platform
