/*
 * A reference-counted container that answers for itself only as IUnknown and IOleContainer and
 * hands other interface requests to the document it wraps. NewPageContainer gives the caller the
 * first reference, and the Release that drops the last one deletes the object.
 */
#include "support/page_container.h"

#include <atomic>

#include "platform/com/com_ptr.h"

namespace testsupport {
namespace {

class PageContainer final : public IOleContainer {
public:
    explicit PageContainer(IUnknown* document) : document_(document) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // What the document returns is counted by the document, not here, so holding it does not
        // keep this container alive.
        if (iid != IOleContainer::kIid && iid != IUnknown::kIid)
            return document_->QueryInterface(iid, object);
        AddRef();
        *object = static_cast<IOleContainer*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        // Kept in a local because the members are gone once the object deletes itself.
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    ~PageContainer() = default;

    // Starts at 0, so the creator must call AddRef before handing the object out.
    std::atomic<uint32_t> references_{0};
    platform::ComPtr<IUnknown> document_;
};

}  // namespace

IOleContainer* NewPageContainer(IUnknown* document) {
    auto* container = new PageContainer(document);
    container->AddRef();
    return container;
}

}  // namespace testsupport
