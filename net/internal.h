// What the library's own files share: its process-wide state, the registry, the object
// lists, the hooks' wrappers, the configuration readers and the trivial operations.
//
// A driver of its own (a test's, for example) is a static NetDriver record registered while
// the library is up:
//
//     static NetDriver test_driver = {.name = "Test", .description = "Test driver",
//                                     .driver_class = NET_CLASS_NONE,
//                                     .detect = test_detect, .init = test_init, ...};
//     net_init();
//     int id = register_driver(0, &test_driver);  // the lowest free id from 8 to 15
//
// It stays registered until net_shutdown; the record keeps the connection slots and the
// connection settings that it was given for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "net/net.h"

// ---- Byte order of the wire formats, field by field.

inline std::uint32_t net_read_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void net_write_le32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t net_read_be32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

inline void net_write_be32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// ---- Trivial operations: they fit any slot and ignore their arguments.

template <typename... Args>
int net_op_zero(Args...) {
    return 0;
}

template <typename... Args>
int net_op_fail(Args...) {
    return -1;
}

template <typename R = void, typename... Args>
R net_op_nothing(Args...) {
    if constexpr (!std::is_void_v<R>) return R{};
}

// A named entry: a kind of driver that this build does not carry. It is always absent and
// reads no configuration.
constexpr NetDriver net_named_entry(const char* name, const char* description, int driver_class) {
    NetDriver record{};
    record.name = name;
    record.description = description;
    record.driver_class = driver_class;
    record.detect = net_op_zero;
    record.load_config = net_op_nothing;
    return record;
}

// ---- The driver records, each in its driver's file.

extern NetDriver nonet_driver;      // id 1
extern NetDriver localhost_driver;  // id 2
extern NetDriver udp_driver;        // id 4
extern NetDriver ipx_driver;        // id 7
extern NetDriver wrapper_driver;    // never registered: the connection operations of the others

// ---- Process-wide state.

struct NetRegistryNode {
    int id;
    NetDriver* driver;
    NetRegistryNode* next;
};

// The channel list and the connection list: a head node and a chain, newest first.
struct NetListNode {
    NetListNode* next;
    void* object;
};

struct NetObjectList {
    NetListNode head;
    void* lock;
};

struct NetClassEntry {
    const char* name;     // null for the unnamed entries 5 to 15
    NetDriverList* list;  // the registered drivers of the class; null while down or unnamed
};

struct NetLibrary {
    bool up;
    bool exit_registered;  // once per process, never cleared
    NetDriverList* detected;
    NetDriverList* initialised;
    NetDriverList* registered;
    NetRegistryNode* registry;
    NetClassEntry classes[NET_CLASS_COUNT];
    NetClockHook clock;
    NetLockCreateHook lock_create;
    NetLockHook lock_destroy;
    NetLockHook lock_acquire;
    NetLockHook lock_release;
    NetObjectList* channels;
    NetObjectList* conns;
    int (*register_exit)(void (*handler)());  // std::atexit; tests may replace it
};

extern NetLibrary net_library;

// ---- Memory. Every allocation of the library goes through these, so that tests can make
// any one of them fail.

void* net_malloc(std::size_t size);
void* net_calloc(std::size_t count, std::size_t size);
void net_free(void* block);
// Tests: the allocation after `count` more successful ones fails, once; -1 switches it off.
void net_fail_allocation_after(int count);

// ---- Clock and locks through the hooks.

std::uint32_t net_clock();
bool net_lock_create(void** lock);  // false (and the variable null) when no lock was made
void net_lock_destroy(void* lock);
void net_lock_acquire(void* lock);
void net_lock_release(void* lock);
void net_install_default_locks();

// ---- Object lists. Link and unlink are called with the list's lock held.

NetObjectList* net_list_create();  // null when no memory or no lock
void net_list_destroy(NetObjectList* list);
bool net_list_link(NetObjectList* list, void* object);    // behind the head; false: no memory
bool net_list_unlink(NetObjectList* list, void* object);  // false when it is not in the list
bool net_list_contains(const NetObjectList* list, const void* object);
void* net_list_first(NetObjectList* list);  // takes the lock itself; null when empty

