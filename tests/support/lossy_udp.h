// A driver over the real UDP driver whose sends lose, duplicate, reorder and delay datagrams,
// for the tests and the benchmark on loopback. It takes the UDP driver's channel operations
// and wraps its send; held datagrams go out from any later call of the shim once they are due.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "net/internal.h"
#include "net/net.h"

namespace net_test {

struct LossyUdp {
    double loss = 0.0;
    double duplication = 0.0;
    double reordering = 0.0;  // a datagram held back until the next one has gone
    std::uint32_t delay = 0;  // milliseconds that every datagram waits
    std::mt19937 random{2024};

    struct Held {
        NetChannel* channel;
        std::vector<std::uint8_t> bytes;
        std::uint32_t due;
        bool behind_next;  // goes out after the channel's next datagram
    };
    std::vector<Held> held;
    NetConnConfig conn_config{RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_QUEUE_SIZE,
                              RDM_DEFAULT_RESEND_INTERVAL};
    int sent = 0;     // datagrams handed to the shim
    int dropped = 0;  // of those, lost on purpose

    bool chance(double p) {
        return p > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < p;
    }
};

// The shim's settings and counters, read by its driver on every call.
extern LossyUdp lossy_udp;

// Makes the shim new and registers it (after net_init); the id, or 0. Its driver must be
// started with net_initdrivers like any other.
int install_lossy_udp();

}  // namespace net_test
