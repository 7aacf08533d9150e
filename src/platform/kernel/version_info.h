// Version information of files: the version resource (VS_VERSIONINFO) that a Windows module carries, read
// with GetFileVersionInfoSizeW / GetFileVersionInfoW and taken apart with VerQueryValueW over its real
// binary layout (the fixed block, the translations, the string tables). No file of this host carries such
// a resource, so the resources come from a table of file paths that tests fill with blobs they build;
// ReadVersionResource hands out the raw resource as a module's resource section would.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"

using UINT = uint32_t;

// The fixed part of a version resource; dwSignature is VS_FFI_SIGNATURE.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature = 0;
    DWORD dwStrucVersion = 0;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

// The size of the buffer GetFileVersionInfoW needs, 0 (with the last error) for a file without version
// information. `handle` is set to 0 and otherwise unused.
DWORD GetFileVersionInfoSizeW(std::u16string_view path, DWORD* handle);
// Copies at most `size` bytes of the file's version information into `data`.
bool GetFileVersionInfoW(std::u16string_view path, DWORD handle, DWORD size, void* data);
// Finds a value in version information: "\" the fixed block, "\VarFileInfo\Translation" the array of
// (language, code page) word pairs, "\StringFileInfo\<language><code page>\<name>" a string (its length
// in characters, terminator included). Names compare without regard to case. `*buffer` points into the
// block. False for a path that names nothing and for a block that is not well formed.
bool VerQueryValueW(const void* block, std::u16string_view subBlock, void** buffer, UINT* length);

namespace platform {

// The version resources of files by path. The process starts with none; registering the module installs
// the stand-in browser's (browser_registration.h). Paths compare without regard to case, as the file names
// of the system these modules belong to do ("SHDOCVW.DLL" is "shdocvw.dll").
class FileVersions {
public:
    void Set(std::u16string_view path, std::vector<uint8_t> resource);
    void Remove(std::u16string_view path);
    std::optional<std::vector<uint8_t>> Find(std::u16string_view path) const;

private:
    struct PathLess {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const;
    };
    mutable std::mutex mutex_;
    std::map<std::u16string, std::vector<uint8_t>, PathLess> resources_;
};

FileVersions& CurrentFileVersions();
void SetCurrentFileVersions(FileVersions* versions);  // nullptr restores the process's own table

class ScopedFileVersions {
public:
    explicit ScopedFileVersions(FileVersions& versions) { SetCurrentFileVersions(&versions); }
    ~ScopedFileVersions() { SetCurrentFileVersions(nullptr); }
    ScopedFileVersions(const ScopedFileVersions&) = delete;
    ScopedFileVersions& operator=(const ScopedFileVersions&) = delete;
};

// The file's version resource (RT_VERSION, id 1) as raw bytes; false with ERROR_FILE_NOT_FOUND for a file
// that has none.
bool ReadVersionResource(std::u16string_view path, std::vector<uint8_t>& resource);

}  // namespace platform
