// IPX over UDP on the loopback network: node 00 00 a.b.c.d is the IPv4 address a.b.c.d
// (always 127.0.0.N), the socket number is the UDP port, and one network (0) holds them all.
#include <cerrno>
#include <cstring>

#include <atomic>

#include "platform/sockets/internal.h"
#include "platform/sockets/winsock.h"

namespace winsock {

namespace {

using detail::error_from_errno;
using detail::fail;

constexpr int kIpxAddressSize = static_cast<int>(sizeof(SOCKADDR_IPX));

// first << 8 | last, in one word so that a reader never sees half of a change.
std::atomic<int> node_range{IPX_DEFAULT_FIRST_NODE << 8 | IPX_DEFAULT_LAST_NODE};

void current_node_range(int* first, int* last) {
    const int range = node_range.load();
    *first = range >> 8;
    *last = range & 0xFF;
}

bool all_bytes(const unsigned char* bytes, int count, unsigned char value) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

// This network: 0, or all ones for every network.
bool network_reachable(const unsigned char* network) {
    return all_bytes(network, 4, 0x00) || all_bytes(network, 4, 0xFF);
}

// The N of node 00 00 7F 00 00 N, or 0 when the node is no emulated node.
int loopback_node(const unsigned char* node) {
    const unsigned char prefix[5] = {0x00, 0x00, 0x7F, 0x00, 0x00};
    if (std::memcmp(node, prefix, sizeof prefix) != 0) return 0;
    return node[5] >= 1 && node[5] <= 254 ? node[5] : 0;
}

sockaddr_in loopback_address(int node, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(node));
    return address;
}

SOCKADDR_IPX ipx_address_of(const sockaddr_in& address) {
    SOCKADDR_IPX ipx{};
    ipx.sa_family = AF_IPX;
    std::memcpy(ipx.sa_nodenum + 2, &address.sin_addr.s_addr, 4);  // both in network order
    ipx.sa_socket = address.sin_port;                              // network order too
    return ipx;
}

// The port of the emulated socket's UDP socket; 0 while it is not bound.
bool bound_port(int fd, std::uint16_t* port) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0) return false;
    *port = ntohs(address.sin_port);
    return true;
}

int bind_loopback(int fd, int node, std::uint16_t port) {
    const sockaddr_in address = loopback_address(node, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Node 0: the first node of the range at which the port is free.
int bind_any_node(int fd, std::uint16_t port) {
    int first, last;
    current_node_range(&first, &last);
    for (int node = first; node <= last; ++node) {
        if (bind_loopback(fd, node, port) == 0) return 0;
        if (errno != EADDRINUSE) return fail(error_from_errno(errno));
    }
    return fail(WSAEADDRINUSE);
}

int send_to_node(int fd, const void* buf, int len, int node, std::uint16_t port) {
    const sockaddr_in target = loopback_address(node, port);
    for (;;) {
        const ssize_t sent = ::sendto(fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&target), sizeof target);
        if (sent >= 0) return 0;
        if (errno != EINTR) return error_from_errno(errno);
    }
}

}  // namespace

int SetIpxNodeRange(int first, int last) {
    if (first < 1 || first > last || last > 254) return WSAEINVAL;
    node_range.store(first << 8 | last);
    return 0;
}

