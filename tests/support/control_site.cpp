/*
 * Builds a client site for a control in a page: requests for the container go to a page container
 * made for the document, requests for services and the window to the browser's own ControlSite.
 * SiteControl makes a new site on each call that gets as far as siting the control.
 */
#include "support/control_site.h"

#include "platform/com/com_object.h"
#include "platform/page/browser.h"
#include "platform/page/browser_services.h"
#include "support/page_container.h"

namespace testsupport {

namespace {

class ClientSite final
    : public platform::ComObject<ClientSite, IOleClientSite, IServiceProvider, IOleWindow> {
public:
    explicit ClientSite(platform::Document& document) : services_(platform::ControlSite::Create(document)) {
        container_.Attach(NewPageContainer(static_cast<IHTMLDocument2*>(&document)));
    }

    HRESULT GetContainer(IOleContainer** container) override {
        if (!container) return E_POINTER;
        return container_.CopyTo(container);
    }
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override {
        return services_->QueryService(service, iid, object);
    }
    HRESULT GetWindow(HWND* window) override { return services_->GetWindow(window); }

private:
    platform::ComPtr<IOleContainer> container_;
    platform::ComPtr<platform::ControlSite> services_;
};

}  // namespace

platform::ComPtr<IOleClientSite> MakeControlSite(platform::Document& document) {
    platform::ComPtr<ClientSite> site;
    (void)platform::CreateComObject(&site, document);
    return platform::ComPtr<IOleClientSite>(site.Get());
}

bool SiteControl(IUnknown* control, platform::Document& document) {
    platform::ComPtr<IOleObject> object;
    // Null is tested first, so the query is made only on a real object.
    if (!control || FAILED(platform::QueryInterfaceTo(control, &object))) return false;
    // The temporary pointer holds the site until this statement ends; after that the site lives on
    // only through references taken during the call.
    return SUCCEEDED(object->SetClientSite(MakeControlSite(document).Get()));
}

}  // namespace testsupport
