// The IPX driver (id 7, "IPX in Windows"): one IPX datagram socket for the whole process,
// shared by every channel. Channels are told apart by 32-bit virtual ports in an 8-byte
// header in front of each payload; a pump drains the socket into one queue per virtual port.
//
// Everything that arrives is outside input: a datagram is taken only when it holds the whole
// header and fits the packet buffer, and address texts are read within their 127 characters.
// The driver takes no lock; its operations must not run on two threads at once.

#include "net/driver_ipx.h"

#include <cstdio>
#include <cstring>

#include "net/internal.h"

// Lets many channels share one socket by putting two virtual ports, the target's and then the
// sender's, in front of each payload. ipx_init binds the socket, each channel then holds a
// reference to a queue in port_list, and a receive or query first pumps the socket into all the
// queues and then looks at its own. Sending and pumping use the same packet buffer. The settings
// below are read when the socket is bound or a channel is opened or aimed, so a later change does
// not move what already exists.
std::int32_t ipx_default_port = 1;
// Both the number this machine binds and the one new channels send to, so machines must agree on
// it to reach each other.
std::int32_t ipx_socket_number = 24785;
// The default when a port is already open; a "+" or "-" at the start of a binding overrides it for
// that channel.
std::int32_t ipx_share_ports = 0;
std::int32_t ipx_disabled = 0;
// Asked for in ipx_init's bind, then replaced by what the socket reports; same_network reads it as
// this machine's network.
IpxAddress ipx_local_address = {};

// INVALID_SOCKET outside ipx_init and ipx_exit; opening a channel and pumping both test for it.
winsock::SOCKET ipx_socket = winsock::INVALID_SOCKET;
// The last port handed out by ipx_next_free_port, where its next search begins.
std::int32_t ipx_port_counter = 0;

namespace {

// One queue per open virtual port, newest first; channels that share a port share its queue.
IpxPortQueue* port_list = nullptr;
// Overwritten by each send and each datagram read, so the pump copies payloads out before it goes
// on.
std::uint8_t packet[IPX_PACKET_SIZE];

IpxChannelData* data_of(NetChannel* channel) {
    return static_cast<IpxChannelData*>(channel->driver_data);
}

// The socket field holds the number as the machine stores it, low byte first, unconverted:
// 24785 (0x60D1) travels as D1 60.
std::uint16_t socket_field(std::int32_t number) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(number & 0xFF),
                                   static_cast<std::uint8_t>((number >> 8) & 0xFF)};
    std::uint16_t field;
    std::memcpy(&field, bytes, sizeof field);
    return field;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// count bytes of two hex digits each from exactly 2 * count characters, or "*" for all ones.
int parse_bytes(const char* start, const char* end, std::uint8_t* out, int count) {
    const std::ptrdiff_t length = end - start;
    if (length == 1 && *start == '*') {
        std::memset(out, 0xFF, static_cast<std::size_t>(count));
        return 0;
    }
    if (length != 2 * count) return 1;
    // Sized for the longest field, the 6 node bytes; a larger count would overrun it. The result
    // is copied to out only when every digit is good, so a failure leaves out as it was.
    std::uint8_t bytes[6];
    for (int i = 0; i < count; ++i) {
        const int byte = ipx_parse_hex_byte(start + 2 * i);
        if (byte < 0) return 1;
        bytes[i] = static_cast<std::uint8_t>(byte);
    }
    std::memcpy(out, bytes, static_cast<std::size_t>(count));
    return 0;
}

// Network 0 stands for the network of this machine.
bool same_network(const std::uint8_t* a, const std::uint8_t* b) {
    static constexpr std::uint8_t zero[4] = {};
    if (std::memcmp(a, b, 4) == 0) return true;
    // The other side must then be this machine's network. While that is itself 0, only two zeros
    // match, which the first test has already caught.
    if (std::memcmp(a, zero, 4) == 0) return std::memcmp(b, ipx_local_address.network, 4) == 0;
    if (std::memcmp(b, zero, 4) == 0) return std::memcmp(a, ipx_local_address.network, 4) == 0;
    return false;
}

