/*
 * Checks that a file's creation time is its birth time where the file system records one and its
 * modification time otherwise, in nanoseconds.
 */
#include "platform/kernel/file_times.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

TEST(FileTimes, BirthTimeWhereRecordedElseModificationTime) {
    struct statx withBirth {};
    withBirth.stx_mask = STATX_BTIME | STATX_MTIME;
    // Seconds, then nanoseconds: 100 * 1,000,000,000 + 5 gives the 100'000'000'005 expected below.
    withBirth.stx_btime = {100, 5, 0};
    withBirth.stx_mtime = {900, 7, 0};
    EXPECT_EQ(100'000'000'005, platform::CreationTimeNs(withBirth));

    struct statx withoutBirth = withBirth;
    // The birth time stays filled in; only the mask bit is gone, so the mask must decide.
    withoutBirth.stx_mask = STATX_MTIME;
    EXPECT_EQ(900'000'000'007, platform::CreationTimeNs(withoutBirth));
}

TEST(FileTimes, FileCreationTimeReadsTheFileAndIsEmptyForAMissingOne) {
    testsupport::TempDir dir;
    const auto path = dir / "a.log";
    std::ofstream(path) << "x";
    struct statx info {};
    ASSERT_EQ(0, ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info));
    EXPECT_EQ(platform::CreationTimeNs(info), platform::FileCreationTimeNs(path));
    EXPECT_EQ(std::nullopt, platform::FileCreationTimeNs(dir / "missing.log"));
}

}  // namespace
