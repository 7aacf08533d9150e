// IKXThreadBar: the native object beside the thread bar's markup (coclass CKXCoThreadBar). It takes the links
// of the current path as object info, finds their anchors in the page and lets test tools list and click
// them.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"

struct IKXPropertySet;

struct IKXThreadBar : platform::Interface<IDispatch, "{DAEA1841-A101-4E39-A57E-A61375FD2D80}"> {
    virtual HRESULT AddThreadbarLink(const BSTR& name, IDispatch* link) = 0;
    virtual HRESULT RemoveThreadbarLinks() = 0;
    virtual HRESULT SetApplication(IDispatch* application) = 0;
    virtual HRESULT RecordEvent(IKXPropertySet* input) = 0;
    // A set of type "tblinks" with one child per link.
    virtual HRESULT ProcessObjectInfo(IKXPropertySet* links) = 0;
    virtual HRESULT SetDocument(IDispatch* document) = 0;
    virtual HRESULT UpdateThreadBar() = 0;

    static const platform::DispatchTable& TypeInfo();
};
