// The registry's vocabulary as the platform spells it: key handles and the predefined roots, value
// types, access rights, creation options and the error numbers of registry calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/hresult.h"

// An open key. The predefined roots are fixed values; every other handle comes from opening or
// creating a key and is closed with RegCloseKey.
struct HKEY__;
using HKEY = HKEY__*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});

// The result of a registry call: ERROR_SUCCESS or a Win32 error number.
using LSTATUS = DWORD;
using REGSAM = DWORD;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x00020019;   // read control, query, enumerate, notify
constexpr REGSAM KEY_WRITE = 0x00020006;  // read control, set value, create subkey
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// What RegCreateKeyExW did.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Error numbers of registry calls besides those in hresult.h.
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_BADDB = 1009;  // a registry file that cannot be read
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_KEY_HAS_CHILDREN = 1020;

namespace platform {

// The roots the system uses, in the order of their predefined handles.
enum class RegistryRoot : uint8_t { ClassesRoot, CurrentUser, LocalMachine };
inline constexpr size_t kRegistryRootCount = 3;

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE".
inline constexpr const char16_t* RegistryRootName(RegistryRoot root) {
    constexpr const char16_t* kNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"};
    return kNames[static_cast<size_t>(root)];
}

}  // namespace platform
