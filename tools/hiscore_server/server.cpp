/*
 * Runs the score table as a polled network service. Start brings up the library and the listener,
 * and each Step then accepts waiting connections and gives every client one turn in Serve. A
 * client moves from waiting for its request to draining its outbox, and is closed when its replies
 * are through, its request is unusable or its time is up. The client list is shared with Admit,
 * which counts it to decide on newcomers. Stop undoes whatever part of Start succeeded.
 */
#include "tools/hiscore_server/server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Connect requests taken per round, so a flood cannot hold the loop.
constexpr int kAcceptsPerStep = 16;

// An address text without its port: what stands before the last colon.
std::string HostOf(const char* address) {
    // The last colon is the one before the port: "host:24785" gives "host". Text without a colon
    // is returned whole.
    const char* colon = std::strrchr(address, ':');
    return colon ? std::string(address, colon) : std::string(address);
}

}  // namespace

// Only a reference to the table is kept, so the table must outlive the server.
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
    // Set as soon as the library is up, so that a failure in any later step makes Stop shut it
    // down again.
    libraryUp_ = true;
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
    net_set_admission(listener_, Admit, this);
    return true;
}

// A static function with an untyped pointer, because the library calls it back with the value
// given to net_set_admission. A host that holds three places gets a fourth; one that holds four is
// refused.
int HighScoreServer::Admit(const char* requester, void* server) {
    const auto& clients = static_cast<HighScoreServer*>(server)->clients_;
    if (static_cast<int>(clients.size()) >= kMaxClients) return 0;
    const std::string host = HostOf(requester);
    const auto same = std::count_if(clients.begin(), clients.end(),
                                    [&](const Client& client) { return client.host == host; });
    return same < kMaxClientsPerAddress ? 1 : 0;
}

// Connections are closed before the library goes down. Each part is reset once released, so a
// second call, such as the destructor's after an explicit Stop, does nothing.
void HighScoreServer::Stop() {
    for (Client& client : clients_) net_closeconn(client.conn);
    clients_.clear();
    if (listener_) {
        net_closeconn(listener_);
        listener_ = nullptr;
    }
    if (libraryUp_) {
        net_shutdown();
        libraryUp_ = false;
    }
}

void HighScoreServer::Step(std::uint32_t nowMs) {
    if (!listener_) return;
    for (int i = 0; i < kAcceptsPerStep; ++i) {
        NetConn* fresh = net_poll_listen(listener_);
        if (!fresh) break;
        // Added before the next poll, so a later Admit already counts this client against both
        // limits.
        clients_.push_back(Client{fresh, HostOf(fresh->peer), nowMs, false, {}});
    }
    // Serve has closed the connection by the time it returns false, so dropping the record leaks
    // nothing. Client has no destructor that would close it.
    std::erase_if(clients_, [&](Client& client) { return !Serve(client, nowMs); });
}

bool HighScoreServer::Serve(Client& client, std::uint32_t nowMs) {
    auto close = [&] {
        net_closeconn(client.conn);
        return false;
    };
    // Unsigned subtraction stays right when the clock wraps: a start at 4294967000 and a present
    // of 200 give an age of 496 ms.
    const std::uint32_t age = nowMs - client.startedMs;
    if (age > kClientLifetimeMs) return close();

    WireMessage request{};
    if (!client.answered) {
        const int size = net_receive_rdm(client.conn, request.data(), request.size());
        // A request that has not come by now is not coming: the place goes to another client.
        if (size == 0) return age <= kRequestWaitMs || close();
        // One request of exactly one message per connection; anything else ends it.
        bool changed = false;
        // A negative size never reaches the table; it leaves the answer empty, and the client is
        // closed just as for a malformed request.
        std::vector<WireMessage> answer =
            size > 0 ? table_.Answer(request.data(), size, &changed) : std::vector<WireMessage>{};
        if (answer.empty()) return close();
        // A failed save is only reported. The new row stays in memory, the client still gets its
        // replies, and the next change tries to save the whole table again.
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

    // A message leaves the outbox only once the library has taken it. When a send is refused, the
    // rest waits in order for the next Step.
    while (!client.outbox.empty() &&
           net_send_rdm(client.conn, client.outbox.front().data(),
                        static_cast<int>(client.outbox.front().size())) == 0) {
        client.outbox.pop_front();
    }
    int unreleased = 0;
    // An empty outbox only means that the library has the replies, so the close also waits until
    // its count of unreleased messages is zero. If the count cannot be read, the client stays
    // until its lifetime runs out.
    if (client.outbox.empty() && net_queue_counts(client.conn, nullptr, &unreleased) == 0 &&
        unreleased == 0) {
        return close();  // the client has every reply
    }
    return true;
}
