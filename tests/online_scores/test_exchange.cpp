// The exchange's state machine against a scripted server: the road of one submission, the
// replies it takes and drops, its time limits on frame time, each failure's line in
// "net.log", and a new submit abandoning a running exchange.

#include <future>
#include <memory>

#include "exchange_support.h"
#include "fake_connections.h"

using namespace online_test;

namespace {

// Every test gets its own fixture, and so a scripted server with default answers and empty
// records. The tests see the state only from outside: by the status text, the table, the ticker,
// "net.log" and what the server was asked.
class Exchange : public ExchangeTest {
  protected:
    // Submits and steps until the request has gone and the replies are awaited.
    void ReachReceiving() {
        RequestOnlineSubmit();
        // A failed ASSERT in this helper leaves only the helper, not the test that called it; the
        // checks that follow in the test then fail as well.
        ASSERT_TRUE(StepUntilStatus("SENDING HIGH SCORE"));
        // The status is shown one call ahead of the work it names, so it takes this further step
        // to send the request.
        Step();
        ASSERT_STREQ(OnlineStatusText, "RECEIVING SCORES");
    }

    // Steps until the exchange has ended (a blank status), within a bound of calls.
    void StepUntilEnded(float dt = 0.0f) {
        for (int i = 0; i < 1000 && OnlineStatusText[0] != '\0'; ++i) Step(dt);
        ASSERT_STREQ(OnlineStatusText, "");
    }

    // Adds behind whatever still waits; the driver's receive takes from the front, so the order
    // given here is the order of arrival.
    void Queue(std::initializer_list<Bytes> replies) {
        for (const Bytes& reply : replies) server_.replies.push_back(reply);
    }

