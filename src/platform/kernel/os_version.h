// The operating system as the client asks about it: its version record (GetVersionEx), the folder of its
// system files (GetSystemDirectoryW) and the thread's locale (GetThreadLocale). The answers describe this
// host as it is (a Linux kernel, not some version of Windows); tests install other facts with
// ScopedOsVersion, including a host whose version cannot be read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/hresult.h"

using LCID = uint32_t;
using UINT = uint32_t;

// The platform ids of OSVERSIONINFO::dwPlatformId. Linux has none of its own there; ours lies outside the
// range of the others.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD VER_PLATFORM_LINUX = 0x100;

// The plain version record. dwOSVersionInfoSize says which record the caller passes: this one or the
// extended one below.
struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    char16_t szCSDVersion[128] = {};  // the service pack, or for Linux the kernel's release text
};

struct OSVERSIONINFOEX : OSVERSIONINFO {
    uint16_t wServicePackMajor = 0;
    uint16_t wServicePackMinor = 0;
    uint16_t wSuiteMask = 0;
    uint8_t wProductType = 0;
    uint8_t wReserved = 0;
};

// Fills the record whose size the caller set; false with ERROR_INSUFFICIENT_BUFFER for any other size
// and with the facts' error when the version cannot be read.
bool GetVersionEx(OSVERSIONINFO* info);
// Copies the system folder and its terminator into a buffer of `size` characters and answers its length;
// when it does not fit, answers the size needed (terminator included) and copies nothing.
UINT GetSystemDirectoryW(char16_t* buffer, UINT size);
// The locale of the calling thread: the process's default (0x0409) until the thread sets its own.
LCID GetThreadLocale();
bool SetThreadLocale(LCID locale);

namespace platform {

struct OsVersion {
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    DWORD platformId = VER_PLATFORM_LINUX;
    std::u16string csdVersion;
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;
    // Not ERROR_SUCCESS: GetVersionEx fails with this error.
    DWORD error = ERROR_SUCCESS;
    std::u16string systemFolder = u"/usr/lib";
};

// This host: the kernel's major, minor and patch numbers (uname) on the Linux platform id.
OsVersion HostOsVersion();

// The facts the calls answer: the host's unless a test installed others.
const OsVersion& CurrentOsVersion();
void SetCurrentOsVersion(const OsVersion* version);  // nullptr restores the host's

class ScopedOsVersion {
public:
    explicit ScopedOsVersion(const OsVersion& version) : version_(version) { SetCurrentOsVersion(&version_); }
    ~ScopedOsVersion() { SetCurrentOsVersion(nullptr); }
    ScopedOsVersion(const ScopedOsVersion&) = delete;
    ScopedOsVersion& operator=(const ScopedOsVersion&) = delete;

private:
    OsVersion version_;
};

}  // namespace platform
