// The clipboard: what the user copied last, in one or more formats, for a paste to take. The headless
// window system has no other program to share it with, so the clipboard belongs to the process and lives
// as long as it does. A copy replaces everything it held.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ole/clipboard_format.h"

namespace platform {

// The registered format of markup copied from an editable document: an HTML fragment in UTF-16 with its
// terminating NUL, for a paste into another document.
inline constexpr std::u16string_view kHtmlClipboardFormat = u"HTML Format";

// Replaces the clipboard's content with the text, as CF_UNICODETEXT and as CF_TEXT in the ANSI code page,
// and, when `html` is not empty, with that markup of the same text in kHtmlClipboardFormat.
void SetClipboardText(std::u16string_view text, std::u16string_view html = {});

// The bytes the clipboard holds in the format, as the copy gave them; nullopt when it holds none.
std::optional<std::string> GetClipboardBytes(CLIPFORMAT format);
// The text on the clipboard (CF_UNICODETEXT) up to its first NUL; nullopt when it holds none.
std::optional<std::u16string> GetClipboardText();
// The markup on the clipboard (kHtmlClipboardFormat); nullopt when it holds none.
std::optional<std::u16string> GetClipboardHtml();

// Empties the clipboard.
void EmptyClipboard();

}  // namespace platform
