// The user's registry on disk: one text file per root ("HKEY_CURRENT_USER.reg" ...) in one folder.
// Every process that uses the folder takes its lock file, shared to read and exclusive to write, and
// reads a root's file again whenever it changed since it was last read, so that two processes never
// lose each other's changes. A file is replaced in one rename after its new content reached the disk
// (write, fsync, rename, fsync of the folder): a crash leaves the old file or the new one, never a mix.
#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/registry/registry_tree.h"
#include "platform/registry/registry_types.h"

namespace platform {

class RegistryFolder {
public:
    explicit RegistryFolder(std::filesystem::path folder);
    ~RegistryFolder();
    RegistryFolder(const RegistryFolder&) = delete;
    RegistryFolder& operator=(const RegistryFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path FilePath(RegistryRoot root) const;

    // Takes the folder's lock, shared or exclusive, and waits for it as long as another process holds
    // it. Writing creates the folder when it does not exist yet; reading a missing folder needs no lock.
    LSTATUS Lock(bool exclusive);
    void Unlock();

    // Brings `tree` up to date with the root's file when the file changed since it was last read or
    // written here; a missing file is an empty root. ERROR_BADDB when the file cannot be read as the
    // text form (Problem then says why); the tree is then empty until the file is mended.
    LSTATUS Refresh(RegistryRoot root, RegistryKey& tree);
    // Replaces the root's file with the tree's text form.
    LSTATUS Save(RegistryRoot root, const RegistryKey& tree);
    // Makes the next Refresh read the file whether or not it changed (after a change failed to reach it).
    void Forget(RegistryRoot root) { states_[Index(root)].read = false; }

    // What is wrong with the root's file, after Refresh answered ERROR_BADDB.
    const std::string& Problem(RegistryRoot root) const { return states_[Index(root)].problem; }

private:
    // What identifies one version of a file: a rename gives a new inode, a rewrite a new time or size.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modifiedNs = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct RootState {
        bool read = false;  // Refresh ran at least once
        Stamp stamp;
        std::string problem;
    };

    static size_t Index(RegistryRoot root) { return static_cast<size_t>(root); }
    static LSTATUS StampOf(const std::filesystem::path& path, Stamp& stamp);

    std::filesystem::path folder_;
    int lockFd_ = -1;
    int lockDepth_ = 0;
    std::array<RootState, kRegistryRootCount> states_;
};

// Tests: runs between writing a root's new file and renaming it over the old one; null for none.
using RegistrySaveHook = void (*)(const std::filesystem::path& temporaryFile);
void SetRegistrySaveHookForTesting(RegistrySaveHook hook);

}  // namespace platform
