// IUnknown, the root of every COM interface, and the way our interfaces name their ids. An interface is an
// abstract class declared as
//
//     struct IKXThing : platform::Interface<IUnknown, "{...}"> { virtual HRESULT Method(...) = 0; };
//
// which gives it its IID (`IKXThing::kIid`) and records its base, so that an object's QueryInterface can
// answer for the whole chain of interfaces it implements.
#pragma once

#include <concepts>
#include <cstdint>

#include "platform/base/hresult.h"
#include "platform/com/guid.h"

struct IUnknown {
    static constexpr IID kIid = platform::MakeGuid("{00000000-0000-0000-C000-000000000046}");

    // On success *object holds the interface with one reference added for the caller; otherwise null.
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    // Both answer the new reference count. Release destroys the object when the count reaches 0.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Objects end through Release, never through delete on an interface.
    virtual ~IUnknown() = default;
};

namespace platform {

template <typename BaseInterface, GuidLiteral Id>
struct Interface : BaseInterface {
    static constexpr IID kIid = Id.value;
    using Base = BaseInterface;
};

// A COM interface with an id of its own (not one inherited from its base).
template <typename T>
concept ComInterface = std::derived_from<T, IUnknown> && requires {
    { T::kIid } -> std::convertible_to<const IID&>;
};

template <ComInterface T>
constexpr const IID& IidOf() {
    return T::kIid;
}

}  // namespace platform
