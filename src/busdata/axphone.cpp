/*
 * Turns phone numbers from typed text or the internal form into country code, number and mask, and
 * writes them back for storage or display. In a mask '0' is a required position and '#' an
 * optional one; other characters are written as they stand. Parse splits the typed text, builds a
 * second value from its digits through FromString, and compares what Format shows for it with the
 * text to choose between the country's mask and the typed layout. Country formats, the prefix
 * template and the extension separator come from the locale, so results depend on the current one.
 */
#include "busdata/axphone.h"

#include <algorithm>

#include "busdata/axlocale.h"

namespace {

constexpr size_t kMaxTypedLength = 128;
// Compared with the whole internal form, so a custom mask and its line feed count as well; 40
// characters still pass.
constexpr size_t kMaxInternalLength = 41;

bool IsPhoneDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

size_t CountOf(std::u16string_view text, char16_t c) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// Makes the first required position optional, so that one mask fits the number with and without
// its leading zero.
void HashFirstZero(std::u16string& mask) {
    const size_t at = mask.find(u'0');
    if (at != std::u16string::npos) mask[at] = u'#';
}

// The international prefix template (profile 8) with its '+' standing for `replacement`.
std::u16string InternationalPrefix(std::u16string_view replacement) {
    std::u16string prefix = busdata::LocaleProfile(CKXAxLocale::kProfilePhonePrefix);
    const size_t plus = prefix.find(u'+');
    if (plus == std::u16string::npos) return std::u16string(replacement);
    prefix.replace(plus, 1, replacement);
    return prefix;
}

std::u16string FindFormat(std::u16string_view text, std::u16string& country, std::u16string& format) {
    CKXAxLocale* locale = busdata::CurrentLocale();
    // Without a locale nothing is split off: the whole text, a '+' included, stays the number,
    // with no country and no mask.
    if (!locale) {
        country.clear();
        format.clear();
        return std::u16string(text);
    }
    return locale->FindPhoneFormat(text, country, format);
}

bool KeepsLeadingZero(std::u16string_view country) {
    CKXAxLocale* locale = busdata::CurrentLocale();
    return locale && locale->IsPhoneLeadingZeroAllowed(country);
}

}  // namespace

// Leaves the status alone; Parse sets that separately.
void CKXAxPhone::Reset(std::u16string_view number) {
    m_number = number;
    m_country.clear();
    m_format.clear();
    m_bCustomMask = 0;
    m_bZeroDropped = false;
}

// For example, "+49 30/12" gives the digits "+493012" and the layout "000 00/00": the '+' takes a
// '0' position too.
bool CKXAxPhone::ExtractDigits(std::u16string_view text, std::u16string& digits, std::u16string& layout) {
    digits.clear();
    layout.clear();
    if (text.size() >= kMaxTypedLength) {
        digits = text;
        return false;
    }
    const std::u16string separator = busdata::LocaleProfile(CKXAxLocale::kProfilePhoneExtension);
    // Only the last separator is taken as a unit. Letters in it would otherwise be read as
    // characters of the number.
    const size_t lastSeparator = separator.empty() ? std::u16string_view::npos : text.rfind(separator);
    bool digitSeen = false;
    for (size_t i = 0; i < text.size();) {
        if (i == lastSeparator) {
            layout += separator;
            i += separator.size();
            continue;
        }
        const char16_t c = text[i++];
        // Reading stops here and what was read so far is kept; the problem is reported through the
        // status, not the return value.
        if (c > 0xFF) {
            SetStatus(1);
            break;
        }
        // A '+' belongs to the number only while no digit has come; in "49+1" it goes into the
        // layout.
        if (IsPhoneDigit(c) || IsAsciiLetter(c) || c == u'#' || c == u'*' || (c == u'+' && !digitSeen)) {
            digits += c;
            layout += u'0';
            digitSeen = digitSeen || IsPhoneDigit(c);
        } else {
            layout += c;
        }
    }
    return layout.find_first_not_of(u'0') != std::u16string::npos;
}

