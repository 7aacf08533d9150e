// The real client against the sample application: the application object made through the module's
// class factory in a page, talking to the stand-in web engine over the real transport, with the real
// views, applets, business objects, components and locale behind it. The page's own script (the
// start page handing over the first reply, a layout reporting that it has loaded) is played by the test
// with the calls that script makes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/axapp.h"
#include "app/coapp.h"
#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "foundation/axuiproperty.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/net/cookie_source.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/ui/headless.h"
#include "sample_fixture.h"
#include "support/assert_recorder.h"
#include "support/page_fixture.h"
#include "support/page_site.h"
#include "views/axapplet.h"
#include "views/axview.h"

namespace sample_test {
namespace {

// The user's message boxes: kept, answered with OK.
class Alerts final : public platform::ComObject<Alerts, platform::DispatchImpl<IKXAppEvents>> {
public:
    HRESULT OnAlert(const BSTR& text, int32_t, int32_t* button) override {
        texts.push_back(text.Text());
        *button = 1;
        return S_OK;
    }
    std::vector<std::u16string> texts;
};

class SampleClientTest : public SampleEngineTest {
protected:
    SampleClientTest() {
        CKXClientTracer::GetInstance().ResetForTesting();
        asserts.environment().Set(u"XDG_CACHE_HOME",
                                  platform::FromUtf8((asserts.folder() / "cache").string()));
        // The browser keeps the session cookie the sign-on set and sends it with the transport's requests.
        const std::u16string cookie = *SignOn();
        page.Browser().Cookies().SetCookie(PageUrl(), cookie + u"; Path=/karvel/; HttpOnly",
                                           platform::CookieJar::Access::Http);
        // Pages of the engine come over HTTP with the browser's cookies, as a browser loads them.
        page.Browser().SetResourceLoader([this](std::u16string_view url) -> std::optional<std::u16string> {
            if (!url.starts_with(PageUrl())) return std::nullopt;
            return platform::FromUtf8(HttpGet(url));
        });

        // The page creates K_App from its class id, through the module's class factory.
        platform::ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_CKXCoApp, IClassFactory::kIid,
                                    reinterpret_cast<void**>(factory.Receive())),
                  S_OK);
        platform::ComPtr<IKXApp> created;
        EXPECT_EQ(factory->CreateInstance(nullptr, IKXApp::kIid, reinterpret_cast<void**>(created.Receive())),
                  S_OK);
        face = static_cast<CKXCoApp*>(created.Get());
        EXPECT_EQ(face->SetClientSite(testsupport::PageSite::Create(page.Document(u""), &container).Get()),
                  S_OK);
        (void)platform::CreateComObject(&alerts);
        EXPECT_EQ(face->RegisterMsgSuppressionObject(alerts.Get()), S_OK);

