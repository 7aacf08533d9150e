#include "busdata/axlocale.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "busdata/axdatetime.h"
#include "foundation/ccf/ccfdbgp.h"
#include "locale_fixture.h"
#include "platform/base/text.h"
#include "platform/com/script_object.h"

namespace busdata_test {
namespace {

using platform::ToUtf8;

// A locale attached to the fake application but not loaded: everything it knows comes from the service.
class UnloadedLocaleTest : public LocaleTest {
protected:
    UnloadedLocaleTest() { Renew(); }
    // A new unloaded locale in place of the last.
    void Renew() {
        fresh.Reset();
        EXPECT_EQ(S_OK, CKXAxLocale::Create(&fresh));
        fresh->SetHost(&host);
    }
    // The fixture's locale without the child of this type.
    CKXAxPropertySet InfoWithout(std::u16string_view type) const {
        CKXAxPropertySet set = data.ToObjectInfo();
        set.RemoveChild(set.FindChildByType(type, 0));
        return set;
    }
    std::u16string EncodedLocale() {
        std::u16string text;
        EXPECT_TRUE(data.ToObjectInfo().EncodeAsString(text, false));
        return text;
    }

    platform::ComPtr<CKXAxLocale> fresh;
};

TEST_F(UnloadedLocaleTest, NewestLocaleIsTheCurrentOne) {
    EXPECT_EQ(fresh.Get(), CKXAxLocale::GetCurrent());
    platform::ComPtr<CKXAxLocale> second;
    ASSERT_EQ(S_OK, CKXAxLocale::Create(&second));
    EXPECT_EQ(second.Get(), g_pCurrentLocale);
    // Typed values never reach a locale that is gone.
    second.Reset();
    EXPECT_EQ(nullptr, g_pCurrentLocale);
}

TEST_F(UnloadedLocaleTest, ObjectInfoMustBeALocaleInfo) {
    const int before = ccf::GetAssertFailureCount();
    CKXAxPropertySet info = data.ToObjectInfo();
    info.SetType(u"nl");
    fresh->ProcessObjectInfo(info);
    EXPECT_EQ(1, ccf::GetAssertFailureCount() - before);
    EXPECT_TRUE(fresh->NeedsLoad());
}

TEST_F(UnloadedLocaleTest, InitLocaleLoadsOnlyAnUnloadedLocale) {
    data.profile[12] = u",";
    EXPECT_EQ(S_OK, fresh->InitLocale(BSTR(EncodedLocale())));
    EXPECT_FALSE(fresh->NeedsLoad());
    EXPECT_EQ(u",", fresh->GetNumberDecimal());

    data.profile[12] = u";";
    fresh->InitLocale(BSTR(EncodedLocale()));
    EXPECT_EQ(u",", fresh->GetNumberDecimal());

    // Object info loads again whenever it comes.
    data.profile[12] = u".";
    fresh->ProcessObjectInfo(data.ToObjectInfo());
    EXPECT_EQ(u".", fresh->GetNumberDecimal());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(UnloadedLocaleTest, UndecodableLocaleTextLeavesTheLocaleUnloaded) {
    fresh->InitLocale(BSTR(u"@0*0*9*broken"));
    EXPECT_TRUE(fresh->NeedsLoad());
    fresh->PreLoadLocale();
    EXPECT_EQ(1u, host.CallsOf(u"PreLoadLocale").size());
}

TEST_F(UnloadedLocaleTest, ConversionsPreloadTheLocaleOnce) {
    host.answers[u"PreLoadLocale"] = data.ToObjectInfo();
    EXPECT_EQ(u"1,234.5", fresh->ConvertStringToFormatted(u"Number", u"1234.5", u""));
    EXPECT_EQ(u"12/31/2004", fresh->ConvertFormattedToString(u"Date", u"12/31/2004", u""));
    EXPECT_FALSE(fresh->NeedsLoad());
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(CKXAxLocale::kServiceName, host.calls[0].service);
    EXPECT_EQ(u"false", host.calls[0].input.at(u"ZORJI"));
}

TEST_F(UnloadedLocaleTest, UnansweredPreloadIsAskedAgainAfterAnotherReply) {
    fresh->ConvertStringToFormatted(u"Bool", u"Y", u"");
    fresh->ConvertStringToFormatted(u"Bool", u"Y", u"");
    EXPECT_EQ(1u, host.CallsOf(u"PreLoadLocale").size());
    EXPECT_TRUE(fresh->NeedsLoad());
    EXPECT_EQ(u"OK", fresh->GetLastErrorCode());
    host.replyMark = u"1";
    fresh->ConvertStringToFormatted(u"Bool", u"Y", u"");
    EXPECT_EQ(2u, host.CallsOf(u"PreLoadLocale").size());
}

TEST_F(UnloadedLocaleTest, MissingDataIsFetchedOnFirstUseAndKept) {
    host.answers[u"Profile"] = MakeSet(u"Profile", {{u"12", u","}, {u"10", u"3"}});
    EXPECT_EQ(u",", fresh->GetProfileValue(12));
    EXPECT_EQ(3, fresh->GetNumberScale());
    EXPECT_EQ(u"", fresh->GetProfileValue(99));
    EXPECT_EQ(1u, host.CallsOf(u"Profile").size());

    // A method answered with nothing is asked again only after another reply.
    EXPECT_EQ(u"", fresh->GetDayName(0, 0));
    EXPECT_EQ(u"", fresh->GetDayName(0, 0));
    EXPECT_EQ(1u, host.CallsOf(u"DayOfWeek").size());
    host.replyMark = u"1";
    EXPECT_EQ(u"", fresh->GetDayName(0, 0));
    EXPECT_EQ(2u, host.CallsOf(u"DayOfWeek").size());
}

// Every kind of data the service gives on demand, read over and over between two replies while it answers
// nothing, or nothing the locale can use: asked once per reply, whoever reads it.
TEST_F(UnloadedLocaleTest, DataTheServiceDoesNotGiveIsAskedForOncePerReply) {
    const struct {
        const char16_t* method;
        std::function<void()> read;
    } readers[] = {
        {u"PreLoadLocale", [&] { fresh->ConvertStringToFormatted(u"Number", u"1", u""); }},
        {u"Profile", [&] { fresh->GetProfileValue(12); }},
        {u"DayOfWeek", [&] { fresh->GetDayName(1, 0); }},
        {u"Month", [&] { fresh->GetMonthName(1, false); }},
        {u"GetPhoneFormats",
         [&] {
             std::u16string country, format;
             fresh->FindPhoneFormat(u"+1555", country, format);
         }},
        {u"GetCurrencyData", [&] { fresh->GetCurrencyListText(); }},
        {u"GetLocalString", [&] { fresh->LookupLocalString(u"IDS_CLIENT_CANCEL"); }},
        {u"GetTimeZoneList", [&] { fresh->GetTimeZoneListText(); }},
        {u"GetTimeZoneName", [&] { fresh->GetTimeZoneNameText(); }},
        {u"GetUtcOffset", [&] { fresh->QueryUtcOffset(u"Zone A", true, u"03/05/2004 09:00:00"); }},
    };
    for (const bool emptyAnswer : {false, true}) {
        SCOPED_TRACE(emptyAnswer ? "an empty answer" : "no answer");
        Renew();
        host.calls.clear();
        host.answer = [&](const FakeLocaleHost::Call&) -> std::optional<CKXAxPropertySet> {
            if (emptyAnswer) return MakeSet(u"ResultSet", {});
            return std::nullopt;
        };
        for (const char16_t* replyMark : {u"1", u"2"}) {
            host.replyMark = replyMark;
            for (int use = 0; use < 3; ++use) {
                for (const auto& reader : readers)
                    reader.read();
            }
        }
        for (const auto& reader : readers)
            EXPECT_EQ(2u, host.CallsOf(reader.method).size()) << ToUtf8(reader.method);
    }
}

// A question asked while another is out (the reply that brings the currency list redraws a time shown in
// another zone, which asks for the user's offset) is no new reply for either: twenty amounts ask each once.
TEST_F(UnloadedLocaleTest, AQuestionAskedInsideAnothersReplyIsAskedOncePerReply) {
    int replies = 0;
    host.answer = [&](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
        // Every reply of the web engine moves its mark on.
        host.replyMark = platform::ToU16(++replies);
        if (call.method == u"GetCurrencyData")
            fresh->ConvertStringToFormatted(u"UtcDateTime", u"06/15/2024 10:20:30",
                                            u"MM/DD/YYYY HH:mm[Zone A]");
        return std::nullopt;
    };
    fresh->ProcessObjectInfo(InfoWithout(u"GetCurrencyData"));
    fresh->SetCurrCode(u"USD");
    for (int amount = 0; amount < 20; ++amount)
        EXPECT_EQ(u"1,234.50", fresh->ConvertStringToFormatted(u"Currency", u"1234.5", u""));
    EXPECT_EQ(1u, host.CallsOf(u"GetCurrencyData").size());
    EXPECT_EQ(1u, host.CallsOf(u"GetUtcOffset").size());
}

// A conversion's outcome is its own: one that a reply runs on the way (a notification shows another field,
// whose value fails) neither blanks the amount shown nor refuses the amount typed.
TEST_F(UnloadedLocaleTest, AConversionsOutcomeIsItsOwn) {
    const struct {
        const char* road;
        std::function<std::u16string()> convert;
        const char16_t* expected;
    } cases[] = {
        {"shown", [&] { return fresh->ConvertStringToFormatted(u"Currency", u"99", u""); }, u"$99.00"},
        {"typed", [&] { return fresh->ConvertFormattedToString(u"Currency", u"$99.00", u""); }, u"99"},
    };
    host.answer = [&](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
        if (call.method != u"GetCurrencyData") return std::nullopt;
        fresh->ConvertStringToFormatted(u"Integer", u"9999999999", u"0");
        EXPECT_TRUE(fresh->HasError());
        CKXAxPropertySet list = LocaleData().currencies;
        list.SetType(u"ResultSet");
        return list;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        Renew();
        fresh->ProcessObjectInfo(InfoWithout(u"GetCurrencyData"));
        fresh->SetCurrCode(u"USD");
        EXPECT_EQ(c.expected, c.convert());
        EXPECT_FALSE(fresh->HasError());
        EXPECT_EQ(u"OK", fresh->GetLastErrorCode());
    }
}

// Object info that a question's reply brings is the locale's: the answer does not undo it, and a German
// user's "1.234" is a thousand and more.
TEST_F(UnloadedLocaleTest, DataThatArrivesWhileItIsAskedForIsKept) {
    LocaleData us;
    CKXAxPropertySet usLocale = us.ToObjectInfo();
    usLocale.SetType(u"ResultSet");
    data.profile[11] = u".";
    data.profile[12] = u",";
    const struct {
        const char16_t* method;
        std::optional<CKXAxPropertySet> answer;
    } cases[] = {{u"Profile", std::nullopt}, {u"PreLoadLocale", usLocale}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.method));
        Renew();
        host.answer = [&](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
            if (call.method != c.method) return std::nullopt;
            fresh->ProcessObjectInfo(data.ToObjectInfo());
            return c.answer;
        };
        if (c.method == std::u16string_view(u"Profile")) fresh->ProcessObjectInfo(InfoWithout(u"Profile"));
        EXPECT_EQ(u"1234", fresh->ConvertFormattedToString(u"Number", u"1.234", u"#,##0.###"));
        EXPECT_EQ(1u, host.CallsOf(c.method).size());
    }
}

// With no profile in the object info and none from the service, values show in the default profile, and
// five amounts ask for it once rather than at every read.
TEST_F(UnloadedLocaleTest, WithoutAProfileValuesShowInTheDefaultOne) {
    LocaleData info;
    info.profile.clear();
    CKXAxPropertySet set = info.ToObjectInfo();
    set.RemoveChild(set.FindChildByType(u"Profile", 0));
    fresh->ProcessObjectInfo(set);
    for (const char16_t* amount : {u"1234.5", u"2", u"-30", u"0.25", u"1000000"})
        EXPECT_FALSE(fresh->ConvertStringToFormatted(u"Currency", amount, u"").empty()) << ToUtf8(amount);
    EXPECT_EQ(u"1,234.50", fresh->ConvertStringToFormatted(u"Currency", u"1234.5", u""));
    EXPECT_EQ(u"03/05/2004", fresh->ConvertStringToFormatted(u"Date", u"03/05/2004", u""));
    EXPECT_EQ(u"1234.5", fresh->ConvertFormattedToString(u"Number", u"1,234.5", u""));
    EXPECT_EQ(u"MM/DD/YYYY", fresh->GetDateFormatString());
    EXPECT_EQ(1u, host.CallsOf(u"Profile").size());

    // The profile the service gives after another reply takes over, its date format too.
    host.replyMark = u"1";
    host.answers[u"Profile"] =
        MakeSet(u"Profile", {{u"3", u"DD.MM.YYYY"}, {u"6", u"#,##0.00 $"}, {u"21", u"."}, {u"22", u","}});
    EXPECT_EQ(u"1.234,50 ", fresh->ConvertStringToFormatted(u"Currency", u"1234.5", u""));
    EXPECT_EQ(u"DD.MM.YYYY", fresh->GetDateFormatString());
    EXPECT_EQ(2u, host.CallsOf(u"Profile").size());
}

// A reply that the service's request brings may read the same data again while it is applied (a
// notification redraws a currency field, which asks for the currency list): that read is not asked, so
// the requests do not nest without end.
TEST_F(UnloadedLocaleTest, DataIsNotAskedForAgainWhileItsRequestIsOut) {
    int depth = 0;
    std::u16string nestedList = u"unread";
    host.answer = [&](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
        if (call.method != u"GetCurrencyData") return std::nullopt;
        // The fake stops nesting by itself, so that a locale that asks again fails here rather than
        // overflowing the stack.
        if (++depth < 4) {
            nestedList = fresh->GetCurrencyListText();
            EXPECT_EQ(nullptr, fresh->GetCurrencyData(u"USD"));
        }
        CKXAxPropertySet list = LocaleData().currencies;
        list.SetType(u"ResultSet");
        return list;
    };
    CKXAxPropertySet set = data.ToObjectInfo();
    set.RemoveChild(set.FindChildByType(u"GetCurrencyData", 0));
    fresh->ProcessObjectInfo(set);
    ASSERT_NE(nullptr, fresh->GetCurrencyData(u"USD"));
    EXPECT_EQ(1u, host.CallsOf(u"GetCurrencyData").size());
    EXPECT_EQ(u"", nestedList);
    EXPECT_FALSE(fresh->GetCurrencyListText().empty());
}

TEST_F(UnloadedLocaleTest, WithoutApplicationValuesShowInTheDefaultProfile) {
    fresh->SetHost(nullptr);
    EXPECT_EQ(u".", fresh->GetProfileValue(12));
    EXPECT_EQ(2, fresh->GetNumberScale());
    EXPECT_EQ(nullptr, fresh->GetCurrencyData(u"USD"));
    EXPECT_EQ(std::nullopt, fresh->QueryUtcOffset(u"", true, u""));
    EXPECT_EQ(u"12", fresh->ConvertStringToFormatted(u"Number", u"12", u"0"));
}

class LocaleLookupTest : public LocaleTest {};

TEST_F(LocaleLookupTest, ProfileEntriesAndNames) {
    CKXAxLocale& l = locale();
    EXPECT_EQ(u"/", l.GetDateSeparator());
    EXPECT_EQ(u":", l.GetTimeSeparator());
    EXPECT_EQ(u".", l.GetNumberDecimal());
    EXPECT_EQ(u",", l.GetNumberSeparator());
    EXPECT_EQ(u".", l.GetCurrencyDecimal());
    EXPECT_EQ(u",", l.GetCurrencySeparator());
    EXPECT_EQ(u"AM", l.GetTimeAM());
    EXPECT_EQ(u"PM", l.GetTimePM());
    EXPECT_EQ(u"", l.GetProfileValue(7));
    EXPECT_EQ(u"Sun", l.GetDayName(0, 1));
    EXPECT_EQ(u"Sa", l.GetDayName(6, 2));
    EXPECT_EQ(u"Wednesday", l.GetDayName(3, 0));
    EXPECT_EQ(u"", l.GetDayName(7, 0));
    EXPECT_EQ(u"Mar", l.GetMonthName(3, true));
    EXPECT_EQ(u"December", l.GetMonthName(12, false));
    EXPECT_EQ(2, l.GetNumberScale());
}

TEST_F(LocaleLookupTest, NumberScaleDefaultsToTwo) {
    data.profile[10] = u"";
    EXPECT_EQ(2, Load().GetNumberScale());
    data.profile[10] = u"4";
    EXPECT_EQ(4, Load().GetNumberScale());
}

TEST_F(LocaleLookupTest, DateAndTimeFormatsAreComputedOnce) {
    EXPECT_EQ(u"MM/DD/YYYY", locale().GetDateFormatString());
    EXPECT_EQ(u"hh:mm:ss p", locale().GetTimeFormatString());
    data.profile[3] = u"DD.MM.YYYY";
    locale().ProcessObjectInfo(data.ToObjectInfo());
    EXPECT_EQ(u"MM/DD/YYYY", locale().GetDateFormatString());
}

TEST_F(LocaleLookupTest, CurrencyRecords) {
    const CKXAxCurrencyInfo* usd = locale().GetCurrencyData(u"USD");
    ASSERT_NE(nullptr, usd);
    EXPECT_EQ(u"$", usd->symbol);
    EXPECT_EQ(2, usd->stdScale);
    EXPECT_EQ(4, usd->extScale);
    EXPECT_DOUBLE_EQ(0.01, usd->minAcctUnit);
    EXPECT_FALSE(usd->bEuro);
    EXPECT_TRUE(locale().GetCurrencyData(u"DEM")->bEuro);
    EXPECT_EQ(nullptr, locale().GetCurrencyData(u"XXX"));  // no symbol
    EXPECT_EQ(nullptr, locale().GetCurrencyData(u"usd"));
    EXPECT_EQ(u"USD", locale().GetFunctionalCurrencyCode());

    CKXAxPropertySet decoded;
    ASSERT_TRUE(decoded.DecodeFromString(locale().GetCurrencyListText()));
    EXPECT_EQ(5, decoded.GetChildCount());
}

TEST_F(LocaleLookupTest, CurrencyListWithoutCurrencyGivesNoRecords) {
    data.currencies.RemoveProperty(u"currency");
    Load();
    EXPECT_EQ(nullptr, locale().GetCurrencyData(u"USD"));
    EXPECT_EQ(nullptr, locale().GetCurrencyData(u"No Match"));
    EXPECT_TRUE(host.calls.empty());
}

// What object info gives is given as it is, an empty list too: the service is not asked for it. What the
// locale derives from a list follows the list given last.
TEST_F(LocaleLookupTest, WhatObjectInfoGivesIsGivenAsItIs) {
    data.currencies = MakeSet(u"GetCurrencyData", {{u"currency", u"USD"}});
    data.phoneFormats.clear();
    CKXAxPropertySet info = data.ToObjectInfo();
    info.AddChild(MakeSet(u"GetLocalString", {}));
    locale().ProcessObjectInfo(info);
    std::u16string country;
    std::u16string format;
    for (const char16_t* replyMark : {u"1", u"2"}) {
        host.replyMark = replyMark;
        EXPECT_EQ(nullptr, locale().GetCurrencyData(u"USD"));
        EXPECT_EQ(u"+4930123", locale().FindPhoneFormat(u"+4930123", country, format));
        EXPECT_EQ(u"Cancel", locale().LookupLocalString(u"IDS_CLIENT_CANCEL"));
    }
    EXPECT_TRUE(host.calls.empty());

    LocaleData given;
    info = given.ToObjectInfo();
    info.AddChild(MakeSet(u"GetLocalString", {{u"IDS_CLIENT_CANCEL", u"Abbrechen"}}));
    locale().ProcessObjectInfo(info);
    EXPECT_NE(nullptr, locale().GetCurrencyData(u"USD"));
    EXPECT_EQ(u"30123", locale().FindPhoneFormat(u"+4930123", country, format));
    EXPECT_EQ(u"+49", country);
    EXPECT_EQ(u"Abbrechen", locale().LookupLocalString(u"IDS_CLIENT_CANCEL"));
}

TEST_F(LocaleLookupTest, AServiceThatGaveNoCurrencyIsAskedAgainOncePerReply) {
    CKXAxPropertySet list = data.currencies;
    list.SetType(u"ResultSet");
    // The object info holds no list; the service's answers in turn: none, a list without a currency, the
    // full list.
    data.currencies = MakeSet(u"NotACurrencyList", {});
    const std::optional<CKXAxPropertySet> answers[] = {std::nullopt,
                                                       MakeSet(u"ResultSet", {{u"currency", u"USD"}}), list};
    size_t asked = 0;
    host.answer = [&](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
        if (call.method != u"GetCurrencyData" || asked >= std::size(answers)) return std::nullopt;
        return answers[asked++];
    };
    Load();
    // Each case: whether another reply came in first, then three uses of the currency.
    const struct {
        const char* answer;
        const char16_t* replyMark;
        bool found;
        size_t asked;
    } cases[] = {{"nothing", u"", false, 1},
                 {"no reply since", u"", false, 1},
                 {"an empty list", u"7", false, 2},
                 {"the list", u"8", true, 3},
                 {"kept", u"9", true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        host.replyMark = c.replyMark;
        for (int use = 0; use < 3; ++use)
            EXPECT_EQ(c.found, locale().GetCurrencyData(u"USD") != nullptr);
        EXPECT_EQ(c.asked, host.CallsOf(u"GetCurrencyData").size());
    }
    EXPECT_EQ(nullptr, locale().GetCurrencyData(u"No Match"));
}

TEST_F(LocaleLookupTest, ACurrencyListThatNeverCameIsAskedForOncePerReplyByEveryReader) {
    data.currencies = MakeSet(u"NotACurrencyList", {});
    Load();
    // Values shown, the list for a popup and the functional currency, over and over between two replies.
    for (const char16_t* replyMark : {u"1", u"2"}) {
        host.replyMark = replyMark;
        for (int use = 0; use < 3; ++use) {
            locale().SetCurrCode(u"USD");
            EXPECT_EQ(u"1,234.50", ToDisplay(u"Currency", u"1234.5", u"$#,##0.00"));
            EXPECT_EQ(u"", locale().GetCurrencyListText());
            EXPECT_EQ(u"", locale().GetFunctionalCurrencyCode());
        }
    }
    EXPECT_EQ(2u, host.CallsOf(u"GetCurrencyData").size());
}

TEST_F(LocaleLookupTest, TimeZoneTextsAreFetchedOnce) {
    host.answers[u"GetTimeZoneList"] = MakeSet(u"ResultSet", {{u"TimeZoneList", u"Zone A;Zone B"}});
    host.answers[u"GetTimeZoneName"] = MakeSet(u"ResultSet", {{u"TimeZoneName", u"Zone B"}});
    EXPECT_EQ(u"Zone A;Zone B", locale().GetTimeZoneListText());
    EXPECT_EQ(u"Zone A;Zone B", locale().GetTimeZoneListText());
    EXPECT_EQ(u"Zone B", locale().GetTimeZoneNameText());
    EXPECT_EQ(1u, host.CallsOf(u"GetTimeZoneList").size());
    EXPECT_EQ(1u, host.CallsOf(u"GetTimeZoneName").size());
}

TEST_F(LocaleLookupTest, UtcOffsetWithoutAnswerIsNone) {
    EXPECT_EQ(std::nullopt, locale().QueryUtcOffset(u"Zone A", false, u"03/05/2004 09:00:00"));
    host.answers[u"GetUtcOffset"] = MakeSet(u"ResultSet", {{u"UtcOffset", u"-90"}});
    EXPECT_EQ(-90, locale().QueryUtcOffset(u"Zone A", true, u"03/05/2004 09:00:00"));
    // Neither a missing answer nor one that is not a number repeats the previous offset.
    host.answers.clear();
    EXPECT_EQ(std::nullopt, locale().QueryUtcOffset(u"Zone B", false, u"03/05/2004 09:00:00"));
    host.replyMark = u"1";
    host.answers[u"GetUtcOffset"] = MakeSet(u"ResultSet", {{u"UtcOffset", u"soon"}});
    EXPECT_EQ(std::nullopt, locale().QueryUtcOffset(u"Zone B", false, u"03/05/2004 09:00:00"));
    const std::vector<FakeLocaleHost::Call> calls = host.CallsOf(u"GetUtcOffset");
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(u"Zone A", calls[1].input.at(u"TimeZoneName"));
    EXPECT_EQ(u"1", calls[1].input.at(u"bLocal"));
    EXPECT_EQ(u"03/05/2004 09:00:00", calls[1].input.at(u"TimeStamp"));
}

// No zone is a day or more from UTC: such an offset is given nothing, and the zone is asked about again only
// after another reply, as a zone without an answer is.
TEST_F(LocaleLookupTest, UtcOffsetOfADayOrMoreIsNone) {
    for (const char16_t* offset : {u"1440", u"-1440", u"2147483647", u"-2147483648"}) {
        SCOPED_TRACE(ToUtf8(offset));
        host.answers[u"GetUtcOffset"] = MakeSet(u"ResultSet", {{u"UtcOffset", offset}});
        host.replyMark += u"+";
        const size_t asked = host.CallsOf(u"GetUtcOffset").size();
        EXPECT_EQ(std::nullopt, locale().QueryUtcOffset(u"Zone A", true, u"03/05/2004 09:00:00"));
        EXPECT_EQ(std::nullopt, locale().QueryUtcOffset(u"Zone A", true, u"03/05/2004 09:00:00"));
        EXPECT_EQ(asked + 1, host.CallsOf(u"GetUtcOffset").size());
    }
    host.answers[u"GetUtcOffset"] = MakeSet(u"ResultSet", {{u"UtcOffset", u"-1439"}});
    host.replyMark += u"+";
    EXPECT_EQ(-1439, locale().QueryUtcOffset(u"Zone A", true, u"03/05/2004 09:00:00"));
}

TEST_F(LocaleLookupTest, PhoneFormatsMatchTheShortestCountryCode) {
    data.phoneFormats[u"+4"] = u"0000";
    struct Case {
        const char16_t* text;
        const char16_t* country;
        const char16_t* format;
        const char16_t* rest;
    };
    const Case cases[] = {
        {u"+4930123", u"+4", u"0000", u"930123"},
        {u"+4430123", u"+4", u"0000", u"430123"},
        {u"+1650", u"+1", u"(000) 000-0000", u"650"},
        {u"+99123", u"", u"", u"+99123"},
        {u"+", u"", u"", u"+"},
        {u"6505551234", u"+1", u"(000) 000-0000", u"6505551234"},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        std::u16string country = u"stale";
        std::u16string format = u"stale";
        EXPECT_EQ(c.rest, locale().FindPhoneFormat(c.text, country, format)) << ToUtf8(c.text);
        EXPECT_EQ(c.country, country) << ToUtf8(c.text);
        EXPECT_EQ(c.format, format) << ToUtf8(c.text);
    }
}

TEST_F(LocaleLookupTest, DefaultCountryWithoutFormatFindsNothing) {
    data.profile[18] = u"+33";
    Load();
    std::u16string country;
    std::u16string format;
    EXPECT_EQ(u"0123", locale().FindPhoneFormat(u"0123", country, format));
    EXPECT_EQ(u"", country);
}

class ExchangeRateTest : public LocaleTest {
protected:
    ExchangeRateTest() {
        host.answer = [this](const FakeLocaleHost::Call& call) -> std::optional<CKXAxPropertySet> {
            if (call.method != u"GetExchangeRate") return std::nullopt;
            return reply;
        };
    }
    double Rate(std::u16string_view from, std::u16string_view to, const char16_t* date) {
        CKXAxDate day;
        day.FromString(date);
        return locale().GetExchangeRate(from, to, &day);
    }
    size_t Asked() const { return host.CallsOf(u"GetExchangeRate").size(); }

    std::optional<CKXAxPropertySet> reply;
};

TEST_F(ExchangeRateTest, NoRateIsNeededOrKnown) {
    reply = MakeSet(u"ResultSet", {{u"rate", u"7"}});
    EXPECT_DOUBLE_EQ(1.0, Rate(u"USD", u"usd", u"06/15/2024"));
    EXPECT_DOUBLE_EQ(1.0, Rate(u"", u"EUR", u"06/15/2024"));
    EXPECT_DOUBLE_EQ(1.0, Rate(u"USD", u"", u"06/15/2024"));
    EXPECT_DOUBLE_EQ(1.0, Rate(u"ZZZ", u"EUR", u"06/15/2024"));
    EXPECT_EQ(0u, Asked());

    reply = MakeSet(u"ResultSet", {{u"rate", u""}});
    EXPECT_DOUBLE_EQ(1.0, Rate(u"USD", u"EUR", u"06/15/2024"));
    host.replyMark = u"1";
    reply.reset();
    EXPECT_DOUBLE_EQ(1.0, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_EQ(2u, Asked());
}

// A rate the service does not give is asked for once per reply of the web engine, however many amounts
// convert: each is a synchronous request. Another pair of currencies is a question of its own.
TEST_F(ExchangeRateTest, ARateTheServiceDoesNotGiveIsAskedForOncePerReply) {
    for (const char16_t* replyMark : {u"1", u"2"}) {
        host.replyMark = replyMark;
        for (const char16_t* date : {u"06/15/2024", u"06/16/2024", u"06/15/2024"}) {
            EXPECT_DOUBLE_EQ(1.0, Rate(u"USD", u"EUR", date));
            EXPECT_DOUBLE_EQ(1.0, Rate(u"EUR", u"USD", date));
        }
    }
    EXPECT_EQ(4u, Asked());
    // Answered, it is asked again for a day no rate it gave covers.
    reply = MakeSet(u"ResultSet", {{u"rate", u"0.9"}});
    host.replyMark = u"3";
    EXPECT_DOUBLE_EQ(0.9, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_DOUBLE_EQ(0.9, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_EQ(6u, Asked());
}

TEST_F(ExchangeRateTest, RatesWithAFirstDayAreKeptForTheirSpan) {
    reply = MakeSet(u"ResultSet", {{u"rate", u"0.9"}, {u"date1", u"06/01/2024"}});
    EXPECT_DOUBLE_EQ(0.9, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_EQ(u"06/15/2024", host.CallsOf(u"GetExchangeRate")[0].input.at(u"date"));
    EXPECT_EQ(u"USD", host.CallsOf(u"GetExchangeRate")[0].input.at(u"from"));
    EXPECT_EQ(u"EUR", host.CallsOf(u"GetExchangeRate")[0].input.at(u"to"));

    reply = MakeSet(u"ResultSet", {{u"rate", u"0.8"}, {u"date1", u"06/16/2024"}});
    EXPECT_DOUBLE_EQ(0.9, Rate(u"USD", u"EUR", u"06/01/2024"));
    EXPECT_DOUBLE_EQ(0.9, Rate(u"USD", u"EUR", u"06/10/2024"));
    EXPECT_EQ(1u, Asked());
    EXPECT_DOUBLE_EQ(0.8, Rate(u"USD", u"EUR", u"06/20/2024"));
    EXPECT_EQ(2u, Asked());
    EXPECT_DOUBLE_EQ(0.8, Rate(u"USD", u"EUR", u"06/18/2024"));
    EXPECT_DOUBLE_EQ(0.9, Rate(u"USD", u"EUR", u"06/02/2024"));
    EXPECT_EQ(2u, Asked());
    // Each target currency has rates of its own; a null date means today.
    EXPECT_DOUBLE_EQ(0.8, Rate(u"USD", u"JPY", u""));
    EXPECT_EQ(u"06/15/2024", host.CallsOf(u"GetExchangeRate")[2].input.at(u"date"));
    EXPECT_EQ(3u, Asked());
}

TEST_F(ExchangeRateTest, RatesWithoutFirstDayAreNotKept) {
    reply = MakeSet(u"ResultSet", {{u"rate", u"1.5"}});
    EXPECT_DOUBLE_EQ(1.5, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_DOUBLE_EQ(1.5, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_EQ(2u, Asked());
    reply = MakeSet(u"ResultSet", {{u"rate", u"1.5"}, {u"date1", u"garbage"}});
    EXPECT_DOUBLE_EQ(1.5, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_DOUBLE_EQ(1.5, Rate(u"USD", u"EUR", u"06/15/2024"));
    EXPECT_EQ(4u, Asked());
}

class LocalStringTest : public LocaleTest {
protected:
    LocalStringTest() {
        host.answers[u"GetLocalString"] = MakeSet(u"ResultSet", {{u"Hello", u"Hallo %1"}});
        page = platform::ScriptObject::Create();
        page->SetFunction(u"_ZORgetMessage", [this](std::span<VARIANT> args, VARIANT* result) {
            asked.push_back(args[0].bstrVal().Text());
            if (pageAnswer) *result = *pageAnswer;
            return S_OK;
        });
        host.frameScript = platform::ComPtr<IDispatch>(page.Get());
        host.frameLookup = AxFrameLookup::Found;
    }
    int Reports(std::u16string_view key) {
        const int before = ccf::GetAssertFailureCount();
        EXPECT_EQ(u"", locale().LookupLocalString(key));
        return ccf::GetAssertFailureCount() - before;
    }

    platform::ComPtr<platform::ScriptObject> page;
    std::optional<VARIANT> pageAnswer;
    std::vector<std::u16string> asked;
};

TEST_F(LocalStringTest, ServerTextsThenThePageOnce) {
    EXPECT_EQ(u"Hallo %1", locale().LookupLocalString(u"Hello"));
    EXPECT_TRUE(asked.empty());

    pageAnswer = VARIANT(u"From the page");
    EXPECT_EQ(u"From the page", locale().LookupLocalString(u"hello"));
    EXPECT_EQ(u"From the page", locale().LookupLocalString(u"hello"));
    EXPECT_EQ(std::vector<std::u16string>{u"hello"}, asked);
    EXPECT_EQ(std::vector<std::u16string>{u"top._zor._zorapp"}, host.framePaths);
    EXPECT_EQ(1u, host.CallsOf(u"GetLocalString").size());
}

TEST_F(LocalStringTest, PageWithoutTextIsAskedAgainSilently) {
    EXPECT_EQ(0, Reports(u"Missing"));
    EXPECT_EQ(0, Reports(u"Missing"));
    EXPECT_EQ(2u, asked.size());
}

// A message of the client's own that neither the web engine nor the page can give (its message script did
// not load, or lacks the key) is the client's own text, on every road that asks the locale; a text of the
// page still comes first.
TEST_F(LocalStringTest, AMessageThePageCannotGiveIsTheClientsOwnText) {
    EXPECT_EQ(u"These files cannot be dropped here.",
              locale().LookupLocalString(u"IDS_CLIENT_ERROR_FILE_DROP"));
    page->SetFunction(u"_ZORgetMessage", [](std::span<VARIANT>, VARIANT*) { return E_FAIL; });
    EXPECT_EQ(u"Cancel", locale().LookupLocalString(u"IDS_CLIENT_CANCEL"));
    locale().SetHost(nullptr);
    EXPECT_EQ(u"Warning", locale().LookupLocalString(u"IDS_CLIENT_WARNING"));
    locale().AddLocalString(u"IDS_CLIENT_WARNING", u"Achtung");
    EXPECT_EQ(u"Achtung", locale().LookupLocalString(u"IDS_CLIENT_WARNING"));
}

TEST_F(LocalStringTest, EveryFailureOnTheWayToThePageIsReported) {
    pageAnswer = VARIANT(int32_t{5});
    EXPECT_EQ(1, Reports(u"A"));  // not a text
    page->SetFunction(u"_ZORgetMessage", [](std::span<VARIANT>, VARIANT*) { return E_FAIL; });
    EXPECT_EQ(1, Reports(u"B"));
    host.frameLookup = AxFrameLookup::NoDispatch;
    EXPECT_EQ(1, Reports(u"C"));
    host.frameLookup = AxFrameLookup::NoFrame;
    EXPECT_EQ(1, Reports(u"D"));
    host.frameLookup = AxFrameLookup::NoTopWindow;
    EXPECT_EQ(1, Reports(u"E"));
    locale().SetHost(nullptr);
    EXPECT_EQ(1, Reports(u"F"));
}

TEST_F(LocalStringTest, AddedTextsReplaceWithAReport) {
    locale().AddLocalString(u"Bye", u"Tschuess");
    EXPECT_EQ(u"Tschuess", locale().LookupLocalString(u"Bye"));
    const int before = ccf::GetAssertFailureCount();
    locale().AddLocalString(u"Bye", u"Servus");
    EXPECT_EQ(1, ccf::GetAssertFailureCount() - before);
    EXPECT_EQ(u"Servus", locale().LookupLocalString(u"Bye"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(LocaleLookupTest, ErrorCodeTellsHowTheLastConversionEnded) {
    EXPECT_EQ(u"", locale().GetLastErrorCode());
    EXPECT_FALSE(locale().HasError());
    ToDisplay(u"Integer", u"9999999999", u"0");
    EXPECT_EQ(u"LocaleErrStringToFormatted", locale().GetLastErrorCode());
    EXPECT_TRUE(locale().HasError());
    ToInternal(u"Date", u"12/31/2004", u"MM/DD/YYYY");
    EXPECT_EQ(u"OK", locale().GetLastErrorCode());
    ToInternal(u"Date", u"99/99/2004", u"MM/DD/YYYY");
    EXPECT_EQ(u"LocaleErrFormattedToString", locale().GetLastErrorCode());
}

}  // namespace
}  // namespace busdata_test
