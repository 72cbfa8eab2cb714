/*
 * Offers Winsock 1.1 datagram calls on top of Linux sockets. Once WSAStartup has raised the
 * startup count, socket() opens a UDP descriptor for either address family and records its kind in
 * a shared, locked table. The later socket calls look the descriptor up there first, and for IPX
 * sockets the address and data calls hand over to the detail::ipx_ functions. Failures of the
 * socket calls go through fail(), which keeps the code per thread for WSAGetLastError().
 */
#include "platform/sockets/winsock.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/sockets/internal.h"

namespace winsock {

namespace {

// Successful WSAStartup calls not yet matched by a WSACleanup; it never drops below 0. Only
// socket() and gethostname() test it, so sockets already open go on working after the last
// cleanup.
std::atomic<int> startup_count{0};
thread_local int last_error = 0;

enum class Kind { udp, ipx };

// Every socket this layer made, so that calls on anything else are refused instead of
// acting on a descriptor that belongs to some other part of the program. Never destroyed:
// exit handlers may still close sockets while the program's statics go away.
struct SocketTable {
    std::mutex lock;
    std::unordered_map<int, Kind> kinds;
};

// The table is built on first use, and C++ makes that initialisation safe when several threads
// arrive together.
SocketTable& socket_table() {
    static SocketTable* const table = new SocketTable;
    return *table;
}

// Writes *kind only when the socket is found, so callers must not read it after a false result.
// The lock is released on return, so a receive that blocks does not keep other threads out of the
// table.
bool find_socket(SOCKET s, Kind* kind) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.lock);
    const auto it = table.kinds.find(s);
    if (it == table.kinds.end()) return false;
    *kind = it->second;
    return true;
}

constexpr int kSockaddrInSize = static_cast<int>(sizeof(sockaddr_in));

}  // namespace

