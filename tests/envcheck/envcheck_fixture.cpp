/*
 * Seeds and reads back the in-memory machine that the browser-check tests run on. The setters
 * write through the ordinary registry calls, answered by the scoped registry, or put a built
 * version resource into the file table. The Describe methods lay out under HKEY_LOCAL_MACHINE
 * where an option lives and what its values mean, then write its current value under
 * HKEY_CURRENT_USER. A test seeds first, runs a check, then uses the readers to see what a
 * correction wrote.
 */
#include "envcheck_fixture.h"

#include "platform/kernel/version_writer.h"

namespace envchecktest {

// The members are built before this body runs, so the scoped registry is already in place and
// these writes land in it.
EnvCheckTest::EnvCheckTest() {
    SetBrowserVersion(u"6.0.2900.2180");
    // The Internet zone, as Internet Explorer installs it.
    SetString(HKEY_CURRENT_USER, std::u16string(kZones) + u"3", u"DisplayName", u"Internet");
}

// Creates a missing key and replaces a value of the same name. A failed ASSERT returns from this
// helper alone; the calling test goes on.
void EnvCheckTest::SetString(HKEY root, std::u16string_view path, std::u16string_view name,
                             std::u16string_view text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    std::u16string data(text);
    // The size is in bytes and counts the terminator: "no" is stored as (2 + 1) * 2 = 6.
    ASSERT_EQ(RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void EnvCheckTest::SetDword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Returns a marker text instead of failing, so a test can tell a deleted key from a missing value.
// Text too long for the buffer also reads as "(no value)".
std::u16string EnvCheckTest::ReadString(HKEY root, std::u16string_view path, std::u16string_view name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(no key)";
    char16_t buffer[256] = {};
    DWORD size = sizeof buffer;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, reinterpret_cast<uint8_t*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(buffer) : u"(no value)";
}

std::optional<DWORD> EnvCheckTest::ReadDword(HKEY root, std::u16string_view path, std::u16string_view name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, reinterpret_cast<uint8_t*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
}

void EnvCheckTest::DescribeOption(std::u16string_view option, std::u16string_view caption,
                                  std::u16string_view valueName, std::u16string_view current) {
    const std::u16string description = kAdvancedOptions + std::u16string(option);
    SetString(HKEY_LOCAL_MACHINE, description, u"Text", caption);
    SetString(HKEY_LOCAL_MACHINE, description, u"RegPath", kIeMain);
    // The numeric form of HKEY_CURRENT_USER, the root under which the current value is written
    // below.
    SetDword(HKEY_LOCAL_MACHINE, description, u"HKeyRoot", 0x80000001);
    SetString(HKEY_LOCAL_MACHINE, description, u"ValueName", valueName);
    SetString(HKEY_LOCAL_MACHINE, description, u"CheckedValue", u"yes");
    SetString(HKEY_LOCAL_MACHINE, description, u"UncheckedValue", u"no");
    SetString(HKEY_CURRENT_USER, kIeMain, valueName, current);
}

void EnvCheckTest::DescribeZoneSetting(std::u16string_view setting, std::u16string_view caption,
                                       std::u16string_view valueName, DWORD current) {
    const std::u16string description = kSecurityOptions + std::u16string(setting);
    SetString(HKEY_LOCAL_MACHINE, description, u"Text", caption);
    struct Option {
        const char16_t* name;
        DWORD checked;
        const char16_t* text;
    };
    for (const Option& option : {Option{u"QUERY", 1, u"Prompt"}, Option{u"ALLOW", 0, u"Enable"},
                                 Option{u"DISABLE", 3, u"Disable"}}) {
        const std::u16string key = description + u"\\" + option.name;
        SetDword(HKEY_LOCAL_MACHINE, key, u"CheckedValue", option.checked);
        SetString(HKEY_LOCAL_MACHINE, key, u"Text", option.text);
        // The zone number takes the place of %s, so for zone 3 the path ends in Zones\3.
        SetString(HKEY_LOCAL_MACHINE, key, u"RegPath", std::u16string(kZones) + u"%s");
        SetDword(HKEY_LOCAL_MACHINE, key, u"HKEYRoot", 0x80000001);
        SetString(HKEY_LOCAL_MACHINE, key, u"ValueName", valueName);
    }
    // Written for zone 3 whatever zone the page is in; a test about another zone seeds that key
    // itself.
    SetDword(HKEY_CURRENT_USER, std::u16string(kZones) + u"3", valueName, current);
}

void EnvCheckTest::SetFileVersion(std::u16string_view file, std::u16string_view productVersion, uint16_t a,
                                  uint16_t b, uint16_t c, uint16_t d) {
    platform::VersionResourceWriter blob;
    blob.SetFileVersion(a, b, c, d);
    // The block name is the translation below in hex, 0409 then 04B0. The two must agree for a
    // reader to find ProductVersion through the translation.
    blob.AddStrings(u"040904B0", {{u"ProductVersion", std::u16string(productVersion)}});
    blob.AddTranslation(0x0409, 0x04B0);
    files_.Set(std::u16string(kSystemFolder) + u"/" + std::u16string(file), blob.Build());
}

void EnvCheckTest::SetBrowserVersion(std::u16string_view version) {
    SetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Internet Explorer", u"Version", version);
}

}  // namespace envchecktest
