#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "sample_fixture.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/sessions.h"
#include "webengine/sample/sign_on.h"

namespace sample_test {
namespace {

TEST_F(SampleEngineTest, SignOnChecksThePasswordAgainstItsSaltedHash) {
    EXPECT_FALSE(SignOn(u"demo", u"wrong password"));
    EXPECT_FALSE(SignOn(u"nobody", kPassword));
    EXPECT_FALSE(SignOn(u"demo", u""));
    const std::optional<std::u16string> cookie = SignOn(u"demo", kPassword);
    ASSERT_TRUE(cookie);

    // The store keeps an argon2id hash and the hash of the session id, never the secrets themselves.
    const std::vector<std::string> hashes = QueryColumn("SELECT password_hash FROM users");
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_NE(hashes[0], hashes[1]);  // salted
    for (const std::string& hash : hashes) {
        EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
        EXPECT_EQ(hash.find(platform::ToUtf8(kPassword)), std::string::npos);
    }
    const std::string id = platform::ToUtf8(cookie->substr(cookie->find(u'=') + 1));
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM sessions WHERE token_hash = ?1", {id}), 0);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM sessions"), 1);
}

TEST_F(SampleEngineTest, EachSignOnGetsItsOwnRandomSession) { EXPECT_NE(*SignOn(), *SignOn()); }

