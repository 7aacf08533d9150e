/*
 * Supplies the data for tests that show a value in a locale and read it back. Locales and
 * kCommonShapes pair kinds of value with masks and patterns, DataOf turns a locale into the data a
 * test's locale service gives, and Generate draws a value to suit a shape. Zone arithmetic works
 * in whole minutes since 1970; UtcOffset and Generate share UtcMomentsOf, so the offsets and the
 * values marked ambiguous follow the same summer rules. Every draw comes from one random sequence,
 * so a seed repeats a run only while the calls keep their order.
 */
#include "support/round_trip.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/text.h"

namespace testsupport::round_trip {

namespace {

using platform::ToU16;

// Twelve-hour locales whose AM and PM texts are written in scripts of their own.
const std::map<int, std::u16string> kChineseProfile = {{2, u"YYYY/M/D ph:mm:ss"}, {3, u"YYYY/M/D"},
                                                       {4, u"ph:mm:ss"},          {5, u"ph:mm"},
                                                       {16, u"\u4E0A\u5348"},     {17, u"\u4E0B\u5348"}};
const std::map<int, std::u16string> kKoreanProfile = {
    {2, u"YYYY. M. D. p h:mm:ss"}, {3, u"YYYY. M. D."},  {4, u"p h:mm:ss"}, {5, u"p h:mm"}, {14, u"."},
    {16, u"\uC624\uC804"},         {17, u"\uC624\uD6C4"}};
const std::map<int, std::u16string> kArabicProfile = {{2, u"DD/MM/YYYY hh:mm:ss p"},
                                                      {3, u"DD/MM/YYYY"},
                                                      {4, u"hh:mm:ss p"},
                                                      {5, u"hh:mm p"},
                                                      {16, u"\u0635"},
                                                      {17, u"\u0645"}};

// Pads one digit to two: 7 gives "07", 12 stays "12".
std::u16string TwoDigits(int value) { return (value < 10 ? u"0" : u"") + ToU16(value); }

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero; the -399 makes it round down for negative years, so
    // yearOfEra stays within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // March is month 0 and February month 11. The fraction gives the days before the month: for
    // April, (153 * 1 + 2) / 5 = 31, the length of March.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
    // January 1970. That January day has era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// A time to the minute, without a zone: whether it is local or UTC is for the caller to know.
// Seconds are left out, as no offset here depends on them.
struct Moment {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    // Minutes since the start of 1970 in the moment's own zone; subtracting that zone's offset
    // gives UTC.
    int64_t Minutes() const { return DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute; }
};

// Reads by fixed positions, so month, day and hour need their leading zeros: in "06/15/2024
// 13:45:00" the year starts at 6, the hour at 11 and the minute at 14. Sixteen characters reach
// the end of the minutes. Only the length is checked; the characters read must be digits.
std::optional<Moment> ReadStamp(std::u16string_view stamp) {
    if (stamp.size() < 16) return std::nullopt;
    auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (char16_t c : stamp.substr(at, length))
            value = value * 10 + (c - u'0');
        return value;
    };
    return Moment{number(6, 4), number(0, 2), number(3, 2), number(11, 2), number(14, 2)};
}

// Whether a moment in UTC falls in the summer of its year.
bool IsSummer(int year, int64_t utcMinutes) {
    // The start belongs to summer and the end does not. Callers may pass the local year with UTC
    // minutes: the two years differ only around New Year, where the answer is winter for either.
    return utcMinutes >= DaysFromCivil(year, 3, 31) * 1440 + 60 &&
           utcMinutes < DaysFromCivil(year, 10, 27) * 1440 + 60;
}

// Minutes from UTC: -300 for the user's zone, 60 for any other name. UtcOffset turns unknown names
// away before it gets here.
int WinterOffset(std::u16string_view zone) { return zone.empty() ? -300 : 60; }

// The UTC moments of a zone's local time: none in the hour summer skips, two in the hour it ends with.
std::vector<int64_t> UtcMomentsOf(std::u16string_view zone, const Moment& local) {
    std::vector<int64_t> moments;
    // Tries the summer offset first, so when an hour comes twice the earlier moment, summer's,
    // leads the list.
    for (const int offset : {WinterOffset(zone) + 60, WinterOffset(zone)}) {
        const int64_t utc = local.Minutes() - offset;
        // A reading holds only if its UTC moment lies in the season its offset belongs to. In the
        // user's zone 20:30 on 30 March gives 00:30 UTC by the summer offset, still winter, and
        // 01:30 by the winter one, already summer, so neither holds. On 26 October 20:30 gives the
        // same two times a day before the 27th's end of summer is judged, and both hold.
        if (IsSummer(local.year, utc) == (offset != WinterOffset(zone))) moments.push_back(utc);
    }
    return moments;
}

}  // namespace

