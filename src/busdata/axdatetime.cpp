#include "busdata/axdatetime.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "busdata/axlocale.h"
#include "foundation/axconsttables.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"

namespace {

constexpr int kMinYear = 1753;
constexpr int kMaxYear = 4712;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool AllDigits(std::u16string_view text) {
    for (char16_t c : text) {
        if (!IsDigit(c)) return false;
    }
    return !text.empty();
}

int DigitsValue(std::u16string_view digits) {
    int value = 0;
    for (char16_t c : digits)
        value = value * 10 + (c - u'0');
    return value;
}

// The AM and PM texts a typed time is read with: the locale's, "AM" and "PM" where it gives none.
std::u16string AmText() {
    std::u16string text = busdata::LocaleProfile(CKXAxLocale::kProfileTimeAM);
    return text.empty() ? u"AM" : text;
}

std::u16string PmText() {
    std::u16string text = busdata::LocaleProfile(CKXAxLocale::kProfileTimePM);
    return text.empty() ? u"PM" : text;
}

// Two-digit years below 50 belong to this century, the others to the last.
int ExpandTwoDigitYear(int year) { return year < 50 ? 2000 + year : 1900 + year; }

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void AppendDecimal(std::u16string& out, int value) { out += platform::ToU16(value); }

// The last `count` decimal digits, so that a field never widens its column.
void AppendFixedDigits(std::u16string& out, int value, int count) {
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    int64_t divisor = 1;
    for (int i = 1; i < count; ++i)
        divisor *= 10;
    for (; divisor > 0; divisor /= 10)
        out += static_cast<char16_t>(u'0' + (magnitude / divisor) % 10);
}

// Scripts written without blanks between their words: Thai and Lao, Myanmar, Khmer, the Chinese and
// Japanese scripts with their punctuation and full-width forms.
bool IsUnspacedScript(char16_t c) {
    return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
           (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Letters of the scripts whose names a locale gives that part their words with blanks (ASCII, and everything
// from Latin-1's letters on but the scripts written without blanks, whose words stand against their
// neighbours: "15日下午10:20").
bool IsLetter(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !IsUnspacedScript(c);
}

// The first occurrence of `what` at or after `from`, in any letter case, that is a word of its own: no letter
// right before or after it. So the "am" of "Samstag" or "samedi" is no morning.
size_t FindWordNoCase(std::u16string_view text, std::u16string_view what, size_t from = 0) {
    if (what.empty() || what.size() > text.size()) return std::u16string_view::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        if (!platform::EqualsNoCase(text.substr(i, what.size()), what)) continue;
        const bool before = i > 0 && IsLetter(text[i - 1]);
        const bool after = i + what.size() < text.size() && IsLetter(text[i + what.size()]);
        if (!before && !after) return i;
    }
    return std::u16string_view::npos;
}

// A typed name read as the locale's name, in any letter case. The text is split at '.', so a name that
// ends in one ("févr.", "sam.") is typed without it.
bool IsLocaleName(std::u16string_view token, std::u16string_view name) {
    if (!name.empty() && name.back() == u'.') name.remove_suffix(1);
    return !name.empty() && platform::EqualsNoCase(token, name);
}

// The non-empty pieces of `text` between characters of `delimiters`.
std::vector<std::u16string> SplitTokens(std::u16string_view text, std::u16string_view delimiters) {
    std::vector<std::u16string> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || delimiters.find(text[i]) != std::u16string_view::npos) {
            if (i > start) tokens.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

// Reads a number of 1 to maxDigits digits after skipping any non-digits; the count of digits read goes to
// `digitCount`.
std::optional<int> ReadNumber(std::u16string_view text, size_t& p, int maxDigits, int* digitCount = nullptr) {
    while (p < text.size() && !IsDigit(text[p]))
        ++p;
    int count = 0;
    int value = 0;
    while (p < text.size() && IsDigit(text[p]) && count < maxDigits) {
        value = value * 10 + (text[p] - u'0');
        ++p;
        ++count;
    }
    if (count == 0) return std::nullopt;
    if (digitCount) *digitCount = count;
    return value;
}

bool Expect(std::u16string_view text, size_t& p, char16_t c) {
    if (p >= text.size() || text[p] != c) return false;
    ++p;
    return true;
}

bool IsPatternLetter(char16_t c) {
    return c == u'D' || c == u'M' || c == u'Y' || c == u'H' || c == u'h' || c == u'm' || c == u's';
}

bool IsDateLetter(char16_t c) { return c == u'D' || c == u'M' || c == u'Y'; }

bool IsTimeLetter(char16_t c) { return IsPatternLetter(c) && !IsDateLetter(c); }

// A quoted literal or a bracketed zone name that opens at `start`: its text, and the index just past it.
// One that is never closed runs to the end of the pattern.
std::u16string_view Enclosed(std::u16string_view pattern, size_t start, char16_t close, size_t& after) {
    const size_t end = pattern.find(close, start + 1);
    if (end == std::u16string_view::npos) {
        after = pattern.size();
        return pattern.substr(start + 1);
    }
    after = end + 1;
    return pattern.substr(start + 1, end - start - 1);
}

size_t RunLength(std::u16string_view pattern, size_t start) {
    size_t end = start;
    while (end < pattern.size() && pattern[end] == pattern[start])
        ++end;
    return end - start;
}

// A short or long day name of the locale, in any letter case.
bool IsDayName(std::u16string_view token) {
    CKXAxLocale* locale = busdata::CurrentLocale();
    for (int day = 0; locale && day < 7; ++day) {
        if (IsLocaleName(token, locale->GetDayName(day, 0)) ||
            IsLocaleName(token, locale->GetDayName(day, 1)))
            return true;
    }
    return false;
}

// A character a pattern writes as it stands that parts the elements of a text as its blanks do: anything
// but a pattern letter, an ASCII letter or digit and what parts a text anyway (blanks, commas and the
// separators). So "年" of "YYYY年M月D日" is passed over as a quoted "'年'" is.
bool IsUnquotedLiteral(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return false;
    return std::u16string_view(u" ,./:-'[%").find(c) == std::u16string_view::npos;
}

// The texts of a pattern's literals, quoted or not, in order, and its time-zone name (the text of its first
// bracket), neither of which holds an element; and whether it has an AM/PM element.
struct PatternParts {
    std::vector<std::u16string> literals;
    std::u16string zoneName;
    bool hasAmPm = false;
};

PatternParts ReadPatternParts(std::u16string_view pattern) {
    PatternParts parts;
    bool zoneSeen = false;
    size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            const std::u16string_view literal = Enclosed(pattern, i, c, i);
            if (!literal.empty()) parts.literals.emplace_back(literal);
        } else if (c == u'[') {
            const std::u16string_view zone = Enclosed(pattern, i, u']', i);
            if (!zoneSeen) parts.zoneName = zone;
            zoneSeen = true;
        } else if (IsUnquotedLiteral(c)) {
            const size_t start = i;
            while (i < pattern.size() && IsUnquotedLiteral(pattern[i]))
                ++i;
            parts.literals.emplace_back(pattern.substr(start, i - start));
        } else {
            parts.hasAmPm = parts.hasAmPm || c == u'p';
            ++i;
        }
    }
    return parts;
}

// Whether the pattern's first element is a time element ("HH.mm DD/MM"), so that the text may begin with
// the time.
bool StartsWithTime(std::u16string_view pattern) {
    size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'\'' || c == u'[') {
            Enclosed(pattern, i, c == u'[' ? u']' : c, i);
        } else if (IsPatternLetter(c) && c != u'p') {
            return !IsDateLetter(c);
        } else {
            ++i;
        }
    }
    return false;
}

