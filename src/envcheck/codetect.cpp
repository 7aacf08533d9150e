#include "envcheck/codetect.h"

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/format.h"
#include "platform/com/class_factory.h"

HRESULT CKXCoDetect::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoDetect>(iid, object);
}

HRESULT CKXCoDetect::CheckMultipleBrowser(const BSTR& BrowserHandle, const BSTR& TabHandle,
                                          VARIANT_BOOL* pbRet) {
    if (!pbRet) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *pbRet = VARIANT_FALSE;
    // Signed decimals of the whole handle, as the application reports them to the web engine: the same
    // text as "%ld" for every handle that fits in 32 bits.
    const std::u16string browser =
        platform::Format(u"%I64d", reinterpret_cast<intptr_t>(m_hTopLevelBrowserWnd));
    const std::u16string tab = platform::Format(u"%I64d", reinterpret_cast<intptr_t>(m_hShellBrowserWnd));
    if (BrowserHandle == browser && TabHandle == tab) *pbRet = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKXCoDetect::SetClientSite(IOleClientSite* site) {
    if (site) {
        m_hTopLevelBrowserWnd = CKXAxUtil::GetTopLevelBrowserHWND(site);
        m_hShellBrowserWnd = CKXAxUtil::GetShellBrowserHWND(site);
    }
    return S_OK;
}

HRESULT CKXCoDetect::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = nullptr;
    return S_OK;
}