    // As a member it puts its driver functions in place when the fixture is built and gives the
    // real ones back when the fixture is destroyed, so they hold through SetUp and TearDown.
    FakeConnections server_;
};

// Reads a 32-bit word stored low byte first: 22 01 00 00 (hex) gives 0x122, which is 290. The top
// byte is widened before its shift because a value from 0x80 up would not fit a signed int. The
// caller must see to it that four bytes exist from "at" on.
std::uint32_t Word(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

TEST_F(Exchange, AFullExchangeFillsTheTableAndTheTickerAndHandsThemOver) {
    // Fills all but the closing zero, so the check for zeros further down can pass only if the
    // exchange has cleared the whole ticker.
    std::memset(ServerMessageText, 'x', sizeof ServerMessageText - 1);
    RequestOnlineSubmit();
    Step();
    EXPECT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    EXPECT_TRUE(LibraryUp());
    ASSERT_TRUE(StepUntilStatus("CONNECTING TO HIGH SCORE SERVER"));
    // This step makes the connect and the next one polls it; the scripted poll answers 1 at once,
    // so a single poll is enough.
    Step();
    EXPECT_EQ(server_.connected_to, "127.0.0.1");  // no port: the library's default one
    Step();
    EXPECT_STREQ(OnlineStatusText, "SENDING HIGH SCORE");
    Step();
    EXPECT_STREQ(OnlineStatusText, "RECEIVING SCORES");
    for (char c : ServerMessageText) ASSERT_EQ(c, '\0');  // emptied once the request went

    // One step takes replies until none waits, so all five are handled in the same call and no
    // "PACKET" status is seen between "RECEIVING SCORES" and "DONE".
    Queue({Row(0, 900, "FIRST"), Row(1, 800, "SECOND"), Row(2, 700, "THIRD"), Text("WELCOME BACK"),
           End()});
    Step();
    EXPECT_STREQ(OnlineStatusText, "DONE");
    EXPECT_EQ(OnlineResultsReady, 1);
    const char* names[] = {"FIRST", "SECOND", "THIRD"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(OnlineScoreTable[row].rank, static_cast<std::uint32_t>(row));
        EXPECT_EQ(OnlineScoreTable[row].player_id, 1000u + row);
        EXPECT_EQ(OnlineScoreTable[row].entry.score, 900u - 100 * row);
        EXPECT_STREQ(OnlineScoreTable[row].entry.name, names[row]);
    }
    // Only rows that a reply names are written; the fourth still has the zero tag it started with.
    EXPECT_EQ(OnlineScoreTable[3].game_tag, 0u);
    EXPECT_STREQ(ServerMessageText, "WELCOME BACK");
    // The results are handed over while the connection is still open; closing it is left to the
    // next call.
    EXPECT_EQ(server_.closed, 0);

    Step();  // the end step
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_EQ(server_.open(), 0);
    EXPECT_FALSE(LibraryUp());
    EXPECT_EQ(OnlineResultsReady, 1);  // left for the game
    EXPECT_STREQ(ServerMessageText, "WELCOME BACK");
    EXPECT_FALSE(std::filesystem::exists("net.log"));
    Step();
    EXPECT_EQ(server_.opened, 1);  // idle: nothing more
}

TEST_F(Exchange, TheRequestCarriesTheGivenEntryByteForByte) {
    for (const std::uint32_t index : {0u, 7u, 59u}) {
        SCOPED_TRACE(index);
        // Score and kills differ in every round, so two fields that changed places would be
        // noticed.
        entry_ = {5000 - index, index, {}};
        std::snprintf(entry_.name, 32, "PLAYER%u", index);
        // Fills the whole name field and leaves no terminator; a copy made as a string would read
        // past it or alter its last byte.
        if (index == 7) std::memset(entry_.name, 'Z', 32);  // as it stands, even without its zero
        // The server keeps every request it was sent; without this, sent[0] would still be the one
        // from the round before.
        server_.sent.clear();
        ReachReceiving();
        ASSERT_EQ(server_.sent.size(), 1u);
        const Bytes& request = server_.sent[0];
        // Seven 32-bit words take 28 bytes and the name field takes 32, which makes 60.
        ASSERT_EQ(request.size(), 60u);
        // Each tag is a 32-bit word stored low byte first, so its letters lie in the packet in
        // reverse order.
        const Bytes tags = {0x52, 0x41, 0x55, 0x51, 0x52, 0x4F, 0x43, 0x53};  // QUAR, SCOR
        EXPECT_EQ(Bytes(request.begin(), request.begin() + 8), tags);
        EXPECT_EQ(Word(request, 8), 290u);
        EXPECT_EQ(Word(request, 12), 60u);
        EXPECT_EQ(Word(request, 16), kPlayer);
        EXPECT_EQ(Word(request, 20), 5000u - index);
        EXPECT_EQ(Word(request, 24), static_cast<std::uint32_t>(index));
        // Compares all 32 bytes, including those after the name's zero, which must go out as they
        // are in the entry.
        EXPECT_EQ(std::memcmp(request.data() + 28, entry_.name, 32), 0);
        RequestOnlineSubmit();  // abandons this one
    }
}

TEST_F(Exchange, EachRowStoredCountsInTheStatus) {
    ReachReceiving();
    // The reply counts its row from 0 and the status counts rows stored, so row 0 shows "PACKET1".
    for (int row = 1; row <= 3; ++row) {
        Queue({Row(row - 1, 100, "ROW")});
        Step();
        EXPECT_EQ(OnlineStatusText, "PACKET" + std::to_string(row));
    }
    Step();
    EXPECT_STREQ(OnlineStatusText, "PACKET3");  // waiting keeps it
}

struct RowsCase {
    // Signed, because a caller may pass a negative number; it then counts as zero rows.
    std::int32_t wanted;  // as the caller passes it
    int sent;
    // How many rows from the top of the table must hold new data; the rest must keep what they
    // had.
    int stored;
};

class RowsWanted : public Exchange, public testing::WithParamInterface<RowsCase> {};

TEST_P(RowsWanted, RowsBeyondTheWantedAreDroppedAndRowsNotReachedKeepEarlierOnes) {
    const RowsCase c = GetParam();
    for (int row = 0; row < OnlineScoreRows; ++row) {
        // The highest rank sent in these cases is 60, so 7777 marks a row that no reply has
        // touched.
        OnlineScoreTable[row].rank = 7777;  // what an earlier exchange left
    }
    RequestOnlineSubmit();
    // ReachReceiving cannot serve here because its steps do not pass the case's row count. The
    // pause gives the worker that looks up the host time to answer.
    for (int i = 0; i < 1000 && std::strcmp(OnlineStatusText, "RECEIVING SCORES") != 0; ++i) {
        Step(0.0f, c.wanted);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_STREQ(OnlineStatusText, "RECEIVING SCORES");
    ASSERT_EQ(server_.sent.size(), 1u);
    // The request carries the limited number, not the caller's: -4 goes out as 0 and 1000 as
    // OnlineScoreRows.
    EXPECT_EQ(Word(server_.sent[0], 12),
              static_cast<std::uint32_t>(std::clamp(c.wanted, 0, OnlineScoreRows)));
    for (int row = 0; row < c.sent; ++row) server_.replies.push_back(Row(row, 10, "R"));
    server_.replies.push_back(End());
    Step(0.0f, c.wanted);
    EXPECT_EQ(OnlineResultsReady, 1);
    for (int row = 0; row < OnlineScoreRows; ++row) {
        SCOPED_TRACE(row);
        // With 5 wanted and 7 sent, rows 0 to 4 get their new ranks, while rows 5 and 6 arrive but
        // are dropped and stay at 7777.
        EXPECT_EQ(OnlineScoreTable[row].rank,
                  row < c.stored ? static_cast<std::uint32_t>(row) : 7777u);
    }
}

// The cases cover one row more than the table holds, fewer rows than wanted, more than wanted, and
// counts of zero, below zero and far above the table. The closing reply must hand over the results
// in each, even where no row is stored.
INSTANTIATE_TEST_SUITE_P(Cases, RowsWanted,
                         testing::Values(RowsCase{60, 61, 60}, RowsCase{60, 10, 10},
                                         RowsCase{5, 7, 5}, RowsCase{0, 3, 0}, RowsCase{-4, 3, 0},
                                         RowsCase{1000, 61, 60}));

TEST_F(Exchange, SixtyOneRowsLeaveTheStatusAtSixty) {
    ReachReceiving();
    // No closing reply follows, since "DONE" would replace the count. The last row is neither
    // stored nor counted, and nothing is written behind row 59.
    for (int row = 0; row < 61; ++row) server_.replies.push_back(Row(row, 10, "R"));
    Step();
    EXPECT_STREQ(OnlineStatusText, "PACKET60");
    EXPECT_EQ(OnlineScoreTable[59].rank, 59u);
}

TEST_F(Exchange, RepliesOfAnotherGameAreIgnoredButKeepTheReceiveLimitAway) {
    ReachReceiving();
    Step(6.0f);
    // Even the closing reply is passed over when its tag is another game's; otherwise the exchange
    // would end here.
    Queue({Row(0, 999, "OTHER", 0x4F544852u), End(0x4F544852u), Text("NOT OURS", 0x4F544852u)});
    Step(6.0f);  // 12 s since the request, but a whole reply came
    EXPECT_STREQ(OnlineStatusText, "RECEIVING SCORES");
    EXPECT_EQ(OnlineScoreTable[0].game_tag, 0u);
    EXPECT_EQ(OnlineResultsReady, 0);
    EXPECT_STREQ(ServerMessageText, "");
    // 9 s is within the limit only because the foreign replies started it afresh; counted from the
    // request it would be 21 s.
    Step(9.0f);
    EXPECT_STREQ(OnlineStatusText, "RECEIVING SCORES");
    Step(2.0f);  // 11 s since the last whole reply
    // A receive that times out also shows "DONE" for a frame, so that text alone does not mean
    // success.
    EXPECT_STREQ(OnlineStatusText, "DONE");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"net_receive_rdm() failed"});
}

TEST_F(Exchange, AShortReplyIsDroppedAndTheNextOneTakenInTheSameCall) {
    ReachReceiving();
    Bytes shortReply = Row(0, 500, "SHORT");
    // Cut off, the reply still starts like a proper row, so only its length can give it away.
    shortReply.resize(40);
    Queue({shortReply, Row(0, 400, "WHOLE"), End()});
    Step();
    EXPECT_STREQ(OnlineStatusText, "DONE");
    // Both replies name row 0, so the name tells which of them was stored.
    EXPECT_STREQ(OnlineScoreTable[0].entry.name, "WHOLE");
    EXPECT_EQ(OnlineScoreTable[1].game_tag, 0u);
    EXPECT_FALSE(std::filesystem::exists("net.log"));
}

TEST_F(Exchange, RepliesAfterTheClosingOneInTheSameCallStillCount) {
    ReachReceiving();
    // The closing reply does not stop the loop that empties the queue. The row behind it is
    // stored, and its "PACKET2" replaces "DONE" on the screen.
    Queue({Row(0, 500, "A"), End(), Row(1, 400, "B"), Text("LATE")});
    Step();
    EXPECT_EQ(OnlineResultsReady, 1);
    EXPECT_STREQ(OnlineStatusText, "PACKET2");
    EXPECT_STREQ(OnlineScoreTable[1].entry.name, "B");
    EXPECT_STREQ(ServerMessageText, "LATE");
    // The end was settled by the closing reply, not by the status text, so this step ends the
    // exchange although "PACKET2" was showing.
    Step();
    EXPECT_STREQ(OnlineStatusText, "");  // ended all the same
    EXPECT_FALSE(LibraryUp());
}

TEST_F(Exchange, AReplyTooLongFailsTheExchangeAfterOneFrameOfDone) {
    ReachReceiving();
    // The driver answers -1 for the 61-byte reply and leaves it at the front of the queue, so the
    // closing reply behind it is never reached.
    Queue({Row(0, 500, "KEPT"), Bytes(61, 0x41), End()});
    Step();
    EXPECT_STREQ(OnlineStatusText, "DONE");
    // Success is told by this flag; the status reads the same as after a complete exchange.
    EXPECT_EQ(OnlineResultsReady, 0);
    EXPECT_STREQ(OnlineScoreTable[0].entry.name, "KEPT");  // rows before the failure stay
    EXPECT_EQ(LogLines(), std::vector<std::string>{"net_receive_rdm() failed"});
    Step();
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_EQ(server_.open(), 0);
    EXPECT_FALSE(LibraryUp());
    // The overlong reply still waits, but the end step receives nothing more and so logs no second
    // failure.
    EXPECT_EQ(LogLines().size(), 1u);
}

// A receive that has run out of time fails once: a closing reply behind a short one in that
// same call neither counts nor logs a second line.
TEST_F(Exchange, NothingCountsAfterTheReceiveFailedInTheSameCall) {
    ReachReceiving();
    Bytes shortReply(30, 0x51);
    Queue({shortReply, shortReply, End()});
    // A short reply does not restart the limit as a whole one would, so after 10.5 s the receive
    // has expired even though replies are waiting.
    Step(10.5f);
    EXPECT_STREQ(OnlineStatusText, "DONE");
    EXPECT_EQ(OnlineResultsReady, 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"net_receive_rdm() failed"});
    Step();
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_EQ(OnlineResultsReady, 0);
}

