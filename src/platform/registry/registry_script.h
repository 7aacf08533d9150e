// Registry scripts: a tree of keys with their default and named text values, which registration writes
// and unregistration removes again, as the platform's registrar runs the scripts of COM servers. The
// flags of a key say what happens beyond that:
//   - ForceRemove: registration first deletes the key with everything below it, so nothing stale stays;
//   - NoRemove: unregistration keeps the key (and its default value) and only unregisters the keys and
//     named values the script lists below it; shared keys such as CLSID carry it.
// Any other key is deleted with everything below it on unregistration. Names and texts may hold
// variables "%NAME%" ("%%" is a percent sign), replaced when the script runs; the replaced text is not
// searched again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/registry/registry_types.h"

namespace platform {

enum class ScriptKeyFlag : uint8_t { None, NoRemove, ForceRemove };

struct ScriptValue {
    std::u16string name;
    std::u16string text;  // written as REG_SZ
};

struct ScriptKey {
    std::u16string name;
    ScriptKeyFlag flag = ScriptKeyFlag::None;
    std::optional<std::u16string> defaultValue;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> subkeys;
};

struct RegistryScript {
    HKEY root = HKEY_CLASSES_ROOT;
    std::vector<ScriptKey> keys;
};

// Variable names (without the percent signs) and their texts.
using ScriptVariables = std::vector<std::pair<std::u16string, std::u16string>>;

// Both stop at the first failing registry call and answer it as an HRESULT; a variable the list does
// not name answers E_INVALIDARG. Keys and values that unregistration finds already gone are no failure.
HRESULT RegisterScript(const RegistryScript& script, const ScriptVariables& variables);
HRESULT UnregisterScript(const RegistryScript& script, const ScriptVariables& variables);

// Deletes the key with every key and value below it; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS DeleteKeyTree(HKEY parent, std::u16string_view name);

}  // namespace platform
