/*
 * Writes trace lines to a log file or the debugger output, on the tracing thread or through a
 * dispatcher thread. A logger's Init prepares its target, which for a file means reading the
 * settings, opening the session's log, writing the header and archiving older logs; then the
 * queued lines go out. Both loggers pass lines through the channel's queue and call the target
 * with the channel's mutex released, because a target may trace and so need that mutex. When a
 * write fails, the lines left go to the debugger output. Stop comes last, as it stamps the end
 * time and closes the file.
 */
#include "foundation/clccftrclog.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_times.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/system_info.h"

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kBuildVersion = u"Karvel client 1.0";
constexpr std::u16string_view kLogFilePrefix = u"KarvelCL.";
constexpr std::u16string_view kLogFileExtension = u".log";
constexpr uint64_t kBytesPerMegabyte = 1048576;
constexpr mode_t kLogFolderMode = 0700;
constexpr mode_t kLogFileMode = 0600;

std::string Narrow(std::u16string_view text) { return platform::ToUtf8(text); }

bool IsClientLogName(std::u16string_view name) {
    // The length test keeps prefix and extension from sharing the dot: "KarvelCL.log" passes both
    // other tests but has 12 characters, not the 13 needed.
    return name.size() >= kLogFilePrefix.size() + kLogFileExtension.size() &&
           name.starts_with(kLogFilePrefix) && name.ends_with(kLogFileExtension);
}

std::u16string LocalTimeText(const platform::SystemTime& t) {
    return platform::Format(u"%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                            t.second);
}

// "%c%4.4d" from the offset to UTC: one hour east gives "+0100", five and a half hours west "-0530", UTC
// "-0000".
std::u16string TimeZoneText(int offsetMinutes) {
    // Division and remainder both cut toward zero, so hours and minutes keep one sign: 330 gives
    // 30 + 500 = 530, and -330 gives -30 - 500 = -530.
    const int value = offsetMinutes % 60 + offsetMinutes / 60 * 100;
    return value <= 0 ? platform::Format(u"%c%4.4d", u'-', -value)
                      : platform::Format(u"%c%4.4d", u'+', value);
}

// A setting kept in 16 bits, no lower than `lowest`.
uint16_t ClampToSetting(int value, int lowest) {
    // The clamp must come before the cast, which would turn 65536 into 0; 70000 is kept as 65535.
    return static_cast<uint16_t>(std::clamp(value, lowest, 65535));
}

// A folder from the web engine is only taken as a relative folder below the default log folder: no root,
// no drive, no "..". Both slashes separate components. nullopt when the folder is refused.
std::optional<std::u16string> RelativeLogFolder(std::u16string_view folder) {
    if (folder.empty() || folder[0] == u'/' || folder[0] == u'\\' || folder.find(u':') != folder.npos) {
        return std::nullopt;
    }
    std::u16string result;
    size_t start = 0;
    while (start <= folder.size()) {
        size_t end = folder.find_first_of(u"/\\", start);
        if (end == folder.npos) end = folder.size();
        const std::u16string_view part = folder.substr(start, end - start);
        if (part == u"..") return std::nullopt;
        // Empty parts and "." are dropped, so "a//b/./c" becomes "a/b/c". A folder made of nothing
        // else, such as ".", ends up empty and is refused below.
        if (!part.empty() && part != u".") {
            if (!result.empty()) result += u'/';
            result += part;
        }
        start = end + 1;
    }
    if (result.empty()) return std::nullopt;
    return result;
}

// Another client holds its current log with a shared lock; such a file must stay where its writer is.
bool IsInUse(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The lock is tried on a fresh descriptor without waiting, so a shared lock held through
    // another open of the file makes it fail at once. A lock gained here goes away with the close.
    // A file that cannot be opened counts as not in use.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Moves a file into the archive, replacing a file of the same name there, across file systems if need be.
bool MoveReplacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    std::error_code error;
    // The source is removed only after the copy succeeded, so a failed copy leaves the log where
    // it was.
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && fs::remove(from, error);
}

// Renames without replacing an existing file.
bool MoveNoReplace(const fs::path& from, const fs::path& to) {
    // The kernel tests the name and renames in one step, so no other process can create the target
    // in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Any other error is final, above all EEXIST, which says that the name is taken.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link fails on an existing name just the same.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

}  // namespace

std::u16string SafeFileNamePart(std::u16string_view sessionId) {
    std::u16string result(sessionId);
    for (char16_t& c : result) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        // One character replaces one, so "a/b:c" becomes "a_b_c" and a session id cannot add a
        // folder to the file's path.
        if (!allowed) c = u'_';
    }
    return result;
}

