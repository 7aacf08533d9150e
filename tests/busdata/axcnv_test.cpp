/*
 * Checks how typed values are created from a type name and how they report null and failure. Most
 * tests go through the fixture's locale, either asking it for a value object by name or running
 * text through ToDisplay and ToInternal and then reading the error state. The others build a value
 * directly, to watch its status and null flags across successive calls.
 */
#include "busdata/axcnv.h"

#include <gtest/gtest.h>

#include <string>

#include "busdata/axdatetime.h"
#include "busdata/axnumber.h"
#include "locale_fixture.h"
#include "platform/base/text.h"

namespace busdata_test {
namespace {

using platform::ToUtf8;

class TypedValueTest : public LocaleTest {};

TEST_F(TypedValueTest, FactoryMatchesTypeNamesWithoutRegardToCase) {
    struct Case {
        const char16_t* name;
        int typeId;  // 0: no typed value
    };
    const Case cases[] = {
        {u"Phone", 3},   {u"number", 6}, {u"NUMBER", 6},  {u"Currency", 7},  {u"bool", 8},
        {u"Integer", 9}, {u"DATE", 10},  {u"time", 11},   {u"DateTime", 12}, {u"utcDateTime", 14},
        {u"Text", 0},    {u"", 0},       {u"Numbers", 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CKXAxDataType> value = locale().CreateDataType(c.name);
        // A null pointer counts as type 0, so "Numbers" shows that a name must match whole:
        // beginning with "Number" is not enough.
        EXPECT_EQ(c.typeId, value ? value->GetTypeId() : 0) << ToUtf8(c.name);
        if (value) {
            EXPECT_EQ(1, value->IsNull());
            EXPECT_EQ(0, value->GetStatus());
        }
    }
}

TEST_F(TypedValueTest, UnknownTypeLeavesTheTextAlone) {
    EXPECT_EQ(u"a b", ToDisplay(u"Text", u"a b", u"#"));
    EXPECT_EQ(u"OK", locale().GetLastErrorCode());
    EXPECT_EQ(u"a b", ToInternal(u"Text", u"a b", u"#"));
    EXPECT_FALSE(locale().HasError());
}

TEST_F(TypedValueTest, DayCheckReachesDatesButNotTimes) {
    host.dayCheck = true;
    for (const char16_t* name : {u"Date", u"DateTime", u"UtcDateTime", u"Time"}) {
        std::unique_ptr<CKXAxDataType> value = locale().CreateDataType(name);
        const bool expected = std::u16string_view(name) != u"Time";
        // The cast is unchecked, so each name in the list, "Time" included, has to create a
        // CKXAxDateTime.
        EXPECT_EQ(expected, static_cast<CKXAxDateTime*>(value.get())->GetDayCheck()) << ToUtf8(name);
    }
}

TEST_F(TypedValueTest, BaseTypeHasNoTextForm) {
    CKXAxDataType value;
    EXPECT_EQ(13, value.GetTypeId());
    // Starts non-empty so that a Format which left the output untouched would fail the test.
    std::u16string out = u"stale";
    std::u16string format;
    value.Format(out, format);
    EXPECT_EQ(u"", out);
    value.FromString(u"anything");
    EXPECT_EQ(1, value.GetStatus());
}

TEST_F(TypedValueTest, StatusStaysInvalidOnceAConversionFailed) {
    locale();
    CKXAxNumber number;
    std::u16string format = u"#,##0";
    number.Parse(u"1-2", format);
    EXPECT_EQ(1, number.GetStatus());
    EXPECT_EQ(1, number.IsNull());
    // The good text clears the null flag and stores 5, yet the status stays 1 from "1-2": status
    // tells whether any conversion failed, not whether the last one did.
    number.FromString(u"5");
    EXPECT_EQ(1, number.GetStatus());
    EXPECT_EQ(0, number.IsNull());
    EXPECT_DOUBLE_EQ(5.0, number.GetValue());
}

// Only "Y", "y" and "1" give Y. Other non-empty text becomes N without an error, even "true" or "
// Y" with its leading blank, while empty text stays empty.
TEST_F(TypedValueTest, BooleansAcceptEveryText) {
    struct Case {
        const char16_t* input;
        const char16_t* internal;
    };
    const Case cases[] = {
        {u"Y", u"Y"}, {u"y", u"Y"},    {u"1", u"Y"},   {u"N", u"N"},  {u"n", u"N"},
        {u"0", u"N"}, {u"true", u"N"}, {u"Yes", u"N"}, {u" Y", u"N"}, {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.internal, ToDisplay(u"Bool", c.input, u"")) << ToUtf8(c.input);
        EXPECT_FALSE(locale().HasError());
        EXPECT_EQ(c.internal, ToInternal(u"Bool", c.input, u"Y/N")) << ToUtf8(c.input);
        EXPECT_FALSE(locale().HasError());
    }
    CKXAxBool value;
    value.FromString(u"");
    EXPECT_EQ(1, value.IsNull());
    value.FromString(u"n");
    // False and null are distinct: "n" gives value 0 with the null flag cleared.
    EXPECT_EQ(0, value.IsNull());
    EXPECT_EQ(0, value.GetValue());
}

}  // namespace
}  // namespace busdata_test
