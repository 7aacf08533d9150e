// A custom control in the Accounts screen: the sample's status strip, a page component that the form applet
// binds as the account's Status. It shows the status of the record, takes the user's choice by mouse and
// keyboard, and hands it over with the applet's next request.
#include <string>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "foundation/copropertyset.h"
#include "platform/base/text.h"
#include "platform/page/browser_services.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"

namespace acceptance {
namespace {

using CustomControlTest = SessionTest;

struct BoundStrip {
    CKXAxApplet* applet = nullptr;
    IKXCustomControl* control = nullptr;
    HWND window = nullptr;
};

BoundStrip StatusStripOnShow(karvel::Session& session) {
    BoundStrip bound;
    auto* view = session.Application() ? session.Application()->GetMainView() : nullptr;
    bound.applet =
        view ? dynamic_cast<CKXAxApplet*>(view->GetApplet(u"Account Status Form Applet")) : nullptr;
    CKXAxControl* status = bound.applet ? bound.applet->GetControl(u"Status") : nullptr;
    bound.control = status ? status->GetCCCtrl() : nullptr;
    platform::ComPtr<IOleWindow> window;
    if (bound.control && SUCCEEDED(platform::QueryInterfaceTo(bound.control, &window)))
        (void)window->GetWindow(&bound.window);
    return bound;
}

// What the control hands over with the next request: its values, "name=value" each.
std::u16string Handed(IKXCustomControl& control) {
    platform::ComPtr<IKXPropertySet> values;
    if (FAILED(control.GetValues(values.Receive())) || !values) return u"(no values)";
    std::u16string text;
    BSTR name;
    for (HRESULT hr = values->GetFirstProperty(&name); hr == S_OK && !name.Text().empty();
         hr = values->GetNextProperty(&name)) {
        BSTR value;
        (void)values->GetProperty(name, &value);
        text += name.Text() + u"=" + value.Text() + u";";
    }
    return text;
}

TEST_F(CustomControlTest, TheStatusStripShowsTheStatusTakesTheUsersChoiceAndSavesIt) {
    const std::string id = QueryText("SELECT id FROM accounts ORDER BY name, id LIMIT 1");
    const std::string status = QueryText("SELECT status FROM accounts WHERE id = " + id);
    ASSERT_TRUE(Play(R"(
goto-view "Account Status View"
wait-view "Account Status View"
)"));
    BoundStrip strip = StatusStripOnShow(Session());
    ASSERT_NE(strip.control, nullptr) << "the applet did not bind the status strip";
    EXPECT_TRUE(strip.applet->HasCC());
    ASSERT_NE(strip.window, nullptr);
    EXPECT_EQ(platform::GetWindowText(strip.window), platform::FromUtf8(status));
    // Nothing chosen: nothing to hand over, so a query never takes the shown status as a criterion.
    EXPECT_EQ(Handed(*strip.control), u"");

    // The middle of the strip is the third of its four statuses; the right arrow moves to the fourth.
    ASSERT_TRUE(Play(R"(
click "Account Status Form Applet" Status
key Right
)"));
    EXPECT_EQ(platform::GetWindowText(strip.window), u"Inactive");
    EXPECT_TRUE(LooksLikeReference("custom_control_status"));
    const std::u16string input = strip.applet->GetControl(u"Status")->GetInputName();
    EXPECT_EQ(Handed(*strip.control), input + u"=Inactive;");

    ASSERT_TRUE(Play(R"(
click "Account Status Form Applet" SaveButton
expect "Account Status Form Applet" Status "Inactive"
)"));
    EXPECT_EQ(QueryText("SELECT status FROM accounts WHERE id = " + id), "Inactive");
    // Written: the strip shows the record's value again and has nothing more to hand over.
    EXPECT_EQ(platform::GetWindowText(strip.window), u"Inactive");
    EXPECT_EQ(Handed(*strip.control), u"");
}

}  // namespace
}  // namespace acceptance
