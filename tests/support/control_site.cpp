#include "support/control_site.h"

#include <atomic>

#include "platform/com/com_object.h"
#include "platform/page/browser.h"
#include "platform/page/browser_services.h"

namespace testsupport {

namespace {

// The document as an OLE container: it answers the container and hands every other query to the document.
// It refers to the document weakly, as the document holds the controls that hold their sites.
class DocumentContainer final : public IOleContainer {
public:
    explicit DocumentContainer(platform::Document& document) : document_(document.Weak()) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IUnknown::kIid || iid == IOleContainer::kIid) {
            AddRef();
            *object = static_cast<IOleContainer*>(this);
            return S_OK;
        }
        platform::Document* document = document_.Get();
        if (!document) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return document->QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        const uint32_t remaining = --references_;
        if (remaining == 0) delete this;
        return remaining;
    }

private:
    ~DocumentContainer() override = default;

    platform::WeakRef<platform::Document> document_;
    std::atomic<uint32_t> references_{1};
};

class ClientSite final
    : public platform::ComObject<ClientSite, IOleClientSite, IServiceProvider, IOleWindow> {
public:
    explicit ClientSite(platform::Document& document) : services_(platform::ControlSite::Create(document)) {
        container_.Attach(new DocumentContainer(document));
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
    if (!control || FAILED(platform::QueryInterfaceTo(control, &object))) return false;
    return SUCCEEDED(object->SetClientSite(MakeControlSite(document).Get()));
}

}  // namespace testsupport
