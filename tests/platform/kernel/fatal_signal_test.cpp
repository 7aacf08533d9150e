/*
 * Checks a fatal-signal reporter by letting child processes die. Each death test resets the signal
 * actions in the child, installs a reporter that writes short markers to standard error, and then
 * causes a fault or raises a signal. The parent compares both the way the child ended and the
 * exact text it wrote. Because the patterns are anchored at both ends, a second report or a stray
 * message fails the test as surely as a missing one.
 */
#include "platform/kernel/fatal_signal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// A fault the test causes on purpose, out of the sanitizers' sight; the pointer is read from volatile
// storage so that the compiler cannot turn the store into a trap of its own.
__attribute__((no_sanitize_undefined, noinline)) void DereferenceNull() {
    // Volatile applies to the pointer and to the int it points to, so both the load and the
    // faulting store are kept.
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

// The test's child processes start without the reporter the program may have installed and from the
// default actions, so that the process dies of its signal.
void UseDefaultActions() {
    // Uninstalling comes first because it puts earlier actions back, which would otherwise
    // overwrite the defaults set below.
    platform::UninstallFatalSignalReporter();
    for (int number : platform::kFatalSignals)
        std::signal(number, SIG_DFL);
}

void Say(const char* text) {
    // Uses write rather than stdio because it runs inside signal handlers, where only
    // async-signal-safe calls are allowed.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, __builtin_strlen(text));
}

TEST(FatalSignalDeathTest, ReporterRunsOnceAndTheProcessDiesOfItsSignal) {
    const auto reporter = [](const platform::FatalSignal& signal, void*) {
        Say(signal.number == SIGSEGV && signal.context != nullptr ? "reported SIGSEGV;" : "wrong signal;");
    };
    // The exit predicate needs death by SIGSEGV itself, so a reporter that ended the process with
    // an exit code would fail.
    EXPECT_EXIT(
        {
            UseDefaultActions();
            platform::InstallFatalSignalReporter(reporter, nullptr);
            DereferenceNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "^reported SIGSEGV;$");
}

TEST(FatalSignalDeathTest, AbortIsRaisedAgainAfterTheReport) {
    const auto reporter = [](const platform::FatalSignal& signal, void*) {
        Say(signal.number == SIGABRT ? "reported SIGABRT;" : "wrong signal;");
    };
    EXPECT_EXIT(
        {
            UseDefaultActions();
            platform::InstallFatalSignalReporter(reporter, nullptr);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "^reported SIGABRT;$");
}

// The reporter runs for SIGBUS and then causes a SIGSEGV of its own. The process must still die of
// SIGBUS, the signal that started the report, and the marker after the fault must not appear.
TEST(FatalSignalDeathTest, FaultInsideTheReporterEndsTheReportAndTheProcessStillDies) {
    const auto reporter = [](const platform::FatalSignal&, void*) {
        Say("report started;");
        DereferenceNull();
        Say("report went on;");
    };
    EXPECT_EXIT(
        {
            UseDefaultActions();
            platform::InstallFatalSignalReporter(reporter, nullptr);
            std::raise(SIGBUS);
        },
        ::testing::KilledBySignal(SIGBUS), "^report started;$");
}

TEST(FatalSignalDeathTest, ThePreviousHandlerGetsTheSignalAfterTheReport) {
    const auto reporter = [](const platform::FatalSignal&, void*) { Say("reported;"); };
    // The handler has to be set after the defaults and before the reporter is installed, or it
    // would not be the previous action. Its exit code 42 proves that it ran, since a death by
    // signal has no exit code.
    EXPECT_EXIT(
        {
            UseDefaultActions();
            std::signal(SIGSEGV, [](int) {
                Say("previous handler;");
                std::_Exit(42);
            });
            platform::InstallFatalSignalReporter(reporter, nullptr);
            DereferenceNull();
        },
        ::testing::ExitedWithCode(42), "^reported;previous handler;$");
}

// In a child process, so that the reporter the program may have installed stays as it is.
TEST(FatalSignalDeathTest, UninstallPutsThePreviousActionsBack) {
    // Writes only on failure, so a child in which everything holds leaves just "done", and any
    // other text names the check that broke.
    const auto check = [](bool ok, const char* what) {
        if (!ok) Say(what);
    };
    // SIGFPE serves as the sample: its action is read before, during and after the installation
    // and the handler pointers are compared. Calling sigaltstack with a null first argument only
    // queries the current stack.
    EXPECT_EXIT(
        {
            UseDefaultActions();
            struct sigaction before {};
            ::sigaction(SIGFPE, nullptr, &before);
            const auto reporter = [](const platform::FatalSignal&, void*) {};
            check(platform::InstallFatalSignalReporter(reporter, nullptr), "not installed;");
            check(!platform::InstallFatalSignalReporter(reporter, nullptr), "installed twice;");
            check(platform::IsFatalSignalReporterInstalled(), "not reported as installed;");
            struct sigaction during {};
            ::sigaction(SIGFPE, nullptr, &during);
            check(before.sa_sigaction != during.sa_sigaction, "action unchanged;");
            stack_t stack{};
            ::sigaltstack(nullptr, &stack);
            check((stack.ss_flags & SS_DISABLE) == 0, "no alternate stack;");

            platform::UninstallFatalSignalReporter();
            struct sigaction after {};
            ::sigaction(SIGFPE, nullptr, &after);
            check(before.sa_sigaction == after.sa_sigaction, "action not restored;");
            check(!platform::IsFatalSignalReporterInstalled(), "still reported as installed;");
            Say("done");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^done$");
}

}  // namespace
