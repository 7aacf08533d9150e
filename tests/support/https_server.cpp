/*
 * Serves "ok" over TLS for GET and POST on any path, with a key and certificate made in memory for
 * each instance. The constructor registers the handlers, binds, starts the listening thread and
 * returns once the server runs; the destructor stops the server and joins the thread before Impl
 * is freed.
 */
#include "support/https_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("no key for the test certificate");
    return key;
}

X509* NewSelfSignedCertificate(EVP_PKEY* key) {
    X509* certificate = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from 60 seconds ago until 86400 seconds from now, so it is in force at once.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 60 * 60);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // The issuer equals the subject, and the key that signs is the one certified. Signing comes
    // last because the signature covers the fields set above.
    X509_set_issuer_name(certificate, name);
    if (X509_sign(certificate, key, EVP_sha256()) <= 0)
        throw std::runtime_error("the test certificate cannot be signed");
    return certificate;
}

}  // namespace

// The initialisers run in declaration order, and that order matters: the certificate needs the
// key, and the server needs both.
struct SelfSignedHttpsServer::Impl {
    EVP_PKEY* key = NewKey();
    X509* certificate = NewSelfSignedCertificate(key);
    httplib::SSLServer server{certificate, key};
    std::thread listener;
    int port = 0;
    std::atomic<int> requests{0};

    ~Impl() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

SelfSignedHttpsServer::SelfSignedHttpsServer() : impl_(std::make_unique<Impl>()) {
    auto answer = [this](const httplib::Request&, httplib::Response& response) {
        // Counted on the server's threads and read on the test's, hence the atomic.
        ++impl_->requests;
        response.set_content("ok", "text/plain");
    };
    impl_->server.Get(".*", answer);
    impl_->server.Post(".*", answer);
    // The system picks the port at bind time, so it is known before the thread starts.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the HTTPS test server cannot listen");
    impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
    // Without this wait the destructor's stop() could come before the listening loop had begun.
    while (!impl_->server.is_running())
        std::this_thread::yield();
}

SelfSignedHttpsServer::~SelfSignedHttpsServer() {
    impl_->server.stop();
    impl_->listener.join();
}

uint16_t SelfSignedHttpsServer::port() const { return static_cast<uint16_t>(impl_->port); }

int SelfSignedHttpsServer::requestCount() const { return impl_->requests.load(); }

}  // namespace testsupport