struct TickerCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from case to case.
    const char* what;
    std::size_t held;  // characters already in the ticker
    std::string text;  // the reply's 32-byte field; 32 characters leave no zero
    // The ticker's length once the text has been handled; equal to "held" when nothing was added.
    std::size_t after;
};

// GoogleTest finds this by the parameter's type when it prints a case, so it must stay in the same
// namespace as the struct. Without it a failure would show the struct's raw bytes.
void PrintTo(const TickerCase& c, std::ostream* out) {
    *out << c.what;
}

class Ticker : public Exchange, public testing::WithParamInterface<TickerCase> {};

TEST_P(Ticker, TextsAreAppendedWhileTheTickerStaysUnder2048Bytes) {
    const TickerCase c = GetParam();
    ReachReceiving();
    const std::string held(c.held, 'h');
    // Fills the ticker through ordinary replies of up to 8 characters: 2040 takes 255 of them, and
    // 100 takes twelve and a last one of 4.
    for (std::size_t sent = 0; sent < c.held; sent += 8) {
        server_.replies.push_back(Text(held.substr(sent, std::min<std::size_t>(8, c.held - sent))));
    }
    server_.replies.push_back(Text(c.text));
    Step();
    // A text without a zero makes find answer npos, which the minimum turns into the field's 32
    // bytes; "AB", a zero and "CD" gives 2.
    const std::size_t textLength = std::min<std::size_t>(c.text.find('\0'), 32);
    EXPECT_EQ(std::strlen(ServerMessageText), c.after);
    // A text goes in whole or not at all, so a length that has not grown means the ticker must be
    // exactly what it was.
    const std::string expected = c.after > c.held ? held + c.text.substr(0, textLength) : held;
    EXPECT_EQ(std::string(ServerMessageText), expected);
    EXPECT_EQ(ServerMessageText[sizeof ServerMessageText - 1], '\0');
}

