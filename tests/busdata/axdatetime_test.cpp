#include "busdata/axdatetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locale_fixture.h"
#include "platform/base/text.h"

namespace busdata_test {
namespace {

using platform::ToUtf8;

struct Case {
    const char16_t* type;
    const char16_t* input;
    const char16_t* format;
    const char16_t* expected;  // empty with `error` for a refused input
    bool error = false;
};

class DateTimeTest : public LocaleTest {
protected:
    void ExpectDisplay(const Case& c) {
        EXPECT_EQ(c.expected, ToDisplay(c.type, c.input, c.format))
            << ToUtf8(c.type) << " " << ToUtf8(c.input) << " as " << ToUtf8(c.format);
        EXPECT_EQ(c.error, locale().HasError()) << ToUtf8(c.input) << " as " << ToUtf8(c.format);
    }
    void ExpectInternal(const Case& c) {
        EXPECT_EQ(c.expected, ToInternal(c.type, c.input, c.format))
            << ToUtf8(c.type) << " " << ToUtf8(c.input) << " as " << ToUtf8(c.format);
        EXPECT_EQ(c.error, locale().HasError()) << ToUtf8(c.input) << " as " << ToUtf8(c.format);
    }
    static std::u16string Internal(const CKXAxDateTime& value) {
        std::u16string text;
        value.ToString(text);
        return text;
    }
};

TEST_F(DateTimeTest, CalendarArithmetic) {
    EXPECT_EQ(2451545, CKXAxDateTime::JulianDayOf(2000, 1, 1));
    EXPECT_EQ(2299161, CKXAxDateTime::JulianDayOf(1582, 10, 15));
    EXPECT_EQ(2299160, CKXAxDateTime::JulianDayOf(1582, 10, 4));

    CKXAxDateTime value;
    value.SetDate(2000, 1, 1);
    EXPECT_EQ(6, value.GetWeekday());

    // Day by day, the calendar date follows the Julian day through leap years and century years.
    CKXAxDateTime walker;
    walker.SetDate(1899, 12, 31);
    int year = 1899;
    int month = 12;
    int day = 31;
    for (int i = 0; i < 366 * 210; ++i) {
        walker.AddDays(1);
        if (++day > CKXAxDateTime::DaysInMonth(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
        ASSERT_EQ(year, walker.GetYear());
        ASSERT_EQ(month, walker.GetMonth());
        ASSERT_EQ(day, walker.GetDay());
        ASSERT_EQ(CKXAxDateTime::JulianDayOf(year, month, day), walker.GetJulianDay());
    }
}

TEST_F(DateTimeTest, SetDateClampsAndRejects) {
    struct SetCase {
        int year, month, day;
        const char16_t* internal;  // empty when rejected
    };
    const SetCase cases[] = {
        {1900, 2, 29, u"02/28/1900 00:00:00"},  // 1900 is no leap year
        {2000, 2, 30, u"02/29/2000 00:00:00"},
        {2004, 13, 1, u"12/01/2004 00:00:00"},
        {2004, 0, 1, u"01/01/2004 00:00:00"},
        {1753, 1, 1, u"01/01/1753 00:00:00"},
        {4712, 12, 31, u"12/31/4712 00:00:00"},
        {1752, 12, 31, u""},
        {4713, 1, 1, u""},
        {2004, 1, 0, u""},
    };
    for (const SetCase& c : cases) {
        CKXAxDateTime value;
        value.SetDate(c.year, c.month, c.day);
        EXPECT_EQ(c.internal, Internal(value)) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(*c.internal ? 0 : 1, value.GetStatus());
        EXPECT_EQ(*c.internal ? 0 : 1, value.IsNull());
    }
}

TEST_F(DateTimeTest, MovesByTimeDaysMonthsAndYears) {
    CKXAxDateTime value;
    value.SetDateTime(2004, 3, 1, 0, 30, 0);
    value.AddTime(0, -60, 0);
    EXPECT_EQ(u"02/29/2004 23:30:00", Internal(value));
    value.AddTime(0, 0, 1800);
    EXPECT_EQ(u"03/01/2004 00:00:00", Internal(value));
    value.AddTime(49, 0, 0);
    EXPECT_EQ(u"03/03/2004 01:00:00", Internal(value));

    value.SetDate(2004, 1, 31);
    value.AddMonths(1);
    EXPECT_EQ(u"02/29/2004 01:00:00", Internal(value));
    value.AddMonths(-13);
    EXPECT_EQ(u"01/29/2003 01:00:00", Internal(value));
    value.SetDate(2004, 2, 29);
    value.AddYears(1);
    EXPECT_EQ(u"02/28/2005 01:00:00", Internal(value));

    // A null value has nothing to move.
    CKXAxDateTime empty;
    empty.AddTime(1, 0, 0);
    empty.AddDays(3);
    EXPECT_EQ(1, empty.IsNull());
    EXPECT_EQ(u"", Internal(empty));
}

TEST_F(DateTimeTest, ReadsTheInternalForm) {
    const Case cases[] = {
        {u"DateTime", u"12/31/49 23:59:59", u"MM/DD/YYYY HH:mm:ss", u"12/31/2049 23:59:59"},
        {u"DateTime", u"12/31/50 00:00:00", u"MM/DD/YYYY HH:mm:ss", u"12/31/1950 00:00:00"},
        {u"DateTime", u"10:15:00", u"MM/DD/YYYY HH:mm:ss", u"06/15/2024 10:15:00"},
        {u"DateTime", u"1/2/2004", u"MM/DD/YYYY HH:mm:ss", u"01/02/2004 00:00:00"},
        // A day or month that does not exist is refused, not shown as another.
        {u"DateTime", u"02/30/2004 01:02:03", u"MM/DD/YYYY HH:mm:ss", u"", true},
        {u"Date", u"13/01/2004", u"MM/DD/YYYY", u"", true},
        {u"Date", u"02/29/2004", u"MM/DD/YYYY", u"02/29/2004"},
        {u"DateTime", u"", u"MM/DD/YYYY", u""},
        {u"DateTime", u"12/31/2004 10:30", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"12/31/2004x", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"12/31/204", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"123/1/2004", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"12/31/2004 later", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"soon", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"24:00:00", u"HH:mm", u"", true},
        // A date the calendar refuses stays refused: it does not turn into today.
        {u"DateTime", u"01/01/1752 10:00:00", u"MM/DD/YYYY", u"", true},
        {u"Date", u"12/31/2004 10:30:00", u"MM/DD/YYYY hh:mm", u"12/31/2004 10:30"},
    };
    for (const Case& c : cases)
        ExpectDisplay(c);
}

TEST_F(DateTimeTest, InternalFormOfEachKind) {
    struct KindCase {
        const char16_t* type;
        const char16_t* input;
        const char16_t* internal;
    };
    const KindCase cases[] = {
        {u"DateTime", u"12/31/2004 10:30:00", u"12/31/2004 10:30:00"},
        {u"UtcDateTime", u"3/5/2004 9:07:00", u"03/05/2004 09:07:00"},
        {u"Date", u"12/31/2004 10:30:00", u"12/31/2004"},
        {u"Time", u"12/31/2004 10:30:00", u"10:30:00"},
        {u"Time", u"08:05:00", u"08:05:00"},
    };
    for (const KindCase& c : cases) {
        std::unique_ptr<CKXAxDataType> value = locale().CreateDataType(c.type);
        value->FromString(c.input);
        std::u16string internal;
        value->ToString(internal);
        EXPECT_EQ(c.internal, internal) << ToUtf8(c.type) << " " << ToUtf8(c.input);
    }
}

TEST_F(DateTimeTest, RendersDisplayPatterns) {
    const Case cases[] = {
        {u"DateTime", u"03/05/2004 14:05:09", u"MMMM D, YYYY", u"March 5, 2004"},
        {u"DateTime", u"03/05/2004 14:05:09", u"hh:mm p", u"02:05 PM"},
        {u"DateTime", u"03/05/2004 00:05:09", u"h:mm p", u"12:05 AM"},
        {u"DateTime", u"03/05/2004 14:05:09", u"h:m:s", u"2:05:09"},
        {u"DateTime", u"03/05/2004 14:05:09", u"H:mm", u"14:05"},
        {u"DateTime", u"03/05/2004 14:05:09", u"DDD, MMM D", u"Fri, Mar 5"},
        {u"DateTime", u"03/05/2004 14:05:09", u"DDDD DD.MM.", u"Friday 05.03."},
        {u"DateTime", u"03/05/2004 14:05:09", u"Y|YY|YYY|YYYY|YYYYY", u"4|04|2004|2004|2004"},
        {u"DateTime", u"03/05/2004 14:05:09", u"'Day' D 'of' M", u"Day 5 of 3"},
        {u"DateTime", u"03/05/2004 14:05:09", u"100%% D", u"100% 5"},
        {u"DateTime", u"03/05/2004 14:05:09", u"'unclosed D", u"unclosed D"},
        // Symbolic names expand to the locale's patterns.
        {u"DateTime", u"03/05/2004 14:05:09", u"Date Time", u"03/05/2004 02:05:09 PM"},
        {u"DateTime", u"03/05/2004 14:05:09", u"DateTimeNoSec", u"03/05/200402:05 PM"},
        {u"DateTime", u"03/05/2004 14:05:09", u"", u"03/05/2004 02:05:09 PM"},
        {u"Date", u"03/05/2004 14:05:09", u"", u"03/05/2004"},
        {u"Time", u"03/05/2004 14:05:09", u"", u"02:05:09 PM"},
    };
    for (const Case& c : cases)
        ExpectDisplay(c);
}

TEST_F(DateTimeTest, PatternSeparatorsComeFromTheLocale) {
    data.profile[14] = u"-";
    data.profile[15] = u".";
    Load();
    const Case cases[] = {
        {u"Date", u"03/05/2004", u"DD.MM.YYYY", u"05.03.2004"},  // '.' is copied
        {u"Date", u"03/05/2004", u"D/M/YY", u"5-3-04"},
        {u"DateTime", u"03/05/2004 14:05:09", u"hh:mm", u"02.05"},
    };
    for (const Case& c : cases)
        ExpectDisplay(c);
    // A translation cached for one locale is not reused by another with other separators.
    data.profile[14] = u"/";
    Load();
    ExpectDisplay({u"Date", u"03/05/2004", u"D/M/YY", u"5/3/04"});
}

TEST_F(DateTimeTest, RendersPercentCodes) {
    locale();
    CKXAxDateTime value;
    value.SetDateTime(2004, 3, 5, 14, 5, 9);
    struct CodeCase {
        const char16_t* codes;
        const char16_t* expected;
    };
    const CodeCase cases[] = {
        {u"%Y-%m-%d %H:%M:%S", u"2004-03-05 14:05:09"},
        {u"%#Y/%#m/%#d %#H:%#M:%#S", u"2004/3/5 14:5:9"},
        {u"%y %#y %I %#I %p", u"04 4 02 2 PM"},
        {u"%A %a %B %b %w", u"Friday Fri March Mar 5"},
        {u"%% %q %#q %#%", u"% %q %#q %#%"},
        {u"end %", u"end %"},
        {u"end %#", u"end %#"},
    };
    for (const CodeCase& c : cases) {
        std::u16string out;
        value.FormatDateTimeCodes(out, c.codes);
        EXPECT_EQ(c.expected, out) << ToUtf8(c.codes);
    }
}

TEST_F(DateTimeTest, ParsesWhatTheUserTyped) {
    const Case cases[] = {
        // Missing year: this year; compact forms.
        {u"Date", u"12/31", u"MM/DD/YYYY", u"12/31/2024"},
        {u"Date", u"12312004", u"MM/DD/YYYY", u"12/31/2004"},
        {u"Date", u"123104", u"MM/DD/YYYY", u"12/31/2004"},
        {u"Date", u"2004-03-05", u"YYYY-MM-DD", u"03/05/2004"},
        {u"Date", u"05.03.2004", u"DD.MM.YYYY", u"03/05/2004"},
        {u"Date", u"3/5/04", u"MM/DD/YY", u"03/05/2004"},
        {u"Date", u"01/05/49", u"MM/DD/YY", u"01/05/2049"},
        {u"Date", u"01/05/50", u"MM/DD/YY", u"01/05/1950"},
        // Month names, short or long, in any case.
        {u"Date", u"5-mar-2004", u"D-MMM-YYYY", u"03/05/2004"},
        {u"Date", u"5-MARCH-2004", u"D-MMM-YYYY", u"03/05/2004"},
        // Blanks and commas part dates; day names are passed over.
        {u"Date", u"5 mar 2004", u"D MMM YYYY", u"03/05/2004"},
        {u"Date", u"Dec 31, 2004", u"MMM DD, YYYY", u"12/31/2004"},
        {u"Date", u"Friday, March 5, 2004", u"DDDD, MMMM D, YYYY", u"03/05/2004"},
        {u"Date", u"Fri 5 Mar 2004", u"DDD D MMM YYYY", u"03/05/2004"},
        {u"Date", u"Frday 5 Mar 2004", u"DDD D MMM YYYY", u"", true},
        {u"DateTime", u"Dec 31, 2004 10:30 PM", u"MMM DD, YYYY hh:mm p", u"12/31/2004 22:30:00"},
        // Fewer date parts than the caller's pattern: its later date elements keep their defaults.
        {u"Date", u"3/5", u"DD/MM/YYYY", u"05/03/2024"},
        {u"Date", u"010204", u"DD/MM/YY", u"02/01/2004"},
        {u"Date", u"5 mar", u"D MMM YYYY", u"03/05/2024"},
        {u"DateTime", u"12/31 10:30", u"MM/DD/YYYY HH:mm", u"12/31/2024 10:30:00"},
        // More date parts than the caller's pattern: the value's own pattern reads them.
        {u"Date", u"12/31/2004", u"MM/DD", u"12/31/2004"},
        // Without a pattern the value's own one applies.
        {u"Date", u"7/4/2004", u"", u"07/04/2004"},
        {u"DateTime", u"03/05/2004 02:05:09 PM", u"", u"03/05/2004 14:05:09"},
        {u"DateTime", u"3/5/2004 14:05", u"MM/DD/YYYY HH:mm", u"03/05/2004 14:05:00"},
        {u"DateTime", u"Date Time", u"", u"", true},
        {u"Date", u"", u"MM/DD/YYYY", u""},
        // A time alone keeps today's date.
        {u"Date", u"10:30", u"hh:mm", u"06/15/2024"},
        {u"Time", u"1030", u"hh:mm:ss", u"10:30:00"},
        {u"Time", u"103015", u"hh:mm:ss", u"10:30:15"},
        {u"Time", u"10:30", u"hh:mm", u"10:30:00"},
        // 12-hour clock.
        {u"Time", u"12:30 PM", u"hh:mm p", u"12:30:00"},
        {u"Time", u"12:30 AM", u"hh:mm p", u"00:30:00"},
        {u"Time", u"1:15 pm", u"h:mm p", u"13:15:00"},
        {u"Time", u"11:15 am", u"h:mm p", u"11:15:00"},
        {u"Time", u"13:00 AM", u"hh:mm p", u"", true},
        {u"Time", u"12:30 AM PM", u"hh:mm p", u"", true},
        {u"Time", u"24:00", u"HH:mm", u"", true},
        {u"Time", u"10:60", u"HH:mm", u"", true},
        // Broken tokens.
        {u"Date", u"13/13/2004", u"DD/MM/YYYY", u"", true},
        {u"Date", u"abc", u"MM/DD/YYYY", u"", true},
        {u"Date", u"1/5/204", u"MM/DD/YYYY", u"", true},
        {u"Date", u"123/5/2004", u"MM/DD/YYYY", u"", true},
        {u"Date", u"01/05/1752", u"MM/DD/YYYY", u"", true},
        {u"Date", u"00/01/2004", u"DD/MM/YYYY", u"", true},
        {u"DateTime", u"10:30 [Zone", u"hh:mm", u"", true},
    };
    for (const Case& c : cases)
        ExpectInternal(c);
}

TEST_F(DateTimeTest, EachLocalesDisplayReadsBackToTheSameValue) {
    struct LocaleCase {
        const char16_t* dateSeparator;
        const char16_t* timeSeparator;
        const char16_t* pattern;
        const char16_t* shown;      // 5 March 2004, 10:30
        const char16_t* shortForm;  // the same day and time typed without the year
        const char16_t* timeAlone;  // 10:05 typed alone, with the locale's time separator
        const char16_t* timeRead;   // today at 10:05; where both separators are one, what the pattern reads
    };
    const LocaleCase cases[] = {
        {u"/", u":", u"MM/DD/YYYY hh:mm p", u"03/05/2004 10:30 AM", u"3/5 10:30 AM", u"10:05 AM",
         u"06/15/2024 10:05:00"},
        {u"/", u":", u"DD/MM/YYYY HH:mm", u"05/03/2004 10:30", u"5/3 10:30", u"10:05",
         u"06/15/2024 10:05:00"},
        {u".", u":", u"DD/MM/YYYY HH:mm", u"05.03.2004 10:30", u"5.3 10:30", u"10:05",
         u"06/15/2024 10:05:00"},
        {u"/", u".", u"DD/MM/YYYY HH:mm", u"05/03/2004 10.30", u"5/3 10.30", u"10.05",
         u"06/15/2024 10:05:00"},
        {u"/", u".", u"DD/MM/YYYY HH.mm", u"05/03/2004 10.30", u"5/3 10.30", u"10.05",
         u"06/15/2024 10:05:00"},
        {u"-", u".", u"DD/MM/YYYY HH:mm", u"05-03-2004 10.30", u"5-3 10.30", u"10.05",
         u"06/15/2024 10:05:00"},
        // One character parts both: the pattern, which begins with the date, reads the day and the month.
        {u".", u".", u"D/M/YYYY H:mm", u"5.3.2004 10.30", u"", u"10.05", u"05/10/2024 00:00:00"},
        {u"/", u"-", u"YYYY/MM/DD HH:mm", u"2004/03/05 10-30", u"", u"10-05", u"06/15/2024 10:05:00"},
        {u"-", u"/", u"DD/MM/YYYY HH:mm", u"05-03-2004 10/30", u"5-3 10/30", u"10/05",
         u"06/15/2024 10:05:00"},
        {u".", u"/", u"DD/MM/YYYY hh:mm p", u"05.03.2004 10/30 AM", u"5.3 10/30 AM", u"10/05 AM",
         u"06/15/2024 10:05:00"},
        {u"/", u".", u"HH:mm DD/MM/YYYY", u"10.30 05/03/2004", u"10.30 5/3", u"10.05",
         u"06/15/2024 10:05:00"},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pattern) + " with '" + ToUtf8(c.dateSeparator) + "' and '" +
                     ToUtf8(c.timeSeparator) + "'");
        data.profile[14] = c.dateSeparator;
        data.profile[15] = c.timeSeparator;
        Load();
        ExpectDisplay({u"DateTime", u"03/05/2004 10:30:00", c.pattern, c.shown});
        ExpectInternal({u"DateTime", c.shown, c.pattern, u"03/05/2004 10:30:00"});
        if (*c.shortForm) ExpectInternal({u"DateTime", c.shortForm, c.pattern, u"03/05/2024 10:30:00"});
        ExpectInternal({u"DateTime", c.timeAlone, c.pattern, c.timeRead});
    }
}

TEST_F(DateTimeTest, OnePieceWithTheTimeSeparatorIsATimeOnlyWhereThePatternHoldsIt) {
    data.profile[14] = u"/";
    data.profile[15] = u".";
    Load();
    const Case cases[] = {
        {u"DateTime", u"10.5", u"DD/MM/YYYY HH.mm", u"06/15/2024 10:05:00"},
        {u"DateTime", u"10.05.30", u"DD/MM/YYYY HH.mm.ss", u"06/15/2024 10:05:30"},
        {u"DateTime", u"10.05", u"", u"06/15/2024 10:05:00"},
        // A date parted by one of the separators every locale reads, and a pattern without a time.
        {u"DateTime", u"05.03.2004", u"DD/MM/YYYY HH.mm", u"03/05/2004 00:00:00"},
        {u"Date", u"10.05", u"DD/MM/YYYY", u"05/10/2024"},
        {u"DateTime", u"10.65", u"DD/MM/YYYY HH.mm", u"", true},
    };
    for (const Case& c : cases)
        ExpectInternal(c);
}

TEST_F(DateTimeTest, TextLeftAfterTheValueIsRefused) {
    const Case cases[] = {
        {u"Date", u"12/31/2004 extra", u"MM/DD/YYYY", u"", true},
        {u"Date", u"12/31/2004 extra", u"", u"", true},
        {u"DateTime", u"12/31/2004 10:30 later", u"MM/DD/YYYY HH:mm", u"", true},
        {u"Time", u"10:30 soon", u"HH:mm", u"", true},
        {u"Date", u"12/31/2004", u"MM/DD/YYYY", u"12/31/2004"},
    };
    for (const Case& c : cases)
        ExpectInternal(c);
}

// Long dates of 24-hour locales read back as they are shown: the AM and PM texts are looked for only where
// the pattern has them, and as words of their own (Samstag and samedi hold an "am"); the pattern's quoted
// texts are passed over; short names that end in a '.' are known without it.
TEST_F(DateTimeTest, TwentyFourHourLocalesReadBackTheirOwnLongDates) {
    struct LocaleCase {
        const LocaleNames& names;
        const char16_t* pattern;
        const char16_t* internal;
        const char16_t* shown;
    };
    const LocaleCase cases[] = {
        {kGermanNames, u"DDDD, D. MMMM YYYY", u"06/15/2024 00:00:00", u"Samstag, 15. Juni 2024"},
        {kGermanNames, u"'am' DD/MM/YYYY 'um' HH:mm", u"06/15/2024 12:30:00", u"am 15.06.2024 um 12:30"},
        {kGermanNames, u"DDD, D. MMM YYYY HH:mm", u"02/14/2024 20:15:00", u"Mi., 14. Feb. 2024 20:15"},
        {kFrenchNames, u"DDDD D MMMM YYYY", u"06/15/2024 00:00:00", u"samedi 15 juin 2024"},
        {kFrenchNames, u"D MMM YYYY", u"02/14/2024 00:00:00", u"14 f\u00E9vr. 2024"},
        {kFrenchNames, u"D MMM YYYY HH:mm", u"07/01/2024 09:05:00", u"1 juil. 2024 09:05"},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pattern));
        data.profile[14] = u".";
        data.profile[16] = data.profile[17] = u"";
        data.UseNames(c.names);
        Load();
        ExpectDisplay({u"DateTime", c.internal, c.pattern, c.shown});
        ExpectInternal({u"DateTime", c.shown, c.pattern, c.internal});
    }
}

