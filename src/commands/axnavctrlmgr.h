// The navigation-control manager and its logical navigation controls. The web engine describes the
// page's navigation in object info of type "nci"; the manager keeps one logical control per kind of
// navigation (screen tabs, visibility picker, detail categories, sub-views) and the predefined-query
// object. When a layout holding a kind of navigation loads, its logical control binds the native control
// (CKXCoUINavCtrl) that the page holds under a fixed element id, initialises it and feeds it its object
// info; a click in the native control comes back here and becomes a navigation request.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/iaxcontrolowner.h"
#include "app/iaxnavctrlmgr.h"
#include "foundation/axconsttables.h"
#include "foundation/axobjectbase.h"
#include "foundation/axprops.h"
#include "foundation/typelib/ikxnavctrl.h"
#include "platform/com/com_ptr.h"

struct IHTMLDocument2;
struct IHTMLWindow2;

// What the navigation controls need of the application.
class IAxNavCtrlApp {
public:
    virtual ~IAxNavCtrlApp() = default;

    virtual IAxObjectBaseHost* GetObjectHost() = 0;
    // The cached string at a decimal index; empty past the end.
    virtual std::u16string LookupCachedString(std::u16string_view index) = 0;
    virtual void AddStandardRPCArgs(CKXAxPropertySet& request) = 0;
    // Asks for navigation to the view with the URL arguments; false when it does not happen.
    virtual bool GotoView(std::u16string_view view, std::u16string_view zone, std::u16string_view url,
                          int flag) = 0;
    // A test-automation object was set through SetCAS.
    virtual bool HasAutomationObject() = 0;
    // The application's object info carried "dsti" = "1".
    virtual bool TabIconsOn() = 0;
};

// The predefined-query object as the manager drives it.
class IAxNavPDQ {
public:
    virtual ~IAxNavPDQ() = default;

    virtual void ProcessObjectInfo(CKXAxPropertySet& info) = 0;
    virtual void BindControl(IHTMLDocument2* layoutDocument) = 0;
    virtual void SetLayoutUnloaded() = 0;
    virtual HRESULT GetAutomationObject(IKXAutomation** automation) = 0;
};

// Control types of the logical controls.
enum NavCtrlType : int {
    NavCtrlScreen = 1,
    NavCtrlVisibility = 2,
    NavCtrlDetailCategory = 3,
    NavCtrlSubView = 4,
};

class CKXAxNavCtrl final : public CKXAxObjectBase, public IAxControlEventReceiver {
public:
    CKXAxNavCtrl(IAxNavCtrlApp& app, int controlType);
    ~CKXAxNavCtrl() override;

    int GetControlType() const { return m_controlType; }
    const std::u16string& GetHtmlId() const { return m_htmlId; }
    bool IsInitialized() const { return m_bInitialized; }
    bool HasUIControl() const { return static_cast<bool>(m_spUIControl); }
    // The object info waiting for the native control, in arrival order.
    const std::vector<std::unique_ptr<CKXAxPropertySet>>& GetPendingInfo() const { return m_pendingInfo; }

    // Binds the native control in the document, initialises it and sends it the queued object info.
    void Initialize(IHTMLDocument2* document);
    // Passes the set on (an initialised screen control) or queues it; the set is left empty.
    void ProcessObjectInfo(CKXAxPropertySet& info);
    void DetachUIControl();
    HRESULT SetFocus();
    // The native control's events, reached through the script face CKXCoNavCtrl.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* answer) override;
    HRESULT GetAutomationObject(IKXAutomation** automation);

    // The navigation URL of a click set ("CI"); the view name is that of the click, empty when none.
    void BuildItemClickURL(const CKXAxPropertySet& click, std::u16string& url, std::u16string& viewName);

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    bool AttachUIControl(IHTMLDocument2* document);
    void ReadStyle();
    bool OnClick(std::u16string_view text);
    static void AppendScrollParams(const CKXAxPropertySet& click, std::u16string& url);

    IAxNavCtrlApp& m_app;
    int m_controlType = 0;
    std::u16string m_htmlId;
    platform::ComPtr<IKXNavCtrl> m_spUIControl;
    platform::ComPtr<IKXNavCtrl> m_spPrevUIControl;
    bool m_bInitialized = false;
    bool m_bStyleRead = false;
    std::vector<std::unique_ptr<CKXAxPropertySet>> m_pendingInfo;
    CKXAxPropertySet m_styleSet;
};

class CKXAxNavCtrlMgr final : public CKXAxObjectBase, public IAxNavCtrlMgr {
public:
    using PDQFactory = std::function<std::unique_ptr<IAxNavPDQ>()>;

    // Without a factory "PI" info is dropped: no predefined-query object can be made.
    explicit CKXAxNavCtrlMgr(IAxNavCtrlApp& app, PDQFactory createPDQ = {});
    // The same over an application link the manager keeps for its whole life.
    explicit CKXAxNavCtrlMgr(std::unique_ptr<IAxNavCtrlApp> app, PDQFactory createPDQ = {});
    ~CKXAxNavCtrlMgr() override;

    // ----- IAxNavCtrlMgr -----
    void ProcessObjectInfo(CKXAxPropertySet& info) override;
    HRESULT GetChild(std::u16string_view name, IKXAutomation** child) override;
    void GetChildNames(AUTO_OBJECTTYPE type, CKXAtlStringArray& names) override;
    void FocusNavCtrl(int controlType) override;
    void SetViewLayoutLoaded(IHTMLDocument2* document) override;
    void SetLayoutLoaded(int type, IHTMLWindow2* frame) override;
    void SetLayoutUnloaded(int type) override;
    void SetViewLayoutUnloaded() override;
    void ReleaseViewNavCtrls() override;

    // The same with the HRESULT the callers that want one read.
    HRESULT SetViewLayoutLoadedHr(IHTMLDocument2* document);
    HRESULT SetLayoutLoadedHr(int type, IHTMLWindow2* frame);

    CKXAxNavCtrl* GetNavCtrl(int controlType) const;
    IAxNavPDQ* GetPDQ() const { return m_pPDQ.get(); }
    const CKXAxPropertySet* GetCachedDI() const { return m_pDI.get(); }
    const CKXAxPropertySet* GetCachedSDI() const { return m_pSDI.get(); }
    size_t GetRetiredCount() const { return m_retired.size(); }

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    void ExpandCachedStrings(CKXAxPropertySet& set);
    void RetireViewNavCtrls();
    void DeleteRetiredNavCtrls();

    std::unique_ptr<IAxNavCtrlApp> m_pOwnedApp;
    IAxNavCtrlApp& m_app;
    PDQFactory m_createPDQ;
    std::unique_ptr<CKXAxNavCtrl> m_pScreenCtrl;
    std::unique_ptr<CKXAxNavCtrl> m_pDetailCtrl;
    std::unique_ptr<CKXAxNavCtrl> m_pSubViewCtrl;
    std::unique_ptr<CKXAxNavCtrl> m_pVisibilityCtrl;
    std::unique_ptr<IAxNavPDQ> m_pPDQ;
    std::unique_ptr<CKXAxPropertySet> m_pDI;
    std::unique_ptr<CKXAxPropertySet> m_pSDI;
    std::vector<std::unique_ptr<CKXAxNavCtrl>> m_retired;
};
