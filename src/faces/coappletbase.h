// CKXCoAppletBase: the script face of an applet, through which page script (IKXAppletScript), native code
// (IKXApplet), the applet's custom controls (IKXAppletCC) and test tools (IKXAutomation) reach the
// applet. One implementation serves three classes that differ in their interface lists and child types:
// CKXCoApplet for form and playbar applets (here), CKXCoListApplet and CKXCoTreeApplet, which are also
// the callbacks of the list and tree controls (colistapplet.h, cotreeapplet.h). The members are defined in
// coappletbase.cpp for those three classes only.
#pragma once

#include <cstdint>
#include <string>

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/faces.h"
#include "platform/com/dispatch_table.h"

class CKXAxApplet;

template <typename Derived, typename... Interfaces>
class CKXCoAppletBase : public ScriptFace<Derived, Interfaces...> {
public:
    // ----- IKXApplet (InvokeMethod and CanInvokeMethod also answer for IKXAppletCC) -----
    HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) override;
    HRESULT GetActiveControl(IKXControl** control) override;
    HRESULT GetBusComp(IKXBusComp** busComp) override;
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) override;
    HRESULT SetControlHighlight(const BSTR& controlName, VARIANT_BOOL on, VARIANT_BOOL* done) override;

    // ----- IKXAppletCC -----
    HRESULT GetUIProperty(AppletPropEnum type, VARIANT* value) override;
    HRESULT SetUIProperty(AppletPropEnum type, const VARIANT& value) override;
    HRESULT AssociateUIControl(const BSTR& controlName, VARIANT_BOOL* done) override;
    HRESULT DisassociateUIControl(const BSTR& controlName, VARIANT_BOOL* done) override;
    HRESULT GetApplication(IKXAppCC** application) override;
    HRESULT GetBusComp(IKXBusCompCC** busComp) override;
    HRESULT SetFirstButtonFocus(VARIANT_BOOL* done) override;

    // ----- IKXAppletScript -----
    HRESULT GetControl(const BSTR& name, IDispatch** control) override;
    HRESULT GetActiveMode(BSTR* mode) override;
    HRESULT GetBusComp(IDispatch** busComp) override;
    HRESULT GetControlElement(const BSTR& name, IDispatch** element) override;
    HRESULT GetControlValueByName(const BSTR& name, BSTR* value) override;
    HRESULT SetControlValueByName(const BSTR& name, const BSTR& value) override;
    HRESULT get_shadow(IDispatch** shadow) override;
    HRESULT put_shadow(const VARIANT& shadow) override;
    HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) override;

    // ----- IKXAutomation -----
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;

protected:
    CKXAxApplet* Applet() const;
    // The child types whose names the face answers from its child maps, besides menus and controls.
    virtual bool HasChildMapOf(AUTO_OBJECTTYPE /*type*/) const { return false; }
    // The page's chart object ("K_HTMLChartAx") with one reference for the caller, and its name; an empty
    // name and no chart when the page has none.
    std::u16string GetChartControl(IKXAutomation** chart);
};

// The face of form and playbar applets; also creatable through its class object (then detached).
class CKXCoApplet final
    : public CKXCoAppletBase<CKXCoApplet, IKXApplet, IKXAppletCC, platform::DispatchImpl<IKXAppletScript>,
                             IKXAutomation, faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoApplet() = default;
    ~CKXCoApplet() override = default;
};
