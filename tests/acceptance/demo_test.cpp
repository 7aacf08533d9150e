// The demo's own step file, played whole: every step passes and the store holds what the user did, and
// nothing the module offers lies out of the user's reach in it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "browser_settings.h"
#include "foundation/typelib/ikxapp.h"
#include "module/kxmodule.h"
#include "module/objectmap.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/kernel/debug_output.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "support/temp_dir.h"

namespace acceptance {
namespace {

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

// As karvel plays it: with the client's trace log, timer and cancel time-out, in a browser that lacks a
// setting the application requires, from the start page on. The session is the longest case of the suite,
// so it has a process of its own, which the census below needs as well: nothing before it made or
// registered what the session is to make.
class DemoOwnProcess : public SessionTest {
protected:
    DemoOwnProcess() : SessionTest(sample::DemoClientSettings()) { karvel::DescribePrintBackground(u"no"); }
};

// Beside the steps, one play of the session answers two questions, neither with an exception list:
// - A class of the module that outside code may create is one a user meets: the session makes at least
//   one object of each. The class of a row is learnt by making one through the class object.
// - Classes are registered where their first window is made, so a class that the session registers but
//   never makes a window of is code no user reaches (a second class registered beside the first, a family
//   of common controls asked for but not used). The window census is taken after the objects above were
//   made, so windows they made count for nothing.
TEST_F(DemoOwnProcess, TheWholeDemoSessionPlaysKeepsWhatTheUserDidAndReachesEveryClass) {
    struct Row {
        std::string name;
        const std::type_info* type;
        uint64_t before;
    };
    std::vector<Row> rows;
    for (const ObjectMapEntry& entry : KarvelObjectMap()) {
        if (entry.creation == Creation::FrameworkOnly) continue;
        const std::string name = platform::ToUtf8(entry.className);
        platform::ComPtr<IClassFactory> factory;
        ASSERT_EQ(
            DllGetClassObject(entry.clsid, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive())),
            S_OK)
            << name;
        platform::ComPtr<IUnknown> object;
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IUnknown::kIid, reinterpret_cast<void**>(object.Receive())),
            S_OK)
            << name;
        rows.push_back({name, &typeid(*object.Get()), platform::ObjectsCreated(typeid(*object.Get()))});
        platform::ComPtr<IKXAppScript> application;
        if (SUCCEEDED(object->QueryInterface(IKXAppScript::kIid,
                                             reinterpret_cast<void**>(application.Receive())))) {
            EXPECT_EQ(application->OnUnload(VARIANT_FALSE), S_OK);
        }
    }
    const std::vector<platform::WindowClassCensus> windowsBefore = CensusOfClassesRegisteredByCode();

    std::ifstream in(KARVEL_DEMO_STEPS);
    std::stringstream steps;
    steps << in.rdbuf();
    const int64_t contacts = QueryInt("SELECT count(*) FROM contacts");
    // A run that passes says nothing beside its steps: no page the user was kept from is fetched and
    // reported as unreachable.
    platform::CapturedDebugOutput said;
    {
        const platform::ScopedDebugOutput capture(said);
        ASSERT_TRUE(PlayFromStart(steps.str()));
    }
    EXPECT_EQ(platform::ToUtf8(said.Text()), "");

    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name LIKE 'Summit%' AND city = 'Reykjavik'"), 1);
    // The attachment the user downloaded is the file attached.
    const std::filesystem::path demo = std::filesystem::path(KARVEL_DEMO_STEPS).parent_path();
    EXPECT_EQ(testsupport::ReadFile(Asserts().folder() / "meeting-notes copy.txt"),
              testsupport::ReadFile(demo / "files" / "meeting-notes.txt"));
    // The keys made and saved an account with its scanned postal code; the menu's report ran twice on the
    // engine (once as the engine's own command) and twice in its windows, and the user scheduled it weekly.
    EXPECT_EQ(
        QueryInt("SELECT count(*) FROM accounts WHERE name = 'Keyboard Traders' AND postal_code = '10115'"),
        1);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM report_runs"), 4);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM report_schedules WHERE frequency = 'Weekly'"), 1);
    // The contact the session made is gone again.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE last_name = 'Example'"), 0);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts"), contacts);
    // The notes the user attached are kept whole, with the line the user added to the copy sent back.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM attachments WHERE file_name = 'meeting-notes.txt' AND "
                       "instr(content, 'renewal') > 0 AND instr(content, 'Follow-up call agreed.') > 0"),
              1);
    // The visit report dropped from the desktop is attached, whole.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM attachments WHERE file_name = 'visit-report.txt' AND "
                       "instr(content, 'purchasing team') > 0"),
              1);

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
