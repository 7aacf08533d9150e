// Drag and drop on a list applet: a record dragged out as a bookmark, and files, virtual files, another
// list's record or text dropped onto the list, which become new attachments or a "HandleDrop" request.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/axapp.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/codepage.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/ole/clipboard_format.h"
#include "platform/ole/data_object.h"
#include "platform/ole/drop_files.h"
#include "platform/ole/global_memory.h"
#include "platform/ole/shell_formats.h"
#include "platform/ole/stream.h"
#include "views/axlistapplet.h"
#include "views/axview.h"

namespace {

// Exactly 10 files are accepted; with 11 the whole drop is refused with a message and none of them
// is uploaded.
constexpr uint32_t kMaxDroppedFiles = 10;
// The plain name is attempt 0, so up to 1001 names are tried in all: the name itself and those
// numbered 1 to 1000.
constexpr int kMaxNameAttempts = 1000;
constexpr std::u16string_view kNoRowIdMessage = u"Cannot get the rowid for the current bookmark row";

// A static inside the function is built on first use, so a maker can be set even while other
// files' globals are being initialised. It is empty until SetDragDataMaker is called, and
// OnGetDataObject tests for that.
std::function<std::unique_ptr<IAxListDragData>()>& DragDataMaker() {
    static std::function<std::unique_ptr<IAxListDragData>()> maker;
    return maker;
}

// The medium of a data object's answer, released on every path.
struct Medium {
    STGMEDIUM medium;
    ~Medium() { platform::ReleaseStgMedium(&medium); }
};

// Asks for one format and fails if the answer comes in a medium that was not asked for. An index
// of -1 asks for the data as a whole; file contents are asked for by the file's index.
bool GetData(IDataObject* data, uint32_t format, DWORD tymed, int32_t index, Medium& out) {
    FORMATETC wanted;
    wanted.cfFormat = static_cast<CLIPFORMAT>(format);
    wanted.dwAspect = DVASPECT_CONTENT;
    wanted.lindex = index;
    wanted.tymed = tymed;
    return data && SUCCEEDED(data->GetData(&wanted, &out.medium)) && (out.medium.tymed & tymed) != 0;
}

// The bytes of an HGLOBAL medium, within the block's size.
bool ReadBlock(const Medium& medium, std::string& bytes) {
    if (medium.medium.tymed != TYMED_HGLOBAL || !medium.medium.hGlobal) return false;
    const void* locked = platform::GlobalLock(medium.medium.hGlobal);
    if (!locked) return false;
    // The size is that of the memory block, which may be larger than the data put in it, so the
    // text readers stop at the terminator and not at the end of the bytes.
    const size_t size = platform::GlobalSize(medium.medium.hGlobal);
    bytes.assign(static_cast<const char*>(locked), size);
    platform::GlobalUnlock(medium.medium.hGlobal);
    return true;
}

// Text up to its terminator, or to the end of the block when it has none.
std::u16string WideText(const std::string& bytes) {
    std::u16string text;
    // Two bytes form one character, low byte first: 41 00 42 00 00 00 gives "AB". An odd byte at
    // the end is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

std::u16string AnsiText(const std::string& bytes) {
    // Going through c_str() cuts the text at its first null byte; when the block has none, the
    // string's own terminator ends it.
    return platform::FromCodePage(std::string_view(bytes.c_str()), platform::GetACP());
}

// A virtual file's name as a file name of the folder: no tabs, no path or reserved characters, nothing
// that names the folder itself or its parent.
std::u16string SafeDroppedName(std::u16string name) {
    // Tabs are removed, while reserved and control characters become spaces: a name of a, tab,
    // b/c:d.txt becomes "ab c d.txt".
    std::erase(name, u'\t');
    for (char16_t& c : name)
        if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos || c < 0x20) c = u' ';
    // This test comes last because removing tabs can itself produce such a name: two dots with a
    // tab between them become "..". An empty result tells the caller to skip the file.
    if (name.empty() || name == u"." || name == u"..") return {};
    return name;
}

// The search goes on after the inserted text, so a replacement that contains the searched text,
// such as "." to "1.", does not loop. The searched text must not be empty, or the loop would not
// end.
std::u16string ReplaceAll(std::u16string text, std::u16string_view from, std::u16string_view to) {
    for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// The user's own folder for the copies of dropped virtual files: made for the user alone, and taken only
// when it is a real folder that the user owns and nobody else may enter.
bool DropFolder(std::u16string& folder) {
    const std::optional<std::u16string> temp = platform::CurrentEnvironment().Get(u"TMPDIR");
    // TMPDIR counts only when it is an absolute path; otherwise /tmp is used. The effective user
    // id makes the name differ per user, as in /tmp/karvel-drop-1000.
    const std::u16string base = temp && !temp->empty() && (*temp)[0] == u'/' ? *temp : u"/tmp";
    folder = base + u"/karvel-drop-" + platform::ToU16(::geteuid());
    const std::string path = platform::ToUtf8(folder);
    // A folder left from an earlier drop is accepted here, since mkdir then reports EEXIST;
    // whether it is fit for use is decided by the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link fails the directory test even if it
    // points to a folder. Mode 0700 passes the last test; 0750 leaves 050 and fails.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// Copies the stream into a new file of the folder, numbering the name when it is taken: "report.doc"
// becomes "report1.doc", a name without "." "report1". The path of the copy, or empty.
std::u16string CopyToNewFile(IStream* source, const std::u16string& folder, const std::u16string& name) {
    // The size reported here sets how much is copied and is compared with what was written, so a
    // source that gives no size cannot be copied.
    STATSTG stat;
    if (FAILED(source->Stat(&stat, 0))) return {};
    std::u16string candidate = name;
    const bool dotted = name.find(u'.') != std::u16string::npos;
    for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
        if (attempt > 0) {
            const std::u16string number = platform::ToU16(attempt);
            if (dotted) {
                const std::u16string next = number + u".";
                // Every dot gets the number, so "a.b.doc" becomes "a1.b1.doc" on the first
                // attempt. Each candidate is built from the original name, so the numbers do not
                // pile up.
                candidate = ReplaceAll(name, u".", next);
            } else {
                candidate = name + number;
            }
        }
        const std::u16string path = folder + u"/" + candidate;
        platform::ComPtr<IStream> target;
        const HRESULT created = platform::CreateStreamOnNewFile(path, target.Receive());
        // Only a name already taken leads to another attempt; any other error would likely meet
        // the next name too and ends the copy.
        if (created == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) continue;
        if (FAILED(created)) return {};
        uint64_t written = 0;
        if (FAILED(platform::CopyStream(source, target.Get(), stat.cbSize, nullptr, &written)) ||
            written != stat.cbSize) {
            // The stream is let go before the file is removed, so that no incomplete copy stays in
            // the folder after a failed or short write.
            target.Reset();
            ::unlink(platform::ToUtf8(path).c_str());
            return {};
        }
        return path;
    }
    return {};
}

}  // namespace

void CKXAxListApplet::SetDragDataMaker(std::function<std::unique_ptr<IAxListDragData>()> maker) {
    DragDataMaker() = std::move(maker);
}

// Reads the row to bookmark from the control and moves the workset to it to fetch the Id. The
// workset is left on that row. Anything that fails on the way gives an empty id.
std::u16string CKXAxListApplet::GetBookmarkRowId() {
    if (!m_spList || !m_pBusComp) return {};
    VARIANT row;
    if (FAILED(m_spList->GetAttribute(JLC_ATTR_BOOKMARK_ROW, &row)) || row.vt() != VT_I4 || row.lVal() < 0)
        return {};
    if (!m_pBusComp->SetWorksetRow(m_ntfyId, row.lVal())) return {};
    return m_pBusComp->GetRowFieldValue(m_ntfyId, u"Id");
}

bool CKXAxListApplet::GetBookmarkURL() {
    const std::u16string rowId = GetBookmarkRowId();
    if (rowId.empty()) {
        KX_ASSERT_FAILED_MSG(kNoRowIdMessage);
        return false;
    }
    CKXAxPropertySet input;
    input.SetProperty(u"ZORBMRowId", rowId);
    input.SetProperty(u"ZORMethod", u"GetBookmarkURL");
    CKXAxPropertySet reply;
    if (!SendInvokeMethod(u"GetBookmarkURL", input, reply)) return true;
    std::u16string bookmarks;
    // The answer lies two levels down: a grandchild of the reply whose type is "GetBookmarkURL"
    // and which has an ArgsArray. The break leaves only the inner loop, so if several children
    // hold one, the last child's is kept; if none does, the bookmarks are empty.
    for (int i = 0; i < reply.GetChildCount(); ++i) {
        const CKXAxPropertySet* child = reply.GetConstChild(i);
        for (int j = 0; child && j < child->GetChildCount(); ++j) {
            const CKXAxPropertySet* set = child->GetConstChild(j);
            std::u16string args;
            std::u16string type;
            if (set && set->GetProperty(u"type", type) && type == u"GetBookmarkURL" &&
                set->GetProperty(u"ArgsArray", args)) {
                bookmarks = args;
                break;
            }
        }
    }
    CKXAxPropertySet bookmarkSet;
    bookmarkSet.SetProperty(u"Bookmarks", bookmarks);
    bookmarkSet.SetProperty(u"AppletTitle", m_title);
    std::u16string encoded;
    bookmarkSet.EncodeAsString(encoded, false);
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXAxListApplet::GetBookmarkURL %s", encoded);
    m_bookmarkData = encoded;
    return true;
}

bool CKXAxListApplet::OnGetDataObject() {
    if (!m_spList) return false;
    // The data object is made on the first drag and reused afterwards; a maker set later does not
    // replace one this applet already has.
    if (!m_pKarvelDataObj) {
        if (!DragDataMaker()) {
            KX_ASSERT_FAILED_MSG(u"No maker of the drag data object.");
            return false;
        }
        m_pKarvelDataObj = DragDataMaker()();
        if (!m_pKarvelDataObj) return false;
    }
    const std::u16string rowId = GetBookmarkRowId();
    if (rowId.empty()) {
        KX_ASSERT_FAILED_MSG(kNoRowIdMessage);
        return false;
    }
    m_pKarvelDataObj->SetKarvelFormat(GetName() + u"::" + rowId);
    // This fills m_bookmarkData, so it has to run before the bookmarks are passed on below.
    GetBookmarkURL();
    m_pKarvelDataObj->OnDropBookmarks(m_bookmarkData);
    const platform::ComPtr<IDataObject> data = m_pKarvelDataObj->GetDataObject();
    if (!data) return false;
    m_spList->SetDataObject(data.Get());
    return true;
}

// File formats become attachments; everything else is turned into text and sent to the
// "HandleDrop" method as ZORDropData. A format that matches none of the tests is still sent, with
// empty text, because read stays true.
bool CKXAxListApplet::HandleDrop(uint32_t format, IUnknown* object) {
    platform::ComPtr<IDataObject> data;
    if (!object || FAILED(platform::QueryInterfaceTo(object, &data)) || !data) return false;
    if (format == CF_HDROP) return DropFiles(format, data.Get());
    if (format == platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORA))
        return DropFileGroup(format, data.Get());
    if (format == platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORW))
        return DropFileGroupW(format, data.Get());
    if (!CanInvokeMethod(u"HandleDrop")) return false;
    std::u16string text;
    bool read = true;
    if (format == platform::RegisterClipboardFormat(u"CF_KARVEL")) {
        read = GetKarvelDropText(data.Get(), text);
    } else if (format == CF_UNICODETEXT) {
        read = GetUnicodeDropText(data.Get(), text);
    } else if (format == CF_TEXT) {
        read = GetAnsiDropText(data.Get(), text);
    }
    if (!read) return false;
    CKXAxPropertySet input;
    input.SetProperty(u"ZORDropData", text);
    return InvokeMethod(u"HandleDrop", input);
}

