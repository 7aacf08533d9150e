// An HTTPS server on a loopback port whose certificate is self-signed, made afresh for each server: no
// client that checks certificates may accept it. It answers every request with "ok".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class SelfSignedHttpsServer {
public:
    SelfSignedHttpsServer();
    ~SelfSignedHttpsServer();
    SelfSignedHttpsServer(const SelfSignedHttpsServer&) = delete;
    SelfSignedHttpsServer& operator=(const SelfSignedHttpsServer&) = delete;

    uint16_t port() const;
    // How many requests got through the TLS handshake.
    int requestCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
