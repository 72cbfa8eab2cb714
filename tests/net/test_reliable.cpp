// Reliable connections over the network in memory: the wire format, the handshake, the
// windows, acknowledgements and resends, hostile datagrams, and delivery under loss,
// duplication, reordering and delay.

#include <initializer_list>

#include "memory_network.h"
#include "net_test_support.h"

using namespace net_test;

namespace {

// Builds the datagram by hand so that the tests do not depend on the code they check. The sequence
// goes low byte first: 0x01020304 becomes 04 03 02 01, then the payload follows. An empty payload
// leaves the bare four bytes, which ack_message uses as its tail.
Bytes data_message(std::uint32_t sequence, const std::string& payload) {
    Bytes bytes;
    bytes.reserve(4 + payload.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(sequence >> (8 * i)));
    for (const char c : payload) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

// An acknowledgement starts with four zero bytes where data has its sequence, then names the
// sequence it confirms: 3 becomes 00 00 00 00 03 00 00 00. The two kinds are told apart by that
// leading zero, so data must not use sequence 0.
Bytes ack_message(std::uint32_t sequence) {
    Bytes bytes(4, 0);
    const Bytes tail = data_message(sequence, "");
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// A reply is 136 bytes: 8 zero bytes, then 128 bytes of text padded with zeros. The text may be at
// most 128 characters, or the copy would run past the end; at exactly 128 no terminating zero is
// left, which one of the hostile cases uses.
Bytes reply_message(const std::string& text) {
    Bytes bytes(136, 0);
    std::copy(text.begin(), text.end(), bytes.begin() + 8);
    return bytes;
}

// The inverse of the sequence layout in data_message; the datagram must have at least 4 bytes. The
// top byte is widened to unsigned before the shift because a byte is promoted to int, where 0x80
// << 24 would not fit.
std::uint32_t sequence_of(const Bytes& bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The cast is unchecked, so the connection must belong to a driver that keeps an RdmState in
// driver_data.
RdmState* rdm(NetConn* conn) {
    return static_cast<RdmState*>(conn->driver_data);
}

// Asking for the counts also runs the connection's update step, so this call receives,
// acknowledges and resends as well as counting. The start value of -1 cannot be mistaken for a
// real count if the call fails.
int unreleased(NetConn* conn) {
    int count = -1;
    EXPECT_EQ(net_queue_counts(conn, nullptr, &count), 0);
    return count;
}

// Counts every message stored in the in queue, also those behind a gap: with 2 and 3 stored and 1
// missing it gives 2, although nothing can be received yet. Like unreleased, it runs the update
// step.
int waiting(NetConn* conn) {
    int count = -1;
    EXPECT_EQ(net_queue_counts(conn, &count, nullptr), 0);
    return count;
}

// Nothing ready and a failed receive both come back as an empty string. That is unambiguous for
// the loops that read until empty, since a message without payload cannot be sent. A message
// longer than the capacity also reads as empty and stays in the queue.
std::string receive_text(NetConn* conn, int capacity = 256) {
    std::string buffer(static_cast<std::size_t>(capacity), '\0');
    const int size = net_receive_rdm(conn, buffer.data(), capacity);
    return size > 0 ? buffer.substr(0, static_cast<std::size_t>(size)) : std::string();
}

// "m1", "m2", ...: a message that says its number. Appended rather than written as
// "m" + to_string, which GCC 12's optimiser takes for an overlapping copy.
std::string numbered(int n) {
    std::string text = "m";
    text += std::to_string(n);
    return text;
}

// The calendar hook is a plain function pointer, so the lambda put into it can capture nothing;
// the tests hand it their time through this variable.
std::int64_t fixed_calendar_time = 0;

}  // namespace

// The library up, with the network in memory registered and its clock installed; a
// listener on 10.0.0.1 at port 24785 and a client on 10.0.0.2 at port 5000.
class Reliable : public NetUp {
  protected:
    // Names no port, yet a connect to it reaches port 24785, as the requests recorded for
    // listen_address show.
    static constexpr const char* server_host = "10.0.0.1";
    static constexpr const char* listen_address = "10.0.0.1:24785";
    static constexpr const char* client_address = "10.0.0.2:5000";

    // The base class goes first because the memory network registers itself with a library that
    // must already be up. The calendar hook is global to the process and some tests replace it, so
    // its value is kept for TearDown.
    void SetUp() override {
        NetUp::SetUp();
        id = install_memory_network();
        ASSERT_NE(id, 0);
        saved_calendar_time_ = rdm_calendar_time;
    }
    void TearDown() override {
        rdm_calendar_time = saved_calendar_time_;
        NetUp::TearDown();
    }

    // Checks with EXPECT because a fatal assertion can be used only in a function that returns
    // void. The caller can therefore get null and has to test for it. The binding names a port
    // without a host, and the connection is then found at listen_address.
    NetConn* listener() {
        NetConn* conn = net_openconn(id, ":24785");
        EXPECT_NE(conn, nullptr);
        if (conn) {
            EXPECT_EQ(net_listen(conn), 0);
        }
        return conn;
    }

    // Tests that need several clients pass port 0 and ask address_of which address the connection
    // got, so that their bindings do not collide.
    NetConn* client(const char* binding = client_address) {
        NetConn* conn = net_openconn(id, binding);
        EXPECT_NE(conn, nullptr);
        return conn;
    }

    // Connects the client to the listener; the accepted connection, or null when the
    // handshake does not end within its rounds.
    NetConn* handshake(NetConn* listening, NetConn* connecting, const char* address = server_host) {
        if (net_connect(connecting, address) != 0) return nullptr;
        NetConn* accepted = nullptr;
        // The listener is polled before the client, so without delay the reply is already there
        // when the client looks and the first round succeeds with the clock unmoved. Tests that
        // count datagrams rely on this. Under loss the bound allows 1000 rounds of 10, or 10,000
        // on the clock, enough for many repeats of the request.
        for (int round = 0; round < 1000; ++round) {
            // The listener hands over a new connection once, while its reply may be lost and
            // repeated in later rounds, so the connection has to be remembered across rounds.
            if (NetConn* fresh = net_poll_listen(listening)) accepted = fresh;
            if (net_poll_connection(connecting) == 1 && accepted) return accepted;
            net.advance(10);
        }
        return nullptr;
    }

    // Runs every connection's update step, `rounds` times, the clock moving `step` between.
    void pump(std::initializer_list<NetConn*> conns, int rounds = 1, std::uint32_t step = 0) {
        for (int round = 0; round < rounds; ++round) {
            // Null for both counts: the call is made for its update step alone. The clock moves
            // after the connections have run, so the last advance takes effect only at the next
            // call on a connection.
            for (NetConn* conn : conns) net_queue_counts(conn, nullptr, nullptr);
            net.advance(step);
        }
    }

    // A connected pair: the client and the connection that the listener accepted.
    void connect_pair() {
        // A fatal assertion in this helper ends the helper, not the test that called it. The
        // connections are kept in fields so that tests can close, poll or inspect each of them.
        listening = listener();
        connecting = client();
        ASSERT_NE(listening, nullptr);
        ASSERT_NE(connecting, nullptr);
        accepted = handshake(listening, connecting);
        ASSERT_NE(accepted, nullptr);
        // The addresses are read after the handshake because the port of the accepted channel is
        // not known before.
        client_at = address_of(connecting);
        server_at = address_of(accepted);
    }

    MemoryNetwork& net = memory_network;
    int id = 0;
    NetConn* listening = nullptr;
    NetConn* connecting = nullptr;
    NetConn* accepted = nullptr;
    std::string client_at;
    std::string server_at;

  private:
    std::int64_t (*saved_calendar_time_)() = nullptr;
};

// ---- Handshake.

TEST_F(Reliable, TwoEndpointsConnectAndNameEachOther) {
    connect_pair();
    EXPECT_EQ(connecting->state, NET_CONN_CONNECTED);
    EXPECT_EQ(accepted->state, NET_CONN_CONNECTED);
    EXPECT_EQ(accepted->driver, connecting->driver);
    EXPECT_EQ(std::string(accepted->peer), client_address);
    EXPECT_EQ(std::string(connecting->peer), server_at);  // the accepted channel, not the listener
    EXPECT_NE(server_at, listen_address);
    // Searching backwards from position 0 can match only at position 0, so this tests for a
    // prefix.
    EXPECT_EQ(server_at.rfind("10.0.0.1:", 0), 0u);

    ASSERT_EQ(net_send_rdm(connecting, "hello", 5), 0);
    ASSERT_EQ(net_send_rdm(accepted, "welcome", 7), 0);
    // No pump is needed between sending and receiving: the receive runs the update step itself and
    // takes the datagram from the network first.
    EXPECT_EQ(receive_text(accepted), "hello");
    EXPECT_EQ(receive_text(connecting), "welcome");
}

TEST_F(Reliable, TheRequestAndTheReplyAreByteExact) {
    fixed_calendar_time = 0x5A0B1234;  // low 16 bits 12 34
    rdm_calendar_time = [] { return fixed_calendar_time; };
    rdm_connect_counter = 1;  // the second connect of the process
    connect_pair();
    EXPECT_EQ(rdm_connect_counter, 2u);

    const std::vector<Bytes> requests = net.sent_between(client_at, listen_address);
    ASSERT_EQ(requests.size(), 1u);
    // Twelve bytes: the tag with its zero makes 8, then the nonce, with the counter's low 16 bits
    // and the time's low 16 bits. Both halves go high byte first, unlike the sequences in data.
    // The counter is sent before it is raised, so 1 is on the wire and 2 remains.
    const Bytes request = {'c', 'o', 'n', 'n', 'e', 'c', 't', 0, 0x00, 0x01, 0x12, 0x34};
    EXPECT_EQ(requests[0], request);

    const std::vector<Bytes> replies = net.sent_between(listen_address, client_at);
    ASSERT_EQ(replies.size(), 1u);
    // The text starts at the last colon of the accepted connection's address. The reply carries
    // that port, not the listener's, because the client has to move its target to the new channel.
    const std::string port = server_at.substr(server_at.rfind(':'));
    EXPECT_EQ(replies[0], reply_message(port));  // ":" and the port, the rest zero
}

struct NonceCase {
    std::uint32_t counter;
    std::int64_t time;
    Bytes nonce;
};

// Each half of the nonce is cut to 16 bits, high byte first. Counter 0x10001 therefore sends 00 01
// just like counter 1, and a time of -1 sends FF FF. The counter itself keeps its full value and
// goes up by one per connect.
TEST_F(Reliable, TheNonceIsTheCounterAndTheTimesLow16Bits) {
    const NonceCase cases[] = {
        {0, 0x5678, {0x00, 0x00, 0x56, 0x78}},
        {1, 0x00051234, {0x00, 0x01, 0x12, 0x34}},
        {0x10001, 0x1234, {0x00, 0x01, 0x12, 0x34}},  // modulo 2^32
        {0xFFFF, 0xFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {7, -1, {0x00, 0x07, 0xFF, 0xFF}},
    };
    rdm_calendar_time = [] { return fixed_calendar_time; };
    for (const NonceCase& c : cases) {
        SCOPED_TRACE(c.counter);
        rdm_connect_counter = c.counter;
        fixed_calendar_time = c.time;
        NetConn* conn = client();
        // No listener exists here, so after clearing the record the one datagram in it is this
        // connect's request. The nonce is what follows its 8 byte tag.
        net.sent.clear();
        ASSERT_EQ(net_connect(conn, server_host), 0);
        ASSERT_EQ(net.sent.size(), 1u);
        EXPECT_EQ(Bytes(net.sent[0].bytes.begin() + 8, net.sent[0].bytes.end()), c.nonce);
        EXPECT_EQ(rdm_connect_counter, c.counter + 1);
        net_closeconn(conn);
    }
}

TEST_F(Reliable, ALostReplyRepeatsTheSameRequestAndOpensNoSecondConnection) {
    listening = listener();
    connecting = client();
    bool first_reply = true;
    // Of the handshake's datagrams the reply alone has 136 bytes, so the size picks it out. The
    // flag is lowered at the first reply, and the second one gets through.
    net.drop = [&](const Datagram& d) {
        const bool lose = d.bytes.size() == 136 && first_reply;
        if (d.bytes.size() == 136) first_reply = false;
        return lose;
    };
    ASSERT_EQ(net_connect(connecting, server_host), 0);
    // The listener's side is complete although its reply was lost: the connection is opened when
    // the request arrives, not when the client confirms.
    accepted = net_poll_listen(listening);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(net_poll_connection(connecting), 0);

    // The request is repeated when more than 500 has passed, so exactly 500 sends nothing and 501
    // does.
    net.advance(500);  // not above the interval yet
    EXPECT_EQ(net_poll_connection(connecting), 0);
    EXPECT_EQ(net.sent_between(address_of(connecting), listen_address).size(), 1u);
    net.advance(1);
    EXPECT_EQ(net_poll_connection(connecting), 0);
    const std::vector<Bytes> requests = net.sent_between(address_of(connecting), listen_address);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], requests[1]);  // the same nonce

    // The listener recognises the requester and the nonce, sends its earlier reply again and
    // reports no new connection. A fresh nonce in the repeat would have opened a second one.
    EXPECT_EQ(net_poll_listen(listening), nullptr);  // a repeat
    const std::vector<Bytes> replies = net.sent_between(listen_address, address_of(connecting));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], replies[1]);
    EXPECT_EQ(net_poll_connection(connecting), 1);
    EXPECT_EQ(std::string(connecting->peer), address_of(accepted));
    // The listener, the client and the one accepted connection.
    EXPECT_EQ(net.channels_open, 3);
}