namespace detail {

// Returns SOCKET_ERROR so that a caller can record the code and leave in one statement.
// INVALID_SOCKET is also -1, which is why socket() can return this result too.
int fail(int code) {
    last_error = code;
    return SOCKET_ERROR;
}

// Several errno values share one Winsock code, for example EMFILE and ENFILE. Pass errno in
// straight after the failed call, before another call can overwrite it.
int error_from_errno(int error) {
    switch (error) {
        case EINTR:
            return WSAEINTR;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        // EWOULDBLOCK has the same value as EAGAIN on Linux, so a second case label for it would
        // not compile.
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EBADF:
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ECONNREFUSED:
        case ECONNRESET:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        default:
            return WSAENETDOWN;
    }
}

// Returns the raw result: a negative value leaves the reason in errno, and a value above len means
// the datagram did not fit. Callers must test for both before they use the buffer.
long receive_datagram(int fd, void* buf, int len, sockaddr_in* from) {
    for (;;) {
        // Set anew on each turn, because recvfrom overwrites it with the size of the address it
        // wrote.
        socklen_t from_size = sizeof(sockaddr_in);
        // MSG_TRUNC makes the kernel tell the datagram's true size, so that a datagram
        // longer than the buffer shows as such instead of arriving silently cut short.
        const ssize_t got = ::recvfrom(fd, buf, static_cast<size_t>(len), MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(from), &from_size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace detail

using detail::error_from_errno;
using detail::fail;

int WSAStartup(WORD version_requested, WSADATA* data) {
    // The major version is in the low byte and the minor in the high byte. 0x0101 is 1.1 and
    // passes, 0x0001 is 1.0 and is refused, and 0x0002 is 2.0 and passes because only major 1 has
    // its minor checked.
    const int major = version_requested & 0xFF;
    const int minor = version_requested >> 8;
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (data == nullptr) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    data->wVersion = MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(1, 1);
    std::snprintf(data->szDescription, sizeof data->szDescription,
                  "Windows Sockets 1.1 over BSD sockets");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    data->iMaxSockets = 0xFFFF;
    data->iMaxUdpDg = 65507;
    // Counted only after every check has passed, so a refused call needs no WSACleanup.
    startup_count.fetch_add(1);
    return 0;
}

int WSACleanup() {
    int count = startup_count.load();
    // A failed exchange reloads count, so the test for 0 is repeated on the fresh value. If two
    // threads both read 1, one takes it to 0 and the other then sees 0 and fails, where a plain
    // decrement would leave -1.
    do {
        if (count <= 0) return fail(WSANOTINITIALISED);
    } while (!startup_count.compare_exchange_weak(count, count - 1));
    return 0;
}

int WSAGetLastError() {
    return last_error;
}

SOCKET socket(int af, int type, int protocol) {
    if (startup_count.load() <= 0) return fail(WSANOTINITIALISED);
    Kind kind;
    if (af == AF_INET) {
        if (type != SOCK_DGRAM) return fail(WSAESOCKTNOSUPPORT);
        if (protocol != 0 && protocol != IPPROTO_UDP) return fail(WSAEPROTONOSUPPORT);
        kind = Kind::udp;
    } else if (af == AF_IPX) {
        if (type != SOCK_DGRAM) return fail(WSAESOCKTNOSUPPORT);
        if (protocol != 0) return fail(WSAEPROTONOSUPPORT);
        kind = Kind::ipx;
    } else {
        return fail(WSAEAFNOSUPPORT);
    }
    // Both kinds get the same UDP descriptor; only the kind stored below tells an IPX socket
    // apart. The caller's type and protocol were checked above and are not passed on. SOCK_CLOEXEC
    // keeps the descriptor from programs started with exec.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return fail(error_from_errno(errno));
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.lock);
    table.kinds[fd] = kind;
    return fd;
}

// The table entry goes before the descriptor is closed. Once closed, the number may be handed to a
// socket() on another thread, and a late erase would remove that new socket's entry. If two
// threads close the same socket, only the one whose erase finds the entry reaches close.
int closesocket(SOCKET s) {
    {
        SocketTable& table = socket_table();
        std::lock_guard<std::mutex> hold(table.lock);
        if (table.kinds.erase(s) == 0) return fail(WSAENOTSOCK);
    }
    // Linux releases the descriptor even when close reports EINTR; never close it twice.
    ::close(s);
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, unsigned long* argp) {
    Kind kind;
    if (!find_socket(s, &kind)) return fail(WSAENOTSOCK);
    if (cmd != static_cast<long>(FIONBIO)) return fail(WSAEINVAL);
    if (argp == nullptr) return fail(WSAEFAULT);
    // The current flags are read first so that F_SETFL changes O_NONBLOCK alone and leaves the
    // others as they were.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) return fail(error_from_errno(errno));
    const int wanted = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(s, F_SETFL, wanted) < 0) return fail(error_from_errno(errno));
    return 0;
}

int setsockopt(SOCKET s, int level, int optname, const void* optval, int optlen) {
    Kind kind;
    if (!find_socket(s, &kind)) return fail(WSAENOTSOCK);
    if (level != SOL_SOCKET || (optname != SO_REUSEADDR && optname != SO_BROADCAST)) {
        return fail(WSAENOPROTOOPT);
    }
    if (optval == nullptr || optlen < static_cast<int>(sizeof(int))) return fail(WSAEFAULT);
    // Copied with memcpy because optval need not be aligned for an int. Only the first int is read
    // even when optlen is larger, and any non-zero value, such as -1, is passed on as 1.
    int value;
    std::memcpy(&value, optval, sizeof value);
    const int on = value != 0 ? 1 : 0;
    if (::setsockopt(s, SOL_SOCKET, optname, &on, sizeof on) < 0) {
        return fail(error_from_errno(errno));
    }
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    Kind kind;
    if (!find_socket(s, &kind)) return fail(WSAENOTSOCK);
    // IPX must branch off before the length check below: its 14-byte address would fail the
    // 16-byte minimum for sockaddr_in.
    if (kind == Kind::ipx) return detail::ipx_bind(s, name, namelen);
    if (name == nullptr || namelen < kSockaddrInSize) return fail(WSAEFAULT);
    // The copy gives the system call a properly aligned address, whatever the alignment of the
    // caller's buffer.
    sockaddr_in address;
    std::memcpy(&address, name, sizeof address);
    if (address.sin_family != AF_INET) return fail(WSAEAFNOSUPPORT);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        return fail(error_from_errno(errno));
    }
    return 0;
}

// The caller's buffer and *namelen are written only after the system call has succeeded, so a
// failure leaves both as they were.
int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    Kind kind;
    if (!find_socket(s, &kind)) return fail(WSAENOTSOCK);
    if (kind == Kind::ipx) return detail::ipx_getsockname(s, name, namelen);
    if (name == nullptr || namelen == nullptr || *namelen < kSockaddrInSize) {
        return fail(WSAEFAULT);
    }
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
        return fail(error_from_errno(errno));
    }
    std::memcpy(name, &address, sizeof address);
    *namelen = kSockaddrInSize;
    return 0;
}

