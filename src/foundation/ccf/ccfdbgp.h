// Assertion reports: how every subsystem reports a broken invariant. A report never changes the caller's
// path; what it does (nothing, a report file, a message box, a process dump) is chosen by the assertion
// mode read once from KARVEL_ASSERT_MODE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The question an assertion asks in mode 2. Without a prompt installed nobody can answer (there is no
// display), so the answer is Ignore.
enum class AssertAnswer { Abort, Retry, Ignore };

class AssertPrompt {
  public:
    virtual ~AssertPrompt() = default;
    virtual AssertAnswer Ask(std::string_view caption, std::string_view text) = 0;
};

void SetAssertPrompt(AssertPrompt* prompt);  // nullptr restores the headless answer

class ScopedAssertPrompt {
  public:
    explicit ScopedAssertPrompt(AssertPrompt& prompt) { SetAssertPrompt(&prompt); }
    ~ScopedAssertPrompt() { SetAssertPrompt(nullptr); }
    ScopedAssertPrompt(const ScopedAssertPrompt&) = delete;
    ScopedAssertPrompt& operator=(const ScopedAssertPrompt&) = delete;
};

}  // namespace ccf

// Reports when the condition is false; the caller then goes on along its own safe path.
#define KX_ASSERT(condition) ((condition) ? (void)0 : ::ccf::AssertFailed(__FILE__, __LINE__))
#define KX_ASSERT_MSG(condition, message) \
    ((condition) ? (void)0 : ::ccf::AssertFailedMsg(__FILE__, __LINE__, (message)))
#define KX_ASSERT_FAILED() ::ccf::AssertFailed(__FILE__, __LINE__)
#define KX_ASSERT_FAILED_MSG(message) ::ccf::AssertFailedMsg(__FILE__, __LINE__, (message))
