// The browser's cache of fetched pages, in the shape of the system's URL cache: one entry per address
// whose page the browser kept, so that a later load may take it from disk instead of the server. It is
// the user's cache, shared by every browser window of the process: the browser adds each page it fetches
// over HTTP, and a client looks an address up or deletes its entry. Tests install a cache of their own.
//
// An entry can be locked, as a file that a reader holds open: deleting a locked entry fails with
// ERROR_ACCESS_DENIED and marks it, and it goes when the last lock is released. A marked entry is no
// longer found.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/hresult.h"

namespace platform {

struct UrlCacheEntryInfo {
    std::u16string sourceUrl;
};

class UrlCache {
public:
    // Keeps the page of the address (its fragment is not part of the key).
    void Add(std::u16string_view url);
    bool Find(std::u16string_view url, UrlCacheEntryInfo* info) const;
    // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, or ERROR_ACCESS_DENIED for a locked entry (now marked).
    DWORD Delete(std::u16string_view url);
    void Lock(std::u16string_view url);
    void Unlock(std::u16string_view url);
    size_t Count() const;
    void Clear();

private:
    struct Entry {
        int locks = 0;
        bool deletePending = false;
    };

    mutable std::mutex mutex_;
    std::map<std::u16string, Entry, std::less<>> entries_;
};

UrlCache& CurrentUrlCache();
void SetCurrentUrlCache(UrlCache* cache);  // nullptr restores the process's own cache

class ScopedUrlCache {
public:
    explicit ScopedUrlCache(UrlCache& cache) { SetCurrentUrlCache(&cache); }
    ~ScopedUrlCache() { SetCurrentUrlCache(nullptr); }
    ScopedUrlCache(const ScopedUrlCache&) = delete;
    ScopedUrlCache& operator=(const ScopedUrlCache&) = delete;
};

// The calls on the current cache. Each answers false with the reason in the last error:
// ERROR_FILE_NOT_FOUND for an address without an entry, ERROR_ACCESS_DENIED for a locked one.
// `info` may be null when only the entry's presence matters.
bool GetUrlCacheEntryInfo(std::u16string_view url, UrlCacheEntryInfo* info);
bool DeleteUrlCacheEntry(std::u16string_view url);

}  // namespace platform
