// The navigation-control manager of the command layer as the application sees it: the screen,
// predefined-query, visibility, view-tab and sub-view-tab controls. The application creates it for the
// object-info child "nncm" through IAxClientFactory.
#pragma once

#include <string_view>

#include "foundation/kxatlcoll.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/base/hresult.h"

class CKXAxPropertySet;
struct IHTMLDocument2;
struct IHTMLWindow2;
struct IKXAutomation;

class IAxNavCtrlMgr {
public:
    virtual ~IAxNavCtrlMgr() = default;

    // Creates or updates the navigation controls from a navigation-info set (type "nci").
    virtual void ProcessObjectInfo(CKXAxPropertySet& info) = 0;
    // The automation object of the navigation control of that name; other names fail.
    virtual HRESULT GetChild(std::u16string_view name, IKXAutomation** child) = 0;
    // Appends the names of the controls present for the automation object type.
    virtual void GetChildNames(AUTO_OBJECTTYPE type, CKXAtlStringArray& names) = 0;
    // 1 screen, 2 visibility, 3 view tabs, 4 sub-view tabs.
    virtual void FocusNavCtrl(int controlType) = 0;
    virtual void SetViewLayoutLoaded(IHTMLDocument2* document) = 0;
    // Detaches the view-tab, sub-view-tab and visibility controls from the view's layout that left.
    virtual void SetViewLayoutUnloaded() = 0;
    // 5 screen bar, 6 predefined-query bar.
    virtual void SetLayoutLoaded(int type, IHTMLWindow2* frame) = 0;
    virtual void SetLayoutUnloaded(int type) = 0;
    virtual void ReleaseViewNavCtrls() = 0;
};