// Like the two readers after it, this leaves text unchanged when the data is absent or not in a
// global memory block, and HandleDrop then gives up the drop.
bool CKXAxListApplet::GetKarvelDropText(IDataObject* data, std::u16string& text) {
    Medium medium;
    std::string bytes;
    if (!GetData(data, platform::RegisterClipboardFormat(u"CF_KARVEL"), TYMED_HGLOBAL, -1, medium) ||
        !ReadBlock(medium, bytes))
        return false;
    text = WideText(bytes);
    return true;
}

bool CKXAxListApplet::GetUnicodeDropText(IDataObject* data, std::u16string& text) {
    Medium medium;
    std::string bytes;
    if (!GetData(data, CF_UNICODETEXT, TYMED_HGLOBAL, -1, medium) || !ReadBlock(medium, bytes)) return false;
    text = WideText(bytes);
    return true;
}

bool CKXAxListApplet::GetAnsiDropText(IDataObject* data, std::u16string& text) {
    Medium medium;
    std::string bytes;
    if (!GetData(data, CF_TEXT, TYMED_HGLOBAL, -1, medium) || !ReadBlock(medium, bytes)) return false;
    text = AnsiText(bytes);
    return true;
}

// Every "%1" in the message is replaced by the path. With an empty path, as for too many files,
// the placeholder simply disappears.
void CKXAxListApplet::ShowFileDropError(IAxLocale* locale, std::u16string_view key,
                                        std::u16string_view path) {
    BSTR message;
    if (FAILED(locale->GetLocalString(BSTR(key), &message)) || message.IsEmpty()) KX_ASSERT_FAILED();
    AddError(u"NOTOK", ReplaceAll(std::u16string(message.Text()), u"%1", path), true);
    ProcessError();
}

