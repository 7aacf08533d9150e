/*
 * Tests the COM objects that wrap a property set, through their typed interfaces and through
 * IDispatch as script calls them. A wrapper can share a client's tree, share it as const or take
 * the data over by a move, and this decides whether a change on one side shows on the other.
 * ScriptSet makes the calls by name, while the tests look at the client's CKXAxPropertySet or at
 * the data inside the wrapper to see what really happened. Refused calls are judged by their
 * status and, in several tests, by the assertion text that an AssertRecorder saw.
 */
#include "foundation/copropertyset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assert_recorder.h"
#include "foundation/axutil.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "property_set_helpers.h"

namespace {

using platform::ComPtr;

// Page script's view of a COM set: calls by name through IDispatch.
class ScriptSet {
public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    explicit ScriptSet(IKXPropertySet* set) { EXPECT_EQ(platform::QueryInterfaceTo(set, &dispatch_), S_OK); }
    explicit ScriptSet(IDispatch* dispatch) : dispatch_(dispatch) {}

    HRESULT Call(std::u16string_view method, std::initializer_list<VARIANT> args, VARIANT* result = nullptr) {
        // Takes the result of a call whose caller passes no variable for it. Both invoke flags are
        // given below, so a name is found whether it is a method or a property to read.
        VARIANT ignored;
        return platform::InvokeByName(dispatch_.Get(), method, args, result ? result : &ignored,
                                      DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    }
    // For methods that answer text. A wrong status or type is recorded as a failure with the
    // method's name, and the test goes on.
    std::u16string Text(std::u16string_view method, std::initializer_list<VARIANT> args = {}) {
        VARIANT result;
        EXPECT_EQ(Call(method, args, &result), S_OK) << platform::ToUtf8(method);
        EXPECT_EQ(result.vt(), VT_BSTR) << platform::ToUtf8(method);
        return result.bstrVal().Text();
    }
    IDispatch* Get() const { return dispatch_.Get(); }

private:
    ComPtr<IDispatch> dispatch_;
};

// The tests count on this shape: two properties, and one child at index 0 that has the single
// property Row.
CKXAxPropertySet SampleSet() {
    CKXAxPropertySet set(u"Request");
    set.SetValue(u"v");
    set.SetProperty(u"Status", u"Completed");
    set.SetProperty(u"ID", u"7");
    CKXAxPropertySet* child = set.AddNewChild();
    child->SetType(u"ResultSet");
    child->SetProperty(u"Row", u"1");
    return set;
}

std::u16string PropertyOf(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    set.GetProperty(name, value);
    return value;
}

TEST(CoPropertySet, AnswersQueriesInOrderAndHoldsTheModule) {
    // Other objects may be holding the module already, so only the difference is checked.
    const int32_t locks = platform::ModuleLockCount();
    ComPtr<IKXPropertySet> set;
    ASSERT_EQ(CKXCoPropertySet::NewCOMPropertySet(set.Receive()), S_OK);
    EXPECT_EQ(platform::ModuleLockCount(), locks + 1);

    ComPtr<IKXPropertySetScript> script;
    ComPtr<IKXPropertySetInternalData> internal;
    ComPtr<IDispatch> dispatch;
    ComPtr<IUnknown> identity;
    ASSERT_EQ(set.As(&script), S_OK);
    ASSERT_EQ(set.As(&internal), S_OK);
    ASSERT_EQ(set.As(&dispatch), S_OK);
    // COM requires the same IUnknown pointer from every query on one object; comparing it is how
    // two interface pointers are known to belong together.
    ASSERT_EQ(set.As(&identity), S_OK);
    EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(script.Get()));  // IDispatch is the script interface
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(script.Get()));   // which comes first

    // All five references have to go, since the object and its hold on the module last as long as
    // any one of them.
    script.Reset();
    internal.Reset();
    dispatch.Reset();
    identity.Reset();
    set.Reset();
    EXPECT_EQ(platform::ModuleLockCount(), locks);
}

