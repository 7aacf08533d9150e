// The command table through the command manager's interface: command texts, states, definitions, inputs,
// menus and their caches, notifications and accelerator definitions.
#include "commands/axcmdmgr.h"

#include <stdexcept>

#include "commands/commands_fixture.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

using platform::ComPtr;

namespace commandstest {
namespace {

// Drops the result of GetProperty, so an absent property and an empty one look alike here. Tests
// that need the difference call GetProperty themselves.
std::u16string Prop(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    set.GetProperty(name, value);
    return value;
}

// Turns a whole set, children included, into one text. The tests use it to write a command inline
// and to compare two menus at once.
std::u16string Encoded(const CKXAxPropertySet& set) {
    std::u16string text;
    set.EncodeAsString(text, false);
    return text;
}

// A child set of `type` with the properties given.
CKXAxPropertySet* AddChild(
    CKXAxPropertySet& parent, std::u16string_view type,
    std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> properties) {
    CKXAxPropertySet* child = parent.AddNewChild();
    child->SetType(type);
    for (const auto& [name, value] : properties)
        child->SetProperty(name, value);
    // Returned so that a caller can add children below it, as the nested menus and accelerator
    // sets do.
    return child;
}

// A started manager over a fake application with two applets, of which "Account List" is active.
// Tests feed the manager through Notify or the replies of `service`, then read what the applets
// and services recorded.
class CommandTableTest : public CommandsTest {
protected:
    // The service is added ahead of Start, so it is there for whatever the manager asks while
    // starting.
    CommandTableTest() : service(app->AddService(u"ZOR Command Manager")) {
        Start();
        FakeApplet& list = app->view->AddApplet(u"Account List");
        app->view->AddApplet(u"Contact List");
        app->view->active = &list;
    }

    FakeApplet& Applet(std::u16string_view name) {
        for (const auto& applet : app->view->applets) {
            if (applet->name == name) return *applet;
        }
        // A misspelt name ends the test here instead of giving back a reference to nothing.
        throw std::out_of_range("no applet");
    }
    bool CanInvoke(std::u16string_view command) {
        // Starts as VARIANT_TRUE, which is -1, so a manager that leaves the answer unwritten fails
        // the check for 0 or 1 below.
        VARIANT_BOOL answer = VARIANT_TRUE;
        EXPECT_EQ(manager->CanInvokeCommand(BSTR(command), &answer), S_OK);
        EXPECT_TRUE(answer == 0 || answer == 1);  // 1, not VARIANT_TRUE
        return answer == 1;
    }
    bool Invoke(std::u16string_view command) {
        // The starting -1 does not count as success: only a written 1 makes this true.
        VARIANT_BOOL answer = VARIANT_TRUE;
        EXPECT_EQ(manager->InvokeCommand(BSTR(command), &answer), S_OK);
        return answer == 1;
    }
    void Notify(const CKXAxPropertySet& notifications) {
        // A failed assertion leaves only this helper; the test that called it carries on.
        ASSERT_EQ(manager->ProcessNotifications(ComSet(notifications).Get()), S_OK);
    }

