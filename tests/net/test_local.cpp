// The local-host driver: channels between endpoints of one process (ports, shared bindings,
// address texts, queue limits and sizes), its detection, start and settings, its lock, and
// reliable connections carried by it.

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixtures.h"
#include "net/driver_local.h"
#include "net_test_support.h"

using namespace net_test;

namespace {

constexpr int kLocal = NET_DRIVER_LOCALHOST;

// Time seen by the library in the connection tests. It moves only where a test adds to it, so
// timeouts and resends depend on the steps taken and not on machine speed. It is not set back
// between tests.
std::uint32_t fake_now = 1000;
std::uint32_t fake_clock() {
    return fake_now;
}

// ---- Detection, start and settings.

TEST_F(NetUp, LocalHostIsPresentAndStartsWhenWanted) {
    EXPECT_STREQ(localhost_driver.name, "Local Host");
    EXPECT_STREQ(localhost_driver.description, "Local Host driver");
    EXPECT_EQ(localhost_driver.driver_class, NET_CLASS_LOCAL);
    EXPECT_EQ(localhost_driver.datagram_size, LOCAL_DATAGRAM_SIZE);
    // Registration gave it the reliable connections.
    EXPECT_EQ(localhost_driver.init_conn, wrapper_driver.init_conn);

    // Not started: it opens no channel.
    EXPECT_EQ(net_openchannel(kLocal, "5"), nullptr);

    // The list is a bit mask with one bit per driver number. It is passed by pointer, so it needs
    // a variable of its own.
    NetDriverList wanted = 1u << kLocal;
    EXPECT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), kLocal));
    EXPECT_TRUE(net_driverlist_contains(net_library.detected, kLocal));
    // This is the same call that gave null above, so starting the driver is the only thing that
    // changed its answer.
    NetChannel* channel = net_openchannel(kLocal, "5");
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(net_getlocaladdress(channel), "5");
}

TEST_F(LocalUp, AddressesArePassedThroughUnprepared) {
    char target[NET_ADDRESS_SIZE] = "";
    NetAddressRequest* request = net_prepareaddress(kLocal, ":5000", target);
    ASSERT_NE(request, nullptr);
    // The first poll already answers 1, since a local address needs no lookup, and the text comes
    // back unchanged with its colon.
    EXPECT_EQ(net_poll_prepareaddress(request), 1);
    EXPECT_STREQ(target, ":5000");
}

// ---- Ports and bindings.

TEST_F(LocalUp, AutomaticPortsReuseOnlyTheLastNumberHandedOut) {
    // A null binding asks for an automatic port, while a text names the port.
    NetChannel* first = open(nullptr);
    NetChannel* second = open(nullptr);
    EXPECT_STREQ(net_getlocaladdress(first), "1");
    EXPECT_STREQ(net_getlocaladdress(second), "2");

    net_closechannel(second);
    NetChannel* third = open(nullptr);
    EXPECT_STREQ(net_getlocaladdress(third), "2");

    // A lower number that became free is not handed out again.
    net_closechannel(first);
    // Port 1 is free here, but the search goes upward from the last number, 2, which the third
    // channel holds. The next free number is 3.
    NetChannel* fourth = open(nullptr);
    EXPECT_STREQ(net_getlocaladdress(fourth), "3");
}

// Ports bound by text and automatic ports share one number space, so the search has to skip the
// ones that are taken.
TEST_F(LocalUp, AutomaticPortsStepOverBoundPorts) {
    NetChannel* bound = open("1");
    open("2");
    EXPECT_STREQ(net_getlocaladdress(open(nullptr)), "3");
    net_closechannel(bound);
    // The channel on 3 is still open and the search does not return to the freed port 1, so 4
    // follows.
    EXPECT_STREQ(net_getlocaladdress(open(nullptr)), "4");
}

TEST_F(LocalUp, AutomaticPortsWrapRatherThanOverflow) {
    // With the counter at the largest int and that port bound, the search must move on, and adding
    // one would overflow a signed int. It goes on at 1 and not at 0.
    local_port_counter = INT_MAX;
    open("2147483647");
    EXPECT_STREQ(net_getlocaladdress(open(nullptr)), "1");
}

