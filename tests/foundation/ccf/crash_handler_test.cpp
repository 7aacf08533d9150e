/*
 * Crashes child processes on purpose and reads the reports they leave, then tests the parts of the
 * crash handler directly in the parent. In a death test the child points the handler at a
 * temporary folder, faults and dies of its signal; the parent checks how it died and then opens
 * the file in that folder. The remaining tests call the heap check, the file naming, the folder
 * choice, the on/off switch and the stack formatting by themselves. Signal actions and the switch
 * belong to the whole process, so the test that changes them in the parent has to put them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/kernel/memory_status.h"
#include "support/temp_dir.h"

#if !(defined(__SANITIZE_ADDRESS__) || defined(KARVEL_ADDRESS_SANITIZER_RUNTIME)) && \
    !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::ReadFile;

// A fault the test causes on purpose, out of the sanitizers' sight; the pointer is read from volatile
// storage so that the compiler cannot turn the store into a trap of its own.
__attribute__((no_sanitize_undefined, noinline)) void DereferenceNull() {
    // The int is volatile as well, so the store itself cannot be dropped. Keeping the function out
    // of line matters to the tests that look for its name in the call stack.
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

// Calls write() directly, without stdio or the heap, because it runs inside the crash sink and
// inside an allocation observer.
void Say(const char* text) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, __builtin_strlen(text));
}

// In a child process: the process's crash handler writes into `folder` and is installed over the default
// actions, so that the child dies of its signal (a sanitizer's own handler would print and exit instead).
void WatchWithReportsIn(const fs::path& folder) {
    ccf::CrashHandler* handler = ccf::GetCrashHandler();
    // Has to come before the defaults are set: uninstalling puts earlier actions back and would
    // overwrite them.
    handler->Uninstall();
    for (int number : platform::kFatalSignals)
        std::signal(number, SIG_DFL);
    // The last text closes the report, so finding it shows that the report was written to its end.
    handler->SetReportInfo(platform::FromUtf8(folder.string()), {}, u"extra details");
    handler->Install();
    ::alarm(60);  // a report that hangs ends the child rather than the test run
}

// Sorted, because a directory is listed in no fixed order and the tests index the result. A
// missing folder gives an empty list instead of an exception, since the iterator gets an error
// code.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each part is found after the one before it.
void ExpectInOrder(const std::string& text, std::initializer_list<std::string> parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        // A missing part is reported and leaves the offset alone, so the parts after it are still
        // looked for. A part that was found moves the offset past itself, which lets the same text
        // be asked for again further on.
        EXPECT_NE(std::string::npos, found) << "missing after offset " << at << ": " << part;
        if (found != std::string::npos) at = found + part.size();
    }
}

// perms::all holds the read, write and execute bits of owner, group and others; the set-id and
// sticky bits drop out of the comparison.
fs::perms Permissions(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Whether this process's reports have a call stack (and go to the sink): not while most of the address space
// is taken, as the thread sanitizer's shadow memory takes it.
bool ReportsHaveACallStack() { return ccf::WantsCallStack(platform::ReadMemoryStatus()); }

class CrashReportDeathTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    // Built from dir_, which must therefore be declared first. Neither of the two levels exists
    // until something creates them.
    const fs::path folder_ = dir_.path() / "reports" / "nested";
};

// Repeats the first line of the details it is told.
class EchoingSink final : public ccf::CrashReportSink {
public:
    void OnCrashReport(std::string_view details) override {
        Say("sink: ");
        // Without a '\r' find answers npos, and the smaller of the two is then the whole text.
        [[maybe_unused]] const ssize_t ignored =
            ::write(STDERR_FILENO, details.data(), std::min(details.find('\r'), details.size()));
    }
};

TEST_F(CrashReportDeathTest, NullDereferenceWritesTheReportInOrderAndTheProcessDiesOfItsSignal) {
    if (!ReportsHaveACallStack()) GTEST_SKIP() << "the address space is nearly all taken: no call stack";
    // Static, so the pointer given to the handler stays good for the rest of the process's life.
    static EchoingSink sink;
    // The pattern is anchored at both ends, so the child's error output must be the sink's line
    // and nothing else. Code 1 is SEGV_MAPERR: nothing is mapped at the address.
    EXPECT_EXIT(
        {
            WatchWithReportsIn(folder_);
            ccf::GetCrashHandler()->SetReportSink(&sink);
            DereferenceNull();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "^sink: Signal 11 \\(SIGSEGV\\), code 1, at 0x[0-9a-f]+, fault address 0x0+$");

    const std::vector<std::string> files = FilesIn(folder_);
    ASSERT_EQ(1u, files.size());
    EXPECT_THAT(files[0], ::testing::MatchesRegex("crash_[0-9]+\\.txt"));
    // The folder was made for the report, and both are the owner's alone.
    EXPECT_EQ(fs::perms::owner_all, Permissions(folder_));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, Permissions(folder_ / files[0]));

    const std::string report = ReadFile(folder_ / files[0]);
    // Several parts reach across the border between two sections, so line ends and blank lines are
    // checked along with the order. If DereferenceNull appeared only below a later heading, the
    // search would have passed the headings in between and would report them as missing.
    ExpectInOrder(report, {"Signal 11 (SIGSEGV), code 1, at 0x",
                           ", fault address 0x0000000000000000\r\nThread: 0x",
                           ", Process 0x",
                           "\r\n\r\n- CONTEXT -\r\nRIP: 0x",
                           "\r\n- CALL STACK -\r\n",
                           "DereferenceNull",
                           "\r\n- STACK DUMP -\r\n",
                           "\r\n\r\n- MODULE LIST -\r\n",
                           "/foundation_tests\r\n",
                           "\r\n\r\nHeap status          : ok\r\n",
                           "Total physical memory: ",
                           "  Available extendent: 0 KB\r\n",
                           "Assert failure count : ",
                           "\r\nCommand line         : ",
                           "foundation_tests",
                           "\r\nCurrent directory    : ",
                           "\r\nExecutable           : ",
                           "/foundation_tests",
                           "\r\nCurrent time         : ",
                           "\r\nCCF Version          : ",
                           "\r\nCCF Compiled On      : ",
                           "\r\n\r\nextra details"});
    // The search above accepts text after the last part; this does not.
    EXPECT_TRUE(report.ends_with("\r\n\r\nextra details"));
    // Modules with their versions: the C library's is in its name.
    EXPECT_THAT(report, HasSubstr("/libc.so.6, 6\r\n"));
    // Registers with all their digits, the failing function as the first frame, a full stack dump.
    EXPECT_TRUE(
        std::regex_search(report, std::regex("RIP: 0x[0-9a-f]{16}, EFL: 0x[0-9a-f]{16}\r\n"
                                             "CS:  0x[0-9a-f]{4}, GS:  0x[0-9a-f]{4}, FS:  0x[0-9a-f]{4}, "
                                             "SS:  0x[0-9a-f]{4}\r\nRAX: 0x[0-9a-f]{16}, ")));
    // The name is still mangled here, unlike the readable form that FormatAddress gives; 15 is the
    // length of "DereferenceNull". Because the pattern begins with the heading, no frame of the
    // handler's own can stand before the failing function.
    EXPECT_TRUE(std::regex_search(
        report, std::regex("- CALL STACK -\r\nfoundation_tests \\+0x[0-9a-f]+ = "
                           "_ZN12_GLOBAL__N_115DereferenceNullEv\\(\\) \\+0x[0-9a-f]+\r\n")));
    // An address, 16 bytes in hexadecimal and the same 16 as characters. The dot does not match a
    // line break, so such a byte in the last column would spoil the match.
    const std::regex dumpLine("[0-9a-f]{16}:  ([0-9a-f]{2} ){16} .{16}\r\n");
    const auto dumpLines =
        std::distance(std::sregex_iterator(report.begin(), report.end(), dumpLine), std::sregex_iterator());
    // 32 lines of 16 bytes are 512 bytes of stack.
    EXPECT_EQ(32, dumpLines);
}

TEST_F(CrashReportDeathTest, SecondReportOfTheSameProcessIdGetsACounter) {
    // The child plants the earlier file itself, since only there does getpid() give the id that
    // its report will be named after.
    EXPECT_EXIT(
        {
            WatchWithReportsIn(folder_);
            fs::create_directories(folder_);
            std::ofstream(folder_ / ("crash_" + std::to_string(::getpid()) + ".txt")) << "earlier report";
            std::raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "");

    const std::vector<std::string> files = FilesIn(folder_);
    ASSERT_EQ(2u, files.size());
    // Cuts off "crash_" (6 characters) and ".txt" (4): "crash_1234.txt" has 14, so substr(6, 4)
    // gives "1234". The name without a counter is files[0] because '.' sorts before '_'.
    const std::string pid = files[0].substr(6, files[0].size() - 10);
    EXPECT_EQ("crash_" + pid + "_0001.txt", files[1]);
    EXPECT_EQ("earlier report", ReadFile(folder_ / files[0]));
    // Code -6 is SI_TKILL: raise() sent the signal, no division failed. The earlier report above
    // must be intact, neither overwritten nor appended to.
    EXPECT_THAT(ReadFile(folder_ / files[1]), ::testing::StartsWith("Signal 8 (SIGFPE), code -6, at 0x"));
}

TEST_F(CrashReportDeathTest, FaultInsideAnAllocationIsReportedWithoutTouchingTheHeap) {
    if (!ReportsHaveACallStack()) GTEST_SKIP() << "the address space is nearly all taken: no call stack";
    EXPECT_EXIT(
        {
            WatchWithReportsIn(folder_);
            // The first allocation faults from inside the allocator; from then on any allocation (by the
            // crash handler) ends the child with another exit than the signal's.
            testsupport::SetAllocationObserver([] {
                // Swapped before the fault, because nothing behind DereferenceNull gets to run.
                testsupport::SetAllocationObserver([] {
                    Say("heap used while reporting");
                    // _Exit skips exit handlers and static destructors, which might allocate and
                    // come back into this observer.
                    std::_Exit(99);
                });
                DereferenceNull();
            });
            void* volatile allocation = std::malloc(64);
            std::free(allocation);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    const std::vector<std::string> files = FilesIn(folder_);
    ASSERT_EQ(1u, files.size());
    const std::string report = ReadFile(folder_ / files[0]);
    // "malloc" below DereferenceNull shows that the fault did happen inside an allocation.
    ExpectInOrder(report, {"- CALL STACK -", "DereferenceNull", "malloc", "- STACK DUMP -", "- MODULE LIST -",
                           "extra details"});
}

#if !(defined(__SANITIZE_ADDRESS__) || defined(KARVEL_ADDRESS_SANITIZER_RUNTIME)) && \
    !defined(__SANITIZE_THREAD__)
TEST_F(CrashReportDeathTest, FaultWhileTheAllocatorHoldsItsLockIsStillReported) {
    // The observer is set only after the stream exists, for fopencookie allocates memory of its
    // own. From there on, an allocation during the report ends the child with 99, which does not
    // count as death by SIGSEGV.
    EXPECT_EXIT(
        {
            WatchWithReportsIn(folder_);
            // malloc_stats prints while it holds the main arena's lock; the stream it prints to faults.
            cookie_io_functions_t io{};
            io.write = [](void*, const char*, size_t) -> ssize_t {
                // The stream is unbuffered, so the first output of malloc_stats arrives here at
                // once, while the lock is still held, and does not gather in a buffer until later.
                DereferenceNull();
                return 0;
            };
            FILE* faulting = ::fopencookie(nullptr, "w", io);
            ::setvbuf(faulting, nullptr, _IONBF, 0);
            stderr = faulting;
            testsupport::SetAllocationObserver([] { std::_Exit(99); });
            ::malloc_stats();
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    const std::vector<std::string> files = FilesIn(folder_);
    ASSERT_EQ(1u, files.size());
    ExpectInOrder(ReadFile(folder_ / files[0]), {"- CALL STACK -", "malloc_stats", "extra details"});
}
#endif

TEST(CrashReportHeap, TheCheckRunsInACopyOfTheProcessThatMayFaultOrHang) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's own state does not survive a copy made without fork handlers";
#endif
    struct Case {
        const char* name;
        void (*check)();
        const char* status;
        int timeoutMs;  // room for a loaded machine to copy a large process, except where the copy hangs
    };
    // A fault and an abort both come out as "corrupted", because the death of the copy is itself
    // the finding. A copy that outlasts its time proves nothing either way and is "not checked".
    // That the loop goes on after each case shows that the parent was left unharmed.
    const Case cases[] = {
        {"the C library's walk of a sound heap", &ccf::WalkHeap, "ok", 20000},
        {"a walk that faults", [] { DereferenceNull(); }, "corrupted", 20000},
        {"a walk the C library ends on a broken list", [] { std::abort(); }, "corrupted", 20000},
        {"a walk that waits on a lock",
         [] {
             for (;;)
                 ::pause();
         },
         "not checked", 200},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.status, ccf::CheckHeapInCopy(c.check, c.timeoutMs)) << c.name;
}

TEST(CrashReportFile, NamesCountUpAndNeverFollowALink) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    // The link points to a file that does not exist. A test for existence that follows links would
    // call this name free, and opening it for creation would make elsewhere.txt.
    fs::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "crash_77_0001.txt");
    char path[512];
    // 0001 is passed over because the link holds that name. The files stay in place, so each call
    // has to count one further than the last.
    const std::string expected[] = {"crash_77.txt", "crash_77_0002.txt", "crash_77_0003.txt"};
    for (const std::string& name : expected) {
        const int fd = ccf::CreateCrashReportFile(folder.c_str(), "crash", 77, path, sizeof(path));
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(folder + "/" + name, path);
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, Permissions(path));
    }
    // Had the link been followed, its target would exist by now.
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.txt"));

    // A missing folder is an error here and is not created.
    EXPECT_EQ(-1, ccf::CreateCrashReportFile((folder + "/missing").c_str(), "crash", 77, path, sizeof(path)));
    // "/crash_77.txt" and its closing null take 14 bytes, so 16 would leave two for the folder.
    EXPECT_EQ(-1, ccf::CreateCrashReportFile(folder.c_str(), "crash", 77, path, 16));  // no room for the name
}

TEST(CrashReportFolder, ExecutableFolderWhenWritableElseTheUsersOwn) {
    // A relative XDG_STATE_HOME is treated as if it were unset. With neither variable to go by,
    // the executable's folder is chosen even though it is not writable, so there is an answer for
    // every case.
    struct {
        bool writable;
        std::optional<std::u16string> stateHome;
        std::optional<std::u16string> home;
        std::u16string folder;
    } cases[] = {
        {true, u"/state", u"/home/ann", u"/opt/karvel/bin"},
        {false, u"/state", u"/home/ann", u"/state/karvel/crash"},
        {false, u"relative/state", u"/home/ann", u"/home/ann/.local/state/karvel/crash"},
        {false, std::nullopt, u"/home/ann", u"/home/ann/.local/state/karvel/crash"},
        {false, std::nullopt, std::nullopt, u"/opt/karvel/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.folder));
        platform::FakeEnvironment environment;
        if (c.stateHome) environment.Set(u"XDG_STATE_HOME", *c.stateHome);
        if (c.home) environment.Set(u"HOME", *c.home);
        EXPECT_EQ(c.folder, ccf::ChooseCrashReportFolder(u"/opt/karvel/bin", c.writable, environment));
    }
}

TEST(CrashReportFolder, CallStackOnlyWhileMoreThanFivePercentOfTheAddressSpaceIsFree) {
    // Five percent of 1000 is 50: with 51 free the stack is wanted, with 50 it is not, so the
    // limit itself is too little. A total of 0 gives no ratio to judge by, and the answer is then
    // yes.
    struct {
        uint64_t total;
        uint64_t available;
        bool wanted;
    } cases[] = {{0, 0, true}, {1000, 51, true}, {1000, 50, false}, {1000, 0, false}, {1000, 1000, true}};
    for (const auto& c : cases) {
        platform::MemoryStatus status;
        status.totalVirtual = c.total;
        status.availableVirtual = c.available;
        EXPECT_EQ(c.wanted, ccf::WantsCallStack(status)) << c.total << " " << c.available;
    }
}

// Takes the process's own handler off for the test and puts it back.
class GlobalHandlerOff {
public:
    // The state has to be read before Uninstall changes it. Members are initialised in the order
    // of their declaration, so handler_ must stay ahead of wasInstalled_.
    GlobalHandlerOff() : handler_(ccf::GetCrashHandler()), wasInstalled_(handler_->IsInstalled()) {
        handler_->Uninstall();
    }
    ~GlobalHandlerOff() {
        // Reset before Install, so that an answer found under the test's fake environment does not
        // carry over into the reinstalled handler or later tests.
        ccf::ResetCrashHandlerSwitchForTesting();
        if (wasInstalled_) handler_->Install();
    }
    GlobalHandlerOff(const GlobalHandlerOff&) = delete;
    GlobalHandlerOff& operator=(const GlobalHandlerOff&) = delete;

private:
    ccf::CrashHandler* handler_;
    bool wasInstalled_;
};

// Looks at the handler address and the flags only, not at the signal mask. The second list is
// indexed by the length of the first, so both must be equally long; two results of CurrentActions
// are.
bool SameActions(const std::vector<struct sigaction>& a, const std::vector<struct sigaction>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].sa_sigaction != b[i].sa_sigaction || a[i].sa_flags != b[i].sa_flags) return false;
    }
    return true;
}

// A null new action makes sigaction report the present one without changing it. The entries follow
// the order of kFatalSignals, so two results can be compared index by index.
std::vector<struct sigaction> CurrentActions() {
    std::vector<struct sigaction> actions;
    for (int number : platform::kFatalSignals) {
        struct sigaction action {};
        ::sigaction(number, nullptr, &action);
        actions.push_back(action);
    }
    return actions;
}

TEST(CrashHandlerSwitch, OffOnlyWhenTheVariableSaysSoAndThenNothingIsInstalled) {
    // Declared first and so destroyed last, when the fake environments of the loop are gone and
    // the real one is back.
    GlobalHandlerOff globalOff;
    const std::vector<struct sigaction> before = CurrentActions();
    // Unset and empty are different inputs: without the variable the handler is on, with an empty
    // value it is off. "true" is not among the words for yes.
    struct {
        std::optional<std::u16string> value;
        bool enabled;
    } cases[] = {
        {std::nullopt, true}, {u"1", true},   {u"Y", true},  {u"yes", true}, {u"y", true},
        {u"0", false},        {u"no", false}, {u"N", false}, {u"", false},   {u"true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? platform::ToUtf8(*c.value) : "unset");
        platform::FakeEnvironment environment;
        if (c.value) environment.Set(u"KARVEL_CRASH_HANDLER", *c.value);
        platform::ScopedEnvironment scoped(environment);
        // Has to follow the fake environment, so that the switch is read anew from this case's
        // value.
        ccf::ResetCrashHandlerSwitchForTesting();
        EXPECT_EQ(c.enabled, ccf::IsCrashHandlerEnabled());
        {
            // The constructor installs the handler if the switch allows it, and the end of the
            // block takes it off again.
            ccf::CrashHandler handler;
            EXPECT_EQ(c.enabled, handler.IsInstalled());
            // An enabled handler must have changed at least one action, a disabled one none at
            // all.
            EXPECT_EQ(!c.enabled, SameActions(before, CurrentActions()));
        }
        EXPECT_TRUE(SameActions(before, CurrentActions()));
    }
}

// Kept out of line to have an address of its own; the empty asm stops the compiler from treating
// the call as one without effect.
__attribute__((noinline)) void KnownFunction() { asm volatile(""); }

__attribute__((noinline)) ccf::StackCapture CaptureInside(int skip) {
    // skip counts from the calling function: 0 makes CaptureInside the first frame, 1 its caller.
    // The 2 limits how many frames are kept.
    ccf::StackCapture capture = ccf::GetCrashHandler()->CaptureStack(skip, 2);
    asm volatile("");  // keeps this frame on the stack
    return capture;
}

// Demands the line end behind the last line too: "a\r\nb" gives "a" and "b<unended>", which the
// counts and patterns of the tests then reject or show. Empty text gives no lines.
std::vector<std::string> Lines(const std::u16string& text, const std::string& end) {
    std::vector<std::string> lines;
    const std::string narrow = platform::NarrowLowByte(text);
    for (size_t at = 0; at < narrow.size();) {
        const size_t next = narrow.find(end, at);
        if (next == std::string::npos) {
            lines.push_back(narrow.substr(at) + "<unended>");
            break;
        }
        lines.push_back(narrow.substr(at, next - at));
        at = next + end.size();
    }
    return lines;
}

TEST(CrashHandlerStack, FrameLinesNameModuleOffsetAndFunction) {
    const ccf::CrashHandler& handler = *ccf::GetCrashHandler();
    const std::string known =
        platform::NarrowLowByte(handler.FormatAddress(reinterpret_cast<uintptr_t>(&KnownFunction)));
    EXPECT_THAT(
        known,
        ::testing::MatchesRegex(
            "foundation_tests \\+0x[0-9a-f]+ = \\(anonymous namespace\\)::KnownFunction\\(\\) \\+0x0"));
    // No module lies at so low an address, so a marker takes the place of the module name.
    EXPECT_EQ(u"<invalid> 0x10", handler.FormatAddress(0x10));

    const std::vector<std::string> inside = Lines(handler.FormatStack(CaptureInside(0), true), "\r\n");
    ASSERT_EQ(2u, inside.size());
    EXPECT_THAT(inside[0], HasSubstr(" = (anonymous namespace)::CaptureInside() +0x"));
    // The caller is the test's own body, recognised by the test name that gtest builds into its
    // class.
    EXPECT_THAT(inside[1], HasSubstr("FrameLinesNameModuleOffsetAndFunction"));

    // The flag picks the line end: "\r\n" for true, "\n" for false.
    const std::vector<std::string> skipped = Lines(handler.FormatStack(CaptureInside(1), false), "\n");
    ASSERT_EQ(2u, skipped.size());
    EXPECT_THAT(skipped[0], HasSubstr("FrameLinesNameModuleOffsetAndFunction"));
    EXPECT_EQ(u"", handler.FormatStack(ccf::StackCapture{}, true));
}

}  // namespace
