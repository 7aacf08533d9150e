#include "busdata/axnumber.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "busdata/axlocale.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"

namespace {

// Beyond this many decimals a double has nothing left to show; a larger scale (a script's SetScale, a
// mask with hundreds of '#') would only pad zeros without end.
constexpr int kMaxScale = 340;

// Display texts this long are refused by the parser.
constexpr size_t kMaxParseLength = 128;

struct Digits {
    std::string digits;  // without sign, point or leading zeros
    int position = 0;    // digits before the point; 0 or negative below 1
    bool negative = false;
};

// Rounds a digit string half away from zero to its first `keep` digits. A carry past the first digit puts a
// '1' in front and moves the point one place to the right; nothing kept leaves no digit.
void RoundDigits(std::string& digits, int& position, int64_t keep) {
    if (keep >= static_cast<int64_t>(digits.size())) return;
    if (keep < 0) {
        digits.clear();
        return;
    }
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (!up) return;
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    if (i > 0) {
        ++digits[i - 1];
    } else {
        digits.insert(digits.begin(), '1');
        ++position;
    }
}

// Arithmetic leaves its trace in the last digits of a double: 0.1 + 0.2 reads back only as
// 0.30000000000000004, 4.35 * 100 as 434.99999999999994, a few units of the last place from the decimal
// meant. Whether the shortest digits of `x` (seventeen, position `position`) are such a trace: whether their
// fifteen-digit decimal lies within two units of the last place. A value typed with seventeen digits
// (12345678901234.567) lies farther from it, but for the few where a double cannot tell the two apart.
bool IsTraceOfArithmetic(double x, std::string digits, int position) {
    constexpr uint64_t kTraceUnits = 2;
    RoundDigits(digits, position, 15);
    const std::string decimal =
        digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(position - 1);
    double meant = 0;
    const std::from_chars_result read =
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), meant);
    if (read.ec != std::errc()) return false;
    const uint64_t value = std::bit_cast<uint64_t>(std::fabs(x));
    const uint64_t near = std::bit_cast<uint64_t>(meant);
    return (value > near ? value - near : near - value) <= kTraceUnits;
}

// The digits of a double with n decimals, rounded once, half away from zero, on the shortest decimal that
// reads back as the double: a typed value keeps the digits it was typed with ("2.345" is 2.35, though its
// binary neighbour lies below), and a large one all of its own (12345678901234.567 is 12345678901234.57 with
// two decimals, an 18-digit integer every digit it holds). What is a trace of arithmetic is the decimal it
// was meant to be.
Digits DoubleToDigits(double x, int n) {
    n = std::clamp(n, 0, kMaxScale);
    if (!std::isfinite(x)) x = 0;
    Digits result;
    if (x == 0) {
        result.digits.assign(static_cast<size_t>(n), '0');
        return result;
    }
    // "d.ddde+XX": at most 17 digits and a three-digit exponent.
    char buffer[32];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
    const std::string_view text(buffer, written.ec == std::errc() ? written.ptr : buffer);
    const size_t e = text.find('e');
    if (e == std::string_view::npos || e == 0) return DoubleToDigits(0, n);
    std::string digits(1, text[0]);
    if (e > 2) digits.append(text.substr(2, e - 2));
    std::string_view exponentText = text.substr(e + 1);
    const bool negativeExponent = !exponentText.empty() && exponentText.front() == '-';
    if (!exponentText.empty() && (exponentText.front() == '-' || exponentText.front() == '+'))
        exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    int position = (negativeExponent ? -exponent : exponent) + 1;

    if (int64_t{position} + n > 15 && digits.size() == 17 && IsTraceOfArithmetic(x, digits, position))
        RoundDigits(digits, position, 15);
    RoundDigits(digits, position, int64_t{position} + n);
    if (digits.empty()) {
        // What rounds to zero is shown without a sign: -0.001 with two decimals is "0.00".
        result.position = -n;
        return result;
    }
    result.negative = x < 0;
    const int64_t total = int64_t{position} + n;
    if (static_cast<int64_t>(digits.size()) < total)
        digits.append(static_cast<size_t>(total) - digits.size(), '0');
    result.digits = std::move(digits);
    result.position = position;
    return result;
}

