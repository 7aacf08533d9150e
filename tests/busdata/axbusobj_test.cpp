// The business object: its components from object info, lookups by name and id, ownership, its shadow,
// its state dump and the script faces of the business data layer, created by class id.
#include "app/iaxview.h"
#include "bus_fixture.h"
#include "busdata/axservice.h"
#include "foundation/axprops.h"
#include "foundation/typelib/classids.h"
#include "platform/com/script_object.h"

namespace busdata_test {
namespace {

// The "nbc" object info of a component.
CKXAxPropertySet NewBusComp(std::u16string_view id, std::u16string_view name, Properties more = {}) {
    // The id travels as the set's own value and the name as property "n". Whatever comes in more
    // sits beside them, as {"pi", "10"} does for a component with a parent.
    CKXAxPropertySet info = Set(u"bci", more);
    info.SetValue(id);
    info.SetProperty(u"n", name);
    CKXAxPropertySet newBusComp(u"nbc");
    newBusComp.AddChild(info);
    return newBusComp;
}

// The zone is the set's own value and the name is fixed, since the expected assertion texts quote
// 'Orders BO'. Children keep the order of the list, which the order of the components is checked
// against.
CKXAxPropertySet BusObjInfo(std::u16string_view zone, std::initializer_list<CKXAxPropertySet> children) {
    CKXAxPropertySet info = Set(u"boi", {{u"n", u"Orders BO"}});
    info.SetValue(zone);
    for (const CKXAxPropertySet& child : children)
        info.AddChild(child);
    return info;
}

// Walks the components as callers must: true starts the enumeration afresh, false moves it on.
std::vector<std::u16string> NamesOf(CKXAxBusObj& busObj) {
    std::vector<std::u16string> names;
    CKXAxBusComp* busComp = nullptr;
    for (bool first = true; busObj.EnumBusComps(first, busComp); first = false)
        names.push_back(busComp->GetName());
    // The call that finds no further component also has to clear the out pointer, so a caller
    // can't go on with the last component by mistake.
    EXPECT_EQ(nullptr, busComp);
    return names;
}

// Gives each test its own empty business object, apart from the one the base fixture offers
// through BusObj(). As a member of the derived class it is destroyed before the base's members.
class BusObjTest : public BusDataTest {
protected:
    // Members are initialised before this body runs, so orders is built from *app before Start()
    // is called; app must already be set by the base class.
    BusObjTest() { Start(); }