bool CKXAxListApplet::DropFiles(uint32_t format, IDataObject* data) {
    platform::ComPtr<IAxLocale> locale;
    if (FAILED(GetAxApp().GetLocale(locale.Receive())) || !locale) return false;
    Medium medium;
    if (!GetData(data, format, TYMED_HGLOBAL, -1, medium) || !medium.medium.hGlobal) return false;
    // With this index the call returns the number of files instead of a name, which is why it
    // needs no buffer.
    const uint32_t count = platform::DragQueryFile(medium.medium.hGlobal, kDragQueryFileCount, nullptr, 0);
    if (count > kMaxDroppedFiles) {
        ShowFileDropError(locale.Get(), u"IDS_CLIENT_ERROR_FILE_DROP", u"");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char16_t path[::kMaxPathLength + 1] = {};
        if (platform::DragQueryFile(medium.medium.hGlobal, i, path, ::kMaxPathLength + 1) == 0) {
            // Uploading nothing under an empty name would only leave an empty attachment.
            KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP,
                     u"CKXAxListApplet::GetFileName. No filename from DragQueryFile.");
            continue;
        }
        // The result is not used, so one failed upload does not stop the files after it, and the
        // drop still returns true.
        UploadDroppedFile(path);
    }
    return true;
}

bool CKXAxListApplet::DropFileGroup(uint32_t format, IDataObject* data) {
    return DropVirtualFiles(format, data, false);
}

