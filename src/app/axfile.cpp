/*
 * Builds a path inside one private folder from a title, version and extension, and works directly
 * on the file there; no list of copies is kept in memory, so the folder and its side files are the
 * record. The constructor fixes both folder strings, and an empty one makes the path builders
 * return empty paths. GetLocalFileName frees a name, ResetFileTime sets the time that
 * IsFileModified measures against, and SaveFileInfo marks the copy as tracked. At a later start
 * LoadFileInfo removes untracked copies first, then rebuilds a CKXAxLocalFile from each of the
 * user's matching side files and passes it to CleanUpFile.
 */
#include "app/axfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/axapp.h"
#include "app/axappinternal.h"
#include "foundation/axconsttables.h"
#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/kernel/file_descriptor.h"
#include "platform/kernel/file_times.h"
#include "platform/kernel/folders.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"

namespace {

constexpr int kMaxVersions = 1000;
// Whole seconds between creation and the last write that a download itself may take.
constexpr int64_t kModifiedAfterSeconds = 2;
// One less than kSaveFileBufferSize, which leaves room for a terminating zero.
constexpr size_t kMaxProposedName = 259;
constexpr DWORD kSaveFileBufferSize = 260;
// What ends the name of a copy's metadata side file.
const std::u16string kInfoSuffix = u"." + std::u16string(LocalFileInfoExtension);

std::string Native(std::u16string_view path) { return platform::ToUtf8(path); }

// Without O_CREAT a missing copy fails instead of being made, and O_NOFOLLOW makes a symbolic link
// at the end of the path fail too.
int OpenExisting(std::u16string_view path, int flags) {
    return ::open(Native(path).c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
}

// Another open file description holds a lock on the file: the stand-in for the sharing violation that an
// editor's open copy causes. Open-file-description locks also conflict within this process.
bool IsLockedByAnother(int fd) {
    // The zeroed fields matter: l_start and l_len of 0 cover the whole file, and the
    // open-file-description commands require l_pid to be 0.
    struct flock lock {};
    // A write lock conflicts with read and write locks alike, so asking for one finds either kind.
    // F_OFD_GETLK takes no lock: it fills in the lock in the way, or sets l_type to F_UNLCK.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

// The folder is there, a plain directory (not a link) of the user's own and closed to others.
bool MakeOwnFolder(const std::string& path) {
    // EEXIST passes because the check below decides whether what is already there will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // An existing folder with group or other bits, such as 0755, is narrowed to 0700; it is
    // refused only when that fails.
    return (info.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// Unset, empty and relative values all count as absent, so BaseFolder moves on to its next choice.
bool IsAbsolute(const std::optional<std::u16string>& path) {
    return path && !path->empty() && (*path)[0] == u'/';
}

// The folder of the user's cache, else of the temporary folder, in which the client keeps its own.
std::u16string BaseFolder() {
    platform::Environment& environment = platform::CurrentEnvironment();
    if (auto cache = environment.Get(u"XDG_CACHE_HOME"); IsAbsolute(cache)) return *cache + u"/karvel";
    if (auto home = environment.Get(u"HOME"); IsAbsolute(home)) return *home + u"/.cache/karvel";
    auto temp = environment.Get(u"TMPDIR");
    const std::u16string tempFolder = IsAbsolute(temp) ? *temp : u"/tmp";
    // Users share the temporary folder, so the effective user id keeps their folders apart: user
    // 1000 gets /tmp/karvel-1000.
    return tempFolder + u"/karvel-" + platform::ToU16(::geteuid());
}

// The search goes on behind the inserted text, so a file name that itself contains "%1" is not
// expanded again. `from` must not be empty.
std::u16string ReplaceAll(std::u16string text, std::u16string_view from, std::u16string_view to) {
    for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// The version is left out: a copy kept as Report2.doc is offered to the user as Report.doc.
std::u16string ProposedName(const CKXAxLocalFile& file) {
    std::u16string name = file.m_title;
    if (!file.m_ext.empty()) name += u"." + file.m_ext;
    name = CKXAxFile::SafeNamePart(name);
    if (name.size() > kMaxProposedName) name.resize(kMaxProposedName);
    return name;
}

// A side file holds UTF-16 text with its terminating zero and no byte-order mark.
std::string SideFileBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve((text.size() + 1) * 2);
    // The low byte goes first whatever the machine's own byte order: "A" becomes 41 00, followed
    // by the terminator 00 00.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    bytes.append(2, '\0');
    return bytes;
}

// Reverses SideFileBytes: stops at the first zero unit, or at the end when there is none, and
// ignores an odd last byte. The casts to unsigned char keep a byte such as E9 from being
// sign-extended into the high half.
std::u16string SideFileText(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// A write may take only part of the bytes, so the loop goes on from where the last one ended; an
// interrupted write is repeated.
bool WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

// The whole file; nullopt when it cannot be opened.
std::optional<std::string> ReadWhole(const std::string& path) {
    platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    // The size is taken once. A file that shrinks meanwhile ends the loop early and the buffer is
    // trimmed to what was read; bytes added later are not read.
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t read = 0;
    while (read < bytes.size()) {
        const ssize_t result = ::read(fd.get(), bytes.data() + read, bytes.size() - read);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) break;
        read += static_cast<size_t>(result);
    }
    KX_ASSERT(read == bytes.size());
    bytes.resize(read);
    return bytes;
}

// Names of the entries of a folder, without "." and "..", and whether each is a folder.
struct FolderEntry {
    std::string name;
    bool isFolder = false;
};
std::vector<FolderEntry> ListFolder(const std::string& path) {
    std::vector<FolderEntry> entries;
    // The pointer closes the folder on every return. A folder that cannot be opened gives the same
    // empty list as an empty one.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), &::closedir);
    if (!folder) return entries;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // lstat looks at the entry itself, so a link to a folder is not a folder here, and
        // DeleteUntrackedFiles would remove the link, not its target.
        struct stat info {};
        const bool isFolder = ::lstat((path + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back({name, isFolder});
    }
    return entries;
}

}  // namespace

CKXAxFile::CKXAxFile(CKXAxApp& app) : m_pApp(&app) {
    const std::u16string base = BaseFolder();
    const std::u16string local = base + u"/attachments";
    const std::u16string info = local + u"/Info";
    // MakeOwnFolder makes one level only, so the parents come first: for /home/u/.cache/karvel
    // that is /home/u/.cache. The members are set after every step succeeded, so both are filled
    // or both stay empty.
    const size_t parentEnd = base.rfind(u'/');
    if (platform::CreateFolderAndParents(Native(base.substr(0, parentEnd)).c_str()) &&
        MakeOwnFolder(Native(base)) && MakeOwnFolder(Native(local)) && MakeOwnFolder(Native(info))) {
        m_strLocalFolder = local;
        m_strInfoFolder = info;
    } else {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxFile: the attachment folder '%s' cannot be used", local);
    }
}

std::u16string CKXAxFile::SafeNamePart(std::u16string_view text) {
    std::u16string safe(text);
    // Characters are replaced one for one, so the length stays the same, which LoadFileInfo relies
    // on. The dot test sees the character before it as already rewritten: "a..b" becomes "a._b"
    // and "..." becomes "._.".
    for (size_t i = 0; i < safe.size(); ++i) {
        char16_t& c = safe[i];
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) {
            c = u'_';
        } else if (c == u'.' && i > 0 && safe[i - 1] == u'.') {
            c = u'_';
        }
    }
    return safe;
}

std::u16string CKXAxFile::GetFileName(const CKXAxLocalFile* file) const {
    if (!file) {
        KX_ASSERT_FAILED();
        return {};
    }
    std::u16string name = file->m_title;
    if (file->m_version >= 1) name += platform::ToU16(file->m_version);
    if (!file->m_ext.empty()) name += u"." + file->m_ext;
    // Made safe after joining, so that dots meeting at the seam are caught: title "a." with
    // extension "doc" gives "a._doc".
    name = SafeNamePart(name);
    // A name must never stand for the folder itself.
    if (name.empty() || name == u".") name.insert(0, u"_");
    return name;
}

std::u16string CKXAxFile::GetFilePath(const CKXAxLocalFile* file) const {
    if (!file) {
        KX_ASSERT_FAILED();
        return {};
    }
    return GetFilePath(GetFileName(file));
}

std::u16string CKXAxFile::GetFilePath(std::u16string_view fileName) const {
    // Without a folder no path may lead anywhere else.
    if (m_strLocalFolder.empty()) return {};
    // A name from GetFileName passes through unchanged, since nothing is left in it to replace.
    return m_strLocalFolder + u"/" + SafeNamePart(fileName);
}

std::u16string CKXAxFile::GetInfoFilePath(const CKXAxLocalFile* file) const {
    if (!file) {
        KX_ASSERT_FAILED();
        return {};
    }
    if (m_strInfoFolder.empty()) return {};
    // The suffix follows the copy's whole name, extension included, so DeleteUntrackedFiles can
    // find the side file by appending the suffix to a copy's name.
    return m_strInfoFolder + u"/" + GetFileName(file) + kInfoSuffix;
}

bool CKXAxFile::AssignLocalFileName(CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return false;
    }
    // Without a folder the path would be empty, and unlinking it fails with ENOENT, which
    // GetLocalFileName takes for a free name.
    if (m_strLocalFolder.empty()) return false;
    return GetLocalFileName(file);
}

bool CKXAxFile::GetLocalFileName(CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return false;
    }
    for (int version = 0; version < kMaxVersions; ++version) {
        // The version is both the trial value and the result: GetFilePath and IsFileModified read
        // it from `file`. Report.doc is tried first, then Report1.doc, up to 999; after a failure
        // the last number tried stays in it.
        file->m_version = version;
        const std::string path = Native(GetFilePath(file));
        // An old copy stays, and its version is taken, when another program holds it open, when it is
        // read-only, or when the user changed it: a changed copy is never deleted without asking.
        platform::FileDescriptor existing(
            ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (existing.valid() &&
            (IsLockedByAnother(existing.get()) || ::access(path.c_str(), W_OK) != 0 || IsFileModified(file)))
            continue;
        existing.Close();
        // ENOENT means that the name was free. Another error, such as a folder of that name, moves
        // on to the next version.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Error: Maximum versions reached in GetLocalFileName.");
    KX_ASSERT_FAILED_MSG(u"Error: Maximum versions reached in GetLocalFileName.");
    return false;
}

bool CKXAxFile::ResetFileTime(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return false;
    }
    platform::FileDescriptor fd(OpenExisting(GetFilePath(file), O_RDWR));
    // A copy that is missing or cannot be opened for writing has no time to reset, and that counts
    // as success.
    if (!fd.valid()) return true;
    struct statx info {};
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &info) == 0) {
        const int64_t created = platform::CreationTimeNs(info);
        // The access time stays as it is; only the last-write time changes. The nanoseconds are
        // split in two: 5,000,000,250 gives 5 s and 250 ns.
        const struct timespec times[2] = {
            {0, UTIME_OMIT}, {static_cast<time_t>(created / 1'000'000'000), created % 1'000'000'000}};
        (void)::futimens(fd.get(), times);
    }
    return fd.Close();
}

bool CKXAxFile::IsFileModified(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return false;
    }
    platform::FileDescriptor fd(OpenExisting(GetFilePath(file), O_RDONLY));
    if (!fd.valid()) return false;
    struct statx info {};
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
    const int64_t created = platform::CreationTimeNs(info);
    const int64_t written = int64_t{info.stx_mtime.tv_sec} * 1'000'000'000 + info.stx_mtime.tv_nsec;
    // Also covers a creation time later than the last write, where the difference would be
    // negative.
    if (created >= written) return false;
    // The division drops the fraction: 2.9 s counts as 2 and is unmodified, 3.0 s counts as 3 and
    // is modified.
    return (written - created) / 1'000'000'000 > kModifiedAfterSeconds;
}

bool CKXAxFile::IsFileOpen(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return false;
    }
    // Opened for writing because a refusal is itself the sign the next line looks for; a missing
    // copy fails with another error and counts as not open.
    platform::FileDescriptor fd(OpenExisting(GetFilePath(file), O_WRONLY | O_NONBLOCK));
    if (!fd.valid()) return errno == EACCES || errno == EPERM;
    return IsLockedByAnother(fd.get());
}

