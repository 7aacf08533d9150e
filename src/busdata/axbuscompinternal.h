// Small helpers shared by the source files of the business data layer.
#pragma once

#include <string>
#include <string_view>

#include "foundation/axprops.h"

namespace busdata_detail {

// How the state dump writes a flag.
inline const char16_t* BoolText(bool value) { return value ? u"TRUE" : u"FALSE"; }

}  // namespace busdata_detail
