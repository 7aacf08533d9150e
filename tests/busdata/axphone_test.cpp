#include "busdata/axphone.h"

#include <gtest/gtest.h>

#include <string>

#include "locale_fixture.h"
#include "platform/base/text.h"

namespace busdata_test {
namespace {

using platform::ToUtf8;

class PhoneTest : public LocaleTest {
protected:
    PhoneTest() { host.leadingZeroCountries = {u"+49", u"+44"}; }

    void UseGermanUser() {
        data.profile[18] = u"+49";
        Load();
    }

    struct Stored {
        const char16_t* internal;
        const char16_t* display;
    };
    // Reads the internal form and shows it with the value's own mask.
    void ExpectShown(const Stored& c) {
        EXPECT_EQ(c.display, ToDisplay(u"Phone", c.internal, u"")) << ToUtf8(c.internal);
        EXPECT_FALSE(locale().HasError());
        CKXAxPhone phone;
        phone.FromString(c.internal);
        std::u16string internal;
        phone.ToString(internal);
        EXPECT_EQ(c.internal, internal);
    }

    struct Typed {
        const char16_t* text;
        const char16_t* internal;  // empty when refused
        const char16_t* display;   // how the stored number shows again
    };
    void ExpectTyped(const Typed& c) {
        const std::u16string internal = ToInternal(u"Phone", c.text, u"");
        EXPECT_EQ(c.internal, internal) << ToUtf8(c.text);
        EXPECT_EQ(*c.internal == 0, locale().HasError()) << ToUtf8(c.text);
        if (*c.internal) {
            EXPECT_EQ(c.display, ToDisplay(u"Phone", internal, u"")) << ToUtf8(c.text);
        }
    }
};

TEST_F(PhoneTest, ShowsNumbersInTheirCountrysFormat) {
    const Stored cases[] = {
        {u"6505551234", u"(650) 555-1234"},
        // Digits beyond the mask go after the extension separator.
        {u"6505551234567", u"(650) 555-1234 x567"},
        // Other countries get the international prefix; '#' positions stay empty for short numbers.
        {u"+4930123456", u"+49 301 23456"},
        // Too few digits for the mask: shown as they are.
        {u"5551234", u"5551234"},
        // A number without country that starts with '0' is marked as unknown.
        {u"0301234", u"?0301234"},
        // A layout the user typed travels after a line feed.
        {u"+49301234\n000-000", u"+49 301-234"},
        {u"", u""},
    };
    for (const Stored& c : cases)
        ExpectShown(c);
}

TEST_F(PhoneTest, LeadingZeroOfTheUsersOwnCountry) {
    UseGermanUser();
    const Stored cases[] = {
        // The zero dropped from the international form comes back for the user's own country.
        {u"+4930123456", u"030 123456"},
        {u"6505551234", u"+1 (650) 555-1234"},
    };
    for (const Stored& c : cases)
        ExpectShown(c);

    CKXAxPhone phone;
    phone.FromString(u"+49030123456");
    EXPECT_EQ(u"+49", phone.GetCountry());
    EXPECT_EQ(u"30123456", phone.GetNumber());
    EXPECT_TRUE(phone.IsZeroDropped());
}

TEST_F(PhoneTest, ReadsTypedNumbers) {
    const Typed cases[] = {
        {u"(650) 555-1234", u"6505551234", u"(650) 555-1234"},
        {u"650-555-1234", u"6505551234", u"(650) 555-1234"},
        {u"6505551234", u"6505551234", u"(650) 555-1234"},
        {u"(650) 555-1234 x567", u"6505551234567", u"(650) 555-1234 x567"},
        // Another country's number typed as it is shown is in that country's layout.
        {u"+49 301 23456", u"+4930123456", u"+49 301 23456"},
        {u"+44 20 1234 5678", u"+442012345678", u"+44 20 1234 5678"},
        // A layout other than the country's standard is kept.
        {u"+49 30 123456", u"+4930123456\n00 000000", u"+49 30 123456"},
        {u"?0301234", u"0301234", u"?0301234"},
        // North American numbers need ten digits.
        {u"650555123", u"", u""},
        {u"(650) 555-123", u"", u""},
        // Characters beyond Latin-1 are refused.
        {u"650555123\u4E00", u"", u""},
        {u"", u"", u""},
    };
    for (const Typed& c : cases) {
        if (*c.text == 0) {
            EXPECT_EQ(u"", ToInternal(u"Phone", c.text, u""));
            EXPECT_FALSE(locale().HasError());
            continue;
        }
        ExpectTyped(c);
    }
}

TEST_F(PhoneTest, InternalFormHasAtMostFortyCharacters) {
    const std::u16string longest = u"+44" + std::u16string(37, u'1');
    EXPECT_EQ(longest, ToInternal(u"Phone", longest, u""));
    EXPECT_FALSE(locale().HasError());
    EXPECT_EQ(u"", ToInternal(u"Phone", longest + u"1", u""));
    EXPECT_TRUE(locale().HasError());
}

TEST_F(PhoneTest, ReadsTypedNumbersOfAGermanUser) {
    UseGermanUser();
    const Typed cases[] = {
        {u"030 123456", u"+4930123456", u"030 123456"},
        {u"+1 650 555 1234", u"6505551234", u"+1 (650) 555-1234"},
    };
    for (const Typed& c : cases)
        ExpectTyped(c);
}

TEST_F(PhoneTest, CustomLayoutSurvivesTheRoundTrip) {
    locale();
    CKXAxPhone typed;
    std::u16string unused;
    typed.Parse(u"+49 30 123456", unused);
    EXPECT_TRUE(typed.IsCustomMask());
    EXPECT_EQ(u"00 000000", typed.GetMask());

    std::u16string internal;
    typed.ToString(internal);
    CKXAxPhone stored;
    stored.FromString(internal);
    std::u16string display;
    std::u16string format;
    stored.Format(display, format);
    EXPECT_EQ(u"+49 30 123456", display);
    EXPECT_EQ(u"00 000000", format);
}

}  // namespace
}  // namespace busdata_test