void CKXAxFile::DeleteLocalFile(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return;
    }
    (void)::unlink(Native(GetFilePath(file)).c_str());
    // The copy goes first. If the program stops in between, the next start finds a side file
    // without a copy, which CleanUpFile takes as neither open nor modified and deletes.
    DeleteInfoFile(file);
}

void CKXAxFile::DeleteInfoFile(const CKXAxLocalFile* file) {
    (void)::unlink(Native(GetInfoFilePath(file)).c_str());
}

bool CKXAxFile::SaveFileAs(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return false;
    }
    platform::OPENFILENAME dialog;
    dialog.hwndOwner = m_pApp->GetBrowserWindowHandle();
    dialog.lpstrFilter = u"*.*";
    dialog.lpstrFile = ProposedName(*file);
    dialog.nMaxFile = kSaveFileBufferSize;
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // The dialog returns false both on cancel and on error; the extended error is 0 only for a
    // cancel, which counts as success here.
    if (!platform::GetSaveFileName(&dialog)) return platform::CommDlgExtendedError() == 0;
    std::error_code error;
    // Overwriting is allowed because OFN_OVERWRITEPROMPT has already asked the user.
    return std::filesystem::copy_file(std::filesystem::path(Native(GetFilePath(file))),
                                      std::filesystem::path(Native(dialog.lpstrFile)),
                                      std::filesystem::copy_options::overwrite_existing, error) &&
           !error;
}