// At 2040 characters, 8 more would make 2048 and leave no room for the zero, so they are dropped;
// 7 more make 2047 and just fit. The text with a zero inside is built with its length, or the
// string would end at "AB".
INSTANTIATE_TEST_SUITE_P(
    Cases, Ticker,
    testing::Values(TickerCase{"EightDroppedAt2040", 2040, "ABCDEFGH", 2040},
                    TickerCase{"SevenAppendedAt2040", 2040, "ABCDEFG", 2047},
                    TickerCase{"ThirtyTwoLettersWithoutAZero", 0, std::string(32, 'L'), 32},
                    TickerCase{"UpToTheFirstZero", 16, std::string("AB\0CD", 5), 18},
                    TickerCase{"AnEmptyText", 100, "", 100}),
    [](const testing::TestParamInfo<TickerCase>& info) { return std::string(info.param.what); });

TEST_F(Exchange, AFloodOfTextsNeverOverrunsTheTicker) {
    ReachReceiving();
    for (int i = 0; i < 100; ++i) server_.replies.push_back(Text(std::string(32, 'F')));
    server_.replies.push_back(Text("TAIL"));  // still fits after the 63 long ones
    Step();
    // 63 texts of 32 make 2016 characters, and a 64th would make 2048, so it and the rest are
    // dropped. A dropped text does not shut the ticker: "TAIL" brings it to 2020.
    EXPECT_EQ(std::string(ServerMessageText), std::string(63 * 32, 'F') + "TAIL");
}