// ---- The slots.

int ipx_detect() {
    // Asks only whether Winsock starts, not whether IPX is installed, so ipx_init can still fail
    // after a 2 from here.
    if (ipx_disabled) return 0;
    winsock::WSADATA info;
    if (winsock::WSAStartup(winsock::MAKEWORD(1, 1), &info) != 0) return 0;
    winsock::WSACleanup();
    return 2;
}

int ipx_init() {
    winsock::WSADATA info;
    // This start stays in force until ipx_exit; every failure below must pair it with WSACleanup,
    // but a failed start must not.
    if (winsock::WSAStartup(winsock::MAKEWORD(1, 1), &info) != 0) return 1;
    const winsock::SOCKET s = winsock::socket(AF_IPX, SOCK_DGRAM, 0);
    int failed = 0;
    if (s == winsock::INVALID_SOCKET) {
        failed = 1;
    } else {
        // Non-blocking, so a send or read that cannot proceed returns an error instead of stalling
        // the caller.
        unsigned long non_blocking = 1;
        if (winsock::ioctlsocket(s, FIONBIO, &non_blocking) != 0) failed = 2;
    }
    if (!failed) {
        winsock::SOCKADDR_IPX local{};
        local.sa_family = AF_IPX;
        std::memcpy(local.sa_netnum, ipx_local_address.network, 4);
        std::memcpy(local.sa_nodenum, ipx_local_address.node, 6);
        local.sa_socket = socket_field(ipx_socket_number);
        if (winsock::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            failed = 3;
        }
    }
    if (failed) {
        if (s != winsock::INVALID_SOCKET) winsock::closesocket(s);
        winsock::WSACleanup();
        return failed;
    }
    winsock::SOCKADDR_IPX bound{};
    int length = sizeof bound;
    // The system may have completed the address during the bind, so the real one is read back for
    // local address texts and network comparisons. If this fails, the configured address stays and
    // the driver still starts.
    if (winsock::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        std::memcpy(ipx_local_address.network, bound.sa_netnum, 4);
        std::memcpy(ipx_local_address.node, bound.sa_nodenum, 6);
    }
    // Published only now, so a failed start leaves the global at INVALID_SOCKET.
    ipx_socket = s;
    return 0;
}

// WSACleanup pairs with the start in ipx_init, so this must follow a successful one. The queues
// are not touched: they go with their channels, which net_shutdown closes earlier.
int ipx_exit() {
    if (ipx_socket != winsock::INVALID_SOCKET) {
        winsock::closesocket(ipx_socket);
        ipx_socket = winsock::INVALID_SOCKET;
    }
    winsock::WSACleanup();
    return 0;
}

// Returns 1 for no memory, 2 for a port that is taken and 3 for no socket. A null binding takes a
// free port; "+:2000" shares port 2000; "-" takes the default port unshared; ":0" takes a free
// port, since 0 means "choose one".
int ipx_init_channel(NetChannel* channel, const char* binding) {
    // Without the process's socket nothing could be sent or received.
    if (ipx_socket == winsock::INVALID_SOCKET) return 3;
    int share = ipx_share_ports;
    std::int32_t port = 0;
    if (binding) {
        char text[NET_ADDRESS_SIZE];
        net_copy_address(text, binding);
        const char* rest = text;
        if (*rest == '+' || *rest == '-') {
            share = *rest == '+' ? 1 : 0;
            ++rest;
        }
        // Only the port counts: every channel uses the one socket and its address.
        port = ipx_default_port;
        if (const char* colon = std::strchr(rest, ':')) port = net_atoi(colon + 1);
    }
    // Allocated before the port is opened, so a failure there has only this block to undo, and
    // nothing after it can fail.
    auto* data = static_cast<IpxChannelData*>(net_calloc(1, sizeof(IpxChannelData)));
    if (!data) return 1;
    if (port == 0) port = ipx_next_free_port();
    if (ipx_open_port(port, share) != 0) {
        net_free(data);
        return 2;
    }
    data->port = port;
    // The second half of each header this channel sends, from which receivers learn the port to
    // answer.
    net_write_be32(data->own_header, static_cast<std::uint32_t>(port));
    data->target.sa_family = AF_IPX;
    data->target.sa_socket = socket_field(ipx_socket_number);
    data->target_length = sizeof data->target;
    // ipx_send refuses until ipx_apply_target has succeeded once.
    data->target_set = false;
    ipx_format_address(channel->local_address, ipx_local_address, port);
    channel->driver_data = data;
    return 0;
}

