// The task pane as its page meets it: K_App and the pane made through the module's class factory, the pane
// in its own small page registering with the application, its content arriving as the application's object
// info, and what the user does going to the stand-in web engine as calls of the task service.
#include "commands/TaskPane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/axuiproperty.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxapp.h"
#include "module/kxmodule.h"
#include "module/objectmap.h"
#include "module/registration.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/ole_control.h"
#include "platform/com/safearray.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/recording.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/assert_recorder.h"
#include "support/host_fakes.h"
#include "support/page_container.h"
#include "support/page_fixture.h"
#include "support/reference_image.h"
#include "support/temp_dir.h"
#include "support/ui_driver.h"
#include "support/ui_properties.h"
#include "support/web_engine_fixture.h"

namespace {

using platform::ComPtr;
using Properties = std::initializer_list<std::pair<std::u16string_view, std::u16string_view>>;

// The path of frame names by which the page fixture finds the pane's document and frame; the
// application's own document has the empty path.
constexpr std::u16string_view kPaneFrame = u"_zorclient._zorcontent._zoraltview";
// OnLoad registers the pane under this id and ShowInfo addresses content to it, so both must use
// the same text.
constexpr std::u16string_view kPaneId = u"TaskPane1";

// Nested calls write a whole tree in one expression, with the children added in the order given.
// That order matters to the tests, which pick groups, chapters and steps by their position in the
// tree view.
CKXAxPropertySet Set(std::u16string_view type, Properties properties = {},
                     std::initializer_list<CKXAxPropertySet> children = {}) {
    CKXAxPropertySet set(type);
    for (const auto& [name, value] : properties)
        set.SetProperty(name, value);
    for (const CKXAxPropertySet& child : children)
        set.AddChild(child);
    return set;
}

// The task service reaches the pane through its script face, which the faces library makes; without it
// every service call fails (an assertion and E_FAIL), and a test of the calls cannot go on.
bool ServiceFacesMade() {
    // Asking for the class factory is enough to find out; no service object is created, and the
    // factory is released on return.
    ComPtr<IClassFactory> factory;
    return SUCCEEDED(DllGetClassObject(CLSID_CKXCoService, IClassFactory::kIid,
                                       reinterpret_cast<void**>(factory.Receive())));
}
constexpr const char* kNoServiceFaces =
    "the module makes no script face of a service: the task service is unreachable";

// The result code is dropped, so a caller cannot tell a missing property from an empty one.
std::u16string Get(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    (void)set.GetProperty(name, value);
    return value;
}

// A site in the pane's page: the page's document as container, a window to live in, the browser's services.
class PaneSite final : public platform::ComObject<PaneSite, IOleClientSite, IOleWindow, IServiceProvider> {
public:
    // The document is held by reference and must outlive the site. The browser's services come
    // from a ControlSite made for the same document, to which QueryService hands its calls on.
    PaneSite(platform::Document& document, HWND window)
        : document_(document), window_(window), services_(platform::ControlSite::Create(document)) {}

    // Makes a container for each call; by COM's rules the caller owns the reference and releases
    // it.
    HRESULT GetContainer(IOleContainer** container) override {
        if (!container) return E_POINTER;
        *container = testsupport::NewPageContainer(static_cast<IHTMLDocument2*>(&document_));
        return S_OK;
    }
    HRESULT GetWindow(HWND* window) override {
        *window = window_;
        return S_OK;
    }
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override {
        return services_->QueryService(service, iid, object);
    }

private:
    platform::Document& document_;
    HWND window_;
    ComPtr<platform::ControlSite> services_;
};

// Constructed with the program's other static objects, so the factory is known before a test runs.
// It makes the site with a null window and hands it over wrapped by `Counted`.
const testsupport::HostFake kPaneSiteChecked(testsupport::HostObject::Site, "task pane PaneSite",
                                             [](platform::Document& document) {
                                                 ComPtr<PaneSite> site;
                                                 (void)platform::CreateComObject(&site, document, nullptr);
                                                 return testsupport::Counted(
                                                     static_cast<IOleClientSite*>(site.Get()));
                                             });

// The test tool behind SetCAS: what it is told while recording.
class TestTool final : public platform::ComObject<TestTool, platform::DispatchImpl<IKXCAS>> {
public:
    HRESULT Reserved() override { return S_OK; }
    HRESULT OnUnload() override { return S_OK; }
    HRESULT OnRecorderEvent(AUTO_REQID eventId, IKXAutomation*, AUTO_OBJECTTYPE type,
                            IKXPropertySet* args) override {
        // A null `args` and a property set without data both end as an empty set in the event, so
        // the tests can read `args` without a check.
        CKXAxPropertySet* data = args ? CKXCoPropertySet::GetDataFromCOM(args) : nullptr;
        events.push_back({eventId, type, data ? *data : CKXAxPropertySet()});
        return S_OK;
    }
    // Holds a property set of its own rather than the interface pointer, which is not kept beyond
    // the call.
    struct Event {
        AUTO_REQID request;
        AUTO_OBJECTTYPE type;
        CKXAxPropertySet args;
    };
    std::vector<Event> events;
};

// The fixture brings up the whole client before each test: the members install the module and the
// fakes, then the constructor opens the windows, teaches the engine its answers, starts the
// application and loads the pane. Tests feed content through ShowInfo, act through `ui` and read
// the outcome from the tree, `object` or ServiceCalls. The steps with ASSERT macros live in void
// methods because those macros return from the function and cannot be used in a constructor.
class TaskPaneTest : public testsupport::WebEngineTest {
protected:
    TaskPaneTest() {
        // The registration ran as a member initializer, where no expectation could be stated, so
        // its result is checked here.
        EXPECT_EQ(registered, S_OK);
        // Set before the application starts, so that a cache it keeps there lies in the test's own
        // folder and not in the user's.
        asserts.environment().Set(u"XDG_CACHE_HOME",
                                  platform::FromUtf8((asserts.folder() / "cache").string()));
        // The pane's host is a child of this window at (10, 10) and 220 by 300 in size, leaving
        // room for the 200 by 240 rectangle which ShowPane gives the control.
        browserWindow = platform::CreateWindowEx(0, u"Static", u"browser", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                                                 600, nullptr);
        page.Browser().MainWebBrowser().SetWindowHandles(browserWindow, browserWindow);
        paneHost = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, 220, 300,
                                            browserWindow);
        // The task service of the engine: each call answered, and what it should say wrong said in its
        // "ErrString".
        for (const char16_t* method : {u"StartTask", u"FastNavigate", u"GoToInbox", u"ToggleTaskPane"}) {
            // `errString` is read when a call arrives, not when the handler is set, so a test can
            // switch errors on and off between calls. The status is "Completed" even with an
            // error; the error travels inside the result set.
            engine.OnMethod(method, [this](const webengine::Request&) {
                webengine::Node resultSet(u"ResultSet");
                if (!errString.empty()) resultSet.Add(webengine::Node(u"Error").Set(u"ErrString", errString));
                return webengine::Reply::Rpc().Status(u"Completed").Add(resultSet);
            });
        }
        // The application comes first because the pane looks for it in OnLoad; a pane loaded
        // without one has nowhere to register.
        StartClient();
        ShowPane();
    }
    ~TaskPaneTest() override {
        // Takes things down in the reverse of their start: the pane is unloaded and loses its site
        // before the application goes. Either pointer may be null, since a setup can fail halfway
        // and one test releases the application itself. The body runs before the members are
        // destroyed, so the registry, the backend and the clock are still in place.
        if (pane) {
            (void)pane->OnUnload();
            ComPtr<IOleObject> control;
            if (SUCCEEDED(pane.As(&control))) (void)control->SetClientSite(nullptr);
        }
        pane.Reset();
        if (app) (void)app->OnUnload(VARIANT_FALSE);
        app.Reset();
        testsupport::ExpectNoApplicationLeft();
    }