        // The start page hands the application its first reply.
        Client browser(PageUrl(), cookie);
        CKXAxPropertySet first = browser.Call({{u"ZORCmd", u"Start"}});
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(face->ProcessRPCInfo(BSTR(Encoded(first)), &done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
    }

    ~SampleClientTest() override {
        if (face && face->GetAxObject()) (void)face->OnUnload(VARIANT_FALSE);
        face.Reset();
        CKXAxUIProperty::ReleaseAll();
        CKXClientTracer::GetInstance().ResetForTesting();
    }

    CKXAxApp& App() { return *static_cast<CKXAxApp*>(face->GetAxObject()); }

    // Goes to a view as the screen tabs do, then tells the application that its layout has loaded, as the
    // layout's onload script does.
    CKXAxView& OpenView(std::u16string_view name) {
        platform::ComPtr<IHTMLWindow2> viewFrame(&page.Frame(u"_zorclient._zorcontent._zorview"));
        platform::ComPtr<IDispatch> target;
        (void)viewFrame.As(&target);
        CKXAxPropertySet url = Set(u"", {{u"ZORCmd", u"GotoView"}, {u"ZORView", std::u16string(name)}});
        std::u16string query;
        url.GetQueryString(query);
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(face->GotoView(BSTR(name), BSTR(u""), BSTR(PageUrl() + u"?" + query), VARIANT(target.Get()),
                                 &done),
                  S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
        platform::Window* layout = LayoutFrame();
        EXPECT_TRUE(layout) << "no frame shows the view's layout";
        if (layout) {
            platform::ComPtr<IDispatch> frame;
            (void)platform::ComPtr<IHTMLWindow2>(layout).As(&frame);
            EXPECT_EQ(face->SetLayoutLoaded(BSTR(u"View"), BSTR(name), frame.Get(), BSTR(u"")), S_OK);
        }
        auto* view = static_cast<CKXAxView*>(App().GetView(u""));
        if (!view) throw std::runtime_error("no main view");
        return *view;
    }

    // The layout cache frame that holds the view's layout.
    platform::Window* LayoutFrame() {
        for (const char16_t* name : {u"_svf0", u"_svf1", u"_svf2"}) {
            try {
                platform::Window& frame =
                    page.Frame(std::u16string(u"_zorclient._zorcontent._zorview.") + name);
                if (frame.GetDocument() && frame.GetDocument()->GetElementById(u"k_a1_div")) return &frame;
            } catch (const std::out_of_range&) {
            }
        }
        return nullptr;
    }

    // An applet method with an empty input, as a button runs it.
    static bool Invoke(CKXAxApplet& applet, std::u16string_view method) {
        CKXAxPropertySet input;
        return applet.InvokeMethod(method, input);
    }

    static CKXAxBusComp& BusComp(CKXAxApplet& applet) {
        return *static_cast<CKXAxBusComp*>(applet.GetBusComp());
    }

    // The component's cached records, by their ids, read through the applet's sink.
    static std::vector<std::string> CachedIds(CKXAxBusComp& busComp, int32_t notifyId) {
        std::vector<std::string> ids;
        busComp.SetWorksetSize(notifyId, busComp.GetRecordCount());
        for (bool more = busComp.SetWorksetRow(notifyId, 0); more; more = busComp.NextWorksetRow(notifyId))
            ids.push_back(U8(busComp.GetRowFieldValue(notifyId, u"Id")));
        return ids;
    }

    testsupport::AssertRecorder asserts;
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::PageFixture page;
    platform::ScopedCookieSource cookies{page.Browser().Cookies()};
    testsupport::PageContainer container{&page.Document(u"")};
    platform::ComPtr<Alerts> alerts;
    platform::ComPtr<CKXCoApp> face;
};

TEST_F(SampleClientTest, OpeningTheAccountsViewShowsTheRecordsTheStoreHolds) {
    CKXAxView& view = OpenView(u"Account Detail View");
    EXPECT_EQ(view.GetName(), u"Account Detail View");
    CKXAxApplet* form = view.GetApplet(u"Account Entry Applet");
    ASSERT_TRUE(form);
    CKXAxBusComp& accounts = BusComp(*form);
    EXPECT_EQ(accounts.GetNumRows(), 1000);
    EXPECT_EQ(U8(accounts.GetActiveRowId()),
              QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 1")[0]);
    EXPECT_EQ(U8(accounts.GetFieldValue(u"Name")),
              QueryColumn("SELECT name FROM accounts ORDER BY name, id LIMIT 1")[0]);
    // The applet drew its row counter into the layout the engine served.
    platform::Element* counter = LayoutFrame()->GetDocument()->GetElementById(u"k_a1_rc");
    ASSERT_TRUE(counter);
    EXPECT_EQ(U8(counter->InnerHtml()), "1 of 1000");
    // The locale the first reply loaded formats the component's values.
    std::u16string revenue;
    EXPECT_TRUE(accounts.GetFormattedValue(u"Annual Revenue", u"", revenue));
    EXPECT_NE(revenue.find(u','), std::u16string::npos) << U8(revenue);
}

// A field edit written by the form applet's "WriteRecord": the engine stores it, and the reply's
// notifications put the stored values into the applet's component.
TEST_F(SampleClientTest, AFieldEditIsWrittenToTheStore) {
    CKXAxView& view = OpenView(u"Account Detail View");
    CKXAxApplet& form = *view.GetApplet(u"Account Entry Applet");
    CKXAxBusComp& accounts = BusComp(form);
    const std::string id = U8(accounts.GetActiveRowId());
    ASSERT_TRUE(accounts.SetFieldValue(u"City", u"  Reykjavik", u""));
    ASSERT_TRUE(Invoke(form, u"WriteRecord"));
    EXPECT_EQ(QueryColumn("SELECT city FROM accounts WHERE id = ?1", {id})[0], "  Reykjavik");
    EXPECT_FALSE(accounts.IsCommitPending());
    EXPECT_EQ(accounts.GetFieldValue(u"City"), u"  Reykjavik");
    EXPECT_TRUE(alerts->texts.empty());
}

TEST_F(SampleClientTest, AFailedWriteShowsTheEnginesErrorAndChangesNothing) {
    CKXAxView& view = OpenView(u"Account Detail View");
    CKXAxApplet& form = *view.GetApplet(u"Account Entry Applet");
    CKXAxBusComp& accounts = BusComp(form);
    const std::string id = U8(accounts.GetActiveRowId());
    const std::string before = QueryColumn("SELECT name || '|' || city FROM accounts WHERE id = ?1", {id})[0];
    ASSERT_TRUE(accounts.SetFieldValue(u"City", u"Oslo", u""));
    ASSERT_TRUE(accounts.SetFieldValue(u"Name", u"", u""));
    EXPECT_FALSE(Invoke(form, u"WriteRecord"));
    ASSERT_EQ(alerts->texts.size(), 1u);
    EXPECT_NE(alerts->texts[0].find(u"The field \"Name\" needs a value."), std::u16string::npos)
        << U8(alerts->texts[0]);
    EXPECT_EQ(QueryColumn("SELECT name || '|' || city FROM accounts WHERE id = ?1", {id})[0], before);
    // The edits stay, so the user can correct them and write again.
    EXPECT_TRUE(accounts.IsCommitPending());
    ASSERT_TRUE(accounts.SetFieldValue(u"Name", u"Corrected Name", u""));
    EXPECT_TRUE(Invoke(form, u"WriteRecord"));
    EXPECT_EQ(QueryColumn("SELECT name || '|' || city FROM accounts WHERE id = ?1", {id})[0],
              "Corrected Name|Oslo");
}

// A query by name entered in the applet's query mode: the component then holds exactly the rows SQL finds.
TEST_F(SampleClientTest, AQueryByNameFillsTheCacheWithTheRowsSqlReturns) {
    CKXAxView& view = OpenView(u"Account Detail View");
    CKXAxApplet& form = *view.GetApplet(u"Account Entry Applet");
    CKXAxBusComp& accounts = BusComp(form);
    ASSERT_TRUE(Invoke(form, u"NewQuery"));
    ASSERT_TRUE(accounts.IsInQueryState());
    ASSERT_TRUE(accounts.SetFieldValue(u"Name", u"Granite*", u""));
    ASSERT_TRUE(Invoke(form, u"ExecuteQuery"));
    EXPECT_FALSE(accounts.IsInQueryState());
    EXPECT_EQ(accounts.GetNumRows(), QueryInt("SELECT count(*) FROM accounts WHERE name LIKE 'Granite%'"));
    EXPECT_EQ(CachedIds(accounts, form.m_ntfyId),
              QueryColumn("SELECT id FROM accounts WHERE name LIKE 'Granite%' ORDER BY name, id LIMIT 10"));
}

}  // namespace
}  // namespace sample_test
