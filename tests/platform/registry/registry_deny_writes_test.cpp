/*
 * Checks that DenyWrites makes a key and what lies below it read-only under one root. The key and
 * its value are created first, since creating there is refused afterwards. Opens, creates and a
 * delete are then tried through the Reg functions, which act on the registry installed by
 * ScopedRegistry.
 */
#include <gtest/gtest.h>

#include "platform/registry/registry.h"

namespace {

TEST(RegistryDenyWrites, AReadOnlyKeyAndItsSubkeysCanBeReadButNotChanged) {
    platform::Registry registry;
    platform::ScopedRegistry scoped(registry);
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Policies\\Browser", 0, KEY_ALL_ACCESS, &key, nullptr),
        ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key, u"Locked", REG_DWORD, reinterpret_cast<const uint8_t*>(&one), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Given in lower case although the key was created as Software\Policies, so the match has to
    // ignore case.
    registry.DenyWrites(platform::RegistryRoot::LocalMachine, u"software\\policies");

    struct Case {
        const char16_t* path;
        REGSAM access;
        LSTATUS opened;
    };
    // Rights are judged when the key is opened: asking for a write right fails on the denied key
    // and below it, while its parent Software still opens with full access.
    const Case cases[] = {
        {u"Software\\Policies\\Browser", KEY_READ, ERROR_SUCCESS},
        {u"Software\\Policies\\Browser", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {u"SOFTWARE\\POLICIES", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {u"Software", KEY_ALL_ACCESS, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        HKEY opened = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, c.access, &opened), c.opened);
        if (opened) RegCloseKey(opened);
    }
    HKEY created = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Policies\\New", 0, KEY_ALL_ACCESS, &created, nullptr),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Policies\\Browser"), ERROR_ACCESS_DENIED);
    // The same path under another root is not affected.
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Policies\\New", 0, KEY_ALL_ACCESS, &created, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(created);
}

}  // namespace