// Every request without a live session gets the session-end keys and an "Error" status, and changes
// nothing in the store.
TEST_F(SampleEngineTest, RequestsWithoutALiveSessionAreRefusedAndTouchNoData) {
    Client owner = SignedOn();
    const CKXAxPropertySet view = GotoView(owner, u"Account List View");
    const std::u16string zone = Zone(view);
    const std::u16string rowId = Records(view, u"Account")[0][0];
    const std::string before =
        QueryColumn("SELECT name FROM accounts WHERE id = ?1", {platform::ToUtf8(rowId)})[0];

    const auto write = [&](Client& client) {
        CKXAxPropertySet input = Set(u"WriteRecord", {{u"r", rowId}});
        input.AddChild(Set(u"FieldValues", {{u"FieldArray", EncodedList({u"Name"})},
                                            {u"ValueArray", EncodedList({u"Hijacked"})}}));
        return client.Invoke(u"WriteRecord", input, {{u"ZORVI", zone}, {u"ZORBusComp", u"1"}});
    };

    Client expired = SignedOn();
    GotoView(expired, u"Account List View");
    clock.Advance(sample::Sessions::kDefaultIdleMs + 1);
    Client loggedOff = SignedOn();
    loggedOff.Call({{u"ZORCmd", u"Logoff"}});

    struct Case {
        const char* name;
        Client client;
    };
    Case cases[] = {
        {"no cookie", Client(PageUrl(), u"")},
        {"forged id", Client(PageUrl(), u"KarvelSession=" + std::u16string(64, u'a'))},
        {"malformed id", Client(PageUrl(), u"KarvelSession=../../etc/passwd")},
        {"expired session", expired},
        {"logged off", loggedOff},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CKXAxPropertySet reply = write(c.client);
        EXPECT_EQ(Get(reply, u"ERR"), u"1");
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        EXPECT_EQ(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrCode"), u"SampleErrNoSession");
        EXPECT_EQ(reply.FindChildByType(u"Notifications", 0), -1);
    }
    EXPECT_EQ(QueryColumn("SELECT name FROM accounts WHERE id = ?1", {platform::ToUtf8(rowId)})[0], before);
    // The expired and logged-off sessions are gone from the store.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM sessions"), 0);
}

// A slow refresh is held until the user cancels it; its cancel id is a time in seconds, easily guessed,
// so only a cancel from its own session ends it early. Any other cancel is answered as one of an id that
// names nothing.
TEST_F(SampleEngineTest, OnlyTheRequestsOwnSessionCancelsItsSlowRefresh) {
    Client owner = SignedOn();
    GotoView(owner, u"Account List View");
    const auto refresh = [&] {
        return std::async(std::launch::async, [&] {
            return owner.Call({{u"ZORCmd", u"InvokeMethod"},
                               {u"ZORMethod", u"RefreshRecords"},
                               {u"ZORView", u"Account List View"},
                               {u"ZORApplet", u"Account List Applet"},
                               {u"ZORXCancelID", u"1765000000"}});
        });
    };
    const auto cancel = [](Client client, std::u16string_view id) {
        return Encoded(
            client.Call({{u"ZORXCmd", u"ZORXCancelQuery"}, {u"ZORXCancelID", std::u16string(id)}}));
    };
    const std::u16string unknownAnswer = cancel(owner, u"1");

    auto completed = refresh();
    ASSERT_TRUE(engine.WaitForHeld(1));
    EXPECT_EQ(cancel(SignedOn(), u"1765000000"), unknownAnswer);
    EXPECT_EQ(cancel(Client(PageUrl(), u""), u"1765000000"), unknownAnswer);
    clock.Advance(sample::SampleOptions().slowRequestMs);
    const CKXAxPropertySet full = completed.get();
    EXPECT_EQ(Get(full, u"Status"), u"Completed");
    EXPECT_NE(Get(full, u"ZORC"), u"");

    // The client's own cancel goes on a transport of its own, with the same session cookie.
    auto cancelled = refresh();
    ASSERT_TRUE(engine.WaitForHeld(1));
    EXPECT_EQ(cancel(Client(PageUrl(), owner.cookie()), u"1765000000"), unknownAnswer);
    const CKXAxPropertySet early = cancelled.get();
    EXPECT_EQ(Get(early, u"Status"), u"Completed");
    EXPECT_EQ(Get(early, u"ZORC"), u"");
}

TEST_F(SampleEngineTest, AQuietSessionStaysAliveUntilItsIdlePeriodPasses) {
    Client client = SignedOn();
    for (int i = 0; i < 3; ++i) {
        clock.Advance(sample::Sessions::kDefaultIdleMs - 1000);
        EXPECT_EQ(Get(client.Call({{u"ZORCmd", u"Start"}}), u"Status"), u"Completed") << i;
    }
}

// The application's start request reports its browser window and tab; pages write them into their script,
// so the engine takes nothing but a handle's decimal text.
TEST_F(SampleEngineTest, TheStartRequestsWindowHandlesAreTakenOnlyAsNumbers) {
    Client client = SignedOn();
    const struct {
        const char16_t* browser;
        const char16_t* tab;
        bool taken;
    } cases[] = {
        {u"123456", u"-42", true},
        {u"1", u"", false},
        {u"1", u"2\");alert(\"x", false},
        {u"0x10", u"2", false},
        {u"12345678901234567890", u"2", false},
    };
    for (const auto& c : cases) {
        const CKXAxPropertySet reply = client.Call({{u"ZORBHWND", c.browser}, {u"ZORTABWND", c.tab}});
        EXPECT_EQ(Get(reply, u"Status") == u"Completed", c.taken) << U8(c.browser) << " " << U8(c.tab);
    }
}

TEST_F(SampleEngineTest, EveryReplyCountsTheSessionsRequests) {
    Client client = SignedOn();
    const auto count = [](const CKXAxPropertySet& reply) {
        return platform::ParseInt64(Get(reply, u"ZORC")).value_or(-1);
    };
    const int64_t first = count(client.Call({{u"ZORCmd", u"Start"}}));
    const int64_t second = count(GotoView(client, u"Contact List View"));
    const int64_t third = count(client.Call({{u"ZORCmd", u"Nonsense"}}));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, second + 1);
}

