// The application's object info: its keys, its children and the start-up that the first one completes.
#include "app_fixture.h"
#include "foundation/axuiproperty.h"
#include "foundation/clccftrc.h"
#include "platform/base/codepage.h"
#include "platform/base/format.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/ui/msgbox.h"

namespace apptest {
namespace {

using webengine::Request;

CKXAxPropertySet& AddChild(CKXAxPropertySet& parent, std::u16string_view type) {
    CKXAxPropertySet* child = parent.AddNewChild();
    child->SetType(type);
    return *child;
}

std::u16string UIProperty(std::u16string_view name) {
    std::u16string value;
    return CKXAxUIProperty::GetProperty(name, value) ? value : u"<absent>";
}

class ObjectInfoTest : public AppTest {
protected:
    // A later object info with the given properties.
    void Apply(std::initializer_list<std::pair<std::u16string, std::u16string>> keys) {
        CKXAxPropertySet info(u"api");
        for (const auto& [name, value] : keys)
            info.SetProperty(name, value);
        app->ProcessObjectInfo(info);
    }
};

TEST_F(ObjectInfoTest, TheFirstObjectInfoCompletesTheStartUp) {
    CKXAxPropertySet info = FirstObjectInfo();
    app->ProcessObjectInfo(info);

    ASSERT_NE(factory.histMgr, nullptr);
    EXPECT_EQ(factory.histMgr->initialized, 1);
    EXPECT_EQ(UIProperty(u"CurrencyData"), u"USD,EUR");
    EXPECT_EQ(commandManager->initialized, 1);
    EXPECT_FALSE(commandManager->initializedInPopup);
    EXPECT_EQ(locale->app, app.get());
    ASSERT_NE(factory.layoutHandler, nullptr);
    EXPECT_EQ(factory.layoutHandler->cacheSize, 3);

    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& start = requests[0];
    EXPECT_EQ(start.Form(u"ZORBHWND"), platform::ToU16(reinterpret_cast<intptr_t>(browserWindow)));
    EXPECT_EQ(start.Form(u"ZORDIC"), u"true");
    EXPECT_EQ(start.Form(u"ZORTABWND"), platform::ToU16(reinterpret_cast<intptr_t>(tabWindow)));
    EXPECT_EQ(start.Form(u"KSID"), u"S1");
    EXPECT_EQ(start.Form(u"ZORC"), u"5");
    EXPECT_TRUE(factory.envCheckVersions.empty());

    // Later object info neither starts again nor sends the start request.
    CKXAxPropertySet later(u"api");
    app->ProcessObjectInfo(later);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(factory.histMgr->initialized, 1);
    EXPECT_EQ(commandManager->initialized, 1);
}

TEST_F(ObjectInfoTest, ABrowserCheckThatFailsLogsOffAfterTheStartRequest) {
    factory.envCheckPasses = false;
    CKXAxPropertySet info = FirstObjectInfo();
    info.SetProperty(u"vs", u"8.1.1");
    AddChild(info, u"chc").SetProperty(u"first", u"1");
    AddChild(info, u"chc").SetProperty(u"second", u"1");

    app->ProcessObjectInfo(info);

    EXPECT_EQ(factory.envCheckVersions, std::vector<std::u16string>{u"8.1.1"});
    ASSERT_EQ(factory.envCheckSettings.size(), 1u);
    std::u16string last;
    EXPECT_TRUE(factory.envCheckSettings[0].GetProperty(u"second", last));
    EXPECT_EQ(TakeRequests().size(), 1u);
    const std::u16string top = page.Document(u"").Url();
    EXPECT_NE(top.find(u"?ZORCmd=Logoff&ZORTS=1700000000000&ZORPreLd=1&KSID=S1"), std::u16string::npos)
        << platform::ToUtf8(top);
}

TEST_F(ObjectInfoTest, LaterObjectInfoIsTimedWhenTheTimerIsOn) {
    platform::ComPtr<FakeTimer> timer = FakeTimer::Create();
    platform::ScopedClassRegistration timerClass(CLSID_AxTimer, u"", [timer](const IID& iid, void** object) {
        return timer->QueryInterface(iid, object);
    });
    CKXAxPropertySet info = FirstObjectInfo();
    AddChild(info, u"nt").SetProperty(u"plg", u"timings.txt");
    Start(info);
    EXPECT_EQ(timer->sessionIds, std::vector<std::u16string>{u"S1"});
    EXPECT_NE(timer->hookMap.find(u"timings.txt"), std::u16string::npos);
    timer->stages.clear();

    Apply({});

    EXPECT_EQ(timer->stages, (std::vector<std::u16string>{u"PopupApplet : Process Object Info Start",
                                                          u"GotoView : Processed Object Info",
                                                          u"PopupApplet : Processed Object Info"}));

    timer->stages.clear();
    CKXAxPropertySet reply;
    EXPECT_TRUE(app->ProcessRPCResponse(app.get(), reply));
    EXPECT_EQ(timer->stages,
              (std::vector<std::u16string>{
                  u"GotoView Karvel: Have Object Info", u"ServerNotification: Received Server Notifications",
                  u"PopupApplet : Have Object Info", u"ServerNotification: Processed Server Notifications"}));
}

TEST_F(ObjectInfoTest, KeysSetTheirMembersAndRightToLeftStaysOn) {
    Start();
    Apply({{u"dr", u"rtl"}, {u"ckn", u"SID2"}, {u"n", u"Renamed"}});
    Apply({{u"dr", u"LTR"}});
    CKXAxPropertySet request;
    app->SetDefaultRPCArgs(request);
    std::u16string session;

    EXPECT_EQ(app->GetName(), u"Renamed");
    EXPECT_TRUE(request.GetProperty(u"SID2", session));
    EXPECT_EQ(session, u"S1");
    (void)app->ConfirmMessage(u"Sure?");
    ASSERT_FALSE(alerts->alerts.empty());
    app->ClearMsgSuppressionObject();
    (void)app->MessageBox(u"Sure?", MB_OK);
    EXPECT_NE(backend.MessageBoxes().back().type & MB_RTLREADING, 0u);
}

TEST_F(ObjectInfoTest, PhoneCountriesThatKeepALeadingZero) {
    Start();
    Apply({{u"plz", u"49, +33,,1"}});

    EXPECT_EQ(UIProperty(u"PhoneLeadingZero"), u"49, +33,,1");
    for (std::u16string_view code : {u"+49", u"+33", u"+1"})
        EXPECT_TRUE(app->IsPhoneLeadingZeroAllowed(code));
    EXPECT_FALSE(app->IsPhoneLeadingZeroAllowed(u"49"));
}

TEST_F(ObjectInfoTest, AnsiControlsOnlyForTheSystemsCodePage) {
    Start();
    Apply({{u"uac", u"1251"}});
    EXPECT_EQ(UIProperty(u"UseANSIControls"), u"<absent>");

    Apply({{u"uac", platform::ToU16(platform::GetACP())}});
    EXPECT_EQ(UIProperty(u"UseANSIControls"), u"TRUE");
    EXPECT_EQ(UIProperty(u"CharSet"), u"0");

    CKXAxPropertySet info(u"api");
    CKXAxPropertySet& charSet = AddChild(info, u"up");
    charSet.SetProperty(u"n", u"CharSet");
    charSet.SetProperty(u"v", u"204");
    CKXAxPropertySet& other = AddChild(info, u"up");
    other.SetProperty(u"n", u"Theme");
    other.SetProperty(u"v", u"Blue");
    app->ProcessObjectInfo(info);
    EXPECT_EQ(UIProperty(u"CharSet"), u"0");
    EXPECT_EQ(UIProperty(u"Theme"), u"Blue");
}

TEST_F(ObjectInfoTest, TheClientLogChildIsRemovedAndUnknownChildrenAreReported) {
    Start();
    CKXAxPropertySet info(u"api");
    AddChild(info, u"clp").SetProperty(u"level", u"1");
    AddChild(info, u"xyz");
    asserts.Clear();

    app->ProcessObjectInfo(info);

    EXPECT_EQ(info.FindChildByType(u"clp", 0), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(asserts.Saw("Unkown propSet type in CKXAxApp::ProcessObjectInfo()!"));

    CKXAxPropertySet wrong(u"vi");
    app->ProcessObjectInfo(wrong);
    EXPECT_TRUE(asserts.Saw("Wrong propSet type in CKXAxApp::ProcessObjectInfo()"));
}

TEST_F(ObjectInfoTest, MainViewAndBusinessObject) {
    Start();
    ShowMainView();
    FakeView* first = &View();
    bool firstDestroyed = false;
    first->destroyed = &firstDestroyed;
    EXPECT_EQ(first->GetName(), u"Account View");
    EXPECT_EQ(first->GetBusObj(), factory.busObj);
    asserts.Clear();

    // A view that is not the main view is refused; the main view stays.
    CKXAxPropertySet info(u"api");
    AddChild(AddChild(info, u"nv"), u"vi");
    // Info for objects that are not there: an empty zone is ignored, another is reported.
    AddChild(info, u"boi");
    AddChild(info, u"vi").SetValue(u"");
    AddChild(info, u"boi").SetValue(u"9");
    AddChild(info, u"vi").SetValue(u"9");
    AddChild(info, u"vi").SetValue(u"1");
    app->ProcessObjectInfo(info);
    EXPECT_EQ(factory.view, first);
    EXPECT_FALSE(firstDestroyed);
    EXPECT_TRUE(asserts.Saw("Can not support non Main View in CKXAxApp::ProcessObjectInfo()!"));
    EXPECT_TRUE(asserts.Saw("Invalid BusObj zone!"));
    EXPECT_TRUE(asserts.Saw("Invalid View info in CKXAxApp::ProcessObjectInfo()!"));
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_EQ(first->infos.size(), 2u);

    // A new business object replaces the main view that showed the old one.
    CKXAxPropertySet replace(u"api");
    AddChild(AddChild(replace, u"nbo"), u"boi").SetValue(u"2");
    app->ProcessObjectInfo(replace);
    EXPECT_TRUE(firstDestroyed);
    EXPECT_EQ(app->GetView(u""), nullptr);
    EXPECT_EQ(factory.busObj->GetZone(), u"2");
}

TEST_F(ObjectInfoTest, ChildrenThatConfigureThePage) {
    Start();
    platform::Document& top = page.Document(u"");
    top.AddStyleSheet(u"/files/karvel.css", u".clsField { JCOLOR: red }");
    top.AddStyleSheet(u"/files/other.css", u".clsOther { JCOLOR: blue }");
    CKXAxPropertySet info(u"api");
    AddChild(info, u"ss").SetProperty(u"v", u"karvel");
    CKXAxPropertySet& message = AddChild(info, u"msg");
    message.SetProperty(u"n", u"IDS_HELLO");
    message.SetProperty(u"v", u"Hello");
    CKXAxPropertySet& link = AddChild(info, u"lu");
    link.SetProperty(u"n", u"_zorclient");
    link.SetProperty(u"v", u"start.zor?ZORCmd=Home");
    AddChild(info, u"ncm");

    app->ProcessObjectInfo(info);

    std::u16string color;
    EXPECT_TRUE(CKXAxUIProperty::GetStyleProperty({u".clsField", u"JCOLOR"}, color));
    EXPECT_FALSE(CKXAxUIProperty::GetStyleProperty({u".clsOther", u"JCOLOR"}, color));
    std::u16string text;
    EXPECT_EQ(app->GetLocalString(u"IDS_HELLO", text), S_OK);
    EXPECT_EQ(text, u"Hello");
    EXPECT_NE(page.Document(u"_zorclient").Url().find(u"start.zor?ZORCmd=Home&KSID=S1&KRN=42"),
              std::u16string::npos);
    EXPECT_TRUE(asserts.Saw("Invalid cache size in CKXAxApp::ProcessObjectInfo()!"));
    EXPECT_EQ(factory.layoutHandler->cacheSize, 1);
}

}  // namespace
}  // namespace apptest
