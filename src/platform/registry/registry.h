// The registry: keys and typed values under the roots HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, reached through the calls of the platform (RegOpenKeyExW, RegQueryValueExW ...)
// with their access rights, buffer rules and error numbers. The calls go to the current registry: for
// users that is their registry on disk, under $XDG_CONFIG_HOME/karvel (or ~/.config/karvel), one
// readable file per root; tests install an in-memory one.
//
// A handle remembers its root, the path of its key and the access it was opened with; a key deleted
// while a handle to it is open answers ERROR_KEY_DELETED through that handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_tree.h"
#include "platform/registry/registry_types.h"

namespace platform {

class RegistryFolder;

class Registry {
public:
    // An empty registry in memory only.
    Registry();
    // The registry kept in `folder`. Nothing is read or created until it is used.
    explicit Registry(const std::filesystem::path& folder);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The calls, with the platform's rules. An empty subkey or value name is the key itself or its
    // default value.
    LSTATUS OpenKey(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result);
    // Creates every missing key of the path (which needs KEY_CREATE_SUB_KEY on `key`) or opens the
    // existing one; `disposition` may be null.
    LSTATUS CreateKey(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result, DWORD* disposition);
    LSTATUS CloseKey(HKEY key);
    // With `data` null and `size` set, only the size is answered. A buffer shorter than the value answers
    // ERROR_MORE_DATA with the size needed.
    LSTATUS QueryValue(HKEY key, std::u16string_view name, DWORD* type, uint8_t* data, DWORD* size);
    LSTATUS SetValue(HKEY key, std::u16string_view name, DWORD type, std::span<const uint8_t> data);
    LSTATUS DeleteValue(HKEY key, std::u16string_view name);
    // The name of subkey `index` in enumeration order; `nameLength` is the buffer's size in characters
    // (terminator included) on entry and the name's length on return. ERROR_NO_MORE_ITEMS past the end.
    LSTATUS EnumKey(HKEY key, DWORD index, char16_t* name, DWORD* nameLength);
    // Value `index` in the order the values were set; buffers as in EnumKey and QueryValue.
    LSTATUS EnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* type, uint8_t* data,
                      DWORD* size);
    // Fails with ERROR_ACCESS_DENIED while the key has subkeys.
    LSTATUS DeleteKey(HKEY key, std::u16string_view subKey);
    // Deletes the key only when it has neither subkeys nor values (ERROR_KEY_HAS_CHILDREN otherwise).
    LSTATUS DeleteEmptyKey(HKEY key, std::u16string_view subKey);

    // Makes a key and everything below it readable only, as a key whose security lets this user read it:
    // opening or creating it with a right to change it, and deleting it, answer ERROR_ACCESS_DENIED. Kept
    // in memory, not in the registry's files.
    void DenyWrites(RegistryRoot root, std::u16string_view path);

    // The root in its text form (registry_text.h), as its file holds it.
    LSTATUS Export(RegistryRoot root, std::string* text);
    // Why the root's file could not be read, after a call answered ERROR_BADDB; empty otherwise.
    std::string FileProblem(RegistryRoot root);
    // The folder of a registry on disk; empty for one in memory.
    std::filesystem::path Folder() const;

    // Gathers the changes made while it lives into one write per root at its end, and keeps other
    // processes out meanwhile; a registration of many keys then costs one atomic replacement of a file.
    class Batch {
    public:
        explicit Batch(Registry& registry);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Writes the changed roots now; the first failure, or ERROR_SUCCESS. The end of the outermost
        // batch writes what changed after that.
        LSTATUS Commit();

    private:
        Registry& registry_;
        bool locked_ = false;
    };

private:
    struct OpenKeyState {
        RegistryRoot root;
        std::vector<std::u16string> path;
        REGSAM access;
    };

    // The state a handle stands for; false for a handle that is neither predefined nor open.
    bool Resolve(HKEY key, OpenKeyState& state) const;
    HKEY AddHandle(OpenKeyState state);
    // Reads or changes one root under the folder's lock, after bringing the root up to date with its
    // file; a change reaches the file before the call returns (or at the end of a batch).
    template <typename F>
    LSTATUS Read(RegistryRoot root, F&& read);
    template <typename F>
    LSTATUS Change(RegistryRoot root, F&& change);
    LSTATUS DeleteKeyIf(HKEY key, std::u16string_view subKey, bool onlyWhenEmpty);
    bool IsWriteDenied(RegistryRoot root, const std::vector<std::u16string>& path) const;
    LSTATUS CommitBatch();

    std::mutex mutex_;
    std::unique_ptr<RegistryFolder> folder_;
    RegistryKey roots_[kRegistryRootCount];
    std::map<uintptr_t, OpenKeyState> handles_;
    std::vector<std::pair<RegistryRoot, std::vector<std::u16string>>> writeDenied_;  // upper-case paths
    uintptr_t nextHandle_ = 0x100;
    int batchDepth_ = 0;
    bool dirty_[kRegistryRootCount] = {};
};

// The registry the calls below use: the one installed by SetCurrentRegistry, else the user's registry
// on disk, opened on first use.
Registry& CurrentRegistry();
void SetCurrentRegistry(Registry* registry);  // nullptr restores the user's registry
// $XDG_CONFIG_HOME/karvel, or ~/.config/karvel without it.
std::filesystem::path UserRegistryFolder();

class ScopedRegistry {
public:
    explicit ScopedRegistry(Registry& registry) { SetCurrentRegistry(&registry); }
    ~ScopedRegistry() { SetCurrentRegistry(nullptr); }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
};

}  // namespace platform

// The platform's calls on the current registry. Reserved arguments, classes and security attributes are
// left out.
LSTATUS RegOpenKeyExW(HKEY key, std::u16string_view subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCreateKeyExW(HKEY key, std::u16string_view subKey, DWORD options, REGSAM access, HKEY* result,
                        DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegQueryValueExW(HKEY key, std::u16string_view valueName, DWORD* type, uint8_t* data,
                         DWORD* dataSize);
LSTATUS RegSetValueExW(HKEY key, std::u16string_view valueName, DWORD type, const uint8_t* data,
                       DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, std::u16string_view valueName);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength);
LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* type, uint8_t* data,
                      DWORD* dataSize);
LSTATUS RegDeleteKeyW(HKEY key, std::u16string_view subKey);
LSTATUS SHDeleteEmptyKeyW(HKEY key, std::u16string_view subKey);
// The text of a string value (REG_SZ or REG_EXPAND_SZ, without its terminator) of the key `subKey` below
// `key`, as RegGetValueW reads it; nullopt when the key or the value is missing or the value is no string.
std::optional<std::u16string> RegGetString(HKEY key, std::u16string_view subKey,
                                           std::u16string_view valueName);
