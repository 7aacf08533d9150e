// IKXNavCtrl: the native navigation control of the page (coclass CKXCoUINavCtrl), a tab row with links, a
// drop-down picker or a row of alphabet tabs. Its owner initialises it with a style set, feeds it object
// info and receives its clicks through IKXControlUI.
#pragma once

#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"

struct IKXControlUI;
struct IKXPropertySet;

struct IKXNavCtrl : platform::Interface<IDispatch, "{902F42D5-0BAB-4423-86F2-5A421FAB901E}"> {
    virtual HRESULT Initialize(IKXPropertySet* init) = 0;
    virtual HRESULT ProcessObjectInfo(IKXPropertySet* info) = 0;
    virtual HRESULT get_type(BSTR* type) = 0;
    virtual HRESULT put_type(const BSTR& type) = 0;
    // "Tab", "Select" or "Alphatab".
    virtual HRESULT get_style(BSTR* style) = 0;
    virtual HRESULT put_style(const BSTR& style) = 0;
    // Pixels, as decimal text.
    virtual HRESULT get_indentWidth(BSTR* width) = 0;
    virtual HRESULT put_indentWidth(const BSTR& width) = 0;
    virtual HRESULT SetCallbackInterface(IKXControlUI* callback) = 0;
    virtual HRESULT ClearCallbackInterface() = 0;
    virtual HRESULT SetFocus() = 0;
    // "true" or any other text.
    virtual HRESULT get_anchorTab(BSTR* anchor) = 0;
    virtual HRESULT put_anchorTab(const BSTR& anchor) = 0;
    virtual HRESULT put_selectState(const BSTR& state) = 0;
    virtual HRESULT SetAlphaTabAutomationProp(IKXAutomation* parent, const BSTR& props) = 0;
    virtual HRESULT SetAlphaTabActive(VARIANT_BOOL active) = 0;

    static const platform::DispatchTable& TypeInfo();
};
