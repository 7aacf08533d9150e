/*
 * Hands out instances of one class through a creator function fixed at construction. The factory
 * counts its own references and deletes itself at zero, while LockServer moves only the module's
 * lock count.
 */
#include "platform/com/class_factory.h"

#include <new>

namespace platform {

ComPtr<IClassFactory> ClassFactory::Create(InstanceCreator creator) {
    ComPtr<IClassFactory> factory;
    // The count starts at 1 and Attach takes over that reference; when memory runs out the caller
    // gets a null pointer.
    if (auto* created = new (std::nothrow) ClassFactory(creator)) factory.Attach(created);
    return factory;
}

HRESULT ClassFactory::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IUnknown::kIid && iid != IClassFactory::kIid) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
}

uint32_t ClassFactory::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t ClassFactory::Release() {
    // fetch_sub answers the old count, hence the minus one; the local copy stays readable after
    // the delete.
    const uint32_t remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return creator_(iid, object);
}

HRESULT ClassFactory::LockServer(bool lock) {
    if (lock) {
        LockModule();
    } else {
        UnlockModule();
    }
    return S_OK;
}

}  // namespace platform
