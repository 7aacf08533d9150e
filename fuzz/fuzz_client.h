// The running client of the targets that drive the whole client against the sample application: the
// sample behind the stand-in web engine, the user "demo" signed on in the headless browser and the
// Account List View (a list above a form) open. The client is made once a process and kept for the
// whole run (made anew for each input it would cost a second and more); it is torn down as the process
// ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axprops.h"
#include "fuzz_setup.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "session.h"
#include "webengine/pages/page_site.h"
#include "webengine/sample/sample_application.h"
#include "webengine/web_engine.h"

namespace fuzzclient {

inline constexpr char kPassword[] = "fuzz session password";
inline constexpr std::string_view kView = "Account List View";
// How long a step of the way back waits at most.
inline constexpr int kStepSeconds = 20;

struct Client {
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    std::unique_ptr<sample::SampleApplication> application;
    webengine::WebEngine engine;
    std::unique_ptr<karvel::Session> session;

    ~Client() {
        session.reset();
        engine.Stop();
    }
};

inline std::unique_ptr<Client>& TheClientSlot() {
    static auto* const slot = new std::unique_ptr<Client>(std::make_unique<Client>());  // kept for the run
    return *slot;
}

inline Client& TheClient() { return *TheClientSlot(); }

// A session signed on, with the view open; false when the client does not get there.
inline bool OpenSession(Client& client) {
    client.session.reset();
    client.session = std::make_unique<karvel::Session>(client.backend, client.engine.Url(), kStepSeconds);
    karvel::Session& session = *client.session;
    if (const std::string fault = session.SignOn("demo", kPassword); !fault.empty()) {
        std::fprintf(stderr, "fuzz: signing on failed: %s\n", fault.c_str());
        return false;
    }
    if (std::string fault = session.GotoView(kView);
        !fault.empty() || !(fault = session.WaitView(kView)).empty()) {
        std::fprintf(stderr, "fuzz: the view does not open: %s\n", fault.c_str());
        return false;
    }
    // Between inputs the posted work runs to its end, without waiting for quiet.
    session.SetQuietPeriod(0);
    return true;
}

// Back to the view after an input that left it: through the application while it can still reach the
// server, else with a new session, as a user who signs on again.
inline void BackToTheView(Client& client) {
    karvel::Session& session = *client.session;
    if (session.Application() && session.GotoView(kView).empty() && session.WaitView(kView).empty()) return;
    if (!OpenSession(client)) std::abort();
}

// Makes the client and its server and opens the session; aborts when the client does not get there.
inline Client& StartClient() {
    fuzzsetup::SettleFoundation();
    Client& client = TheClient();
    sample::SampleOptions options;
    options.store.samplePassword = kPassword;
    options.store.fastPasswordHashing = true;
    client.application = std::make_unique<sample::SampleApplication>(options);
    client.engine.SetRecording(false);
    webengine::InstallPages(client.engine, {.site = webengine::PageSite::Pages});
    client.application->SetStartPage(&webengine::StartPageWithReply);
    client.application->Install(client.engine);
    client.engine.Start();
    InitializeKarvelModule();
    if (FAILED(DllRegisterServer()) || !OpenSession(client)) std::abort();
    // The window system keeps the thread's state in a thread-local object, which goes before anything
    // that exit handlers reach: the client goes as the thread's objects go, before that state (the
    // objects of a thread go in the reverse order of their making).
    struct TearDownAtExit {
        ~TearDownAtExit() { TheClientSlot().reset(); }
    };
    static thread_local const TearDownAtExit tearDown;
    (void)tearDown;
    return client;
}

// A custom mutator's edit of its input as a property set: decoded, edited one to three times by `edit`
// (with `random`), encoded again. Byte edits (`mutate`, libFuzzer's own, null under the replay, which makes
// its own) for `bytes`, for an input that does not decode and for an edit that would not fit.
template <typename Edit>
size_t EditDecodedInput(uint8_t* data, size_t size, size_t maxSize, std::mt19937& random, bool bytes,
                        size_t (*mutate)(uint8_t*, size_t, size_t), Edit edit) {
    CKXAxPropertySet set;
    if (bytes || !set.DecodeFromString(
                     platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size))))
        return mutate ? mutate(data, size, maxSize) : size;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int round = 0; round < edits; ++round)
        edit(set, random);
    const std::string text = set.EncodeAsUtf8();
    if (text.size() > maxSize) return mutate ? mutate(data, size, maxSize) : size;
    std::copy(text.begin(), text.end(), data);
    return text.size();
}

// libFuzzer reads its flags after the target's initialisation, which may add to them; a flag given on the
// command line wins.
// - Every input runs a large part of the client, tens of thousands of features: the entropic schedule's
//   bookkeeping of their frequencies took more time than the inputs themselves.
// - The client keeps what a reply gave it (records, the thread bar, the history, its caches) until a later
//   reply replaces it, so many inputs end with more blocks allocated than freed. For each of those
//   libFuzzer's leak detection runs the input again and then scans the whole heap, a client of some
//   200 MB, until it gives up after a thousand: a large share of a short run. The leak check at
//   the process's end, after the client is torn down, still runs.
inline void DefaultFlagsUnlessAsked(int* argc, char*** argv) {
    static std::vector<char*> arguments;
    static char plain[] = "-entropic=0";
    static char noLeakScans[] = "-detect_leaks=0";
    arguments.assign(*argv, *argv + *argc);
    auto given = [](std::string_view flag) {
        return std::any_of(arguments.begin(), arguments.end(), [flag](const char* argument) {
            return std::string_view(argument).starts_with(flag);
        });
    };
    // Flags go before the corpus folders, but libFuzzer takes them anywhere.
    if (!given("-entropic")) arguments.push_back(plain);
    if (!given("-detect_leaks")) arguments.push_back(noLeakScans);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
}

}  // namespace fuzzclient
