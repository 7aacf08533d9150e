// Popups: the popup window opened between the begin and end of a user action, parked on the taskbar while
// its layout loads, shown sized and centred, hidden and closed; its close markers; free browser windows.
#include "app_fixture.h"
#include "foundation/axutil.h"
#include "platform/base/format.h"
#include "platform/kernel/process_launcher.h"
#include "platform/page/browser.h"
#include "platform/page/element.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace apptest {
namespace {

using webengine::Reply;
using webengine::Request;

// The screen is the page model's: 1280 by 1024 with 994 available; the taskbar lies along its bottom.
constexpr RECT kTaskbar{0, 994, 1280, 1024};

class PopupTest : public AppTest {
protected:
    PopupTest() {
        platform::WNDCLASS trayClass;
        trayClass.lpfnWndProc = platform::DefWindowProc;
        trayClass.lpszClassName = u"Shell_TrayWnd";
        platform::RegisterClass(trayClass);
        taskbar_ =
            platform::CreateWindowEx(0, u"Shell_TrayWnd", u"", WS_POPUP, kTaskbar.left, kTaskbar.top,
                                     kTaskbar.right - kTaskbar.left, kTaskbar.bottom - kTaskbar.top, nullptr);
        StartWith({});
    }
    ~PopupTest() override { platform::DestroyWindow(taskbar_); }

    // Starts a new application whose first object info has these keys besides the usual ones.
    void StartWith(std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> keys) {
        CreateApp();
        CKXAxPropertySet info = FirstObjectInfo();
        info.SetProperty(u"phn", u"_zorpopup");
        for (const auto& [name, value] : keys)
            info.SetProperty(name, value);
        Start(info);
        ShowMainView();
        page.Browser().ClearJournal();
    }

    bool Process(CKXAxPropertySet reply) { return app->ProcessRPCResponse(app.get(), reply); }
    static CKXAxPropertySet Reply(
        std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> keys) {
        CKXAxPropertySet reply;
        for (const auto& [name, value] : keys)
            reply.SetProperty(name, value);
        return reply;
    }
    std::u16string PickURL() const { return PageUrl() + u"?ZORCmd=PopupApplet&ZORApplet=Pick"; }

