// The business object and its business components of the business data layer as the application sees
// them. The business data layer sits above the application, so the application reaches its objects
// through these abstract classes, which CKXAxBusObj and CKXAxBusComp implement; the application creates
// the business object of the main view through IAxClientFactory. Both are client objects (name, script
// face and error list from CKXAxObjectBase).
#pragma once

#include <string>
#include <string_view>

#include "foundation/axobjectbase.h"

class CKXAxPropertySet;
class IAxView;

class IAxBusComp : public CKXAxObjectBase {
public:
    using CKXAxObjectBase::CKXAxObjectBase;

    // Applies one server notification to the record cache and state and tells the registered sinks.
    virtual void ProcessNotification(CKXAxPropertySet& notification) = 0;
    // m_bInQueryState: field values are query criteria.
    virtual bool IsInQueryState() const = 0;
};

class IAxBusObj : public CKXAxObjectBase {
public:
    using CKXAxObjectBase::CKXAxObjectBase;

    // Creates and updates the business components from the business object's info (type "boi").
    virtual void ProcessObjectInfo(CKXAxPropertySet& info) = 0;
    // The component whose server id (m_varName) is `id`; null when none.
    virtual IAxBusComp* GetBusCompByVarName(std::u16string_view id) = 0;
    // Adds the object's member rows to its dump row.
    virtual void DumpState(CKXAxPropertySet& row) = 0;

    // m_zone: the value of the "boi" object info.
    virtual std::u16string GetZone() const = 0;
    // m_pView: the view that shows the object, set by the view when it binds to it; null when none.
    virtual IAxView* GetView() const = 0;
};
