// CKXAxUtil: the static helpers that the whole client uses for small text jobs (URL escaping, the
// string-array form, and more as the client needs them).
#pragma once

#include <string>
#include <string_view>

#include "foundation/kxatlcoll.h"

class CKXAxUtil {
  public:
    CKXAxUtil() = delete;

    // The text as escaped UTF-8 (AppendURLEncodedUTF8).
    static std::u16string URLEncode(std::u16string_view text);
    // The unescaped text; empty when the text is not valid escaped text.
    static std::u16string URLDecode(std::u16string_view text);

    // The string-array form: each item as its decimal length, "*" and its characters ("2*ab0*3*c*d").
    static void EncodeStringArray(const CKXAtlStringArray& array, std::u16string& text);
    // Appends the items of a string-array text to `array`, which is not cleared first; items read before
    // a failure stay. False when the text is malformed.
    static bool DecodeStringArray(std::u16string_view text, CKXAtlStringArray& array);
};
