// Script shadows of the applets and business components: created in the page's view-shadow frame and
// counted until each has handed itself to its client object, so that the view's layout counts as loaded
// only when all of them are there.
#include "app/axapp.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"

bool CKXAxApp::CreateJSShadow(std::u16string_view name, std::u16string_view expression,
                              std::u16string_view shadowInfo) {
    // The shadow class's constructor, then the script files that define it.
    CKXAtlStringArray files;
    if (!CKXAxUtil::DecodeStringArray(shadowInfo, files) || files.GetCount() < 2) {
        KX_ASSERT_FAILED_MSG(u"Invalid shadow info in CKXAxApp::CreateJSShadow()!");
        return false;
    }
    platform::ComPtr<IHTMLDocument2> document;
    if (!m_spViewShadowFrame || FAILED(m_spViewShadowFrame->get_document(document.Receive())) || !document) {
        KX_ASSERT_FAILED_MSG(u"Failed to get View shadow doc in CKXAxApp::CreateJSShadow()!");
        return false;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::CreateJSShadow(): Creating shadow for %s!", name);

    // The constructor hands the shadow to the client object through its script face.
    const std::u16string script = u"try { window." + std::u16string(name) + u"_Shadow = new " +
                                  files.GetAt(0) + u" (" + std::u16string(expression) + u") } catch (e) { " +
                                  std::u16string(expression) + u".shadow = null; } ";
    files.RemoveAt(0);

    ++m_pendingViewShadowCnt;
    const bool loading = CKXAxUtil::LoadJSFiles(document.Get(), script, files);
    if (!loading) --m_pendingViewShadowCnt;
    return loading;
}

void CKXAxApp::SetShadowLoaded() {
    if (m_pendingViewShadowCnt <= 0) {
        KX_ASSERT_FAILED_MSG(u"No pending shadow to clear in CKXAxApp::SetShadowLoaded()!");
        return;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApp::SetShadowLoaded(): Shadow created successfully!");
    if (--m_pendingViewShadowCnt > 0) return;
    m_bHasViewShadow = true;
    (void)UpdateOnloadState();
}
