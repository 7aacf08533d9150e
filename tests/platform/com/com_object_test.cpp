/*
 * Exercises the COM object base, its smart pointer, the class registry and the per-thread
 * initialisation count, mostly through the sample object. Reference counts are read by probing:
 * AddRef returns the new count and the Release after it takes the probe back. Destruction is seen
 * through a Lifecycle or a plain counter that outlives the object, so it can still be read once
 * the object has gone. The module lock count does not belong to one object, so the tests compare
 * it with the value they read at their start.
 */
#include "platform/com/com_object.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/apartment.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "sample_object.h"

namespace platform {
namespace {

using sample::ISample;
using sample::ISampleInternal;
using sample::ISampleScript;
using sample::Lifecycle;
using sample::Sample;

// The local pointer gives its reference back on return, so the result owns nothing. It is fit for
// comparing addresses while the caller still holds the object.
IUnknown* Identity(IUnknown* object) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(QueryInterfaceTo(object, &unknown), S_OK);
    return unknown.Get();
}

TEST(ComObject, AnswersQueriesInItsInterfaceOrder) {
    ComPtr<Sample> object;
    ASSERT_EQ(CreateComObject(&object), S_OK);

    ComPtr<ISampleScript> script;
    ComPtr<ISampleInternal> internal;
    ComPtr<ISample> custom;
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(object.As(&script), S_OK);
    EXPECT_EQ(object.As(&internal), S_OK);
    EXPECT_EQ(object.As(&custom), S_OK);
    EXPECT_EQ(object.As(&dispatch), S_OK);

    // IDispatch is the script interface, the first in the list whose chain contains it.
    EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(script.Get()));
    // Every interface leads back to one identity: the first interface's IUnknown.
    IUnknown* identity = object->GetUnknown();
    EXPECT_EQ(identity, static_cast<IUnknown*>(script.Get()));
    // The object has several bases that derive from IUnknown, so a plain cast may give a different
    // address for each face. Only a query for IUnknown has to lead to the same one.
    for (IUnknown* face : {static_cast<IUnknown*>(script.Get()), static_cast<IUnknown*>(internal.Get()),
                           static_cast<IUnknown*>(custom.Get()), static_cast<IUnknown*>(dispatch.Get())}) {
        EXPECT_EQ(Identity(face), identity);
    }

    // Both interfaces have a GetName; each pointer reaches the one implementation.
    BSTR name;
    EXPECT_EQ(custom->GetName(&name), S_OK);
    EXPECT_EQ(name, u"Sample");
    int32_t secret = 0;
    EXPECT_EQ(internal->GetSecret(&secret), S_OK);
    EXPECT_EQ(secret, 42);
}

TEST(ComObject, RefusesUnknownInterfacesWithANullPointer) {
    ComPtr<Sample> object;
    ASSERT_EQ(CreateComObject(&object), S_OK);
    // Starts as a non-null value, so that the check below can tell that the failed query wrote
    // null.
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(MakeGuid("{00000000-0000-0000-0000-0000000000AA}"), &raw),
              E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    // IUnknown is an interface the object has, so the refusal can only come from the missing out
    // pointer.
    EXPECT_EQ(object->QueryInterface(IUnknown::kIid, nullptr), E_POINTER);
}

TEST(ComObject, CountsReferencesAndHoldsTheModuleLock) {
    const int32_t locksBefore = ModuleLockCount();
    Lifecycle lifecycle;
    {
        ComPtr<Sample> object;
        ASSERT_EQ(CreateComObject(&object, &lifecycle), S_OK);
        EXPECT_EQ(ModuleLockCount(), locksBefore + 1);

        // One reference is held by object, so the probe makes 2 and its Release goes back to 1.
        EXPECT_EQ(object->AddRef(), 2u);
        EXPECT_EQ(object->Release(), 1u);
        ComPtr<ISample> custom;
        ASSERT_EQ(object.As(&custom), S_OK);  // a query adds a reference
        // object and custom hold one reference each, and the probe is the third.
        EXPECT_EQ(object->AddRef(), 3u);
        EXPECT_EQ(object->Release(), 2u);
        custom.Reset();
        // Resetting custom leaves the reference in object, so nothing is destroyed before the
        // scope ends.
        EXPECT_EQ(lifecycle.destructions, 0);
    }
    EXPECT_EQ(lifecycle.finalReleases, 1);
    EXPECT_EQ(lifecycle.destructions, 1);
    EXPECT_EQ(ModuleLockCount(), locksBefore);
}

TEST(ComObject, AFailedFinalConstructLeavesNothingBehind) {
    const int32_t locksBefore = ModuleLockCount();
    Lifecycle lifecycle;
    ComPtr<Sample> object;
    // The last argument is what Sample returns from FinalConstruct. By then the C++ object exists,
    // so its destructor runs, but FinalRelease does not, because construction never finished.
    EXPECT_EQ(CreateComObject(&object, &lifecycle, E_ACCESSDENIED), E_ACCESSDENIED);
    EXPECT_FALSE(object);
    EXPECT_EQ(lifecycle.destructions, 1);
    EXPECT_EQ(lifecycle.finalReleases, 0);
    EXPECT_EQ(ModuleLockCount(), locksBefore);
}

