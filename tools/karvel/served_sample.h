// The sample application as karvel serves it to its own session: the stand-in web engine in this process
// with the sample on SQLite, and, for a session on a misbehaving network, the fault proxy in front of
// it, which the session then talks to.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "fault_proxy.h"
#include "webengine/sample/sample_application.h"
#include "webengine/web_engine.h"

namespace karvel {

class ServedSample {
public:
    struct Options {
        // The sample users' password.
        std::string password;
        // The store's file; ":memory:" for one of the process's own.
        std::string store = ":memory:";
        // The smallest password-hash cost, for a program that signs on many times (the explorer).
        bool fastPasswordHashing = false;
        bool faultProxy = false;
    };
    explicit ServedSample(const Options& options);
    ~ServedSample();
    ServedSample(const ServedSample&) = delete;
    ServedSample& operator=(const ServedSample&) = delete;

    // The start page's address: the proxy's when there is one.
    std::string Url() const;
    sample::SampleApplication& Application() { return *application_; }
    webengine::WebEngine& Engine() { return *engine_; }
    // Null without one.
    FaultProxy* Proxy() { return proxy_.get(); }

private:
    std::unique_ptr<sample::SampleApplication> application_;
    std::unique_ptr<webengine::WebEngine> engine_;
    std::unique_ptr<FaultProxy> proxy_;
};

}  // namespace karvel
