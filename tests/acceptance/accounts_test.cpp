// The Accounts screen: the list and form of the accounts.
#include <string>
#include <vector>

#include "session_fixture.h"

namespace acceptance {
namespace {

using AccountsTest = SessionTest;

TEST_F(AccountsTest, TheAccountListViewLooksAsReviewed) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_TRUE(LooksLikeReference("account_list_view"));
}

// The engine tells the applets what they may invoke with their object info and with every reply that
// changes it, so that neither a new view's buttons and menus nor those of a query asks it again.
TEST_F(AccountsTest, AViewChangeAsksTheEngineNothingOfWhatTheButtonsMayDo) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    const auto asked = [&](const std::string& steps) {
        size_t count = 0;
        for (const webengine::Request& request : RequestsDuring(steps))
            count += request.Form(u"ZORCmd") == u"CanInvokeMethod" ? 1 : 0;
        return count;
    };
    EXPECT_EQ(asked(R"(
goto-view "Account Detail View"
wait-view "Account Detail View"
goto-view "Account List View"
wait-view "Account List View"
)"),
              0u);
    EXPECT_EQ(asked("invoke \"Account Form Applet\" NewQuery\n"), 0u);
    EXPECT_EQ(asked("invoke \"Account Form Applet\" UndoQuery\n"), 0u);
}

}  // namespace
}  // namespace acceptance