TEST(CoPropertySet, SharedDataIsVisibleBothWays) {
    CKXAxPropertySet client = SampleSet();
    ComPtr<IKXPropertySet> shared;
    ASSERT_EQ(CKXCoPropertySet::ShareDataWithNewCOM(client, shared.Receive()), S_OK);
    ScriptSet script(shared.Get());

    EXPECT_EQ(script.Text(u"GetProperty", {VARIANT(u"Status")}), u"Completed");
    // Written through the wrapper and read from the client, then the other way round: there is one
    // tree behind two handles.
    EXPECT_EQ(script.Call(u"SetProperty", {VARIANT(u"Status"), VARIANT(u"Error")}), S_OK);
    EXPECT_EQ(PropertyOf(client, u"Status"), u"Error");
    client.SetProperty(u"ErrMsg", u"No such view");
    // The lower-case name works too, for method names are matched without regard to case.
    EXPECT_EQ(script.Text(u"getproperty", {VARIANT(u"ErrMsg")}), u"No such view");

    // A child's wrapper shares the child: script's changes reach the client's tree.
    VARIANT child;
    ASSERT_EQ(script.Call(u"GetChild", {VARIANT(0)}, &child), S_OK);
    ASSERT_EQ(child.vt(), VT_DISPATCH);
    ScriptSet(child.pdispVal()).Call(u"SetValue", {VARIANT(u"changed")});
    EXPECT_EQ(client.GetChild(0)->GetValue(), u"changed");

    // The client's handle outlives the wrapper and the other way round.
    shared.Reset();
    child.Clear();
    EXPECT_EQ(PropertyOf(client, u"Status"), u"Error");
}

TEST(CoPropertySet, MovedDataLeavesTheClientEmpty) {
    CKXAxPropertySet client = SampleSet();
    // Taken before the move, since the client has nothing left to compare with afterwards.
    const CKXAxPropertySet expected = client;
    ComPtr<IKXPropertySet> moved;
    ASSERT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(client, moved.Receive()), S_OK);
    EXPECT_TRUE(testsupport::IsEmptySet(client));
    EXPECT_TRUE(testsupport::SameTree(*CKXCoPropertySet::GetDataFromCOM(moved.Get()), expected));
    EXPECT_EQ(ScriptSet(moved.Get()).Text(u"GetType"), u"Request");

    // A result goes back into the set that script passed in.
    ComPtr<IKXPropertySetScript> fromScript;
    ASSERT_EQ(CKXCoPropertySet::NewCOMPropertySetScript(fromScript.Receive()), S_OK);
    ComPtr<IKXPropertySet> typed;
    ASSERT_EQ(fromScript.As(&typed), S_OK);
    CKXAxPropertySet result = SampleSet();
    // typed and fromScript are two interfaces of one object, so what is moved in through the first
    // is read back through the second.
    ASSERT_EQ(CKXCoPropertySet::MoveDataIntoCOM(result, typed.Get()), S_OK);
    EXPECT_TRUE(testsupport::IsEmptySet(result));
    EXPECT_EQ(ScriptSet(fromScript.Get()).Text(u"GetProperty", {VARIANT(u"ID")}), u"7");

    // One child alone.
    CKXAxPropertySet parent = SampleSet();
    ComPtr<IKXPropertySet> child;
    // The only child is at 0, so 1 is the first index past the end. The refused call must leave
    // the parent as it was, because the next move still needs that child.
    EXPECT_EQ(CKXCoPropertySet::MoveChildIntoNewCOM(parent, 1, child.Receive()), E_INVALIDARG);
    EXPECT_FALSE(child);
    ASSERT_EQ(CKXCoPropertySet::MoveChildIntoNewCOM(parent, 0, child.Receive()), S_OK);
    // Moved and not copied: the child has left its parent.
    EXPECT_EQ(parent.GetChildCount(), 0);
    EXPECT_EQ(ScriptSet(child.Get()).Text(u"GetType"), u"ResultSet");

    CKXAxPropertySet other = SampleSet();
    // Neither refused call may take the child away, or the third would find nothing to move.
    EXPECT_EQ(CKXCoPropertySet::MoveChildDataIntoCOM(other, -1, typed.Get()), E_INVALIDARG);
    EXPECT_EQ(CKXCoPropertySet::MoveChildDataIntoCOM(other, 0, nullptr), E_INVALIDARG);
    ASSERT_EQ(CKXCoPropertySet::MoveChildDataIntoCOM(other, 0, typed.Get()), S_OK);
    EXPECT_EQ(other.GetChildCount(), 0);
    // This set held the sample's own data until now; the child's data has taken its place.
    EXPECT_EQ(ScriptSet(typed.Get()).Text(u"GetProperty", {VARIANT(u"Row")}), u"1");
}

