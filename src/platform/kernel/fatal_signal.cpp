#include "platform/kernel/fatal_signal.h"

#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>

namespace platform {
namespace {

constexpr size_t kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
// The reporter formats on its own stack frames; sanitizer builds make those frames several times bigger.
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr size_t kSmallestUsableStack = 64 * 1024;
// How long a second failing thread lets the first one finish its report before handing its own signal on.
constexpr int kReportWaitSteps = 1000;
constexpr long kReportWaitStepNs = 10'000'000;

// All constant-initialised: the handler is installed while static initialisers run.
std::mutex g_installMutex;
std::atomic<FatalSignalReporter> g_reporter{nullptr};
std::atomic<void*> g_reporterContext{nullptr};
struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_installed[kSignalCount];

std::atomic<pid_t> g_reportingThread{0};
std::atomic<bool> g_reportFinished{false};
sigjmp_buf g_abandonReport;

int IndexOf(int number) {
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kFatalSignals[i] == number) return static_cast<int>(i);
    }
    return -1;
}

// Puts the previous action back and lets it take the signal.
void HandOn(int number, const siginfo_t* info) {
    const int index = IndexOf(number);
    if (index < 0) return;
    ::sigaction(number, &g_previous[index], nullptr);
    g_installed[index].store(false);
    // A fault raised by the processor recurs when the instruction runs again, now under the previous
    // action and with its real details; a signal that was sent must be sent again.
    const bool processorFault = info != nullptr && info->si_code > 0 && number != SIGABRT;
    if (!processorFault) ::raise(number);
}

void WaitForOtherReport() {
    const struct timespec step { 0, kReportWaitStepNs };
    for (int i = 0; i < kReportWaitSteps && !g_reportFinished.load(); ++i)
        ::nanosleep(&step, nullptr);
}

void OnFatalSignal(int number, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // A runtime that calls this handler from its own (the thread sanitizer does, for a signal that was sent)
    // may block every signal meanwhile; a fault inside the report must still come back here to abandon it.
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int fatalNumber : kFatalSignals)
        sigaddset(&fatal, fatalNumber);
    pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
    const pid_t self = ::gettid();
    pid_t reporting = 0;
    if (g_reportingThread.compare_exchange_strong(reporting, self)) {
        const FatalSignalReporter reporter = g_reporter.load();
        if (reporter != nullptr && sigsetjmp(g_abandonReport, 1) == 0) {
            const FatalSignal signal{number, info, static_cast<const ucontext_t*>(context)};
            reporter(signal, g_reporterContext.load());
        }
        g_reportFinished.store(true);
    } else if (reporting == self) {
        if (!g_reportFinished.load()) {
            // The report itself failed: what it has written stays, the rest is abandoned.
            siglongjmp(g_abandonReport, 1);
        }
    } else {
        WaitForOtherReport();
    }
    HandOn(number, info);
    errno = savedErrno;
}

}  // namespace

bool InstallFatalSignalReporter(FatalSignalReporter reporter, void* context) {
    std::lock_guard lock(g_installMutex);
    if (reporter == nullptr || g_reporter.load() != nullptr) return false;
    EnsureAlternateSignalStack();
    g_reporterContext.store(context);
    g_reporter.store(reporter);
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    // SA_NODEFER lets a fault inside the report reach the handler again, which then abandons the report.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (g_installed[i].load()) continue;
        if (::sigaction(kFatalSignals[i], &action, &g_previous[i]) == 0) g_installed[i].store(true);
    }
    return true;
}

void UninstallFatalSignalReporter() {
    std::lock_guard lock(g_installMutex);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (!g_installed[i].load()) continue;
        struct sigaction current {};
        ::sigaction(kFatalSignals[i], nullptr, &current);
        // A handler installed after ours chains to it; taking ours away under it would break its chain.
        if ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != &OnFatalSignal) continue;
        ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
        g_installed[i].store(false);
    }
    g_reporter.store(nullptr);
    g_reporterContext.store(nullptr);
}

bool IsFatalSignalReporterInstalled() { return g_reporter.load() != nullptr; }

void EnsureAlternateSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kSmallestUsableStack) {
        return;
    }
    // Mapped rather than static: other libraries (sanitizers) unmap a thread's alternate stack at its end.
    const size_t guard = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, kAlternateStackSize + guard, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    // An overflow of the alternate stack itself hits the guard page instead of other memory.
    ::mprotect(memory, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + guard;
    stack.ss_size = kAlternateStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) ::munmap(memory, kAlternateStackSize + guard);
}

const char* SignalName(int number) {
    switch (number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

}  // namespace platform
