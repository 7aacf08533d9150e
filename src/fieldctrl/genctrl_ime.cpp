// The keyboard layout and input-method mode a field asks for while its edit window has the focus, and the
// user's own layout and mode given back when it leaves.
#include <array>
#include <string>
#include <utility>

#include "fieldctrl/genctrl.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/ui/controls.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// The first word contained decides the base mode.
constexpr std::array<std::pair<std::u16string_view, DWORD>, 4> kBaseModes{{
    {u"HIRAGANA", platform::IME_CMODE_NATIVE | platform::IME_CMODE_FULLSHAPE},
    {u"KATAKANA", platform::IME_CMODE_NATIVE | platform::IME_CMODE_KATAKANA},
    {u"ASCII", platform::IME_CMODE_ROMAN},
    {u"HANGUL", platform::IME_CMODE_NATIVE},
}};

// The match is case-sensitive and finds the word anywhere, even inside a longer one.
bool Contains(std::u16string_view text, std::u16string_view word) {
    return text.find(word) != std::u16string_view::npos;
}

// The pending composition of `context`, empty when there is none.
std::u16string CompositionText(platform::HIMC context) {
    // With no buffer the call returns the size in bytes, not characters: 6 bytes make a string of
    // 3. An error comes back negative and is treated like an empty composition.
    const int32_t bytes = platform::ImmGetCompositionString(context, platform::GCS_COMPSTR, nullptr, 0);
    if (bytes <= 0) return {};
    std::u16string text(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
    platform::ImmGetCompositionString(context, platform::GCS_COMPSTR, text.data(), static_cast<DWORD>(bytes));
    return text;
}

}  // namespace

// Splits the text at its first colon: "0411:HIRAGANA" has it at index 4, giving the locale "0411"
// and the mode "HIRAGANA". Without a colon, or with one at index 0, the whole text is the locale
// and no mode is set. IMEOFF anywhere in the text overrides both, and an empty text turns the
// handling off.
void CKXJGenCtrl::SetInputMethod(std::u16string_view text) {
    if (text.empty()) {
        m_bImeHandling = false;
        return;
    }
    m_bImeHandling = true;
    if (Contains(text, u"IMEOFF")) {
        m_bImeOff = true;
        return;
    }
    m_bImeOff = false;
    const size_t colon = text.find(u':');
    if (colon != std::u16string_view::npos && colon > 0) {
        m_inputLocale = text.substr(0, colon);
        m_imeModeText = text.substr(colon + 1);
    } else {
        m_inputLocale = text;
        m_imeModeText.clear();
    }
}

// Runs when the child gains the focus. It saves the user's layout and mode before changing them,
// and CommitImeComposition puts them back when the focus leaves.
void CKXJGenCtrl::PrepareInputMethod() {
    if (!m_bImeHandling) return;
    m_savedLayout = platform::GetKeyboardLayout(0);
    const platform::HIMC context = platform::ImmGetContext(m_hWnd);
    if (!context) return;
    m_bSavedImeClosed = !platform::ImmGetOpenStatus(context);
    // The conversion mode is read only while the input method is open, the one case in which
    // CommitImeComposition restores it.
    if (!m_bSavedImeClosed) platform::ImmGetConversionStatus(context, &m_savedConversion, &m_savedSentence);
    if (m_bImeOff) {
        // Associating a null context detaches the input method from the child window, so keys
        // reach it directly.
        if (m_hWndChild) platform::ImmAssociateContext(m_hWndChild, nullptr);
    } else if (!platform::LoadKeyboardLayout(m_inputLocale, platform::KLF_ACTIVATE)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL, u"Error: IME - Invalid input locale!");
        KX_ASSERT_FAILED_MSG(u"Error: IME - Invalid input locale!");
        // With the handling off, later focus changes skip this work until SetInputMethod is given
        // a text again.
        m_bImeHandling = false;
    } else if (!m_imeModeText.empty()) {
        if (Contains(m_imeModeText, u"DIRECT"))
            platform::ImmSetOpenStatus(context, false);
        else
            ApplyImeMode(context);
    }
    platform::ImmReleaseContext(m_hWnd, context);
}

// Builds the mode from one base word plus additions. "KATAKANA FULL" matches the second table row,
// giving native and katakana, and FULL then adds full shape. With no base word the mode starts as
// alphanumeric. A failed call is traced, and the method carries on.
void CKXJGenCtrl::ApplyImeMode(platform::HIMC context) {
    if (!platform::ImmSetOpenStatus(context, true)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL, u"Error: IME - ImmSetOpenStatus failed!");
        KX_ASSERT_FAILED_MSG(u"Error: IME - ImmSetOpenStatus failed!");
    }
    DWORD mode = platform::IME_CMODE_ALPHANUMERIC;
    for (const auto& [word, base] : kBaseModes) {
        if (!Contains(m_imeModeText, word)) continue;
        mode = base;
        break;
    }
    if (Contains(m_imeModeText, u"FULL")) mode |= platform::IME_CMODE_FULLSHAPE;
    if (Contains(m_imeModeText, u"HANJACONVERT")) mode |= platform::IME_CMODE_HANJACONVERT;
    if (!platform::ImmSetConversionStatus(context, mode, platform::IME_SMODE_AUTOMATIC)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL, u"Error: IME - Incorrect input locale user property!");
        KX_ASSERT_FAILED_MSG(u"Error: IME - Incorrect input locale user property!");
    }
}

void CKXJGenCtrl::CommitImeComposition() {
    if (m_hWndChild) {
        if (const platform::HIMC context = platform::ImmGetContext(m_hWndChild)) {
            const std::u16string typed = CompositionText(context);
            if (!typed.empty()) {
                // The composed text replaces the selection as ordinary input, and the 1 lets the
                // user undo it. Cancelling the composition afterwards, rather than completing it,
                // keeps the text from being entered twice.
                platform::SendMessage(m_hWndChild, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(typed.c_str()));
                platform::ImmNotifyIME(context, platform::NI_COMPOSITIONSTR, platform::CPS_CANCEL, 0);
            }
            platform::ImmReleaseContext(m_hWndChild, context);
        }
    }
    if (!m_bImeHandling) return;
    const platform::HIMC context = platform::ImmGetContext(m_hWnd);
    if (!context) return;
    // A null layout means that nothing was saved, so the user's current settings are left as they
    // are.
    if (m_savedLayout) {
        platform::ActivateKeyboardLayout(m_savedLayout, platform::KLF_ACTIVATE);
        if (m_bSavedImeClosed) {
            platform::ImmSetOpenStatus(context, false);
        } else {
            platform::ImmSetOpenStatus(context, true);
            platform::ImmSetConversionStatus(context, m_savedConversion, m_savedSentence);
        }
    }
    // Clearing the saved state keeps a second call, with no PrepareInputMethod in between, from
    // restoring old settings.
    m_savedLayout = nullptr;
    m_savedConversion = 0;
    m_savedSentence = 0;
    m_bSavedImeClosed = false;
    platform::ImmReleaseContext(m_hWnd, context);
}

HRESULT CKXJGenCtrl::SetInputScope(HWND hwnd, int32_t scope) {
    // The platform's text services are part of it rather than a library loaded on demand.
    return platform::SetInputScope(hwnd, scope);
}
