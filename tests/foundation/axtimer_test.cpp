/*
 * Drives the timer through IAxTimer on a fake clock and compares its report text with figures
 * worked out from the clock's steps. Hooks names the operations to time, the stage helpers move
 * the clock and report one stage each, and Idle closes the busy period, after which Report holds
 * the new block. Hooks must come before the stages, since an operation outside the hook map adds
 * nothing. The text accumulates within a test until an analysis writes it out, and the later tests
 * follow it into files under a temporary state folder.
 */
#include "foundation/axtimer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "assert_recorder.h"
#include "foundation/axprops.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::u16string_view kReset = u"Reset Busy State";
// A new timer's text starts with this line, and it comes once per timer: text gathered after a
// write to the file does not repeat it.
const std::string kHeader = "Timing values: (in msecs)\r\n";

// The application as the timer sees it: an automation object with a "PuloID".
class FakeApplication final : public platform::ComObject<FakeApplication, IKXAutomation> {
public:
    HRESULT GetParent(IKXAutomation** parent) override {
        *parent = nullptr;
        return S_OK;
    }
    HRESULT GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation** child) override {
        *child = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetChildNames(AUTO_OBJECTTYPE, VARIANT*) override { return E_NOTIMPL; }
    // Only "PuloID" is answered; its value is what the report prints after "UserActionID:".
    // Without an application that field stays empty, as most expected reports here show.
    HRESULT GetProperty(const BSTR& name, const VARIANT&, int16_t, VARIANT* value) override {
        if (name != u"PuloID") return E_INVALIDARG;
        *value = VARIANT(BSTR(u"pulo-7"));
        return S_OK;
    }
    HRESULT GetAllProperties(VARIANT*) override { return E_NOTIMPL; }
    HRESULT HandleAutoRequest(AUTO_REQID, const VARIANT&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorCode(int16_t* code) override {
        *code = 0;
        return S_OK;
    }
    HRESULT GetLastErrorText(BSTR* text) override {
        *text = BSTR(u"");
        return S_OK;
    }
};

// Reads a UTF-8 file.
std::u16string ReadTextFile(const fs::path& path) { return platform::FromUtf8(testsupport::ReadFile(path)); }

// Each test gets its own timer, clock, environment and folder, so the rule that the first GotoView
// is skipped starts afresh in each one.
class TimerTest : public ::testing::Test {
protected:
    // The state folder is redirected before the timer exists, so its log files land in the
    // temporary directory. Creation is checked with EXPECT because a constructor cannot use the
    // ASSERT macros, which return a value-less result from the function.
    TimerTest() {
        environment_.Set(u"XDG_STATE_HOME", platform::FromUtf8((dir_.path() / "state").string()));
        EXPECT_EQ(S_OK, CKXAxTimer::Create(IAxTimer::kIid, reinterpret_cast<void**>(timer_.Receive())));
    }

    // Times the named operations.
    void Hooks(std::initializer_list<std::u16string_view> names, std::u16string_view outputFile = {}) {
        // The hook map travels as an encoded property set: one property per operation, named
        // "GotoView", "PopupApplet" or "InvokeMethod:" plus a method, with the value "1".
        CKXAxPropertySet settings;
        for (std::u16string_view name : names)
            settings.SetProperty(name, u"1");
        // The output file name shares the map under the key "plg". When it is left out, the timer
        // keeps its default, timings.txt.
        if (!outputFile.empty()) settings.SetProperty(u"plg", outputFile);
        std::u16string text;
        ASSERT_TRUE(settings.EncodeAsString(text, false));
        int16_t created = 0;
        ASSERT_EQ(S_OK, timer_->CreateTimerHookMap(BSTR(text), &created));
        ASSERT_EQ(1, created);
    }

    // Each reports its stage `after` milliseconds after the one before and answers the timer's result.
    int16_t Goto(int64_t after, std::u16string_view stage, std::u16string_view view = u"Account View") {
        // The clock moves before the stage is reported, so `after` is the length of the interval
        // that ends with this stage. A chain of calls with 10, 5 and 20 puts the stages at 10, 15
        // and 35 ms.
        clock_.Advance(after);
        // The timer answers 0 or 1, so a -1 that comes back shows that the result was never
        // written.
        int16_t result = -1;
        EXPECT_EQ(S_OK, timer_->TimeGotoView(BSTR(view), BSTR(stage), &result));
        return result;
    }
    int16_t Invoke(int64_t after, std::u16string_view stage, std::u16string_view method = u"") {
        clock_.Advance(after);
        int16_t result = -1;
        EXPECT_EQ(S_OK, timer_->TimeInvokeMethod(BSTR(u"Account View"), BSTR(u"Account List Applet"),
                                                 BSTR(method), BSTR(stage), &result));
        return result;
    }
    int16_t Popup(int64_t after, std::u16string_view stage, std::u16string_view applet = u"") {
        clock_.Advance(after);
        int16_t result = -1;
        EXPECT_EQ(S_OK, timer_->TimePopupApplet(BSTR(applet), BSTR(stage), &result));
        return result;
    }
    int16_t Refresh(int64_t after, std::u16string_view stage) {
        clock_.Advance(after);
        int16_t result = -1;
        EXPECT_EQ(S_OK, timer_->TimeRefreshView(BSTR(u"Account View"), BSTR(u""), BSTR(stage), &result));
        return result;
    }
    int16_t Notification(int64_t after, std::u16string_view stage) {
        clock_.Advance(after);
        int16_t result = -1;
        EXPECT_EQ(S_OK, timer_->TimeServerNotification(BSTR(stage), &result));
        return result;
    }
    int16_t Populate(int64_t after, std::u16string_view applet, std::u16string_view stage) {
        clock_.Advance(after);
        int16_t result = -1;
        EXPECT_EQ(S_OK, timer_->TimePopulateApplet(BSTR(applet), BSTR(stage), &result));
        return result;
    }
    void Generic(int64_t after, std::u16string_view stage) {
        clock_.Advance(after);
        int16_t result = -1;
        EXPECT_EQ(S_OK, timer_->TimeGeneric(BSTR(stage), &result));
        // Unlike the other helpers this one checks the answer itself, because a generic step is
        // expected to be accepted wherever these tests report one.
        EXPECT_EQ(1, result);
    }
    // What the command manager reports when the client becomes idle.
    void Idle(int64_t after) {
        // The time passes once and the four resets follow at the same instant. The operation being
        // timed takes the reset as its last stage, the others ignore it, and ShowTotal then adds
        // the finished block to the report.
        clock_.Advance(after);
        Goto(0, kReset, u"");
        Popup(0, kReset);
        Invoke(0, kReset);
        Refresh(0, kReset);
        EXPECT_EQ(S_OK, timer_->ShowTotal());
    }

    // The cast holds because the constructor made the object with CKXAxTimer::Create. It gives the
    // tests the report text and the output path of the class behind the interface.
    CKXAxTimer& Timer() const { return *static_cast<CKXAxTimer*>(timer_.Get()); }
    std::string Report() const { return platform::ToUtf8(Timer().GetReportText()); }
    // This is the default place below XDG_STATE_HOME; it does not follow KRVLCL_LOGDIR, which one
    // test sets to move the files elsewhere.
    fs::path LogFolder() const { return dir_.path() / "state" / "karvel" / "logs"; }

    // The order of these members matters. They are built from top to bottom, so the fake
    // environment and clock are in force before the constructor body creates the timer, and
    // destroyed from bottom to top, so the timer goes first while its folder, clock and
    // environment still exist.
    testsupport::TempDir dir_;
    platform::FakeEnvironment environment_;
    platform::ScopedEnvironment scopedEnvironment_{environment_};
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::ComPtr<IAxTimer> timer_;
};

// Stages of the second GotoView fall at 10, 15, 35, 45, 50, 60, 75 and 100 ms after its start,
// with the reset at 120. Layout and object info overlap, so their lines do not add up to the
// total.
TEST_F(TimerTest, GotoViewSkipsTheFirstStartAndReportsTheSecondWithItsAnalysis) {
    Hooks({u"GotoView"});
    platform::ComPtr<FakeApplication> application;
    ASSERT_EQ(S_OK, platform::CreateComObject(&application));
    ASSERT_EQ(S_OK, timer_->SetApplication(application->GetUnknown()));
    // These two values become "Server" and "Cacheable" in the heading of the next GotoView that is
    // reported.
    ASSERT_EQ(S_OK, timer_->SetViewInfos(BSTR(u"Server"), 1));

    EXPECT_EQ(0, Goto(0, u"Start GotoView"));  // the view the client starts with is not timed
    EXPECT_EQ(0, Goto(5, u"View Cache Ready"));
    // Closing the skipped view must leave no block behind, not even an empty one.
    Idle(5);
    EXPECT_EQ(kHeader, Report());

    EXPECT_EQ(1, Goto(100, u"Start GotoView"));
    EXPECT_EQ(1, Goto(10, u"View Cache Ready"));
    EXPECT_EQ(1, Goto(5, u"Call GetViewLayout"));
    EXPECT_EQ(1, Goto(20, u"Have Object Info"));
    EXPECT_EQ(1, Goto(10, u"Have Layout"));
    EXPECT_EQ(1, Goto(5, u"Processed Layout"));
    EXPECT_EQ(1, Goto(10, u"Processed Object Info"));
    EXPECT_EQ(1, Goto(15, u"Objects Initialized"));
    EXPECT_EQ(1, Goto(25, u"Finished Populate"));
    // An unknown stage is answered with 0 and leaves no line in the report below.
    EXPECT_EQ(0, Goto(0, u"Unknown Stage"));
    Idle(20);

    // Have Object Info runs from View Cache Ready, 10 to 35, and Have Layout from its own request,
    // 15 to 45. Client Time is the total without the wait for the object info: 120 - 25 = 95. The
    // request stage itself gets no line.
    EXPECT_EQ(kHeader +
                  "\r\nGotoView:\t[Account View]\tCacheable\tServer\tUserActionID:\tpulo-7\r\n"
                  "View Cache Ready:\t10.00\r\n"
                  "Have Object Info:\t25.00\r\n"
                  "Processed Object Info:\t25.00\r\n"
                  "Wait Time:\t0\r\n"
                  "Objects Initialized:\t15.00\r\n"
                  "Finished Populate:\t25.00\r\n"
                  "Reset Busy State:\t20.00\r\n"
                  "Have Layout:\t30.00\r\n"
                  "Processed Layout:\t5.00\r\n"
                  "Client Time:\t95.00\r\n"
                  "Total Time:\t120.00\r\n",
              Report());

    // The view information counts for one GotoView.
    Goto(10, u"Start GotoView");
    Idle(10);
    // The view information is used up but the application is still set, so the heading loses the
    // first and keeps the user action. A start followed directly by the reset counts 10 ms in
    // total and none as client time.
    EXPECT_THAT(Report(), HasSubstr("[Account View]\tNon-Cacheable\tUnknown\tUserActionID:\tpulo-7\r\n"
                                    "Client Time:\t0.00\r\nTotal Time:\t10.00\r\n"));
}

// Both views take 70 ms and wait from 10 to 30 for the object info, which leaves 50 ms of client
// time. Without the populate or layout stages there is no Wait Time line, and the lines keep the
// order of arrival.
TEST_F(TimerTest, GotoViewWithoutPopulateOrWithoutLayoutPairsItsStagesInArrivalOrder) {
    Hooks({u"GotoView"});
    Goto(0, u"Start GotoView");

    // Without "Finished Populate".
    Goto(0, u"Start GotoView");
    Goto(10, u"View Cache Ready");
    Goto(5, u"Call GetViewLayout");
    Goto(15, u"Have Object Info");
    Goto(10, u"Processed Object Info");
    Goto(10, u"Have Layout");
    Goto(5, u"Processed Layout");
    Idle(15);
    // With "Finished Populate" and no "Have Layout".
    Goto(0, u"Start GotoView", u"Contact View");
    Goto(10, u"View Cache Ready");
    Goto(20, u"Have Object Info");
    Goto(10, u"Processed Object Info");
    Goto(10, u"Objects Initialized");
    Goto(10, u"Finished Populate");
    Idle(10);

    // In the first view Have Layout is still measured from its request, 15 to 50, although the
    // object info was received and processed in between.
    EXPECT_EQ(kHeader +
                  "\r\nGotoView:\t[Account View]\tNon-Cacheable\tUnknown\tUserActionID:\t\r\n"
                  "View Cache Ready:\t10.00\r\n"
                  "Have Object Info:\t20.00\r\n"
                  "Processed Object Info:\t10.00\r\n"
                  "Have Layout:\t35.00\r\n"
                  "Processed Layout:\t5.00\r\n"
                  "Reset Busy State:\t15.00\r\n"
                  "Client Time:\t50.00\r\n"
                  "Total Time:\t70.00\r\n"
                  "\r\nGotoView:\t[Contact View]\tNon-Cacheable\tUnknown\tUserActionID:\t\r\n"
                  "View Cache Ready:\t10.00\r\n"
                  "Have Object Info:\t20.00\r\n"
                  "Processed Object Info:\t10.00\r\n"
                  "Objects Initialized:\t10.00\r\n"
                  "Finished Populate:\t10.00\r\n"
                  "Reset Busy State:\t10.00\r\n"
                  "Client Time:\t50.00\r\n"
                  "Total Time:\t70.00\r\n",
              Report());
}

// Wait Time is the gap in which one half was finished and the other had not arrived. The four
// cases cover both orders, with and without such a gap.
TEST_F(TimerTest, GotoViewWaitTimeFollowsTheOrderInWhichLayoutAndObjectInfoArrived) {
    struct Arrival {
        std::u16string_view stage;
        int64_t at;  // milliseconds after "Start GotoView"
    };
    // In the second case the object info is done at 40 and the layout arrives at 55, a wait of 15;
    // in the third the layout is done at 25 and the object info arrives at 40, again 15. In the
    // other two the second half arrives while the first is still being processed, so the wait is
    // 0.
    struct {
        const char* order;
        std::vector<Arrival> arrivals;  // in order of arrival
        std::string lines;              // from "Wait Time" to "Objects Initialized", and the client time
    } cases[] = {
        {"layout while the object info was processed",
         {{u"Call GetViewLayout", 15},
          {u"Have Object Info", 35},
          {u"Have Layout", 45},
          {u"Processed Layout", 50},
          {u"Processed Object Info", 60},
          {u"Objects Initialized", 75}},
         "Wait Time:\t0\r\nObjects Initialized:\t15.00\r\nClient Time:\t70.00\r\n"},
        {"layout after the object info was processed",
         {{u"Call GetViewLayout", 15},
          {u"Have Object Info", 35},
          {u"Processed Object Info", 40},
          {u"Have Layout", 55},
          {u"Processed Layout", 60},
          {u"Objects Initialized", 70}},
         "Wait Time:\t15.00\r\nObjects Initialized:\t10.00\r\nClient Time:\t50.00\r\n"},
        {"layout processed before the object info arrived",
         {{u"Call GetViewLayout", 15},
          {u"Have Layout", 20},
          {u"Processed Layout", 25},
          {u"Have Object Info", 40},
          {u"Processed Object Info", 50},
          {u"Objects Initialized", 65}},
         "Wait Time:\t15.00\r\nObjects Initialized:\t15.00\r\nClient Time:\t65.00\r\n"},
        {"object info while the layout was processed",
         {{u"Call GetViewLayout", 15},
          {u"Have Layout", 20},
          {u"Have Object Info", 30},
          {u"Processed Layout", 35},
          {u"Processed Object Info", 45},
          {u"Objects Initialized", 60}},
         "Wait Time:\t0\r\nObjects Initialized:\t15.00\r\nClient Time:\t75.00\r\n"},
    };
    Hooks({u"GotoView"});
    // The skipped first start is needed once per timer, so it stays outside the loop.
    Goto(0, u"Start GotoView");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        // The report keeps the blocks of the earlier cases, so only the text added from here on is
        // examined.
        const size_t start = Report().size();
        Goto(0, u"Start GotoView");
        Goto(10, u"View Cache Ready");
        // View Cache Ready has just been reported at 10 ms. The table holds times since the start
        // while Goto takes intervals, so the first arrival at 15 becomes a step of 5.
        int64_t now = 10;
        for (const Arrival& arrival : c.arrivals) {
            Goto(arrival.at - now, arrival.stage);
            now = arrival.at;
        }
        Goto(10, u"Finished Populate");
        Idle(10);

        const std::string report = Report().substr(start);
        const size_t wait = report.find("Wait Time:");
        // A missing Wait Time line must stop the test here, because the searches and cuts below
        // all start from this position.
        ASSERT_NE(std::string::npos, wait) << report;
        const size_t populate = report.find("Finished Populate:", wait);
        const size_t client = report.find("Client Time:", wait);
        const size_t total = report.find("Total Time:", wait);
        // The stage lines between Finished Populate and Client Time are cut out, which leaves the
        // lines that depend on the order of arrival. In the first case the total is 95 and the
        // object info took 25, which gives the client time of 70.
        EXPECT_EQ(c.lines, report.substr(wait, populate - wait) + report.substr(client, total - client));
    }
}