bool CKXAxListApplet::DropFileGroupW(uint32_t format, IDataObject* data) {
    return DropVirtualFiles(format, data, true);
}

// Reads a block holding a count followed by that many descriptors. Each file's contents are copied
// to the drop folder under the descriptor's name, uploaded from there and then deleted. The wide
// flag only chooses the descriptor's layout and how its name is read.
bool CKXAxListApplet::DropVirtualFiles(uint32_t format, IDataObject* data, bool wide) {
    platform::ComPtr<IAxLocale> locale;
    if (FAILED(GetAxApp().GetLocale(locale.Receive())) || !locale) return false;
    Medium group;
    std::string bytes;
    if (!GetData(data, format, TYMED_HGLOBAL, -1, group) || !ReadBlock(group, bytes) ||
        bytes.size() < kFileGroupHeaderSize)
        return false;
    uint32_t count = 0;
    // The bytes are copied out because a position in a character buffer need not be aligned for an
    // integer or a descriptor.
    std::memcpy(&count, bytes.data(), sizeof(count));
    if (count > kMaxDroppedFiles) {
        ShowFileDropError(locale.Get(), u"IDS_CLIENT_ERROR_FILE_DROP", u"");
        return false;
    }
    // The count is at most 10 by now, so the size computed from it below cannot overflow.
    const size_t descriptorSize = wide ? sizeof(FILEDESCRIPTORW) : sizeof(FILEDESCRIPTORA);
    // A count the block cannot hold is refused as a whole.
    if (bytes.size() < kFileGroupHeaderSize + count * descriptorSize) return false;
    std::u16string folder;
    const bool haveFolder = DropFolder(folder);
    const uint32_t contents = platform::RegisterClipboardFormat(CFSTR_FILECONTENTS);
    bool last = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The flag is cleared for each file, so the result speaks for the last one alone: with
        // three files, a second that cannot be copied still gives true, a third gives false. No
        // files at all also give false.
        last = false;
        const char* at = bytes.data() + kFileGroupHeaderSize + i * descriptorSize;
        std::u16string name;
        if (wide) {
            FILEDESCRIPTORW descriptor;
            std::memcpy(&descriptor, at, sizeof(descriptor));
            // A name may fill the whole array without a terminator; the bounded search keeps the
            // read inside it.
            name.assign(descriptor.cFileName,
                        std::find(descriptor.cFileName, descriptor.cFileName + ::kMaxPathLength, u'\0'));
        } else {
            FILEDESCRIPTORA descriptor;
            std::memcpy(&descriptor, at, sizeof(descriptor));
            name = AnsiText(
                std::string(descriptor.cFileName,
                            std::find(descriptor.cFileName, descriptor.cFileName + ::kMaxPathLength, '\0')));
        }
        name = SafeDroppedName(std::move(name));
        if (name.empty() || !haveFolder) continue;
        Medium content;
        // Compound files have no place here: a storage counts as a failed descriptor.
        if (!GetData(data, contents, TYMED_ISTREAM | TYMED_ISTORAGE, static_cast<int32_t>(i), content) ||
            content.medium.tymed != TYMED_ISTREAM || !content.medium.pstm)
            continue;
        const std::u16string path = CopyToNewFile(content.medium.pstm, folder, name);
        if (path.empty()) continue;
        // A failed upload, shown by the upload itself, does not stop the files after it.
        UploadDroppedFile(path);
        last = true;
        ::unlink(platform::ToUtf8(path).c_str());
    }
    return last;
}

