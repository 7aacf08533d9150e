// The list applet's sink: the applet sink's reactions, with those that concern rows replaced so that the
// list's cells follow the business component at once, cell by cell and row by row.
#include "app/axapp.h"
#include "views/axlistapplet.h"

CKXAxListAppletNotify::CKXAxListAppletNotify(CKXAxListApplet* applet) : CKXAxAppletNotify(applet) {}

CKXAxListApplet* CKXAxListAppletNotify::GetApplet() const { return static_cast<CKXAxListApplet*>(m_pApplet); }

void CKXAxListAppletNotify::ResetFocusForNewData() {
    m_bDataDirty = true;
    CKXAxListApplet& applet = *GetApplet();
    if (!applet.IsActiveApplet()) return;
    applet.GetAxApp().SetLastActiveControlName(u"");
    applet.GetAxApp().SetLastActiveAppletName(u"");
    applet.SetFocusDefaultControl(true);
}

void CKXAxListAppletNotify::NotifyBeginQuery() {
    if (m_bEnabled) ResetFocusForNewData();
}

void CKXAxListAppletNotify::NotifyDeleteRecord(bool bSetup, bool /*bUp*/) {
    if (m_bEnabled && !bSetup) m_bDataDirty = true;
}

void CKXAxListAppletNotify::NotifyEndQuery() {
    if (!m_bEnabled) return;
    m_bDataDirty = true;
    CKXAxListApplet& applet = *GetApplet();
    if (CKXAxBusComp* busComp = applet.GetBusComp()) applet.MoveActiveRow(busComp->GetActiveRow());
}

void CKXAxListAppletNotify::NotifyExecute() { NotifyEndQuery(); }

void CKXAxListAppletNotify::NotifyNewActiveField(const std::u16string& field) {
    if (m_bEnabled) GetApplet()->UpdateFieldCells(GetApplet()->GetActiveRow(), field);
}

void CKXAxListAppletNotify::NotifyNewActiveRow() {
    if (!m_bEnabled) return;
    CKXAxListApplet& applet = *GetApplet();
    CKXAxBusComp* busComp = applet.GetBusComp();
    if (!busComp) return;
    const int32_t oldRow = applet.GetActiveRow();
    const int32_t newRow = busComp->GetActiveRow() - busComp->GetWorksetStart(applet.GetNotifyId());
    if (oldRow == newRow) return;
    // The in-place editor closes on the move; its blur must not commit into the new record.
    applet.SetIgnoreBlur(true);
    applet.MoveActiveRow(newRow);
    applet.SetIgnoreBlur(false);
    const int32_t rows = applet.GetListRowCount();
    if (oldRow >= 0 && oldRow < rows) applet.RefreshRow(oldRow);
    if (newRow >= 0 && newRow < rows) applet.RefreshRow(newRow);
    applet.FireOnChangeRecord();
}

void CKXAxListAppletNotify::NotifyNewFieldQuerySpec(const std::u16string& field) {
    if (m_bEnabled) GetApplet()->UpdateFieldCells(0, field);
}

void CKXAxListAppletNotify::NotifyNewPrimary(const std::u16string& field) {
    if (!m_bEnabled) return;
    CKXAxListApplet& applet = *GetApplet();
    for (int32_t row = 0; row < applet.GetListRowCount(); ++row)
        applet.UpdateFieldCells(row, field);
}

void CKXAxListAppletNotify::NotifyNewRecord(bool /*bInsertBefore*/) {
    if (!m_bEnabled) return;
    ResetFocusForNewData();
    GetApplet()->FireOnChangeRecord();
}

void CKXAxListAppletNotify::NotifyStateChange(const std::u16string& state, int32_t value) {
    // A can-update change may run script that releases the list; the list outlives the call.
    platform::ComPtr<IKXBriskList> list;
    if (state == u"bCanUpdate" || state == u"cu" || state == u"bCanUpdateDynamic" || state == u"cud")
        (void)GetApplet()->GetListCtrl(list.Receive());
    GetApplet()->OnStateChange(state, value);
}
