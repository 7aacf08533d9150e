/*
 * Turns a set of bookmarked records into drag data when a reader asks for it: plain text, virtual
 * shortcut files, or a private text. OnDropBookmarks and SetKarvelFormat store strings and render
 * nothing; OnGetData later picks the OnGet method that matches the requested format. The file
 * descriptor and the file contents are separate requests that must agree, so both measure a file
 * the same way, as the persisted shortcut plus the same trailing lines. Each successful answer is
 * a new global block that passes to the receiver through the medium.
 */
#include "lists/karveldataobject.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/clccftrc.h"
#include "platform/base/codepage.h"
#include "platform/com/class_registry.h"
#include "platform/ole/drag_drop.h"
#include "platform/ole/internet_shortcut.h"
#include "platform/ole/shell_formats.h"
#include "platform/registry/registry.h"

namespace {

constexpr std::u16string_view kInternetSettingsKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::u16string_view kActiveXCacheValue = u"ActiveXCache";
// Counted in bytes, as the registry counts: 520 bytes are room for 260 UTF-16 units.
constexpr DWORD kActiveXCacheBufferSize = 520;
constexpr std::u16string_view kRowIdMarker = u"ZORRowId";
// Characters no file name may hold on the systems the shortcut files go to.
constexpr std::u16string_view kUnsafeFileNameCharacters = u"\\/:*?\"<>|";

// Index -1 asks for the data as a whole, the usual value for content that has no numbered parts.
FORMATETC HGlobalFormat(uint32_t format) {
    return FORMATETC{static_cast<CLIPFORMAT>(format), DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// A new block holding `bytes`, handed to the medium; E_FAIL when memory cannot be had.
HRESULT HandOver(uint32_t flags, const void* bytes, size_t size, STGMEDIUM& medium) {
    // The block has an owner from the start, so each early return below frees it; only release()
    // at the end gives it away.
    platform::UniqueGlobal block(platform::GlobalAlloc(flags, size));
    if (!block) return E_FAIL;
    {
        // The inner scope ends the lock before the handle goes into the medium, so the receiver
        // gets an unlocked block.
        platform::ScopedGlobalLock<uint8_t> target(block.get());
        if (!target.data()) return E_FAIL;
        if (size > 0) std::memcpy(target.data(), bytes, size);
    }
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block.release();
    // A null pUnkForRelease tells the receiver that it frees the block itself, as ReleaseStgMedium
    // does.
    medium.pUnkForRelease = nullptr;
    return S_OK;
}

// The installation folder the shortcut files take their icon from; false when the registry does not say.
bool ReadActiveXCache(std::u16string& folder) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInternetSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::array<uint8_t, kActiveXCacheBufferSize> buffer{};
    // Goes in as the room in the buffer and comes back as the number of bytes the value has, which
    // the checks below rely on.
    DWORD size = kActiveXCacheBufferSize;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, kActiveXCacheValue, &type, buffer.data(), &size);
    RegCloseKey(key);
    // A value the buffer cannot hold is not read at all, and the text ends at its first NUL or at the end
    // of what was read, whichever comes first.
    if (status != ERROR_SUCCESS || size > buffer.size()) return false;
    folder.clear();
    // Joins byte pairs, low byte first: 43 00 3A 00 gives "C:". The test on i + 1 leaves out an
    // odd last byte, so a size of 5 still reads two characters. An empty value gives an empty
    // folder and still counts as found.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
        if (c == u'\0') break;
        folder.push_back(c);
    }
    return true;
}

// The shell's shortcut object, through which every shortcut file is written.
HRESULT CreateShortcut(platform::ComPtr<IUniformResourceLocatorW>& shortcut,
                       platform::ComPtr<IPersistStream>& persist) {
    // The object is made through its URL interface and then asked for its stream interface; both
    // pointers name one object, so a URL set through the first is what the second measures and
    // saves.
    HRESULT hr = CoCreateInstance(CLSID_InternetShortcut, IUniformResourceLocatorW::kIid,
                                  reinterpret_cast<void**>(shortcut.Receive()));
    if (FAILED(hr)) return hr;
    return shortcut.As(&persist);
}

// The persisted size of the shortcut of `url`.
HRESULT ShortcutSize(IUniformResourceLocatorW* shortcut, IPersistStream* persist, const std::u16string& url,
                     uint64_t& size) {
    // The flag lets a bookmark without a scheme take the default protocol. The URL stays set in
    // the object after the call, and OnGetFileContents depends on that when it saves.
    HRESULT hr = shortcut->SetURL(url.c_str(), IURL_SETURL_FL_USE_DEFAULT_PROTOCOL);
    if (FAILED(hr)) return hr;
    // By the IPersistStream contract this is an upper bound for what Save writes, which makes it
    // fit for sizing a block.
    return persist->GetSizeMax(&size);
}

