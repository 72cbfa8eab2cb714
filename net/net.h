// The network library: drivers named by small ids, unreliable channels, reliable
// connections and address preparation, behind one flat function interface.
//
// Results follow one rule throughout: 0 for success, a byte count from receives, a small
// positive code for the step that failed, -1 or a null handle for failure, and 0, 1 and -1
// for "not yet", "done" and "failed" from polls. The library logs nothing.
#pragma once

#include <cstdint>
#include <cstdio>

struct NetDriver;
struct NetChannel;
struct NetConn;
struct NetAddressRequest;

// An address text: at most 127 characters and the terminating zero.
constexpr int NET_ADDRESS_SIZE = 128;

// A set of driver ids 0 to 31, one bit per id (id n is bit n mod 32). Always made on the
// heap by net_driverlist_create.
using NetDriverList = std::uint32_t;

// The built-in driver ids.
constexpr int NET_DRIVER_NONET = 1;      // "No network"
constexpr int NET_DRIVER_LOCALHOST = 2;  // "Local Host"
constexpr int NET_DRIVER_UDP = 4;        // "Winsock from Windows"
constexpr int NET_DRIVER_IPX = 7;        // "IPX in Windows"

// Driver classes; the class table has 16 entries, of which these five are named.
constexpr int NET_CLASS_NONE = 0;
constexpr int NET_CLASS_INTERNET = 1;
constexpr int NET_CLASS_IPX = 2;
constexpr int NET_CLASS_SERIAL = 3;
constexpr int NET_CLASS_LOCAL = 4;
constexpr int NET_CLASS_COUNT = 16;

// Connection states.
constexpr int NET_CONN_IDLE = 1;
constexpr int NET_CONN_CONNECTING = 3;
constexpr int NET_CONN_CONNECTED = 4;

// The connection settings of one driver; made by the driver's first reading of its
// connection settings and kept for the life of the process.
struct NetConnConfig {
    std::uint32_t out_queue_size;  // a power of two
    std::uint32_t in_queue_size;   // a power of two
    std::int32_t resend_interval;  // milliseconds
};

// One static, writable record per driver. Any operation may be empty; a function that needs
// an empty one fails. Registration gives a record whose init_conn is empty all the connection
// operations of the "Wrapper driver" (init_conn to queue_counts and load_conn_config).
struct NetDriver {
    const char* name = nullptr;
    const char* description = nullptr;
    std::int32_t driver_class = 0;  // 0 to 4

    int (*detect)() = nullptr;  // 0 absent, non-zero present
    int (*init)() = nullptr;    // 0 ready
    int (*exit)() = nullptr;
    int (*prepareaddress)(NetAddressRequest* request) = nullptr;  // 0 started
    int (*poll_prepareaddress)(NetAddressRequest* request) =
        nullptr;  // 0 pending, 1 done, -1 failed
    int (*init_channel)(NetChannel* channel, const char* binding) = nullptr;  // 0 opened
    int (*destroy_channel)(NetChannel* channel) = nullptr;
    int (*apply_target)(NetChannel* channel) = nullptr;  // 0 the target text was taken
    int (*send)(NetChannel* channel, const void* bytes, int size) = nullptr;  // 0 sent
    // The datagram's size; 0 or -1 when none was taken. sender: 128 bytes or null.
    int (*receive)(NetChannel* channel, void* buffer, int capacity, char* sender) = nullptr;
    int (*query)(NetChannel* channel) = nullptr;  // non-zero when a datagram waits
    int (*init_conn)(NetConn* conn,
                     const char* binding) = nullptr;  // 0 opened, else the failed step
    int (*destroy_conn)(NetConn* conn) = nullptr;
    int (*listen)(NetConn* conn) = nullptr;                           // 0 listening
    int (*poll_listen)(NetConn* listener, NetConn* fresh) = nullptr;  // 1 accepted, 0 none
    int (*connect)(NetConn* conn, const char* address) = nullptr;     // 0 started
    int (*poll_connect)(NetConn* conn) = nullptr;  // 1 connected, 0 pending, -1 failed
    int (*send_rdm)(NetConn* conn, const void* bytes, int size) = nullptr;  // 0 queued, -1 refused
    int (*receive_rdm)(NetConn* conn, void* buffer,
                       int capacity) = nullptr;   // size, 0 none, -1 too long
    int (*query_rdm)(NetConn* conn) = nullptr;    // size of the next message, 0 none
    int (*discard_rdm)(NetConn* conn) = nullptr;  // 1 dropped, 0 none
    int (*queue_counts)(NetConn* conn, int* waiting, int* unreleased) = nullptr;  // 0
    void (*load_config)(NetDriver* driver, std::FILE* file) = nullptr;
    int (*load_conn_config)(NetDriver* driver, std::FILE* file, const char* section) = nullptr;

