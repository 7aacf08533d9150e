// What every object of the page model shares: its own IUnknown and weak back references.
//
// Page objects belong to the browser, not to the module, so unlike ComObject they hold no module lock, and
// an element answers QueryInterface by its tag (only a FORM is an IHTMLFormElement), which a fixed
// interface list cannot express. The tree holds its children strongly and its parents weakly (an element
// its document, a document its window), so a page never keeps itself alive through a cycle and a client
// that keeps an element after its page went away finds a parent of null rather than a dangling one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform {

// The reference count of a page object. A new object starts with the one reference its creator takes
// over (ComPtr::Attach, or MakePageObject below).
class RefCount {
public:
    uint32_t Add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Answers the new count; the caller deletes the object at 0.
    uint32_t Drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // The caller's reference is the only one: releasing it deletes the object.
    bool IsOnly() const { return count_.load(std::memory_order_acquire) == 1; }

private:
    std::atomic<uint32_t> count_{1};
};

// The pointer for `iid` among the interfaces listed (each with its bases), first match first; null when
// none has it. IUnknown is the first interface's.
template <typename... Interfaces, typename Self>
void* FindPageInterface(Self* self, const IID& iid) {
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    if (iid == IUnknown::kIid) return static_cast<IUnknown*>(static_cast<First*>(self));
    void* found = nullptr;
    (void)((found = com_detail::FindInChain<Interfaces>(static_cast<Interfaces*>(self), iid)) || ...);
    return found;
}

// Completes a QueryInterface from a found pointer.
inline HRESULT AnswerQuery(void* found, IUnknown* identity, void** object) {
    if (!object) return E_POINTER;
    *object = found;
    if (!found) return E_NOINTERFACE;
    identity->AddRef();
    return S_OK;
}

// IDispatch of the page objects that script reaches only through their typed members: no names.
inline HRESULT AnswerNoTypeInfo(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
inline HRESULT AnswerNoNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    if (!dispids) return E_POINTER;
    for (size_t i = 0; i < names.size(); ++i)
        dispids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

// The answers of typed getters: a null out-pointer is E_POINTER.
inline HRESULT PutText(BSTR* out, std::u16string_view text) {
    if (!out) return E_POINTER;
    *out = BSTR(text);
    return S_OK;
}
inline HRESULT PutInt(int32_t* out, int32_t value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}
// A script value as text; empty when it has no text form.
inline std::u16string TextOf(const VARIANT& value) {
    // Most values are text already: copied once, with no conversion in between.
    if (value.vt() == VT_BSTR) return value.bstrVal().Text();
    VARIANT text;
    if (FAILED(VariantChangeType(&text, value, VT_BSTR))) return std::u16string();
    return text.bstrVal().Text();
}

// The base of a page object that script reaches only through the typed members of its one interface: the
// reference count, QueryInterface for that interface, and an IDispatch without names of its own.
template <typename Interface>
class TypedPageObject : public Interface {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        return AnswerQuery(FindPageInterface<Interface>(this, iid), static_cast<Interface*>(this), object);
    }
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override {
        const uint32_t remaining = refs_.Drop();
        if (remaining == 0) delete this;
        return remaining;
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override { return AnswerNoTypeInfo(count); }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        return AnswerNoNames(names, dispids);
    }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

protected:
    TypedPageObject() = default;
    ~TypedPageObject() override = default;

private:
    RefCount refs_;
};

// Creates a page object with its one reference.
template <typename T, typename... Args>
ComPtr<T> MakePageObject(Args&&... args) {
    ComPtr<T> object;
    object.Attach(new T(std::forward<Args>(args)...));
    return object;
}

template <typename T>
class WeakRef;

// Held by an object that others refer to weakly; the references read null once the object is gone.
template <typename T>
class WeakAnchor {
public:
    explicit WeakAnchor(T* self) : cell_(std::make_shared<T*>(self)) {}
    ~WeakAnchor() { *cell_ = nullptr; }
    WeakAnchor(const WeakAnchor&) = delete;
    WeakAnchor& operator=(const WeakAnchor&) = delete;

    WeakRef<T> Ref() const { return WeakRef<T>(cell_); }

private:
    std::shared_ptr<T*> cell_;
};

template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    T* Get() const { return cell_ ? *cell_ : nullptr; }

private:
    friend class WeakAnchor<T>;
    explicit WeakRef(std::shared_ptr<T*> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<T*> cell_;
};

}  // namespace platform