// The AM and PM texts are the locale's own, and only a pattern that shows them reads them.
TEST_F(DateTimeTest, AmAndPmAreReadOnlyWhereThePatternShowsThem) {
    data.profile[16] = u"vorm.";
    data.profile[17] = u"nachm.";
    Load();
    const Case cases[] = {
        {u"Time", u"02:05 nachm.", u"hh:mm p", u"14:05:00"},
        {u"Time", u"02:05 VORM.", u"hh:mm p", u"02:05:00"},
        {u"Time", u"02:05 PM", u"hh:mm p", u"", true},
        {u"Time", u"14:05 nachm.", u"HH:mm", u"", true},
    };
    for (const Case& c : cases)
        ExpectInternal(c);
    ExpectDisplay({u"Time", u"14:05:00", u"hh:mm p", u"02:05 nachm."});
}

// A locale's own AM and PM texts are what "p" shows, and they read back, whatever script they are written
// in. A locale without them shows the hour of the 24-hour clock, which reads back without them.
TEST_F(DateTimeTest, AmAndPmTextsOfEveryLocaleReadBack) {
    const struct {
        const char16_t* am;
        const char16_t* pm;
        const char16_t* pattern;
        const char16_t* internal;
        const char16_t* shown;
    } cases[] = {
        {u"", u"", u"hh:mm:ss p", u"06/15/2024 22:20:30", u"22:20:30 "},
        {u"", u"", u"DD/MM/YYYY h:mm p", u"06/15/2024 00:05:00", u"15/06/2024 0:05 "},
        {u"", u"PM", u"hh:mm p", u"06/15/2024 00:30:00", u"00:30 "},
        {u"", u"PM", u"hh:mm p", u"06/15/2024 12:30:00", u"12:30 PM"},
        {u"\u4E0A\u5348", u"\u4E0B\u5348", u"YYYY'\u5E74'M'\u6708'D'\u65E5'ph:mm:ss", u"06/15/2024 22:20:30",
         u"2024\u5E746\u670815\u65E5\u4E0B\u534810:20:30"},
        {u"\u4E0A\u5348", u"\u4E0B\u5348", u"YYYY\u5E74M\u6708D\u65E5ph:mm:ss", u"06/15/2024 09:05:00",
         u"2024\u5E746\u670815\u65E5\u4E0A\u53489:05:00"},
        {u"\u5348\u524D", u"\u5348\u5F8C", u"YYYY/MM/DD ph:mm", u"06/15/2024 12:00:00",
         u"2024/06/15 \u5348\u5F8C12:00"},
        {u"\uC624\uC804", u"\uC624\uD6C4", u"YYYY. M. D. p h:mm", u"06/15/2024 22:20:00",
         u"2024. 6. 15. \uC624\uD6C4 10:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pattern) + " with \"" + ToUtf8(c.am) + "\" and \"" + ToUtf8(c.pm) + "\"");
        data.profile[16] = c.am;
        data.profile[17] = c.pm;
        Load();
        ExpectDisplay({u"DateTime", c.internal, c.pattern, c.shown});
        ExpectInternal({u"DateTime", c.shown, c.pattern, c.internal});
    }
}

