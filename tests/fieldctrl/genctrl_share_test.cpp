// The UI property set that the field controls of one browser process publish, read by the first field
// control of a second process that has none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/axuiproperty.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/kernel/file_mapping.h"
#include "platform/ui/headless.h"
#include "shared_set_state.h"
#include "support/assert_recorder.h"
#include "support/child_test.h"
#include "support/temp_dir.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;

// The parent test and the child process both run on this fixture. Clock, window backend and assert
// recorder are members, so each run sets up its own, and the destructor body checks for a
// left-over application before any member is destroyed.
class SharedUIPropertySetTest : public ::testing::Test {
protected:
    ~SharedUIPropertySetTest() override { testsupport::ExpectNoApplicationLeft(); }

    static ComPtr<CKXJGenCtrl> NewField() {
        ComPtr<CKXJGenCtrl> field;
        platform::CreateComObject(&field);
        return field;
    }

    // Empty in the parent, where the variable is not set; in the child it is the scope that
    // RunChildTest passes in the environment.
    static std::u16string ChildScope() {
        const char* scope = std::getenv("KARVEL_TEST_SECTION_SCOPE");
        return scope ? platform::FromUtf8(scope) : std::u16string();
    }

    // The second process takes the first one's scope.
    const fieldtest::FreshSharedSet sharedSet_{ChildScope()};
    // Declared after sharedSet_ because members are initialised in declaration order and Scope()
    // needs a constructed object.
    const std::u16string scope = sharedSet_.Scope();
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    testsupport::AssertRecorder asserts_;
};

// The second browser process: its first field control finds no UI properties and takes the published set.
TEST_F(SharedUIPropertySetTest, SecondProcess) {
    // In an ordinary run the variable is not set and the test skips itself.
    const char* result = std::getenv("KARVEL_TEST_SECTION_RESULT");
    if (!result) GTEST_SKIP() << "runs as the second process of APublishedSetReachesASecondProcess";
    const ComPtr<CKXJGenCtrl> field = NewField();
    std::u16string strip, charset;
    CKXAxUIProperty::GetProperty(u"RTCStripHTML", strip);
    CKXAxUIProperty::GetProperty(u"CharSet", charset);
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    std::ofstream(result) << platform::ToUtf8(strip + u"|" + charset)
                          << (CKXJGenCtrl::SharedSetHandled() ? "" : "|not handled");
}

TEST_F(SharedUIPropertySetTest, APublishedSetReachesASecondProcess) {
    CKXAxUIProperty::SetProperty(u"RTCStripHTML", u"Strip it");
    CKXAxUIProperty::SetProperty(u"CharSet", u"0");
    // Set before the publisher is created: a field publishes nothing while the user agent is
    // unknown.
    fieldctrl_detail::Shared().userAgent = u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)";
    const ComPtr<CKXJGenCtrl> publisher = NewField();
    ASSERT_TRUE(CKXJGenCtrl::SharedSetHandled());

    testsupport::TempDir folder;
    const std::string result = (folder / "second").string();
    ASSERT_EQ(0, testsupport::RunChildTest("SharedUIPropertySetTest.SecondProcess",
                                           {{"KARVEL_TEST_SECTION_SCOPE", platform::ToUtf8(scope)},
                                            {"KARVEL_TEST_SECTION_RESULT", result}}));
    // Also checks the child's handled flag, since the child would otherwise have written "Strip
    // it|0|not handled".
    EXPECT_EQ("Strip it|0", testsupport::ReadFile(result));
}

}  // namespace
