// An applet's toggle as a user meets it: the real field control in the view's page shown as a drop-down of
// the variants, the selected one shown, and another variant picked with the mouse sent as "ToggleTo".
#include <string>
#include <vector>

#include "client_fixture.h"
#include "fieldctrl/genctrl.h"
#include "foundation/typelib/classids.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/applet_insides.h"
#include "views/axtoggle.h"

namespace facestest {
namespace {

using webengine::Reply;
using webengine::Request;

constexpr std::u16string_view kToggleLayout =
    uR"(<html><body>
<object id="k_v1_name"></object>
<object id="k_v1_toggle"></object>
</body></html>)";

class ToggleTest : public ClientTest {
protected:
    // Goes to the view whose form applet has the toggle `toggle` ("ti") and hosts its field control.
    void ShowToggle(const CKXAxPropertySet& toggle) {
        Start();
        CKXAxPropertySet view = ViewInfo();
        CKXAxPropertySet newToggle(u"ntc");
        newToggle.AddChild(toggle);
        view.GetChild(0)->GetChild(0)->AddChild(newToggle);
        platform::Window& frame = GotoViewWithInfo(std::u16string(kToggleLayout), view);
        const platform::ComPtr<IDispatch> hosted = Host(frame, u"k_v1_toggle", CLSID_KXJGenCtrl);
        ASSERT_EQ(hosted.As(&native), S_OK);
        // Sited in the page, the field has its window in the tab; the layout places it.
        auto& field = static_cast<CKXJGenCtrl&>(*native.Get());
        ASSERT_NE(field.GetControlWindow(), nullptr);
        field.SetObjectRects(RECT{10, 40, 160, 64}, RECT{10, 40, 160, 64});
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
        (void)TakeRequests();
    }

    static CKXAxPropertySet Variants(std::u16string_view selected) {
        return Set(u"ti", {{u"tis", Encoded({Cached(u"Account View"), Cached(u"Contact View")})},
                           {u"ts", std::u16string(selected)},
                           {u"tci", u"k_v1_toggle"}});
    }

    CKXAxToggle& Toggle() const { return *CKXAxAppletInsides(Applet()).m_pToggle; }

    std::u16string Shown() const {
        BSTR value;
        EXPECT_EQ(native->get_value(&value), S_OK);
        return value.Text();
    }

    platform::ComPtr<IKXJGenCtrl> native;
};

TEST_F(ToggleTest, TheToggleShowsItsVariantsAndAnotherOnePickedWithTheMouseIsSent) {
    engine.OnMethod(u"ToggleTo", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    ShowToggle(Variants(u"0"));
    BSTR type;
    ASSERT_EQ(native->get_ControlType(&type), S_OK);
    EXPECT_EQ(type.Text(), u"select");
    EXPECT_EQ(Shown(), u"Account View");

    // The user opens the drop-down and clicks the second variant.
    auto& field = static_cast<CKXJGenCtrl&>(*native.Get());
    ASSERT_EQ(field.ShowPopup(), S_OK);
    const HWND list = field.GetDropListWindow();
    ASSERT_TRUE(list);
    const auto height = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    driver.Click(list, POINT{5, height + height / 2});
    driver.PumpUntilIdle();

    const std::vector<Request> toggles = TakeInvocations(u"ToggleTo");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0].Form(u"ZORSeq"), u"1");
    EXPECT_EQ(toggles[0].Form(u"ZORApplet"), u"Account Form");
    // The selection changes only with the toggle info of a reply.
    EXPECT_EQ(Toggle().GetSelectedSeq(), 0);
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(ToggleTest, OnlyAWholeNumberOfAnotherVariantIsSent) {
    ShowToggle(Variants(u"0"));
    const struct {
        std::u16string_view value;
        HRESULT result;
        bool sent;
        bool reported;
    } cases[] = {
        {u"0", S_OK, false, false},     // the selected variant
        {u"1", S_OK, true, false},      // another one
        {u"2", E_FAIL, false, true},    // past the last
        {u"-1", E_FAIL, false, true},   // before the first
        {u"abc", E_FAIL, false, true},  // no number: not read as 0
        {u"1x", E_FAIL, false, true},   // not a whole number
    };
    for (const auto& c : cases) {
        asserts.Clear();
        ASSERT_EQ(native->put_value(BSTR(c.value)), S_OK);
        EXPECT_EQ(Toggle().ToggleTo(), c.result) << platform::ToUtf8(c.value);
        EXPECT_EQ(TakeInvocations(u"ToggleTo").size(), c.sent ? 1u : 0u) << platform::ToUtf8(c.value);
        EXPECT_EQ(asserts.Saw("Invalid sequence number when selecting toggle item"), c.reported)
            << platform::ToUtf8(c.value);
    }
}

TEST_F(ToggleTest, BadToggleInfoKeepsWhatCameBeforeTheFault) {
    Start();
    CKXAxToggle& toggle = *new CKXAxToggle(App(), &Applet());
    std::unique_ptr<CKXAxToggle> owned(&toggle);

    // "ts" equal to the number of items: no selection, the id stays as it was.
    CKXAxPropertySet first = Variants(u"0");
    toggle.ProcessObjectInfo(first);
    CKXAxPropertySet pastTheEnd = Variants(u"2");
    pastTheEnd.SetProperty(u"tci", u"k_other");
    asserts.Clear();
    toggle.ProcessObjectInfo(pastTheEnd);
    EXPECT_TRUE(asserts.Saw("Bad sequence number property in toggle control info"));
    EXPECT_EQ(toggle.GetSelectedSeq(), -1);
    EXPECT_EQ(toggle.GetId(), u"k_v1_toggle");
    toggle.ShowSelection();
    EXPECT_TRUE(asserts.Saw("Error when population Toggle control"));

    // An empty "tis": no items, no selection.
    CKXAxPropertySet empty = Variants(u"0");
    empty.SetProperty(u"tis", u"");
    asserts.Clear();
    toggle.ProcessObjectInfo(empty);
    EXPECT_TRUE(asserts.Saw("Missing toggle items property for toggle info"));
    EXPECT_EQ(toggle.GetItems().GetCount(), 0u);
    EXPECT_EQ(toggle.GetSelectedSeq(), -1);

    // The applet's "ntc" without its "ti" child, and a second toggle replacing the first.
    CKXAxPropertySet bare(u"ntc");
    asserts.Clear();
    Applet().ProcessToggleInfo(bare);
    EXPECT_TRUE(asserts.Saw("Missing child property set for toggle control object info"));
    Applet().ProcessToggleInfo(bare);
    EXPECT_TRUE(asserts.Saw("Reassigning new toggle control to already allocated toggle"));
}

}  // namespace
}  // namespace facestest
