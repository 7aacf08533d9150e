// What the stand-in browser keeps in the machine's registry, as an installed browser keeps it: its version
// under HKEY_LOCAL_MACHINE "Software\Microsoft\Internet Explorer", the version its user agent gives
// ("MSIE 8.0"), and the version resources of the modules it is made of in the system folder. The module
// installs both when it is registered, so that what reads the browser's version or its files' versions
// (the browser check) finds the browser the client runs in.
#pragma once

#include <string_view>

#include "platform/registry/registry_types.h"

namespace platform {

inline constexpr std::u16string_view kBrowserVersionKey = u"Software\\Microsoft\\Internet Explorer";
inline constexpr std::u16string_view kBrowserVersion = u"8.0.6001.18702";

// The browser's modules in the system folder (GetSystemDirectoryW), each carrying the browser's version.
inline constexpr std::u16string_view kBrowserModules[] = {u"browseui.dll", u"mshtml.dll",  u"mshtmled.dll",
                                                          u"pngfilt.dll",  u"shdocvw.dll", u"shlwapi.dll",
                                                          u"url.dll",      u"urlmon.dll",  u"wininet.dll"};

// Writes the version keys into the current registry; the registry's error when that fails.
LSTATUS RegisterBrowserVersionKeys();
// Gives each of the browser's modules its version resource in the current table of file versions.
void RegisterBrowserModules();

}  // namespace platform
