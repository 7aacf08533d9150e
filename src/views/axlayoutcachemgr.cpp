/*
 * Keeps a fixed number of layouts in the frames of one frameset, so that a layout seen before can
 * come back by a change of row heights instead of a page load. ShowLayout finds an entry by its
 * key, lets the active one go, then either shows the found frame or picks a frame and navigates
 * it. The entries and m_activeIndex are the shared state, while the frames and documents are
 * looked up in the page again at each use. A load is only started here: the entry stays loading
 * and not cacheable until SetLayoutLoaded and SetLayoutCacheable are called with its name.
 */
#include "views/axlayoutcachemgr.h"

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxtimer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/kernel/last_error.h"
#include "platform/page/url_cache.h"
#include "views/axlayouthandler.h"

using platform::ComPtr;

namespace {

constexpr std::u16string_view kCacheFrameSetName = u"_zorcache";
// The layout name and key of pages loaded into the cache; each page's key gets its frame's index.
constexpr std::u16string_view kPageLayoutName = u"_Page";

// The local time in whole seconds as an OLE date (days since 1899-12-30).
double NowAsOleDate() {
    const platform::Clock& clock = platform::CurrentClock();
    const int64_t utcMs = clock.UnixTimeMs();
    const int64_t localMs = utcMs + int64_t{clock.UtcOffsetMinutes(utcMs)} * 60000;
    // Division truncates toward zero, so a negative remainder takes one second off to round down:
    // -1 ms gives second -1, not 0. A local time of 1970-01-02 12:00 is 129600 seconds, or 1.5
    // days, and yields 25570.5.
    const int64_t localSeconds = localMs / 1000 - (localMs % 1000 < 0 ? 1 : 0);
    constexpr double kUnixEpochAsOleDate = 25569.0;
    return kUnixEpochAsOleDate + static_cast<double>(localSeconds) / 86400.0;
}

// The rows are a comma-separated list with one height per frame: index 0 of 3 gives "*,0,0", and a
// single frame gives "*". The star takes all the space that the zero heights leave.
std::u16string FramesetRows(int32_t index, int32_t size) {
    std::u16string rows;
    for (int32_t i = 0; i < size; ++i) {
        if (i > 0) rows += u',';
        rows += i == index ? u'*' : u'0';
    }
    return rows;
}

// Timing is a side activity, so neither the call's result nor its output value affects the load
// being timed.
void TimeGotoView(IAxTimer* timer, std::u16string_view view, std::u16string_view stage) {
    int16_t ignored = 0;
    (void)timer->TimeGotoView(BSTR(view), BSTR(stage), &ignored);
}

}  // namespace

// ---- CKXAxLayoutCache ----

CKXAxLayoutCache::CKXAxLayoutCache(int32_t index, int32_t size)
    : m_frameName(u"_svf" + platform::Format(u"%d", index)),
      m_framesetRows(FramesetRows(index, size)),
      m_lastUse(NowAsOleDate()),
      m_index(index) {}

// Both flags are cleared because the frame is about to receive new content: it has not earned a
// reuse from memory, and a later clearing must blank it again. The load state is left alone;
// LoadLayout sets it.
void CKXAxLayoutCache::Assign(int32_t index, std::u16string_view layoutName, std::u16string_view cacheKey) {
    m_index = index;
    m_layoutName = layoutName;
    m_cacheKey = cacheKey;
    m_bCacheable = false;
    m_bBodyCleared = false;
}

// The index, frame name and rows stay, since they belong to the frame and not to its layout.
// m_bBodyCleared stays too: ClearCachedInfo sets it just before calling this, and losing it would
// make the next clearing blank the frame and report an unload a second time.
void CKXAxLayoutCache::Reset() {
    m_loadState = AxLayoutEmpty;
    m_bCacheable = false;
    m_bPreloaded = false;
    m_cacheKey.clear();
    m_layoutName.clear();
}

void CKXAxLayoutCache::Touch() { m_lastUse = NowAsOleDate(); }

// ---- CKXAxLayoutCacheMgr: set-up and lookups ----