namespace detail {

int ipx_bind(int fd, const sockaddr* name, int namelen) {
    if (name == nullptr || namelen < kIpxAddressSize) return fail(WSAEFAULT);
    SOCKADDR_IPX wanted;
    std::memcpy(&wanted, name, sizeof wanted);
    if (wanted.sa_family != AF_IPX) return fail(WSAEAFNOSUPPORT);
    std::uint16_t port = 0;
    if (!bound_port(fd, &port)) return fail(error_from_errno(errno));
    if (port != 0) return fail(WSAEINVAL);  // bound already
    if (!all_bytes(wanted.sa_netnum, 4, 0x00)) return fail(WSAEADDRNOTAVAIL);
    const std::uint16_t socket_number = ntohs(wanted.sa_socket);
    if (all_bytes(wanted.sa_nodenum, 6, 0x00)) return bind_any_node(fd, socket_number);
    const int node = loopback_node(wanted.sa_nodenum);
    if (node == 0) return fail(WSAEADDRNOTAVAIL);
    if (bind_loopback(fd, node, socket_number) < 0) return fail(error_from_errno(errno));
    return 0;
}

int ipx_getsockname(int fd, sockaddr* name, int* namelen) {
    if (name == nullptr || namelen == nullptr || *namelen < kIpxAddressSize) {
        return fail(WSAEFAULT);
    }
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
        return fail(error_from_errno(errno));
    }
    if (address.sin_port == 0) return fail(WSAEINVAL);
    const SOCKADDR_IPX ipx = ipx_address_of(address);
    std::memcpy(name, &ipx, sizeof ipx);
    *namelen = kIpxAddressSize;
    return 0;
}

int ipx_sendto(int fd, const void* buf, int len, const sockaddr* to, int tolen) {
    if (to == nullptr || tolen < kIpxAddressSize) return fail(WSAEFAULT);
    SOCKADDR_IPX target;
    std::memcpy(&target, to, sizeof target);
    if (target.sa_family != AF_IPX) return fail(WSAEAFNOSUPPORT);
    if (len > IPX_MAX_DATAGRAM) return fail(WSAEMSGSIZE);
    if (!network_reachable(target.sa_netnum)) return fail(WSAENETUNREACH);
    const std::uint16_t port = ntohs(target.sa_socket);
    const bool broadcast = all_bytes(target.sa_nodenum, 6, 0xFF);
    const int node = broadcast ? 0 : loopback_node(target.sa_nodenum);
    if (port == 0 || (!broadcast && node == 0)) return fail(WSAEADDRNOTAVAIL);

    // Every datagram must leave from the socket's own node, so bind before the first send.
    std::uint16_t own_port = 0;
    if (!bound_port(fd, &own_port)) return fail(error_from_errno(errno));
    if (own_port == 0 && bind_any_node(fd, 0) < 0) return SOCKET_ERROR;

    if (!broadcast) {
        const int error = send_to_node(fd, buf, len, node, port);
        return error == 0 ? len : fail(error);
    }
    // A broadcast counts as sent when any node of the range took it; nodes where nobody
    // listens simply drop it, as a real network would.
    int first, last;
    current_node_range(&first, &last);
    int error = 0;
    bool delivered = false;
    for (int each = first; each <= last; ++each) {
        const int result = send_to_node(fd, buf, len, each, port);
        if (result == 0) {
            delivered = true;
        } else {
            error = result;
        }
    }
    return delivered ? len : fail(error);
}

int ipx_recvfrom(int fd, void* buf, int len, sockaddr* from, int* fromlen) {
    if (from != nullptr && (fromlen == nullptr || *fromlen < kIpxAddressSize)) {
        return fail(WSAEFAULT);
    }
    for (;;) {
        sockaddr_in sender{};
        const long got = receive_datagram(fd, buf, len, &sender);
        if (got < 0) return fail(error_from_errno(errno));
        const std::uint32_t host = ntohl(sender.sin_addr.s_addr);
        const std::uint32_t low = host & 0xFFu;
        if ((host & 0xFFFFFF00u) != 0x7F000000u || low == 0 || low == 255) continue;
        if (got > len) return fail(WSAEMSGSIZE);
        if (from != nullptr) {
            const SOCKADDR_IPX ipx = ipx_address_of(sender);
            std::memcpy(from, &ipx, sizeof ipx);
            *fromlen = kIpxAddressSize;
        }
        return static_cast<int>(got);
    }
}

}  // namespace detail

}  // namespace winsock
