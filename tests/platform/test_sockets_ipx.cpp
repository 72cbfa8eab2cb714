// The IPX emulation: IPX sockets over UDP on loopback nodes 127.0.0.N.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sockets/winsock.h"
#include "tests/platform/winsock_fixture.h"

namespace ws = winsock;

namespace {

// Checks how IPX socket calls map onto UDP over loopback: the last four bytes of a node are an
// IPv4 address, and the IPX socket number is the UDP port. The helpers build 14-byte IPX
// addresses, and the fixture opens, binds, sends and receives with them. A typical test binds to
// node zero and socket number zero, reads back the address it was given, and uses that for the
// traffic that follows. The node range is set by a free function rather than per socket, so the
// fixture puts the default back after each test. Plain UDP sockets join in where the mapping has
// to be seen from outside.
struct Node {
    unsigned char bytes[6];
};
// Binding to this node leaves the choice to the emulation, which takes the first node of the range
// where the socket number is free.
constexpr Node kAnyNode = {{0, 0, 0, 0, 0, 0}};
// Six FF bytes are needed: a node that begins with three of them and ends in zeros is refused as a
// destination.
constexpr Node kBroadcastNode = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// Two zero bytes come before the IPv4 address in network order, so n = 7 gives 00007F000007, which
// is 127.0.0.7.
constexpr Node LoopbackNode(unsigned char n) {
    return {{0x00, 0x00, 0x7F, 0x00, 0x00, n}};
}

// Takes the network and the socket number in host order and stores both big-endian; the node bytes
// are copied as they stand. Network 0 means this network.
ws::SOCKADDR_IPX IpxAddress(const Node& node, std::uint16_t socket_number,
                            std::uint32_t network = 0) {
    ws::SOCKADDR_IPX address{};
    address.sa_family = AF_IPX;
    const std::uint32_t net = htonl(network);
    std::memcpy(address.sa_netnum, &net, 4);
    std::memcpy(address.sa_nodenum, node.bytes, 6);
    address.sa_socket = htons(socket_number);
    return address;
}

const sockaddr* AsSockaddr(const ws::SOCKADDR_IPX& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

// Writes two upper-case digits for each of the six bytes. Those 12 digits and the terminator fill
// the 13 characters exactly.
std::string NodeText(const unsigned char* node) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", node[0], node[1], node[2], node[3],
                  node[4], node[5]);
    return text;
}

// The helpers that return a value use EXPECT, because ASSERT works only in functions returning
// void. A failed bind is therefore recorded and the test runs on.
class IpxTest : public WinsockTest {
  protected:
    // Tests narrow the range to 3..4 or 5..7. Without this reset a later test in the same process
    // would be given nodes from there, and the one that expects node 1 would fail.
    void TearDown() override {
        ws::SetIpxNodeRange(ws::IPX_DEFAULT_FIRST_NODE, ws::IPX_DEFAULT_LAST_NODE);
        WinsockTest::TearDown();
    }

    // An empty socket from here answers recvfrom with WSAEWOULDBLOCK instead of waiting, which is
    // why ReceiveText polls first.
    ws::SOCKET Open() { return OpenSocket(AF_IPX, 0, true); }

    // Hands the result back unchecked, so a test can expect a refusal as well as a success.
    static int Bind(ws::SOCKET s, const Node& node, std::uint16_t socket_number) {
        const ws::SOCKADDR_IPX address = IpxAddress(node, socket_number);
        return ws::bind(s, AsSockaddr(address), sizeof address);
    }