    // The page creates K_App through the module and hands it its first reply.
    void StartClient() {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_CKXCoApp, IClassFactory::kIid,
                                    reinterpret_cast<void**>(factory.Receive())),
                  S_OK);
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IKXAppScript::kIid, reinterpret_cast<void**>(app.Receive())),
            S_OK);
        ComPtr<IOleObject> control;
        ASSERT_EQ(app.As(&control), S_OK);
        // The application sits in the page's top document, while the pane gets a site in its own
        // frame.
        ASSERT_EQ(control->SetClientSite(ComPtr<PaneSite>(MakeSite(page.Document(u""))).Get()), S_OK);
        CKXAxPropertySet info = Set(u"api", {{u"_sn", u"S1"}, {u"KRN", u"1"}, {u"rqc", u"1"}});
        info.SetProperty(u"pu", PageUrl());
        // The one localized text the tests rely on: the pane shows it in place of a task list
        // without groups.
        info.AddChild(Set(u"nl", {},
                          {Set(u"li", {},
                               {Set(u"GetLocalString", {{u"IDS_ZOR_TASKPANE_NOTASKDEFINED",
                                                         u"No task is defined for you."}})})}));
        Deliver(info);
        // Forgets what was recorded during the start, so that a later `Saw` speaks of the test's
        // own actions.
        asserts.Clear();
    }
    // Both controls live in `paneHost`, so that window must exist before the first call. If the
    // creation fails the result is null, as its code is dropped here.
    ComPtr<PaneSite> MakeSite(platform::Document& document) {
        ComPtr<PaneSite> site;
        (void)platform::CreateComObject(&site, document, paneHost);
        return site;
    }
    // The pane's own page shows the control, which the page creates by class id and loads.
    void ShowPane() {
        // The ids are a contract with the pane, which looks up header, list, control and footer by
        // them when it lays out the page.
        page.Document(kPaneFrame)
            .LoadHtml(
                u"<html><body><div id='taskpaneHeader'>Tasks</div><div id='taskList'>"
                u"<object id='taskControl'></object></div><div "
                u"id='taskpaneFooter'>Inbox</div></body></html>");
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_KXCoTaskPane, IClassFactory::kIid,
                                    reinterpret_cast<void**>(factory.Receive())),
                  S_OK);
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IKXTaskPane::kIid, reinterpret_cast<void**>(pane.Receive())),
            S_OK);
        // The tests look behind the interface through this pointer. The cast holds because the
        // class factory makes the object in this process, and the pointer counts no reference: it
        // is good only as long as `pane` holds the same object.
        object = static_cast<KXCoTaskPane*>(pane.Get());
        ComPtr<IOleObject> control;
        ASSERT_EQ(pane.As(&control), S_OK);
        // Site, rectangle, then OnLoad: by the time the pane loads and registers, it has a
        // document to live in, a window and a size.
        ASSERT_EQ(control->SetClientSite(MakeSite(page.Document(kPaneFrame)).Get()), S_OK);
        ComPtr<IOleInPlaceObject> inPlace;
        ASSERT_EQ(pane.As(&inPlace), S_OK);
        ASSERT_EQ(inPlace->SetObjectRects(RECT{0, 0, 200, 240}, RECT{0, 0, 200, 240}), S_OK);
        ASSERT_EQ(pane->OnLoad(BSTR(kPaneId)), S_OK);
        // Lets the messages posted while loading run out, so that a test starts with the pane at
        // rest.
        ui.PumpUntilIdle();
    }

    // The application's object info, as the web engine's reply carries it.
    void Deliver(const CKXAxPropertySet& api) {
        // The reply is an unnamed set with `api` as its child, sent through the text encoding
        // instead of being handed over as an object, so decoding is exercised as well. A failed
        // ASSERT ends this method but not the calling test.
        CKXAxPropertySet reply;
        reply.AddChild(api);
        std::u16string text;
        ASSERT_TRUE(reply.EncodeAsString(text, false));
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(app->ProcessRPCInfo(BSTR(text), &done), S_OK);
    }
    // The pane's object info, handed on by the application to the pane registered under its id.
    void ShowInfo(std::initializer_list<CKXAxPropertySet> children) {
        // The children go into an unnamed set inside "eoi", whose attribute of the same name
        // carries the pane's id. Pumping afterwards lets the tree take in the content before the
        // test looks at it.
        CKXAxPropertySet info;
        for (const CKXAxPropertySet& child : children)
            info.AddChild(child);
        Deliver(Set(u"api", {}, {Set(u"eoi", {{u"eoi", kPaneId}}, {info})}));
        ui.PumpUntilIdle();
    }

    // Two groups: "Sales" with the task "Create Lead" and the command item "New Contact", "Service" with
    // the task "Open Case".
    static CKXAxPropertySet TaskList() {
        // The spelling of "tit" is deliberate: "Task" makes a task, "task" a command item whose
        // command is the text in "edc". Three entries therefore give a TaskCount of 2. The numbers
        // in "sn" start again in each group.
        return Set(
            u"ttx", {},
            {Set(u"g", {{u"gsn", u"1"}, {u"gdn", u"Sales"}, {u"gn", u"SalesGroup"}},
                 {Set(u"t",
                      {{u"sn", u"1"}, {u"tn", u"CreateLead"}, {u"tdn", u"Create Lead"}, {u"tit", u"Task"}}),
                  Set(u"t", {{u"sn", u"2"},
                             {u"tn", u"NewContact"},
                             {u"tdn", u"New Contact"},
                             {u"tit", u"task"},
                             {u"edc", Command(u"NewContactCommand")}})}),
             Set(u"g", {{u"gsn", u"2"}, {u"gdn", u"Service"}, {u"gn", u"ServiceGroup"}},
                 {Set(u"t",
                      {{u"sn", u"1"}, {u"tn", u"OpenCase"}, {u"tdn", u"Open Case"}, {u"tit", u"Task"}})})});
    }
    // The command is itself a property set, but "edc" is a plain property, so the set is encoded
    // into its text form first.
    static std::u16string Command(std::u16string_view method) {
        std::u16string text;
        (void)Set(u"", {{u"Target", u"Application"}, {u"Method", method}}).EncodeAsString(text, false);
        return text;
    }
    // Name and instance id are derived from the number: step "4" becomes "Step4" with "SII-4", the
    // values a FastNavigate call must carry. "Disabled" in "fn" greys the step.
    static CKXAxPropertySet Step(std::u16string_view sn, std::u16string_view text, bool disabled = false) {
        return Set(u"s", {{u"sn", sn},
                          {u"sdn", text},
                          {u"stn", std::u16string(u"Step") + std::u16string(sn)},
                          {u"sii", std::u16string(u"SII-") + std::u16string(sn)},
                          {u"fn", disabled ? u"Disabled" : u"ENABLED"}});
    }
    // The running task "Create Lead" in two chapters; the first step can no longer be revisited.
    static CKXAxPropertySet CurrentTask(std::u16string_view activeChapter = u"1",
                                        std::u16string_view activeStep = u"3") {
        // "ace" picks the chapter by its "cs", counted from 0, and "ase" the step by its "sn",
        // counted from 1 through both chapters. Callers must keep them in step: chapter "0" has
        // steps 1 and 2, chapter "1" has steps 3 and 4.
        return Set(
            u"tct",
            {{u"ace", activeChapter}, {u"ase", activeStep}, {u"at", u"CreateLead"}, {u"tdn", u"Create Lead"}},
            {Set(u"c", {{u"cdn", u"Qualify"}, {u"cs", u"0"}},
                 {Step(u"1", u"Enter the lead", true), Step(u"2", u"Check for duplicates")}),
             Set(u"c", {{u"cdn", u"Convert"}, {u"cs", u"1"}},
                 {Step(u"3", u"Create the opportunity"), Step(u"4", u"Send the welcome mail")})});
    }

    HWND Tree() const { return object->GetTreeWindow(); }
    // Walks the rows from the top, so index 0 is the title of the current task and what follows
    // depends on which nodes are open. The children of a closed chapter are not in the list.
    std::vector<HTREEITEM> Shown() const {
        std::vector<HTREEITEM> items;
        for (HTREEITEM item = platform::TreeView_GetFirstVisible(Tree()); item;
             item = platform::TreeView_GetNextVisible(Tree(), item))
            items.push_back(item);
        return items;
    }
    // Compares the whole text and returns the first match among the shown rows, so an item inside
    // a closed node counts as missing. A miss fails the test without ending it and gives null.
    HTREEITEM Find(std::u16string_view text) const {
        for (HTREEITEM item : Shown())
            if (object->GetTaskItem(item)->text == text) return item;
        ADD_FAILURE() << "no item shows " << platform::ToUtf8(text);
        return nullptr;
    }
    // The final `false` asks for the whole row and not just its text. A row from 20 to 40 gives
    // the point (40, 30), in the tree's own coordinates.
    POINT CentreOf(HTREEITEM item) const {
        RECT row;
        platform::TreeView_GetItemRect(Tree(), item, &row, false);
        return {40, (row.top + row.bottom) / 2};
    }
    // The bottom lies one past the last line of pixels, so the last line of the row is `bottom -
    // 1`.
    RECT RowOf(HTREEITEM item) const {
        RECT row;
        platform::TreeView_GetItemRect(Tree(), item, &row, false);
        return row;
    }
    // The task service's calls the engine got since the last look, as method and input.
    std::vector<std::pair<std::u16string, CKXAxPropertySet>> ServiceCalls() {
        // Moves `seen` to the end of the engine's list, past requests of other kinds too. With
        // `seen` at 5 and eight requests, two of them for the task service, it returns those two
        // and sets `seen` to 8. Tests also call it just to discard what came before.
        std::vector<std::pair<std::u16string, CKXAxPropertySet>> calls;
        const std::vector<webengine::Request> requests = engine.Requests();
        for (size_t i = seen; i < requests.size(); ++i) {
            if (requests[i].Form(u"ZORService") != KXCoTaskPane::kTaskService) continue;
            CKXAxPropertySet input;
            EXPECT_TRUE(input.DecodeFromString(requests[i].Form(u"ZORIPS")));
            calls.emplace_back(requests[i].Form(u"ZORMethod"), input);
        }
        seen = requests.size();
        return calls;
    }
    // The methods invoked since request number `from`.
    std::vector<std::u16string> InvokedMethods(size_t from) {
        // Unlike ServiceCalls it takes methods of whatever service and leaves `seen` alone, so the
        // two can look at the same stretch of requests. `from` is a count taken earlier with
        // `RequestCount`.
        std::vector<std::u16string> methods;
        const std::vector<webengine::Request> requests = engine.Requests();
        for (size_t i = from; i < requests.size(); ++i)
            if (requests[i].Form(u"ZORCmd") == u"InvokeMethod")
                methods.push_back(requests[i].Form(u"ZORMethod"));
        return methods;
    }
    // What the browser does with a key: offers it to the active control, then dispatches it.
    void PressKeyThroughBrowser(UINT key) {
        // The queue is emptied by hand here, because a plain pump would dispatch the key without
        // offering it to the pane first. S_FALSE means the key was not taken, so it goes on to the
        // window with the focus in the ordinary way.
        ui.PressKey(key);
        MSG msg;
        while (platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
                EXPECT_EQ(object->TranslateAccelerator(&msg), S_FALSE) << "the pane never claims a key";
            }
            platform::TranslateMessage(&msg);
            platform::DispatchMessage(&msg);
        }
        ui.PumpUntilIdle();
    }

    // The order of the members matters: they are made from top to bottom and destroyed in reverse.
    // Each scope object follows what it installs, and `ui` follows the clock it drives.
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    // The module installed: the application finds the classes it creates through the registry.
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    // Must stay below `scopedRegistry`: the registration writes into the registry that is current
    // when this initializer runs.
    HRESULT registered = RegisterKarvelModule(KarvelObjectMap(), KarvelModulePath());
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    testsupport::PageFixture page;
    testsupport::UiDriver ui{clock};
    HWND browserWindow = nullptr;
    HWND paneHost = nullptr;
    ComPtr<IKXAppScript> app;
    ComPtr<IKXTaskPane> pane;
    // Not owned; ShowPane sets it anew each time together with `pane`.
    KXCoTaskPane* object = nullptr;
    // Empty means that the task service reports no error.
    std::u16string errString;
    // How many of the engine's requests ServiceCalls has already looked at.
    size_t seen = 0;
};

