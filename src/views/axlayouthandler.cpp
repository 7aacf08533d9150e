/*
 * Gives the application a layout handler that passes its calls on to a cache manager picked by
 * layout type. CreateLayoutHandler builds the handler together with the link the cache uses to
 * call back, so calls run from application to handler to manager, and return through the link.
 * Both accepted layout types lead to the same manager, held in a single slot. That slot is filled
 * only when initialisation succeeds, so the forwarding methods test the manager for null and
 * otherwise give a neutral answer such as false, an empty name or a not-cached value.
 */
#include "views/axlayouthandler.h"

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "views/axviewlytcachemgr.h"

namespace {

// The application as the layout cache sees it.
class LayoutAppLink final : public IAxLayoutApp {
public:
    explicit LayoutAppLink(CKXAxApp& app) : m_app(app) {}

    bool GetViewFrame(IHTMLWindow2** window) override { return m_app.GetViewFrame(window); }
    std::u16string GetViewFrameName() const override { return m_app.GetViewFrameName(); }
    std::u16string GetLayoutURL(int type, std::u16string_view name, std::u16string_view zone) override {
        return m_app.GetLayoutURL(type, name, zone);
    }
    bool NavigateToURL(std::u16string_view url, IHTMLWindow2* window) override {
        return m_app.NavigateToURL(url, window);
    }
    std::u16string GetNavigationURL(std::u16string_view url) const override {
        return m_app.GetNavigationURL(url);
    }
    void SetBusy(bool busy) override { m_app.SetBusy(busy); }
    // The application's own call takes a fourth text argument that this interface does not carry,
    // so it gets an empty one.
    void OnLayoutLoaded(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame) override {
        m_app.OnLayoutLoaded(type, name, frame, u"");
    }
    void OnLayoutUnloaded(AxLayoutTypeEnum type, std::u16string_view name, bool unload) override {
        m_app.OnLayoutUnloaded(type, name, unload);
    }
    bool IsParallelLayoutLoad() const override { return m_app.IsParallelLayoutLoad(); }
    // Null while performance hooks are off, so callers must test the answer before using it.
    IAxTimer* GetPerfTimer() const override {
        return m_app.IsPerfHooksEnabled() ? m_app.GetTimer() : nullptr;
    }

private:
    CKXAxApp& m_app;
};

// A handler over the application, holding the link it talks through (built before the handler).
class LayoutAppLinkHolder {
protected:
    explicit LayoutAppLinkHolder(CKXAxApp& app) : m_link(app) {}
    LayoutAppLink m_link;
};

// Base classes are constructed in the order listed, so the link exists before its address reaches
// the handler's constructor, and it is destroyed after the handler base. Swapping the two would
// hand over a member that is not yet constructed.
class AppLayoutHandler final : private LayoutAppLinkHolder, public CKXAxLayoutHandler {
public:
    AppLayoutHandler(CKXAxApp& app, int cacheSize)
        : LayoutAppLinkHolder(app), CKXAxLayoutHandler(&m_link, cacheSize) {}
};

}  // namespace

std::unique_ptr<IAxLayoutHandler> CreateLayoutHandler(CKXAxApp& app, int cacheSize) {
    return std::make_unique<AppLayoutHandler>(app, cacheSize);
}

CKXAxLayoutHandler::CKXAxLayoutHandler(IAxLayoutApp* app, int32_t cacheSize) {
    // The slot must exist before Initialize assigns to it. When Initialize fails it stays there
    // holding null, so GetCacheManager can still index it.
    m_managers.resize(1);
    if (!Initialize(app, cacheSize))
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"Error during construction of CKXAxLayoutHandler object.");
}

// Defined here because the header only declares the manager class, and destroying the unique_ptr
// elements needs the complete type.
CKXAxLayoutHandler::~CKXAxLayoutHandler() = default;

bool CKXAxLayoutHandler::Initialize(IAxLayoutApp* app, int32_t cacheSize) {
    if (!app) {
        KX_ASSERT_FAILED_MSG(u"Invalid application object passed in to the layout handler initialization.");
        return false;
    }
    m_pApp = app;
    if (cacheSize < 1 || cacheSize > kMaxCacheSize) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"Cache Size %d is invalid.", cacheSize);
        // The nearest bound replaces a bad size instead of failing the handler: 0 becomes 1, and
        // 100 becomes 64.
        cacheSize = cacheSize < 1 ? 1 : kMaxCacheSize;
    }
    m_cacheSize = cacheSize;
    auto manager = std::make_unique<CKXAxViewLytCacheMgr>(this, m_cacheSize);
    // A manager that fails here is destroyed on return and never reaches the slot, although m_pApp
    // and m_cacheSize are already set by then.
    if (!manager->Initialize(this, m_cacheSize)) return false;
    m_managers[0] = std::move(manager);
    return true;
}