    FakeService& service;
};

TEST(CommandTextTest, StarFieldsAreSeparatedByRunsOfStarsAndTrimmed) {
    struct Case {
        std::u16string_view text;
        std::u16string_view encodedFields;  // name=value;... in field order, "-" for an absent field
    };
    // A run of stars is one separator, so in the first case "NewRecord" lands in Service, not in
    // Method. The field after the last one given is present but empty, and those behind it are
    // absent: "* App ** Svc *M" fills three fields, leaves Applet empty and sets nothing from
    // Method Argument on. An eighth field, the "H", is dropped.
    const Case cases[] = {
        {u"*Browser Applet**NewRecord", u"Browser Applet|NewRecord||-|-|-|-"},
        {u"* App ** Svc *M", u"App|Svc|M||-|-|-"},
        {u"*A*B*C*D*E*F*G*H", u"A|B|C|D|E|F|G"},
        {u"*", u"|-|-|-|-|-|-"},
    };
    const std::u16string_view fields[] = {u"Target",          u"Service", u"Method", u"Applet",
                                          u"Method Argument", u"dx",      u"dy"};
    for (const Case& c : cases) {
        CKXAxPropertySet set;
        ASSERT_TRUE(CKXCmdMgr::ParseInlineCommand(c.text, set));
        std::u16string got;
        for (const auto field : fields) {
            std::u16string value;
            // Keeps an absent field ("-") apart from a present, empty one, which Prop would not.
            got += set.GetProperty(field, value) ? value : u"-";
            got += u"|";
        }
        got.pop_back();
        EXPECT_EQ(got, c.encodedFields) << platform::ToUtf8(c.text);
    }
    CKXAxPropertySet set;
    // Text that does not begin with a star is not an inline command and is refused.
    EXPECT_FALSE(CKXCmdMgr::ParseInlineCommand(u"NewRecord", set));
}

TEST_F(CommandTableTest, ToolbarStatesWinOverBatchStatesAndOnlyTrueEnables) {
    CKXAxPropertySet notifications;
    // The four entries differ in one point each: "#Copy" is overruled by the toolbar set, "#Paste"
    // is the plain good case, "#Undo" has the wrong letter case for "true", and "Plain" lacks the
    // "#" of a batch command.
    AddChild(notifications, u"State",
             {{u"#Copy", u"true"}, {u"#Paste", u"true"}, {u"#Undo", u"TRUE"}, {u"Plain", u"true"}});
    AddChild(notifications, u"StateToolBar", {{u"#Copy", u"false"}});
    Notify(notifications);
    EXPECT_FALSE(CanInvoke(u"#Copy"));
    EXPECT_TRUE(CanInvoke(u"#Paste"));
    EXPECT_FALSE(CanInvoke(u"#Undo"));
    EXPECT_FALSE(CanInvoke(u"Plain"));  // State keeps only batch commands

    CKXAxPropertySet batch;
    batch.SetProperty(u"#Undo", u"true");
    // The new batch replaces the old one as a whole: "#Undo" becomes enabled, and "#Paste", which
    // it does not mention, loses the state it had.
    ASSERT_EQ(manager->UpdateBatchMethods(ComSet(batch).Get()), S_OK);
    EXPECT_TRUE(CanInvoke(u"#Undo"));
    EXPECT_FALSE(CanInvoke(u"#Paste"));
}

TEST_F(CommandTableTest, AStarCommandRunsABusinessServiceMethodOnTheActiveApplet) {
    FakeService& accounts = app->AddService(u"Account Service");
    EXPECT_TRUE(CanInvoke(u"*Browser Applet*Account Service*Query"));
    // The five fields are target, service, method, applet and method argument, so "arg" has to
    // arrive in the service's input under "Method Argument".
    EXPECT_TRUE(Invoke(u"*Browser Applet*Account Service*Query*Account List*arg"));
    ASSERT_EQ(accounts.invoked.size(), 1u);
    EXPECT_EQ(accounts.invoked[0].method, u"Query");
    EXPECT_EQ(Prop(accounts.invoked[0].input, u"Method Argument"), u"arg");

    accounts.canInvokeAnswer = false;
    // The service is asked for permission before the method runs, so a refusal leaves the count of
    // invoked methods at 1.
    EXPECT_FALSE(Invoke(u"*Browser Applet*Account Service*Query"));
    EXPECT_EQ(accounts.invoked.size(), 1u);
    // An empty Service field is skipped: the method name is read as the service, and Method stays empty.
    Applet(u"Account List").allowed = {u"NewRecord"};
    EXPECT_FALSE(CanInvoke(u"*Browser Applet**NewRecord"));
    app->view->active = nullptr;
    EXPECT_FALSE(CanInvoke(u"*Browser Applet*Account Service*Query"));
}

TEST_F(CommandTableTest, AnInlineAppletCommandPassesItsInputAsZORIPS) {
    FakeApplet& contacts = Applet(u"Contact List");
    contacts.allowed = {u"Copy"};
    // The same command fields as in a star command, but written as a property set whose encoded
    // text is the command.
    CKXAxPropertySet command;
    command.SetProperty(u"Target", u"Applet");
    command.SetProperty(u"Applet", u"Contact List");
    command.SetProperty(u"Method", u"Copy");
    command.SetProperty(u"Method Argument", u"7");
    command.SetProperty(u"dx", u"300");
    command.SetProperty(u"dy", u"200");
    const std::u16string text = Encoded(command);
    EXPECT_TRUE(CanInvoke(text));
    // Asking whether the command can run must not run it.
    EXPECT_TRUE(contacts.invoked.empty());
    EXPECT_TRUE(Invoke(text));
    ASSERT_EQ(contacts.invoked.size(), 1u);
    CKXAxPropertySet input;
    // The applet receives its input as one encoded text inside "ZORIPS", which has to be decoded
    // before its properties can be read.
    ASSERT_TRUE(input.DecodeFromString(Prop(contacts.invoked[0].input, u"ZORIPS")));
    EXPECT_EQ(Prop(input, u"Command"), text);
    EXPECT_EQ(Prop(input, u"Method Argument"), u"7");
    EXPECT_EQ(Prop(input, u"ZORSP"), u"true");
    // "dx" and "dy" of the command arrive as "ZORW" and "ZORH": 300 and 200.
    EXPECT_EQ(Prop(input, u"ZORW"), u"300");
    EXPECT_EQ(Prop(input, u"ZORH"), u"200");

    contacts.answers[u"Copy"] = VARIANT_FALSE;
    // The applet did run the method, but its own negative answer becomes the result of the
    // command.
    EXPECT_FALSE(Invoke(text));
}

TEST_F(CommandTableTest, APlainCommandGoesToTheCommandServiceAfterTheAppletCommits) {
    CKXAxPropertySet notifications;
    CKXAxPropertySet* flags = notifications.AddNewChild();
    flags->SetType(u"Flags");
    // Two sets of flags for the same command: the first is the one used, so the service gets Mode
    // "first".
    AddChild(*flags, u"NewRecord", {{u"Mode", u"first"}});
    AddChild(*flags, u"NewRecord", {{u"Mode", u"second"}});
    Notify(notifications);

    EXPECT_TRUE(Invoke(u"NewRecord"));
    // The active applet is asked to commit its pending edit although the command itself goes to
    // the service.
    EXPECT_EQ(Applet(u"Account List").invoked.at(0).method, u"ImplicitCommit");
    ASSERT_EQ(service.CallsOf(u"NewRecord").size(), 1u);
    const CKXAxPropertySet input = service.CallsOf(u"NewRecord")[0].input;
    EXPECT_EQ(Prop(input, u"Command"), u"NewRecord");
    EXPECT_EQ(Prop(input, u"Mode"), u"first");
    // The test sets neither this property nor the next; the manager adds both to the input.
    EXPECT_EQ(Prop(input, u"ZORJI"), u"false");
    EXPECT_EQ(Prop(input, u"ZORDIC"), u"true");

    // A pending edit that does not commit stops the command; so does a failed call.
    Applet(u"Account List").answers[u"ImplicitCommit"] = VARIANT_FALSE;
    EXPECT_FALSE(Invoke(u"NewRecord"));
    // Still the one call from before: the refused commit kept the command from the service.
    EXPECT_EQ(service.CallsOf(u"NewRecord").size(), 1u);
    // Lets the commit succeed again, so the failure below can come only from the service.
    Applet(u"Account List").answers.clear();
    service.failUnknown = true;
    EXPECT_FALSE(Invoke(u"DeleteRecord"));
}

TEST_F(CommandTableTest, ADelegatedCommandActivatesItsAppletAndRunsTheMethodThere) {
    CKXAxPropertySet notifications;
    CKXAxPropertySet* definitions = notifications.AddNewChild();
    definitions->SetType(u"StateExToolBar");
    // The definition sends "NewContact" to another applet under another method name, "NewRecord".
    AddChild(*definitions, u"NewContact",
             {{u"DelegateApplet", u"Contact List"}, {u"DelegateMethod", u"NewRecord"}});
    Notify(notifications);

    EXPECT_TRUE(Invoke(u"NewContact"));
    // The target is not the active applet, so the view must activate it, exactly once.
    EXPECT_EQ(app->view->activations, std::vector<std::u16string>{u"Contact List"});
    ASSERT_EQ(Applet(u"Contact List").invoked.size(), 1u);
    EXPECT_EQ(Applet(u"Contact List").invoked[0].method, u"NewRecord");
    // A delegated command bypasses the command service altogether.
    EXPECT_TRUE(service.invoked.empty());

    app->view->activationAllowed = false;
    // When the view refuses the activation the method does not run, and the count stays at 1.
    EXPECT_FALSE(Invoke(u"NewContact"));
    EXPECT_EQ(Applet(u"Contact List").invoked.size(), 1u);
}

TEST_F(CommandTableTest, AMenuAsksForAllItsBatchStatesInOneCall) {
    CKXAxPropertySet reply;
    // "Other" has no "#" and is in no menu item.
    reply.SetProperty(u"#Copy", u"true");
    reply.SetProperty(u"#Paste", u"false");
    reply.SetProperty(u"Other", u"true");
    service.replies[u"BatchCanInvoke"] = reply;
    CKXAxPropertySet notifications;
    CKXAxPropertySet* definitions = notifications.AddNewChild();
    definitions->SetType(u"StateEx");
    AddChild(*definitions, u"#Copy", {{u"Checked", u"TRUE"}});
    Notify(notifications);

    CKXAxPropertySet menu;
    // One batch command at the top and one in a submenu, so the manager has to walk the whole tree
    // before it asks. "Plain" sits beside them to show that it is left out of the question.
    AddChild(menu, u"Item", {{u"Type", u"Command"}, {u"Command", u"#Copy"}});
    CKXAxPropertySet* sub = AddChild(menu, u"Item", {{u"Type", u"Menu"}});
    AddChild(*sub, u"Item", {{u"Type", u"Command"}, {u"Command", u"#Paste"}});
    AddChild(*sub, u"Item", {{u"Type", u"Command"}, {u"Command", u"Plain"}});
    const ComPtr<IKXPropertySet> comMenu = ComSet(menu);
    ASSERT_EQ(manager->ProcessMenu(comMenu.Get()), S_OK);

    ASSERT_EQ(service.CallsOf(u"BatchCanInvoke").size(), 1u);
    const CKXAxPropertySet asked = service.CallsOf(u"BatchCanInvoke")[0].input;
    std::u16string ignored;
    EXPECT_TRUE(asked.GetProperty(u"#Copy", ignored) && asked.GetProperty(u"#Paste", ignored));
    EXPECT_FALSE(asked.GetProperty(u"Plain", ignored));
    // ProcessMenu writes its results into the set it was given, so the same object is read back.
    const CKXAxPropertySet updated = Content(comMenu.Get());
    // "Enabled" comes from the service's reply, while "Checked" comes from the definition and
    // keeps its spelling "TRUE".
    EXPECT_EQ(Prop(*updated.GetConstChild(0), u"Enabled"), u"true");
    EXPECT_EQ(Prop(*updated.GetConstChild(0), u"Checked"), u"TRUE");
    EXPECT_EQ(Prop(*updated.GetConstChild(1)->GetConstChild(0), u"Enabled"), u"false");
    // Nothing gave "Plain" a state, so it is shown disabled.
    EXPECT_EQ(Prop(*updated.GetConstChild(1)->GetConstChild(1), u"Enabled"), u"false");

    // A menu without batch commands still makes the call.
    ASSERT_EQ(manager->ProcessMenu(ComSet(CKXAxPropertySet()).Get()), S_OK);
    ASSERT_EQ(service.CallsOf(u"BatchCanInvoke").size(), 2u);
    EXPECT_FALSE(service.CallsOf(u"BatchCanInvoke")[1].input.GetProperty(u"#Copy", ignored));
    EXPECT_EQ(manager->ProcessMenu(nullptr), E_INVALIDARG);
}

TEST_F(CommandTableTest, TheAppletMenuCacheKeepsTheLast25Applets) {
    // One applet more than the cache holds: preparing number 25 pushes out number 0.
    for (int i = 0; i < 26; ++i)
        app->view->AddApplet(platform::Format(u"Applet %d", i));
    const auto prepare = [this](int i) {
        ComPtr<IKXPropertySet> menu;
        EXPECT_EQ(manager->PrepareAppletMenu(BSTR(platform::Format(u"Applet %d", i)), menu.Receive()), S_OK);
    };
    for (int i = 0; i < 26; ++i)
        prepare(i);
    EXPECT_EQ(service.CallsOf(u"PrepareAppletMenu").size(), 26u);
    // Applet 1 is still cached, so the count stays at 26; applet 0 is gone and costs the 27th
    // call, found at index 26.
    prepare(1);
    EXPECT_EQ(service.CallsOf(u"PrepareAppletMenu").size(), 26u);
    prepare(0);
    ASSERT_EQ(service.CallsOf(u"PrepareAppletMenu").size(), 27u);
    EXPECT_EQ(Prop(service.CallsOf(u"PrepareAppletMenu")[26].input, u"Name"), u"Applet 0");

    // An applet that refuses the focus gets no menu.
    Applet(u"Applet 3").answers[u"OnFocus"] = VARIANT_FALSE;
    ComPtr<IKXPropertySet> menu;
    // This applet's menu was prepared in the loop above, yet the focus is asked for again. The
    // refusal is not an error: the call succeeds with an empty menu.
    EXPECT_EQ(manager->PrepareAppletMenu(BSTR(u"Applet 3"), menu.Receive()), S_OK);
    EXPECT_EQ(Content(menu.Get()).GetChildCount(), 0);
    EXPECT_EQ(manager->PrepareAppletMenu(BSTR(u"Applet 3"), nullptr), E_POINTER);
}

TEST_F(CommandTableTest, APopupManagerTakesItsMenuFromTheBaseManager) {
    // Gives the base manager a menu with content, so the comparisons below are not between two
    // empty sets.
    LoadAccelerators({{u"01065", u"NewRecord"}});
    // Set before the popup is initialised, as the application is where the popup can find the base
    // manager.
    app->commandManager = manager;
    ComPtr<CKXCoCommandManager> popup;
    ASSERT_EQ(platform::CreateComObject(&popup), S_OK);
    ASSERT_EQ(popup->Initialize(app.Get(), VARIANT_TRUE), S_OK);
    // The one call belongs to the base manager; initialising the popup added none, and neither
    // does its own PrepareGlobalMenu below.
    EXPECT_EQ(service.CallsOf(u"PrepareGlobalMenu").size(), 1u);

    ComPtr<IKXPropertySet> base;
    ComPtr<IKXPropertySet> own;
    ASSERT_EQ(manager->GetInitializationInfo(base.Receive()), S_OK);
    ASSERT_EQ(popup->GetInitializationInfo(own.Receive()), S_OK);
    EXPECT_EQ(Encoded(Content(own.Get())), Encoded(Content(base.Get())));
    ComPtr<IKXPropertySet> menu;
    ASSERT_EQ(popup->PrepareGlobalMenu(menu.Receive()), S_OK);
    EXPECT_EQ(Encoded(Content(menu.Get())), Encoded(Content(base.Get())));
    EXPECT_EQ(service.CallsOf(u"PrepareGlobalMenu").size(), 1u);
    // Drops the reference the application holds on the manager, so it does not keep the manager
    // alive after the test.
    app->commandManager.Reset();
}

TEST_F(CommandTableTest, AnAppletUsesTheCommandsOfItsAcceleratorClassOnItself) {
    // Both methods are allowed, so when "EditRecord" runs at the end it is because the first set
    // was kept, not because "Other" was refused.
    Applet(u"Account List").allowed = {u"EditRecord", u"Other"};
    CKXAxPropertySet bound;
    bound.SetProperty(u"Target", u"Applet");
    // Not the name of an applet: it stands for whichever applet uses the accelerator class, here
    // "Account List".
    bound.SetProperty(u"Applet", u"#AN");
    bound.SetProperty(u"Method", u"EditRecord");
    CKXAxPropertySet menu;
    CKXAxPropertySet* classes = menu.AddNewChild();
    classes->SetType(u"BaseAccelerators");
    CKXAxPropertySet* listClass = classes->AddNewChild();
    listClass->SetType(u"ListClass");
    // The key text ends in 113, the code of VK_F2, which is pressed below with all three flags
    // false.
    AddChild(*listClass, u"", {{u"key", u"000113"}, {u"Command", Encoded(bound)}});
    service.replies[u"PrepareGlobalMenu"] = menu;
    ComPtr<IKXPropertySet> prepared;
    // The reply with the class was set after the manager started, so this call is needed to bring
    // the definitions in before an applet refers to them.
    ASSERT_EQ(manager->PrepareGlobalMenu(prepared.Receive()), S_OK);

    CKXAxPropertySet notifications;
    CKXAxPropertySet* accelerators = notifications.AddNewChild();
    accelerators->SetType(u"Accelerators");
    // The applet's entry names a class instead of a key and a command, and so takes over the
    // bindings of "ListClass".
    AddChild(*AddChild(*accelerators, u"Account List", {}), u"", {{u"class", u"ListClass"}});
    Notify(notifications);
    // A later set of the same applet does not replace the first.
    CKXAxPropertySet later;
    CKXAxPropertySet* laterAccelerators = later.AddNewChild();
    laterAccelerators->SetType(u"Accelerators");
    // Binds the same key to a different method, so the method that runs tells which of the two
    // sets is in force.
    bound.SetProperty(u"Method", u"Other");
    AddChild(*AddChild(*laterAccelerators, u"Account List", {}), u"",
             {{u"key", u"000113"}, {u"Command", Encoded(bound)}});
    Notify(later);

    ASSERT_EQ(manager->ProcessAccelerator(VK_F2, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE), S_OK);
    ASSERT_EQ(Applet(u"Account List").invoked.size(), 1u);
    EXPECT_EQ(Applet(u"Account List").invoked[0].method, u"EditRecord");
}

TEST_F(CommandTableTest, NotificationsMayAskForAToolbarRefresh) {
    CKXAxPropertySet notifications;
    // The request is a property of the notification set itself, not a child as the states and
    // definitions are.
    notifications.SetProperty(u"RefreshToolbar", u"true");
    Notify(notifications);
    // Compares the whole log, so a second refresh or any other logged call would fail the test as
    // well.
    EXPECT_EQ(app->log, std::vector<std::u16string>{u"SetRefreshTB"});
    EXPECT_EQ(manager->ProcessNotifications(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace commandstest