// Returns the names of the oldest logs that exceed the count: five logs with keep 3 give the two
// oldest, and keep 0 gives them all.
std::vector<std::u16string> LogsBeyondArchiveCount(std::vector<ArchivedLogFile> logs, int keep) {
    std::vector<std::u16string> result;
    // Besides the negative count, this keeps the unsigned subtraction in the loop below from
    // wrapping.
    if (keep < 0 || logs.size() <= static_cast<size_t>(keep)) return result;
    std::sort(logs.begin(), logs.end(), [](const ArchivedLogFile& a, const ArchivedLogFile& b) {
        // The name breaks ties, so files with the same creation time are always chosen in the same
        // order.
        return a.createdNs != b.createdNs ? a.createdNs < b.createdNs : a.name < b.name;
    });
    for (size_t i = 0; i < logs.size() - static_cast<size_t>(keep); ++i)
        result.push_back(std::move(logs[i].name));
    return result;
}

// ---- Targets ----

bool CKXTraceTarget::Init(const TraceObjectInfo* objectInfo) {
    if (auto flag = platform::CurrentEnvironment().Get(tracekeys::kTraceUnicodeVariable)) {
        // A variable that is set decides alone: any value that does not start with Y or y, the
        // empty one included, turns two-byte output off whatever the object info says.
        m_bUnicode = !flag->empty() && ((*flag)[0] == u'Y' || (*flag)[0] == u'y');
    } else if (objectInfo != nullptr && objectInfo->clientLog) {
        m_bUnicode = ReadTraceNumber(TraceObjectInfo::Get(*objectInfo->clientLog, tracekeys::kUnicode)) != 0;
    } else {
        m_bUnicode = false;
    }
    return true;
}

void CKXTraceTarget::FlushPending(CKXTraceChannel& channel) {
    // TakeAll empties the queue under the lock and the writes run without it, so a line traced
    // during a write waits in the queue instead of blocking.
    for (const std::u16string& line : channel.TakeAll())
        Write(line);
}

bool CKXDebugTraceTarget::Write(std::u16string_view line) {
    platform::CurrentDebugOutput().Write(line);
    return true;
}

CKXFileTraceTarget::CKXFileTraceTarget() : m_defaultFolder(DefaultFolder()), m_folder(m_defaultFolder) {}

CKXFileTraceTarget::~CKXFileTraceTarget() { CloseFile(); }

std::u16string CKXFileTraceTarget::DefaultFolder() {
    const platform::Environment& environment = platform::CurrentEnvironment();
    // Only an absolute path is accepted here; otherwise HOME is tried, and without it the current
    // folder.
    if (auto state = environment.Get(u"XDG_STATE_HOME"); state && state->starts_with(u'/')) {
        return *state + u"/karvel/logs";
    }
    if (auto home = environment.Get(u"HOME"); home && !home->empty())
        return *home + u"/.local/state/karvel/logs";
    std::error_code error;
    return platform::FromUtf8(fs::current_path(error).string()) + u"/KarvelLogs";
}

std::u16string CKXFileTraceTarget::GetFilePath() const { return m_folder + u"/" + m_fileName; }