// The listener knows a request by the requester's address together with the nonce. The same twelve
// bytes from another address are thus a new request, while a second copy from that address only
// gets the reply again.
TEST_F(Reliable, TheSameNonceFromAnotherRequesterOpensASecondConnection) {
    connect_pair();
    const Bytes request = net.sent_between(client_at, listen_address).at(0);
    net.inject("10.0.0.3:6000", listen_address, request);
    NetConn* second = net_poll_listen(listening);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, accepted);
    EXPECT_STREQ(second->peer, "10.0.0.3:6000");
    EXPECT_EQ(net.sent_between(listen_address, "10.0.0.3:6000").size(), 1u);
    // And the same requester with the same nonce again is a repeat.
    net.inject("10.0.0.3:6000", listen_address, request);
    EXPECT_EQ(net_poll_listen(listening), nullptr);
    EXPECT_EQ(net.sent_between(listen_address, "10.0.0.3:6000").size(), 2u);
}

TEST_F(Reliable, ARequestTheListenerDoesNotAdmitGetsNoAnswerUntilItDoes) {
    connect_pair();
    // The hook is a function without captures, so its state travels through the context pointer;
    // the list shows which requesters it was asked about.
    struct Admission {
        bool open = false;
        std::vector<std::string> asked;
    } admission;
    ASSERT_EQ(net_set_admission(
                  listening,
                  [](const char* requester, void* context) {
                      auto* a = static_cast<Admission*>(context);
                      a->asked.push_back(requester);
                      return a->open ? 1 : 0;
                  },
                  &admission),
              0);
    const std::size_t sent_before = net.sent.size();
    const int open_before = net.channels_open;

    // A repeat of the request accepted before is answered without asking.
    const Bytes accepted_request = net.sent_between(client_at, listen_address).at(0);
    net.inject(client_at, listen_address, accepted_request);
    EXPECT_EQ(net_poll_listen(listening), nullptr);
    EXPECT_EQ(net.sent_between(listen_address, client_at).size(), 2u);
    EXPECT_TRUE(admission.asked.empty());

    // A new one is refused: nothing sent, nothing opened, until the hook admits it.
    const Bytes request = {'c', 'o', 'n', 'n', 'e', 'c', 't', 0, 9, 9, 9, 9};
    net.inject("10.0.0.7:7000", listen_address, request);
    EXPECT_EQ(net_poll_listen(listening), nullptr);
    // Injected datagrams are not counted as sent. The one beyond sent_before is the reply repeated
    // for the known request, so the refused one drew no answer.
    EXPECT_EQ(net.sent.size(), sent_before + 1);
    EXPECT_EQ(net.channels_open, open_before);
    // The refusal leaves no record, so the identical request is put to the hook again once it has
    // opened and is then treated as new.
    EXPECT_EQ(admission.asked, std::vector<std::string>{"10.0.0.7:7000"});
    admission.open = true;
    net.inject("10.0.0.7:7000", listen_address, request);
    NetConn* admitted = net_poll_listen(listening);
    ASSERT_NE(admitted, nullptr);
    EXPECT_STREQ(admitted->peer, "10.0.0.7:7000");
    EXPECT_EQ(net.sent_between(listen_address, "10.0.0.7:7000").size(), 1u);

    EXPECT_EQ(net_set_admission(listening, nullptr, nullptr), 0);  // every request again
    EXPECT_EQ(net_set_admission(nullptr, nullptr, nullptr), -1);
}

