/*
 * Tests how failed assertions and preferred conditions are counted, written to report files, put
 * to the user and passed to a dump tool, depending on KARVEL_ASSERT_MODE. The fixture gives each
 * test a temporary working directory, a fake environment, a fake clock and a prompt that records
 * questions, so file contents can be compared exactly. A test picks the mode first, then triggers
 * failures, then reads the files and the recorded questions. One derived fixture turns stack
 * capture off for predictable file names; the stack tests leave it on, and the death tests provoke
 * the abort in a child process.
 */
#include "foundation/ccf/ccfdbgp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/headless.h"
#include "platform/ui/msgbox.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::ReadFile;

// Report files go to the current directory.
class CurrentDirectory {
public:
    // The old directory is saved in the initialiser, before the body changes it. Nested instances
    // therefore restore correctly as long as they are destroyed in reverse order, which scoping
    // ensures.
    explicit CurrentDirectory(const fs::path& path) : previous_(fs::current_path()) {
        fs::current_path(path);
    }
    ~CurrentDirectory() { fs::current_path(previous_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path previous_;
};

// Answers with a preset value instead of showing anything, and keeps its own copies of caption and
// text, since the views passed in need not outlive the call.
class RecordingPrompt : public ccf::AssertPrompt {
public:
    ccf::AssertAnswer Ask(std::string_view caption, std::string_view text) override {
        captions.emplace_back(caption);
        texts.emplace_back(text);
        return answer;
    }

    // Ignore is the default because it lets the test process carry on after a failure.
    ccf::AssertAnswer answer = ccf::AssertAnswer::Ignore;
    std::vector<std::string> captions;
    std::vector<std::string> texts;
};

// A stand-in dump tool: appends its name and arguments to calls.txt beside it and exits with the code.
void WriteStubTool(const fs::path& folder, const std::string& name, int exitCode) {
    fs::create_directories(folder);
    const fs::path tool = folder / name;
    // The stream is a temporary, so the script is flushed and closed at the end of this statement.
    // That matters because Linux refuses to execute a file still open for writing. The script logs
    // $*, which joins the arguments with spaces, so the log alone does not show where one argument
    // ends.
    std::ofstream(tool) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << (folder / "calls.txt").string()
                        << "'\nexit " << exitCode << "\n";
    // A newly written file has no execute permission; without this the tool could not be started.
    fs::permissions(tool, fs::perms::owner_all);
}

std::vector<std::string> FileNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

const std::string kPid = std::to_string(::getpid());

// Shared set-up for the report tests. The members are built before the constructor body runs and
// destroyed after the destructor body, so both resets happen while the fakes are installed.
class AssertReportFixture : public ::testing::Test {
protected:
    // The mode is cached after its first reading, so it is dropped at both ends to keep one test's
    // mode from reaching the next.
    AssertReportFixture() { ccf::ResetAssertModeForTesting(); }
    ~AssertReportFixture() override { ccf::ResetAssertModeForTesting(); }

    // No value removes the variable, which is a different case from setting it to an empty string.
    // The reset must follow the change, or a mode cached earlier would stay in force.
    void UseMode(const std::optional<std::u16string>& mode) {
        if (mode) {
            environment_.Set(u"KARVEL_ASSERT_MODE", *mode);
        } else {
            environment_.Unset(u"KARVEL_ASSERT_MODE");
        }
        ccf::ResetAssertModeForTesting();
    }
    void UseSearchPath(const std::string& path) { environment_.Set(u"PATH", platform::FromUtf8(path)); }

    // Declaration order matters from here on: each scoped object comes after what it refers to and
    // is destroyed before it. The working directory, for example, is restored before the temporary
    // directory goes away.
    testsupport::TempDir dir_;
    CurrentDirectory currentDirectory_{dir_.path()};
    platform::FakeEnvironment environment_;
    platform::ScopedEnvironment scopedEnvironment_{environment_};
    platform::FakeClock clock_;  // 2023-11-14 22:13:20 UTC, a Tuesday
    platform::ScopedClock scopedClock_{clock_};
    RecordingPrompt prompt_;
    ccf::ScopedAssertPrompt scopedPrompt_{prompt_};
};

// The report texts and file names of a process without stack capture.
class AssertReportTest : public AssertReportFixture {
protected:
    // Without a stack the hashed text is empty and its hash is 0, which is why these tests can
    // expect file names ending in 00000000.
    ccf::ScopedNoReportStack noReportStack_;
};

// Reports the same failure twice per mode. The counter must rise by two in each row, even for mode
// 4, while both records share one file. Mode 1 asks both times, but mode 3 runs the dump tool just
// once for the two failures.
TEST_F(AssertReportTest, EachModeDoesWhatItSays) {
    const fs::path tools = dir_.path() / "bin";
    WriteStubTool(tools, "userdump.exe", 0);
    UseSearchPath(tools.string());
    const std::string oneDump = "userdump.exe " + kPid + " karvel_assert_00000000.dmp\n";
    const std::vector<std::string> oneReport = {"karvel_assert_00000000.txt"};
    struct {
        std::optional<std::u16string> mode;
        std::vector<std::string> files;
        size_t questions;
        std::string dumps;
    } cases[] = {
        {std::nullopt, {}, 0, ""},
        {u"0", {}, 0, ""},
        {u"4", {}, 0, ""},
        {u"9", {}, 0, ""},
        {u"1", oneReport, 2, ""},
        {u"2", oneReport, 0, ""},
        {u"3", oneReport, 0, oneDump},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode ? platform::ToUtf8(*c.mode) : "unset");
        const fs::path folder = dir_.path() / ("row" + std::to_string(row++));
        fs::create_directory(folder);
        CurrentDirectory inFolder(folder);
        // The tool folder is shared by the rows, so the call log of the row before is removed;
        // removing a file that does not exist is no error. Rows without a dump rely on ReadFile
        // giving an empty string for the absent log.
        fs::remove(tools / "calls.txt");
        prompt_.texts.clear();
        UseMode(c.mode);

        // The counter is shared by the whole process, so only the difference is compared.
        const int countBefore = ccf::GetAssertFailureCount();
        for (int i = 0; i < 2; ++i)
            ccf::AssertFailed("src/views/axview.cpp", 120);

        EXPECT_EQ(countBefore + 2, ccf::GetAssertFailureCount());
        EXPECT_EQ(c.files, FileNamesIn(folder));
        if (!c.files.empty()) {
            EXPECT_EQ(2u, Occurrences(ReadFile(folder / c.files[0]), "Process "));
        }
        EXPECT_EQ(c.questions, prompt_.texts.size());
        EXPECT_EQ(c.dumps, ReadFile(tools / "calls.txt"));
    }
}

// Pins the exact bytes of a record: time, process and thread, a dash line, then the report text,
// with CR LF line ends. The message follows the file name with no separator, and preferred
// conditions go to a file with their own prefix.
TEST_F(AssertReportTest, RecordHoldsTimeProcessThreadAndReportTextInTextMode) {
    UseMode(u"2");
    const int countBefore = ccf::GetAssertFailureCount();
    ccf::AssertFailedMsg("src/busdata/axbuscomp.cpp", 42, u"No active row");
    ccf::PreferFailed("src/app/axapp.cpp", 7);

    EXPECT_EQ(countBefore + 1, ccf::GetAssertFailureCount());  // a preferred condition is not counted
    const std::string head = "Tue Nov 14 22:13:20 2023\r\nProcess " + kPid + ", thread 0x" +
                             platform::FormatNarrow("%08x", static_cast<uint32_t>(::gettid())) + "\r\n-\r\n";
    EXPECT_EQ(head + "\r\nAssert failed at line 42 in src/busdata/axbuscomp.cppNo active row\r\n\r\n\r\n",
              ReadFile("karvel_assert_00000000.txt"));
    EXPECT_EQ(head + "\r\nPreferred condition is false at line 7 in src/app/axapp.cpp\r\n\r\n\r\n",
              ReadFile("karvel_prefer_00000000.txt"));
}

TEST_F(AssertReportTest, MessageBeyondLatin1KeepsTheLowByteOfEachCharacter) {
    UseMode(u"2");
    ccf::AssertFailedMsg("a.cpp", 5, u"Z\u00fcrich \u20ac5");
    // U+00FC becomes the byte fc, and U+20AC loses its high byte 20 and becomes ac. The literal is
    // split after \xac because the compiler would otherwise read the following 5 as part of the
    // hex escape.
    EXPECT_THAT(ReadFile("karvel_assert_00000000.txt"), HasSubstr("in a.cppZ\xfcrich \xac"
                                                                  "5\r\n"));
}

// The first character alone selects the mode, so "21" means mode 2 and "x2" falls back to
// counting. A stack line count is read only after a comma and stops at the first non-digit: "2,7
// lines" gives 7, and "2," gives 0.
TEST_F(AssertReportTest, ModeAndStackLineCountAreReadOnceFromTheVariable) {
    struct {
        std::optional<std::u16string> value;
        int mode;
        int stackLineCount;
    } cases[] = {
        {std::nullopt, ccf::kAssertModeCountOnly, 0},
        {u"", ccf::kAssertModeCountOnly, 0},
        {u"0", ccf::kAssertModeCountOnly, 0},
        {u"1", ccf::kAssertModeReportAndAsk, 0},
        {u"2", ccf::kAssertModeReport, 0},
        {u"3", ccf::kAssertModeReportAndDump, 0},
        {u"4", ccf::kAssertModeOff, 0},
        {u"9", ccf::kAssertModeCountOnly, 0},
        {u"x2", ccf::kAssertModeCountOnly, 0},
        {u"2,1", ccf::kAssertModeReport, 1},
        {u"3,12", ccf::kAssertModeReportAndDump, 12},
        {u"2,7 lines", ccf::kAssertModeReport, 7},
        {u"2,", ccf::kAssertModeReport, 0},
        {u"21", ccf::kAssertModeReport, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? platform::ToUtf8(*c.value) : "unset");
        UseMode(c.value);
        // Starts at -1 so that an expected 0 proves the call wrote the value.
        int stackLineCount = -1;
        EXPECT_EQ(c.mode, ccf::GetAssertMode(&stackLineCount));
        EXPECT_EQ(c.stackLineCount, stackLineCount);
    }

    UseMode(u"2,3");
    // This call does the first reading and caches mode 2 with 3 lines; the change to "1" below
    // must then have no effect.
    ccf::GetAssertMode();
    environment_.Set(u"KARVEL_ASSERT_MODE", u"1");
    int stackLineCount = 0;
    EXPECT_EQ(ccf::kAssertModeReport, ccf::GetAssertMode(&stackLineCount));
    EXPECT_EQ(3, stackLineCount);
}

// A line count of 0 hashes the whole text, and so does a count that covers all its lines, as with
// 2 for the two-frame text. The case with an embedded NUL passes its length of 7 explicitly, since
// a plain literal would end after "abc".
TEST(HashReportText, FollowsTheReportHashArithmetic) {
    struct {
        std::string_view stack;
        int stackLineCount;
        uint32_t hash;
    } cases[] = {
        {"", 0, 0x00000000},
        {"a", 0, 0xca2e9442},
        {"frame1\nframe2\n", 0, 0x42569f7d},
        {"frame1\nframe2\n", 2, 0x42569f7d},
        {"frame1\nframe2\n", 1, 0xc44ccb9f},  // only the first line, line feed included
        {"frame1\n", 0, 0xc44ccb9f},
        {"frame1\nframe3\n", 1, 0xc44ccb9f},
        {"\xfc\xac", 0, 0x51261ddb},  // bytes above 127 count as negative
        {std::string_view("abc\0def", 7), 0, 0xed131f5b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stack));
        EXPECT_EQ(c.hash, ccf::HashReportText(c.stack, c.stackLineCount));
    }
}