TEST_F(TaskPaneTest, LookAndFeelSizesAreRelativeToNinePointsAndLinkColoursNeedSixHexDigits) {
    struct Case {
        std::u16string_view fontSize;
        std::u16string_view color;
        int size;
        COLORREF link;
    };
    // A signed size is added to nine: "+2" gives 11, "-3" gives 6. "12" has no sign and yields 9,
    // although the case before left 6, so each look starts from nine again. " -9 " also ends at 9
    // and not at 0. A colour without "0x" or with a wrong digit falls back to 0xFF0000, which as a
    // COLORREF is blue, because red is the lowest byte; RGB(0xFF, 0, 0) is 0x0000FF.
    const Case cases[] = {
        {u"+2", u"0x00FF00", 11, RGB(0, 0xFF, 0)},
        {u"-3", u"#00FF00", 6, 0xFF0000},
        {u"12", u"0x0G0000", 9, 0xFF0000},
        {u" -9 ", u" 0xff0000 ", 9, RGB(0xFF, 0, 0)},
    };
    for (const Case& c : cases) {
        ShowInfo(
            {Set(u"txu",
                 {{u"FontName", u"DejaVu Sans"}, {u"FontSize", c.fontSize}, {u"TaskLinkColor", c.color}}),
             TaskList()});
        EXPECT_EQ(object->GetFontSize(), c.size) << platform::ToUtf8(c.fontSize);
        EXPECT_EQ(object->GetTaskFontSize(), c.size - 1);
        EXPECT_EQ(object->GetTaskLinkColor(), c.link) << platform::ToUtf8(c.color);
        // The tree's own font follows, in pixels of the screen's 96 per inch.
        LOGFONT font;
        ASSERT_TRUE(platform::GetObject(
            reinterpret_cast<HFONT>(platform::SendMessage(Tree(), WM_GETFONT, 0, 0)), &font));
        // Negative heights mean the height of the characters. The division drops the remainder: 11
        // points give 96 * 11 / 72 = 14 pixels, 6 points give 8 and 9 points give 12.
        EXPECT_EQ(font.lfHeight, -(96 * c.size / 72));
        EXPECT_EQ(std::u16string(font.lfFaceName), u"DejaVu Sans");
    }
    // An unknown name is reported through the assertion recorder, with the name in the message.
    ShowInfo({Set(u"txu", {{u"Colour", u"red"}})});
    EXPECT_TRUE(asserts.Saw("Error: Unknown UI property Colour of Task Pane."));
}