TEST_F(Reliable, ARequestWithoutItsTagOrOfAnotherSizeIsDropped) {
    listening = listener();
    Bytes request = {'c', 'o', 'n', 'n', 'e', 'c', 't', 0, 1, 2, 3, 4};
    Bytes untagged = request;
    // Position 6 holds the last letter of the tag, so this shows that the comparison reaches the
    // whole word and minds its case.
    untagged[6] = 'T';
    Bytes longer = request;
    longer.push_back(0);
    Bytes shorter(request.begin(), request.end() - 1);
    // A request has exactly 12 bytes: 13, 11 and 0 are dropped as well as the wrong tag. The
    // correct request afterwards shows that the dropped ones neither block the listener nor leave
    // a record for that requester.
    for (const Bytes& bytes : {untagged, longer, shorter, Bytes{}}) {
        net.inject("10.0.0.4:1", listen_address, bytes);
    }
    EXPECT_EQ(net_poll_listen(listening), nullptr);
    EXPECT_TRUE(net.sent.empty());
    net.inject("10.0.0.4:1", listen_address, request);
    EXPECT_NE(net_poll_listen(listening), nullptr);
}

// A connecting connection takes a reply only when it is well formed, comes from the target's
// host and names a port that the driver can reach; anything else leaves it polling with its
// target unchanged.
struct HostileReply {
    const char* what;
    const char* sender;
    Bytes bytes;
};

TEST_F(Reliable, HostileRepliesAreNotTakenAsConnected) {
    // The colon and 127 digits fill all 128 bytes of text, so no zero ends it and reading it as a
    // string would run past the datagram.
    Bytes no_zero = reply_message(":" + std::string(127, '7'));
    Bytes too_long = reply_message(":40000");
    too_long.push_back(0);
    Bytes flagged = reply_message(":40000");
    // Any of the first 8 bytes must be zero in a reply; this sets one of them and leaves the size
    // and the text valid.
    flagged[3] = 1;
    const HostileReply cases[] = {
        {"135 bytes", listen_address, Bytes(135, 0)},
        {"137 bytes", listen_address, too_long},
        {"first 8 bytes not zero", listen_address, flagged},
        {"no zero in its text", listen_address, no_zero},
        {"port 0", listen_address, reply_message(":0")},
        {"port 65536", listen_address, reply_message(":65536")},
        {"port of letters", listen_address, reply_message(":abc")},
        {"port with a sign", listen_address, reply_message(":+777")},
        {"no port", listen_address, reply_message(":")},
        {"empty text", listen_address, reply_message("")},
        {"another host", "10.0.0.9:24785", reply_message(":40000")},
        {"a target the driver refuses", listen_address, reply_message(":777")},
    };
    // This reply passes every check of form and sender and fails only when the driver is asked to
    // take the new target. The old target has to survive that, or the real reply could not be
    // matched afterwards.
    net.refused_targets.insert("10.0.0.1:777");
    listening = listener();
    for (const HostileReply& c : cases) {
        SCOPED_TRACE(c.what);
        NetConn* conn = client("10.0.0.2:0");
        ASSERT_EQ(net_connect(conn, server_host), 0);
        // The listener has not been polled yet, so the forged reply is in the client's channel
        // before the real one exists.
        net.inject(c.sender, address_of(conn), c.bytes);
        EXPECT_EQ(net_poll_connection(conn), 0);
        EXPECT_EQ(conn->state, NET_CONN_CONNECTING);
        // The target still names the host without a port, and the peer stays empty until the
        // connection is made.
        EXPECT_STREQ(rdm(conn)->channel->target, server_host);
        EXPECT_STREQ(conn->peer, "");
        // The real reply still connects it.
        NetConn* fresh = net_poll_listen(listening);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(net_poll_connection(conn), 1);
        EXPECT_EQ(std::string(conn->peer), address_of(fresh));
        // Both ends are closed so that the next case starts with the listener alone.
        net_closeconn(conn);
        net_closeconn(fresh);
    }
}

TEST_F(Reliable, ABroadcastConnectTakesTheFirstReplyFromAnyHostThenOnlyThatHost) {
    listening = listener();
    NetConn* other = net_openconn(id, "10.0.0.3:24785");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(net_listen(other), 0);
    connecting = client();
    // A request to "*" reaches every listening host. While the target is "*" no host can be
    // compared, so the first well-formed reply wins.
    ASSERT_EQ(net_connect(connecting, "*"), 0);
    // Both hosts hear the request and answer, 10.0.0.1 first.
    accepted = net_poll_listen(listening);
    NetConn* second = net_poll_listen(other);
    ASSERT_NE(accepted, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(net_poll_connection(connecting), 1);
    EXPECT_EQ(std::string(connecting->peer), address_of(accepted));
    // Taking the reply narrows the target from "*" to one address and port. From here on senders
    // are held to that address.
    EXPECT_EQ(std::string(rdm(connecting)->channel->target), address_of(accepted));

    // The other host's message is sent first and so lies ahead in the channel, yet it is neither
    // delivered nor acknowledged, because its sender is no longer the target.
    ASSERT_EQ(net_send_rdm(second, "other", 5), 0);
    ASSERT_EQ(net_send_rdm(accepted, "first", 5), 0);
    EXPECT_EQ(receive_text(connecting), "first");
    EXPECT_EQ(receive_text(connecting), "");
    EXPECT_TRUE(net.sent_between(address_of(connecting), address_of(second)).empty());
}

// During the handshake only the host of the sender has to match. The target's port is 9 and the
// reply comes from 24785, which is accepted, and the peer then takes its port from the reply's
// text.
TEST_F(Reliable, AReplyFromAnotherPortOfTheTargetsHostIsTaken) {
    NetConn* conn = client();
    ASSERT_EQ(net_connect(conn, "10.0.0.1:9"), 0);
    net.inject("10.0.0.1:24785", address_of(conn), reply_message(":777"));
    EXPECT_EQ(net_poll_connection(conn), 1);
    EXPECT_STREQ(conn->peer, "10.0.0.1:777");
}

TEST_F(Reliable, TheConnectedTargetIsComposedFromTheTargetAndTheReply) {
    struct Case {
        const char* target;
        const char* reply;
        const char* peer;
    };
    const Case cases[] = {
        {"10.0.0.1", ":777", "10.0.0.1:777"},
        {"10.0.0.1:80", ":777", "10.0.0.1:777"},
        {"10.0.0.1:80", "777", "10.0.0.1:777"},
        {"10.0.0.1", "10.9.9.9:777", "10.0.0.1:777"},  // only the port counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        NetConn* conn = client("10.0.0.2:0");
        ASSERT_EQ(net_connect(conn, c.target), 0);
        net.inject("10.0.0.1:80", address_of(conn), reply_message(c.reply));
        EXPECT_EQ(net_poll_connection(conn), 1);
        EXPECT_STREQ(conn->peer, c.peer);
        EXPECT_STREQ(rdm(conn)->channel->target, c.peer);
        net_closeconn(conn);
    }
}

TEST_F(Reliable, WithoutADriverRuleSendersAreMatchedByTheirTexts) {
    struct Case {
        const char* target;
        const char* sender;
        bool host;
        bool host_and_port;
    };
    // The results follow from how a text without a colon is read. As a target it is a host with no
    // port, as a sender it is a port with an empty host. So ":5000" matches "5000" fully, while
    // "5000" does not match "5000", and a target without a port cannot pass the stricter test.
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1:24785", true, false},
        {"10.0.0.1:80", "10.0.0.1:80", true, true},
        {"10.0.0.1:80", "10.0.0.1:81", true, false},
        {"10.0.0.2:80", "10.0.0.1:80", false, false},
        {":5000", "5000", true, true},  // addresses that are port numbers
        {":7", "8", true, false},
        {"5000", "5000", false, false},
        {"10.0.0.1", "10.0.0.1", false, false},
    };
    // The channel is filled in by hand and never opened; its driver and its target are all that
    // the comparison is given.
    NetChannel channel{};
    channel.driver = &memory_driver::record;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.sender);
        net_copy_address(channel.target, c.target);
        EXPECT_EQ(rdm_sender_is_target(&channel, c.sender, false), c.host);
        EXPECT_EQ(rdm_sender_is_target(&channel, c.sender, true), c.host_and_port);
    }
}