// ---- Registry.

NetDriver* find_driver(int id);
int register_driver(int id, NetDriver* driver);  // the id used, or 0 when not registered
bool register_builtin_drivers();                 // false when a node could not be made
void fill_conn_slots(NetDriver* driver);
void free_registry();
void detect_drivers(const NetDriverList* candidates);
void init_driver(int id);
void exit_drivers();

// ---- Texts.

// Copies at most 127 characters of src and a terminating zero into a 128-byte address.
void net_copy_address(char* dst, const char* src);

// ---- Configuration file.

constexpr int NET_CONFIG_LINE_SIZE = 1024;
constexpr std::uint32_t NET_MAX_QUEUE_SIZE = 65536;

int load_driver_config(int id, std::FILE* file);
int find_section(std::FILE* file, const char* name);            // 0 found, 1 not
int read_key_value(std::FILE* file, char** key, char** value);  // 0 read, 1 section ended

// Value readers for the drivers' loaders.
int net_atoi(const char* text);       // atoi's reading, saturating at the int range
int config_truth(const char* value);  // 1: a non-zero number or a lower-case 'y' first
int config_port(const char* value);   // 1 to 65535; 0 (leave the setting) otherwise
std::uint32_t config_queue_size(const char* value);  // power of two, 1 to NET_MAX_QUEUE_SIZE

// ---- Reliable connections (the "Wrapper driver").

constexpr int RDM_MAX_DATAGRAM = 16384;                // the most that the update step reads
constexpr int RDM_MAX_PAYLOAD = RDM_MAX_DATAGRAM - 4;  // a data message less its sequence
constexpr int RDM_REQUEST_SIZE = 12;
constexpr int RDM_REPLY_SIZE = 136;
constexpr int RDM_ACK_SIZE = 8;
constexpr std::uint32_t RDM_DEFAULT_QUEUE_SIZE = 16;
constexpr std::uint32_t RDM_MIN_OUT_QUEUE_SIZE = 2;  // one message outstanding
constexpr std::int32_t RDM_DEFAULT_RESEND_INTERVAL = 500;

struct RdmState;

// One message of the out queue, from its sending until it is released.
struct RdmOutSlot {
    std::uint32_t sequence;
    int acknowledged;
    std::uint32_t last_send_time;
    bool sent;  // false until first sent, so a new message goes out whatever the clock reads
    int payload_size;
    std::uint8_t* packet;  // payload_size + 4 bytes as they go on the wire; null while free
};

// One message received and not yet handed to the caller.
struct RdmInSlot {
    int payload_size;
    std::uint8_t* payload;  // null while empty
};

// The listening side's record of one accepted connect request; a listener's list starts
// with a head record that stands for no request.
struct ListenRecord {
    ListenRecord* next;
    NetChannel* channel;
    char* requester;
    std::uint32_t nonce;
    RdmState* state;
};

struct RdmState {
    NetChannel* channel;
    std::uint8_t request[RDM_REQUEST_SIZE];
    ListenRecord* listen_records;  // null unless listening
    RdmOutSlot* out_slots;
    std::uint32_t out_base;  // oldest message not yet acknowledged
    std::uint32_t out_next;  // sequence number of the next message sent
    RdmInSlot* in_slots;
    std::uint32_t in_base;  // next message to hand over
    RdmState* listener;     // the listener that accepted this connection, while it lives
    std::uint32_t last_request_time;
    std::uint32_t out_queue_size;
    std::uint32_t in_queue_size;
};

// Whether a datagram from the sender (the text that the channel's receive reported) comes
// from the channel's target: its host, and with_port also its port. The driver's own
// sender_is_target when it has one, else the texts' parts are compared.
bool rdm_sender_is_target(NetChannel* channel, const char* sender, bool with_port);

// Process-wide count of connects made, part of every nonce.
extern std::uint32_t rdm_connect_counter;
// The calendar time in seconds whose low 16 bits go into a nonce; tests may replace it.
extern std::int64_t (*rdm_calendar_time)();
