// Uniform data transfer: a data object (IDataObject) offers data in one or more formats, each described by
// a FORMATETC (the clipboard format, the aspect, the index of an item, the kinds of medium the reader
// takes), and hands it over in a STGMEDIUM, the medium that holds it: a global memory block, a stream or a
// storage. Whoever receives a medium releases it with ReleaseStgMedium (ScopedStgMedium does that).
//
// The platform draws nothing for printers or other devices, so a FORMATETC names no target device: every
// format describes data for the screen.
#pragma once

#include <cstdint>
#include <span>

#include "platform/base/hresult.h"
#include "platform/com/unknown.h"
#include "platform/ole/clipboard_format.h"
#include "platform/ole/global_memory.h"
#include "platform/ole/stream.h"

// Aspects.
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

// Kinds of medium; a FORMATETC may name several at once. TYMED_FILE, TYMED_GDI, TYMED_MFPICT and
// TYMED_ENHMF have no medium in the platform: no data object can hold data in them.
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;
constexpr DWORD TYMED_GDI = 16;
constexpr DWORD TYMED_MFPICT = 32;
constexpr DWORD TYMED_ENHMF = 64;

// Directions of a format enumeration.
constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    DWORD dwAspect = DVASPECT_CONTENT;
    int32_t lindex = -1;  // the item of a format with several (a file's contents); -1 for all
    DWORD tymed = TYMED_NULL;
    friend bool operator==(const FORMATETC&, const FORMATETC&) = default;
};

// The member that `tymed` names holds the data; the others are null. With pUnkForRelease set, the data
// belongs to that object, and releasing the medium only releases it.
struct STGMEDIUM {
    DWORD tymed = TYMED_NULL;
    HGLOBAL hGlobal = nullptr;
    IStream* pstm = nullptr;
    IStorage* pstg = nullptr;
    IUnknown* pUnkForRelease = nullptr;
};

struct IAdviseSink;
struct IEnumSTATDATA;

struct IEnumFORMATETC : platform::Interface<IUnknown, "{00000103-0000-0000-C000-000000000046}"> {
    // Copies up to `count` formats into `formats`: S_OK when all were there, S_FALSE when fewer. `fetched`
    // may be null only when `count` is 1.
    virtual HRESULT Next(uint32_t count, FORMATETC* formats, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    // A second enumerator at the same place.
    virtual HRESULT Clone(IEnumFORMATETC** clone) = 0;
};

struct IDataObject : platform::Interface<IUnknown, "{0000010E-0000-0000-C000-000000000046}"> {
    // The data in a new medium that the caller releases.
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    // The data into a medium the caller provides.
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    // S_OK when GetData would give the format.
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
    // Stores data; with `release` the object takes the medium over and releases it.
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, bool release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) = 0;
};

namespace platform {

// Frees the data of a medium (or releases its pUnkForRelease instead) and leaves it TYMED_NULL.
void ReleaseStgMedium(STGMEDIUM* medium);

// A copy of a global memory block of the given format, allocated with `flags` (0: GMEM_MOVEABLE); null
// when the source is stale or memory runs out. Every format of the platform lives in global memory as
// plain bytes, so the format does not change how the copy is made.
HGLOBAL OleDuplicateData(HGLOBAL source, CLIPFORMAT format, uint32_t flags);

// An enumerator over copies of `formats`, in their order.
HRESULT CreateFormatEnumerator(std::span<const FORMATETC> formats, IEnumFORMATETC** enumerator);

// Owns one medium and releases it at the end of its scope; a medium a callee fills is received through
// Receive().
class ScopedStgMedium {
public:
    ScopedStgMedium() = default;
    ~ScopedStgMedium() { ReleaseStgMedium(&medium_); }
    ScopedStgMedium(const ScopedStgMedium&) = delete;
    ScopedStgMedium& operator=(const ScopedStgMedium&) = delete;

    const STGMEDIUM& get() const { return medium_; }
    // Releases what was held and answers the medium for a callee to fill.
    [[nodiscard]] STGMEDIUM* Receive() {
        ReleaseStgMedium(&medium_);
        return &medium_;
    }

private:
    STGMEDIUM medium_;
};

}  // namespace platform