// A Date field holds no time: a time typed after the date is read and left out, as the field shows the
// value; what is no time is still refused.
TEST_F(DateTimeTest, ADateTypedWithATimeIsTheDate) {
    const Case cases[] = {
        {u"Date", u"12/31/2004 10:30", u"MM/DD/YYYY", u"12/31/2004"},
        {u"Date", u"12/31/2004 10:30:15 PM", u"", u"12/31/2004"},
        {u"Date", u"12/31/2004, 22:30", u"MM/DD/YYYY", u"12/31/2004"},
        {u"Date", u"Dec 31, 2004 10:30 pm", u"MMM DD, YYYY", u"12/31/2004"},
        {u"Date", u"12/31/2004 25:30", u"MM/DD/YYYY", u"", true},
        {u"Date", u"12/31/2004 10:30 later", u"MM/DD/YYYY", u"", true},
        {u"Date", u"12/31/2004 10", u"MM/DD/YYYY", u"", true},
    };
    for (const Case& c : cases)
        ExpectInternal(c);
    // The locale's date and time as its DateTime shows them, where AM and PM go before the time.
    const struct {
        const char16_t* am;
        const char16_t* pm;
        const char16_t* dateSeparator;
        const char16_t* pattern;
        const char16_t* typed;
    } before[] = {
        {u"\uC624\uC804", u"\uC624\uD6C4", u".", u"YYYY. M. D.", u"2024. 6. 15. \uC624\uD6C4 10:20:30"},
        {u"\u4E0A\u5348", u"\u4E0B\u5348", u"/", u"YYYY/M/D", u"2024/6/15 \u4E0B\u534810:20:30"},
    };
    for (const auto& c : before) {
        data.profile[14] = c.dateSeparator;
        data.profile[16] = c.am;
        data.profile[17] = c.pm;
        Load();
        ExpectInternal({u"Date", c.typed, c.pattern, u"06/15/2024"});
    }
}

