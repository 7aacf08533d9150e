/*
 * Wraps Invoke so that callers can pass arguments in reading order and name members instead of
 * numbering them. The by-name helpers first resolve the name through GetDispId and return its
 * failure unchanged, so nothing is invoked for an unknown name.
 */
#include "platform/com/dispatch_call.h"

#include <vector>

namespace platform {

HRESULT GetDispId(IDispatch* object, std::u16string_view name, DISPID* dispid) {
    if (!object || !dispid) return E_POINTER;
    return object->GetIDsOfNames(std::span<const std::u16string_view>(&name, 1), dispid);
}

HRESULT InvokeById(IDispatch* object, DISPID dispid, std::span<const VARIANT> args, VARIANT* result,
                   uint16_t flags) {
    if (!object) return E_POINTER;
    // Arguments (a, b, c) go out as c, b, a. The copy also gives DISPPARAMS the writable span it
    // needs, which the const `args` cannot.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed, {}};
    return object->Invoke(dispid, flags, params, result);
}

HRESULT InvokeByName(IDispatch* object, std::u16string_view name, std::span<const VARIANT> args,
                     VARIANT* result, uint16_t flags) {
    DISPID dispid = DISPID_UNKNOWN;
    const HRESULT hr = GetDispId(object, name, &dispid);
    if (FAILED(hr)) return hr;
    return InvokeById(object, dispid, args, result, flags);
}

HRESULT GetPropertyByName(IDispatch* object, std::u16string_view name, VARIANT* value) {
    // Invoke accepts a null result, so a get without a destination is refused here.
    if (!value) return E_POINTER;
    return InvokeByName(object, name, std::span<const VARIANT>(), value, DISPATCH_PROPERTYGET);
}

HRESULT PutPropertyByName(IDispatch* object, std::u16string_view name, const VARIANT& value) {
    DISPID dispid = DISPID_UNKNOWN;
    const HRESULT hr = GetDispId(object, name, &dispid);
    if (FAILED(hr)) return hr;
    VARIANT argument = value;
    static constexpr DISPID kPropertyPut[] = {DISPID_PROPERTYPUT};
    DISPPARAMS params{std::span<VARIANT>(&argument, 1), kPropertyPut};
    return object->Invoke(dispid, DISPATCH_PROPERTYPUT, params, nullptr);
}

}  // namespace platform
