// Navigation in a running client: the real navigation controls of the page ("k_sctrl" in the screen bar;
// "k_vis", "k_vctrl" and "k_svctrl" in the view's layout) bound by the navigation-control manager that the
// module's client factory makes for the object info "nncm", through the controls' callback faces.
#include <string>
#include <vector>

#include "client_fixture.h"
#include "commands/axnavctrl.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxnavctrl.h"
#include "platform/com/safearray.h"
#include "platform/page/window.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace facestest {
namespace {

using webengine::Reply;
using webengine::Request;

constexpr std::u16string_view kScreenBar = uR"(<html><body><object id="k_sctrl"></object></body></html>)";
constexpr std::u16string_view kViewLayout =
    uR"(<html><body>
<object id="k_vis"></object>
<object id="k_vctrl"></object>
<object id="k_svctrl"></object>
</body></html>)";

CKXCoUINavCtrl& Native(const platform::ComPtr<IDispatch>& hosted) {
    platform::ComPtr<IKXNavCtrl> control;
    EXPECT_EQ(hosted.As(&control), S_OK);
    return static_cast<CKXCoUINavCtrl&>(*control.Get());
}

// A navigation set whose items name views; the manager expands the texts from the string cache.
CKXAxPropertySet Items(std::u16string_view type, std::initializer_list<std::u16string_view> views) {
    CKXAxPropertySet set = Set(type, {{u"SX", u"0"}});
    for (std::u16string_view view : views)
        set.AddChild(Set(u"II", {{u"VN", Cached(view)}, {u"CP", Cached(view)}}));
    return set;
}

std::vector<std::u16string> ChildNames(IDispatch* application, AUTO_OBJECTTYPE type) {
    platform::ComPtr<IKXAutomation> automation;
    EXPECT_EQ(platform::QueryInterfaceTo(application, &automation), S_OK);
    VARIANT names;
    EXPECT_EQ(automation->GetChildNames(type, &names), S_OK);
    std::vector<std::u16string> texts;
    const SAFEARRAY* array = names.parray();
    for (int32_t i = 0; array && i < static_cast<int32_t>(array->ElementCount()); ++i) {
        VARIANT name;
        (void)array->GetElement({i}, &name);
        texts.push_back(name.bstrVal().Text());
    }
    return texts;
}

class NavigationTest : public ClientTest {
protected:
    NavigationTest() {
        // The page's keyboard-navigation table knows the screen-tab command.
        page.Top().Globals().SetFunction(u"FindCommand", [](std::span<VARIANT> args, VARIANT* result) {
            if (result) *result = VARIANT(int32_t{args[0].bstrVal() == u"GotoScrnTab" ? 4 : -1});
            return S_OK;
        });
    }

    // The screen bar's own layout, in a frame of the page.
    platform::Window& LoadScreenBar() {
        page.Serve(u"screenbar.html", std::u16string(kScreenBar));
        platform::Window& frame = page.Frame(u"_zorscript");
        frame.Navigate(std::u16string(testsupport::PageFixture::kBaseUrl) + u"screenbar.html", true);
        return frame;
    }
};