CKXAxLayoutCacheMgr::CKXAxLayoutCacheMgr(CKXAxLayoutHandler* handler, int32_t size) {
    (void)CKXAxLayoutCacheMgr::Initialize(handler, size);
}

CKXAxLayoutCacheMgr::~CKXAxLayoutCacheMgr() = default;

// The constructor calls this with the class name, as an override in a derived class cannot be
// reached from there. After a success, later calls ignore their arguments; after a null handler or
// a size below 1 nothing has changed and the call can be repeated.
bool CKXAxLayoutCacheMgr::Initialize(CKXAxLayoutHandler* handler, int32_t size) {
    if (m_bInitialized) return true;
    if (!handler || size < 1) return false;
    m_pHandler = handler;
    m_size = size;
    m_cacheArray.reserve(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i)
        m_cacheArray.push_back(std::make_unique<CKXAxLayoutCache>(i, size));
    m_bInitialized = true;
    return true;
}

IAxLayoutApp* CKXAxLayoutCacheMgr::GetApp() const { return m_pHandler ? m_pHandler->GetApp() : nullptr; }

// The index -1, which stands for no active entry, yields null here, so GetActiveEntry needs no
// test of its own.
CKXAxLayoutCache* CKXAxLayoutCacheMgr::GetCacheEntry(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_cacheArray.size()) return nullptr;
    return m_cacheArray[static_cast<size_t>(index)].get();
}

// The base key is the plain name. Callers that look up a layout by name go through this function,
// so that an override changes the stored keys and the lookups together.
std::u16string CKXAxLayoutCacheMgr::MakeCacheKey(std::u16string_view name) { return std::u16string(name); }

// The base manager does not preload: this and the next two functions do nothing or answer false
// until a derived class overrides them.
void CKXAxLayoutCacheMgr::ResetLayoutPreloaded(std::u16string_view, bool) {}

bool CKXAxLayoutCacheMgr::IsLayoutPreloading(std::u16string_view) { return false; }

bool CKXAxLayoutCacheMgr::PreloadLayout(int32_t, std::u16string_view) { return false; }

// Being looked up counts as being used, even when the caller only asks for a state or sets a flag,
// and that delays the reuse of the frame. An emptied entry has an empty key, so an empty search
// key would match it; ShowLayout refuses empty names before it gets here.
CKXAxLayoutCache* CKXAxLayoutCacheMgr::FindCacheEntry(std::u16string_view key) {
    for (const std::unique_ptr<CKXAxLayoutCache>& entry : m_cacheArray) {
        if (entry->GetCacheKey() == key) {
            entry->Touch();
            return entry.get();
        }
    }
    return nullptr;
}

int32_t CKXAxLayoutCacheMgr::ChooseCacheLocation() const {
    if (m_cacheArray.empty()) {
        KX_ASSERT_FAILED_MSG(u"Cache Size is invalid.");
        return -1;
    }
    int32_t oldest = -1;
    // An empty frame is not cacheable and so is taken before any cacheable layout is given up.
    // When all are cacheable, the strict comparison leaves a tie to the lowest index: last uses of
    // 10, 5 and 5 choose index 1. Ties are realistic because times are kept in whole seconds.
    for (const std::unique_ptr<CKXAxLayoutCache>& entry : m_cacheArray) {
        if (!entry->m_bCacheable) return entry->m_index;
        if (oldest < 0 || entry->m_lastUse < GetCacheEntry(oldest)->m_lastUse) oldest = entry->m_index;
    }
    return oldest;
}