// Stages and generic steps are kept as two lists with their own intervals, so a generic step does
// not split the stage around it.
TEST_F(TimerTest, InvokeMethodReportsItsStagesNotificationsPopulatesAndGenericSteps) {
    Hooks({u"InvokeMethod:NewRecord"});
    EXPECT_EQ(0, Invoke(0, u"Begin InvokeMethod", u"Other"));  // not timed
    EXPECT_EQ(1, Invoke(0, u"Begin InvokeMethod", u"NewRecord"));
    Generic(2, u"Generic A");
    EXPECT_EQ(0, Invoke(3, u"Begin InvokeMethod", u"NewRecord"));  // a nested Begin adds nothing
    EXPECT_EQ(1, Notification(5, u"Received Server Notifications"));
    EXPECT_EQ(1, Notification(10, u"Processed Server Notifications"));
    EXPECT_EQ(0, Notification(0, u"Other Notifications"));
    EXPECT_EQ(1, Populate(5, u"Contact List", u"BeginPopulateApplet"));
    Generic(10, u"Generic B");
    EXPECT_EQ(1, Populate(5, u"Contact List", u"Finished Populate Applet"));
    EXPECT_EQ(1, Invoke(10, u"Finished InvokeMethod", u"NewRecord"));
    Idle(30);

    // Finished Populate Applet shows 15, from 25 to 40, although Generic B came at 35. Generic B
    // shows 33, counted from Generic A at 2, and the first generic step has nothing before it and
    // shows 0. The 3 ms before the nested Begin simply belong to the next stage, which shows 10.
    EXPECT_EQ(kHeader +
                  "\r\nInvokeMethod:\t[NewRecord]\tUserActionID:\t\r\n"
                  "Received Server Notifications:\t10.00\r\n"
                  "Processed Server Notifications:\t10.00\r\n"
                  "BeginPopulateApplet: [Contact List]:\t5.00\r\n"
                  "Finished Populate Applet: [Contact List]:\t15.00\r\n"
                  "Finished InvokeMethod:\t10.00\r\n"
                  "Reset Busy State:\t30.00\r\n"
                  "Total Time:\t80.00\r\n"
                  "Generic Steps:\r\n"
                  "Generic A:\t0\r\n"
                  "Generic B:\t33.00\r\n",
              Report());
    // Outside an InvokeMethod these stages have nothing to belong to.
    EXPECT_EQ(0, Notification(1, u"Received Server Notifications"));
    EXPECT_EQ(0, Populate(1, u"Contact List", u"BeginPopulateApplet"));
}

