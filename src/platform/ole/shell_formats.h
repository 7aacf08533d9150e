// The shell's data formats of drag and drop beyond the file list: virtual files, offered as a group
// descriptor (one FILEDESCRIPTOR per file: its name, size and times) and each file's contents by its
// index, and the effect the source prefers. The layouts are the shell's, byte for byte, so that they read
// the same on either side of a drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/hresult.h"
#include "platform/com/guid.h"

// Registered format names.
inline constexpr std::u16string_view CFSTR_FILEDESCRIPTORA = u"FileGroupDescriptor";
inline constexpr std::u16string_view CFSTR_FILEDESCRIPTORW = u"FileGroupDescriptorW";
inline constexpr std::u16string_view CFSTR_FILECONTENTS = u"FileContents";
inline constexpr std::u16string_view CFSTR_PREFERREDDROPEFFECT = u"Preferred DropEffect";

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// Which fields of a FILEDESCRIPTOR hold something.
constexpr DWORD FD_CLSID = 0x0001;
constexpr DWORD FD_SIZEPOINT = 0x0002;
constexpr DWORD FD_ATTRIBUTES = 0x0004;
constexpr DWORD FD_CREATETIME = 0x0008;
constexpr DWORD FD_ACCESSTIME = 0x0010;
constexpr DWORD FD_WRITESTIME = 0x0020;
constexpr DWORD FD_FILESIZE = 0x0040;
constexpr DWORD FD_PROGRESSUI = 0x4000;
constexpr DWORD FD_LINKUI = 0x8000;

inline constexpr size_t kMaxPathLength = 260;

template <typename Char>
struct FILEDESCRIPTOR_T {
    DWORD dwFlags = 0;
    CLSID clsid;
    int32_t sizel[2] = {};
    int32_t pointl[2] = {};
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    Char cFileName[kMaxPathLength] = {};
};
using FILEDESCRIPTORA = FILEDESCRIPTOR_T<char>;      // the name in the ANSI code page
using FILEDESCRIPTORW = FILEDESCRIPTOR_T<char16_t>;  // the name in UTF-16
static_assert(sizeof(FILEDESCRIPTORA) == 332 && sizeof(FILEDESCRIPTORW) == 592);
static_assert(offsetof(FILEDESCRIPTORW, ftLastWriteTime) == 56 && offsetof(FILEDESCRIPTORW, cFileName) == 72);

// A group descriptor is the 32-bit count followed by that many descriptors.
inline constexpr size_t kFileGroupHeaderSize = 4;

namespace platform {

// Now, as a FILETIME of the platform's clock.
FILETIME CoFileTimeNow();

}  // namespace platform