TEST_F(Reliable, ConnectFailsWhenTheTargetOrTheSendFails) {
    NetConn* conn = client();
    // A target that the driver refuses leaves the connection idle, so the same connection can then
    // be connected elsewhere. Once it is connecting, a second connect is refused even to the same
    // host.
    net.refused_targets.insert("nowhere");
    EXPECT_EQ(net_connect(conn, "nowhere"), -1);
    EXPECT_EQ(conn->state, NET_CONN_IDLE);
    EXPECT_EQ(net_connect(conn, server_host), 0);
    EXPECT_EQ(net_connect(conn, server_host), -1);  // connecting already
}

// ---- The wire format of data and acknowledgements.

TEST_F(Reliable, DataAndAcknowledgementsAreByteExact) {
    connect_pair();
    for (const char* text : {"x", "y", "abc"}) {
        ASSERT_EQ(net_send_rdm(connecting, text, static_cast<int>(std::strlen(text))), 0);
    }
    // One update step of the receiver stores all three messages and sends an acknowledgement for
    // each. Those wait in the client's channel until the count at the end runs the client's own
    // update step.
    pump({accepted});
    const std::vector<Bytes> data = net.sent_between(client_at, server_at);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0], (Bytes{0x01, 0x00, 0x00, 0x00, 'x'}));
    EXPECT_EQ(data[2], (Bytes{0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63}));
    const std::vector<Bytes> acks = net.sent_between(server_at, client_at);
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_EQ(acks[2], (Bytes{0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}));
    EXPECT_EQ(unreleased(connecting), 0);
}

// ---- Windows.

TEST_F(Reliable, FifteenMessagesMayBeOutstandingTheSixteenthIsRefused) {
    connect_pair();
    // The messages leave the client and are recorded as sent but do not arrive, so no
    // acknowledgement can free a place.
    net.drop = [&](const Datagram& d) { return d.from == client_at; };
    // With 16 slots the window is one less, 15, so one slot always stays free. The same rule gives
    // a queue of 2 slots a window of 1.
    for (int n = 1; n <= 15; ++n) EXPECT_EQ(net_send_rdm(connecting, "m", 1), 0) << n;
    EXPECT_EQ(net_send_rdm(connecting, "m", 1), -1);
    EXPECT_EQ(unreleased(connecting), 15);

    net.drop = nullptr;
    // Each round passes the interval of 500, so the client resends from the second round on. An
    // update takes at most ten datagrams, so 15 messages and their acknowledgements need more than
    // one step each, and six rounds leave room for that.
    pump({connecting, accepted}, 6, 501);  // resent, stored, acknowledged
    EXPECT_EQ(unreleased(connecting), 0);
    // The sender is released when a message is stored, not when the caller takes it, so 15
    // messages wait here while none is outstanding.
    EXPECT_EQ(waiting(accepted), 15);
    EXPECT_EQ(net_send_rdm(connecting, "m", 1), 0);
}

TEST_F(Reliable, SixteenAheadIsStoredSeventeenIsDroppedUnacknowledged) {
    connect_pair();
    // Nothing has been received, so sequence 1 is expected next and the 16 slots cover 1 to 16.
    // Sequence 17 falls outside. It must not be acknowledged, because the sender would then
    // release a message that was never stored.
    net.inject(server_at, client_at, data_message(17, "far"));
    EXPECT_EQ(waiting(connecting), 0);
    EXPECT_TRUE(net.sent_between(client_at, server_at).empty());

    net.inject(server_at, client_at, data_message(16, "edge"));
    EXPECT_EQ(waiting(connecting), 1);
    EXPECT_EQ(net.sent_between(client_at, server_at), std::vector<Bytes>{ack_message(16)});
    EXPECT_EQ(net_receive_rdm(connecting, nullptr, 0), 0);  // 1 has not arrived
}

TEST_F(Reliable, AFullInQueueLeavesWhatFollowsForTheNextCall) {
    connect_pair();
    // The caller takes nothing while the sender runs its window twice: 15 messages, their
    // acknowledgements, then 15 more, of which the 16th fills the in queue.
    std::vector<std::string> texts;
    for (int n = 1; n <= 30; ++n) texts.push_back(numbered(n));
    // The range is half open and counts from zero: send(0, 15) sends "m1" to "m15", which carry
    // the sequences 1 to 15.
    auto send = [&](int from, int to) {
        for (int n = from; n < to; ++n) {
            ASSERT_EQ(net_send_rdm(accepted, texts[n].data(), static_cast<int>(texts[n].size())),
                      0);
        }
    };
    send(0, 15);
    pump({connecting, accepted}, 3);
    ASSERT_EQ(unreleased(accepted), 0);
    send(15, 30);
    // Only the receiver runs. It holds 15 messages already and has room for one more, so of the
    // second 15 one is stored and 14 stay in the channel. Reading them and dropping them would
    // cost a resend of each.
    pump({connecting}, 3);
    EXPECT_EQ(waiting(connecting), 16);
    EXPECT_EQ(net.queues[client_at].size(), 14u);  // 17 to 30 wait in the channel

    // Taking them one by one stores the rest, with no resend: the clock never moves.
    for (const std::string& text : texts) EXPECT_EQ(receive_text(connecting), text);
    // 30 datagrams for 30 messages: none was sent twice.
    EXPECT_EQ(net.sent_between(server_at, client_at).size(), 30u);
}