// The hook says PositionOnRow while the method reported is PositionOnRowEx; it is timed under that
// key and printed with its own name.
TEST_F(TimerTest, InvokeMethodInsideAGotoViewIsReportedAtOnceUnderThePositionOnRowKey) {
    Hooks({u"GotoView", u"InvokeMethod:PositionOnRow"});
    Goto(0, u"Start GotoView");
    Goto(0, u"Start GotoView");
    Goto(10, u"View Cache Ready");
    EXPECT_EQ(1, Invoke(5, u"Begin InvokeMethod", u"PositionOnRowEx"));
    EXPECT_EQ(1, Invoke(10, u"Finished InvokeMethod", u"PositionOnRowEx"));
    Goto(10, u"Have Object Info");
    Goto(10, u"Processed Object Info");
    Goto(5, u"Objects Initialized");
    Goto(10, u"Finished Populate");
    Idle(10);

    // The method's block comes first because it is written as soon as the method finishes, while
    // its view is still open. Its total of 10 covers the method alone, from 15 to 25. The view
    // still counts that time: its object info runs from 10 to 35.
    EXPECT_EQ(kHeader +
                  "\r\nInvokeMethod:\t[PositionOnRowEx]\tUserActionID:\t\r\n"
                  "Begin InvokeMethod:\t5.00\r\n"
                  "Finished InvokeMethod:\t10.00\r\n"
                  "Total Time:\t10.00\r\n"
                  "Warning, this InvokeMethod is nested inside the next GotoView.\r\n"
                  "\r\nGotoView:\t[Account View]\tNon-Cacheable\tUnknown\tUserActionID:\t\r\n"
                  "View Cache Ready:\t10.00\r\n"
                  "Have Object Info:\t25.00\r\n"
                  "Processed Object Info:\t10.00\r\n"
                  "Objects Initialized:\t5.00\r\n"
                  "Finished Populate:\t10.00\r\n"
                  "Reset Busy State:\t10.00\r\n"
                  "Client Time:\t45.00\r\n"
                  "Total Time:\t70.00\r\n",
              Report());
}