TEST_F(AssertReportTest, ModeOneAsksForAssertionsAndGoesOnAfterIgnoreOrRetry) {
    UseMode(u"1");
    for (ccf::AssertAnswer answer : {ccf::AssertAnswer::Ignore, ccf::AssertAnswer::Retry}) {
        prompt_.answer = answer;  // no debugger is attached, so Retry goes on like Ignore
        ccf::AssertFailedMsg("a.cpp", 3, u"x");
    }
    // A preferred condition is reported without a question, so three reports leave two questions,
    // and its record goes to the other file.
    ccf::PreferFailed("a.cpp", 4);

    ASSERT_EQ(2u, prompt_.texts.size());
    EXPECT_EQ("ASSERT FAILED", prompt_.captions[0]);
    EXPECT_EQ(
        "Do you want to debug ?\n\nAbort\t- Terminate process\nRetry\t- Trigger breakpoint\nIgnore\t- Ignore "
        "the failure\n\nAssert failed at line 3 in a.cppx\n",
        prompt_.texts[0]);
    EXPECT_EQ(2u, Occurrences(ReadFile("karvel_assert_00000000.txt"), "Process "));
}

// Without a prompt of its own the process asks through the window system's message box.
TEST_F(AssertReportTest, ModeOneAsksThroughTheMessageBoxWhoseDefaultIsIgnore) {
    UseMode(u"1");
    // Takes out the fixture's prompt, so the question falls through to the message box of the
    // headless backend installed below.
    ccf::SetAssertPrompt(nullptr);
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend(backend);
    ccf::AssertFailedMsg("a.cpp", 3, u"x\u00e9");
    // The first failure was answered by the backend's default; this one gets Retry, which also
    // goes on.
    backend.SetMessageBoxAnswerer([](const platform::MessageBoxRequest&) { return IDRETRY; });
    ccf::AssertFailed("a.cpp", 4);
    // Puts the fixture's prompt back before the fixture is torn down.
    ccf::SetAssertPrompt(&prompt_);

    const std::vector<platform::MessageBoxRequest> boxes = backend.MessageBoxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(nullptr, boxes[0].owner);
    EXPECT_EQ(u"ASSERT FAILED", boxes[0].caption);
    EXPECT_EQ(
        u"Do you want to debug ?\n\nAbort\t- Terminate process\nRetry\t- Trigger breakpoint\nIgnore\t- "
        u"Ignore the failure\n\nAssert failed at line 3 in a.cppx\u00e9\n",
        boxes[0].text);
    EXPECT_EQ(MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3 | MB_TASKMODAL | MB_SETFOREGROUND,
              boxes[0].type);
    // With the Abort, Retry and Ignore buttons, MB_DEFBUTTON3 selects the third one, Ignore.
    EXPECT_EQ(IDIGNORE, platform::MessageBoxDefaultButton(boxes[0].type));
    EXPECT_TRUE(prompt_.texts.empty());
}