const char16_t* TypeName(Kind kind) {
    switch (kind) {
        case Kind::Integer:
            return u"Integer";
        case Kind::Number:
        // Percent is a way to show a number, so it shares the type name.
        case Kind::Percent:
            return u"Number";
        case Kind::Currency:
            return u"Currency";
        case Kind::Date:
            return u"Date";
        case Kind::Time:
            return u"Time";
        case Kind::DateTime:
            return u"DateTime";
        case Kind::UtcDateTime:
            return u"UtcDateTime";
        case Kind::Phone:
            return u"Phone";
        case Kind::Bool:
            return u"Bool";
    }
    // Each Kind returns above; this serves only a value outside the enumeration.
    return u"";
}

const std::vector<Locale>& Locales() {
    static const std::vector<Locale> locales = {
        {"the sample's", {}, nullptr, {{Kind::DateTime, u"DDDD, MMMM D, YYYY hh:mm:ss p"}}},
        {"German",
         {{2, u"DD/MM/YYYY HH:mm:ss"},
          {3, u"DD/MM/YYYY"},
          {4, u"HH:mm:ss"},
          {5, u"HH:mm"},
          {6, u"#,##0.00 $"},
          {11, u"."},
          {12, u","},
          {14, u"."},
          {16, u""},
          {17, u""},
          {21, u"."},
          {22, u","}},
         &kGermanNames,
         {{Kind::Date, u"DDDD, D. MMMM YYYY"},
          {Kind::Time, u"hh:mm:ss p"},
          {Kind::DateTime, u"'am' DD/MM/YYYY 'um' HH:mm:ss"},
          {Kind::DateTime, u"DDD, D. MMM YYYY HH:mm:ss"}}},
        {"French",
         {{2, u"DD/MM/YYYY HH:mm:ss"},
          {3, u"DD/MM/YYYY"},
          {4, u"HH:mm:ss"},
          {5, u"HH:mm"},
          {6, u"#,##0.00 $"},
          {11, u"\u00A0"},
          {12, u","},
          {16, u""},
          {17, u""},
          {21, u"\u00A0"},
          {22, u","}},
         &kFrenchNames,
         {{Kind::Date, u"DDDD D MMMM YYYY"}, {Kind::DateTime, u"D MMM YYYY HH:mm:ss"}}},
        {"without a decimal symbol", {{11, u"."}, {12, u""}, {21, u"."}, {22, u""}}, nullptr, {}},
        {"with one symbol for both", {{11, u"."}, {12, u"."}, {21, u","}, {22, u","}}, nullptr, {}},
        {"with '-' between date parts and '.' between time parts",
         {{2, u"YYYY/MM/DD HH:mm:ss"},
          {3, u"YYYY/MM/DD"},
          {4, u"HH:mm:ss"},
          {14, u"-"},
          {15, u"."},
          {11, u"'"},
          {21, u"'"}},
         nullptr,
         {}},
        {"Chinese",
         kChineseProfile,
         nullptr,
         {{Kind::DateTime, u"YYYY\u5E74M\u6708D\u65E5ph:mm:ss"},
          {Kind::DateTime, u"YYYY'\u5E74'M'\u6708'D'\u65E5'ph:mm:ss"},
          {Kind::UtcDateTime, u"YYYY\u5E74M\u6708D\u65E5ph:mm:ss[Zone A]"}}},
        {"Korean", kKoreanProfile, nullptr, {}},
        {"Arabic", kArabicProfile, nullptr, {{Kind::DateTime, u"DD/MM/YYYY p hh:mm:ss"}}},
    };
    return locales;
}

