/*
 * Drives a script face through the interfaces its client object hands out and checks that calls
 * reach that object, or fail in a fixed way once it is gone. Faces come from FaceOf, which asks
 * the object for its face and queries it for the wanted interface. The fixture shares one fake
 * host, one object and three pointers to that face. Expected failures are checked by return code
 * and by the reports that AssertRecorder counts, so a recorder has to exist before the calls it is
 * to count.
 */
#include "app/coobjectbase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/axpropmap.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/safearray.h"
#include "support/assert_recorder.h"
#include "support/fake_object_host.h"
#include "support/trace_capture.h"

namespace {

// A face of the usual shape: a script interface, a typed interface and the automation walk.
struct ITestFaceScript : platform::Interface<IDispatch, "{5B0F4E2A-9C1D-4E7B-8A36-2D4C1E0F9A71}"> {
    virtual HRESULT GetName(BSTR* name) = 0;
    static const platform::DispatchTable& TypeInfo() {
        // The table is built on the first call and shared afterwards. Its string is the name that
        // InvokeByName looks up, so the script test depends on this spelling.
        static const platform::DispatchTable table{
            platform::Method<&ITestFaceScript::GetName>(u"GetName", 1)};
        return table;
    }
};

struct ITestFace : platform::Interface<IKXObjectBase, "{6C1F5E3B-0D2E-4F8C-9B47-3E5D2F1A0B82}"> {};

// The base classes supply the calls under test. The four overrides here only make the class
// instantiable, and no test relies on their answers.
class TestFace final
    : public ScriptFace<TestFace, platform::DispatchImpl<ITestFaceScript>, ITestFace, IKXAutomation> {
public:
    // The counter is optional but has to outlive the face. The fixture's object, which holds
    // registered children, is destroyed after the test body's locals, so a test that passes a
    // local counter must see the face released before it returns.
    explicit TestFace(int* destructions = nullptr) : destructions_(destructions) {}
    ~TestFace() override {
        if (destructions_) ++*destructions_;
    }

    HRESULT GetParent(IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetProperty(const BSTR&, const VARIANT&, int16_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetAllProperties(VARIANT*) override { return E_NOTIMPL; }
    HRESULT HandleAutoRequest(AUTO_REQID, const VARIANT&, VARIANT*) override { return E_NOTIMPL; }

private:
    int* destructions_;
};

class TestObject : public CKXAxObjectBase {
public:
    // Both the typed and the scripted GetName are expected to return this name.
    explicit TestObject(IAxObjectBaseHost* app) : CKXAxObjectBase(app) { m_name = u"Account List Applet"; }

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        platform::ComPtr<TestFace> created;
        const HRESULT hr = platform::CreateComObject(&created);
        // Detach gives up the local pointer's reference without releasing it, so the caller now
        // owns it. The cast comes first in effect: callers receive the IKXCoObjectInternal part of
        // the face. On failure the out-pointer is not written.
        if (SUCCEEDED(hr)) *face = static_cast<IKXCoObjectInternal*>(created.Detach());
        return hr;
    }
};

template <typename I>
platform::ComPtr<I> FaceOf(CKXAxObjectBase& object) {
    platform::ComPtr<IKXCoObjectInternal> face;
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is noted
    // here and the helper runs on.
    EXPECT_EQ(object.GetCOMObject(face.Receive()), S_OK);
    return face.As<I>();
}

// A child face of its own, as registered by a child client object.
platform::ComPtr<IDispatch> NewChild(int* destructions = nullptr) {
    platform::ComPtr<TestFace> child;
    EXPECT_EQ(platform::CreateComObject(&child, destructions), S_OK);
    return child.As<IDispatch>();
}

class FaceTest : public ::testing::Test {
protected:
    // Maps error codes to the texts the host supplies, so adding code "A" with an empty text later
    // shows up as "A failed".
    FaceTest() { app.texts = {{u"A", u"A failed"}, {u"B", u"B failed"}}; }

    testsupport::FakeObjectBaseHost app;
    // Declared after the host it points to and before the faces, so destruction runs faces,
    // object, host. The unique_ptr lets a test destroy the object early while the face pointers
    // stay alive.
    std::unique_ptr<TestObject> object = std::make_unique<TestObject>(&app);
    platform::ComPtr<IKXCoObjectInternal> internal = FaceOf<IKXCoObjectInternal>(*object);
    platform::ComPtr<IKXObjectBase> base = FaceOf<IKXObjectBase>(*object);
    platform::ComPtr<IKXAutomation> automation = FaceOf<IKXAutomation>(*object);
};

TEST_F(FaceTest, AnswersForItsClientObjectThroughEveryInterface) {
    BSTR name;
    EXPECT_EQ(base->GetName(&name), S_OK);
    EXPECT_EQ(name, u"Account List Applet");
    VARIANT scriptName;
    // Goes by name through IDispatch, so it covers the dispatch table as well as the method behind
    // it.
    EXPECT_EQ(platform::InvokeByName(FaceOf<IDispatch>(*object).Get(), u"GetName", {}, &scriptName), S_OK);
    EXPECT_EQ(scriptName.bstrVal(), u"Account List Applet");

    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(base->HasErrorMsg(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(base->AddErrorMsg(BSTR(u"A"), BSTR(u""), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(base->AddErrorMsg(BSTR(u"B"), BSTR(u""), &flag), S_OK);
    EXPECT_EQ(base->AddErrorMsg(BSTR(u""), BSTR(u""), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);  // refused, and said so in the result rather than the HRESULT
    // The refused third call leaves the two earlier errors in place.
    EXPECT_EQ(base->HasErrorMsg(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);

    // The last entry is the oldest error.
    EXPECT_EQ(automation->GetLastErrorText(&name), S_OK);
    EXPECT_EQ(name, u"A failed");

    // Shows all pending errors in a single alert, newest first: B was added last and becomes [1],
    // A becomes [2]. It also empties the list, which is why the last error text is blank
    // afterwards.
    EXPECT_EQ(base->ProcessError(), S_OK);
    ASSERT_EQ(app.alerts.size(), 1u);
    EXPECT_EQ(app.alerts[0].first, u"[1] B failed\n[2] A failed\n");
    EXPECT_EQ(automation->GetLastErrorText(&name), S_OK);
    EXPECT_TRUE(name.IsEmpty());
}

// The code is read from the leading number of the oldest error's code string and cut to 16 bits.
// For example 8126615 is 124 * 65536 + 151, giving 151; "-5x" stops at the x; a string with no
// leading number, or an empty list, gives 0.
TEST_F(FaceTest, TheLastErrorCodeIsItsCodeAsA16BitNumber) {
    struct Case {
        std::vector<std::u16string> codes;  // added in this order; the first one added is the last entry
        int16_t code;
    };
    const Case cases[] = {
        {{}, 0},              // "OK"
        {{u"8126615"}, 151},  // the low 16 bits
        {{u"BCErrAtEOF"}, 0},
        {{u"-5x"}, -5},
        {{u"12", u"7"}, 12},
    };
    for (const Case& c : cases) {
        // The cases share one object, so errors left from the previous case would still supply the
        // last entry.
        object->ClearErrors();
        for (const std::u16string& code : c.codes)
            object->AddErrorMsg(code, u"");
        // No case expects 99, so a call that succeeds without writing its result is caught.
        int16_t code = 99;
        EXPECT_EQ(automation->GetLastErrorCode(&code), S_OK);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(FaceTest, EveryMethodOfAFaceWhoseObjectDiedIsOutOfScope) {
    // Has to be fetched while the object lives, since FaceOf goes through it.
    platform::ComPtr<IDispatch> script = FaceOf<IDispatch>(*object);
    object.reset();
    // Created after the object is destroyed, so the count covers only the calls below.
    testsupport::AssertRecorder asserts;

    // The outputs start with recognisable values so the checks at the end can show that a failed
    // call wrote nothing.
    BSTR text(u"untouched");
    VARIANT_BOOL flag = VARIANT_TRUE;
    int16_t code = 7;
    VARIANT names(u"untouched");
    platform::ComPtr<IKXAutomation> child;
    // The null out-pointer entry expects the same code as the others, which fixes the order of
    // checks: scope first, arguments second.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"AddErrorMsg", [&] { return base->AddErrorMsg(BSTR(u"A"), BSTR(u""), &flag); }},
        {"GetName", [&] { return base->GetName(&text); }},
        {"HasErrorMsg", [&] { return base->HasErrorMsg(&flag); }},
        {"ProcessError", [&] { return base->ProcessError(); }},
        {"GetLastErrorCode", [&] { return automation->GetLastErrorCode(&code); }},
        {"GetLastErrorText", [&] { return automation->GetLastErrorText(&text); }},
        {"GetChild", [&] { return automation->GetChild(OBJTYPE_APPLET, BSTR(u"x"), child.Receive()); }},
        {"GetChildNames", [&] { return automation->GetChildNames(OBJTYPE_APPLET, &names); }},
        {"GetName by script", [&] { return platform::InvokeByName(script.Get(), u"GetName", {}); }},
        {"a null out-pointer", [&] { return base->GetName(nullptr); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), OLE_E_CANT_BINDTOSOURCE) << name;
    // Exactly one report per call.
    EXPECT_EQ(asserts.count(), calls.size());
    EXPECT_TRUE(asserts.Saw("Wrapper object is out of scope\n"));
    EXPECT_EQ(text, u"untouched");
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(names.bstrVal(), u"untouched");
}

TEST_F(FaceTest, KeepsOneChildPerTypeAndNameAndListsThemInMapOrder) {
    int replaced = 0;
    int kept = 0;
    platform::ComPtr<IDispatch> second = NewChild(&kept);
    // The temporary pointer drops its reference at the end of this statement, so the registry's
    // own reference then keeps the face alive.
    EXPECT_EQ(internal->AddChild(OBJTYPE_APPLET, BSTR(u"Contact Form Applet"), NewChild(&replaced).Get()),
              S_OK);
    EXPECT_EQ(internal->AddChild(OBJTYPE_APPLET, BSTR(u"Contact Form Applet"), second.Get()), S_OK);
    EXPECT_EQ(replaced, 1);  // the first face is released when the second takes its name
    EXPECT_EQ(internal->AddChild(OBJTYPE_APPLET, BSTR(u"Account List Applet"), NewChild().Get()), S_OK);
    EXPECT_EQ(internal->AddChild(OBJTYPE_APPLET, BSTR(u"Opportunity Chart"), NewChild().Get()), S_OK);
    EXPECT_EQ(internal->AddChild(OBJTYPE_CONTROL, BSTR(u"Go"), NewChild().Get()), S_OK);

    platform::ComPtr<IKXAutomation> child;
    EXPECT_EQ(automation->GetChild(OBJTYPE_APPLET, BSTR(u"Contact Form Applet"), child.Receive()), S_OK);
    // Pointers to different interfaces of one COM object may differ, but a query for IUnknown
    // gives the same pointer each time, so identity is compared there.
    EXPECT_EQ(child.As<IUnknown>().Get(), second.As<IUnknown>().Get());
    EXPECT_EQ(automation->GetChild(OBJTYPE_APPLET, BSTR(u"contact form applet"), child.Receive()),
              OLE_E_INVALIDRECT);  // names compare exactly
    EXPECT_EQ(child, nullptr);
    // "Go" exists only as a control; the type is part of the key.
    EXPECT_EQ(automation->GetChild(OBJTYPE_VIEW, BSTR(u"Go"), child.Receive()), OLE_E_INVALIDRECT);

    // The expected order is taken from a map of the same kind filled with the same names in the
    // same sequence, so the test does not hard-code how the map sorts them.
    CKXAxPropertyMap<int> order;
    for (std::u16string_view name : {u"Contact Form Applet", u"Account List Applet", u"Opportunity Chart"})
        order.Set(name, 0);
    VARIANT names;
    ASSERT_EQ(automation->GetChildNames(OBJTYPE_APPLET, &names), S_OK);
    ASSERT_EQ(names.vt(), VT_ARRAY | VT_BSTR);
    // Borrowed from the variant, so it is valid only while names keeps its value.
    const SAFEARRAY& array = *names.parray();
    ASSERT_EQ(array.ElementCount(), 3u);
    int32_t index = 0;
    for (const auto& entry : order) {
        VARIANT element;
        ASSERT_EQ(array.GetElement({index++}, &element), S_OK);
        EXPECT_EQ(element.bstrVal(), entry.Key());
    }

    EXPECT_EQ(internal->RemoveChild(OBJTYPE_APPLET, BSTR(u"Contact Form Applet")), S_OK);
    // Removing a name that is no longer there still succeeds.
    EXPECT_EQ(internal->RemoveChild(OBJTYPE_APPLET, BSTR(u"Contact Form Applet")), S_OK);
    // The counter can move only once the test's own references are gone as well; reaching 1 then
    // shows that removal dropped the registry's.
    child.Reset();
    second.Reset();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(automation->GetChild(OBJTYPE_APPLET, BSTR(u"Contact Form Applet"), child.Receive()),
              OLE_E_INVALIDRECT);
}

// Having no children counts as success: the old value is replaced by an empty variant, not an
// empty array, and one trace line is written.
TEST_F(FaceTest, ATypeWithoutChildrenHasNoNames) {
    testsupport::TraceCapture trace;
    VARIANT names(u"stale");
    EXPECT_EQ(automation->GetChildNames(OBJTYPE_VIEW, &names), S_OK);
    EXPECT_EQ(names.vt(), VT_EMPTY);
    EXPECT_EQ(
        trace.CountLinesEndingWith("CKXCoAppletBase::GetChildNames - No Children for Object Type [5].\n"), 1);
}

TEST_F(FaceTest, ATypeOutsideTheMapsIsRefused) {
    testsupport::AssertRecorder asserts;
    // One value above the valid range and one below it.
    for (const auto type : {static_cast<AUTO_OBJECTTYPE>(16), static_cast<AUTO_OBJECTTYPE>(-1)}) {
        SCOPED_TRACE(type);
        asserts.Clear();
        platform::ComPtr<IKXAutomation> child;
        EXPECT_EQ(automation->GetChild(type, BSTR(u"Go"), child.Receive()), MakeHResult(0x8004000C));
        EXPECT_TRUE(asserts.Saw(platform::ToUtf8(platform::Format(
            u"Exception occurred while retrieving Automation Interface Map for given type [%d].", type))));
        VARIANT names;
        EXPECT_EQ(automation->GetChildNames(type, &names), E_INVALIDARG);
        // Adding and removing return S_OK even for a refused type, so a caller cannot tell from
        // the result that nothing was stored.
        EXPECT_EQ(internal->AddChild(type, BSTR(u"Go"), NewChild().Get()), S_OK);
        EXPECT_EQ(internal->RemoveChild(type, BSTR(u"Go")), S_OK);
        EXPECT_TRUE(asserts.Saw(platform::ToUtf8(
            platform::Format(u"Failed to get proper Automation Interface Map for given type [%d].", type))));
        // Four calls, three reports; the recorder is cleared for each type so the counts do not
        // add up.
        EXPECT_EQ(asserts.count(), 3u);
    }
    // Nothing was registered anywhere.
    for (int type = 0; type < OBJTYPE_NUMTYPES; ++type) {
        platform::ComPtr<IKXAutomation> child;
        EXPECT_EQ(automation->GetChild(static_cast<AUTO_OBJECTTYPE>(type), BSTR(u"Go"), child.Receive()),
                  OLE_E_INVALIDRECT);
    }
}

// A name registered with null gives S_OK and a null pointer, while an unknown name gives
// OLE_E_INVALIDRECT, so callers must check the pointer too.
TEST_F(FaceTest, ANullChildIsReportedAndRegisteredAsNull) {
    testsupport::AssertRecorder asserts;
    EXPECT_EQ(internal->AddChild(OBJTYPE_CONTROL, BSTR(u"Go"), nullptr), S_OK);
    EXPECT_TRUE(
        asserts.Saw("Attempt to add NULL child (type='7' and name='Go') to Automation Interface Map."));
    platform::ComPtr<IKXAutomation> child;
    EXPECT_EQ(automation->GetChild(OBJTYPE_CONTROL, BSTR(u"Go"), child.Receive()), S_OK);
    EXPECT_EQ(child, nullptr);
}

TEST_F(FaceTest, DetachReleasesTheChildrenAndASecondDetachFails) {
    int released = 0;
    EXPECT_EQ(internal->AddChild(OBJTYPE_APPLET, BSTR(u"Child"), NewChild(&released).Get()), S_OK);
    testsupport::AssertRecorder asserts;
    EXPECT_EQ(internal->Detach(), S_OK);
    // The registry held the last reference to the child.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(internal->Detach(), E_FAIL);
    EXPECT_EQ(asserts.count(), 1u);
    object.reset();  // its own Detach is the third, reported again
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(FaceInit, BothTheObjectAndTheApplicationAreNeeded) {
    testsupport::AssertRecorder asserts;
    testsupport::FakeObjectBaseHost app;
    TestObject object(&app);
    // Each pair lacks at least one argument, and each is expected to add one report.
    for (const auto& [client, application] : std::vector<std::pair<CKXAxObjectBase*, IAxObjectBaseHost*>>{
             {nullptr, nullptr}, {&object, nullptr}, {nullptr, &app}}) {
        platform::ComPtr<TestFace> face;
        ASSERT_EQ(platform::CreateComObject(&face), S_OK);
        EXPECT_EQ(face->Init(client, application), E_INVALIDARG);
    }
    EXPECT_EQ(asserts.count(), 3u);

    platform::ComPtr<TestFace> face;
    ASSERT_EQ(platform::CreateComObject(&face), S_OK);
    // A new face counts as detached until Init succeeds.
    EXPECT_TRUE(face->IsDetached());
    EXPECT_EQ(face->Init(&object, &app), S_OK);
    EXPECT_EQ(face->GetAxObject(), &object);
    EXPECT_EQ(face->GetParentObject(), &app);
    EXPECT_FALSE(face->IsDetached());
    // This face was bound by hand, so it is detached by hand while the object and host still
    // exist.
    EXPECT_EQ(face->Detach(), S_OK);
}

}  // namespace
