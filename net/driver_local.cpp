// The local-host driver (id 2). Not carried yet: until it is, its entry is a named entry,
// always absent.

#include "net/internal.h"

constinit NetDriver localhost_driver = net_named_entry("Local Host", "Local Host driver", 4);