TEST_F(Reliable, AFullInQueueStillTakesTheAcknowledgementsOfWhatItSent) {
    connect_pair();
    for (std::uint32_t n = 1; n <= 16; ++n) {
        net.inject(server_at, client_at, data_message(n, "in" + std::to_string(n)));
    }
    // Two steps, because one takes at most ten datagrams and 16 are needed to fill the in queue.
    pump({connecting}, 2);
    ASSERT_EQ(waiting(connecting), 16);
    ASSERT_EQ(net_send_rdm(connecting, "out", 3), 0);
    // Acknowledgements must get through although no data can be stored. If they did not, two ends
    // with full in queues could hold each other's out queues full as well.
    net.inject(server_at, client_at, ack_message(1));
    EXPECT_EQ(unreleased(connecting), 0);
}

TEST_F(Reliable, SequenceNumbersWrapPastZeroWhichNoDataMessageCarries) {
    connect_pair();
    for (NetConn* conn : {connecting, accepted}) {
        // Both ends are moved together, because each side's out sequence has to agree with the in
        // sequence of the other. The start is 16 below the wrap: 16 messages use 0xFFFFFFF0 to
        // 0xFFFFFFFF, zero is skipped, and the remaining 24 of the 40 get 1 to 24.
        rdm(conn)->out_base = rdm(conn)->out_next = 0xFFFFFFF0u;
        rdm(conn)->in_base = 0xFFFFFFF0u;
    }
    auto stream = [&](NetConn* from, NetConn* to) {
        std::vector<std::string> got;
        int sent = 0;
        // Sends until the window refuses, reads until nothing is ready, then lets both sides run.
        // The round limit makes a stalled stream end as a failed comparison instead of a hang.
        for (int round = 0; round < 500 && got.size() < 40; ++round) {
            for (; sent < 40; ++sent) {
                const std::string text = numbered(sent);
                if (net_send_rdm(from, text.data(), static_cast<int>(text.size())) != 0) break;
            }
            for (std::string text; !(text = receive_text(to)).empty();) got.push_back(text);
            pump({from, to}, 1, 10);
        }
        return got;
    };
    std::vector<std::string> expected;
    for (int n = 0; n < 40; ++n) expected.push_back(numbered(n));
    EXPECT_EQ(stream(connecting, accepted), expected);
    EXPECT_EQ(stream(accepted, connecting), expected);
    EXPECT_EQ(unreleased(connecting), 0);
    EXPECT_EQ(unreleased(accepted), 0);

    bool one_after_wrap = false;
    for (const Datagram& d : net.sent) {
        // The handshake went between the client and the listener's address, so this keeps its
        // datagrams out of the check.
        const bool between = (d.from == client_at && d.to == server_at) ||
                             (d.from == server_at && d.to == client_at);
        if (!between || d.bytes.size() < 4) continue;
        const std::uint32_t first = net_read_le32(d.bytes.data());
        if (first == 0) {
            EXPECT_EQ(d.bytes.size(), 8u);  // only acknowledgements start with zero
        }
        // The payloads "m0" to "m39" make data of 6 or 7 bytes, so 8 bytes means an
        // acknowledgement. No message was sent before the bases moved, so a data message with
        // sequence 1 can come only from after the wrap.
        one_after_wrap = one_after_wrap || (first == 1 && d.bytes.size() != 8);
    }
    EXPECT_TRUE(one_after_wrap);
}

TEST_F(Reliable, MessagesArrivingAs321AreHandedOverAs123) {
    connect_pair();
    net.inject(server_at, client_at, data_message(3, "three"));
    net.inject(server_at, client_at, data_message(2, "two"));
    // Both messages are stored and counted as waiting, but the gap at sequence 1 holds them back;
    // its arrival frees all three at once.
    EXPECT_EQ(receive_text(connecting), "");
    EXPECT_EQ(waiting(connecting), 2);
    net.inject(server_at, client_at, data_message(1, "one"));
    EXPECT_EQ(receive_text(connecting), "one");
    EXPECT_EQ(receive_text(connecting), "two");
    EXPECT_EQ(receive_text(connecting), "three");
    EXPECT_EQ(receive_text(connecting), "");
}

TEST_F(Reliable, DuplicatesAreAcknowledgedAgainAndNotDeliveredTwice) {
    connect_pair();
    net.inject(server_at, client_at, data_message(1, "once"));
    // The second copy arrives while the first is still stored, the third after it was handed over.
    // Both are acknowledged again, since the sender of a duplicate may have lost the earlier
    // acknowledgement and would otherwise go on resending.
    net.inject(server_at, client_at, data_message(1, "once"));
    EXPECT_EQ(receive_text(connecting), "once");
    EXPECT_EQ(receive_text(connecting), "");
    net.inject(server_at, client_at, data_message(1, "once"));  // handed over before
    EXPECT_EQ(receive_text(connecting), "");
    const std::vector<Bytes> acks = net.sent_between(client_at, server_at);
    EXPECT_EQ(acks, std::vector<Bytes>(3, ack_message(1)));
}

TEST_F(Reliable, AcknowledgementsArrivingAs321ReleaseOnlyAtTheLast) {
    connect_pair();
    net.drop = [&](const Datagram& d) { return d.from == client_at; };
    for (int n = 0; n < 3; ++n) ASSERT_EQ(net_send_rdm(connecting, "m", 1), 0);
    // Each acknowledgement confirms one message and not those before it. The out base moves only
    // over an unbroken run of confirmed messages, so 3 and then 2 release nothing, and 1 moves the
    // base from 1 to 4 in one go.
    net.inject(server_at, client_at, ack_message(3));
    EXPECT_EQ(unreleased(connecting), 3);
    net.inject(server_at, client_at, ack_message(2));
    EXPECT_EQ(unreleased(connecting), 3);
    net.inject(server_at, client_at, ack_message(1));
    EXPECT_EQ(unreleased(connecting), 0);
    EXPECT_EQ(rdm(connecting)->out_base, 4u);
}

TEST_F(Reliable, ForgedAcknowledgementsChangeNothing) {
    connect_pair();
    net.drop = [&](const Datagram& d) { return d.from == client_at; };
    for (int n = 0; n < 3; ++n) ASSERT_EQ(net_send_rdm(connecting, "m", 1), 0);
    Bytes nine = ack_message(1);
    nine.push_back(0);
    const std::string other_port = server_at.substr(0, server_at.rfind(':')) + ":1";
    // With three messages outstanding the out base is 1 and the next sequence is 4, so 1 to 3 can
    // be confirmed. The cases fail by size, by sequence or by sender, and each must leave all
    // three outstanding.
    const std::pair<std::string, Bytes> forged[] = {
        {server_at, nine},              // 9 bytes
        {server_at, ack_message(0)},    // below out base
        {server_at, ack_message(4)},    // at out next
        {server_at, ack_message(900)},  // beyond
        {server_at, Bytes(4, 0)},       // a bare zero sequence
        {server_at, Bytes(3, 0)},       // too short for anything
        {other_port, ack_message(1)},   // the peer's host, another port
        {"10.0.0.9" + server_at.substr(server_at.rfind(':')), ack_message(1)},  // another host
    };
    for (const auto& [from, bytes] : forged) {
        net.inject(from, client_at, bytes);
        EXPECT_EQ(unreleased(connecting), 3) << from << " " << bytes.size();
    }
    // A genuine acknowledgement still works, so the forged ones were ignored without upsetting the
    // window.
    net.inject(server_at, client_at, ack_message(1));
    EXPECT_EQ(unreleased(connecting), 2);
}

TEST_F(Reliable, DataFromAnyoneButThePeerIsNeitherStoredNorAcknowledged) {
    connect_pair();
    net.sent.clear();
    const std::string port = server_at.substr(server_at.rfind(':'));
    // The right host with a wrong port, the right port on a wrong host, and the listener that took
    // the request: once connected, both host and port must match.
    for (const std::string& from :
         {std::string("10.0.0.1:1"), "10.0.0.9" + port, std::string(listen_address)}) {
        net.inject(from, client_at, data_message(1, "forged"));
    }
    EXPECT_EQ(waiting(connecting), 0);
    EXPECT_TRUE(net.sent_between(client_at, "").empty());
    // This uses the same sequence as the forged messages, so it would be lost as a duplicate if
    // one of them had been stored.
    net.inject(server_at, client_at, data_message(1, "true"));
    EXPECT_EQ(receive_text(connecting), "true");
}

