// A network in memory for the reliable connections' tests: a driver whose channels carry
// datagrams through queues, under a fake clock, with loss, duplication, reordering (random
// extra delay) and delay applied to every datagram sent, a log of everything sent, and a way
// to put any datagram from any sender straight into a channel's queue.
//
// Addresses are "host:port"; a datagram to the host "*" reaches the port on every host. A channel
// bound without a host (no binding, or ":port") stands on the default host and reads its local
// address as ":port", as a UDP channel bound to every local address does; a target without a port
// goes to port 24785.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "net/internal.h"
#include "net/net.h"

namespace net_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Datagram {
    std::string from;
    std::string to;
    Bytes bytes;
    std::uint32_t due = 0;
    std::uint64_t serial = 0;
};

struct MemoryChannel {
    std::string address;  // "host:port"
    std::string target;   // empty until a target is set
};

struct MemoryNetwork {
    static constexpr int default_port = 24785;

    // The fake clock, read by the library through its clock hook.
    std::uint32_t now = 100000;

    // Faults applied to every datagram sent.
    double loss = 0.0;
    double duplication = 0.0;
    std::uint32_t delay = 0;
    std::uint32_t jitter = 0;  // a random extra delay up to this: datagrams overtake each other
    std::function<bool(const Datagram&)> drop;  // drops what it answers true for
    std::mt19937 random{12345};

    std::string default_host = "10.0.0.1";
    int next_port = 40000;
    std::set<std::string> refused_targets;  // apply_target fails for these texts

    std::vector<Datagram> sent;  // every datagram handed to send, before any fault
    // In flight, by the time they are due on a clock that does not wrap, then by sending order.
    std::map<std::pair<std::uint64_t, std::uint64_t>, Datagram> in_flight;
    std::uint64_t elapsed = 0;
    std::uint32_t elapsed_at = now;
    std::map<std::string, std::deque<Datagram>> queues;  // arrived, by address
    std::set<std::string> bound;
    std::uint64_t serial = 0;
    int channels_open = 0;

    NetConnConfig conn_config{RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_QUEUE_SIZE,
                              RDM_DEFAULT_RESEND_INTERVAL};

    void advance(std::uint32_t ms) { now += ms; }

    // The clock read as a count that never wraps: every change of `now` counts as time gone by.
    std::uint64_t ticks() {
        elapsed += static_cast<std::uint32_t>(now - elapsed_at);
        elapsed_at = now;
        return elapsed;
    }

    // Moves what is due into the queues, earliest first.
    void deliver() {
        const std::uint64_t at = ticks();
        while (!in_flight.empty() && in_flight.begin()->first.first <= at) {
            Datagram& d = in_flight.begin()->second;
            if (d.to.rfind("*:", 0) == 0) {
                // A broadcast: every channel bound to the port, on any host, hears it.
                const std::string port = d.to.substr(1);
                for (const std::string& address : bound) {
                    if (address.size() > port.size() &&
                        address.compare(address.size() - port.size(), port.size(), port) == 0) {
                        queues[address].push_back(d);
                    }
                }
            } else if (bound.count(d.to)) {
                queues[d.to].push_back(std::move(d));
            }
            in_flight.erase(in_flight.begin());
        }
    }

    // Puts a datagram into the queue of `to` at once, whoever sent it.
    void inject(const std::string& from, const std::string& to, const Bytes& bytes) {
        queues[to].push_back(Datagram{from, to, bytes, now, serial++});
    }

    bool chance(double p) {
        return p > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < p;
    }

    void transmit(const Datagram& datagram) {
        sent.push_back(datagram);
        if (drop && drop(datagram)) return;
        if (chance(loss)) return;
        const int copies = chance(duplication) ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            Datagram copy = datagram;
            const std::uint32_t wait =
                delay +
                (jitter ? std::uniform_int_distribution<std::uint32_t>(0, jitter)(random) : 0);
            copy.due = now + wait;
            copy.serial = serial++;
            in_flight.emplace(std::make_pair(ticks() + wait, copy.serial), std::move(copy));
        }
    }

    // Everything sent from `from` (or to `to`), in order.
    std::vector<Bytes> sent_between(const std::string& from, const std::string& to) const {
        std::vector<Bytes> found;
        for (const Datagram& d : sent) {
            if ((from.empty() || d.from == from) && (to.empty() || d.to == to)) {
                found.push_back(d.bytes);
            }
        }
        return found;
    }
};

inline MemoryNetwork memory_network;

inline std::uint32_t memory_clock() {
    return memory_network.now;
}

inline MemoryChannel* memory_channel(NetChannel* channel) {
    return static_cast<MemoryChannel*>(channel->driver_data);
}

