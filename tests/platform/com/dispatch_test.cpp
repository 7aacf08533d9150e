/*
 * Drives the sample object through IDispatch as a script would, by name and by id, and checks the
 * results and error codes that come back. A call goes from the name to a dispid, from there to a
 * table entry that fits the flags, through the conversion of its arguments, and then to the C++
 * method, whose trailing out parameter becomes the result. One test builds a table of its own to
 * try unusual ids. The last one covers ScriptObject, whose members are set at run time and whose
 * names match by exact case.
 */
#include "platform/com/dispatch_table.h"

#include <gtest/gtest.h>

#include "platform/com/dispatch_call.h"
#include "platform/com/script_object.h"
#include "sample_object.h"

namespace platform {
namespace {

using sample::ISampleScript;
using sample::Sample;

// Gives each test a new Sample, so a Label written by one test is not seen by another.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComPtr<Sample> object;
        ASSERT_EQ(CreateComObject(&object), S_OK);
        // The local pointer goes at the end of SetUp. The reference taken here is what keeps the
        // sample alive for the test.
        ASSERT_EQ(object.As(&dispatch_), S_OK);
    }

    ComPtr<IDispatch> dispatch_;
};

TEST_F(DispatchTest, InvokesByNameWithTypedResults) {
    VARIANT result;
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"GetName", {}, &result), S_OK);
    EXPECT_EQ(result.vt(), VT_BSTR);
    EXPECT_EQ(result.bstrVal(), u"Sample");

    // Add takes two 32-bit integers. The text \" 40 \" is converted with its spaces ignored, and 2
    // + 40 gives 42.
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"add", {VARIANT(2), VARIANT(u" 40 ")}, &result), S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.lVal(), 42);  // names match in any case; the text argument was converted

    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"IsEven", {VARIANT(7)}, &result), S_OK);
    EXPECT_EQ(result.vt(), VT_BOOL);
    EXPECT_EQ(result.boolVal(), VARIANT_FALSE);
    // The double 8.0 becomes the integer 8 before IsEven sees it.
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"ISEVEN", {VARIANT(8.0)}, &result), S_OK);
    EXPECT_EQ(result.boolVal(), VARIANT_TRUE);
}