// The third entry limits the decimals Generate draws, so it has to agree with the mask: a value
// with three decimals shown in "#,##0.00-" could not be read back whole. Left out, it is 4, which
// suits the masks with four places after the point.
const std::vector<Shape> kCommonShapes = {
    {Kind::Integer, u""},
    {Kind::Integer, u"0"},
    {Kind::Number, u"#,##0.####"},
    {Kind::Number, u"(#,##0.0000)"},
    {Kind::Number, u"+#,##0.00", 2},
    {Kind::Number, u"#,##0.00-", 2},
    {Kind::Number, u"#,##,##0.##", 2},
    {Kind::Number, u"0", 0},
    {Kind::Date, u"D/M/YYYY"},
    {Kind::Date, u"YYYY-MM-DD"},
    {Kind::DateTime, u"YYYYMMDD HHmmss"},
    {Kind::Percent, u"#,##0.##%", 2},
    {Kind::Currency, u"", 0},
    {Kind::Currency, u"#,##0.00", 2},
    {Kind::Currency, u"($#,##0.00)", 2},
    {Kind::Currency, u"#,##0.0000", 4},
    {Kind::Date, u""},
    {Kind::Time, u""},
    {Kind::DateTime, u""},
    {Kind::UtcDateTime, u"Date Time[Zone A]"},
    {Kind::UtcDateTime, u"Date Time '[Zone A]'[Zone A]"},
    {Kind::Phone, u""},
    {Kind::Bool, u""},
};

// One currency for each standard count from 0 to 4. Each keeps at least its standard decimals, and
// XC3 keeps exactly those.
const std::vector<Currency> kCurrencies = {
    {u"JPY", 0, 2}, {u"XC1", 1, 3}, {u"USD", 2, 4}, {u"XC3", 3, 3}, {u"XC4", 4, 5}};

int AmountDecimals(const Shape& shape, const Currency& currency) {
    if (*shape.format == 0) return currency.standard;
    // A mask without a decimal point shows whole amounts, whatever the currency's standard is.
    if (std::u16string_view(shape.format).find(u'.') == std::u16string_view::npos) return 0;
    // For "#,##0.00", with 2 decimals, JPY (0 to 2) gives 2, XC3 (3 to 3) gives 3 and XC4 (4 to 5)
    // gives 4. The max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    return std::clamp(shape.decimals, currency.standard, std::max(currency.standard, currency.kept));
}

LocaleData DataOf(const Locale& locale) {
    LocaleData data;
    data.currencies = MakeSet(u"GetCurrencyData", {{u"currency", u"USD"}, {u"currencyCode", u"USD"}});
    for (const Currency& currency : kCurrencies) {
        // Held as a string so that the == below compares the text; two char16_t pointers would
        // compare addresses.
        const std::u16string code = currency.code;
        *data.currencies.AddNewChild() = MakeSet(u"Currency", {{u"code", code},
                                                               {u"symbol", code == u"USD"   ? u"$"
                                                                           : code == u"JPY" ? u"\u00A5"
                                                                                            : u"\u00A4"},
                                                               {u"stdScale", ToU16(currency.standard)},
                                                               {u"extScale", ToU16(currency.kept)},
                                                               {u"minAcctUnit", u"0.01"}});
    }
    // Replaces single entries, so those the locale does not list keep what LocaleData starts with.
    for (const auto& [id, value] : locale.profile)
        data.profile[id] = value;
    if (locale.names) data.UseNames(*locale.names);
    return data;
}

std::optional<int> UtcOffset(std::u16string_view zone, bool local, std::u16string_view timeStamp) {
    // A name other than the user's empty one and kOtherZone has no offset, and neither has a stamp
    // too short to read.
    if (!zone.empty() && zone != kOtherZone) return std::nullopt;
    const std::optional<Moment> moment = ReadStamp(timeStamp);
    if (!moment) return std::nullopt;
    // A UTC stamp names exactly one moment, so its season decides at once: noon on 1 July gives
    // -300 + 60 = -240 for the user's zone.
    if (!local) return WinterOffset(zone) + (IsSummer(moment->year, moment->Minutes()) ? 60 : 0);
    // A local time summer skips is read as winter's, one it shows twice as summer's, as a real service does.
    const std::vector<int64_t> moments = UtcMomentsOf(zone, *moment);
    // The front is summer's reading when there are two, and an empty list leaves the winter
    // offset.
    const bool summer = !moments.empty() && IsSummer(moment->year, moments.front());
    return WinterOffset(zone) + (summer ? 60 : 0);
}

