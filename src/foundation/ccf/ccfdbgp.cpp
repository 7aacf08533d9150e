#include "foundation/ccf/ccfdbgp.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/ccf/ccfglobals.h"
#include "foundation/ccf/ccfsync.h"
#include "foundation/clccftrc.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/safe_text.h"
#include "platform/kernel/stack_trace.h"
#include "platform/ui/msgbox.h"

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

void ReportAssertionFrom(const void* caller, bool assertion, const char* sourcePath, int line,
                         const char* message);

constexpr int kReportStackFrames = 60;
std::atomic<int> g_noReportStack{0};
// Set while this thread captures a report stack: a report from inside the capture gets none.
thread_local bool t_capturingReportStack = false;

// The call stack from the frame that returns to `returnAddress` (the reporting site) outwards, as frame
// lines ended by line feeds, narrowed to the low byte of each code unit; empty when none can be captured,
// which gives every report the hash 00000000.
std::string CaptureReportStack(const void* returnAddress) {
    // Once the process shuts down the crash handler is gone, and with it the means of capture.
    if (PlatformGlobals::IsShuttingDown() || g_noReportStack.load() > 0 || t_capturingReportStack) return {};
    t_capturingReportStack = true;
    struct Reset {
        ~Reset() { t_capturingReportStack = false; }
    } reset;
    const CrashHandler* handler = GetCrashHandler();
    if (handler == nullptr) return {};
    return platform::NarrowLowByte(
        handler->FormatStack(handler->CaptureStackFrom(returnAddress, kReportStackFrames), false));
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
        if (held_) g_reportLock.Decrement();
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
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

void WriteFully(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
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
    if (fd < 0) return false;
    std::string record = CtimeText(platform::CurrentClock().LocalTime());
    record += platform::FormatNarrow("Process %u, thread 0x%08x\n-\n", static_cast<uint32_t>(::getpid()),
                                     static_cast<uint32_t>(::gettid()));
    record += text;
    record += "\n\n";
    WriteFully(fd, ToTextMode(record));
    ::close(fd);
    return created;
}

bool IsDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("TracerPid:")) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

// The narrow report text as the message box shows it: each byte is the character of that code.
std::u16string Widen(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

// The window system's message box, owned by no window. Ignore is its default button, so a box that
// nobody can answer lets the process go on.
AssertAnswer AskWithMessageBox(std::string_view caption, std::string_view text) {
    switch (platform::MessageBox(
        nullptr, Widen(text), Widen(caption),
        MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3 | MB_TASKMODAL | MB_SETFOREGROUND)) {
        case IDABORT:
            return AssertAnswer::Abort;
        case IDRETRY:
            return AssertAnswer::Retry;
        default:
            return AssertAnswer::Ignore;
    }
}

// Asks in mode 2. Abort ends the process, so it gives up the report lock first: a report from another
// thread while the abort is under way must not wait for ever.
void AskUser(const std::string& reportText, ReportLock& lock) {
    AssertPrompt* prompt = g_prompt.load();
    const std::string question = kPromptQuestion + reportText;
    const AssertAnswer answer =
        prompt ? prompt->Ask(kPromptCaption, question) : AskWithMessageBox(kPromptCaption, question);
    switch (answer) {
        case AssertAnswer::Abort:
            g_aborting = true;
            lock.Release();
            std::raise(SIGABRT);
            break;
        case AssertAnswer::Retry:
            // A breakpoint that no debugger catches would kill the process: without a debugger, Retry
            // does what Ignore does.
            if (IsDebuggerAttached()) std::raise(SIGTRAP);
            break;
        case AssertAnswer::Ignore:
            break;
    }
}

// The tool's absolute path in the first PATH folder that has it as an executable file. Relative PATH
// entries are passed over: they would pick the tool from whatever folder the process happens to be in.
std::optional<std::string> FindOnSearchPath(std::string_view tool) {
    const std::optional<std::u16string> searchPath = platform::CurrentEnvironment().Get(u"PATH");
    if (!searchPath) return std::nullopt;
    const std::string folders = platform::ToUtf8(*searchPath);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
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
    if (::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The reporting routines are never inlined: each names its caller by its own return address, and the
// report's stack starts there.
__attribute__((noinline)) void AssertFailed(const char* sourcePath, int line) {
    g_failureCount.Increment();
    ReportAssertionFrom(__builtin_return_address(0), true, sourcePath, line, nullptr);
}

__attribute__((noinline)) void AssertFailedMsg(const char* sourcePath, int line,
                                               std::u16string_view message) {
    g_failureCount.Increment();
    try {
        const std::string narrow = platform::NarrowLowByte(message);
        ReportAssertionFrom(__builtin_return_address(0), true, sourcePath, line, narrow.c_str());
    } catch (const std::exception&) {
        // No memory for the narrow message: the report is dropped and the caller goes on.
    }
}

__attribute__((noinline)) void PreferFailed(const char* sourcePath, int line) {
    ReportAssertionFrom(__builtin_return_address(0), false, sourcePath, line, nullptr);
}

int GetAssertFailureCount() { return g_failureCount.Value(); }

int GetAssertMode(int* stackLineCount) {
    int mode = g_mode.load(std::memory_order_acquire);
    if (mode == 0) {
        mode = kAssertModeCountOnly;
        int count = 0;
        const std::optional<std::u16string> value = platform::CurrentEnvironment().Get(u"KARVEL_ASSERT_MODE");
        const std::string text = value ? platform::ToUtf8(*value) : std::string();
        if (!text.empty() && text[0] >= '0' && text[0] <= '4') {
            mode = kAssertModeCountOnly + (text[0] - '0');
            if (text.size() > 1 && text[1] == ',') count = ParseLeadingDecimal(text.c_str() + 2);
        }
        g_stackLineCount.store(count, std::memory_order_relaxed);
        g_mode.store(mode, std::memory_order_release);
    }
    if (stackLineCount) *stackLineCount = g_stackLineCount.load(std::memory_order_relaxed);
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
        if (c == '\0') break;
        h = (h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))) * 1025u;
        h ^= shiftRight(h, 6);
        if (c == '\n' && --stackLineCount == 0) break;
    }
    h *= 9u;
    h ^= shiftRight(h, 11);
    h *= 32769u;
    return h;
}

