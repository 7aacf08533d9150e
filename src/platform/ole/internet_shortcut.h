// The internet shortcut: the shell's object for a ".url" file that opens a web address. It is created by
// class id, takes its address through IUniformResourceLocatorW and writes its file through
// IPersistStream. The file is text of our own form, the address percent-encoded to ASCII so that it reads
// the same in every code page:
//
//     [InternetShortcut] CR LF
//     URL=<address> CR LF
#pragma once

#include <cstdint>

#include "platform/base/hresult.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/ole/stream.h"

inline constexpr CLSID CLSID_InternetShortcut = platform::MakeGuid("{FBF23B40-E3F0-101B-8488-00AA003E56F8}");

// SetURL flags: an address without a scheme gets "http://" with either.
constexpr DWORD IURL_SETURL_FL_GUESS_PROTOCOL = 0x0001;
constexpr DWORD IURL_SETURL_FL_USE_DEFAULT_PROTOCOL = 0x0002;

struct IUniformResourceLocatorW : platform::Interface<IUnknown, "{CABB0DA0-DA57-11CF-9974-0020AFD79762}"> {
    // A null address clears it. An address holding a line break is refused with E_INVALIDARG: it would
    // write lines of its own into the file.
    virtual HRESULT SetURL(const char16_t* url, DWORD flags) = 0;
};

struct IPersist : platform::Interface<IUnknown, "{0000010C-0000-0000-C000-000000000046}"> {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStream : platform::Interface<IPersist, "{00000109-0000-0000-C000-000000000046}"> {
    // S_OK when changed since it was last saved with its dirty flag cleared, else S_FALSE.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
    // The number of bytes Save writes.
    virtual HRESULT GetSizeMax(uint64_t* size) = 0;
};

namespace platform {

// Makes the internet shortcut creatable by its class id (CoCreateInstance).
void RegisterInternetShortcutClass();

}  // namespace platform
