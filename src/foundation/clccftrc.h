// The client tracer: the one process-wide trace facility. Every failure path of the system writes a line
// through KX_TRACE, which tests the tracer's mode before it evaluates any argument. The tracer formats the
// line and hands it to the logger of its mode (clccftrclog.h); until the application's first object info
// chooses that mode, lines wait in a pending queue.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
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

// The tracer's modes.
enum TraceMode {
    TraceModeNotSet = -1,
    TraceModeOff = 0,
    TraceModeAsyncFile = 1,
    TraceModeSyncFile = 2,
    TraceModeDebugOutput = 3,
};

// What tracing reads of the application's object info: its own properties ("_sn", "ui", "n") and those of
// its client-log child "clp", when it has one.
struct TraceObjectInfo {
    using Properties = std::map<std::u16string, std::u16string, std::less<>>;

    Properties properties;
    std::optional<Properties> clientLog;

    // The value of a property; a missing property reads as the empty string.
    static std::u16string Get(const Properties& properties, std::u16string_view name);
};

// Reads a setting the way the C library's atoi does: leading blanks, an optional sign and the leading
// digits; text that does not start with a number reads as 0, and values beyond 32 bits saturate.
int ReadTraceNumber(std::u16string_view text);

// The state the tracer shares with its loggers and with the asynchronous logger's dispatcher thread. The
// lines are the pending queue before a logger runs and the dispatcher's work queue afterwards; the mutex
// guards them and every field of the tracer. The failure count is raised by the dispatcher when a write
// fails and read and cleared by the tracer.
struct CKXTraceChannel {
    std::mutex mutex;
    std::deque<std::u16string> lines;
    std::atomic<int> failures{0};

    std::deque<std::u16string> TakeAll();
};

class CKXAxPropertySet;
class CKXTraceLogger;

// Replaces the session id by `mask` where it stands as a value: bounded by characters that are not part
// of a word (a cookie's "_sn=ID;", a URL's "/ID/" or "&ID&", a percent-escaped "%3DID"), or followed by the
// next string's length in a property set's text form ("ID12*"). Inside another word ("xID", "IDx") it
// stays, so a short id does not garble unrelated text.
void MaskSessionId(std::u16string& text, std::u16string_view sessionId, std::u16string_view mask);

// Copies what tracing reads out of the application's object info: "_sn", "ui" and "n", and every property
// of its first child of type "clp".
TraceObjectInfo ReadTraceObjectInfo(const CKXAxPropertySet& objectInfo);

class CKXClientTracer {
public:
    // The one tracer; it lives until the process ends, so that threads and static destructors can still
    // trace while the process winds down.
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

    // The finished line: prefix, message, exactly one carriage return and line feed.
    std::u16string FormatLine(const char* sourcePath, int line, int level, int area,
                              std::u16string_view format, std::span<const platform::FormatArg> args);

    // Replaces the id text, the fourth field of every later line.
    void SetIdText(std::u16string_view text);

    // The session id never reaches a trace line: where it stands as a value in a message it is masked
    // (MaskSessionId). Initialize takes it from the object info; the application hands over a new one when
    // the server changes the session.
    void SetSessionId(std::u16string_view sessionId);

    // Chooses the mode from KRVLCL_TRACEMODE or the object info's "clp" child and starts the logger of that
    // mode; true when a logger runs. A null object info counts as one without a "clp" child.
    bool Initialize(const TraceObjectInfo* objectInfo);
    // The same for the application's object info as it arrives.
    bool Initialize(const CKXAxPropertySet& objectInfo);

    // Stops and deletes the logger; nothing is traced or queued until the next Initialize.
    void Terminate();

    // Tests: stops any logger, drops every queued line and starts again as a new process would.
    void ResetForTesting();

    static constexpr std::u16string_view kMaskedSessionId = u"********";
    // What the pending queue holds before tracing starts, in characters of the finished lines. The lines
    // beyond it are dropped and counted; one line says how many when a logger starts.
    static constexpr size_t kMaxPendingCharacters = size_t{1} << 20;

private:
    CKXClientTracer();

    static int ReadModeFromEnvironment();
    void Output(std::u16string line);
    // Forgets what the pending queue held and dropped; the caller holds the channel's mutex.
    void ClearPending();
    // Ends logging after a failed write; only the caller that takes the logger out stops it.
    void EndLogging(const std::shared_ptr<CKXTraceLogger>& logger);

    std::atomic<int> m_mode{TraceModeNotSet};
    const std::shared_ptr<CKXTraceChannel> m_channel;
    // Guarded by m_channel->mutex.
    std::u16string m_idText = u"0";
    std::u16string m_sessionId;
    bool m_initialized = false;
    std::shared_ptr<CKXTraceLogger> m_logger;
    // The pending queue's size in characters and the lines dropped beyond its bound.
    size_t m_pendingCharacters = 0;
    int m_droppedPendingLines = 0;
};

#define KX_TRACE(level, area, format, ...)                                                           \
    do {                                                                                             \
        CKXClientTracer& kxTracer = CKXClientTracer::GetInstance();                                  \
        if (kxTracer.GetMode() != 0) {                                                               \
            kxTracer.Trace(__FILE__, __LINE__, (level), (area), (format)__VA_OPT__(, ) __VA_ARGS__); \
        }                                                                                            \
    } while (0)
