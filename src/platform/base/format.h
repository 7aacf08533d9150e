// printf-style formatting over UTF-16 (and narrow) format strings, type-safe: the arguments are captured
// with their types, so a mismatched conversion cannot read the wrong thing off a va_list.
//
// The conversions follow the platform the system was written for: "%d", "%ld", "%u", "%x" take 32 bits
// ("long" is 32 bits there), "%I64d" and "%lld" 64 bits; "%s" takes either kind of string and converts
// it to the format's width (UTF-8 for narrow text); "%c" takes a code unit; "%p" prints the pointer in
// upper-case hexadecimal with all its digits. A conversion with no matching argument writes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, Text16, Text8, Pointer };

    template <typename T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, char>) FormatArg(T v)
        : kind_(Kind::Signed), int_(static_cast<int64_t>(v)) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>) FormatArg(T v)
        : kind_(Kind::Unsigned), int_(static_cast<int64_t>(static_cast<uint64_t>(v))) {}
    template <typename T>
    requires std::is_enum_v<T> FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(char v) : kind_(Kind::Signed), int_(static_cast<unsigned char>(v)) {}
    FormatArg(bool v) : kind_(Kind::Signed), int_(v ? 1 : 0) {}
    FormatArg(double v) : kind_(Kind::Double), double_(v) {}
    FormatArg(float v) : kind_(Kind::Double), double_(v) {}
    FormatArg(std::u16string_view v) : kind_(Kind::Text16), text16_(v) {}
    FormatArg(const std::u16string& v) : kind_(Kind::Text16), text16_(v) {}
    FormatArg(const char16_t* v) : kind_(Kind::Text16), text16_(v ? v : u""), null_(v == nullptr) {}
    FormatArg(std::string_view v) : kind_(Kind::Text8), text8_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::Text8), text8_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text8), text8_(v ? v : ""), null_(v == nullptr) {}
    template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
        FormatArg(T* v)
        : kind_(Kind::Pointer), int_(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v))) {}
    FormatArg(std::nullptr_t) : kind_(Kind::Pointer), int_(0) {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return int_; }
    double floating() const { return double_; }
    std::u16string_view text16() const { return text16_; }
    std::string_view text8() const { return text8_; }
    bool is_null_text() const { return null_; }

private:
    Kind kind_;
    int64_t int_ = 0;
    double double_ = 0;
    std::u16string_view text16_;
    std::string_view text8_;
    bool null_ = false;
};

std::u16string FormatArgs(std::u16string_view format, std::span<const FormatArg> args);
std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::u16string Format(std::u16string_view format, const Args&... args) {
    const FormatArg captured[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg(0)};
    return FormatArgs(format, std::span<const FormatArg>(captured, sizeof...(Args)));
}

template <typename... Args>
std::string FormatNarrow(std::string_view format, const Args&... args) {
    const FormatArg captured[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg(0)};
    return FormatArgs(format, std::span<const FormatArg>(captured, sizeof...(Args)));
}

}  // namespace platform