TEST_F(Reliable, TheResendPassGoesInSlotOrder) {
    connect_pair();
    // Uses up sequences 1 to 14 and has them acknowledged, so that the next three messages
    // straddle the end of the 16 slots.
    for (int n = 1; n <= 14; ++n) ASSERT_EQ(net_send_rdm(connecting, "m", 1), 0);
    pump({accepted, connecting}, 3);
    ASSERT_EQ(unreleased(connecting), 0);
    ASSERT_EQ(rdm(connecting)->out_base, 15u);

    net.drop = [&](const Datagram& d) { return d.from == client_at; };
    for (int n = 15; n <= 17; ++n) ASSERT_EQ(net_send_rdm(connecting, "m", 1), 0);
    net.sent.clear();
    net.advance(501);
    pump({connecting});
    std::vector<std::uint32_t> resent;
    for (const Bytes& bytes : net.sent_between(client_at, server_at)) {
        resent.push_back(sequence_of(bytes));
    }
    // A message's slot is its sequence modulo 16: 16 goes to slot 0, 17 to slot 1 and 15 to slot
    // 15. The pass walks the slots from 0 upwards, so the oldest message goes out last; the
    // receiver puts them in order again.
    EXPECT_EQ(resent, (std::vector<std::uint32_t>{16, 17, 15}));  // slots 0, 1, then 15
}

TEST_F(Reliable, AMessageTooLongForTheBufferStaysUntilABufferFits) {
    connect_pair();
    const std::string message(60, 'q');
    std::string sixty = message;
    // The marks sit on both sides of the cut after ten bytes, so a copy that is one byte short or
    // long changes the comparison.
    sixty[9] = 'X';
    sixty[10] = 'Y';
    ASSERT_EQ(net_send_rdm(accepted, sixty.data(), 60), 0);
    char buffer[61];
    std::memset(buffer, '.', sizeof buffer);
    // The receive fails but still fills the buffer with the first ten bytes and touches nothing
    // behind them. The message keeps its place, so a later call with 60 bytes gets all of it.
    EXPECT_EQ(net_receive_rdm(connecting, buffer, 10), -1);
    EXPECT_EQ(std::string(buffer, 11), sixty.substr(0, 10) + ".");
    EXPECT_EQ(net_receive_rdm(connecting, buffer, 60), 60);
    EXPECT_EQ(std::string(buffer, 60), sixty);
    EXPECT_EQ(net_receive_rdm(connecting, buffer, 60), 0);
}

TEST_F(Reliable, QueryAndDiscardWorkOnTheNextMessageInSequence) {
    connect_pair();
    const NetDriver& driver = *connecting->driver;
    EXPECT_EQ(driver.query_rdm(connecting), 0);
    EXPECT_EQ(driver.discard_rdm(connecting), 0);
    net.inject(server_at, client_at, data_message(2, "second"));
    // Message 2 is stored, but the query looks at the next one in sequence and that is missing, so
    // it gives 0.
    EXPECT_EQ(driver.query_rdm(connecting), 0);
    net.inject(server_at, client_at, data_message(1, "first!"));
    // The query returns the size of the next message, here 6, and leaves it in place. The discard
    // then removes it and moves on, so message 2 becomes the next.
    EXPECT_EQ(driver.query_rdm(connecting), 6);
    EXPECT_EQ(driver.discard_rdm(connecting), 1);
    EXPECT_EQ(receive_text(connecting), "second");
}

// ---- Sizes, the first send, and the settings.

TEST_F(Reliable, MessagesLargerThanTheChannelCarriesAreRefused) {
    struct Case {
        int datagram_size;
        int size;
        int result;
    };
    // Four bytes of sequence are added to the payload, and the sum may not exceed 16384 or the
    // driver's datagram size, whichever is smaller; a size of 0 sets no limit of its own. So 16380
    // fits, 508 fits into 512, and 20000 does not raise the limit.
    const Case cases[] = {
        {0, 16380, 0}, {0, 16381, -1}, {0, 0, -1},         {0, -1, -1},
        {512, 508, 0}, {512, 509, -1}, {20000, 16381, -1},
    };
    connect_pair();
    const std::string payload(16400, 'p');
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.datagram_size << " " << c.size);
        memory_driver::record.datagram_size = c.datagram_size;
        const int before = unreleased(connecting);
        EXPECT_EQ(net_send_rdm(connecting, payload.data(), c.size), c.result);
        // A refused message must not take up a place in the window.
        EXPECT_EQ(unreleased(connecting), before + (c.result == 0 ? 1 : 0));
    }
    // The driver record outlives the test, so its size is put back.
    memory_driver::record.datagram_size = 0;
    pump({accepted, connecting});
    std::string buffer(16380, '\0');
    EXPECT_EQ(net_receive_rdm(accepted, buffer.data(), 16380), 16380);
    EXPECT_EQ(net_receive_rdm(accepted, buffer.data(), 16380), 508);
}

TEST_F(Reliable, ANewMessageGoesOutAtOnceWhateverTheClockReads) {
    // A first send must not be judged by the time since an earlier one. Against a send time of 0,
    // a clock at 0, 1 or 500 would seem to lie within the interval and hold the message back. From
    // 0xFFFFFFFF, adding 500 wraps a 32-bit clock to 499, and the elapsed time must still count as
    // 500.
    for (const std::uint32_t clock : {0u, 1u, 500u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(clock);
        connect_pair();
        net.now = clock;
        net.drop = [&](const Datagram& d) { return d.from == client_at; };
        net.sent.clear();
        ASSERT_EQ(net_send_rdm(connecting, "now", 3), 0);
        EXPECT_EQ(net.sent_between(client_at, server_at).size(), 1u);
        net.advance(500);
        pump({connecting});
        EXPECT_EQ(net.sent_between(client_at, server_at).size(), 1u);
        net.advance(1);
        pump({connecting});
        EXPECT_EQ(net.sent_between(client_at, server_at).size(), 2u);
        // All three are closed so that the next clock value can open the same addresses again.
        net.drop = nullptr;
        net_closeconn(connecting);
        net_closeconn(accepted);
        net_closeconn(listening);
    }
}

TEST_F(Reliable, ConnectionSettingsFromTheFile) {
    struct Case {
        const char* line;
        NetConnConfig expected;
    };
    // The values are the out queue, the in queue and the resend interval. The out queue goes up to
    // a power of two, 5 to 8, and is at least 2; the in queue is at least 1. Text that is no
    // number counts as 0, and a resend rate of 0 or less becomes 500.
    const Case cases[] = {
        {"conn_outqueue_size=5", {8, 16, 500}},
        {"conn_outqueue_size=16", {16, 16, 500}},
        {"conn_outqueue_size=1", {2, 16, 500}},
        {"conn_outqueue_size=0", {2, 16, 500}},
        {"conn_outqueue_size=-3", {16, 16, 500}},
        {"conn_inqueue_size=0", {16, 1, 500}},
        {"conn_inqueue_size=abc", {16, 1, 500}},
        {"conn_resend_rate=200", {16, 16, 200}},
        {"conn_resend_rate=0", {16, 16, 500}},
        {"conn_resend_rate=-5", {16, 16, 500}},
        {"conn_resend_rate=x", {16, 16, 500}},
        {"Conn_resend_rate=200", {16, 16, 500}},  // keys are compared case and all
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Reset before each case, so that one line's effect does not carry over to the next.
        net.conn_config = {16, 16, 500};
        write_file("net.cfg", std::string("[conns]\n") + c.line + "\n");
        ASSERT_EQ(net_loadconfig(nullptr), 0);
        EXPECT_EQ(net.conn_config.out_queue_size, c.expected.out_queue_size);
        EXPECT_EQ(net.conn_config.in_queue_size, c.expected.in_queue_size);
        EXPECT_EQ(net.conn_config.resend_interval, c.expected.resend_interval);
    }
}

TEST_F(Reliable, TheFirstReadingMakesTheSettingsFromTheDefaults) {
    ScratchDir dir;
    // With no settings record the first reading has to allocate one. The file has no section for
    // connections, so what it holds are the defaults.
    memory_driver::record.conn_config = nullptr;
    write_file("net.cfg", "[other]\n");
    ASSERT_EQ(net_loadconfig(nullptr), 0);
    NetConnConfig* made = memory_driver::record.conn_config;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->out_queue_size, 16u);
    EXPECT_EQ(made->in_queue_size, 16u);
    EXPECT_EQ(made->resend_interval, 500);
    write_file("net.cfg", "[conns]\nconn_resend_rate=70\n");
    ASSERT_EQ(net_loadconfig(nullptr), 0);
    EXPECT_EQ(memory_driver::record.conn_config, made);  // the same record, kept
    EXPECT_EQ(made->resend_interval, 70);
    // The driver is pointed back at the network's own record before the allocated one is freed, so
    // that it is not left with a dangling pointer.
    memory_driver::record.conn_config = &net.conn_config;
    net_free(made);
}

