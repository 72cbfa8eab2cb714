// The high-score server over the network library's reliable connections: accepts clients,
// answers each one's request from the table and closes the connection once the client has
// everything, or when it takes too long. A request that finds no place is left unanswered, so
// its client keeps resending it and comes in once a place frees.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/net.h"
#include "tools/hiscore_server/score_table.h"

class HighScoreServer {
  public:
    // Places for clients at once: enough for a busy evening, and a bound on memory (a place
    // costs a socket and about 6 KB while it is served; at most 16 messages of up to 16 KB that
    // a client sends ahead, 270 KB, until its request arrives or its time runs out).
    static constexpr int kMaxClients = 256;
    // Places that one source address may hold at once, so one host cannot take them all.
    static constexpr int kMaxClientsPerAddress = 4;
    // A client must have delivered its request this soon after it was accepted: long enough
    // for a request lost three times at the default resend interval.
    static constexpr std::uint32_t kRequestWaitMs = 3000;
    static constexpr std::uint32_t kClientLifetimeMs = 20000;

    // tableFile: where the table is kept after every change; empty for none.
    HighScoreServer(ServerScoreTable& table, std::string tableFile);
    ~HighScoreServer();
    HighScoreServer(const HighScoreServer&) = delete;
    HighScoreServer& operator=(const HighScoreServer&) = delete;

    // Brings the library up with the UDP driver and listens at the port (0: the library's
    // default port). False, with the reason and the library shut down again, when it cannot.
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
        std::string host;  // the source address, without its port
        std::uint32_t startedMs;
        bool answered;
        std::deque<WireMessage> outbox;
    };

    // Whether a new connect request from the requester gets a place.
    static int Admit(const char* requester, void* server);
    // False when the client is finished with and its connection closed.
    bool Serve(Client& client, std::uint32_t nowMs);

    ServerScoreTable& table_;
    std::string tableFile_;
    bool libraryUp_ = false;
    NetConn* listener_ = nullptr;
    std::vector<Client> clients_;
};
