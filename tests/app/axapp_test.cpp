// The application object's construction, destruction and small operations.
#include "app_fixture.h"
#include "platform/com/safearray.h"
#include "platform/com/script_object.h"
#include "platform/page/window.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace apptest {
namespace {

using ApplicationTest = AppTest;

TEST_F(ApplicationTest, TheFaceIsTheApplicationsScriptFace) {
    platform::ComPtr<IKXCoObjectInternal> held;
    EXPECT_EQ(app->GetCOMObject(held.Receive()), S_OK);
    // The cast picks the interface the application hands out, since a class with several bases can
    // have a different address for each.
    EXPECT_EQ(held.Get(), static_cast<IKXCoObjectInternal*>(face.Get()));
    EXPECT_EQ(face->bound, app.get());
}

TEST_F(ApplicationTest, TheLocaleIsThereOnlyOnceTheObjectInfoMadeIt) {
    platform::ComPtr<IAxLocale> handedOut;
    EXPECT_EQ(app->GetLocale(handedOut.Receive()), E_FAIL);
    EXPECT_FALSE(app->HasLocale());
    // There is no locale yet, but a null target gives E_POINTER and not E_FAIL, so the argument is
    // checked before the locale.
    EXPECT_EQ(app->GetLocale(nullptr), E_POINTER);

    Start();

    EXPECT_EQ(app->GetLocale(handedOut.Receive()), S_OK);
    // The registered class creator returns the fixture's own fake, which is why the pointers can
    // be compared directly.
    EXPECT_EQ(handedOut.Get(), static_cast<IAxLocale*>(locale.Get()));
    EXPECT_EQ(locale->infos.size(), 1u);
}

// ShowMainView names the view "Account View" and gives the business object the value "1", yet
// asking by those names yields null.
TEST_F(ApplicationTest, ViewAndBusinessObjectAreFoundOnlyWithoutAName) {
    Start();
    ShowMainView();

    EXPECT_EQ(app->GetView(u""), &View());
    EXPECT_EQ(app->GetView(u"Account View"), nullptr);
    EXPECT_EQ(app->GetBusObj(u""), factory.busObj);
    EXPECT_EQ(app->GetBusObj(u"1"), nullptr);
}

TEST_F(ApplicationTest, TheViewFrameIsLookedUpUntilItIsFound) {
    Start();
    CKXAxPropertySet info(u"api");
    info.SetProperty(u"vfn", u"_zorclient._nowhere");
    app->ProcessObjectInfo(info);
    platform::ComPtr<IHTMLWindow2> frame;

    EXPECT_FALSE(app->GetViewFrame(frame.Receive()));
    EXPECT_FALSE(app->GetViewFrame(frame.Receive()));
    EXPECT_FALSE(app->GetViewFrame(nullptr));

    // The same set is sent again with a path that exists in the page. Two failed lookups came
    // before, so a failure must not be remembered as the final answer.
    info.SetProperty(u"vfn", u"_zorclient._zorcontent._zorview");
    app->ProcessObjectInfo(info);
    EXPECT_TRUE(app->GetViewFrame(frame.Receive()));
    EXPECT_EQ(frame.Get(), static_cast<IHTMLWindow2*>(&page.Frame(u"_zorclient._zorcontent._zorview")));
}

TEST_F(ApplicationTest, LayoutTypeNamesAreExact) {
    const std::pair<std::u16string_view, AxLayoutTypeEnum> known[] = {
        {u"View", AxLayoutTypeViewE},           {u"ViewPQ", AxLayoutTypeViewPQE},
        {u"Popup", AxLayoutTypePopupE},         {u"PopupPQ", AxLayoutTypePopupPQE},
        {u"ScreenBar", AxLayoutTypeScreenBarE}, {u"PDQ", AxLayoutTypePDQE},
    };
    for (const auto& [name, expected] : known) {
        // Reset on each pass, so a value left by the previous name cannot satisfy the comparison.
        AxLayoutTypeEnum type = AxLayoutTypeUnknownE;
        EXPECT_TRUE(app->GetLayoutType(name, type));
        EXPECT_EQ(type, expected);
    }
    AxLayoutTypeEnum type = AxLayoutTypeUnknownE;
    // Differs from the accepted "View" only in case, so the match is case-sensitive; the rejection
    // is also reported through an assertion.
    EXPECT_FALSE(app->GetLayoutType(u"view", type));
    EXPECT_TRUE(asserts.Saw("Invalid layout type 'view'!"));

    EXPECT_FALSE(app->PreloadLayout(u"View", u"Account View", 1));  // no layout handler yet
    Start();
    EXPECT_TRUE(app->PreloadLayout(u"View", u"Account View", 1));
    // The layout handler exists by now, so this refusal comes from the unknown type name.
    EXPECT_FALSE(app->PreloadLayout(u"Views", u"Account View", 1));
}

TEST_F(ApplicationTest, ShadowAndAlarmManagerAreReplacedWithAReport) {
    auto first = platform::ScriptObject::Create();
    auto second = platform::ScriptObject::Create();
    app->SetShadow(first.Get());
    app->SetShadow(second.Get());
    // Null does not clear the stored shadow: the read below still returns the second object.
    app->SetShadow(nullptr);
    platform::ComPtr<IDispatch> shadow;

    EXPECT_EQ(app->GetShadow(shadow.Receive()), S_OK);
    EXPECT_EQ(shadow.Get(), static_cast<IDispatch*>(second.Get()));
    EXPECT_TRUE(asserts.Saw("CKXAxApp::SetShadow should not be called more than once"));
    EXPECT_EQ(app->GetShadow(nullptr), E_POINTER);

    // Follows the same rule as the shadow: the later object wins and the repeated call is
    // reported.
    app->SetAlarmMgr(first.Get());
    app->SetAlarmMgr(second.Get());
    EXPECT_TRUE(asserts.Saw("CKXAxApp::SetAlarmMgr should not be called more than once."));
    EXPECT_EQ(app->GetAlarmMgr(shadow.Receive()), S_OK);
    EXPECT_EQ(shadow.Get(), static_cast<IDispatch*>(second.Get()));
}

TEST_F(ApplicationTest, BytesBecomeAByteArrayVariant) {
    const uint8_t bytes[] = {1, 2, 250};
    VARIANT variant;

    // Stops the test on failure, because the lines below read the array inside the variant.
    ASSERT_EQ(CKXAxApp::MakeByteArrayVariant(bytes, 3, &variant), S_OK);

    EXPECT_EQ(variant.vt(), VT_ARRAY | VT_UI1);
    const auto stored = variant.parray()->Bytes();
    // Comparing whole vectors checks the length too, and 250 shows that values above 127 survive
    // as unsigned bytes.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), (std::vector<uint8_t>{1, 2, 250}));
}

TEST_F(ApplicationTest, TheTaskbarIsTheShellsTrayWindow) {
    RECT position;
    // No tray window has been created at this point, so the lookup has nothing to measure.
    EXPECT_EQ(CKXAxApp::GetTaskbarPosition(position), E_FAIL);

    platform::WNDCLASS trayClass;
    trayClass.lpfnWndProc = platform::DefWindowProc;
    trayClass.lpszClassName = u"Shell_TrayWnd";
    platform::RegisterClass(trayClass);
    // Placed at left 0 and top 994 with width 1280, so the rectangle must report top 994 and right
    // 1280.
    const HWND tray = platform::CreateWindowEx(0, u"Shell_TrayWnd", u"", WS_POPUP, 0, 994, 1280, 30, nullptr);

    ASSERT_EQ(CKXAxApp::GetTaskbarPosition(position), S_OK);
    EXPECT_EQ(position.top, 994);
    EXPECT_EQ(position.right, 1280);
    platform::DestroyWindow(tray);
}

TEST_F(ApplicationTest, TheBrowserWindowOwnsTheDialogs) {
    // The fixture gave the page two handles, browser and tab; the application must choose the
    // browser's.
    EXPECT_EQ(app->GetBrowserWindowHandle(), browserWindow);
}

TEST_F(ApplicationTest, TheNavigationIsPendingWhileTheViewLayoutLoads) {
    Start();
    EXPECT_FALSE(app->IsNavigationPending());
    // The handler is created by the object info, so this is valid only after Start. No message is
    // pumped before the next check, so the state is read at the time of the call.
    factory.layoutHandler->activeState = 1;
    EXPECT_TRUE(app->IsNavigationPending());
}

TEST_F(ApplicationTest, TheHiddenWindowClearsTheEventCancellation) {
    MSG message;
    // Empties the queue first, since a message left from setting up the fixture could otherwise be
    // taken for the one posted below.
    while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }

    app->PostEventCancelClear();

    ASSERT_TRUE(platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_KARVEL_EVENTCANCELCLEAR);
    // A message posted to a thread carries a null window handle, so this proves that it was
    // addressed to a window.
    EXPECT_NE(message.hwnd, nullptr);
    // The two identifiers must differ, or a window procedure could not tell the messages apart.
    EXPECT_NE(WM_KARVEL_EVENTCANCELCLEAR, WM_KARVEL_PROC_DEFERRED_OBJINFO);
}

TEST_F(ApplicationTest, AnApplicationThatNeverUnloadedStillLetsGoOfItsObjects) {
    Start();
    ShowMainView();
    bool viewDestroyed = false;
    // The fake reports its destruction through this local flag, because the view itself must not
    // be touched once the application is gone.
    View().destroyed = &viewDestroyed;

    // Destroys the application without any unload step before it. The fixture's destructor resets
    // the pointer again, which does nothing when it is already empty.
    app.reset();

    EXPECT_TRUE(viewDestroyed);
}

}  // namespace
}  // namespace apptest
