// What a form shows, typed back unchanged, is the same value, or it is refused, in every locale of the
// round-trip table: values of every kind generated from a fixed seed are put in a record of a business
// component with a field of each data type, shown by the form applet's control for the field (in the row's
// currency, with the field's own decimals where it has them), and typed back into the control. The form and
// the component show a value alike, and what is typed back is the value stored.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "busdata/axcnv.h"
#include "busdata/axlocale.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/text.h"
#include "support/round_trip.h"
#include "view_fixture.h"

namespace views_test {
namespace {

namespace rt = testsupport::round_trip;
using platform::ToU16;
using webengine::Node;
using webengine::Reply;
using webengine::Request;

// The component's fields of each kind: the number field "Rate" shows three decimals whatever the mask.
struct TypedField {
    const char16_t* name;
    const char16_t* type;
    rt::Kind kind;
    int scale = 0;
};
const TypedField kTypedFields[] = {
    {u"Count", u"integer", rt::Kind::Integer},    {u"Quantity", u"number", rt::Kind::Number},
    {u"Rate", u"number", rt::Kind::Number, 3},    {u"Amount", u"currency", rt::Kind::Currency},
    {u"Born", u"date", rt::Kind::Date},           {u"Seen", u"time", rt::Kind::Time},
    {u"Opened", u"datetime", rt::Kind::DateTime}, {u"Logged", u"utcdatetime", rt::Kind::UtcDateTime},
    {u"Phone", u"phone", rt::Kind::Phone},        {u"Active", u"bool", rt::Kind::Bool},
};

// A form applet over the component of typed fields, in the application of a locale of the table.
class TypedFormTest : public ViewTest {
protected:
    TypedFormTest() {
        engine.OnMethod(u"GetUtcOffset", [](const Request& request) {
            CKXAxPropertySet input;
            EXPECT_TRUE(input.DecodeFromString(request.Form(u"ZORIPS")));
            const std::optional<int> offset = rt::UtcOffset(input.GetPropertyOrEmpty(u"TimeZoneName"),
                                                            input.GetPropertyOrEmpty(u"bLocal") == u"1",
                                                            input.GetPropertyOrEmpty(u"TimeStamp"));
            if (!offset) return Reply::Completed();
            return Reply::Rpc().Add(Node(u"ResultSet").Set(u"UtcOffset", ToU16(*offset)));
        });
    }

    // The component "Account" with its text fields, the currency's code and date fields, and a field of
    // every kind; one record, empty but for its id.
    static CKXAxPropertySet TypedAccount() {
        CKXAxPropertySet fields(u"fl");
        CKXAtlStringArray values;
        auto add = [&](std::u16string_view name, std::u16string_view type, Properties more = {}) {
            CKXAxPropertySet field = Set(u"f", more);
            field.SetProperty(u"n", Cached(name));
            field.SetProperty(u"t", Cached(type));
            fields.AddChild(field);
            values.Add(name == u"Id" ? u"1-A" : u"");
        };
        add(u"Id", u"text");
        add(u"Name", u"text");
        add(u"Code", u"text");
        add(u"ExchDate", u"date");
        for (const TypedField& field : kTypedFields) {
            if (field.kind == rt::Kind::Currency) {
                add(field.name, field.type, {{u"crf", Cached(u"Code|ExchDate")}});
            } else if (field.scale != 0) {
                add(field.name, field.type, {{u"sc", ToU16(field.scale)}});
            } else {
                add(field.name, field.type);
            }
        }
        CKXAxPropertySet records =
            Set(u"rl", {{u"nmr", u"1"}, {u"inrk", u"1"}, {u"atr", u"0"}, {u"crnm", u"1"}});
        records.AddChild(Set(u"r", {{u"v", Encoded(values)}}));
        CKXAxPropertySet account = Set(u"bci", {{u"n", u"Account"}});
        account.SetValue(u"1");
        account.AddChild(Set(u"rfl"));
        account.AddChild(fields);
        account.AddChild(records);
        return account;
    }

