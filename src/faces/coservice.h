// CKXCoService: the script face of a business service, which the application hands out by name. Page
// script asks whether a method may run, invokes methods with an input set and gets an output set back, and
// reads and writes the service's properties, which live in the web engine.
#pragma once

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/faces.h"
#include "platform/com/dispatch_table.h"

class CKXAxService;

class CKXCoService final
    : public ScriptFace<CKXCoService, IKXService, platform::DispatchImpl<IKXServiceScript>,
                        faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXService (CanInvokeMethod also answers for IKXServiceScript) -----
    HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) override;
    // The application is busy while the method runs; "UpdatePrefMsg" sent while it is already busy is
    // dropped. The output is a new writable set, whatever the service's success.
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, IKXPropertySet** output) override;

    // ----- IKXServiceScript -----
    HRESULT GetFirstProperty(BSTR* name) override;
    HRESULT GetNextProperty(BSTR* name) override;
    HRESULT GetProperty(const BSTR& name, BSTR* value) override;
    HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, IKXPropertySetScript** output) override;
    HRESULT PropertyExists(const BSTR& name, VARIANT_BOOL* exists) override;
    // Both answer VARIANT_TRUE whatever the web engine says; a script that must know reads the property.
    HRESULT RemoveProperty(const BSTR& name, VARIANT_BOOL* removed) override;
    HRESULT SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) override;
    HRESULT get_shadow(IDispatch** shadow) override;
    HRESULT put_shadow(IDispatch* shadow) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoService() = default;
    ~CKXCoService() override = default;

    CKXAxService* Service() const;
};