TEST(CoPropertySet, ConstSetsRefuseEveryChange) {
    testsupport::AssertRecorder asserts;
    CKXAxPropertySet client = SampleSet();
    // Compared with the client after all the refusals, so a call that fails but still changes
    // something is found out.
    const CKXAxPropertySet before = client;
    ComPtr<IKXPropertySet> shared;
    ASSERT_EQ(CKXCoPropertySet::ShareConstDataWithNewCOM(client, shared.Receive()), S_OK);
    ScriptSet script(shared.Get());
    ComPtr<IKXPropertySet> other;
    ASSERT_EQ(CKXCoPropertySet::NewCOMPropertySet(other.Receive()), S_OK);
    // A real set to pass as argument. With anything else the calls could fail because of the
    // argument and not because the target is const.
    const VARIANT otherSet(static_cast<IDispatch*>(ScriptSet(other.Get()).Get()));

    struct Case {
        std::u16string_view method;
        std::vector<VARIANT> args;
    };
    const Case refusals[] = {
        {u"SetProperty", {VARIANT(u"Status"), VARIANT(u"x")}},
        {u"SetValue", {VARIANT(u"x")}},
        {u"SetType", {VARIANT(u"x")}},  // refused too, although the type is no data
        {u"RemoveProperty", {VARIANT(u"ID")}},
        {u"RemoveChild", {VARIANT(0)}},
        {u"AddChild", {otherSet}},
        {u"InsertChildAt", {otherSet, VARIANT(0)}},
        {u"Copy", {otherSet}},  // would empty the client's set
        {u"Reset", {}},
        {u"DecodeFromString", {VARIANT(u"@0*0*0*0*0*3*0*")}},
    };
    for (const Case& c : refusals) {
        // Emptied for each case, so an assertion from an earlier call cannot pass for a missing
        // one.
        asserts.Clear();
        VARIANT result;
        // Invoked directly, because ScriptSet::Call takes an initializer list and the arguments
        // here are in a vector.
        EXPECT_EQ(platform::InvokeByName(script.Get(), c.method, c.args, &result), E_FAIL)
            << platform::ToUtf8(c.method);
        EXPECT_TRUE(asserts.Saw("Cannot modify const property set  object")) << platform::ToUtf8(c.method);
    }
    EXPECT_TRUE(testsupport::SameTree(client, before));

    // Reading works, and the client's own changes show.
    client.SetProperty(u"Status", u"Error");
    // Const binds the wrapper and not the data: the client can still change the tree, and the
    // wrapper shows it.
    EXPECT_EQ(script.Text(u"GetProperty", {VARIANT(u"Status")}), u"Error");

    // A child of a const set is const as well.
    VARIANT child;
    ASSERT_EQ(script.Call(u"GetChild", {VARIANT(0)}, &child), S_OK);
    EXPECT_EQ(ScriptSet(child.pdispVal()).Call(u"SetProperty", {VARIANT(u"Row"), VARIANT(u"2")}), E_FAIL);
    EXPECT_EQ(PropertyOf(*client.GetChild(0), u"Row"), u"1");

    VARIANT_BOOL isConst = VARIANT_FALSE;
    // Asked through the typed interface, since script has no IsConst.
    EXPECT_EQ(shared->IsConst(&isConst), S_OK);
    EXPECT_EQ(isConst, VARIANT_TRUE);
    CKXAxPropertySet data = SampleSet();
    // A refused move must leave its source filled, so both properties are expected to be there
    // still.
    EXPECT_EQ(CKXCoPropertySet::MoveDataIntoCOM(data, shared.Get()), E_FAIL);
    EXPECT_EQ(data.GetPropertyCount(), 2);
}

