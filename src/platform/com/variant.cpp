/*
 * The automation value and its conversions. A VARIANT keeps a separate slot for each kind of
 * content, and vt_ tells which one counts; copying, moving and clearing treat all slots alike,
 * whatever the type. VariantChangeType follows references, then lets Convert pick a helper by the
 * target type. Conversions to numbers, and to VT_BOOL except for the words true and false, go
 * through NumericValue, which reads the source as a double.
 */
#include "platform/com/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"

VARIANT::VARIANT() = default;
// The integer types, VT_BOOL and VT_ERROR share integer_, while VT_R8 and VT_DATE share real_.
VARIANT::VARIANT(int16_t value) : vt_(VT_I2), integer_(value) {}
VARIANT::VARIANT(int32_t value) : vt_(VT_I4), integer_(value) {}
VARIANT::VARIANT(uint32_t value) : vt_(VT_UI4), integer_(value) {}
VARIANT::VARIANT(uint8_t value) : vt_(VT_UI1), integer_(value) {}
VARIANT::VARIANT(double value) : vt_(VT_R8), real_(value) {}
VARIANT::VARIANT(VARIANT_BOOL value) : vt_(VT_BOOL), integer_(value) {}
VARIANT::VARIANT(BSTR value) : vt_(VT_BSTR), bstr_(std::move(value)) {}
VARIANT::VARIANT(const char16_t* value) : vt_(VT_BSTR), bstr_(value) {}
VARIANT::VARIANT(IDispatch* value) : vt_(VT_DISPATCH), dispatch_(value) {}
VARIANT::VARIANT(IUnknown* value) : vt_(VT_UNKNOWN), unknown_(value) {}
VARIANT::VARIANT(SAFEARRAY value)
    : vt_(VT_ARRAY | value.ElementType()), array_(std::make_unique<SAFEARRAY>(std::move(value))) {}

VARIANT VARIANT::Null() {
    VARIANT v;
    v.vt_ = VT_NULL;
    return v;
}

VARIANT VARIANT::Date(double days) {
    VARIANT v;
    v.vt_ = VT_DATE;
    v.real_ = days;
    return v;
}

VARIANT VARIANT::Error(HRESULT scode) {
    VARIANT v;
    v.vt_ = VT_ERROR;
    v.integer_ = scode;
    return v;
}

// Automation marks an optional argument that the caller left out with this error value.
VARIANT VARIANT::Missing() { return Error(DISP_E_PARAMNOTFOUND); }

// The target is not owned: it has to outlive this VARIANT and its copies, which hold the same
// pointer.
VARIANT VARIANT::ByRef(VARIANT* target) {
    VARIANT v;
    v.vt_ = VT_BYREF | VT_VARIANT;
    v.refVariant_ = target;
    return v;
}

VARIANT VARIANT::ByRef(VARIANT_BOOL* target) {
    VARIANT v;
    v.vt_ = VT_BYREF | VT_BOOL;
    v.refBool_ = target;
    return v;
}

VARIANT::VARIANT(const VARIANT& other) { CopyFrom(other); }
VARIANT::VARIANT(VARIANT&& other) noexcept { MoveFrom(other); }

VARIANT& VARIANT::operator=(const VARIANT& other) {
    if (this != &other) {
        VARIANT copy(other);  // other may live inside this VARIANT's array
        Clear();
        MoveFrom(copy);
    }
    return *this;
}

VARIANT& VARIANT::operator=(VARIANT&& other) noexcept {
    if (this == &other) return *this;
    // `other` may live inside what this VARIANT holds (an object's or an array's): then it is taken out
    // before that goes. Holding neither, this VARIANT takes it straight in, as a call's result arrives.
    if (dispatch_ || unknown_ || array_) {
        VARIANT taken(std::move(other));
        Clear();
        MoveFrom(taken);
    } else {
        MoveFrom(other);
    }
    return *this;
}

