// ComPtr<T>: owns one reference to a COM interface. Construction from a raw pointer adds a reference (the
// pointer stays the caller's); Attach takes over a reference the caller already owns and Detach hands it
// back. An interface out-parameter is filled through Receive(), so a callee's new reference is owned the
// moment it is written.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/unknown.h"

namespace platform {

template <typename T>
class ComPtr;

// QueryInterface through a raw pointer into an owning pointer; a null object answers E_POINTER.
template <ComInterface U, typename T>
HRESULT QueryInterfaceTo(T* object, ComPtr<U>* out) {
    out->Reset();
    if (!object) return E_POINTER;
    void* raw = nullptr;
    const HRESULT hr = object->QueryInterface(U::kIid, &raw);
    out->Attach(static_cast<U*>(raw));
    return hr;
}

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* pointer) : pointer_(pointer) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    template <typename U>
    requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other)
        : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    T& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // Releases the reference held, if any.
    void Reset() {
        if (T* old = std::exchange(pointer_, nullptr)) old->Release();
    }
    // Takes over a reference that the caller owns, releasing the one held before.
    void Attach(T* pointer) {
        Reset();
        pointer_ = pointer;
    }
    // Gives up the reference without releasing it; the caller now owns it.
    [[nodiscard]] T* Detach() { return std::exchange(pointer_, nullptr); }
    // The address to pass as an interface out-parameter. Releases what was held, so the callee's reference
    // is never written over a live one.
    [[nodiscard]] T** Receive() {
        Reset();
        return &pointer_;
    }
    // Hands a new reference to an out-parameter (the pointer may be null).
    HRESULT CopyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = pointer_;
        if (pointer_) pointer_->AddRef();
        return S_OK;
    }

    // QueryInterface for another interface of the same object.
    template <ComInterface U>
    HRESULT As(ComPtr<U>* out) const {
        return QueryInterfaceTo(pointer_, out);
    }
    template <ComInterface U>
    ComPtr<U> As() const {
        ComPtr<U> result;
        (void)As(&result);
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.pointer_ == b.pointer_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.pointer_ == nullptr; }

private:
    T* pointer_ = nullptr;
};

// COM identity: whether both interfaces are of one object, whose IUnknown they answer alike; false when
// either is null.
inline bool SameObject(IUnknown* first, IUnknown* second) {
    ComPtr<IUnknown> one;
    ComPtr<IUnknown> other;
    return SUCCEEDED(QueryInterfaceTo(first, &one)) && SUCCEEDED(QueryInterfaceTo(second, &other)) &&
           one.Get() == other.Get();
}

}  // namespace platform
