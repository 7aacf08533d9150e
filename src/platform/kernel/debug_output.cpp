/*
 * Routes diagnostic text to the installed output, or to standard error as UTF-8 when none is
 * installed.
 */
#include "platform/kernel/debug_output.h"

#include <atomic>
#include <cstdio>

#include "platform/base/text.h"

namespace platform {
namespace {
std::atomic<DebugOutput*> g_currentDebugOutput{nullptr};
}

void StandardErrorOutput::Write(std::u16string_view text) {
    const std::string narrow = ToUtf8(text);
    std::fwrite(narrow.data(), 1, narrow.size(), stderr);
}

void CapturedDebugOutput::Write(std::u16string_view text) {
    std::lock_guard lock(mutex_);
    text_.append(text);
}

std::u16string CapturedDebugOutput::Text() const {
    // Returns a copy made under the lock, so a Write on another thread cannot change it.
    std::lock_guard lock(mutex_);
    return text_;
}

DebugOutput& CurrentDebugOutput() {
    static StandardErrorOutput standardError;
    DebugOutput* output = g_currentDebugOutput.load(std::memory_order_acquire);
    return output ? *output : standardError;
}

void SetCurrentDebugOutput(DebugOutput* output) {
    // Pairs with the acquire load above; the output is not owned and must outlive its use.
    g_currentDebugOutput.store(output, std::memory_order_release);
}

}  // namespace platform