// Runs while the tracer is still queueing, so what is traced here reaches the log, or the debugger
// output when this returns false. The settings come first, since opening the file depends on the
// folder and the session id, and writing on the size limit.
bool CKXFileTraceTarget::Init(const TraceObjectInfo* objectInfo) {
    CKXTraceTarget::Init(objectInfo);
    m_rotations = 0;
    m_size = 0;
    if (objectInfo == nullptr) KX_ASSERT_FAILED_MSG(u" NULL IKXPropertySet ");
    const TraceObjectInfo empty;
    const TraceObjectInfo& info = objectInfo ? *objectInfo : empty;
    m_sessionId = SafeFileNamePart(TraceObjectInfo::Get(info.properties, tracekeys::kSessionId));
    m_userInfo = TraceObjectInfo::Get(info.properties, tracekeys::kUserInfo);
    m_name = TraceObjectInfo::Get(info.properties, tracekeys::kName);
    const TraceObjectInfo::Properties* clientLog = info.clientLog ? &*info.clientLog : nullptr;
    auto setting = [&](std::u16string_view variable,
                       std::u16string_view key) -> std::optional<std::u16string> {
        // A set variable wins even when it is empty. With a client log, an absent property comes
        // back as an empty string, which reads as 0; nullopt leaves the field at its present
        // value.
        if (auto value = platform::CurrentEnvironment().Get(variable)) return value;
        if (clientLog != nullptr) return TraceObjectInfo::Get(*clientLog, key);
        return std::nullopt;
    };

    const std::u16string& defaultFolder = m_defaultFolder;
    if (auto folder = platform::CurrentEnvironment().Get(tracekeys::kLogDirVariable)) {
        // The variable's folder is used as it stands, while the one from the object info must pass
        // RelativeLogFolder and is placed below the default folder.
        m_folder = folder->empty() ? defaultFolder : *folder;
    } else if (clientLog != nullptr) {
        const std::u16string folderSetting = TraceObjectInfo::Get(*clientLog, tracekeys::kFolder);
        const auto relative = RelativeLogFolder(folderSetting);
        m_folder = relative ? defaultFolder + u"/" + *relative : defaultFolder;
        if (!relative && !folderSetting.empty()) {
            KX_TRACE(TRACE_WARNING, TRACE_AREA_CCF,
                     u"Log folder \"%s\" is not a folder below the default log folder; using %s",
                     folderSetting, defaultFolder);
        }
    }
    if (auto size = setting(tracekeys::kLogFileSizeVariable, tracekeys::kFileSize)) {
        const int megabytes = ReadTraceNumber(*size);
        // Zero and negative sizes leave the limit as it is, and so does an absent property.
        if (megabytes > 0) m_sizeLimitMb = ClampToSetting(megabytes, 1);
    }
    if (auto count = setting(tracekeys::kLogArchiveCountVariable, tracekeys::kArchiveCount)) {
        const int files = ReadTraceNumber(*count);
        // A missing "clac" reads as 0 like "clac=0": the archive then keeps no file.
        if (files >= 0) m_archiveCount = ClampToSetting(files, 0);
    }

    if (!OpenLogFile()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Unable to open log file, switching logging to Debug Window!");
        // The logger answers false by sending the queued lines, this error among them, to the
        // debugger output, and the tracer then turns itself off.
        return false;
    }
    WriteLogHeader();
    // Archiving follows the opening, because only then are m_folder and m_fileName settled, and
    // the current log has to be left out by its name.
    if (!ArchiveLogFiles()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Unable to Archive log files !");
        return false;
    }
    return true;
}

