/*
 * Expands a printf-style format into text of the same width, taking typed arguments from a span.
 * FormatImpl walks the format once: ordinary units are copied, and each "%" is parsed into a Spec
 * whose conversion character decides how the next argument is rendered. Integers are built as
 * ASCII digits, while AppendField pads to the width and AppendText converts to the output's
 * character type. Arguments are used strictly from left to right, those taken by "*" included, so
 * every step that takes one must do so even if it prints nothing.
 */
#include "platform/base/format.h"

#include <cstdio>

#include "platform/base/text.h"

namespace platform {
namespace {

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    // -1 means no precision was given, which differs from 0: for the value 0, "%d" writes "0" but
    // "%.0d" writes no digit.
    int precision = -1;
    enum class Length { Default, Short, Char, Long64 } length = Length::Default;
    char conversion = 0;
};

template <typename CharT>
void AppendText(std::basic_string<CharT>& out, std::u16string_view text) {
    if constexpr (std::is_same_v<CharT, char16_t>) {
        out.append(text);
    } else {
        out.append(ToUtf8(text));
    }
}

template <typename CharT>
void AppendText(std::basic_string<CharT>& out, std::string_view text) {
    if constexpr (std::is_same_v<CharT, char>) {
        out.append(text);
    } else {
        out.append(FromUtf8(text));
    }
}

template <typename CharT>
void Pad(std::basic_string<CharT>& out, int count, CharT fill) {
    // The count is negative when the body is wider than its field; cast to size_t it would become
    // a huge length.
    if (count > 0) out.append(static_cast<size_t>(count), fill);
}

// Writes an already converted field with the width and justification the conversion asks for.
template <typename CharT, typename Text>
void AppendField(std::basic_string<CharT>& out, const Spec& spec, const Text& body, size_t length) {
    // The length comes separately from the body because narrow text is measured in UTF-16 units,
    // not in bytes.
    int padding = spec.width - static_cast<int>(length);
    if (!spec.left) Pad(out, padding, static_cast<CharT>(' '));
    AppendText(out, body);
    if (spec.left) Pad(out, padding, static_cast<CharT>(' '));
}

// Cuts the value to the width the format names and extends its sign again: 200 under "%hhd"
// becomes -56.
int64_t SignedByLength(int64_t v, Spec::Length length) {
    switch (length) {
        case Spec::Length::Char:
            return static_cast<int8_t>(v);
        case Spec::Length::Short:
            return static_cast<int16_t>(v);
        case Spec::Length::Long64:
            return v;
        default:
            return static_cast<int32_t>(v);
    }
}

// Cuts without extending the sign, so -1 under "%x" prints eight f's and under "%hx" four.
uint64_t UnsignedByLength(int64_t v, Spec::Length length) {
    auto u = static_cast<uint64_t>(v);
    switch (length) {
        case Spec::Length::Char:
            return static_cast<uint8_t>(u);
        case Spec::Length::Short:
            return static_cast<uint16_t>(u);
        case Spec::Length::Long64:
            return u;
        default:
            return static_cast<uint32_t>(u);
    }
}

std::string Digits(uint64_t value, int base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    // Runs at least once, so that zero gives "0". The lowest digit comes out first, hence the
    // insertion at the front.
    do {
        digits.insert(digits.begin(), set[value % static_cast<uint64_t>(base)]);
        value /= static_cast<uint64_t>(base);
    } while (value != 0);
    return digits;
}

std::string FormatInteger(const Spec& spec, const FormatArg& arg) {
    bool negative = false;
    uint64_t magnitude = 0;
    int base = 10;
    bool upper = spec.conversion == 'X';
    // A floating-point argument is converted by value, dropping its fraction: 3.9 under "%d"
    // prints 3.
    int64_t raw =
        arg.kind() == FormatArg::Kind::Double ? static_cast<int64_t>(arg.floating()) : arg.integer();
    if (spec.conversion == 'd' || spec.conversion == 'i') {
        int64_t v = SignedByLength(raw, spec.length);
        negative = v < 0;
        // Negated in unsigned arithmetic, because the lowest 64-bit value has no positive
        // counterpart and "-v" would overflow.
        magnitude = negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
        magnitude = UnsignedByLength(raw, spec.length);
        base = spec.conversion == 'o' ? 8 : (spec.conversion == 'u' ? 10 : 16);
    }
    std::string digits =
        (spec.precision == 0 && magnitude == 0) ? std::string() : Digits(magnitude, base, upper);
    // For integers the precision is a minimum number of digits, counted without the sign: "%.5d"
    // of -42 gives "-00042".
    if (spec.precision > static_cast<int>(digits.size())) {
        digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
    }
    std::string prefix;
    if (negative) {
        prefix = "-";
    } else if ((spec.conversion == 'd' || spec.conversion == 'i') && spec.plus) {
        prefix = "+";
    } else if ((spec.conversion == 'd' || spec.conversion == 'i') && spec.space) {
        prefix = " ";
    }
    if (spec.alternate && base == 16 && magnitude != 0) prefix += upper ? "0X" : "0x";
    // Zeros go between the prefix and the digits, so this cannot be left to AppendField. "%06d" of
    // -42 has one sign and two digits, so three zeros are added: "-00042". Left justification or a
    // precision turns the zero flag off.
    if (spec.zero && !spec.left && spec.precision < 0) {
        int fill = spec.width - static_cast<int>(prefix.size() + digits.size());
        if (fill > 0) digits.insert(0, static_cast<size_t>(fill), '0');
    }
    return prefix + digits;
}

// Rebuilds the conversion as a narrow format for snprintf, which also applies the width; the
// caller therefore appends the result without padding it again.
std::string FormatDouble(const Spec& spec, double value) {
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.alternate) f += '#';
    if (spec.zero) f += '0';
    if (spec.width > 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) {
        // Appended in two steps: GCC 12 at -O3 flags "." + to_string(...) with a false -Wrestrict.
        f += '.';
        f += std::to_string(spec.precision);
    }
    f += spec.conversion;
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, f.c_str(), value);
    if (n < 0) return {};
    // snprintf returns the full length even when it had to cut the text. "%.600f" of 1.0 needs 602
    // characters, so it is printed again into a string of that size plus one for the terminator.
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

