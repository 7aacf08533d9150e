// The sample CRM application that the stand-in web engine serves: sign-on against the store's users,
// sessions, the locale service, views and their layouts built from the definition files, the business
// components' record operations with notifications built from what changed in the store, two business
// services, profile attributes and preferences. Every request is answered: a malformed or unknown one
// with an "Error" reply, a request without a valid session with the session-end keys, and a write that
// fails with an error after its transaction rolled back.
//
//   sample::SampleApplication app({.database = ":memory:", .store = {.samplePassword = "..."}});
//   webengine::WebEngine engine;
//   app.Install(engine);
//   engine.Start();
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "webengine/sample/store.h"
#include "webengine/web_engine.h"

namespace sample {

// What the web engine's configuration turns on in the client of every session, as an administrator sets
// it up for a deployment; all of it is off unless set.
struct ClientSettings {
    // The client writes a trace log ("clp") to this folder below its own log folder (the client takes
    // no other place from a server); no trace log when empty.
    std::string logFolder;
    // The name of the file in the client's log folder that its performance timer appends its report to
    // ("nt"); no timer when empty.
    std::string timingsFile;
    // Seconds a cancelable request may take before the client offers to cancel it ("cqt"); below 0 no
    // request is cancelable.
    int cancelTimeoutSeconds = -1;
    // The screen tabs show their pictures ("dsti"); every navigation control then draws its tabs in the
    // style made for pictures.
    bool tabIcons = false;
    // The client logs off when the user leaves for another site ("lodc").
    bool logoffOnDomainChange = false;
};

// The settings the demo session runs with: a trace log, the timer, a cancel time-out of a second and
// the screen tabs' pictures.
ClientSettings DemoClientSettings();

struct SampleOptions {
    // The store's file, or ":memory:".
    std::string database = ":memory:";
    StoreOptions store;
    // The folder of the definition files.
    std::filesystem::path definitions = KARVEL_SAMPLE_DEFINITIONS;
    int64_t sessionIdleMs = 30 * 60 * 1000;
    // The most records one request reads into a reply, whatever page size the client asks for.
    int maxPageSize = 1000;
    // How long the sample's slow request (an applet's RefreshRecords) takes, on the current clock.
    int64_t slowRequestMs = 5000;
    ClientSettings client;
    // The first reply asks the client to check its browser's settings (the print background required,
    // file downloads optional) for the build "8.1.0". Off by default: the check reads the browser's
    // registry, which a session must have registered the module into.
    bool browserCheck = false;
};

// The sample as its web engine serves it to users, whichever way the engine is started (the server
// program, or karvel's own engine): the demo's client settings and the browser check, in a store at
// `database`.
SampleOptions ServedOptions(std::string database);

class SampleApplication {
public:
    // Renders the start page of a signed-on user; `firstReply` is the encoded reply whose object info
    // starts the application, which the page hands to the application object (ProcessRPCInfo).
    using StartPage =
        std::function<webengine::Reply(const webengine::Request& request, const std::u16string& firstReply)>;

    explicit SampleApplication(const SampleOptions& options);
    ~SampleApplication();
    SampleApplication(const SampleApplication&) = delete;
    SampleApplication& operator=(const SampleApplication&) = delete;

    // Takes over the engine's requests to the application's page.
    void Install(webengine::WebEngine& engine);
    // The answer to one request, as the installed engine gives it: for a case whose engine answers a
    // request with what the application answers another.
    webengine::Reply Answer(const webengine::Request& request);
    // The page layer's start page; without one a plain page carries the first reply in a script string.
    void SetStartPage(StartPage page);

    Store& store();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sample