// Defined here, where safearray.h has made SAFEARRAY a complete type, which destroying array_
// needs.
VARIANT::~VARIANT() = default;

void VARIANT::Clear() {
    vt_ = VT_EMPTY;
    integer_ = 0;
    real_ = 0;
    bstr_ = BSTR();
    dispatch_.Reset();
    unknown_.Reset();
    array_.reset();
    refVariant_ = nullptr;
    refBool_ = nullptr;
}

// Expects a fresh VARIANT, as the copy constructor gives it: an array already held would stay when
// `other` has none. The array is copied deeply, while objects and reference targets are shared.
void VARIANT::CopyFrom(const VARIANT& other) {
    vt_ = other.vt_;
    integer_ = other.integer_;
    real_ = other.real_;
    bstr_ = other.bstr_;
    dispatch_ = other.dispatch_;
    unknown_ = other.unknown_;
    if (other.array_) array_ = std::make_unique<SAFEARRAY>(*other.array_);
    refVariant_ = other.refVariant_;
    refBool_ = other.refBool_;
}

// Every slot is overwritten, so this VARIANT need not be cleared first, and `other` is left as
// VT_EMPTY.
void VARIANT::MoveFrom(VARIANT& other) noexcept {
    vt_ = std::exchange(other.vt_, VT_EMPTY);
    integer_ = std::exchange(other.integer_, 0);
    real_ = std::exchange(other.real_, 0);
    bstr_ = std::move(other.bstr_);
    // A moved-from string need not be empty, so it is reset to match VT_EMPTY.
    other.bstr_ = BSTR();
    dispatch_ = std::move(other.dispatch_);
    unknown_ = std::move(other.unknown_);
    array_ = std::move(other.array_);
    refVariant_ = std::exchange(other.refVariant_, nullptr);
    refBool_ = std::exchange(other.refBool_, nullptr);
}

// The answer is a reference, so other types need a null BSTR that outlives the call; the static
// one serves them all.
const BSTR& VARIANT::bstrVal() const {
    static const BSTR null;
    return vt_ == VT_BSTR ? bstr_ : null;
}

// Only VT_BYREF | VT_VARIANT is followed. A null reference ends the walk and is answered as it
// stands, and a VT_BYREF | VT_BOOL is left for Convert to read.
const VARIANT& VARIANT::Dereference() const {
    const VARIANT* v = this;
    // A reference chain is short in practice; the bound only guards against a cycle.
    for (int depth = 0; depth < 16 && v->vt_ == (VT_BYREF | VT_VARIANT) && v->refVariant_; ++depth) {
        v = v->refVariant_;
    }
    return *v;
}