// Cuts a name that does not fit, so that the terminating NUL has a place: at most kMaxPathLength -
// 1 characters are copied. The element type is deduced, which lets one body serve the ANSI and the
// wide descriptor.
template <typename Char>
void CopyName(std::basic_string_view<Char> name, Char (&target)[kMaxPathLength]) {
    const size_t length = std::min(name.size(), kMaxPathLength - 1);
    std::copy_n(name.begin(), length, target);
    target[length] = Char{};
}

}  // namespace

// The system assigns the ids of registered formats at run time and gives the same id for the same
// name to other processes, so they are asked for by name here and kept in members for OnGetData to
// compare with.
CKXKarvelDataObj::CKXKarvelDataObj()
    : m_cfFileDescriptorA(platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORA)),
      m_cfFileDescriptorW(platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORW)),
      m_cfFileContents(platform::RegisterClipboardFormat(CFSTR_FILECONTENTS)),
      m_cfKarvel(platform::RegisterClipboardFormat(KXCF_KARVELDATAFORMAT)),
      m_cfPreferredDropEffect(platform::RegisterClipboardFormat(CFSTR_PREFERREDDROPEFFECT)) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj Constructor\n");
    // The ANSI descriptor is answered but not offered: a reader that can take the wide one should.
    for (const uint32_t format : {uint32_t{CF_TEXT}, uint32_t{CF_UNICODETEXT}, m_cfFileDescriptorW,
                                  m_cfFileContents, m_cfKarvel, m_cfPreferredDropEffect})
        AddFormat(HGlobalFormat(format));
}

CKXKarvelDataObj::~CKXKarvelDataObj() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj Destructor\n");
}

HRESULT CKXKarvelDataObj::SetKarvelFormat(std::u16string_view text) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::SetKarvelFormat\n");
    m_privateText = text;
    return S_OK;
}

// A text that does not decode leaves the bookmarks and the title as they were and still gives
// S_OK. One that decodes replaces both: without a "Bookmarks" property the held list becomes
// empty. The icon lines are looked up in either case.
HRESULT CKXKarvelDataObj::OnDropBookmarks(std::u16string_view text) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::OnDropBookmarks\n");
    CKXAxPropertySet properties;
    if (properties.DecodeFromString(text)) {
        std::u16string value;
        CKXAtlStringArray bookmarks;
        if (properties.GetProperty(u"Bookmarks", value)) CKXAxUtil::DecodeStringArray(value, bookmarks);
        m_bookmarks = std::move(bookmarks);
        // The string still holds the encoded bookmarks; emptied, it cannot pass them on as the
        // title when the set has no "AppletTitle".
        value.clear();
        properties.GetProperty(u"AppletTitle", value);
        m_appletTitle = std::move(value);
    }
    std::u16string folder;
    // The lines begin with a line break because they are appended straight after the shortcut's
    // persisted form. A folder C:\X ends them with IconFile=C:\X\kxcaaxui.dll. Without the
    // registry value the member keeps what it had, at first nothing, and then nothing is appended.
    if (ReadActiveXCache(folder))
        m_shortcutLines = u"\r\nSource=Karvel\r\nIconIndex=0\r\nIconFile=" + folder + u"\\kxcaaxui.dll";
    return S_OK;
}

// The registered ids are run-time values, so the choice is a chain of comparisons and not a
// switch. A format that matches none of them gives DV_E_FORMATETC, and the medium is left
// untouched.
HRESULT CKXKarvelDataObj::OnGetData(FORMATETC* format, STGMEDIUM* medium) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::OnGetData\n");
    const uint32_t clipFormat = format->cfFormat;
    if (clipFormat == CF_TEXT) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"OnGetData CF_TEXT \n");
        return OnGetText(*format, *medium);
    }
    if (clipFormat == CF_UNICODETEXT) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"OnGetData CF_UNICODETEXT \n");
        return OnGetUnicodeText(*format, *medium);
    }
    if (clipFormat == m_cfFileDescriptorA || clipFormat == m_cfFileDescriptorW) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"OnGetData KXCF_FILEDESCRIPTOR \n");
        return OnGetFileDescriptor(clipFormat == m_cfFileDescriptorW, *medium);
    }
    if (clipFormat == m_cfFileContents) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"OnGetData KXCF_FILECONTENTS \n");
        return OnGetFileContents(*format, *medium);
    }
    if (clipFormat == m_cfKarvel) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"OnGetData KXCF_KARVELDATAFORMAT \n");
        return OnGetKarvelFormat(*medium);
    }
    if (clipFormat == m_cfPreferredDropEffect) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"OnGetData CFSTR_PREFERREDDROPEFFECT \n");
        return OnGetPreferredDropEffect(*medium);
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"ClipFormat Not Found is %d\n", clipFormat);
    return DV_E_FORMATETC;
}

