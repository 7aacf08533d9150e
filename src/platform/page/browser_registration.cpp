#include "platform/page/browser_registration.h"

#include <string>

#include "platform/registry/registry.h"

namespace platform {

LSTATUS RegisterBrowserVersionKeys() {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserVersionKey, 0, KEY_WRITE, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // A REG_SZ holds the text with its terminating zero, as UTF-16 code units.
    const std::u16string text(kBrowserVersion);
    status = RegSetValueExW(key, u"Version", REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return status;
}

}  // namespace platform
