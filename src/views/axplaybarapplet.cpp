/*
 * Holds back the posting of one applet's edits until a playbar method needs them.
 * SetAppletToDelayPost stores that applet in a file-wide pointer, DoInvokeMethod settles its edits
 * before the base class runs the method, and DoSetAppletActive posts them when the playbar gives
 * way to a different applet. The pointer does not own its applet, so a dying applet must be taken
 * out through ForgetAppletToDelayPost.
 */
#include "views/axplaybarapplet.h"

#include <array>

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"

namespace {

// Task methods that always need the remembered applet's edits first.
constexpr std::array<std::u16string_view, 5> kPostFirstMethods = {u"NavigateNext", u"NavigatePrev",
                                                                  u"FinishTask", u"PauseTask", u"SubmitTask"};

// The remembered applet. The client runs on the browser's user-interface thread only, so no lock.
CKXAxApplet* g_pAppletToDelayPost = nullptr;

bool IsPostFirstMethod(std::u16string_view method) {
    for (std::u16string_view candidate : kPostFirstMethods) {
        if (candidate == method) return true;
    }
    return false;
}

}  // namespace

CKXAxPlaybarApplet::CKXAxPlaybarApplet(CKXAxApp& app) : CKXAxApplet(app, kPlaybarApplet) {}

CKXAxPlaybarApplet::~CKXAxPlaybarApplet() { m_postFirstMap.Reset(); }

CKXAxApplet* CKXAxPlaybarApplet::GetAppletToDelayPost() { return g_pAppletToDelayPost; }

// The comparison matters: the death of some other applet must not cancel a post that is still
// waiting.
void CKXAxPlaybarApplet::ForgetAppletToDelayPost(const CKXAxApplet* applet) {
    if (g_pAppletToDelayPost == applet) g_pAppletToDelayPost = nullptr;
}

void CKXAxPlaybarApplet::SetAppletToDelayPost(CKXAxApplet* applet) {
    g_pAppletToDelayPost = applet;
    if (applet) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxPlaybarApplet::SetAppletToDelayPost(pApplet=[%s])",
                 applet->GetTitle());
    } else {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxPlaybarApplet::SetAppletToDelayPost(pApplet=NULL)");
    }
}

void CKXAxPlaybarApplet::DoProcessObjectChildPropSet(CKXAxPropertySet& child) {
    // The post-first map is the playbar's own: the base applet would report it as an unknown child.
    if (child.GetType() != u"mpc") return CKXAxApplet::DoProcessObjectChildPropSet(child);
    std::u16string method;
    std::u16string value;
    CKXAxPropertySet::Position position;
    for (bool first = true; child.GetNextProperty(first, method, value, position); first = false) {
        // A value other than "0" or "1" adds no entry; a method without an entry neither posts nor
        // forgets the remembered applet.
        if (value == u"0" || value == u"1") m_postFirstMap.Set(method, value == u"1");
    }
}

// The fixed names post first, "CancelTask" drops the remembered applet without posting, and a
// mapped method posts on "1" or drops on "0". The fixed names are tested before the map, so an
// "mpc" entry cannot override them.
bool CKXAxPlaybarApplet::DoInvokeMethod(std::u16string_view method, CKXAxPropertySet& input) {
    CKXAxApplet* const remembered = g_pAppletToDelayPost;
    bool postFirst = false;
    bool forget = false;
    if (remembered) {
        if (IsPostFirstMethod(method)) {
            postFirst = true;
        } else if (method == u"CancelTask") {
            forget = true;
        } else if (const bool* flag = m_postFirstMap.Find(method)) {
            postFirst = *flag;
            forget = !*flag;
        }
    }

    if (postFirst) {
        if (!remembered->GetBusComp())
            KX_ASSERT_FAILED_MSG(
                u"The applet whose posting waits for the playbar has no business component.");
        if (remembered->SetActiveCtrlValue()) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxPlaybarApplet::DoInvokeMethod() SetActiveCtrlValue() on Applet %s",
                     remembered->GetTitle());
        } else {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxPlaybarApplet::DoInvokeMethod() SetActuveCtrlValue() on Applet %s failed",
                     remembered->GetTitle());
        }
        if (remembered->HasOpenFiles()) {
            // When the files cannot be closed the method is not run and the applet stays
            // remembered, so the next click tries again. The declined flag is reset on each way
            // out, so that it cannot affect a later call.
            if (!remembered->CloseFiles()) {
                m_bInvokeDeclined = false;
                return false;
            }
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"CKXAxPlaybarApplet::DoInvokeMethod() CloseFiles on Applet %s", remembered->GetTitle());
        }
        // PostChangeToBC runs only if NeedsPost asks for it. A failed post stops the task method
        // and keeps the applet remembered, because forget is set only further down.
        if (remembered->NeedsPost(u"", false) && !remembered->PostChangeToBC(false, u"", true)) {
            m_bInvokeDeclined = false;
            return false;
        }
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxPlaybarApplet::DoInvokeMethod() PostChangeToBC on Applet %s", remembered->GetTitle());
        forget = true;
    }

    const bool result = CKXAxApplet::DoInvokeMethod(method, input);
    // The flag is read here before it is reset below: a method that failed or was declined keeps
    // the applet remembered.
    if (result && forget && !m_bInvokeDeclined) g_pAppletToDelayPost = nullptr;
    m_bInvokeDeclined = false;
    return result;
}

bool CKXAxPlaybarApplet::DoSetAppletActive(bool bActive, CKXAxApplet* other) {
    CKXAxApplet* const remembered = g_pAppletToDelayPost;
    // Posts only when activity passes to an applet that is neither a playbar nor the remembered
    // one. Going back to the remembered applet sends nothing and leaves it remembered.
    if (!bActive && other && !other->IsPlaybarApplet() && remembered && remembered != other) {
        (void)remembered->PostChangeToBC(true, u"", false);
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                 u"CKXAxPlaybarApplet::DoSetAppletActive() invoked PostChangeToBC on Applet %s",
                 remembered->GetTitle());
        g_pAppletToDelayPost = nullptr;
    }
    return CKXAxApplet::DoSetAppletActive(bActive, other);
}
