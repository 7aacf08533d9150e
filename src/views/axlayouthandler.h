// CKXAxLayoutHandler: the application's front to the layout cache. A view layout is not loaded into the
// view frame directly: the view frame holds a frameset of hidden cache frames, one layout each, and the
// handler shows a layout by showing its frame (from memory when the frame still holds it) or by loading
// it into a frame. Every operation takes a layout type first and goes to the cache manager of that type;
// view layouts (1) and pages loaded into the cache (2) share the one view-layout cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/axapp.h"
#include "app/iaxlayouthandler.h"

class CKXAxLayoutCacheMgr;
struct IAxTimer;

// What the layout cache uses of the application: CKXAxApp, or a stand-in in tests.
class IAxLayoutApp {
public:
    // The window of the application's view frame, which holds the cache frameset; false without one.
    virtual bool GetViewFrame(IHTMLWindow2** window) = 0;
    // The view frame's name, as a form target.
    virtual std::u16string GetViewFrameName() const = 0;
    virtual std::u16string GetLayoutURL(int type, std::u16string_view name, std::u16string_view zone) = 0;
    virtual bool NavigateToURL(std::u16string_view url, IHTMLWindow2* window) = 0;
    // The address NavigateToURL loads for the URL: what the browser's URL cache keeps its page under.
    virtual std::u16string GetNavigationURL(std::u16string_view url) const = 0;
    virtual void SetBusy(bool busy) = 0;
    // A layout finished loading in its frame, or was shown again from the cache.
    virtual void OnLayoutLoaded(AxLayoutTypeEnum type, std::u16string_view name, IHTMLWindow2* frame) = 0;
    // A layout left its frame; `unload` tells that the frame's content went with it.
    virtual void OnLayoutUnloaded(AxLayoutTypeEnum type, std::u16string_view name, bool unload) = 0;
    // A GotoView runs on the asynchronous road while its layout is shown from the cache.
    virtual bool IsParallelLayoutLoad() const = 0;
    // The performance timer while performance hooks are on; null otherwise.
    virtual IAxTimer* GetPerfTimer() const = 0;

protected:
    ~IAxLayoutApp() = default;
};

class CKXAxLayoutHandler : public IAxLayoutHandler {
public:
    // The most hidden frames the cache uses. The size comes from the server, and every frame's rows name
    // every frame: a size of millions would take the client's memory and time.
    static constexpr int32_t kMaxCacheSize = 64;

    // A cache size below 1 or above kMaxCacheSize is reported and the nearest of the two is used. A missing
    // application is reported, and the handler is then left without a cache: every operation answers false,
    // 0 or nothing.
    CKXAxLayoutHandler(IAxLayoutApp* app, int32_t cacheSize);
    ~CKXAxLayoutHandler() override;
    CKXAxLayoutHandler(const CKXAxLayoutHandler&) = delete;
    CKXAxLayoutHandler& operator=(const CKXAxLayoutHandler&) = delete;

    IAxLayoutApp* GetApp() const { return m_pApp; }
    int32_t GetCacheSize() const { return m_cacheSize; }
    // The manager of a layout type (1 or 2); another type is reported and answers null.
    CKXAxLayoutCacheMgr* GetCacheManager(int type) const;

    int GetCacheSource(int type) override;
    int GetLayoutCacheSource(int type, std::u16string_view name) override;
    std::u16string GetActiveLayoutName(int type) override;
    int GetActiveLayoutState(int type) override;
    bool GetActiveLayoutFrame(int type, IHTMLWindow2** frame) override;
    bool IsPreloadDisabled(int type) override;
    bool PreloadLayout(int type, std::u16string_view name, int cacheId) override;
    bool IsLayoutPreloading(int type, std::u16string_view name) override;
    void ResetLayoutPreloaded(int type, std::u16string_view name, int cacheable) override;
    // The cache key argument of these operations (`extraInfo`, `frame`) plays no part: a layout's key is its
    // name.
    bool ShowLayout(int type, std::u16string_view name, const std::u16string* extraInfo) override;
    bool LoadPageInCache(int type, std::u16string_view url) override;
    bool SubmitForm(int type, IHTMLFormElement* form) override;
    void SetLayoutCacheable(int type, std::u16string_view name, IHTMLWindow2* frame, bool cacheable) override;
    void SetLayoutLoaded(int type, std::u16string_view name, IHTMLWindow2* frame, int loaded) override;
    // `keyChanged`: the view's layout address changed with its key, so the browser's copy of the new
    // address may be used; otherwise the layout comes from the server.
    bool RefreshLayout(int type, std::u16string_view viewName, IHTMLWindow2* frame, bool keyChanged) override;

private:
    bool Initialize(IAxLayoutApp* app, int32_t cacheSize);

    IAxLayoutApp* m_pApp = nullptr;
    std::vector<std::unique_ptr<CKXAxLayoutCacheMgr>> m_managers;
    int32_t m_cacheSize = 1;
};

// The layout handler of an application, for the application's client factory.
std::unique_ptr<IAxLayoutHandler> CreateLayoutHandler(CKXAxApp& app, int cacheSize);
