// The IPX driver over the loopback emulation: detection and start, address texts, virtual
// ports and their queues, datagrams and broadcasts between channels of one process, hostile
// datagrams from a plain IPX socket, its settings, and reliable connections over it.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "net/driver_ipx.h"
#include "net_test_support.h"

using namespace net_test;
namespace ws = winsock;

namespace {

constexpr auto kWait = std::chrono::seconds(5);  // bound on everything that waits

// Takes 8 hex digits for the network and 12 for the node, two per byte: byte i comes from the
// digits at 2 * i. It does not use the parser under test, so an error there cannot hide in the
// expected values. std::stoi throws if a pair does not start with a hex digit.
IpxAddress address_of(const std::string& network, const std::string& node) {
    IpxAddress address{};
    for (int i = 0; i < 4; ++i) {
        address.network[i] = static_cast<std::uint8_t>(std::stoi(network.substr(2 * i, 2), 0, 16));
    }
    for (int i = 0; i < 6; ++i) {
        address.node[i] = static_cast<std::uint8_t>(std::stoi(node.substr(2 * i, 2), 0, 16));
    }
    return address;
}

// The next datagram for the channel as text, waiting for it a bounded time; "<none>" when
// none came.
std::string next_text(NetChannel* channel, char* sender = nullptr) {
    char buffer[IPX_PAYLOAD_SIZE + 1] = {};
    const int size = receive_waiting(channel, buffer, IPX_PAYLOAD_SIZE, sender);
    // A negative size means that nothing came in time. An empty datagram has size 0 and gives "",
    // so the two stay apart.
    return size < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(size));
}

// Polls the listener and the connecting client until both sides are connected, a bounded
// time; the accepted connection, or null.
NetConn* handshake(NetConn* listener, NetConn* client) {
    NetConn* accepted = nullptr;
    int state = 0;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Both ends live in this one thread, and each moves on only when it is polled, so the loop has
    // to alternate between them. Polling one side until it was done would wait for an answer the
    // other side never gets to send.
    while ((!accepted || state != 1) && std::chrono::steady_clock::now() < deadline) {
        if (!accepted) accepted = net_poll_listen(listener);
        if (state != 1) state = net_poll_connection(client);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A connection accepted while the client did not reach state 1 in time is given up as null, so
    // a non-null result means that both sides are ready.
    return state == 1 ? accepted : nullptr;
}

// Receives one message of a connection, waiting for it a bounded time.
std::string take(NetConn* conn) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    char buffer[IPX_PAYLOAD_SIZE];
    while (std::chrono::steady_clock::now() < deadline) {
        const int size = net_receive_rdm(conn, buffer, sizeof buffer);
        // Zero means no message yet, so the loop goes on; a negative size is an error and ends the
        // wait at once.
        if (size > 0) return std::string(buffer, static_cast<std::size_t>(size));
        if (size < 0) return "<error>";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "<none>";
}

// The socket number field's two bytes of a socket address.
std::string socket_bytes(const ws::SOCKADDR_IPX& address) {
    std::uint8_t bytes[2];
    // Copying the bytes keeps them in memory order. Reading the field as a number would give a
    // value that depends on the byte order of the host.
    std::memcpy(bytes, &address.sa_socket, 2);
    return hex(bytes, 2);
}

}  // namespace

// ---- Address texts.

struct ParseCase {
    std::string text;
    int result;
    const char* network;  // expected on success
    const char* node;
    std::int32_t port;  // -7: not written
};

TEST(IpxAddressText, ParsesNetworkNodeAndPort) {
    // The port is what follows the ":" and is read as far as it is a number: "12x" gives 12 and a
    // bare ":" gives 0, while without a ":" the port is not written. The network needs exactly 8
    // digits and the node exactly 12, or a "*" in place of either. In the last case 115 dashes and
    // 12 digits fill the 127 characters, so the ":" is the 128th.
    const ParseCase cases[] = {
        {"00000000/00007F000001:2", 0, "00000000", "00007F000001", 2},
        {"0a0b0c0d/aabbccddeeff:7", 0, "0A0B0C0D", "AABBCCDDEEFF", 7},  // lower case taken
        {"*/*:5", 0, "FFFFFFFF", "FFFFFFFFFFFF", 5},
        {"*:5", 0, "00000000", "FFFFFFFFFFFF", 5},  // no network: network 0
        {"00007F000001", 0, "00000000", "00007F000001", -7},
        {"00007F000001:", 0, "00000000", "00007F000001", 0},
        {"00007F000001:0", 0, "00000000", "00007F000001", 0},
        {"00007F000001:-3", 0, "00000000", "00007F000001", -3},
        {"00007F000001:12x", 0, "00000000", "00007F000001", 12},
        {"00007F000001:99999999999", 0, "00000000", "00007F000001", INT_MAX},  // saturated
        {"00007F000001:1:2", 0, "00000000", "00007F000001", 1},
        {"1234567/00007F000001", 1, nullptr, nullptr, -7},    // 7 digits
        {"123456789/00007F000001", 1, nullptr, nullptr, -7},  // 9 digits
        {"0000000G/00007F000001", 1, nullptr, nullptr, -7},
        {"00007F00000G:4", 1, nullptr, nullptr, 4},  // the port is read all the same
        {"00007F00001", 1, nullptr, nullptr, -7},
        {"00007F0000011", 1, nullptr, nullptr, -7},
        {" 00007F000001", 1, nullptr, nullptr, -7},
        {"", 1, nullptr, nullptr, -7},
        {":5", 1, nullptr, nullptr, 5},
        {"/", 1, nullptr, nullptr, -7},
        {"/00007F000001", 1, nullptr, nullptr, -7},
        {"00000000/", 1, nullptr, nullptr, -7},
        {"**", 1, nullptr, nullptr, -7},
        {"*/*/*", 1, nullptr, nullptr, -7},
        {"00007F000001:5/00000000", 1, nullptr, nullptr, 5},  // a "/" past the ":"
        {"00000000/00007F000001" + std::string(200, '0'), 1, nullptr, nullptr, -7},
        // Read within 127 characters: a port beyond them is not seen.
        {std::string(127 - 12, '-') + "00007F000001:5", 1, nullptr, nullptr, -7},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting values that no case expects on success, so a field left unwritten can be told
        // from one that was written.
        IpxAddress address = address_of("11111111", "222222222222");
        std::int32_t port = -7;
        EXPECT_EQ(ipx_parse_address(c.text.c_str(), &address, &port), c.result);
        // Checked whatever the result, because the two outputs are independent: "00007F00000G:4"
        // fails for its node and still yields port 4.
        EXPECT_EQ(port, c.port);
        if (c.result == 0) {
            EXPECT_EQ(hex(address.network, 4), c.network);
            EXPECT_EQ(hex(address.node, 6), c.node);
        } else {  // a failure leaves the address as it was
            EXPECT_EQ(hex(address.network, 4), "11111111");
            EXPECT_EQ(hex(address.node, 6), "222222222222");
        }
    }
}