bool CKXFileTraceTarget::OpenLogFile() {
    const std::u16string& defaultFolder = m_defaultFolder;
    // The default folder's parents may not exist yet on a fresh account; a folder below it needs them too.
    if (m_folder == defaultFolder || m_folder.starts_with(defaultFolder + u"/"))
        (void)platform::CreateFolderAndParents(Narrow(defaultFolder).c_str());
    // mkdir creates the last component only. Any failure other than an existing name falls back to
    // the default folder, and m_folder changes with it so that GetFilePath and the archive follow.
    if (::mkdir(Narrow(m_folder).c_str(), kLogFolderMode) != 0 && errno != EEXIST) {
        m_folder = defaultFolder;
        std::error_code error;
        if (!platform::CreateFolderAndParents(Narrow(m_folder).c_str()) ||
            !fs::is_directory(fs::path(Narrow(m_folder)), error)) {
            KX_ASSERT_FAILED_MSG(u"Unable to create Client Log Directorty ");
        }
    }
    // A session id "abc" gives "KarvelCL.abc.log", so a later start with the same id reopens the
    // same file.
    m_fileName.assign(kLogFilePrefix);
    m_fileName.append(m_sessionId);
    m_fileName.append(kLogFileExtension);
    return OpenCurrentPath();
}

