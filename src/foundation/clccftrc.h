// The client tracer: the one process-wide trace facility. Every failure path of the system writes a line
// through KX_TRACE, which tests the tracer's mode before it evaluates any argument.
#pragma once

#include <atomic>
#include <span>
#include <string_view>

#include "platform/base/format.h"

enum TraceLevel {
    TRACE_ERROR = 0,
    TRACE_WARNING = 1,
    TRACE_INFO = 2,
    TRACE_DETAIL = 3,
};

enum TraceArea {
    TRCAREA_FIRST = 0,
    TRACE_AREA_CCF = 1,
    TRACE_AREA_ATL = 2,
    TRACE_AREA_OM = 3,
    TRACE_AREA_CMDMGR = 4,
    TRACE_AREA_GENCTL = 5,
    TRACE_AREA_UICOMP = 6,
    TRACE_AREA_POPUP = 7,
    TRACE_AREA_CUSTOMCTL = 8,
    TRACE_AREA_REQ = 9,
    TRACE_AREA_RESP = 10,
    TRACE_AREA_CACHE = 11,
    TRACE_AREA_BRST = 12,
    TRACE_AREA_CLNT = 13,
    TRACE_AREA_BRWS = 14,
    TRACE_AREA_JAVA = 15,
    TRACE_AREA_LAYOUT = 16,
};

class CKXClientTracer {
public:
    static CKXClientTracer& GetInstance();

    int GetMode() const { return m_mode.load(std::memory_order_relaxed); }

    // The source location travels with each call, so concurrent callers never share it.
    template <typename... Args>
    void Trace(const char* sourcePath, int line, int level, int area, std::u16string_view format,
               const Args&... args) {
        const platform::FormatArg captured[sizeof...(Args) + 1] = {platform::FormatArg(args)...,
                                                                   platform::FormatArg(0)};
        TraceArgs(sourcePath, line, level, area, format,
                  std::span<const platform::FormatArg>(captured, sizeof...(Args)));
    }

    void TraceArgs(const char* sourcePath, int line, int level, int area, std::u16string_view format,
                   std::span<const platform::FormatArg> args);

private:
    CKXClientTracer() = default;

    std::atomic<int> m_mode{0};
};

#define KX_TRACE(level, area, format, ...)                                                      \
    do {                                                                                        \
        CKXClientTracer& kxTracer = CKXClientTracer::GetInstance();                              \
        if (kxTracer.GetMode() != 0) {                                                          \
            kxTracer.Trace(__FILE__, __LINE__, (level), (area), (format) __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                                       \
    } while (0)
