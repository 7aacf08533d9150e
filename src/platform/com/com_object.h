// ComObject: the implementation of IUnknown for the system's COM classes. A class lists the interfaces it
// implements, in the order in which QueryInterface answers them:
//
//     class CKXCoThing final : public platform::ComObject<CKXCoThing, platform::DispatchImpl<IKXThingScript>,
//                                                          IKXThing> { ... };
//
// A query is answered by the first listed interface whose chain (the interface and its bases) contains the
// requested id; IUnknown is always the first interface, so every query for it gives the same pointer. The
// reference count is atomic, and every live object holds one lock on the module, which is what decides
// whether the module may unload.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

namespace platform {

// The module lock count: one for every live COM object of the module and every server lock.
void LockModule();
void UnlockModule();
int32_t ModuleLockCount();

namespace com_detail {

// The interface an entry of the list stands for: the entry itself, or the interface that a helper base
// such as DispatchImpl implements.
template <typename Entry>
struct EntryInterface {
    using Type = Entry;
};
template <typename Entry>
requires requires { typename Entry::ImplementedInterface; }
struct EntryInterface<Entry> {
    using Type = typename Entry::ImplementedInterface;
};

// The entry's pointer for `iid` when the interface `I`, or one of its bases, has that id.
template <typename I, typename Object>
void* FindInChain(Object* object, const IID& iid) {
    if (iid == I::kIid) return static_cast<I*>(object);
    if constexpr (requires { typename I::Base; }) {
        return FindInChain<typename I::Base>(static_cast<I*>(object), iid);
    } else {
        return nullptr;
    }
}

}  // namespace com_detail

template <typename Derived, typename FirstEntry, typename... Entries>
class ComObject : public FirstEntry, public Entries... {
public:
    HRESULT QueryInterface(const IID& iid, void** object) final {
        if (!object) return E_POINTER;
        *object = nullptr;
        void* found = nullptr;
        if (iid == IUnknown::kIid) {
            found = GetUnknown();
        } else if (!(found = Find<FirstEntry>(iid))) {
            (void)((found = Find<Entries>(iid)) || ...);
        }
        if (!found) return E_NOINTERFACE;
        AddRef();
        *object = found;
        return S_OK;
    }

    uint32_t AddRef() final { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

    uint32_t Release() final {
        const uint32_t remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0) {
            // A hold taken while the object goes (by a call its FinalRelease or destructor makes) must not
            // end it a second time.
            references_.store(kGoing, std::memory_order_relaxed);
            FinalRelease();
            delete this;
        }
        return remaining;
    }

    // The object's own IUnknown (the identity that QueryInterface(IUnknown) answers).
    IUnknown* GetUnknown() { return static_cast<FirstInterface*>(this); }

protected:
    ComObject() { LockModule(); }
    ~ComObject() override { UnlockModule(); }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Hooks of the object's life: FinalConstruct runs once the object holds its first reference, and a
    // failure destroys it again without FinalRelease; FinalRelease runs when the last reference goes, before
    // the destructor.
    virtual HRESULT FinalConstruct() { return S_OK; }
    virtual void FinalRelease() {}

private:
    template <typename T, typename... Args>
    friend HRESULT CreateComObject(ComPtr<T>* object, Args&&... args);

    using FirstInterface = typename com_detail::EntryInterface<FirstEntry>::Type;

    template <typename Entry>
    void* Find(const IID& iid) {
        return com_detail::FindInChain<typename com_detail::EntryInterface<Entry>::Type>(
            static_cast<Entry*>(this), iid);
    }

    // The first reference and FinalConstruct; on failure the object is destroyed.
    HRESULT Construct() {
        references_.store(1, std::memory_order_relaxed);
        const HRESULT hr = FinalConstruct();
        if (FAILED(hr)) delete this;
        return hr;
    }

    static constexpr uint32_t kGoing = uint32_t{1} << 30;
    std::atomic<uint32_t> references_{0};
};

// The census of COM objects: how many objects of each class were made so far in the process, counted as
// each creation succeeds, so that a check can find a class that nothing ever makes.
void CountObjectCreated(const std::type_info& type);
uint64_t ObjectsCreated(const std::type_info& type);

// Creates an object of a ComObject class with its constructor arguments and runs its FinalConstruct. On
// success *object holds the one reference; on failure it is null and the object is gone. Out of memory
// answers E_OUTOFMEMORY.
template <typename T, typename... Args>
HRESULT CreateComObject(ComPtr<T>* object, Args&&... args) {
    object->Reset();
    T* created = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!created) return E_OUTOFMEMORY;
    const HRESULT hr = created->Construct();
    if (FAILED(hr)) return hr;
    CountObjectCreated(typeid(T));
    object->Attach(created);
    return hr;
}

}  // namespace platform
