/*
 * Runs the module's entry points as a COM host would: registering and unregistering its classes,
 * fetching class objects, creating instances and asking whether the module may unload.
 * Registration is checked by exporting whole registry roots and comparing the text, so an extra
 * key fails a test just as a missing one does. The object map is the common source: it supplies
 * the class ids, the creators and the script face flags the tests walk through. The unload answer
 * depends on state shared by the whole process, so a test has to release its objects before it
 * expects S_OK, and an object left alive by one test would upset the next.
 */
#include "module/kxmodule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcoobjectinternal.h"
#include "foundation/typelib/ikxmenu.h"
#include "golden.h"
#include "module/objectmap.h"
#include "module/registration.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "support/assert_recorder.h"

namespace {

// Gives each test an empty registry of its own, which the entry points write to while the fixture
// lives.
class ModuleTest : public ::testing::Test {
protected:
    // Returns a value, so it cannot use ASSERT_EQ, which needs a void function. A failed export is
    // recorded and the caller's comparison still runs on whatever text there is.
    std::string Listing(platform::RegistryRoot root) {
        std::string text;
        EXPECT_EQ(registry.Export(root, &text), ERROR_SUCCESS);
        return text;
    }

    // Declared before the scope that refers to it, so it is built first and destroyed last.
    platform::Registry registry;
    platform::ScopedRegistry scoped{registry};
};

TEST_F(ModuleTest, RegistrationWritesExactlyTheKeysOfEveryClass) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(Listing(platform::RegistryRoot::ClassesRoot),
              GoldenListing(platform::ToUtf8(KarvelModulePath())));
    // The bare heading means that registration wrote nothing at all for the current user.
    EXPECT_EQ(Listing(platform::RegistryRoot::CurrentUser), "; HKEY_CURRENT_USER\n");

    // Registering again gives the same keys; a stale key under a class's CLSID goes.
    HKEY stale = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{CAFB0790-81AA-413E-8322-CFA47A23BAB0}\\Stale", 0,
                              KEY_ALL_ACCESS, &stale, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(stale);
    // A second run that merely added keys would leave Stale in the listing and fail the comparison
    // below.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(Listing(platform::RegistryRoot::ClassesRoot),
              GoldenListing(platform::ToUtf8(KarvelModulePath())));
}

