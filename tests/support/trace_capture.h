// Sends the trace lines written while it lives to a buffer that the test reads: the tracer runs in its
// debugger-output mode, chosen through the object info rather than the environment, so that it combines
// with fixtures that install an environment of their own.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/debug_output.h"

namespace testsupport {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Everything traced so far, as UTF-8; each line ends in a carriage return and line feed.
    std::string Text() const;
    // How many lines end with `message` (a message ending in "\n" ends its line just the same).
    int CountLinesEndingWith(std::string_view message) const;

private:
    platform::CapturedDebugOutput output_;
    platform::ScopedDebugOutput scopedOutput_{output_};
};

}  // namespace testsupport
