#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "foundation/ccf/ccfdbgp.h"
#include "trace_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tracetest::TraceTest;

using Properties = TraceObjectInfo::Properties;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::set<std::string> FileNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void Touch(const fs::path& path, const std::string& content = "old\r\n") { std::ofstream(path) << content; }

std::string FromUtf16Le(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return platform::ToUtf8(text);
}

class TraceFileTest : public TraceTest {
protected:
    // A file target on its own, with settings from the given "clp" child.
    std::unique_ptr<CKXFileTraceTarget> StartTarget(std::u16string sessionId, Properties clientLog) {
        auto target = std::make_unique<CKXFileTraceTarget>();
        const TraceObjectInfo info = ObjectInfo(std::move(sessionId), std::move(clientLog));
        EXPECT_TRUE(target->Init(&info));
        return target;
    }

    std::string ReadLog(const std::string& sessionId) const {
        return testsupport::ReadFile(LogRoot() / ("KarvelCL." + sessionId + ".log"));
    }
};

TEST_F(TraceFileTest, LogStartsWithTheHeaderThenTheQueuedLinesAndGetsItsEndTimeWhenClosed) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"queued");
    const TraceObjectInfo info = ObjectInfo(u"S1", {{u"cltm", u"2"}});
    ASSERT_TRUE(Tracer().Initialize(&info));
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"running");
    clock.Advance(65'000);
    Tracer().Terminate();

    const std::vector<std::string> lines = SplitLines(ReadLog("S1"));
    ASSERT_EQ(3u, lines.size());
    EXPECT_THAT(
        SplitFields(lines[0]),
        ElementsAre("2024-03-05 14:07:09", "2024-03-05 14:08:14", "+0100", "N1", "192.0.2.10", "U1", "S1",
                    "4242", "4243", (LogRoot() / "KarvelCL.S1.log").string(), "Karvel client 1.0"));
    EXPECT_THAT(lines[1],
                StartsWith("TRACE_AREA_OM\tTRACE_INFO\t2\t0\t2024-03-05 14:07:09.042\ttrace_file_test.cpp("));
    EXPECT_THAT(lines[1], testing::EndsWith(")queued"));
    EXPECT_THAT(lines[2], testing::EndsWith(")running"));
}

TEST_F(TraceFileTest, TimeZoneFieldIsTheSignedOffsetInHoursAndMinutes) {
    const struct {
        int offsetMinutes;
        const char* field;
    } cases[] = {{0, "-0000"},   {60, "+0100"},   {-300, "-0500"},
                 {330, "+0530"}, {-330, "-0530"}, {-570, "-0930"}};
    for (const auto& c : cases) {
        clock.SetUtcOffsetMinutes(c.offsetMinutes);
        const std::string session = "tz" + std::to_string(c.offsetMinutes);
        StartTarget(platform::FromUtf8(session), {})->Close();
        EXPECT_EQ(c.field, SplitFields(SplitLines(ReadLog(session))[0])[2]) << c.offsetMinutes;
    }
}

TEST_F(TraceFileTest, SecondStartOfASessionAppendsWithoutASecondHeaderAndMarksTheLogInUse) {
    auto first = StartTarget(u"S1", {});
    first->Write(u"one\r\n");
    clock.Advance(1000);
    first->Close();
    EXPECT_EQ("2024-03-05 14:07:10", ReadLog("S1").substr(20, 19));

    auto second = StartTarget(u"S1", {});
    EXPECT_EQ("0000-00-00 00:00:00", ReadLog("S1").substr(20, 19));
    second->Write(u"two\r\n");
    clock.Advance(1000);
    second->Close();

    const std::vector<std::string> lines = SplitLines(ReadLog("S1"));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("2024-03-05 14:07:09\t2024-03-05 14:07:11", lines[0].substr(0, 39));
    EXPECT_EQ("one", lines[1]);
    EXPECT_EQ("two", lines[2]);
}

