// karvel: opens the client as a user's browser does and runs a session with it. It starts the stand-in web
// engine with the sample CRM application (or uses the engine --url names), opens the headless browser with
// the page script engine on the start page, and runs the steps of a step file (--steps FILE, the demo's
// own session by default) as a user would: clicks and keys on the real controls through the window
// system, and page script calls. Each step is printed with the time it took, and a PNG of the browser
// window after it goes to the folder --out names, with an index page (index.html) listing the steps and
// their pictures. A failing step ends the run with its reason; the total time closes the run.
//
// The demo's own steps leave the browser without a setting the application requires, so that the
// start-up check's dialog comes first, whether the file is named or not. With --view or --screenshot and
// no --steps, it signs on as the user "demo" (the password in KARVEL_SAMPLE_PASSWORD), opens that one
// view and can save a picture of it.
//
// A step file with the explorer's steps (explore_steps.h) plays on a network that takes faults: karvel's
// own engine behind the fault proxy, with the client's request time-outs the explorer gives it.
//
// `karvel explore` plays the sample as a careless user on a bad network (explore.h) and writes what it
// finds to the folder --out names; it exits 1 when it found anything.
//
//   karvel [--url http://host:port/karvel/start.zor] [--steps FILE] [--out DIR] [--timeout SECONDS]
//   karvel [--url ...] [--view NAME] [--screenshot FILE]
//   karvel explore --seed N [--steps K] [--runs R] [--minutes M] [--faults none|net|hostile[,...]]
//                  [--out DIR] [--shrink-minutes M] [--bound SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "explore.h"
#include "explore_steps.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "play.h"
#include "served_sample.h"
#include "session.h"
#include "steps.h"

namespace {

struct Options {
    std::optional<std::string> url;
    std::optional<std::filesystem::path> steps;
    std::filesystem::path out = "karvel-session";
    std::optional<std::string> view;
    std::optional<std::filesystem::path> screenshot;
    int timeoutSeconds = 30;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: karvel [--url http://host:port/karvel/start.zor] [--steps FILE] [--out DIR] "
                 "[--timeout SECONDS]\n"
                 "       karvel [--url ...] [--view NAME] [--screenshot FILE] [--timeout SECONDS]\n"
                 "       karvel explore --seed N [--steps K] [--runs R] [--minutes M] "
                 "[--faults none|net|hostile[,...]] [--out DIR] [--shrink-minutes M] [--bound SECONDS]\n");
    return 2;
}

std::optional<karvel::ExploreOptions> ParseExploreArguments(int argc, char** argv) {
    karvel::ExploreOptions options;
    options.out = "karvel-explore";
    bool seeded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        char* end = nullptr;
        if (argument == "--seed") {
            options.seed = std::strtoull(value.c_str(), &end, 10);
            seeded = true;
        } else if (argument == "--steps") {
            options.steps = static_cast<int>(std::strtol(value.c_str(), &end, 10));
        } else if (argument == "--runs") {
            options.runs = static_cast<int>(std::strtol(value.c_str(), &end, 10));
        } else if (argument == "--minutes") {
            options.minutes = std::strtod(value.c_str(), &end);
        } else if (argument == "--shrink-minutes") {
            options.shrinkMinutes = std::strtod(value.c_str(), &end);
        } else if (argument == "--bound") {
            options.stepBoundSeconds = static_cast<int>(std::strtol(value.c_str(), &end, 10));
        } else if (argument == "--out") {
            options.out = value;
        } else if (argument == "--faults") {
            options.faults.clear();
            for (size_t at = 0; at <= value.size();) {
                const size_t comma = std::min(value.find(',', at), value.size());
                const std::string network = value.substr(at, comma - at);
                if (network != "none" && network != "net" && network != "hostile") return std::nullopt;
                options.faults.push_back(network);
                at = comma + 1;
            }
        } else {
            return std::nullopt;
        }
        if (end && *end != '\0') return std::nullopt;
    }
    if (!seeded || options.steps <= 0 || options.runs < 0 || options.minutes <= 0 ||
        options.stepBoundSeconds <= 0)
        return std::nullopt;
    return options;
}

