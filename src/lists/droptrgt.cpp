/*
 * Decides whether a drag over the control is welcome and passes an accepted drop to the owner.
 * DragEnter runs CanDrop, which leaves the chosen format in m_format, and records the verdict in
 * m_accepted. DragOver and Drop rely on that verdict without asking the data object again, so
 * DragEnter has to come first.
 */
#include "lists/droptrgt.h"

#include "foundation/clccftrc.h"
#include "platform/base/text.h"
#include "platform/ole/global_memory.h"
#include "platform/ole/shell_formats.h"

namespace {

// The format number of one name of the drop types; 0 when it cannot be had.
uint32_t FormatOfName(std::u16string_view name) {
    const std::u16string upper = platform::ToUpper(name);
    // Predefined formats have fixed numbers; registering their names would yield a different,
    // private format. These three names match in any letter case.
    if (upper == u"CF_HDROP") return CF_HDROP;
    if (upper == u"CF_UNICODETEXT") return CF_UNICODETEXT;
    if (upper == u"CF_TEXT") return CF_TEXT;
    return platform::RegisterClipboardFormat(name);
}

std::u16string_view Trim(std::u16string_view text) {
    constexpr std::u16string_view kBlanks = u" \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::u16string_view::npos) return {};
    // A non-blank character exists at this point, so the second search cannot fail. For " CF_TEXT
    // " first is 1 and the last hit is 7, giving a length of 7.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

CKXDropTarget::CKXDropTarget(IUnknown* outer) : m_outer(outer) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget Constructor.\n");
}

CKXDropTarget::~CKXDropTarget() { KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget Destructor.\n"); }

// Identity and reference count are the outer object's, so a client can get from the drop target to
// the control's other interfaces and back.
HRESULT CKXDropTarget::QueryInterface(const IID& iid, void** object) {
    return m_outer->QueryInterface(iid, object);
}
uint32_t CKXDropTarget::AddRef() { return m_outer->AddRef(); }
uint32_t CKXDropTarget::Release() { return m_outer->Release(); }

// Read in DragEnter, so a change during a drag takes effect with the next one.
void CKXDropTarget::SetDropEnabled(bool enabled) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget::SetDropEnabled.\n");
    m_enabled = enabled;
}

void CKXDropTarget::SetDropTypes(std::u16string_view types) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget::SetDropTypes.\n");
    m_dropTypes = types;
}

// Tries the owner's comma-separated names from left to right, so their order is the order of
// preference.
HRESULT CKXDropTarget::CanDrop(IDataObject* data) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget::CanDrop.\n");
    m_format = FORMATETC{0, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    auto offered = [&](uint32_t format) {
        if (format == 0) return false;
        // Written into m_format before the query, so the format that succeeds is the one Drop
        // later requests.
        m_format.cfFormat = static_cast<CLIPFORMAT>(format);
        return data->QueryGetData(&m_format) == S_OK;
    };
    std::u16string_view rest = m_dropTypes;
    while (!rest.empty()) {
        const size_t comma = rest.find(u',');
        const std::u16string_view name = Trim(rest.substr(0, comma));
        // Without a further comma the rest becomes empty and ends the loop. Blank names are
        // skipped: "CF_HDROP, ,cf_text" tries CF_HDROP and then CF_TEXT.
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
        if (!name.empty() && offered(FormatOfName(name))) return S_OK;
    }
    // Files are always welcome, after the types the owner named.
    for (const uint32_t format :
         {uint32_t{CF_HDROP}, platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORA),
          platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORW)})
        if (offered(format)) return S_OK;
    return E_FAIL;
}

HRESULT CKXDropTarget::DragEnter(IDataObject* data, DWORD, POINT, DWORD* effect) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget::DragEnter.\n");
    if (!effect) return E_INVALIDARG;
    // The order matters: a disabled target or a null data object is refused before CanDrop would
    // use the pointer. Refusal is reported through the effect, while the call itself still
    // succeeds.
    m_accepted = m_enabled && data && CanDrop(data) == S_OK;
    *effect = m_accepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (m_accepted)
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"\t Format - %lu, tymed - %lu\n", m_format.cfFormat,
                 m_format.tymed);
    return S_OK;
}

HRESULT CKXDropTarget::DragOver(DWORD, POINT, DWORD* effect) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget::DragOver.\n");
    if (!effect) return E_INVALIDARG;
    *effect = m_accepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CKXDropTarget::DragLeave() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget::DragLeave.\n");
    // Nothing needs undoing, since the next DragEnter sets m_accepted anew.
    return S_OK;
}

HRESULT CKXDropTarget::Drop(IDataObject* data, DWORD, POINT, DWORD* effect) {
    if (!effect || !data) return E_INVALIDARG;
    if (!m_accepted) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropTarget::Drag.\n");
    *effect = DROPEFFECT_COPY;
    // GetData takes a non-const pointer, so it gets a copy and m_format stays as chosen.
    FORMATETC format = m_format;
    platform::ScopedStgMedium medium;
    if (const HRESULT hr = data->GetData(&format, medium.Receive()); FAILED(hr)) return hr;
    {
        // The data must be readable before the owner is told of it.
        platform::ScopedGlobalLock<uint8_t> bytes(medium.get().hGlobal);
        if (!bytes.data()) return E_FAIL;
        // The owner receives the data object and not the medium fetched here, so it can also ask
        // for other formats.
        OnDropData(format.cfFormat, data);
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"\t Format - %lu, tymed - %lu\n", format.cfFormat, format.tymed);
    return S_OK;
}
