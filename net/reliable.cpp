// The "Wrapper driver": the reliable-connection operations that registration gives every
// driver without its own (slots init_conn to queue_counts, and load_conn_config). It is
// never registered. Not carried yet: its slots are empty, so connections cannot be opened
// on the drivers that would use them.

#include "net/internal.h"

constinit NetDriver wrapper_driver = {
    .name = "Wrapper driver",
    .description = nullptr,
    .driver_class = NET_CLASS_NONE,
};