    NetConnConfig* conn_config = nullptr;  // null until first read: the defaults apply

    // The largest datagram that the driver's channels carry; 0 for none below the reliable
    // connections' own 16,384 bytes.
    int datagram_size = 0;
    // The largest port number in the driver's address texts, as a connect reply may name it;
    // 0 for 65,535 (UDP's 16 bits).
    std::int32_t max_port = 0;
    // Non-zero when the sender text that the driver's receive reported names the host of the
    // channel's target (with_port non-zero: its host and port). Empty: the texts' parts are
    // compared, host before the last colon and port after it; a target without a colon is a
    // host alone, a sender without one a port alone.
    int (*sender_is_target)(NetChannel* channel, const char* sender, int with_port) = nullptr;
    // Non-zero when the channel's target reaches every host (a broadcast). Empty: none does.
    int (*target_is_broadcast)(NetChannel* channel) = nullptr;
};

// An unreliable datagram endpoint with a target address; owned by the library until closed.
struct NetChannel {
    int driver_id;
    NetDriver* driver;
    char target[NET_ADDRESS_SIZE];         // where net_send sends
    char local_address[NET_ADDRESS_SIZE];  // written by the driver when opened
    void* driver_data;
};

// Whether a listener takes a new connect request: non-zero admits it. requester: the
// address text that the channel's receive reported.
using NetAdmitHook = int (*)(const char* requester, void* context);

// A reliable, ordered message stream to one peer; owned by the library until closed.
struct NetConn {
    int driver_id;
    NetDriver* driver;
    int state;  // NET_CONN_IDLE, NET_CONN_CONNECTING or NET_CONN_CONNECTED
    char peer[NET_ADDRESS_SIZE];
    void* driver_data;
    NetAdmitHook admit;  // a listener's, set by net_set_admission; null admits every request
    void* admit_context;
};

// The preparation of an address text (for UDP a host-name lookup that does not block the
// caller); freed by the library when its poll reports a result.
struct NetAddressRequest {
    NetDriver* driver;
    char text[NET_ADDRESS_SIZE];
    char* target;  // the caller's buffer of at least 128 bytes
    void* driver_data;
};

// Hooks: the millisecond clock (the count may wrap) and the locks of the library. A lock
// handle is whatever create stores in its variable; a create that cannot make a lock leaves
// the variable null, which the library takes as failure.
using NetClockHook = std::uint32_t (*)();
using NetLockCreateHook = int (*)(void** lock);
using NetLockHook = int (*)(void* lock);

// Start and stop. net_init: 0 up (also when it was up already); 1 the exit handler could
// not be registered; 2 no memory (both leave the library down). net_shutdown: 0 shut down,
// closing every connection and channel still open; 1 when the library was not up.
int net_init();
int net_shutdown();

// Detects and starts the wanted drivers that are not yet detected or started, and returns
// the library's own list of started drivers (not a copy; valid until net_shutdown); null
// while the library is down.
NetDriverList* net_initdrivers(NetDriverList* wanted);

