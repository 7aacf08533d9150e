/*
 * Keeps a locale as plain maps that a test can edit, and turns them into one nested property set
 * on request. The constructor fills in US English, UseNames overwrites day and month names, and
 * ToObjectInfo builds the set from what the maps hold at that moment, so edits belong before that
 * call. Day and month entries share a key form, the number, a colon and the name's form, which the
 * constructor and UseNames must both keep to.
 */
#include "support/locale_data.h"

#include "platform/base/text.h"

namespace testsupport {

CKXAxPropertySet MakeSet(std::u16string_view type,
                         const std::map<std::u16string, std::u16string>& properties) {
    CKXAxPropertySet set(type);
    for (const auto& [name, value] : properties)
        set.SetProperty(name, value);
    return set;
}

namespace {

// The assignment replaces the whole new child, its type included, so the child needs no setting up
// beforehand.
void AddCurrency(CKXAxPropertySet& list, const std::map<std::u16string, std::u16string>& properties) {
    *list.AddNewChild() = MakeSet(u"Currency", properties);
}

}  // namespace

LocaleData::LocaleData() {
    // The ids have gaps: 7, 13, 19 and 20 have no entry, so they are absent from the "Profile" set
    // rather than present with an empty value.
    profile = {
        {0, u"#,##0.##"},   {1, u"#,##0"},      {2, u"MM/DD/YYYY hh:mm:ss p"},
        {3, u"MM/DD/YYYY"}, {4, u"hh:mm:ss p"}, {5, u"hh:mm p"},
        {6, u"$#,##0.00"},  {8, u"+ "},         {9, u" x"},
        {10, u"2"},         {11, u","},         {12, u"."},
        {14, u"/"},         {15, u":"},         {16, u"AM"},
        {17, u"PM"},        {18, u"+1"},        {21, u","},
        {22, u"."},
    };
    const char16_t* days[7][3] = {{u"Sunday", u"Sun", u"Su"},   {u"Monday", u"Mon", u"Mo"},
                                  {u"Tuesday", u"Tue", u"Tu"},  {u"Wednesday", u"Wed", u"We"},
                                  {u"Thursday", u"Thu", u"Th"}, {u"Friday", u"Fri", u"Fr"},
                                  {u"Saturday", u"Sat", u"Sa"}};
    // Days count from 0 for Sunday, and the form is 0 for long, 1 for three letters and 2 for two
    // letters: "2:1" holds "Tue" and "2:2" holds "Tu".
    for (int day = 0; day < 7; ++day) {
        for (int kind = 0; kind < 3; ++kind)
            dayNames[platform::ToU16(day) + u":" + platform::ToU16(kind)] = days[day][kind];
    }
    const char16_t* months[12] = {u"January",   u"February", u"March",    u"April",
                                  u"May",       u"June",     u"July",     u"August",
                                  u"September", u"October",  u"November", u"December"};
    // Months count from 1 in the keys, unlike days, while the array starts at 0: month 9 reads
    // months[8] and fills "9:0" with "September".
    for (int month = 1; month <= 12; ++month) {
        const std::u16string name = months[month - 1];
        monthNames[platform::ToU16(month) + u":0"] = name;
        // English short names are the first three letters, so "9:1" becomes "Sep", and May has the
        // same text in both forms.
        monthNames[platform::ToU16(month) + u":1"] = name.substr(0, 3);
    }
    // Keyed by prefix; the profile's entry 18 holds "+1", the first of these keys.
    phoneFormats = {
        {u"+1", u"(000) 000-0000"},
        {u"+49", u"000 #######"},
        {u"+44", u"00 0000 0000"},
    };
    // This assignment replaces the whole set, so it has to come before the AddCurrency calls,
    // whose children it would otherwise discard. The code named here, USD, is also that of the
    // first child.
    currencies = MakeSet(u"GetCurrencyData", {{u"currency", u"USD"}, {u"currencyCode", u"USD"}});
    AddCurrency(currencies, {{u"code", u"USD"},
                             {u"symbol", u"$"},
                             {u"stdScale", u"2"},
                             {u"extScale", u"4"},
                             {u"minAcctUnit", u"0.01"}});
    // bEuro is present only on EUR and DEM; the other currencies leave the property out instead of
    // setting it to 0.
    AddCurrency(currencies, {{u"code", u"EUR"},
                             {u"symbol", u"\u20AC"},
                             {u"stdScale", u"2"},
                             {u"extScale", u"4"},
                             {u"minAcctUnit", u"0.01"},
                             {u"bEuro", u"1"}});
    AddCurrency(currencies, {{u"code", u"DEM"},
                             {u"symbol", u"DM"},
                             {u"stdScale", u"2"},
                             {u"extScale", u"3"},
                             {u"minAcctUnit", u"0.01"},
                             {u"bEuro", u"1"}});
    // The one entry without decimals: a standard scale of 0 goes with a smallest unit of 1, as a
    // scale of 2 goes with 0.01 in the others.
    AddCurrency(currencies, {{u"code", u"JPY"},
                             {u"symbol", u"\u00A5"},
                             {u"stdScale", u"0"},
                             {u"extScale", u"2"},
                             {u"minAcctUnit", u"1"}});
    // No symbol: not a usable currency.
    AddCurrency(currencies, {{u"code", u"XXX"},
                             {u"symbol", u""},
                             {u"stdScale", u"2"},
                             {u"extScale", u"2"},
                             {u"minAcctUnit", u"0.01"}});
}

// Long names fill the first half of each list and short names the second, in the same order, since
// UseNames pairs them by a fixed distance: "Sonntag" at 0 with "So." at 7, "Januar" at 0 with
// "Jan." at 12.
const LocaleNames kGermanNames = {
    {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag", u"So.", u"Mo.",
     u"Di.", u"Mi.", u"Do.", u"Fr.", u"Sa."},
    {u"Januar",    u"Februar", u"M\u00E4rz", u"April",    u"Mai",   u"Juni", u"Juli",      u"August",
     u"September", u"Oktober", u"November",  u"Dezember", u"Jan.",  u"Feb.", u"M\u00E4rz", u"Apr.",
     u"Mai",       u"Juni",    u"Juli",      u"Aug.",     u"Sept.", u"Okt.", u"Nov.",      u"Dez."}};

// Names that are not shortened, such as "mars" and "mai", still appear in the second half; leaving
// one out would shift each later short name to the wrong month.
const LocaleNames kFrenchNames = {
    {u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi", u"dim.", u"lun.",
     u"mar.", u"mer.", u"jeu.", u"ven.", u"sam."},
    {u"janvier", u"f\u00E9vrier", u"mars",      u"avril",   u"mai",      u"juin",
     u"juillet", u"ao\u00FBt",    u"septembre", u"octobre", u"novembre", u"d\u00E9cembre",
     u"janv.",   u"f\u00E9vr.",   u"mars",      u"avr.",    u"mai",      u"juin",
     u"juil.",   u"ao\u00FBt",    u"sept.",     u"oct.",    u"nov.",     u"d\u00E9c."}};

// Replaces forms 0 and 1 only. The two-letter day names stay as they were, so "0:2" is still "Su"
// after the German names are taken.
void LocaleData::UseNames(const LocaleNames& names) {
    // A day is replaced only if its short name exists too. A list of 10 names changes days 0 to 2,
    // because day 3 would need index 10; an empty list changes nothing.
    for (size_t day = 0; day < 7 && day + 7 < names.days.size(); ++day) {
        dayNames[platform::ToU16(static_cast<int>(day)) + u":0"] = names.days[day];
        dayNames[platform::ToU16(static_cast<int>(day)) + u":1"] = names.days[day + 7];
    }
    // The index starts at 0 and the key at 1: index 2 fills "3:0" from months[2] and "3:1" from
    // months[14].
    for (size_t month = 0; month < 12 && month + 12 < names.months.size(); ++month) {
        monthNames[platform::ToU16(static_cast<int>(month + 1)) + u":0"] = names.months[month];
        monthNames[platform::ToU16(static_cast<int>(month + 1)) + u":1"] = names.months[month + 12];
    }
}

CKXAxPropertySet LocaleData::ToObjectInfo() const {
    CKXAxPropertySet info(u"li");
    // The ids become text and are then ordered as text, so "10" is set before "2".
    std::map<std::u16string, std::u16string> profileProperties;
    for (const auto& [id, value] : profile)
        profileProperties[platform::ToU16(id)] = value;
    info.AddChild(MakeSet(u"Profile", profileProperties));
    info.AddChild(MakeSet(u"DayOfWeek", dayNames));
    info.AddChild(MakeSet(u"Month", monthNames));
    info.AddChild(MakeSet(u"GetPhoneFormats", phoneFormats));
    // Already a property set with its own type and children, so it goes in without MakeSet.
    info.AddChild(currencies);
    return info;
}

}  // namespace testsupport