TEST_F(Reliable, AnOutQueueOfOneStillSendsOneMessageAtATime) {
    ScratchDir dir;
    // A size of 1 is raised to 2. One slot always stays free, so a single slot could hold no
    // message, while two allow exactly one outstanding.
    write_file("net.cfg", "[conns]\nconn_outqueue_size=1\n");
    ASSERT_EQ(net_loadconfig(nullptr), 0);
    connect_pair();
    EXPECT_EQ(net_send_rdm(connecting, "a", 1), 0);
    EXPECT_EQ(net_send_rdm(connecting, "b", 1), -1);  // until "a" is acknowledged
    // Receiving "a" also sends its acknowledgement, but the client still has to run its update
    // step before the place is free.
    EXPECT_EQ(receive_text(accepted), "a");
    pump({connecting});
    EXPECT_EQ(net_send_rdm(connecting, "b", 1), 0);
    EXPECT_EQ(receive_text(accepted), "b");

    // The minimum also applies when a connection is opened, not just when a file is read.
    net.conn_config.out_queue_size = 1;  // a record filled by hand: the same
    NetConn* another = client("10.0.0.2:5001");
    EXPECT_EQ(rdm(another)->out_queue_size, 2u);
}

TEST_F(Reliable, AConnectionKeepsTheQueueSizesItWasOpenedWith) {
    connect_pair();
    net.conn_config = {2, 2, 500};  // a later reading
    NetConn* later = client("10.0.0.2:0");
    EXPECT_EQ(rdm(later)->out_queue_size, 2u);
    net.drop = [&](const Datagram&) { return true; };
    // The 15 accepted sends show that the connection still has its 16 slots; with the new size of
    // 2 the second send would fail.
    for (int n = 0; n < 15; ++n) EXPECT_EQ(net_send_rdm(connecting, "m", 1), 0);
    EXPECT_EQ(net_send_rdm(connecting, "m", 1), -1);
}

TEST_F(Reliable, TheResendIntervalIsReadEachTimeItIsNeeded) {
    connect_pair();
    net.drop = [&](const Datagram& d) { return d.from == client_at; };
    ASSERT_EQ(net_send_rdm(connecting, "m", 1), 0);
    // Unlike the queue sizes, the interval is not copied into the connection, so a change applies
    // to messages already waiting: 101 is past the new 100.
    net.conn_config.resend_interval = 100;
    net.advance(101);
    pump({connecting});
    EXPECT_EQ(net.sent_between(client_at, server_at).size(), 2u);
    net.conn_config.resend_interval = -7;  // set by hand: the default stands in
    // With the default of 500 the message is not yet due after 499 and is due after 501, counted
    // from the last resend.
    net.advance(499);
    pump({connecting});
    EXPECT_EQ(net.sent_between(client_at, server_at).size(), 2u);
    net.advance(2);
    pump({connecting});
    EXPECT_EQ(net.sent_between(client_at, server_at).size(), 3u);
}

// ---- Hostile and odd datagrams in the update step.

TEST_F(Reliable, AnEmptyDatagramDoesNotEndTheReceivePass) {
    connect_pair();
    // An empty datagram has length 0 but must not be taken for an empty channel. Six datagrams are
    // below the limit of ten a step, so one receive has to get through all of them.
    for (int n = 0; n < 5; ++n) net.inject(server_at, client_at, {});
    net.inject(server_at, client_at, data_message(1, "after"));
    EXPECT_EQ(receive_text(connecting), "after");
}

TEST_F(Reliable, AZeroLengthFloodIsWorkedOffTenAtATime) {
    connect_pair();
    for (int n = 0; n < 95; ++n) net.inject("10.0.0.66:1", client_at, {});
    net.inject(server_at, client_at, data_message(1, "through"));
    int calls = 0;
    std::string got;
    // Nine calls take 90 of the 95 empty datagrams; the tenth takes the last 5 and the message.
    // The limit of ten keeps one call short however much is waiting, and the bound of 20 ends the
    // test if nothing arrives.
    while (got.empty() && calls < 20) {
        got = receive_text(connecting);
        ++calls;
    }
    EXPECT_EQ(got, "through");
    EXPECT_EQ(calls, 10);  // 95 empty and one message, at most ten a call
}

TEST_F(Reliable, ADatagramLongerThanTheBufferIsConsumedNeverTruncated) {
    connect_pair();
    // 16381 bytes and the 4 of the sequence are one more than 16384. The datagram is dropped whole
    // and gets no acknowledgement, so sequence 1 is still free for the message after it.
    net.inject(server_at, client_at, data_message(1, std::string(16381, 'L')));  // 16,385 bytes
    net.inject(server_at, client_at, data_message(1, "fits"));
    EXPECT_EQ(receive_text(connecting), "fits");
    EXPECT_EQ(net.sent_between(client_at, server_at), std::vector<Bytes>{ack_message(1)});
}

TEST_F(Reliable, ShortAndEmptyPayloadDatagramsAreDropped) {
    connect_pair();
    net.sent.clear();
    // Three bytes cannot hold a sequence, and four hold one without a payload. Neither is stored
    // or answered.
    net.inject(server_at, client_at, Bytes{1, 0, 0});
    net.inject(server_at, client_at, Bytes{1, 0, 0, 0});  // sequence 1 with no payload
    EXPECT_EQ(waiting(connecting), 0);
    EXPECT_TRUE(net.sent_between(client_at, "").empty());
}

// ---- Listening and closing.

TEST_F(Reliable, ClosingTheListenerLeavesItsConnectionsWorking) {
    connect_pair();
    EXPECT_EQ(net_closeconn(listening), 0);
    // The accepted connection points back to its listener. Closing the listener clears that
    // pointer, so that closing the accepted connection later does not reach into a listener that
    // is gone.
    EXPECT_EQ(rdm(accepted)->listener, nullptr);
    ASSERT_EQ(net_send_rdm(connecting, "still", 5), 0);
    ASSERT_EQ(net_send_rdm(accepted, "here", 4), 0);
    EXPECT_EQ(receive_text(accepted), "still");
    EXPECT_EQ(receive_text(connecting), "here");
    EXPECT_EQ(net_closeconn(accepted), 0);
}

