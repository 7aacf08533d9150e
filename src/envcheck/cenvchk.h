// CKXEnvCheck: the browser environment check that the application runs at start-up against the items the
// web engine enables, remembering per build in the user's registry whether to check again. What stands
// here so far is the removal of those stored flags when the module is unregistered.
#pragma once

#include <string_view>

class CKXEnvCheck {
public:
    // The key under HKEY_CURRENT_USER that holds one check-again flag per build version.
    static constexpr std::u16string_view kSettingsKey = u"Software\\Karvel Systems, Inc.\\Browser Check";

    // Deletes the settings key, then its parent key when nothing else is left in it. A deletion that
    // fails is traced ("Unable to remove registry key ..."); nothing is reported to the caller.
    static void DeleteSettingsKey();
};