// Whether a text of one piece is a time alone: it holds the time separator and not the locale's date
// separator, and it splits at the time separator into no more numbers of one or two digits than the
// pattern has time elements. So "10.30" is half past ten where the time separator is "." and the date
// separator "/", while "05.03.2004" (a date parted by one of the separators every locale reads) and any
// text of a pattern without a time stay dates.
bool IsTimeAlone(std::u16string_view piece, std::u16string_view dateSeparator,
                 std::u16string_view timeSeparator, size_t timeElements) {
    if (timeSeparator.empty() || piece.find(timeSeparator) == std::u16string_view::npos) return false;
    if (!dateSeparator.empty() && piece.find(dateSeparator) != std::u16string_view::npos) return false;
    size_t parts = 0;
    for (std::u16string_view rest = piece;;) {
        const size_t end = rest.find(timeSeparator);
        const std::u16string_view part = rest.substr(0, end);
        if (!AllDigits(part) || part.size() > 2 || ++parts > timeElements) return false;
        if (end == std::u16string_view::npos) return true;
        rest.remove_prefix(end + timeSeparator.size());
    }
}

// The time of a typed text, as the text without it: the piece (between blanks and commas) that holds the
// time separator, else the piece an AM/PM text stood after (`ampmAt`, npos without one). The first piece
// is the date's unless the pattern begins with the time or the text is a time alone: with "." between
// hours and minutes, "05.03.2004 10.30" holds the separator in both pieces. Where the date and the time
// separator are one character the text is not split at all: the pattern reads it. The text is unchanged
// when it holds no time.
// The pieces of a typed text between blanks and commas: their first and past-the-last indices.
std::vector<std::pair<size_t, size_t>> Pieces(std::u16string_view text) {
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t i = 0, start = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u' ' || text[i] == u',') {
            if (i > start) pieces.emplace_back(start, i);
            start = i + 1;
        }
    }
    return pieces;
}

