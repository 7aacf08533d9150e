// The stand-in web engine on its own: serves the client's pages and the sample site on a loopback port
// until interrupted.
//   karvel_webengine_server [--port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "webengine/pages/page_site.h"
#include "webengine/sample_site.h"
#include "webengine/web_engine.h"

int main(int argc, char** argv) {
    uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            const long value = std::strtol(argv[++i], nullptr, 10);
            if (value <= 0 || value > 65535) {
                std::fprintf(stderr, "karvel_webengine_server: --port needs a number from 1 to 65535\n");
                return 2;
            }
            port = static_cast<uint16_t>(value);
        } else {
            std::fprintf(stderr, "usage: karvel_webengine_server [--port N]\n");
            return 2;
        }
    }

    // The signals are taken by sigwait below, on this thread, once the server threads (which inherit the
    // mask) run.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    webengine::WebEngine engine;
    webengine::InstallPages(engine);
    webengine::InstallSampleSite(engine);
    try {
        engine.Start(port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "karvel_webengine_server: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", engine.Url().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&signals, &signal);
    engine.Stop();
    return 0;
}