    CKXAxBusObj orders{*app};
};

TEST_F(BusObjTest, ComponentsComeInTheOrderOfTheirObjectInfo) {
    CKXAxPropertySet info = BusObjInfo(u"Z2", {NewBusComp(u"10", u"Order"), NewBusComp(u"11", u"Line Item")});
    orders.ProcessObjectInfo(info);
    EXPECT_EQ(u"Orders BO", orders.GetName());
    EXPECT_EQ(u"Z2", orders.GetZone());
    EXPECT_EQ((std::vector<std::u16string>{u"Order", u"Line Item"}), NamesOf(orders));

    CKXAxBusComp* found = nullptr;
    ASSERT_TRUE(orders.GetBusCompByName(u"Line Item", found));
    EXPECT_EQ(u"11", found->GetVarName());
    EXPECT_EQ(&orders, found->GetBusObj());
    // Names are compared with case. A failed lookup returns false and leaves the out pointer
    // alone, unlike the end of an enumeration, so found still points to "11" for the checks below.
    EXPECT_FALSE(orders.GetBusCompByName(u"line item", found));
    EXPECT_EQ(u"11", found->GetVarName());
    EXPECT_EQ(found, orders.GetBusCompByVarName(u"11"));
    EXPECT_EQ(nullptr, orders.GetBusCompByVarName(u"12"));
    // Asking for an unknown name or id is an ordinary question and raises no assertion.
    EXPECT_EQ(0u, asserts.count());
}

TEST_F(BusObjTest, ChildComponentsFindTheirParentAmongTheEarlierOnes) {
    // "pi" holds the parent's id and is resolved while the component is being added. Parent 10 was
    // made just before Line Item, whereas 13 belongs to no component.
    CKXAxPropertySet info =
        BusObjInfo(u"Z2", {NewBusComp(u"10", u"Order"), NewBusComp(u"11", u"Line Item", {{u"pi", u"10"}}),
                           NewBusComp(u"12", u"Note", {{u"pi", u"13"}})});
    orders.ProcessObjectInfo(info);
    CKXAxBusComp* order = nullptr;
    CKXAxBusComp* line = nullptr;
    CKXAxBusComp* note = nullptr;
    ASSERT_TRUE(orders.GetBusCompByVarName(u"10", order) && orders.GetBusCompByVarName(u"11", line) &&
                orders.GetBusCompByVarName(u"12", note));
    EXPECT_EQ(order, line->GetParentBusComp());
    // A missing parent does not cost the component its place: Note is added and can be found, with
    // a null parent and an assertion that names the id.
    EXPECT_EQ(nullptr, note->GetParentBusComp());
    EXPECT_TRUE(
        asserts.Saw("Failed to find parent BC in CKXAxBusComp::ProcessObjectInfo()! Parent Id is '13', BO is "
                    "'Orders BO' and BC is 'Note'."));
}

TEST_F(BusObjTest, LaterObjectInfoUpdatesComponentsOfTheSameZoneOnly) {
    CKXAxPropertySet first = BusObjInfo(u"Z2", {NewBusComp(u"10", u"Order")});
    orders.ProcessObjectInfo(first);

    // A bare "bci", not wrapped in "nbc", updates the existing component whose id is its value;
    // here component 10 changes its name from Order to Sales Order.
    CKXAxPropertySet update = Set(u"bci", {{u"n", u"Sales Order"}});
    update.SetValue(u"10");
    CKXAxPropertySet unknown = Set(u"bci", {{u"n", u"Ghost"}});
    unknown.SetValue(u"99");
    // The unknown id and the unknown type stand before the valid update, so the new name also
    // proves that neither of them ends the loop over the children.
    CKXAxPropertySet second = BusObjInfo(u"Z2", {unknown, Set(u"zz", {}), update});
    orders.ProcessObjectInfo(second);
    EXPECT_EQ(std::vector<std::u16string>{u"Sales Order"}, NamesOf(orders));
    EXPECT_TRUE(asserts.Saw("Failed to find BusComp '99' in BusObj 'Orders BO'."));
    EXPECT_TRUE(asserts.Saw("CKXAxBusObj::ProcessObjectInfo - unknown object info 'zz' skipped."));

    // Object info of another zone is dropped as a whole: component 20 is not made and the zone
    // stays Z2.
    CKXAxPropertySet otherZone = BusObjInfo(u"Z3", {NewBusComp(u"20", u"Other")});
    orders.ProcessObjectInfo(otherZone);
    EXPECT_EQ(std::vector<std::u16string>{u"Sales Order"}, NamesOf(orders));
    EXPECT_EQ(u"Z2", orders.GetZone());
    EXPECT_TRUE(asserts.Saw("the object info of zone 'Z3' came to zone 'Z2'."));

    CKXAxPropertySet wrongType(u"bci");
    orders.ProcessObjectInfo(wrongType);
    EXPECT_TRUE(asserts.Saw("CKXAxBusObj::ProcessObjectInfo - the object info is not of type \"boi\"."));
}

TEST_F(BusObjTest, NewComponentsWithoutExactlyOneObjectInfo) {
    CKXAxPropertySet empty(u"nbc");
    CKXAxPropertySet two = NewBusComp(u"10", u"Order");
    CKXAxPropertySet extra = Set(u"bci", {{u"n", u"Extra"}});
    extra.SetValue(u"11");
    // The second object info has an id and a name of its own, so a wrong choice would show up as
    // "Extra" in the list of names.
    two.AddChild(extra);
    CKXAxPropertySet info = BusObjInfo(u"Z2", {empty, two});
    orders.ProcessObjectInfo(info);
    // Each "nbc" makes a component; of two object infos the first counts.
    EXPECT_EQ((std::vector<std::u16string>{u"", u"Order"}), NamesOf(orders));
    EXPECT_TRUE(asserts.Saw("CKXAxBusObj::ProcessObjectInfo - a new BC comes with 0 object infos."));
    EXPECT_TRUE(asserts.Saw("CKXAxBusObj::ProcessObjectInfo - a new BC comes with 2 object infos."));
}

TEST_F(BusObjTest, ComponentsAreOwnedOnceAndCanBeTakenOut) {
    auto first = std::make_unique<CKXAxBusComp>(*app);
    CKXAxBusComp* firstRaw = first.get();
    auto second = std::make_unique<CKXAxBusComp>(*app);
    CKXAxBusComp* secondRaw = second.get();
    orders.AddBusComp(std::move(first));
    orders.AddBusComp(std::move(second));
    EXPECT_EQ(&orders, firstRaw->GetBusObj());

    // Adding it again neither adds it twice nor moves it to another owner.
    orders.AddBusComp(std::unique_ptr<CKXAxBusComp>(firstRaw));
    // For a moment two unique_ptrs held the same component. The count stays 2 and firstRaw remains
    // usable only if AddBusComp released the second pointer instead of letting it delete the
    // component.
    EXPECT_EQ(2u, NamesOf(orders).size());

    // Ownership passes back to the caller, but the component keeps its pointer to the business
    // object.
    std::unique_ptr<CKXAxBusComp> taken = orders.RemoveBusComp(firstRaw);
    EXPECT_EQ(firstRaw, taken.get());
    EXPECT_EQ(&orders, taken->GetBusObj());
    // firstRaw is still valid here because taken owns it. Removing a component that is no longer
    // in the object yields an empty pointer.
    EXPECT_EQ(nullptr, orders.RemoveBusComp(firstRaw));
    CKXAxBusComp* left = nullptr;
    ASSERT_TRUE(orders.EnumBusComps(true, left));
    EXPECT_EQ(secondRaw, left);
    EXPECT_FALSE(orders.EnumBusComps(false, left));
}

TEST_F(BusObjTest, ResetDynamicFlagsResetsEveryComponent) {
    CKXAxPropertySet info = BusObjInfo(u"Z2", {NewBusComp(u"10", u"Order"), NewBusComp(u"11", u"Line Item")});
    orders.ProcessObjectInfo(info);
    for (const char16_t* id : {u"10", u"11"}) {
        // Each component gets a state through a notification first, so that the reset has
        // something to work on in both of them.
        CKXAxPropertySet state = Set(u"", {{u"OP", u"sc"}, {u"state", u"cid"}, {u"value", u"0"}});
        static_cast<CKXAxBusComp*>(orders.GetBusCompByVarName(id))->ProcessNotification(state);
    }
    EXPECT_TRUE(orders.ResetDynamicFlags());
    CKXAxBusComp* busComp = nullptr;
    for (bool first = true; orders.EnumBusComps(first, busComp); first = false)
        EXPECT_TRUE(busComp->CanInsert(true));
}

TEST_F(BusObjTest, ShadowIsKeptWithOneReference) {
    platform::ComPtr<platform::ScriptObject> first = platform::ScriptObject::Create();
    platform::ComPtr<platform::ScriptObject> second = platform::ScriptObject::Create();
    // A null shadow is met with an assertion, the first one counted here.
    orders.SetShadow(nullptr);
    EXPECT_EQ(1u, asserts.count());
    orders.SetShadow(first.Get());
    // A second shadow raises an assertion too, yet it replaces the first, as GetShadow shows
    // below.
    orders.SetShadow(second.Get());
    EXPECT_TRUE(asserts.Saw("CKXAxApp::SetShadow should not be called more than once"));
    platform::ComPtr<IDispatch> shadow;
    EXPECT_EQ(S_OK, orders.GetShadow(shadow.Receive()));
    EXPECT_EQ(static_cast<IDispatch*>(second.Get()), shadow.Get());
    EXPECT_EQ(E_POINTER, orders.GetShadow(nullptr));
}

TEST_F(BusObjTest, StateDumpHoldsTheComponentsDumps) {
    CKXAxPropertySet info = BusObjInfo(u"Z2", {NewBusComp(u"10", u"Order")});
    orders.ProcessObjectInfo(info);
    CKXAxPropertySet dump;
    orders.DumpState(dump);
    std::vector<std::string> rows;
    // Each child of the dump stands for one field, with the field's name in "ID" and its content
    // as the value; they are joined to "ID=value" to compare names, contents and order at once.
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        std::u16string id;
        dump.GetConstChild(i)->GetProperty(u"ID", id);
        rows.push_back(Utf8(id + u"=" + dump.GetConstChild(i)->GetValue()));
    }
    EXPECT_EQ((std::vector<std::string>{"m_name=Orders BO", "m_zone=Z2", "m_zoneQuoted=", "m_busCompEnum=0",
                                        "m_busCompArray=", "m_zoneSingleQuoted=", "m_pView="}),
              rows);
    // Child 4, counted from zero, is m_busCompArray. Its own value is empty because the components
    // hang below it as children, each with a dump of its own whose child 1 is m_varName.
    const CKXAxPropertySet& busComp = *dump.GetConstChild(4)->GetConstChild(0);
    EXPECT_EQ(u"CKXAxBusComp", busComp.GetType());
    std::u16string varName;
    busComp.GetConstChild(1)->GetProperty(u"ID", varName);
    EXPECT_EQ(u"m_varName", varName);
    EXPECT_EQ(u"10", busComp.GetConstChild(1)->GetValue());
}

// A view as the business object sees it: it links itself and is unlinked when the object goes.
class LinkedView final : public IAxView {
public:
    // The name is set because the business object's dump shows it as the value of m_pView.
    explicit LinkedView(CKXAxApp& app) : IAxView(&app) { m_name = u"Order View"; }

