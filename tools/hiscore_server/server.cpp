#include "tools/hiscore_server/server.h"

#include <cstdio>
#include <utility>

namespace {

// Connect requests taken per round, so a flood cannot hold the loop.
constexpr int kAcceptsPerStep = 16;

}  // namespace

HighScoreServer::HighScoreServer(ServerScoreTable& table, std::string tableFile)
    : table_(table), tableFile_(std::move(tableFile)) {}

HighScoreServer::~HighScoreServer() {
    Stop();
}

bool HighScoreServer::Start(int port, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        Stop();
        return false;
    };
    if (port < 0 || port > 65535) return fail("the port must lie between 1 and 65535");
    if (net_init() != 0) return fail("the network library did not start");
    net_loadconfig(nullptr);  // "net.cfg" decides the default port, as it does for the game
    NetDriverList* wanted = net_driverlist_create();
    net_driverlist_add(wanted, NET_DRIVER_UDP);
    const bool started = net_driverlist_contains(net_initdrivers(wanted), NET_DRIVER_UDP) == 1;
    net_driverlist_destroy(wanted);
    if (!started) return fail("the UDP driver did not start");

    char binding[16];
    std::snprintf(binding, sizeof binding, ":%d", port);
    listener_ = net_openconn(NET_DRIVER_UDP, binding);
    if (!listener_) return fail("the port cannot be bound");
    if (net_listen(listener_) != 0) return fail("the connection cannot listen");
    return true;
}

void HighScoreServer::Stop() {
    for (Client& client : clients_) net_closeconn(client.conn);
    clients_.clear();
    if (listener_) {
        net_closeconn(listener_);
        listener_ = nullptr;
        net_shutdown();
    }
}

void HighScoreServer::Step(std::uint32_t nowMs) {
    if (!listener_) return;
    for (int i = 0; i < kAcceptsPerStep; ++i) {
        NetConn* fresh = net_poll_listen(listener_);
        if (!fresh) break;
        if (static_cast<int>(clients_.size()) >= kMaxClients) {
            net_closeconn(fresh);
            continue;
        }
        clients_.push_back(Client{fresh, nowMs, false, {}});
    }
    std::erase_if(clients_, [&](Client& client) { return !Serve(client, nowMs); });
}

bool HighScoreServer::Serve(Client& client, std::uint32_t nowMs) {
    auto close = [&] {
        net_closeconn(client.conn);
        return false;
    };
    if (nowMs - client.startedMs > kClientLifetimeMs) return close();

    WireMessage request{};
    if (!client.answered) {
        const int size = net_receive_rdm(client.conn, request.data(), request.size());
        if (size == 0) return true;
        // One request of exactly one message per connection; anything else ends it.
        bool changed = false;
        std::vector<WireMessage> answer =
            size > 0 ? table_.Answer(request.data(), size, &changed) : std::vector<WireMessage>{};
        if (answer.empty()) return close();
        if (changed && !tableFile_.empty() && !table_.Save(tableFile_)) {
            std::fprintf(stderr, "hiscore_server: cannot save the table to %s\n",
                         tableFile_.c_str());
        }
        client.outbox.assign(answer.begin(), answer.end());
        client.answered = true;
    } else {
        // Whatever the client sends after its request is read and thrown away.
        while (net_receive_rdm(client.conn, request.data(), request.size()) > 0) {
        }
    }

    while (!client.outbox.empty() &&
           net_send_rdm(client.conn, client.outbox.front().data(),
                        static_cast<int>(client.outbox.front().size())) == 0) {
        client.outbox.pop_front();
    }
    int unreleased = 0;
    if (client.outbox.empty() && net_queue_counts(client.conn, nullptr, &unreleased) == 0 &&
        unreleased == 0) {
        return close();  // the client has every reply
    }
    return true;
}
