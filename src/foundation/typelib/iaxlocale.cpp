/*
 * Builds the dispatch tables of the locale and of its currency data, so that script can call by
 * name the same methods that native code calls through the vtable. Each table is made once, on
 * first use, and shared by all callers.
 */
#include "foundation/typelib/iaxlocale.h"

const platform::DispatchTable& IAxCurrData::TypeInfo() {
    using I = IAxCurrData;
    static const platform::DispatchTable table{
        platform::Method<&I::GetDecimal>(u"GetDecimal", 0x1),
        platform::Method<&I::GetSymbol>(u"GetSymbol", 0x2),
        platform::Method<&I::SetDecimal>(u"SetDecimal", 0x3),
        platform::Method<&I::SetSymbol>(u"SetSymbol", 0x4),
    };
    return table;
}

// The scope interface IAxLocaleCurrencyScopes has no entries here, so script can't open or close a
// scope; native code gets it through QueryInterface.
const platform::DispatchTable& IAxLocale::TypeInfo() {
    using I = IAxLocale;
    // Ids are in hexadecimal and skip 0x6, 0x16 and 0x17, so the last, 0x24 or 36, belongs to the
    // 33rd entry. Moving entries up to close the gaps would change the ids callers may hold.
    // Optional(1) lets a late-bound caller leave out the second input, which is bShort in GetMonth
    // and type in GetDayOfWeek; C++ callers still pass both, as the interface declares no
    // defaults.
    static const platform::DispatchTable table{
        platform::Method<&I::PreLoadLocale>(u"PreLoadLocale", 0x1),
        platform::Method<&I::GetProfile>(u"GetProfile", 0x2),
        platform::Method<&I::GetCurrency>(u"GetCurrency", 0x3),
        platform::Method<&I::GetCurrencyList>(u"GetCurrencyList", 0x4),
        platform::Method<&I::GetMonth>(u"GetMonth", 0x5).Optional(1),
        platform::Method<&I::GetTimeZoneList>(u"GetTimeZoneList", 0x7),
        platform::Method<&I::GetTimeZoneName>(u"GetTimeZoneName", 0x8),
        platform::Method<&I::GetUtcOffset>(u"GetUtcOffset", 0x9),
        platform::Method<&I::GetLocalString>(u"GetLocalString", 0xa),
        platform::Method<&I::GetDispNumberSeparator>(u"GetDispNumberSeparator", 0xb),
        platform::Method<&I::GetDispNumberDecimal>(u"GetDispNumberDecimal", 0xc),
        platform::Method<&I::GetDispNumberScale>(u"GetDispNumberScale", 0xd),
        platform::Method<&I::GetDispCurrencySeparator>(u"GetDispCurrencySeparator", 0xe),
        platform::Method<&I::GetDispCurrencyDecimal>(u"GetDispCurrencyDecimal", 0xf),
        platform::Method<&I::GetDispDateSeparator>(u"GetDispDateSeparator", 0x10),
        platform::Method<&I::GetDispTimeSeparator>(u"GetDispTimeSeparator", 0x11),
        platform::Method<&I::GetDispTimeAM>(u"GetDispTimeAM", 0x12),
        platform::Method<&I::GetDispTimePM>(u"GetDispTimePM", 0x13),
        platform::Method<&I::GetDateFormat>(u"GetDateFormat", 0x14),
        platform::Method<&I::GetTimeFormat>(u"GetTimeFormat", 0x15),
        platform::Method<&I::GetFuncCurrCode>(u"GetFuncCurrCode", 0x18),
        platform::Method<&I::GetScale>(u"GetScale", 0x19),
        platform::Method<&I::SetScale>(u"SetScale", 0x1a),
        platform::Method<&I::SetCurrencyCode>(u"SetCurrencyCode", 0x1b),
        platform::Method<&I::SetExchDate>(u"SetExchDate", 0x1c),
        platform::Method<&I::StringToFormatted>(u"StringToFormatted", 0x1d),
        platform::Method<&I::FormattedToString>(u"FormattedToString", 0x1e),
        platform::Method<&I::GetStringFromDateTime>(u"GetStringFromDateTime", 0x1f),
        platform::Method<&I::HasErrorMsg>(u"HasErrorMsg", 0x20),
        platform::Method<&I::GetErrorCode>(u"GetErrorCode", 0x21),
        platform::Method<&I::InitLocale>(u"InitLocale", 0x22),
        platform::Method<&I::GetDayOfWeek>(u"GetDayOfWeek", 0x23).Optional(1),
        platform::Method<&I::IsPhoneLeadingZeroAllowed>(u"IsPhoneLeadingZeroAllowed", 0x24),
    };
    return table;
}