// ---- Time limits, on frame time.

enum class Waiting { ForTheConnection, ForReplies };

// Runs the same checks on both waits, since each has its own timer start, status and line in the
// log.
class TimeLimit : public Exchange, public testing::WithParamInterface<Waiting> {
  protected:
    void Reach() {
        if (GetParam() == Waiting::ForReplies) return ReachReceiving();
        // Keeps the connect pending for good, so that only the time limit can end the wait.
        server_.poll_result = 0;
        RequestOnlineSubmit();
        ASSERT_TRUE(StepUntilStatus("CONNECTING TO HIGH SCORE SERVER"));
        // Were these 5 s counted, the tests' first 10 s would already be too much and they would
        // fail.
        Step(5.0f);  // the connect: the timer starts after it
    }
    const char* status() const {
        return GetParam() == Waiting::ForReplies ? "RECEIVING SCORES"
                                                 : "CONNECTING TO HIGH SCORE SERVER";
    }
    const char* failure() const {
        return GetParam() == Waiting::ForReplies ? "net_receive_rdm() failed"
                                                 : "net_poll_connection() - connection failed";
    }
};

TEST_P(TimeLimit, TenSecondsOfFrameTimeAreAllowedAndNoMore) {
    Reach();
    // 0.5 has an exact binary form, so the sum is 10.0 without rounding. The limit must be passed,
    // not just reached: the 0.25 below makes it 10.25.
    for (int i = 0; i < 20; ++i) Step(0.5f);  // exactly 10.0 s
    EXPECT_STREQ(OnlineStatusText, status());
    EXPECT_FALSE(std::filesystem::exists("net.log"));
    Step(0.25f);
    EXPECT_EQ(LogLines(), std::vector<std::string>{failure()});
    Step();
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_EQ(server_.open(), 0);
    EXPECT_FALSE(LibraryUp());
}

