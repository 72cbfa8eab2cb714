// A driver over the real UDP driver whose sends lose, duplicate, reorder and delay datagrams,
// for the tests and the benchmark on loopback. It takes the UDP driver's channel operations
// and wraps its send; held datagrams go out from any later call of the shim once they are due.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "net/driver_udp.h"
#include "net/internal.h"
#include "net/net.h"
#include "platform/win32/win32.h"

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

inline LossyUdp lossy_udp;

namespace lossy_driver {

inline int really_send(NetChannel* channel, const std::vector<std::uint8_t>& bytes) {
    return udp_driver.send(channel, bytes.data(), static_cast<int>(bytes.size()));
}

// Sends what is due; a datagram held behind the next one waits for that one.
inline void flush(NetChannel* only_after = nullptr) {
    LossyUdp& shim = lossy_udp;
    const std::uint32_t now = GetTickCount();
    std::vector<LossyUdp::Held> waiting;
    for (LossyUdp::Held& h : shim.held) {
        if (h.behind_next && h.channel == only_after) h.behind_next = false;
        if (!h.behind_next && static_cast<std::int32_t>(now - h.due) >= 0) {
            really_send(h.channel, h.bytes);
        } else {
            waiting.push_back(std::move(h));
        }
    }
    shim.held = std::move(waiting);
}

inline int send(NetChannel* channel, const void* bytes, int size) {
    LossyUdp& shim = lossy_udp;
    if (size < 0) return 1;
    ++shim.sent;
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    std::vector<std::uint8_t> copy(begin, begin + size);
    int result = 0;
    if (shim.chance(shim.loss)) {
        ++shim.dropped;
    } else {
        const int copies = shim.chance(shim.duplication) ? 2 : 1;
        const bool behind = shim.chance(shim.reordering);
        for (int i = 0; i < copies; ++i) {
            if (shim.delay == 0 && !behind) {
                result = really_send(channel, copy);
            } else {
                shim.held.push_back({channel, copy, GetTickCount() + shim.delay, behind});
            }
        }
        if (!behind) {
            flush(channel);
            return result;
        }
    }
    flush();
    return result;
}

inline int receive(NetChannel* channel, void* buffer, int capacity, char* sender) {
    flush();
    return udp_driver.receive(channel, buffer, capacity, sender);
}

inline int query(NetChannel* channel) {
    flush();
    return udp_driver.query(channel);
}

inline int destroy_channel(NetChannel* channel) {
    std::vector<LossyUdp::Held> kept;
    for (LossyUdp::Held& h : lossy_udp.held) {
        if (h.channel != channel) kept.push_back(std::move(h));
    }
    lossy_udp.held = std::move(kept);
    return udp_driver.destroy_channel(channel);
}

inline NetDriver make_record() {
    NetDriver record{};
    record.name = "Lossy UDP";
    record.description = "UDP with faults";
    record.driver_class = NET_CLASS_INTERNET;
    record.detect = udp_driver.detect;
    record.init = udp_driver.init;
    record.exit = udp_driver.exit;
    record.init_channel = udp_driver.init_channel;
    record.destroy_channel = destroy_channel;
    record.apply_target = udp_driver.apply_target;
    record.send = send;
    record.receive = receive;
    record.query = query;
    record.load_config = net_op_nothing;
    record.sender_is_target = udp_driver.sender_is_target;
    return record;
}

inline NetDriver record = make_record();

}  // namespace lossy_driver

// Makes the shim new and registers it (after net_init); the id, or 0. Its driver must be
// started with net_initdrivers like any other.
inline int install_lossy_udp() {
    lossy_udp.~LossyUdp();
    new (&lossy_udp) LossyUdp();
    lossy_driver::record = lossy_driver::make_record();
    lossy_driver::record.conn_config = &lossy_udp.conn_config;
    return register_driver(0, &lossy_driver::record);
}

}  // namespace net_test
