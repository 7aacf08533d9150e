// CKXAxPDQ: the drop-down of predefined (named) queries in the predefined-query bar, a small layout of its
// own whose element "k_pdq" hosts a field control shown as a select box. The navigation-control manager
// makes one, hands it the "PI" object info, binds it when the bar's layout loads and unbinds it when the
// layout goes; the user's choice runs the query on the web engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/iaxcontrolowner.h"
#include "foundation/axobjectbase.h"
#include "foundation/axprops.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxjgenctrl.h"
#include "platform/com/com_ptr.h"

class CKXAxApp;
struct IHTMLDocument2;

class CKXAxPDQ final : public CKXAxObjectBase, public IAxPDQControlOwner {
public:
    explicit CKXAxPDQ(CKXAxApp& app);
    ~CKXAxPDQ() override;

    // Applies a "PI" set at once when bound and ready; otherwise it waits for the next binding (the newest
    // one waits; the caller's set is left empty).
    void ProcessObjectInfo(CKXAxPropertySet& info);
    // Binds the select box "k_pdq" of the bar's document and applies the info that waits.
    void BindControl(IHTMLDocument2* document);
    void OnLayoutUnloaded();
    HRESULT GetAutomation(IKXAutomation** automation);
    // The selection of the list changed: the chosen query runs, or the previous choice comes back.
    bool OnControlEvent() override;

    bool IsReady() const { return m_bReady; }
    bool HasWaitingInfo() const { return static_cast<bool>(m_pWaitingInfo); }
    // The query names in list order and the selected one (null when none).
    std::vector<std::u16string> GetItemNames() const;
    const std::u16string* GetSelectedItem() const { return m_pSelectedItem; }

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    CKXAxApp& GetAxApp() const;
    void ClearItems();
    void AddEmptyItem();
    void LoadItems(CKXAxPropertySet& info);
    void RefreshControl();
    void ShowSelectedItem();

    bool m_bItemsChanged = false;
    bool m_bReady = false;
    std::vector<std::unique_ptr<std::u16string>> m_items;
    std::u16string* m_pSelectedItem = nullptr;
    std::unique_ptr<CKXAxPropertySet> m_pWaitingInfo;
    platform::ComPtr<IKXJGenCtrl> m_spCtrl;
};