TEST_F(ModuleTest, UnregistrationRemovesTheClassesAndTheBrowserCheckSettings) {
    // RegCreateKeyExW also creates the missing parents, so this one call makes Software and the
    // company key along with Browser Check.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\Browser Check", 0,
                              KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    // A REG_DWORD is stored low byte first, so these four bytes are the number 1.
    const uint8_t flag[4] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, u"8.1.0", REG_DWORD, flag, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(DllRegisterServer(), S_OK);

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    // What stays is what the scripts mark NoRemove: the shared containers and the AppID's own key.
    EXPECT_EQ(Listing(platform::RegistryRoot::ClassesRoot),
              "; HKEY_CLASSES_ROOT\n\n"
              "[HKEY_CLASSES_ROOT\\AppID]\n\n"
              "[HKEY_CLASSES_ROOT\\AppID\\{1C2818CF-58E3-416C-A16A-2FB2F2EDEC3B}]\n@=\"Karvel Client\"\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
              "[HKEY_CLASSES_ROOT\\TypeLib]\n");
    // Both the Browser Check key and the company key above it are gone, while Software, which
    // other programs share, stays.
    EXPECT_EQ(Listing(platform::RegistryRoot::CurrentUser),
              "; HKEY_CURRENT_USER\n\n[HKEY_CURRENT_USER\\Software]\n");
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

// A registration that stops part way takes its keys back: classes whose server or type library the
// registry does not name whole are worse than none.
TEST_F(ModuleTest, ARegistrationThatFailsPartWayLeavesNoClassBehind) {
    // The two denied keys make registration fail at different places, and the same listing has to
    // remain either way. Unlike after a full unregistration, no TypeLib key is left.
    for (const char16_t* denied : {u"TypeLib", u"CLSID\\{22C22F03-1A98-4C1B-8829-14AB584C93B5}"}) {
        SCOPED_TRACE(platform::ToUtf8(denied));
        platform::Registry fresh;
        // Takes the place of the fixture's registry for one round, so the second failure starts
        // from an empty registry and not from what the first one left.
        platform::ScopedRegistry scopedFresh(fresh);
        fresh.DenyWrites(platform::RegistryRoot::ClassesRoot, denied);
        EXPECT_TRUE(FAILED(DllRegisterServer()));
        std::string listing;
        // Listing would read the fixture's registry, so the export is taken from the fresh one
        // directly.
        ASSERT_EQ(fresh.Export(platform::RegistryRoot::ClassesRoot, &listing), ERROR_SUCCESS);
        // What stays is what the scripts mark NoRemove.
        EXPECT_EQ(
            listing,
            "; HKEY_CLASSES_ROOT\n\n"
            "[HKEY_CLASSES_ROOT\\AppID]\n\n"
            "[HKEY_CLASSES_ROOT\\AppID\\{1C2818CF-58E3-416C-A16A-2FB2F2EDEC3B}]\n@=\"Karvel Client\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n");
    }
}

// The names are compared as a sequence, so moving an entry of the map fails this test as surely as
// dropping one.
TEST(ObjectMap, HoldsTheModulesClassesInOrder) {
    const std::vector<std::u16string_view> expected = {
        u"CKXCoPropertySet",
        u"CKXCoApp",
        u"CoCommandManager",
        u"CKXCoApplet",
        u"CKXCoBusComp",
        u"CKXCoBusObj",
        u"CKXCoControl",
        u"CKXCoNavCtrl",
        u"CKXCoPDQ",
        u"KXJGenCtrl",
        u"CKXCoService",
        u"CKXCoToggle",
        u"CKXCoView",
        u"KXCalcPopup",
        u"CKXCoDetect",
        u"CoJavaAutomation",
        u"CKXCoRTCAmbientProp",
        u"KXCurcyPopup",
        u"KXDatePopup",
        u"KXBriskList",
        u"KXTreeCtrl",
        u"CKXCoUINavCtrl",
        u"CKXCoHTMLChart",
        u"CKXCoMenu",
        u"CKXCoThreadBar",
        u"CKXCoToolbar",
        u"KXCoTaskPane",
    };
    std::vector<std::u16string_view> names;
    std::set<GUID> clsids;
    std::set<std::u16string> progIds;
    for (const ObjectMapEntry& entry : KarvelObjectMap()) {
        names.push_back(entry.className);
        clsids.insert(entry.clsid);
        // Registry key names ignore case, so two ProgIDs that differ only in case would share a
        // key. Upper case makes the set see them as one.
        progIds.insert(platform::ToUpper(entry.progId));
    }
    EXPECT_EQ(names, expected);
    // A set drops duplicates: with 27 entries in the map, a repeated class id would leave 26 here.
    EXPECT_EQ(clsids.size(), 27u);
    EXPECT_EQ(progIds.size(), 27u);
    // Only the client creates property sets.
    EXPECT_EQ(KarvelObjectMap()[0].clsid, CKXCoPropertySet::kClsid);
    EXPECT_EQ(KarvelObjectMap()[0].creation, Creation::FrameworkOnly);
    EXPECT_EQ(KarvelObjectMap()[0].create, nullptr);
}

TEST(ModuleEntryPoints, ServeClassObjectsOnlyForClassesWithACreator) {
    // Starts out non-null so that the check below can tell a pointer the call cleared from one it
    // left untouched.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CKXCoPropertySet::kClsid, IClassFactory::kIid, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(platform::MakeGuid("{00000000-1111-2222-3333-444444444444}"),
                                IClassFactory::kIid, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The missing out pointer is reported ahead of the class being unavailable, although this
    // class is not served either.
    EXPECT_EQ(DllGetClassObject(CKXCoPropertySet::kClsid, IClassFactory::kIid, nullptr), E_POINTER);

    // Every class is served once it has its creator; none is a class of the process's own, which
    // CoCreateInstance would find without the registry.
    for (const ObjectMapEntry& entry : KarvelObjectMap()) {
        platform::ComPtr<IClassFactory> factory;
        const HRESULT hr =
            DllGetClassObject(entry.clsid, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive()));
        // The creator alone decides the outcome: an entry with a null creator must be refused, not
        // handed a class object that cannot create anything.
        EXPECT_EQ(hr, entry.create ? S_OK : CLASS_E_CLASSNOTAVAILABLE) << platform::ToUtf8(entry.className);
        EXPECT_FALSE(platform::ClassRegistry::Instance().IsRegistered(entry.clsid));
    }
}