// An impossible day is refused whether the application turns the day check on or not (the sample never
// does): clamped, it would be stored as another day, and the user told it was done.
TEST_F(DateTimeTest, ImpossibleDaysAreRefusedWithOrWithoutTheDayCheck) {
    const Case cases[] = {
        {u"Date", u"02/45/2024", u"MM/DD/YYYY", u"", true},
        {u"Date", u"02/30/2024", u"MM/DD/YYYY", u"", true},
        {u"Date", u"04/31/2024", u"MM/DD/YYYY", u"", true},
        {u"Date", u"02/29/2023", u"MM/DD/YYYY", u"", true},
        {u"Date", u"31/02/2004", u"DD/MM/YYYY", u"", true},
        {u"Date", u"32/01/2004", u"DD/MM/YYYY", u"", true},
        {u"Date", u"02302024", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"31/04/2004 10:00", u"DD/MM/YYYY HH:mm", u"", true},
        {u"Date", u"29/02/2004", u"DD/MM/YYYY", u"02/29/2004"},
        {u"Date", u"04/30/2024", u"MM/DD/YYYY", u"04/30/2024"},
    };
    for (const bool dayCheck : {false, true}) {
        SCOPED_TRACE(dayCheck ? "day check on" : "day check off");
        host.dayCheck = dayCheck;
        for (const Case& c : cases)
            ExpectInternal(c);
    }
}

