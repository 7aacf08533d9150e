// The interfaces of the field control's popups: the date popup (coclass KXDatePopup), the calculator
// (KXCalcPopup) and the currency popup (KXCurcyPopup). Each reports to the field control that opened it
// through IKXControlUI with callback id 0 and never closes itself. Also here: IKXRTCAmbientProp, the
// ambient-property object of the rich-text editor's browser host (CKXCoRTCAmbientProp).
#pragma once

#include <cstdint>

#include "foundation/typelib/enums.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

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

// Its one property is the download-control ambient property, read by its standard dispid.
struct IKXRTCAmbientProp : platform::Interface<IDispatch, "{E1E7ED80-3250-4F62-A73C-D5E33BBA6430}"> {
    static constexpr DISPID DISPID_AMBIENT_DLCONTROL = -5512;

    virtual HRESULT get_AmbientDLControl(int32_t* flags) = 0;

    static const platform::DispatchTable& TypeInfo();
};
