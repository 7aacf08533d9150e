/*
 * Follows an address from the running stack to a readable function name, and a library path to its
 * version. CaptureStack yields return addresses, FindModule places them in a loaded module,
 * FindSymbols looks them up in that module's file, and Demangle makes the names readable. The
 * remaining tests feed the later steps with fixed input: files without symbols, mangled names, and
 * a directory of links.
 */
#include "platform/kernel/stack_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

// The test expects the first captured address to lie in this function, so it must keep a frame of
// its own; inlined, its frame would merge with the caller's.
__attribute__((noinline)) int CaptureHere(uintptr_t* addresses, int capacity) {
    const int count = platform::CaptureStack(addresses, capacity);
    asm volatile("");  // keeps the call out of tail position, so this frame stays on the stack
    return count;
}

// Its address is the exact start of a symbol, which tests a lookup that must not be moved one byte
// back.
__attribute__((noinline)) void KnownFunction() { asm volatile(""); }

TEST(StackTrace, FramesLieInTheirModulesAndNameTheirFunctions) {
    uintptr_t addresses[8];
    const int count = CaptureHere(addresses, 8);
    // Both of the first two addresses are used below.
    ASSERT_GE(count, 2);

    platform::LoadedModule modules[256];
    const int moduleCount = platform::ListLoadedModules(modules, 256);
    ASSERT_GT(moduleCount, 1);
    const platform::LoadedModule* program = platform::FindModule(modules, moduleCount, addresses[0]);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(&modules[0], program);  // the main program comes first
    EXPECT_STREQ("platform_tests", platform::ModuleBaseName(program->path));
    // Address 16 lies in the lowest page, where no module is loaded.
    EXPECT_EQ(nullptr, platform::FindModule(modules, moduleCount, 16));

    // The first frame returns into CaptureHere, the second into this test; a return address is looked up
    // one byte back. A function's own address is looked up as it is.
    const uintptr_t lookups[] = {addresses[0] - 1 - program->loadBias, addresses[1] - 1 - program->loadBias,
                                 reinterpret_cast<uintptr_t>(&KnownFunction) - program->loadBias, 1};
    // Subtracting the load bias turns a run-time address into the one used inside the file. The
    // step back matters when a call is a function's last instruction, since the return address
    // then belongs to whatever follows. The final lookup, 1, is a deliberate miss, and matches
    // come back in the order of the lookups.
    platform::SymbolMatch matches[4];
    platform::SymbolScratch scratch;
    platform::FindSymbols(program->path, lookups, 4, matches, scratch);

    ASSERT_TRUE(matches[0].found);
    // An optimised build may call a copy specialised for the constant argument.
    EXPECT_THAT(platform::Demangle(matches[0].name),
                ::testing::StartsWith("(anonymous namespace)::CaptureHere"));
    ASSERT_TRUE(matches[1].found);
    // GoogleTest builds a class name from the test's name, so the mangled symbol contains it as
    // plain text.
    EXPECT_NE(std::string(matches[1].name).find("FramesLieInTheirModules"), std::string::npos);
    ASSERT_TRUE(matches[2].found);
    EXPECT_EQ("(anonymous namespace)::KnownFunction", platform::Demangle(matches[2].name));
    EXPECT_EQ(lookups[2], matches[2].start);
    EXPECT_FALSE(matches[3].found);
}

TEST(StackTrace, UnreadableFilesFindNoSymbols) {
    const uintptr_t lookups[] = {0x1000};
    platform::SymbolMatch matches[1];
    platform::SymbolScratch scratch;
    // A missing file, a readable one that is not an ELF file, and no path at all.
    for (const char* path : {"/nonexistent/library.so", "/proc/self/status", ""}) {
        SCOPED_TRACE(path);
        platform::FindSymbols(path, lookups, 1, matches, scratch);
        EXPECT_FALSE(matches[0].found);
    }
}

TEST(StackTrace, DemangledNamesLoseTheirParameterListsAndQualifiers) {
    // Const and reference qualifiers vanish with the parameters, while a clone suffix stays in
    // brackets. The template keeps its return type because its mangled name encodes one. Names
    // that do not demangle come back unchanged, even with the _Z prefix.
    struct {
        const char* name;
        const char* readable;
    } cases[] = {
        {"_ZN3foo3barEi", "foo::bar"},
        {"_ZNK3foo3barEv", "foo::bar"},
        {"_ZNKR3foo3barEv", "foo::bar"},
        {"_ZN3foo3barEv.cold", "foo::bar [clone .cold]"},
        {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()"},
        {"_ZN3foo3bazIiEEvT_", "void foo::baz<int>"},
        {"main", "main"},
        {"_Znot_mangled", "_Znot_mangled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.readable, platform::Demangle(c.name));
    }
}

TEST(StackTrace, ModulesCarryTheVersionOfTheFileTheirNameLeadsTo) {
    testsupport::TempDir dir;
    const std::filesystem::path lib = dir.path() / "lib";
    std::filesystem::create_directories(lib / "real");
    // The files hold just an x, so a version can come from names and links alone.
    for (const char* file : {"libc.so.6", "libz.so.1.2.13", "real/libfoo.so.1.4", "libkarvel.so", "program"})
        std::ofstream(lib / file) << "x";
    std::filesystem::create_symlink("libz.so.1.2.13", lib / "libz.so.1");
    std::filesystem::create_symlink("real/libfoo.so.1.4", lib / "libfoo.so.1");
    // This makes a chain of two links: libz.so leads to libz.so.1 and that to libz.so.1.2.13,
    // whose suffix is the version expected.
    std::filesystem::create_symlink(lib / "libz.so.1", lib / "libz.so");
    struct Case {
        std::string path;
        std::string version;
    };
    const Case cases[] = {
        {(lib / "libc.so.6").string(), "6"},
        {(lib / "libz.so.1").string(), "1.2.13"},
        {(lib / "libz.so").string(), "1.2.13"},
        {(lib / "libfoo.so.1").string(), "1.4"},
        {(lib / "libkarvel.so").string(), ""},
        {(lib / "program").string(), ""},
        {"linux-vdso.so.1", "1"},
        {(lib / "libodd.so.1a").string(), ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Old text in the buffer shows that an empty version is really written. The return value
        // is the length without the NUL.
        char version[16] = "stale";
        EXPECT_EQ(c.version.size(), platform::ModuleVersion(c.path.c_str(), version, sizeof(version)))
            << c.path;
        EXPECT_EQ(c.version, version) << c.path;
    }
    // A version longer than the room there is gives way to the shorter one of the name.
    char tight[3];
    // 1.2.13 needs seven bytes with its NUL and there are three, so the 1 from the link's own name
    // is used.
    EXPECT_EQ(1u, platform::ModuleVersion((lib / "libz.so.1").string().c_str(), tight, sizeof(tight)));
    EXPECT_STREQ("1", tight);
}

}  // namespace