// No GotoView is started here, yet the view stages are sent through Goto and end up in the block
// of the method that caused the refresh.
TEST_F(TimerTest, RefreshViewInsideAnInvokeMethodIsAnalysedFromTheStageAfterTheMethod) {
    Hooks({u"GotoView", u"InvokeMethod:ExecuteQuery"});
    Invoke(0, u"Begin InvokeMethod", u"ExecuteQuery");
    EXPECT_EQ(1, Refresh(10, u"Start RefreshView"));
    Invoke(10, u"Finished InvokeMethod", u"ExecuteQuery");
    Goto(5, u"View Cache Ready");
    Goto(5, u"Call GetViewLayout");
    EXPECT_EQ(0, Goto(5, u"Have Object Info"));  // only a GotoView has its own object info
    Goto(10, u"Have Layout");
    Goto(5, u"Processed Layout");
    Goto(5, u"Processed Object Info");
    Goto(5, u"Objects Initialized");
    Goto(10, u"Finished Populate");
    Idle(10);

    // The total of 80 runs from the method's start. Have Layout is measured from its request, 30
    // to 45, and Objects Initialized from Processed Object Info, 55 to 60. The block has neither
    // object info lines nor a client time.
    EXPECT_EQ(kHeader +
                  "\r\nInvokeMethod:\t[ExecuteQuery]\tUserActionID:\t\r\n"
                  "Start RefreshView:\t10.00\r\n"
                  "Finished InvokeMethod:\t10.00\r\n"
                  "View Cache Ready:\t5.00\r\n"
                  "Wait Time:\t0\r\n"
                  "Objects Initialized:\t5.00\r\n"
                  "Finished Populate:\t10.00\r\n"
                  "Reset Busy State:\t10.00\r\n"
                  "Have Layout:\t15.00\r\n"
                  "Processed Layout:\t5.00\r\n"
                  "Total Time:\t80.00\r\n",
              Report());
}

