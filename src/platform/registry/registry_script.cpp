/*
 * Runs a registry script by walking its keys depth first, each one opened or created relative to
 * the handle of its parent. Registering expands the variables of a key's name, writes its values
 * and then descends; unregistering either deletes a whole subtree through DeleteKeyTree or, for
 * NoRemove, keeps the key and descends to what the script lists. The first failure travels up
 * through the recursion as an HRESULT, and changes made before it stay. A caller that wants one
 * file write for the whole script holds a Registry::Batch around the call.
 */
#include "platform/registry/registry_script.h"

#include <algorithm>

#include "platform/registry/registry.h"

namespace platform {
namespace {

// Reading is needed to enumerate subkeys in DeleteKeyTree, writing to set and delete values and to
// create subkeys.
constexpr REGSAM kScriptAccess = KEY_READ | KEY_WRITE;

// Closes a key handle when it goes out of scope.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() {
        if (key_) (void)RegCloseKey(key_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;

    HKEY Get() const { return key_; }
    // For one call on an empty KeyHandle: a second handle stored here would replace the first
    // without closing it.
    HKEY* Receive() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// Replaces the variables of `text`; false for a variable the list does not name or a lone "%".
bool Expand(std::u16string_view text, const ScriptVariables& variables, std::u16string& expanded) {
    expanded.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find(u'%', pos);
        if (open == std::u16string_view::npos) break;
        const size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) return false;
        // With X standing for 1, "a%X%b" has its signs at 1 and 3: "a" and "1" are appended, pos
        // becomes 4, and the tail "b" gives "a1b".
        expanded.append(text.substr(pos, open - pos));
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        if (name.empty()) {
            expanded += u'%';
        } else {
            // Names are compared exactly, case included, and the first match wins when a name is
            // listed twice.
            const auto it = std::find_if(variables.begin(), variables.end(),
                                         [&](const auto& variable) { return variable.first == name; });
            if (it == variables.end()) return false;
            expanded += it->second;
        }
        pos = close + 1;
    }
    expanded.append(text.substr(pos));
    return true;
}

// The byte count includes the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes, an empty text
// as 2.
LSTATUS SetText(HKEY key, std::u16string_view name, const std::u16string& text) {
    // The text with its terminator, as the platform stores REG_SZ values.
    return RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

class ScriptRunner {
public:
    explicit ScriptRunner(const ScriptVariables& variables) : variables_(variables) {}

    HRESULT Register(HKEY parent, const ScriptKey& key) {
        std::u16string name;
        if (!Expand(key.name, variables_, name)) return E_INVALIDARG;
        if (key.flag == ScriptKeyFlag::ForceRemove) {
            // On a first registration there is nothing to delete, so ERROR_FILE_NOT_FOUND counts
            // as done.
            const LSTATUS deleted = DeleteKeyTree(parent, name);
            if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
                return HRESULT_FROM_WIN32(deleted);
        }
        KeyHandle handle;
        if (const LSTATUS created = RegCreateKeyExW(parent, name, REG_OPTION_NON_VOLATILE, kScriptAccess,
                                                    handle.Receive(), nullptr);
            created != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(created);
        std::u16string text;
        // A key without a default value in the script leaves an existing one alone, whereas an
        // empty text overwrites it.
        if (key.defaultValue) {
            if (!Expand(*key.defaultValue, variables_, text)) return E_INVALIDARG;
            if (const LSTATUS set = SetText(handle.Get(), u"", text); set != ERROR_SUCCESS)
                return HRESULT_FROM_WIN32(set);
        }
        for (const ScriptValue& value : key.values) {
            std::u16string valueName;
            if (!Expand(value.name, variables_, valueName) || !Expand(value.text, variables_, text))
                return E_INVALIDARG;
            if (const LSTATUS set = SetText(handle.Get(), valueName, text); set != ERROR_SUCCESS)
                return HRESULT_FROM_WIN32(set);
        }
        for (const ScriptKey& subkey : key.subkeys) {
            if (const HRESULT hr = Register(handle.Get(), subkey); FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT Unregister(HKEY parent, const ScriptKey& key) {
        std::u16string name;
        if (!Expand(key.name, variables_, name)) return E_INVALIDARG;
        // ForceRemove matters only to registration, so here it acts like None: the subtree goes as
        // a whole, including keys the script does not list.
        if (key.flag != ScriptKeyFlag::NoRemove) {
            const LSTATUS deleted = DeleteKeyTree(parent, name);
            return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? S_OK
                                                                               : HRESULT_FROM_WIN32(deleted);
        }
        KeyHandle handle;
        const LSTATUS opened = RegOpenKeyExW(parent, name, 0, kScriptAccess, handle.Receive());
        // With the key gone, nothing the script lists below it can be left.
        if (opened == ERROR_FILE_NOT_FOUND) return S_OK;
        if (opened != ERROR_SUCCESS) return HRESULT_FROM_WIN32(opened);
        for (const ScriptValue& value : key.values) {
            std::u16string valueName;
            if (!Expand(value.name, variables_, valueName)) return E_INVALIDARG;
            const LSTATUS deleted = RegDeleteValueW(handle.Get(), valueName);
            if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
                return HRESULT_FROM_WIN32(deleted);
        }
        for (const ScriptKey& subkey : key.subkeys) {
            if (const HRESULT hr = Unregister(handle.Get(), subkey); FAILED(hr)) return hr;
        }
        return S_OK;
    }

private:
    const ScriptVariables& variables_;
};

}  // namespace

LSTATUS DeleteKeyTree(HKEY parent, std::u16string_view name) {
    {
        // The inner block closes this handle before the key itself is deleted.
        KeyHandle handle;
        if (const LSTATUS opened = RegOpenKeyExW(parent, name, 0, kScriptAccess, handle.Receive());
            opened != ERROR_SUCCESS)
            return opened;
        // Always the first subkey: each one is gone before the next is asked for.
        char16_t subkey[256];
        DWORD length = 256;
        // Any answer but success ends the loop. If subkeys are then still there, the RegDeleteKeyW
        // below answers ERROR_ACCESS_DENIED, so an incomplete enumeration does not pass as
        // success.
        while (RegEnumKeyExW(handle.Get(), 0, subkey, &length) == ERROR_SUCCESS) {
            if (const LSTATUS deleted = DeleteKeyTree(handle.Get(), std::u16string_view(subkey, length));
                deleted != ERROR_SUCCESS)
                return deleted;
            // The call replaced the buffer size with the name's length; without the reset a longer
            // next name would not fit.
            length = 256;
        }
    }
    return RegDeleteKeyW(parent, name);
}

HRESULT RegisterScript(const RegistryScript& script, const ScriptVariables& variables) {
    ScriptRunner runner(variables);
    for (const ScriptKey& key : script.keys) {
        if (const HRESULT hr = runner.Register(script.root, key); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT UnregisterScript(const RegistryScript& script, const ScriptVariables& variables) {
    ScriptRunner runner(variables);
    for (const ScriptKey& key : script.keys) {
        if (const HRESULT hr = runner.Unregister(script.root, key); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace platform
