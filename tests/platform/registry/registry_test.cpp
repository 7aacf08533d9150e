/*
 * Pins down how the Reg functions behave on a Registry that the fixture installs for each test:
 * case rules, buffer sizes, access rights, enumeration order, deletion and handle ownership.
 * Create and SetText prepare keys and values, and Listing exports a root as text so that a test
 * can compare the whole tree at once. A handle from Create is not closed by the fixture; the test
 * must do that.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/text.h"

namespace platform {
namespace {

// Encodes text as the raw bytes of a string value: each UTF-16 unit low byte first, then a
// two-byte zero. Y becomes 59 00 00 00, four bytes. The bytes are split by mask and shift, so the
// result does not depend on the machine's byte order.
std::vector<uint8_t> TextBytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// Calls through the platform's functions on a registry of the test's own.
class RegistryTest : public ::testing::Test {
protected:
    HKEY Create(HKEY parent, std::u16string_view path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, REG_OPTION_NON_VOLATILE, access, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    void SetText(HKEY key, std::u16string_view name, std::u16string_view text) {
        const std::vector<uint8_t> bytes = TextBytes(text);
        EXPECT_EQ(RegSetValueExW(key, name, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    std::string Listing(RegistryRoot root = RegistryRoot::CurrentUser) {
        std::string text;
        EXPECT_EQ(registry.Export(root, &text), ERROR_SUCCESS);
        return text;
    }

    Registry registry;
    ScopedRegistry scoped{registry};
};

TEST_F(RegistryTest, OpensAndCreatesKeysWithoutRegardToCaseAndKeepsTheirCase) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Karvel", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    DWORD disposition = 0;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Karvel\\UI", 0, KEY_ALL_ACCESS, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The key exists from the call above, so this one only opens it. The new spelling is not taken
    // over: the listing below still shows Software and Karvel.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\karvel", 0, KEY_READ, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\KARVEL\\ui", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);  // closed already
    EXPECT_EQ(
        Listing(),
        "; HKEY_CURRENT_USER\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Karvel]\n\n"
        "[HKEY_CURRENT_USER\\Software\\Karvel\\UI]\n");

    // An empty path part is refused wherever it stands, from a leading, doubled or trailing
    // backslash. So is a control character in a name.
    for (std::u16string_view bad : {u"\\Software", u"Software\\\\Karvel", u"Software\\", u"a\nb"}) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, bad, 0, KEY_ALL_ACCESS, &key, nullptr),
                  ERROR_INVALID_PARAMETER)
            << ToUtf8(bad);
    }
}

TEST_F(RegistryTest, QueriesValuesWithThePlatformsBufferRules) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Karvel\\UI");
    SetText(key, u"DisableLayoutPreload", u"Y");  // 4 bytes with the terminator

    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call only reports type and size, the usual way to learn how much to
    // allocate.
    EXPECT_EQ(RegQueryValueExW(key, u"disablelayoutpreload", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);

    uint8_t buffer[8] = {};
    // One byte short of the four needed: the call fails but writes the needed size back, so a
    // caller can retry with it.
    size = 3;
    EXPECT_EQ(RegQueryValueExW(key, u"DisableLayoutPreload", &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    // size is both input and output, so it is set to the buffer's full capacity again before the
    // retry.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, u"DisableLayoutPreload", &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], 'Y');

    EXPECT_EQ(RegQueryValueExW(key, u"Missing", &type, buffer, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExW(key, u"DisableLayoutPreload", &type, buffer, nullptr),
              ERROR_INVALID_PARAMETER);

    // A DWORD, and a value set again keeps its place.
    const uint8_t flag[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(key, u"7.8.0", REG_DWORD, flag, 4), ERROR_SUCCESS);
    // Replaces the value under a differently cased name. It keeps index 0 and its first spelling,
    // so the enumeration below yields DisableLayoutPreload first and 7.8.0 second.
    SetText(key, u"DISABLELAYOUTPRELOAD", u"N");
    char16_t name[64];
    DWORD nameLength = 64;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &nameLength, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameLength), u"DisableLayoutPreload");
    nameLength = 64;
    size = sizeof buffer;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &nameLength, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameLength), u"7.8.0");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    nameLength = 64;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &nameLength, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(RegDeleteValueW(key, u"7.8.0"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"7.8.0"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AHandleAllowsOnlyWhatItWasOpenedFor) {
    // Leaves a key with no values and no subkeys, which is why a permitted query below finds
    // nothing and a permitted enumeration has no items.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Internet Settings"));
    // A row gives the access asked for, then the status expected from a query, a set, the creation
    // of a subkey and an enumeration.
    struct Case {
        REGSAM access;
        LSTATUS query;
        LSTATUS set;
        LSTATUS createNew;
        LSTATUS enumerate;
    };
    const Case cases[] = {
        {KEY_READ, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_NO_MORE_ITEMS},
        {KEY_SET_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {KEY_ALL_ACCESS, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_NO_MORE_ITEMS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        HKEY key = nullptr;
        ASSERT_EQ(
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Internet Settings", 0, c.access, &key),
            ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(key, u"ActiveXCache", nullptr, nullptr, &size), c.query);
        const uint8_t data[2] = {0, 0};
        EXPECT_EQ(RegSetValueExW(key, u"Probe", REG_SZ, data, 2), c.set);
        // Removed again so that the next row starts from an empty key. The same holds for New
        // below, which would otherwise turn up in the enumeration.
        if (c.set == ERROR_SUCCESS) {
            EXPECT_EQ(RegDeleteValueW(key, u"Probe"), ERROR_SUCCESS);
        }
        HKEY created = nullptr;
        EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, KEY_READ, &created, nullptr), c.createNew);
        if (created) {
            RegCloseKey(created);
            // In the third row the handle holds only KEY_CREATE_SUB_KEY, and deleting a subkey
            // through it is still allowed.
            EXPECT_EQ(RegDeleteKeyW(key, u"New"), ERROR_SUCCESS);
        }
        char16_t name[16];
        DWORD length = 16;
        EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length), c.enumerate);
        RegCloseKey(key);
    }
    // Opening an existing key through RegCreateKeyExW needs no right to create.
    HKEY readOnly = nullptr;
    HKEY existing = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(readOnly, u"Microsoft", 0, KEY_READ, &existing, nullptr), ERROR_SUCCESS);
    RegCloseKey(existing);
    RegCloseKey(readOnly);
}

TEST_F(RegistryTest, EnumeratesSubkeysInTheOrderOfTheirUpperCasedNames) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID");
    for (std::u16string_view name : {u"b", u"{90A9}", u"Karvel.App", u"a", u"Karvel.App.1", u"C"})
        RegCloseKey(Create(key, name));
    std::vector<std::u16string> names;
    char16_t name[32];
    DWORD length = 32;
    // length is reset along with the index because a successful call overwrites it with the name's
    // length. After the name a it would be 1, too little even for b and its terminator.
    for (DWORD index = 0; RegEnumKeyExW(key, index, name, &length) == ERROR_SUCCESS; ++index, length = 32)
        names.emplace_back(name, length);
    // Comparing upper-cased names puts C after b, where plain code order would put it first. The
    // brace comes last because its code, 7B, is above that of Z, 5A.
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"a", u"b", u"C", u"Karvel.App", u"Karvel.App.1", u"{90A9}"}));

    length = 12;  // "Karvel.App.1" needs 13 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 4, name, &length), ERROR_MORE_DATA);
    length = 13;
    EXPECT_EQ(RegEnumKeyExW(key, 4, name, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 12u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletesKeysOnlyWhenNothingIsLeftBelowThem) {
    HKEY check = Create(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\Browser Check");
    SetText(check, u"8.1.0", u"1");

    const std::u16string_view parent = u"Software\\Karvel Systems, Inc.";
    // RegDeleteKeyW refuses only because of subkeys, so further down it removes Browser Check
    // together with its value. SHDeleteEmptyKeyW also refuses a key that still has values.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, parent), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SHDeleteEmptyKeyW(HKEY_CURRENT_USER, parent), ERROR_KEY_HAS_CHILDREN);
    EXPECT_EQ(SHDeleteEmptyKeyW(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\Browser Check"),
              ERROR_KEY_HAS_CHILDREN);  // it has a value

    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"software\\karvel systems, inc.\\browser check"),
              ERROR_SUCCESS);
    // The handle stays valid as a handle, but its key is gone.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(check, u"8.1.0", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(check), ERROR_SUCCESS);

    EXPECT_EQ(SHDeleteEmptyKeyW(HKEY_CURRENT_USER, parent), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteEmptyKeyW(HKEY_CURRENT_USER, parent), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // a root stays
    EXPECT_EQ(Listing(), "; HKEY_CURRENT_USER\n\n[HKEY_CURRENT_USER\\Software]\n");
}

TEST_F(RegistryTest, RootsAreSeparateAndHandlesBelongToTheirRegistry) {
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"AppID"));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"AppID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"AppID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID", 0, KEY_READ, &key), ERROR_SUCCESS);

    Registry other;
    HKEY foreign = nullptr;
    // A handle counts only in the registry that issued it, even with an empty path, which names
    // the handle's own key.
    EXPECT_EQ(other.OpenKey(key, u"", KEY_READ, &foreign), ERROR_INVALID_HANDLE);
    // A made-up handle is answered with an error status rather than followed as a pointer.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(uintptr_t{0x12345})), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace
}  // namespace platform