TEST_F(AssertReportTest, DumpToolIsFoundOnAbsoluteSearchFoldersAndGetsItsArgumentsVerbatim) {
    struct Tool {
        std::string name;
        int exitCode;
    };
    // The semicolon would start a second command if the name ever went through a shell. It must
    // reach the tool as plain text, and the last check confirms that no file called "injected"
    // appeared.
    const std::string dump = "karvel_assert_0000abcd.dmp; touch injected";
    const std::string userdumpCall = "userdump.exe " + kPid + " " + dump + "\n";
    const std::string kxprocdumpCall = "kxprocdump.exe " + kPid + " " + dump + "\n";
    struct {
        std::vector<Tool> tools;
        bool relativeFolder;
        bool result;
        std::string calls;
    } cases[] = {
        {{{"userdump.exe", 0}}, false, true, userdumpCall},
        {{{"userdump.exe", 1}, {"kxprocdump.exe", 0}}, false, true, userdumpCall + kxprocdumpCall},
        {{{"kxprocdump.exe", 0}}, false, true, kxprocdumpCall},
        {{{"userdump.exe", 2}, {"kxprocdump.exe", 2}}, false, false, userdumpCall + kxprocdumpCall},
        {{}, false, false, ""},
        {{{"userdump.exe", 0}}, true, false, ""},
    };
    // userdump.exe is tried before kxprocdump.exe, and a nonzero exit code moves on to the next
    // tool; the result is true once one of them exits with 0.
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row);
        const std::string name = "row" + std::to_string(row++);
        const fs::path folder = dir_.path() / name;
        fs::create_directories(folder);
        for (const Tool& tool : c.tools)
            WriteStubTool(folder, tool.name, tool.exitCode);
        // The absolute case puts a missing folder first, which the search must pass over. In the
        // relative case the name does resolve from the working directory, so an empty call log
        // shows that the folder was skipped on purpose.
        UseSearchPath(c.relativeFolder ? name : "/nonexistent:" + folder.string());

        EXPECT_EQ(c.result, ccf::RunDumpTool(dump));
        EXPECT_EQ(c.calls, ReadFile(folder / "calls.txt"));
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "injected"));
}

