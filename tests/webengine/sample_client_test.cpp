// The real client against the sample application: the application object made through the module's
// class factory in a page, talking to the stand-in web engine over the real transport, with the real
// views, applets, business objects, components and locale behind it. The page's own script (the
// start page handing over the first reply, a layout reporting that it has loaded) is played by the test
// with the calls that script makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "app/axapp.h"
#include "app/coapp.h"
#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "lists/listctrl.h"
#include "module/kxmodule.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/guid.h"
#include "platform/com/safearray.h"
#include "platform/net/cookie_source.h"
#include "platform/ole/clipboard_format.h"
#include "platform/ole/data_object.h"
#include "platform/ole/drop_files.h"
#include "platform/ole/global_memory.h"
#include "platform/ole/shell_formats.h"
#include "platform/ole/stream.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/url_cache.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "sample_fixture.h"
#include "support/applet_insides.h"
#include "support/assert_recorder.h"
#include "support/control_site.h"
#include "support/page_fixture.h"
#include "support/page_site.h"
#include "support/temp_dir.h"
#include "support/ui_driver.h"
#include "support/ui_properties.h"
#include "views/axapplet.h"
#include "views/axfiledownloaddlg.h"
#include "views/axlistapplet.h"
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
        page.Browser().Cookies().SetCookie(PageUrl(), cookie + u"; Path=/karvel/",
                                           platform::CookieJar::Access::Http);
        // The page stands for one the engine served: its script sees the same cookie, which the client
        // sends with its file streams.
        page.Browser().Cookies().SetCookie(std::u16string(testsupport::PageFixture::kStartUrl),
                                           cookie + u"; Path=/karvel/", platform::CookieJar::Access::Http);
        // Pages of the engine come over HTTP with the browser's cookies, as a browser loads them.
        page.Browser().SetResourceLoader([this](std::u16string_view url) -> std::optional<std::u16string> {
            if (!url.starts_with(PageUrl())) return std::nullopt;
            return platform::FromUtf8(HttpGet(url));
        });

        EXPECT_EQ(DllRegisterServer(), S_OK);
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
        testsupport::ExpectNoApplicationLeft();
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
            HostControls(*layout);
            platform::ComPtr<IDispatch> frame;
            (void)platform::ComPtr<IHTMLWindow2>(layout).As(&frame);
            EXPECT_EQ(face->SetLayoutLoaded(BSTR(u"View"), BSTR(name), frame.Get(), BSTR(u"")), S_OK);
        }
        auto* view = static_cast<CKXAxView*>(App().GetView(u""));
        if (!view) throw std::runtime_error("no main view");
        return *view;
    }

    // The browser's part before the layout reports that it has loaded: the controls of its OBJECT elements.
    virtual void HostControls(platform::Window& /*layout*/) {}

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
    // The module installed, as the browser and the application find its classes.
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    // The browser's cache starts empty, as in a new browser: a layout an earlier case left in the process's
    // cache would make the view load a parallel one, and the case would hang on which answer came first.
    platform::UrlCache urlCache;
    platform::ScopedUrlCache scopedUrlCache{urlCache};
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

// A new record a script made through the component is undone on the engine by the component's UndoRecord,
// with nothing queued on the client: the record goes and the one before it is active again.
TEST_F(SampleClientTest, AScriptsNewRecordIsUndoneOnTheEngine) {
    CKXAxView& view = OpenView(u"Account Detail View");
    CKXAxBusComp& accounts = BusComp(*view.GetApplet(u"Account Entry Applet"));
    const std::u16string first = accounts.GetActiveRowId();
    const int32_t records = accounts.GetRecordCount();
    ASSERT_TRUE(accounts.InvokeMethod(u"NewRecord", CKXAxPropertySet()));
    ASSERT_TRUE(accounts.IsInsertPending());
    ASSERT_EQ(accounts.GetRecordCount(), records + 1);

    EXPECT_TRUE(accounts.InvokeMethod(u"UndoRecord", CKXAxPropertySet()));
    EXPECT_FALSE(accounts.IsInsertPending());
    EXPECT_FALSE(accounts.IsCommitPending());
    EXPECT_EQ(accounts.GetRecordCount(), records);
    EXPECT_EQ(accounts.GetActiveRowId(), first);
    EXPECT_TRUE(alerts->texts.empty());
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
    EXPECT_EQ(CachedIds(accounts, form.GetNotifyId()),
              QueryColumn("SELECT id FROM accounts WHERE name LIKE 'Granite%' ORDER BY name, id LIMIT 10"));
}

// A list view in a browser window: the page is laid out in the tab, so the list control sits in its
// OBJECT element with a window of its own, and the user's mouse works on it.
class SampleListTest : public SampleClientTest {
protected:
    SampleListTest() {
        frame = platform::CreateWindowEx(0, u"Static", u"browser", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700,
                                         nullptr);
        tab = platform::CreateWindowEx(0, u"Static", u"tab", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, frame);
        page.Browser().MainWebBrowser().SetWindowHandles(frame, tab);
        (void)page.Browser().MainWebBrowser().ShowPage();
        engine.SetRecording(true);
    }

    ~SampleListTest() override {
        for (const auto& object : hosted) {
            platform::ComPtr<IOleObject> ole;
            if (SUCCEEDED(platform::QueryInterfaceTo(object.Get(), &ole))) (void)ole->SetClientSite(nullptr);
        }
    }

    // The browser makes the list controls of the layout through the module's class factory and sites them.
    void HostControls(platform::Window& layout) override {
        platform::Document& document = *layout.GetDocument();
        std::vector<platform::Element*> elements;
        for (const std::u16string& div : hostedDivs) {
            for (platform::Element* element : document.GetElementById(div)->Descendants())
                elements.push_back(element);
        }
        for (platform::Element* element : elements) {
            BSTR classId;
            if (FAILED(element->get_classid(&classId)) || classId.IsEmpty()) continue;
            const bool list =
                platform::ToUtf8(classId.Text())
                    .find(platform::ToUtf8(platform::FormatGuid(CLSID_KXBriskList)).substr(1, 8)) !=
                std::string::npos;
            platform::ComPtr<IClassFactory> factory;
            platform::ComPtr<IDispatch> object;
            ASSERT_EQ(DllGetClassObject(list ? CLSID_KXBriskList : CLSID_KXJGenCtrl, IClassFactory::kIid,
                                        reinterpret_cast<void**>(factory.Receive())),
                      S_OK);
            ASSERT_EQ(
                factory->CreateInstance(nullptr, IDispatch::kIid, reinterpret_cast<void**>(object.Receive())),
                S_OK);
            ASSERT_TRUE(testsupport::SiteControl(object.Get(), document));
            element->SetHostedObject(object.Get());
            hosted.push_back(object);
        }
    }

    CKXAxListApplet& OpenList(std::u16string_view view = u"Account Revenue View",
                              std::u16string_view applet = u"Account Revenue List Applet") {
        CKXAxView& opened = OpenView(view);
        driver.PumpUntilIdle();
        auto* list = dynamic_cast<CKXAxListApplet*>(opened.GetApplet(applet));
        if (!list) throw std::runtime_error("no list applet");
        return *list;
    }

    static CKXBriskList& Grid(CKXAxListApplet& applet) {
        platform::ComPtr<IKXBriskList> list;
        (void)applet.GetListCtrl(list.Receive());
        if (!list) throw std::runtime_error("no list control");
        return *static_cast<CKXBriskList*>(list.Get());
    }

    // The texts a column of the list shows, row by row.
    static std::vector<std::string> ColumnTexts(const CKXBriskList& list, size_t column) {
        std::vector<std::string> texts;
        for (const KXListRow& row : list.Rows())
            texts.push_back(U8(row.cells.at(column).value));
        return texts;
    }

    static POINT CellPoint(const CKXBriskList& list, size_t row, size_t column) {
        const KXListColumn& c = list.Columns().at(column);
        const KXListRow& r = list.Rows().at(row);
        return {c.x + 4, r.y + r.height / 2};
    }