struct BindingCase {
    const char* binding;
    const char* local;  // null: the channel does not open
};

void PrintTo(const BindingCase& c, std::ostream* out) {
    *out << "binding \"" << c.binding << "\"";
}

// Combining LocalUp with the parameter interface gives each text a fresh driver, so a port bound
// by one case cannot affect the next.
class LocalBinding : public LocalUp, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(LocalBinding, BindingTextGivesPort) {
    NetChannel* channel = net_openchannel(kLocal, GetParam().binding);
    // A refused text must give no channel at all, and returning here keeps the address check from
    // using a null channel.
    if (!GetParam().local) {
        EXPECT_EQ(channel, nullptr);
        return;
    }
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(net_getlocaladdress(channel), GetParam().local);
}

// One leading colon may be skipped, then digits are read up to the first other character, so "7:9"
// and "7abc" both give 7. Empty text gives port 0, yet a lone colon is refused, as are signs and
// spaces. Twenty nines stop at 2147483647 instead of overflowing, and "\xff" covers a byte that is
// negative where char is signed.
INSTANTIATE_TEST_SUITE_P(Texts, LocalBinding,
                         ::testing::Values(BindingCase{"7", "7"}, BindingCase{":7", "7"},
                                           BindingCase{"7:9", "7"}, BindingCase{"7abc", "7"},
                                           BindingCase{"", "0"}, BindingCase{"+7", nullptr},
                                           BindingCase{"-7", nullptr}, BindingCase{"+", nullptr},
                                           BindingCase{"+:7", nullptr},
                                           BindingCase{"99999999999999999999", "2147483647"},
                                           BindingCase{":", nullptr}, BindingCase{"::7", nullptr},
                                           BindingCase{"abc", nullptr}, BindingCase{"+-7", nullptr},
                                           BindingCase{"++7", nullptr}, BindingCase{" 7", nullptr},
                                           BindingCase{"\xff", nullptr}));

// The queue belongs to the port and not to the channel. "5" and ":5" name the same port, so all
// three channels see one datagram, and a single read takes it from all of them.
TEST_F(LocalUp, ChannelsBoundToOnePortShareItsQueue) {
    NetChannel* plain = open("5");
    NetChannel* colon = open(":5");
    NetChannel* shared = open("5");
    NetChannel* sender = sender_to("5");

    ASSERT_EQ(send_text(sender, "one"), 0);
    EXPECT_EQ(net_query(plain), 1);
    EXPECT_EQ(net_query(shared), 1);
    EXPECT_EQ(receive_text(colon), "one");  // whichever reads first
    EXPECT_EQ(net_query(plain), 0);
    EXPECT_EQ(receive_text(shared), "<none>");

    // The queue lives while any of them is open.
    net_closechannel(plain);
    net_closechannel(colon);
    ASSERT_EQ(send_text(sender, "two"), 0);
    EXPECT_EQ(receive_text(shared), "two");
}

TEST_F(LocalUp, DatagramsWaitingAtTheLastCloseAreLost) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    ASSERT_EQ(send_text(sender, "lost"), 0);
    net_closechannel(receiver);
    // Opening the port again after its last channel closed creates a new, empty queue. Nothing
    // carries over from the earlier binding.
    receiver = open("5");
    EXPECT_EQ(net_query(receiver), 0);
    EXPECT_EQ(receive_text(receiver), "<none>");
}

// ---- Targets.

struct TargetCase {
    const char* text;
    int result;
    const char* kept;  // the target text afterwards
};

void PrintTo(const TargetCase& c, std::ostream* out) {
    *out << "target \"" << c.text << "\"";
}

