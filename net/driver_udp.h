// The UDP driver's settings and its pieces beside the slots, for the library's own files and
// its tests.
#pragma once

#include <cstdint>

#include "platform/sockets/winsock.h"

struct NetAddressRequest;

// Settings, read by each operation when it runs; "net.cfg" sets them.
extern std::int32_t udp_default_port;   // used when an address text gives no port, or 0
extern std::int32_t udp_reuse_address;  // address reuse for bindings without "+" or "-"
extern std::int32_t udp_disabled;       // non-zero: detect answers absent

// One open channel's socket and target.
struct UdpChannelData {
    winsock::SOCKET socket;
    sockaddr_in target;          // network byte order
    std::int32_t target_length;  // 0 until a target is set, then 16
};

// An address text into an IPv4 address (host byte order) and a port: 0, or -1 when the host
// does not resolve. Names are resolved on the calling thread, blocking.
int udp_parse_address(const char* text, std::uint32_t* address, int* port);
int udp_resolve_host(const char* host, std::uint32_t* address);
// The address text of a socket address: "a.b.c.d:port", or ":port" for every local address.
// text holds 128 bytes.
char* udp_format_address(char* text, const sockaddr_in* address);

// Starts routine(argument) on a detached thread of its own; false when no thread can be
// started. Tests may replace it.
extern bool (*udp_start_thread)(void (*routine)(void*), void* argument);

// The socket calls whose failures the driver answers; tests may replace them.
extern int (*udp_setsockopt)(winsock::SOCKET s, int level, int name, const void* value, int length);
extern int (*udp_getsockname)(winsock::SOCKET s, sockaddr* name, int* length);