CKXAxLayoutCache* CKXAxLayoutCacheMgr::GetLayoutCache(std::u16string_view name, std::u16string_view key) {
    const int32_t index = ChooseCacheLocation();
    if (index < 0 || index >= m_size) {
        KX_ASSERT_FAILED_MSG(u"An invalid cache location was returned");
        return nullptr;
    }
    CKXAxLayoutCache* previous = GetCacheEntry(index);
    if (!previous) {
        KX_ASSERT_FAILED_MSG(u"Failed to retrieve a valid layout cache object.");
        return nullptr;
    }
    // The active entry must go through ClearActiveCache, which also resets m_activeIndex;
    // otherwise the index would go on naming an entry that is about to be replaced. From
    // ShowLayout this branch is not taken, as it has already let the active entry go.
    if (index == m_activeIndex) {
        ClearActiveCache();
    } else {
        ClearCachedInfo(previous, true);
    }
    // The clearing above empties the old entry's strings, so name and key must not be views into
    // that entry.
    auto entry = std::make_unique<CKXAxLayoutCache>(index, m_size);
    entry->m_layoutName = name;
    // A page loaded into frame 2 gets the key "_Page2" while its layout name stays "_Page", which
    // keeps pages in different frames apart in lookups.
    entry->m_cacheKey =
        key == kPageLayoutName ? platform::Format(u"%s%d", kPageLayoutName, index) : std::u16string(key);
    // This destroys the previous entry. Pointers to it that were obtained earlier, such as
    // `previous`, must not be used from here on.
    m_cacheArray[static_cast<size_t>(index)] = std::move(entry);
    return GetCacheEntry(index);
}

// ---- The page ----

ComPtr<IHTMLDocument2> CKXAxLayoutCacheMgr::GetViewFrameDocument() const {
    ComPtr<IHTMLDocument2> document;
    ComPtr<IHTMLWindow2> viewFrame;
    IAxLayoutApp* app = GetApp();
    if (app && app->GetViewFrame(viewFrame.Receive()) && viewFrame &&
        FAILED(viewFrame->get_document(document.Receive()))) {
        document.Reset();
    }
    return document;
}

// Null means that some step failed, from the view frame down to the element; callers cannot tell
// which.
ComPtr<IHTMLElement> CKXAxLayoutCacheMgr::GetCacheFrameSetElement() const {
    ComPtr<IHTMLElement> element;
    const ComPtr<IHTMLDocument2> document = GetViewFrameDocument();
    ComPtr<IHTMLElementCollection> all;
    if (!document || FAILED(document->get_all(all.Receive())) || !all) return element;
    ComPtr<IDispatch> item;
    if (SUCCEEDED(all->item(VARIANT(BSTR(kCacheFrameSetName)), VARIANT(), item.Receive())) && item)
        (void)platform::QueryInterfaceTo(item.Get(), &element);
    return element;
}

ComPtr<IHTMLWindow2> CKXAxLayoutCacheMgr::GetCacheFrameWindow(int32_t index) const {
    ComPtr<IHTMLWindow2> window;
    const ComPtr<IHTMLDocument2> document = GetViewFrameDocument();
    ComPtr<IHTMLFramesCollection2> frames;
    if (!document || FAILED(document->get_frames(frames.Receive())) || !frames) return window;
    // The frame is found by its position in the document and not by its name, so the frames must
    // stand in the same order as the entries. The variant's type is tested before its pointer is
    // read.
    VARIANT item;
    if (SUCCEEDED(frames->item(VARIANT(index), &item)) && item.vt() == VT_DISPATCH && item.pdispVal())
        (void)platform::QueryInterfaceTo(item.pdispVal(), &window);
    return window;
}

bool CKXAxLayoutCacheMgr::IsCacheAvailable() const {
    if (m_cacheArray.empty()) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_UICOMP, u"Cache Array has not been initialized.");
        return false;
    }
    // A missing element passes this test; an element with that name which is no frameset makes the
    // cache unavailable.
    const ComPtr<IHTMLElement> element = GetCacheFrameSetElement();
    ComPtr<IHTMLFrameSetElement> frameSet;
    if (element && (FAILED(element.As(&frameSet)) || !frameSet)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"The layout HTML frameset has not been initialized.");
        return false;
    }
    return m_bInitialized;
}