// Each case runs on a newly opened channel whose target is still empty, which is why a refused
// text is expected to leave "".
class LocalTarget : public LocalUp, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LocalTarget, TargetTextGivesPort) {
    NetChannel* channel = open(nullptr);
    EXPECT_EQ(net_assigntarget(channel, GetParam().text), GetParam().result);
    EXPECT_STREQ(channel->target, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Texts, LocalTarget,
                         ::testing::Values(TargetCase{"5000", 0, ":5000"},
                                           TargetCase{":5000", 0, ":5000"},
                                           TargetCase{"7:9", 0, ":7"}, TargetCase{"", 0, ":0"},
                                           TargetCase{"+5", -1, ""}, TargetCase{"-5", -1, ""},
                                           TargetCase{":", -1, ""}, TargetCase{"x5", -1, ""},
                                           TargetCase{"1.2.3.4:5", 0, ":1"}));

TEST_F(LocalUp, LongTargetTextIsReadWithinItsBytes) {
    NetChannel* channel = open(nullptr);
    // The number is held at the largest int while its 500 digits are read, so the stored target is
    // just a colon and ten digits.
    const std::string text(500, '9');
    EXPECT_EQ(net_assigntarget(channel, text.c_str()), 0);
    EXPECT_STREQ(channel->target, ":2147483647");
}

// ---- Datagrams.

TEST_F(LocalUp, SendsWithoutAReceivingPortAreDroppedQuietly) {
    NetChannel* sender = open(nullptr);
    // A result of 0 means that the send was accepted, not that it was delivered. Having no target
    // and having no listener on the port both count as a loss, as on a datagram network.
    EXPECT_EQ(send_text(sender, "no target"), 0);
    ASSERT_EQ(net_assigntarget(sender, "77"), 0);
    EXPECT_EQ(send_text(sender, "nobody"), 0);
    // A port opened later does not get what was sent before.
    NetChannel* late = open("77");
    EXPECT_EQ(net_query(late), 0);
    ASSERT_EQ(send_text(sender, "now"), 0);
    EXPECT_EQ(receive_text(late), "now");
    EXPECT_EQ(net_query(sender), 0);
}

TEST_F(LocalUp, ReceiveReportsTheSenderPort) {
    NetChannel* receiver = open("5");
    NetChannel* sender = open("42");
    ASSERT_EQ(net_assigntarget(sender, ":5"), 0);
    ASSERT_EQ(send_text(sender, "hello"), 0);
    // The text starts as junk so that the check below proves it was overwritten.
    char from[NET_ADDRESS_SIZE] = "junk";
    EXPECT_EQ(receive_text(receiver, from), "hello");
    // The sender is reported as a bare number, while stored targets carry a colon. Both forms are
    // valid targets, so the reported text can be used for an answer as it stands.
    EXPECT_STREQ(from, "42");

    // Answering the sender text reaches the sender.
    ASSERT_EQ(net_assigntarget(receiver, from), 0);
    ASSERT_EQ(send_text(receiver, "back"), 0);
    EXPECT_EQ(receive_text(sender, from), "back");
    EXPECT_STREQ(from, "5");
}

TEST_F(LocalUp, ChannelSendingToItsOwnPortReceivesIt) {
    NetChannel* channel = open("9");
    ASSERT_EQ(net_assigntarget(channel, "9"), 0);
    ASSERT_EQ(send_text(channel, "echo"), 0);
    char from[NET_ADDRESS_SIZE] = "";
    EXPECT_EQ(receive_text(channel, from), "echo");
    EXPECT_STREQ(from, "9");
}

TEST_F(LocalUp, EmptyQueueAnswersMinusOneAndQueryZero) {
    NetChannel* channel = open(nullptr);
    char buffer[8];
    // Filled beforehand to show that a receive without a datagram leaves the sender text alone.
    char from[NET_ADDRESS_SIZE] = "kept";
    EXPECT_EQ(net_receive(channel, buffer, sizeof buffer, from), -1);
    EXPECT_STREQ(from, "kept");
    EXPECT_EQ(net_query(channel), 0);
}

TEST_F(LocalUp, PortHoldsSixteenDatagramsAndDropsTheRest) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    // Seventeen sends carry the numbers 0 to 16. The queue takes 0 to 15, and the last is dropped
    // although its send also returns 0. A full port loses the newest datagram, never one already
    // waiting.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(send_text(sender, std::to_string(i)), 0);
    EXPECT_EQ(receive_text(receiver), "0");
    EXPECT_EQ(send_text(sender, "after"), 0);  // room for one again
    // The queue now holds 1 to 15 and "after", which is sixteen again, so this one is lost.
    EXPECT_EQ(send_text(sender, "dropped"), 0);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(receive_text(receiver), std::to_string(i));
    EXPECT_EQ(receive_text(receiver), "after");
    EXPECT_EQ(receive_text(receiver), "<none>");
}

