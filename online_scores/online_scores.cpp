/*
 * Runs the high-score exchange as a state machine that moves on in small steps.
 * RequestOnlineSubmit sets Start; each UpdateHighScoreClient call then runs the step of the
 * current state: look up, connect, wait, send or receive. The steps share the connection, timer,
 * row count and message buffer, and report through the status text, table, server message and
 * ready flag. Done and Failed both lead to EndExchange, which releases what the exchange still
 * holds and returns to Idle.
 */
#include "online_scores/online_scores.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "net/net.h"

HighScoreMessage OnlineScoreTable[OnlineScoreRows] = {};
char OnlineStatusText[40] = {};
char ServerMessageText[2048] = {};
std::uint8_t OnlineResultsReady = 0;

namespace {

enum OnlineExchangeState {
    Idle = 0,
    Start = 1,
    LookingUpHost = 2,
    Connect = 3,
    WaitConnected = 4,
    SendRequest = 5,
    ReceiveScores = 6,
    Done = 7,
    Failed = 8,
};

constexpr float kTimeLimit = 10.0f;  // seconds of frame time without progress

// A host-name lookup and the buffer that it fills. The library cannot cancel a lookup, so one
// that is given up keeps its own buffer and is polled on until it reports, which frees the
// request; its result then goes nowhere.
struct Lookup {
    // Not null once the Lookup is in `lookup` or `givenUp`; StartExchange discards one without a
    // request.
    NetAddressRequest* request = nullptr;
    char address[NET_ADDRESS_SIZE] = {};
};

OnlineExchangeState state = Idle;
char address[NET_ADDRESS_SIZE] = {};
// Never destroyed: a lookup may still run when the program ends, and its request is the
// exchange's to hold until it reports.
std::unique_ptr<Lookup>& lookup = *new std::unique_ptr<Lookup>;
std::vector<std::unique_ptr<Lookup>>& givenUp = *new std::vector<std::unique_ptr<Lookup>>;
NetConn* connection = nullptr;
// Seconds spent waiting; reset by ConnectToServer, SendScore and each whole reply.
float timer = 0.0f;
int rowCount = 0;
std::uint8_t messageBuffer[HighScoreMessageSize] = {};

void SetStatus(const char* text) {
    std::snprintf(OnlineStatusText, sizeof OnlineStatusText, "%s", text);
}

// Only records the failure: what is open stays open until the next UpdateHighScoreClient call
// reaches EndExchange.
void Fail(const char* text) {
    NetLog("%s", text);
    state = Failed;
}

void PollGivenUpLookups() {
    std::erase_if(givenUp, [](const std::unique_ptr<Lookup>& old) {
        // Nonzero means the lookup has ended, well or badly, and its request is freed, so it must
        // not be polled again.
        return net_poll_prepareaddress(old->request) != 0;
    });
}

// Works from any step, since connection and lookup are null when not in use. Moving the lookup to
// givenUp leaves `lookup` empty for the next exchange.
void EndExchange() {
    OnlineStatusText[0] = '\0';
    if (connection) {
        net_closeconn(connection);
        connection = nullptr;
    }
    if (lookup) givenUp.push_back(std::move(lookup));
    net_shutdown();
    state = Idle;
}

void StartExchange() {
    net_init();
    net_loadconfig(nullptr);
    NetDriverList* wanted = net_driverlist_create();
    net_driverlist_add(wanted, NET_DRIVER_UDP);
    const NetDriverList* started = net_initdrivers(wanted);
    const bool udpStarted = net_driverlist_contains(started, NET_DRIVER_UDP) == 1;
    net_driverlist_destroy(wanted);
    if (!udpStarted) return Fail("net_initdrivers() failed");

    // On the heap, so that the buffer stays where the library writes while ownership moves to
    // `lookup` and perhaps on to givenUp.
    auto fresh = std::make_unique<Lookup>();
    fresh->request = net_prepareaddress(NET_DRIVER_UDP, HighScoreServerHost, fresh->address);
    if (!fresh->request) return Fail("net_prepareaddress() failed");
    lookup = std::move(fresh);
    SetStatus("LOOKING UP HOST");
    state = LookingUpHost;
}

void PollLookup() {
    const int result = net_poll_prepareaddress(lookup->request);
    if (result == 0) return;
    // Either way the library has freed the request.
    if (result == 1) std::memcpy(address, lookup->address, sizeof address);
    address[sizeof address - 1] = '\0';
    // Dropped before the failure check, or EndExchange would pass a freed request to givenUp to be
    // polled again.
    lookup.reset();
    if (result != 1) return Fail("net_poll_prepareaddress() failed");
    SetStatus("CONNECTING TO HIGH SCORE SERVER");
    state = Connect;
}

void ConnectToServer() {
    connection = net_openconn(NET_DRIVER_UDP, nullptr);
    if (!connection) return Fail("net_openconn() failed");
    if (net_connect(connection, address) != 0) return Fail("net_connect() failed");
    timer = 0.0f;
    state = WaitConnected;
}

void WaitForConnection(float dt) {
    timer += dt;
    const int result = net_poll_connection(connection);
    // Tested before the time limit, so a connection that stands on the last frame still counts.
    if (result == 1) {
        SetStatus("SENDING HIGH SCORE");
        state = SendRequest;
    } else if (result < 0 || timer > kTimeLimit) {
        Fail("net_poll_connection() - connection failed");
    }
}

void SendScore(std::uint32_t gameTag, std::uint32_t clientVersion, std::uint32_t playerId,
               const HighScoreEntry& entry, std::int32_t rowsWanted) {
    HighScoreMessage request{};
    request.game_tag = gameTag;
    request.type = MessageTypeSCOR;
    request.version = clientVersion;
    // In a request the rank field carries the number of rows wanted.
    request.rank = static_cast<std::uint32_t>(rowsWanted);
    request.player_id = playerId;
    request.entry = entry;
    WriteHighScoreMessage(request, messageBuffer);
    if (net_send_rdm(connection, messageBuffer, HighScoreMessageSize) != 0) {
        return Fail("net_send_rdm() failed");
    }
    rowCount = 0;
    SetStatus("RECEIVING SCORES");
    std::memset(ServerMessageText, 0, sizeof ServerMessageText);
    timer = 0.0f;
    state = ReceiveScores;
}

void TakeReply(const HighScoreMessage& reply, std::uint32_t gameTag, int rowsWanted) {
    if (reply.game_tag != gameTag) return;
    switch (reply.type) {
        case MessageTypeEND:
            state = Done;
            OnlineResultsReady = 1;
            SetStatus("DONE");
            break;
        case MessageTypeSCOR:
            // Rows fill in order of arrival, not by their rank; those past rowsWanted are dropped.
            if (rowCount < rowsWanted) {
                OnlineScoreTable[rowCount++] = reply;
                std::snprintf(OnlineStatusText, sizeof OnlineStatusText, "PACKET%d", rowCount);
            }
            break;
        case MessageTypeMSG: {
            const std::size_t length = strnlen(reply.entry.name, sizeof reply.entry.name);
            const std::size_t held = strnlen(ServerMessageText, sizeof ServerMessageText - 1);
            // A piece of text is added whole or not at all, with one byte kept for the zero: with
            // 2040 held, 7 more fit and 8 do not.
            if (held + length < sizeof ServerMessageText) {
                std::memcpy(ServerMessageText + held, reply.entry.name, length);
                ServerMessageText[held + length] = '\0';
            }
            break;
        }
        default:
            break;
    }
}

void ReceiveReplies(float dt, std::uint32_t gameTag, int rowsWanted) {
    timer += dt;
    for (;;) {
        // Takes all that has arrived. A whole reply restarts the timer before the limit is tested,
        // so a timer going from 9.99 to 10.01 fails the exchange only if no whole reply is
        // waiting.
        const int n = net_receive_rdm(connection, messageBuffer, HighScoreMessageSize);
        if (n == static_cast<int>(HighScoreMessageSize)) {
            timer = 0.0f;
            TakeReply(ReadHighScoreMessage(messageBuffer), gameTag, rowsWanted);
            continue;
        }
        if (n < 0 || n > static_cast<int>(HighScoreMessageSize) || timer > kTimeLimit) {
            // One failure, one line: nothing after it in this call may count.
            SetStatus("DONE");
            return Fail("net_receive_rdm() failed");
        }
        if (n == 0) return;
        // A short reply is dropped; the next one may still be whole.
    }
}

}  // namespace

