/*
 * Storage and element access of the automation array. Both constructors end in Allocate, which
 * checks the element type and the bounds and fills one of two stores: plain bytes for VT_UI1,
 * VARIANTs for the other types. GetElement and PutElement both turn their indices into a position
 * through Offset, which also checks them, so they share one layout. ArrayElement builds on this to
 * read a list parameter, turning failures into VT_EMPTY.
 */
#include "platform/com/safearray.h"

namespace platform {
namespace {

bool IsElementType(VARTYPE vt) { return vt == VT_VARIANT || vt == VT_BSTR || vt == VT_I4 || vt == VT_UI1; }

VARIANT EmptyElement(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return VARIANT(BSTR());
        case VT_I4:
            return VARIANT(int32_t{0});
        default:
            return VARIANT();
    }
}

}  // namespace
}  // namespace platform

SAFEARRAY::SAFEARRAY(VARTYPE elementType, uint32_t count, int32_t lowerBound)
    : elementType_(elementType), bounds_{{count, lowerBound}} {
    Allocate();
}

SAFEARRAY::SAFEARRAY(VARTYPE elementType, SAFEARRAYBOUND first, SAFEARRAYBOUND second)
    : elementType_(elementType), bounds_{first, second} {
    Allocate();
}

void SAFEARRAY::Allocate() {
    if (!platform::IsElementType(elementType_))
        throw platform::ComError(DISP_E_BADVARTYPE, "unsupported array type");
    // Every index of the array is a 32-bit number, so that a reader's lower bound plus an offset into the
    // array never overflows.
    for (const SAFEARRAYBOUND& bound : bounds_) {
        // Summed in 64 bits, since the result may pass 32: lower bound 2147483647 with 1 element
        // is accepted, with 2 it is refused.
        if (int64_t{bound.lLbound} + int64_t{bound.cElements} - 1 > INT32_MAX)
            throw platform::ComError(E_INVALIDARG, "array indexes past the 32-bit range");
    }
    if (elementType_ == VT_UI1) {
        bytes_.resize(ElementCount());
    } else {
        elements_.resize(ElementCount(), platform::EmptyElement(elementType_));
    }
}

uint32_t SAFEARRAY::ElementCount() const {
    // Two 32-bit counts multiplied stay below 2^64, so the product is still exact when it meets
    // the limit.
    uint64_t count = 1;
    for (const SAFEARRAYBOUND& bound : bounds_)
        count *= bound.cElements;
    if (count > UINT32_MAX) throw platform::ComError(E_OUTOFMEMORY, "array too large");
    return static_cast<uint32_t>(count);
}

HRESULT SAFEARRAY::GetLBound(uint32_t dimension, int32_t* bound) const {
    if (!bound) return E_POINTER;
    if (dimension < 1 || dimension > bounds_.size()) return DISP_E_BADINDEX;
    *bound = bounds_[dimension - 1].lLbound;
    return S_OK;
}

HRESULT SAFEARRAY::GetUBound(uint32_t dimension, int32_t* bound) const {
    if (!bound) return E_POINTER;
    if (dimension < 1 || dimension > bounds_.size()) return DISP_E_BADINDEX;
    // An empty dimension answers one less than its lower bound: 0 elements from 0 give -1, so a
    // loop from lower to upper bound does not run.
    const SAFEARRAYBOUND& b = bounds_[dimension - 1];
    *bound = static_cast<int32_t>(int64_t{b.lLbound} + int64_t{b.cElements} - 1);
    return S_OK;
}

bool SAFEARRAY::Offset(std::span<const int32_t> indices, size_t* offset) const {
    if (indices.size() != bounds_.size()) return false;
    size_t position = 0;
    for (size_t i = 0; i < bounds_.size(); ++i) {
        const int64_t relative = int64_t{indices[i]} - bounds_[i].lLbound;
        if (relative < 0 || relative >= int64_t{bounds_[i].cElements}) return false;
        // The last dimension varies fastest. With 3 by 2 elements from 0, (2, 1) goes to 0 * 3 + 2
        // = 2, then to 2 * 2 + 1 = 5, the last of 6.
        position = position * bounds_[i].cElements + static_cast<size_t>(relative);
    }
    *offset = position;
    return true;
}

HRESULT SAFEARRAY::GetElement(std::span<const int32_t> indices, VARIANT* element) const {
    if (!element) return E_POINTER;
    size_t offset = 0;
    if (!Offset(indices, &offset)) return DISP_E_BADINDEX;
    *element = elementType_ == VT_UI1 ? VARIANT(bytes_[offset]) : elements_[offset];
    return S_OK;
}

HRESULT SAFEARRAY::PutElement(std::span<const int32_t> indices, const VARIANT& element) {
    size_t offset = 0;
    if (!Offset(indices, &offset)) return DISP_E_BADINDEX;
    if (elementType_ == VT_VARIANT) {
        elements_[offset] = element;
        return S_OK;
    }
    // Converted aside first, so a failure leaves the old element in place; 300 put into a VT_UI1
    // array answers DISP_E_OVERFLOW.
    VARIANT converted;
    const HRESULT hr = VariantChangeType(&converted, element, elementType_);
    if (FAILED(hr)) return hr;
    if (elementType_ == VT_UI1) {
        bytes_[offset] = converted.bVal();
    } else {
        elements_[offset] = std::move(converted);
    }
    return S_OK;
}

namespace platform {

VARIANT ArrayElement(const VARIANT& params, int32_t index) {
    VARIANT element;
    const SAFEARRAY* array = params.Dereference().parray();
    int32_t lower = 0;
    if (!array || array->Dimensions() != 1 || FAILED(array->GetLBound(1, &lower)) ||
        FAILED(array->GetElement({lower + index}, &element)))
        element.Clear();
    return element;
}

}  // namespace platform