TEST_F(LocalUp, RingKeepsOrderAcrossManyRounds) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    int next_sent = 0;
    int next_read = 0;
    // Batches of sizes that do not divide the ring, so every slot boundary is crossed.
    for (int round = 0; round < 40; ++round) {
        // Sizes run from 1 to 16 and start over, so no batch exceeds the sixteen slots and nothing
        // may be dropped. The 40 rounds send 136 + 136 + 36 = 308 datagrams, and the batches start
        // at changing positions in the ring.
        const int batch = 1 + round % 16;
        for (int i = 0; i < batch; ++i)
            ASSERT_EQ(send_text(sender, std::to_string(next_sent++)), 0);
        for (int i = 0; i < batch; ++i)
            ASSERT_EQ(receive_text(receiver), std::to_string(next_read++));
        ASSERT_EQ(net_query(receiver), 0);
    }
}

struct SizeCase {
    int size;
    int send_result;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << "size " << c.size;
}

class LocalSize : public LocalUp, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LocalSize, SendSizeLimits) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    // Larger than the limit of 512, so that the 513 case has real bytes behind it and its refusal
    // comes from the size alone.
    std::vector<std::uint8_t> bytes(600);
    // Seven is odd, so the byte values repeat only after 256 positions, and a copy shifted by a
    // few bytes would not match.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EXPECT_EQ(net_send(sender, bytes.data(), GetParam().size), GetParam().send_result);
    std::vector<std::uint8_t> received(600, 0);
    const int size = net_receive(receiver, received.data(), 600, nullptr);
    if (GetParam().send_result != 0) {
        EXPECT_EQ(size, -1);  // nothing queued
        return;
    }
    ASSERT_EQ(size, GetParam().size);
    EXPECT_TRUE(std::equal(received.begin(), received.begin() + size, bytes.begin()));
}

// The cases sit on both sides of each limit: 0 and 512 pass, -1 and 513 do not. The extreme ints
// check that the range test comes before any arithmetic or copying with the size.
INSTANTIATE_TEST_SUITE_P(Sizes, LocalSize,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{1, 0}, SizeCase{512, 0},
                                           SizeCase{513, -1}, SizeCase{-1, -1},
                                           SizeCase{INT_MAX, -1}, SizeCase{INT_MIN, -1}));

TEST_F(LocalUp, EmptyDatagramIsDeliveredAsOne) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    // A null pointer is accepted when the size is 0, because there are no bytes to read.
    ASSERT_EQ(net_send(sender, nullptr, 0), 0);
    EXPECT_EQ(net_query(receiver), 1);
    char buffer[4];
    // Here 0 means that an empty datagram was taken. An empty queue answers -1, so callers must
    // keep the two apart.
    EXPECT_EQ(net_receive(receiver, buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(net_query(receiver), 0);
}

TEST_F(LocalUp, ShortBufferTruncatesAndTheRestIsGone) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    std::string long_text(100, 'a');
    for (int i = 0; i < 100; ++i) long_text[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(send_text(sender, long_text), 0);
    ASSERT_EQ(send_text(sender, "next"), 0);
    char buffer[10];
    char from[NET_ADDRESS_SIZE] = "";
    // The return value is the number of bytes copied, 10 of 100. The other 90 are discarded with
    // the datagram, so the next receive starts at the next datagram and not at the remainder.
    EXPECT_EQ(net_receive(receiver, buffer, sizeof buffer, from), 10);
    EXPECT_EQ(std::string(buffer, 10), long_text.substr(0, 10));
    EXPECT_STREQ(from, net_getlocaladdress(sender));
    EXPECT_EQ(receive_text(receiver), "next");
}

TEST_F(LocalUp, HostileBuffersAreRefusedAndConsumeNothing) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    EXPECT_EQ(net_send(sender, nullptr, 4), -1);
    EXPECT_EQ(net_query(receiver), 0);

    ASSERT_EQ(send_text(sender, "kept"), 0);
    char buffer[8];
    // Arguments are checked before a datagram is taken from the queue, so neither bad call costs
    // the waiting one.
    EXPECT_EQ(net_receive(receiver, buffer, -1, nullptr), -1);
    EXPECT_EQ(net_receive(receiver, nullptr, 8, nullptr), -1);
    EXPECT_EQ(receive_text(receiver), "kept");
    // No buffer and no room: the datagram is taken, nothing is copied.
    ASSERT_EQ(send_text(sender, "skip"), 0);
    EXPECT_EQ(net_receive(receiver, nullptr, 0, nullptr), 0);
    EXPECT_EQ(net_query(receiver), 0);
}

