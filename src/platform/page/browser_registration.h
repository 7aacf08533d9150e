// What the stand-in browser keeps in the machine's registry, as an installed browser keeps it: its version
// under HKEY_LOCAL_MACHINE "Software\Microsoft\Internet Explorer", the version its user agent gives
// ("MSIE 8.0"). The module writes it when it is registered, so that what reads the browser's version (the
// browser check) finds the browser the client runs in.
#pragma once

#include <string_view>

#include "platform/registry/registry_types.h"

namespace platform {

inline constexpr std::u16string_view kBrowserVersionKey = u"Software\\Microsoft\\Internet Explorer";
inline constexpr std::u16string_view kBrowserVersion = u"8.0.6001.18702";

// Writes the version keys into the current registry; the registry's error when that fails.
LSTATUS RegisterBrowserVersionKeys();

}  // namespace platform
