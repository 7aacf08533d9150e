/*
 * Stores clipboard formats with their media and hands out copies to whoever asks, as the source
 * side of an OLE drag. SetData and AddFormat append to two parallel vectors, where index i of one
 * describes index i of the other, so both must grow together. GetData asks the derived class
 * through OnGetData first and then searches the stored entries. Media are copied on the way in and
 * on the way out, so the object and its callers each release their own.
 */
#include "lists/dataobj.h"

#include <algorithm>

#include "foundation/clccftrc.h"

namespace {

// The data objects expose at most the formats a drag out of a list offers.
constexpr size_t kEnumeratedFormats = 6;

}  // namespace

CKXDataObject::CKXDataObject() { KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject Constructor\n"); }

CKXDataObject::~CKXDataObject() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject Destructor\n");
    // Entries made by AddFormat pass through here too, with a null handle.
    for (STGMEDIUM& medium : m_media)
        platform::ReleaseStgMedium(&medium);
}

// The default produces nothing, and this particular code is what sends GetData on to the stored
// entries.
HRESULT CKXDataObject::OnGetData(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }

// Keyed on the medium type of the source. A null handle, stream or storage counts as success and
// gives an empty copy.
bool CKXDataObject::CopyMedium(const FORMATETC& format, const STGMEDIUM& source, STGMEDIUM& copy) {
    // Zeroing also clears pUnkForRelease, so ReleaseStgMedium on the copy frees the copy's own
    // handle instead of calling the source's release owner.
    copy = STGMEDIUM{};
    copy.tymed = source.tymed;
    switch (source.tymed) {
        case TYMED_HGLOBAL:
        case TYMED_FILE:
        case TYMED_GDI:
        case TYMED_MFPICT:
        case TYMED_ENHMF:
            // An empty registered format has no block to copy and stays empty.
            if (!source.hGlobal) return true;
            // The duplicate is an independent block: releasing either one leaves the other valid.
            copy.hGlobal = platform::OleDuplicateData(source.hGlobal, format.cfFormat, GMEM_FIXED);
            return copy.hGlobal != nullptr;
        case TYMED_ISTREAM:
            // Both media will be released separately, so the copy needs its own reference. Source
            // and copy are the same stream object and therefore share one seek position.
            copy.pstm = source.pstm;
            if (copy.pstm) copy.pstm->AddRef();
            return true;
        case TYMED_ISTORAGE:
            copy.pstg = source.pstg;
            if (copy.pstg) copy.pstg->AddRef();
            return true;
        default:
            return true;
    }
}

// The media entry gets the type and a null handle, which keeps the vectors in step and marks the
// format as a placeholder that GetData skips when it is global memory.
void CKXDataObject::AddFormat(const FORMATETC& format) {
    m_formats.push_back(format);
    m_media.push_back(STGMEDIUM{format.tymed});
}

HRESULT CKXDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::GetData\n");
    if (!format || !medium) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"GetData returned E_INVALIDARG\n");
        return E_INVALIDARG;
    }
    // Cleared before any producer runs, so a refused request leaves no stale handle for the caller
    // to release. A null pUnkForRelease means the receiver frees the medium itself.
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
    const HRESULT produced = OnGetData(format, medium);
    // Any other answer is final, failures included: an error from the derived class does not fall
    // back to stored data.
    if (produced != DV_E_FORMATETC) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"GetData returned %d\n", produced);
        return produced;
    }
    for (size_t i = 0; i < m_formats.size(); ++i) {
        const FORMATETC& stored = m_formats[i];
        // A format registered without data (a producer's placeholder) has nothing to hand over.
        const bool empty = m_media[i].tymed == TYMED_HGLOBAL && !m_media[i].hGlobal;
        // The request's tymed is a set of bits, and one common bit is enough: a request for
        // TYMED_HGLOBAL | TYMED_ISTREAM (1 | 4 = 5) matches an entry stored as TYMED_HGLOBAL (1).
        // The first match in storage order wins.
        if (!empty && (stored.tymed & format->tymed) != 0 && stored.dwAspect == format->dwAspect &&
            stored.cfFormat == format->cfFormat) {
            if (!CopyMedium(stored, m_media[i], *medium)) return E_OUTOFMEMORY;
            KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"GetData returned S_OK\n");
            return S_OK;
        }
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"GetData returned DV_E_FORMATETC\n");
    return DV_E_FORMATETC;
}

HRESULT CKXDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::GetDataHere\n");
    return E_NOTIMPL;
}

// Looks at the registered formats without producing data, so a placeholder from AddFormat counts
// as available.
HRESULT CKXDataObject::QueryGetData(FORMATETC* format) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::QueryGetData\n");
    if (!format) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"QueryGetData returned E_INVALIDARG\n");
        return E_INVALIDARG;
    }
    if (format->dwAspect != DVASPECT_CONTENT) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"QueryGetData returned DV_E_DVASPECT\n");
        return DV_E_DVASPECT;
    }
    // With nothing stored there is no verdict on any entry: the medium cannot be had.
    HRESULT verdict = DV_E_TYMED;
    // A full match ends the loop; otherwise the last entry examined decides which error is
    // returned.
    for (const FORMATETC& stored : m_formats) {
        if ((stored.tymed & format->tymed) == 0) {
            verdict = DV_E_TYMED;
            KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"QueryGetData DV_E_TYMED %d\n", stored.cfFormat);
        } else if (stored.cfFormat != format->cfFormat) {
            verdict = DV_E_CLIPFORMAT;
            KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"QueryGetData DV_E_CLIPFORMAT %d\n", stored.cfFormat);
        } else {
            verdict = S_OK;
            break;
        }
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"QueryGetData returned %d\n", verdict);
    return verdict;
}

HRESULT CKXDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::GetCanonicalFormatEtc\n");
    return E_NOTIMPL;
}

// Appends without looking for an earlier entry of the same format. On failure the caller's medium
// is left untouched and still belongs to the caller.
HRESULT CKXDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, bool release) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::SetData\n");
    if (!format || !medium || format->tymed != medium->tymed) return E_INVALIDARG;
    STGMEDIUM copy;
    if (!CopyMedium(*format, *medium, copy)) return E_OUTOFMEMORY;
    try {
        // Room is made in both vectors first, so the two push_back calls below cannot fail halfway
        // and leave them with different lengths or lose the copy.
        m_formats.reserve(m_formats.size() + 1);
        m_media.reserve(m_media.size() + 1);
    } catch (const std::bad_alloc&) {
        platform::ReleaseStgMedium(&copy);
        return E_OUTOFMEMORY;
    }
    m_formats.push_back(*format);
    m_media.push_back(copy);
    // The object keeps its own copy, so taking over the caller's medium comes down to releasing
    // it, and that must wait until the copy is stored.
    if (release) platform::ReleaseStgMedium(medium);
    return S_OK;
}

HRESULT CKXDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::EnumFormatEtc\n");
    if (!enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    // With 8 formats stored the enumerator lists the first 6; GetData and QueryGetData still
    // search all 8.
    const size_t count = std::min(kEnumeratedFormats, m_formats.size());
    return platform::CreateFormatEnumerator(std::span(m_formats.data(), count), enumerator);
}

HRESULT CKXDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::DAdvise\n");
    return E_NOTIMPL;
}

HRESULT CKXDataObject::DUnadvise(DWORD) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::DUnadvise\n");
    return E_NOTIMPL;
}

HRESULT CKXDataObject::EnumDAdvise(IEnumSTATDATA**) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDataObject::EnumDAdvise\n");
    return E_NOTIMPL;
}