int ipx_destroy_channel(NetChannel* channel) {
    IpxChannelData* data = data_of(channel);
    // Null when the channel was never set up or is already destroyed.
    if (!data) return 0;
    // Gives up one reference; other channels sharing the port keep its queue.
    ipx_close_port(data->port);
    net_free(data);
    channel->driver_data = nullptr;
    return 0;
}

int ipx_apply_target(NetChannel* channel) {
    IpxChannelData* data = data_of(channel);
    if (!data) return 1;
    IpxAddress address{};
    // The parser leaves the port alone when the text has no ":", so "*" and "*:0" both end up at
    // the default port. Everything is parsed into locals first, so a bad text leaves the previous
    // target in force.
    std::int32_t port = 0;
    if (ipx_parse_address(channel->target, &address, &port) != 0) return 1;
    if (port == 0) port = ipx_default_port;
    std::memcpy(data->target.sa_netnum, address.network, 4);
    std::memcpy(data->target.sa_nodenum, address.node, 6);
    net_write_be32(data->target_header, static_cast<std::uint32_t>(port));
    data->target_set = true;
    return 0;
}

int ipx_send(NetChannel* channel, const void* bytes, int size) {
    IpxChannelData* data = data_of(channel);
    // A size of 0 is allowed and sends the bare header.
    if (!data || !data->target_set || size < 0 || size > IPX_PAYLOAD_SIZE) return 1;
    if (size > 0 && !bytes) return 1;
    // The target's port comes first because the receiving pump picks the queue by it. A payload of
    // 10 bytes leaves as 18.
    std::memcpy(packet, data->target_header, 4);
    std::memcpy(packet + 4, data->own_header, 4);
    if (size > 0) std::memcpy(packet + IPX_HEADER_SIZE, bytes, static_cast<std::size_t>(size));
    const int sent =
        winsock::sendto(ipx_socket, packet, size + IPX_HEADER_SIZE, 0,
                        reinterpret_cast<const sockaddr*>(&data->target), data->target_length);
    // A full send buffer also counts as failure; nothing is kept for another try.
    return sent == winsock::SOCKET_ERROR ? 1 : 0;
}

int ipx_receive(NetChannel* channel, void* buffer, int capacity, char* sender) {
    IpxChannelData* data = data_of(channel);
    // A null buffer is accepted with capacity 0: the call then discards one datagram and returns
    // 0.
    if (!data || capacity < 0 || (capacity > 0 && !buffer)) return -1;
    // The pump serves every port, so datagrams for other channels are queued here too.
    ipx_pump();
    IpxPortQueue* queue = ipx_find_port(data->port);
    // -1 means nothing waits; 0 is a real datagram with an empty payload.
    if (!queue || queue->count == 0) return -1;
    const IpxDatagram& datagram = queue->slots[queue->head];
    // A buffer too small takes the start of the datagram; the rest is gone.
    const int size = datagram.size < capacity ? datagram.size : capacity;
    if (size > 0) std::memcpy(buffer, datagram.payload, static_cast<std::size_t>(size));
    if (sender) ipx_format_address(sender, datagram.sender, datagram.sender_port);
    // The head moves round the ring. The slot keeps its old bytes, but count no longer covers it
    // and the pump may refill it.
    queue->head = (queue->head + 1) % IPX_QUEUE_SLOTS;
    --queue->count;
    return size;
}

