// The layout handler of the view layer as the application sees it: the cache of view and popup layouts
// in the page's cache frames. Layout types are AxLayoutTypeEnum values (1 view layout, 2 standard-
// interactivity view layout); cache sources are 0 not cached, 1 memory, 2 disk, 3 server; load states
// are 0 none, 1 loading, 2 loaded, 3 reloading. The application creates it for the object-info child
// "ncm" through IAxClientFactory.
#pragma once

#include <string>
#include <string_view>

struct IHTMLFormElement;
struct IHTMLWindow2;

class IAxLayoutHandler {
public:
    virtual ~IAxLayoutHandler() = default;

    // How the last shown layout of the type was obtained.
    virtual int GetCacheSource(int type) = 0;
    // 1 when a cache frame holds the layout, 2 when its URL is in the browser's URL cache, 0 otherwise.
    virtual int GetLayoutCacheSource(int type, std::u16string_view name) = 0;
    // The layout name of the active cache entry; empty when none.
    virtual std::u16string GetActiveLayoutName(int type) = 0;
    // The load state of the active cache entry; 0 when none is active.
    virtual int GetActiveLayoutState(int type) = 0;
    // The cache frame the active entry's layout shows or loads in; false, with null, when none is active.
    virtual bool GetActiveLayoutFrame(int type, IHTMLWindow2** frame) = 0;
    virtual bool IsPreloadDisabled(int type) = 0;
    virtual bool PreloadLayout(int type, std::u16string_view name, int cacheId) = 0;
    virtual bool IsLayoutPreloading(int type, std::u16string_view name) = 0;
    virtual void ResetLayoutPreloaded(int type, std::u16string_view name, int cacheable) = 0;
    // Shows the layout from its cache frame or starts loading it; `extraInfo` may be null.
    virtual bool ShowLayout(int type, std::u16string_view name, const std::u16string* extraInfo) = 0;
    virtual bool LoadPageInCache(int type, std::u16string_view url) = 0;
    virtual bool SubmitForm(int type, IHTMLFormElement* form) = 0;
    virtual void SetLayoutCacheable(int type, std::u16string_view name, IHTMLWindow2* frame,
                                    bool cacheable) = 0;
    virtual void SetLayoutLoaded(int type, std::u16string_view name, IHTMLWindow2* frame, int loaded) = 0;
    // Reloads the view's layout; `keyChanged` tells that the view's layout-cache key changed.
    virtual bool RefreshLayout(int type, std::u16string_view viewName, IHTMLWindow2* frame,
                               bool keyChanged) = 0;
};
