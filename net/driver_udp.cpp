// The UDP driver (id 4, "Winsock from Windows"): one non-blocking datagram socket per
// channel, address texts of a host (dotted IPv4 or a name) and an optional port, and host-name
// lookups on worker threads so that the caller never waits for the name service.
//
// A lookup owns everything its worker touches: a copy of the text, its result and its status
// word, shared by the worker and the request and freed by whichever lets go last. The worker
// writes the result, then the status (release); the poll reads the status (acquire) and only
// then copies the result into the caller's buffer, on the caller's thread. So a lookup that
// its caller gave up writes into nobody's buffer, and a worker still resolving while the
// process exits touches nothing but its own block.

#include "net/driver_udp.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "net/internal.h"

std::int32_t udp_default_port = 24785;
std::int32_t udp_reuse_address = 0;
std::int32_t udp_disabled = 0;

namespace {

bool start_detached_thread(void (*routine)(void*), void* argument) {
    try {
        std::thread(routine, argument).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

bool (*udp_start_thread)(void (*routine)(void*), void* argument) = start_detached_thread;
int (*udp_setsockopt)(winsock::SOCKET, int, int, const void*, int) = winsock::setsockopt;
int (*udp_getsockname)(winsock::SOCKET, sockaddr*, int*) = winsock::getsockname;

namespace {

constexpr int status_running = 0;
constexpr int status_done = 1;
constexpr int status_failed = -1;

struct LookupStatus {
    std::atomic<int> status;
    std::atomic<int> holders;  // the worker and the request
    char text[NET_ADDRESS_SIZE];
    char result[NET_ADDRESS_SIZE];
    LookupStatus* next;  // in the queue of lookups waiting for a worker
};

// At most this many workers at once, so that clicks while the name service hangs do not pile
// up threads; further lookups wait in a queue, oldest first, for the next worker free. The
// queue holds entries only while every worker is busy.
constexpr int max_lookup_workers = 4;

std::mutex lookup_lock;
int lookup_workers = 0;
LookupStatus* waiting_first = nullptr;
LookupStatus* waiting_last = nullptr;

void let_go(LookupStatus* lookup) {
    if (lookup->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        lookup->~LookupStatus();
        net_free(lookup);
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_letter_or_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

UdpChannelData* data_of(NetChannel* channel) {
    return static_cast<UdpChannelData*>(channel->driver_data);
}

sockaddr_in socket_address(std::uint32_t address, int port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    result.sin_addr.s_addr = htonl(address);
    return result;
}

// The numeric form alone: exactly four parts of digits and dots, nothing looked up.
bool parse_dotted(const char* host, std::uint32_t* address) {
    std::uint8_t bytes[4] = {};
    int dots = 0;
    for (const char* c = host; *c; ++c) {
        if (is_digit(*c)) {
            bytes[dots] = static_cast<std::uint8_t>(bytes[dots] * 10 + (*c - '0'));
        } else if (*c == '.' && dots < 3) {
            ++dots;
        } else {
            return false;  // another character, or a fourth dot: no byte is written for it
        }
    }
    if (dots != 3) return false;
    *address = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    return true;
}

bool only_digits_and_dots(const char* host) {
    for (const char* c = host; *c; ++c) {
        if (!is_digit(*c) && *c != '.') return false;
    }
    return true;
}

int count_dots(const char* host) {
    int dots = 0;
    for (const char* c = host; *c; ++c) dots += *c == '.';
    return dots;
}

int udp_open_socket(NetChannel* channel, std::uint32_t address, int port, int reuse) {
    auto* data = static_cast<UdpChannelData*>(net_calloc(1, sizeof(UdpChannelData)));
    if (!data) return 1;
    data->socket = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    int failed = 0;
    if (data->socket == winsock::INVALID_SOCKET) {
        failed = 2;
    } else {
        unsigned long non_blocking = 1;
        if (winsock::ioctlsocket(data->socket, FIONBIO, &non_blocking) != 0) failed = 3;
    }
    if (!failed) {
        // Without the reuse asked for, the port would be shared, or not, against the caller's
        // wish: the channel does not open.
        const int value = reuse;
        if (udp_setsockopt(data->socket, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0) {
            failed = 6;
        }
    }
    if (!failed) {
        const sockaddr_in local = socket_address(address, port);
        if (winsock::bind(data->socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) !=
            0) {
            failed = 4;
        }
    }
    sockaddr_in bound{};
    int length = sizeof bound;
    // A channel that cannot tell its own address could not answer a connect request with it.
    if (!failed &&
        udp_getsockname(data->socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        failed = 7;
    }
    if (failed) {
        if (data->socket != winsock::INVALID_SOCKET) winsock::closesocket(data->socket);
        net_free(data);
        return failed;
    }
    udp_format_address(channel->local_address, &bound);
    channel->driver_data = data;
    return 0;
}

// ---- The slots.

int udp_detect() {
    if (udp_disabled) return 0;
    winsock::WSADATA info;
    if (winsock::WSAStartup(winsock::MAKEWORD(1, 1), &info) != 0) return 0;
    winsock::WSACleanup();
    return 2;
}

int udp_init() {
    winsock::WSADATA info;
    return winsock::WSAStartup(winsock::MAKEWORD(1, 1), &info) == 0 ? 0 : 1;
}

int udp_exit() {
    winsock::WSACleanup();
    return 0;
}

void resolve(LookupStatus* lookup) {
    const char* text = lookup->text;
    char* result = lookup->result;

    std::size_t prefix = 0;
    while (text[prefix] && !is_letter_or_digit(text[prefix])) ++prefix;
    int status = status_failed;
    if (text[prefix] && is_digit(text[prefix])) {
        // A dotted address, with or without a port, passes through; so does a name that
        // begins with a digit, resolved where the text is used.
        net_copy_address(result, text);
        status = status_done;
    } else if (text[prefix]) {
        char name[NET_ADDRESS_SIZE];
        net_copy_address(name, text + prefix);
        char* colon = std::strchr(name, ':');
        if (colon) *colon = '\0';
        in_addr found{};
        if (winsock::ResolveHost(name, &found) == 0) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&found.s_addr);
            const char* port = std::strchr(text + prefix, ':');
            std::snprintf(result, NET_ADDRESS_SIZE, "%.*s%d.%d.%d.%d%s", static_cast<int>(prefix),
                          text, bytes[0], bytes[1], bytes[2], bytes[3], port ? port : "");
            status = status_done;
        }
    }
    lookup->status.store(status, std::memory_order_release);
    let_go(lookup);
}

void lookup_worker(void* argument) {
    for (auto* lookup = static_cast<LookupStatus*>(argument); lookup;) {
        resolve(lookup);
        std::lock_guard<std::mutex> hold(lookup_lock);
        lookup = waiting_first;
        if (lookup) {
            waiting_first = lookup->next;
            if (!waiting_first) waiting_last = nullptr;
        } else {
            --lookup_workers;
        }
    }
}

int udp_prepareaddress(NetAddressRequest* request) {
    void* block = net_malloc(sizeof(LookupStatus));
    if (!block) return -1;
    auto* lookup = new (block) LookupStatus{};
    lookup->status.store(status_running, std::memory_order_relaxed);
    lookup->holders.store(2, std::memory_order_relaxed);
    net_copy_address(lookup->text, request->text);
    request->driver_data = lookup;
    bool start = false;
    {
        std::lock_guard<std::mutex> hold(lookup_lock);
        if (lookup_workers < max_lookup_workers) {
            ++lookup_workers;
            start = true;
        } else if (waiting_last) {
            waiting_last->next = lookup;
            waiting_last = lookup;
        } else {
            waiting_first = waiting_last = lookup;
        }
    }
    if (start && !udp_start_thread(lookup_worker, lookup)) {
        {
            std::lock_guard<std::mutex> hold(lookup_lock);
            --lookup_workers;
        }
        request->driver_data = nullptr;
        lookup->~LookupStatus();
        net_free(lookup);
        return -1;
    }
    return 0;
}

int udp_poll_prepareaddress(NetAddressRequest* request) {
    auto* lookup = static_cast<LookupStatus*>(request->driver_data);
    if (!lookup) return -1;
    const int status = lookup->status.load(std::memory_order_acquire);
    if (status == status_running) return 0;
    if (status == status_done) std::memcpy(request->target, lookup->result, NET_ADDRESS_SIZE);
    request->driver_data = nullptr;
    let_go(lookup);
    return status;
}

int udp_init_channel(NetChannel* channel, const char* binding) {
    if (!binding) return udp_open_socket(channel, 0, 0, 0);
    int reuse = udp_reuse_address;
    if (*binding == '+' || *binding == '-') {
        reuse = *binding == '+' ? 1 : 0;
        ++binding;
    }
    if (!*binding) return udp_open_socket(channel, 0, udp_default_port, reuse);
    std::uint32_t address = 0;
    int port = 0;
    if (udp_parse_address(binding, &address, &port) != 0) return 5;
    if (port == 0) port = udp_default_port;
    return udp_open_socket(channel, address, port, reuse);
}

int udp_destroy_channel(NetChannel* channel) {
    UdpChannelData* data = data_of(channel);
    if (!data) return 0;
    winsock::closesocket(data->socket);
    net_free(data);
    channel->driver_data = nullptr;
    return 0;
}

int udp_apply_target(NetChannel* channel) {
    UdpChannelData* data = data_of(channel);
    std::uint32_t address = 0;
    int port = 0;
    if (udp_parse_address(channel->target, &address, &port) != 0) return 1;
    if (address == 0xFFFFFFFFu) {
        const int on = 1;
        if (udp_setsockopt(data->socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            return 1;
        }
    }
    if (port == 0) port = udp_default_port;
    data->target = socket_address(address, port);
    data->target_length = sizeof data->target;
    return 0;
}

int udp_send(NetChannel* channel, const void* bytes, int size) {
    UdpChannelData* data = data_of(channel);
    if (data->target_length == 0 || size < 0) return 1;
    const int sent =
        winsock::sendto(data->socket, bytes, size, 0,
                        reinterpret_cast<const sockaddr*>(&data->target), data->target_length);
    return sent == winsock::SOCKET_ERROR ? 1 : 0;
}

int udp_receive(NetChannel* channel, void* buffer, int capacity, char* sender) {
    UdpChannelData* data = data_of(channel);
    if (capacity < 0) return -1;
    sockaddr_in from{};
    int from_length = sizeof from;
    const int size = winsock::recvfrom(data->socket, buffer, capacity, 0,
                                       reinterpret_cast<sockaddr*>(&from), &from_length);
    if (size == winsock::SOCKET_ERROR) {
        // Too long for the buffer is an error too, and that datagram is gone.
        return winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK ? 0 : -1;
    }
    if (sender) udp_format_address(sender, &from);
    return size;
}

int udp_query(NetChannel* channel) {
    winsock::WSAPOLLFD entry{};
    entry.fd = data_of(channel)->socket;
    entry.events = POLLIN;
    // A failed test is no datagram: an update would otherwise keep asking a broken socket.
    return winsock::WSAPoll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) ? 1 : 0;
}

int udp_sender_is_target(NetChannel* channel, const char* sender, int with_port) {
    const UdpChannelData* data = data_of(channel);
    if (!data || data->target_length == 0 || !sender) return 0;
    const char* colon = std::strrchr(sender, ':');
    if (!colon) return 0;
    char host[NET_ADDRESS_SIZE];
    const std::size_t length = static_cast<std::size_t>(colon - sender);
    if (length >= sizeof host) return 0;
    std::memcpy(host, sender, length);
    host[length] = '\0';
    std::uint32_t address = 0;
    if (length > 0 && !parse_dotted(host, &address)) return 0;
    if (htonl(address) != data->target.sin_addr.s_addr) return 0;
    if (!with_port) return 1;
    const int port = net_atoi(colon + 1);
    return htons(static_cast<std::uint16_t>(port)) == data->target.sin_port ? 1 : 0;
}

int udp_target_is_broadcast(NetChannel* channel) {
    const UdpChannelData* data = data_of(channel);
    return data && data->target_length != 0 && data->target.sin_addr.s_addr == INADDR_BROADCAST ? 1
                                                                                                : 0;
}

void udp_load_config(NetDriver* driver, std::FILE* file) {
    char* key = nullptr;
    char* value = nullptr;
    if (find_section(file, "internet") == 0) {
        while (read_key_value(file, &key, &value) == 0) {
            if (std::strcmp(key, "port") == 0) {
                if (const int port = config_port(value)) udp_default_port = port;
            } else if (std::strcmp(key, "forceport") == 0) {
                udp_reuse_address = net_atoi(value);
            } else if (std::strcmp(key, "disable") == 0) {
                udp_disabled = config_truth(value);
            }
        }
    }
    if (find_section(file, "winsock_win") == 0) {
        while (read_key_value(file, &key, &value) == 0) {
            if (std::strcmp(key, "disable") == 0) udp_disabled = config_truth(value);
        }
    }
    if (driver && driver->load_conn_config) driver->load_conn_config(driver, file, "internet");
}

}  // namespace

int udp_resolve_host(const char* host, std::uint32_t* address) {
    if (std::strcmp(host, "*") == 0) {
        *address = 0xFFFFFFFFu;
        return 0;
    }
    if (parse_dotted(host, address)) return 0;
    // Digits and fewer than three dots name no host; a fourth dot or any other character
    // makes the text a name.
    if (only_digits_and_dots(host) && count_dots(host) < 3) return -1;
    in_addr found{};
    if (winsock::ResolveHost(host, &found) != 0) return -1;
    *address = ntohl(found.s_addr);
    return 0;
}

int udp_parse_address(const char* text, std::uint32_t* address, int* port) {
    char copy[NET_ADDRESS_SIZE];
    net_copy_address(copy, text);
    *port = 0;
    if (char* colon = std::strchr(copy, ':')) {
        *colon = '\0';
        *port = net_atoi(colon + 1);
    }
    if (!copy[0]) {
        *address = 0;
        return 0;
    }
    return udp_resolve_host(copy, address);
}

char* udp_format_address(char* text, const sockaddr_in* address) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address->sin_addr.s_addr);
    const int port = ntohs(address->sin_port);
    if (address->sin_addr.s_addr != 0) {
        std::snprintf(text, NET_ADDRESS_SIZE, "%d.%d.%d.%d:%d", bytes[0], bytes[1], bytes[2],
                      bytes[3], port);
    } else {
        std::snprintf(text, NET_ADDRESS_SIZE, ":%d", port);
    }
    return text;
}

constinit NetDriver udp_driver = {
    .name = "Winsock from Windows",
    .description = "Internet driver",
    .driver_class = NET_CLASS_INTERNET,
    .detect = udp_detect,
    .init = udp_init,
    .exit = udp_exit,
    .prepareaddress = udp_prepareaddress,
    .poll_prepareaddress = udp_poll_prepareaddress,
    .init_channel = udp_init_channel,
    .destroy_channel = udp_destroy_channel,
    .apply_target = udp_apply_target,
    .send = udp_send,
    .receive = udp_receive,
    .query = udp_query,
    .load_config = udp_load_config,
    .sender_is_target = udp_sender_is_target,
    .target_is_broadcast = udp_target_is_broadcast,
};
