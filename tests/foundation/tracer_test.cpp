/*
 * Drives the process-wide tracer through its life cycle and reads back what it writes. Lines
 * traced before Initialize wait in a bounded queue; Initialize picks the mode and writes or drops
 * them, and Terminate stops both writing and queueing. Since all tests share one tracer, the
 * fixture resets it around each of them, and a test that changes KRVLCL_TRACEMODE resets it once
 * more before tracing. Output is read from the captured debugger output, which mode 3 selects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <climits>
#include <fstream>

#include "foundation/axprops.h"
#include "foundation/ccf/ccfdbgp.h"
#include "trace_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tracetest::TraceTest;

// With cltm at 3 the tracer writes to the debugger output, so Initialize succeeds without a log
// file.
const TraceObjectInfo debugOutputInfo = [] {
    TraceObjectInfo info;
    info.properties = {{u"_sn", u"S1"}};
    info.clientLog = TraceObjectInfo::Properties{{u"cltm", u"3"}};
    return info;
}();

// Formats a line from a fixed path and line number, so the expected headers end in
// axprops.cpp(212). The empty last argument means the format has nothing to fill in.
std::u16string Line(int level, int area, std::u16string_view format) {
    return CKXClientTracer::GetInstance().FormatLine("/home/build/src/foundation/axprops.cpp", 212, level,
                                                     area, format, {});
}

// The fields are area name, level name, level number, id, time and file(line), with tabs between
// them, and the message follows the closing parenthesis directly. Line ends at the end of the
// message are replaced by a single CR LF, whether there were none, one line feed or two pairs. A
// level or area outside its table drops the whole header and leaves only the message and its line
// end.
TEST_F(TraceTest, LineCarriesAreaLevelIdTimeFileAndLineAndEndsInOneCrLf) {
    const struct {
        int level;
        int area;
        std::u16string_view message;
        std::u16string expected;
    } cases[] = {
        {TRACE_INFO, TRACE_AREA_OM, u"plain",
         u"TRACE_AREA_OM\tTRACE_INFO\t2\t0\t2024-03-05 14:07:09.042\taxprops.cpp(212)plain\r\n"},
        {TRACE_ERROR, TRACE_AREA_LAYOUT, u"ends in a line feed\n",
         u"TRACE_AREA_LAYOUT\tTRACE_ERROR\t0\t0\t2024-03-05 14:07:09.042\taxprops.cpp(212)ends in a line "
         u"feed\r\n"},
        {TRACE_DETAIL, TRCAREA_FIRST, u"ends in two pairs\r\n\r\n",
         u"TRCAREA_FIRST\tTRACE_DETAIL\t3\t0\t2024-03-05 14:07:09.042\taxprops.cpp(212)ends in two "
         u"pairs\r\n"},
        {TRACE_WARNING, TRACE_AREA_CCF, u"",
         u"TRACE_AREA_CCF\tTRACE_WARNING\t1\t0\t2024-03-05 14:07:09.042\taxprops.cpp(212)\r\n"},
        {7, TRACE_AREA_CCF, u"level outside the table", u"level outside the table\r\n"},
        {-1, TRACE_AREA_CCF, u"negative level", u"negative level\r\n"},
        {TRACE_INFO, 17, u"area outside the table", u"area outside the table\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Line(c.level, c.area, c.message)) << platform::ToUtf8(c.message);
}

// The file name is what follows the last slash or backslash, so C:\src\dll\rpcconnect.cpp gives
// rpcconnect.cpp, and a name without a folder stays whole.
TEST_F(TraceTest, LineTakesTheFileNameOfEitherKindOfPathAndFormatsTheMessage) {
    const platform::FormatArg args[] = {u"x", 42};
    EXPECT_EQ(
        u"TRACE_AREA_REQ\tTRACE_INFO\t2\t0\t2024-03-05 14:07:09.042\trpcconnect.cpp(7)x=42\r\n",
        Tracer().FormatLine("C:\\src\\dll\\rpcconnect.cpp", 7, TRACE_INFO, TRACE_AREA_REQ, u"%s=%d", args));
    EXPECT_EQ(u"TRACE_AREA_REQ\tTRACE_INFO\t2\t0\t2024-03-05 14:07:09.042\tbare.cpp(8)m\r\n",
              Tracer().FormatLine("bare.cpp", 8, TRACE_INFO, TRACE_AREA_REQ, u"m", {}));
}

// Without SetIdText this field reads 0, as in the layout test above.
TEST_F(TraceTest, IdTextReplacesTheFourthField) {
    Tracer().SetIdText(u"41");
    EXPECT_EQ(u"TRACE_AREA_OM\tTRACE_INFO\t2\t41\t2024-03-05 14:07:09.042\taxprops.cpp(212)m\r\n",
              Line(TRACE_INFO, TRACE_AREA_OM, u"m"));
}

TEST_F(TraceTest, KxTraceWritesTheCallersFileAndLine) {
    environment.Set(u"KRVLCL_TRACEMODE", u"3");
    Tracer().ResetForTesting();
    // The variable alone is enough to start: with mode 3 set there, Initialize succeeds even
    // without an object info.
    ASSERT_TRUE(Tracer().Initialize(nullptr));
    // The KX_TRACE call must stay on the line directly after this one, because the expected number
    // is __LINE__ + 1.
    const int line = __LINE__ + 1;
    KX_TRACE(TRACE_INFO, TRACE_AREA_CLNT, u"count %d", 3);
    EXPECT_EQ(
        platform::FormatNarrow(
            "TRACE_AREA_CLNT\tTRACE_INFO\t2\t0\t2024-03-05 14:07:09.042\ttracer_test.cpp(%d)count 3\r\n",
            line),
        DebugText());
}

// A variable that is set wins even when it reads as 0, so "0" and "abc" switch tracing off
// although cltm asks for 3. The two sources treat numbers out of range differently: 7 or -1 in the
// variable gives the debugger output, while 4 in cltm gives no tracing. Text after the digits is
// ignored, so " 3rd" counts as 3.
TEST_F(TraceTest, ModeComesFromTheEnvironmentFirstThenFromCltm) {
    const struct {
        std::optional<std::u16string> variable;
        std::optional<TraceObjectInfo::Properties> clientLog;
        int mode;
    } cases[] = {
        {u"0", TraceObjectInfo::Properties{{u"cltm", u"3"}}, TraceModeOff},
        {u"7", TraceObjectInfo::Properties{{u"cltm", u"3"}}, TraceModeDebugOutput},
        {u"-1", TraceObjectInfo::Properties{{u"cltm", u"3"}}, TraceModeDebugOutput},
        {u"abc", TraceObjectInfo::Properties{{u"cltm", u"3"}}, TraceModeOff},
        {u" 3rd", std::nullopt, TraceModeDebugOutput},
        {std::nullopt, TraceObjectInfo::Properties{{u"cltm", u"3"}}, TraceModeDebugOutput},
        {std::nullopt, TraceObjectInfo::Properties{{u"cltm", u"4"}}, TraceModeOff},
        {std::nullopt, TraceObjectInfo::Properties{{u"cltm", u""}}, TraceModeOff},
        {std::nullopt, TraceObjectInfo::Properties{}, TraceModeOff},
        {std::nullopt, std::nullopt, TraceModeOff},
    };
    for (const auto& c : cases) {
        const std::string label = c.variable ? platform::ToUtf8(*c.variable) : "(no variable)";
        if (c.variable) {
            environment.Set(u"KRVLCL_TRACEMODE", *c.variable);
        } else {
            environment.Unset(u"KRVLCL_TRACEMODE");
        }
        // The reset follows the change of the variable, so each case starts with an empty queue
        // and its own environment.
        Tracer().ResetForTesting();
        // A capture of its own for each case keeps lines of earlier cases out of the search below.
        platform::CapturedDebugOutput output;
        platform::ScopedDebugOutput scopedOutput(output);
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"queued before the object info");
        TraceObjectInfo info;
        info.clientLog = c.clientLog;
        const bool running = Tracer().Initialize(&info);

        EXPECT_EQ(c.mode, Tracer().GetMode()) << label;
        EXPECT_EQ(c.mode != TraceModeOff, running) << label;
        // Queued lines reach the debugger output only when that is the chosen target; otherwise they are
        // dropped.
        EXPECT_EQ(c.mode == TraceModeDebugOutput,
                  output.Text().find(u"queued before the object info") != std::u16string::npos)
            << label;
        // Ends the run while this case's capture is still installed; the capture goes away at the
        // end of the loop body.
        Tracer().Terminate();
    }
}

TEST_F(TraceTest, LinesTracedBeforeTheObjectInfoComeFirstAndInOrder) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"first");
    KX_TRACE(TRACE_WARNING, TRACE_AREA_OM, u"second");
    ASSERT_TRUE(Tracer().Initialize(&debugOutputInfo));
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"third");

    const std::string text = DebugText();
    const size_t first = text.find("first\r\n");
    const size_t second = text.find("second\r\n");
    const size_t third = text.find("third\r\n");
    // Checking the third position is enough: npos is the largest size_t, so a missing first or
    // second line fails one of the comparisons below.
    ASSERT_NE(std::string::npos, third);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

TEST_F(TraceTest, AfterTerminateNothingIsWrittenOrQueuedUntilTheNextInitialize) {
    ASSERT_TRUE(Tracer().Initialize(&debugOutputInfo));
    Tracer().Terminate();
    EXPECT_EQ(TraceModeOff, Tracer().GetMode());
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"between two applications");
    // Goes around the macro, which skips the call while tracing is off, so TraceArgs itself has to
    // refuse the line.
    Tracer().TraceArgs("x.cpp", 1, TRACE_INFO, TRACE_AREA_OM, u"even when called directly", {});

    // A line queued by mistake after Terminate would be written here, which is why the test starts
    // the tracer a second time before looking.
    ASSERT_TRUE(Tracer().Initialize(&debugOutputInfo));
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"second application");
    EXPECT_THAT(DebugText(), Not(HasSubstr("between two applications")));
    EXPECT_THAT(DebugText(), Not(HasSubstr("even when called directly")));
    EXPECT_THAT(DebugText(), HasSubstr("second application"));
}

// The mask is eight asterisks whatever the length of the id, and it applies to ids that arrive
// through an argument as well as to those in the format text.
TEST_F(TraceTest, SessionIdIsMaskedInEveryLine) {
    const TraceObjectInfo info = ObjectInfo(u"Q7x-SESSION-2f9", {{u"cltm", u"3"}});
    ASSERT_TRUE(Tracer().Initialize(&info));
    KX_TRACE(TRACE_DETAIL, TRACE_AREA_REQ, u"GET query string: ZORRPC=1&_sn=%s&KRN=3", u"Q7x-SESSION-2f9");
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"Cookie: _sn=%s; path=/", u"Q7x-SESSION-2f9");
    // The id can change while tracing runs; lines traced from here on must hide the new one.
    Tracer().SetSessionId(u"NEW-SESSION-77");
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"new cookie _sn=NEW-SESSION-77");

    const std::string text = DebugText();
    EXPECT_THAT(text, Not(HasSubstr("Q7x-SESSION-2f9")));
    EXPECT_THAT(text, Not(HasSubstr("NEW-SESSION-77")));
    EXPECT_THAT(text, HasSubstr("ZORRPC=1&_sn=********&KRN=3"));
    EXPECT_THAT(text, HasSubstr("Cookie: _sn=********; path=/"));
    EXPECT_THAT(text, HasSubstr("new cookie _sn=********"));
}

// A short id is masked where it stands as a value and left alone inside other words.
TEST(SessionIdMask, MasksTheIdOnlyWhereItStandsAsAValue) {
    // An id counts as a value when no letter, digit or underscore touches it, with two exceptions.
    // In %3Dab12 the D closes a percent escape and is not a neighbouring letter. In
    // 3*_sn4*ab122*ui each string follows its length and a star, so the 2 after ab12 is the length
    // of ui, and the result is #2*ui. In ab123 no star follows the digit, so the text stays.
    const struct {
        std::u16string_view text;
        std::u16string_view masked;
    } cases[] = {
        {u"Cookie: _sn=ab12; path=/", u"Cookie: _sn=#; path=/"},
        {u"start.zor?ZORRPC=1&_sn=ab12&KRN=3", u"start.zor?ZORRPC=1&_sn=#&KRN=3"},
        {u"ZORSession: ab12", u"ZORSession: #"},
        {u"/app/ab12/start.zor", u"/app/#/start.zor"},
        {u"ZORIPS=%40%3Dab12%26x", u"ZORIPS=%40%3D#%26x"},
        {u"3*_sn4*ab122*ui2*U1", u"3*_sn4*#2*ui2*U1"},
        {u"3%2A_sn4%2Aab122%2Aui", u"3%2A_sn4%2A#2%2Aui"},
        {u"ab12", u"#"},
        {u"table12 slab12 ab123 ab12x ab12_ ab12ab12 \u00e9ab12",
         u"table12 slab12 ab123 ab12x ab12_ ab12ab12 \u00e9ab12"},
        {u"ab12 and ab12", u"# and #"},
    };
    for (const auto& c : cases) {
        std::u16string text(c.text);
        MaskSessionId(text, u"ab12", u"#");
        EXPECT_EQ(c.masked, text) << platform::ToUtf8(c.text);
    }
    // An empty id would match at every position, so it must leave the text as it is.
    std::u16string untouched = u"_sn=ab12";
    MaskSessionId(untouched, u"", u"#");
    EXPECT_EQ(u"_sn=ab12", untouched);
}

// Until the first object info nothing else bounds the queue: the first lines stay, and one line says how
// many were dropped.
TEST_F(TraceTest, LinesBeyondThePendingBoundAreDroppedAndCounted) {
    const std::u16string filler(4000, u'x');
    // The fillers alone use up the bound and ten more lines follow, so at least ten lines must be
    // dropped.
    const int traced = static_cast<int>(CKXClientTracer::kMaxPendingCharacters / filler.size()) + 10;
    for (int i = 0; i < traced; ++i)
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"line %d %s", i, filler);
    ASSERT_TRUE(Tracer().Initialize(&debugOutputInfo));
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"after the start");

    const std::string text = DebugText();
    int kept = 0;
    while (text.find(platform::FormatNarrow(")line %d x", kept)) != std::string::npos)
        ++kept;
    EXPECT_GT(kept, 0);
    EXPECT_LE(static_cast<size_t>(kept) * filler.size(), CKXClientTracer::kMaxPendingCharacters);
    EXPECT_THAT(text, Not(HasSubstr(platform::FormatNarrow(")line %d x", traced - 1))));
    // The reported number must be everything outside that run, so a gap among the kept lines would
    // make this search fail.
    const size_t dropped = text.find(
        platform::FormatNarrow(")%d lines traced before tracing started were dropped\r\n", traced - kept));
    ASSERT_NE(std::string::npos, dropped);
    // Goes back to the line feed that ends the previous line to find where this one starts; 28 is
    // the length of the area name, the tab and the level name.
    EXPECT_EQ(0u, text.compare(text.rfind('\n', dropped) + 1, 28, "TRACE_AREA_CCF\tTRACE_WARNING"));
    EXPECT_LT(text.find(platform::FormatNarrow(")line %d x", kept - 1)), dropped);
    EXPECT_LT(dropped, text.find("after the start"));
}

TEST_F(TraceTest, NullObjectInfoIsReportedAndCountsAsOneWithoutSettings) {
    // Compared as a difference, because other tests that pass null may already have raised the
    // count.
    const int reports = ccf::GetAssertFailureCount();
    EXPECT_FALSE(Tracer().Initialize(nullptr));
    EXPECT_EQ(TraceModeOff, Tracer().GetMode());
    EXPECT_EQ(reports + 1, ccf::GetAssertFailureCount());
}

TEST_F(TraceTest, LoggerThatCannotStartSendsTheQueuedLinesToTheDebuggerOutput) {
    // The default log folder lies below a plain file, so neither it nor the requested folder can exist.
    testsupport::TempDir blocked;
    // The stream is a temporary, so the file is written and closed when the statement ends.
    std::ofstream(blocked.path() / "file") << "x";
    environment.Set(u"XDG_STATE_HOME", platform::FromUtf8((blocked.path() / "file" / "state").string()));
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"before the object info");

    // The log file is what cltm 2 asks for; when it cannot be opened, Initialize returns false and
    // the mode ends up off.
    const TraceObjectInfo info = ObjectInfo(u"S1", {{u"cltm", u"2"}});
    EXPECT_FALSE(Tracer().Initialize(&info));
    EXPECT_EQ(TraceModeOff, Tracer().GetMode());
    const std::string text = DebugText();
    const size_t before = text.find("before the object info");
    const size_t failure = text.find("Unable to open log file, switching logging to Debug Window!");
    ASSERT_NE(std::string::npos, failure);
    EXPECT_LT(before, failure);
}

TEST_F(TraceTest, ObjectInfoGivesItsSessionKeysAndItsClientLogChild) {
    CKXAxPropertySet objectInfo(u"api");
    objectInfo.SetProperty(u"_sn", u"S9");
    objectInfo.SetProperty(u"ui", u"U9");
    objectInfo.SetProperty(u"n", u"N9");
    // KRN is not among the session keys that are read, so it must be missing from the result.
    objectInfo.SetProperty(u"KRN", u"3");
    // A child of another type comes first, so the client log child has to be found by its type,
    // not by its position.
    objectInfo.AddNewChild()->SetType(u"sc");
    CKXAxPropertySet* clientLog = objectInfo.AddNewChild();
    clientLog->SetType(u"clp");
    clientLog->SetProperty(u"cltm", u"3");
    clientLog->SetProperty(u"clac", u"2");

    const TraceObjectInfo info = ReadTraceObjectInfo(objectInfo);
    EXPECT_EQ((TraceObjectInfo::Properties{{u"_sn", u"S9"}, {u"ui", u"U9"}, {u"n", u"N9"}}), info.properties);
    EXPECT_EQ((TraceObjectInfo::Properties{{u"cltm", u"3"}, {u"clac", u"2"}}), info.clientLog);
    EXPECT_EQ(std::nullopt, ReadTraceObjectInfo(CKXAxPropertySet(u"api")).clientLog);

    // This overload takes the property set itself and must reach the same mode as the settings
    // read above.
    EXPECT_TRUE(Tracer().Initialize(objectInfo));
    EXPECT_EQ(TraceModeDebugOutput, Tracer().GetMode());
}

// Leading blanks and one sign are accepted, reading stops at the first character that is not a
// digit, and text without digits gives 0. Numbers beyond the range of int are held at INT_MAX or
// INT_MIN, where atoi itself promises no result.
TEST_F(TraceTest, ReadTraceNumberReadsLikeAtoi) {
    const struct {
        std::u16string_view text;
        int value;
    } cases[] = {
        {u"3", 3},
        {u"  -12x", -12},
        {u"+7", 7},
        {u"abc", 0},
        {u"", 0},
        {u"-", 0},
        {u"99999999999", INT_MAX},
        {u"-99999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, ReadTraceNumber(c.text)) << platform::ToUtf8(c.text);
}

}  // namespace
