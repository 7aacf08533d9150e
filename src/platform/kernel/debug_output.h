// The debugger output: where the system sends diagnostics that have no other place to go, such as trace
// lines when no log file can be opened. On Linux it is the standard error stream; tests install a
// CapturedDebugOutput and read what was written.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    // Writes the text as it is; callers end their lines themselves.
    virtual void Write(std::u16string_view text) = 0;
};

class StandardErrorOutput final : public DebugOutput {
public:
    void Write(std::u16string_view text) override;
};

class CapturedDebugOutput final : public DebugOutput {
public:
    void Write(std::u16string_view text) override;
    std::u16string Text() const;

private:
    mutable std::mutex mutex_;
    std::u16string text_;
};

DebugOutput& CurrentDebugOutput();
void SetCurrentDebugOutput(DebugOutput* output);  // nullptr restores the standard error stream

class ScopedDebugOutput {
public:
    explicit ScopedDebugOutput(DebugOutput& output) { SetCurrentDebugOutput(&output); }
    ~ScopedDebugOutput() { SetCurrentDebugOutput(nullptr); }
    ScopedDebugOutput(const ScopedDebugOutput&) = delete;
    ScopedDebugOutput& operator=(const ScopedDebugOutput&) = delete;
};

}  // namespace platform
