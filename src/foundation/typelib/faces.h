// The interfaces of the script faces, the COM objects through which page script, test tools, custom controls
// and native code reach views, applets, business objects and components, services and applet controls.
// Each face has a typed interface (IKXObjectBase and its own methods from dispid 11) for native callers and a
// dual script interface (dispids from 1) for page script; the applet and business component add a narrow
// interface for custom controls. Also here: the HTML chart object, the Java automation bridge and the
// custom-control interface that page components implement.
#pragma once

#include <cstdint>

#include "foundation/typelib/enums.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

struct IKXAppCC;
struct IKXApplet;
struct IKXBusComp;
struct IKXBusCompCC;
struct IKXControl;
struct IKXControlUI;
struct IKXPropertySet;
struct IKXPropertySetScript;

// ----- View -----

struct IKXView : platform::Interface<IKXObjectBase, "{879C68B3-3707-4DBF-8D2D-B275B68CF550}"> {
    virtual HRESULT GetActiveApplet(IKXApplet** applet) = 0;
    virtual HRESULT GetApplet(const BSTR& name, IKXApplet** applet) = 0;
    // With `popup` set the view remembers the applet active before, to refocus it when the popup closes.
    virtual HRESULT SetActiveAppletByName(const BSTR& name, VARIANT_BOOL popup, VARIANT_BOOL* done) = 0;
};

struct IKXViewScript : platform::Interface<IDispatch, "{E3649D0E-2816-4EFC-96D7-27C5BB834354}"> {
    virtual HRESULT GetActiveApplet(IDispatch** applet) = 0;
    virtual HRESULT GetBusObj(IDispatch** busObj) = 0;
    virtual HRESULT GetApplet(const BSTR& name, IDispatch** applet) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// ----- Applet -----

struct IKXApplet : platform::Interface<IKXObjectBase, "{5D27F712-4660-46FE-968C-EAEA946A00F2}"> {
    virtual HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) = 0;
    virtual HRESULT GetActiveControl(IKXControl** control) = 0;
    virtual HRESULT GetBusComp(IKXBusComp** busComp) = 0;
    // A null `input` is an empty input set.
    virtual HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) = 0;
    virtual HRESULT SetControlHighlight(const BSTR& controlName, VARIANT_BOOL on, VARIANT_BOOL* done) = 0;
};

// What an applet offers its custom controls. Custom, dispids 1 to 9.
struct IKXAppletCC : platform::Interface<IUnknown, "{23C47BE4-93DB-46B3-877B-09CD0AE6F0AB}"> {
    virtual HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) = 0;
    virtual HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) = 0;
    virtual HRESULT GetUIProperty(AppletPropEnum type, VARIANT* value) = 0;
    virtual HRESULT SetUIProperty(AppletPropEnum type, const VARIANT& value) = 0;
    virtual HRESULT AssociateUIControl(const BSTR& controlName, VARIANT_BOOL* done) = 0;
    virtual HRESULT DisassociateUIControl(const BSTR& controlName, VARIANT_BOOL* done) = 0;
    virtual HRESULT GetApplication(IKXAppCC** application) = 0;
    virtual HRESULT GetBusComp(IKXBusCompCC** busComp) = 0;
    virtual HRESULT SetFirstButtonFocus(VARIANT_BOOL* done) = 0;
};