void CKXAxLayoutCacheMgr::ActivateLayoutFrame(const CKXAxLayoutCache& entry) {
    // The entry becomes the active one before the page is touched, so it counts as active even
    // when the frameset is missing or refuses the rows. Callers get no result and carry on.
    m_activeIndex = entry.m_index;
    const ComPtr<IHTMLElement> element = GetCacheFrameSetElement();
    ComPtr<IHTMLFrameSetElement> frameSet;
    if (!element || FAILED(element.As(&frameSet)) || !frameSet) {
        KX_ASSERT_FAILED_MSG(u"The layout frameset was not been created.QI failed");
        return;
    }
    // One assignment shows this frame and hides the others, so the previously shown frame needs no
    // step of its own.
    if (FAILED(frameSet->put_rows(BSTR(entry.m_framesetRows)))) {
        KX_TRACE(
            TRACE_ERROR, TRACE_AREA_UICOMP,
            u"Failed to set the HTML Rows '%s' for the framset, in ActivateLayoutFrame while activating the "
            u"layout for '%s'.",
            entry.m_framesetRows, entry.m_layoutName);
    }
}

// ---- Clearing ----

void CKXAxLayoutCacheMgr::ClearCachedInfo(CKXAxLayoutCache* entry, bool clearBody) {
    if (!entry) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_UICOMP, u"ClearCachedInfo was called with an empty cache object.");
        return;
    }
    // A frame that is already blank is skipped, which also keeps its unload from being reported
    // twice. Failing to reach the frame is only traced, and the entry is emptied all the same.
    if (clearBody && !entry->m_bBodyCleared) {
        const ComPtr<IHTMLWindow2> frame = GetCacheFrameWindow(entry->m_index);
        ComPtr<IHTMLDocument2> document;
        ComPtr<IHTMLElement> body;
        if (!frame || FAILED(frame->get_document(document.Receive())) || !document) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                     u"Query for the IHTMLDocument2 of the layout frame failed in ClearCachedInfo.");
        } else if (FAILED(document->get_body(body.Receive())) || !body) {
            KX_TRACE(
                TRACE_ERROR, TRACE_AREA_UICOMP,
                u"Query for the IHTMLElement of the layout frame document body failed in ClearCachedInfo.");
        } else {
            // The unload is reported here, before Reset below, because the report needs the layout
            // name that Reset erases. If the blanking fails, the flag stays false and a later
            // clearing tries again.
            entry->m_bBodyCleared = SUCCEEDED(body->put_innerHTML(BSTR(u"&nbsp;")));
            if (IAxLayoutApp* app = GetApp())
                app->OnLayoutUnloaded(static_cast<AxLayoutTypeEnum>(entry->m_layoutType), entry->m_layoutName,
                                      true);
        }
    }
    entry->Reset();
}

// The last argument of OnLayoutUnloaded tells the two cases apart: true from ClearCachedInfo,
// where the content goes, and false here, where a cacheable layout stays in its hidden frame. The
// entry object survives in both cases, so a caller's pointer to it stays valid, but no entry is
// active afterwards.
void CKXAxLayoutCacheMgr::ClearActiveCache() {
    if (m_activeIndex < 0) {
        KX_ASSERT_FAILED_MSG(u"Incorrect call to ClearActiveCache when no activelayout exists.");
        return;
    }
    CKXAxLayoutCache* active = GetActiveEntry();
    if (!active) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"An active cache object was not found in the call to ClearActiveCache.");
    } else if (!active->m_bCacheable) {
        ClearCachedInfo(active, true);
    } else if (IAxLayoutApp* app = GetApp()) {
        app->OnLayoutUnloaded(static_cast<AxLayoutTypeEnum>(active->m_layoutType), active->m_layoutName,
                              false);
    }
    m_activeIndex = -1;
}

// ---- The browser's URL cache ----

std::u16string CKXAxLayoutCacheMgr::CachedURL(std::u16string_view url) const {
    // The layout's page was loaded with the session's parameters added, and is kept under that address.
    const IAxLayoutApp* app = GetApp();
    return app ? app->GetNavigationURL(url) : std::u16string(url);
}

bool CKXAxLayoutCacheMgr::IsUrlInBrowserCache(std::u16string_view url) const {
    // While preloading is disabled the browser's cache counts as empty. DeleteFromBrowserCache
    // then returns without deleting, and LoadLayout records the server as the source.
    if (m_bPreloadDisabled) return false;
    return platform::GetUrlCacheEntryInfo(CachedURL(url), nullptr);
}

