// CKXAxBusObj: the client's mirror of the web engine's business object behind the current view: a named
// container of business components that share one zone, the server's id of the business-object instance.
// It creates its components from its object info, routes later object info to them by component id, and
// finds them by name for the page's script and by id for server notifications.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/iaxbusobj.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"

class CKXAxApp;
class CKXAxBusComp;
class CKXAxPropertySet;

class CKXAxBusObj final : public IAxBusObj {
public:
    explicit CKXAxBusObj(CKXAxApp& app);
    // Unlinks the view and deletes the components in the order they were created.
    ~CKXAxBusObj() override;

    CKXAxApp& GetAxApp() const { return *m_pAxApp; }

    // Reads the object info (type "boi"): the zone and name, new components ("nbc") and the object info
    // of existing ones ("bci").
    void ProcessObjectInfo(CKXAxPropertySet& info) override;

    // The first component of that name (exact); false, with `busComp` untouched, when none.
    bool GetBusCompByName(std::u16string_view name, CKXAxBusComp*& busComp) const;
    // The first component whose server id is `id`.
    bool GetBusCompByVarName(std::u16string_view id, CKXAxBusComp*& busComp) const;
    IAxBusComp* GetBusCompByVarName(std::u16string_view id) override;
    // `first` restarts; false, with `busComp` null, after the last component.
    bool EnumBusComps(bool first, CKXAxBusComp*& busComp);
    // Takes the component unless it is already in the array (then it stays as it is) and makes this
    // object its business object.
    void AddBusComp(std::unique_ptr<CKXAxBusComp> busComp);
    // Takes the component out of the array and hands it to the caller; null when it is not there. The
    // component keeps its link to this object.
    std::unique_ptr<CKXAxBusComp> RemoveBusComp(CKXAxBusComp* busComp);
    bool ResetDynamicFlags();

    void SetShadow(IDispatch* shadow);
    HRESULT GetShadow(IDispatch** shadow);

    // The view sets itself when it binds to the object; the object unlinks it when it goes.
    void SetView(IAxView* view) { m_pView = view; }
    IAxView* GetView() const override { return m_pView; }
    std::u16string GetZone() const override { return m_zone; }
    std::u16string GetZoneQuoted() const { return m_zoneQuoted; }

    void DumpState(CKXAxPropertySet& row) override;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    CKXAxApp* m_pAxApp;

    // ----- Data model, in declaration order (the order of the state dump) -----

    std::u16string m_zone;
    // Never filled by the object itself; dumped.
    std::u16string m_zoneQuoted;
    uint32_t m_busCompEnum = 0;
    std::vector<std::unique_ptr<CKXAxBusComp>> m_busCompArray;
    std::u16string m_zoneSingleQuoted;
    IAxView* m_pView = nullptr;
    platform::ComPtr<IDispatch> m_spShadow;
};
