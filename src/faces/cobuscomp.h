// CKXCoBusComp: the script face of a business component. Page script reads and writes field values and
// search specifications, writes the record and invokes the component's methods (IKXBusCompScript); native
// code uses IKXBusComp, and the applet's custom controls read and write values through IKXBusCompCC.
#pragma once

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/faces.h"
#include "platform/com/dispatch_table.h"

class CKXAxBusComp;

class CKXCoBusComp final
    : public ScriptFace<CKXCoBusComp, IKXBusComp, platform::DispatchImpl<IKXBusCompScript>, IKXBusCompCC,
                        faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXBusComp (IsInQueryState also answers for IKXBusCompCC) -----
    HRESULT IsInQueryState(VARIANT_BOOL* inQuery) override;
    // Runs with the application busy.
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) override;

    // ----- IKXBusCompScript (the field value methods also answer for IKXBusCompCC) -----
    HRESULT GetBusObj(IDispatch** busObj) override;
    HRESULT GetFieldSearchSpec(const BSTR& field, BSTR* searchSpec) override;
    HRESULT GetFieldValue(const BSTR& field, BSTR* value) override;
    HRESULT GetFormattedValue(const BSTR& field, const BSTR& format, BSTR* value) override;
    HRESULT GetSearchSpec(BSTR* searchSpec) override;
    HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) override;
    HRESULT SetFieldValue(const BSTR& field, const BSTR& value, VARIANT_BOOL* done) override;
    HRESULT SetFormattedValue(const BSTR& field, const BSTR& value, const BSTR& format,
                              VARIANT_BOOL* done) override;
    HRESULT WriteRecord(VARIANT_BOOL* done) override;
    HRESULT get_shadow(IDispatch** shadow) override;
    HRESULT put_shadow(const VARIANT& shadow) override;

    // The typed InvokeMethod for a caller holding the input as IDispatch (reached through the class, not
    // through COM): a null input is E_INVALIDARG, an object that is no property set an empty input.
    virtual HRESULT InvokeMethodDisp(const BSTR& method, IDispatch* input, VARIANT_BOOL* succeeded);

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoBusComp() = default;
    ~CKXCoBusComp() override = default;

    CKXAxBusComp* BusComp() const;
};
