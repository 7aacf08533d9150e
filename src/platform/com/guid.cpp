#include "platform/com/guid.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

std::u16string FormatGuid(const GUID& guid) {
    // Written digit by digit: object creation formats a class id on every registry look-up.
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text(38, u'-');
    size_t at = 0;
    const auto put = [&](uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text[at++] = kDigits[(value >> shift) & 0xF];
    };
    text[at++] = u'{';
    put(guid.Data1, 8);
    ++at;
    put(guid.Data2, 4);
    ++at;
    put(guid.Data3, 4);
    ++at;
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    ++at;
    for (int i = 2; i < 8; ++i)
        put(guid.Data4[i], 2);
    text[at] = u'}';
    return text;
}

}  // namespace platform