__attribute__((noinline)) void ReportAssertion(bool assertion, const char* sourcePath, int line,
                                               const char* message) {
    ReportAssertionFrom(__builtin_return_address(0), assertion, sourcePath, line, message);
}

namespace {

void ReportAssertionFrom(const void* caller, bool assertion, const char* sourcePath, int line,
                         const char* message) {
    int stackLineCount = 0;
    const int mode = GetAssertMode(&stackLineCount);
    if (mode == kAssertModeCountOnly || mode == kAssertModeOff) return;
    // One frame line by default: every reporting site gets one report file and one dump.
    if (mode == kAssertModeReportAndDump && stackLineCount == 0) stackLineCount = 1;
    try {
        const std::string stack = CaptureReportStack(caller);
        const uint32_t hash = HashReportText(stack, stackLineCount);
        const std::string text =
            platform::FormatNarrow("%s\n%s at line %d in %s%s\n%s", g_aborting ? kAbortMark : "",
                                   assertion ? "Assert failed" : "Preferred condition is false", line,
                                   sourcePath ? sourcePath : "", message ? message : "", stack);

        ReportLock lock;
        const bool created =
            WriteAssertReportFile(ReportFileName(assertion ? "assert" : "prefer", hash, "txt"), text);
        if (!assertion || g_aborting) return;
        if (mode == kAssertModeReportAndAsk) {
            AskUser(text, lock);
        } else if (mode == kAssertModeReportAndDump && created) {
            RunDumpTool(ReportFileName("assert", hash, "dmp"));
        }
    } catch (const std::exception&) {
        // No memory for the text: nothing is written, and the caller goes on.
    }
}

}  // namespace

bool RunDumpTool(const std::string& dumpFileName) {
    const std::string processId = std::to_string(::getpid());
    for (const char* tool : kDumpTools) {
        const std::optional<std::string> path = FindOnSearchPath(tool);
        if (!path) {
            KX_TRACE(TRACE_WARNING, TRACE_AREA_CCF, u"Dump tool %s not found on the search path", tool);
            continue;
        }
        if (RunProgram(*path, {tool, processId, dumpFileName})) return true;
        KX_TRACE(TRACE_WARNING, TRACE_AREA_CCF, u"Dump tool %s failed to write %s", *path, dumpFileName);
    }
    return false;
}

void SetAssertPrompt(AssertPrompt* prompt) { g_prompt.store(prompt); }