std::u16string WithoutTime(std::u16string_view text, std::u16string_view dateSeparator,
                           std::u16string_view timeSeparator, size_t ampmAt, bool firstMayBeTime,
                           size_t timeElements) {
    const std::vector<std::pair<size_t, size_t>> pieces = Pieces(text);
    if (pieces.size() == 1) {
        const auto [start, end] = pieces[0];
        if (IsTimeAlone(text.substr(start, end - start), dateSeparator, timeSeparator, timeElements))
            firstMayBeTime = true;
    }
    const size_t firstCandidate = firstMayBeTime ? 0 : 1;
    size_t time = pieces.size();
    for (size_t k = firstCandidate; k < pieces.size() && !timeSeparator.empty() && time == pieces.size();
         ++k) {
        const auto [start, end] = pieces[k];
        if (text.substr(start, end - start).find(timeSeparator) != std::u16string_view::npos) time = k;
    }
    if (time == pieces.size() && ampmAt != std::u16string_view::npos) {
        for (size_t k = 0; k < pieces.size() && pieces[k].first < ampmAt; ++k)
            time = k >= firstCandidate ? k : pieces.size();
    }
    std::u16string rest(text);
    if (time < pieces.size()) rest.erase(pieces[time].first, pieces[time].second - pieces[time].first);
    return rest;
}

// The runs of the pattern's letters of one kind (IsDateLetter, IsTimeLetter), outside quoted literals and
// zone names.
size_t CountElements(std::u16string_view pattern, bool (*isElement)(char16_t)) {
    size_t count = 0;
    size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'\'' || c == u'[') {
            Enclosed(pattern, i, c == u'[' ? u']' : c, i);
        } else if (isElement(c)) {
            i += RunLength(pattern, i);
            ++count;
        } else {
            ++i;
        }
    }
    return count;
}

// One-entry cache of the last pattern translation, shared by all date kinds: a list column formats many
// values with one pattern in a row. The separators are part of the key so that a new locale never sees
// another locale's translation.
struct TranslationCache {
    bool valid = false;
    std::u16string pattern;
    std::u16string dateSeparator;
    std::u16string timeSeparator;
    std::u16string translation;
    std::u16string zoneName;
};

thread_local TranslationCache t_translationCache;

// Translates display-pattern letters into %-codes; a bracketed time-zone name is set aside.
void TranslatePattern(std::u16string_view pattern, std::u16string_view dateSeparator,
                      std::u16string_view timeSeparator, std::u16string& translation,
                      std::u16string& zoneName) {
    translation.clear();
    zoneName.clear();
    size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        switch (c) {
            case u'D':
            case u'M':
            case u'Y':
            case u'H':
            case u'h':
            case u'm':
            case u's':
            case u'p': {
                const size_t run = RunLength(pattern, i);
                i += run;
                const size_t size = run > 4 ? 4 : run;
                switch (c) {
                    case u'D':
                        translation += size == 1 ? u"%#d" : size == 2 ? u"%d" : size == 3 ? u"%a" : u"%A";
                        break;
                    case u'M':
                        translation += size == 1 ? u"%#m" : size == 2 ? u"%m" : size == 3 ? u"%b" : u"%B";
                        break;
                    case u'Y':
                        translation += size == 1 ? u"%#y" : size == 2 ? u"%y" : size == 3 ? u"%#Y" : u"%Y";
                        break;
                    case u'H':
                        translation += size == 1 ? u"%#H" : u"%H";
                        break;
                    case u'h':
                        translation += size == 1 ? u"%#I" : u"%I";
                        break;
                    case u'm':
                        translation += u"%M";
                        break;
                    case u's':
                        translation += u"%S";
                        break;
                    default:
                        translation += u"%p";
                        break;
                }
                break;
            }
            case u'/':
                translation += dateSeparator;
                ++i;
                break;
            case u':':
                translation += timeSeparator;
                ++i;
                break;
            case u'\'':
                translation += Enclosed(pattern, i, u'\'', i);
                break;
            case u'[':
                zoneName = Enclosed(pattern, i, u']', i);
                break;
            case u'%':
                translation += pattern.substr(i, 2);
                i += 2;
                break;
            default:
                translation += c;
                ++i;
                break;
        }
    }
}

}  // namespace

struct CKXAxDateTime::ParsedFields {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;
    bool am = false;
    bool pm = false;
    // The zone the text names in brackets, else the one its pattern names: the zone it is written in.
    std::u16string zoneName;
};

// --- Calendar -----------------------------------------------------------------------------------------

bool CKXAxDateTime::IsLeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int CKXAxDateTime::DaysInMonth(int year, int month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return IsLeapYear(year) ? 29 : 28;
        default:
            return 31;
    }
}

int CKXAxDateTime::JulianDayOf(int year, int month, int day) {
    int y = year;
    int m = month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    int jd = static_cast<int>(std::floor(365.25 * y)) + static_cast<int>(std::floor(30.6001 * (m + 1))) +
             day + 1720995;
    // On or after 15 October 1582 the Gregorian correction applies.
    if (m * 100 + y * 10000 + day >= 15821015) jd += 2 - y / 100 + y / 400;
    return jd;
}

void CKXAxDateTime::UpdateJulianDay() { m_julianDay = JulianDayOf(m_year, m_month, m_day); }