TEST_F(TraceFileTest, UnicodeLogsTakeTwoBytesPerCharacterAndKeepTheEndTimeAtByte40) {
    const struct {
        std::optional<std::u16string> variable;
        std::u16string cltu;
        bool unicode;
    } cases[] = {
        {u"y", u"0", true}, {u"Yes", u"0", true},       {u"n", u"1", false},
        {u"", u"1", false}, {std::nullopt, u"1", true}, {std::nullopt, u"0", false},
    };
    int run = 0;
    for (const auto& c : cases) {
        if (c.variable) {
            environment.Set(u"KRVLCL_TRACEUNICODE", *c.variable);
        } else {
            environment.Unset(u"KRVLCL_TRACEUNICODE");
        }
        const std::string session = "u" + std::to_string(run++);
        auto target = StartTarget(platform::FromUtf8(session), {{u"cltu", c.cltu}});
        EXPECT_EQ(c.unicode, target->IsUnicode()) << session;
        clock.Advance(1000);
        target->Close();

        const std::string bytes = ReadLog(session);
        if (c.unicode) {
            EXPECT_EQ("2024-03-05 14:07:", FromUtf16Le(bytes.substr(0, 34))) << session;
            EXPECT_EQ(platform::FormatNarrow("2024-03-05 14:07:%02d", 9 + run),
                      FromUtf16Le(bytes.substr(40, 38)));
        } else {
            EXPECT_EQ(platform::FormatNarrow("2024-03-05 14:07:%02d", 9 + run), bytes.substr(20, 19))
                << session;
        }
    }
}

TEST_F(TraceFileTest, FullLogMovesToTheFirstRotationNumberAndStartsAgainWithAHeader) {
    for (const uint64_t megabytes : {uint64_t{1}, uint64_t{4096}}) {
        SCOPED_TRACE(megabytes);
        const uint64_t limit = megabytes * 1048576;
        const fs::path folder = dir.path() / ("rot" + std::to_string(megabytes));
        fs::create_directories(folder);
        environment.Set(u"KRVLCL_LOGDIR", platform::FromUtf8(folder.string()));
        // A log that the next line fills to the limit exactly; sparse, so that the large case costs no disk.
        const fs::path current = folder / "KarvelCL.S.log";
        Touch(current, "2024-03-05 10:00:00\t0000-00-00 00:00:00\tearlier header\r\n");
        fs::resize_file(current, limit - 7);

        auto target = StartTarget(u"S", {{u"clfs", platform::FromUtf8(std::to_string(megabytes))}});
        ASSERT_TRUE(target->Write(u"below\r\n"));
        EXPECT_FALSE(fs::exists(folder / "KarvelCL.S.01.log"));
        ASSERT_TRUE(target->Write(u"above\r\n"));
        target->Close();

        const fs::path rotated = folder / "KarvelCL.S.01.log";
        ASSERT_TRUE(fs::exists(rotated));
        EXPECT_EQ(limit, fs::file_size(rotated));
        std::ifstream in(rotated, std::ios::binary);
        std::string start(40, '\0');
        in.read(start.data(), 40);
        EXPECT_EQ("2024-03-05 10:00:00\t2024-03-05 14:07:09\t", start);

        const std::vector<std::string> lines = SplitLines(testsupport::ReadFile(current));
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(current.string(), SplitFields(lines[0])[9]);
        EXPECT_EQ("above", lines[1]);
    }
}

TEST_F(TraceFileTest, StartMovesOnlyThisClientsOtherLogsAndKeepsTheNewestArchived) {
    const fs::path archive = LogRoot() / "logarchive";
    fs::create_directories(archive);
    for (const char* name :
         {"KarvelCL.a.log", "KarvelCL.b.log", "KarvelCL.c.log", "KarvelCL.d.log", "foreign.log"}) {
        Touch(archive / name);
    }
    for (const char* name : {"KarvelCL.old1.log", "KarvelCL.old2.log", "other.log", "notes.txt"}) {
        Touch(LogRoot() / name);
    }

    StartTarget(u"S1", {{u"clac", u"2"}})->Close();

    EXPECT_EQ((std::set<std::string>{"KarvelCL.S1.log", "other.log", "notes.txt", "logarchive"}),
              FileNames(LogRoot()));
    EXPECT_EQ((std::set<std::string>{"KarvelCL.old1.log", "KarvelCL.old2.log", "foreign.log"}),
              FileNames(archive));
}

