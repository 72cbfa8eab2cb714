// The high-score server: its table, its answer to a request taken as untrusted, its file,
// and its serving loop over reliable connections on loopback.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "exchange_support.h"
#include "tools/hiscore_server/server.h"

using namespace online_test;

namespace {

// Exercises the score table in three stages: directly through Submit and Answer, then through its
// file, then through a server that real UDP clients on loopback talk to. Small builders make
// entries and encoded requests, and replies and rows are turned back into plain values that can be
// compared whole. In the serving tests the server runs in the same thread as its clients and moves
// only when it is stepped, so waiting for something means stepping until it happens. Its clock is
// a number the tests hold still or set by hand, while the bound on each wait is real time.
HighScoreEntry Entry(std::uint32_t score, const char* name, std::uint32_t kills = 0) {
    HighScoreEntry entry{score, kills, {}};
    // strncpy fills the rest of the field with zeros but adds no terminator to a text as long as
    // the field, so names passed here must stay shorter than it.
    std::strncpy(entry.name, name, sizeof entry.name);
    return entry;
}

// The defaults make a request the table accepts, so a refusal test can spoil the game tag or the
// type alone and know which one was refused.
Bytes Request(std::uint32_t rowsWanted, const HighScoreEntry& entry, std::uint32_t player = kPlayer,
              std::uint32_t tag = GameTagQUAR, std::uint32_t type = MessageTypeSCOR) {
    HighScoreMessage request{};
    request.game_tag = tag;
    request.type = type;
    request.version = 290;
    // A request carries the number of rows wanted in the field that holds a row's place in the
    // replies.
    request.rank = rowsWanted;
    request.player_id = player;
    request.entry = entry;
    return Encode(request);
}

// Keeps the order of the replies, which the tests rely on: rows first, then the text, then the
// end. Each reply is read from a bare pointer, so it must hold a whole message.
std::vector<HighScoreMessage> Decode(const std::vector<WireMessage>& replies) {
    std::vector<HighScoreMessage> messages;
    for (const WireMessage& reply : replies) messages.push_back(ReadHighScoreMessage(reply.data()));
    return messages;
}

// Scores in the table's own order, so that one comparison checks the order and the number of rows
// together.
std::vector<std::uint32_t> Scores(const ServerScoreTable& table) {
    std::vector<std::uint32_t> scores;
    for (const ServerRow& row : table.rows()) scores.push_back(row.entry.score);
    return scores;
}

}  // namespace

// ---- The table.

TEST(ServerTable, RanksBestFirstWithEqualScoresBelowTheEarlierOnes) {
    ServerScoreTable table;
    EXPECT_EQ(table.Submit(1, Entry(500, "A")), 0);
    EXPECT_EQ(table.Submit(2, Entry(900, "B")), 0);
    // Submit returns the place counted from zero. B at 900 has pushed A down to 1, and an equal
    // 500 goes below A, so C lands at 2.
    EXPECT_EQ(table.Submit(3, Entry(500, "C")), 2);
    EXPECT_EQ(table.Submit(4, Entry(100, "D")), 3);
    EXPECT_EQ(Scores(table), (std::vector<std::uint32_t>{900, 500, 500, 100}));
    EXPECT_STREQ(table.rows()[1].entry.name, "A");
    EXPECT_STREQ(table.rows()[2].entry.name, "C");
}

TEST(ServerTable, KeepsTheBestSixtyAndEachEntryOnce) {
    ServerScoreTable table;
    // Rising scores put each new entry on top. From the 61st on, the lowest leaves each time, so
    // 70 submissions leave the scores 11 to 70.
    for (std::uint32_t score = 1; score <= 70; ++score) table.Submit(score, Entry(score, "P"));
    ASSERT_EQ(table.rows().size(), 60u);
    EXPECT_EQ(table.rows().front().entry.score, 70u);
    EXPECT_EQ(table.rows().back().entry.score, 11u);
    // The table already ends with an 11 at index 59. An equal score would go below it, to index
    // 60, which is past the last place.
    EXPECT_EQ(table.Submit(99, Entry(11, "LATE")), -1);  // below the 60 that scored as much
    // Starts as true so that the check below fails if Submit leaves the flag unwritten.
    bool inserted = true;
    // A repeat reports the place the entry already holds, here 0, while the flag says that nothing
    // was added. The place alone therefore doesn't tell a new entry from an old one.
    EXPECT_EQ(table.Submit(70, Entry(70, "P"), &inserted), 0);  // sent again: kept once
    EXPECT_FALSE(inserted);
    EXPECT_EQ(table.Submit(5, Entry(0, "NOBODY"), &inserted), -1);  // an empty place
    EXPECT_FALSE(inserted);
    EXPECT_EQ(table.rows().size(), 60u);
}

