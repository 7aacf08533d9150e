/*
 * Runs registry scripts, trees of ScriptKey nodes under one root, and compares the exported text
 * of the registry afterwards. Key and SampleScript build the script, kVariables supplies the text
 * for names between percent signs, and RegisterScript and UnregisterScript apply it to the
 * registry installed by the fixture. Seed adds keys from outside the script, so the tests can show
 * which of them survive.
 */
#include "platform/registry/registry_script.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"

namespace platform {
namespace {

ScriptKey Key(std::u16string name, ScriptKeyFlag flag = ScriptKeyFlag::None) {
    ScriptKey key;
    key.name = std::move(name);
    key.flag = flag;
    return key;
}

// NoRemove Shared { ForceRemove '%ID%' = s 'Thing %%1' { val Module = s '%MODULE%'; Sub } ; val Owner = s
// 'me' }
RegistryScript SampleScript() {
    ScriptKey thing = Key(u"%ID%", ScriptKeyFlag::ForceRemove);
    // A doubled percent sign stands for one literal percent, so this default value is stored as
    // Thing %1.
    thing.defaultValue = u"Thing %%1";
    thing.values.push_back({u"Module", u"%MODULE%"});
    thing.subkeys.push_back(Key(u"Sub"));
    ScriptKey shared = Key(u"Shared", ScriptKeyFlag::NoRemove);
    shared.values.push_back({u"Owner", u"me"});
    shared.subkeys.push_back(std::move(thing));
    return RegistryScript{HKEY_CLASSES_ROOT, {std::move(shared)}};
}

const ScriptVariables kVariables{{u"ID", u"{42}"}, {u"MODULE", u"/opt/karvel/libkarvel.so"}};

class RegistryScriptTest : public ::testing::Test {
protected:
    std::string Listing() {
        std::string text;
        // EXPECT is used because a failed ASSERT returns without a value, which does not compile
        // in a function that returns a string.
        EXPECT_EQ(registry.Export(RegistryRoot::ClassesRoot, &text), ERROR_SUCCESS);
        return text;
    }
    void Seed(std::u16string_view path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    Registry registry;
    ScopedRegistry scoped{registry};
};

TEST_F(RegistryScriptTest, RegistersWithVariablesAndForceRemoveClearsWhatWasThere) {
    // ForceRemove clears the whole {42} tree before the script fills it, so Stale and Deeper
    // vanish. Other lies beside it under the NoRemove key and stays.
    Seed(u"Shared\\{42}\\Stale\\Deeper");
    Seed(u"Shared\\Other");
    ASSERT_EQ(RegisterScript(SampleScript(), kVariables), S_OK);
    EXPECT_EQ(Listing(),
              "; HKEY_CLASSES_ROOT\n\n"
              "[HKEY_CLASSES_ROOT\\Shared]\n\"Owner\"=\"me\"\n\n"
              "[HKEY_CLASSES_ROOT\\Shared\\Other]\n\n"
              "[HKEY_CLASSES_ROOT\\Shared\\{42}]\n@=\"Thing %1\"\n\"Module\"=\"/opt/karvel/libkarvel.so\"\n\n"
              "[HKEY_CLASSES_ROOT\\Shared\\{42}\\Sub]\n");
    // Running it again changes nothing.
    const std::string once = Listing();
    ASSERT_EQ(RegisterScript(SampleScript(), kVariables), S_OK);
    EXPECT_EQ(Listing(), once);
}

TEST_F(RegistryScriptTest, UnregisteringKeepsNoRemoveKeysAndRemovesEverythingElse) {
    Seed(u"Shared\\Other");
    ASSERT_EQ(RegisterScript(SampleScript(), kVariables), S_OK);
    // Added after registration and unknown to the script, yet removed with the rest of the {42}
    // tree.
    Seed(u"Shared\\{42}\\Added\\Later");
    ASSERT_EQ(UnregisterScript(SampleScript(), kVariables), S_OK);
    // Shared itself stays but loses the Owner value that the script had set.
    EXPECT_EQ(Listing(),
              "; HKEY_CLASSES_ROOT\n\n[HKEY_CLASSES_ROOT\\Shared]\n\n[HKEY_CLASSES_ROOT\\Shared\\Other]\n");
    // Nothing left to remove is no failure.
    EXPECT_EQ(UnregisterScript(SampleScript(), kVariables), S_OK);
    Registry empty;
    ScopedRegistry emptyScope(empty);
    EXPECT_EQ(UnregisterScript(SampleScript(), kVariables), S_OK);
}

TEST_F(RegistryScriptTest, AnUnknownVariableStopsTheScript) {
    // MODULE has no value here, so registering is refused.
    EXPECT_EQ(RegisterScript(SampleScript(), {{u"ID", u"{42}"}}), E_INVALIDARG);
    // A lone percent sign, neither doubled nor paired around a name, is refused as well.
    ScriptKey loose = Key(u"50%");
    EXPECT_EQ(RegisterScript(RegistryScript{HKEY_CLASSES_ROOT, {loose}}, {}), E_INVALIDARG);
}

TEST_F(RegistryScriptTest, DeletesAKeyTree) {
    Seed(u"Tree\\A\\B\\C");
    Seed(u"Tree\\A\\D");
    Seed(u"Tree\\E");
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, u"Tree"), ERROR_SUCCESS);
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, u"Tree"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Listing(), "; HKEY_CLASSES_ROOT\n");
}

}  // namespace
}  // namespace platform
