// The locale as page script and native controls reach it: created by CLSID, called through IDispatch by
// name.
#include <gtest/gtest.h>

#include <string>

#include "busdata/axcurrdata.h"
#include "busdata/axlocale.h"
#include "foundation/typelib/iaxlocale.h"
#include "locale_fixture.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"

namespace busdata_test {
namespace {

// Creates the locale by its CLSID, attaches a fake host and test data through the internal
// interface, then calls it by method name as script does. Registration has to come before
// creation, and the clock is already replaced by then. Call checks the status of a late-bound
// call, and Text and Number build on it to check the type of the result as well. The tests reach
// one locale by three routes: script for late-bound calls, face for direct interface calls and
// object for set-up.
class LocaleScriptTest : public ::testing::Test {
protected:
    LocaleScriptTest() : scopedClock(clock) {
        busdata::RegisterLocaleClasses();
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_AxLocale, IAxLocale::kIid,
                                         reinterpret_cast<void**>(face.Receive())));
        // The application's side: the object behind the interface, given the application and object info.
        platform::ComPtr<IKXLocaleInternal> internal;
        EXPECT_EQ(S_OK, face.As(&internal));
        EXPECT_EQ(S_OK, internal->GetLocaleObject(&object));
        object->SetHost(&host);
        host.leadingZeroCountries = {u"+49"};
        host.answers[u"GetUtcOffset"] = MakeSet(u"ResultSet", {{u"UtcOffset", u"60"}});
        // From here on the locale counts as loaded, which LocalTextsAndLoading relies on.
        object->ProcessObjectInfo(data.ToObjectInfo());
        script = platform::ComPtr<IDispatch>(face.Get());
    }
    // The class registry is a single shared instance, so classes left registered would still be
    // there for the tests that follow.
    ~LocaleScriptTest() override {
        platform::ClassRegistry::Instance().Unregister(CLSID_AxLocale);
        platform::ClassRegistry::Instance().Unregister(CLSID_AxCurrData);
    }

    // Calls the method by name and answers its result.
    VARIANT Call(std::u16string_view name, std::initializer_list<VARIANT> args, HRESULT expected = S_OK) {
        VARIANT result;
        EXPECT_EQ(expected, platform::InvokeByName(script.Get(), name, args, &result))
            << platform::ToUtf8(name);
        return result;
    }
    std::u16string Text(std::u16string_view name, std::initializer_list<VARIANT> args) {
        VARIANT result = Call(name, args);
        EXPECT_EQ(VT_BSTR, result.vt()) << platform::ToUtf8(name);
        return result.bstrVal().Text();
    }
    // Flags are read this way too: HasErrorMsg answers 1 as a 32-bit integer, not as VARIANT_TRUE,
    // which is -1.
    int32_t Number(std::u16string_view name, std::initializer_list<VARIANT> args) {
        VARIANT result = Call(name, args);
        EXPECT_EQ(VT_I4, result.vt()) << platform::ToUtf8(name);
        return result.lVal();
    }

    // Member order matters. The clock must exist before scopedClock takes it, and because members
    // are destroyed in reverse, script and face let go of the locale while the host it points to
    // is still alive.
    platform::FakeClock clock{kNowMs, 0};
    platform::ScopedClock scopedClock;
    FakeLocaleHost host;
    LocaleData data;
    platform::ComPtr<IAxLocale> face;
    platform::ComPtr<IDispatch> script;
    CKXAxLocale* object = nullptr;
};

TEST_F(LocaleScriptTest, ConvertsAndReportsErrors) {
    EXPECT_EQ(u"1,234.50",
              Text(u"StringToFormatted", {VARIANT(u"Number"), VARIANT(u"1234.5"), VARIANT(u"#,##0.00")}));
    EXPECT_EQ(0, Number(u"HasErrorMsg", {}));
    EXPECT_EQ(u"OK", Text(u"GetErrorCode", {}));

    // There is no month 31, so the conversion fails, yet the call itself still returns S_OK.
    // Script has to ask HasErrorMsg and GetErrorCode to learn of it.
    EXPECT_EQ(u"", Text(u"FormattedToString", {VARIANT(u"Date"), VARIANT(u"31/31/2004"), VARIANT(u"")}));
    EXPECT_EQ(1, Number(u"HasErrorMsg", {}));
    EXPECT_EQ(u"LocaleErrFormattedToString", Text(u"GetErrorCode", {}));

    // The second argument describes the input and the third the output. Single digits are accepted
    // for MM and DD and padded on the way out, so 3/5/2004 becomes 2004-03-05.
    EXPECT_EQ(u"2004-03-05", Text(u"GetStringFromDateTime",
                                  {VARIANT(u"3/5/2004"), VARIANT(u"MM/DD/YYYY"), VARIANT(u"YYYY-MM-DD")}));
    // Numbers from script arrive as numbers, not texts.
    EXPECT_EQ(u"12", Text(u"StringToFormatted", {VARIANT(u"Integer"), VARIANT(int32_t{12}), VARIANT(u"0")}));
}

