#include "envcheck/cenvchk.h"

#include <string>

#include "foundation/clccftrc.h"
#include "platform/registry/registry.h"

namespace {

// A key's path as the check's trace lines show it.
std::u16string FullPath(std::u16string_view path) { return u"HKEY_CURRENT_USER\\" + std::u16string(path); }

}  // namespace

void CKXEnvCheck::DeleteSettingsKey() {
    const std::u16string_view parent = kSettingsKey.substr(0, kSettingsKey.rfind(u'\\'));

    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
        (void)RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to remove registry key %s\n", FullPath(kSettingsKey));

    if (SHDeleteEmptyKeyW(HKEY_CURRENT_USER, parent) != ERROR_SUCCESS)
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to remove registry key %s\n", FullPath(parent));
}