TEST(CoPropertySet, ChildrenByIndexAndType) {
    testsupport::AssertRecorder asserts;
    CKXAxPropertySet client = SampleSet();
    ComPtr<IKXPropertySet> shared;
    ASSERT_EQ(CKXCoPropertySet::ShareDataWithNewCOM(client, shared.Receive()), S_OK);
    ScriptSet script(shared.Get());

    // One index on either side of the valid range, which is 0 alone.
    for (int32_t index : {-1, 1}) {
        asserts.Clear();
        VARIANT child(u"untouched");
        EXPECT_EQ(script.Call(u"GetChild", {VARIANT(index)}, &child), E_INVALIDARG) << index;
        EXPECT_TRUE(asserts.Saw("Invalid argument"));
        ComPtr<IKXPropertySet> typed;
        EXPECT_EQ(shared->GetChild(index, typed.Receive()), E_INVALIDARG);
        EXPECT_FALSE(typed);
    }

    VARIANT found;
    ASSERT_EQ(script.Call(u"GetChildByType", {VARIANT(u"ResultSet")}, &found), S_OK);
    ASSERT_EQ(found.vt(), VT_DISPATCH);
    EXPECT_EQ(ScriptSet(found.pdispVal()).Text(u"GetProperty", {VARIANT(u"Row")}), u"1");
    // No match is not an error: the status is S_OK and the result is a null object, so a caller
    // has to test the pointer.
    ASSERT_EQ(script.Call(u"GetChildByType", {VARIANT(u"resultset")}, &found), S_OK);  // exact type only
    EXPECT_EQ(found.vt(), VT_DISPATCH);
    EXPECT_EQ(found.pdispVal(), nullptr);

    // Inserting at the count appends; one past it does nothing.
    ComPtr<IKXPropertySet> extra;
    ASSERT_EQ(CKXCoPropertySet::NewCOMPropertySet(extra.Receive()), S_OK);
    const VARIANT extraSet(static_cast<IDispatch*>(ScriptSet(extra.Get()).Get()));
    VARIANT inserted;
    ASSERT_EQ(script.Call(u"InsertChildAt", {extraSet, VARIANT(1)}, &inserted), S_OK);
    EXPECT_EQ(inserted.boolVal(), VARIANT_TRUE);
    // The count has become 2, so 3 is one too far. The status is S_OK even so, and only the result
    // tells that nothing was inserted.
    ASSERT_EQ(script.Call(u"InsertChildAt", {extraSet, VARIANT(3)}, &inserted), S_OK);
    EXPECT_EQ(inserted.boolVal(), VARIANT_FALSE);
    EXPECT_EQ(client.GetChildCount(), 2);

    // A set may add a copy of itself.
    ASSERT_EQ(script.Call(u"AddChild", {VARIANT(script.Get())}, &inserted), S_OK);
    EXPECT_EQ(client.GetChildCount(), 3);
    // Two and not three: the copy holds the children that the set had before this call.
    EXPECT_EQ(client.GetChild(2)->GetChildCount(), 2);

    // EnumChildren walks the children and then answers a null set until restarted.
    ComPtr<IKXPropertySetInternalData> internal;
    ASSERT_EQ(shared.As(&internal), S_OK);
    // The downcast holds because this object was made by CKXCoPropertySet itself.
    CKXCoPropertySet* object = static_cast<CKXCoPropertySet*>(internal.Get());
    std::vector<std::u16string> types;
    ComPtr<IKXPropertySet> next;
    // first is true in the first round only and restarts the walk. The loop has to test the set as
    // well as the status, because the end is reported with S_OK too.
    for (bool first = true; SUCCEEDED(object->EnumChildren(first, next.Receive())) && next; first = false) {
        BSTR type;
        next->GetType(&type);
        types.push_back(type.Text());
    }
    // The child from the sample, the inserted set without a type, and the copy of the whole set.
    EXPECT_EQ(types, (std::vector<std::u16string>{u"ResultSet", u"", u"Request"}));
    EXPECT_EQ(object->EnumChildren(false, next.Receive()), S_OK);
    EXPECT_FALSE(next);
}