TEST_F(LocaleScriptTest, CurrencySettingsApplyToLaterConversions) {
    // The code stays set on the locale, and the '$' of a mask stands for the symbol of that
    // currency, so the next conversion shows a euro sign.
    Call(u"SetCurrencyCode", {VARIANT(u"EUR")});
    Call(u"SetExchDate", {VARIANT(u"01/02/2020")});
    EXPECT_EQ(u"\u20AC1.50",
              Text(u"StringToFormatted", {VARIANT(u"Currency"), VARIANT(u"1.5"), VARIANT(u"$0.00")}));
    // A scale above zero overrides the decimals of the mask: 1.5 with "0.00" shows three of them,
    // 1.500.
    Call(u"SetScale", {VARIANT(int32_t{3})});
    EXPECT_EQ(3, Number(u"GetScale", {}));
    EXPECT_EQ(u"1.500", Text(u"StringToFormatted", {VARIANT(u"Number"), VARIANT(u"1.5"), VARIANT(u"0.00")}));
    // Zero doesn't mean "no decimals"; it gives the decision back to the mask, so the same value
    // shows as 1.50 again.
    Call(u"SetScale", {VARIANT(int32_t{0})});
    EXPECT_EQ(u"1.50", Text(u"StringToFormatted", {VARIANT(u"Number"), VARIANT(u"1.5"), VARIANT(u"0.00")}));
}

TEST_F(LocaleScriptTest, AnswersLocaleData) {
    // Profile entry 12 is the decimal symbol of numbers, the same one GetDispNumberDecimal answers
    // below.
    EXPECT_EQ(u".", Text(u"GetProfile", {VARIANT(int32_t{12})}));
    EXPECT_EQ(u",", Text(u"GetDispNumberSeparator", {}));
    EXPECT_EQ(u".", Text(u"GetDispNumberDecimal", {}));
    EXPECT_EQ(2, Number(u"GetDispNumberScale", {}));
    EXPECT_EQ(u",", Text(u"GetDispCurrencySeparator", {}));
    EXPECT_EQ(u".", Text(u"GetDispCurrencyDecimal", {}));
    EXPECT_EQ(u"/", Text(u"GetDispDateSeparator", {}));
    EXPECT_EQ(u":", Text(u"GetDispTimeSeparator", {}));
    EXPECT_EQ(u"AM", Text(u"GetDispTimeAM", {}));
    EXPECT_EQ(u"PM", Text(u"GetDispTimePM", {}));
    EXPECT_EQ(u"MM/DD/YYYY", Text(u"GetDateFormat", {}));
    EXPECT_EQ(u"hh:mm:ss p", Text(u"GetTimeFormat", {}));
    EXPECT_EQ(u"USD", Text(u"GetFuncCurrCode", {}));
    EXPECT_FALSE(Text(u"GetCurrencyList", {}).empty());

    // Optional arguments left out: the long names.
    EXPECT_EQ(u"Sunday", Text(u"GetDayOfWeek", {VARIANT(int16_t{0})}));
    EXPECT_EQ(u"Sun", Text(u"GetDayOfWeek", {VARIANT(int16_t{0}), VARIANT(int32_t{AX_DAYTYPE_SHORT})}));
    // The day number may arrive as a 16-bit or a 32-bit integer; script doesn't choose the width.
    EXPECT_EQ(u"Su", Text(u"GetDayOfWeek", {VARIANT(int32_t{0}), VARIANT(int32_t{AX_DAYTYPE_SUP_SHORT})}));
    // Months count from one, so 3 is March, whereas days count from zero with Sunday first.
    EXPECT_EQ(u"March", Text(u"GetMonth", {VARIANT(int16_t{3})}));
    EXPECT_EQ(u"Mar", Text(u"GetMonth", {VARIANT(int16_t{3}), VARIANT(VARIANT_TRUE)}));

    EXPECT_EQ(60, Number(u"GetUtcOffset",
                         {VARIANT(u"Zone A"), VARIANT(int32_t{0}), VARIANT(u"03/05/2004 09:00:00")}));
    EXPECT_EQ(u"0", host.CallsOf(u"GetUtcOffset").back().input.at(u"bLocal"));
    host.answers.erase(u"GetUtcOffset");  // no offset is no success
    // The failure has to travel in the HRESULT, because an offset of 0 is a valid answer and
    // couldn't be told from a missing one.
    Call(u"GetUtcOffset", {VARIANT(u"Zone A"), VARIANT(int32_t{0}), VARIANT(u"03/05/2004 09:00:00")}, E_FAIL);

    EXPECT_EQ(1, Number(u"IsPhoneLeadingZeroAllowed", {VARIANT(u"+49")}));
    // The plus sign is part of the match here: the host was given "+49", and "49" doesn't find it.
    EXPECT_EQ(0, Number(u"IsPhoneLeadingZeroAllowed", {VARIANT(u"49")}));
}