TEST_F(DateTimeTest, StrictFormatNeedsEveryDigitAndPart) {
    host.uiProperties[u"StrictDateFormat"] = u"TRUE";
    const Case cases[] = {
        {u"Date", u"1/5/2004", u"MM/DD/YYYY", u"", true},
        {u"Date", u"01/05/2004", u"MM/DD/YYYY", u"01/05/2004"},
        {u"Date", u"01/05/04", u"MM/DD/YYYY", u"", true},
        {u"Date", u"01/05", u"MM/DD/YYYY", u"", true},
        {u"Date", u"01052004", u"MM/DD/YYYY", u"01/05/2004"},
        {u"DateTime", u"01/05/2004 10:30", u"MM/DD/YYYY", u"", true},
        {u"DateTime", u"01/05/2004 10:30", u"MM/DD/YYYY hh:mm", u"01/05/2004 10:30:00"},
        // Patterns that do not hold the locale's date pattern are not checked strictly.
        {u"Date", u"1.5.2004", u"D.M.YYYY", u"05/01/2004"},
    };
    for (const Case& c : cases)
        ExpectInternal(c);
}

TEST_F(DateTimeTest, StrictFormatAcceptsMonthNamesOnlyForNamedMonths) {
    host.uiProperties[u"StrictDateFormat"] = u"TRUE";
    data.profile[3] = u"DD-MM-YYYY";
    Load();
    ExpectInternal({u"Date", u"05-Mar-2004", u"DD-MM-YYYY", u"", true});
    ExpectInternal({u"Date", u"05-03-2004", u"DD-MM-YYYY", u"03/05/2004"});
    host.uiProperties.clear();
    ExpectInternal({u"Date", u"05-Mar-2004", u"DD-MM-YYYY", u"03/05/2004"});
}

