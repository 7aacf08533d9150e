// Input methods and keyboard layouts as the windows of a thread see them. Every window of a thread uses the
// thread's input context (open status, conversion and sentence modes, a pending composition) unless it was
// given another one or none (ImmAssociateContext); the thread has one active keyboard layout, and only the
// layouts the machine has installed load. There is no input-method engine: a test starts a composition
// with StartImeComposition, as a user typing into an open IME would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/ui/wintypes.h"

namespace platform {

struct InputContext;
struct KeyboardLayout;
using HIMC = InputContext*;
using HKL = KeyboardLayout*;

// Conversion modes.
constexpr DWORD IME_CMODE_ALPHANUMERIC = 0x0000;
constexpr DWORD IME_CMODE_NATIVE = 0x0001;
constexpr DWORD IME_CMODE_KATAKANA = 0x0002;
constexpr DWORD IME_CMODE_FULLSHAPE = 0x0008;
constexpr DWORD IME_CMODE_ROMAN = 0x0010;
constexpr DWORD IME_CMODE_HANJACONVERT = 0x0040;
// Sentence modes.
constexpr DWORD IME_SMODE_NONE = 0x0000;
constexpr DWORD IME_SMODE_AUTOMATIC = 0x0004;

// ImmGetCompositionString: the composition being typed.
constexpr DWORD GCS_COMPSTR = 0x0008;
// ImmNotifyIME: finish the composition as typed text (CPS_COMPLETE) or drop it (CPS_CANCEL).
constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
constexpr DWORD CPS_COMPLETE = 0x0001;
constexpr DWORD CPS_CANCEL = 0x0004;

constexpr UINT KLF_ACTIVATE = 0x00000001;

// The context a window uses; null for a window that is not one of the calling thread's or has none. Each
// ImmGetContext is paired with an ImmReleaseContext.
HIMC ImmGetContext(HWND hwnd);
bool ImmReleaseContext(HWND hwnd, HIMC context);
// Gives the window `context` (null: none, the IME is detached from it); answers the previous one.
HIMC ImmAssociateContext(HWND hwnd, HIMC context);

bool ImmGetOpenStatus(HIMC context);
bool ImmSetOpenStatus(HIMC context, bool open);
bool ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence);
bool ImmSetConversionStatus(HIMC context, DWORD conversion, DWORD sentence);

// GCS_COMPSTR: the size in bytes of the pending composition, copied into `buffer` when it holds that many
// bytes (a null buffer or size 0 only asks for the size); a negative answer for another index.
int32_t ImmGetCompositionString(HIMC context, DWORD index, void* buffer, DWORD bufferBytes);
// NI_COMPOSITIONSTR with CPS_CANCEL drops the composition, with CPS_COMPLETE hands it to the focus window
// as WM_IME_CHAR messages first.
bool ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);

// The calling thread's active layout (`thread` 0), its identifier being the layout name's number.
HKL GetKeyboardLayout(DWORD thread);
// Loads an installed layout by its eight hex digits ("00000411"), activating it with KLF_ACTIVATE; null
// for a name that is not installed.
HKL LoadKeyboardLayout(std::u16string_view name, UINT flags);
// Makes a loaded layout the thread's active one; answers the previous one, null for an unknown layout.
HKL ActivateKeyboardLayout(HKL layout, UINT flags);

// The text services' input scope of a window: what kind of text it takes (the platform's published numbers,
// IS_URL 1 and on), which a pen's handwriting panel uses to recognise what is written. The scope stays with
// the window for its life; E_INVALIDARG for a window that is not there, or a negative scope.
HRESULT SetInputScope(HWND hwnd, int32_t scope);
// The scope given to the window; 0 when none was, or when there is no such window.
int32_t GetInputScope(HWND hwnd);

// What the machine around the headless window system holds, set by whoever stands in for it (a test, the
// headless session): the installed layouts (by default only "00000409", active), and a user typing `text`
// into the IME of the window's context. False when the window has no context or its IME is closed.
void SetInstalledKeyboardLayouts(std::vector<std::u16string> names);
bool StartImeComposition(HWND hwnd, std::u16string_view text);
// Puts every context and layout of the calling thread back to the start: the IME closed, no composition,
// the first installed layout active, every window with the thread's context.
void ResetInputMethods();

}  // namespace platform
