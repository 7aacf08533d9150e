// The client's answer to CanInvokeMethod, the test tool's automation object and the recorder events the
// application hands it.
#include "app_fixture.h"
#include "face_fakes.h"

namespace apptest {
namespace {

// Each test begins with a started application and its main view on show. A test that needs a
// different state has to undo that itself, with ClearMainView or a fresh CreateApp.
class RecorderTest : public AppTest {
protected:
    RecorderTest() {
        Start();
        ShowMainView();
    }

    platform::ComPtr<RecordingCAS> cas = RecordingCAS::Create();
};

TEST_F(RecorderTest, OnlyATaskViewsAppletWithoutQuerySavingRefusesSaveQuery) {
    struct Case {
        const char* name;
        std::u16string method;
        std::u16string viewType;
        std::u16string iem;
        bool activeApplet;
        bool expected;
    };
    // The first two rows are refused; each later row changes one condition and is allowed.
    // "savequery" is still refused, so the method name compares without case, while the view type
    // "task" no longer counts as TASK. Only the iem value Y lifts the refusal: empty and N both
    // keep it.
    const Case cases[] = {
        {"save query in lower case, task view, no iem", u"savequery", u"TASK", u"", true, false},
        {"SaveQueryAs, task view, iem N", u"SaveQueryAs", u"TASK", u"N", true, false},
        {"the applet allows it", u"SaveQuery", u"TASK", u"Y", true, true},
        {"not a task view", u"SaveQuery", u"task", u"", true, true},
        {"no active applet", u"SaveQuery", u"TASK", u"", false, true},
        {"another method", u"ExecuteQuery", u"TASK", u"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View().viewType = c.viewType;
        ActiveApplet().iem = c.iem;
        View().activeApplet = c.activeApplet ? &ActiveApplet() : nullptr;
        EXPECT_EQ(app->CanInvokeMethod(c.method), c.expected);
    }
    // With no main view there is no applet that could object, so the same method is allowed.
    app->ClearMainView();
    EXPECT_TRUE(app->CanInvokeMethod(u"SaveQuery"));
}

TEST_F(RecorderTest, ASecondAutomationObjectReplacesTheFirst) {
    platform::ComPtr<IKXCAS> none;
    EXPECT_FALSE(app->GetCAS(none.Receive()));
    EXPECT_TRUE(asserts.Saw("CKXAxApp::GetCAS - CAS object is not set."));

    auto second = RecordingCAS::Create();
    // Setting a second object needs no reset in between. The lookup below must return the second
    // one, not the first.
    app->SetCAS(cas.Get());
    app->SetCAS(second.Get());

    platform::ComPtr<IKXCAS> current;
    ASSERT_TRUE(app->GetCAS(current.Receive()));
    EXPECT_EQ(current.Get(), static_cast<IKXCAS*>(second.Get()));
    // An object is set by now, so this refusal comes from the null out parameter alone and has its
    // own report.
    EXPECT_FALSE(app->GetCAS(nullptr));
    EXPECT_TRUE(asserts.Saw("CKXAxApp::GetCAS - out parameter cannot be NULL."));
}

TEST_F(RecorderTest, ARecorderEventReachesTheToolWithTheObjectsFaceAndReadOnlyArguments) {
    app->SetCAS(cas.Get());
    app->EnableRecording(true);
    WalkableObject button(app.get(), true);
    CKXAxPropertySet args;
    args.SetProperty(u"Value", u"42");

    EXPECT_TRUE(app->FireRecorderEvent(REQID_BUTTONCLICK, &button, OBJTYPE_CONTROL, &args));
    cas->answer = E_FAIL;  // the tool's answer does not matter
    EXPECT_TRUE(app->FireRecorderEvent(REQID_SETFOCUS, &button, OBJTYPE_CONTROL, nullptr));

    ASSERT_EQ(cas->events.size(), 2u);
    const RecordingCAS::Event& click = cas->events[0];
    EXPECT_EQ(click.id, REQID_BUTTONCLICK);
    EXPECT_EQ(click.type, OBJTYPE_CONTROL);
    // The tool gets the object's IKXAutomation face, not the C++ object. The test takes the same
    // road, from GetCOMObject to the automation interface, and compares the two pointers.
    platform::ComPtr<IKXCoObjectInternal> face;
    ASSERT_EQ(button.GetCOMObject(face.Receive()), S_OK);
    platform::ComPtr<IKXAutomation> automation;
    ASSERT_EQ(face.As(&automation), S_OK);
    EXPECT_EQ(click.object.Get(), automation.Get());
    ASSERT_TRUE(click.hasArgs);
    std::u16string value;
    EXPECT_TRUE(click.args.GetProperty(u"Value", value));
    EXPECT_EQ(value, u"42");
    EXPECT_TRUE(click.argsReadOnly);
    // The caller's own set has no "probe" property after the event, so no write under that name
    // has reached it.
    EXPECT_FALSE(args.GetProperty(u"probe", value));
    EXPECT_FALSE(cas->events[1].hasArgs);
}

TEST_F(RecorderTest, ARecorderEventIsRefusedWithoutRecordingToolOrWalkableObject) {
    enum class Object { None, Walkable, WithoutAutomation };
    struct Case {
        const char* name;
        bool recording;
        bool withCas;
        Object object;
        const char* report;
    };
    const Case cases[] = {
        {"recording off", false, true, Object::Walkable, nullptr},
        {"no object", true, true, Object::None, "CKXAxApp::FireRecorderEvent - pEventObj is NULL!"},
        {"no face with automation", true, true, Object::WithoutAutomation,
         "Cannot get IKXAutomation interface when firing SetFocus event\n"},
        {"no automation object", true, false, Object::Walkable,
         "CKXAxApp::FireRecorderEvent - CAS is not set\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case expects no automation object although the cases before it set one, so each
        // case needs a fresh application. The reports are cleared as well, because the first case
        // counts them.
        CreateApp();
        asserts.Clear();
        WalkableObject object(app.get(), c.object == Object::Walkable);
        if (c.withCas) app->SetCAS(cas.Get());
        app->EnableRecording(c.recording);
        EXPECT_FALSE(app->FireRecorderEvent(REQID_BUTTONCLICK, c.object == Object::None ? nullptr : &object,
                                            OBJTYPE_CONTROL, nullptr));
        if (c.report) {
            EXPECT_TRUE(asserts.Saw(c.report));
        } else {
            // Recording being off is the normal state, so this refusal is silent; the other three
            // are each reported.
            EXPECT_EQ(asserts.count(), 0u);
        }
    }
    // The same tool object serves all the cases, so one check at the end shows that none of them
    // let an event through.
    EXPECT_TRUE(cas->events.empty());
}

}  // namespace
}  // namespace apptest