// A phone number may carry its layout after a line break. If the client read back just the part
// before the break, that part is the expected result; anything else read leaves `internal` as the
// expected result.
std::u16string Stored(Kind kind, const std::u16string& internal, const std::u16string& read) {
    const size_t layout = internal.find(u'\n');
    if (kind == Kind::Phone && layout != std::u16string::npos && read == internal.substr(0, layout))
        return read;
    return internal;
}

Generator::Generator() {
    const char* seed = std::getenv("KARVEL_ROUND_TRIP_SEED");
    // Text that does not start with a number gives seed 0, as strtoul does.
    m_seed = seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 20240615u;
    m_random.seed(m_seed);
}

// Both ends are included, and low must not be above high.
int Generator::Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

// Draws a run of digits, sets the point and trims. With 2 decimals "5" becomes "005", then "0.05",
// while "1200" becomes "12.00", then "12".
std::u16string Generator::Decimal(int digits, int decimals) {
    std::u16string text;
    const int length = Uniform(1, digits);
    // Only a number of a single digit may start with 0, so longer ones have no leading zero.
    for (int i = 0; i < length; ++i)
        text += static_cast<char16_t>(u'0' + Uniform(i == 0 && length > 1 ? 1 : 0, 9));
    // Leaves at least one digit before the point.
    if (static_cast<int>(text.size()) <= decimals)
        text.insert(0, static_cast<size_t>(decimals + 1) - text.size(), u'0');
    if (decimals > 0) text.insert(text.size() - static_cast<size_t>(decimals), 1, u'.');
    // Trimming stops once the point is gone, so the zeros of a whole number such as "100" stay.
    while (text.find(u'.') != std::u16string::npos && (text.back() == u'0' || text.back() == u'.'))
        text.pop_back();
    // Zero gets no sign, as "-0" would not come back as it was written.
    if (text != u"0" && Uniform(0, 1)) text.insert(0, 1, u'-');
    return text;
}

std::u16string Generator::Phone() {
    // The first digit is 2 to 9, so the number never begins with 0 or 1.
    auto digits = [&](int count) {
        std::u16string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char16_t>(u'0' + Uniform(i == 0 ? 2 : 0, 9));
        return text;
    };
    switch (Uniform(0, 5)) {
        case 0:
            return digits(10);  // North American, in its standard layout
        case 1:
            return digits(10 + Uniform(1, 4));  // with an extension
        case 2:
            return u"+49" + digits(Uniform(6, 10));
        case 3:
            return u"+44" + digits(10);
        case 4: {
            // A layout the user typed: groups parted by blanks or hyphens, at least two.
            std::u16string number = digits(Uniform(6, 10));
            std::u16string mask;
            // One break is certain, and it leaves two or more digits on either side; the number
            // has at least six, so the range is not empty.
            const size_t parted = static_cast<size_t>(Uniform(2, static_cast<int>(number.size()) - 2));
            for (size_t i = 0; i < number.size(); ++i) {
                // Further breaks come by chance, one time in four, but not within the first two or
                // the last two digits.
                if (i == parted || (i >= 2 && i + 2 <= number.size() && Uniform(0, 3) == 0))
                    mask += Uniform(0, 1) ? u' ' : u'-';
                // One 0 stands for each digit after the country code: 234567 parted at 2 alone
                // gives "+49234567", a line break and "00 0000" or "00-0000".
                mask += u'0';
            }
            return u"+49" + number + u"\n" + mask;
        }
        default:
            return u"0" + digits(Uniform(5, 9));  // no country: shown as unknown
    }
}