// As a browser makes a control: the class id, the in-process server the registry names for it, that
// module's class object, its CreateInstance. Before registration and after unregistration there is none.
TEST_F(ModuleTest, CoCreateInstanceReachesARegisteredClassThroughTheModulesClassObject) {
    // Called directly because this test goes through CoCreateInstance and does not start from one
    // of the module's Dll functions.
    InitializeKarvelModule();
    platform::ComPtr<IUnknown> menu;
    // The registry is still empty, so the class id leads to no server.
    EXPECT_EQ(CoCreateInstance(CLSID_CKXCoMenu, IUnknown::kIid, reinterpret_cast<void**>(menu.Receive())),
              REGDB_E_CLASSNOTREG);
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"KarvelAxClient.CKXCoMenu.1", &found), CO_E_CLASSSTRING);

    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CKXCoMenu, IKXMenu::kIid, reinterpret_cast<void**>(menu.Receive())),
              S_OK);
    EXPECT_TRUE(menu);
    // The name without the version suffix must resolve too, to the same class id.
    EXPECT_EQ(CLSIDFromProgID(u"KarvelAxClient.CKXCoMenu", &found), S_OK);
    EXPECT_EQ(found, CLSID_CKXCoMenu);
    platform::ComPtr<IClassFactory> factory;
    EXPECT_EQ(
        CoGetClassObject(CLSID_CKXCoMenu, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive())),
        S_OK);
    // The property set is registered but not served.
    EXPECT_EQ(CoGetClassObject(CKXCoPropertySet::kClsid, IClassFactory::kIid,
                               reinterpret_cast<void**>(factory.Receive())),
              CLASS_E_CLASSNOTAVAILABLE);

    menu.Reset();
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    // With the class id gone from the registry the lookup fails as it did at the start, even
    // though the module has already served this class in this process.
    EXPECT_EQ(CoCreateInstance(CLSID_CKXCoMenu, IUnknown::kIid, reinterpret_cast<void**>(menu.Receive())),
              REGDB_E_CLASSNOTREG);
}