TEST_F(TaskPaneTest, ChaptersShowAsNodesOnlyWhenThereAreSeveralOrOneHasAName) {
    struct Case {
        std::u16string_view name;
        bool chapterMode;
        size_t shown;  // the title, the chapter when it shows, two steps
    };
    // Without a name the single chapter gets no row: title and two steps make 3. With a name its
    // row is added, which makes 4; the steps still show because chapter "0" is the active one and
    // stands open.
    for (const Case& c : {Case{u"", false, 3}, Case{u"Only chapter", true, 4}}) {
        ShowInfo(
            {Set(u"tct", {{u"ace", u"0"}, {u"ase", u"1"}, {u"at", u"T"}, {u"tdn", u"Task"}},
                 {Set(u"c", {{u"cdn", c.name}, {u"cs", u"0"}}, {Step(u"1", u"One"), Step(u"2", u"Two")})})});
        EXPECT_EQ(object->IsChapterMode(), c.chapterMode);
        ASSERT_EQ(Shown().size(), c.shown);
        const KXTaskItem* second = object->GetTaskItem(Shown()[1]);
        EXPECT_EQ(second->type, c.chapterMode ? TASKITEM_CHAPTER : TASKITEM_STEP);
        VARIANT steps;
        ASSERT_EQ(pane->GetProperty(BSTR(u"StepCount"), VARIANT(), 0, &steps), S_OK);
        // The chapter's row does not count as a step, so the number is the same in both modes.
        EXPECT_EQ(steps.ulVal(), 2u);
    }
    VARIANT active;
    ASSERT_EQ(pane->GetProperty(BSTR(u"ActiveTask"), VARIANT(), 0, &active), S_OK);
    // The answer is the task's name from "at", not the title "Task" from "tdn".
    EXPECT_EQ(active.bstrVal().Text(), u"T");
}