TEST(CoPropertySet, EnumeratesPropertiesByName) {
    ComPtr<IKXPropertySetScript> set;
    ASSERT_EQ(CKXCoPropertySet::NewCOMPropertySetScript(set.Receive()), S_OK);
    ScriptSet script(set.Get());
    // An empty name stands for "no more properties", here at the very start.
    EXPECT_EQ(script.Text(u"GetFirstProperty"), u"");

    CKXAxPropertySet* data = nullptr;
    ComPtr<IKXPropertySet> typed;
    ASSERT_EQ(set.As(&typed), S_OK);
    // Gives the data behind the wrapper, so properties can be changed while script's enumeration
    // is under way.
    ASSERT_EQ(CKXCoPropertySet::QueryInternalData(typed.Get(), &data), S_OK);
    data->SetProperty(u"Status", u"Completed");
    data->SetProperty(u"ID", u"7");
    data->SetProperty(u"Result", u"OK");

    // The map's order: Result, ID, Status.
    EXPECT_EQ(script.Text(u"GetFirstProperty"), u"Result");
    EXPECT_EQ(script.Text(u"GetNextProperty"), u"ID");
    // An insertion does not end the enumeration: it goes on after the remembered name.
    data->SetProperty(u"Extra", u"1");
    const std::vector<std::u16string> order = testsupport::PropertyNames(*data);
    // Where the new name lands in the map is not assumed: the expected name is whatever now
    // follows ID. The check below guards the dereference in case ID is last.
    const auto afterId = std::find(order.begin(), order.end(), u"ID") + 1;
    ASSERT_NE(afterId, order.end());
    EXPECT_EQ(script.Text(u"EnumProperties", {VARIANT(VARIANT_FALSE)}), *afterId);

    // Only VARIANT_TRUE restarts; another non-zero value goes on from the remembered name.
    BSTR name;
    ASSERT_EQ(set->EnumProperties(VARIANT_TRUE, &name), S_OK);
    EXPECT_EQ(name, u"Result");
    // VARIANT_TRUE is -1, so a 1 does not equal it, although C++ would take both as true.
    ASSERT_EQ(set->EnumProperties(static_cast<VARIANT_BOOL>(1), &name), S_OK);
    EXPECT_EQ(name, u"ID");

    // Removing the remembered property ends the enumeration.
    data->RemoveProperty(u"ID");
    EXPECT_EQ(script.Text(u"GetNextProperty"), u"");
    // Asked again to show that the end lasts and the enumeration does not start over by itself.
    EXPECT_EQ(script.Text(u"GetNextProperty"), u"");

    testsupport::AssertRecorder asserts;
    // The two null out-pointers get different codes, but each raises one assertion.
    EXPECT_EQ(set->GetPropertyCount(nullptr), E_INVALIDARG);
    EXPECT_EQ(set->GetType(nullptr), E_POINTER);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(CoPropertySet, TextFormsAndTheirErrors) {
    testsupport::AssertRecorder asserts;
    ComPtr<IKXPropertySet> set;
    ASSERT_EQ(CKXCoPropertySet::NewCOMPropertySet(set.Receive()), S_OK);
    ScriptSet script(set.Get());
    // Borrowed from the wrapper, which owns it; usable only while the wrapper is held.
    CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(set.Get());
    ASSERT_NE(data, nullptr);

    EXPECT_EQ(script.Text(u"EncodeAsString"), u"@0*0*0*0*0*3*0*");
    // Each name and value follows its length, so "1*76*Status" is the value "7" and then the name
    // "Status".
    const std::u16string encoded = u"@0*0*3*0*0*3*0*6*Result2*OK2*ID1*76*Status9*Completed";
    ASSERT_EQ(script.Call(u"DecodeFromString", {VARIANT(BSTR(encoded))}), S_OK);
    // ID comes first although the encoded text begins with Result: the query string has an order
    // of its own.
    EXPECT_EQ(script.Text(u"GetQueryString"), u"ID=7&Result=OK&Status=Completed");
    VARIANT count;
    ASSERT_EQ(script.Call(u"GetPropertyCount", {}, &count), S_OK);
    EXPECT_EQ(count.vt(), VT_I4);
    EXPECT_EQ(count.lVal(), 3);

    // The empty text changes nothing; bad text leaves the set empty.
    EXPECT_EQ(script.Call(u"DecodeFromString", {VARIANT(u"")}), E_INVALIDARG);
    EXPECT_EQ(data->GetPropertyCount(), 3);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(script.Call(u"DecodeFromString", {VARIANT(BSTR())}), E_INVALIDARG);
    EXPECT_EQ(asserts.count(), 1u);  // a null text is reported as well
    EXPECT_EQ(data->GetPropertyCount(), 3);
    // The text breaks off inside the first name: 6 characters are announced and 4 are there. The
    // earlier contents are gone as well, so a failed decode does not restore them.
    EXPECT_EQ(script.Call(u"DecodeFromString", {VARIANT(u"@0*0*3*0*0*3*0*6*Resu")}), E_FAIL);
    EXPECT_TRUE(testsupport::IsEmptySet(*data));

    // Wrong calls from script.
    EXPECT_EQ(script.Call(u"GetChild", {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(script.Call(u"GetChild", {VARIANT(u"first")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(script.Call(u"AddChild", {VARIANT(u"not a set")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(script.Call(u"IsConst", {}), DISP_E_UNKNOWNNAME);  // not on the script interface
}

TEST(CoPropertySet, CopyReplacesOrEmptiesTheSet) {
    testsupport::AssertRecorder asserts;
    CKXAxPropertySet client = SampleSet();
    ComPtr<IKXPropertySet> shared;
    ASSERT_EQ(CKXCoPropertySet::ShareDataWithNewCOM(client, shared.Receive()), S_OK);
    ComPtr<IKXPropertySetScript> script;
    ASSERT_EQ(shared.As(&script), S_OK);

    // The script form refuses a null set and changes nothing.
    VARIANT_BOOL copied = VARIANT_TRUE;
    // copied starts as true, so the false expected next must have been written by the refused
    // call.
    EXPECT_EQ(script->Copy(nullptr, &copied), E_INVALIDARG);
    EXPECT_EQ(copied, VARIANT_FALSE);
    EXPECT_EQ(client.GetPropertyCount(), 2);

    // The typed form takes anything that is not a set of this system as nothing to copy.
    EXPECT_EQ(shared->Copy(nullptr, &copied), E_NOINTERFACE);
    EXPECT_EQ(copied, VARIANT_FALSE);
    EXPECT_TRUE(testsupport::IsEmptySet(client));
    EXPECT_TRUE(asserts.Saw("Cannot query an interface"));

    CKXAxPropertySet source = SampleSet();
    ComPtr<IKXPropertySet> sourceSet;
    ASSERT_EQ(CKXCoPropertySet::ShareConstDataWithNewCOM(source, sourceSet.Receive()), S_OK);
    // A const source is allowed, since only the target is changed.
    ASSERT_EQ(shared->Copy(sourceSet.Get(), &copied), S_OK);
    EXPECT_EQ(copied, VARIANT_TRUE);
    EXPECT_TRUE(testsupport::SameTree(client, source));
    // With a shared node, a later change to one set would show in the other.
    EXPECT_FALSE(client.SharesNodeWith(source));  // a deep copy
}

TEST(CoPropertySet, StaticFunctionsReportBadPointers) {
    testsupport::AssertRecorder asserts;
    EXPECT_EQ(CKXCoPropertySet::GetDataFromCOM(nullptr), nullptr);
    EXPECT_TRUE(asserts.Saw("Invalid interface pointer"));
    EXPECT_EQ(CKXCoPropertySet::AttachDataToNewCOM(nullptr, std::make_unique<CKXAxPropertySet>(), false),
              E_POINTER);
    ComPtr<IKXPropertySet> set;
    EXPECT_EQ(CKXCoPropertySet::AttachDataToNewCOM(set.Receive(), nullptr, false), E_POINTER);
    EXPECT_TRUE(asserts.Saw("Pointer is invalid"));
    CKXAxPropertySet data;
    // Which code a null pointer gets depends on the function: E_INVALIDARG here, E_POINTER from
    // AttachDataToNewCOM, E_NOINTERFACE from QueryInternalData.
    EXPECT_EQ(CKXCoPropertySet::MoveDataIntoCOM(data, nullptr), E_INVALIDARG);
    CKXAxPropertySet* internal = nullptr;
    EXPECT_EQ(CKXCoPropertySet::QueryInternalData(nullptr, &internal), E_NOINTERFACE);

    // The property helper of CKXAxUtil reads through the COM form.
    CKXAxPropertySet client = SampleSet();
    ASSERT_EQ(CKXCoPropertySet::ShareConstDataWithNewCOM(client, set.Receive()), S_OK);
    std::u16string value = u"stale";
    EXPECT_EQ(CKXAxUtil::GetPropertyFromCOM(set.Get(), u"Status", value), S_OK);
    EXPECT_EQ(value, u"Completed");
    // A missing property is no error. The text is emptied, so the value of the previous call
    // cannot be mistaken for an answer.
    EXPECT_EQ(CKXAxUtil::GetPropertyFromCOM(set.Get(), u"Missing", value), S_OK);
    EXPECT_EQ(value, u"");
    // Filled again to show that the helper empties the text on failure too.
    value = u"stale";
    EXPECT_EQ(CKXAxUtil::GetPropertyFromCOM(nullptr, u"Status", value), E_FAIL);
    EXPECT_EQ(value, u"");
}

}  // namespace
