// What the web engine's configuration turns on in the client: the settings arrive with the application's
// first object info, and the session shows their effect on disk and on screen.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/kernel/thread.h"
#include "platform/page/browser.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "support/temp_dir.h"

namespace acceptance {
namespace {

class SettingsTest : public SessionTest {
protected:
    SettingsTest() : SessionTest(sample::DemoClientSettings()) {}

    // The session's trace logs: the files of its log folder (below the client's own) named as logs are.
    std::vector<std::filesystem::path> TraceLogs() {
        std::vector<std::filesystem::path> files;
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(LogFolder() / "sample", failed)) {
            if (entry.is_regular_file() && entry.path().filename().string().starts_with("KarvelCL."))
                files.push_back(entry.path());
        }
        return files;
    }
};

std::vector<std::string> SplitLogHeader(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

TEST_F(SettingsTest, TheClientWritesItsTraceLogDuringTheSession) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    const std::vector<std::filesystem::path> logs = TraceLogs();
    ASSERT_EQ(logs.size(), 1u) << "one log file for the session";
    const std::string log = testsupport::ReadFile(logs.front());
    const size_t headerEnd = log.find("\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    const std::vector<std::string> header = SplitLogHeader(std::string_view(log).substr(0, headerEnd), '\t');
    ASSERT_EQ(header.size(), 11u) << log.substr(0, headerEnd);
    EXPECT_EQ(header[1], "0000-00-00 00:00:00") << "the log is still in use";
    EXPECT_EQ(header[3], "Karvel Sample CRM");
    EXPECT_EQ(header[5], "demo");
    EXPECT_EQ(logs.front().filename().string(), "KarvelCL." + header[6] + ".log");
    EXPECT_TRUE(header[9].ends_with(logs.front().filename().string())) << header[9];
    EXPECT_NE(log.find("ProcessObjectInfo() starts"), std::string::npos)
        << "the session's trace lines follow";

    // The session's id, which the browser holds in its cookie, is nowhere in the log.
    const std::optional<std::u16string> cookie = Script(u"document.cookie");
    ASSERT_TRUE(cookie);
    const std::string text = platform::ToUtf8(*cookie);
    const size_t at = text.find("KarvelSession=");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string id = text.substr(at + 14, 64);
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(log.find(id), std::string::npos);
    EXPECT_EQ(header[6].size(), 16u);
}

// The timer leaves out the session's first view, which the start page shows.
TEST_F(SettingsTest, TheTimerReportsTheViewTheUserWentTo) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    ASSERT_TRUE(Script(u"K_App.GetTimer().GetTimerAnalysis()"));
    // The report is text as the trace log beside it is: UTF-8.
    const std::string timings = testsupport::ReadFile(LogFolder() / "timings.txt");
    EXPECT_TRUE(timings.starts_with("Timing values: (in msecs)\r\n")) << timings;
    EXPECT_NE(timings.find("GotoView:\t[Contact List View]"), std::string::npos) << timings;
    EXPECT_EQ(timings.find("[Account List View]"), std::string::npos) << timings;
}

// The opportunities by stage, whose refresh is slower than the client's cancel time-out.
constexpr std::string_view kToTheStageView = R"(
goto-view "Opportunity Stage View"
wait-view "Opportunity Stage View"
)";

// The list of opportunities shows each one's stage with its picture, which the client fetched from the web
// engine by the icon map's address: a green diamond for won, a red dot for lost, and the map's default,
// an amber dot, for the stages still open.
TEST_F(SettingsTest, TheListShowsEachStageWithItsPicture) {
    ASSERT_TRUE(Play(kToTheStageView));
    EXPECT_TRUE(LooksLikeReference("settings_stage_icons"));
}

