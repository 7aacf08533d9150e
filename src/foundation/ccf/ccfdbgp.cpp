#include "foundation/ccf/ccfdbgp.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <vector>

#include "foundation/ccf/ccfglobals.h"
#include "foundation/ccf/ccfsync.h"
#include "foundation/clccftrc.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace ccf {
namespace {

InterlockedCounter g_failureCount;
InterlockedCounter g_reportLock;
std::atomic<int> g_mode{0};  // 0 until the environment is read
std::atomic<int> g_stackLineCount{0};
std::atomic<bool> g_aborting{false};
std::atomic<AssertPrompt*> g_prompt{nullptr};

constexpr char kAbortMark[] = " (PROCESS IS IN THE MIDDLE OF ABORT!!!!)";
constexpr char kPromptCaption[] = "ASSERT FAILED";
constexpr char kPromptQuestion[] =
    "Do you want to debug ?\n\nAbort\t- Terminate process\nRetry\t- Trigger breakpoint\nIgnore\t- Ignore the "
    "failure\n";
constexpr const char* kDumpTools[] = {"userdump.exe", "kxprocdump.exe"};

// The call stack of the reporting thread as frame lines ended by line feeds, narrowed to the low byte of
// each code unit; empty when none can be captured, which gives every report the hash 00000000.
std::string CaptureReportStack() {
    // Once the process shuts down the crash handler is gone, and with it the means of capture.
    if (PlatformGlobals::IsShuttingDown())
        return {};
    // The crash handler captures here (skipping the 5 innermost frames, at most 60 frames) once it exists.
    return {};
}

// Serialises the file, the message box and the dump of concurrent reports. A spin on an interlocked
// counter with 100 ms sleeps needs nothing that could itself report.
class ReportLock {
  public:
    ReportLock() {
        while (g_reportLock.Increment() != 1) {
            g_reportLock.Decrement();
            InterlockedCounter::Sleep(100);
        }
    }
    ~ReportLock() {
        if (held_)
            g_reportLock.Decrement();
    }
    ReportLock(const ReportLock&) = delete;
    ReportLock& operator=(const ReportLock&) = delete;

    void Release() {
        g_reportLock.Decrement();
        held_ = false;
    }

  private:
    bool held_ = true;
};

int ParseLeadingDecimal(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(value < INT_MIN ? INT_MIN : (value > INT_MAX ? INT_MAX : value));
}

std::string ReportFileName(const char* kind, uint32_t hash, const char* extension) {
    return platform::FormatNarrow("karvel_%s_%08x.%s", kind, hash, extension);
}

// The C library's ctime text of a local time, with its line feed.
std::string CtimeText(const platform::SystemTime& time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return platform::FormatNarrow("%s %s%3d %02d:%02d:%02d %d\n", kDays[time.dayOfWeek],
                                  kMonths[time.month - 1], time.day, time.hour, time.minute, time.second,
                                  time.year);
}

// Report files are text files of the platform the reports are read on: each line ends with CR LF.
std::string ToTextMode(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data.remove_prefix(static_cast<size_t>(written));
    }
}

// Appends one record; true when this call created the file.
bool WriteAssertReportFile(const std::string& name, std::string_view text) {
    bool created = true;
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    std::string record = CtimeText(platform::CurrentClock().LocalTime());
    record += platform::FormatNarrow("Process %u, thread 0x%08x\n-\n", static_cast<uint32_t>(::getpid()),
                                     static_cast<uint32_t>(::gettid()));
    record += text;
    record += "\n\n";
    WriteAll(fd, ToTextMode(record));
    ::close(fd);
    return created;
}

bool IsDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("TracerPid:"))
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

// Asks in mode 2. Abort ends the process, so it gives up the report lock first: a report from another
// thread while the abort is under way must not wait for ever.
void AskUser(const std::string& reportText, ReportLock& lock) {
    AssertPrompt* prompt = g_prompt.load();
    const AssertAnswer answer =
        prompt ? prompt->Ask(kPromptCaption, kPromptQuestion + reportText) : AssertAnswer::Ignore;
    switch (answer) {
        case AssertAnswer::Abort:
            g_aborting = true;
            lock.Release();
            std::raise(SIGABRT);
            break;
        case AssertAnswer::Retry:
            // A breakpoint that no debugger catches would kill the process: without a debugger, Retry
            // does what Ignore does.
            if (IsDebuggerAttached())
                std::raise(SIGTRAP);
            break;
        case AssertAnswer::Ignore:
            break;
    }
}