// An output that is null is neither parsed nor checked. "junk:9" therefore succeeds when only the
// port is asked for, and "junk" succeeds when nothing is. A null text fails even so.
TEST(IpxAddressText, EitherOutputMayBeLeftOut) {
    std::int32_t port = 0;
    EXPECT_EQ(ipx_parse_address("junk:9", nullptr, &port), 0);  // the address is not read
    EXPECT_EQ(port, 9);
    IpxAddress address{};
    EXPECT_EQ(ipx_parse_address("*/00007F000003:9", &address, nullptr), 0);
    EXPECT_EQ(hex(address.node, 6), "00007F000003");
    EXPECT_EQ(ipx_parse_address("junk", nullptr, nullptr), 0);
    EXPECT_EQ(ipx_parse_address(nullptr, &address, &port), 1);
}

TEST(IpxAddressText, HexBytes) {
    // Exactly the first two characters must be hex digits. The sign, space and "0x" forms are
    // listed because the standard number readers would take them as part of a number. Values end
    // at 255, which leaves -1 free to mean failure.
    const std::pair<const char*, int> cases[] = {
        {"00", 0}, {"7F", 127}, {"ff", 255}, {"Fa", 250}, {"g0", -1}, {"0g", -1},
        {"0", -1}, {" 1", -1},  {"-1", -1},  {"+1", -1},  {":0", -1}, {"0x", -1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ipx_parse_hex_byte(text), value) << text;
}

TEST(IpxAddressText, IsWrittenInUpperCaseWithADecimalPort) {
    struct Case {
        IpxAddress address;
        std::int32_t port;
        const char* text;
    };
    // The last case is the longest text there is: 8 digits, "/", 12 digits, ":" and the 11
    // characters of -2147483648 make 33, so the buffer needs at least 34 bytes with the
    // terminator.
    const Case cases[] = {
        {address_of("00000000", "00007F000001"), 2, "00000000/00007F000001:2"},
        {address_of("0a0b0c0d", "aabbccddeeff"), 65536, "0A0B0C0D/AABBCCDDEEFF:65536"},
        {address_of("FFFFFFFF", "FFFFFFFFFFFF"), -1, "FFFFFFFF/FFFFFFFFFFFF:-1"},
        {address_of("00000000", "000000000000"), INT_MIN, "00000000/000000000000:-2147483648"},
    };
    for (const Case& c : cases) {
        char text[NET_ADDRESS_SIZE];
        EXPECT_STREQ(ipx_format_address(text, c.address, c.port), c.text);
        // And it reads back as it was written.
        IpxAddress back{};
        std::int32_t port = 0;
        ASSERT_EQ(ipx_parse_address(text, &back, &port), 0);
        EXPECT_EQ(std::memcmp(&back, &c.address, sizeof back), 0);
        EXPECT_EQ(port, c.port);
    }
}

// ---- Detection and start.

TEST_F(Ipx, StartsBoundToAFreeNodeAtItsSocketNumber) {
    EXPECT_EQ(ipx_driver.detect(), 2);
    EXPECT_NE(ipx_socket, ws::INVALID_SOCKET);
    const ws::SOCKADDR_IPX bound = process_address();
    EXPECT_EQ(hex(ipx_local_address.network, 4), "00000000");
    EXPECT_EQ(own_node_, hex(bound.sa_nodenum, 6));
    // The first five bytes of a loopback node are fixed and only the last one differs, so the test
    // does not depend on which node was free.
    EXPECT_EQ(own_node_.substr(0, 10), "00007F0000");
    char field[5];
    // The expected field is the socket number with its low byte first. For example 1234 is 0x04D2
    // and becomes "D204". The shift binds tighter than the &, so the second value is the next
    // higher byte.
    std::snprintf(field, sizeof field, "%02X%02X", ipx_socket_number & 0xFF,
                  ipx_socket_number >> 8 & 0xFF);
    EXPECT_EQ(socket_bytes(bound), field);
    EXPECT_EQ(ipx_driver.datagram_size, 512);
    ASSERT_EQ(net_shutdown(), 0);
    EXPECT_EQ(ipx_socket, ws::INVALID_SOCKET);
    EXPECT_EQ(hex(ipx_local_address.node, 6), own_node_);  // kept after the stop
}

TEST_F(Ipx, TheSocketNumberIsStoredLowByteFirst) {
    ASSERT_EQ(net_shutdown(), 0);
    // 1234 is 0x04D2, stored as D2 04; 24785 is 0x60D1, stored as D1 60. 0x1FFFE does not fit the
    // two-byte field, so only its low 16 bits, 0xFFFE, are stored, as FE FF.
    for (const auto& [number, bytes] :
         {std::pair{1234, "D204"}, std::pair{24785, "D160"}, std::pair{0x1FFFE, "FEFF"}}) {
        SCOPED_TRACE(number);
        ipx_socket_number = number;
        // The address found by the earlier start is kept after a stop. Clearing it lets this start
        // look for a free node again instead of asking for that same one.
        ipx_local_address = {};
        ASSERT_EQ(net_init(), 0);
        NetDriverList wanted = 1u << NET_DRIVER_IPX;
        if (!net_driverlist_contains(net_initdrivers(&wanted), NET_DRIVER_IPX)) {
            GTEST_SKIP() << "socket number " << number << " is held on every node";
        }
        EXPECT_EQ(socket_bytes(process_address()), bytes);
        ASSERT_EQ(net_shutdown(), 0);
    }
}

TEST_F(Ipx, AStartThatCannotBindFailsAndLeavesNothingOpen) {
    ASSERT_EQ(net_shutdown(), 0);
    // Narrows the search to node 1 alone, so that a single socket held there is enough to leave
    // the driver no free node.
    ASSERT_EQ(ws::SetIpxNodeRange(1, 1), 0);
    struct Case {
        const char* name;
        IpxAddress local;
    };
    const Case cases[] = {
        {"another network", address_of("00000001", "000000000000")},
        {"the broadcast node", address_of("00000000", "FFFFFFFFFFFF")},
        {"no loopback node", address_of("00000000", "00000A000001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ipx_local_address = c.local;
        EXPECT_EQ(ipx_driver.init(), 3);
        EXPECT_EQ(ipx_socket, ws::INVALID_SOCKET);
        // A failed start must not overwrite the configured address, or a later attempt would ask
        // for something else than was set.
        EXPECT_EQ(std::memcmp(&ipx_local_address, &c.local, sizeof c.local), 0);
    }
    // Node 1 taken at the socket number: the one node of the range is busy.
    ipx_local_address = {};
    const ws::SOCKET holder = open_raw(1);
    EXPECT_EQ(ipx_driver.init(), 3);
    close_raw(holder);
    // With the holder gone the same call succeeds, which also shows that the failed attempts kept
    // no socket bound to node 1.
    EXPECT_EQ(ipx_driver.init(), 0);
    EXPECT_EQ(ipx_driver.exit(), 0);
}

// ---- Virtual ports.

TEST_F(Ipx, AutomaticAndDefaultPortsInAFreshProcess) {
    // A null binding asks for an automatic port, and those begin at 2 because 1 is the default
    // port. A bare sign names the default port and says whether it may be shared, so both "+"
    // channels end up on port 1 and count as two references to it.
    NetChannel* first = net_openchannel(NET_DRIVER_IPX, nullptr);
    NetChannel* second = net_openchannel(NET_DRIVER_IPX, nullptr);
    NetChannel* plus = net_openchannel(NET_DRIVER_IPX, "+");
    NetChannel* shared = net_openchannel(NET_DRIVER_IPX, "+");
    ASSERT_TRUE(first && second && plus && shared);
    EXPECT_EQ(net_getlocaladdress(first), own(2));
    EXPECT_EQ(net_getlocaladdress(second), own(3));
    EXPECT_EQ(net_getlocaladdress(plus), own(1));
    EXPECT_EQ(net_getlocaladdress(shared), own(1));
    EXPECT_EQ(ipx_find_port(1)->references, 2);
    EXPECT_EQ(net_openchannel(NET_DRIVER_IPX, "-"), nullptr);
    EXPECT_EQ(net_openchannel(NET_DRIVER_IPX, ""), nullptr);  // sharing off: the port is taken

    // The counter stays where it got to; a port closed meanwhile is free again.
    net_closechannel(second);
    // Port 0 asks for an automatic port just as null does. The counter still stands at 3, and 3 is
    // free again since second was closed, so 3 is handed out once more.
    NetChannel* third = net_openchannel(NET_DRIVER_IPX, ":0");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(net_getlocaladdress(third), own(3));
    NetChannel* taken = net_openchannel(NET_DRIVER_IPX, "-:4");
    ASSERT_NE(taken, nullptr);
    NetChannel* skips = net_openchannel(NET_DRIVER_IPX, nullptr);
    EXPECT_EQ(net_getlocaladdress(skips), own(5));  // 3 and 4 are open

    // A shared port lives as long as its last channel. The first close only lowers the count from
    // 2 to 1, and the second removes the port.
    net_closechannel(plus);
    EXPECT_EQ(ipx_find_port(1)->references, 1);
    net_closechannel(shared);
    EXPECT_EQ(ipx_find_port(1), nullptr);
}

TEST_F(Ipx, BindingTextsGiveThePortAndTheSharing) {
    struct Case {
        int share;
        const char* binding;
        int port;
        bool second_opens;
    };
    // A leading "+" or "-" decides the sharing for that channel, and without a sign
    // ipx_share_ports does. In "+-:9" the "+" is the sign and the "-" belongs to the unused text
    // before the ":". The last text has no ":", so its digits are not a port and the default 1 is
    // used.
    const Case cases[] = {
        {0, "+:7", 7, true},     {0, "-:7", 7, false},
        {0, ":7", 7, false},     {1, ":7", 7, true},
        {1, "-:7", 7, false},    {1, "+", 1, true},
        {0, "junk:8", 8, false},  // what stands before the ":" is not used
        {0, "+-:9", 9, true},     // one sign only
        {0, "+:-5", -5, true},   {0, "00000000/00007F000009", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.share << " '" << c.binding << "'");
        ipx_share_ports = c.share;
        NetChannel* first = net_openchannel(NET_DRIVER_IPX, c.binding);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(net_getlocaladdress(first), own(c.port));
        NetChannel* second = net_openchannel(NET_DRIVER_IPX, c.binding);
        EXPECT_EQ(second != nullptr, c.second_opens);
        if (second) net_closechannel(second);
        net_closechannel(first);
        // Also keeps the cases apart: several of them use port 7, and one left open would change
        // the outcome of the next.
        EXPECT_EQ(ipx_find_port(c.port), nullptr);
    }
}

TEST_F(Ipx, TheAutomaticPortSkipsZeroTheDefaultAndOpenPortsAndWraps) {
    ipx_default_port = 6;
    ASSERT_EQ(ipx_open_port(7, 0), 0);
    ipx_port_counter = 5;
    // The call only names a free port and does not open it, so each step below opens the port
    // itself before it asks again. Otherwise the same number would come back.
    EXPECT_EQ(ipx_next_free_port(), 5);
    ASSERT_EQ(ipx_open_port(5, 0), 0);
    EXPECT_EQ(ipx_next_free_port(), 8);  // 5 open, 6 the default, 7 open
    ipx_port_counter = INT_MAX;
    EXPECT_EQ(ipx_next_free_port(), INT_MAX);
    ASSERT_EQ(ipx_open_port(INT_MAX, 0), 0);
    EXPECT_EQ(ipx_next_free_port(), INT_MIN);  // wraps, without overflow
    ipx_port_counter = -1;
    ipx_default_port = 1;
    EXPECT_EQ(ipx_next_free_port(), -1);
    ASSERT_EQ(ipx_open_port(-1, 0), 0);
    // Counts up from the open -1: 0 is passed over because it stands for "automatic", 1 because it
    // is now the default, and 2 is the first one left.
    EXPECT_EQ(ipx_next_free_port(), 2);  // past 0 and the default
    // Only these four were opened. 8, INT_MIN and 2 were named by the search but never taken, so
    // there is nothing to close for them.
    for (std::int32_t port : {7, 5, INT_MAX, -1}) ipx_close_port(port);
    EXPECT_EQ(ipx_find_port(7), nullptr);
}

TEST_F(Ipx, ChannelsThatCannotBeMade) {
    NetChannel* holder = net_openchannel(NET_DRIVER_IPX, "-:3");
    ASSERT_NE(holder, nullptr);
    // The number is how many allocations still succeed. It follows the order in which a channel is
    // built, so a change to that order moves the point of failure and these counts must change
    // with it.
    net_fail_allocation_after(2);  // the channel record and its list node, not its data
    EXPECT_EQ(net_openchannel(NET_DRIVER_IPX, "+:4"), nullptr);
    net_fail_allocation_after(3);  // the data is made, the new port's queue not
    EXPECT_EQ(net_openchannel(NET_DRIVER_IPX, "+:4"), nullptr);
    net_fail_allocation_after(-1);
    EXPECT_EQ(ipx_find_port(4), nullptr);
    // The failures must undo everything made before them: port 4 is not open, port 3 keeps its
    // single reference, and the library's channel list holds the first channel and nothing else.
    EXPECT_EQ(ipx_find_port(3)->references, 1);
    EXPECT_EQ(net_library.channels->head.next->object, holder);
    EXPECT_EQ(net_library.channels->head.next->next, nullptr);

    // Before the driver has started there is no socket to carry a channel.
    ASSERT_EQ(net_shutdown(), 0);
    ASSERT_EQ(net_init(), 0);
    // net_init alone does not start the driver; that takes net_initdrivers, which this second
    // up-period has not called.
    EXPECT_EQ(net_openchannel(NET_DRIVER_IPX, nullptr), nullptr);
}

// ---- Targets and datagrams.

TEST_F(Ipx, DatagramsTravelBetweenChannelsWithTheSenderAddress) {
    NetChannel* a = net_openchannel(NET_DRIVER_IPX, "-:20");
    NetChannel* b = net_openchannel(NET_DRIVER_IPX, nullptr);
    NetChannel* at_default = net_openchannel(NET_DRIVER_IPX, "+");
    ASSERT_TRUE(a && b && at_default);
    struct Case {
        std::string target;
        NetChannel* receiver;
    };
    // Different spellings of the same target. A missing port and port 0 both lead to the default
    // port, where the "+" channel listens. The third case has its hex letter in lower case and
    // takes the last two node digits from the process's own node.
    const Case cases[] = {
        {own_node_ + ":20", a},
        {own(20), a},
        {"00000000/" + std::string("00007f0000") + own_node_.substr(10) + ":20", a},
        {own_node_, at_default},         // no port: the default port
        {own_node_ + ":0", at_default},  // port 0 likewise
        {"*/" + own_node_ + ":20", a},   // every network is this one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(net_assigntarget(b, c.target.c_str()), 0);
        ASSERT_EQ(net_send(b, "ping", 4), 0);
        char who[NET_ADDRESS_SIZE] = {};
        EXPECT_EQ(next_text(c.receiver, who), "ping");
        // The sender text has the same form as the local address of the sending channel, virtual
        // port included. That is what allows it to be used as a target unchanged, as the answer
        // below does.
        EXPECT_STREQ(who, net_getlocaladdress(b));
    }
    // Answered at the sender's text.
    char who[NET_ADDRESS_SIZE] = {};
    ASSERT_EQ(net_assigntarget(b, own(20).c_str()), 0);
    ASSERT_EQ(net_send(b, "ask", 3), 0);
    ASSERT_EQ(next_text(a, who), "ask");
    ASSERT_EQ(net_assigntarget(a, who), 0);
    ASSERT_EQ(net_send(a, "answer", 6), 0);
    EXPECT_EQ(next_text(b), "answer");
}

TEST_F(Ipx, SendsThatAreRefused) {
    NetChannel* channel = net_openchannel(NET_DRIVER_IPX, "-:21");
    ASSERT_NE(channel, nullptr);
    const std::vector<char> bytes(600, 'x');
    EXPECT_EQ(net_send(channel, "x", 1), 1);  // no target yet
    // The refused send must not have marked a target as set, or a later send would go to an
    // address nobody assigned.
    EXPECT_FALSE(data(channel)->target_set);
    ASSERT_EQ(net_assigntarget(channel, own(21).c_str()), 0);
    // One byte over the datagram size of 512. The vector holds 600 bytes, so the refusal has to
    // come from the size check and not from running out of data.
    EXPECT_EQ(net_send(channel, bytes.data(), 513), 1);
    EXPECT_EQ(net_send(channel, bytes.data(), -1), 1);
    EXPECT_EQ(net_send(channel, nullptr, 4), 1);
    EXPECT_EQ(net_send(channel, nullptr, 0), 0);  // an empty datagram needs no bytes
    EXPECT_EQ(next_text(channel), "");
    // Another network cannot be reached in the emulation: the failure is reported.
    ASSERT_EQ(net_assigntarget(channel, ("00000005/" + own_node_ + ":21").c_str()), 0);
    EXPECT_EQ(net_send(channel, "x", 1), 1);
}

TEST_F(Ipx, TheWireFormatAndItsLargestDatagram) {
    const ws::SOCKET peer = open_raw(2);
    NetChannel* channel = net_openchannel(NET_DRIVER_IPX, "-:258");
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(net_assigntarget(channel, "00007F000002:16909060"), 0);  // 0x01020304
    std::string payload(512, 'p');
    // A last byte unlike the others makes the comparison fail if the payload is cut short or
    // shifted by one.
    payload[511] = 'z';
    ASSERT_EQ(net_send(channel, payload.data(), 512), 0);
    ws::SOCKADDR_IPX from{};
    const std::vector<std::uint8_t> got = receive_raw(peer, &from);
    ASSERT_EQ(got.size(), 520u);
    // Each datagram begins with 8 bytes: the target's virtual port, then the sender's, both with
    // the high byte first. 16909060 is 01 02 03 04 and 258 is 00 00 01 02. With 512 bytes of
    // payload that makes the 520 checked above. The socket number of the process, in contrast, is
    // stored low byte first.
    EXPECT_EQ(hex(got.data(), 8), "0102030400000102");
    EXPECT_EQ(std::string(got.begin() + 8, got.end()), payload);
    EXPECT_EQ(hex(from.sa_nodenum, 6), own_node_);
    EXPECT_EQ(from.sa_socket, process_address().sa_socket);
    // A target without a port goes to the default one.
    ipx_default_port = 0x0A0B;
    ASSERT_EQ(net_assigntarget(channel, "00007F000002"), 0);
    ASSERT_EQ(net_send(channel, "", 0), 0);
    // The default port 0x0A0B stands in the target field as 00 00 0A 0B. An empty payload still
    // sends the whole header.
    EXPECT_EQ(hex(receive_raw(peer).data(), 8), "00000A0B00000102");
}

TEST_F(Ipx, ReceiveTakesTheOldestDatagramOrAnswersMinusOne) {
    NetChannel* receiver = net_openchannel(NET_DRIVER_IPX, "-:23");
    NetChannel* sender = net_openchannel(NET_DRIVER_IPX, nullptr);
    ASSERT_TRUE(receiver && sender);
    char buffer[200];
    EXPECT_EQ(net_query(receiver), 0);
    EXPECT_EQ(net_receive(receiver, buffer, sizeof buffer, nullptr), -1);  // nothing waiting

    ASSERT_EQ(net_assigntarget(sender, own(23).c_str()), 0);
    const std::string hundred(100, 'h');
    ASSERT_EQ(net_send(sender, hundred.data(), 100), 0);
    ASSERT_EQ(net_send(sender, "second", 6), 0);
    // A datagram is taken from the queue as a whole. The 90 bytes that do not fit are not kept for
    // the next call, which gets "second".
    EXPECT_EQ(receive_waiting(receiver, buffer, 10), 10);  // cut short; the rest is gone
    EXPECT_EQ(std::string(buffer, 10), hundred.substr(0, 10));
    // A refused call returns -1 as an empty queue does, so the result alone does not tell them
    // apart. That "second" can still be read afterwards shows that nothing was removed.
    EXPECT_EQ(net_receive(receiver, buffer, -1, nullptr), -1);  // refused, nothing taken
    EXPECT_EQ(net_receive(receiver, nullptr, 6, nullptr), -1);
    EXPECT_EQ(next_text(receiver), "second");
    EXPECT_EQ(net_query(receiver), 0);
    EXPECT_EQ(net_receive(receiver, buffer, sizeof buffer, nullptr), -1);
}

TEST_F(Ipx, AQueueHoldsSixteenAndDropsTheRest) {
    NetChannel* receiver = net_openchannel(NET_DRIVER_IPX, "-:24");
    NetChannel* other = net_openchannel(NET_DRIVER_IPX, "-:25");
    NetChannel* sender = net_openchannel(NET_DRIVER_IPX, nullptr);
    ASSERT_TRUE(receiver && other && sender);
    ASSERT_EQ(net_assigntarget(sender, own(24).c_str()), 0);
    // Sends m0 to m16, one more than a queue holds. Nothing is received in between, so all of them
    // have to find room in the queue at once.
    for (int n = 0; n < 17; ++n) {
        const std::string text = "m" + std::to_string(n);
        ASSERT_EQ(net_send(sender, text.data(), static_cast<int>(text.size())), 0);
    }
    // A marker for another port, sent last: once it is in, all seventeen were pumped.
    ASSERT_EQ(net_assigntarget(sender, own(25).c_str()), 0);
    ASSERT_EQ(net_send(sender, "marker", 6), 0);
    EXPECT_EQ(next_text(other), "marker");  // the pump serves every port
    // Read straight from the port, after the marker's wait has pumped the socket. The full queue
    // keeps the oldest datagrams and refuses the newest, so m0 to m15 are the ones left.
    EXPECT_EQ(ipx_find_port(24)->count, 16);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(next_text(receiver), "m" + std::to_string(n));
    // With room for 0 bytes, a waiting empty datagram would give 0, so -1 means that the queue is
    // really empty.
    EXPECT_EQ(net_receive(receiver, nullptr, 0, nullptr), -1);  // the 17th was dropped
}

TEST_F(Ipx, ASharedPortIsReadByWhicheverChannelAsksFirst) {
    NetChannel* one = net_openchannel(NET_DRIVER_IPX, "+:26");
    NetChannel* two = net_openchannel(NET_DRIVER_IPX, "+:26");
    NetChannel* sender = net_openchannel(NET_DRIVER_IPX, nullptr);
    ASSERT_TRUE(one && two && sender);
    ASSERT_EQ(net_assigntarget(sender, own(26).c_str()), 0);
    ASSERT_EQ(net_send(sender, "first", 5), 0);
    ASSERT_EQ(net_send(sender, "second", 6), 0);
    // The queue belongs to the port and not to the channel. Each datagram is therefore delivered
    // once, to whichever channel asks, and not copied to both.
    EXPECT_EQ(next_text(two), "first");
    EXPECT_EQ(next_text(one), "second");
    EXPECT_EQ(net_query(one), 0);
    EXPECT_EQ(net_query(two), 0);
}

TEST_F(Ipx, ABroadcastReachesTheVirtualPortOnEveryNode) {
    const ws::SOCKET peer = open_raw(2);
    NetChannel* listener = net_openchannel(NET_DRIVER_IPX, "-:5");
    NetChannel* bystander = net_openchannel(NET_DRIVER_IPX, "-:6");
    NetChannel* sender = net_openchannel(NET_DRIVER_IPX, nullptr);
    ASSERT_TRUE(listener && bystander && sender);
    // Three spellings of the broadcast node. In "*:5" the network stays 0 and in the other two it
    // is all ones, and each form reaches this process as well as the other node.
    for (const char* target : {"*/*:5", "*:5", "FFFFFFFF/FFFFFFFFFFFF:5"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(net_assigntarget(sender, target), 0);
        ASSERT_EQ(net_send(sender, "all", 3), 0);
        char who[NET_ADDRESS_SIZE] = {};
        EXPECT_EQ(next_text(listener, who), "all");
        EXPECT_STREQ(who, net_getlocaladdress(sender));
        const std::vector<std::uint8_t> heard = receive_raw(peer);  // another node hears it
        // 8 bytes of header and the 3 bytes of "all". The first four bytes are the virtual port 5,
        // which the receiving process uses to choose a queue.
        ASSERT_EQ(heard.size(), 11u);
        EXPECT_EQ(hex(heard.data(), 4), "00000005");
    }
    // A broadcast goes to every node but still to one virtual port only, so port 6 in the same
    // process gets nothing.
    EXPECT_EQ(net_query(bystander), 0);
    ASSERT_EQ(net_assigntarget(sender, "*:5"), 0);
    EXPECT_EQ(hex(data(sender)->target.sa_netnum, 4), "00000000");
}

// ---- Hostile datagrams.

TEST_F(Ipx, DatagramsFromStrangersAreCheckedBeforeTheyAreQueued) {
    const ws::SOCKET stranger = open_raw(3);
    NetChannel* channel = net_openchannel(NET_DRIVER_IPX, "-:30");
    NetChannel* negative = net_openchannel(NET_DRIVER_IPX, "-:-1");
    ASSERT_TRUE(channel && negative);
    const std::string stranger_node = own_node_.substr(0, 10) + "03";

    // The cases stand around the two limits: at least 8 bytes for the header and at most 520 with
    // the payload. The datagrams of 8 and of 520 bytes pass, those of 5 and 521 do not. Port 31
    // has a valid header but no queue, so that datagram is dropped without a port being made for
    // it.
    send_raw(stranger, {0, 0, 0, 30, 0});                        // 5 bytes: no header
    send_raw(stranger, {});                                      // empty
    send_raw(stranger, datagram(31, 1, "nobody listens"));       // no such port
    send_raw(stranger, std::vector<std::uint8_t>(546, 0));       // longer than a packet
    send_raw(stranger, datagram(30, 7, std::string(513, 'o')));  // 521 bytes: too long
    send_raw(stranger, datagram(30, 0xFFFFFFFEu, ""));           // 8 bytes: empty, queued
    send_raw(stranger, datagram(0xFFFFFFFFu, 9, "to port -1"));
    send_raw(stranger, datagram(30, 8, std::string(512, 'k')));  // 520 bytes: the most

    // Loopback delivers at once, so one pump sees them all: the datagrams that were too long
    // did not end it.
    ipx_pump();
    // Left for port 30 are the empty datagram and the one with 512 bytes. Port -1 has one, because
    // the header's 0xFFFFFFFF is read as a signed number.
    EXPECT_EQ(ipx_find_port(30)->count, 2);
    EXPECT_EQ(ipx_find_port(-1)->count, 1);
    char who[NET_ADDRESS_SIZE] = {};
    char buffer[IPX_PAYLOAD_SIZE];
    // An empty datagram is a received one and returns 0. Its sender port 0xFFFFFFFE is signed too
    // and is written as -2.
    EXPECT_EQ(net_receive(channel, buffer, sizeof buffer, who), 0);
    EXPECT_STREQ(who, ("00000000/" + stranger_node + ":-2").c_str());
    EXPECT_EQ(next_text(channel, who), std::string(512, 'k'));
    EXPECT_STREQ(who, ("00000000/" + stranger_node + ":8").c_str());
    EXPECT_EQ(next_text(negative), "to port -1");
    EXPECT_EQ(net_query(channel), 0);
    EXPECT_EQ(ipx_find_port(31), nullptr);
}

TEST_F(Ipx, OnePumpTakesABoundedShareOfAFlood) {
    const ws::SOCKET stranger = open_raw(3);
    NetChannel* channel = net_openchannel(NET_DRIVER_IPX, "-:32");
    ASSERT_NE(channel, nullptr);
    // The junk goes to port 33, which is not open, so none of it is queued. It still uses up the
    // pump's share, because the limit counts datagrams read from the socket and not those
    // delivered.
    for (int n = 0; n < IPX_PUMP_DATAGRAMS; ++n) send_raw(stranger, datagram(33, 1, "junk"));
    send_raw(stranger, datagram(32, 1, "last"));
    ipx_pump();
    // The first pump stopped just before "last". Without the limit it would have read on to it,
    // and a steady flood could hold the caller inside one pump.
    EXPECT_EQ(ipx_find_port(32)->count, 0);  // still waiting on the socket, not lost
    ipx_pump();
    EXPECT_EQ(ipx_find_port(32)->count, 1);
    EXPECT_EQ(next_text(channel), "last");
}

// ---- Settings.

TEST_F(Ipx, SettingsFromTheFile) {
    struct Case {
        const char* file;
        int port;
        int socket;
        int share;
        const char* address;
    };
    // The socket number this run started with. Cases that set no usable number expect it
    // unchanged, and it is put back at the end because the setting outlives the loop.
    const int start = ipx_socket_number;
    // A port or socket of 0 is ignored. The socket is judged by its low 16 bits but stored whole:
    // 65536 leaves 0 there and is ignored, 65537 leaves 1 and is kept as 65537. A forceport that
    // is no number counts as 0. The port in an address is dropped, and an address that cannot be
    // read leaves 00007F000002 in place.
    const Case cases[] = {
        {"[ipx]\nport=9\nsocket=1234\nforceport=3\n", 9, 1234, 3, "00000000/000000000000"},
        {"[ipx]\nport=0\nsocket=0\n", 1, start, 0, "00000000/000000000000"},
        {"[ipx]\nsocket=65536\n", 1, start, 0, "00000000/000000000000"},  // low bits 0
        {"[ipx]\nsocket=65537\n", 1, 65537, 0, "00000000/000000000000"},
        {"[ipx]\nport=-4\nforceport=x\n", -4, start, 0, "00000000/000000000000"},
        {"[ipx]\naddress=0a0b0c0d/00007F000003:77\n", 1, start, 0, "0A0B0C0D/00007F000003"},
        {"[ipx]\naddress=00007F000002\n", 1, start, 0, "00000000/00007F000002"},
        {"[ipx]\naddress=00007F000002\naddress=junk\n", 1, start, 0, "00000000/00007F000002"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A setting that is absent or refused keeps its old value, so each case has to begin from
        // the defaults and not from what the case before it loaded.
        ipx_default_port = 1;
        ipx_socket_number = start;
        ipx_share_ports = 0;
        ipx_local_address = {};
        write_file("net.cfg", c.file);
        ASSERT_EQ(net_loadconfig(nullptr), 0);
        EXPECT_EQ(ipx_default_port, c.port);
        EXPECT_EQ(ipx_socket_number, c.socket);
        EXPECT_EQ(ipx_share_ports, c.share);
        char text[NET_ADDRESS_SIZE];
        // The formatter always adds a port. The 0 is passed only to satisfy it, and is matched by
        // the ":0" joined to the expected text.
        EXPECT_EQ(std::string(ipx_format_address(text, ipx_local_address, 0)),
                  std::string(c.address) + ":0");
    }
    ipx_socket_number = start;
}

// ---- Reliable connections.

class IpxConnected : public Ipx {
  protected:
    void SetUp() override {
        Ipx::SetUp();
        // An ASSERT that fails in the base SetUp leaves only that function. Without this check the
        // connections would be opened on a driver that did not start.
        if (HasFatalFailure()) return;
        listener_ = net_openconn(NET_DRIVER_IPX, "-:40");
        ASSERT_NE(listener_, nullptr);
        // The listener has to be listening before the client connects. The handshake then polls
        // both, and its result is the server side of the connection that the tests use.
        ASSERT_EQ(net_listen(listener_), 0);
        client_ = net_openconn(NET_DRIVER_IPX, nullptr);
        ASSERT_NE(client_, nullptr);
        ASSERT_EQ(net_connect(client_, (own_node_ + ":40").c_str()), 0);
        accepted_ = handshake(listener_, client_);
        ASSERT_NE(accepted_, nullptr);
    }

    // Valid only for connections that run on the wrapper's slots, whose driver_data is an
    // RdmState. The cast is unchecked, so a connection of another kind must not be passed in.
    static NetChannel* channel_of(NetConn* conn) {
        return static_cast<RdmState*>(conn->driver_data)->channel;
    }

    NetConn* listener_ = nullptr;
    NetConn* client_ = nullptr;
    NetConn* accepted_ = nullptr;
};

TEST_F(IpxConnected, ConnectsAndDeliversInOrderBothWays) {
    // The accepted side answers from a channel of its own, and the client now targets it.
    EXPECT_NE(std::string(client_->peer), own_node_ + ":40");
    // The client began with the listener's port 40 as its target. The handshake replaced that port
    // with the one of the accepted side's channel, which is read here from behind the last ":" of
    // its local address.
    EXPECT_EQ(client_->peer,
              own_node_ + ":" +
                  std::string(std::strrchr(net_getlocaladdress(channel_of(accepted_)), ':') + 1));
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_EQ(net_send_rdm(client_, text, static_cast<int>(std::strlen(text))), 0);
    }
    EXPECT_EQ(take(accepted_), "one");
    EXPECT_EQ(take(accepted_), "two");
    EXPECT_EQ(take(accepted_), "three");
    ASSERT_EQ(net_send_rdm(accepted_, "back", 4), 0);
    EXPECT_EQ(take(client_), "back");
}

TEST_F(IpxConnected, AMessageIsAtMostTheDatagramLessItsSequence) {
    const std::string largest(508, 'L');
    // Each message carries a 4-byte sequence number inside the 512-byte datagram, which leaves
    // 508. Reading 509 bytes here stays within the string, since its terminator follows the last
    // character.
    EXPECT_EQ(net_send_rdm(client_, largest.data(), 509), -1);
    ASSERT_EQ(net_send_rdm(client_, largest.data(), 508), 0);
    EXPECT_EQ(take(accepted_), largest);
}

TEST_F(IpxConnected, DataFromAnotherNodeOrPortIsNotTaken) {
    const ws::SOCKET stranger = open_raw(3);
    NetChannel* client_channel = channel_of(client_);
    // The port is the text behind the last ":" of an address. The forged header needs the client's
    // port to reach its queue, and the peer's port to look like the real sender.
    const int client_port = std::atoi(std::strrchr(net_getlocaladdress(client_channel), ':') + 1);
    const int peer_port = std::atoi(std::strrchr(client_->peer, ':') + 1);
    // Forged data messages with the first sequence numbers: from another node with the peer's
    // virtual port, and from this node through a channel of another virtual port.
    for (std::uint8_t sequence = 1; sequence <= 3; ++sequence) {
        send_raw(stranger, datagram(static_cast<std::uint32_t>(client_port),
                                    static_cast<std::uint32_t>(peer_port),
                                    std::string{0, 0, 0, static_cast<char>(sequence)} + "evil"));
    }
    NetChannel* forger = net_openchannel(NET_DRIVER_IPX, nullptr);
    ASSERT_NE(forger, nullptr);
    ASSERT_EQ(net_assigntarget(forger, net_getlocaladdress(client_channel)), 0);
    // This one comes from the right node but from a virtual port of its own. The node and the port
    // therefore each have to be compared, since either alone would let one of the two forgeries
    // through.
    const char forged[] = {0, 0, 0, 1, 'b', 'a', 'd'};
    ASSERT_EQ(net_send(forger, forged, sizeof forged), 0);

    // Sent after the forgeries, so they lie ahead of it in the client's queue. Had one been
    // accepted, the first message taken would have been "evil" or "bad".
    ASSERT_EQ(net_send_rdm(accepted_, "real", 4), 0);
    EXPECT_EQ(take(client_), "real");
    char buffer[16];
    // Polls on after the real message. Every call must give 0, so the forgeries neither turn up
    // late nor put the connection into an error state.
    for (int n = 0; n < 20; ++n) EXPECT_EQ(net_receive_rdm(client_, buffer, sizeof buffer), 0);
}

TEST_F(Ipx, VirtualPortsBeyondSixteenBitsStillConnect) {
    NetConn* listener = net_openconn(NET_DRIVER_IPX, "-:42");
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(net_listen(listener), 0);
    // The client gets port 70000 and the accepted side's channel 70001. A port cut to 16 bits
    // anywhere in the handshake would turn 70001 into 4465, and the client would send to a port
    // nobody has open.
    ipx_port_counter = 70000;  // a long-running listener has handed out that many
    NetConn* client = net_openconn(NET_DRIVER_IPX, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(net_connect(client, (own_node_ + ":42").c_str()), 0);
    NetConn* accepted = handshake(listener, client);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(std::string(client->peer), own_node_ + ":70001");
    ASSERT_EQ(net_send_rdm(client, "hello", 5), 0);
    EXPECT_EQ(take(accepted), "hello");
}

TEST_F(Ipx, ConnectsWhicheverFormTheTargetTextTakes) {
    std::string lower = own_node_;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A broadcast ("*") connects to the node that answers first: this one.
    for (const std::string& target :
         {own_node_ + ":41", "00000000/" + own_node_ + ":41", "00000000/" + lower + ":41",
          lower + ":41", std::string("*:41"), std::string("*/*:41")}) {
        SCOPED_TRACE(target);
        // Opened anew for each target and without sharing, so every round goes through a complete
        // handshake and cannot lean on the connection of the round before.
        NetConn* listener = net_openconn(NET_DRIVER_IPX, "-:41");
        NetConn* client = net_openconn(NET_DRIVER_IPX, nullptr);
        ASSERT_TRUE(listener && client);
        ASSERT_EQ(net_listen(listener), 0);
        ASSERT_EQ(net_connect(client, target.c_str()), 0);
        NetConn* accepted = handshake(listener, client);
        ASSERT_NE(accepted, nullptr);
        ASSERT_EQ(net_send_rdm(client, "hello", 5), 0);
        EXPECT_EQ(take(accepted), "hello");
        // All three are closed before the next round. Port 41 is not shared, so a listener left
        // open would make the next one fail to open.
        net_closeconn(client);
        net_closeconn(accepted);
        net_closeconn(listener);
    }
}