std::u16string CKXAxFile::LocalText(std::u16string_view key, std::u16string_view fileName) const {
    std::u16string text;
    if (FAILED(m_pApp->GetLocalString(key, text))) text.clear();
    KX_ASSERT(!text.empty());
    return ReplaceAll(std::move(text), u"%1", fileName);
}

void CKXAxFile::PromptSaveModifiedFile(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return;
    }
    const std::u16string fileName = GetFileName(file);
    const std::u16string caption = LocalText(u"IDS_CLIENT_WARNING", {});
    const std::u16string prompt = LocalText(u"IDS_FILE_CLEANUP_SAVE_PROMPT", fileName);
    const HWND owner = m_pApp->GetBrowserWindowHandle();
    // Declining the prompt and cancelling the dialog both give up the changes. Only a failed copy
    // goes on to the error box, and its side file stays, so the next start asks again.
    if (platform::MessageBox(owner, prompt, caption, MB_OKCANCEL) != IDOK || SaveFileAs(file)) {
        // The copy itself stays until the next start deletes it as untracked.
        DeleteInfoFile(file);
        return;
    }
    platform::MessageBox(owner, LocalText(u"IDS_CLIENT_ERROR_FILE_SAVE", fileName), caption,
                         MB_OK | MB_ICONEXCLAMATION);
}