    platform::Window* PopupWindow() { return page.Browser().FindTopLevelWindow(u"_zorpopup"); }
    HWND PopupHandle() { return PopupWindow()->Host()->FrameHandle(); }
    RECT PopupRect() {
        RECT rect;
        platform::GetWindowRect(PopupHandle(), &rect);
        return rect;
    }
    platform::Element& ContentBody() {
        return *PopupWindow()->FrameAt(u"_zorpopcontent")->GetDocument()->Body();
    }
    // Opens the popup as a "NewPopup" reply does, with content of that size in its body.
    void OpenPopup(int32_t contentWidth = 400, int32_t contentHeight = 200) {
        ASSERT_TRUE(Process(Reply({{u"Status", u"NewPopup"}, {u"URL", PickURL()}})));
        ContentBody().SetAttribute(u"style", u"margin: 0");
        ASSERT_EQ(ContentBody().put_innerHTML(BSTR(platform::Format(
                      u"<div style=\"width: %dpx; height: %dpx\"></div>", contentWidth, contentHeight))),
                  S_OK);
    }
    // A form of the view that opens its popup 400 by 200 pixels large.
    void SubmitFixedSizeForm() {
        platform::Element& body = *page.Document(u"_zorclient._zorcontent._zorview._svf0").Body();
        body.SetInnerHtml(
            u"<form name='pick'><input type='hidden' name='ZORSP' value='true'>"
            u"<input type='hidden' name='ZORSPNR' value='true'><input type='hidden' name='ZORH' value='200'>"
            u"<input type='hidden' name='ZORW' value='400'></form>");
        platform::ComPtr<IHTMLFormElement> form;
        ASSERT_EQ(
            platform::QueryInterfaceTo(static_cast<IHTMLElement*>(body.Children()[0].element.Get()), &form),
            S_OK);
        ASSERT_TRUE(app->SubmitForm(form.Get(), false));
    }
    // The popup applet's layout has loaded: the popup shows.
    void LayoutLoads(std::u16string_view extraInfo = u"") {
        app->OnLayoutLoaded(AxLayoutTypePopupPQE, u"Pick", PopupWindow()->FrameAt(u"_zorpopcontent"),
                            extraInfo);
    }

private:
    HWND taskbar_ = nullptr;
};

TEST_F(PopupTest, ANewPopupOpensParkedOnTheTaskbarBetweenTheBeginAndEndOfAUserAction) {
    const int busyBefore = commandManager->busyCount;

    OpenPopup();

    const std::u16string content = PickURL() + u"&ZORSP=1&KSID=S1&KRN=42";
    EXPECT_EQ(
        page.Browser().Journal(),
        (std::vector<std::u16string>{
            u"exec MSHTML 2432",
            u"open " + PageUrl() + u"?ZORCmd=ShowPopupFrames&ZORDIC=1&ZORU=" + CKXAxUtil::URLEncode(content) +
                u"&KSID=S1&KRN=42 name=_zorpopup features=scrollbars=yes,resizable=yes,top= 994 ,left= 0 "
                u",screenY= 994 ,screenX= 0 ,height= 1 , width= 1",
            u"exec MSHTML 2433",
            u"focus _zorpopup",
        }));
    EXPECT_EQ(PopupRect(), (RECT{0, 994, 1, 995}));
    EXPECT_EQ(commandManager->busyCount, busyBefore + 1);
    EXPECT_TRUE(app->IsPopupStarted());
    // The opener of the popup window is the top window.
    EXPECT_EQ(PopupWindow()->Opener().pdispVal(),
              static_cast<IDispatch*>(static_cast<IHTMLWindow2*>(&page.Top())));
}

TEST_F(PopupTest, ThePopupShowsSizedToItsContentAndCentredOnceItsLayoutHasLoaded) {
    OpenPopup(400, 200);
    const int busyBefore = commandManager->busyCount;

    LayoutLoads();

    // 400 + 80 wide, 200 high, and the window's frame: 10 by 10 at first (where the body had 2 by 0 of it)
    // and 16 more in height; centred on the screen's free part (1280 by 964, under 30 pixels that the
    // taskbar keeps).
    EXPECT_EQ(PopupRect(), (RECT{400, 412, 888, 638}));
    const HWND handle = PopupHandle();
    EXPECT_TRUE(platform::IsWindowVisible(handle));
    EXPECT_EQ(platform::GetWindowLongPtr(handle, GWL_USERDATA), 1234567);
    const LONG_PTR exStyle = platform::GetWindowLongPtr(handle, GWL_EXSTYLE);
    EXPECT_NE(exStyle & WS_EX_APPWINDOW, 0);
    EXPECT_EQ(exStyle & WS_EX_TOOLWINDOW, 0);
    EXPECT_EQ(commandManager->busyCount, busyBefore - 1);
    EXPECT_EQ(page.Browser().Journal().back(), u"focus _zorpopup");

    // Message boxes now belong to the popup.
    app->ClearMsgSuppressionObject();
    (void)app->MessageBox(u"Saved.", MB_OK);
    EXPECT_EQ(backend.MessageBoxes().back().owner, handle);
}

TEST_F(PopupTest, AnAutoSizedPopupStaysInsideTheClientArea) {
    struct Case {
        const char* name;
        int32_t contentWidth;
        int32_t contentHeight;
        const char16_t* minWidth;
        const char16_t* maxHeight;
        SIZE window;
    };
    const Case cases[] = {
        {"content", 400, 200, nullptr, nullptr, {488, 226}},
        {"at most the client area less 32", 3000, 3000, nullptr, nullptr, {1256, 958}},
        {"no higher than maxHeight", 400, 200, nullptr, u"150", {488, 176}},
        {"at least minWidth", 400, 200, u"600", nullptr, {688, 226}},
        {"a minWidth that is no number", 400, 200, u"wide", nullptr, {488, 226}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        StartWith({});
        OpenPopup(test.contentWidth, test.contentHeight);
        if (test.minWidth) ContentBody().SetAttribute(u"minWidth", test.minWidth);
        if (test.maxHeight) ContentBody().SetAttribute(u"maxHeight", test.maxHeight);

        LayoutLoads();

        const RECT rect = PopupRect();
        EXPECT_EQ(rect.right - rect.left, test.window.cx);
        EXPECT_EQ(rect.bottom - rect.top, test.window.cy);
        page.Browser().CloseWindow(*PopupWindow());
    }
}

TEST_F(PopupTest, AFixedSizePopupSitsSixteenPixelsRightOfTheCentre) {
    OpenPopup();
    SubmitFixedSizeForm();

    LayoutLoads();

    EXPECT_EQ(PopupRect(), (RECT{456, 412, 856, 612}));
}

TEST_F(PopupTest, AClosePopupReplyParksThePopupAndRunsItsNavigationAfterTheReply) {
    OpenPopup();
    LayoutLoads();

    EXPECT_TRUE(Process(Reply({{u"Status", u"ClosePopup"},
                               {u"URL", u"http://karvel.test/karvel/next.html"},
                               {u"Target", u"_zorclient._zorcontent._zoraltview"}})));

    const HWND handle = PopupHandle();
    EXPECT_EQ(PopupRect(), (RECT{1280, 1024, 1281, 1025}));
    EXPECT_FALSE(platform::IsWindowVisible(handle));
    EXPECT_NE(platform::GetWindowLongPtr(handle, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    EXPECT_FALSE(app->IsPopupOpen());
    EXPECT_EQ(View().popupsCleared, 1);
    BSTR title;
    PopupWindow()->GetDocument()->get_title(&title);
    EXPECT_EQ(title.Text(), u"Karvel");
    EXPECT_EQ(page.Document(u"_zorclient._zorcontent._zoraltview").Url(),
              u"http://karvel.test/karvel/next.html?KSID=S1&KRN=42");

    // Shown again, the parked window comes back to the client frame first.
    page.Frame(u"_zorclient").Geometry().screenLeft = 5;
    page.Frame(u"_zorclient").Geometry().screenTop = 60;
    EXPECT_TRUE(app->OpenPopup(PickURL(), 0, 0, false, false, true, false));
    EXPECT_TRUE(app->ShowPopupWindow(true));
    EXPECT_EQ(PopupRect(), (RECT{5, 60, 6, 61}));
}

TEST_F(PopupTest, AClosePopupReplyWithoutTargetOnlyClearsThePopup) {
    OpenPopup();
    page.Browser().ClearJournal();
    EXPECT_TRUE(Process(Reply({{u"Status", u"ClosePopup"}, {u"URL", u"next.html"}})));
    EXPECT_FALSE(app->IsPopupOpen());
    EXPECT_TRUE(page.Browser().Journal().empty());

    EXPECT_FALSE(
        Process(Reply({{u"Status", u"ClosePopup"}, {u"URL", u"next.html"}, {u"Target", u"_nowhere"}})));
}

TEST_F(PopupTest, AnOpenPopupWindowIsReusedForTheNextPopup) {
    OpenPopup();
    LayoutLoads();
    page.Browser().ClearJournal();

    ASSERT_TRUE(Process(Reply({{u"Status", u"NewPopup"}, {u"URL", PickURL()}})));

    const std::vector<std::u16string>& journal = page.Browser().Journal();
    EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                             [](const std::u16string& entry) { return entry.starts_with(u"open "); }));
    EXPECT_NE(
        std::find(journal.begin(), journal.end(),
                  u"replace _zorpopup._zorpopcontent " + PickURL() + u"&ZORSP=1&KSID=S1&KRN=42&KSID=S1"),
        journal.end());
    // The visible popup was hidden while the next one loads.
    EXPECT_FALSE(platform::IsWindowVisible(PopupHandle()));
    EXPECT_TRUE(app->IsPopupStarted());
}

TEST_F(PopupTest, TheWindowMarkerTellsWhetherItsCloseIsTheApplications) {
    struct Case {
        const char* name;
        bool plainFrame;
        LONG_PTR before;
        LONG_PTR after;
    };
    const Case cases[] = {
        {"the application's popup", false, 0, 1234567},
        {"being closed by the command manager", false, 1234575, 1234575},
        {"a plain frame", true, 0, 7654321},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        StartWith({{u"phd", test.plainFrame ? u"1" : u"0"}});
        OpenPopup();
        platform::SetWindowLongPtr(PopupHandle(), GWL_USERDATA, test.before);

        EXPECT_TRUE(app->ShowPopupWindow(true));

        EXPECT_EQ(platform::GetWindowLongPtr(PopupHandle(), GWL_USERDATA), test.after);
        EXPECT_TRUE(app->ResetPopupWindowMarker());
        EXPECT_EQ(platform::GetWindowLongPtr(PopupHandle(), GWL_USERDATA), 7654321);
        page.Browser().CloseWindow(*PopupWindow());
    }
}

TEST_F(PopupTest, APlainFramePopupLosesItsSystemMenuAndClosesWhenHidden) {
    StartWith({{u"phd", u"1"}});
    OpenPopup();
    LayoutLoads();
    const LONG_PTR style = platform::GetWindowLongPtr(PopupHandle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    EXPECT_FALSE(app->SetPopupvisible(false, false));
    EXPECT_EQ(PopupWindow(), nullptr);
    EXPECT_FALSE(app->IsPopupOpen());
}

TEST_F(PopupTest, TheLayoutCanDisableTheCloseBox) {
    OpenPopup();
    CKXAxPropertySet extra;
    extra.SetProperty(u"dx", u"1");
    std::u16string extraText;
    ASSERT_TRUE(extra.EncodeAsString(extraText, false));

    LayoutLoads(extraText);

    EXPECT_EQ(platform::GetMenuState(platform::GetSystemMenu(PopupHandle(), false), SC_CLOSE, MF_BYCOMMAND),
              MF_GRAYED);
}

TEST_F(PopupTest, HidingAPopupThatIsNotVisibleChangesNothing) {
    OpenPopup();
    EXPECT_FALSE(app->SetPopupvisible(false, false));
    EXPECT_TRUE(app->IsPopupStarted());
    EXPECT_EQ(PopupRect(), (RECT{0, 994, 1, 995}));
}

TEST_F(PopupTest, APopupLayoutThatUnloadsHidesThePopupUnlessTheFormAskedToKeepIt) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "hidden");
        StartWith({});
        OpenPopup();
        LayoutLoads();
        platform::Element& body = *page.Document(u"_zorclient._zorcontent._zorview._svf0").Body();
        body.SetInnerHtml(
            std::u16string(u"<form name='next'><input type='hidden' name='ZORSP' value='true'>") +
            (keep ? u"<input type='hidden' name='ZORSPNH' value='true'>" : u"") + u"</form>");
        platform::ComPtr<IHTMLFormElement> form;
        ASSERT_EQ(
            platform::QueryInterfaceTo(static_cast<IHTMLElement*>(body.Children()[0].element.Get()), &form),
            S_OK);
        ASSERT_TRUE(app->SubmitForm(form.Get(), false));
        const HWND handle = PopupHandle();

        app->OnLayoutUnloaded(AxLayoutTypePopupPQE, u"Pick", true);

        EXPECT_EQ(platform::IsWindowVisible(handle), keep);
        page.Browser().CloseWindow(*PopupWindow());
    }
}

