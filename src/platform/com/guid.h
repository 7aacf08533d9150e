// Globally unique identifiers: the names of COM interfaces (IID) and classes (CLSID). Every id the system
// uses is written in its registry form "{8-4-4-4-12}" and parsed at compile time, so a mistyped id does not
// build.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};

namespace platform {

namespace guid_detail {

template <typename Char>
constexpr int HexDigit(Char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at `pos`; nullopt when one is not a hexadecimal digit.
template <typename Char>
constexpr std::optional<uint32_t> ReadHex(std::basic_string_view<Char> text, size_t pos, size_t digits) {
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = HexDigit(text[pos + i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

}  // namespace guid_detail

// Parses the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits in either case);
// nullopt for any other text.
template <typename Char>
constexpr std::optional<GUID> ParseGuid(std::basic_string_view<Char> text) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}') return std::nullopt;
    for (size_t dash : {9u, 14u, 19u, 24u}) {
        if (text[dash] != '-') return std::nullopt;
    }
    const auto data1 = guid_detail::ReadHex(text, 1, 8);
    const auto data2 = guid_detail::ReadHex(text, 10, 4);
    const auto data3 = guid_detail::ReadHex(text, 15, 4);
    if (!data1 || !data2 || !data3) return std::nullopt;
    GUID guid;
    guid.Data1 = *data1;
    guid.Data2 = static_cast<uint16_t>(*data2);
    guid.Data3 = static_cast<uint16_t>(*data3);
    // Data4: two bytes before the last dash, six after it.
    constexpr size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        const auto byte = guid_detail::ReadHex(text, kBytePositions[i], 2);
        if (!byte) return std::nullopt;
        guid.Data4[i] = static_cast<uint8_t>(*byte);
    }
    return guid;
}

inline constexpr std::optional<GUID> ParseGuid(std::u16string_view text) { return ParseGuid<char16_t>(text); }
inline constexpr std::optional<GUID> ParseGuid(std::string_view text) { return ParseGuid<char>(text); }

// A GUID written in the source. Only constant evaluation is allowed, so a malformed text is a build error.
consteval GUID MakeGuid(std::string_view text) {
    const std::optional<GUID> guid = ParseGuid(text);
    if (!guid) throw "malformed GUID text";  // not a constant expression: the build stops here
    return *guid;
}

// The registry form with upper-case digits, as the platform writes GUIDs.
std::u16string FormatGuid(const GUID& guid);

// A GUID as a template argument: lets `Interface<Base, "{...}">` name an interface's id in its declaration.
struct GuidLiteral {
    consteval GuidLiteral(const char (&text)[39]) : value(MakeGuid(std::string_view(text, 38))) {}
    GUID value;
};

}  // namespace platform

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& guid) const noexcept {
        uint64_t high = (uint64_t{guid.Data1} << 32) | (uint64_t{guid.Data2} << 16) | guid.Data3;
        uint64_t low = 0;
        for (uint8_t byte : guid.Data4)
            low = (low << 8) | byte;
        return std::hash<uint64_t>()(high ^ (low * 0x9E3779B97F4A7C15ull));
    }
};
