/*
 * Puts a browser option and the user's choice for it into the registry, and reads that choice
 * back. The description goes under the local machine and names the place under the current user
 * where the value itself lives, so the two parts must keep agreeing on path and value name.
 */
#include "browser_settings.h"

#include <string>

#include "platform/registry/registry.h"

namespace karvel {
namespace {

constexpr char16_t kPrintBackground[] =
    u"SOFTWARE\\Microsoft\\Internet Explorer\\AdvancedOptions\\PRINT\\BACKGROUND";
constexpr char16_t kBrowserMain[] = u"Software\\Microsoft\\Internet Explorer\\Main";

// Creates the key if it is missing. Failures are dropped here, so a caller learns of them only by
// reading the value back.
void SetValue(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type, const uint8_t* data,
              DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) return;
    (void)RegSetValueExW(key, name, type, data, size);
    RegCloseKey(key);
}

// The size counts the terminating null, as REG_SZ data should: "yes" takes (3 + 1) * 2 = 8 bytes.
void SetText(HKEY root, std::u16string_view path, std::u16string_view name, std::u16string_view text) {
    const std::u16string data(text);
    SetValue(root, path, name, REG_SZ, reinterpret_cast<const uint8_t*>(data.c_str()),
             static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
}

}  // namespace

void DescribePrintBackground(std::u16string_view current) {
    SetText(HKEY_LOCAL_MACHINE, kPrintBackground, u"Text", u"Print background colors and images");
    SetText(HKEY_LOCAL_MACHINE, kPrintBackground, u"RegPath", kBrowserMain);
    const DWORD user = 0x80000001;  // HKEY_CURRENT_USER
    SetValue(HKEY_LOCAL_MACHINE, kPrintBackground, u"HKeyRoot", REG_DWORD,
             reinterpret_cast<const uint8_t*>(&user), sizeof user);
    SetText(HKEY_LOCAL_MACHINE, kPrintBackground, u"ValueName", u"Print_Background");
    SetText(HKEY_LOCAL_MACHINE, kPrintBackground, u"CheckedValue", u"yes");
    SetText(HKEY_LOCAL_MACHINE, kPrintBackground, u"UncheckedValue", u"no");
    SetText(HKEY_CURRENT_USER, kBrowserMain, u"Print_Background", current);
}

std::u16string PrintBackground() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kBrowserMain, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char16_t buffer[64] = {};
    // One character less than the buffer holds, so the zeroed last one always ends the text. A
    // longer value makes the query fail and reads as empty.
    DWORD size = sizeof buffer - sizeof(char16_t);
    const LSTATUS status =
        RegQueryValueExW(key, u"Print_Background", nullptr, reinterpret_cast<uint8_t*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(buffer) : std::u16string();
}

}  // namespace karvel
