// The fixtures of the three drivers that carry datagrams (UDP, IPX and the local host), shared
// by each driver's own tests and by the tests of what the three have in common.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/driver_ipx.h"
#include "net/driver_local.h"
#include "net/driver_udp.h"
#include "net_test_support.h"

namespace ws = winsock;

namespace net_test {

constexpr auto kDriverWait = std::chrono::seconds(10);  // bound on every wait for a datagram

inline std::atomic<int> resolver_calls{0};

// Answers from a fixed table.
inline int table_resolver(const char* name, in_addr* address) {
    ++resolver_calls;
    const std::map<std::string, std::uint32_t> names = {
        {"scores.example", 0x0A010203u},
        {"loopback.example", 0x7F000001u},
        {"q", 0x7B7B7B7Bu},
    };
    const auto found = names.find(name);
    if (found == names.end()) return ws::WSAHOST_NOT_FOUND;
    address->s_addr = htonl(found->second);
    return 0;
}

inline int port_of(const char* text) {
    const char* colon = std::strrchr(text, ':');
    return colon ? std::atoi(colon + 1) : 0;
}

// Receives one datagram, waiting for it a bounded time; the size, or what receive said.
inline int receive_waiting(NetChannel* channel, void* buffer, int capacity,
                           char* sender = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + kDriverWait;
    while (!net_query(channel) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return net_receive(channel, buffer, capacity, sender);
}

// Bytes as upper-case hexadecimal digits.
inline std::string hex(const std::uint8_t* bytes, int count) {
    std::string text;
    char pair[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace net_test

using namespace net_test;

// The library up with the UDP driver started, a table resolver, and a default port that no
// other test uses.
class Udp : public NetUp {
  protected:
    void SetUp() override {
        NetUp::SetUp();
        saved_ = {udp_default_port, udp_reuse_address, udp_disabled};
        saved_thread_ = udp_start_thread;
        saved_setsockopt_ = udp_setsockopt;
        saved_getsockname_ = udp_getsockname;
        udp_reuse_address = 0;
        udp_disabled = 0;
        // Connection settings last for the process; an earlier test's reading must not count.
        if (udp_driver.conn_config) *udp_driver.conn_config = {16, 16, 500};
        resolver_calls = 0;
        ws::SetResolver(table_resolver);
        NetDriverList wanted = 1u << NET_DRIVER_UDP;
        ASSERT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), NET_DRIVER_UDP));
        udp_default_port = free_port();
        ASSERT_NE(udp_default_port, 0);
    }
    void TearDown() override {
        NetUp::TearDown();
        ws::SetResolver({});
        udp_start_thread = saved_thread_;
        udp_setsockopt = saved_setsockopt_;
        udp_getsockname = saved_getsockname_;
        udp_default_port = saved_[0];
        udp_reuse_address = saved_[1];
        udp_disabled = saved_[2];
    }

    // A port that the system just gave out and took back.
    static int free_port() {
        NetChannel* probe = net_openchannel(NET_DRIVER_UDP, nullptr);
        if (!probe) return 0;
        const int port = port_of(net_getlocaladdress(probe));
        net_closechannel(probe);
        return port;
    }

    static std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

    static UdpChannelData* data(NetChannel* channel) {
        return static_cast<UdpChannelData*>(channel->driver_data);
    }

  private:
    std::array<std::int32_t, 3> saved_{};
    bool (*saved_thread_)(void (*)(void*), void*) = nullptr;
    decltype(udp_setsockopt) saved_setsockopt_ = nullptr;
    decltype(udp_getsockname) saved_getsockname_ = nullptr;
};

// The library up with the IPX driver started on a socket number that no other process uses.
class Ipx : public NetUp {
  protected:
    void SetUp() override {
        NetUp::SetUp();
        saved_ = {ipx_default_port, ipx_socket_number, ipx_share_ports, ipx_disabled};
        saved_address_ = ipx_local_address;
        ipx_default_port = 1;
        ipx_share_ports = 0;
        ipx_disabled = 0;
        ipx_local_address = {};
        ipx_port_counter = 0;  // as in a fresh process
        if (ipx_driver.conn_config) *ipx_driver.conn_config = {16, 16, 500};
        ASSERT_EQ(ws::WSAStartup(ws::MAKEWORD(1, 1), &wsa_), 0);
        ipx_socket_number = free_socket_number();
        ASSERT_NE(ipx_socket_number, 0);
        NetDriverList wanted = 1u << NET_DRIVER_IPX;
        ASSERT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), NET_DRIVER_IPX));
        own_node_ = hex(ipx_local_address.node, 6);
    }
    void TearDown() override {
        NetUp::TearDown();
        for (ws::SOCKET s : raw_) ws::closesocket(s);
        ws::SetIpxNodeRange(ws::IPX_DEFAULT_FIRST_NODE, ws::IPX_DEFAULT_LAST_NODE);
        ws::WSACleanup();
        ipx_default_port = saved_[0];
        ipx_socket_number = saved_[1];
        ipx_share_ports = saved_[2];
        ipx_disabled = saved_[3];
        ipx_local_address = saved_address_;
    }

    // A socket number that the system just gave out and took back, read the way the driver
    // stores it: low byte first.
    static std::int32_t free_socket_number() {
        const ws::SOCKET s = ws::socket(AF_IPX, SOCK_DGRAM, 0);
        if (s == ws::INVALID_SOCKET) return 0;
        ws::SOCKADDR_IPX any{};
        any.sa_family = AF_IPX;
        ws::SOCKADDR_IPX bound{};
        int length = sizeof bound;
        std::uint8_t bytes[2] = {};
        if (ws::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
            ws::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            std::memcpy(bytes, &bound.sa_socket, 2);
        }
        ws::closesocket(s);
        return bytes[0] | bytes[1] << 8;
    }

    // The address that this process's socket is bound to.
    static ws::SOCKADDR_IPX process_address() {
        ws::SOCKADDR_IPX address{};
        int length = sizeof address;
        EXPECT_EQ(ws::getsockname(ipx_socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
        return address;
    }

    // A plain IPX socket on node 127.0.0.node at the driver's socket number: a stranger
    // whose datagrams the driver has to cope with.
    ws::SOCKET open_raw(int node) {
        const ws::SOCKET s = ws::socket(AF_IPX, SOCK_DGRAM, 0);
        EXPECT_NE(s, ws::INVALID_SOCKET);
        raw_.push_back(s);
        unsigned long on = 1;
        ws::ioctlsocket(s, FIONBIO, &on);
        ws::SOCKADDR_IPX at{};
        at.sa_family = AF_IPX;
        const unsigned char node_bytes[6] = {0, 0, 0x7F, 0, 0, static_cast<unsigned char>(node)};
        std::memcpy(at.sa_nodenum, node_bytes, 6);
        const unsigned char field[2] = {static_cast<unsigned char>(ipx_socket_number & 0xFF),
                                        static_cast<unsigned char>(ipx_socket_number >> 8 & 0xFF)};
        std::memcpy(&at.sa_socket, field, 2);
        EXPECT_EQ(ws::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0)
            << ws::WSAGetLastError();
        return s;
    }

    void close_raw(ws::SOCKET s) {
        std::erase(raw_, s);
        ws::closesocket(s);
    }

    static void send_raw(ws::SOCKET s, const std::vector<std::uint8_t>& bytes) {
        const ws::SOCKADDR_IPX to = process_address();
        ASSERT_EQ(ws::sendto(s, bytes.data(), static_cast<int>(bytes.size()), 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<int>(bytes.size()));
    }

    // A datagram to the virtual port `to` from the virtual port `from`.
    static std::vector<std::uint8_t> datagram(std::uint32_t to, std::uint32_t from,
                                              const std::string& payload) {
        std::vector<std::uint8_t> bytes(8 + payload.size());
        for (int i = 0; i < 4; ++i) {
            bytes[i] = std::uint8_t(to >> (24 - 8 * i));
            bytes[4 + i] = std::uint8_t(from >> (24 - 8 * i));
        }
        std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
        return bytes;
    }

    // Waits for one datagram on a plain socket: its bytes, or nothing.
    static std::vector<std::uint8_t> receive_raw(ws::SOCKET s, ws::SOCKADDR_IPX* from = nullptr) {
        ws::WSAPOLLFD entry{s, POLLIN, 0};
        if (ws::WSAPoll(&entry, 1, static_cast<int>(kDriverWait.count() * 1000)) != 1) return {};
        std::vector<std::uint8_t> buffer(ws::IPX_MAX_DATAGRAM);
        ws::SOCKADDR_IPX sender{};
        int length = sizeof sender;
        const int size = ws::recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0,
                                      reinterpret_cast<sockaddr*>(&sender), &length);
        if (size < 0) return {};
        if (from) *from = sender;
        buffer.resize(static_cast<std::size_t>(size));
        return buffer;
    }

    std::string own(int port) const { return "00000000/" + own_node_ + ":" + std::to_string(port); }

    static IpxChannelData* data(NetChannel* channel) {
        return static_cast<IpxChannelData*>(channel->driver_data);
    }

    std::string own_node_;

  private:
    ws::WSADATA wsa_{};
    std::array<std::int32_t, 4> saved_{};
    IpxAddress saved_address_{};
    std::vector<ws::SOCKET> raw_;
};

// The library up, the local host started, and the automatic ports counted from 1 as in a
// fresh process.
class LocalUp : public NetUp {
  protected:
    void SetUp() override {
        NetUp::SetUp();
        localhost_disabled = 0;
        local_port_counter = 1;
        NetDriverList wanted = 1u << NET_DRIVER_LOCALHOST;
        ASSERT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), NET_DRIVER_LOCALHOST));
    }
    void TearDown() override {
        NetUp::TearDown();
        localhost_disabled = 0;
        // Connection settings stick for the process; give the next test the defaults.
        if (NetConnConfig* settings = localhost_driver.conn_config) {
            *settings = {RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_QUEUE_SIZE,
                         RDM_DEFAULT_RESEND_INTERVAL};
        }
    }

    NetChannel* open(const char* binding) {
        NetChannel* channel = net_openchannel(NET_DRIVER_LOCALHOST, binding);
        EXPECT_NE(channel, nullptr) << (binding ? binding : "(none)");
        return channel;
    }

    // A channel that sends to the port.
    NetChannel* sender_to(const char* port) {
        NetChannel* channel = open(nullptr);
        EXPECT_EQ(net_assigntarget(channel, port), 0);
        return channel;
    }

    static int send_text(NetChannel* channel, const std::string& text) {
        return net_send(channel, text.data(), static_cast<int>(text.size()));
    }

    // The next datagram as text; "<none>" when receive answered -1.
    static std::string receive_text(NetChannel* channel, char* sender = nullptr) {
        char buffer[LOCAL_DATAGRAM_SIZE];
        const int size = net_receive(channel, buffer, sizeof buffer, sender);
        return size < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(size));
    }
};