void CKXAxFile::PromptCloseOpenFile(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return;
    }
    const std::u16string fileName = GetFileName(file);
    const std::u16string caption = LocalText(u"IDS_CLIENT_WARNING", {});
    const std::u16string prompt = LocalText(u"IDS_FILE_CLEANUP_OPEN_PROMPT", fileName);
    const HWND owner = m_pApp->GetBrowserWindowHandle();
    while (IsFileOpen(file)) {
        if (platform::MessageBox(owner, prompt, caption, MB_OKCANCEL) != IDOK) break;
        if (IsFileOpen(file)) {
            platform::MessageBox(owner, LocalText(u"IDS_FILE_CLOSE_STILL_OPEN", fileName), caption,
                                 MB_OK | MB_ICONEXCLAMATION);
        }
    }
    // Reached when the copy was closed and when the user gave up. Without its side file the copy
    // is untracked and goes at a later start.
    DeleteInfoFile(file);
}

void CKXAxFile::CleanUpFile(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return;
    }
    // Open is tested first, so a copy in use is neither offered for saving nor deleted at this
    // point.
    if (IsFileOpen(file)) {
        PromptCloseOpenFile(file);
    } else if (IsFileModified(file)) {
        PromptSaveModifiedFile(file);
    } else {
        DeleteLocalFile(file);
    }
}

