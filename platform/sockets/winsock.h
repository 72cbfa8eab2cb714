// Windows Sockets 1.1, as far as the network library's UDP and IPX drivers use it, over BSD
// sockets on Linux.
//
// Naming: every function, type and constant that this layer defines lives in namespace
// `winsock` under its Winsock name (winsock::socket, winsock::sendto, winsock::SOCKET,
// winsock::WSAEWOULDBLOCK), so a driver reads like its description and nothing collides with
// the POSIX functions of the same names. Call them qualified; a `using namespace winsock`
// makes socket, bind, sendto and the like ambiguous. What the system headers already define
// is used as it stands: the constants AF_INET, SOCK_DGRAM, IPPROTO_UDP, SOL_SOCKET,
// SO_REUSEADDR, SO_BROADCAST, FIONBIO, INADDR_ANY, INADDR_NONE, AF_IPX and POLLIN, the records
// sockaddr, sockaddr_in and in_addr, and the byte-order helpers htons, htonl, ntohs, ntohl.
// The few additions that Winsock lacks (the replaceable resolver, the IPX node range) are
// CamelCase: ResolveHost, SetResolver, SetIpxNodeRange.
//
// Results follow Winsock: SOCKET_ERROR (or INVALID_SOCKET) on failure, with the reason in
// WSAGetLastError(), a per-thread code that a success leaves as it was.
//
// IPX is emulated over UDP on the loopback network, so IPX programs run between processes,
// or within one, on one machine:
// - One network, number 0. A node is 00 00 followed by an IPv4 address, always a loopback
//   address 127.0.0.N with N from 1 to 254 (node 00 00 7F 00 00 03 is 127.0.0.3).
// - The IPX socket number is the UDP port. sa_socket holds it in network byte order, as on
//   the wire: bytes D1 60 in the field are UDP port 0xD160.
// - Binding node 0 takes the first node of the node range at which that socket number is
//   free; socket number 0 takes a free port.
// - A broadcast (node FF FF FF FF FF FF) goes to that socket number on every node of the node
//   range, the sender's own included, so channels of one process hear each other. It needs no
//   SO_BROADCAST. Network 0 and network FF FF FF FF both mean this network; any other is
//   unreachable.
// - An IPX datagram carries at most IPX_MAX_DATAGRAM bytes. Datagrams that reach an IPX socket
//   from outside 127.0.0.0/24 are not IPX traffic and are dropped unseen.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>

#include "platform/win32/win32.h"

namespace winsock {

using SOCKET = int;  // a file descriptor
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr WORD MAKEWORD(BYTE low, BYTE high) {
    return static_cast<WORD>(low | (high << 8));
}

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;      // the version the caller is to use
    WORD wHighVersion;  // the highest version this layer offers (1.1)
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
};

// Error codes, as WSAGetLastError() reports them.
constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;  // e.g. a broadcast without SO_BROADCAST
constexpr int WSAEFAULT = 10014;  // a null pointer, or a buffer or length too small
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;  // non-blocking socket: nothing waiting, or no room
constexpr int WSAENOTSOCK = 10038;     // not a socket of this layer
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;  // datagram too long to send, or to receive into the buffer
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;  // any other failure of the system's socket call
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;  // socket() or gethostname() before WSAStartup
constexpr int WSAHOST_NOT_FOUND = 11001;  // no such host
constexpr int WSATRY_AGAIN = 11002;       // the name service did not answer in time
constexpr int WSANO_RECOVERY = 11003;     // the name service failed
constexpr int WSANO_DATA = 11004;         // the name exists but has no IPv4 address

