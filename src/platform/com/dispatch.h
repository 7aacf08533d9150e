// IDispatch: late-bound calls by member id, the way page script reaches the system's objects and the system
// reaches script objects. Names are looked up once (GetIDsOfNames), then members are invoked by id with
// their arguments in a VARIANT array, last argument first, as the platform passes them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using DISPID = int32_t;

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr uint16_t DISPATCH_METHOD = 0x1;
constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of one Invoke. `args` holds the named arguments first, in the order of `namedArgs`, then
// the positional ones from the last to the first. A property put passes its value as the one named
// argument DISPID_PROPERTYPUT. A callee may write through BYREF arguments, nothing else.
struct DISPPARAMS {
    std::span<VARIANT> args;
    std::span<const DISPID> namedArgs;
};

struct IDispatch : platform::Interface<IUnknown, "{00020400-0000-0000-C000-000000000046}"> {
    // 1 for objects described by the type library, 0 for script objects.
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    // names[0] is a member name, any further names its parameters; dispids receives one id per name.
    // Unknown names get DISPID_UNKNOWN and the result DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) = 0;
    // `flags` is a combination of the DISPATCH_* kinds; script calls a method as METHOD | PROPERTYGET.
    // `result` may be null when the caller wants no result.
    virtual HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) = 0;
};

// Objects that take new members by name, as script objects do: script that assigns a property the object
// does not have yet adds it (an expando) instead of failing. The id is the model's own.
constexpr uint32_t fdexNameEnsure = 0x2;

struct IDispatchEx : platform::Interface<IDispatch, "{6E5D1C3A-7B84-4F0D-9A21-3C8E5B7D4F12}"> {
    // The member's dispid, as GetIDsOfNames answers it; with fdexNameEnsure a missing member is added
    // (empty) first.
    virtual HRESULT GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) = 0;
};