// The address of a channel as the network knows it ("host:port").
inline std::string address_of(NetChannel* channel) {
    return memory_channel(channel)->address;
}

inline std::string address_of(NetConn* conn) {
    return address_of(static_cast<RdmState*>(conn->driver_data)->channel);
}

namespace memory_driver {

// "host:port", "host", ":port" or "" into host and port (0 when none is given).
inline bool split(const std::string& text, std::string& host, int& port) {
    const auto colon = text.rfind(':');
    host = text.substr(0, colon);
    port = 0;
    if (colon == std::string::npos) return true;
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(digits);
    return port <= 65535;
}

inline int detect() {
    return 2;
}

inline int init_channel(NetChannel* channel, const char* binding) {
    MemoryNetwork& net = memory_network;
    std::string host;
    int port = 0;
    if (binding && !split(binding, host, port)) return 4;
    const bool named_host = !host.empty();
    if (!named_host) host = net.default_host;
    if (port == 0) port = net.next_port++;
    const std::string address = host + ":" + std::to_string(port);
    if (net.bound.count(address)) return 4;
    net.bound.insert(address);
    ++net.channels_open;
    channel->driver_data = new MemoryChannel{address, ""};
    const std::string local = named_host ? address : ":" + std::to_string(port);
    net_copy_address(channel->local_address, local.c_str());
    return 0;
}

inline int destroy_channel(NetChannel* channel) {
    MemoryNetwork& net = memory_network;
    MemoryChannel* data = memory_channel(channel);
    net.bound.erase(data->address);
    net.queues.erase(data->address);
    --net.channels_open;
    delete data;
    return 0;
}

inline int apply_target(NetChannel* channel) {
    MemoryNetwork& net = memory_network;
    std::string host;
    int port = 0;
    const std::string text = channel->target;
    if (net.refused_targets.count(text) || !split(text, host, port) || host.empty()) return 1;
    memory_channel(channel)->target =
        host + ":" + std::to_string(port ? port : MemoryNetwork::default_port);
    return 0;
}

inline int send(NetChannel* channel, const void* bytes, int size) {
    MemoryChannel* data = memory_channel(channel);
    if (data->target.empty() || size < 0 || size > RDM_MAX_DATAGRAM) return 1;
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    memory_network.transmit(Datagram{data->address, data->target, Bytes(begin, begin + size)});
    return 0;
}

// As a UDP socket: 0 when nothing waits (and for an empty datagram); a datagram longer than
// the buffer is an error and is gone.
inline int receive(NetChannel* channel, void* buffer, int capacity, char* sender) {
    MemoryNetwork& net = memory_network;
    net.deliver();
    auto found = net.queues.find(memory_channel(channel)->address);
    if (found == net.queues.end() || found->second.empty()) return 0;
    const Datagram datagram = found->second.front();
    found->second.pop_front();
    const int size = static_cast<int>(datagram.bytes.size());
    if (size > capacity) return -1;
    if (size > 0) std::memcpy(buffer, datagram.bytes.data(), datagram.bytes.size());
    if (sender) net_copy_address(sender, datagram.from.c_str());
    return size;
}

inline int query(NetChannel* channel) {
    MemoryNetwork& net = memory_network;
    net.deliver();
    auto found = net.queues.find(memory_channel(channel)->address);
    return found != net.queues.end() && !found->second.empty() ? 1 : 0;
}

inline int target_is_broadcast(NetChannel* channel) {
    return memory_channel(channel)->target.rfind("*:", 0) == 0 ? 1 : 0;
}

inline NetDriver make_record() {
    NetDriver record{};
    record.name = "Memory";
    record.description = "Datagrams in memory";
    record.driver_class = NET_CLASS_LOCAL;
    record.detect = detect;
    record.init = net_op_zero;
    record.exit = net_op_zero;
    record.init_channel = init_channel;
    record.destroy_channel = destroy_channel;
    record.apply_target = apply_target;
    record.send = send;
    record.receive = receive;
    record.query = query;
    record.load_config = net_op_nothing;
    record.target_is_broadcast = target_is_broadcast;
    return record;
}

inline NetDriver record = make_record();

}  // namespace memory_driver

// Makes the network new, installs its clock and registers its driver; the id, or 0.
inline int install_memory_network() {
    memory_network.~MemoryNetwork();
    new (&memory_network) MemoryNetwork();
    memory_driver::record = memory_driver::make_record();
    memory_driver::record.conn_config = &memory_network.conn_config;
    net_set_clock_hook(memory_clock);
    return register_driver(0, &memory_driver::record);
}

}  // namespace net_test