ScopedNoReportStack::ScopedNoReportStack() { g_noReportStack.fetch_add(1); }

ScopedNoReportStack::~ScopedNoReportStack() { g_noReportStack.fetch_sub(1); }

// ----- Crash handler -----

namespace {

constexpr char kBuildIdentification[] = "Karvel CCF 1.0 (Linux)";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;

constexpr int kMaxModules = 512;
// Frames whose symbols one pass over a module's symbol table finds.
constexpr int kResolveGroup = 64;
// The handler's own frames come before the failing function's.
constexpr int kCrashCaptureFrames = 256;
constexpr int kDefaultCaptureFrames = 128;
constexpr int kMaxCaptureFrames = 1000;
constexpr size_t kFrameLineCapacity = 1200;
constexpr size_t kDetailsCapacity = 64 * 1024;
constexpr size_t kStackDumpBytes = 512;
constexpr size_t kMaxCurrentDirectory = 500;

std::atomic<int> g_crashSwitch{0};  // 0 not read yet, 1 on, 2 off

// Modules and symbols of a list of frames. Big enough that the signal handler keeps one in static memory
// and plain code one on the heap.
struct FrameResolver {
    platform::LoadedModule modules[kMaxModules];
    int moduleCount = 0;
    uintptr_t fileAddresses[kResolveGroup];
    int frameOf[kResolveGroup];
    platform::SymbolMatch groupMatches[kResolveGroup];
    platform::SymbolScratch scratch;

    // The module and symbol of each frame. The first `exactCount` addresses are looked up as they are; the
    // others are return addresses, looked up one byte back, inside the call that returns there.
    void Resolve(const uintptr_t* addresses, int count, int exactCount,
                 const platform::LoadedModule** moduleOf, platform::SymbolMatch* matchOf) {
        for (int i = 0; i < count; ++i) {
            moduleOf[i] = platform::FindModule(modules, moduleCount, addresses[i]);
            matchOf[i] = platform::SymbolMatch{};
        }
        for (int m = 0; m < moduleCount; ++m) {
            int group = 0;
            for (int i = 0; i <= count; ++i) {
                if (i < count && moduleOf[i] == &modules[m]) {
                    const uintptr_t lookup = i < exactCount ? addresses[i] : addresses[i] - 1;
                    fileAddresses[group] = lookup - modules[m].loadBias;
                    frameOf[group++] = i;
                }
                if (group == kResolveGroup || (i == count && group > 0)) {
                    platform::FindSymbols(modules[m].path, fileAddresses, group, groupMatches, scratch);
                    for (int k = 0; k < group; ++k)
                        matchOf[frameOf[k]] = groupMatches[k];
                    group = 0;
                }
            }
        }
    }
};

// "module +0xoffset = symbol() +0xoffset", each part when it is known.
void WriteFrameLine(platform::SafeTextWriter& out, uintptr_t address, const platform::LoadedModule* module,
                    const platform::SymbolMatch& match, const char* symbolName) {
    if (module == nullptr) {
        out.Text("<invalid> 0x").Hex(address);
        return;
    }
    out.Text(platform::ModuleBaseName(module->path)).Text(" +0x").Hex(address - module->loadBias);
    if (match.found) {
        out.Text(" = ").Text(symbolName).Text("() +0x").Hex(address - module->loadBias - match.start);
    }
}

std::string FrameLine(uintptr_t address, const platform::LoadedModule* module,
                      const platform::SymbolMatch& match) {
    const std::string symbol = match.found ? platform::Demangle(match.name) : std::string();
    char line[kFrameLineCapacity];
    platform::SafeTextWriter out(line, sizeof(line));
    WriteFrameLine(out, address, module, match, symbol.c_str());
    return std::string(out.View());
}

// Copies text into a fixed narrow buffer as UTF-8, cut to `maxUnits` code units and to the buffer, never
// inside a character.
void CopyText(char* target, size_t capacity, std::u16string_view text, size_t maxUnits) {
    std::string narrow = platform::ToUtf8(text.substr(0, maxUnits));
    size_t length = narrow.size() < capacity ? narrow.size() : capacity - 1;
    while (length > 0 && length < narrow.size() &&
           (static_cast<unsigned char>(narrow[length]) & 0xc0) == 0x80)
        --length;
    std::memcpy(target, narrow.data(), length);
    target[length] = '\0';
}

bool IsWritableFolder(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK) == 0;
}