TEST_F(TaskPaneTest, TheTaskListNamesItsTasksAndWithoutGroupsSaysNoTaskIsDefined) {
    ShowInfo({TaskList()});
    VARIANT value;
    ASSERT_EQ(pane->GetProperty(BSTR(u"TaskCount"), VARIANT(), 0, &value), S_OK);
    EXPECT_EQ(value.ulVal(), 2u) << "\"tit\" \"task\" in lower case is a command item";
    ASSERT_EQ(pane->GetProperty(BSTR(u"TaskList"), VARIANT(), 0, &value), S_OK);
    VARIANT second;
    // Indices start at 0 and command items are left out: "New Contact" stands between the two
    // tasks in the tree, yet "Open Case" is element 1. The elements are display names.
    ASSERT_EQ(value.parray()->GetElement({1}, &second), S_OK);
    EXPECT_EQ(second.bstrVal().Text(), u"Open Case");
    EXPECT_EQ(object->GetTaskItem(Find(u"New Contact"))->type, TASKITEM_COMMAND);

    // A task list without groups is still content: the pane shows one row with the localized text,
    // and that row does not count as a task.
    ShowInfo({Set(u"ttx")});
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(object->GetTaskItem(Shown()[0])->text, u"No task is defined for you.");
    ASSERT_EQ(pane->GetProperty(BSTR(u"TaskCount"), VARIANT(), 0, &value), S_OK);
    EXPECT_EQ(value.ulVal(), 0u);

    struct Case {
        const char16_t* name;
        HRESULT hr;
        std::u16string text;
    };
    // The last case is the name "TaskCount" in lower case: spelled as above it is answered,
    // spelled like this it is refused.
    const Case cases[] = {{u"name", S_OK, u"TaskUIPane"},
                          {u"HTMLID", S_OK, u"k_TaskUIPane"},
                          {u"classname", S_OK, u"KarvTaskUIPane"},
                          {u"taskcount", OLE_E_WRONGCOMPOBJ, u""}};
    for (const Case& c : cases) {
        VARIANT answer;
        EXPECT_EQ(pane->GetProperty(BSTR(c.name), VARIANT(), 0, &answer), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(answer.bstrVal().Text(), c.text);
        }
    }
}

TEST_F(TaskPaneTest, EveryTaskServiceCallCarriesTheViewAndAnErrStringReachesTheUser) {
    if (!ServiceFacesMade()) GTEST_SKIP() << kNoServiceFaces;
    ShowInfo({TaskList()});
    // Drops whatever the setup sent, so that the list compared below starts with the click.
    ServiceCalls();
    ui.Click(Tree(), CentreOf(Find(u"Open Case")));
    ui.PumpUntilIdle();
    clock.Advance(1000);
    EXPECT_EQ(pane->HandleGotoInbox(), S_OK);
    // Set just before the close, so the reply to ToggleTaskPane is the one that carries the error.
    // It is cleared again before the double click; otherwise FastNavigate would bring up a second
    // message box.
    errString = u"The task pane cannot be closed now.";
    (void)pane->HandleClose();
    ShowInfo({CurrentTask()});
    errString.clear();
    ui.DoubleClick(Tree(), CentreOf(Find(u"Send the welcome mail")));
    ui.PumpUntilIdle();

    const auto calls = ServiceCalls();
    using Arguments = std::vector<std::pair<std::u16string_view, std::u16string_view>>;
    // The calls in the order of the actions above. Tasks and groups travel under their internal
    // names, not the shown ones, and the step under the name and instance id which Step derived
    // from "4".
    const std::vector<std::pair<std::u16string, Arguments>> expected = {
        {u"StartTask", {{u"TaskName", u"OpenCase"}, {u"GroupName", u"ServiceGroup"}}},
        {u"GoToInbox", {}},
        {u"ToggleTaskPane", {}},
        {u"FastNavigate", {{u"StepName", u"Step4"}, {u"StepInstanceId", u"SII-4"}}},
    };
    // Also guards the loop below, which uses the same index in both lists.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, expected[i].first);
        EXPECT_EQ(Get(calls[i].second, u"ZORVI"), u"TaskPane");
        for (const auto& [name, value] : expected[i].second)
            EXPECT_EQ(Get(calls[i].second, name), value) << platform::ToUtf8(name);
    }
    const auto boxes = backend.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The task pane cannot be closed now.");
}