void CKXAxDateTime::UpdateCalendarDate() {
    const double jd = m_julianDay;
    double a = jd;
    if (m_julianDay > 2299160) {
        const double alpha = std::trunc((jd - 1867216.25) / 36524.25);
        a = jd + 1 + alpha - std::trunc(alpha / 4);
    }
    const double b = a + 1524;
    const double c = std::trunc((b - 122.1) / 365.25);
    const double d = std::trunc(365.25 * c);
    const double e = std::trunc((b - d) / 30.6001);
    m_day = static_cast<int>(b - d - std::trunc(30.6001 * e));
    m_month = static_cast<int>(e < 14 ? e - 1 : e - 13);
    m_year = static_cast<int>(m_month > 2 ? c - 4716 : c - 4715);
}

void CKXAxDateTime::Clear() { m_year = m_month = m_day = m_julianDay = m_hour = m_minute = m_second = 0; }

void CKXAxDateTime::SetDate(int year, int month, int day) {
    if (year < kMinYear || year > kMaxYear || day < 1) {
        Clear();
        m_bNull = 1;
        SetStatus(1);
        return;
    }
    m_year = year;
    m_month = month > 12 ? 12 : month < 1 ? 1 : month;
    const int length = DaysInMonth(m_year, m_month);
    m_day = day > length ? length : day;
    m_bNull = 0;
    UpdateJulianDay();
}

void CKXAxDateTime::SetTime(int hour, int minute, int second) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        Clear();
        m_bNull = 1;
        SetStatus(1);
        return;
    }
    if (m_bNull) SetNow();
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_bNull = 0;
}

void CKXAxDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDate(year, month, day);
    // A rejected date must not come back as today's through SetTime.
    if (!m_bNull) SetTime(hour, minute, second);
}

void CKXAxDateTime::SetNow() {
    const platform::SystemTime now = platform::CurrentClock().LocalTime();
    m_year = now.year;
    m_month = now.month;
    m_day = now.day;
    m_hour = now.hour;
    m_minute = now.minute;
    m_second = now.second;
    m_bNull = 0;
    UpdateJulianDay();
}

void CKXAxDateTime::AddTime(int hours, int minutes, int seconds) {
    if ((hours == 0 && minutes == 0 && seconds == 0) || m_bNull) return;
    const int64_t total = ((int64_t{hours} + m_hour) * 60 + minutes + m_minute) * 60 + seconds + m_second;
    const int64_t days = FloorDiv(total, 86400);
    m_julianDay += static_cast<int>(days);
    UpdateCalendarDate();
    const int64_t rest = total - days * 86400;
    m_hour = static_cast<int>(rest / 3600);
    m_minute = static_cast<int>(rest % 3600 / 60);
    m_second = static_cast<int>(rest % 60);
}

void CKXAxDateTime::AddDays(int days) {
    if (m_bNull) return;
    m_julianDay += days;
    UpdateCalendarDate();
}

void CKXAxDateTime::AddMonths(int months) {
    if (m_bNull) return;
    const int64_t total = int64_t{m_year} * 12 + (m_month - 1) + months;
    const int year = static_cast<int>(FloorDiv(total, 12));
    const int month = static_cast<int>(total - int64_t{year} * 12) + 1;
    SetDate(year, month, m_day);
}

void CKXAxDateTime::AddYears(int years) {
    if (m_bNull) return;
    SetDate(m_year + years, m_month, m_day);
}

// --- Rendering ----------------------------------------------------------------------------------------

void CKXAxDateTime::FormatDateTimeCodes(std::u16string& out, std::u16string_view codes) const {
    out.clear();
    if (m_bNull) return;
    CKXAxLocale* locale = busdata::CurrentLocale();
    // "%p" shows the locale's own texts. Where it lacks one, the hour is that of the 24-hour clock: 22:00 in
    // a 12-hour pattern would read back as ten in the morning.
    std::u16string amText;
    std::u16string pmText;
    if (codes.find(u'p') != std::u16string_view::npos || codes.find(u'I') != std::u16string_view::npos) {
        amText = busdata::LocaleProfile(CKXAxLocale::kProfileTimeAM);
        pmText = busdata::LocaleProfile(CKXAxLocale::kProfileTimePM);
    }
    const bool twelveHours = !amText.empty() && !pmText.empty();
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != u'%') {
            out += codes[i];
            continue;
        }
        size_t j = i + 1;
        if (j == codes.size()) {
            out += u'%';
            break;
        }
        const bool plain = codes[j] == u'#';
        if (plain && ++j == codes.size()) {
            out += u"%#";
            break;
        }
        i = j;
        auto number = [&](int value, int width) {
            if (plain)
                AppendDecimal(out, value);
            else
                AppendFixedDigits(out, value, width);
        };
        switch (codes[j]) {
            case u'Y':
                number(m_year, 4);
                break;
            case u'y':
                number(m_year % 100, 2);
                break;
            case u'm':
                number(m_month, 2);
                break;
            case u'd':
                number(m_day, 2);
                break;
            case u'H':
                number(m_hour, 2);
                break;
            case u'I':
                number(!twelveHours ? m_hour : m_hour == 0 ? 12 : m_hour > 12 ? m_hour - 12 : m_hour, 2);
                break;
            case u'M':
                number(m_minute, 2);
                break;
            case u'S':
                number(m_second, 2);
                break;
            case u'B':
                if (locale) out += locale->GetMonthName(m_month, false);
                break;
            case u'b':
                if (locale) out += locale->GetMonthName(m_month, true);
                break;
            case u'A':
                if (locale) out += locale->GetDayName(GetWeekday(), 0);
                break;
            case u'a':
                if (locale) out += locale->GetDayName(GetWeekday(), 1);
                break;
            case u'w':
                AppendDecimal(out, GetWeekday());
                break;
            case u'p':
                out += m_hour >= 12 ? pmText : amText;
                break;
            case u'%':
                if (!plain) {
                    out += u'%';
                    break;
                }
                [[fallthrough]];
            default:
                out += plain ? u"%#" : u"%";
                out += codes[j];
                break;
        }
    }
}

