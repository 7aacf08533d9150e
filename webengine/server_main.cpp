// The stand-in web engine on its own: serves the sample CRM application in the client's pages on a
// loopback port until interrupted, configured as karvel's own engine serves it.
//   karvel_webengine_server [--port N] [--db PATH] [--definitions DIR]
// The store is created at the first start (by default $XDG_DATA_HOME/karvel/sample.db). Its sample users
// sign on with the password in KARVEL_SAMPLE_PASSWORD; without it a new store gets a random password,
// which is printed once.
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "webengine/pages/page_site.h"
#include "webengine/sample/sample_application.h"
#include "webengine/web_engine.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: karvel_webengine_server [--port N] [--db PATH|:memory:] [--definitions DIR]\n");
    return 2;
}

std::string RandomPassword() {
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    for (int i = 0; i < 16; ++i)
        password += kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
    return password;
}

}  // namespace

int main(int argc, char** argv) {
    webengine::KeepFreedMemory();
    uint16_t port = 0;
    sample::SampleOptions options = sample::ServedOptions(sample::Store::DefaultPath().string());
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) return Usage();
        if (argument == "--port") {
            const long value = std::strtol(argv[++i], nullptr, 10);
            if (value <= 0 || value > 65535) {
                std::fprintf(stderr, "karvel_webengine_server: --port needs a number from 1 to 65535\n");
                return 2;
            }
            port = static_cast<uint16_t>(value);
        } else if (argument == "--db") {
            options.database = argv[++i];
        } else if (argument == "--definitions") {
            options.definitions = argv[++i];
        } else {
            return Usage();
        }
    }
    if (sodium_init() < 0) return 1;

    bool generated = false;
    if (const char* password = std::getenv("KARVEL_SAMPLE_PASSWORD"); password && *password) {
        options.store.samplePassword = password;
    } else {
        options.store.samplePassword = RandomPassword();
        generated = true;
    }

    // The signals are taken by sigwait below, on this thread, once the server threads (which inherit the
    // mask) run.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    webengine::WebEngine engine;
    engine.SetRecording(false);
    std::unique_ptr<sample::SampleApplication> application;
    try {
        if (options.database != ":memory:")
            std::filesystem::create_directories(std::filesystem::path(options.database).parent_path());
        application = std::make_unique<sample::SampleApplication>(options);
        webengine::InstallPages(engine, {.site = webengine::PageSite::Pages});
        application->SetStartPage(&webengine::StartPageWithReply);
        application->Install(engine);
        engine.Start(port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "karvel_webengine_server: %s\n", error.what());
        return 1;
    }
    if (application->store().created() && generated)
        std::fprintf(stderr,
                     "New sample store %s: the sample users (demo, alex, sam) sign on with the password %s\n",
                     options.database.c_str(), options.store.samplePassword.c_str());
    std::printf("%s\n", engine.Url().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&signals, &signal);
    engine.Stop();
    return 0;
}