TEST_F(TaskPaneTest, ACommandItemRunsItsCommandAndAToolsStartRecordsNothing) {
    ComPtr<IKXApp> native;
    ASSERT_EQ(app.As(&native), S_OK);
    ComPtr<TestTool> tool;
    ASSERT_EQ(platform::CreateComObject(&tool), S_OK);
    ASSERT_EQ(native->SetCAS(static_cast<IDispatch*>(tool.Get())), S_OK);
    ASSERT_EQ(native->EnableRecording(VARIANT_TRUE), S_OK);
    ShowInfo({TaskList()});
    engine.OnMethod(u"NewContactCommand",
                    [](const webengine::Request&) { return webengine::Reply::Rpc().Status(u"Completed"); });

    // Taken after the content has arrived, so requests from showing the list are not counted as
    // the command's.
    const size_t before = engine.RequestCount();
    ui.Click(Tree(), CentreOf(Find(u"New Contact")));
    ui.PumpUntilIdle();
    EXPECT_EQ(InvokedMethods(before), std::vector<std::u16string>{u"NewContactCommand"});
    // The command goes straight to its target's method; the task service has no part in it.
    EXPECT_TRUE(ServiceCalls().empty());
    // The click is a user's action and so is recorded, with the internal names of item and group.
    ASSERT_EQ(tool->events.size(), 1u);
    EXPECT_EQ(tool->events[0].request, REQID_TASKSTART);
    EXPECT_EQ(tool->events[0].type, OBJTYPE_EXTOBJECT);
    EXPECT_EQ(Get(tool->events[0].args, u"Current Task"), u"NewContact");
    EXPECT_EQ(Get(tool->events[0].args, u"Task Group"), u"SalesGroup");

    // A test tool starts a task by its names: no click, nothing recorded.
    if (!ServiceFacesMade()) GTEST_SKIP() << kNoServiceFaces;
    // The request takes an array of exactly this shape: the task's name at 0, its group's name at
    // 1. The two calls further down, with one element and with a bare string, are refused before
    // anything is sent.
    SAFEARRAY names(VT_BSTR, 2);
    ASSERT_EQ(names.PutElement({0}, VARIANT(u"CreateLead")), S_OK);
    ASSERT_EQ(names.PutElement({1}, VARIANT(u"SalesGroup")), S_OK);
    VARIANT result;
    EXPECT_EQ(pane->HandleAutoRequest(REQID_TASKSTART, VARIANT(std::move(names)), &result), S_OK);
    SAFEARRAY one(VT_BSTR, 1);
    ASSERT_EQ(one.PutElement({0}, VARIANT(u"OpenCase")), S_OK);
    EXPECT_EQ(pane->HandleAutoRequest(REQID_TASKSTART, VARIANT(std::move(one)), &result), E_INVALIDARG);
    EXPECT_EQ(pane->HandleAutoRequest(REQID_TASKSTART, VARIANT(u"OpenCase"), &result), E_INVALIDARG);
    const auto calls = ServiceCalls();
    ASSERT_EQ(calls.size(), 1u) << "a malformed request sends nothing";
    EXPECT_EQ(Get(calls[0].second, u"TaskName"), u"CreateLead");
    // Still the one event from the click: what a tool starts itself is not recorded back to it.
    EXPECT_EQ(tool->events.size(), 1u);
}

TEST_F(TaskPaneTest, AWrappedStepGetsRowsForItsLinesAndAOneLineItemIsCentred) {
    // A text longer than 255 characters is measured and drawn whole.
    std::u16string longText;
    // Thirty times ten characters make 300, past the limit of 255.
    for (int i = 0; i < 30; ++i)
        longText += u"step text ";
    ShowInfo({Set(u"tct", {{u"ace", u"0"}, {u"ase", u"2"}, {u"at", u"T"}, {u"tdn", u"Create Lead"}},
                  {Set(u"c", {{u"cdn", u""}, {u"cs", u"0"}},
                       {Step(u"1",
                             u"Enter the name, the company, the address and the telephone number of the "
                             u"new lead as the caller gives them"),
                        Step(u"2", u"Check"), Step(u"3", longText)})})});
    // Attached after the first painting is done; the invalidation then forces a full repaint, so
    // the recorder gets the text of each visible row.
    auto recorder = std::make_shared<platform::DrawingRecorder>();
    platform::RecordWindowDrawing(Tree(), recorder);
    platform::InvalidateRect(Tree(), nullptr, true);
    ui.PumpUntilIdle();
    // The chapter has no name and gets no row: index 0 is the title, 1 the long first step, 2
    // "Check" and 3 the text of 300 characters.
    const HTREEITEM wrapped = Shown()[1];
    TVITEM item;
    item.mask = TVIF_INTEGRAL;
    item.hItem = wrapped;
    ASSERT_TRUE(platform::TreeView_GetItem(Tree(), &item));
    // The item's height in multiples of one row: the text of about a hundred characters needs
    // three.
    EXPECT_EQ(item.iIntegral, 3);
    item.hItem = Shown()[3];
    ASSERT_TRUE(platform::TreeView_GetItem(Tree(), &item));
    EXPECT_GT(item.iIntegral, 3) << "three hundred characters wrap to more lines than a hundred";
    bool sawWrapped = false;
    bool sawCentred = false;
    bool sawLong = false;
    for (const platform::DrawOperation& text : recorder->Calls("DrawText")) {
        // The measuring of the rows draws nothing: only the items' texts are here.
        if (text.text.starts_with(u"Enter the name")) {
            sawWrapped = true;
            // Masking with the three flags shows that word breaking is on and that the two flags
            // for a centred single line are both off; the latter would keep the text from
            // wrapping.
            EXPECT_EQ(text.flags & (DT_WORDBREAK | DT_VCENTER | DT_SINGLELINE), DT_WORDBREAK);
        }
        sawLong |= text.text == longText;
        if (text.text == u"Check") {
            sawCentred = true;
            EXPECT_EQ(text.flags & (DT_VCENTER | DT_SINGLELINE), DT_VCENTER | DT_SINGLELINE);
            EXPECT_EQ(text.font.lfWeight, FW_BOLD) << "the active step";
        }
    }
    EXPECT_TRUE(sawWrapped);
    EXPECT_TRUE(sawCentred);
    EXPECT_TRUE(sawLong);
}

