#include "foundation/clccftrc.h"

CKXClientTracer& CKXClientTracer::GetInstance() {
    static CKXClientTracer tracer;
    return tracer;
}

// Tracing stays off until the log files and targets are in place.
void CKXClientTracer::TraceArgs(const char*, int, int, int, std::u16string_view,
                                std::span<const platform::FormatArg>) {}
