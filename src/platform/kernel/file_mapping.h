// A named section of memory that every part of the process can open by its name, as the field controls
// share the UI property set through "KarvelFileMappingIE8". The section table is process-local: there is
// no other browser process to share with, and nothing of it is visible outside this process. Content is
// not locked: whoever writes and reads a section agrees on when.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

class FileMapping {
    struct Key {};

public:
    // Creates a zero-filled section of that size, or opens the one of that name that exists (last error
    // ERROR_ALREADY_EXISTS; it keeps its own size). Null with ERROR_INVALID_PARAMETER for size 0, with
    // ERROR_INVALID_HANDLE when the name belongs to another kind of object. An empty name makes an unnamed
    // section.
    static std::shared_ptr<FileMapping> Create(std::u16string_view name, size_t size);
    // The live section of that name, or null with ERROR_FILE_NOT_FOUND.
    static std::shared_ptr<FileMapping> Open(std::u16string_view name);

    FileMapping(Key, size_t size) : bytes_(size) {}
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    std::span<std::byte> View() { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<std::byte> bytes_;
};

}  // namespace platform
