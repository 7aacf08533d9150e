// A page of the application shown in a second browser process: the field controls there get no object
// info, so they take over the UI properties that the first field control of the user's session published
// once the browser had reported itself as version 8.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fieldctrl/genctrl.h"
#include "foundation/axuiproperty.h"
#include "foundation/typelib/classids.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/kernel/file_mapping.h"
#include "platform/ui/headless.h"
#include "session_fixture.h"
#include "support/child_test.h"
#include "support/temp_dir.h"

namespace acceptance {
namespace {

constexpr char kResultVariable[] = "KARVEL_TEST_SHARED_SET_RESULT";

// The second browser process: the page makes a field control through the module's class factory, with no
// application behind it; what the control found is written for the first process.
TEST(SharedSetSecondBrowser, FieldControlOfAPageWithoutObjectInfo) {
    const char* result = std::getenv(kResultVariable);
    if (!result) GTEST_SKIP() << "runs as the second browser process of TheSessionsUIPropertiesReach...";
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend(backend);
    std::u16string before;
    const bool hadProperties = CKXAxUIProperty::GetProperty(u"RTCStripHTML", before);
    {
        platform::ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_KXJGenCtrl, IClassFactory::kIid,
                                    reinterpret_cast<void**>(factory.Receive())),
                  S_OK);
        platform::ComPtr<IUnknown> field;
        ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::kIid, reinterpret_cast<void**>(field.Receive())),
                  S_OK);
    }
    std::u16string strip, findEnd;
    CKXAxUIProperty::GetProperty(u"RTCStripHTML", strip);
    CKXAxUIProperty::GetProperty(u"RTCFindEOF", findEnd);
    std::ofstream(result) << (hadProperties ? "had properties|" : "") << platform::ToUtf8(strip) << "|"
                          << platform::ToUtf8(findEnd)
                          << (CKXJGenCtrl::SharedSetHandled() ? "" : "|not handled");
}

// A process of its own: no earlier case has had a command reach a field control.
class SharedSetOwnProcess : public SessionTest {
protected:
    SharedSetOwnProcess() { platform::SetSharedSectionScope(scope_); }
    ~SharedSetOwnProcess() override { platform::SetSharedSectionScope(u""); }

    const std::u16string scope_ = u"acceptance-shared-" + platform::ToU16(static_cast<int64_t>(::getpid()));
};

// The first field control does not publish: no command has reached a field control yet, so the browser
// has not said which it is. The browser reports version 8: a field made after the user worked in one
// publishes the set, which a second process reads.
TEST_F(SharedSetOwnProcess, TheSessionsUIPropertiesReachASecondBrowserProcess) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    EXPECT_FALSE(platform::FileMapping::Open(u"KarvelFileMappingIE8"))
        << "published before the browser was known";
    ASSERT_TRUE(Play(R"(
click "Account Form Applet" Name
goto-view "Contact Profile View"
wait-view "Contact Profile View"
)"));
    ASSERT_TRUE(CKXJGenCtrl::SharedSetHandled());

    testsupport::TempDir folder;
    const std::string result = (folder / "second").string();
    ASSERT_EQ(0, testsupport::RunChildTest(
                     "SharedSetSecondBrowser.FieldControlOfAPageWithoutObjectInfo",
                     {{"KARVEL_SECTION_SCOPE", platform::ToUtf8(scope_)}, {kResultVariable, result}}));
    std::ifstream in(result);
    std::string read;
    std::getline(in, read);
    EXPECT_EQ(read, "Remove Formatting|The end of the text was reached.");
}

}  // namespace
}  // namespace acceptance