// What the last analysed mask holds; one entry shared by all numeric values, since a list column
// formats many values with one mask in a row.
struct MaskCounts {
    int z1 = 0;  // '0' before the point
    int d1 = 0;  // '0' or '#' before the point
    int z2 = 0;  // '0' after the point
    int d2 = 0;  // '0' or '#' after the point
    bool hasSign = false;
    bool hasPoint = false;
    // Grouping of the integer digits: the digit positions ahead of the first ',' and the size of the
    // group that repeats for digits beyond the mask (the first one after a ','); 0 without grouping.
    int leadDigits = 0;
    int groupSize = 0;
    // The digit positions between the last ',' and the point; 0 without grouping.
    int lastGroup = 0;
};

struct MaskCache {
    bool valid = false;
    std::u16string format;
    MaskCounts counts;
};

thread_local MaskCache t_maskCache;

MaskCounts CountMask(std::u16string_view format) {
    MaskCounts counts;
    int separators = 0;   // ',' seen before the point
    int groupDigits = 0;  // digit positions since the last of them
    for (char16_t c : format) {
        switch (c) {
            case u'0':
                (counts.hasPoint ? counts.z2 : counts.z1)++;
                [[fallthrough]];
            case u'#':
                (counts.hasPoint ? counts.d2 : counts.d1)++;
                if (!counts.hasPoint) {
                    if (separators == 0) ++counts.leadDigits;
                    ++groupDigits;
                }
                break;
            case u',':
                if (counts.hasPoint) break;
                if (separators == 1 && groupDigits > 0) counts.groupSize = groupDigits;
                ++separators;
                groupDigits = 0;
                break;
            case u'.':
                if (separators == 1 && groupDigits > 0 && !counts.hasPoint) counts.groupSize = groupDigits;
                if (separators > 0 && !counts.hasPoint) counts.lastGroup = groupDigits;
                counts.hasPoint = true;
                break;
            case u'(':
            case u')':
            case u'+':
            case u'-':
                counts.hasSign = true;
                break;
            default:
                break;
        }
    }
    if (separators == 1 && groupDigits > 0 && !counts.hasPoint) counts.groupSize = groupDigits;
    if (separators > 0 && !counts.hasPoint) counts.lastGroup = groupDigits;
    return counts;
}

// Where a typed number's group separators may stand: as the mask groups its digits, in groups of three
// where it groups none. Every group after a separator has the size the mask gives it (the last one's own,
// the others the one that repeats); the first may be shorter. So the German "12.5" is no 125.
class Grouping {
public:
    explicit Grouping(const MaskCounts& mask)
        : m_last(mask.lastGroup > 0 ? mask.lastGroup : 3),
          m_repeat(mask.groupSize > 0 ? mask.groupSize : m_last) {}

    void Digit() { ++m_run; }
    // A separator after the digits so far; false where it groups nothing.
    bool Separator() {
        const bool groups = m_separators == 0 ? (m_run > 0 && m_run <= m_repeat) : m_run == m_repeat;
        ++m_separators;
        m_run = 0;
        return groups;
    }
    // The end of the integer digits; false where their last group is not whole.
    bool End() const { return m_separators == 0 || m_run == m_last; }

private:
    int m_last;
    int m_repeat;
    int m_run = 0;
    int m_separators = 0;
};

bool StartsWithNoCase(std::u16string_view text, size_t at, std::u16string_view what) {
    return !what.empty() && text.size() - at >= what.size() &&
           platform::EqualsNoCase(text.substr(at, what.size()), what);
}