TEST_F(NavigationTest, TheScreenBarGetsItsQueuedTabsInOrderAndTheFocusCommand) {
    Start();
    // A later reply selects the second screen while the bar is still loading.
    CKXAxPropertySet select(u"nci");
    select.AddChild(Set(u"SI", {{u"SX", u"1"}}));
    CKXAxPropertySet reply;
    reply.AddChild(select);
    std::u16string text;
    (void)reply.EncodeAsString(text, false);
    (void)Call(kApp.Get(), u"ProcessRPCInfo", {Text(text)});

    platform::Window& bar = LoadScreenBar();
    CKXCoUINavCtrl& screen = Native(Host(bar, u"k_sctrl", CLSID_CKXCoUINavCtrl,
                                         {{u"style", u"Tab"}, {u"type", u"Screen With Category"}}));
    EXPECT_TRUE(platform::IsWindow(screen.GetWindow()));
    EXPECT_TRUE(screen.GetTabs().empty());

    LayoutLoaded(u"ScreenBar", u"", bar);
    ASSERT_EQ(screen.GetTabs().size(), 2u);
    EXPECT_EQ(screen.GetTabs()[0]->screenName, u"Accounts");
    EXPECT_EQ(screen.GetTabs()[1]->screenName, u"Contacts");
    EXPECT_EQ(screen.GetSelectedTab(), screen.GetTabs()[1].get());

    // The keyboard command of the screen tabs: the screen control takes the focus on its first tab.
    ASSERT_TRUE(platform::MoveWindow(screen.GetWindow(), 0, 0, 400, 40, true));
    EXPECT_EQ(Call(kApp.Get(), u"InvokeMethod", {Text(u"GotoScrnTab"), VARIANT::Null()}).boolVal(),
              VARIANT_TRUE);
    driver.PumpUntilIdle();
    ASSERT_FALSE(screen.GetDisplayedTabs().empty());
    EXPECT_EQ(screen.GetHotItem(), screen.GetDisplayedTabs()[0]);
    EXPECT_EQ(ChildNames(kApp.Get(), OBJTYPE_NAVCONTROL), std::vector<std::u16string>{u"Screen"});
}

TEST_F(NavigationTest, TheViewsNavigationControlsBindAndATabClickGoesToItsView) {
    Start();
    CKXAxPropertySet navigation(u"nci");
    navigation.AddChild(Items(u"VI", {u"Account View", u"Contact View"}));
    navigation.AddChild(Items(u"DI", {u"Account View", u"Contact View"}));
    navigation.AddChild(Items(u"SDI", {u"Account View"}));
    platform::Window& frame = GotoView(std::u16string(kViewLayout), {}, &navigation);

    // The browser hosts the three controls of the layout, each in a window of its own.
    CKXCoUINavCtrl& visibility = Native(
        Host(frame, u"k_vis", CLSID_CKXCoUINavCtrl, {{u"style", u"Select"}, {u"type", u"Category View"}}));
    CKXCoUINavCtrl& categories = Native(
        Host(frame, u"k_vctrl", CLSID_CKXCoUINavCtrl, {{u"style", u"Tab"}, {u"type", u"Detail Category"}}));
    CKXCoUINavCtrl& subViews = Native(Host(frame, u"k_svctrl", CLSID_CKXCoUINavCtrl,
                                           {{u"style", u"Tab"}, {u"type", u"Detail Category View"}}));
    for (const CKXCoUINavCtrl* control : {&visibility, &categories, &subViews})
        EXPECT_TRUE(platform::IsWindow(control->GetWindow()));

    LayoutLoaded(u"View", u"Account View", frame);
    ASSERT_EQ(categories.GetTabs().size(), 2u);
    EXPECT_EQ(categories.GetTabs()[1]->viewName, u"Contact View");
    EXPECT_EQ(subViews.GetTabs().size(), 1u);
    EXPECT_EQ(visibility.GetTabs().size(), 2u);
    EXPECT_EQ(ChildNames(kApp.Get(), OBJTYPE_NAVCONTROL),
              (std::vector<std::u16string>{u"Screen", u"AggregateViews", u"DetailCategory", u"View"}));

    // The user clicks the second detail category: the client asks the web engine for its view.
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Rpc(); });
    (void)TakeRequests();
    ASSERT_TRUE(platform::MoveWindow(categories.GetWindow(), 0, 0, 400, 40, true));
    categories.Layout();
    const RECT tab = categories.GetTabs()[1]->rect;
    driver.Click(categories.GetWindow(), POINT{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
    driver.PumpUntilIdle();

    std::vector<std::u16string> views;
    for (const Request& request : TakeRequests())
        if (request.Form(u"ZORCmd") == u"GotoView") views.push_back(request.Form(u"ZORView"));
    EXPECT_EQ(views, std::vector<std::u16string>{u"Contact View"});
}

}  // namespace
}  // namespace facestest