// The steps of the file, or nullopt with the fault printed.
std::optional<std::vector<karvel::Step>> ReadSteps(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "karvel: cannot read the steps %s\n", file.string().c_str());
        return std::nullopt;
    }
    std::string error;
    std::vector<karvel::Step> steps = karvel::ParseSteps(in, error);
    if (!error.empty()) {
        std::fprintf(stderr, "karvel: %s: %s\n", file.string().c_str(), error.c_str());
        return std::nullopt;
    }
    return steps;
}

bool MeetsFaults(const std::vector<karvel::Step>& steps) {
    return std::any_of(steps.begin(), steps.end(),
                       [](const karvel::Step& step) { return step.verb == "fault"; });
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--url" && hasValue) {
            options.url = argv[++i];
        } else if (argument == "--steps" && hasValue) {
            options.steps = std::filesystem::path(argv[++i]);
        } else if (argument == "--out" && hasValue) {
            options.out = std::filesystem::path(argv[++i]);
        } else if (argument == "--view" && hasValue) {
            options.view = argv[++i];
        } else if (argument == "--screenshot" && hasValue) {
            options.screenshot = std::filesystem::path(argv[++i]);
        } else if (argument == "--timeout" && hasValue) {
            options.timeoutSeconds = std::atoi(argv[++i]);
            if (options.timeoutSeconds <= 0) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Runs the file's steps, a picture after each and the index page at the end; 0 when every step passed.
int RunSteps(karvel::Session& session, const Options& options, const std::vector<karvel::Step>& steps) {
    const std::filesystem::path file = options.steps.value_or(KARVEL_DEMO_STEPS);
    std::error_code failed;
    std::filesystem::create_directories(options.out, failed);
    if (failed) {
        std::fprintf(stderr, "karvel: cannot make the folder %s: %s\n", options.out.string().c_str(),
                     failed.message().c_str());
        return 1;
    }
    const std::filesystem::path out = std::filesystem::absolute(options.out);
    session.SetFileFolders(std::filesystem::absolute(file).parent_path(), out);
    std::printf("Running %zu steps of %s; the pictures go to %s\n", steps.size(), file.string().c_str(),
                out.string().c_str());

    const karvel::PlayReport report =
        karvel::PlaySteps(session, steps, out, [](const karvel::StepOutcome& step) {
            std::printf("%3d  %-60s %6lld ms\n", step.number, step.text.c_str(),
                        static_cast<long long>(step.took.count()));
            std::fflush(stdout);
        });
    const karvel::StepOutcome* failedStep =
        !report.steps.empty() && !report.steps.back().fault.empty() ? &report.steps.back() : nullptr;
    if (failedStep) {
        std::fprintf(stderr, "karvel: step %d (%s line %d) failed: %s\n", failedStep->number,
                     file.filename().c_str(), steps[static_cast<size_t>(failedStep->number - 1)].line,
                     failedStep->fault.c_str());
        if (!failedStep->picture.empty())
            std::fprintf(stderr, "karvel: the window as it was: %s\n",
                         (out / failedStep->picture).string().c_str());
    }
    if (!report.indexFault.empty()) std::fprintf(stderr, "karvel: %s\n", report.indexFault.c_str());
    if (failedStep || !report.indexFault.empty()) return 1;
    std::printf("All %zu steps passed in %lld ms; the index of the pictures is %s\n", steps.size(),
                static_cast<long long>(report.total.count()), (out / "index.html").string().c_str());
    return 0;
}

// Signs on as "demo", opens the one view and saves its picture when asked.
int ShowView(karvel::Session& session, const Options& options, const std::string& password) {
    const std::string view = options.view.value_or("Account Detail View");
    std::string fault = session.SignOn("demo", password);
    if (fault.empty()) fault = session.GotoView(view);
    if (fault.empty()) fault = session.WaitView(view);
    if (fault.empty())
        std::printf("The application shows its first view, %s.\n",
                    platform::ToUtf8(session.MainViewName()).c_str());
    else
        std::fprintf(stderr, "karvel: %s\n", fault.c_str());
    if (options.screenshot) {
        if (!session.WriteScreenshot(*options.screenshot)) {
            std::fprintf(stderr, "karvel: cannot write %s\n", options.screenshot->string().c_str());
            return 1;
        }
        std::printf("Wrote %s.\n", options.screenshot->string().c_str());
    }
    return fault.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool exploring = argc > 1 && std::string_view(argv[1]) == "explore";
    std::optional<karvel::ExploreOptions> exploreOptions;
    std::optional<Options> options;
    if (exploring) {
        exploreOptions = ParseExploreArguments(argc, argv);
        if (!exploreOptions) return Usage();
    } else {
        options = ParseArguments(argc, argv);
        if (!options) return Usage();
    }

    const char* givenPassword = std::getenv("KARVEL_SAMPLE_PASSWORD");
    const std::string password = givenPassword && *givenPassword ? givenPassword : "demo session password";
    const bool oneView = !exploring && !options->steps && (options->view || options->screenshot);
    std::vector<karvel::Step> steps;
    if (!exploring && !oneView) {
        std::optional<std::vector<karvel::Step>> read = ReadSteps(options->steps.value_or(KARVEL_DEMO_STEPS));
        if (!read) return 1;
        steps = std::move(*read);
    }
    const bool faults = MeetsFaults(steps);
    if (faults && options->url) {
        std::fprintf(stderr, "karvel: the steps' faults need karvel's own engine: leave out --url\n");
        return 2;
    }
    std::unique_ptr<karvel::ServedSample> served;
    std::string url;
    if (!exploring && options->url) {
        url = *options->url;
    } else if (!exploring) {
        // The sample as the server program serves it, in a store of this run's own; behind the fault proxy
        // when the steps meet faults, with the client's request time-outs the explorer gives it.
        served = std::make_unique<karvel::ServedSample>(
            karvel::ServedSample::Options{.password = password, .faultProxy = faults});
        url = served->Url();
        if (faults) karvel::SetExploreTimeouts();
        std::printf("Stand-in web engine at %s\n", url.c_str());
    }

    // A played session keeps the client's trace log and timings beside its pictures, unless the user
    // chose the client's log folder.
    if (!exploring && !oneView && !std::getenv("KRVLCL_LOGDIR"))
        ::setenv("KRVLCL_LOGDIR", (std::filesystem::absolute(options->out) / "logs").c_str(), 1);

    platform::HeadlessBackend backend;
    const platform::ScopedBackend scopedBackend(backend);
    // The browser's registry of this run, as a fresh installation of the module leaves it, so that the
    // start-up's browser check finds the same browser every time.
    platform::Registry registry;
    const platform::ScopedRegistry scopedRegistry(registry);
    if (FAILED(DllRegisterServer())) {
        std::fprintf(stderr, "karvel: the module cannot be registered\n");
        return 1;
    }

    int exitCode = 0;
    if (exploring) {
        exploreOptions->password = password;
        const int found = karvel::Explore(backend, *exploreOptions);
        exitCode = found < 0 ? 2 : found > 0 ? 1 : 0;
    } else {
        karvel::Session session(backend, url, options->timeoutSeconds);
        std::optional<karvel::ExploreSteps> explorerSteps;
        if (served) {
            explorerSteps.emplace(session, served->Proxy(), served->Application(), std::string(), url);
            session.SetExtension(&*explorerSteps);
        }
        exitCode = oneView ? ShowView(session, *options, password) : RunSteps(session, *options, steps);
        session.SetExtension(nullptr);
    }
    // As a host does once the page is gone: asks whether the module may unload, which lets it clean up.
    if (DllCanUnloadNow() != S_OK)
        std::fprintf(stderr, "karvel: objects of the client outlive the session\n");
    served.reset();
    return exitCode;
}