    static POINT HeadingPoint(const CKXBriskList& list, size_t column) {
        const KXListColumn& c = list.Columns().at(column);
        return {c.x + c.width / 2, list.GetGridTop() + list.GetHeaderHeight() / 2};
    }

    void Click(const CKXBriskList& list, POINT point) {
        driver.Click(list.GetControlWindow(), point);
        driver.PumpUntilIdle();
        driver.Advance(1000);
    }

    // The applet requests the engine received for a method, oldest first.
    std::vector<webengine::Request> MethodRequests(std::u16string_view method) const {
        std::vector<webengine::Request> found;
        for (const webengine::Request& request : engine.Requests()) {
            if (request.Form(u"ZORCmd") == u"InvokeMethod" && request.Form(u"ZORMethod") == method)
                found.push_back(request);
        }
        return found;
    }

    testsupport::UiDriver driver{clock};
    // The applets whose OBJECT elements the browser makes.
    std::vector<std::u16string> hostedDivs{u"k_a1_div"};
    std::vector<platform::ComPtr<IDispatch>> hosted;
    HWND frame = nullptr;
    HWND tab = nullptr;
};

const std::string kRevenueOrder = "SELECT name FROM accounts ORDER BY name, id LIMIT 7";

TEST_F(SampleListTest, AListViewShowsTheWorksetAndTheTotalsInTheListControl) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    // The list made its window on the applet's first request notice, and the page placed it.
    ASSERT_TRUE(list.GetControlWindow());
    RECT client{};
    platform::GetClientRect(list.GetControlWindow(), &client);
    EXPECT_GT(client.right, 0);
    EXPECT_GT(client.bottom, 0);

    ASSERT_EQ(list.Columns().size(), 4u);
    EXPECT_EQ(U8(list.Columns()[0].heading), "Name");
    EXPECT_TRUE(list.Columns()[0].sortable);
    EXPECT_EQ(ColumnTexts(list, 0), QueryColumn(kRevenueOrder));
    // The active record's row is the list's active row.
    EXPECT_EQ(applet.GetActiveRow(), 0);
    EXPECT_EQ(list.GetActiveRowIndex(), 0);
    // The drill-down column's cells are links.
    EXPECT_TRUE(list.Rows()[0].cells[0].link);
    EXPECT_FALSE(list.Rows()[0].cells[1].link);

    ASSERT_TRUE(list.TotalsRow());
    // The accounts' revenues are in several currencies: their total is in the user's own, euros, each
    // amount converted at the rate in force today, and the totals name that currency.
    ASSERT_GT(QueryInt("SELECT count(DISTINCT currency_code) FROM accounts"), 1);
    ASSERT_EQ(QueryColumn("SELECT currency_code FROM users WHERE login = 'demo'"),
              std::vector<std::string>{"EUR"});
    const std::string inEuros =
        "SELECT CAST(sum(a.annual_revenue * CASE WHEN a.currency_code = 'EUR' THEN 1.0 ELSE (SELECT r.rate "
        "FROM "
        "exchange_rates r WHERE r.from_code = a.currency_code AND r.to_code = 'EUR' AND r.start_date <= "
        "'2025-12-06' ORDER BY r.start_date DESC LIMIT 1) END) AS INTEGER) FROM accounts a";
    std::u16string total;
    std::u16string code;
    ASSERT_TRUE(BusComp(applet).GetTotalsFieldValue(u"Annual Revenue", total));
    ASSERT_TRUE(BusComp(applet).GetTotalsFieldValue(u"Currency Code", code));
    EXPECT_NEAR(std::stod(U8(total)), static_cast<double>(QueryInt(inEuros)), 1.0);
    EXPECT_EQ(code, u"EUR");
    // The total reads as the column's amounts do in the user's locale: in its currency, in digit groups,
    // with that currency's decimals.
    const std::string shown = U8(list.TotalsRow()->cells[3].value);
    EXPECT_TRUE(std::regex_match(shown, std::regex("\xE2\x82\xAC"
                                                   R"(\d{1,3}(,\d{3})+\.\d\d)")))
        << shown;
    std::string digits = shown.substr(3);
    std::erase(digits, ',');
    EXPECT_NEAR(std::stod(digits), std::stod(U8(total)), 0.01);
    EXPECT_EQ(list.TotalsRow()->cells[0].value, u"");

    // Accounts of one currency are totalled in theirs: yen, without decimals.
    ASSERT_TRUE(Invoke(applet, u"NewQuery"));
    ASSERT_TRUE(applet.SetControlValueByName(u"Location", u"Tokyo"));
    ASSERT_TRUE(Invoke(applet, u"ExecuteQuery"));
    ASSERT_EQ(QueryColumn("SELECT DISTINCT currency_code FROM accounts WHERE location = 'Tokyo'"),
              std::vector<std::string>{"JPY"});
    ASSERT_TRUE(BusComp(applet).GetTotalsFieldValue(u"Annual Revenue", total));
    EXPECT_EQ(
        std::stod(U8(total)),
        static_cast<double>(QueryInt("SELECT total(annual_revenue) FROM accounts WHERE location = 'Tokyo'")));
    EXPECT_TRUE(std::regex_match(U8(list.TotalsRow()->cells[3].value), std::regex("\xC2\xA5"
                                                                                  R"(\d{1,3}(,\d{3})+)")))
        << U8(list.TotalsRow()->cells[3].value);
}

TEST_F(SampleListTest, AClickOnARowMakesItsRecordActiveOnBothSides) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    const std::vector<std::string> ids = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 7");
    Click(list, CellPoint(list, 2, 1));

    const auto requests = MethodRequests(u"PositionOnRow");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(U8(requests[0].Form(u"ZORR")), "2");
    EXPECT_EQ(U8(requests[0].Form(u"ZORControlClicked")), "0");
    EXPECT_EQ(U8(requests[0].Form(u"ZORShiftClicked")), "0");
    EXPECT_EQ(U8(requests[0].Form(u"ZORIgnoreCtrlShift")), "0");
    EXPECT_EQ(U8(BusComp(applet).GetActiveRowId()), ids[2]);
    EXPECT_EQ(applet.GetActiveRow(), 2);
    EXPECT_EQ(list.GetActiveRowIndex(), 2);
    // A click on the active row asks nothing.
    Click(list, CellPoint(list, 2, 2));
    EXPECT_EQ(MethodRequests(u"PositionOnRow").size(), 1u);
    EXPECT_TRUE(alerts->texts.empty());
}

TEST_F(SampleListTest, AClickOnASortableHeadingSortsTheRecords) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    driver.Click(list.GetControlWindow(), HeadingPoint(list, 1));
    driver.PumpUntilIdle();
    driver.Advance(platform::GetDoubleClickTime() + 10);
    driver.PumpUntilIdle();

    const auto requests = MethodRequests(u"SortAscending");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Form(u"ZORField"), applet.GetListColumns()[1]->m_spanPrefix + u"0");
    const std::string byLocation = "SELECT name FROM accounts ORDER BY location, id LIMIT 7";
    EXPECT_EQ(ColumnTexts(list, 0), QueryColumn(byLocation));
    EXPECT_EQ(list.Columns()[1].sortState, LIST_SORT_ASCENDING);
}

TEST_F(SampleListTest, AClickOnALinkOfAnotherRowDrillsDownIntoItsRecord) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    const std::string id = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 1 OFFSET 3")[0];
    Click(list, {list.Rows()[3].cells[0].textX + 2, CellPoint(list, 3, 0).y});

    std::vector<std::u16string> methods;
    for (const webengine::Request& request : engine.Requests()) {
        if (request.Form(u"ZORCmd") == u"InvokeMethod") methods.push_back(request.Form(u"ZORMethod"));
    }
    ASSERT_GE(methods.size(), 2u);
    EXPECT_EQ(methods[methods.size() - 2], u"PositionOnRow");
    EXPECT_EQ(methods.back(), u"Drilldown");
    driver.PumpUntilIdle();
    auto* view = static_cast<CKXAxView*>(App().GetView(u""));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetName(), u"Account Detail View");
    CKXAxApplet* form = view->GetApplet(u"Account Entry Applet");
    ASSERT_TRUE(form);
    EXPECT_EQ(U8(BusComp(*form).GetActiveRowId()), id);
}

