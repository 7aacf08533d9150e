// The demo session as `karvel` plays it: the step files it reads, and the demo's own steps played against
// the sample application in an in-memory store, with the headless browser, the real script engine and
// the client's controls taking the clicks and keys through the window system.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/axapp.h"
#include "browser_settings.h"
#include "busdata/axbuscomp.h"
#include "desktop.h"
#include "explore.h"
#include "explore_steps.h"
#include "foundation/axuiproperty.h"
#include "foundation/typelib/ikxcoobjectinternal.h"
#include "lists/dataobj.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "platform/kernel/debug_output.h"
#include "platform/ole/global_memory.h"
#include "platform/ole/shell_formats.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "play.h"
#include "served_sample.h"
#include "session.h"
#include "steps.h"
#include "support/assert_recorder.h"
#include "support/canned_http_server.h"
#include "support/sample_store.h"
#include "support/temp_dir.h"
#include "support/ui_properties.h"
#include "views/axapplet.h"
#include "views/axview.h"
#include "webengine/pages/page_site.h"
#include "webengine/sample/database.h"
#include "webengine/sample/sample_application.h"
#include "webengine/sample/sessions.h"
#include "webengine/sample/store.h"
#include "webengine/web_engine.h"

extern char** environ;

namespace sample_test {
namespace {

std::vector<karvel::Step> Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return karvel::ParseSteps(in, error);
}

TEST(StepFileTest, QuotedTextsAndCommentsAreRead) {
    std::string error;
    const std::vector<karvel::Step> steps =
        Parse("# a comment\n\n  type \"say \"\"hi\"\" now\"\r\nclick \"Form Applet\" Name\n", error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].arguments, std::vector<std::string>{"say \"hi\" now"});
    EXPECT_EQ(steps[1].arguments, (std::vector<std::string>{"Form Applet", "Name"}));
    EXPECT_EQ(steps[0].Text(), "type \"say \"\"hi\"\" now\"");
}

