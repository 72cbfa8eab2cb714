// UDP sockets of the Winsock layer, on the loopback network.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets/winsock.h"
#include "tests/platform/winsock_fixture.h"

namespace ws = winsock;

namespace {

// Takes the port and host in the machine's byte order and stores them in network order. Port 0
// asks bind to choose a free one. Despite the name, other hosts can be passed, such as INADDR_ANY.
sockaddr_in Loopback(std::uint16_t port = 0, std::uint32_t host = INADDR_LOOPBACK) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    return address;
}

// The socket calls take the general address type. The result points at the caller's own object, so
// it is valid only as long as that is.
const sockaddr* AsSockaddr(const sockaddr_in& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

class SocketsTest : public WinsockTest {
  protected:
    // Non-blocking unless asked otherwise, so that a receive with nothing waiting returns at once
    // and does not hang the test.
    ws::SOCKET Open(bool nonblocking = true) {
        return OpenSocket(AF_INET, IPPROTO_UDP, nonblocking);
    }

    // A non-blocking socket bound to the loopback address and a port of the system's choice.
    ws::SOCKET OpenBound(sockaddr_in* where, std::uint32_t host = INADDR_LOOPBACK) {
        const ws::SOCKET s = Open();
        const sockaddr_in address = Loopback(0, host);
        EXPECT_EQ(ws::bind(s, AsSockaddr(address), sizeof address), 0);
        int size = sizeof *where;
        // The address was bound with port 0, so asking the socket is the only way to learn the
        // port it got. The size goes in as the room available and comes back as the length filled
        // in.
        EXPECT_EQ(ws::getsockname(s, reinterpret_cast<sockaddr*>(where), &size), 0);
        EXPECT_EQ(size, static_cast<int>(sizeof(sockaddr_in)));
        return s;
    }

    // Gives a datagram up to kWaitMs to arrive. The flag is checked as well as the count, because
    // an entry also counts when it reports only an error.
    static bool WaitReadable(ws::SOCKET s) {
        ws::WSAPOLLFD entry{s, POLLIN, 0};
        return ws::WSAPoll(&entry, 1, kWaitMs) == 1 && (entry.revents & POLLIN) != 0;
    }

    // Returns what sendto does: the number of bytes, without a terminating zero, or SOCKET_ERROR.
    static int SendText(ws::SOCKET s, const std::string& text, const sockaddr_in& to) {
        return ws::sendto(s, text.data(), static_cast<int>(text.size()), 0, AsSockaddr(to),
                          sizeof to);
    }

    // Waits for one datagram and returns it as text; "<error N>" when recvfrom fails.
    static std::string ReceiveText(ws::SOCKET s, sockaddr_in* from = nullptr, int capacity = 512) {
        // The sockets are usually non-blocking, so receiving without this wait could fail just
        // because the datagram is still on its way.
        if (!WaitReadable(s)) return "<nothing>";
        // The extra byte keeps the buffer from being empty, and its pointer from being null, when
        // the capacity is 0.
        std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1);
        sockaddr_in sender{};
        int size = sizeof sender;
        const int got = ws::recvfrom(s, buffer.data(), capacity, 0,
                                     reinterpret_cast<sockaddr*>(&sender), &size);
        if (got == ws::SOCKET_ERROR) return "<error " + std::to_string(ws::WSAGetLastError()) + ">";
        if (from != nullptr) *from = sender;
        // Built from the length received, so zero bytes inside the text are kept and an empty
        // datagram gives "", which differs from "<nothing>".
        return std::string(buffer.data(), static_cast<std::size_t>(got));
    }
};

// Compares only the fields that make up the address, not the structure's padding. Both sides are
// in network order, so nothing needs converting.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

