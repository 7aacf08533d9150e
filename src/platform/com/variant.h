// VARIANT: the tagged value of automation, in which script passes arguments and takes results. It holds
// one value of the kinds the system exchanges (EMPTY, NULL, I2, I4, UI4, UI1, R8, DATE, BOOL, BSTR, DISPATCH,
// UNKNOWN, ERROR, an ARRAY, or a BYREF pointer to a VARIANT or a VARIANT_BOOL) and owns what it holds:
// copying a VARIANT copies its text and array and adds a reference to its interface. Each kind has its own
// constructor, so the type of a value is always stated where it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/base/hresult.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

using VARTYPE = uint16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;
constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// The automation boolean: -1 is true, 0 false. A distinct type, so that a VARIANT of it is VT_BOOL and a
// method parameter of it is a boolean for dispatch. Only VARIANT_TRUE counts as true where the system says
// so.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

struct IDispatch;
class SAFEARRAY;

class VARIANT {
public:
    VARIANT();  // VT_EMPTY
    explicit VARIANT(int16_t value);
    explicit VARIANT(int32_t value);
    explicit VARIANT(uint32_t value);
    explicit VARIANT(uint8_t value);
    explicit VARIANT(double value);
    explicit VARIANT(VARIANT_BOOL value);
    explicit VARIANT(BSTR value);
    explicit VARIANT(const char16_t* value);  // a null pointer gives a VT_BSTR holding the null BSTR
    explicit VARIANT(IDispatch* value);       // adds a reference; null is allowed
    explicit VARIANT(IUnknown* value);        // adds a reference; null is allowed
    explicit VARIANT(SAFEARRAY value);        // VT_ARRAY | the array's element type
    VARIANT(bool) = delete;                   // say VARIANT_TRUE or VARIANT_FALSE

    static VARIANT Null();
    // A point in time as automation keeps it: days since 30 December 1899 (midnight), the time of day as
    // the fraction; no time zone.
    static VARIANT Date(double days);
    static VARIANT Error(HRESULT scode);
    // The VT_ERROR value DISP_E_PARAMNOTFOUND that stands for an optional argument left out.
    static VARIANT Missing();
    // References to storage the caller keeps alive while the VARIANT is in use; a callee writes through them.
    static VARIANT ByRef(VARIANT* target);
    static VARIANT ByRef(VARIANT_BOOL* target);

    VARIANT(const VARIANT& other);
    VARIANT(VARIANT&& other) noexcept;
    VARIANT& operator=(const VARIANT& other);
    VARIANT& operator=(VARIANT&& other) noexcept;
    ~VARIANT();

    VARTYPE vt() const { return vt_; }
    // Back to VT_EMPTY, releasing what was held.
    void Clear();
    bool IsMissing() const { return vt_ == VT_ERROR && integer_ == DISP_E_PARAMNOTFOUND; }

    // Typed reads, named after the fields of the platform's VARIANT. Each answers its kind's zero (0, the
    // null BSTR, a null pointer) when the VARIANT holds another kind.
    int16_t iVal() const { return vt_ == VT_I2 ? static_cast<int16_t>(integer_) : int16_t{0}; }
    int32_t lVal() const { return vt_ == VT_I4 ? static_cast<int32_t>(integer_) : 0; }
    uint32_t ulVal() const { return vt_ == VT_UI4 ? static_cast<uint32_t>(integer_) : 0u; }
    uint8_t bVal() const { return vt_ == VT_UI1 ? static_cast<uint8_t>(integer_) : uint8_t{0}; }
    double dblVal() const { return vt_ == VT_R8 ? real_ : 0.0; }
    double date() const { return vt_ == VT_DATE ? real_ : 0.0; }
    VARIANT_BOOL boolVal() const {
        return vt_ == VT_BOOL ? static_cast<VARIANT_BOOL>(integer_) : VARIANT_FALSE;
    }
    HRESULT scode() const { return vt_ == VT_ERROR ? static_cast<HRESULT>(integer_) : S_OK; }
    const BSTR& bstrVal() const;
    IDispatch* pdispVal() const { return vt_ == VT_DISPATCH ? dispatch_.Get() : nullptr; }
    IUnknown* punkVal() const { return vt_ == VT_UNKNOWN ? unknown_.Get() : nullptr; }
    const SAFEARRAY* parray() const { return (vt_ & VT_ARRAY) ? array_.get() : nullptr; }
    SAFEARRAY* parray() { return (vt_ & VT_ARRAY) ? array_.get() : nullptr; }
    VARIANT* pvarVal() const { return vt_ == (VT_BYREF | VT_VARIANT) ? refVariant_ : nullptr; }
    VARIANT_BOOL* pboolVal() const { return vt_ == (VT_BYREF | VT_BOOL) ? refBool_ : nullptr; }

    // The value a BYREF VARIANT points at (followed through nested references), else this VARIANT itself.
    const VARIANT& Dereference() const;

private:
    void CopyFrom(const VARIANT& other);
    void MoveFrom(VARIANT& other) noexcept;

    VARTYPE vt_ = VT_EMPTY;
    int64_t integer_ = 0;  // I2, I4, UI4, UI1, BOOL and ERROR
    double real_ = 0;      // R8 and DATE
    BSTR bstr_;
    platform::ComPtr<IDispatch> dispatch_;
    platform::ComPtr<IUnknown> unknown_;
    std::unique_ptr<SAFEARRAY> array_;
    VARIANT* refVariant_ = nullptr;
    VARIANT_BOOL* refBool_ = nullptr;
};

// Converts `source` (followed through BYREF) to `vt` into `dest`, which may be `source` itself; on failure
// `dest` is left unchanged. The conversions the system makes:
//   to VT_BSTR    from numbers in decimal, R8 with 15 significant digits ("%.15G": 0.1 -> "0.1",
//                 1e20 -> "1E+20", -0 -> "0"), BOOL as "-1" and "0" (the platform's default, which spells
//                 no words), EMPTY as the empty text;
//   to numbers    from numbers (R8 rounds half to even; DISP_E_OVERFLOW when out of range), BOOL (-1/0),
//                 EMPTY (0) and BSTR holding a decimal number with blanks around it; a DATE counts as its
//                 number of days;
//   to VT_DATE    from numbers (the number of days);
//   to VT_BOOL    from numbers (non-zero is VARIANT_TRUE), EMPTY, and BSTR "true"/"false" in any case or
//                 a number;
//   to VT_DISPATCH / VT_UNKNOWN  from either interface kind (through QueryInterface) and from EMPTY (null);
//   to VT_EMPTY / VT_NULL        from anything.
// Every other pair, NULL to anything but NULL and EMPTY, and arrays to another type answer
// DISP_E_TYPEMISMATCH; text that is not a number answers DISP_E_TYPEMISMATCH.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT& source, VARTYPE vt);

namespace platform {

inline VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The bytes a value holds besides the VARIANT itself that a store counts as its own: a text's characters
// (an object or an array counts its own).
inline size_t VariantTextBytes(const VARIANT& value) {
    return value.vt() == VT_BSTR ? 2 * value.bstrVal().Length() : 0;
}

}  // namespace platform