TEST_F(DispatchTest, InvokesByDispidAsScriptCallsMethods) {
    VARIANT result;
    // Neither argument has the parameter's own type: a 16-bit and an unsigned 32-bit value are
    // both converted to int32_t, and 1 + 2 gives 3.
    const VARIANT args[] = {VARIANT(int16_t{1}), VARIANT(uint32_t{2})};
    // Script cannot tell a method call from reading a property, so it sends both flags. A member
    // that fits either one is enough.
    ASSERT_EQ(InvokeById(dispatch_.Get(), 0x2, args, &result, DISPATCH_METHOD | DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(result.lVal(), 3);
    DISPID dispid = 0;
    EXPECT_EQ(GetDispId(dispatch_.Get(), u"describe", &dispid), S_OK);
    EXPECT_EQ(dispid, 0x4);
}

TEST_F(DispatchTest, ReportsCallsThatDoNotFit) {
    // One call by name and the code it must return. what is printed when the check fails.
    struct Case {
        const char* what;
        std::u16string_view name;
        std::vector<VARIANT> args;
        uint16_t flags;
        HRESULT expected;
    };
    // The number 70000 does not fit the int16_t count of Describe. Dispatch reports this as a type
    // mismatch, although VariantChangeType itself answers overflow for such a value. Label exists
    // only as a property and GetName only as a method, so the wrong flag finds no member even
    // though the name is known.
    const Case cases[] = {
        {"unknown name", u"Subtract", {}, DISPATCH_METHOD, DISP_E_UNKNOWNNAME},
        {"too few arguments", u"Add", {VARIANT(1)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"too many arguments", u"IsEven", {VARIANT(1), VARIANT(2)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"text that is no number",
         u"Add",
         {VARIANT(1), VARIANT(u"two")},
         DISPATCH_METHOD,
         DISP_E_TYPEMISMATCH},
        {"null for a number", u"IsEven", {VARIANT::Null()}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH},
        {"number out of range",
         u"Describe",
         {VARIANT(u"x"), VARIANT(), VARIANT(70000)},
         DISPATCH_METHOD,
         DISP_E_TYPEMISMATCH},
        {"text for an object", u"Adopt", {VARIANT(u"me")}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH},
        {"a method read as a property", u"GetName", {}, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND},
        {"a property called as a method only", u"Label", {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
        {"the member's own failure", u"Fail", {}, DISPATCH_METHOD, E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        VARIANT result(u"untouched");
        EXPECT_EQ(InvokeByName(dispatch_.Get(), c.name, c.args, &result, c.flags), c.expected) << c.what;
    }

    VARIANT result;
    // By id there is no name to look up, so an id outside the table gives member not found rather
    // than unknown name.
    EXPECT_EQ(InvokeById(dispatch_.Get(), 0x99, {}, &result), DISP_E_MEMBERNOTFOUND);
    VARIANT argument(1);
    // The id is that of IsEven and one integer is what it takes, so the named argument is the only
    // reason left to refuse the call.
    const DISPID named[] = {0};
    DISPPARAMS params{std::span<VARIANT>(&argument, 1), named};
    EXPECT_EQ(dispatch_->Invoke(0x3, DISPATCH_METHOD, params, &result), DISP_E_NONAMEDARGS);
}

// Members are found by any dispid a table gives them: small ones, zero, negative ones and large ones, and
// an id between two of them is no member.
TEST_F(DispatchTest, FindsMembersByAnyDispid) {
    using I = ISampleScript;
    // The ids differ from those in ISampleScript::TypeInfo, but the methods are the same, so the
    // table can be run against the fixture's sample. Both Label entries share 0x3 and are told
    // apart by the flags.
    const DispatchTable table{
        Method<&I::GetName>(u"GetName", DISPID_NEWENUM),
        Method<&I::GetSelf>(u"GetSelf", DISPID_VALUE),
        PropGet<&I::get_Label>(u"Label", 0x3),
        PropPut<&I::put_Label>(u"Label", 0x3),
        Method<&I::Fail>(u"Fail", 0x4000),
        Method<&I::IsEven>(u"IsEven", 0x60020000),
    };
    // IsEven is called without arguments on purpose: a wrong parameter count proves that the
    // member was found. The ids that must fail lie next to or between real ones. For example, -1
    // falls between DISPID_NEWENUM, which is -4, and DISPID_VALUE, which is 0.
    const struct {
        DISPID dispid;
        uint16_t flags;
        HRESULT expected;
        VARTYPE result;
    } cases[] = {
        {DISPID_NEWENUM, DISPATCH_METHOD, S_OK, VT_BSTR},
        {DISPID_VALUE, DISPATCH_METHOD, S_OK, VT_DISPATCH},
        {0x3, DISPATCH_PROPERTYGET, S_OK, VT_BSTR},
        {0x4000, DISPATCH_METHOD, E_ACCESSDENIED, VT_EMPTY},  // the member's own answer
        {0x60020000, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, VT_EMPTY},
        {0x2, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, VT_EMPTY},
        {0x5, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, VT_EMPTY},
        {0x3FFF, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, VT_EMPTY},
        {-1, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, VT_EMPTY},
        {0x60020001, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, VT_EMPTY},
    };
    for (const auto& c : cases) {
        // A new VARIANT is empty, so VT_EMPTY after a failure shows that nothing was written to
        // it.
        VARIANT result;
        DISPPARAMS none{};
        EXPECT_EQ(table.Invoke(dispatch_.Get(), c.dispid, c.flags, none, &result), c.expected) << c.dispid;
        EXPECT_EQ(result.vt(), c.result) << c.dispid;
    }
}

TEST_F(DispatchTest, LeftOutOptionalArgumentsArriveAsMissingOrZero) {
    VARIANT result;
    // The table lets the last two arguments be left out. extra then arrives as the missing marker
    // and count as 0.
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"Describe", {VARIANT(u"a")}, &result), S_OK);
    EXPECT_EQ(result.bstrVal(), u"a missing 0");
    // An int is stored as VT_I4, whose number is 3, hence vt3.
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"Describe", {VARIANT(u"b"), VARIANT(5)}, &result), S_OK);
    EXPECT_EQ(result.bstrVal(), u"b vt3 0");
    // Script's way of skipping an argument in the middle: the missing marker itself.
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"Describe", {VARIANT(u"c"), VARIANT::Missing(), VARIANT(u"7")},
                           &result),
              S_OK);
    EXPECT_EQ(result.bstrVal(), u"c missing 7");
    // A null BSTR stays null on its way through dispatch and does not turn into empty text, which
    // Describe would print as nothing.
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"Describe", {VARIANT(BSTR())}, &result), S_OK);
    EXPECT_EQ(result.bstrVal(), u"(null) missing 0");
}

