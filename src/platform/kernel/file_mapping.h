// A named section of memory that every process of the user can open by its name, as the field controls of
// two browser processes share the UI property set through "KarvelFileMappingIE8". A named section is a
// POSIX shared memory object under a name of the user's own ("/karvel-<uid>-<name>"), created for the
// owner alone (mode 0600); an object of that name that another user made, or that is open to others, is not
// used. Within a process one name gives one section object; an unnamed section is private memory.
//
// The process that created a section removes its name when it lets the section go, so that a later process
// does not find a set of a session that has ended; processes that had it open keep their view. A name left
// behind by a process that crashed is taken for absent. Content is not locked: whoever writes and reads a
// section agrees on when.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FileMapping {
public:
    // Sections are made by Create and Open only.
    struct Key {
        explicit Key() = default;
    };

    // Creates a zero-filled section of that size, or opens the one of that name that exists (last error
    // ERROR_ALREADY_EXISTS; it keeps its own size). Null with ERROR_INVALID_PARAMETER for size 0, with
    // ERROR_INVALID_HANDLE when the name belongs to another kind of object, with ERROR_ALREADY_EXISTS when
    // another process is still making the section, with ERROR_ACCESS_DENIED when the name is taken by an
    // object that is not the user's alone. An empty name makes an unnamed section.
    static std::shared_ptr<FileMapping> Create(std::u16string_view name, size_t size);
    // The live section of that name, or null with ERROR_FILE_NOT_FOUND (or ERROR_ACCESS_DENIED as above).
    static std::shared_ptr<FileMapping> Open(std::u16string_view name);

    FileMapping(Key, size_t size);
    FileMapping(Key, std::string sharedName, void* mapped, size_t mappedSize, size_t contentSize,
                bool created);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    std::span<std::byte> View() { return view_; }
    size_t Size() const { return view_.size(); }

private:
    std::vector<std::byte> privateBytes_;  // an unnamed section
    std::string sharedName_;               // a named one: the shared memory object
    void* mapped_ = nullptr;
    size_t mappedSize_ = 0;
    bool created_ = false;
    std::span<std::byte> view_;
};

// Tests that make named sections keep them apart from every other process of the user (other tests running
// at the same time, a client in use) with a scope of their own, which the section names then carry. A
// process started by fork() keeps its parent's scope. An empty scope is the one the environment variable
// KARVEL_SECTION_SCOPE names (the test runner gives each test process it shards its own), else the user's own
// namespace.
void SetSharedSectionScope(std::u16string_view scope);

}  // namespace platform