void RequestOnlineSubmit() {
    OnlineResultsReady = 0;
    // In Start nothing has been opened yet, so there is nothing to end.
    if (state != Idle && state != Start) EndExchange();
    state = Start;
}

void UpdateHighScoreClient(float dt, std::uint32_t gameTag, std::uint32_t clientVersion,
                           std::uint32_t playerId, const HighScoreEntry& entry,
                           std::int32_t rowsWanted, std::uint8_t abort) {
    PollGivenUpLookups();
    // The table holds 60 rows, whatever a caller passes.
    rowsWanted = std::clamp<std::int32_t>(rowsWanted, 0, OnlineScoreRows);
    // The switch below then runs EndExchange in this same call.
    if (abort && state != Idle) state = Failed;
    switch (state) {
        case Idle:
            break;
        case Start:
            StartExchange();
            break;
        case LookingUpHost:
            PollLookup();
            break;
        case Connect:
            ConnectToServer();
            break;
        case WaitConnected:
            WaitForConnection(dt);
            break;
        case SendRequest:
            SendScore(gameTag, clientVersion, playerId, entry, rowsWanted);
            break;
        case ReceiveScores:
            ReceiveReplies(dt, gameTag, rowsWanted);
            break;
        // Done lasts until the next call, so its status text can be seen between the two.
        case Done:
        case Failed:
            EndExchange();
            break;
    }
}