int sendto(SOCKET s, const void* buf, int len, int flags, const sockaddr* to, int tolen) {
    Kind kind;
    if (!find_socket(s, &kind)) return fail(WSAENOTSOCK);
    if (flags != 0) return fail(WSAEOPNOTSUPP);
    // A null buffer is accepted with length 0, since an empty datagram is valid. This check and
    // the one on flags cover both kinds, so they come before the IPX branch.
    if (len < 0 || (buf == nullptr && len > 0)) return fail(WSAEFAULT);
    if (kind == Kind::ipx) return detail::ipx_sendto(s, buf, len, to, tolen);
    if (to == nullptr || tolen < kSockaddrInSize) return fail(WSAEFAULT);
    sockaddr_in target;
    std::memcpy(&target, to, sizeof target);
    if (target.sin_family != AF_INET) return fail(WSAEAFNOSUPPORT);
    // A signal that interrupts the call before anything is sent only leads to another try, so
    // callers do not get WSAEINTR from here.
    for (;;) {
        const ssize_t sent = ::sendto(s, buf, static_cast<size_t>(len), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&target), sizeof target);
        if (sent >= 0) return static_cast<int>(sent);
        if (errno != EINTR) return fail(error_from_errno(errno));
    }
}

int recvfrom(SOCKET s, void* buf, int len, int flags, sockaddr* from, int* fromlen) {
    Kind kind;
    if (!find_socket(s, &kind)) return fail(WSAENOTSOCK);
    if (flags != 0) return fail(WSAEOPNOTSUPP);
    if (len < 0 || (buf == nullptr && len > 0)) return fail(WSAEFAULT);
    if (kind == Kind::ipx) return detail::ipx_recvfrom(s, buf, len, from, fromlen);
    // Checked before the datagram is taken, so that a bad call loses nothing.
    if (from != nullptr && (fromlen == nullptr || *fromlen < kSockaddrInSize)) {
        return fail(WSAEFAULT);
    }
    sockaddr_in sender{};
    const long got = detail::receive_datagram(s, buf, len, &sender);
    if (got < 0) return fail(error_from_errno(errno));
    // With len 100 and a 300-byte datagram, got is 300 and the call fails here. The sender's
    // address is copied only below, so from and *fromlen are untouched in that case.
    if (got > len) return fail(WSAEMSGSIZE);
    if (from != nullptr) {
        std::memcpy(from, &sender, sizeof sender);
        *fromlen = kSockaddrInSize;
    }
    return static_cast<int>(got);
}

int WSAPoll(WSAPOLLFD* fdarray, unsigned long nfds, int timeout) {
    if (fdarray == nullptr) return fail(WSAEFAULT);
    if (nfds == 0) return fail(WSAEINVAL);
    // Polls a copy, because entries of foreign descriptors are changed to -1 below. The caller's
    // fd fields keep their values, and revents is written back only once poll has succeeded.
    std::vector<pollfd> entries(fdarray, fdarray + nfds);
    std::vector<bool> known(nfds);
    for (unsigned long i = 0; i < nfds; ++i) {
        Kind kind;
        known[i] = find_socket(entries[i].fd, &kind);
        if (!known[i]) entries[i].fd = -1;  // poll leaves negative descriptors alone
        entries[i].revents = 0;
    }
    int ready;
    do {
        ready = ::poll(entries.data(), static_cast<nfds_t>(nfds), timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail(error_from_errno(errno));
    // Counted afresh because poll does not count the entries set to -1. With one readable socket
    // and one unknown descriptor, poll returns 1 but the caller gets 2.
    int count = 0;
    for (unsigned long i = 0; i < nfds; ++i) {
        fdarray[i].revents = known[i] ? entries[i].revents : static_cast<short>(POLLNVAL);
        if (fdarray[i].revents != 0) ++count;
    }
    return count;
}

int gethostname(char* name, int namelen) {
    if (startup_count.load() <= 0) return fail(WSANOTINITIALISED);
    if (name == nullptr || namelen <= 0) return fail(WSAEFAULT);
    char own[256] = {};
    // One byte is held back, so the zeroed array always ends in a terminator, even if the system
    // cuts a long name without adding one.
    if (::gethostname(own, sizeof own - 1) < 0) return fail(error_from_errno(errno));
    const std::size_t size = std::strlen(own);
    // The terminator needs room as well: a name of 7 characters takes a buffer of at least 8.
    if (size + 1 > static_cast<std::size_t>(namelen)) return fail(WSAEFAULT);
    std::memcpy(name, own, size + 1);
    return 0;
}

}  // namespace winsock