TEST_F(TaskPaneTest, ClicksAndKeysOnTheCurrentTaskFollowTheHotItemAndTheGreyedSteps) {
    ShowInfo({CurrentTask(u"0", u"2")});
    ServiceCalls();
    // ShowInfo has already left a selection, so the click into the empty area is measured against
    // it and not against null.
    const HTREEITEM selected = platform::TreeView_GetSelection(Tree());
    // Below the items: nothing happens, not even to the selection.
    ui.Click(Tree(), {40, 230});
    ui.PumpUntilIdle();
    EXPECT_EQ(platform::TreeView_GetSelection(Tree()), selected);

    // A click on a step frames it in black and wipes the frame of the chapter clicked before.
    const HTREEITEM chapter = Find(u"Convert");
    // Chapter "0" is active and open, so its first step can be clicked, while "Convert" shows as a
    // closed node.
    const HTREEITEM step = Find(u"Enter the lead");
    ui.Click(Tree(), CentreOf(chapter));
    clock.Advance(1000);
    ui.Click(Tree(), CentreOf(step));
    ui.PumpUntilIdle();
    EXPECT_EQ(object->GetHotItem(), step);
    const auto shot = platform::SnapshotWindow(Tree());
    ASSERT_TRUE(shot);
    const RECT chapterRow = RowOf(chapter);
    const RECT stepRow = RowOf(step);
    // At x = 100 the probe hits the upper and lower edge of the frame, not its sides; the lower
    // edge is at `bottom - 1`. The chapter's upper edge must not be black any more.
    EXPECT_EQ(shot->GetPixel(100, stepRow.top), RGB(0, 0, 0));
    EXPECT_EQ(shot->GetPixel(100, stepRow.bottom - 1), RGB(0, 0, 0));
    EXPECT_NE(shot->GetPixel(100, chapterRow.top), RGB(0, 0, 0));

    // The arrow keys move the hot item over the shown items.
    PressKeyThroughBrowser(VK_DOWN);
    EXPECT_EQ(object->GetHotItem(), Find(u"Check for duplicates"));
    PressKeyThroughBrowser(VK_UP);
    EXPECT_EQ(object->GetHotItem(), step);

    // The greyed step: a double click does nothing, Enter while it is hot steps back to it.
    clock.Advance(1000);
    // The clock has moved on by a second, so the earlier click on the same row does not count into
    // this double click.
    ui.DoubleClick(Tree(), CentreOf(step));
    ui.PumpUntilIdle();
    EXPECT_TRUE(ServiceCalls().empty());
    if (!ServiceFacesMade()) GTEST_SKIP() << kNoServiceFaces;
    // The step is still hot from the click, and a hot step is navigated to on Enter even though it
    // is greyed.
    PressKeyThroughBrowser(VK_RETURN);
    const auto calls = ServiceCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, u"FastNavigate");
    EXPECT_EQ(Get(calls[0].second, u"StepInstanceId"), u"SII-1");
}

