// CKXCoView: the script face of a view. Page script reaches the view's applets and business object through
// IKXViewScript, native code finds and activates applets through IKXView, and test tools walk from the
// application to the view and on to its applets through IKXAutomation.
#pragma once

#include <cstdint>

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/faces.h"
#include "platform/com/dispatch_table.h"

class CKXAxView;

class CKXCoView final : public ScriptFace<CKXCoView, IKXView, platform::DispatchImpl<IKXViewScript>,
                                          IKXAutomation, faces::FaceObjectSafety> {
public:
    // The class's creator: a face bound to nothing, as the page gets it through the class object.
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXView -----
    HRESULT GetActiveApplet(IKXApplet** applet) override;
    // The applet of that name in any letter case; S_OK with null when the view has none.
    HRESULT GetApplet(const BSTR& name, IKXApplet** applet) override;
    HRESULT SetActiveAppletByName(const BSTR& name, VARIANT_BOOL popup, VARIANT_BOOL* done) override;

    // ----- IKXViewScript -----
    HRESULT GetActiveApplet(IDispatch** applet) override;
    HRESULT GetBusObj(IDispatch** busObj) override;
    HRESULT GetApplet(const BSTR& name, IDispatch** applet) override;

    // ----- IKXAutomation -----
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    // A view answers no request of a test tool.
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoView() = default;
    ~CKXCoView() override = default;

    CKXAxView* View() const;
    // The applet of that name queried for `iid`, with the guards of the methods that look applets up.
    HRESULT AppletByName(const BSTR& name, const IID& iid, void** applet);
};
