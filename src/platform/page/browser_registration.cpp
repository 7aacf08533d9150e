/*
 * Publishes the browser's version in the registry and in the version resources of its modules.
 * Both functions start from the kBrowserVersion text: one stores it as it is, the other also
 * splits it into numbers and gives one built resource to each module path. They do not depend on
 * each other's order, and only the registry one reports failure.
 */
#include "platform/page/browser_registration.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/os_version.h"
#include "platform/kernel/version_info.h"
#include "platform/kernel/version_writer.h"
#include "platform/registry/registry.h"

namespace platform {

LSTATUS RegisterBrowserVersionKeys() {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserVersionKey, 0, KEY_WRITE, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // A REG_SZ holds the text with its terminating zero, as UTF-16 code units.
    const std::u16string text(kBrowserVersion);
    // The size is in bytes: the 14 characters of "8.0.6001.18702" and the zero make 15 units, or
    // 30 bytes.
    status = RegSetValueExW(key, u"Version", REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return status;
}

void RegisterBrowserModules() {
    // "8.0.6001.18702" as the fixed block's four numbers.
    uint16_t parts[4] = {};
    std::u16string_view rest = kBrowserVersion;
    // The last part has no dot after it, so find gives npos and min cuts that to the remaining
    // length: "18702" is read whole and rest ends empty. A text with fewer parts would leave the
    // others zero.
    for (uint16_t& part : parts) {
        const size_t dot = std::min(rest.find(u'.'), rest.size());
        for (char16_t c : rest.substr(0, dot))
            part = static_cast<uint16_t>(part * 10 + (c - u'0'));
        rest.remove_prefix(std::min(dot + 1, rest.size()));
    }
    VersionResourceWriter resource;
    resource.SetFileVersion(parts[0], parts[1], parts[2], parts[3]);
    resource.SetProductVersion(parts[0], parts[1], parts[2], parts[3]);
    resource.AddStrings(u"040904B0", {{u"FileVersion", std::u16string(kBrowserVersion)},
                                      {u"ProductVersion", std::u16string(kBrowserVersion)}});
    resource.AddTranslation(0x0409, 0x04B0);
    const std::vector<uint8_t> bytes = resource.Build();

    std::u16string folder = CurrentOsVersion().systemFolder;
    if (!folder.ends_with(u'/')) folder += u'/';
    for (std::u16string_view module : kBrowserModules)
        CurrentFileVersions().Set(folder + std::u16string(module), bytes);
}

}  // namespace platform
