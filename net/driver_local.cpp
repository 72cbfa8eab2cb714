// The local-host driver (id 2): channels between endpoints of one process. Every port number
// in use is an in-memory ring of datagrams; a send copies the bytes into the ring of the
// target port and a receive takes the oldest datagram of the channel's own port. Every channel
// bound to one port shares that port's ring. One lock, made through the library's lock hooks,
// guards the port list, every ring and the automatic port counter, so that threads of one
// process may exchange datagrams; it is never held while another lock is taken.
//
// Address texts are port numbers in decimal, optionally after one ":"; every channel bound to
// a port shares it, and a text that begins with a sign is not a port. Targets are kept as
// ":port", the form that the reliable connections' handshake joins the reply's port onto.

#include "net/driver_local.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "net/internal.h"

std::int32_t localhost_disabled = 0;
std::int32_t local_port_counter = 1;

namespace {

struct LocalDatagram {
    std::int32_t sender_port;
    std::int32_t size;
    std::uint8_t payload[LOCAL_DATAGRAM_SIZE];
};

struct LocalPortQueue {
    std::int32_t port;
    std::int32_t references;  // open channels bound to the port
    LocalDatagram slots[LOCAL_QUEUE_SLOTS];
    std::int32_t write_index;  // the slot last written
    std::int32_t read_index;   // the slot last read; equal indices: empty
    LocalPortQueue* next;
};

struct LocalChannelData {
    LocalPortQueue* queue;
    std::int32_t target_port;  // -1 until a target is set
};

LocalPortQueue* port_list = nullptr;  // newest first
void* queue_lock = nullptr;           // made by init, destroyed by exit

LocalChannelData* data_of(NetChannel* channel) {
    return static_cast<LocalChannelData*>(channel->driver_data);
}

int next_slot(int index) {
    return index == LOCAL_QUEUE_SLOTS - 1 ? 0 : index + 1;
}

// ---- The port list. Everything here runs with the queue lock held.

LocalPortQueue* local_find_port(int port) {
    for (LocalPortQueue* queue = port_list; queue; queue = queue->next) {
        if (queue->port == port) return queue;
    }
    return nullptr;
}

int local_next_free_port() {
    // Past the largest number the count starts again at 1 rather than overflow.
    while (local_find_port(local_port_counter)) {
        local_port_counter = local_port_counter == INT_MAX ? 1 : local_port_counter + 1;
    }
    return local_port_counter;
}

// No text: the automatic port. An empty text: port 0. Otherwise one ":" may lead, and digits
// must follow; they are read up to the first other character. -1: not a port.
int local_parse_port(const char* text) {
    if (!text) return local_next_free_port();
    if (!*text) return 0;
    if (*text == ':') ++text;
    if (*text < '0' || *text > '9') return -1;
    return net_atoi(text);  // saturates rather than overflows on a huge number
}

LocalPortQueue* local_open_port(int port) {
    if (LocalPortQueue* queue = local_find_port(port)) {
        ++queue->references;
        return queue;
    }
    auto* queue = static_cast<LocalPortQueue*>(net_calloc(1, sizeof(LocalPortQueue)));
    if (!queue) return nullptr;
    queue->port = port;
    queue->references = 1;
    queue->next = port_list;
    port_list = queue;
    return queue;
}

void local_release_port(LocalPortQueue* queue) {
    if (--queue->references > 0) return;
    for (LocalPortQueue** link = &port_list; *link; link = &(*link)->next) {
        if (*link == queue) {
            *link = queue->next;
            break;
        }
    }
    net_free(queue);  // datagrams still waiting are lost with it
}

// A port number as a sender text gives it: digits alone, after an optional ":"; -1 otherwise.
int strict_port(const char* text) {
    if (*text == ':') ++text;
    long long value = 0;
    int digits = 0;
    for (; *text; ++text, ++digits) {
        if (*text < '0' || *text > '9' || digits >= 10) return -1;
        value = value * 10 + (*text - '0');
    }
    return digits > 0 && value <= INT_MAX ? static_cast<int>(value) : -1;
}

// ---- The slots.

int local_detect() {
    return localhost_disabled ? 0 : 2;
}

int local_init() {
    port_list = nullptr;
    // Without its lock the driver cannot keep its queues: it does not start.
    return net_lock_create(&queue_lock) ? 0 : -1;
}

int local_exit() {
    if (!queue_lock) return 0;
    net_lock_acquire(queue_lock);
    while (LocalPortQueue* queue = port_list) {
        port_list = queue->next;
        net_free(queue);
    }
    net_lock_release(queue_lock);
    net_lock_destroy(queue_lock);
    queue_lock = nullptr;
    return 0;
}

int local_init_channel(NetChannel* channel, const char* binding) {
    if (!queue_lock) return -1;  // the driver was not started
    net_lock_acquire(queue_lock);
    const int port = local_parse_port(binding);
    LocalPortQueue* queue = port >= 0 ? local_open_port(port) : nullptr;
    net_lock_release(queue_lock);
    if (!queue) return -1;

    std::snprintf(channel->local_address, NET_ADDRESS_SIZE, "%d", port);
    auto* data = static_cast<LocalChannelData*>(net_malloc(sizeof(LocalChannelData)));
    if (!data) {
        net_lock_acquire(queue_lock);
        local_release_port(queue);
        net_lock_release(queue_lock);
        return -1;
    }
    data->queue = queue;
    data->target_port = -1;
    channel->driver_data = data;
    return 0;
}

int local_destroy_channel(NetChannel* channel) {
    LocalChannelData* data = data_of(channel);
    if (!data) return 0;
    net_lock_acquire(queue_lock);
    local_release_port(data->queue);
    net_lock_release(queue_lock);
    net_free(data);
    channel->driver_data = nullptr;
    return 0;
}

int local_apply_target(NetChannel* channel) {
    LocalChannelData* data = data_of(channel);
    net_lock_acquire(queue_lock);
    const int port = local_parse_port(channel->target);
    if (port >= 0) data->target_port = port;
    const int target = data->target_port;
    net_lock_release(queue_lock);
    // The text names the port that sends go to, also after a refused text.
    if (target >= 0) {
        std::snprintf(channel->target, NET_ADDRESS_SIZE, ":%d", target);
    } else {
        channel->target[0] = '\0';
    }
    return port >= 0 ? 0 : -1;
}

int local_send(NetChannel* channel, const void* bytes, int size) {
    if (size < 0 || size > LOCAL_DATAGRAM_SIZE || (!bytes && size > 0)) return -1;
    LocalChannelData* data = data_of(channel);
    net_lock_acquire(queue_lock);
    LocalPortQueue* queue = data->target_port >= 0 ? local_find_port(data->target_port) : nullptr;
    if (queue) {
        const int slot = next_slot(queue->write_index);
        if (slot != queue->read_index) {  // else full: dropped
            LocalDatagram& datagram = queue->slots[slot];
            datagram.sender_port = data->queue->port;
            datagram.size = size;
            if (size > 0) std::memcpy(datagram.payload, bytes, static_cast<std::size_t>(size));
            queue->write_index = slot;
        }
    }
    net_lock_release(queue_lock);
    return 0;  // the sender is not told of a drop
}

int local_receive(NetChannel* channel, void* buffer, int capacity, char* sender) {
    if (capacity < 0 || (!buffer && capacity > 0)) return -1;
    LocalPortQueue* queue = data_of(channel)->queue;
    net_lock_acquire(queue_lock);
    if (queue->write_index == queue->read_index) {
        net_lock_release(queue_lock);
        return -1;
    }
    queue->read_index = next_slot(queue->read_index);
    const LocalDatagram& datagram = queue->slots[queue->read_index];
    // The rest of a datagram longer than the buffer is lost.
    const int copied = datagram.size < capacity ? datagram.size : capacity;
    if (copied > 0) std::memcpy(buffer, datagram.payload, static_cast<std::size_t>(copied));
    if (sender) std::snprintf(sender, NET_ADDRESS_SIZE, "%d", datagram.sender_port);
    net_lock_release(queue_lock);
    return copied;
}

int local_query(NetChannel* channel) {
    const LocalPortQueue* queue = data_of(channel)->queue;
    net_lock_acquire(queue_lock);
    const int waiting = queue->write_index != queue->read_index ? 1 : 0;
    net_lock_release(queue_lock);
    return waiting;
}

// Every sender is on this host; with its port, the sender is the target when the numbers
// agree, however either text was written.
int local_sender_is_target(NetChannel* channel, const char* sender, int with_port) {
    const LocalChannelData* data = data_of(channel);
    if (!data || data->target_port < 0 || !sender) return 0;
    if (!with_port) return 1;
    return strict_port(sender) == data->target_port ? 1 : 0;
}

void local_load_config(NetDriver* driver, std::FILE* file) {
    char* key = nullptr;
    char* value = nullptr;
    if (find_section(file, "localhost") == 0) {
        while (read_key_value(file, &key, &value) == 0) {
            if (std::strcmp(key, "disable") == 0) localhost_disabled = config_truth(value);
        }
    }
    if (driver && driver->load_conn_config) driver->load_conn_config(driver, file, "localhost");
}

}  // namespace

bool local_port_is_open(int port) {
    if (!queue_lock) return false;
    net_lock_acquire(queue_lock);
    const bool open = local_find_port(port) != nullptr;
    net_lock_release(queue_lock);
    return open;
}

constinit NetDriver localhost_driver = {
    .name = "Local Host",
    .description = "Local Host driver",
    .driver_class = NET_CLASS_LOCAL,
    .detect = local_detect,
    .init = local_init,
    .exit = local_exit,
    .prepareaddress = nullptr,
    .poll_prepareaddress = nullptr,
    .init_channel = local_init_channel,
    .destroy_channel = local_destroy_channel,
    .apply_target = local_apply_target,
    .send = local_send,
    .receive = local_receive,
    .query = local_query,
    .load_config = local_load_config,
    .datagram_size = LOCAL_DATAGRAM_SIZE,
    .max_port = INT32_MAX,  // port numbers are 32-bit
    .sender_is_target = local_sender_is_target,
};
