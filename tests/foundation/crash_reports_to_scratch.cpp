// Death tests end their child processes with fatal signals. The crash reports of this test program go to
// the build tree's scratch area instead of beside the program.
#include <cstdlib>

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"

namespace {

[[maybe_unused]] const bool g_reportsToScratch = [] {
    const char* scratch = std::getenv("KARVEL_TEST_TMP");
    ccf::CrashHandler* handler = ccf::GetCrashHandler();
    if (scratch != nullptr && handler != nullptr)
        handler->SetReportInfo(platform::FromUtf8(scratch) + u"/crash-reports", {}, {});
    return true;
}();

}  // namespace
