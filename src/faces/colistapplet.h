// CKXCoListApplet: the script face of a list applet. Besides the applet face's interfaces it is the list
// control's callback (IKXControlUI) and answers the list control and its alpha tab as children for test
// tools. It forwards the control's events to the list applet through IAxListControlOwner; made only by
// the list applet, never through a class object.
#pragma once

#include "faces/coappletbase.h"
#include "foundation/typelib/ikxcontrolui.h"

class CKXCoListApplet final : public CKXCoAppletBase<CKXCoListApplet, IKXControlUI, IKXApplet, IKXAppletCC,
                                                     platform::DispatchImpl<IKXAppletScript>, IKXAutomation,
                                                     faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXControlUI -----
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    // Reads no applet state, so it has no guards.
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

protected:
    bool HasChildMapOf(AUTO_OBJECTTYPE type) const override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoListApplet() = default;
    ~CKXCoListApplet() override = default;
};