// An object whose going makes a call that holds it, as a control does that closes its popups as it goes.
struct IPing : Interface<IUnknown, "{5D0B3C61-2F7A-4E8B-9C14-A8E6F20B7D39}"> {
    virtual void Ping() = 0;
};

// Takes a hold on itself in both places that run at its end, so a release that started destruction
// again whenever a hold ended would show as a second destructor run.
class HeldWhileGoing final : public ComObject<HeldWhileGoing, IPing> {
public:
    // The counter belongs to the caller and must outlive the object, since the destructor writes
    // to it.
    explicit HeldWhileGoing(int* destroyed) : destroyed_(destroyed) {}
    void Ping() override { ++pings; }
    int pings = 0;

protected:
    void FinalRelease() override {
        const CallHold hold(this);
        Ping();
    }
    // The count goes up while the hold is still in place. A second run caused by letting go of the
    // hold would make it 2.
    ~HeldWhileGoing() override {
        const CallHold hold(this);
        Ping();
        ++*destroyed_;
    }

private:
    int* destroyed_;
};

TEST(ComObject, AHoldTakenWhileTheObjectGoesDoesNotEndItAgain) {
    int destroyed = 0;
    {
        ComPtr<HeldWhileGoing> object;
        ASSERT_EQ(CreateComObject(&object, &destroyed), S_OK);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ComPtr, HandsOwnershipOverExplicitly) {
    Lifecycle lifecycle;
    ComPtr<Sample> owner;
    ASSERT_EQ(CreateComObject(&owner, &lifecycle), S_OK);

    // Receive: the callee's new reference lands in an empty pointer.
    ComPtr<ISampleScript> self;
    ASSERT_EQ(owner->GetSelf(self.Receive()), S_OK);
    // owner and self hold one reference each, so the probe makes 3. The same count after Detach
    // and Attach shows that neither changed it.
    EXPECT_EQ(owner->AddRef(), 3u);
    owner->Release();

    // Detach and Attach move the reference without counting.
    ISampleScript* raw = self.Detach();
    EXPECT_FALSE(self);
    self.Attach(raw);
    EXPECT_EQ(owner->AddRef(), 3u);
    owner->Release();

    // CopyTo hands out a reference of its own.
    ISampleScript* copy = nullptr;
    EXPECT_EQ(self.CopyTo(&copy), S_OK);
    // With copy there are three references. Releasing it leaves the two in owner and self.
    EXPECT_EQ(copy->Release(), 2u);

    self.Reset();
    owner.Reset();
    EXPECT_EQ(lifecycle.destructions, 1);
}

TEST(ClassRegistry, CreatesByClsidAndFindsProgIds) {
    constexpr CLSID kClsid = MakeGuid("{4D2E3F40-5A6B-4C7D-8E9F-A0B1C2D3E4F5}");
    // The factory's own pointer keeps the object alive while QueryInterface adds the caller's
    // reference. On return only the caller's is left, and if the query fails the object goes with
    // the local pointer.
    ScopedClassRegistration registration(kClsid, u"Karvel.Sample.1", [](const IID& iid, void** object) {
        ComPtr<Sample> sample;
        const HRESULT hr = CreateComObject(&sample);
        return FAILED(hr) ? hr : sample->QueryInterface(iid, object);
    });

    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"Karvel.Sample.1", &found), S_OK);
    EXPECT_EQ(found, kClsid);
    EXPECT_EQ(CLSIDFromProgID(u"karvel.sample", &found), S_OK);  // version-independent, any case
    EXPECT_EQ(found, kClsid);
    EXPECT_EQ(CLSIDFromProgID(u"Karvel.Other.1", &found), CO_E_CLASSSTRING);

    void* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(kClsid, ISample::kIid, &raw), S_OK);
    ComPtr<ISample> created;
    // CoCreateInstance already handed over a reference. Attach takes it without adding another,
    // which would never be released.
    created.Attach(static_cast<ISample*>(raw));
    BSTR name;
    EXPECT_EQ(created->GetName(&name), S_OK);
    EXPECT_EQ(name, u"Sample");

    // raw still holds the earlier address, so the null check below shows that the failed call
    // overwrote it. Its reference already belongs to created.
    EXPECT_EQ(CoCreateInstance(MakeGuid("{5D2E3F40-5A6B-4C7D-8E9F-A0B1C2D3E4F5}"), ISample::kIid, &raw),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(raw, nullptr);
}

TEST(Apartment, CountsInitialisationPerThread) {
    // Relies on this thread starting at zero: a test that ran earlier and left a CoInitialize
    // unmatched would break it.
    EXPECT_EQ(ComInitializeCount(), 0);
    EXPECT_EQ(CoInitialize(), S_OK);
    // S_FALSE is a success code that still counts, so this call needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(), S_FALSE);
    // The new thread starts at 0 although this one stands at 2, and its own pair of calls leaves
    // the 2 alone.
    std::thread other([] {
        EXPECT_EQ(ComInitializeCount(), 0);
        EXPECT_EQ(CoInitialize(), S_OK);
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(ComInitializeCount(), 2);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // unmatched: stays at zero
    EXPECT_EQ(ComInitializeCount(), 0);
}

}  // namespace
}  // namespace platform