// MAKEWORD takes the major version first. A request for 2.2 succeeds but is answered with 1.1, the
// one version on offer; requests below it are refused.
TEST(SocketsStartupTest, VersionsFromOneOneUpAreAnsweredWithOneOne) {
    struct Case {
        WORD requested;
        int result;
    };
    const Case cases[] = {
        {ws::MAKEWORD(1, 1), 0},
        {ws::MAKEWORD(2, 2), 0},
        {ws::MAKEWORD(1, 0), ws::WSAVERNOTSUPPORTED},
        {ws::MAKEWORD(0, 9), ws::WSAVERNOTSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        ws::WSADATA data{};
        ASSERT_EQ(ws::WSAStartup(c.requested, &data), c.result);
        // A startup that failed does not count, so there is nothing to clean up after it.
        if (c.result != 0) continue;
        EXPECT_EQ(data.wVersion, ws::MAKEWORD(1, 1));
        EXPECT_EQ(data.wHighVersion, ws::MAKEWORD(1, 1));
        EXPECT_EQ(ws::WSACleanup(), 0);
    }
}

// A plain TEST without the fixture, because it has to begin with no startup in force.
TEST(SocketsStartupTest, SocketsNeedAStartupAndEachStartupItsCleanup) {
    EXPECT_EQ(ws::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
    EXPECT_EQ(ws::WSACleanup(), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);

    ws::WSADATA data;
    ASSERT_EQ(ws::WSAStartup(ws::MAKEWORD(1, 1), &data), 0);
    // Startups are counted: after two of them the first cleanup leaves one, and a socket can still
    // be opened. The second cleanup ends it.
    ASSERT_EQ(ws::WSAStartup(ws::MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(ws::WSACleanup(), 0);
    const ws::SOCKET s = ws::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, ws::INVALID_SOCKET);
    EXPECT_EQ(ws::closesocket(s), 0);
    EXPECT_EQ(ws::WSACleanup(), 0);
    EXPECT_EQ(ws::socket(AF_INET, SOCK_DGRAM, 0), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
}

// Each side learns the other's address only as a receiver would: b answers to the address that
// came with the datagram, which must be the one a is bound to.
TEST_F(SocketsTest, DatagramsTravelBothWaysWithTheSenderAddress) {
    sockaddr_in a_address, b_address;
    const ws::SOCKET a = OpenBound(&a_address);
    const ws::SOCKET b = OpenBound(&b_address);
    EXPECT_EQ(a_address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The port was requested as 0, so any other value shows that the system chose one.
    EXPECT_NE(a_address.sin_port, 0);

    ASSERT_EQ(SendText(a, "hello", b_address), 5);
    sockaddr_in from{};
    EXPECT_EQ(ReceiveText(b, &from), "hello");
    EXPECT_TRUE(SameAddress(from, a_address));

    ASSERT_EQ(SendText(b, "back", from), 4);
    EXPECT_EQ(ReceiveText(a, &from), "back");
    EXPECT_TRUE(SameAddress(from, b_address));
}

// Sending from a socket that was never bound gives it a port. The receiver and getsockname must
// agree on which.
TEST_F(SocketsTest, AnUnboundSocketSendsFromAPortOfItsOwn) {
    sockaddr_in b_address;
    const ws::SOCKET a = Open();
    const ws::SOCKET b = OpenBound(&b_address);
    ASSERT_EQ(SendText(a, "x", b_address), 1);
    sockaddr_in from{};
    EXPECT_EQ(ReceiveText(b, &from), "x");
    sockaddr_in own{};
    int size = sizeof own;
    ASSERT_EQ(ws::getsockname(a, reinterpret_cast<sockaddr*>(&own), &size), 0);
    EXPECT_EQ(own.sin_port, from.sin_port);
}

// A non-blocking receive tells "nothing yet" apart from a real failure by its error code. The
// sender's address may be left out by passing null for both arguments.
TEST_F(SocketsTest, NothingWaitingIsReportedAsWouldBlock) {
    sockaddr_in a_address, b_address;
    const ws::SOCKET a = OpenBound(&a_address);
    const ws::SOCKET b = OpenBound(&b_address);

    char buffer[16];
    EXPECT_EQ(ws::recvfrom(b, buffer, sizeof buffer, 0, nullptr, nullptr), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    ws::WSAPOLLFD entry{b, POLLIN, 0};
    // With a timeout of 0 the poll only looks and returns; 0 means that no entry had anything to
    // report.
    EXPECT_EQ(ws::WSAPoll(&entry, 1, 0), 0);
    EXPECT_EQ(entry.revents, 0);

    ASSERT_EQ(SendText(a, "ping", b_address), 4);
    EXPECT_TRUE(WaitReadable(b));
    EXPECT_EQ(ws::recvfrom(b, buffer, sizeof buffer, 0, nullptr, nullptr), 4);
    // The first receive took the only datagram, so the socket is back to having nothing.
    EXPECT_EQ(ws::recvfrom(b, buffer, sizeof buffer, 0, nullptr, nullptr), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
}

TEST_F(SocketsTest, ADatagramLongerThanTheBufferIsAnErrorAndIsConsumed) {
    struct Case {
        int size;
        int capacity;
    };
    // The sizes sit around the limit: 100 bytes into 99 fail, into 100 they just fit. One byte
    // into no room is an error too, while an empty datagram into no room is a normal receive of 0
    // bytes.
    const Case cases[] = {{100, 10}, {100, 99}, {100, 100}, {100, 101}, {1, 0}, {0, 0}, {0, 8}};
    sockaddr_in a_address, b_address;
    const ws::SOCKET a = OpenBound(&a_address);
    const ws::SOCKET b = OpenBound(&b_address);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes into " + std::to_string(c.capacity));
        std::vector<char> datagram(static_cast<std::size_t>(c.size));
        // The letters repeat after 26, so byte 26 is 'a' again. A varied content lets the
        // comparison notice bytes that were moved or lost.
        for (int i = 0; i < c.size; ++i) datagram[static_cast<std::size_t>(i)] = char('a' + i % 26);
        ASSERT_EQ(
            ws::sendto(a, datagram.data(), c.size, 0, AsSockaddr(b_address), sizeof b_address),
            c.size);
        // Sent before the first one is read, so that it queues behind it. If a datagram that was
        // too long stayed in the queue, the last check would receive it again in place of this
        // one.
        ASSERT_EQ(SendText(a, "next", b_address), 4);

        ASSERT_TRUE(WaitReadable(b));
        std::vector<char> buffer(static_cast<std::size_t>(c.capacity) + 1, '#');
        const int got = ws::recvfrom(b, buffer.data(), c.capacity, 0, nullptr, nullptr);
        if (c.size <= c.capacity) {
            ASSERT_EQ(got, c.size);
            EXPECT_EQ(std::string(buffer.data(), datagram.size()),
                      std::string(datagram.begin(), datagram.end()));
        } else {
            EXPECT_EQ(got, ws::SOCKET_ERROR);
            EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEMSGSIZE);
        }
        // Whatever happened to it, the datagram is gone and the next one arrives whole.
        EXPECT_EQ(ReceiveText(b), "next");
    }
}

TEST_F(SocketsTest, BroadcastNeedsTheFlagSetWithAnInt) {
    // 127.255.255.255 is the loopback network's broadcast address: a broadcast that never
    // leaves the machine.
    sockaddr_in where;
    // 0x7FFFFFFF is 127.255.255.255. The listener binds to the broadcast address itself, so where
    // can be used directly as the target.
    const ws::SOCKET listener = OpenBound(&where, 0x7FFFFFFFu);
    const ws::SOCKET s = Open();

    EXPECT_EQ(SendText(s, "all", where), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEACCES);

    // The option is an int, and a length of 1 is refused. The send after it checks that the
    // refused call did not switch the flag on all the same.
    const char one_byte = 1;
    EXPECT_EQ(ws::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one_byte, 1), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
    EXPECT_EQ(SendText(s, "all", where), ws::SOCKET_ERROR);

    const int on = 1;
    ASSERT_EQ(ws::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    ASSERT_EQ(SendText(s, "all", where), 3);
    EXPECT_EQ(ReceiveText(listener), "all");

    // The flag works both ways: once cleared, broadcasts are refused as they were at the start.
    const int off = 0;
    ASSERT_EQ(ws::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &off, sizeof off), 0);
    EXPECT_EQ(SendText(s, "all", where), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEACCES);
}

// Runs the same two binds with the option off and then on, so the option is the only difference
// between the refusal and the success.
TEST_F(SocketsTest, APortIsSharedOnlyWhenBothSocketsAllowReuse) {
    for (const int reuse : {0, 1}) {
        SCOPED_TRACE(reuse);
        const ws::SOCKET first = Open();
        const ws::SOCKET second = Open();
        // Set on both sockets before either is bound, since bind is what checks it.
        ASSERT_EQ(ws::setsockopt(first, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
        ASSERT_EQ(ws::setsockopt(second, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
        sockaddr_in address = Loopback();
        ASSERT_EQ(ws::bind(first, AsSockaddr(address), sizeof address), 0);
        int size = sizeof address;
        // Writes the port that the first socket got over the 0 in address, so the second bind asks
        // for exactly that port. With the 0 left in, it would simply get another free one.
        ASSERT_EQ(ws::getsockname(first, reinterpret_cast<sockaddr*>(&address), &size), 0);
        if (reuse) {
            EXPECT_EQ(ws::bind(second, AsSockaddr(address), sizeof address), 0);
        } else {
            EXPECT_EQ(ws::bind(second, AsSockaddr(address), sizeof address), ws::SOCKET_ERROR);
            EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRINUSE);
        }
    }
}

// The socket has a real port but no particular address, so the address reads as 0 until something
// narrows it down.
TEST_F(SocketsTest, ASocketBoundToEveryAddressReportsAddressZero) {
    const ws::SOCKET s = Open();
    const sockaddr_in any = Loopback(0, INADDR_ANY);
    ASSERT_EQ(ws::bind(s, AsSockaddr(any), sizeof any), 0);
    sockaddr_in bound{};
    int size = sizeof bound;
    ASSERT_EQ(ws::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size), 0);
    EXPECT_EQ(bound.sin_addr.s_addr, 0u);
    EXPECT_NE(bound.sin_port, 0);
    // A socket can be bound only once. The second try fails with WSAEINVAL even though the address
    // itself is acceptable.
    EXPECT_EQ(ws::bind(s, AsSockaddr(any), sizeof any), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
}

// Each case is one call with a single thing wrong and the code it must give. The calls refer to
// the locals above, which stay alive for the whole test.
TEST_F(SocketsTest, BadCallsFailWithTheirCodes) {
    sockaddr_in b_address;
    const ws::SOCKET a = Open();
    const ws::SOCKET b = OpenBound(&b_address);
    sockaddr_in unset{};  // a target that was never filled in
    char buffer[8] = {};
    unsigned long on = 1;
    const int one = 1;
    sockaddr_in from{};
    // One byte less than a sender address needs.
    int small = sizeof from - 1;
    struct Case {
        const char* name;
        std::function<int()> call;
        int error;
    };
    const Case cases[] = {
        {"stream socket", [] { return ws::socket(AF_INET, SOCK_STREAM, 0); },
         ws::WSAESOCKTNOSUPPORT},
        {"IPv6 socket", [] { return ws::socket(AF_INET6, SOCK_DGRAM, 0); }, ws::WSAEAFNOSUPPORT},
        {"TCP datagrams", [] { return ws::socket(AF_INET, SOCK_DGRAM, IPPROTO_TCP); },
         ws::WSAEPROTONOSUPPORT},
        {"send with no target length",
         [&] { return ws::sendto(a, "x", 1, 0, AsSockaddr(unset), 0); }, ws::WSAEFAULT},
        {"send to no family",
         [&] { return ws::sendto(a, "x", 1, 0, AsSockaddr(unset), sizeof unset); },
         ws::WSAEAFNOSUPPORT},
        {"send with flags",
         [&] { return ws::sendto(a, "x", 1, 1, AsSockaddr(b_address), sizeof b_address); },
         ws::WSAEOPNOTSUPP},
        {"send of a negative size",
         [&] { return ws::sendto(a, "x", -1, 0, AsSockaddr(b_address), sizeof b_address); },
         ws::WSAEFAULT},
        {"receive with a short sender field",
         [&] {
             // The call has to fail on the short sender field before it takes the datagram, as the
             // check after the loop shows.
             return ws::recvfrom(b, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                 &small);
         },
         ws::WSAEFAULT},
        {"bind with a short address", [&] { return ws::bind(a, AsSockaddr(b_address), 8); },
         ws::WSAEFAULT},
        {"unknown option",
         [&] { return ws::setsockopt(a, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one); },
         ws::WSAENOPROTOOPT},
        {"unknown control", [&] { return ws::ioctlsocket(a, FIONREAD, &on); }, ws::WSAEINVAL},
        {"not a socket of ours", [&] { return ws::ioctlsocket(STDIN_FILENO, FIONBIO, &on); },
         ws::WSAENOTSOCK},
        {"close of no socket", [] { return ws::closesocket(-5); }, ws::WSAENOTSOCK},
    };
    // Something waits on b, and a failed receive must not take it.
    ASSERT_EQ(SendText(a, "kept", b_address), 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error code is read straight after the call, before another socket call can replace
        // it.
        EXPECT_EQ(c.call(), ws::SOCKET_ERROR);
        EXPECT_EQ(ws::WSAGetLastError(), c.error);
    }
    // The datagram sent before the loop is still there, whole, after all the failed calls.
    EXPECT_EQ(ReceiveText(b), "kept");
}

TEST_F(SocketsTest, AClosedSocketIsNoSocket) {
    sockaddr_in b_address;
    const ws::SOCKET a = ws::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(a, ws::INVALID_SOCKET);
    // Opened while a is still open, so it cannot be given a's value. Otherwise the calls on a
    // below might reach a live socket.
    OpenBound(&b_address);
    ASSERT_EQ(ws::closesocket(a), 0);
    EXPECT_EQ(SendText(a, "x", b_address), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
    // Closing twice is reported as an error, not quietly accepted.
    EXPECT_EQ(ws::closesocket(a), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
}

// Standard input is a valid descriptor of the process but was not opened through this layer, so it
// is marked POLLNVAL.
TEST_F(SocketsTest, PollMarksWhatIsNoSocketOfOurs) {
    sockaddr_in a_address;
    const ws::SOCKET a = OpenBound(&a_address);
    ASSERT_EQ(SendText(a, "self", a_address), 4);
    ws::WSAPOLLFD entries[2] = {{a, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // The answer is the number of entries with something to report, and the marked one counts: 2,
    // not 1. The other is readable because the socket sent a datagram to itself.
    EXPECT_EQ(ws::WSAPoll(entries, 2, kWaitMs), 2);
    EXPECT_NE(entries[0].revents & POLLIN, 0);
    EXPECT_EQ(entries[1].revents, POLLNVAL);
    // Polling no entries at all is an error, even with a timeout of 0.
    EXPECT_EQ(ws::WSAPoll(entries, 0, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
}

// This thread makes a call fail first; a new thread must still start with 0, and reading the code
// there must not clear it here.
TEST_F(SocketsTest, TheLastErrorBelongsToItsThread) {
    EXPECT_EQ(ws::closesocket(-5), ws::SOCKET_ERROR);
    // Starts at -1 so that the 0 expected below can only come from the other thread.
    int seen_elsewhere = -1;
    std::thread other([&] { seen_elsewhere = ws::WSAGetLastError(); });
    other.join();
    EXPECT_EQ(seen_elsewhere, 0);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
}

// The system's own gethostname gives the expected name. A buffer too small for it must bring an
// error, not a shortened name.
TEST_F(SocketsTest, HostNameIsWholeOrAnError) {
    // All zeros, and the call is offered one byte less, so the text always ends within the array.
    char system[256] = {};
    ASSERT_EQ(::gethostname(system, sizeof system - 1), 0);
    const int size = static_cast<int>(std::strlen(system));
    ASSERT_GT(size, 0);

    // Exactly the name and its terminating zero: a name of 4 letters gets 5 bytes. The '#' filling
    // means the zero must be written by the call.
    std::vector<char> name(static_cast<std::size_t>(size) + 1, '#');
    ASSERT_EQ(ws::gethostname(name.data(), size + 1), 0);
    EXPECT_STREQ(name.data(), system);

    // One byte less has room for the letters but not for the zero, and that already counts as too
    // small.
    EXPECT_EQ(ws::gethostname(name.data(), size), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
    EXPECT_EQ(ws::gethostname(nullptr, 64), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
}
