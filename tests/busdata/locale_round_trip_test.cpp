// What the client shows, typed back unchanged, is the same value, or it is refused: for each locale of the
// round-trip table and values of every kind generated from a fixed seed, the display form read back gives
// the value shown, and shows the same text again. This is the locale's part; the view tests run the same
// table through a form applet and its business component.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "busdata/axcnv.h"
#include "busdata/axlocale.h"
#include "locale_fixture.h"
#include "platform/base/text.h"
#include "support/round_trip.h"

namespace busdata_test {
namespace {

namespace rt = testsupport::round_trip;
using platform::ToU16;
using platform::ToUtf8;

class LocaleRoundTripTest : public LocaleTest {
protected:
    LocaleRoundTripTest() {
        host.answer = [](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
            if (call.method != u"GetUtcOffset") return std::nullopt;
            const std::optional<int> offset =
                rt::UtcOffset(call.input.at(u"TimeZoneName"), call.input.at(u"bLocal") == u"1",
                              call.input.at(u"TimeStamp"));
            if (!offset) return std::nullopt;
            return MakeSet(u"ResultSet", {{u"UtcOffset", ToU16(*offset)}});
        };
    }

    // The internal form the client's own value writes of a generated one: a double's digits, a phone
    // number without "+1".
    std::u16string Canonical(std::u16string_view type, std::u16string_view internal) {
        const std::unique_ptr<CKXAxDataType> value = locale().CreateDataType(type);
        value->FromString(internal);
        std::u16string text;
        value->ToString(text);
        return text;
    }
};

TEST_F(LocaleRoundTripTest, WhatIsShownReadsBackAsTheSameValueInEveryLocale) {
    constexpr int kValuesPerShape = 100;
    rt::Generator generator;
    SCOPED_TRACE("seed " + std::to_string(generator.Seed()));
    for (const rt::Locale& localeCase : rt::Locales()) {
        SCOPED_TRACE(std::string("the locale ") + localeCase.name);
        data = rt::DataOf(localeCase);
        Load();
        std::vector<rt::Shape> shapes = rt::kCommonShapes;
        shapes.insert(shapes.end(), localeCase.shapes.begin(), localeCase.shapes.end());
        for (const rt::Shape& shape : shapes) {
            const std::u16string type = rt::TypeName(shape.kind);
            for (int i = 0; i < kValuesPerShape; ++i) {
                const rt::Value value = generator.Generate(shape);
                if (value.ambiguous) continue;
                const std::u16string currency = value.currency ? value.currency->code : u"";
                const std::string trace = ToUtf8(type) + " " + ToUtf8(currency) + " " +
                                          ToUtf8(value.internal) + " as \"" + ToUtf8(shape.format) + "\"";
                locale().SetCurrCode(currency);
                const std::u16string shown = ToDisplay(type, value.internal, shape.format);
                if (value.outOfRange) {
                    EXPECT_TRUE(locale().HasError()) << trace << " shows \"" << ToUtf8(shown) << "\"";
                    continue;
                }
                // A UTC value shifted past the first or last year a value holds is refused as well.
                const bool edgeYear = shape.kind == rt::Kind::UtcDateTime &&
                                      (value.internal.find(u"/1753 ") != std::u16string::npos ||
                                       value.internal.find(u"/4712 ") != std::u16string::npos);
                if (locale().HasError() && edgeYear) continue;
                ASSERT_FALSE(locale().HasError()) << trace;
                const std::u16string read = ToInternal(type, shown, shape.format);
                if (locale().HasError() && edgeYear) continue;
                ASSERT_FALSE(locale().HasError()) << trace << " shows \"" << ToUtf8(shown) << "\"";
                EXPECT_EQ(rt::Stored(shape.kind, Canonical(type, value.internal), read), read)
                    << trace << " shows \"" << ToUtf8(shown) << "\"";
                EXPECT_EQ(shown, ToDisplay(type, read, shape.format)) << trace;
                // The calendar hands a day the locale cannot show to its field year first: in no pattern
                // does that read as another day.
                if (shape.kind == rt::Kind::Date || shape.kind == rt::Kind::DateTime) {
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
