// A test tool recording what the user does in a field of a real view: K_App made through the module's
// class object, the tool set with SetCAS, the field control hosted in the view's layout, and the user's
// focus, typing and leaving recorded in that order with the field as the event object.
#include <string>
#include <vector>

#include "client_fixture.h"
#include "fieldctrl/genctrl.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace facestest {
namespace {

using webengine::Request;

constexpr std::u16string_view kFieldLayout =
    uR"(<html><body>
<div id="k_v1_rc"></div>
<object id="k_v1_name"></object>
</body></html>)";

// The test tool behind SetCAS: what it is told while recording.
class RecordingTool final : public platform::ComObject<RecordingTool, platform::DispatchImpl<IKXCAS>> {
public:
    HRESULT Reserved() override { return S_OK; }
    HRESULT OnUnload() override { return S_OK; }
    HRESULT OnRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE type,
                            IKXPropertySet* args) override {
        if (type != OBJTYPE_CONTROL) return S_OK;
        const CKXAxPropertySet* data = args ? CKXCoPropertySet::GetDataFromCOM(args) : nullptr;
        std::u16string value;
        if (data) data->GetProperty(u"SetValue", value);
        events.push_back({request, object, value});
        return S_OK;
    }
    struct Event {
        AUTO_REQID request;
        IKXAutomation* object;
        std::u16string setValue;
    };
    std::vector<Event> events;
};

class FieldRecorderTest : public ClientTest {};

TEST_F(FieldRecorderTest, TheUsersFocusTypingAndLeavingAreRecordedInOrder) {
    engine.OnMethod(u"PostChanges", [](const Request&) {
        return RpcReply(Set(u"", {{u"Status", u"Completed"}}));
    });
    Start();
    // The tool is there before the view binds its fields.
    platform::ComPtr<IKXApp> app;
    ASSERT_EQ(kApp.As(&app), S_OK);
    platform::ComPtr<RecordingTool> tool;
    ASSERT_EQ(platform::CreateComObject(&tool), S_OK);
    ASSERT_EQ(app->SetCAS(static_cast<IDispatch*>(tool.Get())), S_OK);
    ASSERT_EQ(app->EnableRecording(VARIANT_TRUE), S_OK);

    platform::Window& frame = GotoView(std::u16string(kFieldLayout));
    const platform::ComPtr<IDispatch> hosted = Host(frame, u"k_v1_name", CLSID_KXJGenCtrl);
    platform::ComPtr<IKXJGenCtrl> native;
    ASSERT_EQ(hosted.As(&native), S_OK);
    auto& field = static_cast<CKXJGenCtrl&>(*native.Get());
    ASSERT_NE(field.GetControlWindow(), nullptr);
    field.SetObjectRects(RECT{10, 10, 160, 34}, RECT{10, 10, 160, 34});
    LayoutLoaded(u"View", u"Account View", frame);
    driver.PumpUntilIdle();

    HWND elsewhere =
        platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 10, 50, 20, tabWindow);
    driver.Click(field.GetChildWindow(), POINT{2, 2});
    driver.PumpUntilIdle();
    driver.Type(u"delta");
    driver.PumpUntilIdle();
    driver.Click(elsewhere, POINT{2, 2});
    driver.PumpUntilIdle();

    platform::ComPtr<IKXAutomation> self;
    ASSERT_EQ(hosted.As(&self), S_OK);
    ASSERT_EQ(tool->events.size(), 3u);
    const AUTO_REQID order[] = {REQID_SETFOCUS, REQID_SETVALUE, REQID_CLEARFOCUS};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tool->events[i].request, order[i]) << i;
        EXPECT_EQ(tool->events[i].object, self.Get()) << i;
    }
    EXPECT_EQ(tool->events[1].setValue, u"deltaAlpha");

    // The test tool reads the field through the automation the applet set up, and walks up to it.
    VARIANT name;
    ASSERT_EQ(self->GetProperty(BSTR(u"HtmlID"), VARIANT(), 0, &name), S_OK);
    EXPECT_EQ(name.bstrVal().Text(), u"k_v1_name");
    platform::ComPtr<IKXAutomation> applet;
    ASSERT_EQ(self->GetParent(applet.Receive()), S_OK);
    VARIANT appletName;
    ASSERT_EQ(applet->GetProperty(BSTR(u"Name"), VARIANT(), 0, &appletName), S_OK);
    EXPECT_EQ(appletName.bstrVal().Text(), u"Account Form");
}

}  // namespace
}  // namespace facestest
