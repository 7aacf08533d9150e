// Every class of the object map that outside code may create is served by the module's class factory as a
// working object (that the demo session reaches each of them, demo_test.cpp checks). The check has no
// exception list: a class that only the framework creates says so in its own row of the map.
#include <string>

#include "foundation/typelib/ikxapp.h"
#include "module/kxmodule.h"
#include "module/objectmap.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

std::string Name(const ObjectMapEntry& entry) { return platform::ToUtf8(entry.className); }

TEST(Reachability, EveryCreatableClassOfTheObjectMapIsServedAsAWorkingObject) {
    testsupport::AssertRecorder asserts;
    asserts.environment().Set(u"XDG_CACHE_HOME", platform::FromUtf8((asserts.folder() / "cache").string()));
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend(backend);
    for (const ObjectMapEntry& entry : KarvelObjectMap()) {
        SCOPED_TRACE(Name(entry));
        platform::ComPtr<IClassFactory> factory;
        const HRESULT served =
            DllGetClassObject(entry.clsid, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive()));
        if (entry.creation == Creation::FrameworkOnly) {
            EXPECT_EQ(served, CLASS_E_CLASSNOTAVAILABLE);
            continue;
        }
        ASSERT_NE(entry.create, nullptr) << "a creatable class without a creator";
        ASSERT_EQ(served, S_OK);
        ASSERT_NE(entry.primaryInterface, nullptr);

        platform::ComPtr<IUnknown> object;
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IUnknown::kIid, reinterpret_cast<void**>(object.Receive())),
            S_OK);
        platform::ComPtr<IUnknown> primary;
        ASSERT_EQ(
            object->QueryInterface(*entry.primaryInterface, reinterpret_cast<void**>(primary.Receive())),
            S_OK);
        // One object behind every interface: the primary one leads back to the same identity.
        platform::ComPtr<IUnknown> identity;
        ASSERT_EQ(primary->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(identity.Receive())),
                  S_OK);
        EXPECT_EQ(identity.Get(), object.Get());
        // A class that script reaches through a dispatch interface describes itself.
        platform::ComPtr<IDispatch> dispatch;
        if (SUCCEEDED(
                object->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(dispatch.Receive())))) {
            uint32_t typeInfoCount = 0;
            EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfoCount), S_OK);
        }
        // The page unloads the application it made; every other object goes with its last reference.
        platform::ComPtr<IKXAppScript> application;
        if (SUCCEEDED(object->QueryInterface(IKXAppScript::kIid,
                                             reinterpret_cast<void**>(application.Receive())))) {
            EXPECT_EQ(application->OnUnload(VARIANT_FALSE), S_OK);
        }
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "an object made by the walk outlives its last reference";
}

}  // namespace
}  // namespace acceptance
