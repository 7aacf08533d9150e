// The signals that end a process through a fault or an abort (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT):
// the platform's unhandled exceptions. One reporter may watch them to write a crash report before the
// process dies; the signal then goes on to whatever handled it before, so a debugger, a sanitizer or the
// default action (a core dump) still sees it.
//
// The handler runs on an alternate stack, since a stack overflow leaves none to run on. The reporter is
// called once per process, by the first thread that fails; a fault inside the reporter ends its report at
// once instead of killing the process halfway. Afterwards a fault raised by the processor is handed on by
// returning, so that the faulting instruction runs again under the previous action with its own signal
// details; a signal sent by abort() or kill() is raised again.
#pragma once

#include <signal.h>
#include <ucontext.h>

namespace platform {

struct FatalSignal {
    int number = 0;
    const siginfo_t* info = nullptr;
    const ucontext_t* context = nullptr;  // the registers at the fault
};

// Runs inside the signal handler: it may use only async-signal-safe calls and no heap.
using FatalSignalReporter = void (*)(const FatalSignal& signal, void* context);

inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Installs the handler for the fatal signals, keeping the actions that were there before, and gives the
// calling thread an alternate signal stack. False when a reporter is already installed.
bool InstallFatalSignalReporter(FatalSignalReporter reporter, void* context);
// Puts the previous actions back wherever the handler is still the current one.
void UninstallFatalSignalReporter();
bool IsFatalSignalReporterInstalled();

// Gives the calling thread an alternate signal stack when it has none big enough, so that a stack overflow
// on it can still be reported. Threads that want that call it once when they start.
void EnsureAlternateSignalStack();

// The name of a signal ("SIGSEGV"), or "signal" for others. Async-signal-safe.
const char* SignalName(int number);

}  // namespace platform