TEST_F(DispatchTest, PassesObjectsBothWays) {
    VARIANT self;
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"GetSelf", {}, &self), S_OK);
    ASSERT_EQ(self.vt(), VT_DISPATCH);
    // ISampleScript derives from IDispatch, so the pointer GetSelf returned and the one the
    // fixture queried for are the same address.
    EXPECT_EQ(self.pdispVal(), dispatch_.Get());

    VARIANT same;
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"Adopt", {self}, &same), S_OK);
    EXPECT_EQ(same.boolVal(), VARIANT_TRUE);
    // Null is accepted for an object parameter and arrives as a null pointer, which is not the
    // sample. For a number parameter it is a type mismatch.
    ASSERT_EQ(InvokeByName(dispatch_.Get(), u"Adopt", {VARIANT::Null()}, &same), S_OK);
    EXPECT_EQ(same.boolVal(), VARIANT_FALSE);

    // An object of another kind is not the interface the parameter asks for.
    ComPtr<ScriptObject> foreign = ScriptObject::Create();
    // The foreign object has IDispatch but not ISampleScript. The call must fail before Adopt
    // runs, since a pointer merely cast to the parameter's type would be wrong.
    EXPECT_EQ(
        InvokeByName(dispatch_.Get(), u"Adopt", {VARIANT(static_cast<IDispatch*>(foreign.Get()))}, &same),
        DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, ReadsAndWritesProperties) {
    // put_Label takes text, so the number 12 is converted on the way in and reads back as \"12\".
    EXPECT_EQ(PutPropertyByName(dispatch_.Get(), u"Label", VARIANT(12)), S_OK);
    VARIANT label;
    ASSERT_EQ(GetPropertyByName(dispatch_.Get(), u"label", &label), S_OK);
    EXPECT_EQ(label.vt(), VT_BSTR);
    EXPECT_EQ(label.bstrVal(), u"12");
}

TEST(ScriptObject, StandsInForAPageScriptObject) {
    ComPtr<ScriptObject> shadow = ScriptObject::Create();
    shadow->Set(u"title", VARIANT(u"Accounts"));
    std::vector<std::u16string> calls;
    // The function writes to calls by reference, so it must not be run after calls has gone.
    // result may be null when the caller wants no answer.
    shadow->SetFunction(u"OnPreInvokeMethod", [&](std::span<VARIANT> args, VARIANT* result) {
        calls.push_back(args[0].bstrVal().Text());
        if (result) *result = VARIANT(u"CancelOperation");
        return S_OK;
    });
    shadow->SetFunction(u"Confirm", [](std::span<VARIANT> args, VARIANT*) {
        *args[0].pboolVal() = VARIANT_TRUE;  // writes through the caller's by-reference flag
        return S_OK;
    });

    VARIANT answer;
    ASSERT_EQ(InvokeByName(shadow.Get(), u"OnPreInvokeMethod", {VARIANT(u"NewRecord")}, &answer), S_OK);
    EXPECT_EQ(answer.bstrVal(), u"CancelOperation");
    EXPECT_EQ(calls, std::vector<std::u16string>{u"NewRecord"});

    VARIANT_BOOL confirmed = VARIANT_FALSE;
    // The VARIANT carries the address of confirmed, so the function changes this local variable
    // itself. It must stay alive during the call.
    ASSERT_EQ(InvokeByName(shadow.Get(), u"Confirm", {VARIANT::ByRef(&confirmed)}), S_OK);
    EXPECT_EQ(confirmed, VARIANT_TRUE);

    VARIANT title;
    ASSERT_EQ(GetPropertyByName(shadow.Get(), u"title", &title), S_OK);
    EXPECT_EQ(title.bstrVal(), u"Accounts");
    // Script names keep their case.
    EXPECT_EQ(GetPropertyByName(shadow.Get(), u"Title", &title), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(InvokeByName(shadow.Get(), u"NoSuchMethod", {}), DISP_E_UNKNOWNNAME);
    // A script property takes on the type of what is put into it, so the text becomes a number
    // here. Label on the sample would have turned it into text.
    EXPECT_EQ(PutPropertyByName(shadow.Get(), u"title", VARIANT(3)), S_OK);
    EXPECT_EQ(shadow->Get(u"title").lVal(), 3);
}

}  // namespace
}  // namespace platform
