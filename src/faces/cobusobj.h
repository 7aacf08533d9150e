// CKXCoBusObj: the script face of the business object, through which page script enumerates and finds
// its business components and reaches its shadow.
#pragma once

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/faces.h"
#include "platform/com/dispatch_table.h"

class CKXAxBusObj;

class CKXCoBusObj final
    : public ScriptFace<CKXCoBusObj, platform::DispatchImpl<IKXBusObjScript>, faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXBusObjScript -----
    // `first` restarts at the first component; past the last one S_FALSE and null.
    HRESULT EnumBusComps(VARIANT_BOOL first, IDispatch** busComp) override;
    // The component of exactly that name; S_OK with null when none.
    HRESULT GetBusCompByName(const BSTR& name, IDispatch** busComp) override;
    HRESULT get_shadow(IDispatch** shadow) override;
    // A null shadow is handed on; the business object keeps the one it has.
    HRESULT put_shadow(IDispatch* shadow) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoBusObj() = default;
    ~CKXCoBusObj() override = default;

    CKXAxBusObj* BusObj() const;
};
