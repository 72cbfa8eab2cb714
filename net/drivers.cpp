// The driver registry, the built-in drivers and their detection and start-up.

#include "net/internal.h"

namespace {

// Kinds of network that this build does not carry.
constinit NetDriver winsock_dos_driver = net_named_entry("Winsock from DOS", "Dummy driver", 1);
constinit NetDriver berkeley_driver = net_named_entry("Berkeley Sockets", "Internet driver", 1);
constinit NetDriver ipx_dos_driver = net_named_entry("IPX from DOS", "Dummy driver", 2);
constinit NetDriver ipx_linux_driver = net_named_entry("IPX in Linux", "IPX driver", 2);
constinit NetDriver serial_dos_driver = net_named_entry("Serial ports in DOS", "Dummy driver", 3);
constinit NetDriver serial_linux_driver =
    net_named_entry("Serial ports in Linux", "Dummy driver", 3);
constinit NetDriver serial_beos_driver = net_named_entry("Serial ports in BeOS", "Dummy driver", 3);
constinit NetDriver beos_sockets_driver = net_named_entry("BeOS Sockets", "Internet driver", 1);

struct BuiltinDriver {
    int id;
    NetDriver* driver;
};

// In registration order; no built-in driver has id 10.
const BuiltinDriver builtin_drivers[] = {
    {1, &nonet_driver},         {2, &localhost_driver},    {3, &winsock_dos_driver},
    {4, &udp_driver},           {5, &berkeley_driver},     {6, &ipx_dos_driver},
    {7, &ipx_driver},           {8, &ipx_linux_driver},    {9, &serial_dos_driver},
    {11, &serial_linux_driver}, {12, &serial_beos_driver}, {13, &beos_sockets_driver},
};

// With the built-in drivers registered, 8, 9, 11, 12 and 13 are taken, so automatic ids come out
// as 10, 14 and 15, and a fourth request gets 0.
constexpr int first_automatic_id = 8;
constexpr int last_automatic_id = 15;

bool has_class_list(int driver_class) {
    return driver_class >= 0 && driver_class < NET_CLASS_COUNT &&
           net_library.classes[driver_class].list != nullptr;
}

}  // namespace

// Nodes are linked newest first, so when an id was registered twice the later record is found and
// hides the earlier one.
NetDriver* find_driver(int id) {
    for (NetRegistryNode* node = net_library.registry; node; node = node->next) {
        if (node->id == id) return node->driver;
    }
    return nullptr;
}

// init_conn alone decides. A record that has its own keeps all its slots, even empty ones;
// otherwise the whole group is overwritten, including any other connection operation the driver
// had set, so that the operations come from one implementation.
void fill_conn_slots(NetDriver* driver) {
    if (driver->init_conn) return;
    const NetDriver& wrapper = wrapper_driver;
    driver->init_conn = wrapper.init_conn;
    driver->destroy_conn = wrapper.destroy_conn;
    driver->listen = wrapper.listen;
    driver->poll_listen = wrapper.poll_listen;
    driver->connect = wrapper.connect;
    driver->poll_connect = wrapper.poll_connect;
    driver->send_rdm = wrapper.send_rdm;
    driver->receive_rdm = wrapper.receive_rdm;
    driver->query_rdm = wrapper.query_rdm;
    driver->discard_rdm = wrapper.discard_rdm;
    driver->queue_counts = wrapper.queue_counts;
    driver->load_conn_config = wrapper.load_conn_config;
}

int register_driver(int id, NetDriver* driver) {
    NetLibrary& lib = net_library;
    if (!driver || !lib.up) return 0;
    fill_conn_slots(driver);
    // Refuse what no list can hold: a class without a list, an id outside 0 to 31.
    if (!has_class_list(driver->driver_class) || id < 0 || id > 31) return 0;

    // Id 0 asks for an automatic id. An explicit id is taken as given, even when it is already
    // registered.
    if (id == 0) {
        for (int candidate = first_automatic_id; candidate <= last_automatic_id; ++candidate) {
            if (!net_driverlist_contains(lib.registered, candidate)) {
                id = candidate;
                break;
            }
        }
        if (id == 0) return 0;
    }

    // The node first: a failure then leaves the lists as they were, also for an id that
    // was registered before.
    auto* node = static_cast<NetRegistryNode*>(net_malloc(sizeof(NetRegistryNode)));
    if (!node) return 0;
    net_driverlist_add(lib.registered, id);
    net_driverlist_add(lib.classes[driver->driver_class].list, id);
    node->id = id;
    node->driver = driver;
    node->next = lib.registry;
    lib.registry = node;
    return id;
}

// Frees the nodes but not the driver records, which are static. Clearing accepts a null list, so
// the unnamed classes need no check. The detected and initialised sets are left alone.
void free_registry() {
    NetLibrary& lib = net_library;
    while (NetRegistryNode* node = lib.registry) {
        lib.registry = node->next;
        net_free(node);
    }
    net_driverlist_clear(lib.registered);
    for (NetClassEntry& entry : lib.classes) net_driverlist_clear(entry.list);
}

// Starts from an empty registry, so a repeated call makes no duplicate nodes. On failure the
// drivers registered so far stay linked until free_registry runs.
bool register_builtin_drivers() {
    free_registry();
    for (const BuiltinDriver& builtin : builtin_drivers) {
        if (register_driver(builtin.id, builtin.driver) != builtin.id) return false;
    }
    return true;
}

// Only adds to the detected set: a driver found absent stays out of it and is asked again the next
// time it is wanted.
void detect_drivers(const NetDriverList* candidates) {
    for (int id = 0; id < 32; ++id) {
        if (!net_driverlist_contains(candidates, id)) continue;
        NetDriver* driver = find_driver(id);
        if (driver && driver->detect && driver->detect() != 0) {
            net_driverlist_add(net_library.detected, id);
        }
    }
}

// Success is 0 here, the reverse of detect. A driver without an init, or whose init fails, stays
// out of the initialised set and is tried again by a later net_initdrivers that wants it.
void init_driver(int id) {
    NetDriver* driver = find_driver(id);
    if (driver && driver->init && driver->init() == 0) {
        net_driverlist_add(net_library.initialised, id);
    }
}

// Runs in ascending id order and needs the registry still filled, since find_driver supplies each
// record. A driver without an exit still leaves the initialised set.
void exit_drivers() {
    NetLibrary& lib = net_library;
    if (!lib.initialised) return;
    for (int id = 0; id < 32; ++id) {
        if (!net_driverlist_contains(lib.initialised, id)) continue;
        NetDriver* driver = find_driver(id);
        if (driver && driver->exit) driver->exit();
    }
    net_driverlist_clear(lib.initialised);
}

NetDriverList* net_initdrivers(NetDriverList* wanted) {
    NetLibrary& lib = net_library;
    if (!lib.up) return nullptr;
    if (!wanted) return lib.initialised;

    // Example: wanted holds 1, 2 and 4 (0x16), and 2 is already detected and started (0x04). Then
    // to_detect is 0x12; if only 4 is found, detected becomes 0x14 and to_start is 0x10.
    NetDriverList to_detect = *wanted & ~*lib.detected;
    detect_drivers(&to_detect);

    // Reads the detected set again after detect_drivers, so drivers found just now are started in
    // the same call.
    const NetDriverList to_start = *wanted & *lib.detected & ~*lib.initialised;
    for (int id = 0; id < 32; ++id) {
        if (net_driverlist_contains(&to_start, id)) init_driver(id);
    }
    return lib.initialised;
}