TEST_F(LocalUp, ShutdownWithChannelsOpenFreesEverything) {
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    ASSERT_EQ(send_text(sender, "left behind"), 0);
    (void)receiver;
    // Both channels are left open on purpose: shutdown itself has to release them along with the
    // queued datagram.
    EXPECT_EQ(net_shutdown(), 0);
    // A new up-period starts with an empty port list.
    ASSERT_EQ(net_init(), 0);
    NetDriverList wanted = 1u << kLocal;
    ASSERT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), kLocal));
    EXPECT_EQ(receive_text(open("5")), "<none>");
}

// ---- The lock.

TEST_F(NetDown, LocalHostTakesItsOwnLockThroughTheHooks) {
    // The lock hooks must be in place before net_init, so that the locks made there are counted
    // too.
    install_tracked_locks();
    ASSERT_EQ(net_init(), 0);
    name_tracked_locks();
    // Counted after net_init, so the difference below is what starting the drivers adds: exactly
    // one lock.
    const int before = lock_log.created.load();
    NetDriverList wanted = 1u << kLocal;
    ASSERT_TRUE(net_driverlist_contains(net_initdrivers(&wanted), kLocal));
    EXPECT_EQ(lock_log.created.load(), before + 1);

    NetChannel* receiver = net_openchannel(kLocal, "5");
    NetChannel* sender = net_openchannel(kLocal, nullptr);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(net_assigntarget(sender, "5"), 0);
    const int acquired = lock_log.acquired.load();
    ASSERT_EQ(net_send(sender, "x", 1), 0);
    EXPECT_GT(lock_log.acquired.load(), acquired);
    char buffer[4];
    EXPECT_EQ(net_query(receiver), 1);
    EXPECT_EQ(net_receive(receiver, buffer, sizeof buffer, nullptr), 1);
    // Equal counts mean that every path taken so far, including the ones that return data, gave
    // back the lock it took.
    EXPECT_EQ(lock_log.acquired.load(), lock_log.released.load());
    EXPECT_EQ(lock_log.reacquired.load(), 0);

    ASSERT_EQ(net_shutdown(), 0);
    EXPECT_EQ(lock_log.destroyed.load(), lock_log.created.load());
    EXPECT_EQ(lock_log.acquired.load(), lock_log.released.load());
}

TEST_F(NetDown, LocalHostWithoutALockDoesNotStart) {
    install_tracked_locks();
    ASSERT_EQ(net_init(), 0);
    // Set to the number of locks created so far, so the creation that fails is the next one, which
    // the driver asks for when it starts.
    lock_log.fail_create_at = lock_log.created.load();
    NetDriverList wanted = 1u << kLocal;
    EXPECT_FALSE(net_driverlist_contains(net_initdrivers(&wanted), kLocal));
    EXPECT_EQ(net_openchannel(kLocal, "5"), nullptr);
    ASSERT_EQ(net_shutdown(), 0);
    EXPECT_EQ(lock_log.destroyed.load(), lock_log.created.load());
}

TEST_F(LocalUp, NoMemoryForAChannelLeavesThePortFree) {
    // Each round lets a different number of allocations succeed before one fails, so the failure
    // reaches different stages of opening a channel.
    for (int after = 0; after < 4; ++after) {
        net_fail_allocation_after(after);
        NetChannel* channel = net_openchannel(kLocal, "5");
        // Failing is switched off at once, before the close and the test's own checks run.
        net_fail_allocation_after(-1);
        // When the failure lies beyond what opening needs, the channel does open and has to be
        // closed before the port is checked.
        if (channel) net_closechannel(channel);
        // Whatever failed, nothing holds port 5 now.
        EXPECT_FALSE(local_port_is_open(5)) << after;
    }
}

