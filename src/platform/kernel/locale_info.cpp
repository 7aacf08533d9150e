#include "platform/kernel/locale_info.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/text.h"

namespace platform {
namespace {

std::mutex g_localeMutex;

LocaleSettings& Current() {
    static LocaleSettings settings = ProcessUserLocale(CurrentEnvironment());
    return settings;
}

// A locale of the C library for some categories; the null handle stands for none.
class LibraryLocale {
public:
    explicit LibraryLocale(locale_t handle) : handle_(handle) {}
    ~LibraryLocale() {
        if (handle_ != locale_t{}) ::freelocale(handle_);
    }
    LibraryLocale(const LibraryLocale&) = delete;
    LibraryLocale& operator=(const LibraryLocale&) = delete;

    locale_t get() const { return handle_; }
    explicit operator bool() const { return handle_ != locale_t{}; }

private:
    locale_t handle_;
};

bool IsCLocale(std::string_view name) {
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

// The locale of one category with its own character set (LC_CTYPE), which its texts are written in; none
// for the C locale and for a locale the machine lacks.
locale_t OpenCategory(int mask, std::string_view name) {
    if (IsCLocale(name)) return locale_t{};
    const std::string text(name);
    return ::newlocale(mask | LC_CTYPE_MASK, text.c_str(), locale_t{});
}

// An item of the locale's data in its character set, as UTF-16.
std::u16string Text(locale_t locale, nl_item item) {
    const char* bytes = ::nl_langinfo_l(item, locale);
    if (bytes == nullptr) return {};
    const locale_t previous = ::uselocale(locale);
    std::u16string text;
    std::mbstate_t state{};
    size_t left = std::strlen(bytes);
    while (left > 0) {
        wchar_t character = 0;
        const size_t used = std::mbrtowc(&character, bytes, left, &state);
        if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) break;
        const auto code = static_cast<char32_t>(character);
        if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
        bytes += used;
        left -= used;
    }
    ::uselocale(previous);
    return text;
}

// A one-byte number of the locale's data; nullopt when the locale leaves it unspecified (CHAR_MAX).
std::optional<int> Number(locale_t locale, nl_item item) {
    const char* bytes = ::nl_langinfo_l(item, locale);
    if (bytes == nullptr || static_cast<unsigned char>(bytes[0]) == CHAR_MAX) return std::nullopt;
    return static_cast<signed char>(bytes[0]);
}

// The C library's group sizes ("\3" repeats 3, "\3\2" is 3 then 2 repeated, CHAR_MAX ends the grouping)
// as the settings write them: "3;0", "3;2;0", "3"; "0" for no grouping.
std::u16string Grouping(locale_t locale, nl_item item) {
    const char* sizes = ::nl_langinfo_l(item, locale);
    std::vector<int> groups;
    bool repeats = true;
    for (const char* at = sizes; at != nullptr && *at != '\0'; ++at) {
        if (static_cast<unsigned char>(*at) == CHAR_MAX) {
            repeats = false;
            break;
        }
        if (*at < 0) break;
        groups.push_back(*at);
    }
    if (groups.empty()) return u"0";
    // The last size repeats: two equal last sizes say no more than one.
    if (repeats && groups.size() >= 2 && groups.back() == groups[groups.size() - 2]) groups.pop_back();
    std::u16string text;
    for (size_t i = 0; i < groups.size(); ++i)
        text += (i == 0 ? u"" : u";") + ToU16(groups[i]);
    return repeats ? text + u";0" : text;
}

void ReadNumeric(locale_t locale, LocaleSettings& settings) {
    if (std::u16string decimal = Text(locale, RADIXCHAR); !decimal.empty())
        settings[LOCALE_SDECIMAL] = std::move(decimal);
    settings[LOCALE_STHOUSAND] = Text(locale, THOUSEP);
    settings[LOCALE_SGROUPING] = Grouping(locale, GROUPING);
}

// The currency formats as numbers: positive 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"; negative 0 to 15 by where
// the symbol and the sign stand and whether a blank parts the symbol from the amount.
int PositiveCurrencyFormat(bool precedes, bool separated) { return (precedes ? 0 : 1) + (separated ? 2 : 0); }

int NegativeCurrencyFormat(bool precedes, bool separated, int signPosition) {
    // Rows: symbol after without blank, after with blank, before without blank, before with blank; columns:
    // the sign's position (0 parentheses, 1 before all, 2 after all, 3 before the symbol, 4 after it).
    static constexpr int kFormats[4][5] = {
        {4, 5, 7, 6, 7},
        {15, 8, 10, 13, 10},
        {0, 1, 3, 1, 2},
        {14, 9, 11, 9, 12},
    };
    const int row = (precedes ? 2 : 0) + (separated ? 1 : 0);
    return kFormats[row][signPosition >= 0 && signPosition <= 4 ? signPosition : 1];
}

void ReadMonetary(locale_t locale, LocaleSettings& settings) {
    settings[LOCALE_SCURRENCY] = Text(locale, CURRENCY_SYMBOL);
    std::u16string international = Text(locale, INT_CURR_SYMBOL);
    while (!international.empty() && international.back() == u' ')
        international.pop_back();
    settings[LOCALE_SINTLSYMBOL] = international;
    if (std::u16string decimal = Text(locale, MON_DECIMAL_POINT); !decimal.empty())
        settings[LOCALE_SMONDECIMALSEP] = std::move(decimal);
    settings[LOCALE_SMONTHOUSANDSEP] = Text(locale, MON_THOUSANDS_SEP);
    settings[LOCALE_SMONGROUPING] = Grouping(locale, MON_GROUPING);
    if (const std::optional<int> digits = Number(locale, FRAC_DIGITS))
        settings[LOCALE_ICURRDIGITS] = ToU16(*digits);
    const std::optional<int> positivePrecedes = Number(locale, P_CS_PRECEDES);
    const std::optional<int> positiveBlank = Number(locale, P_SEP_BY_SPACE);
    if (positivePrecedes && positiveBlank)
        settings[LOCALE_ICURRENCY] =
            ToU16(PositiveCurrencyFormat(*positivePrecedes != 0, *positiveBlank != 0));
    const std::optional<int> negativePrecedes = Number(locale, N_CS_PRECEDES);
    const std::optional<int> negativeBlank = Number(locale, N_SEP_BY_SPACE);
    const std::optional<int> signPosition = Number(locale, N_SIGN_POSN);
    if (negativePrecedes && negativeBlank && signPosition)
        settings[LOCALE_INEGCURR] =
            ToU16(NegativeCurrencyFormat(*negativePrecedes != 0, *negativeBlank != 0, *signPosition));
    if (std::u16string sign = Text(locale, NEGATIVE_SIGN); !sign.empty())
        settings[LOCALE_SNEGATIVESIGN] = std::move(sign);
    // The C library names no currency in English.
    settings.erase(LOCALE_SENGCURRNAME);
}

// The weekday of a date written as the number yyyymmdd, 0 being Sunday.
int WeekdayOf(unsigned date) {
    int year = static_cast<int>(date / 10000);
    const int month = static_cast<int>(date / 100 % 100);
    const int day = static_cast<int>(date % 100);
    if (month < 3) --year;
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[(month + 11) % 12] + day) % 7;
}

// What a date format of the C library ("%d.%m.%Y") says in the settings' terms.
struct DateFormat {
    std::u16string picture;  // "dd.MM.yyyy"
    std::u16string separator;
    int order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    bool dayLeadingZero = false;
    bool monthLeadingZero = false;
};

std::u16string ExpandShorthands(std::u16string_view format) {
    std::u16string expanded;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            expanded += format[i];
            continue;
        }
        const char16_t code = format[++i];
        switch (code) {
            case u'D':
                expanded += u"%m/%d/%y";
                break;
            case u'F':
                expanded += u"%Y-%m-%d";
                break;
            case u'T':
                expanded += u"%H:%M:%S";
                break;
            case u'R':
                expanded += u"%H:%M";
                break;
            case u'r':
                expanded += u"%I:%M:%S %p";
                break;
            default:
                expanded += u'%';
                expanded += code;
                break;
        }
    }
    return expanded;
}

