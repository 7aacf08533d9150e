#include "platform/kernel/process_launcher.h"

#include <atomic>

#include "platform/kernel/debug_output.h"

namespace platform {

namespace {
std::atomic<ProcessLauncher*> g_launcher{nullptr};
}

bool RefusingProcessLauncher::Launch(std::u16string_view program, std::span<const std::u16string>) {
    // The arguments stay out of the note: they may carry a session.
    CurrentDebugOutput().Write(u"Refused to start the program " + std::u16string(program) + u"\r\n");
    return false;
}

ProcessLauncher& CurrentProcessLauncher() {
    static RefusingProcessLauncher refusing;
    ProcessLauncher* launcher = g_launcher.load(std::memory_order_acquire);
    return launcher ? *launcher : refusing;
}

void SetProcessLauncher(ProcessLauncher* launcher) { g_launcher.store(launcher, std::memory_order_release); }

}  // namespace platform