TEST_F(LocalUp, ThreadsExchangeDatagramsIntact) {
    // Far more than the sixteen slots of a port, so some datagrams may be dropped. The test checks
    // that those received are whole and in order, not that all arrive.
    constexpr int count = 2000;
    NetChannel* receiver = open("5");
    NetChannel* sender = sender_to("5");
    std::atomic<bool> done{false};
    std::thread writer([sender, &done] {
        for (int i = 0; i < count; ++i) {
            char bytes[64];
            // The fill comes first because the number then overwrites the first bytes. For i = 300
            // the rest is filled with 0x2C, the low byte of 0x12C, so a datagram mixed from two
            // sends shows.
            std::memset(bytes, i & 0xFF, sizeof bytes);
            std::memcpy(bytes, &i, sizeof i);
            net_send(sender, bytes, sizeof bytes);
            if (i % 8 == 0) std::this_thread::yield();
        }
        done = true;
    });
    int last = -1;
    int received = 0;
    bool intact = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The flag is read before the receive. Read afterwards, it could turn true after an empty
        // read even though a last datagram had arrived in between, and the loop would end with
        // that one unread.
        const bool writer_done = done.load();
        char bytes[64];
        if (net_receive(receiver, bytes, sizeof bytes, nullptr) != 64) {
            if (writer_done) break;  // it stopped before this empty read: nothing more comes
            std::this_thread::yield();
            continue;
        }
        int value = 0;
        std::memcpy(&value, bytes, sizeof value);
        for (std::size_t k = sizeof value; k < sizeof bytes; ++k) {
            intact = intact && bytes[k] == static_cast<char>(value & 0xFF);
        }
        // Gaps are allowed, but a repeated or older number fails. Starting last at -1 lets number
        // 0 pass.
        intact = intact && value > last;  // in order; some dropped while the port was full
        last = value;
        ++received;
    }
    // The thread uses done by reference and must end before it goes out of scope. Destroying a
    // thread that is still joinable would also terminate the program.
    writer.join();
    EXPECT_TRUE(intact);
    EXPECT_GT(received, 0);
    EXPECT_EQ(net_query(receiver), 0);
}

// ---- Reliable connections over the local host.

struct ConnPair {
    NetConn* listening = nullptr;
    NetConn* client = nullptr;
    NetConn* server = nullptr;
};

class LocalConn : public LocalUp {
  protected:
    // The base set-up runs first and the clock is replaced after it, before any connection is
    // opened.
    void SetUp() override {
        LocalUp::SetUp();
        net_set_clock_hook(fake_clock);
    }

    // Connects a client to a listener bound to 5000; false when it did not within the bound.
    bool connect(ConnPair& pair, const char* address = "5000") {
        // A pair that already has a listener keeps it, which lets a second client connect to the
        // same one.
        if (!pair.listening) {
            pair.listening = net_openconn(kLocal, "5000");
            if (!pair.listening || net_listen(pair.listening) != 0) return false;
        }
        // The client names no port, so it gets an automatic one and cannot clash with the
        // listener's 5000.
        pair.client = net_openconn(kLocal, nullptr);
        if (!pair.client || net_connect(pair.client, address) != 0) return false;
        for (int step = 0; step < 100; ++step) {
            fake_now += 10;
            // The listener is polled before the client so that a request can be answered within
            // the same step. A server accepted in an earlier step is kept, because later polls may
            // return null.
            if (NetConn* accepted = net_poll_listen(pair.listening)) pair.server = accepted;
            // Both ends must be ready: the client may finish in a different step from the one in
            // which the listener hands over the server.
            if (net_poll_connection(pair.client) == 1 && pair.server) return true;
        }
        return false;
    }

    // Receives one message, polling a bounded number of times; "<none>" when none came.
    static std::string receive_message(NetConn* conn, NetConn* other) {
        char buffer[LOCAL_DATAGRAM_SIZE];
        for (int step = 0; step < 100; ++step) {
            // A positive size is a message, 0 means none yet and a negative value is an error. An
            // empty message could not be told from waiting here.
            const int size = net_receive_rdm(conn, buffer, sizeof buffer);
            if (size > 0) return std::string(buffer, static_cast<std::size_t>(size));
            if (size < 0) return "<error>";
            fake_now += 10;
            if (other) net_queue_counts(other, nullptr, nullptr);  // lets it take acks and resend
        }
        return "<none>";
    }
};