DateFormat ReadDateFormat(std::u16string_view libraryFormat) {
    const std::u16string format = ExpandShorthands(libraryFormat);
    DateFormat result;
    std::u16string order;
    std::u16string literal;
    auto flushLiteral = [&] {
        if (literal.empty()) return;
        bool letters = false;
        for (char16_t c : literal)
            letters = letters || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        result.picture += letters ? u"'" + literal + u"'" : literal;
        if (result.separator.empty() && !order.empty()) {
            for (char16_t c : literal) {
                if (c != u' ') {
                    result.separator = std::u16string(1, c);
                    break;
                }
            }
        }
        literal.clear();
    };
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            literal += format[i];
            continue;
        }
        ++i;
        // Flags and modifiers: "%-m" drops the leading zero, "%Ey" and "%Od" name the same fields.
        bool noZero = false;
        while (i < format.size() &&
               (format[i] == u'-' || format[i] == u'_' || format[i] == u'0' || format[i] == u'^' ||
                format[i] == u'#' || format[i] == u'E' || format[i] == u'O')) {
            noZero = noZero || format[i] == u'-' || format[i] == u'_';
            ++i;
        }
        if (i >= format.size()) break;
        flushLiteral();
        // The fields a date format of the C library writes, and their pictures in the settings.
        struct Field {
            char16_t code;
            std::u16string_view picture;
            std::u16string_view withoutZero;
            char16_t field;  // 'd', 'm' or 'y'; 0 for a day name, which orders nothing
        };
        static constexpr Field kFields[] = {
            {u'd', u"dd", u"d", u'd'},    {u'e', u"d", u"d", u'd'},       {u'm', u"MM", u"M", u'm'},
            {u'b', u"MMM", u"MMM", u'm'}, {u'h', u"MMM", u"MMM", u'm'},   {u'B', u"MMMM", u"MMMM", u'm'},
            {u'y', u"yy", u"yy", u'y'},   {u'Y', u"yyyy", u"yyyy", u'y'}, {u'a', u"ddd", u"ddd", 0},
            {u'A', u"dddd", u"dddd", 0},
        };
        if (format[i] == u'%') literal += u'%';
        for (const Field& field : kFields) {
            if (field.code != format[i]) continue;
            result.picture += noZero ? field.withoutZero : field.picture;
            if (field.field) order += field.field;
            if (field.code == u'd') result.dayLeadingZero = !noZero;
            if (field.code == u'm') result.monthLeadingZero = !noZero;
        }
    }
    flushLiteral();
    if (order.starts_with(u"y"))
        result.order = 2;
    else if (order.starts_with(u"d"))
        result.order = 1;
    return result;
}