void CKXAxLayoutCacheMgr::DeleteFromBrowserCache(std::u16string_view url) const {
    if (!IsUrlInBrowserCache(url) || platform::DeleteUrlCacheEntry(CachedURL(url))) return;
    // The error code is read straight after the failed deletion, before another call can overwrite
    // it. An entry that vanished between the check and the deletion is no error and stays silent.
    const DWORD error = platform::GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        KX_ASSERT_FAILED_MSG(u"The cached file is locked or in use. It is marked to delete.");
    } else if (error != ERROR_FILE_NOT_FOUND) {
        KX_ASSERT_FAILED_MSG(u"Error to delete cached file.");
    }
}

// ---- State ----

int32_t CKXAxLayoutCacheMgr::GetActiveLayoutState() const {
    const CKXAxLayoutCache* active = GetActiveEntry();
    return active ? active->m_loadState : AxLayoutEmpty;
}

bool CKXAxLayoutCacheMgr::GetActiveLayoutName(std::u16string& name) const {
    const CKXAxLayoutCache* active = GetActiveEntry();
    if (!active) return false;
    name = active->m_layoutName;
    return true;
}

int32_t CKXAxLayoutCacheMgr::GetLayoutCacheSource(std::u16string_view name) {
    // Holding the key is enough here: an entry that is still loading or not cacheable also answers
    // AxLayoutFromMemory, although ShowLayout would load it again.
    if (FindCacheEntry(MakeCacheKey(name))) return AxLayoutFromMemory;
    return IsUrlInBrowserCache(GetLayoutURL(name)) ? AxLayoutFromDisk : AxLayoutNotCached;
}

// ShowLayout shows a frame from memory on this flag alone, whatever the load state. Assign and
// RefreshLayout switch it off, so it has to be set again after each of them. A name without an
// entry is ignored.
void CKXAxLayoutCacheMgr::SetLayoutCacheable(std::u16string_view name, bool cacheable) {
    if (CKXAxLayoutCache* entry = FindCacheEntry(MakeCacheKey(name))) {
        entry->m_bCacheable = cacheable;
        entry->m_layoutName = name;
    }
}

void CKXAxLayoutCacheMgr::SetLayoutLoaded(std::u16string_view name, bool loaded) {
    if (CKXAxLayoutCache* entry = FindCacheEntry(MakeCacheKey(name)))
        entry->m_loadState = loaded ? AxLayoutLoaded : AxLayoutEmpty;
}

// ---- Showing, refreshing and loading ----

bool CKXAxLayoutCacheMgr::ShowLayout(std::u16string_view name) {
    // There are three ways through: the layout is already active, its frame still holds it, or it
    // needs a load. The first two end in ShowFromMemory when the entry is cacheable.
    if (!IsCacheAvailable()) return false;
    if (name.empty()) {
        KX_ASSERT_FAILED_MSG(u"Cannot show the layout as the layout name was empty.");
        return false;
    }
    IAxLayoutApp* app = GetApp();
    app->SetBusy(true);
    const std::u16string key = MakeCacheKey(name);
    CKXAxLayoutCache* active = GetActiveEntry();

    if (active && active->GetCacheKey() == key) {
        // The layout is the one shown.
        if (active->m_loadState == AxLayoutLoading) {
            app->SetBusy(false);
            // A repeated request for a layout that is still loading leaves that load to finish,
            // unless the application loads layouts in parallel or the entry is cacheable.
            if (!app->IsParallelLayoutLoad() && !active->m_bCacheable) return true;
        }
        if (active->m_bCacheable) return ShowFromMemory(*active);
        // The entry is not cacheable here, so this empties it and leaves no active entry. `active`
        // still points to it, Assign restores the name and key that later lookups need, and
        // ActivateLayoutFrame makes it active again.
        ClearActiveCache();
        active->Assign(active->m_index, name, key);
        ActivateLayoutFrame(*active);
        // Asking again for the layout on show means a reload, so the browser's own copy is not
        // used; a switch from another layout, below, allows it.
        return LoadLayout(*active, name, false);
    }

    // For example, with three frames and a cacheable "A" active in frame 0, showing "B" for the
    // first time keeps A's frame, picks frame 1, sets the rows to "0,*,0" and loads there. Showing
    // "A" again finds its entry and only sets "*,0,0".
    CKXAxLayoutCache* found = FindCacheEntry(key);
    if (active) ClearActiveCache();
    if (found && found->m_bCacheable) return ShowFromMemory(*found);
    CKXAxLayoutCache* entry = found;
    // A layout that has an entry but is not cacheable is loaded into that same frame. A second
    // entry with the same key would be hidden from FindCacheEntry, which returns the first match.
    if (entry) {
        ClearCachedInfo(entry, true);
        entry->Assign(entry->m_index, name, key);
    } else {
        entry = GetLayoutCache(name, key);
        if (!entry) return false;
    }
    ActivateLayoutFrame(*entry);
    return LoadLayout(*entry, name, true);
}

