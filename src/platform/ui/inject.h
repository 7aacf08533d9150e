// The way user input enters the window system: a test driver (headless) or a display back end calls these
// as the user acts. Mouse input goes to the capture window or to the window under the point, keys to the
// focus window of the thread whose window is active; both join the target thread's queue behind what is
// already there, as input, so that key state, double clicks and the thread's message hooks apply.
#pragma once

#include <optional>

#include "platform/ui/wintypes.h"

namespace platform {

enum class MouseButton { Left, Right, Middle };

void InjectMouseMove(POINT screen);
// Two presses of a button on one window within the double-click time and distance make the second a
// double click when the window's class has CS_DBLCLKS.
void InjectMouseButton(MouseButton button, bool down, POINT screen);
// WM_MOUSEWHEEL to the focus window.
void InjectMouseWheel(int delta, POINT screen);
// A key goes down or up. VK_LSHIFT, VK_RCONTROL, VK_RMENU and the like press one side of a modifier.
void InjectKey(UINT virtualKey, bool down);
// A character that no key of the layout types (as an input method would commit it): WM_CHAR.
void InjectCharacter(char16_t character);

// The key of the keyboard layout (US) that types a character, with Shift or without.
struct KeyStroke {
    UINT virtualKey = 0;
    bool shift = false;
};
std::optional<KeyStroke> KeyForCharacter(char16_t character);

}  // namespace platform
