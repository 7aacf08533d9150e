/*
 * Tests that a Registry built on a folder keeps its contents there as readable text, one file for
 * each root in use. Most tests write through SetFlag and read through ReadFlag, often with a
 * second Registry on the same folder to prove that the value came from disk. Others cover
 * batching, a damaged file, the choice of folder, and a writer process killed between writing its
 * new file and renaming it.
 */
#include "platform/registry/registry_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/registry/registry.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

constexpr std::u16string_view kCheckKey = u"Software\\Karvel Systems, Inc.\\Browser Check";

// Creates the key if needed and stores the flag as a four-byte little-endian REG_DWORD. Only the
// low byte of flag is kept, so pass 0 to 255: 256 would be stored as 0. A failed create returns at
// once with no handle to close; otherwise the handle is closed whether or not SetValue succeeded,
// and SetValue's status is returned.
LSTATUS SetFlag(Registry& registry, std::u16string_view name, uint32_t flag) {
    HKEY key = nullptr;
    LSTATUS status = registry.CreateKey(HKEY_CURRENT_USER, kCheckKey, KEY_ALL_ACCESS, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    const uint8_t data[4] = {static_cast<uint8_t>(flag), 0, 0, 0};
    status = registry.SetValue(key, name, REG_DWORD, data);
    registry.CloseKey(key);
    return status;
}

// The flag's value, or -1 when it cannot be read.
int ReadFlag(Registry& registry, std::u16string_view name) {
    HKEY key = nullptr;
    if (registry.OpenKey(HKEY_CURRENT_USER, kCheckKey, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    uint8_t data[4] = {};
    DWORD size = 4;
    const LSTATUS status = registry.QueryValue(key, name, nullptr, data, &size);
    registry.CloseKey(key);
    // Only the low byte is returned, matching what SetFlag stores. Such a flag is 0 to 255, so -1
    // cannot be mistaken for one.
    return status == ERROR_SUCCESS ? data[0] : -1;
}

class RegistryFileTest : public ::testing::Test {
protected:
    // A subfolder that does not exist at first, so a test can see when the registry creates it.
    std::filesystem::path Folder() const { return dir.path() / "karvel"; }
    std::filesystem::path UserFile() const { return Folder() / "HKEY_CURRENT_USER.reg"; }

    testsupport::TempDir dir;
};

TEST_F(RegistryFileTest, AChangeSurvivesARestartInAReadableFile) {
    {
        Registry registry(Folder());
        EXPECT_EQ(ReadFlag(registry, u"8.1.0"), -1);
        EXPECT_FALSE(std::filesystem::exists(Folder()));  // reading creates nothing
        EXPECT_EQ(SetFlag(registry, u"8.1.0", 1), ERROR_SUCCESS);
    }
    EXPECT_EQ(
        testsupport::ReadFile(UserFile()),
        "; HKEY_CURRENT_USER\n\n[HKEY_CURRENT_USER\\Software]\n\n"
        "[HKEY_CURRENT_USER\\Software\\Karvel Systems, Inc.]\n\n"
        "[HKEY_CURRENT_USER\\Software\\Karvel Systems, Inc.\\Browser Check]\n\"8.1.0\"=dword:00000001\n");
    // Masked to the permission bits: the folder must be open to its owner alone, mode 0700.
    EXPECT_EQ(std::filesystem::status(Folder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    Registry restarted(Folder());
    EXPECT_EQ(ReadFlag(restarted, u"8.1.0"), 1);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "HKEY_CLASSES_ROOT.reg"));  // one file per root in use
}

TEST_F(RegistryFileTest, TwoProcessesSeeEachOthersChangesAndLoseNone) {
    Registry first(Folder());
    Registry second(Folder());
    EXPECT_EQ(SetFlag(first, u"8.1.0", 1), ERROR_SUCCESS);
    // second was built before this write, so it has to pick the change up from the file.
    EXPECT_EQ(ReadFlag(second, u"8.1.0"), 1);
    EXPECT_EQ(SetFlag(second, u"8.2.0", 0), ERROR_SUCCESS);
    EXPECT_EQ(SetFlag(first, u"8.3.0", 1), ERROR_SUCCESS);  // written over what `second` added

    Registry third(Folder());
    EXPECT_EQ(ReadFlag(third, u"8.1.0"), 1);
    EXPECT_EQ(ReadFlag(third, u"8.2.0"), 0);
    EXPECT_EQ(ReadFlag(third, u"8.3.0"), 1);
}

TEST_F(RegistryFileTest, ABatchWritesOnceAtItsEnd) {
    Registry registry(Folder());
    {
        Registry::Batch batch(registry);
        EXPECT_EQ(SetFlag(registry, u"8.1.0", 1), ERROR_SUCCESS);
        EXPECT_EQ(SetFlag(registry, u"8.2.0", 1), ERROR_SUCCESS);
        // The batch's own registry sees the change at once, though no file exists yet.
        EXPECT_EQ(ReadFlag(registry, u"8.2.0"), 1);
        EXPECT_FALSE(std::filesystem::exists(UserFile()));
    }
    Registry restarted(Folder());
    EXPECT_EQ(ReadFlag(restarted, u"8.1.0"), 1);
    EXPECT_EQ(ReadFlag(restarted, u"8.2.0"), 1);
}

TEST_F(RegistryFileTest, AFileThatCannotBeReadIsNeitherUsedNorOverwritten) {
    std::filesystem::create_directories(Folder());
    const std::string damaged = "; HKEY_CURRENT_USER\n[HKEY_CURRENT_USER\\Software]\n\"x\"=dword:12\n";
    std::ofstream(UserFile()) << damaged;

    Registry registry(Folder());
    // Refusing the write protects the damaged text: saving would replace it with a tree that lacks
    // whatever could not be parsed.
    EXPECT_EQ(SetFlag(registry, u"8.1.0", 1), ERROR_BADDB);
    EXPECT_EQ(ReadFlag(registry, u"8.1.0"), -1);
    EXPECT_EQ(registry.FileProblem(RegistryRoot::CurrentUser),
              UserFile().string() + ": line 3: a dword needs eight hexadecimal digits");
    EXPECT_EQ(testsupport::ReadFile(UserFile()), damaged);

    // Once mended by hand, the file is read again.
    std::ofstream(UserFile()) << "[HKEY_CURRENT_USER\\Software]\n\"x\"=dword:00000012\n";
    EXPECT_EQ(SetFlag(registry, u"8.1.0", 1), ERROR_SUCCESS);
    EXPECT_EQ(registry.FileProblem(RegistryRoot::CurrentUser), "");
}

TEST_F(RegistryFileTest, TheUsersRegistryFollowsXdgConfigHome) {
    struct Case {
        // nullopt leaves XDG_CONFIG_HOME unset, while an empty string sets it to nothing; both
        // fall back to .config under HOME.
        std::optional<std::u16string> configHome;
        std::u16string home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {u"/srv/config", u"/home/pat", "/srv/config/karvel"},
        {std::nullopt, u"/home/pat", "/home/pat/.config/karvel"},
        {u"", u"/home/pat", "/home/pat/.config/karvel"},
        {u"relative/config", u"/home/pat", "/home/pat/.config/karvel"},  // only an absolute path counts
    };
    for (const Case& c : cases) {
        FakeEnvironment environment{{u"HOME", c.home}};
        if (c.configHome) environment.Set(u"XDG_CONFIG_HOME", *c.configHome);
        ScopedEnvironment scoped(environment);
        EXPECT_EQ(UserRegistryFolder(), c.expected);
    }
}

// The writer stops between writing its new file and renaming it over the old one, and is killed there.
int g_reachedRename = -1;
// The hook receives only a path, so its pipe ends reach it through globals. They are set in the
// child after the fork, and the parent's copies stay -1.
int g_resume = -1;

// Runs inside the save. It reports over one pipe that the rename is next, then blocks reading the
// other, which holds the process with the new file already written.
void StopBeforeRename(const std::filesystem::path&) {
    const char reached = 'r';
    (void)!::write(g_reachedRename, &reached, 1);
    char ignored;
    (void)!::read(g_resume, &ignored, 1);  // never answered: the test kills the writer here
}

TEST_F(RegistryFileTest, AWriterKilledBeforeItsRenameLeavesTheOldFileIntact) {
    {
        Registry registry(Folder());
        ASSERT_EQ(SetFlag(registry, u"8.1.0", 1), ERROR_SUCCESS);
    }
    const std::string before = testsupport::ReadFile(UserFile());

    // reached carries the child's report to the parent. resume only holds the child in its read:
    // the parent keeps the write end open and sends nothing. Were that end closed early, the read
    // would see end of file and the rename would go ahead.
    int reached[2];
    int resume[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(reached[0]);
        ::close(resume[1]);
        g_reachedRename = reached[1];
        g_resume = resume[0];
        SetRegistrySaveHookForTesting(&StopBeforeRename);
        Registry registry(Folder());
        (void)SetFlag(registry, u"8.1.0", 0);
        ::_exit(1);  // only reached when the write never got to its rename
    }
    ::close(reached[1]);
    ::close(resume[0]);
    char signal = 0;
    // The parent has closed its own copy of the write end, so if the child exits early this read
    // returns 0 instead of blocking forever.
    const bool stopped = ::read(reached[0], &signal, 1) == 1;
    // The new content is complete on disk, beside the old file.
    const std::string pending = testsupport::ReadFile(std::filesystem::path(UserFile()) += ".tmp");
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ::close(reached[0]);
    ::close(resume[1]);
    // Asserted only after the child is killed and reaped, so a failure here cannot leave a process
    // behind.
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(pending.find("\"8.1.0\"=dword:00000000"), std::string::npos);

    EXPECT_EQ(testsupport::ReadFile(UserFile()), before);
    Registry restarted(Folder());
    EXPECT_EQ(ReadFlag(restarted, u"8.1.0"), 1);
    // The next writer replaces the leftover.
    EXPECT_EQ(SetFlag(restarted, u"8.2.0", 1), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(UserFile()) += ".tmp"));
    EXPECT_EQ(ReadFlag(restarted, u"8.1.0"), 1);
}

}  // namespace
}  // namespace platform
