/*
 * Loads view layouts into cache frames ahead of use and tracks how far each has come. Initialize
 * reads the user's switch once; PreloadLayout then claims a frame's entry under the layout's key
 * and either navigates the frame or empties it. The entry's preloaded mark and load state carry
 * the progress: IsLayoutPreloading reads them by key, and ResetLayoutPreloaded clears the mark.
 * Initialize has to come before PreloadLayout, which depends on the base manager's size and
 * entries as well as the switch.
 */
#include "views/axviewlytcachemgr.h"

#include <array>
#include <cstdint>

#include "foundation/axutil.h"
#include "foundation/clccftrc.h"
#include "platform/registry/registry.h"
#include "views/axlayouthandler.h"

namespace {

// Whether the user's registry switches preloading off: the value reads, within 16 wide characters
// (terminator included), as exactly "1".
bool IsPreloadSwitchedOff() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CKXAxViewLytCacheMgr::kSettingsKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    std::array<uint8_t, 32> buffer{};
    DWORD size = static_cast<DWORD>(buffer.size());
    // Size goes in as the buffer's 32 bytes and comes back as the bytes stored. Longer data fails
    // with ERROR_MORE_DATA and so counts as not switched off.
    const LSTATUS status =
        RegQueryValueExW(key, CKXAxViewLytCacheMgr::kDisablePreloadValue, nullptr, buffer.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    std::u16string text;
    // Joins byte pairs, low byte first: 31 00 00 00 (hex) gives "1", then the terminator ends the
    // loop. An odd last byte is dropped.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
        if (c == u'\0') break;
        text.push_back(c);
    }
    return text == u"1";
}

}  // namespace

CKXAxViewLytCacheMgr::CKXAxViewLytCacheMgr(CKXAxLayoutHandler* handler, int32_t size)
    : CKXAxLayoutCacheMgr(handler, size) {}

bool CKXAxViewLytCacheMgr::Initialize(CKXAxLayoutHandler* handler, int32_t size) {
    if (!CKXAxLayoutCacheMgr::Initialize(handler, size)) return false;
    // Read only here, so a registry change takes effect at the next Initialize.
    m_bPreloadDisabled = IsPreloadSwitchedOff();
    return true;
}

std::u16string CKXAxViewLytCacheMgr::GetLayoutURL(std::u16string_view name) {
    return GetApp()->GetLayoutURL(AxLayoutTypeViewE, name, u"");
}

bool CKXAxViewLytCacheMgr::IsLayoutPreloading(std::u16string_view name) {
    const CKXAxLayoutCache* entry = FindCacheEntry(MakeCacheKey(name));
    return entry && entry->m_bPreloaded && entry->m_loadState == AxLayoutLoading;
}

void CKXAxViewLytCacheMgr::ResetLayoutPreloaded(std::u16string_view name, bool cacheable) {
    // Without an entry under this key nothing happens; the load state is left as it was.
    if (CKXAxLayoutCache* entry = FindCacheEntry(MakeCacheKey(name))) {
        entry->m_bPreloaded = false;
        entry->m_bCacheable = cacheable;
    }
}

bool CKXAxViewLytCacheMgr::PreloadLayout(int32_t frameIndex, std::u16string_view name) {
    if (!IsCacheAvailable()) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_UICOMP,
                 u"Cannot preload the layout for '%s' as the HTML frameset has not been initialized.", name);
        return false;
    }
    // Frame indexes count from zero: with m_size 5, 0 to 4 pass.
    if (frameIndex < 0 || frameIndex >= m_size) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"Cannot preload layout into HTML Frame Id '%d'.",
                 frameIndex);
        return false;
    }
    if (name.empty()) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"Layout name is required for preloading layouts.");
        return false;
    }
    CKXAxLayoutCache* entry = GetCacheEntry(frameIndex);
    if (!entry) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"Unable to retrieve the layout cache object for '%s' during PreloadLayout.", name);
        return false;
    }
    // The frame now belongs to the preloaded layout: it is found by that layout's key, and no longer
    // by the key of the layout it held, which a GotoView would otherwise show from this frame.
    entry->Assign(entry->m_index, name, MakeCacheKey(name));
    entry->m_bPreloaded = true;
    entry->m_layoutType = AxLayoutTypeViewE;
    const std::u16string url = GetLayoutURL(name);
    const platform::ComPtr<IHTMLWindow2> frame = GetCacheFrameWindow(entry->m_index);
    if (!frame) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP,
                 u"Query for the IHTMLWindow2 of the layout frame failed in PreloadLayout.");
        return false;
    }
    if (!m_bPreloadDisabled && IsUrlInBrowserCache(url)) {
        // IsLayoutPreloading needs this state as well as the mark set above.
        entry->m_loadState = AxLayoutLoading;
        (void)GetApp()->NavigateToURL(url, frame.Get());
    } else {
        // Preloading never asks the server: the frame is emptied instead.
        (void)CKXAxUtil::ReplaceLocation(u"javascript:''", frame.Get());
        ResetLayoutPreloaded(name, false);
    }
    // An emptied frame also counts as success; false means that a check or lookup above failed.
    return true;
}
