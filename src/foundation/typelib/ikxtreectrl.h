// IKXTreeCtrl: the tree control (coclass KXTreeCtrl) that a tree applet shows. Items are named by outline
// positions ("1", "1.3", "1.3.2": 1-based indices from the top) and acted on through one cursor, the current
// item. Methods answer S_FALSE for "not done", except the two deletions of all or one item, which answer 1
// for done and 0 for refused.
#pragma once

#include <cstdint>

#include "foundation/typelib/enums.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

struct IKXControlUI;

struct IKXTreeCtrl : platform::Interface<IDispatch, "{FFAD4E88-8D1D-4DE0-A07C-C107D9C2B6F4}"> {
    virtual HRESULT SetCallbackInterface(IKXControlUI* callback) = 0;
    virtual HRESULT ClearCallbackInterface() = 0;
    // The tree has no attributes: both answer E_INVALIDARG.
    virtual HRESULT GetAttribute(JGC_ATTRIBUTE attribute, VARIANT* value) = 0;
    virtual HRESULT SetAttribute(JGC_ATTRIBUTE attribute, const VARIANT& value) = 0;
    // `insertPosition` is "first", "last" or the 0-based index of the child to insert after.
    virtual HRESULT InsertItem(const BSTR& parentPosition, const BSTR& insertPosition, const BSTR& text,
                               int32_t type, int32_t selected) = 0;
    virtual HRESULT DeleteItem(const BSTR& position) = 0;
    virtual HRESULT SelectItem(const BSTR& position) = 0;
    virtual HRESULT ChangeItemText(const BSTR& position, const BSTR& text) = 0;
    // In pixels; two results, so native callers only (it has no dispatch entry).
    virtual HRESULT GetDesiredSize(int32_t* width, int32_t* height) = 0;
    virtual HRESULT SetRoot(const BSTR& text) = 0;
    virtual HRESULT AddChildItem(const BSTR& text, int32_t type, int32_t selected) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT GoUp(int32_t levels) = 0;
    virtual HRESULT GoDown(int32_t levels) = 0;
    virtual HRESULT PositionOnItem(const BSTR& position) = 0;
    virtual HRESULT DeleteChildren(const BSTR& position) = 0;
    virtual HRESULT UnselectItem(const BSTR& position) = 0;
    virtual HRESULT UnselectAll() = 0;
    virtual HRESULT ExpandItem(int32_t expand) = 0;
    // An update stream in the control's own format.
    virtual HRESULT UpdateTree(const BSTR& data) = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT SetBitmap(int16_t imageIndex, const BSTR& html) = 0;
    // An encoded string array whose first element is the element id.
    virtual HRESULT SetAutomationProperties(const BSTR& props) = 0;
    virtual HRESULT AddCloseBitmap(int16_t imageIndex, const BSTR& nodeName) = 0;
    virtual HRESULT AddOpenBitmap(int16_t imageIndex, const BSTR& nodeName) = 0;
    virtual HRESULT RestoreSelection() = 0;

    static const platform::DispatchTable& TypeInfo();
};
