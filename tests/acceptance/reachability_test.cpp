// Nothing the module offers lies out of a user's reach: every class of the object map that outside code
// may create is served by the module's class factory as a working object, and every window class the
// process registers has windows made of it while the demo session plays. Neither check has an exception
// list: a class that only the framework creates says so in its own row of the map.
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/typelib/ikxapp.h"
#include "module/kxmodule.h"
#include "module/objectmap.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch.h"
#include "platform/ui/window.h"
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

// The windows made of each class so far, by class name.
std::vector<platform::WindowClassCensus> CensusOfClassesRegisteredByCode() {
    std::vector<platform::WindowClassCensus> census = platform::TakeWindowClassCensus();
    std::erase_if(census, [](const platform::WindowClassCensus& entry) { return entry.system; });
    return census;
}

uint64_t WindowsCreated(const std::vector<platform::WindowClassCensus>& census, const std::u16string& name) {
    for (const platform::WindowClassCensus& entry : census) {
        if (entry.name == name) return entry.windowsCreated;
    }
    return 0;
}

using ReachabilityOwnProcess = SessionTest;

std::string DemoSteps() {
    std::ifstream in(KARVEL_DEMO_STEPS);
    std::stringstream steps;
    steps << in.rdbuf();
    return steps.str();
}

// One play of the demo session answers both questions, in a process of its own so that nothing before it
// made or registered what the session is to make.
// - A class of the module that outside code may create is one a user meets: the session makes at least
//   one object of each. The class of a row is learnt by making one through the class object.
// - Classes are registered where their first window is made, so a class that the session registers but
//   never makes a window of is code no user reaches (a second class registered beside the first, a family
//   of common controls asked for but not used). The window census is taken after the objects above were
//   made, so windows they made count for nothing.
TEST_F(ReachabilityOwnProcess, EveryCreatableClassAndEveryRegisteredWindowClassIsReachedInTheDemoSession) {
    struct Row {
        std::string name;
        const std::type_info* type;
        uint64_t before;
    };
    std::vector<Row> rows;
    for (const ObjectMapEntry& entry : KarvelObjectMap()) {
        if (entry.creation == Creation::FrameworkOnly) continue;
        platform::ComPtr<IClassFactory> factory;
        ASSERT_EQ(
            DllGetClassObject(entry.clsid, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive())),
            S_OK)
            << Name(entry);
        platform::ComPtr<IUnknown> object;
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IUnknown::kIid, reinterpret_cast<void**>(object.Receive())),
            S_OK)
            << Name(entry);
        rows.push_back(
            {Name(entry), &typeid(*object.Get()), platform::ObjectsCreated(typeid(*object.Get()))});
        platform::ComPtr<IKXAppScript> application;
        if (SUCCEEDED(object->QueryInterface(IKXAppScript::kIid,
                                             reinterpret_cast<void**>(application.Receive())))) {
            EXPECT_EQ(application->OnUnload(VARIANT_FALSE), S_OK);
        }
    }
    const std::vector<platform::WindowClassCensus> windowsBefore = CensusOfClassesRegisteredByCode();

    ASSERT_TRUE(Play(DemoSteps()));

    std::vector<std::string> unreachedClasses;
    for (const Row& row : rows) {
        if (platform::ObjectsCreated(*row.type) == row.before) unreachedClasses.push_back(row.name);
    }
    EXPECT_TRUE(unreachedClasses.empty())
        << "no object made in the demo session: " << ::testing::PrintToString(unreachedClasses);
    std::vector<std::string> unreachedWindowClasses;
    for (const platform::WindowClassCensus& entry : CensusOfClassesRegisteredByCode()) {
        if (entry.windowsCreated == WindowsCreated(windowsBefore, entry.name))
            unreachedWindowClasses.push_back(platform::ToUtf8(entry.name));
    }
    EXPECT_TRUE(unreachedWindowClasses.empty()) << "registered, but no window made in the demo session: "
                                                << ::testing::PrintToString(unreachedWindowClasses);
}

}  // namespace
}  // namespace acceptance
