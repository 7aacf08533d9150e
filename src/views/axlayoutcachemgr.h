// The layout cache: the hidden frames of the view frame's frameset "_zorcache", named "_svf0" to
// "_svf<n-1>", each holding one layout, of which one is shown at a time by rewriting the frameset's rows.
// CKXAxLayoutCache is one frame's entry; CKXAxLayoutCacheMgr owns the entries and shows, refreshes, loads
// and clears them, and the concrete manager of view layouts (CKXAxViewLytCacheMgr) adds preloading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/page/html_dom.h"

class CKXAxLayoutHandler;
class IAxLayoutApp;

// How the layout most recently shown or refreshed was obtained.
enum AxLayoutCacheSource : int32_t {
    AxLayoutNotCached = 0,
    AxLayoutFromMemory = 1,  // its frame still held it
    AxLayoutFromDisk = 2,    // the browser's URL cache held its address
    AxLayoutFromServer = 3,
};

// The load state of a cache entry.
enum AxLayoutLoadState : int32_t {
    AxLayoutEmpty = 0,
    AxLayoutLoading = 1,
    AxLayoutLoaded = 2,
};

// One hidden frame and the layout it holds. The manager reads and sets the fields directly; the entry
// keeps only the rules of its key.
class CKXAxLayoutCache {
public:
    // The entry of frame `index` of `size`: empty, last used now.
    CKXAxLayoutCache(int32_t index, int32_t size);

    // The key lookups compare with: the cache key, or the layout name while the key is empty.
    const std::u16string& GetCacheKey() const { return m_cacheKey.empty() ? m_layoutName : m_cacheKey; }
    // Gives the entry a layout; it is neither cacheable nor blanked yet.
    void Assign(int32_t index, std::u16string_view layoutName, std::u16string_view cacheKey);
    // Empty and unloaded, with nothing cached or preloaded.
    void Reset();
    void Touch();

    std::u16string m_frameName;     // "_svf" and the index: the frame's name, a form target
    std::u16string m_framesetRows;  // the frameset's rows that show this frame alone ("0,*,0")
    std::u16string m_cacheKey;
    std::u16string m_layoutName;
    double m_lastUse = 0;  // OLE date of the local time, in whole seconds
    int32_t m_index = 0;
    int32_t m_loadState = AxLayoutEmpty;
    int32_t m_layoutType = 0;  // AxLayoutTypeEnum: 1 for layouts, 2 for pages loaded into the cache
    bool m_bBodyCleared = false;
    bool m_bCacheable = false;  // the frame may be shown again from memory
    bool m_bPreloaded = false;  // loaded ahead of use
};

class CKXAxLayoutCacheMgr {
public:
    virtual ~CKXAxLayoutCacheMgr();
    CKXAxLayoutCacheMgr(const CKXAxLayoutCacheMgr&) = delete;
    CKXAxLayoutCacheMgr& operator=(const CKXAxLayoutCacheMgr&) = delete;

    // ---- Overridable operations ----

    virtual void ResetLayoutPreloaded(std::u16string_view name, bool cacheable);
    virtual std::u16string MakeCacheKey(std::u16string_view name);
    virtual std::u16string GetLayoutURL(std::u16string_view name) = 0;
    virtual bool IsLayoutPreloading(std::u16string_view name);
    // Creates the entries once; true at once when they exist.
    virtual bool Initialize(CKXAxLayoutHandler* handler, int32_t size);
    virtual bool PreloadLayout(int32_t frameIndex, std::u16string_view name);
    // Shows the layout's frame from memory, or loads the layout into a frame.
    virtual bool ShowLayout(std::u16string_view name);
    // Loads a page into a frame of its own, or into the view frame when there is no cache.
    virtual bool LoadPageInCache(std::u16string_view url);

    // ---- Operations of every manager ----

