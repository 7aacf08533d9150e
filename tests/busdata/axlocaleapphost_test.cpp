// The locale inside a running application: its locale service goes through the application's service
// registry to the web engine, its message function is found in the page, and it reads the application's
// settings.
#include "busdata/axlocaleapphost.h"
#include "bus_fixture.h"
#include "busdata/axlocale.h"
#include "foundation/axprops.h"
#include "foundation/axuiproperty.h"

namespace busdata_test {
namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

// Runs the locale against a started application and scripted server answers, checking both what
// the locale returns and which requests went out. The tests share the fixture's engine and app: a
// handler registered before Start() can serve the calls of start-up, one registered afterwards
// serves later calls. Locale() reaches the concrete object behind the application's interface,
// while some tests build their own AppLocaleHost on the same app to check its lookups directly.
class LocaleAppTest : public BusDataTest {
protected:
    CKXAxLocale& Locale() {
        platform::ComPtr<IAxLocale> locale;
        EXPECT_EQ(S_OK, app->GetLocale(locale.Receive()));
        CKXAxLocale* object = nullptr;
        platform::ComPtr<IKXLocaleInternal> internal;
        EXPECT_EQ(S_OK, locale.As(&internal));
        EXPECT_EQ(S_OK, internal->GetLocaleObject(&object));
        // The reference is borrowed: both interface pointers end with this function, so it holds
        // only while the application keeps the locale alive.
        return *object;
    }
};

TEST_F(LocaleAppTest, LocaleServiceCallsTravelThroughTheApplication) {
    // Has to be registered before Start(), since the list is fetched during start-up and the UI
    // property checked below is filled from that answer.
    engine.OnMethod(u"GetTimeZoneList", [](const Request& request) {
        return Reply::Rpc().Add(
            Node(u"ResultSet").Set(u"TimeZoneList", u"UTC;CET").Set(u"Asked", request.Form(u"ZORService")));
    });
    Start();
    // The application reads the list into its UI properties when it starts.
    std::u16string list;
    EXPECT_TRUE(CKXAxUIProperty::GetProperty(u"TimezoneList", list));
    EXPECT_EQ(u"UTC;CET", list);
    EXPECT_EQ(u"UTC;CET", Locale().GetTimeZoneListText());

    // The engine records other calls too, so the loop filters by method; the flag keeps the test
    // from passing when no request matched.
    bool asked = false;
    for (const Request& request : engine.Requests()) {
        if (request.Form(u"ZORMethod") != u"GetTimeZoneList") continue;
        asked = true;
        EXPECT_EQ(u"ZOR Locale Service", request.Form(u"ZORService"));
        EXPECT_EQ(u"InvokeMethod", request.Form(u"ZORCmd"));
        std::u16string flag;
        EXPECT_TRUE(InputOf(request).GetProperty(u"ZORJI", flag));
        EXPECT_EQ(u"false", flag);
    }
    EXPECT_TRUE(asked);
}

TEST_F(LocaleAppTest, UtcOffsetsAreAskedOfTheServer) {
    Start();
    engine.OnMethod(u"GetUtcOffset", [](const Request&) {
        return Reply::Rpc().Add(Node(u"ResultSet").Set(u"UtcOffset", u"-300"));
    });
    EXPECT_EQ(-300, Locale().QueryUtcOffset(u"Eastern", false, u"01/15/2024 10:00:00"));
    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(u"GetUtcOffset", requests.front().Form(u"ZORMethod"));
}

TEST_F(LocaleAppTest, FramesAreFoundFromTheApplicationsTopWindow) {
    Start();
    busdata::AppLocaleHost host(*app);
    platform::ComPtr<IDispatch> script;
    EXPECT_EQ(AxFrameLookup::Found, host.GetFrameScript(u"top._zor._zorapp", script));
    EXPECT_NE(nullptr, script.Get());
    // The pointer still holds the script found above, so this also checks that a failed lookup
    // clears it.
    EXPECT_EQ(AxFrameLookup::NoFrame, host.GetFrameScript(u"top._zor._nowhere", script));
    EXPECT_EQ(nullptr, script.Get());
}

TEST_F(LocaleAppTest, SettingsOfTheApplicationReachTheLocale) {
    Start();
    // The list is split at the comma, and neither the blank nor a missing plus matters: "39, +44"
    // allows both +39 and +44.
    CKXAxPropertySet info = Set(u"api", {{u"plz", u"39, +44"}, {u"ieed", u"true"}});
    app->ProcessObjectInfo(info);
    busdata::AppLocaleHost host(*app);
    EXPECT_TRUE(host.IsPhoneLeadingZeroAllowed(u"+39"));
    EXPECT_TRUE(host.IsPhoneLeadingZeroAllowed(u"+44"));
    EXPECT_FALSE(host.IsPhoneLeadingZeroAllowed(u"+1"));
    EXPECT_TRUE(host.GetDayCheck());
    EXPECT_TRUE(Locale().IsPhoneLeadingZeroAllowed(u"+39"));
    EXPECT_TRUE(Locale().GetDayCheck());

    CKXAxUIProperty::SetProperty(u"Colour", u"Blue");
    std::u16string value;
    EXPECT_TRUE(host.GetUIProperty(u"Colour", value));
    EXPECT_EQ(u"Blue", value);
    EXPECT_FALSE(host.GetUIProperty(u"Missing", value));
}

TEST_F(LocaleAppTest, LocaleThatOutlivesTheApplicationNoLongerCallsIt) {
    Start();
    platform::ComPtr<IAxLocale> locale;
    ASSERT_EQ(S_OK, app->GetLocale(locale.Receive()));
    // The locale is still referenced here, so a host pointer left behind would lead the next call
    // into a destroyed application.
    app.reset();
    BSTR zones;
    EXPECT_EQ(S_OK, locale->GetTimeZoneName(&zones));
    EXPECT_EQ(u"", zones.Text());
}

TEST_F(LocaleAppTest, TheApplicationsLocaleIsTheClientsLocaleObject) {
    Start();
    CKXAxLocale& locale = Locale();
    // An object with several interface bases can have a different address for each, so both sides
    // are compared as the same interface type.
    EXPECT_EQ(static_cast<IAxLocaleObject*>(&locale), app->GetLocaleObject());
    EXPECT_EQ(static_cast<IAxLocale*>(&locale), locale.GetLocaleInterface());
    EXPECT_NE(nullptr, locale.GetHost());
    locale.AddLocalString(u"Greeting", u"Hello");
    EXPECT_EQ(u"Hello", *locale.GetLocalStringMap().Find(u"Greeting"));
    locale.SetApp(nullptr);
    EXPECT_EQ(nullptr, locale.GetHost());
    EXPECT_EQ(nullptr, busdata::GetLocaleObject(nullptr));
}

}  // namespace
}  // namespace busdata_test
