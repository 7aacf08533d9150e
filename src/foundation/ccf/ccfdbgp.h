// Assertion reports: how every subsystem reports a broken invariant. A report never changes the caller's
// path; what it does (nothing, a report file, a message box, a process dump) is chosen by the assertion
// mode read once from KARVEL_ASSERT_MODE.
//
// Crash reports: the crash handler that the platform layer installs when the module loads writes a plain
// text report when the process dies of a fault or an abort, and then lets the signal go on to whatever
// handled it before. The same object captures and formats the call stacks that name assertion reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/fatal_signal.h"
#include "platform/kernel/memory_status.h"

namespace platform {
class Environment;
}

namespace ccf {

void AssertFailed(const char* sourcePath, int line);
void AssertFailedMsg(const char* sourcePath, int line, std::u16string_view message);
// A preferred condition that does not hold: reported like an assertion but not counted, and never asks.
void PreferFailed(const char* sourcePath, int line);
int GetAssertFailureCount();

// The common core: assertion is false for a preferred condition; a null path or message counts as empty.
void ReportAssertion(bool assertion, const char* sourcePath, int line, const char* message);

// Assertion modes, from the first character of KARVEL_ASSERT_MODE ("0" to "4"; anything else counts only).
inline constexpr int kAssertModeCountOnly = 1;
inline constexpr int kAssertModeReportAndAsk = 2;
inline constexpr int kAssertModeReport = 3;
inline constexpr int kAssertModeReportAndDump = 4;
inline constexpr int kAssertModeOff = 5;

// Reads the environment on the first call and answers from then on. The stack line count is the number
// after a comma ("2,1"), 0 when there is none.
int GetAssertMode(int* stackLineCount = nullptr);
// Makes the next GetAssertMode read the environment again.
void ResetAssertModeForTesting();

// The hash that names a report file, over the narrow stack text: all of it, or only its first
// stackLineCount lines when that is above 0.
uint32_t HashReportText(std::string_view stackText, int stackLineCount);

// Writes a process dump to the file with an external tool ("userdump.exe", else "kxprocdump.exe", each
// found on PATH and given the process id and the file name); true when a tool succeeded.
bool RunDumpTool(const std::string& dumpFileName);

// The question an assertion asks in mode 2: by default the window system's message box (Abort, Retry,
// Ignore; Ignore is its default button); a test installs its own prompt instead.
enum class AssertAnswer { Abort, Retry, Ignore };

class AssertPrompt {
public:
    virtual ~AssertPrompt() = default;
    virtual AssertAnswer Ask(std::string_view caption, std::string_view text) = 0;
};

void SetAssertPrompt(AssertPrompt* prompt);  // nullptr restores the message box

class ScopedAssertPrompt {
public:
    explicit ScopedAssertPrompt(AssertPrompt& prompt) { SetAssertPrompt(&prompt); }
    ~ScopedAssertPrompt() { SetAssertPrompt(nullptr); }
    ScopedAssertPrompt(const ScopedAssertPrompt&) = delete;
    ScopedAssertPrompt& operator=(const ScopedAssertPrompt&) = delete;
};

// Tests: assertion reports made meanwhile carry no stack text, as when no stack can be captured, so that
// they all go to the report file of hash 00000000.
class ScopedNoReportStack {
public:
    ScopedNoReportStack();
    ~ScopedNoReportStack();
    ScopedNoReportStack(const ScopedNoReportStack&) = delete;
    ScopedNoReportStack& operator=(const ScopedNoReportStack&) = delete;
};

// ----- Crash handler -----

// The crash handler's switch, read once: on unless KARVEL_CRASH_HANDLER is set and does not start with
// "1", "Y" or "y".
bool IsCrashHandlerEnabled();
// Makes the next IsCrashHandlerEnabled read the environment again.
void ResetCrashHandlerSwitchForTesting();

// The return addresses of one call stack, innermost first.
struct StackCapture {
    std::vector<uintptr_t> addresses;
};

// Told the details of a crash (the report's first section) once its report is written. It runs inside the
// signal handler, so it may use only async-signal-safe calls and no heap.
class CrashReportSink {
public:
    virtual void OnCrashReport(std::string_view details) = 0;

protected:
    ~CrashReportSink() = default;
};

class CrashHandler {
public:
    static constexpr size_t kMaxFolder = 260;
    static constexpr size_t kMaxName = 64;
    static constexpr size_t kMaxExtraDetails = 512;
    // Frames of a crash report's call stack.
    static constexpr int kMaxReportFrames = 50;