bool CKXAxLayoutCacheMgr::ShowFromMemory(CKXAxLayoutCache& entry) {
    ActivateLayoutFrame(entry);
    const ComPtr<IHTMLWindow2> frame = GetCacheFrameWindow(entry.m_index);
    if (!frame) {
        KX_ASSERT_FAILED_MSG(u"Unable to retrieve the the IHTMLWindow2 pointerfor the layout frame.");
        return false;
    }
    // The source is recorded before the application is told, so a handler that asks for it sees
    // the new value. No page loads in this case, so OnLayoutLoaded is called directly.
    m_cacheSource = AxLayoutFromMemory;
    GetApp()->OnLayoutLoaded(static_cast<AxLayoutTypeEnum>(entry.m_layoutType), entry.m_layoutName,
                             frame.Get());
    return true;
}

bool CKXAxLayoutCacheMgr::LoadLayout(CKXAxLayoutCache& entry, std::u16string_view name,
                                     bool allowBrowserCopy) {
    const ComPtr<IHTMLWindow2> frame = GetCacheFrameWindow(entry.m_index);
    if (!frame) {
        KX_ASSERT_FAILED_MSG(u"Unable to retrieve the the IHTMLWindow2 pointerfor the layout frame.");
        return false;
    }
    // The state is set before the navigation starts, so a completion reported in the meantime is
    // not overwritten.
    entry.m_loadState = AxLayoutLoading;
    entry.m_layoutType = AxLayoutTypeViewE;
    IAxLayoutApp* app = GetApp();
    if (IAxTimer* timer = app->GetPerfTimer()) {
        TimeGotoView(timer, name, u"Call GetViewLayout");
        BSTR frameName;
        (void)frame->get_name(&frameName);
        (void)timer->AddGotoViewFrame(frameName, BSTR(name));
    }
    std::u16string url = GetLayoutURL(name);
    if (allowBrowserCopy) {
        // The browser's cache is asked before navigating, because the load itself may put the page
        // there.
        m_cacheSource = IsUrlInBrowserCache(url) ? AxLayoutFromDisk : AxLayoutFromServer;
    } else {
        // The deletion comes before the parameter is added, since the cached copy is kept under
        // the address without it.
        DeleteFromBrowserCache(url);
        if (app->IsParallelLayoutLoad()) {
            m_cacheSource = AxLayoutFromServer;
            CKXAxUtil::AddURLParam(url, u"NC", u"1", false);
        } else {
            // The deletion can fail, for instance on a locked file. The cache is therefore asked
            // again, and a copy that is still there counts as the source.
            m_cacheSource = IsUrlInBrowserCache(url) ? AxLayoutFromDisk : AxLayoutFromServer;
        }
    }
    // The frame reports its load through the page; the navigation's own answer changes nothing here.
    (void)app->NavigateToURL(url, frame.Get());
    return true;
}