// Two different answers are null: an unknown type, which is also reported, and a valid type whose
// manager was never installed.
CKXAxLayoutCacheMgr* CKXAxLayoutHandler::GetCacheManager(int type) const {
    if (type != AxLayoutTypeViewE && type != AxLayoutTypeViewPQE) {
        KX_ASSERT_FAILED_MSG(u"Invalid layout type.");
        return nullptr;
    }
    return m_managers[0].get();
}

int CKXAxLayoutHandler::GetCacheSource(int type) {
    const CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager ? manager->GetCacheSource() : AxLayoutNotCached;
}

int CKXAxLayoutHandler::GetLayoutCacheSource(int type, std::u16string_view name) {
    CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager ? manager->GetLayoutCacheSource(name) : AxLayoutNotCached;
}

std::u16string CKXAxLayoutHandler::GetActiveLayoutName(int type) {
    std::u16string name;
    // The manager's success result is dropped on purpose: the name starts empty, and whatever the
    // manager wrote to it is the answer.
    if (const CKXAxLayoutCacheMgr* manager = GetCacheManager(type)) (void)manager->GetActiveLayoutName(name);
    return name;
}

int CKXAxLayoutHandler::GetActiveLayoutState(int type) {
    const CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager ? manager->GetActiveLayoutState() : AxLayoutEmpty;
}

// The frame pointer must be valid, as it is cleared before anything else; a failed call therefore
// leaves null behind. An active window that cannot be copied out also counts as failure.
bool CKXAxLayoutHandler::GetActiveLayoutFrame(int type, IHTMLWindow2** frame) {
    *frame = nullptr;
    const CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    const platform::ComPtr<IHTMLWindow2> window = manager ? manager->GetActiveFrameWindow() : nullptr;
    return window && SUCCEEDED(window.CopyTo(frame));
}

bool CKXAxLayoutHandler::IsPreloadDisabled(int type) {
    const CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager && manager->IsPreloadDisabled();
}

bool CKXAxLayoutHandler::PreloadLayout(int type, std::u16string_view name, int cacheId) {
    CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    // The manager takes the cache id first and the name second, the reverse of this method's
    // order.
    return manager && manager->PreloadLayout(cacheId, name);
}

bool CKXAxLayoutHandler::IsLayoutPreloading(int type, std::u16string_view name) {
    CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager && manager->IsLayoutPreloading(name);
}

void CKXAxLayoutHandler::ResetLayoutPreloaded(int type, std::u16string_view name, int cacheable) {
    if (CKXAxLayoutCacheMgr* manager = GetCacheManager(type))
        manager->ResetLayoutPreloaded(name, cacheable != 0);
}

bool CKXAxLayoutHandler::ShowLayout(int type, std::u16string_view name, const std::u16string*) {
    CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager && manager->ShowLayout(name);
}

bool CKXAxLayoutHandler::LoadPageInCache(int type, std::u16string_view url) {
    CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager && manager->LoadPageInCache(url);
}

bool CKXAxLayoutHandler::SubmitForm(int type, IHTMLFormElement* form) {
    CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager && manager->SubmitFormToCache(form);
}

void CKXAxLayoutHandler::SetLayoutCacheable(int type, std::u16string_view name, IHTMLWindow2*,
                                            bool cacheable) {
    if (CKXAxLayoutCacheMgr* manager = GetCacheManager(type)) manager->SetLayoutCacheable(name, cacheable);
}

void CKXAxLayoutHandler::SetLayoutLoaded(int type, std::u16string_view name, IHTMLWindow2*, int loaded) {
    if (CKXAxLayoutCacheMgr* manager = GetCacheManager(type)) manager->SetLayoutLoaded(name, loaded != 0);
}

bool CKXAxLayoutHandler::RefreshLayout(int type, std::u16string_view viewName, IHTMLWindow2*,
                                       bool keyChanged) {
    CKXAxLayoutCacheMgr* manager = GetCacheManager(type);
    return manager && manager->RefreshLayout(viewName, keyChanged);
}
