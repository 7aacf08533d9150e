// Where the client tracer's lines go. A logger decides on which thread a line is written: the synchronous
// logger writes on the tracing thread, the asynchronous one hands lines to a dispatcher thread. A target
// decides where: the debugger output, or a log file per session with a header line, size-based rotation
// and an archive folder that keeps a bounded number of old logs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/clccftrc.h"

// The environment variables and object-info keys of tracing.
namespace tracekeys {
inline constexpr std::u16string_view kTraceModeVariable = u"KRVLCL_TRACEMODE";
inline constexpr std::u16string_view kTraceUnicodeVariable = u"KRVLCL_TRACEUNICODE";
inline constexpr std::u16string_view kLogDirVariable = u"KRVLCL_LOGDIR";
inline constexpr std::u16string_view kLogFileSizeVariable = u"KRVLCL_LOGFILESIZE";
inline constexpr std::u16string_view kLogArchiveCountVariable = u"KRVLCL_LOGARCHIVECOUNT";

inline constexpr std::u16string_view kClientLogType = u"clp";
inline constexpr std::u16string_view kSessionId = u"_sn";
inline constexpr std::u16string_view kUserInfo = u"ui";
inline constexpr std::u16string_view kName = u"n";
inline constexpr std::u16string_view kMode = u"cltm";
inline constexpr std::u16string_view kUnicode = u"cltu";
inline constexpr std::u16string_view kFolder = u"cld";
inline constexpr std::u16string_view kFileSize = u"clfs";
inline constexpr std::u16string_view kArchiveCount = u"clac";
}  // namespace tracekeys

class CKXTraceTarget {
public:
    CKXTraceTarget() = default;
    virtual ~CKXTraceTarget() = default;
    CKXTraceTarget(const CKXTraceTarget&) = delete;
    CKXTraceTarget& operator=(const CKXTraceTarget&) = delete;

    virtual bool WriteEndTime(bool /*close*/) { return true; }
    // Reads the Unicode flag: KRVLCL_TRACEUNICODE when set, else the "clp" child's "cltu".
    virtual bool Init(const TraceObjectInfo* objectInfo);
    virtual bool Write(std::u16string_view line) = 0;
    virtual void Close() {}

    // Takes every queued line, first to last, and writes it here, whatever the results.
    void FlushPending(CKXTraceChannel& channel);

    bool IsUnicode() const { return m_bUnicode; }

protected:
    bool m_bUnicode = false;
};

// Hands each line to the debugger output.
class CKXDebugTraceTarget final : public CKXTraceTarget {
public:
    bool Write(std::u16string_view line) override;
};

// One log file per session, "KarvelCL.<session id>.log" in the log folder.
class CKXFileTraceTarget final : public CKXTraceTarget {
public:
    CKXFileTraceTarget();
    ~CKXFileTraceTarget() override;

    bool WriteEndTime(bool close) override;
    bool Init(const TraceObjectInfo* objectInfo) override;
    bool Write(std::u16string_view line) override;
    void Close() override;

    // $XDG_STATE_HOME/karvel/logs, else ~/.local/state/karvel/logs, else "KarvelLogs" in the current
    // directory. A folder from the object info is only taken below it.
    static std::u16string DefaultFolder();

    const std::u16string& GetFolder() const { return m_folder; }
    std::u16string GetFilePath() const;
    uint16_t GetSizeLimitMb() const { return m_sizeLimitMb; }
    uint16_t GetArchiveCount() const { return m_archiveCount; }

    static constexpr std::u16string_view kEmptyEndTime = u"0000-00-00 00:00:00";
    static constexpr std::u16string_view kArchiveFolderName = u"logarchive";

private:
    bool OpenLogFile();
    bool OpenCurrentPath();
    bool WriteLogHeader();
    bool RotateLogFile();
    bool ArchiveLogFiles();
    bool WriteBytes(std::u16string_view text, int64_t offset);
    void CloseFile();
    std::u16string BuildHeader() const;

    const std::u16string m_defaultFolder;
    std::u16string m_folder;
    uint16_t m_sizeLimitMb = 50;
    uint16_t m_archiveCount = 5;
    std::u16string m_fileName;
    int m_rotations = 0;
    uint64_t m_size = 0;
    int m_file = -1;
    std::u16string m_sessionId;  // the checked form that the file name carries
    std::u16string m_userInfo;
    std::u16string m_name;
};

// The session id as it may appear in a file name: letters, digits, "-", "_" and "."; any other character
// becomes "_".
std::u16string SafeFileNamePart(std::u16string_view sessionId);

// An archived log and its creation time.
struct ArchivedLogFile {
    std::u16string name;
    int64_t createdNs = 0;
};

// The archived logs to delete so that the newest `keep` remain: the earliest created first, and among
// equal times the name decides, so the choice does not depend on the order of the folder listing.
std::vector<std::u16string> LogsBeyondArchiveCount(std::vector<ArchivedLogFile> logs, int keep);

class CKXTraceLogger {
public:
    CKXTraceLogger(std::shared_ptr<CKXTraceChannel> channel, std::shared_ptr<CKXTraceTarget> target);
    virtual ~CKXTraceLogger() = default;
    CKXTraceLogger(const CKXTraceLogger&) = delete;
    CKXTraceLogger& operator=(const CKXTraceLogger&) = delete;

    virtual bool Init(const TraceObjectInfo* /*objectInfo*/) { return true; }
    virtual void Stop() = 0;
    // Takes a finished line; false when it could not be written and logging must end.
    virtual bool Write(std::u16string line) = 0;

protected:
    // When the target cannot start, the lines queued so far still reach someone: the debugger output.
    void FlushPendingToDebugOutput();

    const std::shared_ptr<CKXTraceChannel> m_channel;
    const std::shared_ptr<CKXTraceTarget> m_target;
};

// Writes on the tracing thread. Lines go through the shared queue so that they keep their order, and a
// line traced from inside a write (a failed rotation reports itself) waits until that write has returned
// instead of re-entering the target.
class CKXSyncTraceLogger final : public CKXTraceLogger {
public:
    using CKXTraceLogger::CKXTraceLogger;

    bool Init(const TraceObjectInfo* objectInfo) override;
    void Stop() override;
    bool Write(std::u16string line) override;

private:
    bool Drain();

    std::mutex m_writeMutex;
    std::atomic<std::thread::id> m_writer{};
    bool m_stopped = false;  // guarded by m_writeMutex
};

// Queues lines for one dispatcher thread, which alone touches the target after Init. Stopping waits a
// bounded time for the dispatcher; a dispatcher stuck in a write is left running detached, and it keeps
// its target alive until that write returns.
class CKXAsyncTraceLogger final : public CKXTraceLogger {
public:
    CKXAsyncTraceLogger(std::shared_ptr<CKXTraceChannel> channel, std::shared_ptr<CKXTraceTarget> target);
    ~CKXAsyncTraceLogger() override;

    bool Init(const TraceObjectInfo* objectInfo) override;
    void Stop() override;
    bool Write(std::u16string line) override;

    static constexpr int64_t kStopTimeoutMs = 20000;

private:
    struct Dispatcher;
    static void Run(std::shared_ptr<Dispatcher> dispatcher);

    const std::shared_ptr<Dispatcher> m_dispatcher;
    std::thread m_thread;
};
