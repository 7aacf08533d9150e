// The texts the session's steps speak: step arguments arrive in UTF-8, the client speaks UTF-16, and a
// failed call is named by its HRESULT.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/hresult.h"
#include "platform/base/text.h"

namespace karvel {

inline std::u16string U16(std::string_view text) { return platform::FromUtf8(text); }
inline std::string U8(std::u16string_view text) { return platform::ToUtf8(text); }

inline std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

inline std::string HResultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace karvel
