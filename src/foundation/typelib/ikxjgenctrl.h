// IKXJGenCtrl: the generic field control (coclass KXJGenCtrl), one applet field drawn and edited natively in
// the page. Its owner (an applet control, or the list control for its in-place editor) sets its type,
// attributes, value and callback through this interface and receives its events through IKXControlUI.
#pragma once

#include <cstdint>

#include "foundation/typelib/enums.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

struct IKXApp;
struct IKXControlUI;

struct IKXJGenCtrl : platform::Interface<IDispatch, "{BEBA2B3E-A426-4D34-A3CC-E98F23510DAB}"> {
    // Every event reaches `callback` with `callbackId`.
    virtual HRESULT SetCallbackInterface(IKXControlUI* callback, int16_t callbackId) = 0;
    virtual HRESULT ClearCallbackInterface() = 0;
    virtual HRESULT GetAttribute(JGC_ATTRIBUTE attribute, VARIANT* value) = 0;
    virtual HRESULT SetAttribute(JGC_ATTRIBUTE attribute, const VARIANT& value) = 0;
    // `props` is the field's description as an encoded string array.
    virtual HRESULT SetAutomationProperties(IKXApp* application, IKXAutomation* parent,
                                            const BSTR& props) = 0;
    // The control-type name, such as "text", "select" or "date".
    virtual HRESULT get_ControlType(BSTR* type) = 0;
    virtual HRESULT put_ControlType(const BSTR& type) = 0;
    virtual HRESULT get_value(BSTR* value) = 0;
    virtual HRESULT put_value(const BSTR& value) = 0;
    virtual HRESULT get_Dirty(VARIANT_BOOL* dirty) = 0;
    virtual HRESULT put_Dirty(VARIANT_BOOL dirty) = 0;
    virtual HRESULT HasFocus(VARIANT_BOOL* hasFocus) = 0;
    virtual HRESULT SetFocus(VARIANT_BOOL focus) = 0;
    virtual HRESULT GetSelText(BSTR* text) = 0;
    virtual HRESULT SetUpDblClick() = 0;
    virtual HRESULT ShowPopup() = 0;
    virtual HRESULT HidePopup() = 0;
    // Both are encoded string arrays.
    virtual HRESULT SetComboValues(const BSTR& values, const BSTR& displayValues) = 0;
    virtual HRESULT GetComboValues(BSTR* values) = 0;
    virtual HRESULT UpdateCurrencyInfo(int32_t infoType, const BSTR& data) = 0;
    virtual HRESULT FreeResources() = 0;
    virtual HRESULT FireRecorderEvent(AUTO_REQID eventId) = 0;
    virtual HRESULT put_DisplayText(const BSTR& text) = 0;
    virtual HRESULT get_DisplayText(BSTR* text) = 0;
    virtual HRESULT SetMSFTPaintReqd(VARIANT_BOOL required) = 0;

    static const platform::DispatchTable& TypeInfo();
};
