// The Accounts screen: the list and form of the accounts.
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

}  // namespace
}  // namespace acceptance
