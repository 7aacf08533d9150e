// Calling a dispatch object by name, as the system calls page script (shadow events, frame functions) and as
// tests and tools call the system's script faces. Arguments are given first to last; the helpers reverse
// them into the order Invoke expects. A BYREF argument lets the callee write into the caller's storage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace platform {

// GetIDsOfNames for one name. A null object answers E_POINTER.
HRESULT GetDispId(IDispatch* object, std::u16string_view name, DISPID* dispid);

// Invokes a member by id or by name with `flags` (a method by default). `result` may be null.
HRESULT InvokeById(IDispatch* object, DISPID dispid, std::span<const VARIANT> args, VARIANT* result = nullptr,
                   uint16_t flags = DISPATCH_METHOD);
HRESULT InvokeByName(IDispatch* object, std::u16string_view name, std::span<const VARIANT> args,
                     VARIANT* result = nullptr, uint16_t flags = DISPATCH_METHOD);
inline HRESULT InvokeByName(IDispatch* object, std::u16string_view name, std::initializer_list<VARIANT> args,
                            VARIANT* result = nullptr, uint16_t flags = DISPATCH_METHOD) {
    return InvokeByName(object, name, std::span<const VARIANT>(args.begin(), args.size()), result, flags);
}

HRESULT GetPropertyByName(IDispatch* object, std::u16string_view name, VARIANT* value);
HRESULT PutPropertyByName(IDispatch* object, std::u16string_view name, const VARIANT& value);

}  // namespace platform