TEST_F(DateTimeTest, SetFormatExpandsSymbolicNames) {
    std::unique_ptr<CKXAxDataType> value = locale().CreateDataType(u"Date");
    std::u16string format = u"Date";
    value->SetFormat(format);
    EXPECT_EQ(u"MM/DD/YYYY", format);
    std::u16string stored;
    value->GetFormat(stored);
    EXPECT_EQ(u"MM/DD/YYYY", stored);

    // A pattern given to Format is expanded in the caller's string.
    std::u16string pattern = u"TimeNoSec";
    std::u16string out;
    value->FromString(u"03/05/2004 14:05:00");
    value->Format(out, pattern);
    EXPECT_EQ(u"hh:mm p", pattern);
    EXPECT_EQ(u"02:05 PM", out);
}

TEST_F(DateTimeTest, ConvertsBetweenTwoDisplayPatterns) {
    EXPECT_EQ(u"2004-03-05 14:05", locale().ConvertDateTimeString(
                                       u"03/05/2004 02:05 PM", u"MM/DD/YYYY hh:mm p", u"YYYY-MM-DD HH:mm"));
    EXPECT_FALSE(locale().HasError());
    EXPECT_EQ(u"", locale().ConvertDateTimeString(u"nonsense", u"MM/DD/YYYY", u"YYYY"));
    // The error code is left as it was.
    EXPECT_FALSE(locale().HasError());
}

