/*
 * Plays the desktop around the client's windows: a window at the very back that accepts dropped
 * files, a source from which files can be dragged into the client, and a launcher that only
 * remembers what it was asked to open. A drop runs from the drop target to TakeDrop, which copies
 * the data's text and files out of the data object, writes the files to the desktop's folder and
 * keeps the outcome. The other way, DragFiles wraps paths in a data object and runs the drag. Show
 * must have succeeded once before anything can be dropped.
 */
#include "desktop.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/kernel/debug_output.h"
#include "platform/ole/clipboard_format.h"
#include "platform/ole/data_object.h"
#include "platform/ole/drag_drop.h"
#include "platform/ole/drop_files.h"
#include "platform/ole/global_memory.h"
#include "platform/ole/shell_formats.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace karvel {
namespace {

CLIPFORMAT Registered(std::u16string_view name) {
    return static_cast<CLIPFORMAT>(platform::RegisterClipboardFormat(name));
}

// The bytes of the data in that format and item, as a global memory block gives them; nullopt when the
// data object does not give them so.
std::optional<std::string> DataBytes(IDataObject* data, CLIPFORMAT format, int32_t index) {
    // The index is -1 for a format as a whole and the file's number for the contents of one file
    // out of several.
    FORMATETC wanted{format, DVASPECT_CONTENT, index, TYMED_HGLOBAL};
    platform::ScopedStgMedium medium;
    if (FAILED(data->GetData(&wanted, medium.Receive())) || medium.get().tymed != TYMED_HGLOBAL)
        return std::nullopt;
    const platform::ScopedGlobalLock<char> bytes(medium.get().hGlobal);
    if (!bytes.data()) return std::nullopt;
    // Copies the whole block, because the lock and the medium both end with this function. A block
    // may be larger than its data, so callers cut the result to length themselves.
    return std::string(bytes.data(), bytes.bytes());
}

// The desktop's drop target: it takes what offers files, as a copy.
class DesktopTarget final : public platform::ComObject<DesktopTarget, IDropTarget> {
public:
    // Holds a plain reference, so the Desktop must outlive the registration; its destructor
    // revokes the target first.
    explicit DesktopTarget(Desktop& desktop) : desktop_(desktop) {}