TEST_F(SampleListTest, PageScriptSetsACellAndTheRowChangePostsIt) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    const std::string id = U8(BusComp(applet).GetActiveRowId());
    platform::ComPtr<IKXCoObjectInternal> face;
    ASSERT_EQ(applet.GetCOMObject(face.Receive()), S_OK);
    platform::ComPtr<IKXAppletScript> script;
    ASSERT_TRUE(SUCCEEDED(face.As(&script)));
    ASSERT_EQ(script->SetControlValueByName(BSTR(u"Location"), BSTR(u"Reykjavik")), S_OK);
    EXPECT_EQ(U8(list.Rows()[0].cells[1].value), "Reykjavik");
    EXPECT_TRUE(BusComp(applet).IsCommitPending());

    Click(list, CellPoint(list, 1, 1));
    EXPECT_EQ(QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0], "Reykjavik");
    EXPECT_EQ(applet.GetActiveRow(), 1);
    EXPECT_TRUE(alerts->texts.empty());
}

// What the user types into a cell goes with the list's own moves: the keys' commands, the page buttons and
// the arrows of the scroll bar each write it before they leave the record.
TEST_F(SampleListTest, ACellsTextIsWrittenByTheListsMoves) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    // The command manager's accelerator of a key runs the list's method, with the text still in the editor.
    const auto key = [&](std::u16string_view method) {
        return [this, &applet, method] {
            driver.PumpUntilIdle();
            EXPECT_TRUE(Invoke(applet, method));
            driver.PumpUntilIdle();
        };
    };
    const auto scrollPart = [&](bool pageButton, bool down) {
        return [this, &list, pageButton, down] {
            HWND part = nullptr;
            if (pageButton) {
                part = platform::GetDlgItem(list.GetControlWindow(),
                                            static_cast<int>(down ? kListPageDownId : kListPageUpId));
            } else {
                platform::EnumChildWindows(list.GetControlWindow(), [&](HWND child) {
                    if (platform::GetClassName(child) == u"ScrollBar" &&
                        (platform::GetWindowLongPtr(child, GWL_STYLE) & SBS_VERT) != 0)
                        part = child;
                    return part == nullptr;
                });
            }
            ASSERT_TRUE(part);
            RECT client{};
            platform::GetClientRect(part, &client);
            const POINT point{client.right / 2, pageButton ? client.bottom / 2
                                                : down     ? client.bottom - client.right / 2
                                                           : client.right / 2};
            driver.Click(part, point);
            driver.PumpUntilIdle();
        };
    };
    struct Case {
        const char* road;
        size_t row;  // the row of the list the user types in
        std::function<void()> move;
    };
    const Case cases[] = {
        {"Down", 0, key(u"GotoNext")},
        {"Up", 1, key(u"GotoPrevious")},
        {"Page Down", 2, key(u"GotoNextSet")},
        {"Page Up", 3, key(u"GotoPreviousSet")},
        {"the page button down", 4, scrollPart(true, true)},
        {"the page button up", 5, scrollPart(true, false)},
        {"the scroll bar's arrow down", 5, scrollPart(false, true)},
        {"the scroll bar's arrow up", 6, scrollPart(false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        Click(list, CellPoint(list, c.row, 1));
        ASSERT_EQ(applet.GetActiveRow(), static_cast<int32_t>(c.row));
        const std::string id = U8(BusComp(applet).GetActiveRowId());
        const std::string stored = QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0];
        driver.PressKey(VK_END);
        driver.Type(u" West");
        c.move();
        driver.Advance(1000);
        EXPECT_EQ(QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0], stored + " West");
        EXPECT_NE(U8(BusComp(applet).GetActiveRowId()), id);
        EXPECT_FALSE(BusComp(applet).IsCommitPending());
        EXPECT_TRUE(alerts->texts.empty());
    }

    // A write the store cannot make, the record gone meanwhile: the user stays on it, is told why, and the
    // text stays.
    Click(list, CellPoint(list, 1, 1));
    const std::string id = U8(BusComp(applet).GetActiveRowId());
    const std::string stored = QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0];
    driver.PressKey(VK_END);
    driver.Type(u" East");
    driver.PumpUntilIdle();
    (void)QueryInt("DELETE FROM accounts WHERE id = ?1", {id});
    EXPECT_FALSE(Invoke(applet, u"GotoNext"));
    driver.Advance(1000);
    ASSERT_EQ(alerts->texts.size(), 1u);
    EXPECT_NE(alerts->texts[0].find(u"The record was deleted by another user."), std::u16string::npos)
        << U8(alerts->texts[0]);
    EXPECT_EQ(U8(BusComp(applet).GetActiveRowId()), id);
    EXPECT_TRUE(BusComp(applet).IsCommitPending());
    EXPECT_EQ(U8(BusComp(applet).GetFieldValue(u"Location")), stored + " East");
}

// A node button of the nested list reads the outline again: what the user typed into the record on show is
// written first, whether the record stays on show or the rows opened above it push it off the page.
TEST_F(SampleListTest, ANodeButtonWritesWhatTheUserTypedFirst) {
    CKXAxListApplet& applet = OpenList(u"Account Organization View", u"Account Organization List Applet");
    CKXBriskList& list = Grid(applet);
    const auto clickNode = [&](size_t row) {
        const KXListRow& r = list.Rows().at(row);
        Click(list, {r.cells.at(0).textX - 1, r.y + r.height / 2});
    };
    struct Case {
        const char* what;
        size_t typedRow;  // the row the user types in
        size_t nodeRow;   // the row whose node button the user clicks
        bool staysActive;
    };
    const Case cases[] = {
        {"the record's own node opened", 0, 0, true},
        {"the record's own node closed", 0, 0, true},
        {"a node opened above the record", 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Click(list, CellPoint(list, c.typedRow, 1));
        ASSERT_EQ(applet.GetActiveRow(), static_cast<int32_t>(c.typedRow));
        const std::string id = U8(BusComp(applet).GetActiveRowId());
        const std::string stored = QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0];
        driver.PressKey(VK_END);
        driver.Type(u" West");
        clickNode(c.nodeRow);
        EXPECT_EQ(QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0], stored + " West");
        EXPECT_EQ(U8(BusComp(applet).GetActiveRowId()) == id, c.staysActive);
        EXPECT_FALSE(BusComp(applet).IsCommitPending());
        EXPECT_TRUE(alerts->texts.empty()) << U8(alerts->texts.empty() ? u"" : alerts->texts[0]);
    }
    EXPECT_EQ(MethodRequests(u"Expand").size(), 2u);
    EXPECT_EQ(MethodRequests(u"Collapse").size(), 1u);
}

