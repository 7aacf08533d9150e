// Starting another program (a new browser process for a URL). The client never builds a command line for
// a shell to parse: the program and each argument travel apart, so that text from outside the client
// cannot add arguments or commands. The program is looked up on the PATH; it inherits no descriptors beyond
// the standard three and is reaped when it ends. Tests install their own launcher.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the program with the arguments, each one argument as given; true when it started.
    virtual bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) = 0;
};

// Starts the program as a process of its own, without waiting for it.
class SpawningProcessLauncher final : public ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override;
};

// Refuses every request and notes it in the debugger output.
class RefusingProcessLauncher final : public ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override;
};

ProcessLauncher& CurrentProcessLauncher();

// Opens a document with the desktop's default program for its type (the program "xdg-open", the path its
// one argument). False, with ERROR_NO_ASSOCIATION as the thread's last error, when no opener started.
bool OpenWithDefaultProgram(std::u16string_view path);
void SetProcessLauncher(ProcessLauncher* launcher);  // nullptr restores the spawning launcher

class ScopedProcessLauncher {
public:
    explicit ScopedProcessLauncher(ProcessLauncher& launcher) { SetProcessLauncher(&launcher); }
    ~ScopedProcessLauncher() { SetProcessLauncher(nullptr); }
    ScopedProcessLauncher(const ScopedProcessLauncher&) = delete;
    ScopedProcessLauncher& operator=(const ScopedProcessLauncher&) = delete;
};

}  // namespace platform
