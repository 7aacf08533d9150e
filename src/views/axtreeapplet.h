// CKXAxTreeApplet: the applet that shows its business component's records as a tree in the page's native
// tree control. The web engine sends the tree's content as opaque update data (in the object info or a
// "GetPage" notification); the applet hands it to the control with the node pictures, sizes the control's
// container, and turns the control's item events into applet methods. Everything else is the form applet.
#pragma once

#include <string>
#include <string_view>

#include "app/iaxcontrolowner.h"
#include "foundation/axpropmap.h"
#include "foundation/typelib/ikxtreectrl.h"
#include "platform/com/com_ptr.h"
#include "views/axapplet.h"

class CKXAxTreeApplet;

// The tree applet's sink: a generic notification that comes back while the applet is still handling the
// previous one (the applet's own method can make the engine notify again) is answered and not forwarded.
class CKXAxTreeAppletNotify final : public CKXAxAppletNotify {
public:
    explicit CKXAxTreeAppletNotify(CKXAxTreeApplet* applet);

    void NotifyGeneric(const std::u16string& type, const CKXAtlStringArray& args) override;

private:
    bool m_bInNotifyGeneric = false;
};

class CKXAxTreeApplet final : public CKXAxApplet, public IAxTreeControlOwner {
public:
    explicit CKXAxTreeApplet(CKXAxApp& app);
    ~CKXAxTreeApplet() override;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

public:
    bool DumpState(CKXAxPropertySet& dump) override;
    std::u16string GetAppletType() override { return u"Tree"; }
    void NotifyGeneric(const std::u16string& name, const CKXAtlStringArray& args) override;
    bool CanInvokeMethod(std::u16string_view method) override;
    bool Init() override;
    bool BindControls() override;
    // The tree writes nothing of its own: its edits are item events.
    bool PostChangeToBC(bool /*bWriteRecord*/, std::u16string_view /*field*/, bool /*bPostField*/) override {
        return true;
    }
    void ProcessObjectInfo(CKXAxPropertySet& info) override;
    void DoProcessObjectChildPropSet(CKXAxPropertySet& child) override;

    // ----- IAxTreeControlOwner: an item event of the control, reached through the face -----
    bool OnControlEvent(EVENTTYPE event, std::u16string_view item) override;

    bool BindTreeControl();
    // Hands update data to the bound control with the node pictures and sizes the container; true even
    // when there is nothing to show it in.
    bool ShowTreePage(std::u16string_view data);

    bool HasTree() const { return m_bHasTree; }
    IKXTreeCtrl* GetTreeCtrl() const { return m_spTree.Get(); }

    // ----- Data model, in the order of the state dump -----

    bool m_bHasTree = false;
    std::u16string m_hierBitmap;
    platform::ComPtr<IKXTreeCtrl> m_spTree;
    std::u16string m_strUpdate;

private:
    void SetNodePictures();
    void ReleaseTree();

    // Node name -> picture HTML, from "tcb" (closed) and "tob" (open).
    CKXAtlMapStringToString m_closeBitmapMap;
    CKXAtlMapStringToString m_openBitmapMap;
};
