/*
 * Checks that creating a folder path makes the missing levels with owner-only permissions, keeps
 * existing ones unchanged, and fails for unusable paths.
 */
#include "platform/kernel/folders.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    // A failed stat is recorded and leaves the zeroed mode, so the caller's comparison fails too.
    EXPECT_EQ(0, ::stat(path.c_str(), &info));
    return info.st_mode & 0777;
}

TEST(Folders, MakesEveryMissingFolderForTheOwnerAloneAndLeavesThoseThereAsTheyAre) {
    testsupport::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto deepest = dir / "a" / "b" / "c";
    ASSERT_TRUE(platform::CreateFolderAndParents(deepest.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(deepest));
    for (const auto& made : {dir / "a", dir / "a" / "b", deepest})
        EXPECT_EQ(0700, ModeOf(made)) << made;
    EXPECT_EQ(0755, ModeOf(dir.path()));
    // Again, and with a trailing slash: everything is there already.
    EXPECT_TRUE(platform::CreateFolderAndParents(deepest.c_str()));
    EXPECT_TRUE(platform::CreateFolderAndParents((deepest.string() + "/").c_str()));
}

TEST(Folders, RefusesAnEmptyOrOverlongPathAndFailsBelowAFile) {
    testsupport::TempDir dir;
    EXPECT_FALSE(platform::CreateFolderAndParents(""));
    // The last component alone has PATH_MAX characters, so the whole path exceeds the limit
    // whatever the temporary folder is called.
    EXPECT_FALSE(
        platform::CreateFolderAndParents((dir.path().string() + "/" + std::string(PATH_MAX, 'x')).c_str()));
    // A regular file cannot hold entries, so the parent exists but the folder below it cannot be
    // made.
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(platform::CreateFolderAndParents((dir / "file" / "below").c_str()));
}

}  // namespace