struct IKXAppletScript : platform::Interface<IDispatch, "{CB22D104-233D-47E5-8E46-00FAFB13970C}"> {
    virtual HRESULT GetControl(const BSTR& name, IDispatch** control) = 0;
    virtual HRESULT GetActiveMode(BSTR* mode) = 0;
    virtual HRESULT GetBusComp(IDispatch** busComp) = 0;
    virtual HRESULT GetControlElement(const BSTR& name, IDispatch** element) = 0;
    virtual HRESULT GetControlValueByName(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT SetControlValueByName(const BSTR& name, const BSTR& value) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT get_shadow(IDispatch** shadow) = 0;
    // An object, or null.
    virtual HRESULT put_shadow(const VARIANT& shadow) = 0;
    // `input` is a property set object, or empty or null for none.
    virtual HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// ----- Business object and business component -----

struct IKXBusObjScript : platform::Interface<IDispatch, "{4BDFFC0E-D4A4-40F9-A857-5251879F0FC5}"> {
    // Past the last component: S_FALSE and null.
    virtual HRESULT EnumBusComps(VARIANT_BOOL first, IDispatch** busComp) = 0;
    virtual HRESULT GetBusCompByName(const BSTR& name, IDispatch** busComp) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT get_shadow(IDispatch** shadow) = 0;
    virtual HRESULT put_shadow(IDispatch* shadow) = 0;

    static const platform::DispatchTable& TypeInfo();
};

struct IKXBusComp : platform::Interface<IKXObjectBase, "{BB7EB0BE-09EC-4147-8527-01BAB6841BF4}"> {
    virtual HRESULT IsInQueryState(VARIANT_BOOL* inQuery) = 0;
    virtual HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) = 0;
};

// What a business component offers custom controls. Custom, dispids 1 to 3.
struct IKXBusCompCC : platform::Interface<IUnknown, "{6ECFB690-C4CF-4E4E-B67F-56158FA88967}"> {
    virtual HRESULT GetFieldValue(const BSTR& field, BSTR* value) = 0;
    virtual HRESULT SetFieldValue(const BSTR& field, const BSTR& value, VARIANT_BOOL* done) = 0;
    virtual HRESULT IsInQueryState(VARIANT_BOOL* inQuery) = 0;
};

struct IKXBusCompScript : platform::Interface<IDispatch, "{6F4663FE-E323-4C94-9ED0-73C4626DA914}"> {
    virtual HRESULT GetBusObj(IDispatch** busObj) = 0;
    virtual HRESULT GetFieldSearchSpec(const BSTR& field, BSTR* searchSpec) = 0;
    virtual HRESULT GetFieldValue(const BSTR& field, BSTR* value) = 0;
    virtual HRESULT GetFormattedValue(const BSTR& field, const BSTR& format, BSTR* value) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetSearchSpec(BSTR* searchSpec) = 0;
    virtual HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) = 0;
    virtual HRESULT SetFieldValue(const BSTR& field, const BSTR& value, VARIANT_BOOL* done) = 0;
    virtual HRESULT SetFormattedValue(const BSTR& field, const BSTR& value, const BSTR& format,
                                      VARIANT_BOOL* done) = 0;
    virtual HRESULT WriteRecord(VARIANT_BOOL* done) = 0;
    virtual HRESULT get_shadow(IDispatch** shadow) = 0;
    virtual HRESULT put_shadow(const VARIANT& shadow) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// ----- Business service -----

struct IKXService : platform::Interface<IKXObjectBase, "{D9521BE2-568B-48AD-8EF5-5C643FE425A4}"> {
    virtual HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) = 0;
    virtual HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, IKXPropertySet** output) = 0;
};

struct IKXServiceScript : platform::Interface<IDispatch, "{B186DD3F-B1E4-4571-9FAD-38F743B7A882}"> {
    virtual HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) = 0;
    virtual HRESULT GetFirstProperty(BSTR* name) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetNextProperty(BSTR* name) = 0;
    virtual HRESULT GetProperty(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, IKXPropertySetScript** output) = 0;
    virtual HRESULT PropertyExists(const BSTR& name, VARIANT_BOOL* exists) = 0;
    virtual HRESULT RemoveProperty(const BSTR& name, VARIANT_BOOL* removed) = 0;
    virtual HRESULT SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) = 0;
    virtual HRESULT get_shadow(IDispatch** shadow) = 0;
    virtual HRESULT put_shadow(IDispatch* shadow) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// ----- Applet control -----

struct IKXControl : platform::Interface<IKXObjectBase, "{A7C54E42-8778-48EA-86C7-99F91E7EAF3B}"> {
    virtual HRESULT GetFieldName(BSTR* field) = 0;
    virtual HRESULT GetSelText(BSTR* text) = 0;
};

struct IKXControlScript : platform::Interface<IDispatch, "{5147F764-C01B-4C42-B209-A930C3ACCB06}"> {
    virtual HRESULT GetLabelProperty(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT GetProperty(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT SetLabelProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) = 0;
    virtual HRESULT SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// ----- HTML chart and Java automation bridge -----

// `jsObj` is the page's chart script object.
struct IKXHTMLChart : platform::Interface<IDispatch, "{A77DC88C-5A7A-4619-8B2B-9C2F7E0EE1C3}"> {
    virtual HRESULT get_jsObj(IDispatch** chart) = 0;
    virtual HRESULT put_jsObj(IDispatch* chart) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// Called by the page and by the Java applet it introduces to the bridge.
struct IKXJavaAutomation : platform::Interface<IDispatch, "{A54AB898-4122-43F6-A6DF-4EBDF2F757ED}"> {
    // `code` is the applet's class name, which tells the kind of applet.
    virtual HRESULT SetAutomationProperties(const BSTR& name, const BSTR& htmlId, IKXAutomation* parent,
                                            const BSTR& code, IDispatch* applet) = 0;
    // `args` is a property set in its text encoding.
    virtual HRESULT FireRecorderEventByName(const BSTR& action, const BSTR& args) = 0;
    // "Y" or "N".
    virtual HRESULT IsRecording(BSTR* recording) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// ----- Custom control -----

// Implemented by the page's custom controls, not by this module; only the applet calls it. The third
// operation is the control's own.
struct IKXCustomControl : platform::Interface<IUnknown, "{8B4E4C77-19A0-4C0C-AA42-0A0F01160E1F}"> {
    virtual HRESULT Initialize(IKXAppletCC* applet, IKXControlUI* control, IKXPropertySet* args) = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Reserved() = 0;
    // `operation` is one of the applet's notification numbers (render, focus, hand over the value, field
    // changed, applet active, applet inactive, highlight).
    virtual HRESULT Notify(int32_t operation, const VARIANT& value) = 0;
    virtual HRESULT GetValues(IKXPropertySet** values) = 0;
};

// The name the applet control's member is declared with.
using IKXCustomCtrl = IKXCustomControl;