TEST_P(TimeLimit, PausedTimeStandsStill) {
    Reach();
    Step(9.5f);
    // So many calls without frame time would use up a limit that counted calls.
    for (int i = 0; i < 20000; ++i) Step(0.0f);
    EXPECT_STREQ(OnlineStatusText, status());
    EXPECT_FALSE(std::filesystem::exists("net.log"));
    // 9.5 s from before the pause and 0.75 s now make 10.25 s; the pause has neither added time
    // nor started the count again.
    Step(0.75f);
    EXPECT_EQ(LogLines(), std::vector<std::string>{failure()});
}

INSTANTIATE_TEST_SUITE_P(States, TimeLimit,
                         testing::Values(Waiting::ForTheConnection, Waiting::ForReplies),
                         [](const testing::TestParamInfo<Waiting>& info) {
                             return info.param == Waiting::ForReplies ? "ReceiveScores"
                                                                      : "WaitConnected";
                         });

// ---- Failures: one line each in "net.log", then the end step.

struct FailureCase {
    const char* what;
    // A plain function pointer, so the lambdas given here can capture nothing and reach the
    // scripted server only through the argument.
    void (*arrange)(FakeConnections& server);
    const char* line;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

class Failure : public Exchange, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, LogsItsOneLineAndEndsTheExchange) {
    // Runs before the submit, because some cases change "net.cfg", the thread start or the
    // resolver, which the exchange uses in its first steps.
    GetParam().arrange(server_);
    // Shows that a failure is added to the log and does not replace what it held.
    WriteText("net.log", "earlier line\n");
    // A value that must survive, since a failure before any row arrives may not touch the table.
    for (int i = 0; i < OnlineScoreRows; ++i) OnlineScoreTable[i].rank = 4242;
    RequestOnlineSubmit();
    // Two lines are the earlier one and the failure's, so the loop stops in the very step that
    // logged it. The pauses let the lookup's worker finish.
    for (int i = 0; i < 10000 && LogLines().size() < 2; ++i) {
        Step();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Step();  // the end step
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"earlier line", GetParam().line}));
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_EQ(OnlineResultsReady, 0);
    EXPECT_FALSE(LibraryUp());
    EXPECT_EQ(server_.open(), 0);
    EXPECT_EQ(OnlineScoreTable[0].rank, 4242u);
    // Further idle calls must neither try again nor log the failure a second time.
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_EQ(LogLines().size(), 2u);
}

