// The demo's own step file, played whole: every step passes and the store holds what the user did.
#include <fstream>
#include <sstream>

#include "browser_settings.h"
#include "session_fixture.h"

namespace acceptance {
namespace {

// As karvel plays it: with the client's trace log, timer and cancel time-out, in a browser that lacks a
// setting the application requires, from the start page on.
class DemoTest : public SessionTest {
protected:
    DemoTest() : SessionTest(sample::DemoClientSettings()) { karvel::DescribePrintBackground(u"no"); }
};

TEST_F(DemoTest, TheWholeDemoSessionPlays) {
    std::ifstream in(KARVEL_DEMO_STEPS);
    std::stringstream steps;
    steps << in.rdbuf();
    ASSERT_TRUE(PlayFromStart(steps.str()));
}

}  // namespace
}  // namespace acceptance
