#include "busdata/axnumber.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/iaxlocale.h"
#include "locale_fixture.h"
#include "platform/base/text.h"

namespace busdata_test {
namespace {

using platform::ToUtf8;

struct ConversionCase {
    const char16_t* type;
    const char16_t* input;
    const char16_t* format;
    const char16_t* expected;
    bool error;
};

// An amount in its currency's code, its internal form, a mask and what it shows.
struct AmountCase {
    const char16_t* code;
    const char16_t* internal;
    const char16_t* format;
    const char16_t* display;
};

class NumberTest : public LocaleTest {
protected:
    void ExpectDisplay(const ConversionCase& c) {
        EXPECT_EQ(c.expected, ToDisplay(c.type, c.input, c.format))
            << ToUtf8(c.type) << " " << ToUtf8(c.input) << " with " << ToUtf8(c.format);
        EXPECT_EQ(c.error, locale().HasError()) << ToUtf8(c.input);
    }
    void ExpectInternal(const ConversionCase& c) {
        EXPECT_EQ(c.expected, ToInternal(c.type, c.input, c.format))
            << ToUtf8(c.type) << " " << ToUtf8(c.input) << " with " << ToUtf8(c.format);
        EXPECT_EQ(c.error, locale().HasError()) << ToUtf8(c.input);
        if (c.error) {
            EXPECT_EQ(u"LocaleErrFormattedToString", locale().GetLastErrorCode());
        }
    }
    void UseGermanSeparators() {
        data.profile[11] = data.profile[21] = u".";
        data.profile[12] = data.profile[22] = u",";
        Load();
    }
};

TEST_F(NumberTest, FormatsByPictureMask) {
    const ConversionCase cases[] = {
        {u"Number", u"1234.5", u"#,##0.00", u"1,234.50", false},
        {u"Number", u"-1234.5", u"(#,##0.00)", u"(1,234.50)", false},
        {u"Number", u"-1234.5", u"#,##0.00", u"-1,234.50", false},
        {u"Number", u"1234.5", u"+#,##0.00", u"+1,234.50", false},
        {u"Number", u"-1234.5", u"+#,##0.00", u"-1,234.50", false},
        {u"Number", u"-1234.5", u"#,##0.00-", u"1,234.50-", false},
        // Integer digits beyond the mask's positions repeat its group; a mask without one leaves them be.
        {u"Number", u"1234567", u"#,##0", u"1,234,567", false},
        {u"Number", u"1234567", u"#,##0.00", u"1,234,567.00", false},
        {u"Number", u"-1234567", u"(#,##0)", u"(1,234,567)", false},
        {u"Number", u"1234567", u"##,##0", u"1,234,567", false},
        {u"Number", u"123456789", u"#,##,##0", u"12,34,56,789", false},
        {u"Number", u"1234567", u"0", u"1234567", false},
        {u"Number", u"1234567", u"0.00", u"1234567.00", false},
        {u"Number", u"0.5", u"#,##0.00", u"0.50", false},
        {u"Number", u"0.5", u"#.##", u".5", false},
        {u"Number", u"5", u"000", u"005", false},
        {u"Number", u"0", u"#,##0.00", u"0.00", false},
        {u"Number", u"1234", u"#,##0.##", u"1,234", false},
        {u"Number", u"1.25", u"0.0#", u"1.25", false},
        {u"Number", u"1.2", u"0.0#", u"1.2", false},
        // Rounding is half away from zero on the decimal value, not on its binary neighbour.
        {u"Number", u"2.345", u"#,##0.00", u"2.35", false},
        {u"Number", u"1.005", u"#,##0.00", u"1.01", false},
        {u"Number", u"-2.345", u"#,##0.00", u"-2.35", false},
        {u"Number", u"0.995", u"#,##0.00", u"1.00", false},
        {u"Number", u"1234.5678", u"#,##0.##", u"1,234.57", false},
        {u"Number", u"0.5", u"##0", u"1", false},
        // The value's own digits, rounded once.
        {u"Number", u"12345678901234.567", u"#,##0.00", u"12,345,678,901,234.57", false},
        {u"Number", u"123456789012345678", u"#,##0", u"123,456,789,012,345,680", false},
        {u"Number", u"-98765432109876543", u"#,##0.00", u"-98,765,432,109,876,540.00", false},
        // A point without decimal positions shows the default scale (profile 10).
        {u"Number", u"1234.5", u"#,##0.", u"1,234.50", false},
        // An empty mask is the profile's number format "#,##0.##".
        {u"Number", u"1234.5", u"", u"1,234.5", false},
        {u"Number", u"", u"#,##0.00", u"", false},
        {u"Number", u"abc", u"#,##0.00", u"0.00", false},
        {u"Number", u"12abc", u"#,##0", u"12", false},
        {u"Number", u"inf", u"#,##0", u"", true},
        {u"Number", u"1e400", u"#,##0", u"", true},
        {u"Integer", u"1234", u"", u"1,234", false},
        {u"Integer", u"12.7", u"#,##0", u"12", false},
        {u"Integer", u"-2147483648", u"0", u"-2147483648", false},
        {u"Integer", u"2147483647", u"0", u"2147483647", false},
        {u"Integer", u"2147483648", u"0", u"0", true},
        {u"Integer", u"3000000000", u"#,##0", u"0", true},
        // Without a currency code there is no symbol for the '$'.
        {u"Currency", u"1234.5", u"", u"1,234.50", false},
        {u"Currency", u"-0.5", u"($#,##0.00)", u"(0.50)", false},
    };
    for (const ConversionCase& c : cases)
        ExpectDisplay(c);
}

TEST_F(NumberTest, FormatsWithTheLocalesSeparators) {
    UseGermanSeparators();
    const ConversionCase cases[] = {
        {u"Number", u"1234.5", u"#,##0.00", u"1.234,50", false},
        {u"Number", u"-1234.5", u"(#,##0.00)", u"(1.234,50)", false},
        {u"Number", u"-1234.5", u"#,##0.00", u"-1.234,50", false},
        {u"Currency", u"1234567.891", u"#,##0.00 $", u"1.234.567,89 ", false},
    };
    for (const ConversionCase& c : cases)
        ExpectDisplay(c);
}

// No decimal symbol is the internal point; no group separator groups nothing.
TEST_F(NumberTest, LocaleWithoutSeparatorsUsesThePointAndGroupsNothing) {
    data.profile[11] = data.profile[12] = data.profile[21] = data.profile[22] = u"";
    Load();
    const ConversionCase display[] = {
        {u"Number", u"1234.5", u"#,##0.00", u"1234.50", false},
        {u"Currency", u"1234.5", u"#,##0.00", u"1234.50", false},
    };
    for (const ConversionCase& c : display)
        ExpectDisplay(c);
    const ConversionCase parsed[] = {
        {u"Number", u"1234.50", u"#,##0.00", u"1234.5", false},
        {u"Currency", u"12a", u"#,##0.00", u"", true},
    };
    for (const ConversionCase& c : parsed)
        ExpectInternal(c);
}

TEST_F(NumberTest, EachLocalesDisplayReadsBackToTheSameValue) {
    struct LocaleCase {
        const char16_t* group;
        const char16_t* decimal;
        const char16_t* number;    // 1234567.5 with "#,##0.00"
        const char16_t* currency;  // -1234.5 in euros with "($#,##0.00)"
        const char16_t* integer;   // 1234 with "#,##0"
        const char16_t* quantity;  // 1234 with "#,##0 kg"
    };
    const LocaleCase cases[] = {
        {u",", u".", u"1,234,567.50", u"(\u20AC1,234.50)", u"1,234", u"1,234 kg"},
        {u".", u",", u"1.234.567,50", u"(\u20AC1.234,50)", u"1.234", u"1.234 kg"},
        {u" ", u",", u"1 234 567,50", u"(\u20AC1 234,50)", u"1 234", u"1 234 kg"},
        {u"'", u".", u"1'234'567.50", u"(\u20AC1'234.50)", u"1'234", u"1'234 kg"},
        {u"", u",", u"1234567,50", u"(\u20AC1234,50)", u"1234", u"1234 kg"},
        {u"", u".", u"1234567.50", u"(\u20AC1234.50)", u"1234", u"1234 kg"},
        // No decimal symbol where the point groups: the comma stands in, never the group separator.
        {u".", u"", u"1.234.567,50", u"(\u20AC1.234,50)", u"1.234", u"1.234 kg"},
        {u",", u"", u"1,234,567.50", u"(\u20AC1,234.50)", u"1,234", u"1,234 kg"},
        // One character for both: it is the decimal symbol, and nothing is grouped.
        {u".", u".", u"1234567.50", u"(\u20AC1234.50)", u"1234", u"1234 kg"},
        {u",", u",", u"1234567,50", u"(\u20AC1234,50)", u"1234", u"1234 kg"},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE("group '" + ToUtf8(c.group) + "', decimal '" + ToUtf8(c.decimal) + "'");
        data.profile[11] = data.profile[21] = c.group;
        data.profile[12] = data.profile[22] = c.decimal;
        Load();
        ExpectDisplay({u"Number", u"1234567.5", u"#,##0.00", c.number, false});
        ExpectInternal({u"Number", c.number, u"#,##0.00", u"1234567.5", false});
        ExpectDisplay({u"Integer", u"1234", u"#,##0", c.integer, false});
        ExpectInternal({u"Integer", c.integer, u"#,##0", u"1234", false});
        ExpectDisplay({u"Number", u"1234", u"#,##0 kg", c.quantity, false});
        ExpectInternal({u"Number", c.quantity, u"#,##0 kg", u"1234", false});
        locale().SetCurrCode(u"EUR");
        ExpectDisplay({u"Currency", u"-1234.5", u"($#,##0.00)", c.currency, false});
        ExpectInternal({u"Currency", c.currency, u"($#,##0.00)", u"-1234.5", false});
    }
}

TEST_F(NumberTest, ScaleSetOnTheLocaleOverridesTheMask) {
    EXPECT_EQ(S_OK, locale().SetScale(3));
    EXPECT_EQ(u"2.000", ToDisplay(u"Number", u"2", u"#,##0.00"));
    EXPECT_EQ(u"1,234.568", ToDisplay(u"Currency", u"1234.5678", u"$#,##0.00"));
    EXPECT_EQ(S_OK, locale().SetScale(1));
    EXPECT_EQ(u"2.5", ToDisplay(u"Number", u"2.46", u"0.00"));
    // A mask without a point has no place for decimals: the value is rounded, not cut.
    EXPECT_EQ(u"3", ToDisplay(u"Number", u"2.5", u"0"));
    EXPECT_EQ(u"-1,235", ToDisplay(u"Currency", u"-1234.5", u"#,##0"));
    EXPECT_EQ(S_OK, locale().SetScale(0));
    EXPECT_EQ(u"2.46", ToDisplay(u"Number", u"2.46", u"0.00"));
}

TEST_F(NumberTest, AbsurdScalesDoNotRunAway) {
    EXPECT_EQ(S_OK, locale().SetScale(2000000000));
    EXPECT_EQ(342u, ToDisplay(u"Number", u"2", u"0.00").size());
    EXPECT_EQ(S_OK, locale().SetScale(-5));
    EXPECT_EQ(u"3", ToDisplay(u"Number", u"2.5", u"0.00"));
}

// A double's own digits are kept, the fewest that read back as it; the trace of arithmetic (0.1 + 0.2 reads
// back only as 0.30000000000000004) is the decimal meant.
TEST_F(NumberTest, InternalFormKeepsTheDigitsADoubleHolds) {
    locale();
    struct Case {
        const char16_t* input;
        const char16_t* internal;
    };
    const Case cases[] = {
        {u"0.30000000000000004", u"0.3"},  // 0.1 + 0.2
        {u"0", u"0"},
        {u"-0.5", u"-0.5"},
        {u"100", u"100"},
        {u"1e3", u"1000"},
        {u"  12.50", u"12.5"},
        {u"0.000123", u"0.000123"},
        {u"123456789.123456789", u"123456789.12345679"},
        {u"1357.9500000000003", u"1357.95"},  // 1234.5 * 1.1
        {u"434.99999999999994", u"435"},      // 4.35 * 100
        {u"12345678901234.567", u"12345678901234.566"},
        {u"123456789012345678", u"123456789012345680"},
        {u"12345678901234.56", u"12345678901234.56"},
        {u"-7.0000001", u"-7.0000001"},
    };
    for (const Case& c : cases) {
        CKXAxNumber number;
        number.FromString(c.input);
        std::u16string internal;
        number.ToString(internal);
        EXPECT_EQ(c.internal, internal) << ToUtf8(c.input);
        EXPECT_EQ(0, number.GetStatus());
    }
}

TEST_F(NumberTest, ParsesDisplayText) {
    const ConversionCase cases[] = {
        {u"Number", u"1,234.50", u"#,##0.00", u"1234.5", false},
        {u"Number", u"(12)", u"#,##0", u"-12", false},
        {u"Number", u"12-", u"#,##0", u"-12", false},
        {u"Number", u"-12", u"#,##0", u"-12", false},
        {u"Number", u"  42  ", u"#,##0", u"42", false},
        {u"Number", u"1,2,3", u"#,##0", u"", true},
        {u"Number", u"1 234", u"#,##0", u"1234", false},
        {u"Number", u"", u"#,##0", u"", false},
        {u"Number", u"$12", u"$#,##0", u"12", false},
        {u"Number", u"12 kg", u"#,##0 kg", u"12", false},
        {u"Number", u".5", u"#,##0.00", u"0.5", false},
        // A '-' inside the text is no sign, and the mask holds no '-' to match it.
        {u"Number", u"1-2", u"#,##0", u"", true},
        {u"Number", u"$12", u"#,##0", u"", true},
        {u"Number", u"12abc", u"#,##0", u"", true},
        {u"Number", u"1.2.3", u"#,##0.00", u"", true},
        {u"Number", u"(12", u"#,##0", u"", true},
        {u"Integer", u"12.7", u"#,##0", u"12", false},
        {u"Integer", u"3,000,000,000", u"#,##0", u"0", true},
        // Without a currency the '$' has to come from the mask; an empty mask is the type's own, as it is
        // for display.
        {u"Currency", u"$1,234.50", u"$#,##0.00", u"1234.5", false},
        {u"Currency", u"$1,234.50", u"", u"1234.5", false},
        {u"Number", u"$12", u"", u"", true},
    };
    for (const ConversionCase& c : cases)
        ExpectInternal(c);
}

TEST_F(NumberTest, ParsesWithTheLocalesSeparators) {
    UseGermanSeparators();
    const ConversionCase cases[] = {
        {u"Number", u"1.234,50", u"#,##0.00", u"1234.5", false},
        // Typed as an English number: the point does not group.
        {u"Number", u"12.5", u"#,##0.00", u"", true},
        {u"Currency", u"1.234", u"#,##0.###", u"1234", false},
        {u"Number", u"1,5", u"#,##0.00", u"1.5", false},
        {u"Number", u"1,5,5", u"#,##0.00", u"", true},
    };
    for (const ConversionCase& c : cases)
        ExpectInternal(c);
}

TEST_F(NumberTest, SeparatorsSignsAndZeroAreReadAndShownAsTheUserMeansThem) {
    const ConversionCase parsed[] = {
        // A group separator after the decimal symbol: the text is another locale's number.
        {u"Number", u"1.234,56", u"#,##0.00", u"", true},
        {u"Number", u"1.5,5", u"#,##0.00", u"", true},
        // A group separator stands only where it groups, as the mask groups: groups of three, or of the
        // mask's own.
        {u"Number", u"1,2,3.5", u"#,##0.00", u"", true},
        {u"Number", u"12,5", u"#,##0.00", u"", true},
        {u"Number", u"1,2345", u"#,##0", u"", true},
        {u"Number", u"1234,567", u"#,##0", u"", true},
        {u"Number", u",123", u"#,##0", u"", true},
        {u"Number", u"1,,234", u"#,##0", u"", true},
        {u"Number", u"1,234,", u"#,##0", u"", true},
        {u"Number", u"1,234,567.5", u"#,##0.00", u"1234567.5", false},
        {u"Number", u"12,34,56,789", u"#,##,##0", u"123456789", false},
        {u"Number", u"1,234", u"#,##,##0", u"1234", false},
        {u"Number", u"12,345", u"0", u"12345", false},
        {u"Number", u"123,45", u"#,##0", u"", true},
        {u"Number", u"12.5 ,", u"#,##0.00 ,", u"12.5", false},
        // A sign or a symbol without a digit is no number.
        {u"Number", u"-", u"#,##0", u"", true},
        {u"Number", u"()", u"(#,##0)", u"", true},
        {u"Number", u"$", u"$#,##0", u"", true},
        {u"Number", u".", u"#,##0.00", u"", true},
        {u"Number", u"   ", u"#,##0", u"", false},
    };
    for (const ConversionCase& c : parsed)
        ExpectInternal(c);
    const ConversionCase shown[] = {
        {u"Number", u"-0.001", u"#,##0.00", u"0.00", false},
        {u"Number", u"-0.001", u"(#,##0.00)", u"0.00", false},
        {u"Number", u"-0.004", u"+0.00", u"+0.00", false},
        {u"Number", u"-0.005", u"#,##0.00", u"-0.01", false},
        // A separator before the mask's first digit position groups every integer digit.
        {u"Number", u"1234567", u",##0", u"1,234,567", false},
        {u"Number", u"1234567", u",##0.00", u"1,234,567.00", false},
        {u"Number", u"123", u",##0", u"123", false},
        {u"Number", u"1234", u",##0", u"1,234", false},
    };
    for (const ConversionCase& c : shown)
        ExpectDisplay(c);
    CKXAxNumber number;
    number.FromString(u"-0.001");
    std::u16string format = u"0.00";
    std::u16string text;
    number.Format(text, format);
    number.ToString(text);
    EXPECT_EQ(u"0.00", text) << "the internal form of a value that rounds to zero";
}

TEST_F(NumberTest, OverlongTextIsReportedAndRefused) {
    locale();
    const int before = ccf::GetAssertFailureCount();
    EXPECT_EQ(u"", ToInternal(u"Number", std::u16string(128, u'1'), u"#"));
    EXPECT_TRUE(locale().HasError());
    EXPECT_EQ(1, ccf::GetAssertFailureCount() - before);
    EXPECT_EQ(127u, ToInternal(u"Number", std::u16string(127, u'1'), u"#").size());
    EXPECT_FALSE(locale().HasError());
}

// An amount keeps every cent a double holds, in display and in its internal form.
TEST_F(NumberTest, AmountsKeepTheirCentsUpToTheLargestADoubleHolds) {
    locale().SetCurrCode(u"USD");
    const struct {
        const char16_t* internal;
        const char16_t* display;
    } cases[] = {
        {u"12345678901234.56", u"$12,345,678,901,234.56"},
        {u"-12345678901234.56", u"-$12,345,678,901,234.56"},
        {u"70000000000000.01", u"$70,000,000,000,000.01"},
        {u"9999999999999.99", u"$9,999,999,999,999.99"},
        {u"0.01", u"$0.01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.internal));
        EXPECT_EQ(c.display, ToDisplay(u"Currency", c.internal, u""));
        EXPECT_EQ(c.internal, ToInternal(u"Currency", c.display, u""));
        EXPECT_EQ(c.internal, ToInternal(u"Number", c.display, u"$#,##0.00"));
    }
}

// A currency the locale knows shows its own decimals in the locale's mask, and in a field's own mask with
// fewer decimals than the currency's; a field's mask with more shows them, up to the most the currency keeps.
// A mask without a point, and a scale set on the locale, still decide.
TEST_F(NumberTest, AmountsShowTheDecimalsOfTheirCurrency) {
    const AmountCase cases[] = {
        {u"JPY", u"24810000", u"", u"\u00A524,810,000"},
        {u"JPY", u"24810000.5", u"", u"\u00A524,810,001"},
        {u"JPY", u"24810000", u"#,##0.00", u"24,810,000.00"},
        {u"JPY", u"24810000.5", u"$#,##0.00", u"\u00A524,810,000.50"},
        {u"JPY", u"24810000.25", u"#,##0.0000", u"24,810,000.25"},
        {u"USD", u"2500", u"", u"$2,500.00"},
        {u"USD", u"2500", u"#,##0.#", u"2,500.00"},
        {u"USD", u"2500.5", u"$#,##0", u"$2,501"},
        {u"USD", u"1.2345", u"#,##0.0000", u"1.2345"},
        {u"USD", u"1.5", u"#,##0.00##", u"1.50"},
        {u"USD", u"1.23456", u"#,##0.000000", u"1.2346"},
        {u"", u"2500", u"#,##0.#", u"2,500"},
        {u"", u"1.2345", u"#,##0.0000", u"1.2345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.code) + " " + ToUtf8(c.format));
        locale().SetCurrCode(c.code);
        const std::u16string shown = ToDisplay(u"Currency", c.internal, c.format);
        EXPECT_EQ(c.display, shown);
        EXPECT_EQ(shown, ToDisplay(u"Currency", ToInternal(u"Currency", shown, c.format), c.format));
    }
    locale().SetCurrCode(u"JPY");
    EXPECT_EQ(S_OK, locale().SetScale(2));
    EXPECT_EQ(u"\u00A524,810,000.00", ToDisplay(u"Currency", u"24810000", u""));
}

// A display whose text is taken back as the amount (the currency popup's) shows every decimal the amount has,
// up to what its currency keeps, and at least what its mask shows; a mask without a point still rounds.
TEST_F(NumberTest, ADisplayTakenBackShowsEveryDecimalOfTheAmount) {
    const AmountCase cases[] = {
        {u"USD", u"1.2345", u"", u"$1.2345"},   {u"USD", u"1.2", u"", u"$1.20"},
        {u"USD", u"1.23456", u"", u"$1.2346"},  {u"USD", u"1.234", u"#,##0.0000", u"1.2340"},
        {u"USD", u"2.5", u"#,##0", u"3"},       {u"JPY", u"1500.25", u"", u"\u00A51,500.25"},
        {u"JPY", u"1500", u"", u"\u00A51,500"}, {u"", u"1.25", u"#,##0.0", u"1.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.code) + " " + ToUtf8(c.internal) + " " + ToUtf8(c.format));
        const AxLocaleCurrencyScope scope(&locale(), kEveryDecimalScale);
        locale().SetCurrCode(c.code);
        EXPECT_EQ(c.display, ToDisplay(u"Currency", c.internal, c.format));
    }
    // Outside the scope the currency's decimals hold again.
    locale().SetCurrCode(u"USD");
    EXPECT_EQ(u"$1.23", ToDisplay(u"Currency", u"1.2345", u""));
}

TEST_F(NumberTest, CurrencyTakesSymbolAndScalesOfItsCode) {
    locale().SetCurrCode(u"EUR");
    EXPECT_EQ(u"\u20AC1,234.50", ToDisplay(u"Currency", u"1234.5", u""));
    EXPECT_EQ(u"1234.5", ToInternal(u"Currency", u"\u20AC 1,234.50", u""));

    std::unique_ptr<CKXAxDataType> value = locale().CreateDataType(u"Currency");
    auto* currency = static_cast<CKXAxCurrency*>(value.get());
    EXPECT_EQ(u"EUR", currency->GetCurrencyCode());
    EXPECT_EQ(4, currency->GetMaxScale());
    EXPECT_TRUE(currency->IsEuro());

    // An unknown code leaves an amount without currency.
    currency->SetCurrencyCode(u"ZZZ");
    EXPECT_EQ(u"", currency->GetCurrencyCode());
    EXPECT_EQ(u"", currency->GetSymbol());
    EXPECT_FALSE(currency->IsEuro());
    EXPECT_DOUBLE_EQ(0.01, currency->GetMinAcctUnit());
}

class CurrencyConversionTest : public NumberTest {
protected:
    CurrencyConversionTest() {
        host.answer = [this](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
            if (call.method != u"GetExchangeRate") return std::nullopt;
            const std::u16string pair = call.input.at(u"from") + u">" + call.input.at(u"to");
            auto rate = rates.find(pair);
            if (rate == rates.end()) return std::nullopt;
            return MakeSet(u"ResultSet", {{u"rate", rate->second}});
        };
    }
    double Convert(std::u16string_view from, std::u16string_view amount, std::u16string_view to) {
        CKXAxCurrency currency;
        currency.SetCurrencyCode(from);
        currency.FromString(amount);
        currency.SetCurrencyCode(to);
        return currency.GetValue();
    }

    std::map<std::u16string, std::u16string> rates = {
        {u"USD>JPY", u"150.5"}, {u"EUR>DEM", u"1.95583"}, {u"EUR>USD", u"1.1"}, {u"USD>EUR", u"0.9"}};
};

TEST_F(CurrencyConversionTest, ConvertsDirectlyOrThroughTheEuro) {
    locale();
    EXPECT_DOUBLE_EQ(15050.0, Convert(u"USD", u"100", u"JPY"));
    // A euro currency goes through EUR in both directions.
    EXPECT_DOUBLE_EQ(100 / 1.95583 * 1.1, Convert(u"DEM", u"100", u"USD"));
    EXPECT_DOUBLE_EQ(100 * 0.9 * 1.95583, Convert(u"USD", u"100", u"DEM"));
    // No rate from the server: the rate is 1.
    EXPECT_DOUBLE_EQ(100.0, Convert(u"JPY", u"100", u"USD"));
    EXPECT_DOUBLE_EQ(0.0, Convert(u"USD", u"0", u"JPY"));
    // A rate of 0 would divide by zero: the amount stays as it was.
    rates[u"EUR>DEM"] = u"0";
    EXPECT_DOUBLE_EQ(100.0, Convert(u"DEM", u"100", u"USD"));
}

TEST_F(CurrencyConversionTest, AsksForTheRateOfTheExchangeDate) {
    locale().SetExchangeDate(u"01/02/2020");
    locale().SetCurrCode(u"USD");
    std::unique_ptr<CKXAxDataType> value = locale().CreateDataType(u"Currency");
    auto* currency = static_cast<CKXAxCurrency*>(value.get());
    currency->FromString(u"2");
    currency->SetCurrencyCode(u"JPY");
    EXPECT_DOUBLE_EQ(301.0, currency->GetValue());
    const std::vector<FakeLocaleHost::Call> calls = host.CallsOf(u"GetExchangeRate");
    ASSERT_EQ(1u, calls.size());
    const FakeLocaleHost::Call& call = calls[0];
    EXPECT_EQ(u"01/02/2020", call.input.at(u"date"));
    EXPECT_EQ(u"false", call.input.at(u"ZORJI"));
    EXPECT_EQ(CKXAxLocale::kServiceName, call.service);
}

}  // namespace
}  // namespace busdata_test