// The first character between the hours and the minutes of a time format.
std::u16string TimeSeparator(std::u16string_view libraryFormat) {
    const std::u16string format = ExpandShorthands(libraryFormat);
    const size_t hours = format.find_first_of(u"HIkl", format.find(u'%'));
    if (hours == std::u16string::npos) return {};
    for (size_t i = hours + 1; i < format.size(); ++i) {
        if (format[i] == u'%') break;
        if (format[i] != u' ') return std::u16string(1, format[i]);
    }
    return {};
}

void ReadTime(locale_t locale, LocaleSettings& settings) {
    const DateFormat date = ReadDateFormat(Text(locale, D_FMT));
    if (!date.picture.empty()) settings[LOCALE_SSHORTDATE] = date.picture;
    if (!date.separator.empty()) settings[LOCALE_SDATE] = date.separator;
    settings[LOCALE_IDATE] = ToU16(date.order);
    settings[LOCALE_IDAYLZERO] = date.dayLeadingZero ? u"1" : u"0";
    settings[LOCALE_IMONLZERO] = date.monthLeadingZero ? u"1" : u"0";
    if (std::u16string separator = TimeSeparator(Text(locale, T_FMT)); !separator.empty())
        settings[LOCALE_STIME] = std::move(separator);
#ifdef __GLIBC__
    // The week's first day counts from the day the locale's week numbering starts with (1 is that day).
    const auto base =
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(::nl_langinfo_l(_NL_TIME_WEEK_1STDAY, locale)));
    const std::optional<int> first = Number(locale, _NL_TIME_FIRST_WEEKDAY);
    if (base >= 15821015 && first && *first >= 1 && *first <= 7) {
        const int weekday = (WeekdayOf(base) + *first - 1) % 7;       // 0 Sunday
        settings[LOCALE_IFIRSTDAYOFWEEK] = ToU16((weekday + 6) % 7);  // 0 Monday
    }
