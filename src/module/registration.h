// What registering the module writes into the registry and unregistering removes: the AppID script, one
// script per class of the object map and the type library's keys, with %MODULE% the module's full path,
// %APPID% the module's AppID and %OLEMISC% a control's miscellaneous status.
#pragma once

#include <string_view>

#include "module/objectmap.h"
#include "platform/base/hresult.h"
#include "platform/registry/registry_script.h"

// The file name under which the AppID script registers the module.
inline constexpr std::u16string_view kKarvelModuleFileName = u"libkarvel.so";

platform::RegistryScript AppIdScript();
platform::RegistryScript ClassScript(const ObjectMapEntry& entry);
platform::RegistryScript TypeLibScript();

// The variables of the scripts for the module at `modulePath`; `entry` gives OLEMISC.
platform::ScriptVariables ScriptVariablesFor(std::u16string_view modulePath, const ObjectMapEntry* entry);

// The AppID, then every class in map order, then the type library; stops at the first failure.
HRESULT RegisterKarvelModule(std::span<const ObjectMapEntry> map, std::u16string_view modulePath);
// Every class and the type library, then (unless that failed) the AppID; the browser check's settings
// key goes in any case. Answers the result of the first two steps.
HRESULT UnregisterKarvelModule(std::span<const ObjectMapEntry> map, std::u16string_view modulePath);