    void ProcessObjectInfo(CKXAxPropertySet&) override {}
    bool SetActiveApplet(IAxApplet*, bool) override { return true; }
    void RefreshApplets() override {}
    IAxApplet* GetApplet(std::u16string_view) override { return nullptr; }
    std::u16string GetViewType() const override { return {}; }
    std::u16string GetDisplayName() const override { return {}; }
    void OnLoad(IHTMLWindow2*, std::u16string_view) override {}
    void UnloadView(bool) override {}
    bool NavigateApplets(bool) override { return false; }
    void ClearPopup() override {}
    void SaveScrollParams(std::vector<int32_t>&, CKXAtlStringArray&) override {}
    void DumpState(CKXAxPropertySet&) override {}
    IAxBusObj* GetBusObj() const override { return busObj; }
    // Apart from the name, this link is the only state the view keeps; the other overrides are
    // there to make the class concrete.
    void SetBusObj(IAxBusObj* object) override { busObj = object; }
    IAxApplet* GetActiveApplet() const override { return nullptr; }
    IAxApplet* GetActiveAppletOnLoad() const override { return nullptr; }
    bool IsLayoutCacheable() const override { return false; }
    std::u16string GetDpqFlag() const override { return {}; }

    IAxBusObj* busObj = nullptr;

protected:
    // The view has no script face. The out pointer is cleared before the failure is returned, and
    // a null face is accepted.
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        if (face) *face = nullptr;
        return E_NOTIMPL;
    }
};

