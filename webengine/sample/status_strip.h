// The sample application's page component for an account's status: a row of segments, one a status, of
// which the current one is filled; a click or the arrow keys choose another. The client hosts it as a
// custom control: it reads the field through the applet it is given and hands the user's choice over with
// the applet's next request, under the control's input name. It lives in the browser, as a component the
// application installs there, not in the client module.
#pragma once

#include <string>
#include <vector>

#include "foundation/typelib/faces.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ole_control.h"
#include "platform/page/browser_services.h"
#include "platform/ui/window_impl.h"

namespace sample {

// The class of the OBJECT elements that host the component.
inline constexpr GUID CLSID_StatusStrip = platform::MakeGuid("{6A3D91C4-0B7E-4F2A-9C58-E1D47B2F6A03}");

// Makes the component creatable in this process, as installing it in the browser does.
void RegisterStatusStrip();

// The arguments the component takes from the custom control's "cc" set.
inline constexpr std::u16string_view kStatusStripField = u"FieldName";  // the field it shows
inline constexpr std::u16string_view kStatusStripInput = u"InputName";  // where its choice goes
inline constexpr std::u16string_view kStatusStripChoices = u"Choices";  // the statuses, "|" between them

class StatusStrip final : public platform::ComObject<StatusStrip, IDispatch, IKXCustomControl, IOleObject,
                                                     IOleInPlaceObject, IOleWindow>,
                          public platform::WindowImpl {
public:
    StatusStrip() = default;

    // IDispatch: the page's script finds nothing of its own here.
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    // IKXCustomControl.
    HRESULT Initialize(IKXAppletCC* applet, IKXControlUI* control, IKXPropertySet* args) override;
    HRESULT Refresh() override;
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT Notify(int32_t operation, const VARIANT& value) override;
    HRESULT GetValues(IKXPropertySet** values) override;

    // IOleObject, IOleInPlaceObject, IOleWindow.
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override { return m_spSite.CopyTo(site); }
    HRESULT SetObjectRects(const RECT& position, const RECT& clip) override;
    HRESULT GetWindow(HWND* window) override;

private:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    IUnknown* MessageHolder() override { return GetUnknown(); }

    // The field's value from the applet's business component; a pending choice is dropped.
    void ReadField();
    void Choose(size_t index);
    void Show();
    void Paint();

    platform::ComPtr<IOleClientSite> m_spSite;
    platform::ComPtr<IKXAppletCC> m_spApplet;
    std::u16string m_field;
    std::u16string m_inputName;
    std::vector<std::u16string> m_choices;
    std::u16string m_value;
    bool m_pending = false;  // the user chose m_value; not yet sent
    bool m_highlight = false;
};

}  // namespace sample
