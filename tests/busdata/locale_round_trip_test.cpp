// What the client shows, typed back unchanged, is the same value, or it is refused: for each locale of a
// table and values of every kind generated from a fixed seed, the display form read back gives the value
// shown, and shows the same text again. KARVEL_ROUND_TRIP_SEED chooses another seed, to search by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "busdata/axdatetime.h"
#include "busdata/axlocale.h"
#include "locale_fixture.h"
#include "platform/base/text.h"

namespace busdata_test {
namespace {

using platform::ToU16;
using platform::ToUtf8;

// The kinds of value generated, each with the patterns or masks it is shown in.
enum class Kind { Integer, Number, Percent, Currency, Date, Time, DateTime, UtcDateTime };

struct Shape {
    Kind kind;
    const char16_t* format;
    // The most decimals a number shown in the mask keeps.
    int decimals = 4;
};

struct LocaleCase {
    const char* name;
    std::map<int, std::u16string> profile;  // entries over the fixture's US-English ones
    const LocaleNames* names;               // none: the fixture's English ones
    std::vector<Shape> shapes;              // beyond those every locale gets
};

const LocaleCase kLocales[] = {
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
};

// What every locale shows: its own formats, and masks and patterns that name a zone.
const Shape kCommonShapes[] = {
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
    {Kind::Percent, u"#,##0.##%"},
    {Kind::Currency, u""},
    {Kind::Currency, u"#,##0.00"},
    {Kind::Currency, u"($#,##0.00)"},
    {Kind::Date, u""},
    {Kind::Time, u""},
    {Kind::DateTime, u""},
    {Kind::UtcDateTime, u"Date Time[Zone A]"},
    {Kind::UtcDateTime, u"Date Time '[Zone A]'[Zone A]"},
};

// Currencies of every number of decimals from 0 to 4: code, standard decimals.
const std::pair<const char16_t*, int> kCurrencies[] = {
    {u"JPY", 0}, {u"XC1", 1}, {u"USD", 2}, {u"XC3", 3}, {u"XC4", 4}};

const char16_t* TypeName(Kind kind) {
    switch (kind) {
        case Kind::Integer:
            return u"Integer";
        case Kind::Number:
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
    }
    return u"";
}

std::u16string TwoDigits(int value) { return (value < 10 ? u"0" : u"") + ToU16(value); }

class LocaleRoundTripTest : public LocaleTest {
protected:
    LocaleRoundTripTest() {
        const char* seed = std::getenv("KARVEL_ROUND_TRIP_SEED");
        random_.seed(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 20240615u);
        // The user is at UTC-5 and "Zone A" at UTC+1.
        host.answer = [](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
            if (call.method != u"GetUtcOffset") return std::nullopt;
            return MakeSet(u"ResultSet",
                           {{u"UtcOffset", call.input.at(u"TimeZoneName").empty() ? u"-300" : u"60"}});
        };
    }

    void LoadLocale(const LocaleCase& c) {
        data = LocaleData();
        for (const auto& [code, decimals] : kCurrencies) {
            if (code[0] != u'X') continue;
            *data.currencies.AddNewChild() = MakeSet(u"Currency", {{u"code", code},
                                                                   {u"symbol", u"\u00A4"},
                                                                   {u"stdScale", ToU16(decimals)},
                                                                   {u"extScale", ToU16(decimals)},
                                                                   {u"minAcctUnit", u"0.01"}});
        }
        for (const auto& [id, value] : c.profile)
            data.profile[id] = value;
        if (c.names) data.UseNames(*c.names);
        Load();
    }

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // A number of `decimals` decimals with up to `digits` digits, in the internal form a value writes:
    // no trailing zero after the point, "-" in front.
    std::u16string Decimal(int digits, int decimals) {
        std::u16string text;
        const int length = Uniform(1, digits);
        for (int i = 0; i < length; ++i)
            text += static_cast<char16_t>(u'0' + Uniform(i == 0 && length > 1 ? 1 : 0, 9));
        if (static_cast<int>(text.size()) <= decimals)
            text.insert(0, static_cast<size_t>(decimals + 1) - text.size(), u'0');
        if (decimals > 0) text.insert(text.size() - static_cast<size_t>(decimals), 1, u'.');
        while (text.find(u'.') != std::u16string::npos && (text.back() == u'0' || text.back() == u'.'))
            text.pop_back();
        if (text != u"0" && Uniform(0, 1)) text.insert(0, 1, u'-');
        return text;
    }

