// The type library as C++ data. Each dual interface describes its members in a DispatchTable (name, dispid,
// kind, and the parameter types, read off the C++ member function), and DispatchImpl answers
// GetIDsOfNames and Invoke from that description:
//
//     const platform::DispatchTable& IKXThingScript::TypeInfo() {
//         using I = IKXThingScript;
//         static const platform::DispatchTable table{
//             platform::Method<&I::GetName>(u"GetName", 0x1),
//             platform::Method<&I::Find>(u"Find", 0x2).Optional(1),
//             platform::PropGet<&I::get_Count>(u"Count", 0x3),
//         };
//         return table;
//     }
//
// Parameter types map to automation types: `const BSTR&` VT_BSTR, int32_t VT_I4, int16_t VT_I2, uint32_t
// VT_UI4, uint8_t VT_UI1, double VT_R8, VARIANT_BOOL VT_BOOL, enumerations VT_I4, `const VARIANT&` any
// VARIANT, and interface pointers an object (queried for the interface; null, EMPTY and NULL give a null
// pointer). A last parameter that is a pointer to one of these (or `I**`) is the [retval] result. Invoke
// converts each argument with VariantChangeType and answers DISP_E_TYPEMISMATCH when that fails,
// DISP_E_BADPARAMCOUNT for a wrong number of arguments, DISP_E_MEMBERNOTFOUND for an id or kind the
// interface lacks and DISP_E_NONAMEDARGS for named arguments; otherwise it answers the member's own result.
// Names are matched without regard to case. Left-out optional arguments arrive as VARIANT::Missing() for
// VARIANT parameters and as the type's zero (0, VARIANT_FALSE, the null BSTR, a null pointer) otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace platform {

enum class DispatchKind : uint8_t { Method, PropertyGet, PropertyPut };

// Calls the member on `self` with arguments already converted to the parameter types, in parameter order.
using DispatchThunk = HRESULT (*)(IDispatch* self, std::span<const VARIANT> args, VARIANT* result);

struct DispatchMember {
    std::u16string_view name;
    DISPID dispid = DISPID_UNKNOWN;
    DispatchKind kind = DispatchKind::Method;
    std::span<const VARTYPE> params;  // the input parameters, first to last
    VARTYPE result = VT_EMPTY;        // the [retval] type; VT_EMPTY for none
    uint8_t optionalCount = 0;        // how many of the last input parameters may be left out
    DispatchThunk call = nullptr;

    // The last `count` input parameters are optional.
    constexpr DispatchMember Optional(uint8_t count) const {
        DispatchMember member = *this;
        member.optionalCount = count;
        return member;
    }
};

class DispatchTable {
public:
    DispatchTable(std::initializer_list<DispatchMember> members);

    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) const;
    HRESULT Invoke(IDispatch* self, DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) const;

    std::span<const DispatchMember> Members() const { return members_; }

private:
    const DispatchMember* Select(DISPID dispid, uint16_t flags) const;

    // The members of one dispid by kind, sorted by dispid: an Invoke finds its member without a pass over
    // the whole table, which the page script's every property read would pay.
    struct DispidMembers {
        static constexpr size_t kNone = SIZE_MAX;
        DISPID dispid;
        // Indices into members_, which a copy of the table keeps valid.
        size_t method = kNone;
        size_t get = kNone;
        size_t put = kNone;
    };
    const DispatchMember* MemberAt(size_t index) const {
        return index == DispidMembers::kNone ? nullptr : &members_[index];
    }
    // The entry of byDispid_ for the dispid; null for none.
    const DispidMembers* Find(DISPID dispid) const;

    // The small dispids that a type library's own members have index byDispid_ directly (position + 1;
    // 0 for none), so that the late-bound read of a member, which script makes of every property it reads,
    // takes one step; the others are searched.
    static constexpr DISPID kDirectDispids = 1024;

    std::vector<DispatchMember> members_;
    std::vector<DispidMembers> byDispid_;
    std::vector<uint32_t> direct_;
};