// Joins the bookmarks with a line break after each: "a" and "b" become "a", CR, LF, "b", CR, LF
// and a NUL, 7 bytes. A non-negative index must name a held bookmark: with two of them 1 passes
// and 2 is refused. Index -1 passes even when the list is empty and gives an empty text.
HRESULT CKXKarvelDataObj::OnGetText(const FORMATETC& format, STGMEDIUM& medium) const {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::OnGetText\n");
    if (format.lindex >= 0 && static_cast<size_t>(format.lindex) >= m_bookmarks.GetCount())
        return DV_E_FORMATETC;
    std::u16string lines;
    for (const std::u16string& bookmark : m_bookmarks)
        lines += bookmark + u"\r\n";
    // Converted before it is measured: in a multi-byte code page one character can take more than
    // one byte, so the length of the wide text would not do.
    const std::string text = platform::ToCodePage(lines, platform::GetACP());
    return HandOver(GMEM_MOVEABLE, text.c_str(), text.size() + 1, medium);
}

HRESULT CKXKarvelDataObj::OnGetUnicodeText(const FORMATETC& format, STGMEDIUM& medium) const {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"OnGetUnicodeText: %d\n", m_bookmarks.GetCount());
    if (format.lindex >= 0 && static_cast<size_t>(format.lindex) >= m_bookmarks.GetCount())
        return DV_E_FORMATETC;
    std::u16string lines;
    for (const std::u16string& bookmark : m_bookmarks)
        lines += bookmark + u"\r\n";
    // The size is in bytes and counts the NUL: the two-bookmark example of OnGetText takes 7
    // units, which is 14 bytes here.
    return HandOver(GMEM_MOVEABLE, lines.c_str(), (lines.size() + 1) * sizeof(char16_t), medium);
}

HRESULT CKXKarvelDataObj::OnGetKarvelFormat(STGMEDIUM& medium) const {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::OnGetKarvelFormat\n");
    return HandOver(GMEM_MOVEABLE, m_privateText.c_str(), (m_privateText.size() + 1) * sizeof(char16_t),
                    medium);
}

HRESULT CKXKarvelDataObj::OnGetPreferredDropEffect(STGMEDIUM& medium) const {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::OnGetPreferredDropEffect\n");
    // A reader takes the effect as a DWORD, low byte first, so the first four bytes spell
    // DROPEFFECT_COPY.
    const uint8_t effect[5] = {DROPEFFECT_COPY, 0, 0, 0, 0};
    return HandOver(GMEM_MOVEABLE, effect, sizeof effect, medium);
}

// Both the announced size and the written contents use this converted form, so the two count the
// same bytes.
std::string CKXKarvelDataObj::ShortcutLines() const {
    return platform::ToCodePage(m_shortcutLines, platform::GetACP());
}

// Needs `index` below the number of bookmarks. It starts at the first bookmark, not at `index`,
// because the row id may have to be carried forward from an earlier one. With the title "Accounts"
// and a bookmark ending in "ZORRowId0=1-AB" the name is "Accounts (1-AB).url".
std::u16string CKXKarvelDataObj::FileName(size_t index) const {
    // A bookmark without a row id of its own names the row of the one before it.
    std::u16string rowId;
    for (size_t i = 0; i <= index; ++i) {
        const std::u16string& bookmark = m_bookmarks[i];
        const size_t marker = bookmark.find(kRowIdMarker);
        // The marker is followed by the row's digit and "=" before the id itself.
        const size_t start = marker == std::u16string::npos ? marker : marker + kRowIdMarker.size() + 2;
        // One test covers two cases: without a marker `start` is npos, and a bookmark that ends
        // right after its marker has `start` two past its end. In both the id found earlier stays.
        if (start <= bookmark.size()) rowId = bookmark.substr(start);
    }
    std::u16string name = m_appletTitle + u" (" + rowId + u").url";
    // Replaces one character by one, so the length stays: "A/B: (1*2).url" becomes "A_B_
    // (1_2).url".
    for (char16_t& c : name)
        if (c < 0x20 || c == 0x7F || kUnsafeFileNameCharacters.find(c) != std::u16string_view::npos) c = u'_';
    return name;
}