    // A value of the kind, its currency (for amounts), and whether it lies outside the years a date holds.
    struct Value {
        std::u16string internal;
        std::u16string currency;
        bool outOfRange = false;
    };

    Value Generate(Kind kind, int maxDecimals) {
        Value value;
        const int year = Uniform(1, 9999);
        const int month = Uniform(1, 12);
        const int day = Uniform(1, CKXAxDateTime::DaysInMonth(year, month));
        const std::u16string date = TwoDigits(month) + u"/" + TwoDigits(day) + u"/" +
                                    std::u16string(4 - ToU16(year).size(), u'0') + ToU16(year);
        const std::u16string time =
            TwoDigits(Uniform(0, 23)) + u":" + TwoDigits(Uniform(0, 59)) + u":" + TwoDigits(Uniform(0, 59));
        value.outOfRange = year < 1753 || year > 4712;
        switch (kind) {
            case Kind::Integer:
                value.internal = ToU16(static_cast<int64_t>(
                    std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(random_)));
                value.outOfRange = false;
                break;
            case Kind::Number:
                value.internal = Decimal(15, Uniform(0, maxDecimals));
                value.outOfRange = false;
                break;
            case Kind::Percent:
                value.internal = Decimal(9, Uniform(0, 2));
                value.outOfRange = false;
                break;
            case Kind::Currency: {
                const auto& [code, decimals] = kCurrencies[Uniform(0, std::size(kCurrencies) - 1)];
                value.currency = code;
                value.internal = Decimal(15, Uniform(0, decimals));
                value.outOfRange = false;
                break;
            }
            case Kind::Date:
                value.internal = date;
                break;
            case Kind::Time:
                value.internal = time;
                value.outOfRange = false;
                break;
            case Kind::DateTime:
            case Kind::UtcDateTime:
                value.internal = date + u" " + time;
                break;
        }
        return value;
    }

    std::mt19937 random_;
};

TEST_F(LocaleRoundTripTest, WhatIsShownReadsBackAsTheSameValueInEveryLocale) {
    constexpr int kValuesPerShape = 100;
    for (const LocaleCase& localeCase : kLocales) {
        SCOPED_TRACE(std::string("the locale ") + localeCase.name);
        LoadLocale(localeCase);
        std::vector<Shape> shapes(std::begin(kCommonShapes), std::end(kCommonShapes));
        shapes.insert(shapes.end(), localeCase.shapes.begin(), localeCase.shapes.end());
        for (const Shape& shape : shapes) {
            const std::u16string type = TypeName(shape.kind);
            for (int i = 0; i < kValuesPerShape; ++i) {
                const Value value = Generate(shape.kind, shape.decimals);
                const std::string trace = ToUtf8(type) + " " + ToUtf8(value.currency) + " " +
                                          ToUtf8(value.internal) + " as \"" + ToUtf8(shape.format) + "\"";
                locale().SetCurrCode(value.currency);
                const std::u16string shown = ToDisplay(type, value.internal, shape.format);
                if (value.outOfRange) {
                    EXPECT_TRUE(locale().HasError()) << trace << " shows \"" << ToUtf8(shown) << "\"";
                    continue;
                }
                // A UTC value shifted past the first or last year a value holds is refused as well.
                const bool edgeYear = shape.kind == Kind::UtcDateTime &&
                                      (value.internal.find(u"/1753 ") != std::u16string::npos ||
                                       value.internal.find(u"/4712 ") != std::u16string::npos);
                if (locale().HasError() && edgeYear) continue;
                ASSERT_FALSE(locale().HasError()) << trace;
                const std::u16string read = ToInternal(type, shown, shape.format);
                if (locale().HasError() && edgeYear) continue;
                ASSERT_FALSE(locale().HasError()) << trace << " shows \"" << ToUtf8(shown) << "\"";
                EXPECT_EQ(value.internal, read) << trace << " shows \"" << ToUtf8(shown) << "\"";
                EXPECT_EQ(shown, ToDisplay(type, read, shape.format)) << trace;
                // The calendar hands a day the locale cannot show to its field year first: in no pattern
                // does that read as another day.
                if (shape.kind == Kind::Date || shape.kind == Kind::DateTime) {
                    const std::u16string& v = value.internal;
                    const std::u16string yearFirst =
                        v.substr(6, 4) + u"-" + v.substr(0, 2) + u"-" + v.substr(3, 2) + v.substr(10);
                    const std::u16string back = ToInternal(type, yearFirst, shape.format);
                    if (!locale().HasError()) {
                        EXPECT_EQ(v, back) << trace << " as " << ToUtf8(yearFirst);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace busdata_test