    static ws::SOCKADDR_IPX Name(ws::SOCKET s) {
        ws::SOCKADDR_IPX address{};
        int size = sizeof address;
        EXPECT_EQ(ws::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size), 0);
        // The full address is 14 bytes: 2 of family, 4 of network, 6 of node and 2 of socket
        // number.
        EXPECT_EQ(size, 14);
        return address;
    }

    // A socket bound to the given node and socket number, and its bound address.
    ws::SOCKET OpenBound(const Node& node, std::uint16_t socket_number, ws::SOCKADDR_IPX* where) {
        const ws::SOCKET s = Open();
        EXPECT_EQ(Bind(s, node, socket_number), 0) << ws::WSAGetLastError();
        *where = Name(s);
        return s;
    }

    // Sends the characters without a terminating zero, so the expected result for "to b" is 4.
    static int SendText(ws::SOCKET s, const std::string& text, const ws::SOCKADDR_IPX& to) {
        return ws::sendto(s, text.data(), static_cast<int>(text.size()), 0, AsSockaddr(to),
                          sizeof to);
    }

    // A timeout gives 0 and a failed poll gives SOCKET_ERROR; both come back as false.
    static bool WaitReadable(ws::SOCKET s) {
        ws::WSAPOLLFD entry{s, POLLIN, 0};
        return ws::WSAPoll(&entry, 1, kWaitMs) == 1;
    }

    // Waits for one datagram; "<error N>" when recvfrom fails.
    static std::string ReceiveText(ws::SOCKET s, ws::SOCKADDR_IPX* from = nullptr,
                                   int capacity = 520) {
        if (!WaitReadable(s)) return "<nothing>";
        // One byte more than recvfrom is told about, so the buffer is not empty even for a
        // capacity of 0.
        std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1);
        ws::SOCKADDR_IPX sender{};
        int size = sizeof sender;
        const int got = ws::recvfrom(s, buffer.data(), capacity, 0,
                                     reinterpret_cast<sockaddr*>(&sender), &size);
        if (got == ws::SOCKET_ERROR) return "<error " + std::to_string(ws::WSAGetLastError()) + ">";
        EXPECT_EQ(size, 14);
        // Reached only after a successful receive: a timeout or an error leaves the caller's
        // address as it was.
        if (from != nullptr) *from = sender;
        return std::string(buffer.data(), static_cast<std::size_t>(got));
    }
};