// Popups measure Processed Object Info from "Process Object Info Start", which has no line of its
// own, and not from the arrival of the data.
TEST_F(TimerTest, PopupAppletAnalysisWithAndWithoutPopulate) {
    Hooks({u"PopupApplet"});
    // "Have Layout" before "Processed Object Info": no wait.
    EXPECT_EQ(1, Popup(0, u"Start PopupApplet"));
    EXPECT_EQ(0, Popup(0, u"Start PopupApplet"));  // one popup at a time
    Popup(10, u"Have Object Info");
    Popup(5, u"Call GetLayout");
    Popup(5, u"Process Object Info Start");
    Popup(10, u"Have Layout");
    Popup(10, u"Processed Object Info");
    // The applet's name is first passed with this stage, and the heading of the block shows it;
    // the earlier stages send an empty one.
    Popup(5, u"Processed Layout", u"Contact Pick Applet");
    Popup(10, u"Objects Initialized");
    Popup(10, u"Finished Populate");
    Idle(5);
    // Without populate stages the stages print in order, the two request stages folded into the next.
    Popup(0, u"Start PopupApplet");
    Popup(10, u"Have Object Info");
    Popup(5, u"Call GetLayout");
    Popup(5, u"Process Object Info Start");
    Popup(10, u"Processed Object Info");
    Popup(10, u"Have Layout");
    Popup(5, u"Processed Layout", u"Address Pick Applet");
    Idle(10);

    // In the first popup the object info is processed from 20 to 40, the layout is fetched from 15
    // to 30, and 70 - 10 leaves 60 ms of client time. In the second the client time of 25 is the
    // two processing stages and the reset, 10 + 5 + 10.
    EXPECT_EQ(kHeader +
                  "\r\nPopupApplet:\t[Contact Pick Applet]\tUserActionID:\t\r\n"
                  "Have Object Info:\t10.00\r\n"
                  "Processed Object Info:\t20.00\r\n"
                  "Wait Time:\t0\r\n"
                  "Objects Initialized:\t10.00\r\n"
                  "Finished Populate:\t10.00\r\n"
                  "Reset Busy State:\t5.00\r\n"
                  "Have Layout:\t15.00\r\n"
                  "Processed Layout:\t15.00\r\n"
                  "Client Time:\t60.00\r\n"
                  "Total Time:\t70.00\r\n"
                  "\r\nPopupApplet:\t[Address Pick Applet]\tUserActionID:\t\r\n"
                  "Have Object Info:\t10.00\r\n"
                  "Processed Object Info:\t10.00\r\n"
                  "Have Layout:\t10.00\r\n"
                  "Processed Layout:\t5.00\r\n"
                  "Reset Busy State:\t10.00\r\n"
                  "Client Time:\t25.00\r\n"
                  "Total Time:\t55.00\r\n",
              Report());
}

