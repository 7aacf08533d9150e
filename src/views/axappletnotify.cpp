// The applet's sink: what each notification of the business component does to the applet. Most only mark
// the applet for the refresh that follows the reply; a few act at once.
#include "app/axapp.h"
#include "busdata/axbusobj.h"
#include "foundation/axutil.h"
#include "views/axapplet.h"
#include "views/axview.h"

// Turns the business component's notifications into two marks, m_bDataDirty and m_bButtonsDirty,
// and into direct calls on the applet. m_bEnabled, which CKXAxApplet::SetEnableUIUpdate switches,
// mutes many handlers, but workset row changes, generic notifications, progress and state changes
// pass even while it is false. Some handlers delegate to a sibling and so share its test. The two
// requests for a whole new page meet in RefreshPage, which hands an address to the application.
void CKXAxAppletNotify::NotifyBeginNotifications() {
    if (m_bEnabled) m_pApplet->OnStateChange(u"", 0);
}

void CKXAxAppletNotify::NotifyBeginQuery() {
    if (!m_bEnabled) return;
    m_bDataDirty = true;
    // Only the active applet moves the focus; a query begun in another applet leaves the keyboard
    // where it is.
    if (m_pApplet->IsActiveApplet()) m_pApplet->SetFocusDefaultControl(true);
}

void CKXAxAppletNotify::NotifyChangeSelection() {
    if (!m_bEnabled) return;
    m_bButtonsDirty = true;
    m_pApplet->RefreshRowCounter();
}

void CKXAxAppletNotify::NotifyDeleteRecord(bool /*bSetup*/, bool /*bUp*/) {
    if (!m_bEnabled) return;
    m_bDataDirty = true;
    m_pApplet->FireOnChangeRecord();
}

void CKXAxAppletNotify::NotifyDeleteWorksetRows(int32_t /*index*/, int32_t /*count*/,
                                                const CKXAxRecord* /*removed*/) {
    // Not tied to m_bEnabled, unlike NotifyDeleteRecord: the change of rows is recorded even while
    // updates are off.
    m_bDataDirty = true;
}

void CKXAxAppletNotify::NotifyEndNotifications() { (void)m_pApplet->ClearPrivateFieldsDirtyIfEnabled(); }

void CKXAxAppletNotify::NotifyGeneric(const std::u16string& type, const CKXAtlStringArray& args) {
    m_pApplet->NotifyGeneric(type, args);
}

void CKXAxAppletNotify::NotifyInsertWorksetRow(int32_t /*index*/, const CKXAxRecord* /*record*/) {
    m_bDataDirty = true;
}

void CKXAxAppletNotify::NotifyLongOperationProgress(const std::u16string& progress) {
    // Empty progress returns early and so leaves the current status text standing.
    if (!m_pApplet || progress.empty() || !m_pApplet->GetDocument()) return;
    platform::ComPtr<IHTMLWindow2> window;
    // The text belongs to the outermost window, which get_top reaches from the applet's own frame.
    platform::ComPtr<IHTMLWindow2> top;
    if (FAILED(m_pApplet->GetDocument()->get_parentWindow(window.Receive())) || !window ||
        FAILED(window->get_top(top.Receive())) || !top) {
        return;
    }
    (void)top->put_defaultStatus(BSTR(progress));
}

void CKXAxAppletNotify::NotifyNewActiveField(const std::u16string& field) {
    if (m_bEnabled) (void)m_pApplet->OnFieldChanged(field);
}

void CKXAxAppletNotify::NotifyNewActiveRow() {
    if (!m_bEnabled) return;
    m_bDataDirty = true;
    m_pApplet->FireOnChangeRecord();
}

void CKXAxAppletNotify::NotifyNewData() {
    if (!m_bEnabled) return;
    m_bDataDirty = true;
    m_pApplet->FireOnChangeRecord();
}

// New data in a field takes the path of a newly active field: that field alone is handled at once,
// without m_bDataDirty.
void CKXAxAppletNotify::NotifyNewFieldData(const std::u16string& field) { NotifyNewActiveField(field); }

