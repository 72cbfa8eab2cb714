// The "Wrapper driver": reliable, ordered connections built on any driver's channels. A
// connect handshake, a sequence number per message and direction, an acknowledgement for
// every data message, resends every resend interval until acknowledged, and delivery in
// sequence order. There is no thread and no timer: everything happens inside the caller's
// calls. Registration gives these operations to every driver without its own.
//
// Datagrams, told apart by size and first bytes:
//   connect request  12 bytes: "connect" and a zero, then the nonce big-endian
//   connect reply   136 bytes: 8 zero bytes, then the local address text of the channel
//                              that the listener opened for the connection
//   data message  5..16,384 bytes: the sequence number little-endian, then the payload
//   acknowledgement   8 bytes: 4 zero bytes, then the sequence bytes as they arrived

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include "net/internal.h"

std::uint32_t rdm_connect_counter = 0;

namespace {

std::int64_t calendar_time_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

std::int64_t (*rdm_calendar_time)() = calendar_time_now;

namespace {

constexpr std::uint8_t connect_tag[8] = {'c', 'o', 'n', 'n', 'e', 'c', 't', 0};
constexpr int update_datagrams = 10;  // at most per update step
constexpr int listen_datagrams = 32;  // at most per listen poll

bool all_zero(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

RdmState* state_of(NetConn* conn) {
    return conn ? static_cast<RdmState*>(conn->driver_data) : nullptr;
}

// ---- Settings.

NetConnConfig current_settings(const NetDriver* driver) {
    NetConnConfig settings{RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_QUEUE_SIZE,
                           RDM_DEFAULT_RESEND_INTERVAL};
    if (driver && driver->conn_config) settings = *driver->conn_config;
    // A record filled by hand may hold what no reading of the file gives.
    if (settings.out_queue_size < RDM_MIN_OUT_QUEUE_SIZE) {
        settings.out_queue_size = RDM_MIN_OUT_QUEUE_SIZE;
    }
    if (settings.in_queue_size == 0) settings.in_queue_size = 1;
    if (settings.resend_interval <= 0) settings.resend_interval = RDM_DEFAULT_RESEND_INTERVAL;
    return settings;
}

std::uint32_t resend_interval(const NetConn* conn) {
    return static_cast<std::uint32_t>(current_settings(conn->driver).resend_interval);
}

// The largest payload that one data message over the connection's driver can carry.
int payload_limit(const NetConn* conn) {
    const int datagram = conn->driver ? conn->driver->datagram_size : 0;
    if (datagram > 0 && datagram - 4 < RDM_MAX_PAYLOAD) return datagram - 4;
    return RDM_MAX_PAYLOAD;
}

// ---- Who may talk to a channel.

// An address text as host and port: what stands before and after its last colon. Without a
// colon a target names a host alone ("10.0.0.5"), a sender a port alone (a driver whose
// addresses are port numbers, such as the local host's "5000").
struct AddressParts {
    std::string_view host;
    std::string_view port;
};

AddressParts split_address(const char* text, bool is_sender) {
    const std::string_view whole(text);
    const std::size_t colon = whole.rfind(':');
    if (colon == std::string_view::npos) {
        return is_sender ? AddressParts{{}, whole} : AddressParts{whole, {}};
    }
    return {whole.substr(0, colon), whole.substr(colon + 1)};
}

}  // namespace

bool rdm_sender_is_target(NetChannel* channel, const char* sender, bool with_port) {
    if (channel->driver->sender_is_target) {
        return channel->driver->sender_is_target(channel, sender, with_port ? 1 : 0) != 0;
    }
    const AddressParts target = split_address(channel->target, false);
    const AddressParts from = split_address(sender, true);
    return from.host == target.host && (!with_port || from.port == target.port);
}

namespace {

// ---- The state and its queues.

void free_queues(RdmState* state) {
    if (state->out_slots) {
        for (std::uint32_t i = 0; i < state->out_queue_size; ++i) {
            net_free(state->out_slots[i].packet);
        }
    }
    if (state->in_slots) {
        for (std::uint32_t i = 0; i < state->in_queue_size; ++i) {
            net_free(state->in_slots[i].payload);
        }
    }
    net_free(state->out_slots);
    net_free(state->in_slots);
    state->out_slots = nullptr;
    state->in_slots = nullptr;
}

// A state with empty queues of the driver's current sizes; 1 no memory for the state, 2 no
// memory for the queues.
int make_state(const NetDriver* driver, RdmState** made) {
    *made = nullptr;
    auto* state = static_cast<RdmState*>(net_calloc(1, sizeof(RdmState)));
    if (!state) return 1;
    const NetConnConfig settings = current_settings(driver);
    state->out_queue_size = settings.out_queue_size;
    state->in_queue_size = settings.in_queue_size;
    state->in_slots = static_cast<RdmInSlot*>(net_calloc(state->in_queue_size, sizeof(RdmInSlot)));
    state->out_slots =
        static_cast<RdmOutSlot*>(net_calloc(state->out_queue_size, sizeof(RdmOutSlot)));
    if (!state->in_slots || !state->out_slots) {
        free_queues(state);
        net_free(state);
        return 2;
    }
    state->in_base = 1;
    state->out_base = 1;
    state->out_next = 1;
    *made = state;
    return 0;
}

void free_state(RdmState* state) {
    free_queues(state);
    net_free(state);
}

RdmOutSlot& out_slot(RdmState* state, std::uint32_t sequence) {
    return state->out_slots[sequence % state->out_queue_size];
}

RdmInSlot& in_slot(RdmState* state, std::uint32_t sequence) {
    return state->in_slots[sequence % state->in_queue_size];
}

// ---- The update step.

// Sequence numbers are compared by their distance, modulo 2^32, so that a connection keeps
// working when they wrap. Zero is never a data message's number (four zero bytes make an
// acknowledgement): the sender steps over it, the receiver does not wait for it.

void take_acknowledgement(RdmState* state, const std::uint8_t* datagram, int size) {
    if (size != RDM_ACK_SIZE) return;
    const std::uint32_t acked = net_read_le32(datagram + 4);
    if (acked - state->out_base >= state->out_next - state->out_base) return;
    out_slot(state, acked).acknowledged = 1;
    if (acked != state->out_base) return;
    for (std::uint32_t n = 0; n < state->out_queue_size; ++n) {
        RdmOutSlot& slot = out_slot(state, state->out_base);
        if (!slot.acknowledged) break;  // also a free slot; the stepped-over zero has no packet
        net_free(slot.packet);
        slot = RdmOutSlot{};
        ++state->out_base;
    }
}

// The next message to hand over, stepping over zero.
void advance_in_base(RdmState* state) {
    if (++state->in_base == 0) state->in_base = 1;
}

void take_data(RdmState* state, const std::uint8_t* datagram, int size) {
    if (size == 4) return;  // no payload
    const std::uint32_t sequence = net_read_le32(datagram);
    const std::uint32_t ahead = sequence - state->in_base;
    const bool handed_over = static_cast<std::int32_t>(ahead) < 0;
    if (!handed_over && ahead >= state->in_queue_size) return;  // too far ahead: no ack
    if (!handed_over) {
        RdmInSlot& slot = in_slot(state, sequence);
        if (!slot.payload) {
            const int payload_size = size - 4;
            auto* payload = static_cast<std::uint8_t*>(net_malloc(payload_size));
            if (!payload) return;  // the sender resends it
            std::memcpy(payload, datagram + 4, payload_size);
            slot.payload = payload;
            slot.payload_size = payload_size;
        }
    }
    // Stored now, or handed over before: acknowledge it (again).
    std::uint8_t ack[RDM_ACK_SIZE] = {};
    std::memcpy(ack + 4, datagram, 4);
    net_send(state->channel, ack, RDM_ACK_SIZE);
}

bool in_queue_full(const RdmState* state) {
    for (std::uint32_t i = 0; i < state->in_queue_size; ++i) {
        if (!state->in_slots[i].payload) return false;
    }
    return true;
}

void rdm_update(NetConn* conn) {
    RdmState* state = state_of(conn);
    if (!state) return;
    const std::uint32_t now = net_clock();
    const std::uint32_t interval = resend_interval(conn);

    // In slot order, not sequence order.
    for (std::uint32_t i = 0; i < state->out_queue_size; ++i) {
        RdmOutSlot& slot = state->out_slots[i];
        if (!slot.packet || slot.acknowledged) continue;
        if (slot.sent && now - slot.last_send_time <= interval) continue;
        net_send(state->channel, slot.packet, slot.payload_size + 4);
        slot.sent = true;
        slot.last_send_time = now;
    }

    thread_local std::uint8_t datagram[RDM_MAX_DATAGRAM];
    for (int taken = 0; taken < update_datagrams; ++taken) {
        // Nothing more can be stored until the caller takes a message: what waits stays in
        // the channel for a later pass rather than being read and dropped unacknowledged.
        // While messages of its own await acknowledgement the pass reads on, so that a caller
        // who only sends still sees them acknowledged.
        if (state->out_next == state->out_base && in_queue_full(state)) break;
        char sender[NET_ADDRESS_SIZE] = "";
        const int size = net_receive(state->channel, datagram, RDM_MAX_DATAGRAM, sender);
        if (size <= 0) {
            // An empty datagram, or one too long for the buffer, was consumed without a
            // result; only an empty channel ends the pass.
            if (net_query(state->channel)) continue;
            break;
        }
        if (size < 4) continue;
        sender[NET_ADDRESS_SIZE - 1] = '\0';
        if (!rdm_sender_is_target(state->channel, sender, true)) continue;  // not from the peer
        if (all_zero(datagram, 4)) {
            take_acknowledgement(state, datagram, size);
        } else {
            take_data(state, datagram, size);
        }
    }
}

// ---- The listening side.

void send_reply(NetChannel* listening, NetChannel* accepted) {
    std::uint8_t reply[RDM_REPLY_SIZE] = {};
    const char* text = net_getlocaladdress(accepted);
    const std::size_t length = strnlen(text, NET_ADDRESS_SIZE - 1);
    std::memcpy(reply + 8, text, length);
    net_send(listening, reply, RDM_REPLY_SIZE);
}

ListenRecord* find_record(RdmState* listener, std::uint32_t nonce, const char* requester) {
    for (ListenRecord* record = listener->listen_records->next; record; record = record->next) {
        if (record->nonce == nonce && std::strcmp(record->requester, requester) == 0) {
            return record;
        }
    }
    return nullptr;
}

// A new request: the fresh record becomes a connection to the requester on a channel of its
// own. False, with nothing left behind, when something cannot be made.
bool accept_request(NetConn* listening, NetConn* fresh, const char* requester,
                    std::uint32_t nonce) {
    RdmState* listener = state_of(listening);
    RdmState* state = nullptr;
    if (make_state(listening->driver, &state) != 0) return false;

    const std::size_t length = std::strlen(requester);
    auto* text = static_cast<char*>(net_malloc(length + 1));
    auto* record = static_cast<ListenRecord*>(net_calloc(1, sizeof(ListenRecord)));
    NetChannel* channel = text && record ? net_openchannel(listening->driver_id, nullptr) : nullptr;
    // A channel that cannot reach the requester would make a connection that never works.
    if (!channel || net_assigntarget(channel, requester) != 0) {
        if (channel) net_closechannel(channel);
        net_free(text);
        net_free(record);
        free_state(state);
        return false;
    }
    std::memcpy(text, requester, length + 1);
    state->channel = channel;
    state->listener = listener;
    record->channel = channel;
    record->requester = text;
    record->nonce = nonce;
    record->state = state;
    ListenRecord* last = listener->listen_records;
    while (last->next) last = last->next;
    last->next = record;

    fresh->driver_data = state;
    net_copy_address(fresh->peer, requester);
    net_assigntarget(listener->channel, requester);
    send_reply(listener->channel, channel);
    return true;
}

// ---- The connecting side.

// The reply's port: the text behind its last colon, a number from 1 to the driver's largest
// port. Null otherwise.
const char* reply_port(const char* text, const NetDriver* driver) {
    const std::int64_t largest = driver && driver->max_port > 0 ? driver->max_port : 65535;
    const char* colon = std::strrchr(text, ':');
    const char* port = colon ? colon + 1 : text;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (const char* c = port; *c; ++c, ++digits) {
        if (*c < '0' || *c > '9' || digits >= 10) return nullptr;
        value = value * 10 + (*c - '0');
    }
    return digits > 0 && value >= 1 && value <= largest ? port : nullptr;
}

bool target_is_broadcast(NetChannel* channel) {
    return channel->driver->target_is_broadcast &&
           channel->driver->target_is_broadcast(channel) != 0;
}

// Takes a connect reply: the peer is the target's host at the reply's port, or, for a
// broadcast target, the host that answered (the text of `sender` before its last colon). False
// (the connection keeps polling, its target unchanged) for a reply that names no usable port
// or a target that the driver does not take.
bool take_reply(NetConn* conn, const std::uint8_t* reply, const char* sender) {
    RdmState* state = state_of(conn);
    NetChannel* channel = state->channel;
    char text[NET_ADDRESS_SIZE];
    const std::size_t text_length = strnlen(reinterpret_cast<const char*>(reply + 8), 128);
    if (text_length >= NET_ADDRESS_SIZE) return false;  // no terminating zero in its 128 bytes
    std::memcpy(text, reply + 8, text_length);
    text[text_length] = '\0';
    const char* port = reply_port(text, conn->driver);
    if (!port) return false;

    char previous[NET_ADDRESS_SIZE];
    net_copy_address(previous, channel->target);
    const char* host_text = previous;
    int host = 0;
    if (sender) {
        const char* colon = std::strrchr(sender, ':');
        host_text = sender;
        host = colon ? static_cast<int>(colon - sender) : 0;  // no colon: a port alone
    } else {
        const char* colon = std::strrchr(previous, ':');
        host = colon ? static_cast<int>(colon - previous) : static_cast<int>(std::strlen(previous));
    }
    char target[NET_ADDRESS_SIZE];
    const int length = std::snprintf(target, sizeof target, "%.*s:%s", host, host_text, port);
    if (length < 0 || length >= static_cast<int>(sizeof target))
        return false;  // a cut port is wrong
    if (net_assigntarget(channel, target) != 0) {
        net_assigntarget(channel, previous);
        return false;
    }
    net_copy_address(conn->peer, target);
    return true;
}

// ---- The slots.

int rdm_init_conn(NetConn* conn, const char* binding) {
    conn->peer[0] = '\0';
    RdmState* state = nullptr;
    const int made = make_state(conn->driver, &state);
    if (made != 0) return made;
    state->channel = net_openchannel(conn->driver_id, binding);
    if (!state->channel) {
        free_state(state);
        return 3;
    }
    conn->driver_data = state;
    return 0;
}

int rdm_destroy_conn(NetConn* conn) {
    RdmState* state = state_of(conn);
    if (!state) return 0;
    if (RdmState* listener = state->listener) {
        for (ListenRecord* prev = listener->listen_records; prev->next;) {
            ListenRecord* record = prev->next;
            if (record->channel != state->channel) {
                prev = record;
                continue;
            }
            prev->next = record->next;
            net_free(record->requester);
            net_free(record);
        }
    }
    net_closechannel(state->channel);
    free_queues(state);
    if (ListenRecord* record = state->listen_records) {
        while (record) {
            ListenRecord* next = record->next;
            if (record->state) record->state->listener = nullptr;
            net_free(record->requester);
            net_free(record);
            record = next;
        }
    }
    net_free(state);
    conn->driver_data = nullptr;
    return 0;
}

int rdm_listen(NetConn* conn) {
    RdmState* state = state_of(conn);
    if (!state) return 1;
    if (state->listen_records) return 0;  // listening already
    auto* head = static_cast<ListenRecord*>(net_calloc(1, sizeof(ListenRecord)));
    if (!head) return 1;
    head->nonce = 0xFFFFFFFFu;
    state->listen_records = head;
    return 0;
}

int rdm_poll_listen(NetConn* listening, NetConn* fresh) {
    RdmState* listener = state_of(listening);
    if (!listener || !listener->listen_records || !fresh) return 0;
    NetChannel* channel = listener->channel;
    if (!net_query(channel)) return 0;
    for (int taken = 0; taken < listen_datagrams; ++taken) {
        std::uint8_t request[RDM_REQUEST_SIZE];
        char requester[NET_ADDRESS_SIZE] = "";
        const int size = net_receive(channel, request, RDM_REQUEST_SIZE, requester);
        requester[NET_ADDRESS_SIZE - 1] = '\0';
        if (size == RDM_REQUEST_SIZE && std::memcmp(request, connect_tag, 8) == 0) {
            const std::uint32_t nonce = net_read_be32(request + 8);
            if (ListenRecord* record = find_record(listener, nonce, requester)) {
                // A repeat: its reply was lost. Answer again with the same channel.
                net_assigntarget(record->channel, requester);
                net_assigntarget(channel, requester);
                send_reply(channel, record->channel);
            } else if ((!listening->admit ||
                        listening->admit(requester, listening->admit_context) != 0) &&
                       accept_request(listening, fresh, requester, nonce)) {
                return 1;
            }  // else unanswered: the client resends it
        }
        if (!net_query(channel)) return 0;
    }
    return 0;
}

int rdm_connect(NetConn* conn, const char* address) {
    RdmState* state = state_of(conn);
    if (!state) return 1;
    const std::uint32_t low_time = static_cast<std::uint32_t>(rdm_calendar_time()) & 0xFFFFu;
    std::memcpy(state->request, connect_tag, 8);
    net_write_be32(state->request + 8, rdm_connect_counter * 65536u + low_time);
    ++rdm_connect_counter;
    if (net_assigntarget(state->channel, address) != 0) return 1;
    if (net_send(state->channel, state->request, RDM_REQUEST_SIZE) != 0) return 2;
    state->last_request_time = net_clock();
    return 0;
}

int rdm_poll_connect(NetConn* conn) {
    RdmState* state = state_of(conn);
    if (!state) return 0;
    std::uint8_t reply[RDM_REPLY_SIZE];
    char sender[NET_ADDRESS_SIZE] = "";
    const int size = net_receive(state->channel, reply, RDM_REPLY_SIZE, sender);
    sender[NET_ADDRESS_SIZE - 1] = '\0';
    // A broadcast target takes the first valid reply from any host; that host is then the
    // target, and only it is heard from.
    const bool broadcast = target_is_broadcast(state->channel);
    if (size == RDM_REPLY_SIZE && all_zero(reply, 8) &&
        (broadcast || rdm_sender_is_target(state->channel, sender, false)) &&
        take_reply(conn, reply, broadcast ? sender : nullptr)) {
        return 1;
    }
    const std::uint32_t now = net_clock();
    if (now - state->last_request_time > resend_interval(conn)) {
        net_send(state->channel, state->request, RDM_REQUEST_SIZE);
        state->last_request_time = now;
    }
    return 0;
}

int rdm_send(NetConn* conn, const void* bytes, int size) {
    RdmState* state = state_of(conn);
    if (!state) return -1;
    if (size < 1 || size > payload_limit(conn) || !bytes ||
        state->out_next - state->out_base >= state->out_queue_size - 1) {
        rdm_update(conn);
        return -1;
    }
    RdmOutSlot& slot = out_slot(state, state->out_next);
    auto* packet = static_cast<std::uint8_t*>(net_malloc(static_cast<std::size_t>(size) + 4));
    if (!packet) return -1;
    net_write_le32(packet, state->out_next);
    std::memcpy(packet + 4, bytes, size);
    slot = RdmOutSlot{state->out_next, 0, 0, false, size, packet};
    if (++state->out_next == 0) {
        // Zero stands in the queue as acknowledged, never sent, so the count stays exact.
        out_slot(state, 0) = RdmOutSlot{0, 1, 0, true, 0, nullptr};
        ++state->out_next;
    }
    rdm_update(conn);
    return 0;
}

int rdm_receive(NetConn* conn, void* buffer, int capacity) {
    RdmState* state = state_of(conn);
    if (!state) return -1;
    rdm_update(conn);
    RdmInSlot& slot = in_slot(state, state->in_base);
    if (!slot.payload) return 0;
    if (slot.payload_size > capacity) {
        if (buffer && capacity > 0) std::memcpy(buffer, slot.payload, capacity);
        return -1;
    }
    const int size = slot.payload_size;
    if (!buffer) return -1;
    std::memcpy(buffer, slot.payload, size);
    net_free(slot.payload);
    slot = RdmInSlot{};
    advance_in_base(state);
    return size;
}

int rdm_query(NetConn* conn) {
    RdmState* state = state_of(conn);
    if (!state) return 0;
    rdm_update(conn);
    const RdmInSlot& slot = in_slot(state, state->in_base);
    return slot.payload ? slot.payload_size : 0;
}

int rdm_discard(NetConn* conn) {
    RdmState* state = state_of(conn);
    if (!state) return 0;
    rdm_update(conn);
    RdmInSlot& slot = in_slot(state, state->in_base);
    if (!slot.payload) return 0;
    net_free(slot.payload);
    slot = RdmInSlot{};
    advance_in_base(state);
    return 1;
}

int rdm_queue_counts(NetConn* conn, int* waiting, int* unreleased) {
    RdmState* state = state_of(conn);
    if (!state) {
        if (waiting) *waiting = 0;
        if (unreleased) *unreleased = 0;
        return 0;
    }
    rdm_update(conn);
    if (waiting) {
        int count = 0;
        for (std::uint32_t i = 0; i < state->in_queue_size; ++i) {
            if (state->in_slots[i].payload) ++count;
        }
        *waiting = count;
    }
    if (unreleased) *unreleased = static_cast<int>(state->out_next - state->out_base);
    return 0;
}

int rdm_load_conn_config(NetDriver* driver, std::FILE* file, const char* section) {
    if (!driver) return 0;
    if (!driver->conn_config) {
        auto* settings = static_cast<NetConnConfig*>(net_malloc(sizeof(NetConnConfig)));
        if (!settings) return 0;
        *settings = {RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_QUEUE_SIZE, RDM_DEFAULT_RESEND_INTERVAL};
        driver->conn_config = settings;
    }
    const int found = find_section(file, section);
    if (found != 0) return found;
    NetConnConfig& settings = *driver->conn_config;
    char* key = nullptr;
    char* value = nullptr;
    int result = 0;
    while ((result = read_key_value(file, &key, &value)) == 0) {
        if (std::strcmp(key, "conn_outqueue_size") == 0) {
            // One slot always stays free, so a queue of one could never send.
            settings.out_queue_size = std::max(config_queue_size(value), RDM_MIN_OUT_QUEUE_SIZE);
        } else if (std::strcmp(key, "conn_inqueue_size") == 0) {
            settings.in_queue_size = config_queue_size(value);
        } else if (std::strcmp(key, "conn_resend_rate") == 0) {
            const int rate = net_atoi(value);
            settings.resend_interval = rate > 0 ? rate : RDM_DEFAULT_RESEND_INTERVAL;
        }
    }
    return result;
}

}  // namespace

constinit NetDriver wrapper_driver = {
    .name = "Wrapper driver",
    .description = nullptr,
    .driver_class = NET_CLASS_NONE,
    .init_conn = rdm_init_conn,
    .destroy_conn = rdm_destroy_conn,
    .listen = rdm_listen,
    .poll_listen = rdm_poll_listen,
    .connect = rdm_connect,
    .poll_connect = rdm_poll_connect,
    .send_rdm = rdm_send,
    .receive_rdm = rdm_receive,
    .query_rdm = rdm_query,
    .discard_rdm = rdm_discard,
    .queue_counts = rdm_queue_counts,
    .load_conn_config = rdm_load_conn_config,
};
