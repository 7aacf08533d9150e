#include "platform/kernel/process_launcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/debug_output.h"

namespace platform {
namespace {

class RecordingLauncher final : public ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override {
        launched.emplace_back(program);
        launched.insert(launched.end(), arguments.begin(), arguments.end());
        return true;
    }
    std::vector<std::u16string> launched;
};

TEST(ProcessLauncher, NothingStartsUnlessALauncherIsInstalled) {
    CapturedDebugOutput output;
    ScopedDebugOutput scopedOutput(output);
    const std::u16string arguments[] = {u"-new", u"http://karvel.test/?KSID=S1"};

    EXPECT_FALSE(CurrentProcessLauncher().Launch(u"IEXPLORE.EXE", arguments));
    EXPECT_EQ(output.Text(), u"Refused to start the program IEXPLORE.EXE\r\n");

    RecordingLauncher recording;
    {
        ScopedProcessLauncher scoped(recording);
        EXPECT_TRUE(CurrentProcessLauncher().Launch(u"IEXPLORE.EXE", arguments));
    }
    EXPECT_EQ(recording.launched,
              (std::vector<std::u16string>{u"IEXPLORE.EXE", u"-new", u"http://karvel.test/?KSID=S1"}));
    EXPECT_FALSE(CurrentProcessLauncher().Launch(u"IEXPLORE.EXE", arguments));
}

}  // namespace
}  // namespace platform