namespace dispatch_detail {

// Input parameters: their automation type and how the converted argument becomes the C++ value.
template <typename T>
struct ArgTraits;

template <>
struct ArgTraits<BSTR> {
    static constexpr VARTYPE kType = VT_BSTR;
    static const BSTR& Get(const VARIANT& v) { return v.bstrVal(); }
};
template <>
struct ArgTraits<int32_t> {
    static constexpr VARTYPE kType = VT_I4;
    static int32_t Get(const VARIANT& v) { return v.lVal(); }
};
template <>
struct ArgTraits<int16_t> {
    static constexpr VARTYPE kType = VT_I2;
    static int16_t Get(const VARIANT& v) { return v.iVal(); }
};
template <>
struct ArgTraits<uint32_t> {
    static constexpr VARTYPE kType = VT_UI4;
    static uint32_t Get(const VARIANT& v) { return v.ulVal(); }
};
template <>
struct ArgTraits<uint8_t> {
    static constexpr VARTYPE kType = VT_UI1;
    static uint8_t Get(const VARIANT& v) { return v.bVal(); }
};
template <>
struct ArgTraits<double> {
    static constexpr VARTYPE kType = VT_R8;
    static double Get(const VARIANT& v) { return v.dblVal(); }
};
template <>
struct ArgTraits<VARIANT_BOOL> {
    static constexpr VARTYPE kType = VT_BOOL;
    static VARIANT_BOOL Get(const VARIANT& v) { return v.boolVal(); }
};
template <typename E>
requires(std::is_enum_v<E> && !std::is_same_v<E, VARIANT_BOOL>) struct ArgTraits<E> {
    static constexpr VARTYPE kType = VT_I4;
    static E Get(const VARIANT& v) { return static_cast<E>(v.lVal()); }
};
template <>
struct ArgTraits<VARIANT> {
    static constexpr VARTYPE kType = VT_VARIANT;
    static const VARIANT& Get(const VARIANT& v) { return v; }
};
template <ComInterface I>
struct ArgTraits<I*> {
    static constexpr VARTYPE kType = std::is_same_v<I, IDispatch> ? VT_DISPATCH : VT_UNKNOWN;
};

// Holds one argument for the call; interface arguments hold the queried interface.
template <typename Param>
class ArgHolder {
public:
    HRESULT Load(const VARIANT& v) {
        value_ = &v;
        return S_OK;
    }
    decltype(auto) Get() const { return ArgTraits<std::remove_cvref_t<Param>>::Get(*value_); }

private:
    const VARIANT* value_ = nullptr;
};

template <ComInterface I>
class ArgHolder<I*> {
public:
    HRESULT Load(const VARIANT& v) {
        IUnknown* object = v.vt() == VT_DISPATCH ? v.pdispVal() : v.punkVal();
        if (!object) return S_OK;
        return SUCCEEDED(QueryInterfaceTo(object, &interface_)) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    I* Get() const { return interface_.Get(); }

private:
    ComPtr<I> interface_;
};

// [retval] parameters: pointers to the values above, or `I**`.
template <typename T>
struct ResultTraits {
    static constexpr VARTYPE kType = ArgTraits<T>::kType;
    using Storage = T;
    static T* Address(Storage& storage) { return &storage; }
    static VARIANT ToVariant(Storage& storage) {
        if constexpr (std::is_enum_v<T> && !std::is_same_v<T, VARIANT_BOOL>) {
            return VARIANT(static_cast<int32_t>(storage));
        } else if constexpr (std::is_same_v<T, VARIANT>) {
            return std::move(storage);
        } else {
            return VARIANT(std::move(storage));
        }
    }
};

template <ComInterface I>
struct ResultTraits<I*> {
    static constexpr VARTYPE kType = std::is_same_v<I, IUnknown> ? VT_UNKNOWN : VT_DISPATCH;
    using Storage = ComPtr<I>;
    static I** Address(Storage& storage) { return storage.Receive(); }
    static VARIANT ToVariant(Storage& storage) {
        if constexpr (std::is_same_v<I, IUnknown>) {
            return VARIANT(storage.Get());
        } else if constexpr (std::is_base_of_v<IDispatch, I>) {
            return VARIANT(static_cast<IDispatch*>(storage.Get()));
        } else {
            // An object result reaches script as an object: its IDispatch when it has one.
            ComPtr<IDispatch> dispatch;
            if (storage && SUCCEEDED(QueryInterfaceTo(storage.Get(), &dispatch)))
                return VARIANT(dispatch.Get());
            return VARIANT(static_cast<IUnknown*>(storage.Get()));
        }
    }
};

template <typename P>
concept ResultParameter = std::is_pointer_v<P> && !ComInterface<std::remove_pointer_t<P>>;

template <typename... P>
struct LastOf {
    using Type = void;
};
template <typename... P>
requires(sizeof...(P) > 0) struct LastOf<P...> {
    using Type = std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>;
};

template <auto F>
struct MemberInfo;

template <typename C, typename... P, HRESULT (C::*F)(P...)>
struct MemberInfo<F> {
    static_assert(std::is_base_of_v<IDispatch, C>, "dispatched members belong to a dual interface");

