// Running the items of native menus: application and applet commands, utility links, reports and tasks,
// the item arriving the way a chosen menu item does (WM_MENUCOMMAND in the browser's queue) or directly.
#include <functional>
#include <memory>

#include "commands/commands_fixture.h"
#include "commands/menuitemdata.h"
#include "foundation/axconsttables.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxmenu.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window.h"

using platform::ComPtr;

namespace commandstest {
namespace {

// The menu object the recorder notices go through.
class RecordingMenu final : public platform::ComObject<RecordingMenu, IKXMenu> {
public:
    // The bar is written even when the name is empty, so an unnamed menu of type Applet is logged
    // as "SetMenuName Applet|". Expectations have to spell out that trailing bar.
    HRESULT SetMenuName(const BSTR& type, const BSTR& name) override {
        events.push_back(u"SetMenuName " + type.Text() + u"|" + name.Text());
        return S_OK;
    }
    HRESULT SetApplication(IDispatch*) override { return S_OK; }
    // The item name is read from the "Menuitemname" property and stays empty when nothing is found
    // there, which gives "RecordEvent SelectMenuItem|". The event is stored before onRecord runs,
    // so it is logged whatever the callback then destroys.
    HRESULT RecordEvent(const BSTR& operation, IKXPropertySet* input) override {
        std::u16string item;
        Content(input).GetProperty(u"Menuitemname", item);
        events.push_back(u"RecordEvent " + operation.Text() + u"|" + item);
        if (onRecord) onRecord();
        return S_OK;
    }
    // The members from here on answer E_NOTIMPL instead of pretending to work, so code that came
    // to depend on one of them through this object would get a failure code.
    HRESULT IsRecording(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetHtmlID(const BSTR&) override { return E_NOTIMPL; }
    HRESULT get_jsObj(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_jsObj(IDispatch*) override { return E_NOTIMPL; }
    HRESULT get_img(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_img(IDispatch*) override { return E_NOTIMPL; }
    HRESULT CreatePopupMenu(const VARIANT&, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT AddMenuItems(const BSTR&, IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT ShowMenu(int16_t, int16_t) override { return E_NOTIMPL; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }

    // Static because the registered factory creates the menu object and the tests never hold the
    // instance. The list therefore outlives each test, and the fixture has to empty it.
    static std::vector<std::u16string> events;
    // What the recorder's script does when it records.
    static std::function<void()> onRecord;
};

std::vector<std::u16string> RecordingMenu::events;
std::function<void()> RecordingMenu::onRecord;

// Makes the menu class create a RecordingMenu and gives the application the two services that menu
// items call. Tests then read the outcome from three places: the calls a service received, the
// application's log, and the recorded events.
class MenuCommandTest : public CommandsTest {
protected:
    MenuCommandTest()
        : menuClass(CLSID_CKXCoMenu, PROGID_CKXCoMenu,
                    [](const IID& iid, void** object) {
                        // The local pointer drops its own reference when the lambda returns. The
                        // object lives on through the reference that QueryInterface hands to the
                        // caller.
                        ComPtr<RecordingMenu> menu;
                        (void)platform::CreateComObject(&menu);
                        return menu->QueryInterface(iid, object);
                    }),
          commands(app->AddService(u"ZOR Command Manager")),
          reports(app->AddService(u"Report Menu Handler (ZOR)")) {
        // Runs after the member initializers, so the menu class is registered and both services
        // exist before Start.
        Start();
        RecordingMenu::events.clear();
    }
    // A callback set by a test captures that test's locals by reference. Left in place, it would
    // be called by a later test with those locals gone.
    ~MenuCommandTest() override { RecordingMenu::onRecord = nullptr; }

    // Runs a menu item of that type with the item's properties.
    bool Run(std::u16string_view type,
             std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> item) {
        // The properties are built first and wrapped in a record that lives on this stack frame,
        // so the record is valid only until ProcessMenuCommand returns. The result is the
        // manager's own answer, which the tests use to tell a recognised command from an unknown
        // one.
        CKXAxPropertySet set;
        for (const auto& [name, value] : item)
            set.SetProperty(name, value);
        const KXMenuItemData record(std::u16string(type), ComSet(set).Get());
        return manager->ProcessMenuCommand(&record);
    }

    // A menu item "New" whose data is the record, as the manager's menus make them.
    static MENUITEMINFO ItemOf(const KXMenuItemData& record) {
        // The item carries only the address of the record, not a copy. The caller must keep the
        // record alive for as long as an item of the menu may be chosen, which is why the tests
        // declare it before the menu and destroy the menu at the end.
        MENUITEMINFO info;
        // The mask tells InsertMenuItem which fields are filled in; without MIIM_DATA the record's
        // address would be ignored.
        info.fMask = MIIM_DATA | MIIM_STRING;
        info.text = u"New";
        info.dwItemData = reinterpret_cast<uintptr_t>(&record);
        return info;
    }

    platform::ScopedClassRegistration menuClass;
    // References to the services that AddService returned: the fixture reads their calls but does
    // not own them.
    FakeService& commands;
    FakeService& reports;
};

TEST_F(MenuCommandTest, AChosenAppletItemRunsItsCommandAndIsRecorded) {
    app->recording = true;
    CKXAxPropertySet item;
    item.SetProperty(u"Command", u"NewRecord");
    item.SetProperty(u"Menu", u"New");
    const KXMenuItemData record(u"Applet", ComSet(item).Get());
    MENUITEMINFO info = ItemOf(record);
    const HMENU menu = platform::CreatePopupMenu();
    ASSERT_TRUE(platform::InsertMenuItem(menu, 0, true, info));

    // For WM_MENUCOMMAND, wParam is the zero-based position of the item and lParam the menu's
    // handle. Posting only queues the message, so the checks have to wait for the pump below.
    platform::PostMessage(browserWindow, WM_MENUCOMMAND, 0, reinterpret_cast<LPARAM>(menu));
    ui.PumpUntilIdle();
    EXPECT_EQ(commands.CallsOf(u"NewRecord").size(), 1u);
    // A plain applet command is recorded without an item name.
    EXPECT_EQ(RecordingMenu::events,
              (std::vector<std::u16string>{u"SetMenuName Applet|", u"RecordEvent SelectMenuItem|"}));

    // An item whose data is no record runs nothing.
    info.dwItemData = 12345;
    // The same structure is inserted again at position 1 with its item data replaced, so both
    // items have the text "New" and differ only in that value.
    ASSERT_TRUE(platform::InsertMenuItem(menu, 1, true, info));
    platform::PostMessage(browserWindow, WM_MENUCOMMAND, 1, reinterpret_cast<LPARAM>(menu));
    ui.PumpUntilIdle();
    // Calls accumulate over the test, so a count of one means that the second choice added nothing
    // to the first.
    EXPECT_EQ(commands.CallsOf(u"NewRecord").size(), 1u);
    platform::DestroyMenu(menu);
}

// The recorder's script may rebuild the menu, and with it the chosen item's record, while it records the
// choice: the item's command still runs.
TEST_F(MenuCommandTest, ARecorderThatRebuildsTheMenuLeavesTheChosenCommandToRun) {
    app->recording = true;
    // Both types end in the same service's NewRecord here, but each is run because either one
    // could still read the record after recording.
    for (const std::u16string_view type : {u"Applet", u"Application"}) {
        SCOPED_TRACE(platform::ToUtf8(type));
        CKXAxPropertySet item;
        item.SetProperty(u"Command", u"NewRecord");
        item.SetProperty(u"Menu", u"New");
        auto record = std::make_unique<KXMenuItemData>(std::u16string(type), ComSet(item).Get());
        // Frees the record while ProcessMenuCommand is still running on a pointer to it. Whatever
        // the command needs must be taken from the record before the recorder is called.
        RecordingMenu::onRecord = [&record] { record.reset(); };
        // The service keeps its calls across the loop, so each pass compares with its own starting
        // count: 0 to 1 for the first type, then 1 to 2.
        const size_t before = commands.CallsOf(u"NewRecord").size();
        (void)manager->ProcessMenuCommand(record.get());
        // Proves that the recorder was really called. If it had not been, the record would still
        // exist and the next check would say nothing about a rebuilt menu.
        EXPECT_FALSE(record);
        EXPECT_EQ(commands.CallsOf(u"NewRecord").size(), before + 1);
    }
}

// The hidden window finds its manager without the window's user data, which is anyone's to write; a
// message that reaches it after its manager went runs nothing.
TEST_F(MenuCommandTest, TheMenuWindowReachesItsManagerOnlyWhileTheManagerLives) {
    // Looks for the first child of class "Static". The callback returns true to continue and false
    // to stop, and the handle stays null when no child matches, which the assertion below catches.
    HWND menuWindow = nullptr;
    platform::EnumChildWindows(browserWindow, [&menuWindow](HWND child) {
        if (platform::GetClassName(child) != u"Static") return true;
        menuWindow = child;
        return false;
    });
    ASSERT_TRUE(menuWindow);
    CKXAxPropertySet item;
    item.SetProperty(u"Command", u"NewRecord");
    const KXMenuItemData record(u"Applet", ComSet(item).Get());
    const HMENU menu = platform::CreatePopupMenu();
    ASSERT_TRUE(platform::InsertMenuItem(menu, 0, true, ItemOf(record)));
    // Posts the execute message straight to the hidden window instead of sending WM_MENUCOMMAND to
    // the browser window, so the test exercises that window's own way of finding its manager. The
    // item at position 0 is chosen each time.
    const auto choose = [&] {
        platform::PostMessage(menuWindow, KarvelExecuteMenuCommandMessage(), 0,
                              reinterpret_cast<LPARAM>(menu));
        ui.PumpUntilIdle();
    };

    // Puts a foreign value into the user data before the first choice. A window that took this
    // value for its manager's address would fail here instead of running the command.
    platform::SetWindowLongPtr(menuWindow, GWL_USERDATA, kPopupWindowMarker);
    choose();
    EXPECT_EQ(commands.CallsOf(u"NewRecord").size(), 1u);

    // Another manager of the process keeps the hidden window after this one goes.
    ComPtr<CKXCoCommandManager> other;
    // Has to exist before the first manager is released; otherwise the hidden window might be gone
    // and the later messages would test nothing.
    ASSERT_EQ(platform::CreateComObject(&other), S_OK);
    (void)manager->SetClientSite(nullptr);
    // The site is cleared first because the call needs the pointer that Reset empties.
    manager.Reset();
    ASSERT_TRUE(platform::IsWindow(menuWindow));
    // Tried once with the foreign user data still in place and once with it zero, so neither value
    // leads to a manager that is gone. The count stays at the one call made earlier.
    choose();
    platform::SetWindowLongPtr(menuWindow, GWL_USERDATA, 0);
    choose();
    EXPECT_EQ(commands.CallsOf(u"NewRecord").size(), 1u);
    platform::DestroyMenu(menu);
}

// Whether the view may be left commits the applet the user works in, which the application deactivates;
// on every road where the user stays on the view (the question answered no, or a report or a file that
// keeps the view on show), that applet is active again.
TEST_F(MenuCommandTest, TheUserStaysWithTheAppletWhenTheViewIsNotLeft) {
    app->view->AddApplet(u"Form");
    // Plays the application's part: being asked whether the view may be left deactivates the
    // applet. Without this the applet would never lose its place, and the test could not see it
    // being restored.
    app->onInvoke = [this](std::u16string_view method) {
        if (method == u"CanLeaveMainView") app->view->active = nullptr;
    };
    // Each road carries the answer the application gives and the action that makes the manager
    // ask. The expectations are the same for both answers, since the user remains on the view
    // either way.
    const struct {
        const char* road;
        bool refused;
        std::function<void()> ask;
    } roads[] = {
        {"leaving by a link", true, [this] { browser->Navigate(u"http://elsewhere.test/"); }},
        {"closing the window", true,
         [this] {
             platform::PostMessage(browserWindow, WM_CLOSE, 0, 0);
             ui.PumpUntilIdle();
         }},
        {"a report refused", true,
         [this] {
             Run(u"Reports", {{u"CommandType", u"report"}, {u"Command", u"Sales"}});
         }},
        {"a report run", false,
         [this] {
             Run(u"Reports", {{u"CommandType", u"report"}, {u"Command", u"Sales"}});
         }},
        {"a link that brings a file to save", false,
         [this] {
             // The navigation has to be announced before the download, because only the download
             // event shows that the address brings a file and the view will stay.
             browser->BeforeNavigate(u"http://elsewhere.test/report.pdf");
             browser->FileDownload(false);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        app->answers[u"CanLeaveMainView"] = road.refused ? VARIANT_FALSE : VARIANT_TRUE;
        // The previous road leaves its traces behind, so the active applet and the list of
        // activations are set afresh before each one.
        app->view->active = app->view->applets.front().Get();
        app->view->activations.clear();
        road.ask();
        // The list shows that the applet was activated exactly once, and the pointer below shows
        // that it ended up active.
        EXPECT_EQ(app->view->activations, std::vector<std::u16string>{u"Form"});
        EXPECT_EQ(app->view->active, app->view->applets.front().Get());
    }
    // An applet made active meanwhile stays.
    app->view->AddApplet(u"List");
    // Now the question itself moves the user from "Form", the first applet, to "List", the last.
    // Putting "Form" back would undo that move, so no activation may be recorded.
    app->onInvoke = [this](std::u16string_view method) {
        if (method == u"CanLeaveMainView") app->view->active = app->view->applets.back().Get();
    };
    app->view->active = app->view->applets.front().Get();
    app->view->activations.clear();
    Run(u"Reports", {{u"CommandType", u"report"}, {u"Command", u"Sales"}});
    EXPECT_TRUE(app->view->activations.empty());
}

TEST_F(MenuCommandTest, ScheduledReportsOpenTheirEnginesPopupOnThePagesPath) {
    // The engine name is compared with its case: only "RPQ" selects the RPQ method, while "rpq"
    // and an empty name both fall to the ACTUATE one.
    const struct {
        std::u16string_view engine;
        std::u16string_view method;
    } cases[] = {
        {u"RPQ", u"ScheduleReportRPQ"}, {u"rpq", u"ScheduleReportACTUATE"}, {u"", u"ScheduleReportACTUATE"}};
    for (const auto& c : cases) {
        app->log.clear();
        EXPECT_TRUE(Run(u"Reports", {{u"CommandType", u"scheduleReport"}, {u"ReportEngineType", c.engine}}));
        EXPECT_EQ(app->log,
                  std::vector<std::u16string>{u"OpenPopup /karvel/start.zor?ZORCmd=InvokeMethod&ZORService="
                                              u"Report+Menu+Handler+(ZOR)&ZORMethod=" +
                                              std::u16string(c.method) + u" 480 640 0 1"});
    }
}

TEST_F(MenuCommandTest, AReportRunsOnTheServerUnlessItsParametersAreAskedFirst) {
    EXPECT_TRUE(
        Run(u"Reports", {{u"CommandType", u"report"}, {u"Command", u"Sales"}, {u"ShowParamPopup", u"true"}}));
    // With "true" in lower case the report goes straight to the service; only "TRUE", used in the
    // second run, opens the parameter popup.
    ASSERT_EQ(reports.CallsOf(u"RunReportFromMenu").size(), 1u);
    std::u16string name;
    reports.CallsOf(u"RunReportFromMenu")[0].input.GetProperty(u"ReportExecutableName", name);
    EXPECT_EQ(name, u"Sales");
    EXPECT_TRUE(app->log.empty());

    EXPECT_TRUE(Run(u"Reports",
                    {{u"CommandType", u"report"}, {u"Name", u"Sales & Co"}, {u"ShowParamPopup", u"TRUE"}}));
    // The name "Sales & Co" appears as Sales%20%26%20Co, so its ampersand cannot end the parameter
    // early.
    ASSERT_EQ(app->log.size(), 1u);
    EXPECT_TRUE(app->log[0].starts_with(
        u"OpenPopup /karvel/start.zor?ZORCmd=InvokeMethod&ZORService=Report+Menu+"
        u"Handler+(ZOR)&ZORMethod=RunReportFromMenu&ReportExecutableName=Sales%20%26%20Co"
        u"&ZORIPS=%40"));
    EXPECT_TRUE(app->log[0].ends_with(u" 480 640 0 1"));

    // A main view that may not be left runs no report.
    app->answers[u"CanLeaveMainView"] = VARIANT_FALSE;
    // The result is true although no report runs, so it cannot be read as "the report ran". The
    // call count, still one from the first report, is what shows the refusal.
    EXPECT_TRUE(Run(u"Reports", {{u"CommandType", u"report"}, {u"Command", u"Sales"}}));
    EXPECT_EQ(reports.CallsOf(u"RunReportFromMenu").size(), 1u);
}

// The web engine's fix-pack property and "RPQThirdPartyPopup" choose the report popup's size and kind;
// each menu command takes both from its own item, and none outlives it.
TEST_F(MenuCommandTest, TheReportFlagsComeFromEachItemAndHoldForItOnly) {
    const std::u16string_view fixPack = ReportFixPackProperty;
    // The last column is the tail of the logged popup call. For a report, the fix-pack flag
    // changes 480 640 0 1 to 100 300 0 0, and a separate popup of "TRUE" brings the ordinary
    // values back. For a scheduled report the size stays and only the last number drops to 0. A
    // lower-case "true" counts as not set.
    const struct {
        std::u16string_view commandType;
        std::u16string_view fixPack;
        std::u16string_view separatePopup;
        std::u16string_view popup;
    } cases[] = {
        {u"report", u"TRUE", u"", u" 100 300 0 0"},
        {u"report", u"TRUE", u"TRUE", u" 480 640 0 1"},
        {u"report", u"", u"", u" 480 640 0 1"},
        {u"scheduleReport", u"TRUE", u"", u" 480 640 0 0"},
        {u"scheduleReport", u"true", u"", u" 480 640 0 1"},
    };
    // "ShowParamPopup" is set in every case because a report without it would run on the server
    // and leave no popup to inspect.
    for (const auto& c : cases) {
        app->log.clear();
        EXPECT_TRUE(Run(u"Reports", {{u"CommandType", c.commandType},
                                     {u"Name", u"Sales"},
                                     {u"ShowParamPopup", u"TRUE"},
                                     {fixPack, c.fixPack},
                                     {u"RPQThirdPartyPopup", c.separatePopup}}));
        ASSERT_EQ(app->log.size(), 1u);
        EXPECT_TRUE(app->log[0].ends_with(c.popup)) << platform::ToUtf8(app->log[0]);
    }

    // After a fix-pack item, the page's own report call opens the ordinary popup.
    app->log.clear();
    // This item sets the flag, which would turn the last number into 0 if it were kept. The direct
    // call that follows expects 1.
    EXPECT_TRUE(Run(u"Reports", {{u"CommandType", u"scheduleReport"}, {fixPack, u"TRUE"}}));
    ComPtr<IKXAppScript> script;
    ASSERT_EQ(platform::QueryInterfaceTo(static_cast<IKXApp*>(app.Get()), &script), S_OK);
    EXPECT_EQ(manager->InvokeReportCommand(script.Get(), BSTR(u"report"), BSTR(u""), BSTR(u"/app/report"),
                                           VARIANT_TRUE),
              S_OK);
    ASSERT_EQ(app->log.size(), 2u);
    EXPECT_EQ(app->log[1], u"OpenPopup /app/report 480 640 0 1");
}

TEST_F(MenuCommandTest, UtilityLinksRunServiceMethodsOrOpenTheirPopup) {
    FakeService& accounts = app->AddService(u"Account Service");
    CKXAxPropertySet arguments;
    arguments.SetProperty(u"ZORMethod", u"Run");
    arguments.SetProperty(u"Id", u"5");
    // The value is chosen to look like a further key of the address, to show below that it stays
    // inside "Note".
    arguments.SetProperty(u"Note", u"a&ZORCmd=Logoff");
    std::u16string encoded;
    arguments.EncodeAsString(encoded, false);
    std::u16string escaped;
    // Stars separate the fields of a utility link's command, so a star within the encoded
    // arguments would split them. Each one is written as the entity &#42; instead, and the service
    // receiving Id as "5" shows that it is turned back.
    for (const char16_t c : encoded)
        escaped += c == u'*' ? std::u16string(u"&#42;") : std::u16string(1, c);

    EXPECT_TRUE(Run(u"UtilityLink", {{u"Command", u"*Toolbar*Account Service*InvokeMethod*x*" + escaped}}));
    // The method comes from the "ZORMethod" argument, not from the InvokeMethod field, which only
    // says what kind of link this is.
    ASSERT_EQ(accounts.CallsOf(u"Run").size(), 1u);
    std::u16string id;
    accounts.CallsOf(u"Run")[0].input.GetProperty(u"Id", id);
    EXPECT_EQ(id, u"5");

    // dx is the popup's height and dy its width here; the service and the arguments are URL-encoded, so a
    // value cannot add a key of its own.
    EXPECT_TRUE(Run(u"UtilityLink",
                    {{u"Command", u"*Toolbar*Account Service*InvokeMethod*x*" + escaped + u"*300*500"}}));
    ASSERT_EQ(app->log.size(), 1u);
    EXPECT_TRUE(
        app->log[0].starts_with(u"OpenPopup http://karvel.test/karvel/start.zor?ZORService=Account%20"
                                u"Service&ZORCmd=InvokeMethod&ZORC=7&"));
    // The ampersand becomes %26 and the equals sign %3d, in lower case, so the search text has to
    // match that spelling exactly.
    EXPECT_NE(app->log[0].find(u"&Note=a%26ZORCmd%3dLogoff"), std::u16string::npos)
        << platform::ToUtf8(app->log[0]);
    EXPECT_EQ(app->log[0].find(u"&ZORCmd=Logoff"), std::u16string::npos);
    EXPECT_TRUE(app->log[0].ends_with(u" 300 500 0 1"));

    app->log.clear();
    EXPECT_TRUE(Run(u"UtilityLink", {{u"Command", u"*Toolbar*x*GotoView*x*Account List View"}}));
    EXPECT_EQ(app->log,
              std::vector<std::u16string>{
                  u"GotoView Account List View||ZORCmd=GotoView&ZORC=7&ZORView=Account%20List%20View|0"});
    // An action other than the known ones makes the command report failure.
    EXPECT_FALSE(Run(u"UtilityLink", {{u"Command", u"*Toolbar*x*Other"}}));
}

// The request count goes into the menus' addresses whole, also past 16 bits; when the application cannot
// give it, the command fails rather than send another count.
TEST_F(MenuCommandTest, TheRequestCountGoesIntoTheAddressWhole) {
    ComPtr<IKXAppScript> script;
    ASSERT_EQ(platform::QueryInterfaceTo(static_cast<IKXApp*>(app.Get()), &script), S_OK);
    // 40000 is above 32767, the largest signed 16-bit number; squeezed into that type it would
    // appear in the address as -25536.
    app->requestCount = 40000;
    EXPECT_TRUE(Run(u"UtilityLink", {{u"Command", u"*Toolbar*x*GotoView*x*Account List View"}}));
    EXPECT_EQ(manager->InvokeTaskCommand(script.Get(), BSTR(u"View"), BSTR(u"Contact View")), S_OK);
    // Two separate roads build an address with the count, the utility link and the task command,
    // so both are checked.
    EXPECT_EQ(app->log,
              (std::vector<std::u16string>{
                  u"GotoView Account List View||ZORCmd=GotoView&ZORC=40000&ZORView=Account%20List%20View|0",
                  u"GotoView Contact View||http://karvel.test/karvel/start.zor?ZORCmd=GotoView&ZORC=40000&"
                  u"ZORView=Contact%20View|0"}));

    app->log.clear();
    app->requestCountResult = DISP_E_OVERFLOW;
    // The menu road can only answer false, while the direct call passes the application's error
    // code on unchanged. The empty log shows that neither opened a view.
    EXPECT_FALSE(Run(u"UtilityLink", {{u"Command", u"*Toolbar*x*GotoView*x*Account List View"}}));
    EXPECT_EQ(manager->InvokeTaskCommand(script.Get(), BSTR(u"View"), BSTR(u"Contact View")),
              DISP_E_OVERFLOW);
    EXPECT_TRUE(app->log.empty());
}

TEST_F(MenuCommandTest, AReportAddressKeepsOnlyItsPathAndQuery) {
    ComPtr<IKXAppScript> script;
    ASSERT_EQ(platform::QueryInterfaceTo(static_cast<IKXApp*>(app.Get()), &script), S_OK);
    EXPECT_EQ(manager->InvokeReportCommand(script.Get(), BSTR(u"scheduleReport"), BSTR(u""),
                                           BSTR(u"https://reports.test:8080/app/page?x=1"), VARIANT_TRUE),
              S_OK);
    EXPECT_EQ(app->log, std::vector<std::u16string>{u"OpenPopup /app/page?x=1 480 640 0 1"});
    EXPECT_EQ(
        manager->InvokeReportCommand(script.Get(), BSTR(u"unknown"), BSTR(u""), BSTR(u""), VARIANT_TRUE),
        E_FAIL);
    EXPECT_EQ(manager->InvokeReportCommand(nullptr, BSTR(u"report"), BSTR(u""), BSTR(u""), VARIANT_TRUE),
              E_FAIL);
    // The tripled "p" is how the asserted message is spelled, and the text here must match it.
    EXPECT_TRUE(asserts.Saw("Appplication Script interface is NULL!!"));
}

TEST_F(MenuCommandTest, TasksStartThroughTheTaskServiceOrAView) {
    FakeService& tasks = app->AddService(u"Task Assistant UI Service");
    // An empty command type goes to the task service, "View" opens the named view without it, and
    // any other type, such as "Other" below, is refused.
    EXPECT_TRUE(Run(u"Tasks", {{u"CommandType", u""}, {u"Command", u"T-1"}}));
    ASSERT_EQ(tasks.CallsOf(u"LaunchTaskFromToolbar").size(), 1u);
    EXPECT_TRUE(Run(u"Tasks", {{u"CommandType", u"View"}, {u"Command", u"Inbox"}}));
    EXPECT_EQ(
        app->log,
        std::vector<std::u16string>{
            u"GotoView Inbox||http://karvel.test/karvel/start.zor?ZORCmd=GotoView&ZORC=7&ZORView=Inbox|0"});
    EXPECT_FALSE(Run(u"Tasks", {{u"CommandType", u"Other"}}));
    // Here the item's own type is unknown, not its command type, and the command is refused in the
    // same way.
    EXPECT_FALSE(Run(u"Other", {}));
    EXPECT_TRUE(asserts.Saw("Unknown type of menu command!!"));
}

}  // namespace
}  // namespace commandstest
