// What the round-trip tests show and type back in every locale: a table of locales, each with the kinds of
// value it shows and the masks and patterns it shows them in; values of each kind generated from a seed; and
// the offsets of the time zones that the locale service gives, which change with the date. The seed is fixed;
// KARVEL_ROUND_TRIP_SEED chooses another, to search by hand.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/locale_data.h"

namespace testsupport::round_trip {

enum class Kind { Integer, Number, Percent, Currency, Date, Time, DateTime, UtcDateTime, Phone, Bool };

// The type name the locale knows the kind by.
const char16_t* TypeName(Kind kind);

struct Shape {
    Kind kind;
    const char16_t* format;
    // The decimal positions of the mask: the most decimals a number shown in it keeps.
    int decimals = 4;
};

struct Locale {
    const char* name;
    std::map<int, std::u16string> profile;  // entries over the US-English ones
    const LocaleNames* names;               // none: the English ones
    std::vector<Shape> shapes;              // beyond those every locale shows
};

// The table; a function, so that a test's registration may read it before the program's statics are made.
const std::vector<Locale>& Locales();
// What every locale shows: its own formats, and masks and patterns that name a zone.
extern const std::vector<Shape> kCommonShapes;

// A currency of the locales: its standard decimals and the most it keeps.
struct Currency {
    const char16_t* code;
    int standard;
    int kept;
};
extern const std::vector<Currency> kCurrencies;

// The decimals an amount of the currency shows in the shape's mask: the currency's standard ones in the
// locale's own mask, the mask's own in a field's, but never fewer than the standard nor more than it keeps.
int AmountDecimals(const Shape& shape, const Currency& currency);

// The locale's description: its profile and names over the US-English ones, and every currency of the table.
LocaleData DataOf(const Locale& locale);

// The zone the patterns of the table name besides the user's own (the empty name).
inline constexpr std::u16string_view kOtherZone = u"Zone A";
// The locale service's answer for a zone's offset from UTC in minutes, for a time stamp in the internal form
// "MM/DD/YYYY HH:MM:SS" that is the zone's local time or UTC. The user's zone is UTC-5, UTC-4 in summer; the
// other zone UTC+1, UTC+2 in summer. Summer runs, in UTC, from 01:00 on 31 March to 01:00 on 27 October.
std::optional<int> UtcOffset(std::u16string_view zone, bool local, std::u16string_view timeStamp);

struct Value {
    std::u16string internal;
    // The currency of an amount.
    const Currency* currency = nullptr;
    // A date outside the years a value holds (1753 to 4712): every conversion refuses it.
    bool outOfRange = false;
    // A time the user's zone skips or shows twice, or that the other zone shows twice: it has no one time in
    // the other zone to be shown in and read back from.
    bool ambiguous = false;
};

// What a value typed back as it was shown is stored as, when the client holds it as `internal`: the same,
// but for a phone number whose layout of the user's own shows as its country's layout does, which is stored
// in its country's (`read` tells which the client chose).
std::u16string Stored(Kind kind, const std::u16string& internal, const std::u16string& read);

class Generator {
public:
    Generator();
    uint32_t Seed() const { return m_seed; }
    // A value of the kind with at most `decimals` decimals; an amount's, at most those its currency shows in
    // `shape`.
    Value Generate(const Shape& shape);
    // A number of at most `decimals` decimals and up to `digits` digits, in the internal form a value writes.
    std::u16string Decimal(int digits, int decimals);
    int Uniform(int low, int high);

private:
    std::u16string Phone();
    uint32_t m_seed;
    std::mt19937 m_random;
};

}  // namespace testsupport::round_trip
