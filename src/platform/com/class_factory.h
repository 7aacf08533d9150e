// Class objects: what DllGetClassObject hands out for a CLSID, so that outside code can create instances
// of the class. A class object is cached by the module that serves it and lives until the module
// unloads, so it holds no module lock of its own: only its LockServer calls lock the module.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

struct IClassFactory : platform::Interface<IUnknown, "{00000001-0000-0000-C000-000000000046}"> {
    // A new instance queried for `iid`; `outer` must be null (no class here supports aggregation).
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    // Keeps the module loaded (lock true) or lets it go again.
    virtual HRESULT LockServer(bool lock) = 0;
};

namespace platform {

// Creates an instance of a class and queries it for `iid`; on failure *object is null.
using InstanceCreator = HRESULT (*)(const IID& iid, void** object);

// The creator of a ComObject class with a default constructor.
template <typename T>
HRESULT CreateInstance(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<T> created;
    if (const HRESULT hr = CreateComObject(&created); FAILED(hr)) return hr;
    return created->QueryInterface(iid, object);
}

// The standard class object over a creator.
class ClassFactory final : public IClassFactory {
public:
    // A new class object with one reference for the caller.
    static ComPtr<IClassFactory> Create(InstanceCreator creator);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
    HRESULT LockServer(bool lock) override;

private:
    explicit ClassFactory(InstanceCreator creator) : creator_(creator) {}
    ~ClassFactory() override = default;

    InstanceCreator creator_;
    std::atomic<uint32_t> references_{1};
};

}  // namespace platform
