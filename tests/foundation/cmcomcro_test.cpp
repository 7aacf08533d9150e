/*
 * Checks the argument macros that open an interface method: a null client ends the method with
 * OLE_E_CANT_BINDTOSOURCE, a null out-pointer with E_POINTER, and both raise an assertion. Two
 * small functions use the macros as a real method would, while an AssertRecorder counts what they
 * raise. The client is checked first, and out values are cleared before the work begins.
 */
#include "foundation/cmcomcro.h"

#include <gtest/gtest.h>

#include "assert_recorder.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace {

struct ClientObject {
    std::u16string name = u"Account List Applet";
};

// A face method as every face writes one: one line of checks, then the work.
HRESULT GetName(const ClientObject* client, BSTR* name) {
    KX_CHECK_SCOPE_AND_OUT(client, name);
    *name = BSTR(client->name);
    return S_OK;
}

HRESULT GetFlagAndCount(const ClientObject* client, VARIANT_BOOL* flag, int32_t* count, VARIANT* extra) {
    KX_CHECK_SCOPE(client);
    KX_CHECK_OUT(flag);
    KX_CHECK_OUT(count);
    KX_CHECK_OUT(extra);
    return S_OK;
}

TEST(ComArgumentChecks, ADetachedFaceIsOutOfScopeBeforeAnythingElse) {
    testsupport::AssertRecorder asserts;
    BSTR name(u"stale");
    EXPECT_EQ(GetName(nullptr, &name), OLE_E_CANT_BINDTOSOURCE);
    EXPECT_EQ(name, u"stale");  // the guard writes no out-parameter
    // Both arguments are bad, and the client's error wins.
    EXPECT_EQ(GetName(nullptr, nullptr), OLE_E_CANT_BINDTOSOURCE);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_TRUE(asserts.SawFrom("foundation/cmcomcro.h", "Wrapper object is out of scope\n"));
}

TEST(ComArgumentChecks, ANullOutPointerIsReportedFromTheSharedHeader) {
    testsupport::AssertRecorder asserts;
    const ClientObject client;
    EXPECT_EQ(GetName(&client, nullptr), E_POINTER);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(asserts.SawFrom("foundation/cmcomcro.h"));

    BSTR name;
    EXPECT_EQ(GetName(&client, &name), S_OK);
    EXPECT_EQ(name, u"Account List Applet");
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ComArgumentChecks, ClearsOutValuesFirst) {
    const ClientObject client;
    VARIANT_BOOL flag = VARIANT_TRUE;
    int32_t count = 7;
    VARIANT extra(u"old");
    EXPECT_EQ(GetFlagAndCount(&client, &flag, &count, &extra), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(extra.vt(), VT_EMPTY);

    // A made-up address that must not be followed: the check overwrites the old pointer without
    // releasing it.
    IUnknown* object = reinterpret_cast<IUnknown*>(0x10);
    EXPECT_EQ(KXCheckOutPointer(&object), S_OK);
    EXPECT_EQ(object, nullptr);
}

}  // namespace