int ipx_query(NetChannel* channel) {
    IpxChannelData* data = data_of(channel);
    if (!data) return 0;
    // Without the pump, a datagram still in the socket would go unnoticed; it stays queued for
    // ipx_receive.
    ipx_pump();
    const IpxPortQueue* queue = ipx_find_port(data->port);
    return queue && queue->count > 0 ? 1 : 0;
}

// The texts of one address have several forms (with or without the network, either case),
// so a sender is compared with the target as an address, not as a text.
int ipx_sender_is_target(NetChannel* channel, const char* sender, int with_port) {
    const IpxChannelData* data = data_of(channel);
    if (!data || !data->target_set || !sender) return 0;
    IpxAddress from{};
    std::int32_t port = 0;
    if (ipx_parse_address(sender, &from, &port) != 0) return 0;
    if (std::memcmp(from.node, data->target.sa_nodenum, 6) != 0) return 0;
    if (!same_network(from.network, data->target.sa_netnum)) return 0;
    if (!with_port) return 1;
    char text[NET_ADDRESS_SIZE];
    net_copy_address(text, sender);
    // Without a ":" the port is still 0, which would look like a port given as 0, so such a sender
    // never matches when the port counts.
    if (!std::strchr(text, ':')) return 0;
    return port == static_cast<std::int32_t>(net_read_be32(data->target_header)) ? 1 : 0;
}

// Every node: the node "*", on whichever network.
int ipx_target_is_broadcast(NetChannel* channel) {
    static constexpr std::uint8_t every_node[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const IpxChannelData* data = data_of(channel);
    return data && data->target_set && std::memcmp(data->target.sa_nodenum, every_node, 6) == 0 ? 1
                                                                                                : 0;
}

// find_section starts from the top of the file, so the order of sections there does not matter.
// key and value point into the reader's single line buffer and hold only until the next read.
void ipx_load_config(NetDriver* driver, std::FILE* file) {
    char* key = nullptr;
    char* value = nullptr;
    if (find_section(file, "ipx") == 0) {
        while (read_key_value(file, &key, &value) == 0) {
            if (std::strcmp(key, "port") == 0) {
                // Zero, or text that is no number, keeps the current port, because port 0 means
                // "choose one" elsewhere.
                if (const int port = net_atoi(value)) ipx_default_port = port;
            } else if (std::strcmp(key, "socket") == 0) {
                // Only the low 16 bits are used; a number whose low 16 bits are 0 would make
                // every target unreachable.
                const int number = net_atoi(value);
                // For example 65536 (0x10000) is ignored, while 65537 is kept and travels as 1.
                if (number & 0xFFFF) ipx_socket_number = number;
            } else if (std::strcmp(key, "forceport") == 0) {
                ipx_share_ports = net_atoi(value);
            } else if (std::strcmp(key, "address") == 0) {
                IpxAddress address = ipx_local_address;
                // A good text replaces both parts, so one without a network sets the network to 0.
                // Any port in it is ignored.
                if (ipx_parse_address(value, &address, nullptr) == 0) ipx_local_address = address;
            } else if (std::strcmp(key, "disable") == 0) {
                ipx_disabled = config_truth(value);
            }
        }
    }
    // Read after "ipx", so a "disable" here overrides the one there.
    if (find_section(file, "ipx_win") == 0) {
        while (read_key_value(file, &key, &value) == 0) {
            if (std::strcmp(key, "disable") == 0) ipx_disabled = config_truth(value);
        }
    }
    if (driver && driver->load_conn_config) driver->load_conn_config(driver, file, "ipx");
}

}  // namespace