// A reporting site and two callers. None of them ends in a call, so none is left off the stack by a tail
// call, and the callers differ, so that the optimiser does not fold them into one.
volatile int g_calls = 0;

// Kept out of line so that it has a stack frame of its own below either caller.
__attribute__((noinline)) void FailingSite() {
    KX_ASSERT_FAILED();
    g_calls = g_calls + 1;
}

__attribute__((noinline)) void FirstCaller() {
    FailingSite();
    g_calls = g_calls + 10;
}

__attribute__((noinline)) void SecondCaller() {
    FailingSite();
    g_calls = g_calls + 20;
}

using AssertStackTest = AssertReportFixture;

// Uses the fixture that keeps stack capture on. Mode "2" hashes the whole stack, so the two call
// paths give two files; "2,1" hashes only the top line, the shared reporting site, so both records
// land in one file.
TEST_F(AssertStackTest, ReportFilesAreNamedByCallPathOrByReportingSiteWithOneStackLine) {
    struct {
        std::u16string mode;
        size_t files;
    } cases[] = {{u"2", 2}, {u"2,1", 1}};
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.mode));
        const fs::path folder = dir_.path() / ("row" + std::to_string(row++));
        fs::create_directory(folder);
        CurrentDirectory inFolder(folder);
        UseMode(c.mode);

        FirstCaller();
        SecondCaller();

        const std::vector<std::string> files = FileNamesIn(folder);
        ASSERT_EQ(c.files, files.size());
        std::string reports;
        for (const std::string& file : files) {
            EXPECT_THAT(file, ::testing::MatchesRegex("karvel_assert_[0-9a-f]{8}\\.txt"));
            // All zeros is the hash of an empty stack, so this name would mean that nothing was
            // captured.
            EXPECT_NE("karvel_assert_00000000.txt", file);
            reports += ReadFile(folder / file);
        }
        // Each record's stack starts at the reporting site, followed by its caller.
        const std::string site =
            " = \\(anonymous namespace\\)::FailingSite\\(\\) \\+0x[0-9a-f]+\r\n[^\r]* = ";
        // The pattern cannot run past a carriage return, so the caller has to be on the line right
        // after the site. It is found with "2,1" as well: the line count shortens what is hashed,
        // not what is written.
        EXPECT_THAT(reports, ::testing::ContainsRegex(site + "\\(anonymous namespace\\)::FirstCaller\\(\\)"));
        EXPECT_THAT(reports,
                    ::testing::ContainsRegex(site + "\\(anonymous namespace\\)::SecondCaller\\(\\)"));
    }
}

