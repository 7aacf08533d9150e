/*
 * Tests named shared-memory sections within one process and between two. The fixture gives each
 * test its own scope, which becomes part of the shared memory object's name, so tests can also
 * reach that object directly and check or prepare its permissions. For the cross-process cases a
 * test starts ChildProcess in a new process and passes the scope and a role through the
 * environment. The child then either abandons a section or copies one into a file for the parent
 * to compare.
 */
#include "platform/kernel/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/base/text.h"
#include "platform/kernel/last_error.h"
#include "support/child_test.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// Each test keeps its sections in a scope of its own, apart from every other process of the user.
class FileMappingTest : public ::testing::Test {
protected:
    // Members are initialised before the constructor body runs, so scope is ready here although it
    // is declared last.
    FileMappingTest() { SetSharedSectionScope(scope); }
    ~FileMappingTest() override { SetSharedSectionScope(u""); }

    // The shared memory object behind a section of this test's scope.
    std::string ObjectName(std::string_view name) const {
        // User 1000 in process 42 running AnEmptySectionIsRefused would get
        // "/karvel-1000-test42AnEmptySectionIsRefused-Empty" for the section "Empty". This must
        // match the name the sections themselves use, or the direct shm_open calls miss the
        // object.
        return "/karvel-" + std::to_string(::geteuid()) + "-" + ToUtf8(scope) + "-" + std::string(name);
    }

    // The process id separates test programs running at the same time, and the test name separates
    // tests within one program.
    const std::u16string scope = u"test" + ToU16(static_cast<int64_t>(::getpid())) +
                                 FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(FileMappingTest, CreateThenOpenShareOneZeroFilledSection) {
    const std::u16string name = u"KarvelFileMappingIE8";
    EXPECT_EQ(nullptr, FileMapping::Open(name));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    auto writer = FileMapping::Create(name, 6);
    ASSERT_NE(nullptr, writer);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    for (std::byte b : writer->View())
        EXPECT_EQ(std::byte{0}, b);
    // Two characters and the terminator, at two bytes each, fill the 6 bytes exactly; the read
    // below relies on that terminator.
    std::memcpy(writer->View().data(), u"hi", 6);

    auto second = FileMapping::Create(name, 100);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ(writer, second);
    EXPECT_EQ(6u, second->Size()) << "the section keeps the size it was created with";

    auto reader = FileMapping::Open(name);
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(u"hi", std::u16string(reinterpret_cast<const char16_t*>(reader->View().data())));

    // Only the user can reach the object behind it.
    struct stat info {};
    const int fd = ::shm_open(ObjectName("KarvelFileMappingIE8").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::fstat(fd, &info));
    ::close(fd);
    EXPECT_EQ(0600u, info.st_mode & 0777);

    // The maker lets it go: the name is free again.
    writer.reset();
    // All three pointers hold the section, so the name stays taken until the last is reset.
    second.reset();
    reader.reset();
    EXPECT_EQ(nullptr, FileMapping::Open(name));
}

TEST_F(FileMappingTest, AnEmptySectionIsRefused) {
    EXPECT_EQ(nullptr, FileMapping::Create(u"Empty", 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST_F(FileMappingTest, AnObjectOpenToOthersIsNotTaken) {
    const std::string open = ObjectName("Open");
    const int fd = ::shm_open(open.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The mode given to shm_open is cut by the umask, for example 0666 to 0644 under 022, so
    // fchmod sets the wide permissions exactly.
    ASSERT_EQ(0, ::fchmod(fd, 0666));
    // A new shared memory object has length zero; giving it a size leaves the permissions as the
    // reason for refusal.
    ASSERT_EQ(0, ::ftruncate(fd, 4096));
    ::close(fd);
    EXPECT_EQ(nullptr, FileMapping::Open(u"Open"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(nullptr, FileMapping::Create(u"Open", 16));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    ::shm_unlink(open.c_str());
}

// The child halves of the tests below, run in processes of their own.
TEST_F(FileMappingTest, ChildProcess) {
    const char* childScope = std::getenv("KARVEL_TEST_SECTION_SCOPE");
    const char* role = std::getenv("KARVEL_TEST_SECTION_ROLE");
    // In an ordinary run the variables are absent and the test skips itself.
    if (!childScope || !role) GTEST_SKIP() << "runs as the child of the tests below";
    // Replaces the scope the fixture just set, which differs from the parent's in both process id
    // and test name.
    SetSharedSectionScope(FromUtf8(childScope));
    if (std::string(role) == "crash") {
        // Makes a section and ends as a crash would, without letting it go.
        auto section = FileMapping::Create(u"Left", 8);
        ASSERT_NE(nullptr, section);
        std::memcpy(section->View().data(), "old", 4);
        // Skips destructors, so the section pointer never releases its hold.
        std::_Exit(0);
    }
    auto section = FileMapping::Open(u"KarvelFileMappingIE8");
    ASSERT_NE(nullptr, section);
    // Any role other than "crash" is the path of the file to write. The length comes from Size, so
    // the bytes need no terminator.
    std::ofstream(role) << std::string(reinterpret_cast<const char*>(section->View().data()),
                                       section->Size());
}

TEST_F(FileMappingTest, ASectionLeftBehindByAProcessThatEndedIsAbsent) {
    ASSERT_EQ(0, testsupport::RunChildTest(
                     "FileMappingTest.ChildProcess",
                     {{"KARVEL_TEST_SECTION_SCOPE", ToUtf8(scope)}, {"KARVEL_TEST_SECTION_ROLE", "crash"}}));
    EXPECT_EQ(nullptr, FileMapping::Open(u"Left"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    auto fresh = FileMapping::Create(u"Left", 8);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    // The earlier child wrote "old" here, so a zero byte shows the contents were not carried over.
    EXPECT_EQ(std::byte{0}, fresh->View()[0]);
}

TEST_F(FileMappingTest, SecondProcessReadsTheSection) {
    // Held until the test ends, so the section still exists when the child opens it.
    auto section = FileMapping::Create(u"KarvelFileMappingIE8", 5);
    ASSERT_NE(nullptr, section);
    std::memcpy(section->View().data(), "hello", 5);
    testsupport::TempDir folder;
    const std::string result = (folder / "read").string();
    ASSERT_EQ(0, testsupport::RunChildTest(
                     "FileMappingTest.ChildProcess",
                     {{"KARVEL_TEST_SECTION_SCOPE", ToUtf8(scope)}, {"KARVEL_TEST_SECTION_ROLE", result}}));
    EXPECT_EQ("hello", testsupport::ReadFile(result));
}

}  // namespace
}  // namespace platform