void CKXAxFile::SaveFileInfo(const CKXAxLocalFile* file) {
    if (!file) {
        KX_ASSERT_FAILED();
        return;
    }
    platform::FileDescriptor fd(::open(Native(GetInfoFilePath(file)).c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return;
    CKXAxPropertySet info;
    // Title and extension are stored as they were, since the file name holds only their safe form.
    // The version is not stored: LoadFileInfo reads it from the side file's name.
    info.SetProperty(u"UserName", m_pApp->GetUserName());
    info.SetProperty(u"Title", file->m_title);
    info.SetProperty(u"Ext", file->m_ext);
    std::u16string text;
    if (!info.EncodeAsString(text, false) || !WriteAll(fd.get(), SideFileBytes(text))) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxFile::SaveFileInfo - the side file cannot be written");
    }
}

void CKXAxFile::LoadFileInfo() {
    if (m_strLocalFolder.empty()) return;
    // Must come before the loop: the prompts below may drop a side file and leave its copy, which
    // is meant to last until the next start.
    DeleteUntrackedFiles();

    const std::string infoFolder = Native(m_strInfoFolder);
    for (const FolderEntry& entry : ListFolder(infoFolder)) {
        const std::u16string sideName = platform::FromUtf8(entry.name);
        if (entry.isFolder || sideName.size() <= kInfoSuffix.size() || !sideName.ends_with(kInfoSuffix))
            continue;
        const std::optional<std::string> bytes = ReadWhole(infoFolder + "/" + entry.name);
        if (!bytes) continue;
        CKXAxPropertySet info;
        if (!info.DecodeFromString(SideFileText(*bytes))) continue;
        // Another user's side file stays, and so keeps that user's copy tracked.
        if (!platform::EqualsNoCase(info.GetPropertyOrEmpty(u"UserName"), m_pApp->GetUserName())) continue;

        CKXAxLocalFile file;
        file.m_title = info.GetPropertyOrEmpty(u"Title");
        file.m_ext = info.GetPropertyOrEmpty(u"Ext");
        // The name is the title, the version's digits, "." and the extension, each character made safe
        // in place, so the version lies between the title's length and the extension's.
        const std::u16string name = sideName.substr(0, sideName.size() - kInfoSuffix.size());
        const size_t extLength = file.m_ext.empty() ? 0 : file.m_ext.size() + 1;
        // Keeps the unsigned subtraction below from wrapping round.
        if (name.size() < file.m_title.size() + extLength) continue;
        // For Report12.doc with title Report and extension doc, 12 - 6 - 4 leaves the two
        // characters "12" from position 6.
        const std::u16string digits =
            name.substr(file.m_title.size(), name.size() - file.m_title.size() - extLength);
        file.m_version = axapp_detail::ReadDecimal(digits);
        // A side file whose name is not its copy's would clean up another copy.
        if (GetFileName(&file) != name) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxFile::LoadFileInfo - side file '%s' does not match",
                     sideName);
            continue;
        }
        CleanUpFile(&file);
    }
}

void CKXAxFile::DeleteUntrackedFiles() {
    if (m_strLocalFolder.empty()) return;
    const std::string localFolder = Native(m_strLocalFolder);
    const std::string infoFolder = Native(m_strInfoFolder);
    for (const FolderEntry& entry : ListFolder(localFolder)) {
        // Also passes over the "Info" folder, which lies among the copies.
        if (entry.isFolder) continue;
        struct stat info {};
        const std::string sidePath = infoFolder + "/" + entry.name + platform::ToUtf8(kInfoSuffix);
        // Only ENOENT proves that there is no side file; after another error the copy is kept.
        if (::lstat(sidePath.c_str(), &info) != 0 && errno == ENOENT)
            (void)::unlink((localFolder + "/" + entry.name).c_str());
    }
}