// The four fields add up to the 14 bytes without padding, so a byte compare covers family,
// network, node and socket number together.
bool SameAddress(const ws::SOCKADDR_IPX& a, const ws::SOCKADDR_IPX& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Socket number 0 asks for a free one, as port 0 does in UDP, so the test can only require that
// the number read back is not 0.
TEST_F(IpxTest, NodeZeroBindsTheFirstNodeOfTheRange) {
    ws::SOCKADDR_IPX address;
    OpenBound(kAnyNode, 0, &address);
    EXPECT_EQ(address.sa_family, AF_IPX);
    EXPECT_EQ(NodeText(address.sa_netnum).substr(0, 8), "00000000");
    EXPECT_EQ(NodeText(address.sa_nodenum), "00007F000001");
    EXPECT_NE(address.sa_socket, 0);
}

// With the range 3..4, the first bind gets node 3 and some free number. The second asks for that
// same number, finds it taken on node 3 and must land on node 4.
TEST_F(IpxTest, NodeZeroMovesOnToTheNextNodeWhereTheSocketNumberIsFree) {
    ASSERT_EQ(ws::SetIpxNodeRange(3, 4), 0);
    ws::SOCKADDR_IPX first, second;
    OpenBound(kAnyNode, 0, &first);
    const std::uint16_t socket_number = ntohs(first.sa_socket);
    OpenBound(kAnyNode, socket_number, &second);
    EXPECT_EQ(NodeText(first.sa_nodenum), "00007F000003");
    EXPECT_EQ(NodeText(second.sa_nodenum), "00007F000004");
    EXPECT_EQ(second.sa_socket, first.sa_socket);

    // Nodes 3 and 4 now both hold this number, so the search runs out of nodes and the bind fails.
    const ws::SOCKET third = Open();
    EXPECT_EQ(Bind(third, kAnyNode, socket_number), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRINUSE);
}

TEST_F(IpxTest, DatagramsTravelBetweenTwoSocketsWithTheSenderAddress) {
    ws::SOCKADDR_IPX a_address, b_address;
    const ws::SOCKET a = OpenBound(kAnyNode, 0, &a_address);
    // Asking for a's number puts b on another node with the same number, so the two addresses
    // differ in the node alone.
    const ws::SOCKET b = OpenBound(kAnyNode, ntohs(a_address.sa_socket), &b_address);

    ASSERT_EQ(SendText(a, "to b", b_address), 4);
    ws::SOCKADDR_IPX from{};
    EXPECT_EQ(ReceiveText(b, &from), "to b");
    EXPECT_TRUE(SameAddress(from, a_address));

    // Replies to the address that recvfrom reported, which shows that it works as a destination
    // unchanged.
    ASSERT_EQ(SendText(b, "to a", from), 4);
    EXPECT_EQ(ReceiveText(a, &from), "to a");
    EXPECT_TRUE(SameAddress(from, b_address));

    ASSERT_EQ(SendText(a, "to self", a_address), 7);
    EXPECT_EQ(ReceiveText(a, &from), "to self");
}

// Until the send, getsockname fails with WSAEINVAL. Afterwards the name it gives must equal the
// sender address that b saw.
TEST_F(IpxTest, AnUnboundSocketIsBoundByItsFirstSend) {
    ws::SOCKADDR_IPX b_address;
    const ws::SOCKET b = OpenBound(kAnyNode, 0, &b_address);
    const ws::SOCKET a = Open();
    ws::SOCKADDR_IPX unbound{};
    int size = sizeof unbound;
    EXPECT_EQ(ws::getsockname(a, reinterpret_cast<sockaddr*>(&unbound), &size), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);

    ASSERT_EQ(SendText(a, "first", b_address), 5);
    ws::SOCKADDR_IPX from{};
    EXPECT_EQ(ReceiveText(b, &from), "first");
    EXPECT_TRUE(SameAddress(from, Name(a)));
}

// The sockets sit on nodes 5, 7 and 9 with one shared number, so the node alone decides who hears.
// Node 7 is the last of the range, which shows that the upper bound is included.
TEST_F(IpxTest, ABroadcastReachesEveryNodeOfTheRangeAndNoOther) {
    ASSERT_EQ(ws::SetIpxNodeRange(5, 7), 0);
    ws::SOCKADDR_IPX a_address, b_address, outside_address;
    const ws::SOCKET a = OpenBound(kAnyNode, 0, &a_address);  // node 5
    const std::uint16_t socket_number = ntohs(a_address.sa_socket);
    const ws::SOCKET b = OpenBound(LoopbackNode(7), socket_number, &b_address);
    const ws::SOCKET outside = OpenBound(LoopbackNode(9), socket_number, &outside_address);

    // Network 0 is this network; all ones is every network, which here is the same one.
    for (const std::uint32_t network : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(network);
        // The result is the length of one datagram, 8, although the range covers three nodes.
        ASSERT_EQ(SendText(a, "everyone", IpxAddress(kBroadcastNode, socket_number, network)), 8);
        ws::SOCKADDR_IPX from{};
        EXPECT_EQ(ReceiveText(b, &from), "everyone");
        EXPECT_TRUE(SameAddress(from, a_address));
        EXPECT_EQ(ReceiveText(a, &from), "everyone");  // the sender's own node is in the range
        // Sent after the broadcast, so it would queue behind it if the broadcast had come.
        ASSERT_EQ(SendText(a, "only you", outside_address), 8);
        // If the broadcast had reached node 9, this first read would return "everyone".
        EXPECT_EQ(ReceiveText(outside), "only you");
    }
}

// Reading 100 bytes with room for 10 fails with WSAEMSGSIZE, and the rest is not kept: the
// following read gives "next", not more of the z's.
TEST_F(IpxTest, ADatagramLongerThanTheBufferIsAnErrorAndIsConsumed) {
    ws::SOCKADDR_IPX a_address;
    const ws::SOCKET a = OpenBound(kAnyNode, 0, &a_address);
    const std::string big(100, 'z');
    ASSERT_EQ(SendText(a, big, a_address), 100);
    ASSERT_EQ(SendText(a, "next", a_address), 4);
    EXPECT_EQ(ReceiveText(a, nullptr, 10), "<error " + std::to_string(ws::WSAEMSGSIZE) + ">");
    EXPECT_EQ(ReceiveText(a, nullptr, 10), "next");
    char buffer[4];
    // Both datagrams are gone, so the queue is empty. Polling is skipped here to see the error of
    // an empty socket at once.
    EXPECT_EQ(ws::recvfrom(a, buffer, sizeof buffer, 0, nullptr, nullptr), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
}

// Each case spoils one part of a send: the network, the node, the socket number, the length, the
// address size or the family. The error code can then be tied to that part.
TEST_F(IpxTest, SendsThatCannotArriveAreRefused) {
    ws::SOCKADDR_IPX a_address;
    const ws::SOCKET a = OpenBound(kAnyNode, 0, &a_address);
    const std::uint16_t socket_number = ntohs(a_address.sa_socket);
    const std::vector<char> largest(ws::IPX_MAX_DATAGRAM, 'x');
    // Keeps the good node and number of a, so the family is the one thing left to object to.
    ws::SOCKADDR_IPX inet_family = a_address;
    inet_family.sa_family = AF_INET;
    struct Case {
        const char* name;
        ws::SOCKADDR_IPX to;
        int size;
        // Kept apart from the address so that a case can claim 13 bytes, one too few, while the
        // whole structure is still there.
        int tolen;
        int error;
    };
    const Case cases[] = {
        {"another network", IpxAddress(LoopbackNode(1), socket_number, 0x12345678u), 4, 14,
         ws::WSAENETUNREACH},
        {"node 255", IpxAddress(LoopbackNode(255), socket_number), 4, 14, ws::WSAEADDRNOTAVAIL},
        {"node 0 of the loopback", IpxAddress(LoopbackNode(0), socket_number), 4, 14,
         ws::WSAEADDRNOTAVAIL},
        {"no loopback node", IpxAddress({{0x02, 0, 0x7F, 0, 0, 1}}, socket_number), 4, 14,
         ws::WSAEADDRNOTAVAIL},
        {"half a broadcast", IpxAddress({{0xFF, 0xFF, 0xFF, 0, 0, 0}}, socket_number), 4, 14,
         ws::WSAEADDRNOTAVAIL},
        {"socket number 0", IpxAddress(LoopbackNode(1), 0), 4, 14, ws::WSAEADDRNOTAVAIL},
        {"too long", a_address, ws::IPX_MAX_DATAGRAM + 1, 14, ws::WSAEMSGSIZE},
        {"short address", a_address, 4, 13, ws::WSAEFAULT},
        {"not IPX", inet_family, 4, 14, ws::WSAEAFNOSUPPORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sized for the case, so the one that is a byte too long really has that many bytes behind
        // it.
        std::vector<char> data(static_cast<std::size_t>(c.size), 'x');
        EXPECT_EQ(ws::sendto(a, data.data(), c.size, 0, AsSockaddr(c.to), c.tolen),
                  ws::SOCKET_ERROR);
        EXPECT_EQ(ws::WSAGetLastError(), c.error);
    }
    // The limit itself must pass where one byte more was refused. As this datagram is the first
    // one read back, none of the refused sends can have arrived before it.
    ASSERT_EQ(ws::sendto(a, largest.data(), ws::IPX_MAX_DATAGRAM, 0, AsSockaddr(a_address),
                         sizeof a_address),
              ws::IPX_MAX_DATAGRAM);
    EXPECT_EQ(ReceiveText(a, nullptr, ws::IPX_MAX_DATAGRAM),
              std::string(largest.begin(), largest.end()));
}

TEST_F(IpxTest, BindsThatCannotBeMadeAreRefused) {
    struct Case {
        const char* name;
        ws::SOCKADDR_IPX at;
        int error;
    };
    const Case cases[] = {
        {"another network", IpxAddress(kAnyNode, 0, 0x00000001u), ws::WSAEADDRNOTAVAIL},
        {"broadcast node", IpxAddress(kBroadcastNode, 0), ws::WSAEADDRNOTAVAIL},
        {"no loopback node", IpxAddress({{0, 0, 10, 0, 0, 1}}, 0), ws::WSAEADDRNOTAVAIL},
    };
    // One socket serves each case in turn, so a refused bind must leave it unbound and ready for
    // another try.
    const ws::SOCKET s = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ws::bind(s, AsSockaddr(c.at), sizeof c.at), ws::SOCKET_ERROR);
        EXPECT_EQ(ws::WSAGetLastError(), c.error);
    }
    ASSERT_EQ(Bind(s, kAnyNode, 0), 0);
    // A bound socket cannot be bound again, even with the same request; the error is WSAEINVAL,
    // not WSAEADDRINUSE.
    EXPECT_EQ(Bind(s, kAnyNode, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
}

TEST_F(IpxTest, TheSocketNumberIsTheUdpPortAsItReadsOnTheWire) {
    // Stored the way a little-endian program stores 24785 without conversion: bytes D1 60,
    // which on the wire, and so as a UDP port, read 0xD160.
    ws::SOCKADDR_IPX wanted = IpxAddress(kAnyNode, 0);
    const unsigned char field[2] = {0xD1, 0x60};
    // Copying the bytes goes round the htons in IpxAddress, so the field holds D1 60 in that order
    // on any host.
    std::memcpy(&wanted.sa_socket, field, 2);
    const ws::SOCKET s = Open();
    ASSERT_EQ(ws::bind(s, AsSockaddr(wanted), sizeof wanted), 0) << ws::WSAGetLastError();
    const ws::SOCKADDR_IPX bound = Name(s);
    EXPECT_EQ(std::memcmp(&bound.sa_socket, field, 2), 0);

    // A plain UDP socket now asks for port 0xD160 on the same host. It collides only if the IPX
    // socket really holds that port; with the two bytes swapped, the IPX socket would sit on
    // 0x60D1 instead.
    const ws::SOCKET udp = ws::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(udp, ws::INVALID_SOCKET);
    sockets_.push_back(udp);
    sockaddr_in taken{};
    taken.sin_family = AF_INET;
    taken.sin_port = htons(0xD160);
    // Bytes 2 to 5 of the node are the IPv4 address in network order already, so they are copied
    // without conversion.
    std::memcpy(&taken.sin_addr.s_addr, bound.sa_nodenum + 2, 4);
    EXPECT_EQ(ws::bind(udp, reinterpret_cast<const sockaddr*>(&taken), sizeof taken),
              ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRINUSE);
}

TEST_F(IpxTest, OnlyLoopbackNodesAreHeard) {
    ws::SOCKADDR_IPX ipx_address;
    const ws::SOCKET ipx = OpenBound(kAnyNode, 0, &ipx_address);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // No htons here, as both fields are in network order.
    target.sin_port = ipx_address.sa_socket;
    std::memcpy(&target.sin_addr.s_addr, ipx_address.sa_nodenum + 2, 4);

    // 127.0.1.1 is a loopback address but no IPX node; 127.0.0.2 is node 00007F000002.
    struct Sender {
        std::uint32_t host;
        const char* text;
    };
    // The stranger sends first. Were its datagram let through, it would be read ahead of the
    // neighbour's and the first receive would show it.
    const Sender senders[] = {{0x7F000101u, "stranger"}, {0x7F000002u, "neighbour"}};
    std::uint16_t neighbour_port = 0;
    for (const Sender& each : senders) {
        const ws::SOCKET udp = ws::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(udp, ws::INVALID_SOCKET);
        sockets_.push_back(udp);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(each.host);
        ASSERT_EQ(ws::bind(udp, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
        int size = sizeof own;
        // The bind left the port at 0, so the one the system picked has to be read back.
        ASSERT_EQ(ws::getsockname(udp, reinterpret_cast<sockaddr*>(&own), &size), 0);
        // Overwritten on each pass. The neighbour comes last in the table, so its port is the one
        // left for the final check.
        neighbour_port = own.sin_port;
        ASSERT_EQ(ws::sendto(udp, each.text, static_cast<int>(std::strlen(each.text)), 0,
                             reinterpret_cast<const sockaddr*>(&target), sizeof target),
                  static_cast<int>(std::strlen(each.text)));
    }
    ws::SOCKADDR_IPX from{};
    EXPECT_EQ(ReceiveText(ipx, &from), "neighbour");
    EXPECT_EQ(NodeText(from.sa_nodenum), "00007F000002");
    EXPECT_EQ(from.sa_socket, neighbour_port);
}

// Opens no socket and so runs without the fixture, which is why it restores the default range
// itself. Nodes 0 and 255 are out of bounds, a range of one node is allowed, and a reversed one is
// not. The error is the return value.
TEST(IpxNodeRangeTest, OnlyARangeOfLoopbackNodesIsTaken) {
    struct Case {
        int first, last, result;
    };
    const Case cases[] = {{1, 254, 0},           {7, 7, 0},
                          {0, 8, ws::WSAEINVAL}, {1, 255, ws::WSAEINVAL},
                          {9, 8, ws::WSAEINVAL}, {-1, 3, ws::WSAEINVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        EXPECT_EQ(ws::SetIpxNodeRange(c.first, c.last), c.result);
    }
    EXPECT_EQ(ws::SetIpxNodeRange(ws::IPX_DEFAULT_FIRST_NODE, ws::IPX_DEFAULT_LAST_NODE), 0);
}