// ----- Inside the signal handler: static memory and async-signal-safe calls only -----

char g_details[kDetailsCapacity];
char g_fileBuffer[4096];
char g_asciiBuffer[4096];
char g_path[PATH_MAX];
char g_text[4096];
char g_version[64];  // a module's version in the module list
unsigned char g_stackBytes[kStackDumpBytes];
uintptr_t g_captured[kCrashCaptureFrames];
uintptr_t g_frames[CrashHandler::kMaxReportFrames];
const platform::LoadedModule* g_moduleOf[CrashHandler::kMaxReportFrames];
platform::SymbolMatch g_matchOf[CrashHandler::kMaxReportFrames];
FrameResolver g_resolver;

// Report files hold single bytes: ASCII as it is, and one "?" for every other character.
void WriteAscii(void* context, const char* data, size_t size) {
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if ((byte & 0xc0) == 0x80) continue;  // the rest of a character already written as "?"
        g_asciiBuffer[used++] = byte >= 1 && byte <= 127 ? static_cast<char>(byte) : '?';
    }
    platform::WriteToFileDescriptor(context, g_asciiBuffer, used);
}

struct Registers {
    uintptr_t pc = 0;
    uintptr_t sp = 0;
    uintptr_t fp = 0;
};

Registers ReadRegisters(const ucontext_t* context) {
    Registers registers;
    if (context == nullptr) return registers;
#if defined(__x86_64__)
    const greg_t* g = context->uc_mcontext.gregs;
    registers = {static_cast<uintptr_t>(g[REG_RIP]), static_cast<uintptr_t>(g[REG_RSP]),
                 static_cast<uintptr_t>(g[REG_RBP])};
#elif defined(__aarch64__)
    registers = {context->uc_mcontext.pc, context->uc_mcontext.sp, context->uc_mcontext.regs[29]};
#endif
    return registers;
}

void WriteRegisters(platform::SafeTextWriter& out, const ucontext_t* context) {
#if defined(__x86_64__)
    if (context == nullptr) {
        out.Text("Registers unavailable\r\n");
        return;
    }
    const greg_t* g = context->uc_mcontext.gregs;
    const auto reg = [&](const char* label, int index, const char* after) {
        out.Text(label).Text("0x").Hex(static_cast<uint64_t>(g[index]), 16).Text(after);
    };
    // The segment registers are 16 bits each, packed into one field: CS, GS, FS and SS from the bottom.
    const auto segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    const auto segment = [&](const char* label, int shift, const char* after) {
        out.Text(label).Text("0x").Hex((segments >> shift) & 0xffff, 4).Text(after);
    };
    reg("RIP: ", REG_RIP, ", ");
    reg("EFL: ", REG_EFL, "\r\n");
    segment("CS:  ", 0, ", ");
    segment("GS:  ", 16, ", ");
    segment("FS:  ", 32, ", ");
    segment("SS:  ", 48, "\r\n");
    reg("RAX: ", REG_RAX, ", ");
    reg("RBX: ", REG_RBX, ", ");
    reg("RCX: ", REG_RCX, ", ");
    reg("RDX: ", REG_RDX, "\r\n");
    reg("RSI: ", REG_RSI, ", ");
    reg("RDI: ", REG_RDI, ", ");
    reg("RBP: ", REG_RBP, ", ");
    reg("RSP: ", REG_RSP, "\r\n");
    reg("R8:  ", REG_R8, ", ");
    reg("R9:  ", REG_R9, ", ");
    reg("R10: ", REG_R10, ", ");
    reg("R11: ", REG_R11, "\r\n");
    reg("R12: ", REG_R12, ", ");
    reg("R13: ", REG_R13, ", ");
    reg("R14: ", REG_R14, ", ");
    reg("R15: ", REG_R15, "\r\n");
#else
    (void)context;
    out.Text("Registers unavailable on this processor\r\n");
#endif
}