TEST_F(SampleListTest, MovedAndResizedColumnsComeBackWithTheNextView) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    EXPECT_EQ(U8(applet.m_listPrefString), "~0|Name|160~0|Location|120~0|Industry|110~0|Annual Revenue|120");

    // Resize the second column by dragging its heading's right edge, then move the fourth to the front.
    const KXListColumn& location = list.Columns()[1];
    const POINT edge{location.x + location.width - 1, list.GetGridTop() + list.GetHeaderHeight() / 2};
    driver.ButtonDown(list.GetControlWindow(), edge);
    driver.MoveMouse(list.GetControlWindow(), {edge.x + 40, edge.y});
    driver.ButtonUp(list.GetControlWindow(), {edge.x + 40, edge.y});
    driver.PumpUntilIdle();
    driver.Advance(1000);
    const POINT heading = HeadingPoint(list, 3);
    driver.ButtonDown(list.GetControlWindow(), heading);
    for (int x = heading.x; x > 5; x -= 20)
        driver.MoveMouse(list.GetControlWindow(), {x, heading.y});
    driver.ButtonUp(list.GetControlWindow(), {5, heading.y});
    driver.PumpUntilIdle();
    driver.Advance(1000);

    const auto saved = MethodRequests(u"SetListAppletLayout");
    ASSERT_EQ(saved.size(), 2u);
    const std::string layout = U8(saved.back().Form(u"ZORUserPreference"));
    EXPECT_EQ(layout, U8(applet.m_listPrefString));
    EXPECT_EQ(layout.substr(0, 20), "~0|Annual Revenue|12");
    EXPECT_NE(layout.find("~0|Location|1"), std::string::npos);
    EXPECT_EQ(layout.find("~0|Location|120"), std::string::npos) << layout;
    EXPECT_EQ(QueryColumn("SELECT layout FROM saved_list_layouts")[0], layout);

    // The next view's object info brings the stored layout; the list shows its order and widths.
    CKXAxListApplet& again = OpenList(u"Account Revenue View");
    EXPECT_EQ(U8(again.m_listPrefString), layout);
    CKXBriskList& reopened = Grid(again);
    ASSERT_EQ(reopened.Columns().size(), 4u);
    EXPECT_EQ(U8(reopened.Columns()[0].name), "Annual Revenue");
    EXPECT_EQ(U8(reopened.Columns()[2].name), "Location");
    const size_t at = layout.find("~0|Location|") + std::string("~0|Location|").size();
    EXPECT_EQ(reopened.Columns()[2].width, std::stoi(layout.substr(at, layout.find('~', at) - at)));
}

