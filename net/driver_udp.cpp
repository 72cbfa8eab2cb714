// The UDP driver (id 4). Not carried yet: until it is, its entry is a named entry, always
// absent.

#include "net/internal.h"

constinit NetDriver udp_driver = net_named_entry("Winsock from Windows", "Internet driver", 1);