bool IsWhite(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsWhite(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// --- Number -------------------------------------------------------------------------------------------

CKXAxNumber::CKXAxNumber() {
    if (CKXAxLocale* locale = busdata::CurrentLocale()) m_defaultScale = locale->GetNumberScale();
}

void CKXAxNumber::FromString(std::u16string_view text) {
    m_bNull = text.empty() ? 1 : 0;
    m_value = text.empty() ? 0.0 : busdata::WideToDouble(text);
    // "inf" and "nan" read as numbers but are no amounts the client can show or send back.
    if (!std::isfinite(m_value)) {
        m_value = 0.0;
        m_bNull = 1;
        SetStatus(1);
    }
}

void CKXAxInteger::FromString(std::u16string_view text) {
    m_bNull = text.empty() ? 1 : 0;
    if (text.empty()) {
        m_value = 0;
        return;
    }
    const double value = busdata::WideToDouble(text);
    if (value > 2147483647.0 || value < -2147483648.0) {
        SetStatus(1);
        return;
    }
    m_value = busdata::WideToLong(text);
}

void CKXAxNumber::ToString(std::u16string& out) const {
    out.clear();
    if (m_bNull) return;
    Digits d = DoubleToDigits(m_value, m_maxScale);
    if (m_minScale != m_maxScale) {
        const int keep = d.position + m_minScale;
        while (static_cast<int>(d.digits.size()) > keep && !d.digits.empty() && d.digits.back() == '0')
            d.digits.pop_back();
    }
    std::string text;
    if (d.negative) text.push_back('-');
    if (d.position > 0) {
        const size_t integerDigits = static_cast<size_t>(d.position);
        if (d.digits.size() < integerDigits) d.digits.append(integerDigits - d.digits.size(), '0');
        text.append(d.digits, 0, integerDigits);
        if (d.digits.size() > integerDigits) {
            text.push_back('.');
            text.append(d.digits, integerDigits);
        }
    } else if (d.position < 0 || !d.digits.empty()) {
        text.append("0.");
        text.append(static_cast<size_t>(-d.position), '0');
        text.append(d.digits);
    } else {
        text.push_back('0');
    }
    out = platform::WidenLatin1(text);
}

void CKXAxNumber::GetFormat(std::u16string& out) const {
    out = m_format.empty() ? busdata::LocaleProfile(CKXAxLocale::kProfileNumberFormat) : m_format;
}

void CKXAxInteger::GetFormat(std::u16string& out) const {
    out = m_format.empty() ? busdata::LocaleProfile(CKXAxLocale::kProfileIntegerFormat) : m_format;
}

void CKXAxCurrency::GetFormat(std::u16string& out) const {
    out = m_format.empty() ? busdata::LocaleProfile(CKXAxLocale::kProfileCurrencyFormat) : m_format;
}

namespace {

// The decimal symbol and group separator of what is shown, as the profile gives them, made to read back as
// what was shown. A locale without a decimal symbol shows the internal point, or the comma where the point
// groups the digits: a symbol equal to the group separator would read "1.234" back as 1.234. A locale
// without a group separator, or with one equal to the decimal symbol, groups nothing: "1,234,50" would not
// read back either.
std::pair<std::u16string, std::u16string> Separators(int decimalId, int groupId) {
    std::u16string decimalSymbol = busdata::LocaleProfile(decimalId);
    std::u16string groupSeparator = busdata::LocaleProfile(groupId);
    if (decimalSymbol.empty()) decimalSymbol = groupSeparator == u"." ? u"," : u".";
    if (groupSeparator == decimalSymbol) groupSeparator.clear();
    return {std::move(decimalSymbol), std::move(groupSeparator)};
}

}  // namespace

void CKXAxNumber::GetDecimalSymbol(std::u16string& out) const {
    out = Separators(CKXAxLocale::kProfileNumberDecimal, CKXAxLocale::kProfileNumberSeparator).first;
}

void CKXAxNumber::GetGroupSeparator(std::u16string& out) const {
    out = Separators(CKXAxLocale::kProfileNumberDecimal, CKXAxLocale::kProfileNumberSeparator).second;
}

void CKXAxCurrency::GetDecimalSymbol(std::u16string& out) const {
    out = Separators(CKXAxLocale::kProfileCurrencyDecimal, CKXAxLocale::kProfileCurrencySeparator).first;
}

void CKXAxCurrency::GetGroupSeparator(std::u16string& out) const {
    out = Separators(CKXAxLocale::kProfileCurrencyDecimal, CKXAxLocale::kProfileCurrencySeparator).second;
}

// The decimals of a numeric value, decided here alone. In order:
//  - The internal form keeps what the value's currency keeps (its extended decimals), and fifteen decimals
//    of a value without one; trailing zeros go.
//  - A mask without a point shows no decimals: it has no place for them, and the value is rounded.
//  - A conversion's scale (a field's own decimals, else the scale page script set) is every other display's.
//  - A mask with a point but no position after it shows the default: the currency's standard decimals,
//    else the locale's.
//  - An amount in a currency the locale knows shows the currency's standard decimals in the locale's own
//    mask ("$#,##0.00" shows yen without any); a field's own mask shows its decimals, but never fewer than
//    the currency's standard nor more than the currency keeps (a unit price's "#,##0.0000").
//  - Any other value shows the mask's positions, its '0' always.
//  - A display whose text is taken back as the amount (the currency popup's, kEveryDecimalScale) shows every
//    further decimal the amount has, up to what its internal form keeps.
void CKXAxNumber::DecideScales(const MaskDecimals* mask) {
    const std::optional<CurrencyDecimals> currency = GetCurrencyDecimals();
    const int kept = currency ? std::max(currency->standard, currency->extended) : 0;
    CKXAxLocale* locale = busdata::CurrentLocale();
    const int conversionScale = locale ? locale->GetConversionScale() : 0;
    const bool everyDecimal = locale && locale->ShowsEveryDecimal();
    const int internal = currency ? kept : 15;
    int fewest = 0;
    int most = 0;
    if (!mask) {
        most = internal;
    } else if (!mask->hasPoint) {
        most = fewest = 0;
    } else if (conversionScale != 0) {
        fewest = most = conversionScale;
    } else if (mask->positions == 0) {
        fewest = most = currency ? currency->standard : m_defaultScale;
    } else if (currency) {
        most = mask->localesOwn ? currency->standard : std::clamp(mask->positions, currency->standard, kept);
        fewest = mask->localesOwn ? most : std::clamp(mask->zeros, currency->standard, most);
    } else {
        most = mask->positions;
        fewest = mask->zeros;
    }
    if (everyDecimal && mask && mask->hasPoint) most = std::max(most, internal);
    m_maxScale = most;
    m_minScale = fewest;
}

void CKXAxNumber::AnalyzeFormat(std::u16string& format) {
    const bool localesOwn = format.empty();
    if (localesOwn) GetFormat(format);
    MaskCache& cache = t_maskCache;
    if (!cache.valid || cache.format != format) {
        cache.counts = CountMask(format);
        cache.format = format;
        cache.valid = true;
    }
    const MaskCounts& counts = cache.counts;
    const MaskDecimals decimals{counts.hasPoint, counts.d2, counts.z2, localesOwn};
    DecideScales(&decimals);
}

void CKXAxNumber::Format(std::u16string& out, std::u16string& format) {
    out.clear();
    if (m_bNull) return;
    AnalyzeFormat(format);
    const MaskCounts counts = t_maskCache.counts;

    std::u16string t;
    ToString(t);
    // The sign of what is shown: a value that rounds to zero has none.
    const bool negative = !t.empty() && t[0] == u'-';
    if (negative) t.erase(0, 1);
    if (t.starts_with(u"0.")) t.erase(0, 1);
    const size_t point = t.find(u'.');
    int intLen = static_cast<int>(point == std::u16string::npos ? t.size() : point);
    int fracLen = static_cast<int>(point == std::u16string::npos ? 0 : t.size() - point - 1);

    if (!counts.hasSign && negative) out = u"-";
    std::u16string decimalSymbol;
    std::u16string groupSeparator;
    GetDecimalSymbol(decimalSymbol);
    GetGroupSeparator(groupSeparator);

    int remaining = counts.d1;
    size_t i = 0;
    bool afterPoint = false;
    bool written = false;
    auto copy = [&] {
        if (i < t.size()) out += t[i++];
    };
    for (char16_t c : format) {
        // Integer digits for which the mask has no position come out at its first position, grouped as
        // the mask groups its own.
        if (intLen > remaining && (c == u'0' || c == u'#' || c == u'.')) {
            while (intLen > remaining) {
                copy();
                --intLen;
                // A mask whose separator stands before its first digit position (",##0") groups them all.
                const int following = intLen - remaining + counts.leadDigits;
                if (counts.groupSize > 0 && following % counts.groupSize == 0 &&
                    (following > 0 || counts.leadDigits == 0))
                    out += groupSeparator;
            }
            written = true;
        }
        switch (c) {
            case u'#':
                if (afterPoint) {
                    if (fracLen > counts.z2) {
                        --fracLen;
                        copy();
                        written = true;
                    }
                } else if (intLen == remaining) {
                    copy();
                    written = true;
                } else {
                    --remaining;
                }
                break;
            case u'0':
                if (afterPoint) {
                    copy();
                    written = true;
                } else if (intLen < counts.z1) {
                    ++intLen;
                    out += u'0';
                } else {
                    copy();
                    written = true;
                }
                break;
            case u',':
                if (written) out += groupSeparator;
                break;
            case u'.':
                afterPoint = true;
                if (i < t.size() && t[i] == u'.') {
                    ++i;
                    out += decimalSymbol;
                    while (fracLen > counts.d2) {
                        copy();
                        --fracLen;
                    }
                }
                break;
            case u'$':
                out += m_symbol;
                break;
            case u'(':
            case u')':
            case u'-':
                if (negative) out += c;
                break;
            case u'+':
                out += negative ? u'-' : u'+';
                break;
            default:
                out += c;
                break;
        }
    }
}

void CKXAxNumber::Parse(std::u16string_view input, std::u16string& format) {
    m_bNull = input.empty() ? 1 : 0;
    if (input.empty()) {
        m_value = 0;
        return;
    }
    auto fail = [this] {
        m_value = 0;
        m_bNull = 1;
        SetStatus(1);
    };
    // What was shown without a mask was shown in the type's own ("$#,##0.00"): it reads back through it.
    if (format.empty()) GetFormat(format);
    std::u16string decimalSymbol;
    std::u16string groupSeparator;
    GetDecimalSymbol(decimalSymbol);
    GetGroupSeparator(groupSeparator);
    if (input.size() >= kMaxParseLength) {
        KX_ASSERT_FAILED();
        fail();
        return;
    }

    std::u16string text(input);
    if (!m_symbol.empty()) {
        const size_t at = text.find(m_symbol);
        if (at != std::u16string::npos) text.erase(at, m_symbol.size());
    }
    text = Trim(text);
    const bool blank = text.empty();

    bool negative = false;
    const size_t minus = text.find(u'-');
    if (minus != std::u16string::npos && (minus == 0 || minus == text.size() - 1)) {
        negative = true;
        text.erase(minus, 1);
    } else if (text.size() >= 2 && text.find(u'(') == 0 && text.find(u')') == text.size() - 1) {
        negative = true;
        text = text.substr(1, text.size() - 2);
    }

    std::u16string buffer = negative ? u"-" : u"";
    size_t p = 0;
    size_t fp = 0;
    bool leading = true;
    bool point = false;
    Grouping grouping(CountMask(format));
    auto digitAt = [&text](size_t at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
    // Characters that are not part of the number must come from the mask, in its order.
    auto inFormat = [&](char16_t c) {
        const size_t at = format.find(c, fp);
        if (at == std::u16string::npos) return false;
        fp = at + 1;
        return true;
    };
    for (;;) {
        while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') {
            buffer += text[p++];
            leading = false;
            if (!point) grouping.Digit();
        }
        if (p >= text.size()) break;
        if (StartsWithNoCase(text, p, decimalSymbol)) {
            if (point || !grouping.End()) {
                fail();
                return;
            }
            buffer += u'.';
            point = true;
            leading = false;
            p += decimalSymbol.size();
        } else if (StartsWithNoCase(text, p, groupSeparator) && !point &&
                   !(text[p] == u' ' && (leading || !digitAt(p + groupSeparator.size())))) {
            // Where blanks group, a blank before the number or after its digits parts it from the mask's
            // text ("12 kg"), as a blank does elsewhere.
            if (!grouping.Separator()) {
                fail();
                return;
            }
            p += groupSeparator.size();
        } else if (StartsWithNoCase(text, p, groupSeparator) && point && digitAt(p + groupSeparator.size())) {
            // Groups part the whole number only: "1.234,56" is no English number.
            fail();
            return;
        } else if (text[p] == u' ') {
            ++p;
        } else if (!leading) {
            break;
        } else if (inFormat(text[p])) {
            ++p;
        } else {
            fail();
            return;
        }
    }
    for (; p < text.size(); ++p) {
        if (!inFormat(text[p])) {
            fail();
            return;
        }
    }
    if (!point && !grouping.End()) {
        fail();
        return;
    }
    // A sign, a symbol or separators without a digit ("-") are no number.
    if (buffer.find_first_of(u"0123456789") == std::u16string::npos && !blank) {
        fail();
        return;
    }
    FromString(buffer);
}

// --- Currency -----------------------------------------------------------------------------------------

void CKXAxCurrency::SetCurrencyCode(std::u16string_view code) {
    CKXAxLocale* locale = busdata::CurrentLocale();
    const CKXAxCurrencyInfo* found = (!code.empty() && locale) ? locale->GetCurrencyData(code) : nullptr;
    if (!found) {
        m_minAcctUnit = 0.01;
        m_bEuro = 0;
        m_currencyCode.clear();
        m_symbol.clear();
        m_currencyDecimals.reset();
        DecideScales(nullptr);
        return;
    }
    // A copy: the conversion asks for rates, and the reply may give the locale a new currency list.
    const CKXAxCurrencyInfo info{found->symbol,      found->stdScale, found->extScale,
                                 found->minAcctUnit, found->bEuro,    {}};
    m_value = ConvertAmount(code);
    m_currencyCode = code;
    m_symbol = info.symbol;
    m_currencyDecimals = CurrencyDecimals{info.stdScale, info.extScale};
    DecideScales(nullptr);
    m_minAcctUnit = info.minAcctUnit;
    m_bEuro = info.bEuro ? 1 : 0;
}

std::optional<CKXAxNumber::CurrencyDecimals> CKXAxCurrency::GetCurrencyDecimals() const {
    return m_currencyDecimals;
}

double CKXAxCurrency::ConvertAmount(std::u16string_view targetCode) const {
    if (m_value == 0) return 0;
    CKXAxLocale* locale = busdata::CurrentLocale();
    if (!locale || m_currencyCode.empty() || targetCode.empty() || targetCode == m_currencyCode)
        return m_value;
    auto rate = [&](std::u16string_view from, std::u16string_view to) {
        return locale->GetExchangeRate(from, to, &m_exchDate);
    };
    const CKXAxCurrencyInfo* target = locale->GetCurrencyData(targetCode);
    double converted;
    if (m_bEuro || (target && target->bEuro)) {
        const double euros =
            m_bEuro ? m_value / rate(u"EUR", m_currencyCode) : m_value * rate(m_currencyCode, u"EUR");
        converted = euros * rate(u"EUR", targetCode);
    } else {
        converted = m_value * rate(m_currencyCode, targetCode);
    }
    // A zero rate from the server must not turn the amount into an infinity.
    return std::isfinite(converted) ? converted : m_value;
}
