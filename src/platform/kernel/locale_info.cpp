#include "platform/kernel/locale_info.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex g_localeMutex;

LocaleSettings& Current() {
    static LocaleSettings settings = DefaultUserLocale();
    return settings;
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