// The popup takes over the block of the method it was opened from: the heading names the popup,
// and the total of 55 still counts from the method's start.
TEST_F(TimerTest, PopupInsideAnInvokeMethodPrintsTheMethodsStagesFirstAndNoClientTime) {
    Hooks({u"PopupApplet", u"InvokeMethod:PickAccount"});
    Invoke(0, u"Begin InvokeMethod", u"PickAccount");
    Notification(3, u"Received Server Notifications");
    Popup(2, u"Start PopupApplet");
    // Inside a method the arrival of the popup's object info is answered with 0 and has no line in
    // the report.
    EXPECT_EQ(0, Popup(5, u"Have Object Info"));
    Popup(5, u"Call GetLayout");
    Popup(5, u"Process Object Info Start");
    Popup(10, u"Processed Object Info");
    Popup(10, u"Have Layout");
    Popup(5, u"Processed Layout", u"Account Pick Applet");
    Idle(10);

    EXPECT_EQ(kHeader +
                  "\r\nPopupApplet:\t[Account Pick Applet]\tUserActionID:\t\r\n"
                  "Received Server Notifications:\t3.00\r\n"
                  "Processed Object Info:\t10.00\r\n"
                  "Have Layout:\t10.00\r\n"
                  "Processed Layout:\t5.00\r\n"
                  "Reset Busy State:\t10.00\r\n"
                  "Total Time:\t55.00\r\n",
              Report());
}

TEST_F(TimerTest, OperationsNotInTheHookMapAndTotalsWithoutAnOperationAddNothing) {
    Hooks({u"InvokeMethod:Save"});
    Goto(0, u"Start GotoView");
    EXPECT_EQ(0, Goto(0, u"Start GotoView"));
    EXPECT_EQ(0, Popup(0, u"Start PopupApplet"));
    EXPECT_EQ(0, Invoke(0, u"Begin InvokeMethod", u"Delete"));
    Idle(10);
    // Idle has already asked for the total once; asking again with nothing timed must not add an
    // empty block.
    EXPECT_EQ(S_OK, timer_->ShowTotal());
    EXPECT_EQ(kHeader, Report());
}

TEST_F(TimerTest, MoreStagesThanTheListsHoldAreDroppedAndCounted) {
    Hooks({u"InvokeMethod:Loop"});
    Invoke(0, u"Begin InvokeMethod", u"Loop");
    // The clock moves 1 ms with each notification, and the generic step follows at the same
    // instant, so both lists overflow with intervals of 1 ms.
    for (int i = 0; i < 60; ++i) {
        Notification(1, i % 2 == 0 ? u"Received Server Notifications" : u"Processed Server Notifications");
        Generic(0, u"Step");
    }
    Invoke(1, u"Finished InvokeMethod", u"Loop");
    Idle(1);

    const std::string report = Report();
    size_t stageLines = 0;
    // The text searched for is the common end of the Received and Processed lines, so one loop
    // counts both kinds.
    for (size_t at = report.find("Server Notifications:\t1.00\r\n"); at != std::string::npos;
         at = report.find("Server Notifications:\t1.00\r\n", at + 1)) {
        ++stageLines;
    }
    EXPECT_EQ(49u, stageLines);  // stage 0 is the method's start
    // The start, 60 notifications, the finish and the reset make 63 stages, of which 50 are kept
    // and 13 are counted as lost. The total ends at the last stage kept, 49 ms after the start,
    // and not at the reset.
    EXPECT_THAT(report, HasSubstr("Total Time:\t49.00\r\n"
                                  "Warning, 13 stages were not recorded: at most 50 are kept.\r\n"
                                  "Generic Steps:\r\nStep:\t0\r\nStep:\t1.00\r\n"));
    // Of the 60 generic steps 50 are kept, which gives the 10 in this warning; the two lists count
    // their losses apart.
    EXPECT_THAT(report,
                HasSubstr("Step:\t1.00\r\nWarning, 10 generic steps were not recorded: at most 50 are "
                          "kept.\r\n"));

    // The next busy period starts with empty lists.
    Invoke(0, u"Begin InvokeMethod", u"Loop");
    Idle(5);
    // The match runs to the very end of the report, so a count of lost stages left over from the
    // period before would show up as an extra warning.
    EXPECT_TRUE(
        Report().ends_with("\r\nInvokeMethod:\t[Loop]\tUserActionID:\t\r\n"
                           "Reset Busy State:\t5.00\r\nTotal Time:\t5.00\r\n"));
}