// The client objects make their script faces from the module's table: every face class of the map and the
// list and tree applets' faces, which nobody registers, and nothing else.
TEST(ModuleClasses, TheTableMakesTheScriptFacesAndOnlyThem) {
    InitializeKarvelModule();
    std::set<GUID> faces;
    // Tries every entry and not just the faces, so a class without the flag must be refused with
    // REGDB_E_CLASSNOTREG and must leave the pointer empty.
    for (const ObjectMapEntry& entry : KarvelClasses()) {
        if (entry.scriptFace) faces.insert(entry.clsid);
        platform::ComPtr<IKXCoObjectInternal> face;
        EXPECT_EQ(
            MakeScriptFace(entry.clsid, IKXCoObjectInternal::kIid, reinterpret_cast<void**>(face.Receive())),
            entry.scriptFace ? S_OK : REGDB_E_CLASSNOTREG)
            << platform::ToUtf8(entry.className);
        EXPECT_EQ(static_cast<bool>(face), entry.scriptFace);
    }
    EXPECT_EQ(faces, (std::set<GUID>{CLSID_CKXCoView, CLSID_CKXCoApplet, CLSID_CKXCoListApplet,
                                     CLSID_CKXCoTreeApplet, CLSID_CKXCoBusObj, CLSID_CKXCoBusComp,
                                     CLSID_CKXCoService, CLSID_CKXCoControl, CLSID_CKXCoNavCtrl,
                                     CLSID_CKXCoPDQ, CLSID_CKXCoToggle}));
    // The two extra entries are the list and tree applets, which makes 29 classes against the 27
    // of the map.
    EXPECT_EQ(KarvelClasses().size(), KarvelObjectMap().size() + 2);
    // Each face was released at the end of its round, so none of them keeps the module in use.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A class with a creator, as every class of the map will have once its subsystem lands.
constexpr CLSID kSampleClsid = platform::MakeGuid("{0D6E2A51-7F3B-4C89-A1E2-5B4D3C2F1E00}");
// An interface without methods is enough here: the tests only need an IID of its own to ask for.
struct ISample : platform::Interface<IUnknown, "{0D6E2A51-7F3B-4C89-A1E2-5B4D3C2F1E01}"> {};
class Sample final : public platform::ComObject<Sample, ISample> {};

TEST(ModuleEntryPoints, AClassObjectIsCreatedOnceAndCreatesInstances) {
    // The first entry has no creator and has to be refused. The second leaves out the last field,
    // takes its default and can be created. A local map keeps the test apart from the module's
    // real classes.
    const ObjectMapEntry map[] = {{u"CKXCoPropertySet",
                                   CKXCoPropertySet::kClsid,
                                   u"Karvel.PropertySet.1",
                                   117,
                                   u"Karvel Client PropertySet Class",
                                   true,
                                   {},
                                   &IKXPropertySetScript::kIid,
                                   nullptr,
                                   Creation::FrameworkOnly},
                                  {u"Sample",
                                   kSampleClsid,
                                   u"Karvel.Sample.1",
                                   1,
                                   u"Sample",
                                   true,
                                   {},
                                   &ISample::kIid,
                                   &platform::CreateInstance<Sample>}};
    ClassObjects classObjects(map);
    platform::ComPtr<IClassFactory> first;
    platform::ComPtr<IUnknown> second;
    ASSERT_EQ(classObjects.Get(kSampleClsid, IClassFactory::kIid, reinterpret_cast<void**>(first.Receive())),
              S_OK);
    ASSERT_EQ(classObjects.Get(kSampleClsid, IUnknown::kIid, reinterpret_cast<void**>(second.Receive())),
              S_OK);
    // By the COM identity rule one object returns the same IUnknown pointer each time, so equal
    // pointers prove that the second Get reused the first class object.
    EXPECT_EQ(static_cast<IUnknown*>(first.Get()), second.Get());
    EXPECT_EQ(classObjects.Get(CKXCoPropertySet::kClsid, IClassFactory::kIid,
                               reinterpret_cast<void**>(second.Receive())),
              CLASS_E_CLASSNOTAVAILABLE);

    // The cached class object keeps nothing loaded; an instance does, and so does a server lock.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    platform::ComPtr<ISample> instance;
    ASSERT_EQ(first->CreateInstance(nullptr, ISample::kIid, reinterpret_cast<void**>(instance.Receive())),
              S_OK);
    // The live instance alone makes the difference, since the class object was already held when
    // the answer was S_OK.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    instance.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // A host takes a lock to keep the server loaded while it holds no instance, so the lock must
    // count by itself and be given back by the matching call.
    EXPECT_EQ(first->LockServer(true), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(first->LockServer(false), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// The folder of the rich-text exports stays while the module is in use and goes when the host unloads it.
TEST(ModuleEntryPoints, TheModuleMayUnloadOnlyWhenNoObjectLivesAndTakesItsExportFolderAlong) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    const std::filesystem::path exports = platform::ToUtf8(CKXJGenCtrl::RTCExportFolder());
    // Makes sure the folder is there to begin with. Otherwise its absence at the end would prove
    // nothing.
    ASSERT_TRUE(std::filesystem::is_directory(exports));
    platform::ComPtr<IKXPropertySet> set;
    // Any living object would do; the property set stands for whatever the host still holds.
    ASSERT_EQ(CKXCoPropertySet::NewCOMPropertySet(set.Receive()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_TRUE(std::filesystem::is_directory(exports)) << "an export may still be open in its editor";
    set.Reset();
    // This call is more than a question: when the answer is S_OK it also removes the export
    // folder, as the next check shows.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(exports));
}

TEST(ModuleEntryPoints, AnApplicationThePageUnloadsAndReleasesIsFreed) {
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    // Keeps the cache inside the recorder's folder and out of the user's own.
    asserts.environment().Set(u"XDG_CACHE_HOME", platform::FromUtf8((asserts.folder() / "cache").string()));
    // Makes sure nothing is left over from an earlier test, so a later S_FALSE can only come from
    // the application made here.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);

    // As the page creates K_App, and lets it go once it has unloaded it.
    platform::ComPtr<IClassFactory> factory;
    ASSERT_EQ(
        DllGetClassObject(CLSID_CKXCoApp, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive())),
        S_OK);
    platform::ComPtr<IKXAppScript> app;
    ASSERT_EQ(factory->CreateInstance(nullptr, IKXAppScript::kIid, reinterpret_cast<void**>(app.Receive())),
              S_OK);
    platform::ComPtr<IKXApp> current;
    // Creating the application through the class factory also makes it the current one of the
    // process.
    ASSERT_TRUE(GetAxApp(current.Receive()));
    // Gives back the extra reference at once, or it would keep the application alive past the
    // release below.
    current.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // Unloading comes before the last release, because the process also refers to the application
    // as its current one.
    EXPECT_EQ(app->OnUnload(VARIANT_FALSE), S_OK);
    app.Reset();
    factory.Reset();

    // Nothing is current any more, and the S_OK below shows that the application was really freed
    // and not just forgotten.
    EXPECT_FALSE(GetAxApp(current.Receive()));
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