TEST_F(Reliable, ClosingAnAcceptedConnectionRemovesItsRecord) {
    connect_pair();
    const Bytes request = net.sent_between(client_at, listen_address).at(0);
    EXPECT_EQ(net_closeconn(accepted), 0);
    // The first entry of the list is a head that stands for no connection, so a null next means
    // that no record is left.
    EXPECT_EQ(rdm(listening)->listen_records->next, nullptr);
    net.inject(client_at, listen_address, request);
    NetConn* again = net_poll_listen(listening);
    ASSERT_NE(again, nullptr);  // the same nonce now opens a new connection
    EXPECT_STREQ(again->peer, client_address);
}

TEST_F(Reliable, ListenAndPollListenRefuseWhatTheyCannotServe) {
    EXPECT_EQ(net_listen(nullptr), -1);
    EXPECT_EQ(net_poll_listen(nullptr), nullptr);
    EXPECT_EQ(net_queue_counts(nullptr, nullptr, nullptr), -1);
    NetConn* plain = client();
    EXPECT_EQ(net_poll_listen(plain), nullptr);  // not listening
    listening = listener();
    // Listening again on a listening connection succeeds and changes nothing, while a connection
    // that is connecting is refused.
    EXPECT_EQ(net_listen(listening), 0);             // twice is once
    EXPECT_EQ(net_poll_listen(listening), nullptr);  // nothing waiting
    ASSERT_EQ(net_connect(plain, server_host), 0);
    EXPECT_EQ(net_listen(plain), -1);  // connecting
    NetConn* nonet = net_openconn(NET_DRIVER_NONET, nullptr);
    EXPECT_EQ(net_listen(nonet), -1);
    EXPECT_EQ(net_poll_listen(nonet), nullptr);
}

TEST_F(Reliable, AConnectionThatCannotBeMadeLeavesNothing) {
    int opened_at = -1;
    for (int n = 0; n < 10 && opened_at < 0; ++n) {
        // Lets n allocations succeed and makes a later one fail; -1 switches this off. Raising n
        // by one each time makes the opening fail at each of its allocations in turn, and after
        // every failure no channel may be left open. The first n that succeeds tells how many
        // allocations an opening needs.
        net_fail_allocation_after(n);
        NetConn* conn = net_openconn(id, client_address);
        net_fail_allocation_after(-1);
        if (conn) {
            opened_at = n;
            EXPECT_EQ(net_closeconn(conn), 0);
        }
        EXPECT_EQ(net.channels_open, 0);
    }
    EXPECT_GT(opened_at, 2);  // the node, the connection, the state, the queues, the channel
    EXPECT_EQ(net_openconn(id, "bad:port"), nullptr);  // the channel does not open
    EXPECT_EQ(net.channels_open, 0);
}

TEST_F(Reliable, AnAcceptThatCannotBeMadeDropsTheRequestUntilItsRepeat) {
    listening = listener();
    connecting = client();
    ASSERT_EQ(net_connect(connecting, server_host), 0);
    for (int n = 0; n < 12; ++n) {
        net_fail_allocation_after(n);
        NetConn* fresh = net_poll_listen(listening);
        net_fail_allocation_after(-1);
        if (fresh) {
            accepted = fresh;
            break;
        }
        // The listener and the client are all that is open. The record must be gone too, or the
        // repeated request would be taken for a known one and no connection would ever be handed
        // over.
        EXPECT_EQ(net.channels_open, 2);
        EXPECT_EQ(rdm(listening)->listen_records->next, nullptr);
        // The failed accept used up the request, so the client has to pass its interval and send
        // it again before the next attempt.
        net.advance(501);
        EXPECT_EQ(net_poll_connection(connecting), 0);  // sends the request again
    }
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(net_poll_connection(connecting), 1);
}

TEST_F(Reliable, ShutdownClosesListenersAndTheirConnections) {
    connect_pair();
    EXPECT_EQ(net_shutdown(), 0);
    // The listener, the client and the accepted connection were left open on purpose; the shutdown
    // has to close all three channels.
    EXPECT_EQ(net.channels_open, 0);
}

// ---- Delivery under faults.

struct Faults {
    // Loss and duplication are chances from 0 to 1; delay and jitter are in the units of the
    // clock. Jitter varies the delay from datagram to datagram, which is how the reordering case
    // lets later ones overtake.
    const char* what;
    double loss;
    double duplication;
    std::uint32_t delay;
    std::uint32_t jitter;
};

// GoogleTest finds this overload by its name and signature and prints the case's name instead of
// the bytes of the struct.
void PrintTo(const Faults& faults, std::ostream* out) {
    *out << faults.what;
}

class ReliableUnderFaults : public Reliable, public testing::WithParamInterface<Faults> {};

TEST_P(ReliableUnderFaults, EveryMessageArrivesOnceAndInOrderBothWays) {
    const Faults& faults = GetParam();
    // Set before connecting, so the handshake has to survive the same conditions as the data.
    net.loss = faults.loss;
    net.duplication = faults.duplication;
    net.delay = faults.delay;
    net.jitter = faults.jitter;
    // A short interval repairs losses in fewer rounds. It is also below the delay of 250 in one
    // case, so there messages are resent before their acknowledgement can be back, and the
    // receiver has to sort out the copies.
    net.conn_config.resend_interval = 100;
    connect_pair();

    constexpr int count = 200;
    // The side and the number make every message unique, so a lost, doubled or swapped one shows
    // up. The length varies with up to 49 dots, and the longest message has 53 bytes, well within
    // the 256 of receive_text.
    auto message = [](char side, int n) {
        return side + std::to_string(n) + std::string(n % 50, '.');
    };
    int sent_up = 0;
    int sent_down = 0;
    std::vector<std::string> got_up;
    std::vector<std::string> got_down;
    for (int round = 0; round < 20000; ++round) {
        // Sends until the window refuses; the counter stays where it stopped, so the next round
        // goes on with the same message.
        while (sent_up < count) {
            const std::string m = message('u', sent_up);
            if (net_send_rdm(connecting, m.data(), static_cast<int>(m.size())) != 0) break;
            ++sent_up;
        }
        while (sent_down < count) {
            const std::string m = message('d', sent_down);
            if (net_send_rdm(accepted, m.data(), static_cast<int>(m.size())) != 0) break;
            ++sent_down;
        }
        // The receives also drive both connections' resends and acknowledgements, so the loop
        // needs no pump.
        for (std::string m; !(m = receive_text(accepted)).empty();) got_up.push_back(m);
        for (std::string m; !(m = receive_text(connecting)).empty();) got_down.push_back(m);
        // Waiting for both out queues to empty matters because the last acknowledgements may still
        // be lost or late after every message has arrived.
        if (got_up.size() == count && got_down.size() == count && unreleased(connecting) == 0 &&
            unreleased(accepted) == 0) {
            break;
        }
        net.advance(10);
    }
    // The sizes are checked fatally first, since the loop below indexes both lists up to the
    // count.
    ASSERT_EQ(got_up.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(got_down.size(), static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        EXPECT_EQ(got_up[n], message('u', n));
        EXPECT_EQ(got_down[n], message('d', n));
    }
    EXPECT_EQ(unreleased(connecting), 0);
    EXPECT_EQ(unreleased(accepted), 0);
}

// The case names become part of the test names, so they may use only letters, digits and
// underscores, as in "heavy_loss".
INSTANTIATE_TEST_SUITE_P(
    Faults, ReliableUnderFaults,
    testing::Values(Faults{"clean", 0, 0, 0, 0}, Faults{"loss", 0.2, 0, 0, 0},
                    Faults{"duplication", 0, 0.3, 0, 0}, Faults{"reordering", 0, 0, 0, 300},
                    Faults{"delay", 0, 0, 250, 0}, Faults{"everything", 0.2, 0.2, 40, 200},
                    Faults{"heavy_loss", 0.5, 0, 10, 20}),
    [](const testing::TestParamInfo<Faults>& info) { return std::string(info.param.what); });