// The cases follow the road of an exchange, from starting the drivers to receiving. The first
// three fail before a connection is opened, so they are arranged outside the scripted server. The
// overlong reply can be queued ahead because nothing is received until the request has gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failure,
    testing::Values(
        FailureCase{"DriverDisabled",
                    [](FakeConnections&) { WriteText("net.cfg", "[internet]\ndisable=1\n"); },
                    "net_initdrivers() failed"},
        FailureCase{"NoLookup",
                    [](FakeConnections&) {
                        udp_start_thread = [](void (*)(void*), void*) { return false; };
                    },
                    "net_prepareaddress() failed"},
        FailureCase{"UnknownHost",
                    [](FakeConnections&) {
                        winsock::SetResolver(
                            [](const char*, in_addr*) { return winsock::WSAHOST_NOT_FOUND; });
                    },
                    "net_poll_prepareaddress() failed"},
        FailureCase{"NoConnection", [](FakeConnections& s) { s.open_result = 1; },
                    "net_openconn() failed"},
        FailureCase{"ConnectRefused", [](FakeConnections& s) { s.connect_result = 1; },
                    "net_connect() failed"},
        FailureCase{"ConnectFailed", [](FakeConnections& s) { s.poll_result = -1; },
                    "net_poll_connection() - connection failed"},
        FailureCase{"RequestRefused", [](FakeConnections& s) { s.send_result = -1; },
                    "net_send_rdm() failed"},
        FailureCase{"ReplyTooLong", [](FakeConnections& s) { s.replies.push_back(Bytes(200, 1)); },
                    "net_receive_rdm() failed"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.what); });

TEST_F(Exchange, ALogThatCannotBeOpenedLosesTheLineQuietly) {
    // Where the folder can still be written, the log would open and the test would show nothing,
    // so it is skipped.
    if (!MakeFolderReadOnly()) GTEST_SKIP() << "the folder stays writable for this user";
    server_.connect_result = 1;
    RequestOnlineSubmit();
    ASSERT_TRUE(StepUntilStatus("CONNECTING TO HIGH SCORE SERVER"));
    // The connect fails in this step, which is where the line is lost; the one after it ends the
    // exchange as usual.
    Step();
    Step();
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_FALSE(std::filesystem::exists("net.log"));
}

TEST_F(Exchange, TheAbortFlagEndsAnExchangeAtOnceWithoutALine) {
    ReachReceiving();
    Queue({Row(0, 1, "X")});
    // The last argument is the abort flag. It is looked at before any reply is received, so the
    // waiting row is not stored, and the exchange closes in this same call with no end step to
    // follow.
    UpdateHighScoreClient(0, GameTagQUAR, 290, kPlayer, entry_, 60, 1);
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_EQ(server_.open(), 0);
    EXPECT_FALSE(LibraryUp());
    EXPECT_EQ(OnlineScoreTable[0].game_tag, 0u);
    EXPECT_FALSE(std::filesystem::exists("net.log"));
}

// ---- A new submit.

TEST_F(Exchange, ANewSubmitAbandonsTheRunningExchangeAndReadsNetCfgAgain) {
    ReachReceiving();
    Queue({Row(0, 100, "OLD"), End()});
    Step();
    ASSERT_EQ(OnlineResultsReady, 1);
    WriteText("net.cfg", "[internet]\nport=31337\n");
    RequestOnlineSubmit();  // while the end step is still to come
    // The submit itself withdraws the results and closes everything, before any step. A caller
    // that has not yet acted on the flag loses the notice.
    EXPECT_EQ(OnlineResultsReady, 0);
    EXPECT_EQ(server_.open(), 0);
    EXPECT_FALSE(LibraryUp());
    EXPECT_STREQ(OnlineStatusText, "");
    Step();
    EXPECT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    // The port is taken over when the library starts again in the first step, so a changed file
    // needs no restart of the game.
    EXPECT_EQ(udp_default_port, 31337);

    ASSERT_TRUE(StepUntilStatus("SENDING HIGH SCORE"));
    Step();
    Queue({Row(0, 200, "NEW")});
    Step();
    RequestOnlineSubmit();  // while receiving
    EXPECT_EQ(server_.opened, 2);
    EXPECT_EQ(server_.open(), 0);
    EXPECT_FALSE(LibraryUp());
    EXPECT_EQ(OnlineResultsReady, 0);
    // Submitting leaves the table alone: the row received before the exchange was given up is
    // still there.
    EXPECT_STREQ(OnlineScoreTable[0].entry.name, "NEW");
    Step();
    EXPECT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    EXPECT_TRUE(LibraryUp());
    EXPECT_FALSE(std::filesystem::exists("net.log"));
}