// The tool's absolute path in the first PATH folder that has it as an executable file. Relative PATH
// entries are passed over: they would pick the tool from whatever folder the process happens to be in.
std::optional<std::string> FindOnSearchPath(std::string_view tool) {
    const std::optional<std::u16string> searchPath = platform::CurrentEnvironment().Get(u"PATH");
    if (!searchPath)
        return std::nullopt;
    const std::string folders = platform::ToUtf8(*searchPath);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string_view folder(folders.data() + start, end - start);
        if (folder.starts_with('/')) {
            std::string candidate = std::string(folder) + "/" + std::string(tool);
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Starts the program with its argument vector (no shell sees the arguments) and waits for it; true when it
// exits with 0.
bool RunProgram(const std::string& path, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void AssertFailed(const char* sourcePath, int line) {
    g_failureCount.Increment();
    ReportAssertion(true, sourcePath, line, nullptr);
}

void AssertFailedMsg(const char* sourcePath, int line, std::u16string_view message) {
    g_failureCount.Increment();
    try {
        const std::string narrow = platform::NarrowLowByte(message);
        ReportAssertion(true, sourcePath, line, narrow.c_str());
    } catch (const std::exception&) {
        // No memory for the narrow message: the report is dropped and the caller goes on.
    }
}

void PreferFailed(const char* sourcePath, int line) {
    ReportAssertion(false, sourcePath, line, nullptr);
}

int GetAssertFailureCount() {
    return g_failureCount.Value();
}

int GetAssertMode(int* stackLineCount) {
    int mode = g_mode.load(std::memory_order_acquire);
    if (mode == 0) {
        mode = kAssertModeCountOnly;
        int count = 0;
        const std::optional<std::u16string> value = platform::CurrentEnvironment().Get(u"KARVEL_ASSERT_MODE");
        const std::string text = value ? platform::ToUtf8(*value) : std::string();
        if (!text.empty() && text[0] >= '0' && text[0] <= '4') {
            mode = kAssertModeCountOnly + (text[0] - '0');
            if (text.size() > 1 && text[1] == ',')
                count = ParseLeadingDecimal(text.c_str() + 2);
        }
        g_stackLineCount.store(count, std::memory_order_relaxed);
        g_mode.store(mode, std::memory_order_release);
    }
    if (stackLineCount)
        *stackLineCount = g_stackLineCount.load(std::memory_order_relaxed);
    return mode;
}

void ResetAssertModeForTesting() {
    g_mode.store(0);
    g_stackLineCount.store(0);
}

uint32_t HashReportText(std::string_view stackText, int stackLineCount) {
    // Signed 32-bit arithmetic that wraps: sums and products in unsigned, right shifts on the signed value
    // so that the sign is copied in.
    const auto shiftRight = [](uint32_t h, int bits) {
        return static_cast<uint32_t>(static_cast<int32_t>(h) >> bits);
    };
    uint32_t h = 0;
    for (const char c : stackText) {
        if (c == '\0')
            break;
        h = (h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))) * 1025u;
        h ^= shiftRight(h, 6);
        if (c == '\n' && --stackLineCount == 0)
            break;
    }
    h *= 9u;
    h ^= shiftRight(h, 11);
    h *= 32769u;
    return h;
}

void ReportAssertion(bool assertion, const char* sourcePath, int line, const char* message) {
    int stackLineCount = 0;
    const int mode = GetAssertMode(&stackLineCount);
    if (mode == kAssertModeCountOnly || mode == kAssertModeOff)
        return;
    // One frame line by default: every reporting site gets one report file and one dump.
    if (mode == kAssertModeReportAndDump && stackLineCount == 0)
        stackLineCount = 1;
    try {
        const std::string stack = CaptureReportStack();
        const uint32_t hash = HashReportText(stack, stackLineCount);
        const std::string text =
            platform::FormatNarrow("%s\n%s at line %d in %s%s\n%s", g_aborting ? kAbortMark : "",
                                   assertion ? "Assert failed" : "Preferred condition is false", line,
                                   sourcePath ? sourcePath : "", message ? message : "", stack);

        ReportLock lock;
        const bool created =
            WriteAssertReportFile(ReportFileName(assertion ? "assert" : "prefer", hash, "txt"), text);
        if (!assertion || g_aborting)
            return;
        if (mode == kAssertModeReportAndAsk) {
            AskUser(text, lock);
        } else if (mode == kAssertModeReportAndDump && created) {
            RunDumpTool(ReportFileName("assert", hash, "dmp"));
        }
    } catch (const std::exception&) {
        // No memory for the text: nothing is written, and the caller goes on.
    }
}

bool RunDumpTool(const std::string& dumpFileName) {
    const std::string processId = std::to_string(::getpid());
    for (const char* tool : kDumpTools) {
        const std::optional<std::string> path = FindOnSearchPath(tool);
        if (!path) {
            KX_TRACE(TRACE_WARNING, TRACE_AREA_CCF, u"Dump tool %s not found on the search path", tool);
            continue;
        }
        if (RunProgram(*path, {tool, processId, dumpFileName}))
            return true;
        KX_TRACE(TRACE_WARNING, TRACE_AREA_CCF, u"Dump tool %s failed to write %s", *path, dumpFileName);
    }
    return false;
}

void SetAssertPrompt(AssertPrompt* prompt) {
    g_prompt.store(prompt);
}

}  // namespace ccf