void CKXAxDateTime::ExpandFormat(std::u16string& format) {
    busdata::ReplaceAll(format, DateFormatWord, busdata::LocaleProfile(CKXAxLocale::kProfileDateFormat));
    if (format.find(TimeNoSecFormatWord) != std::u16string::npos)
        busdata::ReplaceAll(format, TimeNoSecFormatWord,
                            busdata::LocaleProfile(CKXAxLocale::kProfileTimeNoSecFormat));
    else
        busdata::ReplaceAll(format, TimeFormatWord, busdata::LocaleProfile(CKXAxLocale::kProfileTimeFormat));
}

void CKXAxDateTime::Format(std::u16string& out, std::u16string& pattern) {
    out.clear();
    if (m_bNull) return;
    if (!pattern.empty())
        ExpandFormat(pattern);
    else
        GetFormat(pattern);

    const std::u16string dateSeparator = busdata::LocaleProfile(CKXAxLocale::kProfileDateSeparator);
    const std::u16string timeSeparator = busdata::LocaleProfile(CKXAxLocale::kProfileTimeSeparator);
    TranslationCache& cache = t_translationCache;
    if (!cache.valid || cache.pattern != pattern || cache.dateSeparator != dateSeparator ||
        cache.timeSeparator != timeSeparator) {
        TranslatePattern(pattern, dateSeparator, timeSeparator, cache.translation, cache.zoneName);
        cache.pattern = pattern;
        cache.dateSeparator = dateSeparator;
        cache.timeSeparator = timeSeparator;
        cache.valid = true;
    }
    // Copies: the shift below may ask the locale, which may format another value.
    const std::u16string translation = cache.translation;
    const std::u16string zoneName = cache.zoneName;
    if (GetTypeId() == CKXAxUtcDateTime::kTypeId) ApplyUtcOffset(zoneName, true);
    FormatDateTimeCodes(out, translation);
}

void CKXAxDateTime::ToString(std::u16string& out) const { FormatDateTimeCodes(out, kInternalForm); }

void CKXAxDate::ToString(std::u16string& out) const { FormatDateTimeCodes(out, u"%m/%d/%Y"); }

void CKXAxTime::ToString(std::u16string& out) const { FormatDateTimeCodes(out, u"%H:%M:%S"); }

int CKXAxDateTime::DefaultPatternId() const { return CKXAxLocale::kProfileDateTimeFormat; }

int CKXAxDate::DefaultPatternId() const { return CKXAxLocale::kProfileDateFormat; }

int CKXAxTime::DefaultPatternId() const { return CKXAxLocale::kProfileTimeFormat; }

void CKXAxDateTime::GetFormat(std::u16string& out) const {
    out = m_format.empty() ? busdata::LocaleProfile(DefaultPatternId()) : m_format;
}

void CKXAxDateTime::SetFormat(std::u16string& format) {
    ExpandFormat(format);
    m_format = format;
}

// --- Internal form ------------------------------------------------------------------------------------

void CKXAxDateTime::FromString(std::u16string_view text) {
    if (text.empty()) {
        Clear();
        m_bNull = 1;
        return;
    }
    size_t p = 0;
    bool hasDate = false;
    bool hasTime = false;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    if (text.find(u'/') != std::u16string_view::npos) {
        int yearDigits = 0;
        const std::optional<int> m = ReadNumber(text, p, 2);
        const bool slash1 = m && Expect(text, p, u'/');
        const std::optional<int> d = slash1 ? ReadNumber(text, p, 2) : std::nullopt;
        const bool slash2 = d && Expect(text, p, u'/');
        const std::optional<int> y = slash2 ? ReadNumber(text, p, 4, &yearDigits) : std::nullopt;
        const bool ends = y && (yearDigits == 2 || yearDigits == 4) && (p == text.size() || text[p] == u' ');
        if (!ends) {
            SetStatus(1);
            return;
        }
        if (p < text.size()) ++p;  // the space before the time
        month = *m;
        day = *d;
        year = yearDigits == 2 ? ExpandTwoDigitYear(*y) : *y;
        hasDate = true;
    } else {
        const platform::SystemTime now = platform::CurrentClock().LocalTime();
        year = now.year;
        month = now.month;
        day = now.day;
    }

    if (text.substr(p).find(u':') != std::u16string_view::npos) {
        const std::optional<int> h = ReadNumber(text, p, 2);
        const bool colon1 = h && Expect(text, p, u':');
        const std::optional<int> mi = colon1 ? ReadNumber(text, p, 2) : std::nullopt;
        const bool colon2 = mi && Expect(text, p, u':');
        const std::optional<int> s = colon2 ? ReadNumber(text, p, 2) : std::nullopt;
        if (!s || p != text.size()) {
            SetStatus(1);
            return;
        }
        hour = *h;
        minute = *mi;
        second = *s;
        hasTime = true;
    }

    // A date that does not exist is no value, as a typed one is not: clamped, it would be shown and sent
    // back as another day.
    const bool dateExists = !hasDate || (month >= 1 && month <= 12 && day <= DaysInMonth(year, month));
    if (p == text.size() && (hasDate || hasTime) && dateExists)
        SetDateTime(year, month, day, hour, minute, second);
    else
        SetStatus(1);
}

