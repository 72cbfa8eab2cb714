// Our reliable connections over the UDP driver against ENet's reliable packets, on loopback,
// with the same message size (60 bytes, the high-score message) and the same pacing (at most
// 15 messages sent and not yet received, our send window):
// - RoundTrip: one message there and back, per iteration.
// - Stream: 1,000 messages one way, per iteration; items per second is the message rate.
// - Deliver62/<loss %>: the time until 62 messages have all arrived in order while every
//   datagram is lost with that chance (ours through a lossy shim over the UDP driver, ENet
//   through its receive intercept), with each library's own resend timing: ours resends
//   after its fixed interval (500 ms, the default; the second argument, when given, sets it
//   in milliseconds as "conn_resend_rate" would), ENet after its measured round trip.
// Both sides poll without sleeping.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "net/net.h"
#include "tests/support/lossy_udp.h"

#include <enet/enet.h>

namespace {

// Large enough to carry an int sequence number in its first bytes. Both receive paths count a
// message only when it has exactly this length, so senders and receivers must share this constant.
constexpr int message_size = 60;
// Both ends live in one thread, so a sender reads the receiver's count directly instead of waiting
// for acknowledgements to work out how much is outstanding.
constexpr int window = 15;
constexpr int stream_count = 1000;
constexpr int deliver_count = 62;
// Bounds each wait, so that a lost connection ends in an error after a minute rather than hanging
// the run.
constexpr auto give_up = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

// ---- Ours.

struct OurPair {
    // Nothing here closes these one by one: each benchmark ends with net_shutdown, on its failure
    // paths too. The server end stays null until net_poll_listen hands over the accepted
    // connection.
    NetConn* listening = nullptr;
    NetConn* client = nullptr;
    NetConn* server = nullptr;
};

int port_of(const char* text) {
    const char* colon = std::strrchr(text, ':');
    return colon ? std::atoi(colon + 1) : 0;
}

// The library up with the UDP driver, or with the lossy shim over it; the driver id, or 0.
int start_library(bool lossy) {
    if (net_init() != 0) return 0;
    int id = NET_DRIVER_UDP;
    if (lossy) id = net_test::install_lossy_udp();
    // The driver list is a set of bits, one for each driver id: id 3 would give 8. A failed
    // install leaves id at 0, and the next test returns on that before the drivers are started
    // with a meaningless mask.
    NetDriverList wanted = 1u << id;
    if (!id || !net_driverlist_contains(net_initdrivers(&wanted), id)) return 0;
    return id;
}

// Runs both ends of the handshake from one thread, by polling the listener and the client in turn.
// False leaves the pair partly filled, and the caller has to shut the library down.
bool connect_ours(int id, OurPair& pair) {
    pair.listening = net_openconn(id, nullptr);
    pair.client = net_openconn(id, nullptr);
    if (!pair.listening || !pair.client || net_listen(pair.listening) != 0) return false;
    // The listening port isn't chosen here, so it has to be read back from the channel, and only
    // once net_listen has succeeded. The cast relies on driver_data holding an RdmState for this
    // driver.
    const auto* state = static_cast<const RdmState*>(pair.listening->driver_data);
    const std::string address =
        "127.0.0.1:" + std::to_string(port_of(net_getlocaladdress(state->channel)));
    if (net_connect(pair.client, address.c_str()) != 0) return false;
    const auto deadline = Clock::now() + give_up;
    while (Clock::now() < deadline) {
        // The accepted connection and the client's own success can show up in different turns. The
        // accepted one is kept in the pair, and the loop ends only when both are there.
        if (NetConn* accepted = net_poll_listen(pair.listening)) pair.server = accepted;
        if (net_poll_connection(pair.client) == 1 && pair.server) return true;
    }
    return false;
}

// A result of any other size, whether nothing is waiting or the connection has failed, is simply
// polled again, so a broken connection is reported only when the deadline passes.
bool receive_one_ours(NetConn* conn, char* buffer) {
    const auto deadline = Clock::now() + give_up;
    while (Clock::now() < deadline) {
        if (net_receive_rdm(conn, buffer, message_size) == message_size) return true;
    }
    return false;
}

// Sends `count` messages from one side to the other, paced by the window; true once the
// receiver has all of them in order.
bool stream_ours(NetConn* from, NetConn* to, int count) {
    char message[message_size] = {};
    char buffer[message_size];
    int sent = 0;
    int received = 0;
    const auto deadline = Clock::now() + give_up;
    while (received < count && Clock::now() < deadline) {
        // With nothing received yet, messages 0 to 14 go out and the loop stops at sent = 15. Each
        // message received then makes room for one more.
        while (sent < count && sent - received < window) {
            std::memcpy(message, &sent, sizeof sent);
            // A refused send leaves the count alone, so the same number is tried again on the next
            // turn, after the receiver has been drained.
            if (net_send_rdm(from, message, message_size) != 0) break;
            ++sent;
        }
        int size = 0;
        while ((size = net_receive_rdm(to, buffer, message_size)) == message_size) {
            int n = 0;
            std::memcpy(&n, buffer, sizeof n);
            // The number in the message must equal the count so far, so a gap, a repeat or a swap
            // fails the whole stream at once.
            if (n != received) return false;
            ++received;
        }
        net_queue_counts(from, nullptr, nullptr);  // takes acknowledgements, resends
    }
    return received == count;
}

void BM_Ours_RoundTrip(benchmark::State& state) {
    OurPair pair;
    // Without the shim, start_library returns NET_DRIVER_UDP itself, which is why the constant can
    // be passed on here.
    if (!start_library(false) || !connect_ours(NET_DRIVER_UDP, pair)) {
        state.SkipWithError("no connection");
        net_shutdown();
        return;
    }
    char message[message_size] = "ping";
    char buffer[message_size];
    for (auto _ : state) {
        // The short-circuit keeps the four steps in order: client sends, server receives, server
        // returns the same bytes, client receives. No message is left waiting for the next
        // iteration.
        if (net_send_rdm(pair.client, message, message_size) != 0 ||
            !receive_one_ours(pair.server, buffer) ||
            net_send_rdm(pair.server, buffer, message_size) != 0 ||
            !receive_one_ours(pair.client, buffer)) {
            state.SkipWithError("lost the echo");
            break;
        }
    }
    net_shutdown();
}
BENCHMARK(BM_Ours_RoundTrip)->UseRealTime();

void BM_Ours_Stream(benchmark::State& state) {
    OurPair pair;
    if (!start_library(false) || !connect_ours(NET_DRIVER_UDP, pair)) {
        state.SkipWithError("no connection");
        net_shutdown();
        return;
    }
    for (auto _ : state) {
        // Each call numbers its messages from 0 again. That works on the same connection because a
        // successful call has received everything it sent.
        if (!stream_ours(pair.client, pair.server, stream_count)) {
            state.SkipWithError("stream broken");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * stream_count);
    net_shutdown();
}
BENCHMARK(BM_Ours_Stream)->UseRealTime();

void BM_Ours_Deliver62(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) {
        // The pair and the library are new for each iteration, so no resend state or queued
        // message carries over into the next measurement.
        OurPair pair;
        const int id = start_library(true);
        if (!id || !connect_ours(id, pair)) {
            state.SkipWithError("no connection");
            net_shutdown();
            break;
        }
        net_test::lossy_udp.random.seed(static_cast<unsigned>(state.iterations()) + 1);
        net_test::lossy_udp.loss = loss;
        // An argument of 0 keeps the interval the shim is already configured with; 20 sets it to
        // 20 ms.
        if (state.range(1) > 0) {
            net_test::lossy_udp.conn_config.resend_interval = static_cast<int>(state.range(1));
        }
        const auto start = Clock::now();
        const bool delivered = stream_ours(pair.client, pair.server, deliver_count);
        // The time is taken before the shutdown, so neither connecting nor closing counts.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Comes before the check on the result, so that a failed delivery leaves the library down
        // as well.
        net_shutdown();
        if (!delivered) {
            state.SkipWithError("not delivered");
            break;
        }
    }
}
// The product gives six runs: three loss rates, each with the default interval and with 20 ms.
BENCHMARK(BM_Ours_Deliver62)
    ->ArgsProduct({{0, 5, 20}, {0, 20}})
    ->ArgNames({"loss", "resend"})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// ---- ENet.

struct ENetPair {
    // The hosts own their peers, so only the hosts are ever destroyed, and the peer pointers are
    // dead from then on.
    ENetHost* server_host = nullptr;
    ENetHost* client_host = nullptr;
    ENetPeer* client = nullptr;  // the client's peer: the server
    ENetPeer* server = nullptr;  // the server's peer: the client
};

// Global because ENet's intercept callback has no argument for user data. It is a chance from 0 to
// 1, and 0 drops nothing.
double enet_loss = 0.0;
std::mt19937 enet_random{2024};

// Drops a received datagram with the set chance, before ENet sees it.
int ENET_CALLBACK lose_some(ENetHost*, ENetEvent*) {
    // Returning 1 tells ENet that the datagram has been dealt with, and 0 lets it carry on. At a
    // loss of 0.05 a draw of 0.03 is dropped and 0.4 passes. With no loss set, no random number is
    // drawn.
    return enet_loss > 0 &&
                   std::uniform_real_distribution<double>(0.0, 1.0)(enet_random) < enet_loss
               ? 1
               : 0;
}

// Accepts a pair that was only partly built. Setting the loss back to 0 matters as much as freeing
// the hosts: the next connect_enet then shakes hands without losses.
void close_enet(ENetPair& pair) {
    if (pair.client_host) enet_host_destroy(pair.client_host);
    if (pair.server_host) enet_host_destroy(pair.server_host);
    pair = {};
    enet_loss = 0.0;
}

bool connect_enet(ENetPair& pair) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    // Port 0 lets the system pick a free one. The real port is read back from the socket below,
    // before the client connects to it.
    address.port = 0;
    pair.server_host = enet_host_create(&address, 4, 1, 0, 0);
    pair.client_host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!pair.server_host || !pair.client_host) return false;
    if (enet_socket_get_address(pair.server_host->socket, &address) != 0) return false;
    // Set on both hosts, so that acknowledgements are lost as well as messages.
    pair.server_host->intercept = lose_some;
    pair.client_host->intercept = lose_some;
    // This only starts the handshake. The peer is ready for use once the client host reports its
    // connect event.
    pair.client = enet_host_connect(pair.client_host, &address, 1, 0);
    if (!pair.client) return false;
    bool client_up = false;
    const auto deadline = Clock::now() + give_up;
    // Neither host makes progress unless it is serviced, so one thread has to alternate between
    // them, with a timeout of 0 so that neither blocks the other.
    while (Clock::now() < deadline && !(client_up && pair.server)) {
        ENetEvent event;
        while (enet_host_service(pair.server_host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) pair.server = event.peer;
        }
        while (enet_host_service(pair.client_host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) client_up = true;
        }
    }
    return client_up && pair.server;
}