// Lays out a count followed by one fixed-size descriptor per bookmark, item i at
// kFileGroupHeaderSize + i * itemSize. One shortcut object serves the whole loop, taking a new URL
// on each round. With no bookmarks the block is a header with the count 0.
HRESULT CKXKarvelDataObj::OnGetFileDescriptor(bool wide, STGMEDIUM& medium) const {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::OnGetFileDescriptor\n");
    platform::ComPtr<IUniformResourceLocatorW> shortcut;
    platform::ComPtr<IPersistStream> persist;
    if (const HRESULT hr = CreateShortcut(shortcut, persist); FAILED(hr)) return hr;
    const size_t count = m_bookmarks.GetCount();
    const size_t itemSize = wide ? sizeof(FILEDESCRIPTORW) : sizeof(FILEDESCRIPTORA);
    platform::UniqueGlobal block(platform::GlobalAlloc(GPTR, kFileGroupHeaderSize + count * itemSize));
    if (!block) return E_FAIL;
    // Declared after the block's owner and so destroyed before it: on an early return the lock
    // ends before the block is freed.
    platform::ScopedGlobalLock<uint8_t> bytes(block.get());
    if (!bytes.data()) return E_FAIL;
    const auto itemCount = static_cast<uint32_t>(count);
    std::memcpy(bytes.data(), &itemCount, sizeof itemCount);
    const size_t linesSize = ShortcutLines().size();
    for (size_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        // One URL that the shortcut object refuses fails the whole request; a list with a gap
        // would no longer match the indexes by which the contents are asked for.
        if (const HRESULT hr = ShortcutSize(shortcut.Get(), persist.Get(), m_bookmarks[i], size); FAILED(hr))
            return hr;
        size += linesSize;
        const std::u16string name = FileName(i);
        auto fill = [&](auto& descriptor) {
            // The flags tell the reader which fields are filled in: the write time and the size.
            // FD_LINKUI asks the shell to show the drop as a link.
            descriptor.dwFlags = FD_WRITESTIME | FD_FILESIZE | FD_LINKUI;
            descriptor.ftLastWriteTime = platform::CoFileTimeNow();
            descriptor.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            descriptor.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
        };
        uint8_t* at = bytes.data() + kFileGroupHeaderSize + i * itemSize;
        if (wide) {
            FILEDESCRIPTORW descriptor;
            fill(descriptor);
            CopyName(std::u16string_view(name), descriptor.cFileName);
            std::memcpy(at, &descriptor, sizeof descriptor);
        } else {
            FILEDESCRIPTORA descriptor;
            fill(descriptor);
            // The converted string is a temporary that the view points into; it lives until the
            // end of this statement, and CopyName has copied it by then.
            CopyName(std::string_view(platform::ToCodePage(name, platform::GetACP())), descriptor.cFileName);
            std::memcpy(at, &descriptor, sizeof descriptor);
        }
    }
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block.release();
    medium.pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT CKXKarvelDataObj::OnGetFileContents(const FORMATETC& format, STGMEDIUM& medium) const {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXKarvelDataObj::OnGetFileContents\n");
    // Index -1 asks for the first file, which there must be.
    const size_t index = format.lindex < 0 ? 0 : static_cast<size_t>(format.lindex);
    if (index >= m_bookmarks.GetCount()) return DV_E_FORMATETC;
    platform::ComPtr<IUniformResourceLocatorW> shortcut;
    platform::ComPtr<IPersistStream> persist;
    HRESULT hr = CreateShortcut(shortcut, persist);
    if (FAILED(hr)) return hr;
    uint64_t size = 0;
    if (hr = ShortcutSize(shortcut.Get(), persist.Get(), m_bookmarks[index], size); FAILED(hr)) return hr;
    const std::string lines = ShortcutLines();
    size += lines.size();
    // The sum is 64 bits wide and is held against the block limit before it is narrowed to size_t
    // for the allocation.
    if (size > platform::kMaxGlobalBlockSize) return E_FAIL;
    platform::UniqueGlobal block(platform::GlobalAlloc(GPTR, static_cast<size_t>(size)));
    if (!block) return E_FAIL;
    {
        platform::ComPtr<IStream> stream;
        // With false the stream does not free the block when it goes, so `block` stays its one
        // owner. The scope also ends the stream before the handle is handed over.
        if (hr = platform::CreateStreamOnHGlobal(block.get(), false, stream.Receive()); FAILED(hr)) return hr;
        if (hr = stream->Seek(0, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
        // Writes the URL that ShortcutSize set above and leaves the stream position behind it,
        // which is where the next write puts the extra lines.
        if (hr = persist->Save(stream.Get(), true); FAILED(hr)) return hr;
        if (hr = stream->Write(lines.data(), static_cast<uint32_t>(lines.size()), nullptr); FAILED(hr))
            return hr;
    }
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block.release();
    medium.pUnkForRelease = nullptr;
    return S_OK;
}