    using Params = std::tuple<P...>;
    using Last = typename LastOf<P...>::Type;
    using Result = std::remove_pointer_t<Last>;  // meaningful when kHasResult
    static constexpr bool kHasResult = ResultParameter<Last>;
    static constexpr size_t kInputs = kHasResult ? sizeof...(P) - 1 : sizeof...(P);

    static constexpr VARTYPE ResultType() {
        if constexpr (kHasResult) {
            return ResultTraits<Result>::kType;
        } else {
            return VT_EMPTY;
        }
    }

    template <size_t... I>
    static constexpr std::array<VARTYPE, kInputs> InputTypes(std::index_sequence<I...>) {
        return {ArgTraits<std::remove_cvref_t<std::tuple_element_t<I, Params>>>::kType...};
    }
    static constexpr std::array<VARTYPE, kInputs> kInputTypes =
        InputTypes(std::make_index_sequence<kInputs>());

    static HRESULT Call(IDispatch* self, std::span<const VARIANT> args, VARIANT* result) {
        return CallWith(static_cast<C*>(self), args, result, std::make_index_sequence<kInputs>());
    }

    template <size_t... I>
    static HRESULT CallWith(C* object, [[maybe_unused]] std::span<const VARIANT> args, VARIANT* result,
                            std::index_sequence<I...>) {
        std::tuple<ArgHolder<std::tuple_element_t<I, Params>>...> holders;
        HRESULT hr = S_OK;
        (void)((SUCCEEDED(hr = std::get<I>(holders).Load(args[I]))) && ...);
        if (FAILED(hr)) return hr;
        if constexpr (kHasResult) {
            typename ResultTraits<Result>::Storage storage{};
            hr = (object->*F)(std::get<I>(holders).Get()..., ResultTraits<Result>::Address(storage));
            if (SUCCEEDED(hr) && result) *result = ResultTraits<Result>::ToVariant(storage);
            return hr;
        } else {
            return (object->*F)(std::get<I>(holders).Get()...);
        }
    }

    static constexpr DispatchMember Describe(std::u16string_view name, DISPID dispid, DispatchKind kind) {
        return DispatchMember{name, dispid, kind, kInputTypes, ResultType(), 0, &Call};
    }
};

}  // namespace dispatch_detail

template <auto F>
constexpr DispatchMember Method(std::u16string_view name, DISPID dispid) {
    return dispatch_detail::MemberInfo<F>::Describe(name, dispid, DispatchKind::Method);
}

template <auto F>
constexpr DispatchMember PropGet(std::u16string_view name, DISPID dispid) {
    static_assert(dispatch_detail::MemberInfo<F>::kHasResult, "a property get answers a [retval]");
    return dispatch_detail::MemberInfo<F>::Describe(name, dispid, DispatchKind::PropertyGet);
}

template <auto F>
constexpr DispatchMember PropPut(std::u16string_view name, DISPID dispid) {
    static_assert(!dispatch_detail::MemberInfo<F>::kHasResult && dispatch_detail::MemberInfo<F>::kInputs >= 1,
                  "a property put takes the value as its last parameter");
    return dispatch_detail::MemberInfo<F>::Describe(name, dispid, DispatchKind::PropertyPut);
}

// Implements IDispatch for the dual interface I from I::TypeInfo(). List it in place of I among an
// object's interfaces; the object's IDispatch is then this one.
template <typename I>
class DispatchImpl : public I {
public:
    using ImplementedInterface = I;

    HRESULT GetTypeInfoCount(uint32_t* count) final {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) final {
        return I::TypeInfo().GetIDsOfNames(names, dispids);
    }
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) final {
        return I::TypeInfo().Invoke(static_cast<I*>(this), dispid, flags, params, result);
    }
};

}  // namespace platform