// The list control's events reach the applet with their data checked: the right form is handled, another
// form or a short array is refused with DISP_E_TYPEMISMATCH and answered no.
TEST_F(SampleListTest, TheListsEventsAreDispatchedByTheirDataForm) {
    CKXAxListApplet& applet = OpenList();
    const auto array = [](std::initializer_list<VARIANT> items) {
        SAFEARRAY elements(VT_VARIANT, static_cast<uint32_t>(items.size()));
        int32_t i = 0;
        for (const VARIANT& item : items)
            (void)elements.PutElement({i++}, item);
        return VARIANT(std::move(elements));
    };
    const VARIANT I4(int32_t{1});
    const VARIANT yes(VARIANT_TRUE);
    const VARIANT text(u"asc");
    struct Case {
        EVENTTYPE event;
        VARIANT right;
        HRESULT rightResult;
        VARIANT wrong;
    };
    const Case cases[] = {
        {EVENT_ONCALLZOR, VARIANT(u""), S_OK, I4},
        {EVENT_ONCONTEXTMENU, array({I4, I4}), S_OK, array({I4})},
        {EVENT_ONLBSELECT, array({I4, I4}), S_OK, array({text, I4})},
        {EVENT_ONCLICK, array({I4, I4, text}), S_OK, array({I4, I4})},
        {EVENT_ONCLICKHIER, array({I4, yes}), S_OK, array({I4, I4})},
        {EVENT_ONCLICKSORT, array({I4, text}), S_OK, array({text, text})},
        {EVENT_ONCOLRESIZE, I4, S_OK, text},
        {EVENT_ONCTRLBLUR, array({I4, I4}), S_OK, array({I4})},
        {EVENT_ONCTRLFOCUS, array({I4, I4}), S_OK, I4},
        {EVENT_ONCTRLPICK, array({I4, VARIANT(int32_t{9})}), E_INVALIDARG, array({I4})},
        {EVENT_ONDBLCLKROW, I4, S_OK, text},
        {EVENT_ONLAYOUT, VARIANT(int32_t{200}), S_OK, text},
        {EVENT_ONROWFOCUS, I4, S_OK, text},
        {EVENT_ONROWSELECT, array({VARIANT(int32_t{2}), yes, yes, yes}), S_OK, array({I4, yes, yes})},
        {EVENT_ONVSCROLL, VARIANT(u"lnup"), S_OK, I4},
        {EVENT_ONEDITFIELD, array({I4, VARIANT(int32_t{9})}), E_INVALIDARG, array({I4})},
        {EVENT_ONFILEDROP, VARIANT(u"/nonexistent/a.txt"), S_OK, I4},
        // A drop without a data object is answered no.
        {EVENT_DROP, array({VARIANT(uint32_t{1}), VARIANT(static_cast<IUnknown*>(nullptr))}), S_OK,
         array({VARIANT(uint32_t{1})})},
    };
    for (const Case& c : cases) {
        VARIANT_BOOL answer = VARIANT_TRUE;
        EXPECT_EQ(applet.OnControlEvent(c.event, c.right, 0, &answer), c.rightResult) << c.event;
        answer = VARIANT_TRUE;
        EXPECT_EQ(applet.OnControlEvent(c.event, c.wrong, 0, &answer), DISP_E_TYPEMISMATCH) << c.event;
        EXPECT_EQ(answer, VARIANT_FALSE) << c.event;
    }
    // An odd list of request keys sends nothing; the alpha tab's focus text counts in any case.
    const size_t sent = engine.RequestCount();
    CKXAtlStringArray odd;
    for (const char16_t* item : {u"ZORCmd", u"Ping", u"Extra"})
        odd.Add(item);
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(odd, encoded);
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(applet.OnControlEvent(EVENT_ONCALLZOR, VARIANT(BSTR(encoded)), 0, &answer), E_INVALIDARG);
    EXPECT_EQ(engine.RequestCount(), sent);
    EXPECT_EQ(applet.OnControlEvent(EVENT_ONFOCUS, VARIANT(u"alphatabctrl_focus"), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    // With UI updates off nothing is handled.
    applet.SetEnableUIUpdate(false);
    answer = VARIANT_TRUE;
    EXPECT_EQ(applet.OnControlEvent(EVENT_ONCLICKSORT, VARIANT(int32_t{1}), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    applet.SetEnableUIUpdate(true);
}

TEST_F(SampleListTest, TheListsMethodsSendTheirRequestKeys) {
    CKXAxListApplet& applet = OpenList();
    struct Case {
        std::function<void()> action;
        std::u16string method;
        std::vector<std::pair<std::u16string, std::u16string>> keys;
    };
    const std::u16string name = applet.GetListColumns()[0]->m_spanPrefix;
    const Case cases[] = {
        {[&] { (void)applet.SortColumn(1, u"none"); }, u"SortDescending", {{u"ZORField", name + u"0"}}},
        {[&] { (void)applet.ExpandCollapseRow(3, true); },
         u"Expand",
         {{u"ZORR", u"3"}, {u"ZORReqRowId", u"1"}}},
        {[&] { (void)applet.ExpandCollapseRow(2, false); },
         u"Collapse",
         {{u"ZORR", u"2"}, {u"ZORReqRowId", u"1"}}},
        {[&] { (void)applet.EditField(5, 1); },
         u"EditField",
         {{u"ZORField", name + u"0"}, {u"ZORCSP", u"false"}}},
        {[&] { (void)applet.OnNavigationKey(u"pgdown"); }, u"GotoNextSet", {}},
        // A name of 14 characters carries the control key alone: the shift key is empty, the last "0".
        {[&] {
             CKXAxPropertySet input;
             input.SetProperty(u"ZORR", u"4");
             (void)applet.OnRowClick(u"PositionOnRow1", input);
         },
         u"PositionOnRow",
         {{u"ZORControlClicked", u"1"}, {u"ZORShiftClicked", u""}, {u"ZORIgnoreCtrlShift", u"0"}}},
    };
    for (const Case& c : cases) {
        const size_t before = engine.RequestCount();
        c.action();
        const std::vector<webengine::Request> requests = engine.Requests();
        const webengine::Request* found = nullptr;
        for (size_t i = before; i < requests.size(); ++i) {
            if (requests[i].Form(u"ZORMethod") == c.method) found = &requests[i];
        }
        ASSERT_TRUE(found) << U8(c.method);
        for (const auto& [key, value] : c.keys) {
            EXPECT_TRUE(found->HasForm(key)) << U8(c.method) << " " << U8(key);
            EXPECT_EQ(found->Form(key), value) << U8(c.method) << " " << U8(key);
        }
    }
}

TEST_F(SampleListTest, ARecordDraggedOntoTheListIsSentAsItsPrivateText) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    const std::vector<std::string> ids = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 7");
    const HWND window = list.GetControlWindow();
    const POINT start = CellPoint(list, 1, 1);
    const POINT over = CellPoint(list, 4, 1);
    std::deque<std::function<void()>> steps{[&] { driver.MoveMouse(window, over); },
                                            [&] { driver.ButtonUp(window, over); }};
    backend.SetDragInputScript([&] {
        if (steps.empty()) return false;
        steps.front()();
        steps.pop_front();
        return true;
    });
    // Six pixels with the button held start the drag.
    driver.ButtonDown(window, start);
    driver.MoveMouse(window, {start.x + 6, start.y});
    driver.PumpUntilIdle();
    backend.SetDragInputScript(nullptr);

    const auto bookmarks = MethodRequests(u"GetBookmarkURL");
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(U8(bookmarks[0].Form(u"ZORBMRowId")), ids[1]);
    const auto drops = MethodRequests(u"HandleDrop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(U8(drops[0].Form(u"ZORDropData")), "Account Revenue List Applet::" + ids[1]);
    EXPECT_EQ(platform::GetCapture(), nullptr) << "nothing is left pressed";
    EXPECT_TRUE(alerts->texts.empty());
}

// The owner writes the list's rows anew while the button is held (page script moved to the next page): the
// row pressed holds another record now, and a drag would carry that one. The press ends with the rows it
// named: nothing is dragged.
TEST_F(SampleListTest, APressEndsWhenTheOwnerWritesItsRowAnew) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    const std::vector<std::string> ids = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 7");
    const HWND window = list.GetControlWindow();
    bool released = false;
    backend.SetDragInputScript([&] {
        if (released) return false;
        released = true;
        driver.ButtonUp(window, CellPoint(list, 4, 1));
        return true;
    });
    const POINT start = CellPoint(list, 1, 1);
    driver.ButtonDown(window, start);
    driver.PumpUntilIdle();
    ASSERT_TRUE(Invoke(applet, u"GotoNextSet"));
    driver.PumpUntilIdle();
    ASSERT_NE(ColumnTexts(list, 0).at(1),
              QueryColumn("SELECT name FROM accounts WHERE id = ?1", {ids[1]})[0]);
    driver.MoveMouse(window, {start.x + 6, start.y});
    driver.ButtonUp(window, {start.x + 6, start.y});
    driver.PumpUntilIdle();
    EXPECT_TRUE(MethodRequests(u"GetBookmarkURL").empty());
    EXPECT_TRUE(MethodRequests(u"HandleDrop").empty());
    EXPECT_EQ(platform::GetCapture(), nullptr) << "nothing is left pressed";
    backend.SetDragInputScript(nullptr);
    EXPECT_TRUE(alerts->texts.empty());
}

// Bytes with NULs, longer than one upload block and many download blocks.
std::string BinaryFile() {
    std::string bytes(40000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 7 == 0 ? 0 : (i * 31 + 5) % 256);
    return bytes;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : bytes)
        hex += {kDigits[c >> 4], kDigits[c & 15]};
    return hex;
}

TEST_F(SampleListTest, AFileAttachedToAnAccountIsStoredAndListed) {
    CKXAxListApplet& applet = OpenList(u"Account Attachment View", u"Account Attachment List Applet");
    const std::string account = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 1")[0];
    const std::string bytes = BinaryFile();
    testsupport::TempDir temp;
    const std::filesystem::path picked = temp.path() / "quarterly report.bin";
    std::ofstream(picked, std::ios::binary) << bytes;
    backend.SetOpenFileAnswerer(
        [&](const platform::OpenFileRequest&) { return std::optional(platform::FromUtf8(picked.string())); });

    // The user picks the file: the store keeps it against the account under its own name, and the list
    // shows it at once.
    ASSERT_TRUE(applet.NewFileAttachment());
    EXPECT_EQ(QueryColumn("SELECT file_name FROM attachments WHERE account_id = ?1", {account}),
              std::vector<std::string>{"quarterly report.bin"});
    EXPECT_TRUE(QueryColumn("SELECT hex(content) FROM attachments WHERE account_id = ?1", {account}) ==
                std::vector<std::string>{Hex(bytes)})
        << "the stored file differs";
    driver.PumpUntilIdle();
    ASSERT_EQ(ColumnTexts(Grid(applet), 0), std::vector<std::string>{"quarterly report.bin"});

    EXPECT_TRUE(alerts->texts.empty());
}

TEST_F(SampleListTest, AnAttachedFileIsDownloadedByteForByte) {
    OpenList(u"Account Attachment View", u"Account Attachment List Applet");
    const std::string bytes = BinaryFile();
    testsupport::TempDir temp;
    const std::filesystem::path file = temp.path() / "report.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    (void)App().UploadFile(u"Account Attachment List Applet", u"Account Attachment View",
                           u"NewFileAttachment", u"", u"report.bin", platform::FromUtf8(file.string()), u"");
    CKXBriskList& list = Grid(OpenList(u"Account Attachment View", u"Account Attachment List Applet"));
    ASSERT_EQ(ColumnTexts(list, 0), std::vector<std::string>{"report.bin"});

    // A click on its name brings the "File Download" dialog; Save fetches the bytes where the user chose.
    const std::filesystem::path saved = temp.path() / "saved.bin";
    backend.SetSaveFileAnswerer(
        [&](const platform::SaveFileRequest&) { return std::optional(platform::FromUtf8(saved.string())); });
    backend.SetDialogScript([](HWND dialog) {
        (void)platform::PostMessage(dialog, WM_COMMAND, CKXAxFileDownloadDlg::IDC_SAVE, 0);
    });
    Click(list, {list.Rows()[0].cells[0].textX + 2, CellPoint(list, 0, 0).y});
    EXPECT_TRUE(testsupport::ReadFile(saved) == bytes) << "the downloaded file differs";
    EXPECT_TRUE(alerts->texts.empty());
}

// The sample's rules for a sent file: it is kept under the last part of its name, never as a path, and
// a name or a size it cannot keep is refused with nothing stored.
TEST_F(SampleListTest, AnAttachmentsNameNeverActsAsAPathAndBadOnesAreRefused) {
    OpenList(u"Account Attachment View", u"Account Attachment List Applet");
    testsupport::TempDir temp;
    const std::filesystem::path small = temp.path() / "small.txt";
    std::ofstream(small) << "text";
    const std::filesystem::path large = temp.path() / "large.bin";
    std::ofstream(large, std::ios::binary) << "";
    std::filesystem::resize_file(large, 16 * 1024 * 1024 + 1);
    struct Case {
        std::u16string sent;
        std::filesystem::path file;
        const char* kept;  // nullptr: refused
    };
    const Case cases[] = {{u"C:\\Users\\ann\\notes.txt", small, "notes.txt"},
                          {u"../../etc/passwd", small, "passwd"},
                          {u"..", small, nullptr},
                          {u"dir/", small, nullptr},
                          {u"bad\x01name.txt", small, nullptr},
                          {std::u16string(256, u'n'), small, nullptr},
                          {u"large.bin", large, nullptr}};
    for (const Case& c : cases) {
        const int64_t before = QueryInt("SELECT count(*) FROM attachments");
        (void)App().UploadFile(u"Account Attachment List Applet", u"Account Attachment View",
                               u"NewFileAttachment", u"", c.sent, platform::FromUtf8(c.file.string()), u"");
        App().ClearErrors();
        EXPECT_EQ(QueryInt("SELECT count(*) FROM attachments"), before + (c.kept ? 1 : 0)) << U8(c.sent);
        if (c.kept) {
            EXPECT_EQ(QueryColumn("SELECT file_name FROM attachments ORDER BY id DESC LIMIT 1")[0], c.kept);
        }
    }
}

// A 6-pixel drag of a contact from the list of all contacts onto the list of the account's contacts: the
// engine links the contact to the account. A drag cancelled by Escape sends nothing and leaves nothing
// pressed.
TEST_F(SampleListTest, AContactDraggedOntoTheAccountsListIsLinkedToTheAccount) {
    hostedDivs = {u"k_a1_div", u"k_a2_div"};
    CKXAxView& view = OpenView(u"Contact Assignment View");
    driver.PumpUntilIdle();
    auto* all = dynamic_cast<CKXAxListApplet*>(view.GetApplet(u"Contact Assignment List Applet"));
    auto* assigned = dynamic_cast<CKXAxListApplet*>(view.GetApplet(u"Assigned Contact List Applet"));
    ASSERT_TRUE(all && assigned);
    CKXBriskList& source = Grid(*all);
    CKXBriskList& target = Grid(*assigned);
    const std::string account = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 1")[0];
    const std::string accountName = QueryColumn("SELECT name FROM accounts WHERE id = ?1", {account})[0];
    const std::vector<std::string> accounts = ColumnTexts(source, 2);
    const auto other = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const std::string& name) { return name != accountName; });
    ASSERT_NE(other, accounts.end());
    const size_t row = static_cast<size_t>(other - accounts.begin());
    const int64_t linkedBefore = QueryInt("SELECT count(*) FROM contacts WHERE account_id = ?1", {account});

    const POINT start = CellPoint(source, row, 0);
    const POINT over = {40, target.GetGridTop() + target.GetHeaderHeight() + 10};
    auto drag = [&](std::deque<std::function<void()>> steps) {
        backend.SetDragInputScript([&] {
            if (steps.empty()) return false;
            steps.front()();
            steps.pop_front();
            return true;
        });
        // A press where the last one was, within the double-click time, would be a double click, which
        // starts no drag: each gesture comes as a user's hand makes it, a moment after the one before.
        driver.Advance(platform::GetDoubleClickTime() + 10);
        driver.ButtonDown(source.GetControlWindow(), start);
        driver.MoveMouse(source.GetControlWindow(), {start.x + 6, start.y});
        driver.PumpUntilIdle();
        backend.SetDragInputScript(nullptr);
    };

    // Escape over the second list: no drop, nothing pressed, nothing changed.
    drag({[&] { driver.MoveMouse(target.GetControlWindow(), over); }, [&] { driver.KeyDown(VK_ESCAPE); }});
    driver.KeyUp(VK_ESCAPE);
    driver.ButtonUp(target.GetControlWindow(), over);
    driver.PumpUntilIdle();
    EXPECT_TRUE(MethodRequests(u"HandleDrop").empty());
    EXPECT_EQ(platform::GetCapture(), nullptr) << "nothing is left pressed";
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE account_id = ?1", {account}), linkedBefore);

    // Released over the second list: "HandleDrop" with the record's private text, applied to the store.
    drag({[&] { driver.MoveMouse(target.GetControlWindow(), over); },
          [&] { driver.ButtonUp(target.GetControlWindow(), over); }});
    driver.PumpUntilIdle();
    const auto drops = MethodRequests(u"HandleDrop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(U8(drops[0].Form(u"ZORApplet")), "Assigned Contact List Applet");
    const std::string dropped = U8(drops[0].Form(u"ZORDropData"));
    const std::string prefix = "Contact Assignment List Applet::";
    ASSERT_TRUE(dropped.starts_with(prefix)) << dropped;
    const std::string contact = dropped.substr(prefix.size());
    EXPECT_EQ(QueryColumn("SELECT account_id FROM contacts WHERE id = ?1", {contact}),
              std::vector<std::string>{account});
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE account_id = ?1", {account}), linkedBefore + 1);
    EXPECT_EQ(platform::GetCapture(), nullptr);
    EXPECT_TRUE(alerts->texts.empty());
}

