// WindowedControl: what every windowed control of the page shares, as the platform class library's control
// base gives it: the COM identity with the control's interfaces and IOleObject, the client site through
// which the host reaches the page, and the control window, whose messages reach the control while a
// reference keeps it alive.
//
//     class CKXThingCtrl final
//         : public platform::WindowedControl<CKXThingCtrl, platform::DispatchImpl<IKXThing>, IKXControlUI> {
//         ...
//     };
#pragma once

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ole_control.h"
#include "platform/ui/window_impl.h"

namespace platform {

template <typename Derived, typename... Interfaces>
class WindowedControl : public ComObject<Derived, Interfaces..., IOleObject>, public WindowImpl {
public:
    // IOleObject. A control that does more when it enters or leaves its host overrides SetClientSite and
    // calls this one.
    HRESULT SetClientSite(IOleClientSite* site) override {
        m_spClientSite = site;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override { return m_spClientSite.CopyTo(site); }

    HWND GetControlWindow() const { return m_hWnd; }

protected:
    IUnknown* MessageHolder() override { return this->GetUnknown(); }

    ComPtr<IOleClientSite> m_spClientSite;
};

}  // namespace platform
