// CKXAxView: the client mirror of the view the web engine shows in the page. It owns the view's applets in
// page order, knows which one is active and which one becomes active once the page has loaded, binds the
// applets to the view document (or to the child frame that holds each) when the layout has loaded, gives
// the thread bar its HTML and links, keeps the view's scroll position across a reload of the same view,
// and tells the layout handler whether the layout may stay cached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/axclientfactory.h"
#include "app/iaxview.h"
#include "foundation/kxatlcoll.h"
#include "platform/com/com_ptr.h"
#include "platform/page/html_dom.h"
#include "views/axapplet.h"

class CKXAxApp;
class CKXAxBusObj;
class CKXAxControl;
class CKXAxPropertySet;

class CKXAxView final : public IAxView {
public:
    explicit CKXAxView(CKXAxApp& app);
    // Unloads the view, releases its navigation controls and shadows, unlinks its business object and
    // deletes the applets in page order.
    ~CKXAxView() override;

    CKXAxApp& GetAxApp() const;

    // ----- Called by the application -----

    void ProcessObjectInfo(CKXAxPropertySet& info) override;
    void OnLoad(IHTMLWindow2* window, std::u16string_view frameMap) override;
    void UnloadView(bool discarded) override;
    void SaveScrollParams(std::vector<int32_t>& offsets, CKXAtlStringArray& names) override;
    void RefreshApplets() override;
    bool NavigateApplets(bool previous) override;
    void ClearPopup() override;
    void DumpState(CKXAxPropertySet& dump) override;

    // ----- Called by applets, toggles, the application and the script face -----

    bool SetActiveApplet(IAxApplet* applet, bool popup) override;
    bool SetActiveAppletByName(std::u16string_view name, bool popup);
    CKXAxApplet* GetApplet(std::u16string_view name) override;
    CKXAxApplet* FindAppletByVarName(std::u16string_view varName);
    // Takes the applet; one of the same name takes its place and is deleted.
    void AddApplet(std::unique_ptr<CKXAxApplet> applet);
    // Lets the applet go and hands it to the caller; null, with "AppErrNoSuchApplet", when the view does
    // not hold it.
    std::unique_ptr<CKXAxApplet> RemoveApplet(CKXAxApplet* applet);
    bool EnumApplets(bool first, CKXAxApplet*& applet);
    bool RenderApplets();
    void GetAppletNames(CKXAtlStringArray& names);
    std::u16string GetDisplayName() const override { return m_title; }
    std::u16string GetViewType() const override { return m_viewType; }
    std::u16string GetTaskViewTitle() const { return m_taskViewTitle; }
    std::u16string GetTaskStepTitle() const { return m_taskStepTitle; }
    std::u16string GetActiveTask() const { return m_activeTask; }
    void SetActiveAppletOnLoad(CKXAxApplet* applet) { m_pActiveAppletOnLoad = applet; }
    void SetLayoutCacheable(bool cacheable) { m_bLayoutCacheable = cacheable; }
    bool IsActiveApplet(const CKXAxApplet* applet) const { return applet && applet == m_pActiveApplet; }
    void SetFocusControl(CKXAxControl* control) { m_pFocusControl = control; }
    const std::u16string& GetInvokeCommand() const { return m_invokeCommand; }
    IHTMLDocument2* GetDocument() const { return m_spDoc.Get(); }
    size_t GetAppletCount() const { return m_appletArray.size(); }

    // ----- IAxView accessors -----

    IAxBusObj* GetBusObj() const override;
    CKXAxBusObj* GetAxBusObj() const { return m_pBusObj; }
    // The business object unlinks itself from the view when it goes first.
    void SetBusObj(IAxBusObj* busObj) override;
    CKXAxApplet* GetActiveApplet() const override { return m_pActiveApplet; }
    CKXAxApplet* GetActiveAppletOnLoad() const override { return m_pActiveAppletOnLoad; }
    bool IsLayoutCacheable() const override { return m_bLayoutCacheable; }
    std::u16string GetDpqFlag() const override { return m_bNoCancelNamedQuery ? u"1" : u"0"; }

    // ----- Data model: first the members the state dump prints, in its order -----

    CKXAxBusObj* m_pBusObj = nullptr;
    CKXAxControl* m_pFocusControl = nullptr;
    std::vector<std::unique_ptr<CKXAxApplet>> m_appletArray;
    CKXAxApplet* m_pActiveAppletOnLoad = nullptr;
    CKXAxApplet* m_pActiveApplet = nullptr;
    std::u16string m_title;
    std::u16string m_pageURL;
    bool m_bIsMainView = true;
    bool m_bLayoutCacheable = false;
    size_t m_enumApltPos = 0;
    bool m_bHasUnloaded = false;
    int32_t m_cacheId = -1;
    bool m_bCached = false;
    bool m_bInit = true;
    platform::ComPtr<IHTMLDocument2> m_spDoc;
    platform::ComPtr<IHTMLElement> m_spThreadBarSpan;
    std::u16string m_threadBarHTML;

    CKXAxApplet* m_pPrevActiveApplet = nullptr;
    bool m_bNoCancelNamedQuery = false;
    std::vector<int32_t> m_scrollOffsets;
    CKXAtlStringArray m_scrollFrames;
    std::u16string m_scrollAnchorId;
    std::u16string m_viewType;
    std::u16string m_invokeCommand;
    std::u16string m_taskViewTitle;
    std::u16string m_taskStepTitle;
    std::u16string m_activeTask;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    bool BindBusObj(std::u16string_view zone);
    void ApplyProperties(const CKXAxPropertySet& info);
    void ProcessNewApplet(CKXAxPropertySet& child, int kind);
    void ProcessActiveAppletInfo(const CKXAxPropertySet& child);
    void ProcessThreadBarLinks(CKXAxPropertySet& child);
    void ProcessAnchorInfo(const CKXAxPropertySet& child);
    // Binds each applet to the view document or its frame; false when loading must stop.
    bool BindAppletDocuments(IHTMLWindow2* window, std::u16string_view frameMap);
    void ActivateOnLoad();
    void ApplyScrollParams();
    void ScrollSingleDocument(IHTMLFramesCollection2* frames);
    void ScrollFrames(IHTMLFramesCollection2* frames, int32_t frameCount);
    void TimeGotoView(std::u16string_view stage);
    // The index of the applet in the array; the array's size when it is not there.
    size_t IndexOf(const CKXAxApplet* applet) const;
};

namespace views {

// Installs the creators of the view layer (the main view) into the module's client factory.
void RegisterClientFactory(ComposedClientFactory& factory);

}  // namespace views