// The failing thread's frames, from the failing instruction outwards. The unwinder passes through the
// signal frame; when it cannot, the frame-pointer chain from the failing frame stands in.
int CrashFrames(const Registers& registers, uintptr_t* frames, int capacity) {
    const int captured = platform::CaptureStack(g_captured, kCrashCaptureFrames);
    for (int i = 0; i < captured; ++i) {
        if (g_captured[i] != registers.pc || registers.pc == 0) continue;
        int count = 0;
        while (count < capacity && i + count < captured) {
            frames[count] = g_captured[i + count];
            ++count;
        }
        return count;
    }
    if (registers.pc == 0) return 0;
    int count = 0;
    frames[count++] = registers.pc;
    uintptr_t fp = registers.fp;
    while (count < capacity && fp != 0 && fp % sizeof(uintptr_t) == 0) {
        uintptr_t link[2];  // the caller's frame pointer, then the return address
        if (!platform::ReadOwnMemory(reinterpret_cast<const void*>(fp), link, sizeof(link)) || link[1] == 0)
            break;
        frames[count++] = link[1];
        if (link[0] <= fp) break;
        fp = link[0];
    }
    return count;
}

void WriteStackDump(platform::SafeTextWriter& out, uintptr_t sp) {
    if (sp != 0 &&
        platform::ReadOwnMemory(reinterpret_cast<const void*>(sp), g_stackBytes, kStackDumpBytes)) {
        for (size_t line = 0; line < kStackDumpBytes; line += 16) {
            out.Hex(sp + line, 16).Text(":  ");
            for (size_t i = 0; i < 16; ++i)
                out.Hex(g_stackBytes[line + i], 2).Char(' ');
            out.Char(' ');
            for (size_t i = 0; i < 16; ++i) {
                const unsigned char byte = g_stackBytes[line + i];
                out.Char(byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.');
            }
            out.Text("\r\n");
        }
    }
    out.Text("\r\n");
}

void WriteKilobytes(platform::SafeTextWriter& out, const char* label, uint64_t bytes) {
    out.Text(label).Unsigned(bytes / 1024).Text(" KB\r\n");
}

// How long a crash report waits for the heap check: a check that does not finish found the allocator's lock
// held (or a list that loops) and says nothing.
constexpr int kHeapCheckMs = 2000;

void WriteMemoryStatus(platform::SafeTextWriter& out, const platform::MemoryStatus& memory) {
    out.Text("Heap status          : ").Text(CheckHeapInCopy(&WalkHeap, kHeapCheckMs)).Text("\r\n");
    WriteKilobytes(out, "Total physical memory: ", memory.totalPhysical);
    WriteKilobytes(out, "Free physical memory : ", memory.availablePhysical);
    WriteKilobytes(out, "Paging file size     : ", memory.totalPaging);
    WriteKilobytes(out, "Available paging size: ", memory.availablePaging);
    out.Text("Virtual memory info:\r\n");
    WriteKilobytes(out, "  Total              : ", memory.totalVirtual);
    WriteKilobytes(out, "  Available          : ", memory.availableVirtual);
    WriteKilobytes(out, "  Available extendent: ", memory.availableExtendedVirtual);
}

// The process's arguments separated by blanks.
void WriteCommandLine(platform::SafeTextWriter& out) {
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t got;
    do {
        got = ::read(fd, g_text, sizeof(g_text));
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    while (got > 0 && g_text[got - 1] == '\0')
        --got;
    for (ssize_t i = 0; i < got; ++i)
        out.Char(g_text[i] == '\0' ? ' ' : g_text[i]);
}

void WriteCurrentDirectory(platform::SafeTextWriter& out) {
    if (::getcwd(g_text, kMaxCurrentDirectory + 1) != nullptr) out.Text(g_text);
}

void WriteLocalTime(platform::SafeTextWriter& out, int32_t utcOffsetMinutes) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ms = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000 + int64_t{utcOffsetMinutes} * 60000;
    const platform::SystemTime t = platform::Clock::Breakdown(ms);
    out.Decimal(t.month, 2).Char('/').Decimal(t.day, 2).Char('/').Decimal(t.year, 4).Char(' ');
    out.Decimal(t.hour, 2).Char(':').Decimal(t.minute, 2).Char(':').Decimal(t.second, 2).Char(':');
    out.Decimal(t.milliseconds, 3).Text("\r\n");
}

void* CreateCrashHandler() { return new CrashHandler(); }

void DestroyCrashHandler(void* handler) { delete static_cast<CrashHandler*>(handler); }

// Constant-initialised: the module's load requests it while static initialisers run.
ObjectDescriptor g_crashHandlerDescriptor{kObjectDescriptorKind, 0, &CreateCrashHandler,
                                          &DestroyCrashHandler};

}  // namespace