// Draws the date and time for every kind, even those that do not use them, then builds the text
// the kind needs. A draw added or moved here changes all later values for the same seed.
Value Generator::Generate(const Shape& shape) {
    Value value;
    // Now and then a day near the ends of summer, when a zone's local time skips an hour or shows one twice.
    const bool nearChange = shape.kind == Kind::UtcDateTime && Uniform(0, 3) == 0;
    const int year = Uniform(1, 9999);
    int month = Uniform(1, 12);
    // The leap test adds 0 or 1 to February's 28 days: 1900 gives 28, 2000 gives 29.
    int day = Uniform(1, 28 + (month == 2 ? (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) : 2));
    if (month != 2 && day > 30 && (month == 4 || month == 6 || month == 9 || month == 11)) day = 30;
    if (nearChange) {
        // Only month and day are used from these. Two days are needed for each change because
        // 01:00 UTC is still the evening before in the user's zone.
        const Moment changes[] = {{0, 3, 30, 0, 0}, {0, 3, 31, 0, 0}, {0, 10, 26, 0, 0}, {0, 10, 27, 0, 0}};
        const Moment& change = changes[Uniform(0, 3)];
        month = change.month;
        day = change.day;
    }
    // Braced values are evaluated from left to right, so the hour is drawn before the minute.
    const Moment moment{year, month, day, Uniform(0, 23), Uniform(0, 59)};
    const int second = Uniform(0, 59);
    // The year is padded to four digits, 33 to "0033", to keep the fixed positions of the internal
    // form.
    const std::u16string date = TwoDigits(month) + u"/" + TwoDigits(day) + u"/" +
                                std::u16string(4 - ToU16(year).size(), u'0') + ToU16(year);
    const std::u16string time =
        TwoDigits(moment.hour) + u":" + TwoDigits(moment.minute) + u":" + TwoDigits(second);
    // Such dates are still generated, but marked, so that a test can expect the refusal.
    const bool outOfYears = year < 1753 || year > 4712;
    switch (shape.kind) {
        case Kind::Integer:
            value.internal = ToU16(
                static_cast<int64_t>(std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(m_random)));
            break;
        case Kind::Number:
            // Up to eighteen significant digits: more than a double holds.
            value.internal = Decimal(18, Uniform(0, shape.decimals));
            break;
        case Kind::Percent:
            value.internal = Decimal(9, Uniform(0, shape.decimals));
            break;
        case Kind::Currency:
            // Points into the constant table, so the value owns nothing. The currency is drawn
            // first because it limits the decimals below.
            value.currency =
                &kCurrencies[static_cast<size_t>(Uniform(0, static_cast<int>(kCurrencies.size()) - 1))];
            value.internal = Decimal(15, Uniform(0, AmountDecimals(shape, *value.currency)));
            break;
        case Kind::Date:
            value.internal = date;
            value.outOfRange = outOfYears;
            break;
        case Kind::Time:
            value.internal = time;
            break;
        case Kind::DateTime:
            value.internal = date + u" " + time;
            value.outOfRange = outOfYears;
            break;
        case Kind::UtcDateTime: {
            value.internal = date + u" " + time;
            value.outOfRange = outOfYears;
            const std::vector<int64_t> utc = UtcMomentsOf(u"", moment);
            // None means the user's zone skips this time, two that it shows it twice.
            if (utc.size() != 1) {
                value.ambiguous = true;
                break;
            }
            // The other zone shows an hour twice once summer ends: the hour of UTC either side of the end.
            const int64_t summerEnds = DaysFromCivil(year, 10, 27) * 1440 + 60;
            // In the other zone 00:30 UTC is 02:30 by summer's two hours, and 01:30 UTC is 02:30
            // again by winter's one. The hour skipped in spring needs no test here, as a UTC
            // moment always has a local time.
            value.ambiguous = utc.front() >= summerEnds - 60 && utc.front() < summerEnds + 60;
            break;
        }
        case Kind::Phone:
            value.internal = Phone();
            break;
        case Kind::Bool: {
            // The empty text is a value too: neither yes nor no.
            const char16_t* values[] = {u"Y", u"N", u""};
            value.internal = values[Uniform(0, 2)];
            break;
        }
    }
    return value;
}

}  // namespace testsupport::round_trip
