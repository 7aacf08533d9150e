// CKXCoTreeApplet: the script face of a tree applet. Besides the applet face's interfaces it is the tree
// control's callback (IKXControlUI) and answers the tree control as a child for test tools. It forwards the
// item events to the tree applet through IAxTreeControlOwner; made only by the tree applet, never through
// a class object.
#pragma once

#include "faces/coappletbase.h"
#include "foundation/typelib/ikxcontrolui.h"

class CKXCoTreeApplet final
    : public CKXCoAppletBase<CKXCoTreeApplet, IKXApplet, IKXAppletCC, platform::DispatchImpl<IKXAppletScript>,
                             IKXControlUI, IKXAutomation, faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXControlUI -----
    // The item events (collapse, expand, next, previous, select) with the item as text; every other event
    // is answered no.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    // Writes nothing.
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

protected:
    bool HasChildMapOf(AUTO_OBJECTTYPE type) const override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoTreeApplet() = default;
    ~CKXCoTreeApplet() override = default;
};