// The peer must belong to the given host, since only that host's queue is flushed. Once queued,
// the packet belongs to ENet and must not be destroyed here.
bool send_enet(ENetHost* host, ENetPeer* peer, const void* bytes) {
    ENetPacket* packet = enet_packet_create(bytes, message_size, ENET_PACKET_FLAG_RELIABLE);
    if (!packet || enet_peer_send(peer, 0, packet) != 0) return false;
    enet_host_flush(host);  // ours goes out inside the send as well
    return true;
}

// Services the host once; true with the message copied when one arrived.
bool take_enet(ENetHost* host, char* buffer) {
    ENetEvent event;
    bool got = false;
    // Stops at the first message, since the buffer holds just one. Other events, such as a
    // connect, are passed over.
    while (!got && enet_host_service(host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            if (event.packet->dataLength == message_size) {
                std::memcpy(buffer, event.packet->data, message_size);
                got = true;
            }
            // A received packet belongs to the caller, so it is freed after the copy, and also
            // when its size was wrong.
            enet_packet_destroy(event.packet);
        }
    }
    return got;
}

bool receive_one_enet(ENetHost* host, char* buffer) {
    const auto deadline = Clock::now() + give_up;
    while (Clock::now() < deadline) {
        if (take_enet(host, buffer)) return true;
    }
    return false;
}

