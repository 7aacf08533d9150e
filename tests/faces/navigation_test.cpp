// Navigation in a running client: the real navigation controls of the page ("k_sctrl" in the screen bar;
// "k_vis", "k_vctrl" and "k_svctrl" in the view's layout) bound by the navigation-control manager that the
// module's client factory makes for the object info "nncm", through the controls' callback faces.
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client_fixture.h"
#include "commands/axnavctrl.h"
#include "commands/axnavctrlmgr.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxnavctrl.h"
#include "platform/base/text.h"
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

// The element id the control was initialised with; empty while its owner has not initialised it.
std::u16string InitialisedAs(CKXCoUINavCtrl& control) {
    VARIANT id;
    EXPECT_EQ(control.GetProperty(BSTR(u"HtmlID"), VARIANT(), 0, &id), S_OK);
    return TextOf(id);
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
            const std::u16string& command = args[0].bstrVal().Text();
            if (result)
                *result = VARIANT(int32_t{command == u"GotoScrnTab"   ? 4
                                          : command == u"GotoViewTab" ? 5
                                                                      : -1});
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

    // The view tabs' keyboard command before any view has loaded finds nothing to focus.
    const HWND focused = platform::GetFocus();
    EXPECT_EQ(Call(kApp.Get(), u"InvokeMethod", {Text(u"GotoViewTab"), VARIANT::Null()}).boolVal(),
              VARIANT_TRUE);
    EXPECT_EQ(platform::GetFocus(), focused);
    EXPECT_EQ(asserts.count(), 0u);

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
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Completed(); });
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

// Which of the view's navigation elements a layout holds, and what the web engine sent for them.
struct ViewLayoutCase {
    const char* name;
    std::vector<std::pair<std::u16string, std::u16string>> elements;  // element id, native control type
    std::vector<std::u16string> sets;                                 // "VI", "DI", "SDI": two items each
    std::vector<std::u16string> childNames;
    struct Native {
        std::u16string id;
        bool initialised;
        size_t tabs;
        size_t links;
    };
    std::vector<Native> natives;
    const char* report;  // the assertion report the binding makes, or null
};

void PrintTo(const ViewLayoutCase& c, std::ostream* out) { *out << c.name; }

class ViewLayoutTest : public NavigationTest, public testing::WithParamInterface<ViewLayoutCase> {};

TEST_P(ViewLayoutTest, TheLayoutBindsTheControlsItHoldsWithTheInfoCachedForThem) {
    const ViewLayoutCase& c = GetParam();
    Start();
    CKXAxPropertySet navigation(u"nci");
    for (const std::u16string& type : c.sets)
        navigation.AddChild(Items(type, {u"Account View", u"Contact View"}));
    std::u16string layout = u"<html><body>";
    for (const auto& [id, type] : c.elements)
        layout += u"<object id=\"" + id + u"\"></object>";
    layout += u"</body></html>";
    platform::Window& frame = GotoView(layout, {}, c.sets.empty() ? nullptr : &navigation);
    std::vector<CKXCoUINavCtrl*> natives;
    for (const auto& [id, type] : c.elements) {
        const std::u16string style = type == u"Category View" ? u"Select" : u"Tab";
        natives.push_back(
            &Native(Host(frame, id, CLSID_CKXCoUINavCtrl, {{u"style", style}, {u"type", type}})));
    }
    asserts.Clear();

    LayoutLoaded(u"View", u"Account View", frame);

    EXPECT_EQ(ChildNames(kApp.Get(), OBJTYPE_NAVCONTROL), c.childNames);
    for (size_t i = 0; i < c.natives.size(); ++i) {
        SCOPED_TRACE(platform::ToUtf8(c.natives[i].id));
        CKXCoUINavCtrl& native = *natives[i];
        EXPECT_EQ(InitialisedAs(native), c.natives[i].initialised ? c.natives[i].id : u"");
        EXPECT_EQ(native.GetTabs().size(), c.natives[i].tabs);
        EXPECT_EQ(native.GetLinks().size(), c.natives[i].links);
    }
    // The cached sets went to their controls or were dropped with the binding.
    auto& manager = dynamic_cast<CKXAxNavCtrlMgr&>(*App().GetNavCtrlMgr());
    EXPECT_EQ(manager.GetCachedDI(), nullptr);
    EXPECT_EQ(manager.GetCachedSDI(), nullptr);
    // The navigation objects report only what the case expects.
    const bool navigationReported = std::any_of(
        asserts.reports().begin(), asserts.reports().end(),
        [](const std::string& report) { return report.find("commands/axnavctrl") != std::string::npos; });
    EXPECT_EQ(navigationReported, c.report != nullptr);
    if (c.report) {
        EXPECT_TRUE(asserts.Saw(c.report));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewLayoutTest,
    testing::Values(
        ViewLayoutCase{"a detail-category control without sub-view control shows the sub-views as its links",
                       {{u"k_vctrl", u"Detail Category With View"}},
                       {u"DI", u"SDI"},
                       {u"Screen", u"DetailCategory"},
                       {{u"k_vctrl", true, 2, 2}},
                       nullptr},
        ViewLayoutCase{"controls without cached info are initialised empty",
                       {{u"k_vctrl", u"Detail Category"}, {u"k_svctrl", u"Detail Category View"}},
                       {},
                       {u"Screen", u"DetailCategory", u"View"},
                       {{u"k_vctrl", true, 0, 0}, {u"k_svctrl", true, 0, 0}},
                       nullptr},
        ViewLayoutCase{"a sub-view control without detail-category control stays unbound",
                       {{u"k_svctrl", u"Detail Category View"}},
                       {u"SDI"},
                       {u"Screen", u"View"},
                       {{u"k_svctrl", false, 0, 0}},
                       "View is configured with sub detail view nav control but has                   no "
                       "detail view nav control."},
        ViewLayoutCase{"a visibility picker beside the screen bar",
                       {{u"k_vis", u"Category View"}},
                       {u"VI"},
                       {u"Screen", u"AggregateViews"},
                       {{u"k_vis", true, 2, 0}},
                       nullptr}));

}  // namespace
}  // namespace facestest
