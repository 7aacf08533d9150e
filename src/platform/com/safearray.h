// SAFEARRAY: the automation array, one or two dimensions of VARIANT, BSTR, I4 or UI1 elements with a lower
// bound per dimension. Automation answers two-dimensional name/value tables ((i, 0) the name, (i, 1) the
// value) and one-dimensional lists in it, and byte arrays carry uploads. Elements are reached by an index
// vector, one index per dimension; the array owns its elements and copies deeply.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

struct SAFEARRAYBOUND {
    uint32_t cElements = 0;
    int32_t lLbound = 0;
};

class SAFEARRAY {
public:
    // A one-dimensional array. The element type is VT_VARIANT, VT_BSTR, VT_I4 or VT_UI1; any other raises
    // platform::ComError(DISP_E_BADVARTYPE). Elements start empty: VT_EMPTY, null BSTRs, zeros.
    SAFEARRAY(VARTYPE elementType, uint32_t count, int32_t lowerBound = 0);
    // A two-dimensional array, dimension 1 first.
    SAFEARRAY(VARTYPE elementType, SAFEARRAYBOUND first, SAFEARRAYBOUND second);

    VARTYPE ElementType() const { return elementType_; }
    uint32_t Dimensions() const { return static_cast<uint32_t>(bounds_.size()); }
    uint32_t ElementCount() const;
    // Bounds of dimension `dimension`, counted from 1; DISP_E_BADINDEX for a dimension the array lacks.
    HRESULT GetLBound(uint32_t dimension, int32_t* bound) const;
    HRESULT GetUBound(uint32_t dimension, int32_t* bound) const;

    // One index per dimension, dimension 1 first; DISP_E_BADINDEX when an index is out of its bounds or the
    // count of indices is wrong. GetElement answers a VARIANT of the element type (the VARIANT itself for
    // VT_VARIANT arrays). PutElement converts the value to the element type with VariantChangeType and
    // answers its error when that fails.
    HRESULT GetElement(std::span<const int32_t> indices, VARIANT* element) const;
    HRESULT GetElement(std::initializer_list<int32_t> indices, VARIANT* element) const {
        return GetElement(std::span<const int32_t>(indices.begin(), indices.size()), element);
    }
    HRESULT PutElement(std::span<const int32_t> indices, const VARIANT& element);
    HRESULT PutElement(std::initializer_list<int32_t> indices, const VARIANT& element) {
        return PutElement(std::span<const int32_t>(indices.begin(), indices.size()), element);
    }

    // The bytes of a VT_UI1 array (empty for other element types).
    std::span<const uint8_t> Bytes() const { return bytes_; }
    std::span<uint8_t> Bytes() { return bytes_; }

private:
    void Allocate();
    // The position of an element in storage; false when the indices are not inside the bounds.
    bool Offset(std::span<const int32_t> indices, size_t* offset) const;

    VARTYPE elementType_;
    std::vector<SAFEARRAYBOUND> bounds_;
    std::vector<VARIANT> elements_;  // VT_VARIANT, VT_BSTR and VT_I4 arrays, each element of that type
    std::vector<uint8_t> bytes_;     // VT_UI1 arrays
};

namespace platform {

// Element `index` (counted from the array's lower bound) of the one-dimensional array `params` holds, as
// automation passes its parameters; VT_EMPTY when there is no such array or element.
VARIANT ArrayElement(const VARIANT& params, int32_t index);

// The texts, in order from index 0, as a VARIANT holding a one-dimensional SAFEARRAY of BSTR: the form in
// which automation answers a list of names.
template <std::ranges::sized_range Texts>
VARIANT ToBstrArray(const Texts& texts) {
    SAFEARRAY array(VT_BSTR, static_cast<uint32_t>(std::ranges::size(texts)));
    int32_t index = 0;
    for (const auto& text : texts)
        (void)array.PutElement({index++}, VARIANT(BSTR(text)));
    return VARIANT(std::move(array));
}

}  // namespace platform