    // The form applet "A1", a text control for each typed field named as its field and `more` controls, in
    // a started view whose application has the locale.
    CKXAxApplet& StartForm(const rt::Locale& locale, std::vector<CKXAxPropertySet> more = {}) {
        std::vector<CKXAxPropertySet> controls = std::move(more);
        for (const TypedField& field : kTypedFields) {
            controls.push_back(Set(u"c", {{u"n", Cached(field.name)},
                                          {u"t", Cached(u"JText")},
                                          {u"fn", Cached(field.name)},
                                          {u"sp", u"s_" + std::u16string(field.name)}}));
        }
        CKXAxPropertySet view = ViewInfo();
        view.AddChild(NewApplet(u"A1", u"v1", {{u"ied", u"1"}}, {ControlsOf(controls)}));
        const CKXAxPropertySet account = TypedAccount();
        Start(&view, &account);
        CKXAxPropertySet newLocale(u"nl");
        CKXAxPropertySet localeInfo = rt::DataOf(locale).ToObjectInfo();
        localeInfo.AddChild(Set(u"GetLocalString"));
        newLocale.AddChild(localeInfo);
        CKXAxPropertySet info(u"api");
        info.AddChild(newLocale);
        app->ProcessObjectInfo(info);
        EXPECT_EQ(S_OK, app->GetLocale(m_locale.Receive()));
        (void)TakeRequests();
        return Applet(u"A1");
    }

    bool LocaleFailed() {
        int32_t failed = 0;
        return SUCCEEDED(m_locale->HasErrorMsg(&failed)) && failed != 0;
    }

    // The internal form the client's own value writes of a generated one.
    static std::u16string Canonical(std::u16string_view type, std::u16string_view internal,
                                    std::u16string_view currency) {
        CKXAxLocale* locale = CKXAxLocale::GetCurrent();
        const AxLocaleCurrencyScope scope(locale);
        locale->SetCurrCode(currency);
        const std::unique_ptr<CKXAxDataType> value = locale->CreateDataType(type);
        value->FromString(internal);
        std::u16string text;
        value->ToString(text);
        return text;
    }

