// The views, applets and controls of the view layer as the application sees them. The view layer sits
// above the application, so the application reaches its objects through these abstract classes, which
// the view layer's classes (CKXAxView, CKXAxApplet, CKXAxControl) implement; the application creates the
// main view through IAxClientFactory. Each is a client object: name, script face and error list come
// from CKXAxObjectBase. Members the application reads are accessors here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axobjectbase.h"
#include "foundation/kxatlcoll.h"
#include "platform/base/hresult.h"

class CKXAxPropertySet;
class IAxBusComp;
class IAxBusObj;
struct IDispatch;
struct IHTMLElement2;
struct IHTMLWindow2;
struct IKXCustomControl;
struct IKXJGenCtrl;

// A control of an applet: the application reads its native field control and its custom control.
class IAxControl : public CKXAxObjectBase {
public:
    using CKXAxObjectBase::CKXAxObjectBase;

    // m_spCtrl: the native field control, borrowed; null when the control has none.
    virtual IKXJGenCtrl* GetCtrl() const = 0;
    // m_spCCCtrl: the custom control, borrowed; null when the control has none.
    virtual IKXCustomControl* GetCCCtrl() const = 0;
};

class IAxApplet : public CKXAxObjectBase {
public:
    using CKXAxObjectBase::CKXAxObjectBase;

    // Runs the applet's method (its shadow events and its request); answers success.
    virtual bool InvokeMethod(std::u16string_view method, CKXAxPropertySet& input) = 0;
    // Gives the active control the keyboard focus again when the applet is its view's active applet.
    virtual bool RefocusActiveControl() = 0;
    virtual IAxControl* GetActiveControl() = 0;
    // The next control in page order, null at the end; `restart` begins again with the first.
    virtual IAxControl* EnumControls(bool restart) = 0;
    // m_bHasCC: the applet has custom controls.
    virtual bool HasCC() const = 0;
    virtual bool ShowAppletMenu() = 0;
    virtual bool GetAppletMenuElement(IHTMLElement2** element) = 0;
    virtual bool InvokeControlMethod(std::u16string_view control) = 0;
    // The frame window of the applet's loaded popup layout; false when the applet could not bind to it.
    virtual bool OnLayoutLoaded(IHTMLWindow2* frame) = 0;
    virtual IAxApplet* GetPopupApplet() = 0;
    // The applet that opened this popup applet; null for an applet of the view.
    virtual IAxApplet* GetParentApplet() = 0;
    virtual void SetEnableUIUpdate(bool enable) = 0;
    // The page-script shadow with a reference added (null when none); E_POINTER for a null out-pointer.
    virtual HRESULT GetShadow(IDispatch** shadow) = 0;
    // The applet's business component; null when it has none.
    virtual IAxBusComp* GetBusComp() = 0;

    // m_title.
    virtual std::u16string GetTitle() const = 0;
    // m_bIsInShuttle.
    virtual bool IsInShuttle() const = 0;
    // m_popupBookmark (object-info key "pbk").
    virtual std::u16string GetPopupBookmark() const = 0;
    // The value of the object-info key "iem".
    virtual std::u16string GetIemFlag() const = 0;

    // Expires when the applet ends: work posted for later (the deferred "OnLoad") holds it, not the applet.
    std::weak_ptr<const void> LifeToken() const { return m_life; }

private:
    std::shared_ptr<const void> m_life = std::make_shared<int>(0);
};

class IAxView : public CKXAxObjectBase {
public:
    using CKXAxObjectBase::CKXAxObjectBase;

    // Creates and updates the applets from the view's object info (type "vi").
    virtual void ProcessObjectInfo(CKXAxPropertySet& info) = 0;
    // Deactivates the current active applet, then activates `applet` (null: none); false when either
    // refuses (the errors are copied to the view).
    virtual bool SetActiveApplet(IAxApplet* applet, bool remember) = 0;
    virtual void RefreshApplets() = 0;
    // The applet of that name, compared without regard to case; null when none.
    virtual IAxApplet* GetApplet(std::u16string_view name) = 0;
    // The object-info key "vt".
    virtual std::u16string GetViewType() const = 0;
    virtual std::u16string GetDisplayName() const = 0;
    virtual void OnLoad(IHTMLWindow2* frame, std::u16string_view extraInfo) = 0;
    virtual void UnloadView(bool unload) = 0;
    virtual bool NavigateApplets(bool backward) = 0;
    virtual void ClearPopup() = 0;
    // Fills the two lists with the scroll state of the view's body or of each of its frames.
    virtual void SaveScrollParams(std::vector<int32_t>& positions, CKXAtlStringArray& anchors) = 0;
    // Adds the view's member rows to its dump row.
    virtual void DumpState(CKXAxPropertySet& row) = 0;

    // m_pBusObj: the view's business object; null when none.
    virtual IAxBusObj* GetBusObj() const = 0;
    // The business object's destructor unlinks itself (null).
    virtual void SetBusObj(IAxBusObj* busObj) = 0;
    // m_pActiveApplet.
    virtual IAxApplet* GetActiveApplet() const = 0;
    // m_pActiveAppletOnLoad: the applet to activate when the layout has loaded.
    virtual IAxApplet* GetActiveAppletOnLoad() const = 0;
    // m_bLayoutCacheable (object-info key "ich").
    virtual bool IsLayoutCacheable() const = 0;
    // The value of the object-info key "dpq".
    virtual std::u16string GetDpqFlag() const = 0;
};
