// Tests against the stand-in web engine over real loopback HTTP: a fresh engine on a free port for each
// test, and a loopback port that refuses connections.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/text.h"
#include "webengine/web_engine.h"

namespace testsupport {

class WebEngineTest : public ::testing::Test {
protected:
    WebEngineTest() { engine.Start(); }

    // The application's page URL on the engine, where requests are posted.
    std::u16string PageUrl(std::string_view path = webengine::WebEngine::kPagePath) const {
        return platform::FromUtf8(engine.Url(path));
    }

    webengine::WebEngine engine;
};

// A loopback port that is bound but never listens, so that connecting to it is refused at once; no
// other program can take it while the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return port_; }
    std::u16string Url(std::string_view path = webengine::WebEngine::kPagePath) const;

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testsupport
