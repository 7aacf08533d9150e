// Streams: sequences of bytes that a party reads and writes through IStream without knowing where they
// live. The platform has two kinds: a stream over a global memory block, which grows the block as it is
// written, and a stream over a file that it creates itself. IStorage (structured storage, compound files)
// exists only as a kind of medium that data objects may pass on; the platform makes none.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/hresult.h"
#include "platform/com/unknown.h"
#include "platform/ole/global_memory.h"

// Seek origins.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// Stat flags; the platform's streams carry no name, so both answer the same.
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STGTY_STREAM = 2;

// Access modes a stream reports.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;

struct STATSTG {
    DWORD type = 0;
    uint64_t cbSize = 0;  // the stream's size in bytes
    DWORD grfMode = 0;
};

struct ISequentialStream : platform::Interface<IUnknown, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"> {
    // Reads up to `count` bytes at the seek position; fewer at the end of the stream (S_OK all the same).
    virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
};

struct IStream : platform::Interface<ISequentialStream, "{0000000C-0000-0000-C000-000000000046}"> {
    virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    // Reads `count` bytes (fewer at the end) from the seek position and writes them to `target` at its.
    virtual HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

struct IStorage : platform::Interface<IUnknown, "{0000000B-0000-0000-C000-000000000046}"> {};

namespace platform {

// A stream over `block` (null: a new empty moveable block of the stream's own), starting at its start
// with the block's size. Writing past the end grows the block. With `deleteOnRelease` the block is freed
// with the stream; otherwise it stays the caller's, who must keep it alive while the stream is used (a
// stream over a freed block answers STG_E_INVALIDHANDLE).
HRESULT CreateStreamOnHGlobal(HGLOBAL block, bool deleteOnRelease, IStream** stream);

// A stream for reading and writing over a file that it creates at `path` for the user alone. It never
// replaces or follows anything that is already there, a link included: an existing path answers
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), a missing folder HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND).
HRESULT CreateStreamOnNewFile(std::u16string_view path, IStream** stream);

// Reads `count` bytes from the seek position of `source` and writes them to `target`, as CopyTo does.
HRESULT CopyStream(IStream* source, IStream* target, uint64_t count, uint64_t* read, uint64_t* written);

}  // namespace platform
