// Small helpers shared by the source files of the business data layer.
#pragma once

#include <string>
#include <string_view>

#include "foundation/axprops.h"

namespace busdata_detail {

// A property's value; empty when the set lacks it.
inline std::u16string GetProp(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    (void)set.GetProperty(name, value);
    return value;
}

// How the state dump writes a flag.
inline const char16_t* BoolText(bool value) { return value ? u"TRUE" : u"FALSE"; }

}  // namespace busdata_detail
