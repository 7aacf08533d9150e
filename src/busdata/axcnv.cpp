/*
 * Converts between text and typed values: the base type's defaults, the boolean's Y/N form, and
 * helpers that read numbers from UTF-16 text. The number helpers share one path, which skips white
 * space, narrows the ASCII part and parses it in the fixed "C" locale, so results do not depend on
 * the user's settings.
 */
#include "busdata/axcnv.h"

#include <locale.h>
#include <cstdlib>
#include <limits>

#include "busdata/axlocale.h"
#include "platform/base/text.h"

void CKXAxDataType::Format(std::u16string& out, std::u16string& /*format*/) { ToString(out); }

void CKXAxDataType::ToString(std::u16string& out) const { out.clear(); }

void CKXAxDataType::Parse(std::u16string_view text, std::u16string& /*format*/) { FromString(text); }

// The base type has no text form of its own.
void CKXAxDataType::FromString(std::u16string_view /*text*/) { SetStatus(1); }

void CKXAxBool::ToString(std::u16string& out) const {
    if (m_bNull)
        out.clear();
    else
        out = m_bValue ? u"Y" : u"N";
}

// Empty text means null, with the value also set to 0. Other unknown text is a non-null false, so
// "true" reads back as "N".
void CKXAxBool::FromString(std::u16string_view text) {
    m_bNull = text.empty() ? 1 : 0;
    m_bValue = (text == u"Y" || text == u"y" || text == u"1") ? 1 : 0;
}

namespace busdata {

CKXAxLocale* CurrentLocale() { return CKXAxLocale::GetCurrent(); }

std::u16string LocaleProfile(int id) {
    CKXAxLocale* locale = CurrentLocale();
    // There may be no current locale; the caller then gets an empty string.
    return locale ? locale->GetProfileValue(id) : std::u16string();
}

namespace {

bool IsWideSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The text after leading white space, narrowed up to the first character that no number contains.
std::string NumberPrefix(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsWideSpace(text[i]))
        ++i;
    std::string narrow;
    for (; i < text.size() && text[i] < 0x80; ++i)
        narrow += static_cast<char>(text[i]);
    return narrow;
}

locale_t ClassicLocale() {
    // Created once on first use and kept for the life of the process.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

}  // namespace

double WideToDouble(std::u16string_view text) {
    const std::string narrow = NumberPrefix(text);
    return strtod_l(narrow.c_str(), nullptr, ClassicLocale());
}

// Parses in 64 bits and then clamps, so "3000000000" gives 2147483647. Parsing ends at the first
// non-digit: "12.9" gives 12, and text without a number gives 0.
int32_t WideToLong(std::u16string_view text) {
    const std::string narrow = NumberPrefix(text);
    const long long value = strtoll_l(narrow.c_str(), nullptr, 10, ClassicLocale());
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    // An empty pattern matches at every position, so the loop would never end.
    if (from.empty()) return;
    // The search resumes behind the inserted text, so a replacement that contains the pattern,
    // such as "a" to "aa", is not replaced again.
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace busdata
