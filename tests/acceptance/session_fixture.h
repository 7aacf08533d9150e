// The acceptance suite's session: the sample application in an in-memory store behind the stand-in web
// engine, and the client in the headless browser as `karvel` drives it: the start page creates the
// application through the module's class factory, the real controls take clicks and keys through the
// window system. Each case plays the steps a user takes (the step-file form of `karvel --steps`) and then
// checks what the user sees and what the store holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/environment.h"
#include "platform/page/url_cache.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "session.h"
#include "support/assert_recorder.h"
#include "webengine/sample/sample_application.h"
#include "webengine/web_engine.h"

class CKXBriskList;

namespace acceptance {

inline constexpr char kDemoPassword[] = "demo session password";

// The user finds the first "Summit" account with a query in the form and types a new city over the old.
inline constexpr char kEditCity[] = R"(
goto-view "Account List View"
wait-view "Account List View"
invoke "Account Form Applet" NewQuery
click "Account Form Applet" Name
type "Summit*"
key Enter
click "Account Form Applet" Street
key Tab
type "Oslo"
key Tab
)";

// The account addresses have more columns than the list is wide: a double click on the Name heading
// freezes the names.
inline constexpr char kFreezeAddressNames[] = R"(
goto-view "Account Address View"
wait-view "Account Address View"
double-click-heading "Account Address List Applet" Name
)";

class SessionTest : public ::testing::Test {
protected:
    SessionTest();
    // A session whose web engine configures these diagnostics and settings in the client.
    explicit SessionTest(const sample::ClientSettings& client);
    ~SessionTest() override;

    // Plays the steps (lines of a step file) in order; a failure names the first step that failed and why.
    // The session is opened, and the user `demo` signed on, before the first steps a case plays.
    ::testing::AssertionResult Play(std::string_view steps);
    // Plays the steps in a session opened on the start page with nobody signed on yet: the steps sign on
    // themselves, as the demo's do (call it first).
    ::testing::AssertionResult PlayFromStart(std::string_view steps);
    // Plays the steps (each must pass) with the engine recording; answers the requests they made.
    std::vector<webengine::Request> RequestsDuring(std::string_view steps);

    // The session, opened and signed on at the first use.
    karvel::Session& Session();

    // Success when the browser window shows what the reviewed picture reference/<name>.png shows, pixel
    // for pixel (but in `moving`, in the picture's coordinates, where an animation plays); else both
    // pictures are left side by side in the review folder.
    ::testing::AssertionResult LooksLikeReference(std::string_view name, const RECT& moving = RECT{});

    // Direct SQL on the store, between steps.
    int64_t QueryInt(const std::string& sql);
    std::string QueryText(const std::string& sql);

    // Page script in the application's frame; its value as text ("" for none), or nullopt on a fault,
    // which is then reported as a test failure.
    std::optional<std::u16string> Script(std::u16string_view code);

    // The list control of a list applet of the view on show, and the texts one of its columns shows, row
    // by row; a missing applet or control throws.
    CKXBriskList& Grid(std::u16string_view applet);
    std::vector<std::string> Column(std::u16string_view applet, size_t column);
    // The text a field control of the view on show has in its window; "<...>" says why when it has none.
    std::string Shown(std::string_view applet, std::string_view control);

    sample::SampleApplication& Application() { return *application_; }
    // The client's own log folder in the case's folder, where its trace logs and timings go.
    std::filesystem::path LogFolder() const { return asserts_.folder() / "state" / "karvel" / "logs"; }
    // The window system without a display.
    platform::HeadlessBackend& Backend() { return backend_; }
    // The case plays the user of every dialog the client shows, from the start page on (call it before
    // the first step); the steps' armed answers are then not used.
    void PlayDialogs(std::function<void(HWND)> user) { dialogUser_ = std::move(user); }
    // The stand-in web engine; it keeps no record of requests unless a case asks it to.
    webengine::WebEngine& Engine() { return engine_; }
    // The client's environment, for a case to set its settings in before the session opens.
    platform::FakeEnvironment& Environment() { return asserts_.environment(); }
    // How long a step waits at most for what it waits for (30 s unless set before the session opens).
    void SetStepTimeout(int seconds) { stepTimeoutSeconds_ = seconds; }
    // From the engine's record: success when the request of this method went as a cancelable one and the
    // client's cancel requests named it, and it alone.
    ::testing::AssertionResult CancelledOnce(std::u16string_view method) const;
    // The client's assertion reports so far.
    const testsupport::AssertRecorder& Asserts() const { return asserts_; }

private:
    testsupport::AssertRecorder asserts_;
    // The browser's registry, as a fresh installation of the module leaves it.
    platform::Registry registry_;
    platform::ScopedRegistry scopedRegistry_{registry_};
    // The browser's cache, empty as in a new browser, whatever the cases before this one loaded.
    platform::UrlCache urlCache_;
    platform::ScopedUrlCache scopedUrlCache_{urlCache_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    std::unique_ptr<sample::SampleApplication> application_;
    webengine::WebEngine engine_;
    std::unique_ptr<karvel::Session> session_;
    std::string signOnFault_;
    std::function<void(HWND)> dialogUser_;
    int stepTimeoutSeconds_ = 30;
    // The session on the start page, signed on as demo unless `signOn` is false.
    karvel::Session& OpenSession(bool signOn);
    ::testing::AssertionResult PlaySteps(std::string_view steps);
};

}  // namespace acceptance
