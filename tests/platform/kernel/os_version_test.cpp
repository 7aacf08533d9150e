/*
 * Checks the real host's description first, then the Windows-style calls against invented facts. A
 * test fills an OsVersion, installs it through ScopedOsVersion, and the global functions answer
 * from it while that scope lasts. Failures are read back through the last error, so it has to be
 * checked right after the call that set it.
 */
#include "platform/kernel/os_version.h"

#include <gtest/gtest.h>

#include "platform/kernel/last_error.h"

namespace {

TEST(OsVersion, TheHostIsDescribedAsTheLinuxKernelItRuns) {
    const platform::OsVersion host = platform::HostOsVersion();
    EXPECT_EQ(host.error, ERROR_SUCCESS);
    EXPECT_EQ(host.platformId, VER_PLATFORM_LINUX);
    EXPECT_GT(host.major, 0u);
    EXPECT_TRUE(host.csdVersion.starts_with(u"Linux "));
}

TEST(OsVersion, GetVersionExFillsTheRecordItsSizeNames) {
    platform::OsVersion facts;
    facts.major = 5;
    facts.minor = 1;
    facts.build = 2600;
    facts.platformId = VER_PLATFORM_WIN32_NT;
    facts.csdVersion = u"Service Pack 2";
    facts.servicePackMajor = 2;
    platform::ScopedOsVersion scoped(facts);

    OSVERSIONINFOEX extended;
    extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    ASSERT_TRUE(GetVersionEx(&extended));
    EXPECT_EQ(extended.dwMajorVersion, 5u);
    EXPECT_EQ(extended.dwBuildNumber, 2600u);
    EXPECT_EQ(std::u16string(extended.szCSDVersion), u"Service Pack 2");
    EXPECT_EQ(extended.wServicePackMajor, 0);  // the plain record was asked for

    extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEX);
    ASSERT_TRUE(GetVersionEx(&extended));
    EXPECT_EQ(extended.wServicePackMajor, 2);

    // 12 is the size of neither record, so the call cannot tell which layout the caller has.
    extended.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionEx(&extended));
    EXPECT_EQ(platform::GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    facts.error = ERROR_INVALID_DATA;
    // This scope lies over the first one, which is still alive. The size is valid now, so the
    // failure comes from the stored error.
    platform::ScopedOsVersion unreadable(facts);
    extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEX);
    EXPECT_FALSE(GetVersionEx(&extended));
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_DATA);
}

TEST(OsVersion, TheSystemFolderIsCopiedOnlyWhenItFits) {
    platform::OsVersion facts;
    facts.systemFolder = u"/win/system32";
    platform::ScopedOsVersion scoped(facts);
    char16_t buffer[32] = {};
    // The path has 13 characters. Success returns 13, without the NUL; a buffer of 13 is one
    // short, so the result is the 14 units needed and nothing is copied.
    EXPECT_EQ(GetSystemDirectoryW(buffer, 32), 13u);
    EXPECT_EQ(std::u16string(buffer), u"/win/system32");
    char16_t small[13] = {};
    EXPECT_EQ(GetSystemDirectoryW(small, 13), 14u);
    EXPECT_EQ(small[0], u'\0');
}

}  // namespace