TEST(ServerTable, NamesFromOutsideAreBoundedAndPrintable) {
    struct Case {
        std::string raw;  // the 32 bytes as sent
        const char* kept;
    };
    // The lengths are given outright where a text holds a zero byte or has to be exact. A full
    // field of 32 keeps 31 characters and gives its last byte to the terminator; each control or
    // non-ASCII byte becomes one question mark; whatever follows the first zero is dropped.
    const Case cases[] = {
        {"ACE", "ACE"},
        {std::string(32, 'W'), "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"},
        {std::string("BELL\a\x1b[2J\xff", 10), "BELL??[2J?"},
        {std::string("AB\0HIDDEN", 9), "AB"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        char raw[32] = {};
        // Copies no terminator, so the case with 32 letters reaches CleanName as a field without
        // any zero in it.
        std::memcpy(raw, c.raw.data(), std::min<std::size_t>(c.raw.size(), 32));
        char name[32];
        // A filler other than zero makes any byte that CleanName fails to write show up in the
        // checks below.
        std::memset(name, 'x', sizeof name);
        CleanName(raw, name);
        EXPECT_STREQ(name, c.kept);
        // The whole tail must be zero, not just the byte after the text. For the 31 letters kept,
        // that is the last byte alone.
        for (std::size_t i = std::strlen(c.kept); i < 32; ++i) ASSERT_EQ(name[i], '\0');
    }
}

// ---- Answers.

TEST(ServerAnswer, RowsUpToTheWantedThenOneTextThenTheEnd) {
    struct Case {
        std::uint32_t wanted;
        std::size_t rows;
    };
    // The table holds 40 rows once the request's own entry is in, so 60, 1000 and the largest
    // 32-bit number all give 40. That last one would turn into -1 if it were taken as a signed
    // int.
    const Case cases[] = {{0, 0}, {5, 5}, {60, 40}, {1000, 40}, {0xFFFFFFFFu, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        // A new table for each case, because answering a request also adds its entry.
        ServerScoreTable table;
        for (std::uint32_t i = 0; i < 39; ++i) table.Submit(i, Entry(1000 + i, "OTHER"));
        // The others score 1000 to 1038. Nineteen of them beat 1019 and one equals it and came
        // earlier, so this entry takes index 20, which the text gives as rank 21.
        const Bytes request = Request(c.wanted, Entry(1019, "ME", 3));
        bool changed = false;
        const auto replies = Decode(table.Answer(request.data(), 60, &changed));
        EXPECT_TRUE(changed);
        // Two messages follow the rows, the text and the end, even when no rows were wanted.
        ASSERT_EQ(replies.size(), c.rows + 2);
        for (std::size_t i = 0; i < c.rows; ++i) {
            EXPECT_EQ(replies[i].game_tag, GameTagQUAR);
            EXPECT_EQ(replies[i].type, MessageTypeSCOR);
            EXPECT_EQ(replies[i].rank, i);
            // The table is read after the answer, so the rows sent must already include the entry
            // that came with the request.
            EXPECT_EQ(replies[i].entry.score, table.rows()[i].entry.score);
            EXPECT_EQ(replies[i].player_id, table.rows()[i].player_id);
        }
        EXPECT_EQ(replies[c.rows].type, MessageTypeMSG);
        EXPECT_STREQ(replies[c.rows].entry.name, "YOUR SCORE RANKS 21 OF 40");
        EXPECT_EQ(replies[c.rows + 1].type, MessageTypeEND);
        EXPECT_EQ(replies[c.rows + 1].game_tag, GameTagQUAR);
    }
}

TEST(ServerAnswer, TheTextTellsWhatBecameOfTheEntry) {
    ServerScoreTable table;
    // Sixty different players with equal scores: the rows differ by player, so none is dropped as
    // a repeat and the table is full.
    for (std::uint32_t i = 0; i < 60; ++i) table.Submit(i, Entry(1000, "FULL"));
    const struct {
        std::uint32_t score;
        const char* text;
    } cases[] = {{0, "60 SCORES ON THE SERVER"}, {999, "NOT IN THE TOP 60 THIS TIME"}};
    for (const auto& c : cases) {
        // No rows are wanted, which makes the text the first reply and the end the second.
        const Bytes request = Request(0, Entry(c.score, "ME"));
        // The flag is optional: a caller that doesn't need to know whether the table changed
        // passes null.
        const auto replies = Decode(table.Answer(request.data(), 60, nullptr));
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_STREQ(replies[0].entry.name, c.text);
    }
}

TEST(ServerAnswer, WhatIsNoRequestOfThisGameGetsNoAnswer) {
    const Bytes good = Request(60, Entry(10, "X"));
    const struct {
        const char* what;
        Bytes request;
        // The length told to Answer, kept apart from the buffer's real one so that a good request
        // can be passed off as 59 bytes or none.
        int size;
    } cases[] = {
        {"short", good, 59},
        {"long", Bytes(61, 0), 61},
        {"empty", good, 0},
        {"other game", Request(60, Entry(10, "X"), kPlayer, 0x4F544852u), 60},
        {"a closing reply", Request(60, Entry(10, "X"), kPlayer, GameTagQUAR, MessageTypeEND), 60},
        {"a text", Request(60, Entry(10, "X"), kPlayer, GameTagQUAR, MessageTypeMSG), 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerScoreTable table;
        // Starts as true, so a refusal has to clear it and not merely leave it alone.
        bool changed = true;
        EXPECT_TRUE(table.Answer(c.request.data(), c.size, &changed).empty());
        EXPECT_FALSE(changed);
        // The good entry inside the refused messages scores 10 and would fit an empty table, so an
        // empty table shows that the refusal comes before anything is stored.
        EXPECT_TRUE(table.rows().empty());
    }
}

// ---- The table's file.

class ServerFile : public ScratchDirTest {};

TEST_F(ServerFile, SavedAndLoadedAgain) {
    ServerScoreTable table;
    table.Submit(7, Entry(300, "THREE", 3));
    table.Submit(8, Entry(500, "FIVE", 5));
    ASSERT_TRUE(table.Save("table.dat"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"table.dat"});  // no temporary left
    ServerScoreTable again;
    std::string error;
    ASSERT_TRUE(again.Load("table.dat", &error)) << error;
    ASSERT_EQ(again.rows().size(), 2u);
    // Player 8 was submitted second but scored 500 against 300, so the saved order is best first.
    EXPECT_EQ(again.rows()[0].player_id, 8u);
    EXPECT_EQ(again.rows()[0].entry.kills, 5u);
    EXPECT_STREQ(again.rows()[1].entry.name, "THREE");
}

TEST_F(ServerFile, AMissingFileIsAnEmptyTable) {
    ServerScoreTable table;
    // A missing file counts as success, unlike a damaged one, and the error text may be null.
    EXPECT_TRUE(table.Load("none.dat", nullptr));
    EXPECT_TRUE(table.rows().empty());
}

TEST_F(ServerFile, DamagedFilesAreRefused) {
    ServerScoreTable good;
    good.Submit(1, Entry(10, "A"));
    ASSERT_TRUE(good.Save("good.dat"));
    const Bytes bytes = ReadBytes("good.dat");
    // A copy of the good file with one byte changed. Byte 0 belongs to the magic, and byte 4 is
    // the lowest byte of the row count, so the value written there becomes the count.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes changed = bytes;
        changed[at] = value;
        return changed;
    };
    const struct {
        const char* what;
        // The good file holds a single row. A count of 61 is one over the table's limit, a count
        // of 2 promises a row that isn't there, and five bytes end inside the count.
        Bytes file;
    } cases[] = {
        {"other magic", with(0, 'X')},
        {"too many rows", with(4, 61)},
        {"more rows than bytes", with(4, 2)},
        {"cut short", Bytes(bytes.begin(), bytes.end() - 1)},
        {"too short for a header", Bytes(bytes.begin(), bytes.begin() + 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("bad.dat", c.file);
        ServerScoreTable table;
        // A row put in beforehand shows that a failed load empties the table and keeps nothing of
        // what was there.
        table.Submit(1, Entry(10, "LEFT"));
        std::string error;
        EXPECT_FALSE(table.Load("bad.dat", &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(table.rows().empty());
    }
}

TEST_F(ServerFile, RowsFromTheFileAreCleanedAndOrdered) {
    // Four bytes of magic, then the row count, 2, as a 32-bit number with its lowest byte first.
    Bytes file = {'Q', 'H', 'S', '1', 2, 0, 0, 0};
    // Appends one row of 44 bytes: player, score and kills as 32-bit numbers with the lowest byte
    // first, then 32 bytes of name. A score of 20 becomes the bytes 20, 0, 0, 0.
    auto row = [&](std::uint32_t owner, std::uint32_t score, const std::string& name) {
        for (std::uint32_t word : {owner, score, 0u}) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(word >> 8 * i));
        }
        for (std::size_t i = 0; i < 32; ++i) file.push_back(i < name.size() ? name[i] : 0);
    };
    // The lower score comes first in the file, so the order checked below has to come from loading
    // and not from the file.
    row(1, 10, "LOW");
    row(2, 20, std::string(32, '\x07'));
    WriteBytes("table.dat", file);
    ServerScoreTable table;
    ASSERT_TRUE(table.Load("table.dat", nullptr));
    EXPECT_EQ(Scores(table), (std::vector<std::uint32_t>{20, 10}));
    // The name filled all 32 bytes with a control character and had no terminator. Loading keeps
    // 31 of them as question marks, which also lets the name be read as a C string here.
    EXPECT_EQ(std::string(table.rows()[0].entry.name), std::string(31, '?'));
}

// ---- Serving over reliable connections on loopback, server and clients in this process.

namespace {}  // namespace

// One server on a free port with its table file in the scratch folder. Clients live in the same
// thread, so a test has to keep stepping the server while it waits for anything to reach either
// side.
class Serving : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        // A port just freed can be taken by a test running beside this one before the server
        // binds it; the server then tries another.
        std::string error;
        // Each attempt takes a fresh port. If all five fail, the error of the last one is
        // reported.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = net_test::free_udp_port();
            ASSERT_NE(port_, 0);
            if (server_.Start(port_, &error)) return;
        }
        FAIL() << error;
    }
    // The server stops first, while the folder that its relative file name points into is still
    // there.
    void TearDown() override {
        server_.Stop();
        ScratchDirTest::TearDown();
    }

    // Steps the server (its clock at now_) until `done`; false when the bound ran out.
    template <typename Done>
    bool Serve(Done done) {
        // The bound is real time, while the server is told now_ at each step. However slow the
        // machine is, none of the server's own time limits can pass during a wait.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            // The step comes before the check, so the condition sees the result of at least one
            // step.
            server_.Step(now_);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // net_connect only begins the connection. The server has to be stepped until the client's poll
    // returns 1, and null is returned if either part fails.
    NetConn* Connect() {
        NetConn* conn = net_openconn(NET_DRIVER_UDP, nullptr);
        const std::string address = "127.0.0.1:" + std::to_string(port_);
        if (!conn || net_connect(conn, address.c_str()) != 0) return nullptr;
        return Serve([&] { return net_poll_connection(conn) == 1; }) ? conn : nullptr;
    }

    // Sends the request and takes replies until "END" or the bound.
    std::vector<HighScoreMessage> Ask(NetConn* conn, const Bytes& request) {
        std::vector<HighScoreMessage> replies;
        if (net_send_rdm(conn, request.data(), static_cast<int>(request.size())) != 0) return {};
        // The result is not looked at: when time runs out, the replies so far are returned, so
        // callers check the count or the type of the last one.
        Serve([&] {
            std::uint8_t buffer[HighScoreMessageSize];
            // Takes everything that is waiting before the next step of the server. The loop ends
            // as soon as a receive doesn't give a whole message of 60 bytes.
            while (net_receive_rdm(conn, buffer, sizeof buffer) == 60) {
                replies.push_back(ReadHighScoreMessage(buffer));
            }
            return !replies.empty() && replies.back().type == MessageTypeEND;
        });
        return replies;
    }

    // Declared before the server, which is constructed with it; members are built in the order
    // they are declared.
    ServerScoreTable table_;
    HighScoreServer server_{table_, "table.dat"};
    int port_ = 0;
    // The server's clock in milliseconds. It stands still unless a test moves it.
    std::uint32_t now_ = 1000;
};

TEST_F(Serving, SendsAFullTableThroughTheWindowAndClosesOnceTheClientHasIt) {
    // Of the scores 100 to 169 the best sixty stay, 110 to 169. The client's 150 goes below
    // nineteen higher ones and the earlier 150, to index 20, and pushes out the 110.
    for (std::uint32_t i = 0; i < 70; ++i) table_.Submit(i, Entry(100 + i, "OTHER"));
    NetConn* client = Connect();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(Serve([&] { return server_.ClientCount() == 1; }));
    const auto replies = Ask(client, Request(60, Entry(150, "ME")));
    // Sixty rows, the text and the end.
    ASSERT_EQ(replies.size(), 62u);
    for (std::uint32_t i = 0; i < 60; ++i) EXPECT_EQ(replies[i].rank, i);
    EXPECT_EQ(replies[20].player_id, kPlayer);
    EXPECT_STREQ(replies[60].entry.name, "YOUR SCORE RANKS 21 OF 60");
    EXPECT_TRUE(Serve([&] { return server_.ClientCount() == 0; }));
    ServerScoreTable saved;
    // The test never saves the table itself, so what is read here was written by the server after
    // the request changed its table.
    ASSERT_TRUE(saved.Load("table.dat", nullptr));
    EXPECT_EQ(saved.rows().size(), 60u);
    EXPECT_EQ(saved.rows()[20].player_id, kPlayer);
    net_closeconn(client);
}

TEST_F(Serving, WhatIsNoRequestEndsTheConnectionUnanswered) {
    const struct {
        const char* what;
        Bytes request;
    } cases[] = {
        {"too long", Bytes(61, 0x52)},
        {"too short", Bytes(20, 0x52)},
        {"other game", Request(60, Entry(10, "X"), kPlayer, 0x4F544852u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetConn* client = Connect();
        ASSERT_NE(client, nullptr);
        // The cases share one server, so a count of one also needs the client of the case before
        // to be gone.
        ASSERT_TRUE(Serve([&] { return server_.ClientCount() == 1; }));
        ASSERT_EQ(net_send_rdm(client, c.request.data(), static_cast<int>(c.request.size())), 0);
        EXPECT_TRUE(Serve([&] { return server_.ClientCount() == 0; }));
        std::uint8_t buffer[64];
        // Zero means that nothing is waiting: the connection ended without a text or an end being
        // sent. The buffer is larger than a reply, so any reply would have fitted.
        EXPECT_EQ(net_receive_rdm(client, buffer, sizeof buffer), 0);
        net_closeconn(client);
    }
    EXPECT_TRUE(table_.rows().empty());
    // The table never changed, so the server had no reason to write its file.
    EXPECT_FALSE(std::filesystem::exists("table.dat"));
}

TEST_F(Serving, AClientKeepsItsPlaceOnlyAsLongAsItsTurnAllows) {
    struct Case {
        const char* what;
        bool sendsRequest;
        std::uint32_t keptMs;
    };
    const Case cases[] = {
        {"says nothing", false, HighScoreServer::kRequestWaitMs},
        {"asks and never takes its answer", true, HighScoreServer::kClientLifetimeMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetConn* client = Connect();
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(Serve([&] { return server_.ClientCount() == 1; }));
        // The clock hasn't moved since the connection was accepted, so this is the moment its time
        // is counted from.
        const std::uint32_t accepted = now_;
        if (c.sendsRequest) {
            const Bytes request = Request(60, Entry(10, "X"));
            ASSERT_EQ(net_send_rdm(client, request.data(), 60), 0);
            // Waits until the request has reached the table before moving the clock; otherwise the
            // shorter wait for a request would apply and not the lifetime.
            ASSERT_TRUE(Serve([&] { return table_.rows().size() == 1; }));
        }
        // At exactly the limit the client still has its place, and one millisecond later it has
        // lost it.
        now_ = accepted + c.keptMs;
        server_.Step(now_);
        EXPECT_EQ(server_.ClientCount(), 1);
        now_ += 1;
        server_.Step(now_);
        EXPECT_EQ(server_.ClientCount(), 0);
        net_closeconn(client);
    }
}

constexpr std::uint32_t kFloodAddress = 0x7F000002u;  // 127.0.0.2; the good client is 127.0.0.1

TEST_F(Serving, AFloodFromOneAddressHoldsAFewPlacesAndTheGoodClientIsServed) {
    // One address with 64 source ports, so the limit for each address is what holds it back, not a
    // lack of senders.
    net_test::ConnectFlood flood(port_, kFloodAddress, 1, 64);
    ASSERT_EQ(flood.sockets(), 64);
    int most = 0;
    auto step = [&] {
        flood.Send(20);
        server_.Step(now_);
        // Keeps the highest count seen after a step, since a brief excess would be gone by the end
        // of the test.
        most = std::max(most, server_.ClientCount());
    };
    for (int i = 0; i < 50; ++i) step();  // 1,000 requests before the good client comes
    NetConn* client = net_openconn(NET_DRIVER_UDP, nullptr);
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    ASSERT_EQ(net_connect(client, address.c_str()), 0);
    // The flood goes on while the good client connects and again while it is served, so its
    // requests compete with the good one throughout.
    ASSERT_TRUE(Serve([&] {
        step();
        return net_poll_connection(client) == 1;
    }));
    const Bytes request = Request(60, Entry(10, "GOOD"));
    ASSERT_EQ(net_send_rdm(client, request.data(), 60), 0);
    bool ended = false;
    EXPECT_TRUE(Serve([&] {
        step();
        std::uint8_t buffer[HighScoreMessageSize];
        while (net_receive_rdm(client, buffer, sizeof buffer) == 60) {
            ended = ReadHighScoreMessage(buffer).type == MessageTypeEND;
        }
        return ended;
    }));
    // The flood's address may fill its share of places, and the one more is the good client.
    EXPECT_LE(most, HighScoreServer::kMaxClientsPerAddress + 1);
    net_closeconn(client);
}

TEST_F(Serving, AFullServerLeavesRequestsUnansweredUntilAPlaceFrees) {
    // The division must come out even: with a remainder, these addresses couldn't fill every place
    // and the wait for a full server below would fail.
    constexpr int addresses = HighScoreServer::kMaxClients / HighScoreServer::kMaxClientsPerAddress;
    // One source port more than an address may hold places for, so the limit for each address is
    // met while the server fills up.
    net_test::ConnectFlood flood(port_, kFloodAddress, addresses,
                                 HighScoreServer::kMaxClientsPerAddress + 1);
    ASSERT_EQ(flood.sockets(), addresses * (HighScoreServer::kMaxClientsPerAddress + 1));
    // Every source port sends once, a few at a time so the server's socket holds them all:
    // the places are taken, a few from each address.
    for (int sent = 0; sent < flood.sockets(); sent += 16) {
        flood.Send(16);
        server_.Step(now_);
    }
    ASSERT_TRUE(Serve([&] { return server_.ClientCount() == HighScoreServer::kMaxClients; }));

    NetConn* client = net_openconn(NET_DRIVER_UDP, nullptr);
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    ASSERT_EQ(net_connect(client, address.c_str()), 0);
    const std::uint32_t full = now_;
    // The request, and the repeats it sends every resend interval, get no answer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    // Real time passes here but now_ stays put, so none of the silent clients can run out of time
    // and free a place.
    while (std::chrono::steady_clock::now() < until) {
        server_.Step(now_);
        ASSERT_EQ(net_poll_connection(client), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(server_.ClientCount(), HighScoreServer::kMaxClients);

    // The silent clients' time runs out; the next repeat comes in and is served.
    now_ = full + HighScoreServer::kRequestWaitMs + 1;
    ASSERT_TRUE(Serve([&] { return net_poll_connection(client) == 1; }));
    const auto replies = Ask(client, Request(60, Entry(10, "GOOD")));
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().type, MessageTypeEND);
    net_closeconn(client);
}

TEST_F(Serving, OneAddressGetsAFewPlacesAndTheNextWhenOneFrees) {
    std::vector<NetConn*> clients;
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    for (int i = 0; i < HighScoreServer::kMaxClientsPerAddress + 1; ++i) {
        NetConn* conn = net_openconn(NET_DRIVER_UDP, nullptr);
        ASSERT_NE(conn, nullptr);
        ASSERT_EQ(net_connect(conn, address.c_str()), 0);
        clients.push_back(conn);
        // Waiting after each client makes them take places in the order they were opened, so the
        // last one is known to be the one left out. For it the count stays at the limit.
        ASSERT_TRUE(Serve([&] {
            return server_.ClientCount() ==
                   std::min<int>(i + 1, HighScoreServer::kMaxClientsPerAddress);
        }));
    }
    auto connected = [&] {
        return static_cast<int>(std::count_if(clients.begin(), clients.end(), [](NetConn* c) {
            return net_poll_connection(c) == 1;
        }));
    };
    // The server counts a client before that client has seen the answer, so the clients' own side
    // is awaited as well.
    ASSERT_TRUE(Serve([&] { return connected() == HighScoreServer::kMaxClientsPerAddress; }));
    NetConn* last = clients.back();
    EXPECT_EQ(net_poll_connection(last), 0);

    // The first is served and leaves; its place goes to the one that waited.
    const auto replies = Ask(clients.front(), Request(60, Entry(10, "FIRST")));
    ASSERT_FALSE(replies.empty());
    EXPECT_TRUE(Serve([&] { return net_poll_connection(last) == 1; }));
    EXPECT_EQ(Ask(last, Request(60, Entry(20, "LAST"))).back().type, MessageTypeEND);
    for (NetConn* conn : clients) net_closeconn(conn);
}

// ---- Starting.

class Starting : public ScratchDirTest {};

TEST_F(Starting, AServerThatCannotStartLeavesTheLibraryDown) {
    const int port = net_test::free_udp_port();
    ASSERT_NE(port, 0);
    // Another socket holds the port.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The address stays zero, which binds the port on every local interface.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    const struct {
        // Serves both as the trace label and as the exact error text expected.
        const char* what;
        // An int, so that 70000 reaches the range check; cut to 16 bits it would be 4464, a valid
        // port.
        int port;
        const char* config;
    } cases[] = {
        {"the port cannot be bound", port, ""},
        {"the UDP driver did not start", port, "[internet]\ndisable=1\n"},
        {"the port must lie between 1 and 65535", 70000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so the setting that disables the driver doesn't carry over
        // to the next one. In that case the port is held too, yet the error names the driver, so
        // the driver is checked before the bind.
        WriteBytes("net.cfg", Bytes(c.config, c.config + std::strlen(c.config)));
        // This is a global that outlives the server, so its value is put back after each case.
        const std::int32_t disabled = udp_disabled;
        ServerScoreTable table;
        HighScoreServer server(table, "");
        std::string error;
        EXPECT_FALSE(server.Start(c.port, &error));
        EXPECT_EQ(error, c.what);
        udp_disabled = disabled;
        EXPECT_EQ(net_shutdown(), 1);  // down already
    }
    ::close(holder);
}