// The second character is read only after the first proved a digit, so a terminator is never
// passed. "7F" gives 7 * 16 + 15 = 127, and -1 cannot be mistaken for a byte.
int ipx_parse_hex_byte(const char* position) {
    const int high = hex_digit(position[0]);
    if (high < 0) return -1;
    const int low = hex_digit(position[1]);
    if (low < 0) return -1;
    return high * 16 + low;
}

// Takes exactly 8 characters, or "*".
int ipx_parse_net(const char* start, const char* end, IpxAddress* address) {
    return parse_bytes(start, end, address->network, 4);
}

// Takes exactly 12 characters, or "*", which is every node.
int ipx_parse_node(const char* start, const char* end, IpxAddress* address) {
    return parse_bytes(start, end, address->node, 6);
}

// Reads "network/node:port", where the network and the port may be missing. The address is written
// only when all of it parses, but the port is stored first and so changes even when the call then
// fails. Callers must set the port beforehand, since a text without ":" leaves it alone.
int ipx_parse_address(const char* text, IpxAddress* address, std::int32_t* port) {
    if (!text) return 1;
    char copy[NET_ADDRESS_SIZE];
    net_copy_address(copy, text);
    const char* colon = std::strchr(copy, ':');
    if (port && colon) *port = net_atoi(colon + 1);
    // With no address wanted, only the port is taken and the rest is not checked.
    if (!address) return 0;
    const char* part_end = colon ? colon : copy + std::strlen(copy);
    // Starts at zero, so a text without a "/" means network 0, this machine's own.
    IpxAddress result{};
    const char* node = copy;
    if (const char* slash = std::strchr(copy, '/')) {
        // A "/" after the ":" would put the ":" inside the network: that never parses.
        if (slash > part_end) return 1;
        if (ipx_parse_net(copy, slash, &result) != 0) return 1;
        node = slash + 1;
    }
    if (ipx_parse_node(node, part_end, &result) != 0) return 1;
    *address = result;
    return 0;
}

// text must have room for NET_ADDRESS_SIZE bytes. The longest result is 8 + 1 + 12 + 1 + 11 = 33
// characters, so nothing is cut, and ipx_parse_address reads it back to the same address and port.
char* ipx_format_address(char* text, const IpxAddress& address, std::int32_t port) {
    const std::uint8_t* n = address.network;
    const std::uint8_t* d = address.node;
    std::snprintf(text, NET_ADDRESS_SIZE, "%02X%02X%02X%02X/%02X%02X%02X%02X%02X%02X:%d", n[0],
                  n[1], n[2], n[3], d[0], d[1], d[2], d[3], d[4], d[5], static_cast<int>(port));
    return text;
}

// At most one queue has a given port, since ipx_open_port looks here before adding one.
IpxPortQueue* ipx_find_port(std::int32_t port) {
    for (IpxPortQueue* queue = port_list; queue; queue = queue->next) {
        if (queue->port == port) return queue;
    }
    return nullptr;
}

// Only the newcomer's share flag is asked; whoever opened the port first has no say. Sharers draw
// from one queue, so each datagram reaches just the one that reads it first.
int ipx_open_port(std::int32_t port, int share) {
    if (IpxPortQueue* queue = ipx_find_port(port)) {
        if (!share) return -1;
        ++queue->references;
        return 0;
    }
    auto* queue = static_cast<IpxPortQueue*>(net_calloc(1, sizeof(IpxPortQueue)));
    if (!queue) return -1;
    queue->port = port;
    queue->references = 1;
    queue->next = port_list;
    port_list = queue;
    return 0;
}

void ipx_close_port(std::int32_t port) {
    // link is the pointer that leads to the queue, so unlinking the first entry needs no special
    // case.
    for (IpxPortQueue** link = &port_list; *link; link = &(*link)->next) {
        IpxPortQueue* queue = *link;
        if (queue->port != port) continue;
        // The last reference takes any datagrams still waiting with it.
        if (--queue->references <= 0) {
            *link = queue->next;
            net_free(queue);
        }
        return;
    }
}