// What the shell offers of a drop: virtual files (their group descriptor and each one's contents) and text.
class ShellDropData final : public platform::ComObject<ShellDropData, IDataObject> {
public:
    std::vector<std::u16string> names;
    std::vector<std::string> contents;
    uint32_t claimedCount = 0;          // the count the descriptor block states
    std::vector<std::u16string> files;  // the shell's files (CF_HDROP)

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format->cfFormat == CF_HDROP && !files.empty()) {
            DROPFILES header;
            header.pFiles = sizeof(header);
            header.fWide = 1;
            std::string block(sizeof(header), '\0');
            std::memcpy(block.data(), &header, sizeof(header));
            for (const std::u16string& file : files)
                block.append(reinterpret_cast<const char*>(file.c_str()), (file.size() + 1) * 2);
            block.append(2, '\0');
            return Global(block, medium);
        }
        if (format->cfFormat == platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORW)) {
            std::string block(kFileGroupHeaderSize + names.size() * sizeof(FILEDESCRIPTORW), '\0');
            std::memcpy(block.data(), &claimedCount, sizeof(claimedCount));
            for (size_t i = 0; i < names.size(); ++i) {
                FILEDESCRIPTORW descriptor;
                std::copy(names[i].begin(), names[i].end(), descriptor.cFileName);
                std::memcpy(block.data() + kFileGroupHeaderSize + i * sizeof(descriptor), &descriptor,
                            sizeof(descriptor));
            }
            return Global(block, medium);
        }
        if (format->cfFormat == platform::RegisterClipboardFormat(CFSTR_FILECONTENTS) &&
            format->lindex >= 0 && static_cast<size_t>(format->lindex) < contents.size()) {
            HGLOBAL copy = nullptr;
            STGMEDIUM global;
            Global(contents[static_cast<size_t>(format->lindex)], &global);
            copy = global.hGlobal;
            medium->tymed = TYMED_ISTREAM;
            return platform::CreateStreamOnHGlobal(copy, true, &medium->pstm);
        }
        return DV_E_FORMATETC;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return S_OK; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, bool) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    static HRESULT Global(const std::string& bytes, STGMEDIUM* medium) {
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = platform::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        void* locked = platform::GlobalLock(medium->hGlobal);
        std::memcpy(locked, bytes.data(), bytes.size());
        platform::GlobalUnlock(medium->hGlobal);
        return S_OK;
    }
};

TEST_F(SampleListTest, DroppedVirtualFilesAreUploadedUnderSafeNamesFromPrivateCopies) {
    CKXAxListApplet& applet = OpenList();
    testsupport::TempDir temp;
    platform::FakeEnvironment environment{{u"TMPDIR", platform::FromUtf8(temp.path().string())}};
    platform::ScopedEnvironment scopedEnvironment{environment};
    const std::filesystem::path folder = temp.path() / ("karvel-drop-" + std::to_string(::geteuid()));
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    { std::ofstream(folder / "report.doc") << "kept"; }

    platform::ComPtr<ShellDropData> data;
    ASSERT_EQ(platform::CreateComObject(&data), S_OK);
    data->names = {u"a:b?.txt", u"report.doc", u"report.doc", u"..", u"notes"};
    data->contents = {"one", "two", "three", "four", "five"};
    data->claimedCount = 5;
    const uint32_t format = platform::RegisterClipboardFormat(CFSTR_FILEDESCRIPTORW);
    const size_t before = engine.RequestCount();
    EXPECT_TRUE(applet.HandleDrop(format, data->GetUnknown()));

    std::vector<std::pair<std::string, std::string>> uploads;
    const std::vector<webengine::Request> requests = engine.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
        if (requests[i].file && requests[i].Form(u"ZORMethod") == u"NewFileAttachment")
            uploads.emplace_back(std::filesystem::path(requests[i].file->fileName).filename().string(),
                                 requests[i].file->content);
    }
    // Reserved characters become blanks (sent URL-encoded); a name the folder cannot take is refused; a
    // taken name is numbered; each copy goes after its upload, so the next one may take its name again.
    EXPECT_EQ(
        uploads,
        (std::vector<std::pair<std::string, std::string>>{
            {"a%20b%20.txt", "one"}, {"report1.doc", "two"}, {"report1.doc", "three"}, {"notes", "five"}}));
    EXPECT_EQ(testsupport::ReadFile(folder / "report.doc"), "kept");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    // More than ten files, or a count the block cannot hold, upload nothing.
    for (const uint32_t count : {11u, 6u}) {
        data->claimedCount = count;
        const size_t start = engine.RequestCount();
        EXPECT_FALSE(applet.HandleDrop(format, data->GetUnknown())) << count;
        EXPECT_EQ(engine.RequestCount(), start) << count;
    }
}

