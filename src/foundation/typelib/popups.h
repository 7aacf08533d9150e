// The interfaces of the field control's popups: the date popup (coclass KXDatePopup), the calculator
// (KXCalcPopup) and the currency popup (KXCurcyPopup). Each reports to the field control that opened it
// through IKXControlUI with callback id 0 and never closes itself. Also here: IKXRTCAmbientProp, the
// ambient-property object of the rich-text editor's browser host (CKXCoRTCAmbientProp).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/typelib/enums.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "platform/ui/wintypes.h"

struct IKXApp;
struct IKXControlUI;

// `value` is the chosen date, with its time for the date-time kinds, as formatted text.
struct IKXDatePopup : platform::Interface<IDispatch, "{2F37FB77-D8D2-49C5-A6D2-CB6A3FC37856}"> {
    virtual HRESULT SetCallbackInterface(IKXControlUI* callback) = 0;
    virtual HRESULT ClearCallbackInterface() = 0;
    virtual HRESULT GetAttribute(CLDR_ATTRIBUTE attribute, VARIANT* value) = 0;
    virtual HRESULT SetAttribute(CLDR_ATTRIBUTE attribute, const VARIANT& value) = 0;
    virtual HRESULT SetAutomationInterface(IKXAutomation* automation) = 0;
    virtual HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) = 0;
    // `auxParams` and `auxCount` are accepted and not used.
    virtual HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                VARIANT* value) = 0;
    virtual HRESULT get_value(BSTR* value) = 0;
    virtual HRESULT put_value(const BSTR& value) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// `value` is the displayed number as text.
struct IKXCalcPopup : platform::Interface<IDispatch, "{C80BF200-9DB2-4BD5-B6E9-4836E2A51D01}"> {
    virtual HRESULT SetCallbackInterface(IKXControlUI* callback) = 0;
    virtual HRESULT ClearCallbackInterface() = 0;
    virtual HRESULT GetAttribute(CALC_ATTRIBUTE attribute, VARIANT* value) = 0;
    virtual HRESULT SetAttribute(CALC_ATTRIBUTE attribute, const VARIANT& value) = 0;
    virtual HRESULT SetAutomationInterface(IKXApp* application, IKXAutomation* automation) = 0;
    virtual HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) = 0;
    virtual HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                VARIANT* value) = 0;
    virtual HRESULT get_value(BSTR* value) = 0;
    virtual HRESULT put_value(const BSTR& value) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// `value` is the amount text.
struct IKXCurcyPopup : platform::Interface<IDispatch, "{DD09E319-CA71-4502-86DA-A0C987F16568}"> {
    virtual HRESULT SetCallbackInterface(IKXControlUI* callback) = 0;
    virtual HRESULT ClearCallbackInterface() = 0;
    virtual HRESULT GetAttribute(CURR_ATTRIBUTE attribute, VARIANT* value) = 0;
    virtual HRESULT SetAttribute(CURR_ATTRIBUTE attribute, const VARIANT& value) = 0;
    virtual HRESULT get_value(BSTR* value) = 0;
    virtual HRESULT put_value(const BSTR& value) = 0;
    virtual HRESULT GetCurcySymbol(BSTR* symbol) = 0;
    // `data` is the currency information (an encoded string array) for `infoType` 0.
    virtual HRESULT Update(int32_t infoType, const BSTR& data) = 0;
    virtual HRESULT SetAutomationInterface(IKXApp* application, IKXAutomation* automation) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// The number format a field control hands to the calculator and currency popups it opens (the currency
// popup sets it on its own sub-controls); -1 and 0 stand for a value that is not set.
struct KXPopupNumberFormat {
    int32_t fractionDigits = -1;
    uint16_t formatChars[3] = {0, 0, 0};
    int32_t groupSize = -1;
    int32_t formatValue = 0;
};

// What the field control does with the popup control it hosts besides the script interface: the popup
// makes its window inside the field's popup host, and takes the field's value, state and format by direct
// calls. Each popup class answers IKXPopupControl and its own interface below.
struct IKXPopupControl : platform::Interface<IUnknown, "{6C0D7E51-3F2B-4A8E-9B61-2D5C7A40E913}"> {
    // Makes the popup's window as a child (WS_CHILD) of `parent`, filling `rect`, with control id `id`.
    virtual HRESULT CreateControlWindow(HWND parent, const RECT& rect, UINT id, HWND* window) = 0;
    virtual HWND GetControlWindow() = 0;
    // False when the popup cannot read the text; the popup then keeps its neutral value.
    virtual bool SetValueText(std::u16string_view text) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
};

struct IKXCalcPopupControl : platform::Interface<IKXPopupControl, "{0E4B9C2A-8D71-4F35-A6E0-5B3F1C7D2E84}"> {
    // The pending-value state of the calculator's keys; the field only ever resets it (0).
    virtual void SetPendingState(int32_t state) = 0;
    virtual void SetValueZero() = 0;
    // Only the values that are set are handed over.
    virtual void SetNumberFormat(const KXPopupNumberFormat& format) = 0;
};

struct IKXCurcyPopupControl : platform::Interface<IKXPopupControl, "{A3F61D08-7C5E-4B92-8E1D-40C6B9F27A15}"> {
    virtual void SetHostWindow(HWND host) = 0;
    // Set while the popup's web-engine request waits for its answer.
    virtual bool GetRequestFlag() = 0;
    virtual void ResetRequestFlag() = 0;
    // Finishes a request that is still pending as the popup closes.
    virtual void FinishPendingRequest() = 0;
    virtual void ClearAmount() = 0;
    virtual void SetCurrencyCode(std::u16string_view code) = 0;
    virtual void SetExchangeDate(std::u16string_view date) = 0;
    virtual void SetQueryMode(bool queryMode) = 0;
    virtual void SetNumberFormat(const KXPopupNumberFormat& format) = 0;
    // The automation of test tools, forwarded by the field control while the popup is open.
    virtual HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) = 0;
    virtual HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) = 0;
    virtual HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                VARIANT* value) = 0;
};

struct IKXDatePopupControl : platform::Interface<IKXPopupControl, "{5B27E0C4-1A9D-4E63-B8F2-9C04D7A61E38}"> {
    // "date", "datetime" or "utcdatetime".
    virtual void SetControlType(std::u16string_view type) = 0;
    virtual void SetDisplayFormat(std::u16string_view format) = 0;
    virtual void SetCurrentDateTime() = 0;
};

// Its one property is the download-control ambient property, read by its standard dispid.
struct IKXRTCAmbientProp : platform::Interface<IDispatch, "{E1E7ED80-3250-4F62-A73C-D5E33BBA6430}"> {
    static constexpr DISPID DISPID_AMBIENT_DLCONTROL = -5512;

    virtual HRESULT get_AmbientDLControl(int32_t* flags) = 0;

    static const platform::DispatchTable& TypeInfo();
};