#endif
}

// The locale the environment names for a category: LC_ALL, the category's own variable, LANG.
std::string CategoryName(const Environment& environment, std::u16string_view variable) {
    for (std::u16string_view name :
         {std::u16string_view(u"LC_ALL"), variable, std::u16string_view(u"LANG")}) {
        if (std::optional<std::u16string> value = environment.Get(name); value && !value->empty())
            return ToUtf8(*value);
    }
    return {};
}

}  // namespace

LocaleSettings DefaultUserLocale() {
    return {
        {LOCALE_SDECIMAL, u"."},
        {LOCALE_STHOUSAND, u","},
        {LOCALE_SGROUPING, u"3;0"},
        {LOCALE_IDIGITS, u"2"},
        {LOCALE_SCURRENCY, u"$"},
        {LOCALE_SINTLSYMBOL, u"USD"},
        {LOCALE_SMONDECIMALSEP, u"."},
        {LOCALE_SMONTHOUSANDSEP, u","},
        {LOCALE_SMONGROUPING, u"3;0"},
        {LOCALE_ICURRDIGITS, u"2"},
        {LOCALE_ICURRENCY, u"0"},
        {LOCALE_INEGCURR, u"0"},
        {LOCALE_SDATE, u"/"},
        {LOCALE_STIME, u":"},
        {LOCALE_SSHORTDATE, u"M/d/yyyy"},
        {LOCALE_IDATE, u"0"},
        {LOCALE_IDAYLZERO, u"0"},
        {LOCALE_IMONLZERO, u"0"},
        {LOCALE_SNEGATIVESIGN, u"-"},
        {LOCALE_IFIRSTDAYOFWEEK, u"6"},
        {LOCALE_INEGNUMBER, u"1"},
        {LOCALE_SENGCURRNAME, u"US Dollar"},
    };
}

LocaleSettings ProcessUserLocale(const Environment& environment) {
    LocaleSettings settings = DefaultUserLocale();
    if (const LibraryLocale numeric(OpenCategory(LC_NUMERIC_MASK, CategoryName(environment, u"LC_NUMERIC")));
        numeric)
        ReadNumeric(numeric.get(), settings);
    if (const LibraryLocale monetary(
            OpenCategory(LC_MONETARY_MASK, CategoryName(environment, u"LC_MONETARY")));
        monetary)
        ReadMonetary(monetary.get(), settings);
    if (const LibraryLocale time(OpenCategory(LC_TIME_MASK, CategoryName(environment, u"LC_TIME"))); time)
        ReadTime(time.get(), settings);
    return settings;
}

std::optional<LocaleSettings> NamedUserLocale(std::string_view name) {
    LocaleSettings settings = DefaultUserLocale();
    if (IsCLocale(name)) return settings;
    const LibraryLocale locale(OpenCategory(LC_NUMERIC_MASK | LC_MONETARY_MASK | LC_TIME_MASK, name));
    if (!locale) return std::nullopt;
    ReadNumeric(locale.get(), settings);
    ReadMonetary(locale.get(), settings);
    ReadTime(locale.get(), settings);
    return settings;
}

std::optional<std::u16string> GetUserLocaleInfo(LCTYPE type) {
    std::lock_guard guard(g_localeMutex);
    const auto found = Current().find(type);
    if (found == Current().end()) return std::nullopt;
    return found->second;
}

void SetUserLocale(LocaleSettings settings) {
    std::lock_guard guard(g_localeMutex);
    Current() = std::move(settings);
}

ScopedUserLocale::ScopedUserLocale(LocaleSettings settings) {
    std::lock_guard guard(g_localeMutex);
    previous_ = std::exchange(Current(), std::move(settings));
}

ScopedUserLocale::~ScopedUserLocale() { SetUserLocale(std::move(previous_)); }

}  // namespace platform