    // Chooses the report folder and, when IsCrashHandlerEnabled, installs itself.
    CrashHandler();
    // Uninstalls.
    ~CrashHandler();
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

    // One handler at a time watches the fatal signals: false when another one is installed.
    bool Install();
    void Uninstall();
    bool IsInstalled() const { return installed_; }

    // The calling thread's return addresses: `skip` frames above the caller passed over, at most
    // `maxFrames` (a number outside 1 to 1000 counts as 128).
    StackCapture CaptureStack(int skip, int maxFrames) const;
    // The calling thread's return addresses from the one that returns to `returnAddress` outwards: what a
    // routine reports as its caller's stack, whatever the compiler inlined between them. All of them when
    // that address is not on the stack.
    StackCapture CaptureStackFrom(const void* returnAddress, int maxFrames) const;
    // One frame line per return address, each ended by "\r\n", or "\n" without carriage returns.
    std::u16string FormatStack(const StackCapture& capture, bool carriageReturns) const;
    // The frame line of one address: the module's file name, "+0x" and the address's offset in it, then
    // " = " and the symbol around it with "() +0x" and the offset into it, each part when it is known
    // ("<invalid> 0x..." when no module holds the address).
    std::u16string FormatAddress(uintptr_t address) const;

    // Replaces each given (non-empty) text: the report folder, the file name's first part ("crash") and
    // the text written at the end of every report; longer texts are cut to the limits above.
    void SetReportInfo(std::u16string_view folder, std::u16string_view name,
                       std::u16string_view extraDetails);
    void SetReportSink(CrashReportSink* sink) { sink_ = sink; }
    std::u16string GetReportFolder() const;

private:
    static void OnFatalSignal(const platform::FatalSignal& signal, void* handler);
    void WriteCrashReport(const platform::FatalSignal& signal);

    bool installed_ = false;
    CrashReportSink* sink_ = nullptr;
    // Narrow texts in fixed buffers: the signal handler reads them as they are.
    char folder_[kMaxFolder * 4] = {};
    bool createFolder_ = false;  // a folder of our own that may not exist yet
    char name_[kMaxName] = {};
    char extraDetails_[kMaxExtraDetails * 4] = {};
    char executable_[kMaxFolder * 4] = {};
    int32_t utcOffsetMinutes_ = 0;  // local time without the time-zone files, which a crash cannot read
};

// The process's crash handler, created on first request through the platform globals (the module's load
// requests it); null once the process shuts down.
CrashHandler* GetCrashHandler();

// Where crash reports go: the executable's folder when the process may write there, else a folder of the
// user's own, $XDG_STATE_HOME/karvel/crash or ~/.local/state/karvel/crash, which the report creates
// readable by the owner only.
std::u16string ChooseCrashReportFolder(std::u16string_view executableFolder, bool executableFolderWritable,
                                       const platform::Environment& environment);

// Creates a new report file "<folder>/<name>_<pid>.txt", or "<folder>/<name>_<pid>_<counter>.txt" with a
// four-digit counter from 0001 when that exists, readable by the owner only and never through a link.
// Answers the open descriptor and leaves the name in `path`; -1 when no file could be created. No heap.
int CreateCrashReportFile(const char* folder, const char* name, uint32_t processId, char* path,
                          size_t capacity);

// Whether a report can afford its call stack and module list: the virtual memory is unknown, or more than
// 5 percent of it is still free.
bool WantsCallStack(const platform::MemoryStatus& status);

// The heap's status for a crash report: `check` runs in a copy of the process, where a crash inside the
// allocator (its lock held, its lists broken) stops nothing. "ok" when the copy ran the check to its end,
// "corrupted" when the check ended it (a fault, or the C library's own abort on a broken list), "not
// checked" when the copy could not be made or did not finish within `timeoutMs` (it is then ended). Safe
// in a signal handler.
const char* CheckHeapInCopy(void (*check)(), int timeoutMs);
// The crash reports' check: the C library's walk of every arena's free lists (mallinfo2), which ends the
// process on a list it finds broken.
void WalkHeap();

}  // namespace ccf

// Reports when the condition is false; the caller then goes on along its own safe path.
#define KX_ASSERT(condition) ((condition) ? (void)0 : ::ccf::AssertFailed(__FILE__, __LINE__))
#define KX_ASSERT_MSG(condition, message) \
    ((condition) ? (void)0 : ::ccf::AssertFailedMsg(__FILE__, __LINE__, (message)))
#define KX_ASSERT_FAILED() ::ccf::AssertFailed(__FILE__, __LINE__)
#define KX_ASSERT_FAILED_MSG(message) ::ccf::AssertFailedMsg(__FILE__, __LINE__, (message))