// A frame counts only once it has been registered with AddGotoViewFrame, and then only for its
// first navigation.
TEST_F(TimerTest, FrameNavigationTimesTheLayoutOfItsGotoViewOnce) {
    Hooks({u"GotoView"});
    Goto(0, u"Start GotoView");
    Goto(0, u"Start GotoView");
    ASSERT_EQ(S_OK, timer_->AddGotoViewFrame(BSTR(u"_zorview"), BSTR(u"Account View")));
    Goto(5, u"Call GetViewLayout");
    ASSERT_EQ(S_OK, timer_->TimeGotoViewHaveLayout(BSTR(u"_zorother")));
    clock_.Advance(10);
    ASSERT_EQ(S_OK, timer_->TimeGotoViewHaveLayout(BSTR(u"_zorview")));
    clock_.Advance(10);
    ASSERT_EQ(S_OK, timer_->TimeGotoViewHaveLayout(BSTR(u"_zorview")));
    Idle(5);
    // The layout is requested at 5 ms and the registered frame reports at 15, which gives 10. The
    // unregistered frame before it and the repeat at 25 change nothing; the total still runs to
    // the reset at 30.
    EXPECT_TRUE(
        Report().ends_with("\r\nHave Layout:\t10.00\r\nClient Time:\t0.00\r\nTotal Time:\t30.00\r\n"));
}

// The first value stands for a session that has no id yet and produces no line, and the repeated
// S-1 produces one line instead of two.
TEST_F(TimerTest, SessionIdIsWrittenWhenItChanges) {
    for (std::u16string_view id : {u"unitialized sessionId", u"S-1", u"S-1", u"S-2"})
        ASSERT_EQ(S_OK, timer_->SetSessionId(BSTR(id)));
    EXPECT_EQ(kHeader + "SessionID:\tS-1\r\nSessionID:\tS-2\r\n", Report());
}

TEST(TimerClass, TheApplicationCreatesTheTimerByItsClassId) {
    foundation::RegisterTimerClass();
    platform::ComPtr<IAxTimer> timer;
    EXPECT_EQ(S_OK,
              CoCreateInstance(CLSID_AxTimer, IAxTimer::kIid, reinterpret_cast<void**>(timer.Receive())));
    EXPECT_TRUE(timer);
    // The registry is shared by the whole process, so the class is taken out again for the tests
    // that follow. The checks above are EXPECTs, which do not return early and so cannot skip
    // this.
    platform::ClassRegistry::Instance().Unregister(CLSID_AxTimer);
}

TEST_F(TimerTest, ScriptReachesTheTimerByNameAndNullArgumentsAreRefused) {
    platform::ComPtr<IDispatch> script;
    ASSERT_EQ(S_OK, platform::QueryInterfaceTo(timer_.Get(), &script));
    VARIANT result;
    // A script passes no result pointer: the last out parameter of the method comes back as the
    // value of the call, here a 16-bit integer.
    ASSERT_EQ(S_OK, platform::InvokeByName(script.Get(), u"TimeGeneric", {VARIANT(u"Click")}, &result));
    EXPECT_EQ(VT_I2, result.vt());
    EXPECT_EQ(1, result.iVal());
    DISPID dispid = 0;
    // The name is found although it is written in lower case, so the lookup ignores case.
    ASSERT_EQ(S_OK, platform::GetDispId(script.Get(), u"setapplication", &dispid));
    EXPECT_EQ(0x10, dispid);

    // The recorder starts just before the two refused calls, so its count of 2 means one reported
    // assertion for each of them.
    testsupport::AssertRecorder asserts;
    EXPECT_EQ(E_INVALIDARG, timer_->SetApplication(nullptr));
    EXPECT_EQ(E_POINTER, timer_->TimeGeneric(BSTR(u"x"), nullptr));
    EXPECT_EQ(2u, asserts.count());
}

// ----- The output file -----

TEST_F(TimerTest, AnalysisIsAppendedAsUtf8ToTheFileInTheLogFolder) {
    Hooks({u"GotoView"}, u"perf-\u00e9t\u00e9.txt");
    timer_->SetSessionId(BSTR(u"S-\u20ac"));
    int16_t written = 0;
    // An analysis moves the gathered text to the file and leaves the text in memory empty. The
    // second one below therefore appends only the S-2 line, without a second header.
    ASSERT_EQ(S_OK, timer_->GetTimerAnalysis(&written));
    EXPECT_EQ(1, written);
    EXPECT_EQ(u"", Timer().GetReportText());
    timer_->SetSessionId(BSTR(u"S-2"));
    ASSERT_EQ(S_OK, timer_->GetTimerAnalysis(&written));

    const fs::path file = LogFolder() / "perf-\u00e9t\u00e9.txt";
    EXPECT_EQ(u"Timing values: (in msecs)\r\nSessionID:\tS-\u20ac\r\nSessionID:\tS-2\r\n",
              ReadTextFile(file));
    // No byte-order mark; the euro sign in its three bytes.
    EXPECT_EQ(testsupport::ReadFile(file).substr(0, 6), "Timing");
    EXPECT_NE(testsupport::ReadFile(file).find("S-\xE2\x82\xAC\r\n"), std::string::npos);
    // The log may be read and written by its owner alone; the comparison covers all permission
    // bits, so any extra one fails.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(file).permissions() & fs::perms::all);

    // KRVLCL_LOGDIR, when set, is the log folder.
    environment_.Set(u"KRVLCL_LOGDIR", platform::FromUtf8((dir_.path() / "chosen").string()));
    // The variable is set after the timer has already written to the first folder, which shows
    // that the folder is looked up again for a later write. The file name is kept, and the new
    // file gets no header.
    timer_->SetSessionId(BSTR(u"S-3"));
    ASSERT_EQ(S_OK, timer_->GetTimerAnalysis(&written));
    EXPECT_EQ(u"SessionID:\tS-3\r\n", ReadTextFile(dir_.path() / "chosen" / "perf-\u00e9t\u00e9.txt"));
}

