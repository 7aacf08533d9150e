/*
 * Parses decimal text in one forward pass, accumulating in 64 bits so that overflow is clamped
 * instead of wrapping.
 */
#include "app/axappinternal.h"

#include <limits>

namespace axapp_detail {

int32_t ReadDecimal(std::u16string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == u' ' || (text[pos] >= u'\t' && text[pos] <= u'\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) negative = text[pos++] == u'-';
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
        value = value * 10 + (text[pos] - u'0');
        // Clamping after each digit keeps the next multiplication within 64 bits; stopping at
        // 2147483648 lets "-2147483648" come out exactly.
        if (value > kMax + 1) value = kMax + 1;
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > kMax ? kMax : value);
}

}  // namespace axapp_detail
