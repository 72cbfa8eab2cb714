// The no-network driver (id 1): always present; its channels carry nothing and its
// connections open but never connect.

#include "net/internal.h"

namespace {

// No setting is read here, so unlike the local-host and UDP drivers, which answer 0 when disabled,
// this one cannot be turned off.
int nonet_detect() {
    return 2;
}

// The binding text is ignored, so none is refused. Nothing is allocated and driver_data is left
// alone, which is why the destroy slot needs no function of its own.
int nonet_init_channel(NetChannel* channel, const char*) {
    net_copy_address(channel->local_address, "(n/a)");
    return 0;
}

// Either output may be null; one that is given is always written, so the caller never reads a
// stale count.
int nonet_queue_counts(NetConn*, int* waiting, int* unreleased) {
    if (waiting) *waiting = 0;
    if (unreleased) *unreleased = 0;
    return 0;
}

}  // namespace

// constinit has the table filled in at compile time, so it is usable before any dynamic
// initialisation runs.
constinit NetDriver nonet_driver = {
    .name = "No network",
    .description = "No networking",
    .driver_class = NET_CLASS_NONE,
    .detect = nonet_detect,
    .init = net_op_zero,
    .exit = net_op_zero,
    .prepareaddress = nullptr,
    .poll_prepareaddress = nullptr,
    .init_channel = nonet_init_channel,
    .destroy_channel = net_op_zero,
    .apply_target = net_op_zero,
    .send = net_op_zero,
    .receive = net_op_zero,
    .query = net_op_zero,
    .init_conn = net_op_zero,
    .destroy_conn = net_op_zero,
    .listen = net_op_fail,
    .poll_listen = net_op_zero,
    .connect = net_op_fail,
    .poll_connect = net_op_fail,
    .send_rdm = net_op_fail,
    .receive_rdm = net_op_fail,
    .query_rdm = net_op_zero,
    .discard_rdm = net_op_zero,
    .queue_counts = nonet_queue_counts,
    .load_config = net_op_nothing,
    .load_conn_config = net_op_nothing,
    .conn_config = nullptr,
};