void CKXAxAppletNotify::NotifyNewFieldList() {
    if (m_bEnabled) RefreshPage(u"");
}

void CKXAxAppletNotify::NotifyNewFieldQuerySpec(const std::u16string& field) { NotifyNewActiveField(field); }

void CKXAxAppletNotify::NotifyNewRecord(bool /*bInsertBefore*/) {
    if (!m_bEnabled) return;
    m_bDataDirty = true;
    if (m_pApplet->IsActiveApplet()) m_pApplet->SetFocusDefaultControl(true);
    m_pApplet->FireOnChangeRecord();
}

void CKXAxAppletNotify::NotifyNewRecordData() {
    if (m_bEnabled) m_bDataDirty = true;
}

void CKXAxAppletNotify::NotifyNewSelection(bool /*bSelected*/) { NotifyChangeSelection(); }

void CKXAxAppletNotify::NotifyPageRefresh() {
    if (!m_bEnabled) return;
    CKXAxPropertySet standard;
    m_pApplet->GetAxApp().AddStandardRPCArgs(standard);
    std::u16string arguments = u"&ZORFullRefresh=true";
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position;
    // The first pass restarts the enumeration and later ones continue from position. A property X
    // with value 1 extends the text to "&ZORFullRefresh=true&X=1".
    for (bool first = true; standard.GetNextProperty(first, name, value, position); first = false)
        arguments += u"&" + CKXAxUtil::URLEncode(name) + u"=" + CKXAxUtil::URLEncode(value);
    RefreshPage(arguments);
}

void CKXAxAppletNotify::NotifyScrollData(bool /*bUp*/) {
    if (m_bEnabled) m_bDataDirty = true;
}

void CKXAxAppletNotify::NotifyRecordChanged() {
    if (!m_bEnabled) return;
    m_bDataDirty = true;
    m_pApplet->FireOnChangeRecord();
    // Here the script event precedes the focus move, the reverse of NotifyNewRecord, so the
    // default control can take the focus from whatever the handler chose.
    if (m_pApplet->IsActiveApplet()) m_pApplet->SetFocusDefaultControl(true);
}

void CKXAxAppletNotify::NotifySelectionModeChange(bool bInMultiSelMode) {
    // The mode reaches the applet even while updates are off; only the mark on the buttons depends
    // on m_bEnabled.
    m_pApplet->SetMultiSelMode(bInMultiSelMode);
    if (m_bEnabled) m_bButtonsDirty = true;
}

void CKXAxAppletNotify::NotifyStateChange(const std::u16string& state, int32_t value) {
    m_pApplet->OnStateChange(state, value);
}

// The arguments must be empty or start with "&", since they are joined on as they stand. With
// none, view V and active applet A with id 3 give
// "?ZORCmd=Refresh&ZORView=V&ZORApplet=A#ZORApplet3".
void CKXAxAppletNotify::RefreshPage(std::u16string_view arguments) {
    CKXAxView* view = m_pApplet->GetView();
    if (!view) return;
    // Names go into the address escaped, so that one holding "&" or "#" cannot break the request.
    std::u16string url =
        u"?ZORCmd=Refresh" + std::u16string(arguments) + u"&ZORView=" + CKXAxUtil::URLEncode(view->GetName());
    if (CKXAxApplet* active = view->GetActiveApplet()) {
        url += u"&ZORApplet=" + CKXAxUtil::URLEncode(active->GetName()) + u"#ZORApplet" + active->GetId();
    }
    platform::ComPtr<IHTMLWindow2> window;
    // Without a document the window stays null and the address is still handed on.
    if (m_pApplet->GetDocument()) (void)m_pApplet->GetDocument()->get_parentWindow(window.Receive());
    CKXAxBusObj* busObj = view->GetAxBusObj();
    m_pApplet->GetAxApp().SetPendingGotoURL(url, window.Get(), true, view->GetName(),
                                            busObj ? busObj->GetZone() : std::u16string(), true);
    view->SetLayoutCacheable(false);
}