class LocalConnAddress : public LocalConn, public ::testing::WithParamInterface<const char*> {};

TEST_P(LocalConnAddress, ConnectsInOneProcess) {
    ConnPair pair;
    ASSERT_TRUE(connect(pair, GetParam()));
    // The client now talks to the channel that the listener opened for it.
    const std::string server_port =
        net_getlocaladdress(static_cast<RdmState*>(pair.server->driver_data)->channel);
    // The peer is kept in target form with a colon, while the local address is a bare number,
    // hence the colon added for the comparison.
    EXPECT_EQ(std::string(pair.client->peer), ":" + server_port);
    EXPECT_NE(server_port, "5000");
    EXPECT_EQ(pair.client->state, NET_CONN_CONNECTED);
    EXPECT_EQ(pair.server->state, NET_CONN_CONNECTED);

    ASSERT_EQ(net_send_rdm(pair.client, "ping", 4), 0);
    EXPECT_EQ(receive_message(pair.server, pair.client), "ping");
    ASSERT_EQ(net_send_rdm(pair.server, "pong", 4), 0);
    EXPECT_EQ(receive_message(pair.client, pair.server), "pong");
}

INSTANTIATE_TEST_SUITE_P(Targets, LocalConnAddress, ::testing::Values("5000", ":5000"));

TEST_F(LocalConn, PortsBeyondSixteenBitsStillConnect) {
    // A long-running listener has handed out more than 65,535 ports.
    local_port_counter = 70000;
    ConnPair pair;
    ASSERT_TRUE(connect(pair));
    // The expected number fits a search that starts at the counter itself: the client takes 70000
    // and the channel opened for it by the listener takes 70001. A port cut to sixteen bits on its
    // way to the client would give 4465.
    EXPECT_STREQ(pair.client->peer, ":70001");
    ASSERT_EQ(net_send_rdm(pair.client, "ping", 4), 0);
    EXPECT_EQ(receive_message(pair.server, pair.client), "ping");
}

TEST_F(LocalConn, MessagesArriveInOrderBothWays) {
    ConnPair pair;
    ASSERT_TRUE(connect(pair));
    std::vector<std::string> got_server;
    std::vector<std::string> got_client;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) expected.push_back("message " + std::to_string(i));
    std::size_t sent_client = 0;
    std::size_t sent_server = 0;
    // The loop ends once both sides have all 60 messages. The step limit turns a stalled
    // connection into a failed comparison instead of an endless run.
    for (int step = 0; step < 2000 && (got_server.size() < 60 || got_client.size() < 60); ++step) {
        fake_now += 10;
        // A full window refuses; the message is offered again on the next step.
        if (sent_client < 60 && net_send_rdm(pair.client, expected[sent_client].data(),
                                             static_cast<int>(expected[sent_client].size())) == 0) {
            ++sent_client;
        }
        if (sent_server < 60 && net_send_rdm(pair.server, expected[sent_server].data(),
                                             static_cast<int>(expected[sent_server].size())) == 0) {
            ++sent_server;
        }
        char buffer[64];
        int size = 0;
        while ((size = net_receive_rdm(pair.server, buffer, sizeof buffer)) > 0) {
            got_server.emplace_back(buffer, static_cast<std::size_t>(size));
        }
        while ((size = net_receive_rdm(pair.client, buffer, sizeof buffer)) > 0) {
            got_client.emplace_back(buffer, static_cast<std::size_t>(size));
        }
    }
    EXPECT_EQ(got_server, expected);
    EXPECT_EQ(got_client, expected);
    int unreleased = -1;
    // Asking for the counts also takes in acknowledgements that still wait, so nothing may remain
    // unsent or unreleased once everything has arrived.
    EXPECT_EQ(net_queue_counts(pair.client, nullptr, &unreleased), 0);
    EXPECT_EQ(unreleased, 0);
}

