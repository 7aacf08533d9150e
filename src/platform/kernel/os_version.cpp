/*
 * Answers queries for the system's version, system folder and thread locale. Version and folder
 * come from one set of facts: the installed record if there is one, else the host's, read through
 * uname once and then kept, a failed read included. The locale is separate state, held per thread.
 */
#include "platform/kernel/os_version.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/base/text.h"
#include "platform/kernel/last_error.h"

namespace platform {
namespace {

// Not owned: the record must stay alive while installed, and references from CurrentOsVersion
// point straight into it.
std::atomic<const OsVersion*> g_installedOsVersion{nullptr};

// Reads the leading decimal number of `text` from `at` and steps past it and one following dot.
DWORD TakeNumber(std::string_view text, size_t& at) {
    // For "6.8.0-45-generic" three calls give 6, 8 and 0, the last stopping at the dash. Where no
    // digit stands the result is 0, so "6.8-rc1" gives build 0.
    DWORD value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<DWORD>(text[at] - '0');
        ++at;
    }
    if (at < text.size() && text[at] == '.') ++at;
    return value;
}

thread_local LCID t_threadLocale = 0;

}  // namespace

OsVersion HostOsVersion() {
    OsVersion version;
    utsname name{};
    if (::uname(&name) != 0) {
        version.error = ERROR_INVALID_DATA;
        return version;
    }
    const std::string_view release = name.release;
    size_t at = 0;
    version.major = TakeNumber(release, at);
    version.minor = TakeNumber(release, at);
    version.build = TakeNumber(release, at);
    version.csdVersion = FromUtf8(std::string(name.sysname) + " " + std::string(release));
    return version;
}

const OsVersion& CurrentOsVersion() {
    if (const OsVersion* installed = g_installedOsVersion.load()) return *installed;
    static const OsVersion host = HostOsVersion();
    return host;
}

void SetCurrentOsVersion(const OsVersion* version) { g_installedOsVersion.store(version); }

}  // namespace platform

bool GetVersionEx(OSVERSIONINFO* info) {
    if (!info) {
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    // The size is the only sign of which record was passed, so it is checked before any write, and
    // the downcast below relies on it.
    if (size != sizeof(OSVERSIONINFO) && size != sizeof(OSVERSIONINFOEX)) {
        platform::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    const platform::OsVersion& facts = platform::CurrentOsVersion();
    if (facts.error != ERROR_SUCCESS) {
        platform::SetLastError(facts.error);
        return false;
    }
    info->dwMajorVersion = facts.major;
    info->dwMinorVersion = facts.minor;
    info->dwBuildNumber = facts.build;
    info->dwPlatformId = facts.platformId;
    // Longer text is cut to 127 characters, which leaves room for the terminator.
    const size_t length = std::min(facts.csdVersion.size(), std::size(info->szCSDVersion) - 1);
    std::copy_n(facts.csdVersion.begin(), length, info->szCSDVersion);
    info->szCSDVersion[length] = u'\0';
    if (size == sizeof(OSVERSIONINFOEX)) {
        auto* extended = static_cast<OSVERSIONINFOEX*>(info);
        extended->wServicePackMajor = facts.servicePackMajor;
        extended->wServicePackMinor = facts.servicePackMinor;
    }
    return true;
}

UINT GetSystemDirectoryW(char16_t* buffer, UINT size) {
    const std::u16string& folder = platform::CurrentOsVersion().systemFolder;
    const UINT length = static_cast<UINT>(folder.size());
    // For "/usr/lib", 8 characters long, a size of 8 answers 9 and a size of 9 copies and answers
    // 8, so an answer below size means the copy was made.
    if (!buffer || size < length + 1) return length + 1;
    std::copy(folder.begin(), folder.end(), buffer);
    buffer[length] = u'\0';
    return length;
}

LCID GetThreadLocale() { return platform::t_threadLocale ? platform::t_threadLocale : LCID{0x0409}; }

bool SetThreadLocale(LCID locale) {
    // 0 marks a thread that has set no locale, so it cannot be stored as a choice.
    if (locale == 0) {
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    platform::t_threadLocale = locale;
    return true;
}