bool IsCrashHandlerEnabled() {
    int state = g_crashSwitch.load();
    if (state == 0) {
        const std::optional<std::u16string> value =
            platform::CurrentEnvironment().Get(u"KARVEL_CRASH_HANDLER");
        const bool on = !value || (!value->empty() &&
                                   ((*value)[0] == u'1' || (*value)[0] == u'Y' || (*value)[0] == u'y'));
        state = on ? 1 : 2;
        g_crashSwitch.store(state);
    }
    return state == 1;
}

void ResetCrashHandlerSwitchForTesting() { g_crashSwitch.store(0); }

CrashHandler::CrashHandler() {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    const std::string executablePath(executable, length > 0 ? static_cast<size_t>(length) : 0);
    CopyText(executable_, sizeof(executable_), platform::FromUtf8(executablePath), kMaxFolder);
    const size_t slash = executablePath.rfind('/');
    const std::string executableFolder =
        slash == std::string::npos ? std::string() : executablePath.substr(0, slash);
    const bool writable = !executableFolder.empty() && IsWritableFolder(executableFolder);
    const std::u16string folder = ChooseCrashReportFolder(platform::FromUtf8(executableFolder), writable,
                                                          platform::CurrentEnvironment());
    CopyText(folder_, sizeof(folder_), folder, kMaxFolder);
    createFolder_ = !writable;
    CopyText(name_, sizeof(name_), u"crash", kMaxName);
    if (IsCrashHandlerEnabled()) Install();
}

CrashHandler::~CrashHandler() { Uninstall(); }

bool CrashHandler::Install() {
    if (installed_) return true;
    // The first capture loads the unwinder, which must not happen for the first time inside a crash.
    platform::PrepareStackCapture();
    platform::Clock& clock = platform::CurrentClock();
    utcOffsetMinutes_ = clock.UtcOffsetMinutes(clock.UnixTimeMs());
    installed_ = platform::InstallFatalSignalReporter(&CrashHandler::OnFatalSignal, this);
    return installed_;
}

void CrashHandler::Uninstall() {
    if (!installed_) return;
    platform::UninstallFatalSignalReporter();
    installed_ = false;
}

__attribute__((noinline)) StackCapture CrashHandler::CaptureStack(int skip, int maxFrames) const {
    if (maxFrames < 1 || maxFrames > kMaxCaptureFrames) maxFrames = kDefaultCaptureFrames;
    if (skip < 0) skip = 0;
    // The first captured frame is this function's own.
    std::vector<uintptr_t> frames(static_cast<size_t>(1 + skip + maxFrames));
    const int captured = platform::CaptureStack(frames.data(), static_cast<int>(frames.size()));
    StackCapture capture;
    if (captured > 1 + skip) capture.addresses.assign(frames.begin() + 1 + skip, frames.begin() + captured);
    return capture;
}

StackCapture CrashHandler::CaptureStackFrom(const void* returnAddress, int maxFrames) const {
    if (maxFrames < 1 || maxFrames > kMaxCaptureFrames) maxFrames = kDefaultCaptureFrames;
    // Room for the frames between here and the caller's caller besides the ones wanted.
    constexpr int kOwnFrames = 32;
    StackCapture capture = CaptureStack(0, maxFrames + kOwnFrames);
    std::vector<uintptr_t>& frames = capture.addresses;
    const auto from = std::find(frames.begin(), frames.end(), reinterpret_cast<uintptr_t>(returnAddress));
    if (from != frames.end()) frames.erase(frames.begin(), from);
    if (frames.size() > static_cast<size_t>(maxFrames)) frames.resize(static_cast<size_t>(maxFrames));
    return capture;
}

std::u16string CrashHandler::FormatStack(const StackCapture& capture, bool carriageReturns) const {
    const int count = static_cast<int>(capture.addresses.size());
    if (count == 0) return {};
    const auto resolver = std::make_unique<FrameResolver>();
    resolver->moduleCount = platform::ListLoadedModules(resolver->modules, kMaxModules);
    std::vector<const platform::LoadedModule*> moduleOf(static_cast<size_t>(count));
    std::vector<platform::SymbolMatch> matchOf(static_cast<size_t>(count));
    resolver->Resolve(capture.addresses.data(), count, 0, moduleOf.data(), matchOf.data());
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += FrameLine(capture.addresses[static_cast<size_t>(i)], moduleOf[static_cast<size_t>(i)],
                          matchOf[static_cast<size_t>(i)]);
        text += carriageReturns ? "\r\n" : "\n";
    }
    // Bytes stay bytes: the reports narrow the text again by the low byte of each code unit.
    return platform::WidenLatin1(text);
}

