/*
 * Starts real programs to see that arguments arrive intact and failed starts are reported, then
 * swaps in other launchers. Callers go through CurrentProcessLauncher, which a
 * ScopedProcessLauncher redirects until it is destroyed. Messages are collected by a
 * CapturedDebugOutput installed the same way, so it must be in place before the launch.
 */
#include "platform/kernel/process_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// Reports success without starting anything. Program and arguments go into one flat list, so a
// single comparison checks both their values and their order.
class RecordingLauncher final : public ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override {
        launched.emplace_back(program);
        launched.insert(launched.end(), arguments.begin(), arguments.end());
        return true;
    }
    std::vector<std::u16string> launched;
};

// The started program runs on its own; this waits, in short steps and for a bounded while, for its work.
bool AppearsSoon(const std::filesystem::path& path) {
    // 500 tries with 10 ms between them give the program about five seconds.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProcessLauncher, EachArgumentReachesTheProgramAsGivenWithoutAShell) {
    testsupport::TempDir dir;
    const std::string name = "a b\"; touch injected; 'c' $(touch injected2) -d";
    // The -- ends the options of touch, so what follows is taken as a file name.
    const std::u16string arguments[] = {u"--", FromUtf8((dir / name).string())};

    ASSERT_TRUE(SpawningProcessLauncher().Launch(u"touch", arguments));

    ASSERT_TRUE(AppearsSoon(dir / name));
    // A single entry shows that the name stayed one argument; split at its spaces, it would have
    // left a file named a here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ProcessLauncher, AProgramThatCannotStartIsReportedAsNotStarted) {
    CapturedDebugOutput output;
    ScopedDebugOutput scopedOutput(output);
    const std::u16string plain[] = {u"-new"};
    // The length is given because the literal alone would end at the embedded NUL. Program
    // arguments are NUL-terminated, so this one could not be passed whole.
    const std::u16string withNul[] = {std::u16string(u"x\0y", 3)};

    EXPECT_FALSE(SpawningProcessLauncher().Launch(u"karvel-no-such-program", plain));
    EXPECT_FALSE(SpawningProcessLauncher().Launch(u"", plain));
    EXPECT_FALSE(SpawningProcessLauncher().Launch(u"true", withNul));
    // Of the three failures, just the unknown program writes a message; the empty name and the NUL
    // are turned down silently.
    EXPECT_EQ(output.Text(), u"Could not start the program karvel-no-such-program\r\n");
}

TEST(ProcessLauncher, AnInstalledLauncherTakesOverUntilItsScopeEnds) {
    CapturedDebugOutput output;
    ScopedDebugOutput scopedOutput(output);
    const std::u16string arguments[] = {u"-new", u"http://karvel.test/?KSID=S1"};

    RefusingProcessLauncher refusing;
    {
        ScopedProcessLauncher scoped(refusing);
        EXPECT_FALSE(CurrentProcessLauncher().Launch(u"IEXPLORE.EXE", arguments));
    }
    EXPECT_EQ(output.Text(), u"Refused to start the program IEXPLORE.EXE\r\n");

    RecordingLauncher recording;
    {
        ScopedProcessLauncher scoped(recording);
        EXPECT_TRUE(CurrentProcessLauncher().Launch(u"IEXPLORE.EXE", arguments));
    }
    EXPECT_EQ(recording.launched,
              (std::vector<std::u16string>{u"IEXPLORE.EXE", u"-new", u"http://karvel.test/?KSID=S1"}));
    EXPECT_NE(dynamic_cast<SpawningProcessLauncher*>(&CurrentProcessLauncher()), nullptr);
}

}  // namespace
}  // namespace platform
