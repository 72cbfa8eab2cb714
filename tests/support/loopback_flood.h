// Loopback helpers shared by the high-score server's tests and its benchmark: a free UDP port,
// and raw sockets that flood a listener with connect requests.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

namespace net_test {

// A UDP port on loopback that the system has just freed, so tests running side by side do
// not share one; 0 when none could be had.
int free_udp_port();

// Raw sockets, `portsEach` on each of `addresses` loopback addresses from `firstAddress` (host
// byte order) on, that send connect requests of the reliable connections, each with a nonce
// of its own, and never read an answer.
class ConnectFlood {
  public:
    ConnectFlood(int serverPort, std::uint32_t firstAddress, int addresses, int portsEach);
    ~ConnectFlood();
    ConnectFlood(const ConnectFlood&) = delete;
    ConnectFlood& operator=(const ConnectFlood&) = delete;

    int sockets() const { return static_cast<int>(sockets_.size()); }
    // One request from each of the next `count` sockets in turn.
    void Send(int count);

  private:
    sockaddr_in target_{};
    std::vector<int> sockets_;
    std::size_t next_ = 0;
    std::uint32_t nonce_ = 0x70000000u;
};

}  // namespace net_test
