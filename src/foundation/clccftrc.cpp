/*
 * Turns trace calls into finished lines and passes them to the logger that the environment or the
 * object info selects. A call goes through TraceArgs and FormatLine to Output, which queues the
 * line on the channel until Initialize has run and afterwards gives it to the current logger. The
 * channel's mutex guards the tracer's fields and is never held while a logger is started, written
 * to or stopped, because loggers lock it themselves and may trace. A failed write ends logging
 * through EndLogging; a new Initialize takes effect only after Terminate.
 */
#include "foundation/clccftrc.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrclog.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"

namespace {

// Indexed by the TraceLevel value, so the order must follow the enum: level 1 gives TRACE_WARNING.
constexpr std::u16string_view kLevelNames[] = {u"TRACE_ERROR", u"TRACE_WARNING", u"TRACE_INFO",
                                               u"TRACE_DETAIL"};

// Indexed by the TraceArea value, 0 to 16. A new area needs its name at the same position here, or
// FormatLine leaves the prefix off its lines.
constexpr std::u16string_view kAreaNames[] = {
    u"TRCAREA_FIRST",        u"TRACE_AREA_CCF",    u"TRACE_AREA_ATL",    u"TRACE_AREA_OM",
    u"TRACE_AREA_CMDMGR",    u"TRACE_AREA_GENCTL", u"TRACE_AREA_UICOMP", u"TRACE_AREA_POPUP",
    u"TRACE_AREA_CUSTOMCTL", u"TRACE_AREA_REQ",    u"TRACE_AREA_RESP",   u"TRACE_AREA_CACHE",
    u"TRACE_AREA_BRST",      u"TRACE_AREA_CLNT",   u"TRACE_AREA_BRWS",   u"TRACE_AREA_JAVA",
    u"TRACE_AREA_LAYOUT",
};

template <size_t N>
bool InRange(int index, const std::u16string_view (&)[N]) {
    return index >= 0 && static_cast<size_t>(index) < N;
}

std::u16string_view FileNamePart(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsHexDigit(char16_t c) {
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Letters, digits and the underscore make words; so does every character beyond ASCII.
bool IsWordCharacter(char16_t c) {
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

// Whether a value may start at `at`: at the start, after a character that is not part of a word, or
// after a percent escape ("%3D" of a URL-encoded "=").
bool StartsValue(std::u16string_view text, size_t at) {
    if (at == 0 || !IsWordCharacter(text[at - 1])) return true;
    // In "_sn%3DID" the id starts at 6, after a "D" that counts as a word character; the "%" at 3
    // and the two hex digits behind it make it a value all the same.
    return at >= 3 && text[at - 3] == u'%' && IsHexDigit(text[at - 2]) && IsHexDigit(text[at - 1]);
}

// Whether a value may end at `end`: at the end, before a character that is not part of a word, or
// before the next string's length in the text form of a property set ("12*", "12%2A" when URL-encoded).
bool EndsValue(std::u16string_view text, size_t end) {
    if (end == text.size() || !IsWordCharacter(text[end])) return true;
    size_t after = end;
    while (after < text.size() && IsAsciiDigit(text[after]))
        ++after;
    // Digits only end a value when a star follows them: in "ID12*" the scan runs from 2 to 4 and
    // finds it, while "ID12" at the end of the text and "IDx" count as longer words.
    if (after == end || after == text.size()) return false;
    return text[after] == u'*' || platform::EqualsNoCase(text.substr(after, 3), u"%2A");
}

}  // namespace

void MaskSessionId(std::u16string& text, std::u16string_view sessionId, std::u16string_view mask) {
    // An empty id is found at every position, so the loop could insert masks without end.
    if (sessionId.empty()) return;
    for (size_t at = text.find(sessionId); at != std::u16string::npos;) {
        if (StartsValue(text, at) && EndsValue(text, at + sessionId.size())) {
            text.replace(at, sessionId.size(), mask);
            at = text.find(sessionId, at + mask.size());
        } else {
            // The next search starts one character on, as matches may overlap: the id "1-1" is
            // found in "21-1-1" at 1, inside a word, and again at 3, where it is masked.
            at = text.find(sessionId, at + 1);
        }
    }
}

std::u16string TraceObjectInfo::Get(const Properties& properties, std::u16string_view name) {
    auto it = properties.find(name);
    return it == properties.end() ? std::u16string() : it->second;
}

TraceObjectInfo ReadTraceObjectInfo(const CKXAxPropertySet& objectInfo) {
    TraceObjectInfo info;
    for (const std::u16string_view key : {tracekeys::kSessionId, tracekeys::kUserInfo, tracekeys::kName}) {
        std::u16string value;
        // A property that is absent gets no entry, and Get then reads it as an empty string.
        if (objectInfo.GetProperty(key, value)) info.properties.emplace(key, std::move(value));
    }
    const int index = objectInfo.FindChildByType(tracekeys::kClientLogType, 0);
    if (index >= 0) {
        const CKXAxPropertySet& clientLog = *objectInfo.GetConstChild(index);
        // A child without properties still gives a map, so callers can tell it from no child at
        // all.
        TraceObjectInfo::Properties& properties = info.clientLog.emplace();
        std::u16string name;
        std::u16string value;
        CKXAxPropertySet::Position position{};
        // When a name comes twice, emplace keeps the first value.
        for (bool first = true; clientLog.GetNextProperty(first, name, value, position); first = false)
            properties.emplace(name, value);
    }
    return info;
}

int ReadTraceNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // The cap at INT_MAX + 1 in each round keeps the product within 64 bits, and the extra one
        // lets "-2147483648" through; "99999999999" ends as 2147483647 after the clamp below.
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{INT_MAX} + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

std::deque<std::u16string> CKXTraceChannel::TakeAll() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
}

CKXClientTracer& CKXClientTracer::GetInstance() {
    // Never destroyed: a dispatcher left running or a static destructor may still trace at exit.
    static CKXClientTracer* const tracer = new CKXClientTracer();
    return *tracer;
}

CKXClientTracer::CKXClientTracer()
    : m_mode(ReadModeFromEnvironment()), m_channel(std::make_shared<CKXTraceChannel>()) {}

int CKXClientTracer::ReadModeFromEnvironment() {
    const auto text = platform::CurrentEnvironment().Get(tracekeys::kTraceModeVariable);
    if (!text) return TraceModeNotSet;
    const int mode = ReadTraceNumber(*text);
    // A number outside 0 to 3 counts as not set, so the object info may still decide. Text without
    // a number reads as 0 and turns tracing off.
    return mode >= TraceModeOff && mode <= TraceModeDebugOutput ? mode : TraceModeNotSet;
}

void CKXClientTracer::TraceArgs(const char* sourcePath, int line, int level, int area,
                                std::u16string_view format, std::span<const platform::FormatArg> args) {
    Output(FormatLine(sourcePath, line, level, area, format, args));
}

std::u16string CKXClientTracer::FormatLine(const char* sourcePath, int line, int level, int area,
                                           std::u16string_view format,
                                           std::span<const platform::FormatArg> args) {
    std::u16string idText;
    std::u16string sessionId;
    {
        // Copies are taken and the lock is dropped before formatting. A caller must not hold the
        // channel's mutex, since a std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(m_channel->mutex);
        idText = m_idText;
        sessionId = m_sessionId;
    }
    std::u16string message = platform::FormatArgs(format, args);
    // Masking the finished message also catches an id that came in through an argument.
    MaskSessionId(message, sessionId, kMaskedSessionId);

    std::u16string result;
    // An area outside the table gets the same treatment as a level outside it: the message alone.
    if (InRange(level, kLevelNames) && InRange(area, kAreaNames)) {
        const platform::SystemTime now = platform::CurrentClock().LocalTime();
        const std::u16string time =
            platform::Format(u"%4d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month, now.day, now.hour,
                             now.minute, now.second, now.milliseconds);
        const std::u16string path = platform::FromUtf8(sourcePath ? sourcePath : "");
        result = platform::Format(u"%s\t%s\t%d\t%s\t%s\t%s(%d)", kAreaNames[area], kLevelNames[level], level,
                                  idText, time, FileNamePart(path), line);
    }
    result += message;
    // Callers may end their message with a line break or not; line breaks inside the message stay.
    while (!result.empty() && (result.back() == u'\r' || result.back() == u'\n'))
        result.pop_back();
    result += u"\r\n";
    return result;
}

void CKXClientTracer::SetIdText(std::u16string_view text) {
    std::lock_guard lock(m_channel->mutex);
    m_idText = text;
}

void CKXClientTracer::SetSessionId(std::u16string_view sessionId) {
    std::lock_guard lock(m_channel->mutex);
    m_sessionId = sessionId;
}

void CKXClientTracer::Output(std::u16string line) {
    std::shared_ptr<CKXTraceLogger> logger;
    {
        std::lock_guard lock(m_channel->mutex);
        // Tested again under the lock, because tracing may have been turned off after KX_TRACE
        // looked at the mode.
        if (m_mode.load() == TraceModeOff) return;
        if (!m_initialized) {
            // Until the first object info arrives nothing bounds the lines but this: the first ones stay,
            // since they tell how the client got where it is.
            if (m_pendingCharacters + line.size() > kMaxPendingCharacters) {
                ++m_droppedPendingLines;
            } else {
                m_pendingCharacters += line.size();
                m_channel->lines.push_back(std::move(line));
            }
            return;
        }
        // The copied pointer keeps the logger alive after the lock is dropped, even when another
        // thread ends logging meanwhile.
        logger = m_logger;
    }
    if (!logger) return;
    // The dispatcher writes after its logger's Write has returned, so its failure shows up here
    // with a later line. That line is then not written, because the first test already ends
    // logging.
    if (m_channel->failures.exchange(0) != 0 || !logger->Write(std::move(line))) EndLogging(logger);
}

void CKXClientTracer::ClearPending() {
    m_channel->lines.clear();
    m_pendingCharacters = 0;
    m_droppedPendingLines = 0;
}

void CKXClientTracer::EndLogging(const std::shared_ptr<CKXTraceLogger>& logger) {
    {
        std::lock_guard lock(m_channel->mutex);
        // Several threads may see the same logger fail. The first takes it out of m_logger; the
        // others find a different pointer here and leave.
        if (m_logger != logger) return;
        m_logger.reset();
    }
    logger->Stop();
    std::lock_guard lock(m_channel->mutex);
    // The mode goes off only after Stop, which may still format a last line. m_initialized stays
    // true, so Initialize returns false until Terminate has run.
    m_mode = TraceModeOff;
    ClearPending();
    m_channel->failures = 0;
}

bool CKXClientTracer::Initialize(const TraceObjectInfo* objectInfo) {
    {
        std::lock_guard lock(m_channel->mutex);
        if (m_initialized) return m_logger != nullptr;
    }
    int mode = ReadModeFromEnvironment();
    // Also marks the tracer as initialized: later lines are discarded instead of queued, and
    // another Initialize changes nothing before Terminate. The result is false so that callers can
    // return it directly.
    auto turnOff = [this] {
        std::lock_guard lock(m_channel->mutex);
        m_mode = TraceModeOff;
        m_initialized = true;
        ClearPending();
        return false;
    };
    if (mode == TraceModeOff) return turnOff();

    if (objectInfo == nullptr) KX_ASSERT_FAILED_MSG(u"NULL IKXPropertySet");
    const TraceObjectInfo empty;
    const TraceObjectInfo& info = objectInfo ? *objectInfo : empty;
    SetSessionId(TraceObjectInfo::Get(info.properties, tracekeys::kSessionId));

    // The environment wins; the object info is asked only when the variable gave no mode. A "clp"
    // child without a mode property reads as 0, which is off.
    if (mode == TraceModeNotSet && info.clientLog) {
        const int configured = ReadTraceNumber(TraceObjectInfo::Get(*info.clientLog, tracekeys::kMode));
        if (configured >= TraceModeOff && configured <= TraceModeDebugOutput) mode = configured;
    }

    std::shared_ptr<CKXTraceLogger> logger;
    switch (mode) {
        case TraceModeAsyncFile:
            logger = std::make_shared<CKXAsyncTraceLogger>(m_channel, std::make_shared<CKXFileTraceTarget>());
            break;
        case TraceModeSyncFile:
            logger = std::make_shared<CKXSyncTraceLogger>(m_channel, std::make_shared<CKXFileTraceTarget>());
            break;
        case TraceModeDebugOutput:
            logger = std::make_shared<CKXSyncTraceLogger>(m_channel, std::make_shared<CKXDebugTraceTarget>());
            break;
        default:
            return turnOff();
    }

    // The mode is set before the logger starts, so that what its start traces joins the pending lines.
    m_mode = mode;
    int dropped = 0;
    {
        std::lock_guard lock(m_channel->mutex);
        dropped = std::exchange(m_droppedPendingLines, 0);
        // Starting again from zero leaves room for what the logger's start traces, though the
        // earlier lines are still queued.
        m_pendingCharacters = 0;
    }
    if (dropped > 0) {
        const platform::FormatArg count[] = {platform::FormatArg(dropped)};
        const std::u16string note = FormatLine(__FILE__, __LINE__, TRACE_WARNING, TRACE_AREA_CCF,
                                               u"%d lines traced before tracing started were dropped", count);
        std::lock_guard lock(m_channel->mutex);
        // Queued directly rather than through Output, so the bound on pending lines cannot drop
        // the note as well.
        m_channel->lines.push_back(note);
    }
    // Runs without the mutex because targets trace during their Init. m_initialized is still
    // false, so those lines join the queue that the logger then empties.
    if (!logger->Init(objectInfo ? &info : nullptr)) return turnOff();

    std::lock_guard lock(m_channel->mutex);
    // From here Output hands lines to the logger. A line queued just before this, after the logger
    // had emptied the queue, goes out with the next one, as loggers write from the same queue.
    m_logger = std::move(logger);
    m_initialized = true;
    return true;
}

bool CKXClientTracer::Initialize(const CKXAxPropertySet& objectInfo) {
    const TraceObjectInfo info = ReadTraceObjectInfo(objectInfo);
    return Initialize(&info);
}

void CKXClientTracer::Terminate() {
    std::shared_ptr<CKXTraceLogger> logger;
    {
        std::lock_guard lock(m_channel->mutex);
        // With m_logger null, an EndLogging that runs at the same time leaves this logger alone,
        // and lines from other threads are discarded while it stops.
        logger = std::move(m_logger);
    }
    // The mode stays on while the logger stops, so that its own last line is still written.
    if (logger) logger->Stop();
    std::lock_guard lock(m_channel->mutex);
    m_mode = TraceModeOff;
    m_initialized = false;
    ClearPending();
    // A failure the stopped dispatcher reported belongs to the old logger, not to the next one.
    m_channel->failures = 0;
}

void CKXClientTracer::ResetForTesting() {
    Terminate();
    std::lock_guard lock(m_channel->mutex);
    m_idText = u"0";
    m_sessionId.clear();
    // Terminate leaves the mode off, which would keep lines from queueing, so it is read again as
    // in the constructor.
    m_mode = ReadModeFromEnvironment();
}
