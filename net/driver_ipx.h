// The IPX driver's settings and its pieces beside the slots, for the library's own files and
// its tests.
#pragma once

#include <cstdint>

#include "platform/sockets/winsock.h"

// A machine's IPX address, each part in the byte order in which it travels.
struct IpxAddress {
    std::uint8_t node[6];
    std::uint8_t network[4];
};
static_assert(sizeof(IpxAddress) == 10);

constexpr int IPX_HEADER_SIZE = 8;     // destination and source virtual ports, big-endian
constexpr int IPX_PAYLOAD_SIZE = 512;  // the most that one datagram carries for a channel
constexpr int IPX_PACKET_SIZE = IPX_HEADER_SIZE + IPX_PAYLOAD_SIZE;
constexpr int IPX_QUEUE_SLOTS = 16;
// Datagrams taken by one pump at most, so that a sender who never stops cannot hold the
// caller in the pump; what is left waits on the socket for the next one.
constexpr int IPX_PUMP_DATAGRAMS = 64;

// Settings, read by each operation when it runs; "net.cfg" sets them.
extern std::int32_t ipx_default_port;   // used when an address text gives no virtual port
extern std::int32_t ipx_socket_number;  // low 16 bits: the socket of the process and targets
extern std::int32_t ipx_share_ports;    // port sharing for bindings without "+" or "-"
extern std::int32_t ipx_disabled;       // non-zero: detect answers absent
extern IpxAddress ipx_local_address;    // bound to at init; afterwards what was bound

// The one socket of the process, open from init to exit.
extern winsock::SOCKET ipx_socket;
// The next automatic virtual port starts its search here; never reset by the library (tests
// may set it).
extern std::int32_t ipx_port_counter;

struct IpxDatagram {
    std::int32_t size;  // 0 to 512
    IpxAddress sender;
    std::int32_t sender_port;
    std::uint8_t payload[IPX_PAYLOAD_SIZE];
};

// The datagrams waiting for one virtual port, shared by every channel bound to it.
struct IpxPortQueue {
    std::int32_t port;
    IpxPortQueue* next;
    std::int32_t references;
    IpxDatagram slots[IPX_QUEUE_SLOTS];  // a ring
    std::int32_t head;                   // the oldest datagram
    std::int32_t count;                  // datagrams waiting
};

struct IpxChannelData {
    std::int32_t port;
    std::uint8_t target_header[4];  // the target's virtual port, big-endian
    std::uint8_t own_header[4];     // the channel's virtual port, big-endian
    winsock::SOCKADDR_IPX target;
    std::int32_t target_length;  // 14
    bool target_set;             // false until a target text was taken
};

// An address text into an address and a virtual port: 0, or 1 when it does not parse (the
// address is then left as it was). Either output may be null; the port is written only when
// the text has a ":".
int ipx_parse_address(const char* text, IpxAddress* address, std::int32_t* port);
// The network ("*" or 8 hex digits) and the node ("*" or 12) in [start, end): 0 or 1.
int ipx_parse_net(const char* start, const char* end, IpxAddress* address);
int ipx_parse_node(const char* start, const char* end, IpxAddress* address);
// Two hexadecimal digits at position: 0 to 255, or -1.
int ipx_parse_hex_byte(const char* position);
// "NNNNNNNN/NNNNNNNNNNNN:port" into text, which holds 128 bytes.
char* ipx_format_address(char* text, const IpxAddress& address, std::int32_t port);

IpxPortQueue* ipx_find_port(std::int32_t port);
int ipx_open_port(std::int32_t port, int share);  // 0, or -1 in use or no memory
void ipx_close_port(std::int32_t port);
std::int32_t ipx_next_free_port();
// Moves the datagrams waiting on the socket into their ports' queues.
void ipx_pump();