TEST_F(SampleEngineTest, TheFirstReplyStartsTheApplication) {
    Client client = SignedOn();
    const CKXAxPropertySet reply = client.Call({{u"ZORCmd", u"Start"}});
    const CKXAxPropertySet& api = Child(reply, u"api");
    EXPECT_EQ(Get(api, u"pu"), PageUrl());
    EXPECT_EQ(Get(api, u"UC"), u"1");  // the session travels in its cookie
    EXPECT_EQ(Get(api, u"ckn"), u"KarvelSession");
    // and never in page script's reach: "_sn" only names the session in the client's logs.
    const std::u16string logName = Get(api, u"_sn");
    EXPECT_EQ(logName.size(), 16u);
    EXPECT_EQ(client.cookie().find(logName), std::u16string::npos) << platform::ToUtf8(client.cookie());
    EXPECT_EQ(Get(api, u"ui"), u"demo");
    const std::vector<std::u16string> strings = DecodedList(Get(Child(api, u"sc"), u"v"));
    EXPECT_NE(std::find(strings.begin(), strings.end(), u"Annual Revenue"), strings.end());
    const CKXAxPropertySet& locale = Child(Child(api, u"nl"), u"li");
    for (const char16_t* type : {u"Profile", u"DayOfWeek", u"Month", u"GetPhoneFormats", u"GetCurrencyData",
                                 u"GetLocalString", u"GetTimeZoneList", u"GetTimeZoneName"}) {
        EXPECT_GE(locale.FindChildByType(type, 0), 0) << platform::ToUtf8(type);
    }
    EXPECT_EQ(Get(Child(api, u"ncm"), u"msz"), u"3");
}

// An engine that takes the sign-on form and never answers: the sign-on ends at its time-out, kept on the
// platform's clock, with no session.
TEST_F(SampleEngineTest, ASignOnThatGetsNoAnswerEndsAtItsTimeOut) {
    engine.OnCommand(u"Login", [](const webengine::Request&) { return webengine::Reply::Rpc().Hold(); });
    auto signOn = std::async(std::launch::async, [this] {
        return sample::SignOn(PageUrl(), u"demo", kPassword, std::chrono::seconds(10));
    });
    ASSERT_TRUE(engine.WaitForHeld(1));
    clock.Advance(10000);
    const bool ended = signOn.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // A sign-on that still waits gets its answer now and ends, with the test.
    engine.ReleaseHeld();
    EXPECT_TRUE(ended) << "the sign-on still waited for the engine";
    EXPECT_FALSE(signOn.get());
}

TEST_F(SampleEngineTest, APasswordInTheAddressIsRefused) {
    // The sign-on form posts its fields; a password in a URL would end up in histories and logs.
    EXPECT_FALSE(sample::SignOn(PageUrl() + u"?ZORPassword=" + kPassword, u"demo", kPassword));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM sessions"), 0);
}

// The pictures of the icon maps and the script files of the shadows are public, as the page's files are:
// no session is asked for. Only the plain names of each folder's own files of its kinds are served.
TEST_F(SampleEngineTest, ServesOnlyThePicturesAndShadowScriptsOfTheirFolders) {
    const struct {
        const char* path;
        std::vector<std::pair<std::u16string_view, std::string_view>> served;  // a name, its first bytes
        std::vector<std::u16string_view> refused;
    } kFolders[] = {
        {"/karvel/images/",
         {{u"stage-won.png", "\x89PNG"}, {u"bullet_green.gif", "GIF89a"}},
         {u"stage-none.png", u"STAGE-WON.png", u"stage-won.PNG", u"bullet_green.GIF", u"..%2Fscreens.json",
          u"%2E%2E%2Fscreens.json", u"views%2Fopportunity_stage.json", u""}},
        {"/karvel/scripts/",
         {{u"opportunity_shadows.js", "// The shadows"}},
         {u"missing.js", u"opportunity_shadows.JS", u"..%2Fpages%2Faccount_summary.html",
          u"%2E%2E%2Fscreens.json", u"..%2Fimages%2Fstage-won.png", u""}},
    };
    for (const auto& folder : kFolders) {
        const std::u16string url = platform::FromUtf8(engine.Url(folder.path));
        for (const auto& [name, starts] : folder.served)
            EXPECT_TRUE(HttpGet(url + std::u16string(name)).starts_with(starts)) << platform::ToUtf8(name);
        for (const std::u16string_view name : folder.refused)
            EXPECT_EQ(HttpGet(url + std::u16string(name)), "<p>Not found</p>") << platform::ToUtf8(name);
    }
}

}  // namespace
}  // namespace sample_test