using AssertReportDeathTest = AssertReportTest;

// The statement runs in a child process, so the abort does not end the test program. GoogleTest
// runs suites whose names end in DeathTest ahead of the others.
TEST_F(AssertReportDeathTest, AbortAnswerEndsTheProcess) {
    UseMode(u"1");
    prompt_.answer = ccf::AssertAnswer::Abort;
    EXPECT_EXIT(ccf::AssertFailed("a.cpp", 1), ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(AssertReportDeathTest, ReportsWhileTheAbortIsUnderWayCarryTheMarkAndAskNothing) {
    UseMode(u"1");
    prompt_.answer = ccf::AssertAnswer::Abort;
    // Questions and flags exist only in the child's memory, so the child prints them to stderr for
    // the parent to match. The Abort answer has to raise the signal in a way that can return, as
    // std::abort would end the process even after the handler came back. _Exit skips destructors
    // and exit handlers in the child.
    EXPECT_EXIT(
        {
            // A handler that returns keeps the process in the middle of its abort.
            std::signal(SIGABRT, [](int) {});
            ccf::AssertFailed("a.cpp", 1);
            ccf::AssertFailed("a.cpp", 2);
            const std::string report = ReadFile("karvel_assert_00000000.txt");
            const bool firstPlain = report.find("-\r\n\r\nAssert failed at line 1 ") != std::string::npos;
            const bool secondMarked =
                report.find("-\r\n (PROCESS IS IN THE MIDDLE OF ABORT!!!!)\r\nAssert failed at line 2 ") !=
                std::string::npos;
            std::fprintf(stderr, "questions=%zu first plain=%d second marked=%d", prompt_.texts.size(),
                         firstPlain, secondMarked);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "questions=1 first plain=1 second marked=1");
}

}  // namespace