TEST_F(BusObjTest, DestroyedObjectUnlinksItsView) {
    // The view is declared first and so outlives the object. The link has two sides, set
    // separately: the view's pointer to the object and the object's pointer to the view.
    LinkedView view(*app);
    auto busObj = std::make_unique<CKXAxBusObj>(*app);
    view.SetBusObj(busObj.get());
    busObj->SetView(&view);
    EXPECT_EQ(&view, busObj->GetView());
    CKXAxPropertySet dump;
    busObj->DumpState(dump);
    EXPECT_EQ(u"Order View", dump.GetConstChild(dump.GetChildCount() - 1)->GetValue());
    // The destructor has to clear the view's pointer, or the view would be left pointing to a
    // destroyed object.
    busObj.reset();
    EXPECT_EQ(nullptr, view.busObj);
}

// ----- Script faces -----

// A face as the script-face layer makes it: made by its class's creator, then bound to its client object.
using testsupport::FakeFace;

TEST_F(BusObjTest, ScriptFacesAreMadeByTheirClassesCreatorAndBound) {
    struct Case {
        const char* name;
        CLSID clsid;
        CKXAxObjectBase* object;
    };
    CKXAxService service(*app);
    const Case cases[] = {
        {"business object", CLSID_CKXCoBusObj, &BusObj()},
        {"business component", CLSID_CKXCoBusComp, &Account()},
        {"business service", CLSID_CKXCoService, &service},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ComPtr<FakeFace> face;
        ASSERT_EQ(S_OK, platform::CreateComObject(&face));
        // The creator is registered for one pass of the loop only. The lambda holds its own
        // reference to the face and hands it out through QueryInterface, which adds the reference
        // that made will release.
        ScopedScriptFaceCreator creator(
            c.clsid, [face](const IID& iid, void** object) { return face->QueryInterface(iid, object); });
        platform::ComPtr<IKXCoObjectInternal> made;
        ASSERT_EQ(S_OK, c.object->GetCOMObject(made.Receive()));
        EXPECT_EQ(static_cast<IKXCoObjectInternal*>(face.Get()), made.Get());
        // Binding gives the face both ends it needs: the client object it speaks for and the
        // application as its host.
        EXPECT_EQ(c.object, face->bound);
        EXPECT_EQ(static_cast<IAxObjectBaseHost*>(app.get()), face->host);
    }
    // Without the face's class the object has no face, and says so with the failure.
    CKXAxBusComp orphan(*app);
    platform::ComPtr<IKXCoObjectInternal> none;
    // The creators of the loop are gone by now, so the class is unknown again. The error reaches
    // the caller unchanged with a null out pointer, and the single assertion also shows that the
    // three cases above raised none.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, orphan.GetCOMObject(none.Receive()));
    EXPECT_EQ(nullptr, none.Get());
    EXPECT_EQ(1u, asserts.count());
}

TEST_F(BusObjTest, ComponentsFaceIsDetachedWhenItGoes) {
    platform::ComPtr<FakeFace> face;
    ASSERT_EQ(S_OK, platform::CreateComObject(&face));
    ScopedScriptFaceCreator creator(CLSID_CKXCoBusComp, [face](const IID& iid, void** object) {
        return face->QueryInterface(iid, object);
    });
    auto busComp = std::make_unique<CKXAxBusComp>(*app);
    platform::ComPtr<IKXCoObjectInternal> made;
    ASSERT_EQ(S_OK, busComp->GetCOMObject(made.Receive()));
    // The face outlives the component, since face, made and the creator's lambda still hold
    // references. The component must therefore unbind itself, or a script keeping the face would
    // reach a destroyed object.
    busComp.reset();
    EXPECT_EQ(nullptr, face->bound);
}

}  // namespace
}  // namespace busdata_test
