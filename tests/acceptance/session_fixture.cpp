/*
 * Runs one client session per test case against a web engine in the same process, and reads back
 * what the client shows and the store holds. The constructor prepares the environment, store and
 * engine, but the session is created at first use by OpenSession, through which the play, screen
 * and script helpers reach it. PlaySteps then parses step text and runs it on that session. The
 * store queries go straight to the application's database and need no session. Settings for the
 * client therefore have to be in place before the first helper that opens it.
 */
#include "session_fixture.h"

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "fieldctrl/genctrl.h"
#include "lists/listctrl.h"
#include "views/axlistapplet.h"

#include "foundation/axuiproperty.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/com/variant.h"
#include "platform/gdi/picture.h"
#include "platform/ui/window.h"
#include "steps.h"
#include "support/reference_image.h"
#include "support/sample_store.h"
#include "support/temp_dir.h"
#include "support/ui_properties.h"
#include "webengine/pages/page_site.h"

namespace acceptance {

SessionTest::SessionTest() : SessionTest(sample::ClientSettings{}) {}

// The registry, cache and window backend are members with scoped installers, so they are already
// in place when this body runs.
SessionTest::SessionTest(const sample::ClientSettings& client) {
    asserts_.environment().Set(u"XDG_CACHE_HOME", platform::FromUtf8((asserts_.folder() / "cache").string()));
    // The client's logs and timings go to the case's folder too.
    asserts_.environment().Set(u"XDG_STATE_HOME", platform::FromUtf8((asserts_.folder() / "state").string()));
    sample::SampleOptions options;
    options.client = client;
    options.store.samplePassword = kDemoPassword;
    options.store.fastPasswordHashing = true;
    options.browserCheck = true;
    application_ = testsupport::MakeSampleApplication(options);
    engine_.SetRecording(false);
    // Pages, start page and application are installed before Start, so the engine has them from
    // its first request.
    webengine::InstallPages(engine_, {.site = webengine::PageSite::Pages});
    application_->SetStartPage(&webengine::StartPageWithReply);
    application_->Install(engine_);
    engine_.Start();
    InitializeKarvelModule();
    // Registration runs after scopedRegistry_ is constructed, so it belongs to the case's own
    // registry. A failure is reported here but does not stop the constructor.
    EXPECT_EQ(DllRegisterServer(), S_OK);
}

SessionTest::~SessionTest() {
    // The session must go before the engine stops and before the check for leftover applications.
    // Left to member destruction, it would still exist during that check.
    session_.reset();
    engine_.Stop();
    testsupport::ExpectNoApplicationLeft();
}

karvel::Session& SessionTest::Session() { return OpenSession(true); }

// signOn counts only in the call that creates the session; later calls return the existing one
// unchanged.
karvel::Session& SessionTest::OpenSession(bool signOn) {
    if (!session_) {
        // The step time-out and, below, the dialog user are read only at this point, which is why
        // a case sets them beforehand.
        session_ = std::make_unique<karvel::Session>(backend_, engine_.Url(), stepTimeoutSeconds_);
        // As karvel plays the demo: its files come from the demo's folder, what it saves goes to the
        // case's own folder.
        session_->SetFileFolders(std::filesystem::path(KARVEL_DEMO_STEPS).parent_path(), asserts_.folder());
        session_->SetDialogUser(dialogUser_);
        if (signOn) {
            // The fault is kept as well as reported, so that PlaySteps refuses later steps.
            // Without sign-on it stays empty and the steps may run.
            signOnFault_ = session_->SignOn("demo", kDemoPassword);
            EXPECT_EQ(signOnFault_, "") << "signing on as demo";
        }
    }
    return *session_;
}

::testing::AssertionResult SessionTest::Play(std::string_view steps) {
    (void)OpenSession(true);
    return PlaySteps(steps);
}

std::vector<webengine::Request> SessionTest::RequestsDuring(std::string_view steps) {
    // The record may hold earlier requests, so its length marks where the new ones begin: with 3
    // before and 5 after, the last 2 are returned.
    const size_t before = engine_.Requests().size();
    engine_.SetRecording(true);
    // EXPECT rather than ASSERT lets a failed step still reach the line that turns recording off.
    EXPECT_TRUE(Play(steps));
    engine_.SetRecording(false);
    std::vector<webengine::Request> requests = engine_.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    return requests;
}

::testing::AssertionResult SessionTest::PlayFromStart(std::string_view steps) {
    // An open session may already be signed on, so this refuses instead of reusing it.
    if (session_) return ::testing::AssertionFailure() << "the session was opened before";
    (void)OpenSession(false);
    return PlaySteps(steps);
}

::testing::AssertionResult SessionTest::PlaySteps(std::string_view steps) {
    std::istringstream in{std::string(steps)};
    std::string error;
    // The whole text is parsed first, so a syntax error in the last line keeps even the first step
    // from running.
    const std::vector<karvel::Step> parsed = karvel::ParseSteps(in, error);
    if (!error.empty()) return ::testing::AssertionFailure() << "the steps do not parse: " << error;
    karvel::Session& session = *session_;
    if (!signOnFault_.empty()) return ::testing::AssertionFailure() << "not signed on: " << signOnFault_;
    for (const karvel::Step& step : parsed) {
        // Stops at the first fault; the effects of the steps before it remain.
        if (const std::string fault = session.Run(step); !fault.empty())
            return ::testing::AssertionFailure()
                   << "step " << step.line << " (" << step.Text() << "): " << fault;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SessionTest::LooksLikeReference(std::string_view name, const RECT& moving) {
    testsupport::TempDir dir;
    const std::filesystem::path shot = dir / "shot.png";
    if (!Session().WriteScreenshot(shot)) return ::testing::AssertionFailure() << "no picture of the window";
    const std::string bytes = testsupport::ReadFile(shot);
    const auto picture =
        platform::DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!picture) return ::testing::AssertionFailure() << "the window's picture does not decode";
    platform::Bitmap pixels(picture->width(), picture->height());
    for (int y = 0; y < picture->height(); ++y) {
        for (int x = 0; x < picture->width(); ++x)
            pixels.row(y)[x] = picture->Pixel(x, y);
    }
    // The name carries no extension: "shadows_pipeline" is compared with
    // reference/shadows_pipeline.png.
    return testsupport::MatchesReference(
        pixels, std::filesystem::path(KARVEL_ACCEPTANCE_DIR) / "reference" / (std::string(name) + ".png"),
        KARVEL_REVIEW_DIR, moving);
}

CKXBriskList& SessionTest::Grid(std::u16string_view applet) {
    IAxView* view = Session().Application()->GetMainView();
    // The cast yields null for an applet of another type too, so that case ends in the same
    // exception as having no view.
    auto* list = view ? dynamic_cast<CKXAxListApplet*>(view->GetApplet(applet)) : nullptr;
    if (!list) throw std::runtime_error("no such list applet on show");
    platform::ComPtr<IKXBriskList> grid;
    (void)list->GetListCtrl(grid.Receive());
    if (!grid) throw std::runtime_error("the applet has no list control");
    // The caller gets a plain reference without a count of its own, so it should not be kept once
    // the view changes.
    return *static_cast<CKXBriskList*>(grid.Get());
}

// Columns count from 0; an index beyond a row's cells throws from at().
std::vector<std::string> SessionTest::Column(std::u16string_view applet, size_t column) {
    std::vector<std::string> texts;
    for (const KXListRow& row : Grid(applet).Rows())
        texts.push_back(platform::ToUtf8(row.cells.at(column).value));
    return texts;
}

std::string SessionTest::Shown(std::string_view applet, std::string_view control) {
    std::string error;
    CKXJGenCtrl* field = Session().FieldControl(applet, control, error);
    if (!field) return "<" + error + ">";
    const HWND edit = field->GetChildWindow();
    return edit ? platform::ToUtf8(platform::GetWindowText(edit)) : "<no window>";
}

int64_t SessionTest::QueryInt(const std::string& sql) {
    // -1 stands for no value, so use it with queries that cannot yield -1 themselves.
    return application_->store().db().QueryInt(sql, {}).value_or(-1);
}

std::string SessionTest::QueryText(const std::string& sql) {
    sample::Statement statement = application_->store().db().Prepare(sql);
    // Reads just the first column of the first row; no row and an empty text both give "".
    return statement.Step() ? statement.Text(0) : std::string();
}

std::optional<std::u16string> SessionTest::Script(std::u16string_view code) {
    VARIANT result;
    if (const std::string fault = Session().Script(code, result); !fault.empty()) {
        ADD_FAILURE() << "page script failed: " << fault;
        return std::nullopt;
    }
    VARIANT text;
    // Handled before the conversion, because VT_NULL does not convert to VT_BSTR and would be
    // reported as a failure.
    if (result.vt() == VT_EMPTY || result.vt() == VT_NULL) return std::u16string();
    if (FAILED(VariantChangeType(&text, result, VT_BSTR))) {
        ADD_FAILURE() << "page script's value is not text";
        return std::nullopt;
    }
    return std::u16string(text.bstrVal().Text());
}

::testing::AssertionResult SessionTest::CancelledOnce(std::u16string_view method) const {
    std::u16string requestId;
    std::vector<std::u16string> cancelled;
    for (const webengine::Request& request : engine_.Requests()) {
        // If the method was requested several times, the last request's id is the one compared.
        if (request.Form(u"ZORMethod") == method) requestId = request.Form(u"ZORXCancelID");
        if (request.Form(u"ZORXCmd") == u"ZORXCancelQuery")
            cancelled.push_back(request.Form(u"ZORXCancelID"));
    }
    if (requestId.empty())
        return ::testing::AssertionFailure() << "the request did not go as a cancelable one";
    // Comparing whole vectors checks number and identity together: for id "7", {"7"} passes, while
    // {}, {"8"} and {"7", "7"} fail.
    if (cancelled != std::vector<std::u16string>{requestId})
        return ::testing::AssertionFailure()
               << cancelled.size() << " cancel requests, not one for the request";
    return ::testing::AssertionSuccess();
}

}  // namespace acceptance
