/*
 * Checks the ambient-properties COM object through its creation function: the value its dispatch
 * interface returns for the download control, and its answer to a null out pointer.
 */
#include "fieldctrl/cortcambientprop.h"

#include <gtest/gtest.h>

#include "foundation/typelib/classids.h"
#include "platform/com/dispatch.h"
#include "support/assert_recorder.h"

namespace {

TEST(RTCAmbientProperties, TheDownloadControlAllowsPicturesAndNoActiveContent) {
    platform::ComPtr<IDispatch> ambient;
    ASSERT_EQ(
        CKXCoRTCAmbientProp::CreateInstance(IDispatch::kIid, reinterpret_cast<void**>(ambient.Receive())),
        S_OK);
    // A property get takes no arguments, so the parameter block stays empty.
    DISPPARAMS none;
    VARIANT result;
    ASSERT_EQ(
        ambient->Invoke(IKXRTCAmbientProp::DISPID_AMBIENT_DLCONTROL, DISPATCH_PROPERTYGET, none, &result),
        S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.lVal(), 1968);
    uint32_t count = 0;
    EXPECT_EQ(ambient->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

TEST(RTCAmbientProperties, ANullOutPointerIsRefused) {
    // Must exist before the call, as it counts the one assertion that goes with E_POINTER.
    testsupport::AssertRecorder asserts;
    platform::ComPtr<IKXRTCAmbientProp> ambient;
    CKXCoRTCAmbientProp::CreateInstance(IKXRTCAmbientProp::kIid, reinterpret_cast<void**>(ambient.Receive()));
    EXPECT_EQ(ambient->get_AmbientDLControl(nullptr), E_POINTER);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
