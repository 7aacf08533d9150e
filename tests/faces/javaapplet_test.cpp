// Java applets in a view: the applet's control names a page object (here a recording script object, as
// the page's applet would be) that is initialised when the applet is and populated at every binding,
// found by its id or, failing that, by its NAME alone.
#include <algorithm>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "platform/page/element.h"

namespace facestest {
namespace javaapplet {

std::vector<std::u16string> Names(const ScriptShadow& object) {
    std::vector<std::u16string> names;
    for (const ScriptShadow::Event& event : object.events)
        names.push_back(event.name);
    return names;
}

class JavaAppletTest : public ClientTest {
protected:
    // The view whose applet has the Java control "Flow" with the input name "flow1", in `layout`; the
    // recording object is hosted in the element with the id or NAME "flow1".
    platform::ComPtr<ScriptShadow> ShowView(std::u16string layout) {
        CKXAxPropertySet view = ViewInfo();
        CKXAxPropertySet* applet = view.GetChild(0)->GetChild(0);
        applet->GetChild(applet->FindChildByType(u"cl", 0))
            ->AddChild(
                Set(u"c", {{u"n", Cached(u"Flow")}, {u"t", Cached(u"JavaApplet")}, {u"sp", u"flow1"}}));
        Start();
        platform::Window& frame = GotoViewWithInfo(std::move(layout), view);
        auto javaApplet = ScriptShadow::Create();
        for (platform::Element* element : frame.GetDocument()->AllElements()) {
            if (element->Attribute(u"id") == u"flow1" || element->Attribute(u"name") == u"flow1")
                element->SetHostedObject(javaApplet.Get());
        }
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
        return javaApplet;
    }
};

TEST_F(JavaAppletTest, AnAppletFoundByIdIsInitialisedThenPopulatedAtEveryBinding) {
    const auto javaApplet = ShowView(
        uR"(<html><body><div id="k_v1_rc"></div>
<object id="k_v1_name"></object><object id="flow1"></object></body></html>)");
    const std::vector<std::u16string> heard = Names(*javaApplet);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), u"initialize");
    EXPECT_NE(std::find(heard.begin(), heard.end(), u"populate"), heard.end());

    javaApplet->events.clear();
    EXPECT_TRUE(Applet().BindControls());
    EXPECT_EQ(Names(*javaApplet), std::vector<std::u16string>{u"populate"});
    // Without a test-automation object no wrapper is looked up.
    EXPECT_FALSE(asserts.Saw("Unable to get Automation AxWrapper"));
}

TEST_F(JavaAppletTest, AnAppletWithOnlyANameIsPopulated) {
    const auto javaApplet = ShowView(
        uR"(<html><body><div id="k_v1_rc"></div>
<object id="k_v1_name"></object><object name="flow1"></object></body></html>)");
    javaApplet->events.clear();
    EXPECT_TRUE(Applet().BindControls());
    EXPECT_EQ(Names(*javaApplet), std::vector<std::u16string>{u"populate"});
}

TEST_F(JavaAppletTest, AMissingAppletStopsTheBinding) {
    (void)ShowView(uR"(<html><body><div id="k_v1_rc"></div><object id="k_v1_name"></object></body></html>)");
    EXPECT_FALSE(Applet().BindControls());
    EXPECT_TRUE(asserts.Saw("Error initializing Java applet flow1 in Account Form"));
}

}  // namespace javaapplet
}  // namespace facestest