std::int32_t ipx_next_free_port() {
    // Counted without a sign so that the counter wraps instead of overflowing.
    auto counter = static_cast<std::uint32_t>(ipx_port_counter);
    // Skips 0, the default port and open ports: from 0 with default port 1 and nothing open, the
    // result is 2. The search restarts at the last result, so 2 comes back once it is closed.
    // Nothing is reserved here; the caller must open the port before asking again.
    while (counter == 0 || static_cast<std::int32_t>(counter) == ipx_default_port ||
           ipx_find_port(static_cast<std::int32_t>(counter))) {
        ++counter;
    }
    ipx_port_counter = static_cast<std::int32_t>(counter);
    return ipx_port_counter;
}

void ipx_pump() {
    if (ipx_socket == winsock::INVALID_SOCKET) return;
    // The limit keeps a steady stream of arrivals from holding the caller here; what is left waits
    // in the socket for the next pump.
    for (int taken = 0; taken < IPX_PUMP_DATAGRAMS; ++taken) {
        winsock::WSAPOLLFD entry{};
        entry.fd = ipx_socket;
        entry.events = POLLIN;
        // A timeout of 0 makes this a check, not a wait.
        if (winsock::WSAPoll(&entry, 1, 0) != 1 || !(entry.revents & POLLIN)) return;
        winsock::SOCKADDR_IPX from{};
        int from_length = sizeof from;
        const int length = winsock::recvfrom(ipx_socket, packet, IPX_PACKET_SIZE, 0,
                                             reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length == winsock::SOCKET_ERROR) {
            // One too long for the buffer was consumed and is lost; the others still count.
            if (winsock::WSAGetLastError() == winsock::WSAEMSGSIZE) continue;
            return;
        }
        // Exactly 8 bytes is a valid datagram with an empty payload.
        if (length < IPX_HEADER_SIZE || length > IPX_PACKET_SIZE) continue;
        IpxPortQueue* queue = ipx_find_port(static_cast<std::int32_t>(net_read_be32(packet)));
        // A datagram for a port nobody has open is dropped, and so is one for a full queue: the
        // newest is lost and those waiting stay.
        if (!queue || queue->count >= IPX_QUEUE_SLOTS) continue;
        // The first free slot lies count places after the head: head 3 with 2 waiting gives (3 +
        // 2) % IPX_QUEUE_SLOTS.
        IpxDatagram& datagram = queue->slots[(queue->head + queue->count) % IPX_QUEUE_SLOTS];
        datagram.size = length - IPX_HEADER_SIZE;
        std::memcpy(datagram.sender.network, from.sa_netnum, 4);
        std::memcpy(datagram.sender.node, from.sa_nodenum, 6);
        // The sender's own port from its header, which together with the node makes an address
        // that can be answered.
        datagram.sender_port = static_cast<std::int32_t>(net_read_be32(packet + 4));
        std::memcpy(datagram.payload, packet + IPX_HEADER_SIZE,
                    static_cast<std::size_t>(datagram.size));
        ++queue->count;
    }
}

// Being constinit, the table is ready before any constructor runs. datagram_size is the payload
// limit that ipx_send enforces, with the 8 header bytes not counted.
constinit NetDriver ipx_driver = {
    .name = "IPX in Windows",
    .description = "IPX driver",
    .driver_class = NET_CLASS_IPX,
    .detect = ipx_detect,
    .init = ipx_init,
    .exit = ipx_exit,
    .init_channel = ipx_init_channel,
    .destroy_channel = ipx_destroy_channel,
    .apply_target = ipx_apply_target,
    .send = ipx_send,
    .receive = ipx_receive,
    .query = ipx_query,
    .load_config = ipx_load_config,
    .datagram_size = IPX_PAYLOAD_SIZE,
    .max_port = INT32_MAX,  // virtual ports are 32-bit
    .sender_is_target = ipx_sender_is_target,
    .target_is_broadcast = ipx_target_is_broadcast,
};