// Set before net_init. A null clock installs GetTickCount. A null create installs the
// default locks (an atomic busy-wait word on the heap); otherwise all four must be given.
// net_set_lock_hooks: 0 installed; -1 refused (a partial set, or while the library is up).
void net_set_clock_hook(NetClockHook clock);
int net_set_lock_hooks(NetLockCreateHook create, NetLockHook destroy, NetLockHook acquire,
                       NetLockHook release);

// Driver lists. Each answers 1 (contains: 1 or 0; foreach: 1 all visited, 0 stopped by fn)
// and 0 for a null list. foreach walks the list as it was at the call; fn returns non-zero
// to stop.
NetDriverList* net_driverlist_create();
void net_driverlist_destroy(NetDriverList* list);
int net_driverlist_clear(NetDriverList* list);
int net_driverlist_add(NetDriverList* list, int id);
int net_driverlist_remove(NetDriverList* list, int id);
int net_driverlist_contains(const NetDriverList* list, int id);
int net_driverlist_foreach(const NetDriverList* list, int (*fn)(int id, void* arg), void* arg);
int net_driverlist_add_list(NetDriverList* dst, const NetDriverList* src);
int net_driverlist_remove_list(NetDriverList* dst, const NetDriverList* src);

// Reads "net.cfg" (in the working directory, or in the directory given, or the file given)
// into every registered driver's settings: 0 read; 1 the given path does not exist; 2 the
// file cannot be opened. Settings that the file does not name keep their values.
int net_loadconfig(const char* path);

// Channels.
NetChannel* net_openchannel(int driver_id, const char* binding);
int net_closechannel(NetChannel* channel);                       // 0 closed; 1 not an open channel
int net_assigntarget(NetChannel* channel, const char* address);  // 0 taken
const char* net_getlocaladdress(NetChannel* channel);            // null for a null channel
int net_send(NetChannel* channel, const void* bytes, int size);  // 0 sent
int net_receive(NetChannel* channel, void* buffer, int capacity, char* sender);
int net_query(NetChannel* channel);  // non-zero when a datagram waits

// Connections.
NetConn* net_openconn(int driver_id, const char* binding);  // idle, or null
int net_closeconn(NetConn* conn);                           // 0 closed; -1 not an open connection
int net_connect(NetConn* conn, const char* address);        // 0 started; -1 refused
int net_poll_connection(NetConn* conn);  // 1 connected, 0 connecting, -1 failed or idle
int net_send_rdm(NetConn* conn, const void* bytes, int size);    // 0 queued; -1 refused
int net_receive_rdm(NetConn* conn, void* buffer, int capacity);  // size, 0 none, -1 too long

// The accepting side. net_listen makes an idle connection listen for connect requests at
// the address that its binding gave (0 listening; -1 refused). net_poll_listen takes the
// requests waiting and answers each; it returns the next new connection, connected and owned
// by the library until closed, or null when none arrived. Closing the listener leaves the
// connections that it accepted open.
int net_listen(NetConn* conn);
NetConn* net_poll_listen(NetConn* listener);
// Asks admit before a listener answers a new connect request (a repeat of one accepted is
// always answered). A request refused gets no answer at all, so its client keeps resending
// it and comes in once admit says yes. Null admits every request. 0, or -1 for no connection.
int net_set_admission(NetConn* listener, NetAdmitHook admit, void* context);

// Messages received and not yet handed over, and messages sent from the oldest one not yet
// acknowledged on (0 once the peer has everything); either pointer may be null. 0, or -1 for
// a connection that cannot tell.
int net_queue_counts(NetConn* conn, int* waiting, int* unreleased);

// Address preparation. The poll answers 0 while pending; 1 done (target holds the text) or
// -1 failed, and the request is then freed; -1 for a null request.
NetAddressRequest* net_prepareaddress(int driver_id, const char* address, char* target);
int net_poll_prepareaddress(NetAddressRequest* request);
