// A custom control in a view: a page component that implements the custom-control interface (a fake, as
// it lies outside the module) sits in the OBJECT element of its control. The applet binds and initialises
// it, tells it what happens through its notifications, and sends its values with the next request.
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/faces.h"
#include "platform/base/text.h"
#include "platform/page/element.h"

namespace facestest {
namespace customcontrol {

using webengine::Reply;
using webengine::Request;

constexpr std::u16string_view kCustomLayout =
    uR"(<html><body>
<div id="k_v1_rc"></div>
<span id="k_v1_new"></span>
<object id="k_v1_name"></object>
<object id="k_v1_cc"></object>
</body></html>)";

// A page component that implements the custom-control interface and records what it hears.
class PageComponent final : public platform::ComObject<PageComponent, PageObjectStub, IKXCustomControl> {
public:
    HRESULT Initialize(IKXAppletCC* applet, IKXControlUI* control, IKXPropertySet* args) override {
        BSTR calp;
        if (args) (void)args->GetProperty(BSTR(u"calp"), &calp);
        initialized.push_back({applet != nullptr && control != nullptr, calp.Text()});
        return S_OK;
    }
    HRESULT Refresh() override {
        ++refreshes;
        return S_OK;
    }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT Notify(int32_t operation, const VARIANT& value) override {
        std::u16string text;
        if (value.vt() == VT_BSTR) text = value.bstrVal().Text();
        if (value.vt() == VT_BOOL) text = value.boolVal() == VARIANT_TRUE ? u"true" : u"false";
        notifications.push_back({operation, text});
        return S_OK;
    }
    HRESULT GetValues(IKXPropertySet** values) override {
        CKXAxPropertySet set;
        set.SetProperty(u"Chosen", u"Blue");
        return CKXCoPropertySet::MoveDataIntoNewCOM(set, values);
    }

    struct Initialization {
        bool faces;
        std::u16string calp;
    };
    std::vector<Initialization> initialized;
    std::vector<std::pair<int32_t, std::u16string>> notifications;
    int refreshes = 0;
};

// A page object without the interface.
class PlainObject final : public platform::ComObject<PlainObject, PageObjectStub> {};

class CustomControlTest : public ClientTest {
protected:
    CKXAxPropertySet CustomViewInfo() {
        CKXAxPropertySet view = ViewInfo();
        CKXAxPropertySet* applet = view.GetChild(0)->GetChild(0);
        CKXAxPropertySet* controls = applet->GetChild(applet->FindChildByType(u"cl", 0));
        controls->AddChild(Set(u"c", {{u"n", Cached(u"Chooser")},
                                      {u"t", Cached(u"CustomControl")},
                                      {u"fn", Cached(u"Name")},
                                      {u"sp", u"k_v1_cc"}}));
        return view;
    }

    // The view with the object hosted in the custom control's element.
    void ShowView(IDispatch* object) {
        CKXAxPropertySet info = FirstObjectInfo();
        info.SetProperty(u"calp", u"lang=ENU");
        Start(info);
        platform::Window& frame = GotoViewWithInfo(std::u16string(kCustomLayout), CustomViewInfo());
        frame.GetDocument()->GetElementById(u"k_v1_cc")->SetHostedObject(object);
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
    }
};

TEST_F(CustomControlTest, TheBoundControlIsInitialisedHearsTheAppletAndSendsItsValues) {
    engine.OnMethod(u"Go", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    platform::ComPtr<PageComponent> component;
    ASSERT_EQ(platform::CreateComObject(&component), S_OK);
    ShowView(component.Get());

    EXPECT_TRUE(Applet().HasCC());
    ASSERT_EQ(component->initialized.size(), 1u);
    EXPECT_TRUE(component->initialized[0].faces);
    EXPECT_EQ(component->initialized[0].calp, u"lang=ENU");
    // Bound with its highlight; refreshed with the applet's values.
    ASSERT_FALSE(component->notifications.empty());
    EXPECT_EQ(component->notifications[0], (std::pair<int32_t, std::u16string>{7, u"false"}));
    EXPECT_GT(component->refreshes, 0);

    // The moments of the table, each with its number.
    using Heard = std::vector<std::pair<int32_t, std::u16string>>;
    const struct {
        const char* moment;
        std::function<void()> act;
        Heard heard;
    } moments[] = {
        // Rendering binds the control again first.
        {"render", [&] { (void)Applet().RenderControls(); }, {{7, u"false"}, {1, u""}}},
        {"focus", [&] { Applet().SetFocusOnControl(u"Chooser"); }, {{2, u""}}},
        {"field changed", [&] { Applet().RefreshFieldControls(u"Name"); }, {{4, u"Name"}}},
        {"highlight", [&] { (void)Applet().SetControlHighlight(u"Chooser", true); }, {{7, u"true"}}},
    };
    for (const auto& moment : moments) {
        component->notifications.clear();
        moment.act();
        EXPECT_EQ(component->notifications, moment.heard) << moment.moment;
    }

    // Its values travel with the next request.
    (void)TakeRequests();
    CKXAxPropertySet input;
    ASSERT_TRUE(Applet().InvokeMethod(u"Go", input));
    const std::vector<Request> sent = TakeInvocations(u"Go");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form(u"Chosen"), u"Blue");
}

TEST_F(CustomControlTest, AnObjectWithoutTheInterfaceStaysUnbound) {
    platform::ComPtr<PlainObject> plain;
    ASSERT_EQ(platform::CreateComObject(&plain), S_OK);
    ShowView(plain.Get());
    EXPECT_FALSE(Applet().HasCC());
    EXPECT_EQ(Applet().FindControl(u"Chooser")->m_spCCCtrl, nullptr);
    EXPECT_TRUE(asserts.Saw("Error: QueryInterface(IKXCustomControl)"));
}

}  // namespace customcontrol
}  // namespace facestest