// --- Display form -------------------------------------------------------------------------------------

void CKXAxDateTime::FailParse() {
    Clear();
    m_bNull = 1;
    SetStatus(1);
}

bool CKXAxDateTime::WalkTokens(std::u16string_view text, std::u16string pattern, WalkMode mode,
                               ParsedFields& fields) {
    const bool strict = mode == WalkMode::StrictCheck;
    const std::u16string am = AmText();
    const std::u16string pm = PmText();
    const std::u16string dateSeparator = busdata::LocaleProfile(CKXAxLocale::kProfileDateSeparator);
    const std::u16string timeSeparator = busdata::LocaleProfile(CKXAxLocale::kProfileTimeSeparator);
    const bool separatorsDiffer = dateSeparator != timeSeparator;
    const std::u16string dateSeparators = dateSeparator + u"/-.";

    if (pattern.empty()) GetFormat(pattern);
    const PatternParts parts = ReadPatternParts(pattern);

    std::u16string work(text);
    const size_t open = work.find(u'[');
    if (open != std::u16string::npos) {
        const size_t close = work.rfind(u']');
        if (close == std::u16string::npos || close < open) return false;
        fields.zoneName = work.substr(open + 1, close - open - 1);
        work.erase(open, close - open + 1);
    } else {
        fields.zoneName = parts.zoneName;
    }

    // The pattern's literal texts ("'am' DD.MM.YYYY 'um' HH:mm") are no values: each is passed over where
    // it stands, in the pattern's order; one the user left out is not missed.
    for (size_t from = 0; const std::u16string& literal : parts.literals) {
        const size_t at = FindWordNoCase(work, literal, from);
        if (at == std::u16string::npos) continue;
        work.replace(at, literal.size(), u" ");
        from = at + 1;
    }

    // The locale's AM and PM texts are looked for only where the pattern shows them, and only as words:
    // a 24-hour locale's day and month names hold them ("Samstag", "samedi").
    size_t ampmAt = std::u16string::npos;
    if (parts.hasAmPm) {
        ampmAt = FindWordNoCase(work, am);
        if (ampmAt != std::u16string::npos) {
            fields.am = true;
            work.erase(ampmAt, am.size());
        }
        if (const size_t at = FindWordNoCase(work, pm); at != std::u16string::npos) {
            if (fields.am) return false;
            fields.pm = true;
            work.erase(at, pm.size());
            ampmAt = at;
        }
    }

    // A date holds no time: one typed after it is read, and left out as the value shows it.
    if (GetTypeId() == CKXAxDate::kTypeId && CountElements(pattern, IsTimeLetter) == 0 &&
        !TakeTypedTime(work, dateSeparator, timeSeparator)) {
        return false;
    }

    // With distinct separators, a text with fewer date parts than the pattern (say "3/5" for "DD/MM/YYYY")
    // leaves the pattern's later date elements at their defaults; only a text with more date parts than
    // the pattern is read with the value's own pattern. Blanks and commas part dates as the separators do
    // ("Dec 31, 2004"). The time is split off first: a time separator of ".", "-" or "/" is a date
    // separator too, and the time's pieces are no date parts ("05/03/2004 10.30").
    size_t textDateParts = 0;
    if (separatorsDiffer) {
        const std::u16string date =
            WithoutTime(work, dateSeparator, timeSeparator, ampmAt, StartsWithTime(pattern),
                        CountElements(pattern, IsTimeLetter));
        for (const std::u16string& part : SplitTokens(date, dateSeparators + u" ,")) {
            if (timeSeparator.empty() || part.find(timeSeparator) == std::u16string::npos) ++textDateParts;
        }
        if (textDateParts > CountElements(pattern, IsDateLetter)) GetFormat(pattern);
    }

    const std::vector<std::u16string> tokens = SplitTokens(work, dateSeparators + u",.: " + timeSeparator);
    size_t next = 0;
    size_t datePartsUsed = 0;
    bool dateSeen = false;
    bool timeSeen = false;
    // A compact token ("12312004", "1030") hands out two or four digits per element.
    std::u16string compact;
    size_t compactAt = 0;
    int compactLeft = 0;
    bool compactIsDate = false;
    bool endAfterCompact = false;

    size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        // Literal text and the zone name hold no elements.
        if (c == u'\'' || c == u'[') {
            Enclosed(pattern, i, c == u'[' ? u']' : c, i);
            continue;
        }
        if (!IsPatternLetter(c)) {
            ++i;
            continue;
        }
        const size_t run = RunLength(pattern, i);
        i += run;
        const bool isDate = IsDateLetter(c);
        const std::u16string_view current = next < tokens.size() ? std::u16string_view(tokens[next]) : u"";

        if (isDate && !dateSeen) {
            dateSeen = true;
            if (AllDigits(current) && (current.size() == 6 || current.size() == 8)) {
                compact = current;
                compactAt = 0;
                compactLeft = 3;
                compactIsDate = true;
                endAfterCompact = false;
            }
        } else if (!isDate && !timeSeen) {
            timeSeen = true;
            if (AllDigits(current) && (current.size() == 4 || current.size() == 6)) {
                compact = current;
                compactAt = 0;
                compactLeft = static_cast<int>(current.size() / 2);
                compactIsDate = false;
                endAfterCompact = current.size() == 4;
            }
        }

        std::u16string token;
        if (compactLeft > 0 && compactIsDate == isDate) {
            const size_t width = (c == u'Y' && compact.size() == 8) ? 4 : 2;
            token = compact.substr(compactAt, width);
            compactAt += width;
            if (--compactLeft == 0) ++next;
        } else {
            if (isDate && separatorsDiffer && datePartsUsed >= textDateParts) continue;
            if (current.empty()) break;
            token = current;
            ++next;
            if (isDate) ++datePartsUsed;
        }

        const bool digits = AllDigits(token);
        const int digitCount = static_cast<int>(token.size());
        if (strict && isDate && digits && digitCount < static_cast<int>(run)) return false;
        switch (c) {
            case u'D': {
                // Three or more letters are the day of the week, which the date itself decides.
                if (run >= 3) {
                    if (!IsDayName(token)) return false;
                    break;
                }
                if (!digits || digitCount > 2) return false;
                const int day = DigitsValue(token);
                if (day < 1 || day > 31) return false;
                fields.day = day;
                break;
            }
            case u'M': {
                int month = 0;
                if (digits && digitCount <= 2) {
                    month = DigitsValue(token);
                } else if (!strict || run >= 3) {
                    CKXAxLocale* locale = busdata::CurrentLocale();
                    for (int m = 1; locale && m <= 12 && month == 0; ++m) {
                        if (IsLocaleName(token, locale->GetMonthName(m, true)) ||
                            IsLocaleName(token, locale->GetMonthName(m, false))) {
                            month = m;
                        }
                    }
                }
                if (month < 1 || month > 12) return false;
                fields.month = month;
                break;
            }
            case u'Y':
                if (!digits || (digitCount != 2 && digitCount != 4)) return false;
                fields.year = digitCount == 2 ? ExpandTwoDigitYear(DigitsValue(token)) : DigitsValue(token);
                break;
            default: {
                if (!digits || digitCount > 2) return false;
                const int value = DigitsValue(token);
                if (c == u'H' || c == u'h') {
                    if (value > 23) return false;
                    fields.hour = value;
                } else {
                    if (value > 59) return false;
                    (c == u'm' ? fields.minute : fields.second) = value;
                }
                break;
            }
        }
        if (endAfterCompact && compactLeft == 0 && !compactIsDate) break;
    }
    // Text that goes on after the pattern has ended ("12/31/2004 extra") is no part of the value.
    return next >= tokens.size();
}

