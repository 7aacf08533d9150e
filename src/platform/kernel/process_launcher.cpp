#include "platform/kernel/process_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/last_error.h"

extern char** environ;

namespace platform {

namespace {

std::atomic<ProcessLauncher*> g_launcher{nullptr};

// Owns what posix_spawn needs so that every way out releases it.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        ok_ = posix_spawnattr_init(&attributes_) == 0 && ok_;
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The program keeps the standard descriptors only, starts a session of its own (it outlives the client
    // and takes none of its terminal signals) and begins with no signal blocked.
    bool Prepare() {
        sigset_t none;
        sigemptyset(&none);
        return ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
               posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID) == 0;
    }
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

bool HasNul(std::u16string_view text) { return text.find(u'\0') != std::u16string_view::npos; }

}  // namespace

bool SpawningProcessLauncher::Launch(std::u16string_view program, std::span<const std::u16string> arguments) {
    if (program.empty() || HasNul(program)) return false;
    std::vector<std::string> texts{ToUtf8(program)};
    for (const std::u16string& argument : arguments) {
        if (HasNul(argument)) return false;
        texts.push_back(ToUtf8(argument));
    }
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.Prepare()) return false;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], setup.Actions(), setup.Attributes(), argv.data(), environ) != 0) {
        CurrentDebugOutput().Write(u"Could not start the program " + std::u16string(program) + u"\r\n");
        return false;
    }
    // Nobody waits for the program; this keeps it from lingering as a zombie once it ends.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool RefusingProcessLauncher::Launch(std::u16string_view program, std::span<const std::u16string>) {
    // The arguments stay out of the note: they may carry a session.
    CurrentDebugOutput().Write(u"Refused to start the program " + std::u16string(program) + u"\r\n");
    return false;
}

ProcessLauncher& CurrentProcessLauncher() {
    static SpawningProcessLauncher spawning;
    ProcessLauncher* launcher = g_launcher.load(std::memory_order_acquire);
    return launcher ? *launcher : spawning;
}

bool OpenWithDefaultProgram(std::u16string_view path) {
    const std::u16string arguments[] = {std::u16string(path)};
    if (CurrentProcessLauncher().Launch(u"xdg-open", arguments)) return true;
    SetLastError(ERROR_NO_ASSOCIATION);
    return false;
}

void SetProcessLauncher(ProcessLauncher* launcher) { g_launcher.store(launcher, std::memory_order_release); }

}  // namespace platform
