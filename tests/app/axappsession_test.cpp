// Session, cookies and request numbers: the session keys of replies, the URLs the client navigates to,
// the Pulo cookie and the request counter of forms.
#include "app_fixture.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/window.h"

namespace apptest {
namespace {

// Works on the application's session state directly: keys of a reply go in through Reply, and
// SentKey or Cookies show what the client would send next. Most tests therefore need no server
// exchange.
class SessionTest : public AppTest {
protected:
    SessionTest() { Start(); }

    std::u16string SentKey(std::u16string_view key) {
        CKXAxPropertySet request;
        // Filling an empty request shows the standard keys for the current state without sending
        // anything.
        app->SetDefaultRPCArgs(request);
        std::u16string value;
        return request.GetProperty(key, value) ? value : u"<absent>";
    }
    void Reply(std::initializer_list<std::pair<std::u16string, std::u16string>> keys) {
        CKXAxPropertySet reply;
        for (const auto& [name, value] : keys)
            reply.SetProperty(name, value);
        // The reply is handed to the same processing step that takes the keys of a server's
        // answer, and it must be accepted for the test to go on meaningfully.
        EXPECT_TRUE(app->ProcessRPCResponse(app.get(), reply));
    }
    std::u16string Cookies() const {
        return page.Browser().Cookies().GetCookieText(testsupport::PageFixture::kStartUrl);
    }
};

TEST_F(SessionTest, TheSessionKeysOfAReplyMoveTheSession) {
    // UC says whether the session is held in a cookie: with `1` requests carry no KSID, with `0`
    // they carry the id last given by _sn, here S2.
    Reply({{u"UC", u"1"}});
    EXPECT_EQ(SentKey(u"KSID"), u"<absent>");

    Reply({{u"UC", u"0"}, {u"_sn", u"S2"}});
    EXPECT_EQ(SentKey(u"KSID"), u"S2");

    // Takes KSID out of the requests first. Its return after the next reply then shows that an
    // unknown UC value is treated like `0`, besides being asserted.
    Reply({{u"UC", u"1"}});
    Reply({{u"UC", u"x"}, {u"_sn", u""}});
    EXPECT_EQ(SentKey(u"KSID"), u"");
    EXPECT_TRUE(asserts.Saw("CKXAxApp::SetCookieStatus - unknown string."));
}

TEST_F(SessionTest, TheSessionEndWarnsOnceAndReloadsTheClientFrame) {
    Reply({{u"ERR", u"1"}});

    // The reply has no MSG, so only the fixed beginning of the warning is shown. Comparing the
    // whole list also proves that there was just one.
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Session Warning: "});
    EXPECT_EQ(page.Document(u"_zorclient").Url(), PageUrl() + u"?KSID=S1&KRN=42");

    CKXAxPropertySet request;
    CKXAxPropertySet reply;
    EXPECT_FALSE(app->CallZOR(app.get(), request, reply));
    EXPECT_TRUE(TakeRequests().empty());
}

// New keys go in at the end of the query but before any fragment. For `?RedirectToStart=1#top` the
// client adds KSID, KRN and the host name as ZORHo, and puts `#top` back last.
TEST_F(SessionTest, NavigatedUrlsCarryTheSessionAndTheRequestNumber) {
    struct Case {
        std::u16string url;
        std::u16string expected;
    };
    const std::u16string base = u"http://karvel.test/karvel/start.zor";
    const Case cases[] = {
        {base + u"?ZORCmd=GotoView", base + u"?ZORCmd=GotoView&KSID=S1&KRN=42"},
        // A log-off URL gets no request number; a URL that has one keeps it; the session id is added
        // even when the URL already has it.
        {base + u"?ZORCmd=Logoff", base + u"?ZORCmd=Logoff&KSID=S1"},
        {base + u"?KRN=7", base + u"?KRN=7&KSID=S1"},
        {base + u"?KSID=S0", base + u"?KSID=S0&KSID=S1&KRN=42"},
        {base + u"?RedirectToStart=1#top", base + u"?RedirectToStart=1&KSID=S1&KRN=42&ZORHo=karvel.test#top"},
    };
    platform::ComPtr<IHTMLWindow2> frame(&page.Frame(u"_zorclient"));
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.url));
        // The journal is emptied for each URL so that its last entry can only come from this
        // navigation.
        page.Browser().ClearJournal();
        EXPECT_TRUE(app->NavigateToURL(c.url, frame.Get()));
        ASSERT_FALSE(page.Browser().Journal().empty());
        EXPECT_EQ(page.Browser().Journal().back(), u"replace top._zorclient " + c.expected);
    }
}

