// Small helpers shared by the application object's source files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace axapp_detail {

// The text read as the C library's wcstol reads a decimal number: leading blanks, an optional sign,
// the digits up to the first other character; 0 when there is no number. Values beyond 32 bits saturate.
int32_t ReadDecimal(std::u16string_view text);

}  // namespace axapp_detail
