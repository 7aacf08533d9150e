/*
 * Reserves a loopback port by binding a socket without listening on it, and builds URLs that point
 * to that port.
 */
#include "support/web_engine_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

RefusingPort::RefusingPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The zeroed address asks for port 0, so the system picks a free one and getsockname reads
    // back which.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port could be bound");
    // The socket address holds the port in network byte order.
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (socket_ >= 0) ::close(socket_);
}

std::u16string RefusingPort::Url(std::string_view path) const {
    return platform::FromUtf8("http://127.0.0.1:" + std::to_string(port_) + std::string(path));
}

}  // namespace testsupport