bool CKXAxLayoutCacheMgr::RefreshLayout(std::u16string_view name, bool allowBrowserCopy) {
    CKXAxLayoutCache* entry = FindCacheEntry(MakeCacheKey(name));
    // Only the active entry can be refreshed, because the reload goes into the frame on show. The
    // lookup has already renewed the entry's last use, even when the request is refused.
    if (!entry || entry->m_index != m_activeIndex) {
        KX_ASSERT_FAILED_MSG(u"Cannot refresh the layout for a non-active viewor popup.");
        return false;
    }
    const ComPtr<IHTMLWindow2> frame = GetCacheFrameWindow(entry->m_index);
    if (!frame) {
        KX_ASSERT_FAILED_MSG(u"Query for the IHTMLWindow2 of the layout frame failed in RefreshLayout.");
        return false;
    }
    entry->m_loadState = AxLayoutLoading;
    // The frame's old content is being replaced, so it may not be shown from memory until the new
    // load is marked cacheable.
    entry->m_bCacheable = false;
    entry->m_layoutType = AxLayoutTypeViewE;
    std::u16string url = GetLayoutURL(name);
    if (allowBrowserCopy) {
        m_cacheSource = IsUrlInBrowserCache(url) ? AxLayoutFromDisk : AxLayoutFromServer;
    } else {
        DeleteFromBrowserCache(url);
        m_cacheSource = AxLayoutFromServer;
        CKXAxUtil::AddURLParam(url, u"NC", u"1", false);
    }
    IAxLayoutApp* app = GetApp();
    // The application is set busy only once the navigation has been accepted, whereas ShowLayout
    // does so before it starts.
    if (!app->NavigateToURL(url, frame.Get())) return false;
    app->SetBusy(true);
    if (IAxTimer* timer = app->GetPerfTimer()) TimeGotoView(timer, name, u"View Cache Ready");
    return true;
}

bool CKXAxLayoutCacheMgr::LoadPageInCache(std::u16string_view url) {
    IAxLayoutApp* app = GetApp();
    ComPtr<IHTMLWindow2> window;
    // The new entry starts empty and not cacheable, and its load state is not set here.
    // ChooseCacheLocation may therefore hand its frame to the next layout that needs one.
    if (IsCacheAvailable()) {
        CKXAxLayoutCache* entry = GetLayoutCache(kPageLayoutName, kPageLayoutName);
        if (!entry) return false;
        ActivateLayoutFrame(*entry);
        entry->m_layoutType = AxLayoutTypeViewPQE;
        window = GetCacheFrameWindow(entry->m_index);
        if (!window) {
            KX_ASSERT_FAILED_MSG(u"Unable to retrieve the IHTMLWindow2 pointerof the layout frame.");
            return false;
        }
    } else {
        (void)app->GetViewFrame(window.Receive());
    }
    return app->NavigateToURL(url, window.Get());
}

bool CKXAxLayoutCacheMgr::SubmitFormToCache(IHTMLFormElement* form) {
    if (!form) {
        KX_ASSERT_FAILED_MSG(
            u"Unable to retrieve the IHTMLFormElement pointer for the form that is being submitted.");
        return false;
    }
    IAxLayoutApp* app = GetApp();
    ComPtr<IHTMLWindow2> viewFrame;
    ComPtr<IHTMLDocument2> document;
    if (app->GetViewFrame(viewFrame.Receive()) && viewFrame &&
        (FAILED(viewFrame->get_document(document.Receive())) || !document)) {
        KX_ASSERT_FAILED_MSG(
            u"Failed to retrieve the IHTMLDocument2 pointer for the layout container document object");
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"Error while getting the IHTMLDocument2 interface of the View Frame.");
        return false;
    }
    std::u16string target;
    // Without a view frame the document is null and the active entry's frame is the only possible
    // target. A document that could not be read from an existing view frame has already ended the
    // call above.
    if (!document || IsCacheAvailable()) {
        CKXAxLayoutCache* active = GetActiveEntry();
        if (!active) {
            KX_ASSERT_FAILED_MSG(u"There is no active layout cache to submit the HTML form.");
            return false;
        }
        // The frame's layout goes: what the submit brings back is no cached layout.
        ClearCachedInfo(active, false);
        target = active->m_frameName;
    } else {
        target = app->GetViewFrameName();
    }
    // The target must be in place before the submit, and if setting it fails the form is not sent.
    return SUCCEEDED(form->put_target(BSTR(target))) && SUCCEEDED(form->submit());
}
