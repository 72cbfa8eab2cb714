/*
 * Stands between the caller and the real UDP driver and applies the faults set in lossy_udp. A
 * send is dropped, passed on or queued in held, and flush later passes queued datagrams to the
 * real driver. No timer runs, so a due datagram leaves only when a send, receive or query calls
 * flush.
 */
#include "tests/support/lossy_udp.h"

#include <utility>

#include "net/driver_udp.h"
#include "platform/win32/win32.h"

namespace net_test {

LossyUdp lossy_udp;

namespace {

int really_send(NetChannel* channel, const std::vector<std::uint8_t>& bytes) {
    return udp_driver.send(channel, bytes.data(), static_cast<int>(bytes.size()));
}

// Sends what is due; a datagram held behind the next one waits for that one.
void flush(NetChannel* only_after = nullptr) {
    LossyUdp& shim = lossy_udp;
    const std::uint32_t now = GetTickCount();
    std::vector<LossyUdp::Held> waiting;
    for (LossyUdp::Held& h : shim.held) {
        if (h.behind_next && h.channel == only_after) h.behind_next = false;
        // The signed difference survives the tick counter's wrap: now 5 and due 0xFFFFFFFB give
        // 10, so the datagram is due.
        if (!h.behind_next && static_cast<std::int32_t>(now - h.due) >= 0) {
            really_send(h.channel, h.bytes);
        } else {
            waiting.push_back(std::move(h));
        }
    }
    shim.held = std::move(waiting);
}

int send(NetChannel* channel, const void* bytes, int size) {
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
                // The bytes are queued as a copy, and the result stays 0, as it does for a dropped
                // datagram.
                shim.held.push_back({channel, copy, GetTickCount() + shim.delay, behind});
            }
        }
        // Flushing after the send makes the swap: with no delay, A held behind and then B sent
        // leave as B, A.
        if (!behind) {
            flush(channel);
            return result;
        }
    }
    // A datagram that was dropped or is itself held back does not release those waiting behind a
    // next one.
    flush();
    return result;
}

int receive(NetChannel* channel, void* buffer, int capacity, char* sender) {
    flush();
    return udp_driver.receive(channel, buffer, capacity, sender);
}

int query(NetChannel* channel) {
    flush();
    return udp_driver.query(channel);
}

int destroy_channel(NetChannel* channel) {
    std::vector<LossyUdp::Held> kept;
    for (LossyUdp::Held& h : lossy_udp.held) {
        // Datagrams still queued for this channel are discarded, or a later flush would send
        // through a destroyed channel.
        if (h.channel != channel) kept.push_back(std::move(h));
    }
    lossy_udp.held = std::move(kept);
    return udp_driver.destroy_channel(channel);
}

NetDriver record{};

}  // namespace

int install_lossy_udp() {
    // This resets settings, counters, queue and random seed, so set the fault rates after
    // installing.
    lossy_udp = LossyUdp();
    record = NetDriver{};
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
    record.conn_config = &lossy_udp.conn_config;
    return register_driver(0, &record);
}

}  // namespace net_test
