// The demo's own step file, played whole: every step passes and the store holds what the user did.
#include <fstream>
#include <sstream>

#include "session_fixture.h"

namespace acceptance {
namespace {

// As karvel plays it: with the client's trace log, timer and cancel time-out.
class DemoTest : public SessionTest {
protected:
    DemoTest() : SessionTest(sample::DemoClientSettings()) {}
};

TEST_F(DemoTest, TheWholeDemoSessionPlays) {
    std::ifstream in(KARVEL_DEMO_STEPS);
    std::stringstream steps;
    steps << in.rdbuf();
    ASSERT_TRUE(Play(steps.str()));
}

}  // namespace
}  // namespace acceptance
