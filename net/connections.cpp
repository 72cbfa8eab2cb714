// Connections: reliable, ordered message streams, and their states.

#include "net/internal.h"

namespace {

// A fresh, idle record linked into `list` (whose lock the caller holds), or null when there is
// no memory for it. It stands in the list while its driver fills it in.
NetConn* new_conn_record(NetObjectList* list, int driver_id, NetDriver* driver) {
    auto* conn = static_cast<NetConn*>(net_calloc(1, sizeof(NetConn)));
    if (conn && !net_list_link(list, conn)) {
        net_free(conn);
        return nullptr;
    }
    if (conn) {
        conn->driver_id = driver_id;
        conn->driver = driver;
        conn->state = NET_CONN_IDLE;
    }
    return conn;
}

// Takes a record out of the list and frees it.
void drop_conn_record(NetObjectList* list, NetConn* conn) {
    net_list_unlink(list, conn);
    net_free(conn);
}

}  // namespace

NetConn* net_openconn(int driver_id, const char* binding) {
    NetObjectList* list = net_library.conns;
    if (!list) return nullptr;

    // The driver's init_conn runs under this lock; a driver that opens a channel there takes
    // the channel list's lock inside it, never the other way round.
    net_lock_acquire(list->lock);
    NetDriver* driver = find_driver(driver_id);
    NetConn* conn = new_conn_record(list, driver_id, driver);
    if (conn && (!driver || !driver->init_conn || driver->init_conn(conn, binding) != 0)) {
        drop_conn_record(list, conn);
        conn = nullptr;
    }
    net_lock_release(list->lock);
    return conn;
}

int net_closeconn(NetConn* conn) {
    NetObjectList* list = net_library.conns;
    if (!list || !conn) return -1;

    net_lock_acquire(list->lock);
    if (!net_list_contains(list, conn)) {
        net_lock_release(list->lock);
        return -1;
    }
    if (conn->driver->destroy_conn) conn->driver->destroy_conn(conn);
    drop_conn_record(list, conn);
    net_lock_release(list->lock);
    return 0;
}

int net_connect(NetConn* conn, const char* address) {
    if (!conn || !address || conn->state != NET_CONN_IDLE) return -1;
    if (!conn->driver->connect || conn->driver->connect(conn, address) != 0) return -1;
    conn->state = NET_CONN_CONNECTING;
    return 0;
}

int net_poll_connection(NetConn* conn) {
    if (!conn) return -1;
    switch (conn->state) {
        case NET_CONN_CONNECTING: {
            const int result = conn->driver->poll_connect ? conn->driver->poll_connect(conn) : -1;
            if (result == 0) return 0;
            conn->state = result < 0 ? NET_CONN_IDLE : NET_CONN_CONNECTED;
            return result < 0 ? -1 : 1;
        }
        case NET_CONN_CONNECTED:
            return 1;
        default:
            return -1;
    }
}

int net_send_rdm(NetConn* conn, const void* bytes, int size) {
    if (!conn || !conn->driver->send_rdm) return -1;
    return conn->driver->send_rdm(conn, bytes, size);
}

int net_receive_rdm(NetConn* conn, void* buffer, int capacity) {
    if (!conn || !conn->driver->receive_rdm) return -1;
    return conn->driver->receive_rdm(conn, buffer, capacity);
}

int net_listen(NetConn* conn) {
    if (!conn || conn->state != NET_CONN_IDLE || !conn->driver->listen) return -1;
    return conn->driver->listen(conn) == 0 ? 0 : -1;
}

NetConn* net_poll_listen(NetConn* listener) {
    NetObjectList* list = net_library.conns;
    if (!list || !listener || !listener->driver->poll_listen) return nullptr;

    // The driver opens the new connection's channel under this lock.
    net_lock_acquire(list->lock);
    NetConn* conn = new_conn_record(list, listener->driver_id, listener->driver);
    if (conn) {
        if (listener->driver->poll_listen(listener, conn) == 1) {
            conn->state = NET_CONN_CONNECTED;
        } else {
            drop_conn_record(list, conn);
            conn = nullptr;
        }
    }
    net_lock_release(list->lock);
    return conn;
}

int net_set_admission(NetConn* listener, NetAdmitHook admit, void* context) {
    if (!listener) return -1;
    listener->admit = admit;
    listener->admit_context = context;
    return 0;
}

int net_queue_counts(NetConn* conn, int* waiting, int* unreleased) {
    if (!conn || !conn->driver->queue_counts) return -1;
    return conn->driver->queue_counts(conn, waiting, unreleased) == 0 ? 0 : -1;
}