template <typename CharT>
std::basic_string<CharT> FormatImpl(std::basic_string_view<CharT> format, std::span<const FormatArg> args) {
    std::basic_string<CharT> out;
    out.reserve(format.size() + 16 * args.size());
    size_t next = 0;
    // Gives null once the arguments run out, without moving further; callers then skip their
    // output.
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };

    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        CharT c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        // The position of the "%" is kept so that an unfinished or unknown conversion can be
        // copied out as written.
        size_t start = i++;
        if (i < n && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        Spec spec;
        // Flags may come in any order. Leading zeros are used up here, so "%08d" reads as the zero
        // flag and width 8.
        for (; i < n; ++i) {
            CharT f = format[i];
            if (f == '-')
                spec.left = true;
            else if (f == '+')
                spec.plus = true;
            else if (f == ' ')
                spec.space = true;
            else if (f == '#')
                spec.alternate = true;
            else if (f == '0')
                spec.zero = true;
            else
                break;
        }
        if (i < n && format[i] == '*') {
            ++i;
            if (const FormatArg* a = take()) {
                auto w = static_cast<int>(a->integer());
                // A negative width from "*" means left justification: -8 acts like "%-8".
                if (w < 0) {
                    spec.left = true;
                    w = -w;
                }
                spec.width = w;
            }
        } else {
            while (i < n && format[i] >= '0' && format[i] <= '9')
                spec.width = spec.width * 10 + (format[i++] - '0');
        }
        if (i < n && format[i] == '.') {
            ++i;
            // A "." with no digits after it means precision 0. A negative value from "*" stays
            // negative and so counts as no precision.
            spec.precision = 0;
            if (i < n && format[i] == '*') {
                ++i;
                if (const FormatArg* a = take()) spec.precision = static_cast<int>(a->integer());
            } else {
                while (i < n && format[i] >= '0' && format[i] <= '9') {
                    spec.precision = spec.precision * 10 + (format[i++] - '0');
                }
            }
        }
        // Length modifiers; "l" stays 32 bits (long on the original platform), "w" and "h" only matter for
        // strings and characters, which carry their own width here.
        while (i < n) {
            CharT m = format[i];
            if (m == 'h') {
                // The second "h" of "hh" narrows the length from 16 to 8 bits.
                spec.length = (spec.length == Spec::Length::Short) ? Spec::Length::Char : Spec::Length::Short;
                ++i;
            } else if (m == 'l') {
                if (i + 1 < n && format[i + 1] == 'l') {
                    spec.length = Spec::Length::Long64;
                    ++i;
                }
                ++i;
            } else if (m == 'L' || m == 'w' || m == 'z' || m == 'j' || m == 't') {
                if (m == 'z' || m == 'j' || m == 't') spec.length = Spec::Length::Long64;
                ++i;
            } else if (m == 'I') {
                // "I64" and "I32" are consumed whole, so their digits are not taken for a
                // conversion. "I" alone selects 64 bits.
                if (i + 2 < n && format[i + 1] == '6' && format[i + 2] == '4') {
                    spec.length = Spec::Length::Long64;
                    i += 3;
                } else if (i + 2 < n && format[i + 1] == '3' && format[i + 2] == '2') {
                    i += 3;
                } else {
                    spec.length = Spec::Length::Long64;
                    ++i;
                }
            } else {
                break;
            }
        }
        // The format ended inside a conversion, so the text from its "%" on is kept: "50%" comes
        // out unchanged.
        if (i >= n) {
            out.append(format.substr(start));
            break;
        }
        spec.conversion = static_cast<char>(format[i++]);
        // The capital forms need no handling of their own, since the argument's kind already tells
        // whether its text is wide or narrow.
        if (spec.conversion == 'S' || spec.conversion == 'C') {
            spec.conversion = static_cast<char>(spec.conversion + ('a' - 'A'));
        }
        const FormatArg* arg = nullptr;
        switch (spec.conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                // A string here is taken but prints nothing, which keeps the later arguments in
                // step with their conversions.
                if ((arg = take()) != nullptr && arg->kind() != FormatArg::Kind::Text16 &&
                    arg->kind() != FormatArg::Kind::Text8) {
                    std::string body = FormatInteger(spec, *arg);
                    AppendField(out, spec, std::string_view(body), body.size());
                }
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if ((arg = take()) != nullptr) {
                    // Signed integers are converted, so 3 under "%f" prints 3.000000; any other
                    // kind that is not a double prints as zero.
                    double v = arg->kind() == FormatArg::Kind::Double   ? arg->floating()
                               : arg->kind() == FormatArg::Kind::Signed ? static_cast<double>(arg->integer())
                                                                        : 0.0;
                    AppendText(out, std::string_view(FormatDouble(spec, v)));
                }
                break;
            // Text gives its first unit, and empty text only the padding. The narrow byte goes
            // through unsigned char so that values from 0x80 up do not turn negative.
            case 'c':
                if ((arg = take()) != nullptr) {
                    std::u16string one;
                    if (arg->kind() == FormatArg::Kind::Text16) {
                        if (!arg->text16().empty()) one.push_back(arg->text16()[0]);
                    } else if (arg->kind() == FormatArg::Kind::Text8) {
                        if (!arg->text8().empty()) one.push_back(static_cast<unsigned char>(arg->text8()[0]));
                    } else {
                        one.push_back(static_cast<char16_t>(arg->integer()));
                    }
                    AppendField(out, spec, std::u16string_view(one), one.size());
                }
                break;
            case 's':
                if ((arg = take()) != nullptr) {
                    if (arg->kind() == FormatArg::Kind::Text16) {
                        std::u16string_view t = arg->is_null_text() ? u"(null)" : arg->text16();
                        // For text the precision is a maximum, counted in units of the argument's
                        // own type: "%.3s" of "hello" gives "hel".
                        if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < t.size()) {
                            t = t.substr(0, static_cast<size_t>(spec.precision));
                        }
                        AppendField(out, spec, t, t.size());
                    } else if (arg->kind() == FormatArg::Kind::Text8) {
                        std::string_view t = arg->is_null_text() ? "(null)" : arg->text8();
                        if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < t.size()) {
                            t = t.substr(0, static_cast<size_t>(spec.precision));
                        }
                        // Measured after conversion to UTF-16, so a two-byte "é" counts as one and
                        // "%3s" puts two spaces before it.
                        AppendField(out, spec, t, FromUtf8(t).size());
                    }
                }
                break;
            case 'p':
                if ((arg = take()) != nullptr) {
                    std::string body = Digits(static_cast<uint64_t>(arg->integer()), 16, true);
                    // Fills up to two digits per byte of a pointer: with 8-byte pointers, 0xABC
                    // gets 13 zeros. The min keeps the subtraction from wrapping below zero.
                    body.insert(0, sizeof(void*) * 2 - std::min(body.size(), sizeof(void*) * 2), '0');
                    AppendField(out, spec, std::string_view(body), body.size());
                }
                break;
            // Takes its argument to keep the order but stores no count through it.
            case 'n':
                take();
                break;
            default:
                // An unknown conversion is copied as written and takes no argument for itself, so
                // the next conversion gets it.
                out.append(format.substr(start, i - start));
                break;
        }
    }
    return out;
}

}  // namespace

// The arguments hold views of their text, not copies, so the strings behind them must live until
// this returns.
std::u16string FormatArgs(std::u16string_view format, std::span<const FormatArg> args) {
    return FormatImpl<char16_t>(format, args);
}

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
    return FormatImpl<char>(format, args);
}

}  // namespace platform