std::u16string CrashHandler::FormatAddress(uintptr_t address) const {
    const auto resolver = std::make_unique<FrameResolver>();
    resolver->moduleCount = platform::ListLoadedModules(resolver->modules, kMaxModules);
    const platform::LoadedModule* module = nullptr;
    platform::SymbolMatch match;
    resolver->Resolve(&address, 1, 1, &module, &match);
    return platform::WidenLatin1(FrameLine(address, module, match));
}

void CrashHandler::SetReportInfo(std::u16string_view folder, std::u16string_view name,
                                 std::u16string_view extraDetails) {
    if (!folder.empty()) {
        CopyText(folder_, sizeof(folder_), folder, kMaxFolder);
        // A folder the caller names is created when the report needs it, like the user's own.
        createFolder_ = true;
    }
    if (!name.empty()) CopyText(name_, sizeof(name_), name, kMaxName);
    if (!extraDetails.empty()) CopyText(extraDetails_, sizeof(extraDetails_), extraDetails, kMaxExtraDetails);
}

std::u16string CrashHandler::GetReportFolder() const { return platform::FromUtf8(folder_); }

void CrashHandler::OnFatalSignal(const platform::FatalSignal& signal, void* handler) {
    static_cast<CrashHandler*>(handler)->WriteCrashReport(signal);
}

void CrashHandler::WriteCrashReport(const platform::FatalSignal& signal) {
    const platform::MemoryStatus memory = platform::ReadMemoryStatus();
    const bool wantStack = WantsCallStack(memory);
    const Registers registers = ReadRegisters(signal.context);

    platform::SafeTextWriter details(g_details, sizeof(g_details));
    details.Text("Signal ").Decimal(signal.number).Text(" (").Text(platform::SignalName(signal.number));
    details.Text("), code ").Decimal(signal.info ? signal.info->si_code : 0);
    details.Text(", at 0x").Hex(registers.pc, 16);
    // Only a fault the processor raised has an address; a sent signal carries the sender there instead.
    if (signal.info != nullptr && signal.info->si_code > 0 && signal.number != SIGABRT)
        details.Text(", fault address 0x").Hex(reinterpret_cast<uintptr_t>(signal.info->si_addr), 16);
    details.Text("\r\nThread: 0x").Hex(static_cast<uint32_t>(::gettid()), 8);
    details.Text(", Process 0x").Hex(static_cast<uint32_t>(::getpid()), 8);

    details.Text("\r\n\r\n- CONTEXT -\r\n");
    WriteRegisters(details, signal.context);

    details.Text("\r\n- CALL STACK -\r\n");
    g_resolver.moduleCount = wantStack ? platform::ListLoadedModules(g_resolver.modules, kMaxModules) : 0;
    const int frames = wantStack ? CrashFrames(registers, g_frames, kMaxReportFrames) : 0;
    if (frames > 0) {
        // The first frame is the failing instruction itself, the others return addresses.
        g_resolver.Resolve(g_frames, frames, 1, g_moduleOf, g_matchOf);
        for (int i = 0; i < frames; ++i) {
            // Demangling needs the heap: names stay as the symbol table has them.
            WriteFrameLine(details, g_frames[i], g_moduleOf[i], g_matchOf[i], g_matchOf[i].name);
            details.Text("\r\n");
        }
    } else {
        details.Text("Call stack unavailable\r\n");
    }

    details.Text("\r\n- STACK DUMP -\r\n");
    WriteStackDump(details, registers.sp);

    if (createFolder_) (void)platform::CreateFolderAndParents(folder_);
    int fd = CreateCrashReportFile(folder_, name_, static_cast<uint32_t>(::getpid()), g_path, sizeof(g_path));
    if (fd < 0) return;
    {
        platform::SafeTextWriter file(g_fileBuffer, sizeof(g_fileBuffer), &WriteAscii, &fd);
        file.Text(details.View());
        file.Text("- MODULE LIST -\r\n");
        for (int i = 0; i < g_resolver.moduleCount; ++i) {
            const platform::LoadedModule& module = g_resolver.modules[i];
            file.Hex(module.start, 16).Char('-').Hex(module.end, 16).Text(": ").Text(module.path);
            if (platform::ModuleVersion(module.path, g_version, sizeof(g_version)) > 0)
                file.Text(", ").Text(g_version);
            file.Text("\r\n");
        }
        file.Text("\r\n");
        WriteMemoryStatus(file, memory);
        file.Text("Assert failure count : ").Decimal(GetAssertFailureCount());
        file.Text("\r\nCommand line         : ");
        WriteCommandLine(file);
        file.Text("\r\nCurrent directory    : ");
        WriteCurrentDirectory(file);
        file.Text("\r\nExecutable           : ").Text(executable_);
        file.Text("\r\nCurrent time         : ");
        WriteLocalTime(file, utcOffsetMinutes_);
        file.Text("CCF Version          : ").Text(kBuildIdentification);
        file.Text("\r\nCCF Compiled On      : ").Text(kBuildDate);
        file.Text("\r\n\r\n").Text(extraDetails_);
    }
    ::fsync(fd);
    ::close(fd);
    if (sink_ != nullptr && wantStack) sink_->OnCrashReport(details.View());
}