TEST_F(PopupTest, OtherAddressesOpenFreeBrowserWindows) {
    struct Case {
        const char* name;
        std::u16string url;
        int32_t height;
        int32_t width;
        bool full;
        std::u16string opened;
    };
    const Case cases[] = {
        {"sized and centred", u"http://help.test/index.html", 200, 400, false,
         u"open http://help.test/index.html?KRN=42 features=scrollbars=yes,resizable=yes,height= 200 , "
         u"width= 400"
         u",top= 412 ,left= 440 ,screenY= 412 ,screenX= 440 "},
        {"no size", u"http://help.test/index.html", 0, 0, false,
         u"open http://help.test/index.html?KRN=42 features=scrollbars=yes,resizable=yes,height= 100 , "
         u"width= 300"
         u",top= 462 ,left= 490 ,screenY= 462 ,screenX= 490 "},
        {"too wide", u"http://help.test/index.html", 200, 2000, false,
         u"open http://help.test/index.html?KRN=42 features=scrollbars=yes,resizable=yes,height= 100 , "
         u"width= 300"
         u",top= 462 ,left= 490 ,screenY= 462 ,screenX= 490 "},
        {"full", u"report.html", 0, 0, true,
         u"open report.html?KSID=S1&KRN=42 features=scrollbars=yes,resizable=yes,location=yes,toolbar=yes,"
         u"menubar=yes,status=yes"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        page.Browser().ClearJournal();

        EXPECT_TRUE(app->OpenPopup(test.url, test.height, test.width, test.full, false, true, false));

        ASSERT_GE(page.Browser().Journal().size(), 2u);
        EXPECT_EQ(page.Browser().Journal()[1], test.opened);
        EXPECT_FALSE(app->IsPopupOpen());
    }
}

TEST_F(PopupTest, AFixedSizePopupLeavesFreeWindowsTheirOwnSize) {
    OpenPopup();
    SubmitFixedSizeForm();
    struct Case {
        const char* name;
        int32_t height;
        int32_t width;
        std::u16string features;
    };
    const Case cases[] = {
        {"no size", 0, 0, u"height= 100 , width= 300,top= 462 ,left= 490 ,screenY= 462 ,screenX= 490 "},
        {"too wide", 200, 2000, u"height= 100 , width= 300,top= 462 ,left= 490 ,screenY= 462 ,screenX= 490 "},
        {"its own size", 150, 250,
         u"height= 150 , width= 250,top= 437 ,left= 515 ,screenY= 437 ,screenX= 515 "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        page.Browser().ClearJournal();
        EXPECT_TRUE(app->OpenPopup(u"http://help.test/index.html", test.height, test.width, false, true, true,
                                   false));
        ASSERT_GE(page.Browser().Journal().size(), 2u);
        EXPECT_EQ(page.Browser().Journal()[1],
                  u"open http://help.test/index.html?KRN=42 features=scrollbars=yes,resizable=yes," +
                      test.features);
    }
}

TEST_F(PopupTest, PopupsOverTheClientFrameTakeItsSizeAndPlace) {
    StartWith({{u"pcs", u"1"}});
    platform::Window& client = page.Frame(u"_zorclient");
    client.Geometry().screenLeft = 10;
    client.Geometry().screenTop = 100;
    client.GetDocument()->Body()->Layout().offsetWidth = 1000;
    client.GetDocument()->Body()->Layout().offsetHeight = 700;

    EXPECT_TRUE(app->OpenPopup(u"http://help.test/", 800, 1200, false, false, true, false));
    EXPECT_EQ(page.Browser().Journal()[1],
              u"open http://help.test/?KRN=42 features=scrollbars=yes,resizable=yes,height= 700 , width= 1000"
              u",top= 130 ,left= 10 ,screenY= 130 ,screenX= 10 ");

    page.Browser().ClearJournal();
    EXPECT_TRUE(app->OpenPopup(u"http://help.test/", 0, 0, true, false, true, false));
    EXPECT_EQ(page.Browser().Journal()[1],
              u"open http://help.test/?KRN=42 features=scrollbars=yes,resizable=yes,location=yes,toolbar=yes,"
              u"menubar=yes,status=yes,top= 0 ,left= 10 ,screenY= 0 ,screenX= 10 ");
}

TEST_F(PopupTest, APopupPQLayoutOfAFreeWindowIsNotShown) {
    OpenPopup();
    ASSERT_TRUE(app->OpenPopup(u"http://help.test/", 100, 300, false, true, true, false));

    LayoutLoads();
    EXPECT_FALSE(platform::IsWindowVisible(PopupHandle()) && PopupRect().right - PopupRect().left > 1);
    EXPECT_TRUE(app->IsPopupStarted());

    LayoutLoads();
    EXPECT_EQ(PopupRect(), (RECT{400, 412, 888, 638}));
}

TEST_F(PopupTest, APopupThatCannotOpenTellsTheUser) {
    locale->strings.Set(u"IDS_KXA_CANNOT_OPEN_POPUP", u"Popups are blocked.");
    page.Browser().SetOpenBlocked(true);

    EXPECT_FALSE(app->OpenPopup(PickURL(), 0, 0, false, false, true, false));

    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Popups are blocked."});
    EXPECT_TRUE(asserts.Saw("Popup window open failed"));
    EXPECT_EQ(page.Browser().Journal().back(), u"exec MSHTML 2433");
}

class RecordingPopupLauncher final : public platform::ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override {
        launched.emplace_back(program);
        launched.insert(launched.end(), arguments.begin(), arguments.end());
        return true;
    }
    std::vector<std::u16string> launched;
};

TEST_F(PopupTest, APopupInANewProcessGoesThroughTheLauncher) {
    const CKXAxPropertySet reply = Reply(
        {{u"Status", u"NewPopup"}, {u"URL", u"http://karvel.test/karvel/report.html"}, {u"ZORNP", u"true"}});

    {
        // A browser that cannot start makes the reply fail.
        platform::RefusingProcessLauncher refusing;
        platform::ScopedProcessLauncher scoped(refusing);
        EXPECT_FALSE(Process(reply));
        EXPECT_TRUE(TakeRequests().empty());
    }

    RecordingPopupLauncher launcher;
    platform::ScopedProcessLauncher scoped(launcher);
    EXPECT_TRUE(Process(reply));
    EXPECT_EQ(launcher.launched, (std::vector<std::u16string>{u"IEXPLORE.EXE", u"-new",
                                                              u"http://karvel.test/karvel/report.html"}));
}

TEST_F(PopupTest, ClosingByTheUserTellsTheServerAndClearsThePopup) {
    OpenPopup();
    LayoutLoads();

    EXPECT_TRUE(app->ClosePopupByX());

    const std::vector<Request> sent = TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form(u"ZORCmd"), u"ClosePopupByX");
    EXPECT_EQ(sent[0].Form(u"ZORDIC"), u"true");
    EXPECT_FALSE(app->IsPopupOpen());
    EXPECT_FALSE(app->IsClosingPopupByX());

    // Cleared, it has nothing more to close.
    EXPECT_FALSE(app->ClosePopupByX());
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(PopupTest, AModalDialogBelongsToTheStartedPopup) {
    platform::Window* owner = nullptr;
    page.Browser().SetModalDialogHandler(
        [&](platform::Window& window, std::u16string_view, const VARIANT&, const VARIANT&, VARIANT*) {
            owner = &window;
            return S_OK;
        });
    VARIANT result;

    (void)app->ShowModalDialog(u"pick.html", VARIANT(), VARIANT(), &result);
    EXPECT_EQ(owner, &page.Top());

    OpenPopup();
    (void)app->ShowModalDialog(u"pick.html", VARIANT(), VARIANT(), &result);
    EXPECT_EQ(owner, PopupWindow());
}

}  // namespace
}  // namespace apptest