class UtcDateTimeTest : public DateTimeTest {
protected:
    UtcDateTimeTest() {
        host.answer = [](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
            if (call.method != u"GetUtcOffset") return std::nullopt;
            // The user lives at UTC-5; "Zone A" is UTC+1.
            const std::u16string& zone = call.input.at(u"TimeZoneName");
            return MakeSet(u"ResultSet", {{u"UtcOffset", zone.empty() ? u"-300" : u"60"}});
        };
    }
};

TEST_F(UtcDateTimeTest, FormatShiftsIntoTheNamedZone) {
    EXPECT_EQ(u"03/05/2004 03:00 PM [Zone A]",
              ToDisplay(u"UtcDateTime", u"03/05/2004 09:00:00", u"MM/DD/YYYY hh:mm p '[Zone A]'[Zone A]"));
    const std::vector<FakeLocaleHost::Call> calls = host.CallsOf(u"GetUtcOffset");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(u"", calls[0].input.at(u"TimeZoneName"));
    EXPECT_EQ(u"1", calls[0].input.at(u"bLocal"));
    EXPECT_EQ(u"03/05/2004 09:00:00", calls[0].input.at(u"TimeStamp"));
    // The named zone's offset is asked for the moment in UTC.
    EXPECT_EQ(u"Zone A", calls[1].input.at(u"TimeZoneName"));
    EXPECT_EQ(u"0", calls[1].input.at(u"bLocal"));
    EXPECT_EQ(u"03/05/2004 14:00:00", calls[1].input.at(u"TimeStamp"));

    // Without a zone the stored time shows unchanged, and the server is not asked.
    EXPECT_EQ(u"03/05/2004 09:00 AM",
              ToDisplay(u"UtcDateTime", u"03/05/2004 09:00:00", u"MM/DD/YYYY hh:mm p"));
    EXPECT_EQ(2u, host.CallsOf(u"GetUtcOffset").size());
    // Across midnight.
    EXPECT_EQ(u"03/06/2004 01:00",
              ToDisplay(u"UtcDateTime", u"03/05/2004 19:00:00", u"MM/DD/YYYY HH:mm[Zone A]"));
}

TEST_F(UtcDateTimeTest, ParseShiftsFromTheTypedZone) {
    EXPECT_EQ(u"03/05/2004 03:00:00",
              ToInternal(u"UtcDateTime", u"03/05/2004 09:00 [Zone A]", u"MM/DD/YYYY HH:mm"));
    const std::vector<FakeLocaleHost::Call> calls = host.CallsOf(u"GetUtcOffset");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(u"Zone A", calls[0].input.at(u"TimeZoneName"));
    EXPECT_EQ(u"1", calls[0].input.at(u"bLocal"));
    EXPECT_EQ(u"03/05/2004 09:00:00", calls[0].input.at(u"TimeStamp"));
    EXPECT_EQ(u"", calls[1].input.at(u"TimeZoneName"));
    EXPECT_EQ(u"0", calls[1].input.at(u"bLocal"));
    EXPECT_EQ(u"03/05/2004 08:00:00", calls[1].input.at(u"TimeStamp"));

    EXPECT_EQ(u"03/05/2004 09:00:00", ToInternal(u"UtcDateTime", u"03/05/2004 09:00", u"MM/DD/YYYY HH:mm"));
    // Other date kinds ignore the zone.
    EXPECT_EQ(u"03/05/2004 09:00:00",
              ToInternal(u"DateTime", u"03/05/2004 09:00 [Zone A]", u"MM/DD/YYYY HH:mm"));
    EXPECT_EQ(2u, host.CallsOf(u"GetUtcOffset").size());
}

// A value shown in a pattern that names a zone is written in that zone: typed back in the same pattern it
// is shifted back, whether the zone shows in the text or not.
TEST_F(UtcDateTimeTest, ATextInAZonePatternReadsBackFromThatZone) {
    for (const char16_t* pattern : {u"MM/DD/YYYY HH:mm[Zone A]", u"MM/DD/YYYY hh:mm p '[Zone A]'[Zone A]"}) {
        SCOPED_TRACE(ToUtf8(pattern));
        const std::u16string shown = ToDisplay(u"UtcDateTime", u"03/05/2004 19:00:00", pattern);
        EXPECT_FALSE(locale().HasError());
        EXPECT_EQ(u"03/05/2004 19:00:00", ToInternal(u"UtcDateTime", shown, pattern)) << ToUtf8(shown);
        EXPECT_FALSE(locale().HasError());
    }
    // A zone the text names comes before the pattern's.
    EXPECT_EQ(u"03/05/2004 09:00:00",
              ToInternal(u"UtcDateTime", u"03/05/2004 09:00 []", u"MM/DD/YYYY HH:mm[Zone A]"));
}

