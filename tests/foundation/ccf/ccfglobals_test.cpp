/*
 * Tests the registry that creates objects on first request from a descriptor and destroys them
 * with itself, and the process-wide instance behind PlatformGlobals. Registry tests use local
 * registries, so that the end of a scope triggers destruction and a log of ids shows its order.
 * The process-wide instance is destroyed only at exit, so it is observed from a child process. A
 * last test checks the environment that child processes inherit.
 */
#include "foundation/ccf/ccfglobals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/ccf/ccfdbgp.h"
#include "support/temp_dir.h"

namespace {

using ccf::kObjectDescriptorKind;
using ccf::ObjectDescriptor;
using ccf::ObjectRegistry;

// Each probe object is the id it was created with; destroying it logs the id.
int g_nextProbeId = 0;
std::vector<int> g_destroyedProbes;

// A create function takes no argument, so the id reaches it through the global set just before the
// request.
void* CreateProbe() { return new int(g_nextProbeId); }

void DestroyProbe(void* object) {
    const auto* id = static_cast<int*>(object);
    g_destroyedProbes.push_back(*id);
    delete id;
}

// The last row mixes both rules: priority 5 goes first with 4 before 2, then priority 0 with 3
// before 1, and finally 5 with priority -1.
TEST(ObjectRegistry, DestroysHigherPriorityFirstAndEqualPrioritiesNewestFirst) {
    struct {
        std::vector<std::pair<int, int>> created;  // (id, priority) in the order of the first requests
        std::vector<int> destroyed;
    } cases[] = {
        {{{1, 0}, {2, 5}}, {2, 1}},
        {{{1, 5}, {2, 0}}, {1, 2}},
        {{{1, 3}, {2, 3}, {3, 3}}, {3, 2, 1}},
        {{{1, 0}, {2, 5}, {3, 0}, {4, 5}, {5, -1}}, {4, 2, 3, 1, 5}},
    };
    for (const auto& c : cases) {
        g_destroyedProbes.clear();
        // Declared outside the registry's block so the descriptors outlive it. Holding them by
        // pointer keeps their addresses fixed while the vector grows.
        std::vector<std::unique_ptr<ObjectDescriptor>> descriptors;
        {
            ObjectRegistry registry;
            for (const auto& [id, priority] : c.created) {
                descriptors.push_back(std::make_unique<ObjectDescriptor>());
                descriptors.back()->priority = priority;
                descriptors.back()->create = &CreateProbe;
                descriptors.back()->destroy = &DestroyProbe;
                g_nextProbeId = id;
                EXPECT_EQ(id, *static_cast<int*>(registry.GetObject(*descriptors.back())));
            }
            // Asking again neither creates nor links anything a second time.
            g_nextProbeId = 99;
            EXPECT_EQ(c.created[0].first, *static_cast<int*>(registry.GetObject(*descriptors[0])));
        }
        EXPECT_EQ(c.destroyed, g_destroyedProbes);
    }
}

TEST(ObjectRegistry, TwoThreadsAskingAtOnceGetOneObject) {
    // Static because the create function must be a lambda without captures to convert to a
    // function pointer.
    static std::atomic<int> creations{0};
    // The race depends on timing, so it is repeated with a fresh descriptor and registry each
    // time.
    for (int round = 0; round < 50; ++round) {
        creations = 0;
        ObjectDescriptor descriptor{kObjectDescriptorKind, 0,
                                    []() -> void* {
                                        ++creations;
                                        return new int(7);
                                    },
                                    [](void* object) { delete static_cast<int*>(object); }};
        ObjectRegistry registry;
        std::latch start(2);
        void* seen[2] = {};
        auto ask = [&](int i) {
            // Neither thread goes on until both have arrived, which brings the two first requests
            // close together.
            start.arrive_and_wait();
            seen[i] = registry.GetObject(descriptor);
        };
        std::thread first(ask, 0);
        std::thread second(ask, 1);
        first.join();
        second.join();

        EXPECT_EQ(1, creations.load());
        EXPECT_NE(nullptr, seen[0]);
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// Both faults are counted as one assertion failure each, yet the call still returns: a wrong kind
// gets its object all the same, and a null object is passed back as null.
TEST(ObjectRegistry, ReportsAWrongKindAndANullObject) {
    ObjectDescriptor wrongKind{1, 0, &CreateProbe, &DestroyProbe};
    ObjectDescriptor noObject{kObjectDescriptorKind, 0, []() -> void* { return nullptr; }, [](void*) {}};
    ObjectRegistry registry;
    const int before = ccf::GetAssertFailureCount();

    EXPECT_NE(nullptr, registry.GetObject(wrongKind));
    EXPECT_EQ(before + 1, ccf::GetAssertFailureCount());
    EXPECT_EQ(nullptr, registry.GetObject(noObject));
    EXPECT_EQ(before + 2, ccf::GetAssertFailureCount());
}

// Has static storage because its destroy function runs during process exit, after the test body is
// gone. It prints the shutdown flag as seen at that moment.
ObjectDescriptor g_exitProbe{kObjectDescriptorKind, 0, []() -> void* { return new int(0); },
                             [](void* object) {
                                 std::fprintf(stderr, "destroyed while shutting down=%d",
                                              ccf::PlatformGlobals::IsShuttingDown());
                                 delete static_cast<int*>(object);
                             }};

TEST(PlatformGlobals, ObjectsLiveUntilProcessExitAndNoneAreHandedOutAfter) {
    EXPECT_FALSE(ccf::PlatformGlobals::IsShuttingDown());
    // std::exit, unlike _Exit, runs static destructors and exit handlers, which is what destroys
    // the object in the child.
    EXPECT_EXIT(
        {
            ccf::PlatformGlobals::GetObject(g_exitProbe);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "destroyed while shutting down=1");
}

TEST(PlatformGlobals, ChildProcessesSeeNlsLang) {
    testsupport::TempDir dir;
    const std::string output = (dir / "printenv.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    char program[] = "printenv";
    char name[] = "NLS_LANG";
    char* argv[] = {program, name, nullptr};
    pid_t child = 0;
    // The child gets this process's environ unchanged. The test itself does not set NLS_LANG, so
    // the value must already be there.
    ASSERT_EQ(0, posix_spawnp(&child, program, &actions, nullptr, argv, environ));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting for the child makes sure its output is complete before the file is read.
    ASSERT_EQ(child, waitpid(child, &status, 0));

    EXPECT_EQ("AMERICAN_AMERICA.UTF8\n", testsupport::ReadFile(output));
}

}  // namespace