    int32_t GetCacheSource() const { return m_cacheSource; }
    // The load state of the shown entry; 0 when none is shown.
    int32_t GetActiveLayoutState() const;
    // The cache frame of the active entry; null when none is active.
    platform::ComPtr<IHTMLWindow2> GetActiveFrameWindow() const {
        return m_activeIndex < 0 ? nullptr : GetCacheFrameWindow(m_activeIndex);
    }
    // The layout name of the shown entry; false, `name` unchanged, when none is shown.
    bool GetActiveLayoutName(std::u16string& name) const;
    // 1 when an entry holds the layout, else 2 when its address is in the browser's URL cache, else 0.
    int32_t GetLayoutCacheSource(std::u16string_view name);
    bool IsPreloadDisabled() const { return m_bPreloadDisabled; }
    // Reloads the shown layout into its frame; `allowBrowserCopy` lets the browser's cached copy serve.
    bool RefreshLayout(std::u16string_view name, bool allowBrowserCopy);
    void SetLayoutCacheable(std::u16string_view name, bool cacheable);
    void SetLayoutLoaded(std::u16string_view name, bool loaded);
    // Submits the form into the shown frame (which gives up its cached layout), or into the view frame when
    // there is no cache.
    bool SubmitFormToCache(IHTMLFormElement* form);

    int32_t GetSize() const { return m_size; }
    int32_t GetActiveIndex() const { return m_activeIndex; }
    // The entry of a frame; null outside the cache.
    CKXAxLayoutCache* GetCacheEntry(int32_t index) const;

protected:
    // Creates the entries (the base Initialize). The handler creates managers only once it has an
    // application, which the operations then take for granted.
    CKXAxLayoutCacheMgr(CKXAxLayoutHandler* handler, int32_t size);

    IAxLayoutApp* GetApp() const;
    // The entry holding the key, in index order; its last use becomes now.
    CKXAxLayoutCache* FindCacheEntry(std::u16string_view key);
    // The frame to reuse: the first that is not cacheable, else the one used longest ago.
    int32_t ChooseCacheLocation() const;
    // A fresh entry in the reused frame, for the layout and key; null when none can be had.
    CKXAxLayoutCache* GetLayoutCache(std::u16string_view name, std::u16string_view key);
    // Shows the entry's frame alone.
    void ActivateLayoutFrame(const CKXAxLayoutCache& entry);
    // Empties the entry, blanking its frame first when `clearBody` and not blanked already.
    void ClearCachedInfo(CKXAxLayoutCache* entry, bool clearBody);
    // The shown entry leaves: a cacheable one keeps its frame, another is emptied.
    void ClearActiveCache();
    // The address the browser's URL cache keeps the page of a layout URL under.
    std::u16string CachedURL(std::u16string_view url) const;
    // Whether the browser's URL cache holds the address; false while preloading is disabled.
    bool IsUrlInBrowserCache(std::u16string_view url) const;
    // Removes the address from the browser's URL cache, reporting what stops it.
    void DeleteFromBrowserCache(std::u16string_view url) const;
    // The entries exist and the view frame's "_zorcache" (when it has one) is a frameset.
    bool IsCacheAvailable() const;
    platform::ComPtr<IHTMLWindow2> GetCacheFrameWindow(int32_t index) const;

    CKXAxLayoutHandler* m_pHandler = nullptr;
    std::vector<std::unique_ptr<CKXAxLayoutCache>> m_cacheArray;
    int32_t m_activeIndex = -1;
    int32_t m_size = 0;
    bool m_bPreloadDisabled = false;
    bool m_bInitialized = false;
    int32_t m_cacheSource = AxLayoutNotCached;

private:
    CKXAxLayoutCache* GetActiveEntry() const { return GetCacheEntry(m_activeIndex); }
    platform::ComPtr<IHTMLDocument2> GetViewFrameDocument() const;
    // The view frame document's first element named "_zorcache"; null when it has none.
    platform::ComPtr<IHTMLElement> GetCacheFrameSetElement() const;
    // Shows the entry's frame and tells the application that its layout is there.
    bool ShowFromMemory(CKXAxLayoutCache& entry);
    // Loads the entry's layout into its frame.
    bool LoadLayout(CKXAxLayoutCache& entry, std::u16string_view name, bool allowBrowserCopy);
};
