// The task pane control (coclass KXCoTaskPane) and IKXExtObject, the interface through which the
// application hands object info to the external objects registered with it (the task pane is one). The pane
// answers test tools through IKXTaskPane's automation methods, which its IKXAutomation shares.
#pragma once

#include <cstdint>

#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

struct IKXPropertySet;

// Custom.
struct IKXExtObject : platform::Interface<IUnknown, "{6D0E4CB7-641F-4595-A9DF-D8A0B1137EF5}"> {
    // The object's info, read-only.
    virtual HRESULT ProcessObjectInfo(IKXPropertySet* info) = 0;
    // The client has become idle (IKXCommandManager::NotifyOnIdle).
    virtual HRESULT OnIdle() = 0;
    virtual HRESULT UpdateExtObjectInfo() = 0;
};

struct IKXTaskPane : platform::Interface<IDispatch, "{4A5ADFFC-D49B-4734-9C7A-34B05681463D}"> {
    // Registers the pane with the application as the external object `objectId`.
    virtual HRESULT OnLoad(const BSTR& objectId) = 0;
    virtual HRESULT OnUnload() = 0;
    virtual HRESULT RecordEvent(const BSTR& eventName, const BSTR& arg) = 0;
    virtual HRESULT ProcessObjectInfo(IKXPropertySet* info) = 0;
    virtual HRESULT OnIdle() = 0;
    virtual HRESULT GetAllProperties(VARIANT* properties) = 0;
    virtual HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) = 0;
    virtual HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) = 0;
    virtual HRESULT GetLastErrorCode(int16_t* code) = 0;
    virtual HRESULT GetLastErrorText(BSTR* text) = 0;
    virtual HRESULT GetParent(IKXAutomation** parent) = 0;
    virtual HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                VARIANT* value) = 0;
    virtual HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) = 0;
    virtual HRESULT HandleResize() = 0;
    virtual HRESULT HandleClose() = 0;
    virtual HRESULT HandleGotoInbox() = 0;
    virtual HRESULT SetLocaleInfo(IKXPropertySet* locale) = 0;
    // `pane` is a property set in its text encoding.
    virtual HRESULT ShowPaneInfo(const BSTR& pane) = 0;

    static const platform::DispatchTable& TypeInfo();
};
