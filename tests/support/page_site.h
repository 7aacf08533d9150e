// The control site of K_App in a test page: the document that holds it, as its control container, and a
// client site with the browser's services. As the page's OBJECT element gives them to the application.
#pragma once

#include "platform/com/com_object.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"

namespace testsupport {

// The document that holds K_App, as the page's control container; lives as long as the test.
class PageContainer final : public IOleContainer {
public:
    explicit PageContainer(IHTMLDocument2* document) : document_(document) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IUnknown::kIid || iid == IOleContainer::kIid) {
            *object = static_cast<IOleContainer*>(this);
            return S_OK;
        }
        if (iid == IHTMLDocument2::kIid) return document_->QueryInterface(iid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }

private:
    platform::ComPtr<IHTMLDocument2> document_;
};

class PageSite final : public platform::ComObject<PageSite, IOleClientSite, IServiceProvider> {
public:
    // A site in the document with this container (none: a site without a document container).
    static platform::ComPtr<PageSite> Create(platform::Document& document, IOleContainer* container) {
        platform::ComPtr<PageSite> site;
        (void)platform::CreateComObject(&site);
        site->container = container;
        site->services = platform::ControlSite::Create(document);
        return site;
    }

    HRESULT GetContainer(IOleContainer** result) override {
        if (!container) return E_NOINTERFACE;
        *result = container;
        return S_OK;
    }
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override {
        return services->QueryService(service, iid, object);
    }

    IOleContainer* container = nullptr;
    platform::ComPtr<IServiceProvider> services;
};

}  // namespace testsupport
