// The text form of one root of the registry: how the user's registry is kept on disk, readable and
// editable by hand, and the listing that tests and tools compare. Every key is a section named by its
// full path; its values follow in their order, one a line:
//
//     ; HKEY_CURRENT_USER
//
//     [HKEY_CURRENT_USER\Software\Karvel Systems, Inc.\Browser Check]
//     @="default value"
//     "8.1.0"=dword:00000001
//     "Path"=expand:"%TEMP%\\Karvel"
//     "List"=multi:"one","two"
//     "Blob"=hex:01,ff
//     "Odd"=hex(7):61,00
//
// Names and texts are UTF-8 in double quotes, with \\, \", \n, \r, \t and \uXXXX escapes (the last for
// other control characters and for lone surrogates). A value whose bytes do not fit its type's readable
// form (a text without its terminator, a DWORD of three bytes) is written as hex(type), so that every
// value reads back with exactly its bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/registry_tree.h"

namespace platform {

std::string FormatRegistryText(std::u16string_view rootName, const RegistryKey& root);

// Reads text in the form above into `root`, which is cleared first; sections must lie under `rootName`
// (compared without regard to case). On malformed text the answer is false, `root` is left empty and
// `error` names the line and what is wrong with it.
bool ParseRegistryText(std::string_view text, std::u16string_view rootName, RegistryKey& root,
                       std::string* error);

// Whether a key name can be stored and written in the text form: 1 to 255 characters, no backslash and
// no control characters.
bool IsValidRegistryKeyName(std::u16string_view name);

}  // namespace platform
