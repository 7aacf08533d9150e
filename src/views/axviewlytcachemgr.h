// CKXAxViewLytCacheMgr: the cache of view layouts, the one cache manager the layout handler creates. It
// keeps the base manager's rules for keys, showing, refreshing and page loading, and adds preloading: the
// page's script asks for a view layout to be loaded ahead of use into a given frame, so that a later
// GotoView finds it in memory. Only layouts whose address the browser's URL cache already holds are
// preloaded; other frames are emptied instead. The user switches preloading off with the registry value
// HKEY_CURRENT_USER\Software\Karvel\UI "DisableLayoutPreload" = "1".
#pragma once

#include <string>
#include <string_view>

#include "views/axlayoutcachemgr.h"

class CKXAxViewLytCacheMgr final : public CKXAxLayoutCacheMgr {
public:
    static constexpr std::u16string_view kSettingsKey = u"Software\\Karvel\\UI";
    static constexpr std::u16string_view kDisablePreloadValue = u"DisableLayoutPreload";

    CKXAxViewLytCacheMgr(CKXAxLayoutHandler* handler, int32_t size);

    // The preloaded entry of the layout has loaded (`cacheable`), or its frame was emptied.
    void ResetLayoutPreloaded(std::u16string_view name, bool cacheable) override;
    std::u16string GetLayoutURL(std::u16string_view name) override;
    // The layout's entry was preloaded and is still loading.
    bool IsLayoutPreloading(std::u16string_view name) override;
    // The entries, then the registry switch; a switch that cannot be read leaves preloading on.
    bool Initialize(CKXAxLayoutHandler* handler, int32_t size) override;
    bool PreloadLayout(int32_t frameIndex, std::u16string_view name) override;
};