TEST(StepFileTest, AFaultyLineIsNamedAndNothingRuns) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"type \"open", "line 1: a quoted text is not closed or is glued to a word"},
        {"type \"a\"b", "line 1: a quoted text is not closed or is glued to a word"},
        {"goto-view A\nfly away", "line 2: unknown step \"fly\""},
        {"click OnlyApplet", "line 1: \"click\" takes 2 arguments, not 1"},
        {"key Space",
         "line 1: unknown key \"Space\" (Enter, Tab, Escape, Down, Up, Left, Right, Home, End, PageUp, "
         "PageDown, "
         "Backspace, Delete, F1 to F12, a letter or a digit, after Ctrl+, Alt+ or Shift+)"},
        {"key F13",
         "line 1: unknown key \"F13\" (Enter, Tab, Escape, Down, Up, Left, Right, Home, End, PageUp, "
         "PageDown, Backspace, Delete, F1 to F12, a letter or a digit, after Ctrl+, Alt+ or Shift+)"},
        {"# nothing\n", "the file holds no step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_TRUE(Parse(c.text, error).empty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(StepFileTest, AKeyIsReadWithTheModifiersHeldForIt) {
    struct Case {
        const char* name;
        std::optional<karvel::KeyChord> chord;
    };
    const Case cases[] = {
        {"Enter", karvel::KeyChord{VK_RETURN}},
        {"Ctrl+Alt+N", karvel::KeyChord{'N', false, true, true}},
        {"Shift+Ctrl+S", karvel::KeyChord{'S', true, true, false}},
        {"F9", karvel::KeyChord{VK_F1 + 8}},
        {"Alt+F12", karvel::KeyChord{VK_F1 + 11, false, false, true}},
        {"PageDown", karvel::KeyChord{VK_NEXT}},
        {"Shift+PageUp", karvel::KeyChord{VK_PRIOR, true, false, false}},
        {"7", karvel::KeyChord{'7'}},
        {"Ctrl+", std::nullopt},
        {"Ctrl+Ctrl+N", std::nullopt},
        {"n", std::nullopt},
        {"F0", std::nullopt},
        {"F1x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<karvel::KeyChord> chord = karvel::ParseKey(c.name);
        ASSERT_EQ(chord.has_value(), c.chord.has_value());
        if (!chord) continue;
        EXPECT_EQ(chord->virtualKey, c.chord->virtualKey);
        EXPECT_EQ(chord->shift, c.chord->shift);
        EXPECT_EQ(chord->ctrl, c.chord->ctrl);
        EXPECT_EQ(chord->alt, c.chord->alt);
    }
}

TEST(StepFileTest, APictureNameStaysInItsFolder) {
    EXPECT_EQ(karvel::SafePictureName("detail view"), "detail view.png");
    EXPECT_EQ(karvel::SafePictureName("../../etc/x"), "_._.._etc_x.png");
    EXPECT_EQ(karvel::SafePictureName(""), "picture.png");
}

// A step's picture is named by its number, of three digits at least, and its verb; a screenshot's by the
// words of its name after them, so that every picture of a run follows one pattern and none leaves the
// folder.
TEST(StepFileTest, AStepsPictureIsNamedByItsNumberAndVerb) {
    const struct {
        int number;
        std::string_view verb;
        std::string_view name;
        std::string_view picture;
    } cases[] = {
        {7, "key", "", "007-key.png"},
        {224, "click-open", "", "224-click-open.png"},
        {1234, "type", "", "1234-type.png"},
        {541, "screenshot", "session end", "541-screenshot-session-end.png"},
        {342, "screenshot", "account_organization", "342-screenshot-account-organization.png"},
        {9, "screenshot", "../../etc/X", "009-screenshot-etc-x.png"},
        {9, "screenshot", " -- ", "009-screenshot.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(karvel::StepPictureName(c.number, c.verb, c.name), c.picture) << c.name;
}

TEST(DesktopTest, ADroppedFileNameStaysInTheDesktopsFolder) {
    const struct {
        std::string_view name;
        std::string_view safe;
    } cases[] = {
        {"Accounts (1-ABC).url", "Accounts (1-ABC).url"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"C:\\x\\y.url", "C__x_y.url"},
        {"a\nb|c?.url", "a_b_c_.url"},
        {"..", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(karvel::Desktop::SafeFileName(c.name), c.safe) << c.name;
}

// Data that only holds what was stored in it, as another program's drag would give it.
class StoredData final : public platform::ComObject<StoredData, CKXDataObject> {
public:
    void Store(std::u16string_view format, const std::string& bytes) {
        FORMATETC wanted{static_cast<CLIPFORMAT>(platform::RegisterClipboardFormat(format)), DVASPECT_CONTENT,
                         -1, TYMED_HGLOBAL};
        STGMEDIUM medium;
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = platform::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(platform::ScopedGlobalLock<char>(medium.hGlobal).data(), bytes.data(), bytes.size());
        ASSERT_EQ(SetData(&wanted, &medium, true), S_OK);
    }
};

std::string FileGroup(uint32_t count, const std::vector<std::string>& names) {
    std::string bytes(reinterpret_cast<const char*>(&count), sizeof count);
    for (const std::string& name : names) {
        FILEDESCRIPTORA descriptor;
        std::memcpy(descriptor.cFileName, name.c_str(), name.size() + 1);
        bytes.append(reinterpret_cast<const char*>(&descriptor), sizeof descriptor);
    }
    return bytes;
}

TEST(DesktopTest, ADropWritesOnlyWhatItsDescriptorHoldsUnderSafeNames) {
    testsupport::TempDir temp;
    karvel::Desktop desktop;
    desktop.SetFolder(temp / "desktop");
    platform::ComPtr<StoredData> data;
    ASSERT_EQ(platform::CreateComObject(&data), S_OK);
    data->Store(u"FileContents", "[InternetShortcut]\r\n");

    // A count the block cannot hold: nothing is written.
    data->Store(CFSTR_FILEDESCRIPTORA, FileGroup(3, {"a.url"}));
    karvel::Desktop::Drop drop = desktop.TakeDrop(data.Get());
    EXPECT_TRUE(drop.files.empty());
    EXPECT_EQ(drop.fault, "the data gives no group descriptor of files");

    // GetData answers the descriptor stored first: a fresh object holds the hostile names. A name that
    // leads up, one of dots only, and one that a link in the folder would carry out of it.
    ASSERT_EQ(platform::CreateComObject(&data), S_OK);
    data->Store(u"FileContents", "[InternetShortcut]\r\n");
    data->Store(CFSTR_FILEDESCRIPTORA, FileGroup(2, {"../escape.url", ".."}));
    drop = desktop.TakeDrop(data.Get());
    ASSERT_EQ(drop.files.size(), 1u);
    EXPECT_EQ(drop.files[0], temp / "desktop" / ".._escape.url");
    EXPECT_EQ(testsupport::ReadFile(drop.files[0]), "[InternetShortcut]\r\n");
    EXPECT_EQ(drop.fault, "file 1 has no name or no contents");
    EXPECT_FALSE(std::filesystem::exists(temp / "escape.url"));

    std::filesystem::create_symlink(temp / "outside.url", temp / "desktop" / "linked.url");
    ASSERT_EQ(platform::CreateComObject(&data), S_OK);
    data->Store(u"FileContents", "[InternetShortcut]\r\n");
    data->Store(CFSTR_FILEDESCRIPTORA, FileGroup(1, {"linked.url"}));
    drop = desktop.TakeDrop(data.Get());
    EXPECT_TRUE(drop.files.empty());
    EXPECT_EQ(drop.fault, "the file " + (temp / "desktop" / "linked.url").string() + " is a link");
    EXPECT_FALSE(std::filesystem::exists(temp / "outside.url"));
}

// The machine of a user of the client as karvel sets it up: the client's environment, a registry of its
// own with the module installed in it, so that the pages' objects are made through the registry, and the
// window system without a display.
class ClientMachineTest : public ::testing::Test {
protected:
    ClientMachineTest() {
        asserts.environment().Set(u"XDG_CACHE_HOME",
                                  platform::FromUtf8((asserts.folder() / "cache").string()));
        EXPECT_EQ(DllRegisterServer(), S_OK);
    }
    ~ClientMachineTest() override { testsupport::ExpectNoApplicationLeft(); }

    testsupport::AssertRecorder asserts;
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    platform::HeadlessBackend backend;

    // Plays the step file's text through the client against the sample behind its fault proxy: empty when
    // every step held, else the step that failed and why.
    std::string PlayedOnTheSample(const std::string& text) {
        std::string error;
        const std::vector<karvel::Step> steps = Parse(text, error);
        if (!error.empty()) return error;
        const testsupport::TempDir out;
        karvel::ServedSample served(
            {.password = "demo session password", .fastPasswordHashing = true, .faultProxy = true});
        karvel::Session session(backend, served.Url(), 20);
        karvel::ExploreSteps explorerSteps(session, served.Proxy(), served.Application(), std::string(),
                                           served.Url());
        session.SetExtension(&explorerSteps);
        const karvel::PlayReport report = karvel::PlaySteps(session, steps, out.path(), {});
        session.SetExtension(nullptr);
        if (report.steps.empty()) return "no step was played";
        if (report.Passed()) return {};
        return "step " + std::to_string(report.steps.back().number) + ", " + report.steps.back().text + ": " +
               report.steps.back().fault;
    }
    platform::ScopedBackend scopedBackend{backend};
};

class DemoSessionTest : public ClientMachineTest {
protected:
    // `browserCheck`: the start page checks the browser's settings as it starts.
    explicit DemoSessionTest(bool browserCheck = false) {
        sample::SampleOptions options;
        options.store.samplePassword = "demo session password";
        options.store.fastPasswordHashing = true;
        options.browserCheck = browserCheck;
        application = testsupport::MakeSampleApplication(options);
        engine.SetRecording(false);
        webengine::InstallPages(engine, {.site = webengine::PageSite::Pages});
        application->SetStartPage(&webengine::StartPageWithReply);
        application->Install(engine);
        engine.Start();
    }
    ~DemoSessionTest() override { engine.Stop(); }

    std::unique_ptr<sample::SampleApplication> application;
    webengine::WebEngine engine;
};

// A step that fails ends with its reason, not with a hang or a success: a refused sign-on says so, and not
// that the dialogs the answers before it were armed for did not come.
TEST_F(DemoSessionTest, AStepThatFailsSaysWhy) {
    karvel::Session session(backend, engine.Url(), 5);
    ASSERT_EQ(session.Run({0, "answer-dialog", {"Auto-correct"}}), "");
    const std::string refused = session.Run({1, "sign-on", {"demo", "wrong password"}});
    EXPECT_NE(refused.find("refused the password of the user \"demo\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("KARVEL_SAMPLE_PASSWORD"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("no dialog came"), std::string::npos) << refused;
    EXPECT_EQ(session.Run({2, "goto-view", {"Account List View"}}),
              "the page has no application: sign on first");
    ASSERT_EQ(session.Run({3, "sign-on", {"demo", "demo session password"}}), "");
    ASSERT_EQ(session.Run({4, "goto-view", {"Account List View"}}), "");
    ASSERT_EQ(session.Run({5, "wait-view", {"Account List View"}}), "");
    EXPECT_EQ(session.Run({6, "click", {"No Such Applet", "Name"}}),
              "the view \"Account List View\" has no applet \"No Such Applet\"");
    EXPECT_EQ(session.Run({7, "expect", {"Account Form Applet", "Name", "Nobody"}})
                  .rfind("the field \"Name\" holds", 0),
              0u);
}

// Script typed into the address bar that sets the location to itself runs again at each turn of the
// message loop, as in a browser: the step still ends at its time-out, and the next step's navigation
// takes the page's place.
TEST_F(DemoSessionTest, AnAddressThatRunsItselfAgainEndsAtTheStepsTimeOut) {
    constexpr int kTimeoutSeconds = 2;
    karvel::Session session(backend, engine.Url(), kTimeoutSeconds);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        session.Run(
            {1, "enter-address", {"javascript:f = function () { location.href = 'javascript:f()'; }; f()"}}),
        "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kTimeoutSeconds + 10));
    ASSERT_EQ(session.Run({2, "sign-on", {"demo", "demo session password"}}), "");
    EXPECT_EQ(session.Run({3, "expect-address", {"start.zor"}}), "");
}

// A step has one time-out, whatever holds it: a step that the thread's wait for a late server held past it
// fails, and a sign-on whose start page waits for a style sheet that never comes ends at it, saying so.
TEST_F(DemoSessionTest, AStepEndsAtItsTimeOutWhateverHoldsIt) {
    constexpr int kTimeoutSeconds = 1;
    constexpr auto kLate = std::chrono::seconds(kTimeoutSeconds) + std::chrono::milliseconds(1500);
    const std::string start =
        "<html><head><link rel=\"stylesheet\" href=\"held.css\"><script>window.ran = 1;</script></head>"
        "<body>start</body></html>";
    testsupport::CannedHttpServer server([&](const std::string& path) -> std::optional<std::string> {
        if (path == "/late.html") {
            std::this_thread::sleep_for(kLate);
            return testsupport::CannedHttpServer::Reply("<html><body>late</body></html>", "text/html");
        }
        if (path == "/karvel/start.zor")
            return "HTTP/1.1 200 OK\r\nSet-Cookie: " + std::string(sample::Sessions::kCookieName) +
                   "=held; Path=/karvel/\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(start.size()) + "\r\nConnection: close\r\n\r\n" + start;
        return std::nullopt;  // the style sheet
    });
    struct Row {
        const char* name;
        karvel::Step step;
        std::string fault;
        std::chrono::milliseconds most;  // how long the step may take
    };
    const Row rows[] = {
        {"a page that comes late",
         {1, "enter-address", {platform::ToUtf8(server.Url("/late.html"))}},
         "past its time-out of 1 s",
         kLate + std::chrono::seconds(3)},
        {"a start page whose style sheet never comes",
         {1, "sign-on", {"demo", "demo session password"}},
         "the application did not start within 1 s",
         std::chrono::seconds(kTimeoutSeconds + 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        karvel::Session session(backend, platform::ToUtf8(server.Url("/karvel/start.zor")), kTimeoutSeconds);
        const auto started = std::chrono::steady_clock::now();
        const std::string fault = session.Run(row.step);
        EXPECT_LT(std::chrono::steady_clock::now() - started, row.most);
        EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
    }
}

// Asking whether the application has started is no script error while its frame is still blank: a start
// page whose application frame never gets its page fails at the step's time-out, and the page's debug
// output says nothing of a script.
TEST_F(DemoSessionTest, WaitingForAnApplicationWhoseFrameStaysBlankRaisesNoScriptError) {
    const std::string start =
        "<html><frameset rows=\"*\"><frame name=\"_zor\" src=\"zor.html\"></frameset></html>";
    const std::string zor = "<html><frameset cols=\"*\"><frame name=\"_zorapp\"></frameset></html>";
    testsupport::CannedHttpServer server([&](const std::string& path) -> std::optional<std::string> {
        if (path == "/karvel/start.zor")
            return "HTTP/1.1 200 OK\r\nSet-Cookie: " + std::string(sample::Sessions::kCookieName) +
                   "=blank; Path=/karvel/\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(start.size()) + "\r\nConnection: close\r\n\r\n" + start;
        if (path == "/karvel/zor.html") return testsupport::CannedHttpServer::Reply(zor, "text/html");
        return std::nullopt;
    });
    platform::CapturedDebugOutput output;
    const platform::ScopedDebugOutput captured(output);
    karvel::Session session(backend, platform::ToUtf8(server.Url("/karvel/start.zor")), 1);
    const std::string fault = session.Run({1, "sign-on", {"demo", "demo session password"}});
    EXPECT_NE(fault.find("the application did not start within 1 s"), std::string::npos) << fault;
    EXPECT_EQ(output.Text().find(u"Script error"), std::u16string::npos) << platform::ToUtf8(output.Text());
}

// The run's folder gets an index page a person reads through: every step played, in order, with its
// time, its result and its picture; step texts are shown as text, never as markup, and the password as
// stars. The run stops at the failing step, which the page marks.
TEST_F(DemoSessionTest, TheRunLeavesAnIndexPageOfItsStepsAndPictures) {
    const std::vector<karvel::Step> steps = {
        {1, "sign-on", {"demo", "demo session password"}},
        {2, "goto-view", {"Account List View"}},
        {3, "wait-view", {"Account List View"}},
        {4, "screenshot", {"list <b>&\"all\""}},
        {5, "expect", {"Account Form Applet", "Name", "<i>Nobody</i>"}},
        {6, "key", {"Tab"}},
    };
    testsupport::TempDir folder;
    std::vector<int> heard;
    karvel::PlayReport report;
    {
        karvel::Session session(backend, engine.Url(), 30);
        report = karvel::PlaySteps(session, steps, folder.path(),
                                   [&](const karvel::StepOutcome& step) { heard.push_back(step.number); });
    }
    EXPECT_FALSE(report.Passed());
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(report.indexFault, "");
    const std::string page = testsupport::ReadFile(folder / "index.html");
    ASSERT_FALSE(page.empty());

    // The rows in order, each with its result.
    const std::regex rowPattern(R"re(<tr id="step-(\d+)">.*?<td( class="fail")?>(pass|fail)</td>)re");
    std::vector<std::string> rows;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), rowPattern); it != std::sregex_iterator();
         ++it)
        rows.push_back((*it)[1].str() + " " + (*it)[3].str());
    EXPECT_EQ(rows, (std::vector<std::string>{"1 pass", "2 pass", "3 pass", "4 pass", "5 fail"}));

    // Every picture the page shows is in the folder, one for each step.
    const std::regex picturePattern(R"re(<img src="([^"]+)")re");
    int pictures = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), picturePattern);
         it != std::sregex_iterator(); ++it, ++pictures)
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / (*it)[1].str())) << (*it)[1].str();
    EXPECT_EQ(pictures, 5);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "004-screenshot-list-b-all.png"));

    EXPECT_NE(page.find("screenshot &quot;list &lt;b&gt;&amp;&quot;&quot;all&quot;&quot;&quot;"),
              std::string::npos);
    EXPECT_NE(page.find("&lt;i&gt;Nobody&lt;/i&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("demo session password"), std::string::npos);
    EXPECT_NE(page.find("sign-on &quot;demo&quot; &quot;********&quot;"), std::string::npos);
    EXPECT_NE(
        page.find("4 of 5 steps passed; the session took " + std::to_string(report.total.count()) + " ms."),
        std::string::npos);
}

// The answers armed before a step are for its dialogs: a step that ends with one unused fails, naming it,
// and the answer is taken back; a file that ends with answers armed fails its last step. A step of keys
// that the client, busy, ate fails; the user's way out of busy is a key step that passes.
TEST_F(DemoSessionTest, AnswersNoDialogTookAndKeysTheClientAteFailTheirSteps) {
    karvel::Session session(backend, engine.Url(), 30);
    ASSERT_EQ(session.Run({1, "answer-dialog", {"Auto-correct"}}), "");
    ASSERT_EQ(session.Run({2, "answer-dialog", {"Run"}}), "");
    EXPECT_EQ(session.Run({3, "sign-on", {"demo", "demo session password"}}),
              "no dialog came for the button \"Auto-correct\", the button \"Run\"");
    ASSERT_EQ(session.Run({4, "goto-view", {"Account List View"}}), "");
    ASSERT_EQ(session.Run({5, "wait-view", {"Account List View"}}), "");
    ASSERT_EQ(session.Run({6, "click", {"Account Form Applet", "Name"}}), "");

    ASSERT_EQ(session.Run({7, "script", {"K_App.GetCommandMgr().SetBusy(1)"}}), "");
    EXPECT_EQ(session.Run({8, "type", {"ab"}}),
              "the client was busy and ate 2 keys of the step (busy count 1 after it)");
    EXPECT_EQ(session.Run({9, "key", {"Ctrl+8"}}), "");
    EXPECT_EQ(session.Run({10, "type", {"ab"}}), "");

    testsupport::TempDir folder;
    const karvel::PlayReport report = karvel::PlaySteps(
        session, {{11, "answer-dialog", {"OK"}}, {12, "type-in-dialog", {"later"}}}, folder.path(), nullptr);
    ASSERT_EQ(report.steps.size(), 2u);
    EXPECT_EQ(report.steps[1].fault,
              "the file ends before a step brings the dialog for the button \"OK\", the text \"later\"");
}

// The demo's file, named as any other, sets up the browser its session starts in: the start-up check's
// dialog comes, the file's answers correct the setting and run the application.
class DemoStartTest : public DemoSessionTest {
protected:
    DemoStartTest() : DemoSessionTest(true) {}
};

// The demo's steps up to its sign-on, played against the engine at `url`.
void PlayDemoStart(platform::HeadlessBackend& backend, const std::string& url) {
    std::ifstream in(KARVEL_DEMO_STEPS);
    std::string error;
    std::vector<karvel::Step> steps = karvel::ParseSteps(in, error);
    ASSERT_EQ(error, "");
    const auto signOn = std::find_if(steps.begin(), steps.end(),
                                     [](const karvel::Step& step) { return step.verb == "sign-on"; });
    ASSERT_NE(signOn, steps.end());
    steps.erase(signOn + 1, steps.end());
    karvel::Session session(backend, url, 30);
    for (const karvel::Step& step : steps)
        EXPECT_EQ(session.Run(step), "") << step.Text();
    EXPECT_EQ(karvel::PrintBackground(), u"yes");
}

TEST_F(DemoStartTest, TheDemosOwnFileMeetsTheStartUpChecksDialog) { PlayDemoStart(backend, engine.Url()); }

// The server program, started by hand as the README shows, in a store of its own in memory.
class ServerProgramTest : public ClientMachineTest {
protected:
    ServerProgramTest() {
        int output[2];
        EXPECT_EQ(::pipe(output), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::string program = KARVEL_WEBENGINE_SERVER;
        std::string db = "--db", memory = ":memory:";
        char* argv[] = {program.data(), db.data(), memory.data(), nullptr};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("KARVEL_SAMPLE_PASSWORD="))
                environment.emplace_back(*entry);
        environment.emplace_back("KARVEL_SAMPLE_PASSWORD=demo session password");
        std::vector<char*> envp;
        for (std::string& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&server, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        // The program prints its address once it serves, after it has made its store.
        std::string printed;
        char byte = 0;
        pollfd entry{output[0], POLLIN, 0};
        while (printed.find('\n') == std::string::npos && ::poll(&entry, 1, 120000) > 0 &&
               ::read(output[0], &byte, 1) == 1)
            printed += byte;
        ::close(output[0]);
        url = printed.substr(0, printed.find('\n'));
        EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << printed;
    }
    ~ServerProgramTest() override {
        if (server > 0) {
            ::kill(server, SIGTERM);
            int status = 0;
            while (::waitpid(server, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    pid_t server = 0;
    std::string url;
};

// The engine started by hand serves the sample as karvel's own engine does: the demo's start meets the
// same start-up check, whose browser update the application asks for.
TEST_F(ServerProgramTest, TheDemosStartPlaysAsAgainstKarvelsOwnEngine) {
    ASSERT_FALSE(url.empty());
    PlayDemoStart(backend, url);
}

// The old view's list leaves the screen with its page: its window would cover the next view's fields.
TEST_F(DemoSessionTest, AViewChangeLeavesNoListWindowOfTheOldView) {
    const auto listWindows = [] {
        std::vector<HWND> windows;
        platform::EnumChildWindows(nullptr, [&](HWND hwnd) {
            if (platform::GetClassName(hwnd) == u"KarvelListControl") windows.push_back(hwnd);
            return true;
        });
        return windows;
    };
    karvel::Session session(backend, engine.Url(), 30);
    ASSERT_EQ(session.Run({1, "sign-on", {"demo", "demo session password"}}), "");
    ASSERT_EQ(session.Run({2, "goto-view", {"Account List View"}}), "");
    ASSERT_EQ(session.Run({3, "wait-view", {"Account List View"}}), "");
    const std::vector<HWND> before = listWindows();
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(session.Run({4, "goto-view", {"Account Detail View"}}), "");
    ASSERT_EQ(session.Run({5, "wait-view", {"Account Detail View"}}), "");
    for (HWND old : before)
        EXPECT_FALSE(platform::IsWindow(old) && platform::IsWindowVisible(old))
            << "a list window of the old view is still shown";
}

// The explorer's check of what the user typed takes the client's word only while the client holds the edit
// as its own (typed and not yet written): once the client shows it as saved, the store must hold it. A
// server that answered the write and lost the value leaves the user believing it kept.
TEST_F(DemoSessionTest, AnEditTheClientShowsAsSavedIsKeptOnlyWhenTheStoreHoldsIt) {
    karvel::Session session(backend, engine.Url(), 30);
    karvel::ExploreSteps steps(session, nullptr, *application, std::string(), engine.Url());
    session.SetExtension(&steps);
    ASSERT_EQ(session.Run({1, "sign-on", {"demo", "demo session password"}}), "");
    ASSERT_EQ(session.Run({2, "goto-view", {"Account List View"}}), "");
    ASSERT_EQ(session.Run({3, "wait-view", {"Account List View"}}), "");
    CKXAxApplet* form = karvel::MainView(session)->GetApplet(u"Account Form Applet");
    ASSERT_NE(form, nullptr);
    const std::string row = platform::ToUtf8(form->GetBusComp()->GetActiveRowId());
    const std::optional<std::string> before = steps.Stored("Account", row, "City");
    ASSERT_TRUE(before.has_value());
    ASSERT_NE(*before, "Reykjavik");
    // Typed and not yet taken by the field, then taken by it and not yet written: the client holds it.
    ASSERT_EQ(session.Run({4, "click", {"Account Form Applet", "Street"}}), "");
    ASSERT_EQ(session.Run({5, "key", {"Tab"}}), "");
    ASSERT_EQ(session.Run({6, "type", {"Reykjavik"}}), "");
    EXPECT_EQ(steps.ExpectKept("Account", row, "City", "Reykjavik"), "");
    ASSERT_EQ(session.Run({7, "key", {"Tab"}}), "");
    EXPECT_EQ(steps.ExpectKept("Account", row, "City", "Reykjavik"), "");
    // Written and stored.
    ASSERT_EQ(session.Run({8, "click", {"Account Form Applet", "SaveButton"}}), "");
    ASSERT_EQ(steps.Stored("Account", row, "City"), "Reykjavik");
    EXPECT_EQ(steps.ExpectKept("Account", row, "City", "Reykjavik"), "");
    // The server lost it after answering: the client shows it as saved, the store holds the old city.
    application->store()
        .db()
        .Prepare("UPDATE accounts SET city = ?1 WHERE id = ?2")
        .Bind(1, *before)
        .Bind(2, int64_t{std::stoll(row)})
        .Run();
    EXPECT_NE(steps.ExpectKept("Account", row, "City", "Reykjavik"), "");
    session.SetExtension(nullptr);
}

// A check of what the user typed holds the steps to the edit it names: steps that never typed it (a run
// shortened past its typing) show no lost edit, however the store differs; steps that typed it and lost it
// do.
TEST_F(DemoSessionTest, AnEditTheStepsNeverMadeIsNoEditLost) {
    karvel::Session session(backend, engine.Url(), 30);
    karvel::ExploreSteps steps(session, nullptr, *application, std::string(), engine.Url());
    session.SetExtension(&steps);
    ASSERT_EQ(session.Run({1, "sign-on", {"demo", "demo session password"}}), "");
    ASSERT_EQ(session.Run({2, "goto-view", {"Account List View"}}), "");
    ASSERT_EQ(session.Run({3, "wait-view", {"Account List View"}}), "");
    CKXAxApplet* form = karvel::MainView(session)->GetApplet(u"Account Form Applet");
    ASSERT_NE(form, nullptr);
    const std::string row = platform::ToUtf8(form->GetBusComp()->GetActiveRowId());
    const karvel::Step check{9, "expect-kept", {"Account", row, "City", "Reykjavik"}};
    EXPECT_TRUE(session.Run(check).starts_with(karvel::ExploreSteps::kNeverMade)) << session.Run(check);
    // Typed, then given up: the same check now finds the edit lost.
    ASSERT_EQ(session.Run({4, "click", {"Account Form Applet", "Street"}}), "");
    ASSERT_EQ(session.Run({5, "key", {"Tab"}}), "");
    ASSERT_EQ(session.Run({6, "type", {"Reykjavik"}}), "");
    ASSERT_EQ(session.Run(check), "");
    ASSERT_EQ(session.Run({7, "click", {"Account Form Applet", "UndoButton"}}), "");
    const std::string lost = session.Run(check);
    EXPECT_NE(lost, "");
    EXPECT_FALSE(lost.starts_with(karvel::ExploreSteps::kNeverMade)) << lost;
    session.SetExtension(nullptr);
}

// The explorer checks the entries of every bounded pick list's field the view shows, in a form and in a
// list: the field's store value, not what the control says of itself, makes it one.
TEST_F(DemoSessionTest, EveryBoundedPickFieldOnShowHasItsEntriesChecked) {
    karvel::Session session(backend, engine.Url(), 30);
    karvel::ExploreSteps steps(session, nullptr, *application, std::string(), engine.Url());
    session.SetExtension(&steps);
    ASSERT_EQ(session.Run({1, "sign-on", {"demo", "demo session password"}}), "");
    const auto checked = [&](const std::string& view, const std::string& applet, const std::string& control) {
        EXPECT_EQ(session.Run({2, "goto-view", {view}}), "");
        EXPECT_EQ(session.Run({3, "wait-view", {view}}), "");
        const auto fields = steps.BoundedPicksOnShow();
        return std::ranges::find(fields, std::pair(applet, control)) != fields.end();
    };
    EXPECT_TRUE(checked("Account List View", "Account Form Applet", "Industry"));
    EXPECT_TRUE(checked("Opportunity Stage View", "Opportunity Stage List Applet", "Stage"));
    // A stage none of the entries is found in the list's active record.
    EXPECT_EQ(steps.ExpectEntry("Opportunity Stage List Applet", "Stage"), "");
    CKXAxApplet* list = karvel::MainView(session)->GetApplet(u"Opportunity Stage List Applet");
    ASSERT_NE(list, nullptr);
    application->store()
        .db()
        .Prepare("UPDATE opportunities SET stage = 'zz top' WHERE id = ?1")
        .Bind(1, int64_t{std::stoll(platform::ToUtf8(list->GetBusComp()->GetActiveRowId()))})
        .Run();
    EXPECT_NE(steps.ExpectEntry("Opportunity Stage List Applet", "Stage"), "");
    session.SetExtension(nullptr);
}

// The explorer follows what the user types into a list's cell as it does a form's field: the edit is the
// cell's text for the field of the list's active record.
TEST_F(DemoSessionTest, WhatTheUserTypesIntoAFormFieldOrAListCellIsAnEdit) {
    karvel::Session session(backend, engine.Url(), 30);
    karvel::ExploreSteps steps(session, nullptr, *application, std::string(), engine.Url());
    session.SetExtension(&steps);
    ASSERT_EQ(session.Run({1, "sign-on", {"demo", "demo session password"}}), "");
    ASSERT_EQ(session.Run({2, "goto-view", {"Account List View"}}), "");
    ASSERT_EQ(session.Run({3, "wait-view", {"Account List View"}}), "");
    const auto typed = [&](const karvel::Step& click, const std::string& field) {
        EXPECT_EQ(session.Run(click), "");
        EXPECT_EQ(session.Run({5, "type", {"Harbor"}}), "");
        const std::optional<karvel::TypedEdits::Edit> edit = steps.EditInFocus();
        if (!edit) return std::string("no edit");
        const std::string row = platform::ToUtf8(
            karvel::MainView(session)->GetApplet(u"Account List Applet")->GetBusComp()->GetActiveRowId());
        EXPECT_EQ(edit->busComp, "Account");
        EXPECT_EQ(edit->rowId, row);
        EXPECT_EQ(edit->field, field);
        return edit->value;
    };
    EXPECT_NE(typed({4, "click", {"Account Form Applet", "Street"}}, "Street").find("Harbor"),
              std::string::npos);
    EXPECT_NE(typed({4, "click-cell", {"Account List Applet", "2", "Location"}}, "Location").find("Harbor"),
              std::string::npos);
    session.SetExtension(nullptr);
}

// A view's shadow script, which its server lets the browser keep for an hour, comes once: the view shown
// again takes it from the browser, as a browser would, without a round trip at each change of view.
TEST_F(DemoSessionTest, AViewsShadowScriptComesOnceWhileItIsFresh) {
    karvel::Session session(backend, engine.Url(), 30);
    ASSERT_EQ(session.Run({1, "sign-on", {"demo", "demo session password"}}), "");
    engine.SetRecording(true);
    for (const char* view : {"Account List View", "Contact List View", "Account List View"}) {
        ASSERT_EQ(session.Run({2, "goto-view", {view}}), "");
        ASSERT_EQ(session.Run({3, "wait-view", {view}}), "");
    }
    engine.SetRecording(false);
    const std::vector<webengine::Request> requests = engine.Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const webengine::Request& request) {
                                return request.path.ends_with("/list_shadows.js");
                            }),
              1);
    CKXAxApplet* list = karvel::MainView(session)->GetApplet(u"Account List Applet");
    ASSERT_NE(list, nullptr);
    platform::ComPtr<IDispatch> shadow;
    EXPECT_EQ(list->GetShadow(shadow.Receive()), S_OK);
    EXPECT_NE(shadow.Get(), nullptr) << "the view shown again has its shadow";
}

// A request that fails cancels the events that follow it, the focus of the list cell that the failure's
// handling opens among them: what the user then types into that cell is still the record's when the user
// clicks into another applet, and the form shows it; when the user types the application's own address,
// the page that goes saves it first; when a key of the list or page script moves off the record, the move
// keeps it.
TEST_F(ClientMachineTest, TextTypedInACellOpenedAsARequestFailedIsKept) {
    // Page script moving the list to its second row.
    constexpr const char* kScriptedMove =
        R"js(script "var p = K_App.NewPropertySet(); p.SetProperty('ZORR', '1'); )js"
        R"js(p.SetProperty('ZORReqRowId', '1'); )js"
        R"js(K_App.GetView('').GetApplet('Account List Applet').InvokeMethod('PositionOnRow', p)")js";
    for (const char* leaving : {R"(click "Account Form Applet" "Currency Code")",
                                R"(enter-site-address "/karvel/start.zor")", R"(click-toolbar "Save")",
                                R"(key "Ctrl+S")", R"(key "Down")", R"(key "PageDown")", kScriptedMove}) {
        SCOPED_TRACE(leaving);
        EXPECT_EQ(PlayedOnTheSample(R"(sign-on "demo" "demo session password"
click-tab "screen" "Accounts"
fault "error" "rpc" "0"
answer-dialog "OK"
click-toolbar "Query"
type "Zed "
)" + std::string(leaving) + R"(
expect-kept "Account" "100" "Name" "Zed Acme Aerospace S.A."
)"),
                  "");
    }
}

// A list whose rows do not hold the record picked in another view (the stage list leaves out the
// opportunity chosen from the full list) has no active row: the first cell the user clicks in it makes
// that row's record the active one, and what the user types there is that record's, kept when the user
// leaves the screen, where it went to the record picked before and was lost without a word.
TEST_F(ClientMachineTest, TextTypedIntoAListThatDoesNotShowTheActiveRecordIsKept) {
    EXPECT_EQ(PlayedOnTheSample(R"(sign-on "demo" "demo session password"
click-tab "screen" "Opportunities"
wait-view "Opportunity List View"
click-cell "Opportunity List Applet" "9" "Amount"
click-tab "view" "Opportunities by Stage"
click-cell "Opportunity Stage List Applet" "2" "Name"
type "Привет"
click-tab "screen" "Accounts"
wait-view "Account List View"
expect-kept "Opportunity" "150" "Name" "ПриветInsurance deal 150"
)"),
              "");
}

// A run's step file is what was played: a gesture that found nothing to act on by the time it came (a
// button disabled, a control gone) did nothing, and is not in the file; where the run's checks waited out a
// busy client after a gesture (a view's layout redirected to the sign-on page), the file waits too. So the
// file replays to its end as `karvel --steps` plays it, on a sound network and on a faulty one, and a
// finding can still be shown and shrunk.
TEST_F(ClientMachineTest, AnExplorersRunReplaysToItsEnd) {
    const struct {
        uint64_t seed;
        int steps;
        const char* network;
    } runs[] = {{1, 16, "none"}, {2, 24, "net"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string("seed ") + std::to_string(run.seed) + " on " + run.network);
        const testsupport::TempDir out;
        karvel::ExploreOptions options;
        options.seed = run.seed;
        options.steps = run.steps;
        options.runs = 1;
        options.minutes = 4;
        options.shrinkMinutes = 0;
        options.faults = {run.network};
        options.out = out.path();
        options.password = "demo session password";
        ASSERT_GE(karvel::Explore(backend, options), 0);

        std::ifstream file(out / "runs" / ("seed-" + std::to_string(run.seed) + "-" + run.network) /
                           "run.steps");
        std::string error;
        const std::vector<karvel::Step> steps = karvel::ParseSteps(file, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_GT(steps.size(), 10u);
        karvel::ServedSample served(
            {.password = options.password, .fastPasswordHashing = true, .faultProxy = true});
        karvel::Session session(backend, served.Url(), options.stepBoundSeconds);
        karvel::ExploreSteps explorerSteps(session, served.Proxy(), served.Application(), std::string(),
                                           served.Url());
        session.SetExtension(&explorerSteps);
        std::filesystem::create_directories(out / "replay");
        const karvel::PlayReport report = karvel::PlaySteps(session, steps, out / "replay", {});
        session.SetExtension(nullptr);
        ASSERT_FALSE(report.steps.empty());
        EXPECT_TRUE(report.Passed()) << "step " << report.steps.back().number << " of " << steps.size()
                                     << ", " << report.steps.back().text << ": " << report.steps.back().fault;
    }
}

// The layout of a view answered with a redirect to the application's start address brings the start page
// into the view's frame, and with it a second application object inside the page's: the user is told that
// the view did not load and the next views open, and the page's application stays the one its native
// controls and popups reach (and format through), whichever view the user goes to next.
TEST_F(ClientMachineTest, AViewLayoutRedirectedToTheStartPageLeavesThePagesApplicationCurrent) {
    karvel::ServedSample served(
        {.password = "demo session password", .fastPasswordHashing = true, .faultProxy = true});
    karvel::Session session(backend, served.Url(), 10);
    karvel::ExploreSteps explorerSteps(session, served.Proxy(), served.Application(), std::string(),
                                       served.Url());
    session.SetExtension(&explorerSteps);
    const auto isThePagesApplication = [&] {
        platform::ComPtr<IKXCoObjectInternal> face;
        platform::ComPtr<IKXApp> pages;
        platform::ComPtr<IKXApp> current;
        CKXAxApp* application = session.Application();
        return application && SUCCEEDED(application->GetCOMObject(face.Receive())) && face &&
               SUCCEEDED(platform::QueryInterfaceTo(face.Get(), &pages)) && GetAxApp(current.Receive()) &&
               current.Get() == pages.Get() && EnsureAxLocale();
    };
    const auto run = [&](const std::string& text) {
        std::string error;
        const std::vector<karvel::Step> steps = Parse(text, error);
        EXPECT_TRUE(error.empty()) << error;
        std::string fault;
        for (size_t i = 0; fault.empty() && i < steps.size(); ++i)
            fault = session.Run(steps[i]);
        return fault;
    };
    ASSERT_EQ(run(R"(sign-on "demo" "demo session password"
click-tab "screen" "Contacts"
wait-view "Contact List View"
fault "redirect" "view" "0"
click-tab "screen" "Accounts"
)"),
              "");
    EXPECT_EQ(run(R"(wait-view "Account List View")"),
              "the view \"Account List View\" did not show: its layout did not load");
    const std::optional<std::u16string> message = session.ElementText("MsgLayer");
    EXPECT_EQ(message.value_or(u"<no message area>"), u"The connection to the server failed.");
    EXPECT_TRUE(isThePagesApplication()) << "while the view's frame holds the start page";
    // The view left before, and the view whose frame the start page took, loaded again.
    const struct {
        const char* tab;
        const char* view;
    } next[] = {{"Contacts", "Contact List View"}, {"Accounts", "Account List View"}};
    for (const auto& [tab, view] : next) {
        SCOPED_TRACE(view);
        EXPECT_EQ(run("click-tab \"screen\" \"" + std::string(tab) + "\"\nwait-view \"" + view + "\"\n"), "");
        EXPECT_TRUE(isThePagesApplication());
    }
    session.SetExtension(nullptr);
}

}  // namespace
}  // namespace sample_test
