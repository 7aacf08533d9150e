// The out-parameters of the page objects' getters: a null out-parameter is E_POINTER, as everywhere in the
// model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace platform {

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
    VARIANT text;
    if (FAILED(VariantChangeType(&text, value, VT_BSTR))) return std::u16string();
    return text.bstrVal().Text();
}

}  // namespace platform