bool CKXAxDateTime::TakeTypedTime(std::u16string& work, std::u16string_view dateSeparator,
                                  std::u16string_view timeSeparator) {
    if (timeSeparator.empty() || timeSeparator == dateSeparator) return true;
    const std::vector<std::pair<size_t, size_t>> pieces = Pieces(work);
    auto time = pieces.begin();
    while (time != pieces.end() &&
           (time == pieces.begin() ||
            std::u16string_view(work).substr(time->first, time->second - time->first).find(timeSeparator) ==
                std::u16string_view::npos)) {
        ++time;
    }
    if (time == pieces.end()) return true;
    const auto [start, end] = *time;
    std::u16string typed = work.substr(start, end - start);
    size_t takenFrom = start;
    // Its AM or PM text, which may follow it or, as some locales write it, go before it, apart ("오후 10:20")
    // or not ("下午10:20").
    const std::u16string_view before = std::u16string_view(work).substr(
        std::prev(time)->first, std::prev(time)->second - std::prev(time)->first);
    for (const std::u16string& text : {AmText(), PmText()}) {
        if (typed.size() > text.size() &&
            platform::EqualsNoCase(std::u16string_view(typed).substr(0, text.size()), text)) {
            typed = typed.substr(text.size()) + u" " + text;
            break;
        }
        if (platform::EqualsNoCase(before, text)) {
            typed += u" " + text;
            takenFrom = std::prev(time)->first;
            break;
        }
        const size_t at = FindWordNoCase(work, text, end);
        if (at == std::u16string::npos) continue;
        typed += u" " + work.substr(at, text.size());
        work.erase(at, text.size());
        break;
    }
    CKXAxTime read;
    std::u16string pattern = typed.find(u' ') == std::u16string::npos ? u"HH:mm:ss" : u"hh:mm:ss p";
    read.Parse(typed, pattern);
    if (read.GetStatus() != 0) return false;
    work.erase(takenFrom, end - takenFrom);
    return true;
}