    HRESULT DragEnter(IDataObject* data, DWORD, POINT, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        FORMATETC contents{Registered(CFSTR_FILECONTENTS), DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        // Remembered for DragOver, which is given no data object. The effect is masked with what
        // the source allows: copy and move together become copy, and a source that allows only
        // moving gets none.
        offersFiles_ = data && data->QueryGetData(&contents) == S_OK;
        *effect = offersFiles_ ? *effect & DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINT, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        *effect = offersFiles_ ? *effect & DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT DragLeave() override {
        offersFiles_ = false;
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINT, DWORD* effect) override {
        if (!data || !effect) return E_INVALIDARG;
        // The source is told of a copy only if at least one file was really written. A drop whose
        // files all failed reports no effect, though TakeDrop has still recorded its fault.
        const Desktop::Drop& taken = desktop_.TakeDrop(data);
        *effect = taken.files.empty() ? DROPEFFECT_NONE : *effect & DROPEFFECT_COPY;
        offersFiles_ = false;
        return S_OK;
    }

private:
    Desktop& desktop_;
    bool offersFiles_ = false;
};

// Files dragged out of the desktop, as a shell offers them: their paths in a file list (CF_HDROP).
class DesktopFiles final : public platform::ComObject<DesktopFiles, IDataObject> {
public:
    explicit DesktopFiles(std::vector<std::u16string> files) : files_(std::move(files)) {}

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        // The same test that answers QueryGetData decides here, so what is offered and what is
        // delivered cannot drift apart.
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        DROPFILES header;
        // The names begin right behind the header, and fWide says that they are two-byte
        // characters.
        header.pFiles = sizeof header;
        header.fWide = 1;
        std::string block(reinterpret_cast<const char*>(&header), sizeof header);
        for (const std::u16string& file : files_)
            block.append(reinterpret_cast<const char*>(file.c_str()), (file.size() + 1) * sizeof(char16_t));
        // Each name brought its own null, and one more ends the list: the files a and b are laid
        // out as a, null, b, null, null.
        block.append(sizeof(char16_t), '\0');
        const HGLOBAL memory = platform::GlobalAlloc(GMEM_MOVEABLE, block.size());
        if (!memory) return E_OUTOFMEMORY;
        // The temporary lock lasts until the end of the statement, so the block is locked during
        // the copy and unlocked before it is handed over.
        std::memcpy(platform::ScopedGlobalLock<char>(memory).data(), block.data(), block.size());
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // With no object to release, the receiver owns the block and frees it along with the
        // medium.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        // The caller may allow several media at once, so the bit is tested and not the whole
        // value.
        return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return DATA_S_SAMEFORMATETC; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, bool) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        const FORMATETC offered{CF_HDROP, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return platform::CreateFormatEnumerator({&offered, 1}, enumerator);
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<std::u16string> files_;
};

// The desktop's side of a drag of its files: dropped where the button comes up, given up by Escape.
class DesktopDragSource final : public platform::ComObject<DesktopDragSource, IDropSource> {
public:
    // Escape is looked at first and so wins even if the button comes up at the same moment.
    HRESULT QueryContinueDrag(bool escapePressed, DWORD keyState) override {
        if (escapePressed) return DRAGDROP_S_CANCEL;
        return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

// The data object gets its own copy of the paths. Only copying is allowed, so a target cannot ask
// for the files to be moved away.
HRESULT Desktop::DragFiles(const std::vector<std::u16string>& files, DWORD* effect) {
    platform::ComPtr<DesktopFiles> data;
    platform::ComPtr<DesktopDragSource> source;
    if (FAILED(platform::CreateComObject(&data, files)) || FAILED(platform::CreateComObject(&source)))
        return E_OUTOFMEMORY;
    return platform::DoDragDrop(data.Get(), source.Get(), DROPEFFECT_COPY, effect);
}

Desktop::~Desktop() {
    // The target is revoked while the window still exists, as the registration is bound to the
    // window's handle.
    if (window_) {
        (void)platform::RevokeDragDrop(window_);
        platform::DestroyWindow(window_);
    }
}

bool Desktop::Launch(std::u16string_view program, std::span<const std::u16string> arguments) {
    // Nothing is started: the address is kept for the session to read, and the call reports
    // success. Any other program, or xdg-open with a different number of arguments, is refused
    // with a note.
    if (program == u"xdg-open" && arguments.size() == 1) {
        lastOpened_ = arguments[0];
        return true;
    }
    // The arguments stay out of the note: they may carry a session.
    platform::CurrentDebugOutput().Write(u"The headless desktop runs no program: " + std::u16string(program) +
                                         u"\r\n");
    return false;
}

bool Desktop::Show(bool shown) {
    // The window is made at the first showing and afterwards only shown or hidden, so the drop
    // target is registered once.
    if (!window_ && shown) {
        window_ = platform::CreateWindowEx(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, u"Static", u"Desktop",
                                           WS_POPUP, 0, 0, platform::GetSystemMetrics(SM_CXSCREEN),
                                           platform::GetSystemMetrics(SM_CYSCREEN), nullptr);
        if (!window_) return false;
        platform::ComPtr<DesktopTarget> target;
        if (FAILED(platform::CreateComObject(&target, *this)) || FAILED(target.As(&target_)) ||
            FAILED(platform::RegisterDragDrop(window_, target_.Get()))) {
            // A window that cannot take drops is of no use. Clearing window_ lets a later Show try
            // again from the start.
            platform::DestroyWindow(std::exchange(window_, nullptr));
            return false;
        }
    }
    // Reached only when hiding a desktop that was never shown, which counts as done.
    if (!window_) return true;
    // Behind every other window, so that it takes only what is dropped where nothing else lies.
    return platform::SetWindowPos(
        window_, HWND_BOTTOM, 0, 0, 0, 0,
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

Desktop::Drop Desktop::TakeDrop(IDataObject* data) {
    // The previous drop is discarded at once, and drop refers to the kept record, so every early
    // return below leaves its fault there as well.
    Drop& drop = lastDrop_.emplace();
    if (const std::optional<std::string> text = DataBytes(data, CF_TEXT, -1))
        drop.text = text->substr(0, text->find('\0'));
    // The names in the ANSI code page, as a shell that reads only those asks for them.
    const std::optional<std::string> group = DataBytes(data, Registered(CFSTR_FILEDESCRIPTORA), -1);
    // The count stays 0 if the block is too short for its header. It is copied out with memcpy
    // because the bytes of a string need not be aligned for a number.
    uint32_t count = 0;
    if (group && group->size() >= kFileGroupHeaderSize) std::memcpy(&count, group->data(), sizeof count);
    // The count comes from the dragging side, so it is checked against the bytes that really
    // arrived before any descriptor is read. It is widened to size_t before the multiplication, so
    // the product is not cut to 32 bits. A count of 0 passes and gives neither files nor a fault.
    if (!group || group->size() < kFileGroupHeaderSize + size_t{count} * sizeof(FILEDESCRIPTORA)) {
        drop.fault = "the data gives no group descriptor of files";
        return drop;
    }
    std::error_code failed;
    if (!folder_.empty()) std::filesystem::create_directories(folder_, failed);
    if (folder_.empty() || failed) {
        drop.fault = "the desktop's folder " + folder_.string() + " cannot be made";
        return drop;
    }
    const CLIPFORMAT contents = Registered(CFSTR_FILECONTENTS);
    for (uint32_t i = 0; i < count; ++i) {
        FILEDESCRIPTORA descriptor;
        std::memcpy(&descriptor, group->data() + kFileGroupHeaderSize + i * sizeof descriptor,
                    sizeof descriptor);
        // The end of the array stands in for a missing null, so a name that fills the whole field
        // is not read past it.
        const std::string name = SafeFileName(std::string(
            descriptor.cFileName, std::find(descriptor.cFileName, std::end(descriptor.cFileName), '\0')));
        std::optional<std::string> bytes = DataBytes(data, contents, static_cast<int32_t>(i));
        // One bad file does not end the drop: the loop goes on, so files and a fault can both be
        // present, and the fault is that of the last file that failed.
        if (name.empty() || !bytes) {
            drop.fault = "file " + std::to_string(i) + " has no name or no contents";
            continue;
        }
        // The block may be longer than the file; the descriptor says how long the file is.
        const uint64_t size = uint64_t{descriptor.nFileSizeHigh} << 32 | descriptor.nFileSizeLow;
        // The size counts only if the flag marks it as given. One larger than the block leaves the
        // bytes as they are, without padding.
        if ((descriptor.dwFlags & FD_FILESIZE) && size < bytes->size())
            bytes->resize(static_cast<size_t>(size));
        const std::filesystem::path path = folder_ / name;
        // A link in the folder would carry the file out of it.
        if (std::filesystem::is_symlink(path, failed)) {
            drop.fault = "the file " + path.string() + " is a link";
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The flush brings a failed write to light here, while the incomplete file can still be
        // removed and kept out of the list.
        if (!out.write(bytes->data(), static_cast<std::streamsize>(bytes->size())) || !out.flush()) {
            out.close();
            std::filesystem::remove(path, failed);
            drop.fault = "the file " + path.string() + " cannot be written";
            continue;
        }
        drop.files.push_back(path);
    }
    return drop;
}

std::string Desktop::SafeFileName(std::string_view name) {
    std::string safe(name);
    // Replaces separators, wildcards and control characters, so "a/b:c" becomes "a_b_c" and stays
    // a single name. The cast matters: where char is signed, bytes from 0x80 up would be negative
    // and be replaced too.
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
            std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    // Names made only of dots, such as "..", mean folders and not files. They and the empty name
    // give an empty answer, which TakeDrop treats as a fault.
    if (safe.find_first_not_of('.') == std::string::npos) return {};
    return safe;
}

}  // namespace karvel