bool CKXFileTraceTarget::OpenCurrentPath() {
    // Opened without O_APPEND, since Linux would then make pwrite append too, and WriteEndTime
    // could not overwrite the header field. The seek below puts the position at the end instead.
    const int file = ::open(Narrow(GetFilePath()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kLogFileMode);
    if (file < 0) {
        KX_ASSERT_FAILED_MSG(u"Unable to create Client Log File ");
        return false;
    }
    // The shared lock tells other clients that archive this folder that the file is in use.
    ::flock(file, LOCK_SH | LOCK_NB);
    const off_t end = ::lseek(file, 0, SEEK_END);
    // Counting starts with what a reopened log already holds; WriteLogHeader also uses this size
    // to tell a new file from an old one.
    m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
    m_file = file;
    return true;
}

void CKXFileTraceTarget::CloseFile() {
    // Closing also releases the shared lock, and from then on another client may archive the file.
    // The -1 makes a second call do nothing.
    if (m_file >= 0) ::close(m_file);
    m_file = -1;
}

std::u16string CKXFileTraceTarget::BuildHeader() const {
    platform::Clock& clock = platform::CurrentClock();
    const platform::SystemInfo& system = platform::CurrentSystemInfo();
    const std::u16string fields[] = {
        LocalTimeText(clock.LocalTime()),
        std::u16string(kEmptyEndTime),
        TimeZoneText(clock.UtcOffsetMinutes(clock.UnixTimeMs())),
        m_name,
        system.HostAddress(),
        m_userInfo,
        m_sessionId,
        platform::Format(u"%u", system.ProcessId()),
        platform::Format(u"%u", system.CurrentThreadId()),
        GetFilePath(),
        std::u16string(kBuildVersion),
    };
    // The start and end times must stay the first two fields, because WriteEndTime finds the end
    // time by its distance from the start of the file.
    std::u16string header = fields[0];
    for (size_t i = 1; i < std::size(fields); ++i)
        header += u'\t' + fields[i];
    return header + u"\r\n";
}

bool CKXFileTraceTarget::WriteLogHeader() {
    if (m_size > 0) {
        // A reopened log of the same session: mark it as in use again, no second header.
        WriteEndTime(false);
        return true;
    }
    // A new file has size 0, below the limit, so this Write does not rotate and RotateLogFile
    // cannot call itself through the header.
    return Write(BuildHeader());
}

// Writes at the current position when the offset is negative, otherwise over the bytes at that
// offset.
bool CKXFileTraceTarget::WriteBytes(std::u16string_view text, int64_t offset) {
    std::string bytes;
    if (m_bUnicode) {
        bytes.reserve(text.size() * 2);
        for (char16_t c : text) {
            // Low byte first: "A", 0x0041, becomes the bytes 41 and 00.
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
    } else {
        bytes = platform::NarrowLowByte(text);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // pwrite leaves the file position alone, so after an end time is stamped the next line
        // still goes to the end of the log.
        const ssize_t written = offset < 0
                                    ? ::write(m_file, bytes.data() + done, bytes.size() - done)
                                    : ::pwrite(m_file, bytes.data() + done, bytes.size() - done,
                                               static_cast<off_t>(offset + static_cast<int64_t>(done)));
        // An interrupted write is repeated, and a short one continues after the bytes already
        // written.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Overwrites the end time in the header, with the current time when the log closes or with the
// empty mark when it is in use again. Without an open file it returns false, so a repeated close
// does nothing.
bool CKXFileTraceTarget::WriteEndTime(bool close) {
    if (m_file < 0) return false;
    // A time of 19 characters and its tab make 20, so the field starts at byte 20, or at byte 40
    // with two bytes per character. A replacement of another length would shift or damage the next
    // field.
    const std::u16string text =
        (close ? LocalTimeText(platform::CurrentClock().LocalTime()) : std::u16string(kEmptyEndTime)) + u"\t";
    // The end time is the second header field: it starts right after the start time, which has its length.
    const int64_t offset = static_cast<int64_t>(text.size()) * (m_bUnicode ? 2 : 1);
    if (!WriteBytes(text, offset)) {
        KX_ASSERT_FAILED_MSG(u"Unable to Write End Time stamp");
        return false;
    }
    ::fsync(m_file);
    // When the stamp fails, the file stays open and is closed by the destructor.
    if (close) CloseFile();
    return true;
}

void CKXFileTraceTarget::Close() { WriteEndTime(true); }

bool CKXFileTraceTarget::Write(std::u16string_view line) {
    if (m_file < 0) {
        KX_ASSERT_FAILED_MSG(u"NULL Log file handle!");
        return false;
    }
    // The size is tested before the line is written, so lines are not split and a file may pass
    // the limit by its last line. A limit of 2 means 2097152 bytes.
    if (m_size >= uint64_t{m_sizeLimitMb} * kBytesPerMegabyte && !RotateLogFile()) return false;
    if (!WriteBytes(line, -1)) {
        KX_ASSERT_FAILED_MSG(u" Log Write Error!");
        return false;
    }
    m_size += line.size() * (m_bUnicode ? 2 : 1);
    return true;
}

bool CKXFileTraceTarget::RotateLogFile() {
    const uint64_t limit = uint64_t{m_sizeLimitMb} * kBytesPerMegabyte;
    struct stat status {};
    // m_size is only a count, so the file itself is asked; when it is shorter than the limit,
    // writing goes on in it.
    if (::fstat(m_file, &status) == 0 && static_cast<uint64_t>(status.st_size) < limit) return true;

    const std::u16string path = GetFilePath();
    // Cutting off ".log" turns "KarvelCL.abc.log" into "KarvelCL.abc", and the first rotation is
    // named "KarvelCL.abc.01.log".
    const std::u16string base = path.substr(0, path.size() - kLogFileExtension.size());
    // A number still taken by an earlier start of the same session is skipped rather than overwritten.
    int number = m_rotations + 1;
    std::error_code error;
    while (fs::exists(fs::path(Narrow(platform::Format(u"%s.%02d.log", base, number))), error))
        ++number;
    const std::u16string rotated = platform::Format(u"%s.%02d.log", base, number);

    // Stamping needs the open descriptor and closes it, so it comes before the move and the
    // reopening.
    if (!WriteEndTime(true)) return false;
    // When the move fails the log keeps its name and goes on at its end.
    MoveNoReplace(fs::path(Narrow(path)), fs::path(Narrow(rotated)));
    // The next rotation starts its search after this number.
    m_rotations = number;
    m_size = 0;
    // After a move this creates an empty file, which gets a new header. If the move failed, m_size
    // is the old size again and the next line tries another rotation.
    if (!OpenCurrentPath()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Unable to open log file, switching logging to Debug Window!");
        return false;
    }
    return WriteLogHeader();
}

bool CKXFileTraceTarget::ArchiveLogFiles() {
    if (m_folder.empty()) {
        KX_ASSERT_FAILED_MSG(u" Log directory do not exist");
        return false;
    }
    const fs::path folder(Narrow(m_folder));
    const fs::path archive = folder / Narrow(kArchiveFolderName);
    if (::mkdir(archive.c_str(), kLogFolderMode) != 0 && errno != EEXIST) {
        KX_ASSERT_FAILED_MSG(u"Unable to create Client Log Archive Directory ");
    }

    // Only this client's own logs move; the folder may hold other programs' "*.log" files.
    std::vector<fs::path> toMove;
    std::error_code error;
    // The paths are collected first and moved afterwards, so the folder does not change while it
    // is being read.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::u16string name = platform::FromUtf8(it->path().filename().string());
        std::error_code typeError;
        if (IsClientLogName(name) && name != m_fileName && it->is_regular_file(typeError))
            toMove.push_back(it->path());
    }
    for (const fs::path& path : toMove) {
        // Rotated parts of this session's log are moved as well: they carry another name than
        // m_fileName and lost their lock when they were closed. A file that stays does not stop
        // the others.
        if (IsInUse(path) || !MoveReplacing(path, archive / path.filename())) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Unable to Move log file !");
        }
    }

    std::vector<ArchivedLogFile> archived;
    error.clear();
    for (fs::directory_iterator it(archive, error), end; !error && it != end; it.increment(error)) {
        const std::u16string name = platform::FromUtf8(it->path().filename().string());
        std::error_code typeError;
        if (!IsClientLogName(name) || !it->is_regular_file(typeError)) continue;
        // A log whose creation time cannot be read counts as 0 and is among the first to be
        // deleted.
        archived.push_back({name, platform::FileCreationTimeNs(it->path()).value_or(0)});
    }
    if (error) {
        KX_ASSERT_FAILED_MSG(u"Error while counting files");
        // An archive that cannot be read only skips the deletion; logging still starts.
        return true;
    }
    // Runs after the moves, so the files just archived count too. With a count of 0 they are
    // deleted at once.
    for (const std::u16string& name : LogsBeyondArchiveCount(std::move(archived), m_archiveCount)) {
        fs::remove(archive / Narrow(name), error);
    }
    return true;
}

// ---- Loggers ----

CKXTraceLogger::CKXTraceLogger(std::shared_ptr<CKXTraceChannel> channel,
                               std::shared_ptr<CKXTraceTarget> target)
    : m_channel(std::move(channel)), m_target(std::move(target)) {}

void CKXTraceLogger::FlushPendingToDebugOutput() {
    CKXDebugTraceTarget debug;
    debug.FlushPending(*m_channel);
}

bool CKXSyncTraceLogger::Init(const TraceObjectInfo* objectInfo) {
    if (!m_target->Init(objectInfo)) {
        FlushPendingToDebugOutput();
        return false;
    }
    // Writes the lines traced before the start, and those from the target's own Init, ahead of
    // later ones.
    Drain();
    return true;
}

// The line is queued first and then written by Drain, so lines from several threads go out in
// queue order, whichever thread writes them.
bool CKXSyncTraceLogger::Write(std::u16string line) {
    {
        std::lock_guard lock(m_channel->mutex);
        m_channel->lines.push_back(std::move(line));
    }
    // This thread is already inside Drain and the target has traced something. The running loop
    // there picks the line up; a nested Drain would start a second write within the first.
    if (m_writer.load() == std::this_thread::get_id()) return true;
    return Drain();
}

bool CKXSyncTraceLogger::Drain() {
    // m_writeMutex is taken before the channel's mutex and held through the writes, so one thread
    // writes at a time while others can still queue lines.
    std::lock_guard writing(m_writeMutex);
    if (m_stopped) return true;
    m_writer = std::this_thread::get_id();
    bool written = true;
    for (;;) {
        // The inner block drops the channel's mutex before the write, since a target that traces
        // comes back to Write and locks it.
        std::u16string line;
        {
            std::lock_guard lock(m_channel->mutex);
            if (m_channel->lines.empty()) break;
            line = std::move(m_channel->lines.front());
            m_channel->lines.pop_front();
        }
        if (!m_target->Write(line)) {
            // Logging ends with this failure; the line and what is still queued (a report of the failure
            // among it) go to the debugger output rather than nowhere.
            CKXDebugTraceTarget().Write(line);
            FlushPendingToDebugOutput();
            written = false;
            break;
        }
    }
    // Cleared before m_writeMutex is released; otherwise this thread's next Write would only queue
    // its line and return.
    m_writer = std::thread::id();
    return written;
}

void CKXSyncTraceLogger::Stop() {
    // Lines still queued are written before the file closes.
    Drain();
    std::lock_guard writing(m_writeMutex);
    // A second Stop must not close the target again.
    if (m_stopped) return;
    m_stopped = true;
    m_target->Close();
}

// Shared by the logger and its thread, so that a thread left running still has its target and flags.
struct CKXAsyncTraceLogger::Dispatcher {
    Dispatcher(std::shared_ptr<CKXTraceTarget> target, std::shared_ptr<CKXTraceChannel> channel)
        : target(std::move(target)), channel(std::move(channel)) {}

    const std::shared_ptr<CKXTraceTarget> target;
    const std::shared_ptr<CKXTraceChannel> channel;
    // Signals the dispatcher that work or stop was set.
    std::condition_variable wake;
    std::condition_variable ended;
    // Guarded by channel->mutex.
    bool work = false;
    // Once set, Write discards new lines, and the dispatcher ends after it has emptied the queue.
    bool stop = false;
    // Set by the dispatcher as its last step, when it has finished with the target.
    bool hasEnded = false;
    // Set when Stop gave up waiting. The channel outlives this logger, so the dispatcher must take
    // no more lines from it: they may belong to the next logger.
    bool abandoned = false;
};

CKXAsyncTraceLogger::CKXAsyncTraceLogger(std::shared_ptr<CKXTraceChannel> channel,
                                         std::shared_ptr<CKXTraceTarget> target)
    : CKXTraceLogger(channel, target), m_dispatcher(std::make_shared<Dispatcher>(target, channel)) {}

CKXAsyncTraceLogger::~CKXAsyncTraceLogger() {
    // Destroying a std::thread that is still joinable would end the process.
    if (m_thread.joinable()) Stop();
}

bool CKXAsyncTraceLogger::Init(const TraceObjectInfo* objectInfo) {
    if (!m_target->Init(objectInfo)) {
        FlushPendingToDebugOutput();
        return false;
    }
    try {
        m_thread = std::thread(Run, m_dispatcher);
    } catch (const std::system_error&) {
        // Traced before the flush, so that the error itself is among the lines written to the
        // target.
        KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Unable to start asynchronous logging, Terminate logging!");
        m_target->FlushPending(*m_channel);
        m_target->Close();
        return false;
    }
    // The lines traced before the start are written now, not only when the next line arrives.
    {
        std::lock_guard lock(m_channel->mutex);
        m_dispatcher->work = true;
    }
    m_dispatcher->wake.notify_one();
    return true;
}

// Returns true in any case, as the write happens later on the dispatcher; a failure reaches the
// tracer through the channel's failure count.
bool CKXAsyncTraceLogger::Write(std::u16string line) {
    {
        std::lock_guard lock(m_channel->mutex);
        if (m_dispatcher->stop) return true;
        m_channel->lines.push_back(std::move(line));
        m_dispatcher->work = true;
    }
    m_dispatcher->wake.notify_one();
    return true;
}

void CKXAsyncTraceLogger::Stop() {
    // Nothing to do when the thread never started, or when an earlier Stop joined or detached it.
    if (!m_thread.joinable()) return;
    if (std::this_thread::get_id() == m_thread.get_id()) {
        // Logging ended from a line the dispatcher itself traced: it cannot wait for itself, and it ends once
        // the write it is in returns.
        {
            std::lock_guard lock(m_channel->mutex);
            m_dispatcher->stop = true;
        }
        m_thread.detach();
        return;
    }
    CKXClientTracer& tracer = CKXClientTracer::GetInstance();
    std::optional<std::u16string> lastLine;
    // Formatted before the lock below is taken, because FormatLine locks the same mutex.
    if (tracer.GetMode() != TraceModeOff) {
        lastLine = tracer.FormatLine(__FILE__, __LINE__, TRACE_INFO, TRACE_AREA_CCF,
                                     u"Entered AsyncMode TerminateTracer", {});
    }
    bool ended = false;
    {
        std::unique_lock lock(m_channel->mutex);
        // Pushed directly, since Write would discard the line once stop is set. Queue and flags
        // change under one lock, so the dispatcher sees the last line before it ends.
        if (lastLine) m_channel->lines.push_back(std::move(*lastLine));
        m_dispatcher->work = true;
        m_dispatcher->stop = true;
        m_dispatcher->wake.notify_one();
        // The flag decides, not the wake-up, because a condition variable can wake without a
        // notification.
        ended = platform::CurrentClock().WaitFor(m_dispatcher->ended, lock, kStopTimeoutMs,
                                                 [this] { return m_dispatcher->hasEnded; });
        if (!ended) m_dispatcher->abandoned = true;
    }
    if (ended) {
        m_thread.join();
        // When the dispatcher has already stamped and closed a file, WriteEndTime finds no open
        // file and returns at once.
        m_target->Close();
        return;
    }
    // Killing a thread could leave the file or the heap broken; the thread ends by itself once its write
    // returns, and closes the file then.
    m_thread.detach();
    KX_ASSERT_FAILED_MSG(u"Terminating Log Dispatcher Thread - timout.");
    const platform::FormatArg timeout[] = {kStopTimeoutMs};
    // Goes straight to the debugger output, because the queue no longer has a thread that would
    // write it.
    CKXDebugTraceTarget().Write(
        tracer.FormatLine(__FILE__, __LINE__, TRACE_ERROR, TRACE_AREA_CCF,
                          u"Log dispatcher thread did not end within %I64d ms; left running", timeout));
}

// Takes the shared pointer by value, so the target and the channel live until the thread ends,
// even when it was detached and the logger is gone. The lock is held except during writes to a
// target.
void CKXAsyncTraceLogger::Run(std::shared_ptr<Dispatcher> dispatcher) {
    Dispatcher& d = *dispatcher;
    std::unique_lock lock(d.channel->mutex);
    for (;;) {
        d.wake.wait(lock, [&] { return d.work || d.stop; });
        // Cleared before the queue is emptied: a line that arrives during a write sets it again
        // and costs at most one empty round.
        d.work = false;
        while (!d.abandoned && !d.channel->lines.empty()) {
            std::u16string line = std::move(d.channel->lines.front());
            d.channel->lines.pop_front();
            lock.unlock();
            const bool written = d.target->Write(line);
            lock.lock();
            // An abandoned dispatcher does not count its failure, which would otherwise end the
            // logger that now uses the channel.
            if (written || d.abandoned) continue;
            // Taking the whole queue under the lock leaves lines traced from here on in a new
            // queue, apart from the ones sent to the debugger output.
            std::deque<std::u16string> rest = std::exchange(d.channel->lines, {});
            // Counted before the lines reach the debugger output: whoever reads them there finds logging
            // already ended.
            ++d.channel->failures;
            lock.unlock();
            CKXDebugTraceTarget debug;
            debug.Write(line);
            for (const std::u16string& pending : rest)
                debug.Write(pending);
            lock.lock();
            break;
        }
        // Reached after a failed write too, so a stop request is honoured on that path as well.
        if (d.stop) {
            lock.unlock();
            d.target->WriteEndTime(true);
            lock.lock();
            // Set only after the end time was written, so a Stop that sees it can join without
            // waiting for the disk.
            d.hasEnded = true;
            d.ended.notify_all();
            return;
        }
    }
}
