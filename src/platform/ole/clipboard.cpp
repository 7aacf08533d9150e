/*
 * Keeps one process-wide map from format number to bytes, guarded by its mutex. A copy builds its
 * whole set of formats first and swaps it in under the lock, so a reader sees either the old copy
 * or the new one, not a mixture. Text is stored as raw bytes with a terminating NUL and turned
 * back into UTF-16 on reading.
 */
#include "platform/ole/clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/codepage.h"

namespace platform {
namespace {

struct Clipboard {
    std::mutex mutex;
    std::map<CLIPFORMAT, std::string> formats;
};

Clipboard& TheClipboard() {
    static Clipboard clipboard;
    return clipboard;
}

void Replace(std::map<CLIPFORMAT, std::string> formats) {
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    clipboard.formats = std::move(formats);
}

// UTF-16 text with its terminating NUL, as bytes.
std::string WideBytes(std::u16string_view text) {
    // "ab" takes 6 bytes: 4 for the text and 2 for the NUL.
    std::string wide(text.size() * sizeof(char16_t), '\0');
    if (!text.empty()) std::memcpy(wide.data(), text.data(), wide.size());
    wide.append(sizeof(char16_t), '\0');
    return wide;
}

// The UTF-16 text of the bytes, up to its first NUL.
std::u16string WideText(std::string_view bytes) {
    // The division drops an odd last byte. Copying into a fresh string avoids reading char16_t
    // from bytes that may not be aligned for it.
    std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
    // Without a NUL, find answers npos and the whole text is kept.
    return text.substr(0, text.find(u'\0'));
}

CLIPFORMAT HtmlFormat() { return static_cast<CLIPFORMAT>(RegisterClipboardFormat(kHtmlClipboardFormat)); }

}  // namespace

void SetClipboardText(std::u16string_view text, std::u16string_view html) {
    std::string ansi = ToCodePage(text, GetACP());
    ansi.push_back('\0');
    std::map<CLIPFORMAT, std::string> formats{{CF_UNICODETEXT, WideBytes(text)}, {CF_TEXT, std::move(ansi)}};
    // With no markup the entry is left out, so a later GetClipboardHtml answers nullopt and not
    // the markup of an earlier copy.
    if (!html.empty()) formats.emplace(HtmlFormat(), WideBytes(html));
    Replace(std::move(formats));
}

std::optional<std::string> GetClipboardBytes(CLIPFORMAT format) {
    Clipboard& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    const auto found = clipboard.formats.find(format);
    if (found == clipboard.formats.end()) return std::nullopt;
    // The copy is made before the lock is released.
    return found->second;
}

std::optional<std::u16string> GetClipboardText() {
    if (const std::optional<std::string> wide = GetClipboardBytes(CF_UNICODETEXT)) return WideText(*wide);
    return std::nullopt;
}

std::optional<std::u16string> GetClipboardHtml() {
    if (const std::optional<std::string> html = GetClipboardBytes(HtmlFormat())) return WideText(*html);
    return std::nullopt;
}

void EmptyClipboard() { Replace({}); }

}  // namespace platform
