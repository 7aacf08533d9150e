/*
 * Restarts the process-wide tracer with its mode set through the object info, and searches the
 * captured output for line endings.
 */
#include "support/trace_capture.h"

#include "foundation/clccftrc.h"
#include "foundation/clccftrclog.h"
#include "platform/base/text.h"

namespace testsupport {

TraceCapture::TraceCapture() {
    CKXClientTracer::GetInstance().ResetForTesting();
    TraceObjectInfo info;
    info.clientLog.emplace();
    (*info.clientLog)[std::u16string(tracekeys::kMode)] = u"3";
    (void)CKXClientTracer::GetInstance().Initialize(&info);
}

// The body runs before the members are destroyed, so the tracer is reset while the buffer and its
// redirection still exist.
TraceCapture::~TraceCapture() { CKXClientTracer::GetInstance().ResetForTesting(); }

std::string TraceCapture::Text() const { return platform::ToUtf8(output_.Text()); }

int TraceCapture::CountLinesEndingWith(std::string_view message) const {
    // "done" and "done\n" both search for "done\r\n", so the same text in mid-line does not count.
    std::string_view body = message;
    if (body.ends_with('\n')) body.remove_suffix(1);
    const std::string needle = std::string(body) + "\r\n";
    const std::string text = Text();
    int count = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++count;
    return count;
}

}  // namespace testsupport
