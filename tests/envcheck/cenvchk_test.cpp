/*
 * Deletes the check's settings key from a fresh registry for each case and compares the keys that
 * remain and the failure traces with the table. CreateKey seeds the case and Exists probes the
 * result, both under HKEY_CURRENT_USER. The registry has to be in force before the seeding, and
 * the trace capture has to be live before the deletion.
 */
#include "envcheck/cenvchk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "support/trace_capture.h"

namespace {

// The check key's line does not end with the parent's text, so counting by line ending keeps the
// two apart.
constexpr char kCheckTrace[] =
    "Unable to remove registry key HKEY_CURRENT_USER\\Software\\Karvel Systems, Inc.\\Browser Check\n";
constexpr char kParentTrace[] =
    "Unable to remove registry key HKEY_CURRENT_USER\\Software\\Karvel Systems, Inc.\n";

// An empty value name creates the key alone; otherwise the value is a DWORD of 1 in little-endian
// bytes.
void CreateKey(std::u16string_view path, std::u16string_view value = {}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    if (!value.empty()) {
        const uint8_t flag[4] = {1, 0, 0, 0};
        ASSERT_EQ(RegSetValueExW(key, value, REG_DWORD, flag, 4), ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

bool Exists(std::u16string_view path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(EnvCheckSettings, DeletesTheCheckKeyAndItsParentWhenNothingElseIsLeft) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::u16string, std::u16string>> seeded;  // key path, value name
        bool checkRemains;
        bool parentRemains;
        int checkTraces;
        int parentTraces;
    };
    // With a key below the check key, that key cannot go and so the parent is not empty either:
    // two removals fail, with one trace each. Missing keys give the same two traces.
    const Case cases[] = {
        {"flags only", {{u"Software\\Karvel Systems, Inc.\\Browser Check", u"8.1.0"}}, false, false, 0, 0},
        {"a sibling key stays",
         {{u"Software\\Karvel Systems, Inc.\\Browser Check", u"8.1.0"},
          {u"Software\\Karvel Systems, Inc.\\Other", u""}},
         false,
         true,
         0,
         1},
        {"a value of the parent stays",
         {{u"Software\\Karvel Systems, Inc.\\Browser Check", u"8.1.0"},
          {u"Software\\Karvel Systems, Inc.", u"x"}},
         false,
         true,
         0,
         1},
        {"a key below the check key keeps both",
         {{u"Software\\Karvel Systems, Inc.\\Browser Check\\Sub", u""}},
         true,
         true,
         1,
         1},
        {"nothing to delete", {}, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Registry registry;
        platform::ScopedRegistry scoped(registry);
        // This neighbour must survive each case, even when the parent is deleted.
        CreateKey(u"Software\\Other Maker");
        for (const auto& [path, value] : c.seeded)
            CreateKey(path, value);
        testsupport::TraceCapture trace;

        CKXEnvCheck::DeleteSettingsKey();

        EXPECT_EQ(Exists(CKXEnvCheck::kSettingsKey), c.checkRemains);
        EXPECT_EQ(Exists(u"Software\\Karvel Systems, Inc."), c.parentRemains);
        EXPECT_TRUE(Exists(u"Software\\Other Maker"));
        EXPECT_EQ(trace.CountLinesEndingWith(kCheckTrace), c.checkTraces);
        EXPECT_EQ(trace.CountLinesEndingWith(kParentTrace), c.parentTraces);
    }
}

}  // namespace