std::u16string CKXAxPhone::StripPrefixes(std::u16string_view layout, size_t countryLength) {
    const std::u16string prefix = busdata::LocaleProfile(CKXAxLocale::kProfilePhonePrefix);
    const std::u16string separator = busdata::LocaleProfile(CKXAxLocale::kProfilePhoneExtension);
    size_t i = 0;
    size_t zeros = 0;
    // Counts positions, not characters, so punctuation typed inside the country code goes as well.
    // With a country length of 3, "000 00/00" leaves " 00/00".
    while (zeros < countryLength && i < layout.size()) {
        if (layout[i++] == u'0') ++zeros;
    }
    const size_t plus = prefix.find(u'+');
    // Drops the characters that follow '+' in the prefix template, as far as the layout has the
    // same ones, since Format writes them itself.
    if (countryLength > 0 && zeros == countryLength && plus != std::u16string::npos) {
        for (size_t k = plus + 1; k < prefix.size() && i < layout.size() && layout[i] == prefix[k]; ++k)
            ++i;
    }
    std::u16string rest(layout.substr(i));
    if (!separator.empty()) {
        // Format appends digits beyond the mask with the separator, so the mask must not hold the
        // extension.
        const size_t at = rest.rfind(separator);
        if (at != std::u16string::npos) rest.erase(at);
    }
    return rest;
}

void CKXAxPhone::ToString(std::u16string& out) const {
    out = m_country == u"+1" ? std::u16string() : m_country;
    out += m_number;
    if (m_bCustomMask) out += u"\n" + m_format;
}

void CKXAxPhone::FromString(std::u16string_view text) {
    Reset(text);
    // A number that starts with '0' has no country.
    if (text.empty() || text[0] == u'0') return;

    // The text after the line feed is taken as the mask unchanged, and the country's own format is
    // discarded.
    const size_t lineFeed = text.find(u'\n');
    if (lineFeed != std::u16string_view::npos) {
        m_format = text.substr(lineFeed + 1);
        m_number = text.substr(0, lineFeed);
        m_bCustomMask = 1;
        std::u16string unused;
        if (m_number.starts_with(u'+'))
            m_number = FindFormat(m_number, m_country, unused);
        else
            m_country = u"+1";
        return;
    }

    std::u16string digits;
    std::u16string layout;
    const bool typedLayout = ExtractDigits(m_number, digits, layout);
    m_number = digits;
    m_format = layout;

    if (!typedLayout) {
        if (m_number.starts_with(u'+'))
            m_number = FindFormat(m_number, m_country, m_format);
        else
            FindFormat(u"+1", m_country, m_format);
        const bool keepsZero = KeepsLeadingZero(m_country);
        // The zero is kept out of the number because Format puts it back when the country is the
        // user's own.
        if (keepsZero && m_number.starts_with(u'0')) {
            m_number.erase(0, 1);
            m_bZeroDropped = true;
        }
        // A number too short for the required positions gets no mask. The added 1 counts the
        // leading zero: six digits still fill "000 0000".
        if (m_number.size() + (keepsZero ? 1 : 0) < CountOf(m_format, u'0')) m_format.clear();
        return;
    }

    m_bCustomMask = 1;
    std::u16string unused;
    if (m_number.starts_with(u'+')) {
        m_number = FindFormat(m_number, m_country, unused);
        // The country's length includes its '+', which matches the '0' the layout holds for it.
        m_format = StripPrefixes(layout, m_country.size());
    } else {
        FindFormat(u"+1", m_country, unused);
        m_format = StripPrefixes(layout, 0);
    }
    // North American numbers always show in their standard layout.
    if (m_country == u"+1" && m_number.size() > 9) {
        m_bCustomMask = 0;
        std::u16string country;
        FindFormat(u"+1", country, m_format);
    }
    if (m_number.starts_with(u'0') && KeepsLeadingZero(m_country)) {
        m_bZeroDropped = true;
        m_number.erase(0, 1);
        // With "00 000" turned into "#0 000", the digits 1234 show as "1 234", and as "01 234"
        // once the zero is back.
        HashFirstZero(m_format);
    }
}