// Checks what could stand in the way of an upload, in order: a popup, open files, query mode,
// making this applet active, and a record waiting to be written. The first that fails ends it
// before anything is uploaded.
bool CKXAxListApplet::UploadDroppedFile(std::u16string_view path) {
    CKXAxApp& app = GetAxApp();
    if (!m_pParentApplet && app.SetPopupvisible(true, false)) return false;
    if (HasOpenFiles() && !CloseFiles()) return false;
    if (InQuery()) return false;
    if (m_pView && !m_pView->SetActiveApplet(this, false)) {
        m_pView->ProcessError();
        return false;
    }
    // The row ids are taken before WriteRecord runs, so the upload names the rows as they stood
    // before the write.
    const std::u16string rowIds = GetRowIdsString();
    if (m_pBusComp && m_pBusComp->IsCommitPending() &&
        !m_pBusComp->InvokeMethod(u"WriteRecord", CKXAxPropertySet())) {
        if (m_pBusComp->GetErrorCount() > 0) CopyErrors(m_pBusComp);
        ProcessError();
        return false;
    }
    const int result = app.UploadFile(GetName(), m_pView ? m_pView->GetName() : std::u16string(),
                                      u"NewFileAttachment", rowIds, path, path, u"");
    if (result == 0) return true;
    // Results 1 and 3 end without a message from here. Any result other than 0, 1 and 3 shows the
    // upload error with the file's path.
    if (result == 1 || result == 3) return false;
    platform::ComPtr<IAxLocale> locale;
    if (FAILED(app.GetLocale(locale.Receive())) || !locale) {
        KX_ASSERT_FAILED_MSG(u"Invalid state - cannot retrieve Locale from App.");
        return false;
    }
    ShowFileDropError(locale.Get(), u"IDS_CLIENT_ERROR_FILE_UPLOAD", path);
    return false;
}
