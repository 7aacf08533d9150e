// CKXCoDetect: the small control through which page script learns whether it runs in a given browser
// window and tab, and so whether a second window or tab is in use. The browser hands it a client site, from
// which it takes the handles of the top-level browser window and of the tab; script compares them with the
// handles it expects.
#pragma once

#include "foundation/typelib/ikxcodetect.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/ole_control.h"
#include "platform/ui/wintypes.h"

class CKXCoDetect final
    : public platform::ComObject<CKXCoDetect, platform::DispatchImpl<IKXCoDetect>, IOleObject> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // VARIANT_TRUE in `pbRet` when both texts equal the stored handles written as signed decimals.
    HRESULT CheckMultipleBrowser(const BSTR& BrowserHandle, const BSTR& TabHandle,
                                 VARIANT_BOOL* pbRet) override;

    // Takes the window handles from a site and keeps no reference to it; a null site changes nothing.
    HRESULT SetClientSite(IOleClientSite* site) override;
    // The control never keeps its site.
    HRESULT GetClientSite(IOleClientSite** site) override;

private:
    HWND m_hTopLevelBrowserWnd = nullptr;
    HWND m_hShellBrowserWnd = nullptr;
};
