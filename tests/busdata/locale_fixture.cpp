/*
 * Plays the application to a locale under test: it keeps what the locale asks and answers from the
 * values the test has set. Load then builds the locale, connects it to that host and feeds it
 * `data`, in that order, so the host is in place while the description is processed. A change to
 * `data` reaches the locale only at the next Load.
 */
#include "locale_fixture.h"

#include "platform/base/text.h"

namespace busdata_test {

bool FakeLocaleHost::InvokeServiceMethod(std::u16string_view service, std::u16string_view method,
                                         CKXAxPropertySet& input, CKXAxPropertySet& output) {
    Call call{std::u16string(service), std::u16string(method), {}};
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position;
    // `first` is true for one pass only and starts the walk; after that `position` carries it on.
    for (bool first = true; input.GetNextProperty(first, name, value, position); first = false)
        call.input[name] = value;
    // Recorded before the answer is chosen, so a call answered with nothing still shows up in
    // `calls`.
    calls.push_back(call);

    std::optional<CKXAxPropertySet> result;
    if (answer) {
        result = answer(call);
    } else if (auto found = answers.find(call.method); found != answers.end()) {
        result = found->second;
    }
    if (result) {
        // The result goes in second place, behind a child of another type, so a reader has to find
        // it by its type and not by its position.
        output.AddNewChild()->SetType(u"Other");
        CKXAxPropertySet* child = output.AddChild(*result);
        child->SetType(u"ResultSet");
    }
    return true;
}

bool FakeLocaleHost::GetUIProperty(std::u16string_view name, std::u16string& value) {
    auto found = uiProperties.find(std::u16string(name));
    if (found == uiProperties.end()) return false;
    value = found->second;
    return true;
}

AxFrameLookup FakeLocaleHost::GetFrameScript(std::u16string_view framePath,
                                             platform::ComPtr<IDispatch>& script) {
    framePaths.emplace_back(framePath);
    if (frameLookup == AxFrameLookup::Found) script = frameScript;
    return frameLookup;
}

std::vector<FakeLocaleHost::Call> FakeLocaleHost::CallsOf(std::u16string_view method) const {
    std::vector<Call> matching;
    for (const Call& call : calls) {
        if (call.method == method) matching.push_back(call);
    }
    return matching;
}

CKXAxLocale& LocaleTest::Load() {
    // References from an earlier Load must not be used after this.
    m_locale.Reset();
    EXPECT_EQ(S_OK, CKXAxLocale::Create(&m_locale));
    m_locale->SetHost(&host);
    m_locale->ProcessObjectInfo(data.ToObjectInfo());
    return *m_locale;
}

}  // namespace busdata_test
