// The string cache, the locale texts of the UI properties, the service registry, preferences and profile
// attributes.
#include "app_fixture.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"

namespace apptest {
namespace {

using webengine::Reply;
using webengine::Request;

// Checks what the application keeps from the object info it is fed and how later calls read it
// back: cached strings by index, locale texts, shared services with their page shadows,
// preferences and profile attributes. The constructor starts the application with two string
// pieces, so each test begins with the same five cached strings. Tests that need more feed another
// property set through ProcessObjectInfo, which adds to that state. Calls that reach the server
// are answered by handlers set on the engine, and the requests it recorded are then inspected.
class CacheTest : public AppTest {
protected:
    CacheTest() { Start(WithStringCache(FirstObjectInfo(), {{u"zero", u"one", u"two"}, {u"three", u""}})); }

    // Takes the set by value, so the caller's set stays unchanged and the extended copy is
    // returned. Each array becomes a child of its own, appended in list order, and that order
    // decides the indices: three strings in the first child put the second child's first string at
    // index 3.
    static CKXAxPropertySet WithStringCache(CKXAxPropertySet info,
                                            std::initializer_list<CKXAtlStringArray> pieces) {
        for (const CKXAtlStringArray& piece : pieces) {
            CKXAxPropertySet* child = info.AddNewChild();
            child->SetType(u"sc");
            std::u16string encoded;
            CKXAxUtil::EncodeStringArray(piece, encoded);
            child->SetProperty(u"v", encoded);
        }
        return info;
    }
};

TEST_F(CacheTest, IndicesCountAcrossEveryStringCacheChild) {
    struct Case {
        std::u16string index;
        std::u16string text;
    };
    // The index text is read as a leading number: " 2x" gives 2, while "abc" and "" give 0 and so
    // find "zero". Index 4 holds an empty string and 5 lies past the end, yet both answer with
    // empty text, as does -1.
    const Case cases[] = {
        {u"0", u"zero"},  {u"3", u"three"},  {u"4", u""},    {u"5", u""},  // the size is 5
        {u" 2x", u"two"}, {u"abc", u"zero"}, {u"", u"zero"}, {u"-1", u""}, {u"+1", u"one"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app->LookupCachedString(c.index), c.text) << platform::ToUtf8(c.index);
    EXPECT_EQ(app->GetCachedString(5), u"");
}

TEST_F(CacheTest, JoinedIndicesStopAtTheFirstEmptyOne) {
    std::u16string text = u"old";
    app->JoinCachedStrings(u"3,1", text);
    EXPECT_EQ(text, u"threeone");
    // The text is replaced, not extended. Index 3 gives "three", then the empty index between the
    // commas ends the join, so index 1 is not added.
    app->JoinCachedStrings(u"3,,1", text);
    EXPECT_EQ(text, u"three");
}

TEST_F(CacheTest, LaterObjectInfoAppendsAndAMalformedPieceAddsNothing) {
    CKXAxPropertySet info(u"api");
    CKXAxPropertySet* bad = info.AddNewChild();
    bad->SetType(u"sc");
    bad->SetProperty(u"v", u"9*short");
    // The copy carries the malformed child first and the good one after it, so the good piece must
    // still be read once the bad one has been passed over.
    CKXAxPropertySet withFive = WithStringCache(info, {{u"five"}});
    app->ProcessObjectInfo(withFive);

    // The start left indices 0 to 4 in use. "five" at 5 shows both that the old strings stay and
    // that the malformed piece took up no index.
    EXPECT_EQ(app->GetCachedString(5), u"five");
}

TEST_F(CacheTest, TheLocaleTextsGoToTheUIProperties) {
    std::u16string value;
    const std::pair<std::u16string_view, std::u16string_view> expected[] = {
        {u"IsInRTLMode", u"FALSE"},
        {u"CurrencyData", u"USD,EUR"},
        {u"TimezoneName", u"UTC"},
        {u"IDS_EXCHDATE", u"Exchange Data"},
        {u"LOCAL_NUMBER_DECIMAL", u"pM"},
        {u"LOCAL_DATE_FORMAT", u"pD"},
        {u"month-12", u"M<"},
        {u"day-6", u"D62"},
    };
    for (const auto& [key, text] : expected) {
        ASSERT_TRUE(CKXAxUIProperty::GetProperty(key, value)) << platform::ToUtf8(key);
        EXPECT_EQ(value, text) << platform::ToUtf8(key);
    }
    // For this key only the lookup is checked, not a resulting property.
    EXPECT_NE(std::find(locale->looked.begin(), locale->looked.end(), u"RTCStripHTML"), locale->looked.end());
}

TEST_F(CacheTest, AServiceIsSharedByUseCount) {
    IAxService* first = app->GetService(u"Mail Service");
    IAxService* second = app->GetService(u"Mail Service");

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetName(), u"Mail Service");
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(app->GetService(u""), nullptr);
    EXPECT_TRUE(page.Scripts().Texts().empty());  // no shadow declared

    // Still in use: it stays.
    app->ReleaseService(u"Mail Service");
    EXPECT_TRUE(asserts.Saw("CKXAxApp::ReleaseService - incorrect caller."));
    // The two releases match the two GetService calls and bring the count from 2 to 0. The next
    // GetService therefore has the factory build a second service, and the old pointer is not used
    // again.
    first->Release();
    first->Release();
    ASSERT_NE(app->GetService(u"Mail Service"), nullptr);
    EXPECT_EQ(factory.servicesCreated, 2);
}

TEST_F(CacheTest, ADeclaredShadowIsCreatedInThePage) {
    CKXAxPropertySet info(u"api");
    CKXAxPropertySet* shadows = info.AddNewChild();
    shadows->SetType(u"ssh");
    // An "ssh" child maps a service name to the class of its shadow. The quotes in this name test
    // the escaping.
    shadows->SetProperty(u"Mail \"Service\"", u"JKXMailShadow");
    app->ProcessObjectInfo(info);

    ASSERT_NE(app->GetService(u"Mail \"Service\""), nullptr);

    // The name stands inside a script string literal, so its quotes must arrive escaped, or they
    // would end the literal early.
    EXPECT_EQ(page.Scripts().Texts(),
              std::vector<std::u16string>{u"var serviceObj = App().GetService(\"Mail \\\"Service\\\"\");\n"
                                          u"serviceObj.shadow = new top._zor._zorapp.JKXMailShadow;\n"
                                          u"serviceObj.shadow._service = serviceObj;"});
}

// The shadow's class goes into the script as code: a class that is no script name creates no shadow.
TEST_F(CacheTest, AShadowClassThatIsNoScriptNameCreatesNoShadow) {
    CKXAxPropertySet info(u"api");
    CKXAxPropertySet* shadows = info.AddNewChild();
    shadows->SetType(u"ssh");
    shadows->SetProperty(u"Mail Service", u"JKXMailShadow;alert(1)");
    shadows->SetProperty(u"Dotted Service", u"Shadows.JKXMail");
    app->ProcessObjectInfo(info);

    // A refused class costs only the shadow: the service itself is still handed out.
    ASSERT_NE(app->GetService(u"Mail Service"), nullptr);
    EXPECT_TRUE(asserts.Saw("Error creating service shadow."));
    EXPECT_TRUE(page.Scripts().Texts().empty());
    // A dotted name is one.
    ASSERT_NE(app->GetService(u"Dotted Service"), nullptr);
    // Exactly one script means that the refused class left nothing behind in the page.
    ASSERT_EQ(page.Scripts().Texts().size(), 1u);
    EXPECT_NE(page.Scripts().Texts()[0].find(u"new top._zor._zorapp.Shadows.JKXMail;"), std::u16string::npos);
}

TEST_F(CacheTest, InvokeServiceMethodKeepsTheServiceRegistered) {
    engine.OnMethod(u"Convert", [](const Request&) { return Reply::Rpc().Set(u"Status", u"Completed"); });
    CKXAxPropertySet input;
    CKXAxPropertySet output;

    EXPECT_TRUE(app->InvokeServiceMethod(u"ZOR Locale Service", u"Convert", input, output));

    EXPECT_EQ(engine.LastRequest().Form(u"ZORService"), u"ZOR Locale Service");
    // One reference remains after the call, so the service is not given up when the method
    // returns.
    EXPECT_EQ(factory.service->GetRefCount(), 1);
    EXPECT_FALSE(app->InvokeServiceMethod(u"", u"Convert", input, output));
}

TEST_F(CacheTest, APreferenceCategoryIsFetchedOnceWhileItsAnswerIsNotEmpty) {
    int fetched = 0;
    std::u16string answer;
    // The handler captures the answer by reference, so filling it later in the test changes the
    // next reply. The preference name must be present but empty: the request names the category
    // alone, and the reply carries all its preferences.
    engine.OnMethod(u"GetPreference", [&](const Request& request) {
        ++fetched;
        const CKXAxPropertySet input = Decoded(request.Form(u"ZORIPS"));
        std::u16string category;
        std::u16string prefName;
        std::u16string json;
        EXPECT_TRUE(input.GetProperty(u"pCategory", category) && category == u"Lists");
        EXPECT_TRUE(input.GetProperty(u"pPrefName", prefName) && prefName.empty());
        EXPECT_TRUE(input.GetProperty(u"ZORJI", json) && json == u"false");
        return Reply::Rpc().Set(u"Result", answer);
    });
    std::u16string value;

    EXPECT_FALSE(app->GetPreference(u"Lists", u"Rows", value));
    EXPECT_FALSE(app->GetPreference(u"Lists", u"Rows", value));
    // Both calls reached the server, since an empty answer is not kept.
    EXPECT_EQ(fetched, 2);

    CKXAxPropertySet preferences;
    preferences.SetProperty(u"Rows", u"20");
    preferences.SetProperty(u"Wrap", u"Y");
    preferences.EncodeAsString(answer, false);
    EXPECT_TRUE(app->GetPreference(u"Lists", u"Rows", value));
    EXPECT_EQ(value, u"20");
    EXPECT_TRUE(app->GetPreference(u"Lists", u"Wrap", value));
    EXPECT_EQ(value, u"Y");
    EXPECT_FALSE(app->GetPreference(u"Lists", u"Missing", value));
    // Only the first of the last three lookups fetched, taking the count from 2 to 3. "Wrap" came
    // from the kept answer, and so did the failure for "Missing": an unknown name in a loaded
    // category causes no new request.
    EXPECT_EQ(fetched, 3);
}

TEST_F(CacheTest, ProfileAttributesNeedAName) {
    std::u16string value;
    EXPECT_FALSE(app->GetProfileAttr(u"", value));
    EXPECT_FALSE(app->SetProfileAttr(u"", u"x"));
    // An empty name is turned down before anything is sent.
    EXPECT_TRUE(TakeRequests().empty());

    engine.OnMethod(u"SetProfileAttr",
                    [](const webengine::Request&) { return webengine::Reply::Rpc().Status(u"Completed"); });
    EXPECT_TRUE(app->SetProfileAttr(u"Theme", u"Dark"));
    // The arguments travel encoded in one form field, so they are decoded before the type and
    // value are compared.
    const CKXAxPropertySet input = Decoded(engine.LastRequest().Form(u"ZORIPS"));
    EXPECT_EQ(input.GetType(), u"SetProfileAttr");
    std::u16string set;
    EXPECT_TRUE(input.GetProperty(u"value", set));
    EXPECT_EQ(set, u"Dark");
}

}  // namespace
}  // namespace apptest