// The peer is the receiver as the sending host sees it: for a stream from the client, that is
// pair.client and not pair.server.
bool stream_enet(ENetHost* from_host, ENetPeer* to_peer, ENetHost* to_host, int count) {
    char message[message_size] = {};
    char buffer[message_size];
    int sent = 0;
    int received = 0;
    const auto deadline = Clock::now() + give_up;
    while (received < count && Clock::now() < deadline) {
        while (sent < count && sent - received < window) {
            std::memcpy(message, &sent, sizeof sent);
            // Unlike in stream_ours, a refused send isn't tried again but ends the stream.
            if (!send_enet(from_host, to_peer, message)) return false;
            ++sent;
        }
        while (take_enet(to_host, buffer)) {
            int n = 0;
            std::memcpy(&n, buffer, sizeof n);
            if (n != received) return false;
            ++received;
        }
        ENetEvent event;
        // The sending host has to be serviced too: this is where it takes in acknowledgements and
        // resends what was lost.
        while (enet_host_service(from_host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    }
    return received == count;
}

// Must outlive the hosts. The pair has no destructor, so each benchmark calls close_enet itself
// before this one's destructor shuts ENet down.
struct ENetLibrary {
    bool up = enet_initialize() == 0;
    ~ENetLibrary() {
        if (up) enet_deinitialize();
    }
};

void BM_ENet_RoundTrip(benchmark::State& state) {
    ENetLibrary library;
    ENetPair pair;
    if (!library.up || !connect_enet(pair)) {
        state.SkipWithError("no connection");
        close_enet(pair);
        return;
    }
    char message[message_size] = "ping";
    char buffer[message_size];
    for (auto _ : state) {
        if (!send_enet(pair.client_host, pair.client, message) ||
            !receive_one_enet(pair.server_host, buffer) ||
            !send_enet(pair.server_host, pair.server, buffer) ||
            !receive_one_enet(pair.client_host, buffer)) {
            state.SkipWithError("lost the echo");
            break;
        }
    }
    close_enet(pair);
}
BENCHMARK(BM_ENet_RoundTrip)->UseRealTime();

void BM_ENet_Stream(benchmark::State& state) {
    ENetLibrary library;
    ENetPair pair;
    if (!library.up || !connect_enet(pair)) {
        state.SkipWithError("no connection");
        close_enet(pair);
        return;
    }
    for (auto _ : state) {
        if (!stream_enet(pair.client_host, pair.client, pair.server_host, stream_count)) {
            state.SkipWithError("stream broken");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * stream_count);
    close_enet(pair);
}
BENCHMARK(BM_ENet_Stream)->UseRealTime();

void BM_ENet_Deliver62(benchmark::State& state) {
    // Started once for all iterations, while the hosts are made anew each time.
    ENetLibrary library;
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) {
        ENetPair pair;
        if (!library.up || !connect_enet(pair)) {
            state.SkipWithError("no connection");
            close_enet(pair);
            break;
        }
        enet_random.seed(static_cast<unsigned>(state.iterations()) + 1);
        // Raised only after the handshake, which therefore runs without losses; close_enet takes
        // it back to 0.
        enet_loss = loss;
        const auto start = Clock::now();
        const bool delivered =
            stream_enet(pair.client_host, pair.client, pair.server_host, deliver_count);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        close_enet(pair);
        if (!delivered) {
            state.SkipWithError("not delivered");
            break;
        }
    }
}
BENCHMARK(BM_ENet_Deliver62)
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
