/*
 * Answers the OLE drag loop's two questions: whether the drag goes on, and which cursor to show.
 */
#include "lists/dropsrc.h"

#include "foundation/clccftrc.h"
#include "platform/ui/messages.h"

CKXDropSource::CKXDropSource() { KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropSource Constructor.\n"); }

CKXDropSource::~CKXDropSource() { KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropSource Destructor.\n"); }

HRESULT CKXDropSource::QueryContinueDrag(bool escapePressed, DWORD keyState) {
    // Tested before the button, so Escape cancels even when the button is already up.
    if (escapePressed) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropSource::QueryContinueDrag. Cancelled\n");
        return DRAGDROP_S_CANCEL;
    }
    if (keyState & MK_LBUTTON) return S_OK;
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDropSource::QueryContinueDrag. Released.\n");
    return DRAGDROP_S_DROP;
}

// Leaves the cursor to OLE's standard set for the effect.
HRESULT CKXDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }
