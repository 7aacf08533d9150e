// CKXCoControl: the face of an applet control. Page script and client code read and set the control's and
// its label's properties through it; for the generic field control that shows the control in the page it
// is the callback (IKXControlUI) through which the field control reports its events and asks for display
// forms.
#pragma once

#include <cstdint>

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/com/dispatch_table.h"

class CKXAxControl;

class CKXCoControl final
    : public ScriptFace<CKXCoControl, IKXControl, IKXControlUI, platform::DispatchImpl<IKXControlScript>,
                        faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXControl -----
    HRESULT GetFieldName(BSTR* field) override;
    HRESULT GetSelText(BSTR* text) override;

    // ----- IKXControlUI -----
    // Passes the event to the control through the application's event gate; an event of a control whose
    // applet awaits deletion is answered no.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    // Reads no control state, so it also formats on a detached face.
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

    // ----- IKXControlScript -----
    HRESULT GetLabelProperty(const BSTR& name, BSTR* value) override;
    HRESULT GetProperty(const BSTR& name, BSTR* value) override;
    HRESULT SetLabelProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) override;
    HRESULT SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoControl() = default;
    ~CKXCoControl() override = default;

    CKXAxControl* Control() const;
};
