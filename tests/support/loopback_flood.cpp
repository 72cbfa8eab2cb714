/*
 * Finds a free UDP port and sends connect requests to a loopback server from many sockets. The
 * constructor opens and binds the sockets, Send takes them in rotation, and the destructor closes
 * them.
 */
#include "tests/support/loopback_flood.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net_test {

int free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The port in the address is still 0, so bind lets the system choose one and getsockname reads
    // it back.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

ConnectFlood::ConnectFlood(int serverPort, std::uint32_t firstAddress, int addresses,
                           int portsEach) {
    target_.sin_family = AF_INET;
    target_.sin_port = htons(static_cast<std::uint16_t>(serverPort));
    target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int a = 0; a < addresses; ++a) {
        for (int p = 0; p < portsEach; ++p) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (fd < 0) continue;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            // With firstAddress 0x7F000001, a = 2 gives 127.0.0.3. The port stays 0, so the system
            // picks it.
            local.sin_addr.s_addr = htonl(firstAddress + static_cast<std::uint32_t>(a));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(fd);
                // A socket that fails is skipped, so sockets() can be less than addresses *
                // portsEach.
                continue;
            }
            sockets_.push_back(fd);
        }
    }
}

ConnectFlood::~ConnectFlood() {
    for (int fd : sockets_) ::close(fd);
}

void ConnectFlood::Send(int count) {
    for (int i = 0; i < count && !sockets_.empty(); ++i) {
        // "connect", a zero, and the nonce most significant byte first.
        std::uint8_t request[12] = {'c', 'o', 'n', 'n', 'e', 'c', 't', 0};
        const std::uint32_t nonce = ++nonce_;
        // The first nonce, 0x70000001, fills bytes 8 to 11 with 70 00 00 01.
        for (int b = 0; b < 4; ++b)
            request[8 + b] = static_cast<std::uint8_t>(nonce >> (24 - 8 * b));
        // next_ carries over between calls: with four sockets, two Send(3) calls use 0, 1, 2 and
        // then 3, 0, 1.
        const int fd = sockets_[next_++ % sockets_.size()];
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&target_),
                 sizeof target_);
    }
}

}  // namespace net_test