// Startup and cleanup are counted: each successful WSAStartup needs one WSACleanup, and
// socket() and gethostname() work while the count is above 0. Versions from 1.1 up are
// accepted and answered with 1.1; below 1.1 gives WSAVERNOTSUPPORTED (returned, not set).
int WSAStartup(WORD version_requested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

// Datagram sockets only: AF_INET with SOCK_DGRAM and IPPROTO_UDP (or 0), and AF_IPX with
// SOCK_DGRAM and protocol 0 (the emulation above). New sockets block until FIONBIO says not.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);

// FIONBIO alone: *argp non-zero makes the socket non-blocking, 0 blocking again.
int ioctlsocket(SOCKET s, long cmd, unsigned long* argp);

// SOL_SOCKET with SO_REUSEADDR or SO_BROADCAST; the value is an int (optlen at least
// sizeof(int), else WSAEFAULT), non-zero for on.
int setsockopt(SOCKET s, int level, int optname, const void* optval, int optlen);

// name is a sockaddr_in (namelen at least 16) for UDP, a SOCKADDR_IPX (at least 14) for IPX.
int bind(SOCKET s, const sockaddr* name, int namelen);
// Writes the bound address and sets *namelen to its size. An IPX socket that is not bound
// yet gives WSAEINVAL.
int getsockname(SOCKET s, sockaddr* name, int* namelen);

// flags must be 0. Returns len once the datagram is handed to the network. A broadcast over
// UDP needs SO_BROADCAST (else WSAEACCES). An IPX socket that is not bound yet is bound as
// by node 0 and socket 0 first.
int sendto(SOCKET s, const void* buf, int len, int flags, const sockaddr* to, int tolen);

// flags must be 0. Takes one datagram and returns its size (0 for an empty one), writing the
// sender's address into *from when from is given (*fromlen at least 16 for UDP, 14 for IPX;
// too small gives WSAEFAULT before anything is taken). A datagram longer than len is an
// error, WSAEMSGSIZE, and is consumed: it is never delivered cut short, and the buffer's
// contents are then undefined. Nothing waiting on a non-blocking socket: WSAEWOULDBLOCK.
int recvfrom(SOCKET s, void* buf, int len, int flags, sockaddr* from, int* fromlen);

// Readiness, by poll(2): fd is a socket of this layer, events such as POLLIN. timeout in
// milliseconds, 0 to return at once, negative to wait without limit. Returns the number of
// entries whose revents is not 0, 0 when the time ran out, or SOCKET_ERROR. An entry that is
// not a socket of this layer gets POLLNVAL.
using WSAPOLLFD = ::pollfd;
int WSAPoll(WSAPOLLFD* fdarray, unsigned long nfds, int timeout);

// This machine's host name, zero-terminated. A buffer too small for all of it gives
// WSAEFAULT, never a name cut short.
int gethostname(char* name, int namelen);

// Host names, in place of gethostbyname. ResolveHost blocks the calling thread until the
// resolver answers; 0 with the first IPv4 address of the answer in *address, or an error code
// (also set as the last error): WSAEFAULT for a null pointer, WSAHOST_NOT_FOUND for an empty
// name or an unknown host, and WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA as the resolver
// says. Safe on several threads at once; it needs no WSAStartup.
int ResolveHost(const char* name, in_addr* address);

// A resolver answers like ResolveHost for a name that is neither null nor empty. An empty
// resolver stands for the system's: getaddrinfo, IPv4 only. A lookup keeps the resolver
// that was set when it began, even when another is set while it runs.
using Resolver = std::function<int(const char* name, in_addr* address)>;
void SetResolver(Resolver resolver);

// --- IPX emulation ---

struct SOCKADDR_IPX {
    std::uint16_t sa_family;      // AF_IPX
    unsigned char sa_netnum[4];   // network, as it travels
    unsigned char sa_nodenum[6];  // node, as it travels
    std::uint16_t sa_socket;      // socket number in network byte order
};
static_assert(sizeof(SOCKADDR_IPX) == 14);

constexpr int IPX_MAX_DATAGRAM = 546;  // the data of a 576-byte IPX packet

// The loopback nodes 127.0.0.first to 127.0.0.last that broadcasts reach and among which a
// bind to node 0 picks. Process-wide; 0, or WSAEINVAL (returned, nothing changes) unless
// 1 <= first <= last <= 254.
constexpr int IPX_DEFAULT_FIRST_NODE = 1;
constexpr int IPX_DEFAULT_LAST_NODE = 8;
int SetIpxNodeRange(int first, int last);

}  // namespace winsock