TEST_F(Exchange, RepeatedSubmitsBeforeTheFirstStepStartOnce) {
    RequestOnlineSubmit();
    RequestOnlineSubmit();
    Step();
    EXPECT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    ASSERT_TRUE(StepUntilStatus("SENDING HIGH SCORE"));
    // The work starts in a step and not in the submit, so two submits in a row lead to a single
    // connection.
    EXPECT_EQ(server_.opened, 1);
}

// Lookups that the library cannot cancel: each gives its answer in turn when released.
struct HeldLookups {
    // Fulfilling one lets the lookup of that number answer. A promise can be fulfilled only once.
    std::promise<void> release[2];
    // Declared after the promises because members are initialised in that order and these are
    // taken from them.
    std::shared_future<void> released[2] = {release[0].get_future().share(),
                                            release[1].get_future().share()};
    // Hands each lookup its number; atomic because the lookups run on worker threads.
    std::atomic<int> calls{0};
    // Tells the test that a worker has taken its number and is on its way to wait.
    std::atomic<int> entered{0};

    // The workers share the record, so it outlives the last of them.
    static winsock::Resolver make(std::shared_ptr<HeldLookups> self) {
        // The lambda holds its own share of the record, so a worker that outlasts the test still
        // finds it.
        return [self](const char*, in_addr* address) {
            const int n = self->calls++;
            ++self->entered;
            // The number is checked first, so a third lookup fails without reading past the two
            // futures. The wait is bounded, so a test that stops early cannot hang a worker.
            if (n > 1 || self->released[n].wait_for(kWait) != std::future_status::ready) {
                return winsock::WSATRY_AGAIN;
            }
            // The two answers differ, so the address later connected to shows which lookup was
            // used.
            address->s_addr = htonl(n == 0 ? 0x0A090909u : 0x7F000001u);
            return 0;
        };
    }
};

// Returns in silence when the time is up; it is the caller's later checks that fail then.
void WaitFor(const std::atomic<int>& value, int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (value < wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(Exchange, AnAbandonedLookupNeverReachesALaterExchange) {
    auto held = std::make_shared<HeldLookups>();
    winsock::SetResolver(HeldLookups::make(held));
    RequestOnlineSubmit();
    Step();
    ASSERT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    // The first worker must have taken number 0 before the second submit, or the two lookups could
    // swap numbers and answers.
    WaitFor(held->entered, 1);
    RequestOnlineSubmit();  // gives the first lookup up while its worker still waits
    Step();
    ASSERT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    WaitFor(held->entered, 2);

    held->release[0].set_value();  // the abandoned one answers first
    // The abandoned worker answers at some moment of its own, so the status is watched over many
    // calls instead of one.
    for (int i = 0; i < 200; ++i) {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    // A late answer taken for the new lookup's would already have opened a connection.
    EXPECT_EQ(server_.opened, 0);
    held->release[1].set_value();
    ASSERT_TRUE(StepUntilStatus("CONNECTING TO HIGH SCORE SERVER"));
    Step();
    // Only the second lookup answers with this address, so the first one's result was never used.
    EXPECT_EQ(server_.connected_to, "127.0.0.1");
}

TEST_F(Exchange, TheAbortFlagGivesUpAPendingLookupHarmlessly) {
    auto held = std::make_shared<HeldLookups>();
    winsock::SetResolver(HeldLookups::make(held));
    RequestOnlineSubmit();
    Step();
    // Makes sure that the worker is inside the resolver when the abort comes, and not still to be
    // started.
    WaitFor(held->entered, 1);
    UpdateHighScoreClient(0, GameTagQUAR, 290, kPlayer, entry_, 60, 1);
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_FALSE(LibraryUp());
    held->release[0].set_value();
    held->release[1].set_value();
    for (int i = 0; i < 100; ++i) {  // idle calls poll the given-up lookup until it is freed
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The late answer must not bring the exchange back to life.
    EXPECT_STREQ(OnlineStatusText, "");
    EXPECT_FALSE(std::filesystem::exists("net.log"));
}