    platform::ComPtr<IAxLocale> m_locale;
};

// A control that composes its text from fields shows each as the form shows the field: in its row's
// currency and with the field's own decimals.
TEST_F(TypedFormTest, AComposedTextShowsItsFieldsAsTheFormDoes) {
    CKXAxPropertySet composed = Set(u"c", {{u"n", Cached(u"Name")}, {u"t", Cached(u"PlainText")}});
    composed.SetProperty(u"cmg", u"%a at %r");
    composed.AddChild(Set(u"mvs", {{u"a", u"Amount"}, {u"r", u"Rate"}}));
    CKXAxApplet& applet = StartForm(rt::Locales()[0], {composed});
    ASSERT_TRUE(Account().SetActiveRecordValue(u"Code", u"JPY"));
    ASSERT_TRUE(Account().SetActiveRecordValue(u"Amount", u"1234.5"));
    ASSERT_TRUE(Account().SetActiveRecordValue(u"Rate", u"2.5"));
    std::u16string text;
    applet.GetControlValue(applet.GetControl(u"Name"), true, text);
    EXPECT_EQ(u"\u00A51,235 at 2.500", text);
}

// A control that names a currency field of its own shows the amount in that field's currency, and what the
// user types into it is read in that currency too; where that field holds no code, the row's currency goes
// for both.
TEST_F(TypedFormTest, AnAmountTypedIntoAControlOfItsOwnCurrencyIsReadInThatCurrency) {
    // "Name" holds the control's currency code; the row's is "Code".
    CKXAxPropertySet own = Set(u"c", {{u"n", Cached(u"Name")},
                                      {u"t", Cached(u"JText")},
                                      {u"fn", Cached(u"Amount")},
                                      {u"crf", Cached(u"Name|")},
                                      {u"sp", u"s_Name"}});
    CKXAxApplet& applet = StartForm(rt::Locales()[0], {own});
    CKXAxControl* control = applet.GetControl(u"Name");
    ASSERT_NE(nullptr, control);
    struct Case {
        const char16_t* ownCode;
        const char16_t* typed;
        const char16_t* shown;  // again, once read
        const char16_t* stored;
    };
    const Case cases[] = {
        {u"JPY", u"\u00A51,500", u"\u00A51,500", u"1500"},
        {u"XC3", u"\u00A42,500.125", u"\u00A42,500.125", u"2500.125"},
        {u"", u"$3,000.25", u"$3,000.25", u"3000.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.typed));
        ASSERT_TRUE(Account().SetActiveRecordValue(u"Code", u"USD"));
        ASSERT_TRUE(Account().SetActiveRecordValue(u"Name", c.ownCode));
        ASSERT_TRUE(Account().SetActiveRecordValue(u"Amount", u"1234"));
        ASSERT_TRUE(applet.SetControlValue(control, c.typed));
        EXPECT_EQ(c.stored, Account().GetFieldValue(u"Amount"));
        std::u16string shown;
        applet.GetControlValue(control, true, shown);
        EXPECT_EQ(c.shown, shown);
    }
}

class AppletRoundTripTest : public TypedFormTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(AppletRoundTripTest, WhatTheFormShowsReadsBackAsTheSameValue) {
    constexpr int kValuesPerShape = 12;
    const rt::Locale& localeCase = rt::Locales()[GetParam()];
    CKXAxApplet& applet = StartForm(localeCase);
    CKXAxBusComp& account = Account();
    rt::Generator generator;
    SCOPED_TRACE("seed " + std::to_string(generator.Seed()));
    std::vector<rt::Shape> shapes = rt::kCommonShapes;
    shapes.insert(shapes.end(), localeCase.shapes.begin(), localeCase.shapes.end());
    for (const TypedField& field : kTypedFields) {
        CKXAxControl* control = applet.GetControl(field.name);
        ASSERT_NE(nullptr, control);
        const std::u16string type = rt::TypeName(field.kind);
        for (rt::Shape shape : shapes) {
            const bool numeric = field.kind == rt::Kind::Number && shape.kind == rt::Kind::Percent;
            if (shape.kind != field.kind && !numeric) continue;
            // The field's own decimals, wherever the mask has a point.
            if (field.scale != 0 && std::u16string_view(shape.format).find(u'.') != std::u16string_view::npos)
                shape.decimals = field.scale;
            control->m_displayFormat = shape.format;
            for (int i = 0; i < kValuesPerShape; ++i) {
                const rt::Value value = generator.Generate(shape);
                if (value.ambiguous) continue;
                const std::u16string currency = value.currency ? value.currency->code : u"";
                const std::string trace = Utf8(field.name) + " " + Utf8(currency) + " " +
                                          Utf8(value.internal) + " as \"" + Utf8(shape.format) + "\"";
                ASSERT_TRUE(account.SetActiveRecordValue(u"Code", currency));
                ASSERT_TRUE(account.SetActiveRecordValue(field.name, value.internal));
                std::u16string shown;
                applet.GetControlValue(control, true, shown);
                const bool failed = LocaleFailed();
                // The component shows the field alike, with its decimals and in its row's currency.
                std::u16string byComponent;
                EXPECT_EQ(!failed, account.GetFormattedValue(field.name, shape.format, byComponent)) << trace;
                EXPECT_EQ(shown, byComponent) << trace;
                if (value.outOfRange) {
                    EXPECT_TRUE(failed) << trace << " shows \"" << Utf8(shown) << "\"";
                    continue;
                }
                // A UTC value shifted past the first or last year a value holds is refused as well.
                const bool edgeYear = field.kind == rt::Kind::UtcDateTime &&
                                      (value.internal.find(u"/1753 ") != std::u16string::npos ||
                                       value.internal.find(u"/4712 ") != std::u16string::npos);
                if (failed && edgeYear) continue;
                ASSERT_FALSE(failed) << trace;
                const bool typed = applet.SetControlValue(control, shown);
                if (!typed && edgeYear) continue;
                ASSERT_TRUE(typed) << trace << " shows \"" << Utf8(shown) << "\"";
                const std::u16string read = account.GetFieldValue(field.name);
                EXPECT_EQ(rt::Stored(field.kind, Canonical(type, value.internal, currency), read), read)
                    << trace << " shows \"" << Utf8(shown) << "\"";
                std::u16string again;
                applet.GetControlValue(control, true, again);
                EXPECT_EQ(shown, again) << trace;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLocale, AppletRoundTripTest, ::testing::Range<size_t>(0, rt::Locales().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char c : std::string(rt::Locales()[info.param].name)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace views_test