TEST_F(TraceFileTest, LogHeldOpenByAnotherClientStaysAndTheFailedMoveIsTraced) {
    fs::create_directories(LogRoot());
    const fs::path busy = LogRoot() / "KarvelCL.busy.log";
    Touch(busy);
    const int other = ::open(busy.c_str(), O_RDONLY);
    ASSERT_EQ(0, ::flock(other, LOCK_SH));

    const TraceObjectInfo info = ObjectInfo(u"S1", {{u"cltm", u"2"}});
    ASSERT_TRUE(Tracer().Initialize(&info));
    Tracer().Terminate();
    ::close(other);

    EXPECT_TRUE(fs::exists(busy));
    EXPECT_THAT(ReadLog("S1"), HasSubstr("Unable to Move log file !\r\n"));
}

TEST_F(TraceFileTest, ArchiveDeletesTheEarliestCreatedAndNamesBreakTies) {
    const struct {
        std::vector<ArchivedLogFile> logs;
        int keep;
        std::vector<std::u16string> deleted;
    } cases[] = {
        {{{u"c", 3}, {u"a", 1}, {u"d", 4}, {u"b", 2}}, 2, {u"a", u"b"}},
        {{{u"z", 1}, {u"y", 5}, {u"x", 5}}, 1, {u"z", u"x"}},
        {{{u"a", 1}, {u"b", 2}}, 2, {}},
        {{{u"a", 1}, {u"b", 2}}, 0, {u"a", u"b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.deleted, LogsBeyondArchiveCount(c.logs, c.keep));
}

TEST_F(TraceFileTest, SizeLimitStaysWithin1To65535AndArchiveCountWithin0To65535) {
    const struct {
        std::optional<std::u16string> clfs;
        std::optional<std::u16string> clac;
        std::optional<std::u16string> sizeVariable;
        std::optional<std::u16string> countVariable;
        uint16_t sizeLimitMb;
        uint16_t archiveCount;
    } cases[] = {
        {u"0", u"2", {}, {}, 50, 2},
        {u"-3", u"-1", {}, {}, 50, 5},
        {u"65536", u"65536", {}, {}, 65535, 65535},
        {u"99999999999", u"70000", {}, {}, 65535, 65535},
        {u"1", u"0", {}, {}, 1, 0},
        {u"abc", {}, {}, {}, 50, 0},
        {u"7", u"3", u"9", u"4", 9, 4},
        {u"7", u"3", u"", u"x", 50, 0},
    };
    int run = 0;
    for (const auto& c : cases) {
        auto set = [&](std::u16string_view name, const std::optional<std::u16string>& value) {
            value ? environment.Set(name, *value) : environment.Unset(name);
        };
        set(u"KRVLCL_LOGFILESIZE", c.sizeVariable);
        set(u"KRVLCL_LOGARCHIVECOUNT", c.countVariable);
        Properties clientLog;
        if (c.clfs) clientLog[u"clfs"] = *c.clfs;
        if (c.clac) clientLog[u"clac"] = *c.clac;
        auto target = StartTarget(platform::FromUtf8("n" + std::to_string(run++)), clientLog);
        EXPECT_EQ(c.sizeLimitMb, target->GetSizeLimitMb()) << run;
        EXPECT_EQ(c.archiveCount, target->GetArchiveCount()) << run;
    }
}

TEST_F(TraceFileTest, WithoutAClientLogChildTheDefaultsHold) {
    CKXFileTraceTarget target;
    TraceObjectInfo info;
    info.properties = {{u"_sn", u"S1"}};
    ASSERT_TRUE(target.Init(&info));
    EXPECT_EQ(50, target.GetSizeLimitMb());
    EXPECT_EQ(5, target.GetArchiveCount());
    EXPECT_EQ(LogRoot16(), target.GetFolder());
}

TEST_F(TraceFileTest, FolderFromTheObjectInfoIsOnlyTakenBelowTheDefaultFolder) {
    const struct {
        std::u16string cld;
        std::string below;  // empty: the default folder itself
    } cases[] = {
        {u"sub", "sub"},         {u"./sub2/", "sub2"},    {u"..", ""},
        {u"../escape", ""},      {u"x/../y", ""},         {u"/tmp/abs", ""},
        {u"C:\\KarvelLogs", ""}, {u"missing/deeper", ""}, {u"", ""},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string session = "f" + std::to_string(run++);
        auto target = StartTarget(platform::FromUtf8(session), {{u"cld", c.cld}});
        const fs::path expected = c.below.empty() ? LogRoot() : LogRoot() / c.below;
        EXPECT_EQ(platform::FromUtf8(expected.string()), target->GetFolder()) << platform::ToUtf8(c.cld);
        EXPECT_TRUE(fs::exists(expected / ("KarvelCL." + session + ".log"))) << platform::ToUtf8(c.cld);
    }
    EXPECT_FALSE(fs::exists(LogRoot().parent_path() / "escape"));
}

TEST_F(TraceFileTest, LogDirVariableIsTakenAsGiven) {
    const fs::path custom = dir.path() / "elsewhere";
    environment.Set(u"KRVLCL_LOGDIR", platform::FromUtf8(custom.string()));
    auto target = StartTarget(u"S1", {{u"cld", u"ignored"}});
    EXPECT_EQ(platform::FromUtf8(custom.string()), target->GetFolder());
    EXPECT_TRUE(fs::exists(custom / "KarvelCL.S1.log"));
}

TEST_F(TraceFileTest, FolderThatCannotBeCreatedFallsBackToTheDefaultFolder) {
    environment.Set(u"KRVLCL_LOGDIR", platform::FromUtf8((dir.path() / "no" / "such" / "parent").string()));
    auto target = StartTarget(u"S1", {});
    EXPECT_EQ(LogRoot16(), target->GetFolder());
    EXPECT_TRUE(fs::exists(LogRoot() / "KarvelCL.S1.log"));
}

TEST_F(TraceFileTest, SessionIdIsCheckedBeforeItNamesTheFile) {
    const struct {
        std::u16string sessionId;
        std::u16string fileNamePart;
    } cases[] = {
        {u"abc-DEF_1.2", u"abc-DEF_1.2"}, {u"a b;c", u"a_b_c"},
        {u"../../etc/x", u".._.._etc_x"}, {u"C:\\x", u"C__x"},
        {u"\u00e9\u4e2d", u"__"},         {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fileNamePart, SafeFileNamePart(c.sessionId)) << platform::ToUtf8(c.sessionId);

    StartTarget(u"../../escaped", {})->Close();
    EXPECT_TRUE(fs::exists(LogRoot() / "KarvelCL..._.._escaped.log"));
    EXPECT_EQ((std::set<std::string>{"KarvelCL..._.._escaped.log", "logarchive"}), FileNames(LogRoot()));
}

TEST_F(TraceFileTest, FailedWriteEndsLoggingAndTheRestGoesToTheDebuggerOutput) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    fs::create_directories(LogRoot());
    fs::create_symlink("/dev/full", LogRoot() / "KarvelCL.S1.log");
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"queued");

    const TraceObjectInfo info = ObjectInfo(u"S1", {{u"cltm", u"2"}});
    ASSERT_TRUE(Tracer().Initialize(&info));
    EXPECT_THAT(DebugText(), HasSubstr(")queued\r\n"));
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"fails");
    EXPECT_EQ(TraceModeOff, Tracer().GetMode());
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"after the failure");
    EXPECT_THAT(DebugText(), testing::Not(HasSubstr("after the failure")));
}

}  // namespace
