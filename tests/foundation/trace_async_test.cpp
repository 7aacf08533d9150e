#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "foundation/ccf/ccfdbgp.h"
#include "trace_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using tracetest::TraceTest;

// Polls in short real-time steps until the dispatcher thread has done its part; fails after a generous bound
// instead of hanging.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST_F(TraceTest, AsynchronousLoggerWritesTheSameFileAsTheSynchronousOne) {
    const fs::path log = LogRoot() / "KarvelCL.S1.log";
    std::string content[2];
    for (const int mode : {TraceModeSyncFile, TraceModeAsyncFile}) {
        clock.SetUnixTimeMs(tracetest::StartTimeMs());
        Tracer().ResetForTesting();
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"before the object info");
        const TraceObjectInfo info = ObjectInfo(u"S1", {{u"cltm", platform::ToU16(mode)}});
        ASSERT_TRUE(Tracer().Initialize(&info));
        for (int i = 0; i < 200; ++i) {
            KX_TRACE(TRACE_DETAIL, TRACE_AREA_REQ, u"line %d", i);
            clock.Advance(7);
        }
        Tracer().Terminate();
        content[mode == TraceModeAsyncFile] = testsupport::ReadFile(log);
        fs::remove(log);
    }
    // Stopping the dispatcher traces one line of its own at the end.
    ASSERT_EQ(content[0], content[1].substr(0, content[0].size()));
    const std::string last = content[1].substr(content[0].size());
    EXPECT_THAT(last, EndsWith(")Entered AsyncMode TerminateTracer\r\n"));
    EXPECT_EQ(1, std::count(last.begin(), last.end(), '\n'));
}

TEST_F(TraceTest, LinesFromManyThreadsAreEachWrittenOnceAndInTheirThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    for (const int mode : {TraceModeSyncFile, TraceModeAsyncFile}) {
        SCOPED_TRACE(mode);
        Tracer().ResetForTesting();
        const std::u16string session = platform::Format(u"M%d", mode);
        const TraceObjectInfo info = ObjectInfo(session, {{u"cltm", platform::ToU16(mode)}});
        ASSERT_TRUE(Tracer().Initialize(&info));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    KX_TRACE(TRACE_INFO, TRACE_AREA_CLNT, u"thread %d line %d", t, i);
            });
        }
        for (auto& thread : threads)
            thread.join();
        Tracer().Terminate();

        const std::string content =
            testsupport::ReadFile(LogRoot() / ("KarvelCL." + platform::ToUtf8(session) + ".log"));
        int next[kThreads] = {};
        size_t start = 0;
        for (size_t end = content.find("\r\n"); end != std::string::npos; end = content.find("\r\n", start)) {
            const std::string line = content.substr(start, end - start);
            start = end + 2;
            const size_t at = line.find(")thread ");
            if (at == std::string::npos) continue;
            int t = -1;
            int i = -1;
            ASSERT_EQ(2, std::sscanf(line.c_str() + at, ")thread %d line %d", &t, &i)) << line;
            ASSERT_EQ(next[t], i) << line;
            ++next[t];
        }
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(kLines, next[t]);
    }
}

// A target whose first write blocks until the test releases it, like a write to a hung network share.
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> endTimeWritten{false};
    std::promise<void> destroyed;
};

class BlockingTarget final : public CKXTraceTarget {
public:
    explicit BlockingTarget(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~BlockingTarget() override { gate_->destroyed.set_value(); }

    bool Write(std::u16string_view) override {
        if (!blocked_) {
            blocked_ = true;
            gate_->entered.set_value();
            gate_->released.wait();
        }
        return true;
    }
    bool WriteEndTime(bool) override {
        gate_->endTimeWritten = true;
        return true;
    }

private:
    const std::shared_ptr<Gate> gate_;
    bool blocked_ = false;
};

TEST_F(TraceTest, StoppingWaitsItsBoundThenLeavesAStuckDispatcherRunning) {
    auto gate = std::make_shared<Gate>();
    std::future<void> destroyed = gate->destroyed.get_future();
    const int reports = ccf::GetAssertFailureCount();
    {
        CKXAsyncTraceLogger logger(std::make_shared<CKXTraceChannel>(),
                                   std::make_shared<BlockingTarget>(gate));
        ASSERT_TRUE(logger.Init(nullptr));
        logger.Write(u"stuck\r\n");
        gate->entered.get_future().wait();

        const int64_t startNs = clock.MonotonicNs();
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            logger.Stop();
            stopped = true;
        });
        while (!stopped) {
            clock.Advance(500);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopper.join();

        EXPECT_GE(clock.MonotonicNs() - startNs, CKXAsyncTraceLogger::kStopTimeoutMs * 1'000'000);
        EXPECT_EQ(reports + 1, ccf::GetAssertFailureCount());
        EXPECT_THAT(DebugText(), HasSubstr("TRACE_AREA_CCF\tTRACE_ERROR\t0\t0\t"));
        EXPECT_THAT(DebugText(),
                    HasSubstr(")Log dispatcher thread did not end within 20000 ms; left running\r\n"));
        EXPECT_FALSE(gate->endTimeWritten);
    }
    // Once its write returns, the thread closes the log and lets its target go by itself.
    gate->release.set_value();
    destroyed.wait();
    EXPECT_TRUE(gate->endTimeWritten);
}

TEST_F(TraceTest, DispatcherWriteFailureSendsTheQueueToTheDebuggerOutputAndEndsLogging) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    fs::create_directories(LogRoot());
    fs::create_symlink("/dev/full", LogRoot() / "KarvelCL.S1.log");
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"queued");

    const TraceObjectInfo info = ObjectInfo(u"S1", {{u"cltm", u"1"}});
    ASSERT_TRUE(Tracer().Initialize(&info));
    ASSERT_TRUE(Eventually([&] { return DebugText().find(")queued\r\n") != std::string::npos; }));
    EXPECT_EQ(TraceModeAsyncFile, Tracer().GetMode());

    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"noticed by the tracer");
    EXPECT_EQ(TraceModeOff, Tracer().GetMode());

    // The next application starts clean: the old dispatcher's failure does not end its logging.
    Tracer().Terminate();
    const TraceObjectInfo next = ObjectInfo(u"S2", {{u"cltm", u"1"}});
    ASSERT_TRUE(Tracer().Initialize(&next));
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"next application");
    EXPECT_EQ(TraceModeAsyncFile, Tracer().GetMode());
    Tracer().Terminate();
    EXPECT_THAT(testsupport::ReadFile(LogRoot() / "KarvelCL.S2.log"), HasSubstr(")next application\r\n"));
}

}  // namespace