bool CKXAxDateTime::ParseTokens(std::u16string_view text, const std::u16string& pattern) {
    ParsedFields ignored;
    if (WalkTokens(text, pattern, WalkMode::StrictCheck, ignored)) return true;
    SetStatus(1);
    return false;
}

void CKXAxDateTime::Parse(std::u16string_view text, std::u16string& pattern) {
    if (text.empty()) {
        Clear();
        m_bNull = 1;
        return;
    }
    if (!pattern.empty()) ExpandFormat(pattern);

    bool strict = false;
    std::u16string strictSetting;
    CKXAxLocale* locale = busdata::CurrentLocale();
    if (locale && locale->GetUIProperty(u"StrictDateFormat", strictSetting) && !strictSetting.empty()) {
        const std::u16string datePattern = busdata::LocaleProfile(CKXAxLocale::kProfileDateFormat);
        strict =
            pattern.empty() || (!datePattern.empty() && pattern.find(datePattern) != std::u16string::npos);
    }
    if (strict) {
        const std::u16string checked =
            pattern.empty() ? busdata::LocaleProfile(CKXAxLocale::kProfileDateTimeFormat) : pattern;
        if (!ParseTokens(text, checked)) {
            FailParse();
            return;
        }
    }

    ParsedFields fields;
    if (!WalkTokens(text, pattern, WalkMode::Parse, fields)) {
        FailParse();
        return;
    }

    SetNow();
    const bool anyDate = fields.year || fields.month || fields.day;
    if (strict && !(fields.year && fields.month && fields.day)) {
        FailParse();
        return;
    }
    int year = m_year;
    int month = m_month;
    int day = m_day;
    if (anyDate) {
        year = fields.year.value_or(m_year);
        month = fields.month.value_or(1);
        day = fields.day.value_or(1);
    }
    int hour = fields.hour.value_or(0);
    const int minute = fields.minute.value_or(0);
    const int second = fields.second.value_or(0);
    if (fields.am) {
        if (hour > 12) {
            FailParse();
            return;
        }
        if (hour == 12) hour = 0;
    } else if (fields.pm && hour < 12) {
        hour += 12;
    }
    // A day the month does not have is refused, whatever the day check says: clamped, "02/30/2024" would
    // be stored as another day than the one typed, and reported done.
    if (month >= 1 && month <= 12 && day > DaysInMonth(year, month)) {
        FailParse();
        return;
    }
    SetDate(year, month, day);
    if (m_bNull) {
        FailParse();
        return;
    }
    SetTime(hour, minute, second);
    if (GetTypeId() == CKXAxUtcDateTime::kTypeId) ApplyUtcOffset(fields.zoneName, false);
}

// --- Time zones ---------------------------------------------------------------------------------------

void CKXAxDateTime::ApplyUtcOffset(std::u16string_view zoneName, bool toNamedZone) {
    CKXAxLocale* locale = busdata::CurrentLocale();
    if (m_bNull || zoneName.empty() || !locale) return;
    const std::u16string_view from = toNamedZone ? std::u16string_view() : zoneName;
    const std::u16string_view to = toNamedZone ? zoneName : std::u16string_view();
    // Each offset is asked for the moment it applies to, as the value stands: the local time of the zone
    // shifted from, then the time in UTC, so that a zone whose offset changes that night gives the right
    // one.
    auto zoneOffset = [&](std::u16string_view zone, bool local) {
        std::u16string timeStamp;
        FormatDateTimeCodes(timeStamp, kInternalForm);
        return locale->QueryUtcOffset(zone, local, timeStamp);
    };
    const auto unshifted = std::tuple(m_year, m_month, m_day, m_julianDay, m_hour, m_minute, m_second);
    auto restore = [&] {
        std::tie(m_year, m_month, m_day, m_julianDay, m_hour, m_minute, m_second) = unshifted;
    };
    // Half a shift would be a wrong time that looks right: without both offsets the value stays as it is
    // and the conversion fails.
    const std::optional<int> fromOffset = zoneOffset(from, true);
    if (!fromOffset) {
        SetStatus(1);
        return;
    }
    AddTime(0, -*fromOffset, 0);
    const std::optional<int> toOffset = zoneOffset(to, false);
    if (!toOffset) {
        restore();
        SetStatus(1);
        return;
    }
    AddTime(0, *toOffset, 0);
    // A value shifted past the first or last year a value holds would be a text that no value reads back:
    // it stays as it was and the conversion fails.
    if (m_year < kMinYear || m_year > kMaxYear) {
        restore();
        SetStatus(1);
    }
}
