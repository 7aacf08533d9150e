#include "foundation/axutil.h"

#include <algorithm>
#include <cstdint>

#include "foundation/axstringutils.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"

namespace {

// Reads a length field the way the C library's wide-string-to-integer conversion does: leading blanks,
// an optional sign, then digits up to the first other character; a value past 32 bits saturates, and a
// field without digits reads as 0.
int64_t ReadLengthField(std::u16string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == u' ' || (field[i] >= u'\t' && field[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+'))
        negative = field[i++] == u'-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
        value = std::min<int64_t>(value * 10 + (field[i] - u'0'), int64_t{INT32_MAX} + 1);
    }
    if (negative)
        return std::max<int64_t>(-value, INT32_MIN);
    return std::min<int64_t>(value, INT32_MAX);
}

}  // namespace

std::u16string CKXAxUtil::URLEncode(std::u16string_view text) {
    std::u16string escaped;
    AppendURLEncodedUTF8(text, escaped);
    return escaped;
}

std::u16string CKXAxUtil::URLDecode(std::u16string_view text) {
    std::u16string decoded;
    if (!URLDecodeUTF8(text, decoded))
        decoded.clear();
    return decoded;
}

void CKXAxUtil::EncodeStringArray(const CKXAtlStringArray& array, std::u16string& text) {
    text.clear();
    for (const std::u16string& item : array) {
        const std::string length = std::to_string(item.size());
        text.append(length.begin(), length.end());
        text.push_back(u'*');
        text.append(item);
    }
}

bool CKXAxUtil::DecodeStringArray(std::u16string_view text, CKXAtlStringArray& array) {
    size_t position = 0;
    while (position < text.size()) {
        const size_t star = text.find(u'*', position);
        if (star == std::u16string_view::npos || star == 0) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"Malformed string array at position %I64d",
                     static_cast<int64_t>(position));
            return false;
        }
        const int64_t length = ReadLengthField(text.substr(position, star - position));
        position = star + 1;
        if (length <= 0) {
            array.Add(std::u16string());
            continue;
        }
        if (static_cast<uint64_t>(length) > text.size() - position) {
            KX_ASSERT_FAILED_MSG(u"String array text ended early");
            KX_TRACE(TRACE_ERROR, TRACE_AREA_CCF, u"String array item of %I64d characters ends early",
                     length);
            return false;
        }
        array.Add(std::u16string(text.substr(position, static_cast<size_t>(length))));
        position += static_cast<size_t>(length);
    }
    return true;
}