TEST_F(LocaleScriptTest, CurrencyDataObjects) {
    VARIANT usd = Call(u"GetCurrency", {VARIANT(u"USD")});
    ASSERT_EQ(VT_DISPATCH, usd.vt());
    VARIANT symbol;
    EXPECT_EQ(S_OK, platform::InvokeByName(usd.pdispVal(), u"GetSymbol", {}, &symbol));
    EXPECT_EQ(u"$", symbol.bstrVal().Text());
    VARIANT decimals;
    EXPECT_EQ(S_OK, platform::InvokeByName(usd.pdispVal(), u"GetDecimal", {}, &decimals));
    EXPECT_EQ(2, decimals.lVal());

    // An unknown code fails the call instead of handing out a currency object without data.
    Call(u"GetCurrency", {VARIANT(u"ZZZ")}, E_POINTER);

    platform::ComPtr<AxCurrData> data;
    ASSERT_EQ(S_OK, AxCurrData::Create(&data));
    // Filled beforehand so that the check can tell an out parameter set to null from one left
    // untouched.
    BSTR text(u"stale");
    EXPECT_EQ(S_OK, data->GetSymbol(&text));
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(E_POINTER, data->GetSymbol(nullptr));
    EXPECT_EQ(E_POINTER, data->GetDecimal(nullptr));
}

TEST_F(LocaleScriptTest, LocalTextsAndLoading) {
    object->AddLocalString(u"IDS_CLIENT_WARNING", u"Warning");
    EXPECT_EQ(u"Warning", Text(u"GetLocalString", {VARIANT(u"IDS_CLIENT_WARNING")}));
    // The locale is loaded: a locale text from the page changes nothing.
    Call(u"InitLocale", {VARIANT(u"")});
    Call(u"PreLoadLocale", {});
    // No call reached the host, so a locale that is already loaded doesn't ask for its data again.
    EXPECT_TRUE(host.CallsOf(u"PreLoadLocale").empty());
    EXPECT_EQ(u"MM/DD/YYYY", Text(u"GetDateFormat", {}));
}

TEST_F(LocaleScriptTest, DispatchFollowsTheTypeLibrary) {
    struct Member {
        const char16_t* name;
        DISPID dispid;
    };
    // Callers may keep these numbers instead of looking names up each time, so they have to stay
    // fixed. The lower-case getdayofweek checks that lookup ignores case.
    const Member members[] = {{u"PreLoadLocale", 0x1},   {u"GetMonth", 0x5},
                              {u"GetTimeZoneList", 0x7}, {u"GetFuncCurrCode", 0x18},
                              {u"HasErrorMsg", 0x20},    {u"InitLocale", 0x22},
                              {u"getdayofweek", 0x23},   {u"IsPhoneLeadingZeroAllowed", 0x24}};
    for (const Member& m : members) {
        DISPID dispid = 0;
        EXPECT_EQ(S_OK, platform::GetDispId(script.Get(), m.name, &dispid)) << platform::ToUtf8(m.name);
        EXPECT_EQ(m.dispid, dispid) << platform::ToUtf8(m.name);
    }
    DISPID unknown = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, platform::GetDispId(script.Get(), u"GetLocale", &unknown));
    // A missing required argument is refused with a dispatch error, while the direct calls below
    // get E_POINTER for a null out pointer.
    Call(u"GetProfile", {}, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(E_POINTER, face->GetProfile(12, nullptr));
    EXPECT_EQ(E_POINTER, face->HasErrorMsg(nullptr));
    EXPECT_EQ(E_POINTER, face->GetCurrency(BSTR(u"USD"), nullptr));
}

}  // namespace
}  // namespace busdata_test