TEST_F(UtcDateTimeTest, UnansweredOffsetFailsTheConversionUnshifted) {
    // The user's own offset comes; the named zone's does not.
    host.answer = [](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
        if (call.method != u"GetUtcOffset" || !call.input.at(u"TimeZoneName").empty()) return std::nullopt;
        return MakeSet(u"ResultSet", {{u"UtcOffset", u"-300"}});
    };
    EXPECT_EQ(u"03/05/2004 09:00",
              ToDisplay(u"UtcDateTime", u"03/05/2004 09:00:00", u"MM/DD/YYYY HH:mm[Zone A]"));
    EXPECT_EQ(u"LocaleErrStringToFormatted", locale().GetLastErrorCode());
    EXPECT_EQ(u"03/05/2004 09:00:00",
              ToInternal(u"UtcDateTime", u"03/05/2004 09:00 [Zone A]", u"MM/DD/YYYY HH:mm"));
    EXPECT_EQ(u"LocaleErrFormattedToString", locale().GetLastErrorCode());
}

// An offset that changes with the date is asked for the moment it applies to: the user's zone for the local
// time, the named zone for the time in UTC. "Zone A" moves from UTC+1 to UTC+2 at 01:00 UTC on 31 March
// 2024; the user stays at UTC-5.
TEST_F(UtcDateTimeTest, AnOffsetThatChangesWithTheDateIsTheOneOfItsMoment) {
    host.answer = [](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
        if (call.method != u"GetUtcOffset") return std::nullopt;
        if (call.input.at(u"TimeZoneName").empty()) return MakeSet(u"ResultSet", {{u"UtcOffset", u"-300"}});
        // "MM/DD/YYYY HH:MM:SS" in the order of time.
        const std::u16string& stamp = call.input.at(u"TimeStamp");
        const std::u16string moment = stamp.substr(6, 4) + stamp.substr(0, 2) + stamp.substr(3, 2) +
                                      stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2);
        const bool summer =
            moment >= (call.input.at(u"bLocal") == u"1" ? u"20240331030000" : u"20240331010000");
        return MakeSet(u"ResultSet", {{u"UtcOffset", summer ? u"120" : u"60"}});
    };
    const struct {
        const char16_t* internal;
        const char16_t* shown;
    } cases[] = {
        {u"03/30/2024 19:30:00", u"03/31/2024 01:30"},
        {u"03/30/2024 20:30:00", u"03/31/2024 03:30"},
        {u"03/30/2024 21:30:00", u"03/31/2024 04:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.internal));
        EXPECT_EQ(c.shown, ToDisplay(u"UtcDateTime", c.internal, u"MM/DD/YYYY HH:mm[Zone A]"));
        EXPECT_EQ(c.internal, ToInternal(u"UtcDateTime", c.shown, u"MM/DD/YYYY HH:mm[Zone A]"));
    }
}

TEST_F(UtcDateTimeTest, AShiftPastTheFirstOrLastYearShiftsNothing) {
    // The user is at UTC-5 and "Zone A" at UTC+1: six hours apart. A value shifted out of the years a
    // value holds would be a text that no value reads back.
    EXPECT_EQ(u"12/31/4712 23:30",
              ToDisplay(u"UtcDateTime", u"12/31/4712 23:30:00", u"MM/DD/YYYY HH:mm[Zone A]"));
    EXPECT_EQ(u"LocaleErrStringToFormatted", locale().GetLastErrorCode());
    EXPECT_EQ(u"01/01/1753 00:00:00",
              ToInternal(u"UtcDateTime", u"01/01/1753 00:00 [Zone A]", u"MM/DD/YYYY HH:mm"));
    EXPECT_EQ(u"LocaleErrFormattedToString", locale().GetLastErrorCode());
    // Within the years the shift is made up to the last hour.
    EXPECT_EQ(u"12/31/4712 23:30",
              ToDisplay(u"UtcDateTime", u"12/31/4712 17:30:00", u"MM/DD/YYYY HH:mm[Zone A]"));
    EXPECT_EQ(u"OK", locale().GetLastErrorCode());
    EXPECT_EQ(u"01/01/1753 00:00:00",
              ToInternal(u"UtcDateTime", u"01/01/1753 06:00 [Zone A]", u"MM/DD/YYYY HH:mm"));
    EXPECT_EQ(u"OK", locale().GetLastErrorCode());
}

TEST_F(UtcDateTimeTest, AnOffsetOfMoreThanADayIsNoZoneAndShiftsNothing) {
    // Offsets at the ends of the 32-bit range, whichever of the two zones the server answers them for.
    for (const char16_t* offset : {u"-2147483648", u"2147483647", u"-1441"}) {
        for (const bool users : {true, false}) {
            host.answer = [offset,
                           users](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
                if (call.method != u"GetUtcOffset") return std::nullopt;
                const bool named = !call.input.at(u"TimeZoneName").empty();
                return MakeSet(u"ResultSet", {{u"UtcOffset", named == users ? u"60" : offset}});
            };
            SCOPED_TRACE(ToUtf8(offset) + (users ? " for the user's zone" : " for the named zone"));
            EXPECT_EQ(u"03/05/2004 09:00",
                      ToDisplay(u"UtcDateTime", u"03/05/2004 09:00:00", u"MM/DD/YYYY HH:mm[Zone A]"));
            EXPECT_EQ(u"LocaleErrStringToFormatted", locale().GetLastErrorCode());
            EXPECT_EQ(u"03/05/2004 09:00:00",
                      ToInternal(u"UtcDateTime", u"03/05/2004 09:00 [Zone A]", u"MM/DD/YYYY HH:mm"));
            EXPECT_EQ(u"LocaleErrFormattedToString", locale().GetLastErrorCode());
        }
    }
}

}  // namespace
}  // namespace busdata_test