TEST_F(TaskPaneTest, AChapterDoubleClickedKeepsItsStateUntilTheActiveChapterChanges) {
    ShowInfo({CurrentTask(u"1", u"3")});
    // One entry for each chapter, holding what the user changed and not what is open: chapter "1"
    // is active and open, yet its entry is 0.
    ASSERT_EQ(object->GetChapterExpanded(), (std::vector<int>{0, 0}));
    ui.DoubleClick(Tree(), CentreOf(Find(u"Qualify")));
    ui.PumpUntilIdle();
    EXPECT_EQ(object->GetChapterExpanded(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(platform::TreeView_GetItemState(Tree(), Find(u"Qualify"), TVIS_EXPANDED));

    // The same chapter active: the first stays open; another chapter active: the state is forgotten.
    ShowInfo({CurrentTask(u"1", u"4")});
    EXPECT_TRUE(platform::TreeView_GetItemState(Tree(), Find(u"Qualify"), TVIS_EXPANDED));
    ShowInfo({CurrentTask(u"0", u"2")});
    // With chapter "0" now active, "Qualify" is open for that reason and no longer because of the
    // double click, while "Convert", which was open as the active chapter, is closed.
    EXPECT_EQ(object->GetChapterExpanded(), (std::vector<int>{0, 0}));
    EXPECT_FALSE(platform::TreeView_GetItemState(Tree(), Find(u"Convert"), TVIS_EXPANDED));
}

TEST_F(TaskPaneTest, APaneWithoutTheApplicationRegistersNowhereAndItsCallsFail) {
    // The first pane and the application go as their pages unload them.
    ASSERT_EQ(pane->OnUnload(), S_OK);
    ComPtr<IOleObject> control;
    ASSERT_EQ(pane.As(&control), S_OK);
    (void)control->SetClientSite(nullptr);
    ASSERT_EQ(app->OnUnload(VARIANT_FALSE), S_OK);
    app.Reset();
    ComPtr<IKXApp> current;
    // Confirms the starting point: an application left over in the process would take the new
    // pane's registration.
    EXPECT_FALSE(GetAxApp(current.Receive()));  // no current application in the process any more
    // The message looked for below must come from the second pane, so earlier ones are dropped.
    asserts.Clear();

    // Replaces `pane` and `object` with a new pane, which the destructor unloads; `app` is null by
    // then and is skipped there.
    ShowPane();  // its OnLoad answers S_OK all the same
    EXPECT_TRUE(asserts.Saw("Error: m_spApp is NULL!"));
    EXPECT_EQ(pane->HandleGotoInbox(), E_FAIL);
    EXPECT_EQ(pane->ShowPaneInfo(BSTR(u"")), E_FAIL);
    const size_t before = engine.RequestCount();
    // The page may still hand it content: a task clicked then goes nowhere.
    CKXAxPropertySet content;
    content.AddChild(TaskList());
    ComPtr<IKXPropertySet> info;
    // `info` shares the data of `content`, which is declared first and therefore outlives it.
    ASSERT_EQ(CKXCoPropertySet::ShareConstDataWithNewCOM(content, info.Receive()), S_OK);
    ASSERT_EQ(pane->ProcessObjectInfo(info.Get()), S_OK);
    ui.PumpUntilIdle();
    ui.Click(Tree(), CentreOf(Find(u"Open Case")));
    ui.PumpUntilIdle();
    EXPECT_EQ(engine.RequestCount(), before) << "nothing reaches the web engine";
}

TEST_F(TaskPaneTest, ResizingLaysThePageOutAroundHeaderAndFooterAndRefreshIsAskedOfThePage) {
    platform::Document& document = page.Document(kPaneFrame);
    // The fake page has no layout of its own, so the test supplies the sizes. Width: 210 - 10 =
    // 200 for header, list and footer, 200 - 2 = 198 for the control. Height: 400 - 30 - 20 - 10 =
    // 340 for the list, 340 - 10 = 330 for the control.
    document.Body()->Layout().offsetWidth = 210;
    document.Body()->Layout().offsetHeight = 400;
    document.GetElementById(u"taskpaneHeader")->Layout().clientHeight = 30;
    document.GetElementById(u"taskpaneFooter")->Layout().clientHeight = 20;
    ASSERT_EQ(pane->HandleResize(), S_OK);
    struct Case {
        std::u16string_view id;
        std::u16string_view style;
    };
    const Case cases[] = {{u"taskpaneHeader", u"width: 200px"},
                          {u"taskList", u"width: 200px; height: 340px"},
                          {u"taskControl", u"width: 198px; height: 330px"},
                          {u"taskpaneFooter", u"width: 200px"}};
    for (const Case& c : cases) {
        BSTR style;
        ComPtr<IHTMLStyle> found;
        ASSERT_EQ(document.GetElementById(c.id)->get_style(found.Receive()), S_OK);
        int32_t width = 0;
        ASSERT_EQ(found->get_pixelWidth(&width), S_OK);
        EXPECT_EQ(width, c.id == u"taskControl" ? 198 : 200) << platform::ToUtf8(c.id);
        if (c.id == u"taskList" || c.id == u"taskControl") {
            int32_t height = 0;
            ASSERT_EQ(found->get_pixelHeight(&height), S_OK);
            EXPECT_EQ(height, c.id == u"taskList" ? 340 : 330);
        }
    }
    // A new width can change how many lines a text wraps to, so the rows have to be measured
    // again.
    EXPECT_TRUE(object->NeedsMeasuring());

    // "ueoi" in the application's info: the pane's page fetches its content anew.
    page.Scripts().ClearCalls();
    Deliver(Set(u"api", {}, {Set(u"ueoi")}));
    ASSERT_EQ(page.Scripts().Calls().size(), 1u);
    EXPECT_EQ(page.Scripts().Calls()[0].text, u"ZORDoRefresh('');");
    // The script has to run in the pane's frame; in the top window it would address the wrong
    // page.
    EXPECT_EQ(page.Scripts().Calls()[0].window.Get(), &page.Frame(kPaneFrame));
}

TEST_F(TaskPaneTest, TheTaskListAndTheChaptersWithTheHotFrameMatchTheirReviewedPictures) {
    // Pictures of the page's "images" folder.
    const std::string green = testsupport::SquarePng(10, RGB(0x20, 0xA0, 0x20));
    const std::string blue = testsupport::SquarePng(10, RGB(0x20, 0x40, 0xC0));
    // Set before the content is shown, so that the pictures it asks for are answered. The green
    // bullet can be told apart from the others, which come out blue; the type sent is PNG whatever
    // the name ends in.
    engine.OnOther([&](const webengine::Request& request) {
        if (request.path.ends_with("bullet_green.gif")) return webengine::Reply::Bytes(green, "image/png");
        return webengine::Reply::Bytes(blue, "image/png");
    });
    const std::filesystem::path data = std::filesystem::path(KARVEL_MODULE_TEST_DIR) / "data";
    // The font is named so that the picture does not depend on the pane's default font.
    ShowInfo({Set(u"txu", {{u"FontName", u"DejaVu Sans"}}), TaskList()});
    platform::SetFocus(Tree());
    // The click makes "Service" the hot item, which puts the frame into the picture.
    ui.Click(Tree(), CentreOf(Find(u"Service")));
    ui.PumpUntilIdle();
    auto shot = platform::SnapshotWindow(Tree());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::MatchesReference(*shot, data / "taskpane_tasks.png", KARVEL_REVIEW_DIR));

    // Chapter "0" is open and step 2 active, while the click frames the greyed step 1, so one
    // picture shows the three states side by side.
    ShowInfo({Set(u"txu", {{u"FontName", u"DejaVu Sans"}}), CurrentTask(u"0", u"2")});
    ui.Click(Tree(), CentreOf(Find(u"Enter the lead")));
    ui.PumpUntilIdle();
    shot = platform::SnapshotWindow(Tree());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::MatchesReference(*shot, data / "taskpane_chapters.png", KARVEL_REVIEW_DIR));
}

}  // namespace
