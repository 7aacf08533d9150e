/*
 * Keeps one address in memory and turns it into the text of a shortcut file on request. SetURL
 * stores the address and marks the object changed. Save and GetSizeMax both build the text through
 * Text, so the announced size and the bytes written agree as long as the address stays the same.
 * Creation by class id works once RegisterInternetShortcutClass has put the factory into the
 * registry.
 */
#include "platform/ole/internet_shortcut.h"

#include <string>
#include <string_view>

#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"

namespace platform {
namespace {

// A scheme is a letter followed by letters, digits, "+", "-" or "." and a colon. One letter before the
// colon is a drive, not a scheme.
bool HasScheme(std::u16string_view url) {
    const size_t colon = url.find(u':');
    if (colon == std::u16string_view::npos || colon < 2) return false;
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!letter(url[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char16_t c = url[i];
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return false;
    }
    return true;
}

// ASCII stays; everything else is written as the percent-encoded bytes of its UTF-8 form.
std::string ToAsciiUrl(std::u16string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    for (const char byte : ToUtf8(url)) {
        // char may be signed: without the cast a byte such as 0xC3 would be negative, pass for
        // ASCII and go out raw.
        const auto value = static_cast<uint8_t>(byte);
        if (value < 0x80) {
            result.push_back(byte);
        } else {
            // U+00E9 is C3 A9 in UTF-8 and becomes "%C3%A9". A "%" in the input is ASCII and
            // stays, so an address already encoded is not encoded twice.
            result += {'%', kHex[value >> 4], kHex[value & 0x0F]};
        }
    }
    return result;
}

class InternetShortcut final : public ComObject<InternetShortcut, IUniformResourceLocatorW, IPersistStream> {
public:
    HRESULT SetURL(const char16_t* url, DWORD flags) override {
        if (!url) {
            url_.clear();
            dirty_ = true;
            return S_OK;
        }
        std::u16string_view text(url);
        // Tested before anything changes, so a refused address leaves the old one and the dirty
        // flag as they were.
        if (text.find_first_of(u"\r\n") != std::u16string_view::npos) return E_INVALIDARG;
        const bool defaultScheme =
            (flags & (IURL_SETURL_FL_GUESS_PROTOCOL | IURL_SETURL_FL_USE_DEFAULT_PROTOCOL));
        url_ = defaultScheme && !text.empty() && !HasScheme(text) ? u"http://" + std::u16string(text)
                                                                  : std::u16string(text);
        dirty_ = true;
        return S_OK;
    }

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_InternetShortcut;
        return S_OK;
    }

    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }

    HRESULT Save(IStream* stream, bool clearDirty) override {
        if (!stream) return E_POINTER;
        const std::string text = Text();
        uint32_t written = 0;
        const HRESULT hr = stream->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
        if (FAILED(hr)) return hr;
        // A stream may take fewer bytes and still succeed; that counts as a failure, and the
        // object stays dirty because the flag is cleared only below.
        if (written != text.size()) return STG_E_MEDIUMFULL;
        if (clearDirty) dirty_ = false;
        return S_OK;
    }

    HRESULT GetSizeMax(uint64_t* size) override {
        if (!size) return E_POINTER;
        *size = Text().size();
        return S_OK;
    }

private:
    std::string Text() const {
        std::string text = "[InternetShortcut]\r\n";
        // Without an address the file is the 20 bytes of the section line alone.
        if (!url_.empty()) text += "URL=" + ToAsciiUrl(url_) + "\r\n";
        return text;
    }

    std::u16string url_;
    bool dirty_ = false;
};

}  // namespace

void RegisterInternetShortcutClass() {
    ClassRegistry::Instance().Register(CLSID_InternetShortcut, u"", [](const IID& iid, void** object) {
        return CreateInstance<InternetShortcut>(iid, object);
    });
}

}  // namespace platform
