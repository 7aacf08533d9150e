/*
 * Checks a COM class factory made from a creation function: what it creates, what it refuses, and
 * how it affects the module's lock count. That count is shared by the whole module, so tests
 * compare it with a value taken at their start.
 */
#include "platform/com/class_factory.h"

#include <gtest/gtest.h>

#include "sample_object.h"

namespace platform {
namespace {

using sample::ISample;
using sample::Sample;

TEST(ClassFactory, CreatesInstancesAndHoldsNoModuleLockOfItsOwn) {
    const int32_t locksBefore = ModuleLockCount();
    ComPtr<IClassFactory> factory = ClassFactory::Create(&CreateInstance<Sample>);
    ASSERT_TRUE(factory);
    EXPECT_EQ(ModuleLockCount(), locksBefore);

    ComPtr<ISample> instance;
    ASSERT_EQ(factory->CreateInstance(nullptr, ISample::kIid, reinterpret_cast<void**>(instance.Receive())),
              S_OK);
    BSTR name;
    EXPECT_EQ(instance->GetName(&name), S_OK);
    EXPECT_EQ(name, u"Sample");
    // The one added lock belongs to the live instance, and goes when its last reference is
    // released below.
    EXPECT_EQ(ModuleLockCount(), locksBefore + 1);
    instance.Reset();
    EXPECT_EQ(ModuleLockCount(), locksBefore);

    // Asking the factory for its own interface returns the same pointer.
    ComPtr<IClassFactory> same;
    EXPECT_EQ(factory.As(&same), S_OK);
    EXPECT_EQ(same.Get(), factory.Get());
}

TEST(ClassFactory, RefusesAggregationAndUnknownInterfaces) {
    ComPtr<IClassFactory> factory = ClassFactory::Create(&CreateInstance<Sample>);
    ComPtr<Sample> outer;
    ASSERT_EQ(CreateComObject(&outer), S_OK);
    // A non-null start value shows that the refused call itself clears the output pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer->GetUnknown(), IUnknown::kIid, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, MakeGuid("{00000000-0000-0000-0000-0000000000AB}"), &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::kIid, nullptr), E_POINTER);
}

TEST(ClassFactory, ServerLocksKeepTheModuleLoaded) {
    const int32_t locksBefore = ModuleLockCount();
    ComPtr<IClassFactory> factory = ClassFactory::Create(&CreateInstance<Sample>);
    // Each lock needs its matching unlock, or the count would stay raised for later tests.
    EXPECT_EQ(factory->LockServer(true), S_OK);
    EXPECT_EQ(ModuleLockCount(), locksBefore + 1);
    EXPECT_EQ(factory->LockServer(false), S_OK);
    EXPECT_EQ(ModuleLockCount(), locksBefore);
}

}  // namespace
}  // namespace platform
