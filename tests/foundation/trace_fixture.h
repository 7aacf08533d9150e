// A clean tracer for each test: a fake clock, environment, system facts and debugger output, and a
// scratch folder that serves as the default log folder's home.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/clccftrc.h"
#include "foundation/clccftrclog.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/system_info.h"
#include "support/temp_dir.h"

namespace tracetest {

// 2024-03-05 14:07:09.042 local time, one hour east of UTC.
inline int64_t StartTimeMs() { return platform::Clock::Compose({2024, 3, 2, 5, 14, 7, 9, 42}) - 60 * 60000; }

class TraceTest : public ::testing::Test {
protected:
    TraceTest() {
        environment.Set(u"XDG_STATE_HOME", platform::FromUtf8((dir.path() / "state").string()));
        Tracer().ResetForTesting();
    }
    ~TraceTest() override { Tracer().ResetForTesting(); }

    static CKXClientTracer& Tracer() { return CKXClientTracer::GetInstance(); }

    // The default log folder under the scratch folder.
    std::filesystem::path LogRoot() const { return dir.path() / "state" / "karvel" / "logs"; }
    std::u16string LogRoot16() const { return platform::FromUtf8(LogRoot().string()); }

    static TraceObjectInfo ObjectInfo(std::u16string sessionId, TraceObjectInfo::Properties clientLog) {
        TraceObjectInfo info;
        info.properties = {{u"_sn", std::move(sessionId)}, {u"ui", u"U1"}, {u"n", u"N1"}};
        info.clientLog = std::move(clientLog);
        return info;
    }

    // What reached the debugger output, as UTF-8 so that matchers can read it.
    std::string DebugText() const { return platform::ToUtf8(debug.Text()); }

    platform::FakeClock clock{StartTimeMs(), 60};
    platform::ScopedClock scopedClock{clock};
    platform::FakeEnvironment environment;
    platform::ScopedEnvironment scopedEnvironment{environment};
    platform::FakeSystemInfo system;
    platform::ScopedSystemInfo scopedSystem{system};
    platform::CapturedDebugOutput debug;
    platform::ScopedDebugOutput scopedDebug{debug};
    testsupport::TempDir dir;
};

}  // namespace tracetest
