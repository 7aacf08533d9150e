/*
 * Keeps cache entries in a map keyed by address without fragment, each lookup and change made
 * under the cache's mutex. Deletion has two stages for a locked entry: Delete marks it and the
 * last Unlock erases it. The free functions act on the installed cache, or on a process-wide one,
 * and turn failures into the last error.
 */
#include "platform/page/url_cache.h"

#include <atomic>

#include "platform/kernel/last_error.h"

namespace platform {
namespace {

// Not owned: an installed cache must outlive its use here.
std::atomic<UrlCache*> g_installedUrlCache{nullptr};

std::u16string_view WithoutFragment(std::u16string_view url) { return url.substr(0, url.find(u'#')); }

}  // namespace

void UrlCache::Add(std::u16string_view url) {
    std::lock_guard lock(mutex_);
    // A fresh copy replaces one that waits for its deletion.
    entries_.insert_or_assign(std::u16string(WithoutFragment(url)), Entry{});
}

// On failure `info` is left untouched; on success it receives the key, hence no fragment.
bool UrlCache::Find(std::u16string_view url, UrlCacheEntryInfo* info) const {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(WithoutFragment(url));
    if (entry == entries_.end() || entry->second.deletePending) return false;
    if (info) info->sourceUrl = entry->first;
    return true;
}

DWORD UrlCache::Delete(std::u16string_view url) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(WithoutFragment(url));
    if (entry == entries_.end() || entry->second.deletePending) return ERROR_FILE_NOT_FOUND;
    // With two locks held, Delete marks the entry, the first Unlock leaves one lock, and the
    // second erases it. Deleting it again meanwhile reports ERROR_FILE_NOT_FOUND.
    if (entry->second.locks > 0) {
        entry->second.deletePending = true;
        return ERROR_ACCESS_DENIED;
    }
    entries_.erase(entry);
    return ERROR_SUCCESS;
}

void UrlCache::Lock(std::u16string_view url) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(WithoutFragment(url));
    if (entry != entries_.end()) ++entry->second.locks;
}

void UrlCache::Unlock(std::u16string_view url) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(WithoutFragment(url));
    // An Unlock without a matching lock is ignored, so the count can't go below zero.
    if (entry == entries_.end() || entry->second.locks == 0) return;
    if (--entry->second.locks == 0 && entry->second.deletePending) entries_.erase(entry);
}

size_t UrlCache::Count() const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [url, entry] : entries_) {
        if (!entry.deletePending) ++count;
    }
    return count;
}

void UrlCache::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

UrlCache& CurrentUrlCache() {
    if (UrlCache* installed = g_installedUrlCache.load()) return *installed;
    // Built on the first call that finds no cache installed; C++ makes this initialization
    // thread-safe.
    static UrlCache process;
    return process;
}

void SetCurrentUrlCache(UrlCache* cache) { g_installedUrlCache.store(cache); }

bool GetUrlCacheEntryInfo(std::u16string_view url, UrlCacheEntryInfo* info) {
    if (CurrentUrlCache().Find(url, info)) return true;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

bool DeleteUrlCacheEntry(std::u16string_view url) {
    const DWORD error = CurrentUrlCache().Delete(url);
    if (error == ERROR_SUCCESS) return true;
    SetLastError(error);
    return false;
}

}  // namespace platform