TEST_F(SessionTest, ThePuloCookieIsWrittenOnlyWhenItsStateChanges) {
    app->SetPuloIdActive(true);
    EXPECT_NE(Cookies().find(u"ZORUAID=0"), std::u16string::npos);
    // Removing the cookie behind the client's back makes a second write visible. None comes,
    // because the state was already active.
    page.Browser().Cookies().Clear();
    app->SetPuloIdActive(true);
    EXPECT_EQ(Cookies(), u"");

    app->SetPuloIdActive(false);
    EXPECT_NE(Cookies().find(u"ZORUAID=none"), std::u16string::npos);
}

TEST_F(SessionTest, WithoutATestToolTheEndOfAMeasuredActionMovesToTheNextId) {
    // Without a tool the given id is asserted and not taken, although the call answers S_OK: the
    // loop below still starts at 0, not at 41.
    EXPECT_EQ(app->SetPuloId(u"41"), S_OK);
    EXPECT_TRUE(asserts.Saw("A value for PULO id has been given without CAS available"));

    EXPECT_EQ(app->SetPuloId(u"NONE"), S_OK);  // while inactive: nothing
    // Each round ends one measured action, which sets the cookie to `none` and moves the id on by
    // one, so activation shows 0, then 1, and so on up to 42. The range passes 41 to show that the
    // refused value leaves no gap.
    for (int id = 0; id <= 42; ++id) {
        app->SetPuloIdActive(true);
        EXPECT_NE(Cookies().find(u"ZORUAID=" + platform::ToU16(id)), std::u16string::npos) << id;
        EXPECT_EQ(app->SetPuloId(u"none"), S_OK);
        EXPECT_NE(Cookies().find(u"ZORUAID=none"), std::u16string::npos);
    }
}

TEST_F(SessionTest, WithATestToolItsIdsAreTaken) {
    platform::ComPtr<FakeCAS> tool = FakeCAS::Create();
    app->SetCAS(tool.Get());

    EXPECT_EQ(app->SetPuloId(u"NONE"), S_OK);
    EXPECT_EQ(Cookies(), u"");

    // With a tool the id is written at once, with no call to SetPuloIdActive before it.
    EXPECT_EQ(app->SetPuloId(u"77"), S_OK);
    EXPECT_NE(Cookies().find(u"ZORUAID=77"), std::u16string::npos);

    EXPECT_EQ(app->SetPuloId(u""), S_OK);
    EXPECT_NE(Cookies().find(u"ZORUAID=none"), std::u16string::npos);
}

TEST_F(SessionTest, OnASecurePageThePuloCookieIsSecure) {
    const std::u16string secureUrl = u"https://karvel.test/karvel/start.zor";
    // The page moves to https first and the application is then given the new document, before the
    // cookie is written.
    page.Top().Navigate(secureUrl, false);
    platform::ComPtr<IHTMLDocument2> document(&page.Document(u""));
    app->SetDocument(document.Get());
    CKXAxPropertySet info(u"api");
    info.SetProperty(u"USC", u"1");
    app->ProcessObjectInfo(info);

    app->SetPuloIdActive(true);

    EXPECT_NE(page.Browser().Cookies().GetCookieText(secureUrl).find(u"ZORUAID=0"), std::u16string::npos);
    // Browsers send a secure cookie only over https, so the same host asked over http must not
    // show it.
    EXPECT_EQ(page.Browser().Cookies().GetCookieText(testsupport::PageFixture::kStartUrl).find(u"ZORUAID"),
              std::u16string::npos);
}

TEST_F(SessionTest, TheRequestCounterGoesIntoTheFormsZorcInput) {
    platform::Document& document = page.Document(u"");
    document.LoadHtml(
        u"<form name='f'><input type='hidden' name='ZORC' value='0'></form><form name='g'></form>");
    platform::ComPtr<IHTMLElementCollection> forms;
    ASSERT_EQ(document.get_forms(forms.Receive()), S_OK);
    platform::ComPtr<IDispatch> withInput;
    platform::ComPtr<IDispatch> without;
    forms->item(VARIANT(int32_t{0}), VARIANT(), withInput.Receive());
    forms->item(VARIANT(int32_t{1}), VARIANT(), without.Receive());

    app->SetFormRequestCount(withInput.As<IHTMLFormElement>().Get());
    // The second form has no ZORC input. The call must simply get through, as there is nothing to
    // write to.
    app->SetFormRequestCount(without.As<IHTMLFormElement>().Get());

    platform::ComPtr<IDispatch> input;
    withInput.As<IHTMLFormElement>()->item(VARIANT(u"ZORC"), VARIANT(int32_t{0}), input.Receive());
    BSTR value;
    input.As<IHTMLInputElement>()->get_value(&value);
    // The `0` from the page is overwritten with the application's current request count.
    EXPECT_EQ(value.Text(), u"5");
}

}  // namespace
}  // namespace apptest
