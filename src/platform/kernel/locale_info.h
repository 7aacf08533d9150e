// The user's locale settings, by the setting numbers the controls ask for (separators, digits, date
// order, currency). The platform's user locale is a setting of its own: United States English unless a
// test or the start-up installs other values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace platform {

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

// The user locale's value of a setting; nullopt for a setting it does not have.
std::optional<std::u16string> GetUserLocaleInfo(LCTYPE type);

// The values of United States English, with which the process starts.
LocaleSettings DefaultUserLocale();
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