// The refresh is slower than the client's cancel time-out: the cancel dialog shows, and its Cancel button
// sends the web engine a cancel for that very request, which then ends at once. The dialog belongs to a
// thread of its own; the picture of the step taken while the user looks at it, before the press, shows it
// over the page, its caption bar where the dialog lies: the dialog is wide enough for its whole caption
// and for its progress strip, which shows whole, in its grey frame, over the text's box.
TEST_F(SettingsTest, TheUserCancelsASlowRequestInTheCancelDialog) {
    ASSERT_TRUE(Play(kToTheStageView));
    Engine().SetRecording(true);
    const uint32_t thread = platform::GetCurrentThreadId();
    int pictures = 0;
    Session().OnPopupShown([&] {
        ++pictures;
        HWND dialog = nullptr;
        for (HWND window = platform::GetWindow(platform::GetDesktopWindow(), GW_CHILD); window && !dialog;
             window = platform::GetWindow(window, GW_HWNDNEXT)) {
            const auto style = static_cast<DWORD>(platform::GetWindowLongPtr(window, GWL_STYLE));
            if (platform::IsWindowVisible(window) && platform::GetWindowThreadProcessId(window) != thread &&
                (style & WS_POPUP) && (style & WS_CAPTION) == WS_CAPTION)
                dialog = window;
        }
        ASSERT_NE(dialog, nullptr) << "no window of another thread on show";
        testsupport::TempDir dir;
        ASSERT_TRUE(Session().WriteScreenshot(dir / "open.png"));
        const std::string bytes = testsupport::ReadFile(dir / "open.png");
        const auto picture =
            platform::DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(picture);
        RECT rect{};
        platform::GetWindowRect(dialog, &rect);
        POINT origin{0, 0};
        platform::ClientToScreen(Session().Browser().MainWebBrowser().TabHandle(), &origin);
        const COLORREF caption = platform::GetSysColor(COLOR_ACTIVECAPTION);
        const uint32_t expected = (caption & 0xFF) << 16 | (caption & 0xFF00) | (caption >> 16 & 0xFF);
        // The caption bar above its text, near its end.
        EXPECT_EQ(picture->Pixel(rect.right - 10 - origin.x, rect.top + 5 - origin.y) & 0xFFFFFF, expected);

        RECT strip{};
        platform::EnumChildWindows(dialog, [&](HWND child) {
            if (platform::GetClassName(child) != u"PICTUREEXWND") return true;
            platform::GetWindowRect(child, &strip);
            return false;
        });
        strip = RECT{strip.left - origin.x, strip.top - origin.y, strip.right - origin.x,
                     strip.bottom - origin.y};
        ASSERT_EQ(strip.right - strip.left, 262);
        ASSERT_EQ(strip.bottom - strip.top, 7);
        // Every frame of the animation keeps the strip's grey frame: its top line and its two ends.
        constexpr uint32_t kFrameGrey = 0x808080;
        int framed = 0;
        for (int x = strip.left; x < strip.right; ++x)
            framed += (picture->Pixel(x, strip.top) & 0xFFFFFF) == kFrameGrey;
        for (int y = strip.top; y < strip.bottom; ++y) {
            framed += (picture->Pixel(strip.left, y) & 0xFFFFFF) == kFrameGrey;
            framed += (picture->Pixel(strip.right - 1, y) & 0xFFFFFF) == kFrameGrey;
        }
        EXPECT_EQ(framed, 262 + 2 * 7) << "the progress strip shows whole";
        EXPECT_TRUE(LooksLikeReference("settings_cancel_dialog", strip));
    });
    ASSERT_TRUE(Play(R"(
answer-dialog Cancel
click "Opportunity Stage List Applet" RefreshButton
)"));
    Session().OnPopupShown(nullptr);
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(CancelledOnce(u"RefreshRecords"));
    const std::vector<std::filesystem::path> logs = TraceLogs();
    ASSERT_EQ(logs.size(), 1u);
    // The cancel administration's own thread writes its line once the engine has answered the cancel,
    // which may be after the cancelled call has returned: it has the cancel request's time-out to do so.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto logged = [&] {
        return testsupport::ReadFile(logs.front()).find("Cancel RPC is successful") != std::string::npos;
    };
    while (!logged() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(logged());
}

// Nobody answers the cancel dialog of the same refresh: the user waits, the dialog closes itself when the
// answer comes, and the step passes with no cancel sent.
TEST_F(SettingsTest, TheUserWaitsOutASlowRequestThatNoStepAnswered) {
    ASSERT_TRUE(Play(kToTheStageView));
    Engine().SetRecording(true);
    ASSERT_TRUE(Play(R"(
click "Opportunity Stage List Applet" RefreshButton
)"));
    bool refreshed = false;
    for (const webengine::Request& request : Engine().Requests()) {
        refreshed = refreshed || request.Form(u"ZORMethod") == u"RefreshRecords";
        EXPECT_NE(request.Form(u"ZORXCmd"), u"ZORXCancelQuery");
    }
    EXPECT_TRUE(refreshed);
}

}  // namespace
}  // namespace acceptance
