/*
 * Keeps a registry of keys and values as one tree per root, held in memory or backed by a folder
 * of files, and offers it through the Reg* functions at the end. Those functions go to the current
 * registry, where a handle is turned into a root, a path and access rights under the mutex. The
 * work then runs as a callback inside Read or Change, which lock the folder, refresh the tree from
 * its file, run the callback and, for a change, save the tree. A Batch holds the folder lock
 * across several calls and puts the saving off until Commit or its end.
 */
#include "platform/registry/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/registry/registry_file.h"
#include "platform/registry/registry_text.h"

namespace platform {
namespace {

size_t Index(RegistryRoot root) { return static_cast<size_t>(root); }

uintptr_t HandleValue(HKEY key) { return reinterpret_cast<uintptr_t>(key); }

// The components of a path below a key; false when one of them is empty ("a\\b", "\a", "a\").
bool SplitPath(std::u16string_view path, std::vector<std::u16string>& components) {
    // An empty path gives no components and counts as valid: it means the key itself.
    components.clear();
    if (path.empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t end = path.find(u'\\', start);
        // For "Software\App" the first pass takes characters 0 to 7 and moves start to 9. The
        // second finds no backslash, so end is npos and substr clips the oversized count to the
        // rest, "App".
        const std::u16string_view component = path.substr(start, end - start);
        if (component.empty()) return false;
        components.emplace_back(component);
        if (end == std::u16string_view::npos) return true;
        // After a trailing backslash start equals the path's size, which find and substr both
        // accept; the next component is then empty and the path is refused.
        start = end + 1;
    }
}

std::vector<std::u16string> Join(const std::vector<std::u16string>& base,
                                 const std::vector<std::u16string>& tail) {
    std::vector<std::u16string> path = base;
    path.insert(path.end(), tail.begin(), tail.end());
    return path;
}

// Copies a name and its terminator into a caller's buffer of `*length` characters; the name's length
// goes back in `*length`.
LSTATUS CopyName(std::u16string_view name, char16_t* buffer, DWORD* length) {
    // The terminator needs room too: "App" fits a length of 4 but not 3. On ERROR_MORE_DATA the
    // length stays as the caller gave it, without the size needed.
    if (name.size() + 1 > *length) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = u'\0';
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Hands out a value's bytes in the two-step manner of RegQueryValueEx. Without a buffer it
// succeeds and only reports the size; with one that is too small it copies nothing and reports the
// size needed. A buffer requires a size pointer, which the callers check beforehand.
LSTATUS CopyData(const std::vector<uint8_t>& value, uint8_t* data, DWORD* size) {
    const DWORD needed = static_cast<DWORD>(value.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed > 0) std::memcpy(data, value.data(), needed);
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

// Null stands for the user's own registry. The pointer does not own what it points to.
std::atomic<Registry*> g_currentRegistry{nullptr};

// The rights that change a key: its values, its subkeys, or the key itself (DELETE).
constexpr REGSAM kChangeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00010000;

}  // namespace

// Without a folder the trees live in memory only, and Read and Change skip locking, refreshing and
// saving.
Registry::Registry() = default;

Registry::Registry(const std::filesystem::path& folder) : folder_(std::make_unique<RegistryFolder>(folder)) {}

Registry::~Registry() = default;

std::filesystem::path Registry::Folder() const {
    return folder_ ? folder_->Folder() : std::filesystem::path();
}

// Turns a handle into its root, path and rights; the caller must hold the mutex. A handle keeps a
// path, not a pointer into the tree, because a refresh or a deletion may replace nodes. That is
// why the methods look the path up again on each call and answer ERROR_KEY_DELETED when it has
// gone.
bool Registry::Resolve(HKEY key, OpenKeyState& state) const {
    const uintptr_t value = HandleValue(key);
    for (size_t root = 0; root < kRegistryRootCount; ++root) {
        // The predefined handles are consecutive and must follow the order of RegistryRoot: the
        // handle one above HKEY_CLASSES_ROOT is the root of value 1. They carry full rights and an
        // empty path.
        if (value == HandleValue(HKEY_CLASSES_ROOT) + root) {
            state = OpenKeyState{static_cast<RegistryRoot>(root), {}, KEY_ALL_ACCESS};
            return true;
        }
    }
    const auto it = handles_.find(value);
    if (it == handles_.end()) return false;
    state = it->second;
    return true;
}

// Handle values go up in steps of 4 and are not reused, so a closed handle does not come to mean
// another key.
HKEY Registry::AddHandle(OpenKeyState state) {
    const uintptr_t value = nextHandle_;
    nextHandle_ += 4;
    handles_.emplace(value, std::move(state));
    return reinterpret_cast<HKEY>(value);
}

// Runs the callback on the root's tree with the mutex held by the caller. The refresh happens
// under the folder lock, so the callback sees what the file holds now, other processes' writes
// included. If locking or refreshing fails, the callback does not run and that status is the
// answer.
template <typename F>
LSTATUS Registry::Read(RegistryRoot root, F&& read) {
    RegistryKey& tree = roots_[Index(root)];
    if (!folder_) return read(tree);
    if (const LSTATUS locked = folder_->Lock(false); locked != ERROR_SUCCESS) return locked;
    LSTATUS status = folder_->Refresh(root, tree);
    if (status == ERROR_SUCCESS) status = read(tree);
    folder_->Unlock();
    return status;
}

// Like Read, but with the folder locked for writing. The callback must set `changed` once it has
// altered the tree, since that flag, not the status, decides whether the root is saved.
template <typename F>
LSTATUS Registry::Change(RegistryRoot root, F&& change) {
    RegistryKey& tree = roots_[Index(root)];
    bool changed = false;
    if (!folder_) return change(tree, changed);
    if (const LSTATUS locked = folder_->Lock(true); locked != ERROR_SUCCESS) return locked;
    LSTATUS status = folder_->Refresh(root, tree);
    if (status == ERROR_SUCCESS) status = change(tree, changed);
    if (changed) {
        // Within a batch the root is only marked here; CommitBatch writes it once, however many
        // changes it took.
        if (batchDepth_ > 0) {
            dirty_[Index(root)] = true;
        } else if (const LSTATUS saved = folder_->Save(root, tree); saved != ERROR_SUCCESS) {
            // The change never reached the disk: go back to what the file holds.
            folder_->Forget(root);
            (void)folder_->Refresh(root, tree);
            // The caller learns that the change did not last; CreateKey, for one, then hands out
            // no handle.
            status = saved;
        }
    }
    folder_->Unlock();
    return status;
}

// Names a subtree that refuses writing. A malformed path is ignored, and an empty one covers the
// whole root, since a prefix without components matches any path. The components are upper-cased
// once here, so that IsWriteDenied need only convert the path it checks.
void Registry::DenyWrites(RegistryRoot root, std::u16string_view path) {
    std::vector<std::u16string> components;
    if (!SplitPath(path, components)) return;
    for (std::u16string& component : components)
        component = ToUpper(component);
    std::lock_guard lock(mutex_);
    writeDenied_.emplace_back(root, std::move(components));
}

bool Registry::IsWriteDenied(RegistryRoot root, const std::vector<std::u16string>& path) const {
    return std::any_of(writeDenied_.begin(), writeDenied_.end(), [&](const auto& denied) {
        const auto& [deniedRoot, prefix] = denied;
        // The size test must come first, as std::equal reads as many path components as the prefix
        // has. A denied "Software\App" covers "software\APP\Data", but not "Software", which is
        // shorter, nor "Software\Application", whose second component differs.
        return deniedRoot == root && prefix.size() <= path.size() &&
               std::equal(prefix.begin(), prefix.end(), path.begin(),
                          [](const std::u16string& upper, const std::u16string& name) {
                              return upper == ToUpper(name);
                          });
    });
}

// Opens an existing key. The result is null on failure, and the new handle keeps the rights asked
// for, which later calls check.
LSTATUS Registry::OpenKey(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard lock(mutex_);
    OpenKeyState parent;
    if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> relative;
    if (!SplitPath(subKey, relative)) return ERROR_INVALID_PARAMETER;
    // Denied paths are tested here, when the handle is asked for; SetValue and DeleteValue look
    // only at the rights the handle carries.
    if ((access & kChangeRights) && IsWriteDenied(parent.root, Join(parent.path, relative)))
        return ERROR_ACCESS_DENIED;
    // A parent that has gone is told apart from a subkey that never was: ERROR_KEY_DELETED against
    // ERROR_FILE_NOT_FOUND.
    const LSTATUS status = Read(parent.root, [&](RegistryKey& tree) {
        RegistryKey* parentKey = tree.Find(parent.path);
        if (!parentKey) return ERROR_KEY_DELETED;
        return parentKey->Find(relative) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (status == ERROR_SUCCESS) *result = AddHandle({parent.root, Join(parent.path, relative), access});
    return status;
}

LSTATUS Registry::CreateKey(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result,
                            DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard lock(mutex_);
    OpenKeyState parent;
    if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> relative;
    // Names are validated only when creating; OpenKey just fails to find an invalid one.
    if (!SplitPath(subKey, relative) || !std::all_of(relative.begin(), relative.end(), [](const auto& name) {
            return IsValidRegistryKeyName(name);
        }))
        return ERROR_INVALID_PARAMETER;
    if ((access & kChangeRights) && IsWriteDenied(parent.root, Join(parent.path, relative)))
        return ERROR_ACCESS_DENIED;
    DWORD done = REG_OPENED_EXISTING_KEY;
    // Change is used even though the key may already exist, because looking and adding must happen
    // under one write lock; otherwise another process could add the key in between.
    const LSTATUS status = Change(parent.root, [&](RegistryKey& tree, bool& changed) {
        RegistryKey* parentKey = tree.Find(parent.path);
        if (!parentKey) return ERROR_KEY_DELETED;
        // This comes before the rights check, so a parent handle without KEY_CREATE_SUB_KEY can
        // still open a key that exists. `changed` stays false and nothing is saved.
        if (parentKey->Find(relative)) return ERROR_SUCCESS;
        if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        // Adds the whole chain from the parent down. For "A\B\C" the loop passes through A, then
        // B, then C, whether or not the first ones were there already.
        for (const std::u16string& name : relative)
            parentKey = &parentKey->AddSubkey(name);
        done = REG_CREATED_NEW_KEY;
        changed = true;
        return ERROR_SUCCESS;
    });
    // The disposition is written only on success.
    if (status != ERROR_SUCCESS) return status;
    if (disposition) *disposition = done;
    *result = AddHandle({parent.root, Join(parent.path, relative), access});
    return ERROR_SUCCESS;
}

LSTATUS Registry::CloseKey(HKEY key) {
    std::lock_guard lock(mutex_);
    OpenKeyState state;
    // Closing a handle a second time ends here, as its value is no longer in the table.
    if (!Resolve(key, state)) return ERROR_INVALID_HANDLE;
    handles_.erase(HandleValue(key));  // the predefined roots are not in the table and stay open
    return ERROR_SUCCESS;
}

// Reads one value; type, data and size may each be null, but a buffer needs a size.
LSTATUS Registry::QueryValue(HKEY key, std::u16string_view name, DWORD* type, uint8_t* data, DWORD* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    OpenKeyState state;
    if (!Resolve(key, state)) return ERROR_INVALID_HANDLE;
    if (!(state.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return Read(state.root, [&](RegistryKey& tree) {
        const RegistryKey* node = tree.Find(state.path);
        if (!node) return ERROR_KEY_DELETED;
        const RegistryValue* value = node->FindValue(name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        // Set before the copy, so a caller whose buffer is too small still learns the type.
        if (type) *type = value->type;
        return CopyData(value->data, data, size);
    });
}

LSTATUS Registry::SetValue(HKEY key, std::u16string_view name, DWORD type, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    OpenKeyState state;
    if (!Resolve(key, state)) return ERROR_INVALID_HANDLE;
    if (!(state.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return Change(state.root, [&](RegistryKey& tree, bool& changed) {
        RegistryKey* node = tree.Find(state.path);
        if (!node) return ERROR_KEY_DELETED;
        node->SetValue(name, type, data);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS Registry::DeleteValue(HKEY key, std::u16string_view name) {
    std::lock_guard lock(mutex_);
    OpenKeyState state;
    if (!Resolve(key, state)) return ERROR_INVALID_HANDLE;
    if (!(state.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return Change(state.root, [&](RegistryKey& tree, bool& changed) {
        RegistryKey* node = tree.Find(state.path);
        if (!node) return ERROR_KEY_DELETED;
        // A missing value leaves `changed` false, so the file is not written again.
        if (!node->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Gives the name of the subkey at a position, counted from 0, until ERROR_NO_MORE_ITEMS. The
// position is looked up afresh on each call, so adding or deleting subkeys between calls can shift
// what an index means.
LSTATUS Registry::EnumKey(HKEY key, DWORD index, char16_t* name, DWORD* nameLength) {
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    OpenKeyState state;
    if (!Resolve(key, state)) return ERROR_INVALID_HANDLE;
    if (!(state.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return Read(state.root, [&](RegistryKey& tree) {
        const RegistryKey* node = tree.Find(state.path);
        if (!node) return ERROR_KEY_DELETED;
        if (index >= node->SubkeyCount()) return ERROR_NO_MORE_ITEMS;
        return CopyName(node->Subkey(index).Name(), name, nameLength);
    });
}

LSTATUS Registry::EnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* type,
                            uint8_t* data, DWORD* size) {
    if (!name || !nameLength || (data && !size)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    OpenKeyState state;
    if (!Resolve(key, state)) return ERROR_INVALID_HANDLE;
    if (!(state.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return Read(state.root, [&](RegistryKey& tree) {
        const RegistryKey* node = tree.Find(state.path);
        if (!node) return ERROR_KEY_DELETED;
        if (index >= node->ValueCount()) return ERROR_NO_MORE_ITEMS;
        const RegistryValue& value = node->Value(index);
        // The name goes first and its length is already updated if the data then does not fit. A
        // caller that retries must put its buffer size back: after "Path" the length reads 4, and
        // the same name needs 5.
        if (const LSTATUS copied = CopyName(value.name, name, nameLength); copied != ERROR_SUCCESS)
            return copied;
        if (type) *type = value.type;
        return CopyData(value.data, data, size);
    });
}

// Deletes one key for both public forms, which differ in what stops them. An empty subKey means
// the handle's own key.
LSTATUS Registry::DeleteKeyIf(HKEY key, std::u16string_view subKey, bool onlyWhenEmpty) {
    std::lock_guard lock(mutex_);
    OpenKeyState parent;
    if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> relative;
    if (!SplitPath(subKey, relative)) return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string> path = Join(parent.path, relative);
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a root cannot go
    if (IsWriteDenied(parent.root, path)) return ERROR_ACCESS_DENIED;
    return Change(parent.root, [&](RegistryKey& tree, bool& changed) {
        // Checks the handle's key first, so that a stale handle is not reported as a missing
        // subkey.
        if (!tree.Find(parent.path)) return ERROR_KEY_DELETED;
        const RegistryKey* node = tree.Find(path);
        if (!node) return ERROR_FILE_NOT_FOUND;
        if (onlyWhenEmpty && !node->IsEmpty()) return ERROR_KEY_HAS_CHILDREN;
        // A key with subkeys is never deleted, there is no recursion; with `onlyWhenEmpty` false,
        // values alone do not stop it and go with the key.
        if (node->SubkeyCount() > 0) return ERROR_ACCESS_DENIED;
        // The name is copied before pop_back shortens the path to the parent. That parent must
        // exist, since the key was just found below it.
        const std::u16string name = path.back();
        path.pop_back();
        tree.Find(path)->RemoveSubkey(name);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS Registry::DeleteKey(HKEY key, std::u16string_view subKey) { return DeleteKeyIf(key, subKey, false); }

LSTATUS Registry::DeleteEmptyKey(HKEY key, std::u16string_view subKey) {
    return DeleteKeyIf(key, subKey, true);
}

LSTATUS Registry::Export(RegistryRoot root, std::string* text) {
    if (!text) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    // The text is replaced only when the tree could be read; on failure the caller's string stays
    // as it was.
    return Read(root, [&](RegistryKey& tree) {
        *text = FormatRegistryText(RegistryRootName(root), tree);
        return ERROR_SUCCESS;
    });
}

std::string Registry::FileProblem(RegistryRoot root) {
    std::lock_guard lock(mutex_);
    return folder_ ? folder_->Problem(root) : std::string();
}

// Saves the roots marked during a batch. The caller holds the mutex and has checked that there is
// a folder. One failed root does not stop the others, and the first error is the answer.
LSTATUS Registry::CommitBatch() {
    LSTATUS first = ERROR_SUCCESS;
    for (size_t i = 0; i < kRegistryRootCount; ++i) {
        if (!dirty_[i]) continue;
        // Cleared before saving, so a root whose save fails is not tried again: its tree goes back
        // to the file's content and the batched changes to it are lost.
        dirty_[i] = false;
        const RegistryRoot root = static_cast<RegistryRoot>(i);
        if (const LSTATUS saved = folder_->Save(root, roots_[i]); saved != ERROR_SUCCESS) {
            folder_->Forget(root);
            (void)folder_->Refresh(root, roots_[i]);
            if (first == ERROR_SUCCESS) first = saved;
        }
    }
    return first;
}

// Batches nest by counting, and the mutex is held only while counting. Changes other threads make
// through this registry meanwhile are therefore put off as well.
Registry::Batch::Batch(Registry& registry) : registry_(registry) {
    std::lock_guard lock(registry_.mutex_);
    ++registry_.batchDepth_;
    // Held for the whole batch, so that no other process writes between its reads and its changes.
    locked_ = registry_.folder_ && registry_.folder_->Lock(true) == ERROR_SUCCESS;
}

Registry::Batch::~Batch() {
    std::lock_guard lock(registry_.mutex_);
    // Only the outermost batch saves on its way out, and it must do so before the folder lock is
    // released. The status is dropped here, so a caller that needs to know calls Commit first.
    if (--registry_.batchDepth_ == 0 && registry_.folder_) (void)registry_.CommitBatch();
    if (locked_) registry_.folder_->Unlock();
}

// Saves what has been marked so far, by enclosing batches too, while the batch stays open and
// keeps its lock.
LSTATUS Registry::Batch::Commit() {
    std::lock_guard lock(registry_.mutex_);
    return registry_.folder_ ? registry_.CommitBatch() : ERROR_SUCCESS;
}

std::filesystem::path UserRegistryFolder() {
    const Environment& environment = CurrentEnvironment();
    const std::u16string configHome = environment.Get(u"XDG_CONFIG_HOME").value_or(u"");
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is passed over in favour of the home
    // folder.
    if (!configHome.empty() && configHome.front() == u'/')
        return std::filesystem::path(ToUtf8(configHome)) / "karvel";
    std::u16string home = environment.Get(u"HOME").value_or(u"");
    if (home.empty()) {
        // No HOME: the account's own home folder.
        passwd account{};
        passwd* found = nullptr;
        // getpwuid_r puts the account's strings in this buffer, so pw_dir is converted to a string
        // of its own before the block ends.
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &account, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = FromUtf8(found->pw_dir);
    }
    return std::filesystem::path(ToUtf8(home)) / ".config" / "karvel";
}

// The user's registry is made on the first call that finds none installed, and its folder is fixed
// then: later changes to the environment do not move it.
Registry& CurrentRegistry() {
    if (Registry* installed = g_currentRegistry.load()) return *installed;
    static Registry userRegistry(UserRegistryFolder());
    return userRegistry;
}

// The caller keeps ownership and must keep the registry alive while it is installed; null brings
// the user's registry back. Handles belong to the registry that made them, so close them before
// switching.
void SetCurrentRegistry(Registry* registry) { g_currentRegistry.store(registry); }

}  // namespace platform

// The unnamed DWORD, the options of the Windows call, is ignored.
LSTATUS RegOpenKeyExW(HKEY key, std::u16string_view subKey, DWORD, REGSAM access, HKEY* result) {
    return platform::CurrentRegistry().OpenKey(key, subKey, access, result);
}

LSTATUS RegCreateKeyExW(HKEY key, std::u16string_view subKey, DWORD, REGSAM access, HKEY* result,
                        DWORD* disposition) {
    return platform::CurrentRegistry().CreateKey(key, subKey, access, result, disposition);
}

LSTATUS RegCloseKey(HKEY key) { return platform::CurrentRegistry().CloseKey(key); }

LSTATUS RegQueryValueExW(HKEY key, std::u16string_view valueName, DWORD* type, uint8_t* data,
                         DWORD* dataSize) {
    return platform::CurrentRegistry().QueryValue(key, valueName, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, std::u16string_view valueName, DWORD type, const uint8_t* data,
                       DWORD dataSize) {
    // Null data is accepted only with a size of 0, which stores an empty value.
    if (!data && dataSize > 0) return ERROR_INVALID_PARAMETER;
    return platform::CurrentRegistry().SetValue(key, valueName, type,
                                                std::span<const uint8_t>(data, data ? dataSize : 0));
}

LSTATUS RegDeleteValueW(HKEY key, std::u16string_view valueName) {
    return platform::CurrentRegistry().DeleteValue(key, valueName);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength) {
    return platform::CurrentRegistry().EnumKey(key, index, name, nameLength);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* type, uint8_t* data,
                      DWORD* dataSize) {
    return platform::CurrentRegistry().EnumValue(key, index, name, nameLength, type, data, dataSize);
}

LSTATUS RegDeleteKeyW(HKEY key, std::u16string_view subKey) {
    return platform::CurrentRegistry().DeleteKey(key, subKey);
}

LSTATUS SHDeleteEmptyKeyW(HKEY key, std::u16string_view subKey) {
    return platform::CurrentRegistry().DeleteEmptyKey(key, subKey);
}

// Reads a string value in one call: opens the key, asks for type and size, then fetches the bytes.
// The answer is nullopt when the key or value is missing or the value is not a string, while an
// empty string value gives empty text.
std::optional<std::u16string> RegGetString(HKEY key, std::u16string_view subKey,
                                           std::u16string_view valueName) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::vector<uint8_t> bytes;
    LSTATUS status = RegQueryValueExW(opened, valueName, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        bytes.resize(size);
        // A size of 0 needs no second query. If the value grew since the first, this one fails
        // with ERROR_MORE_DATA and the answer is nullopt.
        status = size > 0 ? RegQueryValueExW(opened, valueName, &type, bytes.data(), &size) : ERROR_SUCCESS;
    }
    (void)RegCloseKey(opened);
    // The type is tested again because a value of another type skips the block above with its
    // status still ERROR_SUCCESS.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    std::u16string text;
    // Joins byte pairs, low byte first: 41 00 42 00 00 00 becomes "A", "B" and a terminator, which
    // is trimmed below. An odd last byte is left out.
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    // Stored strings end with their terminator.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}
