// The module as hosts and developers meet it: libkarvel.so loaded at run time, and karvel-regsvr
// registering it into a user's registry files.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden.h"
#include "platform/base/hresult.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/registry/registry.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

constexpr CLSID kPropertySetClsid = platform::MakeGuid("{90A9CC02-8DCE-4F09-8E63-6D7F6AB4F960}");
constexpr CLSID kToggleClsid = platform::MakeGuid("{95604DD5-5CD6-4324-859A-69BF6E08BE3A}");

// Builds its own Registry over `folder` at each call, so the listing comes from what is stored
// there and not from an object the test already holds. A failed export is recorded without
// stopping the test.
std::string HkcrOf(const std::filesystem::path& folder) {
    platform::Registry files(folder);
    std::string text;
    EXPECT_EQ(files.Export(platform::RegistryRoot::ClassesRoot, &text), ERROR_SUCCESS);
    return text;
}

// Links and dots are resolved because the tests expect the module registered under its resolved
// path; the macro as it stands may spell the same file differently.
std::string ModulePath() { return std::filesystem::weakly_canonical(KARVEL_SHARED_MODULE).string(); }

// The search resumes one character after the start of a match, so matches may overlap. "\nA\n" is
// found twice in "\nA\nA\n", where the middle line break ends one match and begins the next;
// resuming behind the match would find it once.
size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++count;
    return count;
}

TEST(SharedModule, ExportsTheEntryPointsOnlyAndRegistersIntoTheUsersFiles) {
    testsupport::TempDir dir;
    // Has to precede the registration, whose files are expected in `karvel` under this folder. The
    // final 1 replaces a value the variable may already have.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1), 0);
    // Stays loaded until the process ends, as its process-wide objects expect.
    void* module = ::dlopen(KARVEL_SHARED_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    for (const char* name :
         {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(::dlsym(module, name), nullptr) << name;
    // The mangled name of `InitializeKarvelModule()`, a function inside the module: a null here
    // shows that its symbol stays hidden.
    EXPECT_EQ(::dlsym(module, "_Z22InitializeKarvelModulev"), nullptr);

    const auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
    const auto unregisterServer = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllUnregisterServer"));
    const auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllCanUnloadNow"));
    const auto getClassObject =
        reinterpret_cast<HRESULT (*)(const CLSID&, const IID&, void**)>(::dlsym(module, "DllGetClassObject"));

    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(HkcrOf(dir.path() / "karvel"), GoldenListing(ModulePath()));

    void* object = nullptr;
    EXPECT_EQ(getClassObject(kPropertySetClsid, IClassFactory::kIid, &object), CLASS_E_CLASSNOTAVAILABLE);
    // Neither the registration nor the refused request may leave an object alive, or the answer
    // here would be S_FALSE.
    EXPECT_EQ(canUnloadNow(), S_OK);

    // A class of the registry's, made as a browser makes a control: the module file the registry names is
    // loaded (here: found loaded) and its class object makes the instance.
    {
        platform::Registry files(dir.path() / "karvel");
        // CoCreateInstance looks the class up in the current registry, so the scope has to be set
        // first. At the closing brace `toggle` is released before `scoped` and `files` go, after
        // which the module can be unloaded again.
        const platform::ScopedRegistry scoped(files);
        platform::ComPtr<IUnknown> toggle;
        ASSERT_EQ(CoCreateInstance(kToggleClsid, IUnknown::kIid, reinterpret_cast<void**>(toggle.Receive())),
                  S_OK);
        EXPECT_EQ(canUnloadNow(), S_FALSE) << "the instance is the shared module's";
    }
    EXPECT_EQ(canUnloadNow(), S_OK);

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(HkcrOf(dir.path() / "karvel").find("Karvel.App"), std::string::npos);
}

struct ToolRun {
    // Stays -1 when the pipe or the start fails or a signal ends the child, so it cannot be
    // mistaken for an exit status, which lies between 0 and 255.
    int exitCode = -1;
    std::string output;
};

// Runs karvel-regsvr with the user's registry under `configHome`.
ToolRun RunRegsvr(const std::vector<std::string>& args, const std::filesystem::path& configHome) {
    std::vector<std::string> environment;
    // An inherited XDG_CONFIG_HOME is left out before the new one is appended; with two entries
    // the child could read the old folder.
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with("XDG_CONFIG_HOME=")) environment.emplace_back(*entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + configHome.string());
    std::vector<std::string> argv = {KARVEL_REGSVR};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers lead into the strings themselves, so neither vector may change until the child
    // has been started. The null at the end is how posix_spawn finds the end of a list.
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (std::string& s : strings)
            list.push_back(s.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argvList = pointers(argv);
    std::vector<char*> envList = pointers(environment);

    int output[2];
    if (::pipe(output) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, argvList[0], &actions, nullptr, argvList.data(), envList.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ToolRun run;
    char buffer[4096];
    // Read to the end before waiting: a child with more output than the pipe holds would otherwise
    // block on its write while the parent waits for it. The end is seen only because this process
    // has closed its own writing end.
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<size_t>(count));
    ::close(output[0]);
    int status = 0;
    // A failed start gives no child to wait for, and waiting for process 0 would mean any child of
    // this process group.
    if (spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

TEST(RegsvrTool, RegistersListsAndUnregistersTheModule) {
    testsupport::TempDir dir;
    const std::string folder = (dir.path() / "karvel").string();

    ToolRun run = RunRegsvr({"-l"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "No classes are registered in " + folder + ".\n");

    run = RunRegsvr({KARVEL_SHARED_MODULE}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              "DllRegisterServer in " + ModulePath() + " succeeded (registry: " + folder + ").\n");

    run = RunRegsvr({"-l"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Count(run.output, "\n    " + ModulePath() + "\n"), 27u);
    EXPECT_NE(run.output.find("{CAFB0790-81AA-413E-8322-CFA47A23BAB0} Karvel.App.1  Karvel Web Client\n"),
              std::string::npos)
        << run.output;

    run = RunRegsvr({"-u", KARVEL_SHARED_MODULE}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    run = RunRegsvr({"-l"}, dir.path());
    EXPECT_EQ(run.output, "No classes are registered in " + folder + ".\n");
}

TEST(RegsvrTool, ExplainsWhatItCannotDo) {
    testsupport::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    const std::string missing = (dir.path() / "missing.so").string();
    const Case cases[] = {
        {{}, 2, "usage: karvel-regsvr MODULE"},
        {{"-x"}, 2, "usage: karvel-regsvr MODULE"},
        {{"-h"}, 0, "usage: karvel-regsvr MODULE"},
        {{missing}, 1, "karvel-regsvr: " + missing + ": No such file or directory"},
        {{"-u", KARVEL_REGSVR}, 1, "karvel-regsvr: "},  // not a shared library
    };
    for (const Case& c : cases) {
        const ToolRun run = RunRegsvr(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
    }

    std::filesystem::create_directories(dir.path() / "karvel");
    std::ofstream(dir.path() / "karvel" / "HKEY_CLASSES_ROOT.reg") << "[HKEY_CLASSES_ROOT\\CLSID]\n\"x\"=y\n";
    const ToolRun run = RunRegsvr({"-l"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("HKEY_CLASSES_ROOT.reg: line 2: unknown value form"), std::string::npos)
        << run.output;
}

}  // namespace