CrashHandler* GetCrashHandler() {
    return static_cast<CrashHandler*>(PlatformGlobals::GetObject(g_crashHandlerDescriptor));
}

std::u16string ChooseCrashReportFolder(std::u16string_view executableFolder, bool executableFolderWritable,
                                       const platform::Environment& environment) {
    if (executableFolderWritable) return std::u16string(executableFolder);
    if (auto state = environment.Get(u"XDG_STATE_HOME"); state && state->starts_with(u'/'))
        return *state + u"/karvel/crash";
    if (auto home = environment.Get(u"HOME"); home && home->starts_with(u'/'))
        return *home + u"/.local/state/karvel/crash";
    return std::u16string(executableFolder);
}

int CreateCrashReportFile(const char* folder, const char* name, uint32_t processId, char* path,
                          size_t capacity) {
    constexpr int kMaxCounter = 9999;
    if (path == nullptr || capacity == 0) return -1;
    for (int counter = 0; counter <= kMaxCounter; ++counter) {
        platform::SafeTextWriter out(path, capacity - 1);
        out.Text(folder).Char('/').Text(name).Char('_').Unsigned(processId);
        if (counter > 0) out.Char('_').Decimal(counter, 4);
        out.Text(".txt");
        if (out.Truncated()) return -1;
        path[out.View().size()] = '\0';
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

const char* CheckHeapInCopy(void (*check)(), int timeoutMs) {
    int answer[2];
    if (check == nullptr || ::pipe2(answer, O_CLOEXEC) != 0) return "not checked";
    // _Fork runs no fork handlers: the allocator's would take the lock the crash may hold.
    const pid_t copy = ::_Fork();
    if (copy == 0) {
        // A fault of the check ends the copy with its signal, never in the crash handler.
        for (int number : platform::kFatalSignals) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            ::sigaction(number, &plain, nullptr);
        }
        sigset_t all;
        ::sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        ::close(answer[0]);
        check();
        const char done = 1;
        [[maybe_unused]] const ssize_t written = ::write(answer[1], &done, 1);
        ::_exit(0);
    }
    ::close(answer[1]);
    if (copy < 0) {
        ::close(answer[0]);
        return "not checked";
    }
    struct pollfd wait {
        answer[0], POLLIN, 0
    };
    int ready;
    do {
        ready = ::poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    char done = 0;
    const bool finished = ready > 0 && ::read(answer[0], &done, 1) == 1;
    // The copy has nothing left to do once it answered, and its way out may wait on what it copied.
    ::kill(copy, SIGKILL);
    int status = 0;
    while (::waitpid(copy, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(answer[0]);
    if (finished) return "ok";
    return ready > 0 ? "corrupted" : "not checked";
}

void WalkHeap() {
#if defined(__GLIBC__)
    const struct mallinfo2 walked = ::mallinfo2();
    (void)walked;
#endif
}

bool WantsCallStack(const platform::MemoryStatus& status) {
    return status.totalVirtual == 0 || status.availableVirtual > status.totalVirtual / 100 * 5;
}

}  // namespace ccf
