// A locale for the business-data tests: a fake application that answers the locale service from a small
// table, and the US-English locale description of the test support (profile, names, phone formats,
// currencies) that a test can change before loading it. "Now" is a fake clock's Saturday 15 June 2024,
// 10:20:30.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "busdata/axlocale.h"
#include "busdata/axlocalehost.h"
#include "foundation/axprops.h"
#include "platform/base/clock.h"
#include "support/locale_data.h"

namespace busdata_test {

using testsupport::kFrenchNames;
using testsupport::kGermanNames;
using testsupport::LocaleData;
using testsupport::LocaleNames;
using testsupport::MakeSet;

class FakeLocaleHost : public IAxLocaleHost {
public:
    struct Call {
        std::u16string service;
        std::u16string method;
        std::map<std::u16string, std::u16string> input;
    };

    bool InvokeServiceMethod(std::u16string_view service, std::u16string_view method, CKXAxPropertySet& input,
                             CKXAxPropertySet& output) override;
    bool IsPhoneLeadingZeroAllowed(std::u16string_view countryCode) override {
        return leadingZeroCountries.count(std::u16string(countryCode)) != 0;
    }
    bool GetDayCheck() override { return dayCheck; }
    bool GetUIProperty(std::u16string_view name, std::u16string& value) override;
    std::u16string GetReplyMark() override { return replyMark; }
    AxFrameLookup GetFrameScript(std::u16string_view framePath, platform::ComPtr<IDispatch>& script) override;

    // Calls of one method, in order.
    std::vector<Call> CallsOf(std::u16string_view method) const;

    std::vector<Call> calls;
    // The "ResultSet" answer of each method; a method without one is answered with nothing.
    std::map<std::u16string, CKXAxPropertySet> answers;
    // Consulted before `answers` when set; nullopt answers with nothing.
    std::function<std::optional<CKXAxPropertySet>(const Call&)> answer;
    std::set<std::u16string> leadingZeroCountries;
    bool dayCheck = false;
    std::map<std::u16string, std::u16string> uiProperties;
    // Changed by a test where the application would have taken in another reply.
    std::u16string replyMark;
    // The frame "top._zor._zorapp": found with this script, or the step at which the search fails.
    AxFrameLookup frameLookup = AxFrameLookup::NoFrame;
    platform::ComPtr<IDispatch> frameScript;
    std::vector<std::u16string> framePaths;
};

// Fifteenth of June 2024, 10:20:30 local time (UTC+0).
inline constexpr int64_t kNowMs = 1718446830000;

class LocaleTest : public ::testing::Test {
protected:
    LocaleTest() : scopedClock(clock) {}

    // A new locale, attached to the fake application and loaded from `data`.
    CKXAxLocale& Load();
    CKXAxLocale& locale() {
        if (!m_locale) Load();
        return *m_locale;
    }

    std::u16string ToDisplay(std::u16string_view type, std::u16string_view value,
                             std::u16string_view format) {
        return locale().ConvertStringToFormatted(type, value, format);
    }
    std::u16string ToInternal(std::u16string_view type, std::u16string_view value,
                              std::u16string_view format) {
        return locale().ConvertFormattedToString(type, value, format);
    }

    platform::FakeClock clock{kNowMs, 0};
    platform::ScopedClock scopedClock;
    FakeLocaleHost host;
    LocaleData data;

private:
    platform::ComPtr<CKXAxLocale> m_locale;
};

}  // namespace busdata_test