TEST_F(SampleListTest, DroppedShellFilesAreUploadedInOrderAndElevenAreRefused) {
    CKXAxListApplet& applet = OpenList();
    testsupport::TempDir temp;
    platform::ComPtr<ShellDropData> data;
    ASSERT_EQ(platform::CreateComObject(&data), S_OK);
    for (int i = 0; i < 11; ++i) {
        const std::filesystem::path file = temp / ("file" + std::to_string(i) + ".txt");
        std::ofstream(file) << "content " << i;
        data->files.push_back(platform::FromUtf8(file.string()));
    }
    const auto uploads = [&](size_t from) {
        std::vector<std::string> names;
        const std::vector<webengine::Request> requests = engine.Requests();
        for (size_t i = from; i < requests.size(); ++i) {
            if (requests[i].file && requests[i].Form(u"ZORMethod") == u"NewFileAttachment")
                names.push_back(std::filesystem::path(requests[i].file->fileName).filename().string());
        }
        return names;
    };
    testsupport::AssertRecorder asserts;
    size_t before = engine.RequestCount();
    EXPECT_FALSE(applet.HandleDrop(CF_HDROP, data->GetUnknown()));
    EXPECT_TRUE(uploads(before).empty()) << "more than ten files are refused as a whole";

    data->files.pop_back();
    before = engine.RequestCount();
    EXPECT_TRUE(applet.HandleDrop(CF_HDROP, data->GetUnknown()));
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("file" + std::to_string(i) + ".txt");
    EXPECT_EQ(uploads(before), expected);
}

TEST_F(SampleListTest, DropsOfOtherDataAndDragsWithoutARecord) {
    CKXAxListApplet& applet = OpenList();
    platform::ComPtr<ShellDropData> data;
    ASSERT_EQ(platform::CreateComObject(&data), S_OK);
    // Data of a format the applet does not read goes as an empty text.
    EXPECT_TRUE(
        applet.HandleDrop(platform::RegisterClipboardFormat(u"Rich Text Format"), data->GetUnknown()));
    const auto drops = MethodRequests(u"HandleDrop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_TRUE(drops[0].HasForm(u"ZORDropData"));
    EXPECT_EQ(U8(drops[0].Form(u"ZORDropData")), "");
    // Text the data object cannot give is no drop at all.
    EXPECT_FALSE(applet.HandleDrop(CF_UNICODETEXT, data->GetUnknown()));
    EXPECT_EQ(MethodRequests(u"HandleDrop").size(), 1u);

    // No row is being dragged: nothing is asked and nothing is dragged.
    testsupport::AssertRecorder asserts;
    EXPECT_FALSE(applet.OnGetDataObject());
    EXPECT_TRUE(asserts.Saw("Cannot get the rowid for the current bookmark row"));
    EXPECT_TRUE(MethodRequests(u"GetBookmarkURL").empty());
}

// The list's rows in the cases of the business component: a query row, a short result, no result.
TEST_F(SampleListTest, TheListShowsAQueryRowAShortResultAndNoRows) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    ASSERT_TRUE(Invoke(applet, u"NewQuery"));
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_TRUE(list.Rows()[0].editable);
    EXPECT_EQ(applet.GetActiveRow(), 0);

    const std::string first = QueryColumn(kRevenueOrder)[0];
    ASSERT_TRUE(applet.SetControlValueByName(u"Name", platform::FromUtf8(first)));
    ASSERT_TRUE(Invoke(applet, u"ExecuteQuery"));
    const std::vector<std::string> named = QueryColumn("SELECT name FROM accounts WHERE name = ?1", {first});
    ASSERT_LT(named.size(), 7u);
    EXPECT_EQ(ColumnTexts(list, 0), named);

    ASSERT_TRUE(Invoke(applet, u"NewQuery"));
    ASSERT_TRUE(applet.SetControlValueByName(u"Name", u"No such account*"));
    ASSERT_TRUE(Invoke(applet, u"ExecuteQuery"));
    EXPECT_TRUE(list.Rows().empty());
    EXPECT_EQ(applet.GetActiveRow(), -1);
}

// Private fields that hold one value per row are read and written by the workset row, which is not the
// business component's row once the workset starts further down.
TEST_F(SampleListTest, PerRowPrivateFieldsAreIndexedByTheWorksetRow) {
    CKXAxListApplet& applet = OpenList();
    auto field = std::make_unique<CKXAxPrivateField>();
    field->m_bList = true;
    for (int i = 0; i < 10; ++i)
        field->m_values.Add(u"w" + platform::ToU16(int64_t{i}));
    CKXAxPrivateField& values = *field;
    CKXAxAppletInsides(applet).m_privFieldMap.Set(u"Location", std::move(field));
    CKXAxControl* location = applet.GetControl(u"Location");
    ASSERT_TRUE(location);

    CKXAxAppletInsides(applet).m_pNotifyObj->m_worksetStart = 7;
    CKXAxBusComp& accounts = BusComp(applet);
    ASSERT_TRUE(accounts.SetActiveRow(8));
    CKXAxAppletInsides(applet).m_pNotifyObj->NotifyNewActiveRow();
    EXPECT_EQ(applet.GetActiveRow(), 1);
    ASSERT_TRUE(accounts.SetWorksetRow(applet.GetNotifyId(), 1));
    EXPECT_EQ(U8(applet.GetColumnValue(location)), "w1");
    std::u16string value;
    applet.GetFieldValue(location, value);
    EXPECT_EQ(U8(value), "w1");
    EXPECT_TRUE(applet.SetControlValue(location, u"changed"));
    EXPECT_EQ(U8(values.m_values[1]), "changed");
    EXPECT_EQ(U8(values.m_values[8]), "w8");
}

// The sink moves the active row cell by cell and leaves the data clean where nothing changed.
TEST_F(SampleListTest, TheSinkFollowsTheActiveRecordRowByRow) {
    CKXAxListApplet& applet = OpenList();
    CKXBriskList& list = Grid(applet);
    CKXAxBusComp& accounts = BusComp(applet);
    CKXAxAppletNotify& sink = *CKXAxAppletInsides(applet).m_pNotifyObj;

    sink.NotifyDeleteRecord(true, false);
    EXPECT_FALSE(sink.m_bDataDirty);
    sink.NotifyDeleteRecord(false, false);
    EXPECT_TRUE(sink.m_bDataDirty);
    sink.m_bDataDirty = false;

    ASSERT_TRUE(accounts.SetActiveRow(3));
    sink.NotifyNewActiveRow();
    EXPECT_EQ(applet.GetActiveRow(), 3);
    EXPECT_EQ(list.GetActiveRowIndex(), 3);
    EXPECT_FALSE(sink.m_bDataDirty);
    // Beyond the rows the list shows: the applet takes the row, the list keeps what it shows.
    ASSERT_TRUE(accounts.SetActiveRow(8));
    sink.NotifyNewActiveRow();
    EXPECT_EQ(applet.GetActiveRow(), 8);
    EXPECT_EQ(list.Rows().size(), 7u);
    // A new primary value refreshes that field's cell in every row.
    const_cast<KXListCell&>(list.Rows()[5].cells[1]).value = u"stale";
    sink.NotifyNewPrimary(u"Location");
    EXPECT_NE(U8(list.Rows()[5].cells[1].value), "stale");
}