TEST_F(LocalConn, MessagesLargerThanADatagramAreRefused) {
    ConnPair pair;
    ASSERT_TRUE(connect(pair));
    // Four bytes of each datagram go to the message header, so this is the largest message that
    // fits exactly and the next one is a byte too long.
    const std::string largest(LOCAL_DATAGRAM_SIZE - 4, 'q');
    const std::string too_large(LOCAL_DATAGRAM_SIZE - 3, 'q');
    EXPECT_EQ(net_send_rdm(pair.client, too_large.data(), static_cast<int>(too_large.size())), -1);
    // Sent after the refusal to show that a refused message leaves the connection usable.
    ASSERT_EQ(net_send_rdm(pair.client, largest.data(), static_cast<int>(largest.size())), 0);
    EXPECT_EQ(receive_message(pair.server, pair.client), largest);
}

TEST_F(LocalConn, TwoClientsGetConnectionsOfTheirOwn) {
    ConnPair first;
    ASSERT_TRUE(connect(first));
    ConnPair second;
    // Sharing the listener makes connect skip opening another one on port 5000.
    second.listening = first.listening;
    ASSERT_TRUE(connect(second));
    EXPECT_NE(first.server, second.server);
    EXPECT_STRNE(first.client->peer, second.client->peer);
    ASSERT_EQ(net_send_rdm(first.client, "from first", 10), 0);
    ASSERT_EQ(net_send_rdm(second.client, "from second", 11), 0);
    // Read in the opposite order to sending, so messages that ended up in a common queue would
    // come out at the wrong server.
    EXPECT_EQ(receive_message(second.server, second.client), "from second");
    EXPECT_EQ(receive_message(first.server, first.client), "from first");
}

TEST_F(LocalConn, DatagramsFromAnotherPortAreNotTakenAsThePeers) {
    ConnPair pair;
    ASSERT_TRUE(connect(pair));
    NetChannel* server_channel = static_cast<RdmState*>(pair.server->driver_data)->channel;
    // A forged data message for the server's channel from a stranger's port.
    NetChannel* stranger = open(nullptr);
    ASSERT_EQ(net_assigntarget(stranger, net_getlocaladdress(server_channel)), 0);
    // Four header bytes and three bytes of text, the same layout a real message has, so only the
    // sending port tells it from the peer's.
    const std::uint8_t forged[] = {1, 0, 0, 0, 'b', 'a', 'd'};
    ASSERT_EQ(net_send(stranger, forged, sizeof forged), 0);
    // Without a second connection to poll, the client stays idle and anything received could only
    // be the stranger's message.
    EXPECT_EQ(receive_message(pair.server, nullptr), "<none>");
    EXPECT_EQ(net_query(stranger), 0);  // and it was not acknowledged
    ASSERT_EQ(net_send_rdm(pair.client, "real", 4), 0);
    EXPECT_EQ(receive_message(pair.server, pair.client), "real");
}

TEST_F(LocalConn, ClosingFreesThePortsAndThePeerSendsIntoNothing) {
    ConnPair pair;
    ASSERT_TRUE(connect(pair));
    // Copied into a string because the channel that holds the address goes away with the
    // connection.
    const std::string client_port =
        net_getlocaladdress(static_cast<RdmState*>(pair.client->driver_data)->channel);
    ASSERT_EQ(net_closeconn(pair.client), 0);
    // The client's port is free again.
    EXPECT_FALSE(local_port_is_open(std::atoi(client_port.c_str())));

    // The send is still accepted: the server is not told that its peer has closed, and the local
    // host drops datagrams to a closed port without an error.
    ASSERT_EQ(net_send_rdm(pair.server, "anyone?", 7), 0);
    for (int step = 0; step < 20; ++step) {
        // Large steps, 20000 units in all, give the connection time for its resends, each of which
        // goes to the closed port.
        fake_now += 1000;
        net_queue_counts(pair.server, nullptr, nullptr);
    }
    int unreleased = 0;
    // Nothing waits to be sent any more, yet the message stays counted as unreleased because only
    // an acknowledgement releases it.
    EXPECT_EQ(net_queue_counts(pair.server, nullptr, &unreleased), 0);
    EXPECT_EQ(unreleased, 1);  // never acknowledged

    ASSERT_EQ(net_closeconn(pair.server), 0);
    ASSERT_EQ(net_closeconn(pair.listening), 0);
    // Only the channels of this test's own are left: port 5000 is free.
    EXPECT_FALSE(local_port_is_open(5000));
}

}  // namespace