namespace {

std::u16string FormatReal(double value) {
    if (value == 0) return u"0";  // also for -0
    char buffer[40];
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3". Large values take an
    // exponent, so 1e20 gives "1E+20". The longest result, with sign, point and three-digit
    // exponent, fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return platform::WidenLatin1(buffer);
}

// A decimal number with blanks around it, as the platform reads numeric text.
std::optional<double> ParseNumber(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    // Blank text is no number, unlike VT_EMPTY, which NumericValue reads as 0. Past this check
    // `narrow` has at least one character, so *first can be read.
    if (begin == end || end - begin > 64) return std::nullopt;
    std::string narrow;
    for (size_t i = begin; i < end; ++i) {
        // The cast to char below would otherwise cut a wide character down to some other one.
        if (text[i] > 0x7F) return std::nullopt;
        narrow.push_back(static_cast<char>(text[i]));
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // std::from_chars accepts a leading minus but no plus.
    if (*first == '+') ++first;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The whole text has to be used up, so "12abc" is refused. std::from_chars also reads "inf"
    // and "nan", which the finite check turns away.
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The numeric value of a source that has one.
HRESULT NumericValue(const VARIANT& source, double* value) {
    switch (source.vt()) {
        case VT_EMPTY:
            *value = 0;
            return S_OK;
        case VT_I2:
            *value = source.iVal();
            return S_OK;
        case VT_I4:
            *value = source.lVal();
            return S_OK;
        case VT_UI4:
            *value = source.ulVal();
            return S_OK;
        case VT_UI1:
            *value = source.bVal();
            return S_OK;
        case VT_R8:
            *value = source.dblVal();
            return S_OK;
        case VT_DATE:
            *value = source.date();
            return S_OK;
        // True counts as -1, the automation value of VARIANT_TRUE, so it becomes -1 in VT_I4 and
        // overflows in the unsigned types.
        case VT_BOOL:
            *value = source.boolVal() ? -1 : 0;
            return S_OK;
        case VT_BSTR: {
            const std::optional<double> parsed = ParseNumber(source.bstrVal().Text());
            if (!parsed) return DISP_E_TYPEMISMATCH;
            *value = *parsed;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Rounds half to even, as the platform's conversions to integers do, and checks the range.
template <typename T>
HRESULT ToInteger(double value, T* out) {
    // 2.5 becomes 2 and 3.5 becomes 4, under the default rounding mode.
    const double rounded = std::nearbyint(value);
    // The range is checked after rounding: for uint8_t, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and overflows. The test is negated so that NaN, which fails every comparison, is
    // refused too; casting it to an integer would be undefined.
    if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<T>::max()))) {
        return DISP_E_OVERFLOW;
    }
    *out = static_cast<T>(rounded);
    return S_OK;
}

template <typename T>
HRESULT ConvertToInteger(const VARIANT& source, VARIANT* result) {
    double value = 0;
    HRESULT hr = NumericValue(source, &value);
    if (FAILED(hr)) return hr;
    T integer{};
    hr = ToInteger(value, &integer);
    if (SUCCEEDED(hr)) *result = VARIANT(integer);
    return hr;
}

HRESULT ConvertToText(const VARIANT& source, VARIANT* result) {
    switch (source.vt()) {
        case VT_EMPTY:
            *result = VARIANT(u"");
            return S_OK;
        case VT_I2:
        case VT_I4:
        case VT_UI4:
        case VT_UI1: {
            // NumericValue cannot fail for these four types, and a double holds each of their
            // values exactly. The 64-bit cast leaves room for the largest VT_UI4, 4294967295.
            double value = 0;
            (void)NumericValue(source, &value);
            *result = VARIANT(BSTR(platform::ToU16(static_cast<int64_t>(value))));
            return S_OK;
        }
        // A date is written as its plain count of days, not as a calendar date: 2.5 gives "2.5".
        case VT_R8:
        case VT_DATE: {
            double value = 0;
            (void)NumericValue(source, &value);
            *result = VARIANT(BSTR(FormatReal(value)));
            return S_OK;
        }
        case VT_BOOL:
            *result = VARIANT(source.boolVal() ? u"-1" : u"0");
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ConvertToBool(const VARIANT& source, VARIANT* result) {
    // Both words match in any case; other text falls through to the numeric rule, so "0.5" is
    // true, "0" is false and "yes" is a type mismatch.
    if (source.vt() == VT_BSTR) {
        const std::u16string& text = source.bstrVal().Text();
        if (platform::EqualsNoCase(text, u"true")) {
            *result = VARIANT(VARIANT_TRUE);
            return S_OK;
        }
        if (platform::EqualsNoCase(text, u"false")) {
            *result = VARIANT(VARIANT_FALSE);
            return S_OK;
        }
    }
    double value = 0;
    const HRESULT hr = NumericValue(source, &value);
    if (SUCCEEDED(hr)) *result = VARIANT(platform::ToVariantBool(value != 0));
    return hr;
}

HRESULT ConvertToDispatch(const VARIANT& source, VARIANT* result) {
    switch (source.vt()) {
        case VT_EMPTY:
            *result = VARIANT(static_cast<IDispatch*>(nullptr));
            return S_OK;
        case VT_UNKNOWN: {
            platform::ComPtr<IDispatch> dispatch;
            // A null object needs no query and becomes a null VT_DISPATCH; a failed query passes
            // its own error on.
            if (IUnknown* unknown = source.punkVal()) {
                const HRESULT hr = platform::QueryInterfaceTo(unknown, &dispatch);
                if (FAILED(hr)) return hr;
            }
            *result = VARIANT(dispatch.Get());
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ConvertToUnknown(const VARIANT& source, VARIANT* result) {
    switch (source.vt()) {
        case VT_EMPTY:
            *result = VARIANT(static_cast<IUnknown*>(nullptr));
            return S_OK;
        // IDispatch derives from IUnknown, so the pointer converts without a query.
        case VT_DISPATCH:
            *result = VARIANT(static_cast<IUnknown*>(source.pdispVal()));
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT Convert(const VARIANT& source, VARTYPE vt, VARIANT* result) {
    // The referenced flag is read into a plain VT_BOOL, with a null target counting as false, and
    // converted from there. This comes before the other checks, which would refuse a BYREF source.
    if (source.vt() == (VT_BYREF | VT_BOOL)) {
        const VARIANT_BOOL* target = source.pboolVal();
        return Convert(VARIANT(target ? *target : VARIANT_FALSE), vt, result);
    }
    // Equal types are copied before the checks below, so an array can be asked for as its own type
    // although arrays convert to no other value type.
    if (vt == source.vt()) {
        *result = source;
        return S_OK;
    }
    if (vt == VT_EMPTY) {
        result->Clear();
        return S_OK;
    }
    if (vt == VT_NULL) {
        *result = VARIANT::Null();
        return S_OK;
    }
    // Placed after VT_EMPTY and VT_NULL, which can be asked for from any source, arrays included.
    if ((vt & (VT_ARRAY | VT_BYREF)) || (source.vt() & (VT_ARRAY | VT_BYREF))) return DISP_E_TYPEMISMATCH;
    switch (vt) {
        case VT_BSTR:
            return ConvertToText(source, result);
        case VT_I2:
            return ConvertToInteger<int16_t>(source, result);
        case VT_I4:
            return ConvertToInteger<int32_t>(source, result);
        case VT_UI4:
            return ConvertToInteger<uint32_t>(source, result);
        case VT_UI1:
            return ConvertToInteger<uint8_t>(source, result);
        case VT_R8: {
            double value = 0;
            const HRESULT hr = NumericValue(source, &value);
            if (SUCCEEDED(hr)) *result = VARIANT(value);
            return hr;
        }
        case VT_DATE: {
            // NumericValue would take both, reading "2" as day 2 and true as day -1, so they are
            // refused before it is asked.
            if (source.vt() == VT_BSTR || source.vt() == VT_BOOL) return DISP_E_TYPEMISMATCH;
            double value = 0;
            const HRESULT hr = NumericValue(source, &value);
            if (SUCCEEDED(hr)) *result = VARIANT::Date(value);
            return hr;
        }
        case VT_BOOL:
            return ConvertToBool(source, result);
        case VT_DISPATCH:
            return ConvertToDispatch(source, result);
        case VT_UNKNOWN:
            return ConvertToUnknown(source, result);
        // A VT_ERROR source was already copied above; no other type turns into an error. This
        // known type answers a mismatch, while the default answers DISP_E_BADVARTYPE for types
        // without a conversion.
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_BADVARTYPE;
    }
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT& source, VARTYPE vt) {
    if (!dest) return E_POINTER;
    // Built aside, so that `dest` keeps its value on failure and may be the same VARIANT as
    // `source`.
    VARIANT result;
    const HRESULT hr = Convert(source.Dereference(), vt, &result);
    if (SUCCEEDED(hr)) *dest = std::move(result);
    return hr;
}