TEST_F(TimerTest, OutputFileNamesWithFoldersAreRefused) {
    // A plain name has no folder part in either slash style and is not empty, "." or "..". Leading
    // dots alone do no harm: "..timings" is an ordinary file name.
    struct {
        std::u16string_view name;
        bool plain;
    } cases[] = {
        {u"timings2.txt", true},
        {u"..timings", true},
        {u"../escape.txt", false},
        {u"/tmp/escape.txt", false},
        {u"sub/x.txt", false},
        {u"c:\\temp\\x.txt", false},
        {u"..", false},
        {u".", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.name));
        // The static check and the setter have to agree on every name, so both are run on each
        // row.
        EXPECT_EQ(c.plain, CKXAxTimer::IsPlainFileName(c.name));
        EXPECT_EQ(c.plain ? S_OK : E_INVALIDARG, timer_->SetOutputFileName(BSTR(c.name)));
    }
    // The refused names after "..timings" in the table have left the last accepted one in place.
    EXPECT_EQ(platform::FromUtf8((LogFolder() / "..timings").string()), Timer().GetOutputPath());

    // From the object info a name with folders falls back to the default name.
    Hooks({u"GotoView"}, u"../../escape.txt");
    // Where SetOutputFileName answers E_INVALIDARG, the hook map is still created and the bad name
    // is replaced by the default, so timing goes on.
    EXPECT_EQ(platform::FromUtf8((LogFolder() / "timings.txt").string()), Timer().GetOutputPath());
    int16_t written = 0;
    ASSERT_EQ(S_OK, timer_->GetTimerAnalysis(&written));
    EXPECT_TRUE(fs::exists(LogFolder() / "timings.txt"));
    EXPECT_FALSE(fs::exists(dir_.path() / "escape.txt"));
}

TEST_F(TimerTest, FileThatCannotBeOpenedFallsBackToTimingsInTheCurrentDirectory) {
    testsupport::AssertRecorder asserts;
    // This test's environment, with the recorder's assertion mode, stays the one the timer reads.
    environment_.Set(u"KARVEL_ASSERT_MODE", u"1");
    platform::ScopedEnvironment environmentAgain(environment_);
    const fs::path working = dir_.path() / "working";
    fs::create_directories(working);
    // The current directory belongs to the whole process, so the old one is kept and put back once
    // the fallback file has been written.
    const fs::path previous = fs::current_path();
    fs::current_path(working);
    fs::create_directories(LogFolder() / "blocked.txt");  // a folder where the file should be

    // The name itself is plain and is accepted; it is opening the file that fails, because a
    // folder already has that name.
    ASSERT_EQ(S_OK, timer_->SetOutputFileName(BSTR(u"blocked.txt")));
    timer_->SetSessionId(BSTR(u"S-1"));
    int16_t written = 0;
    ASSERT_EQ(S_OK, timer_->GetTimerAnalysis(&written));
    fs::current_path(previous);

    // The analysis still counts as written, since the text reached the fallback file.
    EXPECT_EQ(1, written);
    EXPECT_TRUE(
        asserts.Saw("Timer file cannot be created in specified directory 'blocked.txt'. Creating "
                    "'timings.txt' on desktop."));
    EXPECT_EQ(u"Timing values: (in msecs)\r\nSessionID:\tS-1\r\n", ReadTextFile(working / "timings.txt"));
    // The timer has switched to the fallback for good: its output path is now the bare name,
    // relative to the current directory.
    EXPECT_EQ(u"timings.txt", Timer().GetOutputPath());
}

// The size is checked before new text is added, not after. The first id takes the text past the
// threshold without a write; the second call first sends the old text to the file and then keeps
// only its own line in memory.
TEST_F(TimerTest, LongReportTextGoesToTheFileBeforeItGrowsFurther) {
    const std::u16string longId(CKXAxTimer::kFlushThreshold, u'x');
    timer_->SetSessionId(BSTR(longId));
    EXPECT_FALSE(fs::exists(LogFolder() / "timings.txt"));
    timer_->SetSessionId(BSTR(u"S-2"));

    EXPECT_EQ(u"Timing values: (in msecs)\r\nSessionID:\t" + longId + u"\r\n",
              ReadTextFile(LogFolder() / "timings.txt"));
    EXPECT_EQ(u"SessionID:\tS-2\r\n", Timer().GetReportText());
}

}  // namespace