void CKXAxPhone::Format(std::u16string& out, std::u16string& format) {
    out.clear();
    // The '?' marks a number without a country; Parse recognises "?0" and removes the mark again.
    if (m_country.empty() && m_number.starts_with(u'0')) {
        out = u"?" + m_number;
        return;
    }
    const bool international =
        !m_country.empty() && m_country != busdata::LocaleProfile(CKXAxLocale::kProfilePhoneCountry);
    if (international) out = InternationalPrefix(m_country);
    if (m_number.empty()) return;
    // The caller's empty format is filled with the mask used.
    if (format.empty()) format = m_format;
    const bool keepsZero = KeepsLeadingZero(m_country);

    if (format.empty()) {
        if (!international && keepsZero) out += u'0';
        out += m_number;
        return;
    }

    std::u16string digits = m_number;
    if (!international && keepsZero) {
        digits.insert(0, 1, u'0');
        if (m_bCustomMask && !m_bZeroDropped) HashFirstZero(m_format);
    }
    // Too few digits for the required positions: they are written without a layout.
    if (digits.size() < CountOf(format, u'0')) {
        out += digits;
        return;
    }
    // Optional positions ('#') stay empty while the number is shorter than the mask.
    size_t slack = CountOf(format, u'#') + CountOf(format, u'0');
    size_t next = 0;
    std::u16string taken;
    for (char16_t c : format) {
        // For "##00-00" and 12345 there are six positions for five digits, so the first '#' is
        // skipped and the result is "123-45".
        if (c == u'#' && digits.size() < slack) {
            --slack;
        } else if (c == u'#' || c == u'0') {
            if (next < digits.size()) taken += digits[next++];
        } else {
            out += taken;
            taken.clear();
            out += c;
        }
    }
    out += taken;
    // Digits left over become the extension: 55512345 in "000-0000" gives "555-1234", the
    // separator and "5".
    if (next < digits.size())
        out += busdata::LocaleProfile(CKXAxLocale::kProfilePhoneExtension) + digits.substr(next);
}

void CKXAxPhone::Parse(std::u16string_view text, std::u16string& /*format*/) {
    Reset(text);
    if (text.empty()) return;
    if (text.starts_with(u"?0")) {
        m_number = text.substr(1);
        return;
    }

    std::u16string digits;
    std::u16string layout;
    const bool typedLayout = ExtractDigits(text, digits, layout);
    // A number typed without '+' is read as one of the user's own country.
    const std::u16string defaultCountry = digits.starts_with(u'+')
                                              ? std::u16string()
                                              : busdata::LocaleProfile(CKXAxLocale::kProfilePhoneCountry);

    if (typedLayout) {
        CKXAxPhone standard;
        standard.FromString(defaultCountry + digits);
        const bool keepsZero = KeepsLeadingZero(standard.m_country);
        // The mask is passed by value because Format may fill it in. Where a leading zero is kept,
        // the text also matches when typed without it.
        auto shownAsTyped = [&](std::u16string mask) {
            std::u16string display;
            standard.Format(display, mask);
            return display == text || (keepsZero && display.starts_with(u'0') && display.substr(1) == text);
        };
        // Typed in the standard layout: the digits laid out as typed, or the number as its country shows it
        // (another country's number with its international prefix).
        if (shownAsTyped(layout) || shownAsTyped(u"")) {
            // The user typed the standard layout: nothing of it needs keeping.
            m_number = standard.m_number;
            m_country = standard.m_country;
            m_format = standard.m_format;
            m_bCustomMask = standard.m_bCustomMask;
            m_bZeroDropped = standard.m_bZeroDropped;
        } else {
            m_bCustomMask = 1;
            m_number = standard.m_number;
            m_country = standard.m_country;
            m_bZeroDropped = standard.m_bZeroDropped;
            if (!defaultCountry.empty()) {
                // The layout covers only what was typed, so it has no country positions to strip.
                // If no country was recognised, the mask gets a '0' for each character of the
                // default country.
                m_format = StripPrefixes(layout, 0);
                if (standard.m_country.empty())
                    m_format = InternationalPrefix(std::u16string(defaultCountry.size(), u'0')) + m_format;
            } else {
                m_format = StripPrefixes(layout, standard.m_country.size());
            }
            if (m_bZeroDropped) HashFirstZero(m_format);
        }
    } else {
        FromString(defaultCountry + digits);
    }

    bool valid = m_status == 0;
    if (valid && m_country == u"+1") {
        // A "+1" number needs at least ten characters and no leading zero; 555-1234 is refused.
        if (m_number.size() <= 9 || m_number.starts_with(u'0')) {
            valid = false;
        } else {
            std::u16string country;
            FindFormat(u"+1", country, m_format);
            m_bCustomMask = 0;
        }
    }
    if (valid) {
        std::u16string internal;
        ToString(internal);
        valid = internal.size() < kMaxInternalLength;
    }
    if (!valid) {
        // Refused input leaves an empty value, not a partly read one.
        Reset(u"");
        SetStatus(1);
    }
}
