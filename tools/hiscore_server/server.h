// The high-score server over the network library's reliable connections: accepts clients,
// answers each one's request from the table and closes the connection once the client has
// everything, or when it takes too long.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/net.h"
#include "tools/hiscore_server/score_table.h"

class HighScoreServer {
  public:
    static constexpr int kMaxClients = 32;
    static constexpr std::uint32_t kClientLifetimeMs = 20000;

    // tableFile: where the table is kept after every change; empty for none.
    HighScoreServer(ServerScoreTable& table, std::string tableFile);
    ~HighScoreServer();
    HighScoreServer(const HighScoreServer&) = delete;
    HighScoreServer& operator=(const HighScoreServer&) = delete;

    // Brings the library up with the UDP driver and listens at the port (0: the library's
    // default port). False, with the reason, when it cannot.
    bool Start(int port, std::string* error);
    // One round: takes new clients, reads requests, sends what the window allows, closes the
    // clients that are finished or out of time. nowMs: a millisecond clock that may wrap.
    void Step(std::uint32_t nowMs);
    // Closes every client and the listener and shuts the library down.
    void Stop();

    int ClientCount() const { return static_cast<int>(clients_.size()); }

  private:
    struct Client {
        NetConn* conn;
        std::uint32_t startedMs;
        bool answered;
        std::deque<WireMessage> outbox;
    };

    // False when the client is finished with and its connection closed.
    bool Serve(Client& client, std::uint32_t nowMs);

    ServerScoreTable& table_;
    std::string tableFile_;
    NetConn* listener_ = nullptr;
    std::vector<Client> clients_;
};
