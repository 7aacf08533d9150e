// The user's locale settings, by the setting numbers the controls ask for (separators, digits, date
// order, currency). They come from the process's locale: the C library's data of the locales that the
// environment names for numbers, times and money (LC_NUMERIC, LC_TIME and LC_MONETARY, each overridden by
// LC_ALL and standing in for LANG, as the C library reads them). Where no locale is named, the C or POSIX
// locale is, or the machine lacks the one named, the settings are those of United States English. Tests
// may install other values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Environment;

using LCTYPE = uint32_t;

constexpr LCTYPE LOCALE_SDECIMAL = 0x000E;
constexpr LCTYPE LOCALE_STHOUSAND = 0x000F;
constexpr LCTYPE LOCALE_SGROUPING = 0x0010;
constexpr LCTYPE LOCALE_IDIGITS = 0x0011;
constexpr LCTYPE LOCALE_SCURRENCY = 0x0014;
constexpr LCTYPE LOCALE_SINTLSYMBOL = 0x0015;
constexpr LCTYPE LOCALE_SMONDECIMALSEP = 0x0016;
constexpr LCTYPE LOCALE_SMONTHOUSANDSEP = 0x0017;
constexpr LCTYPE LOCALE_SMONGROUPING = 0x0018;
constexpr LCTYPE LOCALE_ICURRDIGITS = 0x0019;
constexpr LCTYPE LOCALE_ICURRENCY = 0x001B;
constexpr LCTYPE LOCALE_INEGCURR = 0x001C;
constexpr LCTYPE LOCALE_SDATE = 0x001D;
constexpr LCTYPE LOCALE_STIME = 0x001E;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;
constexpr LCTYPE LOCALE_IDATE = 0x0021;
constexpr LCTYPE LOCALE_IDAYLZERO = 0x0026;
constexpr LCTYPE LOCALE_IMONLZERO = 0x0027;
constexpr LCTYPE LOCALE_SNEGATIVESIGN = 0x0051;
constexpr LCTYPE LOCALE_IFIRSTDAYOFWEEK = 0x100C;
constexpr LCTYPE LOCALE_INEGNUMBER = 0x1010;
constexpr LCTYPE LOCALE_SENGCURRNAME = 0x1007;

using LocaleSettings = std::map<LCTYPE, std::u16string>;

// The user locale's value of a setting; nullopt for a setting it does not have. The settings are read
// from the process's locale on first use.
std::optional<std::u16string> GetUserLocaleInfo(LCTYPE type);

// The values of United States English.
LocaleSettings DefaultUserLocale();
// The settings of the locales the environment names for the three categories (LC_ALL, else the
// category's own variable, else LANG); United States English for a category without one, with the C or
// POSIX locale (C.UTF-8 included), or with a locale the machine does not have.
LocaleSettings ProcessUserLocale(const Environment& environment);
// The settings of one locale for all three categories; nullopt when the machine does not have it. The C
// and POSIX locales give United States English.
std::optional<LocaleSettings> NamedUserLocale(std::string_view name);
void SetUserLocale(LocaleSettings settings);

class ScopedUserLocale {
public:
    explicit ScopedUserLocale(LocaleSettings settings);
    ~ScopedUserLocale();
    ScopedUserLocale(const ScopedUserLocale&) = delete;
    ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;

private:
    LocaleSettings previous_;
};

}  // namespace platform