// A list the page writes as HTML: the active row's cells carry the real field controls, and an edit in one
// of them is posted with the record.
TEST_F(SampleListTest, AnEditInAnHtmlListsFieldControlIsPosted) {
    CKXAxListApplet& applet = OpenList(u"Account Quick Edit View", u"Account Quick List Applet");
    platform::ComPtr<IKXBriskList> none;
    EXPECT_EQ(applet.GetListCtrl(none.Receive()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(applet.GetActiveRow(), 0);
    CKXAxControl* location = applet.GetControl(u"Location");
    ASSERT_TRUE(location && location->m_spCtrl);
    EXPECT_EQ(location->GetInputName(), location->m_spanPrefix + u"0");
    const std::string id = U8(BusComp(applet).GetActiveRowId());
    BSTR shown;
    ASSERT_EQ(location->m_spCtrl->get_value(&shown), S_OK);
    EXPECT_EQ(U8(shown.Text()), QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0]);

    // The user's edit, as the field control reports it: the focus, the new text, the focus lost.
    platform::ComPtr<IKXCoObjectInternal> face;
    ASSERT_EQ(location->GetCOMObject(face.Receive()), S_OK);
    platform::ComPtr<IKXControlUI> callback;
    ASSERT_TRUE(SUCCEEDED(face.As(&callback)));
    VARIANT_BOOL answer = VARIANT_FALSE;
    EXPECT_EQ(callback->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer), S_OK);
    EXPECT_EQ(applet.GetActiveControl(), location);
    ASSERT_EQ(location->m_spCtrl->put_value(BSTR(u"Nuuk")), S_OK);
    ASSERT_EQ(location->m_spCtrl->put_Dirty(VARIANT_TRUE), S_OK);
    EXPECT_EQ(callback->OnControlEvent(EVENT_ONBLUR, VARIANT(), 0, &answer), S_OK);
    EXPECT_EQ(U8(BusComp(applet).GetFieldValue(u"Location")), "Nuuk");
    ASSERT_TRUE(Invoke(applet, u"WriteRecord"));
    EXPECT_EQ(QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0], "Nuuk");
    EXPECT_TRUE(alerts->texts.empty());
}

// The user's edit in a form's real field control: a click into the field, its text erased and the new
// one typed, then a click on the page that takes the focus from the field; the write puts it into
// the store, and the write's notification leaves the component and the control with the stored record.
TEST_F(SampleListTest, AnEditTypedIntoAFormsFieldControlIsStored) {
    CKXAxView& view = OpenView(u"Account Detail View");
    driver.PumpUntilIdle();
    CKXAxApplet& form = *view.GetApplet(u"Account Entry Applet");
    CKXAxControl* location = form.GetControl(u"Location");
    ASSERT_TRUE(location && location->m_spCtrl);
    const HWND edit = static_cast<CKXJGenCtrl&>(*location->m_spCtrl.Get()).GetChildWindow();
    ASSERT_TRUE(edit) << "the page gave the field no window";
    const std::string id = U8(BusComp(form).GetActiveRowId());
    const size_t shownLength = BusComp(form).GetFieldValue(u"Location").size();

    RECT client;
    platform::GetClientRect(edit, &client);
    driver.Click(edit, POINT{client.right / 2, client.bottom / 2});
    driver.Advance(50);
    driver.PressKey(VK_END);
    for (size_t i = 0; i < shownLength; ++i)
        driver.PressKey(VK_BACK);
    driver.Type(u"Nuuk harbour");
    driver.Advance(50);
    EXPECT_EQ(U8(BusComp(form).GetFieldValue(u"Location")),
              QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0]);
    platform::SetFocus(tab);
    driver.Advance(50);
    EXPECT_EQ(U8(BusComp(form).GetFieldValue(u"Location")), "Nuuk harbour");
    EXPECT_TRUE(BusComp(form).IsCommitPending());

    ASSERT_TRUE(Invoke(form, u"WriteRecord"));
    driver.Advance(50);
    EXPECT_EQ(QueryColumn("SELECT location FROM accounts WHERE id = ?1", {id})[0], "Nuuk harbour");
    EXPECT_FALSE(BusComp(form).IsCommitPending());
    BSTR shown;
    ASSERT_EQ(location->m_spCtrl->get_value(&shown), S_OK);
    EXPECT_EQ(U8(shown.Text()), "Nuuk harbour");
    EXPECT_TRUE(alerts->texts.empty());
}

// The saved layout text: shown entries number the columns, hidden ones keep their place, sticky columns
// keep their numbers, and a list without a layout text saves nothing.
TEST_F(SampleListTest, TheLayoutTextNumbersMovesAndResizesTheShownColumns) {
    CKXAxListApplet& applet = OpenList();
    const auto column = [&](std::u16string_view name) { return applet.GetControl(name); };
    for (const auto& each : applet.GetListColumns()) {
        each->m_colNum = 0;
        each->m_HTMLWidth = 7;
    }
    applet.m_listPrefString = u"head~0|Name|120~1|Location|50~0|Industry|80";
    applet.ApplyListLayout();
    EXPECT_EQ(column(u"Name")->m_colNum, 1);
    EXPECT_EQ(column(u"Name")->m_HTMLWidth, 120);
    EXPECT_EQ(column(u"Industry")->m_colNum, 2);
    EXPECT_EQ(column(u"Industry")->m_HTMLWidth, 80);
    EXPECT_EQ(column(u"Location")->m_colNum, 0);
    EXPECT_EQ(column(u"Location")->m_HTMLWidth, 7);

    // A sticky column numbered 1 pushes the column the layout numbered 1 to 2.
    column(u"Location")->m_bSticky = true;
    column(u"Location")->m_colNum = 1;
    applet.ApplyListLayout();
    EXPECT_EQ(column(u"Location")->m_colNum, 1);
    EXPECT_EQ(column(u"Name")->m_colNum, 2);
    EXPECT_EQ(column(u"Industry")->m_colNum, 3);

    applet.MoveLayoutColumn(1, 2);
    EXPECT_EQ(U8(applet.m_listPrefString), "head~1|Location|50~0|Industry|80~0|Name|120");
    // Moving back puts the entry in front of the shown one; the hidden entry stays first.
    applet.MoveLayoutColumn(2, 1);
    EXPECT_EQ(U8(applet.m_listPrefString), "head~1|Location|50~0|Name|120~0|Industry|80");
    applet.MoveLayoutColumn(1, 9);
    EXPECT_EQ(U8(applet.m_listPrefString), "head~1|Location|50~0|Name|120~0|Industry|80");
    // The second shown column takes the list's width of its column; nothing else changes.
    int32_t width = 0;
    ASSERT_EQ(Grid(applet).GetColumnWidth(2, &width), S_OK);
    applet.UpdateLayoutColumnWidth(2);
    EXPECT_EQ(U8(applet.m_listPrefString),
              "head~1|Location|50~0|Name|120~0|Industry|" + std::to_string(width));

    const size_t sent = engine.RequestCount();
    applet.m_listPrefString.clear();
    EXPECT_TRUE(applet.OnColumnResize(1));
    // An alpha tab click without the query's arguments sends nothing either.
    EXPECT_FALSE(applet.HandleAlphaTabClick(u"A"));
    EXPECT_EQ(engine.RequestCount(), sent);
}

TEST(ListAppletLinks, CalculatedLinksThatLeaveOrRunScriptAreRefused) {
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"<a href=\"http://example.com/a\">a</a>", true},
        {u"mailto:someone@example.com", true},
        {u"Metadata: the field's notes", true},
        {u"<a href=\"x\" onclick=\"GotoView('Other')\">a</a>", false},
        {u"<a href=\"ZORPersonalizationDrilldown\">a</a>", false},
        {u"<a href='JavaScript:alert(1)'>a</a>", false},
        {u"<a href=\"vbscript:msgbox\">a</a>", false},
        {u"<a href=\"data:text/html,x\">a</a>", false},
        {u"<a href=\"java&#115;cript:alert(1)\">a</a>", false},
        {u"<a href=\"&#x6A;avascript&colon;alert(1)\">a</a>", false},
        {u"<a href=\"java%73cript:alert(1)\">a</a>", false},
        {u"<a href=\"java&#09;script:alert(1)\">a</a>", false},
        {u"<a href=\"%2526%2523106;avascript:x\">a</a>", false},
    };
    for (const auto& [html, safe] : cases)
        EXPECT_EQ(CKXAxListApplet::IsSafeCalculatedLink(html), safe) << U8(html);
}

}  // namespace
}  // namespace sample_test
